// The parts of the file layer that every system shares: they reach the
// system only through the layer's own calls.
#include "platform/file_system.h"

namespace platform {

std::optional<Bytes> ReadWholeFile(const std::string& path) {
    RandomAccessFile file;
    if (!file.open(path, RandomAccessFile::Mode::Read)) {
        return std::nullopt;
    }
    Bytes data;
    // Room for the whole file at once: growing by doubling would hold two
    // copies (up to three times the file) while it grows.
    if (std::int64_t length = file.length(); length > 0) {
        data.reserve(std::size_t(length));
    }
    std::uint8_t chunk[65536];
    std::int64_t offset = 0;
    for (;;) {
        std::size_t n = file.readAt(offset, chunk, sizeof chunk);
        if (n == 0) {
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
        offset += std::int64_t(n);
    }
    return data;
}

std::string TemporaryBaseFor(const std::string& base) {
    std::string name = "." + base + ".kelvarin-tmp-XXXXXX";
    // File names hold at most 255 bytes: a long target name is left out.
    return name.size() > 255 ? std::string(".kelvarin-tmp-XXXXXX") : name;
}

void DropByteOrderMark(Bytes& bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes.erase(bytes.begin(), bytes.begin() + 3);
    }
}

std::optional<Bytes> ReadTextFile(const std::string& path) {
    std::optional<Bytes> bytes = ReadWholeFile(path);
    if (bytes) {
        DropByteOrderMark(*bytes);
    }
    return bytes;
}

FileLock::~FileLock() {
    release();
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RandomAccessFile::~RandomAccessFile() {
    close();
}

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

} // namespace platform
