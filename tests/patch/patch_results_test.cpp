// The patch session and the patch-file operations return their failures:
// the Diagnostic carries what the error record used to receive, and the
// record is left alone until a caller reports it.
#include "patch_fixture.h"

#include "driver/process_state.h"
#include "patch/patch_file.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace patch_testing;

// A last error no patch operation sets, to see that none stores one.
void MarkTheRecord() {
    TheErrorRecord().set(KVMSG_PATCH_SUCCESS, "untouched", 7, 8, "a", "b", "c", "d");
}

void ExpectTheRecordUntouched(const std::string& context) {
    const ErrorRecord& record = TheErrorRecord();
    EXPECT_EQ(record.code, KVMSG_PATCH_SUCCESS) << context;
    EXPECT_EQ(record.file.value_or(""), "untouched") << context;
    EXPECT_EQ(record.line, 7) << context;
    EXPECT_EQ(record.data[3].value_or(""), "d") << context;
}

Error AsError(const Diagnostic& d) {
    return {d.id, d.file.value_or(""), d.line, d.column, d.data[0], d.data[1], d.data[2]};
}

// Every failure a patch file can have, from each place that makes one:
// a statement at its line, a block written at the end of the input or at
// the next .ADDRESS, a recording left open, an included file, labels and
// macro replays. compile() returns each failure in turn without storing
// it; compileLines() stores the same values for callers that read the
// record.
TEST(PatchResults, CompileReturnsWhatCompileLinesStores) {
    const char* texts[] = {
        "LDA #$12\n.FOO 1\nhello world\n$x zz\n.ENDM\n",
        ".ADDRESS $C08000 (2)\nnop\nnop\nnop\n.ADDRESS $C09000\nlda (((\n",
        ".ADDRESS $FFFFFF\n.BYTE 1, 2\n",
        ".ADDRESS $C08000\n.POINTER 2@$001000\nnop\n.ADDRESS $C09000\nrts",
        "; first\n  wait .MACRO\nnop",
        ".INCLUDE \"missing.inc\"\n.INCLUDE \"main.pat\"\n.PATCH $C08000:0G\n",
        "m .MACRO\n  lda ?1\n.ENDM\n.ADDRESS $C0A000\n  _m #1\n  _n\n  bra nowhere\n",
        ".ADDRESS $C08000\n.ASSUME MODE:12\n.CHECKSUM x\nmvn 1\njmp ((1))\n",
    };
    for (const char* text : texts) {
        Harness stored(text);
        const std::vector<Error> expected = stored.run();
        ASSERT_FALSE(expected.empty()) << text;

        Harness returned(text);
        std::vector<Error> failures;
        MarkTheRecord();
        for (Status compiled = returned.session->compile(); !compiled;
             compiled = returned.session->compile()) {
            EXPECT_FALSE(compiled.diagnostic().reported) << text;
            failures.push_back(AsError(compiled.diagnostic()));
            ASSERT_LT(failures.size(), 50u) << text;
        }
        ExpectTheRecordUntouched(text);
        EXPECT_EQ(failures, expected) << text;
        EXPECT_EQ(returned.target.queued, stored.target.queued) << text;
    }
}

// An image that refuses a write has stored and logged its failure: the
// session passes it on marked as reported, so that nothing logs it twice.
TEST(PatchResults, AWriteTheImageRefusesIsItsOwnReportedFailure) {
    for (const char* text : {".PATCH $C08000:EA\n", ".ADDRESS $C08000\nnop\n"}) {
        Harness harness(text);
        harness.target.failQueues = true;
        const Status compiled = harness.session->compile();
        ASSERT_FALSE(compiled) << text;
        EXPECT_TRUE(compiled.diagnostic().reported) << text;
        EXPECT_EQ(compiled.diagnostic().id, KVERR_FILE_NOWRITE) << text;
        EXPECT_EQ(compiled.diagnostic().file.value_or(""), "memory image") << text;
        EXPECT_EQ(LastError().code, KVERR_FILE_NOWRITE) << text;
    }
}

// Opening a patch file: each refusal comes back with the file it names,
// and a file that opens compiles through the same session.
TEST(PatchResults, OpeningAPatchFileReturnsItsFailure) {
    testing_support::Workspace folder;
    folder.write("binary.pat", std::string("PATCH\0\0\1\0\1\xEA"
                                           "EOF",
                                           13));
    folder.write("late-nul.pat", std::string(70000, '\n') + std::string("nop\0\n", 5));
    folder.write("bad.pat", "\n  bogus\n");
    struct Case {
        std::string name;
        Error error;
    };
    const std::vector<Case> cases = {
        {folder.path("none.pat"), {KVERR_FILE_NOREAD, folder.path("none.pat"), 0, 0, "", "", ""}},
        {folder.path("binary.pat"),
         {KVERR_FILE_INVALID, folder.path("binary.pat"), 0, 0, "patch file", "", ""}},
        {folder.path("late-nul.pat"), {KVERR_NUL_BYTE, "late-nul.pat", 70001, 4, "", "", ""}},
    };
    for (const Case& c : cases) {
        ResetProcessState();
        MarkTheRecord();
        const Status opened = OpenPatchFile(c.name.c_str());
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(AsError(opened.diagnostic()), c.error) << c.name;
        ExpectTheRecordUntouched(c.name);
    }

    ResetProcessState();
    ASSERT_TRUE(OpenPatchFile(folder.path("bad.pat").c_str()));
    MarkTheRecord();
    const Status compiled = ProcessPatchFile();
    ASSERT_FALSE(compiled);
    EXPECT_EQ(AsError(compiled.diagnostic()),
              (Error{KVERR_UNKNOWN, "bad.pat", 2, 5, "bogus", "", ""}));
    ExpectTheRecordUntouched("bad.pat");
    EXPECT_TRUE(ProcessPatchFile());
    ResetProcessState();
}

} // namespace
