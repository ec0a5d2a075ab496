// The forms of pointers and strings, and several rooms, end to end: random
// tables of every form in generated images dumped with x and the options
// of their form, inserted back unchanged to the same image, and inserted
// with a longer translation that a reader written here follows pointer
// by pointer.
#include "dump_translation.h"
#include "form_words.h"
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Workspace;

using form_words::Base;
using form_words::Strings;

struct Form {
    int size = 2;
    bool big = false;
    int stride = 2;
    Base base = Base::Offset;
    Strings strings = Strings::Terminated;
    int fixed = 0;        // Fixed: bytes per string
    std::uint8_t pad = 0; // Fixed: the pad byte
    bool lorom = false;   // a Super NES image whose pointers are CPU addresses

    [[nodiscard]] std::string describe() const {
        return "size " + std::to_string(size) + (big ? " big" : " little") + " stride " +
               std::to_string(stride) + " base " + std::to_string(int(base)) + " strings " +
               std::to_string(int(strings)) + (lorom ? " lorom" : " plain");
    }
};

constexpr std::size_t kTable = 0x1000;
constexpr std::size_t kText = 0x4000;
constexpr std::size_t kRoom = 0x9000; // a further room for a longer translation

// The bytes of one string in the form (the fixture table: ASCII, 00 the
// terminal code).
Bytes StringBytes(const Form& form, const std::string& text) {
    Bytes body(text.begin(), text.end());
    switch (form.strings) {
    case Strings::Terminated:
        body.push_back(0);
        return body;
    case Strings::Fixed:
        body.resize(std::size_t(form.fixed), form.pad);
        return body;
    case Strings::Prefix1:
        body.insert(body.begin(), std::uint8_t(text.size()));
        return body;
    case Strings::Prefix2:
        body.insert(body.begin(), {std::uint8_t(text.size()), std::uint8_t(text.size() >> 8)});
        return body;
    }
    return body;
}

// The pointer value of entry k that leads to image offset `target`.
std::uint32_t ValueFor(const Form& form, std::size_t k, std::size_t target) {
    const std::size_t place = kTable + k * std::size_t(form.stride);
    switch (form.base) {
    case Base::Self:
        return std::uint32_t(target - place);
    case Base::Table:
        return std::uint32_t(target - kTable);
    case Base::Offset:
        break;
    }
    // LoROM bank 0 of the image is CPU 00:8000-FFFF.
    return form.lorom ? std::uint32_t(0x8000 + target) : std::uint32_t(target);
}

void PutEntry(Bytes& image, const Form& form, std::size_t k, std::uint32_t value) {
    const std::size_t at = kTable + k * std::size_t(form.stride);
    for (int i = 0; i < form.size; ++i) {
        const int shift = form.big ? 8 * (form.size - 1 - i) : 8 * i;
        image[at + std::size_t(i)] = std::uint8_t(value >> shift);
    }
}

// The reader: follows entry k as the game would and reads its string's
// text.
std::string ReadString(const Bytes& image, const Form& form, std::size_t k) {
    const std::size_t place = kTable + k * std::size_t(form.stride);
    std::uint32_t value = 0;
    for (int i = 0; i < form.size; ++i) {
        const int shift = form.big ? 8 * (form.size - 1 - i) : 8 * i;
        value |= std::uint32_t(image.at(place + std::size_t(i))) << shift;
    }
    std::size_t at = 0;
    switch (form.base) {
    case Base::Self:
        at = place + value;
        break;
    case Base::Table:
        at = kTable + value;
        break;
    case Base::Offset:
        at = form.lorom ? (value & 0xFFFF) - 0x8000 : value;
        break;
    }
    std::string text;
    switch (form.strings) {
    case Strings::Terminated:
        while (image.at(at) != 0) {
            text += char(image.at(at++));
        }
        return text;
    case Strings::Fixed: {
        std::size_t n = std::size_t(form.fixed);
        while (n > 0 && image.at(at + n - 1) == form.pad) {
            --n;
        }
        return {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + n)};
    }
    case Strings::Prefix1:
    case Strings::Prefix2: {
        const bool two = form.strings == Strings::Prefix2;
        const std::size_t n = image.at(at) | (two ? std::size_t(image.at(at + 1)) << 8 : 0);
        const std::size_t start = at + (two ? 2 : 1);
        return {image.begin() + std::ptrdiff_t(start), image.begin() + std::ptrdiff_t(start + n)};
    }
    }
    return text;
}

std::vector<std::string> XArguments(const Form& form) {
    std::vector<std::string> args = {
        "x", "table.txt", "dump.txt", "1000h", std::to_string(form.size), "1"};
    form_words::AddOptionWords(args, {form.big, form.size, form.stride, form.base, form.strings,
                                      form.fixed, std::to_string(int(form.pad))});
    return args;
}

// The dump with each M line replaced by the comment above it, followed by
// `more`; `header` goes after the pointerfrequency line.
std::string Translate(const std::string& dump, const std::string& more, const std::string& header) {
    return dump_translation::Appending(dump, more, header);
}

Form RandomForm(std::mt19937& random) {
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    Form form;
    form.lorom = pick(4) == 0;
    form.size = form.lorom ? 2 : 2 + pick(3);
    form.big = pick(2) == 1;
    form.stride = form.size + pick(3);
    form.base = form.lorom ? Base::Offset : Base(pick(3));
    form.strings = Strings(pick(4));
    form.fixed = 24 + pick(8);
    form.pad = pick(2) ? 0xFF : 0x20;
    return form;
}

TEST(ScriptForms, EveryFormDumpsAndInsertsBackAndTakesALongerTranslation) {
    std::mt19937 random(29);
    for (int trial = 0; trial < 40; ++trial) {
        const Form form = RandomForm(random);
        const int count = 3 + int(random() % 20);
        std::vector<std::string> texts;
        Bytes image(form.lorom ? 0x20000 : 0x10000, 0);
        std::size_t at = kText;
        for (int k = 0; k < count; ++k) {
            std::string text = "S" + std::to_string(k) + "-";
            text += std::string(random() % 12, char('a' + k % 26));
            texts.push_back(text);
            const Bytes bytes = StringBytes(form, text);
            std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(at));
            PutEntry(image, form, std::size_t(k), ValueFor(form, std::size_t(k), at));
            at += bytes.size();
        }
        // Bytes between entries that the insertion must leave alone.
        for (int k = 0; k < count && form.stride > form.size; ++k) {
            image[kTable + std::size_t(k * form.stride + form.size)] = 0xEE;
        }
        const std::string what = form.describe() + ", " + std::to_string(count) + " strings";
        Workspace ws;
        const std::string name = form.lorom ? "game.sfc" : "game.bin";
        ws.write(name, image);
        ws.write("table.txt", script_fixtures::TableFile());
        // The Super NES image has no header: its layout is named.
        const std::vector<std::string> image_words =
            form.lorom ? std::vector<std::string>{"--mapping", "lorom", name}
                       : std::vector<std::string>{name};
        auto command = [&image_words](std::vector<std::string> words) {
            words.insert(words.begin(), image_words.begin(), image_words.end());
            return words;
        };
        std::vector<std::string> args = image_words;
        const std::vector<std::string> x = XArguments(form);
        args.insert(args.end(), x.begin(), x.end());
        args.push_back(std::to_string(count));
        const auto dumped = ws.run(args);
        ASSERT_EQ(dumped.status, 0) << what << "\n" << dumped.output;
        const std::string dump = ws.read("dump.txt").value_or("");

        // The dump with its own text gives back the identical image.
        ws.write("same.txt", Translate(dump, "", ""));
        const auto same = ws.run(command({"t", "same.txt"}));
        ASSERT_EQ(same.status, 0) << what << "\n" << same.output << dump;
        ASSERT_EQ(ws.readBytes(name).value_or(Bytes{}), image) << what << "\n" << dump;

        // A longer translation, with a further room for what no longer
        // fits, read back through the new pointers.
        const char* room = form.lorom ? "textroom 1800h (2048)\r\n" : "textroom 9000h (2048)\r\n";
        ws.write("longer.txt", Translate(dump, " and more", room));
        const auto longer = ws.run(command({"t", "longer.txt"}));
        ASSERT_EQ(longer.status, 0) << what << "\n" << longer.output;
        const Bytes after = ws.readBytes(name).value_or(Bytes{});
        ASSERT_EQ(after.size(), image.size());
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(ReadString(after, form, std::size_t(k)), texts[std::size_t(k)] + " and more")
                << what << ": string " << k;
        }
        for (int k = 0; k < count && form.stride > form.size; ++k) {
            EXPECT_EQ(after[kTable + std::size_t(k * form.stride + form.size)], 0xEE) << what;
        }
        // Nothing written outside the table, the text and the room.
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool table = i >= kTable && i < kTable + std::size_t(count * form.stride);
            const bool text = i >= kText && i < at;
            const bool inRoom =
                i >= (form.lorom ? 0x1800u : kRoom) && i < (form.lorom ? 0x1800u : kRoom) + 2048;
            if (!table && !text && !inRoom) {
                ASSERT_EQ(after[i], image[i]) << what << ": byte " << i;
            }
        }
    }
}

// Strings of 12 bytes at 4000h of a plain image, 2-byte offsets at 1000h.
Bytes FixedImage(const std::vector<std::string>& texts) {
    Form form;
    form.strings = Strings::Fixed;
    form.fixed = 12;
    Bytes image(0x10000, 0);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const Bytes bytes = StringBytes(form, texts[k]);
        std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(kText + 12 * k));
        PutEntry(image, form, k, std::uint32_t(kText + 12 * k));
    }
    return image;
}

const char* kHeader = "load \"table.txt\"\r\n"
                      "textaddress 004000h (24)\r\n"
                      "pointertable 001000h\r\n"
                      "pointersize 2\r\n";

TEST(ScriptForms, FailuresNameTheirCauseAndLeaveTheImage) {
    const Bytes image = FixedImage({"Sword", "Shield"});
    struct Case {
        const char* name;
        std::string script;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"a translation longer than its fixed length",
         std::string(kHeader) +
             "textlength 12\r\n[0000]\r\nLong sword\r\n[0001]\r\nA shield too big\r\n",
         "s.txt:9,1:String [0001] takes 16 bytes, more than its fixed length of 12: A shield too "
         "big"},
        {"a count of one byte for a string of 300",
         std::string(kHeader) + "textprefix 1\r\n[0000]\r\n" + std::string(300, 'x') + "\r\n",
         "s.txt:7,1:String [0000] takes 300 bytes, more than a 1-byte count holds: xxx"},
        {"rooms too small for the text",
         std::string(kHeader) + "textroom 8000h (10)\r\n[0000]\r\nA much longer sword\r\n"
                                "[0001]\r\nA much longer shield\r\n",
         "s.txt:The text needs 21 bytes more than its rooms hold: 41/34 (120%)."},
        {"a room over the pointer table",
         std::string(kHeader) + "textroom 0FF0h (32)\r\n[0000]\r\nSword\r\n[0001]\r\nShield\r\n",
         "s.txt:The text room 000FF0h-00100Fh overlaps the pointer table 001000h-001003h."},
        {"two rooms over each other",
         std::string(kHeader) + "textroom 4010h (32)\r\n[0000]\r\nSword\r\n[0001]\r\nShield\r\n",
         "s.txt:The text room 004010h-00402Fh overlaps the text room 004000h-004017h."},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.write("game.bin", image);
        ws.write("table.txt", script_fixtures::TableFile());
        ws.write("s.txt", c.script);
        const auto result = ws.run({"game.bin", "t", "s.txt"});
        EXPECT_NE(result.status, 0) << c.name;
        // The message's start: a long text is shortened in messages.
        EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << c.name;
        EXPECT_EQ(ws.readBytes("game.bin").value_or(Bytes{}), image) << c.name;
    }
}

TEST(ScriptForms, AFullRoomMovesOnToTheNextAndTheSummaryGivesEachRoom) {
    const Bytes image(0x10000, 0);
    Workspace ws;
    ws.write("game.bin", image);
    ws.write("table.txt", script_fixtures::TableFile());
    // "A longer shield here" (21 bytes) no longer fits the first room after
    // "Sword" and goes on to the second; "Bow" still fits the first, and
    // "Sword" is found again there.
    ws.write("s.txt", std::string(kHeader) + "firstpointer 4000h\r\n" +
                          "textroom 8000h (30)\r\n[0000]\r\nSword\r\n[0001]\r\nA longer "
                          "shield here\r\n[0002]\r\nBow\r\n[0003]\r\nSword\r\n");
    const auto result = ws.run({"game.bin", "t", "s.txt"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "s.txt:4 strings - 31/54 (57%)\n"
                             "room 004000h: 10 bytes used, 14 left of 24\n"
                             "room 008000h: 21 bytes used, 9 left of 30\n");
    const Bytes after = ws.readBytes("game.bin").value_or(Bytes{});
    const Bytes table(after.begin() + kTable, after.begin() + kTable + 8);
    EXPECT_EQ(table, (Bytes{0x00, 0x40, 0x00, 0x80, 0x06, 0x40, 0x00, 0x40}));
    EXPECT_EQ(std::string(after.begin() + 0x8000, after.begin() + 0x8014), "A longer shield here");
    // Nothing else written: the first room's rest and the second's stay 0.
    EXPECT_EQ(after[0x400A], 0);
    EXPECT_EQ(after[0x8015], 0);
}

} // namespace

namespace {

TEST(ScriptForms, ARoomOutsideTheBankOf16BitPointersIsRefused) {
    // A LoROM image: the text in bank 00 (CPU 00:C000), a further room in
    // image bank 1, which 16-bit pointers read in bank 00 cannot reach.
    const Bytes image(0x20000, 0);
    Workspace ws;
    ws.write("game.sfc", image);
    ws.write("table.txt", script_fixtures::TableFile());
    ws.write("s.txt", "load \"table.txt\"\r\nfirstpointer C000h\r\ntextaddress 4000h (8)\r\n"
                      "pointertable 1000h\r\npointersize 2\r\ntextroom 9800h (64)\r\n"
                      "[0000]\r\nSword\r\n");
    const auto result = ws.run({"--mapping", "lorom", "game.sfc", "t", "s.txt"});
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.output, "s.txt:The text room 01:9800h-01:983Fh lies outside the bank of the "
                             "text at 00:C000h: 16-bit pointers reach one bank.\n");
    EXPECT_EQ(ws.readBytes("game.sfc").value_or(Bytes{}), image);
}

} // namespace

namespace {

// Three strings a program finds through pointers in its code: a whole
// 2-byte one at 100h, one loaded as two immediates (lda #lo at 200h, lda
// #hi at 204h) and a second whole one at 300h.
TEST(ScriptForms, PointersAnywhereAreDumpedAndEachPlaceRewritten) {
    Bytes image(0x10000, 0);
    const std::vector<std::pair<std::size_t, std::string>> strings = {
        {0x3000, "First text"}, {0x3020, "Second one"}, {0x3050, "Third"}};
    for (const auto& [at, text] : strings) {
        std::copy(text.begin(), text.end(), image.begin() + std::ptrdiff_t(at));
    }
    image[0x100] = 0x00;
    image[0x101] = 0x30;
    const Bytes code = {0xA9, 0x20, 0xA2, 0x00, 0xA9, 0x30, 0x8D, 0x00};
    std::copy(code.begin(), code.end(), image.begin() + 0x200);
    image[0x300] = 0x50;
    image[0x301] = 0x30;
    Workspace ws;
    ws.write("game.bin", image);
    ws.write("table.txt", script_fixtures::TableFile());
    const auto dumped = ws.run({"game.bin", "x", "table.txt", "dump.txt", "100h", "2", "1",
                                "--place", "201h/205h", "--place", "300h"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    const std::string dump = ws.read("dump.txt").value_or("");
    EXPECT_NE(dump.find("pointersize 2\r\npointerplace 000100h\r\npointerplace 000201h 000205h\r\n"
                        "pointerplace 000300h\r\npointerfrequency 1\r\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("[0001] ; 003020h\r\n; Second one\r\n"), std::string::npos) << dump;

    ws.write("longer.txt", Translate(dump, " and more", "textroom 8000h (100)\r\n"));
    const auto inserted = ws.run({"game.bin", "t", "longer.txt"});
    ASSERT_EQ(inserted.status, 0) << inserted.output;
    const Bytes after = ws.readBytes("game.bin").value_or(Bytes{});
    // Each place, read as the program reads it, leads to its translation.
    const std::size_t places[3] = {std::size_t(after[0x100] | after[0x101] << 8),
                                   std::size_t(after[0x201] | after[0x205] << 8),
                                   std::size_t(after[0x300] | after[0x301] << 8)};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string expected = strings[k].second + " and more";
        EXPECT_EQ(std::string(after.begin() + std::ptrdiff_t(places[k]),
                              after.begin() + std::ptrdiff_t(places[k] + expected.size() + 1)),
                  expected + std::string(1, '\0'))
            << k;
    }
    // The code around the immediates stays.
    EXPECT_EQ(after[0x200], 0xA9);
    EXPECT_EQ(after[0x202], 0xA2);
    EXPECT_EQ(after[0x204], 0xA9);
    EXPECT_EQ(after[0x206], 0x8D);

    // More strings than places is refused, the image left as it was.
    ws.write("more.txt", Translate(dump, "", "") + "\r\n[0003]\r\nFourth\r\n");
    const auto more = ws.run({"game.bin", "t", "more.txt"});
    EXPECT_NE(more.status, 0);
    EXPECT_EQ(more.output,
              "more.txt:The script has 4 pointers but 3 pointer places: give a place for each.\n");
    EXPECT_EQ(ws.readBytes("game.bin").value_or(Bytes{}), after);
}

} // namespace
