// The preview's outline: the tree built from the prepared pages' outline, a click on an entry
// moving to its page and place, and the tools that sort, collapse and expand the tree.

#include "report/ui/preview.h"

#include "report/ui/preview_detail.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/controls/ui_services.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/list.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "report/foundation/resource_strings.h"
#include "report/model/component_editors.h"
#include "report/model/report.h"
#include "report/model/view.h"
#include "report/ui/preview_window_interface.h"
#include "report/ui/search_form.h"

namespace vgl {

using namespace preview_detail;

// ---- Outline ---------------------------------------------------------------------------------

const TfrxPreview::TOutlineTarget* TfrxPreview::OutlineTargetOf(const TTreeNode* node) {
    // A node's Data is the target AddOutlineLevel attached; FOutlineTargets owns it, so the
    // pointer stays valid until the next rebuild. A null node gives null.
    return node ? static_cast<const TOutlineTarget*>(node->Data()) : nullptr;
}

void TfrxPreview::RebuildOutline() {
    TfrxTreeView& tree = OutlineTree();
    TTreeNodes& items = tree.Items();
    items.BeginUpdate();
    const TScopeExit endUpdate([&items] { items.EndUpdate(); });
    // Every node shows while the tree is rebuilt (hidden nodes would keep their old targets).
    const String filter = tree.LastFilter();
    tree.ResetFilter();
    // Nodes go before the targets they point at, so no node is left holding a freed target.
    items.Clear();
    FOutlineTargets.clear();
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (pages && pages->Outline()) {
        TfrxCustomOutline& outline = *pages->Outline();
        // The outline is walked from its root and left at its root for whoever reads it next.
        outline.LevelRoot();
        AddOutlineLevel(outline, nullptr);
        outline.LevelRoot();
    }
    // The filter taken off above is put back on the new nodes.
    if (!filter.empty())
        tree.Filter(filter);
    // Without pages there is nothing to expand or scroll to.
    if (!pages)
        return;
    const auto* report = dynamic_cast<const TfrxReport*>(Report());
    if (report && report->PreviewOptions()->OutlineExpand())
        tree.FullExpand();
    if (TTreeNode* first = items.GetFirstNode())
        tree.SetTopItem(first);
}

// Walks the outline's current level depth first: each entry becomes a child of parent, then
// LevelDown(i) makes its children the current level for the recursive call, and LevelUp returns
// before the next GetItem.
void TfrxPreview::AddOutlineLevel(TfrxCustomOutline& outline, TTreeNode* parent) {
    const int count = outline.Count();
    for (int i = 0; i < count; ++i) {
        String text;
        int page = 0, top = 0;
        outline.GetItem(i, text, page, top);
        auto target = std::make_unique<TOutlineTarget>();
        // The outline's page is zero-based and the target's one-based: page 0 gives PageNo 1; the
        // 64-bit sum lets INT_MAX saturate rather than overflow.
        target->PageNo = Saturate(page + 1LL);
        target->Top = top;
        TTreeNode* node = OutlineTree().Items().AddChildObject(parent, text, target.get());
        // Moving the unique_ptr leaves the target where it is, so the pointer the node holds stays
        // valid.
        FOutlineTargets.push_back(std::move(target));
        outline.LevelDown(i);
        AddOutlineLevel(outline, node);
        outline.LevelUp();
    }
}

void TfrxPreview::OutlineNodeClick() {
    const TOutlineTarget* target = OutlineTargetOf(OutlineTree().Selected());
    if (!target)
        return;
    SetPosition(target->PageNo, target->Top);
    // The page number is clamped to 1..PageCount: target page 7 of 5 gives 5, and with no pages
    // min gives 0 and max lifts it to 1.
    ApplyPageNo(std::max(std::min(target->PageNo, PageCount()), 1));
    FocusPreview();
}

void TfrxPreview::OutlineToolClick(TObject* sender) {
    // Sort menu items carry their image index in Tag (set in BuildSortPopup); it is mapped back to
    // a sort type, anything else meaning unsorted.
    if (auto* item = dynamic_cast<TMenuItem*>(sender)) {
        const TfrxTreeSortType sortType = item->Tag() == kImgAscending    ? dtsAscending
                                          : item->Tag() == kImgDescending ? dtsDescending
                                                                          : dtsUnsorted;
        if (sortType != FOutlineTreeSortType)
            SetOutlineTreeSortType(sortType);
        return;
    }
    auto* button = dynamic_cast<TControl*>(sender);
    if (!button)
        return;
    TTreeNodes& items = OutlineTree().Items();
    switch (button->Tag()) {
    case kTagSort:
        FSortPopUp->Popup(button->ClientToScreen(Point(0, button->Height())));
        break;
    case kTagCollapse: {
        items.BeginUpdate();
        const TScopeExit endUpdate([&items] { items.EndUpdate(); });
        OutlineTree().FullCollapse();
        break;
    }
    case kTagExpand: {
        items.BeginUpdate();
        const TScopeExit endUpdate([&items] { items.EndUpdate(); });
        OutlineTree().FullExpand();
        break;
    }
    default:
        break;
    }
}

void TfrxPreview::BuildSortPopup() {
    // Three radio items whose Tag is their image index, the value OutlineToolClick and
    // ApplyOutlineSort map to and from a sort type; the unsorted one starts checked, and each
    // click goes back through OutlineToolClick.
    FSortPopUp = new TPopupMenu(this);
    FSortPopUp->SetImages(&frxResourcesInstance().PreviewButtonImages());
    const struct {
        const char16_t* Key;
        int Image;
    } entries[] = {{u"4330", kImgUnsorted}, {u"4328", kImgAscending}, {u"4329", kImgDescending}};
    for (const auto& entry : entries) {
        auto* item = new TMenuItem(FSortPopUp);
        item->SetCaption(Res(entry.Key));
        item->SetImageIndex(entry.Image);
        item->SetRadioItem(true);
        item->SetTag(entry.Image);
        item->SetChecked(entry.Image == kImgUnsorted);
        item->OnClick = [this](TObject* sender) { OutlineToolClick(sender); };
        FSortPopUp->Items().Add(item);
    }
}

void TfrxPreview::SetOutlineTreeSortType(TfrxTreeSortType value) {
    // Setting the current value again neither sorts nor rebuilds.
    if (value == FOutlineTreeSortType)
        return;
    FOutlineTreeSortType = value;
    ApplyOutlineSort();
}

void TfrxPreview::ApplyOutlineSort() {
    const int image = FOutlineTreeSortType == dtsAscending    ? kImgAscending
                      : FOutlineTreeSortType == dtsDescending ? kImgDescending
                                                              : kImgUnsorted;
    FSortButton->SetImageIndex(image);
    // The menu item whose Tag equals the button's image is checked, so button and menu show the
    // same order.
    for (int i = 0; i < FSortPopUp->Items().Count(); ++i)
        if (TMenuItem* item = FSortPopUp->Items().Items(i); item->Tag() == image)
            item->SetChecked(true);
    switch (FOutlineTreeSortType) {
    case dtsAscending:
        OutlineTree().AlphaSort(true);
        break;
    case dtsDescending:
        // Code-unit order, reversed.
        OutlineTree().CustomSort(
            [](TTreeNode* a, TTreeNode* b, std::intptr_t) {
                // Comparing b to a reverses the order: for a "Apple" and b "Banana" compare gives
                // a positive value, mapped to 1, so Apple sorts after Banana.
                const int order = b->Text().compare(a->Text());
                return order < 0 ? -1 : order > 0 ? 1 : 0;
            },
            0, true);
        break;
    default:
        // Sorting reorders the nodes in place, so the unsorted order comes back only by building
        // the tree anew from the outline.
        RebuildOutline();
        break;
    }
}

} // namespace vgl
