// The graphics operations return their failure as a Diagnostic and leave
// the last error alone: only the library-level calls and the tile
// commands store it, where the run log shows it.
#include "graphics/bmp_file.h"
#include "graphics/picture.h"
#include "graphics/png_file.h"
#include "graphics/tile_blocks.h"
#include "graphics/tile_formats.h"
#include "graphics/tile_options.h"

#include "bmp_builder.h"
#include "driver/process_state.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "rom/image_view.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::Workspace;

// The message a failure prints, through the record as the console would
// print it; the record is cleared again afterwards.
std::string Printed(const Diagnostic& failure) {
    // Report must come first, since the expansion takes the message's details from the record. The
    // text is a separate string, so it outlives the reset that follows.
    Report(failure);
    std::string text = ExpandMessage(failure.id);
    ResetProcessState();
    return text;
}

// This is meaningful only after ResetProcessState, which is why the tests call it first: an error
// left by an earlier test in the same process would look like one stored here.
bool RecordUntouched() {
    return TheErrorRecord().code == KVERR_NONE;
}

TEST(GraphicsResults, FileReadersAndWritersReturnTheirFailure) {
    ResetProcessState();
    Workspace ws;
    // The signature is right but the 19 bytes are too few for the headers. The PNG below likewise
    // has its full 8-byte signature and then no valid chunk, so neither file fails on its
    // signature.
    ws.write("bad.bmp", std::string("BM and nothing else"));
    ws.write("bad.png", std::string("\x89PNG\r\n\x1a\n and no chunks"));
    // Colour 16 is the lowest that 4 bits cannot hold, while a 256-colour file can. The same
    // pixels therefore serve both writers below.
    const std::vector<std::uint8_t> pixels(64, 16);

    struct Case {
        const char* what;
        Diagnostic failure;
        std::string printed;
    };
    const std::string bad = ws.path("bad.bmp");
    const std::string badPng = ws.path("bad.png");
    const std::string missing = ws.path("missing.bmp");
    const std::string uncreatable = ws.path("no/such/dir/out.bmp");
    // All five operations run while this array is filled, so the first check of the record in the
    // loop covers them together. The 16-colour case uses a path that cannot be created, yet
    // reports the colours, which shows that they are checked before the file is made.
    const Case cases[] = {
        {"a missing BMP", graphics::ReadBmpFile(missing.c_str()).diagnostic(),
         "Error opening " + missing + "."},
        {"a damaged BMP", graphics::ReadBmpFile(bad.c_str()).diagnostic(),
         bad + " does not seem to be a valid bitmap file."},
        {"a damaged PNG", graphics::ReadPngFile(badPng.c_str()).diagnostic(),
         badPng + " does not seem to be a valid PNG file."},
        {"colour 16 in a 16-colour BMP",
         graphics::WriteBmp(uncreatable.c_str(), pixels, 8, 8).diagnostic(),
         "256 color bmp not supported."},
        {"a BMP where no file can be made",
         graphics::WriteBmp256(uncreatable.c_str(), pixels, 8, 8).diagnostic(),
         "Error creating " + uncreatable + "."},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(RecordUntouched()) << c.what;
        // A failure not yet marked as reported is still the caller's to report, as Printed does
        // next.
        EXPECT_FALSE(c.failure.reported) << c.what;
        EXPECT_EQ(Printed(c.failure), c.printed) << c.what;
    }
}

TEST(GraphicsResults, NamesOptionsAndColoursReturnTheirFailure) {
    ResetProcessState();
    const Result<graphics::TileFormat> format = graphics::TileFormatNamed("SNES3");
    ASSERT_FALSE(format);
    EXPECT_TRUE(RecordUntouched());
    EXPECT_EQ(Printed(format.diagnostic()), "Unknown format: SNES3");
    // The lookup accepts the format's name in lower case.
    EXPECT_EQ(graphics::TileFormatNamed("snes2").value(), graphics::TileFormat::Interleaved2);

    // The budget is given without a tilemap, so the words are refused as a combination although
    // each option may be known.
    const std::vector<OptionWord> words = {{"budget", "4", true}};
    const Result<graphics::TileOptions> options = graphics::ReadTileOptions(words, "f");
    ASSERT_FALSE(options);
    EXPECT_TRUE(RecordUntouched());
    EXPECT_EQ(Printed(options.diagnostic()),
              "Option --budget: a budget counts the tiles of a tilemap: give --tilemap too.");

    graphics::Picture picture;
    picture.width = 2;
    picture.height = 1;
    // Index 4 exists in the 16-entry palette but is beyond the 0 to 3 that two bits can hold. It
    // is the second pixel of the single row, which the message names as (1, 0), column first.
    picture.indices = {1, 4};
    picture.palette = std::vector<std::uint32_t>(16, 0);
    const auto numbers =
        graphics::ColourNumbersOf(picture, graphics::GreyPictureColours(2), "p.bmp", "SNES2");
    ASSERT_FALSE(numbers);
    EXPECT_TRUE(RecordUntouched());
    EXPECT_EQ(Printed(numbers.diagnostic()),
              "p.bmp:Pixel (1, 0) is index 4, which SNES2 tiles cannot hold.");
}

// The tile walkers name what stopped them; a tile the view cannot read
// fails with what the view reported, marked so that it is not logged
// twice.
TEST(GraphicsResults, TileWalkersReturnTheirFailure) {
    ResetProcessState();
    rom::MemoryImageView store(std::vector<std::uint8_t>(64, 0));
    graphics::TileCache cache(store);
    // One byte less than the 8 x 8 = 64 that the picture needs.
    std::vector<std::uint8_t> small(63);
    const Status tooSmall =
        graphics::DecodeTileBlock(small, 8, 8, 0, graphics::TileFormat::Mono1, cache);
    ASSERT_FALSE(tooSmall);
    EXPECT_TRUE(RecordUntouched());
    EXPECT_EQ(Printed(tooSmall.diagnostic()),
              "8 x 8 pixels in a buffer of 63 bytes not supported.");

    // Positions in an 8 x 8 picture run from 0 to 7, so 8 is the first value outside it.
    const std::vector<graphics::TilePlace> outside = {{8, 0, 0}};
    std::vector<std::uint8_t> pixels(64);
    const Status placed =
        graphics::DecodePlacedTiles(pixels, 8, 8, 0, graphics::TileFormat::Mono1, cache, outside);
    ASSERT_FALSE(placed);
    EXPECT_EQ(Printed(placed.diagnostic()), "tiles outside the picture not supported.");

    // The record is filled by hand with the error that a failing view would have stored. The
    // returned diagnostic is then expected to carry that code, not one of its own.
    Kelvarin_SetLastError(KVERR_FILE_NOREAD, "game.smc");
    // Reads fail from here on, so the two refusals above do not depend on the store.
    store.failReads = true;
    const Status unread =
        graphics::DecodeTileBlock(pixels, 8, 8, 0, graphics::TileFormat::Mono1, cache);
    ASSERT_FALSE(unread);
    EXPECT_TRUE(unread.diagnostic().reported);
    EXPECT_EQ(unread.diagnostic().id, KVERR_FILE_NOREAD);
    // The hand-made error is still in the record and would otherwise be seen by later tests in
    // this process.
    ResetProcessState();
}

} // namespace
