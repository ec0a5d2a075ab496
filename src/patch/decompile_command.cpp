// The `a` command: list 65816 code (6502 code of NES images) from an
// address; "ap" and "arp" print the listing as a patch file. "ar" follows
// subroutine calls as well. An optional variable file, read as a patch
// file, names addresses and sets the starting register widths and DBR.
#include "common/ascii.h"
#include "console/console.h"
#include "messages/error_record.h"
#include "messages/message_catalogue.h"
#include "patch/decompiler.h"
#include "patch/listing_patch.h"
#include "patch/patch_commands.h"
#include "patch/patch_errors.h"
#include "patch/patch_file.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Reads the variable file to its end, printing its errors; the 20th ends
// the run. What the file queues for the image is never saved. Fails when
// the file cannot be opened; a file with fewer errors still lists.
Status ReadVariableFile(const char* name) {
    if (Status opened = OpenPatchFile(name); !opened) {
        return opened;
    }
    if (Status read = CompileOpenPatchFile(); StoppedByTooManyErrors(read)) {
        return read;
    }
    return {};
}

// The built-in text of the listing's line message; while no message file
// replaces it, lines are formatted directly, with the same limits as the
// message's expansion (a value at most 255 characters, a line at most
// 511).
constexpr std::string_view kPlainLine = "[data0] [data1] [data2] [data3]";
constexpr std::size_t kValueLimit = 255;
constexpr std::size_t kLineLimit = 511;

class LinePrinter {
  public:
    LinePrinter() : plain_(GetMessageText(KVMSG_DECOMPILE_LINE) == kPlainLine) {}

    void operator()(const patch::ListingLine& line) {
        // "%06X" of the address.
        static constexpr char kDigits[] = "0123456789ABCDEF";
        char address[7] = {};
        for (int i = 0; i < 6; ++i) {
            address[i] = kDigits[(unsigned(line.address) >> (20 - 4 * i)) & 15u];
        }
        if (line.alsoReachedWith) {
            PrintNotice(Diagnostic::of(KVMSG_DECOMPILE_WIDTHS_DIFFER, std::nullopt,
                                       {address, std::to_string(line.alsoReachedWith->accumulator),
                                        std::to_string(line.alsoReachedWith->index)}));
        }
        if (plain_) {
            text_.clear();
            append(address);
            text_ += ' ';
            append(line.bytes);
            text_ += ' ';
            append(line.mnemonic);
            text_ += ' ';
            append(line.operand);
            if (text_.size() > kLineLimit) {
                text_.resize(kLineLimit);
            }
            text_ += line.blankAfter ? "\n\n" : "\n";
            std::fputs(text_.c_str(), stdout);
            return;
        }
        PrintNotice(Diagnostic::of(KVMSG_DECOMPILE_LINE, std::nullopt,
                                   {address, line.bytes, line.mnemonic, line.operand}));
        if (line.blankAfter) {
            std::fputs("\n", stdout);
        }
    }

  private:
    void append(std::string_view value) { text_.append(value.substr(0, kValueLimit)); }

    bool plain_;
    std::string text_;
};

} // namespace

Status HandleDecompile(const CommandLine& command) {
    const char* image = command.image().c_str();
    if (Status loaded = LoadCurrentImage(image); !loaded) {
        return loaded;
    }
    const bool followCalls = command.command().size() > 1 && command.command()[1] == 'r';
    // "ap" and "arp": the listing as a patch file that p assembles back.
    const bool asPatch = command.commandHas('p');
    // "vectors" starts at the reset, NMI and IRQ routines.
    std::vector<std::int32_t> starts;
    const char* const address = command.parameter(0);
    if (address != nullptr && EqualsIgnoringCase(address, "vectors")) {
        const std::optional<std::vector<std::int64_t>> vectors = VectorOffsets();
        if (!vectors) {
            return Diagnostic::of(KVERR_NO_VECTORS, "unknown", {image});
        }
        for (const std::int64_t offset : *vectors) {
            starts.push_back(std::int32_t(offset));
        }
    } else {
        const Result<std::int32_t> start = address != nullptr ? ReadAddress(address) : 0;
        if (!start) {
            return start.diagnostic();
        }
        starts.push_back(start.value());
    }
    if (const char* variables = command.parameter(1);
        variables != nullptr && variables[0] != '\0') {
        if (Status read = ReadVariableFile(variables); !read) {
            return read;
        }
    }

    CreatePatchSession();
    patch::PatchSession& session = *CurrentPatchSession();
    if (!session.cpu.hasInstructions() && CurrentSystemType() == SystemType::Nes) {
        // NES code is 6502 code. Patch files keep the description they
        // were read with: instructions are written for Super NES images.
        session.cpu = patch::Make6502Description();
    }
    if (!session.cpu.hasInstructions()) {
        return Diagnostic::of(KVERR_DECOMPILE_BADCPU, image);
    }

    {
        patch::Decompiler decompiler(session, patch::TheRomCodeImage());
        decompiler.walk(starts, followCalls);
        if (asPatch) {
            // The first text standard output refuses fails the command;
            // nothing after it is written.
            std::optional<Diagnostic> refused;
            // The text holds no NUL byte: it is made of listing texts.
            patch::PatchListingWriter writer(
                patch::TheRomCodeImage(), *session.cpu.instructions,
                [&refused](std::string_view text) {
                    if (!refused && std::fputs(std::string(text).c_str(), stdout) == EOF) {
                        refused = Diagnostic::of(KVERR_FILE_NOWRITE, "standard output");
                    }
                });
            decompiler.list([&writer](const patch::ListingLine& line) { writer.add(line); });
            writer.finish();
            if (refused) {
                return *refused;
            }
        } else {
            LinePrinter print;
            decompiler.list([&print](const patch::ListingLine& line) { print(line); });
        }
    }
    // Standard output holds the listing's end until it is flushed: a
    // listing it could not take fails here instead of being lost in
    // silence.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return Diagnostic::of(KVERR_FILE_NOWRITE, "standard output");
    }

    Kelvarin_PatchFile_Close();
    ReleaseCurrentImage();
    return {};
}
