#pragma once
// Who lies directly below whom in a container: the edges of the shift engine's tree, computed
// from the objects' rectangles alone.

#include <cstddef>
#include <span>
#include <vector>

#include "report/foundation/utilities.h"

namespace vgl {

/// The children of each node of a shift tree. Node 0 is the root, a strip above every object
/// across the container; the others are the container's objects in the order of their tops.
/// Node J is a child of node I (I < J) when I is the root or a child itself, the two do not
/// overlap vertically, I's top is above J's, they overlap horizontally, and no node between them
/// in the order lies across that horizontal overlap between the two without overlapping either
/// vertically (counting a node only when it and J both have a height, or J's top lies more than
/// 1e-4 below its top). `hasHeight[i]` tells whether node i's object has a height above 0.
/// Children are listed in order. Usually about linear in the number of nodes: the search below a
/// node stops once nodes below it cover its whole width.
std::vector<std::vector<std::size_t>> ShiftTreeChildren(std::span<const TfrxRectArea> areas,
                                                        std::span<const bool> hasHeight);

} // namespace vgl
