// Message files with placeholder expansion: any bytes parse, every entry
// expands without reading outside its text.
#include "messages/message_catalogue.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto file = messages::MessageFile::parse(text);
    ErrorRecord record;
    record.set(KVERR_EXPECTED, "fuzz.txt", 1, 2, "a", nullptr, "c", "d");
    for (const auto& [name, entryText] : file.entries()) {
        for (int areaSize : {1, 3, 64, 512}) {
            auto result = messages::ExpandPlaceholders(entryText, record, areaSize);
            if (result.text.size() >= std::size_t(areaSize)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
