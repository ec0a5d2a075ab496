// A text argument that may be absent (a null pointer), accepted from
// C strings and std::string alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct TextArg {
    const char* text = nullptr;
    TextArg(const char* s) : text(s) {}
    TextArg(const std::string& s) : text(s.c_str()) {}
    TextArg(std::nullptr_t) {}
    [[nodiscard]] bool isNull() const { return text == nullptr; }
    [[nodiscard]] std::optional<std::string> copy() const {
        return text ? std::optional<std::string>(text) : std::nullopt;
    }
};
