// PDF primitives: value texts, MD5 and RC4, export helpers, and the object bookkeeping checked by
// qpdf in a small document.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <unistd.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/streams.h"
#include "report/export/crypto_hash.h"
#include "report/export/initialization.h"
#include "report/export/md5.h"
#include "report/export/pdf_objects.h"
#include "report/export/rc4.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "tests/report/export/font_test_support.h"
#include "tests/report/export/pdf_trailer.h"
#include "tests/support/rows.h"

using namespace vgl;

namespace {

// Copies every byte the stream holds, from its start and whatever its position, so the comparisons
// can see NUL and high bytes.
std::string StreamText(TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()), std::size_t(s.GetSize()));
}

} // namespace

// One row of the table: Got is a capture-free lambda, which converts to this plain function
// pointer, and its text is checked against Expected.
struct TValueTextCase {
    const char* Name;
    AnsiString (*Got)();
    AnsiString Expected;
};

class PdfValueText : public ::testing::TestWithParam<TValueTextCase> {};

// Got runs inside the test, so a row that throws fails only its own instance.
TEST_P(PdfValueText, NumberColourAndString) {
    EXPECT_EQ(GetParam().Expected, GetParam().Got());
}

// Numbers drop trailing zeros, so 2.5 at two decimals is "2.5" and 3.0 is "3", and a value too
// small for the decimals, either sign, is "0" with no minus. A colour's low byte is the first
// component: 0x0080FF gives "1 0.502 0" and 0xFF0080 gives "0.50 0 1". A component of 10 shows as
// "0.03", so the two decimals are not rounded up. LineWidthLine(2) gives 1.50, three quarters of
// the width.
const TValueTextCase kValueTexts[] = {
    {"TinyToZero", [] { return AnsiString(FloatToTrimmedText(0.0001, 3)); }, "0"},
    {"NegativeFraction", [] { return AnsiString(FloatToTrimmedText(-1.5, 3)); }, "-1.5"},
    {"TwoDecimals", [] { return AnsiString(FloatToTrimmedText(2.5, 2)); }, "2.5"},
    {"WholeNumber", [] { return AnsiString(FloatToTrimmedText(3.0, 2)); }, "3"},
    {"TinyNegativeToZero", [] { return AnsiString(FloatToTrimmedText(-0.0001, 2)); }, "0"},
    {"HundredsKeepTheirZero", [] { return AnsiString(FloatToTrimmedText(120, 2)); }, "120"},
    // Beyond the integer range readers take: the bound.
    {"TrimmedBeyondIntegerRange", [] { return AnsiString(FloatToTrimmedText(7.5e29L, 3)); }, "2147483647"},
    {"FixedBeyondIntegerRange", [] { return AnsiString(FloatToFixedAnsi(-3e12L, 2)); }, "-2147483647.00"},
    {"Point", [] { return AnsiString(PointText(1.25, -2, 2)); }, "1.25 -2"},
    {"Rect",
     [] {
         // A rectangle's text is left, bottom, width, height: Left 10, Bottom 20, width 60.5 - 10
         // = 50.5, height 100 - 20 = 80.
         return AnsiString(RectText(TfrxRect{10, 100, 60.5, 20}, 2));
     },
     "10 20 50.5 80"},
    // The same corners with other decimals get their own text, also when asked again.
    {"RectOfOtherDecimals",
     [] {
         // At two decimals 10.125 becomes 10.13, and the height 100 - 20.0625 = 79.9375 becomes
         // 79.94. At three decimals they are 10.125 and 79.938.
         const TfrxRect r{10.125, 100, 60.5, 20.0625};
         // The third call repeats the first one's decimals after a call with three, so a stored
         // result must not be reused across decimals.
         return AnsiString(RectText(r, 2) + "|" + RectText(r, 3) + "|" + RectText(r, 2));
     },
     "10.13 20.06 50.38 79.94|10.125 20.063 50.375 79.938|10.13 20.06 50.38 79.94"},
    // Rectangles one corner apart each get their own text: every corner is in the kept key.
    {"RectsOneCornerApart",
     [] {
         AnsiString texts;
         // Passes 0 to 3 each move one corner by 1. Pass 4 moves none and gives the unchanged
         // rectangle last.
         for (int corner = 0; corner < 5; ++corner) {
             TfrxRect r{10, 100, 60, 20};
             // The table lets one loop reach each corner in turn. Index 4 would be past its end,
             // hence the guard below.
             long double* const moved[] = {&r.Left, &r.Top, &r.Right, &r.Bottom};
             if (corner < 4)
                 *moved[corner] += 1;
             texts += RectText(r, 2) + "|";
         }
         return texts;
     },
     "11 20 49 80|10 20 50 81|10 20 51 80|10 21 50 79|10 20 50 80|"},
    {"ColourComponentSmall", [] { return AnsiString(ColorComponentText(10)); }, "0.03"},
    {"ColourComponentHalf", [] { return AnsiString(ColorComponentText(128)); }, "0.50"},
    {"ColourComponentFull", [] { return AnsiString(ColorComponentText(255)); }, "1"},
    {"ColourComponentZero", [] { return AnsiString(ColorComponentText(0)); }, "0"},
    {"ColourComponentNegative", [] { return AnsiString(ColorComponentText(-5)); }, "0"},
    {"ColourOfNone", [] { return AnsiString(ColorTextShort(clNone)); }, "0 0 0"},
    {"ColourShort", [] { return AnsiString(ColorTextShort(0x0080FF)); }, "1 0.502 0"},
    {"StrokeColour", [] { return AnsiString(StrokeColorLine(0xFF0080)); }, "0.50 0 1 RG\r\n"},
    {"LineWidth", [] { return AnsiString(LineWidthLine(2)); }, "1.50 w\r\n"},
    {"RectPath",
     [] {
         // A zero-width black rectangle traced from (0,0) through (5,0), (5,10) and (0,10), then
         // closed, filled and stroked with B.
         return AnsiString(RectPathLines(TfrxRect{0, 10, 5, 0}, 0));
     },
     "0.00 w\r\n0 0 0 RG\r\n0 0 0 rg\r\n0.00 0.00 m\r\n5.00 0.00 l\r\n5.00 10.00 l\r\n0.00 10.00 l\r\nB\r\n"},
    {"ObjectAndReference", [] { return AnsiString(ObjectLine(12) + " " + ObjectRef(7)); }, "12 0 obj 7 0 R"},
    {"EscapedParentheses", [] { return AnsiString(EscapeLiteral("(\\)")); }, "\\(\\\\\\)"},
    {"EscapedLineEnds", [] { return AnsiString(EscapeLiteral("a\nb\r")); }, "a\\nb\\r"},
    {"HexBytes", [] { return AnsiString(HexBytes("\x01\xAB")); }, "<01AB>"},
    {"Utf16BigEndian", [] { return AnsiString(ToUTF16BE(u"A\u20AC")); }, AnsiString("\xFE\xFF\x00\x41\x20\xAC", 6)},
    {"UnicodeTextString", [] { return AnsiString(UnicodeTextString(u"A", 3)); }, "<FEFF0041>"},
    {"HexTextStringEncrypted",
     [] { return AnsiString(HexTextString("ab", 9, [](const RawByteString& b, int n) { return b + char('0' + n); })); },
     "<616239>"},
    {"UnicodeHex", [] { return AnsiString(UnicodeHex(u"A\u00E9")); }, "FEFF004100E9"},
    {"PlainLiteral", [] { return AnsiString(LiteralOrHex(u"a(b)c")); }, "(a(b)c)"},
    {"BackslashesEscaped", [] { return AnsiString(LiteralOrHex(u"C:\\dir\\x")); }, "(C:\\\\dir\\\\x)"},
    {"UnbalancedAsHex", [] { return AnsiString(LiteralOrHex(u"a)b(")); }, "<0061002900620028>"},
    {"NonAsciiAsHex", [] { return AnsiString(LiteralOrHex(u"\u00E9")); }, "<00E9>"},
};
INSTANTIATE_TEST_SUITE_P(Values, PdfValueText, ::testing::ValuesIn(kValueTexts), test::RowName());

TEST(PdfValues, PlainLiteralsColourCacheAndBadNumbers) {
    // Each of the three bytes gains a backslash, so three bytes become six.
    EXPECT_EQ(6u, EscapeLiteral("(\\)").size());

    // A string stays a plain literal only while its parentheses balance in order and it has no
    // byte 0x7F. Otherwise LiteralOrHex writes it as hex.
    EXPECT_TRUE(IsPlainLiteral(u"a(b)c"));
    EXPECT_FALSE(IsPlainLiteral(u"a)b("));
    EXPECT_FALSE(IsPlainLiteral(u"a\u007F"));
    EXPECT_FALSE(IsPlainLiteral(u"(a"));

    // The colour cache belongs to the caller; a hit returns the cached text.
    TPDFColorCache cache;
    // Whole components are written short ("0 0 0", "1 1 1"), while other colours keep two decimals
    // per component.
    EXPECT_EQ("0 0 0", ColorText(0, cache));
    EXPECT_EQ("1 1 1", ColorText(clWhite, cache));
    EXPECT_EQ("0.50 0.00 0.00", ColorText(128, cache));
    EXPECT_EQ(128, cache.FLastColor);
    // Overwriting the stored result shows that a call with the same colour returns the stored text
    // without recomputing it.
    cache.FLastColorResult = "cached";
    EXPECT_EQ("cached", ColorText(128, cache));
    // A different colour recomputes. 128 shifted into the second byte is the second component.
    EXPECT_EQ("0.00 0.50 0.00", ColorText(128 << 8, cache));

    // No operand is ever NaN or infinite.
    const long double inf = std::numeric_limits<long double>::infinity();
    // Each number writer refuses NaN and infinities with EConvertError rather than writing them
    // into the content.
    EXPECT_THROW(FloatToTrimmedText(std::nanl(""), 2), EConvertError);
    EXPECT_THROW(FloatToFixedAnsi(-inf, 2), EConvertError);
    EXPECT_THROW(MoveToLine(inf, 0), EConvertError);
    EXPECT_THROW(PointText(0, std::nanl(""), 2), EConvertError);

    TMemoryStream out;
    // PutText converts to single bytes and adds no line end: the euro sign becomes 0x80 and
    // U+0416, having no byte, becomes '?'.
    PutText(out, u"\u20AC\u0416");
    PutLine(out, u"x");
    // PutRawLine writes its bytes unchanged, then CR LF, as PutLine does.
    PutRawLine(out, "\xFF");
    EXPECT_EQ("\x80?x\r\n\xFF\r\n", StreamText(out));
}

TEST(ExportHelpers, RotationRangesListsAndHex) {
    TRotation2D r;
    // With angle zero, Turn leaves points where they are and Matrix is the identity.
    r.Init(0, {10, 20}, 2);
    EXPECT_EQ(0, r.C1);
    EXPECT_EQ(0, r.C2);
    EXPECT_EQ("1 0 0 1 0 0", r.Matrix());
    const TfrxPoint same = r.Turn({3, 4});
    EXPECT_EQ(3, same.X);
    EXPECT_EQ(4, same.Y);
    // A quarter turn about (10, 20) takes (11, 20) to (10, 19).
    r.Init(std::numbers::pi_v<long double> / 2, {10, 20}, 2);
    const TfrxPoint turned = r.Turn({11, 20});
    EXPECT_NEAR(10, double(turned.X), 1e-12);
    EXPECT_NEAR(19, double(turned.Y), 1e-12);
    EXPECT_EQ("10 19", r.Turn2Str({11, 20}));
    EXPECT_EQ("0 1 -1 0 30 10", r.Matrix());

    // Both clamps and IsInRange include their bounds: 10 is in 0..10, 10.01 is not.
    EXPECT_EQ(10, ClampInteger(15, 0, 10));
    EXPECT_EQ(0, ClampInteger(-3, 0, 10));
    EXPECT_FLOAT_EQ(0.5f, ClampSingle(0.5f, 0, 1));
    EXPECT_TRUE(IsInRange(10, 0, 10));
    EXPECT_FALSE(IsInRange(10.01, 0, 10));
    // The RawByteString is built with its length so the leading NUL is kept. The flag picks
    // upper-case digits.
    EXPECT_EQ("00ff7f", BytesToHex(RawByteString("\x00\xFF\x7F", 3), false));
    EXPECT_EQ("00FF7F", BytesToHex(RawByteString("\x00\xFF\x7F", 3), true));
    EXPECT_EQ("-42", IntToAnsi(-42));
    EXPECT_TRUE(IsHasDevanagari(u"ab\u0915"));
    // U+0980 lies just past the Devanagari block, so it does not count.
    EXPECT_FALSE(IsHasDevanagari(u"ab\u0980"));

    TOwnObjList<TReferenceArray> list;
    // A null item is refused with -1 and nothing is added. A real item gets the next index, here
    // 0.
    EXPECT_EQ(-1, list.AddNonZero(nullptr));
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(0, list.AddNonZero(std::make_unique<TReferenceArray>()));
    EXPECT_THROW(list.GetItem(1), EListError);
    TReferenceArray shared;
    // With false the list does not own its items: AddReference is accepted and Clear leaves the
    // stack object alone.
    TOwnObjList<TReferenceArray> references(false);
    references.AddReference(&shared);
    references.Clear(); // releases, never frees
    // The owning list refuses a pointer it was not handed as a unique_ptr.
    EXPECT_THROW(list.AddReference(&shared), EInvalidOperation);
}

// Assign gives the target the source's items without their ownership: every item is freed once,
// by the source, whichever list goes first (a sanitizer build reports a second free).
TEST(ExportHelpers, AssignedItemsStayTheSources) {
    // Each destruction bumps the shared counter, so double or missing frees show in the totals.
    struct TCounted {
        explicit TCounted(int& freed) : Freed(freed) {}
        ~TCounted() { ++Freed; }
        int& Freed;
    };
    // With sourceFirst false, scope exit destroys target before source, the reverse of their
    // declaration.
    for (bool sourceFirst : {true, false}) {
        int freed = 0;
        {
            auto source = std::make_unique<TOwnObjList<TCounted>>(true);
            auto target = std::make_unique<TOwnObjList<TCounted>>(true);
            target->Add(std::make_unique<TCounted>(freed)); // the target's own, freed by Assign
            for (int i = 0; i < 3; ++i)
                source->Add(std::make_unique<TCounted>(freed));
            // Afterwards the target holds the source's three pointers but no longer owns them, and
            // its own earlier item is already freed.
            target->Assign(*source);
            EXPECT_EQ(freed, 1);
            EXPECT_FALSE(target->OwnsObjects());
            ASSERT_EQ(target->Count(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(target->GetItem(i), source->GetItem(i));
            // Self-assignment must not drop its items before copying them, or the list would end
            // up empty.
            target->Assign(*target); // itself: unchanged
            EXPECT_EQ(target->Count(), 3);
            if (sourceFirst) {
                // Freeing the source frees its three items (1 + 3 = 4). The target frees nothing
                // later, so the count stays 4 at scope exit.
                source.reset();
                EXPECT_EQ(freed, 4);
            }
        }
        EXPECT_EQ(freed, 4) << sourceFirst;
    }
}

TEST(Md5, EqualsHashlibForEveryLengthAndSplit) {
    // Each line of the data file holds a length and the expected digest of that many generated
    // bytes.
    std::ifstream expected(test::DataPath("md5_expected.txt"));
    // A fixed seed makes the random piece sizes the same on every run.
    std::mt19937 random(42);
    std::size_t length;
    std::string digest;
    int lines = 0;
    while (expected >> length >> digest) {
        ++lines;
        RawByteString data(length, '\0');
        // The bytes follow (i * 31 + 7) % 256: 7, 38, 69, and so on, with i = 9 wrapping to 30.
        for (std::size_t i = 0; i < length; ++i)
            data[i] = char((i * 31 + 7) % 256);
        EXPECT_EQ(digest, MD5String(data)) << length;

        // The same bytes fed in random pieces through both interfaces.
        TfrxMD5 md5;
        TCryptoMD5 hash;
        for (std::size_t at = 0; at < length;) {
            // Pieces reach 69999 bytes for long inputs and 79 for short ones. A draw of 0 feeds an
            // empty piece and the loop simply draws again.
            const std::size_t n = std::min<std::size_t>(length - at, random() % (length > 1000 ? 70000 : 80));
            md5.Update(data.data() + at, n);
            // Single bytes go through the one-byte Push overload so that path is covered too.
            if (n == 1)
                hash.Push(std::uint8_t(data[at]));
            else
                hash.Push(data.data() + at, n);
            at += n;
        }
        md5.Finalize();
        std::uint8_t pushed[16];
        hash.GetDigest(pushed, 16);
        EXPECT_EQ(digest, BytesToHex({md5.Digest(), 16}, false)) << length;
        EXPECT_EQ(digest, BytesToHex({pushed, 16}, false)) << length;
        // Pushing a stream hashes it from its start, not from position 100: the digest must equal
        // the whole 300 bytes'.
        if (length == 300) {
            TBytesStream stream({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
            stream.SetPosition(100);
            hash.Reset();
            hash.Push(stream);
            hash.GetDigest(pushed, 16);
            EXPECT_EQ(digest, BytesToHex({pushed, 16}, false));
        }
    }
    EXPECT_EQ(302, lines);
    // The standard MD5 of empty input.
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", MD5String(""));
    TCryptoMD5 hash;
    EXPECT_EQ(64u, hash.ChunkSize());
    std::uint8_t small[8];
    // The digest buffer must hold the full 16 bytes, so 8 fails an assertion.
    EXPECT_THROW(hash.GetDigest(small, 8), EAssertionFailed);
}

TEST(Rc4, KeystreamRestartsItsCountersInEveryCrypt) {
    const std::uint8_t key[5] = {1, 2, 3, 4, 5};
    const std::uint8_t rfc0[16] = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                                   0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8};
    const std::uint8_t rfc16[16] = {0x69, 0x82, 0x94, 0x4f, 0x18, 0xfc, 0x82, 0xd5,
                                    0x89, 0xc4, 0x03, 0xa4, 0x7a, 0x0d, 0x09, 0x19};
    const std::uint8_t zeros[32] = {};
    std::uint8_t out[32];

    TfrxRC4 rc4;
    rc4.Start(key, 5);
    // Encrypting zeros yields the bare keystream, compared here with the expected bytes at offsets
    // 0 and 16.
    rc4.Crypt(zeros, out, 32);
    EXPECT_TRUE(std::equal(rfc0, rfc0 + 16, out));
    EXPECT_TRUE(std::equal(rfc16, rfc16 + 16, out + 16)); // one call is plain RC4

    TfrxRC4 twice;
    twice.Start(key, 5);
    twice.Crypt(zeros, out, 16);
    // A second Crypt does not continue the keystream, so data split over two calls is not plain
    // RC4 over the whole.
    twice.Crypt(zeros, out + 16, 16);
    EXPECT_TRUE(std::equal(rfc0, rfc0 + 16, out));
    EXPECT_FALSE(std::equal(rfc16, rfc16 + 16, out + 16));

    // Only the first byte is 9; the rest are zero.
    std::uint8_t big[257] = {9};
    for (int bad : {0, 257}) {
        TfrxRC4 kept;
        kept.Start(key, 5);
        // A key length of 0 or 257 is ignored and the 5-byte key stays in force, so its keystream
        // still comes out.
        kept.Start(big, bad);
        std::uint8_t data[16];
        std::copy(zeros, zeros + 16, data);
        kept.Crypt(data, data, 16); // in place
        EXPECT_TRUE(std::equal(rfc0, rfc0 + 16, data)) << bad;
    }
}

TEST(CrossReference, SectionsSubsectionsAndEntryLines) {
    TCrossReferenceSection fresh;
    // Even an empty section has the free entry for object 0, written as subsection "0 1".
    fresh.PrepareToOut();
    AnsiString header;
    ASSERT_EQ(1, fresh.Count());
    EXPECT_TRUE(fresh.IsSubsection(0, header));
    EXPECT_EQ("0 1", header);
    EXPECT_EQ("0000000000 65535 f", fresh.OutLine(0));

    TCrossReferenceSection three;
    for (int offset : {17, 120, 4000})
        three.AddNext(offset);
    three.PrepareToOut();
    EXPECT_TRUE(three.IsSubsection(0, header));
    EXPECT_EQ("0 4", header);
    // IsSubsection empties the header when the entry does not start one.
    EXPECT_FALSE(three.IsSubsection(1, header));
    EXPECT_EQ("", header);
    EXPECT_EQ("0000000017 00000 n", three.OutLine(1));
    EXPECT_EQ(4, three.NextId());

    TCrossReferenceSection gaps;
    // Numbers added out of order are sorted by PrepareToOut. With the free entry that gives 0, 1,
    // 2 and 5, 6, so two subsections.
    gaps.AddId(6, 60);
    gaps.AddId(1, 10);
    gaps.AddId(5, 50);
    gaps.AddId(2, 20);
    // SetOffset replaces the offset 20 given to number 2 above.
    gaps.SetOffset(2, 22);
    gaps.PrepareToOut();
    std::vector<AnsiString> headers;
    for (int i = 0; i < gaps.Count(); ++i) {
        if (gaps.IsSubsection(i, header))
            headers.push_back(header);
        // Every entry line is 18 bytes: a 10-digit offset, a 5-digit generation and the type
        // letter.
        EXPECT_EQ(18u, gaps.OutLine(i).size()); // 20 with CR LF
    }
    EXPECT_EQ((std::vector<AnsiString>{"0 3", "5 2"}), headers);
    EXPECT_EQ("0000000022 00000 n", gaps.OutLine(2));

    TCrossReferenceSection duplicate;
    duplicate.AddNext(10);
    // Number 1 is already taken by AddNext, so preparing the section fails with this message.
    duplicate.AddId(1, 20);
    try {
        duplicate.PrepareToOut();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(u"Cross Reference Error: Entries with the same Id's", e.Message());
    }
    // With true the free entry's line ends in a space.
    TCrossReferenceSection single(true);
    EXPECT_EQ("0000000000 65535 f ", single.OutLine(0));

    // The first entry of a number takes the offset, also after sorting moved the entries, and
    // a number not met yet gets an entry.
    TCrossReferenceSection moved;
    moved.AddId(4, 40);
    moved.AddId(4, 41);
    moved.SetOffset(4, 44);
    // Index 0 is the free entry even before preparing, so index 1 is the first entry of number 4.
    EXPECT_EQ(44, moved.GetItem(1)->FOffset);
    EXPECT_EQ(41, moved.GetItem(2)->FOffset);
    TCrossReferenceSection sorted;
    sorted.AddId(3, 30);
    sorted.AddId(1, 10);
    sorted.SetOffset(3, 33);
    sorted.PrepareToOut(); // 0, 1, 3
    // Offsets are found by number, not by index, so the sort that moved 3 to index 2 does not
    // matter.
    sorted.SetOffset(1, 11);
    sorted.SetOffset(3, 34);
    // Number 7 was never added, so it is appended as a new entry at index 3.
    sorted.SetOffset(7, 70);
    ASSERT_EQ(4, sorted.Count());
    EXPECT_EQ(11, sorted.GetItem(1)->FOffset);
    EXPECT_EQ(34, sorted.GetItem(2)->FOffset);
    EXPECT_EQ(7, sorted.GetItem(3)->FId);

    TReferenceArray refs;
    TMemoryStream out;
    // An empty array writes nothing, not even its key.
    refs.WriteToStream(out, "/Annots");
    EXPECT_EQ(0, out.GetSize());
    refs.Add(5);
    refs.Add(6);
    // A repeated number is written once, in the order it was first added.
    refs.Add(5);
    refs.WriteToStream(out, "/Annots");
    EXPECT_EQ("/Annots [5 0 R 6 0 R]\r\n", StreamText(out));

    TPageByPageReferenceArray pages;
    EXPECT_EQ(nullptr, pages.GetData(40));
    pages.SetData(40, std::make_unique<TReferenceArray>());
    // Setting a page's data again replaces it and frees the old array.
    pages.SetData(40, std::make_unique<TReferenceArray>()); // the first one is freed
    pages.SetContents(3, 9);
    EXPECT_NE(nullptr, pages.GetData(40));
    EXPECT_EQ(nullptr, pages.GetData(39));
    // A page with no contents set, including one far past those used, reads 0.
    EXPECT_EQ(9, pages.GetContents(3));
    EXPECT_EQ(0, pages.GetContents(400));
}

namespace {

std::vector<std::uint8_t> JpegOf(TPixelFormat format) {
    // A blank 4 by 2 bitmap. With 8-bit pixels the JPEG is grey (one component); otherwise it has
    // three components.
    TBitmap bitmap(4, 2, format);
    TJPEGImage jpeg;
    jpeg.SetPixelFormat(format == pf8bit ? jf8Bit : jf24Bit);
    jpeg.Assign(bitmap);
    return jpeg.SaveToBytes();
}

} // namespace

// A block written later takes its place among the bytes around it: what was written after it
// follows it, positions asked for behind it count its length, and anything that needs its length
// (a position, more than a buffer's worth behind it, Flush) writes it first. A block whose writer
// fails takes what was behind it along; the bytes before it still reach the target.
TEST(PdfObjects, TheDocumentBufferPutsADeferredBlockInItsPlace) {
    TMemoryStream target;
    target.WriteBuffer("%", 1);
    std::vector<std::int64_t> told;
    const auto tell = [&](std::int64_t at) { told.push_back(at); };
    {
        // The target already holds "%", so positions here count from 1.
        TPDFWriteBehind out(target);
        PutRaw(out, "ab");
        // With no pending block the callback runs at once, with 1 + 2 = 3.
        out.AtPosition(tell); // no block: at once
        out.Defer([](TStream& s) { PutRaw(s, "BLOCK"); });
        EXPECT_TRUE(out.Deferred());
        PutRaw(out, "cd");
        // This position lies behind the pending block, so the callback waits until the block's
        // length is known.
        out.AtPosition(tell);
        PutRaw(out, "e");
        EXPECT_EQ(told, (std::vector<std::int64_t>{3}));
        // Asking the position writes the block: 1 + 2 + 5 + 2 + 1 = 11. The waiting callback then
        // gets 1 + 2 + 5 + 2 = 10.
        EXPECT_EQ(out.GetPosition(), 11); // settles
        EXPECT_FALSE(out.Deferred());
        EXPECT_EQ(told, (std::vector<std::int64_t>{3, 10}));

        // A second block settles the first; a buffer's worth behind a block settles it too.
        out.Defer([](TStream& s) { PutRaw(s, "X"); });
        // Deferring Y writes X first. The 70000 bytes after Y exceed a buffer's worth, which
        // writes Y.
        out.Defer([](TStream& s) { PutRaw(s, "Y"); });
        const std::string big(70000, 'z');
        PutRaw(out, big);
        EXPECT_FALSE(out.Deferred());
        out.Defer([](TStream& s) { PutRaw(s, "Z"); });
        PutRaw(out, "!");
        // Flush writes the last block, Z, ahead of the "!" written after it.
        out.Flush();
        EXPECT_EQ(StreamText(target), "%abBLOCKcdeXY" + big + "Z!");

        // The failing block takes along "behind" and the waiting callback. Flush rethrows, and
        // afterwards nothing is pending.
        out.Defer([](TStream&) { throw EInvalidOperation(u"lost"); });
        PutRaw(out, "behind");
        out.AtPosition(tell);
        EXPECT_THROW(out.Flush(), EInvalidOperation);
        EXPECT_FALSE(out.Deferred());
        PutRaw(out, "after");
        out.Flush();
        EXPECT_EQ(StreamText(target), "%abBLOCKcdeXY" + big + "Z!after");
        // The callback queued behind the failed block never ran, so only the first two positions
        // were told.
        EXPECT_EQ(told.size(), 2u);
    }
}

TEST(PdfObjects, ImageXObjectsAreWrittenOnceAndReadByQpdf) {
    TMemoryStream pdf;
    TfrxPDFXObjectArray xobjects;
    TPDFObjectsHelper helper;
    helper.FpdfStream = &pdf;
    helper.FXObjects = &xobjects;
    // Only a header line comes first, so the first object the helper writes is number 1.
    PutRawLine(pdf, "%PDF-1.4");

    const auto grey = JpegOf(pf8bit), colour = JpegOf(pf24bit);
    EXPECT_EQ(1, JpegComponentCount(grey));
    EXPECT_EQ(3, JpegComponentCount(colour));
    TJPEGImage greyImage;
    greyImage.LoadFromBytes(grey);
    TfrxPDFXObjectHash greyHash, colourHash;
    MD5Buf(grey.data(), grey.size(), greyHash.data());
    MD5Buf(colour.data(), colour.size(), colourHash.data());

    // An unknown hash gives -1, telling the caller to write the image.
    EXPECT_EQ(-1, helper.FindXObject(greyHash));
    const std::int64_t start = pdf.GetSize();
    TBytesStream greyStream(grey);
    // The image gets index 0 and becomes object 1. Its JPEG bytes are copied unchanged between the
    // stream markers, with /Length set to their count.
    EXPECT_EQ(0, helper.OutXObjectImage(greyHash, greyImage, greyStream, false, 0));
    const std::string written = StreamText(pdf).substr(std::size_t(start));
    const std::string head = "1 0 obj\r\n<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/ColorSpace /DeviceGray\r\n"
                             "/BitsPerComponent 8\r\n/Filter /DCTDecode\r\n/Width 4\r\n/Height 2\r\n/Length " +
                             std::to_string(grey.size()) + "\r\n>>\r\nstream\r\n";
    EXPECT_EQ(head, written.substr(0, head.size()));
    EXPECT_EQ("\r\nendstream\r\nendobj\r\n", written.substr(head.size() + grey.size()));
    // A picture with the same data is found, so the writer refers to the stored object.
    EXPECT_EQ(0, helper.FindXObject(greyHash));
    EXPECT_EQ(0, helper.LastRequestedXRef());
    EXPECT_EQ(-1, helper.FindXObject(colourHash));
    TJPEGImage colourImage;
    colourImage.LoadFromBytes(colour);
    TBytesStream colourStream(colour);
    EXPECT_EQ(1, helper.OutXObjectImage(colourHash, colourImage, colourStream, false, 0));
    EXPECT_NE(std::string::npos, StreamText(pdf).find("/ColorSpace /DeviceRGB"));
    // With FProtection set, this path refuses to write an image and throws EInvalidOperation.
    helper.FProtection = true;
    EXPECT_THROW(helper.OutXObjectImage(colourHash, colourImage, colourStream, false, 0), EInvalidOperation);
    helper.FProtection = false;

    // A page showing both images, and the cross-reference table of the section.
    auto object = [&](const std::string& body) {
        // Each object takes its number from UpdateXRef, so it lands in the helper's
        // cross-reference section.
        const int id = helper.UpdateXRef();
        PutRawLine(pdf, ObjectLine(id));
        PutRawLine(pdf, body);
        PutRawLine(pdf, "endobj");
        return id;
    };
    // Draws Im0 scaled to 4 by 2 at the origin and Im1 beside it, 10 units to the right.
    const std::string content = "q 4 0 0 2 0 0 cm /Im0 Do Q q 4 0 0 2 10 0 cm /Im1 Do Q";
    const int contentId =
        object("<< /Length " + std::to_string(content.size()) + " >>\r\nstream\r\n" + content + "\r\nendstream");
    // The page needs its parent's number before the tree is written. Objects are numbered in call
    // order (content, page, tree), so the tree is contentId + 2.
    const AnsiString pagesRef = ObjectRef(contentId + 2); // the page tree follows the page
    const int pageId = object("<< /Type /Page /Parent " + pagesRef + " /MediaBox [0 0 20 10] /Contents " +
                              ObjectRef(contentId) + " /Resources << /XObject << /Im0 " + ObjectRef(xobjects.GetId(0)) +
                              " /Im1 " + ObjectRef(xobjects.GetId(1)) + " >> >> >>");
    object("<< /Type /Pages /Kids [" + ObjectRef(pageId) + "] /Count 1 >>");
    const int catalog = object("<< /Type /Catalog /Pages " + pagesRef + " >>");
    // Writes the cross-reference from the helper's section and a trailer naming the catalog as
    // root.
    test::PutXrefAndTrailer(pdf, helper.CRS(), catalog);

    // The process id keeps parallel runs from sharing a file. The file is removed before the
    // checks, so a failure leaves nothing behind.
    const std::string path = "/tmp/vgl_xobjects_" + std::to_string(getpid()) + ".pdf";
    pdf.SaveToFile(Utf8ToString(path));
    const std::string check = test::Shell("qpdf --check " + path + " 2>&1");
    std::remove(path.c_str());
    EXPECT_NE(std::string::npos, check.find("No syntax or stream encoding errors found")) << check;
    EXPECT_EQ(std::string::npos, check.find("WARNING")) << check;
}

TEST(PdfObjects, ImagesAreDigestedOnlyWhenALookupMeetsTheirLength) {
    const auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const auto digest = [](const std::vector<std::uint8_t>& data) {
        TfrxPDFXObjectHash hash{};
        MD5Buf(data.data(), data.size(), hash.data());
        return hash;
    };
    TfrxPDFXObjectArray images;
    // AddData keeps the bytes and their length but makes no digest yet. Indexes come in order of
    // addition.
    EXPECT_EQ(images.AddData(10, bytes("abc")), 0);
    EXPECT_EQ(images.AddData(11, bytes("abcd")), 1);
    const struct {
        const char* Data;
        int Found, Digests; // digests made so far
    } lookups[] = {
        {"ab", -1, 0},   // no image of two bytes: nothing digested
        {"abcd", 1, 2},  // the data and the image of its length
        {"abce", -1, 3}, // the image keeps its digest
        {"abc", 0, 5},
    };
    // A lookup digests its data only when some kept image has the same length, and each image is
    // digested at most once. Hence "abce" adds one digest and "abc" adds two.
    for (const auto& l : lookups) {
        EXPECT_EQ(images.FindData(bytes(l.Data)), l.Found) << l.Data;
        EXPECT_EQ(images.DigestCount(), l.Digests) << l.Data;
    }
    // The digest made during the lookups is now found directly.
    EXPECT_EQ(images.Find(digest(bytes("abcd"))), 1);
    // An image known by its digest alone is compared with data of any length.
    images.Add(12, digest(bytes("xyzzy")));
    EXPECT_EQ(images.FindData(bytes("xyzzy")), 2);
    EXPECT_EQ(images.GetId(2), 12);

    // Data kept beyond the budget is digested, the oldest first.
    TfrxPDFXObjectArray large;
    // Each piece is a third of the budget plus one byte. Two fit, the third goes over, so only the
    // oldest, number 0, is digested.
    const std::size_t third = TfrxPDFXObjectArray::kPendingBytes / 3 + 1;
    for (int i = 0; i < 3; ++i)
        large.AddData(i, std::vector<std::uint8_t>(third, std::uint8_t(i)));
    EXPECT_EQ(large.DigestCount(), 1);
    EXPECT_EQ(large.Find(digest(std::vector<std::uint8_t>(third, 0))), 0);
    // The newest keeps its bytes and is still found by data.
    EXPECT_EQ(large.FindData(std::vector<std::uint8_t>(third, 2)), 2);
}

TEST(ReportExport, StartUpAddsTheExportTexts) {
    // Foundation start-up comes before the export's, and finalization runs in the reverse order.
    InitializeReportFoundation();
    InitializeReportExport();
    // Export start-up adds its texts to the shared resource table under these keys.
    EXPECT_EQ(u"Adobe PDF file (*.pdf)|*.pdf", frxResourcesInstance().Get(u"8707"));
    EXPECT_EQ(u".pdf", frxResourcesInstance().Get(u"8708"));
    EXPECT_EQ(u"PDF file", frxResourcesInstance().Get(u"PDFexport"));
    EXPECT_EQ(u"Jpeg image (*.jpg)|*.jpg", frxResourcesInstance().Get(u"JPEGexportFilter"));
    for (const char16_t* name :
         {u"TfrxPDFExport", u"TfrxBMPExport", u"TfrxJPEGExport", u"TfrxTIFFExport", u"TfrxGIFExport"})
        EXPECT_NE(GetClass(name), nullptr) << StringToUtf8(name);
    // Finalizing removes the registered export classes again.
    FinalizeReportExport();
    EXPECT_EQ(GetClass(u"TfrxPDFExport"), nullptr);
    FinalizeReportFoundation();
}
