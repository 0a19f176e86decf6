/*
 * Binds the control and form layer to the script engine. It registers constants for modal results,
 * cursors, border styles, virtual keys and text alignment, and the control enumerations and sets.
 * It also registers the control, form and application classes with their events, and the global
 * Application object. Each event is tied to the event_kinds adapter for its host signature. Method
 * calls and property writes go through MethodHandler and PropertySetter, which forward to
 * CallMethod and SetProperty and then call RunIdleFrees; property reads go straight to
 * PropertyGetter. Each handler checks the instance, then branches on the class and the upper-case
 * member name.
 */
#include "script/bindings/forms_bindings.h"

#include "platform/controls/control_work.h"
#include "platform/controls/controls.h"
#include "platform/controls/cursors.h"
#include "platform/controls/forms.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/file_utils.h"
#include "script/bindings/event_kinds.h"

namespace vgl::fs_forms {

namespace {

// A script constant's name and integer value, in the form passed to AddConst.
struct NamedValue {
    const char16_t* Name;
    int Value;
};

// Values 8 to 11 are not named, so mrAll starts at 12.
constexpr NamedValue ModalResults[] = {
    {u"mrNone", 0}, {u"mrOk", 1}, {u"mrCancel", 2}, {u"mrAbort", 3},    {u"mrRetry", 4},     {u"mrIgnore", 5},
    {u"mrYes", 6},  {u"mrNo", 7}, {u"mrAll", 12},   {u"mrNoToAll", 13}, {u"mrYesToAll", 14},
};

constexpr NamedValue BorderStyles[] = {
    {u"bsNone", 0}, {u"bsSingle", 1}, {u"bsSizeable", 2}, {u"bsDialog", 3}, {u"bsToolWindow", 4}, {u"bsSizeToolWin", 5},
};

// The platform's virtual-key codes of these names, in registration order.
constexpr NamedValue VirtualKeys[] = {
    {u"VK_RBUTTON", 2},    {u"VK_CANCEL", 3},    {u"VK_MBUTTON", 4},    {u"VK_BACK", 8},      {u"VK_TAB", 9},
    {u"VK_RETURN", 13},    {u"VK_SHIFT", 16},    {u"VK_CONTROL", 17},   {u"VK_MENU", 18},     {u"VK_PAUSE", 19},
    {u"VK_CAPITAL", 20},   {u"VK_ESCAPE", 27},   {u"VK_SPACE", 32},     {u"VK_PRIOR", 33},    {u"VK_NEXT", 34},
    {u"VK_END", 35},       {u"VK_HOME", 36},     {u"VK_LEFT", 37},      {u"VK_UP", 38},       {u"VK_RIGHT", 39},
    {u"VK_DOWN", 40},      {u"VK_INSERT", 45},   {u"VK_DELETE", 46},    {u"VK_HELP", 47},     {u"VK_LWIN", 91},
    {u"VK_RWIN", 92},      {u"VK_APPS", 93},     {u"VK_NUMPAD0", 96},   {u"VK_NUMPAD1", 97},  {u"VK_NUMPAD2", 98},
    {u"VK_NUMPAD3", 99},   {u"VK_NUMPAD4", 100}, {u"VK_NUMPAD5", 101},  {u"VK_NUMPAD6", 102}, {u"VK_NUMPAD7", 103},
    {u"VK_NUMPAD8", 104},  {u"VK_NUMPAD9", 105}, {u"VK_MULTIPLY", 106}, {u"VK_ADD", 107},     {u"VK_SEPARATOR", 108},
    {u"VK_SUBTRACT", 109}, {u"VK_DECIMAL", 110}, {u"VK_DIVIDE", 111},   {u"VK_F1", 112},      {u"VK_F2", 113},
    {u"VK_F3", 114},       {u"VK_F4", 115},      {u"VK_F5", 116},       {u"VK_F6", 117},      {u"VK_F7", 118},
    {u"VK_F8", 119},       {u"VK_F9", 120},      {u"VK_F10", 121},      {u"VK_F11", 122},     {u"VK_F12", 123},
    {u"VK_NUMLOCK", 144},  {u"VK_SCROLL", 145},
};
// Guards the count of the table above: adding or removing a key must change this number.
static_assert(std::size(VirtualKeys) == 57);

// Registers every entry of the table as an Integer constant, in table order.
template <size_t N> void AddConstants(TfsScript& s, const NamedValue (&table)[N]) {
    for (const NamedValue& c : table)
        s.AddConst(c.Name, u"Integer", c.Value);
}

// The cursor names of the control layer's table (crSize before crSizeAll, which shares its value).
void AddCursorConstants(TfsScript& s) {
    for (const TCursorIdent& c : CursorIdents())
        s.AddConst(c.Name, u"Integer", c.Value);
}

// Shorthand for the Sender-only adapter that most events below use.
TClass Notify() {
    return Cls<TfsNotifyEvent>();
}

} // namespace

TFunctions::TFunctions(TfsScript* script) : TfsBindingModule(script) {
    TfsScript& s = *script;
    const auto method = fsMethodEvent(this);
    const auto getter = fsGetterEvent(this);
    const auto setter = fsSetterEvent(this);

    // Constants come first, then the Integer type aliases, the enumerations and sets, and last the
    // classes.
    AddConstants(s, ModalResults);
    AddCursorConstants(s);
    AddConstants(s, BorderStyles);
    AddConstants(s, VirtualKeys);
    AddCursorConstants(s); // a second time, as the platform's unit does: the first stay
    // These aliases are plain integers, so the bs constants above and the ta constants below are
    // numbered Integer constants, not enumeration members.
    for (const char16_t* alias : {u"TFormBorderStyle", u"TBorderStyle", u"TAlignment", u"TLeftRight"})
        s.AddType(alias, fvtInt);
    s.AddConst(u"taLeftJustify", u"Integer", 0);
    s.AddConst(u"taRightJustify", u"Integer", 1);
    s.AddConst(u"taCenter", u"Integer", 2);

    s.AddEnumSet(u"TShiftState", u"ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble");
    s.AddEnum(u"TAlign", u"alNone, alTop, alBottom, alLeft, alRight, alClient");
    s.AddEnum(u"TMouseButton", u"mbLeft, mbRight, mbMiddle");
    s.AddEnumSet(u"TAnchors", u"akLeft, akTop, akRight, akBottom");
    s.AddEnum(u"TBevelCut", u"bvNone, bvLowered, bvRaised, bvSpace");
    s.AddEnum(u"TTextLayout", u"tlTop, tlCenter, tlBottom");
    s.AddEnum(u"TEditCharCase", u"ecNormal, ecUpperCase, ecLowerCase");
    s.AddEnum(u"TScrollStyle", u"ssNone, ssHorizontal, ssVertical, ssBoth");
    s.AddEnum(u"TComboBoxStyle", u"csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable");
    s.AddEnum(u"TCheckBoxState", u"cbUnchecked, cbChecked, cbGrayed");
    s.AddEnum(u"TListBoxStyle", u"lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable");
    s.AddEnum(u"TWindowState", u"wsNormal, wsMinimized, wsMaximized");
    s.AddEnum(u"TFormStyle", u"fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop");
    s.AddEnumSet(u"TBorderIcons", u"biSystemMenu, biMinimize, biMaximize, biHelp");
    s.AddEnum(u"TPosition",
              u"poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter");
    s.AddEnum(u"TCloseAction", u"caNone, caHide, caFree, caMinimize");

    // Each class is added after the parent it names, and members are added only when AddClass
    // returns the class.
    if (auto* c = s.AddClass(Cls<TControl>(), u"TComponent")) {
        c->AddProperty(u"Parent", u"TWinControl", getter, setter);
        c->AddMethod(u"procedure Hide", method);
        c->AddMethod(u"procedure Show", method);
        c->AddMethod(u"procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)", method);
        // Each event names the adapter whose DoEvent matches the host event's signature.
        c->AddEvent(u"OnCanResize", Cls<TfsCanResizeEvent>());
        c->AddEvent(u"OnClick", Notify());
        c->AddEvent(u"OnDblClick", Notify());
        c->AddEvent(u"OnMouseDown", Cls<TfsMouseEvent>());
        c->AddEvent(u"OnMouseMove", Cls<TfsMouseMoveEvent>());
        c->AddEvent(u"OnMouseUp", Cls<TfsMouseEvent>());
        c->AddEvent(u"OnResize", Notify());
    }
    // SetFocus and Invalidate are answered by the TWinControl branch of CallMethod.
    if (auto* c = s.AddClass(Cls<TWinControl>(), u"TControl")) {
        c->AddMethod(u"procedure SetFocus", method);
        c->AddMethod(u"procedure Invalidate", method);
        c->AddEvent(u"OnEnter", Notify());
        c->AddEvent(u"OnExit", Notify());
        c->AddEvent(u"OnKeyDown", Cls<TfsKeyEvent>());
        c->AddEvent(u"OnKeyPress", Cls<TfsKeyPressEvent>());
        c->AddEvent(u"OnKeyUp", Cls<TfsKeyEvent>());
    }
    s.AddClass(Cls<TCustomControl>(), u"TWinControl");
    s.AddClass(Cls<TGraphicControl>(), u"TControl");
    s.AddClass(Cls<TGroupBox>(), u"TWinControl");
    s.AddClass(Cls<TLabel>(), u"TControl");
    s.AddClass(Cls<TEdit>(), u"TWinControl");
    s.AddClass(Cls<TMemo>(), u"TWinControl");
    if (auto* c = s.AddClass(Cls<TCustomComboBox>(), u"TWinControl")) {
        c->AddProperty(u"DroppedDown", u"Boolean", getter, setter);
        c->AddProperty(u"ItemIndex", u"Integer", getter, setter);
        c->AddEvent(u"OnChange", Notify());
        c->AddEvent(u"OnDropDown", Notify());
        c->AddEvent(u"OnCloseUp", Notify());
    }
    s.AddClass(Cls<TComboBox>(), u"TCustomComboBox");
    s.AddClass(Cls<TButton>(), u"TWinControl");
    s.AddClass(Cls<TCheckBox>(), u"TWinControl");
    s.AddClass(Cls<TRadioButton>(), u"TWinControl");
    if (auto* c = s.AddClass(Cls<TCustomListBox>(), u"TWinControl")) {
        c->AddProperty(u"ItemIndex", u"Integer", getter, setter);
        c->AddProperty(u"SelCount", u"Integer", getter);
        // The indexed property has no getter or setter event; its reads and writes arrive at
        // MethodHandler as SELECTED.GET and SELECTED.SET.
        c->AddIndexProperty(u"Selected", u"Integer", u"Boolean", method);
    }
    s.AddClass(Cls<TListBox>(), u"TCustomListBox");
    s.AddClass(Cls<TControlScrollBar>(), u"TPersistent");
    s.AddClass(Cls<TScrollingWinControl>(), u"TWinControl");
    s.AddClass(Cls<TScrollBox>(), u"TScrollingWinControl");
    // Hide and Show are registered again here, and CallMethod's form branch answers them with the
    // form's own Hide and Show.
    if (auto* c = s.AddClass(Cls<TCustomForm>(), u"TScrollingWinControl")) {
        c->AddMethod(u"procedure Close", method);
        c->AddMethod(u"procedure Hide", method);
        c->AddMethod(u"procedure Show", method);
        c->AddMethod(u"function ShowModal: Integer", method);
        c->AddEvent(u"OnActivate", Notify());
        c->AddEvent(u"OnClose", Cls<TfsCloseEvent>());
        c->AddEvent(u"OnCloseQuery", Cls<TfsCloseQueryEvent>());
        for (const char16_t* e : {u"OnCreate", u"OnDestroy", u"OnDeactivate", u"OnHide", u"OnPaint", u"OnShow"})
            c->AddEvent(e, Notify());
        // Read-only: no setter is passed, as with SelCount and ExeName.
        c->AddProperty(u"Canvas", u"TCanvas", getter);
        c->AddProperty(u"ModalResult", u"Integer", getter, setter);
    }
    s.AddClass(Cls<TForm>(), u"TCustomForm");
    s.AddClass(Cls<TDataModule>(), u"TComponent");
    // Minimize, ProcessMessages and Restore are answered by the TApplication branch of CallMethod.
    if (auto* c = s.AddClass(Cls<TApplication>(), u"TComponent")) {
        c->AddMethod(u"procedure Minimize", method);
        c->AddMethod(u"procedure ProcessMessages", method);
        c->AddMethod(u"procedure Restore", method);
        c->AddProperty(u"ExeName", u"String", getter);
    }
    // The global Application refers to the object that Application() returns.
    s.AddObject(u"Application", &Application());
}

Variant TFunctions::MethodHandler(TObject* instance, TClass classType, const TfsMemberName& name,
                                  TfsMethodHelper* caller) {
    // RunIdleFrees runs after every call that returns normally, before the result reaches the
    // script; an exception raised by CallMethod skips it.
    Variant result = CallMethod(instance, classType, name, caller);
    RunIdleFrees();
    return result;
}

// Same order as MethodHandler: the write happens first, then RunIdleFrees.
void TFunctions::PropertySetter(TObject* instance, TClass classType, const TfsMemberName& name, const Variant& value) {
    SetProperty(instance, classType, name, value);
    RunIdleFrees();
}

Variant TFunctions::CallMethod(TObject* instance, TClass classType, const TfsMemberName& name,
                               TfsMethodHelper* caller) {
    // The instance is checked once for every class, before any cast below.
    fsCheckInstance(instance, classType);
    auto arg = [caller](int i) { return caller->GetVParam(i); };
    // Procedures drop out of the chain and return 0, and an unknown name in a known class goes to
    // fsUnhandled.
    if (classType == Cls<TControl>()) {
        auto& control = *static_cast<TControl*>(instance);
        if (name == u"HIDE")
            control.Hide();
        else if (name == u"SHOW")
            control.Show();
        else if (name == u"SETBOUNDS")
            control.SetBounds(arg(0).AsInteger(), arg(1).AsInteger(), arg(2).AsInteger(), arg(3).AsInteger());
        else
            return fsUnhandled(Script(), classType, name);
    } else if (classType == Cls<TWinControl>()) {
        auto& control = *static_cast<TWinControl*>(instance);
        if (name == u"SETFOCUS")
            control.SetFocus();
        else if (name == u"INVALIDATE")
            control.Invalidate();
        else
            return fsUnhandled(Script(), classType, name);
    } else if (classType == Cls<TCustomListBox>()) {
        auto& list = *static_cast<TCustomListBox*>(instance);
        // Index-property accessors: GET returns the Boolean for item arg(0), and SET takes the
        // item and its new state.
        if (name == u"SELECTED.GET")
            return list.Selected(arg(0).AsInteger());
        if (name == u"SELECTED.SET")
            list.SetSelected(arg(0).AsInteger(), arg(1).AsBoolean());
        else
            return fsUnhandled(Script(), classType, name);
    } else if (classType == Cls<TCustomForm>()) {
        auto& form = *static_cast<TCustomForm*>(instance);
        if (name == u"CLOSE")
            form.Close();
        else if (name == u"HIDE")
            form.Hide();
        else if (name == u"SHOW")
            form.Show();
        else if (name == u"SHOWMODAL")
            return int(form.ShowModal());
        else
            return fsUnhandled(Script(), classType, name);
    } else if (classType == Cls<TApplication>()) {
        auto& app = *static_cast<TApplication*>(instance);
        if (name == u"MINIMIZE")
            app.Minimize();
        else if (name == u"RESTORE")
            app.Restore();
        else if (name == u"PROCESSMESSAGES")
            app.ProcessMessages();
        else
            return fsUnhandled(Script(), classType, name);
    } else {
        return fsUnhandled(Script(), classType, name);
    }
    // This is the result every procedure returns to the script.
    return 0;
}

// Each read returns at its first match; unlike calls and writes, reads do not call RunIdleFrees.
Variant TFunctions::PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& name) {
    fsCheckInstance(instance, classType);
    // Parent goes through fsObjectValue, so the script receives an object reference.
    if (classType == Cls<TControl>() && name == u"PARENT")
        return fsObjectValue(static_cast<TControl*>(instance)->Parent());
    if (classType == Cls<TCustomComboBox>()) {
        auto& combo = *static_cast<TCustomComboBox*>(instance);
        if (name == u"DROPPEDDOWN")
            return combo.DroppedDown();
        if (name == u"ITEMINDEX")
            return combo.ItemIndex();
    } else if (classType == Cls<TCustomListBox>()) {
        auto& list = *static_cast<TCustomListBox*>(instance);
        if (name == u"ITEMINDEX")
            return list.ItemIndex();
        if (name == u"SELCOUNT")
            return list.SelCount();
    } else if (classType == Cls<TCustomForm>()) {
        auto& form = *static_cast<TCustomForm*>(instance);
        if (name == u"CANVAS")
            return fsObjectValue(&form.Canvas());
        if (name == u"MODALRESULT")
            return int(form.ModalResult());
    } else if (classType == Cls<TApplication>() && name == u"EXENAME") {
        return ProgramFileName();
    }
    // Reached for any unmatched class, and for any name that the matched branches do not know.
    return fsUnhandled(Script(), classType, name);
}

// Mirrors PropertyGetter for the writable properties: Parent, DroppedDown, the two ItemIndex
// properties and ModalResult.
void TFunctions::SetProperty(TObject* instance, TClass classType, const TfsMemberName& name, const Variant& value) {
    fsCheckInstance(instance, classType);
    if (classType == Cls<TControl>() && name == u"PARENT") {
        // The new parent is taken from the script value as a TWinControl through fsArgObject.
        static_cast<TControl*>(instance)->SetParent(fsArgObject<TWinControl>(value));
        return;
    }
    if (classType == Cls<TCustomComboBox>()) {
        auto& combo = *static_cast<TCustomComboBox*>(instance);
        if (name == u"DROPPEDDOWN")
            return combo.SetDroppedDown(value.AsBoolean());
        if (name == u"ITEMINDEX")
            return combo.SetItemIndex(value.AsInteger());
    } else if (classType == Cls<TCustomListBox>()) {
        if (name == u"ITEMINDEX")
            return static_cast<TCustomListBox*>(instance)->SetItemIndex(value.AsInteger());
    } else if (classType == Cls<TCustomForm>() && name == u"MODALRESULT") {
        // The integer is cast to TModalResult as it stands; for example, 12 arrives as mrAll.
        return static_cast<TCustomForm*>(instance)->SetModalResult(TModalResult(value.AsInteger()));
    }
    // Any class or name not matched above ends here.
    fsUnhandled(Script(), classType, name);
}

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script) {
    return std::make_unique<TFunctions>(script);
}

} // namespace vgl::fs_forms
