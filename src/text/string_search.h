// The three string searches of the image: exact, wide (every second byte)
// and relative (the same differences between successive bytes). Each
// returns one match per call and resumes after it on the next call.
//
// The searches read the image file itself through a window, not the page
// cache, so they see the file as it is stored.
#pragma once

#include "messages/diagnostic.h"
#include "rom/image_view.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

// What Kelvarin_Locate, Kelvarin_LocateWide and Kelvarin_LocateRelative
// return when no further match exists (or the image file could not be read
// for a window). Every other result, 0 included, is the image offset of a
// match: a text stored at the very start of the image is reported.
inline constexpr std::int32_t LOCATE_END = -1;

// Windows start at every multiple of this many image bytes. A scan reads
// each image byte once, from the window that starts at or before it, and
// carries what it has matched from one window into the next, so that a
// pattern is found wherever it starts, however long it is.
inline constexpr std::int64_t kSearchWindowStep = 16384;
// Bytes ReadSearchWindow reads when not told otherwise.
inline constexpr std::size_t kSearchWindowSize = 20480;
// Bytes the file is read in at a time for the windows of a scan.
inline constexpr std::size_t kSearchReadAhead = std::size_t(256) * 1024;

enum class SearchKind { Exact, Wide, Relative };

// Bytes of the image a pattern of `length` bytes covers: `length` for the
// exact and relative searches, 2 × `length` − 1 for the wide search.
[[nodiscard]] std::int64_t PatternSpan(SearchKind kind, std::size_t length);
// The shortest pattern a kind searches for: 1, and 2 for the relative
// search (a single byte has no difference to compare).
[[nodiscard]] std::size_t MinimumPatternLength(SearchKind kind);

// True when `pattern` matches the bytes at the start of `image` under the
// rule of `kind`; `image` must hold at least the pattern's span.
[[nodiscard]] bool MatchesAt(SearchKind kind, std::span<const std::uint8_t> image,
                             std::span<const std::uint8_t> pattern);

// Image bytes from `base` on, as last read: a view of the storage of the
// source that read them, valid until its next read.
struct SearchWindow {
    std::optional<std::int64_t> base; // none: nothing read yet
    std::size_t requested = 0;        // bytes asked for (fewer at the image's end)
    std::span<const std::uint8_t> bytes;

    [[nodiscard]] bool holds(std::int64_t wantedBase, std::size_t wantedSize) const {
        return base && *base == wantedBase && requested >= wantedSize;
    }
    void clear() {
        base.reset();
        requested = 0;
        bytes = {};
    }
};

class StringSearch;

// Where a search reads its image from: an image view for its size and
// its bytes, and the window the search scans. By default a window is read
// through the view into a buffer of the source's own; the loaded image's
// sources read the file itself into the shared window instead (see
// ReadSearchWindow).
class SearchSource {
  public:
    // Keeps `image`, which must outlive the source; it is not used before
    // the first call, so a source may pass one of its own members.
    explicit SearchSource(rom::ImageView& image) : image_(&image) {}
    virtual ~SearchSource() = default;
    SearchSource(const SearchSource&) = delete;
    SearchSource& operator=(const SearchSource&) = delete;

    [[nodiscard]] std::int64_t imageSize() const { return image_->size(); }
    // Makes window() hold up to `size` image bytes from `base` on (fewer
    // at the image's end, none outside it); false (with the last error
    // set) when they cannot be read.
    [[nodiscard]] virtual bool loadWindow(std::int64_t base, std::size_t size);
    [[nodiscard]] virtual const SearchWindow& window() const { return window_; }
    // A search starts again from the image's first byte: bytes kept from
    // an earlier scan are read again.
    virtual void restart() {}
    // The searches that scan each window another search loads, ahead of
    // being asked (see StringSearch::follow).
    [[nodiscard]] virtual std::span<StringSearch* const> followers() const { return {}; }

  private:
    rom::ImageView* image_;
    SearchWindow window_;
    std::vector<std::uint8_t> buffer_;
};

// An image held in memory (a MemoryImageView), with its own window and
// followers, counting the windows it loads.
class MemorySearchSource : public SearchSource {
  public:
    explicit MemorySearchSource(std::vector<std::uint8_t> image)
        : SearchSource(view_), view_(std::move(image)) {}
    [[nodiscard]] bool loadWindow(std::int64_t base, std::size_t size) override {
        ++loads_;
        return SearchSource::loadWindow(base, size);
    }
    [[nodiscard]] int windowLoads() const { return loads_; }
    void addFollower(StringSearch& search) { followers_.push_back(&search); }
    [[nodiscard]] std::span<StringSearch* const> followers() const override { return followers_; }

  private:
    rom::MemoryImageView view_;
    int loads_ = 0;
    std::vector<StringSearch*> followers_;
};

enum class SearchOutcome { Match, Finished, ReadFailed };

struct SearchStep {
    SearchOutcome outcome;
    std::int64_t offset = 0; // the match's image offset when outcome is Match
};

// One kind's resumable position. A call with the pattern of the previous
// call (the same area holding the same bytes) resumes after the last match;
// any other pattern starts again at image offset 0.
//
// The image is read window by window, each image byte once per scan, and
// the pattern is matched by a prefix automaton (the longest prefix of the
// pattern that ends at the byte read, with the pattern's borders to fall
// back on), so a scan takes time in proportion to the image, however long
// the pattern. While no prefix is pending the scan skips, many bytes at a
// time, to the next place where the pattern's first two symbols stand.
// The wide search runs one automaton over the even and one over the odd
// offsets; the relative search runs over the differences of successive
// bytes, computed once per window.
class StringSearch {
  public:
    explicit StringSearch(SearchKind kind) : kind_(kind) {}

    [[nodiscard]] SearchStep next(std::span<const std::uint8_t> pattern, SearchSource& source);
    // Forgets the pattern, so that the next call starts at offset 0.
    void reset();
    // Starts `pattern` from offset 0 as a follower: while another search
    // loads the windows of the image, this one scans each of them as it is
    // loaded and keeps its matches (up to kAheadLimit) for the calls that
    // ask for them later with the same pattern. So several kinds share one
    // reading of the image.
    void follow(std::span<const std::uint8_t> pattern);
    // Scans the source's window when this search follows and stands at
    // the window's start.
    void scanAhead(SearchSource& source);
    static constexpr std::size_t kAheadLimit = 65536;
    [[nodiscard]] SearchKind kind() const { return kind_; }

  private:
    // Prepares the automaton for a new pattern from offset 0.
    void start(std::span<const std::uint8_t> pattern);
    // Feeds `count` image bytes from image offset `at` on; true at the
    // first match, whose offset is put in `match`. `used` is the number of
    // bytes fed.
    bool scanBytes(const std::uint8_t* bytes, std::size_t count, std::int64_t at, std::size_t& used,
                   std::int64_t& match);
    bool scanDifferences(std::int64_t base, std::span<const std::uint8_t> window, std::size_t from,
                         std::size_t count, std::size_t& used, std::int64_t& match);
    [[nodiscard]] std::uint32_t step(std::uint32_t state, int symbol) const;
    // Scans the window that holds position_ up to its end (atEnd when the
    // scan can go no further) or the first match.
    [[nodiscard]] bool scanWindow(const SearchWindow& window, std::int64_t imageSize,
                                  std::int64_t& match, bool& atEnd);

    SearchKind kind_;
    const std::uint8_t* lastArea_ = nullptr;
    std::vector<std::uint8_t> lastPattern_;
    // The symbols matched: the pattern's bytes, or for the relative search
    // the differences of its successive bytes.
    std::vector<std::int16_t> symbols_;
    // borders_[k]: the longest proper prefix of the first k symbols that
    // is also their suffix.
    std::vector<std::uint32_t> borders_;

    bool follows_ = false;
    std::deque<std::int64_t> ahead_; // matches found while following
    std::int64_t position_ = 0;      // next image byte to read
    std::uint32_t states_[2] = {};   // symbols matched (wide: per parity of the offset)
    std::uint8_t previous_ = 0;      // the image byte before position_
    // The low bytes of the differences of the current window's bytes from
    // diffFrom_ on, the first against diffPrevious_.
    std::optional<std::int64_t> diffBase_;
    std::size_t diffFrom_ = 0;
    std::uint8_t diffPrevious_ = 0;
    std::vector<std::uint8_t> diffLow_;
};

// The process-wide state of the searches: the one window they share and the
// position of each kind.
struct SearchState {
    SearchWindow window;
    // Image bytes read from the file ahead of the window, so that a scan
    // opens the file once per read-ahead block instead of once per window.
    std::vector<std::uint8_t> readAhead;
    std::size_t readAheadBytes = 0; // of readAhead, read from the file
    std::optional<std::int64_t> readAheadBase;
    std::size_t readAheadRequested = 0;
    StringSearch exact{SearchKind::Exact};
    StringSearch wide{SearchKind::Wide};
    StringSearch relative{SearchKind::Relative};
    // The kinds that follow the exact search's windows (see ScanTogether).
    std::vector<StringSearch*> followers;

    void dropReadAhead() {
        readAheadBytes = 0;
        readAheadBase.reset();
        readAheadRequested = 0;
    }
    void reset() {
        window.clear();
        dropReadAhead();
        readAhead = {};
        exact.reset();
        wide.reset();
        relative.reset();
        followers.clear();
    }
};

SearchState& TheSearchState();

// Fills the shared window with up to `size` bytes of the current image's
// file from image offset `offset` on (file offset `offset` + header size).
// The file is read in blocks of kSearchReadAhead bytes or more, opened and
// closed for each; a window inside the block last read is served from it.
// Fails with KVERR_FILE_NOREAD when the file does not open.
Status ReadSearchWindow(std::int64_t offset, std::size_t size = kSearchWindowSize);
// The same for a source's loadWindow: false, with the failure stored as
// the last error, when the file does not open.
bool LoadSearchWindow(std::int64_t offset, std::size_t size);

// Makes the wide and relative searches of `pattern` follow the windows the
// exact search loads, so that the l command reads the image once for all
// three kinds; an empty pattern ends that.
void ScanTogether(std::span<const std::uint8_t> pattern);

// The next match of `pattern` (`length` bytes) in the current image: its
// image offset, or LOCATE_END when there is none. A length below the kind's
// minimum (1; 2 for the relative search) finds nothing.
std::int32_t Kelvarin_Locate(const std::uint8_t* pattern, std::int32_t length);
std::int32_t Kelvarin_LocateWide(const std::uint8_t* pattern, std::int32_t length);
std::int32_t Kelvarin_LocateRelative(const std::uint8_t* pattern, std::int32_t length);
