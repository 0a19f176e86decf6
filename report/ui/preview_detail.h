#pragma once
// What the preview's sources share: preview.cpp (the control, navigation, layout, progress),
// preview_outline.cpp (the outline tree) and preview_tabs.cpp (the tabs).

#include <algorithm>
#include <climits>

#include "platform/rtl/ustring.h"
#include "report/foundation/resource_strings.h"

namespace vgl {

class TfrxComponent;

namespace preview_detail {

inline String Res(const char16_t* key) {
    return frxResourcesInstance().Get(key);
}

inline int Saturate(long long v) {
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

/// The name a report's tab gets: its file name without the folder, else its name.
String TabNameOf(TfrxComponent* report);

/// Sort-menu tags (the image indexes of the entries) and tool-button tags.
inline constexpr int kImgAscending = 31, kImgDescending = 32, kImgUnsorted = 33;
inline constexpr int kTagSort = 0, kTagCollapse = 13, kTagExpand = 14;

} // namespace preview_detail

} // namespace vgl
