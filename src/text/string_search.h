// The three string searches of the image: exact, wide (every second byte)
// and relative (the same differences between successive bytes). Each
// returns one match per call and resumes after it on the next call.
//
// The searches read the image file itself through a window, not the page
// cache, so they see the file as it is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What Kelvarin_Locate, Kelvarin_LocateWide and Kelvarin_LocateRelative
// return when no further match exists (or the image file could not be read
// for a window). Every other result, 0 included, is the image offset of a
// match: a text stored at the very start of the image is reported.
inline constexpr std::int32_t LOCATE_END = -1;

// Windows start at every multiple of this many image bytes.
inline constexpr std::int64_t kSearchWindowStep = 16384;
// Bytes a window holds at least. Consecutive windows overlap by the rest,
// and by more when a pattern's span needs it, so that a pattern is found
// wherever it starts.
inline constexpr std::size_t kSearchWindowSize = 20480;

enum class SearchKind { Exact, Wide, Relative };

// Bytes of the image a pattern of `length` bytes covers: `length` for the
// exact and relative searches, 2 × `length` − 1 for the wide search.
[[nodiscard]] std::int64_t PatternSpan(SearchKind kind, std::size_t length);
// The shortest pattern a kind searches for: 1, and 2 for the relative
// search (a single byte has no difference to compare).
[[nodiscard]] std::size_t MinimumPatternLength(SearchKind kind);
// Window size that holds every match of a pattern of `span` bytes starting
// in the window's first kSearchWindowStep bytes.
[[nodiscard]] std::size_t WindowSizeFor(std::int64_t span);

// True when `pattern` matches the bytes at the start of `image` under the
// rule of `kind`; `image` must hold at least the pattern's span.
[[nodiscard]] bool MatchesAt(SearchKind kind, std::span<const std::uint8_t> image,
                             std::span<const std::uint8_t> pattern);

// Image bytes from `base` on, as last read.
struct SearchWindow {
    std::optional<std::int64_t> base; // none: nothing read yet
    std::size_t requested = 0;        // bytes asked for (fewer at the image's end)
    std::vector<std::uint8_t> bytes;

    [[nodiscard]] bool holds(std::int64_t wantedBase, std::size_t wantedSize) const {
        return base && *base == wantedBase && requested >= wantedSize;
    }
    void clear() {
        base.reset();
        requested = 0;
        bytes.clear();
    }
};

// Where a search reads its image from.
class SearchSource {
  public:
    virtual ~SearchSource() = default;
    [[nodiscard]] virtual std::int64_t imageSize() const = 0;
    // Makes window() hold up to `size` image bytes from `base` on; false
    // (with the last error set) when they cannot be read.
    [[nodiscard]] virtual bool loadWindow(std::int64_t base, std::size_t size) = 0;
    [[nodiscard]] virtual const SearchWindow& window() const = 0;
};

// An image held in memory, with its own window.
class MemorySearchSource : public SearchSource {
  public:
    explicit MemorySearchSource(std::vector<std::uint8_t> image) : image_(std::move(image)) {}
    [[nodiscard]] std::int64_t imageSize() const override { return std::int64_t(image_.size()); }
    [[nodiscard]] bool loadWindow(std::int64_t base, std::size_t size) override;
    [[nodiscard]] const SearchWindow& window() const override { return window_; }
    [[nodiscard]] int windowLoads() const { return loads_; }

  private:
    std::vector<std::uint8_t> image_;
    SearchWindow window_;
    int loads_ = 0;
};

enum class SearchOutcome { Match, Finished, ReadFailed };

struct SearchStep {
    SearchOutcome outcome;
    std::int64_t offset = 0; // the match's image offset when outcome is Match
};

// One kind's resumable position. A call with the pattern of the previous
// call (the same area holding the same bytes) resumes after the last match;
// any other pattern starts again at image offset 0.
class StringSearch {
  public:
    explicit StringSearch(SearchKind kind) : kind_(kind) {}

    [[nodiscard]] SearchStep next(std::span<const std::uint8_t> pattern, SearchSource& source);
    // Forgets the pattern, so that the next call starts at offset 0.
    void reset();
    [[nodiscard]] SearchKind kind() const { return kind_; }

  private:
    SearchKind kind_;
    const std::uint8_t* lastArea_ = nullptr;
    std::vector<std::uint8_t> lastPattern_;
    std::int64_t nextPosition_ = 0;
};

// The process-wide state of the searches: the one window they share and the
// position of each kind.
struct SearchState {
    SearchWindow window;
    StringSearch exact{SearchKind::Exact};
    StringSearch wide{SearchKind::Wide};
    StringSearch relative{SearchKind::Relative};

    void reset() {
        window.clear();
        exact.reset();
        wide.reset();
        relative.reset();
    }
};

SearchState& TheSearchState();

// Fills the shared window with up to `size` bytes of the current image's
// file from image offset `offset` on (file offset `offset` + header size).
// Returns 1, or 0 with KVERR_FILE_NOREAD set when the file does not open.
int ReadSearchWindow(std::int64_t offset, std::size_t size = kSearchWindowSize);

// The next match of `pattern` (`length` bytes) in the current image: its
// image offset, or LOCATE_END when there is none. A length below the kind's
// minimum (1; 2 for the relative search) finds nothing.
std::int32_t Kelvarin_Locate(const std::uint8_t* pattern, std::int32_t length);
std::int32_t Kelvarin_LocateWide(const std::uint8_t* pattern, std::int32_t length);
std::int32_t Kelvarin_LocateRelative(const std::uint8_t* pattern, std::int32_t length);
