#pragma once
// What the service-definition model's sources share: rodl_model.cpp (entities, groups, includes,
// typed entities, complex entities, the library), rodl_types.cpp (structures, exceptions,
// enumerations), rodl_services.cpp (operations, service interfaces, services and event sinks) and
// rodl_uses.cpp (used definitions and the definition tool's operations on a library).

#include <functional>
#include <memory>
#include <set>

#include "platform/rtl/sysutils.h"
#include "remoting/core/rodl_model.h"

namespace vgl::rodl_detail {

inline constexpr const char16_t* SInvalidIndex = u"Invalid index %d";

inline bool Same(StringView a, StringView b) {
    return SameText(a, b);
}

/// A case-insensitive set of names.
struct NameLess {
    bool operator()(const String& a, const String& b) const { return CompareText(a, b) < 0; }
};
using TNameSet = std::set<String, NameLess>;

/// The kinds a library files its entities under (TRODLLibrary::KindOf, NthOfKind).
enum Kind { kArray, kEnum, kStruct, kService, kUse, kException, kEventSink, kGroup };

/// The library an entity belongs to, or nullptr (rodl_model.cpp).
TRODLLibrary* LibraryOrNone(const TRODLEntity& e);

/// A string list for item names, sorted and without duplicates when asked (rodl_types.cpp).
std::unique_ptr<TStringList> NewItemList(bool aIgnoreDuplicates);

/// Reports own items whose names an ancestor already uses (rodl_types.cpp).
void CheckAncestorItems(IROPluginMessages& aMessages, TRODLEntity& self, const std::vector<TRODLEntity*>& own,
                        const std::function<std::unique_ptr<TStringList>()>& ancestorItems, const String& ancestor);

} // namespace vgl::rodl_detail
