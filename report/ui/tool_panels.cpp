/*
 * Flat tool buttons draw themselves on their panel. The hover flag and down state pick the fill,
 * the panel's image list supplies the image, and a radio button clears the other buttons of its
 * group on the same panel. TfrxToolPanel creates its buttons as their owner; once it has an image
 * list, its height is pinned to image height + 8, and RealignButtons lays the buttons out left to
 * right. TfrxToolWithFilterPanel puts a search box on the tool row and sizes it in UpdateSize from
 * the width the buttons leave. TfrxTreePanel adds a tree that the search text filters and whose
 * expand button shows or hides the tool row.
 */
#include "report/ui/tool_panels.h"

#include <cmath>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/button_glyphs.h"
#include "report/foundation/raster_drawing.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxToolButttonKind, u"fbkButton", u"fbkSeparator")
VGL_DEFINE_ENUM(TfrxToolButttonStyle, u"fbsButton", u"fbsCheckButton", u"fbsRadioButton", u"fbsDropDownButton")
VGL_DEFINE_ENUM(TfrxFilterAlign, u"fraLeft", u"fraRight", u"fraWidth")
VGL_DEFINE_CLASS(TfrxToolPanelCustomButton) {}
VGL_DEFINE_CLASS(TfrxToolPanelButton) {
    using T = TfrxToolPanelButton;
    // These defaults match the field initializers: no image, a plain button, not down.
    b.Property(u"ImageIndex", &T::ImageIndex, &T::SetImageIndex).Default(-1);
    b.Property(u"ButtonStyle", &T::ButtonStyle, &T::SetButtonStyle).Default(fbsButton);
    b.Property(u"IsDown", &T::IsDown, &T::SetIsDown).Default(false);
}
VGL_DEFINE_CLASS(TfrxToolPanelSeparator) {}
VGL_DEFINE_CLASS(TfrxToolPanel) {}
VGL_DEFINE_CLASS(TfrxToolWithFilterPanel) {}
VGL_DEFINE_CLASS(TfrxTreePanel) {}

namespace {

/// Extra width of a drop-down button.
constexpr int DropDownExtra = 16;

// A new button or separator takes its size from the owner's height, or 22 when the owner is no
// control.
int OwnerHeight(TComponent* owner) {
    const auto* control = dynamic_cast<TControl*>(owner);
    return control ? control->Height() : 22;
}

// Rounds to nearest in the current rounding mode; at a scale of 1.25 the limits 40 and 200 become
// 50 and 250.
int RoundEven(double x) {
    return int(std::nearbyint(x));
}

} // namespace

// ---- Buttons ---------------------------------------------------------------------------------

TfrxToolPanelCustomButton::TfrxToolPanelCustomButton(TComponent* owner) : TGraphicControl(owner) {
    SetAlign(alLeft);
}

TfrxToolPanel* TfrxToolPanelCustomButton::ToolPanel() const {
    return dynamic_cast<TfrxToolPanel*>(Parent());
}

TfrxToolPanelButton::TfrxToolPanelButton(TComponent* owner) : TfrxToolPanelCustomButton(owner) {
    const int side = OwnerHeight(owner);
    // A square of the owner's height: on a 24-pixel panel, 24 × 24.
    SetBounds(0, 0, side, side);
}

void TfrxToolPanelButton::SetSquare(int side) {
    // Keeps the position; with a 24 side a drop-down button becomes 40 × 24.
    SetBounds(Left(), Top(), side + (FButtonStyle == fbsDropDownButton ? DropDownExtra : 0), side);
}

void TfrxToolPanelButton::SetButtonStyle(TfrxToolButttonStyle value) {
    if (value == FButtonStyle)
        return;
    FButtonStyle = value;
    // Re-squares with the current height so that switching to or from a drop-down changes the
    // width.
    SetSquare(Height());
}

void TfrxToolPanelButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // Only a radio button in a group (not -1) clears the others: every other button on the same
    // panel with the same group number. Separators fail the cast and are skipped.
    if (FButtonStyle == fbsRadioButton && FGroup != -1)
        if (TfrxToolPanel* panel = ToolPanel())
            for (int i = 0; i < panel->ButtonCount(); ++i)
                if (auto* other = dynamic_cast<TfrxToolPanelButton*>(panel->Buttons(i));
                    other && other != this && other->FGroup == FGroup)
                    other->FIsDown = false;
    // A check button toggles; a radio button stays down even when clicked again; plain and
    // drop-down buttons go down until MouseUp.
    FIsDown = FButtonStyle == fbsCheckButton ? !FIsDown : true;
    TfrxToolPanelCustomButton::MouseDown(button, shift, x, y);
}

void TfrxToolPanelButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (FButtonStyle != fbsCheckButton && FButtonStyle != fbsRadioButton)
        FIsDown = false;
    TfrxToolPanelCustomButton::MouseUp(button, shift, x, y);
    if (TfrxToolPanel* panel = ToolPanel(); panel && panel->OnBtnClick)
        panel->OnBtnClick(this);
}

void TfrxToolPanelButton::MouseEnter() {
    // The hover flag drives the highlight fill and frame in Paint.
    FIsActive = true;
    TfrxToolPanelCustomButton::MouseEnter();
}

void TfrxToolPanelButton::MouseLeave() {
    FIsActive = false;
    TfrxToolPanelCustomButton::MouseLeave();
}

void TfrxToolPanelButton::Paint() {
    TCanvas& c = Canvas();
    const int w = Width(), h = Height();
    TfrxToolPanel* panel = ToolPanel();
    c.Brush().SetStyle(bsSolid);
    // The background is filled only when there is no panel or the panel doesn't take its parent's
    // background.
    if (!panel || !panel->ParentBackground()) {
        c.Brush().SetColor(panel ? panel->Color() : clBtnFace);
        c.FillRect(Rect(0, 0, w, h));
    }
    const TRect inner = Rect(2, 2, w - 2, h - 2);
    // Down takes precedence over hover in choosing the blend weight; the fill keeps a 2-pixel
    // margin.
    if (FIsDown || FIsActive) {
        c.Brush().SetColor(BlendColors(clWindow, clHighlight, FIsDown ? 355 : 555));
        c.FillRect(inner);
    }
    if (FIsActive) {
        c.Brush().SetColor(clHighlight);
        c.FrameRect(inner);
    }
    // No list, or an index outside 0..Count-1, draws no image. At (4,4) an image sits centred in
    // the image height + 8 square: 16-pixel images on a 24 side span 4 to 20.
    if (const TImageList* images = panel ? panel->ImageList() : nullptr;
        images && FImageIndex >= 0 && FImageIndex < images->Count()) {
        if (Enabled())
            images->Draw(c, 4, 4, FImageIndex);
        else {
            // A disabled button copies its image to a temporary bitmap, greys it and draws it
            // masked at the same place.
            TBitmap greyed;
            ImageListToBitmap(*images, greyed, FImageIndex, clFuchsia);
            MakeDisabledBitmap(greyed);
            DrawBitmapMasked(c, 4, 4, &greyed);
        }
    }
    if (FButtonStyle == fbsDropDownButton && panel) {
        // The arrow fills a right strip of half the panel's height: 12 pixels of a 40-wide button
        // on a 24 panel.
        const int strip = panel->GetArrowWidth();
        DrawArrowTriangle(c, Rect(w - strip, 0, w, h), clBtnText, false, true);
    }
}

TfrxToolPanelSeparator::TfrxToolPanelSeparator(TComponent* owner) : TfrxToolPanelCustomButton(owner) {
    const int h = OwnerHeight(owner);
    // A third of the height wide: 8 × 24 on a 24 panel.
    SetBounds(0, 0, h / 3, h);
}

void TfrxToolPanelSeparator::Paint() {
    TCanvas& c = Canvas();
    // Two 1-pixel lines side by side, shadow left and highlight right, 2 pixels in from top and
    // bottom; a width of 8 puts them at x 3 and 4.
    const int half = Width() / 2, h = Height();
    c.Pen().SetStyle(psSolid);
    c.Pen().SetWidth(1);
    c.Pen().SetColor(clBtnShadow);
    c.MoveTo(half - 1, 2);
    c.LineTo(half - 1, h - 2);
    c.Pen().SetColor(clBtnHighlight);
    c.MoveTo(half, 2);
    c.LineTo(half, h - 2);
}

// ---- Tool panel ------------------------------------------------------------------------------

TfrxToolPanel::TfrxToolPanel(TComponent* owner) : TfrxDPIAwareBasePanel(owner) {
    SetBevelInner(bvNone);
    SetBevelOuter(bvNone);
    SetBorderStyle(bsNone);
    SetShowCaption(false);
}

TfrxToolPanelCustomButton* TfrxToolPanel::Buttons(int index) const {
    // Out-of-range indexes throw EListError naming the index instead of reading outside the
    // vector.
    if (index < 0 || index >= ButtonCount())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FButtons[size_t(index)];
}

TfrxToolPanelCustomButton* TfrxToolPanel::AddCustomButton(TfrxToolButttonKind kind) {
    TfrxToolPanelCustomButton* button = kind == fbkSeparator
                                            ? static_cast<TfrxToolPanelCustomButton*>(new TfrxToolPanelSeparator(this))
                                            : new TfrxToolPanelButton(this); // owned by the panel
    button->SetParent(this);
    FButtons.push_back(button);
    // Without an image list the new control keeps the size its constructor gave and lines up
    // through alLeft.
    if (FImageList)
        RealignButtons();
    return button;
}

TfrxToolPanelButton* TfrxToolPanel::AddButton(int imageIndex, const String& hintText, int tag,
                                              TfrxToolButttonStyle buttonStyle, int group) {
    // fbkButton always creates a TfrxToolPanelButton, so this downcast holds.
    auto* button = static_cast<TfrxToolPanelButton*>(AddCustomButton(fbkButton));
    button->SetImageIndex(imageIndex);
    button->SetHint(hintText);
    button->SetShowHint(!hintText.empty());
    button->SetTag(tag);
    // SetButtonStyle resizes from the current height, so a drop-down button gets its extra 16
    // pixels here.
    button->SetButtonStyle(buttonStyle);
    button->SetGroup(group);
    return button;
}

void TfrxToolPanel::SetImageList(TImageList* value) {
    FImageList = value;
    // Taking the list away (null) leaves the height and the button sizes as they are.
    if (!value)
        return;
    SetHeight(value->Height() + 8);
    RealignButtons();
}

bool TfrxToolPanel::CanResize(int& newWidth, int& newHeight) {
    // While a list is set, the height is forced back to image height + 8; the width passes through
    // unchanged.
    if (FImageList)
        newHeight = FImageList->Height() + 8;
    return TfrxDPIAwareBasePanel::CanResize(newWidth, newHeight);
}

void TfrxToolPanel::RealignButtons() {
    if (!FImageList)
        return;
    const int side = FImageList->Height() + 8;
    int x = 0;
    // Alignment is suspended while the bounds change and runs once at EnableAlign.
    DisableAlign();
    for (TfrxToolPanelCustomButton* button : FButtons) {
        if (auto* plain = dynamic_cast<TfrxToolPanelButton*>(button)) {
            plain->SetLeft(x);
            plain->SetSquare(side);
        } else
            button->SetBounds(x, 0, side / 3, side);
        // x grows by each actual width, drop-down strip included: with a 24 side, a button, a
        // separator and a drop-down button start at 0, 24 and 32.
        x += button->Width();
    }
    EnableAlign();
}

// ---- Tool row with a search box --------------------------------------------------------------

TfrxToolWithFilterPanel::TfrxToolWithFilterPanel(TComponent* owner)
    : TfrxDPIAwareBasePanel(owner), FFileterMinWidth(RoundEven(40 * GetScale())),
      FFileterMaxWidth(RoundEven(200 * GetScale())) {
    SetBevelInner(bvNone);
    SetBevelOuter(bvNone);
    SetShowCaption(false);
    // Parents in this order: the tool row, the search panel in it, the search box in that.
    FToolPanel = new TfrxToolPanel(this);
    FToolPanel->SetParent(this);
    FToolPanel->SetHeight(24);
    FToolPanel->SetAlign(alTop);
    FFilterPanel = new TfrxDPIAwarePanel(this);
    FFilterPanel->SetBevelInner(bvNone);
    FFilterPanel->SetBevelOuter(bvNone);
    FFilterPanel->SetShowCaption(false);
    // The 2-pixel border on each side is why UpdateSize makes the edit 4 pixels narrower than this
    // panel.
    FFilterPanel->SetBorderWidth(2);
    FFilterPanel->SetParent(FToolPanel);
    FFilterPanel->SetAlign(alRight);
    FFilterEdit = new TfrxFilterEdit(this);
    FFilterEdit->Font().SetSize(8);
    FFilterEdit->SetParent(FFilterPanel);
    FFilterEdit->SetAlign(alRight);
    // Called from this constructor, UpdateSize runs this class's version even for a TfrxTreePanel.
    UpdateSize();
}

void TfrxToolWithFilterPanel::SetFileterMinWidth(int value) {
    FFileterMinWidth = value;
    UpdateSize();
}

void TfrxToolWithFilterPanel::SetFileterMaxWidth(int value) {
    FFileterMaxWidth = value;
    UpdateSize();
}

void TfrxToolWithFilterPanel::SetFilterAlign(TfrxFilterAlign value) {
    FFilterAlign = value;
    // Any value but fraRight docks left, fraWidth included; UpdateSize then sets the width.
    FFilterPanel->SetAlign(value == filter_align::fraRight ? alRight : alLeft);
    UpdateSize();
}

void TfrxToolWithFilterPanel::SetToolPanelAlign(TfrxToolAlign value) {
    FToolPanelAlign = value;
    // Anything other than ftaTop docks the row at the bottom.
    FToolPanel->SetAlign(value == ftaTop ? alTop : alBottom);
    UpdateSize();
}

void TfrxToolWithFilterPanel::SetFilterVisible(bool value) {
    // The next UpdateSize may show or hide the panel again: fraWidth always shows it, and the
    // other modes follow the free width.
    FFilterPanel->SetVisible(value);
}

void TfrxToolWithFilterPanel::SetFilterActiveImageIndex(int value) {
    FFilterActiveImageIndex = value;
    UpdateGlyphs();
}

void TfrxToolWithFilterPanel::SetFilterUnactiveImageIndex(int value) {
    FFilterUnactiveImageIndex = value;
    UpdateGlyphs();
}

void TfrxToolWithFilterPanel::SetFilterColor(TColor value) {
    FFilterEdit->SetFilterColor(value);
    // The glyph bitmaps are made with the filter color, so they are rebuilt.
    UpdateGlyphs();
}

void TfrxToolWithFilterPanel::SetToolImageList(TImageList* value) {
    FToolPanel->SetImageList(value);
    UpdateGlyphs();
    // The list changes the row height and the button widths, so the size is worked out again.
    UpdateSize();
}

void TfrxToolWithFilterPanel::UpdateGlyphs() {
    const TImageList* images = FToolPanel->ImageList();
    // Without an image list the glyph bitmaps stay as they are.
    if (!images)
        return;
    ImageListToBitmap(*images, FFilterEdit->BitmapActive(), FFilterActiveImageIndex, FilterColor());
    ImageListToBitmap(*images, FFilterEdit->BitmapUnactive(), FFilterUnactiveImageIndex, FilterColor());
}

void TfrxToolWithFilterPanel::UpdateSize() {
    if (!FToolPanel)
        return; // still being made
    int buttons = 0;
    for (int i = 0; i < FToolPanel->ButtonCount(); ++i)
        buttons += FToolPanel->Buttons(i)->Width();
    // A third of the row height is kept free: 8 on a 24 row.
    const int reserve = FToolPanel->Height() / 3;
    // With min 40, max 200, three 24-pixel buttons and a reserve of 8: width 300 leaves 220,
    // capped to 200; width 150 gives 70; width 100 leaves 20, so the width is kept and the box
    // hidden; exactly 40 sets the width but leaves visibility unchanged.
    const int free = Width() - buttons - reserve;
    if (FFilterAlign == filter_align::fraWidth) {
        FFilterPanel->SetWidth(Width() - reserve);
        FFilterPanel->Show();
    } else if (free > FFileterMaxWidth)
        FFilterPanel->SetWidth(FFileterMaxWidth);
    else if (free >= FFileterMinWidth)
        FFilterPanel->SetWidth(free);
    if (FFilterAlign != filter_align::fraWidth) {
        if (free < FFileterMinWidth)
            FFilterPanel->Hide();
        else if (free > FFileterMinWidth)
            FFilterPanel->Show();
    }
    // The panel width minus its two 2-pixel borders, never negative.
    FFilterEdit->SetWidth(std::max(0, FFilterPanel->Width() - 4));
}

void TfrxToolWithFilterPanel::Resize() {
    // The box is placed before the base Resize runs.
    UpdateSize();
    TfrxDPIAwareBasePanel::Resize();
}

void TfrxToolWithFilterPanel::DoPPIChanged(int newPPI) {
    // Scaled before the base call, while CurrentPPI still holds the old value: 40 at 96 becomes 60
    // at 144.
    FFileterMinWidth = MulDiv(FFileterMinWidth, newPPI, CurrentPPI());
    FFileterMaxWidth = MulDiv(FFileterMaxWidth, newPPI, CurrentPPI());
    TfrxDPIAwareBasePanel::DoPPIChanged(newPPI);
}

void TfrxToolWithFilterPanel::ExpandButtonClick(TObject*) {
    FToolPanel->Show();
    UpdateSize();
}

// ---- Tree panel ------------------------------------------------------------------------------

TfrxTreePanel::TfrxTreePanel(TComponent* owner) : TfrxToolWithFilterPanel(owner) {
    FTreeView = new TfrxTreeView(this);
    FTreeView->SetParent(this);
    FTreeView->SetAlign(alClient);
    FTreeView->SetDrawExpandButton(true);
    // The expand button starts on the same side as the tool row.
    FTreeView->SetExpandButtonAlign(ToolPanelAlign());
    FTreeView->OnExpandButtonClick = [this](TObject* sender) { ExpandButtonClick(sender); };
    SetOnFilterChanged([this](TObject* sender) { FilterChanged(sender); });
    // The base constructor's call ran the base version; this one also sets the expand button's
    // state now that the tree exists.
    UpdateSize();
}

void TfrxTreePanel::SetToolPanelAlign(TfrxToolAlign value) {
    // The tree's button moves before the row does.
    if (FTreeView)
        FTreeView->SetExpandButtonAlign(value);
    TfrxToolWithFilterPanel::SetToolPanelAlign(value);
}

void TfrxTreePanel::UpdateSize() {
    TfrxToolWithFilterPanel::UpdateSize();
    // After every size update, the expand button mirrors whether the tool row is shown.
    if (FTreeView)
        FTreeView->SetExpandButtonState(ToolVisible());
}

void TfrxTreePanel::ExpandButtonClick(TObject*) {
    // The row follows the expand button's state; UpdateSize then re-fits the search box and syncs
    // the button back.
    SetToolVisible(FTreeView->ExpandButtonState());
    UpdateSize();
}

void TfrxTreePanel::FilterChanged(TObject*) {
    // Each change of the search text refilters the tree with the whole text.
    FTreeView->Filter(FilterEdit().EditControl()->Text());
}

} // namespace vgl
