#pragma once
// The size of a characterisation scan: a test that compares a routine with a reference over
// random values draws a thousand of them by default and all of them when VGL_FULL_SCANS is set
// (ctest label "slow", see docs/DEVELOPING.md).

#include <algorithm>
#include <cstdlib>

namespace vgl::test {

inline int ScanCount(int full) {
    static const bool all = std::getenv("VGL_FULL_SCANS") != nullptr;
    return all ? full : std::min(full, 1000);
}

} // namespace vgl::test
