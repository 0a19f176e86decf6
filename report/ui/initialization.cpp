/*
 * Connects the report UI to the report model at start-up and undoes the connection at shut-down.
 * InitializeReportUi registers the property, in-place, barcode and list-control editors and a
 * default file-dialog transport. It then installs this library's makers and question hooks,
 * keeping each previous hook in TUiState. FinalizeReportUi is the reverse: it restores those hooks
 * in reverse order, withdraws the editors and frees only what initialization created. Both
 * functions check the Initialized flag, so repeated calls do nothing, and the state is reset at
 * the end so that initialization can run again.
 */
#include "report/ui/initialization.h"

#include <memory>
#include <thread>

#include "platform/controls/control_types.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/rtl/component.h"
#include "platform/rtl/reflection.h"
#include "report/foundation/gui_thread.h"
#include "report/foundation/progress.h"
#include "report/model/barcode_view.h"
#include "report/model/io_transport.h"
#include "report/model/list_control_view.h"
#include "report/model/object_registries.h"
#include "report/model/password_question.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_inheritance.h"
#include "report/model/report_page.h"
#include "report/ui/barcode_editor.h"
#include "report/ui/dialog_form.h"
#include "report/ui/in_place_registration.h"
#include "report/ui/inherit_error_form.h"
#include "report/ui/io_transport_file_dialog.h"
#include "report/ui/list_control_editor.h"
#include "report/ui/password_form.h"
#include "report/ui/preview_form.h"
#include "report/ui/print_dialog.h"
#include "report/ui/property_editors.h"

namespace vgl {

namespace {

// The one record of what initialization installed, so finalization undoes exactly that.
struct TUiState {
    bool Initialized = false;
    TfrxProgressWindowMaker PreviousProgressMaker;
    TfrxDialogFormMaker PreviousDialogFormMaker;
    TfrxPasswordQuestion PreviousPasswordQuestion;
    TfrxInheritQuestion PreviousInheritQuestion;
    TfrxPrintDialogHook PreviousPrintDialog;
    TfrxPreviewFormHook PreviousPreviewForm;
    bool SetDialogClass = false; // the dialog-transport class was set here
    // Set only when the default dialog transport was created here, so only that one is freed in
    // finalization.
    bool MadeDialogTransport = false;
};

TUiState& State() {
    // A function-local static, constructed on first use regardless of static initialization order.
    static TUiState state;
    return state;
}

// The property editors in their registration order.
const TfrxPropertyEditorClass EditorClasses[] = {
    &MakePropertyEditor<TfrxNameProperty>,        &MakePropertyEditor<TfrxColorProperty>,
    &MakePropertyEditor<TfrxFontProperty>,        &MakePropertyEditor<TfrxFontNameProperty>,
    &MakePropertyEditor<TfrxFontCharsetProperty>, &MakePropertyEditor<TfrxModalResultProperty>,
    &MakePropertyEditor<TfrxShortCutProperty>,    &MakePropertyEditor<TfrxCursorProperty>,
    &MakePropertyEditor<TfrxDateTimeProperty>,    &MakePropertyEditor<TfrxDateProperty>,
    &MakePropertyEditor<TfrxTimeProperty>,        &MakePropertyEditor<TfrxClassNameProperty>,
};

void RegisterPropertyEditors() {
    TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
    const TClass font = &TFont::StaticClassInfo();
    // The name editor applies only to properties called Name of the component-name type.
    editors.Register(&ComponentNameTypeInfo(), nullptr, u"Name", &MakePropertyEditor<TfrxNameProperty>);
    editors.Register(&ColorTypeInfo(), nullptr, {}, &MakePropertyEditor<TfrxColorProperty>);
    editors.Register(&font->Type(), nullptr, {}, &MakePropertyEditor<TfrxFontProperty>);
    // These two entries apply only to TFont's Name and Charset, not to every string or 32-bit
    // integer property.
    editors.Register(&TypeInfoFor(TypeTag<String>{}), font, u"Name", &MakePropertyEditor<TfrxFontNameProperty>);
    editors.Register(&TypeInfoFor(TypeTag<std::int32_t>{}), font, u"Charset",
                     &MakePropertyEditor<TfrxFontCharsetProperty>);
    editors.Register(&ModalResultTypeInfo(), nullptr, {}, &MakePropertyEditor<TfrxModalResultProperty>);
    editors.Register(&ShortCutTypeInfo(), nullptr, {}, &MakePropertyEditor<TfrxShortCutProperty>);
    editors.Register(&CursorTypeInfo(), nullptr, {}, &MakePropertyEditor<TfrxCursorProperty>);
    editors.Register(&DateTimeTypeInfo(), nullptr, {}, &MakePropertyEditor<TfrxDateTimeProperty>);
    editors.Register(&DateTypeInfo(), nullptr, {}, &MakePropertyEditor<TfrxDateProperty>);
    editors.Register(&TimeTypeInfo(), nullptr, {}, &MakePropertyEditor<TfrxTimeProperty>);
    editors.Register(&StringClassNameTypeInfo(), nullptr, {}, &MakePropertyEditor<TfrxClassNameProperty>);
}

void RegisterDialogTransport(TUiState& state) {
    // An existing default class is left untouched, and the flag stays false so finalization keeps
    // it.
    if (!frxDefaultIODialogTransportClass()) {
        SetfrxDefaultIODialogTransportClass(IOTransportClassOf<TfrxIOTransportFileDialog>());
        state.SetDialogClass = true;
    }
    if (!frxDefaultIODialogTransport()) {
        // Made unregistered, then listed explicitly: it leaves the registry when it is freed.
        std::unique_ptr<TfrxCustomIOTransport> transport = frxDefaultIODialogTransportClass().CreateNoRegister();
        // The registry keeps a raw pointer while ownership passes to the default-transport slot.
        GetIOTransportsCollection().Register(transport.get());
        SetfrxDefaultIODialogTransport(std::move(transport));
        state.MadeDialogTransport = true;
    }
}

// The hidden properties of both list controls: set through the items editor or at run time.
constexpr const char16_t* kHiddenListProperties = u"ItemIndex;ItemsText";

// The designer's editors of the list and combo box views.
void RegisterListControlEditors() {
    const TClass combo = &TfrxComboBoxView::StaticClassInfo();
    const TClass list = &TfrxListBoxView::StaticClassInfo();
    // The same two properties are hidden on both list views and unhidden on both during
    // finalization.
    HideProperties(combo, kHiddenListProperties);
    GetComponentEditorCollection().Register(combo, &MakeComponentEditor<TfrxComboBoxEditor>);
    // The items editor applies to Items of every custom list control view, combo and list box
    // alike.
    GetPropertyEditorCollection().Register(&TWideStrings::StaticClassInfo().Type(),
                                           &TfrxCustomListControlView::StaticClassInfo(), u"Items",
                                           &MakePropertyEditor<TfrxItemsProperty>);
    HideProperties(list, kHiddenListProperties);
    GetComponentEditorCollection().Register(list, &MakeComponentEditor<TfrxListBoxEditor>);
}

void UnregisterListControlEditors() {
    // Removed by editor maker, so any other editor of these classes stays registered.
    GetComponentEditorCollection().UnRegister(&MakeComponentEditor<TfrxComboBoxEditor>);
    GetComponentEditorCollection().UnRegister(&MakeComponentEditor<TfrxListBoxEditor>);
    GetPropertyEditorCollection().UnRegister(&MakePropertyEditor<TfrxItemsProperty>);
    UnhideProperties(&TfrxComboBoxView::StaticClassInfo(), kHiddenListProperties);
    UnhideProperties(&TfrxListBoxView::StaticClassInfo(), kHiddenListProperties);
}

// A progress window belongs to the GUI thread: the active form it disables is the whole
// process's, and reports prepared by requests on other threads must not touch it. Those runs
// get their progress events alone.
std::unique_ptr<TfrxProgress> MakeProgressWindow() {
    // Off the GUI thread no window is made and the caller receives null.
    if (std::this_thread::get_id() != frxGuiThreadId())
        return nullptr;
    return std::unique_ptr<TfrxProgress>(CreateBaseForm<TfrxProgress>(nullptr));
}

} // namespace

void InitializeReportUi() {
    TUiState& state = State();
    if (state.Initialized)
        return;
    state.Initialized = true;
    RegisterPropertyEditors();
    RegisterInPlaceEditors();
    RegisterDialogTransport(state);
    GetComponentEditorCollection().Register(&TfrxBarCodeView::StaticClassInfo(),
                                            &MakeComponentEditor<TfrxBarcodeEditor>);
    RegisterListControlEditors();
    // Each setter returns the hook it replaces, so the previous one is saved for finalization to
    // restore.
    state.PreviousProgressMaker = SetProgressWindowMaker(&MakeProgressWindow);
    state.PreviousDialogFormMaker = SetDialogFormMaker(&MakeDialogForm);
    state.PreviousPasswordQuestion = SetPasswordQuestion(&AskReportPassword);
    state.PreviousInheritQuestion = SetInheritQuestion(&AskInheritDuplicates);
    state.PreviousPrintDialog = SetPrintDialogHook(&ShowPrintDialog);
    state.PreviousPreviewForm = SetPreviewFormHook(&ShowPreviewForm);
}

void FinalizeReportUi() {
    TUiState& state = State();
    if (!state.Initialized)
        return;
    // Hooks are restored in the reverse of their installation order.
    SetPreviewFormHook(std::move(state.PreviousPreviewForm));
    SetPrintDialogHook(std::move(state.PreviousPrintDialog));
    SetInheritQuestion(std::move(state.PreviousInheritQuestion));
    SetPasswordQuestion(std::move(state.PreviousPasswordQuestion));
    SetDialogFormMaker(std::move(state.PreviousDialogFormMaker));
    SetProgressWindowMaker(std::move(state.PreviousProgressMaker));
    GetComponentEditorCollection().UnRegister(&MakeComponentEditor<TfrxBarcodeEditor>);
    UnregisterListControlEditors();
    UnregisterInPlaceEditors();
    if (state.MadeDialogTransport)
        SetfrxDefaultIODialogTransport(nullptr); // freed here, leaving the registry
    if (state.SetDialogClass)
        SetfrxDefaultIODialogTransportClass({});
    // EditorClasses holds exactly the twelve makers of RegisterPropertyEditors; the items editor
    // was removed with the list controls.
    for (TfrxPropertyEditorClass editor : EditorClasses)
        GetPropertyEditorCollection().UnRegister(editor);
    // Resets Initialized and the flags so a later InitializeReportUi starts afresh.
    state = {};
}

} // namespace vgl
