// Every command that writes an image holds the image's lock from reading
// it to writing it, whatever the patch format: started while another
// holder has the lock, it waits (saying so on standard error after a
// second) and changes nothing until the lock is free, then takes effect;
// two writers started together on one image both take effect, or the
// second refuses with its message. The cases cover every row of the
// command table, so a new command must say whether it writes the image.
#include "driver/command_table.h"
#include "graphics/bmp_builder.h"
#include "ips/checksummed_patch_fixtures.h"
#include "platform/file_system.h"
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

const char* const kImage = "game.gb";

// A Game Boy image of 64 KiB with a controller that addresses more, so
// that it can be expanded too.
Bytes Original() {
    return RomBuilder(0x10000).pattern().set(0x147, {0x01, 0x01}).file();
}

// A command that writes the image, its input files, and the bytes it
// leaves at `offset` when it took effect.
struct Writer {
    const char* name;
    std::vector<std::string> args; // after the image's name
    std::size_t offset;
    Bytes effect;
    void (*prepare)(const Workspace& ws);
};

Bytes With(std::size_t offset, const Bytes& bytes) {
    Bytes image = Original();
    std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(offset));
    return image;
}

std::vector<Writer> Writers() {
    using checksummed_fixtures::LinearBps;
    using checksummed_fixtures::MakeUps;
    return {
        {"TilesInsert",
         {"f", "0", "pic.bmp"},
         0,
         Bytes(16, 0), // one tile of colour 0 in the default format
         [](const Workspace& ws) {
             graphics_testing::BmpBuilder bmp;
             ws.write("pic.bmp", bmp.build());
         }},
        {"ScriptInsert",
         {"t", "script.txt"},
         0x1800,
         {0x41, 0x42, 0x00},
         [](const Workspace& ws) {
             ws.write("table.txt", std::string("[00] terminal\n[41] \"A\"\n[42] \"B\"\n"));
             ws.write("script.txt",
                      std::string("load \"table.txt\"\ntextaddress 001800h (16)\n[0000]\nAB\n"));
         }},
        {"PatchIps",
         {"p", "fix.ips"},
         0x1000,
         {0x5A},
         [](const Workspace& ws) {
             ws.write("fix.ips", Bytes{'P', 'A', 'T', 'C', 'H', 0x00, 0x10, 0x00, 0x00, 0x01, 0x5A,
                                       'E', 'O', 'F'});
         }},
        {"PatchBps",
         {"p", "fix.bps"},
         0x2000,
         {0x6B},
         [](const Workspace& ws) {
             ws.write("fix.bps", LinearBps(Original(), With(0x2000, {0x6B})));
         }},
        {"PatchUps",
         {"p", "fix.ups"},
         0x3000,
         {0x7C},
         [](const Workspace& ws) {
             ws.write("fix.ups", MakeUps(Original(), With(0x3000, {0x7C})));
         }},
        {"Expand", {"e", "20000h", "0AAh"}, 0x10000, {0xAA, 0xAA}, [](const Workspace&) {}},
        {"PatchFile",
         {"p", "fix.pat"},
         0x4000,
         {0xCC},
         [](const Workspace& ws) { ws.write("fix.pat", std::string(".PATCH $004000:CC\n")); }},
    };
}

// Commands that only read the image (or write other files).
const std::set<std::string> kReaders = {"b", "c", "l", "d", "x", "z", "i", "a", "o", "v", "w"};

bool TookEffect(const Writer& writer, const Bytes& image) {
    return image.size() >= writer.offset + writer.effect.size() &&
           std::equal(writer.effect.begin(), writer.effect.end(),
                      image.begin() + std::ptrdiff_t(writer.offset));
}

// A started run of the binary in the workspace's folder, its standard
// output and error going to files there.
pid_t Start(const Workspace& ws, const Writer& writer, const std::string& tag) {
    std::vector<std::string> argText = {"kelvarin", kImage};
    argText.insert(argText.end(), writer.args.begin(), writer.args.end());
    std::vector<char*> argv;
    for (auto& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string binary = testing_support::KelvarinLauncher();
    const std::string out = ws.path(tag + ".out");
    const std::string err = ws.path(tag + ".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(ws.dir().c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
            !std::freopen(err.c_str(), "w", stderr)) {
            ::_exit(127);
        }
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ImageLocks, EveryCommandSaysWhetherItWritesTheImage) {
    std::set<std::string> writers;
    for (const Writer& writer : Writers()) {
        writers.insert(writer.args[0]);
    }
    for (const CommandEntry& row : CommandTable()) {
        if (row.code[0] == '\0') {
            continue;
        }
        const std::string letter(1, row.code[0]);
        EXPECT_TRUE(writers.count(letter) + kReaders.count(letter) == 1)
            << "command " << row.code << " needs a case here: does it write the image?";
    }
}

class LockedImage : public testing::TestWithParam<Writer> {};

TEST_P(LockedImage, WaitsForTheLockAndSaysSo) {
    if (testing_support::UnderRunner()) {
        GTEST_SKIP() << "the lock of another system's program";
    }
    const Writer& writer = GetParam();
    Workspace ws;
    ws.write(kImage, Original());
    writer.prepare(ws);
    platform::FileLock holder;
    ASSERT_EQ(holder.acquire(ws.path(kImage), 0), platform::FileLock::Result::Locked);
    const pid_t pid = Start(ws, writer, "run");
    // The run says it waits; until the lock is free the image stays.
    std::string waiting;
    for (int k = 0; k < 400 && waiting.empty(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        waiting = ws.read("run.err").value_or("");
    }
    EXPECT_EQ(waiting, std::string("Waiting for ") + kImage + ": another run is using it.\n");
    EXPECT_EQ(ws.readBytes(kImage), Original());
    holder.release();
    EXPECT_EQ(ExitStatus(pid), 0) << ws.read("run.out").value_or("");
    const auto after = ws.readBytes(kImage);
    ASSERT_TRUE(after);
    EXPECT_TRUE(TookEffect(writer, *after));
}

INSTANTIATE_TEST_SUITE_P(Writers, LockedImage, testing::ValuesIn(Writers()),
                         [](const auto& row) { return std::string(row.param.name); });

// Two writers started together: each that succeeds keeps its change; one
// that stops says why (a BPS or UPS patch refuses an image another run
// has changed) and changes nothing.
TEST(ImageLocks, TwoWritersStartedTogetherLoseNoChange) {
    if (testing_support::UnderRunner()) {
        GTEST_SKIP() << "POSIX processes";
    }
    const std::vector<Writer> writers = Writers();
    for (std::size_t a = 0; a < writers.size(); ++a) {
        for (std::size_t b = a + 1; b < writers.size(); ++b) {
            SCOPED_TRACE(std::string(writers[a].name) + " with " + writers[b].name);
            for (int round = 0; round < 2; ++round) {
                Workspace ws;
                ws.write(kImage, Original());
                writers[a].prepare(ws);
                writers[b].prepare(ws);
                const pid_t first = Start(ws, writers[a], "a");
                const pid_t second = Start(ws, writers[b], "b");
                const int firstStatus = ExitStatus(first);
                const int secondStatus = ExitStatus(second);
                const auto after = ws.readBytes(kImage);
                ASSERT_TRUE(after);
                int succeeded = 0;
                for (const auto& [writer, status, tag] :
                     {std::tuple{writers[a], firstStatus, "a"},
                      std::tuple{writers[b], secondStatus, "b"}}) {
                    const std::string out = ws.read(std::string(tag) + ".out").value_or("");
                    if (status == 0) {
                        ++succeeded;
                        EXPECT_TRUE(TookEffect(writer, *after)) << writer.name << " lost";
                    } else {
                        EXPECT_EQ(status, 255) << writer.name;
                        EXPECT_NE(out.find("Wrong ROM"), std::string::npos)
                            << writer.name << ": " << out;
                    }
                }
                EXPECT_GE(succeeded, 1);
            }
        }
    }
}

} // namespace
