#pragma once
// Page controls: a row of tabs over a stack of pages (tab sheets), one page shown at a time. A
// tab sheet is a windowed control whose parent is the page control; the page control's pages
// are its tab-sheet children in child order. The active page is shown and the others hidden;
// each page fills the page control's client area below the tab row (aligned alClient).
//
// A page whose tab is hidden (TabVisible false) takes no place in the tab row and cannot be
// picked by the user, but stays a page; hiding the tab of the active page leaves it active. The
// tab row's look is not drawn.

#include "platform/controls/common_controls.h"
#include "platform/controls/control.h"

namespace vgl {

class TPageControl;

class TTabSheet : public TWinControl {
    VGL_CLASS(TTabSheet, TWinControl)
    /// Hidden until its page control shows it; aligned to its parent's client area.
    explicit TTabSheet(TComponent* owner);
    /// Leaves its page control first (which then activates another page when it was active).
    ~TTabSheet() override;

    /// The page control the sheet is a page of (its parent when that is one), or none.
    TPageControl* PageControl() const;
    /// Makes the sheet a page of `value` (the last one), or of none: the same as SetParent.
    void SetPageControl(TPageControl* value);
    /// The sheet's place among its page control's pages; -1 without one.
    int PageIndex() const;
    /// The sheet's place among the shown tabs; -1 while its tab is hidden or without a page
    /// control.
    int TabIndex() const;
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool value);

private:
    bool FTabVisible = true;
};

class TPageControl : public TWinControl {
    VGL_CLASS(TPageControl, TWinControl)
    /// No pages; 289 × 193.
    explicit TPageControl(TComponent* owner);

    int PageCount() const { return int(FPages.size()); }
    /// Raises EListError "List index out of bounds (%d)" outside 0..PageCount-1.
    TTabSheet* Pages(int index) const;
    /// The shown page; none when the control has no page. The first page to arrive becomes the
    /// active one; when the active page leaves, the first page left does.
    TTabSheet* ActivePage() const { return FActivePage; }
    /// Shows `page` and hides the one shown before, without events. A sheet of another page
    /// control is ignored; none hides every page.
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }
    /// Shows the page at `index`; an index outside the pages shows none.
    void SetActivePageIndex(int index);
    /// Pages whose tab shows.
    int TabCount() const;

    /// The user picks the page's tab: nothing for a page of another control, one whose tab is
    /// hidden or the active page; else OnChanging may refuse, else the page shows and OnChange
    /// fires. True when the page changed.
    bool SelectPage(TTabSheet* page);
    /// Height of the tab row: a line of the font plus 6 (TabHeight when set).
    int TabHeight() const { return FTabHeight; }
    void SetTabHeight(int value);

    TTabChangingEvent OnChanging;
    TNotifyEvent OnChange;

protected:
    /// Below the tab row (when a tab shows), 4 pixels in from the other edges.
    void AdjustClientRect(TRect& rect) const override;
    /// Takes the tab-sheet children as pages, in child order.
    void ControlsChanged() override;

private:
    friend class TTabSheet;
    int RowHeight() const;

    std::vector<TTabSheet*> FPages;
    TTabSheet* FActivePage = nullptr;
    int FTabHeight = 0;
};

} // namespace vgl
