// The streaming searches against trying the match rule at every position,
// on generated images: random bytes, images of one byte, patterns that
// straddle window edges, patterns longer than a window, repeated bytes and
// differences that only agree modulo 256.
#include "text/string_search.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::int64_t> Streamed(SearchKind kind, const Bytes& image, const Bytes& pattern) {
    MemorySearchSource source(image);
    StringSearch search(kind);
    std::vector<std::int64_t> found;
    for (SearchStep step = search.next(pattern, source); step.outcome == SearchOutcome::Match;
         step = search.next(pattern, source)) {
        found.push_back(step.offset);
    }
    return found;
}

std::vector<std::int64_t> EveryPosition(SearchKind kind, const Bytes& image, const Bytes& pattern) {
    std::vector<std::int64_t> found;
    if (pattern.size() < MinimumPatternLength(kind)) {
        return found;
    }
    const std::int64_t span = PatternSpan(kind, pattern.size());
    for (std::int64_t q = 0; q + span <= std::int64_t(image.size()); ++q) {
        if (MatchesAt(kind, std::span(image).subspan(std::size_t(q)), pattern)) {
            found.push_back(q);
        }
    }
    return found;
}

// The pattern as the kind finds it stored: spread over every second byte
// for the wide search, shifted by `shift` for the relative one.
Bytes Stored(SearchKind kind, const Bytes& pattern, int shift) {
    Bytes stored;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
        if (kind == SearchKind::Wide && j > 0) {
            stored.push_back(std::uint8_t(0x5A + j));
        }
        stored.push_back(kind == SearchKind::Relative ? std::uint8_t(pattern[j] + shift)
                                                      : pattern[j]);
    }
    return stored;
}

struct Case {
    const char* name;
    std::size_t imageSize;
    int letters;        // image bytes drawn from 0x7E.. (0: all one byte 0x41)
    std::size_t length; // pattern length
    int patternLetters; // pattern bytes drawn the same way (0: all 0x41)
    std::vector<std::size_t> plantAt;
    bool lastDiffers = false; // the pattern's last byte is 0x42
    Bytes given = {};         // the pattern itself, when not drawn
};

TEST(StringSearchDifferential, AgreesWithTheMatchRuleAtEveryPosition) {
    const std::size_t w = std::size_t(kSearchWindowStep);
    const Case cases[] = {
        {"random bytes, short pattern", 3 * w + 501, 256, 3, 256, {5, w - 1, 2 * w - 2}},
        {"small alphabet, many overlaps", 3 * w + 17, 2, 7, 2, {w - 3, 2 * w - 6, 3 * w}},
        {"one byte everywhere", 2 * w + 100, 0, 5, 0, {}},
        {"one byte, pattern of one byte", w + 10, 0, 1, 0, {}},
        {"repeated bytes, one different at the end", 2 * w + 64, 0, 40, 0, {w - 20}, true},
        {"pattern longer than a window", 2 * w + 3000, 3, w + 700, 3, {w - 300, 2 * w + 100}},
        {"wide span longer than a window", 3 * w, 3, w / 2 + 500, 3, {w - 100}},
        {"long pattern of one byte over one byte", w + 1200, 0, w + 20, 0, {}},
        {"codes 80..FF", 2 * w, 256, 4, 256, {w - 2, w + 9}, false, {0xFE, 0x81, 0x80, 0xFF}},
    };
    std::mt19937 random(2024);
    auto draw = [&random](int letters) {
        return letters == 0 ? std::uint8_t(0x41)
                            : std::uint8_t(0x7E + random() % unsigned(letters));
    };
    for (const Case& c : cases) {
        for (SearchKind kind : {SearchKind::Exact, SearchKind::Wide, SearchKind::Relative}) {
            SCOPED_TRACE(testing::Message() << c.name << ", kind " << int(kind));
            Bytes image(c.imageSize);
            for (auto& b : image) {
                b = draw(c.letters);
            }
            Bytes pattern(c.length);
            for (auto& b : pattern) {
                b = draw(c.patternLetters);
            }
            if (c.lastDiffers) {
                pattern.back() = 0x42;
            }
            if (!c.given.empty()) {
                pattern = c.given;
            }
            const Bytes stored = Stored(kind, pattern, -0x30);
            for (std::size_t at : c.plantAt) {
                if (at + stored.size() <= image.size()) {
                    std::copy(stored.begin(), stored.end(), image.begin() + std::ptrdiff_t(at));
                }
            }
            const auto expected = EveryPosition(kind, image, pattern);
            EXPECT_EQ(Streamed(kind, image, pattern), expected);
            if (c.plantAt.size() == 1) {
                EXPECT_FALSE(expected.empty()); // the planted copy at least
            }
        }
    }
}

// Images and patterns made of runs of one byte value and of ramps (each
// byte one above the one before), long and short: a byte that leaves the
// automaton where it was lets the rest of its run be passed over at once,
// and what follows must still match as if each byte were read. The wide
// pattern is planted with each byte doubled, so that both of its
// automata see the runs.
TEST(StringSearchDifferential, RunsOfOneByteAreMatchedAsByteByByte) {
    std::mt19937 random(35);
    auto runs = [&random](std::size_t size, std::size_t longest) {
        Bytes bytes;
        std::uint8_t value = 0x41;
        while (bytes.size() < size) {
            // A segment goes on from the last value or starts anew.
            if (random() % 2 == 0) {
                value = std::uint8_t(0x41 + random() % 3);
            }
            const bool ramp = random() % 2 == 0;
            for (std::size_t n = 1 + random() % longest; n > 0; --n) {
                value = std::uint8_t(value + (ramp ? 1 : 0));
                bytes.push_back(value);
            }
        }
        bytes.resize(size);
        return bytes;
    };
    const std::size_t w = std::size_t(kSearchWindowStep);
    for (int round = 0; round < 12; ++round) {
        const Bytes pattern = runs(2 + random() % 600, round % 2 == 0 ? 40 : 300);
        for (SearchKind kind : {SearchKind::Exact, SearchKind::Wide, SearchKind::Relative}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", kind " << int(kind));
            Bytes image = runs(2 * w + 777, round % 3 == 0 ? 5000 : 300);
            // Before each copy the pattern's first run or ramp goes on
            // backwards, so that the automaton stands still there.
            const std::uint8_t step = std::uint8_t(pattern[1] - pattern[0]);
            Bytes planted;
            for (std::size_t j = 1 + random() % 60; j > 0; --j) {
                planted.push_back(std::uint8_t(pattern[0] - j * (step <= 1 ? step : 0)));
            }
            planted.insert(planted.end(), pattern.begin(), pattern.end());
            Bytes stored;
            for (std::uint8_t b : planted) {
                stored.push_back(b);
                if (kind == SearchKind::Wide) {
                    stored.push_back(b);
                }
            }
            for (std::size_t at : {std::size_t(random() % w), w - 5, 2 * w - stored.size()}) {
                std::copy(stored.begin(), stored.end(), image.begin() + std::ptrdiff_t(at));
            }
            const auto expected = EveryPosition(kind, image, pattern);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(Streamed(kind, image, pattern), expected);
        }
    }
    // The wide search's two automata: one has matched A A A A A on the
    // even offsets and stands still on A, the other has seen only x when
    // the run of A begins; the B after the run ends a match on either
    // parity.
    for (std::size_t run : {50u, 51u}) {
        Bytes image;
        for (int j = 0; j < 20; ++j) {
            image.insert(image.end(), {0x41, 0x78});
        }
        image.insert(image.end(), run, 0x41);
        image.insert(image.end(), {0x42, 0x78, 0x78});
        const Bytes pattern = {0x41, 0x41, 0x41, 0x41, 0x41, 0x42};
        const auto expected = EveryPosition(SearchKind::Wide, image, pattern);
        EXPECT_EQ(expected.size(), 1u) << run;
        EXPECT_EQ(Streamed(SearchKind::Wide, image, pattern), expected) << run;
    }
}

// Differences that agree modulo 256 but not as signed numbers are not a
// relative match, wherever the filter on their low bytes lets them pass.
TEST(StringSearchDifferential, RelativeTellsWrappedDifferencesApart) {
    Bytes image(3 * std::size_t(kSearchWindowStep));
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = std::uint8_t(i * 3); // differences +3, and -253 where it wraps
    }
    for (const Bytes& pattern : {Bytes{0x10, 0x13, 0x16}, Bytes{0xFD, 0x00, 0x03},
                                 Bytes{0x02, 0x05, 0x08, 0x0B, 0x0E}, Bytes{0x40, 0x43}}) {
        EXPECT_EQ(Streamed(SearchKind::Relative, image, pattern),
                  EveryPosition(SearchKind::Relative, image, pattern));
    }
    // FE 01 differs by -253: its low byte is that of +3, found everywhere
    // but at the wraps, which are the only matches.
    const auto wraps = Streamed(SearchKind::Relative, image, {0xFE, 0x01});
    EXPECT_EQ(wraps, EveryPosition(SearchKind::Relative, image, {0xFE, 0x01}));
    EXPECT_GT(wraps.size(), 500u); // of some 49,000 positions that pass the filter
    for (std::int64_t q : wraps) {
        EXPECT_LT(image[std::size_t(q) + 1], image[std::size_t(q)]) << q;
    }
}

// Wide and relative searches that follow the windows the exact search
// loads find what they find alone, in the same order; past the limit of
// matches kept ahead a follower goes on by itself.
TEST(StringSearchDifferential, FollowersFindWhatTheyFindAlone) {
    const std::size_t w = std::size_t(kSearchWindowStep);
    std::mt19937 random(77);
    Bytes mixed(3 * w + 333);
    for (auto& b : mixed) {
        b = std::uint8_t(0x40 + random() % 3);
    }
    struct FollowerCase {
        Bytes image;
        Bytes pattern;
        bool pastTheLimit;
    };
    const FollowerCase cases[] = {
        {mixed, {0x41, 0x42}, false},
        {mixed, {0x40, 0x41, 0x42, 0x40}, false},
        {Bytes(5 * w, 0x41), {0x41}, true},       // more wide matches than are kept
        {Bytes(5 * w, 0x41), {0x41, 0x41}, true}, // relative too
    };
    for (const FollowerCase& c : cases) {
        SCOPED_TRACE(c.pattern.size());
        MemorySearchSource source(c.image);
        StringSearch exact(SearchKind::Exact);
        StringSearch wide(SearchKind::Wide);
        StringSearch relative(SearchKind::Relative);
        source.addFollower(wide);
        source.addFollower(relative);
        wide.follow(c.pattern);
        relative.follow(c.pattern);
        std::vector<std::int64_t> found[3];
        StringSearch* searches[3] = {&exact, &wide, &relative};
        for (int k = 0; k < 3; ++k) {
            for (SearchStep step = searches[k]->next(c.pattern, source);
                 step.outcome == SearchOutcome::Match;
                 step = searches[k]->next(c.pattern, source)) {
                found[k].push_back(step.offset);
            }
            EXPECT_EQ(found[k], Streamed(searches[k]->kind(), c.image, c.pattern)) << "kind " << k;
        }
        const int windows = int((c.image.size() + w - 1) / w);
        if (c.pastTheLimit) {
            EXPECT_GT(found[1].size(), StringSearch::kAheadLimit);
        } else {
            EXPECT_EQ(source.windowLoads(), windows); // one reading for all three
        }
    }
}

// An image whose file can no longer be read after some windows.
class VanishingSource : public MemorySearchSource {
  public:
    VanishingSource(Bytes image, int readable)
        : MemorySearchSource(std::move(image)), readable_(readable) {}
    [[nodiscard]] bool loadWindow(std::int64_t base, std::size_t size) override {
        return windowLoads() < readable_ && MemorySearchSource::loadWindow(base, size);
    }

  private:
    int readable_;
};

// When the exact search cannot read a window, the followers report nothing
// of what they found before: asked, they meet the failure as they would
// alone.
TEST(StringSearchDifferential, FollowersMeetTheReadFailureAsAlone) {
    VanishingSource source(Bytes(4 * std::size_t(kSearchWindowStep), 0x41), 2);
    StringSearch exact(SearchKind::Exact);
    StringSearch wide(SearchKind::Wide);
    source.addFollower(wide);
    const Bytes pattern = {0x41, 0x41};
    wide.follow(pattern);
    SearchStep step = exact.next(pattern, source);
    while (step.outcome == SearchOutcome::Match) {
        step = exact.next(pattern, source);
    }
    EXPECT_EQ(step.outcome, SearchOutcome::ReadFailed);
    EXPECT_EQ(wide.next(pattern, source).outcome, SearchOutcome::ReadFailed);
}

} // namespace
