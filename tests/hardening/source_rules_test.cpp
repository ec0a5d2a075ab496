// Rules the source tree keeps, checked by reading it: includes point down
// the layers only, only one place ends the process, and every object that
// lives for the whole process is listed in driver/process_state.h.
//
// The layers, lowest first (a folder's files may include their own folder
// and any lower layer, never a peer or a higher one):
//   common → platform → messages → rom, ips → console → text, graphics →
//   script, patch → commands → driver
// (common holds small helpers over plain values and includes nothing.)
// A file whose name ends in "_command" or "_commands" is a command handler
// (or declares handlers): it lives in its subsystem's folder but sits in
// the commands layer, just below the driver that lists it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::filesystem::path& SourceRoot() {
    static const std::filesystem::path root = std::filesystem::path(KELVARIN_SOURCE_DIR) / "src";
    return root;
}

constexpr int kCommandsLayer = 7;

std::optional<int> FolderLayer(const std::string& folder) {
    static const std::map<std::string, int> layers = {
        {"common", 0}, {"platform", 1}, {"messages", 2}, {"rom", 3},
        {"ips", 3},    {"console", 4},  {"text", 5},     {"graphics", 5},
        {"script", 6}, {"patch", 6},    {"driver", 8},
    };
    auto found = layers.find(folder);
    if (found == layers.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool IsCommandFile(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    auto endsWith = [&](const std::string& tail) {
        return stem.size() >= tail.size() &&
               stem.compare(stem.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith("_command") || endsWith("_commands");
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find('/'));
}

// The layer of a file given relative to src/ ("text/char_table.cpp").
std::optional<int> FileLayer(const std::string& path) {
    std::optional<int> layer = FolderLayer(FolderOf(path));
    if (layer && *layer < kCommandsLayer && IsCommandFile(path)) {
        return kCommandsLayer;
    }
    return layer;
}

// Whether `from` (relative to src/) may include `target` (as written in
// the include, relative to src/).
bool IncludeAllowed(const std::string& from, const std::string& target) {
    const std::optional<int> fromLayer = FileLayer(from);
    const std::optional<int> targetLayer = FileLayer(target);
    if (!fromLayer || !targetLayer) {
        return false;
    }
    if (FolderOf(from) == FolderOf(target)) {
        return *targetLayer <= *fromLayer;
    }
    return *targetLayer < *fromLayer;
}

std::string ReadSource(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct SourceFile {
    std::string relative;
    std::string text;
};

std::vector<SourceFile> SourceFiles() {
    std::vector<SourceFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SourceRoot())) {
        if (entry.is_regular_file()) {
            files.push_back({std::filesystem::relative(entry.path(), SourceRoot()).generic_string(),
                             ReadSource(entry.path())});
        }
    }
    return files;
}

TEST(SourceLayers, RuleAcceptsDownwardAndRefusesUpwardOrSideways) {
    struct Case {
        const char* from;
        const char* target;
        bool allowed;
    };
    const Case cases[] = {
        {"text/char_table.cpp", "rom/rom_image.h", true},
        {"text/char_table.cpp", "text/table_file.h", true},
        {"text/locate_command.cpp", "console/console.h", true},
        {"ips/ips_command.cpp", "console/console.h", true},
        {"driver/command_table.cpp", "text/text_commands.h", true},
        {"ips/ips_patch.cpp", "console/console.h", false},
        {"text/locate_command.cpp", "driver/command_table.h", false},
        {"text/char_table.cpp", "text/text_commands.h", false},
        {"text/char_table.cpp", "graphics/bmp_file.h", false},
        {"script/pointer_table.cpp", "patch/patch_session.h", false},
        {"rom/rom_image.cpp", "ips/ips_patch.h", false},
        {"messages/run_log.cpp", "rom/rom_image.h", false},
        {"platform/file_system.cpp", "common/ascii.h", true},
        {"common/ascii.h", "platform/file_system.h", false},
        {"newfolder/thing.cpp", "platform/file_system.h", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IncludeAllowed(c.from, c.target), c.allowed) << c.from << " -> " << c.target;
    }
}

TEST(SourceLayers, NoFileIncludesAHigherLayerOrAPeer) {
    const std::regex include(R"re(#include\s+"([^"]+)")re");
    int includes = 0;
    for (const SourceFile& file : SourceFiles()) {
        ASSERT_TRUE(FileLayer(file.relative)) << file.relative << " is in no known layer";
        for (auto it = std::sregex_iterator(file.text.begin(), file.text.end(), include);
             it != std::sregex_iterator(); ++it) {
            std::string target = (*it)[1].str();
            if (target.find('/') == std::string::npos) {
                target = FolderOf(file.relative) + "/" + target;
            }
            ++includes;
            EXPECT_TRUE(IncludeAllowed(file.relative, target))
                << file.relative << " includes " << target;
        }
    }
    EXPECT_GT(includes, 0) << SourceRoot();
}

// A run ends where main returns its status: no code ends the process
// early, so every failure unwinds through the driver, which releases the
// image and flushes the output.
TEST(SourceLayers, NoCodeEndsTheProcessEarly) {
    const std::regex ending(R"re((^|[^A-Za-z0-9_])(std::)?(exit|_Exit|quick_exit|abort)\s*\()re");
    std::vector<std::string> places;
    for (const SourceFile& file : SourceFiles()) {
        for (auto it = std::sregex_iterator(file.text.begin(), file.text.end(), ending);
             it != std::sregex_iterator(); ++it) {
            places.push_back(file.relative);
        }
    }
    EXPECT_EQ(places, std::vector<std::string>{});
    EXPECT_TRUE(std::regex_search(std::string("    std::exit(-1);"), ending));
}

// The last error lives in one record (messages/error_record.cpp), which
// the run log's SetLastError lines need; operations that are new report a
// Diagnostic in their Result instead. A function that stores an error for
// later (a name with Set...Error in it) or an error record that lives on is
// defined only in that compatibility layer and in the patch formats'
// bridge to it.
TEST(SourceLayers, OnlyTheCompatibilityLayerStoresALastError) {
    const std::regex storing(
        R"re((^|\n)[^\n;]*\b(\w*Set\w*Error\w*)\s*\([^;{]*\)\s*(const\s*)?\{)re");
    // A record at namespace scope or a static one; a local record that only
    // expands a message is neither.
    const std::regex record(R"re((^|\n)([ \t]*static[ \t]+)?ErrorRecord[ \t]+\w+[ \t]*[;={])re");
    const std::vector<std::string> layer = {"messages/error_record.cpp", "ips/patch_codec.cpp"};
    std::vector<std::string> places;
    for (const SourceFile& file : SourceFiles()) {
        if (std::find(layer.begin(), layer.end(), file.relative) != layer.end()) {
            continue;
        }
        for (const std::regex* rule : {&storing, &record}) {
            for (auto it = std::sregex_iterator(file.text.begin(), file.text.end(), *rule);
                 it != std::sregex_iterator(); ++it) {
                places.push_back(file.relative + ": " + (*it)[0].str());
            }
        }
    }
    EXPECT_EQ(places, std::vector<std::string>{});
    // The rule sees what it looks for.
    const std::string sample = "int Kelvarin_SetLastError(MessageId code) {\n"
                               "static ErrorRecord record;\n";
    EXPECT_TRUE(std::regex_search(sample, storing));
    EXPECT_TRUE(std::regex_search(sample, record));
}

// The subsystems that return their failures as Diagnostics store no last
// error and end no run themselves: their library-level calls report a
// returned failure (Report), their handlers end through
// FailWithDiagnostic. A subsystem joins the list once it has moved.
TEST(SourceLayers, SubsystemsThatReturnDiagnosticsStoreNoLastError) {
    const std::vector<std::string> moved = {
        "graphics/", "patch/", "ips/", "rom/", "script/", "text/", "messages/lock_wait"};
    const std::regex storing(
        R"re(\b(Kelvarin_SetLastError|Kelvarin_SetErrorData|FailAndExit|EndFailedRun|FailWith\w*|LoadRomOrFail|ParseAddress)\s*\()re");
    std::vector<std::string> places;
    int scanned = 0;
    for (const SourceFile& file : SourceFiles()) {
        if (std::none_of(moved.begin(), moved.end(),
                         [&](const std::string& dir) { return file.relative.starts_with(dir); })) {
            continue;
        }
        ++scanned;
        for (auto it = std::sregex_iterator(file.text.begin(), file.text.end(), storing);
             it != std::sregex_iterator(); ++it) {
            places.push_back(file.relative + ": " + (*it)[1].str());
        }
    }
    EXPECT_GT(scanned, 0);
    EXPECT_EQ(places, std::vector<std::string>{});
    EXPECT_TRUE(std::regex_search(std::string("    FailAndExit();"), storing));
}

// In a source file, a function-local static that is not constant (a line
// that ends in '{' is a static member function, not an object), or a
// variable at namespace scope named g_..., is an object that lives for the whole
// process: its file must be in the list, so that the reset covers it.
TEST(ProcessStateList, NamesEveryFileThatHoldsProcessState) {
    const std::regex state(
        R"re((^|\n)([ \t]+static (?!constexpr\b|const\b)[^\n]*[^{\n]\n|[A-Za-z_][\w:<>,]*[ \t]+g_\w+))re");
    const std::string list = ReadSource(SourceRoot() / "driver/process_state.h");
    int holders = 0;
    for (const SourceFile& file : SourceFiles()) {
        if (!file.relative.ends_with(".cpp") || !std::regex_search(file.text, state)) {
            continue;
        }
        ++holders;
        EXPECT_NE(list.find(" " + file.relative + " "), std::string::npos)
            << file.relative
            << " holds process-wide state but driver/process_state.h does not list it";
    }
    EXPECT_GT(holders, 0);
}

} // namespace

namespace {

// The developers' notes keep a map of src/ with a line for every file (a
// header and its source share the header's line); a file added without
// its line fails here.
TEST(DevelopersMap, NamesEveryFileOfTheSourceTree) {
    const std::string notes =
        ReadSource(std::filesystem::path(KELVARIN_SOURCE_DIR) / "docs" / "development.md");
    const std::size_t start = notes.find("## Map of `src/`");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = notes.find("\n## ", start + 1);
    const std::string map = notes.substr(start, end - start);
    std::vector<std::string> missing;
    for (const SourceFile& file : SourceFiles()) {
        std::filesystem::path named(file.relative);
        if (named.extension() == ".cpp" &&
            std::filesystem::exists(SourceRoot() / named.replace_extension(".h"))) {
            continue; // its header's line stands for it
        }
        named = file.relative;
        if (map.find("    " + named.generic_string() + " ") == std::string::npos) {
            missing.push_back(file.relative);
        }
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
}

} // namespace
