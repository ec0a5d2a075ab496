// The demo of the README: the road of a translation on the sample project,
// run through scripts/demo as a new user runs it.
#include "sample_strings.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::KelvarinBinary;
using testing_support::RunResult;
using testing_support::Workspace;

constexpr std::size_t kHeader = 512;

RunResult RunDemo(const Workspace& ws) {
    return ws.runBinary("/bin/bash", {KELVARIN_SOURCE_DIR "/scripts/demo", ws.path("demo")},
                        {{"KELVARIN", testing_support::KelvarinLauncher()},
                         {"KELVARIN_SAMPLE", KELVARIN_SAMPLE_GENERATOR}});
}

// Applies an IPS file to `target`, independently of kelvarin's own reader.
bool ApplyIps(const Bytes& ips, Bytes& target) {
    if (ips.size() < 8 || std::string(ips.begin(), ips.begin() + 5) != "PATCH") {
        return false;
    }
    std::size_t p = 5;
    auto number = [&](std::size_t n) {
        std::size_t v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            v = v * 256 + ips[p++];
        }
        return v;
    };
    for (;;) {
        if (p + 3 > ips.size()) {
            return false;
        }
        if (std::string(ips.begin() + long(p), ips.begin() + long(p) + 3) == "EOF") {
            return true;
        }
        if (p + 5 > ips.size()) {
            return false;
        }
        std::size_t offset = number(3);
        std::size_t size = number(2);
        Bytes run;
        if (size > 0) {
            if (p + size > ips.size()) {
                return false;
            }
            run.assign(ips.begin() + long(p), ips.begin() + long(p + size));
            p += size;
        } else {
            if (p + 3 > ips.size()) {
                return false;
            }
            std::size_t count = number(2);
            run.assign(count, ips[p++]);
        }
        if (target.size() < offset + run.size()) {
            target.resize(offset + run.size(), 0);
        }
        std::copy(run.begin(), run.end(), target.begin() + long(offset));
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The strings of a script file: for each marker line "[NNNN] ; address"
// the comment lines after it (the dumped text) and the other lines (the
// text to insert), each joined with line breaks.
struct ScriptString {
    std::string dumped;
    std::string inserted;
};
std::vector<ScriptString> ScriptStrings(const std::string& script) {
    std::vector<ScriptString> strings;
    for (const auto& line : Lines(script)) {
        if (line.size() > 6 && line[0] == '[' && line[5] == ']') {
            strings.emplace_back();
        } else if (!strings.empty() && !line.empty()) {
            bool comment = line.rfind("; ", 0) == 0;
            std::string& text = comment ? strings.back().dumped : strings.back().inserted;
            if (!text.empty()) {
                text += '\n';
            }
            text.append(line, comment ? 2 : 0, std::string::npos);
        }
    }
    return strings;
}

// The translation: blocks named M00, M01, ... in hexadecimal.
std::map<unsigned long, std::string> Translation(const std::string& text) {
    std::map<unsigned long, std::string> blocks;
    unsigned long name = 0;
    for (const auto& line : Lines(text)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == 'M' && line.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos) {
            name = std::stoul(line.substr(1), nullptr, 16);
            blocks[name];
            continue;
        }
        std::string& block = blocks[name];
        if (!block.empty()) {
            block += '\n';
        }
        block += line;
    }
    return blocks;
}

TEST(Demo, RunsTheRoadOfATranslationOnAFreshCopyOfTheSample) {
    Workspace ws;
    RunResult demo = RunDemo(ws);
    ASSERT_EQ(demo.status, 0) << demo.output;

    // Every step is shown before it runs, in this order, with its output.
    const std::vector<std::string> steps = {
        "$ kelvarin-sample lighthouse.smc\n",
        "$ kelvarin lighthouse.smc d table.txt script.txt 30000h\n"
        "Searching for pointer table.........found.\n",
        "$ ./write-translation script.txt translation.txt 61440\n",
        "$ kelvarin lighthouse.smc t script.txt\nscript.txt:39 strings - 905/61440 (1%)\n",
        "$ kelvarin lighthouse.smc i original.smc text.ips\n",
        // The word of string 0 where t put it, found by the exact search
        // and, again, by the relative one.
        "$ kelvarin lighthouse.smc l table.txt Möwenfels\n   1 030012h\n*  2 030012h\n",
        "$ kelvarin lighthouse.smc b 20000h font.bmp\n",
        "$ kelvarin lighthouse.smc p lighthouse.pat\nlighthouse.pat: Patch successful\n",
        // The listing follows the patched call into FadeIn, with names.
        "$ kelvarin lighthouse.smc ar C08000h lighthouse.var\n",
        "C08012 2200A0C0         jsl FadeIn\n",
        "C08016 220090C00000     jsl PrintText $00,$00\n",
        "C0A000 08               php \n",
        "C0A01A D0F0             bne $A00C\n",
        "$ kelvarin lighthouse.smc i original.smc\n",
    };
    std::size_t at = 0;
    for (const auto& step : steps) {
        std::size_t found = demo.output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "step missing or out of order: " << step << "\n"
                                            << demo.output;
        at = found + step.size();
    }

    auto original = ws.readBytes("demo/original.smc");
    auto image = ws.readBytes("demo/lighthouse.smc");
    ASSERT_TRUE(original && image);
    ASSERT_EQ(original->size(), kHeader + 0x40000u);
    ASSERT_EQ(image->size(), original->size());

    // The dump shows the sample's text through the table, and the
    // translation took the place of its M lines.
    auto script = ScriptStrings(ws.read("demo/script.txt").value_or(""));
    auto translation = Translation(ws.read("demo/translation.txt").value_or(""));
    ASSERT_EQ(script.size(), sample::kStrings.size());
    ASSERT_EQ(translation.size(), sample::kStrings.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        EXPECT_EQ(script[i].dumped, sample::kStrings[i]) << "string " << i;
        EXPECT_EQ(script[i].inserted, translation[i]) << "string " << i;
    }

    // Dumping the translated image gives back the translation.
    RunResult again = ws.run({"demo/lighthouse.smc", "d", "demo/table.txt", "again.txt", "30000h",
                              std::to_string(sample::kStrings.size())});
    ASSERT_EQ(again.status, 0) << again.output;
    auto inserted = ScriptStrings(ws.read("again.txt").value_or(""));
    ASSERT_EQ(inserted.size(), sample::kStrings.size());
    for (std::size_t i = 0; i < inserted.size(); ++i) {
        EXPECT_EQ(inserted[i].dumped, translation[i]) << "string " << i;
    }

    // The font's 256 tiles as a 128 x 128 BMP of 4 bits per pixel.
    auto bmp = ws.read("demo/font.bmp");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->size(), 118u + 64u * 128u);
    EXPECT_EQ(bmp->substr(0, 2), "BM");

    // The code patch: the pause of 120 frames, the call of FadeIn, and
    // FadeIn itself (php, sep #$20, ...).
    auto byteAt = [&](std::uint32_t cpu) { return (*image)[kHeader + (cpu - 0xC00000)]; };
    EXPECT_EQ(byteAt(0xC08011), 0x78);
    EXPECT_EQ(byteAt(0xC08012), 0x22);
    EXPECT_EQ(byteAt(0xC08013), 0x00);
    EXPECT_EQ(byteAt(0xC08014), 0xA0);
    EXPECT_EQ(byteAt(0xC08015), 0xC0);
    EXPECT_EQ(byteAt(0xC0A000), 0x08);
    EXPECT_EQ(byteAt(0xC0A001), 0xE2);
    EXPECT_EQ(byteAt(0xC0A040), 0x01);

    // Both patches turn the original into what the steps made of it: the
    // tester's patch into the image after the text was inserted (the code
    // patch changes none of the text's bytes), the release patch into the
    // final image.
    auto textIps = ws.readBytes("demo/text.ips");
    auto releaseIps = ws.readBytes("demo/lighthouse.ips");
    ASSERT_TRUE(textIps && releaseIps);
    Bytes released = *original;
    ASSERT_TRUE(ApplyIps(*releaseIps, released));
    EXPECT_TRUE(released == *image) << "the release patch does not make the translated image";
    Bytes tested = *original;
    ASSERT_TRUE(ApplyIps(*textIps, tested));
    for (std::size_t offset = kHeader + 0x30000; offset < image->size(); ++offset) {
        ASSERT_EQ(tested[offset], (*image)[offset]) << "offset " << offset - kHeader;
    }
    EXPECT_NE(tested, *image);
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
