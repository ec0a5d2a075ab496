// The IPS format on its own: grouping differences into records, cutting
// them into chunks, reading records back and applying them.
#include "ips/ips_patch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using ips::Bytes;

namespace {

// Tests the in-memory half of the IPS code, with no files involved. Creation compares two byte
// vectors, gathers the differences into runs and encodes them as records; application parses a
// patch into records and writes them into a target. The helpers chain these steps, so many tests
// create a patch, check its offsets and sizes, then apply it and compare the result with the
// modified data. Hand-built patches cover what the parser has to accept or refuse, and the last
// test covers the file name rules.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Joins the parts in order, which lets a patch be written as a mix of text and raw record bytes.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The encoder gives no value when an offset does not fit. That is reported as a test failure here,
// and an empty patch is returned so that the caller can go on. A fatal ASSERT could not be used,
// as it needs a function returning void.
Bytes Create(const Bytes& base, const Bytes& modified) {
    std::optional<Bytes> patch =
        ips::EncodePatch(modified, ips::FindDifferenceRuns(base, modified));
    EXPECT_TRUE(patch.has_value());
    return patch.value_or(Bytes{});
}

// The target is taken by value, so the caller's base stays unchanged and can be compared or
// reused. The patch is passed along with its records, so the two must belong together.
Bytes Apply(Bytes target, const Bytes& patch) {
    ips::ParseResult parsed = ips::ParsePatch(patch);
    EXPECT_EQ(parsed.error, ips::ParseError::None);
    ips::ApplyRecords(target, patch, parsed.records);
    return target;
}

// Offsets and sizes of the records of a created patch.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Chunks(const Bytes& patch) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;
    for (const ips::Record& r : ips::ParsePatch(patch).records) {
        chunks.emplace_back(r.offset, r.size);
    }
    return chunks;
}

} // namespace

TEST(IpsCreate, SmallExampleByteForByte) {
    Bytes base(64, 0x00);
    Bytes modified = base;
    modified[0x10] = 0x01;
    modified[0x12] = 0x02;
    modified[0x30] = 0x03;
    modified[0x31] = 0x04;
    const Bytes expected = {'P',  'A',  'T',  'C',  'H',  0x00, 0x00, 0x10, 0x00, 0x03, 0x01, 0x00,
                            0x02, 0x00, 0x00, 0x30, 0x00, 0x02, 0x03, 0x04, 'E',  'O',  'F'};
    EXPECT_EQ(Create(base, modified), expected);
}

TEST(IpsCreate, NineEqualBytesSplitARecordAndEightDoNot) {
    struct Case {
        std::size_t gap;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;
    };
    // The gap counts the equal bytes between two changes. With 8, the second change is at 0x29 and
    // one record covers 0x20 to 0x29, ten bytes in all. With 9, it is at 0x2A and gets its own
    // record.
    const Case cases[] = {
        {1, {{0x20, 3}}},
        {7, {{0x20, 9}}},
        {8, {{0x20, 10}}},
        {9, {{0x20, 1}, {0x2A, 1}}},
        {20, {{0x20, 1}, {0x35, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        Bytes base(0x60, 0x55);
        Bytes modified = base;
        modified[0x20] = 0xAA;
        modified[0x20 + c.gap + 1] = 0xBB;
        Bytes patch = Create(base, modified);
        EXPECT_EQ(Chunks(patch), c.chunks);
        EXPECT_EQ(Apply(base, patch), modified);
    }
}

TEST(IpsCreate, EqualBytesNearTheEndOfTheModifiedFileEndTheRecord) {
    // A change 3 bytes before the end: the look-ahead stops at the end.
    Bytes base(32, 0x00);
    Bytes modified = base;
    modified[28] = 1;
    // Bytes 29 to 31 are equal, fewer than the nine that split records elsewhere, yet they are not
    // added: the record keeps size 1. The decltype only names the return type, so that the braces
    // can build the expected list; the call inside it is not run.
    EXPECT_EQ(Chunks(Create(base, modified)), (decltype(Chunks({})){{28, 1}}));
}

TEST(IpsCreate, LongRunsAreCutIntoChunksOfAtMost32768Bytes) {
    Bytes base(0x20000, 0x00);
    Bytes modified = base;
    std::fill_n(modified.begin() + 0x1000, 70000, 0x7E);
    std::vector<ips::DifferenceRun> runs = ips::FindDifferenceRuns(base, modified);
    // The search yields a single run, however long; the cutting happens later, in the encoder.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].start, 0x1000u);
    EXPECT_EQ(runs[0].length(), 70000u);
    Bytes patch = Create(base, modified);
    // 70000 = 2 x 32768 + 4464, and each chunk starts 0x8000 after the one before. A run of one
    // repeated byte is still written as plain data.
    EXPECT_EQ(Chunks(patch),
              (decltype(Chunks({})){{0x1000, 32768}, {0x9000, 32768}, {0x11000, 4464}}));
    EXPECT_EQ(Apply(base, patch), modified);
}

TEST(IpsCreate, IdenticalTruncatedAndLongerFiles) {
    Bytes base = Text("0123456789");
    EXPECT_TRUE(ips::IsIdentical(base, base));
    // The order of the arguments matters: a modified file that is only the start of the base has
    // nothing to patch, because a patch cannot shorten a file. The reverse case below does differ.
    EXPECT_TRUE(ips::IsIdentical(base, Text("01234"))); // a truncated base
    EXPECT_TRUE(ips::IsIdentical(Bytes{}, Bytes{}));
    EXPECT_FALSE(ips::IsIdentical(base, Text("0123X")));
    EXPECT_FALSE(ips::IsIdentical(base, Bytes{})); // refused on its own by the caller
    // Longer, with the base as its prefix: the tail is the patch.
    Bytes longer = Text("0123456789ABC");
    EXPECT_FALSE(ips::IsIdentical(base, longer));
    EXPECT_EQ(Chunks(Create(base, longer)), (decltype(Chunks({})){{10, 3}}));
}

TEST(IpsCreate, EmptyBaseGivesTheWholeFileFromOffsetZero) {
    Bytes modified(40000);
    for (std::size_t i = 0; i < modified.size(); ++i) {
        // With no base to compare against, even the zeros at every 13th place must be written;
        // leaving them out would split the data into several records.
        modified[i] = std::uint8_t(i % 13 == 0 ? 0 : i); // equal-looking bytes still differ
    }
    Bytes patch = Create({}, modified);
    // 40000 - 32768 = 7232 bytes are left for the second chunk.
    EXPECT_EQ(Chunks(patch), (decltype(Chunks({})){{0, 32768}, {32768, 7232}}));
    EXPECT_EQ(Apply({}, patch), modified);
}

TEST(IpsCreate, NoRecordStartsAtTheOffsetThatReadsEof) {
    // The three bytes of this offset spell the end marker, so a reader would take a record
    // starting there for the end of the patch and drop it with everything after it.
    const std::size_t eof = ips::kEofOffset;
    Bytes base(eof + 0x100, 0x00);

    // A single change there: the record starts one byte earlier.
    Bytes modified = base;
    modified[eof] = 0x99;
    Bytes patch = Create(base, modified);
    // The record covers the unchanged byte before the change as well, hence size 2. Rewriting that
    // byte with its own value does no harm.
    EXPECT_EQ(Chunks(patch), (decltype(Chunks({})){{std::uint32_t(eof - 1), 2}}));
    EXPECT_EQ(Apply(base, patch), modified);

    // A long run whose second chunk would start there: the first chunk is
    // one byte shorter.
    modified = base;
    // The run has 32778 bytes. A full first chunk would end exactly at the reserved offset, so it
    // takes 32767 bytes and the second chunk the other 11, starting one byte earlier.
    std::fill_n(modified.begin() + std::ptrdiff_t(eof - 32768), 32768 + 10, 0x42);
    patch = Create(base, modified);
    EXPECT_EQ(Chunks(patch), (decltype(Chunks({})){{std::uint32_t(eof - 32768), 32767},
                                                   {std::uint32_t(eof - 1), 11}}));
    EXPECT_EQ(Apply(base, patch), modified);
}

TEST(IpsCreate, OffsetsBeyondThreeBytesCannotBeWritten) {
    Bytes base(0x1000010, 0x00);
    Bytes modified = base;
    modified[0xFFFFFF] = 1; // the last offset that fits
    modified[0x1000000] = 1;
    // Only the start of a record has to fit in three bytes. The two changes are neighbours, so one
    // record of size 2 starts at 0xFFFFFF and reaches past the limit.
    EXPECT_TRUE(ips::EncodePatch(modified, ips::FindDifferenceRuns(base, modified)).has_value());
    // With this byte equal again, the first difference is at 0x1000000, and no record can start
    // there.
    modified[0xFFFFFF] = 0;
    modified[0x1000005] = 1;
    EXPECT_FALSE(ips::EncodePatch(modified, ips::FindDifferenceRuns(base, modified)).has_value());
}

TEST(IpsCreate, ApplyingTheCreatedPatchGivesTheModifiedFile) {
    // The fixed seed gives the same sequence on each run, so a round number from a failure trace
    // can be reproduced.
    std::mt19937 random(20261220);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::size_t baseSize = random() % 3000;
        Bytes base(baseSize);
        for (auto& b : base) {
            b = std::uint8_t(random() % 4); // small alphabet: many equal runs
        }
        std::size_t modifiedSize;
        // The three kinds of round cover equal length, growth large enough to need several chunks,
        // and an unrelated length that is often shorter. The 1 + keeps the modified file from
        // being empty.
        switch (round % 3) {
        case 0:
            modifiedSize = baseSize;
            break;
        case 1:
            modifiedSize = baseSize + random() % 40000;
            break; // longer
        default:
            modifiedSize = 1 + random() % 3000;
            break;
        }
        Bytes modified(modifiedSize);
        for (std::size_t i = 0; i < modifiedSize; ++i) {
            // The length test comes first, so base is not read past its end. About one byte in ten
            // is drawn anew, and a drawn byte may still equal the old one.
            bool keep = i < baseSize && random() % 10 != 0;
            modified[i] = keep ? base[i] : std::uint8_t(random() % 4);
        }
        // A modified file that is merely the start of the base also ends the round here, as it
        // leaves no difference to encode.
        if (ips::IsIdentical(base, modified)) {
            continue;
        }
        Bytes patch = Create(base, modified);
        // A patch cannot shrink: what lies past the modified file's end stays.
        Bytes expected = modified;
        if (baseSize > modifiedSize) {
            expected.insert(expected.end(), base.begin() + std::ptrdiff_t(modifiedSize),
                            base.end());
        }
        ASSERT_EQ(Apply(base, patch), expected);
        for (const ips::Record& r : ips::ParsePatch(patch).records) {
            // A size of 0 in the file would mark a run-length record, so a plain chunk must hold
            // at least one byte.
            EXPECT_GE(r.size, 1u);
            EXPECT_LE(r.size, ips::kMaxChunk);
        }
    }
}

TEST(IpsApply, ReadsBothRecordKindsAndGrowsTheTarget) {
    Bytes patch = Concat({Text("PATCH"),
                          {0x00, 0x00, 0x02, 0x00, 0x02, 0xAA, 0xBB},       // data at 2
                          {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0xFF}, // FF x4 at 4
                          {0x00, 0x00, 0x03, 0x00, 0x01, 0xCC},             // later record wins
                          {0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x11}, // count 0
                          {0x00, 0x00, 0x0E, 0x00, 0x01, 0xEE},             // past the end
                          Text("EOF"),
                          Text("trailing bytes are ignored")});
    std::vector<ips::Record> seen;
    // The callback is handed each record during parsing; its count must agree with the list that
    // is returned.
    ips::ParseResult parsed =
        ips::ParsePatch(patch, [&](const ips::Record& r) { seen.push_back(r); });
    ASSERT_EQ(parsed.error, ips::ParseError::None);
    ASSERT_EQ(parsed.records.size(), 5u);
    EXPECT_EQ(seen.size(), 5u);
    // The second record has size 0 in the file, so its length comes from the count field and its
    // data from the single fill byte.
    EXPECT_TRUE(parsed.records[1].runLength());
    EXPECT_EQ(parsed.records[1].count, 4u);
    EXPECT_EQ(parsed.records[1].fill, 0xFF);

    Bytes target(10, 0x00);
    ips::ApplyRecords(target, patch, parsed.records);
    // 0xCC has replaced the 0xBB at 3, since records are applied in file order. The last record
    // writes at 14, so the target grows from 10 to 15 bytes with zeros from 10 to 13. The run of
    // count 0 at 12 writes nothing.
    EXPECT_EQ(target, (Bytes{0, 0, 0xAA, 0xCC, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xEE}));

    // A run of count 0 past the end does not make the target longer.
    Bytes empty =
        Concat({Text("PATCH"), {0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x11}, Text("EOF")});
    // The run points at offset 0x20, well past these ten bytes, so an unwanted resize would show
    // in the comparison.
    Bytes small(10, 0x00);
    ips::ApplyRecords(small, empty, ips::ParsePatch(empty).records);
    EXPECT_EQ(small, Bytes(10, 0x00));
}

TEST(IpsApply, MalformedFiles) {
    struct Case {
        const char* what;
        Bytes patch;
        ips::ParseError error;
        std::size_t records;
    };
    const Case cases[] = {
        {"header and end only", Concat({Text("PATCH"), Text("EOF")}), ips::ParseError::None, 0},
        {"no header", Text("IPS PATCH EOF"), ips::ParseError::NoHeader, 0},
        {"too short for a header", Text("PAT"), ips::ParseError::NoHeader, 0},
        {"header only", Text("PATCH"), ips::ParseError::NoEof, 0},
        {"record without end marker", Concat({Text("PATCH"), {0, 0, 1, 0, 1, 9}}),
         ips::ParseError::NoEof, 1},
        {"data past the end", Concat({Text("PATCH"), {0, 0, 1, 0, 5, 9, 9}}),
         ips::ParseError::NoEof, 0},
        {"cut record header", Concat({Text("PATCH"), {0, 0, 1, 0}}), ips::ParseError::NoEof, 0},
        {"cut run-length count", Concat({Text("PATCH"), {0, 0, 1, 0, 0, 0}}),
         ips::ParseError::NoEof, 0},
        {"cut end marker", Concat({Text("PATCH"), {0, 0, 1, 0, 1, 9}, Text("EO")}),
         ips::ParseError::NoEof, 1},
    };
    // Records read in full before the damage stay in the result, which is why two of the cases
    // expect one record together with an error. A record whose data is cut short, such as size 5
    // with two bytes left, is not counted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ips::ParseResult parsed = ips::ParsePatch(c.patch);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.records.size(), c.records);
    }
}

TEST(IpsNames, PatchFileNamesAndDefaultNames) {
    EXPECT_TRUE(ips::IsIpsFileName("fix.ips"));
    EXPECT_TRUE(ips::IsIpsFileName("dir/Fix.IPS"));
    EXPECT_FALSE(ips::IsIpsFileName("fix.ips.txt"));
    // Only the end of the last path component counts, whichever slash separates it, and the bare
    // name "ips" lacks the dot.
    EXPECT_FALSE(ips::IsIpsFileName("dir.ips/patch"));
    EXPECT_FALSE(ips::IsIpsFileName("dir.ips\\patch"));
    EXPECT_FALSE(ips::IsIpsFileName("ips"));
    EXPECT_FALSE(ips::IsIpsFileName("fix.ipsx"));

    EXPECT_EQ(ips::DefaultIpsName("game.smc"), "game.ips");
    EXPECT_EQ(ips::DefaultIpsName("game.v1.smc"), "game.v1.ips");
    EXPECT_EQ(ips::DefaultIpsName("roms\\game"), "roms\\game.ips");
    // The dots here belong to the folder part, so nothing is cut and the extension is added. Where
    // the last component has several dots, only the text after the last one is replaced.
    EXPECT_EQ(ips::DefaultIpsName("../game"), "../game.ips");
    EXPECT_EQ(ips::DefaultIpsName("roms.v1/game"), "roms.v1/game.ips");
    EXPECT_EQ(ips::DefaultIpsName("roms\\v1.0\\game.sfc"), "roms\\v1.0\\game.ips");
}
