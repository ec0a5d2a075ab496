#include "script/script_dump.h"

#include "messages/run_log.h"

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
        const DumpEntry& last = entries.back();
        std::int32_t extent = last.address + last.length - header.textAddress;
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
