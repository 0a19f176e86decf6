/*
 * Implements the search box, flat combo box, button text box and scroll surface declared in the
 * header, together with the channel blend their painting uses. The search box routes every text
 * change of its inner edit through Layout and then OnFilterChanged, and it paints the cross, the
 * glyph and the frame from state those handlers keep. The combo box keeps its button width and
 * list width in step with the control's density through PPIChanged, which both ScaleForPPI and
 * Resize call, and it measures the list each time the list opens. The scroll surface sends every
 * position change, whether from a setter or a Scroll command, through SetPosition, and every range
 * or page change through SetRange; both copy the result into the scroll bar state.
 */
#include "report/ui/report_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/controls/forms.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/text_measure.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "report/foundation/button_glyphs.h"

namespace vgl {

// Registers the enum names in the order of the enum's values; the property defaults given below
// match the fields' initial values in the header.
VGL_DEFINE_ENUM(TfrxScrollerOrientation, u"frsHorizontal", u"frsVertical")
VGL_DEFINE_CLASS(TfrxCustomFilterEdit) {}
VGL_DEFINE_CLASS(TfrxFilterEdit) {}
VGL_DEFINE_CLASS(TfrxCustomComboBox) {
    using T = TfrxCustomComboBox;
    b.Property(u"ListWidth", &T::ListWidth, &T::SetListWidth).Default(0);
    b.Property(u"ReadOnly", &T::ReadOnly, &T::SetReadOnly).Default(false);
}
VGL_DEFINE_CLASS(TfrxComboBox) {}
VGL_DEFINE_CLASS(TfrxComboEdit) {
    using T = TfrxComboEdit;
    b.Property(u"ButtonEnabled", &T::ButtonEnabled, &T::SetButtonEnabled).Default(true);
}
VGL_DEFINE_CLASS(TfrxScrollWin) {
    using T = TfrxScrollWin;
    b.Property(u"HideScrolls", &T::HideScrolls, &T::SetHideScrolls).Default(false);
    b.Property(u"LargeChange", &T::LargeChange, &T::SetLargeChange).Default(10);
    b.Property(u"SmallChange", &T::SmallChange, &T::SetSmallChange).Default(1);
}

namespace {

/// x rounded to the nearest integer, halves to the even neighbour.
int RoundEven(double x) {
    // Relies on the default floating-point rounding mode, so 1.5 gives 2 and 2.5 gives 2.
    return int(std::nearbyint(x));
}

/// The height of a line of the font (ascent + descent); the font's pixel height while no face is
/// registered to measure with.
int FontHeight(const TFont& font) {
    // The absolute value is taken because a font's height may be stored as a negative number.
    try {
        return TFontMeasure(font.Data()).TextMetric().tmHeight;
    } catch (const EInvalidOperation&) {
        return std::abs(font.GetHeight());
    }
}

} // namespace

TColor BlendColors(TColor color1, TColor color2, int amount) {
    const TColor c1 = ColorToRGB(color1), c2 = ColorToRGB(color2);
    // Example with amount 30, so s is 100: for a channel of 255 in color1 and 0 in color2, (255 ×
    // 30 + 0 + 50) / 100 = 77.
    const long long scale = amount < 100 ? 100 : 1000;
    TColor result = 0;
    // The shifts 0, 8 and 16 cover the three colour bytes, so the result's top byte stays 0.
    for (int shift = 0; shift <= 16; shift += 8) {
        const long long a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
        // Adding s / 2 before dividing rounds the non-negative sum to the nearest value instead of
        // truncating it.
        const long long channel = (a * amount + b * (scale - amount) + scale / 2) / scale;
        result |= TColor(std::clamp<long long>(channel, 0, 255)) << shift;
    }
    return result;
}

// ---- Search box ------------------------------------------------------------------------------

TfrxCustomFilterEdit::TfrxCustomFilterEdit(TComponent* owner)
    : TfrxDPIAwareBasePanel(owner), FEdit(new TEdit(this)), FBitmapActive(std::make_unique<TBitmap>()),
      FBitmapUnactive(std::make_unique<TBitmap>()), FFilterColor(clWindow) {
    // Bevels are off with a single border, so Paint draws the only inner frame.
    SetBevelInner(bvNone);
    SetBevelOuter(bvNone);
    SetBorderStyle(bsSingle);
    SetShowCaption(false);
    SetColor(clWindow);
    FEdit->SetParent(this);
    FEdit->SetColor(clWindow);
    // Focus on the edit lights the frame, and leaving the edit clears it, even if the mouse is
    // still over the box.
    FEdit->OnEnter = [this](TObject*) { FFrameIsActive = true; };
    FEdit->OnExit = [this](TObject*) { FFrameIsActive = false; };
    FEdit->OnChange = [this](TObject*) { EditChanged(); };
    // With the text still empty, this first layout lets the edit cover the cross.
    Layout();
}

TfrxCustomFilterEdit::~TfrxCustomFilterEdit() {
    // The edit's handlers point back here: the edit is freed after this object's parts.
    FEdit->OnEnter = nullptr;
    FEdit->OnExit = nullptr;
    FEdit->OnChange = nullptr;
}

// The panel, the edit and Paint's fill share one colour, so the edit shows no seam against the
// box.
void TfrxCustomFilterEdit::SetFilterColor(TColor value) {
    FFilterColor = value;
    SetColor(value);
    FEdit->SetColor(value);
}

void TfrxCustomFilterEdit::Layout() {
    const int h = Height(), w = Width();
    // The vertical margin: 2 at scale 1.0, 3 at 1.5, and 2 at 1.25 because 2.5 rounds to even.
    const int m = RoundEven(2 * GetScale());
    // Example with h = 21, w = 150 and m = 2: with text, the edit spans x 21 to 129 and is 17
    // high; without text it spans x 1 to 129.
    FClearBtnActive = !FEdit->Text().empty();
    // With text the cross on the left and the glyph on the right stay in sight; without, the
    // edit covers the cross.
    if (FClearBtnActive)
        FEdit->SetBounds(h, m, std::max(0, w - 2 * h), std::max(0, h - 2 * m));
    else
        FEdit->SetBounds(1, m, std::max(0, w - h - 1), std::max(0, h - 2 * m));
}

void TfrxCustomFilterEdit::EditChanged() {
    // Layout runs first, so a handler of OnFilterChanged already sees the new ClearBtnActive.
    Layout();
    if (OnFilterChanged)
        OnFilterChanged(this);
}

void TfrxCustomFilterEdit::Resize() {
    Layout();
    TfrxDPIAwareBasePanel::Resize();
}

void TfrxCustomFilterEdit::MouseEnter() {
    // Only an enabled box lights its frame on hover.
    if (Enabled())
        FFrameIsActive = true;
    TfrxDPIAwareBasePanel::MouseEnter();
}

void TfrxCustomFilterEdit::MouseLeave() {
    // While the edit holds the focus, the frame stays lit after the mouse leaves.
    if (!FEdit->Focused())
        FFrameIsActive = false;
    TfrxDPIAwareBasePanel::MouseLeave();
}

void TfrxCustomFilterEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TfrxDPIAwareBasePanel::MouseUp(button, shift, x, y);
    // A release inside the cross square only clears the edit if it holds text, so a release on an
    // empty box changes nothing.
    if (x >= 2 && x <= Height() - 1 && !FEdit->Text().empty())
        FEdit->SetText(String());
}

void TfrxCustomFilterEdit::Paint() {
    TCanvas& c = Canvas();
    const TRect client = ClientRect();
    const int h = client.Height(), w = client.Width();
    const double scale = GetScale();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FFilterColor);
    c.FillRect(client);
    // The clear cross: the diagonals of a square whose corners lie 4 × scale in.
    const int inset = RoundEven(4 * scale);
    c.Pen().SetStyle(psSolid);
    c.Pen().SetColor(clBlack);
    // At least one pixel wide: a scale of 0.4 rounds to 0, which would give no visible line.
    c.Pen().SetWidth(std::max(1, RoundEven(scale)));
    c.MoveTo(inset, inset);
    c.LineTo(h - inset, h - inset);
    c.MoveTo(h - inset, inset);
    c.LineTo(inset, h - inset);
    c.Pen().SetWidth(1);
    // The glyph in a square of even side at the right end.
    const TBitmap& glyph = FFrameIsActive ? *FBitmapActive : *FBitmapUnactive;
    // Example with h = 21 and m = 2: 17 is cut down to the even 16, top is (21 − 16) / 2 = 2, and
    // the glyph fills x w − 18 to w − 2.
    const int side = std::max(0, h - 2 * RoundEven(2 * scale)) & ~1;
    if (!glyph.GetEmpty() && side > 0) {
        const int top = (h - side) / 2;
        c.StretchDraw(Rect(w - side - top, top, w - top, top + side), glyph);
    }
    // The frame a window would draw outside the client area.
    c.Brush().SetColor(FFrameIsActive ? clHighlight : clWindow);
    c.FrameRect(client);
}

// ---- Combo box -------------------------------------------------------------------------------

TfrxCustomComboBox::TfrxCustomComboBox(TComponent* owner)
    : TCustomComboBox(owner), FButtonWidth(0), FCurrentPPI(Screen()->PixelsPerInch()) {
    // At 96 pixels per inch this gives 11; at 144 it gives 16.5, which rounds to 16.
    FButtonWidth = RoundEven(FCurrentPPI * 11 / 96.0);
    SetStyle(csDropDown);
    SetColor(clWindow);
    SetItemHeight(FontHeight(Font()));
    SetWidth(100);
    // A new font gives the list rows its height.
    Font().OnChange = [this](TObject*) { SetItemHeight(FontHeight(Font())); };
}

void TfrxCustomComboBox::SetListWidth(int value) {
    // Example: a value of 200 at 144 pixels per inch is stored as 300.
    FListWidth = MulDiv(value, FCurrentPPI, 96);
}

TRect TfrxCustomComboBox::EditRect() const {
    // The left edge moves by FEditOffset; on the right, the button width plus 5 pixels stay free
    // for the button and the frames.
    return Rect(FEditOffset + 3, 3, Width() - FButtonWidth - 5, Height() - 3);
}

void TfrxCustomComboBox::PPIChanged(int ppi) {
    // The same or a non-positive density changes nothing.
    if (ppi == FCurrentPPI || ppi <= 0)
        return;
    FButtonWidth = RoundEven(11.0 * ppi / 96);
    // The list width is rescaled from the old density before FCurrentPPI is updated: 300 at 144
    // becomes MulDiv(300, 96, 144) = 200 at 96.
    FListWidth = MulDiv(FListWidth, ppi, FCurrentPPI);
    FCurrentPPI = ppi;
}

void TfrxCustomComboBox::ScaleForPPI(int newPPI) {
    TCustomComboBox::ScaleForPPI(newPPI);
    // Reads the control's density after the base scaling has run.
    PPIChanged(CurrentPPI());
}

void TfrxCustomComboBox::Resize() {
    // A resize also catches a density change that arrived without ScaleForPPI.
    PPIChanged(CurrentPPI());
    TCustomComboBox::Resize();
}

void TfrxCustomComboBox::MouseEnter() {
    msMouseInControl = true;
    TCustomComboBox::MouseEnter();
}

void TfrxCustomComboBox::MouseLeave() {
    msMouseInControl = false;
    TCustomComboBox::MouseLeave();
}

void TfrxCustomComboBox::DropDown() {
    const int rowHeight = ItemHeight();
    const int rows = std::min(DropDownCount(), Items().Count());
    FDropDownWidth = FListWidth > 0 ? FListWidth : Width();
    // Example: an item height of 16, 20 items and DropDownCount 8 give 16 × 8 + 2 = 130. An empty
    // list is still one row plus 2 high.
    FDropDownHeight = rows > 0 ? rowHeight * rows + 2 : rowHeight + 2;
    // The list opens upwards when the box's bottom edge in screen coordinates plus the list's
    // height passes the screen's height.
    FUpDropdown = ClientToScreen(Point(0, Height())).Y + FDropDownHeight > Screen()->Height();
    TCustomComboBox::DropDown();
}

void TfrxCustomComboBox::DefaultKeyPress(char16_t key) {
    TCustomComboBox::DefaultKeyPress(key);
    if (ItemIndex() >= 0 && Text() != Items().Get(ItemIndex()))
        SetText(Items().Get(ItemIndex()));
}

TfrxComboButtonState TfrxCustomComboBox::ButtonState() const {
    // The checks run in a fixed order: disabled wins over dropped down, and dropped down wins over
    // hot.
    if (!Enabled())
        return cbsDisabled;
    if (DroppedDown())
        return cbsPressed;
    const bool hot = ComponentState().Contains(csDesigning) || Focused() || msMouseInControl;
    return hot ? cbsHot : cbsNormal;
}

void TfrxCustomComboBox::Paint() {
    TCanvas& c = Canvas();
    const int w = Width(), h = Height();
    const TfrxComboButtonState state = ButtonState();
    const bool hot = state == cbsHot || state == cbsPressed;
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color()); // the edit part's ground
    c.FillRect(Rect(0, 0, w, h));
    c.Brush().SetColor(hot ? clHighlight : clBtnFace);
    // The outer frame is in the highlight colour only while the state is hot or pressed.
    c.FrameRect(Rect(0, 0, w, h));
    c.Brush().SetColor(clWindow);
    // Two window-coloured frames sit inside the outer one: one around the whole box and one around
    // the edit part.
    c.FrameRect(Rect(1, 1, w - 1, h - 1));
    c.FrameRect(Rect(2, 2, w - FButtonWidth - 3, h - 2));

    // At 11 pixels of button width, the button spans x w − 14 to w − 1.
    const TRect button = Rect(w - FButtonWidth - 3, 1, w - 1, h - 1);
    TColor fill = clBtnFace, arrow = clBtnText, separator = clWindow;
    switch (state) {
    case cbsNormal:
        break;
    case cbsHot:
        // Hot blends 30 per cent highlight into the window colour; pressed uses 50 per cent.
        fill = BlendColors(clHighlight, clWindow, 30), separator = clHighlight;
        break;
    case cbsPressed:
        fill = BlendColors(clHighlight, clWindow, 50), separator = clHighlight, arrow = clCaptionText;
        break;
    case cbsDisabled:
        arrow = clGrayText;
        break;
    }
    c.Brush().SetColor(fill);
    c.FillRect(button);
    // Only the normal and disabled states get a frame around the button.
    if (state == cbsNormal || state == cbsDisabled) {
        c.Brush().SetColor(state == cbsNormal ? clWindow : clBtnShadow);
        c.FrameRect(button);
    }
    c.Pen().SetStyle(psSolid);
    c.Pen().SetWidth(1);
    // The separator at the button's left edge; the arrow is drawn one pixel to its right.
    c.Pen().SetColor(state == cbsDisabled ? clBtnShadow : separator);
    c.MoveTo(button.Left, button.Top);
    c.LineTo(button.Left, button.Bottom);
    DrawArrowTriangle(c, Rect(button.Left + 1, button.Top, button.Right, button.Bottom), arrow, false, true);
}

// ---- Text box with a button ------------------------------------------------------------------

TfrxComboEdit::TfrxComboEdit(TComponent* owner)
    : TCustomComboBox(owner), FPanel(new TPanel(this)), FButton(new TSpeedButton(this)) {
    // The simple style has no drop-down list; only the edit part remains.
    SetStyle(csSimple);
    FPanel->SetBevelOuter(bvNone);
    FPanel->SetShowCaption(false);
    FPanel->SetParent(this);
    FButton->SetParent(FPanel);
    FButton->SetAlign(alClient);
    FButton->OnClick = [this](TObject*) { ButtonClick(); };
    SetHeight(21);
    PlaceButton();
}

void TfrxComboEdit::PlaceButton() {
    const int h = Height();
    // Example: at height 21 the panel is 17 by 17 at (w − 19, 2), and the button fills it.
    FPanel->SetBounds(Width() - h + 2, 2, std::max(0, h - 4), std::max(0, h - 4));
}

TRect TfrxComboEdit::EditRect() const {
    return Rect(0, 0, std::max(0, Width() - Height() - 4), ItemHeight());
}

void TfrxComboEdit::Resize() {
    PlaceButton();
    TCustomComboBox::Resize();
}

TBitmap& TfrxComboEdit::Glyph() {
    return FButton->Glyph();
}

void TfrxComboEdit::SetGlyph(const TBitmap& value) {
    FButton->SetGlyph(value);
}

void TfrxComboEdit::SetButtonEnabled(bool value) {
    FButtonEnabled = value;
    FButton->SetEnabled(value);
}

const String& TfrxComboEdit::ButtonHint() const {
    return FButton->Hint();
}

void TfrxComboEdit::SetButtonHint(const String& value) {
    FButton->SetHint(value);
    // The hint is shown only when it is not empty.
    FButton->SetShowHint(!value.empty());
}

void TfrxComboEdit::SetEnabled(bool value) {
    TCustomComboBox::SetEnabled(value);
    // The button follows the box's enabled state as well.
    FButton->SetEnabled(value);
}

void TfrxComboEdit::KeyDown(Word& key, TShiftState shift) {
    // The form's default and cancel buttons hear Enter and Esc first; the box then handles the
    // key as usual.
    if (key == VK_RETURN || key == VK_ESCAPE)
        if (TCustomForm* form = GetParentForm(this))
            form->DialogKey(key, shift);
    TCustomComboBox::KeyDown(key, shift);
}

bool TfrxComboEdit::WantsKey(Word key) const {
    // Enter and Esc reach KeyDown here instead of being handled first elsewhere; any other key is
    // up to the base class.
    return key == VK_RETURN || key == VK_ESCAPE || TCustomComboBox::WantsKey(key);
}

void TfrxComboEdit::ButtonClick() {
    // The box takes the focus, if it can, before OnButtonClick runs.
    if (CanFocus())
        SetFocus();
    if (OnButtonClick)
        OnButtonClick(this);
}

// ---- Scrollable surface ----------------------------------------------------------------------

TfrxScrollWin::TfrxScrollWin(TComponent* owner) : TCustomControl(owner), FfrCurrentPPI(Screen()->PixelsPerInch()) {}

void TfrxScrollWin::SetPosition(TfrxScrollerOrientation orientation, int value) {
    // The hook sees the raw value and may change it through the reference before the clamping.
    if (OnScrollPosChange)
        OnScrollPosChange(this, orientation, value);
    const bool horizontal = orientation == frsHorizontal;
    const int range = horizontal ? FHorzRange : FVertRange;
    const int page = horizontal ? FHorzPage : FVertPage;
    // A range below the page leaves no room to scroll: the position is 0 then.
    value = std::clamp(value, 0, std::max(0, range - page));
    int& position = horizontal ? FHorzPosition : FVertPosition;
    // An unchanged position leaves the bar alone and runs no PositionChanged hook.
    if (value == position)
        return;
    position = value;
    (horizontal ? FHorzBar : FVertBar).Position = value;
    if (horizontal)
        HorzPositionChanged();
    else
        VertPositionChanged();
}

void TfrxScrollWin::SetRange(TfrxScrollerOrientation orientation, int value) {
    const bool horizontal = orientation == frsHorizontal;
    const int page = horizontal ? FHorzPage : FVertPage;
    // The hook hears nothing when the range is below the page.
    if (value - page >= 0 && OnScrollMaxChange)
        OnScrollMaxChange(this, orientation, value - page);
    (horizontal ? FHorzRange : FVertRange) = value;
    // The range is stored even while the bars are hidden; only the bar state then keeps its old
    // values.
    if (FHideScrolls)
        return;
    TfrxScrollBarState& bar = horizontal ? FHorzBar : FVertBar;
    bar.Min = 0;
    bar.Max = value < page ? 0 : value;
    bar.Page = page;
    bar.Position = horizontal ? FHorzPosition : FVertPosition;
}

void TfrxScrollWin::SetHorzPosition(int value) {
    SetPosition(frsHorizontal, value);
}

void TfrxScrollWin::SetVertPosition(int value) {
    SetPosition(frsVertical, value);
}

void TfrxScrollWin::SetHorzRange(int value) {
    SetRange(frsHorizontal, value);
}

void TfrxScrollWin::SetVertRange(int value) {
    SetRange(frsVertical, value);
}

void TfrxScrollWin::SetHorzPage(int value) {
    // The stored range is applied again, so the hook and the bar see the new page.
    FHorzPage = value;
    SetRange(frsHorizontal, FHorzRange);
}

void TfrxScrollWin::SetVertPage(int value) {
    FVertPage = value;
    SetRange(frsVertical, FVertRange);
}

void TfrxScrollWin::SetHideScrolls(bool value) {
    FHideScrolls = value;
    FHorzBar.Visible = FVertBar.Visible = !value;
}

void TfrxScrollWin::Scroll(TfrxScrollerOrientation orientation, TfrxScrollCode code, int trackPosition) {
    const bool horizontal = orientation == frsHorizontal;
    int position = horizontal ? FHorzPosition : FVertPosition;
    switch (code) {
    case scLineUp:
        position -= FSmallChange;
        break;
    case scLineDown:
        position += FSmallChange;
        break;
    case scPageUp:
        position -= FLargeChange;
        break;
    case scPageDown:
        position += FLargeChange;
        break;
    case scPosition:
    case scTrack:
        position = trackPosition;
        break;
    case scTop:
        position = 0;
        break;
    case scBottom:
        // SetPosition clamps this to range − page.
        position = horizontal ? FHorzRange : FVertRange;
        break;
    }
    SetPosition(orientation, position);
}

int TfrxScrollWin::GetScaledFontSize() const {
    // Example: a height of −16 at 96 pixels per inch gives 12 points; −24 at 144 gives 12 too.
    return -MulDiv(Font().GetHeight(), 72, FfrCurrentPPI);
}

void TfrxScrollWin::SetScaledFontSize(int value) {
    // Example: 12 points at 144 pixels per inch sets a height of −24.
    Font().SetHeight(-MulDiv(value, FfrCurrentPPI, 72));
}

void TfrxScrollWin::ScaleForPPI(int newPPI) {
    if (newPPI > 0 && newPPI != FfrCurrentPPI) {
        DoPPIChanged(newPPI);
        FfrCurrentPPI = newPPI;
    }
    // The base scaling runs after the stored density has already changed.
    TCustomControl::ScaleForPPI(newPPI);
}

void TfrxScrollWin::Paint() {
    Canvas().Brush().SetStyle(bsSolid);
    Canvas().Brush().SetColor(Color());
    Canvas().FillRect(ClientRect());
}

bool TfrxScrollWin::WantsKey(Word) const {
    return true;
}

} // namespace vgl
