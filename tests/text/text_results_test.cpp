// The text operations return their failure as a Diagnostic and leave the
// last error alone: only the library-level calls store it, and the
// commands hand it to the driver. Warnings of a table are reported as
// they are raised, since the run log shows each.
#include "driver/process_state.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "support/rom_log_capture.h"
#include "support/workspace.h"
#include "text/char_table.h"
#include "text/dte_analysis.h"
#include "text/string_codec.h"
#include "text/string_search.h"
#include "text/table_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::LogCapture;
using testing_support::Workspace;

class ProcessLogEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { testing_support::EnsureProcessLog(); }
};
[[maybe_unused]] ::testing::Environment* const kProcessLog =
    ::testing::AddGlobalTestEnvironment(new ProcessLogEnvironment);

// The message a failure prints, through the record as the console would
// print it.
std::string Printed(const Diagnostic& failure) {
    Report(failure);
    return ExpandMessage(failure.id);
}

class TextResultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::EnsureProcessLog();
        ResetProcessState();
    }
    void TearDown() override { ResetProcessState(); }
    Workspace ws;
};

TEST_F(TextResultsTest, OperationsReturnTheirFailureAndLeaveTheRecordAlone) {
    ws.write("font.txt", std::string("[00] terminal\n[41] \"A\"\n"));
    ws.write("nul.txt", std::string("header\n[\n[0000]\nA\0B\n", 20));
    ws.write("empty.txt", std::string());
    const std::string font = ws.path("font.txt");
    const std::string nul = ws.path("nul.txt");
    const std::string missing = ws.path("missing.txt");
    const std::string uncreatable = ws.path("no/such/dir/out.txt");
    ASSERT_EQ(text::LoadFont(font.c_str()).value(), 1);
    const std::string empty = ws.path("empty.txt");
    ASSERT_TRUE(AnalyseDtePairs(1, empty.c_str()));

    struct Case {
        const char* what;
        Status result;
        std::string printed;
    };
    const Case cases[] = {
        {"a missing table", Status(text::LoadFont(missing.c_str()).diagnostic()),
         "Error opening " + missing + "."},
        {"a font not loaded", text::SaveFont(2, uncreatable.c_str()), "Invalid font ID: 2"},
        {"a table where no file can be made", text::SaveFont(1, uncreatable.c_str()),
         "Error creating " + uncreatable + "."},
        {"a character without a code", text::Encode(1, "AB", nullptr, nullptr),
         "Unable to encode: B"},
        {"a missing script", AnalyseDtePairs(1, missing.c_str()), "Error opening " + missing + "."},
        {"a script with a NUL byte", AnalyseDtePairs(1, nul.c_str()),
         nul + ":4,2:NUL byte in a text file; nothing of the file was used."},
        {"a script analysed with a font not loaded", AnalyseDtePairs(2, font.c_str()),
         "Invalid font ID: 2"},
        {"no pair left", Status(NextDtePair().diagnostic()), "No matches found."},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_FALSE(c.result.diagnostic().reported) << c.what;
    }
    // Nothing above touched the record; printing each goes through it.
    EXPECT_EQ(TheErrorRecord().code, KVERR_NONE);
    for (const Case& c : cases) {
        EXPECT_EQ(Printed(c.result.diagnostic()), c.printed) << c.what;
    }
    // Without an image the read fails as the image reported it: stored
    // and logged once, by the image.
    ResetProcessState();
    const Status decoded = text::Decode(1, 0, nullptr, nullptr);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.diagnostic().reported);
    EXPECT_EQ(decoded.diagnostic().id, TheErrorRecord().code);
    EXPECT_NE(TheErrorRecord().code, KVERR_NONE);
}

TEST_F(TextResultsTest, ALoadReportsItsWarningsAndReturnsWhatStoppedIt) {
    ws.write("warn.txt", std::string("[00] terminal\nbase 8000h\n"));
    ws.write("bad.txt", std::string("[00] terminal\nbase 8000h\nbogus\n"));
    const std::string warn = ws.path("warn.txt");
    const std::string bad = ws.path("bad.txt");
    LogCapture log;
    const Result<int> loaded = text::LoadFont(warn.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value(), 1);
    EXPECT_EQ(TheErrorRecord().code, KVWRN_OBSOLETE);

    ResetProcessState();
    const Result<int> failed = text::LoadFont(bad.c_str());
    ASSERT_FALSE(failed);
    const Diagnostic& d = failed.diagnostic();
    EXPECT_EQ(d.id, KVERR_UNKNOWN);
    EXPECT_EQ(d.file, "bad.txt");
    EXPECT_EQ(d.line, 3);
    EXPECT_EQ(d.column, 1);
    EXPECT_EQ(d.data[0], "bogus");
    // The warning is in the record and the log; the failure is for the
    // caller to report.
    EXPECT_EQ(TheErrorRecord().code, KVWRN_OBSOLETE);
    EXPECT_EQ(log.text().find("KVERR_UNKNOWN"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("SetLastError(KVWRN_OBSOLETE,\"bad.txt\",2,1,\"base\""),
              std::string::npos)
        << log.text();
    // The library-level call stores the failure after the warning, as it
    // always did.
    ResetProcessState();
    EXPECT_EQ(Kelvarin_LoadFont(bad.c_str()), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_UNKNOWN);
}

TEST_F(TextResultsTest, AWindowWithoutAnImageFileFailsAndASearchSourceStoresIt) {
    // No image is loaded: there is no file to read the window from.
    const Status read = ReadSearchWindow(0, 16);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.diagnostic().id, KVERR_FILE_NOREAD);
    EXPECT_EQ(TheErrorRecord().code, KVERR_NONE);
    // A search's source stores it, so that the run log shows it.
    EXPECT_FALSE(LoadSearchWindow(0, 16));
    EXPECT_EQ(TheErrorRecord().code, KVERR_FILE_NOREAD);
}

} // namespace
