// Taking the lock of a file this run reads or changes, with what a wait
// tells the user: a line on standard error once another run has held the
// file for a second, and another when the wait runs out.
#pragma once

#include "platform/file_system.h"

#include <string>

// Locks `path` into `lock`, waiting up to platform::kLockWaitMs for
// another run. Returns 0 with KVERR_FILE_LOCKED set when the wait ran out,
// else 1 (also when the file cannot be locked: the run then goes on
// without a lock, and opening the file says what is wrong with it).
int LockFileForRun(platform::FileLock& lock, const std::string& path);
