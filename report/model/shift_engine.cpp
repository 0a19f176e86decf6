/*
 * Builds, per container, the structure that says which objects lie below which, records each
 * object's growth on its node and then moves the objects by it. PrepareShiftTree must run before
 * InitShiftAmount or ResetShiftAmount, since those do nothing for an object without a node;
 * ShiftObjects then reads FShiftAmount and writes FShiftedTo, FMinDist and FShifted on the nodes.
 * FContainers owns every structure. Structures whose container was freed move to FDestroyQueue,
 * which is emptied at the start of PrepareShiftTree and ShiftObjects and in the destructor.
 */
#include "report/model/shift_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/reflection_cast.h"
#include "report/foundation/utilities.h"
#include "report/model/bands.h"
#include "report/model/shift_tree.h"
#include "report/model/view.h"

namespace vgl {

namespace {

// Slack for comparing tops, bottoms and shift distances: in ShiftTreeNode a repeat visit that
// would change a node's distance by less than 1e-4 is skipped.
constexpr long double kTolerance = 1e-4L;

// A stand-in object that only supplies the rectangle of a tree's root.
class TShiftRootArea : public TfrxReportComponent {
public:
    // It has no owner and lives only on PrepareShiftTree's stack, so its link to the root node
    // must be cleared before it goes out of scope.
    TShiftRootArea() : TfrxReportComponent(nullptr) {}
    void Draw(TCanvas&, long double, long double, long double, long double) override {}
};

// The rectangle in absolute units: left 10, top 5, width 20, height 3 gives (10, 5, 30, 8).
TfrxRectArea AreaOf(const TfrxComponent& c) {
    const long double left = c.AbsLeft(), top = c.AbsTop();
    return TfrxRectArea(left, top, left + c.Width(), top + c.Height());
}

// A component that is not a view is treated as smAlways.
TfrxShiftMode ShiftModeOf(const TfrxComponent* c) {
    const auto* view = dynamic_cast<const TfrxView*>(c);
    return view ? view->ShiftMode() : smAlways;
}

bool IsBand(const TfrxComponent* c) {
    return InheritsFromClassName(c, u"TfrxBand");
}

} // namespace

// ---- Nodes -----------------------------------------------------------------------------------

TfrxShiftItem::TfrxShiftItem(TfrxShiftItem* parent) : FRefCount(parent ? 1 : 0) {}

// Unlike Add, this sets the object's ShiftObject to the new node.
TfrxShiftItem::TfrxShiftItem(TfrxShiftItem* parent, TfrxReportComponent* reportObject) : TfrxShiftItem(parent) {
    FReportObject = reportObject;
    if (reportObject)
        reportObject->SetShiftObject(this);
}

TfrxShiftItem::~TfrxShiftItem() {
    // The link is cleared only while it still points here, so a newer node given to the same
    // object stays linked.
    if (FReportObject && FReportObject->ShiftObject() == this)
        FReportObject->SetShiftObject(nullptr);
    for (TfrxShiftItem* child : FShiftChildren)
        if (child->FRefCount < 2)
            delete child; // the last parent frees the node
        else
            --child->FRefCount;
}

// A node listed by k parents ends with a count of k, which the destructors count down.
void TfrxShiftItem::AddExist(TfrxShiftItem* item) {
    FShiftChildren.push_back(item);
    ++item->FRefCount;
}

// The count starts at 1 because this node is passed as parent, even though it is not listed; the
// caller owns the node.
std::unique_ptr<TfrxShiftItem> TfrxShiftItem::Add(TfrxReportComponent* reportObject) {
    auto item = std::make_unique<TfrxShiftItem>(this);
    item->FReportObject = reportObject;
    return item;
}

// Only the first listing of the node is removed.
void TfrxShiftItem::DeleteClildren(TfrxShiftItem* item) {
    auto it = std::find(FShiftChildren.begin(), FShiftChildren.end(), item);
    if (it == FShiftChildren.end())
        return;
    FShiftChildren.erase(it);
    if (item->FRefCount < 2)
        delete item; // no other parent lists it
    else
        --item->FRefCount;
}

void TfrxShiftItem::ComponentDestroyed(TfrxReportComponent* component) {
    if (component == FReportObject)
        FReportObject = nullptr;
}

// A node whose object was freed reads 0 for its whole geometry, so in ShiftTreeNode its bottom is
// 0.
long double TfrxShiftItem::Left() const {
    return FReportObject ? FReportObject->Left() : 0;
}
long double TfrxShiftItem::Top() const {
    return FReportObject ? FReportObject->Top() : 0;
}
long double TfrxShiftItem::Width() const {
    return FReportObject ? FReportObject->Width() : 0;
}
long double TfrxShiftItem::Height() const {
    return FReportObject ? FReportObject->Height() : 0;
}

void TfrxShiftRootItem::ComponentDestroyed(TfrxReportComponent* component) {
    // Other components reaching this node are ignored; only the container's own destruction queues
    // the tree.
    if (component != FReportObject)
        return;
    TfrxShiftItem::ComponentDestroyed(component);
    if (FShiftEngine)
        FShiftEngine->ContainerToDestroyQueue(this);
}

TfrxShiftedObjectList::~TfrxShiftedObjectList() {
    if (FParentContainer && FParentContainer->ShiftObject() == this)
        FParentContainer->SetShiftObject(nullptr);
    Clear(); // frees the nodes while this list still exists
}

void TfrxShiftedObjectList::ComponentDestroyed(TfrxReportComponent* component) {
    if (component != FParentContainer)
        return;
    // Cleared first, so the destructor run from the queue leaves the freed container alone.
    FParentContainer = nullptr;
    if (FShiftEngine)
        FShiftEngine->ContainerToDestroyQueue(this);
}

// ---- Engine ----------------------------------------------------------------------------------

TfrxShiftEngineObject::~TfrxShiftEngineObject() {
    ClearDestroyQueue();
    Clear();
}

void TfrxShiftEngineObject::Clear() {
    // A structure being freed clears its container's link; the list is emptied first so that no
    // notice reaches a half-freed list.
    auto containers = std::move(FContainers);
    // A moved-from vector is only valid, not surely empty; clearing it means
    // ContainerToDestroyQueue, called while structures are freed, finds no entry.
    FContainers.clear();
    containers.clear();
}

void TfrxShiftEngineObject::ClearContainer(TfrxReportComponent* container) {
    if (!container || !container->ShiftObject())
        return;
    auto it = std::find_if(FContainers.begin(), FContainers.end(),
                           [&](const auto& entry) { return entry.get() == container->ShiftObject(); });
    if (it == FContainers.end())
        return;
    // The entry is taken out and the link cleared before freeing, so the structure's destructor
    // finds the link already null.
    auto structure = std::move(*it);
    FContainers.erase(it);
    container->SetShiftObject(nullptr);
    structure.reset();
}

// A structure this engine did not build is not queued.
void TfrxShiftEngineObject::ContainerToDestroyQueue(IfrxShiftObject* structure) {
    auto it = std::find_if(FContainers.begin(), FContainers.end(),
                           [&](const auto& entry) { return entry.get() == structure; });
    if (it != FContainers.end())
        FDestroyQueue.push_back(std::move(*it)); // the entry stays, as none
}

void TfrxShiftEngineObject::ClearDestroyQueue() {
    // Same order as Clear: a structure freed here cannot reach the vector being freed.
    auto queue = std::move(FDestroyQueue);
    FDestroyQueue.clear();
    queue.clear();
}

void TfrxShiftEngineObject::InitShiftAmount(TfrxReportComponent* object, long double shiftAmount) {
    IfrxShiftObject* shift = object ? object->ShiftObject() : nullptr;
    TfrxShiftItem* node = shift ? shift->AsShiftItem() : nullptr;
    if (!node)
        return;
    // Marks the node unvisited with no move yet, so the next ShiftObjects places it afresh;
    // ShiftTreeNode locks anchors again only when it moves it.
    node->FShiftAmount = shiftAmount;
    node->FShiftedTo = 0;
    object->UnlockAnchorsUpdate();
    node->FMinDist = 0;
    node->FShifted = false;
}

void TfrxShiftEngineObject::ResetShiftAmount(TfrxReportComponent* object) {
    IfrxShiftObject* shift = object ? object->ShiftObject() : nullptr;
    TfrxShiftItem* node = shift ? shift->AsShiftItem() : nullptr;
    if (!node)
        return;
    // Asked for every object of every printed band: the numbers are written as bytes (all zero
    // bytes are 0), as storing an extended number through the floating-point unit is slow.
    std::memset(&node->FShiftAmount, 0, sizeof(long double));
    std::memset(&node->FShiftedTo, 0, sizeof(long double));
    object->UnlockAnchorsUpdate();
    std::memset(&node->FMinDist, 0, sizeof(long double));
    node->FShifted = false;
}

void TfrxShiftEngineObject::PrepareShiftTree(TfrxReportComponent* container) {
    ClearDestroyQueue();
    // A container that already has a structure keeps it, so it is built once per run.
    if (!container || container->ShiftObject())
        return;
    const auto* band = dynamic_cast<const TfrxBand*>(container);
    if (band && band->ShiftEngine == seDontShift)
        return;

    auto list = std::make_unique<TfrxShiftedObjectList>(this);
    const long double width = container->Width();
    // A container of width 0 or less gets an empty structure.
    if (width > 0)
        for (TfrxComponent* child : container->Objects().Items()) {
            auto* object = dynamic_cast<TfrxReportComponent*>(child);
            if (!object)
                continue;
            const long double left = object->Left(), right = object->Left() + object->Width();
            // An object counts when its left or right edge lies within the width: with width 100,
            // left -20 and width 30 is kept (right 10), but left -50 and width 200 is dropped,
            // because neither edge is inside.
            if ((left >= 0 && left <= width) || (right >= 0 && right <= width))
                list->AppendObject(object->Top(), new TfrxShiftItem(nullptr, object));
        }
    list->SortList();

    if (band && band->ShiftEngine == seLinear) {
        // The linear list owns its nodes and frees them with itself.
        list->SetFreeObjects(true);
        list->SetParentContainer(container);
        container->SetShiftObject(list.get());
        FContainers.push_back(std::move(list));
        return;
    }

    // Tree. The root's area lies across the container's width above every object, so that each
    // object is below it (an object at the container's upper edge too).
    long double top = container->AbsTop();
    for (int i = 0; i < list->Count(); ++i)
        top = std::min(top, list->Node(i)->ReportObject()->AbsTop());
    TShiftRootArea area;
    // The top passed is two units above the highest top found, so the root's area ends above every
    // object.
    area.SetBounds(container->AbsLeft(), top - 2, width + 1, 1);
    // The root takes the area's ShiftObject for now; the link is moved to the container once the
    // tree is built.
    auto root = std::make_unique<TfrxShiftRootItem>(this, &area);

    std::vector<TfrxShiftItem*> nodes{root.get()};
    std::vector<TfrxRectArea> areas{AreaOf(area)};
    // std::vector<bool> has no data(): the flags go in a plain array.
    auto hasHeight = std::make_unique<bool[]>(std::size_t(list->Count()) + 1);
    hasHeight[0] = true;
    for (int i = 0; i < list->Count(); ++i) {
        TfrxReportComponent* object = list->Node(i)->ReportObject();
        nodes.push_back(list->Node(i));
        areas.push_back(AreaOf(*object));
        // A node of height 0 is flagged, and ShiftTreeChildren lets it block a pair only when the
        // tops differ by more than the tolerance.
        hasHeight[std::size_t(i) + 1] = object->Height() > 0;
    }
    // The list does not free its objects, so the nodes survive; the list itself is freed when the
    // function returns.
    list->Clear(); // the tree owns the nodes from here

    // Index 0 is the root and index i+1 is list node i, so the children indices map straight onto
    // nodes.
    const auto children = ShiftTreeChildren(areas, std::span<const bool>(hasHeight.get(), nodes.size()));
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t j : children[i])
            nodes[i]->AddExist(nodes[j]);
    // Index 0 is skipped because the root is owned by its unique_ptr. A node nobody lists could
    // never be reached from the root.
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (nodes[i]->RefCount() == 0)
            delete nodes[i]; // no parent: clears the object's ShiftObject
    // The root already points to the area, so the area's link is cleared here before the area is
    // destroyed.
    area.SetShiftObject(nullptr);
    root->SetReportObject(container);
    container->SetShiftObject(root.get());
    FContainers.push_back(std::move(root));
}

void TfrxShiftEngineObject::ShiftObjects(TfrxReportComponent* container) {
    ClearDestroyQueue();
    if (!container)
        return;
    IfrxShiftObject* structure = container->ShiftObject();
    // A container without a structure, or whose band is seDontShift, is left as it is.
    if (auto* root = dynamic_cast<TfrxShiftRootItem*>(structure))
        ShiftTreeNode(root, 0);
    else if (auto* list = dynamic_cast<TfrxShiftedObjectList*>(structure))
        ShiftLinear(*list);
}

// x is how far this node has moved. The root is called with 0; a smAlways child with growth 5 is
// not moved and passes d = 5, and its own smAlways child then moves down 5 and passes 5 plus its
// own growth.
void TfrxShiftEngineObject::ShiftTreeNode(TfrxShiftItem* s, long double x) {
    TfrxReportComponent* r = s->ReportObject();
    s->FShifted = true;
    s->FShiftedTo = x;
    if (x != 0 && r)
        r->LockAnchorsUpdate();
    const bool hasParents = s->RefCount() > 0;
    const bool isRoot = dynamic_cast<TfrxShiftRootItem*>(s) != nullptr;
    const long double bottom = s->Top() + s->Height();

    for (int i = 0; i < s->Count(); ++i) {
        TfrxShiftItem* c = s->Items(i);
        TfrxReportComponent* o = c->ReportObject();
        if (!o)
            continue;
        const long double prev = c->FShiftedTo;
        long double d = prev;
        // FMinDist is the lowest parent bottom seen so far; a parent whose bottom is not lower
        // leaves the child where it is.
        if (c->FMinDist > 0 && hasParents && (c->FMinDist > bottom || !FloatsDiffer(c->FMinDist, bottom)))
            continue; // a parent at least as low has placed it
        // When this parent is lower, the earlier move, minus the child's own growth, is undone
        // before this parent places the child.
        if (c->FMinDist > 0 && hasParents && bottom > c->FMinDist && prev > 0)
            o->SetTop(o->Top() - (prev - c->FShiftAmount)); // the other parent's move is taken back
        else if (c->FShiftedTo != 0 && x != 0)
            o->SetTop(o->Top() - prev);

        const TfrxShiftMode mode = ShiftModeOf(o);
        if (mode == smAlways || x < 0) {
            o->SetTop(o->Top() + x);
            d = x + c->FShiftAmount;
        } else if (mode == smWhenOverlapped) {
            // Only an object that is not the container itself can overlap a child.
            if (!isRoot && r && !IsBand(r) && o->Top() < r->Top() + r->Height()) {
                const long double move = r->Top() + r->Height() - o->Top();
                o->SetTop(r->Top() + r->Height());
                d = move + c->FShiftAmount;
            }
        } else {
            // smDontShift: the child stays put, and only its own growth reaches its children.
            d = c->FShiftAmount;
        }
        if (hasParents)
            c->FMinDist = std::max(bottom, c->FMinDist);
        // Revisiting only unvisited nodes, or nodes whose distance changed by at least the
        // tolerance, stops the walk from repeating work in subtrees shared by several parents.
        if (!c->FShifted || std::fabs((double)(c->FShiftedTo - d)) >= (double)kTolerance)
            ShiftTreeNode(c, d);
    }
}

void TfrxShiftEngineObject::ShiftLinear(TfrxShiftedObjectList& list) {
    const int count = list.Count();
    // Every later node is compared with every earlier one. Moves build up in FShiftedTo and are
    // applied only at the end, so the tops compared here are the unmoved ones.
    for (int i = 0; i < count; ++i) {
        TfrxShiftItem* a = list.Node(i);
        TfrxReportComponent* oa = a ? a->ReportObject() : nullptr;
        if (!oa)
            continue;
        const long double amount = a->FShiftAmount, moved = a->FShiftedTo;
        for (int j = i + 1; j < count; ++j) {
            TfrxShiftItem* b = list.Node(j);
            TfrxReportComponent* ob = b ? b->ReportObject() : nullptr;
            if (!ob)
                continue;
            const TfrxShiftMode mode = ShiftModeOf(ob);
            // A's bottom before growth is used: a with top 0, height 30 and growth 10 gives 20, so
            // b with top 20 still counts.
            if (mode == smDontShift || ob->Top() < oa->Top() + oa->Height() - amount - kTolerance)
                continue;
            if (mode == smWhenOverlapped && !(ob->Left() <= oa->Left() + oa->Width() - kTolerance &&
                                              oa->Left() <= ob->Left() + ob->Width() - kTolerance))
                continue;
            const long double bottom = moved + oa->Top() + oa->Height();
            long double t = b->FShiftedTo;
            // Growth pushes b to at least a's move plus the growth; a shrink with b not already
            // placed above a's bottom pulls it up to at most that.
            if (amount > 0 || (b->FShifted && t + ob->Top() < bottom))
                t = std::max(t, moved + amount);
            else
                t = std::min(t, moved + amount);
            // The rest of the later nodes are skipped for this a.
            if (b->FShifted && t + ob->Top() < b->FMinDist)
                break;
            b->FMinDist = std::max(bottom, b->FMinDist);
            b->FShiftedTo = t;
            b->FShifted = true;
        }
    }
    // Each top moves once, by the total gathered in FShiftedTo.
    for (int i = 0; i < count; ++i)
        if (TfrxShiftItem* node = list.Node(i); node && node->ReportObject())
            node->ReportObject()->SetTop(node->ReportObject()->Top() + node->FShiftedTo);
}

} // namespace vgl
