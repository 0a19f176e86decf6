/*
 * Tests report views and shapes by calling them directly and reading back pixels, strings and
 * flags. TStandInReport answers each expression from its Values table, records the object it was
 * told about as Self, and counts inspector refreshes. This lets the BeforePrint, GetData and
 * AfterPrint steps run with no full report. The drawing tests paint onto bitmaps that WhiteBitmap
 * makes all white, so every expected colour pins down one rule of the device rectangle, the fill
 * or the frame. Saved and Load pass a component through its text form. The fixture pages at the
 * end compare whole drawings with stored pictures through an external image tool.
 */
#include "report/model/view.h"

#include <gtest/gtest.h>

#include "tests/report/model/model_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "report/foundation/data_links.h"
#include "report/foundation/report_variables.h"
#include "report/foundation/vector_canvas.h"
#include "report/model/shape_view.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

using test::XmlLint;

// A stand-in report: expressions are looked up in a table, the script language and the
// variable list are its own.
class TStandInReport : public TfrxReportComponent {
    VGL_CLASS(TStandInReport, TfrxReportComponent)
    explicit TStandInReport(TComponent* owner = nullptr) : TfrxReportComponent(owner) {}
    void Draw(TCanvas&, long double, long double, long double, long double) override {}
    bool IsReport() const override { return true; }
    // The whole expression text is the lookup key, with no parsing. Any text missing from Values
    // raises EVariantError, and the [Missing] check in the print test expects exactly that.
    Variant ReportCalc(const String& expr) override {
        auto it = Values.find(expr);
        if (it == Values.end())
            throw EVariantError(u"Unknown expression " + expr);
        return it->second;
    }
    // Keeps the last object handed over, so the tests can tell which report a print step reached
    // and in what order.
    void ReportSetSelfValue(TfrxComponent* object) override { Self = object; }
    // The language chooses how a detail-report hyperlink quotes its text. ViewHyperlinkLiteral
    // sets Language per row before GetData.
    String ReportScriptLanguage() const override { return Language; }
    TfrxVariables* ReportVariables() override { return &Variables; }
    // ViewFillKind compares this count with its refreshes column, so the number of calls matters,
    // not just whether one happened.
    void ReportUpdateInspector() override { ++InspectorRefreshes; }

    std::map<String, Variant> Values;
    // The default is the language whose rows in kLiteralCases use double quotes and backslash
    // escapes.
    String Language = u"D++Evuzez";
    TfrxVariables Variables;
    TfrxComponent* Self = nullptr;
    int InspectorRefreshes = 0;
};
VGL_DEFINE_CLASS(TStandInReport) {}

// A view whose content drawing raises.
class TFailingView : public TfrxView {
    VGL_CLASS(TFailingView, TfrxView)
    explicit TFailingView(TComponent* owner) : TfrxView(owner) {}
    // BeginDraw runs before the throw so that the metafile and vector-canvas state is live inside
    // drawing. The two flags record that state, and the test compares it with what is left after
    // the exception.
    void Draw(TCanvas& canvas, long double sx, long double sy, long double ox, long double oy) override {
        BeginDraw(canvas, sx, sy, ox, oy);
        SeenMetafile = ObjAsMetafile();
        SeenVC = VC() != nullptr;
        throw EInvalidOperation(u"drawing failed");
    }
    bool SeenMetafile = false, SeenVC = false;
};
VGL_DEFINE_CLASS(TFailingView) {}

// Any pixel a drawing leaves untouched reads clWhite. The pixel checks pair each expected colour
// with a white neighbour to find an exact edge.
std::unique_ptr<TBitmap> WhiteBitmap(int w, int h) {
    auto b = std::make_unique<TBitmap>(w, h);
    TCanvas c(b.get());
    c.Brush().SetData({clWhite, bsSolid});
    c.FillRect(Rect(0, 0, w, h));
    return b;
}

// Both the source and the loaded copy are saved through this one helper with the same flag, so
// their texts can be compared byte for byte.
std::string Saved(TfrxComponent& c) {
    return test::Saved(c, false);
}

// Rewinds to position 0 after writing, so LoadFromStream reads from the first byte that was
// written.
void Load(TfrxComponent& c, const std::string& text) {
    TMemoryStream in;
    in.WriteBuffer(text.data(), std::int64_t(text.size()));
    in.SetPosition(0);
    c.LoadFromStream(in);
}

// ---- Device rectangle and background --------------------------------------------------------

TEST(View, DeviceRectangleShadowAndFillWidening) {
    TfrxView view(nullptr);
    view.SetBounds(10.5, 0, 20, 10);
    auto bitmap = WhiteBitmap(60, 40);
    TCanvas canvas(bitmap.get());
    // At scale 1 with no offset, left 10.5 gives device 10 and the right edge 10.5 + 20 = 30.5
    // gives 30. Both halves go to the even side.
    view.BeginDraw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(view.X(), 10); // halves go to even
    EXPECT_EQ(view.X1(), 30);

    view.SetBounds(10, 5, 20, 10);
    view.BeginDraw(canvas, 2, 2, 0, 0);
    // These are the corners at scale 2 with no shadow: right (10 + 20) × 2 = 60 and bottom (5 +
    // 10) × 2 = 30.
    const int x1 = view.X1(), y1 = view.Y1();
    view.Frame()->SetDropShadow(true);
    view.Frame()->SetShadowWidth(4);
    // With a drop shadow of width 4 at scale 2, the right and bottom edges move in by 4 × 2 = 8 to
    // leave room for the shadow. The left and top stay put, and DX still equals X1 − X.
    view.BeginDraw(canvas, 2, 2, 0, 0);
    EXPECT_EQ(x1 - view.X1(), 8);
    EXPECT_EQ(y1 - view.Y1(), 8);
    EXPECT_EQ(view.DX(), view.X1() - view.X());

    // A frame of width 3 on all sides widens the fill by 2 left and top, 2 + 1 right and bottom.
    view.Frame()->SetDropShadow(false);
    view.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    view.Frame()->SetWidth(3);
    view.Frame()->SetColor(clNone); // only the fill shows
    view.SetColor(clRed);
    // The pairs 8/7, 3/2, 32/33 and 17/18 are the last red and the first white pixel on the left,
    // top, right and bottom. This puts the filled area at columns 8..32 and rows 3..17 of the
    // 10..30 by 5..15 rectangle.
    view.Draw(canvas, 1, 1, 0, 0); // device rectangle 10,5 – 30,15
    EXPECT_EQ(canvas.GetPixel(8, 10), clRed);
    EXPECT_EQ(canvas.GetPixel(7, 10), clWhite);
    EXPECT_EQ(canvas.GetPixel(20, 3), clRed);
    EXPECT_EQ(canvas.GetPixel(20, 2), clWhite);
    EXPECT_EQ(canvas.GetPixel(32, 10), clRed);
    EXPECT_EQ(canvas.GetPixel(33, 10), clWhite);
    EXPECT_EQ(canvas.GetPixel(20, 17), clRed);
    EXPECT_EQ(canvas.GetPixel(20, 18), clWhite);
}

// A left of −1e30 and a width of 1e300 are far past any device coordinate. X and X1 come back
// pinned to ±kDeviceLimit, and the frame width is pinned too, so Draw returns on a 20×20 bitmap.
TEST(View, DamagedGeometryIsClampedNotOverflowed) {
    TfrxView view(nullptr);
    view.SetBounds(-1e30L, 0, 1e300L, 10);
    view.Frame()->SetTyp({ftLeft, ftTop});
    view.Frame()->SetWidth(1e12L); // millions of lines, were they all drawn
    auto bitmap = WhiteBitmap(20, 20);
    TCanvas canvas(bitmap.get());
    view.Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(view.X(), -kDeviceLimit);
    EXPECT_EQ(view.X1(), kDeviceLimit);
    EXPECT_EQ(view.FrameWidth(), kDeviceLimit);
    // A NaN has no side to pin to, so DeviceInt raises EInvalidOp instead of returning a value.
    EXPECT_THROW(DeviceInt(std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
}

// A leading # gives an anchor and a leading @ gives a page number; the mark is dropped from the
// stored value. Any other non-empty text becomes a URL as written.
TEST(View, UrlSetsTheHyperlink) {
    struct Case {
        const char16_t* url;
        TfrxHyperlinkKind kind;
        const char16_t* value;
    } cases[] = {{u"#Chapter", hkAnchor, u"Chapter"},
                 {u"@12", hkPageNumber, u"12"},
                 {u"", hkPageNumber, u"12"}, // ignored: the previous link stays
                 {u"http://x", hkURL, u"http://x"}};
    TfrxView view(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(StringToUtf8(c.url));
        view.SetURL(c.url);
        EXPECT_EQ(view.Hyperlink()->Kind(), c.kind);
        EXPECT_EQ(view.Hyperlink()->Value(), c.value);
    }
    // A 300-character anchor name is stored cut to 254 characters.
    view.SetURL(u"#" + String(300, u'a'));
    EXPECT_EQ(view.Hyperlink()->Value().size(), 254u);
}

// ---- Printing -------------------------------------------------------------------------------

TEST(View, PrintRunExpandsAndRestoresTagAndHyperlink) {
    TStandInReport report;
    report.Values[u"A"] = Variant(1);
    report.Values[u"B"] = Variant(2);
    report.Values[u"Name"] = Variant(String(u"It's"));
    auto* view = new TfrxView(&report);
    // Each bracketed part of TagStr and of the hyperlink value goes through ReportCalc during
    // GetData. For example, [A]-[B] with A = 1 and B = 2 reads 1-2 until AfterPrint puts the
    // template text back.
    view->SetTagStr(u"[A]-[B]");
    view->Hyperlink()->SetValue(u"[A];x[B]");

    // BeforePrint hands the view to its report as Self before any expression is evaluated.
    view->BeforePrint();
    EXPECT_EQ(report.Self, view);
    view->GetData();
    EXPECT_EQ(view->TagStr(), u"1-2");
    EXPECT_EQ(view->Hyperlink()->Value(), u"1;x2");
    view->AfterPrint();
    EXPECT_EQ(view->TagStr(), u"[A]-[B]");
    EXPECT_EQ(view->Hyperlink()->Value(), u"[A];x[B]");

    // An unknown expression raises from the report's evaluation.
    view->SetTagStr(u"[Missing]");
    EXPECT_THROW(view->GetData(), EVariantError);
}

// Each print step tells the object's report about it: after the object, or one of its
// ancestors, moved to another report between the steps, the other report is told.
TEST(View, PrintStepsFollowAMoveToAnotherReport) {
    // Moving the view itself and moving its parent holder must both send later print steps to the
    // new report.
    for (const bool moveAncestor : {false, true}) {
        SCOPED_TRACE(moveAncestor ? "an ancestor moved" : "the view moved");
        TStandInReport first, second;
        auto* holder = new TfrxView(&first);
        auto* view = new TfrxView(holder);
        view->BeforePrint();
        EXPECT_EQ(first.Self, view);
        // Clears Self, so the checks below show that GetData reached the second report and left
        // the first untouched.
        first.Self = nullptr;
        (moveAncestor ? static_cast<TfrxComponent*>(holder) : view)->SetParent(&second);
        view->GetData();
        EXPECT_EQ(second.Self, view);
        EXPECT_EQ(first.Self, nullptr);
        view->AfterPrint();
    }
}

// One row gives the report language, the evaluated text, and the literal that a detail-report link
// must hold for that language.
struct TLiteralCase {
    const char* Name;
    const char16_t* language;
    const char16_t* text;
    const char16_t* literal;
};

class ViewHyperlinkLiteral : public ::testing::TestWithParam<TLiteralCase> {};

TEST_P(ViewHyperlinkLiteral, QuotesTheTextForADetailReportOnly) {
    const TLiteralCase& c = GetParam();
    TStandInReport report;
    report.Language = c.language;
    report.Values[u"E"] = Variant(String(c.text));
    auto* view = new TfrxView(&report);
    // Only the detail-report kind turns the result into a script literal. The URL kind below,
    // given the same expression, stores the raw text.
    view->Hyperlink()->SetKind(hkDetailReport);
    view->Hyperlink()->SetExpression(u"E");
    view->GetData();
    EXPECT_EQ(view->Hyperlink()->Value(), c.literal);
    // An address keeps the text as it is.
    view->Hyperlink()->SetKind(hkURL);
    view->GetData();
    EXPECT_EQ(view->Hyperlink()->Value(), c.text);
}

const TLiteralCase kLiteralCases[] = {
    {"SingleQuotedDoublesTheQuote", u"DoveziVorude", u"It's", u"'It''s'"},
    {"DoubleQuotedKeepsTheApostrophe", u"D++Evuzez", u"It's", u"\"It's\""},
    {"DoubleQuotedEscapesTheQuote", u"D++Evuzez", u"say \"hi\"", u"\"say \\\"hi\\\"\""},
    // A backslash is escaped too, so it cannot end the literal early.
    {"DoubleQuotedEscapesTheBackslash", u"D++Evuzez", u"C:\\dir\\", u"\"C:\\\\dir\\\\\""},
    {"SingleQuotedKeepsTheBackslash", u"DoveziVorude", u"C:\\", u"'C:\\'"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ViewHyperlinkLiteral, ::testing::ValuesIn(kLiteralCases), test::RowName());

// The expression N;M is evaluated part by part and joined again with ;. The numbers 5 and 6 give
// 5;6 with no quotes, even though the detail-page kind is used.
TEST(View, HyperlinkNumbersAreNeverQuoted) {
    TStandInReport report;
    report.Values[u"N"] = Variant(5);
    report.Values[u"M"] = Variant(6);
    auto* view = new TfrxView(&report);
    view->Hyperlink()->SetKind(hkDetailPage);
    view->Hyperlink()->SetExpression(u"N;M");
    view->GetData();
    EXPECT_EQ(view->Hyperlink()->Value(), u"5;6");
}

// A view with linked content: the link is an expression in brackets.
class TLinkedView : public TfrxView, public IfrxDataLinkObject {
    VGL_CLASS(TLinkedView, TfrxView)
    explicit TLinkedView(TComponent* owner) : TfrxView(owner) {}
    // Records the resolved link and the size of the stream that the protocol filled. The test
    // reads these to see what GetData passed on.
    bool LoadDataFromStream(TStream& stream, const String& link) override {
        Loaded = link;
        Size = stream.GetSize();
        return true;
    }
    String Link;
    String Loaded;
    std::int64_t Size = -1;

protected:
    String DataLinkForGetData(bool& isExpression) override {
        isExpression = true;
        return Link;
    }
};
VGL_DEFINE_CLASS(TLinkedView) {}

class TTestProtocol : public TfrxCustomDatalinkProtocol {
public:
    // Writes the same three bytes for any link, so a successful load always reports size 3.
    bool LoadBy(String&, TStream& stream, TObject*) const override {
        stream.WriteBuffer("abc", 3);
        return true;
    }
};

TEST(View, GetDataLoadsLinkedContent) {
    // The protocol is registered in a process-wide registry under viewtest and removed right after
    // the first GetData. Other tests therefore never meet it.
    frxDataLinkProtocolsInstance().Register(std::make_shared<TTestProtocol>(), u"viewtest");
    TStandInReport report;
    report.Values[u"Id"] = Variant(7);
    auto* view = new TLinkedView(&report);
    view->Link = u"viewtest://item/[Id]";
    view->GetData();
    frxDataLinkProtocolsInstance().Unregister(u"viewtest");
    EXPECT_EQ(view->Loaded, u"viewtest://item/7");
    EXPECT_EQ(view->Size, 3);
    view->Link.clear(); // an empty link loads nothing
    view->Loaded.clear();
    view->GetData();
    EXPECT_EQ(view->Loaded, u"");
}

TEST(View, HighlightsAndFormats) {
    TfrxHighlightCollection highlights;
    auto* h = static_cast<TfrxHighlight*>(highlights.Add());
    EXPECT_EQ(highlights.Items(0), h);
    EXPECT_EQ(h->Font()->GetColor(), 255);
    EXPECT_EQ(h->Font()->GetName(), u"Arial");
    h->SetColor(clYellow);
    EXPECT_EQ(h->Color(), clYellow);
    // Once the fill is a gradient, Color reads clNone. A later SetColor leaves the fill type
    // unchanged.
    h->SetFillType(ftGradient);
    EXPECT_EQ(h->Color(), clNone);
    h->SetColor(clRed); // only a brush fill takes it
    EXPECT_EQ(h->FillType(), ftGradient);
    h->SetCondition(u"<Value> > 0");
    auto* copy = static_cast<TfrxHighlight*>(highlights.Add());
    copy->Assign(h);
    EXPECT_EQ(copy->FillType(), ftGradient);
    EXPECT_EQ(copy->Condition(), u"<Value> > 0");

    TfrxFormatCollection formats;
    auto* f = static_cast<TfrxFormat*>(formats.Add());
    f->FormatStr = u"%2.2f";
    f->Kind = fkNumeric;
    f->DecimalSeparator = u",";
    auto* g = static_cast<TfrxFormat*>(formats.Add());
    // Assign copies FormatStr, Kind and DecimalSeparator from another format item.
    g->Assign(f);
    EXPECT_EQ(formats.Items(1)->FormatStr, u"%2.2f");
    EXPECT_EQ(g->Kind, fkNumeric);
    EXPECT_EQ(g->DecimalSeparator, u",");
    g->Assign(h); // other sources are ignored
    EXPECT_EQ(g->FormatStr, u"%2.2f");
}

// The cut-off is 60, which is Top 10 plus SaveHeight 50. A height of 59.9, just under it, still
// leaves a next part; 60 does not.
TEST(View, StretcheableNextPartAndProcessing) {
    TfrxStretcheable view(nullptr);
    view.SetTop(10);
    view.SaveHeight = 50;
    EXPECT_TRUE(view.HasNextDataPart(59.9L));
    EXPECT_FALSE(view.HasNextDataPart(60));
    // With default processing settings, post-processing is off; setting ProcessAt to
    // paGroupFinished turns it on.
    EXPECT_FALSE(view.IsPostProcessAllowed());
    view.Processing()->SetProcessAt(paGroupFinished);
    EXPECT_TRUE(view.IsPostProcessAllowed());
}

// ---- Fill accessors -------------------------------------------------------------------------

struct TFillKindCase {
    const char* Name;
    TfrxFillType kind;
    TBrushStyle style;    // BrushStyle after setting bsCross
    TColor colorAfterSet; // Color after setting clRed
    int refreshes;        // the inspector is refreshed when the fill is replaced
};

class ViewFillKind : public ::testing::TestWithParam<TFillKindCase> {};

// The view is put in designing mode under TStandInReport, so InspectorRefreshes shows whether a
// fill change refreshed the inspector.
TEST_P(ViewFillKind, AccessorsReachTheFillOfThatKind) {
    const TFillKindCase& c = GetParam();
    TStandInReport report;
    auto* view = new TfrxView(&report);
    view->SetIsDesigning(true);
    view->SetFillType(c.kind);
    EXPECT_EQ(view->FillType(), c.kind);
    EXPECT_EQ(FillKindOf(view->Fill()), c.kind);
    view->SetBrushStyle(bsCross);
    EXPECT_EQ(view->BrushStyle(), c.style);
    view->SetColor(clRed);
    EXPECT_EQ(view->Color(), c.colorAfterSet);
    EXPECT_EQ(report.InspectorRefreshes, c.refreshes);
}

// A gradient reports bsClear whatever style is set. Its Color stays 0x808080, the mix of its
// default white and black ends, after SetColor. A glass fill takes the new colour. Only the brush
// row keeps the starting fill object and so never refreshes.
const TFillKindCase kFillKindCases[] = {
    {"Brush", ftBrush, bsCross, clRed, 0}, // the brush fill a view starts with is kept
    {"Gradient", ftGradient, bsClear, 0x808080, 1},
    {"Glass", ftGlass, bsClear, clRed, 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, ViewFillKind, ::testing::ValuesIn(kFillKindCases), test::RowName());

// SetFill takes the kind of the given fill even when the view held another kind, and copies its
// values. A glass view given a red-start gradient becomes ftGradient with a red start.
TEST(View, FillTakesTheKindAndValuesOfTheGivenFill) {
    TStandInReport report;
    auto* view = new TfrxView(&report);
    view->SetIsDesigning(true);
    view->SetFillType(ftGlass);
    TfrxGradientFill gradient;
    gradient.SetStartColor(clRed);
    view->SetFill(&gradient);
    EXPECT_EQ(view->FillType(), ftGradient);
    EXPECT_EQ(static_cast<TfrxGradientFill*>(view->Fill())->StartColor(), clRed);
}

// Assign from a different fill kind changes nothing. The brush keeps red, the glass keeps its
// default 0x808080, and the gradient keeps its white start. Only the same kind copies.
TEST(View, FillsAssignOnlyFromTheirOwnKind) {
    TfrxBrushFill brush;
    brush.SetBackColor(clRed);
    TfrxGlassFill glass;
    TfrxGradientFill gradient;
    brush.Assign(&glass);
    brush.Assign(&gradient);
    EXPECT_EQ(brush.BackColor(), clRed);
    glass.Assign(&brush);
    EXPECT_EQ(glass.Color(), 0x808080);
    gradient.Assign(&brush);
    EXPECT_EQ(gradient.StartColor(), clWhite);
    TfrxBrushFill other;
    other.Assign(&brush);
    EXPECT_EQ(other.BackColor(), clRed);
}

TEST(View, FillColors) {
    TfrxGradientFill gradient; // white to black
    EXPECT_EQ(gradient.GetColor(), 0x808080);
    TfrxGlassFill glass;
    glass.SetColor(0x808080);
    // For a 0x808080 glass colour the blend colour is 0xC0C0C0, and the hatch colour is 6 lower in
    // every channel.
    EXPECT_EQ(glass.BlendColor(), 0xC0C0C0);
    EXPECT_EQ(glass.HatchColor(), 0xC0C0C0 - 0x060606);
    TfrxBrushFill brush;
    TfrxGradientFill other;
    // Against a fill of another kind, Diff writes all three brush properties under the prefix
    // whatever their values. Against itself it writes nothing.
    EXPECT_EQ(brush.Diff(&other, u"Fill"), u" Fill.BackColor=\"536870911\" Fill.ForeColor=\"0\" Fill.Style=\"0\"");
    EXPECT_EQ(brush.Diff(&brush, u"Fill"), u"");
}

// ---- Diff -----------------------------------------------------------------------------------

// A frame like its source but for one part writes that part alone; a width within the
// tolerance writes nothing.
TEST(View, FrameDiffOfOnePart) {
    const struct {
        const char* name;
        void (*change)(TfrxFrame&);
        String expected;
    } cases[] = {
        {"LineWidth", [](TfrxFrame& f) { f.BottomLine()->SetWidth(3); }, u" Frame.BottomLine.Width=\"3\""},
        {"LineStyle", [](TfrxFrame& f) { f.LeftLine()->SetStyle(fsDash); }, u" Frame.LeftLine.Style=\"1\""},
        {"LineColor", [](TfrxFrame& f) { f.RightLine()->SetColor(clRed); }, u" Frame.RightLine.Color=\"255\""},
        {"DropShadow", [](TfrxFrame& f) { f.SetDropShadow(true); }, u" Frame.DropShadow=\"1\""},
        {"ShadowColor", [](TfrxFrame& f) { f.SetShadowColor(clRed); }, u" Frame.ShadowColor=\"255\""},
        {"ShadowWidth", [](TfrxFrame& f) { f.SetShadowWidth(5); }, u" Frame.ShadowWidth=\"5\""},
        {"LineWidthWithinTolerance", [](TfrxFrame& f) { f.TopLine()->SetWidth(1.00001L); }, u""},
    };
    // Each case changes only frame a, so the diff against a default b must name exactly that one
    // property and nothing else.
    for (const auto& c : cases) {
        TfrxFrame a, b;
        c.change(a);
        EXPECT_EQ(a.Diff(&b), c.expected) << c.name;
    }
}

TEST(View, FrameAndViewDiff) {
    TfrxFrame a, b;
    EXPECT_EQ(a.Diff(&b), u"");
    a.SetColor(clRed);
    EXPECT_EQ(a.Diff(&b), u" Frame.Color=\"255\"");
    a.TopLine()->SetColor(clBlue);
    EXPECT_EQ(a.Diff(&b), u" Frame.Color=\"255\" Frame.TopLine.Color=\"16711680\"");
    b.SetColor(clRed);
    // Once b shares the red colour, Frame.Color drops out of the diff. The top-line colour stays
    // because b's top line is still the default.
    a.SetTyp({ftLeft, ftBottom});
    a.SetWidth(2);
    EXPECT_EQ(a.Diff(&b), u" Frame.Typ=\"9\" Frame.Width=\"2\" Frame.TopLine.Color=\"16711680\"");

    TfrxView v1(nullptr), v2(nullptr);
    EXPECT_EQ(v1.Diff(&v2), u"");
    v1.SetTagStr(u"a<b");
    v1.SetFillType(ftGlass);
    v1.Hyperlink()->SetValue(u"x\"y");
    v1.SetVisibility({vsPreview});
    // Text values are written with < and " as numeric character references. Switching to glass
    // writes the whole glass fill: its default grey colour, blend, hatch and orientation.
    EXPECT_EQ(v1.Diff(&v2), u" Visibility=\"1\" TagStr=\"a&#60;b\" FillType=\"2\" Fill.Color=\"8421504\""
                            u" Fill.Blend=\"0.5\" Fill.Hatch=\"0\" Fill.Orientation=\"1\""
                            u" Hyperlink.Value=\"x&#34;y\"");
}

TEST(View, HyperlinkRules) {
    TfrxHyperlink link;
    TfrxVariables vars;
    for (const char16_t* name : {u"A", u"B", u"C"})
        vars.SetVariable(name, Variant());
    // There are three variables but only two values. A and B take 1 and 2, and C, with no value of
    // its own, takes the last one, 2.
    link.SetReportVariable(u"A;B;C");
    link.SetValue(u"1;2");
    link.AssignVariables(vars);
    EXPECT_EQ(vars.GetVariable(u"A").AsString(), u"1");
    EXPECT_EQ(vars.GetVariable(u"B").AsString(), u"2");
    EXPECT_EQ(vars.GetVariable(u"C").AsString(), u"2");
    // With a single variable nothing is split, so A receives the whole text x;y.
    link.SetReportVariable(u"A");
    link.SetValue(u"x;y");
    link.AssignVariables(vars);
    EXPECT_EQ(vars.GetVariable(u"A").AsString(), u"x;y");
    // A variable missing from the list is not created by AssignVariables.
    link.SetReportVariable(u"Z"); // not in the list: ignored
    link.AssignVariables(vars);
    EXPECT_EQ(vars.IndexOf(u"Z"), -1);

    // An empty separator splits nothing.
    link.SetValuesSeparator(u"");
    link.SetReportVariable(u"A;B");
    link.SetValue(u"7;8");
    EXPECT_NO_THROW(link.AssignVariables(vars));
    EXPECT_EQ(SplitAtSeparator(u"7;8", u""), std::vector<String>{u"7;8"});

    // hkNone counts as empty even when a value is set.
    TfrxHyperlink empty;
    empty.SetKind(hkNone);
    empty.SetValue(u"v");
    EXPECT_TRUE(empty.IsEmpty());

    TfrxHyperlink a, b;
    EXPECT_EQ(a.Diff(&b, u"Hyperlink"), u"");
    a.SetKind(hkAnchor);
    a.SetValue(u"<v>");
    // Expression is not one of the compared fields, so it never shows in the diff.
    a.SetExpression(u"not compared");
    EXPECT_EQ(a.Diff(&b, u"Hyperlink"), u" Hyperlink.Kind=\"1\" Hyperlink.Value=\"&#60;v&#62;\"");

    // Each compared text is written when only one side holds it, whichever side that is.
    const struct {
        void (TfrxHyperlink::*set)(const String&);
        const char16_t* name;
        const char16_t* unset;
    } kTexts[] = {{&TfrxHyperlink::SetDetailReport, u".DetailReport", u""},
                  {&TfrxHyperlink::SetDetailPage, u".DetailPage", u""},
                  {&TfrxHyperlink::SetReportVariable, u".ReportVariable", u""},
                  {&TfrxHyperlink::SetTabCaption, u".TabCaption", u""},
                  {&TfrxHyperlink::SetValue, u".Value", u""},
                  {&TfrxHyperlink::SetValuesSeparator, u".ValuesSeparator", u";"}};
    for (const auto& t : kTexts) {
        TfrxHyperlink set, unset;
        (set.*t.set)(u"x");
        const String name = String(u" L") + t.name;
        EXPECT_EQ(set.Diff(&unset, u"L"), name + u"=\"x\"") << StringToUtf8(t.name);
        // When only the other side holds the text, the unset side writes its own default. That is
        // empty for most fields and ; for ValuesSeparator, which is therefore the separator a new
        // link starts with.
        EXPECT_EQ(unset.Diff(&set, u"L"), name + u"=\"" + t.unset + u"\"") << StringToUtf8(t.name);
    }
}

// A link without a value is empty, whatever its kind, except a custom one.
struct TEmptyLinkCase {
    const char* Name;
    TfrxHyperlinkKind kind;
    bool empty;
};

class ViewHyperlinkWithoutValue : public ::testing::TestWithParam<TEmptyLinkCase> {};

TEST_P(ViewHyperlinkWithoutValue, IsEmptyUnlessCustom) {
    TfrxHyperlink link;
    link.SetKind(GetParam().kind);
    EXPECT_EQ(link.IsEmpty(), GetParam().empty);
}

const TEmptyLinkCase kEmptyLinkCases[] = {
    {"URL", hkURL, true},
    {"Anchor", hkAnchor, true},
    {"PageNumber", hkPageNumber, true},
    {"DetailReport", hkDetailReport, true},
    {"DetailPage", hkDetailPage, true},
    {"Custom", hkCustom, false},
    {"None", hkNone, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, ViewHyperlinkWithoutValue, ::testing::ValuesIn(kEmptyLinkCases), test::RowName());

// ---- Pixels ---------------------------------------------------------------------------------

TEST(View, BrushFillPixels) {
    // The inside box is the same pixel box at both scales. The scale changes only the hatch
    // pattern, never where the fill begins or ends.
    for (long double scale : {1.0L, 3.125L}) {
        auto bitmap = WhiteBitmap(40, 40);
        TCanvas canvas(bitmap.get());
        // A default brush fill paints nothing, so the white under it stays.
        TfrxBrushFill none;
        none.Draw(canvas, 5, 5, 30, 30, scale, scale);
        EXPECT_EQ(canvas.GetPixel(10, 10), clWhite);

        TfrxBrushFill cross;
        cross.SetBackColor(clYellow);
        cross.SetStyle(bsCross);
        cross.SetForeColor(clBlue);
        cross.Draw(canvas, 5, 5, 30, 30, scale, scale);
        // Inside the box each pixel must be the back colour or the hatch colour, and at least one
        // hatch pixel proves that the cross was drawn. Outside, including column and row 30, all
        // pixels stay white.
        int hatched = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= 5 && x < 30 && y >= 5 && y < 30;
                const TColor c = canvas.GetPixel(x, y);
                if (!inside)
                    EXPECT_EQ(c, clWhite) << x << "," << y;
                else {
                    EXPECT_TRUE(c == clYellow || c == clBlue) << x << "," << y;
                    hatched += c == clBlue;
                }
            }
        EXPECT_GT(hatched, 0);
    }
}

TEST(View, GradientStripesAndClipRestored) {
    auto bitmap = WhiteBitmap(256, 4);
    TCanvas canvas(bitmap.get());
    TfrxGradientFill g;
    g.SetStartColor(0x000000);
    g.SetEndColor(0x0000FF);
    // Going from black to pure red over 256 pixels raises the red channel by exactly one per
    // column, so column i reads i.
    g.Draw(canvas, 0, 0, 256, 4, 1, 1);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(GetRValue(canvas.GetPixel(i, 2)), i);

    // Drawing must leave the clip as it found it: no clip when there was none, and the caller's
    // 1,1–3,3 clip when one was set.
    g.SetGradientStyle(gsElliptic);
    g.Draw(canvas, 10, 0, 50, 4, 1, 1);
    EXPECT_FALSE(canvas.HasClip());
    canvas.IntersectClipRect(Rect(1, 1, 3, 3));
    g.Draw(canvas, 0, 0, 50, 4, 1, 1);
    EXPECT_TRUE(canvas.HasClip());
    EXPECT_EQ(canvas.ClipRect(), Rect(1, 1, 3, 3));
}

TEST(View, FrameSidesAndShadow) {
    auto bitmap = WhiteBitmap(60, 60);
    TCanvas canvas(bitmap.get());
    TfrxFrame frame;
    frame.SetTyp({ftLeft, ftTop});
    frame.SetWidth(3);
    frame.Draw(canvas, 10, 10, 40, 40, 1, 1);
    // Left line: three columns around x 10; its missing end side shortens it by 1, the square
    // cap lengthens it by 1.5, so it stops at row 40 (the bottom side would reach 41).
    EXPECT_EQ(canvas.GetPixel(10, 20), clBlack);
    EXPECT_EQ(canvas.GetPixel(9, 20), clBlack);
    EXPECT_EQ(canvas.GetPixel(11, 20), clBlack);
    EXPECT_EQ(canvas.GetPixel(12, 20), clWhite);
    EXPECT_EQ(canvas.GetPixel(8, 20), clWhite);
    EXPECT_EQ(canvas.GetPixel(10, 41), clWhite);
    // The top side is black along row 10 and, like the left side, ends before column 41.
    EXPECT_EQ(canvas.GetPixel(20, 10), clBlack);
    EXPECT_EQ(canvas.GetPixel(41, 10), clWhite);
    EXPECT_EQ(canvas.GetPixel(9, 9), clBlack); // the corner is closed

    auto shadowBitmap = WhiteBitmap(60, 60);
    TCanvas shadow(shadowBitmap.get());
    TfrxFrame s;
    s.SetDropShadow(true);
    s.SetShadowColor(clRed);
    // The default shadow is a band 4 pixels wide, right of and below the frame, starting 4 pixels
    // in. It covers columns 40..43 from row 14 down and rows 40..43 from column 14 on; row 13 and
    // column 13 stay white.
    s.Draw(shadow, 10, 10, 40, 40, 1, 1);
    for (int x = 40; x <= 43; ++x) {
        EXPECT_EQ(shadow.GetPixel(x, 14), clRed) << x;
        EXPECT_EQ(shadow.GetPixel(x, 13), clWhite) << x;
    }
    EXPECT_EQ(shadow.GetPixel(44, 20), clWhite);
    for (int y = 40; y <= 43; ++y) {
        EXPECT_EQ(shadow.GetPixel(14, y), clRed) << y;
        EXPECT_EQ(shadow.GetPixel(13, y), clWhite) << y;
    }
    EXPECT_EQ(shadow.GetPixel(20, 44), clWhite);
}

TEST(View, SquareAndAltDotFramesDrawTheirMarks) {
    // Both styles are checked against the same period. With width 4, a mark starts at the left end
    // and again every 8 pixels.
    for (TfrxFrameStyle style : {fsSquare, fsAltDot}) {
        auto bitmap = WhiteBitmap(60, 20);
        TCanvas canvas(bitmap.get());
        TfrxFrame frame;
        frame.SetTyp({ftTop});
        frame.SetStyle(style);
        frame.SetWidth(4);
        frame.SetColor(clRed);
        frame.Draw(canvas, 10, 10, 50, 15, 1, 1);
        EXPECT_EQ(canvas.GetPixel(10, 10), clRed);   // a mark at the start
        EXPECT_EQ(canvas.GetPixel(14, 10), clWhite); // a gap of 4
        EXPECT_EQ(canvas.GetPixel(18, 10), clRed);   // the next mark 8 on
    }
}

// ---- Vector output --------------------------------------------------------------------------

TEST(View, VectorOutputClearsItsStateWhenDrawingRaises) {
    // The drawing throws, yet afterwards both GetVectorGraphic and GetVectorCanvas must leave the
    // metafile flag, the fill-on-metafile flag, Canvas and VC cleared, although drawing saw them
    // set.
    TFailingView view(nullptr);
    view.SetBounds(0, 0, 20, 10);
    EXPECT_THROW(view.GetVectorGraphic(true), EInvalidOperation);
    EXPECT_TRUE(view.SeenMetafile);
    EXPECT_FALSE(view.ObjAsMetafile());
    EXPECT_FALSE(view.DrawFillOnMetaFile());
    EXPECT_EQ(view.Canvas(), nullptr);
    EXPECT_THROW(view.GetVectorCanvas(), EInvalidOperation);
    EXPECT_TRUE(view.SeenVC);
    EXPECT_EQ(view.VC(), nullptr);

    TfrxView plain(nullptr);
    // A width of 20.4 gives a metafile 20 pixels wide. With true the red fill is drawn; with false
    // the metafile is empty because the view has no frame.
    plain.SetBounds(5, 5, 20.4L, 10);
    plain.SetColor(clRed);
    auto metafile = plain.GetVectorGraphic(true);
    EXPECT_EQ(metafile->GetWidth(), 20);
    EXPECT_FALSE(metafile->GetEmpty());
    EXPECT_TRUE(plain.GetVectorGraphic(false)->GetEmpty()); // no fill, no frame
    EXPECT_NE(plain.GetVectorCanvas(), nullptr);
    // A successful GetVectorCanvas does not keep its canvas in VC either.
    EXPECT_EQ(plain.VC(), nullptr);
}

// ---- Shapes ---------------------------------------------------------------------------------

TEST(ShapeView, CornersTriangleAndNothingVisible) {
    auto bitmap = WhiteBitmap(120, 60);
    TCanvas canvas(bitmap.get());
    TfrxShapeView shape(nullptr);
    shape.SetShape(skRoundRectangle);
    shape.SetBounds(0, 0, 100, 40);
    shape.Draw(canvas, 1, 1, 0, 0);
    // The round-rectangle corner follows Curve: 10 by default and 20 with Curve 2.
    EXPECT_EQ(shape.CornerSize(), 10);
    shape.SetCurve(2);
    EXPECT_EQ(shape.CornerSize(), 20);

    auto blank = WhiteBitmap(120, 60);
    TCanvas blankCanvas(blank.get());
    // With no fill colour and frame colour clNone, none of the five shapes puts a pixel on the
    // canvas, so one scan covers them all.
    TfrxShapeView invisible(nullptr);
    invisible.SetBounds(5, 5, 100, 40);
    invisible.Frame()->SetColor(clNone);
    for (TfrxShapeKind k : {skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond}) {
        invisible.SetShape(k);
        invisible.Draw(blankCanvas, 1, 1, 0, 0);
    }
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(blankCanvas.GetPixel(x, y), clWhite) << x << "," << y;

    auto tri = WhiteBitmap(120, 60);
    TCanvas triCanvas(tri.get());
    TfrxShapeView triangle(nullptr);
    triangle.SetShape(skTriangle);
    // The apex lies at 10 + 40 / 2 = 30 on the top row, 10. The base runs along the bottom row, 10
    // + 40 − 1 = 49. Pixel 12,12 falls outside the left slope.
    triangle.SetBounds(10, 10, 40, 40);
    triangle.SetColor(clRed);
    triangle.Frame()->SetColor(clRed);
    triangle.Draw(triCanvas, 1, 1, 0, 0);
    EXPECT_EQ(triCanvas.GetPixel(30, 10), clRed); // apex at X + DX/2 on the top edge
    EXPECT_EQ(triCanvas.GetPixel(12, 12), clWhite);
    EXPECT_EQ(triCanvas.GetPixel(12, 49), clRed); // base on the bottom edge
}

// Even a gradient with equal ends paints only inside the ellipse, so corner pixel 1,1 stays white.
// The figure clip it used is gone afterwards.
TEST(ShapeView, GradientFillIsClippedToTheFigure) {
    auto bitmap = WhiteBitmap(60, 60);
    TCanvas canvas(bitmap.get());
    TfrxShapeView shape(nullptr);
    shape.SetShape(skEllipse);
    shape.SetBounds(0, 0, 50, 50);
    shape.Frame()->SetColor(clNone);
    shape.SetFillType(ftGradient);
    auto* g = static_cast<TfrxGradientFill*>(shape.Fill());
    g->SetStartColor(clRed);
    g->SetEndColor(clRed);
    shape.Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(canvas.GetPixel(25, 25), clRed);
    EXPECT_EQ(canvas.GetPixel(1, 1), clWhite); // outside the ellipse
    EXPECT_FALSE(canvas.HasClip());
    EXPECT_TRUE(canvas.ClipFigures().empty());
}

// Each shape kind drawn with a double frame must hand back its original bounds and frame style.
TEST(ShapeView, DoubleFrameRestoresBoundsOnEveryPath) {
    auto bitmap = WhiteBitmap(100, 100);
    TCanvas canvas(bitmap.get());
    TfrxShapeView shape(nullptr);
    shape.SetBounds(10, 10, 60, 50);
    shape.Frame()->SetStyle(fsDouble);
    for (TfrxShapeKind k : {skRectangle, skTriangle, skDiamond, skDiagonal1}) {
        shape.SetShape(k);
        shape.Draw(canvas, 1, 1, 0, 0);
        EXPECT_EQ(shape.Left(), 10);
        EXPECT_EQ(shape.Top(), 10);
        EXPECT_EQ(shape.Width(), 60);
        EXPECT_EQ(shape.Height(), 50);
        EXPECT_EQ(shape.Frame()->Style(), fsDouble);
    }
    // A NaN width makes the second drawing raise; the bounds still come back.
    shape.SetShape(skRectangle);
    shape.Frame()->SetWidth(std::numeric_limits<long double>::quiet_NaN());
    EXPECT_THROW(shape.Draw(canvas, 1, 1, 0, 0), EInvalidOp);
    EXPECT_EQ(shape.Left(), 10);
    EXPECT_EQ(shape.Width(), 60);
    EXPECT_EQ(shape.Frame()->Style(), fsDouble);
}

// Curve takes no part in Diff. TfrxShapeView also lacks csDefaultDiff, which a plain view carries.
TEST(ShapeView, DiffComparesShapeNotCurve) {
    TfrxShapeView a(nullptr), b(nullptr);
    a.SetCurve(5);
    EXPECT_EQ(a.Diff(&b), u"");
    a.SetShape(skDiamond);
    EXPECT_EQ(a.Diff(&b), u" Shape=\"4\"");
    EXPECT_FALSE(a.frComponentStyle().Contains(csDefaultDiff));
    EXPECT_TRUE(TfrxView(nullptr).frComponentStyle().Contains(csDefaultDiff));
}

// A shape class of its own name, so that loading finds the root's class in the registry.
class TSavedShape : public TfrxShapeView {
    VGL_CLASS(TSavedShape, TfrxShapeView)
    explicit TSavedShape(TComponent* owner) : TfrxShapeView(owner) {}
};
VGL_DEFINE_CLASS(TSavedShape) {}

TEST(ShapeView, SaveAndLoadRoundTrip) {
    // Loading creates the root from the class name in the saved text, so TSavedShape must be in
    // the registry first.
    RegisterClass(&TSavedShape::StaticClassInfo());
    TSavedShape shape(nullptr);
    shape.SetName(u"Shape1");
    shape.SetBounds(1, 2, 30, 40);
    shape.SetShape(skEllipse);
    shape.SetFillType(ftGlass);
    static_cast<TfrxGlassFill*>(shape.Fill())->SetColor(clWhite);
    shape.Frame()->SetTyp({ftLeft, ftTop});
    shape.Frame()->SetWidth(2);
    shape.Frame()->BottomLine()->SetColor(clRed);
    shape.Hyperlink()->SetKind(hkDetailPage);
    shape.Hyperlink()->SetDetailPage(u"P<2>");
    shape.SetTagStr(u"t\"ag");
    shape.Processing()->SetProcessAt(paPageFinished);

    // The saved form must be well-formed XML, must write AllowVectorExport and must leave out
    // Printable.
    const std::string saved = Saved(shape);
    EXPECT_EQ(XmlLint(saved), "") << saved;
    EXPECT_NE(saved.find("AllowVectorExport"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Printable"), std::string::npos) << saved;
    TSavedShape loaded(nullptr);
    Load(loaded, saved);
    // Saving the loaded copy must give back the same text, and Diff against the source must be
    // empty, so no property is lost or reset on the way.
    EXPECT_EQ(Saved(loaded), saved);
    EXPECT_EQ(loaded.FillType(), ftGlass);
    EXPECT_EQ(loaded.Color(), clWhite); // a white glass fill survives
    EXPECT_EQ(loaded.Frame()->BottomLine()->Color(), clRed);
    EXPECT_EQ(loaded.Frame()->LeftLine()->Width(), 2);
    EXPECT_EQ(loaded.Hyperlink()->DetailPage(), u"P<2>");
    EXPECT_EQ(loaded.Diff(&shape), u"");
}

} // namespace
} // namespace vgl

namespace vgl {
namespace {

using test::ShellWithErrors;

// A fixture page: every gradient style in the first row, every frame style (all four sides,
// width 2, one with a shadow) in the second, drawn through the views at `scale`.
std::unique_ptr<TBitmap> FixturePage(long double scale) {
    // The bitmap grows with scale: 400 × 100 units give 400 × 100 pixels at 1 and 1250 × 312 at
    // 3.125, because 312.5 goes to the even side.
    auto bitmap = WhiteBitmap(DeviceInt(400 * scale), DeviceInt(100 * scale));
    TCanvas canvas(bitmap.get());
    // One 40-unit square per gradient style, 50 units apart, for each style numbered 0 up to
    // gsHorizCenter. The cast from i assumes the styles are numbered from 0 in that order.
    for (int i = 0; i <= gsHorizCenter; ++i) {
        TfrxView view(nullptr);
        view.SetBounds(5 + 50 * i, 5, 40, 40);
        view.SetFillType(ftGradient);
        auto* g = static_cast<TfrxGradientFill*>(view.Fill());
        g->SetStartColor(0x2040FF);
        g->SetEndColor(0xFF8000);
        g->SetGradientStyle(TfrxGradientStyle(i));
        view.Draw(canvas, scale, scale, 0, 0);
    }
    for (int i = 0; i <= fsSquare; ++i) {
        TfrxView view(nullptr);
        view.SetBounds(5 + 50 * i, 55, 40, 40);
        view.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
        view.Frame()->SetStyle(TfrxFrameStyle(i));
        view.Frame()->SetWidth(2);
        view.Frame()->SetColor(0x803000);
        // Only the solid frame gets a drop shadow, so the picture shows the shadow exactly once.
        view.Frame()->SetDropShadow(i == fsSolid);
        view.Draw(canvas, scale, scale, 0, 0);
    }
    return bitmap;
}

TEST(View, FixturePagesEqualTheirExpectedPictures) {
    // The check needs the compare tool to count differing pixels, so the test is skipped when the
    // tool is absent.
    if (ShellWithErrors("command -v compare").empty())
        GTEST_SKIP() << "ImageMagick compare is not installed";
    for (const char* name : {"1", "3.125"}) {
        const long double scale = std::stold(name);
        auto page = FixturePage(scale);
        const std::vector<std::uint8_t> bytes = page->SaveToBytes();
        // The process id in the temporary name keeps test runs that overlap from writing over each
        // other's file.
        const std::string actual = "/tmp/view_fixture_" + std::to_string(getpid()) + "_" + name + ".bmp";
        std::ofstream(actual, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::string expected = std::string(VGL_TEST_DATA_DIR) + "/view_fixture_" + name + ".png";
        // With VGL_UPDATE_EXPECTED set, the current drawing is first converted into the expected
        // picture. The comparison that follows then passes and the stored image is renewed.
        if (std::getenv("VGL_UPDATE_EXPECTED"))
            ShellWithErrors("convert '" + actual + "' '" + expected + "'");
        // -metric AE prints the count of differing pixels; anything but 0 for a scale fails the
        // test.
        const std::string metric = ShellWithErrors("compare -metric AE '" + actual + "' '" + expected + "' null:");
        // The temporary bitmap is removed before the check, so it is deleted whether or not the
        // pictures match.
        std::filesystem::remove(actual);
        EXPECT_EQ(metric, "0") << "scale " << name;
    }
}

} // namespace
} // namespace vgl
