// The process clipboard: text and pictures round trip, formats are reported per format, and
// registered formats get stable numbers.

#include "platform/graphics/clipboard.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/exceptions.h"

namespace vgl {
namespace {

TEST(Clipboard, UnicodeTextRoundTripsAndAnsiTextComesWithIt) {
    TClipboard clipboard;
    const String text = u"Größe\t€ 5\r\nline 2 \U0001F600";
    clipboard.SetAsText(text);
    EXPECT_EQ(clipboard.AsText(), text);
    EXPECT_TRUE(clipboard.HasFormat(CF_UNICODETEXT));
    EXPECT_TRUE(clipboard.HasFormat(CF_TEXT));
    EXPECT_FALSE(clipboard.HasFormat(CF_BITMAP));
    EXPECT_FALSE(clipboard.HasFormat(CF_METAFILEPICT));
    // The ANSI form holds what code page 1252 can say.
    const auto ansi = clipboard.GetAsBytes(CF_TEXT);
    ASSERT_TRUE(ansi);
    EXPECT_EQ((*ansi)[2], 0xF6); // ö
    EXPECT_EQ((*ansi)[6], 0x80); // €
    // A program that only left ANSI text is read through code page 1252.
    const std::uint8_t bytes[] = {'a', 0xE9};
    clipboard.SetAsBytes(CF_TEXT, bytes);
    EXPECT_EQ(clipboard.AsText(), u"aé");
    EXPECT_FALSE(clipboard.HasFormat(CF_UNICODETEXT));
    clipboard.Clear();
    EXPECT_EQ(clipboard.AsText(), u"");
    EXPECT_TRUE(clipboard.Formats().empty());
}

TEST(Clipboard, ABitmapRoundTripsPixelForPixel) {
    TClipboard clipboard;
    TBitmap bitmap(7, 5);
    bitmap.Canvas().Brush().SetColor(clYellow);
    bitmap.Canvas().FillRect(Rect(0, 0, 7, 5));
    bitmap.SetPixel(3, 2, clNavy);
    clipboard.Assign(bitmap);
    EXPECT_EQ(clipboard.Formats(), (std::vector<TClipboardFormat>{CF_BITMAP}));
    TBitmap back;
    ASSERT_TRUE(clipboard.GetBitmap(back));
    ASSERT_EQ(back.GetWidth(), 7);
    ASSERT_EQ(back.GetHeight(), 5);
    EXPECT_EQ(back.Canvas().GetPixel(3, 2), clNavy);
    EXPECT_EQ(back.Canvas().GetPixel(0, 0), clYellow);
    TPicture picture;
    ASSERT_TRUE(clipboard.AssignTo(picture));
    EXPECT_EQ(picture.GetWidth(), 7);
    // Any other graphic goes as the bitmap it draws.
    TPngImage png;
    png.Assign(bitmap);
    clipboard.Assign(png);
    EXPECT_TRUE(clipboard.HasFormat(CF_BITMAP));
    EXPECT_FALSE(clipboard.GetMetafile(*std::make_unique<TMetafile>()));
}

TEST(Clipboard, AMetafileGoesAsAMetafilePicture) {
    TClipboard clipboard;
    TMetafile metafile(40, 30);
    clipboard.Assign(metafile);
    EXPECT_TRUE(clipboard.HasFormat(CF_METAFILEPICT));
    EXPECT_FALSE(clipboard.HasFormat(CF_BITMAP));
    TPicture picture;
    ASSERT_TRUE(clipboard.AssignTo(picture));
    EXPECT_NE(dynamic_cast<TMetafile*>(picture.GetGraphic()), nullptr);
}

TEST(Clipboard, PutsReplaceExceptWithinABatchAndRegisteredFormatsAreStable) {
    const TClipboardFormat rtf = RegisterClipboardFormat(u"Rich Text Format");
    EXPECT_GE(rtf, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat(u"rich text format"), rtf);
    EXPECT_NE(RegisterClipboardFormat(u"Embedded Object"), rtf);
    EXPECT_THROW(RegisterClipboardFormat(u""), EArgumentException);

    TClipboard clipboard;
    const std::uint8_t data[] = {1, 2, 3};
    clipboard.SetAsText(u"plain");
    clipboard.SetAsBytes(rtf, data);
    EXPECT_FALSE(clipboard.HasFormat(CF_UNICODETEXT)); // a new put replaced the text
    clipboard.Open();
    clipboard.SetAsText(u"plain");
    clipboard.SetAsBytes(rtf, data);
    clipboard.Close();
    EXPECT_EQ(clipboard.Formats(), (std::vector<TClipboardFormat>{CF_UNICODETEXT, CF_TEXT, rtf}));
    EXPECT_EQ(*clipboard.GetAsBytes(rtf), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(clipboard.GetAsBytes(rtf + 1));
}

TEST(Clipboard, TheProcessClipboardIsOneForEveryThread) {
    Clipboard().Clear();
    std::thread([] { Clipboard().SetAsText(u"from a worker"); }).join();
    EXPECT_EQ(Clipboard().AsText(), u"from a worker");
    Clipboard().Clear();
}

} // namespace
} // namespace vgl
