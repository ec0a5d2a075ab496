/*
 * Follows a failure both as a returned value and through the process-wide error record. A function
 * hands back a Diagnostic as the failing side of a Result or Status, Report stores one as the last
 * error, and LastErrorAsDiagnostic or ReportedLastError reads the record back into a Diagnostic.
 * The tests that touch the record reset the process state at both ends, so an error left by one
 * test can't satisfy the checks of another.
 */
#include "driver/process_state.h"
#include "messages/diagnostic.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Both returns convert implicitly into the Result: 10 gives the value 5, while 7 gives a failure
// whose data[1] is the text "7".
Result<int> Half(int n) {
    if (n % 2 != 0) {
        return Diagnostic::of(KVERR_EXPECTED, "numbers.txt", {"an even number", std::to_string(n)});
    }
    return n / 2;
}

TEST(Diagnostic, AResultHoldsTheValueOrTheFailure) {
    const Result<int> half = Half(10);
    ASSERT_TRUE(half.ok());
    EXPECT_EQ(half.value(), 5);
    const Result<int> odd = Half(7);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.diagnostic().id, KVERR_EXPECTED);
    EXPECT_EQ(odd.diagnostic().data[1], "7");

    // A value that can only be moved comes out whole.
    Result<std::unique_ptr<int>> owned(std::make_unique<int>(3));
    EXPECT_EQ(*std::move(owned).value(), 3);

    const Status done;
    EXPECT_TRUE(done.ok());
    const Status failed = Diagnostic::of(KVERR_ROM_NOT_LOADED);
    EXPECT_EQ(failed.diagnostic().id, KVERR_ROM_NOT_LOADED);
}

TEST(Diagnostic, ReportedAsTheLastErrorItReadsAsTheRecordWould) {
    ResetProcessState();
    EXPECT_EQ(Report(Diagnostic::at(KVERR_EXPECTED, "table.txt", 12, 7, {"a code", "zz"})), 0);
    EXPECT_EQ(ExpandMessage(KVERR_EXPECTED, 512), "table.txt:12,7:Expected a code, found 'zz'.");
    const Diagnostic back = LastErrorAsDiagnostic();
    EXPECT_EQ(back.id, KVERR_EXPECTED);
    EXPECT_EQ(back.file, "table.txt");
    EXPECT_EQ(back.line, 12);
    EXPECT_EQ(back.column, 7);
    EXPECT_EQ(back.data[0], "a code");
    ResetProcessState();
}

// A failure that a lower layer stored (and logged) itself comes back as a
// Diagnostic marked reported; reporting it leaves the record as it is,
// while an ordinary one replaces it.
TEST(Diagnostic, AFailureTheRecordHoldsAlreadyIsNotStoredAgain) {
    ResetProcessState();
    Kelvarin_SetLastError(KVERR_FILE_NOREAD, "game.smc");
    const Diagnostic held = ReportedLastError();
    EXPECT_TRUE(held.reported);
    EXPECT_EQ(held.id, KVERR_FILE_NOREAD);
    EXPECT_EQ(held.file, "game.smc");
    EXPECT_FALSE(Diagnostic::of(KVERR_FILE_NOREAD).reported);

    // Changing the file after held was taken makes a second store visible: had Report written held
    // again, the record would name game.smc once more.
    Kelvarin_SetErrorFile("other.smc");
    EXPECT_EQ(Report(held), 0);
    EXPECT_EQ(TheErrorRecord().file, "other.smc");
    Report(Diagnostic::of(KVERR_ROM_NOT_LOADED, "unknown"));
    EXPECT_EQ(TheErrorRecord().code, KVERR_ROM_NOT_LOADED);
    ResetProcessState();
}

} // namespace
