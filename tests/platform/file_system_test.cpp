#include "platform/file_system.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using testing_support::Workspace;

// Switches injected write failures off again when a test ends.
struct WriteFault {
    explicit WriteFault(std::size_t bytes) { platform::SetWriteFailureAfter(bytes); }
    ~WriteFault() { platform::SetWriteFailureAfter(std::nullopt); }
};

TEST(AtomicWrite, ReplacesTheFileAndKeepsItsPermissions) {
    Workspace ws;
    ws.write("game.smc", std::string("old"));
    ::chmod(ws.path("game.smc").c_str(), 0640);
    platform::Bytes data = {1, 2, 3, 4, 5};
    ASSERT_TRUE(platform::WriteFileAtomically(ws.path("game.smc"), data));
    EXPECT_EQ(ws.readBytes("game.smc"), data);
    struct stat st {};
    ASSERT_EQ(::stat(ws.path("game.smc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicWrite, NewFilesGetOwnerReadAndWrite) {
    Workspace ws;
    ASSERT_TRUE(platform::WriteFileAtomically(ws.path("new.ips"), platform::Bytes{'P'}));
    struct stat st {};
    ASSERT_EQ(::stat(ws.path("new.ips").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(AtomicWrite, AFailedWriteLeavesTheOriginal) {
    for (std::size_t budget : {0u, 1u, 4095u, 70000u}) {
        Workspace ws;
        ws.write("game.smc", std::string("original bytes"));
        platform::Bytes data(100000, 0xAB);
        {
            WriteFault fault(budget);
            EXPECT_FALSE(platform::WriteFileAtomically(ws.path("game.smc"), data)) << budget;
        }
        EXPECT_EQ(ws.read("game.smc"), "original bytes") << budget;
        // No temporary file is left behind.
        int entries = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(ws.dir())) {
            ++entries;
        }
        EXPECT_EQ(entries, 1) << budget;
    }
}

TEST(AtomicWrite, RefusesDirectoriesAndReadOnlyTargets) {
    Workspace ws;
    ws.makeDirectory("dir");
    EXPECT_FALSE(platform::WriteFileAtomically(ws.path("dir"), platform::Bytes{1}));
    ws.write("ro.smc", std::string("keep"));
    ::chmod(ws.path("ro.smc").c_str(), 0444);
    EXPECT_FALSE(platform::IsWritable(ws.path("ro.smc")));
    EXPECT_FALSE(platform::WriteFileAtomically(ws.path("ro.smc"), platform::Bytes{1}));
    EXPECT_EQ(ws.read("ro.smc"), "keep");
    EXPECT_FALSE(platform::WriteFileAtomically(ws.path("missing/x.bin"), platform::Bytes{1}));
}

TEST(Reading, WholeFilesAndLengths) {
    Workspace ws;
    std::string big(200000, 'x');
    big[199999] = 'y';
    ws.write("big.bin", big);
    auto bytes = platform::ReadWholeFile(ws.path("big.bin"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), big.size());
    EXPECT_EQ(bytes->back(), 'y');
    EXPECT_EQ(platform::FileLength(ws.path("big.bin")), 200000);
    ws.makeDirectory("dir");
    EXPECT_FALSE(platform::ReadWholeFile(ws.path("dir")));
    EXPECT_FALSE(platform::ReadWholeFile(ws.path("absent")));
    EXPECT_FALSE(platform::FileLength(ws.path("dir")));
}

TEST(RandomAccess, ReadsStopAtTheEnd) {
    Workspace ws;
    ws.write("f.bin", std::string("0123456789"));
    platform::RandomAccessFile file;
    ASSERT_TRUE(file.open(ws.path("f.bin"), platform::RandomAccessFile::Mode::Read));
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(file.readAt(6, buffer, 8), 4u);
    EXPECT_EQ(buffer[0], '6');
    EXPECT_EQ(file.readAt(10, buffer, 8), 0u);
    EXPECT_EQ(file.readAt(-1, buffer, 8), 0u);
    EXPECT_EQ(file.length(), 10);
}

} // namespace
