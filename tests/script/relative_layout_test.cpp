// Values that count from the entry or from the table, on an image with a
// CPU layout: they are differences of image offsets and never CPU
// addresses, so a text that runs over the end of a LoROM bank is neither
// moved to the next bank's start nor read through the layout, whether the
// script names its places as image offsets or as CPU addresses.
#include "dump_translation.h"
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Workspace;

constexpr std::size_t kTable = 0x1000;
constexpr std::size_t kText = 0xFFE0; // the last 32 bytes of LoROM bank 01

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The dump with each M line replaced by the comment above it and `more`.
std::string Translate(const std::string& dump, const std::string& more) {
    return dump_translation::Appending(dump, more);
}

TEST(RelativeValues, AreImageOffsetsApartOnAnImageWithALayout) {
    for (const bool self : {true, false}) {
        const std::string what = self ? "self-relative" : "table-relative";
        Bytes image(0x20000, 0);
        std::vector<std::string> texts;
        std::size_t at = kText;
        for (std::size_t k = 0; k < 6; ++k) {
            texts.push_back("Message " + std::to_string(k));
            const Bytes bytes = script_fixtures::Encode(texts.back());
            std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(at));
            const std::size_t place = kTable + 2 * k;
            const std::size_t value = at - (self ? place : kTable);
            image[place] = std::uint8_t(value);
            image[place + 1] = std::uint8_t(value >> 8);
            at += bytes.size();
        }
        ASSERT_GT(at, 0x10000u); // the text runs over the bank's end
        Workspace ws;
        ws.enableLog();
        ws.write("game.sfc", image);
        ws.write("table.txt", script_fixtures::TableFile());
        const auto dumped = ws.run({"--mapping", "lorom", "game.sfc", "x", "table.txt", "dump.txt",
                                    "00:9000h", "2", "1", "--base", self ? "self" : "table", "6"});
        ASSERT_EQ(dumped.status, 0) << what << dumped.output;
        const std::string dump = ws.read("dump.txt").value_or("");
        EXPECT_NE(dump.find("textaddress 00FFE0h (60)\r\npointertable 001000h\r\n"),
                  std::string::npos)
            << what << dump;
        EXPECT_NE(dump.find("[0005] ; 010012h\r\n; Message 5\r\n"), std::string::npos)
            << what << dump;

        // Inserted unchanged, with the places as image offsets and as CPU
        // addresses alike: the identical image, nothing read through the
        // layout and no bytes skipped at the bank's end.
        const std::string same = Translate(dump, "");
        const std::string cpu =
            Replace(Replace(same, "textaddress 00FFE0h", "textaddress 01:FFE0h"),
                    "pointertable 001000h", "pointertable 00:9000h");
        for (const std::string& script : {same, cpu}) {
            ws.write("same.txt", script);
            const auto inserted = ws.run({"--mapping", "lorom", "game.sfc", "t", "same.txt"});
            ASSERT_EQ(inserted.status, 0) << what << inserted.output;
            EXPECT_EQ(ws.readBytes("game.sfc").value_or(Bytes{}), image) << what << script;
        }
        const std::string log = ws.read("kelvarin.log").value_or("");
        EXPECT_EQ(log.find("pointers=CPU addresses"), std::string::npos) << what;
        EXPECT_EQ(log.find("skipped at bank ends"), std::string::npos) << what;

        // A longer translation: each entry's difference leads to its text.
        ws.write("longer.txt", Replace(Translate(dump, " and more"), "(60)", "(200)"));
        const auto longer = ws.run({"--mapping", "lorom", "game.sfc", "t", "longer.txt"});
        ASSERT_EQ(longer.status, 0) << what << longer.output;
        const Bytes after = ws.readBytes("game.sfc").value_or(Bytes{});
        for (std::size_t k = 0; k < 6; ++k) {
            const std::size_t place = kTable + 2 * k;
            const std::size_t target =
                (self ? place : kTable) + (after[place] | std::size_t(after[place + 1]) << 8);
            const std::string expected = texts[k] + " and more";
            EXPECT_EQ(std::string(after.begin() + std::ptrdiff_t(target),
                                  after.begin() + std::ptrdiff_t(target + expected.size())),
                      expected)
                << what << ": string " << k;
            EXPECT_EQ(after[target + expected.size()], 0) << what;
        }
    }
}

} // namespace
