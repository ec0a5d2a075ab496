// Taking the lock of a file this run reads or changes, with what a wait
// tells the user: a line on standard error once another run has held the
// file for a second, and another when the wait runs out.
#pragma once

#include "messages/diagnostic.h"
#include "platform/file_system.h"

#include <string>

// Locks `path` into `lock`, waiting up to platform::kLockWaitMs for
// another run. Fails with KVERR_FILE_LOCKED when the wait ran out, and
// succeeds also when the file cannot be locked (the run then goes on
// without a lock, and opening the file says what is wrong with it).
Status TakeFileLock(platform::FileLock& lock, const std::string& path);

// The same for callers that report through the record: 1, or 0 with the
// failure stored as the last error.
int LockFileForRun(platform::FileLock& lock, const std::string& path);
