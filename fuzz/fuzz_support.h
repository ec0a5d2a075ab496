// Helpers shared by the fuzz targets: one scratch folder per process under
// /tmp, files written into it, and a reader that splits one fuzz input
// into the parts a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fuzzing {

using Bytes = std::vector<std::uint8_t>;

// The scratch folder, created on first use, kept for the process and
// removed when it ends normally (a crash leaves it for a look). The
// test run names one in KELVARIN_FUZZ_SCRATCH, so that every run works
// under the same path and so repeats itself exactly.
inline const std::string& ScratchDir() {
    struct Folder {
        std::string path;
        bool owned = true;
        Folder() {
            if (const char* given = std::getenv("KELVARIN_FUZZ_SCRATCH");
                given != nullptr && *given != '\0') {
                path = given;
                owned = false;
                std::error_code ignored;
                std::filesystem::create_directories(path, ignored);
                return;
            }
            char pattern[] = "/tmp/kelvarin-fuzz-XXXXXX";
            const char* made = ::mkdtemp(pattern);
            if (made == nullptr) {
                std::abort();
            }
            path = made;
        }
        ~Folder() {
            if (owned) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        }
    };
    static const Folder folder;
    return folder.path;
}

inline std::string ScratchPath(const std::string& name) {
    return ScratchDir() + "/" + name;
}

// Writes `bytes` as scratch file `name` (replacing it) and returns its
// path. Uses plain POSIX calls so that the tool's own write layer is not
// part of the set-up.
inline std::string WriteScratch(const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::string path = ScratchPath(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::abort();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::abort();
        }
        done += std::size_t(n);
    }
    ::close(fd);
    return path;
}

inline std::string WriteScratch(const std::string& name, std::string_view text) {
    return WriteScratch(name,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline Bytes ReadScratch(const std::string& name) {
    Bytes bytes;
    const int fd = ::open(ScratchPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

// Takes values off the front of a fuzz input; past the end every value is 0.
class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data, size) {}

    std::uint8_t byte() { return position_ < data_.size() ? data_[position_++] : 0; }
    std::uint32_t u16() { return std::uint32_t(byte()) | std::uint32_t(byte()) << 8; }
    std::uint32_t u32() { return u16() | u16() << 16; }
    // The next `count` bytes (fewer at the end).
    std::span<const std::uint8_t> take(std::size_t count) {
        count = std::min(count, data_.size() - position_);
        auto part = data_.subspan(position_, count);
        position_ += count;
        return part;
    }
    // Everything up to the next "\n--\n" separator (or the end), taken with
    // the separator; lets a seed hold several files in readable form.
    std::span<const std::uint8_t> part() {
        static constexpr std::string_view kSeparator = "\n--\n";
        const std::string_view rest(reinterpret_cast<const char*>(data_.data()) + position_,
                                    data_.size() - position_);
        const std::size_t at = rest.find(kSeparator);
        const std::size_t length = at == std::string_view::npos ? rest.size() : at;
        auto piece = data_.subspan(position_, length);
        position_ += at == std::string_view::npos ? length : length + kSeparator.size();
        return piece;
    }
    std::span<const std::uint8_t> rest() { return take(data_.size() - position_); }
    [[nodiscard]] bool atEnd() const { return position_ >= data_.size(); }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace fuzzing
