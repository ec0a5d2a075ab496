// Writes the sample image of the examples: "The Lighthouse Keeper", a small
// headered Super NES image made for this project. It holds
//   - a little 65816 code at $C08000 (a reset routine, a text routine that
//     takes the string number as two bytes after its call, and helpers),
//   - a 2-bit font at offset 20000h and 4-bit window tiles at 21000h,
//   - the text of kStrings at 30000h, encoded with the table of table.txt,
//   - its pointer table at 3F000h, 16-bit offsets into the text bank.
// Free space is filled with FFh; between the text and the pointer table
// the bank holds 00h. Usage: kelvarin-sample [--lorom] <image.smc>
//
// With --lorom the same game is laid out as a LoROM FastROM cartridge
// with a valid internal header at 7FC0h: the code at $808000 (image
// offset 0), the text at $868000 (offset 30000h) with its pointers holding
// the CPU addresses of that bank, the pointer table at $87F000; the font
// and the window tiles at the same offsets as before.
#include "sample_strings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kImageSize = 0x40000;
constexpr std::uint32_t kMappingBase = 0xC00000;
constexpr std::size_t kFontOffset = 0x20000;
constexpr std::size_t kWindowTilesOffset = 0x21000;
constexpr std::size_t kPointerTableOffset = 0x3F000;
constexpr std::size_t kTextOffset = 0x30000;

using Bytes = std::vector<std::uint8_t>;

// The layout the image is written in: the sample's own (code and data at
// CPU address C00000h + offset) or LoROM FastROM (32 KiB per bank from
// $808000).
bool gLoRom = false;

// The image offset of a CPU address of the layout.
std::size_t ImageOffset(std::uint32_t cpu) {
    if (gLoRom) {
        return std::size_t((cpu >> 16) & 0x7F) * 0x8000 + (cpu & 0x7FFF);
    }
    return cpu - kMappingBase;
}

// The CPU address of an image offset in the layout.
std::uint32_t CpuAddress(std::size_t offset) {
    if (gLoRom) {
        return 0x800000u | std::uint32_t(offset >> 15) << 16 | 0x8000u |
               std::uint32_t(offset & 0x7FFF);
    }
    return kMappingBase + std::uint32_t(offset);
}

// The code's addresses are written as the sample's own ($C08000 on); in
// the LoROM layout the same routines lie in bank 80.
std::uint32_t CodeAddress(std::uint32_t sampleAddress) {
    return gLoRom ? sampleAddress - 0x400000 : sampleAddress;
}

// The character table; the same codes as examples/table.txt.
struct TableEntry {
    std::uint8_t code;
    const char* text;
};
// clang-format off
constexpr TableEntry kTable[] = {
    {0x02, "<wait>"}, {0x04, "<keeper>"}, {0x10, "0"}, {0x11, "1"}, {0x12, "2"},
    {0x13, "3"},      {0x14, "4"},        {0x15, "5"}, {0x16, "6"}, {0x17, "7"},
    {0x18, "8"},      {0x19, "9"},        {0x20, " "}, {0x21, "!"}, {0x23, "?"},
    {0x24, "."},      {0x25, ","},        {0x26, "'"}, {0x27, "-"}, {0x28, ":"},
    {0x5A, "Ü"},      {0x7A, "ä"},        {0x7B, "ö"}, {0x7C, "ü"}, {0x7D, "ß"},
    {0x7E, "Ä"},      {0x7F, "Ö"},        {0x80, "th"}, {0x81, "he"}, {0x82, "e "},
    {0x83, "in"},     {0x84, "er"},       {0x85, "an"}, {0x86, "en"}, {0x87, "ch"},
};
// clang-format on
constexpr std::uint8_t kTerminal = 0x00;
constexpr std::uint8_t kNewline = 0x01;
constexpr std::uint8_t kColour = 0x03; // "<color @>": one parameter byte

std::map<std::string, std::uint8_t> TableTexts() {
    std::map<std::string, std::uint8_t> texts;
    for (const auto& entry : kTable) {
        texts[entry.text] = entry.code;
    }
    for (int i = 0; i < 26; ++i) {
        texts[std::string(1, char('A' + i))] = std::uint8_t(0x40 + i);
        texts[std::string(1, char('a' + i))] = std::uint8_t(0x60 + i);
    }
    return texts;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Encodes one string: the longest table text at each position, the
// parameter code "<color XX>", line breaks, and the terminal code.
bool Encode(std::string_view text, Bytes& out) {
    static const auto texts = TableTexts();
    std::size_t p = 0;
    while (p < text.size()) {
        if (text[p] == '\n') {
            out.push_back(kNewline);
            ++p;
            continue;
        }
        constexpr std::string_view colour = "<color ";
        if (text.substr(p, colour.size()) == colour && p + 9 < text.size() && text[p + 9] == '>') {
            int high = HexDigit(text[p + 7]);
            int low = HexDigit(text[p + 8]);
            if (high < 0 || low < 0) {
                return false;
            }
            out.push_back(kColour);
            out.push_back(std::uint8_t(high * 16 + low));
            p += 10;
            continue;
        }
        std::size_t best = 0;
        std::uint8_t code = 0;
        for (const auto& [entryText, entryCode] : texts) {
            if (entryText.size() > best && text.substr(p, entryText.size()) == entryText) {
                best = entryText.size();
                code = entryCode;
            }
        }
        if (best == 0) {
            std::fprintf(stderr, "cannot encode '%.*s'\n", int(text.size() - p), text.data() + p);
            return false;
        }
        out.push_back(code);
        p += best;
    }
    out.push_back(kTerminal);
    return true;
}

// A 5x7 glyph, one byte per row, bit 4 the leftmost column.
using Glyph = std::array<std::uint8_t, 7>;

std::map<char, Glyph> Glyphs() {
    return {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
        {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
        {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
        {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
        {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
        {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
        {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
        {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
        {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
        {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
        {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
        {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
        {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
        {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
        {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
        {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
        {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
        {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
        {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
        {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
        {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
        {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
        {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
        {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
        {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
        {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
        {'\'', {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
        {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
        {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
        {'s', {0x0E, 0x11, 0x11, 0x16, 0x11, 0x11, 0x16}}, // the sharp s
    };
}

// Draws a glyph into an 8x8 colour grid: the glyph in `ink` from row 1,
// a shadow of colour 2 below and to the right, two dots in row 0 when
// `dots` is set (the umlauts).
using Pixels = std::array<std::array<std::uint8_t, 8>, 8>;
Pixels DrawGlyph(const Glyph& glyph, std::uint8_t ink, bool dots) {
    Pixels px{};
    auto on = [&](int x, int y) {
        return y >= 0 && y < 7 && x >= 0 && x < 5 && ((glyph[std::size_t(y)] >> (4 - x)) & 1);
    };
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 5; ++x) {
            if (on(x, y)) {
                px[std::size_t(y + 1)][std::size_t(x + 1)] = ink;
            } else if (on(x - 1, y - 1)) {
                px[std::size_t(y + 1)][std::size_t(x + 1)] = 2;
            }
        }
    }
    if (dots) {
        px[0][2] = ink;
        px[0][4] = ink;
    }
    return px;
}

// Super NES 2-bit tile: rows of two bytes, bit plane 0 then bit plane 1.
void Put2bpp(Bytes& image, std::size_t at, const Pixels& px) {
    for (int y = 0; y < 8; ++y) {
        std::uint8_t p0 = 0, p1 = 0;
        for (int x = 0; x < 8; ++x) {
            std::uint8_t v = px[std::size_t(y)][std::size_t(x)];
            p0 |= std::uint8_t((v & 1) << (7 - x));
            p1 |= std::uint8_t(((v >> 1) & 1) << (7 - x));
        }
        image[at + std::size_t(2 * y)] = p0;
        image[at + std::size_t(2 * y + 1)] = p1;
    }
}

// Super NES 4-bit tile: planes 0 and 1 in the first 16 bytes, 2 and 3 after.
void Put4bpp(Bytes& image, std::size_t at, const Pixels& px) {
    for (int y = 0; y < 8; ++y) {
        std::uint8_t planes[4] = {};
        for (int x = 0; x < 8; ++x) {
            std::uint8_t v = px[std::size_t(y)][std::size_t(x)];
            for (int plane = 0; plane < 4; ++plane) {
                planes[plane] |= std::uint8_t(((v >> plane) & 1) << (7 - x));
            }
        }
        image[at + std::size_t(2 * y)] = planes[0];
        image[at + std::size_t(2 * y + 1)] = planes[1];
        image[at + std::size_t(2 * y + 16)] = planes[2];
        image[at + std::size_t(2 * y + 17)] = planes[3];
    }
}

void WriteFont(Bytes& image) {
    const auto glyphs = Glyphs();
    auto tile = [&](std::uint8_t code, char glyph, std::uint8_t ink, bool dots) {
        Put2bpp(image, kFontOffset + std::size_t(code) * 16,
                DrawGlyph(glyphs.at(glyph), ink, dots));
    };
    for (const auto& entry : kTable) {
        std::string_view text = entry.text;
        if (text.size() == 1 && glyphs.count(text[0])) {
            tile(entry.code, text[0], 1, false);
        }
    }
    // Small letters reuse the capitals' shapes in colour 3.
    for (int i = 0; i < 26; ++i) {
        tile(std::uint8_t(0x40 + i), char('A' + i), 1, false);
        tile(std::uint8_t(0x60 + i), char('A' + i), 3, false);
    }
    tile(0x5A, 'U', 1, true);
    tile(0x7A, 'A', 3, true);
    tile(0x7B, 'O', 3, true);
    tile(0x7C, 'U', 3, true);
    tile(0x7D, 's', 3, false);
    tile(0x7E, 'A', 1, true);
    tile(0x7F, 'O', 1, true);
    // Space: an empty tile (all colour 0).
    Put2bpp(image, kFontOffset + 0x20 * 16, Pixels{});
}

void WriteWindowTiles(Bytes& image) {
    // Tiles 0..15: diagonal bands through all sixteen colours.
    for (int k = 0; k < 16; ++k) {
        Pixels px{};
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                px[std::size_t(y)][std::size_t(x)] = std::uint8_t((x + y + k) & 15);
            }
        }
        Put4bpp(image, kWindowTilesOffset + std::size_t(k) * 32, px);
    }
    // Tiles 16..24: a window frame (corners, edges, middle) in colours 12..15.
    for (int k = 0; k < 9; ++k) {
        int column = k % 3, row = k / 3;
        Pixels px{};
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                bool edge = (column == 0 && x < 2) || (column == 2 && x > 5) ||
                            (row == 0 && y < 2) || (row == 2 && y > 5);
                px[std::size_t(y)][std::size_t(x)] = std::uint8_t(edge ? 15 - ((x + y) & 1) : 12);
            }
        }
        Put4bpp(image, kWindowTilesOffset + std::size_t(16 + k) * 32, px);
    }
}

// A tiny emitter of 65816 code with labels for the branches.
class Code {
  public:
    Code(Bytes& image, std::uint32_t address) : image_(image), address_(address) {}
    Code& bytes(std::initializer_list<std::uint8_t> list) {
        for (auto b : list) {
            image_[ImageOffset(address_)] = b;
            ++address_;
        }
        return *this;
    }
    std::uint32_t here() const { return address_; }
    // An 8-bit relative branch to `target`.
    Code& branch(std::uint8_t opcode, std::uint32_t target) {
        long displacement = long(target) - long(address_ + 2);
        if (displacement < -128 || displacement > 127) {
            std::fprintf(stderr, "branch out of reach at %06X\n", unsigned(address_));
            std::abort();
        }
        return bytes({opcode, std::uint8_t(displacement & 0xFF)});
    }
    // An instruction with a 24-bit address, low byte first.
    Code& withLong(std::uint8_t opcode, std::uint32_t address) {
        return bytes({opcode, std::uint8_t(address), std::uint8_t(address >> 8),
                      std::uint8_t(address >> 16)});
    }
    // jsl to a 24-bit address.
    Code& jsl(std::uint32_t target) { return withLong(0x22, target); }

  private:
    Bytes& image_;
    std::uint32_t address_;
};

const std::uint32_t kPrintTextAt = 0xC09000;
const std::uint32_t kDrawCharAt = 0xC09400;
const std::uint32_t kReadPadAt = 0xC09600;
const std::uint32_t kWaitFramesAt = 0xC09800;
const std::uint32_t kShowLogAt = 0xC09A00;

// A listing: one instruction per line, its mnemonic in the comment.
// clang-format off
void WriteCode(Bytes& image) {
    const std::uint32_t kPrintText = CodeAddress(kPrintTextAt);
    const std::uint32_t kDrawChar = CodeAddress(kDrawCharAt);
    const std::uint32_t kReadPad = CodeAddress(kReadPadAt);
    const std::uint32_t kWaitFrames = CodeAddress(kWaitFramesAt);
    const std::uint32_t kShowLog = CodeAddress(kShowLogAt);
    const std::uint32_t kStringNumber = CodeAddress(0xC00001);
    const std::uint32_t kPointerTable = CpuAddress(kPointerTableOffset);
    const std::uint8_t kTextBank = std::uint8_t(CpuAddress(kTextOffset) >> 16);
    // Reset: native mode, stack, full brightness, a pause, the first two
    // strings, then the main loop.
    Code reset(image, CodeAddress(0xC08000));
    reset.bytes({0x78})                   // sei
        .bytes({0x18})                    // clc
        .bytes({0xFB})                    // xce
        .bytes({0xC2, 0x30})              // rep #$30
        .bytes({0xA2, 0xFF, 0x1F})        // ldx #$1FFF
        .bytes({0x9A})                    // txs
        .bytes({0xE2, 0x20})              // sep #$20
        .bytes({0xA9, 0x0F})              // lda #$0F
        .bytes({0x8D, 0x00, 0x21})        // sta $2100
        .bytes({0xA9, 0x3C})              // lda #$3C      (60 frames)
        .jsl(kWaitFrames)                 // jsl WaitFrames
        .jsl(kPrintText).bytes({0, 0})    // jsl PrintText, string 0
        .jsl(kPrintText).bytes({1, 0});   // jsl PrintText, string 1
    std::uint32_t mainLoop = reset.here();
    reset.bytes({0xAD, 0x12, 0x42})       // lda $4212
        .branch(0x10, mainLoop)           // bpl MainLoop
        .jsl(kReadPad)                    // jsl ReadPad
        .bytes({0xA5, 0x20});             // lda $20
    std::uint32_t branchAt = reset.here();
    reset.bytes({0xF0, 0x00})             // beq MainLoop (patched below)
        .jsl(kShowLog);                   // jsl ShowLog
    reset.branch(0x80, mainLoop);         // bra MainLoop
    Code(image, branchAt).branch(0xF0, mainLoop);

    // PrintText: the string number follows the call as two bytes.
    Code print(image, kPrintText);
    print.bytes({0x8B})                   // phb
        .bytes({0xC2, 0x30})              // rep #$30
        .bytes({0xA3, 0x02})              // lda ($02,s)   return address
        .bytes({0xAA})                    // tax
        .bytes({0x18})                    // clc
        .bytes({0x69, 0x02, 0x00})        // adc #$0002
        .bytes({0x83, 0x02})              // sta ($02,s)   skip the parameter
        .withLong(0xBF, kStringNumber)   // lda ($C00001,x)  string number
        .bytes({0x0A})                    // asl a
        .bytes({0xAA})                    // tax
        .withLong(0xBF, kPointerTable)   // lda ($C3F000,x)  pointer table
        .bytes({0x85, 0x10})              // sta $10
        .bytes({0xA0, 0x00, 0x00})        // ldy #$0000
        .bytes({0xE2, 0x20})              // sep #$20
        .bytes({0xA9, kTextBank})         // lda #$C3      the text bank
        .bytes({0x85, 0x12});             // sta $12
    std::uint32_t next = print.here();
    print.bytes({0xB7, 0x10});            // lda [$10],y
    std::uint32_t exitBranch = print.here();
    print.bytes({0xF0, 0x00})             // beq done (patched below)
        .bytes({0x20, 0x00, 0x94})        // jsr DrawChar
        .bytes({0xC8})                    // iny
        .branch(0x80, next);              // bra next
    Code(image, exitBranch).branch(0xF0, print.here());
    print.bytes({0xC2, 0x30})             // rep #$30
        .bytes({0xAB})                    // plb
        .bytes({0x6B});                   // rtl

    Code(image, kDrawChar)
        .bytes({0x8D, 0x18, 0x21})        // sta $2118
        .bytes({0x9C, 0x19, 0x21})        // stz $2119
        .bytes({0x60});                   // rts

    Code(image, kReadPad)
        .bytes({0xAD, 0x18, 0x42})        // lda $4218
        .bytes({0x85, 0x20})              // sta $20
        .bytes({0x6B});                   // rtl

    // WaitFrames: waits A frames (A 8 bits wide).
    Code wait(image, kWaitFrames);
    std::uint32_t frame = wait.here();
    wait.bytes({0x2C, 0x12, 0x42})        // bit $4212
        .branch(0x10, frame);             // bpl frame
    std::uint32_t blank = wait.here();
    wait.bytes({0x2C, 0x12, 0x42})        // bit $4212
        .branch(0x30, blank)              // bmi blank
        .bytes({0x3A})                    // dec a
        .branch(0xD0, frame)              // bne frame
        .bytes({0x6B});                   // rtl

    // ShowLog: the logbook pages, strings 14 to 17.
    Code log(image, kShowLog);
    for (std::uint8_t page = 14; page <= 17; ++page) {
        log.jsl(kPrintText).bytes({page, 0});
    }
    log.bytes({0x6B});                    // rtl
}
// clang-format on

void WriteInternalHeader(Bytes& image) {
    const char title[] = "THE LIGHTHOUSE KEEPER";
    for (std::size_t i = 0; i + 1 < sizeof title; ++i) {
        image[0xFFC0 + i] = std::uint8_t(title[i]);
    }
    image[0xFFD5] = 0x21; // fast, high mapping
    image[0xFFD6] = 0x00; // no coprocessor
    image[0xFFD7] = 0x08; // 256 KiB
    image[0xFFD8] = 0x00; // no save memory
    image[0xFFFC] = 0x00; // reset vector: $8000
    image[0xFFFD] = 0x80;
}

// The internal header of the LoROM layout: FastROM, 256 KiB, and the
// checksum of the whole image with its complement.
void WriteLoRomHeader(Bytes& image) {
    const char title[] = "THE LIGHTHOUSE KEEPER";
    for (std::size_t i = 0; i + 1 < sizeof title; ++i) {
        image[0x7FC0 + i] = std::uint8_t(title[i]);
    }
    image[0x7FD5] = 0x30; // fast, low mapping
    image[0x7FD6] = 0x00; // no coprocessor
    image[0x7FD7] = 0x08; // 256 KiB
    image[0x7FD8] = 0x00; // no save memory
    image[0x7FD9] = 0x01; // North America
    image[0x7FFC] = 0x00; // reset vector: $8000
    image[0x7FFD] = 0x80;
    // The checksum is taken with the pair as complement FFFFh, sum 0.
    image[0x7FDC] = 0xFF;
    image[0x7FDD] = 0xFF;
    image[0x7FDE] = 0x00;
    image[0x7FDF] = 0x00;
    std::uint32_t sum = 0;
    for (std::uint8_t byte : image) {
        sum += byte;
    }
    const std::uint16_t checksum = std::uint16_t(sum);
    const std::uint16_t complement = std::uint16_t(~checksum);
    image[0x7FDC] = std::uint8_t(complement);
    image[0x7FDD] = std::uint8_t(complement >> 8);
    image[0x7FDE] = std::uint8_t(checksum);
    image[0x7FDF] = std::uint8_t(checksum >> 8);
}

bool WriteText(Bytes& image) {
    std::size_t at = kTextOffset;
    std::size_t entry = kPointerTableOffset;
    for (auto text : sample::kStrings) {
        Bytes encoded;
        if (!Encode(text, encoded)) {
            return false;
        }
        // The entry holds the string's address within the text bank.
        std::size_t offset = gLoRom ? CpuAddress(at) & 0xFFFF : at - kTextOffset;
        if (gLoRom && (CpuAddress(at) >> 16) != (CpuAddress(kTextOffset) >> 16)) {
            std::fprintf(stderr, "the text does not fit into one LoROM bank\n");
            return false;
        }
        image[entry++] = std::uint8_t(offset);
        image[entry++] = std::uint8_t(offset >> 8);
        for (auto b : encoded) {
            image[at++] = b;
        }
    }
    // After the last entry a zero ends the table for anyone walking it.
    image[entry++] = 0;
    image[entry++] = 0;
    // From the text to the bytes before the table the bank is zero: empty
    // strings, as a dump that reads past the text sees them. The FFh
    // bytes right before the table stay, so that no walk back from the
    // table's first entry takes them for entries.
    while (at < kPointerTableOffset - 16) {
        image[at++] = 0;
    }
    return true;
}

// The bank that a Super NES image's long calls (22 ll mm bb) mostly go to.
std::uint32_t CalledBank(const Bytes& image) {
    std::array<int, 4> counts{};
    for (std::size_t page = 0; page * 0x10000 < image.size(); ++page) {
        std::size_t start = page * 0x10000;
        std::size_t n = std::min<std::size_t>(0x10000, image.size() - start);
        for (std::size_t i = 0; i + 4 <= n; ++i) {
            if (image[start + i] == 0x22) {
                ++counts[image[start + i + 3] >> 6];
            }
        }
    }
    std::size_t best = 0;
    for (std::size_t c = 1; c < counts.size(); ++c) {
        if (counts[c] > counts[best]) {
            best = c;
        }
    }
    return std::uint32_t(best) << 22;
}

} // namespace

int main(int argc, char** argv) {
    gLoRom = argc == 3 && std::string(argv[1]) == "--lorom";
    if (argc != 2 && !gLoRom) {
        std::fprintf(stderr, "usage: kelvarin-sample [--lorom] <image.smc>\n");
        return 2;
    }
    const char* name = argv[argc - 1];
    Bytes image(kImageSize, 0xFF);
    if (!gLoRom) {
        WriteInternalHeader(image);
    }
    WriteCode(image);
    WriteFont(image);
    WriteWindowTiles(image);
    if (!WriteText(image)) {
        return 1;
    }
    if (gLoRom) {
        WriteLoRomHeader(image);
    } else if (CalledBank(image) != kMappingBase) {
        std::fprintf(stderr, "the long calls do not point to bank C0\n");
        return 1;
    }
    Bytes file(kHeaderSize, 0);
    file.insert(file.end(), image.begin(), image.end());
    std::FILE* out = std::fopen(name, "wb");
    if (!out) {
        std::fprintf(stderr, "cannot create %s\n", name);
        return 1;
    }
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
