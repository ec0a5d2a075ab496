/*
 * Gives each test a private temporary folder and runs the program under test inside it, returning
 * its exit status, standard output and standard error. The constructor makes the folder, the file
 * helpers resolve their names through path(), and the destructor deletes the folder with what is
 * left in it. Runs go through runBinary, which builds the environment and arguments, forks, and
 * collects the output before it waits for the child. Environment variables choose the binary and
 * an optional runner to start it with.
 */
#include "support/workspace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace testing_support {

// KELVARIN_TEST_EXE runs the suite against another build of the program
// (the Windows one), started through KELVARIN_TEST_RUNNER (wine64).
std::string KelvarinBinary() {
    // A variable set to the empty string counts as unset, here and in the two functions below.
    const char* other = std::getenv("KELVARIN_TEST_EXE");
    return other && *other ? std::string(other) : std::string(KELVARIN_BINARY);
}

bool UnderRunner() {
    const char* runner = std::getenv("KELVARIN_TEST_RUNNER");
    return runner && *runner;
}

// Any non-empty value turns PNG off, even "0".
bool ProgramReadsPng() {
    const char* without = std::getenv("KELVARIN_TEST_WITHOUT_PNG");
    return !(without && *without);
}

// One path that starts the program, runner included. Under a runner that is a shell script,
// written on the first call and reused for the rest of the process; the process id in its name
// keeps parallel test processes apart.
std::string KelvarinLauncher() {
    if (!UnderRunner()) {
        return KelvarinBinary();
    }
    static const std::string script = [] {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("kelvarin-launcher-" + std::to_string(::getpid())))
                                     .string();
        std::ofstream out(path, std::ios::trunc);
        // Wine reads the arguments' bytes in the locale's encoding; a
        // Windows console hands the program Unicode.
        out << "#!/bin/sh\nLC_ALL=C.UTF-8 exec \"" << std::getenv("KELVARIN_TEST_RUNNER") << "\" \""
            << KelvarinBinary() << "\" \"$@\"\n";
        // Closed before use: the text must be on disk, and Linux refuses to execute a file that is
        // still open for writing.
        out.close();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }();
    return script;
}

Workspace::Workspace() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvarin-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    dir_ = name.data();
}

Workspace::~Workspace() {
    std::error_code ec;
    // Make everything writable again so that a test's read-only files go too.
    for (auto& entry : std::filesystem::recursive_directory_iterator(dir_, ec)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(dir_, ec);
}

void Workspace::write(const std::string& name, const std::string& text) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // A failed open is caught here too, since writing to a failed stream leaves it failed.
    if (!out) {
        throw std::runtime_error("cannot write " + name);
    }
}

void Workspace::write(const std::string& name, const Bytes& bytes) const {
    write(name, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened gives nullopt, an empty one an empty string.
std::optional<std::string> Workspace::read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<Bytes> Workspace::readBytes(const std::string& name) const {
    auto text = read(name);
    if (!text) {
        return std::nullopt;
    }
    return Bytes(text->begin(), text->end());
}

bool Workspace::exists(const std::string& name) const {
    return std::filesystem::exists(path(name));
}

// Removing a name that does not exist is not an error.
void Workspace::remove(const std::string& name) const {
    std::filesystem::remove(path(name));
}

void Workspace::makeDirectory(const std::string& name) const {
    std::filesystem::create_directories(path(name));
}

// Passes the binary, not the launcher, because runBinary puts the runner in front itself.
RunResult Workspace::run(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) const {
    return runBinary(KelvarinBinary(), args, env);
}

// Variables in `extraEnv` replace inherited ones of the same name.
RunResult Workspace::runBinary(const std::string& binary, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extraEnv) const {
    std::map<std::string, std::string> env = extraEnv;
    if (UnderRunner() && env.count("LC_ALL") == 0) {
        env["LC_ALL"] = "C.UTF-8"; // as the launcher does
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        // Inherited entries that `env` overrides are left out, so the child does not get two
        // values for one name.
        if (env.count(entry.substr(0, eq)) == 0) {
            envText.push_back(entry);
        }
    }
    for (const auto& [key, value] : env) {
        envText.push_back(key + "=" + value);
    }

    // envp, like argv below, points into the strings of its vector, which must not change or go
    // away before execve.
    std::vector<char*> envp;
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argText = {"kelvarin"};
    std::string program = binary;
    const bool windowsProgram =
        binary.size() > 4 && binary.compare(binary.size() - 4, 4, ".exe") == 0;
    // Only an .exe goes through the runner; any other binary, such as the launcher script, is
    // started directly.
    if (UnderRunner() && windowsProgram) {
        // execve does not search PATH, so the runner has to be given as a path.
        program = std::getenv("KELVARIN_TEST_RUNNER");
        argText = {program, binary};
    }
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // Standard error goes to an unnamed file outside the folder, read once
    // the run has ended (a second pipe could fill while the first is read).
    std::FILE* errors = std::tmpfile();
    if (!errors) {
        throw std::runtime_error("tmpfile failed");
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        std::fclose(errors);
        throw std::runtime_error("fork failed");
    }
    // The child leaves through _exit, so the parent's exit handlers and copied stdio buffers do
    // not run or flush twice. A failed chdir or execve gives status 127.
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(::fileno(errors), STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // A program that reads standard input meets its end at once instead of waiting on the
        // terminal.
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
        }
        // Relative names in the arguments, and a relative program path too, are resolved in the
        // test's folder.
        if (::chdir(dir_.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    RunResult result;
    char buffer[4096];
    // Reading ends once every write end is closed, which is why the parent closed its own first.
    // It comes before waitpid because a child facing a full pipe would never exit.
    for (;;) {
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, std::size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal becomes 128 plus its number, as in a shell: signal 11 gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child wrote through a shared file offset, which now stands at the end of its text.
    std::rewind(errors);
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, errors);
        if (n == 0) {
            break;
        }
        result.errors.append(buffer, n);
    }
    std::fclose(errors);
    // A run that ended in neither of the tool's statuses (a sanitizer
    // report, say) shows what it said on the test's own standard error.
    if (result.status != 0 && result.status != 255) {
        std::fputs(result.errors.c_str(), stderr);
    }
    return result;
}

} // namespace testing_support
