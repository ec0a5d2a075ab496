// The examples of the user's manual that show a command and its output
// must be what the binary prints: tools/manual-examples produces them from
// the real binary, and this test compares them with docs/manual/*.md.
#include "messages/message_table.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::KelvarinBinary;
using testing_support::Workspace;

constexpr std::string_view kStart = "<!-- example: ";
constexpr std::string_view kEnd = "<!-- end of example -->";

// The examples of a text by name: everything from a start line through
// its end line.
std::map<std::string, std::string> Examples(const std::string& text, const std::string& where) {
    std::map<std::string, std::string> examples;
    std::size_t at = 0;
    while ((at = text.find(kStart, at)) != std::string::npos) {
        if (at != 0 && text[at - 1] != '\n') {
            at += kStart.size();
            continue;
        }
        std::size_t nameEnd = text.find(" -->\n", at);
        std::size_t end = text.find(kEnd, at);
        if (nameEnd == std::string::npos || end == std::string::npos || end < nameEnd) {
            ADD_FAILURE() << where << ": example without its end line at byte " << at;
            break;
        }
        std::string name = text.substr(at + kStart.size(), nameEnd - at - kStart.size());
        std::string body = text.substr(at, end + kEnd.size() - at);
        EXPECT_TRUE(examples.emplace(name, body).second)
            << where << ": example " << name << " given twice";
        at = end + kEnd.size();
    }
    return examples;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The chapters of the manual by name ("command-line" for
// docs/manual/command-line.md).
std::vector<std::string> Chapters() {
    std::vector<std::string> chapters;
    for (const auto& entry :
         std::filesystem::directory_iterator(KELVARIN_SOURCE_DIR "/docs/manual")) {
        if (entry.path().extension() == ".md") {
            chapters.push_back(entry.path().stem().string());
        }
    }
    std::sort(chapters.begin(), chapters.end());
    return chapters;
}

std::filesystem::path ChapterPath(const std::string& chapter) {
    return std::filesystem::path(KELVARIN_SOURCE_DIR "/docs/manual") / (chapter + ".md");
}

// Each chapter's examples are a test of their own, so that the chapters
// run side by side.
class ManualChapter : public testing::TestWithParam<std::string> {};

TEST_P(ManualChapter, ExamplesShowWhatTheBinaryPrints) {
    const std::string& chapter = GetParam();
    if (testing_support::UnderRunner() && chapter == "run-log") {
        GTEST_SKIP() << "Wine starts the program under its full path, which the log shows";
    }
    if (!testing_support::ProgramReadsPng() && chapter == "graphics") {
        GTEST_SKIP() << "a build without PNG pictures";
    }
    Workspace ws;
    auto produced = ws.runBinary(
        "/bin/bash", {KELVARIN_SOURCE_DIR "/tools/manual-examples", "--chapter", chapter},
        {{"KELVARIN", testing_support::KelvarinLauncher()},
         {"KELVARIN_SAMPLE", KELVARIN_SAMPLE_GENERATOR},
         {"TMPDIR", ws.dir()}});
    ASSERT_EQ(produced.status, 0) << produced.output;
    auto fromBinary = Examples(produced.output, "tools/manual-examples");
    auto inManual = Examples(ReadFile(ChapterPath(chapter)), ChapterPath(chapter).string());

    for (const auto& [name, body] : inManual) {
        auto found = fromBinary.find(name);
        if (found == fromBinary.end()) {
            ADD_FAILURE() << "the manual's example " << name
                          << " is not produced by the chapter's part of tools/manual-examples";
            continue;
        }
        EXPECT_EQ(body, found->second)
            << "the manual's example " << name
            << " differs from the binary's output; run bash tools/manual-examples --update";
    }
    for (const auto& [name, body] : fromBinary) {
        EXPECT_TRUE(inManual.count(name)) << "example " << name << " is missing in " << chapter;
    }
}

std::string ChapterTestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Manual, ManualChapter, testing::ValuesIn(Chapters()), ChapterTestName);

// Every chapter the examples script names is a chapter of the manual (the
// examples of any other would never be compared), and an example appears
// in one chapter only.
TEST(Manual, ExamplesBelongToOneChapterEach) {
    const std::set<std::string> chapters = [] {
        auto list = Chapters();
        return std::set<std::string>(list.begin(), list.end());
    }();
    std::istringstream script(ReadFile(KELVARIN_SOURCE_DIR "/tools/manual-examples.d/examples.sh"));
    int named = 0;
    for (std::string line; std::getline(script, line);) {
        const std::size_t md = line.find(".md");
        if (line.rfind("# ", 0) != 0 || md == std::string::npos || line.find(' ', 2) < md) {
            continue;
        }
        ++named;
        const std::string chapter = line.substr(2, md - 2);
        EXPECT_TRUE(chapters.count(chapter))
            << "examples.sh names no chapter of the manual: " << line;
    }
    EXPECT_GT(named, 0);

    std::set<std::string> seen;
    for (const std::string& chapter : Chapters()) {
        for (const auto& [name, body] :
             Examples(ReadFile(ChapterPath(chapter)), ChapterPath(chapter).string())) {
            EXPECT_TRUE(seen.insert(name).second)
                << "example " << name << " appears in more than one chapter";
        }
    }
}

// A run shown with its prompt ("$ kelvarin ...") anywhere in the manual
// stands inside an example, so that it is one the binary produced.
TEST(Manual, EveryShownRunIsAnExample) {
    for (const auto& entry :
         std::filesystem::directory_iterator(KELVARIN_SOURCE_DIR "/docs/manual")) {
        if (entry.path().extension() != ".md") {
            continue;
        }
        std::istringstream doc(ReadFile(entry.path()));
        bool inside = false;
        int number = 0;
        for (std::string line; std::getline(doc, line);) {
            ++number;
            if (line.rfind(kStart, 0) == 0) {
                inside = true;
            } else if (line == kEnd) {
                inside = false;
            } else if (!inside) {
                std::size_t text = line.find_first_not_of(' ');
                EXPECT_FALSE(text != std::string::npos &&
                             line.compare(text, 11, "$ kelvarin ") == 0)
                    << entry.path().filename().string() << ":" << number
                    << ": a run shown outside an example: " << line;
            }
        }
    }
}

// The chapter on messages lists every message of the catalogue with its
// built-in text, and nothing else.
TEST(Manual, ListsEveryMessageWithItsBuiltInText) {
    std::set<std::string> rows;
    for (const auto& entry : messages::kCatalogue) {
        std::ostringstream row;
        row << "| " << entry.id << " | `";
        if (entry.name) {
            row << entry.name;
        } else {
            row << entry.id;
        }
        row << "` | ";
        if (entry.text) {
            row << '`' << entry.text << '`';
        } else {
            row << "(the text of the record's file field, unchanged)";
        }
        row << " |";
        rows.insert(row.str());
    }
    std::istringstream doc(ReadFile(KELVARIN_SOURCE_DIR "/docs/manual/messages.md"));
    std::set<std::string> listed;
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("| -", 0) == 0 || line.rfind("| 0 ", 0) == 0) {
            EXPECT_TRUE(rows.count(line)) << "not a message of the catalogue: " << line;
            listed.insert(line);
        }
    }
    for (const auto& row : rows) {
        EXPECT_TRUE(listed.count(row)) << "missing in messages.md: " << row;
    }
}

} // namespace
