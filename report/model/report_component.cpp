/*
 * Holds a tree of report objects, each keeping its children in a notifying list whose add, delete
 * and extract notices reach ChildListChanged and keep a case-insensitive name index on the tree's
 * root in step. FindByName, SetName and CreateUniqueName use that index while every name is
 * unique, and FindByName falls back on a depth-first search otherwise. Each object also has bounds
 * relative to its parent, absolute positions summed up the parent chain, anchoring, alignment and
 * mirroring of its children, a font it can take from its parent, and mouse and drag events that go
 * to in-place editors before the object's own handlers. Answers that depend only on an object's
 * dynamic type are kept in small thread-local tables. TfrxReportComponent adds highlighted
 * drawing, selection handles, and the saving of bounds in BeforePrint that AfterPrint puts back.
 */
#include "report/model/report_component.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/rtl/extended_bits.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/recent_table.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/draw_text.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/xml_escaping.h"
#include "report/foundation/xml_item.h"
#include "report/model/bands.h"
#include "report/model/component_editors.h"
#include "report/model/dot_matrix_objects.h"
#include "report/model/memo_view.h"
#include "report/model/picture_cache.h"
#include "report/model/report.h"
#include "report/model/selected_objects.h"
#include "report/model/view.h"

namespace vgl {

VGL_DEFINE_ENUM(TfrxRestriction, u"rfDontModify", u"rfDontSize", u"rfDontMove", u"rfDontDelete", u"rfDontEdit",
                u"rfDontEditInPreview", u"rfDontCopy")
VGL_DEFINE_SET(TfrxRestrictions, TfrxRestriction)
VGL_DEFINE_ENUM(TfrxEditableRight, u"ferAllowInPreview", u"ferAllowInExport")
VGL_DEFINE_SET(TfrxEditableRights, TfrxEditableRight)
VGL_DEFINE_ENUM(TfrxComponentStyleItem, u"csContainer", u"csPreviewVisible", u"csDefaultDiff",
                u"csHandlesNestedProperties", u"csContained", u"csAcceptsFrxComponents", u"csObjectsContainer")
VGL_DEFINE_SET(TfrxComponentStyle, TfrxComponentStyleItem)
VGL_DEFINE_ENUM(TfrxComponentStateItem, u"csFrxDesigning", u"csFrxWriting", u"csFrxSerializeToDict",
                u"csFrxSerializeToPreviewPages", u"csFrxModifyObject", u"csFrxExporting", u"csFrxInteractiveForms")
VGL_DEFINE_SET(TfrxComponentState, TfrxComponentStateItem)
VGL_DEFINE_ENUM(TfrxAnchorsKind, u"fraLeft", u"fraTop", u"fraRight", u"fraBottom")
VGL_DEFINE_SET(TfrxAnchors, TfrxAnchorsKind)
VGL_DEFINE_ENUM(TfrxPrintOnTypeItem, u"ptFirstPage", u"ptLastPage", u"ptOddPages", u"ptEvenPages", u"ptRepeatedBand")
VGL_DEFINE_SET(TfrxPrintOnType, TfrxPrintOnTypeItem)
VGL_DEFINE_ENUM(TfrxAlign, u"baNone", u"baLeft", u"baRight", u"baCenter", u"baWidth", u"baBottom", u"baClient",
                u"baHidden")
VGL_DEFINE_ENUM(TfrxMirrorControlMode, u"mcmRTLBands", u"mcmRTLObjects", u"mcmRTLAppearance", u"mcmRTLContent",
                u"mcmRTLSpecial", u"mcmBTTBands", u"mcmBTTObjects", u"mcmBTTAppearance", u"mcmBTTContent",
                u"mcmBTTSpecial", u"mcmOnlyAllowed")
VGL_DEFINE_SET(TfrxMirrorControlModes, TfrxMirrorControlMode)

VGL_DEFINE_CLASS(TfrxComponent) {}

VGL_DEFINE_CLASS(TfrxReportComponent) {
    b.Property(u"Description", &TfrxReportComponent::GetDescriptionText, &TfrxReportComponent::SetDescription);
    // IsIndexTagStored decides whether IndexTag is written out, and Description is read through
    // GetDescriptionText rather than a plain field getter.
    b.Property(u"IndexTag", &TfrxReportComponent::GetIndexTag, &TfrxReportComponent::SetIndexTag)
        .Stored(&TfrxReportComponent::IsIndexTagStored);
}

// ---- Child list ---------------------------------------------------------------------------

TfrxComponent* TfrxObjectsNotifyList::Get(int index) const {
    // Every index passed to Put and Delete goes through this check first, so a bad index throws
    // before FItems is touched.
    if (index < 0 || index >= Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return FItems[std::size_t(index)];
}

// The old item is told lnDeleted before the new one is told lnAdded. Putting an object back at its
// own index therefore takes its names out of the tree index and then enters them again. Null slots
// send no notice.
void TfrxObjectsNotifyList::Put(int index, TfrxComponent* item) {
    TfrxComponent* old = Get(index);
    FItems[std::size_t(index)] = item;
    ++FChanges;
    if (old)
        Notify(old, lnDeleted);
    if (item)
        Notify(item, lnAdded);
}

int TfrxObjectsNotifyList::IndexOf(const TfrxComponent* item) const {
    // The backward search returns the last occurrence and the forward search returns the first,
    // which differ only when an item is listed twice.
    if (SearchFromEnd) {
        for (int i = Count() - 1; i >= 0; --i)
            if (FItems[std::size_t(i)] == item)
                return i;
        return -1;
    }
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

void TfrxObjectsNotifyList::Add(TfrxComponent* item) {
    // Appending is an Insert at Count, so it shares Insert's bounds check, its FChanges increment
    // and its lnAdded notice.
    Insert(Count(), item);
}

void TfrxObjectsNotifyList::Insert(int index, TfrxComponent* item) {
    // Count itself is a valid position (an append). Anything past it throws, and the list is left
    // unchanged.
    if (index < 0 || index > Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    FItems.insert(FItems.begin() + index, item);
    ++FChanges;
    if (item)
        Notify(item, lnAdded);
}

// Only one occurrence is removed (the first or the last, as SearchFromEnd says). The return value
// is the position it had, or -1 when the item was not listed.
int TfrxObjectsNotifyList::Remove(TfrxComponent* item) {
    const int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
    return index;
}

void TfrxObjectsNotifyList::Delete(int index) {
    TfrxComponent* item = Get(index);
    FItems.erase(FItems.begin() + index);
    ++FChanges;
    if (item)
        Notify(item, lnDeleted);
}

// Works like Remove, but it sends lnExtracted instead of lnDeleted and returns the item (or
// nullptr when absent) rather than its position.
TfrxComponent* TfrxObjectsNotifyList::Extract(TfrxComponent* item) {
    const int index = IndexOf(item);
    if (index < 0)
        return nullptr;
    FItems.erase(FItems.begin() + index);
    ++FChanges;
    Notify(item, lnExtracted);
    return item;
}

// Deleting from the end erases the last element each time, so nothing shifts, and each item gets
// its own lnDeleted notice.
void TfrxObjectsNotifyList::Clear() {
    while (!FItems.empty())
        Delete(Count() - 1);
}

// ---- Helpers ------------------------------------------------------------------------------

namespace {

// The key of a question whose answer depends on an object's dynamic type alone.
struct TTypeKey {
    // The key's equality and hash use only the type_info address, so all objects of one dynamic
    // type share one entry.
    const std::type_info* Type = nullptr;
    bool operator==(const TTypeKey&) const = default;
    std::uint64_t Hash() const { return RecentHash(Type); }
};

} // namespace

// The order is case-insensitive through CompareText. It is the order of the sorted view that
// CountBetween counts in.
bool TfrxNameLess::operator()(StringView a, StringView b) const {
    return CompareText(a, b) < 0;
}

// The hash folds case so that it agrees with TSame: names that SameText calls equal must land in
// the same bucket.
std::size_t TfrxNameIndex::THash::operator()(StringView name) const {
    return std::size_t(AsciiFoldedHash(name));
}

bool TfrxNameIndex::TSame::operator()(StringView a, StringView b) const {
    return SameText(a, b);
}

// Like a standard map's at, a missing name throws std::out_of_range instead of giving nullptr.
TfrxComponent* TfrxNameIndex::at(StringView name) const {
    const auto it = FEntries.find(name);
    if (it == FEntries.end())
        throw std::out_of_range("no such name in the name index");
    return it->second;
}

// The sorted view, once built, holds views of the map's own keys. If inserting into it throws, the
// new map entry is erased again, so the two never disagree about which names exist.
std::pair<TfrxNameIndex::iterator, bool> TfrxNameIndex::emplace(const String& name, TfrxComponent* object) {
    const auto [it, added] = FEntries.try_emplace(name, object);
    if (added && FOrder) {
        try {
            FOrder->insert(StringView(it->first));
        } catch (...) {
            FEntries.erase(it);
            throw;
        }
    }
    return {it, added};
}

// The view is removed from FOrder before the map entry whose key it points at is erased.
void TfrxNameIndex::erase(iterator it) {
    if (FOrder)
        FOrder->erase(StringView(it->first));
    FEntries.erase(it);
}

// Returns the number of entries removed: 0 when the name is absent, else 1.
std::size_t TfrxNameIndex::erase(StringView name) {
    const iterator it = find(name);
    if (it == FEntries.end())
        return 0;
    erase(it);
    return 1;
}

// Counts the names n with from <= n < to in case-insensitive order. For example, with Memo0,
// Memo1, Memo2 and MemoA, CountBetween("Memo0", "MemoA") is 3.
std::size_t TfrxNameIndex::CountBetween(StringView from, StringView to) {
    // The sorted view is built on the first call only. After that, emplace and erase keep it in
    // step, so later calls cost two lower_bound searches.
    if (!FOrder) {
        auto order = std::make_unique<std::set<StringView, TfrxNameLess>>();
        for (const auto& entry : FEntries)
            order->insert(StringView(entry.first));
        FOrder = std::move(order);
    }
    // An empty or reversed range counts nothing, which also keeps std::distance from being given
    // iterators in the wrong order.
    if (!TfrxNameLess()(from, to))
        return 0;
    return std::size_t(std::distance(FOrder->lower_bound(from), FOrder->lower_bound(to)));
}

// Compares the object's ClassName first, then walks the class chain from ClassType through Parent
// until a name matches. A null object gives false.
bool InheritsFromClassName(const TObject* object, StringView className) {
    if (!object)
        return false;
    const auto answer = [&] {
        bool inherits = object->ClassName() == className;
        for (TClass cls = object->ClassType(); cls && !inherits; cls = cls->Parent())
            inherits = cls->Name() == className;
        return inherits;
    };
    // The answer depends only on the object's dynamic type (its class name and class table) and
    // the name asked for: the few pairs a report asks about over and over are answered from a
    // small table of each thread's recent questions (names of class-name length only).
    using TName = TRecentText<30>; // tagged with the dynamic type
    // Names too long for the tag are answered by walking the chain each time, without the table.
    if (!TName::Fits(className))
        return answer();
    // Eight entries per thread. A miss runs answer() and stores the result; a hit skips the
    // class-chain walk.
    thread_local TRecentTable<TName, bool, 8> recent;
    return recent.Get(TName::TProbe{className, RecentHash(&typeid(*object))}, answer);
}

// Example: 1.234567891 times 1e8 is 123456789.1, which rounds to 123456789, giving 1.23456789.
long double RoundTo8Places(long double x) {
    return (long double)Round(x * 1e8L) / 1e8L;
}

// Keeps the low 8 bits only. For example, 0x1234 gives 0x34, which is 52.
int ShiftToInt(unsigned shift) {
    return int(shift & 0xFF);
}

namespace {

// The component-base owner of a new report object: the report of a report-object owner.
TComponent* ComponentOwner(TComponent* owner) {
    // A report object's owner is its report. A report object outside any report passes a null
    // owner on.
    if (auto* c = CachedCast<TfrxComponent>(owner))
        return c->GetReport();
    return owner;
}

} // namespace

// Example: TfrxMemoView loses Tfrx to give MemoView, then loses View to give Memo. The search is
// case-sensitive, and the result is the stem CreateUniqueName numbers.
String TfrxComponent::BaseName() const {
    // The class name without its first "Tfrx" and then its first "View".
    String name = ClassName();
    for (StringView part : {StringView(u"Tfrx"), StringView(u"View")}) {
        const auto at = name.find(part);
        if (at != String::npos)
            name.erase(at, part.size());
    }
    return name;
}

namespace {

// One of the band kinds of the engine (not a program's own band class, whose setters may differ).
bool IsOwnBandType(const std::type_info& type) {
    // The types are compared exactly, so a class derived from one of these bands is not matched.
    // The static_assert on BandsKeepTheBandsSetters checks these same types.
    static const std::type_info* const kTypes[] = {
        &typeid(TfrxNullBand),     &typeid(TfrxReportTitle),   &typeid(TfrxReportSummary), &typeid(TfrxPageHeader),
        &typeid(TfrxPageFooter),   &typeid(TfrxHeader),        &typeid(TfrxFooter),        &typeid(TfrxMasterData),
        &typeid(TfrxDetailData),   &typeid(TfrxSubdetailData), &typeid(TfrxDataBand4),     &typeid(TfrxDataBand5),
        &typeid(TfrxDataBand6),    &typeid(TfrxGroupHeader),   &typeid(TfrxGroupFooter),   &typeid(TfrxChild),
        &typeid(TfrxColumnHeader), &typeid(TfrxColumnFooter),  &typeid(TfrxOverlay)};
    for (const std::type_info* known : kTypes)
        if (type == *known)
            return true;
    return false;
}

} // namespace

// ---- Construction and destruction -----------------------------------------------------------

TfrxObjectsNotifyListClass TfrxComponent::ChildListClass() const {
    // The factory makes a plain TfrxObjectsNotifyList for each call.
    return [] { return std::make_unique<TfrxObjectsNotifyList>(); };
}

// OnNotify is hooked before anything can be added, so every change to the child list reaches
// ChildListChanged. The font defaults are set before OnChange is hooked, so they do not run
// FontChanged, which would clear FParentFont.
TfrxComponent::TfrxComponent(TComponent* owner) : TComponent(ComponentOwner(owner)), FFont(std::make_unique<TFont>()) {
    FObjects.OnNotify = [this](TfrxComponent* item, TfrxListNotification action) { ChildListChanged(item, action); };
    FFont->SetName(u"Arial");
    FFont->SetPixelsPerInch(96);
    FFont->SetSize(10);
    FFont->SetColor(0);
    FFont->SetCharset(1);
    FFont->OnChange = [this](TObject*) { FontChanged(); };
    FVisible = true;
    SetParentFont(true);
    // SetParent adds this object to the parent's list (updating the parent tree's name index) and
    // copies the parent's font, because ParentFont is already set.
    if (auto* parent = CachedCast<TfrxComponent>(owner))
        SetParent(parent);
}

TfrxComponent::~TfrxComponent() {
    // Set first: while this flag is on, TreeIndex, ChildListChanged and FindByName skip this
    // tree's index. Children freed by Clear below then find this object as their root and leave
    // its index alone.
    FDestroying = true;
    if (FCurObjectOf)
        FCurObjectOf->KeepCurObjectName();
    if (TfrxComponentEditorsManager* editors = FComponentEditors) {
        // Even a locked editor lets go of an object that is being freed.
        for (TfrxInPlaceEditor* editor : editors->Editors())
            if (editor->Component() == this) {
                // The lock is lifted only so the editor can let go of this object, and then it is
                // put back as it was.
                const bool locked = editor->Locked();
                editor->SetLocked(false);
                editor->SetComponent(nullptr);
                editor->SetLocked(locked);
            }
        FComponentEditors = nullptr;
    }
    if (IsSelected())
        SetIsSelected(false);
    // The font stops calling back before the children are freed, so FontChanged never walks a list
    // that is being emptied.
    FFont->OnChange = nullptr;
    FSortedObjects.reset();
    // Leaving the parent sends lnDeleted to the parent, whose root is not being destroyed, so this
    // object's subtree leaves that tree's name index.
    SetParent(nullptr);
    Clear();
}

void TfrxComponent::DesignCreate(TComponent*, int) {
    // Only the designing flag is set; both arguments are ignored.
    FComponentState.Include(csFrxDesigning);
}

// ---- Tree ---------------------------------------------------------------------------------

void TfrxComponent::SetParent(TfrxComponent* value) {
    // Walking up from the new parent catches both cases. Making an object its own parent or its
    // descendant's child throws before anything changes.
    if (FParent != value) {
        for (TfrxComponent* p = value; p; p = p->FParent)
            if (p == this)
                throw EInvalidOperation(u"A report object cannot become a child of itself or of its own child");
        if (FParent) {
            // A child is listed once by its parent; children leave last first (Clear, freeing a
            // tree), so the search starts at the end.
            TfrxObjectsNotifyList& siblings = FParent->FObjects;
            const auto& items = siblings.Items();
            if (const auto it = std::find(items.rbegin(), items.rend(), this); it != items.rend())
                siblings.Delete(int(items.rend() - it) - 1);
        }
        // FParentChanges is bumped on every real change of parent, with relaxed ordering since it
        // carries no other data.
        FParentChanges.fetch_add(1, std::memory_order_relaxed);
        FParent = value;
        // Add notifies lnAdded, so the subtree enters the new tree's name index.
        if (value)
            value->FObjects.Add(this);
    }
    // Runs even when the parent did not change, so setting the same parent again refreshes an
    // inherited font.
    if (FParent)
        SetParentFont(FParentFont);
}

// A parent that is not a report object is ignored, and the current parent stays.
void TfrxComponent::SetParentComponent(TComponent* parent) {
    if (!parent) {
        SetParent(nullptr);
    } else if (auto* p = CachedCast<TfrxComponent>(parent)) {
        SetParent(p);
    }
}

// The vector is rebuilt on every call, so a reference kept from one call sees the next call's
// contents.
const std::vector<TfrxComponent*>& TfrxComponent::AllObjects() {
    FAllObjects.clear();
    CollectAll(FAllObjects);
    return FAllObjects;
}

// Pre-order: each child comes before its own descendants, in list order.
void TfrxComponent::CollectAll(std::vector<TfrxComponent*>& out) const {
    for (TfrxComponent* child : FObjects.Items()) {
        out.push_back(child);
        child->CollectAll(out);
    }
}

TfrxComponent* TfrxComponent::Page() const {
    // The walk starts at this object, so a page returns itself.
    for (const TfrxComponent* c = this; c; c = c->FParent)
        if (InheritsFromClassName(c, u"TfrxPage"))
            return const_cast<TfrxComponent*>(c);
    return nullptr;
}

TfrxComponent* TfrxComponent::GetReport() const {
    for (const TfrxComponent* c = this; c; c = c->FParent)
        if (c->IsReport())
            return const_cast<TfrxComponent*>(c);
    return nullptr;
}

// Each bit is computed once per dynamic type. Tests by class name follow the class chain's names,
// and the others use dynamic_cast.
void TfrxComponent::LearnClassTests(const std::type_info* type) const {
    // Asked on every level of every GetReport and for every stored object: the answers depend on
    // the dynamic type alone (its class name and class chain), so the object keeps them, and a
    // small table of each thread's recent types keeps them for the next object of its type (a
    // prepared page makes objects of a few types by the hundred).
    struct TKey {
        const std::type_info* Type = nullptr;
        bool operator==(const TKey&) const = default;
        std::uint64_t Hash() const { return RecentHash(Type); }
    };
    // A table of five recent types per thread; the lambda runs only on a miss.
    thread_local TRecentTable<TKey, std::uint32_t, 5> recent;
    const std::uint32_t tests = recent.Get(TKey{type}, [this, type] {
        std::uint32_t found = 0;
        if (InheritsFromClassName(this, u"TfrxReport"))
            found |= kIsReport;
        if (InheritsFromClassName(this, u"TfrxBand"))
            found |= kIsBand;
        if (InheritsFromClassName(this, u"TfrxCustomMemoView"))
            found |= kIsCustomMemoView;
        if (InheritsFromClassName(this, u"TfrxNullBand"))
            found |= kIsNullBand;
        if (dynamic_cast<const TfrxReportComponent*>(this))
            found |= kIsReportComponent;
        if (dynamic_cast<const TfrxView*>(this))
            found |= kIsView;
        if (dynamic_cast<const TfrxStretcheable*>(this))
            found |= kIsStretcheable;
        if (dynamic_cast<const TfrxSubreport*>(this))
            found |= kIsSubreport;
        // An exact type test, not inheritance. AfterPrint's plain-memo shortcut depends on the
        // memo's setters, which a static_assert below checks for this type only.
        if (*type == typeid(TfrxMemoView))
            found |= kHasPlainBounds;
        // Also exact, matching the band list that the static_assert on band setters checks.
        if (IsOwnBandType(*type))
            found |= kHasBandBounds;
        if (dynamic_cast<const TfrxDMPPage*>(this))
            found |= kIsDMPPage;
        if (dynamic_cast<const TfrxBand*>(this))
            found |= kIsBandObject;
        if (dynamic_cast<const TfrxDataBand*>(this))
            found |= kIsDataBand;
        if (dynamic_cast<const TfrxGroupHeader*>(this))
            found |= kIsGroupHeader;
        if (dynamic_cast<const TfrxGroupFooter*>(this))
            found |= kIsGroupFooter;
        if (dynamic_cast<const TfrxFooter*>(this))
            found |= kIsFooter;
        if (dynamic_cast<const TfrxPageFooter*>(this))
            found |= kIsPageFooter;
        if (dynamic_cast<const TfrxReportSummary*>(this))
            found |= kIsReportSummary;
        if (dynamic_cast<const TfrxOverlay*>(this))
            found |= kIsOverlay;
        if (dynamic_cast<const TfrxNullBand*>(this))
            found |= kIsNullBandObject;
        if (dynamic_cast<const IfrxCachedView*>(this))
            found |= kIsCachedView;
        if (dynamic_cast<const TfrxCustomMemoView*>(this))
            found |= kIsCustomMemoObject;
        if (dynamic_cast<const TfrxReport*>(this))
            found |= kIsReportObject;
        if (InheritsFromClassName(this, u"TfrxView"))
            found |= kIsViewByName;
        if (dynamic_cast<const IfrxDataLinkObject*>(this))
            found |= kIsDataLinkObject;
        return found;
    });
    // The bits are stored before the type with release ordering, so a reader who loads
    // FClassTestsType with acquire ordering and sees this type also sees these bits.
    FClassTests.store(tests, std::memory_order_relaxed);
    FClassTestsType.store(type, std::memory_order_release);
}

// Unlike Root, an object without a parent gives nullptr rather than itself.
TfrxComponent* TfrxComponent::TopParent() const {
    TfrxComponent* top = FParent;
    while (top && top->FParent)
        top = top->FParent;
    return top;
}

TfrxComponent* TfrxComponent::GetGlobalReport() const {
    // Without a report above it, the first object up the chain (this one included) that is a
    // TfrxReportPage answers with its PageReport.
    if (TfrxComponent* report = GetReport())
        return report;
    // Asked for every text a view lays out: the answer per dynamic type is kept as IsReport's.
    thread_local TRecentTable<TTypeKey, bool, 5> recent;
    for (const TfrxComponent* c = this; c; c = c->FParent)
        if (recent.Get(TTypeKey{&typeid(*c)}, [c] { return InheritsFromClassName(c, u"TfrxReportPage"); }))
            return c->PageReport();
    return nullptr;
}

TfrxComponent* TfrxComponent::FindObject(const String& name) const {
    // Same search as the StringView overload, but the result is typed as a report object.
    return FindByName(name);
}

TfrxComponent* TfrxComponent::FindByName(StringView name) const {
    // The tree's name index answers while every name in the tree is unique: the one object of
    // the name is then also the first one depth first.
    const TfrxComponent* root = this;
    while (root->FParent)
        root = root->FParent;
    if (const TfrxNameIndex* index = root->OwnIndex();
        index && !name.empty() && !root->FIndexAmbiguous && !root->FDestroying) {
        const auto it = index->find(name);
        // A null entry is a probe left by CreateUniqueName and counts as no object.
        if (it == index->end() || !it->second)
            return nullptr;
        // The walk starts at the found object's parent, so the result is a strict descendant of
        // this object. Neither this object itself nor an object elsewhere in the tree is returned.
        for (const TfrxComponent* p = it->second->FParent; p; p = p->FParent)
            if (p == this)
                return it->second;
        return nullptr;
    }
    // Depth first in CollectAll's order, stopping at the first match.
    for (TfrxComponent* child : FObjects.Items()) {
        if (SameText(child->Name(), name))
            return child;
        // A child's subtree is searched before its next sibling, so the first match depth first
        // wins, the same object FillIndex entered first.
        if (TfrxComponent* found = child->FindByName(name))
            return found;
    }
    return nullptr;
}

TComponent* TfrxComponent::FindObject(StringView name) const {
    // Same search, typed as a plain component for callers that hold only TComponent.
    return FindByName(name);
}

void TfrxComponent::ExpectObjects(std::size_t count) {
    // TreeIndex builds the root's index if there is none yet, then room is reserved for count more
    // names.
    if (TfrxNameIndex* index = TreeIndex())
        index->reserve(index->size() + count);
}

void TfrxComponent::Clear() {
    // Dropped rather than emptied: children of an ancestor stay, and the index is built again
    // with them on next use.
    FSortedObjects.reset();
    // No index is left, so no duplicate name is recorded any more.
    FIndexAmbiguous = false;
    for (int i = FObjects.Count() - 1; i >= 0; --i) {
        // If deleting a later child has shrunk the list below i, that position is skipped.
        if (i >= FObjects.Count())
            continue;
        TfrxComponent* child = FObjects.Get(i);
        if (child->ComponentState().Contains(csAncestor)) {
            // A child marked csAncestor stays in the list and is only emptied.
            child->Clear();
        } else {
            delete child; // the child leaves this list and its owner's
        }
    }
}

// ---- Name index ---------------------------------------------------------------------------

TfrxNameIndex* TfrxComponent::TreeIndex() {
    // Whichever object asks, the index lives on the root. It is built on first use and is
    // unavailable (nullptr) while the root is being freed.
    TfrxComponent* root = this;
    while (root->FParent)
        root = root->FParent;
    if (root->FDestroying)
        return nullptr;
    if (!root->FSortedObjects) {
        root->FSortedObjects = std::make_unique<TfrxNameIndex>();
        root->FIndexAmbiguous = false;
        root->FillIndex(*root->FSortedObjects);
    }
    return root->FSortedObjects.get();
}

void TfrxComponent::ForgetNameIndex() {
    // Only a root owns an index, so the call does nothing on any other object.
    if (FParent)
        return;
    FSortedObjects.reset();
    FIndexAmbiguous = false;
}

TfrxComponent* TfrxComponent::Root() {
    TfrxComponent* root = this;
    while (root->FParent)
        root = root->FParent;
    return root;
}

void TfrxComponent::FillIndex(TfrxNameIndex& index) {
    // Entries are made in pre-order, so the first object of a name depth first owns its entry, as
    // the fallback search of FindByName would answer. A second object of that name goes to
    // MarkIndexAmbiguous. Unnamed objects get no entry, but their children are still visited.
    if (!Name().empty() && !index.emplace(Name(), this).second)
        MarkIndexAmbiguous();
    for (TfrxComponent* child : FObjects.Items())
        child->FillIndex(index);
}

void TfrxComponent::AddToIndex(TfrxNameIndex& index, TfrxComponent* object) {
    if (!object->Name().empty()) {
        auto [it, added] = index.emplace(object->Name(), object);
        // A null entry is a placeholder, such as the base0 and baseA probes of CreateUniqueName,
        // and a real object of that name takes it over.
        if (!added && !it->second)
            it->second = object; // a probe of CreateUniqueName takes its object
        else if (!added)
            MarkIndexAmbiguous(); // also the same object twice: its one entry leaves with either
    }
    for (TfrxComponent* child : object->FObjects.Items())
        AddToIndex(index, child);
}

void TfrxComponent::RemoveFromIndex(TfrxNameIndex& index, TfrxComponent* object) {
    // Entries are removed by object, not by name alone, so that no entry is left pointing at an
    // object that leaves the tree (also under an unnamed parent).
    if (!object->Name().empty()) {
        auto it = index.find(object->Name());
        if (it != index.end() && it->second == object)
            index.erase(it);
    }
    for (TfrxComponent* child : object->FObjects.Items())
        RemoveFromIndex(index, child);
}

void TfrxComponent::ChildListChanged(TfrxComponent* child, TfrxListNotification action) {
    // Called from the list's OnNotify for every lnAdded, lnDeleted and lnExtracted on this
    // object's children.
    TfrxComponent* root = this;
    while (root->FParent)
        root = root->FParent;
    if (root->FDestroying)
        return;
    TfrxNameIndex* index = root->FSortedObjects.get();
    if (action == lnAdded) {
        // The child was the root of its own tree until now, and its names now live in this tree's
        // index.
        child->FSortedObjects.reset(); // a former root's own index is no longer needed
        child->FIndexAmbiguous = false;
        // A root that has not built an index yet is left without one; it will be filled from the
        // whole tree when first needed.
        if (index)
            AddToIndex(*index, child);
    } else if (index && !index->empty()) {
        RemoveFromIndex(*index, child);
    }
}

void TfrxComponent::SetName(const String& value) {
    // Names are compared case-insensitively, so changing only the case (Memo1 to memo1) returns
    // here and keeps the old spelling.
    if (SameText(value, Name()))
        return;
    if (FCurObjectOf)
        FCurObjectOf->KeepCurObjectName();
    TfrxNameIndex* index = nullptr;
    TfrxComponent* root = this;
    while (root->FParent)
        root = root->FParent;
    // A tree already holding an index keeps it up to date even outside a report. Under a report,
    // TreeIndex builds the index so the name can be checked.
    if (!root->FDestroying)
        index = root->FSortedObjects.get();
    if (!value.empty() && GetReport()) {
        index = TreeIndex();
        if (index) {
            auto it = index->find(value);
            // A name held by another live object throws before anything changes, while a probe
            // entry (null) or this object's own entry is allowed.
            if (it != index->end() && it->second && it->second != this)
                throw EComponentError(frxResourcesInstance().Get(u"prDupl"));
        }
        // An inherited object cannot be renamed.
        if (IsAncestor())
            throw EComponentError(Format(frxResourcesInstance().Get(u"clCantRen"), {Name()}));
    }
    const String oldName = Name();
    TComponent::SetName(value); // may still refuse the name: the index changes only after it
    if (index) {
        auto old = index->find(oldName);
        // The old entry is erased only if it belongs to this object, so another object of the same
        // name keeps its entry.
        if (!oldName.empty() && old != index->end() && old->second == this)
            index->erase(old);
        if (!value.empty()) {
            auto [it, added] = index->emplace(value, this);
            // This object takes over a probe entry. If the name belongs to another object, the
            // index is marked ambiguous instead.
            if (!added && !it->second)
                it->second = this;
            else if (!added && it->second != this)
                MarkIndexAmbiguous();
        }
    }
}

void TfrxComponent::CreateUniqueName(TfrxComponent* defaultReport) {
    // Names are searched in the default report's index when one is given, and in this tree's index
    // otherwise. When both exist and differ, this tree's names are lent to the default report's
    // index so the chosen name is free in both. giveBack erases the lent names when the method
    // returns or throws.
    TfrxNameIndex* own = TreeIndex();
    TfrxNameIndex* work = defaultReport ? defaultReport->TreeIndex() : own;
    if (!work)
        return;
    std::vector<String> borrowed;
    const TScopeExit giveBack([&] {
        for (const String& name : borrowed)
            work->erase(name);
    });
    if (defaultReport && own && own != work)
        for (const auto& [name, object] : *own)
            if (work->emplace(name, object).second)
                borrowed.push_back(name);

    const String base = BaseName();
    auto numbered = [&](long long n) { return base + IntToStr(n); };
    long long n = 1;
    // With four or more names, two probes bracket the numbered names and the count between them
    // guesses the highest number. For example, with Memo1, Memo2 and Memo3, Memo0 to MemoA holds
    // four names, so n starts at 3. Memo3 exists, so the loop below moves on to Memo4.
    if (work->size() >= 4) {
        work->emplace(base + u"0", nullptr);
        work->emplace(base + u"A", nullptr);
        n = static_cast<long long>(work->CountBetween(base + u"0", base + u"A")) - 1;
        // Stepping down stops at the first number that is taken, or at 0.
        while (n > 0 && !work->count(numbered(n)))
            --n;
    }
    // Number 0 is skipped whenever the base0 probe is present, since the probe counts as taken.
    while (work->count(numbered(n)))
        ++n;
    const String name = numbered(n);
    SetName(name);
    // The new name goes into this tree's index. With a different default report, that report's
    // index only took part in the search.
    TfrxNameIndex* target = (!defaultReport || own == work) ? work : own;
    if (target) {
        auto [it, added] = target->emplace(name, this);
        if (!added && !it->second)
            it->second = this;
    }
}

// ---- Geometry -----------------------------------------------------------------------------

void TfrxComponent::SetLeft(long double value) {
    // Moves are refused only while designing with rfDontMove. Outside the designer the value is
    // always stored.
    if (!(IsDesigning() && Restrictions().Contains(rfDontMove)))
        FLeft = value;
}

void TfrxComponent::SetTop(long double value) {
    if (!(IsDesigning() && Restrictions().Contains(rfDontMove)))
        FTop = value;
}

void TfrxComponent::SetWidth(long double value) {
    if (IsDesigning() && Restrictions().Contains(rfDontSize))
        return;
    // Children are anchored only when there are any and the size changes by more than 0.01. The
    // change is taken from the old width, before it is stored.
    if (FObjects.Count() > 0 && std::fabs(double(value - FWidth)) > 0.01)
        AnchorChildren(value - FWidth, 0);
    FWidth = value;
}

void TfrxComponent::SetHeight(long double value) {
    if (IsDesigning() && Restrictions().Contains(rfDontSize))
        return;
    // The same as SetWidth, for the vertical change.
    if (FObjects.Count() > 0 && std::fabs(double(value - FHeight)) > 0.01)
        AnchorChildren(0, value - FHeight);
    FHeight = value;
}

// The order matters: each size setter anchors children by its own change, after the position has
// been set.
void TfrxComponent::SetBounds(long double left, long double top, long double width, long double height) {
    SetLeft(left);
    SetTop(top);
    SetWidth(width);
    SetHeight(height);
}

namespace {

// Whether a parent is a dialog page, asked on every level of every absolute position: the answer
// depends on the dynamic type alone, so each thread keeps it for its recent types.
bool IsDialogPage(const TfrxComponent* c) {
    thread_local TRecentTable<TTypeKey, bool, 5> recent;
    return recent.Get(TTypeKey{&typeid(*c)}, [c] { return InheritsFromClassName(c, u"TfrxDialogPage"); });
}

} // namespace

long double TfrxComponent::AbsLeft() const {
    // A child of a dialog page, like a root, uses its own Left. Example: a memo at Left 10 on a
    // band at 20, on a page at 0, has AbsLeft 30.
    if (!FParent || IsDialogPage(FParent))
        return FLeft;
    return FParent->AbsLeft() + FLeft;
}

long double TfrxComponent::AbsTop() const {
    if (!FParent || IsDialogPage(FParent))
        return FTop;
    return FParent->AbsTop() + FTop;
}

void TfrxComponent::AnchorChildren(long double dX, long double dY) {
    // Guards against this object being anchored again while it is anchoring its children.
    if (FAnchorsUpdating)
        return;
    FAnchorsUpdating = true;
    const TScopeExit done([this] { FAnchorsUpdating = false; });
    // The list is copied, so setters that change this object's children do not disturb the loop.
    const std::vector<TfrxComponent*> children = FObjects.Items();
    for (TfrxComponent* child : children) {
        if (child->FAnchorsUpdating)
            continue;
        const TfrxAnchors a = child->Anchors();
        // Anchored left and right, a child stretches by dX; anchored right only, it moves by dX.
        if (a.Contains(fraRight)) {
            if (a.Contains(fraLeft))
                child->SetWidth(child->Width() + dX);
            else
                child->SetLeft(child->Left() + dX);
        } else if (!a.Contains(fraLeft)) {
            // Anchored neither way, a child moves by dX divided by 1.18, rounded. For example, dX
            // 59 moves it by 50.
            child->SetLeft(child->Left() + (long double)Round(dX / 1.18L));
        }
        if (a.Contains(fraBottom)) {
            if (a.Contains(fraTop))
                child->SetHeight(child->Height() + dY);
            else
                child->SetTop(child->Top() + dY);
        } else if (!a.Contains(fraTop)) {
            child->SetTop(child->Top() + (long double)Round(dY / 1.18L));
        }
    }
}

bool TfrxComponent::IsContain(long double x, long double y) const {
    long double tx = 0, ty = 0;
    // A zero-width object gets 4 units of slack on each side, and otherwise a zero-height one gets
    // 4 above and below. For example, a vertical line at AbsLeft 100 is hit for x from 96 to 104.
    if (FWidth == 0)
        tx = 4;
    else if (FHeight == 0)
        ty = 4;
    const long double l = AbsLeft(), t = AbsTop();
    if (l - tx <= x && x <= l + FWidth + tx && t - ty <= y && y <= t + FHeight + ty)
        return true;
    // Outside its bounds, a point can still hit the object's in-place editors, which are given the
    // rounded bounds and point.
    if (!FComponentEditors)
        return false;
    const TRect bounds = Rect(int(Round(l)), int(Round(t)), int(Round(l + FWidth)), int(Round(t + FHeight)));
    return FComponentEditors->IsContain(bounds, int(Round(x)), int(Round(y)));
}

bool TfrxComponent::IsInRect(const TfrxRect& rect) const {
    long double l = AbsLeft(), t = AbsTop(), r = l + FWidth, b = t + FHeight;
    // Negative sizes are swapped into order. The overlap test is inclusive, so a rectangle that
    // only touches an edge counts.
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return l <= rect.Right && r >= rect.Left && t <= rect.Bottom && b >= rect.Top;
}

void TfrxComponent::AlignChildren(bool ignoreInvisible, TfrxMirrorControlModes mirrorModes) {
    if (FObjects.Count() == 0)
        return;
    // Only views (by class name) that are not hidden and, when ignoreInvisible is set, are visible
    // take part.
    const auto takesPart = [&](TfrxComponent* child) {
        return child && child->ClassTest(kIsViewByName) && child->GetAlign() != baHidden &&
               (!ignoreInvisible || child->Visible());
    };
    // Without mirroring, a child takes part only when it is aligned or holds objects: when none
    // does (a band of plain views, a page of bands), nothing below moves.
    if (mirrorModes.Empty()) {
        bool any = false;
        for (TfrxComponent* child : FObjects.Items())
            if ((child->GetAlign() != baNone || child->FObjects.Count() != 0) && takesPart(child)) {
                any = true;
                break;
            }
        if (!any)
            return;
    }
    struct Entry {
        String Key;
        TfrxComponent* Child;
    };
    std::vector<Entry> entries;
    std::vector<TfrxComponent*> parts;
    // The order by Left matters only to views aligned to the left, the right or the width; without
    // them the sort keys are not made.
    const bool ordered = std::any_of(FObjects.Items().begin(), FObjects.Items().end(), [&](TfrxComponent* child) {
        const TfrxAlign align = child->GetAlign();
        return (align == baLeft || align == baRight || align == baWidth) && takesPart(child);
    });
    for (TfrxComponent* child : FObjects.Items()) {
        // Without mirroring, an object that is not aligned and holds none is left as it is.
        if (mirrorModes.Empty() && child->GetAlign() == baNone && child->FObjects.Count() == 0)
            continue;
        if (!takesPart(child))
            continue;
        child->MirrorPosition(mirrorModes);
        parts.push_back(child);
        if (!ordered)
            continue;
        const long double left = child->Left();
        // Left is printed to a fixed width of nine with two decimals, so text order matches
        // numeric order. For example, Left 5 becomes "1     5.00" and Left 12.5 becomes "1
        // 12.50". The "0" prefix puts negative positions before all others.
        const String key =
            left >= 0 ? u"1" + Format(u"%9.2f", {double(left)}) : u"0" + Format(u"%9.2f", {double(-left)});
        entries.push_back({key, child});
    }
    // A stable sort keeps children with equal keys in their list order (duplicates accepted).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return CompareText(a.Key, b.Key) < 0; });
    // GetClientArea gives the room that left, right, bottom and client alignment measure from.
    const TfrxRect area = GetClientArea();
    // Only strict overlap counts (with 0.0001 tolerance), so objects that merely touch top to
    // bottom are not neighbours.
    auto overlapsVertically = [](TfrxComponent* a, TfrxComponent* b) {
        return b->AbsTop() < a->AbsTop() + a->Height() - 0.0001L && a->AbsTop() < b->AbsTop() + b->Height() - 0.0001L;
    };
    // Left to right, each left- or width-aligned child moves to the right edge of the nearest
    // earlier child beside it, or to area.Left. A width-aligned child takes only a neighbour whose
    // Left is not greater than its own.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        TfrxComponent* c = entries[i].Child;
        const TfrxAlign align = c->GetAlign();
        if (align != baLeft && align != baWidth)
            continue;
        TfrxComponent* neighbour = nullptr;
        for (std::size_t j = i; j-- > 0;) {
            TfrxComponent* n = entries[j].Child;
            if (overlapsVertically(c, n) && (align != baWidth || n->Left() <= c->Left())) {
                neighbour = n;
                break;
            }
        }
        c->SetLeft(neighbour ? neighbour->Left() + neighbour->Width() : area.Left);
    }
    // Right to left, each right- or width-aligned child meets the nearest later child beside it,
    // or area.Right. A right-aligned child moves there, while a width-aligned child stretches to
    // it, keeping the Left the first pass gave it.
    for (std::size_t i = entries.size(); i-- > 0;) {
        TfrxComponent* c = entries[i].Child;
        const TfrxAlign align = c->GetAlign();
        if (align != baRight && align != baWidth)
            continue;
        TfrxComponent* neighbour = nullptr;
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            TfrxComponent* n = entries[j].Child;
            if (overlapsVertically(c, n) && (align != baWidth || n->Left() + n->Width() >= c->Left() + c->Width())) {
                neighbour = n;
                break;
            }
        }
        const long double edge = neighbour ? neighbour->Left() : area.Right;
        if (align == baRight)
            c->SetLeft(edge - c->Width());
        else
            c->SetWidth(edge - c->Left());
    }
    for (TfrxComponent* c : parts) {
        switch (c->GetAlign()) {
        case baCenter:
            // Example: area.Right 200 and width 50 give Left 75.
            c->SetLeft((area.Right - c->Width()) / 2);
            break;
        case baBottom:
            c->SetTop(area.Bottom - c->Height());
            break;
        case baClient:
            c->SetLeft(area.Left);
            c->SetTop(area.Top);
            c->SetWidth(area.Right);
            c->SetHeight(area.Bottom);
            break;
        default:
            break;
        }
        // Each child aligns its own children after its own bounds are final.
        c->AlignChildren(ignoreInvisible, mirrorModes);
    }
}

void TfrxComponent::MirrorPosition(TfrxMirrorControlModes mirrorModes) {
    // Selection exists only in the designer and preview: here no object is selected.
    if (mirrorModes.Contains(mcmOnlyAllowed) && !FAllowMirrorMode)
        return;
    // Content is mirrored even for a root, which has no parent to mirror its position against.
    MirrorContent(mirrorModes);
    if (!FParent)
        return;
    const bool leaf = FObjects.Count() == 0;
    // The class is asked only when a mode mirrors bands (most runs mirror nothing).
    const auto band = [this] { return InheritsFromClassName(this, u"TfrxBand"); };
    if ((mirrorModes.Contains(mcmRTLObjects) && leaf) || (mirrorModes.Contains(mcmRTLBands) && band()))
        SetLeft(FParent->Width() - (FLeft + FWidth));
    if ((mirrorModes.Contains(mcmBTTObjects) && leaf) || (mirrorModes.Contains(mcmBTTBands) && band()))
        SetTop(FParent->Height() - (FTop + FHeight));
}

// Returns the deepest object under the point that could take isCanContain as a child, or nullptr.
TfrxComponent* TfrxComponent::GetContainedComponent(long double x, long double y, TfrxComponent* isCanContain) {
    const bool inside = IsContain(x, y);
    // An object with children is searched even when the point is outside it, since children may
    // lie beyond its bounds.
    if (!inside && FObjects.Count() == 0)
        return nullptr;
    TfrxComponent* found = nullptr;
    // Children are searched from the last listed to the first, and null bands never answer.
    for (int i = FObjects.Count() - 1; i >= 0 && !found; --i) {
        TfrxComponent* answer = FObjects.Get(i)->GetContainedComponent(x, y, isCanContain);
        if (answer && !InheritsFromClassName(answer, u"TfrxNullBand"))
            found = answer;
    }
    if (!found && (FObjects.Count() == 0 || inside))
        found = this;
    // An object refuses to be the answer when it is isCanContain itself or cannot accept it. A
    // null isCanContain is accepted anywhere.
    if (found == this && (isCanContain == this || !IsAcceptControl(isCanContain)))
        return nullptr;
    return found;
}

void TfrxComponent::GetContainedComponents(const TfrxRect& rect, TClass inheriteFrom,
                                           std::vector<TfrxComponent*>* components, bool selectContainers) {
    // A null list collects nothing.
    if (!components)
        return;
    const bool inRect = IsInRect(rect);
    if (!inRect && FObjects.Count() == 0)
        return;
    // Each object is added once. An object with children must itself lie in the rectangle, and an
    // objects container is added only at the top call, when selectContainers is set.
    if (std::find(components->begin(), components->end(), this) == components->end() &&
        (selectContainers || !FComponentStyle.Contains(csObjectsContainer)) && (FObjects.Count() == 0 || inRect) &&
        (!inheriteFrom || InheritsFrom(inheriteFrom)))
        components->push_back(this);
    // Children are always searched with selectContainers off.
    for (TfrxComponent* child : FObjects.Items())
        child->GetContainedComponents(rect, inheriteFrom, components, false);
}

bool TfrxComponent::IsAcceptControl(TfrxComponent* control) const {
    if (!control)
        return true;
    // A control is refused when this object takes no controls, when it is this object, when it
    // does not accept this object as its parent, or when its style has csContained.
    return IsAcceptControls() && control != this && control->IsAcceptAsChild(const_cast<TfrxComponent*>(this)) &&
           !control->frComponentStyle().Contains(csContained);
}

// ---- Fonts --------------------------------------------------------------------------------

void TfrxComponent::SetFont(const TFont& value) {
    // Assign sets off FontChanged, which passes the font on to children that inherit it.
    FFont->Assign(value);
    FParentFont = false;
}

void TfrxComponent::SetParentFont(bool value) {
    // Assign sets off FontChanged, which clears FParentFont, so the flag is stored only
    // afterwards.
    if (value && FParent)
        FFont->Assign(FParent->Font());
    FParentFont = value;
}

void TfrxComponent::FontChanged() {
    // Any change to this font, including one copied from the parent, ends inheritance here
    // (SetParentFont then sets it back). Children that still inherit receive the new font in turn.
    FParentFont = false;
    for (TfrxComponent* child : FObjects.Items())
        if (child->ParentFont())
            child->SetParentFont(true);
}

// ---- Flags --------------------------------------------------------------------------------

void TfrxComponent::SetIsDesigning(bool value) {
    if (value)
        FComponentState.Include(csFrxDesigning);
    else
        FComponentState.Exclude(csFrxDesigning);
}

void TfrxComponent::SetIsWriting(bool value) {
    if (value)
        FComponentState.Include(csFrxWriting);
    else
        FComponentState.Exclude(csFrxWriting);
}

bool TfrxComponent::IsLoading() const {
    // Either this object's own flag or the component-level csLoading state counts.
    return FIsLoading || ComponentState().Contains(csLoading);
}

TfrxDrawText& TfrxComponent::GetDrawTextObject() const {
    // A page read back from the prepared pages has no parent but knows its report: its views lay
    // their text out with that report's object, so exports on several threads do not all queue
    // for the process-wide one.
    if (TfrxComponent* report = GetGlobalReport())
        if (TfrxDrawText* own = report->ReportDrawText())
            return *own;
    return frxDrawText();
}

// ---- Interactive use ----------------------------------------------------------------------

bool TfrxComponent::InteractiveAllowed(const TfrxInteractiveEventsParams& params) const {
    // Events from the preview need ferAllowInPreview and no edit restriction; events from any
    // other sender are always allowed.
    return params.EventSender != esPreview || (FEditable.Contains(ferAllowInPreview) && !params.EditRestricted);
}

void TfrxComponent::PrepareEditors(const TfrxInteractiveEventsParams& params) {
    // Editors are looked up once and kept. Their owner and offsets are refreshed on every event.
    if (!FComponentEditors && params.EditorsList)
        FComponentEditors = frxFindComponentEditors(params.EditorsList, this);
    if (TfrxComponentEditorsManager* editors = FComponentEditors) {
        editors->SetComponent(this);
        editors->SetOffset(params.OffsetX, params.OffsetY, params.Scale);
    }
}

bool TfrxComponent::MouseDown(int x, int y, TMouseButton button, TShiftState shift,
                              TfrxInteractiveEventsParams& params) {
    if (!InteractiveAllowed(params))
        return false;
    PrepareEditors(params);
    // Editors see the event first, and when they take it, the object's own handler does not run.
    if (FComponentEditors && FComponentEditors->DoMouseDown(x, y, button, shift, params))
        return true;
    bool result = DoMouseDown(x, y, button, shift, params);
    // The flag is cleared before the parent is called, so the event goes one level up unless the
    // parent's handler sets it again. The parent's result replaces this object's.
    if (params.FireParentEvent && FParent && FParent->IsContain(x, y)) {
        params.FireParentEvent = false;
        result = FParent->MouseDown(x, y, button, shift, params);
    }
    return result;
}

bool TfrxComponent::MouseUp(int x, int y, TMouseButton button, TShiftState shift, TfrxInteractiveEventsParams& params) {
    if (!InteractiveAllowed(params))
        return false;
    PrepareEditors(params);
    if (FComponentEditors && FComponentEditors->DoMouseUp(x, y, button, shift, params))
        return true;
    bool result = DoMouseUp(x, y, button, shift, params);
    // Passed to the parent as in MouseDown.
    if (params.FireParentEvent && FParent && FParent->IsContain(x, y)) {
        params.FireParentEvent = false;
        result = FParent->MouseUp(x, y, button, shift, params);
    }
    return result;
}

bool TfrxComponent::MouseMove(int x, int y, TShiftState shift, TfrxInteractiveEventsParams& params) {
    if (!InteractiveAllowed(params))
        return false;
    PrepareEditors(params);
    if (FComponentEditors && FComponentEditors->DoMouseMove(x, y, shift, params))
        return true;
    bool result = DoMouseMove(x, y, shift, params);
    // Passed to the parent as in MouseDown.
    if (params.FireParentEvent && FParent && FParent->IsContain(x, y)) {
        params.FireParentEvent = false;
        result = FParent->MouseMove(x, y, shift, params);
    }
    return result;
}

bool TfrxComponent::MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos,
                               TfrxInteractiveEventsParams& params) {
    if (!InteractiveAllowed(params))
        return false;
    PrepareEditors(params);
    if (FComponentEditors && FComponentEditors->DoMouseWheel(shift, wheelDelta, mousePos, params))
        return true;
    bool result = DoMouseWheel(shift, wheelDelta, mousePos, params);
    // The parent is passed the event only when the wheel's mouse position lies inside it.
    if (params.FireParentEvent && FParent && FParent->IsContain(mousePos.X, mousePos.Y)) {
        params.FireParentEvent = false;
        result = FParent->MouseWheel(shift, wheelDelta, mousePos, params);
    }
    return result;
}

void TfrxComponent::MouseEnter(TfrxComponent* previousObject, TfrxInteractiveEventsParams& params) {
    // The flag is set before the check, so the object counts as entered even when its handlers may
    // not run.
    FMouseInView = true;
    // Ancestors not yet entered are entered first, so their handlers run before this one's,
    // outermost first.
    if (FParent && !FParent->FMouseInView)
        FParent->MouseEnter(previousObject, params);
    if (!InteractiveAllowed(params))
        return;
    PrepareEditors(params);
    DoMouseEnter(previousObject, params);
    if (FComponentEditors)
        FComponentEditors->InitializeUI(params);
}

void TfrxComponent::MouseLeave(int x, int y, TfrxComponent* nextObject, TfrxInteractiveEventsParams& params) {
    FMouseInView = false;
    // The parent is left too only while the pointer is also outside it.
    if (FParent && FParent->FMouseInView && !FParent->IsContain(x, y))
        FParent->MouseLeave(x, y, nextObject, params);
    if (!InteractiveAllowed(params))
        return;
    PrepareEditors(params);
    DoMouseLeave(x, y, nextObject, params);
    if (FComponentEditors)
        FComponentEditors->FinalizeUI(params);
}

void TfrxComponent::MouseClick(bool doubleClick, TfrxInteractiveEventsParams& params) {
    if (!InteractiveAllowed(params))
        return;
    PrepareEditors(params);
    DoMouseClick(doubleClick, params);
}

bool TfrxComponent::DragOver(TObject* source, int x, int y, TDragState state, bool& accept,
                             TfrxInteractiveEventsParams& params) {
    // Drag events skip InteractiveAllowed: editors and the object's own handler always see them.
    PrepareEditors(params);
    if (FComponentEditors && FComponentEditors->DoCustomDragOver(source, x, y, state, accept, params))
        return true;
    return DoDragOver(source, x, y, state, accept, params);
}

bool TfrxComponent::DragDrop(TObject* source, int x, int y, TfrxInteractiveEventsParams& params) {
    PrepareEditors(params);
    if (FComponentEditors && FComponentEditors->DoCustomDragDrop(source, x, y, params))
        return true;
    return DoDragDrop(source, x, y, params);
}

void TfrxComponent::SetIsSelected(bool value) {
    // Selecting only records the report's selection list; it does not add the object to that list.
    if (value) {
        const TfrxComponent* report = GetReport();
        FSelectList = report ? report->ReportSelectionList() : nullptr;
    } else if (TfrxSelectedObjectsList* list = FSelectList) {
        FSelectList = nullptr;
        list->Remove(this);
    }
}

// ---- TfrxReportComponent ------------------------------------------------------------------

TfrxReportComponent::TfrxReportComponent(TComponent* owner) : TfrxComponent(owner) {}

TfrxReportComponent::~TfrxReportComponent() {
    // The link is cleared before the shift object is told, so nothing reaches it through this
    // object afterwards.
    if (IfrxShiftObject* shift = FShiftObject) {
        FShiftObject = nullptr;
        shift->ComponentDestroyed(this);
    }
}

void TfrxReportComponent::InteractiveDraw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                                          long double offsetY, bool highlighted, TColor hlColor) {
    // FHighlighted holds only while Draw runs, and the guard resets it even if Draw throws.
    FHighlighted = highlighted;
    {
        const TScopeExit clear([this] { FHighlighted = false; });
        Draw(canvas, scaleX, scaleY, offsetX, offsetY);
    }
    // The highlight is drawn over the finished object when asked, or for a selected object outside
    // the designer.
    if (highlighted || (!IsDesigning() && IsSelected()))
        DrawHighlight(canvas, scaleX, scaleY, offsetX, offsetY, hlColor);
}

void TfrxReportComponent::DrawSelectionHandles(TCanvas& canvas, long double scaleX, long double scaleY,
                                               long double offsetX, long double offsetY, bool forceDraw) {
    if (!forceDraw && !(IsSelected() && IsDesigning()))
        return;
    const long double l = AbsLeft(), t = AbsTop();
    const int x = int(Round(offsetX + scaleX * l)), y = int(Round(offsetY + scaleY * t));
    const int x1 = int(Round(offsetX + scaleX * (l + Width()))), y1 = int(Round(offsetY + scaleY * (t + Height())));
    // Handle size follows the scale: 3 below 0.7, 5 up to 1.7, and 7 above.
    const int size = scaleX < 0.7L ? 3 : scaleX <= 1.7L ? 5 : 7;
    const int half = size / 2;
    const TPenData saved = canvas.Pen().Data();
    TPenData pen = saved;
    pen.Style = psSolid;
    pen.Width = 1;
    pen.Color = clWhite;
    // The XOR pen inverts pixels, so drawing the same handles again brings the canvas back.
    pen.Mode = pmXor;
    canvas.Pen().SetData(pen);
    // Each handle is filled line by line; a line leaves out its end pixel, so no pixel of a
    // handle is inverted twice.
    const auto handle = [&](int px, int py) {
        for (int row = 0; row < size; ++row) {
            canvas.MoveTo(px - half, py - half + row);
            // Example: at size 5, half is 2. Rows run from py - 2 to py + 2, and each row runs
            // from px - 2 to px + 3, which is not drawn, so px - 2 to px + 2 is covered.
            canvas.LineTo(px - half + size, py - half + row);
        }
    };
    // A line gets handles only at its two ends.
    const bool line = InheritsFromClassName(this, u"TfrxCustomLineView");
    handle(x, y);
    handle(x1, y1);
    if (!line) {
        handle(x1, y);
        handle(x, y1);
    }
    const TfrxSelectedObjectsList* list = SelectList();
    // Handles at the middle of each side are drawn when forced, or for a single selected object
    // that is not a line.
    if (forceDraw || (!line && list && list->Count() == 1)) {
        const int mx = (x + x1) / 2, my = (y + y1) / 2;
        handle(mx, y);
        handle(mx, y1);
        handle(x, my);
        handle(x1, my);
    }
    pen.Mode = pmCopy;
    canvas.Pen().SetData(pen);
}

void TfrxReportComponent::DrawWithChilds(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                                         long double offsetY, bool highlighted, bool isDesigning) {
    // Uses clNone as the highlight colour.
    InteractiveDraw(canvas, scaleX, scaleY, offsetX, offsetY, highlighted, clNone);
    DrawChilds(canvas, scaleX, scaleY, offsetX, offsetY, highlighted, isDesigning);
}

void TfrxReportComponent::DrawChilds(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                                     long double offsetY, bool highlighted, bool isDesigning) {
    // Only direct children that are report components are drawn, and their own children are not.
    for (TfrxComponent* child : Objects().Items()) {
        auto* c = dynamic_cast<TfrxReportComponent*>(child);
        if (!c)
            continue;
        // Each child is given the caller's designing state before it draws.
        c->SetIsDesigning(isDesigning);
        if (!c->IsOwnerDraw())
            c->InteractiveDraw(canvas, scaleX, scaleY, offsetX, offsetY, highlighted, clNone);
    }
}

namespace {

// The print steps copy and compare the bounds as bytes: loading and storing an extended number
// through the floating-point unit, four times for every object of every printed band, is slow.
static_assert(std::numeric_limits<long double>::digits == 64, "an x87 extended number");
constexpr std::size_t kExtendedBytes = 10; // the rest of a long double's room is padding

void CopyBits(long double& to, const long double& from) {
    // The copy takes the whole long double, padding included.
    std::memcpy(&to, &from, sizeof(long double));
}

// Whether two numbers have the same bits: then they are the same number (or the same NaN).
bool SameBits(const long double& a, const long double& b) {
    return std::memcmp(&a, &b, kExtendedBytes) == 0;
}

} // namespace

// FOriginalRect is used as Left, Top, Width, Height: its Right holds the width and its Bottom the
// height.
void TfrxReportComponent::BeforePrint() {
    // Kept for every object of every printed band.
    CopyBits(FOriginalRect.Left, FLeft);
    CopyBits(FOriginalRect.Top, FTop);
    CopyBits(FOriginalRect.Right, FWidth);
    CopyBits(FOriginalRect.Bottom, FHeight);
}

// The bands' bounds setters are TfrxBand's (which snap on a dot-matrix page) and TfrxComponent's.
template <class... Bands> constexpr bool BandsKeepTheBandsSetters() {
    return ((std::is_same_v<decltype(&Bands::SetLeft), void (TfrxBand::*)(long double)> &&
             std::is_same_v<decltype(&Bands::SetTop), void (TfrxBand::*)(long double)> &&
             std::is_same_v<decltype(&Bands::SetWidth), void (TfrxComponent::*)(long double)> &&
             std::is_same_v<decltype(&Bands::SetHeight), void (TfrxBand::*)(long double)>)&&...);
}
// If any of these bands declared its own bounds setter, the build would stop here. AfterPrint's
// per-bound shortcut for kHasBandBounds relies on this.
static_assert(BandsKeepTheBandsSetters<TfrxNullBand, TfrxReportTitle, TfrxReportSummary, TfrxPageHeader, TfrxPageFooter,
                                       TfrxHeader, TfrxFooter, TfrxMasterData, TfrxDetailData, TfrxSubdetailData,
                                       TfrxDataBand4, TfrxDataBand5, TfrxDataBand6, TfrxGroupHeader, TfrxGroupFooter,
                                       TfrxChild, TfrxColumnHeader, TfrxColumnFooter, TfrxOverlay>());

// The memo view's bounds setters are TfrxComponent's, which only store the value.
static_assert(std::is_same_v<decltype(&TfrxMemoView::SetLeft), void (TfrxComponent::*)(long double)> &&
              std::is_same_v<decltype(&TfrxMemoView::SetTop), void (TfrxComponent::*)(long double)> &&
              std::is_same_v<decltype(&TfrxMemoView::SetWidth), void (TfrxComponent::*)(long double)> &&
              std::is_same_v<decltype(&TfrxMemoView::SetHeight), void (TfrxComponent::*)(long double)>);

void TfrxReportComponent::AfterPrint() {
    // Asked for every object of every printed band: a plain memo that kept its bounds would only
    // be given the values it has.
    // (Same bits are the same bounds; equal values of other bits, such as 0 and -0, are asked
    // for as numbers.)
    if (ClassTest(kHasPlainBounds) &&
        ((SameBits(FLeft, FOriginalRect.Left) && SameBits(FTop, FOriginalRect.Top) &&
          SameBits(FWidth, FOriginalRect.Right) && SameBits(FHeight, FOriginalRect.Bottom)) ||
         (Left() == FOriginalRect.Left && Top() == FOriginalRect.Top && Width() == FOriginalRect.Right &&
          Height() == FOriginalRect.Bottom)))
        return;
    // A band off a dot-matrix page given a bound it has would only store it again: only the
    // bounds the print moved are set (in SetBounds' order), saving the floating-point unit's
    // slow stores of the others.
    if (ClassTest(kHasBandBounds) && !(Parent() && Parent()->ClassTest(kIsDMPPage))) {
        if (!SameBits(FLeft, FOriginalRect.Left))
            SetLeft(FOriginalRect.Left);
        if (!SameBits(FTop, FOriginalRect.Top))
            SetTop(FOriginalRect.Top);
        if (!SameBits(FWidth, FOriginalRect.Right))
            SetWidth(FOriginalRect.Right);
        if (!SameBits(FHeight, FOriginalRect.Bottom))
            SetHeight(FOriginalRect.Bottom);
        return;
    }
    // Every other object is given all four bounds back through SetBounds, in its order.
    SetBounds(FOriginalRect.Left, FOriginalRect.Top, FOriginalRect.Right, FOriginalRect.Bottom);
}

TfrxRect TfrxReportComponent::GetRealBounds() {
    // Right and bottom are absolute: AbsLeft plus Width and AbsTop plus Height.
    return MakeFrxRect(AbsLeft(), AbsTop(), AbsLeft() + Width(), AbsTop() + Height());
}

} // namespace vgl
