// PNG files as read (every colour type and depth editors save, refusals
// of damaged and oversized files) and as written by `b`.
#include "graphics/png_file.h"

#include "graphics/bmp_file.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "png_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using graphics::Picture;
using graphics_testing::PngBuilder;
using testing_support::Workspace;
using Bytes = std::vector<std::uint8_t>;
using Levels = std::vector<std::uint32_t>;

// Only the code is passed in, so the path and sizes in the text come from what the failed call
// left behind. Call this right after that call, before another failure replaces them.
std::string LastErrorText() {
    return ExpandMessage(TheErrorRecord().code);
}

// 8 x 2 values, each below `limit`.
Levels Values(std::uint32_t limit, std::uint32_t step = 37) {
    Levels values(16);
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        // The default step is odd, so for limits 2, 4 and 16 the sixteen values include each
        // possible one: limit 4 gives 1, 2, 3, 0 and so on. Limit 256 wraps as well, the last
        // value being 15 * 37 + 1 = 556, stored as 44.
        values[i] = (i * step + 1) % limit;
    }
    return values;
}

// Each value is narrowed to its low byte, so this suits only levels up to 255, such as indices or
// samples of at most 8 bits.
Bytes AsBytes(const Levels& values) {
    return Bytes(values.begin(), values.end());
}

// The rows must already be packed for 8 x 2 pixels of the given type and depth, since the builder
// stores them as they come.
PngBuilder Png(int colourType, int bitDepth, std::vector<std::vector<std::uint8_t>> rows) {
    PngBuilder png;
    png.width = 8;
    png.height = 2;
    png.colourType = colourType;
    png.bitDepth = bitDepth;
    png.rows = std::move(rows);
    // Colour type 3 needs a palette chunk, and the builder writes one only when the palette has
    // entries. Red repeats the entry's number, so a shifted entry shows: entry 1 is (1, 7, 9),
    // read back as 010709h. Indexed depths stop at 8, so the number fits its byte.
    if (colourType == 3) {
        for (int i = 0; i < (1 << bitDepth); ++i) {
            png.palette.insert(png.palette.end(), {static_cast<std::uint8_t>(i), 7, 9});
        }
    }
    return png;
}

TEST(PngRead, EveryColourTypeAndDepth) {
    struct Case {
        const char* what;
        PngBuilder png;
        Picture::Kind kind;
        int bits;
        Levels expected; // indices, grey levels or colours
    };
    // The step has three different bytes, so swapped channels cannot pass: the second value is
    // 010306h, stored as 01, 03, 06.
    const Levels rgb = Values(0x1000000, 0x10305);
    Levels rgba(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // Alpha becomes the lowest byte, which ByteRows stores last. Opaque and fully transparent
        // pixels alternate, so a reader that blended or premultiplied would miss the expected
        // colours.
        rgba[i] = (rgb[i] << 8) | (i % 2 ? 0x00 : 0xFF); // alpha is ignored
    }
    Levels greyAlpha(16);
    for (std::size_t i = 0; i < greyAlpha.size(); ++i) {
        // Each value holds a grey sample above an alpha of 80h: pixel 15 is F080h, stored as F0
        // then 80, and must come back as plain F0h.
        greyAlpha[i] = static_cast<std::uint32_t>(i * 16) << 8 | 0x80;
    }
    Levels greys(16);
    for (std::size_t i = 0; i < greys.size(); ++i) {
        greys[i] = static_cast<std::uint32_t>(i * 16);
    }
    const std::vector<Case> cases = {
        {"indexed 1 bit", Png(3, 1, PngBuilder::PackedRows(AsBytes(Values(2)), 8, 2, 1)),
         Picture::Kind::Indexed, 1, Values(2)},
        {"indexed 2 bits", Png(3, 2, PngBuilder::PackedRows(AsBytes(Values(4)), 8, 2, 2)),
         Picture::Kind::Indexed, 2, Values(4)},
        {"indexed 4 bits", Png(3, 4, PngBuilder::PackedRows(AsBytes(Values(16)), 8, 2, 4)),
         Picture::Kind::Indexed, 4, Values(16)},
        {"indexed 8 bits", Png(3, 8, PngBuilder::ByteRows(Values(256), 8, 2, 1)),
         Picture::Kind::Indexed, 8, Values(256)},
        {"grey 1 bit", Png(0, 1, PngBuilder::PackedRows(AsBytes(Values(2)), 8, 2, 1)),
         Picture::Kind::Grey, 1, Values(2)},
        {"grey 4 bits", Png(0, 4, PngBuilder::PackedRows(AsBytes(Values(16)), 8, 2, 4)),
         Picture::Kind::Grey, 4, Values(16)},
        {"grey 8 bits", Png(0, 8, PngBuilder::ByteRows(Values(256), 8, 2, 1)), Picture::Kind::Grey,
         8, Values(256)},
        {"grey 16 bits", Png(0, 16, PngBuilder::ByteRows(Values(65536, 4099), 8, 2, 2)),
         Picture::Kind::Grey, 16, Values(65536, 4099)},
        {"grey and alpha", Png(4, 8, PngBuilder::ByteRows(greyAlpha, 8, 2, 2)), Picture::Kind::Grey,
         8, greys},
        {"RGB", Png(2, 8, PngBuilder::ByteRows(rgb, 8, 2, 3)), Picture::Kind::Colour, 8, rgb},
        {"RGBA", Png(6, 8, PngBuilder::ByteRows(rgba, 8, 2, 4)), Picture::Kind::Colour, 8, rgb},
    };
    for (const Case& c : cases) {
        Picture picture;
        std::string what;
        // The assertion stops the test at a failed decode, because the checks below would
        // otherwise look at a picture that was never filled.
        ASSERT_EQ(graphics::DecodePng(c.png.build(), picture, what), graphics::PngFault::None)
            << c.what;
        EXPECT_EQ(picture.kind, c.kind) << c.what;
        EXPECT_EQ(picture.bits, c.bits) << c.what;
        EXPECT_EQ(picture.width, 8) << c.what;
        EXPECT_EQ(picture.height, 2) << c.what;
        if (c.kind == Picture::Kind::Indexed) {
            // Indices come back one per byte even where the file packs several into a byte, while
            // bits keeps the file's own depth.
            EXPECT_EQ(picture.indices, AsBytes(c.expected)) << c.what;
            EXPECT_EQ(picture.palette.size(), std::size_t{1} << c.bits) << c.what;
            EXPECT_EQ(picture.palette.at(1), 0x010709u) << c.what;
        } else {
            EXPECT_EQ(picture.levels, c.expected) << c.what;
        }
    }
}

TEST(PngRead, RefusesWithAClearMessage) {
    Workspace ws;
    const std::string path = ws.path("in.png");
    // The builder's layout fixes the offsets used below: 8 bytes of signature, then a 25-byte
    // header chunk with the bit depth at 24 and its checksum at 29 to 32, so the next chunk starts
    // at 33.
    const Bytes good = Png(3, 8, PngBuilder::ByteRows(Values(256), 8, 2, 1)).build();
    auto changed = [&](std::size_t at, std::uint8_t value) {
        Bytes bytes = good;
        // The value is XORed in, not stored: 0Bh at offset 24 turns depth 8 into 3, and 01h at 29
        // flips one bit of the checksum. Nothing recomputes the checksum after a change.
        bytes.at(at) ^= value;
        return bytes;
    };
    PngBuilder wide = Png(0, 8, {});
    // One pixel over the 4096 limit in a single row, so the width alone causes the refusal and the
    // file stays small.
    wide.width = 4097;
    wide.height = 1;
    wide.rows = {Bytes(4097, 0)};
    const std::string invalid = path + " does not seem to be a valid PNG file.";
    // A few bytes whose chunk after the header claims 1.9 GB: refused
    // without room being made for it (found by fuzzing).
    Bytes claimsGigabytes(good.begin(), good.begin() + 33);
    // A length of 710BD526h, big-endian, then the chunk type and just four bytes of data.
    const Bytes claim = {0x71, 0x0B, 0xD5, 0x26, 't', 'E', 'X', 't', 'a', 'b', 'c', 'd'};
    claimsGigabytes.insert(claimsGigabytes.end(), claim.begin(), claim.end());
    claimsGigabytes.insert(claimsGigabytes.end(), good.end() - 12, good.end()); // IEND
    struct Case {
        const char* what;
        Bytes file;
        MessageId code;
        std::string text;
    };
    // Damage of any sort gives the same invalid-file text, while well-formed files outside the
    // supported range say what is unsupported. Cutting 20 bytes from the end removes the 12-byte
    // end chunk, the pixel chunk's checksum and the last 4 bytes of its zlib stream. The 16-bit
    // rows take two bytes per sample, so 8 RGB pixels need 8 * 6 bytes.
    const std::vector<Case> cases = {
        {"empty", {}, KVERR_FILE_INVALID, invalid},
        {"a BMP", graphics::EncodeBmp(Bytes(64, 1), 8, 8, graphics::kBmpPalette16),
         KVERR_FILE_INVALID, invalid},
        {"cut in its header", Bytes(good.begin(), good.begin() + 20), KVERR_FILE_INVALID, invalid},
        {"cut in its pixels", Bytes(good.begin(), good.end() - 20), KVERR_FILE_INVALID, invalid},
        {"damaged header checksum", changed(29, 0x01), KVERR_FILE_INVALID, invalid},
        {"a chunk longer than the file", claimsGigabytes, KVERR_FILE_INVALID, invalid},
        {"bit depth 3", changed(24, 0x0B), KVERR_FILE_INVALID, invalid},
        {"16-bit RGB", Png(2, 16, {Bytes(8 * 6, 0), Bytes(8 * 6, 0)}).build(), KVERR_UNSUPPORTED,
         "16-bit RGB png not supported."},
        {"16-bit RGBA", Png(6, 16, {Bytes(8 * 8, 0), Bytes(8 * 8, 0)}).build(), KVERR_UNSUPPORTED,
         "16-bit RGBA png not supported."},
        {"wider than 4096", wide.build(), KVERR_UNSUPPORTED,
         "4097 x 1 pixel png (4096 x 4096 at most) not supported."},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, because the expected text was built from that one
        // path.
        ws.write("in.png", c.file);
        Picture picture;
        EXPECT_EQ(Kelvarin_LoadPNG(path.c_str(), picture), 0) << c.what;
        EXPECT_EQ(TheErrorRecord().code, c.code) << c.what;
        EXPECT_EQ(LastErrorText(), c.text) << c.what;
        // A refused file must leave the fresh picture without pixels, so a caller cannot go on
        // with a half-read one.
        EXPECT_EQ(picture.pixelCount(), 0u) << c.what;
    }
    Picture picture;
    const std::string missing = ws.path("missing.png");
    EXPECT_EQ(Kelvarin_LoadPNG(missing.c_str(), picture), 0);
    EXPECT_EQ(LastErrorText(), "Error opening " + missing + ".");
}

TEST(PngWrite, IndexedWithThePaletteOfTheDepth) {
    Workspace ws;
    struct Case {
        int depth;
        std::uint8_t highest;
        graphics::PaletteEntries palette;
    };
    // At depth 2 the palette also depends on the pixels: colours up to 2 get one palette, and a 3
    // among them gets the other. At depth 8 the highest colour makes no difference, as the two
    // last cases show.
    for (const Case& c : {Case{2, 2, graphics::kBmpPalette2}, Case{2, 3, graphics::kBmpPalette4},
                          Case{4, 9, graphics::kBmpPalette16}, Case{8, 3, graphics::kPalette256},
                          Case{8, 255, graphics::kPalette256}}) {
        Bytes pixels(16 * 8, 0);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Pixels cycle from 0, so a highest colour of 2 gives 0, 1, 2, 0 and so on, with no 3
            // to change the palette choice.
            pixels[i] = static_cast<std::uint8_t>(i % (c.highest + 1u));
        }
        ASSERT_EQ(Kelvarin_WritePNG(ws.path("out.png").c_str(), pixels, 16, 8, c.depth), 1);
        Picture picture;
        std::string what;
        ASSERT_EQ(graphics::DecodePng(ws.readBytes("out.png").value(), picture, what),
                  graphics::PngFault::None);
        EXPECT_EQ(picture.kind, Picture::Kind::Indexed);
        // The file stores 8 bits per index whatever depth was asked for; the depth decides the
        // palette, not the packing.
        EXPECT_EQ(picture.bits, 8);
        EXPECT_EQ(picture.indices, pixels) << c.depth;
        ASSERT_EQ(picture.palette.size(), c.palette.size() / 4) << c.depth;
        for (std::size_t n = 0; n < picture.palette.size(); ++n) {
            // Palette entries are four bytes, blue first and the fourth unused here, while the
            // reader gives red in the top byte: 33, 22, 11, 00 compares as 112233h.
            const std::uint32_t bgr = (std::uint32_t{c.palette[4 * n + 2]} << 16) |
                                      (std::uint32_t{c.palette[4 * n + 1]} << 8) | c.palette[4 * n];
            ASSERT_EQ(picture.palette[n], bgr) << "depth " << c.depth << " entry " << n;
        }
    }
    // A colour the 16-entry palette cannot show is refused before the
    // file is touched.
    ws.write("old.png", std::string("keep me"));
    Bytes pixels(64, 1);
    // Sixteen is the first value past the 4-bit range of 0 to 15, and one such pixel is enough to
    // refuse the whole picture.
    pixels[9] = 16;
    EXPECT_EQ(Kelvarin_WritePNG(ws.path("old.png").c_str(), pixels, 8, 8, 4), 0);
    EXPECT_EQ(ws.read("old.png").value(), "keep me");
    // These pixels all fit the depth, so the failure can only come from creating the file in a
    // directory that does not exist.
    EXPECT_EQ(Kelvarin_WritePNG(ws.path("no/dir/out.png").c_str(), Bytes(64, 1), 8, 8, 4), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_FILE_NOCREATE);
}

TEST(PngNames, ChosenByTheExtensionInAnyCase) {
    for (const char* name : {"a.png", "A.PNG", "dir.x/font.Png", "dir\\f.pNg"}) {
        EXPECT_TRUE(graphics::IsPngFileName(name)) << name;
    }
    // Only a final extension after the last separator counts: "png" has no dot, "a.png.bmp" ends
    // in another extension, and in "dir.png/font" the dot belongs to the directory.
    for (const char* name : {"a.bmp", "png", "a.png.bmp", "a.pngx", "dir.png/font", "a."}) {
        EXPECT_FALSE(graphics::IsPngFileName(name)) << name;
    }
}

} // namespace
