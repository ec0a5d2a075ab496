// The text box of a script: lines wider than linewidth and pages longer
// than pagelines are warned about, naming string, line and width; wrap
// breaks lines at spaces; a code without a width stops the run.
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Workspace;

struct Insertion {
    int status;
    std::string output;
    std::string errors;
    // The 16 bytes from 8000h on, where the text goes; EE marks a byte the run left alone.
    Bytes text;
};

Insertion Insert(const std::string& statements, const std::string& strings) {
    Workspace ws;
    ws.write("game.smd", Bytes(0x10000, 0xEE));
    ws.write("box.txt", "[00] terminal [01] newline [20] \" \" width 4 [61] \"a\" width 8 "
                        "[62] \"b\" width 8 [78] \"x\"\r\n");
    ws.write("script.txt", "load \"box.txt\"\r\n" + statements +
                               "textaddress 8000h\r\npointertable 100h\r\npointersize 2\r\n" +
                               strings);
    auto run = ws.run({"game.smd", "t", "script.txt"});
    const Bytes image = ws.readBytes("game.smd").value_or(Bytes(0x10000));
    return {run.status, run.output, run.errors,
            Bytes(image.begin() + 0x8000, image.begin() + 0x8010)};
}

TEST(TextBox, WarnsForEveryLineAndPageThatDoesNotFit) {
    // With a and b 8 wide and the space, written _, 4 wide, abab is exactly 32 and passes, ababa
    // is 40, and ab_ab_ab is 6 * 8 + 2 * 4 = 56. String 1 also has three lines where two fit.
    // These are warnings, so the status stays 0.
    const Insertion r = Insert("linewidth 32\r\npagelines 2\r\n",
                               "[0]\r\nabab\r\n[1]\r\nababa\r\nab\r\nab\r\n[2]\r\nab_ab_ab\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "script.txt:string 0001, line 1 is 40 pixels wide; the box holds 32\n"
                        "script.txt:string 0001, page 1 has 3 lines; the box holds 2\n"
                        "script.txt:string 0002, line 1 is 56 pixels wide; the box holds 32\n");
    // 5 + 12 + 9 bytes, line breaks and terminals included, out of the 32768 from 8000h to the
    // image's end.
    EXPECT_EQ(r.output, "script.txt:3 strings - 26/32768 (0%)\n");
}

TEST(TextBox, WrapBreaksAtSpaces) {
    const Insertion r = Insert("linewidth 40\r\nwrap\r\n", "[0]\r\nab_ab_ab\r\n[1]\r\nabab\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    // "ab ab" takes 36 of 40 and a third word would make 56, so the second space becomes the line
    // break 01 instead of gaining one beside it.
    EXPECT_EQ(r.text, (Bytes{0x61, 0x62, 0x20, 0x61, 0x62, 0x01, 0x61, 0x62, 0x00, 0x61, 0x62, 0x61,
                             0x62, 0x00, 0xEE, 0xEE}));
}

TEST(TextBox, CodesWithoutWidthAndBadStatements) {
    struct Case {
        std::string statements;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"linewidth 32\r\n", "script.txt:9,1:Code 78 has no width"},
        {"linewidth 0\r\n", "script.txt:2,11:Expected number above 0, found '0'."},
        {"pagelines x\r\n", "script.txt:2,10:Expected number, found 'x'."},
    };
    for (const Case& c : cases) {
        const Insertion r = Insert(c.statements, "[0]\r\nab\r\n[1]\r\naxb\r\n");
        EXPECT_EQ(r.status, 255) << c.statements;
        EXPECT_EQ(r.output, c.output + "\n") << c.statements;
    }
    // Without widths in use the code needs none.
    EXPECT_EQ(Insert("", "[0]\r\naxb\r\n").status, 0);
}

} // namespace
