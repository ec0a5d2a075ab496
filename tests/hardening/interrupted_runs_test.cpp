// Runs that are interrupted, hit a limit or run side by side, end to end:
// a run stopped by a signal while it saves leaves the file as it was (or
// complete) and no temporary file; a write past the file-size limit is a
// write error; two runs that change one file both take effect; a run out
// of memory says so and changes nothing.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

// A started run of the binary in the workspace's folder; `setup` runs in
// the child before the program starts (limits, say).
pid_t Start(const Workspace& ws, const std::vector<std::string>& args,
            const std::function<void()>& setup = {}) {
    std::vector<std::string> argText = {"kelvarin"};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string binary = testing_support::KelvarinLauncher();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(ws.dir().c_str()) != 0) {
            ::_exit(127);
        }
        if (setup) {
            setup();
        }
        std::freopen("/dev/null", "w", stdout);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Names in the folder that are temporary files of a save.
std::vector<std::string> Temporaries(const Workspace& ws) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ws.dir())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".kelvarin-tmp-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// An IPS file that writes `byte` at image offset 1000h.
Bytes OneByteIps(std::uint8_t byte) {
    return {'P', 'A', 'T', 'C', 'H', 0x00, 0x10, 0x00, 0x00, 0x01, byte, 'E', 'O', 'F'};
}

class InterruptedSave : public testing::TestWithParam<int> {};

// Signals and resource limits are POSIX setups that a Windows program
// under Wine does not have.
#define SKIP_UNDER_RUNNER()                                                                        \
    if (testing_support::UnderRunner()) {                                                          \
        GTEST_SKIP() << "POSIX signals and limits";                                                \
    }

TEST_P(InterruptedSave, LeavesTheFileWholeAndNoTemporaryFile) {
    SKIP_UNDER_RUNNER();
    const int signal = GetParam();
    Workspace ws;
    const Bytes original = RomBuilder(16 << 20).pattern().file();
    Bytes patched = original;
    patched[0x1000] = 0x5A;
    ws.write("fix.ips", OneByteIps(0x5A));

    int interrupted = 0;
    for (int attempt = 0; attempt < 20 && interrupted == 0; ++attempt) {
        ws.write("game.gb", original);
        const pid_t pid = Start(ws, {"game.gb", "p", "fix.ips"});
        // Waits for the save's temporary file, then interrupts the run.
        bool seen = false;
        for (int spin = 0; spin < 2000000 && !seen; ++spin) {
            seen = !Temporaries(ws).empty();
            int status = 0;
            if (!seen && ::waitpid(pid, &status, WNOHANG) == pid) {
                break; // finished before it could be caught
            }
            if (seen) {
                ::kill(pid, signal);
                status = Wait(pid);
                if (WIFSIGNALED(status)) {
                    EXPECT_EQ(WTERMSIG(status), signal);
                    ++interrupted;
                }
            }
        }
        if (!seen) {
            Wait(pid);
        }
        EXPECT_TRUE(Temporaries(ws).empty()) << "attempt " << attempt;
        const auto now = ws.readBytes("game.gb");
        ASSERT_TRUE(now);
        EXPECT_TRUE(*now == original || *now == patched) << "attempt " << attempt;
    }
    EXPECT_GT(interrupted, 0) << "no attempt was interrupted while saving";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedSave, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& signal) {
                             return signal.param == SIGINT    ? std::string("Int")
                                    : signal.param == SIGTERM ? std::string("Term")
                                                              : std::string("Hup");
                         });

TEST(FileSizeLimit, IsAWriteErrorAndChangesNothing) {
    SKIP_UNDER_RUNNER();
    Workspace ws;
    const Bytes original = RomBuilder(4 << 20).pattern().file();
    ws.write("game.gb", original);
    ws.write("fix.ips", OneByteIps(0x5A));
    const auto result =
        ws.runBinary("/bin/sh", {"-c", "ulimit -f 1024; exec \"$0\" game.gb p fix.ips",
                                 testing_support::KelvarinBinary()});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "Error opening game.gb for writing.\n");
    EXPECT_EQ(ws.readBytes("game.gb"), original);
    EXPECT_TRUE(Temporaries(ws).empty());
}

TEST(SideBySide, TwoRunsOnOneImageBothTakeEffect) {
    Workspace ws;
    const Bytes original = RomBuilder(4 << 20).header(512, 0).file();
    ws.write("a.pat", ".PATCH $001000:AA\n");
    ws.write("b.pat", ".PATCH $002000:BB\n");
    for (int round = 0; round < 4; ++round) {
        ws.write("game.smc", original);
        const pid_t first = Start(ws, {"game.smc", "p", "a.pat"});
        const pid_t second = Start(ws, {"game.smc", "p", "b.pat"});
        const int firstStatus = Wait(first);
        const int secondStatus = Wait(second);
        ASSERT_TRUE(WIFEXITED(firstStatus) && WIFEXITED(secondStatus));
        EXPECT_EQ(WEXITSTATUS(firstStatus), 0);
        EXPECT_EQ(WEXITSTATUS(secondStatus), 0);
        const auto now = ws.readBytes("game.smc");
        ASSERT_TRUE(now);
        ASSERT_EQ(now->size(), original.size());
        EXPECT_EQ((*now)[512 + 0x1000], 0xAA) << "round " << round;
        EXPECT_EQ((*now)[512 + 0x2000], 0xBB) << "round " << round;
    }
}

// A named pipe given as the image is no file to lock or load: the run
// says so at once instead of waiting for a writer.
TEST(SideBySide, ANamedPipeAsTheImageIsRefusedAtOnce) {
    SKIP_UNDER_RUNNER();
    Workspace ws;
    ASSERT_EQ(::mkfifo(ws.path("game.smc").c_str(), 0644), 0);
    ws.write("fix.ips", OneByteIps(0x5A));
    const auto result =
        ws.runBinary("/usr/bin/timeout", {"-s", "KILL", "20", testing_support::KelvarinLauncher(),
                                          "game.smc", "p", "fix.ips"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "Error opening game.smc for writing.\n");
}

// Address-space limits and the sanitizers' shadow memory do not mix.
#if !defined(__SANITIZE_ADDRESS__)
TEST(OutOfMemory, IsACatalogueErrorAndChangesNothing) {
    SKIP_UNDER_RUNNER();
    Workspace ws;
    const Bytes original = RomBuilder(0x10000).header(512, 0).file();
    ws.write("game.smc", original);
    // A block of 2^24 items (32 MiB) from macros replaying macros.
    std::string text = "m0 .MACRO\n .BYTE $EA\n.ENDM\n";
    for (int k = 1; k <= 6; ++k) {
        text += "m" + std::to_string(k) + " .MACRO\n";
        for (int j = 0; j < 16; ++j) {
            text += " _m" + std::to_string(k - 1) + "\n";
        }
        text += ".ENDM\n";
    }
    ws.write("big.pat", text);
    const auto result =
        ws.runBinary("/bin/sh", {"-c", "ulimit -v 65536; exec \"$0\" game.smc p big.pat",
                                 testing_support::KelvarinBinary()});
    EXPECT_EQ(result.status, 255);
    // The errors of the patch file come first; the run ends with this one.
    const std::string last = "Not enough memory to finish the run.\n";
    ASSERT_GE(result.output.size(), last.size());
    EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last) << result.output;
    EXPECT_EQ(ws.readBytes("game.smc"), original);
}
#endif

} // namespace
