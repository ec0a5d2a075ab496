// Numbers and operands of the patch language: any text reads as a number
// or not, normalises to an operand or an error, and is matched against
// every addressing mode; any bytes format as an operand of every mode.
// Input: variable definitions "name=value" one a line, "\n--\n", the
// operand text, "\n--\n", instruction bytes.
#include "fuzz_support.h"

#include "patch/cpu_description.h"
#include "patch/name_tree.h"
#include "patch/operands.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader in(data, size);
    const std::string_view definitions = fuzzing::AsText(in.part());
    const std::string_view operand = fuzzing::AsText(in.part());
    const auto bytes = in.rest();

    patch::NameTree variables;
    std::size_t start = 0;
    while (start < definitions.size()) {
        std::size_t end = definitions.find('\n', start);
        if (end == std::string_view::npos) {
            end = definitions.size();
        }
        const std::string_view line = definitions.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos) {
            if (patch::NameNode* node = variables.insertName(line.substr(0, eq))) {
                node->value = std::int32_t(patch::ReadNumber(line.substr(eq + 1)).value_or(0));
            }
        }
        start = end + 1;
    }

    (void)patch::ReadNumber(operand);
    const patch::OperandContext context{variables, bytes.empty() ? std::uint8_t(0) : bytes[0],
                                        bytes.size() > 1 ? 0x808000 : -1};
    for (int mnemonic = 0; mnemonic <= patch::kMnemonicCount; ++mnemonic) {
        const patch::NormalisedOperand result = patch::NormaliseOperand(mnemonic, operand, context);
        if (result.kind != patch::NormalisedOperand::Kind::Text) {
            continue;
        }
        for (const patch::AddressingMode& mode : patch::ModeTable()) {
            for (int cpuMode : {8, 16}) {
                std::uint32_t value = 0;
                (void)patch::MatchOperand(result.text, mode.mode, value, cpuMode);
            }
        }
    }
    for (const patch::AddressingMode& mode : patch::ModeTable()) {
        for (int cpuMode : {8, 16}) {
            const std::string text = patch::FormatOperand(mode.mode, 0x7FFFF0, bytes, cpuMode);
            std::uint32_t value = 0;
            (void)patch::MatchOperand(text, mode.mode, value, cpuMode);
        }
    }
    return 0;
}
