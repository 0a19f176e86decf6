/*
 * Tests for copying and pasting through the in-place editors. Selected memos are exchanged with
 * the process clipboard as tab-separated cells in rows, ordered by position. Objects at the same
 * place count once. A copy into a buffer becomes one line of UTF-16 without a byte-order mark.
 * Other tests cover which clipboard formats memos and pictures accept, and pictures passing as
 * bitmaps or as the library's own picture format. They also check that the selection is restored
 * when a paste raises and that the preview edits only editable pictures. The fixture clears the
 * clipboard before and after each test.
 */
#include "report/ui/in_place_copy_paste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/report/ui/in_place_fixture.h"
#include "tests/report/ui/ui_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::InPlaceEditorsTest;

using test::Narrow;

std::unique_ptr<TBitmap> Filled(int side, TColor color) {
    auto bitmap = std::make_unique<TBitmap>(side, side);
    bitmap->Canvas().Brush().SetColor(color);
    bitmap->Canvas().FillRect(Rect(0, 0, side, side));
    return bitmap;
}

class CopyPasteTest : public InPlaceEditorsTest {
protected:
    // Clearing on both sides keeps one test's clipboard contents out of the next.
    CopyPasteTest() { Clipboard().Clear(); }
    ~CopyPasteTest() override { Clipboard().Clear(); }

    // Adds a memo 50 wide on the page and selects it. The order of the calls is the selection's
    // order.
    TfrxMemoView* AddMemo(long double top, long double left, const char16_t* text, long double height = 20) {
        auto* memo = new TfrxMemoView(Page);
        memo->SetParent(Page);
        memo->SetBounds(left, top, 50, height);
        memo->SetText(text);
        Selection.Add(memo);
        return memo;
    }
    TfrxPictureView* AddPicture(long double top, long double left) {
        auto* picture = new TfrxPictureView(Page);
        picture->SetParent(Page);
        picture->SetBounds(left, top, 50, 20);
        // Every added picture is 8 pixels wide, so a width of 8 shows that a paste left it alone.
        picture->Picture()->SetGraphic(Filled(8, clRed).get());
        Selection.Add(picture);
        return picture;
    }
    TfrxComponentEditorsManager& EditorsOf(const TfrxComponent& object) {
        // A missing manager throws, so the tests never call through a null pointer.
        TfrxComponentEditorsManager* manager = frxFindComponentEditors(Editors.get(), &object);
        if (!manager)
            throw std::runtime_error("no editors");
        return *manager;
    }
    // The first selected object's editors drive every group operation.
    TfrxComponent* First() const { return dynamic_cast<TfrxComponent*>(Selection.Items(0)); }
};

// ---- The clipboard exchange of memos and groups ----------------------------------------------

enum TOperation { opCopy, opCopyToBuffer, opPaste };

struct TObjectRow {
    bool IsPicture;
    long double Top, Left;
    const char16_t* Text;
    long double Height = 20;
};

struct TExchangeCase {
    const char* Name;
    std::vector<TObjectRow> Objects; // selected in this order
    TOperation Operation;
    const char16_t* Input;              // the clipboard's text before a paste
    const char16_t* Output;             // the clipboard's (or the buffer's) text after a copy
    std::vector<const char16_t*> Texts; // each memo's text after a paste, in the objects' order
};

class ClipboardExchange : public CopyPasteTest, public ::testing::WithParamInterface<TExchangeCase> {};

TEST_P(ClipboardExchange, GoesThroughTheProcessClipboard) {
    const TExchangeCase& c = GetParam();
    std::vector<TfrxMemoView*> memos;
    for (const TObjectRow& row : c.Objects)
        if (row.IsPicture)
            AddPicture(row.Top, row.Left);
        else
            memos.push_back(AddMemo(row.Top, row.Left, row.Text, row.Height));
    // Kept so the test can check that the operation leaves the selection as large as it found it.
    const int selected = Selection.Count();
    TfrxComponentEditorsManager& editors = EditorsOf(*First());
    switch (c.Operation) {
    case opCopy:
        Clipboard().SetAsText(u"before");
        editors.CopyContent(First(), Params);
        EXPECT_EQ(Narrow(Clipboard().AsText()), Narrow(c.Output));
        // A clipboard copy puts both Unicode and ANSI text, in that order.
        EXPECT_EQ(Clipboard().Formats(), (std::vector<TClipboardFormat>{CF_UNICODETEXT, CF_TEXT}));
        break;
    case opCopyToBuffer: {
        TMemoryStream buffer;
        editors.CopyContent(First(), Params, &buffer);
        const String expected = c.Output;
        // Each UTF-16 unit takes two bytes, low byte first: "a b" needs 6 bytes.
        ASSERT_EQ(buffer.GetSize(), std::int64_t(expected.size() * 2)); // no byte-order mark
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(buffer.Bytes()[2 * i], expected[i] & 0xFF);
            EXPECT_EQ(buffer.Bytes()[2 * i + 1], expected[i] >> 8);
        }
        break;
    }
    case opPaste:
        Clipboard().SetAsText(c.Input);
        Params.Modified = false;
        editors.PasteContent(First(), Params);
        ASSERT_EQ(memos.size(), c.Texts.size());
        for (std::size_t i = 0; i < memos.size(); ++i)
            EXPECT_EQ(Narrow(memos[i]->Text()), Narrow(c.Texts[i])) << "memo " << i;
        EXPECT_TRUE(Params.Modified);
        break;
    }
    EXPECT_EQ(Params.SelectionList, &Selection);
    EXPECT_EQ(Selection.Count(), selected);
}

// Memos with the same top are tab-separated cells, and a new top starts a new line: (0,0), (0,50),
// (20,0) give "m1\tm2\r\nm3". Objects within a hundredth of each other's place count once, and
// only the first is copied or pasted. In CellsOfTwoLines, sorting by position gives 1, 2, 3, 4,
// which take a, b, c, d. A leading tab still pastes an empty text into the first memo.
const TExchangeCase kExchangeCases[] = {
    {"RowsAndCells",
     {{false, 0, 0, u"m1"}, {false, 0, 50, u"m2"}, {false, 20, 0, u"m3"}},
     opCopy,
     nullptr,
     u"m1\tm2\r\nm3",
     {}},
    {"OneOfTwoAtTheSamePlaceIsCopied",
     {{false, 0, 0, u"m1"}, {false, 0.001L, 0.004L, u"m2"}},
     opCopy,
     nullptr,
     u"m1",
     {}},
    {"OneOfTwoAtTheSamePlaceIsPasted",
     {{false, 0, 0, u"m1"}, {false, 0.001L, 0.004L, u"m2"}},
     opPaste,
     u"x\ty",
     nullptr,
     {u"x\r\n", u"m2\r\n"}},
    {"TwoLinesToABufferAsOneLine", {{false, 0, 0, u"a\r\nb"}}, opCopyToBuffer, nullptr, u"a b", {}},
    {"TwoLinesToTheClipboard", {{false, 0, 0, u"a\r\nb"}}, opCopy, nullptr, u"a\r\nb", {}},
    {"TextWithoutTabOntoOneRow",
     {{false, 0, 0, u"a"}, {false, 0, 50, u"b"}},
     opPaste,
     u"whole text",
     nullptr,
     {u"whole text\r\n", u"b\r\n"}},
    {"TheRestOfATabbedLineIsSkipped",
     {{false, 0, 0, u"a"}, {false, 20, 0, u"b"}},
     opPaste,
     u"x\ty",
     nullptr,
     {u"x\r\n", u"b\r\n"}},
    {"AMemoAboveAPictureLeavesTheText", {{false, 0, 0, u"m1"}, {true, 20, 0, nullptr}}, opCopy, nullptr, u"m1\r\n", {}},
    {"CellsOfTwoLines",
     {{false, 20, 50, u"4"}, {false, 0, 0, u"1"}, {false, 20, 0, u"3"}, {false, 0, 50, u"2"}},
     opPaste,
     u"a\tb\r\nc\td",
     nullptr,
     {u"d\r\n", u"a\r\n", u"c\r\n", u"b\r\n"}},
    {"TheFirstIsAlwaysPasted", {{false, 0, 0, u"a"}, {false, 0, 50, u"b"}}, opPaste, u"\tz", nullptr, {u"", u"z\r\n"}},
    {"AnEmptyCellLeavesALaterObject",
     {{false, 0, 0, u"a"}, {false, 0, 50, u"b"}},
     opPaste,
     u"x\t",
     nullptr,
     {u"x\r\n", u"b\r\n"}},
    {"NegativeTopsInTheirOrder",
     {{false, -5, 0, u"m-5", 4}, {false, -10, 0, u"m-10", 4}},
     opCopy,
     nullptr,
     u"m-10\r\nm-5",
     {}},
    {"LargeTopsInTheirOrder",
     {{false, 10000000, 0, u"far"}, {false, 2000000, 0, u"near"}},
     opCopy,
     nullptr,
     u"near\r\nfar",
     {}},
    {"ACopyCountsARowBottomWithinATenThousandth",
     {{false, 0, 0, u"a"}, {false, 19.99995L, 50, u"b"}},
     opCopy,
     nullptr,
     u"a\r\nb",
     {}},
    {"APasteHasNoTolerance",
     {{false, 0, 0, u"a"}, {false, 19.99995L, 50, u"b"}},
     opPaste,
     u"x\ty",
     nullptr,
     {u"x\r\n", u"y\r\n"}},
};
// In the last two rows, b's top of 19.99995 lies within a ten-thousandth of a's bottom at 20. The
// copy therefore starts a new line, while the paste keeps b in a's row and gives it y.
INSTANTIATE_TEST_SUITE_P(Rows, ClipboardExchange, ::testing::ValuesIn(kExchangeCases), test::RowName());

// Positions compare as numbers, with a hundredth's tolerance. SetBounds takes the left first, so b
// (top −10) comes first. Then c (top −5.004, left 1) comes before a (left 3), and d, within a
// hundredth of a's place, is dropped.
TEST(SortByPosition, ComparesPositionsAsNumbers) {
    TfrxSelectedObjectsList selection;
    TfrxMemoView a(nullptr), b(nullptr), c(nullptr), d(nullptr);
    a.SetBounds(3, -5, 10, 10);
    b.SetBounds(7, -10, 10, 10);
    c.SetBounds(1, -5.004L, 10, 10);      // a's top to the hundredth, further left
    d.SetBounds(3.001L, -4.999L, 10, 10); // a's place to the hundredth: dropped
    for (TfrxMemoView* memo : {&a, &b, &c, &d})
        selection.Add(memo);
    EXPECT_EQ(SortByPosition(selection), (std::vector<TfrxComponent*>{&b, &c, &a}));
    // The memos are declared after the list and destroyed before it, so the list is emptied while
    // they still exist.
    selection.Clear();
}

/// An editor of memos that fails every paste.
class TRaisingEditor : public TfrxInPlaceEditor {
public:
    using TfrxInPlaceEditor::TfrxInPlaceEditor;
    static String StaticEditorClassName() { return u"TRaisingEditor"; }
    // Every paste throws, to test a group paste that fails partway.
    void PasteContent(TfrxComponent*, TfrxInteractiveEventsParams&, TStream*, TfrxCopyPasteType) override {
        throw EInvalidOperation(u"The paste failed");
    }
};

TEST_F(CopyPasteTest, AnEditorRaisingDuringAGroupPasteLeavesTheSelectionAsItWas) {
    const TClass memoClass = &TfrxMemoView::StaticClassInfo();
    // Memos now get this editor. UseEditors rebuilds the designer's editors so the registration
    // takes effect.
    frxComponentEditorsInstance().Register(memoClass, {InPlaceEditorClass<TRaisingEditor>()});
    UseEditors(evDesigner);
    TfrxMemoView* first = AddMemo(0, 0, u"a");
    AddMemo(0, 50, u"b");
    Clipboard().SetAsText(u"x\ty");
    EXPECT_THROW(EditorsOf(*first).PasteContent(first, Params), EInvalidOperation);
    EXPECT_EQ(Params.SelectionList, &Selection);
    EXPECT_EQ(Selection.Count(), 2);
    EXPECT_TRUE(first->IsSelected());
    // Unregistering keeps the raising editor from reaching other tests.
    frxUnregisterComponentEditor(memoClass, InPlaceEditorClass<TRaisingEditor>());
}

TEST_F(CopyPasteTest, WithoutAnEditorListTheGroupRunsTheSingleCopy) {
    TfrxMemoView* first = AddMemo(0, 0, u"a");
    AddMemo(0, 50, u"b");
    TfrxComponentEditorsManager& editors = EditorsOf(*first);
    // With no editor list, only the first memo's text is copied, without the tab and the second
    // cell.
    Params.EditorsList = nullptr;
    editors.CopyContent(first, Params, nullptr, cptText);
    EXPECT_EQ(Clipboard().AsText(), u"a");
}

// ---- What may be pasted ----------------------------------------------------------------------

struct TAvailableCase {
    const char* Name;
    void (*Put)();
    bool IntoMemo, IntoPicture;
};

class PasteAvailable : public CopyPasteTest, public ::testing::WithParamInterface<TAvailableCase> {};

TEST_P(PasteAvailable, FollowsTheClipboardFormats) {
    GetParam().Put();
    EXPECT_EQ(EditorsOf(*Memo).IsPasteAvailable(Memo, Params), GetParam().IntoMemo);
    EXPECT_EQ(EditorsOf(*Picture).IsPasteAvailable(Picture, Params), GetParam().IntoPicture);
}

// The check looks only at the format, so any three bytes will do.
const std::uint8_t kSomeBytes[] = {1, 2, 3};
// Text formats are pasteable into memos only. A bitmap, a metafile picture and the library's
// picture format are pasteable into pictures only.
const TAvailableCase kAvailableCases[] = {
    {"Nothing", [] {}, false, false},
    {"UnicodeText", [] { Clipboard().SetAsBytes(CF_UNICODETEXT, kSomeBytes); }, true, false},
    {"AnsiText", [] { Clipboard().SetAsBytes(CF_TEXT, kSomeBytes); }, true, false},
    {"Bitmap", [] { Clipboard().Assign(*Filled(2, clRed)); }, false, true},
    {"MetafilePicture", [] { Clipboard().SetAsBytes(CF_METAFILEPICT, kSomeBytes); }, false, true},
    {"LibraryPicture", [] { Clipboard().SetAsBytes(PictureClipboardFormat(), kSomeBytes); }, false, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, PasteAvailable, ::testing::ValuesIn(kAvailableCases), test::RowName());

// ---- Pictures --------------------------------------------------------------------------------

TEST_F(CopyPasteTest, APictureGoesToAnotherPictureView) {
    Picture->Picture()->SetGraphic(Filled(8, clRed).get());
    auto* other = new TfrxPictureView(Band);
    other->SetParent(Band);
    EditorsOf(*Picture).CopyContent(Picture, Params);
    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    Params.Modified = false;
    EditorsOf(*other).PasteContent(other, Params);
    EXPECT_TRUE(Params.Modified);
    const auto* pasted = dynamic_cast<const TBitmap*>(other->Picture()->GetGraphic());
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetWidth(), 8);
    EXPECT_EQ(ColorToRGB(pasted->GetPixel(4, 4)), ColorToRGB(clRed));
}

// The library's format carries a PNG file's bytes. Bytes that are not a picture throw
// EInvalidGraphic, and the earlier 5-wide picture stays.
TEST_F(CopyPasteTest, TheLibrarysPictureFormatIsReadByItsFileForm) {
    TPngImage png;
    png.Assign(*Filled(5, clBlue));
    Clipboard().SetAsBytes(PictureClipboardFormat(), png.SaveToBytes());
    EditorsOf(*Picture).PasteContent(Picture, Params);
    ASSERT_NE(dynamic_cast<const TPngImage*>(Picture->Picture()->GetGraphic()), nullptr);
    EXPECT_EQ(Picture->Picture()->GetWidth(), 5);

    Clipboard().SetAsBytes(PictureClipboardFormat(), kSomeBytes);
    EXPECT_THROW(EditorsOf(*Picture).PasteContent(Picture, Params), EInvalidGraphic);
    EXPECT_EQ(Picture->Picture()->GetWidth(), 5);
}

// Text alone is not a picture, so the paste sets neither Modified nor Refresh.
TEST_F(CopyPasteTest, WithoutAPictureOnTheClipboardNothingChanges) {
    Picture->Picture()->SetGraphic(Filled(8, clRed).get());
    Clipboard().SetAsText(u"text");
    Params.Modified = Params.Refresh = false;
    EditorsOf(*Picture).PasteContent(Picture, Params);
    EXPECT_EQ(Picture->Picture()->GetWidth(), 8);
    EXPECT_FALSE(Params.Modified);
    EXPECT_FALSE(Params.Refresh);
}

// In the preview a group paste fills only the picture views marked ferAllowInPreview. The locked
// view and the memo are skipped.
TEST_F(CopyPasteTest, AGroupPasteFillsTheSelectedPictureViewsThePreviewLetsEdit) {
    UseEditors(evPreview);
    TfrxPictureView* first = AddPicture(0, 0);
    TfrxPictureView* second = AddPicture(0, 50);
    TfrxPictureView* locked = AddPicture(0, 100);
    AddMemo(20, 0, u"m");
    first->SetEditable({ferAllowInPreview});
    second->SetEditable({ferAllowInPreview});
    Clipboard().Assign(*Filled(3, clGreen));
    EditorsOf(*first).PasteContent(first, Params);
    EXPECT_EQ(first->Picture()->GetWidth(), 3);
    EXPECT_EQ(second->Picture()->GetWidth(), 3);
    EXPECT_EQ(locked->Picture()->GetWidth(), 8); // not editable in the preview
}

} // namespace
} // namespace vgl
