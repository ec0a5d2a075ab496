#include "text/string_search.h"

#include "messages/error_record.h"
#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

std::int64_t PatternSpan(SearchKind kind, std::size_t length) {
    if (length == 0) {
        return 0;
    }
    return kind == SearchKind::Wide ? 2 * std::int64_t(length) - 1 : std::int64_t(length);
}

std::size_t MinimumPatternLength(SearchKind kind) {
    return kind == SearchKind::Relative ? 2 : 1;
}

std::size_t WindowSizeFor(std::int64_t span) {
    std::size_t needed =
        std::size_t(kSearchWindowStep) + std::size_t(std::max<std::int64_t>(span, 1)) - 1;
    return std::max(needed, kSearchWindowSize);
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

bool MemorySearchSource::loadWindow(std::int64_t base, std::size_t size) {
    ++loads_;
    window_.clear();
    window_.base = base;
    window_.requested = size;
    if (base >= 0 && base < imageSize()) {
        std::size_t available = std::min(size, std::size_t(imageSize() - base));
        window_.bytes.assign(image_.begin() + base,
                             image_.begin() + base + std::int64_t(available));
    }
    return true;
}

void StringSearch::reset() {
    lastArea_ = nullptr;
    lastPattern_.clear();
    nextPosition_ = 0;
}

SearchStep StringSearch::next(std::span<const std::uint8_t> pattern, SearchSource& source) {
    const bool samePattern =
        pattern.data() == lastArea_ &&
        std::equal(pattern.begin(), pattern.end(), lastPattern_.begin(), lastPattern_.end());
    if (!samePattern) {
        lastArea_ = pattern.data();
        lastPattern_.assign(pattern.begin(), pattern.end());
        nextPosition_ = 0;
    }
    if (pattern.size() < MinimumPatternLength(kind_)) {
        return {SearchOutcome::Finished};
    }
    const std::int64_t span = PatternSpan(kind_, pattern.size());
    const std::size_t windowSize = WindowSizeFor(span);
    const std::int64_t size = source.imageSize();
    // The last position at which the whole span lies inside the image.
    const std::int64_t lastStart = size - span;
    std::int64_t q = nextPosition_;
    while (q <= lastStart) {
        const std::int64_t base = q - q % kSearchWindowStep;
        if (!source.window().holds(base, windowSize) && !source.loadWindow(base, windowSize)) {
            return {SearchOutcome::ReadFailed};
        }
        const std::vector<std::uint8_t>& bytes = source.window().bytes;
        const std::int64_t windowEnd = std::min(base + kSearchWindowStep, lastStart + 1);
        for (; q < windowEnd; ++q) {
            const std::size_t at = std::size_t(q - base);
            // A file shorter than the image it should hold ends the window early.
            if (at + std::size_t(span) > bytes.size()) {
                break;
            }
            if (bytes[at] != pattern[0] && kind_ != SearchKind::Relative) {
                continue;
            }
            if (MatchesAt(kind_, std::span(bytes).subspan(at), pattern)) {
                nextPosition_ = q + 1;
                return {SearchOutcome::Match, q};
            }
        }
        q = windowEnd;
    }
    nextPosition_ = std::max(q, nextPosition_);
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
    [[nodiscard]] std::int64_t imageSize() const override { return Kelvarin_GetROMSize(); }
    [[nodiscard]] bool loadWindow(std::int64_t base, std::size_t size) override {
        return ReadSearchWindow(base, size) == 1;
    }
    [[nodiscard]] const SearchWindow& window() const override { return TheSearchState().window; }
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

int ReadSearchWindow(std::int64_t offset, std::size_t size) {
    SearchWindow& window = TheSearchState().window;
    window.clear();
    const std::string fileName = CurrentRomFileName();
    platform::RandomAccessFile file;
    if (fileName.empty() || !file.open(fileName, platform::RandomAccessFile::Mode::Read)) {
        return Kelvarin_SetLastError(KVERR_FILE_NOREAD, fileName);
    }
    window.bytes.resize(size);
    const std::size_t got =
        file.readAt(offset + CurrentRomHeaderSize(), window.bytes.data(), window.bytes.size());
    window.bytes.resize(got);
    window.base = offset;
    window.requested = size;
    return 1;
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
