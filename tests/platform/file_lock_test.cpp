#include "platform/file_system.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using platform::FileLock;
using testing_support::Workspace;

TEST(FileLock, ASecondHolderWaitsAndGivesUpWhenTheWaitRunsOut) {
    Workspace ws;
    ws.write("game.smc", std::string("rom"));
    FileLock first;
    ASSERT_EQ(first.acquire(ws.path("game.smc"), 0), FileLock::Result::Locked);
    FileLock second;
    EXPECT_EQ(second.acquire(ws.path("game.smc"), 100), FileLock::Result::Busy);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_EQ(second.acquire(ws.path("game.smc"), 100), FileLock::Result::Locked);
}

// A save renames a new file over the old one; a run that waited for the
// old file's lock then locks the file now under the name.
TEST(FileLock, AReplacedFileIsLockedUnderItsName) {
    Workspace ws;
    ws.write("game.smc", std::string("old"));
    FileLock holder;
    ASSERT_EQ(holder.acquire(ws.path("game.smc"), 0), FileLock::Result::Locked);
    ws.write("new.smc", std::string("new"));
    ASSERT_EQ(std::rename(ws.path("new.smc").c_str(), ws.path("game.smc").c_str()), 0);
    FileLock waiter;
    EXPECT_EQ(waiter.acquire(ws.path("game.smc"), 100), FileLock::Result::Locked);
    FileLock third;
    EXPECT_EQ(third.acquire(ws.path("game.smc"), 50), FileLock::Result::Busy);
}

// A wait past kLockNoticeMs is told once; a lock that comes at once is
// not.
TEST(FileLock, AWaitOfMoreThanASecondIsToldOnce) {
    Workspace ws;
    ws.write("game.smc", std::string("rom"));
    FileLock first;
    ASSERT_EQ(first.acquire(ws.path("game.smc"), 0), FileLock::Result::Locked);
    int told = 0;
    FileLock second;
    EXPECT_EQ(second.acquire(ws.path("game.smc"), platform::kLockNoticeMs + 300, [&] { ++told; }),
              FileLock::Result::Busy);
    EXPECT_EQ(told, 1);
    first.release();
    told = 0;
    EXPECT_EQ(second.acquire(ws.path("game.smc"), 5000, [&] { ++told; }), FileLock::Result::Locked);
    EXPECT_EQ(told, 0);
}

TEST(FileLock, AMissingFileIsUnavailable) {
    Workspace ws;
    FileLock lock;
    EXPECT_EQ(lock.acquire(ws.path("none.smc"), 0), FileLock::Result::Unavailable);
}

TEST(TemporaryName, IsHiddenBesideTheTargetAndSaysWhatItIs) {
    EXPECT_EQ(platform::TemporaryNameFor("dir/game.smc"), "dir/.game.smc.kelvarin-tmp-XXXXXX");
    EXPECT_EQ(platform::TemporaryNameFor("game.smc"), "./.game.smc.kelvarin-tmp-XXXXXX");
}

} // namespace
