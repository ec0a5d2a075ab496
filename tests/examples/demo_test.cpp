// The demo of the README: the road of a translation on the sample project,
// run through scripts/demo as a new user runs it.
#include "sample_strings.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::KelvarinBinary;
using testing_support::RunResult;
using testing_support::Workspace;

RunResult RunDemo(const Workspace& ws) {
    return ws.runBinary(
        "/bin/bash", {KELVARIN_SOURCE_DIR "/scripts/demo", ws.path("demo")},
        {{"KELVARIN", KelvarinBinary()}, {"KELVARIN_SAMPLE", KELVARIN_SAMPLE_GENERATOR}});
}

TEST(Demo, RunsEveryStepOnAFreshCopyOfTheSample) {
    Workspace ws;
    RunResult demo = RunDemo(ws);
    ASSERT_EQ(demo.status, 0) << demo.output;

    // Every step is shown before it runs, in this order.
    const std::vector<std::string> steps = {
        "$ kelvarin-sample lighthouse.smc\n",
        "$ kelvarin lighthouse.smc b 20000h font.bmp\n",
    };
    std::size_t at = 0;
    for (const auto& step : steps) {
        std::size_t found = demo.output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "step missing or out of order: " << step << "\n"
                                            << demo.output;
        at = found + step.size();
    }

    // The sample: a 256 KiB image behind a 512-byte copier header.
    auto image = ws.readBytes("demo/lighthouse.smc");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), 512u + 0x40000u);
    EXPECT_EQ(ws.readBytes("demo/original.smc"), image);
    // The font's 256 tiles as a 128 x 128 BMP of 4 bits per pixel.
    auto bmp = ws.read("demo/font.bmp");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->size(), 118u + 64u * 128u);
    EXPECT_EQ(bmp->substr(0, 2), "BM");

    for (const char* file :
         {"table.txt", "table.tbl", "translation.txt", "lighthouse.pat", "lighthouse.var"}) {
        EXPECT_TRUE(ws.exists(std::string("demo/") + file)) << file;
    }
}

TEST(Demo, RefusesAFolderThatIsNotEmpty) {
    Workspace ws;
    ws.makeDirectory("demo");
    ws.write("demo/keep.txt", "mine");
    RunResult demo = RunDemo(ws);
    EXPECT_NE(demo.status, 0);
    EXPECT_EQ(ws.read("demo/keep.txt"), "mine");
    EXPECT_FALSE(ws.exists("demo/lighthouse.smc"));
}

} // namespace
