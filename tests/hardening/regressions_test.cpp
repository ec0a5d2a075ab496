// Inputs that fuzzing found to break a routine, kept so that the fault
// stays fixed. Most of them only show their fault under the sanitizers
// (the CI build with AddressSanitizer and UndefinedBehaviorSanitizer).
#include "script/fake_image.h"
#include "script/pointer_search.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// A text address near the top of the 32-bit range: the offsets of the
// strings after it were added to it without regard to overflow. Past the
// image every byte reads as 0, a terminal, so each string is one byte.
TEST(PointerSearchRegression, TextAddressNearTheTopOfTheRange) {
    FakeImage image(0x400);
    for (std::int32_t start : {INT32_MAX - 300, INT32_MAX - 1, INT32_MAX}) {
        StringOffsets offsets(image, start);
        ASSERT_TRUE(offsets.extendTo(300)) << start;
        for (std::size_t k = 0; k < 300; ++k) {
            EXPECT_EQ(offsets.values()[k], std::int32_t(k)) << start;
        }
    }
    const PatternLocator nothing = [](std::span<const std::uint8_t>) { return 0; };
    EXPECT_FALSE(SearchPointerTable(image, INT32_MAX - 254, nothing, [] {}));
}

} // namespace
