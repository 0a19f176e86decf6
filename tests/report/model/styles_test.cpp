/*
 * Checks the report style collection: a new style's defaults, names kept unique regardless of
 * case, how the reported colour depends on the fill kind, copying between collections, saving and
 * loading a style sheet, and how a report stores its styles. Most tests build styles through the
 * fixture's Fill, save them to a memory stream, and compare the saved bytes before and after a
 * reload. The last test attaches the styles to a report and checks that objects naming a style the
 * collection lacks lose that name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "report/model/data_page.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/model/styles.h"
#include "script/engine/initialization.h"
#include "tests/report/model/model_test_support.h"
#include "tests/report/model/service_doubles.h"
#include "tests/report/model/service_doubles_suite.h"

namespace vgl {
namespace {

// Copies the stream's whole buffer from offset zero, whatever its position, so saved output can be
// searched as text and compared byte for byte.
std::string Bytes(TMemoryStream& stream) {
    const auto* p = reinterpret_cast<const char*>(stream.Memory());
    return std::string(p, p + stream.GetSize());
}

class StylesTest : public test::ServiceDoublesSuite {
protected:
    /// Two styles: "Header" bold on a yellow brush with a full frame, "Note" on a gradient with
    /// only the font applied.
    static void Fill(TfrxStyles& styles) {
        TfrxStyleItem* header = styles.Add();
        header->SetName(u"Header");
        header->Font()->SetStyle(TFontStyles{fsBold});
        header->SetColor(clYellow);
        header->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
        TfrxStyleItem* note = styles.Add();
        note->SetName(u"Note");
        note->SetFillType(ftGradient);
        // The cast holds only because SetFillType(ftGradient) came first and replaced the fill
        // with a gradient.
        static_cast<TfrxGradientFill*>(note->Fill())->SetEndColor(clRed);
        note->SetApplyFill(false);
        note->SetApplyFrame(false);
    }
};

TEST_F(StylesTest, NamesAreUniqueWithoutRegardToCase) {
    TfrxStyles styles;
    TfrxStyleItem* first = styles.Add();
    EXPECT_EQ(first->Font()->GetName(), u"Arial");
    EXPECT_EQ(first->Font()->GetSize(), 10);
    EXPECT_EQ(first->Font()->GetCharset(), DEFAULT_CHARSET);
    EXPECT_TRUE(first->ApplyFont() && first->ApplyFill() && first->ApplyFrame());
    EXPECT_EQ(first->FillType(), ftBrush);
    // Before the style has a name, its inherited name is the base collection item's own answer;
    // after CreateUniqueName it becomes the style's name.
    EXPECT_EQ(first->GetInheritedName(), first->TfrxCollectionItem::GetInheritedName());

    // Unique names are "Style" plus a number: this one gets Style1, and the second style, with
    // Style1 taken, gets Style2.
    first->CreateUniqueName();
    EXPECT_EQ(first->Name(), u"Style1");
    EXPECT_EQ(first->GetInheritedName(), u"Style1");
    TfrxStyleItem* second = styles.Add();
    // "style1" differs from "Style1" only in case, so it is refused with the clDupName message and
    // the name stays empty.
    try {
        second->SetName(u"style1");
        FAIL() << "a duplicate name was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), frxResourcesInstance().Get(u"clDupName"));
    }
    EXPECT_EQ(second->Name(), u"");
    second->CreateUniqueName();
    EXPECT_EQ(second->Name(), u"Style2");
    // A NUL is saved as a blank, so a name that differs from another only there is the same.
    second->SetName(String(u"A\0b", 3));
    EXPECT_EQ(second->Name(), u"A b");
    EXPECT_THROW(first->SetName(u"a B"), Exception);
    second->SetName(u"Style2");
    first->SetName(u"STYLE1"); // renaming itself is no duplicate
    EXPECT_EQ(styles.Find(u"style2"), second);
    EXPECT_EQ(styles.Find(u"Style3"), nullptr);
    // GetList clears the list before filling it, so "stale" is gone; names come in collection
    // order, each ended by CRLF.
    TStringList list;
    list.Add(u"stale");
    styles.GetList(list);
    EXPECT_EQ(list.Text(), u"STYLE1\r\nStyle2\r\n");
}

TEST_F(StylesTest, ColorFollowsTheFillKind) {
    TfrxStyles styles;
    TfrxStyleItem* style = styles.Add();
    // A new style has a brush fill but reports clNone until a colour is set.
    EXPECT_EQ(style->Color(), clNone);
    style->SetColor(clYellow);
    EXPECT_EQ(style->Color(), clYellow);
    style->SetFillType(ftGradient);
    auto* gradient = dynamic_cast<TfrxGradientFill*>(style->Fill());
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(style->Color(), gradient->GetColor());
    style->SetColor(clRed); // only a brush fill takes a colour
    EXPECT_EQ(style->Color(), gradient->GetColor());
    style->SetFillType(ftGlass);
    EXPECT_EQ(style->Color(), clNone);

    // SetFill with a brush switches the kind back to ftBrush and takes the brush's back colour as
    // the style's colour.
    TfrxBrushFill brush;
    brush.SetBackColor(clBlue);
    style->SetFill(&brush);
    EXPECT_EQ(style->FillType(), ftBrush);
    EXPECT_EQ(style->Color(), clBlue);

    TfrxStyles copy;
    Fill(copy);
    TfrxStyleItem* other = styles.Add();
    // Assign copies the name, fill kind and apply flags of the second item, "Note".
    other->Assign(copy.Items(1));
    EXPECT_EQ(other->Name(), u"Note");
    EXPECT_EQ(other->FillType(), ftGradient);
    EXPECT_FALSE(other->ApplyFill());
    // A copy may not take a name the collection already has.
    EXPECT_THROW(style->Assign(other), Exception);
}

TEST_F(StylesTest, StyleSheetRoundTripsAndOtherRootsLoadNothing) {
    TfrxStyles styles;
    styles.SetName(u"Sheet");
    Fill(styles);
    TMemoryStream stream;
    styles.SaveToStream(stream);
    const std::string saved = Bytes(stream);
    EXPECT_EQ(test::XmlLint(saved), "");
    EXPECT_NE(saved.find("<style Name=\"Sheet\">"), std::string::npos) << saved;

    TfrxStyles loaded;
    // Loading replaces the contents, so this style is gone afterwards.
    loaded.Add()->SetName(u"Old");
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Name(), u"Sheet");
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.Find(u"Old"), nullptr);
    EXPECT_EQ(loaded.Items(0)->Color(), clYellow);
    EXPECT_EQ(loaded.Items(0)->Font()->GetStyle(), TFontStyles{fsBold});
    EXPECT_EQ(loaded.Items(0)->Frame()->Typ(), (TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom}));
    EXPECT_EQ(loaded.Items(1)->FillType(), ftGradient);
    EXPECT_EQ(static_cast<TfrxGradientFill*>(loaded.Items(1)->Fill())->EndColor(), clRed);
    EXPECT_FALSE(loaded.Items(1)->ApplyFrame());
    TMemoryStream again;
    loaded.SaveToStream(again);
    // Saving what was loaded gives the same bytes as the first save.
    EXPECT_EQ(Bytes(again), saved);

    // The root here is "styles", not the "style" root this collection writes; loading it still
    // empties the collection.
    const std::string other = "<?xml version=\"1.0\"?><styles Name=\"X\"><item Name=\"A\"/></styles>";
    TMemoryStream wrong;
    wrong.WriteBuffer(other.data(), other.size());
    wrong.SetPosition(0);
    loaded.LoadFromStream(wrong);
    EXPECT_EQ(loaded.Count(), 0);
}

// An empty font name is no name the stored form can carry: the style keeps its font's name, so
// what it saves reads back as itself.
TEST_F(StylesTest, EmptyFontNameKeepsTheFontName) {
    const std::string text = "<?xml version=\"1.0\"?><style Name=\"S\"><item Name=\"A\" Font.Name=\"\"/>"
                             "<item Name=\"B\" Font.Name=\"Courier New\"/></style>";
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), text.size());
    stream.SetPosition(0);
    TfrxStyles styles;
    styles.LoadFromStream(stream);
    ASSERT_EQ(styles.Count(), 2);
    // The empty Font.Name leaves the default Arial in place.
    EXPECT_EQ(styles.Items(0)->Font()->GetName(), u"Arial");
    EXPECT_EQ(styles.Items(1)->Font()->GetName(), u"Courier New");
    // Setting an empty name on the font is ignored, so Courier New stays.
    styles.Items(1)->Font()->SetName(u"");
    EXPECT_EQ(styles.Items(1)->Font()->GetName(), u"Courier New");

    TMemoryStream first;
    styles.SaveToStream(first);
    TfrxStyles loaded;
    first.SetPosition(0);
    loaded.LoadFromStream(first);
    TMemoryStream second;
    loaded.SaveToStream(second);
    EXPECT_EQ(Bytes(second), Bytes(first));
}

TEST_F(StylesTest, ReportStoresItsStylesAndApplyForgetsMissingOnes) {
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    auto* data = new TfrxDataPage(&report);
    data->SetParent(&report);
    data->SetName(u"Data");
    auto* page = new TfrxReportPage(&report);
    page->SetParent(&report);
    page->SetName(u"Page1");
    auto* kept = new TfrxMemoView(&report);
    kept->SetParent(page);
    kept->SetName(u"Kept");
    auto* lost = new TfrxMemoView(&report);
    lost->SetParent(page);
    lost->SetName(u"Lost");

    TfrxStyles source;
    Fill(source);
    // "note" matches "Note" without regard to case and is kept; "Gone" matches nothing and is
    // cleared once the report takes the styles.
    kept->SetStyle(u"note");
    lost->SetStyle(u"Gone");
    report.SetStyles(&source);
    EXPECT_EQ(report.Styles()->Count(), 2);
    EXPECT_EQ(report.Styles()->Report(), &report);
    EXPECT_EQ(kept->Style(), u"note");
    EXPECT_EQ(lost->Style(), u"");

    TMemoryStream stream;
    report.SaveToStream(stream);
    const std::string saved = Bytes(stream);
    // The report writes its styles under a Styles element with an empty Name.
    EXPECT_NE(saved.find("<Styles Name=\"\">"), std::string::npos) << saved;
    TfrxReport copy;
    copy.EngineOptions()->SetNewSilentMode(simSilent);
    stream.SetPosition(0);
    copy.LoadFromStream(stream);
    EXPECT_EQ(copy.Errors().Text(), u"");
    ASSERT_EQ(copy.Styles()->Count(), 2);
    EXPECT_EQ(copy.Styles()->Items(1)->FillType(), ftGradient);
    TMemoryStream again;
    copy.SaveToStream(again);
    EXPECT_EQ(Bytes(again), saved);

    // Passing null empties the report's collection, and the saved report then has no Styles
    // element at all.
    report.SetStyles(nullptr);
    EXPECT_EQ(report.Styles()->Count(), 0);
    TMemoryStream without;
    report.SaveToStream(without);
    EXPECT_EQ(Bytes(without).find("Styles"), std::string::npos);
    // Clear empties the loaded report's styles as well.
    copy.Clear();
    EXPECT_EQ(copy.Styles()->Count(), 0);
}

} // namespace
} // namespace vgl
