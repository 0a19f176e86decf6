#pragma once
// The base of every object of a report: TfrxComponent gives the object tree (parent and ordered
// children), bounds in pixels at 96 dpi relative to the parent, a name unique within the tree
// (kept in a name index owned by the tree's root), a font that children may inherit, anchoring
// and alignment of children, and loading and saving through the report serializer.
// TfrxReportComponent adds what a printable object needs: drawing at a scale and offset, the
// print-time hooks and the bounds saved for a print run.
//
// The report object (a later class) answers a few queries of the base: its error list, its
// serializer slot with the custom-data events, ancestor lookup and its text-layout object. The
// base gives neutral answers; the report overrides them. Classes of later layers (report,
// pages, bands, views) are recognised by class name along the reflection chain.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/graphics/color.h"
#include "platform/rtl/component.h"
#include "platform/rtl/reflection_tags.h"
#include "platform/rtl/variant.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_serializer.h"

namespace vgl {

class TCanvas;
class TFont;
class TStream;
class TStringList;
class TfrxDrawText;
class TfrxVariables;
class TfrxComponent;
class TfrxCustomExportFilter;
class TfrxCustomPreviewPages;
class TfrxReport;
class TfrxReportComponent;
class TfrxShiftItem;
class TfrxComponentEditorsManager;
class TfrxSelectedObjectsList;
struct TfrxInteractiveEventsParams;
enum TDragState : int;

enum TfrxRestriction {
    rfDontModify,
    rfDontSize,
    rfDontMove,
    rfDontDelete,
    rfDontEdit,
    rfDontEditInPreview,
    rfDontCopy
};
VGL_DECLARE_ENUM(TfrxRestriction);
VGL_DECLARE_SET(TfrxRestrictions, TfrxRestriction);

enum TfrxEditableRight { ferAllowInPreview, ferAllowInExport };
VGL_DECLARE_ENUM(TfrxEditableRight);
VGL_DECLARE_SET(TfrxEditableRights, TfrxEditableRight);

enum TfrxComponentStyleItem {
    csContainer,
    csPreviewVisible,
    csDefaultDiff,
    csHandlesNestedProperties,
    csContained,
    csAcceptsFrxComponents,
    csObjectsContainer
};
VGL_DECLARE_ENUM(TfrxComponentStyleItem);
VGL_DECLARE_SET(TfrxComponentStyle, TfrxComponentStyleItem);

enum TfrxComponentStateItem {
    csFrxDesigning,
    csFrxWriting,
    csFrxSerializeToDict,
    csFrxSerializeToPreviewPages,
    csFrxModifyObject,
    csFrxExporting,
    csFrxInteractiveForms
};
VGL_DECLARE_ENUM(TfrxComponentStateItem);
VGL_DECLARE_SET(TfrxComponentState, TfrxComponentStateItem);

enum TfrxAnchorsKind { fraLeft, fraTop, fraRight, fraBottom };
VGL_DECLARE_ENUM(TfrxAnchorsKind);
VGL_DECLARE_SET(TfrxAnchors, TfrxAnchorsKind);

enum TfrxPrintOnTypeItem { ptFirstPage, ptLastPage, ptOddPages, ptEvenPages, ptRepeatedBand };
VGL_DECLARE_ENUM(TfrxPrintOnTypeItem);
VGL_DECLARE_SET(TfrxPrintOnType, TfrxPrintOnTypeItem);

enum TfrxAlign { baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient, baHidden };
VGL_DECLARE_ENUM(TfrxAlign);

enum TfrxMirrorControlMode {
    mcmRTLBands,
    mcmRTLObjects,
    mcmRTLAppearance,
    mcmRTLContent,
    mcmRTLSpecial,
    mcmBTTBands,
    mcmBTTObjects,
    mcmBTTAppearance,
    mcmBTTContent,
    mcmBTTSpecial,
    mcmOnlyAllowed
};
VGL_DECLARE_ENUM(TfrxMirrorControlMode);
VGL_DECLARE_SET(TfrxMirrorControlModes, TfrxMirrorControlMode);

/// What a child list reports to its handler.
enum TfrxListNotification { lnAdded, lnExtracted, lnDeleted };

/// The ordered child list of a report component. Every addition, extraction and deletion is
/// reported to the handler; `SearchFromEnd` only chooses where a removal starts looking.
class TfrxObjectsNotifyList {
public:
    using THandler = std::function<void(TfrxComponent* item, TfrxListNotification action)>;

    int Count() const { return int(FItems.size()); }
    /// Raises EListError outside 0..Count-1.
    TfrxComponent* Get(int index) const;
    void Put(int index, TfrxComponent* item);
    TfrxComponent* operator[](int index) const { return Get(index); }
    int IndexOf(const TfrxComponent* item) const;
    void Add(TfrxComponent* item);
    void Insert(int index, TfrxComponent* item);
    /// Removes the item (reported as deleted); -1 when absent.
    int Remove(TfrxComponent* item);
    void Delete(int index);
    /// Removes the item and reports it as extracted.
    TfrxComponent* Extract(TfrxComponent* item);
    void Clear();
    const std::vector<TfrxComponent*>& Items() const { return FItems; }
    /// Counts the changes of the list: what a reader found in it still holds while the count
    /// stays the same.
    std::uint64_t Changes() const { return FChanges; }

    bool SearchFromEnd = false;
    THandler OnNotify;

private:
    void Notify(TfrxComponent* item, TfrxListNotification action) const {
        if (OnNotify)
            OnNotify(item, action);
    }
    std::vector<TfrxComponent*> FItems;
    std::uint64_t FChanges = 0;
};

/// The class of a children list: makes a new, empty list of that class.
using TfrxObjectsNotifyListClass = std::unique_ptr<TfrxObjectsNotifyList> (*)();

/// Told by a report component that is being freed while the shift engine holds an item for it.
class IfrxShiftObject {
public:
    virtual ~IfrxShiftObject() = default;
    virtual void ComponentDestroyed(TfrxReportComponent* component) = 0;
    /// The object as a node of a shift tree (asked of every object a run prints), or none.
    virtual TfrxShiftItem* AsShiftItem() { return nullptr; }
};

/// ASCII case-insensitive order of the name index.
struct TfrxNameLess {
    bool operator()(StringView a, StringView b) const;
};

/// The name index of a tree: names to objects; probes of CreateUniqueName map to none. Names are
/// found through a hash table, in the same time in a tree of any size. CreateUniqueName also
/// counts the names between two others in ASCII case-insensitive order: that order is set up on
/// its first use and kept from then on, so loading a template, which only finds and adds names,
/// never pays for it.
class TfrxNameIndex {
    struct THash {
        using is_transparent = void;
        std::size_t operator()(StringView name) const;
    };
    struct TSame {
        using is_transparent = void;
        bool operator()(StringView a, StringView b) const;
    };
    using TEntries = std::unordered_map<String, TfrxComponent*, THash, TSame>;

public:
    using iterator = TEntries::iterator;
    using const_iterator = TEntries::const_iterator;

    /// The entries in no particular order.
    iterator begin() { return FEntries.begin(); }
    iterator end() { return FEntries.end(); }
    const_iterator begin() const { return FEntries.begin(); }
    const_iterator end() const { return FEntries.end(); }
    bool empty() const { return FEntries.empty(); }
    std::size_t size() const { return FEntries.size(); }

    /// The entry of `name` (compared as SameText), or end().
    iterator find(StringView name) { return FEntries.find(name); }
    const_iterator find(StringView name) const { return FEntries.find(name); }
    std::size_t count(StringView name) const { return FEntries.count(name); }
    /// The object of `name`; raises std::out_of_range for a name that is not there.
    TfrxComponent* at(StringView name) const;
    /// Adds `name` unless it is there; the entry of the name, and whether it was added.
    std::pair<iterator, bool> emplace(const String& name, TfrxComponent* object);
    void erase(iterator it);
    /// Removes the entry of `name`, if any; how many entries left (0 or 1).
    std::size_t erase(StringView name);
    /// Room for `count` names in all, so that adding up to that many finds the room there.
    void reserve(std::size_t count) { FEntries.reserve(count); }
    /// How many names lie from `from` (included) up to `to` (excluded) in ASCII
    /// case-insensitive order.
    std::size_t CountBetween(StringView from, StringView to);

private:
    TEntries FEntries;
    /// The names in order, viewing the entries' own keys (which stay where they are while their
    /// entry lives); set up by the first CountBetween.
    std::unique_ptr<std::set<StringView, TfrxNameLess>> FOrder;
};

/// True when the object's class or an ancestor class has the name (classes of later layers are
/// recognised this way: "TfrxReport", "TfrxPage", "TfrxBand", "TfrxView", ...).
bool InheritsFromClassName(const TObject* object, StringView className);

class TfrxComponent : public TComponent, public IfrxSerializableComponent {
    VGL_CLASS(TfrxComponent, TComponent)
    explicit TfrxComponent(TComponent* owner);
    ~TfrxComponent() override;

    /// Creation by the designer: flags the object as designing, then as Create. (The base
    /// runs the constructor first; descendants override to apply `flags`.)
    virtual void DesignCreate(TComponent* owner, int flags);

    // ---- Tree ------------------------------------------------------------------------------
    /// The class of the children list: TfrxObjectsNotifyList. Every component's list is of this
    /// class (the list is part of the object, made with it).
    virtual TfrxObjectsNotifyListClass ChildListClass() const;
    TfrxComponent* Parent() const { return FParent; }
    virtual void SetParent(TfrxComponent* value);
    const TfrxObjectsNotifyList& Objects() const { return FObjects; }
    /// Every descendant, depth-first, children in order (the object itself excluded).
    const std::vector<TfrxComponent*>& AllObjects();
    virtual const TfrxObjectsNotifyList& ContainerObjects() const { return FObjects; }
    /// The object itself or its nearest ancestor that is a page ("TfrxPage"); none if none.
    TfrxComponent* Page() const;
    /// The object itself when it is a report, else the parent's report; none at a root.
    virtual TfrxComponent* GetReport() const;
    /// How many times any object of the process changed its parent: a report found by walking
    /// the parents is still the report while this has not moved.
    static std::uint64_t ParentChanges() { return FParentChanges.load(std::memory_order_relaxed); }
    /// The farthest ancestor; none for a root.
    TfrxComponent* TopParent() const;
    /// The report, or else the report the nearest enclosing report page refers to.
    TfrxComponent* GetGlobalReport() const;
    /// The first descendant with that name (ASCII case-insensitive), or none.
    TfrxComponent* FindObject(const String& name) const;
    /// Frees every child from the last to the first (ancestor children stay and are cleared).
    virtual void Clear();

    // ---- Names -----------------------------------------------------------------------------
    void SetName(const String& value) override;
    /// Gives the object BaseName followed by the first free number.
    void CreateUniqueName(TfrxComponent* defaultReport = nullptr);
    /// The prefix of generated names: the class name without "Tfrx" and "View" (Memo, Shape).
    virtual String BaseName() const;
    const String& AliasName() const { return FAliasName; }
    void SetAliasName(const String& value) { FAliasName = value; }
    /// The name index of the object's tree (kept by the root; built on first use).
    TfrxNameIndex* TreeIndex();
    /// A root lets go of its name index (so that children added from now on are not entered in
    /// it): TreeIndex builds it again from the tree when asked, and FindObject walks the tree
    /// until then. For a tree read in bulk whose objects are not looked up by name.
    void ForgetNameIndex();

    // ---- Geometry --------------------------------------------------------------------------
    long double Left() const { return FLeft; }
    long double Top() const { return FTop; }
    long double Width() const { return FWidth; }
    long double Height() const { return FHeight; }
    virtual void SetLeft(long double value);
    virtual void SetTop(long double value);
    virtual void SetWidth(long double value);
    virtual void SetHeight(long double value);
    virtual bool IsLeftStored() const { return true; }
    virtual bool IsTopStored() const { return true; }
    virtual bool IsWidthStored() const { return true; }
    virtual bool IsHeightStored() const { return true; }
    void SetBounds(long double left, long double top, long double width, long double height);
    long double AbsLeft() const;
    long double AbsTop() const;
    TfrxAnchors Anchors() const { return FAnchors; }
    virtual void SetAnchors(TfrxAnchors value) { FAnchors = value; }
    /// Moves and sizes the children after a size change of dW (width) and dH (height).
    virtual void AnchorChildren(long double dX, long double dY);
    void LockAnchorsUpdate() { FAnchorsUpdating = true; }
    void UnlockAnchorsUpdate() { FAnchorsUpdating = false; }
    virtual bool IsContain(long double x, long double y) const;
    virtual bool IsInRect(const TfrxRect& rect) const;
    virtual TfrxRect GetClientArea() const { return MakeFrxRect(0, 0, FWidth, FHeight); }
    virtual void AlignChildren(bool ignoreInvisible = false, TfrxMirrorControlModes mirrorModes = {});
    virtual void MirrorContent(TfrxMirrorControlModes) {}
    virtual void MirrorPosition(TfrxMirrorControlModes mirrorModes);
    /// The alignment kind of a view (baNone for every other object; views override).
    virtual TfrxAlign GetAlign() const { return baNone; }
    TfrxComponent* GetContainedComponent(long double x, long double y, TfrxComponent* isCanContain = nullptr);
    void GetContainedComponents(const TfrxRect& rect, TClass inheriteFrom, std::vector<TfrxComponent*>* components,
                                bool selectContainers = false);
    bool IsAcceptControl(TfrxComponent* control) const;
    virtual bool IsAcceptAsChild(TfrxComponent*) const { return false; }
    virtual bool IsAcceptControls() const { return FComponentStyle.Contains(csAcceptsFrxComponents); }
    /// Runs `proc` on `control`, a control of the form model: on the GUI thread (RunInGuiThread)
    /// when the object has no report (its own, else its report page's) or the report's engine
    /// option EnableThreadSafe is set, else directly; either way under one process-wide lock of
    /// control operations. (Defined with the dialog controls.)
    void RunControlOperation(const std::function<void(TControl*)>& proc, TControl* control);
    /// An object that writes itself through the filter answers true, and the export then does
    /// not pass it to the filter's ExportObject; the base answers false.
    virtual bool ExportInternal(TfrxCustomExportFilter*) { return false; }
    /// Called by the prepared-pages store for a template object that got no source copy, so that
    /// it may add source objects of its own; the base adds none.
    virtual void AddSourceObjects(TfrxCustomPreviewPages&) {}
    /// Called once an object read back from a prepared page has its children; the base keeps
    /// its bounds.
    virtual void UpdateBounds() {}

    // ---- Fonts -----------------------------------------------------------------------------
    TFont& Font() const { return *FFont; }
    /// The font as a published sub-object.
    TFont* GetFont() const { return FFont.get(); }
    /// Takes the font's values and stops following the parent.
    virtual void SetFont(const TFont& value);
    bool ParentFont() const { return FParentFont; }
    virtual void SetParentFont(bool value);
    virtual void FontChanged();

    // ---- State and flags -------------------------------------------------------------------
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value) { FVisible = value; }
    virtual TfrxRestrictions Restrictions() const { return FRestrictions; }
    void SetRestrictions(TfrxRestrictions value) { FRestrictions = value; }
    TfrxEditableRights Editable() const { return FEditable; }
    void SetEditable(TfrxEditableRights value) { FEditable = value; }
    TfrxComponentStyle& frComponentStyle() { return FComponentStyle; }
    const TfrxComponentStyle& frComponentStyle() const { return FComponentStyle; }
    TfrxComponentState& frComponentState() { return FComponentState; }
    const TfrxComponentState& frComponentState() const { return FComponentState; }
    const String& Description() const { return FDescription; }
    void SetDescription(const String& value) { FDescription = value; }
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int value) { FGroupIndex = value; }
    std::intptr_t IndexTag() const { return FIndexTag; }
    void SetIndexTag(std::intptr_t value) { FIndexTag = value; }
    bool AllowMirrorMode() const { return FAllowMirrorMode; }
    void SetAllowMirrorMode(bool value) { FAllowMirrorMode = value; }
    bool AncestorOnlyStream() const { return FAncestorOnlyStream; }
    void SetAncestorOnlyStream(bool value) { FAncestorOnlyStream = value; }
    bool IsDesigning() const { return FComponentState.Contains(csFrxDesigning); }
    void SetIsDesigning(bool value);
    bool IsPrinting() const { return FIsPrinting; }
    void SetIsPrinting(bool value) { FIsPrinting = value; }
    void SetAncestor(bool value) { FAncestor = value; }
    TfrxComponent* OriginalComponent() const { return FOriginalComponent; }
    void SetOriginalComponent(TfrxComponent* value) { FOriginalComponent = value; }
    TfrxComponent* OriginalBand() const { return FOriginalBand; }
    void SetOriginalBand(TfrxComponent* value) { FOriginalBand = value; }
    /// The prepared-page item the object was read back from (not owned), or none. The store that
    /// read it clears the link before the item is freed or unloaded.
    TfrxXMLItem* SerializedItem() const { return FSerializedItem; }
    void SetSerializedItem(TfrxXMLItem* value) { FSerializedItem = value; }
    /// For an object read back from a page item whose objects are packed records: its record's
    /// place among them (0 for the first, in document order), by which the store finds the item
    /// when it is edited; -1 otherwise. Cleared with SerializedItem.
    int SerializedIndex() const { return FSerializedIndex; }
    void SetSerializedIndex(int value) { FSerializedIndex = value; }
    virtual String GetDescription() const { return ClassName(); }
    /// Told by the layout engine about every data row it shows, when the component is in the
    /// engine's notify list (`sender` is the data band). Nothing in the base.
    virtual void OnNotify(TfrxComponent* /*sender*/) {}
    /// Told after the designer or the preview pasted the object; nothing in the base.
    virtual void OnPaste() {}
    /// Offered `object` to hold as one of its contained objects (a container of other objects
    /// takes it); true when taken. The base takes nothing.
    virtual bool ContainerAdd(TfrxComponent* /*object*/) { return false; }
    /// Called for every object of a report as its script is prepared for a run, with the
    /// running report's script in place. Nothing in the base.
    virtual void BeforeStartReport() {}

    // ---- Loading, saving and copying -------------------------------------------------------
    virtual void LoadFromStream(TStream& stream);
    /// Reads the component from an item tree as LoadFromStream reads the root of a document
    /// (`oldFormat`: the document's attribute text is ANSI). The tree is only read, so several
    /// components may read one tree at the same time.
    void LoadFromXMLItem(TfrxXMLItem& item, bool oldFormat = false);
    virtual void SaveToStream(TStream& stream, bool saveChildren = true, bool saveDefaultValues = false,
                              bool streaming = false);
    /// Copies the published properties of another report component (through the serializer).
    void Assign(const TPersistent* source) override;
    void AssignAll(TfrxComponent* source, bool streaming = false);
    virtual void AssignOriginals(TfrxComponent* source);
    void AssignAllWithOriginals(TfrxComponent* source, bool streaming = false);
    void AssignToDict(TfrxComponent* source);
    /// The short-form attributes with which a prepared object is stored against its source.
    String Diff(TfrxComponent* component);
    /// Diff appended to `out`: each kind of object appends its own attributes after its base's.
    virtual void AppendDiff(String& out, TfrxComponent* component);
    /// The serializer's attribute list of the object against `component`, followed by Diff.
    String AllDiff(TfrxComponent* component);

    // ---- Interactive use (preview and designer) ---------------------------------------------
    // Events from the preview go on only for an object with ferAllowInPreview while editing is
    // not restricted (MouseEnter and MouseLeave first track the mouse; DragOver and DragDrop
    // always go on). An event that goes on gives the object the manager of its class in the
    // parameters' editor list (on first use), with the parameters' offsets and scale. Mouse down,
    // up, move, wheel and the drags are offered to the manager first and reach the object's
    // handler only when no editor took them. When a handler asks for it (FireParentEvent), a
    // mouse down, up, move or wheel goes on to the parent when the parent contains the point:
    // the flag is cleared first, and the parent's answer is the answer.
    bool MouseDown(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params);
    bool MouseUp(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params);
    bool MouseMove(int x, int y, TShiftState shift, TfrxInteractiveEventsParams& params);
    /// Enters the parent first when the mouse is not yet in view of it; the editors' user
    /// interface is initialised after the handler.
    void MouseEnter(TfrxComponent* previousObject, TfrxInteractiveEventsParams& params);
    /// Leaves the parent first when it is in view and does not contain the point; the editors'
    /// user interface is finalised after the handler.
    void MouseLeave(int x, int y, TfrxComponent* nextObject, TfrxInteractiveEventsParams& params);
    void MouseClick(bool doubleClick, TfrxInteractiveEventsParams& params);
    bool MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos, TfrxInteractiveEventsParams& params);
    bool DragOver(TObject* source, int x, int y, TDragState state, bool& accept, TfrxInteractiveEventsParams& params);
    bool DragDrop(TObject* source, int x, int y, TfrxInteractiveEventsParams& params);
    bool MouseInView() const { return FMouseInView; }
    /// The manager of the object's in-place editors (not owned; its editor list owns it), or none.
    TfrxComponentEditorsManager* ComponentEditors() const { return FComponentEditors; }
    void SetComponentEditors(TfrxComponentEditorsManager* value) { FComponentEditors = value; }

    /// True while the object refers to a selection list.
    bool IsSelected() const { return FSelectList != nullptr; }
    /// True refers to the report's selection (its designer's, else its preview's) without adding
    /// the object there (the list's owner adds it); false leaves the list referred to.
    virtual void SetIsSelected(bool value);
    /// The selection list the object refers to (not owned), or none.
    TfrxSelectedObjectsList* SelectList() const { return FSelectList; }
    /// Refers to `list` (a selection list taking the object in).
    void SetSelectList(TfrxSelectedObjectsList* list) { FSelectList = list; }

    // ---- What the report answers (neutral in the base) -------------------------------------
    /// The selection of the report's designer, else of its preview; none without either.
    virtual TfrxSelectedObjectsList* ReportSelectionList() const { return nullptr; }
    /// The report's error list, or none.
    virtual TStringList* ReportErrors() { return nullptr; }
    /// The report's serializer slot: the serializer reading the report, or none.
    virtual void SetReportSerializer(TfrxXMLSerializer*) {}
    /// The report's custom-data events and ancestor lookup (empty without a report).
    virtual TfrxXMLSerializer::TCustomDataEvent ReportGetCustomData() const { return {}; }
    virtual TfrxXMLSerializer::TCustomDataEvent ReportSaveCustomData() const { return {}; }
    virtual TfrxXMLSerializer::TGetAncestorEvent ReportGetAncestor() const { return {}; }
    /// The report's own text-layout object (none: the process-wide one).
    virtual TfrxDrawText* ReportDrawText() const { return nullptr; }
    /// The report a report page refers to (pages answer; none otherwise).
    virtual TfrxComponent* PageReport() const { return nullptr; }
    /// A text view sizing itself to its text (memos answer; false otherwise).
    virtual bool AutoWidth() const { return false; }
    /// The text-layout object of the report (for a prepared page read back, the report it refers
    /// to), or the process-wide one.
    TfrxDrawText& GetDrawTextObject() const;
    /// The report's value of a script expression (Null without a report).
    virtual Variant ReportCalc(const String&) { return Variant(); }
    /// The report's current-object value (`SelfValue`) becomes `object` (nothing without one).
    virtual void ReportSetSelfValue(TfrxComponent*) {}
    /// The name of the report's script language (empty without a report).
    virtual String ReportScriptLanguage() const { return {}; }
    /// The report's variable list, or none.
    virtual TfrxVariables* ReportVariables() { return nullptr; }
    /// Asks the report's designer to refresh its property inspector (nothing without one).
    virtual void ReportUpdateInspector() {}

    // ---- IfrxSerializableComponent ---------------------------------------------------------
    bool IsLoading() const override;
    void SetIsLoading(bool value) override { FIsLoading = value; }
    bool IsWriting() const override { return FComponentState.Contains(csFrxWriting); }
    void SetIsWriting(bool value) override;
    bool IsAncestor() const override { return FAncestor; }
    TComponent* GetParentComponent() const override { return FParent; }
    void SetParentComponent(TComponent* parent) override;
    int ObjectCount() const override { return FObjects.Count(); }
    TComponent* ObjectAt(int index) const override { return FObjects.Get(index); }
    bool HandlesNestedProperties() const override { return FComponentStyle.Contains(csHandlesNestedProperties); }
    TComponent* FindObject(StringView name) const override;
    void ExpectObjects(std::size_t count) override;
    TComponent* Report() const override { return GetReport(); }
    bool IsReport() const override { return ClassTest(kIsReport); }

    /// Class tests asked for every object a run prints: the first four by the class chain's
    /// names, the others by the C++ classes (what dynamic_cast would answer).
    enum : std::uint32_t {
        kIsReport = 1,
        kIsBand = 2,
        kIsCustomMemoView = 4,
        kIsNullBand = 8,
        kIsReportComponent = 16,
        kIsView = 32,
        kIsStretcheable = 64,
        kIsSubreport = 128,
        /// A plain memo view: its bounds setters only store what they are given.
        kHasPlainBounds = 256,
        /// A dot-matrix page: its bands snap their positions to its character grid.
        kIsDMPPage = 512,
        /// The band kinds the engine asks of every band it prints, as dynamic_cast answers.
        kIsBandObject = 1u << 10,
        kIsDataBand = 1u << 11,
        kIsGroupHeader = 1u << 12,
        kIsGroupFooter = 1u << 13,
        kIsFooter = 1u << 14,
        kIsPageFooter = 1u << 15,
        kIsReportSummary = 1u << 16,
        kIsOverlay = 1u << 17,
        kIsNullBandObject = 1u << 18,
        /// A band of the engine's own kinds: its bounds setters are TfrxBand's, which only store
        /// what they are given unless its page is a dot-matrix page.
        kHasBandBounds = 1u << 19,
        /// The kinds the store, the views and the exports ask of every object they write, read the
        /// data of or export, as dynamic_cast answers: a view whose picture the store caches, a
        /// text view (TfrxCustomMemoView of any kind), a report.
        kIsCachedView = 1u << 20,
        kIsCustomMemoObject = 1u << 21,
        kIsReportObject = 1u << 22,
        /// A class whose chain of class names holds TfrxView: what aligning a parent's children
        /// asks of each of them.
        kIsViewByName = 1u << 23,
        /// A view that may load its content through a data link (IfrxDataLinkObject), asked of
        /// every object read back.
        kIsDataLinkObject = 1u << 24,
    };
    bool ClassTest(std::uint32_t test) const { return (ClassTests() & test) != 0; }
    /// The answers of all the class tests at once (the bits of those that hold).
    std::uint32_t ClassTests() const {
        const std::type_info* type = &typeid(*this);
        if (type != FClassTestsType.load(std::memory_order_acquire))
            LearnClassTests(type);
        return FClassTests.load(std::memory_order_relaxed);
    }

protected:
    void LearnClassTests(const std::type_info* type) const;

protected:
    // The object's own handlers of interactive events (nothing handled in the base).
    virtual bool DoMouseDown(int, int, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) { return false; }
    virtual bool DoMouseUp(int, int, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) { return false; }
    virtual bool DoMouseMove(int, int, TShiftState, TfrxInteractiveEventsParams&) { return false; }
    virtual void DoMouseEnter(TfrxComponent*, TfrxInteractiveEventsParams&) {}
    virtual void DoMouseLeave(int, int, TfrxComponent*, TfrxInteractiveEventsParams&) {}
    virtual void DoMouseClick(bool, TfrxInteractiveEventsParams&) {}
    virtual bool DoMouseWheel(TShiftState, int, TPoint, TfrxInteractiveEventsParams&) { return false; }
    virtual bool DoDragOver(TObject*, int, int, TDragState, bool&, TfrxInteractiveEventsParams&) { return false; }
    virtual bool DoDragDrop(TObject*, int, int, TfrxInteractiveEventsParams&) { return false; }

    /// Keeps the name index current as children come and go.
    virtual void ChildListChanged(TfrxComponent* child, TfrxListNotification action);
    /// The child list itself, for a container that lists objects of another parent for a while
    /// (the layout engine's page band); such a container empties it before it is freed.
    TfrxObjectsNotifyList& ObjectsList() { return FObjects; }

private:
    TfrxNameIndex* OwnIndex() const { return FSortedObjects.get(); }
    TfrxComponent* FindByName(StringView name) const;
    TfrxComponent* Root();
    /// Marks the tree's index as holding only one of several objects of a name.
    void MarkIndexAmbiguous() { Root()->FIndexAmbiguous = true; }
    void FillIndex(TfrxNameIndex& index);
    void AddToIndex(TfrxNameIndex& index, TfrxComponent* object);
    void RemoveFromIndex(TfrxNameIndex& index, TfrxComponent* object);
    void CollectAll(std::vector<TfrxComponent*>& out) const;
    /// Writes into `item` when given, else as a document into `stream`.
    /// With `attributes`, the item's attributes are kept there (see TfrxAttributeStore).
    void SaveTo(TStream* stream, TfrxXMLItem* item, bool saveChildren, bool saveDefaultValues, bool streaming,
                TfrxAttributeStore* attributes = nullptr);
    /// Reads from `item` when given (its attribute text ANSI with `oldFormat`), else the document
    /// in `stream`; with `attributes`, the attributes SaveTo kept there.
    void LoadFrom(TStream* stream, TfrxXMLItem* item, bool oldFormat = false, TfrxAttributeStore* attributes = nullptr);
    /// Assign and AssignAll: the source's stored form (default values included) read into this.
    void CopyFrom(TfrxComponent& source, bool saveChildren, bool streaming);
    /// CopyFrom of the component alone in one pass (TfrxXMLSerializer::CopyRootComponent); false
    /// when it needs the item tree after all, which CopyFrom then takes.
    bool CopyAttributesFrom(TfrxComponent& source);
    /// Whether an event of the parameters may reach the object (the preview's rights).
    bool InteractiveAllowed(const TfrxInteractiveEventsParams& params) const;
    /// Gives the object its editors manager and hands it the object, offsets and scale.
    void PrepareEditors(const TfrxInteractiveEventsParams& params);

    std::unique_ptr<TFont> FFont;
    TfrxObjectsNotifyList FObjects;
    std::vector<TfrxComponent*> FAllObjects;
    std::unique_ptr<TfrxNameIndex> FSortedObjects;
    long double FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FParentFont = true;
    int FGroupIndex = 0;
    bool FIsLoading = false;
    bool FIsPrinting = false;
    TfrxRestrictions FRestrictions;
    TfrxEditableRights FEditable;
    bool FVisible = true;
    String FDescription;
    TfrxComponentStyle FComponentStyle{csPreviewVisible};
    TfrxComponentState FComponentState;
    bool FAncestorOnlyStream = false;
    std::intptr_t FIndexTag = 0;
    TfrxAnchors FAnchors{fraLeft, fraTop};
    bool FAnchorsUpdating = false;
    bool FAllowMirrorMode = false;
    TfrxComponent* FParent = nullptr;
    static inline std::atomic<std::uint64_t> FParentChanges{0};
    String FAliasName;
    bool FAncestor = false;
    bool FDestroying = false;
    /// Set on a root when its index met two objects of one name: the index may then miss a
    /// name of the tree, and FindObject walks the tree instead.
    bool FIndexAmbiguous = false;
    TfrxComponent* FOriginalComponent = nullptr;
    /// The answers of ClassTest for the dynamic type they were found for (the type an object
    /// shows changes while it is made and freed).
    /// (Atomic: objects of a template may be read by several threads at once; each writes the
    /// same answers.)
    mutable std::atomic<const std::type_info*> FClassTestsType{nullptr};
    mutable std::atomic<std::uint32_t> FClassTests{0};
    bool FMouseInView = false;
    TfrxSelectedObjectsList* FSelectList = nullptr;
    TfrxComponentEditorsManager* FComponentEditors = nullptr;
    TfrxRect FOriginalRect;
    TfrxComponent* FOriginalBand = nullptr;
    TfrxXMLItem* FSerializedItem = nullptr;
    int FSerializedIndex = -1;
    /// The report whose current object this is (TfrxReport::SetCurObject): it is given the
    /// name before this object is renamed or freed.
    TfrxReport* FCurObjectOf = nullptr;

    friend class TfrxReportComponent;
    friend class TfrxReport;
};

class TfrxReportComponent : public TfrxComponent {
    VGL_CLASS(TfrxReportComponent, TfrxComponent)
    explicit TfrxReportComponent(TComponent* owner);
    ~TfrxReportComponent() override;

    /// Paints the object; every concrete printable class provides it.
    virtual void Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                      long double offsetY) = 0;
    void InteractiveDraw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                         long double offsetY, bool highlighted = false, TColor hlColor = clNone);
    void DrawWithChilds(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                        long double offsetY, bool highlighted = false, bool isDesigning = false);
    virtual void DrawChilds(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                            long double offsetY, bool highlighted = false, bool isDesigning = false);
    virtual void DrawHighlight(TCanvas&, long double, long double, long double, long double, TColor) {}
    /// The designer's handles of a selected object, when it is selected and designing or when
    /// forced: squares of 3, 5 or 7 pixels (scale below 0.7, up to 1.7, above) inverted on the
    /// corners (a line: its two ends only) and, when forced or when it is the only one selected
    /// and no line, on the edge midpoints. Drawing them twice gives the original pixels back.
    void DrawSelectionHandles(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                              long double offsetY, bool forceDraw = false);
    /// Saves the bounds for the print run.
    virtual void BeforePrint();
    virtual void GetData() {}
    /// Restores the bounds saved by BeforePrint.
    virtual void AfterPrint();
    virtual String GetComponentText() { return {}; }
    /// The absolute rectangle.
    virtual TfrxRect GetRealBounds();
    virtual TfrxReportComponent* GetSaveToComponent() { return this; }
    virtual bool IsOwnerDraw() const { return false; }
    bool Highlighted() const { return FHighlighted; }

    TfrxPrintOnType PrintOn() const { return FPrintOn; }
    void SetPrintOn(TfrxPrintOnType value) { FPrintOn = value; }
    /// The object's item in the shift tree (not owned); told when the object is freed.
    IfrxShiftObject* ShiftObject() const { return FShiftObject; }
    void SetShiftObject(IfrxShiftObject* value) { FShiftObject = value; }
    int OriginalObjectsCount() const { return FOriginalObjectsCount; }
    void SetOriginalObjectsCount(int value) { FOriginalObjectsCount = value; }
    const TfrxRect& OriginalRect() const { return FOriginalRect; }

    String OnAfterData, OnAfterPrint, OnBeforePrint, OnPreviewClick, OnPreviewDblClick, OnContentChanged;

    bool IsIndexTagStored() const { return IndexTag() > 0; }
    String GetDescriptionText() const { return Description(); }
    std::int64_t GetIndexTag() const { return IndexTag(); }
    void SetIndexTag(std::int64_t value) { TfrxComponent::SetIndexTag(std::intptr_t(value)); }

private:
    TfrxPrintOnType FPrintOn;
    IfrxShiftObject* FShiftObject = nullptr;
    int FOriginalObjectsCount = -1;
    bool FHighlighted = false;
};

/// X × 10^8 rounded to the nearest integer (halves to even), divided by 10^8.
long double RoundTo8Places(long double x);
/// The low eight bits of a shift-state set, as an Integer script argument.
int ShiftToInt(unsigned shift);

} // namespace vgl
