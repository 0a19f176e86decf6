/*
 * Registers the reflection data for the control enums, sets and classes, and implements TControl
 * and TWinControl: bounds, visibility, scaling, painting onto a shared canvas, and the routing of
 * mouse and keyboard input. A size change flows from SetBounds through ApplyBounds into
 * ClientResized (anchors) and Realign, which calls AdjustClientRect and then AlignControls to dock
 * children. Parent and child links are kept on both sides: InsertControl and RemoveControl keep
 * FControls, FTabList and each child's FParent in step. Input goes through the Send methods, which
 * drop it for a disabled chain, give the form its share first, and then call the virtual handlers
 * that fire the events.
 */
#include "platform/controls/control.h"

#include <algorithm>
#include <iterator>

#include "platform/controls/actions.h"
#include "platform/controls/forms.h"
#include "platform/controls/menus.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_ENUM(TShiftStateItem, u"ssShift", u"ssAlt", u"ssCtrl", u"ssLeft", u"ssRight", u"ssMiddle", u"ssDouble",
                u"ssTouch", u"ssPen", u"ssCommand", u"ssHorizontal")
VGL_DEFINE_SET(TShiftState, TShiftStateItem)
VGL_DEFINE_ENUM(TMouseButton, u"mbLeft", u"mbRight", u"mbMiddle")
VGL_DEFINE_ENUM(TAlign, u"alNone", u"alTop", u"alBottom", u"alLeft", u"alRight", u"alClient")
VGL_DEFINE_ENUM(TAnchorKind, u"akLeft", u"akTop", u"akRight", u"akBottom")
VGL_DEFINE_SET(TAnchors, TAnchorKind)
VGL_DEFINE_ENUM(TBiDiMode, u"bdLeftToRight", u"bdRightToLeft", u"bdRightToLeftNoAlign", u"bdRightToLeftReadingOnly")
VGL_DEFINE_ENUM(TAlignment, u"taLeftJustify", u"taRightJustify", u"taCenter")
VGL_DEFINE_ENUM(TBevelCut, u"bvNone", u"bvLowered", u"bvRaised", u"bvSpace")
VGL_DEFINE_ENUM(TCloseAction, u"caNone", u"caHide", u"caFree", u"caMinimize")
VGL_DEFINE_ENUM(TFormBorderStyle, u"bsNone", u"bsSingle", u"bsSizeable", u"bsDialog", u"bsToolWindow", u"bsSizeToolWin")
VGL_DEFINE_ENUM(TWindowState, u"wsNormal", u"wsMinimized", u"wsMaximized")
VGL_DEFINE_ENUM(TPosition, u"poDesigned", u"poDefault", u"poDefaultPosOnly", u"poDefaultSizeOnly", u"poScreenCenter",
                u"poDesktopCenter", u"poMainFormCenter", u"poOwnerFormCenter")
VGL_DEFINE_ENUM(TOwnerDrawStateItem, u"odSelected", u"odGrayed", u"odDisabled", u"odChecked", u"odFocused",
                u"odDefault", u"odHotLight", u"odInactive", u"odNoAccel", u"odNoFocusRect", u"odReserved1",
                u"odReserved2", u"odComboBoxEdit")
VGL_DEFINE_SET(TOwnerDrawState, TOwnerDrawStateItem)

const TypeInfo& CursorTypeInfo() {
    // Built once, on the first call, as a function-local static. Properties typed with it are
    // stored as 32-bit integers but carry the name TCursor; the two functions below do the same
    // for TModalResult and TShortCut.
    static const TypeInfo info = AliasTypeInfo(TypeInfoFor(TypeTag<std::int32_t>{}), u"TCursor");
    return info;
}
const TypeInfo& ModalResultTypeInfo() {
    static const TypeInfo info = AliasTypeInfo(TypeInfoFor(TypeTag<std::int32_t>{}), u"TModalResult");
    return info;
}
const TypeInfo& ShortCutTypeInfo() {
    static const TypeInfo info = AliasTypeInfo(TypeInfoFor(TypeTag<std::uint16_t>{}), u"TShortCut");
    return info;
}

TShortCut ShortCut(Word key, TShiftState shift) {
    // Only keys up to 0xFF fit beside the modifier flags, so larger codes give no short cut at
    // all.
    if (key > 0xFF)
        return scNone;
    // The key code forms the low part, and each held modifier ORs in its flag. For example, key
    // 'S' with ssCtrl gives 'S' | scCtrl. ssShift, ssCtrl and ssAlt are the only states read;
    // mouse states such as ssLeft are ignored.
    TShortCut result = key;
    if (shift.Contains(ssShift))
        result |= scShift;
    if (shift.Contains(ssCtrl))
        result |= scCtrl;
    if (shift.Contains(ssAlt))
        result |= scAlt;
    return result;
}

VGL_DEFINE_CLASS(TControl) {
    using T = TControl;
    // The published properties of every control. Font is reached through FontObject and
    // SetFontObject, and events are typed with their event type names.
    b.Property(u"Align", &T::Align, &T::SetAlign).Default(alNone);
    b.Property(u"Anchors", &T::Anchors, &T::SetAnchors).Default(TAnchors{akLeft, akTop});
    b.Property(u"BiDiMode", &T::BiDiMode, &T::SetBiDiMode);
    b.Property(u"Caption", &T::Caption, &T::SetCaption);
    b.Property(u"Color", &T::Color, &T::SetColor).Type(ColorTypeInfo());
    b.Property(u"Cursor", &T::Cursor, &T::SetCursor).Type(CursorTypeInfo()).Default(0);
    b.Property(u"Enabled", &T::Enabled, &T::SetEnabled).Default(true);
    b.Property(u"Font", &T::FontObject, &T::SetFontObject);
    b.Property(u"Height", &T::Height, &T::SetHeight);
    b.Property(u"Hint", &T::Hint, &T::SetHint);
    b.Property(u"Left", &T::Left, &T::SetLeft);
    b.Property(u"ParentBiDiMode", &T::ParentBiDiMode, &T::SetParentBiDiMode).Default(true);
    b.Property(u"PopupMenu", &T::PopupMenu, &T::SetPopupMenu);
    b.Property(u"ShowHint", &T::ShowHint, &T::SetShowHint).Default(false);
    b.Property(u"Top", &T::Top, &T::SetTop);
    b.Property(u"Visible", &T::Visible, &T::SetVisible).Default(true);
    b.Property(u"Width", &T::Width, &T::SetWidth);
    b.Property(u"OnClick", &T::OnClick).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnDblClick", &T::OnDblClick).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnMouseDown", &T::OnMouseDown).Type(EventTypeInfo<TMouseEvent>(u"TMouseEvent"));
    b.Property(u"OnMouseMove", &T::OnMouseMove).Type(EventTypeInfo<TMouseMoveEvent>(u"TMouseMoveEvent"));
    b.Property(u"OnMouseUp", &T::OnMouseUp).Type(EventTypeInfo<TMouseEvent>(u"TMouseEvent"));
    b.Property(u"OnMouseWheel", &T::OnMouseWheel).Type(EventTypeInfo<TMouseWheelEvent>(u"TMouseWheelEvent"));
    b.Property(u"OnMouseEnter", &T::OnMouseEnter).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnMouseLeave", &T::OnMouseLeave).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnResize", &T::OnResize).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnCanResize", &T::OnCanResize).Type(EventTypeInfo<TCanResizeEvent>(u"TCanResizeEvent"));
}

VGL_DEFINE_CLASS(TWinControl) {
    using T = TWinControl;
    b.Property(u"BorderWidth", &T::BorderWidth, &T::SetBorderWidth).Default(0);
    b.Property(u"TabOrder", &T::TabOrder, &T::SetTabOrder);
    b.Property(u"TabStop", &T::TabStop, &T::SetTabStop);
    b.Property(u"OnEnter", &T::OnEnter).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnExit", &T::OnExit).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnKeyDown", &T::OnKeyDown).Type(EventTypeInfo<TKeyEvent>(u"TKeyEvent"));
    b.Property(u"OnKeyPress", &T::OnKeyPress).Type(EventTypeInfo<TKeyPressEvent>(u"TKeyPressEvent"));
    b.Property(u"OnKeyUp", &T::OnKeyUp).Type(EventTypeInfo<TKeyEvent>(u"TKeyEvent"));
}

VGL_DEFINE_CLASS(TCustomControl) {
    b.Property(u"OnPaint", &TCustomControl::OnPaint).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
}
VGL_DEFINE_CLASS(TGraphicControl) {}
VGL_DEFINE_CLASS(TControlScrollBar) {
    using T = TControlScrollBar;
    // These scroll bar fields are bound directly rather than through accessors, so setting them
    // through reflection runs no code.
    b.Property(u"Increment", &T::Increment).Default(8);
    b.Property(u"Position", &T::Position).Default(0);
    b.Property(u"Range", &T::Range).Default(0);
    b.Property(u"Visible", &T::Visible).Default(true);
}
VGL_DEFINE_CLASS(TScrollingWinControl) {
    using T = TScrollingWinControl;
    b.Property(u"AutoScroll", &T::AutoScroll, &T::SetAutoScroll).Default(true);
}

namespace {

bool IsWindowed(const TControl* control) {
    // Any TWinControl, including forms, counts as windowed; the painting order and the tab list
    // depend on this test.
    return dynamic_cast<const TWinControl*>(control) != nullptr;
}

// Visible and enabled up to, not including, `top`.
bool UsableUpTo(const TControl* control, const TControl* top) {
    // Checks `control` and its parents but stops before `top`, so `top` may itself be hidden or
    // disabled. With a null `top` the whole chain up to the root is checked.
    for (const TControl* c = control; c && c != top; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

bool EnabledChain(const TControl* control) {
    // Only Enabled is checked, not Visible, so input still reaches a hidden control whose chain is
    // enabled.
    for (const TControl* c = control; c; c = c->Parent())
        if (!c->Enabled())
            return false;
    return true;
}

} // namespace

TCustomForm* GetParentForm(const TControl* control) {
    // Climbs to the root and tests only that control, so a form nested inside another control
    // yields the outer root's form, or null when the root is not a form.
    const TControl* top = control;
    while (top && top->Parent())
        top = top->Parent();
    return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(top));
}

char16_t KeyToChar(Word key, TShiftState shift) {
    // Alt combinations never produce a character.
    if (shift.Contains(ssAlt))
        return 0;
    if (key >= 'A' && key <= 'Z') {
        // Ctrl with a letter gives a control code from 1 to 26, for example 'C' gives 3. Without
        // Ctrl, Shift picks the upper case and otherwise 'Q' gives 'q'.
        if (shift.Contains(ssCtrl))
            return char16_t(key - 'A' + 1);
        return shift.Contains(ssShift) ? char16_t(key) : char16_t(key - 'A' + 'a');
    }
    // Ctrl with anything other than a letter gives no character.
    if (shift.Contains(ssCtrl))
        return 0;
    if (key >= '0' && key <= '9')
        return char16_t(key);
    // Numeric keypad keys map to the same digits as the main row, for example VK_NUMPAD0 + 3 gives
    // '3'.
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)
        return char16_t(u'0' + (key - VK_NUMPAD0));
    // The remaining keys that produce a character; every other key gives 0, which PressKey treats
    // as "no KeyPress".
    switch (key) {
    case VK_RETURN:
        return u'\r';
    case VK_ESCAPE:
        return 27;
    case VK_BACK:
        return 8;
    case VK_TAB:
        return u'\t';
    case VK_SPACE:
        return u' ';
    default:
        return 0;
    }
}

// ---- TControl ------------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner), FColor(clWindow), FCurrentPPI(Screen()->PixelsPerInch()) {
    // The font starts at the screen's pixels per inch, so later parenting rescales it only when
    // the parent uses a different density.
    FFont.SetPixelsPerInch(FCurrentPPI);
    FFont.SetName(u"Tahoma");
    FFont.SetSize(8);
}

// Unregisters from the action and leaves the parent, so neither of them keeps a pointer to the
// freed control.
TControl::~TControl() {
    if (FAction)
        FAction->UnregisterClient(this);
    if (FParent)
        FParent->RemoveControl(this);
}

void TControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Pairs with ReplaceFreeNotified in SetPopupMenu: when the menu is freed, the pointer is
    // cleared instead of left dangling.
    if (operation == opRemove && component == FPopupMenu)
        FPopupMenu = nullptr;
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == FParent)
        return;
    // Walks up from the new parent and throws before anything has changed, so a request that would
    // make a cycle leaves the old parent in place.
    for (const TControl* p = parent; p; p = p->Parent())
        if (p == this)
            throw EInvalidOperation(u"A control cannot have itself as its parent");
    if (FParent)
        FParent->RemoveControl(this);
    if (parent) {
        // Inserting comes first, so FParent is already set when ScaleForPPI runs, and ChangeScale
        // then scales Left and Top as well as the size.
        parent->InsertControl(this);
        if (parent->CurrentPPI() != FCurrentPPI)
            ScaleForPPI(parent->CurrentPPI());
        if (FParentFont)
            FFont.Assign(parent->Font());
    }
}

void TControl::SetParentFont(bool value) {
    FParentFont = value;
    if (value && FParent)
        FFont.Assign(FParent->Font());
}

void TControl::SetBounds(int left, int top, int width, int height) {
    ApplyBounds(left, top, width, height, false);
}

void TControl::SetBoundsFromParent(int left, int top, int width, int height) {
    ApplyBounds(left, top, width, height, true);
}

void TControl::ApplyBounds(int left, int top, int width, int height, bool fromParent) {
    // Negative sizes become 0; for example SetBounds(10, 10, -5, 20) gives a width of 0.
    width = std::max(width, 0);
    height = std::max(height, 0);
    // OnCanResize is asked only when the size changes and may edit the size or refuse it. A
    // refusal keeps the old size but still applies the new position.
    if ((width != FWidth || height != FHeight) && !CanResize(width, height)) {
        width = FWidth;
        height = FHeight;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    // The old client rectangle is captured before the fields change, so ClientResized can measure
    // how far the client area grew.
    const bool resized = width != FWidth || height != FHeight;
    const TRect oldClient = ClientRect();
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (resized)
        if (auto* self = dynamic_cast<TWinControl*>(this))
            self->ClientResized(oldClient.Width(), oldClient.Height());
    // Moves made by the parent's own alignment skip RequestRealign, so an alignment pass does not
    // start another pass for each child it places.
    if (!fromParent)
        RequestRealign();
    // OnResize fires last, after the anchored children and the docked children have been laid out
    // again.
    if (resized)
        Resize();
}

void TControl::RequestRealign() {
    // The parent is realigned only when this control takes part in its layout: it is docked, or
    // the parent places all of its children.
    if (FParent && FVisible && (FAlign != alNone || FParent->AlignsAllChildren()))
        FParent->Realign();
}

bool TControl::CanResize(int& newWidth, int& newHeight) {
    bool resize = true;
    FireEvent(OnCanResize, this, newWidth, newHeight, resize);
    return resize;
}

void TControl::Resize() {
    FireEvent(OnResize, this);
}

void TControl::SetClientWidth(int value) {
    // Keeps the difference between the outer width and the client width. For example, width 100
    // with client width 96, set to 50, gives a width of 54.
    SetWidth(FWidth - ClientWidth() + value);
}

void TControl::SetClientHeight(int value) {
    SetHeight(FHeight - ClientHeight() + value);
}

TPoint TControl::ClientToScreen(TPoint p) const {
    // Adds the Left and Top of every control up to and including the root, so the result assumes
    // the root's position is on the screen and that the client origin is the control's top-left
    // corner.
    for (const TControl* c = this; c; c = c->Parent()) {
        p.X += c->Left();
        p.Y += c->Top();
    }
    return p;
}

TPoint TControl::ScreenToClient(TPoint p) const {
    const TPoint origin = ClientToScreen(TPoint{});
    return Point(p.X - origin.X, p.Y - origin.Y);
}

void TControl::SetVisible(bool value) {
    if (FVisible == value)
        return;
    // Focus is taken away before the control is hidden, so the form never keeps a hidden active
    // control. The form itself is left out.
    if (!value)
        if (TCustomForm* form = GetParentForm(this); form && form != this)
            form->DefocusControl(this);
    FVisible = value;
    // Showing or hiding changes the layout only for docked children, or when the parent places all
    // of its children.
    if (FParent && (FAlign != alNone || FParent->AlignsAllChildren()))
        FParent->Realign();
}

bool TControl::Showing() const {
    // True only when this control and every one of its parents is Visible.
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible())
            return false;
    return true;
}

void TControl::SetEnabled(bool value) {
    if (FEnabled == value)
        return;
    // Disabling takes away the focus as hiding does; enabling again never gives the focus back.
    if (!value)
        if (TCustomForm* form = GetParentForm(this); form && form != this)
            form->DefocusControl(this);
    FEnabled = value;
}

void TControl::SetAlign(TAlign value) {
    if (FAlign == value)
        return;
    const TAlign old = FAlign;
    FAlign = value;
    // A realign runs when either the old or the new alignment docks, so a change to alNone gives
    // the space back to the other children.
    if (FParent && FVisible && (old != alNone || value != alNone))
        FParent->Realign();
}

void TControl::SetText(const String& value) {
    // The comparison uses GetText rather than FText, so TextChanged fires only on a real change of
    // the value that GetText returns.
    if (value == GetText())
        return;
    FText = value;
    TextChanged();
}

void TControl::SetPopupMenu(TPopupMenu* value) {
    ReplaceFreeNotified(FPopupMenu, value);
}

TBiDiMode TControl::BiDiMode() const {
    // With ParentBiDiMode set, the mode is looked up through the parents, up to the application's
    // mode at the root.
    if (!FParentBiDiMode)
        return FBiDiMode;
    return FParent ? FParent->BiDiMode() : Application().BiDiMode();
}

void TControl::SetBiDiMode(TBiDiMode value) {
    // Setting a mode explicitly stops the inheritance from the parent.
    FBiDiMode = value;
    FParentBiDiMode = false;
}

void TControl::ScaleForPPI(int newPPI) {
    // Non-positive values and the current density are ignored; otherwise the control scales from
    // the old density to the new one and records the new one.
    if (newPPI <= 0 || newPPI == FCurrentPPI)
        return;
    ChangeScale(newPPI, FCurrentPPI);
    FCurrentPPI = newPPI;
}

void TControl::ChangeScale(int m, int d) {
    // MulDiv scales by m/d; going from 96 to 144, a width of 100 becomes 150. The position of a
    // control without a parent is its screen position and is left unscaled.
    FFont.SetHeight(MulDiv(FFont.GetHeight(), m, d));
    FFont.SetPixelsPerInch(m);
    const int left = FParent ? MulDiv(FLeft, m, d) : FLeft;
    const int top = FParent ? MulDiv(FTop, m, d) : FTop;
    SetBoundsFromParent(left, top, MulDiv(FWidth, m, d), MulDiv(FHeight, m, d));
}

void TControl::TallyHeap(THeapTally& tally) const {
    // Adds the heap memory this control owns (texts, font, and the lazily created measuring canvas
    // and its bitmap) to the base class's tally.
    TComponent::TallyHeap(tally);
    tally.AddText(FText);
    tally.AddText(FHint);
    tally.AddPart(FFont);
    tally.AddOwned(FOwnCanvas.get());
    tally.AddOwned(FOwnCanvasBitmap.get());
}

void TControl::Flip(int parentWidth) {
    // Mirrors the control within a parent of the given width. alLeft and alRight swap, and top,
    // bottom and client docking stay as they are. An undocked control is moved: with width 200,
    // Left 10 and Width 50, Left becomes 140.
    switch (FAlign) {
    case alLeft:
        FAlign = alRight;
        break;
    case alRight:
        FAlign = alLeft;
        break;
    case alNone:
        SetBoundsFromParent(parentWidth - FLeft - FWidth, FTop, FWidth, FHeight);
        break;
    default:
        break;
    }
    // The left and right anchors are swapped; a control anchored to both sides stays anchored to
    // both.
    const bool left = FAnchors.Contains(akLeft), right = FAnchors.Contains(akRight);
    FAnchors.Exclude(akLeft).Exclude(akRight);
    if (left)
        FAnchors.Include(akRight);
    if (right)
        FAnchors.Include(akLeft);
}

void TControl::SetAction(TAction* value) {
    // ActionChanged runs only when Relink reports that the link really changed.
    if (TAction::Relink(FAction, value, this))
        ActionChanged();
}

void TControl::ActionChanged() {
    if (!FAction)
        return;
    // Copies caption, hint, Enabled and Visible from the action. Going through the setters means a
    // disabled or hidden action also takes away the focus.
    SetCaption(FAction->Caption());
    SetHint(FAction->Hint());
    SetEnabled(FAction->Enabled());
    SetVisible(FAction->Visible());
}

// ---- Painting --------------------------------------------------------------------------------

TCanvas& TControl::ControlCanvas() {
    // During Paint this returns the canvas being painted on. Outside painting it returns a private
    // canvas on a 1×1 bitmap, usable for measuring text in the control's font.
    if (FPaintCanvas)
        return *FPaintCanvas;
    if (!FOwnCanvas) {
        FOwnCanvasBitmap = std::make_unique<TBitmap>(1, 1);
        FOwnCanvas = std::make_unique<TCanvas>(FOwnCanvasBitmap.get());
    }
    // The font is copied on every call, so the measuring canvas follows font changes made since
    // the last call.
    FOwnCanvas->Font().Assign(FFont);
    return *FOwnCanvas;
}

namespace {

TXForm Translation(int dx, int dy) {
    // Only the offsets are set; the other fields keep the values TXForm is constructed with.
    TXForm x;
    x.eDx = dx;
    x.eDy = dy;
    return x;
}

// The bounding box of `r` (logical) through `xform`, in device pixels.
TRect ToDevice(const TRect& r, const TXForm& xform) {
    // Transforms all four corners and takes their minimum and maximum, so under a rotation or
    // scaling the result still encloses the rectangle. For example, a translation by (5, 5) maps
    // Rect(0, 0, 10, 10) to Rect(5, 5, 15, 15).
    const TPoint corners[4] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Left, r.Bottom}, {r.Right, r.Bottom}};
    long double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const long double x = xform.eM11 * corners[i].X + xform.eM21 * corners[i].Y + xform.eDx;
        const long double y = xform.eM12 * corners[i].X + xform.eM22 * corners[i].Y + xform.eDy;
        if (i == 0 || x < minX)
            minX = x;
        if (i == 0 || x > maxX)
            maxX = x;
        if (i == 0 || y < minY)
            minY = y;
        if (i == 0 || y > maxY)
            maxY = y;
    }
    return Rect(int(Round(minX)), int(Round(minY)), int(Round(maxX)), int(Round(maxY)));
}

} // namespace

void TControl::PaintTo(TCanvas& canvas, int x, int y) {
    // Everything the painting changes on the canvas is put back afterwards.
    const TFontData font = canvas.Font().Data();
    // Pen and brush are saved as copies of their own, because the canvas's objects are changed
    // during painting.
    TPen pen;
    pen.Assign(canvas.Pen());
    TBrush brush;
    brush.Assign(canvas.Brush());
    const TScopeExit restore([&] {
        canvas.Font().SetData(font);
        canvas.Pen().Assign(pen);
        canvas.Brush().Assign(brush);
    });
    // The clip is exactly the control's own rectangle at (x, y), so nothing outside it is drawn.
    PaintOne(canvas, Point(x, y), Rect(x, y, x + FWidth, y + FHeight));
}

void TControl::PaintOne(TCanvas& canvas, TPoint origin, const TRect& clip) {
    // The control's rectangle, clipped by its parent's area. An empty result skips the control and
    // all of its children.
    const TRect bounds = IntersectRect(Rect(origin.X, origin.Y, origin.X + FWidth, origin.Y + FHeight), clip);
    if (bounds.IsEmpty())
        return;
    // The world transform in force before this control is captured first; the clip is converted
    // into device pixels with it, before the translation is applied.
    const TXForm base = canvas.GetWorldTransform();
    canvas.SaveState();
    {
        // Runs even if Paint throws, so FPaintCanvas never points at a canvas after painting and
        // the canvas state is always restored.
        const TScopeExit restore([&] {
            FPaintCanvas = nullptr;
            canvas.RestoreState();
        });
        canvas.IntersectClipRect(ToDevice(bounds, base));
        // After this, the control draws at (0, 0) in its own coordinates: the translation to
        // `origin` is applied before the parent's transform.
        canvas.SetWorldTransform(Translation(origin.X, origin.Y).Then(base));
        canvas.Font().Assign(FFont);
        // Every control starts with the same pen and brush, no matter what an earlier control left
        // on the canvas; the brush takes the control's Color.
        canvas.Pen().SetColor(clBlack);
        canvas.Pen().SetStyle(psSolid);
        canvas.Pen().SetWidth(1);
        canvas.Brush().SetColor(ColorToRGB(FColor));
        canvas.Brush().SetStyle(bsSolid);
        FPaintCanvas = &canvas;
        Paint();
    }
    // Children are painted after this control's state is restored. Their origins are offset from
    // this control's origin, and they are clipped to `bounds`, so a child never draws outside its
    // parent.
    auto* self = dynamic_cast<TWinControl*>(this);
    if (!self)
        return;
    // Windowed children cover the graphic ones, as windows cover what is drawn on their parent.
    for (int pass = 0; pass < 2; ++pass)
        for (TControl* child : self->FControls)
            if (child->Visible() && IsWindowed(child) == (pass == 1))
                child->PaintOne(canvas, Point(origin.X + child->Left(), origin.Y + child->Top()), bounds);
}

// ---- Mouse -----------------------------------------------------------------------------------

void TControl::SendMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // Input to a control with a disabled control in its chain is dropped entirely, including the
    // focus change.
    if (!EnabledChain(this))
        return;
    // A left press focuses a windowed control only if it has TabStop set and can take the focus.
    if (button == mbLeft)
        if (auto* self = dynamic_cast<TWinControl*>(this); self && self->TabStop() && self->CanFocus())
            self->SetFocus();
    const bool doubleClick = shift.Contains(ssDouble);
    // FLeftDown records a single left press. A double click leaves it false, so the following
    // release does not fire Click; DblClick fires before OnMouseDown instead.
    FLeftDown = button == mbLeft && !doubleClick;
    if (doubleClick && button == mbLeft)
        DblClick();
    MouseDown(button, shift, x, y);
}

void TControl::SendMouseMove(TShiftState shift, int x, int y) {
    if (EnabledChain(this))
        MouseMove(shift, x, y);
}

void TControl::SendMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (!EnabledChain(this))
        return;
    // Coordinates are relative to the control. A release outside its rectangle fires neither Click
    // nor the popup menu.
    const bool inside = x >= 0 && y >= 0 && x < FWidth && y < FHeight;
    if (button == mbLeft && FLeftDown) {
        FLeftDown = false;
        if (inside)
            Click();
    }
    // Order on release: Click first, then OnMouseUp, then the popup menu for a right release
    // inside the control.
    MouseUp(button, shift, x, y);
    if (button == mbRight && inside && FPopupMenu)
        FPopupMenu->Popup(ClientToScreen(Point(x, y)));
}

bool TControl::SendMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    // MouseWheelMessage is called once with the position, before any handler is asked.
    if (EnabledChain(this))
        MouseWheelMessage(mousePos);
    // The wheel bubbles from this control up through its parents until one OnMouseWheel reports it
    // handled; parents with a disabled chain are skipped.
    for (TControl* c = this; c; c = c->Parent())
        if (EnabledChain(c) && c->DoMouseWheel(shift, wheelDelta, mousePos))
            return true;
    return false;
}

void TControl::ClickAt(int x, int y, TShiftState shift) {
    // A left press and release at the same point inside the control, which fires Click through
    // SendMouseUp.
    SendMouseDown(mbLeft, shift, x, y);
    SendMouseUp(mbLeft, shift, x, y);
}

void TControl::Click() {
    // An OnClick handler takes precedence, and the action runs only when there is no handler.
    if (OnClick)
        FireEvent(OnClick, this);
    else if (FAction)
        FAction->Execute();
}

void TControl::DblClick() {
    FireEvent(OnDblClick, this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    FireEvent(OnMouseDown, this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    FireEvent(OnMouseMove, this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    FireEvent(OnMouseUp, this, button, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    bool handled = false;
    FireEvent(OnMouseWheel, this, shift, wheelDelta, mousePos, handled);
    return handled;
}

void TControl::MouseEnter() {
    FireEvent(OnMouseEnter, this);
}

void TControl::MouseLeave() {
    FireEvent(OnMouseLeave, this);
}

// ---- TWinControl -----------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    // The form's focus is moved away before this control's children are unlinked.
    if (TCustomForm* form = GetParentForm(this); form && form != this)
        form->DefocusControl(this);
    // Children are unlinked directly rather than through RemoveControl, so a child freed later
    // does not call back into this freed parent.
    for (TControl* child : FControls)
        child->FParent = nullptr;
    FControls.clear();
    FTabList.clear();
}

TControl* TWinControl::Controls(int index) const {
    // Out-of-range indexes throw EListError, with the index in the message.
    if (index < 0 || index >= ControlCount())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return FControls[size_t(index)];
}

bool TWinControl::ContainsControl(const TControl* control) const {
    // Also true for the control itself, not just its descendants.
    for (const TControl* c = control; c; c = c->Parent())
        if (c == this)
            return true;
    return false;
}

TControl* TWinControl::FindChildControl(StringView name) const {
    // Looks only at direct children, matching names without regard to case. An empty name never
    // matches.
    for (TControl* child : FControls)
        if (!name.empty() && SameText(child->Name(), name))
            return child;
    return nullptr;
}

void TWinControl::InsertControl(TControl* control) {
    FControls.push_back(control);
    // Every windowed child is appended to the end of the tab order; graphic children never take
    // part in it.
    if (auto* windowed = dynamic_cast<TWinControl*>(control))
        FTabList.push_back(windowed);
    control->FParent = this;
    // Only a visible child that is docked, or placed by a parent that places all children, starts
    // a realign.
    if ((control->Align() != alNone || AlignsAllChildren()) && control->Visible())
        Realign();
    ControlsChanged();
}

void TWinControl::RemoveControl(TControl* control) {
    // Focus leaves the removed control through the root form, before the control is unlinked.
    if (TCustomForm* form = GetParentForm(this))
        form->DefocusControl(control);
    // Looked for from the end: children freed the latest first (by their owner, or the frees kept
    // for the controls' idle time) leave at once, however many there are.
    const auto leave = [](auto& list, const auto* item) {
        if (const auto it = std::find(list.rbegin(), list.rend(), item); it != list.rend())
            list.erase(std::next(it).base());
    };
    leave(FControls, control);
    if (auto* windowed = dynamic_cast<TWinControl*>(control))
        leave(FTabList, windowed);
    control->FParent = nullptr;
    // While this control is being destroyed, the layout is not redone and no change is reported.
    if (ComponentState().Contains(csDestroying))
        return;
    if ((control->Align() != alNone || AlignsAllChildren()) && control->Visible())
        Realign();
    ControlsChanged();
}

void TWinControl::FlipChildren(bool allLevels) {
    // Alignment stays off while children are flipped. Setting FAlignPending before the scope exit
    // makes EnableAlign run a single realign once the lock returns to zero.
    DisableAlign();
    const TScopeExit enable([this] { EnableAlign(); });
    const int width = ClientWidth();
    for (TControl* child : FControls) {
        child->Flip(width);
        if (allLevels)
            if (auto* windowed = dynamic_cast<TWinControl*>(child))
                windowed->FlipChildren(true);
    }
    FAlignPending = true;
}

void TWinControl::Flip(int parentWidth) {
    TControl::Flip(parentWidth);
}

void TWinControl::Realign() {
    // Requests made while alignment is locked, already running, loading or destroying are only
    // recorded in FAlignPending; they are carried out by EnableAlign or by the pass loop below.
    if (FAlignLock > 0 || FAligning || ComponentState().Contains(csLoading) ||
        ComponentState().Contains(csDestroying)) {
        FAlignPending = true;
        return;
    }
    // A handler that resizes a docked child during the pass asks for another; three passes
    // settle any layout that can settle.
    for (int pass = 0; pass < 3; ++pass) {
        // A nested Realign during AlignControls only sets FAlignPending, which asks for one more
        // pass.
        FAlignPending = false;
        FAligning = true;
        const TScopeExit done([this] { FAligning = false; });
        TRect r = ClientRect();
        AdjustClientRect(r);
        AlignControls(r);
        if (!FAlignPending)
            break;
    }
    FAlignPending = false;
}

void TWinControl::AlignControls(TRect& r) {
    // Edges are filled in the order top, bottom, left, right, then client, and within each edge in
    // child order. Top and bottom children therefore span the full width, and left and right
    // children take the height that remains.
    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (size_t i = 0; i < FControls.size(); ++i) {
            TControl* c = FControls[i];
            if (c->Align() != align || !c->Visible())
                continue;
            switch (align) {
            case alTop:
                c->SetBoundsFromParent(r.Left, r.Top, r.Width(), c->Height());
                // The remaining rectangle shrinks but never turns inside out. With a client area
                // of (0, 0, 200, 100) and a 20-high top child, r.Top becomes 20; a 50-wide left
                // child is then placed at (0, 20) with height 80.
                r.Top = std::min(r.Top + c->Height(), r.Bottom);
                break;
            case alBottom:
                c->SetBoundsFromParent(r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
                r.Bottom = std::max(r.Bottom - c->Height(), r.Top);
                break;
            case alLeft:
                c->SetBoundsFromParent(r.Left, r.Top, c->Width(), r.Height());
                r.Left = std::min(r.Left + c->Width(), r.Right);
                break;
            case alRight:
                c->SetBoundsFromParent(r.Right - c->Width(), r.Top, c->Width(), r.Height());
                r.Right = std::max(r.Right - c->Width(), r.Left);
                break;
            default:
                // Each alClient child fills the whole remaining rectangle without shrinking it, so
                // several client children overlap.
                c->SetBoundsFromParent(r.Left, r.Top, r.Width(), r.Height());
                break;
            }
        }
    }
}

void TWinControl::EnableAlign() {
    // Only the call that brings the lock back to zero realigns, and only if a realign was
    // requested while the lock was held.
    if (FAlignLock > 0 && --FAlignLock == 0 && FAlignPending)
        Realign();
}

void TWinControl::SetBorderWidth(int value) {
    value = std::max(value, 0);
    if (value == FBorderWidth)
        return;
    FBorderWidth = value;
    Realign();
}

void TWinControl::AdjustClientRect(TRect& rect) const {
    rect.Left += FBorderWidth;
    rect.Top += FBorderWidth;
    // The border is taken from each side but never inverts the rectangle. With a width of 10 and a
    // border of 8, Left becomes 8 and Right becomes max(8, 2), which is 8.
    rect.Right = std::max(rect.Left, rect.Right - FBorderWidth);
    rect.Bottom = std::max(rect.Top, rect.Bottom - FBorderWidth);
}

void TWinControl::ClientResized(int oldWidth, int oldHeight) {
    const TRect client = ClientRect();
    const int dx = client.Width() - oldWidth;
    const int dy = client.Height() - oldHeight;
    // During scaling the children are already placed, so anchors are skipped; docked children are
    // left to the realign below.
    if ((dx != 0 || dy != 0) && !FScaling)
        for (TControl* c : FControls) {
            if (c->Align() != alNone)
                continue;
            const TAnchors a = c->Anchors();
            int left = c->Left(), top = c->Top(), width = c->Width(), height = c->Height();
            // Anchored to both sides, a child stretches: with dx = 20 its width grows by 20.
            // Anchored to the right only, it moves 20 to the right instead. Anchored to the left
            // only, it stays where it is. The vertical anchors work the same way.
            if (a.Contains(akRight)) {
                if (a.Contains(akLeft))
                    width += dx;
                else
                    left += dx;
            }
            if (a.Contains(akBottom)) {
                if (a.Contains(akTop))
                    height += dy;
                else
                    top += dy;
            }
            c->SetBoundsFromParent(left, top, width, height);
        }
    // Runs after every resize, even one that leaves the client size unchanged.
    Realign();
}

void TWinControl::ChangeScale(int m, int d) {
    // Scaling happens with alignment locked. FAlignPending, set at the end, makes EnableAlign
    // realign once the lock is released.
    DisableAlign();
    const TScopeExit enable([this] { EnableAlign(); });
    // Iterates over a copy, so the loop is unaffected if the child list changes during a child's
    // rescale. Each child scales from its own recorded density to m.
    for (TControl* child : std::vector<TControl*>(FControls))
        child->ScaleForPPI(m);
    // The children are placed already: the size change must not move them by their anchors.
    FScaling = true;
    const TScopeExit scaled([this] { FScaling = false; });
    TControl::ChangeScale(m, d);
    FAlignPending = true;
}

int TWinControl::TabOrder() const {
    // The position in the parent's tab list; -1 without a parent.
    if (!Parent())
        return -1;
    const auto& list = Parent()->FTabList;
    return int(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int value) {
    if (!Parent())
        return;
    auto& list = Parent()->FTabList;
    // The control is taken out first, so the clamped index refers to the list of the others. With
    // three others, a value of 10 places it last.
    std::erase(list, this);
    value = std::clamp(value, 0, int(list.size()));
    list.insert(list.begin() + value, this);
}

bool TWinControl::CanFocus() const {
    // Focus requires this control and every parent up to the root to be visible and enabled.
    return UsableUpTo(this, nullptr);
}

bool TWinControl::Focused() const {
    const TCustomForm* form = GetParentForm(this);
    return form && form->ActiveControl() == this;
}

void TWinControl::SetFocus() {
    // Throws instead of failing silently. Only controls below a form are focused; a form's own
    // SetFocus does nothing further.
    if (!CanFocus())
        throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
    if (TCustomForm* form = GetParentForm(this); form && form != this)
        form->FocusControl(this);
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
    // Depth-first, with each child directly followed by its own descendants, so Tab walks nested
    // controls before moving to the next sibling.
    for (TWinControl* child : FTabList) {
        list.push_back(child);
        child->GetTabOrderList(list);
    }
}

bool TWinControl::SelectNext(TWinControl* current, bool goForward) {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty())
        return false;
    const int n = int(list.size());
    int at = int(std::find(list.begin(), list.end(), current) - list.begin());
    // If `current` is not in the list, the start is chosen so the first step lands on the first
    // entry (forward) or the last one (backward).
    if (at == n)
        at = goForward ? n - 1 : 0;
    for (int step = 1; step <= n; ++step) {
        // Steps wrap around the list; the double modulo keeps backward steps non-negative. For
        // example, with n = 4 and at = 3, a forward step lands on index 0.
        TWinControl* c = list[size_t(((goForward ? at + step : at - step) % n + n) % n)];
        // Takes the first candidate other than `current` that has TabStop set and is visible and
        // enabled up to this control. After n steps without one, it gives up.
        if (c != current && c->TabStop() && UsableUpTo(c, this)) {
            if (TCustomForm* form = GetParentForm(this))
                form->FocusControl(c);
            return true;
        }
    }
    return false;
}

// ---- Keys ------------------------------------------------------------------------------------

Word TWinControl::SendKeyDown(Word key, TShiftState shift) {
    if (!EnabledChain(this))
        return key;
    TCustomForm* form = GetParentForm(this);
    // Short cuts of the form's menus and actions come first, as the platform's message loop
    // takes them before the window sees the key.
    if (form && form->IsShortCut(key, shift))
        return 0;
    // Dialog keys go to the form before the key events, as the platform's dialog manager does.
    if ((key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE) && !WantsKey(key) && form &&
        form->DialogKey(key, shift))
        return 0;
    // With KeyPreview, the form sees the key before the control and may consume it by setting it
    // to 0.
    if (form && form != this && form->KeyPreview()) {
        form->KeyDown(key, shift);
        if (key == 0)
            return 0;
    }
    KeyDown(key, shift);
    // Default processing runs only if the OnKeyDown handler left the key in place.
    if (key != 0)
        DefaultKeyDown(key, shift);
    return key;
}

char16_t TWinControl::SendKeyPress(char16_t key) {
    if (!EnabledChain(this))
        return key;
    TCustomForm* form = GetParentForm(this);
    // KeyPress follows the same preview-first order as SendKeyDown, without short cuts or dialog
    // keys.
    if (form && form != this && form->KeyPreview()) {
        form->KeyPress(key);
        if (key == 0)
            return 0;
    }
    KeyPress(key);
    if (key != 0)
        DefaultKeyPress(key);
    return key;
}

Word TWinControl::SendKeyUp(Word key, TShiftState shift) {
    if (!EnabledChain(this))
        return key;
    TCustomForm* form = GetParentForm(this);
    if (form && form != this && form->KeyPreview()) {
        form->KeyUp(key, shift);
        if (key == 0)
            return 0;
    }
    // Key releases have no default processing; only the preview and OnKeyUp see them.
    KeyUp(key, shift);
    return key;
}

void TWinControl::PressKey(Word key, TShiftState shift) {
    // The focus may move during the keystroke (Tab); each part goes where the focus is then.
    const auto target = [this]() -> TWinControl* {
        if (auto* form = dynamic_cast<TCustomForm*>(this))
            if (TWinControl* active = form->ActiveControl())
                return active;
        return this;
    };
    // The character is sent only when the key-down was not consumed and the key produces a
    // character. For example, Alt combinations never produce a KeyPress.
    if (target()->SendKeyDown(key, shift) != 0)
        if (const char16_t c = KeyToChar(key, shift))
            target()->SendKeyPress(c);
    target()->SendKeyUp(key, shift);
}

void TWinControl::Type(StringView text) {
    // Line breaks (with CR LF counted once) and tabs are sent as full keystrokes, so the form's
    // dialog keys apply. Any other character goes only as a KeyPress, to the active control,
    // without key-down or key-up.
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            PressKey(VK_RETURN);
        } else if (c == u'\t') {
            PressKey(VK_TAB);
        } else if (auto* form = dynamic_cast<TCustomForm*>(this); form && form->ActiveControl()) {
            form->ActiveControl()->SendKeyPress(c);
        } else {
            SendKeyPress(c);
        }
    }
}

void TWinControl::KeyDown(Word& key, TShiftState shift) {
    FireEvent(OnKeyDown, this, key, shift);
}

void TWinControl::KeyPress(char16_t& key) {
    FireEvent(OnKeyPress, this, key);
}

void TWinControl::KeyUp(Word& key, TShiftState shift) {
    FireEvent(OnKeyUp, this, key, shift);
}

void TWinControl::DoEnter() {
    FireEvent(OnEnter, this);
}

void TWinControl::DoExit() {
    FireEvent(OnExit, this);
}

bool TWinControl::WantsKey(Word) const {
    // By default no control claims Tab, Return or Escape, so the form's dialog handling gets them
    // first.
    return false;
}

void TWinControl::DefaultKeyPress(char16_t) {}

void TWinControl::DefaultKeyDown(Word&, TShiftState) {}

// ---- TCustomControl, scroll bars ---------------------------------------------------------------

void TCustomControl::Paint() {
    FireEvent(OnPaint, this);
}

void TControlScrollBar::Assign(const TPersistent* source) {
    // Copies all four fields from another scroll bar; any other source goes to the base class.
    if (auto* s = dynamic_cast<const TControlScrollBar*>(source)) {
        Position = s->Position;
        Range = s->Range;
        Increment = s->Increment;
        Visible = s->Visible;
        return;
    }
    TPersistent::Assign(source);
}

} // namespace vgl
