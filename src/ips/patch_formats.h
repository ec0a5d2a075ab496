// The patch file formats, one row each: how a file of the format is
// named and recognised, and the calls that make and apply one. Every
// place that chooses a format (the `i` and `p` commands, the test for a
// binary file among patch files, the describing command) reads these
// rows; a new format is a row here and its reader and writer.
#pragma once

#include "messages/diagnostic.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum class PatchFormatKind { Ips, Bps, Ups };

struct PatchFormat {
    PatchFormatKind kind;
    const char* name;       // as messages name it: "IPS"
    const char* extension;  // of the file's name, without its dot: "ips"
    std::string_view magic; // the bytes a file of the format begins with
    // Checksummed formats carry the CRC32s of source and target, and are
    // made of and applied to images without their copier headers.
    bool checksummed;
    // Writes `patch`, which turns `original` into `modified` (each after
    // its copier header of the given size).
    Status (*createFile)(const char* patch, const char* original, const char* modified,
                         std::size_t originalHeader, std::size_t modifiedHeader);
    // Applies `patch` to the file `image` in place; an image with a copier
    // header of `header` bytes is matched whole or without it (`skipped`
    // receives the bytes left out; may be null).
    Status (*applyFile)(const char* patch, const char* image, std::size_t header,
                        std::size_t* skipped);
};

[[nodiscard]] std::span<const PatchFormat> PatchFormats();
// The format a file's name ends in (its last extension, ignoring case),
// or nullptr.
[[nodiscard]] const PatchFormat* PatchFormatOfName(std::string_view fileName);
// The format whose magic `start` (the first bytes of a file) begins with,
// or nullptr.
[[nodiscard]] const PatchFormat* PatchFormatOfBytes(std::span<const std::uint8_t> start);
