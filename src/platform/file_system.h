// The one layer that talks to the operating system's file system.
// Every subsystem reads and writes files through these calls, so that
// tests can inject a failing write in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// Reads a regular file whole. nullopt when it does not exist, is not a
// regular file (a directory, say) or cannot be read.
[[nodiscard]] std::optional<Bytes> ReadWholeFile(const std::string& path);

// Length of a regular file, or nullopt.
[[nodiscard]] std::optional<std::int64_t> FileLength(const std::string& path);

[[nodiscard]] bool IsRegularFile(const std::string& path);

// True when nothing is under the name `path`, or a regular file that has
// no other name and is not reached through a symbolic link (on Windows, a
// reparse point): what a file the tool names by itself may replace.
[[nodiscard]] bool IsOwnFileOrMissing(const std::string& path);

// True when the file exists, is not write-protected (some write bit set)
// and this process may write it.
[[nodiscard]] bool IsWritable(const std::string& path);

// A run of bytes of a file.
struct ByteRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// How a file was written.
enum class WriteOutcome {
    Failed,   // nothing was written: the file is as it was
    Replaced, // a complete new file took the old one's place
    InPlace,  // the folder allows no new file, so the file itself was written
};

// Writes `data` as the whole new content of `path`: into a temporary file
// in the same folder (named by TemporaryNameFor), then renamed over the
// target, so that the target is either as it was or complete. The target
// is replaced: another hard link to the old file keeps the old bytes. A symbolic link is written
// through: the file it leads to changes and the link stays. An existing target keeps its permission
// bits and, where this process may set them, its owner and group; a new one gets 0666 less the
// umask. A write-protected target is refused.
//
// Where the folder allows no temporary file (or no rename over the
// target) but the target itself is writable, the bytes are written into
// the target in place, so hard links keep sharing it. Such a write keeps
// the old bytes it overwrites until the new ones are complete and synced,
// and writes them back when a write fails, so the target is old or new
// then too; interrupts wait until it is over. Only a run killed outright
// (SIGKILL) or a machine that stops during it can leave the file mixed.
// `changed`, when given, lists the ranges in which `data` differs from
// the file as it is: an in-place write then writes only those (and sets
// the length); without it the whole file is written.
[[nodiscard]] WriteOutcome WriteFile(const std::string& path, const std::uint8_t* data,
                                     std::size_t size,
                                     const std::vector<ByteRange>* changed = nullptr);
[[nodiscard]] inline WriteOutcome WriteFile(const std::string& path, const Bytes& data,
                                            const std::vector<ByteRange>* changed = nullptr) {
    return WriteFile(path, data.data(), data.size(), changed);
}

// WriteFile, reporting only whether the bytes reached the file.
[[nodiscard]] inline bool WriteFileAtomically(const std::string& path, const std::uint8_t* data,
                                              std::size_t size) {
    return WriteFile(path, data, size) != WriteOutcome::Failed;
}
[[nodiscard]] inline bool WriteFileAtomically(const std::string& path, const Bytes& data) {
    return WriteFileAtomically(path, data.data(), data.size());
}

// A file written piece by piece, for output produced as it goes, with
// the guarantees of WriteFile: the pieces are kept and written as one file
// by WriteFile at commit() (symbolic links followed). A writer destroyed
// or discarded before commit() leaves the target as it was.
class StreamingFileWriter {
  public:
    StreamingFileWriter() = default;
    ~StreamingFileWriter();
    StreamingFileWriter(const StreamingFileWriter&) = delete;
    StreamingFileWriter& operator=(const StreamingFileWriter&) = delete;

    // False when the target is write-protected or cannot be written.
    [[nodiscard]] bool begin(const std::string& path);
    // False once any write failed; later appends then do nothing.
    [[nodiscard]] bool append(const std::uint8_t* data, std::size_t size);
    // Completes the file; false (the target unchanged) after any failure.
    [[nodiscard]] bool commit();
    void discard();

  private:
    bool ok_ = false;
    std::string target_; // the file written, links followed
    Bytes inPlace_;      // the pieces
    bool buffering_ = false;
};

// Reads a text file whole, without the UTF-8 byte-order mark (EF BB BF)
// that editors may put at its start. nullopt as for ReadWholeFile.
[[nodiscard]] std::optional<Bytes> ReadTextFile(const std::string& path);

// Drops a UTF-8 byte-order mark from the start of `bytes`.
void DropByteOrderMark(Bytes& bytes);

// Prepares the process for a run (the interrupt cleanup below; on Windows
// also standard output in binary mode) and returns the command line's
// arguments, on Windows in UTF-8 from the wide command line.
[[nodiscard]] std::vector<std::string> StartRun(int argc, char** argv);

// The name of the temporary file a save of `path` writes first: hidden,
// beside the target, and saying what it is, so that one left by a run
// killed outright (which nothing can catch) is recognised:
// "dir/.game.smc.kelvarin-tmp-XXXXXX" for "dir/game.smc". A target name
// so long that this would pass the 255 bytes a file name may hold gives
// "dir/.kelvarin-tmp-XXXXXX".
[[nodiscard]] std::string TemporaryNameFor(const std::string& path);
// The same within the folder, for the target's name `base`.
[[nodiscard]] std::string TemporaryBaseFor(const std::string& base);

// Makes an interrupted run (SIGINT, SIGTERM, SIGHUP) remove the temporary
// file it is writing before it ends, and turns a write past the file-size
// limit into a failed write instead of a killed run. Called once when the
// run starts.
void InstallInterruptCleanup();

// An exclusive advisory lock on a file, held from acquiring until the
// object goes away, so that two runs that change one file take turns.
class FileLock {
  public:
    enum class Result { Locked, Busy, Unavailable };
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;

    // Locks the file `path` names, waiting at most `maxWaitMs` for another
    // holder. A file replaced while waiting (a save renames a new file
    // over the old one) is locked anew under its name. Busy when the wait
    // ran out; Unavailable when the file cannot be opened or does not
    // support locks (the run then goes on without one). `waiting`, when
    // given, is called once when the lock has not come within
    // kLockNoticeMs.
    Result acquire(const std::string& path, int maxWaitMs,
                   const std::function<void()>& waiting = {});
    void release();
    [[nodiscard]] bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// How long a run waits for another run's lock on its file, and after how
// long of waiting it says so.
inline constexpr int kLockWaitMs = 30000;
inline constexpr int kLockNoticeMs = 1000;

// A file opened for positioned reads (and, in read-write mode, writes).
class RandomAccessFile {
  public:
    enum class Mode { Read, ReadWrite };
    RandomAccessFile() = default;
    ~RandomAccessFile();
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    RandomAccessFile(RandomAccessFile&& other) noexcept;
    RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;

    // Opens an existing regular file; false when it cannot be opened.
    [[nodiscard]] bool open(const std::string& path, Mode mode);
    // What openOwnFile found: the file opened, nothing under the name,
    // something that is not a file of its own, or a file of its own that
    // does not open (write-protected, say).
    enum class OwnFile { Opened, Missing, NotOwn, Failed };
    // Opens a file the tool keeps for itself and truncates or appends to
    // although the user never named it (the run log): only a regular file
    // with no other name, never through a symbolic link (on Windows, any
    // reparse point), never a named pipe or a device.
    [[nodiscard]] OwnFile openOwnFile(const std::string& path, Mode mode);
    // Opens a new, empty file for the run's own working bytes in the
    // folder of `beside` (so that they go to the disk the image is on, not
    // to memory), read-write and without a name that outlives the run: on
    // POSIX systems its name is removed at once, on Windows the file goes
    // when it is closed. False when the folder takes no new file.
    [[nodiscard]] bool openScratch(const std::string& beside);
    void close();
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    // Reads up to `size` bytes at `offset`; returns the count read (0 at
    // or past the end, or on an error).
    [[nodiscard]] std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t size);
    // Writes all `size` bytes at `offset`; false when any byte failed.
    [[nodiscard]] bool writeAt(std::int64_t offset, const std::uint8_t* data, std::size_t size);
    [[nodiscard]] std::int64_t length() const;
    // Cuts or extends the file to `size` bytes.
    [[nodiscard]] bool truncate(std::int64_t size = 0);

  private:
    int fd_ = -1;
};

// Test hook: after `bytes` more bytes have been written through this
// layer, every further write fails. nullopt switches the fault off.
void SetWriteFailureAfter(std::optional<std::size_t> bytes);
// Test hook: while set, no temporary file can be made beside a target,
// as in a folder that takes no new file, so that writes go in place.
void SetTemporaryFilesRefused(bool refused);

// Full path of the running executable, or the empty text when unknown.
[[nodiscard]] std::string ExecutablePath();

// The short pause a successful run ends with.
void PauseMilliseconds(int milliseconds);

// The calendar time of `moment` in the local time zone.
[[nodiscard]] std::tm LocalTime(std::time_t moment);

// True when standard output is a terminal (not a pipe or a file).
[[nodiscard]] bool StandardOutputIsTerminal();

} // namespace platform
