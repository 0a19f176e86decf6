/*
 * Binds report dialog objects to platform controls: each TfrxDialogControl owns a control and
 * passes its properties on, scaling positions from 96 pixels per inch to the control's own PPI. It
 * places the control under its parent control's window, its dialog page's form or one hidden form
 * shared by the process. Changes to the control tree go through RunControlOperation, which holds
 * one process-wide recursive lock and runs on the GUI thread when there is no global report or
 * when that report asks for thread safety. The file also draws non-visual dialog components as
 * designer icons and streams their positions as whole pixels.
 */
#include "report/model/dialog_controls.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/controls/ui_services.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/property_encoding.h"
#include "platform/rtl/reflection_builder.h"
#include "report/foundation/gui_thread.h"
#include "report/foundation/resource_strings.h"
#include "report/model/data_set.h"
#include "report/model/object_registries.h"
#include "report/model/report.h"
#include "report/model/report_page.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxDialogControl) {
    using T = TfrxDialogControl;
    b.Property(u"Anchors", &TfrxComponent::Anchors, &TfrxComponent::SetAnchors).Default(TfrxAnchors{fraLeft, fraTop});
    b.Property(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
    b.Property(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
    b.Property(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth);
    b.Property(u"Height", &TfrxComponent::Height, &TfrxComponent::SetHeight);
    b.Property(u"Font", &TfrxComponent::GetFont, nullptr).Stored(&T::IsFontStored);
    b.Property(u"GroupIndex", &TfrxComponent::GroupIndex, &TfrxComponent::SetGroupIndex).Default(0);
    b.Property(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);
    b.Property(u"Enabled", &T::Enabled, &T::SetEnabled).Default(true);
    b.Property(u"Hint", &T::Hint, &T::SetHint);
    b.Property(u"ShowHint", &T::ShowHint, &T::SetShowHint);
    b.Property(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
}

VGL_DEFINE_CLASS(TParentForm) {}

namespace {

// Rounds in the current floating-point rounding mode, so under the default mode 2.5 gives 2 and
// 3.5 gives 4.
long double Rnd(long double v) {
    return std::nearbyintl(v); // halves to even
}

int RndInt(long double v) {
    // The value is clamped to ±2^30 before the cast, so a huge scaled value cannot overflow int;
    // for example, 1e12 gives 1073741824.
    return int(std::clamp<long double>(Rnd(v), -(1 << 30), 1 << 30));
}

/// Every control operation of the process runs under it: controls of reports on several threads
/// meet on the one hidden form, whose child list must not change on two threads at once.
std::recursive_mutex& ControlOperationLock() {
    // Recursive, so a thread that already holds it can run another control operation without
    // deadlocking itself.
    static std::recursive_mutex lock;
    return lock;
}

// Lock guards only the Form pointer. The form's child list is guarded by ControlOperationLock.
struct THiddenForm {
    std::mutex Lock;
    std::unique_ptr<TParentForm> Form;
};

// Kept to the end of the process (the report model's shut-down frees the form): freed at exit,
// the form could outlive the lists of forms it would leave.
THiddenForm& Hidden() {
    static THiddenForm& hidden = *new THiddenForm;
    return hidden;
}

TAnchors ControlAnchors(TfrxAnchors anchors) {
    // Each report anchor maps to the control anchor of the same side; for example, {fraLeft,
    // fraRight} gives {akLeft, akRight}.
    TAnchors result;
    const std::pair<TfrxAnchorsKind, TAnchorKind> kinds[] = {
        {fraLeft, akLeft}, {fraTop, akTop}, {fraRight, akRight}, {fraBottom, akBottom}};
    for (const auto& [from, to] : kinds)
        if (anchors.Contains(from))
            result.Include(to);
    return result;
}

} // namespace

// ---- Control operations -------------------------------------------------------------------------

void TfrxComponent::RunControlOperation(const std::function<void(TControl*)>& proc, TControl* control) {
    if (!proc)
        return;
    const auto* report = dynamic_cast<const TfrxReport*>(GetGlobalReport());
    const TThreadMethod run = [&] {
        // The lock is taken inside the run, on whichever thread runs it, so operations from every
        // thread are serialised on the shared control tree.
        std::lock_guard lock(ControlOperationLock());
        proc(control);
    };
    // With no global report, or when its engine options enable thread safety, the operation goes
    // to the GUI thread; otherwise it runs on the caller's thread.
    if (!report || report->EngineOptions()->EnableThreadSafe())
        RunInGuiThread(run);
    else
        run();
}

// ---- The hidden parent form ---------------------------------------------------------------------

TParentForm* HiddenParentForm() {
    THiddenForm& hidden = Hidden();
    {
        std::lock_guard lock(hidden.Lock);
        if (hidden.Form)
            return hidden.Form.get();
    }
    // Made on the GUI thread; the lock is not held while that thread is asked, and the check is
    // made again there, so that one form is made whoever asks first.
    RunInGuiThread([&hidden] {
        std::lock_guard lock(hidden.Lock);
        if (!hidden.Form)
            hidden.Form = std::make_unique<TParentForm>(nullptr);
    });
    // Read again under the lock, because the form was made on the GUI thread.
    std::lock_guard lock(hidden.Lock);
    return hidden.Form.get();
}

void EmptyParentForm() {
    THiddenForm& hidden = Hidden();
    // The operation lock is taken before the form lock, so no other operation can add or move
    // controls while the form is being emptied.
    std::lock_guard operations(ControlOperationLock());
    TParentForm* form;
    {
        std::lock_guard lock(hidden.Lock);
        // Only the pointer is read under the form lock. Detaching happens under the operation lock
        // alone.
        form = hidden.Form.get();
    }
    if (!form)
        return;
    // Always detaches index 0: clearing a control's parent takes it off the list, so the count
    // falls on each round.
    while (form->ControlCount() > 0)
        form->Controls(0)->SetParent(nullptr);
}

void FreeHiddenParentForm() {
    // Runs on the GUI thread, where the form was made. The form is emptied first, so controls
    // owned by their report objects are not left under a freed form. The form is then moved out
    // under the lock and freed when the lambda ends, after the lock is released.
    RunInGuiThread([] {
        EmptyParentForm();
        std::unique_ptr<TParentForm> form;
        {
            std::lock_guard lock(Hidden().Lock);
            form = std::move(Hidden().Form);
        }
    });
}

// ---- TfrxDialogControl --------------------------------------------------------------------------

TfrxDialogControl::TfrxDialogControl(TComponent* owner) : TfrxReportComponent(owner) {
    // The PPI comes from the owning dialog control, else from the owning dialog page, else from
    // the screen, so a control made inside another scales as its owner does.
    if (const auto* control = dynamic_cast<const TfrxDialogControl*>(owner))
        FCurrentPPI = control->CurrentPPI();
    else if (const auto* page = dynamic_cast<const TfrxDialogPage*>(owner))
        FCurrentPPI = page->CurrentPPI();
    else
        FCurrentPPI = Screen()->PixelsPerInch();
}

TfrxDialogControl::~TfrxDialogControl() {
    // What the base destruction does first here, so that the control goes after the object: out
    // of the tree (the report's move alone: the control is not parked again) and the children
    // freed, each with its control.
    TfrxComponent::SetParent(nullptr);
    Clear();
    if (!FControl)
        return;
    // Moved out first, so FControl is already null while the operation runs.
    std::unique_ptr<TControl> control = std::move(FControl);
    try {
        // Freed under the operation lock, on the GUI thread when one is required, like every other
        // control change. If the run throws first, the unique_ptr frees the control on this thread
        // at scope end.
        RunControlOperation([&control](TControl*) { control.reset(); }, control.get());
    } catch (...) {
        // The control is freed here below all the same; a destructor lets nothing out.
    }
}

void TfrxDialogControl::InitControl(std::unique_ptr<TControl> control) {
    // The control takes the object's font at once. Later font changes reach it through
    // FontChanged.
    FControl = std::move(control);
    if (FControl)
        FControl->SetFont(Font());
}

String TfrxDialogControl::Caption() const {
    return FControl ? FControl->Caption() : String();
}

void TfrxDialogControl::SetCaption(const String& value) {
    if (FControl)
        FControl->SetCaption(value);
}

TColor TfrxDialogControl::Color() const {
    return FControl ? FControl->Color() : clNone;
}

void TfrxDialogControl::SetColor(TColor value) {
    if (FControl)
        FControl->SetColor(value);
}

bool TfrxDialogControl::Enabled() const {
    // Without a control, Enabled reads true and ShowHint reads false, matching the published
    // defaults.
    return !FControl || FControl->Enabled();
}

void TfrxDialogControl::SetEnabled(bool value) {
    if (FControl)
        FControl->SetEnabled(value);
}

String TfrxDialogControl::Hint() const {
    return FControl ? FControl->Hint() : String();
}

void TfrxDialogControl::SetHint(const String& value) {
    if (FControl)
        FControl->SetHint(value);
}

bool TfrxDialogControl::ShowHint() const {
    return FControl && FControl->ShowHint();
}

void TfrxDialogControl::SetShowHint(bool value) {
    if (FControl)
        FControl->SetShowHint(value);
}

bool TfrxDialogControl::TabStop() const {
    // A control that is not a window control reads true here and ignores SetTabStop.
    const auto* window = dynamic_cast<const TWinControl*>(FControl.get());
    return !window || window->TabStop();
}

void TfrxDialogControl::SetTabStop(bool value) {
    if (auto* window = dynamic_cast<TWinControl*>(FControl.get()))
        window->SetTabStop(value);
}

String TfrxDialogControl::BaseName() const {
    // Removes the first "Tfrx" and then the first "Control" from the class name; for example,
    // TfrxButtonControl gives ButtonControl, which then gives Button.
    String name = ClassName();
    for (StringView part : {StringView(u"Tfrx"), StringView(u"Control")})
        if (const auto at = name.find(part); at != String::npos)
            name.erase(at, part.size());
    return name;
}

void TfrxDialogControl::ChangeCurrentPPI(int ppi) {
    // Children first, then this object, so every control in the subtree carries the new PPI.
    for (TfrxComponent* child : Objects().Items())
        if (auto* control = dynamic_cast<TfrxDialogControl*>(child))
            control->ChangeCurrentPPI(ppi);
    FCurrentPPI = ppi;
}

void TfrxDialogControl::SetName(const String& value) {
    // The caption follows a rename only when the control's style takes its caption from the name,
    // the caption still equals the old name, and the object is not loading. For example, a button
    // captioned Button1 that is renamed OK shows OK, while one captioned Cancel keeps Cancel.
    const bool follow =
        FControl && FControl->ControlStyle().Contains(csSetCaption) && FControl->Caption() == Name() && !IsLoading();
    TfrxReportComponent::SetName(value);
    if (follow)
        FControl->SetCaption(value);
}

TWinControl* TfrxDialogControl::WindowParent() const {
    // A parent dialog control whose control is not a window control sends this control to the
    // hidden form, as no parent at all does.
    if (const auto* control = dynamic_cast<const TfrxDialogControl*>(Parent()))
        if (auto* window = dynamic_cast<TWinControl*>(control->Control()))
            return window;
    if (const auto* page = dynamic_cast<const TfrxDialogPage*>(Parent()))
        return page->Form();
    return HiddenParentForm();
}

void TfrxDialogControl::SetParent(TfrxComponent* value) {
    // The report tree moves first, so Parent() inside the operation already sees the new parent.
    TfrxReportComponent::SetParent(value);
    if (!FControl)
        return;
    // Found before the operation: the hidden form may have to be made on the GUI thread.
    TWinControl* windowParent = WindowParent();
    RunControlOperation(
        [this, windowParent](TControl* control) {
            control->SetParent(windowParent);
            // ControlMoved runs only when there is a parent; without one the control is parked on
            // the hidden form.
            if (Parent())
                ControlMoved();
        },
        FControl.get());
}

void TfrxDialogControl::SetLeft(long double value) {
    TfrxReportComponent::SetLeft(value);
    if (FControl)
        FControl->SetLeft(RndInt(FCurrentPPI * value / 96));
    // Moves are reported even when there is no control, whereas size changes are not.
    ControlMoved();
}

void TfrxDialogControl::SetTop(long double value) {
    TfrxReportComponent::SetTop(value);
    if (FControl)
        FControl->SetTop(RndInt(FCurrentPPI * value / 96));
    ControlMoved();
}

void TfrxDialogControl::SetWidth(long double value) {
    TfrxReportComponent::SetWidth(value);
    if (FControl)
        FControl->SetWidth(RndInt(FCurrentPPI * value / 96));
}

void TfrxDialogControl::SetHeight(long double value) {
    TfrxReportComponent::SetHeight(value);
    if (FControl)
        FControl->SetHeight(RndInt(FCurrentPPI * value / 96));
}

void TfrxDialogControl::SetVisible(bool value) {
    TfrxReportComponent::SetVisible(value);
    if (FControl)
        FControl->SetVisible(value);
}

void TfrxDialogControl::SetAnchors(TfrxAnchors value) {
    TfrxReportComponent::SetAnchors(value);
    if (FControl)
        FControl->SetAnchors(ControlAnchors(value));
}

void TfrxDialogControl::SetParentFont(bool value) {
    TfrxReportComponent::SetParentFont(value);
    if (FControl)
        FControl->SetParentFont(value);
}

void TfrxDialogControl::FontChanged() {
    TfrxReportComponent::FontChanged();
    if (FControl)
        FControl->SetFont(Font());
}

bool TfrxDialogControl::IsAcceptAsChild(TfrxComponent* parent) const {
    // Only dialog pages and dialog controls accept dialog controls. The walk up from the parent
    // refuses this object and any of its descendants, so a move can never make a cycle.
    if (!dynamic_cast<TfrxDialogPage*>(parent) && !dynamic_cast<TfrxDialogControl*>(parent))
        return false;
    for (const TfrxComponent* p = parent; p; p = p->Parent())
        if (p == this)
            return false;
    return true;
}

bool TfrxDialogControl::IsAcceptControls() const {
    // Children are accepted only when there is a control whose style accepts controls.
    return FControl && FControl->ControlStyle().Contains(csAcceptsControls);
}

bool TfrxDialogControl::IsOwnerDraw() const {
    const auto* parent = dynamic_cast<const TfrxDialogControl*>(Parent());
    // True only when some dialog control up the parent chain says so. The walk stops at the first
    // parent that is not a dialog control.
    return parent && parent->IsOwnerDraw();
}

void TfrxDialogControl::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double, long double) {
    if (!FControl)
        return;
    const int width = RndInt(scaleX * Width());
    const int height = RndInt(scaleX * Height());
    // An empty size, or one over kMaxDrawPixels pixels, draws nothing. The product is taken in
    // long long, so it cannot overflow int.
    if (width <= 0 || height <= 0 || (long long)width * height > kMaxDrawPixels)
        return;
    // The control paints into an off-screen bitmap filled with the button face, and the bitmap is
    // then drawn at the object's absolute position.
    TBitmap bitmap(width, height);
    TCanvas& picture = bitmap.Canvas();
    picture.Brush().SetColor(clBtnFace);
    picture.Brush().SetStyle(bsSolid);
    picture.FillRect(Rect(0, 0, width, height));
    FControl->PaintTo(picture, 0, 0);
    canvas.Draw(RndInt(scaleX * AbsLeft()), RndInt(scaleY * AbsTop()), bitmap);
}

// ---- TfrxDialogComponent ------------------------------------------------------------------------

void TfrxDialogComponent::DefineProperties(TFiler& filer) {
    TfrxReportComponent::DefineProperties(filer);
    // Form resources place non-visual components by whole pixels.
    const bool hasData = GetReport() != nullptr;
    filer.DefineProperty(
        u"pLeft", [this](TReader& reader) { SetLeft(reader.ReadInteger()); },
        [this](TWriter& writer) { writer.WriteInteger(std::int64_t(Rnd(Left()))); }, hasData);
    filer.DefineProperty(
        u"pTop", [this](TReader& reader) { SetTop(reader.ReadInteger()); },
        [this](TWriter& writer) { writer.WriteInteger(std::int64_t(Rnd(Top()))); }, hasData);
}

void TfrxDialogComponent::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double, long double) {
    // The size is forced on every draw, so the icon always covers 28 × 28 report units before
    // scaling.
    SetWidth(28);
    SetHeight(28);
    const TRect r = Rect(RndInt(scaleX * Left()), RndInt(scaleY * Top()), RndInt(scaleX * (Left() + Width())),
                         RndInt(scaleY * (Top() + Height())));
    // The button face with a raised edge: light outside and highlight inside at the top left,
    // dark shadow outside and shadow inside at the bottom right.
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(r);
    const auto edge = [&](const TRect& box, TColor topLeft, TColor bottomRight) {
        canvas.Pen().SetStyle(psSolid);
        canvas.Pen().SetWidth(1);
        canvas.Pen().SetColor(topLeft);
        canvas.MoveTo(box.Left, box.Bottom - 1);
        canvas.LineTo(box.Left, box.Top);
        canvas.LineTo(box.Right - 1, box.Top);
        canvas.Pen().SetColor(bottomRight);
        canvas.MoveTo(box.Right - 1, box.Top);
        canvas.LineTo(box.Right - 1, box.Bottom - 1);
        canvas.LineTo(box.Left - 1, box.Bottom - 1);
    };
    edge(r, cl3DLight, cl3DDkShadow);
    edge(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1), clBtnHighlight, clBtnShadow);
    const int imageX = r.Left + RndInt(6 * scaleX), imageY = r.Top + RndInt(6 * scaleY);
    // The icon comes from the first registry item of exactly this class: its own bitmap, else the
    // shared list's image when the index is in range, else nothing.
    for (const TfrxObjectItem& item : GetObjectCollection().Items()) {
        if (item.ClassRef != ClassType())
            continue;
        if (item.ButtonBmp)
            canvas.Draw(imageX, imageY, *item.ButtonBmp);
        else if (const TImageList& images = frxResourcesInstance().ObjectImages();
                 item.ButtonImageIndex >= 0 && item.ButtonImageIndex < images.Count())
            images.Draw(canvas, imageX, imageY, item.ButtonImageIndex);
        break;
    }
    canvas.Font().SetName(u"Tahoma");
    canvas.Font().SetSize(RndInt(8 * scaleX));
    canvas.Font().SetStyle({});
    canvas.Font().SetColor(clBlack);
    canvas.Brush().SetColor(clWindow);
    const String name = Name();
    const int textWidth = canvas.TextWidth(name);
    // Centres the name under the icon, starting (textWidth − 28·scaleX)/2 left of r.Left and
    // 4·scaleY below the bottom. For example, a 40-pixel name at scale 1 starts 6 pixels left of
    // r.Left.
    canvas.TextOut(r.Left - RndInt(textWidth - 28 * scaleX) / 2, r.Bottom + RndInt(4 * scaleY), name);
}

} // namespace vgl
