/*
 * Common controls built on the control classes: a tab control and a tab set, a tool bar with its
 * buttons, a status bar with panels, an up-down and a progress bar. Each class's streamed
 * properties and defaults are registered first. Tab geometry is not stored; LayoutTabs recomputes
 * it from the font and the tab strings for each hit test or rect query. The up-down and the
 * progress bar clamp Position between Min and Max taken in either order, and the up-down writes
 * that position into its associated control's text.
 */
#include "platform/controls/common_controls.h"

#include <algorithm>

#include "platform/controls/menus.h"
#include "platform/controls/text_size.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_ENUM(TTabPosition, u"tpTop", u"tpBottom", u"tpLeft", u"tpRight")
VGL_DEFINE_ENUM(TToolButtonStyle, u"tbsButton", u"tbsCheck", u"tbsDropDown", u"tbsSeparator", u"tbsDivider")
VGL_DEFINE_ENUM(TStatusPanelStyle, u"psText", u"psOwnerDraw")
VGL_DEFINE_ENUM(TUDBtnType, u"btNext", u"btPrev")
VGL_DEFINE_ENUM(TUDOrientation, u"udVertical", u"udHorizontal")

VGL_DEFINE_CLASS(TTabControl) {
    using T = TTabControl;
    b.Property(u"TabHeight", &T::TabHeight, &T::SetTabHeight).Default(0);
    b.Property(u"TabIndex", &T::TabIndex, &T::SetTabIndex).Default(-1);
    b.Property(u"TabWidth", &T::TabWidth, &T::SetTabWidth).Default(0);
    b.Property(u"OnChange", &T::OnChange).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnChanging", &T::OnChanging).Type(EventTypeInfo<TTabChangingEvent>(u"TTabChangingEvent"));
}
VGL_DEFINE_CLASS(TTabSet) {
    using T = TTabSet;
    b.Property(u"ShrinkToFit", &T::ShrinkToFit, &T::SetShrinkToFit).Default(false);
    b.Property(u"SoftTop", &T::SoftTop, &T::SetSoftTop).Default(false);
    b.Property(u"TabIndex", &T::TabIndex, &T::SetTabIndex).Default(-1);
    b.Property(u"TabPosition", &T::TabPosition, &T::SetTabPosition).Default(tpBottom);
    b.Property(u"OnChange", &T::OnChange).Type(EventTypeInfo<TTabChangeEvent>(u"TTabChangeEvent"));
}
VGL_DEFINE_CLASS(TToolButton) {
    using T = TToolButton;
    b.Property(u"AllowAllUp", &T::AllowAllUp, &T::SetAllowAllUp).Default(false);
    b.Property(u"Down", &T::Down, &T::SetDown).Default(false);
    b.Property(u"DropdownMenu", &T::DropdownMenu, &T::SetDropdownMenu);
    b.Property(u"Grouped", &T::Grouped, &T::SetGrouped).Default(false);
    b.Property(u"ImageIndex", &T::ImageIndex, &T::SetImageIndex).Default(-1);
    b.Property(u"Style", &T::Style, &T::SetStyle).Default(tbsButton);
}
VGL_DEFINE_CLASS(TToolBar) {
    using T = TToolBar;
    b.Property(u"AutoSize", &T::AutoSize, &T::SetAutoSize).Default(false);
    b.Property(u"ButtonHeight", &T::ButtonHeight, &T::SetButtonHeight).Default(22);
    b.Property(u"ButtonWidth", &T::ButtonWidth, &T::SetButtonWidth).Default(23);
    b.Property(u"Flat", &T::Flat, &T::SetFlat).Default(true);
    b.Property(u"Indent", &T::Indent, &T::SetIndent).Default(0);
    b.Property(u"ShowCaptions", &T::ShowCaptions, &T::SetShowCaptions).Default(false);
}
VGL_DEFINE_CLASS(TStatusPanel) {
    using T = TStatusPanel;
    b.Property(u"Alignment", &T::Alignment).Default(taLeftJustify);
    b.Property(u"Style", &T::Style).Default(psText);
    b.Property(u"Text", &T::Text);
    b.Property(u"Width", &T::Width);
}
VGL_DEFINE_CLASS(TStatusPanels) {}
VGL_DEFINE_CLASS(TStatusBar) {
    using T = TStatusBar;
    b.Property(u"SimplePanel", &T::SimplePanel, &T::SetSimplePanel).Default(false);
    b.Property(u"SimpleText", &T::SimpleText, &T::SetSimpleText);
    b.Property(u"OnDrawPanel", &T::OnDrawPanel).Type(EventTypeInfo<TDrawPanelEvent>(u"TDrawPanelEvent"));
}
VGL_DEFINE_CLASS(TUpDown) {
    using T = TUpDown;
    b.Property(u"ArrowKeys", &T::ArrowKeys, &T::SetArrowKeys).Default(true);
    b.Property(u"Associate", &T::Associate, &T::SetAssociate);
    b.Property(u"Increment", &T::Increment, &T::SetIncrement).Default(1);
    b.Property(u"Max", &T::Max, &T::SetMax).Default(100);
    b.Property(u"Min", &T::Min, &T::SetMin).Default(0);
    b.Property(u"Orientation", &T::Orientation, &T::SetOrientation).Default(udVertical);
    b.Property(u"Position", &T::Position, &T::SetPosition).Default(0);
    b.Property(u"Thousands", &T::Thousands, &T::SetThousands).Default(true);
    b.Property(u"Wrap", &T::Wrap, &T::SetWrap).Default(false);
    b.Property(u"OnChanging", &T::OnChanging).Type(EventTypeInfo<TTabChangingEvent>(u"TUDChangingEvent"));
    b.Property(u"OnClickButton", &T::OnClickButton).Type(EventTypeInfo<TUDClickEvent>(u"TUDClickEvent"));
}
VGL_DEFINE_CLASS(TProgressBar) {
    using T = TProgressBar;
    b.Property(u"Max", &T::Max, &T::SetMax).Default(100);
    b.Property(u"Min", &T::Min, &T::SetMin).Default(0);
    b.Property(u"Position", &T::Position, &T::SetPosition).Default(0);
}

namespace {

// The tabs of a row from the left: text width + 12 (+ image width + 4), or `fixedWidth`.
std::vector<TRect> LayoutTabs(const TFont& font, const TStringList& tabs, int height, int fixedWidth,
                              const TImageList* images) {
    std::vector<TRect> rects;
    // Without a measuring object each text counts as 0 wide, so every tab is 12 pixels wide plus
    // the image part.
    const auto measure = controls_detail::TryMeasure(font);
    int x = 0;
    for (int i = 0; i < tabs.Count(); ++i) {
        int width = fixedWidth;
        if (width <= 0) {
            // Text 40 pixels wide with 16-pixel images gives 40 + 12 + 16 + 4 = 72.
            width = (measure ? measure->TextExtent(tabs.Get(i)).cx : 0) + 12;
            if (images)
                width += images->Width() + 4;
        }
        // Tabs sit in one row from x = 0, each starting where the previous one ends; nothing
        // wraps.
        rects.push_back(Rect(x, 0, x + width, height));
        x += width;
    }
    return rects;
}

int LineHeight(const TFont& font) {
    const auto measure = controls_detail::TryMeasure(font);
    return measure ? measure->TextMetric().tmHeight : -font.GetHeight();
}

int TabAt(const std::vector<TRect>& rects, TPoint p) {
    // Rects are half-open, so a point on a shared edge belongs to the tab on its right; the result
    // is -1 when no tab holds the point.
    for (size_t i = 0; i < rects.size(); ++i)
        if (p.X >= rects[i].Left && p.X < rects[i].Right && p.Y >= rects[i].Top && p.Y < rects[i].Bottom)
            return int(i);
    return -1;
}

} // namespace

// ---- Tab control -------------------------------------------------------------------------------

TTabControl::TTabControl(TComponent* owner) : TWinControl(owner) {
    SetTabStop(true);
    SetBounds(0, 0, 289, 193);
    // This keeps the index valid after the tab list changes. With 3 tabs and index 2, deleting one
    // moves the index to 1, and emptying the list gives -1. Adding tabs while none is selected
    // selects the first.
    FTabs.OnChange = [this](TStringList&) {
        if (FTabIndex >= FTabs.Count())
            FTabIndex = FTabs.Count() - 1;
        if (FTabIndex < 0 && FTabs.Count() > 0)
            FTabIndex = 0;
        Realign();
    };
}

void TTabControl::SetTabIndex(int value) {
    // An index out of range becomes -1 instead of being refused, and unlike SelectTab, no
    // OnChanging or OnChange fires.
    FTabIndex = value >= 0 && value < FTabs.Count() ? value : -1;
}

void TTabControl::SetTabHeight(int value) {
    FTabHeight = std::max(value, 0);
    Realign();
}

int TTabControl::RowHeight() const {
    // Without a fixed TabHeight, the row is one text line plus 6 pixels.
    return FTabHeight > 0 ? FTabHeight : LineHeight(Font()) + 6;
}

std::vector<TRect> TTabControl::Layout() const {
    return LayoutTabs(Font(), FTabs, RowHeight(), FTabWidth, FImages);
}

TRect TTabControl::TabRect(int index) const {
    const std::vector<TRect> rects = Layout();
    return index >= 0 && index < int(rects.size()) ? rects[size_t(index)] : TRect{};
}

int TTabControl::IndexOfTabAt(int x, int y) const {
    return TabAt(Layout(), Point(x, y));
}

bool TTabControl::SelectTab(int index) {
    // Out-of-range or already selected indices change nothing. OnChanging can still veto the
    // change, and OnChange fires only after the index has moved.
    if (index < 0 || index >= FTabs.Count() || index == FTabIndex)
        return false;
    if (!ChangeAllowed(OnChanging, this))
        return false;
    FTabIndex = index;
    FireEvent(OnChange, this);
    return true;
}

void TTabControl::AdjustClientRect(TRect& rect) const {
    TWinControl::AdjustClientRect(rect);
    // The client area starts below the tab row but never past the bottom: top 0, bottom 10 and a
    // row of 19 give top 10.
    if (FTabs.Count() > 0)
        rect.Top = std::min(rect.Top + RowHeight(), rect.Bottom);
}

void TTabControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // The tab is selected before the base handler runs, so the base handling already sees the new
    // index.
    if (button == mbLeft)
        if (const int index = IndexOfTabAt(x, y); index >= 0)
            SelectTab(index);
    TWinControl::MouseDown(button, shift, x, y);
}

// ---- Tab set -----------------------------------------------------------------------------------

TTabSet::TTabSet(TComponent* owner) : TCustomControl(owner) {
    SetBounds(0, 0, 185, 21);
    // This only clamps the index down; unlike the tab control, it never selects the first tab on
    // its own.
    FTabs.OnChange = [this](TStringList&) {
        if (FTabIndex >= FTabs.Count())
            FTabIndex = FTabs.Count() - 1;
    };
}

void TTabSet::SetTabIndex(int value) {
    // -1 is allowed and clears the selection. The new value goes to OnChange before it is taken,
    // so the handler can refuse it, and Click follows the change.
    if (value < -1 || value >= FTabs.Count() || value == FTabIndex)
        return;
    if (!ChangeAllowed(OnChange, this, value))
        return;
    FTabIndex = value;
    Click();
}

TRect TTabSet::ItemRect(int index) const {
    // The tab set lays out over its whole height using text widths only, with no fixed width and
    // no images.
    const std::vector<TRect> rects = LayoutTabs(Font(), FTabs, Height(), 0, nullptr);
    return index >= 0 && index < int(rects.size()) ? rects[size_t(index)] : TRect{};
}

int TTabSet::ItemAtPos(TPoint pos) const {
    return TabAt(LayoutTabs(Font(), FTabs, Height(), 0, nullptr), pos);
}

void TTabSet::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft)
        if (const int index = ItemAtPos(Point(x, y)); index >= 0)
            SetTabIndex(index);
    TCustomControl::MouseDown(button, shift, x, y);
}

// ---- Tool bar ----------------------------------------------------------------------------------

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner) {
    SetBounds(0, 0, 23, 22);
}

TToolButton::~TToolButton() {
    SetDropdownMenu(nullptr);
}

TToolBar* TToolButton::ToolBar() const {
    return dynamic_cast<TToolBar*>(Parent());
}

void TToolButton::SetStyle(TToolButtonStyle value) {
    if (value == FStyle)
        return;
    FStyle = value;
    // A separator or divider wider than 8 pixels is narrowed to 8, and the parent realigns so the
    // row closes up.
    if ((value == tbsSeparator || value == tbsDivider) && Width() > 8)
        SetWidth(8);
    if (Parent())
        Parent()->Realign();
}

void TToolButton::SetDown(bool value) {
    if (value == FDown)
        return;
    FDown = value;
    // Only pressing a grouped check button down releases the others; raising a button, or any
    // other style, stops here.
    if (!value || !FGrouped || FStyle != tbsCheck || !Parent())
        return;
    // The group: the grouped check buttons next to this one, up to a button that is not one.
    std::vector<TToolButton*> row;
    // Only tool buttons go into the row, so another kind of control between two buttons does not
    // end a group; a tool button that is not a grouped check button does end it.
    for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TToolButton*>(Parent()->Controls(i)))
            row.push_back(b);
    const auto at = std::find(row.begin(), row.end(), this);
    const auto inGroup = [](TToolButton* b) { return b->FGrouped && b->FStyle == tbsCheck; };
    // FDown is set directly rather than through SetDown, so there is no recursion. With A and B
    // grouped, C plain and D grouped, pressing B releases A but not D, which lies beyond C.
    for (auto it = at; it != row.begin() && inGroup(*(it - 1)); --it)
        (*(it - 1))->FDown = false;
    for (auto it = at + 1; it != row.end() && inGroup(*it); ++it)
        (*it)->FDown = false;
}

void TToolButton::SetDropdownMenu(TPopupMenu* value) {
    ReplaceFreeNotified(FDropdownMenu, value);
}

void TToolButton::Notification(TComponent* component, TOperation operation) {
    TGraphicControl::Notification(component, operation);
    if (operation == opRemove && component == FDropdownMenu)
        FDropdownMenu = nullptr;
}

bool TToolButton::DropDown() {
    if (!FDropdownMenu || !Enabled())
        return false;
    // The menu opens at the button's bottom-left corner, in screen coordinates.
    FDropdownMenu->Popup(ClientToScreen(Point(0, Height())));
    return true;
}

void TToolButton::Click() {
    if (FStyle == tbsSeparator || FStyle == tbsDivider)
        return;
    // An up check button goes down. A down one comes up only when it is ungrouped or AllowAllUp is
    // set, so otherwise a group keeps one button down.
    if (FStyle == tbsCheck) {
        if (!FDown)
            SetDown(true);
        else if (!FGrouped || FAllowAllUp)
            SetDown(false);
    }
    TGraphicControl::Click();
}

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
    SetColor(clBtnFace);
    SetBounds(0, 0, 150, 29);
    SetAlign(alTop);
}

void TToolBar::SetButtonHeight(int value) {
    FButtonHeight = std::max(value, 1);
    Realign();
}

void TToolBar::SetButtonWidth(int value) {
    FButtonWidth = std::max(value, 1);
    Realign();
}

void TToolBar::SetAutoSize(bool value) {
    FAutoSize = value;
    Realign();
}

void TToolBar::SetIndent(int value) {
    FIndent = std::max(value, 0);
    Realign();
}

int TToolBar::ButtonCount() const {
    int n = 0;
    for (int i = 0; i < ControlCount(); ++i)
        n += dynamic_cast<TToolButton*>(Controls(i)) != nullptr;
    return n;
}

TToolButton* TToolBar::Buttons(int index) const {
    // index counts tool buttons only; other controls are skipped.
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* b = dynamic_cast<TToolButton*>(Controls(i)); b && index-- == 0)
            return b;
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

void TToolBar::AlignControls(TRect& rect) {
    // Visible controls sit in one row from Indent, each at the previous control's right edge as it
    // stands after sizing. With ButtonWidth 23, Indent 0, and a plain button, a drop-down and an
    // 8-pixel separator, the lefts are 0, 23 and 61, and the row ends at 69.
    int x = rect.Left + FIndent;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible())
            continue;
        if (auto* b = dynamic_cast<TToolButton*>(c)) {
            int width = FButtonWidth;
            if (b->Style() == tbsSeparator || b->Style() == tbsDivider)
                width = b->Width();
            else if (b->Style() == tbsDropDown)
                width += 15;
            b->SetBoundsFromParent(x, rect.Top, width, FButtonHeight);
        } else {
            c->SetBoundsFromParent(x, rect.Top, c->Width(), c->Height());
        }
        x += c->Width();
    }
    // AutoSize fits the bar's height to one button row plus the border on both sides.
    if (FAutoSize)
        SetBoundsFromParent(Left(), Top(), Width(), FButtonHeight + 2 * BorderWidth());
}

// ---- Status bar --------------------------------------------------------------------------------

void TStatusPanel::Assign(const TPersistent* source) {
    // Another panel supplies all four fields; any other source goes to the base Assign.
    if (auto* s = dynamic_cast<const TStatusPanel*>(source)) {
        Text = s->Text;
        Width = s->Width;
        Alignment = s->Alignment;
        Style = s->Style;
        return;
    }
    TCollectionItem::Assign(source);
}

TStatusPanels::TStatusPanels() : TCollection(&TStatusPanel::StaticClassInfo()) {}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner) {
    SetColor(clBtnFace);
    SetBounds(0, 0, 200, 19);
    SetAlign(alBottom);
}

TRect TStatusBar::PanelRect(int index) const {
    if (index < 0 || index >= FPanels.Count())
        return TRect{};
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += FPanels.Items(i)->Width;
    // The last panel stretches to the client width, or gets zero width if earlier panels already
    // pass it. Widths 50 and 80 in a client width of 200 give the last panel 50 to 200.
    const int right = index + 1 == FPanels.Count() ? std::max(x, ClientWidth()) : x + FPanels.Items(index)->Width;
    return Rect(x, 0, right, ClientHeight());
}

void TStatusBar::Paint() {
    // Nothing is drawn in simple-panel mode or without a handler. Only psOwnerDraw panels reach
    // OnDrawPanel, each with its rect.
    if (FSimplePanel || !OnDrawPanel)
        return;
    for (int i = 0; i < FPanels.Count(); ++i)
        if (FPanels.Items(i)->Style == psOwnerDraw)
            FireEvent(OnDrawPanel, this, FPanels.Items(i), PanelRect(i));
}

// ---- Up-down -----------------------------------------------------------------------------------

TUpDown::TUpDown(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 17, 21);
}

void TUpDown::SetMin(int value) {
    FMin = value;
    SetPosition(FPosition);
}

void TUpDown::SetMax(int value) {
    FMax = value;
    SetPosition(FPosition);
}

void TUpDown::SetPosition(int value) {
    // Min above Max is allowed: Min 10 and Max 0 clamp into the range 0 to 10.
    FPosition = std::clamp(value, std::min(FMin, FMax), std::max(FMin, FMax));
    UpdateAssociate();
}

void TUpDown::SetAssociate(TWinControl* value) {
    // The associate's text is updated only when the call reports a change and the new control is
    // not null.
    if (ReplaceFreeNotified(FAssociate, value) && value)
        UpdateAssociate();
}

void TUpDown::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    if (operation == opRemove && component == FAssociate)
        FAssociate = nullptr;
}

void TUpDown::UpdateAssociate() {
    if (!FAssociate)
        return;
    // The magnitude is taken in 64 bits so the lowest int negates without overflow. Commas go in
    // every three digits from the right, so -1234567 shows as -1,234,567 when Thousands is set.
    String digits = IntToStr(FPosition < 0 ? -std::int64_t(FPosition) : FPosition);
    if (FThousands)
        for (int at = int(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(size_t(at), 1, u',');
    FAssociate->SetText(FPosition < 0 ? u"-" + digits : digits);
}

void TUpDown::ClickButton(TUDBtnType button) {
    if (!Enabled())
        return;
    if (FAssociate) {
        // The associate's text, with commas removed, is read back as the position and clamped to
        // the range, so a typed value becomes the base of the step. Unparsable text keeps the old
        // position.
        int shown = 0;
        if (TryStrToInt(StringReplace(FAssociate->Text(), u",", u"", rfReplaceAll), shown))
            FPosition = std::clamp(shown, std::min(FMin, FMax), std::max(FMin, FMax));
    }
    if (!ChangeAllowed(OnChanging, this))
        return;
    const int low = std::min(FMin, FMax), high = std::max(FMin, FMax);
    // The step is added in 64 bits so Position + Increment cannot overflow int. With Min 0, Max
    // 100, Position 98 and Increment 5, the result 103 becomes 0 with Wrap, otherwise 100.
    const long long step = button == btNext ? FIncrement : -std::int64_t(FIncrement);
    long long next = FPosition + step;
    if (next > high)
        next = FWrap ? low : high;
    else if (next < low)
        next = FWrap ? high : low;
    SetPosition(int(next));
    // OnClickButton fires after the new position is set, and the ordinary click follows it.
    FireEvent(OnClickButton, this, button);
    TWinControl::Click();
}

// ---- Progress bar ------------------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 150, 16);
}

void TProgressBar::SetMin(int value) {
    FMin = value;
    SetPosition(FPosition);
}

void TProgressBar::SetMax(int value) {
    FMax = value;
    SetPosition(FPosition);
}

void TProgressBar::SetPosition(int value) {
    FPosition = std::clamp(value, std::min(FMin, FMax), std::max(FMin, FMax));
}

} // namespace vgl
