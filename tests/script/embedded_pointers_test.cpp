// Pointers inside the text (a control code followed by the address of
// another string), end to end: random tables of every form whose strings
// hold such pointers, forwards, backwards, to themselves and to no string,
// dumped with x --embedded, inserted back unchanged to the same image, and
// inserted with a longer translation that a reader written here follows
// pointer by pointer, the embedded ones too.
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

constexpr std::uint8_t kCode = 0xF0; // the "jump to text" code of the fixtures
constexpr std::size_t kTable = 0x1000;
constexpr std::size_t kText = 0x4000;

struct Form {
    int size = 2;
    bool big = false;
    int stride = 2;
    Base base = Base::Offset;
    Strings strings = Strings::Terminated;
    int fixed = 0;
    std::uint8_t pad = 0;
    bool lorom = false; // a Super NES image whose pointers are CPU addresses
    int operand = 2;    // bytes of a pointer inside the text

    [[nodiscard]] std::string describe() const {
        return "size " + std::to_string(size) + (big ? " big" : " little") + " stride " +
               std::to_string(stride) + " base " + std::to_string(int(base)) + " strings " +
               std::to_string(int(strings)) + " operand " + std::to_string(operand) +
               (lorom ? " lorom" : " plain");
    }
};

// One piece of a string's text: letters, or a pointer to string `target`
// (-1: a value that leads to no string).
struct Piece {
    std::string letters;
    int target = -2; // -2: letters
};

std::uint32_t ReadValue(const Bytes& image, std::size_t at, int size, bool big) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        const int shift = big ? 8 * (size - 1 - i) : 8 * i;
        value |= std::uint32_t(image.at(at + std::size_t(i))) << shift;
    }
    return value;
}

void PutValue(Bytes& image, std::size_t at, int size, bool big, std::uint32_t value) {
    for (int i = 0; i < size; ++i) {
        const int shift = big ? 8 * (size - 1 - i) : 8 * i;
        image.at(at + std::size_t(i)) = std::uint8_t(value >> shift);
    }
}

// The value a pointer at `place` of `size` bytes holds to lead to `target`.
std::uint32_t ValueFor(const Form& form, std::size_t place, std::size_t target) {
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

// Where a pointer at `place` of `size` bytes with value `value` leads, as
// the game reads it: a difference from the pointer's own place is signed,
// one from the table's start is not.
std::int64_t TargetOf(const Form& form, std::size_t place, int size, std::uint32_t value) {
    std::int64_t difference = value;
    if (form.base == Base::Self && (value >> (8 * size - 1)) != 0) {
        difference -= std::int64_t(1) << (8 * size);
    }
    switch (form.base) {
    case Base::Self:
        return std::int64_t(place) + difference;
    case Base::Table:
        return std::int64_t(kTable) + difference;
    case Base::Offset:
        break;
    }
    return form.lorom ? std::int64_t(value & 0xFFFF) - 0x8000 : std::int64_t(value);
}

// The bytes of the text before the string's form is applied: F0 and a
// placeholder where a pointer goes (filled once every string has its place).
Bytes TextBytes(const Form& form, const std::vector<Piece>& pieces) {
    Bytes body;
    for (const Piece& p : pieces) {
        if (p.target == -2) {
            body.insert(body.end(), p.letters.begin(), p.letters.end());
        } else {
            body.push_back(kCode);
            body.insert(body.end(), std::size_t(form.operand), 0);
        }
    }
    return body;
}

// The body's bytes in the string form, and the offset of the text in them.
Bytes Shape(const Form& form, const Bytes& body, std::size_t& start) {
    Bytes out = body;
    start = 0;
    switch (form.strings) {
    case Strings::Terminated:
        out.push_back(0);
        break;
    case Strings::Fixed:
        out.resize(std::size_t(form.fixed), form.pad);
        break;
    case Strings::Prefix1:
        out.insert(out.begin(), std::uint8_t(body.size()));
        start = 1;
        break;
    case Strings::Prefix2:
        out.insert(out.begin(), {std::uint8_t(body.size()), std::uint8_t(body.size() >> 8)});
        start = 2;
        break;
    }
    return out;
}

// The reader: follows entry k as the game would, reads its string's text
// and writes each pointer inside it as "<j>", j the entry whose string it
// leads to, or "<?>" when it leads to none.
std::string ReadString(const Bytes& image, const Form& form, std::size_t count, std::size_t k) {
    auto entryTarget = [&](std::size_t e) {
        const std::size_t place = kTable + e * std::size_t(form.stride);
        return TargetOf(form, place, form.size, ReadValue(image, place, form.size, form.big));
    };
    std::size_t at = std::size_t(entryTarget(k));
    std::size_t end = image.size();
    switch (form.strings) {
    case Strings::Terminated:
        break;
    case Strings::Fixed:
        end = at + std::size_t(form.fixed);
        while (end > at && image.at(end - 1) == form.pad) {
            --end;
        }
        break;
    case Strings::Prefix1:
        end = at + 1 + image.at(at);
        at += 1;
        break;
    case Strings::Prefix2:
        end = at + 2 + (image.at(at) | std::size_t(image.at(at + 1)) << 8);
        at += 2;
        break;
    }
    std::string text;
    while (at < end) {
        const std::uint8_t b = image.at(at);
        if (form.strings == Strings::Terminated && b == 0) {
            break;
        }
        if (b != kCode) {
            text += char(b);
            ++at;
            continue;
        }
        const std::int64_t target =
            TargetOf(form, at + 1, form.operand, ReadValue(image, at + 1, form.operand, form.big));
        std::string name = "<?>";
        for (std::size_t e = 0; e < count; ++e) {
            if (entryTarget(e) == target) {
                name = "<" + std::to_string(e) + ">";
                break;
            }
        }
        text += name;
        at += 1 + std::size_t(form.operand);
    }
    return text;
}

// The text the reader shows for a string of pieces, with `more` at its
// end; `first[j]` is the first entry that leads where entry j leads.
std::string Expected(const std::vector<Piece>& pieces, const std::vector<int>& first,
                     const std::string& more) {
    std::string text;
    for (const Piece& p : pieces) {
        text += p.target == -2 ? p.letters
                : p.target < 0 ? std::string("<?>")
                               : "<" + std::to_string(first[std::size_t(p.target)]) + ">";
    }
    return text + more;
}

// The dump with each M line replaced by the comment above it and `more`;
// `header` goes after the pointerfrequency line.
std::string Translate(const std::string& dump, const std::string& more, const std::string& header) {
    return dump_translation::Appending(dump, more, header);
}

std::vector<std::string> XArguments(const Form& form) {
    char embedded[16];
    std::snprintf(embedded, sizeof embedded, "%02Xh/%d", unsigned(kCode), form.operand);
    std::vector<std::string> args = {
        "x", "table.txt",  "dump.txt", "1000h", std::to_string(form.size),
        "1", "--embedded", embedded};
    form_words::AddOptionWords(args, {form.big, form.size, form.stride, form.base, form.strings,
                                      form.fixed, std::to_string(int(form.pad))});
    return args;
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
    form.fixed = 32 + pick(8);
    form.pad = pick(2) ? 0xFF : 0x20;
    form.operand = form.lorom ? 2 + pick(2) : 2 + pick(3);
    return form;
}

// The fixture table with the jump code declared as a code of its own.
std::string Table() {
    return script_fixtures::TableFile() + "[F0] \"<jump>\"\r\n";
}

TEST(EmbeddedPointers, EveryFormDumpsAndInsertsBackAndTakesALongerTranslation) {
    std::mt19937 random(2929);
    for (int trial = 0; trial < 40; ++trial) {
        const Form form = RandomForm(random);
        const int count = 3 + int(random() % 16);
        // Each string: its number, letters, and now and then a pointer to
        // another string (or to none), always followed by letters so that
        // no pad byte ends it.
        std::vector<std::vector<Piece>> strings;
        std::vector<int> sameAs; // -1: a string of its own; else the entry before
        for (int k = 0; k < count; ++k) {
            if (k > 0 && random() % 6 == 0) {
                strings.push_back(strings.back());
                sameAs.push_back(k - 1);
                continue;
            }
            std::vector<Piece> pieces = {{"S" + std::to_string(k) + "-", -2}};
            const int pointers = int(random() % 3);
            for (int n = 0; n < pointers; ++n) {
                const int target = random() % 5 == 0 ? -1 : int(random() % unsigned(count));
                pieces.push_back({"", target});
                pieces.push_back({std::string(1 + random() % 4, char('a' + k % 26)), -2});
            }
            strings.push_back(pieces);
            sameAs.push_back(-1);
        }
        Bytes image(form.lorom ? 0x20000 : 0x10000, 0);
        // The strings' places, then their bytes with every pointer filled.
        std::vector<std::size_t> places;
        std::vector<std::size_t> starts;
        std::size_t at = kText;
        for (int k = 0; k < count; ++k) {
            if (sameAs[std::size_t(k)] >= 0) {
                places.push_back(places.back());
                starts.push_back(starts.back());
                continue;
            }
            std::size_t start = 0;
            const Bytes bytes = Shape(form, TextBytes(form, strings[std::size_t(k)]), start);
            places.push_back(at);
            starts.push_back(start);
            std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(at));
            at += bytes.size();
        }
        for (int k = 0; k < count; ++k) {
            const std::size_t place = kTable + std::size_t(k * form.stride);
            PutValue(image, place, form.size, form.big,
                     ValueFor(form, place, places[std::size_t(k)]));
            if (sameAs[std::size_t(k)] >= 0) {
                continue;
            }
            std::size_t p = places[std::size_t(k)] + starts[std::size_t(k)];
            for (const Piece& piece : strings[std::size_t(k)]) {
                if (piece.target == -2) {
                    p += piece.letters.size();
                    continue;
                }
                // A value that leads to no string: into the middle of
                // string 0's number.
                const std::size_t target = piece.target < 0 ? places[0] + starts[0] + 1
                                                            : places[std::size_t(piece.target)];
                PutValue(image, p + 1, form.operand, form.big, ValueFor(form, p + 1, target));
                p += 1 + std::size_t(form.operand);
            }
        }
        for (int k = 0; k < count && form.stride > form.size; ++k) {
            image[kTable + std::size_t(k * form.stride + form.size)] = 0xEE;
        }
        const std::string what = form.describe() + ", " + std::to_string(count) + " strings";
        Workspace ws;
        const std::string name = form.lorom ? "game.sfc" : "game.bin";
        ws.write(name, image);
        ws.write("table.txt", Table());
        const std::vector<std::string> imageWords =
            form.lorom ? std::vector<std::string>{"--mapping", "lorom", name}
                       : std::vector<std::string>{name};
        auto command = [&imageWords](std::vector<std::string> words) {
            words.insert(words.begin(), imageWords.begin(), imageWords.end());
            return words;
        };
        std::vector<std::string> args = XArguments(form);
        args.push_back(std::to_string(count));
        const auto dumped = ws.run(command(args));
        ASSERT_EQ(dumped.status, 0) << what << "\n" << dumped.output;
        const std::string dump = ws.read("dump.txt").value_or("");
        ASSERT_NE(dump.find("pointerembedded F0h " + std::to_string(form.operand) + "\r\n"),
                  std::string::npos)
            << what << "\n"
            << dump;

        // The dump with its own text gives back the identical image.
        ws.write("same.txt", Translate(dump, "", ""));
        const auto same = ws.run(command({"t", "same.txt"}));
        ASSERT_EQ(same.status, 0) << what << "\n" << same.output << dump;
        ASSERT_EQ(ws.readBytes(name).value_or(Bytes{}), image) << what << "\n" << dump;

        // A longer translation, in a larger room or (every other trial)
        // with a further room for what no longer fits, so that pointers
        // inside the text lead from one room into the other: every entry
        // and every such pointer leads to its string's translation.
        if (trial % 2 == 0) {
            const std::string longer = Translate(dump, " and more", "");
            const std::size_t room = longer.find("textaddress 004000h (");
            ASSERT_NE(room, std::string::npos) << dump;
            const std::size_t close = longer.find(')', room);
            ws.write("longer.txt",
                     longer.substr(0, room) + "textaddress 004000h (2048" + longer.substr(close));
        } else {
            ws.write("longer.txt", Translate(dump, " and more",
                                             form.lorom ? "textroom 1800h (2048)\r\n"
                                                        : "textroom 9000h (2048)\r\n"));
        }
        const auto translated = ws.run(command({"t", "longer.txt"}));
        ASSERT_EQ(translated.status, 0) << what << "\n" << translated.output;
        const Bytes after = ws.readBytes(name).value_or(Bytes{});
        std::vector<int> first;
        for (int k = 0; k < count; ++k) {
            first.push_back(sameAs[std::size_t(k)] >= 0 ? first.back() : k);
        }
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(ReadString(after, form, std::size_t(count), std::size_t(k)),
                      Expected(strings[std::size_t(k)], first, " and more"))
                << what << ": string " << k << "\n"
                << dump;
        }
        for (int k = 0; k < count && form.stride > form.size; ++k) {
            EXPECT_EQ(after[kTable + std::size_t(k * form.stride + form.size)], 0xEE) << what;
        }
    }
}

// Two strings at 4000h, 2-byte offsets at 1000h; the first jumps to the
// second.
Bytes TwoStrings() {
    Bytes image(0x10000, 0);
    const Bytes text = {'G', 'o', kCode, 0x06, 0x40, 0, 'E', 'n', 'd', 0};
    std::copy(text.begin(), text.end(), image.begin() + std::ptrdiff_t(kText));
    image[kTable] = 0x00;
    image[kTable + 1] = 0x40;
    image[kTable + 2] = 0x06;
    image[kTable + 3] = 0x40;
    return image;
}

TEST(EmbeddedPointers, FailuresNameTheirCauseAndLeaveTheImage) {
    const std::string header = "load \"table.txt\"\r\nfirstpointer 4000h\r\ntextaddress 004000h "
                               "(64)\r\npointertable 001000h\r\npointersize 2\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string script;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"a reference to a string the block does not hold",
         {"t", "s.txt"},
         header + "pointerembedded F0h 2\r\n[0000]\r\nGo[F0]{M0002}\r\n[0001]\r\nEnd\r\n",
         "s.txt:8,3:The pointer [F0]{M0002} leads to no string of its block, which has 2 "
         "strings.\n"},
        {"a reference to the last string, which has no text",
         {"t", "s.txt"},
         header + "pointerembedded F0h 2\r\n[0000]\r\nGo[F0]{M1}\r\n[0001]\r\n",
         "s.txt:8,3:The pointer [F0]{M1} leads to no string of its block, which has 1 strings.\n"},
        {"a code above a byte",
         {"t", "s.txt"},
         header + "pointerembedded 100h 2\r\n[0000]\r\nGo\r\n",
         "s.txt:6,17:Expected byte, found '100h'.\n"},
        {"a pointer size outside 1 to 4",
         {"t", "s.txt"},
         header + "pointerembedded F0h 5\r\n[0000]\r\nGo\r\n",
         "s.txt:6,21:Expected 1, 2, 3 or 4, found '5'.\n"},
        {"an --embedded without its size",
         {"x", "table.txt", "d.txt", "1000h", "2", "1", "--embedded", "F0h"},
         "",
         "Option --embedded F0h: a code byte and a pointer size from 1 to 4, as F0h/2.\n"},
        {"an --embedded code above a byte",
         {"d", "table.txt", "d.txt", "4000h", "--embedded", "1F0h/2"},
         "",
         "Option --embedded 1F0h/2: a code byte and a pointer size from 1 to 4, as F0h/2.\n"},
    };
    for (const Case& c : cases) {
        Workspace ws;
        const Bytes image = TwoStrings();
        ws.write("game.bin", image);
        ws.write("table.txt", Table());
        ws.write("s.txt", c.script);
        std::vector<std::string> args = {"game.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = ws.run(args);
        EXPECT_NE(result.status, 0) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(ws.readBytes("game.bin").value_or(Bytes{}), image) << c.name;
        EXPECT_FALSE(ws.read("d.txt").has_value()) << c.name;
    }
}

// A translator who moves the pointer's target: the reference names the
// string by its number, wherever the string now lies; d finds the table,
// measuring the strings past the pointers inside them, and takes
// --embedded as x does.
TEST(EmbeddedPointers, AReferenceFollowsItsStringWhereverItIsPlaced) {
    // The two strings and eight more, so that the search finds the table;
    // string 0 jumps to itself, the terminal code in its pointer's bytes.
    Bytes image = TwoStrings();
    image[kText + 3] = 0x00;
    std::size_t at = kText + 10;
    for (std::size_t k = 2; k < 10; ++k) {
        const std::string text = "Line " + std::to_string(k);
        std::copy(text.begin(), text.end(), image.begin() + std::ptrdiff_t(at));
        image[kTable + 2 * k] = std::uint8_t(at);
        image[kTable + 2 * k + 1] = std::uint8_t(at >> 8);
        at += text.size() + 1;
    }
    Workspace ws;
    ws.write("game.bin", image);
    ws.write("table.txt", Table());
    const auto dumped =
        ws.run({"game.bin", "d", "table.txt", "dump.txt", "4000h", "--embedded", "F0h/2"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    const std::string dump = ws.read("dump.txt").value_or("");
    EXPECT_NE(dump.find("pointerembedded F0h 2\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[0000] ; 004000h\r\n; Go[F0]{M0000}\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[0001] ; 004006h\r\n; End\r\n"), std::string::npos) << dump;
    // String 0 jumps to string 1; now string 1 jumps back to string 0.
    ws.write("s.txt", "load \"table.txt\"\r\nfirstpointer 4000h\r\ntextaddress 004000h (64)\r\n"
                      "pointertable 001000h\r\npointersize 2\r\npointerembedded F0h 2\r\n"
                      "[0000]\r\nA longer start[F0]{M0001}\r\n[0001]\r\nBack[f0]{M0}!\r\n");
    const auto inserted = ws.run({"game.bin", "t", "s.txt"});
    ASSERT_EQ(inserted.status, 0) << inserted.output;
    const Bytes after = ws.readBytes("game.bin").value_or(Bytes{});
    const Bytes expected = {'A', ' ', 'l', 'o', 'n',   'g',   'e',  'r',  ' ',
                            's', 't', 'a', 'r', 't',   kCode, 0x12, 0x40, 0,
                            'B', 'a', 'c', 'k', kCode, 0x00,  0x40, '!',  0};
    EXPECT_EQ(Bytes(after.begin() + kText, after.begin() + kText + std::ptrdiff_t(expected.size())),
              expected);
    EXPECT_EQ(after[kTable + 2], 0x12);
    EXPECT_EQ(after[kTable + 3], 0x40);
}

// Two blocks appended to one dump, each with its own code: a reference
// names a string of its own block, by the number the block gives it.
TEST(EmbeddedPointers, EachBlockReadsItsOwnCodeAndNumbersItsOwnStrings) {
    Bytes image(0x10000, 0);
    // Block 1: 4000h "A" F0->4005 "B"; block 2: 5000h "C" F1->5000, "D".
    const Bytes one = {'A', kCode, 0x05, 0x40, 0, 'B', 0};
    const Bytes two = {'C', 0xF1, 0x00, 0x50, 0, 'D', 0};
    std::copy(one.begin(), one.end(), image.begin() + 0x4000);
    std::copy(two.begin(), two.end(), image.begin() + 0x5000);
    const Bytes tables = {0x00, 0x40, 0x05, 0x40};
    std::copy(tables.begin(), tables.end(), image.begin() + 0x1000);
    const Bytes tables2 = {0x00, 0x50, 0x05, 0x50};
    std::copy(tables2.begin(), tables2.end(), image.begin() + 0x1100);
    Workspace ws;
    ws.write("game.bin", image);
    ws.write("table.txt", Table());
    ASSERT_EQ(ws.run({"game.bin", "x", "table.txt", "d.txt", "1000h", "2", "1", "2", "--embedded",
                      "F0h/2"})
                  .status,
              0);
    ASSERT_EQ(ws.run({"game.bin", "x", "table.txt", "d.txt", "1100h", "2", "1", "2", "--embedded",
                      "F1h/2", "--append"})
                  .status,
              0);
    const std::string dump = ws.read("d.txt").value_or("");
    EXPECT_NE(dump.find("; A[F0]{M0001}\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("; C[F1]{M0000}\r\n"), std::string::npos) << dump;
    ws.write("same.txt", Translate(dump, "", ""));
    const auto same = ws.run({"game.bin", "t", "same.txt"});
    ASSERT_EQ(same.status, 0) << same.output;
    EXPECT_EQ(ws.readBytes("game.bin").value_or(Bytes{}), image);

    // Block 2's reference to its string 1; F0 is no code of block 2.
    std::string moved = Translate(dump, "", "");
    // (the translation's line, after the comment line that shows it)
    moved.replace(moved.rfind("C[F1]{M0000}"), 12, "C[F1]{M0001}[F0]{M0000}");
    moved.replace(moved.find("textaddress 005000h (7)"), 23, "textaddress 005000h (64)");
    ws.write("moved.txt", moved);
    const auto inserted = ws.run({"game.bin", "t", "moved.txt"});
    ASSERT_EQ(inserted.status, 0) << inserted.output;
    const Bytes after = ws.readBytes("game.bin").value_or(Bytes{});
    const Bytes expected = {'C', 0xF1, 0x0D, 0x50, kCode, '{', 'M', '0',
                            '0', '0',  '0',  '}',  0,     'D', 0};
    EXPECT_EQ(Bytes(after.begin() + 0x5000, after.begin() + 0x5000 + 15), expected);
    EXPECT_EQ(after[0x1102], 0x0D);
    EXPECT_EQ(after[0x1103], 0x50);
}

} // namespace
