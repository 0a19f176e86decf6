#pragma once
// In-place editors: objects of a report edited where they stand in a preview or designer (a
// picture pasted, a check box toggled). Each report-object class names the editor classes that
// serve it in the process-wide registry (TfrxComponentEditorsClasses); a preview or designer
// makes one editor instance per editor class from it (TfrxComponentEditorsList) and routes the
// mouse, drag, copy and paste events of an object to the editors of its class through that
// class's manager (TfrxComponentEditorsManager).
//
// The registry is filled by start-up code and emptied at shut-down; a late registration takes the
// lock its readers take, so a list being made never sees a half-changed registry. The concrete
// editors live with the interactive controls; this layer holds the bases and the routing.

#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/graphics/geometry.h"
#include "platform/rtl/reflection_tags.h"

namespace vgl {

class TCanvas;
class TCustomIniFile;
class TPersistent;
class TStream;
class TfrxComponent;
class TfrxComponentEditorsList;
class TfrxComponentEditorsManager;
class TfrxInPlaceEditor;
class TfrxSelectedObjectsList;

enum TfrxComponentEditorVisibilityState { evPreview, evDesigner };
/// Where an editor class serves: in the preview, in the designer or both.
using TfrxComponentEditorVisibility = TSet<TfrxComponentEditorVisibilityState>;

/// The form in which content is copied or pasted.
enum TfrxCopyPasteType { cptDefault, cptText, cptImage, cptNative };

/// Where an interactive event comes from.
enum TfrxInteractiveEventSender { esDesigner, esPreview };
/// The grid the designer aligns to.
enum TfrxGridType { gtNone, gtPixels, gtDialog, gtChar };
/// The stage of a drag over a control.
enum TDragState : int { dsDragEnter, dsDragLeave, dsDragMove };
/// The tool a designer or preview works with; interactive events carry it as their EditMode.
enum TfrxDesignTool { dtSelect, dtHand, dtZoom, dtText, dtFormat, dtEditor };

/// What a drop handed on from one object to another carries: the control the drag came from and
/// the dragged node's index in that control's selection.
class TfrxEventObject : public TObject {
public:
    TfrxEventObject(TObject* sender, int index) : Sender(sender), Index(index) {}
    String ClassName() const override { return u"TfrxEventObject"; }
    TObject* Sender;
    int Index;
};

/// Told when an in-place edit ends: the edited object, whether the control must repaint and
/// whether the object changed.
using TfrxInPlaceFinishEvent = std::function<void(TfrxComponent* sender, bool refresh, bool modified)>;

/// What travels with every interactive event, and what the handlers answer back (Refresh,
/// Modified, FireParentEvent, PopupVisible).
struct TfrxInteractiveEventsParams {
    TObject* Sender = nullptr;
    bool Refresh = false;
    bool Modified = false;
    /// Set by a handler to pass a mouse event on to the parent object.
    bool FireParentEvent = false;
    TfrxInteractiveEventSender EventSender = esDesigner;
    TfrxInPlaceFinishEvent OnFinish;
    /// A TfrxDesignTool.
    int EditMode = 0;
    bool PopupVisible = false;
    /// Set when the control does not allow editing.
    bool EditRestricted = false;
    /// The control's editor instances (not owned); none: objects get no editors.
    TfrxComponentEditorsList* EditorsList = nullptr;
    /// The control's selection (not owned).
    TfrxSelectedObjectsList* SelectionList = nullptr;
    long double OffsetX = 0, OffsetY = 0, Scale = 1;
    int DevicePPI = 96;
    bool GridAlign = false;
    TfrxGridType GridType = gtNone;
    long double GridX = 0, GridY = 0;
};

/// An editor class: its name (the key of its stored visibility) and how an instance is made for a
/// served report-object class and an owner control. One record per editor type
/// (InPlaceEditorClass<E>()) is the class's identity.
struct TfrxInPlaceEditorClassRec {
    String ClassName;
    std::unique_ptr<TfrxInPlaceEditor> (*Create)(TClass componentClass, TWinControl* owner) = nullptr;
};
using TfrxInPlaceEditorClass = const TfrxInPlaceEditorClassRec*;

/// The editor class of E, which declares `static String StaticEditorClassName()` and a
/// constructor (served class, owner control).
template <class E> TfrxInPlaceEditorClass InPlaceEditorClass() {
    static const TfrxInPlaceEditorClassRec rec{
        E::StaticEditorClassName(),
        [](TClass componentClass, TWinControl* owner) -> std::unique_ptr<TfrxInPlaceEditor> {
            return std::make_unique<E>(componentClass, owner);
        }};
    return &rec;
}

/// The base of every in-place editor. Every answer of the base is "nothing to do": no active
/// rectangle, no editors, events not handled, copy and paste doing nothing.
class TfrxInPlaceEditor : public TObject {
public:
    TfrxInPlaceEditor(TClass componentClass, TWinControl* owner);
    /// Detaches the edited object first.
    ~TfrxInPlaceEditor() override;
    TfrxInPlaceEditor(const TfrxInPlaceEditor&) = delete;
    TfrxInPlaceEditor& operator=(const TfrxInPlaceEditor&) = delete;
    String ClassName() const override { return u"TfrxInPlaceEditor"; }

    /// Where the editor reacts, relative to the object's rounded absolute position.
    virtual TRect GetActiveRect();
    virtual bool HasInPlaceEditor() { return false; }
    virtual bool HasCustomEditor() { return false; }
    virtual void DrawCustomEditor(TCanvas&, const TRect&) {}
    virtual bool FillData() { return false; }
    virtual void EditInPlace(TComponent*, const TRect&) {}
    virtual bool EditInPlaceDone() { return false; }
    /// Fires OnFinishInPlace once: the event is cleared before it runs.
    virtual void DoFinishInPlace(TfrxComponent* sender, bool refresh, bool modified);
    virtual bool DoCustomDragOver(TObject* source, int x, int y, TDragState state, bool& accept,
                                  TfrxInteractiveEventsParams& params);
    virtual bool DoCustomDragDrop(TObject* source, int x, int y, TfrxInteractiveEventsParams& params);
    virtual bool DoMouseMove(int x, int y, TShiftState shift, TfrxInteractiveEventsParams& params);
    virtual bool DoMouseUp(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params);
    virtual bool DoMouseDown(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params);
    virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos, TfrxInteractiveEventsParams& params);
    /// Takes the device's pixels per inch from the parameters.
    virtual void InitializeUI(TfrxInteractiveEventsParams& params);
    virtual void FinalizeUI(TfrxInteractiveEventsParams&) {}
    /// The group forms forward to the single ones.
    virtual void CopyGoupContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& params, TStream* buffer,
                                 TfrxCopyPasteType copyAs);
    virtual void PasteGoupContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params, TStream* buffer,
                                  TfrxCopyPasteType pasteAs);
    virtual void CopyContent(TfrxComponent*, TfrxInteractiveEventsParams&, TStream*, TfrxCopyPasteType) {}
    virtual void PasteContent(TfrxComponent*, TfrxInteractiveEventsParams&, TStream*, TfrxCopyPasteType) {}
    virtual bool IsPasteAvailable(TfrxComponent*, TfrxInteractiveEventsParams&, TfrxCopyPasteType) { return false; }
    virtual TfrxCopyPasteType DefaultContentType() { return cptDefault; }

    TfrxComponent* Component() const { return FComponent; }
    /// Another object: while locked the new object only loses its editors manager; otherwise the
    /// previous object is finished (EditInPlaceDone) and loses its manager, and the new object
    /// gets the manager its class has in the editor's list.
    void SetComponent(TfrxComponent* value);
    TfrxComponent* ParentComponent() const { return FParentComponent; }
    void SetParentComponent(TfrxComponent* value) { FParentComponent = value; }
    TWinControl* Owner() const { return FOwner; }
    TClass ClassRef() const { return FClassRef; }
    void SetOffset(long double offsetX, long double offsetY, long double scale);
    long double OffsetX() const { return FOffsetX; }
    long double OffsetY() const { return FOffsetY; }
    long double Scale() const { return FScale; }
    bool Locked() const { return FLocked; }
    void SetLocked(bool value) { FLocked = value; }
    int DevicePPI() const { return FDevicePPI; }
    TfrxComponentEditorsList* Editors() const { return FEditors; }
    void SetEditors(TfrxComponentEditorsList* value) { FEditors = value; }
    TfrxSelectedObjectsList* Components() const { return FComponents; }
    void SetComponents(TfrxSelectedObjectsList* value) { FComponents = value; }

    TfrxInPlaceFinishEvent OnFinishInPlace;

private:
    TfrxComponent* FComponent = nullptr;
    TfrxComponent* FParentComponent = nullptr;
    TWinControl* FOwner;
    TClass FClassRef;
    long double FOffsetX = 0, FOffsetY = 0, FScale = 1;
    bool FLocked = false;
    int FDevicePPI;
    TfrxComponentEditorsList* FEditors = nullptr;
    TfrxSelectedObjectsList* FComponents = nullptr;
};

/// The editors serving one report-object class in one list, in registration order; it hands
/// them the object, its offsets and scale, and its events.
class TfrxComponentEditorsManager : public TObject {
public:
    explicit TfrxComponentEditorsManager(TClass componentClass) : FComponentClass(componentClass) {}
    /// The object it serves forgets it.
    ~TfrxComponentEditorsManager() override;
    TfrxComponentEditorsManager(const TfrxComponentEditorsManager&) = delete;
    TfrxComponentEditorsManager& operator=(const TfrxComponentEditorsManager&) = delete;
    String ClassName() const override { return u"TfrxComponentEditorsManager"; }

    TClass ComponentClass() const { return FComponentClass; }
    const std::vector<TfrxInPlaceEditor*>& Editors() const { return FEditorsGlasses; }
    void AddEditor(TfrxInPlaceEditor* editor) { FEditorsGlasses.push_back(editor); }
    bool HasEditors() const { return !FEditorsGlasses.empty(); }

    /// The first editor's object (none without editors).
    TfrxComponent* Component() const;
    /// Gives every editor the object.
    void SetComponent(TfrxComponent* value);
    void SetOffset(long double offsetX, long double offsetY, long double scale);

    // Offered to the editors in order until one answers true (that answer is returned).
    bool DoMouseDown(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params);
    bool DoMouseUp(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params);
    bool DoMouseMove(int x, int y, TShiftState shift, TfrxInteractiveEventsParams& params);
    bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos, TfrxInteractiveEventsParams& params);
    bool DoCustomDragOver(TObject* source, int x, int y, TDragState state, bool& accept,
                          TfrxInteractiveEventsParams& params);
    bool DoCustomDragDrop(TObject* source, int x, int y, TfrxInteractiveEventsParams& params);

    // Given to every editor.
    void DrawCustomEditor(TCanvas& canvas, const TRect& rect);
    /// Also gives each editor the selection list of the parameters.
    void InitializeUI(TfrxInteractiveEventsParams& params);
    void FinalizeUI(TfrxInteractiveEventsParams& params);

    /// Each editor's active rectangle moved by the object's absolute position (rounded).
    std::vector<TRect> EditorsActiveRects(const TfrxComponent& object);
    /// True when (x, y) lies in a non-empty active rectangle of an editor moved by the top-left
    /// corner of `rect`.
    bool IsContain(const TRect& rect, int x, int y);

    /// With more than one selected object the group forms of every editor run. Otherwise nothing
    /// happens when editing is restricted, when the event comes from the preview and the object
    /// lacks ferAllowInPreview, or (copying) when the object's restrictions forbid copying.
    /// Without a content type each editor copies in its default type.
    void CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& params, TStream* buffer = nullptr,
                     TfrxCopyPasteType copyAs = cptDefault);
    void PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params, TStream* buffer = nullptr,
                      TfrxCopyPasteType pasteAs = cptDefault);
    /// True as soon as one editor can paste (same checks as PasteContent).
    bool IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params,
                          TfrxCopyPasteType pasteAs = cptDefault);

private:
    /// Hands an editor the offsets and scale before a call.
    TfrxInPlaceEditor* Prepared(TfrxInPlaceEditor* editor) const;
    bool MayEdit(const TfrxComponent* object, const TfrxInteractiveEventsParams& params, bool copying) const;
    template <class F> bool Offer(F&& call);

    long double FOffsetX = 0, FOffsetY = 0, FScale = 1;
    std::vector<TfrxInPlaceEditor*> FEditorsGlasses;
    TClass FComponentClass;
};

/// The editor instances of one control: a manager per registered report-object class and one
/// shared instance per editor class. Freeing it detaches every object first.
class TfrxComponentEditorsList : public TObject {
public:
    TfrxComponentEditorsList() = default;
    ~TfrxComponentEditorsList() override;
    TfrxComponentEditorsList(const TfrxComponentEditorsList&) = delete;
    TfrxComponentEditorsList& operator=(const TfrxComponentEditorsList&) = delete;
    String ClassName() const override { return u"TfrxComponentEditorsList"; }

    int Count() const { return int(FManagers.size()); }
    const String& Names(int index) const { return FManagers.at(std::size_t(index)).first; }
    TfrxComponentEditorsManager* Managers(int index) const { return FManagers.at(std::size_t(index)).second.get(); }
    /// The manager registered under the class name (ASCII case-insensitive), or none.
    TfrxComponentEditorsManager* Find(StringView className) const;
    /// Appends a manager for the class name (the list owns it).
    TfrxComponentEditorsManager* AddManager(const String& className, TClass componentClass);
    /// The list's instance of the editor class, made with the served class and owner on first need.
    TfrxInPlaceEditor* Instance(TfrxInPlaceEditorClass editorClass, TClass componentClass, TWinControl* owner);
    int InstanceCount() const { return int(FEditorsInstances.size()); }

private:
    std::vector<std::pair<String, std::unique_ptr<TfrxComponentEditorsManager>>> FManagers;
    std::vector<std::pair<TfrxInPlaceEditorClass, std::unique_ptr<TfrxInPlaceEditor>>> FEditorsInstances;
};

/// The editor classes registered for one report-object class, with their visibilities.
class TfrxComponentEditorsRegItem : public TObject {
public:
    explicit TfrxComponentEditorsRegItem(TClass componentClass) : FComponentClass(componentClass) {}
    String ClassName() const override { return u"TfrxComponentEditorsRegItem"; }
    TClass ComponentClass() const { return FComponentClass; }
    const String& ComponentClassName() const;
    std::vector<TfrxInPlaceEditorClass> FEditorsClasses;
    std::vector<TfrxComponentEditorVisibility> FEditorsVisibility;

private:
    TClass FComponentClass;
};

/// The process-wide registry of in-place editor classes, keyed by report-object class name.
class TfrxComponentEditorsClasses : public TObject {
public:
    TfrxComponentEditorsClasses() = default;
    ~TfrxComponentEditorsClasses() override;
    String ClassName() const override { return u"TfrxComponentEditorsClasses"; }

    /// Appends the editor classes to the item of the class (made when missing), each with the
    /// visibility at its position, or both states when fewer visibilities are given.
    void Register(TClass componentClass, std::initializer_list<TfrxInPlaceEditorClass> editorClasses,
                  std::initializer_list<TfrxComponentEditorVisibility> visibilities = {});
    /// Frees the item of the class.
    void UnRegister(TClass componentClass);
    /// Removes the editor class from the item of the class; an item left empty is freed.
    void UnRegister(TClass componentClass, TfrxInPlaceEditorClass editorClass);
    /// Removes the editor class from every item (items stay, even empty).
    void UnRegisterEditor(TfrxInPlaceEditorClass editorClass);

    /// One section per report-object class name, one integer key per editor class name holding
    /// its visibility bits (evPreview 1, evDesigner 2).
    void SaveToIni(TCustomIniFile& ini) const;
    /// Reads the visibilities back; a missing key keeps the current value.
    void LoadFromIni(const TCustomIniFile& ini);

    /// A new list for a control: for every item a manager, holding for every editor class whose
    /// visibility contains `state` the list's one shared instance of that class.
    std::unique_ptr<TfrxComponentEditorsList> CreateEditorsInstances(TfrxComponentEditorVisibilityState state,
                                                                     TWinControl* owner) const;

    int Count() const;
    /// A snapshot of the item of the class name (editor classes and visibilities); false when none.
    bool GetItem(StringView className, std::vector<TfrxInPlaceEditorClass>& editorClasses,
                 std::vector<TfrxComponentEditorVisibility>& visibilities) const;

private:
    int IndexOf(StringView className) const;
    mutable std::shared_mutex FLock;
    std::vector<std::unique_ptr<TfrxComponentEditorsRegItem>> FList;
};

/// The process-wide registry, made on first use.
TfrxComponentEditorsClasses& frxComponentEditorsInstance();
/// The process-wide registry when it exists, else none (nothing is made).
TfrxComponentEditorsClasses* frxComponentEditorsInstanceIfExists();
/// Frees the process-wide registry (shut-down); the next use makes a new one.
void frxFreeComponentEditorsInstance();
/// Removes the editor class from the class's item of the process-wide registry when it exists.
void frxUnregisterComponentEditor(TClass componentClass, TfrxInPlaceEditorClass editorClass);
/// The manager of the object's class in the list; none when there is none or it has no editors.
TfrxComponentEditorsManager* frxFindComponentEditors(const TfrxComponentEditorsList* list, const TfrxComponent* object);

} // namespace vgl
