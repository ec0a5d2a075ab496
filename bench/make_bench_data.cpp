// Writes the files (images named .smc behind a copier header) that bench/run-commands.sh runs the
// commands on, for one image size:
//   table.txt       the ASCII character table of the generated texts
//   plain.smc       random bytes with a generated text at 100000h and no
//                   pointer table (the d command searches all 15 passes)
//   changed.smc     plain.smc with 2000 short runs changed (i and p)
//   code.smc        random bytes with 1 MiB of chained 65816 routines at 0
//   lorom.smc       a LoROM image of straight-line code from end to end
//   game.gb         random bytes as a Game Boy image (saving with checksum)
//   insert.txt      a script of 30 000 strings, 1 MiB of text, for t
//   dte.txt         a script of 2 MiB for o
//   small-N.txt     scripts of N strings (10 000 to 100 000, about 20
//                   bytes each) of an eight-word vocabulary, for t
//   one.smc         1 MiB of one byte ('a'), and long.txt a text of
//                   32,000 characters of it with a 'b' at its end, for l
// Usage: kelvarin_bench_data <folder> <image MiB>
#include "bench_data.h"
#include "platform/file_system.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace bench_data;

bool Write(const std::string& path, const Bytes& bytes) {
    if (!platform::WriteFileAtomically(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

Bytes FromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelvarin_bench_data <folder> <image MiB>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const std::size_t size = std::size_t(std::atoi(argv[2])) * kMiB;
    if (size < 4 * kMiB) {
        std::fprintf(stderr, "images are at least 4 MiB\n");
        return 2;
    }

    Bytes plain = RandomImage(size, 1);
    std::size_t at = 0x100000;
    for (const std::string& text : ScriptTexts(400, 400 * 30, 5)) {
        for (std::uint8_t b : Encode(text)) {
            plain[at++] = b;
        }
    }
    Bytes code = RandomImage(size, 11);
    PutCode(code, 0, kMiB / 32);

    bool ok = Write(dir + "table.txt", FromText(TableFile())) &&
              Write(dir + "plain.smc", WithCopierHeader(plain)) &&
              Write(dir + "changed.smc", WithCopierHeader(ScatteredChanges(plain, 2000, 2))) &&
              Write(dir + "code.smc", WithCopierHeader(code)) &&
              Write(dir + "lorom.smc", WithCopierHeader(StraightLoRomCode(size, 13))) &&
              Write(dir + "game.gb", RandomImage(size, 10)) &&
              Write(dir + "insert.txt",
                    FromText(InsertionScript(ScriptTexts(30000, kMiB, 7), 0x100000, 0x200000))) &&
              Write(dir + "dte.txt",
                    FromText(InsertionScript(ScriptTexts(60000, 2 * kMiB, 9), 0x8000, 0x10000)));
    for (std::size_t n : {10000, 20000, 50000, 100000}) {
        ok = ok &&
             Write(dir + "small-" + std::to_string(n) + ".txt",
                   FromText(InsertionScript(ScriptTexts(n, n * 20, 13, 8), 0x100000, 0x200000)));
    }
    std::string longText(31999, 'a');
    longText += 'b';
    ok = ok && Write(dir + "one.smc", Bytes(kMiB, 'a')) &&
         Write(dir + "long.txt", FromText(longText));
    return ok ? 0 : 1;
}
