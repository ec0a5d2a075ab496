// Encoding texts into a font's byte codes and decoding game strings back
// into text, as library-level operations over the process-wide table.
// The work itself is CharTable::encode and CharTable::decode.
#pragma once

#include "messages/diagnostic.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How decoding writes a string: as decoding reads it, or in the
// form a dump shows, which a script brings back to the same bytes.
enum class DecodeForm { Plain, Lossless };

// The character of `text` at `position` that a failed encode stopped at,
// as a message names it: the whole UTF-8 sequence, a control character in
// [XX] form; the whole text when the position is past its end.
[[nodiscard]] std::string UnencodableCharacter(std::string_view text, std::size_t position);

namespace text {

// Encodes `text` with font number `font` (logged as Kelvarin_Encode, with
// the places of the results). Sets *lengthOut (when given) to the byte
// count, terminal code included, and moves the bytes to *out (when
// given). The failure is KVERR_NOENCODE (data0 the character without a
// code, data1 the text), with *lengthOut 0.
Status Encode(int font, const char* text, std::vector<std::uint8_t>* out, int* lengthOut);

// Decodes the string at `address` of the loaded image (an image offset or
// a CPU address) with font number `font`, reading at most 1024 bytes
// (logged as Kelvarin_Decode). Sets *lengthOut (when given) to the bytes
// consumed and *out (when given) to the text. Fails when the image cannot
// be read (as the image reported it) or the font number names no slot.
Status Decode(int font, std::int32_t address, std::string* out, int* lengthOut,
              DecodeForm form = DecodeForm::Plain);

} // namespace text

// The library-level calls: 1, or 0 with the failure stored as the last
// error.
int Kelvarin_Encode(int font, const char* text, std::vector<std::uint8_t>* out, int* lengthOut);
int Kelvarin_Decode(int font, std::int32_t address, std::string* out, int* lengthOut,
                    DecodeForm form = DecodeForm::Plain);
