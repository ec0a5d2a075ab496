// Dictionary entries chosen for free codes: the saving they report is the
// difference the script's encoding shows, and no entry holds a control,
// line-break or end code.
#include "messages/run_log.h"
#include "support/workspace.h"
#include "text/char_table.h"
#include "text/dictionary_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::Workspace;

// Printable ASCII, a line break, an end code, a control code with a
// parameter byte and one with its parameter after its text.
std::string AsciiTable() {
    std::string table = "[00] terminal [01] newline [F0] \"<W @>\" [F1] \"<C>\" byte\n";
    for (int c = 0x20; c < 0x7F; ++c) {
        if (c != '"') {
            table += FormatText("[%02X] \"%c\"\n", c, c);
        }
    }
    return table;
}

const std::vector<std::string> kScript = {
    "the cat sat on the mat",    "A\nA\nA\nA\nA\nA",   "<W 01>the<W 01>the<W 01>",
    "the hat and the bat",       "<C>[05]th<C>[05]th", "then there was the end",
    "[41]unencodable \x7F here",
};

TEST(DictionaryChoice, SavingIsTheMeasuredDifferenceAndNoEntryHoldsAControlCode) {
    Workspace ws;
    ws.write("t.txt", AsciiTable());
    CharTable table;
    ASSERT_EQ(table.load(ws.path("t.txt")).font, 1);
    const std::vector<std::uint8_t> free = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85};
    const text::DictionaryChoice choice = text::ChooseDictionary(table, 1, kScript, free);
    ASSERT_FALSE(choice.entries.empty());

    // Measured independently: a fresh table with and without the entries.
    CharTable plain;
    ASSERT_EQ(plain.load(ws.path("t.txt")).font, 1);
    const std::int64_t before = text::EncodedSize(plain, 1, kScript);
    std::int64_t steps = 0;
    for (const text::DictionaryEntry& e : choice.entries) {
        plain.setText(0, e.code, e.text);
        steps += e.saving;
        EXPECT_GT(e.saving, 0) << e.text;
        EXPECT_GE(e.text.size(), 2u);
        // Only letters, spaces and the like: no line break, no part of a
        // control code's text, no raw byte form.
        EXPECT_EQ(e.text.find_first_of("\n<>@[]"), std::string::npos) << e.text;
    }
    const std::int64_t after = text::EncodedSize(plain, 1, kScript);
    EXPECT_EQ(choice.before, before);
    EXPECT_EQ(choice.after, after);
    EXPECT_EQ(steps, before - after);
    EXPECT_LT(after, before);
    // "the " is the word worth most here.
    EXPECT_EQ(choice.entries[0].text.substr(0, 3), "the");
    // The unencodable string counts for nothing either way.
    EXPECT_FALSE(plain.encode(1, kScript.back()));
}

TEST(DictionaryChoice, CodeLists) {
    struct Case {
        std::string list;
        std::vector<std::uint8_t> codes; // empty: refused
    };
    const std::vector<Case> cases = {
        {"80", {0x80}},
        {"80-82,F0, a0", {0x80, 0x81, 0x82, 0xF0, 0xA0}},
        {"FE-FF,FF", {0xFE, 0xFF}},
        {"", {}},
        {"82-80", {}},
        {"100", {}},
        {"80,,81", {}},
        {"G0", {}},
    };
    for (const Case& c : cases) {
        const auto codes = text::ReadCodeList(c.list);
        if (c.codes.empty()) {
            EXPECT_FALSE(codes) << c.list;
        } else {
            EXPECT_EQ(codes, c.codes) << c.list;
        }
    }
}

TEST(DictionaryCommand, WritesTheTableAndOneLinePerEntry) {
    Workspace ws;
    ws.write("t.txt", AsciiTable());
    std::string script = "load \"t.txt\"\r\n";
    for (std::size_t i = 0; i < kScript.size(); ++i) {
        std::string text = kScript[i];
        for (char& c : text) {
            c = c == ' ' ? '_' : c;
        }
        script += FormatText("[%04X]\r\n", static_cast<unsigned>(i));
        std::size_t p = 0;
        while (p <= text.size()) {
            const std::size_t end = std::min(text.find('\n', p), text.size());
            script += text.substr(p, end - p) + "\r\n";
            p = end + 1;
        }
    }
    ws.write("script.txt", script);
    auto run = ws.run({"t.txt", "w", "script.txt", "80-83", "dict.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    CharTable table;
    ASSERT_EQ(table.load(ws.path("dict.txt")).font, 1);
    std::vector<std::string> lines;
    for (std::size_t p = 0; p < run.output.size();) {
        const std::size_t end = run.output.find('\n', p);
        lines.push_back(run.output.substr(p, end - p));
        p = end + 1;
    }
    ASSERT_GE(lines.size(), 2u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // Saving in five columns, the code, the text.
        const std::string code = lines[i].substr(6, 2);
        const auto t = table.text(0, std::stoi(code, nullptr, 16));
        ASSERT_TRUE(t) << lines[i];
        EXPECT_EQ(lines[i].substr(9), *t);
    }
    // The total is the difference between the script encoded with the
    // table given and with the table written.
    CharTable given;
    ASSERT_EQ(given.load(ws.path("t.txt")).font, 1);
    const std::int64_t before = text::EncodedSize(given, 1, kScript);
    const std::int64_t after = text::EncodedSize(table, 1, kScript);
    EXPECT_EQ(lines.back(),
              FormatText("%d entries save %lld bytes: %lld bytes become %lld.",
                         static_cast<int>(lines.size() - 1), static_cast<long long>(before - after),
                         static_cast<long long>(before), static_cast<long long>(after)));

    struct Failure {
        std::string codes;
        std::string message;
    };
    for (const Failure& f : std::vector<Failure>{{"80-8X", "Not a list of codes: 80-8X"},
                                                 {"41", "Code 41 is not free in the table."},
                                                 {"F1", "Code F1 is not free in the table."}}) {
        auto bad = ws.run({"t.txt", "w", "script.txt", f.codes, "out.txt"});
        EXPECT_EQ(bad.status, 255);
        EXPECT_EQ(bad.output, f.message + "\n");
        EXPECT_FALSE(ws.exists("out.txt"));
    }
}

} // namespace
