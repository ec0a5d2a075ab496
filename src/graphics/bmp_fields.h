// Little-endian fields of BMP files and the failures their reading and
// writing report; shared by the writer and the reader of BMP files.
#pragma once

#include "messages/error_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace graphics::bmp {

inline void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

inline std::uint32_t Get16(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8);
}

inline std::uint32_t Get32(const std::uint8_t* p) {
    return Get16(p) | (Get16(p + 2) << 16);
}

inline std::int32_t GetSigned32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(Get32(p));
}

// A failure of the reading or writing, with the file field the message
// shows: the file's name, or the word "filename" for what the format
// cannot hold.
inline int FailFile(MessageId code, const char* file, const std::string& data0 = "") {
    return Kelvarin_SetLastError(code, file, 0, 0, data0);
}

inline int FailUnsupported(const std::string& what) {
    return Kelvarin_SetLastError(KVERR_UNSUPPORTED, "filename", 0, 0, what);
}

inline constexpr const char* kNotABitmap = "bitmap file";

} // namespace graphics::bmp
