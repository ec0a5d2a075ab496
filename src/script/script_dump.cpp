#include "script/script_dump.h"

#include "messages/run_log.h"
#include "platform/file_system.h"
#include "rom/rom_access.h"
#include "rom/rom_image.h"
#include "script/embedded_pointers.h"
#include "text/char_table.h"
#include "text/string_codec.h"

#include <algorithm>
#include <array>
#include <unordered_map>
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

std::string FormatDumpHeader(const DumpHeader& header, std::optional<std::int32_t> extent) {
    const PointerTable& table = header.table;
    std::string out = "load \"" + header.fontFile + "\"\r\n";
    if (table.size != 0 && (header.firstRaw & PointerWidthMask(table.size)) != 0) {
        if (table.throughLayout && table.size == 3 && table.high == 0 &&
            std::int64_t(header.firstRaw & 0xFFFFFFu) <= Kelvarin_GetROMSize()) {
            // A CPU address that the command line would read as an image
            // offset (a SlowROM bank): written with its bank apart, as the
            // text's start is named everywhere.
            out += FormatText("firstpointer %02X:%04Xh\r\n", unsigned(header.firstRaw >> 16 & 0xFF),
                              unsigned(header.firstRaw & 0xFFFF));
        } else {
            out += FirstPointerLine(table.size, header.firstRaw);
        }
    }
    if (extent) {
        out += FormatText("textaddress %06Xh (%d)\r\n", unsigned(header.textAddress), *extent);
    } else if (table.size != 0) {
        out += FormatText("textaddress %06Xh\r\n", unsigned(header.textAddress));
    }
    if (table.size != 0) {
        if (!table.places.empty()) {
            // A list of pointers anywhere: each place on a line of its own.
            out += FormatText("pointersize %d\r\n", table.size);
            for (const PointerPlace& place : table.places) {
                out += FormatText("pointerplace %06Xh", unsigned(place.low));
                if (place.high != 0) {
                    out += FormatText(" %06Xh", unsigned(place.high));
                    if (place.bank != 0) {
                        out += FormatText(" %06Xh", unsigned(place.bank));
                    }
                }
                out += "\r\n";
            }
        } else if (table.high != 0) {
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
    out += FormatFormLines(header);
    return out;
}

std::string FormatFormLines(const DumpHeader& header) {
    const PointerTable& table = header.table;
    std::string out;
    if (table.size != 0) {
        if (table.order == PointerOrder::Big) {
            out += "pointerbigendian\r\n";
        }
        if (table.high == 0 && table.places.empty() && table.stride > 0 &&
            table.stride != table.size) {
            out += FormatText("pointerstride %d\r\n", table.stride);
        }
        if (table.base != PointerBase::Offset) {
            out += table.base == PointerBase::Self ? "pointerselfrelative" : "pointertablerelative";
            if (table.first != 0) {
                out += FormatText(" %08Xh", unsigned(table.first));
            }
            out += "\r\n";
        }
    }
    switch (header.strings.kind) {
    case StringForm::Kind::Fixed:
        out += FormatText("textlength %d\r\n", header.strings.length);
        out += FormatText("textpad %02Xh\r\n", unsigned(header.strings.pad));
        break;
    case StringForm::Kind::Prefixed:
        out += FormatText("textprefix %d\r\n", header.strings.prefix);
        break;
    case StringForm::Kind::Terminated:
        break;
    }
    if (header.strings.embedded.size > 0) {
        out += FormatText("pointerembedded %02Xh %d\r\n", unsigned(header.strings.embedded.code),
                          header.strings.embedded.size);
    }
    for (const TextGap& gap : header.gaps) {
        out += FormatText("textgap %06Xh (%d)\r\n", unsigned(gap.address), gap.size);
    }
    return out;
}

std::optional<EmbeddedDecode> DecodeEmbeddedAt(int font, std::int32_t address,
                                               const StringForm& form, bool bigEndian,
                                               const EmbeddedReference& reference) {
    CharTable& table = TheCharTable();
    if (form.kind == StringForm::Kind::Terminated) {
        std::array<std::uint8_t, 1024> buffer{};
        if (!Kelvarin_ReadBlock(buffer.data(), address, std::int32_t(buffer.size()))) {
            return std::nullopt;
        }
        return DecodeWithEmbedded(table, font, buffer, true, form.embedded, bigEndian, reference);
    }
    std::vector<std::uint8_t> head(std::size_t(std::max(form.prefix, 0)) + 1);
    if (form.kind == StringForm::Kind::Prefixed &&
        !Kelvarin_ReadBlock(head.data(), address, std::int32_t(head.size()))) {
        return std::nullopt;
    }
    const std::int32_t total = FormStringLength(form, head, 0);
    std::vector<std::uint8_t> bytes(std::size_t(std::max(total, 1)));
    if (!Kelvarin_ReadBlock(bytes.data(), address, std::int32_t(bytes.size()))) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> body = *FormStringText(form, bytes);
    const std::size_t start = std::size_t(body.data() - bytes.data());
    // The operands' places count from the string's first byte.
    const EmbeddedReference fromStart = [&reference, start](std::size_t at, std::uint32_t value) {
        return reference ? reference(start + at, value) : std::nullopt;
    };
    std::optional<EmbeddedDecode> decoded =
        DecodeWithEmbedded(table, font, body, false, form.embedded, bigEndian, fromStart);
    if (decoded) {
        decoded->length = total;
    }
    return decoded;
}

std::int32_t OperandTarget(TextImageAccess& access, const PointerTable& table, std::uint32_t raw,
                           std::int32_t place, std::int32_t size) {
    PointerTable operand = table;
    operand.high = 0;
    operand.bank = 0;
    operand.size = size;
    operand.places.clear();
    if (operand.base != PointerBase::Self) {
        return EntryTarget(access, operand, raw);
    }
    // A value that counts from its own place leads backwards as well as
    // forwards: one of fewer than four bytes with its top bit set is a
    // step back (four bytes wrap round the 32-bit addresses alike).
    std::int64_t difference = raw;
    if (size >= 1 && size < 4 && (raw >> (8 * size - 1)) != 0) {
        difference -= std::int64_t(1) << (8 * size);
    }
    return AddressPlus(place, difference + operand.first);
}

bool DecodeInForm(int font, std::int32_t address, const StringForm& form, std::string* text,
                  int* length) {
    if (form.kind == StringForm::Kind::Terminated) {
        return Kelvarin_Decode(font, address, text, length, DecodeForm::Lossless) != 0;
    }
    std::vector<std::uint8_t> head(std::size_t(std::max(form.prefix, 0)) + 1);
    if (form.kind == StringForm::Kind::Prefixed &&
        !Kelvarin_ReadBlock(head.data(), address, std::int32_t(head.size()))) {
        return false;
    }
    const std::int32_t total = FormStringLength(form, head, 0);
    std::vector<std::uint8_t> bytes(std::size_t(std::max(total, 1)));
    if (!Kelvarin_ReadBlock(bytes.data(), address, std::int32_t(bytes.size()))) {
        return false;
    }
    *length = total;
    const std::span<const std::uint8_t> body = *FormStringText(form, bytes);
    // The text piece by piece: a terminal code inside it is written as
    // its bytes, so that it comes back as they are.
    CharTable& table = TheCharTable();
    std::string out;
    std::size_t at = 0;
    while (at < body.size()) {
        std::optional<std::string> piece = table.decodeLossless(font, body.subspan(at));
        const std::size_t used = std::size_t(std::max(table.lastLength(), 1));
        if (!piece) {
            return false;
        }
        if (table.endedAtTerminal()) {
            piece->resize(piece->size() -
                          std::min(piece->size(), std::size_t(table.terminalTextLength())));
            for (std::size_t i = used - std::size_t(table.terminalLength()); i < used; ++i) {
                *piece += FormatText("[%02X]", unsigned(body[at + i]));
            }
        }
        out += *piece;
        at += used;
    }
    if (text) {
        *text = out;
    }
    return true;
}

std::string FormatDumpEntry(std::size_t index, const DumpEntry& entry, std::size_t count) {
    std::string out = FormatText("\r\n[%04X]", unsigned(index));
    // With its h, so that it types back as the offset it is.
    out += FormatText(" ; %06Xh\r\n", unsigned(entry.address));
    out += DumpCommentLines(entry.text);
    out += FormatText(MarkerFormat(count), unsigned(index));
    return out;
}

namespace {

// The text's extent: up to the end of the string that ends last (normally
// the last string; a last string that repeats an earlier one must not
// make the room smaller than the text).
std::int32_t Extent(std::int64_t start, std::int64_t end) {
    return std::int32_t(end - start);
}

} // namespace

std::string FormatScriptDump(const DumpHeader& header, std::span<const DumpEntry> entries) {
    std::optional<std::int32_t> extent;
    if (!entries.empty()) {
        std::int64_t end = 0;
        for (const DumpEntry& e : entries) {
            end = std::max(end, std::int64_t(e.address) + e.length);
        }
        extent = Extent(header.textAddress, end);
    }
    std::string out = FormatDumpHeader(header, extent);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out += FormatDumpEntry(i, entries[i], entries.size());
    }
    return out;
}

namespace {

// The dump goes to the file in pieces of this size at least.
constexpr std::size_t kDumpPiece = std::size_t(64) * 1024;

// The bytes the string at `address` occupies, measured as Kelvarin_Decode
// measures it, without its log line.
std::int32_t DecodedLength(int font, std::int32_t address, const StringForm& form) {
    if (form.embedded.size > 0) {
        const std::optional<EmbeddedDecode> decoded =
            DecodeEmbeddedAt(font, address, form, false, nullptr);
        return decoded ? decoded->length : 0;
    }
    if (form.kind != StringForm::Kind::Terminated) {
        int length = 0;
        return DecodeInForm(font, address, form, nullptr, &length) ? length : 0;
    }
    std::array<std::uint8_t, 1024> buffer{};
    if (!Kelvarin_ReadBlock(buffer.data(), address, std::int32_t(buffer.size()))) {
        return 0;
    }
    CharTable& table = TheCharTable();
    return table.decode(font, buffer) ? table.lastLength() : 0;
}

// The end of the string that ends last, found without keeping texts or
// logging: the header comes before the entries, so it is known before
// the first entry is written. With a table whose strings lie in rising
// order, `gaps` receives the bytes between them that no string covers
// (padding, or other data between strings a list of places names).
std::int64_t TextEnd(const PointerTable& table, std::int32_t count, int font,
                     const StringForm& form, std::vector<TextGap>* gaps = nullptr) {
    RomTextAccess access(font, form);
    std::int64_t end = 0;
    std::int32_t address = 0;
    std::int64_t covered = 0; // the end of the bytes the strings before cover
    std::int32_t previous = 0;
    bool rising = table.size != 0 && gaps != nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        if (table.size != 0) {
            address = StringAddress(access, table, i);
        } else if (i == 0) {
            address = table.low;
        }
        std::int32_t length = DecodedLength(font, address, form);
        end = std::max(end, std::int64_t(address) + length);
        if (rising) {
            if (address < 0 || (i > 0 && address < previous)) {
                rising = false;
            } else {
                if (i > 0 && address > covered) {
                    gaps->push_back(
                        TextGap{std::int32_t(covered), std::int32_t(address - covered)});
                }
                covered = std::max(covered, std::int64_t(address) + std::max(length, 1));
                previous = address;
            }
        }
        if (table.size == 0) {
            address = AddressPlus(address, length);
        }
    }
    if (gaps && !rising) {
        // Strings out of order are packed in the script's order: no gap
        // keeps its place then.
        gaps->clear();
    }
    return end;
}

} // namespace

bool WriteScriptDump(const std::string& dumpFile, const PointerTable& table, std::int32_t count,
                     const std::string& fontFile, int font, const StringForm& form, bool append) {
    // The blocks already in the file, kept byte for byte.
    std::string before;
    if (append && platform::IsRegularFile(dumpFile)) {
        const std::optional<platform::Bytes> existing = platform::ReadWholeFile(dumpFile);
        if (!existing) {
            return false;
        }
        before.assign(existing->begin(), existing->end());
        if (!before.empty()) {
            if (before.back() != '\n' && before.back() != '\r') {
                before += "\r\n";
            }
            before += "\r\n[block]\r\n";
        }
    }
    const std::int32_t low = table.low;
    const std::int32_t size = table.size;
    const bool formed = form.kind != StringForm::Kind::Terminated;
    const bool embedded = form.embedded.size > 0;
    RomTextAccess access(font, form);
    // The address of string i: through the layout where the table's
    // entries are CPU addresses, else as the pointer operations give it.
    auto addressOf = [&](std::int32_t i) {
        if (table.throughLayout || HasPointerForms(table) || formed || embedded) {
            return StringAddress(access, table, i);
        }
        return Kelvarin_GetPointer(i, font, table.low, table.high, table.bank, table.size,
                                   table.freq, table.first);
    };
    const std::int32_t imageSize = Kelvarin_GetROMSize();
    if (size == 0 && imageSize > 0) {
        // Strings that follow one another end at the image's end: none is
        // dumped that starts past it.
        std::int32_t address = low;
        for (std::int32_t i = 0; i < count; ++i) {
            if (address < 0 || address >= imageSize) {
                count = i;
                break;
            }
            address = AddressPlus(address, DecodedLength(font, address, form));
        }
    }
    DumpHeader header;
    header.fontFile = fontFile;
    header.table = table;
    header.strings = form;
    header.textAddress = addressOf(0);
    if (size != 0) {
        header.firstRaw =
            table.base != PointerBase::Offset ? 0
            : table.throughLayout
                ? RawEntry(access, table, 0)
                : std::uint32_t(AddressPlus(header.textAddress, -std::int64_t(table.first)));
        if (count > 0) {
            // The extent of the text comes from the last string; the
            // entries below read it again.
            std::int32_t last = addressOf(count - 1);
            int length = 0;
            Kelvarin_Decode(font, last, nullptr, &length);
        }
    }
    std::optional<std::int32_t> extent;
    if (count > 0) {
        PointerTable walk = table;
        if (size == 0) {
            walk.low = header.textAddress;
        }
        // Never past the image's end (where the text is given by its
        // image offset).
        std::int64_t end = TextEnd(walk, count, font, form, &header.gaps);
        if (header.textAddress >= 0 && header.textAddress < imageSize) {
            end = std::min<std::int64_t>(end, imageSize);
        }
        extent = Extent(header.textAddress, end);
    }
    platform::StreamingFileWriter writer;
    // The text is gathered and handed to the file in pieces of at least
    // kDumpPiece bytes: one write per piece, not one per string.
    std::string pending;
    pending.reserve(kDumpPiece + 4096);
    auto flush = [&writer, &pending] {
        const bool ok =
            pending.empty() ||
            writer.append(reinterpret_cast<const std::uint8_t*>(pending.data()), pending.size());
        pending.clear();
        return ok;
    };
    auto put = [&pending, &flush](const std::string& text) {
        pending += text;
        return pending.size() < kDumpPiece || flush();
    };
    if (!writer.begin(dumpFile) || !put(before) || !put(FormatDumpHeader(header, extent))) {
        return false;
    }
    // Pointers inside the text lead to strings of the dump by number: the
    // first string at each address, so that strings that share their
    // bytes come back sharing them.
    std::unordered_map<std::int32_t, std::int32_t> stringAt;
    if (embedded && size != 0) {
        for (std::int32_t i = 0; i < count; ++i) {
            stringAt.emplace(addressOf(i), i);
        }
    }
    DumpEntry previous;
    for (std::int32_t i = 0; i < count; ++i) {
        DumpEntry entry;
        if (size != 0) {
            entry.address = addressOf(i);
        } else {
            entry.address =
                i == 0 ? header.textAddress : AddressPlus(previous.address, previous.length);
        }
        int length = 0;
        if (embedded) {
            const std::int32_t from = entry.address;
            const EmbeddedReference reference =
                [&](std::size_t at, std::uint32_t value) -> std::optional<std::string> {
                const std::int32_t target = OperandTarget(
                    access, table, value, AddressPlus(from, std::int64_t(at)), form.embedded.size);
                const auto found = stringAt.find(target);
                if (found == stringAt.end()) {
                    return std::nullopt;
                }
                return EmbeddedReferenceText(found->second);
            };
            if (const std::optional<EmbeddedDecode> decoded = DecodeEmbeddedAt(
                    font, entry.address, form, table.order == PointerOrder::Big, reference)) {
                entry.text = decoded->text;
                length = decoded->length;
            }
        } else if (formed) {
            DecodeInForm(font, entry.address, form, &entry.text, &length);
        } else {
            Kelvarin_Decode(font, entry.address, &entry.text, &length, DecodeForm::Lossless);
        }
        entry.length = length;
        // The inserter gives a last string without text no pointer: an
        // empty last string shows its terminal code.
        if (i == count - 1 && entry.text.empty() && entry.length > 0 &&
            form.kind != StringForm::Kind::Prefixed) {
            std::vector<std::uint8_t> bytes(std::size_t(entry.length));
            if (Kelvarin_ReadBlock(bytes.data(), entry.address, entry.length)) {
                for (std::uint8_t b : bytes) {
                    entry.text += FormatText("[%02X]", b);
                }
            }
        }
        if (!put(FormatDumpEntry(std::size_t(i), entry, std::size_t(count)))) {
            return false;
        }
        previous = std::move(entry);
    }
    return flush() && writer.commit();
}
