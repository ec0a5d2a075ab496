// The file layer on Windows: wide-character file calls for names in UTF-8
// or in the user's code page, replacing a file by a write-through move,
// locks on a byte past any file's end, and the console's interrupts.
#if defined(_WIN32)

#include "platform/file_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace platform {

namespace {

std::optional<std::size_t> g_writeBudget;
// Whether no temporary file may be made, as in a read-only folder (tests
// only).
bool g_temporariesRefused = false;

// A name as Windows takes it: UTF-8 when the bytes are UTF-8, else the
// user's code page (names typed in an 8-bit encoding, say).
std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    for (UINT codePage : {UINT(CP_UTF8), UINT(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int length =
            ::MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
        if (length > 0) {
            std::wstring wide(std::size_t(length), L'\0');
            ::MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), wide.data(),
                                  length);
            return wide;
        }
    }
    return {};
}

std::string Utf8(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string out(std::size_t(length - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

// Every handle lets others read, write and replace the file, so that a
// save can move a new file over an image this run still holds open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
    return ::CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

bool WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        std::size_t chunk = std::min<std::size_t>(size - done, 1u << 30);
        if (g_writeBudget) {
            if (*g_writeBudget == 0) {
                return false;
            }
            chunk = std::min(chunk, *g_writeBudget);
        }
        OVERLAPPED at{};
        const std::uint64_t position = std::uint64_t(offset < 0 ? 0 : offset) + done;
        at.Offset = DWORD(position & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(position >> 32);
        DWORD written = 0;
        if (!::WriteFile(handle, data + done, DWORD(chunk), &written, offset < 0 ? nullptr : &at) ||
            written == 0) {
            return false;
        }
        if (g_writeBudget) {
            *g_writeBudget -= written;
        }
        done += written;
    }
    return true;
}

std::size_t SeparatorAfterDirectory(const std::string& path) {
    return path.find_last_of("/\\");
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = SeparatorAfterDirectory(path);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The temporary file being written, for the console's interrupt handler.
std::array<wchar_t, 32768> g_liveTemporary{};
volatile LONG g_liveTemporarySet = 0;

BOOL WINAPI RemoveTemporaryOnInterrupt(DWORD) {
    if (g_liveTemporarySet) {
        // The handle was opened for sharing deletes: the file goes when
        // the process ends and closes it.
        ::DeleteFileW(g_liveTemporary.data());
    }
    return FALSE; // the default handler then ends the run
}

HANDLE HandleOf(int fd) {
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

} // namespace

std::vector<std::string> StartRun(int argc, char** argv) {
    InstallInterruptCleanup();
    // Output bytes go out as the tool writes them, line ends included.
    // The arguments come in UTF-8, as on a system whose terminal is UTF-8:
    // any file name and any text typed for a UTF-8 table arrive whole.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    int count = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            arguments.push_back(Utf8(wide[i]));
        }
        ::LocalFree(wide);
        return arguments;
    }
    return std::vector<std::string>(argv, argv + argc);
}

void InstallInterruptCleanup() {
    ::SetConsoleCtrlHandler(RemoveTemporaryOnInterrupt, TRUE);
}

std::string TemporaryNameFor(const std::string& path) {
    const auto slash = SeparatorAfterDirectory(path);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string separator = slash == std::string::npos ? "/" : path.substr(slash, 1);
    return DirectoryOf(path) + separator + TemporaryBaseFor(base);
}

void SetWriteFailureAfter(std::optional<std::size_t> bytes) {
    g_writeBudget = bytes;
}

void SetTemporaryFilesRefused(bool refused) {
    g_temporariesRefused = refused;
}

bool IsRegularFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsOwnFileOrMissing(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    HANDLE handle = OpenHandle(path, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool own = ::GetFileType(handle) == FILE_TYPE_DISK &&
                     ::GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks == 1;
    ::CloseHandle(handle);
    return own;
}

bool IsWritable(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return false;
    }
    HANDLE handle = OpenHandle(path, GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(handle);
    return true;
}

std::optional<std::int64_t> FileLength(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return (std::int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

// Writes `data` into the existing file itself: the `changed` ranges only
// when given, else everything; then sets its length to `size`.
// Writes into the file itself, keeping the old bytes of every range until
// the new ones are complete and flushed, and writing them back (and the
// old length) when a write fails, so that the file is old or new.
WriteOutcome WriteInPlace(const std::string& path, const std::uint8_t* data, std::size_t size,
                          const std::vector<ByteRange>* changed) {
    RandomAccessFile file;
    if (!file.open(path, RandomAccessFile::Mode::ReadWrite)) {
        return WriteOutcome::Failed;
    }
    const std::int64_t oldSize = file.length();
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
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const std::int64_t inFile = ranges[k].offset >= oldSize
                                        ? 0
                                        : std::min(ranges[k].length, oldSize - ranges[k].offset);
        old[k].resize(std::size_t(inFile));
        if (file.readAt(ranges[k].offset, old[k].data(), old[k].size()) != old[k].size()) {
            return WriteOutcome::Failed;
        }
    }
    bool ok = true;
    std::size_t written = 0;
    for (; written < ranges.size() && ok; ++written) {
        ok = file.writeAt(ranges[written].offset, data + ranges[written].offset,
                          std::size_t(ranges[written].length));
    }
    if (ok && oldSize != std::int64_t(size)) {
        ok = file.truncate(std::int64_t(size));
    }
    if (!ok) {
        const std::optional<std::size_t> budget = g_writeBudget;
        g_writeBudget.reset(); // the old bytes go back whatever the test hook says
        for (std::size_t k = written; k-- > 0;) {
            (void)file.writeAt(ranges[k].offset, old[k].data(), old[k].size());
        }
        (void)file.truncate(oldSize);
        g_writeBudget = budget;
    }
    return ok ? WriteOutcome::InPlace : WriteOutcome::Failed;
}

} // namespace

WriteOutcome WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                       const std::vector<ByteRange>* changed) {
    const bool exists = IsRegularFile(path);
    if (exists && !IsWritable(path)) {
        return WriteOutcome::Failed;
    }
    if (!exists && ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return WriteOutcome::Failed; // a directory
    }
    // A fresh name in the same folder, as mkstemp makes one.
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t seed = std::uint64_t(::GetCurrentProcessId()) * 0x9E3779B97F4A7C15ull ^
                         std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp = TemporaryNameFor(path);
        for (std::size_t i = temp.size() - 6; i < temp.size(); ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            temp[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        handle = g_temporariesRefused
                     ? INVALID_HANDLE_VALUE
                     : OpenHandle(temp, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder that takes no new file: the file itself, if it may be
        // written, takes the bytes.
        return exists ? WriteInPlace(path, data, size, changed) : WriteOutcome::Failed;
    }
    const std::wstring wideTemp = Wide(temp);
    if (wideTemp.size() < g_liveTemporary.size()) {
        std::copy(wideTemp.begin(), wideTemp.end(), g_liveTemporary.begin());
        g_liveTemporary[wideTemp.size()] = L'\0';
        g_liveTemporarySet = 1;
    }
    bool ok = WriteAll(handle, data, size, -1) && ::FlushFileBuffers(handle);
    ok = ::CloseHandle(handle) && ok;
    if (ok && ::MoveFileExW(wideTemp.c_str(), Wide(path).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        g_liveTemporarySet = 0;
        ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        return WriteOutcome::Replaced;
    }
    ::DeleteFileW(wideTemp.c_str());
    g_liveTemporarySet = 0;
    return WriteOutcome::Failed;
}

// A save moves a new file over the image, which Windows refuses while any
// handle to the image is open; so the lock is held on a file of its own in
// the temporary folder, named after the image's full path, which nothing
// replaces.
FileLock::Result FileLock::acquire(const std::string& path, int maxWaitMs,
                                   const std::function<void()>& waiting) {
    release();
    if (!IsRegularFile(path)) {
        return Result::Unavailable;
    }
    std::wstring full(32768, L'\0');
    const DWORD fullLength =
        ::GetFullPathNameW(Wide(path).c_str(), DWORD(full.size()), full.data(), nullptr);
    wchar_t folder[MAX_PATH + 1] = {};
    if (fullLength == 0 || fullLength >= full.size() || ::GetTempPathW(MAX_PATH + 1, folder) == 0) {
        return Result::Unavailable;
    }
    full.resize(fullLength);
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a of the path, case-blind
    for (wchar_t c : full) {
        hash = (hash ^ std::uint64_t(::towlower(c == L'/' ? L'\\' : c))) * 1099511628211ull;
    }
    wchar_t name[32];
    std::swprintf(name, 32, L"kelvarin-lock-%016llx", static_cast<unsigned long long>(hash));
    // The lock file is the tool's own, made without the user naming it: a
    // link (any reparse point) put in its place is not followed.
    HANDLE handle = ::CreateFileW((std::wstring(folder) + name).c_str(),
                                  GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Result::Unavailable;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        ::CloseHandle(handle);
        return Result::Unavailable;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(maxWaitMs);
    const auto notice = start + std::chrono::milliseconds(kLockNoticeMs);
    bool noticed = !waiting;
    for (;;) {
        OVERLAPPED first{};
        if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                         &first)) {
            break;
        }
        const DWORD error = ::GetLastError();
        if ((error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) ||
            std::chrono::steady_clock::now() >= deadline) {
            ::CloseHandle(handle);
            return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Result::Busy
                                                                              : Result::Unavailable;
        }
        if (!noticed && std::chrono::steady_clock::now() >= notice) {
            noticed = true;
            waiting();
        }
        ::Sleep(20);
    }
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd_ < 0) {
        ::CloseHandle(handle);
        return Result::Unavailable;
    }
    return Result::Locked;
}

void FileLock::release() {
    if (fd_ >= 0) {
        ::_close(fd_); // closing the handle drops its lock
        fd_ = -1;
    }
}

bool RandomAccessFile::open(const std::string& path, Mode mode) {
    close();
    if (!IsRegularFile(path)) {
        return false;
    }
    const DWORD access = mode == Mode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE handle = OpenHandle(path, access, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                            (mode == Mode::Read ? _O_RDONLY : _O_RDWR) | _O_BINARY);
    if (fd_ < 0) {
        ::CloseHandle(handle);
        return false;
    }
    return true;
}

RandomAccessFile::OwnFile RandomAccessFile::openOwnFile(const std::string& path, Mode mode) {
    close();
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OwnFile::Missing
                                                                              : OwnFile::Failed;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return OwnFile::NotOwn;
    }
    const DWORD access = mode == Mode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Opened as the name itself, not what a reparse point leads to.
    HANDLE handle = OpenHandle(path, access, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        return OwnFile::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        info.nNumberOfLinks != 1) {
        ::CloseHandle(handle);
        return OwnFile::NotOwn;
    }
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                            (mode == Mode::Read ? _O_RDONLY : _O_RDWR) | _O_BINARY);
    if (fd_ < 0) {
        ::CloseHandle(handle);
        return OwnFile::Failed;
    }
    return OwnFile::Opened;
}

bool RandomAccessFile::openScratch(const std::string& beside) {
    close();
    if (g_temporariesRefused) {
        return false;
    }
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t seed = std::uint64_t(::GetCurrentProcessId()) * 0x9E3779B97F4A7C15ull ^
                         std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        std::string name = TemporaryNameFor(beside);
        for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            name[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        // Deleted by the system when the handle closes, however the run
        // ends; kept in the cache rather than written out where it can.
        handle = ::CreateFileW(
            Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd_ < 0) {
        ::CloseHandle(handle);
        return false;
    }
    return true;
}

void RandomAccessFile::close() {
    if (fd_ >= 0) {
        ::_close(fd_);
        fd_ = -1;
    }
}

std::size_t RandomAccessFile::readAt(std::int64_t offset, std::uint8_t* out, std::size_t size) {
    if (fd_ < 0 || offset < 0) {
        return 0;
    }
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const std::uint64_t position = std::uint64_t(offset) + done;
        at.Offset = DWORD(position & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(position >> 32);
        DWORD got = 0;
        const DWORD want = DWORD(std::min<std::size_t>(size - done, 1u << 30));
        if (!::ReadFile(HandleOf(fd_), out + done, want, &got, &at) || got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

bool RandomAccessFile::writeAt(std::int64_t offset, const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0 || offset < 0) {
        return false;
    }
    return WriteAll(HandleOf(fd_), data, size, offset);
}

std::int64_t RandomAccessFile::length() const {
    LARGE_INTEGER size{};
    if (fd_ < 0 || !::GetFileSizeEx(HandleOf(fd_), &size)) {
        return 0;
    }
    return std::int64_t(size.QuadPart);
}

bool RandomAccessFile::truncate(std::int64_t size) {
    if (fd_ < 0) {
        return false;
    }
    LARGE_INTEGER position{};
    position.QuadPart = size;
    return ::SetFilePointerEx(HandleOf(fd_), position, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(HandleOf(fd_));
}

std::string ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            return Utf8(buffer.data());
        }
        buffer.resize(buffer.size() * 2);
    }
}

void PauseMilliseconds(int milliseconds) {
    ::Sleep(DWORD(milliseconds < 0 ? 0 : milliseconds));
}

std::tm LocalTime(std::time_t moment) {
    std::tm local{};
    ::localtime_s(&local, &moment);
    return local;
}

bool StandardOutputIsTerminal() {
    return ::_isatty(::_fileno(stdout)) != 0;
}

// The pieces are kept and written as one file by WriteFile at the end,
// with its guarantees.
StreamingFileWriter::~StreamingFileWriter() {
    discard();
}

bool StreamingFileWriter::begin(const std::string& path) {
    discard();
    if (IsRegularFile(path) && !IsWritable(path)) {
        return false;
    }
    target_ = path;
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
    const bool written =
        ok_ && WriteFile(target_, inPlace_.data(), inPlace_.size()) != WriteOutcome::Failed;
    discard();
    return written;
}

void StreamingFileWriter::discard() {
    inPlace_.clear();
    buffering_ = false;
    ok_ = false;
}

} // namespace platform

#endif
