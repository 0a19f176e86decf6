/*
 * Checks the memo view against fixed expectations: property defaults, angle reduction, expression
 * evaluation with formats and delimiters, charset conversion, data-field binding, highlights,
 * suppression of repeats, styles, diff and storage output, band fill memos, and layout and
 * drawing. MemoReport wires a report whose OnGetValue handler reads a value map and records every
 * lookup, so that one BeforePrint, GetData and AfterPrint cycle shows both the printed text and
 * which expressions were asked for. The layout tests draw into bitmaps. They compare widths with
 * the shared frxDrawText measurer, with a data file, with a sequential run of the same work and,
 * through ImageMagick, with an expected picture.
 */
#include "report/model/memo_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <unistd.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/label_fonts.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/styles.h"
#include "script/engine/initialization.h"
#include "tests/report/model/model_test_support.h"
#include "tests/report/model/service_doubles.h"
#include "tests/report/model/service_doubles_suite.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

// Runs once per suite: the service doubles are set up first, then the label fonts are registered
// for the layout tests.
class MemoViewTest : public test::ServiceDoublesSuite {
protected:
    static void SetUpTestSuite() {
        ServiceDoublesSuite::SetUpTestSuite();
        RegisterLabelFonts();
    }
};
using MemoViewLayoutTest = MemoViewTest;

// A report whose expression values come from its OnGetValue event (the direct lookup).
struct MemoReport {
    MemoReport() {
        // The handler captures this, so a MemoReport must stay where it was built. A name missing
        // from the map still counts as a call, and it leaves the value untouched.
        report.OnGetValue = [this](const String& name, Variant& value) {
            ++calls;
            names.push_back(name);
            auto it = values.find(name);
            if (it != values.end())
                value = it->second;
        };
        // The memo has the report as owner and parent, and this struct never deletes it.
        memo = new TfrxMemoView(&report);
        memo->SetParent(&report);
        memo->SetBounds(10, 20, 200, 40);
    }
    /// The memo's text after one print cycle's GetData.
    String Print(const String& text) {
        memo->SetText(text);
        memo->BeforePrint();
        memo->GetData();
        // The text is read before AfterPrint, because AfterPrint puts the template text back, as
        // the expression test checks after each print.
        String r = memo->Text();
        memo->AfterPrint();
        return r;
    }
    TfrxReport report;
    TfrxMemoView* memo = nullptr;
    // Maps each expression text to the value the report hands back for it.
    std::map<String, Variant> values;
    // Counts every lookup, including names that are not in the map.
    int calls = 0;
    // Records the looked-up names in order, so a test can see exactly which text was taken as the
    // expression.
    std::vector<String> names;
};

TEST_F(MemoViewTest, DefaultsAndPropertyRules) {
    EXPECT_EQ(GetClass(u"TfrxMemoView"), &TfrxMemoView::StaticClassInfo());
    EXPECT_EQ(GetClass(u"TfrxSysMemoView"), &TfrxSysMemoView::StaticClassInfo());
    TfrxMemoView m(nullptr);
    EXPECT_TRUE(m.AllowExpressions());
    EXPECT_EQ(m.ExpressionDelimiters(), u"[,]");
    EXPECT_EQ(m.GapX(), 2);
    EXPECT_EQ(m.GapY(), 1);
    EXPECT_EQ(m.LineSpacing(), 2);
    EXPECT_TRUE(m.WordWrap());
    EXPECT_TRUE(m.Wysiwyg());
    EXPECT_TRUE(m.Clipped());
    EXPECT_TRUE(m.ParentFont());
    // csDefaultDiff is off while nested-property handling is on.
    EXPECT_FALSE(m.frComponentStyle().Contains(csDefaultDiff));
    EXPECT_TRUE(m.frComponentStyle().Contains(csHandlesNestedProperties));
    EXPECT_EQ(m.Formats()->Count(), 0);
    // The first call to DisplayFormat creates a format on demand, so the count goes from 0 to 1.
    m.DisplayFormat();
    EXPECT_EQ(m.Formats()->Count(), 1);

    m.SetUnderlinesTextMode(ulmUnderlinesText);
    m.SetUnderlines(true);
    EXPECT_EQ(m.UnderlinesTextMode(), ulmUnderlinesText);
    // Turning underlines off sets the mode to ulmNone. Turning them on again gives
    // ulmUnderlinesAll, not the mode set before.
    m.SetUnderlines(false);
    EXPECT_EQ(m.UnderlinesTextMode(), ulmNone);
    m.SetUnderlines(true);
    EXPECT_EQ(m.UnderlinesTextMode(), ulmUnderlinesAll);

    // Right-to-left and bottom-to-top mirroring flip the alignments to right and bottom, and the
    // special right-to-left flag turns on RTLReading.
    m.MirrorContent(TfrxMirrorControlModes{mcmRTLContent, mcmBTTContent, mcmRTLSpecial});
    EXPECT_EQ(m.HAlign(), haRight);
    EXPECT_EQ(m.VAlign(), vaBottom);
    EXPECT_TRUE(m.RTLReading());
}

// Set is the angle passed in, Rotation is the angle stored, and Reduced is the same angle brought
// into 0 to 359.
struct TRotationCase {
    const char* Name;
    int Set;
    int Rotation;
    int Reduced;
};

class MemoViewRotation : public MemoViewTest, public ::testing::WithParamInterface<TRotationCase> {};

TEST_P(MemoViewRotation, KeepsTheAngleWithinATurn) {
    TfrxMemoView m(nullptr);
    m.SetRotation(GetParam().Set);
    EXPECT_EQ(m.Rotation(), GetParam().Rotation);
    EXPECT_EQ(m.ReducedAngle(), GetParam().Reduced);
}

// For example, 450 is stored as 90, and -450 is stored as -90 with a reduced angle of 270.
const TRotationCase kRotations[] = {
    {"MinusQuarter", -90, -90, 270},       {"FiveQuarters", 450, 90, 90}, {"FullTurn", 360, 0, 0},
    {"MinusFiveQuarters", -450, -90, 270}, {"HalfTurn", 180, 180, 180},
};
INSTANTIATE_TEST_SUITE_P(Rows, MemoViewRotation, ::testing::ValuesIn(kRotations), test::RowName());

/// The values of the expressions the memo tables print.
std::map<String, Variant> ExpressionValues() {
    // Some keys are whole bracket contents, such as "'x]y'" and the len(...) sum, so the cases can
    // show where an expression was judged to end.
    return {{u"a", Variant(1)},
            {u"b", Variant(u"B")},
            {u"c", Variant(2.5)},
            {u"d", Variant(3)},
            {u"x]y", Variant(u"quoted")},
            {u"t", Variant(true)},
            {u"f", Variant(false)},
            {u"z", Variant(0)},
            {u"zs", Variant(u"0")},
            {u"n", Variant(1234.5)},
            {u"'x]y'", Variant(u"quoted")},
            {u"a #n(x)", Variant(u"whole")},
            {u"len('x]y') + len(\"]\")", Variant(4)}};
}

// Delimiters holds the opening and closing marks separated by a comma. Formats are added to the
// memo in order, and Expected includes the final "\r\n".
struct TExpressionCase {
    const char* Name;
    String Text, Delimiters;
    std::vector<std::pair<TfrxFormatKind, String>> Formats;
    String Expected;
};

class MemoViewExpression : public MemoViewTest, public ::testing::WithParamInterface<TExpressionCase> {};

// Each case gets a fresh report, so neither the formats nor the lookup records carry over between
// rows.
TEST_P(MemoViewExpression, PrintsWithItsFormatsAndDelimiters) {
    const TExpressionCase& c = GetParam();
    MemoReport r;
    r.values = ExpressionValues();
    r.memo->SetExpressionDelimiters(c.Delimiters);
    for (const auto& [kind, fs] : c.Formats) {
        // Formats are added through the collection, so the first expression takes item 0, the
        // second takes item 1, and so on.
        auto* f = static_cast<TfrxFormat*>(r.memo->Formats()->Add());
        f->Kind = kind;
        f->FormatStr = fs;
    }
    EXPECT_EQ(r.Print(c.Text), c.Expected);
    EXPECT_EQ(r.memo->Text(), c.Text + u"\r\n") << "the template text comes back after printing";
}

// In the second-format row, 2.5 printed with "0" rounds to 3, and that format then serves every
// later expression. In the line-break row, "\r\n<" opens the expression, so the break is consumed
// and x and 1 print on one line. In the inline formats, a comma inside "%2,2f" gives "2,50",
// "#bNo,Yes" prints its second item for true, and "%2.2n" groups thousands, giving 1,234.50.
const TExpressionCase kExpressions[] = {
    {"PlainText", u"plain text", u"[,]", {}, u"plain text\r\n"},
    {"TwoExpressions", u"[a]-[b]", u"[,]", {}, u"1-B\r\n"},
    // two expressions with two formats: each its own
    {"EachExpressionItsFormat", u"[c] [c]", u"[,]", {{fkNumeric, u"%2.2f"}, {fkNumeric, u"0.000"}}, u"2.50 2.500\r\n"},
    // four expressions with two formats: the second serves the rest
    {"TheSecondFormatServesTheRest",
     u"[c] [c] [c] [c]",
     u"[,]",
     {{fkNumeric, u"%2.2f"}, {fkNumeric, u"0"}},
     u"2.50 3 3 3\r\n"},
    // two-character delimiters are found and removed whole
    {"TwoCharacterDelimiters", u"x<%a%>y<%b%>", u"<%,%>", {}, u"x1yB\r\n"},
    // an opening delimiter may start with the line break between two lines
    {"DelimiterFromALineBreak", u"x\r\n<a>", u"\r\n<,>", {}, u"x1\r\n"},
    // an unclosed bracket is no expression: the text stays as written
    {"UnclosedBracket", u"a [bc", u"[,]", {}, u"a [bc\r\n"},
    // inline formats
    {"InlineNumberFormat", u"[c #n%2,2f]", u"[,]", {}, u"2,50\r\n"},
    {"InlineBooleanFormat", u"[t #bNo,Yes] [f #bNo,Yes]", u"[,]", {}, u"Yes No\r\n"},
    // a ')' in the format part makes the whole content the expression
    {"ParenthesisInTheFormatPart", u"[a #n(x)]", u"[,]", {}, u"whole\r\n"},
    {"HashWithoutAFormat", u"[TotalPages#] [CopyName#]", u"[,]", {}, u"[TotalPages#] [CopyName#]\r\n"},
    {"InlineThousands", u"[n #n%2.2n]", u"[,]", {}, u"1,234.50\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Texts, MemoViewExpression, ::testing::ValuesIn(kExpressions), test::RowName());

TEST_F(MemoViewTest, ExpressionsQuotedBracketsHideZerosAndPlainText) {
    MemoReport r;
    r.values = ExpressionValues();

    // a closing bracket inside a quoted string does not end the expression
    r.names.clear();
    // The first recorded name is the full bracket content, which shows that neither the ']' inside
    // single quotes nor the one inside double quotes closed the expression.
    r.Print(u"<[len('x]y') + len(\"]\")]>");
    ASSERT_FALSE(r.names.empty());
    EXPECT_EQ(r.names.front(), u"len('x]y') + len(\"]\")");

    // HideZeros: a numeric zero prints empty, a text zero stays
    r.memo->Formats()->Clear();
    r.memo->SetHideZeros(true);
    // The numeric 0 disappears between the angle brackets, while the string "0" on the next line
    // prints.
    EXPECT_EQ(r.Print(u"<[z]>"), u"<>\r\n");
    EXPECT_EQ(r.Print(u"<[zs]>"), u"<0>\r\n");
    r.memo->SetHideZeros(false);

    // AllowExpressions False: the text prints exactly as set, the report is not asked
    r.memo->SetAllowExpressions(false);
    // The call count is taken first, so an unchanged count shows that no expression was looked up.
    const int before = r.calls;
    EXPECT_EQ(r.Print(u"[a] [b"), u"[a] [b\r\n");
    EXPECT_EQ(r.calls, before);
}

TEST_F(MemoViewTest, CharsetConversionsOnlyForASpecificCharset) {
    TfrxMemoView m(nullptr);
    // A mixed Latin and Cyrillic string, used to show that no conversion happens at the default
    // charset.
    const String text = u"Gr\u00FC\u00DFe \u0416";
    m.DisplayFormat();
    // DEFAULT_CHARSET: no conversion at all
    EXPECT_EQ(m.FormatData(Variant(text)), text);
    // RUSSIAN_CHARSET: through the system code page (1252), read back as 1251
    m.Font().SetCharset(204);
    EXPECT_EQ(m.FormatData(Variant(String(u"\u00C0"))), u"\u0410");
    // UseDefaultCharset skips the conversion even while the font still has charset 204.
    m.SetUseDefaultCharset(true);
    EXPECT_EQ(m.FormatData(Variant(text)), text);
    m.SetUseDefaultCharset(false);
    // AnsiText converts the text through the font's charset, and SetAnsiText converts it back, so
    // the two calls make a round trip. Both results keep the final "\r\n".
    m.SetText(u"\u0416");
    EXPECT_EQ(m.AnsiText(), std::string("\xC6\r\n"));
    m.SetAnsiText("\xC6");
    EXPECT_EQ(m.Text(), u"\u0416\r\n");
}

TEST_F(MemoViewTest, LoadDataFromStream) {
    TfrxMemoView m(nullptr);
    TMemoryStream in;
    const std::string text = "first\r\nsecond";
    // The raw bytes are written and then rewound, so LoadDataFromStream reads them from the start.
    in.WriteBuffer(text.data(), std::int64_t(text.size()));
    in.SetPosition(0);
    EXPECT_TRUE(m.LoadDataFromStream(in, u"file.txt"));
    // The loaded text gains a final "\r\n", and the load sets no OnGetData link and no expression
    // link.
    EXPECT_EQ(m.Text(), u"first\r\nsecond\r\n");
    EXPECT_EQ(m.GetLink(dlmOnGetData), u"");
    EXPECT_FALSE(m.IsExpressionLink());
}

TEST_F(MemoViewTest, FormatDataRules) {
    TfrxMemoView m(nullptr);
    TfrxFormat* f = m.DisplayFormat();
    // Null prints as empty text with the default format here, and again under the boolean format
    // below.
    EXPECT_EQ(m.FormatData(Null()), u"");
    EXPECT_EQ(m.FormatData(Variant(12)), u"12");
    f->Kind = fkBoolean;
    // The items are "false text,true text": 7 is not true, so it prints the first item.
    f->FormatStr = u"False,True";
    EXPECT_EQ(m.FormatData(Variant(true)), u"True");
    EXPECT_EQ(m.FormatData(Variant(7)), u"False");
    EXPECT_EQ(m.FormatData(Null()), u"");
    // only the last locale decimal separator changes; thousands are replaced everywhere
    f->Kind = fkNumeric;
    f->FormatStr = u"#,##0.00";
    f->DecimalSeparator = u",";
    f->ThousandSeparator = u".";
    // For example, 1234567.891 with "#,##0.00" becomes 1.234.567,89, with every thousands
    // separator replaced and only the final decimal separator changed.
    EXPECT_EQ(m.FormatData(Variant(1234567.891)), u"1.234.567,89");
    // a value the format cannot take prints as plain text
    f->FormatStr = u"%d";
    // "abc" cannot take "%d", so it prints unchanged instead of failing.
    EXPECT_EQ(m.FormatData(Variant(u"abc")), u"abc");
    f->Kind = fkDateTime;
    f->FormatStr = u"yyyy-mm-dd";
    EXPECT_EQ(m.FormatData(Variant::FromDate(EncodeDate(2024, 2, 29))), u"2024-02-29");
}

TEST_F(MemoViewTest, HighlightsAndSuppressRepeated) {
    MemoReport r;
    r.values = {{u"yes", Variant(true)}, {u"no", Variant(false)}};
    // Each highlight sets the same color on both the fill and the font, so the test can tell which
    // one won.
    auto add = [&](const String& cond, TColor color) {
        auto* h = static_cast<TfrxHighlight*>(r.memo->Highlights()->Add());
        h->SetCondition(cond);
        h->SetColor(color);
        h->Font()->SetColor(color);
        return h;
    };
    add(u"no", clRed);
    add(u"yes", clGreen);
    // Two conditions are true. The green one comes first, so the blue one must never apply.
    add(u"yes", clBlue);
    r.memo->SetColor(clWhite);
    r.memo->SetText(u"x");
    r.memo->BeforePrint();
    r.memo->GetData();
    EXPECT_EQ(r.memo->Color(), clGreen) << "only the first true condition applies";
    EXPECT_EQ(r.memo->Font().GetColor(), clGreen);
    EXPECT_TRUE(r.memo->HighlightActivated());
    r.memo->AfterPrint();
    // AfterPrint restores the fill, the black font, ParentFont and Visible that were in place
    // before the highlight.
    EXPECT_EQ(r.memo->Color(), clWhite);
    EXPECT_EQ(r.memo->Font().GetColor(), clBlack);
    EXPECT_TRUE(r.memo->ParentFont());
    EXPECT_TRUE(r.memo->Visible());

    r.memo->Highlights()->Clear();
    r.memo->SetSuppressRepeated(true);
    EXPECT_EQ(r.Print(u"same"), u"same\r\n");
    // A repeat of the previous value prints empty, without even a line break.
    EXPECT_EQ(r.Print(u"same"), u"");
    EXPECT_EQ(r.Print(u"other"), u"other\r\n");
    // ResetSuppress forgets the last printed value, so "other" prints again.
    r.memo->ResetSuppress();
    EXPECT_EQ(r.Print(u"other"), u"other\r\n");
}

// The data set "Parcel" that data-field memos read: one row and a BLOB field "Notes". The
// report owns it; a test that deletes it first unbinds the memo.
TfrxUserDataSet* NewParcelSet(MemoReport& r) {
    // Created with the report as owner, so the report can find it by its user name.
    auto* set = new TfrxUserDataSet(&r.report);
    set->SetUserName(u"Parcel");
    set->OnGetValue = [](const String& name, Variant& value) {
        static const std::map<String, Variant> row = {
            {u"Weight", Variant(2.5)}, {u"Zero", Variant(0)}, {u"ZeroText", Variant(u"0")}, {u"Name", Variant(u"Ann")}};
        const auto it = row.find(name);
        // A field that is not in the row yields an empty Variant.
        value = it == row.end() ? Variant() : it->second;
    };
    // Only "Notes" is a BLOB field, and its value arrives through OnGetBlobValue instead of
    // OnGetValue.
    set->OnIsBlobField = [](TObject*, const String& name) { return name == u"Notes"; };
    set->OnGetBlobValue = [](TObject*, const String&, TObject* obj) {
        // The BLOB handler fills only string-list objects and leaves any other target alone.
        if (auto* lines = dynamic_cast<TWideStrings*>(obj))
            lines->SetText(u"line 1\r\nline 2");
    };
    return set;
}

struct TDataFieldCase {
    const char* Name;
    const char16_t* Field;
    TfrxFormatKind Kind;
    const char16_t* Format;
    bool HideZeros;
    const char16_t* Text;
};

class MemoViewDataField : public MemoViewTest, public ::testing::WithParamInterface<TDataFieldCase> {};

TEST_P(MemoViewDataField, PrintsTheFieldValue) {
    const TDataFieldCase& c = GetParam();
    MemoReport r;
    // The data set name is set before the set exists, so finding DataSet equal to set afterwards
    // shows that printing did the binding.
    r.memo->SetDataSetName(u"Parcel");
    TfrxUserDataSet* set = NewParcelSet(r);
    r.memo->SetDataField(c.Field);
    r.memo->DisplayFormat()->Kind = c.Kind;
    r.memo->DisplayFormat()->FormatStr = c.Format;
    // A comma decimal separator, so "%2.2f" turns 2.5 into "2,50".
    r.memo->DisplayFormat()->DecimalSeparator = u",";
    r.memo->SetHideZeros(c.HideZeros);
    // The memo's own text is ignored, because the bound field's value replaces it.
    EXPECT_EQ(r.Print(u"[ignored]"), c.Text);
    EXPECT_EQ(r.memo->DataSet(), set);
    EXPECT_EQ(r.calls, 0) << "a data field evaluates no expression";
    // Deleting the set unbinds the memo, as DataFieldBindsOnPrintAndBlobFields checks.
    delete set;
}

// HideZeros empties a numeric 0, with no line break at all, but leaves the text "0" alone.
const TDataFieldCase kDataFields[] = {
    {"Number", u"Weight", fkText, u"", false, u"2.5\r\n"},
    {"FormattedNumber", u"Weight", fkNumeric, u"%2.2f", false, u"2,50\r\n"},
    {"Text", u"Name", fkText, u"", false, u"Ann\r\n"},
    {"Zero", u"Zero", fkText, u"", false, u"0\r\n"},
    {"ZeroHidden", u"Zero", fkText, u"", true, u""},
    {"ZeroTextNotHidden", u"ZeroText", fkText, u"", true, u"0\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Rows, MemoViewDataField, ::testing::ValuesIn(kDataFields), test::RowName());

// A print run gives every bound back, however little it moved: 1 and 2 differ in their exponent
// alone (the same 64-bit mantissa), -1 in its sign alone.
TEST_F(MemoViewTest, AfterPrintRestoresEveryMovedBound) {
    // On a long double with a 64-bit mantissa, 1 + 2^-63 differs from 1 only in the lowest
    // mantissa bit.
    for (const long double moved : {2.0L, -1.0L, 1.0L + 0x1p-63L})
        for (int bound = 0; bound < 4; ++bound) {
            SCOPED_TRACE(testing::Message() << "bound " << bound << " moved to " << double(moved));
            MemoReport r;
            r.memo->SetBounds(1, 1, 1, 1);
            r.memo->BeforePrint();
            // Moves exactly one of left, top, width and height to the test value and leaves the
            // other three at 1.
            const long double b[4] = {bound == 0 ? moved : 1, bound == 1 ? moved : 1, bound == 2 ? moved : 1,
                                      bound == 3 ? moved : 1};
            r.memo->SetBounds(b[0], b[1], b[2], b[3]);
            // AfterPrint must bring back the bounds saved by BeforePrint, so all four read 1
            // again.
            r.memo->AfterPrint();
            EXPECT_EQ(r.memo->Left(), 1);
            EXPECT_EQ(r.memo->Top(), 1);
            EXPECT_EQ(r.memo->Width(), 1);
            EXPECT_EQ(r.memo->Height(), 1);
        }
}

TEST_F(MemoViewTest, DataFieldBindsOnPrintAndBlobFields) {
    MemoReport r;
    // Named before the data set exists, as a template is read: printing binds it.
    r.memo->SetDataSetName(u"Parcel");
    r.memo->SetDataField(u"ZeroText");
    EXPECT_EQ(r.memo->DataSet(), nullptr);
    TfrxUserDataSet* set = NewParcelSet(r);
    r.memo->DisplayFormat()->Kind = fkText;
    r.memo->SetHideZeros(true);
    // HideZeros leaves "0" printed because this field holds text, not a number.
    EXPECT_EQ(r.Print(u"[ignored]"), u"0\r\n");
    EXPECT_EQ(r.memo->DataSet(), set);
    EXPECT_EQ(r.calls, 0) << "a data field evaluates no expression";
    // Value keeps the raw field value, here the text "0".
    EXPECT_EQ(VarToStr(r.memo->Value()), u"0");

    // A BLOB field fills the lines and leaves Value alone.
    r.memo->SetDataField(u"Notes");
    r.memo->DisplayFormat()->Kind = fkText;
    // The BLOB lines become the text, and Value keeps the previous field's "0".
    EXPECT_EQ(r.Print(u"x"), u"line 1\r\nline 2\r\n");
    EXPECT_EQ(VarToStr(r.memo->Value()), u"0");

    delete set;
    // Deleting the set clears the memo's link but keeps its data set name, so the memo could bind
    // again later.
    EXPECT_EQ(r.memo->DataSet(), nullptr);
    EXPECT_EQ(r.memo->DataSetName(), u"Parcel");
    EXPECT_EQ(r.Print(u"plain"), u"plain\r\n") << "without its data set the memo prints its own text";
}

TEST_F(MemoViewTest, StylesApplyByName) {
    MemoReport r;
    // "Header" sets the fill, font style and frame. "FontOnly" has ApplyFill and ApplyFrame turned
    // off, so only its font applies.
    TfrxStyleItem* header = r.report.Styles()->Add();
    header->SetName(u"Header");
    header->SetColor(clYellow);
    header->Font()->SetStyle(TFontStyles{fsBold});
    header->Frame()->SetTyp(TfrxFrameTypes{ftTop});
    TfrxStyleItem* fontOnly = r.report.Styles()->Add();
    fontOnly->SetName(u"FontOnly");
    fontOnly->Font()->SetColor(clRed);
    fontOnly->SetColor(clBlue);
    fontOnly->SetApplyFill(false);
    fontOnly->SetApplyFrame(false);

    TfrxMemoView* memo = r.memo;
    memo->SetStyle(u"header"); // names compare without case
    EXPECT_EQ(memo->Color(), clYellow);
    EXPECT_EQ(memo->Font().GetStyle(), TFontStyles{fsBold});
    EXPECT_EQ(memo->Frame()->Typ(), TfrxFrameTypes{ftTop});

    memo->SetStyle(u"FontOnly");
    EXPECT_EQ(memo->Font().GetColor(), clRed);
    EXPECT_EQ(memo->Color(), clYellow) << "ApplyFill False keeps the fill";
    // The frame from Header stays, because FontOnly does not apply frames.
    EXPECT_EQ(memo->Frame()->Typ(), TfrxFrameTypes{ftTop});

    memo->SetStyle(u"Missing");
    EXPECT_EQ(memo->Style(), u"Missing");
    EXPECT_EQ(memo->Font().GetColor(), clRed) << "an unknown name changes nothing";
    // ApplyStyle with null is called after the memo has an unknown style name, and no check
    // follows.
    memo->ApplyStyle(nullptr);

    TfrxMemoView loose(nullptr);
    loose.SetStyle(u"Header");
    EXPECT_EQ(loose.Style(), u"Header");
    // A memo without a report has no style list to look in, so only the name is stored.
    EXPECT_NE(loose.Color(), clYellow) << "no report, no style";

    // Apply: memos naming a style take it again, the others lose their style name.
    auto* second = new TfrxMemoView(&r.report);
    second->SetParent(&r.report);
    second->SetStyle(u"Header");
    second->SetColor(clWhite);
    memo->SetStyle(u"Missing");
    // Apply reapplies each memo's named style, so second goes back from white to yellow. The memo
    // whose name is not in the list has its style name cleared.
    r.report.Styles()->Apply();
    EXPECT_EQ(second->Style(), u"Header");
    EXPECT_EQ(second->Color(), clYellow);
    EXPECT_EQ(memo->Style(), u"");

    // A memo being read takes its style when the read ends, wherever its Style attribute stands,
    // so what a template loads as saves and loads again unchanged.
    const std::string stored =
        R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport><Styles Name=""><item Name="Header" Color="65535"/>)"
        R"(</Styles><TfrxReportPage Name="Page1"><TfrxMemoView Name="Memo1" Style="Header" Color="255"/>)"
        R"(</TfrxReportPage></TfrxReport>)";
    TfrxReport loaded;
    // Silent mode is set before loading.
    loaded.EngineOptions()->SetNewSilentMode(simSilent);
    TMemoryStream in;
    in.WriteBuffer(stored.data(), std::int64_t(stored.size()));
    in.SetPosition(0);
    loaded.LoadFromStream(in);
    auto* styled = dynamic_cast<TfrxMemoView*>(loaded.FindObject(String(u"Memo1")));
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(styled->Color(), clYellow);
    const std::string saved = test::Saved(loaded);
    TfrxReport again;
    again.EngineOptions()->SetNewSilentMode(simSilent);
    TMemoryStream in2;
    in2.WriteBuffer(saved.data(), std::int64_t(saved.size()));
    in2.SetPosition(0);
    again.LoadFromStream(in2);
    // The text is saved, loaded again and saved again; equal output shows that the style step adds
    // no drift.
    EXPECT_EQ(test::Saved(again), saved);
}

TEST_F(MemoViewTest, DiffTextAndParagraphBreaks) {
    TfrxMemoView ref(nullptr), m(nullptr);
    m.SetText(u"one line");
    EXPECT_EQ(m.DiffText(), u" u=\"one line\"");
    m.SetText(u"a<b\r\n\"c\"\r\nlast");
    // <, CR, LF and double quotes are written as numeric character references inside the u
    // attribute.
    EXPECT_EQ(m.DiffText(), u" u=\"a&#60;b&#13;&#10;&#34;c&#34;&#13;&#10;last\"");
    m.Memo().Clear();
    // An empty memo still writes the attribute, with an empty value.
    EXPECT_EQ(m.DiffText(), u" u=\"\"");

    m.SetText(u"x");
    m.SetGapX(3);
    m.SetHAlign(haCenter);
    m.SetRotation(-90);
    m.SetFirstParaBreak(false);
    m.SetLastParaBreak(true);
    // Diff writes only the attributes that differ from ref: FirstParaBreak false is left out and
    // LastParaBreak true is written.
    const String first = m.Diff(&ref);
    EXPECT_NE(first.find(u" GapX=\"3\""), String::npos) << StringToUtf8(first);
    EXPECT_NE(first.find(u" HAlign=\"2\""), String::npos);
    EXPECT_NE(first.find(u" Rotation=\"-90\""), String::npos);
    EXPECT_EQ(first.find(u"FirstParaBreak"), String::npos);
    EXPECT_NE(first.find(u" LastParaBreak=\"1\""), String::npos);
    // the break moves to the start of the next part
    EXPECT_TRUE(m.FirstParaBreak());
    EXPECT_FALSE(m.LastParaBreak());
    // After the first Diff has moved the break, the second Diff writes FirstParaBreak and leaves
    // out LastParaBreak.
    const String second = m.Diff(&ref);
    EXPECT_NE(second.find(u" FirstParaBreak=\"1\""), String::npos);
    EXPECT_EQ(second.find(u"LastParaBreak"), String::npos);
}

TEST_F(MemoViewTest, StorageRoundTrip) {
    TfrxMemoView m(nullptr);
    m.SetName(u"Memo1");
    m.SetText(u"line 1\r\nline 2");
    m.SetAllowExpressions(false);
    m.SetAutoWidth(true);
    m.SetRotation(-90);
    m.SetGapY(-6);
    m.SetHAlign(haRight);
    m.DisplayFormat()->Kind = fkNumeric;
    std::string one = test::Saved(m, false);
    EXPECT_EQ(test::XmlLint(one), "");
    // With a single format holding only its Kind, the output has no Formats element.
    EXPECT_EQ(one.find("Formats"), std::string::npos) << one;
    static_cast<TfrxFormat*>(m.Formats()->Add())->FormatStr = u"%d";
    const std::string two = test::Saved(m, false);
    // A second format makes a Formats element appear. Loading it back below gives two formats,
    // with the first keeping fkNumeric.
    EXPECT_NE(two.find("<Formats"), std::string::npos) << two;

    TfrxMemoView back(nullptr);
    TMemoryStream in;
    in.WriteBuffer(two.data(), std::int64_t(two.size()));
    in.SetPosition(0);
    back.LoadFromStream(in);
    // The stored two lines come back with a final "\r\n" added.
    EXPECT_EQ(back.Text(), u"line 1\r\nline 2\r\n");
    EXPECT_FALSE(back.AllowExpressions());
    EXPECT_TRUE(back.AutoWidth());
    EXPECT_EQ(back.Rotation(), -90);
    EXPECT_EQ(back.GapY(), -6);
    EXPECT_EQ(back.HAlign(), haRight);
    ASSERT_EQ(back.Formats()->Count(), 2);
    EXPECT_EQ(back.Formats()->Items(0)->Kind, fkNumeric);
    EXPECT_EQ(back.Formats()->Items(1)->FormatStr, u"%d");
}

TEST_F(MemoViewTest, BandFillMemo) {
    TfrxPageHeader band(nullptr);
    band.SetBounds(0, 0, 700, 40);
    auto* child = new TfrxMemoView(&band);
    child->SetParent(&band);
    // A null band is accepted, and the check just after it expects no fill memo for a band with
    // its default brush and no frame sides.
    CreateFillMemo(nullptr);
    CreateFillMemo(&band);
    EXPECT_EQ(band.FillMemo, nullptr) << "the default brush without frame sides is no background";
    EXPECT_EQ(band.Objects().Count(), 1);

    static_cast<TfrxBrushFill*>(band.Fill())->SetBackColor(cl3DLight);
    band.FillGap()->SetLeft(3);
    band.FillGap()->SetTop(2);
    band.FillGap()->SetRight(5);
    band.FillGap()->SetBottom(4);
    band.Frame()->SetTyp(TfrxFrameTypes{ftBottom});
    // A back color and a bottom frame now make a fill memo. It is inserted at index 0, ahead of
    // the band's child, so it is drawn underneath.
    CreateFillMemo(&band);
    auto* fill = dynamic_cast<TfrxMemoView*>(band.FillMemo);
    ASSERT_NE(fill, nullptr);
    ASSERT_EQ(band.Objects().Count(), 2);
    EXPECT_EQ(band.Objects()[0], fill);
    EXPECT_EQ(band.Objects()[1], child);
    EXPECT_EQ(fill->GetAlign(), baHidden);
    EXPECT_EQ(fill->Parent(), &band);
    EXPECT_EQ(fill->Color(), cl3DLight);
    EXPECT_EQ(fill->Frame()->Typ(), TfrxFrameTypes{ftBottom});
    EXPECT_EQ(fill->Left(), 3);
    EXPECT_EQ(fill->Top(), 2);
    // The size is the band minus the gaps: width 700 - 3 - 5 = 692 and height 40 - 2 - 4 = 34,
    // placed at left 3 and top 2.
    EXPECT_EQ(fill->Width(), 692);
    EXPECT_EQ(fill->Height(), 34);
    CreateFillMemo(&band);
    EXPECT_EQ(band.FillMemo, fill) << "made once";
    EXPECT_EQ(band.Objects().Count(), 2);
    DisposeFillMemo(&band);
    EXPECT_EQ(band.FillMemo, nullptr);
    // A second Dispose finds no fill memo and leaves the child in place.
    DisposeFillMemo(&band);
    ASSERT_EQ(band.Objects().Count(), 1);
    EXPECT_EQ(band.Objects()[0], child);
    // a fill memo freed with the band's objects leaves no link behind
    CreateFillMemo(&band);
    // Clear frees the fill memo with the other objects and sets FillMemo back to null.
    band.Clear();
    EXPECT_EQ(band.FillMemo, nullptr);
}

// ---- Layout ---------------------------------------------------------------------------------

TEST_F(MemoViewLayoutTest, GapSumsAndTextRect) {
    TfrxMemoView m(nullptr);
    m.SetBounds(10, 20, 100, 30);
    // Without a frame, the horizontal gap sum is 2 x GapX = 4.
    EXPECT_EQ(m.GetTextGapWidth(), 4);
    m.Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    m.Frame()->SetWidth(3);
    // A frame of width 3 on all sides raises the horizontal sum from 4 to 6.5 and the vertical one
    // from 2 to 4.5.
    EXPECT_EQ(m.GetTextGapWidth(), 6.5L);
    EXPECT_EQ(m.GetTextGapHeight(), 2 + 1 + 1.5L);
    const TRect r = m.CalcTextRect(1, 1, 0, 0);
    // left 10 + 2 + rnd(1) ; top 20 + 1 + rnd(1); right 110 - rnd(1.5) - 2 + 1; bottom 50 - 2 - 1 + 1
    EXPECT_EQ(r.Left, 13);
    EXPECT_EQ(r.Top, 22);
    EXPECT_EQ(r.Right, 107);
    EXPECT_EQ(r.Bottom, 48);
    // At scale 2 with offset (5, 7), every term doubles and the offset is added: left 5 + 20 + 4 +
    // 2 = 31.
    const TRect s = m.CalcTextRect(2, 2, 5, 7);
    EXPECT_EQ(s.Left, 5 + 20 + 4 + 2);
    EXPECT_EQ(s.Top, 7 + 40 + 2 + 2);
}

TEST_F(MemoViewLayoutTest, CalcWidthIsLayoutWidthPlusGaps) {
    TfrxMemoView m(nullptr);
    m.SetBounds(0, 0, 300, 40);
    m.Font().SetName(u"Arial");
    m.Font().SetSize(12);
    m.SetText(u"Parcel 123");
    TfrxDrawText& dt = frxDrawText();
    long double layoutWidth = 0, layoutHeight = 0;
    {
        // The lock is held while the shared measurer is configured and used, and it is released at
        // the end of the block.
        TfrxDrawTextLock lock(dt);
        dt.SetFont(m.Font());
        dt.SetOptions(true, false, false, false, true, true, 0);
        dt.SetGaps(0, 0, 2);
        const TRect big{0, 0, 10000, 10000};
        dt.SetDimensions(1, 1, 1, big, big);
        // The text is set again before each measure, so CalcWidth does not run on state left by
        // CalcHeight.
        dt.SetText(m.Memo());
        layoutHeight = dt.CalcHeight();
        dt.SetText(m.Memo());
        layoutWidth = dt.CalcWidth();
    }
    ASSERT_GT(layoutWidth, 10);
    // The memo's width is the rounded layout width plus 2 x GapX = 4.
    EXPECT_EQ(m.CalcWidth(), std::nearbyint(layoutWidth + 4));
    // Rotation 90 swaps the measures; -90 measures as horizontal text
    m.SetBounds(0, 0, 40, 300);
    m.SetRotation(90);
    // At 90 degrees the text width becomes the memo's height (+2) and the layout height becomes
    // its width (+4).
    EXPECT_EQ(m.CalcHeight(), std::nearbyint(layoutWidth + 2));
    EXPECT_EQ(m.CalcWidth(), std::nearbyint(layoutHeight + 4));
    m.SetRotation(-90);
    EXPECT_EQ(m.CalcWidth(), std::nearbyint(layoutWidth + 4));
}

TEST_F(MemoViewLayoutTest, AutoWidthKeepsTheAlignedEdge) {
    auto bitmap = std::make_unique<TBitmap>(400, 100);
    TCanvas canvas(bitmap.get());
    for (TfrxHAlign align : {haLeft, haRight, haCenter}) {
        TfrxMemoView m(nullptr);
        m.SetBounds(50, 10, 300, 30);
        m.SetText(u"Auto");
        m.SetAutoWidth(true);
        m.SetHAlign(align);
        // The expected width is taken before drawing, because Draw resizes an AutoWidth memo.
        const long double expected = m.CalcWidth();
        m.Draw(canvas, 1, 1, 0, 0);
        EXPECT_NEAR(m.Width(), expected, 1) << int(align);
        if (align == haLeft)
            EXPECT_EQ(m.Left(), 50);
        else if (align == haRight)
            EXPECT_NEAR(m.Left() + m.Width(), 350, 1e-9);
        else
            EXPECT_NEAR(m.Left() + m.Width() / 2, 200, 1e-9);
    }
}

TEST_F(MemoViewLayoutTest, DrawPartCutsTheText) {
    TfrxMemoView m(nullptr);
    m.SetBounds(0, 0, 200, 100);
    m.SetText(u"one\r\ntwo\r\nthree\r\nfour");
    // not a single line fits: the whole height comes back and all text stays for the next part
    m.SetHeight(3);
    // InitPart loads the whole text as the remainder. DrawPart then moves the lines that fit into
    // Text and returns the height left unused.
    m.InitPart();
    EXPECT_EQ(m.DrawPart(), 3);
    // When nothing fits, the returned height is the whole height of 3, and every line is still
    // waiting.
    EXPECT_EQ(m.PartMemo(), u"one\r\ntwo\r\nthree\r\nfour\r\n");

    // two lines exactly fill the area: 0.0001 + 2 x GapY
    TfrxDrawText& dt = frxDrawText();
    long double lineHeight = 0;
    {
        TfrxDrawTextLock lock(dt);
        dt.SetFont(m.Font());
        dt.SetGaps(0, 0, 2);
        // The measured line height, under the same gap setting as the memo, is used to size the
        // area for exactly two lines.
        lineHeight = dt.LineHeight();
    }
    m.SetText(u"one\r\ntwo\r\nthree\r\nfour");
    // text area height = Height - 2 x GapY + 1
    m.SetHeight(2 * lineHeight + 2 - 1);
    m.InitPart();
    const long double left = m.DrawPart();
    // The leftover is exactly 0.0001 + 2 x GapY only when 2 x lineHeight is a whole number.
    // Otherwise the rounding of the area only guarantees at least 2.
    if (std::fabs(2 * lineHeight - std::round(2 * lineHeight)) < 1e-9) {
        EXPECT_NEAR(left, 0.0001 + 2, 1e-9);
    } else {
        EXPECT_GE(left, 2);
    }
    EXPECT_EQ(m.Text(), u"one\r\ntwo\r\n");
    EXPECT_EQ(m.PartMemo().substr(0, 5), u"three");
}

TEST_F(MemoViewLayoutTest, VectorCanvasSkipsFillAndFrameAndTheLayoutForgetsIt) {
    TfrxMemoView m(nullptr);
    m.SetBounds(0, 0, 80, 30);
    m.SetColor(clRed);
    m.Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    m.SetText(u"");
    // Getting a vector canvas must leave nothing attached to the shared measurer, as the next line
    // checks.
    auto vc = m.GetVectorCanvas();
    ASSERT_TRUE(vc);
    EXPECT_EQ(frxDrawText().VC(), nullptr);

    auto bitmap = std::make_unique<TBitmap>(100, 50);
    TCanvas canvas(bitmap.get());
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, 100, 50));
    m.Draw(canvas, 1, 1, 0, 0);
    // Pixel (40, 15) lies inside the memo's 80 x 30 box, so red there shows that the fill was
    // drawn on an ordinary canvas.
    EXPECT_EQ(canvas.GetPixel(40, 15), clRed) << "the fill is drawn on a plain canvas";
}

TEST_F(MemoViewLayoutTest, CalcWidthMatchesTheFontsAdvanceTable) {
    // The expected widths come from the font files' advance tables (memo_width_expected.py).
    std::ifstream in(std::string(VGL_TEST_DATA_DIR) + "/memo_width_expected.txt");
    ASSERT_TRUE(in) << "memo_width_expected.txt";
    std::string text;
    // The first line of the file is the text to measure. Each following row gives a bold flag, a
    // point size and the expected width.
    std::getline(in, text);
    int bold = 0, size = 0, expected = 0, cases = 0;
    while (in >> bold >> size >> expected) {
        TfrxMemoView m(nullptr);
        m.SetBounds(0, 0, 50, 30);
        m.Font().SetName(u"Arial Narrow");
        m.Font().SetSize(size);
        m.Font().SetStyle(bold ? TFontStyles{fsBold} : TFontStyles{});
        m.SetText(Utf8ToString(text));
        EXPECT_EQ(m.CalcWidth(), expected) << bold << " " << size;
        ++cases;
    }
    // Exactly six rows must be read, so a short or misread file fails instead of passing with
    // fewer checks.
    EXPECT_EQ(cases, 6);
}

TEST_F(MemoViewLayoutTest, EightReportsDrawAutoWidthMemosAtOnce) {
    // Each thread draws AutoWidth memos of its own report; the widths and positions must be the
    // ones a single thread gets.
    auto run = [](int seed) {
        TfrxReport report;
        std::vector<long double> out;
        auto bitmap = std::make_unique<TBitmap>(300, 60);
        TCanvas canvas(bitmap.get());
        for (int i = 0; i < 20; ++i) {
            // The memos are owned by this thread's report, so the threads share no model objects.
            auto* m = new TfrxMemoView(&report);
            m->SetParent(&report);
            m->SetBounds(100, 10, 50, 30);
            m->Font().SetName(u"Arial Narrow");
            // The font size cycles through 8 to 17, the alignment through left, right and centre,
            // and every fourth memo is turned to -90.
            m->Font().SetSize(8 + (seed + i) % 10);
            m->SetAutoWidth(true);
            m->SetHAlign(TfrxHAlign(i % 3));
            m->SetRotation(i % 4 == 3 ? -90 : 0);
            m->SetText(u"Track " + IntToStr(seed * 1000 + i));
            m->Draw(canvas, 1, 1, 0, 0);
            out.push_back(m->Left());
            out.push_back(m->Width());
        }
        return out;
    };
    std::vector<std::vector<long double>> sequential, parallel(8);
    for (int t = 0; t < 8; ++t)
        sequential.push_back(run(t));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { parallel[t] = run(t); });
    for (auto& th : threads)
        th.join();
    // The eight threads run the same seeds as the sequential pass, so any interference through
    // shared drawing state shows up as a different left or width.
    EXPECT_EQ(parallel, sequential);
}

using test::ShellWithErrors;

// The box of the near-black (text) pixels inside `r`; Left > Right when there are none.
TRect InkBox(TCanvas& canvas, const TRect& r) {
    // The box starts inverted, so a scan that finds no ink returns Left > Right. Right and Bottom
    // end up as the last inked pixel, inclusive.
    TRect box{r.Right, r.Bottom, r.Left - 1, r.Top - 1};
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            const TColor c = canvas.GetPixel(x, y);
            // A pixel counts as text when each of its three 8-bit channels is below 90.
            if ((c & 0xFF) < 90 && ((c >> 8) & 0xFF) < 90 && ((c >> 16) & 0xFF) < 90) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x);
                box.Bottom = std::max(box.Bottom, y);
            }
        }
    return box;
}

TEST_F(MemoViewLayoutTest, FixturePageEqualsItsExpectedPictureAndTextSitsInItsRectangle) {
    // The test is skipped when the ImageMagick compare tool is missing, since the picture check
    // below needs it.
    if (ShellWithErrors("command -v compare").empty())
        GTEST_SKIP() << "ImageMagick compare is not installed";
    const long double scale = 3.125;
    // The page is 400 x 120 units drawn at scale 3.125, so the bitmap measures 1250 x 375 device
    // pixels.
    auto bitmap = std::make_unique<TBitmap>(DeviceInt(400 * scale), DeviceInt(120 * scale));
    TCanvas canvas(bitmap.get());
    canvas.Brush().SetData({clWhite, bsSolid});
    canvas.FillRect(Rect(0, 0, bitmap->GetWidth(), bitmap->GetHeight()));
    struct Spec {
        long double left, top, width, height;
        int rotation;
        TfrxHAlign h;
        TfrxVAlign v;
        bool autoWidth;
        long double gapY;
        String text;
    };
    // The rows cover left/top, right and centre AutoWidth, a memo turned to -90, and a negative
    // GapY at centre.
    const std::vector<Spec> specs = {
        {5, 5, 120, 30, 0, haLeft, vaTop, false, 1, u"Left top"},
        {130, 5, 150, 30, 0, haRight, vaCenter, true, 1, u"Right auto"},
        {290, 5, 100, 30, 0, haCenter, vaCenter, true, -6, u"Centre"},
        {5, 45, 30, 70, -90, haLeft, vaTop, false, 1, u"Down 90"},
        {50, 45, 200, 40, 0, haCenter, vaCenter, false, -6, u"GapY -6 centre"},
    };
    std::vector<std::unique_ptr<TfrxMemoView>> memos;
    for (const Spec& sp : specs) {
        auto m = std::make_unique<TfrxMemoView>(nullptr);
        m->SetBounds(sp.left, sp.top, sp.width, sp.height);
        m->Font().SetName(u"Arial Narrow");
        m->Font().SetHeight(-11);
        m->SetRotation(sp.rotation);
        m->SetHAlign(sp.h);
        m->SetVAlign(sp.v);
        m->SetAutoWidth(sp.autoWidth);
        m->SetGapY(sp.gapY);
        m->SetColor(0xE0F0FF);
        m->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
        m->Frame()->SetColor(0xA05000);
        m->SetText(sp.text);
        m->Draw(canvas, scale, scale, 0, 0);
        memos.push_back(std::move(m));
    }
    for (std::size_t i = 0; i < memos.size(); ++i) {
        const TfrxMemoView& m = *memos[i];
        const TRect r = m.ScaledRect();
        // Ink is searched 10 pixels beyond the rectangle on each side, so text spilling out is
        // caught by the checks below.
        const TRect ink = InkBox(canvas, Rect(r.Left - 10, r.Top - 10, r.Right + 10, r.Bottom + 10));
        ASSERT_LE(ink.Left, ink.Right) << i;
        // the text lies inside its text rectangle (a pixel of anti-aliasing aside)
        EXPECT_GE(ink.Left, r.Left - 1) << i;
        EXPECT_LE(ink.Right, r.Right) << i;
        EXPECT_GE(ink.Top, r.Top - 1) << i;
        EXPECT_LE(ink.Bottom, r.Bottom) << i;
        // Rotated text is checked only for staying in its rectangle, because the alignment checks
        // assume horizontal text.
        if (m.Rotation() != 0)
            continue;
        // 8 pt measured at 67 pixels per em at 600 dpi: about 35 device pixels at scale 3.125.
        const int slack = 12;
        if (m.HAlign() == haLeft) {
            EXPECT_LE(ink.Left - r.Left, slack) << i;
        }
        if (m.HAlign() == haRight) {
            EXPECT_LE(r.Right - 1 - ink.Right, slack) << i;
        }
        if (m.HAlign() == haCenter) {
            EXPECT_LE(std::abs((ink.Left + ink.Right) - (r.Left + r.Right - 1)), 2 * slack) << i;
        }
        if (m.VAlign() == vaCenter) {
            // Centring is compared as sums of both edges, so a 20-pixel tolerance on each side
            // becomes 2 x 20.
            EXPECT_LE(std::abs((ink.Top + ink.Bottom) - (r.Top + r.Bottom - 1)), 2 * 20) << i;
        }
        if (m.VAlign() == vaTop) {
            EXPECT_LE(ink.Top - r.Top, 20) << i;
        }
        if (m.AutoWidth()) {
            // AutoWidth hugs the text: the rectangle is barely wider than the ink
            EXPECT_LE((r.Right - r.Left) - (ink.Right - ink.Left), 2 * slack) << i;
        }
    }
    const std::vector<std::uint8_t> bytes = bitmap->SaveToBytes();
    // The process id in the file name keeps concurrent runs from overwriting each other's output.
    const std::string actual = "/tmp/memo_fixture_" + std::to_string(getpid()) + ".bmp";
    std::ofstream(actual, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string expected = std::string(VGL_TEST_DATA_DIR) + "/memo_fixture_3.125.png";
    // With VGL_UPDATE_EXPECTED set, the expected picture is overwritten with this run's output
    // before the comparison.
    if (std::getenv("VGL_UPDATE_EXPECTED"))
        ShellWithErrors("convert '" + actual + "' '" + expected + "'");
    const std::string metric =
        ShellWithErrors("compare -metric AE -fuzz 10% '" + actual + "' '" + expected + "' null:");
    // The temporary file is removed before the check, so a failure leaves nothing in /tmp.
    std::filesystem::remove(actual);
    EXPECT_EQ(metric, "0");
}

} // namespace
} // namespace vgl
