// Every address the real program prints, typed back: generated images of
// every layout with a script and its pointer table and a few marked
// texts at random places. The commands whose output names addresses run
// in a fresh folder (l#, z#, x#, d#, t#, e, p and the run log); every
// address they print is typed back into `b`, which draws the 64 bytes
// from that address on as one MODE7 tile, and those bytes must be the
// image's bytes at the place the output meant.
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using script_fixtures::Bytes;
using testing_support::Workspace;

// One cartridge layout, described here on its own terms: which image
// offsets the CPU sees in windows of `window` bytes, the windows that
// hold the header or the vectors, and the pointer value of an offset.
struct Layout {
    const char* what = "";
    std::string name;
    std::vector<std::string> mapping; // words before the image's name
    std::size_t copier = 0;
    std::size_t size = 0;
    std::function<void(Bytes& file)> header;
    std::int64_t window = 0;
    std::set<std::int64_t> reserved; // window numbers kept free of text
    int entry = 3;                   // bytes per pointer
    std::function<std::uint32_t(std::int64_t offset)> pointerOf;
    std::int64_t headerAt = -1;     // where the run log says the header is
    std::int64_t expandTo = 0;      // a size `e` takes, 0: not expanded
    std::int64_t newRoomAt = 0;     // where `e` puts the new room
    std::string lastByte;           // the image's last byte as a patch file names it
    std::uint32_t outsideValue = 0; // a pointer value that leads to no image byte
    std::int64_t block = 0;         // a block of a patch file at this offset...
    std::string blockCpu;           // ...at this CPU address
};

void SnesHeader(Bytes& file, std::size_t at, std::uint8_t mode, std::uint8_t romSize) {
    const char title[] = "KELVARIN ADDRESS TEST";
    std::memcpy(file.data() + at, title, 21);
    const Bytes rest = {mode, 0x00, romSize, 0x00, 0x01, 0x00, 0x00, 0xCB, 0xED, 0x34, 0x12};
    std::copy(rest.begin(), rest.end(), file.begin() + std::ptrdiff_t(at + 0x15));
    file[at + 0x3C] = 0x00;
    file[at + 0x3D] = 0x80;
}

std::vector<Layout> Layouts() {
    std::vector<Layout> layouts;
    Layout slow;
    slow.what = "LoROM SlowROM, 1 MiB";
    slow.name = "slow.sfc";
    slow.size = 0x100000;
    slow.header = [](Bytes& f) { SnesHeader(f, 0x7FC0, 0x20, 0x0A); };
    slow.window = 0x8000;
    slow.reserved = {0};
    slow.pointerOf = [](std::int64_t o) {
        return std::uint32_t((o / 0x8000) << 16 | 0x8000 | (o & 0x7FFF));
    };
    slow.headerAt = 0x7FC0;
    slow.expandTo = 0x120000;
    slow.newRoomAt = 0x100000;
    slow.lastByte = "$1FFFFF";
    slow.block = 0x28800;
    slow.blockCpu = "$058800";
    layouts.push_back(slow);

    Layout fast;
    fast.what = "LoROM FastROM, copier header, 2-byte pointers";
    fast.name = "fast.smc";
    fast.copier = 512;
    fast.size = 0x80000;
    fast.header = [](Bytes& f) { SnesHeader(f, 512 + 0x7FC0, 0x30, 0x09); };
    fast.window = 0x8000;
    fast.reserved = {0};
    fast.entry = 2;
    fast.pointerOf = [](std::int64_t o) { return std::uint32_t(0x8000 | (o & 0x7FFF)); };
    fast.headerAt = 0x7FC0;
    fast.expandTo = 0xA0000;
    fast.newRoomAt = 0x80000;
    fast.lastByte = "$8FFFFF";
    fast.block = 0x28800;
    fast.blockCpu = "$858800";
    layouts.push_back(fast);

    Layout hi;
    hi.what = "HiROM";
    hi.name = "hi.sfc";
    hi.size = 0x80000;
    hi.header = [](Bytes& f) { SnesHeader(f, 0xFFC0, 0x21, 0x09); };
    hi.window = 0x10000;
    hi.reserved = {0};
    hi.pointerOf = [](std::int64_t o) { return std::uint32_t(0xC00000 | o); };
    hi.headerAt = 0xFFC0;
    hi.expandTo = 0xA0000;
    hi.newRoomAt = 0x80000;
    hi.lastByte = "$C7FFFF";
    hi.block = 0x28800;
    hi.blockCpu = "$C28800";
    layouts.push_back(hi);

    Layout exhi;
    exhi.what = "ExHiROM";
    exhi.name = "exhi.sfc";
    exhi.size = 0x480000;
    exhi.header = [](Bytes& f) { SnesHeader(f, 0x40FFC0, 0x25, 0x0D); };
    exhi.window = 0x10000;
    exhi.reserved = {0, 0x40};
    exhi.pointerOf = [](std::int64_t o) {
        return o < 0x400000 ? std::uint32_t(0xC00000 | o)
                            : std::uint32_t(0x400000 | (o - 0x400000));
    };
    exhi.headerAt = 0x40FFC0;
    exhi.expandTo = 0x4A0000;
    exhi.newRoomAt = 0x480000;
    exhi.lastByte = "$47FFFF";
    exhi.block = 0x428800;
    exhi.blockCpu = "$428800";
    layouts.push_back(exhi);

    // NES, mapper 2: 8 banks of 16 KiB; a bank switched in at 8000h, the
    // last one fixed at C000h.
    Layout nes;
    nes.what = "NES 16 KiB banks";
    nes.name = "game.nes";
    nes.copier = 16;
    nes.size = 0x20000;
    nes.header = [](Bytes& f) {
        const Bytes ines = {'N', 'E', 'S', 0x1A, 8, 0, 0x20, 0};
        std::copy(ines.begin(), ines.end(), f.begin());
    };
    nes.window = 0x4000;
    nes.reserved = {7};
    nes.entry = 2;
    nes.pointerOf = [](std::int64_t o) { return std::uint32_t(0x8000 | (o & 0x3FFF)); };
    nes.expandTo = 0x40000;
    nes.newRoomAt = 0x1C000; // the new banks go in before the fixed last one
    nes.lastByte = "$1FFFF"; // above FFFFh: the image offset
    nes.block = 0x0123;
    nes.blockCpu = "$8123";
    layouts.push_back(nes);

    // Game Boy, MBC1: bank 0 fixed at 0000h, the others switched in at
    // 4000h.
    Layout gb;
    gb.what = "Game Boy MBC1";
    gb.name = "game.gb";
    gb.size = 0x40000;
    gb.header = [](Bytes& f) {
        f[0x147] = 0x01;
        f[0x148] = 0x03; // 256 KiB
        std::uint8_t sum = 0;
        for (std::size_t i = 0x134; i <= 0x14C; ++i) {
            sum = std::uint8_t(sum - f[i] - 1);
        }
        f[0x14D] = sum;
    };
    gb.window = 0x4000;
    gb.reserved = {0};
    gb.entry = 2;
    gb.pointerOf = [](std::int64_t o) { return std::uint32_t(0x4000 | (o & 0x3FFF)); };
    gb.expandTo = 0x80000;
    gb.newRoomAt = 0x40000;
    gb.lastByte = "$3FFFF";   // above FFFFh: the image offset
    gb.outsideValue = 0xC000; // work RAM
    gb.block = 0x4123;
    gb.blockCpu = "$4123";
    layouts.push_back(gb);

    // No layout: the image's offsets seen linearly from C00000h.
    Layout linear;
    linear.what = "linear from C00000h";
    linear.name = "plain.sfc";
    linear.mapping = {"--mapping", "linear:C00000h"};
    linear.size = 0x40000;
    linear.header = [](Bytes&) {};
    linear.window = 0x10000;
    linear.pointerOf = [](std::int64_t o) { return std::uint32_t(0xC00000 + o); };
    linear.lastByte = "$C3FFFF";
    linear.block = 0x28800;
    linear.blockCpu = "$C28800";
    layouts.push_back(linear);
    return layouts;
}

// Where one generated image keeps its things (image offsets).
struct Places {
    std::int64_t table = 0;
    std::int64_t text = 0;
    std::vector<std::int32_t> strings;
    std::int64_t tableEnd = 0; // one past the last entry the walk keeps
    std::vector<std::pair<std::string, std::int64_t>> markers;
};

std::string Hex(std::int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(value));
    return text;
}

// An image of `layout` with the fixtures' script in one window and its
// table at the window's start, and three marked texts in other windows.
// The entry after the last leads back to the first string, or with
// `outside` to a CPU address where the layout puts no image byte, so that
// a walk over the table stops there with a warning.
Bytes MakeImage(const Layout& layout, std::mt19937& random, bool outside, Places& places) {
    // Every byte a function of its offset that no other 64 bytes repeat,
    // outside the table's characters.
    Bytes file(layout.copier + layout.size, 0x00);
    for (std::size_t i = layout.copier; i < file.size(); ++i) {
        const std::uint64_t o = i - layout.copier;
        file[i] = std::uint8_t(0x80 | ((o * 2654435761u) >> 17 & 0x7F));
    }
    layout.header(file);
    const std::int64_t windows = std::int64_t(layout.size) / layout.window;
    std::uniform_int_distribution<std::int64_t> pick(0, windows - 1);
    std::set<std::int64_t> used = layout.reserved;
    auto freeWindow = [&] {
        std::int64_t w = pick(random);
        while (used.count(w) != 0) {
            w = pick(random);
        }
        used.insert(w);
        return w * layout.window;
    };
    const std::int64_t start = freeWindow();
    places.table = start + std::uniform_int_distribution<std::int64_t>(0x20, 0x11F)(random);
    places.text =
        places.table + 0x100 + std::uniform_int_distribution<std::int64_t>(0, 0x1000)(random);
    Bytes block;
    places.strings = script_fixtures::Layout(std::int32_t(places.text), block);
    std::copy(block.begin(), block.end(),
              file.begin() + std::ptrdiff_t(layout.copier + std::size_t(places.text)));
    auto putValue = [&](std::size_t k, std::uint32_t value) {
        for (int i = 0; i < layout.entry; ++i) {
            file[layout.copier + std::size_t(places.table) + std::size_t(layout.entry) * k +
                 std::size_t(i)] = std::uint8_t(value >> (8 * i));
        }
    };
    for (std::size_t k = 0; k < places.strings.size(); ++k) {
        putValue(k, layout.pointerOf(places.strings[k]));
    }
    putValue(places.strings.size(),
             outside ? layout.outsideValue : layout.pointerOf(places.strings[0]));
    places.tableEnd = places.table + std::int64_t(places.strings.size()) * layout.entry;

    std::uniform_int_distribution<int> letter('a', 'z');
    for (int m = 0; m < 3; ++m) {
        const std::int64_t at = freeWindow() + std::uniform_int_distribution<std::int64_t>(
                                                   0, layout.window - 0x80)(random);
        std::string marker = "Mark";
        for (int i = 0; i < 10; ++i) {
            marker += char(letter(random));
        }
        const Bytes bytes = script_fixtures::Encode(marker);
        std::copy(bytes.begin(), bytes.end(),
                  file.begin() + std::ptrdiff_t(layout.copier + std::size_t(at)));
        places.markers.push_back({marker, at});
    }
    if (layout.name.ends_with(".gb")) {
        // The global checksum, which every save writes.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < file.size(); ++i) {
            sum += i == 0x14E || i == 0x14F ? 0 : file[i];
        }
        file[0x14E] = std::uint8_t(sum >> 8);
        file[0x14F] = std::uint8_t(sum);
    }
    return file;
}

// Every address in `text` in the forms the tool prints them: a CPU
// address with its bank apart, six hexadecimal digits and `h`, or `0x`
// and digits (the run log).
std::vector<std::string> Addresses(const std::string& text) {
    static const std::regex form(
        R"((^|[^0-9A-Za-z:$])([0-9A-F]{2}:[0-9A-F]{4}h|[0-9A-F]{6}h|\$[0-9A-F]{4,6}|0x[0-9A-F]+))");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), form);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[2].str());
    }
    return found;
}

// The 64 bytes that `b` draws from `address` on, through the program.
Bytes TileAt(const Workspace& ws, const std::vector<std::string>& mapping, const std::string& image,
             const std::string& address) {
    std::vector<std::string> args = mapping;
    args.insert(args.end(),
                {image, "b", address, "tile.bmp", "MODE7", "--tiles", "1", "--width", "1"});
    const auto run = ws.run(args);
    EXPECT_EQ(run.status, 0) << address << ": " << run.output;
    const Bytes bmp = ws.readBytes("tile.bmp").value_or(Bytes());
    if (bmp.size() < 1078 + 64) {
        ADD_FAILURE() << address << ": no picture";
        return {};
    }
    const std::size_t pixels = std::size_t(bmp[10]) | std::size_t(bmp[11]) << 8;
    Bytes bytes;
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            bytes.push_back(bmp.at(pixels + (7 - y) * 8 + x));
        }
    }
    return bytes;
}

// The 64 image bytes from `offset` on, as the file holds them (00 past
// its end).
Bytes ImageBytes(const Layout& layout, const Bytes& file, std::int64_t offset) {
    Bytes bytes;
    for (std::int64_t i = 0; i < 64; ++i) {
        const std::size_t at = layout.copier + std::size_t(offset + i);
        bytes.push_back(at < file.size() ? file[at] : 0x00);
    }
    return bytes;
}

// What a run said, on standard output and standard error.
std::string Said(const testing_support::RunResult& run) {
    return run.output + run.errors;
}

// Types `printed` back and checks that it names image offset `meant`.
void ExpectNames(const Workspace& ws, const Layout& layout, const Bytes& file,
                 const std::string& printed, std::int64_t meant, const std::string& where) {
    SCOPED_TRACE(where + ": " + printed + " for " + Hex(meant));
    EXPECT_EQ(TileAt(ws, layout.mapping, layout.name, printed), ImageBytes(layout, file, meant));
}

// The dump with each M line replaced by its string of the fixtures.
std::string Fill(std::string dump) {
    const std::vector<std::string> texts = script_fixtures::Texts();
    for (std::size_t i = texts.size(); i-- > 0;) {
        char marker[16];
        std::snprintf(marker, sizeof marker, "\r\nM%02X\r\n", unsigned(i));
        const std::size_t at = dump.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        std::string text = texts[i];
        const std::size_t end = text.find_last_not_of(' ');
        for (std::size_t j = end == std::string::npos ? 0 : end + 1; j < text.size(); ++j) {
            text[j] = '_';
        }
        text = std::regex_replace(text, std::regex("\n"), "\r\n");
        dump.replace(at, std::strlen(marker), "\r\n" + text + "\r\n");
    }
    return dump;
}

// The script with its text moved to a room of `size` bytes at `start`:
// the text's address and the first pointer, which the game's pointers
// to the text's start hold there.
std::string Moved(const Layout& layout, const std::string& script, std::int64_t start,
                  std::int64_t size) {
    std::string moved =
        std::regex_replace(script, std::regex("textaddress [^\r]+"),
                           "textaddress " + Hex(start) + " (" + std::to_string(size) + ")");
    const std::uint32_t mask = layout.entry == 2 ? 0xFFFF : 0xFFFFFF;
    return std::regex_replace(moved, std::regex("firstpointer [^\r]+"),
                              "firstpointer " + Hex(layout.pointerOf(start) & mask));
}

std::vector<std::string> With(const Layout& layout, std::vector<std::string> words) {
    std::vector<std::string> args = layout.mapping;
    args.push_back(layout.name);
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

// The value of the one header line `key` of a dump.
std::string HeaderValue(const std::string& dump, const std::string& key) {
    std::smatch match;
    if (std::regex_search(dump, match, std::regex("\r\n" + key + " ([^ \r]+)"))) {
        return match[1].str();
    }
    return "";
}

class PrintedAddresses : public ::testing::TestWithParam<int> {};

TEST_P(PrintedAddresses, EveryAddressTheProgramPrintsTypesBackToTheByteItMeant) {
    const Layout layout = Layouts().at(std::size_t(GetParam()));
    for (bool outside : {false, true}) {
        SCOPED_TRACE(std::string(layout.what) + (outside ? ", a table that ends outside" : ""));
        std::mt19937 random(std::uint32_t(280 + 2 * GetParam() + int(outside)));
        Places places;
        const Bytes image = MakeImage(layout, random, outside, places);
        Workspace ws;
        ws.write(layout.name, image);
        ws.write("table.txt", script_fixtures::TableFile());

        // l#: each marked text where it lies; the run log's match lines.
        for (const auto& [marker, at] : places.markers) {
            ws.enableLog();
            const auto found = ws.run(With(layout, {"l", "table.txt", marker}));
            ASSERT_EQ(found.status, 0) << found.output;
            const std::string log = ws.log();
            const std::vector<std::string> printed = Addresses(Said(found));
            EXPECT_EQ(printed.size(), 2u) << found.output; // exact and relative
            for (const std::string& address : printed) {
                ExpectNames(ws, layout, image, address, at, "l# " + marker);
            }
            std::smatch match;
            ASSERT_TRUE(std::regex_search(log, match, std::regex("  address=(0x[0-9A-F]+)")))
                << log;
            ExpectNames(ws, layout, image, match[1].str(), at, "run log of l#");
        }

        // z# through the table without a count: the walk stops at the
        // entry that leads back, and says so naming both places.
        ws.enableLog();
        const std::string size = std::to_string(layout.entry);
        const auto z = ws.run(With(
            layout, {"z", "table.txt", "z.txt", Hex(places.text), Hex(places.table), size, "1"}));
        ASSERT_EQ(z.status, 0) << z.output;
        const std::string log = ws.log();
        const std::vector<std::string> warned = Addresses(Said(z));
        ASSERT_EQ(warned.size(), 2u) << z.output;
        ExpectNames(ws, layout, image, warned[0], places.tableEnd, "walk warning, entry");
        if (outside) {
            // Typed back, the place outside the image names no byte.
            const auto refused = ws.run(With(layout, {"b", warned[1], "tile.bmp", "MODE7"}));
            EXPECT_EQ(refused.status, 255);
            EXPECT_EQ(refused.output, warned[1] + " names no byte of the image.\n");
            EXPECT_NE(z.errors.find(", outside the image."), std::string::npos) << z.errors;
        } else {
            ExpectNames(ws, layout, image, warned[1], places.strings[0], "walk warning, target");
        }
        const std::string dump = ws.read("z.txt").value_or("");
        const std::string textAddress = HeaderValue(dump, "textaddress");
        const std::string tableAddress = HeaderValue(dump, "pointertable");
        // Every address of a dump names what it meant, and the dump goes
        // back where it came from.
        auto checkDump = [&](const std::string& file) {
            SCOPED_TRACE(file);
            const std::string text = ws.read(file).value_or("");
            ExpectNames(ws, layout, image, HeaderValue(text, "textaddress"), places.text,
                        "textaddress");
            ExpectNames(ws, layout, image, HeaderValue(text, "pointertable"), places.table,
                        "pointertable");
            if (layout.entry == 3) {
                // A 3-byte first pointer is the CPU address of the text.
                ExpectNames(ws, layout, image, HeaderValue(text, "firstpointer"), places.text,
                            "firstpointer");
            }
            std::size_t comments = 0;
            static const std::regex comment(R"(\r\n\[([0-9A-F]{4})\] ; ([^\r]+)\r\n)");
            for (auto it = std::sregex_iterator(text.begin(), text.end(), comment);
                 it != std::sregex_iterator(); ++it, ++comments) {
                const std::size_t k = std::stoul((*it)[1].str(), nullptr, 16);
                ASSERT_LT(k, places.strings.size());
                if (k % 5 == 0 || k + 1 == places.strings.size()) {
                    ExpectNames(ws, layout, image, (*it)[2].str(), places.strings[k], "comment");
                } else {
                    // The others in the form of the ones typed back.
                    EXPECT_TRUE(std::regex_match((*it)[2].str(), std::regex("[0-9A-F]{6}h")))
                        << (*it)[2].str();
                }
            }
            EXPECT_EQ(comments, places.strings.size());
            ws.write("back.txt", Fill(text));
            const auto back = ws.run(With(layout, {"t", "back.txt"}));
            ASSERT_EQ(back.status, 0) << back.output;
            EXPECT_TRUE(ws.readBytes(layout.name) == image);
        };
        checkDump("z.txt");
        static const std::regex decode(R"(Kelvarin_Decode\(1,(0x[0-9A-F]+),)");
        const std::set<std::int32_t> strings(places.strings.begin(), places.strings.end());
        for (auto it = std::sregex_iterator(log.begin(), log.end(), decode);
             it != std::sregex_iterator(); ++it) {
            const std::int64_t value = std::stoll((*it)[1].str().substr(2), nullptr, 16);
            EXPECT_EQ(strings.count(std::int32_t(value)), 1u) << (*it)[1].str();
            ExpectNames(ws, layout, image, (*it)[1].str(), value, "run log of z#");
        }

        // The printed addresses read the same table and text again. x#
        // without a layout takes 3-byte values for addresses, as the
        // image's CPU sees them.
        const auto x = ws.run(With(layout, {"x", "table.txt", "x.txt", tableAddress, size, "1"}));
        ASSERT_EQ(x.status, 0) << x.output;
        if (layout.mapping.empty()) {
            EXPECT_EQ(ws.read("x.txt").value_or(""), dump);
        }
        checkDump("x.txt");
        const auto zz = ws.run(
            With(layout, {"z", "table.txt", "zz.txt", textAddress, tableAddress, size, "1"}));
        ASSERT_EQ(zz.status, 0) << zz.output;
        EXPECT_EQ(ws.read("zz.txt").value_or(""), dump);
        const auto d = ws.run(With(layout, {"d", "table.txt", "d.txt", textAddress}));
        ASSERT_EQ(d.status, 0) << d.output;
        EXPECT_EQ(ws.read("d.txt").value_or(""), dump);

        // A room over the table: refused, naming the room and the table.
        const std::int64_t roomStart = places.table - 0x10;
        ws.write("over.txt", Moved(layout, Fill(dump), roomStart, 64));
        const auto over = ws.run(With(layout, {"t", "over.txt"}));
        EXPECT_EQ(over.status, 255) << over.output;
        const std::vector<std::string> named = Addresses(Said(over));
        ASSERT_EQ(named.size(), 4u) << over.output;
        ExpectNames(ws, layout, image, named[0], roomStart, "room start");
        ExpectNames(ws, layout, image, named[1], roomStart + 63, "room end");
        ExpectNames(ws, layout, image, named[2], places.table, "table start");
        ExpectNames(ws, layout, image, named[3], places.tableEnd - 1, "table end");
        EXPECT_TRUE(ws.readBytes(layout.name) == image);

        // 16-bit pointers reach one bank: a room past its end is refused,
        // naming the room and the bank's last byte.
        const std::int64_t bankEnd = (places.table / layout.window + 1) * layout.window;
        if (layout.entry == 2 && bankEnd + 0x400 <= std::int64_t(layout.size)) {
            ws.write("far.txt", Moved(layout, Fill(dump), bankEnd - 0x10, 1024));
            const auto far = ws.run(With(layout, {"t", "far.txt"}));
            EXPECT_EQ(far.status, 255) << far.output;
            const std::vector<std::string> reach = Addresses(Said(far));
            ASSERT_EQ(reach.size(), 3u) << far.output;
            ExpectNames(ws, layout, image, reach[0], bankEnd - 0x10, "far room start");
            ExpectNames(ws, layout, image, reach[1], bankEnd + 0x3EF, "far room end");
            ExpectNames(ws, layout, image, reach[2], bankEnd - 1, "bank end");
            EXPECT_TRUE(ws.readBytes(layout.name) == image);
        }

        // A longer translation that fills its room and goes on in a further
        // room: the summary names both rooms.
        std::vector<std::string> longer;
        std::string translated = dump;
        const std::int64_t further = places.text + 0x800;
        translated.insert(translated.find("\r\npointertable"),
                          "\r\ntextroom " + Hex(further) + " (512)");
        for (std::size_t i = 0; i < places.strings.size(); ++i) {
            char marker[16];
            std::snprintf(marker, sizeof marker, "\r\nM%02X\r\n", unsigned(i));
            const std::size_t at = translated.find(marker);
            ASSERT_NE(at, std::string::npos);
            translated.replace(at, std::strlen(marker),
                               "\r\nString " + std::to_string(i) + " at length\r\n");
        }
        ws.write("long.txt", translated);
        const auto inserted = ws.run(With(layout, {"t", "long.txt"}));
        ASSERT_EQ(inserted.status, 0) << inserted.output;
        const Bytes result = ws.readBytes(layout.name).value_or(Bytes());
        const std::vector<std::string> rooms = Addresses(Said(inserted));
        ASSERT_EQ(rooms.size(), 2u) << inserted.output;
        ExpectNames(ws, layout, result, rooms[0], places.text, "first room");
        ExpectNames(ws, layout, result, rooms[1], further, "further room");
        ws.write(layout.name, image);

        // A patch that runs past the image's end names its last byte.
        ws.write("past.pat", ".PATCH " + layout.lastByte + ":AA BB\r\n");
        const auto past = ws.run(With(layout, {"p", "past.pat"}));
        EXPECT_EQ(past.status, 255) << past.output;
        const std::vector<std::string> ends = Addresses(Said(past));
        ASSERT_EQ(ends.size(), 2u) << past.output;
        ExpectNames(ws, layout, image, ends[0], std::int64_t(layout.size) - 1, "patch start");
        ExpectNames(ws, layout, image, ends[1], std::int64_t(layout.size) - 1, "last byte");

        // A block that grows past its size names its CPU address.
        ws.write("block.pat", ".ADDRESS " + layout.blockCpu + " (2)\r\n.BYTE $01,$02,$03\r\n");
        const auto block = ws.run(With(layout, {"p", "block.pat"}));
        EXPECT_EQ(block.status, 255) << block.output;
        const std::vector<std::string> blockAt = Addresses(Said(block));
        ASSERT_EQ(blockAt.size(), 1u) << block.output;
        ExpectNames(ws, layout, image, blockAt[0], layout.block, "block too large");

        // The run log's mapping line names the header.
        ws.enableLog();
        (void)ws.run(With(layout, {"a", "vectors"}));
        std::smatch header;
        const std::string mapped = ws.log();
        if (layout.headerAt >= 0) {
            ASSERT_TRUE(std::regex_search(mapped, header, std::regex("header at ([0-9A-F]{6}h)")))
                << mapped;
            ExpectNames(ws, layout, image, header[1].str(), layout.headerAt, "mapping line");
        }

        // e names the new room, which the grown image holds.
        if (layout.expandTo != 0 && !outside) {
            const auto grown = ws.run(With(layout, {"e", std::to_string(layout.expandTo), "5Ah"}));
            ASSERT_EQ(grown.status, 0) << grown.output;
            const std::vector<std::string> room = Addresses(Said(grown));
            ASSERT_EQ(room.size(), 1u) << grown.output;
            const Bytes expanded = ws.readBytes(layout.name).value_or(Bytes());
            ExpectNames(ws, layout, expanded, room[0], layout.newRoomAt, "e");
            EXPECT_EQ(expanded.at(layout.copier + std::size_t(layout.newRoomAt)), 0x5A);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, PrintedAddresses, ::testing::Range(0, 7),
                         [](const ::testing::TestParamInfo<int>& param) {
                             std::string name = Layouts().at(std::size_t(param.param)).name;
                             name[name.find('.')] = '_';
                             return name;
                         });

} // namespace
