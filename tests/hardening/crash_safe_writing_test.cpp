// Every file the tool writes or changes goes through the write-then-rename
// layer: a write that fails after any number of bytes leaves the file as
// it was (same bytes, same permission bits) and no temporary file beside
// it, and the same write without the fault gives exactly the bytes the
// command describes. Each writer runs in process with the file layer told
// to fail after n bytes.
#include "driver/process_state.h"
#include "graphics/bmp_file.h"
#include "ips/ips_patch.h"
#include "messages/error_record.h"
#include "platform/file_system.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "rom/rom_save.h"
#include "script/script_dump.h"
#include "support/rom_builder.h"
#include "support/script_fixtures.h"
#include "support/workspace.h"
#include "text/char_table.h"
#include "text/table_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

// Switches the injected write failure off again, whatever a test does.
struct WriteFailure {
    explicit WriteFailure(std::optional<std::size_t> bytes) {
        platform::SetWriteFailureAfter(bytes);
    }
    ~WriteFailure() { platform::SetWriteFailureAfter(std::nullopt); }
    WriteFailure(const WriteFailure&) = delete;
    WriteFailure& operator=(const WriteFailure&) = delete;
};

std::uint32_t PermissionBits(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The permission bits a newly created file gets: 0666 less the umask.
std::uint32_t NewFileBits() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~std::uint32_t(mask);
}

std::vector<std::string> Names(const Workspace& ws) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ws.dir())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void LoadRomOrFail(const std::string& path) {
    CurrentRomHandle() = Kelvarin_LoadROM(path.c_str());
    ASSERT_NE(CurrentRomHandle(), 0) << path;
}

const char* const kTable = "[00] terminal\n[01] newline\n[20] \" \"\n[41] \"A\"\n[42] \"B\"\n";

// One writer of the tool: `prepare` writes its inputs (and the target's
// old contents, when `target` should exist beforehand) into the
// workspace, `write` performs the write and returns its result, and
// `expected` is the whole file a successful write leaves.
struct Writer {
    std::string name;
    std::string target;
    bool targetExists;
    std::function<void(const Workspace&)> prepare;
    std::function<int(const Workspace&)> write;
    MessageId failure;
    std::function<Bytes(const Workspace&)> expected;
};

const Bytes kOldContents = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

std::vector<Writer> Writers() {
    const Bytes image = RomBuilder(0x20000).pattern().header(512).file();
    Bytes patched = image;
    patched[512 + 0x100] = 0xA1;
    patched[512 + 0x101] = 0xB2;
    patched[512 + 0x1FFFF] = 0xC3;

    Bytes gameBoy = RomBuilder(0x8000).pattern().image();

    return {
        {"saving an image", "game.smc", true,
         [image](const Workspace& ws) {
             ws.write("game.smc", image);
             LoadRomOrFail(ws.path("game.smc"));
             const std::uint8_t first[] = {0xA1, 0xB2};
             const std::uint8_t last[] = {0xC3};
             ASSERT_EQ(Kelvarin_QueuePatch(first, 0x100, 2), 1);
             ASSERT_EQ(Kelvarin_QueuePatch(last, 0x1FFFF, 1), 1);
         },
         [](const Workspace& ws) { return Kelvarin_SaveROM(ws.path("game.smc").c_str()); },
         KVERR_FILE_NOWRITE, [patched](const Workspace&) { return patched; }},
        {"saving a Game Boy image with its checksum", "game.gb", true,
         [gameBoy](const Workspace& ws) {
             ws.write("game.gb", gameBoy);
             LoadRomOrFail(ws.path("game.gb"));
         },
         [](const Workspace& ws) { return Kelvarin_SaveROM(ws.path("game.gb").c_str()); },
         KVERR_FILE_NOWRITE,
         [gameBoy](const Workspace&) {
             Bytes out = gameBoy;
             std::uint32_t sum = 0;
             for (std::size_t i = 0; i < out.size(); ++i) {
                 sum += (i == 0x14E || i == 0x14F) ? 0 : out[i];
             }
             out[0x14E] = std::uint8_t(sum >> 8);
             out[0x14F] = std::uint8_t(sum);
             return out;
         }},
        {"applying an IPS file", "game.smc", true,
         [image](const Workspace& ws) {
             ws.write("game.smc", image);
             ws.write("fix.ips",
                      Bytes{'P',  'A',  'T',  'C',  'H',  0x00, 0x03, 0x00, 0x00, 0x02, 0xA1,
                            0xB2, 0x02, 0x01, 0xFF, 0x00, 0x01, 0xC3, 'E',  'O',  'F'});
         },
         [](const Workspace& ws) {
             return Kelvarin_ApplyIPS(ws.path("fix.ips").c_str(), ws.path("game.smc").c_str());
         },
         KVERR_FILE_NOWRITE, [patched](const Workspace&) { return patched; }},
        {"creating an IPS file over an old one", "game.ips", true,
         [image, patched](const Workspace& ws) {
             ws.write("clean.smc", image);
             ws.write("game.smc", patched);
         },
         [](const Workspace& ws) {
             return Kelvarin_CreateIPS(ws.path("game.ips").c_str(), ws.path("clean.smc").c_str(),
                                       ws.path("game.smc").c_str());
         },
         KVERR_FILE_NOCREATE,
         [](const Workspace&) {
             return Bytes{'P',  'A',  'T',  'C',  'H',  0x00, 0x03, 0x00, 0x00, 0x02, 0xA1,
                          0xB2, 0x02, 0x01, 0xFF, 0x00, 0x01, 0xC3, 'E',  'O',  'F'};
         }},
        {"creating a new IPS file", "new.ips", false,
         [image, patched](const Workspace& ws) {
             ws.write("clean.smc", image);
             ws.write("game.smc", patched);
         },
         [](const Workspace& ws) {
             return Kelvarin_CreateIPS(ws.path("new.ips").c_str(), ws.path("clean.smc").c_str(),
                                       ws.path("game.smc").c_str());
         },
         KVERR_FILE_NOCREATE,
         [](const Workspace&) {
             return Bytes{'P',  'A',  'T',  'C',  'H',  0x00, 0x03, 0x00, 0x00, 0x02, 0xA1,
                          0xB2, 0x02, 0x01, 0xFF, 0x00, 0x01, 0xC3, 'E',  'O',  'F'};
         }},
        {"writing a BMP", "tiles.bmp", true, [](const Workspace&) {},
         [](const Workspace& ws) {
             std::vector<std::uint8_t> pixels(16 * 8);
             for (std::size_t i = 0; i < pixels.size(); ++i) {
                 pixels[i] = std::uint8_t(i % 16);
             }
             return Kelvarin_WriteBMP(ws.path("tiles.bmp").c_str(), pixels, 16, 8);
         },
         KVERR_FILE_NOCREATE,
         [](const Workspace&) {
             std::vector<std::uint8_t> pixels(16 * 8);
             for (std::size_t i = 0; i < pixels.size(); ++i) {
                 pixels[i] = std::uint8_t(i % 16);
             }
             return graphics::EncodeBmp(pixels, 16, 8, graphics::kBmpPalette16);
         }},
        {"writing a table file", "out.txt", true,
         [](const Workspace& ws) {
             ws.write("font.txt", std::string(kTable));
             ASSERT_EQ(Kelvarin_LoadFont(ws.path("font.txt").c_str()), 1);
         },
         [](const Workspace& ws) { return Kelvarin_SaveFont(1, ws.path("out.txt").c_str()); },
         KVERR_FILE_NOCREATE,
         [](const Workspace&) {
             const std::string text = "; Kelvarin table\r\n\r\n"
                                      "[00]   terminal\r\n"
                                      "[01]   newline\r\n"
                                      "[20]   \" \"\r\n"
                                      "[41]   \"A\"\r\n"
                                      "[42]   \"B\"\r\n"
                                      "\r\n";
             return Bytes(text.begin(), text.end());
         }},
        {"writing a script dump", "dump.txt", true,
         [](const Workspace& ws) {
             const script_fixtures::ScriptImage scriptImage = script_fixtures::LoRomImage();
             ws.write(scriptImage.name, scriptImage.file);
             ws.write("table.txt", script_fixtures::TableFile());
             LoadRomOrFail(ws.path(scriptImage.name));
             ASSERT_EQ(Kelvarin_LoadFont(ws.path("table.txt").c_str()), 1);
         },
         [](const Workspace& ws) {
             // Two strings through the table at 18000h (2-byte entries
             // holding the low 16 bits of the bank-1 offsets).
             return WriteScriptDump(ws.path("dump.txt"), PointerTable{0x18000, 0, 0, 2, 1, 0x10000},
                                    2, "table.txt", 1)
                        ? 1
                        : 0;
         },
         KVERR_NONE,
         [](const Workspace&) {
             const std::string text = "load \"table.txt\"\r\n"
                                      "firstpointer A400h\r\n"
                                      "textaddress 01A400h (49)\r\n"
                                      "pointertable 018000h\r\n"
                                      "pointersize 2\r\n"
                                      "pointerfrequency 1\r\n"
                                      "\r\n"
                                      "[0000] ; 01A400h\r\n"
                                      "; Welcome to the village.\r\n"
                                      "M00\r\n"
                                      "\r\n"
                                      "[0001] ; 01A418h\r\n"
                                      "; The inn is closed today.\r\n"
                                      "M01\r\n";
             return Bytes(text.begin(), text.end());
         }},
    };
}

// The length of the file a writer leaves when nothing fails.
std::size_t ExpectedLength(const Writer& writer) {
    Workspace ws;
    writer.prepare(ws);
    const std::size_t length = writer.expected(ws).size();
    ResetProcessState();
    return length;
}

TEST(CrashSafeWriting, AFailedWriteLeavesTheFileAsItWas) {
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        const std::size_t length = ExpectedLength(writer);
        for (std::size_t budget : {std::size_t(0), std::size_t(1), length / 2, length - 1}) {
            SCOPED_TRACE("failing after " + std::to_string(budget) + " bytes");
            Workspace ws;
            writer.prepare(ws);
            if (writer.targetExists && !ws.exists(writer.target)) {
                ws.write(writer.target, kOldContents);
            }
            std::optional<Bytes> before;
            std::uint32_t mode = 0;
            if (writer.targetExists) {
                ASSERT_EQ(::chmod(ws.path(writer.target).c_str(), 0640), 0);
                before = ws.readBytes(writer.target);
                mode = PermissionBits(ws.path(writer.target));
            }
            const std::vector<std::string> namesBefore = Names(ws);
            TheErrorRecord() = ErrorRecord();
            int result = 0;
            {
                WriteFailure failure(budget);
                result = writer.write(ws);
            }
            EXPECT_EQ(result, 0);
            if (writer.failure != KVERR_NONE) {
                EXPECT_EQ(TheErrorRecord().code, writer.failure);
            }
            EXPECT_EQ(ws.readBytes(writer.target), before);
            if (writer.targetExists) {
                EXPECT_EQ(PermissionBits(ws.path(writer.target)), mode);
            }
            // No temporary file is left beside the target.
            EXPECT_EQ(Names(ws), namesBefore);
            ResetProcessState();
        }
    }
}

TEST(CrashSafeWriting, TheSameWriteWithoutFaultGivesTheDescribedBytes) {
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        Workspace ws;
        writer.prepare(ws);
        if (writer.targetExists && !ws.exists(writer.target)) {
            ws.write(writer.target, kOldContents);
        }
        if (writer.targetExists) {
            ASSERT_EQ(::chmod(ws.path(writer.target).c_str(), 0640), 0);
        }
        const std::vector<std::string> namesBefore = Names(ws);
        EXPECT_EQ(writer.write(ws), 1);
        EXPECT_EQ(ws.readBytes(writer.target), writer.expected(ws));
        // An existing file keeps its permission bits; a new one gets the
        // usual 0666 less the umask.
        EXPECT_EQ(PermissionBits(ws.path(writer.target)),
                  writer.targetExists ? 0640u : NewFileBits());
        std::vector<std::string> namesAfter = Names(ws);
        std::vector<std::string> expectedNames = namesBefore;
        if (!writer.targetExists) {
            expectedNames.push_back(writer.target);
            std::sort(expectedNames.begin(), expectedNames.end());
        }
        EXPECT_EQ(namesAfter, expectedNames);
        ResetProcessState();
    }
}

// A folder that takes no temporary file, for the time of a test.
struct TemporariesRefused {
    TemporariesRefused() { platform::SetTemporaryFilesRefused(true); }
    ~TemporariesRefused() { platform::SetTemporaryFilesRefused(false); }
    TemporariesRefused(const TemporariesRefused&) = delete;
    TemporariesRefused& operator=(const TemporariesRefused&) = delete;
};

// Where no temporary file can be made, an existing target is written in
// place (only its changed ranges, so a late fault may not be reached): a
// write that fails after any number of bytes puts the old bytes back (and
// the old length); one that succeeds, and the write without a fault, give
// the described bytes.
TEST(CrashSafeWriting, AFailedWriteInPlaceLeavesTheFileAsItWas) {
    for (const Writer& writer : Writers()) {
        if (!writer.targetExists) {
            continue;
        }
        SCOPED_TRACE(writer.name);
        const std::size_t length = ExpectedLength(writer);
        for (std::size_t budget :
             {std::size_t(0), std::size_t(1), std::size_t(2), length / 2, length - 1}) {
            SCOPED_TRACE("failing after " + std::to_string(budget) + " bytes");
            Workspace ws;
            writer.prepare(ws);
            if (!ws.exists(writer.target)) {
                ws.write(writer.target, kOldContents);
            }
            const std::optional<Bytes> before = ws.readBytes(writer.target);
            TheErrorRecord() = ErrorRecord();
            int result = 0;
            {
                TemporariesRefused refused;
                WriteFailure failure(budget);
                result = writer.write(ws);
            }
            if (budget == 0) {
                EXPECT_EQ(result, 0);
            }
            EXPECT_EQ(ws.readBytes(writer.target),
                      result == 0 ? before : std::optional<Bytes>(writer.expected(ws)));
            ResetProcessState();
        }
        Workspace ws;
        writer.prepare(ws);
        if (!ws.exists(writer.target)) {
            ws.write(writer.target, kOldContents);
        }
        {
            TemporariesRefused refused;
            EXPECT_EQ(writer.write(ws), 1);
        }
        EXPECT_EQ(ws.readBytes(writer.target), writer.expected(ws));
        ResetProcessState();
    }
}

// A save that failed keeps its pending patches: saving again once the
// fault is gone writes them all.
TEST(CrashSafeWriting, AFailedSaveKeepsThePendingPatches) {
    const Writer writer = Writers().front();
    Workspace ws;
    writer.prepare(ws);
    {
        WriteFailure failure(std::size_t(100));
        EXPECT_EQ(writer.write(ws), 0);
    }
    EXPECT_EQ(writer.write(ws), 1);
    EXPECT_EQ(ws.readBytes(writer.target), writer.expected(ws));
    ResetProcessState();
}

} // namespace

namespace {

// Only the file layer opens files for writing; everything else writes
// through WriteFileAtomically. The run log is the one exception: it is
// appended line by line, so that a run that stops keeps the lines up to
// that point.
TEST(CrashSafeWriting, NoWriterBypassesTheFileLayer) {
    const std::vector<std::string> forbidden = {"fopen",   "ofstream", "fstream",
                                                "fcntl.h", "O_WRONLY", "O_RDWR",
                                                "creat(",  "fwrite",   "Mode::ReadWrite"};
    const std::filesystem::path src = std::filesystem::path(KELVARIN_SOURCE_DIR) / "src";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const std::string relative = std::filesystem::relative(entry.path(), src).string();
        if (!entry.is_regular_file() || relative.rfind("platform/", 0) == 0) {
            continue;
        }
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        for (const std::string& word : forbidden) {
            if (relative == "messages/run_log.cpp" && word == "Mode::ReadWrite") {
                continue;
            }
            EXPECT_EQ(text.find(word), std::string::npos) << relative << " uses " << word;
        }
    }
    EXPECT_GT(files, 0) << src;
}

} // namespace
