// Pointers inside the text: a control code followed by the address of
// another string. The dump shows such a pointer as a reference to the
// string it leads to, "[F0]{M0005}", so that a translator may move the
// strings freely; the inserter writes the pointer once every string is
// placed.
#pragma once

#include "script/string_form.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CharTable;

// A string decoded with its embedded pointers.
struct EmbeddedDecode {
    std::string text;
    std::int32_t length = 0; // bytes read: up to the terminal code, or the whole body
};

// What a pointer inside the text leads to: given the offset of its
// operand in the bytes decoded and the operand's value, the reference
// text ("{M0005}"), or nullopt when it leads to no string of the dump
// (the operand is then shown as its raw bytes).
using EmbeddedReference = std::function<std::optional<std::string>(std::size_t, std::uint32_t)>;

// Decodes `bytes` with `font` as a dump shows it, each embedded code at a
// code boundary followed by its reference or its operand's raw bytes.
// With `terminated` the string ends at its terminal code; else `bytes` is
// the whole text of a fixed-length or counted string, a terminal code
// inside it shown as its bytes. `order` is the operands' byte order
// (big: most significant byte first). nullopt for a font number that
// names no slot.
[[nodiscard]] std::optional<EmbeddedDecode>
DecodeWithEmbedded(CharTable& table, int font, std::span<const std::uint8_t> bytes, bool terminated,
                   const EmbeddedPointer& embedded, bool bigEndian,
                   const EmbeddedReference& reference);

// The reference a dump writes for a pointer to string `index`: "{M" and
// the number in four or more hex digits, "}". The code before it is
// written as its raw byte "[F0]".
[[nodiscard]] std::string EmbeddedReferenceText(std::int32_t index);

// One reference to another string in a text a script gives.
struct TextReference {
    std::size_t start = 0; // offset of its "[" in the text
    std::size_t end = 0;   // one past its "}"
    std::int64_t target = 0;
};
// Every reference "[XX]{M<hex>}" in `text` whose code XX is `code`, in
// order. A number of more than eight digits reads as a target that no
// script holds.
[[nodiscard]] std::vector<TextReference> FindReferences(std::string_view text, std::uint8_t code);
