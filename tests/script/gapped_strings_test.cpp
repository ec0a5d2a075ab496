// Strings that lie apart (padding between them, or other data between the
// strings a list of places names), end to end: the dump names the gaps,
// an unchanged dump inserts back to the identical image, a translation
// that fits around the gaps leaves them as they are, and one that does
// not is packed over them as a text without gaps is.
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

constexpr std::size_t kTable = 0x1000;
constexpr std::size_t kText = 0x4000;

struct Form {
    int size = 2;
    bool big = false;
    int stride = 2;
    Base base = Base::Offset;
    Strings strings = Strings::Terminated;
    int fixed = 24;
    bool places = false; // a list of places instead of a table

    [[nodiscard]] std::string describe() const {
        return "size " + std::to_string(size) + (big ? " big" : " little") + " stride " +
               std::to_string(stride) + " base " + std::to_string(int(base)) + " strings " +
               std::to_string(int(strings)) + (places ? " places" : " table");
    }
};

Bytes StringBytes(const Form& form, const std::string& text) {
    Bytes body(text.begin(), text.end());
    switch (form.strings) {
    case Strings::Terminated:
        body.push_back(0);
        break;
    case Strings::Fixed:
        body.resize(std::size_t(form.fixed), 0xFF);
        break;
    case Strings::Prefix1:
        body.insert(body.begin(), std::uint8_t(text.size()));
        break;
    case Strings::Prefix2:
        body.insert(body.begin(), {std::uint8_t(text.size()), std::uint8_t(text.size() >> 8)});
        break;
    }
    return body;
}

std::size_t PlaceOf(const Form& form, std::size_t k) {
    return kTable + k * std::size_t(form.stride);
}

void PutEntry(Bytes& image, const Form& form, std::size_t k, std::size_t target) {
    const std::size_t place = PlaceOf(form, k);
    const std::uint32_t value = form.base == Base::Self    ? std::uint32_t(target - place)
                                : form.base == Base::Table ? std::uint32_t(target - kTable)
                                                           : std::uint32_t(target);
    for (int i = 0; i < form.size; ++i) {
        const int shift = form.big ? 8 * (form.size - 1 - i) : 8 * i;
        image[place + std::size_t(i)] = std::uint8_t(value >> shift);
    }
}

// The reader: entry k as the game follows it, and its string's text.
std::string ReadString(const Bytes& image, const Form& form, std::size_t k) {
    const std::size_t place = PlaceOf(form, k);
    std::uint32_t value = 0;
    for (int i = 0; i < form.size; ++i) {
        const int shift = form.big ? 8 * (form.size - 1 - i) : 8 * i;
        value |= std::uint32_t(image.at(place + std::size_t(i))) << shift;
    }
    std::size_t at = form.base == Base::Self    ? place + value
                     : form.base == Base::Table ? kTable + value
                                                : value;
    std::string text;
    switch (form.strings) {
    case Strings::Terminated:
        while (image.at(at) != 0) {
            text += char(image.at(at++));
        }
        break;
    case Strings::Fixed: {
        std::size_t n = std::size_t(form.fixed);
        while (n > 0 && image.at(at + n - 1) == 0xFF) {
            --n;
        }
        text.assign(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + n));
        break;
    }
    case Strings::Prefix1:
    case Strings::Prefix2: {
        const bool two = form.strings == Strings::Prefix2;
        const std::size_t n = image.at(at) | (two ? std::size_t(image.at(at + 1)) << 8 : 0);
        const std::size_t start = at + (two ? 2 : 1);
        text.assign(image.begin() + std::ptrdiff_t(start),
                    image.begin() + std::ptrdiff_t(start + n));
        break;
    }
    }
    return text;
}

// The dump with each M line replaced by the comment above it, changed by
// `change` (string number, text).
template <typename Change> std::string Translate(const std::string& dump, Change change) {
    return dump_translation::Translate(dump, change);
}

std::vector<std::string> XArguments(const Form& form, int count) {
    std::vector<std::string> args = {
        "x", "table.txt", "dump.txt", "1000h", std::to_string(form.size), "1"};
    if (form.places) {
        for (int k = 1; k < count; ++k) {
            args.insert(args.end(), {"--place", std::to_string(PlaceOf(form, std::size_t(k)))});
        }
    }
    // A list of places has no stride.
    form_words::AddOptionWords(args, {form.big, form.size, form.places ? form.size : form.stride,
                                      form.base, form.strings, form.fixed, "FFh"});
    args.push_back(std::to_string(count));
    return args;
}

TEST(GappedStrings, AnUnchangedDumpGivesBackTheImageAndTranslationsReadBack) {
    std::mt19937 random(4242);
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    for (int trial = 0; trial < 40; ++trial) {
        Form form;
        form.places = pick(3) == 0;
        form.size = 2 + pick(3);
        form.big = pick(2) == 1;
        form.stride = form.size + pick(3);
        form.base = form.places ? Base(pick(2)) : Base(pick(3));
        form.strings = Strings(pick(3));
        const int count = 3 + pick(12);
        std::vector<std::string> texts;
        Bytes image(0x10000, 0);
        std::vector<std::pair<std::size_t, std::size_t>> gaps; // start, end
        std::size_t at = kText;
        for (int k = 0; k < count; ++k) {
            if (k > 0 && pick(3) != 0) {
                // Padding or other data between this string and the one
                // before: some bytes that are no string's.
                const std::size_t n = 1 + std::size_t(pick(12));
                for (std::size_t i = 0; i < n; ++i) {
                    image[at + i] = std::uint8_t(0xA0 + pick(16));
                }
                gaps.emplace_back(at, at + n);
                at += n;
            }
            texts.push_back("G" + std::to_string(k) + std::string(std::size_t(pick(8)), 'x'));
            const Bytes bytes = StringBytes(form, texts.back());
            std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(at));
            PutEntry(image, form, std::size_t(k), at);
            at += bytes.size();
        }
        const std::string what = form.describe() + ", " + std::to_string(count) + " strings";
        Workspace ws;
        ws.write("game.bin", image);
        ws.write("table.txt", script_fixtures::TableFile());
        const auto dumped = ws.run([&] {
            std::vector<std::string> args = {"game.bin"};
            const std::vector<std::string> x = XArguments(form, count);
            args.insert(args.end(), x.begin(), x.end());
            return args;
        }());
        ASSERT_EQ(dumped.status, 0) << what << "\n" << dumped.output;
        const std::string dump = ws.read("dump.txt").value_or("");
        std::string gapLines;
        for (const auto& [start, end] : gaps) {
            char line[48];
            std::snprintf(line, sizeof line, "textgap %06zXh (%zu)\r\n", start, end - start);
            gapLines += line;
        }
        EXPECT_NE(dump.find(gapLines + "\r\n[0000]"), std::string::npos) << what << "\n" << dump;

        // Unchanged: the identical image.
        ws.write("same.txt", Translate(dump, [](int, const std::string& t) { return t; }));
        const auto same = ws.run({"game.bin", "t", "same.txt"});
        ASSERT_EQ(same.status, 0) << what << "\n" << same.output;
        ASSERT_EQ(ws.readBytes("game.bin").value_or(Bytes{}), image) << what << "\n" << dump;

        // Shorter: every string fits around the gaps, which stay.
        ws.write("shorter.txt", Translate(dump, [](int k, const std::string&) {
                     return "g" + std::to_string(k);
                 }));
        const auto shorter = ws.run({"game.bin", "t", "shorter.txt"});
        ASSERT_EQ(shorter.status, 0) << what << "\n" << shorter.output;
        Bytes after = ws.readBytes("game.bin").value_or(Bytes{});
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(ReadString(after, form, std::size_t(k)), "g" + std::to_string(k))
                << what << ": string " << k;
        }
        for (const auto& [start, end] : gaps) {
            EXPECT_EQ(
                Bytes(after.begin() + std::ptrdiff_t(start), after.begin() + std::ptrdiff_t(end)),
                Bytes(image.begin() + std::ptrdiff_t(start), image.begin() + std::ptrdiff_t(end)))
                << what << ": the gap at " << start;
        }

        // Longer, in the dump's room: string 0 takes as many bytes more as
        // there are gaps, so that the text no longer fits around them
        // (fixed-length strings keep their length); it is packed over
        // them and read back.
        ws.write("game.bin", image);
        ws.enableLog();
        const std::string more(gaps.size(), '+');
        ws.write("longer.txt", Translate(dump, [&more](int k, const std::string& t) {
                     return k == 0 ? t + more : t;
                 }));
        const auto longer = ws.run({"game.bin", "t", "longer.txt"});
        ASSERT_EQ(longer.status, 0) << what << "\n" << longer.output;
        after = ws.readBytes("game.bin").value_or(Bytes{});
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(ReadString(after, form, std::size_t(k)),
                      texts[std::size_t(k)] + (k == 0 ? more : ""))
                << what << ": string " << k;
        }
        const bool packedOver =
            ws.read("kelvarin.log")
                .value_or("")
                .find("text gaps=the text does not fit around them: packed over "
                      "them") != std::string::npos;
        EXPECT_EQ(packedOver, !gaps.empty() && form.strings != Strings::Fixed) << what;
    }
}

} // namespace
