// The BPS and UPS formats on their own: numbers and CRC32, hand-built
// patches of every action, round trips of created patches, and every way
// a patch is refused.
#include "ips/bps_patch.h"
#include "ips/checksummed_patch_fixtures.h"
#include "ips/ups_patch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace checksummed_fixtures;
using patchcodec::Fault;
using patchcodec::Outcome;

namespace {

// Runs the two stages as one call and passes back whichever outcome stopped it, so the refusal
// tables need not know which stage found a fault. The target is handed only to the second stage,
// so a header that cannot be read leaves it as the caller set it.
Outcome ApplyBps(const Bytes& patch, const Bytes& source, Bytes& target) {
    bps::Header header;
    Outcome read = bps::ReadHeader(patch, header);
    if (!read.ok()) {
        return read;
    }
    return bps::Apply(header, patch, source, target);
}

// The direction is an output: only the apply stage receives it, so after a refused header it still
// holds the caller's initial value.
Outcome ApplyUps(const Bytes& patch, const Bytes& input, Bytes& output, ups::Direction& direction) {
    ups::Header header;
    Outcome read = ups::ReadHeader(patch, header);
    if (!read.ok()) {
        return read;
    }
    return ups::Apply(header, patch, input, output, direction);
}

} // namespace

TEST(PatchNumbers, SpelledSevenBitsAtATimeWithOneTakenOffPerByte) {
    // A byte carries the low seven bits, and the high bit marks the last byte. Before each further
    // byte the rest is shifted down by seven and reduced by one, so no value has two spellings.
    // For 128 the low bits give 0x00, and the rest, 1 - 1 = 0, gives 0x80. For 0x7FFFFFFF the
    // rests are 0xFFFFFE, 0x1FFFE, 0x3FE and finally 6, which closes as 0x86.
    const std::pair<std::uint64_t, Bytes> cases[] = {
        {0, {0x80}},
        {1, {0x81}},
        {127, {0xFF}},
        {128, {0x00, 0x80}},
        {129, {0x01, 0x80}},
        {16511, {0x7F, 0xFF}},
        {16512, {0x00, 0x00, 0x80}},
        {0x7FFFFFFF, {0x7F, 0x7E, 0x7E, 0x7E, 0x86}},
    };
    for (const auto& [value, bytes] : cases) {
        SCOPED_TRACE(value);
        Bytes out;
        patchcodec::AppendNumber(out, value);
        EXPECT_EQ(out, bytes);
        EXPECT_EQ(patchcodec::NumberSize(value), bytes.size());
        std::size_t at = 0;
        // The read must also move the position just past the number, since several numbers follow
        // one another in a header or an action.
        EXPECT_EQ(patchcodec::ReadNumber(bytes, at), value);
        EXPECT_EQ(at, bytes.size());
    }
    // Cut off before its last byte, or longer than any size needs.
    std::size_t at = 0;
    EXPECT_FALSE(patchcodec::ReadNumber(Bytes{0x00, 0x7F}, at));
    // Ten bytes and still no high bit: the number never ends.
    EXPECT_FALSE(patchcodec::ReadNumber(Bytes(10, 0x7F), at));
    // A failed read leaves the position alone, after both attempts.
    EXPECT_EQ(at, 0u);
}

TEST(PatchNumbers, Crc32IsTheZipChecksum) {
    // This is the customary check input for CRC32 and its published result.
    EXPECT_EQ(patchcodec::Crc32(Text("123456789")), 0xCBF43926u);
    EXPECT_EQ(patchcodec::Crc32(Bytes{}), 0u);
}

TEST(BpsFormat, HandBuiltPatchWithEveryActionAndBothSigns) {
    const Bytes source = Text("ABCDEFGH");
    const Bytes target = Text("ABxyFGHCDxyFBxyFFFFFF");
    Bytes body = BpsHead(8, 21);
    // An action number is (length - 1) << 2 with the kind in the low two bits: 0x84 holds 4, so
    // length 2 of kind 0. A copy adds a distance with its sign in the lowest bit: 0x8D holds 13,
    // so -6. Distances count from where the previous copy of the same kind ended, and source and
    // target copies keep separate positions. The last copy starts at 15 with 16 bytes written, so
    // it reads bytes it has just produced.
    Append(body, {
                     0x84,           // SourceRead 2: AB
                     0x85, 'x', 'y', // TargetRead 2: xy
                     0x8A, 0x8A,     // SourceCopy 3 from +5 (5): FGH
                     0x86, 0x8D,     // SourceCopy 2 from -6 (8 - 6 = 2): CD
                     0x8B, 0x84,     // TargetCopy 3 from +2 (2): xyF
                     0x8F, 0x89,     // TargetCopy 4 from -4 (5 - 4 = 1): BxyF
                     0x93, 0x94,     // TargetCopy 5 from +10 (15), over itself: FFFFF
                 });
    const Bytes patch = Seal(body, source, target);
    Bytes result;
    ASSERT_TRUE(ApplyBps(patch, source, result).ok());
    EXPECT_EQ(result, target);
}

TEST(BpsFormat, CreatedPatchesRoundTripAndBeatTheLinearEncoder) {
    for (const Pair& pair : GeneratedPairs()) {
        SCOPED_TRACE(pair.name);
        // Filled in by the encoder, so the test can check its own tally against the target as well
        // as the patch it returns.
        bps::ActionCounts counts;
        const Bytes patch = bps::Create(pair.source, pair.target, &counts);
        // Header and trailer as the format lays them out.
        Bytes head = BpsHead(pair.source.size(), pair.target.size());
        // Stops the test before the comparison and the trailer reads below could run outside a
        // short patch. Twelve bytes are the three CRC32s. For the empty target this bound and the
        // linear one together force the size to be exactly head plus trailer.
        ASSERT_GE(patch.size(), head.size() + 12);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), patch.begin()));
        const std::size_t end = patch.size() - 12;
        EXPECT_EQ(patchcodec::ReadLittleEndian32(patch, end), patchcodec::Crc32(pair.source));
        EXPECT_EQ(patchcodec::ReadLittleEndian32(patch, end + 4), patchcodec::Crc32(pair.target));
        Bytes result;
        ASSERT_TRUE(ApplyBps(patch, pair.source, result).ok());
        EXPECT_EQ(result, pair.target);
        std::uint64_t written = 0;
        // The bytes counted under the action kinds must add up to the target, with none counted
        // twice or left out.
        for (std::uint64_t n : counts.bytes) {
            written += n;
        }
        EXPECT_EQ(written, pair.target.size());
        // The linear patch uses no copies, so it is the ceiling for an encoder that has them.
        const Bytes linear = LinearBps(pair.source, pair.target);
        EXPECT_LE(patch.size(), linear.size());
        if (pair.name == "relocated blocks" || pair.name == "grown image" ||
            pair.name == "repeated data") {
            // Multiplying the patch size, rather than dividing the linear one, keeps the
            // comparison free of rounding. The patch must be under a twentieth of the linear size.
            EXPECT_LT(patch.size() * 20, linear.size()) << patch.size() << " vs " << linear.size();
        }
        if (pair.name == "translated script") { // repeated words are copies
            // Under two thirds of the linear size.
            EXPECT_LT(patch.size() * 3, linear.size() * 2)
                << patch.size() << " vs " << linear.size();
        }
    }
}

// Shapes that strain the match search: new bytes repeated later only (the
// earlier copy has no earlier match), long runs of one value, short
// periods, a byte changed every third one, small alphabets, tiny files.
TEST(BpsFormat, CreatedPatchesOfHardShapesRoundTrip) {
    // A fixed seed keeps the shapes the same from run to run. The shapes share this generator, so
    // adding or reordering draws changes the ones after it.
    std::mt19937 random(35);
    // Values run from 0 to letters - 1: 256 gives full bytes, and 1 gives nothing but zeros.
    auto noise = [&random](std::size_t n, unsigned letters) {
        Bytes b(n);
        for (auto& x : b) {
            x = std::uint8_t(random() % letters);
        }
        return b;
    };
    struct Shape {
        std::string name;
        Bytes source;
        Bytes target;
        std::size_t atMost = 0; // when set: the patch is no larger
    };
    std::vector<Shape> shapes;
    {
        const Bytes block = noise(20000, 256);
        Bytes target;
        for (int k = 0; k < 6; ++k) {
            Append(target, block);
        }
        // Room for the block once and 200 bytes for all else, so the five repeats have to be
        // copies out of the target itself.
        shapes.push_back({"a new block six times", RomLike(30000, 2), target, 20000 + 200});
    }
    // Header and trailer take 23 bytes here: magic 4, two sizes of 3 each, metadata 1 and CRC32s
    // 12. That leaves 17 for the actions, while the linear encoder would store the 40000 bytes
    // beyond the source one by one.
    shapes.push_back({"runs of one value", Bytes(50000, 0xFF), Bytes(90000, 0xFF), 40});
    {
        Bytes target(60000, 0x00);
        Overwrite(target, 30000, Bytes(30000, 0xFF));
        shapes.push_back({"zeros, then FF", Bytes(100, 0x00), target, 60});
    }
    for (std::size_t period : {2u, 3u, 7u}) {
        Bytes target;
        const Bytes unit = noise(period, 256);
        // Whole units are appended, so the target can end slightly past 40000: period 3 stops at
        // 40002.
        while (target.size() < 40000) {
            Append(target, unit);
        }
        shapes.push_back({"period " + std::to_string(period), noise(1000, 256), target, 80});
    }
    {
        Bytes source = RomLike(40000, 3);
        Bytes target = source;
        // Equal runs are only two bytes long. Linearly, three target bytes cost a TargetRead
        // number, its byte and a SourceRead number, which is three bytes again, so short matches
        // bring no gain by themselves. The cast wraps 0xFF to 0.
        for (std::size_t i = 0; i < target.size(); i += 3) {
            target[i] = std::uint8_t(target[i] + 1);
        }
        shapes.push_back({"every third byte changed", source, target});
    }
    // With one letter both files are all zeros and therefore equal. With two or four they are
    // separate draws that match by chance in many short places.
    for (unsigned letters : {1u, 2u, 4u}) {
        shapes.push_back(
            {"alphabet " + std::to_string(letters), noise(30000, letters), noise(30000, letters)});
    }
    {
        const Bytes source = RomLike(64 * 1024, 4);
        Bytes target;
        for (int k = 0; k < 64; ++k) {
            // The last possible block starts at 62 * 1024 and ends at 63 * 1024, inside the 64 KiB
            // source.
            const std::size_t from = std::size_t(random() % 63) * 1024;
            Append(target, Bytes(source.begin() + std::ptrdiff_t(from),
                                 source.begin() + std::ptrdiff_t(from + 1024)));
        }
        // A source copy of 1024 bytes needs 2 bytes for its number and at most 3 for its distance,
        // so twelve per block also leaves room for header and trailer.
        shapes.push_back({"blocks of the source shuffled", source, target, 64 * 12});
    }
    shapes.push_back({"one byte each", Bytes{1}, Bytes{2}});
    shapes.push_back({"two equal bytes", Bytes{5, 5}, Bytes{5, 5}});
    shapes.push_back({"three bytes from one", Bytes{9}, Bytes{9, 9, 9}});
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Bytes patch = bps::Create(shape.source, shape.target);
        Bytes result;
        ASSERT_TRUE(ApplyBps(patch, shape.source, result).ok());
        EXPECT_EQ(result, shape.target);
        EXPECT_LE(patch.size(), LinearBps(shape.source, shape.target).size());
        // Zero means that only the linear ceiling applies.
        if (shape.atMost > 0) {
            EXPECT_LE(patch.size(), shape.atMost);
        }
    }
}

TEST(BpsFormat, CreationUsesEachKindOfMatch) {
    const Bytes source = RomLike(8192, 5);
    // The edits below lie in separate ranges, 2000 to 3000, 4000 to 4010 and 6000 to 7000, so none
    // overwrites another. What stays untouched is there for SourceRead.
    Bytes target = source;
    // A block moved, a run repeated, new bytes.
    Overwrite(target, 6000, Bytes(source.begin() + 100, source.begin() + 1100));
    for (int k = 0; k < 20; ++k) {
        // The step of 50 equals the length of the text, so the twenty copies join into one
        // unbroken run.
        Overwrite(target, 2000 + k * 50,
                  Text("REPEATED TEXT OF FIFTY BYTES, WRITTEN TWENTY TIMES"));
    }
    Overwrite(target, 4000, Text("A NEW LINE"));
    bps::ActionCounts counts;
    const Bytes patch = bps::Create(source, target, &counts);
    for (int kind = 0; kind < 4; ++kind) {
        EXPECT_GT(counts.actions[kind], 0u) << "kind " << kind;
    }
    Bytes result;
    ASSERT_TRUE(ApplyBps(patch, source, result).ok());
    EXPECT_EQ(result, target);
}

// Images of one size that differ in few scattered places are encoded
// stretch by stretch, the changes found by comparing in place: changes at
// either end, stretches at and past the longest kept apart, changed bytes
// just under and at the gap that parts two stretches, new text repeated
// within a stretch, source bytes copied from just beside one, and so many
// changes that the whole images are indexed after all.
TEST(BpsFormat, CreatedPatchesOfScatteredChangesRoundTrip) {
    const std::size_t size = 256 * 1024;
    const Bytes rom = RomLike(size, 6);
    std::mt19937 random(36);
    // Inverting a byte guarantees that it differs, which writing a random value would not. Where
    // two random changes overlap, the second restores the original bytes. Changes that reach the
    // end of the image are clipped there.
    auto changed = [&](std::size_t at, std::size_t n, Bytes& target) {
        for (std::size_t k = 0; k < n && at + k < size; ++k) {
            target[at + k] = std::uint8_t(~target[at + k]);
        }
    };
    struct Shape {
        std::string name;
        Bytes target;
        std::size_t atMost = 0; // when set: the patch is no larger
    };
    std::vector<Shape> shapes;
    // Each edit starts from a fresh copy of the image, so the shapes do not build on one another.
    auto shape = [&](std::string name, std::size_t atMost, auto&& edit) {
        Bytes target = rom;
        edit(target);
        shapes.push_back({std::move(name), std::move(target), atMost});
    };
    // Header and trailer take 23 bytes, the two new bytes 2 each with their numbers, and the
    // SourceRead between them 3: 30 in all.
    shape("the first and the last byte", 60, [&](Bytes& t) {
        changed(0, 1, t);
        changed(size - 1, 1, t);
    });
    shape("a stretch of 256 bytes", 256 + 60, [&](Bytes& t) { changed(5000, 256, t); });
    shape("a stretch of 257 bytes", 257 + 60, [&](Bytes& t) { changed(5000, 257, t); });
    for (std::size_t gap : {63u, 64u}) {
        shape("changed bytes " + std::to_string(gap) + " apart", 120, [&, gap](Bytes& t) {
            // Four single bytes change: for a gap of 63 they are 9000, 9063, 9126 and 9189.
            for (std::size_t at = 9000; at < 9000 + 4 * gap; at += gap) {
                changed(at, 1, t);
            }
        });
    }
    // The line is 19 bytes, so five of them stored as new bytes would take 95, and with 23 for
    // header and trailer miss the limit of 100. The repeats must become copies.
    shape("new text repeated in one stretch", 100, [&](Bytes& t) {
        const Bytes line = Text("A NEW LINE OF TEXT!");
        for (std::size_t k = 0; k < 5; ++k) {
            Overwrite(t, 20000 + k * line.size(), line);
        }
    });
    // Forty bytes are replaced by the forty just before them. Storing them as new bytes would give
    // at least 23 + 40 = 63, over the limit, so a copy has to be found.
    shape("source bytes from beside the stretch", 60,
          [&](Bytes& t) { Overwrite(t, 30040, Bytes(rom.begin() + 30000, rom.begin() + 30040)); });
    shape("2,000 short changes", 0, [&](Bytes& t) {
        for (int k = 0; k < 2000; ++k) {
            changed(random() % size, 1 + random() % 24, t);
        }
    });
    shape("200 short changes", 0, [&](Bytes& t) {
        for (int k = 0; k < 200; ++k) {
            changed(random() % size, 1 + random() % 24, t);
        }
    });
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        bps::ActionCounts counts;
        const Bytes patch = bps::Create(rom, s.target, &counts);
        Bytes result;
        ASSERT_TRUE(ApplyBps(patch, rom, result).ok());
        EXPECT_EQ(result, s.target);
        std::uint64_t written = 0;
        for (std::uint64_t n : counts.bytes) {
            written += n;
        }
        EXPECT_EQ(written, size);
        EXPECT_LE(patch.size(), LinearBps(rom, s.target).size());
        if (s.atMost > 0) {
            EXPECT_LE(patch.size(), s.atMost);
        }
    }
}

TEST(BpsFormat, RefusesWrongSourcesAndDamagedOrMalformedPatches) {
    const Bytes source = Text("ABCDEFGH");
    const Bytes target = Text("ABCD");
    // Seals arbitrary actions with correct CRC32s, so that a refusal comes from the actions
    // themselves and not from the checksum of the patch.
    auto sealed = [&](const Bytes& actions, std::uint64_t targetSize = 4) {
        Bytes body = BpsHead(8, targetSize);
        Append(body, actions);
        return Seal(body, source, target);
    };
    const Bytes good = sealed({0x8C}); // SourceRead 4
    Bytes result;
    ASSERT_TRUE(ApplyBps(good, source, result).ok());
    ASSERT_EQ(result, target);

    struct Case {
        const char* name;
        Bytes patch;
        Bytes source;
        Fault fault;
        const char* what = "";
    };
    Bytes damaged = good;
    // Byte 5 is the target size, right after the magic and the one-byte source size. It turns from
    // 4 into 5, yet the expected fault is the checksum's, not one about the actions.
    damaged[5] ^= 1;
    // Each of the three CRC32s of the trailer damaged in place.
    auto trailerDamaged = [&](std::size_t field) {
        Bytes patch = good;
        // Fields 0, 1 and 2 are the source, target and patch CRC32s. The patch CRC32 covers the
        // first two, so damage to either is caught as damage to the patch.
        patch[patch.size() - 12 + field * 4] ^= 0x80;
        return patch;
    };
    // A source CRC32 that is not the source's, with the patch sealed anew.
    Bytes otherSource = BpsHead(8, 4);
    otherSource.push_back(0x8C);
    // The other source has the same size of 8, so only its CRC32 can tell the two apart.
    otherSource = Seal(otherSource, Text("ABCDEFGX"), target);
    Bytes wrongTarget = BpsHead(8, 4);
    Append(wrongTarget, {0x85, 'x', 'y', 0x84}); // makes xyCD
    // The actions are well formed and fill all four bytes, so the mismatch shows only once the
    // result's CRC32 is compared.
    wrongTarget = Seal(wrongTarget, source, target);
    Bytes hugeSize = Text("BPS1");
    // One more than 0x7FFFFFFF, given as the source size; the target size 4 and empty metadata
    // follow.
    patchcodec::AppendNumber(hugeSize, std::uint64_t(1) << 31);
    Append(hugeSize, {0x84, 0x80});
    hugeSize = Seal(hugeSize, source, target);
    Bytes metadataPastEnd = Text("BPS1");
    // Sizes 8 and 4, then a metadata length of 5 with only two bytes before the trailer.
    Append(metadataPastEnd, {0x88, 0x84, 0x85, 'a', 'b'});
    metadataPastEnd = Seal(metadataPastEnd, source, target);
    // The malformed actions each miss a limit narrowly. 0x90 reads 5 bytes into a target of 4.
    // 0x8D promises 4 bytes and brings 2. 0x8E copies 4 source bytes: distance 0x83 is -1, and
    // 0x8A is +5, ending at 9 of 8. 0x80, 0x8B, 0x82 writes one byte and then copies from offset
    // 1, which is not written yet. A lone 0x84 fills 2 of 4.
    const Case cases[] = {
        {"no magic", Text("IPS1xxxxxxxxxxxxxxxxxxx"), source, Fault::NotThisFormat},
        {"shorter than a header and trailer", Text("BPS1\x80\x80"), source, Fault::Malformed,
         "patch cut short"},
        {"patch CRC32", damaged, source, Fault::Damaged},
        {"source CRC32 field", trailerDamaged(0), source, Fault::Damaged},
        {"target CRC32 field", trailerDamaged(1), source, Fault::Damaged},
        {"patch CRC32 field", trailerDamaged(2), source, Fault::Damaged},
        {"made for another source", otherSource, source, Fault::WrongSource},
        {"truncated", Bytes(good.begin(), good.end() - 1), source, Fault::Damaged},
        {"source size", good, Text("ABCDEFG"), Fault::WrongSource},
        {"source CRC32", good, Text("ABCDEFGX"), Fault::WrongSource},
        {"target CRC32", wrongTarget, source, Fault::WrongResult},
        {"size of 2 GiB", hugeSize, source, Fault::Malformed, "size of 2 GiB or more"},
        {"metadata past the end", metadataPastEnd, source, Fault::Malformed,
         "metadata past the end"},
        {"action past the target", sealed({0x90}), source, Fault::Malformed,
         "action past the end of the target"},
        {"bytes cut short", sealed({0x8D, 'a', 'b'}), source, Fault::Malformed, "bytes cut short"},
        {"action cut short", sealed({0x84, 0x00}), source, Fault::Malformed, "action cut short"},
        {"distance cut short", sealed({0x8E}), source, Fault::Malformed, "action cut short"},
        {"source copy before the start", sealed({0x8E, 0x83}), source, Fault::Malformed,
         "copy outside the source"},
        {"source copy past the end", sealed({0x8E, 0x8A}), source, Fault::Malformed,
         "copy outside the source"},
        {"target copy of nothing yet", sealed({0x8F, 0x80}), source, Fault::Malformed,
         "copy outside the target"},
        {"target copy ahead of the output", sealed({0x80, 0x8B, 0x82}), source, Fault::Malformed,
         "copy outside the target"},
        {"far distance", sealed({0x8E, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}), source,
         Fault::Malformed, "copy outside the source"},
        {"actions end early", sealed({0x84}), source, Fault::Malformed,
         "actions end before the target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset so that the last check can show a refused patch leaves the caller's buffer alone,
        // even when the fault appears only after all actions have run.
        Bytes out = Text("untouched");
        Outcome outcome = ApplyBps(c.patch, c.source, out);
        EXPECT_EQ(outcome.fault, c.fault);
        EXPECT_STREQ(outcome.what, c.what);
        EXPECT_EQ(out, Text("untouched"));
    }
}

TEST(BpsFormat, SourceReadPastTheSourceIsRefused) {
    // A target longer than the source: reading the source at offset 8.
    const Bytes source = Text("ABCDEFGH");
    const Bytes target = Text("ABCDEFGHIJ");
    Bytes body = BpsHead(8, 10);
    Append(body, {0x9C, 0x84}); // SourceRead 8, SourceRead 2
    Bytes out;
    Outcome outcome = ApplyBps(Seal(body, source, target), source, out);
    EXPECT_EQ(outcome.fault, Fault::Malformed);
    EXPECT_STREQ(outcome.what, "read past the end of the source");
    // This is an offset in the patch, not in the source: the head fills bytes 0 to 6, the first
    // action is byte 7 and the second byte 8.
    EXPECT_EQ(outcome.at, 8u); // the second action's byte
}

TEST(UpsFormat, AppliesForwardAndInReverse) {
    // In the last pair the files are equal once the shorter is padded with zeros, so the patch has
    // no records and the sizes alone carry the change. In reverse the two zeros must come back
    // from the size.
    const std::pair<Bytes, Bytes> cases[] = {
        {Text("ABCDEFGH"), Text("ABxDEFyH")},      // equal sizes
        {Text("ABCD"), Text("ABCDEFGHIJ")},        // grown
        {Text("ABCDEFGHIJ"), Text("AxCD")},        // shrunk
        {Bytes{}, Text("new")},                    // from nothing
        {Bytes{'A', 'B', 'C', 0, 0}, Text("ABC")}, // only zeros cut off
    };
    for (const auto& [source, target] : cases) {
        SCOPED_TRACE(std::string(source.begin(), source.end()));
        const Bytes patch = MakeUps(source, target);
        Bytes out;
        ups::Direction direction{};
        ASSERT_TRUE(ApplyUps(patch, source, out, direction).ok());
        EXPECT_EQ(out, target);
        EXPECT_EQ(direction, ups::Direction::Forward);
        // XOR undoes itself, so the same patch turns the target back into the source. No direction
        // is passed in; it is reported back according to which file was given.
        ASSERT_TRUE(ApplyUps(patch, target, out, direction).ok());
        EXPECT_EQ(out, source);
        EXPECT_EQ(direction, ups::Direction::Reverse);
    }
}

TEST(UpsFormat, HandBuiltRecords) {
    // Skip 1 and XOR two bytes, whose closing 0 steps over D; skip 0 and
    // XOR one byte; the target's sixth byte lies past the source (0).
    const Bytes source = Text("ABCDE");
    Bytes body = Text("UPS1");
    // The sizes are 5 and 6. Each XOR byte is the source byte combined with the wanted one, so 'B'
    // becomes 0x02. The second record starts at offset 4, and its closing 0 takes offset 5, which
    // brings the position exactly to the end of the target.
    Append(body, {0x85, 0x86, 0x81, 'B' ^ 0x02, 'C' ^ 0x03, 0x00, 0x80, 'E' ^ 0x05, 0x00});
    const Bytes target = {'A', 0x02, 0x03, 'D', 0x05, 0x00};
    Bytes out;
    ups::Direction direction{};
    ASSERT_TRUE(ApplyUps(Seal(body, source, target), source, out, direction).ok());
    EXPECT_EQ(out, target);
}

TEST(UpsFormat, RefusesWrongFilesAndMalformedRecords) {
    const Bytes source = Text("ABCD");
    const Bytes target = Text("ABxD");
    const Bytes good = MakeUps(source, target);
    // Both sizes are 4 and the CRC32s are correct, so the records alone decide the outcome.
    auto sealed = [&](const Bytes& records) {
        Bytes body = Text("UPS1");
        Append(body, {0x84, 0x84});
        Append(body, records);
        return Seal(body, source, target);
    };
    Bytes damaged = good;
    // Byte 6 is the skip of the first record, after the magic and two one-byte sizes.
    damaged[6] ^= 0x40;
    struct Case {
        const char* name;
        Bytes patch;
        Bytes input;
        Fault fault;
    };
    // The right record is skip 2, 0x3B, 0, as 'C' XOR 'x' is 0x3B. Skip 5 passes the four bytes
    // outright; skip 3 with two XOR bytes reaches offset 4. With 0x3C the record is well formed
    // but makes 0x7F in place of 'x', which only the result's CRC32 reveals.
    const Case cases[] = {
        {"no magic", Text("BPS1\x84\x84\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80"), source,
         Fault::NotThisFormat},
        {"patch CRC32", damaged, source, Fault::Damaged},
        {"truncated", Bytes(good.begin(), good.end() - 3), source, Fault::Damaged},
        {"neither file", good, Text("ABCE"), Fault::WrongSource},
        {"wrong size", good, Text("ABCDE"), Fault::WrongSource},
        {"skip past the end", sealed({0x85, 0x01, 0x00}), source, Fault::Malformed},
        {"XOR past the end", sealed({0x83, 0x01, 0x01, 0x00}), source, Fault::Malformed},
        {"record without its 0", sealed({0x82, 0x3A}), source, Fault::Malformed},
        {"result CRC32", sealed({0x82, 0x3C, 0x00}), source, Fault::WrongResult},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out = Text("untouched");
        ups::Direction direction{};
        EXPECT_EQ(ApplyUps(c.patch, c.input, out, direction).fault, c.fault);
        EXPECT_EQ(out, Text("untouched"));
    }
}
