// End-to-end test harness: a fresh temporary folder with given files, in
// which the real kelvarin binary runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

struct RunResult {
    int status = -1;    // exit status as the shell sees it (255 for -1)
    std::string output; // standard output
    std::string errors; // standard error
};

class Workspace {
  public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    [[nodiscard]] const std::string& dir() const { return dir_; }
    [[nodiscard]] std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void write(const std::string& name, const std::string& text) const;
    void write(const std::string& name, const Bytes& bytes) const;
    [[nodiscard]] std::optional<std::string> read(const std::string& name) const;
    [[nodiscard]] std::optional<Bytes> readBytes(const std::string& name) const;
    [[nodiscard]] bool exists(const std::string& name) const;
    void remove(const std::string& name) const;
    void makeDirectory(const std::string& name) const;

    // Creates an empty kelvarin.log so that the run is logged.
    void enableLog() const { write("kelvarin.log", std::string()); }
    [[nodiscard]] std::string log() const { return read("kelvarin.log").value_or(""); }

    // Runs `kelvarin args...` with this folder as working directory.
    // `env` adds or replaces environment variables (TZ, say).
    RunResult run(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}) const;
    // The same with another copy of the binary (one placed beside a
    // message file, say).
    RunResult runBinary(const std::string& binary, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {}) const;

  private:
    std::string dir_;
};

// Path of the built binary under test.
std::string KelvarinBinary();
// True when the program under test runs through another program (the
// Windows build under Wine): tests of POSIX-only setups skip then.
bool UnderRunner();
// A program to start as the tool from other programs (timeout, a shell
// script): the binary itself, or a script that starts it through the
// runner.
std::string KelvarinLauncher();
// False when the program under test was built without PNG pictures (the
// Windows build): the tests of PNG files skip then.
bool ProgramReadsPng();

} // namespace testing_support
