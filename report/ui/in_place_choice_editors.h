#pragma once
// Drop-down choice editors: a button at a view's top right corner opens a popup list beside the
// view, and a choice in the list is written to the view. The data-field editor lists the fields of
// the data set of the view's data band, and also takes data fields dragged from the data tree (or
// handed on by the band editor, as a TfrxEventObject).

#include "platform/graphics/geometry.h"
#include "report/model/component_editors.h"

namespace vgl {

class TCanvas;
class TListBox;
class TTreeNode;
class TfrxDataSet;
class TfrxPopupForm;

/// Draws the drop button into `rect`: a button face whose edges are Round(side / 16) wide
/// (sunken while `pressed`) with a drop-down arrow.
void DrawDropButton(TCanvas& canvas, const TRect& rect, bool pressed);

/// The data set a node of the data tree carries, when it is one of the data sets the report of
/// `target` lists (the tree's other nodes carry other things, or nothing): none otherwise.
TfrxDataSet* DroppedNodeDataSet(const TTreeNode& node, const TfrxComponent& target);

/// The base of drop-down editors: the object's screen rectangle, the drop button, the popup
/// and its list. While the popup is open the editor is locked.
class TfrxInPlaceBaseChoiceEditor : public TfrxInPlaceEditor {
public:
    TfrxInPlaceBaseChoiceEditor(TClass componentClass, TWinControl* owner);
    /// Frees an open popup without finishing the edit.
    ~TfrxInPlaceBaseChoiceEditor() override;
    String ClassName() const override { return u"TfrxInPlaceBaseChoiceEditor"; }

    /// The popup's rectangle (in the display's coordinates) while one is open; else empty.
    TRect GetActiveRect() override;
    /// The drop button (pressed while the popup is open) while it is shown; while a drag is
    /// over the object, main tool image 111 left of it and a grey hatch one pixel inside it.
    void DrawCustomEditor(TCanvas& canvas, const TRect& rect) override;
    /// Unless locked, adopts the finish callback and opens the popup when the press lies in the
    /// drop strip. Answers whether the editor is locked (the popup open).
    bool DoMouseDown(int x, int y, TMouseButton button, TShiftState shift,
                     TfrxInteractiveEventsParams& params) override;
    bool DoMouseMove(int, int, TShiftState, TfrxInteractiveEventsParams&) override { return false; }

    /// A click on the list's item.
    virtual void ListItemClick(TObject* sender) = 0;
    /// Draws row `index` of the list into `rect` of the list's canvas.
    virtual void ListItemDraw(int index, const TRect& rect) = 0;
    /// The drop button's side in pixels.
    virtual int GetButtonSize() = 0;
    /// Fills the list; false when there is nothing to offer (the popup is not shown then).
    virtual bool FillList() = 0;
    /// Where the popup goes, in the display's coordinates, and its size.
    virtual void GetPopupPlacement(TPoint& position, int& width, int& height) = 0;
    /// The popup's list: client-aligned, owner-drawn with fixed row height; its clicks and rows
    /// go to ListItemClick and ListItemDraw. Owned by the popup.
    virtual TListBox* CreatePopupListBox();
    /// The object's screen rectangle: where the view was last drawn (none for another object).
    virtual void UpdateEditorRect();
    /// Opens the popup when (x, y) lies in the drop strip (the object's rectangle narrowed to its
    /// rightmost GetButtonSize pixels): owned by the displaying control, placed by
    /// GetPopupPlacement through the control's (or the active form's) screen origin. Shown and
    /// locked when FillList offers something (true); otherwise freed again (false).
    virtual bool ShowPopup(TComponent* parent, const TRect& rect, int x, int y);

    /// The popup and its list while open (owned by the popup), else none.
    TfrxPopupForm* PopupForm() const { return FPopupForm; }
    TListBox* ListBox() const { return FListBox; }
    const TRect& EditorRect() const { return FRect; }
    bool DrawButton() const { return FDrawButton; }
    bool DrawDropDown() const { return FDrawDropDown; }
    bool DrawDragDrop() const { return FDrawDragDrop; }

protected:
    /// The popup is gone: unlocked, the edit finished (refresh, and modified as FModified), the
    /// finish callback and the active rectangle cleared.
    void PopupDestroyed();

    bool FDrawDragDrop = false;
    bool FDrawDropDown = false;
    bool FDrawButton = false;
    bool FModified = false;
    TListBox* FListBox = nullptr;
    TRect FRect;
    TRect FPopUpRect;
    TfrxPopupForm* FPopupForm = nullptr;
};

/// Binds a view to a field of its data band's data set.
class TfrxInPlaceDataFiledEditor : public TfrxInPlaceBaseChoiceEditor {
public:
    using TfrxInPlaceBaseChoiceEditor::TfrxInPlaceBaseChoiceEditor;
    static String StaticEditorClassName() { return u"TfrxInPlaceDataFiledEditor"; }
    String ClassName() const override { return StaticEditorClassName(); }

    /// The data set of the first data band up the object's parents; none without.
    TfrxDataSet* DataSet() const;

    /// The button shows when the object has a data set; no drag is shown.
    void InitializeUI(TfrxInteractiveEventsParams& params) override;
    /// The button stays only while the popup is open.
    void FinalizeUI(TfrxInteractiveEventsParams& params) override;
    /// A drag from a tree view is accepted over any view and shown (Refresh).
    bool DoCustomDragOver(TObject* source, int x, int y, TDragState state, bool& accept,
                          TfrxInteractiveEventsParams& params) override;
    /// Takes the selected nodes of a tree view (the last selected first), or the one node a
    /// TfrxEventObject names. One node, or the first onto a view that is no memo, binds the view
    /// to the node's data set and text. Several onto a memo replace its text by one reference
    /// line per node ([Alias."field"], or [text] for a node without data set) and clear its
    /// binding. True when anything was set (Refresh and Modified then); nothing happens for an
    /// object outside a data band.
    bool DoCustomDragDrop(TObject* source, int x, int y, TfrxInteractiveEventsParams& params) override;

    /// Round(16 × DevicePPI / 96); the object's height (rounded) when lower and that exceeds 16;
    /// made even.
    int GetButtonSize() override;
    /// Left: the object's right edge less Round(140 × DevicePPI / 96), at least 0; top: below the
    /// button, 2 pixels apart; 140 × 162 at 96 pixels per inch, scaled.
    void GetPopupPlacement(TPoint& position, int& width, int& height) override;
    /// Rows 16 high.
    TListBox* CreatePopupListBox() override;
    /// The data set's field names, the object's field selected; false without a data set.
    bool FillList() override;
    /// The row filled, main tool image 54 at its left and the field name beside it.
    void ListItemDraw(int index, const TRect& rect) override;
    /// Binds the object, and every selected object of exactly its class, to the chosen field,
    /// and closes the popup (which finishes the edit as modified).
    void ListItemClick(TObject* sender) override;

private:
    TTreeNode* NodeOfEvent(const TfrxEventObject& event) const;
};

} // namespace vgl
