#pragma once
// Helpers the layout engine's source files share: class tests by name and the child list of a
// container reached without re-parenting (split parts and vertical pages list a band's objects
// part by part).

#include <vector>

#include "platform/rtl/scope_guard.h"
#include "report/model/report_component.h"

namespace vgl::engine_detail {

/// Lengths closer than this are equal for the layout.
inline constexpr long double kTolerance = 1e-4L;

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

} // namespace vgl::engine_detail
