// A GIF whose logical screen is larger than a decoded picture may be is refused before any of
// its frames is decoded; the frames are composed on that screen.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/graphic.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/gif_codec.h"

namespace vgl {
namespace {

/// A GIF89a of a `width` x `height` screen with one 1 x 1 frame.
std::vector<std::uint8_t> ScreenGif(int width, int height) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    word(width);
    word(height);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}); // a global table of two colours
    out.push_back(0x2C);
    word(0);
    word(0);
    word(1);
    word(1);
    out.insert(out.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return out;
}

TEST(GifBudget, AScreenOverTheBudgetIsRefusedBeforeItsFrames) {
    struct TCase {
        const char* Name;
        int Width, Height;
        bool TooLarge;
    };
    for (const TCase& c : {TCase{"16383 square", 16383, 16383, true}, TCase{"one row over", 8192, 8193, true},
                           TCase{"at the budget", 8192, 8192, false}, TCase{"small", 2, 2, false}}) {
        const std::vector<std::uint8_t> bytes = ScreenGif(c.Width, c.Height);
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        stream.SetPosition(0);
        TGif gif;
        String error;
        try {
            gif.LoadFromStream(stream);
        } catch (const EInvalidGraphicOperation& e) {
            error = e.Message();
        }
        EXPECT_EQ(error == u"TGif: Image is too large", c.TooLarge) << c.Name << ": " << StringToUtf8(error);
    }
}

} // namespace
} // namespace vgl
