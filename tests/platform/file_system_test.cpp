/*
 * Exercises the platform file calls against real files in a scratch workspace: writing, whole-file
 * reading and reads at an offset. The write tests check the outcome from outside, through stat,
 * inode numbers, symbolic links and directory listings, so they tell a replaced file from one
 * written in place. Some of them change state of the whole process, such as the umask or the
 * injected write failure, and must put it back before the next test. Cases that depend on who runs
 * them go through AsOrdinaryUser, or skip when the needed user is not available.
 */
#include "platform/file_system.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::Workspace;

// Switches injected write failures off again when a test ends.
struct WriteFault {
    // The limit is set through a free function, not on one file, so it stays in force for later
    // writes until the destructor clears it. Keep the object's scope as small as the write under
    // test.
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
    // The mask 07777 drops the file type bits of st_mode. Mode 0640 differs from the 0644 that a
    // new file gets under a umask of 022, so a match there shows that the old file's mode was
    // carried over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicWrite, NewFilesGetTheUsualPermissionsUnderTheUmask) {
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        Workspace ws;
        mode_t before = ::umask(mask);
        // The result is kept and asserted only after the umask is restored: a failing ASSERT
        // leaves the test at once and would pass the changed umask on to later tests.
        bool written = platform::WriteFileAtomically(ws.path("new.ips"), platform::Bytes{'P'});
        ::umask(before);
        ASSERT_TRUE(written);
        struct stat st {};
        ASSERT_EQ(::stat(ws.path("new.ips").c_str(), &st), 0);
        // For example, 0666 under umask 022 gives 0644, under 077 gives 0600 and under 002 gives
        // 0664.
        EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << std::oct << mask;
    }
}

TEST(AtomicWrite, AFailedWriteLeavesTheOriginal) {
    // Each budget is below the 100000 bytes of data, so no run can finish its write: they stop
    // before the first byte, after one, just short of 4096 and well past the middle.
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
    // The superuser may write past mode 0444, and this test has no branch for that user, so the
    // refusal is expected even where the system itself would allow the write.
    EXPECT_FALSE(platform::IsWritable(ws.path("ro.smc")));
    EXPECT_FALSE(platform::WriteFileAtomically(ws.path("ro.smc"), platform::Bytes{1}));
    EXPECT_EQ(ws.read("ro.smc"), "keep");
    EXPECT_FALSE(platform::WriteFileAtomically(ws.path("missing/x.bin"), platform::Bytes{1}));
}

// Ordinary user and group for runs that must not be the superuser.
constexpr uid_t kOrdinaryUid = 65534;
constexpr gid_t kOrdinaryGid = 65534;

// Runs `work` as an ordinary user and returns its result (0..255): in a
// child process that drops to kOrdinaryUid when this one is the
// superuser, else in this process. nullopt when the switch fails.
std::optional<int> AsOrdinaryUser(const std::function<int()>& work) {
    if (::geteuid() != 0) {
        return work();
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    // The child shares no memory with the parent after the fork: work has to report through its
    // return value, and a test failure recorded inside it would be lost. The groups go first and
    // the user id last, since without superuser rights the groups can no longer be changed. _exit
    // keeps the child from running the parent's exit handlers or flushing its copied output
    // buffers.
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGid) != 0 ||
            ::setuid(kOrdinaryUid) != 0) {
            ::_exit(254);
        }
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Status 254 is taken for a failed switch, so work must not return it. A child ended by a
    // signal also gives nullopt.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 254) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. If stat fails, the zeroed st yields inode 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

TEST(AtomicWrite, WritesThroughSymbolicLinks) {
    Workspace ws;
    ws.makeDirectory("roms");
    ws.write("roms/game.smc", std::string("old"));
    ::chmod(ws.path("roms/game.smc").c_str(), 0604);
    // A relative link in another folder, and a link to that link.
    ws.makeDirectory("work");
    ASSERT_EQ(::symlink("../roms/game.smc", ws.path("work/game.smc").c_str()), 0);
    ASSERT_EQ(::symlink("work/game.smc", ws.path("link.smc").c_str()), 0);
    platform::Bytes data = {'n', 'e', 'w'};
    // The path runs from link.smc to work/game.smc and on to roms/game.smc; the second link's ".."
    // counts from work, not from the workspace folder.
    ASSERT_EQ(platform::WriteFile(ws.path("link.smc"), data), platform::WriteOutcome::Replaced);
    EXPECT_EQ(ws.readBytes("roms/game.smc"), data);
    EXPECT_TRUE(std::filesystem::is_symlink(ws.path("link.smc")));
    EXPECT_TRUE(std::filesystem::is_symlink(ws.path("work/game.smc")));
    struct stat st {};
    ASSERT_EQ(::stat(ws.path("roms/game.smc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // A loop of links leads to no file: nothing is written in its place.
    ASSERT_EQ(::symlink("loop-b", ws.path("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", ws.path("loop-b").c_str()), 0);
    EXPECT_EQ(platform::WriteFile(ws.path("loop-a"), data), platform::WriteOutcome::Failed);
    EXPECT_TRUE(std::filesystem::is_symlink(ws.path("loop-a")));
    // No temporary file stayed in the folder of either link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ws.path("work")),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(AtomicWrite, KeepsOwnerAndGroupWhereItMay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser may give a file to another owner";
    }
    Workspace ws;
    ws.write("game.smc", std::string("old"));
    ASSERT_EQ(::chown(ws.path("game.smc").c_str(), kOrdinaryUid, kOrdinaryGid), 0);
    ASSERT_TRUE(platform::WriteFileAtomically(ws.path("game.smc"), platform::Bytes{1, 2}));
    struct stat st {};
    ASSERT_EQ(::stat(ws.path("game.smc").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOrdinaryUid);
    EXPECT_EQ(st.st_gid, kOrdinaryGid);
}

// A folder that takes no new file: the file itself takes the bytes, only
// the changed ranges of them, and stays the same file (hard links too).
TEST(AtomicWrite, ReadOnlyFolderWritesTheFileInPlace) {
    Workspace ws;
    ws.makeDirectory("ro");
    ws.write("ro/game.smc", std::string("0123456789"));
    ASSERT_EQ(::link(ws.path("ro/game.smc").c_str(), ws.path("ro/alias.smc").c_str()), 0);
    // The ordinary user has to pass through the workspace folder to reach ro.
    ASSERT_EQ(::chmod(ws.dir().c_str(), 0755), 0);
    if (::geteuid() == 0) {
        // The ordinary user that the write runs as owns the file.
        ASSERT_EQ(::chown(ws.path("ro/game.smc").c_str(), kOrdinaryUid, kOrdinaryGid), 0);
    }
    // This comes after the hard link is made, because an ordinary user could not add an entry to
    // the folder afterwards.
    ASSERT_EQ(::chmod(ws.path("ro").c_str(), 0555), 0);
    const ino_t inode = InodeOf(ws.path("ro/game.smc"));
    const std::string path = ws.path("ro/game.smc");
    std::optional<int> outcome = AsOrdinaryUser([&path] {
        // Byte 1 differs too but lies outside the ranges: it stays.
        platform::Bytes data = {'0', 'X', '2', 'A', 'B', '5', '6', '7', '8', '9', 'C'};
        // Each range is an offset and a length: {3, 2} covers 'A' and 'B', and {10, 1} adds 'C'
        // just past the old ten bytes. The 'X' at offset 1 is in neither, so the file ends as
        // 012AB56789C.
        std::vector<platform::ByteRange> changed = {{3, 2}, {10, 1}};
        return int(platform::WriteFile(path, data, &changed));
    });
    if (!outcome) {
        GTEST_SKIP() << "cannot run as an ordinary user (uid " << kOrdinaryUid << ")";
    }
    EXPECT_EQ(*outcome, int(platform::WriteOutcome::InPlace));
    EXPECT_EQ(ws.read("ro/game.smc"), "012AB56789C");
    EXPECT_EQ(ws.read("ro/alias.smc"), "012AB56789C");
    // An unchanged inode, with the alias showing the new bytes, rules out a rename over the old
    // name.
    EXPECT_EQ(InodeOf(ws.path("ro/game.smc")), inode);
    // A new file cannot be made there at all.
    const std::string fresh = ws.path("ro/new.ips");
    EXPECT_EQ(
        AsOrdinaryUser([&fresh] { return int(platform::WriteFile(fresh, platform::Bytes{'P'})); }),
        int(platform::WriteOutcome::Failed));
}

TEST(Reading, TextFilesLoseTheirByteOrderMark) {
    Workspace ws;
    ws.write("bom.txt", std::string("\xEF\xBB\xBF[41] \"A\""));
    // Two of the mark's three bytes are not a mark, so they must come back as content.
    ws.write("plain.txt", std::string("\xEF\xBB"));
    EXPECT_EQ(platform::ReadTextFile(ws.path("bom.txt")),
              platform::Bytes({'[', '4', '1', ']', ' ', '"', 'A', '"'}));
    EXPECT_EQ(platform::ReadTextFile(ws.path("plain.txt")), platform::Bytes({0xEF, 0xBB}));
    EXPECT_FALSE(platform::ReadTextFile(ws.path("absent.txt")));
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
    // A directory gives no result at all, which a caller can tell from an empty file.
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
    // Six of the ten bytes lie before the offset, so four of the eight asked for are read. At
    // offset 10, the end, and at a negative offset the count is 0.
    EXPECT_EQ(file.readAt(6, buffer, 8), 4u);
    EXPECT_EQ(buffer[0], '6');
    EXPECT_EQ(file.readAt(10, buffer, 8), 0u);
    EXPECT_EQ(file.readAt(-1, buffer, 8), 0u);
    EXPECT_EQ(file.length(), 10);
}

} // namespace
