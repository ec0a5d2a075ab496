// Creating and applying IPS files through the library calls: log lines,
// errors, and files left alone when an operation fails.
#include "driver/process_state.h"
#include "ips/ips_patch.h"
#include "messages/error_record.h"
#include "platform/file_system.h"
#include "support/rom_log_capture.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

using testing_support::Bytes;
using testing_support::LogCapture;

namespace {

// Runs the file-level create and apply calls on real files and checks four things: the return
// value (1 or 0), the log text, the last-error record and the bytes left on disk. The fixture
// gives each test its own workspace and clears the process-wide state before and after it. A test
// writes its inputs, makes the call, then reads the record and the files back. Simulated write
// failures are process-wide too, so a test that sets one has to clear it before it expects a write
// to succeed.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class IpsFiles : public ::testing::Test {
  protected:
    // The error record outlives a single test, so it is reset on both sides: a code left by an
    // earlier test could otherwise satisfy a check here, and one left by this test could reach the
    // next.
    void SetUp() override {
        testing_support::EnsureProcessLog();
        ResetProcessState();
    }
    void TearDown() override { ResetProcessState(); }

    std::string path(const std::string& name) const { return ws.path(name); }
    static MessageId lastCode() { return TheErrorRecord().code; }
    static std::string lastFile() { return TheErrorRecord().file.value_or("(null)"); }
    static std::string lastData0() { return TheErrorRecord().data[0].value_or("(null)"); }

    testing_support::Workspace ws;
};

} // namespace

TEST_F(IpsFiles, ApplyLogsEveryRecordAndWritesTheTarget) {
    Bytes patch = Text("PATCH");
    // A plain record: offset 0x100, size 2, then the two data bytes. The next one has size 0,
    // which marks a run: a two-byte count of 4 and the byte 0xFF to repeat at offset 8. With
    // header and end marker that makes 5 + 7 + 8 + 3 = 23 bytes.
    patch.insert(patch.end(), {0x00, 0x01, 0x00, 0x00, 0x02, 0x12, 0x34});
    patch.insert(patch.end(), {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0xFF});
    patch.insert(patch.end(), {'E', 'O', 'F'});
    ws.write("fix.ips", patch);
    ws.write("game.gb", Bytes(0x80, 0x00));

    LogCapture log;
    ASSERT_EQ(Kelvarin_ApplyIPS(path("fix.ips").c_str(), path("game.gb").c_str()), 1);
    // Applying logs the offset where each record starts, whereas creating logs the address after
    // its last byte.
    EXPECT_EQ(log.text(), "Kelvarin_ApplyIPS(\"" + path("fix.ips") + "\",\"" + path("game.gb") +
                              "\")\r\n"
                              "  ips_file_size=23\r\n"
                              "  address=0x100, length=2\r\n"
                              "  address=0x8, count=4, byte=0xFF\r\n");
    // The target grows from 0x80 to 0x102 bytes because the first record ends there. The gap from
    // 0x80 to 0xFF, which no record covers, is filled with zeros.
    Bytes expected(0x102, 0x00);
    std::fill_n(expected.begin() + 8, 4, 0xFF);
    expected[0x100] = 0x12;
    expected[0x101] = 0x34;
    EXPECT_EQ(ws.readBytes("game.gb"), expected);
}

TEST_F(IpsFiles, EmptyPatchIsValidAndChangesNothing) {
    // Five header bytes and three of end marker, with no record between them, are a complete
    // patch, so the call succeeds and logs only the size of 8.
    ws.write("none.ips", std::string("PATCHEOF"));
    ws.write("game.gb", Text("abc"));
    LogCapture log;
    ASSERT_EQ(Kelvarin_ApplyIPS(path("none.ips").c_str(), path("game.gb").c_str()), 1);
    EXPECT_EQ(log.text(), "Kelvarin_ApplyIPS(\"" + path("none.ips") + "\",\"" + path("game.gb") +
                              "\")\r\n  ips_file_size=8\r\n");
    EXPECT_EQ(ws.read("game.gb"), "abc");
}

TEST_F(IpsFiles, ApplyFailuresLeaveTheTargetAsItWas) {
    ws.write("game.gb", Text("0123456789"));
    // The explicit length is needed because the text holds zero bytes, at which a plain literal
    // would be cut: 5 + 5 + 1 = 11 here, and three more for the end marker in good.ips. The X is
    // no hex digit, so it also ends the escape before it.
    ws.write("noeof.ips", std::string("PATCH\x00\x00\x01\x00\x01X", 11));
    ws.write("bad.ips", std::string("NOTAPATCH"));
    ws.write("good.ips", std::string("PATCH\x00\x00\x01\x00\x01XEOF", 14));
    struct Case {
        const char* ips;
        const char* target;
        MessageId code;
        std::string file;
        std::string data0;
    };
    const Case cases[] = {
        {"noeof.ips", "game.gb", KVERR_IPS_NO_EOF, path("noeof.ips"), ""},
        {"bad.ips", "game.gb", KVERR_FILE_INVALID, path("bad.ips"), "IPS file"},
        {"missing.ips", "game.gb", KVERR_FILE_NOREAD, path("missing.ips"), ""},
        {"good.ips", "missing.gb", KVERR_FILE_NOWRITE, path("missing.gb"), ""},
    };
    // All cases share one game.gb, so a change made by any of them would show in the check that
    // follows. The missing patch and the missing target give different codes, one for reading and
    // one for writing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ips);
        EXPECT_EQ(Kelvarin_ApplyIPS(path(c.ips).c_str(), path(c.target).c_str()), 0);
        EXPECT_EQ(lastCode(), c.code);
        EXPECT_EQ(lastFile(), c.file);
        EXPECT_EQ(lastData0(), c.data0);
        EXPECT_EQ(ws.read("game.gb"), "0123456789");
    }
    // Applying needs a target that exists; it must not create one on the way to failing.
    EXPECT_FALSE(ws.exists("missing.gb"));

    // A write that fails part-way: the target keeps its bytes.
    platform::SetWriteFailureAfter(3);
    EXPECT_EQ(Kelvarin_ApplyIPS(path("good.ips").c_str(), path("game.gb").c_str()), 0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOWRITE);
    // The simulated failure stays set until it is cleared, and the successful call below depends
    // on this.
    platform::SetWriteFailureAfter(std::nullopt);
    EXPECT_EQ(ws.read("game.gb"), "0123456789");
    ASSERT_EQ(Kelvarin_ApplyIPS(path("good.ips").c_str(), path("game.gb").c_str()), 1);
    // The same patch now goes through, which shows that the earlier call failed only for the
    // write. Its one record puts X at offset 1.
    EXPECT_EQ(ws.read("game.gb"), "0X23456789");
}

TEST_F(IpsFiles, CreateLogsSizesAndRecordEnds) {
    Bytes base(64, 0x00);
    Bytes modified = base;
    modified[0x10] = 1;
    modified[0x12] = 2;
    modified[0x30] = 3;
    modified[0x31] = 4;
    ws.write("clean.smc", base);
    ws.write("game.smc", modified);
    LogCapture log;
    ASSERT_EQ(Kelvarin_CreateIPS(path("game.ips").c_str(), path("clean.smc").c_str(),
                                 path("game.smc").c_str()),
              1);
    EXPECT_EQ(log.text(), "Kelvarin_CreateIPS(\"" + path("game.ips") + "\",\"" + path("clean.smc") +
                              "\",\"" + path("game.smc") +
                              "\")\r\n"
                              "  original_size=64\r\n"
                              "  modified_size=64\r\n"
                              "  address=0x13, length=3\r\n"
                              "  address=0x32, length=2\r\n");
    ASSERT_TRUE(ws.exists("game.ips"));
    // Header, a record of 5 + 3 bytes, a record of 5 + 2 bytes and the end marker: 23 in all.
    EXPECT_EQ(ws.readBytes("game.ips")->size(), 5u + 8 + 7 + 3);
}

TEST_F(IpsFiles, CreateFailuresWriteNoFile) {
    ws.write("base.smc", Text("0123456789"));
    ws.write("same.smc", Text("0123456789"));
    ws.write("short.smc", Text("01234"));
    ws.write("empty.smc", Bytes{});
    struct Case {
        const char* original;
        const char* modified;
        MessageId code;
        std::string file;
        std::string data0;
    };
    const Case cases[] = {
        {"missing.smc", "same.smc", KVERR_FILE_NOREAD, path("missing.smc"), ""},
        {"base.smc", "missing.smc", KVERR_FILE_NOREAD, path("missing.smc"), ""},
        {"base.smc", "same.smc", KVERR_IPS_IDENTICAL, "unknown", ""},
        {"base.smc", "short.smc", KVERR_IPS_IDENTICAL, "unknown", ""},
        {"empty.smc", "empty.smc", KVERR_IPS_IDENTICAL, "unknown", ""},
        {"base.smc", "empty.smc", KVERR_FILE_INVALID, path("empty.smc"), "ROM image"},
    };
    // out.ips does not exist during the loop, so its absence after each case shows that nothing
    // was created. The identical cases store "unknown" as the file instead of either path. Two
    // empty files count as identical, but an empty modified file against a base with content is an
    // invalid ROM image.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.original) + " " + c.modified);
        EXPECT_EQ(Kelvarin_CreateIPS(path("out.ips").c_str(), path(c.original).c_str(),
                                     path(c.modified).c_str()),
                  0);
        EXPECT_EQ(lastCode(), c.code);
        EXPECT_EQ(lastFile(), c.file);
        EXPECT_EQ(lastData0(), c.data0);
        EXPECT_FALSE(ws.exists("out.ips"));
    }

    // An IPS file that cannot be written: an existing one keeps its bytes.
    ws.write("out.ips", std::string("old"));
    platform::SetWriteFailureAfter(4);
    // The shorter file is the original here, so there is a real difference, the tail "56789" at
    // offset 5, and the call gets as far as writing.
    EXPECT_EQ(Kelvarin_CreateIPS(path("out.ips").c_str(), path("short.smc").c_str(),
                                 path("base.smc").c_str()),
              0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOCREATE);
    EXPECT_EQ(lastFile(), path("out.ips"));
    platform::SetWriteFailureAfter(std::nullopt);
    EXPECT_EQ(ws.read("out.ips"), "old");
    // A folder at the output path blocks the write without any simulated failure and must give the
    // same code.
    ws.makeDirectory("folder.ips");
    EXPECT_EQ(Kelvarin_CreateIPS(path("folder.ips").c_str(), path("short.smc").c_str(),
                                 path("base.smc").c_str()),
              0);
    EXPECT_EQ(lastCode(), KVERR_FILE_NOCREATE);
}

TEST_F(IpsFiles, DifferencesBeyondSixteenMebibytesAreRefused) {
    // The base is exactly 16 MiB, so its last byte sits at 0xFFFFFF, the highest offset three
    // bytes can hold. Whatever is appended starts at 0x1000000, where no record can begin.
    Bytes base(0x1000000, 0x00);
    ws.write("base.bin", base);
    base.push_back(0x01); // one byte past the last offset three bytes hold ...
    base.insert(base.end(), 9, 0x00);
    base.push_back(0x02); // ... and another, in a record of its own
    ws.write("big.bin", base);
    EXPECT_EQ(Kelvarin_CreateIPS(path("big.ips").c_str(), path("base.bin").c_str(),
                                 path("big.bin").c_str()),
              0);
    EXPECT_EQ(lastCode(), KVERR_UNSUPPORTED);
    EXPECT_EQ(lastData0(), "IPS patches beyond 16 MiB");
    // The refusal must come before any output is written, not after a partial patch.
    EXPECT_FALSE(ws.exists("big.ips"));
}
