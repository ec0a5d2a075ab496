// The golden file of 65816 opcodes made with ca65 (tools/make-opcode-golden.sh):
// one line per opcode with the opcode, its standard source form and the
// bytes ca65 assembled for it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct GoldenForm {
    int opcode = 0;
    std::string mnemonic;
    std::string operand;
    std::vector<int> bytes;
};

inline std::vector<GoldenForm> ReadGolden() {
    std::ifstream in(std::string(KELVARIN_SOURCE_DIR) + "/tests/patch/opcodes-65816.golden");
    std::vector<GoldenForm> forms;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string opcode, source, bytes;
        std::getline(fields, opcode, '\t');
        std::getline(fields, source, '\t');
        std::getline(fields, bytes, '\t');
        GoldenForm form;
        form.opcode = std::stoi(opcode, nullptr, 16);
        const std::size_t space = source.find(' ');
        form.mnemonic = source.substr(0, space);
        form.operand = space == std::string::npos ? "" : source.substr(space + 1);
        std::istringstream byteStream(bytes);
        std::string byte;
        while (byteStream >> byte) {
            form.bytes.push_back(std::stoi(byte, nullptr, 16));
        }
        forms.push_back(form);
    }
    return forms;
}
