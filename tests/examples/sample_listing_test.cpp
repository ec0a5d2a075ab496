// The sample's code listed as a patch file and assembled back: the
// listing is the same on an image that held nothing but the patch, and
// the sample image itself stays byte for byte the same.
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::Workspace;

constexpr std::size_t kCopierHeader = 512;
// The LoROM sample, whose layout its internal header names (the other
// sample's layout is found from its code, which a blank image lacks).
constexpr std::size_t kInternalHeader = kCopierHeader + 0x7FC0;

TEST(SampleListing, AssemblesBackToTheSameBytes) {
    Workspace ws;
    ASSERT_EQ(
        ws.runBinary(KELVARIN_SAMPLE_GENERATOR, {"--lorom", ws.path("lighthouse.smc")}).status, 0);
    std::ifstream variables(KELVARIN_SOURCE_DIR "/examples/lighthouse-lo.var", std::ios::binary);
    ws.write("lighthouse.var", std::string(std::istreambuf_iterator<char>(variables), {}));
    const auto original = ws.readBytes("lighthouse.smc");
    ASSERT_TRUE(original);

    const auto listed = ws.run({"lighthouse.smc", "arp", "808000h", "lighthouse.var"});
    ASSERT_EQ(listed.status, 0);
    ws.write("code.pat", listed.output);
    EXPECT_NE(listed.output.find("jsl $809000 ; PrintText $00,$00\n"), std::string::npos);

    // On the image itself: nothing changes.
    const auto same = ws.run({"lighthouse.smc", "p", "code.pat"});
    EXPECT_EQ(same.output, "code.pat: Patch successful\n");
    EXPECT_EQ(ws.readBytes("lighthouse.smc"), original);

    // On an image of zeros that keeps only the headers: the code and the
    // data come back, so both list alike.
    Bytes blank(original->size(), 0);
    std::copy(original->begin(), original->begin() + kCopierHeader, blank.begin());
    std::copy(original->begin() + kInternalHeader, original->begin() + kInternalHeader + 0x40,
              blank.begin() + kInternalHeader);
    ws.write("blank.smc", blank);
    EXPECT_EQ(ws.run({"blank.smc", "p", "code.pat"}).status, 0);
    const auto before = ws.run({"lighthouse.smc", "ar", "808000h", "lighthouse.var"});
    const auto after = ws.run({"blank.smc", "ar", "808000h", "lighthouse.var"});
    EXPECT_GT(before.output.size(), 1000u);
    EXPECT_EQ(after.output, before.output);
}

} // namespace
