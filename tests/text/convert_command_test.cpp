// The c command end to end: Thingy tables in, table files out.
#include "support/workspace.h"

#include "text/char_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::Workspace;

// Entries are written in the order of their codes, not of the input: /00 stands last in the source
// and first in the result. The padding after [00] lines its text up with that of four-digit codes.
TEST(ConvertCommand, WritesTheTableByteForByte) {
    Workspace ws;
    ws.enableLog();
    ws.write("jp.tbl", "41=A\r\n42=B\r\n/00\r\n");
    auto r = ws.run({"jp.tbl", "c", "jp.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(ws.read("jp.txt"), "; Kelvarin table\r\n\r\n"
                                 "[00]   terminal\r\n"
                                 "[41]   \"A\"\r\n"
                                 "[42]   \"B\"\r\n"
                                 "\r\n");
    const std::string log = ws.log();
    // The two calls must follow each other directly in the log; a search is used because other
    // text may surround them.
    EXPECT_NE(log.find("Kelvarin_LoadFont(\"jp.tbl\")\r\nKelvarin_SaveFont(\"jp.txt\")\r\n"),
              std::string::npos)
        << log;
}

TEST(ConvertCommand, EveryPrefixAndTwoByteCodes) {
    Workspace ws;
    // Both comment forms come first and leave no trace in the output. In "41=A=B" the first '='
    // ends the code and the second belongs to the text; the blank after "20=" is text as well,
    // while the blanks before "42" are skipped.
    ws.write("all.tbl", "# a comment line\n"
                        "(another\n"
                        "/FF=\n"
                        "*FE=\n"
                        "$F0=1\n"
                        "$F1=2 trailing words\n"
                        "$8150=1\n"
                        "41=A=B\n"
                        "20= \n"
                        "22=say \"hi\"\n"
                        "8140=x\n"
                        "  \t42=@\n");
    auto r = ws.run({"all.tbl", "c", "out.txt"});
    ASSERT_EQ(r.status, 0) << r.output;
    // A '$' line gives a count of parameter bytes and no text, so a text is made from the code:
    // one byte becomes '@', a second one the byte keyword. The plain '@' of 42 needs no_param, or
    // it would be read as a parameter later. Two-byte codes come after the one-byte ones and keep
    // the order of the source, 8150 before 8140.
    EXPECT_EQ(ws.read("out.txt"), "; Kelvarin table\r\n\r\n"
                                  "[20]   \" \"\r\n"
                                  "[22]   \"say \"hi\"\"\r\n"
                                  "[41]   \"A=B\"\r\n"
                                  "[42]   \"@\" no_param\r\n"
                                  "[F0]   \"<F0 @>\"\r\n"
                                  "[F1]   \"<F1 @>\" byte\r\n"
                                  "[FE]   newline\r\n"
                                  "[FF]   terminal\r\n"
                                  "\r\n"
                                  "[8150] \"<8150 @>\"\r\n"
                                  "[8140] \"x\"\r\n");
}

TEST(ConvertCommand, LineBreakRightAfterTheCode) {
    struct Case {
        std::string table;
        std::string line41;
    };
    // A code without '=' has the empty text, whatever the line end; the
    // next line keeps its meaning.
    const std::vector<Case> cases = {
        {"41\r\n42=B\r\n/00\r\n", "[41]  \r\n[42]   \"B\"\r\n"},
        {"41\n42=B\n/00\n", "[41]  \r\n[42]   \"B\"\r\n"},
        {"41\r42=B\r/00", "[41]  \r\n[42]   \"B\"\r\n"},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.write("t.tbl", c.table);
        auto r = ws.run({"t.tbl", "c", "t.txt"});
        ASSERT_EQ(r.status, 0) << r.output;
        // The output has CR LF in all three cases, whatever the input used.
        EXPECT_EQ(ws.read("t.txt"),
                  "; Kelvarin table\r\n\r\n[00]   terminal\r\n" + c.line41 + "\r\n");
    }
}

// End and line-break codes keep their texts, and a plain '@' stays plain
// when the written table is loaded again.
TEST(ConvertCommand, EditorFormsSurviveTheConversion) {
    Workspace ws;
    // As an editor saves it: a byte-order mark, a blank first line.
    ws.write("t.tbl", "\xEF\xBB\xBF\r\n /FF=<END>\r\n*FE=<br>\r\n40=@\r\n41=A");
    auto r = ws.run({"t.tbl", "c", "t.txt"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ws.read("t.txt"), "; Kelvarin table\r\n\r\n"
                                "[40]   \"@\" no_param\r\n"
                                "[41]   \"A\"\r\n"
                                "[FE]   \"<br>\" newline\r\n"
                                "[FF]   \"<END>\" terminal\r\n"
                                "\r\n");
    CharTable table;
    ASSERT_EQ(table.load(ws.path("t.txt")).font, 1);
    // Without no_param in the written file, the '@' would have set ENTRY_PARAM here.
    EXPECT_EQ(table.slot(0).entryFlags[0x40], 0);
    // The text "<br>" and the line break after it make one code, FE, not two. The end code FF is
    // added although the string does not contain it.
    EXPECT_EQ(table.encode(1, "@A<br>\nA"),
              (std::vector<std::uint8_t>{0x40, 0x41, 0xFE, 0x41, 0xFF}));
}

TEST(ConvertCommand, FailuresPrintTheirMessageAndWriteNothing) {
    struct Case {
        std::string table; // empty: no table file
        std::string output;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"41=A\n4G=x\n/00\n", "out.txt", "t.tbl:2,2:Expected =, found 'G'."},
        {"41=A\r42=B\r4G=x\r/00", "out.txt", "t.tbl:3,2:Expected =, found 'G'."},
        {"/00\r\n$F0=x\r\n", "out.txt", "t.tbl:2,5:Unsupported data length:"},
        {"/00\r\n$F0=17\r\n", "out.txt", "t.tbl:2,5:Unsupported data length:"},
        {"/00\n$F0", "out.txt", "t.tbl:2,4:Unsupported data length:"},
        // The line break after the digits is read in the place of '=': the
        // count is missing right after it.
        {"/00\r\n$F0\r\n", "out.txt", "t.tbl:2,5:Unsupported data length:"},
        {"/00\n41=A\n42=B\n$F1\n", "out.txt", "t.tbl:5,1:Unsupported data length:"},
        {"/00\n123456=x\n", "out.txt", "t.tbl:2,1:Unknown command: 123456"},
        {"41=A\n", "out.txt", "t.tbl contains no terminal codes."},
        {"", "out.txt", "Error opening t.tbl."},
        {"/00\n", "missing/out.txt", "Error creating missing/out.txt."},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.enableLog();
        if (!c.table.empty()) {
            ws.write("t.tbl", c.table);
        }
        auto r = ws.run({"t.tbl", "c", c.output});
        // The program's -1 reaches the shell as 255, and the message goes to standard output, not
        // to standard error.
        EXPECT_EQ(r.status, 255) << c.table;
        EXPECT_EQ(r.output, c.message + "\n") << c.table;
        EXPECT_FALSE(ws.exists("out.txt")) << c.table;
    }
}

TEST(ConvertCommand, TableFilesConvertToo) {
    // Any name without the tbl extension is read as a table file; the
    // marks the writer cannot express are lost.
    Workspace ws;
    // The rule, the second font's {a} and the no_encode mark are what gets lost here; the
    // parameter marks of F0 and F1 have a written form and must come through.
    ws.write("src.txt", "fontrule = 1, romanji\n[00] terminal [01] newline\n[41] \"A\" {a}\n"
                        "[F0] \"<F0 @>\" byte\n[F1] \"<F1>\" byte byte [FF] no_encode \"?\"\n"
                        "[8140] \"k\" [8141] \"g\"\n");
    auto r = ws.run({"src.txt", "c", "dst.txt"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ws.read("dst.txt"), "; Kelvarin table\r\n\r\n"
                                  "[00]   terminal\r\n"
                                  "[01]   newline\r\n"
                                  "[41]   \"A\"\r\n"
                                  "[F0]   \"<F0 @>\" byte\r\n"
                                  "[F1]   \"<F1>\" byte byte\r\n"
                                  "[FF]   \"?\"\r\n"
                                  "\r\n"
                                  "[8140] \"k\"\r\n"
                                  "[8141] \"g\"\r\n");
    // The written table loads again to the same text.
    r = ws.run({"dst.txt", "c", "again.txt"});
    ASSERT_EQ(r.status, 0) << r.output;
    // Whatever the first conversion drops is gone by now, so a second one must reproduce the file
    // exactly.
    EXPECT_EQ(ws.read("again.txt"), ws.read("dst.txt"));
}

TEST(ConvertCommand, ExistingOutputIsReplaced) {
    Workspace ws;
    ws.write("t.tbl", "/00\n");
    // The old file is longer than the new table, so leftover bytes would show if it were
    // overwritten without being cut.
    ws.write("out.txt", std::string(1000, 'x'));
    auto r = ws.run({"t.tbl", "c", "out.txt"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ws.read("out.txt"), "; Kelvarin table\r\n\r\n[00]   terminal\r\n\r\n");
}

} // namespace
