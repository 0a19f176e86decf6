// Editing prepared pages (an edited object, a replaced, deleted or inserted page), merging the
// pages of another store, the items read-back objects keep, and the thumbnail refresh.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/report/model/preview_pages_fixture.h"
#include "tests/support/rows.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_document.h"
#include "report/model/memo_view.h"
#include "report/model/outline.h"
#include "report/model/picture_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"

namespace vgl {
namespace {

using test::PreviewPagesTest;

// Each child of the "previewpages" item stands for one page, in page order, as the tests index
// them.
TfrxXMLItem* PageItems(TfrxPreviewPages& pages) {
    return pages.XMLDoc().Root()->FindItem(u"previewpages");
}

// Null-safe, so helpers can pass a page that GetPage did not return.
TfrxMemoView* MemoOf(TfrxComponent* page) {
    return page ? dynamic_cast<TfrxMemoView*>(page->FindObject(String(u"Memo1"))) : nullptr;
}

/// The text of the memo on page `index`, without the line break after its last line.
String MemoText(TfrxPreviewPages& pages, int index) {
    // "(no memo)" marks a page without Memo1; PagesText shows it as "-".
    TfrxMemoView* memo = MemoOf(pages.GetPage(index));
    if (!memo)
        return u"(no memo)";
    String text = memo->GetText();
    if (text.ends_with(u"\r\n"))
        text.resize(text.size() - 2);
    return text;
}

// Sets AutoIndent on the document it is given, so both documents compared are written the same
// way; returns the saved bytes as a string.
std::string DocumentText(TfrxXMLDocument& doc) {
    doc.AutoIndent = true;
    TMemoryStream stream;
    doc.SaveToStream(stream);
    const auto* bytes = reinterpret_cast<const char*>(stream.Memory());
    return std::string(bytes, bytes + stream.GetSize());
}

/// What a page read back shows of its objects: class, name, bounds and a memo's text.
std::vector<std::string> Snapshot(TfrxComponent* page) {
    std::vector<std::string> lines;
    // One line per object with its class, name and bounds, plus a memo's text, so two snapshots
    // compare a whole page.
    for (TfrxComponent* c : page->AllObjects()) {
        std::string line =
            StringToUtf8(c->ClassName() + u" " + c->Name() + u" " + FloatToStr(c->Left()) + u"," +
                         FloatToStr(c->Top()) + u"," + FloatToStr(c->Width()) + u"," + FloatToStr(c->Height()));
        if (auto* memo = dynamic_cast<TfrxMemoView*>(c))
            line += " " + StringToUtf8(memo->GetText());
        lines.push_back(line);
    }
    return lines;
}

/// A memo whose difference from its source cannot be written.
class TRaisingMemo : public TfrxMemoView {
public:
    using TfrxMemoView::TfrxMemoView;
    // Throws from AppendDiff, so ModifyObject fails while writing the difference.
    void AppendDiff(String&, TfrxComponent*) override { throw EInvalidOperation(u"no difference today"); }
};

// ---- Editing, as one table -----------------------------------------------------------------------

class EditTest;

struct TEditCase {
    const char* Name;
    std::function<void(EditTest&)> Run;
};

class EditTest : public PreviewPagesTest, public ::testing::WithParamInterface<TEditCase> {
public:
    using Fixture = PreviewPagesTest::Fixture;
    using PreviewPagesTest::Pages;
    using PreviewPagesTest::Report;
    /// Pages of more than a megabyte each, so that the file cache unloads them.
    void UseFileCache(Fixture& f) {
        Report().EngineOptions()->SetUseFileCache(true);
        Report().EngineOptions()->SetMaxMemSize(1);
        // Set before Run, so every page copies the long text.
        f.Memo->SetText(String(1100000, u'x'));
    }
};

TEST_P(EditTest, Pages) {
    GetParam().Run(*this);
}

const TEditCase kEditCases[] = {
    {"EditedMemoShowsWhenThePageIsReadAgain",
     [](EditTest& t) {
         EditTest::Fixture f(t.Report());
         // Three pages; the edit goes to page 2, and page 1 checks that no other page changed.
         f.Run(t.Pages(), 3);
         TfrxMemoView* memo = MemoOf(t.Pages().GetPage(2));
         ASSERT_NE(memo, nullptr);
         memo->SetText(u"edited in the preview");
         memo->SetLeft(25);
         // ModifyObject writes the change back to the page's item and clears csFrxModifyObject
         // again.
         t.Pages().ModifyObject(memo);
         EXPECT_FALSE(memo->frComponentState().Contains(csFrxModifyObject));
         // Dropping the cached pages makes GetPage rebuild page 2 from the document, so the edit
         // must have been stored there.
         t.Pages().ClearPageCache();
         EXPECT_EQ(MemoText(t.Pages(), 2), u"edited in the preview");
         EXPECT_EQ(double(MemoOf(t.Pages().GetPage(2))->Left()), 25);
         EXPECT_EQ(MemoOf(t.Pages().GetPage(1))->GetText(), f.Memo->GetText());
     }},
    {"EditedMemoSurvivesTheFileCache",
     [](EditTest& t) {
         EditTest::Fixture f(t.Report());
         t.UseFileCache(f);
         f.Run(t.Pages(), 5);
         TfrxXMLItem* item = PageItems(t.Pages())->Items(2);
         // After five pages over the memory limit, the item of page 2 is unloaded to the file.
         ASSERT_FALSE(item->Loaded());
         TfrxMemoView* memo = MemoOf(t.Pages().GetPage(2)); // read back from the file
         ASSERT_NE(memo, nullptr);
         memo->SetText(u"short now");
         t.Pages().ModifyObject(memo);
         // The edited item becomes not unloadable, so it stays in memory with the edit.
         EXPECT_FALSE(item->Unloadable());
         t.Pages().ClearPageCache();
         EXPECT_TRUE(item->Loaded());
         EXPECT_EQ(MemoText(t.Pages(), 2), u"short now");
         EXPECT_EQ(MemoOf(t.Pages().GetPage(3))->GetText(), f.Memo->GetText());
     }},
    {"EditedPictureViewHoldsItsWholeDifference",
     [](EditTest& t) {
         EditTest::Fixture f(t.Report());
         f.Run(t.Pages(), 1);
         auto* picture = dynamic_cast<TfrxPictureView*>(t.Pages().GetPage(0)->FindObject(String(u"Picture1")));
         ASSERT_NE(picture, nullptr);
         picture->SetTop(44);
         t.Pages().ModifyObject(picture);
         // The item the read-back picture came from; after the edit its text is the full AllDiff
         // against the dictionary source, more than Diff, so the picture data is kept.
         TfrxXMLItem* item = picture->SerializedItem();
         ASSERT_NE(item, nullptr);
         TfrxComponent* source = t.Pages().Dictionary().GetObject(item->Name());
         ASSERT_NE(source, nullptr);
         EXPECT_EQ(item->Text(), picture->AllDiff(source));
         EXPECT_NE(item->Text(), picture->Diff(source));
         t.Pages().ClearPageCache();
         auto* again = dynamic_cast<TfrxPictureView*>(t.Pages().GetPage(0)->FindObject(String(u"Picture1")));
         ASSERT_NE(again, nullptr);
         EXPECT_EQ(double(again->Top()), 44);
         // Read again, the picture keeps its new top and the fixture picture's pixels.
         EXPECT_TRUE(test::SamePixels(*again->GetGraphic(), *f.Picture->GetGraphic()));
     }},
    {"FailedDifferenceClearsTheModifyFlag",
     [](EditTest& t) {
         EditTest::Fixture f(t.Report());
         f.Run(t.Pages(), 1);
         // The first object of page 0's second child, which the fixture names m1.
         TfrxXMLItem* item = PageItems(t.Pages())->Items(0)->Items(1)->Items(0);
         ASSERT_EQ(item->Name(), u"m1");
         const String before = item->Text();
         TRaisingMemo memo(nullptr);
         // A loose memo pointed at that item, so the failing difference targets real data.
         memo.SetSerializedItem(item);
         // The exception leaves ModifyObject, yet the flag is cleared and the item keeps its old
         // text.
         EXPECT_THROW(t.Pages().ModifyObject(&memo), EInvalidOperation);
         EXPECT_FALSE(memo.frComponentState().Contains(csFrxModifyObject));
         EXPECT_EQ(item->Text(), before);
     }},
    {"ModifiedPageIsStoredWholeAndStaysInMemory",
     [](EditTest& t) {
         EditTest::Fixture f(t.Report());
         t.UseFileCache(f);
         f.Run(t.Pages(), 5);
         TfrxComponent* page = t.Pages().GetPage(3);
         ASSERT_NE(page, nullptr);
         MemoOf(page)->SetText(u"the page was edited");
         page->FindObject(String(u"Shape1"))->SetWidth(17);
         // Taken before ModifyPage, so the page read back later must match the edited page.
         const std::vector<std::string> expected = Snapshot(page);
         // The whole page replaces item 3, which is renamed TfrxReportPage and kept in memory.
         t.Pages().ModifyPage(3, page);
         TfrxXMLItem* item = PageItems(t.Pages())->Items(3);
         EXPECT_EQ(item->Name(), u"TfrxReportPage");
         EXPECT_FALSE(item->Unloadable());
         // Further big pages unload what they may; the replaced page is not among them.
         t.Pages().AddPage(f.Page);
         t.Pages().AddObject(f.Band);
         t.Pages().AddPage(f.Page);
         t.Pages().ClearPageCache();
         EXPECT_FALSE(PageItems(t.Pages())->Items(4)->Loaded());
         EXPECT_TRUE(item->Loaded());
         TfrxComponent* again = t.Pages().GetPage(3);
         ASSERT_NE(again, nullptr);
         EXPECT_EQ(Snapshot(again), expected);
         // A memo is no page, so ModifyPage throws EArgumentException.
         EXPECT_THROW(t.Pages().ModifyPage(3, MemoOf(again)), EArgumentException);
     }},
    {"DeletingTheOnlyPageDoesNothing",
     [](EditTest& t) {
         EditTest::Fixture f(t.Report());
         f.Run(t.Pages(), 1);
         TfrxXMLItem* item = PageItems(t.Pages())->Items(0);
         t.Pages().DeletePage(0);
         ASSERT_EQ(t.Pages().Count(), 1);
         // The page count and the item itself stay as they were.
         EXPECT_EQ(PageItems(t.Pages())->Items(0), item);
         EXPECT_EQ(MemoOf(t.Pages().GetPage(0))->GetText(), f.Memo->GetText());
     }},
    {"AnEmptyStoreTakesNoEdits",
     [](EditTest& t) {
         // On an empty store none of these calls throws and the store stays at zero pages.
         t.Pages().AddEmptyPage(0);
         t.Pages().DeletePage(0);
         t.Pages().ModifyPage(0, nullptr);
         t.Pages().ModifyObject(nullptr);
         TfrxMemoView loose(nullptr);
         t.Pages().ModifyObject(&loose);
         EXPECT_EQ(t.Pages().Count(), 0);
     }},
};

INSTANTIATE_TEST_SUITE_P(PreviewPages, EditTest, ::testing::ValuesIn(kEditCases), test::RowName());

// ---- Deleting and inserting pages: outline, anchors and logical numbers follow -----------------

class PageOrderTest : public PreviewPagesTest {
protected:
    /// Four pages whose memo names them ("P0".."P3"), a logical-number restart on page 2, one
    /// anchor and one outline entry per page; the entry of page 1 has a sub-entry on page 2.
    void Build(Fixture& f) {
        Pages().AddSourcePage(f.Page);
        Pages().BeginPass();
        for (int i = 0; i < 4; ++i) {
            // Resetting before page 2 splits the numbering into two runs of two pages.
            if (i == 2)
                Pages().ResetLogicalPageNumber();
            Pages().AddPage(f.Page);
            f.Memo->SetText(u"P" + IntToStr(i));
            Pages().AddObject(f.Header);
            Pages().AddObject(f.Band);
            Pages().AddAnchor(u"A" + IntToStr(i));
        }
        Pages().ResetLogicalPageNumber();
        TfrxCustomOutline& outline = *Pages().Outline();
        for (int i = 0; i < 4; ++i) {
            // Each entry is added at the root, recording the page SetCurPage picks and a top of 10
            // per page index.
            outline.LevelRoot();
            Pages().SetCurPage(i);
            outline.AddItem(u"O" + IntToStr(i), 10 * i);
            if (i == 1) {
                // Added right after O1 without LevelRoot, O1.sub goes under O1 and points at page
                // 2.
                Pages().SetCurPage(2);
                outline.AddItem(u"O1.sub", 5);
            }
        }
        outline.LevelRoot();
    }

    /// "text:page" of every outline entry, depth first, sub-entries in brackets.
    static std::string OutlineText(const TfrxXMLItem& parent) {
        std::string text;
        // Entries in order, sub-entries in brackets after their parent, every entry followed by a
        // space, hence the trailing spaces the tests expect.
        for (int i = 0; i < parent.Count(); ++i) {
            const TfrxXMLItem& entry = *parent.Items(i);
            text += StringToUtf8(entry.GetProp(u"text") + u":" + entry.GetProp(u"page"));
            if (entry.Count() > 0)
                text += "[" + OutlineText(entry) + "]";
            text += " ";
        }
        return text;
    }

    std::string Outline() { return OutlineText(*Pages().XMLDoc().Root()->FindItem(u"outline")); }

    std::string Anchors() {
        std::string text;
        TfrxXMLItem& anchors = *Pages().FindAnchorRoot();
        for (int i = 0; i < anchors.Count(); ++i)
            text += StringToUtf8(anchors.Items(i)->GetProp(u"text") + u":" + anchors.Items(i)->GetProp(u"page")) + " ";
        return text;
    }

    /// Per page its memo, "no." of "total" logical pages as the page itself tells them.
    std::string PagesText() {
        std::string text;
        for (int i = 0; i < Pages().Count(); ++i) {
            const String memo = MemoText(Pages(), i);
            // SetCurPage makes the logical number and total answer for page i.
            Pages().SetCurPage(i);
            text += (memo == u"(no memo)" ? std::string("-") : StringToUtf8(memo)) + "=" +
                    std::to_string(Pages().GetLogicalPageNo()) + "/" + std::to_string(Pages().GetLogicalTotalPages()) +
                    " ";
        }
        return text;
    }
};

TEST_F(PageOrderTest, DeletingAndInsertingMoveWhatPointsAtLaterPages) {
    Fixture f(Report());
    Build(f);
    ASSERT_EQ(PagesText(), "P0=1/2 P1=2/2 P2=1/2 P3=2/2 ");
    ASSERT_EQ(Outline(), "O0:0 O1:1[O1.sub:2 ] O2:2 O3:3 ");
    ASSERT_EQ(Anchors(), "A0:0 A1:1 A2:2 A3:3 ");

    // Page 1 goes: P0 is left alone in its run (1/1), O1 and A1 go, O1.sub moves to the root, and
    // every later page drops by one.
    Pages().DeletePage(1);
    EXPECT_EQ(PagesText(), "P0=1/1 P2=1/2 P3=2/2 ");
    EXPECT_EQ(Outline(), "O0:0 O1.sub:1 O2:1 O3:2 ");
    EXPECT_EQ(Anchors(), "A0:0 A2:1 A3:2 ");
    // GetAnchorPage answers one more than the stored page, so A3, stored as 2, gives 3.
    EXPECT_EQ(Pages().GetAnchorPage(u"A3"), 3);

    // Before the page that restarts the numbering: the empty page ends the run before it.
    Pages().AddEmptyPage(1);
    // The inserted page's item is named "page0".
    EXPECT_EQ(PageItems(Pages())->Items(1)->Name(), u"page0");
    EXPECT_EQ(PagesText(), "P0=1/2 -=2/2 P2=1/2 P3=2/2 ");
    EXPECT_EQ(Outline(), "O0:0 O1.sub:2 O2:2 O3:3 ");
    EXPECT_EQ(Anchors(), "A0:0 A2:2 A3:3 ");

    // Within a run it takes the number of the page it goes before; at the front it opens the run.
    Pages().AddEmptyPage(3);
    EXPECT_EQ(PagesText(), "P0=1/2 -=2/2 P2=1/3 -=2/3 P3=3/3 ");
    Pages().AddEmptyPage(0);
    EXPECT_EQ(PagesText(), "-=1/3 P0=2/3 -=3/3 P2=1/3 -=2/3 P3=3/3 ");
    // Insertion at 3 moved O3 from 3 to 4; insertion at 0 moves every entry up by one, O3 to 5.
    EXPECT_EQ(Outline(), "O0:1 O1.sub:3 O2:3 O3:5 ");
    EXPECT_EQ(Anchors(), "A0:1 A2:3 A3:5 ");
}

TEST_F(PageOrderTest, CachedPagesFollowTheirItems) {
    Fixture f(Report());
    Build(f);
    // P3 is read into the cache and LockPage holds it.
    Pages().GetPage(3);
    Pages().LockPage();
    // Deleting page 0 renumbers the cached entry from key 3 to 2 instead of dropping it, and page
    // 2 still shows P3; inserting at 0 moves it back to 3.
    Pages().DeletePage(0);
    ASSERT_EQ(Pages().PageCacheCount(), 1);
    EXPECT_EQ(Pages().PageCacheKey(0), 2);
    EXPECT_EQ(MemoText(Pages(), 2), u"P3");
    Pages().AddEmptyPage(0);
    EXPECT_EQ(Pages().PageCacheKey(0), 3);
    EXPECT_EQ(MemoText(Pages(), 3), u"P3");
    // The locked page itself deleted: it stays for its holder, under no page.
    Pages().DeletePage(3);
    // Key -1 belongs to no page, so page 2, now P2, is read from its item.
    EXPECT_EQ(Pages().PageCacheKey(0), -1);
    EXPECT_EQ(MemoText(Pages(), 2), u"P2");
}

// ---- Objects let go of freed items ----------------------------------------------------------------

/// Every item of the document, found from its root.
std::set<const TfrxXMLItem*> LiveItems(TfrxXMLItem& root) {
    std::set<const TfrxXMLItem*> items;
    std::vector<TfrxXMLItem*> stack{&root};
    while (!stack.empty()) {
        TfrxXMLItem* item = stack.back();
        stack.pop_back();
        items.insert(item);
        for (int i = 0; i < item->Count(); ++i)
            stack.push_back(item->Items(i));
    }
    return items;
}

/// Objects of the cached pages whose item is not in the document.
int DanglingItems(TfrxPreviewPages& pages) {
    const std::set<const TfrxXMLItem*> live = LiveItems(*pages.XMLDoc().Root());
    std::vector<int> keys;
    for (int i = 0; i < pages.PageCacheCount(); ++i)
        keys.push_back(pages.PageCacheKey(i));
    int dangling = 0;
    for (int key : keys)
        if (TfrxComponent* page = key >= 0 ? pages.GetPage(key) : nullptr)
            for (TfrxComponent* c : page->AllObjects())
                if (c->SerializedItem() && !live.count(c->SerializedItem()))
                    ++dangling;
    return dangling;
}

TEST_F(PreviewPagesTest, ObjectsReadBackKnowTheirItemsUntilTheItemsGo) {
    Report().EngineOptions()->SetUseFileCache(true);
    Report().EngineOptions()->SetMaxMemSize(1);
    // Every finished page goes over the memory limit and may be unloaded; the cache holds three
    // pages.
    Report().PreviewOptions()->SetPagesInCache(3);
    Fixture f(Report());
    f.Memo->SetText(String(1100000, u'x'));
    f.Run(Pages(), 5);

    TfrxMemoView* locked = MemoOf(Pages().GetPage(2));
    ASSERT_NE(locked, nullptr);
    // The memo's item is the first child of the second child of page 2's item.
    EXPECT_EQ(Pages().SerializedItemOf(locked), PageItems(Pages())->Items(2)->Items(1)->Items(0));
    // Locked, page 2 stays cached while 3, 4 and 0 are read; with room for three, reading 0 evicts
    // page 3.
    Pages().LockPage();
    Pages().GetPage(3);
    Pages().GetPage(4);
    Pages().GetPage(0); // evicts page 3 and unloads its item
    EXPECT_FALSE(PageItems(Pages())->Items(3)->Loaded());
    EXPECT_EQ(DanglingItems(Pages()), 0);
    Pages().ClearPageCache();
    EXPECT_EQ(DanglingItems(Pages()), 0);
    // Page 2 was never unloaded, so its locked memo keeps its item.
    EXPECT_NE(locked->SerializedItem(), nullptr);

    // Further pages unload the items of pages still cached: their objects let go.
    TfrxMemoView* cached = MemoOf(Pages().GetPage(4));
    ASSERT_NE(cached, nullptr);
    Pages().AddPage(f.Page);
    Pages().AddObject(f.Band);
    Pages().AddPage(f.Page);
    EXPECT_FALSE(PageItems(Pages())->Items(4)->Loaded());
    // Page 4 is still cached but its item is unloaded, so its memo no longer names it.
    EXPECT_EQ(Pages().SerializedItemOf(cached), nullptr);
    EXPECT_EQ(DanglingItems(Pages()), 0);

    // The locked page deleted: its objects let go, and an edit of one is not stored anywhere.
    Pages().DeletePage(2);
    EXPECT_EQ(locked->SerializedItem(), nullptr);
    locked->SetText(u"nowhere");
    // With no item, ModifyObject stores the edit nowhere and does not throw.
    Pages().ModifyObject(locked);
    EXPECT_EQ(DanglingItems(Pages()), 0);
    // Unlocked first, so clearing the cache can bring it to zero.
    Pages().UnlockPage();
    Pages().ClearPageCache();
    EXPECT_EQ(Pages().PageCacheCount(), 0);
}

// ---- Merging -------------------------------------------------------------------------------------

class MergeTest : public PreviewPagesTest {
protected:
    /// A second store of the report with `count` pages of the fixture, the memo naming the page
    /// ("Q0", ...), an anchor per page and the outline "Q" (page 0) with "Q.1" (page 1) under it
    /// and "R" (page 1).
    std::unique_ptr<TfrxPreviewPages> OtherStore(Fixture& f, int count) {
        // A second store of the same report; the shared fixture memo is rewritten per page, so
        // each page copies "Q<i>", and it ends holding the last of them.
        auto other = std::make_unique<TfrxPreviewPages>(&Report());
        other->AddSourcePage(f.Page);
        other->BeginPass();
        for (int i = 0; i < count; ++i) {
            other->AddPage(f.Page);
            f.Memo->SetText(u"Q" + IntToStr(i));
            other->AddObject(f.Header);
            other->AddObject(f.Band);
            other->AddAnchor(u"q" + IntToStr(i));
        }
        TfrxCustomOutline& outline = *other->Outline();
        outline.LevelRoot();
        other->SetCurPage(0);
        outline.AddItem(u"Q", 11);
        other->SetCurPage(1);
        // Added on page 1 with no LevelRoot after Q, so Q.1 lands under Q.
        outline.AddItem(u"Q.1", 22);
        outline.LevelRoot();
        // R is a root entry, still on page 1, top 33.
        outline.AddItem(u"R", 33);
        outline.LevelRoot();
        return other;
    }
};

TEST_F(MergeTest, TwoPagesIntoThreeGiveFiveWithAnchorsAndOutlineMoved) {
    Fixture f(Report());
    f.Run(Pages(), 3);
    Pages().SetCurPage(1);
    Pages().AddAnchor(u"own");
    Pages().Outline()->LevelRoot();
    Pages().Outline()->AddItem(u"Own", 7);
    Pages().Outline()->LevelRoot();
    std::unique_ptr<TfrxPreviewPages> other = OtherStore(f, 2);
    // The bottom of the other store's content, which the run after the merge has to start from.
    const long double otherBottom = other->GetLastY(0);
    ASSERT_GT(double(otherBottom), 0);

    // The two pages follow the three pages already here, so their anchors and outline entries move
    // up by 3.
    Pages().AddFromPreviewPages(other.get());
    ASSERT_EQ(Pages().Count(), 5);
    EXPECT_EQ(MemoText(Pages(), 3), u"Q0");
    EXPECT_EQ(MemoText(Pages(), 4), u"Q1");
    EXPECT_EQ(MemoText(Pages(), 2), u"Parcel 0815 & <more>");
    for (int i = 3; i < 5; ++i) {
        // Merged pages are stored whole and kept in memory, like a page replaced by ModifyPage.
        EXPECT_EQ(PageItems(Pages())->Items(i)->Name(), u"TfrxReportPage");
        EXPECT_FALSE(PageItems(Pages())->Items(i)->Unloadable());
    }
    // Stored on page 1, so GetAnchorPage answers 2.
    EXPECT_EQ(Pages().GetAnchorPage(u"own"), 2);
    EXPECT_EQ(Pages().FindAnchor(u"q0")->GetProp(u"page"), u"3");
    EXPECT_EQ(Pages().FindAnchor(u"q1")->GetProp(u"page"), u"4");

    TfrxCustomOutline& outline = *Pages().Outline();
    ASSERT_EQ(outline.Count(), 3);
    struct Entry {
        String Text;
        int Page, Top;
    };
    auto entry = [&](int i) {
        Entry e{{}, -1, -1};
        // GetItem fills text, page and top; the -1 defaults show any value it did not fill.
        outline.GetItem(i, e.Text, e.Page, e.Top);
        return e;
    };
    EXPECT_EQ(entry(0).Text, u"Own");
    EXPECT_EQ(entry(1).Text, u"Q");
    // Q moves from page 0 to 3 and keeps its top of 11.
    EXPECT_EQ(entry(1).Page, 3);
    EXPECT_EQ(entry(1).Top, 11);
    EXPECT_EQ(entry(2).Text, u"R");
    EXPECT_EQ(entry(2).Page, 4);
    // Index 1 is Q, so LevelDown enters its children; Q.1 moves from page 1 to 4.
    outline.LevelDown(1);
    ASSERT_EQ(outline.Count(), 1);
    EXPECT_EQ(entry(0).Text, u"Q.1");
    EXPECT_EQ(entry(0).Page, 4);
    EXPECT_EQ(entry(0).Top, 22);
    // Back at the root, so later calls on the outline see the top level.
    outline.LevelRoot();

    // The other store is left with no current page; a following run starts below the merged
    // page's content.
    EXPECT_EQ(other->CurPage(), -1);
    EXPECT_EQ(Pages().CurPage(), 4);
    Pages().AddPage(f.Page);
    EXPECT_EQ(double(Pages().GetLastY(0)), double(otherBottom));
}

TEST_F(MergeTest, IntoAnEmptyStoreGivesReadablePages) {
    Fixture f(Report());
    std::unique_ptr<TfrxPreviewPages> other = OtherStore(f, 2);
    Pages().AddFromPreviewPages(other.get());
    ASSERT_EQ(Pages().Count(), 2);
    EXPECT_EQ(MemoText(Pages(), 0), u"Q0");
    EXPECT_EQ(MemoText(Pages(), 1), u"Q1");
    // With no pages before them, merged pages and anchors keep their numbers.
    EXPECT_EQ(Pages().FindAnchor(u"q1")->GetProp(u"page"), u"1");
    // Merging a store into itself throws EArgumentException; a null store is ignored.
    EXPECT_THROW(Pages().AddFromPreviewPages(&Pages()), EArgumentException);
    Pages().AddFromPreviewPages(nullptr);
    EXPECT_EQ(Pages().Count(), 2);
}

TEST_F(MergeTest, AddFromOfAReportEqualsAddFromItsStore) {
    TfrxReport otherReport;
    Fixture f(otherReport);
    f.Run(dynamic_cast<TfrxPreviewPages&>(*otherReport.PreviewPages()), 2);
    Pages().AddFrom(&otherReport);
    TfrxPreviewPages direct(&Report());
    direct.AddFromPreviewPages(otherReport.PreviewPages());
    ASSERT_EQ(Pages().Count(), 2);
    // AddFrom of a report gives the same document as merging that report's preview pages directly.
    EXPECT_EQ(DocumentText(Pages().XMLDoc()), DocumentText(direct.XMLDoc()));
}

// ---- Thumbnails ----------------------------------------------------------------------------------

class TThumbnailPreview : public test::TPreviewDouble {
public:
    using TPreviewDouble::TPreviewDouble;
    // Counts refresh requests instead of drawing thumbnails.
    void RefreshThumbnails() override { ++ThumbnailRefreshes; }
    int ThumbnailRefreshes = 0;
};

TEST_F(PreviewPagesTest, ThumbnailChangesRefreshTheReportsPreview) {
    TThumbnailPreview preview(nullptr);
    Report().SetPreview(&preview);
    Pages().PictureCache().Clear();
    ASSERT_TRUE(Pages().PictureCache().OnThumbnailUpdated);
    // Clear and the direct callback together give two refreshes through the report's preview.
    Pages().PictureCache().OnThumbnailUpdated(&Pages().PictureCache(), tusAdded);
    EXPECT_EQ(preview.ThumbnailRefreshes, 2);
    Report().SetPreview(nullptr);
    Pages().PictureCache().Clear();
    // With the preview detached, Clear reaches no preview and the count stays at 2.
    EXPECT_EQ(preview.ThumbnailRefreshes, 2);
    // A store without a report has no preview to tell.
    TfrxPreviewPages alone(nullptr);
    // A store without a report clears too; the case passes if nothing throws.
    alone.PictureCache().Clear();
}

} // namespace
} // namespace vgl
