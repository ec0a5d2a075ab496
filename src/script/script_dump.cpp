#include "script/script_dump.h"

#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_access.h"
#include "text/string_codec.h"

#include <algorithm>
#include <vector>

namespace {

// One comment line with its trailing spaces made visible.
std::string CommentLine(std::string_view line) {
    std::string out = "; ";
    out.append(line);
    std::size_t end = out.find_last_not_of(' ');
    // "; " always leaves the ';' as a non-space character.
    std::size_t firstTrailing = end + 1;
    if (firstTrailing < out.size() && out[end] == ';') {
        ++firstTrailing;
    }
    for (std::size_t i = firstTrailing; i < out.size(); ++i) {
        out[i] = '_';
    }
    return out;
}

const char* MarkerFormat(std::size_t count) {
    if (count <= 256) {
        return "\r\nM%02X\r\n";
    }
    if (count <= 4096) {
        return "\r\nM%03X\r\n";
    }
    return "\r\nM%04X\r\n";
}

std::string FirstPointerLine(std::int32_t size, std::uint32_t raw) {
    switch (size) {
    case 1:
        return FormatText("firstpointer %02Xh\r\n", unsigned(raw & 0xFFu));
    case 2:
        return FormatText("firstpointer %04Xh\r\n", unsigned(raw & 0xFFFFu));
    case 3:
        return FormatText("firstpointer %06Xh\r\n", unsigned(raw & 0xFFFFFFu));
    default:
        return FormatText("firstpointer %08Xh\r\n", unsigned(raw));
    }
}

} // namespace

std::string DumpCommentLines(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t lf = text.find('\n', start);
        out += CommentLine(text.substr(start, lf == std::string_view::npos ? lf : lf - start));
        if (lf == std::string_view::npos) {
            break;
        }
        out += "\r\n";
        start = lf + 1;
    }
    return out;
}

std::string FormatScriptDump(const DumpHeader& header, std::span<const DumpEntry> entries) {
    const PointerTable& table = header.table;
    std::string out = "load \"" + header.fontFile + "\"\r\n";
    if (table.size != 0 && (header.firstRaw & PointerWidthMask(table.size)) != 0) {
        out += FirstPointerLine(table.size, header.firstRaw);
    }
    if (entries.empty()) {
        if (table.size != 0) {
            out += FormatText("textaddress %06Xh\r\n", unsigned(header.textAddress));
        }
    } else {
        // The text's extent: up to the end of the string that ends last
        // (normally the last string; a last string that repeats an earlier
        // one must not make the room smaller than the text).
        std::int64_t end = 0;
        for (const DumpEntry& e : entries) {
            end = std::max(end, std::int64_t(e.address) + e.length);
        }
        std::int32_t extent = std::int32_t(end - header.textAddress);
        out += FormatText("textaddress %06Xh (%d)\r\n", unsigned(header.textAddress), extent);
    }
    if (table.size != 0) {
        if (table.high != 0) {
            out += FormatText("pointertablelow %06Xh\r\n", unsigned(table.low));
            out += FormatText("pointertablehigh %06Xh\r\n", unsigned(table.high));
            if (table.bank != 0) {
                out += FormatText("pointertablebank %06Xh\r\n", unsigned(table.bank));
            }
        } else {
            out += FormatText("pointertable %06Xh\r\n", unsigned(table.low));
            out += FormatText("pointersize %d\r\n", table.size);
        }
        out += FormatText("pointerfrequency %d\r\n", table.freq);
    }
    const char* markerFormat = MarkerFormat(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out += FormatText("\r\n[%04X]", unsigned(i));
        out += FormatText(" ; %06X\r\n", unsigned(entries[i].address));
        out += DumpCommentLines(entries[i].text);
        out += FormatText(markerFormat, unsigned(i));
    }
    return out;
}

bool WriteScriptDump(const std::string& dumpFile, std::int32_t low, std::int32_t high,
                     std::int32_t bank, std::int32_t size, std::int32_t freq, std::int32_t count,
                     std::int32_t first, const std::string& fontFile, int font) {
    DumpHeader header;
    header.fontFile = fontFile;
    header.table = PointerTable{low, high, bank, size, freq, first};
    header.textAddress = Kelvarin_GetPointer(0, font, low, high, bank, size, freq, first);
    if (size != 0) {
        header.firstRaw = std::uint32_t(AddressPlus(header.textAddress, -std::int64_t(first)));
        if (count > 0) {
            // The extent of the text comes from the last string; the
            // entries below read it again.
            std::int32_t last =
                Kelvarin_GetPointer(count - 1, font, low, high, bank, size, freq, first);
            int length = 0;
            Kelvarin_Decode(font, last, nullptr, &length);
        }
    }
    std::vector<DumpEntry> entries;
    entries.reserve(std::size_t(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i) {
        DumpEntry entry;
        if (size != 0) {
            entry.address = Kelvarin_GetPointer(i, font, low, high, bank, size, freq, first);
        } else {
            entry.address = i == 0 ? header.textAddress
                                   : AddressPlus(entries.back().address, entries.back().length);
        }
        int length = 0;
        Kelvarin_Decode(font, entry.address, &entry.text, &length, DecodeForm::Lossless);
        entry.length = length;
        entries.push_back(std::move(entry));
    }
    // The inserter gives a last string without text no pointer: an empty
    // last string shows its terminal code.
    if (!entries.empty() && entries.back().text.empty() && entries.back().length > 0) {
        std::vector<std::uint8_t> bytes(std::size_t(entries.back().length));
        if (Kelvarin_ReadBlock(bytes.data(), entries.back().address, entries.back().length)) {
            for (std::uint8_t b : bytes) {
                entries.back().text += FormatText("[%02X]", b);
            }
        }
    }
    std::string text = FormatScriptDump(header, entries);
    return platform::WriteFileAtomically(
        dumpFile, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
