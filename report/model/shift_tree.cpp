#include "report/model/shift_tree.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <queue>

namespace vgl {

namespace {

constexpr long double kTolerance = 1e-4L;

/// Open intervals merged where they overlap (touching ends stay apart: the point between them is
/// not covered).
class TCover {
public:
    /// Adds (lo, hi) and tells whether the merged interval holding it covers (from, to).
    bool AddAndCovers(long double lo, long double hi, long double from, long double to) {
        if (!(lo < hi))
            return false;
        auto it = FIntervals.lower_bound(lo);
        if (it != FIntervals.begin() && std::prev(it)->second > lo)
            --it;
        while (it != FIntervals.end() && it->first < hi) {
            if (it->second > lo) {
                lo = std::min(lo, it->first);
                hi = std::max(hi, it->second);
                it = FIntervals.erase(it);
            } else {
                ++it;
            }
        }
        FIntervals.emplace(lo, hi);
        return lo <= from && hi >= to;
    }

private:
    std::map<long double, long double> FIntervals;
};

bool Finite(const TfrxRectArea& a) {
    return std::isfinite(a.X) && std::isfinite(a.Y) && std::isfinite(a.X1) && std::isfinite(a.Y1);
}

} // namespace

std::vector<std::vector<std::size_t>> ShiftTreeChildren(std::span<const TfrxRectArea> areas,
                                                        std::span<const bool> hasHeight) {
    const std::size_t n = areas.size();
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<bool> hasParent(n, false);

    // The search below a node may stop early only when every later node's top is known to be at
    // least some value, and every width is not negative (the cover argument needs both).
    const bool canStop = std::all_of(areas.begin(), areas.end(),
                                     [](const TfrxRectArea& a) { return Finite(a) && a.X <= a.X1 && a.Y <= a.Y1; });
    std::vector<long double> lowestTopFrom(n + 1, 0);
    if (canStop && n > 0) {
        lowestTopFrom[n - 1] = areas[n - 1].Y;
        for (std::size_t j = n - 1; j-- > 0;)
            lowestTopFrom[j] = std::min(areas[j].Y, lowestTopFrom[j + 1]);
    }

    std::vector<std::size_t> between; // nodes after I that may block a pair (I, J)
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && !hasParent[i])
            continue;
        const TfrxRectArea& a = areas[i];
        const long double from = a.X + frxLengthTolerance, to = a.X1 - frxLengthTolerance;
        const bool mayStop = canStop && from < to;
        between.clear();
        TCover cover;
        // Blockers waiting until every later node lies far enough below them, by the top at which
        // they start to count for every later node.
        using TWaiting = std::pair<long double, std::size_t>;
        std::priority_queue<TWaiting, std::vector<TWaiting>, std::greater<>> waiting;
        std::vector<std::size_t> retry;

        for (std::size_t j = i + 1; j < n; ++j) {
            if (mayStop) {
                // A node below which every later node lies, clear of it vertically and more than
                // the tolerance below its top, blocks every later pair whose overlap it crosses;
                // once such nodes cross the whole width of I, no later node can be I's child.
                const long double floor = lowestTopFrom[j];
                auto counts = [&](std::size_t k) {
                    const TfrxRectArea& c = areas[k];
                    return floor >= c.Y1 - frxLengthTolerance && floor - c.Y > kTolerance;
                };
                bool covered = false;
                std::vector<std::size_t> stillWaiting;
                for (std::size_t k : retry)
                    if (!covered && counts(k))
                        covered = cover.AddAndCovers(areas[k].X + frxLengthTolerance, areas[k].X1 - frxLengthTolerance,
                                                     from, to);
                    else
                        stillWaiting.push_back(k);
                retry = std::move(stillWaiting);
                while (!covered && !waiting.empty() && waiting.top().first <= floor) {
                    const std::size_t k = waiting.top().second;
                    waiting.pop();
                    if (counts(k))
                        covered = cover.AddAndCovers(areas[k].X + frxLengthTolerance, areas[k].X1 - frxLengthTolerance,
                                                     from, to);
                    else
                        retry.push_back(k);
                }
                if (covered)
                    break;
            }

            const TfrxRectArea& rb = areas[j];
            if (!a.InterceptsY(rb) && a.Y < rb.Y && a.InterceptsX(rb)) {
                const TfrxRectArea x = *a.InterceptX(rb);
                bool blocked = false;
                for (auto k = between.rbegin(); k != between.rend() && !blocked; ++k) {
                    const TfrxRectArea& rc = areas[*k];
                    const bool considered = (hasHeight[j] && hasHeight[*k]) || rb.Y - rc.Y > kTolerance;
                    blocked = considered && !rc.InterceptsY(rb) && rc.InterceptsX(x);
                }
                if (!blocked) {
                    children[i].push_back(j);
                    hasParent[j] = true;
                }
            }

            // Only a node clear of I vertically and across part of its width can block a later pair.
            if (!rb.InterceptsY(a) && rb.InterceptsX(a)) {
                between.push_back(j);
                if (mayStop)
                    waiting.emplace(std::max(rb.Y1 - frxLengthTolerance, rb.Y), j);
            }
        }
    }
    return children;
}

} // namespace vgl
