// The process clipboard: text and pictures round trip, formats are reported per format, and
// registered formats get stable numbers.

#include "platform/graphics/clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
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
    // The text mixes Latin-1 letters, a tab, €, CRLF and a character outside the BMP, so the round
    // trip covers surrogate pairs and line ends.
    const String text = u"Größe\t€ 5\r\nline 2 \U0001F600";
    clipboard.SetAsText(text);
    EXPECT_EQ(clipboard.AsText(), text);
    EXPECT_TRUE(clipboard.HasFormat(CF_UNICODETEXT));
    // SetAsText puts CF_UNICODETEXT and also a CF_TEXT form.
    EXPECT_TRUE(clipboard.HasFormat(CF_TEXT));
    EXPECT_FALSE(clipboard.HasFormat(CF_BITMAP));
    EXPECT_FALSE(clipboard.HasFormat(CF_METAFILEPICT));
    // The ANSI form holds what code page 1252 can say.
    const auto ansi = clipboard.GetAsBytes(CF_TEXT);
    ASSERT_TRUE(ansi);
    // In "Größe\t€ 5", ö is at index 2 and € at index 6 (G, r, ö, ß, e, tab, €), which are 0xF6
    // and 0x80 in code page 1252.
    EXPECT_EQ((*ansi)[2], 0xF6); // ö
    EXPECT_EQ((*ansi)[6], 0x80); // €
    // A program that only left ANSI text is read through code page 1252.
    const std::uint8_t bytes[] = {'a', 0xE9};
    // This single put replaces the Unicode text, so AsText has only the CF_TEXT bytes to decode,
    // and 0xE9 becomes é.
    clipboard.SetAsBytes(CF_TEXT, bytes);
    EXPECT_EQ(clipboard.AsText(), u"aé");
    EXPECT_FALSE(clipboard.HasFormat(CF_UNICODETEXT));
    clipboard.Clear();
    // After Clear, AsText gives an empty string instead of failing.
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
    // A bitmap put holds CF_BITMAP alone, with no text or metafile form.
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
    // A PNG put holds no metafile form, so GetMetafile reports false.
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
    // Reading back through a TPicture keeps the graphic a TMetafile rather than turning it into a
    // bitmap.
    EXPECT_NE(dynamic_cast<TMetafile*>(picture.GetGraphic()), nullptr);
}

TEST(Clipboard, PutsReplaceExceptWithinABatchAndRegisteredFormatsAreStable) {
    const TClipboardFormat rtf = RegisterClipboardFormat(u"Rich Text Format");
    EXPECT_GE(rtf, 0xC000u);
    // Names are compared without regard to case, so a second registration in another case returns
    // the same number.
    EXPECT_EQ(RegisterClipboardFormat(u"rich text format"), rtf);
    EXPECT_NE(RegisterClipboardFormat(u"Embedded Object"), rtf);
    // An empty format name is refused with EArgumentException.
    EXPECT_THROW(RegisterClipboardFormat(u""), EArgumentException);

    TClipboard clipboard;
    const std::uint8_t data[] = {1, 2, 3};
    clipboard.SetAsText(u"plain");
    clipboard.SetAsBytes(rtf, data);
    // Outside Open/Close, each put clears whatever the earlier puts left.
    EXPECT_FALSE(clipboard.HasFormat(CF_UNICODETEXT)); // a new put replaced the text
    clipboard.Open();
    clipboard.SetAsText(u"plain");
    clipboard.SetAsBytes(rtf, data);
    clipboard.Close();
    // Between Open and Close the puts add up, and Formats lists them in the order they were put.
    EXPECT_EQ(clipboard.Formats(), (std::vector<TClipboardFormat>{CF_UNICODETEXT, CF_TEXT, rtf}));
    EXPECT_EQ(*clipboard.GetAsBytes(rtf), (std::vector<std::uint8_t>{1, 2, 3}));
    // A format number that nothing put yields an empty result.
    EXPECT_FALSE(clipboard.GetAsBytes(rtf + 1));
}

TEST(Clipboard, TheProcessClipboardIsOneForEveryThread) {
    // The process clipboard is shared by all tests, so it is cleared before and after to keep this
    // test's text from leaking into others.
    Clipboard().Clear();
    std::thread([] { Clipboard().SetAsText(u"from a worker"); }).join();
    EXPECT_EQ(Clipboard().AsText(), u"from a worker");
    Clipboard().Clear();
}

// What each kind of put leaves on the clipboard, alone and grouped with text.
struct PutCase {
    const char* Name;
    std::function<void(TClipboard&)> Put;
    std::vector<TClipboardFormat> Held;
};

TClipboardFormat CustomFormat() {
    // Registering the same name again returns the same number, so each call gives the format that
    // Held and the checks compare.
    return RegisterClipboardFormat(u"Label Layout");
}

std::unique_ptr<TBitmap> SmallBitmap() {
    auto bitmap = std::make_unique<TBitmap>(4, 3);
    bitmap->Canvas().Brush().SetColor(clTeal);
    bitmap->Canvas().FillRect(Rect(0, 0, 4, 3));
    return bitmap;
}

// gtest calls this to print a row in failure messages, showing its Name instead of raw bytes.
void PrintTo(const PutCase& c, std::ostream* os) {
    *os << c.Name;
}

class ClipboardPuts : public testing::TestWithParam<PutCase> {};

TEST_P(ClipboardPuts, HoldExactlyTheirFormatsAndGroupWithText) {
    const PutCase& c = GetParam();
    const std::vector<TClipboardFormat> all{CF_TEXT, CF_BITMAP, CF_METAFILEPICT, CF_UNICODETEXT, CustomFormat()};
    TClipboard clipboard;
    // "old" is put first, so each case must show that its own put replaced it.
    clipboard.SetAsText(u"old");
    c.Put(clipboard);
    for (TClipboardFormat f : all)
        EXPECT_EQ(clipboard.HasFormat(f), std::ranges::count(c.Held, f) == 1) << "format " << f;

    // Grouped after a text, both stay; a later single put of the text replaces the group.
    clipboard.Open();
    clipboard.SetAsText(u"with it");
    c.Put(clipboard);
    clipboard.Close();
    for (TClipboardFormat f : c.Held)
        EXPECT_TRUE(clipboard.HasFormat(f)) << "format " << f;
    // The Text row puts "new" after "with it" inside the group, so the check of "with it" is
    // skipped for that row.
    if (c.Held[0] != CF_UNICODETEXT) {
        EXPECT_EQ(clipboard.AsText(), u"with it");
    }
    clipboard.SetAsText(u"alone");
    // A single put outside a group replaces the whole group, leaving only the two text formats.
    EXPECT_EQ(clipboard.Formats(), (std::vector<TClipboardFormat>{CF_UNICODETEXT, CF_TEXT}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ClipboardPuts,
    testing::Values(PutCase{"Text", [](TClipboard& c) { c.SetAsText(u"new"); }, {CF_UNICODETEXT, CF_TEXT}},
                    PutCase{"Bitmap", [](TClipboard& c) { c.Assign(*SmallBitmap()); }, {CF_BITMAP}},
                    PutCase{"Png",
                            [](TClipboard& c) {
                                TPngImage png;
                                png.Assign(*SmallBitmap());
                                c.Assign(png);
                            },
                            {CF_BITMAP}},
                    PutCase{"Metafile", [](TClipboard& c) { c.Assign(TMetafile(20, 10)); }, {CF_METAFILEPICT}},
                    PutCase{"RegisteredBytes",
                            [](TClipboard& c) {
                                const std::uint8_t b[] = {7};
                                c.SetAsBytes(CustomFormat(), b);
                            },
                            {CustomFormat()}}),
    [](const testing::TestParamInfo<PutCase>& info) { return std::string(info.param.Name); });

TEST(Clipboard, GraphicsSaveAndLoadThroughIt) {
    TClipboard clipboard;
    TPngImage png;
    png.Assign(*SmallBitmap());
    png.SaveToClipboard(clipboard);
    EXPECT_EQ(clipboard.Formats(), (std::vector<TClipboardFormat>{CF_BITMAP}));
    TBitmap bitmap;
    bitmap.LoadFromClipboard(clipboard);
    EXPECT_EQ(bitmap.GetWidth(), 4);
    // The PNG went out as CF_BITMAP, and both a TBitmap and a TPngImage can read it back.
    EXPECT_EQ(bitmap.GetPixel(3, 2), clTeal);
    TPngImage back;
    back.LoadFromClipboard(clipboard);
    EXPECT_EQ(back.GetHeight(), 3);

    clipboard.SetAsText(u"words");
    EXPECT_THROW(bitmap.LoadFromClipboard(clipboard), EInvalidGraphic);
    // Loading from a text-only clipboard throws EInvalidGraphic and leaves the bitmap at its
    // earlier width of 4.
    EXPECT_EQ(bitmap.GetWidth(), 4);
}

TEST(Clipboard, AGroupBelongsToTheThreadThatOpenedIt) {
    TClipboard clipboard;
    clipboard.Open();
    clipboard.SetAsText(u"first half");
    std::atomic<bool> started = false;
    std::vector<TClipboardFormat> seen;
    std::thread reader([&] {
        started = true;
        seen = clipboard.Formats(); // waits for the whole group
    });
    // The spin on started and the 20 ms sleep give the reader time to reach Formats while the
    // group is still open, so its wait is exercised.
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clipboard.Assign(*SmallBitmap());
    clipboard.Close();
    reader.join();
    // The reader sees all three formats, which shows it waited for Close instead of reading the
    // half-built group.
    EXPECT_EQ(seen, (std::vector<TClipboardFormat>{CF_UNICODETEXT, CF_TEXT, CF_BITMAP}));

    clipboard.Open();
    bool raised = false;
    std::thread([&] {
        try {
            // Only the thread that opened a group may close it; any other thread gets
            // EInvalidOperation.
            clipboard.Close();
        } catch (const EInvalidOperation&) {
            raised = true;
        }
    }).join();
    EXPECT_TRUE(raised);
    clipboard.Close();
    // A Close with no open group does nothing and keeps the content, which still holds the bitmap.
    clipboard.Close(); // without a group: nothing
    EXPECT_TRUE(clipboard.HasFormat(CF_BITMAP));
}

TEST(Clipboard, EightThreadsSettingAndReadingSeeWholeContents) {
    TClipboard clipboard;
    const TClipboardFormat tag = CustomFormat();
    std::atomic<int> faults = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) {
                const std::string id = std::to_string(t) + "." + std::to_string(k);
                // Every text starts with "é ", so its CF_TEXT form must start with 0xE9 and have
                // one byte per UTF-16 unit.
                const String text = u"\u00e9 " + String(id.begin(), id.end());
                if (k % 2 == 0) {
                    clipboard.SetAsText(text);
                } else {
                    // A text with its own tag, as one group.
                    clipboard.Open();
                    clipboard.SetAsText(text);
                    clipboard.SetAsBytes(tag, std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
                    clipboard.Close();
                }
                // A reader's group keeps everyone else out while it looks.
                clipboard.Open();
                const String seen = clipboard.AsText();
                const auto ansi = clipboard.GetAsBytes(CF_TEXT);
                const auto bytes = clipboard.GetAsBytes(tag);
                clipboard.Close();
                // substr(2) drops the leading "é " to leave the id that a tagged put stored as its
                // bytes.
                const std::string seenId = StringToAnsi(seen.substr(2));
                if (!ansi || ansi->size() != seen.size() || (*ansi)[0] != 0xE9)
                    ++faults;
                // A plain text put leaves no tag, so bytes is only compared when the last put was
                // a tagged group.
                if (bytes && std::string(bytes->begin(), bytes->end()) != seenId)
                    ++faults;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(faults, 0);
}

} // namespace
} // namespace vgl
