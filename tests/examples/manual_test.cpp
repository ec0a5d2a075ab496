// The examples of the user's manual that show a command and its output
// must be what the binary prints: tools/manual-examples produces them from
// the real binary, and this test compares them with docs/manual/*.md.
#include "messages/message_table.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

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

TEST(Manual, ExamplesShowWhatTheBinaryPrints) {
    Workspace ws;
    auto produced = ws.runBinary("/bin/bash", {KELVARIN_SOURCE_DIR "/tools/manual-examples"},
                                 {{"KELVARIN", KelvarinBinary()},
                                  {"KELVARIN_SAMPLE", KELVARIN_SAMPLE_GENERATOR},
                                  {"TMPDIR", ws.dir()}});
    ASSERT_EQ(produced.status, 0) << produced.output;
    auto fromBinary = Examples(produced.output, "tools/manual-examples");
    ASSERT_FALSE(fromBinary.empty());

    std::map<std::string, std::string> inManual;
    for (const auto& entry :
         std::filesystem::directory_iterator(KELVARIN_SOURCE_DIR "/docs/manual")) {
        if (entry.path().extension() != ".md") {
            continue;
        }
        for (auto& [name, body] : Examples(ReadFile(entry.path()), entry.path().string())) {
            EXPECT_TRUE(inManual.emplace(name, body).second)
                << "example " << name << " appears in more than one chapter";
        }
    }

    for (const auto& [name, body] : inManual) {
        auto found = fromBinary.find(name);
        if (found == fromBinary.end()) {
            ADD_FAILURE() << "the manual's example " << name
                          << " is not produced by tools/manual-examples";
            continue;
        }
        EXPECT_EQ(body, found->second)
            << "the manual's example " << name
            << " differs from the binary's output; run bash tools/manual-examples --update";
    }
    for (const auto& [name, body] : fromBinary) {
        EXPECT_TRUE(inManual.count(name)) << "example " << name << " is missing in the manual";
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
