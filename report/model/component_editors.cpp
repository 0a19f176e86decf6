/*
 * Implements the in-place editor base, the per-class manager that routes events to editors, the
 * per-control editor list and the process-wide registry of editor classes. Register fills one
 * TfrxComponentEditorsRegItem per report-object class under a shared mutex. CreateEditorsInstances
 * turns those items into a list with one manager per report-object class and one editor instance
 * per editor class, shared by every manager that names it. An editor's SetComponent links the
 * edited object to its class's manager through frxFindComponentEditors, and each manager hands its
 * editors its offsets and scale before every call.
 */
#include "report/model/component_editors.h"

#include <algorithm>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "report/model/report_component.h"
#include "report/model/selected_objects.h"

namespace vgl {

// ---- TfrxInPlaceEditor ------------------------------------------------------------------------

TfrxInPlaceEditor::TfrxInPlaceEditor(TClass componentClass, TWinControl* owner)
    : FOwner(owner), FClassRef(componentClass), FDevicePPI(96) {}

// FComponent is cleared before the object is told, so the editor no longer names the object while
// the object drops its manager.
TfrxInPlaceEditor::~TfrxInPlaceEditor() {
    if (TfrxComponent* component = FComponent) {
        FComponent = nullptr;
        component->SetComponentEditors(nullptr);
    }
}

TRect TfrxInPlaceEditor::GetActiveRect() {
    // An empty rectangle: IsContain skips empty rectangles, so an editor that keeps this answer
    // never catches a point.
    return TRect{};
}

void TfrxInPlaceEditor::DoFinishInPlace(TfrxComponent* sender, bool refresh, bool modified) {
    // The event is moved out and the member cleared before the call, so the stored handler runs at
    // most once. A handler that stores a new OnFinishInPlace keeps it for the next finish.
    TfrxInPlaceFinishEvent event = std::move(OnFinishInPlace);
    OnFinishInPlace = nullptr;
    if (event)
        event(sender, refresh, modified);
}

// Every base event handler answers false, so the manager's Offer moves on to the next editor.
bool TfrxInPlaceEditor::DoCustomDragOver(TObject*, int, int, TDragState, bool&, TfrxInteractiveEventsParams&) {
    return false;
}

bool TfrxInPlaceEditor::DoCustomDragDrop(TObject*, int, int, TfrxInteractiveEventsParams&) {
    return false;
}

bool TfrxInPlaceEditor::DoMouseMove(int, int, TShiftState, TfrxInteractiveEventsParams&) {
    return false;
}

bool TfrxInPlaceEditor::DoMouseUp(int, int, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) {
    return false;
}

bool TfrxInPlaceEditor::DoMouseDown(int, int, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) {
    return false;
}

bool TfrxInPlaceEditor::DoMouseWheel(TShiftState, int, TPoint, TfrxInteractiveEventsParams&) {
    return false;
}

void TfrxInPlaceEditor::InitializeUI(TfrxInteractiveEventsParams& params) {
    // Only the pixels per inch are kept; the base ignores the rest of the parameters.
    FDevicePPI = params.DevicePPI;
}

void TfrxInPlaceEditor::CopyGoupContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& params, TStream* buffer,
                                        TfrxCopyPasteType copyAs) {
    CopyContent(copyFrom, params, buffer, copyAs);
}

void TfrxInPlaceEditor::PasteGoupContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params, TStream* buffer,
                                         TfrxCopyPasteType pasteAs) {
    PasteContent(pasteTo, params, buffer, pasteAs);
}

void TfrxInPlaceEditor::SetComponent(TfrxComponent* value) {
    // The same object again does nothing, so a repeated call does not finish an open edit.
    if (value == FComponent)
        return;
    // While locked the editor keeps its current object, and the new object only has its manager
    // cleared, so it is not routed through this list.
    if (FLocked) {
        if (value)
            value->SetComponentEditors(nullptr);
        return;
    }
    // The open edit (for example a dropped-down list) is finished while the previous object is
    // still linked, and only then does the object lose its manager.
    if (TfrxComponent* previous = FComponent) {
        EditInPlaceDone();
        previous->SetComponentEditors(nullptr);
    }
    FComponent = value;
    // Without a list (SetEditors not called) or for a class with no editors,
    // frxFindComponentEditors gives nullptr and the object gets no manager.
    if (value)
        value->SetComponentEditors(frxFindComponentEditors(FEditors, value));
}

// These values hold only until the next routed call: the manager overwrites them through Prepared
// each time.
void TfrxInPlaceEditor::SetOffset(long double offsetX, long double offsetY, long double scale) {
    FOffsetX = offsetX;
    FOffsetY = offsetY;
    FScale = scale;
}

// ---- TfrxComponentEditorsManager ------------------------------------------------------------

TfrxComponentEditorsManager::~TfrxComponentEditorsManager() {
    // Only objects whose manager is still this one are cleared, because an editor's object may
    // have been linked to another manager.
    for (TfrxInPlaceEditor* editor : FEditorsGlasses)
        if (TfrxComponent* c = editor->Component(); c && c->ComponentEditors() == this)
            c->SetComponentEditors(nullptr);
}

TfrxComponent* TfrxComponentEditorsManager::Component() const {
    // SetComponent gives every editor the same object, so the first editor's object stands for the
    // manager's.
    return FEditorsGlasses.empty() ? nullptr : FEditorsGlasses.front()->Component();
}

void TfrxComponentEditorsManager::SetComponent(TfrxComponent* value) {
    // Editor instances are shared between the managers of one list, so this also changes the
    // object seen by every other manager holding one of these editors.
    for (TfrxInPlaceEditor* editor : FEditorsGlasses)
        editor->SetComponent(value);
}

void TfrxComponentEditorsManager::SetOffset(long double offsetX, long double offsetY, long double scale) {
    // Kept here and copied into each editor by Prepared, because a shared editor may hold another
    // manager's offsets.
    FOffsetX = offsetX;
    FOffsetY = offsetY;
    FScale = scale;
}

TfrxInPlaceEditor* TfrxComponentEditorsManager::Prepared(TfrxInPlaceEditor* editor) const {
    editor->SetOffset(FOffsetX, FOffsetY, FScale);
    return editor;
}

// Stops at the first true answer: with three editors where the second answers true, the third is
// never called. Each editor is prepared just before its own call.
template <class F> bool TfrxComponentEditorsManager::Offer(F&& call) {
    for (TfrxInPlaceEditor* editor : FEditorsGlasses)
        if (call(Prepared(editor)))
            return true;
    return false;
}

bool TfrxComponentEditorsManager::DoMouseDown(int x, int y, TMouseButton button, TShiftState shift,
                                              TfrxInteractiveEventsParams& params) {
    return Offer([&](TfrxInPlaceEditor* e) { return e->DoMouseDown(x, y, button, shift, params); });
}

bool TfrxComponentEditorsManager::DoMouseUp(int x, int y, TMouseButton button, TShiftState shift,
                                            TfrxInteractiveEventsParams& params) {
    return Offer([&](TfrxInPlaceEditor* e) { return e->DoMouseUp(x, y, button, shift, params); });
}

bool TfrxComponentEditorsManager::DoMouseMove(int x, int y, TShiftState shift, TfrxInteractiveEventsParams& params) {
    return Offer([&](TfrxInPlaceEditor* e) { return e->DoMouseMove(x, y, shift, params); });
}

bool TfrxComponentEditorsManager::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos,
                                               TfrxInteractiveEventsParams& params) {
    return Offer([&](TfrxInPlaceEditor* e) { return e->DoMouseWheel(shift, wheelDelta, mousePos, params); });
}

bool TfrxComponentEditorsManager::DoCustomDragOver(TObject* source, int x, int y, TDragState state, bool& accept,
                                                   TfrxInteractiveEventsParams& params) {
    return Offer([&](TfrxInPlaceEditor* e) { return e->DoCustomDragOver(source, x, y, state, accept, params); });
}

bool TfrxComponentEditorsManager::DoCustomDragDrop(TObject* source, int x, int y, TfrxInteractiveEventsParams& params) {
    return Offer([&](TfrxInPlaceEditor* e) { return e->DoCustomDragDrop(source, x, y, params); });
}

void TfrxComponentEditorsManager::DrawCustomEditor(TCanvas& canvas, const TRect& rect) {
    // Drawing does not stop early: every editor draws, in order.
    for (TfrxInPlaceEditor* editor : FEditorsGlasses)
        Prepared(editor)->DrawCustomEditor(canvas, rect);
}

void TfrxComponentEditorsManager::InitializeUI(TfrxInteractiveEventsParams& params) {
    for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
        // The offsets and the selection list are set before the editor's own InitializeUI runs,
        // which in the base keeps only DevicePPI.
        Prepared(editor)->SetComponents(params.SelectionList);
        editor->InitializeUI(params);
    }
}

void TfrxComponentEditorsManager::FinalizeUI(TfrxInteractiveEventsParams& params) {
    for (TfrxInPlaceEditor* editor : FEditorsGlasses)
        Prepared(editor)->FinalizeUI(params);
}

std::vector<TRect> TfrxComponentEditorsManager::EditorsActiveRects(const TfrxComponent& object) {
    // The position is rounded once for all editors. AbsLeft 10.6 and AbsTop 4.4 move an active
    // rectangle (0, 0, 20, 10) to (11, 4, 31, 14).
    const int dx = int(Round(object.AbsLeft())), dy = int(Round(object.AbsTop()));
    std::vector<TRect> rects;
    rects.reserve(FEditorsGlasses.size());
    for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
        TRect r = Prepared(editor)->GetActiveRect();
        rects.push_back(Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy));
    }
    return rects;
}

// The test uses the top-left corner of `rect`, not the object's position. Right and Bottom are
// exclusive: an active rectangle (0, 0, 10, 10) with rect at (100, 50) takes x 100 to 109 and y 50
// to 59.
bool TfrxComponentEditorsManager::IsContain(const TRect& rect, int x, int y) {
    return Offer([&](TfrxInPlaceEditor* e) {
        const TRect r = e->GetActiveRect();
        if (r.IsEmpty())
            return false;
        const TRect moved = Rect(r.Left + rect.Left, r.Top + rect.Top, r.Right + rect.Left, r.Bottom + rect.Top);
        return x >= moved.Left && x < moved.Right && y >= moved.Top && y < moved.Bottom;
    });
}

bool TfrxComponentEditorsManager::MayEdit(const TfrxComponent* object, const TfrxInteractiveEventsParams& params,
                                          bool copying) const {
    // A restricted control rejects even a null object; a null object passes every later check.
    if (params.EditRestricted)
        return false;
    if (!object)
        return true;
    // Only events from the preview need ferAllowInPreview; designer events skip this check.
    if (params.EventSender == esPreview && !object->Editable().Contains(ferAllowInPreview))
        return false;
    // rfDontCopy matters only when copying; pasting ignores it.
    return !(copying && object->Restrictions().Contains(rfDontCopy));
}

namespace {
// A null selection list or a single selected object counts as no group.
bool GroupSelected(const TfrxInteractiveEventsParams& params) {
    return params.SelectionList && params.SelectionList->Count() > 1;
}
} // namespace

void TfrxComponentEditorsManager::CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& params,
                                              TStream* buffer, TfrxCopyPasteType copyAs) {
    // The group forms run without the MayEdit checks, so each editor's group form decides for
    // itself.
    if (GroupSelected(params)) {
        for (TfrxInPlaceEditor* editor : FEditorsGlasses)
            Prepared(editor)->CopyGoupContent(copyFrom, params, buffer, copyAs);
        return;
    }
    if (!MayEdit(copyFrom, params, true))
        return;
    for (TfrxInPlaceEditor* editor : FEditorsGlasses) {
        // Prepared runs first so the editor holds this manager's offsets. The default type is then
        // resolved per editor: with cptDefault, an editor whose DefaultContentType is cptImage
        // copies as an image.
        Prepared(editor);
        editor->CopyContent(copyFrom, params, buffer, copyAs == cptDefault ? editor->DefaultContentType() : copyAs);
    }
}

void TfrxComponentEditorsManager::PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params,
                                               TStream* buffer, TfrxCopyPasteType pasteAs) {
    if (GroupSelected(params)) {
        for (TfrxInPlaceEditor* editor : FEditorsGlasses)
            Prepared(editor)->PasteGoupContent(pasteTo, params, buffer, pasteAs);
        return;
    }
    if (!MayEdit(pasteTo, params, false))
        return;
    // Unlike copying, pasteAs is passed as given, so cptDefault reaches the editors unresolved.
    for (TfrxInPlaceEditor* editor : FEditorsGlasses)
        Prepared(editor)->PasteContent(pasteTo, params, buffer, pasteAs);
}

bool TfrxComponentEditorsManager::IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params,
                                                   TfrxCopyPasteType pasteAs) {
    // As in PasteContent, a group skips the MayEdit checks.
    if (!GroupSelected(params) && !MayEdit(pasteTo, params, false))
        return false;
    return Offer([&](TfrxInPlaceEditor* e) { return e->IsPasteAvailable(pasteTo, params, pasteAs); });
}

// ---- TfrxComponentEditorsList ---------------------------------------------------------------

TfrxComponentEditorsList::~TfrxComponentEditorsList() {
    // Objects still served let go of the managers before anything is freed, so none keeps a
    // manager of a list that is gone.
    for (auto& [cls, editor] : FEditorsInstances) {
        // Unlocking comes first because a locked editor's SetComponent(nullptr) returns without
        // letting go of its object. Once unlocked, the call finishes the edit and clears the
        // object's manager.
        editor->SetLocked(false);
        editor->SetComponent(nullptr);
    }
    // Managers are freed before the editor instances because a manager's destructor reads each
    // editor's object.
    FManagers.clear();
    FEditorsInstances.clear();
}

TfrxComponentEditorsManager* TfrxComponentEditorsList::Find(StringView className) const {
    // The search is linear and the first name that matches case-insensitively wins.
    for (const auto& [name, manager] : FManagers)
        if (SameText(name, className))
            return manager.get();
    return nullptr;
}

TfrxComponentEditorsManager* TfrxComponentEditorsList::AddManager(const String& className, TClass componentClass) {
    // No check is made for duplicate names: a second manager under the same name is appended, but
    // Find keeps returning the first.
    FManagers.emplace_back(className, std::make_unique<TfrxComponentEditorsManager>(componentClass));
    return FManagers.back().second.get();
}

TfrxInPlaceEditor* TfrxComponentEditorsList::Instance(TfrxInPlaceEditorClass editorClass, TClass componentClass,
                                                      TWinControl* owner) {
    // Instances are keyed by the editor class record. The served class and owner are used only
    // when the instance is made, so later managers share an instance made for the first served
    // class.
    for (const auto& [cls, editor] : FEditorsInstances)
        if (cls == editorClass)
            return editor.get();
    // A null class, or a class without a constructor, cannot be made into an instance.
    if (!editorClass || !editorClass->Create)
        throw EArgumentException(u"An in-place editor class without a constructor cannot be instantiated");
    std::unique_ptr<TfrxInPlaceEditor> editor = editorClass->Create(componentClass, owner);
    // A constructor that returns no editor is reported with the editor class's name.
    if (!editor)
        throw EArgumentException(u"The in-place editor class " + editorClass->ClassName + u" made no editor");
    // The back-pointer lets the editor's SetComponent find managers in this list.
    editor->SetEditors(this);
    FEditorsInstances.emplace_back(editorClass, std::move(editor));
    return FEditorsInstances.back().second.get();
}

// ---- TfrxComponentEditorsClasses --------------------------------------------------------------

const String& TfrxComponentEditorsRegItem::ComponentClassName() const {
    return ClassNameOf(FComponentClass);
}

TfrxComponentEditorsClasses::~TfrxComponentEditorsClasses() = default;

// The search is by class name, case-insensitive, so two classes with the same name share one item.
int TfrxComponentEditorsClasses::IndexOf(StringView className) const {
    for (std::size_t i = 0; i < FList.size(); ++i)
        if (SameText(FList[i]->ComponentClassName(), className))
            return int(i);
    return -1;
}

void TfrxComponentEditorsClasses::Register(TClass componentClass,
                                           std::initializer_list<TfrxInPlaceEditorClass> editorClasses,
                                           std::initializer_list<TfrxComponentEditorVisibility> visibilities) {
    // Every editor class is checked before the lock is taken and before anything changes, so a bad
    // entry leaves the registry untouched.
    if (!componentClass)
        throw EArgumentException(u"In-place editors need a report-object class to serve");
    for (TfrxInPlaceEditorClass editorClass : editorClasses)
        if (!editorClass || !editorClass->Create)
            throw EArgumentException(u"An in-place editor class without a constructor cannot be registered");
    std::unique_lock lock(FLock);
    int index = IndexOf(ClassNameOf(componentClass));
    if (index < 0) {
        FList.push_back(std::make_unique<TfrxComponentEditorsRegItem>(componentClass));
        index = int(FList.size()) - 1;
    }
    TfrxComponentEditorsRegItem& item = *FList[std::size_t(index)];
    // Visibilities are matched by position: three editor classes with the single visibility
    // {evPreview} give preview-only, then both, then both. Registering an editor class twice
    // appends it twice.
    std::size_t i = 0;
    for (TfrxInPlaceEditorClass editorClass : editorClasses) {
        item.FEditorsClasses.push_back(editorClass);
        item.FEditorsVisibility.push_back(
            i < visibilities.size() ? visibilities.begin()[i] : TfrxComponentEditorVisibility{evPreview, evDesigner});
        ++i;
    }
}

// A null or unknown class does nothing; otherwise the whole item goes.
void TfrxComponentEditorsClasses::UnRegister(TClass componentClass) {
    if (!componentClass)
        return;
    std::unique_lock lock(FLock);
    if (const int index = IndexOf(ClassNameOf(componentClass)); index >= 0)
        FList.erase(FList.begin() + index);
}

void TfrxComponentEditorsClasses::UnRegister(TClass componentClass, TfrxInPlaceEditorClass editorClass) {
    if (!componentClass)
        return;
    std::unique_lock lock(FLock);
    const int index = IndexOf(ClassNameOf(componentClass));
    if (index < 0)
        return;
    TfrxComponentEditorsRegItem& item = *FList[std::size_t(index)];
    // Only the first occurrence is removed. The visibility at the same position is erased first,
    // while the iterator still gives its offset.
    const auto it = std::find(item.FEditorsClasses.begin(), item.FEditorsClasses.end(), editorClass);
    if (it != item.FEditorsClasses.end()) {
        item.FEditorsVisibility.erase(item.FEditorsVisibility.begin() + (it - item.FEditorsClasses.begin()));
        item.FEditorsClasses.erase(it);
    }
    // An item that ends up empty is removed, even when the editor class was not in it.
    if (item.FEditorsClasses.empty())
        FList.erase(FList.begin() + index);
}

void TfrxComponentEditorsClasses::UnRegisterEditor(TfrxInPlaceEditorClass editorClass) {
    std::unique_lock lock(FLock);
    // The loop walks backwards, so erasing entry i does not shift entries it has yet to visit;
    // every occurrence goes.
    for (auto& item : FList)
        for (std::size_t i = item->FEditorsClasses.size(); i-- > 0;)
            if (item->FEditorsClasses[i] == editorClass) {
                item->FEditorsClasses.erase(item->FEditorsClasses.begin() + std::ptrdiff_t(i));
                item->FEditorsVisibility.erase(item->FEditorsVisibility.begin() + std::ptrdiff_t(i));
            }
}

void TfrxComponentEditorsClasses::SaveToIni(TCustomIniFile& ini) const {
    std::shared_lock lock(FLock);
    for (const auto& item : FList)
        for (std::size_t i = 0; i < item->FEditorsClasses.size(); ++i)
            ini.WriteInteger(item->ComponentClassName(), item->FEditorsClasses[i]->ClassName,
                             int(item->FEditorsVisibility[i].Bits()));
}

void TfrxComponentEditorsClasses::LoadFromIni(const TCustomIniFile& ini) {
    constexpr std::uint64_t known = TfrxComponentEditorVisibility{evPreview, evDesigner}.Bits();
    std::unique_lock lock(FLock);
    for (auto& item : FList)
        for (std::size_t i = 0; i < item->FEditorsClasses.size(); ++i) {
            TfrxComponentEditorVisibility& visibility = item->FEditorsVisibility[i];
            // The current bits are the default value, so a missing key keeps the current
            // visibility. Going through uint32_t stops a negative value from filling the high
            // bits: -1 becomes 0xFFFFFFFF, and the mask keeps only the known states.
            const int stored = ini.ReadInteger(item->ComponentClassName(), item->FEditorsClasses[i]->ClassName,
                                               int(visibility.Bits()));
            // Bits of no state are dropped: a hand-edited file cannot make up a visibility.
            visibility = TfrxComponentEditorVisibility::FromBits(std::uint64_t(std::uint32_t(stored)) & known);
        }
}

std::unique_ptr<TfrxComponentEditorsList>
TfrxComponentEditorsClasses::CreateEditorsInstances(TfrxComponentEditorVisibilityState state,
                                                    TWinControl* owner) const {
    auto list = std::make_unique<TfrxComponentEditorsList>();
    // The shared lock is held while the whole list is built, so a registration cannot change the
    // registry halfway through.
    std::shared_lock lock(FLock);
    for (const auto& item : FList) {
        // Every item gets a manager, even one with no visible editor; frxFindComponentEditors
        // treats a manager without editors as none.
        TfrxComponentEditorsManager* manager = list->AddManager(item->ComponentClassName(), item->ComponentClass());
        for (std::size_t i = 0; i < item->FEditorsClasses.size(); ++i)
            if (item->FEditorsVisibility[i].Contains(state))
                manager->AddEditor(list->Instance(item->FEditorsClasses[i], item->ComponentClass(), owner));
    }
    return list;
}

int TfrxComponentEditorsClasses::Count() const {
    std::shared_lock lock(FLock);
    return int(FList.size());
}

bool TfrxComponentEditorsClasses::GetItem(StringView className, std::vector<TfrxInPlaceEditorClass>& editorClasses,
                                          std::vector<TfrxComponentEditorVisibility>& visibilities) const {
    std::shared_lock lock(FLock);
    const int index = IndexOf(className);
    if (index < 0)
        return false;
    // Copies are returned so the caller can use them after the lock is released.
    editorClasses = FList[std::size_t(index)]->FEditorsClasses;
    visibilities = FList[std::size_t(index)]->FEditorsVisibility;
    return true;
}

// ---- Process-wide instance --------------------------------------------------------------------

namespace {
std::mutex& InstanceMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<TfrxComponentEditorsClasses>& InstanceSlot() {
    static std::unique_ptr<TfrxComponentEditorsClasses> slot;
    return slot;
}
} // namespace

TfrxComponentEditorsClasses& frxComponentEditorsInstance() {
    std::lock_guard lock(InstanceMutex());
    auto& slot = InstanceSlot();
    // The registry is made lazily under the mutex, so concurrent first calls make only one
    // registry.
    if (!slot)
        slot = std::make_unique<TfrxComponentEditorsClasses>();
    return *slot;
}

TfrxComponentEditorsClasses* frxComponentEditorsInstanceIfExists() {
    std::lock_guard lock(InstanceMutex());
    return InstanceSlot().get();
}

void frxFreeComponentEditorsInstance() {
    // The registry is moved out under the mutex and destroyed when `freed` leaves scope after the
    // lock is released, so its destructor does not run while the instance mutex is held.
    std::unique_ptr<TfrxComponentEditorsClasses> freed;
    {
        std::lock_guard lock(InstanceMutex());
        freed = std::move(InstanceSlot());
    }
}

void frxUnregisterComponentEditor(TClass componentClass, TfrxInPlaceEditorClass editorClass) {
    // Uses the IfExists form, so unregistering after shut-down does not create a new registry.
    if (TfrxComponentEditorsClasses* registry = frxComponentEditorsInstanceIfExists())
        registry->UnRegister(componentClass, editorClass);
}

TfrxComponentEditorsManager* frxFindComponentEditors(const TfrxComponentEditorsList* list,
                                                     const TfrxComponent* object) {
    if (!list || !object)
        return nullptr;
    // The lookup uses the object's own class name, so a derived class without its own registration
    // gets no manager.
    TfrxComponentEditorsManager* manager = list->Find(object->ClassName());
    return manager && manager->HasEditors() ? manager : nullptr;
}

} // namespace vgl
