// The library-level text operations over the process-wide table: their
// results, the last error and their run log lines. Each test starts from
// a fresh process-wide table.
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "rom/rom_image.h"
#include "support/rom_builder.h"
#include "support/rom_log_capture.h"
#include "support/workspace.h"
#include "text/char_table.h"
#include "text/string_codec.h"
#include "text/table_file.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using testing_support::LogCapture;
using testing_support::Workspace;

// The run log opens on first use, so the process must enter its logging
// folder before any test of this program logs anything.
class ProcessLogEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { testing_support::EnsureProcessLog(); }
};
// Registration runs during static initialisation, ahead of every SetUp, and GoogleTest takes
// ownership of the environment. The pointer exists just to give that call a place at namespace
// scope.
[[maybe_unused]] ::testing::Environment* const kProcessLog =
    ::testing::AddGlobalTestEnvironment(new ProcessLogEnvironment);

class TextOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::EnsureProcessLog();
        // Font numbers start again at 1 with an empty table, which loadFont and the literal ids in
        // the tests rely on.
        TheCharTable() = CharTable();
    }
    void TearDown() override {
        // The current image is process-wide too. Clearing the handle after the release keeps a
        // later test, such as the one that decodes without an image, from finding this one.
        if (CurrentRomHandle() != 0) {
            Kelvarin_ReleaseROM(CurrentRomHandle());
            CurrentRomHandle() = 0;
        }
    }
    // Expects font number 1, so it has to be the first load of a test. The check is an EXPECT
    // because ASSERT macros need a function that returns void.
    std::string loadFont(const std::string& contents) {
        ws.write("font.txt", contents);
        std::string path = ws.path("font.txt");
        EXPECT_EQ(Kelvarin_LoadFont(path.c_str()), 1);
        return path;
    }
    Workspace ws;
};

TEST_F(TextOperationsTest, LoadFontLogsAndReportsItsMessages) {
    ws.write("warn.txt", "[00] terminal\nbase 8000h\n");
    const std::string path = ws.path("warn.txt");
    LogCapture log;
    // A warning does not fail the load but is the last error.
    EXPECT_EQ(Kelvarin_LoadFont(path.c_str()), 1);
    EXPECT_EQ(log.text(),
              "Kelvarin_LoadFont(\"" + path +
                  "\")\r\n"
                  "SetLastError(KVWRN_OBSOLETE,\"warn.txt\",2,1,\"base\",\"\",\"\",\"\")\r\n");
    EXPECT_EQ(TheErrorRecord().code, KVWRN_OBSOLETE);
    EXPECT_EQ(ExpandMessage(KVWRN_OBSOLETE), "warn.txt:2,1:Obsolete command: base");

    // A null name fails with 0, and its error replaces the warning as the last error.
    EXPECT_EQ(Kelvarin_LoadFont(nullptr), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_FILE_NOREAD);
}

TEST_F(TextOperationsTest, EncodeLogsTheBytes) {
    loadFont("[00] terminal [41] \"A\" [42] \"B\" [80] \"AB\"");
    LogCapture log;
    std::vector<std::uint8_t> bytes;
    int length = -1;
    // The longest text wins: "AB" gives 80, the remaining "A" gives 41, and the terminal 00 is
    // added and counted, so the length is 3.
    ASSERT_EQ(Kelvarin_Encode(1, "ABA", &bytes, &length), 1);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x80, 0x41, 0x00}));
    EXPECT_EQ(length, 3);
    // The two output pointers are logged as addresses that differ from run to run, hence the
    // pattern. regex_match has to cover the whole log, so an extra line would fail it.
    EXPECT_TRUE(std::regex_match(
        log.text(), std::regex("Kelvarin_Encode\\(1,\"ABA\",0x[0-9A-F]+,0x[0-9A-F]+\\)\r\n"
                               "  encoded_string=80 41 00 \r\n"
                               "  encoded_length=3\r\n")))
        << log.text();

    // Reset to -1 so that the 0 below proves the failing call wrote it. The byte output may be
    // null.
    length = -1;
    EXPECT_EQ(Kelvarin_Encode(1, "A?", nullptr, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_NOENCODE);
    // The message names the character that has no code; data1 holds the text.
    EXPECT_EQ(ExpandMessage(KVERR_NOENCODE), "Unable to encode: ?");
    EXPECT_EQ(TheErrorRecord().data[1].value_or(""), "A?");
}

TEST_F(TextOperationsTest, DecodeReadsTheImage) {
    loadFont("[00] terminal [41] \"A\" [42] \"B\" [80] \"AB\"");
    testing_support::RomBuilder rom(0x8000, 0x90);
    // 80 42 41 00 reads as "AB", "B", "A" and the terminal: four bytes for the text "ABBA".
    rom.set(0x150, {0x80, 0x42, 0x41, 0x00});
    ws.write("game.gb", rom.image());
    const std::string path = ws.path("game.gb");
    ASSERT_EQ(Kelvarin_LoadROM(path.c_str()), 1);
    // The test makes the image current itself, and TearDown releases it through this handle.
    CurrentRomHandle() = 1;

    LogCapture log;
    std::string text;
    int length = 0;
    ASSERT_EQ(Kelvarin_Decode(1, 0x150, &text, &length), 1);
    EXPECT_EQ(text, "ABBA");
    EXPECT_EQ(length, 4);
    EXPECT_TRUE(std::regex_search(
        log.text(), std::regex("^Kelvarin_Decode\\(1,0x150,0x[0-9A-F]+,0x[0-9A-F]+\\)\r\n")))
        << log.text();

    // Near the end of the image the bytes beyond it read as 00: a
    // terminal here.
    ASSERT_EQ(Kelvarin_Decode(1, 0x7FFE, &text, &length), 1);
    // The last two image bytes are the filler 90, which has no text in this table and so prints as
    // a bracketed code. The terminal read past the end makes the length 3.
    EXPECT_EQ(text, "[90][90]");
    EXPECT_EQ(length, 3);
}

TEST_F(TextOperationsTest, DecodeWithoutImageFails) {
    loadFont("[00] terminal");
    // Both outputs start with marker values: a failed decode leaves the text as it was but sets
    // the length to 0.
    std::string text = "untouched";
    int length = 7;
    EXPECT_EQ(Kelvarin_Decode(1, 0, &text, &length), 0);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(length, 0);
    EXPECT_NE(TheErrorRecord().code, KVERR_NONE);
}

TEST_F(TextOperationsTest, SaveFont) {
    loadFont("[00] terminal [41] \"A\"");
    const std::string out = ws.path("out.txt");
    LogCapture log;
    // Font 1 is the one loaded, so 2 and 0 both fall outside the valid ids, and the refusal leaves
    // no file behind.
    EXPECT_EQ(Kelvarin_SaveFont(2, out.c_str()), 0);
    EXPECT_EQ(ExpandMessage(KVERR_ID_BAD), "Invalid font ID: 2");
    EXPECT_FALSE(ws.exists("out.txt"));
    EXPECT_EQ(Kelvarin_SaveFont(0, out.c_str()), 0);
    EXPECT_EQ(TheErrorRecord().data[1], "0");

    EXPECT_EQ(Kelvarin_SaveFont(1, out.c_str()), 1);
    EXPECT_EQ(ws.read("out.txt"),
              "; Kelvarin table\r\n\r\n[00]   terminal\r\n[41]   \"A\"\r\n\r\n");
    // Position 0 belongs to the refused call for font 2, so a call is logged even when it fails.
    // The line carries the file name but not the font id.
    EXPECT_EQ(log.text().find("Kelvarin_SaveFont(\"" + out + "\")\r\n"), 0u) << log.text();

    // Missing folders are not created for the caller; the save fails instead.
    EXPECT_EQ(Kelvarin_SaveFont(1, ws.path("no/such/dir.txt").c_str()), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_FILE_NOCREATE);
}

} // namespace
