// The inserter returns its failure as a Diagnostic, with the line and
// column of the statement or text at fault, and its summary as a value:
// neither is stored as the last error until a library-level call or the
// t command reports it.
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include "driver/process_state.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "messages/run_log.h"
#include "script/script_insert.h"
#include "text/char_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A linear image of `size` bytes in memory, whose table loads from a file.
struct LinearImage {
    explicit LinearImage(std::int32_t size) : view(std::vector<std::uint8_t>(std::size_t(size))) {}
    rom::MemoryImageView view;
};

class LinearAccess final : private LinearImage, public InsertionAccess {
  public:
    explicit LinearAccess(std::int32_t size) : LinearImage(size), InsertionAccess(view) {}
    CharTable& table() override { return table_; }
    Status loadTable(const std::string& name) override {
        if (table_.load(name).font == 0) {
            return Diagnostic::of(KVERR_FILE_NOREAD, name);
        }
        return {};
    }

    [[nodiscard]] std::size_t queued() const { return view.writes.size(); }
    void refuseWrites() { view.failQueues = true; }

  private:
    CharTable table_;
};

TEST(ScriptResults, FailuresComeBackWithTheirPlaceAndTheRecordStaysAsItWas) {
    ResetProcessState();
    testing_support::Workspace ws;
    ws.write("table.txt", script_fixtures::TableFile());
    const std::string head = "load \"" + ws.path("table.txt") + "\"\r\n";
    const std::string table = "pointertable 100h\r\npointersize 2\r\n";
    struct Case {
        const char* what;
        std::string script;
        std::string printed; // the message with the script's name left out
    };
    const Case cases[] = {
        {"an unknown statement", head + "textaddress 1000h\r\nbogus 5\r\n[0]\r\nHi\r\n",
         ":3,1:Unknown command: b"},
        {"a word where a number belongs", head + "textaddress 1000h\r\npointersize x\r\n[0]\r\n",
         ":3,12:Expected number, found 'x'."},
        {"a character without a code", head + "textaddress 1000h\r\n" + table + "[0]\r\nA\"B\r\n",
         ":6,2:"},
        {"a room too small", head + "textaddress 1000h (3)\r\n" + table + "[0]\r\nHello\r\n",
         ":Too much space used - 6/3 (200%)"},
        {"too few pointer places",
         head + "textaddress 1000h\r\npointerplace 100h\r\n[0]\r\nHi\r\n[1]\r\nYo\r\n",
         ":The script has 2 pointers but 1 pointer places: give a place for each."},
        {"a table file that does not load", "load \"missing.txt\"\r\n[0]\r\n",
         "Error opening missing.txt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ws.write("script.txt", c.script);
        LinearAccess access(0x4000);
        const Result<InsertionSummary> inserted =
            RunScriptInsertion(access, 1, ws.path("script.txt").c_str());
        ASSERT_FALSE(inserted);
        EXPECT_EQ(TheErrorRecord().code, KVERR_NONE);
        EXPECT_EQ(access.queued(), 0u);
        Report(inserted.diagnostic());
        const std::string printed = ExpandMessage(inserted.diagnostic().id);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        ResetProcessState();
    }
}

TEST(ScriptResults, TheSummaryIsAValueAndAFailedWriteComesBackUnchanged) {
    ResetProcessState();
    testing_support::Workspace ws;
    ws.write("table.txt", script_fixtures::TableFile());
    ws.write("script.txt", "load \"" + ws.path("table.txt") +
                               "\"\r\ntextaddress 1000h\r\npointertable 100h\r\npointersize 2\r\n" +
                               "[0]\r\nHi\r\n[1]\r\nYou\r\n");
    LinearAccess access(0x4000);
    const Result<InsertionSummary> inserted =
        RunScriptInsertion(access, 1, ws.path("script.txt").c_str());
    ASSERT_TRUE(inserted);
    const Diagnostic& notice = inserted.value().notice;
    EXPECT_EQ(notice.id, KVMSG_TEXT_INSERTED);
    EXPECT_EQ(notice.data, (std::array<std::string, 4>{"7", "12288", "0%", "2"}));
    EXPECT_EQ(TheErrorRecord().code, KVERR_NONE);
    EXPECT_EQ(access.queued(), 2u); // the table, then the text

    // The library-level form stores the summary, as its callers read it.
    LinearAccess again(0x4000);
    EXPECT_EQ(InsertScript(again, 1, ws.path("script.txt").c_str()), 1);
    EXPECT_EQ(TheErrorRecord().code, KVMSG_TEXT_INSERTED);

    // A write the image refuses is the run's failure, as the image stored
    // it (once: reporting it again logs nothing).
    ResetProcessState();
    LinearAccess refusing(0x4000);
    refusing.refuseWrites();
    const Result<InsertionSummary> refused =
        RunScriptInsertion(refusing, 1, ws.path("script.txt").c_str());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.diagnostic().id, KVERR_FILE_NOWRITE);
    EXPECT_EQ(refused.diagnostic().file, "memory image");
    EXPECT_TRUE(refused.diagnostic().reported);
    EXPECT_EQ(TheErrorRecord().code, KVERR_FILE_NOWRITE);
}

} // namespace
