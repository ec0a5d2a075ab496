/*
 * Measures, reads and builds strings in their stored form, with no state kept between calls. Each
 * function branches on the form's kind, and a terminated string passes through: its length is the
 * caller's, its text is nullopt, its encoding is copied whole. ShapeString checks FormCapacity
 * before it lays out any byte.
 */
#include "script/string_form.h"

#include <algorithm>

namespace {

std::int32_t PrefixCount(const StringForm& form, std::span<const std::uint8_t> bytes) {
    std::int32_t count = 0;
    // Bytes past the end of the data count as zero; 34 12 with prefix 2 gives 0x1234.
    for (std::int32_t i = 0; i < form.prefix && std::size_t(i) < bytes.size(); ++i) {
        count |= std::int32_t(bytes[std::size_t(i)]) << (8 * i);
    }
    return count;
}

} // namespace

std::int32_t FormStringLength(const StringForm& form, std::span<const std::uint8_t> bytes,
                              std::int32_t terminated) {
    switch (form.kind) {
    case StringForm::Kind::Fixed:
        // At least 1, even for a length of 0 or less.
        return std::max(form.length, 1);
    case StringForm::Kind::Prefixed:
        // Not cut to the data, so the result can exceed bytes.size().
        return form.prefix + PrefixCount(form, bytes);
    case StringForm::Kind::Terminated:
        break;
    }
    return terminated;
}

std::optional<std::span<const std::uint8_t>> FormStringText(const StringForm& form,
                                                            std::span<const std::uint8_t> bytes) {
    switch (form.kind) {
    case StringForm::Kind::Fixed: {
        std::size_t n = std::min(bytes.size(), std::size_t(std::max(form.length, 0)));
        // Text that itself ends in the pad byte loses those bytes too.
        while (n > 0 && bytes[n - 1] == form.pad) {
            --n;
        }
        return bytes.first(n);
    }
    case StringForm::Kind::Prefixed: {
        const std::size_t start = std::min(bytes.size(), std::size_t(form.prefix));
        // With prefix 1, the bytes 05 41 42 give two text bytes, not five.
        const std::size_t n = std::min(bytes.size() - start, std::size_t(PrefixCount(form, bytes)));
        return bytes.subspan(start, n);
    }
    case StringForm::Kind::Terminated:
        break;
    }
    return std::nullopt;
}

std::optional<std::int64_t> FormCapacity(const StringForm& form) {
    switch (form.kind) {
    case StringForm::Kind::Fixed:
        return form.length;
    case StringForm::Kind::Prefixed:
        return form.prefix >= 2 ? 0xFFFF : 0xFF;
    case StringForm::Kind::Terminated:
        break;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> ShapeString(const StringForm& form, std::span<const std::uint8_t> encoded,
                                      std::size_t terminal, ShapeFault& fault) {
    fault = ShapeFault::None;
    if (form.kind == StringForm::Kind::Terminated) {
        return {encoded.begin(), encoded.end()};
    }
    const std::span<const std::uint8_t> text =
        encoded.first(encoded.size() - std::min(terminal, encoded.size()));
    // Terminated forms have returned already, so the capacity has a value here.
    if (std::int64_t(text.size()) > *FormCapacity(form)) {
        fault = ShapeFault::TooLong;
        return {};
    }
    std::vector<std::uint8_t> out;
    if (form.kind == StringForm::Kind::Fixed) {
        out.assign(text.begin(), text.end());
        // Only ever grows, as longer text was refused above.
        out.resize(std::size_t(form.length), form.pad);
        return out;
    }
    for (std::int32_t i = 0; i < form.prefix; ++i) {
        out.push_back(std::uint8_t(text.size() >> (8 * i)));
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}
