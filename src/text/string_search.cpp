#include "text/string_search.h"

#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

std::int64_t PatternSpan(SearchKind kind, std::size_t length) {
    if (length == 0) {
        return 0;
    }
    return kind == SearchKind::Wide ? 2 * std::int64_t(length) - 1 : std::int64_t(length);
}

std::size_t MinimumPatternLength(SearchKind kind) {
    return kind == SearchKind::Relative ? 2 : 1;
}

bool MatchesAt(SearchKind kind, std::span<const std::uint8_t> image,
               std::span<const std::uint8_t> pattern) {
    const std::size_t n = pattern.size();
    if (n == 0 || image.size() < std::size_t(PatternSpan(kind, n))) {
        return false;
    }
    switch (kind) {
    case SearchKind::Exact:
        return std::memcmp(image.data(), pattern.data(), n) == 0;
    case SearchKind::Wide:
        for (std::size_t j = 0; j < n; ++j) {
            if (image[2 * j] != pattern[j]) {
                return false;
            }
        }
        return true;
    case SearchKind::Relative:
        for (std::size_t j = 1; j < n; ++j) {
            if (int(image[j]) - int(image[j - 1]) != int(pattern[j]) - int(pattern[j - 1])) {
                return false;
            }
        }
        return n >= 2;
    }
    return false;
}

bool SearchSource::loadWindow(std::int64_t base, std::size_t size) {
    window_.clear();
    buffer_.clear();
    const std::int64_t end = imageSize();
    if (base >= 0 && base < end) {
        buffer_.resize(std::min(size, std::size_t(end - base)));
        if (!image_->read(base, buffer_)) {
            return false;
        }
        window_.bytes = buffer_;
    }
    window_.base = base;
    window_.requested = size;
    return true;
}

void StringSearch::reset() {
    follows_ = false;
    ahead_.clear();
    lastArea_ = nullptr;
    lastPattern_.clear();
    symbols_.clear();
    borders_.clear();
    position_ = 0;
    states_[0] = states_[1] = 0;
    previous_ = 0;
    diffBase_.reset();
}

void StringSearch::start(std::span<const std::uint8_t> pattern) {
    reset();
    lastArea_ = pattern.data();
    lastPattern_.assign(pattern.begin(), pattern.end());
    if (kind_ == SearchKind::Relative) {
        for (std::size_t j = 1; j < pattern.size(); ++j) {
            symbols_.push_back(std::int16_t(int(pattern[j]) - int(pattern[j - 1])));
        }
    } else {
        symbols_.assign(pattern.begin(), pattern.end());
    }
    const std::size_t m = symbols_.size();
    borders_.assign(m + 1, 0);
    for (std::size_t k = 2; k <= m; ++k) {
        std::uint32_t b = borders_[k - 1];
        while (b > 0 && symbols_[b] != symbols_[k - 1]) {
            b = borders_[b];
        }
        borders_[k] = symbols_[b] == symbols_[k - 1] ? b + 1 : b;
    }
}

std::uint32_t StringSearch::step(std::uint32_t state, int symbol) const {
    while (state > 0 && symbols_[state] != symbol) {
        state = borders_[state];
    }
    return symbols_[state] == symbol ? state + 1 : 0;
}

namespace {

// The first p in [from, last) with p[0] = a and p[gap] = b, or nullptr;
// the bytes up to last + gap are readable. Where the processor has vector
// instructions, 32 or 16 positions at a time.
const std::uint8_t* FindPairPlain(const std::uint8_t* p, const std::uint8_t* last, std::uint8_t a,
                                  std::uint8_t b, std::size_t gap) {
    while (p < last) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, a, std::size_t(last - p)));
        if (!p) {
            return nullptr;
        }
        if (p[gap] == b) {
            return p;
        }
        ++p;
    }
    return nullptr;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELVARIN_PAIR_FILTER_AVX2 1
__attribute__((target("avx2"))) const std::uint8_t* FindPairAvx2(const std::uint8_t* p,
                                                                 const std::uint8_t* last,
                                                                 std::uint8_t a, std::uint8_t b,
                                                                 std::size_t gap) {
    const __m256i wantA = _mm256_set1_epi8(char(a));
    const __m256i wantB = _mm256_set1_epi8(char(b));
    for (; last - p >= 32; p += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + gap));
        const unsigned mask = unsigned(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(x, wantA), _mm256_cmpeq_epi8(y, wantB))));
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
    }
    return FindPairPlain(p, last, a, b, gap);
}
#endif

const std::uint8_t* FindPair(const std::uint8_t* p, const std::uint8_t* last, std::uint8_t a,
                             std::uint8_t b, std::size_t gap) {
#if defined(KELVARIN_PAIR_FILTER_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        return FindPairAvx2(p, last, a, b, gap);
    }
#endif
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(char(a));
    const __m128i wantB = _mm_set1_epi8(char(b));
    for (; last - p >= 16; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + gap));
        const int mask =
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, wantA), _mm_cmpeq_epi8(y, wantB)));
        if (mask != 0) {
            return p + __builtin_ctz(unsigned(mask));
        }
    }
#endif
    return FindPairPlain(p, last, a, b, gap);
}

// The first k in [from, count) at which a match of `first` (and `second`
// `gap` symbols later, when there is one) may start: the pair filter up to
// where the second symbol is still in the buffer, then the last bytes one
// by one. count when there is none.
std::size_t NextCandidate(const std::uint8_t* bytes, std::size_t from, std::size_t count,
                          std::uint8_t first, std::optional<std::uint8_t> second, std::size_t gap) {
    if (second && count > gap && from < count - gap) {
        const std::uint8_t* hit =
            FindPair(bytes + from, bytes + (count - gap), first, *second, gap);
        if (hit) {
            return std::size_t(hit - bytes);
        }
        from = count - gap;
    }
    const void* hit = std::memchr(bytes + from, first, count - from);
    return hit ? std::size_t(static_cast<const std::uint8_t*>(hit) - bytes) : count;
}

// The first k in [from, count) with bytes[k] != c, or count; eight bytes
// compared at a time.
std::size_t RunEnd(const std::uint8_t* bytes, std::size_t from, std::size_t count, std::uint8_t c) {
    const std::uint64_t all = 0x0101010101010101ull * c;
    std::size_t k = from;
    for (; k + 8 <= count; k += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + k, 8);
        if (word != all) {
            break;
        }
    }
    while (k < count && bytes[k] == c) {
        ++k;
    }
    return k;
}

} // namespace

bool StringSearch::scanBytes(const std::uint8_t* bytes, std::size_t count, std::int64_t at,
                             std::size_t& used, std::int64_t& match) {
    const std::uint32_t m = std::uint32_t(symbols_.size());
    const std::uint8_t first = std::uint8_t(symbols_[0]);
    const std::optional<std::uint8_t> second =
        m >= 2 ? std::optional<std::uint8_t>(std::uint8_t(symbols_[1])) : std::nullopt;
    // The wide search keeps one automaton per parity of the image offset.
    const bool wide = kind_ == SearchKind::Wide;
    const std::size_t gap = wide ? 2 : 1;
    const std::int64_t reach = wide ? 2 * std::int64_t(m) - 2 : std::int64_t(m) - 1;
    std::size_t k = 0;
    while (k < count) {
        if (states_[0] == 0 && states_[1] == 0) {
            k = NextCandidate(bytes, k, count, first, second, gap);
            if (k == count) {
                break;
            }
        }
        const std::size_t parity = wide ? std::size_t((at + std::int64_t(k)) & 1) : 0;
        const std::uint32_t before = states_[parity];
        const std::uint8_t c = bytes[k];
        const std::uint32_t state = step(before, c);
        states_[parity] = state;
        ++k;
        if (state == m) {
            states_[parity] = borders_[m];
            used = k;
            match = at + std::int64_t(k) - 1 - reach;
            return true;
        }
        // A byte that leaves the automaton where it was (a long text of
        // one repeated character over a run of it, say) leaves it there
        // for the rest of the run: the run is passed over at once, when
        // the other parity's automaton stays put on it too.
        if (state == before && state != 0 &&
            (!wide || step(states_[1 - parity], c) == states_[1 - parity])) {
            k = RunEnd(bytes, k, count, c);
        }
    }
    used = count;
    return false;
}

bool StringSearch::scanDifferences(std::int64_t base, std::span<const std::uint8_t> window,
                                   std::size_t from, std::size_t count, std::size_t& used,
                                   std::int64_t& match) {
    // The low bytes of the differences of the window's bytes, each against
    // the byte before it, once per window (again only when a scan enters a
    // window part way and then an earlier part is needed). The filter runs
    // over them; the automaton takes the signed difference, which tells
    // -3 from +253.
    if (!diffBase_ || *diffBase_ != base || diffFrom_ > from ||
        diffLow_.size() < from + count - diffFrom_) {
        diffBase_ = base;
        diffFrom_ = from;
        diffPrevious_ = previous_;
        diffLow_.resize(count);
        std::uint8_t* __restrict out = diffLow_.data();
        const std::uint8_t* __restrict in = window.data() + from;
        if (count > 0) {
            out[0] = std::uint8_t(in[0] - previous_);
        }
        for (std::size_t k = 1; k < count; ++k) {
            out[k] = std::uint8_t(in[k] - in[k - 1]);
        }
    }
    const std::uint8_t* low = diffLow_.data() + (from - diffFrom_);
    const std::uint8_t* bytes = window.data() + from;
    const std::uint8_t before = from == diffFrom_ ? diffPrevious_ : window[from - 1];
    auto difference = [&](std::size_t k) {
        return int(bytes[k]) - int(k == 0 ? before : bytes[k - 1]);
    };
    const std::uint32_t m = std::uint32_t(symbols_.size());
    const std::uint8_t first = std::uint8_t(symbols_[0]);
    const std::optional<std::uint8_t> second =
        m >= 2 ? std::optional<std::uint8_t>(std::uint8_t(symbols_[1])) : std::nullopt;
    const std::int64_t at = base + std::int64_t(from);
    std::size_t k = 0;
    // The image's first byte has no byte before it to differ from.
    if (at == 0 && count > 0) {
        k = 1;
    }
    std::uint32_t& state = states_[0];
    while (k < count) {
        if (state == 0) {
            k = NextCandidate(low, k, count, first, second, 1);
            if (k == count) {
                break;
            }
            if (difference(k) != symbols_[0]) {
                ++k;
                continue;
            }
        }
        const std::uint32_t from0 = state;
        const int symbol = difference(k);
        state = step(state, symbol);
        ++k;
        if (state == m) {
            state = borders_[m];
            used = k;
            // The last difference compares the pattern's last byte with
            // the one before; the pattern starts m bytes before that.
            match = at + std::int64_t(k) - 1 - std::int64_t(m);
            return true;
        }
        // A run of one byte value differs by 0 throughout: when 0 leaves
        // the automaton where it was, the rest of the run is passed over.
        if (symbol == 0 && state == from0 && state != 0) {
            k = RunEnd(bytes, k, count, bytes[k - 1]);
        }
    }
    used = count;
    return false;
}

void StringSearch::follow(std::span<const std::uint8_t> pattern) {
    start(pattern);
    follows_ = true;
}

bool StringSearch::scanWindow(const SearchWindow& window, std::int64_t imageSize,
                              std::int64_t& match, bool& atEnd) {
    const std::int64_t base = *window.base;
    const std::span<const std::uint8_t> bytes = window.bytes;
    const std::size_t from = std::size_t(position_ - base);
    const std::size_t end =
        std::size_t(std::min<std::int64_t>(imageSize - base, kSearchWindowStep));
    // A file shorter than the image it should hold ends the scan where its
    // bytes end.
    const std::size_t available = std::min(end, bytes.size());
    atEnd = available < end;
    if (from >= available) {
        atEnd = true;
        return false;
    }
    const std::size_t count = available - from;
    std::size_t used = 0;
    const bool found =
        kind_ == SearchKind::Relative
            ? scanDifferences(base, bytes, from, count, used, match)
            : scanBytes(bytes.data() + from, count, base + std::int64_t(from), used, match);
    position_ += std::int64_t(used);
    previous_ = bytes[from + used - 1];
    return found;
}

void StringSearch::scanAhead(SearchSource& source) {
    const SearchWindow& window = source.window();
    if (!follows_ || !window.base || *window.base != position_ ||
        lastPattern_.size() < MinimumPatternLength(kind_)) {
        return;
    }
    const std::int64_t size = source.imageSize();
    const std::int64_t windowEnd = *window.base + kSearchWindowStep;
    while (position_ < size && position_ < windowEnd && ahead_.size() < kAheadLimit) {
        std::int64_t match = 0;
        bool atEnd = false;
        const bool found = scanWindow(window, size, match, atEnd);
        if (found) {
            ahead_.push_back(match);
        } else {
            if (atEnd) {
                // The rest is not there; the search ends when it is asked.
                follows_ = false;
            }
            break;
        }
    }
    if (ahead_.size() >= kAheadLimit) {
        follows_ = false; // it goes on by itself from where it stands
    }
}

SearchStep StringSearch::next(std::span<const std::uint8_t> pattern, SearchSource& source) {
    const bool samePattern =
        pattern.data() == lastArea_ &&
        std::equal(pattern.begin(), pattern.end(), lastPattern_.begin(), lastPattern_.end());
    if (!samePattern) {
        start(pattern);
        source.restart();
    }
    if (pattern.size() < MinimumPatternLength(kind_)) {
        return {SearchOutcome::Finished};
    }
    if (!ahead_.empty()) {
        const std::int64_t match = ahead_.front();
        ahead_.pop_front();
        return {SearchOutcome::Match, match};
    }
    // Asked for its own matches, a follower reads its windows itself.
    follows_ = false;
    const std::int64_t size = source.imageSize();
    const std::size_t step = std::size_t(kSearchWindowStep);
    while (position_ < size) {
        const std::int64_t base = position_ - position_ % kSearchWindowStep;
        if (!source.window().holds(base, step)) {
            if (!source.loadWindow(base, step)) {
                // The followers forget what they found: asked, they start
                // again on their own, as if they had never followed, and
                // meet the same failure.
                for (StringSearch* follower : source.followers()) {
                    if (follower != this) {
                        follower->reset();
                    }
                }
                return {SearchOutcome::ReadFailed};
            }
            for (StringSearch* follower : source.followers()) {
                if (follower != this) {
                    follower->scanAhead(source);
                }
            }
        }
        std::int64_t match = 0;
        bool atEnd = false;
        if (scanWindow(source.window(), size, match, atEnd)) {
            return {SearchOutcome::Match, match};
        }
        if (atEnd) {
            break;
        }
    }
    return {SearchOutcome::Finished};
}

SearchState& TheSearchState() {
    static SearchState state;
    return state;
}

namespace {

// The current image's file, read window by window into the shared window.
class RomFileSearchSource : public SearchSource {
  public:
    RomFileSearchSource() : SearchSource(image_) {}
    [[nodiscard]] bool loadWindow(std::int64_t base, std::size_t size) override {
        return LoadSearchWindow(base, size);
    }
    [[nodiscard]] const SearchWindow& window() const override { return TheSearchState().window; }
    // A new scan reads the file again, so that it sees the file as it is.
    void restart() override { TheSearchState().dropReadAhead(); }
    [[nodiscard]] std::span<StringSearch* const> followers() const override {
        return TheSearchState().followers;
    }

  private:
    rom::LoadedImageView image_;
};

std::int32_t Locate(const char* name, StringSearch& search, const std::uint8_t* pattern,
                    std::int32_t length) {
    LogEntry(name, {messages::LogArg::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(pattern))),
                    int(length)});
    if (!pattern || length < 1) {
        return LOCATE_END;
    }
    RomFileSearchSource source;
    const SearchStep step = search.next(std::span(pattern, std::size_t(length)), source);
    if (step.outcome != SearchOutcome::Match || step.offset > INT32_MAX) {
        return LOCATE_END;
    }
    LogDetailHex("address", std::uint32_t(step.offset));
    return std::int32_t(step.offset);
}

} // namespace

Status ReadSearchWindow(std::int64_t offset, std::size_t size) {
    SearchState& state = TheSearchState();
    SearchWindow& window = state.window;
    window.clear();
    const bool inReadAhead = state.readAheadBase && *state.readAheadBase <= offset &&
                             offset + std::int64_t(size) <=
                                 *state.readAheadBase + std::int64_t(state.readAheadRequested);
    if (!inReadAhead) {
        state.dropReadAhead();
        const std::string fileName = CurrentRomFileName();
        platform::RandomAccessFile file;
        if (fileName.empty() || !file.open(fileName, platform::RandomAccessFile::Mode::Read)) {
            return Diagnostic::of(KVERR_FILE_NOREAD, fileName);
        }
        const std::size_t wanted = std::max(size, kSearchReadAhead);
        // The buffer keeps its size between reads, so that it is not
        // cleared again for every block.
        if (state.readAhead.size() < wanted) {
            state.readAhead.resize(wanted);
        }
        state.readAheadBytes =
            file.readAt(offset + CurrentRomHeaderSize(), state.readAhead.data(), wanted);
        state.readAheadBase = offset;
        state.readAheadRequested = wanted;
    }
    const std::size_t skip = std::size_t(offset - *state.readAheadBase);
    if (skip < state.readAheadBytes) {
        window.bytes = std::span<const std::uint8_t>(state.readAhead)
                           .subspan(skip, std::min(size, state.readAheadBytes - skip));
    }
    window.base = offset;
    window.requested = size;
    return {};
}

bool LoadSearchWindow(std::int64_t offset, std::size_t size) {
    // A search treats the failure as the end of the image; the run log
    // shows it as it shows every error.
    const Status read = ReadSearchWindow(offset, size);
    if (!read) {
        Report(read.diagnostic());
        return false;
    }
    return true;
}

void ScanTogether(std::span<const std::uint8_t> pattern) {
    SearchState& state = TheSearchState();
    state.followers.clear();
    if (pattern.empty()) {
        state.wide.reset();
        state.relative.reset();
        return;
    }
    state.wide.follow(pattern);
    state.relative.follow(pattern);
    state.followers = {&state.wide, &state.relative};
}

std::int32_t Kelvarin_Locate(const std::uint8_t* pattern, std::int32_t length) {
    return Locate("Kelvarin_Locate", TheSearchState().exact, pattern, length);
}

std::int32_t Kelvarin_LocateWide(const std::uint8_t* pattern, std::int32_t length) {
    return Locate("Kelvarin_LocateWide", TheSearchState().wide, pattern, length);
}

std::int32_t Kelvarin_LocateRelative(const std::uint8_t* pattern, std::int32_t length) {
    return Locate("Kelvarin_LocateRelative", TheSearchState().relative, pattern, length);
}
