// Encoding texts into a font's byte codes and decoding game strings back
// into text, as library-level operations over the process-wide table.
// The work itself is CharTable::encode and CharTable::decode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How Kelvarin_Decode writes a string: as decoding reads it, or in the
// form a dump shows, which a script brings back to the same bytes.
enum class DecodeForm { Plain, Lossless };

// The character of `text` at `position` that a failed encode stopped at,
// as a message names it: the whole UTF-8 sequence, a control character in
// [XX] form; the whole text when the position is past its end.
[[nodiscard]] std::string UnencodableCharacter(std::string_view text, std::size_t position);

// Encodes `text` with font number `font`. Sets *lengthOut (when given) to
// the byte count, terminal code included, and copies the bytes to *out
// (when given). Returns 1, or 0 with KVERR_NOENCODE set (data0 the
// character without a code, data1 the text) and *lengthOut 0.
int Kelvarin_Encode(int font, const char* text, std::vector<std::uint8_t>* out, int* lengthOut);

// Decodes the string at `address` of the loaded image (an image offset or
// a CPU address) with font number `font`, reading at most 1024 bytes.
// Sets *lengthOut (when given) to the bytes consumed and *out (when
// given) to the text. Returns 1, or 0 with the last error set when the
// image cannot be read or the font number names no slot.
int Kelvarin_Decode(int font, std::int32_t address, std::string* out, int* lengthOut,
                    DecodeForm form = DecodeForm::Plain);
