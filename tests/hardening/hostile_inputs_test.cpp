// Hostile inputs, end to end: every command run by the real binary on
// missing, empty, truncated, oversized and wrong-type files, directories
// where files belong, read-only targets, bytes 80h to FFh and NUL bytes
// in texts, very long lines and names, deep and cyclic includes and
// absurd numbers. Each row names the command line, the files it gets and
// what it must print; for every row the run ends (no hang), its status is
// 0 or -1 and nothing else (a sanitizer report ends it otherwise), no
// temporary file is left behind, and every file it was given is byte for
// byte unchanged unless the row lets the command change it.
#include "graphics/bmp_builder.h"
#include "graphics/png_builder.h"
#include "ips/bps_patch.h"
#include "ips/checksummed_patch_fixtures.h"
#include "support/rom_builder.h"
#include "support/script_fixtures.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using graphics_testing::BmpBuilder;
using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

// A process hands on only the low eight bits of its exit status, so -1 arrives as 255 (FFh). The
// value also stays clear of 124 and 137, which RunRow takes as signs of a run stopped by the time
// limit.
constexpr int kFailed = 255; // status -1 as the shell sees it

// ---------------------------------------------------------------------------
// Files the rows hand to the commands.

std::string Repeat(const std::string& text, std::size_t times) {
    // Zero times gives an empty string. The reserve matters for the big rows: the text of a
    // million characters is built in one allocation instead of by repeated growth.
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

Bytes ToBytes(const std::string& text) {
    // The copy goes by the string's size, so NUL bytes inside it survive. A plain literal turned
    // into a std::string ends at its first NUL, though, which is why rows with NUL bytes build the
    // string with an explicit length.
    return Bytes(text.begin(), text.end());
}

// A 64 KiB Super NES image behind its copier header, every byte known.
Bytes GameImage() {
    // The file is 512 + 65536 = 66048 bytes long, the figure that the row with a BPS file for
    // another ROM expects in its message. Changing the size here means changing that text and the
    // tile rows that count on 64 KiB.
    return RomBuilder(0x10000).pattern().header(512).file();
}

// The same image with a few bytes changed, for the i command.
Bytes ChangedImage() {
    // The length is the same as that of GameImage, so a patch made for one of the two can be told
    // from a patch for the other only by its checksum, not by the size.
    return RomBuilder(0x10000).pattern().header(512).set(0x100, {1, 2, 3}).file();
}

// A 128 x 128 BMP of the pattern colours, cut to the four that the 2-bit
// formats hold (a colour above them is refused).
Bytes GoodBmp() {
    // 128 x 128 pixels are 16 x 16 = 256 tiles of 8 x 8. At 2 bits a pixel a tile takes 16 bytes,
    // which gives the "256 tiles (4096 bytes)" that the rows with addresses past the image expect.
    BmpBuilder bmp;
    bmp.width = 128;
    bmp.height = 128;
    bmp.pixels = graphics_testing::PatternPixels(128, 128);
    // Masking with 3 keeps the two low bits, so colour 13 becomes 1 and colour 4 becomes 0. It has
    // to happen before build, which lays out the file from these pixels.
    for (std::uint8_t& v : bmp.pixels) {
        v &= 3;
    }
    return bmp.build();
}

// A BMP whose header field at `offset` (4 bytes, little-endian) says `value`.
Bytes BmpWithField(std::size_t offset, std::uint32_t value) {
    // The picture is a valid one of 16 x 8 pixels except for the one field, so a refusal can be
    // put down to that field alone. At the builder's 4 bits a pixel it stores 8 rows of 8 bytes,
    // 64 bytes of pixels.
    BmpBuilder bmp;
    bmp.width = 16;
    bmp.height = 8;
    Bytes bytes = bmp.build();
    // The field is overwritten in the finished bytes, not set in the builder, so the rest of the
    // file still describes the small picture. The rows use offset 10 for the start of the pixels,
    // 18 for the width and 22 for the height.
    BmpBuilder::put(bytes, offset, value, 4);
    return bytes;
}

Bytes BmpWith(const std::function<void(BmpBuilder&)>& change) {
    // The change runs after the default size is set and before build, so a row can replace the
    // size as well as any other builder field. Unlike BmpWithField, the file is then laid out from
    // the changed values.
    BmpBuilder bmp;
    bmp.width = 16;
    bmp.height = 8;
    change(bmp);
    return bmp.build();
}

Bytes Ips(const std::string& records) {
    // With no records this is still a complete IPS file of 8 bytes. A record is a 3-byte offset, a
    // 2-byte length and the data, high bytes first: 00 00 10 00 01 55 puts the byte 55h at offset
    // 10h.
    return ToBytes("PATCH" + records + "EOF");
}

// ---------------------------------------------------------------------------
// The table.

struct Row {
    // The name does more than label the row: RowTestName makes the test name from it, and RunRow
    // skips rows whose name contains "PNG" or "png" in a build without PNG pictures. A new row
    // that needs PNG support must have one of these in its name.
    std::string name;
    // Writes the files the command gets (the workspace starts empty).
    std::function<void(const Workspace&)> files;
    // These follow the program's name: the file to work on, the command letter with its optional
    // digits or letters, then the command's own arguments. Names are relative to the row's
    // workspace.
    std::vector<std::string> args;
    // Either 0 or kFailed. RunRow also looks at the status the run really had to decide whether
    // the files in `changes` may differ.
    int status;
    // The whole output; with `prefix` only its start.
    std::string output;
    // Rows are filled in by position, so a row that lists `changes` has to spell out this field
    // first, even when it is false. It is true where the output goes on with something the row
    // leaves open, such as the CRC32 values in the BPS messages.
    bool prefix = false;
    // Files the command may change or create (only when it succeeds).
    std::set<std::string> changes = {};
};

// How a failing test names its row.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Every regular file under the workspace, by relative name.
std::map<std::string, Bytes> Snapshot(const Workspace& ws) {
    // Only regular files are recorded, keyed by their path relative to the workspace. A directory
    // made by a set-up, such as dir.smc, does not appear, so RunRow compares what is inside
    // directories but not the directories themselves.
    std::map<std::string, Bytes> files;
    std::error_code ec;
    // The error_code forms are used so that a folder that cannot be read does not throw out of the
    // test. If the walk cannot start, the iterator equals the end at once and the map stays empty.
    for (auto it = std::filesystem::recursive_directory_iterator(ws.dir(), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        // is_regular_file follows links, so the link test is needed to leave out a link that
        // points to a regular file. A dangling link would fail the second test as well.
        if (it->is_symlink() || !it->is_regular_file()) {
            continue;
        }
        const std::string name = std::filesystem::relative(it->path(), ws.dir()).string();
        // A run may create or extend this log without the row listing it. Leaving it out of both
        // snapshots keeps it from counting as a created or changed file; only the one at the top
        // of the workspace matches.
        if (name == "kelvarin.log") {
            continue;
        }
        // A file for which readBytes gives no value is recorded as empty instead of being dropped.
        // It keeps its entry in both snapshots, so RunRow can still notice that it has
        // disappeared.
        files[name] = ws.readBytes(name).value_or(Bytes{});
    }
    return files;
}

// Runs the row's command under a generous time limit.
testing_support::RunResult RunWithTimeLimit(const Workspace& ws,
                                            const std::vector<std::string>& args) {
    // The limit is 120 seconds. KILL is used because a process can neither catch nor ignore it, so
    // even a run stuck in a tight loop or in its own signal handling comes to an end.
    std::vector<std::string> full = {"-s", "KILL", "120", testing_support::KelvarinLauncher()};
    // The row's arguments come after the launcher. timeout stops reading options of its own at the
    // command's name, so an argument that looks like an option still reaches the program under
    // test.
    full.insert(full.end(), args.begin(), args.end());
    return ws.runBinary("/usr/bin/timeout", full);
}

// Runs one row and checks its status, its output and the files it leaves.
void RunRow(const Row& row) {
    // The row's set-up, a first snapshot, the command and a second snapshot follow each other in
    // this order. The PNG check comes before all of it and goes by the row's name, so in a build
    // without PNG support those rows leave no traces and are reported as skipped, not as passed.
    if (!testing_support::ProgramReadsPng() &&
        (row.name.find("PNG") != std::string::npos || row.name.find("png") != std::string::npos)) {
        GTEST_SKIP() << "a build without PNG pictures";
    }
    Workspace ws;
    // A fatal assertion inside a set-up returns from the set-up only. The test is then marked as
    // failed, but the command still runs on whatever files were written up to that point.
    row.files(ws);
    // Taken after the set-up and before the command, so that the files the row itself wrote are
    // the base for the comparison and do not count as created.
    const auto before = Snapshot(ws);
    const auto result = RunWithTimeLimit(ws, row.args);

    // The time limit ends a run that hangs: status 124, or 137 after KILL.
    ASSERT_TRUE(result.status != 124 && result.status != 128 + 9) << "the run did not end";
    // From here on the checks do not stop the test, so a wrong status still shows the output and
    // the state of the files. A crash or a sanitizer's own exit status fails here, since a row
    // expects only 0 or 255.
    EXPECT_EQ(result.status, row.status) << result.output;
    if (row.prefix) {
        // If the output is shorter than the expected start, substr returns all of it and the
        // comparison fails as it should. Starting at position 0 it cannot throw, even for empty
        // output.
        EXPECT_EQ(result.output.substr(0, row.output.size()), row.output);
    } else {
        EXPECT_EQ(result.output, row.output);
    }
    const auto after = Snapshot(ws);
    // The permission in `changes` counts only for a run that ended with status 0. The row with
    // includes 40 deep lists game.smc and yet fails with 255, so its image has to be byte for byte
    // what it was.
    const bool succeeded = result.status == 0;
    for (const auto& [name, bytes] : before) {
        if (succeeded && row.changes.count(name)) {
            continue;
        }
        auto found = after.find(name);
        // This one is fatal because the next line reads through the iterator, which must not be
        // the end.
        ASSERT_NE(found, after.end()) << name << " is gone";
        // The comparison is wrapped in EXPECT_TRUE so that a failure prints the file's name and
        // not two dumps of 66048 bytes or more.
        EXPECT_TRUE(found->second == bytes) << name << " was changed";
    }
    // The second pass finds files that were not there before, which is how a temporary file left
    // behind shows up. Being listed in `changes` allows a file to be created but does not demand
    // it: nothing here fails when a listed file was not written.
    for (const auto& [name, bytes] : after) {
        if (before.count(name) == 0) {
            EXPECT_TRUE(succeeded && row.changes.count(name)) << name << " was created";
        }
    }
}

// Each row is a test of its own, named after the row, so that the rows
// run side by side.
class HostileInputs : public testing::TestWithParam<Row> {};

// One body serves all the tables: each INSTANTIATE_TEST_SUITE_P below adds its rows to this suite
// under a prefix of its own. A new table needs only a function that returns rows and one such
// line.
TEST_P(HostileInputs, Row) {
    RunRow(GetParam());
}

// Rows about files nobody may read. The superuser reads them all the
// same, so these rows only mean something for an ordinary user.
class HostileInputsAsOrdinaryUser : public HostileInputs {
  protected:
    // A skip in SetUp keeps the test body from running at all. The effective user is asked because
    // that is the identity file permissions are checked against.
    void SetUp() override {
        if (::geteuid() == 0) {
            GTEST_SKIP() << "the superuser can read files without read permission";
        }
    }
};

// GoogleTest ties parameterized tests to the suite they are written for, and a derived fixture
// does not inherit them. Without this second body the rows given to this suite would have no test
// to run.
TEST_P(HostileInputsAsOrdinaryUser, Row) {
    RunRow(GetParam());
}

// The row's name as a test name: letters and digits, the rest as '_'.
std::string RowTestName(const testing::TestParamInfo<Row>& info) {
    // GoogleTest wants test names of letters, digits and underscores, different within one
    // instantiation. Each other character becomes its own underscore: "BMP named .png" turns into
    // "BMP_named__png". Two rows of a table whose names differ only in punctuation would therefore
    // clash.
    std::string name;
    for (char c : info.param.name) {
        // Written as plain ranges, the test does not depend on the locale, and a negative char,
        // which std::isalnum must not be given, simply counts as not plain.
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return name;
}

// Common set-ups.
void Game(const Workspace& ws) {
    // Commands find the image under this name, and most of the shared argument lists below start
    // with it.
    ws.write("game.smc", GameImage());
}

std::function<void(const Workspace&)> GameAnd(const std::string& name, const Bytes& bytes) {
    // The name and the bytes are captured by value because the rows are built when the tests are
    // registered and the set-up runs much later, when the arguments of this call are long gone.
    return [name, bytes](const Workspace& ws) {
        Game(ws);
        ws.write(name, bytes);
    };
}

std::function<void(const Workspace&)> GameAnd(const std::string& name, const std::string& text) {
    // The bytes are taken by the string's full size, so a text with NUL bytes reaches the file
    // whole.
    return GameAnd(name, ToBytes(text));
}

void ReadOnly(const Workspace& ws, const std::string& name) {
    // Call this after the file has been written, since an ordinary user could not write it
    // afterwards. The rows that use it are not skipped for the superuser, unlike those about
    // unreadable files, and expect the same refusal there.
    ASSERT_EQ(::chmod(ws.path(name).c_str(), 0444), 0);
}

// Common file systems take 255 bytes for a name. With ".bmp" added it has 304 characters, so the
// rows that use it meet both the limit on names and the limit on values in messages.
const std::string kLongName = Repeat("n", 300); // longer than a file name may be

// A message shows at most 255 characters of a value.
std::string Shortened(const std::string& value) {
    // The 304 characters of the long BMP name are cut to 255 times "n", so the expected message
    // has no ".bmp" in it. A shorter value comes back whole.
    return value.substr(0, 255);
}

// ---------------------------------------------------------------------------
// The image file itself, through the commands that load it.

std::vector<Row> ImageFiles() {
    // Where a row is about the image, its other inputs are good ones, so that the message can only
    // come from the image. The two empty-image rows cover an inserting and a dumping command,
    // which must both refuse it with the same words.
    return {
        {"missing image",
         [](const Workspace&) {},
         {"missing.smc", "b", "0", "out.bmp"},
         kFailed,
         "Error opening missing.smc.\n"},
        {"directory as image",
         [](const Workspace& ws) { ws.makeDirectory("dir.smc"); },
         {"dir.smc", "b", "0", "out.bmp"},
         kFailed,
         "Error opening dir.smc.\n"},
        {"dangling link as image",
         [](const Workspace& ws) {
             // Nothing called "nowhere" is ever made, so opening the link fails although the name
             // itself exists in the folder. Snapshot leaves links out, so this row has no file to
             // compare and only has to create none.
             ASSERT_EQ(::symlink("nowhere", ws.path("link.smc").c_str()), 0);
         },
         {"link.smc", "a", "0"},
         kFailed,
         "Error opening link.smc.\n"},
        {"empty image",
         [](const Workspace& ws) {
             // The picture beside the empty image is valid; otherwise a complaint about the BMP
             // could take the place of the one about the image.
             ws.write("empty.smc", Bytes{});
             ws.write("pic.bmp", GoodBmp());
         },
         {"empty.smc", "f", "0", "pic.bmp"},
         kFailed,
         "empty.smc does not seem to be a valid ROM image.\n"},
        {"empty image, tiles dump",
         [](const Workspace& ws) { ws.write("empty.smc", Bytes{}); },
         {"empty.smc", "b", "0", "out.bmp"},
         kFailed,
         "empty.smc does not seem to be a valid ROM image.\n"},
        {"image shorter than its copier header",
         [](const Workspace& ws) { ws.write("short.smc", Bytes(100, 0x11)); },
         {"short.smc", "a", "8000h"},
         kFailed,
         "short.smc does not seem to be a valid ROM image.\n"},
        {"image without extension",
         [](const Workspace& ws) { ws.write("game", GameImage()); },
         {"game", "b", "0", "out.bmp"},
         kFailed,
         "You must specify an extension on game.\n"},
        {"image of an unknown type",
         [](const Workspace& ws) { ws.write("game.xyz", GameImage()); },
         {"game.xyz", "b", "0", "out.bmp"},
         kFailed,
         "Unknown file type: .xyz.\n"},
        {"read-only image, tiles insert",
         [](const Workspace& ws) {
             Game(ws);
             ws.write("pic.bmp", GoodBmp());
             // The permission goes last: the image and the picture must be in place first. As both
             // are valid, the read-only image is the one reason left for the command to fail.
             ReadOnly(ws, "game.smc");
         },
         {"game.smc", "f", "0", "pic.bmp"},
         kFailed,
         "Error opening game.smc for writing.\n"},
        {"read-only image, IPS apply",
         [](const Workspace& ws) {
             Game(ws);
             // The length 6 is given because the record starts with NUL bytes, at which a plain
             // literal would end. It is a good record that writes 55h at offset 10h, so a command
             // that ignored the permission would change the image and be noticed.
             ws.write("fix.ips", Ips(std::string("\x00\x00\x10\x00\x01\x55", 6)));
             ReadOnly(ws, "game.smc");
         },
         {"game.smc", "p", "fix.ips"},
         kFailed,
         "Error opening game.smc for writing.\n"},
        {"read-only image, patch file",
         [](const Workspace& ws) {
             Game(ws);
             // A correct statement, so the run gets past the patch file's text and has to stop at
             // the image's permission.
             ws.write("fix.pat", ".PATCH 10h:55\n");
             ReadOnly(ws, "game.smc");
         },
         {"game.smc", "p", "fix.pat"},
         kFailed,
         "Error opening game.smc for writing.\n"},
        {"a control character in a file name",
         Game,
         {"game.smc", "b", "0", "pic\x1B.bmp"},
         kFailed,
         "usage: kelvarin <rom> b <address> <bmpfile> [format] \n"},
    };
}
// The table function runs while the tests are being registered, before a workspace exists. It may
// only describe files; writing them belongs in the set-up functions. A row appears as
// ImageFiles/HostileInputs.Row/ followed by its test name.
INSTANTIATE_TEST_SUITE_P(ImageFiles, HostileInputs, testing::ValuesIn(ImageFiles()), RowTestName);

// Files nobody may read (run only by an ordinary user).
std::vector<Row> UnreadableFiles() {
    // Game runs first and the named file is written over it, so for "game.smc" the image itself
    // ends up unreadable, while for other names a good image stands beside the unreadable file.
    // Mode 0 takes away the owner's permission too.
    auto unreadable = [](const std::string& name, const Bytes& bytes) {
        return [name, bytes](const Workspace& ws) {
            Game(ws);
            ws.write(name, bytes);
            ASSERT_EQ(::chmod(ws.path(name).c_str(), 0), 0);
        };
    };
    return {
        {"unreadable image",
         unreadable("game.smc", GameImage()),
         {"game.smc", "a", "0"},
         kFailed,
         "Error opening game.smc.\n"},
        {"unreadable BMP",
         unreadable("pic.bmp", GoodBmp()),
         {"game.smc", "f", "0", "pic.bmp"},
         kFailed,
         "Error opening pic.bmp.\n"},
        {"unreadable patch file",
         unreadable("fix.pat", ToBytes(".PATCH 10h:55\n")),
         {"game.smc", "p", "fix.pat"},
         kFailed,
         "Error opening fix.pat.\n"},
    };
}
// These rows go to the derived fixture, whose SetUp skips them for the superuser. Under
// HostileInputs they would fail there, because the files would open.
INSTANTIATE_TEST_SUITE_P(UnreadableFiles, HostileInputsAsOrdinaryUser,
                         testing::ValuesIn(UnreadableFiles()), RowTestName);

// ---------------------------------------------------------------------------
// The message file in the working folder.

std::vector<Row> MessageFiles() {
    // The text becomes the whole of kelvarin.msg in the workspace. By giving KVERR_FILE_NOREAD a
    // text of its own, a row can watch how that text is expanded and printed.
    auto messages = [](const std::string& text) {
        return [text](const Workspace& ws) { ws.write("kelvarin.msg", text); };
    };
    // No row of this table writes missing.smc, so this command is sure to raise the file-opening
    // error whose text the rows replace.
    const std::vector<std::string> failing = {"missing.smc", "a", "0"};
    std::string manyFiles;
    // 400 placeholders of 6 characters each become the 11 characters of "missing.smc", 4400 in
    // all, while the output may show 511. The row expects 46 whole names (506 characters) and the
    // first 5 of the 47th, "missi".
    for (int i = 0; i < 400; ++i) {
        manyFiles += "[file]";
    }
    // A percent sign in a message has no special meaning: "%s%n%d%x" must come out as written, or
    // the text would be used as a printf format. The same row shows that a text ends at its NUL
    // but keeps the byte E9h, and the last row that a directory in the file's place leaves the
    // built-in text in use.
    return {
        {"unknown and unclosed placeholders",
         messages("KELVARIN_MESSAGE(KVERR_FILE_NOREAD, \"[data9] and [file\")\n"), failing, kFailed,
         "Unknown parameter [data9] in error format KVERR_FILE_NOREAD.\n"},
        {"a text that expands past its area",
         messages("KELVARIN_MESSAGE(KVERR_FILE_NOREAD, \"" + manyFiles + "\")\n"), failing, kFailed,
         Repeat("missing.smc", 47).substr(0, 511) + "\n"},
        {"printf conversions, a high byte and NUL in a text, entries cut short",
         messages(std::string("KELVARIN_MESSAGE(KVERR_FILE_NOREAD, \"%s%n%d%x [file] \xE9\0b\")\n"
                              "KELVARIN_MESSAGE(KVERR_FILE_NOREAD\nKELVARIN_MESSAGE(",
                              111)),
         failing, kFailed, "%s%n%d%x missing.smc \xE9\n"},
        {"message file is a directory",
         [](const Workspace& ws) { ws.makeDirectory("kelvarin.msg"); }, failing, kFailed,
         "Error opening missing.smc.\n"},
    };
}
INSTANTIATE_TEST_SUITE_P(MessageFiles, HostileInputs, testing::ValuesIn(MessageFiles()),
                         RowTestName);

// ---------------------------------------------------------------------------
// Tile commands: BMP files in and out, absurd addresses.

std::vector<Row> TileCommands() {
    // The address 0 lies well inside the image, so rows that share this command can fail only
    // through the picture.
    const std::vector<std::string> insert = {"game.smc", "f", "0", "pic.bmp"};
    auto bmp = [](const Bytes& bytes) { return GameAnd("pic.bmp", bytes); };
    // Width and height are signed 32-bit numbers in a BMP. FFFFFFF8h is therefore a width of -8,
    // and 80000000h is -2147483648, a height whose sign cannot be turned round within 32 bits.
    // Both count as a broken file, while 5000 and 7FFFFFFFh are well-formed numbers and get the
    // message about the 4096 x 4096 limit.
    return {
        {"missing BMP", Game, insert, kFailed, "Error opening pic.bmp.\n"},
        {"directory as BMP",
         [](const Workspace& ws) {
             Game(ws);
             ws.makeDirectory("pic.bmp");
         },
         insert, kFailed, "Error opening pic.bmp.\n"},
        {"empty BMP", bmp({}), insert, kFailed,
         "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"BMP of two bytes", bmp(ToBytes("BM")), insert, kFailed,
         "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"not a BMP", bmp(ToBytes(Repeat("PK\x03\x04", 40))), insert, kFailed,
         "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"BMP cut in its pixels", bmp(BmpWith([](BmpBuilder& b) { b.truncate = 10; })), insert,
         kFailed, "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"BMP cut in its palette", bmp(BmpWith([](BmpBuilder& b) { b.truncate = 100; })), insert,
         kFailed, "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"more colours than the depth indexes",
         bmp(BmpWith([](BmpBuilder& b) { b.coloursUsed = 17; })), insert, kFailed,
         "4-bit bmp with 17 colours not supported.\n"},
        {"16 bits per pixel", bmp(BmpWith([](BmpBuilder& b) { b.bitsPerPixel = 16; })), insert,
         kFailed, "16-bit bmp not supported.\n"},
        {"JPEG inside", bmp(BmpWith([](BmpBuilder& b) { b.compression = 4; })), insert, kFailed,
         "compressed bmp (method 4) not supported.\n"},
        {"run-length data without its end mark", bmp(BmpWith([](BmpBuilder& b) {
             // Method 2 is the 4-bit run-length form. 04 11 is a run of four pixels of colour 1
             // and 00 00 ends the line; the pair 00 01 that ends the picture is left off, so a
             // decoder has to stop at the end of the data by itself.
             b.compression = 2;
             b.pixelData = {0x04, 0x11, 0x00, 0x00};
         })),
         insert, kFailed, "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"12-byte header", bmp(BmpWith([](BmpBuilder& b) { b.infoSize = 12; })), insert, kFailed,
         "bmp with a 12-byte header not supported.\n"},
        {"width 7FFFFFFFh", bmp(BmpWithField(18, 0x7FFFFFFF)), insert, kFailed,
         "2147483647 x 8 pixel bmp (4096 x 4096 at most) not supported.\n"},
        {"negative width", bmp(BmpWithField(18, 0xFFFFFFF8)), insert, kFailed,
         "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"height of the lowest number", bmp(BmpWithField(22, 0x80000000)), insert, kFailed,
         "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"height 5000", bmp(BmpWithField(22, 5000)), insert, kFailed,
         "16 x 5000 pixel bmp (4096 x 4096 at most) not supported.\n"},
        {"4096 x 4096 declared, 64 bytes stored", bmp([] {
             // 4096 is exactly the largest size allowed, so the limit does not refuse the picture.
             // It claims 4096 x 4096 / 2 = 8388608 bytes of pixels, and the 64 stored ones must be
             // noticed before anything is read beyond them.
             Bytes b = BmpWithField(18, 4096);
             BmpBuilder::put(b, 22, 4096, 4);
             return b;
         }()),
         insert, kFailed, "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"pixel offset far past the end", bmp(BmpWithField(10, 0x7FFFFFFF)), insert, kFailed,
         "pic.bmp does not seem to be a valid bitmap file.\n"},
        {"more tiles than the image holds", bmp(BmpWith([](BmpBuilder& b) {
             // Both sides are below 4096, so the picture's size is accepted. It holds 128 x 128 =
             // 16384 tiles of 16 bytes, 262144 bytes, four times the 65536 of the image; the
             // image's end has to stop it.
             b.width = 1024;
             b.height = 1024;
         })),
         insert, kFailed,
         "16384 tiles (262144 bytes) at 0h past the end of the image not supported.\n"},
        {"tiles at an address past the image",
         GameAnd("pic.bmp", GoodBmp()),
         {"game.smc", "f", "FFFFFFh", "pic.bmp"},
         kFailed,
         "256 tiles (4096 bytes) at FFFFFFh past the end of the image not supported.\n"},
        {"tiles at the address FFFFFFFFh",
         GameAnd("pic.bmp", GoodBmp()),
         {"game.smc", "f", "7FFFFFFFh", "pic.bmp"},
         kFailed,
         "256 tiles (4096 bytes) at FFFFFFFFh past the end of the image not supported.\n"},
        {"directory as PNG",
         [](const Workspace& ws) {
             Game(ws);
             ws.makeDirectory("pic.png");
         },
         {"game.smc", "f", "0", "pic.png"},
         kFailed,
         "Error opening pic.png.\n"},
        {"empty PNG",
         GameAnd("pic.png", Bytes{}),
         {"game.smc", "f", "0", "pic.png"},
         kFailed,
         "pic.png does not seem to be a valid PNG file.\n"},
        {"BMP named .png",
         GameAnd("pic.png", GoodBmp()),
         {"game.smc", "f", "0", "pic.png"},
         kFailed,
         "pic.png does not seem to be a valid PNG file.\n"},
        {"PNG of 4096 x 4096 declared, one row stored",
         GameAnd("pic.png",
                 [] {
                     // Colour type 2 has three samples a pixel, so the one row stored takes 3 *
                     // 4096 = 12288 bytes. The size is at the limit and passes, which leaves the
                     // 4095 absent rows as the reason for the refusal.
                     graphics_testing::PngBuilder png;
                     png.colourType = 2;
                     png.width = 4096;
                     png.height = 4096;
                     png.rows = {Bytes(3 * 4096, 0)};
                     return png.build();
                 }()),
         {"game.smc", "f", "0", "pic.png"},
         kFailed,
         "pic.png does not seem to be a valid PNG file.\n"},
        {"PNG 100000 pixels wide",
         GameAnd("pic.png",
                 [] {
                     // The single row is stored whole, one byte a pixel, so only the width breaks
                     // a rule. The message about the size limit is expected, not the one about a
                     // broken file.
                     graphics_testing::PngBuilder png;
                     png.colourType = 0;
                     png.width = 100000;
                     png.height = 1;
                     png.rows = {Bytes(100000, 0)};
                     return png.build();
                 }()),
         {"game.smc", "f", "0", "pic.png"},
         kFailed,
         "100000 x 1 pixel png (4096 x 4096 at most) not supported.\n"},
        {"dump into a directory named .png",
         [](const Workspace& ws) {
             Game(ws);
             ws.makeDirectory("out.png");
         },
         {"game.smc", "b", "0", "out.png"},
         kFailed,
         "Error creating out.png.\n"},
        {"BMP name longer than a file name may be",
         Game,
         {"game.smc", "f", "0", kLongName + ".bmp"},
         kFailed,
         "Error opening " + Shortened(kLongName + ".bmp") + ".\n"},
        {"dump into a directory",
         [](const Workspace& ws) {
             Game(ws);
             ws.makeDirectory("out.bmp");
         },
         {"game.smc", "b", "0", "out.bmp"},
         kFailed,
         "Error creating out.bmp.\n"},
        {"dump over a read-only BMP",
         [](const Workspace& ws) {
             // A rename over the old file would need only the folder's permission. The row demands
             // that the file's own read-only bits stop the dump, and the comparison in RunRow
             // shows that the old picture is still there.
             Game(ws);
             ws.write("out.bmp", GoodBmp());
             ReadOnly(ws, "out.bmp");
         },
         {"game.smc", "b", "0", "out.bmp"},
         kFailed,
         "Error creating out.bmp.\n"},
        {"dump into a missing folder",
         Game,
         {"game.smc", "b", "0", "no/out.bmp"},
         kFailed,
         "Error creating no/out.bmp.\n"},
        {"dump to a name longer than a file name may be",
         Game,
         {"game.smc", "b", "0", kLongName + ".bmp"},
         kFailed,
         "Error creating " + Shortened(kLongName + ".bmp") + ".\n"},
        {"dump at the address FFFFFFFFh",
         Game,
         {"game.smc", "b", "FFFFFFFFh", "out.bmp"},
         0,
         "",
         false,
         {"out.bmp"}},
        {"dump at an address of twenty digits",
         Game,
         {"game.smc", "b", "99999999999999999999", "out.bmp"},
         0,
         "",
         false,
         {"out.bmp"}},
        {"dump at the address 2147483647",
         Game,
         {"game.smc", "b", "2147483647", "out.bmp"},
         0,
         "",
         false,
         {"out.bmp"}},
        {"dump at a CPU address past the image",
         Game,
         {"game.smc", "b", "FFF000h", "out.bmp"},
         0,
         "",
         false,
         {"out.bmp"}},
    };
}
INSTANTIATE_TEST_SUITE_P(TileCommands, HostileInputs, testing::ValuesIn(TileCommands()),
                         RowTestName);

// ---------------------------------------------------------------------------
// IPS files: creating (i) and applying (p).

std::vector<Row> IpsFiles() {
    // The i command describes the way from clean.smc to game.smc. Both are good images of equal
    // length that differ, so the rows using this set-up get as far as writing the patch and fail
    // there.
    auto changed = [](const Workspace& ws) {
        ws.write("game.smc", ChangedImage());
        ws.write("clean.smc", GameImage());
    };
    // Takes the bytes of the whole file, not just records, because these rows break the header and
    // the end marker that Ips would add.
    auto withIps = [](const Bytes& ips) { return GameAnd("fix.ips", ips); };
    // The patch is applied to game.smc itself and may lengthen it. In the last row the length 0
    // marks a run: FFFFh times 77h from offset FFFFF0h, so the image ends at 16777200 + 65535 =
    // 16842735 bytes.
    const std::vector<std::string> apply = {"game.smc", "p", "fix.ips"};
    // The rows that expect "EOF not found" run out of data in different places. One promises 2
    // bytes and has 1, another promises FFFFh bytes and has 5 left including the marker's letters,
    // and the third breaks off after one of the two bytes of a run's count.
    return {
        {"original missing",
         Game,
         {"game.smc", "i", "clean.smc"},
         kFailed,
         "Error opening clean.smc.\n"},
        {"original is a directory",
         [](const Workspace& ws) {
             Game(ws);
             ws.makeDirectory("clean.smc");
         },
         {"game.smc", "i", "clean.smc"},
         kFailed,
         "Error opening clean.smc.\n"},
        {"identical files",
         [](const Workspace& ws) {
             Game(ws);
             ws.write("clean.smc", GameImage());
         },
         {"game.smc", "i", "clean.smc"},
         kFailed,
         "Files identical. IPS not created.\n"},
        {"modified image empty",
         [](const Workspace& ws) {
             ws.write("game.smc", Bytes{});
             ws.write("clean.smc", GameImage());
         },
         {"game.smc", "i", "clean.smc"},
         kFailed,
         "game.smc does not seem to be a valid ROM image.\n"},
        {"IPS name is a directory",
         [changed](const Workspace& ws) {
             changed(ws);
             // No patch name is given in this row, so the command makes up game.ips from the
             // image's name. The directory of that name is what it runs into.
             ws.makeDirectory("game.ips");
         },
         {"game.smc", "i", "clean.smc"},
         kFailed,
         "Error creating game.ips.\n"},
        {"read-only IPS file",
         [changed](const Workspace& ws) {
             changed(ws);
             // An IPS file without records is enough as the old file. RunRow then checks that its
             // 8 bytes are still there after the refusal.
             ws.write("old.ips", Ips(""));
             ReadOnly(ws, "old.ips");
         },
         {"game.smc", "i", "clean.smc", "old.ips"},
         kFailed,
         "Error creating old.ips.\n"},
        {"IPS into a missing folder",
         changed,
         {"game.smc", "i", "clean.smc", "no/x.ips"},
         kFailed,
         "Error creating no/x.ips.\n"},
        {"IPS name longer than a file name may be",
         changed,
         {"game.smc", "i", "clean.smc", kLongName + ".ips"},
         kFailed,
         "Error creating " + Shortened(kLongName + ".ips") + ".\n"},
        {"IPS missing", Game, apply, kFailed, "Error opening fix.ips.\n"},
        {"IPS is a directory",
         [](const Workspace& ws) {
             Game(ws);
             ws.makeDirectory("fix.ips");
         },
         apply, kFailed, "Error opening fix.ips.\n"},
        {"IPS empty", withIps({}), apply, kFailed,
         "fix.ips does not seem to be a valid IPS file.\n"},
        {"IPS without header",
         withIps(ToBytes("PATCX\x00\x00\x10"
                         "EOF")),
         apply, kFailed, "fix.ips does not seem to be a valid IPS file.\n"},
        {"IPS without end marker",
         withIps(ToBytes(std::string("PATCH\x00\x00\x10\x00\x02\xAA", 11))), apply, kFailed,
         "EOF not found at block marker in fix.ips.\n"},
        {"IPS record longer than the file",
         withIps(ToBytes(std::string("PATCH\x00\x00\x10\xFF\xFF\xAA\xBB"
                                     "EOF",
                                     15))),
         apply, kFailed, "EOF not found at block marker in fix.ips.\n"},
        {"IPS cut in a run-length record",
         withIps(ToBytes(std::string("PATCH\x00\x00\x10\x00\x00\x00", 11))), apply, kFailed,
         "EOF not found at block marker in fix.ips.\n"},
        {"IPS onto a missing image",
         [](const Workspace& ws) {
             // The patch is complete and valid, so the message has to be about the image. Applying
             // must not create game.smc either: RunRow would report it as a file that was created.
             ws.write("fix.ips", Ips(std::string("\x00\x00\x10\x00\x01\x55", 6)));
         },
         apply, kFailed, "Error opening game.smc for writing.\n"},
        {"IPS onto a directory",
         [](const Workspace& ws) {
             ws.makeDirectory("game.smc");
             ws.write("fix.ips", Ips(std::string("\x00\x00\x10\x00\x01\x55", 6)));
         },
         apply, kFailed, "Error opening game.smc for writing.\n"},
        {"IPS growing the image by 16 MiB",
         withIps(Ips(std::string("\xFF\xFF\xF0\x00\x00\xFF\xFF\x77", 8))),
         apply,
         0,
         "",
         false,
         {"game.smc"}},
    };
}
INSTANTIATE_TEST_SUITE_P(IpsFiles, HostileInputs, testing::ValuesIn(IpsFiles()), RowTestName);

// ---------------------------------------------------------------------------
// BPS and UPS files: creating BPS (i) and applying both (p).

std::vector<Row> ChecksummedPatches() {
    auto changed = [](const Workspace& ws) {
        ws.write("game.smc", ChangedImage());
        ws.write("clean.smc", GameImage());
    };
    // Create takes the old image first and the new one second. The row that cuts 5 bytes off this
    // patch removes the 4-byte checksum at its end and one byte more, so other bytes stand where
    // the checksum is looked for and the patch counts as damaged.
    const Bytes good = bps::Create(GameImage(), ChangedImage());
    Bytes damaged = good;
    // Flipping one bit always changes the byte, whatever its value, and a CRC32 always notices a
    // single changed bit. The length stays the same, so only the checksum can give the damage
    // away.
    damaged[damaged.size() / 2] ^= 0x01;
    // The two images have changed places, so the patch expects ChangedImage. It is intact, and
    // game.smc has the expected 66048 bytes, which leaves the CRC32 as the one sign of the wrong
    // ROM.
    const Bytes otherRom = bps::Create(ChangedImage(), GameImage());
    const std::vector<std::string> apply = {"game.smc", "p", "fix.bps"};
    // The UPS file for another ROM is made from the texts "other" and "files", both 5 bytes long.
    // That is where the "expected 5 bytes" in its message comes from.
    const std::vector<std::string> applyUps = {"game.smc", "p", "fix.ups"};
    return {
        {"BPS missing", Game, apply, kFailed, "Error opening fix.bps.\n"},
        {"BPS is a directory",
         [](const Workspace& ws) {
             Game(ws);
             ws.makeDirectory("fix.bps");
         },
         apply, kFailed, "Error opening fix.bps.\n"},
        {"BPS empty", GameAnd("fix.bps", Bytes{}), apply, kFailed,
         "fix.bps does not seem to be a valid BPS file.\n"},
        {"BPS cut to its magic", GameAnd("fix.bps", ToBytes("BPS1")), apply, kFailed,
         "fix.bps:Invalid patch - patch cut short at byte 4.\n"},
        {"BPS damaged", GameAnd("fix.bps", damaged), apply, kFailed,
         "fix.bps:Patch damaged - CRC32 ", true},
        {"BPS cut short", GameAnd("fix.bps", Bytes(good.begin(), good.end() - 5)), apply, kFailed,
         "fix.bps:Patch damaged - CRC32 ", true},
        {"BPS for another ROM", GameAnd("fix.bps", otherRom), apply, kFailed,
         "fix.bps:Wrong ROM - expected 66048 bytes with CRC32 ", true},
        {"BPS onto a read-only image",
         [good](const Workspace& ws) {
             Game(ws);
             ws.write("fix.bps", good);
             ReadOnly(ws, "game.smc");
         },
         apply, kFailed, "Error opening game.smc for writing.\n"},
        {"BPS onto a missing image", [good](const Workspace& ws) { ws.write("fix.bps", good); },
         apply, kFailed, "Error opening game.smc for writing.\n"},
        {"BPS applied",
         GameAnd("fix.bps", good),
         apply,
         0,
         "fix.bps: Patch successful\n",
         false,
         {"game.smc"}},
        {"UPS empty", GameAnd("fix.ups", Bytes{}), applyUps, kFailed,
         "fix.ups does not seem to be a valid UPS file.\n"},
        {"UPS for another ROM",
         GameAnd("fix.ups", checksummed_fixtures::MakeUps(checksummed_fixtures::Text("other"),
                                                          checksummed_fixtures::Text("files"))),
         applyUps, kFailed, "fix.ups:Wrong ROM - expected 5 bytes with CRC32 ", true},
        {"BPS name is a directory",
         [changed](const Workspace& ws) {
             changed(ws);
             // The patch's name is given in the command here, because the name made up without it
             // would be game.ips, as the matching IPS row shows.
             ws.makeDirectory("game.bps");
         },
         {"game.smc", "i", "clean.smc", "game.bps"},
         kFailed,
         "Error creating game.bps.\n"},
        {"BPS into a missing folder",
         changed,
         {"game.smc", "i", "clean.smc", "no/x.bps"},
         kFailed,
         "Error creating no/x.bps.\n"},
        {"BPS original missing",
         Game,
         {"game.smc", "i", "clean.smc", "game.bps"},
         kFailed,
         "Error opening clean.smc.\n"},
    };
}
INSTANTIATE_TEST_SUITE_P(ChecksummedPatches, HostileInputs, testing::ValuesIn(ChecksummedPatches()),
                         RowTestName);

// ---------------------------------------------------------------------------
// Patch files and variable files: p and a.

std::vector<Row> PatchFiles() {
    auto patch = [](const std::string& text) { return GameAnd("fix.pat", text); };
    const std::vector<std::string> apply = {"game.smc", "p", "fix.pat"};
    // For a depth of 40 this writes d0 to d39, each including the next, and an empty d40, so no
    // include points to an absent file. Reading d0 to d31 makes 32 open files; the include in d31
    // would open the 33rd, which is why the error names d31.pat.
    auto includes = [](int depth) {
        return [depth](const Workspace& ws) {
            Game(ws);
            for (int i = 0; i < depth; ++i) {
                ws.write("d" + std::to_string(i) + ".pat",
                         ".INCLUDE \"d" + std::to_string(i + 1) + ".pat\"\n");
            }
            // Without this last file a program that had no depth limit would still fail, but with
            // a message about opening a file.
            ws.write("d" + std::to_string(depth) + ".pat", "");
        };
    };
    std::string twentyErrors;
    std::string twentyMessages;
    for (int i = 0; i < 20; ++i) {
        twentyErrors += ".BOGUS\n";
        twentyMessages +=
            "fix.pat:" + std::to_string(i + 2) + ",1:Unknown compiler directive: .BOGUS\n";
    }
    return {
        {"patch file missing", Game, apply, kFailed, "Error opening fix.pat.\n"},
        {"patch file is a directory",
         [](const Workspace& ws) {
             Game(ws);
             ws.makeDirectory("fix.pat");
         },
         apply, kFailed, "Error opening fix.pat.\n"},
        {"empty patch file",
         patch(""),
         apply,
         0,
         "fix.pat: Patch successful\n",
         false,
         {"game.smc"}},
        {"file that includes itself",
         patch(".INCLUDE \"fix.pat\"\n"),
         apply,
         kFailed,
         "fix.pat:1,1:.INCLUDE of a file that is being read (fix.pat) not supported.\n",
         false,
         {"game.smc"}},
        {"two files that include each other",
         [](const Workspace& ws) {
             Game(ws);
             // fix.pat includes b.pat, and b.pat asks for fix.pat, which is still open. The error
             // is therefore placed in b.pat, at the statement that closes the ring, and not in the
             // file named on the command line.
             ws.write("fix.pat", ".INCLUDE \"b.pat\"\n");
             ws.write("b.pat", ".INCLUDE \"fix.pat\"\n");
         },
         apply,
         kFailed,
         "b.pat:1,1:.INCLUDE of a file that is being read (fix.pat) not supported.\n",
         false,
         {"game.smc"}},
        {"includes 40 deep",
         includes(40),
         {"game.smc", "p", "d0.pat"},
         kFailed,
         "d31.pat:1,1:.INCLUDE nested deeper than 32 files not supported.\n",
         false,
         {"game.smc"}},
        {"include of a missing file",
         patch(".INCLUDE \"none.pat\"\n"),
         apply,
         kFailed,
         "fix.pat:1,9:Error opening none.pat.\n",
         false,
         {"game.smc"}},
        {"a line of 600000 characters",
         patch(".PATCH 10h:" + Repeat("00 ", 40) + ";" + Repeat("x", 600000) + "\n"),
         apply,
         0,
         "fix.pat: Patch successful\n",
         false,
         {"game.smc"}},
        {"names of 100000 characters",
         patch(Repeat("m", 100000) + " .MACRO\n.ENDM\n$" + Repeat("v", 100000) + " $1234\n"),
         apply,
         0,
         "fix.pat: Patch successful\n",
         false,
         {"game.smc"}},
        {"NUL bytes in a line: not a text", patch(std::string(".PATCH 10h:01\0 02\n\0\0\n", 21)),
         apply, kFailed, "fix.pat does not seem to be a valid patch file.\n"},
        {"bytes 80h to FFh as a statement",
         patch("\x80\x9F\xA0\xE9\xFF\n\xE9t\xE9 .MACRO\n.ENDM\n"),
         apply,
         kFailed,
         "fix.pat:1,5:Unknown command: \x80\x9F\xA0\xE9\xFF\n",
         false,
         {"game.smc"}},
        {"absurd numbers",
         patch(".PATCH $FFFFFFFFFF:01\n.ADDRESS 99999999999999\nlda #$FFFFFFFFFFFF\n"
               ".PATCH $7FFFFFFF:01 02\n.PATCH 80000000h:05\n.POINTER 9@$FFFFFFFF\n"),
         apply,
         kFailed,
         "fix.pat:1,1:Expected address inside the image, found '$FFFFFFFFFF'.\n"
         "fix.pat:3,1:Invalid operand:lda #$FFFFFFFFFFFF\n"
         "fix.pat:4,1:Expected address inside the image, found '$7FFFFFFF'.\n"
         "fix.pat:5,1:Expected address inside the image, found '80000000h'.\n"
         "fix.pat:6,9:Expected 1, 2, or 3, found '9'.\n",
         false,
         {"game.smc"}},
        {"twenty failing lines", patch(".PATCH 10h:55\n" + twentyErrors), apply, kFailed,
         twentyMessages + "fix.pat:Too many errors - stopping\n"},
        {"blocks and operands at the ends of the address range",
         patch(".ADDRESS $7FFFFFF0 (2147483647)\nloop: lda #$12\n bra loop\n bra $7FFFFFFF\n"
               " brl $00000000\n jsl $FFFFFFFF\n jsl 2147483647\n .POINTER 3@$7FFFFFFF\n"
               " .TRIPLE $FFFFFF, 4294967295\n.ADDRESS $FFFFFFFF\n lda $FFFFFFFF,x\n"
               ".ASSUME DBR:4294967295\n.ASSUME MODE:4294967296\n$v $FFFFFFFF\n sta v+1\n"),
         apply,
         kFailed,
         "fix.pat:6,1:Invalid operand:jsl $FFFFFFFF\n"
         "fix.pat:7,1:Invalid operand:jsl 2147483647\n"
         "fix.pat:1,9:Expected address inside the image, found '$7FFFFFF0'.\n"
         "fix.pat:11,1:Invalid operand:lda $FFFFFFFF,x\n"
         "fix.pat:13,8:Invalid operand:MODE 4294967296\n"
         "fix.pat:15,1:Invalid operand:sta v+1\n",
         false,
         {"game.smc"}},
        {"decompiling at the address 2147483647", Game, {"game.smc", "ar", "2147483647"}, 0, ""},
        {"variable file missing",
         Game,
         {"game.smc", "a", "0", "none.var"},
         kFailed,
         "Error opening none.var.\n"},
        {"variable file is a directory",
         [](const Workspace& ws) {
             Game(ws);
             ws.makeDirectory("v.var");
         },
         {"game.smc", "a", "0", "v.var"},
         kFailed,
         "Error opening v.var.\n"},
        {"variable file that includes itself",
         GameAnd("v.var", ".INCLUDE \"v.var\"\n"),
         {"game.smc", "a", "0", "v.var"},
         0,
         "v.var:1,1:.INCLUDE of a file that is being read (v.var) not supported.\n",
         true},
        {"decompiling a Game Boy image",
         [](const Workspace& ws) { ws.write("game.gb", RomBuilder(0x8000).pattern().image()); },
         {"game.gb", "a", "150h"},
         kFailed,
         "The decompiler does not support this format\n"},
        {"decompiling at the address FFFFFFFFh", Game, {"game.smc", "a", "FFFFFFFFh"}, 0, ""},
    };
}
INSTANTIATE_TEST_SUITE_P(PatchFiles, HostileInputs, testing::ValuesIn(PatchFiles()), RowTestName);

// ---------------------------------------------------------------------------
// Character tables, searches, DTE pairs: c, l#, o.

std::vector<Row> TablesAndTexts() {
    // The table's name is a parameter because the c command reads a .tbl file while the other
    // commands read t.txt. The image is written in each case and must stay as it is, also for the
    // rows that do not use it.
    auto table = [](const std::string& name, const std::string& text) {
        return [name, text](const Workspace& ws) {
            Game(ws);
            ws.write(name, text);
        };
    };
    // A complete small table: an end code and two letters. The searches and pair counts that use
    // it can therefore fail only through their other arguments.
    const std::string good = "[00] terminal\n[41] \"A\"\n[42] \"B\"\n";
    return {
        {"Thingy table missing",
         [](const Workspace&) {},
         {"jp.tbl", "c", "jp.txt"},
         kFailed,
         "Error opening jp.tbl.\n"},
        {"Thingy table is a directory",
         [](const Workspace& ws) { ws.makeDirectory("jp.tbl"); },
         {"jp.tbl", "c", "jp.txt"},
         kFailed,
         "Error opening jp.tbl.\n"},
        {"empty Thingy table",
         table("jp.tbl", ""),
         {"jp.tbl", "c", "jp.txt"},
         kFailed,
         "jp.tbl contains no terminal codes.\n"},
        {"Thingy line with a bad code",
         table("jp.tbl", "/00\n4G=x\n"),
         {"jp.tbl", "c", "jp.txt"},
         kFailed,
         "jp.tbl:2,2:Expected =, found 'G'.\n"},
        {"Thingy code of eight digits",
         table("jp.tbl", "/00\n12345678=q\n"),
         {"jp.tbl", "c", "jp.txt"},
         kFailed,
         "jp.tbl:2,1:Unknown command: 12345678\n"},
        {"Thingy texts with bytes 80h to FFh",
         table("jp.tbl", "/00\n41=\x80\xFF\n"),
         {"jp.tbl", "c", "jp.txt"},
         0,
         "",
         false,
         {"jp.txt"}},
        // A NUL would end the table there: the lines after it were lost.
        {"Thingy text with a NUL",
         table("jp.tbl", std::string("/00\n41=\x80\xFF\n42=a\0b\n43=c\n", 22)),
         {"jp.tbl", "c", "jp.txt"},
         kFailed,
         "jp.tbl:3,5:NUL byte in a text file; nothing of the file was used.\n"},
        {"Thingy text of a million bytes",
         table("jp.tbl", "/00\n41=" + Repeat("x", 1000000) + "\n"),
         {"jp.tbl", "c", "jp.txt"},
         0,
         "",
         false,
         {"jp.txt"}},
        {"table written into a directory",
         [](const Workspace& ws) {
             ws.write("jp.tbl", "/00\n41=A\n");
             ws.makeDirectory("jp.txt");
         },
         {"jp.tbl", "c", "jp.txt"},
         kFailed,
         "Error creating jp.txt.\n"},
        {"table written over a read-only file",
         [](const Workspace& ws) {
             // The table is a good one, so the read-only target is the only obstacle, and "old"
             // must still be in it after the run.
             ws.write("jp.tbl", "/00\n41=A\n");
             ws.write("jp.txt", "old");
             ReadOnly(ws, "jp.txt");
         },
         {"jp.tbl", "c", "jp.txt"},
         kFailed,
         "Error creating jp.txt.\n"},
        {"table file missing",
         Game,
         {"game.smc", "l", "t.txt", "AB"},
         kFailed,
         "Error opening t.txt.\n"},
        {"table file with NUL in a quoted text",
         table("t.txt", std::string("[00] terminal\n[41] \"\0\"\n", 23)),
         {"game.smc", "l", "t.txt", "AB"},
         kFailed,
         "t.txt:2,7:NUL byte in a text file; nothing of the file was used.\n"},
        {"search for the empty text",
         table("t.txt", good),
         {"game.smc", "l", "t.txt", ""},
         kFailed,
         "No matches found.\n"},
        {"search with font 9",
         table("t.txt", good),
         {"game.smc", "l9", "t.txt", "AB"},
         kFailed,
         "Invalid font ID: 9\n"},
        {"search for a text of 10000 characters",
         table("t.txt", good),
         {"game.smc", "l", "t.txt", Repeat("AB", 5000)},
         kFailed,
         "No matches found.\n"},
        {"DTE pairs of a missing script",
         table("t.txt", good),
         {"t.txt", "o", "none.txt"},
         kFailed,
         "Error opening none.txt.\n"},
        // The image's first NUL (after its copier header of EEh bytes)
        // would have ended the script: an image is no script.
        {"DTE pairs of an image read as a script",
         table("t.txt", good),
         {"t.txt", "o", "game.smc"},
         kFailed,
         "game.smc:1,513:NUL byte in a text file; nothing of the file was used.\n"},
        {"DTE pairs with the count FFFFFFFF",
         table("t.txt", good + "[20] \" \"\n"),
         {"t.txt", "o", "t.txt", "FFFFFFFF"},
         kFailed,
         "usage: kelvarin <rom> o <textfile> [count] \n"},
    };
}
INSTANTIATE_TEST_SUITE_P(TablesAndTexts, HostileInputs, testing::ValuesIn(TablesAndTexts()),
                         RowTestName);

// ---------------------------------------------------------------------------
// Script dumps and insertion: d#, x#, z#, t#.

std::vector<Row> Scripts() {
    const script_fixtures::ScriptImage image = script_fixtures::LoRomImage();
    // Writes the image and its table, and a script only when a name is given. All four values are
    // captured or passed by value, so a set-up still has them when the tests run.
    auto files = [image](const std::string& scriptName, const std::string& script) {
        return [image, scriptName, script](const Workspace& ws) {
            ws.write(image.name, image.file);
            ws.write("table.txt", script_fixtures::TableFile());
            if (!scriptName.empty()) {
                ws.write(scriptName, script);
            }
        };
    };
    // The empty name leaves the script out. The dump rows use this as it stands, and other rows
    // call it first and then add a directory or a read-only file.
    const auto base = files("", "");
    // The insertion rows that succeed write into the image, so they list this name in `changes` as
    // well as in their arguments.
    const std::string rom = image.name;
    const std::string header = "load \"table.txt\"\r\ntextaddress 01A400h\r\n\r\n";
    // Numbers are taken as signed 32-bit values, so FFFFFFFFh as a count or a frequency is
    // reported as -1. Large values that are still positive, such as the count 100000h or the
    // frequency 99999999, are not refused: the run has to get through them and end with status 0.
    return {
        {"dump with a missing table",
         base,
         {rom, "d", "none.txt", "out.txt", "1A400h"},
         kFailed,
         "Error opening none.txt.\n"},
        {"dump into a directory",
         [base](const Workspace& ws) {
             base(ws);
             ws.makeDirectory("out.txt");
         },
         {rom, "x", "table.txt", "out.txt", "18000h", "2", "1", "5"},
         kFailed,
         "Error creating out.txt.\n"},
        {"dump over a read-only file",
         [base](const Workspace& ws) {
             base(ws);
             ws.write("out.txt", "old");
             // The old file is locked after it has been written. The command names a table that
             // exists, so the run gets as far as creating its output and must fail there with the
             // old text intact.
             ReadOnly(ws, "out.txt");
         },
         {rom, "x", "table.txt", "out.txt", "18000h", "2", "1", "5"},
         kFailed,
         "Error creating out.txt.\n"},
        {"dump searched from the address FFFFFFFFh",
         base,
         {rom, "d", "table.txt", "out.txt", "FFFFFFFFh"},
         kFailed,
         "Searching for pointer table..................not found.\n"
         "Cannot dump script without pointer table unless count specified.\n"},
        {"dump searched from the address 7FFFFF00h",
         base,
         {rom, "d", "table.txt", "out.txt", "7FFFFF00h"},
         kFailed,
         "Searching for pointer table..................not found.\n"
         "Cannot dump script without pointer table unless count specified.\n"},
        {"dump with the count FFFFFFFFh",
         base,
         {rom, "d", "table.txt", "out.txt", "1A400h", "FFFFFFFFh"},
         kFailed,
         "Count -1 not supported.\n"},
        {"dump with a count of 100000h",
         base,
         {rom, "d", "table.txt", "out.txt", "1A400h", "100000h"},
         0,
         "Searching for pointer table.........found.\n",
         false,
         {"out.txt"}},
        {"given table at the address FFFFFFFFh",
         base,
         {rom, "x", "table.txt", "out.txt", "FFFFFFFFh", "4", "256", "10"},
         0,
         "",
         false,
         {"out.txt"}},
        {"given table with entries of 0 bytes",
         base,
         {rom, "x", "table.txt", "out.txt", "18000h", "0", "1", "10"},
         kFailed,
         "Entry size 0 not supported.\n"},
        {"given table with the frequency FFFFFFFFh",
         base,
         {rom, "x", "table.txt", "out.txt", "18000h", "2", "FFFFFFFFh", "10"},
         kFailed,
         "Pointer frequency -1 not supported.\n"},
        {"given table of five address parts",
         base,
         {rom, "x", "table.txt", "out.txt", "1/2/3/4/5", "2", "1", "3"},
         0,
         "",
         false,
         {"out.txt"}},
        {"offset table at the extremes",
         base,
         {rom, "z", "table.txt", "out.txt", "80000001", "7FFFFFFFh", "4", "1", "5"},
         0,
         "",
         false,
         {"out.txt"}},
        {"insertion script missing",
         base,
         {rom, "t", "none.txt"},
         kFailed,
         "Error opening none.txt.\n"},
        {"insertion script is a directory",
         [base](const Workspace& ws) {
             base(ws);
             // The directory has the script's name, so the run must stop when it opens the script,
             // before it touches the image that base wrote.
             ws.makeDirectory("s.txt");
         },
         {rom, "t", "s.txt"},
         kFailed,
         "Error opening s.txt.\n"},
        {"insertion script that loads a missing table",
         files("s.txt", "load \"none.txt\"\r\ntextaddress 01A400h\r\n[0000]\r\nHi\r\n"),
         {rom, "t", "s.txt"},
         kFailed,
         "Error opening none.txt.\n"},
        {"insertion script of NUL and high bytes",
         files("s.txt", header + std::string("[0000]\r\n\x80\xFF\0\x01\r\n", 12)),
         {rom, "t", "s.txt"},
         kFailed,
         "s.txt:5,3:NUL byte in a text file; nothing of the file was used.\n"},
        {"insertion script of high bytes",
         files("s.txt", header + std::string("[0000]\r\n\x80\xFF\x01\r\n")),
         {rom, "t", "s.txt"},
         kFailed,
         "s.txt:5,1:Unable to encode: \x80\n"}, // the first byte without a code
        {"insertion script with a line of 100000 characters",
         files("s.txt", header + "[0000]\r\n" + Repeat("A", 100000) + "\r\n"),
         {rom, "t", "s.txt"},
         0,
         "s.txt:1 strings - 100001/154624 (64%)\n",
         false,
         {rom}},
        {"insertion script with an entry size of 99",
         files("s.txt",
               "load \"table.txt\"\r\ntextaddress FFFFFFFFFFh\r\npointertable 7FFFFFFFh\r\n"
               "pointersize 99\r\npointerfrequency 0\r\n[0000]\r\nHi\r\n"),
         {rom, "t", "s.txt"},
         kFailed,
         "s.txt:4,13:Expected 1, 2, 3 or 4, found '99'.\n"},
        {"insertion script with a table far past the image",
         files("s.txt", "load \"table.txt\"\r\ntextaddress 01A400h\r\npointertable 7FFFFFFFh\r\n"
                        "pointersize 2\r\npointerfrequency 1\r\n[0000]\r\nHi\r\n"),
         {rom, "t", "s.txt"},
         kFailed,
         "s.txt:3,14:Expected table inside the image, found '7FFFFFFFh'.\n"},
        {"insertion script with absurd frequency and string number",
         files("s.txt", "load \"table.txt\"\r\ntextaddress 01A400h\r\npointertable 018000h\r\n"
                        "pointersize 4\r\npointerfrequency 99999999\r\n[0000]\r\nHi\r\n"
                        "[7FFFFFFF]\r\nHo\r\n"),
         {rom, "t", "s.txt"},
         0,
         "s.txt:2 strings - 6/154624 (0%)\n",
         false,
         {rom}},
    };
}
// The rows share no files, since RunRow makes a fresh workspace for each. They can therefore run
// in any order or side by side, and a row that changes the image has no effect on the next.
INSTANTIATE_TEST_SUITE_P(Scripts, HostileInputs, testing::ValuesIn(Scripts()), RowTestName);

} // namespace
