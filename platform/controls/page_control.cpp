/*
 * Registers the tab-sheet and page-control properties and keeps the page list in step with the
 * control's children. ControlsChanged rebuilds FPages from the tab-sheet children, activates the
 * first page when none is active, and hides every page other than the active one. SetActivePage
 * switches visibility without events. SelectPage is the user path: it asks OnChanging first and
 * fires OnChange afterwards. Tab visibility affects only TabIndex, TabCount and the client rect,
 * which reserves a tab row while any tab shows.
 */
#include "platform/controls/page_control.h"

#include <algorithm>

#include "platform/controls/text_size.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_CLASS(TTabSheet) {
    using T = TTabSheet;
    b.Property(u"TabVisible", &T::TabVisible, &T::SetTabVisible).Default(true);
}
VGL_DEFINE_CLASS(TPageControl) {
    using T = TPageControl;
    b.Property(u"ActivePage", &T::ActivePage, &T::SetActivePage);
    b.Property(u"TabHeight", &T::TabHeight, &T::SetTabHeight).Default(0);
    b.Property(u"OnChange", &T::OnChange).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnChanging", &T::OnChanging).Type(EventTypeInfo<TTabChangingEvent>(u"TTabChangingEvent"));
}

// ---- Tab sheet ---------------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
    // Starts hidden; it is shown only when it becomes the active page. alClient makes it fill the
    // area left by AdjustClientRect.
    SetVisible(false);
    SetAlign(alClient);
}

TTabSheet::~TTabSheet() {
    // Leave while still a tab sheet, so the page control lets go of it as a page.
    SetParent(nullptr);
}

TPageControl* TTabSheet::PageControl() const {
    // Null whenever the parent is not a TPageControl.
    return dynamic_cast<TPageControl*>(Parent());
}

void TTabSheet::SetPageControl(TPageControl* value) {
    SetParent(value);
}

int TTabSheet::PageIndex() const {
    const TPageControl* pages = PageControl();
    if (!pages)
        return -1;
    const auto at = std::find(pages->FPages.begin(), pages->FPages.end(), this);
    return at == pages->FPages.end() ? -1 : int(at - pages->FPages.begin());
}

int TTabSheet::TabIndex() const {
    const TPageControl* pages = PageControl();
    if (!pages || !FTabVisible)
        return -1;
    // Counts only the pages with visible tabs that come before this one. Example: for pages A (tab
    // shown), B (tab hidden) and C, C has TabIndex 1 and PageIndex 2.
    int index = 0;
    for (const TTabSheet* page : pages->FPages) {
        if (page == this)
            return index;
        if (page->FTabVisible)
            ++index;
    }
    return -1;
}

void TTabSheet::SetTabVisible(bool value) {
    if (FTabVisible == value)
        return;
    FTabVisible = value;
    // The tab row may have come or gone: the pages' area changes.
    if (TPageControl* pages = PageControl())
        pages->Realign();
}

// ---- Page control ------------------------------------------------------------------------------

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
    SetTabStop(true);
    SetBounds(0, 0, 289, 193);
}

TTabSheet* TPageControl::Pages(int index) const {
    if (index < 0 || index >= PageCount())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FPages[std::size_t(index)];
}

void TPageControl::SetActivePage(TTabSheet* page) {
    // A sheet of another control is ignored, but null is accepted and hides the active page.
    if (page && page->PageControl() != this)
        return;
    if (page == FActivePage)
        return;
    TTabSheet* previous = FActivePage;
    FActivePage = page;
    // The new page is shown before the old one is hidden.
    if (page)
        page->Show();
    if (previous)
        previous->Hide();
}

void TPageControl::SetActivePageIndex(int index) {
    // An out-of-range index passes null, so it hides the active page instead of throwing as Pages
    // does.
    SetActivePage(index >= 0 && index < PageCount() ? FPages[std::size_t(index)] : nullptr);
}

int TPageControl::TabCount() const {
    return int(std::count_if(FPages.begin(), FPages.end(), [](const TTabSheet* p) { return p->TabVisible(); }));
}

bool TPageControl::SelectPage(TTabSheet* page) {
    // Rejected picks return before OnChanging runs, so no event fires for them.
    if (!page || page->PageControl() != this || !page->TabVisible() || page == FActivePage)
        return false;
    if (!ChangeAllowed(OnChanging, this))
        return false;
    SetActivePage(page);
    FireEvent(OnChange, this);
    return true;
}

void TPageControl::SetTabHeight(int value) {
    // A negative value is clamped to 0, which means the row height is derived from the font.
    FTabHeight = std::max(value, 0);
    Realign();
}

int TPageControl::RowHeight() const {
    if (FTabHeight > 0)
        return FTabHeight;
    const auto measure = controls_detail::TryMeasure(Font());
    // Falls back to the font's own height when measuring fails. Example: a measured height of 16
    // gives a row of 22.
    return (measure ? measure->TextMetric().tmHeight : -Font().GetHeight()) + 6;
}

void TPageControl::AdjustClientRect(TRect& rect) const {
    TWinControl::AdjustClientRect(rect);
    // The row is reserved only while at least one tab shows. Example: from 0,0,289,193 with a
    // 22-pixel row, the result is 4,26,285,189.
    if (TabCount() > 0)
        rect.Top += RowHeight();
    rect.Left += 4;
    rect.Top += 4;
    // The max keeps the rect from inverting when the control is narrower or shorter than the
    // insets.
    rect.Right = std::max(rect.Left, rect.Right - 4);
    rect.Bottom = std::max(rect.Top, rect.Bottom - 4);
}

void TPageControl::ControlsChanged() {
    // Rebuilt from scratch in child order, so PageIndex follows the child order.
    FPages.clear();
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* page = dynamic_cast<TTabSheet*>(Controls(i)))
            FPages.push_back(page);
    if (FActivePage && std::find(FPages.begin(), FPages.end(), FActivePage) == FPages.end()) {
        // The active page left: it is no page of this control any more, so only forget it.
        FActivePage = nullptr;
    }
    // The first remaining page becomes active, both for the first page to arrive and after the
    // active page leaves.
    if (!FActivePage && !FPages.empty())
        SetActivePage(FPages.front());
    // A sheet that arrives shown (from another page control) hides behind the active one.
    for (TTabSheet* page : FPages)
        if (page != FActivePage && page->Visible())
            page->Hide();
}

} // namespace vgl
