// Little-endian fields of BMP files and the failures their reading and
// writing report; shared by the writer and the reader of BMP files.
#pragma once

#include "common/little_endian.h"
#include "messages/diagnostic.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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

inline std::int32_t GetSigned32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(ReadLittle32(p));
}

// A failure of the reading or writing, with the file field the message
// shows: the file's name, or the word "filename" for what the format
// cannot hold.
inline Diagnostic FileFault(MessageId code, const char* file, const std::string& data0 = "") {
    return Diagnostic::of(code, file ? std::optional<std::string>(file) : std::nullopt, {data0});
}

inline Diagnostic Unsupported(const std::string& what) {
    return Diagnostic::of(KVERR_UNSUPPORTED, "filename", {what});
}

inline constexpr const char* kNotABitmap = "bitmap file";

} // namespace graphics::bmp
