/*
 * Takes a file lock and turns only a wait that ran out into a failure, telling the user on
 * standard error about the wait and its end. LockFileForRun adds the step of storing that failure
 * in the error record.
 */
#include "messages/lock_wait.h"

#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "messages/message_ids.h"

#include <cstdio>
#include <string>

namespace {

// Message `id` about `path` on standard error, without touching the
// record that the run's own messages read.
void Notice(MessageId id, const std::string& path, const std::string& data0 = {}) {
    ErrorRecord record;
    record.file = path;
    record.data[0] = data0;
    const messages::Expansion text = messages::ExpandPlaceholders(GetMessageText(id), record, 512);
    // A malformed placeholder is not checked for: the fault's description is then printed as the
    // notice.
    std::fprintf(stderr, "%s\n", text.text.c_str());
    std::fflush(stderr);
}

} // namespace

Status TakeFileLock(platform::FileLock& lock, const std::string& path) {
    const platform::FileLock::Result result =
        lock.acquire(path, platform::kLockWaitMs, [&path] { Notice(KVMSG_LOCK_WAITING, path); });
    if (result != platform::FileLock::Result::Busy) {
        return {};
    }
    // The division drops any part of a second: 2500 ms would be shown as 2.
    Notice(KVMSG_LOCK_GAVE_UP, path, std::to_string(platform::kLockWaitMs / 1000));
    return Diagnostic::of(KVERR_FILE_LOCKED, path);
}

int LockFileForRun(platform::FileLock& lock, const std::string& path) {
    const Status locked = TakeFileLock(lock, path);
    return locked ? 1 : Report(locked.diagnostic());
}
