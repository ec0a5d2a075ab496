// A NUL byte in a text input (a table file, a Thingy table, an insertion
// script, a patch file or a file it includes) is refused at its position,
// wherever it stands: at the start, in the middle, past the first 64 KiB
// or at the very end. The reader would take it for the end of the file
// and drop what follows; the image stays as it was.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

const std::string kTable = "[00] terminal\n[41] \"A\"\n[42] \"B\"\n";
const std::string kThingy = "/00=<end>\n41=A\n42=B\n";
const std::string kScript =
    "load \"table.txt\"\ntextaddress 000100h (16)\n[0000]\nAB\n[0001]\nBA\n";
const std::string kPatch = ".PATCH $001000:AA\n.PATCH $001001:BB\n";

// One text input, how the command reads it, and the file that gets NULs.
struct Input {
    const char* name;
    std::string file;                     // the file the NUL goes into
    std::string text;                     // its text without the NUL
    std::vector<std::string> args;        // the command line
    void (*prepare)(const Workspace& ws); // the files beside it
};

// Where the NUL goes: before the text, in its middle, past 64 KiB of
// comment lines, or after its last byte.
struct Place {
    const char* name;
    std::string (*make)(const std::string& text, std::string& expectedAt, char comment);
};

std::string AtStart(const std::string& text, std::string& at, char) {
    at = "1,1";
    return std::string(1, '\0') + text;
}

std::string InTheMiddle(const std::string& text, std::string& at, char) {
    // After the first line: the second line's first column.
    const std::size_t lineEnd = text.find('\n') + 1;
    at = "2,1";
    return text.substr(0, lineEnd) + std::string(1, '\0') + text.substr(lineEnd);
}

std::string Past64KiB(const std::string& text, std::string& at, char comment) {
    // 1000 comment lines of 80 bytes first, so that the NUL stands past
    // the first 64 KiB.
    std::string lines;
    for (int k = 0; k < 1000; ++k) {
        lines += std::string(1, comment) + std::string(78, '-') + "\n";
    }
    int textLines = 0;
    for (char c : text) {
        textLines += c == '\n';
    }
    at = std::to_string(1001 + textLines) + ",1";
    return lines + text + std::string(1, '\0');
}

std::string AtTheEnd(const std::string& text, std::string& at, char) {
    int textLines = 0;
    for (char c : text) {
        textLines += c == '\n';
    }
    at = std::to_string(1 + textLines) + ",1";
    return text + std::string(1, '\0');
}

const Place kPlaces[] = {
    {"AtStart", AtStart},
    {"InTheMiddle", InTheMiddle},
    {"Past64KiB", Past64KiB},
    {"AtTheEnd", AtTheEnd},
};

void Nothing(const Workspace&) {}
void Table(const Workspace& ws) {
    ws.write("table.txt", kTable);
}
void IncludingPatch(const Workspace& ws) {
    ws.write("main.pat", std::string(".INCLUDE \"inc.pat\"\n"));
}

std::vector<Input> Inputs() {
    return {
        {"TableFile", "t.txt", kTable, {"game.sfc", "l", "t.txt", "AB"}, Nothing},
        {"ThingyTable", "t.tbl", kThingy, {"game.sfc", "l", "t.tbl", "AB"}, Nothing},
        {"InsertionScript", "s.txt", kScript, {"game.sfc", "t", "s.txt"}, Table},
        {"PatchFile", "fix.pat", kPatch, {"game.sfc", "p", "fix.pat"}, Nothing},
        {"IncludedPatchFile", "inc.pat", kPatch, {"game.sfc", "p", "main.pat"}, IncludingPatch},
        {"ScriptForPairs", "s.txt", "[0000]\nAB\n[0001]\nBA\n", {"table.txt", "o", "s.txt"}, Table},
        {"ScriptForDictionary",
         "s.txt",
         "[0000]\nAB\n[0001]\nBA\n",
         {"table.txt", "w", "s.txt", "80", "d.txt"},
         Table},
    };
}

class NulByte : public testing::TestWithParam<Input> {};

TEST_P(NulByte, IsAnErrorAtItsPosition) {
    const Input& input = GetParam();
    const Bytes image = RomBuilder(0x10000).pattern().file();
    // The 64 KiB before a late NUL: comment lines where the language has
    // them (';' in table and patch files, '#' in Thingy tables), lines of
    // blanks and dashes before a script's header.
    const char comment = input.file == "t.tbl" ? '#' : input.file == "s.txt" ? ' ' : ';';
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        Workspace ws;
        ws.write("game.sfc", image);
        input.prepare(ws);
        std::string at;
        ws.write(input.file, place.make(input.text, at, comment));
        const auto result = ws.run(input.args);
        EXPECT_EQ(result.status, 255);
        const bool binaryStart = input.file == "fix.pat" && std::string(place.name) != "Past64KiB";
        // A NUL among the first 64 KiB of a patch file marks it as no
        // text at all.
        EXPECT_EQ(result.output,
                  binaryStart ? input.file + " does not seem to be a valid patch file.\n"
                              : input.file + ":" + at +
                                    ":NUL byte in a text file; nothing of the file was used.\n");
        EXPECT_EQ(ws.readBytes("game.sfc"), image);
    }
}

INSTANTIATE_TEST_SUITE_P(TextInputs, NulByte, testing::ValuesIn(Inputs()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
