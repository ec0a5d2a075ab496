// The encoding statement of a script: without it strings take the
// longest matching text at each step, with "encoding shortest" the
// fewest bytes, and the run says how many bytes that saved.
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
    Bytes text;
};

Insertion Insert(const std::string& statement) {
    Workspace ws;
    ws.write("game.smd", Bytes(0x10000, 0xEE));
    // "th" first leaves e, r, e alone; "t" and "here" take two bytes.
    ws.write("dict.txt", "[00] terminal [65] \"e\" [68] \"h\" [72] \"r\" [74] \"t\" "
                         "[80] \"th\" [81] \"here\"\r\n");
    ws.write("script.txt", "load \"dict.txt\"\r\n" + statement +
                               "textaddress 8000h\r\npointertable 100h\r\npointersize 2\r\n"
                               "[0]\r\nthere\r\n[1]\r\nther\r\n");
    auto run = ws.run({"game.smd", "t", "script.txt"});
    const Bytes image = ws.readBytes("game.smd").value_or(Bytes(0x10000));
    return {run.status, run.output, Bytes(image.begin() + 0x8000, image.begin() + 0x8009)};
}

TEST(EncodingStatement, ShortestSavesBytesAndSaysHowMany) {
    const Insertion longest = Insert("");
    EXPECT_EQ(longest.status, 0);
    EXPECT_EQ(longest.output, "script.txt:2 strings - 9/32768 (0%)\n");
    EXPECT_EQ(longest.text, (Bytes{0x80, 0x65, 0x72, 0x65, 0x00, 0x80, 0x65, 0x72, 0x00}));
    EXPECT_EQ(Insert("encoding longest\r\n").text, longest.text);

    const Insertion shortest = Insert("encoding shortest\r\n");
    EXPECT_EQ(shortest.status, 0);
    EXPECT_EQ(shortest.output, "script.txt:2 strings - 7/32768 (0%)\n"
                               "The shortest encoding saved 2 bytes.\n");
    // "ther" gains nothing and keeps the longest-match bytes.
    EXPECT_EQ(shortest.text, (Bytes{0x74, 0x81, 0x00, 0x80, 0x65, 0x72, 0x00, 0xEE, 0xEE}));

    const Insertion bad = Insert("encoding fast\r\n");
    EXPECT_EQ(bad.status, 255);
    EXPECT_EQ(bad.output, "script.txt:2,11:Expected shortest/longest, found 'f'.\n");
}

} // namespace
