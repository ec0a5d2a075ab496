// The d command on texts whose tables the search once found wrongly or not
// at all: strings of one length, dialogue too long for the largest
// frequency, and low bytes without a table of high bytes. Each dump is
// inserted back and must rebuild the image.
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using script_fixtures::Bytes;
using script_fixtures::Encode;
using testing_support::Workspace;

// Sets the Game Boy global checksum, as saving does.
void SetGameBoyChecksum(Bytes& file) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (i != 0x14E && i != 0x14F) {
            sum += file[i];
        }
    }
    file[0x14E] = std::uint8_t(sum >> 8);
    file[0x14F] = std::uint8_t(sum);
}

void Put16(Bytes& file, std::size_t at, std::uint32_t value) {
    file.at(at) = std::uint8_t(value);
    file.at(at + 1) = std::uint8_t(value >> 8);
}

// The dump with each M line ("\r\nM" + the number in `digits` hex digits)
// replaced by the string's text; the texts have no line breaks and no
// trailing spaces.
std::string Translate(std::string dump, const std::vector<std::string>& texts, int digits) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        char marker[16];
        std::snprintf(marker, sizeof marker, "\r\nM%0*X\r\n", digits, unsigned(i));
        std::size_t at = dump.find(marker);
        EXPECT_NE(at, std::string::npos) << i;
        if (at != std::string::npos) {
            dump.replace(at, std::string(marker).size(), "\r\n" + texts[i] + "\r\n");
        }
    }
    return dump;
}

// Inserts the translated dump into a copy of `file` whose text and table
// were overwritten (`wipe` holds file offsets and lengths), and checks that the image comes back as
// it was.
void ExpectRoundTrip(const Workspace& ws, const std::string& name, const Bytes& file,
                     const std::vector<std::pair<std::size_t, std::size_t>>& wipe,
                     const std::vector<std::string>& texts, int digits) {
    Bytes cleared = file;
    for (auto [at, length] : wipe) {
        std::fill_n(cleared.begin() + std::ptrdiff_t(at), length, 0xFF);
    }
    ws.write(name, cleared);
    ws.write("script.txt", Translate(ws.read("dump.txt").value_or(""), texts, digits));
    auto inserted = ws.run({name, "t", "script.txt"});
    EXPECT_EQ(inserted.status, 0) << inserted.output;
    EXPECT_TRUE(ws.readBytes(name) == file) << inserted.output;
}

TEST(PointerSearchEndToEnd, StringsOfOneLengthStartWithTheGivenString) {
    // 20 five-letter item names at 4000h, one 2-byte pointer each at 6000h.
    const std::vector<std::string> names = {
        "Sword", "Lance", "Arrow", "Shell", "Stone", "Torch", "Bread", "Apple", "Honey", "Cloak",
        "Boots", "Glove", "Crown", "Charm", "Flute", "Staff", "Wands", "Rings", "Scale", "Plume"};
    Bytes file(0x10000, 0x00);
    std::size_t at = 0x4000;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Put16(file, 0x6000 + 2 * i, std::uint32_t(at));
        Bytes bytes = Encode(names[i]);
        std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(at));
        at += bytes.size();
    }
    SetGameBoyChecksum(file);
    Workspace ws;
    ws.write("items.gb", file);
    ws.write("table.txt", script_fixtures::TableFile());

    auto run = ws.run({"items.gb", "d", "table.txt", "dump.txt", "4000h"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Searching for pointer table.........found.\n");
    std::string dump = ws.read("dump.txt").value_or("");
    const std::string start = "load \"table.txt\"\r\n"
                              "firstpointer 4000h\r\n"
                              "textaddress 004000h (120)\r\n"
                              "pointertable 006000h\r\n"
                              "pointersize 2\r\n"
                              "pointerfrequency 1\r\n"
                              "\r\n[0000] ; 004000h\r\n; Sword\r\nM00\r\n";
    EXPECT_EQ(dump.substr(0, start.size()), start);
    EXPECT_NE(dump.find("\r\n[0013] ; 004072h\r\n; Plume\r\nM13\r\n"), std::string::npos);
    EXPECT_EQ(dump.find("[0014]"), std::string::npos);
    ExpectRoundTrip(ws, "items.gb", file, {{0x4000, 120}, {0x6000, 40}}, names, 2);
}

TEST(PointerSearchEndToEnd, DialogueLongerThanTheLargestFrequencyFits) {
    // 300 strings of 60 to 80 bytes (70 on average) at 20000h of a LoROM
    // image, with one 2-byte pointer each at 18000h (the CPU's 8000h and
    // up): 256 of them do not
    // fit in the text window, so frequency 16 finds nothing and the
    // search goes on to the 2-byte entries.
    std::vector<std::string> texts;
    Bytes file(0x40000, 0x00);
    std::size_t at = 0x20000;
    for (int i = 0; i < 300; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "Line %03d ", i);
        texts.push_back(head + std::string(std::size_t(50 + (i * 7) % 21), char('a' + i % 26)));
        Put16(file, 0x18000 + 2 * std::size_t(i), std::uint32_t(0x8000 + at - 0x20000));
        Bytes bytes = Encode(texts.back());
        std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(at));
        at += bytes.size();
    }
    const std::size_t length = at - 0x20000;
    file.insert(file.begin(), 512, 0xAA); // the copier header
    Workspace ws;
    ws.write("talk.smc", file);
    ws.write("table.txt", script_fixtures::TableFile());

    auto run = ws.run({"talk.smc", "d", "table.txt", "dump.txt", "20000h"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Searching for pointer table.........found.\n");
    std::string dump = ws.read("dump.txt").value_or("");
    EXPECT_EQ(dump.substr(0, 18), "load \"table.txt\"\r\n");
    EXPECT_NE(dump.find("firstpointer 8000h\r\ntextaddress 020000h (" + std::to_string(length) +
                        ")\r\npointertable 018000h\r\npointersize 2\r\n"),
              std::string::npos);
    EXPECT_NE(dump.find("\r\n[012B] ; "), std::string::npos);
    EXPECT_EQ(dump.find("\r\n[012C] ; "), std::string::npos);
    ExpectRoundTrip(ws, "talk.smc", file, {{512 + 0x20000, length}, {512 + 0x18000, 600}}, texts,
                    3);
}

TEST(PointerSearchEndToEnd, LowBytesWithoutTheirHighBytesAreNotATable) {
    // The NES fixture's table of high bytes is wiped: the low bytes alone
    // lead nowhere, so nothing is found and nothing is dumped.
    script_fixtures::ScriptImage image = script_fixtures::NesImage();
    for (std::int32_t k = 0; k < 24; ++k) {
        image.at(0x15900 + k) = 0x00;
    }
    Workspace ws;
    ws.write(image.name, image.file);
    ws.write("table.txt", script_fixtures::TableFile());
    auto run = ws.run({image.name, "d", "table.txt", "dump.txt", "16000h"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, "Searching for pointer table..................not found.\n"
                          "Cannot dump script without pointer table unless count specified.\n");
    EXPECT_FALSE(ws.exists("dump.txt"));
}

} // namespace
