// The run log of an in-process test: the process moves into a private
// folder holding an empty kelvarin.log, so that library calls made by the
// test are logged, and a LogCapture returns what was logged since it was
// made. Call EnsureProcessLog() before the process logs anything (in a
// fixture's SetUp, say); paths given to the library must be absolute.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_support {

inline const std::string& EnsureProcessLog() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelvarin-log-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) {
            throw std::runtime_error("cannot create a folder for the run log");
        }
        std::string made = name.data();
        std::ofstream(made + "/kelvarin.log", std::ios::binary);
        if (::chdir(made.c_str()) != 0) {
            throw std::runtime_error("cannot enter the run log's folder");
        }
        static std::string removeAtExit;
        removeAtExit = made;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return made;
    }();
    return dir;
}

inline std::string ProcessLogText() {
    std::ifstream in(EnsureProcessLog() + "/kelvarin.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LogCapture {
  public:
    LogCapture() : start_(ProcessLogText().size()) {}
    // What the process logged since this capture was made.
    [[nodiscard]] std::string text() const { return ProcessLogText().substr(start_); }

  private:
    std::size_t start_;
};

} // namespace testing_support
