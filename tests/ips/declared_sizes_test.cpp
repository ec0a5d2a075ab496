// Tiny BPS and UPS patches that declare huge images are refused before
// anything is built for them, so that they cost neither memory nor time;
// the limit is 64 MiB unless KELVARIN_MAX_IMAGE_MIB raises it.
#include "ips/checksummed_patch_fixtures.h"
#include "support/workspace.h"

#include "ips/bps_patch.h"
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

using namespace checksummed_fixtures;
using patchcodec::Fault;
using patchcodec::Outcome;
using testing_support::Workspace;

namespace {

// A BPS patch of one byte read from the patch and one copy of it over the
// rest of a `targetSize`-byte target: right patch and source checksums,
// `targetCrc` whatever it is told.
Bytes RepeatingBps(const Bytes& source, std::uint64_t targetSize, std::uint32_t targetCrc) {
    Bytes body = BpsHead(source.size(), targetSize);
    patchcodec::AppendNumber(body, (0 << 2) | 1); // TargetRead of 1 byte
    body.push_back(0x55);
    patchcodec::AppendNumber(body, ((targetSize - 2) << 2) | 3); // TargetCopy of the rest
    patchcodec::AppendNumber(body, 0);
    patchcodec::AppendLittleEndian32(body, patchcodec::Crc32(source));
    patchcodec::AppendLittleEndian32(body, targetCrc);
    patchcodec::AppendLittleEndian32(body, patchcodec::Crc32(body));
    return body;
}

// A UPS patch with no records between images of the given sizes.
Bytes EmptyUps(const Bytes& source, std::uint64_t targetSize) {
    Bytes body = Text("UPS1");
    patchcodec::AppendNumber(body, source.size());
    patchcodec::AppendNumber(body, targetSize);
    patchcodec::AppendLittleEndian32(body, patchcodec::Crc32(source));
    patchcodec::AppendLittleEndian32(body, 0x12345678);
    patchcodec::AppendLittleEndian32(body, patchcodec::Crc32(body));
    return body;
}

const Bytes kRom = RomLike(0x8000, 5);

TEST(DeclaredSizes, AHugeTargetIsRefusedAtOnce) {
    const std::uint64_t huge = 0x7FFFFFFF;
    const std::string limit =
        ":The patch declares an image of 2147483647 bytes, more than the limit of 64 MiB (the "
        "environment variable KELVARIN_MAX_IMAGE_MIB raises it). ROM not changed.\n";
    struct Case {
        const char* name;
        Bytes patch;
    };
    const Case cases[] = {
        {"fix.bps", RepeatingBps(kRom, huge, 0)},
        {"fix.ups", EmptyUps(kRom, huge)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ws.write("game.sfc", kRom);
        ws.write(c.name, c.patch);
        const auto result = ws.run({"game.sfc", "p", c.name});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, c.name + limit);
        EXPECT_EQ(ws.readBytes("game.sfc"), kRom);
    }
    // The limit is checked before the image is read: an image that is not
    // the patch's source gets the same answer.
    Workspace ws;
    ws.write("game.sfc", Bytes(100, 0));
    ws.write("fix.bps", RepeatingBps(kRom, huge, 0));
    EXPECT_EQ(ws.run({"game.sfc", "p", "fix.bps"}).output, "fix.bps" + limit);
}

TEST(DeclaredSizes, TheLimitCanBeRaised) {
    // 64 MiB and one byte: refused by default, made with a limit of 65 MiB.
    const std::uint64_t size = (std::uint64_t(64) << 20) + 1;
    const std::uint32_t crc = patchcodec::Crc32(Bytes(size, 0x55));
    for (const std::string& setting : {std::string(), std::string("65"), std::string("x")}) {
        SCOPED_TRACE("KELVARIN_MAX_IMAGE_MIB=" + setting);
        Workspace ws;
        ws.write("game.sfc", kRom);
        ws.write("fix.bps", RepeatingBps(kRom, size, crc));
        std::map<std::string, std::string> env;
        if (!setting.empty()) {
            env["KELVARIN_MAX_IMAGE_MIB"] = setting;
        }
        const auto result = ws.run({"game.sfc", "p", "fix.bps"}, env);
        if (setting == "65") {
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(ws.readBytes("game.sfc"), Bytes(size, 0x55));
        } else {
            // Not a number from 1 to 2047: the default stays.
            EXPECT_EQ(result.status, 255);
            EXPECT_NE(result.output.find("more than the limit of 64 MiB"), std::string::npos)
                << result.output;
            EXPECT_EQ(ws.readBytes("game.sfc"), kRom);
        }
    }
}

std::string Hex(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(value));
    return text;
}

// A BPS patch of every kind of action over a target of about 6 MiB made
// from `source`, with copies back over a few bytes (running into
// themselves), over more than 64 KiB and over more than a MiB; and the
// target it makes, built byte by byte beside it.
std::pair<Bytes, Bytes> MixedLargeBps(const Bytes& source, unsigned seed) {
    std::mt19937 random(seed);
    auto below = [&](std::size_t n) { return std::size_t(random() % n); };
    const std::size_t targetSize = (std::size_t(6) << 20) + below(4096);
    Bytes actions;
    Bytes target;
    std::int64_t sourceOffset = 0;
    std::int64_t targetOffset = 0;
    auto copyDistance = [&](std::int64_t& offset, std::int64_t to) {
        const std::int64_t move = to - offset;
        patchcodec::AppendNumber(actions, (std::uint64_t(move < 0 ? -move : move) << 1) |
                                              (move < 0 ? 1 : 0));
        offset = to;
    };
    while (target.size() < targetSize) {
        const std::size_t room = targetSize - target.size();
        const unsigned kind = target.empty() ? 1 : unsigned(below(4));
        std::size_t length = std::min(room, 1 + below(kind == 3 ? 300000 : 3000));
        if (kind == 0) {
            if (target.size() >= source.size()) {
                continue;
            }
            length = std::min(length, source.size() - target.size());
        }
        if (kind == 2) {
            length = std::min(length, source.size());
        }
        patchcodec::AppendNumber(actions, (std::uint64_t(length - 1) << 2) | kind);
        switch (kind) {
        case 0:
            target.insert(target.end(), source.begin() + std::ptrdiff_t(target.size()),
                          source.begin() + std::ptrdiff_t(target.size() + length));
            break;
        case 1:
            for (std::size_t k = 0; k < length; ++k) {
                actions.push_back(std::uint8_t(random()));
                target.push_back(actions.back());
            }
            break;
        case 2: {
            const std::size_t from = below(source.size() - length + 1);
            copyDistance(sourceOffset, std::int64_t(from));
            target.insert(target.end(), source.begin() + std::ptrdiff_t(from),
                          source.begin() + std::ptrdiff_t(from + length));
            sourceOffset += std::int64_t(length);
            break;
        }
        case 3: {
            const std::size_t reach[] = {4, 300, 100000, 3000000};
            const std::size_t back = 1 + below(std::min(target.size(), reach[below(4)]));
            const std::size_t from = target.size() - back;
            copyDistance(targetOffset, std::int64_t(from));
            for (std::size_t k = 0; k < length; ++k) {
                target.push_back(target[from + k]);
            }
            targetOffset += std::int64_t(length);
            break;
        }
        }
    }
    Bytes patch = BpsHead(source.size(), target.size());
    Append(patch, actions);
    return {Seal(patch, source, target), target};
}

// The same patch with its result checksum changed (and its own mended).
Bytes WithWrongResult(Bytes patch) {
    patch[patch.size() - 8] ^= 1;
    patch.resize(patch.size() - 4);
    patchcodec::AppendLittleEndian32(patch, patchcodec::Crc32(patch));
    return patch;
}

TEST(DeclaredSizes, ALargeTargetIsCheckedThroughAWorkingFileWithTheSameResult) {
    // A target far larger than its source is first made through a working
    // file beside the image: the same target, the same checksum, the same
    // faults at the same places as when it is built in memory.
    Workspace ws;
    const std::string beside = ws.path("game.sfc");
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes source = RomLike(0x10000, seed);
        const auto [patch, target] = MixedLargeBps(source, seed);
        ASSERT_TRUE(patchcodec::CheckResultFirst(target.size(), source.size()));
        Bytes cut = patch; // the last action cut off: the target ends early
        cut.erase(cut.end() - 12 - 300, cut.end() - 12);
        cut.resize(cut.size() - 4);
        patchcodec::AppendLittleEndian32(cut, patchcodec::Crc32(cut));
        for (const Bytes& p : {patch, WithWrongResult(patch), cut}) {
            bps::Header header;
            ASSERT_TRUE(bps::ReadHeader(p, header).ok());
            Bytes inMemory;
            Bytes throughFile;
            const Outcome a = bps::Apply(header, p, source, inMemory);
            const Outcome b = bps::Apply(header, p, source, throughFile, beside);
            EXPECT_EQ(int(a.fault), int(b.fault));
            EXPECT_EQ(a.what, b.what);
            EXPECT_EQ(a.at, b.at);
            EXPECT_EQ(a.foundCrc, b.foundCrc);
            EXPECT_EQ(inMemory, throughFile);
            if (&p == &patch) {
                EXPECT_TRUE(b.ok());
                EXPECT_EQ(throughFile, target);
            }
        }
    }
    // The working file leaves nothing behind in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(ws.dir()));
}

TEST(DeclaredSizes, AWrongLargeResultIsRefusedAndARightOneApplies) {
    const Bytes source = RomLike(0x10000, 9);
    const auto [patch, target] = MixedLargeBps(source, 9);
    // UPS: records far past the source's end, then zeros to a 7 MiB end.
    Bytes upsTarget = source;
    upsTarget.resize(std::size_t(7) << 20, 0);
    for (std::size_t at : {std::size_t(100), std::size_t(0x10000), std::size_t(5) << 20}) {
        Overwrite(upsTarget, at, Text("changed"));
    }
    const Bytes ups = MakeUps(source, upsTarget);
    struct Case {
        const char* name;
        Bytes patch;
        const Bytes* result; // nullptr: refused
        const Bytes& made;   // what the patch makes
    };
    const Case cases[] = {
        {"fix.bps", patch, &target, target},
        {"fix.bps", WithWrongResult(patch), nullptr, target},
        {"fix.ups", ups, &upsTarget, upsTarget},
        {"fix.ups", WithWrongResult(ups), nullptr, upsTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.result ? " right" : " wrong"));
        Workspace ws;
        ws.write("game.sfc", source);
        ws.write(c.name, c.patch);
        const auto result = ws.run({"game.sfc", "p", c.name});
        if (c.result) {
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(ws.readBytes("game.sfc"), *c.result);
        } else {
            EXPECT_EQ(result.status, 255);
            // The message names the checksum the patch expects and the one
            // the result has.
            const std::string expected =
                Hex(patchcodec::ReadLittleEndian32(c.patch, c.patch.size() - 8));
            EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
            EXPECT_NE(result.output.find(Hex(patchcodec::Crc32(c.made))), std::string::npos)
                << result.output;
            EXPECT_EQ(ws.readBytes("game.sfc"), source);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ws.dir()), {}), 2);
    }
}

TEST(DeclaredSizes, WithoutAWorkingFileALargeTargetIsStillMadeInMemory) {
    const Bytes source = RomLike(0x10000, 4);
    const auto [patch, target] = MixedLargeBps(source, 4);
    Workspace ws;
    platform::SetTemporaryFilesRefused(true);
    bps::Header header;
    ASSERT_TRUE(bps::ReadHeader(patch, header).ok());
    Bytes made;
    const Outcome right = bps::Apply(header, patch, source, made, ws.path("game.sfc"));
    const Bytes wrongPatch = WithWrongResult(patch);
    ASSERT_TRUE(bps::ReadHeader(wrongPatch, header).ok());
    Bytes unused;
    const Outcome wrong = bps::Apply(header, wrongPatch, source, unused, ws.path("game.sfc"));
    platform::SetTemporaryFilesRefused(false);
    EXPECT_TRUE(right.ok());
    EXPECT_EQ(made, target);
    EXPECT_EQ(int(wrong.fault), int(Fault::WrongResult));
    EXPECT_EQ(wrong.foundCrc, patchcodec::Crc32(target));
}

} // namespace
