// BMP files as written (header, palette choice, bottom-up rows) and as
// read (what this program writes and what image editors write).
#include "graphics/bmp_file.h"

#include "bmp_builder.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using graphics_testing::BmpBuilder;
using graphics_testing::PatternPixels;
using testing_support::Workspace;
using Bytes = std::vector<std::uint8_t>;

// The text is built from the shared error record, so it describes the latest failure stored there.
// Call it before another operation can store its own.
std::string LastErrorText() {
    return ExpandMessage(TheErrorRecord().code);
}

// Reads an indexed BMP: its indices and size, as the BMP holds them.
int LoadIndices(const std::string& path, Bytes& pixels, int& width, int& height) {
    graphics::Picture picture;
    // A failed load returns before the output arguments are assigned. RefusesWithAClearMessage
    // relies on this when it expects the width to keep its starting value.
    if (!Kelvarin_LoadBMP(path.c_str(), picture)) {
        return 0;
    }
    // This has to be an EXPECT: the ASSERT macros return without a value, which does not compile
    // in a function returning int.
    EXPECT_EQ(picture.kind, graphics::Picture::Kind::Indexed) << path;
    pixels = picture.indices;
    width = picture.width;
    height = picture.height;
    return 1;
}

TEST(BmpWrite, SmallPictureByteForByte) {
    // 8 x 2 pixels: the top row 0..7, the bottom row 8..15.
    Bytes pixels(16);
    // Each pixel holds its own position, so a swapped row, pixel or nibble shows up directly in
    // the bytes compared below.
    for (int i = 0; i < 16; ++i) {
        pixels[i] = static_cast<std::uint8_t>(i);
    }
    const Bytes file = graphics::EncodeBmp(pixels, 8, 2, graphics::kBmpPalette16);
    // The pixel offset 118 is 14 bytes of file header, 40 of information header and 16 palette
    // entries of 4 bytes. Eight pixels at 4 bits fill 4 bytes a row, already a multiple of four,
    // so no padding is added: 118 + 8 = 126 = 7Eh.
    const Bytes header = {
        'B',  'M', 0x7E, 0, 0, 0,                               // file size 118 + 4 x 2
        0,    0,   0,    0,                                     // reserved
        0x76, 0,   0,    0,                                     // pixel data at 118
        40,   0,   0,    0,                                     // information header size
        8,    0,   0,    0, 2, 0, 0, 0,                         // width, height
        1,    0,   4,    0,                                     // planes, bits per pixel
        0,    0,   0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // compression .. resolution
        16,   0,   0,    0, 0, 0, 0, 0,                         // colours used, important colours
    };
    // The size must stop the test when it is wrong, because the slices below would otherwise run
    // past the end of a shorter file.
    ASSERT_EQ(file.size(), 126u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), header);
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 118),
              Bytes(graphics::kBmpPalette16.begin(), graphics::kBmpPalette16.end()));
    // The bottom row first, the left pixel in the high nibble.
    EXPECT_EQ(Bytes(file.begin() + 118, file.end()),
              (Bytes{0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67}));
}

TEST(BmpWrite, PalettesHoldTheirColours) {
    struct Entry {
        const graphics::BmpPalette& palette;
        int index;
        Bytes bgr0;
    };
    // The same index can mean different colours: white is entry 1 of kBmpPalette2 but entry 3 of
    // kBmpPalette4. The bytes are in BMP order, blue, green, red and a zero, so {0x50, 0, 0, 0} is
    // a dark blue and {0x00, 0x50, 0xFF, 0} an orange.
    for (const Entry& e : {Entry{graphics::kBmpPalette2, 1, {0xFF, 0xFF, 0xFF, 0}},
                           Entry{graphics::kBmpPalette2, 2, {0x50, 0x50, 0x50, 0}},
                           Entry{graphics::kBmpPalette2, 3, {0xA0, 0xA0, 0xA0, 0}},
                           Entry{graphics::kBmpPalette4, 1, {0x50, 0x50, 0x50, 0}},
                           Entry{graphics::kBmpPalette4, 3, {0xFF, 0xFF, 0xFF, 0}},
                           Entry{graphics::kBmpPalette4, 4, {0x50, 0x00, 0x00, 0}},
                           Entry{graphics::kBmpPalette4, 15, {0xFF, 0x00, 0x50, 0}},
                           Entry{graphics::kBmpPalette2, 11, {0x00, 0x50, 0xFF, 0}},
                           Entry{graphics::kBmpPalette16, 0, {0, 0, 0, 0}},
                           Entry{graphics::kBmpPalette16, 1, {0x18, 0x18, 0x18, 0}},
                           Entry{graphics::kBmpPalette16, 3, {0x40, 0x40, 0x40, 0}},
                           Entry{graphics::kBmpPalette16, 15, {0xFF, 0xFF, 0xFF, 0}}}) {
        // An entry takes 4 bytes, so entry 11 is read from bytes 44 to 47.
        EXPECT_EQ(Bytes(e.palette.begin() + 4 * e.index, e.palette.begin() + 4 * e.index + 4),
                  e.bgr0)
            << "entry " << e.index;
    }
}

TEST(BmpWrite, PaletteFollowsTheHighestColourWhereverItIs) {
    Workspace ws;
    struct Case {
        int highest;
        const graphics::BmpPalette& palette;
    };
    // The cases sit on both sides of each switch: a highest colour up to 2 takes kBmpPalette2, 3
    // and 4 take kBmpPalette4, and 5 to 15 take kBmpPalette16.
    for (const Case& c : {Case{0, graphics::kBmpPalette2}, Case{1, graphics::kBmpPalette2},
                          Case{2, graphics::kBmpPalette2}, Case{3, graphics::kBmpPalette4},
                          Case{4, graphics::kBmpPalette4}, Case{5, graphics::kBmpPalette16},
                          Case{15, graphics::kBmpPalette16}}) {
        // The first, a middle and the last pixel, so a search that skips either end of the picture
        // picks the wrong palette and fails.
        for (std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{16 * 16 - 1}}) {
            // The background is colour 1. In the case for 0 the picture's maximum therefore stays
            // 1, which selects the same palette.
            Bytes pixels(16 * 16, 1);
            pixels[5] = 0;
            pixels[at] = static_cast<std::uint8_t>(c.highest);
            ASSERT_EQ(Kelvarin_WriteBMP(ws.path("p.bmp").c_str(), pixels, 16, 16), 1);
            const Bytes file = ws.readBytes("p.bmp").value();
            // Sixteen pixels at 4 bits make 8 bytes a row, for 16 rows after the 118 bytes of
            // headers and palette.
            ASSERT_EQ(file.size(), 118u + 8 * 16);
            EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 118),
                      Bytes(c.palette.begin(), c.palette.end()))
                << "highest " << c.highest << " at " << at;
        }
    }
}

TEST(BmpWrite, ColourAbove15IsRefusedBeforeTheFileIsTouched) {
    Workspace ws;
    ws.write("old.bmp", std::string("keep me"));
    Bytes pixels(8 * 8, 2);
    // The one bad colour is the last of the 64 pixels, so the whole picture has to be checked
    // before the file is opened for writing. Opening it first would already have emptied old.bmp.
    pixels[63] = 16;
    EXPECT_EQ(Kelvarin_WriteBMP(ws.path("old.bmp").c_str(), pixels, 8, 8), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_UNSUPPORTED);
    // For an unsupported picture the record's file field holds the literal word "filename", not
    // the path that was passed.
    EXPECT_EQ(TheErrorRecord().file.value_or(""), "filename");
    EXPECT_EQ(LastErrorText(), "256 color bmp not supported.");
    EXPECT_EQ(ws.read("old.bmp").value(), "keep me");
    // Checked before the call as well, so that the check after it proves the refused write did not
    // create the file.
    EXPECT_FALSE(ws.exists("new.bmp"));
    EXPECT_EQ(Kelvarin_WriteBMP(ws.path("new.bmp").c_str(), pixels, 8, 8), 0);
    EXPECT_FALSE(ws.exists("new.bmp"));
}

TEST(BmpWrite, UncreatableFileIsReportedByName) {
    Workspace ws;
    const std::string path = ws.path("no/such/dir/p.bmp");
    // The colours are all 1 and therefore valid, which leaves the missing directories as the
    // reason for the failure.
    EXPECT_EQ(Kelvarin_WriteBMP(path.c_str(), Bytes(64, 1), 8, 8), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_FILE_NOCREATE);
    EXPECT_EQ(LastErrorText(), "Error creating " + path + ".");
}

TEST(BmpRead, WhatIsWrittenReadsBack) {
    Workspace ws;
    // The picture is wider than high, so exchanged dimensions would be noticed. The rows are
    // stored bottom-up and must come back in their original order.
    const Bytes pixels = PatternPixels(24, 16);
    ASSERT_EQ(Kelvarin_WriteBMP(ws.path("p.bmp").c_str(), pixels, 24, 16), 1);
    Bytes back;
    int width = 0;
    int height = 0;
    ASSERT_EQ(LoadIndices(ws.path("p.bmp"), back, width, height), 1);
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(back, pixels);
}

TEST(BmpRead, AcceptsWhatImageEditorsWrite) {
    Workspace ws;
    struct Case {
        const char* what;
        BmpBuilder bmp;
    };
    // The change runs before the pixels are made, because their number depends on the final size.
    // A negative height marks a top-down file, so its absolute value is the number of rows.
    auto with = [](auto change) {
        BmpBuilder b;
        b.width = 16;
        b.height = 8;
        change(b);
        b.pixels = PatternPixels(b.width, b.height < 0 ? -b.height : b.height);
        return b;
    };
    // At 4 bits a row of 4 pixels takes 2 bytes and is padded to 4, 12 pixels take 6 and are
    // padded to 8, and 9 pixels take 4 and a half bytes, also padded to 8. A colours-used field of
    // 0x10010 counts as its low half, 16. A width of 0 is accepted rather than refused.
    const std::vector<Case> cases = {
        {"bottom-up", with([](BmpBuilder&) {})},
        {"top-down", with([](BmpBuilder& b) { b.height = -8; })},
        {"124-byte information header", with([](BmpBuilder& b) { b.infoSize = 124; })},
        {"gap before the pixels", with([](BmpBuilder& b) { b.pixelOffset = 200; })},
        {"4 wide, rows padded", with([](BmpBuilder& b) { b.width = 4; })},
        {"12 wide, rows padded", with([](BmpBuilder& b) { b.width = 12; })},
        {"odd width", with([](BmpBuilder& b) { b.width = 9; })},
        {"colours-used high half ignored", with([](BmpBuilder& b) { b.coloursUsed = 0x10010; })},
        {"width 0", with([](BmpBuilder& b) { b.width = 0; })},
    };
    for (const Case& c : cases) {
        ws.write("in.bmp", c.bmp.build());
        // The outputs start with values that no case expects, so a load that reports success
        // without filling them fails the comparisons.
        Bytes pixels(3, 9);
        int width = -1;
        int height = -1;
        ASSERT_EQ(LoadIndices(ws.path("in.bmp"), pixels, width, height), 1)
            << c.what << ": " << LastErrorText();
        EXPECT_EQ(width, c.bmp.width) << c.what;
        // The height comes back positive even for the top-down file, whose header holds -8.
        EXPECT_EQ(height, 8) << c.what;
        EXPECT_EQ(pixels, c.bmp.pixels) << c.what;
    }
}

// Every depth an editor saves: indices as stored (whatever the colours
// used say), colours for 24 and 32 bits, run-length data unpacked.
TEST(BmpRead, EveryDepthAndCompressionEditorsSave) {
    Workspace ws;
    // 16 x 4 indices that use every value a depth can hold.
    auto indices = [](int bits) {
        Bytes pixels(16 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The term i / 16 shifts each row by one. Without it the rows would be identical up to
            // 4 bits, since 16 x 7 = 112 is a multiple of 16, and a flipped picture would pass.
            // With it, pixel 16 is 113 % 16 = 1 while pixel 0 is 0.
            pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 16) % (1u << bits));
        }
        return pixels;
    };
    struct Case {
        const char* what;
        BmpBuilder bmp;
        Bytes indices;                      // expected, for indexed files
        std::vector<std::uint32_t> colours; // expected, for colour files
    };
    // The pixels are listed from the top row down whatever the sign of the height, so the top-down
    // case expects the same indices as the others.
    auto indexed = [&](std::uint16_t bits, std::uint32_t used, std::int32_t height = 4) {
        BmpBuilder b;
        b.width = 16;
        b.height = height;
        b.bitsPerPixel = bits;
        b.coloursUsed = used;
        b.pixels = indices(bits);
        return b;
    };
    std::vector<std::uint32_t> rgb(16 * 4);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // The product is cut to 24 bits because the loaded levels are compared as 0xRRGGBB. For i
        // = 15, 0x102030 x 16 = 0x1020300 becomes 0x020300.
        rgb[i] = static_cast<std::uint32_t>(0x102030 * (i + 1)) & 0xFFFFFF;
    }
    auto colour = [&](std::uint16_t bits) {
        BmpBuilder b;
        b.width = 16;
        b.height = 4;
        b.bitsPerPixel = bits;
        b.coloursUsed = 0;
        b.colours = rgb;
        return b;
    };
    // Compression 3 means that the header carries colour masks. The loop below writes them into
    // the built file.
    BmpBuilder fields = colour(32);
    fields.infoSize = 124;
    fields.compression = 3;
    // Run-length data, bottom row first: RLE8 rows of runs, a stored
    // stretch (odd length, padded) and a jump; RLE4 runs of alternating
    // nibbles.
    BmpBuilder rle8 = indexed(8, 0);
    rle8.compression = 1;
    // A pair is a count and a value. After a zero count, 0 ends the row, 1 ends the picture, 2 is
    // followed by a step right and a step up, and 3 or more is a number of stored pixels, padded
    // to an even number of bytes. Three stored pixels are therefore followed by a 0.
    rle8.pixelData = {16, 0xAB, 0, 0,                           // row 3: 16 x ABh
                      0,  3,    1, 2, 3,  0,    13, 0x44, 0, 0, // row 2: 1 2 3, 13 x 44h
                      0,  2,    4, 0, 12, 0x05, 0,  0,          // row 1: skip 4, 12 x 05h
                      2,  0x09, 0, 1};                          // row 0: 9 9, the end
    // Pixels that the data skips are expected to be 0: the four jumped over in row 1 and the last
    // fourteen of row 0.
    Bytes rle8Pixels(16 * 4, 0);
    // The first encoded row is the bottom one, row 3, which starts at 3 x 16 = 48 in the top-down
    // indices. Row 1 starts at 16, so its run after the skip of 4 begins at 20.
    std::fill_n(rle8Pixels.begin() + 48, 16, 0xAB);
    rle8Pixels[32] = 1;
    rle8Pixels[33] = 2;
    rle8Pixels[34] = 3;
    std::fill_n(rle8Pixels.begin() + 35, 13, 0x44);
    std::fill_n(rle8Pixels.begin() + 20, 12, 0x05);
    rle8Pixels[0] = 9;
    rle8Pixels[1] = 9;
    BmpBuilder rle4 = indexed(4, 0);
    rle4.compression = 2;
    // The run 16, 12h alternates the nibbles 1 and 2. The five stored pixels A to E need three
    // bytes, leaving the low nibble of E0h unused, and one more byte pads them to an even length.
    // Rows 1 and 0 get no data and stay 0.
    rle4.pixelData = {16, 0x12, 0, 0, 0, 5, 0xAB, 0xCD, 0xE0, 0, 0, 1};
    Bytes rle4Pixels(16 * 4, 0);
    for (int x = 0; x < 16; ++x) {
        rle4Pixels[48 + x] = x % 2 == 0 ? 1 : 2;
    }
    const Bytes stored = {0xA, 0xB, 0xC, 0xD, 0xE};
    std::copy(stored.begin(), stored.end(), rle4Pixels.begin() + 32);

    // With 5 colours used, the 4-bit file still contains indices up to 15, and they are expected
    // unchanged rather than limited to the palette.
    const std::vector<Case> cases = {
        {"1 bit, colours used 0", indexed(1, 0), indices(1), {}},
        {"1 bit, 2 colours, top-down", indexed(1, 2, -4), indices(1), {}},
        {"2 bits", indexed(2, 0), indices(2), {}},
        {"4 bits, colours used 0", indexed(4, 0), indices(4), {}},
        {"4 bits, 5 colours used", indexed(4, 5), indices(4), {}},
        {"4 bits, 16 colours", indexed(4, 16), indices(4), {}},
        {"8 bits, colours used 0", indexed(8, 0), indices(8), {}},
        {"8 bits, 16 colours used", indexed(8, 16), indices(8), {}},
        {"8 bits, 124-byte header",
         [&] {
             BmpBuilder b = indexed(8, 0);
             b.infoSize = 124;
             return b;
         }(),
         indices(8),
         {}},
        {"24 bits", colour(24), {}, rgb},
        {"32 bits", colour(32), {}, rgb},
        {"32 bits with colour masks in a V5 header", fields, {}, rgb},
        {"RLE8", rle8, rle8Pixels, {}},
        {"RLE4", rle4, rle4Pixels, {}},
    };
    for (const Case& c : cases) {
        Bytes file = c.bmp.build();
        if (c.bmp.compression == 3) {
            // Red, green and blue masks where the 124-byte header keeps them.
            BmpBuilder::put(file, 54, 0x00FF0000, 4);
            BmpBuilder::put(file, 58, 0x0000FF00, 4);
            BmpBuilder::put(file, 62, 0x000000FF, 4);
        }
        ws.write("in.bmp", file);
        graphics::Picture picture;
        ASSERT_EQ(Kelvarin_LoadBMP(ws.path("in.bmp").c_str(), picture), 1)
            << c.what << ": " << LastErrorText();
        EXPECT_EQ(picture.width, 16) << c.what;
        EXPECT_EQ(picture.height, 4) << c.what;
        // An empty colour list marks an indexed case. The kind decides which of the picture's two
        // pixel lists is compared.
        if (c.colours.empty()) {
            EXPECT_EQ(picture.kind, graphics::Picture::Kind::Indexed) << c.what;
            EXPECT_EQ(picture.indices, c.indices) << c.what;
        } else {
            EXPECT_EQ(picture.kind, graphics::Picture::Kind::Colour) << c.what;
            EXPECT_EQ(picture.levels, c.colours) << c.what;
        }
    }
}

// Colour masks with gaps between their bits (no editor writes them, a
// damaged file may hold them) still give channels of 8 bits at most.
TEST(BmpRead, MasksWithGapsGiveEightBitChannels) {
    Workspace ws;
    BmpBuilder b;
    b.width = 4;
    b.height = 2;
    b.bitsPerPixel = 32;
    b.coloursUsed = 0;
    b.infoSize = 124;
    b.compression = 3;
    b.colours.assign(8, 0xFFFFFF);
    Bytes file = b.build();
    // The red mask has two set bits spread over 9, the green one eight spread over 16, and the
    // blue one two spread over 32. Taking the distance from lowest to highest bit as the channel's
    // width would give more than 8 bits.
    BmpBuilder::put(file, 54, 0x00000101, 4);
    BmpBuilder::put(file, 58, 0x00F00F00, 4);
    BmpBuilder::put(file, 62, 0x80000001, 4);
    ws.write("in.bmp", file);
    graphics::Picture picture;
    ASSERT_EQ(Kelvarin_LoadBMP(ws.path("in.bmp").c_str(), picture), 1) << LastErrorText();
    ASSERT_EQ(picture.kind, graphics::Picture::Kind::Colour);
    for (std::uint32_t rgb : picture.levels) {
        // Just the upper limit is fixed here, not the exact colour. A red channel above 255 would
        // reach bit 24 and exceed it.
        EXPECT_LE(rgb, 0xFFFFFFu);
    }
}

TEST(BmpRead, RefusesWithAClearMessage) {
    Workspace ws;
    const std::string path = ws.path("in.bmp");
    struct Case {
        const char* what;
        Bytes file;
        MessageId code;
        std::string text;
    };
    // Each case changes a builder that otherwise describes an 8 x 8 picture with 4 bits and 16
    // colours, so the change is what causes the refusal.
    auto with = [](auto change) {
        BmpBuilder b;
        change(b);
        return b.build();
    };
    const std::string notBitmap = path + " does not seem to be a valid bitmap file.";
    const std::vector<Case> cases = {
        {"not BM", with([](BmpBuilder& b) { b.signature = "MB"; }), KVERR_FILE_INVALID, notBitmap},
        {"empty file", {}, KVERR_FILE_INVALID, notBitmap},
        {"header cut short", Bytes{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}, KVERR_FILE_INVALID,
         notBitmap},
        {"4 bits with 256 colours", with([](BmpBuilder& b) {
             // Four bits can number 16 colours at most. The palette itself stays at 16 entries,
             // and the refusal concerns the count in the header.
             b.coloursUsed = 256;
             b.paletteEntries = 16;
         }),
         KVERR_UNSUPPORTED, "4-bit bmp with 256 colours not supported."},
        {"1 bit with 16 colours", with([](BmpBuilder& b) { b.bitsPerPixel = 1; }),
         KVERR_UNSUPPORTED, "1-bit bmp with 16 colours not supported."},
        {"16 bits", with([](BmpBuilder& b) { b.bitsPerPixel = 16; }), KVERR_UNSUPPORTED,
         "16-bit bmp not supported."},
        {"run-length method on 8-bit pixels", with([](BmpBuilder& b) {
             // Method 2 is the run-length form for 4-bit pixels, so it does not fit a depth of 8.
             b.bitsPerPixel = 8;
             b.compression = 2;
         }),
         KVERR_UNSUPPORTED, "compressed bmp (method 2) not supported."},
        {"JPEG inside", with([](BmpBuilder& b) { b.compression = 4; }), KVERR_UNSUPPORTED,
         "compressed bmp (method 4) not supported."},
        {"run-length rows past the picture", with([](BmpBuilder& b) {
             b.bitsPerPixel = 8;
             b.coloursUsed = 0;
             b.compression = 1;
             // A run of 9 pixels in a row of 8 goes one past the edge. It makes the file invalid
             // instead of being cut off or wrapped.
             b.pixelData = {9, 1, 0, 1};
         }),
         KVERR_FILE_INVALID, notBitmap},
        {"run-length data cut short", with([](BmpBuilder& b) {
             b.bitsPerPixel = 8;
             b.coloursUsed = 0;
             b.compression = 1;
             // The data announces 5 stored pixels and ends after 2.
             b.pixelData = {0, 5, 1, 2};
         }),
         KVERR_FILE_INVALID, notBitmap},
        {"8-bit palette cut short", with([](BmpBuilder& b) {
             // Zero colours used at 8 bits stands for 256 entries, or 1024 bytes, but there are
             // just 64 bytes between the headers and the pixels.
             b.bitsPerPixel = 8;
             b.coloursUsed = 0;
             b.paletteEntries = 16;
             b.pixelOffset = 54 + 64;
         }),
         KVERR_FILE_INVALID, notBitmap},
        {"core header", with([](BmpBuilder& b) { b.infoSize = 12; }), KVERR_UNSUPPORTED,
         "bmp with a 12-byte header not supported."},
        {"too wide", with([](BmpBuilder& b) { b.width = 4104; }), KVERR_UNSUPPORTED,
         "4104 x 8 pixel bmp (4096 x 4096 at most) not supported."},
        {"too tall top-down", with([](BmpBuilder& b) { b.height = -4097; }), KVERR_UNSUPPORTED,
         "8 x 4097 pixel bmp (4096 x 4096 at most) not supported."},
        {"negative width", with([](BmpBuilder& b) { b.width = -8; }), KVERR_FILE_INVALID,
         notBitmap},
        {"pixel rows cut short", with([](BmpBuilder& b) { b.truncate = 1; }), KVERR_FILE_INVALID,
         notBitmap},
        {"palette beyond the end", with([](BmpBuilder& b) {
             // An information header of 4000 bytes would put the palette at 14 + 4000 = 4014,
             // beyond the end of the shortened file.
             b.infoSize = 4000;
             b.truncate = 3900;
         }),
         KVERR_FILE_INVALID, notBitmap},
    };
    for (const Case& c : cases) {
        // The cases share one path, each overwriting the file before it, which lets them share the
        // message in notBitmap.
        ws.write("in.bmp", c.file);
        Bytes pixels;
        int width = 77;
        int height = 77;
        EXPECT_EQ(LoadIndices(path, pixels, width, height), 0) << c.what;
        EXPECT_EQ(TheErrorRecord().code, c.code) << c.what;
        EXPECT_EQ(LastErrorText(), c.text) << c.what;
        // The starting value survives because LoadIndices assigns nothing after a failure.
        EXPECT_EQ(width, 77) << c.what;
        if (c.code == KVERR_UNSUPPORTED) {
            EXPECT_EQ(TheErrorRecord().file.value_or(""), "filename") << c.what;
        }
    }
    Bytes pixels;
    int width = 0;
    int height = 0;
    // A file that cannot be opened has its own code, KVERR_FILE_NOREAD, whereas an empty one is
    // opened and then found invalid.
    const std::string missing = ws.path("missing.bmp");
    EXPECT_EQ(LoadIndices(missing, pixels, width, height), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_FILE_NOREAD);
    EXPECT_EQ(LastErrorText(), "Error opening " + missing + ".");
}

} // namespace
