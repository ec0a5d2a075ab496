// Runs every case folder under tests/cases/: a regression a user reports
// becomes a folder, not C++. A folder holds
//
//   command          the words after `kelvarin`, one line; a word in
//                    double quotes may hold spaces
//   in/              files copied into the fresh working folder first
//                    (an in/kelvarin.log switches the run log on)
//   expected/stdout  standard output, byte for byte
//   expected/stderr  standard error (optional; empty when missing)
//   expected/status  the exit status (optional; 0 when missing)
//   expected/files/  files the run must leave, byte for byte; a file of
//                    in/ that is not listed here must be left unchanged.
//                    In a run log the program's own path on the command
//                    line reads as `kelvarin`.
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::Workspace;

const fs::path kCases = fs::path(KELVARIN_SOURCE_DIR) / "tests" / "cases";

std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The words of a command line: separated by blanks, a double-quoted word
// taken whole without its quotes.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t p = 0;
    while (p < line.size()) {
        if (line[p] == ' ' || line[p] == '\t' || line[p] == '\r' || line[p] == '\n') {
            ++p;
            continue;
        }
        std::string word;
        if (line[p] == '"') {
            const std::size_t end = line.find('"', p + 1);
            word = line.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
            p = end == std::string::npos ? line.size() : end + 1;
        } else {
            while (p < line.size() && line[p] != ' ' && line[p] != '\t' && line[p] != '\r' &&
                   line[p] != '\n') {
                word += line[p++];
            }
        }
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kCases)) {
        if (entry.is_directory() && fs::exists(entry.path() / "command")) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The regular files under `root`, as paths relative to it.
std::vector<fs::path> FilesUnder(const fs::path& root) {
    std::vector<fs::path> files;
    if (!fs::is_directory(root)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), root));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A run log with the program's path on its command line written as
// `kelvarin`, as every build and folder of the program then logs alike.
std::string WithProgramNamed(std::string log) {
    const std::string key = "CommandLine=";
    const std::size_t at = log.find(key);
    if (at != std::string::npos) {
        const std::size_t from = at + key.size();
        const std::size_t end = log.find(' ', from);
        if (end != std::string::npos) {
            log.replace(from, end - from, "kelvarin");
        }
    }
    return log;
}

class CaseFolder : public ::testing::TestWithParam<std::string> {};

TEST_P(CaseFolder, Runs) {
    const fs::path folder = kCases / GetParam();
    const std::optional<std::string> command = ReadFile(folder / "command");
    ASSERT_TRUE(command);
    Workspace ws;
    for (const fs::path& name : FilesUnder(folder / "in")) {
        if (name.has_parent_path()) {
            ws.makeDirectory(name.parent_path().string());
        }
        ws.write(name.string(), ReadFile(folder / "in" / name).value_or(""));
    }
    const testing_support::RunResult result = ws.run(Words(*command));

    const fs::path expected = folder / "expected";
    EXPECT_EQ(result.output, ReadFile(expected / "stdout").value_or(""));
    EXPECT_EQ(result.errors, ReadFile(expected / "stderr").value_or(""));
    const std::string status = ReadFile(expected / "status").value_or("0");
    EXPECT_EQ(result.status, std::stoi(status));

    const std::vector<fs::path> made = FilesUnder(expected / "files");
    for (const fs::path& name : made) {
        std::optional<std::string> left = ws.read(name.string());
        if (left && name.filename() == "kelvarin.log") {
            left = WithProgramNamed(*left);
        }
        EXPECT_EQ(left, ReadFile(expected / "files" / name)) << name;
    }
    for (const fs::path& name : FilesUnder(folder / "in")) {
        if (std::find(made.begin(), made.end(), name) == made.end()) {
            EXPECT_EQ(ws.read(name.string()), ReadFile(folder / "in" / name)) << name << " changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseFolder, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name;
                             for (char c : param.param) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
