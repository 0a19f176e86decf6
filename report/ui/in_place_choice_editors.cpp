/*
 * In-place editors that bind a report view to a data field. The base choice editor draws a drop
 * button at the view's top right; a press there creates a popup form with an owner-drawn list,
 * fills it through the virtual FillList, and locks the editor until the popup is destroyed.
 * PopupDestroyed then resets the state and finishes the edit. The data-field editor lists the
 * fields of the enclosing data band's data set and binds the chosen one to the view and to
 * same-class selected objects. It also takes tree-view drops, binding one node or writing several
 * into a memo as field expressions.
 */
#include "report/ui/in_place_choice_editors.h"

#include <algorithm>
#include <memory>

#include "platform/controls/controls.h"
#include "platform/controls/forms.h"
#include "platform/controls/tree_view.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "report/foundation/button_glyphs.h"
#include "report/foundation/raster_drawing.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/selected_objects.h"
#include "report/ui/popup_form.h"

namespace vgl {

namespace {

constexpr int kDragImage = 111;
constexpr int kFieldImage = 54;
constexpr TColor kHatchColor = 0x808080;

/// Draws image `index` of the main tool images when the list holds it.
void DrawMainImage(TCanvas& canvas, int x, int y, int index) {
    const TImageList& images = frxResourcesInstance().MainButtonImages();
    if (index < images.Count())
        images.Draw(canvas, x, y, index);
}

// Example: 16 at 144 PPI gives 24.
int Scaled(int value, int ppi) {
    return int(Round(value * static_cast<long double>(ppi) / 96));
}

TfrxDataBand* DataBandOf(const TfrxComponent* object) {
    // Starts with the object itself, then goes up through its parents.
    for (const TfrxComponent* c = object; c; c = c->Parent())
        if (auto* band = dynamic_cast<TfrxDataBand*>(const_cast<TfrxComponent*>(c)))
            return band;
    return nullptr;
}

// Objects that are not views are left unchanged.
void Bind(TfrxComponent* object, TfrxDataSet* dataSet, const String& field) {
    if (auto* view = dynamic_cast<TfrxView*>(object)) {
        view->SetDataSet(dataSet);
        view->SetDataField(field);
    }
}

} // namespace

void DrawDropButton(TCanvas& canvas, const TRect& rect, bool pressed) {
    const TColor oldBrush = canvas.Brush().GetColor();
    const TBrushStyle oldStyle = canvas.Brush().GetStyle();
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(rect);
    // The bevel is one pixel per 16 of width. Example: width 32 gives 2 rings, and width 7 gives
    // none.
    const int edge = int(Round(rect.Width() / 16.0L));
    // Pressed swaps the colours, so the bevel looks sunken.
    const TColor light = pressed ? clBtnShadow : clBtnHighlight;
    const TColor dark = pressed ? clBtnHighlight : clBtnShadow;
    for (int i = 0; i < edge; ++i) {
        canvas.Brush().SetColor(light);
        canvas.FillRect(Rect(rect.Left + i, rect.Top + i, rect.Right - i, rect.Top + i + 1));
        canvas.FillRect(Rect(rect.Left + i, rect.Top + i, rect.Left + i + 1, rect.Bottom - i));
        canvas.Brush().SetColor(dark);
        canvas.FillRect(Rect(rect.Left + i, rect.Bottom - i - 1, rect.Right - i, rect.Bottom - i));
        canvas.FillRect(Rect(rect.Right - i - 1, rect.Top + i, rect.Right - i, rect.Bottom - i));
    }
    // Pressed also moves the arrow one pixel down and right.
    const int shift = pressed ? 1 : 0;
    DrawArrowTriangle(
        canvas,
        Rect(rect.Left + edge + shift, rect.Top + edge + shift, rect.Right - edge + shift, rect.Bottom - edge + shift),
        clBtnText, false, true);
    canvas.Brush().SetColor(oldBrush);
    canvas.Brush().SetStyle(oldStyle);
}

TfrxDataSet* DroppedNodeDataSet(const TTreeNode& node, const TfrxComponent& target) {
    const void* data = node.Data();
    const auto* report = dynamic_cast<const TfrxReport*>(target.GetReport());
    if (!data || !report)
        return nullptr;
    TStringList dataSets;
    report->GetDataSetList(dataSets);
    // A node matches by pointer identity: its Data must be one of the report's data sets.
    for (int i = 0; i < dataSets.Count(); ++i)
        if (auto* dataSet = dynamic_cast<TfrxDataSet*>(dataSets.GetObject(i));
            dataSet && static_cast<const void*>(dataSet) == data)
            return dataSet;
    return nullptr;
}

// ---- TfrxInPlaceBaseChoiceEditor -------------------------------------------------------------

TfrxInPlaceBaseChoiceEditor::TfrxInPlaceBaseChoiceEditor(TClass componentClass, TWinControl* owner)
    : TfrxInPlaceEditor(componentClass, owner) {}

TfrxInPlaceBaseChoiceEditor::~TfrxInPlaceBaseChoiceEditor() {
    // OnDestroy is cleared first so deleting the popup does not run PopupDestroyed on an editor
    // that is being destroyed.
    if (TfrxPopupForm* popup = FPopupForm) {
        popup->OnDestroy = nullptr;
        FPopupForm = nullptr;
        FListBox = nullptr;
        delete popup;
    }
}

TRect TfrxInPlaceBaseChoiceEditor::GetActiveRect() {
    // While the popup is open, the popup's rectangle is the active one.
    return FPopupForm ? FPopUpRect : TfrxInPlaceEditor::GetActiveRect();
}

void TfrxInPlaceBaseChoiceEditor::UpdateEditorRect() {
    const auto* view = dynamic_cast<const TfrxView*>(Component());
    // Objects that are not views get an empty rectangle.
    FRect = view ? Rect(view->X(), view->Y(), view->X1(), view->Y1()) : TRect{};
}

void TfrxInPlaceBaseChoiceEditor::DrawCustomEditor(TCanvas& canvas, const TRect&) {
    UpdateEditorRect();
    if (FDrawButton) {
        const int size = GetButtonSize();
        // A square of GetButtonSize at the right edge, 2 pixels below the top; FDrawDropDown draws
        // it pressed while the popup is open.
        DrawDropButton(canvas, Rect(FRect.Right - size, FRect.Top + 2, FRect.Right, FRect.Top + 2 + size),
                       FDrawDropDown);
    }
    if (FDrawDragDrop) {
        // The drag image sits 10 pixels left of the object.
        DrawMainImage(canvas, FRect.Left - 10, FRect.Top + (FRect.Height() - 5) / 2, kDragImage);
        DrawHatchedRect(canvas, FRect.Left + 1, FRect.Top + 1, FRect.Right - 1, FRect.Bottom - 1, kHatchColor);
    }
}

bool TfrxInPlaceBaseChoiceEditor::DoMouseDown(int x, int y, TMouseButton, TShiftState,
                                              TfrxInteractiveEventsParams& params) {
    UpdateEditorRect();
    // Example: a press outside the button leaves the editor unlocked and returns false; a press on
    // it opens the popup, which locks the editor, and returns true.
    if (!Locked()) {
        OnFinishInPlace = params.OnFinish;
        ShowPopup(Owner(), FRect, x, y);
    }
    return Locked();
}

TListBox* TfrxInPlaceBaseChoiceEditor::CreatePopupListBox() {
    // The popup form owns the list, so the list goes with the form.
    auto* list = new TListBox(FPopupForm);
    list->SetParent(FPopupForm);
    list->SetAlign(alClient);
    // Owner draw sends every item to ListItemDraw.
    list->SetStyle(lbOwnerDrawFixed);
    list->OnClick = [this](TObject* sender) { ListItemClick(sender); };
    list->OnDrawItem = [this](TWinControl*, int index, TRect rect, TOwnerDrawState) { ListItemDraw(index, rect); };
    return list;
}

bool TfrxInPlaceBaseChoiceEditor::ShowPopup(TComponent*, const TRect&, int x, int y) {
    const int size = GetButtonSize();
    // Only presses in the button's column count. Example: Right 200 and size 16 accept x 184 to
    // 199, anywhere in the view's height.
    if (x < FRect.Right - size || x >= FRect.Right || y < FRect.Top || y >= FRect.Bottom)
        return false;
    TfrxPopupForm* popup = CreateBaseForm<TfrxPopupForm>(Owner());
    FPopupForm = popup;
    // A popup that is never shown finishes nothing: it is freed unhooked.
    const auto discard = [&] {
        popup->OnDestroy = nullptr;
        FPopupForm = nullptr;
        FListBox = nullptr;
        FPopUpRect = TRect{};
        delete popup;
    };
    // Runs discard only if an exception leaves before Dismiss.
    TScopeFail unwind(discard);
    popup->OnDestroy = [this](TObject*) { PopupDestroyed(); };
    FListBox = CreatePopupListBox();
    TPoint position;
    int width = 0, height = 0;
    GetPopupPlacement(position, width, height);
    FPopUpRect = Rect(position.X, position.Y, position.X + width, position.Y + height);
    TPoint screen = position;
    // Placement is in the owner's client coordinates; without an owner the active form converts
    // it, and with neither it is used as it is.
    if (Owner())
        screen = Owner()->ClientToScreen(position);
    else if (TCustomForm* form = ActiveForm())
        screen = form->ClientToScreen(position);
    popup->SetBounds(screen.X, screen.Y, width, height);
    const bool filled = FillList();
    unwind.Dismiss();
    // An empty list frees the popup without finishing the edit.
    if (!filled) {
        discard();
        return false;
    }
    popup->Show();
    // Stays locked until PopupDestroyed.
    SetLocked(true);
    FDrawDropDown = true;
    return true;
}

void TfrxInPlaceBaseChoiceEditor::PopupDestroyed() {
    // The state is reset before finishing, so the callback sees an unlocked editor without a
    // popup.
    FPopupForm = nullptr;
    FListBox = nullptr;
    SetLocked(false);
    FDrawDropDown = false;
    FPopUpRect = TRect{};
    TfrxComponent* object = Component();
    // The popup is being freed (its destructor runs this): a failing finish callback cannot be
    // passed on from here.
    try {
        if (object)
            DoFinishInPlace(object, true, FModified);
    } catch (...) {
    }
    // Cleared so a finish callback is not kept for the next popup.
    OnFinishInPlace = nullptr;
}

// ---- TfrxInPlaceDataFiledEditor --------------------------------------------------------------

TfrxDataSet* TfrxInPlaceDataFiledEditor::DataSet() const {
    const TfrxDataBand* band = DataBandOf(Component());
    // The data set of the nearest data band containing the object, or null.
    return band ? band->DataSet() : nullptr;
}

void TfrxInPlaceDataFiledEditor::InitializeUI(TfrxInteractiveEventsParams& params) {
    TfrxInPlaceBaseChoiceEditor::InitializeUI(params);
    FModified = false;
    // The button is shown only when there is a data set to list.
    FDrawButton = DataSet() != nullptr;
    FDrawDragDrop = false;
    UpdateEditorRect();
}

void TfrxInPlaceDataFiledEditor::FinalizeUI(TfrxInteractiveEventsParams&) {
    // The button stays while the popup is open.
    if (!Locked())
        FDrawButton = false;
    FDrawDragDrop = false;
}

int TfrxInPlaceDataFiledEditor::GetButtonSize() {
    int size = Scaled(16, DevicePPI());
    if (const TfrxComponent* object = Component()) {
        const long double height = object->Height();
        // Example: at 144 PPI the size is 24; an object 20 high makes it 20, and one 15.4 high
        // gives 15, then 14 after evening. At 96 PPI the size is never shrunk.
        if (height < size && size > 16)
            size = height > 0 ? int(Round(height)) : 0;
    }
    // Clearing the lowest bit makes the size even.
    return size & ~1;
}

void TfrxInPlaceDataFiledEditor::GetPopupPlacement(TPoint& position, int& width, int& height) {
    width = Scaled(140, DevicePPI());
    height = Scaled(162, DevicePPI());
    // Right-aligned with the object, kept at x 0 or more, 2 pixels below the button. Example:
    // Right 100 and width 140 give x 0.
    position = Point(std::max(0, FRect.Right - width), FRect.Top + GetButtonSize() + 2);
}

TListBox* TfrxInPlaceDataFiledEditor::CreatePopupListBox() {
    TListBox* list = TfrxInPlaceBaseChoiceEditor::CreatePopupListBox();
    list->SetItemHeight(16);
    return list;
}

bool TfrxInPlaceDataFiledEditor::FillList() {
    TfrxDataSet* dataSet = DataSet();
    if (!dataSet || !FListBox)
        return false;
    TStringList fields;
    dataSet->GetFieldList(fields);
    FListBox->Items().Assign(fields);
    const auto* view = dynamic_cast<const TfrxView*>(Component());
    int selected = -1;
    // The first field equal to the view's DataField is selected; with no match, -1 selects
    // nothing.
    if (view)
        for (int i = 0; i < fields.Count() && selected < 0; ++i)
            if (fields.Get(i) == view->DataField())
                selected = i;
    FListBox->SetItemIndex(selected);
    return true;
}

void TfrxInPlaceDataFiledEditor::ListItemDraw(int index, const TRect& rect) {
    // Guards against indexes outside the list.
    if (!FListBox || index < 0 || index >= FListBox->Count())
        return;
    TCanvas& canvas = FListBox->Canvas();
    canvas.FillRect(rect);
    DrawMainImage(canvas, rect.Left, rect.Top, kFieldImage);
    canvas.Brush().SetStyle(bsClear);
    // The text starts 2 pixels after the image width.
    canvas.TextOut(rect.Left + frxResourcesInstance().MainButtonImages().Width() + 2, rect.Top + 1,
                   FListBox->Items().Get(index));
}

void TfrxInPlaceDataFiledEditor::ListItemClick(TObject*) {
    TfrxComponent* object = Component();
    if (!FListBox || !object)
        return;
    const int index = FListBox->ItemIndex();
    if (index < 0 || index >= FListBox->Count())
        return;
    const String field = FListBox->Items().Get(index);
    TfrxDataSet* dataSet = DataSet();
    Bind(object, dataSet, field);
    if (TfrxSelectedObjectsList* selection = Components())
        for (int i = 0; i < selection->Count(); ++i) {
            TObject* other = selection->Items(i);
            // Only objects of exactly the same class are bound as well, not descendants.
            if (other != object && other->ClassType() == object->ClassType())
                Bind(static_cast<TfrxComponent*>(other), dataSet, field);
        }
    // Passed on to DoFinishInPlace when the popup is destroyed.
    FModified = true;
    if (FPopupForm)
        FPopupForm->Hide(); // hiding closes it, and its freeing finishes the edit
}

bool TfrxInPlaceDataFiledEditor::DoCustomDragOver(TObject* source, int, int, TDragState, bool& accept,
                                                  TfrxInteractiveEventsParams& params) {
    // Any tree-view drag over a view is accepted, wherever the pointer is.
    if (!dynamic_cast<TTreeView*>(source) || !dynamic_cast<TfrxView*>(Component()))
        return false;
    accept = true;
    FDrawDragDrop = true;
    params.Refresh = true;
    return true;
}

TTreeNode* TfrxInPlaceDataFiledEditor::NodeOfEvent(const TfrxEventObject& event) const {
    auto* tree = dynamic_cast<TTreeView*>(event.Sender);
    // The index is checked against the tree's current selection.
    if (!tree || event.Index < 0 || event.Index >= tree->SelectionCount())
        return nullptr;
    return tree->Selections(event.Index);
}

bool TfrxInPlaceDataFiledEditor::DoCustomDragDrop(TObject* source, int, int, TfrxInteractiveEventsParams& params) {
    auto* view = dynamic_cast<TfrxView*>(Component());
    if (!view || !DataBandOf(view))
        return false;
    std::vector<TTreeNode*> nodes;
    // An event object comes from the band editor and names one selected node; a tree itself gives
    // all its selections, the last first.
    if (auto* event = dynamic_cast<TfrxEventObject*>(source)) {
        if (TTreeNode* node = NodeOfEvent(*event))
            nodes.push_back(node);
    } else if (auto* tree = dynamic_cast<TTreeView*>(source)) {
        for (int i = tree->SelectionCount() - 1; i >= 0; --i)
            nodes.push_back(tree->Selections(i));
    } else {
        return false;
    }
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(view);
    const auto* report = dynamic_cast<const TfrxReport*>(view->GetReport());
    bool result = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TTreeNode& node = *nodes[i];
        TfrxDataSet* dataSet = DroppedNodeDataSet(node, *view);
        // With one node or a non-memo view, only the first node counts and it binds the view.
        if (nodes.size() == 1 || !memo) {
            // The first node binds the view; a node without data set has nothing to bind.
            if (dataSet) {
                Bind(view, dataSet, node.Text());
                result = true;
            }
            break;
        }
        if (i == 0)
            memo->Memo().Clear();
        view->SetDataSet(nullptr);
        view->SetDataField(String());
        const String alias = dataSet && report ? report->GetAlias(dataSet) : String();
        // Example: alias "Customers" and node "Name" give [Customers."Name"]; a node without a
        // data set gives [Name].
        memo->Memo().Add(dataSet ? u"[" + alias + u".\"" + node.Text() + u"\"]" : u"[" + node.Text() + u"]");
        result = true;
    }
    // Refresh and Modified are set only when something changed.
    if (result) {
        params.Refresh = true;
        params.Modified = true;
    }
    return result;
}

} // namespace vgl
