// Editing prepared pages (an edited object, a replaced, deleted or inserted page) and merging the
// pages of another store.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_serializer.h"
#include "report/model/outline.h"
#include "report/model/preview_pages.h"
#include "report/model/report_component.h"

namespace vgl {

namespace {

// Outline levels a merge follows; the prepared document reads no deeper tree.
constexpr int kMaxOutlineDepth = TfrxXMLReader::MaxDepth;

int IntProp(const TfrxXMLItem& item, const String& name, int fallback) {
    return item.PropExists(name) ? StrToInt(item.GetProp(name)) : fallback;
}

// The page of an outline entry or anchor after page `index` was deleted (`delta` -1) or a page
// was inserted before it (`delta` 1). False for an entry of the deleted page.
bool MovePageOf(TfrxXMLItem& item, int index, int delta) {
    if (!item.PropExists(u"page"))
        return true;
    const int page = StrToInt(item.GetProp(u"page"));
    if (delta < 0 && page == index)
        return false;
    if (page >= index + (delta < 0 ? 1 : 0))
        item.SetProp(u"page", IntToStr(page + delta));
    return true;
}

// Moves the outline entries below `parent` for a deleted or inserted page. An entry of a deleted
// page goes; its sub-entries take its place under `parent`. True when an entry went.
bool MoveOutlineEntries(TfrxXMLItem& parent, int index, int delta) {
    bool removed = false;
    for (int i = 0; i < parent.Count();) {
        TfrxXMLItem* entry = parent.Items(i);
        removed = MoveOutlineEntries(*entry, index, delta) || removed;
        if (MovePageOf(*entry, index, delta)) {
            ++i;
            continue;
        }
        const int lifted = entry->Count();
        for (int k = 0; k < lifted; ++k)
            parent.InsertItem(i + 1 + k, entry->Items(0));
        std::unique_ptr<TfrxXMLItem>(entry).reset();
        removed = true;
        i += lifted;
    }
    return removed;
}

void MoveAnchors(TfrxXMLItem& documentRoot, int index, int delta) {
    TfrxXMLItem& anchors = *frxAnchorRoot(documentRoot);
    for (int i = 0; i < anchors.Count();) {
        if (MovePageOf(*anchors.Items(i), index, delta)) {
            ++i;
            continue;
        }
        const std::unique_ptr<TfrxXMLItem> gone(anchors.Items(i));
    }
}

// The logical page numbers as runs: a page starts a run when it is numbered 1, and a run is
// closed when its first page knows the run's page count.
struct TLogicalPage {
    bool Start = false;
    bool Closed = false;
};

std::vector<TLogicalPage> ReadLogicalPages(const TfrxXMLItem& numbers) {
    std::vector<TLogicalPage> pages(std::size_t(numbers.Count()));
    bool closed = false;
    for (int i = 0; i < numbers.Count(); ++i) {
        const TfrxXMLItem& item = *numbers.Items(i);
        TLogicalPage& page = pages[std::size_t(i)];
        page.Start = i == 0 || item.GetProp(u"n") == u"1";
        if (page.Start)
            closed = item.PropExists(u"t");
        page.Closed = closed;
    }
    return pages;
}

// Numbers every page of `pages` again (the items follow them one to one): 1 up within a run, and
// a closed run's page count on each of its pages.
void WriteLogicalPages(TfrxXMLItem& numbers, const std::vector<TLogicalPage>& pages) {
    std::size_t start = 0;
    while (start < pages.size()) {
        std::size_t end = start + 1;
        while (end < pages.size() && !pages[end].Start)
            ++end;
        for (std::size_t i = start; i < end; ++i) {
            TfrxXMLItem& item = *numbers.Items(int(i));
            item.SetProp(u"n", IntToStr(int(i - start + 1)));
            if (pages[start].Closed)
                item.SetProp(u"t", IntToStr(int(end - start)));
            else if (item.PropExists(u"t"))
                item.DeleteProp(u"t");
        }
        start = end;
    }
}

void DeleteLogicalPage(TfrxXMLItem& documentRoot, int index) {
    TfrxXMLItem& numbers = *documentRoot.FindItem(u"logicalpagenumbers");
    if (index >= numbers.Count())
        return;
    std::vector<TLogicalPage> pages = ReadLogicalPages(numbers);
    const TLogicalPage gone = pages[std::size_t(index)];
    pages.erase(pages.begin() + index);
    std::unique_ptr<TfrxXMLItem>(numbers.Items(index)).reset();
    // The page after a run's first page starts what is left of the run.
    if (gone.Start && std::size_t(index) < pages.size() && !pages[std::size_t(index)].Start)
        pages[std::size_t(index)].Start = true;
    WriteLogicalPages(numbers, pages);
}

void InsertLogicalPage(TfrxXMLItem& documentRoot, int index) {
    TfrxXMLItem& numbers = *documentRoot.FindItem(u"logicalpagenumbers");
    if (index >= numbers.Count())
        return;
    std::vector<TLogicalPage> pages = ReadLogicalPages(numbers);
    TLogicalPage inserted = pages[std::size_t(index)];
    if (index == 0)
        pages[0].Start = false; // the empty page opens the first run
    else if (inserted.Start)
        inserted = {false, pages[std::size_t(index) - 1].Closed}; // it ends the run before
    else
        inserted.Start = false;
    pages.insert(pages.begin() + index, inserted);
    numbers.InsertItem(index, numbers.Add(u"page"));
    WriteLogicalPages(numbers, pages);
}

} // namespace

// ---- Cache bookkeeping -----------------------------------------------------------------------

void TfrxPreviewPages::ForgetSerializedItems(int index) {
    for (auto& [key, page] : FPageCache)
        if (key == index && page)
            for (TfrxComponent* c : page->AllObjects()) {
                c->SetSerializedItem(nullptr);
                c->SetSerializedIndex(-1);
            }
}

TfrxXMLItem* TfrxPreviewPages::SerializedItemOf(TfrxComponent* component) {
    if (component->SerializedItem() || component->SerializedIndex() < 0)
        return component->SerializedItem();
    // Read from packed records: the cached page holding the object names the page item, whose
    // records become items here, in the order their places count.
    TfrxComponent* top = component->TopParent();
    auto entry = std::find_if(FPageCache.begin(), FPageCache.end(),
                              [&](const auto& e) { return e.second.get() == top && e.first >= 0; });
    if (entry == FPageCache.end() || entry->first >= Count())
        return nullptr;
    TfrxXMLItem* pageItem = PagesItem()->Items(entry->first);
    if (!pageItem->Loaded())
        return nullptr;
    std::vector<TfrxXMLItem*> items;
    const std::function<void(TfrxXMLItem&)> collect = [&](TfrxXMLItem& parent) {
        for (int i = 0; i < parent.Count(); ++i) {
            items.push_back(parent.Items(i));
            collect(*items.back());
        }
    };
    collect(*pageItem);
    const std::size_t index = std::size_t(component->SerializedIndex());
    if (index >= items.size())
        return nullptr;
    component->SetSerializedItem(items[index]);
    return items[index];
}

void TfrxPreviewPages::ShiftCacheKeys(int from, int delta) {
    for (auto& entry : FPageCache) {
        if (entry.first < from)
            continue;
        entry.first = delta < 0 && entry.first == from ? -1 : entry.first + delta;
    }
}

// ---- Editing ---------------------------------------------------------------------------------

void TfrxPreviewPages::ModifyObject(TfrxComponent* component) {
    TfrxXMLItem* item = component ? SerializedItemOf(component) : nullptr;
    if (!item)
        return;
    // The page item holding it: the ancestor whose parent is this store's page list.
    TfrxXMLItem* pageItem = item;
    while (pageItem && pageItem->Parent() != PagesItem())
        pageItem = pageItem->Parent();
    if (!pageItem || pageItem == item)
        return;
    TfrxComponent* source = FDictionary->GetObject(item->Name());
    component->frComponentState().Include(csFrxModifyObject);
    const TScopeExit clearFlag([&] { component->frComponentState().Exclude(csFrxModifyObject); });
    if (!source || component->frComponentStyle().Contains(csDefaultDiff) ||
        InheritsFromClassName(component, u"TfrxPictureView"))
        item->SetText(component->AllDiff(source));
    else
        item->SetText(component->Diff(source));
    pageItem->SetUnloadable(false);
    FLongMemoTextsPossible = true; // an edit may give a memo any text
}

void TfrxPreviewPages::ModifyPage(int index, TfrxComponent* page) {
    if (!page || index < 0 || index >= Count())
        return;
    if (!InheritsFromClassName(page, u"TfrxReportPage"))
        throw EArgumentException(u"Only a report page can replace a prepared page");
    TfrxXMLItem* item = PagesItem()->Items(index);
    if (!item->Loaded())
        FXMLDoc->LoadItem(*item);
    // The page itself may be the cached one that was read from this item.
    ForgetSerializedItems(index);
    ForgetBandsOnPage();
    item->SetUnloadable(false);
    item->Clear();
    item->SetText(String());
    TfrxXMLSerializer serializer;
    serializer.WriteRootComponent(page, true, item);
    FLongMemoTextsPossible = true;
    ClearPageCache();
}

void TfrxPreviewPages::DeletePage(int index) {
    if (Count() <= 1 || index < 0 || index >= Count())
        return;
    ForgetSerializedItems(index);
    ForgetBandsOnPage();
    ShiftCacheKeys(index, -1);
    std::unique_ptr<TfrxXMLItem>(PagesItem()->Items(index)).reset();
    if (CurPage() > index || CurPage() >= Count())
        SetCurPage(CurPage() - 1);

    TfrxXMLItem& root = *FXMLDoc->Root();
    if (MoveOutlineEntries(*root.FindItem(u"outline"), index, -1) && Outline())
        Outline()->LevelRoot(); // the current entry may have gone
    MoveAnchors(root, index, -1);
    DeleteLogicalPage(root, index);
    ClearPageCache();
}

void TfrxPreviewPages::AddEmptyPage(int index) {
    if (index < 0 || index >= Count())
        return;
    ShiftCacheKeys(index, 1);
    TfrxXMLItem& pages = *PagesItem();
    pages.InsertItem(index, pages.Add(pages.Items(index)->Name()));
    if (CurPage() >= index)
        SetCurPage(CurPage() + 1);

    TfrxXMLItem& root = *FXMLDoc->Root();
    MoveOutlineEntries(*root.FindItem(u"outline"), index, 1);
    MoveAnchors(root, index, 1);
    InsertLogicalPage(root, index);
    ClearPageCache();
}

// ---- Merging ---------------------------------------------------------------------------------

void TfrxPreviewPages::AddFrom(TfrxComponent* report) {
    IfrxReportServices* services = ReportServicesOf(report);
    TfrxPreviewPagesList* list = services ? services->PreviewPagesList() : nullptr;
    if (list)
        AddFromPreviewPages(list->Current());
}

void TfrxPreviewPages::AddFromPreviewPages(TfrxCustomPreviewPages* previewPages) {
    if (!previewPages)
        return;
    if (previewPages == this)
        throw EArgumentException(u"A store cannot take in its own pages");
    TfrxCustomPreviewPages& other = *previewPages;
    const int offset = Count();
    TfrxXMLItem* pages = PagesItem();
    const int count = other.Count();
    FLongMemoTextsPossible = FLongMemoTextsPossible || count > 0;
    for (int i = 0; i < count; ++i) {
        // Named by the page's class once written; a page that reads as none stays none.
        TfrxXMLItem* item = pages->Add(u"page-1");
        if (TfrxComponent* page = other.GetPage(i)) {
            TfrxXMLSerializer serializer;
            serializer.WriteRootComponent(page, true, item);
        }
    }

    TfrxXMLItem& root = *FXMLDoc->Root();
    if (TfrxXMLItem* otherRoot = other.DocumentRoot(); otherRoot && otherRoot->Find(u"anchors") >= 0) {
        const TfrxXMLItem& anchors = *otherRoot->Items(otherRoot->Find(u"anchors"));
        for (int i = 0; i < anchors.Count(); ++i) {
            const TfrxXMLItem& anchor = *anchors.Items(i);
            frxAddAnchor(root, anchor.GetProp(u"text"), IntProp(anchor, u"page", 0) + offset,
                         IntProp(anchor, u"top", 0));
        }
    }

    if (Outline() && other.Outline()) {
        Outline()->LevelRoot();
        other.Outline()->LevelRoot();
        CopyOutline(*other.Outline(), offset);
        Outline()->LevelRoot();
        other.Outline()->LevelRoot();
    }

    if (other.Count() > 0) {
        other.SetCurPage(other.Count() - 1);
        const TScopeExit leave([&] { other.SetCurPage(-1); });
        FLastY = other.GetLastY(0);
    }
    SetCurPage(Count() - 1);
    ClearPageCache();
}

void TfrxPreviewPages::CopyOutline(TfrxCustomOutline& from, int offset) {
    struct TLevel {
        int Index;
        int Count;
    };
    // Depth first without recursion: one entry of `levels` per level entered in `from`.
    std::vector<TLevel> levels{{0, from.Count()}};
    while (!levels.empty()) {
        TLevel& level = levels.back();
        if (level.Index >= level.Count) {
            levels.pop_back();
            if (!levels.empty()) {
                from.LevelUp();
                Outline()->LevelUp();
            }
            continue;
        }
        String text;
        int page = 0, top = 0;
        from.GetItem(level.Index, text, page, top);
        SetCurPage(offset + page);
        Outline()->AddItem(text, top);
        from.LevelDown(level.Index);
        ++level.Index;
        if (int(levels.size()) >= kMaxOutlineDepth)
            throw EInvalidOperation(u"The outline to merge is nested too deeply");
        levels.push_back({0, from.Count()});
    }
}

// ---- Thumbnails ------------------------------------------------------------------------------

void TfrxPreviewPages::ThumbnailsUpdated() {
    if (IfrxReportServices* services = ReportServicesOf(Report()))
        if (TfrxCustomPreview* preview = services->Preview())
            preview->RefreshThumbnails();
}

} // namespace vgl
