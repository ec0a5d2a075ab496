// The inserter on its own: a fresh character table and a recording
// access, no loaded image.
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include "messages/error_record.h"
#include "script/script_insert.h"
#include "text/char_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// An image of `size` bytes whose CPU addresses start at 8000h above its
// offsets; every queued write is recorded with its image offset.
struct RecordingImage {
    explicit RecordingImage(std::int32_t size)
        : view(Bytes(std::size_t(size), 0), rom::MemoryImageView::LinearMapping(0x8000)) {}
    rom::MemoryImageView view;
};

class RecordingAccess final : private RecordingImage, public InsertionAccess {
  public:
    explicit RecordingAccess(std::int32_t size) : RecordingImage(size), InsertionAccess(view) {}
    CharTable& table() override { return table_; }
    Status loadTable(const std::string& name) override {
        if (table_.load(name).font == 0) {
            return Diagnostic::of(KVERR_FILE_NOREAD, name);
        }
        return {};
    }

    [[nodiscard]] std::vector<std::pair<std::int64_t, Bytes>> queued() const {
        std::vector<std::pair<std::int64_t, Bytes>> writes;
        for (const rom::QueuedWrite& w : view.writes) {
            writes.emplace_back(w.offset, w.bytes);
        }
        return writes;
    }

  private:
    CharTable table_;
};

TEST(ScriptInserter, QueuesTablesAndTextThroughItsAccess) {
    testing_support::Workspace ws;
    ws.write("table.txt", script_fixtures::TableFile());
    const std::string table = ws.path("table.txt");
    ws.write("script.txt", "load \"" + table + "\"\r\ntextaddress 9000h\r\npointertable 0100h\r\n" +
                               "pointersize 2\r\nfirstpointer 9000h\r\n" +
                               "[0]\r\nHi\r\n[1]\r\nM01\r\n[2]\r\nHi\r\n");
    RecordingAccess access(0x4000);
    UntranslatedStrings untranslated;
    ASSERT_EQ(InsertScript(access, 1, ws.path("script.txt").c_str(), &untranslated), 1);
    // "Hi" once, M01 after it; the third string reuses the first.
    const std::vector<std::pair<std::int64_t, Bytes>> expected = {
        {0x100, {0x00, 0x90, 0x03, 0x90, 0x00, 0x90}}, {0x1000, {'H', 'i', 0, 'M', '0', '1', 0}}};
    EXPECT_EQ(access.queued(), expected);
    EXPECT_EQ(untranslated.count, 1);
    EXPECT_EQ(untranslated.first, "M01");
    EXPECT_EQ(TheErrorRecord().code, KVMSG_TEXT_INSERTED);

    // A font the fresh table does not define encodes nothing.
    RecordingAccess second(0x4000);
    EXPECT_EQ(InsertScript(second, 2, ws.path("script.txt").c_str()), 0);
    EXPECT_EQ(TheErrorRecord().code, KVERR_ID_BAD);
    EXPECT_TRUE(second.queued().empty());
}

} // namespace
