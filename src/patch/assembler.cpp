// Instructions and directives of the patch language, and writing a
// complete block into the image's pending patches.
#include "common/ascii.h"
#include "common/hex_digits.h"
#include "patch/block_layout.h"
#include "patch/operands.h"
#include "patch/patch_session.h"
#include "rom/rom_image.h"

#include "messages/error_record.h"
#include "messages/run_log.h"

namespace patch {

namespace {

// Returns a view into the caller's text, not a copy, so it lives no longer than that text. Text
// made up of blanks alone gives an empty view.
std::string_view SkipBlanks(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    return text.substr(pos);
}

// The text without its first and last characters (empty when shorter).
std::string_view Inner(std::string_view text) {
    // The size test comes first because substr(1) throws on empty text, and size() - 2 would wrap
    // round for a single character. What the two dropped characters are is left to the caller.
    return text.size() < 2 ? std::string_view() : text.substr(1, text.size() - 2);
}

// A block's CPU address as a message names it: six digits and h, as the
// patch file writes it, where the command line reads that value as the
// same byte; else (a SlowROM address not above the image's size, an NES or
// Game Boy address) with its bank apart, which the command line reads as
// the CPU address it is.
std::string BlockAddressText(rom::ImageView& view, std::int32_t address) {
    std::string plain = FormatText("%06Xh", std::uint32_t(address));
    const std::optional<std::int64_t> offset = view.cpuToOffset(address);
    // An address with no byte in the image has no offset to split into a bank, so it is shown
    // plain.
    if (!offset || *offset < 0 || *offset >= view.size()) {
        return plain;
    }
    const std::optional<std::int64_t> typed = view.argumentToOffset(address);
    const RomMapping* known = view.mapping();
    // The plain form is kept when the command line would turn it into the same offset, and also
    // when no layout is known from which a bank could be worked out.
    if ((typed && *typed == *offset) || !known || !known->hasLayout()) {
        return plain;
    }
    const std::optional<BankedAddress> banked = known->banked(*offset);
    return banked ? FormatText("%02X:%04Xh", unsigned(banked->bank), unsigned(banked->within))
                  : plain;
}

} // namespace

// Tries the readings of an operand in a fixed order: a macro parameter, then the spellings of
// other assemblers, then the language's own form after normalising. Branches become items that the
// block layout sizes later; everything else is encoded to bytes at once. cpu.instructions must
// point to a table before an operand without a leading ? gets here.
Status PatchSession::assembleInstruction(int mnemonic, std::string_view operand) {
    const std::string written(operand);
    const char* name = MnemonicName(mnemonic);
    // An operand of ? and a digit stands for a macro argument, which has no text yet. No opcode
    // can be chosen, so the mnemonic and the digit are stored as two items: with ?3 the second
    // item holds 3. Outside a recording there is nothing to fill it in, so it is refused.
    if (!operand.empty() && operand.front() == '?') {
        if (!recording()) {
            return fail(KVERR_INVALID_OPERAND, 1, name, written);
        }
        const std::string_view digit = operand.substr(1);
        // Exactly one digit is accepted, so both a bare ? and ?12 are errors.
        if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9') {
            return fail(KVERR_EXPECTED, 1, "digit", std::string(digit));
        }
        append(MakeItem(ParamInstructionItem, std::uint8_t(mnemonic)));
        append(MakeItem(ParamRefItem, std::uint8_t(digit[0] - '0')));
        return {};
    }

    // An empty optional means the operand is left to the code below. A filled one ends the work
    // whether it holds success or an error, so test its presence here and not the status inside
    // it.
    if (std::optional<Status> done = assembleStandardSpelling(mnemonic, operand)) {
        return std::move(*done);
    }
    const NormalisedOperand normal =
        NormaliseOperand(mnemonic, operand, OperandContext{variables, cpu.dbr, blockAddress});
    // Passed on before the kind is looked at, so the base is set even when the operand then turns
    // out to be an error.
    if (normal.mappingBase) {
        target_.setMappingBase(*normal.mappingBase);
    }
    switch (normal.kind) {
    case NormalisedOperand::Kind::Error:
        return fail(normal.error, 1, normal.data0, normal.data1);
    case NormalisedOperand::Kind::BranchAddress:
        breakWidthTracking();
        // The layout expects exactly two items after a BranchItem and steps over them unread in
        // its size count. For an address they hold its low 16 bits, low byte first: 8123h is
        // stored as 23h, then 81h. The bank is dropped because the layout measures the distance
        // within 16 bits.
        append(MakeItem(BranchItem, std::uint8_t(mnemonic)));
        append(MakeItem(TargetByteItem, std::uint8_t(normal.target & 0xFF)));
        append(MakeItem(TargetByteItem, std::uint8_t((normal.target >> 8) & 0xFF)));
        return {};
    case NormalisedOperand::Kind::BranchLabel: {
        // The label is resolved before anything is appended, so a failure leaves no BranchItem
        // without its two followers.
        const ::Result<int> number = referenceLabel(currentLabels(), normal.text);
        if (!number) {
            return number.diagnostic();
        }
        breakWidthTracking();
        append(MakeItem(BranchItem, std::uint8_t(mnemonic)));
        append(MakeItem(LabelRefItem, std::uint8_t(number.value())));
        // A label number needs one item where an address needs two. The filler keeps both kinds of
        // branch three items long, which the layout's stepping relies on.
        append(MakeItem(FillerItem, 0));
        return {};
    }
    case NormalisedOperand::Kind::Text:
        break;
    }

    // The current register widths take part in the lookup, so the same text can encode to a
    // different size after a rep, a sep or an .ASSUME. The two failures differ: either the
    // mnemonic has no usable entry, or it has one but not for this operand.
    const Encoding encoding = FindEncoding(*cpu.instructions, mnemonic, normal.text, cpu.widths);
    if (!encoding.known) {
        return fail(KVERR_UNIMPLEMENTED_OPCODE, 1, name, written);
    }
    if (encoding.opcode < 0) {
        return fail(KVERR_INVALID_OPERAND, 1, name, written);
    }
    appendInstruction(std::uint8_t(encoding.opcode), encoding.value, encoding.size);
    return {};
}

// Takes the operand as a number and stores its low `size` bytes, low byte first: opcode 5C with
// value 018000h and size 3 becomes 5C 00 80 01. With size 0 the opcode stands alone.
void PatchSession::appendInstruction(std::uint8_t opcode, std::uint32_t value, int size) {
    std::vector<std::uint8_t> encoded{opcode};
    for (int i = 0; i < size; ++i) {
        encoded.push_back(std::uint8_t((value >> (8 * i)) & 0xFF));
    }
    // The items are single bytes and no longer show where an instruction starts, so the whole
    // instruction is kept in `encoded` for the width tracking below.
    for (std::uint8_t byte : encoded) {
        append(MakeItem(ByteItem, byte));
    }
    // A macro body is assembled where it is recorded but runs where it is
    // called: its rep and sep change no width here.
    if (!recording()) {
        trackWidths(encoded);
    }
}

namespace {

// The opcode of `mnemonic` in `table` whose mode is `mode`, if any.
std::optional<std::uint8_t> OpcodeOf(const InstructionTable& table, int mnemonic, int mode) {
    // Mnemonic and mode must both be equal, and the lowest such opcode wins.
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (table[std::size_t(opcode)].mnemonic == mnemonic &&
            table[std::size_t(opcode)].mode == mode) {
            return std::uint8_t(opcode);
        }
    }
    return std::nullopt;
}

std::string_view TrimBlanks(std::string_view text) {
    text = SkipBlanks(text);
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

// Has three outcomes: nullopt hands the operand back to assembleInstruction, a good Status means
// the bytes are already appended, and a failed one is the error to report. Code added here must
// not append anything before returning nullopt, or the caller would encode the instruction a
// second time.
std::optional<Status> PatchSession::assembleStandardSpelling(int mnemonic,
                                                             std::string_view operand) {
    // Looked up once, on the first call, and kept for later ones.
    static const int kJmp = FindMnemonic("jmp");
    static const int kJml = FindMnemonic("jml");
    static const int kJsr = FindMnemonic("jsr");
    static const int kJsl = FindMnemonic("jsl");
    static const int kMvn = FindMnemonic("mvn");
    static const int kMvp = FindMnemonic("mvp");
    static const int kBra = FindMnemonic("bra");
    static const int kBrl = FindMnemonic("brl");
    // jsl, bra and brl are missing from this test because they serve here only to find opcodes in
    // the table. Written in a patch, they take the ordinary path.
    if (mnemonic != kJmp && mnemonic != kJml && mnemonic != kJsr && mnemonic != kMvn &&
        mnemonic != kMvp) {
        return std::nullopt;
    }
    const InstructionTable& table = *cpu.instructions;
    const std::string written(operand);
    const char* name = MnemonicName(mnemonic);
    const OperandContext context{variables, cpu.dbr, blockAddress};

    if (mnemonic == kMvn || mnemonic == kMvp) {
        // Source bank, then destination bank, as listings show them; the
        // instruction holds the destination first.
        const std::size_t comma = operand.find(',');
        // Without a comma this is not the two-bank spelling, so the caller reads the operand in
        // its own way.
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        std::uint32_t banks[2] = {};
        const std::string_view parts[2] = {TrimBlanks(operand.substr(0, comma)),
                                           TrimBlanks(operand.substr(comma + 1))};
        for (int k = 0; k < 2; ++k) {
            std::string_view part = parts[k];
            // A bank may be written with or without a leading #. It is dropped before normalising
            // so that both spellings give the same text.
            if (!part.empty() && part.front() == '#') {
                part.remove_prefix(1);
            }
            const NormalisedOperand normal = NormaliseOperand(mnemonic, part, context);
            if (normal.kind == NormalisedOperand::Kind::Error) {
                return fail(normal.error, 1, name, written);
            }
            std::string_view text = normal.text;
            // A decimal number reads as an immediate.
            if (text.size() > 1 && text.front() == '#') {
                text.remove_prefix(1);
            }
            // The match puts the bank number into banks[k]. An operand that normalises to a branch
            // target or a label is no bank number and is refused.
            if (normal.kind != NormalisedOperand::Kind::Text ||
                !MatchOperand(text, modes::Direct, banks[k], cpu.widths)) {
                return fail(KVERR_INVALID_OPERAND, 1, name, written);
            }
        }
        const std::optional<std::uint8_t> opcode = OpcodeOf(table, mnemonic, modes::BlockMove);
        if (!opcode) {
            return fail(KVERR_UNIMPLEMENTED_OPCODE, 1, name, written);
        }
        // The destination goes into the low byte because appendInstruction writes that one first.
        // For mvn $7E,$01 the value is 7E01h, and the bytes after the opcode are 01 7E.
        appendInstruction(*opcode, banks[1] | (banks[0] << 8), 2);
        return Status();
    }

    const NormalisedOperand normal = NormaliseOperand(mnemonic, operand, context);
    if (normal.kind == NormalisedOperand::Kind::Error) {
        return fail(normal.error, 1, normal.data0, normal.data1);
    }
    const std::string& text = normal.text;
    std::uint32_t value = 0;
    // A jsr whose operand the language reads as it always did.
    if (mnemonic == kJsr && MatchOperand(text, modes::Absolute, value, cpu.widths)) {
        return std::nullopt;
    }
    // The forms other assemblers write, and the opcode each names: jmp
    // and jml are the jumps the language calls bra (4C, 5C, 6C, 7C) and
    // brl (DC, the indirect long jump); a jsr to a long address is a jsl.
    struct Form {
        int written;        // mnemonic as written
        int named;          // mnemonic of the opcode in the table
        std::uint8_t mode;  // mode of the opcode
        std::uint8_t probe; // a mode of the same operand size, to read the number
        const char* shape;  // the operand with its number as X
    };
    // Rows are tried from top to bottom and the first that fits wins. The absolute row of jmp
    // stands before the long one, so a number that matches both gets the shorter encoding. Mode
    // 0x0F appears under both bra and brl, so the mnemonic is what tells the two indirect jumps
    // apart.
    const Form forms[] = {
        {kJmp, kBra, modes::Absolute, modes::Absolute, "$X"},
        {kJmp, kBra, modes::Long, modes::Long, "$X"},
        {kJmp, kBra, 0x0F, modes::Absolute, "($X)"},
        {kJmp, kBra, 0x15, modes::Absolute, "($X,x)"},
        {kJmp, kBra, 0x15, modes::Absolute, "[$X,x]"},
        {kJmp, kBrl, 0x0F, modes::Absolute, "[$X]"},
        {kJml, kBra, modes::Long, modes::Long, "$X"},
        {kJml, kBrl, 0x0F, modes::Absolute, "[$X]"},
        {kJsr, kJsl, modes::Long, modes::Long, "$X"},
        {kJsr, kJsr, 0x15, modes::Absolute, "($X,x)"},
    };
    // The operand's punctuation, and its number alone.
    std::string shape;
    std::string number;
    // Splits the operand so that one string comparison settles its form: ($8000,x) gives the shape
    // ($X,x) and the number $8000. Other characters, such as a #, end up in the number, where the
    // match against the probe mode decides whether they are acceptable.
    for (char c : text) {
        if (c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == 'x') {
            shape += c;
        } else if (c == '$') {
            shape += "$X";
            number += c;
        } else if (!IsBlank(c)) {
            number += c;
        }
    }
    for (const Form& form : forms) {
        // The match comes last because it also sets `value`; when a row is taken, the value is the
        // one read with that row's probe.
        if (form.written != mnemonic || shape != form.shape ||
            !MatchOperand(number, form.probe, value, cpu.widths)) {
            continue;
        }
        const std::optional<std::uint8_t> opcode = OpcodeOf(table, form.named, form.mode);
        // A table without this opcode does not end the search, since a later row may name another
        // one for the same spelling.
        if (!opcode) {
            continue;
        }
        // The size comes from the probe, the mode the number was read with: jmp ($8000) becomes 6C
        // 00 80. These jumps are appended as plain bytes and not as a BranchItem, so the layout
        // does not change their width even where the table calls them bra or brl.
        appendInstruction(*opcode, value, OperandSize(form.probe, cpu.widths));
        return Status();
    }
    // A jsr that fits no row still gets the language's own reading, while a jmp or jml that fits
    // none is an error here.
    if (mnemonic == kJsr) {
        return std::nullopt;
    }
    return fail(KVERR_INVALID_OPERAND, 1, name, written);
}

// Expects the bytes of one whole instruction per call, since the window below counts calls and not
// bytes.
void PatchSession::trackWidths(std::span<const std::uint8_t> bytes) {
    // No rule looks further than three instructions (pea, plb, plb).
    constexpr std::size_t kRecentInstructions = 3;
    // The oldest entry goes before the new one is added, so the window holds three instructions at
    // the most.
    if (recentCode_.size() == kRecentInstructions) {
        recentCode_.erase(recentCode_.begin());
    }
    recentCode_.emplace_back(bytes.begin(), bytes.end());
    // Each rule applies once: when the instructions its pattern covers
    // after its opcode are all there.
    for (std::size_t first = 0; first < recentCode_.size(); ++first) {
        std::vector<std::uint8_t> run;
        for (std::size_t k = first; k < recentCode_.size(); ++k) {
            run.insert(run.end(), recentCode_[k].begin(), recentCode_[k].end());
        }
        ApplyTrackingRules(cpu, run, TrackedRegisters::WidthsOnly, RuleLength::Exact);
    }
}

namespace {

// How a directive is handled: its keyword, whether it adds to a block
// (and so needs one open), and its handler.
struct DirectiveRow {
    const char* keyword;
    bool needsBlock;
    // A plain function pointer, which the lambdas in the table can convert to because they capture
    // nothing. That is what lets the table be constexpr.
    Status (*handle)(PatchSession& session, std::string_view rest, int column);
};

} // namespace

Status PatchSession::compileDirective(std::string_view word, std::string_view rest, int column) {
    static constexpr DirectiveRow kDirectives[] = {
        {"ADDRESS", false,
         [](PatchSession& s, std::string_view r, int c) { return s.directiveAddress(r, c); }},
        {"PATCH", false,
         [](PatchSession& s, std::string_view r, int c) { return s.directivePatch(r, c); }},
        {"BYTE", true,
         [](PatchSession& s, std::string_view r, int c) { return s.directiveData(r, 1, c); }},
        {"WORD", true,
         [](PatchSession& s, std::string_view r, int c) { return s.directiveData(r, 2, c); }},
        {"TRIPLE", true,
         [](PatchSession& s, std::string_view r, int c) { return s.directiveData(r, 3, c); }},
        {"POINTER", true,
         [](PatchSession& s, std::string_view r, int c) { return s.directivePointer(r, c); }},
        {"INCLUDE", false,
         [](PatchSession& s, std::string_view r, int c) { return s.directiveInclude(r, c); }},
        {"ASSUME", false,
         [](PatchSession& s, std::string_view r, int c) { return s.directiveAssume(r, c); }},
        {"ENDM", false, [](PatchSession& s, std::string_view, int c) { return s.endMacro(c); }},
        {"CHECKSUM", false,
         [](PatchSession& s, std::string_view r, int c) { return s.directiveChecksum(r, c); }},
    };
    // Drops the character that introduces the directive, since the table holds bare keywords.
    // `word` must not be empty, as substr(1) would throw.
    const std::string_view keyword = word.substr(1);
    for (const DirectiveRow& row : kDirectives) {
        if (!EqualsIgnoringCase(keyword, row.keyword)) {
            continue;
        }
        // Checked before the handler runs, so a directive that adds to a block puts no items into
        // `items` when none is open.
        if (row.needsBlock) {
            if (Status code = requireCode(word, rest, column); !code) {
                return code;
            }
        }
        return row.handle(*this, rest, column);
    }
    return fail(KVERR_BAD_COMPILE_DIR, 1, std::string(word));
}

// Ends the block before it and starts a new one. The address is parsed first, so a malformed one
// leaves the open block as it was.
Status PatchSession::directiveAddress(std::string_view operand, int column) {
    std::size_t end = 0;
    while (end < operand.size() && !IsBlank(operand[end])) {
        ++end;
    }
    const std::optional<std::uint32_t> address = ReadNumber(operand.substr(0, end));
    if (!address) {
        return fail(KVERR_EXPECTED, column, "address", std::string(operand));
    }
    if (recording()) {
        return refuseOpenRecording();
    }
    // Must come before the fields below change: flushBlock places the finished block at the old
    // blockAddress, checks it against the old maxBlockSize and reports errors at the old file and
    // line.
    if (Status flushed = flushBlock(); !flushed) {
        return flushed;
    }
    breakWidthTracking();
    blockAddress = std::int32_t(*address);
    // Kept because the block's bytes are not queued until it is flushed, when the source has moved
    // on. Errors found then are reported at this position.
    blockFile_ = source_->fileName();
    blockLine_ = source_->tokenLine();
    blockColumn_ = column;
    const std::string_view size = SkipBlanks(operand.substr(end));
    // Without a size in parentheses the block may hold up to 65535 bytes.
    if (size.empty() || size.front() != '(') {
        maxBlockSize = 65535;
        return {};
    }
    const std::optional<std::uint32_t> maximum =
        size.back() == ')' ? ReadNumber(Inner(size)) : std::nullopt;
    if (!maximum) {
        return fail(KVERR_EXPECTED, column, "maximum block size", std::string(size));
    }
    maxBlockSize = *maximum;
    return {};
}

// Queues its bytes straight away and adds no items, so a block that is open around it keeps its
// contents and its address.
Status PatchSession::directivePatch(std::string_view operand, int column) {
    const std::size_t colon = operand.find(':');
    if (colon == std::string_view::npos) {
        return fail(KVERR_EXPECTED, 1, "address:hexcodes", std::string(operand));
    }
    const std::string_view addressText = operand.substr(0, colon);
    const std::optional<std::uint32_t> address = ReadNumber(addressText);
    if (!address) {
        return fail(KVERR_EXPECTED, 1, "address", std::string(addressText));
    }
    std::vector<std::uint8_t> bytes;
    std::size_t pos = colon + 1;
    for (;;) {
        // Blanks may stand between pairs but not inside one: "12 34" is two bytes, while "1 2" is
        // an error at its first digit.
        while (pos < operand.size() && IsBlank(operand[pos])) {
            ++pos;
        }
        if (pos >= operand.size()) {
            break;
        }
        const int high = HexDigitValue(static_cast<unsigned char>(operand[pos]));
        // A lone last digit has no partner; the -1 makes the test below refuse it like any other
        // character that is not a hex digit.
        const int low = pos + 1 < operand.size()
                            ? HexDigitValue(static_cast<unsigned char>(operand[pos + 1]))
                            : -1;
        if (high < 0 || low < 0) {
            return fail(KVERR_TEXT_NOENCODE, column + int(pos), std::string(operand.substr(pos)));
        }
        bytes.push_back(std::uint8_t(high * 16 + low));
        pos += 2;
    }
    // cpuOffset can return a value outside the image, so the start is checked first and gets its
    // own message. The end is checked separately, to tell a wrong address from too many bytes.
    const std::int32_t offset = cpuOffset(std::int32_t(*address));
    if (offset < 0 || offset >= target_.size()) {
        return fail(KVERR_EXPECTED, 1, "address inside the image", std::string(addressText));
    }
    // Added in 64 bits so that the sum cannot overflow. In an image of 524288 bytes, two bytes at
    // offset 524286 still fit and three do not.
    if (std::int64_t(offset) + std::int64_t(bytes.size()) > target_.size()) {
        return fail(KVERR_PAST_IMAGE_END, 1, FormatText("%zu", bytes.size()),
                    std::string(addressText), lastByteText());
    }
    if (!target_.queue(offset, bytes)) {
        return ReportedLastError();
    }
    return {};
}

// Serves .BYTE, .WORD and .TRIPLE, which differ only in bytesPerValue. A run of blanks and commas
// counts as one separator, so "1,,2" holds two values and an empty operand adds nothing.
Status PatchSession::directiveData(std::string_view operand, int bytesPerValue, int column) {
    // Data bytes are appended without going through trackWidths, so they are not taken for a rep
    // or a sep.
    breakWidthTracking();
    if (bytesPerValue == 1 && !operand.empty() && operand.front() == '"') {
        return fail(KVERR_INVALID_OPERAND, column, ".BYTE", std::string(operand));
    }
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    std::size_t pos = 0;
    for (;;) {
        while (pos < operand.size() && separator(operand[pos])) {
            ++pos;
        }
        if (pos >= operand.size()) {
            return {};
        }
        std::size_t end = pos;
        while (end < operand.size() && !separator(operand[end])) {
            ++end;
        }
        const std::string_view text = operand.substr(pos, end - pos);
        const std::optional<std::uint32_t> value = ReadNumber(text);
        if (!value) {
            return fail(KVERR_EXPECTED, column, "number", std::string(text));
        }
        // Low byte first, and what does not fit is cut off: 123456h is stored as 56 34 12 by
        // .TRIPLE and as 56 34 by .WORD.
        for (int i = 0; i < bytesPerValue; ++i) {
            append(MakeItem(ByteItem, std::uint8_t((*value >> (8 * i)) & 0xFF)));
        }
        pos = end;
    }
}

// Notes that the address after the @ is to receive a pointer to the current place in the block.
// The pointer's value is worked out in the layout, because branches before it may still change
// width.
Status PatchSession::directivePointer(std::string_view operand, int column) {
    const std::size_t at = operand.find('@');
    if (at == std::string_view::npos) {
        return fail(KVERR_EXPECTED, column, "size@address", std::string(operand));
    }
    const std::string_view addressText = operand.substr(at + 1);
    const std::optional<std::uint32_t> address = ReadNumber(addressText);
    if (!address) {
        return fail(KVERR_EXPECTED, column, "address", std::string(addressText));
    }
    const std::string_view sizeText = operand.substr(0, at);
    const std::optional<std::uint32_t> size = ReadNumber(sizeText);
    if (!size) {
        return fail(KVERR_EXPECTED, column, "size", std::string(sizeText));
    }
    // The size is stored as an offset from PointerItem1 and read back by the layout in the same
    // way, so only the three pointer kinds may result.
    if (*size < 1 || *size > 3) {
        return fail(KVERR_EXPECTED, column, "1, 2, or 3", std::string(sizeText));
    }
    // 3@$018000 becomes the third pointer kind with 01 as its datum, followed by a raw item of
    // 8000h; the layout joins them to 018000h again. The raw item has no kind of its own, so it
    // must directly follow the first.
    append(MakeItem(std::uint8_t(PointerItem1 + *size - 1), std::uint8_t((*address >> 16) & 0xFF)));
    append(Item(*address & 0xFFFF));
    return {};
}

Status PatchSession::directiveInclude(std::string_view operand, int column) {
    const std::string name(Inner(operand));
    const std::string key = IncludeKey(name);
    // Only files on the stack count, so this stops a file from including itself, directly or
    // through others, without forbidding a second .INCLUDE as such.
    for (const std::string& open : includeStack_) {
        if (open == key) {
            return fail(KVERR_UNSUPPORTED_AT, 1,
                        ".INCLUDE of a file that is being read (" + name + ")");
        }
    }
    if (int(includeStack_.size()) >= kMaxIncludeDepth) {
        return fail(KVERR_UNSUPPORTED_AT, 1, ".INCLUDE nested deeper than 32 files");
    }
    // The depth limit alone would still let a few files that include each other's neighbours many
    // times add up to a huge input. This count covers the whole session and does not go down
    // again.
    if (++includes_ > kMaxIncludes) {
        return refuseMoreInput(".INCLUDE of more than 16384 files in all");
    }
    // From here on the included file is the current one, so each failure below has to pop it
    // before returning.
    source_->pushFile();
    if (!source_->open(name)) {
        source_->popFile();
        // The error stands at the .INCLUDE line of the including file.
        return fail(KVERR_PATCH_INCLUDE_NOREAD, column, name);
    }
    // This error is created while the included file is still current, unlike the one above, which
    // is created after the pop.
    if (Status text = refuseNulByte(); !text) {
        source_->popFile();
        return text;
    }
    // Pushed last, so a file that could not be opened or was refused leaves no entry behind.
    includeStack_.push_back(key);
    return {};
}

// .CHECKSUM: the save that ends the patch recomputes the checksums of the
// image's cartridge header.
Status PatchSession::directiveChecksum(std::string_view operand, int column) {
    if (!operand.empty()) {
        return fail(KVERR_EXPECTED, column, "end of line", std::string(operand));
    }
    if (!RequestChecksumFix()) {
        return fail(KVERR_UNSUPPORTED_AT, column, ".CHECKSUM on this system's images");
    }
    return {};
}

// Tells the assembler about register state it cannot see in the patch. The new values count for
// the instructions that follow; items already appended stay as they are.
Status PatchSession::directiveAssume(std::string_view operand, int column) {
    const std::size_t colon = operand.find(':');
    if (colon == std::string_view::npos) {
        return fail(KVERR_EXPECTED, column, "register:value", std::string(operand));
    }
    std::string_view reg = operand.substr(0, colon);
    while (!reg.empty() && IsBlank(reg.back())) {
        reg.remove_suffix(1);
    }
    const std::string_view valueText = SkipBlanks(operand.substr(colon + 1));
    const std::optional<std::uint32_t> value = ReadNumber(valueText);
    if (!value) {
        return fail(KVERR_EXPECTED, column, "number", std::string(valueText));
    }
    // Only the low byte is kept. It reaches later operands through the OperandContext given to
    // NormaliseOperand.
    if (EqualsIgnoringCase(reg, "DBR")) {
        cpu.dbr = std::uint8_t(*value & 0xFF);
        return {};
    }
    // MODE sets both widths; A the accumulator's and XY the index
    // registers' alone.
    struct WidthKey {
        const char* name;
        bool accumulator;
        bool index;
    };
    static constexpr WidthKey kWidthKeys[] = {
        {"MODE", true, true}, {"A", true, false}, {"XY", false, true}};
    for (const WidthKey& key : kWidthKeys) {
        if (!EqualsIgnoringCase(reg, key.name)) {
            continue;
        }
        if (*value != 8 && *value != 16) {
            return fail(KVERR_INVALID_OPERAND, column, key.name, std::string(valueText));
        }
        widthsAssumed = true;
        if (key.accumulator) {
            cpu.widths.accumulator = std::uint8_t(*value);
        }
        if (key.index) {
            cpu.widths.index = std::uint8_t(*value);
        }
        return {};
    }
    return fail(KVERR_EXPECTED, column, "DBR", std::string(reg));
}

// Lays out the collected items and queues the result, the block's own bytes first and its pointers
// after them. blockAddress, maxBlockSize and the block's source position must still be those of
// this block.
Status PatchSession::flushBlock() {
    // The destructor runs on each way out, errors included, so the next block does not inherit
    // labels or items from this one. It also runs after the layout, which still needs the label
    // names.
    struct Reset {
        PatchSession& session;
        ~Reset() {
            session.labels.clear();
            session.items.clear();
        }
    } reset{*this};
    if (items.empty()) {
        return {};
    }
    // Stands in while no instruction set is chosen, so that a block of plain data and pointers can
    // be laid out without one.
    static const InstructionTable kNoInstructions{};
    const BlockLayout layout = LayOutBlock(items, blockAddress, maxBlockSize, labels.names,
                                           cpu.instructions ? *cpu.instructions : kNoInstructions);
    if (!layout.ok) {
        // The overflow message of a patch file shows its column too.
        const MessageId code =
            layout.error == KVERR_COMPILE_OVERFLOW ? KVERR_PATCH_TOO_LARGE : layout.error;
        const std::string where = layout.error == KVERR_COMPILE_OVERFLOW
                                      ? BlockAddressText(target_, blockAddress)
                                      : layout.data0;
        if (source_->fileName().empty()) {
            // Written at the end of the input: the error stands at the
            // block's .ADDRESS line.
            return Diagnostic::at(code, blockFile_, blockLine_, blockColumn_,
                                  {where, layout.data1, layout.data2, ""});
        }
        return fail(code, 1, where, layout.data1, layout.data2);
    }
    if (Status queued = queueBlockBytes(layout.bytes, blockAddress); !queued) {
        return queued;
    }
    // The value is written low byte first: 018123h gives 23 81 01 at size 3 and 23 81 at size 2.
    // Sizes run from 1 to 3, as directivePointer checks, which is why three bytes of buffer are
    // enough.
    for (const PointerUpdate& pointer : layout.pointers) {
        std::uint8_t bytes[3];
        for (int i = 0; i < pointer.size; ++i) {
            bytes[i] = std::uint8_t((std::uint32_t(pointer.value) >> (8 * i)) & 0xFF);
        }
        if (Status queued = queueBlockBytes(
                std::span<const std::uint8_t>(bytes, std::size_t(pointer.size)), pointer.location);
            !queued) {
            return queued;
        }
    }
    return {};
}

// An address without a mapping is taken as an image offset itself. The result may therefore lie
// outside the image, and callers have to check its range.
std::int32_t PatchSession::cpuOffset(std::int32_t address) {
    return std::int32_t(target_.cpuToOffset(address).value_or(address));
}

// Tests the whole run of bytes and not just its start. A run that ends exactly at the image's end
// is inside.
std::optional<std::int32_t> PatchSession::offsetInside(std::int32_t address, std::size_t length) {
    const std::int32_t offset = cpuOffset(address);
    if (offset < 0 || std::int64_t(offset) + std::int64_t(length) > target_.size()) {
        return std::nullopt;
    }
    return offset;
}

std::string PatchSession::lastByteText() {
    const std::int64_t size = target_.size();
    if (size <= 0) {
        return "none";
    }
    // Where CPU addresses have 16 bits (NES, Game Boy), a last byte above
    // FFFFh is named by its image offset: patch files and the command line
    // both read such a value as that offset, while its CPU address would
    // be an offset on the command line.
    const RomMapping* known = target_.mapping();
    // For such an image of 262144 bytes the text is $03FFFF.
    if (known && known->smallAddresses() && size - 1 > 0xFFFF) {
        return FormatText("$%06X", std::uint32_t(size - 1));
    }
    // If the last byte has no CPU address, its offset is shown in its place.
    return FormatText(
        "$%06X", std::uint32_t(target_.offsetToCpu(size - 1).value_or(std::int32_t(size - 1))));
}

// Used for the block's bytes and for its pointers alike, so an error in either is shown at the
// block's .ADDRESS line. A start inside the image with an end beyond it is sorted out first,
// because its message can give the byte count and the last valid address.
Status PatchSession::queueBlockBytes(std::span<const std::uint8_t> bytes, std::int32_t address) {
    const std::int32_t start = cpuOffset(address);
    if (start >= 0 && start < target_.size() &&
        std::int64_t(start) + std::int64_t(bytes.size()) > target_.size()) {
        return Diagnostic::at(KVERR_PAST_IMAGE_END, blockFile_, blockLine_, blockColumn_,
                              {FormatText("%zu", bytes.size()),
                               FormatText("$%06X", std::uint32_t(address)), lastByteText(), ""});
    }
    const std::optional<std::int32_t> offset = offsetInside(address, bytes.size());
    if (!offset) {
        // A wrongly detected mapping base, or an address below it: the
        // bytes would land outside the image.
        return Diagnostic::at(
            KVERR_EXPECTED, blockFile_, blockLine_, blockColumn_,
            {"address inside the image", FormatText("$%06X", std::uint32_t(address)), "", ""});
    }
    // A failed queue returns just false; the details for the message are fetched through
    // ReportedLastError.
    if (!target_.queue(*offset, bytes)) {
        return ReportedLastError();
    }
    return {};
}

} // namespace patch
