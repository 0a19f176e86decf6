// The shift tree's edges against a plain search of every pair and every node between them, on
// random layouts that provoke the tolerances: touching cells, lines of no width on cell borders,
// equal tops, objects without height, tops that differ by less than the tolerance.

#include "report/model/shift_tree.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace vgl {
namespace {

constexpr long double kTolerance = 1e-4L;

/// Every pair, every node between: the tree as it was first built.
std::vector<std::vector<std::size_t>> PlainChildren(const std::vector<TfrxRectArea>& areas,
                                                    const std::vector<char>& hasHeight) {
    const std::size_t n = areas.size();
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<bool> hasParent(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && !hasParent[i])
            continue;
        const TfrxRectArea& a = areas[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            const TfrxRectArea& rb = areas[j];
            if (a.InterceptsY(rb) || !(a.Y < rb.Y) || !a.InterceptsX(rb))
                continue;
            const TfrxRectArea x = *a.InterceptX(rb);
            bool blocked = false;
            for (std::size_t k = j - 1; k > i && !blocked; --k) {
                const TfrxRectArea& rc = areas[k];
                const bool considered = (hasHeight[j] && hasHeight[k]) || rb.Y - rc.Y > kTolerance;
                blocked = considered && !rc.InterceptsY(a) && !rc.InterceptsY(rb) && rc.InterceptsX(x);
            }
            if (!blocked) {
                children[i].push_back(j);
                hasParent[j] = true;
            }
        }
    }
    return children;
}

struct TLayout {
    std::vector<TfrxRectArea> Areas;
    std::vector<char> HasHeight;
};

/// A root strip above `count` objects on a coarse grid (so that edges touch and tops tie), some
/// moved by less than the tolerance, sorted by top rounded to hundredths as the engine sorts.
TLayout RandomLayout(std::mt19937& random, int count, bool negativeWidths) {
    auto coarse = [&](int steps) { return (long double)(random() % steps) * 2.5L; };
    std::vector<std::pair<long double, TfrxRectArea>> objects;
    for (int i = 0; i < count; ++i) {
        long double left = coarse(40), top = coarse(60);
        long double width = random() % 6 == 0 ? 0 : coarse(12) + 2.5L;
        long double height = random() % 6 == 0 ? 0 : coarse(6) + 2.5L;
        if (random() % 8 == 0)
            top += (random() % 2 ? 1 : -1) * 0.5L * kTolerance;
        if (random() % 8 == 0)
            left += (random() % 2 ? 1 : -1) * 2 * kTolerance;
        if (negativeWidths && random() % 10 == 0)
            width = -width;
        objects.emplace_back(top, TfrxRectArea(left, top, left + width, top + height));
    }
    std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return std::llround(a.first * 100) < std::llround(b.first * 100);
    });
    TLayout layout;
    layout.Areas.emplace_back(0, -2, 101, -1);
    layout.HasHeight.push_back(1);
    for (const auto& [top, area] : objects) {
        layout.Areas.push_back(area);
        layout.HasHeight.push_back(area.Y1 > area.Y);
    }
    return layout;
}

std::vector<std::vector<std::size_t>> Children(const TLayout& layout) {
    auto flags = std::make_unique<bool[]>(layout.HasHeight.size());
    std::copy(layout.HasHeight.begin(), layout.HasHeight.end(), flags.get());
    return ShiftTreeChildren(layout.Areas, std::span<const bool>(flags.get(), layout.HasHeight.size()));
}

struct TRandomCase {
    const char* Name;
    int Count;
    bool NegativeWidths;
};

class ShiftTreeRandom : public ::testing::TestWithParam<TRandomCase> {};

TEST_P(ShiftTreeRandom, SameEdgesAsThePlainSearch) {
    const TRandomCase& c = GetParam();
    std::mt19937 random(12345);
    for (int round = 0; round < 150; ++round) {
        const TLayout layout = RandomLayout(random, c.Count, c.NegativeWidths);
        ASSERT_EQ(Children(layout), PlainChildren(layout.Areas, layout.HasHeight)) << "round " << round;
    }
}

const TRandomCase kRandomLayouts[] = {
    {"Few", 6, false}, {"Some", 40, false}, {"Crowded", 200, false}, {"NegativeWidths", 40, true}};
INSTANTIATE_TEST_SUITE_P(Layouts, ShiftTreeRandom, ::testing::ValuesIn(kRandomLayouts), test::RowName());

TEST(ShiftTree, ALineOnTheBorderOfTwoCellsStaysBelowTheCellAbove) {
    // Two touching cells, then a line of no width exactly on their common border: neither cell
    // covers the border, so the line is a child of the cell above it even below the row.
    TLayout layout;
    layout.Areas = {TfrxRectArea(0, -2, 101, -1), TfrxRectArea(0, 0, 100, 10), TfrxRectArea(0, 20, 50, 30),
                    TfrxRectArea(50, 20, 100, 30), TfrxRectArea(50, 40, 50, 50)};
    layout.HasHeight = {1, 1, 1, 1, 1};
    const auto children = Children(layout);
    EXPECT_EQ(children, PlainChildren(layout.Areas, layout.HasHeight));
    EXPECT_EQ(children[1], (std::vector<std::size_t>{2, 3, 4}));
}

} // namespace
} // namespace vgl
