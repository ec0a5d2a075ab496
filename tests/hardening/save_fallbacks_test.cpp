// Saves that cannot use the usual temporary name beside the image stay
// crash-safe: an image name of up to 255 characters, or a path within a
// few bytes of the system's longest, still gets a temporary file (a
// shorter name, made relative to the folder); a folder that takes no new
// file gets the bytes in place, and a write that fails there (the
// file-size limit) puts the old bytes back. Under a file-size limit the
// image is old or new, never mixed.
#include "support/rom_builder.h"
#include "support/workspace.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::RomBuilder;
using testing_support::Workspace;

constexpr std::size_t kImageSize = 4 << 20;

// An IPS file that changes a byte near the start and one near the end of
// the image, so that a write in place that stops at the file-size limit
// would leave the first new and the last old.
Bytes StartAndEndIps() {
    const std::uint32_t late = kImageSize - 16;
    return {'P',
            'A',
            'T',
            'C',
            'H',
            0x00,
            0x10,
            0x00,
            0x00,
            0x01,
            0x5A,
            std::uint8_t(late >> 16),
            std::uint8_t(late >> 8),
            std::uint8_t(late),
            0x00,
            0x01,
            0xA5,
            'E',
            'O',
            'F'};
}

Bytes Patched(Bytes image) {
    image[0x1000] = 0x5A;
    image[kImageSize - 16] = 0xA5;
    return image;
}

std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("kelvarin-tmp-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// Runs `p fix.ips` on `image` (relative to the workspace), with a
// file-size limit of 1 MiB when `limited`.
testing_support::RunResult Apply(const Workspace& ws, const std::string& image, bool limited) {
    const std::string limit = limited ? "ulimit -f 2048; " : "";
    return ws.runBinary("/bin/sh", {"-c", limit + "exec \"$0\" \"$1\" p fix.ips",
                                    testing_support::KelvarinBinary(), image});
}

// Files by their path relative to the working folder, which may be longer
// as an absolute path than the system takes.
void WriteHere(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path.size();
}

std::optional<Bytes> ReadHere(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the image lies, relative to the workspace: a long name, or a path
// within a few bytes of the longest.
struct Place {
    const char* name;
    std::string (*make)(); // creates the folders; returns the image's path
};

std::string NameOf255() {
    return std::string(251, 'n') + ".sfc";
}

std::string NameOf236() {
    return std::string(232, 'n') + ".sfc";
}

std::string NearTheLongestPath() {
    // Folders of 200 characters until the path is 8 bytes short of
    // PATH_MAX (4096 on Linux, its terminator included): the temporary
    // name beside it would not fit as a path.
    const std::string file = "game.sfc";
    std::string path;
    while (path.size() + 201 + file.size() < PATH_MAX - 9) {
        path += std::string(200, 'd') + "/";
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path.size();
    }
    const std::size_t rest = PATH_MAX - 9 - file.size() - path.size();
    path += std::string(rest - 1, 'e') + "/";
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path.size();
    return path + file;
}

// The test's working folder, for the time of a test.
class WorkingFolder {
  public:
    explicit WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() {
        // Deep folders go with rm, which walks them relative to each other.
        (void)std::system("rm -rf dddd* 2>/dev/null");
        std::filesystem::current_path(previous_);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

class SaveFallback : public testing::TestWithParam<Place> {};

TEST_P(SaveFallback, IsOldOrNewUnderALimitAndNewWithout) {
    if (testing_support::UnderRunner()) {
        GTEST_SKIP() << "POSIX limits";
    }
    Workspace ws;
    WorkingFolder here(ws.dir());
    const std::string image = GetParam().make();
    const Bytes original = RomBuilder(kImageSize).pattern().file();
    ws.write("fix.ips", StartAndEndIps());
    const std::string folder = image.rfind('/') == std::string::npos
                                   ? std::string(".")
                                   : image.substr(0, image.rfind('/'));
    for (bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "under a file-size limit" : "without a limit");
        WriteHere(image, original);
        ws.enableLog();
        const auto result = Apply(ws, image, limited);
        const auto now = ReadHere(image);
        ASSERT_TRUE(now);
        if (limited) {
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(*now, original);
        } else {
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(*now, Patched(original));
            // Through a temporary file, not in place.
            EXPECT_EQ(ws.log().find("written=in place"), std::string::npos);
        }
        EXPECT_TRUE(Temporaries(folder).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Places, SaveFallback,
                         testing::Values(Place{"NameOf255", NameOf255},
                                         Place{"NameOf236", NameOf236},
                                         Place{"NearTheLongestPath", NearTheLongestPath}),
                         [](const auto& row) { return std::string(row.param.name); });

// A folder that takes no new file: the image is written in place, and a
// write stopped by the file-size limit puts the old bytes back.
TEST(SaveFallback, AReadOnlyFolderIsWrittenInPlaceAndRestoredOnFailure) {
    if (testing_support::UnderRunner() || ::geteuid() == 0) {
        GTEST_SKIP() << "POSIX permissions (the superuser writes into any folder)";
    }
    Workspace ws;
    ws.makeDirectory("ro");
    const Bytes original = RomBuilder(kImageSize).pattern().file();
    ws.write("fix.ips", StartAndEndIps());
    for (bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "under a file-size limit" : "without a limit");
        ASSERT_EQ(::chmod(ws.path("ro").c_str(), 0755), 0);
        ws.write("ro/game.sfc", original);
        ASSERT_EQ(::chmod(ws.path("ro").c_str(), 0555), 0);
        const auto result = Apply(ws, "ro/game.sfc", limited);
        const auto now = ws.readBytes("ro/game.sfc");
        ASSERT_TRUE(now);
        EXPECT_EQ(*now, limited ? original : Patched(original));
        EXPECT_EQ(result.status, limited ? 255 : 0) << result.output;
    }
    ASSERT_EQ(::chmod(ws.path("ro").c_str(), 0755), 0);
}

} // namespace
