// Creating, applying and describing patch files return the failure as a
// Diagnostic and leave the last error alone; the library-level calls
// store it, logged once where the run log always showed it.
#include "checksummed_patch_fixtures.h"
#include "driver/process_state.h"
#include "ips/bps_patch.h"
#include "ips/checksummed_patch.h"
#include "ips/ips_patch.h"
#include "ips/patch_codec.h"
#include "ips/patch_description.h"
#include "ips/ups_patch.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "messages/run_log.h"
#include "support/rom_log_capture.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using checksummed_fixtures::Bytes;
using checksummed_fixtures::LinearBps;
using checksummed_fixtures::MakeUps;
using checksummed_fixtures::Text;
using testing_support::LogCapture;
using testing_support::Workspace;

// The message a failure prints, through the record as the console prints
// it; the record is cleared again afterwards.
std::string Printed(const Diagnostic& failure) {
    // The message text is expanded from the stored record, so the failure has to be reported
    // first. The reset afterwards keeps its values from showing up in the next message.
    Report(failure);
    std::string text = ExpandMessage(failure.id);
    ResetProcessState();
    return text;
}

Bytes Filled(std::size_t size, std::uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The sum wraps at 256: from a first byte of 1, index 37 gives 1 + 259 = 260, stored as 4.
        // Two fillings of the same size with first bytes 1 and 2 differ at every position.
        bytes[i] = std::uint8_t(first + i * 7);
    }
    return bytes;
}

class PatchResults : public ::testing::Test {
  protected:
    // Each test starts from the same set of files: two images, a third of the same size, and
    // patches that are valid, lack their header or are damaged.
    void SetUp() override {
        testing_support::EnsureProcessLog();
        ResetProcessState();
        ws.write("a.bin", source);
        ws.write("b.bin", target);
        // It has the same 64 bytes of length as the source, so a patch made for the source can
        // only tell it apart by its CRC32.
        ws.write("other.bin", Filled(64, 9));
        Bytes ips = Text("PATCH");
        // One record that puts 0x5A at offset 0x10. The patch itself is valid, so a failure in a
        // case that uses it must come from the target or from the kind of patch asked for.
        ips.insert(ips.end(), {0x00, 0x00, 0x10, 0x00, 0x01, 0x5A, 'E', 'O', 'F'});
        ws.write("fix.ips", ips);
        ws.write("no-header.ips", std::string("PTCHEOF"));
        ws.write("fix.bps", LinearBps(source, target));
        Bytes damaged = MakeUps(source, target);
        // UPS files end with a CRC32 of the patch. Flipping a byte behind the four-byte signature
        // leaves the file recognisable as UPS but makes that sum wrong.
        damaged[6] ^= 0xFF;
        ws.write("damaged.ups", damaged);
        ws.write("garbage.bin", std::string("no patch at all"));
    }
    void TearDown() override { ResetProcessState(); }

    [[nodiscard]] std::string path(const std::string& name) const { return ws.path(name); }

    const Bytes source = Filled(64, 1);
    const Bytes target = Filled(64, 2);
    Workspace ws;
};

} // namespace

TEST_F(PatchResults, EveryOperationReturnsItsFailureAndStoresNoLastError) {
    const std::string a = path("a.bin");
    const std::string b = path("b.bin");
    const std::string other = path("other.bin");
    const std::string missing = path("missing.bin");
    // The folders do not exist, so nothing can be created there. The case with two equal files
    // uses the same path and still reports them as identical, which shows that the comparison
    // comes before the output is opened.
    const std::string noDir = path("no/such/dir/out.ips");
    const std::string ips = path("fix.ips");
    const std::string noHeader = path("no-header.ips");
    const std::string bps = path("fix.bps");
    const std::string ups = path("damaged.ups");
    const std::string garbage = path("garbage.bin");
    const Bytes garbageBytes = Text("no patch at all");
    std::size_t skipped = 0;
    patchinfo::Description description;
    // Starts as true so that the check for false after the loop proves the call has set it.
    bool recognised = true;
    // Eight upper-case hex digits with leading zeros, the form in which the messages show a CRC32.
    const std::string sourceCrc = FormatText("%08X", patchcodec::Crc32(source));
    const std::string otherCrc = FormatText("%08X", patchcodec::Crc32(Filled(64, 9)));

    struct Case {
        const char* what;
        Status status;
        std::string printed;
    };
    // Each operation is called as its case is built; the record must stay
    // empty through all of them.
    const Case cases[] = {
        {"an IPS file that is not there", ips::ApplyPatchFile(missing.c_str(), a.c_str()),
         "Error opening " + missing + "."},
        {"an IPS file without its header", ips::ApplyPatchFile(noHeader.c_str(), a.c_str()),
         noHeader + " does not seem to be a valid IPS file."},
        {"an IPS file applied to no target", ips::ApplyPatchFile(ips.c_str(), missing.c_str()),
         "Error opening " + missing + " for writing."},
        {"an IPS file of two equal files",
         ips::CreatePatchFile(noDir.c_str(), a.c_str(), a.c_str()),
         "Files identical. IPS not created."},
        {"an IPS file where none can be made",
         ips::CreatePatchFile(noDir.c_str(), a.c_str(), b.c_str()),
         "Error creating " + noDir + "."},
        {"a BPS file of an original that is not there",
         bps::CreatePatchFile(noDir.c_str(), missing.c_str(), b.c_str()),
         "Error opening " + missing + "."},
        {"a BPS file applied to another image", bps::ApplyPatchFile(bps.c_str(), other.c_str()),
         bps + ":Wrong ROM - expected 64 bytes with CRC32 " + sourceCrc +
             ", found 64 bytes with CRC32 " + otherCrc + "."},
        {"a damaged UPS file", ups::ApplyPatchFile(ups.c_str(), a.c_str()), ""},
        {"an IPS file given where BPS or UPS is due",
         ApplyChecksummedPatchFile(ips.c_str(), a.c_str(), 0, skipped),
         ips + " does not seem to be a valid BPS or UPS file."},
        {"a description of no patch",
         patchinfo::DescribePatch(garbage.c_str(), garbageBytes, description, recognised),
         garbage + " does not seem to be a valid IPS, BPS or UPS file."},
    };
    // This has to come before the loop, because Printed stores each failure in the record and then
    // clears it. Here the record still shows what the ten operations themselves left behind.
    EXPECT_EQ(TheErrorRecord().code, KVERR_NONE);
    for (const Case& c : cases) {
        // Fatal, since the lines below read the diagnostic, which belongs to a failed status. A
        // case that succeeded must not reach them.
        ASSERT_FALSE(c.status) << c.what;
        // The flag must still be unset: the failure has been returned to the caller but not yet
        // passed to the error record.
        EXPECT_FALSE(c.status.diagnostic().reported) << c.what;
        const std::string printed = Printed(c.status.diagnostic());
        // An empty expected text marks the damaged patch. Its message goes on with CRC32 values
        // that the table does not work out, so only the code and the start of the text are
        // checked.
        if (c.printed.empty()) {
            EXPECT_EQ(c.status.diagnostic().id, KVERR_PATCH_DAMAGED) << c.what;
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test.
            EXPECT_EQ(printed.rfind(ups + ":Patch damaged - CRC32 ", 0), 0u) << printed;
        } else {
            EXPECT_EQ(printed, c.printed) << c.what;
        }
    }
    EXPECT_FALSE(recognised);
    // Both images that served as targets in the failed applications must still hold their original
    // bytes.
    EXPECT_EQ(ws.readBytes("a.bin"), source);
    EXPECT_EQ(ws.readBytes("other.bin"), Filled(64, 9));
}

// A declared image over the limit is refused with the limit in MiB.
TEST_F(PatchResults, TheImageLimitIsAFailureOfItsOwn) {
    // The expected limit below holds only while this variable is unset, so the test stops at once
    // if the environment defines it.
    ASSERT_EQ(std::getenv("KELVARIN_MAX_IMAGE_MIB"), nullptr);
    const std::uint64_t limit = patchcodec::DeclaredImageLimit();
    // The limit itself is still allowed; one byte more is the first size to be refused.
    EXPECT_TRUE(patchcodec::CheckDeclaredImageSize(limit, "p.bps"));
    const Status over = patchcodec::CheckDeclaredImageSize(limit + 1, "p.bps");
    ASSERT_FALSE(over);
    EXPECT_EQ(TheErrorRecord().code, KVERR_NONE);
    // The two values use different units: the declared size is given in bytes, the limit in MiB.
    EXPECT_EQ(over.diagnostic().data[0], std::to_string(limit + 1));
    EXPECT_EQ(over.diagnostic().data[1], "64");
}

// The operation logs no error line of its own; the library-level call
// over it stores the failure and logs it once, with every value.
TEST_F(PatchResults, TheLibraryCallLogsTheFailureOnce) {
    const std::string bps = path("fix.bps");
    const std::string other = path("other.bin");
    LogCapture core;
    // The patch was made for a.bin, so applying it to other.bin is a sure way to fail on the
    // source check in both halves of this test.
    ASSERT_FALSE(bps::ApplyPatchFile(bps.c_str(), other.c_str()));
    EXPECT_EQ(core.text().find("SetLastError("), std::string::npos) << core.text();

    LogCapture call;
    // The same failure through the outer call, which turns the returned diagnostic into a result
    // of 0, a stored error and a log line.
    ASSERT_EQ(Kelvarin_ApplyBPS(bps.c_str(), other.c_str()), 0);
    const std::string logged = call.text();
    // After the code, the file and two zeros come the four message values: size and CRC32 of the
    // image the patch expects, then those of the image found. Both sizes are 64, so the CRC32
    // values are what differs.
    const std::string line = "SetLastError(KVERR_PATCH_WRONG_SOURCE,\"" + bps + "\",0,0,\"64\",\"" +
                             FormatText("%08X", patchcodec::Crc32(source)) + "\",\"64\",\"" +
                             FormatText("%08X", patchcodec::Crc32(Filled(64, 9))) + "\")\r\n";
    const std::size_t at = logged.find(line);
    ASSERT_NE(at, std::string::npos) << logged;
    // The search resumes one character after the first match, so a second line for any error, not
    // just this one, would fail the test.
    EXPECT_EQ(logged.find("SetLastError(", at + 1), std::string::npos) << logged;
    EXPECT_EQ(TheErrorRecord().code, KVERR_PATCH_WRONG_SOURCE);
    EXPECT_EQ(TheErrorRecord().file, bps);
}
