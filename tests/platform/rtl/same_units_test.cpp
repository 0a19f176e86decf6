#include "platform/rtl/same_units.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

// The same for byte texts, every length up to past the in-place compare.
TEST(SameBytes, TellsWhatTheEqualityOfTextsTells) {
    for (std::size_t n = 0; n <= 24; ++n) {
        std::string a(n, 'a');
        for (std::size_t i = 0; i < n; ++i)
            a[i] = char('a' + i % 26);
        const std::string same = a;
        EXPECT_TRUE(SameBytes(a, same)) << n;
        EXPECT_FALSE(SameBytes(a, a + 'x')) << n;
        for (std::size_t i = 0; i < n; ++i) {
            std::string other = a;
            other[i] = char(other[i] ^ 0x20);
            EXPECT_FALSE(SameBytes(a, other)) << n << " " << i;
            EXPECT_FALSE(SameBytes(other, a)) << n << " " << i;
        }
    }
    const std::string text = "/F10 /F11 /F1";
    EXPECT_TRUE(SameBytes(std::string_view(text).substr(0, 3), std::string_view(text).substr(10, 3)));
    EXPECT_FALSE(SameBytes(std::string_view(text).substr(0, 4), std::string_view(text).substr(5, 4)));
}

} // namespace
} // namespace vgl
