/*
 * Tests the Aztec flavour of the 2D barcode component end to end: a TBarcode2D_AztecCode gets its
 * text or data, draws into a TImage's bitmap, and the pixels are checked against the module matrix
 * EncodeAztec builds for the same bytes, then read back with zxing-cpp. Parameterised suites cover
 * orientation, sideways stretching, colours and quiet zones, the invalid-input events, mapping
 * error positions back to the text, and result codes. Plain tests cover TModuleMatrix, the change
 * and locking protocol, property ranges and Assign, size settings, measuring, and the text-to-ANSI
 * helpers. The tests set the image and settings first and the text last, since setting the text is
 * what draws.
 */
#include "codes/barcode2d.h"

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "codes/aztec_barcode.h"
#include "platform/graphics/bitmap.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

// The text whose characters are the bytes (0-255) of `bytes`, as the label road widens them.
String Widen(const std::string& bytes) {
    String text;
    // The cast through unsigned char keeps bytes above 0x7F from turning negative, so byte 0xE9
    // becomes the Char U+00E9.
    for (unsigned char c : bytes)
        text += static_cast<Char>(c);
    return text;
}

// Reads the bitmap's Aztec symbol with zxing-cpp, with a white border of `border` pixels around
// it (the symbol has no quiet zone of its own).
std::string DecodeBitmap(const TBitmap& bitmap, int border = 40) {
    // The border is added on both sides, so a 600 x 600 bitmap gives a 680 x 680 image.
    const int width = bitmap.GetWidth() + 2 * border, height = bitmap.GetHeight() + 2 * border;
    // Starting every pixel at 255 leaves the border white.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height, 255);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
            // Each pixel becomes the mean of its red, green and blue values: black gives 0 and
            // white gives 255.
            const TColor c = bitmap.GetPixel(x, y);
            image[static_cast<std::size_t>(y + border) * width + x + border] =
                static_cast<std::uint8_t>((GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3);
        }
    // Lum means one byte per pixel, with rows `width` bytes apart, matching the layout of `image`
    // above.
    const ZXing::ImageView view(image.data(), width, height, ZXing::ImageFormat::Lum);
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Aztec));
    // A marker string instead of an empty one lets a failed read show up plainly in an EXPECT_EQ
    // mismatch.
    if (!result.isValid())
        return "<no decode>";
    // The raw payload bytes are compared, not decoded text, so bytes above 0x7F are checked
    // exactly.
    return std::string(result.bytes().begin(), result.bytes().end());
}

// Throws if the picture holds some other graphic, so a test fails at once instead of reading
// through a null pointer.
TBitmap& PictureBitmap(TImage& image) {
    auto* bitmap = dynamic_cast<TBitmap*>(image.Picture().GetGraphic());
    if (!bitmap)
        throw std::runtime_error("the picture holds no bitmap");
    return *bitmap;
}

// Bytes of `length` characters mixing text, digits and ISO-8859-1 letters and controls.
std::string Content(std::size_t length) {
    // The piece is repeated and cut to `length`, so each shorter Content is a prefix of every
    // longer one.
    const std::string piece = "Paket 0815 M\xfcller/Stra\xdf"
                              "e \xe9\x80\x9f\xff\x01 ";
    std::string s;
    while (s.size() < length)
        s += piece;
    s.resize(length);
    return s;
}

// The shortest Content whose symbol (default settings) has `side` modules.
std::string ContentOfSide(int side) {
    // Tries lengths upward and returns the first whose default symbol has exactly `side` modules;
    // it throws when no length below 2000 hits that size.
    for (std::size_t length = 1; length < 2000; ++length)
        if (EncodeAztec(Content(length)).Side() == side)
            return Content(length);
    throw std::runtime_error("no content of that side");
}

// Stretch is on and the image is set before any text, so the first SetBarcode draws across the
// whole width x height picture.
struct Fixture600 {
    TImage image;
    TBarcode2D_AztecCode code{nullptr};
    Fixture600(int width = 600, int height = 600) {
        image.Width = width;
        image.Height = height;
        code.SetStretch(true);
        code.SetImage(&image);
    }
};

TEST(Barcode2DTest, StretchedSmallestSymbolFillsThePictureWith40PixelModules) {
    Fixture600 f;
    f.code.SetBarcode(u"A");
    const TAztecSymbol symbol = EncodeAztec("A");
    ASSERT_EQ(symbol.Side(), 15);
    TBitmap& bitmap = PictureBitmap(f.image);
    ASSERT_EQ(bitmap.GetWidth(), 600);
    ASSERT_EQ(bitmap.GetHeight(), 600);
    // When stretched, the drawn area is the whole picture.
    EXPECT_EQ(f.code.LockedRect(), Rect(0, 0, 600, 600));

    // Every module is a 40 x 40 block in its colour: probe its four corner pixels and its centre.
    for (int row = 0; row < 15; ++row)
        for (int column = 0; column < 15; ++column) {
            const TColor expected = symbol.IsDark(row, column) ? clBlack : clWhite;
            // Offsets 0 and 39 are the first and last pixels of a 40-pixel module and 20 its
            // middle, so one wrong pixel at a block edge is caught.
            for (auto [dx, dy] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}, {20, 20}})
                ASSERT_EQ(bitmap.GetPixel(column * 40 + dx, row * 40 + dy), expected)
                    << "module " << row << "," << column;
        }

    // The process id in the name keeps parallel test runs from writing the same file.
    const auto path = std::filesystem::temp_directory_path() / ("barcode2d_test_" + std::to_string(getpid()) + ".bmp");
    {
        const std::vector<std::uint8_t> bytes = bitmap.SaveToBytes();
        // The inner scope closes the stream, so the file is complete before identify reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // ImageMagick names the format "BMP" or, for this header version, "BMP3".
    const std::string identified = test::Shell("identify -format '%m %w %h' '" + path.string() + "'");
    EXPECT_TRUE(identified == "BMP 600 600" || identified == "BMP3 600 600") << identified;
    std::filesystem::remove(path);
}

TEST(Barcode2DTest, StretchedPictureHoldsEveryModuleAndDecodesToTheExactBytes) {
    // 600 is a multiple of 15 only: elsewhere neighbouring modules differ by a pixel. zxing-cpp
    // reads the stretched picture up to 95 modules (about 6 pixels each); beyond that its
    // detector loses the grid, so the larger sizes are checked module by module only.
    struct Case {
        int side;
        bool decode;
    };
    for (const Case& k : {Case{15, true}, Case{45, true}, Case{67, true}, Case{95, true}, Case{151, false}}) {
        // Side 15 uses three short bytes, including two above 0x7F; the other sides use the
        // shortest Content that reaches them.
        const std::string bytes = k.side == 15 ? std::string("\xe9\x80!") : ContentOfSide(k.side);
        Fixture600 f;
        f.code.SetBarcode(Widen(bytes));
        // GetCurrentSize reports the size the component chose, which must match the side the bytes
        // were picked for.
        ASSERT_EQ(AztecSizeInfo(f.code.GetCurrentSize()).Side, k.side);
        const TBitmap& bitmap = PictureBitmap(f.image);
        const TAztecSymbol symbol = EncodeAztec(bytes);
        for (int row = 0; row < k.side; ++row)
            for (int column = 0; column < k.side; ++column) {
                // Samples each module at its centre: x = (2c + 1) * 600 / (2 * side). For side 45,
                // column 0 gives 600 / 90 = 6 and column 44 gives 52800 / 90 = 586, so uneven
                // module widths never move the sample onto a neighbour.
                const int x = (2 * column + 1) * 600 / (2 * k.side), y = (2 * row + 1) * 600 / (2 * k.side);
                ASSERT_EQ(bitmap.GetPixel(x, y), symbol.IsDark(row, column) ? clBlack : clWhite)
                    << "side " << k.side << " module " << row << "," << column;
            }
        if (k.decode) {
            EXPECT_EQ(DecodeBitmap(bitmap), bytes) << "side " << k.side;
        }
    }
}

TEST(Barcode2DTest, LabelSettingsReadEscapesAndKeepEveryLatin1Byte) {
    Fixture600 f;
    f.code.SetAllowEscape(true);
    // The C++ literal holds two backslashes, which the escape reading turns into one; the bytes
    // 0x80, 0x9F and 0xFF must come through as single bytes.
    f.code.SetBarcode(Widen("A\\\\B\x80\x9f\xff"));
    EXPECT_EQ(DecodeBitmap(PictureBitmap(f.image)), "A\\B\x80\x9f\xff");
}

TEST(Barcode2DTest, UnstretchedSymbolTakesModulePixelsAtTheMargins) {
    TImage image;
    image.Width = image.Height = 100;
    TBarcode2D_AztecCode code(nullptr);
    code.SetLeftMargin(10);
    code.SetTopMargin(20);
    code.SetImage(&image);
    code.SetBarcode(u"A");
    // Without stretch a module is one pixel here: the 15-module symbol spans 10..25 across and
    // 20..35 down.
    EXPECT_EQ(code.LockedRect(), Rect(10, 20, 25, 35));
    const TAztecSymbol symbol = EncodeAztec("A");
    const TBitmap& bitmap = PictureBitmap(image);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // The symbol is only asked about inside the rectangle, so IsDark never gets a negative
            // or too-large position.
            const bool inside = x >= 10 && x < 25 && y >= 20 && y < 35;
            const TColor expected = inside && symbol.IsDark(y - 20, x - 10) ? clBlack : clWhite;
            ASSERT_EQ(bitmap.GetPixel(x, y), expected) << x << "," << y;
        }
}

struct TOrientationCase {
    const char* Name;
    TBarcodeOrientation orientation;
    bool mirrored;
    // Canvas module position of matrix (row, column).
    std::pair<int, int> (*place)(int row, int column, int last);
};

const TOrientationCase kOrientationCases[] = {
    {"LeftRight", boLeftRight, false,
     [](int r, int c, int) {
         return std::pair{c, r};
     }},
    {"BottomTop", boBottomTop, false,
     [](int r, int c, int last) {
         // Matrix (0, 0) lands at canvas (0, last): the symbol's top-left corner goes to the
         // bottom left.
         return std::pair{r, last - c};
     }},
    {"RightLeft", boRightLeft, false,
     [](int r, int c, int last) {
         // A half turn: (0, 0) lands at (last, last).
         return std::pair{last - c, last - r};
     }},
    {"TopBottom", boTopBottom, false,
     [](int r, int c, int last) {
         // Matrix (0, 0) lands at canvas (last, 0): the top-left corner goes to the top right.
         return std::pair{last - r, c};
     }},
    {"LeftRightMirrored", boLeftRight, true,
     [](int r, int c, int last) {
         // Like LeftRight but with columns counted from the right edge.
         return std::pair{last - c, r};
     }},
};

class Barcode2DOrientation : public ::testing::TestWithParam<TOrientationCase> {};

TEST_P(Barcode2DOrientation, MapsModulesToTheirPixels) {
    const TOrientationCase& k = GetParam();
    const TAztecSymbol symbol = EncodeAztec("HELLO");
    const int side = symbol.Side(), module = 3, pixels = side * module;
    TBarcode2D_AztecCode code(nullptr);
    code.SetOrientation(k.orientation);
    code.SetMirrored(k.mirrored);
    code.SetBarcode(u"HELLO");
    // Five spare pixels on each side leave room for the check that nothing is drawn outside the
    // symbol.
    TBitmap bitmap(pixels + 10, pixels + 10);
    bitmap.Canvas().FillRect(Rect(0, 0, pixels + 10, pixels + 10));
    // A return of 0 means the drawing succeeded.
    ASSERT_EQ(code.DrawTo(bitmap.Canvas(), 5, 5, module), 0);
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column) {
            const auto [x, y] = k.place(row, column, side - 1);
            const TColor expected = symbol.IsDark(row, column) ? clBlack : clWhite;
            for (int dy = 0; dy < module; ++dy)
                for (int dx = 0; dx < module; ++dx)
                    ASSERT_EQ(bitmap.GetPixel(5 + x * module + dx, 5 + y * module + dy), expected);
        }
    // Nothing outside the drawing.
    for (int t = 0; t < pixels + 10; ++t)
        for (auto [x, y] : {std::pair{t, 4}, {4, t}, {t, pixels + 5}, {pixels + 5, t}})
            ASSERT_EQ(bitmap.GetPixel(x, y), clWhite);
    // Only the unmirrored cases are read back with zxing-cpp.
    if (!k.mirrored) {
        EXPECT_EQ(DecodeBitmap(bitmap), "HELLO");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Barcode2DOrientation, ::testing::ValuesIn(kOrientationCases), test::RowName());

struct TSidewaysCase {
    const char* Name;
    int imageWidth, imageHeight, barcodeWidth, barcodeHeight;
    TRect expected;
};

// With boTopBottom the symbol lies sideways, so a 300 x 200 request comes out 200 wide and 300
// high. Zero takes the picture's area; negative values shrink it: 600 - 100 = 500 and 400 - 50 =
// 350.
const TSidewaysCase kSidewaysCases[] = {
    {"ExplicitSize", 600, 600, 300, 200, Rect(0, 0, 200, 300)}, // the symbol's own width and height turn with it
    {"PictureArea", 600, 400, 0, 0, Rect(0, 0, 600, 400)},      // the picture's area stays the picture's
    {"NegativeMargins", 600, 400, -100, -50, Rect(0, 0, 500, 350)},
};

class Barcode2DSidewaysStretch : public ::testing::TestWithParam<TSidewaysCase> {};

TEST_P(Barcode2DSidewaysStretch, SwapsOnlyAnExplicitSize) {
    const TSidewaysCase& k = GetParam();
    Fixture600 f(k.imageWidth, k.imageHeight);
    f.code.SetOrientation(boTopBottom);
    f.code.SetBarcodeWidth(k.barcodeWidth);
    f.code.SetBarcodeHeight(k.barcodeHeight);
    f.code.SetBarcode(u"ROTATED");
    EXPECT_EQ(f.code.LockedRect(), k.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Barcode2DSidewaysStretch, ::testing::ValuesIn(kSidewaysCases), test::RowName());

struct TColourCase {
    const char* Name;
    bool inversed;
    TColor dark, light;
};

// Inversed swaps the bar and space colours, so the expected dark and light colours swap too.
const TColourCase kColourCases[] = {{"Plain", false, clNavy, clYellow}, {"Inversed", true, clYellow, clNavy}};

class Barcode2DColours : public ::testing::TestWithParam<TColourCase> {};

TEST_P(Barcode2DColours, QuietZoneAndInversion) {
    const TColourCase& k = GetParam();
    TImage image;
    image.Width = image.Height = 80;
    TBarcode2D_AztecCode code(nullptr);
    code.SetBarColor(clNavy);
    code.SetSpaceColor(clYellow);
    code.SetInversed(k.inversed);
    code.SetModule(3);
    code.SetShowQuietZone(true);
    code.SetLeadingQuietZone(2);
    code.SetTopQuietZone(1);
    code.SetImage(&image);
    code.SetBarcode(u"A");
    // A 3-pixel module with 2 leading and 1 top quiet-zone module gives (2 + 15) * 3 = 51 by (1 +
    // 15) * 3 = 48, and nothing on the trailing or bottom sides.
    EXPECT_EQ(code.LockedRect(), Rect(0, 0, (2 + 15) * 3, (1 + 15) * 3));
    const TBitmap& bitmap = PictureBitmap(image);
    EXPECT_EQ(bitmap.GetPixel(0, 0), k.light); // quiet zone
    // The finder's centre is module (7, 7) of the 15-module symbol, shifted by the 6-pixel leading
    // and 3-pixel top quiet zone.
    EXPECT_EQ(bitmap.GetPixel(6 + 7 * 3, 3 + 7 * 3), k.dark) << "centre of the finder";
    EXPECT_EQ(bitmap.GetPixel(6 + 6 * 3, 3 + 7 * 3), k.light) << "first light ring";
}

INSTANTIATE_TEST_SUITE_P(Rows, Barcode2DColours, ::testing::ValuesIn(kColourCases), test::RowName());

struct TInvalidDataCase {
    const char* Name;
    bool asData;
    std::string input;
    // Positions count from 1: in "AB\xC" the x is character 4.
    int expectedIndex; // 0: an invalid length is expected
    char expectedChar;
};

// 4000 characters exceed the capacity of any symbol, so the length event fires instead of a
// character event.
const TInvalidDataCase kInvalidDataCases[] = {
    {"BadEscapeInText", false, "AB\\xC", 4, 'x'},           {"FinalBackslashInText", false, "AB\\", 3, '\\'},
    {"TooLongText", false, std::string(4000, 'a'), 0, 0},   {"BadEscapeInData", true, "AB\\xC", 4, 'x'},
    {"TooLongData", true, std::string(4000, '\xe9'), 0, 0},
};

class Barcode2DInvalidData : public ::testing::TestWithParam<TInvalidDataCase> {};

TEST_P(Barcode2DInvalidData, FiresItsEventAndDrawsNothing) {
    const TInvalidDataCase& k = GetParam();
    Fixture600 f;
    f.code.SetAllowEscape(true);
    // A valid symbol is drawn first so the erase can be seen; pixel (300, 300) is the dark centre
    // of the stretched symbol.
    f.code.SetBarcode(u"VALID");
    TBitmap& bitmap = PictureBitmap(f.image);
    ASSERT_EQ(bitmap.GetPixel(300, 300), clBlack);

    std::vector<std::string> events;
    // Each handler records its event as text, so one comparison checks both which event fired and
    // that it fired exactly once.
    f.code.OnInvalidChar = [&](TObject* sender, int index, Char c, bool linear) {
        EXPECT_EQ(sender, &f.code);
        EXPECT_FALSE(linear);
        events.push_back("char " + std::to_string(index) + " " + std::string(1, static_cast<char>(c)));
    };
    f.code.OnInvalidDataChar = [&](TObject*, int index, char c, bool) {
        events.push_back("data char " + std::to_string(index) + " " + std::string(1, c));
    };
    f.code.OnInvalidLength = [&](TObject*, const String& text, bool) {
        EXPECT_EQ(text, Widen(k.input));
        events.push_back("length");
    };
    f.code.OnInvalidDataLength = [&](TObject*, const AnsiString& data, bool) {
        EXPECT_EQ(data, k.input);
        events.push_back("data length");
    };
    // Bad input is reported through the events only, never as an exception.
    EXPECT_NO_THROW(k.asData ? f.code.SetData(k.input) : f.code.SetBarcode(Widen(k.input)));
    const std::string prefix = k.asData ? "data " : "";
    const std::string expected =
        k.expectedIndex ? prefix + "char " + std::to_string(k.expectedIndex) + " " + std::string(1, k.expectedChar)
                        : prefix + "length";
    EXPECT_EQ(events, std::vector<std::string>{expected});
    // The old symbol was erased before the new data was tried: no stale symbol remains.
    EXPECT_EQ(bitmap.GetPixel(300, 300), clWhite);
    EXPECT_TRUE(f.code.LockedRect().IsEmpty());

    // An explicit redraw of the same bad data reports again and leaves the picture alone.
    bitmap.SetPixel(300, 300, clRed);
    events.clear();
    // Draw reports failure through its return value and fires the event once more.
    EXPECT_FALSE(f.code.Draw(true));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(bitmap.GetPixel(300, 300), clRed);
}

INSTANTIATE_TEST_SUITE_P(Rows, Barcode2DInvalidData, ::testing::ValuesIn(kInvalidDataCases), test::RowName());

struct TInvalidPositionCase {
    const char* Name;
    String text;
    bool prefixEncoder; // OnEncode puts two bytes before the data
    int parserAnswer;   // what ParseBarcodeIndex answers; none when -1
    int expectedIndex;
    Char expectedChar;
    int expectedCode; // what DrawTo returns
};

class Barcode2DInvalidPosition : public ::testing::TestWithParam<TInvalidPositionCase> {};

TEST_P(Barcode2DInvalidPosition, IsMappedBackToTheText) {
    const TInvalidPositionCase& k = GetParam();
    TBarcode2D_AztecCode code(nullptr);
    code.SetAllowEscape(true);
    if (k.prefixEncoder)
        code.OnEncode = [](TObject*, AnsiString& data, const String&) { data = "XX" + data; };
    if (k.parserAnswer != -1)
        code.ParseBarcodeIndex = [&](TObject*, const String&, const AnsiString&, int) { return k.parserAnswer; };
    int index = 0;
    Char c = u'?';
    code.OnInvalidChar = [&](TObject*, int i, Char ch, bool) {
        index = i;
        c = ch;
    };
    TBitmap bitmap(50, 50);
    // For a bad character DrawTo returns its position, or the value the position hook gives.
    EXPECT_EQ(code.DrawTo(k.text, bitmap.Canvas(), 0, 0), k.expectedCode) << k.Name;
    EXPECT_EQ(index, k.expectedIndex) << k.Name;
    EXPECT_EQ(c, k.expectedChar) << k.Name;
}

// Positions count UTF-16 units: the emoji's surrogate pair takes two, so the backslash is 3 and
// the q is 4.
const TInvalidPositionCase kInvalidPositionCases[] = {
    {"Direct", u"AB\\q", false, -1, 4, u'q', 4},
    {"AfterASurrogatePair", u"\U0001F600\\q", false, -1, 4, u'q', 4},
    {"ThroughOnEncodeByBisection", u"A\\q", true, -1, 3, u'q', 3},
    {"ThroughParseBarcodeIndex", u"A\\q", true, 42, -3, 0, 42}, // 42 lies outside the text
    {"ParseBarcodeIndexNamesNoPosition", u"A\\q", true, 0, -3, 0, -2},
    {"ParseBarcodeIndexAnswersBelowZero", u"A\\q", true, -5, -3, 0, -2},
};
INSTANTIATE_TEST_SUITE_P(Rows, Barcode2DInvalidPosition, ::testing::ValuesIn(kInvalidPositionCases), test::RowName());

struct TResultCodeCase {
    const char* Name;
    TEncodeResult result;
    int code;
};

class Barcode2DResultCode : public ::testing::TestWithParam<TResultCodeCase> {};

TEST_P(Barcode2DResultCode, AtTheOutputOperations) {
    const TResultCodeCase& k = GetParam();
    EXPECT_EQ(k.result.Code(), k.code) << k.code;
}

// Rows of the code mapping: success 0, bad length -1, a bad character its position, OR'ed with
// InvalidLinearFlag for the linear part, and -2 without a position.
const TResultCodeCase kResultCodeCases[] = {
    {"Ok", {}, 0},
    {"InvalidLength", {TEncodeResult::InvalidLength, std::nullopt, false}, -1},
    {"InvalidCharAtAPosition", {TEncodeResult::InvalidChar, 7, false}, 7},
    {"InvalidCharOfTheLinearPart", {TEncodeResult::InvalidChar, 7, true}, 7 | InvalidLinearFlag},
    {"InvalidCharWithoutPosition", {TEncodeResult::InvalidChar, std::nullopt, true}, -2},
    // A position too large for the code stays below the linear flag instead of setting it.
    {"PositionTooLargeStaysBelowTheLinearFlag", {TEncodeResult::InvalidChar, 0x12345, false}, InvalidLinearFlag - 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, Barcode2DResultCode, ::testing::ValuesIn(kResultCodeCases), test::RowName());

TEST(Barcode2DTest, ModuleMatrixIsFlatAndChecksEveryAccess) {
    // The constructor takes width then height, and access takes column then row.
    TModuleMatrix matrix(3, 2);
    EXPECT_EQ(matrix.Width(), 3);
    EXPECT_EQ(matrix.Height(), 2);
    matrix.SetDark(2, 1);
    EXPECT_TRUE(matrix.IsDark(2, 1));
    EXPECT_FALSE(matrix.IsDark(1, 1));
    matrix.SetDark(2, 1, false);
    // Equality compares cells: clearing the only dark cell makes the matrix equal to a fresh one.
    EXPECT_EQ(matrix, TModuleMatrix(3, 2));
    for (auto [column, row] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
        EXPECT_THROW(matrix.IsDark(column, row), ERangeError) << column << "," << row;
        EXPECT_THROW(matrix.SetDark(column, row), ERangeError) << column << "," << row;
    }
    EXPECT_TRUE(TModuleMatrix().Empty());
    // A 0 x 0 matrix has no valid cell, so even (0, 0) is out of range.
    EXPECT_THROW(TModuleMatrix(0, 0).IsDark(0, 0), ERangeError);
    // A negative size is refused when the matrix is built.
    EXPECT_THROW(TModuleMatrix(-1, 5), ERangeError);
}

TEST(Barcode2DTest, ChangeProtocolAndLocking) {
    Fixture600 f;
    int changes = 0;
    f.code.OnChange = [&](TObject*) { ++changes; };
    f.code.SetBarcode(u"ONE");
    f.code.SetBarcode(u"ONE");
    // Setting the same text again fires no OnChange.
    EXPECT_EQ(changes, 1) << "an unchanged text does nothing";
    f.code.SetData("TWO");
    // Text and data replace each other: setting one clears the other, and each effective change
    // fires OnChange once, giving 3.
    EXPECT_EQ(f.code.GetBarcode(), u"");
    f.code.SetBarcode(u"THREE");
    EXPECT_EQ(f.code.GetData(), "");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(DecodeBitmap(PictureBitmap(f.image)), "THREE");

    f.code.SetLocked(true);
    f.code.SetBarcode(u"FOUR");
    // While locked, the new text is stored but not drawn; unlocking draws the latest text.
    EXPECT_EQ(DecodeBitmap(PictureBitmap(f.image)), "THREE") << "locked: no redraw";
    f.code.SetLocked(false);
    EXPECT_EQ(DecodeBitmap(PictureBitmap(f.image)), "FOUR");

    // A larger symbol followed by a smaller one leaves nothing of the first behind.
    f.code.SetStretch(false);
    f.code.SetModule(4);
    f.code.SetBarcode(Widen(Content(300)));
    const TRect large = f.code.LockedRect();
    f.code.SetBarcode(u"A");
    const TBitmap& bitmap = PictureBitmap(f.image);
    // The bottom-right pixel of the old, larger symbol's rectangle must be white after the small
    // symbol is drawn.
    EXPECT_EQ(bitmap.GetPixel(large.Right - 1, large.Bottom - 1), clWhite);
}

TEST(Barcode2DTest, OutOfRangePropertiesAndForeignAssignRaise) {
    TBarcode2D_AztecCode code(nullptr);
    EXPECT_THROW(code.SetModule(0), EBarcode2DError);
    EXPECT_THROW(code.SetLeadingQuietZone(-1), EBarcode2DError);
    // ECCLevel accepts up to 99.
    EXPECT_THROW(code.SetECCLevel(100), EBarcode2DError);
    EXPECT_NO_THROW(code.SetECCLevel(99));
    EXPECT_THROW(code.SetECCCount(0), EBarcode2DError);
    EXPECT_THROW(code.SetOrientation(static_cast<TBarcodeOrientation>(7)), EBarcode2DError);
    // 36 lies outside the TAztecCode_Size values.
    EXPECT_THROW(code.SetMinSize(static_cast<TAztecCode_Size>(36)), EBarcode2DError);

    // A module so large that no picture could hold the drawing.
    TBitmap bitmap(10, 10);
    EXPECT_THROW(code.DrawTo(u"A", bitmap.Canvas(), 0, 0, 3000), EBarcode2DError);

    TBarcode2D plain(nullptr);
    try {
        // Assign accepts only another TBarcode2D_AztecCode; a plain TBarcode2D or nullptr raises
        // EBarcode2DError with a message naming the source and target.
        code.Assign(&plain);
        ADD_FAILURE() << "no error";
    } catch (const EBarcode2DError& e) {
        EXPECT_EQ(e.Message(), u"TBarcode2D kann nicht zu TBarcode2D_AztecCode zugewiesen werden");
    }
    try {
        code.Assign(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EBarcode2DError& e) {
        EXPECT_EQ(e.Message(), u"nil kann nicht zu TBarcode2D_AztecCode zugewiesen werden");
    }

    TBarcode2D_AztecCode other(nullptr);
    other.SetECCLevel(50);
    other.SetAllowEscape(true);
    other.SetModule(2);
    other.SetBarcode(u"COPY");
    // Assign copies settings and text together.
    code.Assign(&other);
    EXPECT_EQ(code.GetECCLevel(), 50);
    EXPECT_TRUE(code.GetAllowEscape());
    EXPECT_EQ(code.GetModule(), 2);
    EXPECT_EQ(code.GetBarcode(), u"COPY");
}

TEST(Barcode2DTest, SizeSettingsChangeTheChosenSymbol) {
    Fixture600 f;
    f.code.SetBarcode(u"A");
    EXPECT_EQ(f.code.GetCurrentSize(), TAztecCode_Size::azSize_15Compact);
    // Raising MinSize forces a larger symbol even for one character, and it still reads back as
    // "A".
    f.code.SetMinSize(TAztecCode_Size::azSize_31);
    EXPECT_EQ(f.code.GetCurrentSize(), TAztecCode_Size::azSize_31);
    EXPECT_EQ(DecodeBitmap(PictureBitmap(f.image)), "A");

    int lengthErrors = 0;
    f.code.OnInvalidLength = [&](TObject*, const String&, bool) { ++lengthErrors; };
    f.code.SetMinSize(TAztecCode_Size::azSize_15Compact);
    // Compact mode caps the symbol at 27 x 27 modules, so 200 characters fire a single length
    // event.
    f.code.SetSymbolMode(TAztecCode_SymbolMode::smCompact);
    f.code.SetBarcode(Widen(Content(200)));
    EXPECT_EQ(lengthErrors, 1) << "too long for 27 x 27 compact";
}

TEST(Barcode2DTest, MeasuringAndTemporaryDrawingsLeaveTheOwnStateAlone) {
    TBarcode2D_AztecCode code(nullptr);
    code.SetBarcode(u"A");
    code.SetOrientation(boBottomTop);
    code.SetShowQuietZone(true);
    code.SetLeadingQuietZone(1);
    code.SetModule(2);

    int width = 0, height = 0, symbolWidth = 0, symbolHeight = 0;
    // Size measures without drawing: 15 modules at 2 pixels give 30, and the one-module leading
    // quiet zone adds 2 pixels to the height in boBottomTop.
    ASSERT_TRUE(code.Size(width, height, symbolWidth, symbolHeight));
    EXPECT_EQ(std::vector({width, height, symbolWidth, symbolHeight}), std::vector({30, 32, 30, 30}));

    struct Case {
        int module, hdpi, vdpi;
        std::vector<int> expected; // width, height, symbol width, symbol height
    };
    // With these DrawToSize arguments the quiet zone's 2 pixels go to the width instead; a 192 by
    // 96 density halves the heights, while the negative module keeps them unscaled.
    const Case cases[] = {
        {2, 0, 0, {32, 30, 30, 30}},
        {2, 192, 96, {32, 15, 30, 15}}, // the density rate halves the heights
        {-2, 192, 96, {32, 30, 30, 30}},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(code.DrawToSize(width, height, symbolWidth, symbolHeight, k.module, 0, nullptr, k.hdpi, k.vdpi), 0);
        EXPECT_EQ(std::vector({width, height, symbolWidth, symbolHeight}), k.expected) << k.module << " " << k.hdpi;
    }

    // The explicit-text forms encode their own text and keep the component's.
    ASSERT_EQ(code.DrawToSize(Widen(Content(300)), width, height, symbolWidth, symbolHeight, 1, 0), 0);
    EXPECT_GT(symbolWidth, 15);
    // zxing-cpp looks for the symbol from the centre of the picture.
    TBitmap bitmap(108, 108);
    bitmap.Canvas().FillRect(Rect(0, 0, 108, 108));
    ASSERT_EQ(code.DrawTo(AnsiString("DATA FORM"), bitmap.Canvas(), 27, 30, 3, 0), 0);
    EXPECT_EQ(DecodeBitmap(bitmap), "DATA FORM");
    // Drawing another text leaves the component's chosen size and text as they were.
    EXPECT_EQ(code.GetCurrentSize(), TAztecCode_Size::azSize_15Compact);
    EXPECT_EQ(code.GetBarcode(), u"A");
}

struct TTextBytesCase {
    const char* Name;
    String text;
    std::string bytes;
};

class Barcode2DTextToAnsi : public ::testing::TestWithParam<TTextBytesCase> {};

TEST_P(Barcode2DTextToAnsi, KeepsLatin1AndMapsTheRestThroughWindows1252) {
    const TTextBytesCase& k = GetParam();
    EXPECT_EQ(BarcodeTextToAnsi(k.text), k.bytes);
}

// U+0000 to U+00FF keep their values as bytes, C1 controls included; other characters go through
// Windows-1252, and those it lacks become '?'.
const TTextBytesCase kTextBytesCases[] = {
    {"Ascii", u"Abc", "Abc"},
    {"Latin1AndC1Controls", u"\u00e9\u00ff\u0080\u009f", "\xe9\xff\x80\x9f"},
    {"Windows1252Signs", u"\u20ac\u2122", "\x80\x99"},
    {"Unmapped", u"\u4e2d", "?"},
    {"SurrogatePair", u"a\U0001F600b", "a?b"},
};
INSTANTIATE_TEST_SUITE_P(Rows, Barcode2DTextToAnsi, ::testing::ValuesIn(kTextBytesCases), test::RowName());

TEST(Barcode2DTest, AnsiPrefixToTextLength) {
    // The first 2 bytes of "a?b" cover 'a' and the two units of the pair, so 3 text units; a count
    // past the end stops at the text's length.
    EXPECT_EQ(AnsiPrefixToTextLength(u"a\U0001F600b", 2), 3);
    EXPECT_EQ(AnsiPrefixToTextLength(u"ab", 5), 2);
}

} // namespace
} // namespace vgl
