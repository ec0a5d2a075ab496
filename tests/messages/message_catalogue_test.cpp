/*
 * Pins down how a message gets from its id to the text a user reads. The catalogue supplies a name
 * and a default text, MessageFile parses replacement texts keyed by those names, and
 * ExpandPlaceholders fills the bracketed fields of a text from an ErrorRecord, within a given
 * output size. The expansion tests share one sample record whose empty and null data fields
 * exercise different results.
 */
#include "messages/message_catalogue.h"
#include "messages/message_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using messages::ExpandPlaceholders;
using messages::MessageFile;

// data2 is empty and data3 is null on purpose: the first expands to nothing, the second to
// "(null)".
ErrorRecord SampleRecord() {
    ErrorRecord record;
    record.set(KVERR_EXPECTED, "table.txt", 12, 7, "a code", "zz", "", nullptr);
    return record;
}

TEST(Catalogue, NamesAndDefaults) {
    std::set<MessageId> ids;
    for (const auto& entry : messages::kCatalogue) {
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
    }
    EXPECT_EQ(GetMessageName(KVERR_FILE_NOREAD), "KVERR_FILE_NOREAD");
    // An id that has no symbolic name is named by its decimal number, which is also the key a
    // message file uses for it, as "-608" in the parsing test.
    EXPECT_EQ(GetMessageName(KVMSG_USAGE_POINTER_DUMP), "-608");
    EXPECT_EQ(GetMessageName(-12345), "-12345");
    EXPECT_EQ(GetMessageText(-12345), "Unknown message");
    EXPECT_EQ(GetMessageText(KVMSG_TEXT_INSERTED),
              "[file]:[data3] strings - [data0]/[data1] ([data2])");
}

TEST(Expansion, Placeholders) {
    const ErrorRecord record = SampleRecord();
    struct Case {
        const char* text;
        bool ok;
        const char* result;
    };
    // Placeholder names match in either letter case. On a failure the error replaces the whole
    // result, including text already expanded such as the leading "x ", and an unknown name is
    // quoted by its first nine characters at most: verylongname becomes verylongn.
    const Case cases[] = {
        {"[file]:[line],[column]:Expected [data0], found '[data1]'.", true,
         "table.txt:12,7:Expected a code, found 'zz'."},
        {"[FILE] [File] [DATA2]|[data3]", true, "table.txt table.txt |(null)"},
        {"[file", false, "Unmatched [ in error format KVERR_EXPECTED."},
        {"x [verylongname] y", false,
         "Unknown parameter [verylongn] in error format KVERR_EXPECTED."},
        {"[string]", false, "Unknown parameter [string] in error format KVERR_EXPECTED."},
        {"[data4]", false, "Unknown parameter [data4] in error format KVERR_EXPECTED."},
        {"[format]", false, "Unknown parameter [format] in error format KVERR_EXPECTED."},
        {"no placeholders", true, "no placeholders"},
    };
    for (const auto& c : cases) {
        auto result = ExpandPlaceholders(c.text, record, 512);
        EXPECT_EQ(result.ok, c.ok) << c.text;
        EXPECT_EQ(result.text, c.result) << c.text;
    }
}

TEST(Expansion, OutputAreaCutsTheText) {
    ErrorRecord record = SampleRecord();
    // The size counts a terminating zero, so 3 leaves room for two characters and 6 for the five
    // of "table". Being cut short is not an error.
    EXPECT_EQ(ExpandPlaceholders("usage", record, 3).text, "us");
    auto cut = ExpandPlaceholders("[file] and more", record, 6);
    EXPECT_TRUE(cut.ok);
    EXPECT_EQ(cut.text, "table");
    // A malformed placeholder past the cut is never reached.
    EXPECT_TRUE(ExpandPlaceholders("abc[oops", record, 4).ok);
    // One inserted value is limited to 255 characters even when the output has room for more; the
    // text after it still follows.
    record.file = std::string(300, 'f');
    EXPECT_EQ(ExpandPlaceholders("[file]!", record, 512).text, std::string(255, 'f') + "!");
}

TEST(MessageFileParsing, EntriesAndTheirEnds) {
    auto file =
        MessageFile::parse("junk KELVARIN_MESSAGE(KVERR_FILE_NOREAD, \"Cannot read [file].\")\r\n"
                           "KELVARIN_MESSAGE(-608, \"pointer table dump\")\n"
                           "KELVARIN_MESSAGE(\t KVERR_FILE_NOREAD ,\"second\")\n"
                           "KELVARIN_MESSAGE(KVMSG_PATCH_SUCCESS, \"two\r\nlines\")\n"
                           "KELVARIN_MESSAGE(KVERR_NONE\"All fine\")\n"
                           "KELVARIN_MESSAGE(KVERR_UNKNOWN, \"never closed");
    const auto& entries = file.entries();
    ASSERT_EQ(entries.size(), 5u);
    // Both entries of this name are kept in the list, and find returns the earlier one.
    EXPECT_EQ(file.find("KVERR_FILE_NOREAD"), "Cannot read [file].");
    EXPECT_EQ(file.find("-608"), "pointer table dump");
    EXPECT_EQ(file.find("kverr_file_noread"), std::nullopt);
    // A name followed directly by the quote runs on to the next comma.
    // so its text swallows the start of the following entry.
    EXPECT_EQ(entries[4].first, "KVERR_NONE\"All");
    // The quote after "fine" opens this text and the one before "never" closes it, so
    // KVERR_UNKNOWN gets no entry of its own.
    EXPECT_EQ(entries[4].second, ")\nKELVARIN_MESSAGE(KVERR_UNKNOWN, ");
    EXPECT_EQ(file.find("KVMSG_PATCH_SUCCESS"), "two\r\nlines");
    EXPECT_EQ(file.find("KVERR_UNKNOWN"), std::nullopt);
}

TEST(MessageFileParsing, MoreThan128EntriesAreAllRead) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "KELVARIN_MESSAGE(N" + std::to_string(i) + ", \"t" + std::to_string(i) + "\")\n";
    }
    auto file = MessageFile::parse(text);
    EXPECT_EQ(file.entries().size(), 200u);
    EXPECT_EQ(file.find("N199"), "t199");
}

TEST(ErrorRecordFields, SecondErrorOverwritesEveryField) {
    ErrorRecord record;
    record.set(KVERR_EXPECTED, "a.txt", 3, 4, "x", "y", "z", "w");
    // The null file must clear "a.txt" rather than keep it, or the second message would name the
    // wrong file.
    record.set(KVERR_FILE_NOREAD, nullptr, 0, 0, "", "", "", "");
    EXPECT_EQ(record.code, KVERR_FILE_NOREAD);
    EXPECT_FALSE(record.file.has_value());
    EXPECT_EQ(record.line, 0);
    for (const auto& d : record.data) {
        EXPECT_EQ(d, std::string());
    }
    EXPECT_EQ(ExpandPlaceholders("Error opening [file].", record, 512).text,
              "Error opening (null).");
}

} // namespace
