// The three searches over images held in memory: match rules, window
// boundaries, resuming and the end of the image.
#include "text/string_search.h"

#include "messages/error_record.h"
#include "rom/rom_image.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every match of `pattern`, in the order the search reports them.
std::vector<std::int64_t> AllMatches(SearchKind kind, const Bytes& image, const Bytes& pattern) {
    // A fresh source and search for each call keep one scan's position out of the next. `pattern`
    // stays the same object for the whole loop, which `next` needs in order to resume instead of
    // starting again.
    MemorySearchSource source(image);
    StringSearch search(kind);
    std::vector<std::int64_t> found;
    for (;;) {
        SearchStep step = search.next(pattern, source);
        if (step.outcome != SearchOutcome::Match) {
            // A failed read also ends the loop, so the outcome is checked here: otherwise a list
            // cut short could pass for a complete one.
            EXPECT_EQ(step.outcome, SearchOutcome::Finished);
            break;
        }
        found.push_back(step.offset);
        // A position can match at most once, so more matches than image bytes means the search is
        // no longer moving forward. The guard turns an endless loop into a test failure.
        if (found.size() > image.size()) {
            ADD_FAILURE() << "search does not end";
            break;
        }
    }
    return found;
}

// The same by trying every position of the whole image.
std::vector<std::int64_t> NaiveMatches(SearchKind kind, const Bytes& image, const Bytes& pattern) {
    std::vector<std::int64_t> found;
    std::int64_t span = PatternSpan(kind, pattern.size());
    // The last start tried is size - span, so a match may end exactly on the last byte. An image
    // shorter than the span gives no positions at all.
    for (std::int64_t q = 0; q + span <= std::int64_t(image.size()); ++q) {
        if (MatchesAt(kind, std::span(image).subspan(std::size_t(q)), pattern)) {
            found.push_back(q);
        }
    }
    return found;
}

// Overwrites in place and does not grow the image, so callers must keep at + bytes.size() within
// it.
void Put(Bytes& image, std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(at));
}

// Lays the pattern out as a wide match: n bytes become 2n - 1, with no filler after the last. The
// filler rises by one at each gap and wraps after 0xFF, e.g. 41 42 43 with filler 55 gives 41 55
// 42 56 43.
Bytes Spread(const Bytes& pattern, std::uint8_t filler) {
    Bytes wide;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
        if (j > 0) {
            wide.push_back(filler++);
        }
        wide.push_back(pattern[j]);
    }
    return wide;
}

TEST(MatchRules, EachKindComparesItsOwnWay) {
    struct Case {
        SearchKind kind;
        Bytes image;
        Bytes pattern;
        bool matches;
    };
    // Relative compares the steps between neighbouring bytes as signed numbers: 90 FF and 01 70
    // both step by +111 and match, while 41 43 45 steps by 2 where 41 42 43 steps by 1.
    const Case cases[] = {
        {SearchKind::Exact, {0x41, 0x42, 0x43}, {0x41, 0x42, 0x43}, true},
        {SearchKind::Exact, {0x41, 0x42, 0x44}, {0x41, 0x42, 0x43}, false},
        {SearchKind::Exact, {0x80, 0xFF, 0xC3}, {0x80, 0xFF, 0xC3}, true},
        {SearchKind::Wide, {0x41, 0x99, 0x42, 0x00, 0x43}, {0x41, 0x42, 0x43}, true},
        {SearchKind::Wide, {0x41, 0x42, 0x43, 0x00, 0x00}, {0x41, 0x42, 0x43}, false},
        {SearchKind::Wide, {0xF0, 0x41, 0x81}, {0xF0, 0x81}, true},
        {SearchKind::Relative, {0x61, 0x62, 0x63}, {0x41, 0x42, 0x43}, true},
        {SearchKind::Relative, {0x01, 0x02, 0x03}, {0x41, 0x42, 0x43}, true},
        {SearchKind::Relative, {0x41, 0x43, 0x45}, {0x41, 0x42, 0x43}, false},
        {SearchKind::Relative, {0x13, 0x10}, {0x53, 0x50}, true},
        // A difference of -3 is not the wrapped +253.
        {SearchKind::Relative, {0x02, 0xFF}, {0x43, 0x40}, false},
        {SearchKind::Relative, {0x90, 0xFF}, {0x01, 0x70}, true},
        // Too short for the span.
        {SearchKind::Wide, {0x41, 0x00}, {0x41, 0x42}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesAt(c.kind, c.image, c.pattern), c.matches)
            << "kind " << int(c.kind) << " pattern[0] " << int(c.pattern[0]);
    }
}

TEST(StringSearch, TextStoredTwiceInOneWindowIsReportedAtBothInOrder) {
    // 0x3000 is 12288 bytes, less than the 16384 of one window, so both copies are met in a single
    // load.
    Bytes image(0x3000, 0x00);
    Put(image, 0x0123, {0x10, 0x11, 0x12});
    Put(image, 0x2000, {0x10, 0x11, 0x12});
    EXPECT_EQ(AllMatches(SearchKind::Exact, image, {0x10, 0x11, 0x12}),
              (std::vector<std::int64_t>{0x0123, 0x2000}));
}

TEST(StringSearch, MatchAtOffsetZeroIsReportedAndTheSearchGoesOn) {
    Bytes image(0x100, 0xEE);
    Put(image, 0, {0x01, 0x02});
    Put(image, 0x40, {0x01, 0x02});
    EXPECT_EQ(AllMatches(SearchKind::Exact, image, {0x01, 0x02}),
              (std::vector<std::int64_t>{0, 0x40}));
    // Planted only after the exact search has run. Its steps of -1 and +2 add no relative match
    // for 30 31, which looks for a step of +1.
    Put(image, 0x80, {0x01, 0x00, 0x02});
    EXPECT_EQ(AllMatches(SearchKind::Wide, image, {0x01, 0x02}), (std::vector<std::int64_t>{0x80}));
    EXPECT_EQ(AllMatches(SearchKind::Relative, image, {0x30, 0x31}),
              (std::vector<std::int64_t>{0, 0x40}));
}

TEST(StringSearch, PatternCrossingAWindowBoundaryIsFoundOnce) {
    Bytes image(3 * 16384, 0x00);
    Bytes text = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
    // Ten of the twelve bytes lie before the boundary and two after it.
    Put(image, 16384 - 10, text);
    EXPECT_EQ(AllMatches(SearchKind::Exact, image, text), (std::vector<std::int64_t>{16384 - 10}));
    EXPECT_EQ(AllMatches(SearchKind::Relative, image, text),
              (std::vector<std::int64_t>{16384 - 10}));

    Bytes wideImage(3 * 16384, 0x00);
    // The spread text takes 23 bytes, five before the boundary and 18 after, so the split falls
    // within the pattern and its fillers.
    Put(wideImage, 2 * 16384 - 5, Spread(text, 0xF0));
    EXPECT_EQ(AllMatches(SearchKind::Wide, wideImage, text),
              (std::vector<std::int64_t>{2 * 16384 - 5}));
}

TEST(StringSearch, PatternLongerThanTheWindowOverlapIsFoundAcrossABoundary) {
    // 6000 bytes starting 100 bytes before the second window.
    Bytes text(6000);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The values repeat every 256 bytes, so long stretches of the text also match themselves
        // when shifted. The zeros around it still leave just one start where all 6000 bytes agree.
        text[i] = std::uint8_t(i * 7 + 3);
    }
    Bytes image(4 * 16384, 0x00);
    Put(image, 16384 - 100, text);
    EXPECT_EQ(AllMatches(SearchKind::Exact, image, text), (std::vector<std::int64_t>{16384 - 100}));
    Bytes wideImage(4 * 16384, 0x00);
    // Spread out, the text takes 11999 bytes, and only its first byte lies in the first window.
    Put(wideImage, 16384 - 1, Spread(text, 0x01));
    EXPECT_EQ(AllMatches(SearchKind::Wide, wideImage, text),
              (std::vector<std::int64_t>{16384 - 1}));
}

TEST(StringSearch, PatternRunningPastTheEndIsNotReported) {
    Bytes image = {0x00, 0x41, 0x42, 0x00, 0x41, 0x42};
    EXPECT_EQ(AllMatches(SearchKind::Exact, image, {0x41, 0x42, 0x43}),
              std::vector<std::int64_t>{});
    EXPECT_EQ(AllMatches(SearchKind::Exact, image, {0x41, 0x42}),
              (std::vector<std::int64_t>{1, 4}));
    // Wide 41 42 at 4 would need byte 6.
    EXPECT_EQ(AllMatches(SearchKind::Wide, {0x41, 0x00, 0x42, 0x41, 0x00}, {0x41, 0x42}),
              (std::vector<std::int64_t>{0}));
    // With no bytes to search, the outcome must be Finished and not a failed read, which
    // AllMatches checks.
    EXPECT_EQ(AllMatches(SearchKind::Exact, {}, {0x41}), std::vector<std::int64_t>{});
}

TEST(StringSearch, OneByteIsFoundEverywhereExactlyButNeverRelatively) {
    Bytes image = {0x41, 0x00, 0x41, 0x41};
    EXPECT_EQ(AllMatches(SearchKind::Exact, image, {0x41}), (std::vector<std::int64_t>{0, 2, 3}));
    // A wide pattern of one byte spans one byte, with no filler after it, so the last byte of the
    // image can match too.
    EXPECT_EQ(AllMatches(SearchKind::Wide, image, {0x41}), (std::vector<std::int64_t>{0, 2, 3}));
    // A single byte has no neighbour to differ from, so the relative search finishes without a
    // match. The empty pattern below does the same for the exact search.
    EXPECT_EQ(AllMatches(SearchKind::Relative, image, {0x41}), std::vector<std::int64_t>{});
    EXPECT_EQ(AllMatches(SearchKind::Exact, image, {}), std::vector<std::int64_t>{});
}

TEST(StringSearch, AgreesWithTryingEveryPosition) {
    // Random images over a small alphabet so that matches are frequent,
    // with patterns planted across window boundaries.
    std::mt19937 random(12345);
    for (int round = 0; round < 6; ++round) {
        Bytes image(std::size_t(16384 * 3 + 777));
        for (auto& b : image) {
            // The four values 7E to 81 lie on both sides of 0x80, so reading bytes as signed would
            // show: 7F to 80 is a step of +1, but -255 if signed.
            b = std::uint8_t(0x7E + random() % 4);
        }
        for (SearchKind kind : {SearchKind::Exact, SearchKind::Wide, SearchKind::Relative}) {
            std::size_t length = 2 + std::size_t(round);
            Bytes pattern(length);
            for (auto& b : pattern) {
                b = std::uint8_t(0x7E + random() % 4);
            }
            Bytes planted = kind == SearchKind::Wide ? Spread(pattern, 0x55) : pattern;
            // For the exact and relative kinds this puts all but the last byte before the
            // boundary. In round 0 the two bytes fall one on each side.
            Put(image, 16384 - 1 - std::size_t(round), planted);
            // Ends on the first byte of the third window, for any length and kind.
            Put(image, 2 * 16384 - planted.size() + 1, planted);
            Put(image, image.size() - planted.size(), planted);
            // Computed after all three copies are in place, since planting can destroy random
            // matches as well as add some. Copies left from the previous kinds are simply part of
            // the image.
            auto expected = NaiveMatches(kind, image, pattern);
            EXPECT_EQ(AllMatches(kind, image, pattern), expected)
                << "round " << round << " kind " << int(kind);
            // No later start leaves room for the span, so the copy that ends on the last byte must
            // be the last match.
            EXPECT_EQ(expected.back(), std::int64_t(image.size() - planted.size()));
        }
    }
}

TEST(StringSearch, ResumesOnlyForTheSamePattern) {
    Bytes image(64, 0x00);
    Put(image, 10, {0x41, 0x42});
    Put(image, 20, {0x41, 0x42});
    Put(image, 30, {0x43, 0x44});
    MemorySearchSource source(image);
    StringSearch search(SearchKind::Exact);
    Bytes area = {0x41, 0x42};
    EXPECT_EQ(search.next(area, source).offset, 10);
    EXPECT_EQ(search.next(area, source).offset, 20);
    // Another area with the same bytes starts again.
    Bytes copy = area;
    // Resuming after 20 would have found nothing more, so 10 shows that the scan began again.
    EXPECT_EQ(search.next(copy, source).offset, 10);
    // The same area with new bytes starts again too.
    copy = {0x43, 0x44};
    EXPECT_EQ(search.next(copy, source).offset, 30);
    EXPECT_EQ(search.next(copy, source).outcome, SearchOutcome::Finished);
    // Asking again after the end does not wrap round to the start; it takes a reset, or another
    // pattern, to search from the beginning.
    EXPECT_EQ(search.next(copy, source).outcome, SearchOutcome::Finished);
    search.reset();
    EXPECT_EQ(search.next(copy, source).offset, 30);
}

TEST(StringSearch, ReadsEachWindowOncePerScan) {
    Bytes image(4 * 16384, 0x00);
    Put(image, 5, {0x01});
    // The second match is in the fourth window, so one call to `next` has to pass through two
    // windows without a match.
    Put(image, 3 * 16384 + 5, {0x01});
    MemorySearchSource source(image);
    StringSearch search(SearchKind::Exact);
    Bytes pattern = {0x01};
    EXPECT_EQ(search.next(pattern, source).offset, 5);
    EXPECT_EQ(search.next(pattern, source).offset, 3 * 16384 + 5);
    EXPECT_EQ(search.next(pattern, source).outcome, SearchOutcome::Finished);
    // Four loads over three calls: resuming inside a window already loaded does not read it again.
    EXPECT_EQ(source.windowLoads(), 4);
}

// A source whose windows cannot be read.
class FailingSource : public SearchSource {
  public:
    // The base class is constructed before `view_`, so reads can be made to fail only in the body,
    // once the member exists.
    FailingSource() : SearchSource(view_) { view_.failReads = true; }

  private:
    rom::MemoryImageView view_{Bytes(100)};
};

TEST(StringSearch, UnreadableWindowEndsTheSearch) {
    FailingSource source;
    StringSearch search(SearchKind::Wide);
    Bytes pattern = {0x01};
    // The image is all zeros and does not contain 01, so a readable one would give Finished.
    // ReadFailed therefore has to come from the view.
    EXPECT_EQ(search.next(pattern, source).outcome, SearchOutcome::ReadFailed);
}

} // namespace

namespace {

// The library-level searches on an image file: offsets exclude the copier
// header, and a file that can no longer be opened ends the search.
TEST(LocateOperations, ReadTheImageFileThroughTheWindow) {
    testing_support::Workspace ws;
    Bytes file(512 + 0x9000, 0x00);
    // This copy lies inside the 512-byte copier header. If the header were searched, or counted in
    // the offsets, the first result would not be 0.
    Put(file, 100, {0x51, 0x52});
    Put(file, 512 + 0, {0x51, 0x52});
    // The pair ends on the last byte of the image, 0x8FFF.
    Put(file, 512 + 0x8FFE, {0x51, 0x52});
    ws.write("game.smc", file);
    ASSERT_EQ(Kelvarin_LoadROM(ws.path("game.smc").c_str()), 1);
    // The library functions share one search state, so whatever an earlier test left there is
    // cleared first.
    TheSearchState().reset();
    // Both the address and the bytes stay the same between calls, which lets the second
    // Kelvarin_Locate go on from the first match.
    const Bytes pattern = {0x51, 0x52};
    EXPECT_EQ(Kelvarin_Locate(pattern.data(), 2), 0);
    EXPECT_EQ(Kelvarin_Locate(pattern.data(), 2), 0x8FFE);
    EXPECT_EQ(Kelvarin_Locate(pattern.data(), 2), LOCATE_END);
    EXPECT_EQ(Kelvarin_LocateRelative(pattern.data(), 1), LOCATE_END);

    ws.remove("game.smc");
    // With the file in place, the single byte 51 would match at offset 0. LOCATE_END is also the
    // answer of an ordinary finished search, so only the error record tells the failure apart.
    EXPECT_EQ(Kelvarin_LocateWide(pattern.data(), 1), LOCATE_END);
    EXPECT_EQ(TheErrorRecord().code, KVERR_FILE_NOREAD);
    Kelvarin_ReleaseROM(-1);
    TheSearchState().reset();
}

} // namespace
