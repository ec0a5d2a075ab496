// Tiny BPS and UPS patches that declare huge images are refused before
// anything is built for them, so that they cost neither memory nor time;
// the limit is 64 MiB unless KELVARIN_MAX_IMAGE_MIB raises it.
#include "ips/checksummed_patch_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

using namespace checksummed_fixtures;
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

} // namespace
