#pragma once
// Helpers the layout engine's source files share: class tests by name, the child list of a
// container reached without re-parenting (split parts and vertical pages list a band's objects
// part by part), and the outline and anchor entries a block moved to another column or page
// carries along. The engine's sources: engine.cpp (the run and band links), engine_pages.cpp
// (passes, pages and page copies), engine_data_loop.cpp, engine_groups.cpp (groups, drill-down,
// filler rows), engine_bands.cpp (band placement, keeping, new columns and pages),
// engine_split.cpp, engine_subreports.cpp and engine_vertical.cpp.

#include <cstdint>
#include <vector>

#include "platform/rtl/scope_guard.h"
#include "report/model/engine.h"
#include "report/model/report.h"
#include "report/model/report_component.h"

namespace vgl {

// Asked at every band and object the engine prints: inline in the engine's sources.
inline void TfrxEngine::SetCurObject(TfrxComponent* object) {
    if (FRep)
        FRep->SetCurObject(object);
}

} // namespace vgl

namespace vgl::engine_detail {

/// Lengths closer than this are equal for the layout.
inline constexpr long double kTolerance = 1e-4L;

/// A cast the engine asks of every band or object it prints, answered from the object's class
/// tests (`Test` is the test that answers dynamic_cast<T*>).
template <class T, std::uint32_t Test, class Source> T* TestedCast(Source* component) {
    return component && component->ClassTest(Test) ? static_cast<T*>(component) : nullptr;
}

/// The same cast answered from class tests already asked of the object (its ClassTests()).
template <class T, std::uint32_t Test, class Source> T* TestedCast(Source* component, std::uint32_t tests) {
    return (tests & Test) != 0 ? static_cast<T*>(component) : nullptr;
}

inline bool IsA(const TObject* object, const char16_t* className) {
    return object && InheritsFromClassName(object, className);
}

/// The child list of a container, reached so that parts of a band can list its objects without
/// re-parenting or renaming them.
struct TChildList : TfrxComponent {
    static TfrxObjectsNotifyList& Of(TfrxComponent& container) {
        constexpr auto list = &TChildList::ObjectsList;
        return (container.*list)();
    }
};

/// The container lists exactly `children`, in order; their Parent is not changed.
inline void SetChildren(TfrxComponent& container, const std::vector<TfrxComponent*>& children) {
    TfrxObjectsNotifyList& list = TChildList::Of(container);
    auto handler = std::move(list.OnNotify);
    list.OnNotify = nullptr;
    const TScopeExit restore([&] { list.OnNotify = std::move(handler); });
    while (list.Count() > 0)
        list.Extract(list.Get(list.Count() - 1));
    for (TfrxComponent* child : children)
        list.Add(child);
}

/// The outline's entries of `store` in the order they were added (each one is added as the last
/// child of an entry on the outline's last branch, so that order is the tree's pre-order).
std::vector<TfrxXMLItem*> OutlineEntries(TfrxCustomPreviewPages& store);

/// An entry (outline or anchor) moved to `page` and by `delta` pixels down.
void MoveEntry(TfrxXMLItem& item, int page, long double delta);

} // namespace vgl::engine_detail
