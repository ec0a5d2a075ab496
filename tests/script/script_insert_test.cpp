// The inserter end to end: hand-written scripts inserted into a blank
// image, checking the summary, the bytes written and the run log.
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Workspace;

// The room sizes in the expected summaries follow from this size: a text address of 8000h without
// a size leaves 10000h - 8000h = 32768 bytes, and 9000h leaves 28672. Changing it means
// recomputing those totals and the out-of-range addresses in the error cases.
constexpr std::int32_t kImageSize = 0x10000;

// What one run leaves behind, copied out of its workspace so that a test can look at it after the
// workspace object is gone. The members are filled by position in Insert's return statement, so
// their order matters.
struct Insertion {
    int status = 0;
    std::string output;
    Bytes image;
    std::string log;

    // The range is not checked here: offset + length must lie within the image. Tests usually ask
    // for one byte more than they expect to be written, so that an EEh at the end shows where
    // writing stopped.
    Bytes at(std::int32_t offset, std::size_t length) const {
        return Bytes(image.begin() + offset, image.begin() + offset + std::ptrdiff_t(length));
    }
};

// Runs `t` with `script` on a blank Genesis image (no header, no
// checksum) of 64 KiB filled with EEh.
Insertion Insert(const std::string& script, std::int32_t size = kImageSize,
                 const std::string& command = "t") {
    Workspace ws;
    // EEh differs from the terminal code 00 and from the text and pointer bytes expected in these
    // tests, so an untouched byte can be told from a written zero.
    ws.write("game.smd", Bytes(std::size_t(size), 0xEE));
    ws.write("table.txt", script_fixtures::TableFile());
    // Two tables that do not load, for the messages of a load line.
    ws.write("bad.txt", "[00] terminal\r\n[41] A\r\n");
    // This table parses, but none of its entries is a terminal code, so it fails for another
    // reason than bad.txt does.
    ws.write("none.txt", "[41] \"A\"\r\n");
    ws.write("script.txt", script);
    ws.enableLog();
    auto run = ws.run({"game.smd", command, "script.txt"});
    // A missing image becomes an empty vector, which then fails the comparisons with a full image.
    return {run.status, run.output, ws.readBytes("game.smd").value_or(Bytes{}), ws.log()};
}

// The result includes the terminal code, so Text("Hello") is 6 bytes and Text("") is one.
Bytes Text(const std::string& text) {
    return script_fixtures::Encode(text);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const std::string kHead = "load \"table.txt\"\r\n";

TEST(ScriptInsert, EqualStringsAndTailsReuseBytes) {
    Insertion r = Insert(kHead + "textaddress 8000h\r\npointertable 100h\r\npointersize 2\r\n"
                                 "firstpointer 8000h\r\n"
                                 "[0]\r\nHello\r\n[1]\r\nBye\r\n[2]\r\nHello\r\n[3]\r\nllo\r\n"
                                 "[4]\r\nEnd\r\n");
    EXPECT_EQ(r.status, 0);
    // Hello takes 6 bytes, Bye 4 and End 4, which makes 14; the second Hello and "llo" add
    // nothing.
    EXPECT_EQ(r.output, "script.txt:5 strings - 14/32768 (0%)\n");
    EXPECT_EQ(r.at(0x8000, 15), Join({Text("Hello"), Text("Bye"), Text("End"), {0xEE}}));
    // Low byte first: Hello at 8000h, Bye at 8006h, Hello again at 8000h, "llo" two bytes into
    // Hello at 8002h, and End at 800Ah, straight after Bye.
    EXPECT_EQ(r.at(0x100, 11),
              (Bytes{0x00, 0x80, 0x06, 0x80, 0x00, 0x80, 0x02, 0x80, 0x0A, 0x80, 0xEE}));
    // The repeated Hello saves its 6 bytes, and "llo" with its terminal code saves 4.
    EXPECT_NE(r.log.find("  reusing pointer, bytes saved=6\r\n"), std::string::npos);
    EXPECT_NE(r.log.find("  reusing pointer, bytes saved=4\r\n"), std::string::npos);
    EXPECT_NE(r.log.find("Kelvarin_InsertFromFile(1,\"script.txt\")\r\n"
                         "Kelvarin_LoadFont(\"table.txt\")\r\n"
                         "  textaddress=0x8000\r\n  pointertable=0x100\r\n  pointersize=0x2\r\n"
                         "  firstpointer=0x8000\r\n"),
              std::string::npos);
}

// Scripts whose lines end with a lone CR, LF or CR LF insert alike.
TEST(ScriptInsert, LineEndsOfEveryKind) {
    const std::string script = kHead +
                               "textaddress 8000h\r\npointertable 100h\r\npointersize 2\r\n"
                               "firstpointer 8000h\r\n[0]\r\nTwo\r\nlines\r\n[1]\r\nEnd\r\n";
    const Insertion crlf = Insert(script);
    EXPECT_EQ(crlf.output, "script.txt:2 strings - 14/32768 (0%)\n");
    // The line end inside the first string becomes a single line break code, giving 10 bytes,
    // while the one before the next marker is not part of the text. With the 4 bytes of End this
    // makes the 14 of the summary.
    EXPECT_EQ(crlf.at(0x8000, 14), Join({Text("Two\nlines"), Text("End")}));
    for (const char* end : {"\r", "\n"}) {
        std::string other;
        for (std::size_t p = 0; p < script.size(); ++p) {
            // Each CR LF pair is swapped for the single character, and the extra step below skips
            // its LF. Any other character is copied as it is.
            if (script.compare(p, 2, "\r\n") == 0) {
                other += end;
                ++p;
            } else {
                other += script[p];
            }
        }
        const Insertion r = Insert(other);
        EXPECT_EQ(r.output, crlf.output) << other;
        EXPECT_EQ(r.image, crlf.image) << other;
    }
}

TEST(ScriptInsert, FrequencyTwoWithSplitTables) {
    // Pairs (A, B), (C, D), (A, B), (E): one pointer per pair, the third
    // pair found again; each entry writes one byte into each table.
    const std::string strings = "[0]\r\nA\r\n[1]\r\nB\r\n[2]\r\nC\r\n[3]\r\nD\r\n[4]\r\nA\r\n"
                                "[5]\r\nB\r\n[6]\r\nE\r\n";
    Insertion withBank = Insert(kHead +
                                "textaddress 9000h\r\nfirstpointer 123400h\r\n"
                                "pointertablelow 200h pointertablehigh 300h\r\n"
                                "pointertablebank 400h pointerfrequency 2\r\n" +
                                strings);
    // Five distinct strings of 2 bytes each make 10; the repeated pair is counted among the 7
    // strings but takes no room.
    EXPECT_EQ(withBank.output, "script.txt:7 strings - 10/28672 (0%)\n");
    EXPECT_EQ(withBank.at(0x9000, 10),
              Join({Text("A"), Text("B"), Text("C"), Text("D"), Text("E")}));
    // The pairs start at offsets 0, 4, 0 and 8 from the first pointer 123400h. Their low bytes
    // differ, while the high byte 34h and the bank byte 12h stay the same in each entry.
    EXPECT_EQ(withBank.at(0x200, 5), (Bytes{0x00, 0x04, 0x00, 0x08, 0xEE}));
    EXPECT_EQ(withBank.at(0x300, 5), (Bytes{0x34, 0x34, 0x34, 0x34, 0xEE}));
    EXPECT_EQ(withBank.at(0x400, 5), (Bytes{0x12, 0x12, 0x12, 0x12, 0xEE}));

    Insertion noBank = Insert(kHead +
                              "textaddress 9000h\r\nfirstpointer 123400h\r\n"
                              "pointertablelow 200h pointertablehigh 300h\r\n"
                              "pointerfrequency 2\r\n" +
                              strings);
    EXPECT_EQ(noBank.at(0x300, 5), (Bytes{0x34, 0x34, 0x34, 0x34, 0xEE}));
    // With no bank table named, the 12h of the pointer is written nowhere, and 400h keeps its
    // fill.
    EXPECT_EQ(noBank.at(0x400, 1), (Bytes{0xEE}));
}

TEST(ScriptInsert, FourByteEntriesAreWrittenWhole) {
    Insertion r = Insert(kHead + "textaddress 8000h\r\nfirstpointer FF008000h\r\n"
                                 "pointertable 100h\r\npointersize 4\r\n[0]\r\nAB\r\n[1]\r\nC\r\n");
    // FF008000h is stored low byte first, top byte included. "AB" and its terminal code take 3
    // bytes, so the second entry is FF008003h.
    EXPECT_EQ(r.at(0x100, 9), (Bytes{0x00, 0x80, 0x00, 0xFF, 0x03, 0x80, 0x00, 0xFF, 0xEE}));
}

TEST(ScriptInsert, BlockSizeExactFitOneByteMoreAndTheCut) {
    const std::string table = "pointertable 100h\r\npointersize 2\r\n[0]\r\nAB\r\n[1]\r\nCD\r\n";
    Insertion fits = Insert(kHead + "textaddress 8000h (6)\r\n" + table);
    // Both strings take 3 bytes with their terminal codes, so 6 bytes fill the room exactly; a
    // room of 5 is one too few.
    EXPECT_EQ(fits.output, "script.txt:2 strings - 6/6 (100%)\n");
    Insertion over = Insert(kHead + "textaddress 8000h (5)\r\n" + table);
    EXPECT_EQ(over.status, 255);
    EXPECT_EQ(over.output, "script.txt:Too much space used - 6/5 (120%)\n");
    EXPECT_EQ(over.image, Bytes(kImageSize, 0xEE)); // nothing saved
    // Without a size the room runs to the end of the image, and never
    // past FFFFFh bytes.
    Insertion open = Insert(kHead + "textaddress 0F000h\r\n" + table);
    EXPECT_EQ(open.output, "script.txt:2 strings - 6/4096 (0%)\n");
    // The size is decimal and does fit this 2 MiB image (1000h + 2000000 is below 200000h), so the
    // 1048575 in the summary comes from the cap and not from the end of the image.
    Insertion big = Insert(kHead + "textaddress 1000h (2000000)\r\n" + table, 0x200000);
    EXPECT_EQ(big.output, "script.txt:2 strings - 6/1048575 (0%)\n");
}

TEST(ScriptInsert, TextLineRules) {
    Insertion r = Insert(kHead + "textaddress 8000h\r\n"
                                 "[first]\r\n"
                                 "Hello_world ;comment\r\n"
                                 "; a comment line\r\n"
                                 "\r\n"
                                 "after comment\r\n"
                                 "\r\n"
                                 "[second] the rest of a marker line is ignored\r\n"
                                 " ; an indented comment is an empty text line\r\n"
                                 "  lead\r\n"
                                 "[0A]x\r\n"
                                 "\r\n"
                                 "ends in_\r\n"
                                 "[X\r\n"
                                 "[0A0B]\r\n"
                                 "last");
    // The 52 bytes are 27 + 19 + 1 + 5. "[X" starts a string even without its closing bracket, and
    // with no text before the next marker it is one terminal code. "[0A0B]" starts a string too,
    // whereas "[0A]x" stays text of the second one. An underscore gives a space, which keeps the
    // one at the end of "ends in ".
    EXPECT_EQ(r.output, "script.txt:4 strings - 52/32768 (0%)\n");
    // Without a pointer table the strings follow one another. [0A] is the
    // raw byte 0A; 01 is the line break.
    EXPECT_EQ(r.at(0x8000, 53), Join({Text("Hello world\n\nafter comment"),
                                      {' ', ' ', 'l', 'e', 'a', 'd', 0x01, 0x0A, 'x', 0x01},
                                      Text("ends in "),
                                      Text(""),
                                      Text("last"),
                                      {0xEE}}));
}

TEST(ScriptInsert, EdgesOfTheTextPart) {
    // Ends right after the first "[": one string, no bytes, empty tables.
    Insertion empty =
        Insert(kHead + "textaddress 8000h\r\npointertable 100h\r\npointersize 2\r\n[");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.output, "script.txt:1 strings - 0/32768 (0%)\n");
    EXPECT_EQ(empty.image, Bytes(kImageSize, 0xEE));
    // No "[" at all: nothing is inserted, and the summary says so.
    Insertion header = Insert(kHead + "textaddress 8000h\r\n");
    EXPECT_EQ(header.status, 0);
    // The room is given as 0 too, although a text address was set.
    EXPECT_EQ(header.output, "script.txt:0 strings - 0/0 (0%)\n");
    EXPECT_EQ(header.image, Bytes(kImageSize, 0xEE));
    // A last string without text gets no pointer.
    Insertion last = Insert(kHead + "textaddress 8000h\r\npointertable 100h\r\npointersize 1\r\n"
                                    "[0]\r\nA\r\n[1]\r\n");
    // The marker still counts as a string, but the 2 bytes are those of "A" alone. The second
    // table entry, at 101h, therefore keeps its fill.
    EXPECT_EQ(last.output, "script.txt:2 strings - 2/32768 (0%)\n");
    EXPECT_EQ(last.at(0x100, 2), (Bytes{0x00, 0xEE}));
}

TEST(ScriptInsert, HeaderAndTextErrors) {
    struct Case {
        std::string script;
        std::string output;
    } cases[] = {
        {kHead + "pointertable xyz\r\n[", "script.txt:2,13:Expected address, found 'x'."},
        {kHead + "textaddress 8000h (20\r\n[", "script.txt:3,1:Expected ), found '['."},
        {kHead + "textaddress (20)\r\n[", "script.txt:2,13:Expected number, found '('."},
        {kHead + "textaddress 8000h ()\r\n[", "script.txt:2,20:Expected number, found ')'."},
        {"load table.txt\r\n[", "script.txt:1,6:Expected filename, found 't'."},
        {kHead + "pointersize\r\n\r\n[", "script.txt:4,1:Expected number, found '['."},
        {kHead + "12\r\n[", "script.txt:2,1:Unknown command: 12"},
        {kHead + "  bogus\r\n[", "script.txt:2,3:Unknown command: b"},
        {kHead + "pointerfrequency 0\r\n[", "script.txt:2,18:Expected number above 0, found '0'."},
        {kHead + "pointersize 5\r\n[", "script.txt:2,13:Expected 1, 2, 3 or 4, found '5'."},
        {kHead + "textaddress 8000h (0)\r\n[",
         "script.txt:2,20:Expected number above 0, found '0'."},
        {kHead + "textaddress 20000h\r\n[",
         "script.txt:2,13:Expected address inside the image, found '20000h'."},
        {kHead + "textaddress 0F000h (1001h)\r\n[",
         "script.txt:2,21:Expected size within the image, found '1001h'."},
        {kHead + "textaddress 8000h\r\npointertable 0FFFFh\r\npointersize 2\r\n[0]\r\nA\r\n",
         "script.txt:3,14:Expected table inside the image, found '0FFFFh'."},
        {kHead + "pointertable 100h\r\n[0]\r\n", "script.txt:Text address unspecified."},
        {kHead + "textaddress 8000h\r\n[0]\r\nA\r\n[1]\r\nnot \xC3\xA9ncodable\r\n[2]\r\nB\r\n",
         "script.txt:6,5:Unable to encode: \xC3\xA9"}, // the character, where it stands
        {"load \"missing.txt\"\r\n[", "Error opening missing.txt."},
        // A table that fails to load is reported at its own file and line.
        {"load \"bad.txt\"\r\n[", "bad.txt:2,6:Unknown command: A"},
        {"load \"none.txt\"\r\n[", "none.txt contains no terminal codes."},
    };
    for (const auto& c : cases) {
        Insertion r = Insert(c.script);
        EXPECT_EQ(r.status, 255) << c.script;
        EXPECT_EQ(r.output, c.output + "\n") << c.script;
        // The image must be unchanged even where the error comes late, as with the character that
        // cannot be encoded after a first string that can.
        EXPECT_EQ(r.image, Bytes(kImageSize, 0xEE)) << c.script;
    }
    // Here the script itself is missing, so the message has no line or column. Insert always
    // writes a script, hence the separate workspace.
    Workspace ws;
    ws.write("game.smd", Bytes(16, 0));
    auto run = ws.run({"game.smd", "t", "nothere.txt"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, "Error opening nothere.txt.\n");
}

TEST(ScriptInsert, SecondFontAndFirstPointerWithoutValue) {
    // firstpointer without a value on its line changes nothing; the next
    // line is read as a statement.
    Insertion r = Insert(kHead + "firstpointer\r\ntextaddress 8000h\r\npointertable 100h\r\n"
                                 "pointersize 2\r\n[0]\r\nA\r\n[1]\r\nB\r\n");
    EXPECT_EQ(r.output, "script.txt:2 strings - 4/32768 (0%)\n");
    // The first pointer stays 0, so the entries are plain offsets into the text: 0 for "A" and 2
    // for "B".
    EXPECT_EQ(r.at(0x100, 4), (Bytes{0x00, 0x00, 0x02, 0x00}));
}

} // namespace
