/*
 * Tests for the preview page store, which keeps a prepared report as an XML document. A source
 * page copies each printable template object and registers the copy in a dictionary under a short
 * alias. Each page item then stores only what differs from that copy, and reading a page back
 * rebuilds full components. Read pages sit in a cache that one page can be locked into. With the
 * file cache on, earlier page items can be unloaded to a temp file. Most tests build the fixture's
 * page and run it through the store with `f.Run` a given number of times before checking the
 * document or the pages read back.
 */
#include "report/model/preview_pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/report/model/model_test_support.h"
#include "tests/report/model/preview_pages_fixture.h"

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_serializer.h"
#include "report/model/engine.h"
#include "report/model/report_page.h"

namespace vgl {
namespace {

using test::PreviewPagesTest;

// Sets AutoIndent on the document itself, so later saves of the same document are indented too.
// The bytes are copied by the stream's size, so the string holds exactly what was saved and can be
// compared byte for byte with the expected file.
std::string DocumentText(TfrxXMLDocument& doc) {
    doc.AutoIndent = true;
    TMemoryStream stream;
    doc.SaveToStream(stream);
    const auto* bytes = reinterpret_cast<const char*>(stream.Memory());
    return std::string(bytes, bytes + stream.GetSize());
}

// Returns whatever FindObject gives, possibly null; callers check the result themselves.
TfrxComponent* Child(TfrxComponent* parent, const String& name) {
    return parent->FindObject(name);
}

// ---- Source pages ------------------------------------------------------------------------------

TEST_F(PreviewPagesTest, SourcePageNamesEveryPrintableObjectInTheDictionary) {
    // The link runs both ways: each template object's OriginalComponent is its copy in the source
    // page, and the copy's OriginalComponent is the template object.
    Fixture f(Report());
    Pages().AddSourcePage(f.Page);
    ASSERT_EQ(Pages().SourcePageCount(), 1);
    TfrxComponent* source = Pages().SourcePages(0);
    EXPECT_EQ(source->OriginalComponent(), f.Page);
    EXPECT_EQ(source->Name(), u"Page1");

    struct Expected {
        TfrxComponent* Original;
        const char16_t* Alias;
    };
    // Aliases count per kind: the two bands are b1 and b2, and each other kind starts at 1. The
    // dictionary's source name joins the source page index, here Page0, with the template object's
    // name.
    for (const Expected& e : {Expected{f.Header, u"b1"}, Expected{f.Band, u"b2"}, Expected{f.Memo, u"m1"},
                              Expected{f.Line, u"l1"}, Expected{f.Shape, u"s1"}, Expected{f.Picture, u"p1"}}) {
        SCOPED_TRACE(StringToUtf8(e.Original->Name()));
        TfrxComponent* copy = e.Original->OriginalComponent();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->OriginalComponent(), e.Original);
        EXPECT_EQ(copy->Name(), e.Original->Name());
        EXPECT_EQ(e.Original->AliasName(), e.Alias);
        EXPECT_EQ(copy->AliasName(), e.Alias);
        EXPECT_EQ(Pages().Dictionary().GetObject(e.Alias), copy);
        EXPECT_EQ(Pages().Dictionary().GetSourceName(e.Alias), u"Page0." + e.Original->Name());
        // The source text makes an object of the same class again.
        TfrxXMLSerializer serializer;
        // A throwaway root page gives the serializer a parent to read into, so the check does not
        // touch the store.
        TfrxReportPage root(nullptr);
        TComponent* read = serializer.ReadComponentStr(&root, Pages().SourceText(copy));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->ClassName(), e.Original->ClassName());
        EXPECT_EQ(serializer.Errors().Count(), 0);
    }
    // The picture is not copied into the source page; the template keeps it.
    EXPECT_TRUE(dynamic_cast<TfrxPictureView*>(f.Picture->OriginalComponent())->IsEmpty());
    EXPECT_FALSE(f.Picture->IsEmpty());
    EXPECT_TRUE(f.Picture->IsPictureStored);
}

TEST_F(PreviewPagesTest, ObjectsWithoutPreviewStyleAreLeftOutWithTheirChildren) {
    Fixture f(Report());
    // Only the band loses the style, yet its child memo gets no copy either. The page header is
    // then the single object in the source page and the single item on the written page.
    f.Band->frComponentStyle().Exclude(csPreviewVisible);
    f.Run(Pages(), 1);
    EXPECT_EQ(f.Band->OriginalComponent(), nullptr);
    EXPECT_EQ(f.Memo->OriginalComponent(), nullptr);
    EXPECT_EQ(Pages().SourcePages(0)->AllObjects().size(), 1u); // the page header
    TfrxXMLItem* page = Pages().XMLDoc().Root()->FindItem(u"previewpages")->Items(0);
    ASSERT_EQ(page->Count(), 1);
    EXPECT_EQ(page->Items(0)->Name(), u"b1");
}

TEST_F(PreviewPagesTest, AddToSourcePageMakesASourceObjectInTheLastSourcePage) {
    Fixture f(Report());
    Pages().AddSourcePage(f.Page);
    // The memo comes from outside the template, so it gets the next free name, Memo2, and the next
    // memo alias, m2. Its copy goes into the last source page, which here is page 0.
    TfrxMemoView made(nullptr);
    made.SetText(u"made during the run");
    Pages().AddToSourcePage(&made);
    TfrxComponent* copy = made.OriginalComponent();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Parent(), Pages().SourcePages(0));
    EXPECT_EQ(copy->Name(), u"Memo2");
    EXPECT_EQ(made.AliasName(), u"m2");
    EXPECT_EQ(Pages().Dictionary().GetSourceName(u"m2"), u"Page0.Memo2");
}

// ---- Page items ---------------------------------------------------------------------------------

TEST_F(PreviewPagesTest, TheSamePageRunTwiceGivesTwoItemsOfSourcePageZero) {
    Fixture f(Report());
    // Item names carry the source page index, not the page number, so both runs of the one
    // template are named page0. CurPage is zero-based and ends at the last page, 1.
    f.Run(Pages(), 2);
    TfrxXMLItem* pages = Pages().XMLDoc().Root()->FindItem(u"previewpages");
    ASSERT_EQ(pages->Count(), 2);
    EXPECT_EQ(pages->Items(0)->Name(), u"page0");
    EXPECT_EQ(pages->Items(1)->Name(), u"page0");
    EXPECT_EQ(Pages().Count(), 2);
    EXPECT_EQ(Pages().CurPage(), 1);
}

TEST_F(PreviewPagesTest, AnUnchangedMemoCarriesOnlyWhatDiffers) {
    Fixture f(Report());
    f.Run(Pages(), 1);
    // Item 0 on the page is the header b1 and item 1 is the band b2, with the memo as the band's
    // first child.
    TfrxXMLItem* band = Pages().XMLDoc().Root()->FindItem(u"previewpages")->Items(0)->Items(1);
    ASSERT_EQ(band->Name(), u"b2");
    TfrxXMLItem* memo = band->Items(0);
    ASSERT_EQ(memo->Name(), u"m1");
    // Geometry and font equal the source; only the text travels.
    EXPECT_FALSE(memo->PropExists(u"l"));
    EXPECT_FALSE(memo->PropExists(u"w"));
    EXPECT_FALSE(memo->PropExists(u"Font.Name"));
    EXPECT_FALSE(memo->Text().empty());
    // The bound of a quarter of the full source text shows that the item holds far less than a
    // whole serialized memo.
    EXPECT_LT(memo->Text().size(), Pages().SourceText(f.Memo->OriginalComponent()).size() / 4);
    // A moved memo says so.
    f.Memo->SetLeft(33);
    // Adding the band again writes a third item, Items(2), and its memo now carries l because the
    // left no longer equals the source copy's.
    Pages().AddObject(f.Band);
    TfrxXMLItem* moved = Pages().XMLDoc().Root()->FindItem(u"previewpages")->Items(0)->Items(2)->Items(0);
    EXPECT_EQ(moved->GetProp(u"l"), u"33");
}

TEST_F(PreviewPagesTest, ObjectsWithoutSourceAreWrittenWhole) {
    Fixture f(Report());
    f.Run(Pages(), 1);
    // A null band made on the spot has no source copy. It is written under its class name with its
    // own geometry, as the last item of the page.
    TfrxNullBand nullBand(nullptr);
    nullBand.SetBounds(5, 40, 300, 20);
    Pages().AddObject(&nullBand);
    TfrxXMLItem* page = Pages().XMLDoc().Root()->FindItem(u"previewpages")->Items(0);
    TfrxXMLItem* item = page->Items(page->Count() - 1);
    EXPECT_EQ(item->Name(), u"TfrxNullBand");
    EXPECT_EQ(item->GetProp(u"l"), u"5");
    EXPECT_EQ(item->GetProp(u"t"), u"40");
}

TEST_F(PreviewPagesTest, EveryPageReadBackEqualsItsTemplate) {
    Fixture f(Report());
    f.Run(Pages(), 3);
    ASSERT_EQ(Pages().Count(), 3);
    for (int i = 0; i < Pages().Count(); ++i) {
        SCOPED_TRACE(i);
        // Each GetPage must rebuild the template objects in the same order, with the same class,
        // name and geometry. The picture must come back with an image index above zero and the
        // same pixels.
        TfrxComponent* page = Pages().GetPage(i);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Name(), u"Page1");
        const auto& read = page->AllObjects();
        const auto& written = f.Page->AllObjects();
        ASSERT_EQ(read.size(), written.size());
        for (std::size_t k = 0; k < read.size(); ++k) {
            SCOPED_TRACE(StringToUtf8(written[k]->Name()));
            EXPECT_EQ(read[k]->ClassName(), written[k]->ClassName());
            EXPECT_EQ(read[k]->Name(), written[k]->Name());
            EXPECT_EQ(double(read[k]->Left()), double(written[k]->Left()));
            EXPECT_EQ(double(read[k]->Top()), double(written[k]->Top()));
            EXPECT_EQ(double(read[k]->Width()), double(written[k]->Width()));
            EXPECT_EQ(double(read[k]->Height()), double(written[k]->Height()));
        }
        auto* memo = dynamic_cast<TfrxMemoView*>(Child(page, u"Memo1"));
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->GetText(), f.Memo->GetText());
        auto* picture = dynamic_cast<TfrxPictureView*>(Child(page, u"Picture1"));
        ASSERT_NE(picture, nullptr);
        EXPECT_GT(picture->ImageIndex(), 0);
        EXPECT_TRUE(test::SamePixels(*picture->GetGraphic(), *f.Picture->GetGraphic()));
    }
    // One picture stored for three pages.
    EXPECT_EQ(Pages().PictureCache().Originals().Count(), 1);
}

TEST_F(PreviewPagesTest, PageSizeComesFromTheSourcePageOrThePaperAttributes) {
    Fixture f(Report());
    f.Run(Pages(), 2);
    // Without paper attributes the size is the source page's width and height, rounded half to
    // even.
    const TfrxPoint size = Pages().GetPageSize(0);
    EXPECT_EQ(double(size.X), double(RoundHalfEven(f.Page->Width())));
    EXPECT_EQ(double(size.Y), double(RoundHalfEven(f.Page->Height())));
    // The item gets PaperSize 256, and the height is written with two decimals, so 50.5 becomes
    // "50.50".
    Pages().UpdatePageDimension(1, 100, 50.5L);
    TfrxXMLItem* item = Pages().XMLDoc().Root()->FindItem(u"previewpages")->Items(1);
    EXPECT_EQ(item->GetProp(u"PaperSize"), u"256");
    EXPECT_EQ(item->GetProp(u"PaperWidth"), u"100");
    EXPECT_EQ(item->GetProp(u"PaperHeight"), u"50.50");
    // These numbers agree with the 3.77953 factor used later in this file: 100 × 3.77953 = 377.953
    // rounds to 378, and 50.5 × 3.77953 = 190.866 rounds to 191. Page 2 does not exist, so its
    // size is zero.
    const TfrxPoint endless = Pages().GetPageSize(1);
    EXPECT_EQ(double(endless.X), 378);
    EXPECT_EQ(double(endless.Y), 191);
    EXPECT_EQ(double(Pages().GetPageSize(2).X), 0);
}

// ---- Memory bounds ------------------------------------------------------------------------------

TEST_F(PreviewPagesTest, FileCacheUnloadsEarlierPagesAndReadsThemBack) {
    // Both options are set on the report before the fixture is built, so the store under test sees
    // them during the run.
    Report().EngineOptions()->SetUseFileCache(true);
    Report().EngineOptions()->SetMaxMemSize(1);
    Fixture f(Report());
    // More than a megabyte of text per page: every new page unloads the unloadable pages before
    // the one just finished; the first two are never unloaded.
    f.Memo->SetText(String(1100000, u'x'));
    f.Run(Pages(), 6);
    TfrxXMLItem* pages = Pages().XMLDoc().Root()->FindItem(u"previewpages");
    ASSERT_EQ(pages->Count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // After six pages, items 0 and 1 are not unloadable, items 2 to 5 are, and only items 2
        // and 3 were actually unloaded. Items 4 and 5 are still in memory.
        EXPECT_EQ(pages->Items(i)->Unloadable(), i >= 2);
        EXPECT_EQ(pages->Items(i)->Loaded(), i < 2 || i >= 4);
    }
    EXPECT_FALSE(Pages().XMLDoc().TempFile().empty());

    // Reading an unloaded page loads its item back from the temp file, and the memo's 1.1 million
    // characters come back whole.
    TfrxComponent* page = Pages().GetPage(2);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(pages->Items(2)->Loaded());
    auto* memo = dynamic_cast<TfrxMemoView*>(Child(page, u"Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->GetText(), f.Memo->GetText());
    // Letting the cached pages go unloads their items again; a locked page stays with its item.
    Pages().GetPage(3);
    Pages().LockPage();
    Pages().ClearPageCache();
    EXPECT_FALSE(pages->Items(2)->Loaded());
    EXPECT_TRUE(pages->Items(3)->Loaded());
    ASSERT_EQ(Pages().PageCacheCount(), 1);
    EXPECT_EQ(Pages().PageCacheKey(0), 3);
}

TEST_F(PreviewPagesTest, PagesInCacheOneKeepsOnlyTheLastPageRead) {
    // With a cache of one page, reading page 0 twice gives the same object. Reading page 1 then
    // pushes page 0 out.
    Report().PreviewOptions()->SetPagesInCache(1);
    Fixture f(Report());
    f.Run(Pages(), 2);
    TfrxComponent* first = Pages().GetPage(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Pages().GetPage(0), first); // from the cache
    ASSERT_NE(Pages().GetPage(1), nullptr);
    ASSERT_EQ(Pages().PageCacheCount(), 1);
    EXPECT_EQ(Pages().PageCacheKey(0), 1);
}

TEST_F(PreviewPagesTest, TheMostRecentlyReadPageMovesToTheFrontAndALockedPageStaysThere) {
    Fixture f(Report());
    f.Run(Pages(), 3);
    // Each read puts its page at the front of the cache, so after reading 0, 1 and 2 the front key
    // is 2.
    Pages().GetPage(0);
    Pages().GetPage(1);
    Pages().GetPage(2);
    EXPECT_EQ(Pages().PageCacheKey(0), 2);
    // The lock holds the front page, 2, at the front, so a later read of page 0 goes behind it.
    // ClearPageCache keeps only the locked page until UnlockPage.
    Pages().LockPage();
    Pages().GetPage(0);
    EXPECT_EQ(Pages().PageCacheKey(0), 2);
    EXPECT_EQ(Pages().PageCacheKey(1), 0);
    Pages().ClearPageCache();
    ASSERT_EQ(Pages().PageCacheCount(), 1);
    EXPECT_EQ(Pages().PageCacheKey(0), 2);
    Pages().UnlockPage();
    Pages().ClearPageCache();
    EXPECT_EQ(Pages().PageCacheCount(), 0);
}

// ---- Cutting, pasting, positions ----------------------------------------------------------------

TEST_F(PreviewPagesTest, PastingANullBandAtZeroKeepsItsLeft) {
    Fixture f(Report());
    f.Run(Pages(), 1);
    // GetCurPosition is the number of items on the current page, so the null band lands at that
    // index. CutObjects from there moves it into a cutted node and sets the position back.
    const int position = Pages().GetCurPosition();
    TfrxNullBand nullBand(nullptr);
    nullBand.SetBounds(5, 40, 300, 20);
    Pages().AddObject(&nullBand);
    Pages().CutObjects(position);
    EXPECT_EQ(Pages().GetCurPosition(), position);
    EXPECT_EQ(Pages().XMLDoc().Root()->FindItem(u"cutted")->Count(), 1);
    // With an x of 0 the band keeps its left of 5 and only its top becomes 100. The paste empties
    // the cutted node and removes it, so Find returns -1.
    Pages().PasteObjects(0, 100);
    EXPECT_EQ(Pages().XMLDoc().Root()->Find(u"cutted"), -1);
    TfrxXMLItem* page = Pages().XMLDoc().Root()->FindItem(u"previewpages")->Items(0);
    ASSERT_EQ(page->Count(), position + 1);
    TfrxXMLItem* pasted = page->Items(position);
    EXPECT_EQ(pasted->GetProp(u"t"), u"100");
    EXPECT_EQ(pasted->GetProp(u"l"), u"5");
    // Any other band moves by the difference.
    Pages().CutObjects(position);
    Pages().PasteObjects(20, 10);
    EXPECT_EQ(page->Items(position)->GetProp(u"l"), u"20");
    EXPECT_EQ(page->Items(position)->GetProp(u"t"), u"10");
    // Deleting from the same index removes the pasted band and leaves the position where it was
    // before the band was added.
    Pages().DeleteObjects(position);
    EXPECT_EQ(Pages().GetCurPosition(), position);
}

TEST_F(PreviewPagesTest, LastYIsTheLowestBandBottomLeavingPageFootersOut) {
    Fixture f(Report());
    // The band's bottom is at 40 + 20 = 60. The footer at 500 lies far below it, and GetLastY(0)
    // still reports 60 once the footer is added.
    f.Band->SetTop(40);
    f.Band->SetHeight(20);
    auto* footer = new TfrxPageFooter(f.Page);
    footer->SetName(u"PageFooter1");
    footer->SetParent(f.Page);
    footer->SetBounds(0, 500, 700, 30);
    Pages().AddSourcePage(f.Page);
    Pages().BeginPass();
    Pages().AddPage(f.Page);
    Pages().AddObject(f.Header);
    Pages().AddObject(f.Band);
    EXPECT_EQ(double(Pages().GetLastY(0)), 60);
    Pages().AddObject(footer);
    EXPECT_EQ(double(Pages().GetLastY(0)), 60);
    EXPECT_TRUE(Pages().BandExists(f.Band));
    EXPECT_TRUE(Pages().BandExists(footer));
    // The page itself is never an item on the page, so BandExists is false for it.
    EXPECT_FALSE(Pages().BandExists(f.Page));
    // A column position that no band starts at leaves only the page header.
    EXPECT_EQ(double(Pages().GetLastY(300)), 40);
}

// What is on the current page as the items come and go: added, cut away, pasted back, deleted,
// on another page, and after the page's items were replaced by others.
TEST_F(PreviewPagesTest, BandExistsFollowsTheItemsOfTheCurrentPage) {
    Fixture f(Report());
    Pages().AddSourcePage(f.Page);
    Pages().BeginPass();
    Pages().AddPage(f.Page);
    // Before any AddObject the fresh page holds no items, so even the header is absent.
    EXPECT_FALSE(Pages().BandExists(f.Header));
    Pages().AddObject(f.Header);
    EXPECT_TRUE(Pages().BandExists(f.Header));
    EXPECT_FALSE(Pages().BandExists(f.Band));
    Pages().AddObject(f.Band);
    EXPECT_TRUE(Pages().BandExists(f.Band));

    // Index 1 is the band, since the header sits at 0. Cutting from there leaves only the header,
    // and pasting brings the band back.
    Pages().CutObjects(1);
    EXPECT_FALSE(Pages().BandExists(f.Band));
    Pages().PasteObjects(0, 60);
    EXPECT_TRUE(Pages().BandExists(f.Band));
    // Both items go and two others take their places: the count is as before.
    Pages().DeleteObjects(0);
    Pages().AddObject(f.Band);
    Pages().AddObject(f.Band);
    EXPECT_FALSE(Pages().BandExists(f.Header));
    EXPECT_TRUE(Pages().BandExists(f.Band));

    // BandExists looks only at the current page: a new page makes it false, and going back to page
    // 0 makes it true again.
    Pages().AddPage(f.Page);
    EXPECT_FALSE(Pages().BandExists(f.Band));
    Pages().SetCurPage(0);
    EXPECT_TRUE(Pages().BandExists(f.Band));
    EXPECT_FALSE(Pages().BandExists(f.Header));
}

TEST_F(PreviewPagesTest, ClearFirstPassPagesDropsWhatThePassWrote) {
    Fixture f(Report());
    f.Run(Pages(), 1);
    // Remembers how many items page 0 had before the pass, so the check below can show that the
    // pass's items on that page are dropped too.
    const int objects = Pages().GetCurPosition();
    Pages().BeginPass();
    Pages().AddObject(f.Band);
    Pages().AddPage(f.Page);
    Pages().AddObject(f.Band);
    EXPECT_EQ(Pages().Count(), 2);
    // Dropping the pass removes the new page 1 and the band added to page 0, and puts CurPage and
    // the position back where they were.
    Pages().ClearFirstPassPages();
    EXPECT_EQ(Pages().Count(), 1);
    EXPECT_EQ(Pages().CurPage(), 0);
    EXPECT_EQ(Pages().GetCurPosition(), objects);
}

// ---- The document ------------------------------------------------------------------------------

TEST_F(PreviewPagesTest, PreparedPagesDocumentEqualsTheExpectedFile) {
    Fixture f(Report());
    f.Run(Pages(), 2);
    const std::string text = DocumentText(Pages().XMLDoc());
    const std::string expectedPath =
        std::string(VGL_SOURCE_DIR) + "/tests/report/model/data/preview_pages_expected.xml";
    std::ifstream in(expectedPath, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    // When the document differs, it is written to /tmp so it can be compared with the expected
    // file outside the test.
    if (expected.str() != text)
        std::ofstream("/tmp/preview_pages_actual.xml", std::ios::binary) << text;
    EXPECT_EQ(expected.str(), text) << "actual document written to /tmp/preview_pages_actual.xml";
    // An empty result from the lint helper is taken as a well-formed document. The XPath count
    // checks that the two runs gave two page items.
    EXPECT_EQ(test::XmlLint(text), "");
    EXPECT_EQ(test::XmlLintXPath(text, "count(/preparedreport/previewpages/*)"), "2");
}

// ---- Faults mended -----------------------------------------------------------------------------

TEST_F(PreviewPagesTest, ItemsWithoutSourcePageAndIndexesOutsideReadAsNoPage) {
    Fixture f(Report());
    f.Run(Pages(), 1);
    TfrxXMLItem* pages = Pages().XMLDoc().Root()->FindItem(u"previewpages");
    // Written by hand: a page of no source page and one of a source page that does not exist.
    pages->Add(u"page-1")->Add(u"m1");
    pages->Add(u"page7")->Add(u"m1");
    pages->Add(u"page1234567890");
    ASSERT_EQ(Pages().Count(), 4);
    EXPECT_NE(Pages().GetPage(0), nullptr);
    // The list covers the bad items 1 to 3, a negative index, the first index past the end and one
    // far past it.
    for (int index : {1, 2, 3, -1, 4, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Pages().GetPage(index), nullptr);
        EXPECT_EQ(double(Pages().GetPageSize(index).X), 0);
    }
}

TEST_F(PreviewPagesTest, AnEmptyStoreHasNoPages) {
    EXPECT_EQ(Pages().Count(), 0);
    EXPECT_EQ(Pages().GetPage(0), nullptr);
    EXPECT_EQ(Pages().CurPage(), -1);
    // With no page begun, AddObject throws EInvalidOperation; a null object given to
    // AddToSourcePage throws EArgumentException.
    EXPECT_THROW(Pages().AddObject(nullptr), EInvalidOperation);
    EXPECT_THROW(Pages().AddToSourcePage(nullptr), EArgumentException);
}

// ---- Anchors and logical page numbers ------------------------------------------------------------

TEST_F(PreviewPagesTest, AnchorsAreFoundFromTheLastAndShiftedOrDeleted) {
    Fixture f(Report());
    f.Run(Pages(), 3);
    Pages().SetCurPage(0);
    // Anchors are added on the current page, so Start lies on page 0 and the two later anchors on
    // page 2.
    Pages().AddAnchor(u"Start");
    Pages().SetCurPage(2);
    Pages().AddAnchor(u"Straße");
    Pages().AddAnchor(u"start");
    // Lookup runs from the last anchor, so START matches "start" on page index 2 and returns the
    // one-based page 3. An unknown name gives 1.
    EXPECT_EQ(Pages().GetAnchorPage(u"START"), 3);
    // Simple case folding does not turn ß into SS, so STRASSE finds nothing and returns the same 1
    // as an unknown name.
    EXPECT_EQ(Pages().GetAnchorPage(u"STRASSE"), 1); // simple case folding only
    EXPECT_EQ(Pages().GetAnchorPage(u"straße"), 3);
    EXPECT_EQ(Pages().GetAnchorPage(u"none"), 1);
    // The position is the index of the last anchor added; three anchors make it 2.
    EXPECT_EQ(Pages().GetAnchorCurPosition(), 2);
    // After ShiftAnchors(0, 7) the first anchor still reads page 0, while the second reads page 3
    // and top 7. DeleteAnchors(0) then leaves one of the three anchors.
    Pages().ShiftAnchors(0, 7);
    TfrxXMLItem* anchors = Pages().FindAnchorRoot();
    EXPECT_EQ(anchors->Items(0)->GetProp(u"page"), u"0");
    EXPECT_EQ(anchors->Items(1)->GetProp(u"page"), u"3");
    EXPECT_EQ(anchors->Items(1)->GetProp(u"top"), u"7");
    Pages().DeleteAnchors(0);
    EXPECT_EQ(anchors->Count(), 1);
}

TEST_F(PreviewPagesTest, LogicalPageNumbersRestartAndLearnTheirTotals) {
    Fixture f(Report());
    Pages().AddSourcePage(f.Page);
    Pages().BeginPass();
    for (int i = 0; i < 2; ++i)
        Pages().AddPage(f.Page);
    // Each reset closes a group: the next page's n restarts at 1, and every page in the closed
    // group gets t set to the group's size. Two pages and then three give n = 1 2 1 2 3 and t = 2
    // 2 3 3 3.
    Pages().ResetLogicalPageNumber();
    for (int i = 0; i < 3; ++i)
        Pages().AddPage(f.Page);
    Pages().ResetLogicalPageNumber();
    TfrxXMLItem* numbers = Pages().XMLDoc().Root()->FindItem(u"logicalpagenumbers");
    ASSERT_EQ(numbers->Count(), 5);
    const char16_t* n[] = {u"1", u"2", u"1", u"2", u"3"};
    const char16_t* t[] = {u"2", u"2", u"3", u"3", u"3"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(numbers->Items(i)->GetProp(u"n"), n[i]);
        EXPECT_EQ(numbers->Items(i)->GetProp(u"t"), t[i]);
    }
    // Page index 3 is the fourth page, the second of the group of three, so it is logical page 2
    // of 3.
    Pages().SetCurPage(3);
    EXPECT_EQ(Pages().GetLogicalPageNo(), 2);
    EXPECT_EQ(Pages().GetLogicalTotalPages(), 3);
}

} // namespace
} // namespace vgl

namespace vgl {
namespace {

TEST(PreviewPagesStartUp, ReportsGetTheStoreItsOutlineAndTheLayoutEngine) {
    // Three start-up calls are made in turn before any factory is used. After them
    // CreatePreviewPages and CreateEngine give the concrete store and engine types checked below.
    InitializeReportFoundation();
    InitializeScriptEngine();
    InitializeReportModel();
    std::unique_ptr<TfrxCustomPreviewPages> pages = CreatePreviewPages(nullptr);
    ASSERT_NE(dynamic_cast<TfrxPreviewPages*>(pages.get()), nullptr);
    EXPECT_NE(dynamic_cast<TfrxOutline*>(pages->Outline()), nullptr);
    // The store's document root is named preparedreport, the same root the XPath query in the
    // document test starts from.
    EXPECT_EQ(pages->DocumentRoot()->Name(), u"preparedreport");
    EXPECT_NE(dynamic_cast<TfrxEngine*>(CreateEngine(nullptr).get()), nullptr);
}

} // namespace
} // namespace vgl

namespace vgl {
namespace {

using test::PreviewPagesTest;

TEST_F(PreviewPagesTest, ColumnPositionsAndEndlessPaperOfTheCurrentPage) {
    Fixture f(Report());
    f.Run(Pages(), 1);
    int column = -7;
    long double position = -7;
    Pages().GetLastColumnPos(column, position);
    EXPECT_EQ(column, -7); // absent attributes leave the values
    EXPECT_EQ(double(position), -7);
    // With column 0, position 0 and no force, nothing is written, so the values from the first
    // update stay.
    Pages().UpdatePageLastColumn(2, 120.5L, false);
    Pages().UpdatePageLastColumn(0, 0, false); // nothing to write
    Pages().GetLastColumnPos(column, position);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(double(position), 120.5);
    // The force flag writes the zero column and position, and both now read back as 0.
    Pages().UpdatePageLastColumn(0, 0, true);
    Pages().GetLastColumnPos(column, position);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(double(position), 0);

    // The size is given in the page's own units and stored on the source page as paper size 256.
    // Width and height become millimetres by dividing by 3.77953: 378 gives about 100.01 and 567
    // about 150.02.
    Pages().UpdatePageDimensions(f.Page, 378, 567);
    auto* source = dynamic_cast<TfrxReportPage*>(Pages().SourcePages(0));
    EXPECT_EQ(source->PaperSize(), 256);
    EXPECT_NEAR(double(source->PaperWidth()), 378 / 3.77953, 1e-6);
    EXPECT_NEAR(double(source->PaperHeight()), 567 / 3.77953, 1e-6);
    TfrxReportPage other(nullptr);
    // A page the store has no source copy for is refused with EInvalidOperation.
    EXPECT_THROW(Pages().UpdatePageDimensions(&other, 1, 1), EInvalidOperation);
}

TEST_F(PreviewPagesTest, PicturesGoToTheCacheByIndex) {
    Fixture f(Report());
    // The first stored picture gets index 1. A picture with no image gets 0 and adds nothing, so
    // the next graphic stored directly gets 2.
    Pages().AddPicture(f.Picture);
    EXPECT_EQ(f.Picture->ImageIndex(), 1);
    TfrxPictureView empty(nullptr);
    Pages().AddPicture(&empty);
    EXPECT_EQ(empty.ImageIndex(), 0);
    EXPECT_EQ(Pages().AddGraphic(f.Picture->GetGraphic()), 2);
    TGraphic* graphic = Pages().GetPicture(cgOriginal, 2);
    ASSERT_NE(graphic, nullptr);
    EXPECT_TRUE(test::SamePixels(*graphic, *f.Picture->GetGraphic()));
    // An index never handed out gives null rather than throwing.
    EXPECT_EQ(Pages().GetPicture(cgOriginal, 9), nullptr);
    // Clear empties the picture cache and resets CurPage to -1, as in a new store.
    Pages().Clear();
    EXPECT_EQ(Pages().PictureCache().Originals().Count(), 0);
    EXPECT_EQ(Pages().CurPage(), -1);
}

} // namespace
} // namespace vgl
