#include "platform/rtl/same_units.h"

#include <gtest/gtest.h>

namespace vgl {
namespace {

// Texts of every length up to past the in-place compare, equal and differing in one unit at
// every place (in its low or its high byte), or in length alone.
TEST(SameUnits, TellsWhatTheEqualityOfTextsTells) {
    for (std::size_t n = 0; n <= 40; ++n) {
        String a(n, u'a');
        for (std::size_t i = 0; i < n; ++i)
            a[i] = Char(u'a' + i % 26);
        const String same = a;
        EXPECT_TRUE(SameUnits(a, same)) << n;
        EXPECT_FALSE(SameUnits(a, a + u'x')) << n;
        for (std::size_t i = 0; i < n; ++i)
            for (const Char flip : {Char(0x0001), Char(0x0100)}) {
                String other = a;
                other[i] = Char(other[i] ^ flip);
                EXPECT_FALSE(SameUnits(a, other)) << n << " " << i;
                EXPECT_FALSE(SameUnits(other, a)) << n << " " << i;
            }
    }
    // Views into longer texts compare only their own units.
    const String text = u"abcdefghijklmnopqrstuvwxyz";
    EXPECT_TRUE(SameUnits(StringView(text).substr(1, 12), StringView(text).substr(1, 12)));
    EXPECT_FALSE(SameUnits(StringView(text).substr(1, 12), StringView(text).substr(2, 12)));
}

} // namespace
} // namespace vgl
