// The parts of a file name: a path's last component begins after its last
// '/' or '\', and an extension is what follows a full stop in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Position where the last component of `path` begins.
inline std::size_t FileNameStart(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

// Position of the last full stop in the last component of `path`, or
// nullopt when that component has none.
inline std::optional<std::size_t> LastExtensionDot(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < FileNameStart(path)) {
        return std::nullopt;
    }
    return dot;
}

// What follows the last full stop of the last component ("" when there
// is none).
inline std::string_view LastExtension(std::string_view path) {
    const std::optional<std::size_t> dot = LastExtensionDot(path);
    return dot ? path.substr(*dot + 1) : std::string_view();
}
