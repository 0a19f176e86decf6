#include "report/model/report_model_init.h"

#include <atomic>
#include <memory>
#include <vector>

#include "platform/controls/cursors.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection.h"
#include "report/foundation/gui_thread.h"
#include "report/foundation/report_variables.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/barcode_view.h"
#include "report/model/component_editors.h"
#include "report/model/data_page.h"
#include "report/model/data_set.h"
#include "report/model/dialog_controls.h"
#include "report/model/dot_matrix_objects.h"
#include "report/model/engine.h"
#include "report/model/fills.h"
#include "report/model/form_control_registration.h"
#include "report/model/io_transport.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/outline.h"
#include "report/model/picture_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_cursors.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "report/model/styles.h"
#include "report/model/view.h"
#include "script/engine/il_parser.h"

namespace vgl {

namespace {

// Whether an entry was ever added to the global variables since the list was made. Expressions
// ask the list for every name that no data set, report variable or script name answers, and most
// runs never add a global: while this is false no name can be found, and the lock is not taken.
// Set under the exclusive lock by every addition, wherever it comes from (all go through the
// list's notification); a reader that sees false reads the list as before any addition.
std::atomic<bool>& GlobalVariablesAdded() {
    static std::atomic<bool> added{false};
    return added;
}

class TGlobalVariableList final : public TfrxVariables {
protected:
    void Notify(TCollectionItem* item, TCollectionNotification action) override {
        if (action == cnAdded)
            GlobalVariablesAdded().store(true, std::memory_order_release);
        TfrxVariables::Notify(item, action);
    }
};

std::unique_ptr<TfrxVariables>& GlobalVariables() {
    static std::unique_ptr<TfrxVariables> variables;
    return variables;
}

bool& Initialized() {
    static bool initialized = false;
    return initialized;
}

// The report classes read by name from stored templates; later classes join this list.
const std::vector<TClass>& ReportClasses() {
    static const std::vector<TClass> classes = [] {
        std::vector<TClass> list = {&TfrxReport::StaticClassInfo()};
        list.push_back(&TfrxReportPage::StaticClassInfo());
        list.push_back(&TfrxDialogPage::StaticClassInfo());
        for (TClass band : BandClasses())
            list.push_back(band);
        list.push_back(&TfrxSubreport::StaticClassInfo());
        list.push_back(&TfrxPictureView::StaticClassInfo());
        list.push_back(&TfrxDigitalSignatureView::StaticClassInfo());
        list.push_back(&TfrxCustomLineView::StaticClassInfo());
        list.push_back(&TfrxLineView::StaticClassInfo());
        list.push_back(&TfrxDataPage::StaticClassInfo());
        list.push_back(&TfrxUserDataSet::StaticClassInfo());
        list.push_back(&TfrxCustomMemoView::StaticClassInfo());
        list.push_back(&TfrxMemoView::StaticClassInfo());
        list.push_back(&TfrxSysMemoView::StaticClassInfo());
        list.push_back(&TfrxShapeView::StaticClassInfo());
        list.push_back(&TfrxStyleItem::StaticClassInfo());
        list.push_back(&TfrxFrame::StaticClassInfo());
        list.push_back(&TfrxHighlight::StaticClassInfo());
        return list;
    }();
    return classes;
}

} // namespace

std::shared_mutex& frxGlobalVariablesMutex() {
    static std::shared_mutex mutex;
    return mutex;
}

TfrxGlobalVariablesLock::TfrxGlobalVariablesLock()
    : FLock(frxGlobalVariablesMutex()), FVariables(GlobalVariables().get()) {}

void InstallReportCursors() {
    SetScreenCursor(crHand, u"frxHAND");
    SetScreenCursor(crZoom, u"frxZOOM");
    SetScreenCursor(crFormat, u"frxFORMAT");
}

bool frxGetGlobalVariable(const String& name, Variant& value) {
    if (!GlobalVariablesAdded().load(std::memory_order_acquire))
        return false;
    std::shared_lock lock(frxGlobalVariablesMutex());
    const TfrxVariables* variables = GlobalVariables().get();
    if (!variables)
        return false;
    const int index = variables->IndexOf(name);
    if (index < 0)
        return false;
    value = variables->Items(index)->Value();
    return true;
}

void frxSetGlobalVariable(const String& name, const Variant& value) {
    TfrxGlobalVariablesLock lock;
    if (!lock.Variables())
        throw EInvalidOperation(u"The global report variables do not exist before the report model starts");
    lock.Variables()->SetVariable(name, value);
}

void InitializeReportModel() {
    if (Initialized())
        return;
    SetMainGuiThread();
    // Exports write files unless another unit chose a transport before.
    SetTransportClassesAtStartUp();
    // Reports keep their prepared pages in the store and its outline unless another unit chose.
    if (auto previous = SetPreviewPagesClass(CreateTfrxPreviewPages))
        SetPreviewPagesClass(std::move(previous));
    if (auto previous = SetOutlineClass([](TfrxCustomPreviewPages* pages) -> std::unique_ptr<TfrxCustomOutline> {
            return std::make_unique<TfrxOutline>(pages);
        }))
        SetOutlineClass(std::move(previous));
    // Reports lay out their pages with the layout engine unless another unit chose.
    if (auto previous = SetEngineClass([](TfrxComponent* report) -> std::unique_ptr<TfrxCustomEngine> {
            return std::make_unique<TfrxEngine>(report);
        }))
        SetEngineClass(std::move(previous));
    {
        std::unique_lock lock(frxGlobalVariablesMutex());
        GlobalVariables() = std::make_unique<TGlobalVariableList>();
        GlobalVariablesAdded().store(false, std::memory_order_release);
    }
    HiddenParentForm();
    InstallReportCursors();
    for (TClass cls : ReportClasses())
        RegisterClass(cls);
    RegisterBarcodeView();
    RegisterFormControlViews();
    RegisterDMPObjects();
    RegisterDMPFonts();
    frxResourcesInstance().UpdateFSResources();
    // Every report compiles its expressions in its script language, by default this one.
    fsPreloadGrammar(u"DoveziVorude");
    Initialized() = true;
}

void FinalizeReportModel() {
    if (!Initialized())
        return;
    {
        std::unique_lock lock(frxGlobalVariablesMutex());
        GlobalVariables().reset();
    }
    FreeHiddenParentForm();
    for (TClass cls : ReportClasses())
        if (GetClass(cls->Name()) == cls)
            UnRegisterClass(cls);
    UnregisterBarcodeView();
    UnregisterFormControlViews();
    UnregisterDMPObjects();
    if (GetClass(u"TfrxBarCodeView") == &TfrxBarCodeView::StaticClassInfo())
        UnRegisterClass(&TfrxBarCodeView::StaticClassInfo());
    frxFreeComponentEditorsInstance();
    Initialized() = false;
}

} // namespace vgl
