#pragma once
// Readable failure messages for the geometry values the control tests compare.

#include <ostream>

#include "platform/graphics/geometry.h"

namespace vgl {

inline void PrintTo(const TRect& r, std::ostream* os) {
    *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}
inline void PrintTo(const TPoint& p, std::ostream* os) {
    *os << "(" << p.X << ", " << p.Y << ")";
}

} // namespace vgl
