#pragma once
// The list controls: TfrxListBoxView shows several text items with one selected, and
// TfrxComboBoxView the selected item's text beside a drop-down button. Their items come from the
// template, from bracketed expressions in the items or from a data field. In an interactive
// preview the list box scrolls and selects with the mouse and the combo box opens a drop-down
// list (TfrxComboBoxInPlaceEditor); for printing and export each copies its look onto a memo
// view (FillMemo), which the exports then treat like any text.

#include <memory>
#include <vector>

#include "platform/rtl/reflection_tags.h"
#include "report/foundation/wide_strings.h"
#include "report/model/view.h"

namespace vgl {

class TfrxCustomMemoView;
class TfrxDrawText;
class TfrxVerticalScrollBar;

class TfrxCustomListControlView : public TfrxView {
    VGL_CLASS(TfrxCustomListControlView, TfrxView)
    explicit TfrxCustomListControlView(TComponent* owner);
    ~TfrxCustomListControlView() override;

    /// The most items a view holds: a data field adds one per printed instance, and a longer
    /// list is refused with an error naming the view.
    static constexpr int kMaxItems = 65536;

    TfrxWideStrings& Items() { return FItems; }
    const TfrxWideStrings& Items() const { return FItems; }
    TWideStrings* GetItems() const { return const_cast<TfrxWideStrings*>(&FItems); }
    void SetItems(const TStrings& v) { FItems.Assign(v); }
    /// The items, each followed by CR LF.
    String ItemsText() const { return FItems.Text(); }
    void SetItemsText(const String& v) { FItems.SetText(v); }
    int ItemIndex() const { return FItemIndex; }
    /// With no items the index becomes -1; otherwise 0 … Count-1 is taken and any other value
    /// ignored.
    virtual void SetItemIndex(int value);
    bool AllowExpressions() const { return FAllowExpressions; }
    void SetAllowExpressions(bool v) { FAllowExpressions = v; }
    const String& ExpressionDelimiters() const { return FExpressionDelimiters; }
    void SetExpressionDelimiters(const String& v) { FExpressionDelimiters = v; }
    bool IsExpressionDelimitersStored() const { return FExpressionDelimiters != u"[,]"; }
    /// The line spacing of the drawn lines (report units).
    static constexpr long double kLineSpacing = 2;

    /// The view's step; then a data field's BLOB is copied into the items, another field's value
    /// appended as an item; otherwise, with AllowExpressions, each bracketed expression of the
    /// items is replaced by its value's plain text.
    void GetData() override;
    /// Gives `memo` the view's look and position with fixed text settings (no wrap, no tags,
    /// clipped, top aligned, gaps 1 and 0) and the text of MemoText.
    void FillMemo(TfrxCustomMemoView& memo);
    /// The text area inside the frame with an inner distance of one pixel times the scale, less
    /// the right-hand strip (ContentRect).
    TRect ItemsRect(long double scaleX, long double scaleY, long double offsetX, long double offsetY) const;
    /// `r` less a strip of rnd(scale × 20) pixels at the right.
    virtual TRect ContentRect(const TRect& r, long double scale) const;
    /// What a memo shows for the view.
    virtual String MemoText() const = 0;
    /// The y of every drawn line and one closing entry (device pixels), from the last Draw.
    const std::vector<int>& LineY() const { return FLineY; }
    /// The height the drawn lines needed at the last Draw (report units).
    long double ContentHeight() const { return FContentHeight; }

protected:
    /// Sets the report's layout object (held locked by the caller) up for `lines` from `topLine`
    /// in the view's content rectangles; answers the lines' height in report units.
    long double LayoutLines(TfrxDrawText& dt, const TStrings& lines, int topLine);
    /// The data field in expression form: [<data set>."<field>"].
    String FieldReference() const;

    std::vector<int> FLineY;
    long double FContentHeight = 0;

private:
    void ExpandItemExpressions();

    TfrxWideStrings FItems;
    int FItemIndex = -1;
    bool FAllowExpressions = true;
    String FExpressionDelimiters = u"[,]";
};

class TfrxListBoxView : public TfrxCustomListControlView {
    VGL_CLASS(TfrxListBoxView, TfrxCustomListControlView)
    explicit TfrxListBoxView(TComponent* owner);
    ~TfrxListBoxView() override;

    String GetDescription() const override;
    /// The first item shown (the scroll bar's).
    int TopLineIndex() const;
    void SetTopLineIndex(int value);
    TfrxVerticalScrollBar& ScrollBar() const { return *FScrollBar; }
    /// Exported with interactive forms and ferAllowInExport, or neither exported nor designed and
    /// ferAllowInPreview.
    bool ScrollBarActive() const;
    bool MouseCaptured() const { return FMouseCaptured; }

    /// Fill and frame, the items from TopLineIndex with ItemIndex highlighted, their stored
    /// positions, and the active scroll bar.
    void Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
              long double offsetY) override;
    /// The strip is left out only while the scroll bar is active and visible.
    TRect ContentRect(const TRect& r, long double scale) const override;
    /// The items without the first TopLineIndex lines.
    String MemoText() const override;

protected:
    // Preview events with ferAllowInPreview only; presses and releases with the left button only.
    bool DoMouseDown(int x, int y, TMouseButton button, TShiftState shift,
                     TfrxInteractiveEventsParams& params) override;
    bool DoMouseMove(int x, int y, TShiftState shift, TfrxInteractiveEventsParams& params) override;
    bool DoMouseUp(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params) override;
    bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos, TfrxInteractiveEventsParams& params) override;

private:
    bool Interactive(const TfrxInteractiveEventsParams& params) const;
    TPoint DevicePoint(int x, int y) const;
    /// Selects the item of the stored band holding y; true when the selection changed.
    bool SelectAt(int y);
    void InitScrollBar(TfrxDrawText& dt);

    std::unique_ptr<TfrxVerticalScrollBar> FScrollBar;
    bool FMouseCaptured = false;
};

class TfrxComboBoxView : public TfrxCustomListControlView {
    VGL_CLASS(TfrxComboBoxView, TfrxCustomListControlView)
    explicit TfrxComboBoxView(TComponent* owner);

    String GetDescription() const override;
    const String& Text() const { return FText; }
    void SetText(const String& v) { FText = v; }
    int DropDownCount() const { return FDropDownCount; }
    /// Never below 2.
    void SetDropDownCount(int value) { FDropDownCount = value < 2 ? 2 : value; }
    /// The range rule of the list controls; a taken index also sets Text to that item.
    void SetItemIndex(int value) override;
    /// Set when a drop-down edit ends: the next preview move draws the view again.
    bool NeedsRedraw() const { return FRedraw; }
    void SetNeedsRedraw(bool v) { FRedraw = v; }

    /// A point moved by the drawing offsets, rounded.
    TPoint PreviewCoordinates(long double x, long double y) const;
    /// Fill and frame, Text top left, the in-place editors over the box.
    void Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
              long double offsetY) override;
    String MemoText() const override { return FText; }

protected:
    /// With the redraw flag set, a preview move without shift keys asks the control to draw the
    /// view again (Refresh) and clears the flag.
    bool DoMouseMove(int x, int y, TShiftState shift, TfrxInteractiveEventsParams& params) override;

private:
    String FText;
    int FDropDownCount = 6;
    bool FRedraw = false;
};

/// Classes without code of their own that name the list controls for the class registry.
class TfrxListBoxObject : public TComponent {
    VGL_CLASS(TfrxListBoxObject, TComponent)
    explicit TfrxListBoxObject(TComponent* owner) : TComponent(owner) {}
};
class TfrxComboBoxObject : public TComponent {
    VGL_CLASS(TfrxComboBoxObject, TComponent)
    explicit TfrxComboBoxObject(TComponent* owner) : TComponent(owner) {}
};

} // namespace vgl
