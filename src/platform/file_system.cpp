// The file layer on POSIX systems.
#if !defined(_WIN32)

#include "platform/file_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// Remaining bytes before injected write failures begin (tests only).
std::optional<std::size_t> g_writeBudget;
// Whether no temporary file may be made, as in a read-only folder (tests
// only).
bool g_temporariesRefused = false;

// Writes through the fault injector; false when any byte is not written.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        std::size_t chunk = size - done;
        if (g_writeBudget) {
            if (*g_writeBudget == 0) {
                return false;
            }
            chunk = std::min(chunk, *g_writeBudget);
        }
        ssize_t n = offset >= 0 ? ::pwrite(fd, data + done, chunk, offset + std::int64_t(done))
                                : ::write(fd, data + done, chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        if (g_writeBudget) {
            *g_writeBudget -= std::size_t(n);
        }
        done += std::size_t(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file being written, for the interrupt handler: its name
// within its folder and the folder's descriptor, in fixed storage, since
// a handler may not allocate (a name is at most 255 bytes).
std::array<char, 512> g_liveTemporary{};
volatile std::sig_atomic_t g_liveTemporarySet = 0;
volatile std::sig_atomic_t g_liveFolder = -1;

void SetLiveTemporary(int folder, const char* name) {
    g_liveTemporarySet = 0;
    const std::size_t length = std::strlen(name);
    if (length < g_liveTemporary.size()) {
        std::memcpy(g_liveTemporary.data(), name, length + 1);
        g_liveFolder = folder;
        g_liveTemporarySet = 1;
    }
}

void ClearLiveTemporary() {
    g_liveTemporarySet = 0;
}

// Holds back the interrupts the cleanup handles while a temporary file
// comes into being and is registered, so that none is created unseen.
class InterruptsHeld {
  public:
    InterruptsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&set, signal);
        }
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
    sigset_t previous_{};
};

extern "C" void RemoveTemporaryAndEnd(int signal) {
    if (g_liveTemporarySet) {
        ::unlinkat(g_liveFolder, g_liveTemporary.data(), 0);
        g_liveTemporarySet = 0;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

std::vector<std::string> StartRun(int argc, char** argv) {
    InstallInterruptCleanup();
    return std::vector<std::string>(argv, argv + argc);
}

void InstallInterruptCleanup() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    // Past the file-size limit a write then fails with EFBIG, which the
    // save reports as a failed write.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string TemporaryNameFor(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return DirectoryOf(path) + "/" + TemporaryBaseFor(base);
}

FileLock::Result FileLock::acquire(const std::string& path, int maxWaitMs,
                                   const std::function<void()>& waiting) {
    release();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(maxWaitMs);
    const auto notice = start + std::chrono::milliseconds(kLockNoticeMs);
    bool noticed = !waiting;
    for (;;) {
        // Only regular files are locked; opening without blocking keeps a
        // named pipe given as a file from holding the run up.
        if (!IsRegularFile(path)) {
            return Result::Unavailable;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return Result::Unavailable;
        }
        int status;
        while ((status = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK &&
               std::chrono::steady_clock::now() < deadline) {
            if (!noticed && std::chrono::steady_clock::now() >= notice) {
                noticed = true;
                waiting();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (status != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            return busy ? Result::Busy : Result::Unavailable;
        }
        // The lock holds the file that was opened; when a save has put
        // another file under the name meanwhile, that one is locked instead.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            return Result::Locked;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            return Result::Busy;
        }
    }
}

void FileLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SetWriteFailureAfter(std::optional<std::size_t> bytes) {
    g_writeBudget = bytes;
}

void SetTemporaryFilesRefused(bool refused) {
    g_temporariesRefused = refused;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsOwnFileOrMissing(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// A file whose permission bits grant nobody write access counts as
// write-protected even for the superuser: a protected ROM stays as it is.
bool IsWritable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0 &&
           ::access(path.c_str(), W_OK) == 0;
}

std::optional<std::int64_t> FileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return std::int64_t(st.st_size);
}

namespace {

// The file that `path` names once its symbolic links are followed: the
// target of a link chain (relative links read from the link's folder), or
// `path` itself. nullopt for a chain that does not end within 40 links (a
// loop) or a link that cannot be read: writing there would put a file in
// the link's place.
std::optional<std::string> FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        std::vector<char> buffer(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || std::size_t(n) >= buffer.size()) {
            return std::nullopt;
        }
        std::string target(buffer.data(), std::size_t(n));
        current = target[0] == '/' ? target : DirectoryOf(current) + "/" + target;
    }
    return std::nullopt;
}

// Permission bits for a new file: read and write for all, less the umask.
mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~mask;
}

// Gives the file `fd` the owner and group of `st` where this process may
// set them: both, or else the group alone; failures are no error.
void KeepOwnerAndGroup(int fd, const struct stat& st) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        (void)::fchown(fd, uid_t(-1), st.st_gid);
    }
}

std::string BaseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new temporary file beside a target: its descriptor (or -1), the
// descriptor of the folder both lie in, and both names within it. The
// names are used relative to the folder, so that a path near the system's
// longest works as well as a short one; the temporary name drops the
// target's name where that would make it too long (TemporaryBaseFor).
class TemporaryFile {
  public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Made with the interrupts held back and registered for removal by an
    // interrupt until it is renamed or removed, so that none is left
    // unseen. False, with errno set, when the folder takes no new file.
    bool create(const std::string& target) {
        discard();
        if (g_temporariesRefused) {
            errno = EACCES;
            return false;
        }
        folder_ = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) {
            return false;
        }
        targetName_ = BaseNameOf(target);
        const std::string pattern = TemporaryBaseFor(targetName_);
        static const char kLetters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::uint64_t seed =
            std::uint64_t(::getpid()) * 0x9E3779B97F4A7C15ull ^
            std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        InterruptsHeld held;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = pattern;
            for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                name[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
            }
            fd_ = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                name_ = name;
                SetLiveTemporary(folder_, name_.c_str());
                return true;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        const int error = errno;
        ::close(folder_);
        folder_ = -1;
        errno = error;
        return false;
    }

    [[nodiscard]] int fd() const { return fd_; }
    // Closes the file; false when that fails.
    bool close() {
        const bool ok = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }
    // Renames the closed file over the target; false (errno set) when the
    // folder refuses.
    bool renameOverTarget() {
        if (::renameat(folder_, name_.c_str(), folder_, targetName_.c_str()) != 0) {
            return false;
        }
        // The folder's own record of the rename reaches the disk too.
        (void)::fsync(folder_);
        name_.clear();
        ClearLiveTemporary();
        return true;
    }
    // Removes the file's name and hands its descriptor over (-1 when
    // there is none): a file that goes when that is closed, however the
    // run ends.
    int takeUnnamed() {
        if (fd_ < 0 || name_.empty()) {
            return -1;
        }
        ::unlinkat(folder_, name_.c_str(), 0);
        name_.clear();
        ClearLiveTemporary();
        const int fd = fd_;
        fd_ = -1;
        discard();
        return fd;
    }
    // Removes the file (if it is still there) and lets the folder go.
    void discard() {
        close();
        if (!name_.empty()) {
            ::unlinkat(folder_, name_.c_str(), 0);
            name_.clear();
            ClearLiveTemporary();
        }
        if (folder_ >= 0) {
            ::close(folder_);
            folder_ = -1;
        }
    }

  private:
    int fd_ = -1;
    int folder_ = -1;
    std::string name_;       // within the folder
    std::string targetName_; // within the folder
};

// Writes without the test hook's injected failures: the old bytes that
// a failed write in place puts back.
bool RestoreAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, offset + std::int64_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// Writes `data` into the existing file `target` itself: the `changed`
// ranges only when given, else everything; then cuts or extends the file
// to `size` bytes. The interrupts wait until the write is over, and the
// old bytes of every range are kept until the new ones are complete and
// synced: when a write fails (a full disk, the file-size limit), they are
// written back and the file gets its old length again, so that the file is
// old or new, never a mix. (Only a run killed outright or a machine that
// stops can leave it mixed: there is no other copy.)
WriteOutcome WriteInPlace(const std::string& target, const std::uint8_t* data, std::size_t size,
                          const std::vector<ByteRange>* changed) {
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return WriteOutcome::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return WriteOutcome::Failed;
    }
    const auto oldSize = std::uint64_t(st.st_size);
    std::vector<ByteRange> ranges;
    if (changed) {
        for (const ByteRange& range : *changed) {
            if (range.offset < 0 || std::uint64_t(range.offset) >= size || range.length <= 0) {
                continue;
            }
            ranges.push_back({range.offset, std::int64_t(std::min<std::uint64_t>(
                                                std::uint64_t(range.length),
                                                size - std::uint64_t(range.offset)))});
        }
    } else {
        ranges.push_back({0, std::int64_t(size)});
    }
    std::vector<Bytes> old(ranges.size());
    bool ok = true;
    for (std::size_t k = 0; k < ranges.size() && ok; ++k) {
        const std::uint64_t offset = std::uint64_t(ranges[k].offset);
        const std::uint64_t inFile =
            offset >= oldSize
                ? 0
                : std::min<std::uint64_t>(std::uint64_t(ranges[k].length), oldSize - offset);
        old[k].resize(std::size_t(inFile));
        std::size_t got = 0;
        while (got < old[k].size()) {
            ssize_t n = ::pread(fd, old[k].data() + got, old[k].size() - got, off_t(offset + got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ok = false;
                break;
            }
            got += std::size_t(n);
        }
    }
    if (!ok) {
        ::close(fd);
        return WriteOutcome::Failed;
    }
    InterruptsHeld held;
    std::size_t written = 0;
    for (; written < ranges.size() && ok; ++written) {
        ok = WriteAll(fd, data + ranges[written].offset, std::size_t(ranges[written].length),
                      ranges[written].offset);
    }
    if (ok && oldSize != size) {
        ok = ::ftruncate(fd, off_t(size)) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) {
        for (std::size_t k = written; k-- > 0;) {
            (void)RestoreAll(fd, old[k].data(), old[k].size(), ranges[k].offset);
        }
        (void)::ftruncate(fd, off_t(oldSize));
        (void)::fsync(fd);
    }
    ok = (::close(fd) == 0) && ok;
    return ok ? WriteOutcome::InPlace : WriteOutcome::Failed;
}

// Whether a folder that refused a new file, or a rename over the target,
// leaves writing the target in place: it does when the folder takes no
// new file or no rename (its permissions, a sticky folder holding another
// user's file), not for a name too long or a disk that is full.
bool FolderRefuses(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

WriteOutcome WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                       const std::vector<ByteRange>* changed) {
    const std::optional<std::string> followed = FollowLinks(path);
    if (!followed) {
        return WriteOutcome::Failed;
    }
    const std::string& target = *followed;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !IsWritable(target)) {
        return WriteOutcome::Failed;
    }
    TemporaryFile temp;
    if (!temp.create(target)) {
        // A folder that takes no new file: the file itself, if it may be
        // written, takes the bytes.
        return exists && FolderRefuses(errno) ? WriteInPlace(target, data, size, changed)
                                              : WriteOutcome::Failed;
    }
    if (exists) {
        KeepOwnerAndGroup(temp.fd(), st);
    }
    const mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode();
    bool ok = WriteAll(temp.fd(), data, size, -1) && ::fchmod(temp.fd(), mode) == 0 &&
              ::fsync(temp.fd()) == 0;
    ok = temp.close() && ok;
    if (ok && temp.renameOverTarget()) {
        return WriteOutcome::Replaced;
    }
    const int renameError = errno;
    temp.discard();
    // A folder that lets a new file in but not over the target (a sticky
    // folder holding another user's file, say).
    if (ok && exists && FolderRefuses(renameError)) {
        return WriteInPlace(target, data, size, changed);
    }
    return WriteOutcome::Failed;
}

StreamingFileWriter::~StreamingFileWriter() {
    discard();
}

// The streaming writer keeps the pieces in memory and writes them with
// WriteFile at the end, like the Windows build: WriteFile makes and
// renames the temporary file, or writes in place where the folder allows
// nothing else, and both ways are crash-safe in the same manner.
bool StreamingFileWriter::begin(const std::string& path) {
    discard();
    const std::optional<std::string> followed = FollowLinks(path);
    if (!followed) {
        return false;
    }
    target_ = *followed;
    if (::access(target_.c_str(), F_OK) == 0 && !IsWritable(target_)) {
        return false;
    }
    buffering_ = true;
    ok_ = true;
    return true;
}

bool StreamingFileWriter::append(const std::uint8_t* data, std::size_t size) {
    if (!ok_) {
        return false;
    }
    inPlace_.insert(inPlace_.end(), data, data + size);
    return true;
}

bool StreamingFileWriter::commit() {
    if (!ok_) {
        discard();
        return false;
    }
    const bool written =
        WriteFile(target_, inPlace_.data(), inPlace_.size()) != WriteOutcome::Failed;
    discard();
    return written;
}

void StreamingFileWriter::discard() {
    inPlace_.clear();
    inPlace_.shrink_to_fit();
    buffering_ = false;
    ok_ = false;
}

bool RandomAccessFile::open(const std::string& path, Mode mode) {
    close();
    if (!IsRegularFile(path)) {
        return false;
    }
    fd_ = ::open(path.c_str(), (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    return fd_ >= 0;
}

RandomAccessFile::OwnFile RandomAccessFile::openOwnFile(const std::string& path, Mode mode) {
    close();
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        return errno == ENOENT ? OwnFile::Missing : OwnFile::Failed;
    }
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1) {
        return OwnFile::NotOwn;
    }
    // O_NOFOLLOW refuses a link put in the file's place after the check;
    // O_NONBLOCK keeps a named pipe put there from holding the run up.
    const int fd = ::open(path.c_str(), (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC |
                                            O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno == ENOENT  ? OwnFile::Missing
               : errno == ELOOP ? OwnFile::NotOwn
                                : OwnFile::Failed;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        ::close(fd);
        return OwnFile::NotOwn;
    }
    fd_ = fd;
    return OwnFile::Opened;
}

bool RandomAccessFile::openScratch(const std::string& beside) {
    close();
    TemporaryFile temp;
    if (!temp.create(beside)) {
        return false;
    }
    fd_ = temp.takeUnnamed();
    return fd_ >= 0;
}

void RandomAccessFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::size_t RandomAccessFile::readAt(std::int64_t offset, std::uint8_t* out, std::size_t size) {
    if (fd_ < 0 || offset < 0) {
        return 0;
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_, out + done, size - done, offset + std::int64_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += std::size_t(n);
    }
    return done;
}

bool RandomAccessFile::writeAt(std::int64_t offset, const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0 || offset < 0) {
        return false;
    }
    return WriteAll(fd_, data, size, offset);
}

std::int64_t RandomAccessFile::length() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return 0;
    }
    return std::int64_t(st.st_size);
}

bool RandomAccessFile::truncate(std::int64_t size) {
    return fd_ >= 0 && ::ftruncate(fd_, size) == 0;
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        if (std::size_t(n) < buffer.size()) {
            return std::string(buffer.data(), std::size_t(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

void PauseMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::tm LocalTime(std::time_t moment) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    return local;
}

bool StandardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace platform

#endif
