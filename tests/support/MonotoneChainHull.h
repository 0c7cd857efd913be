// Andrew's monotone chain: the reference 2-D convex hull that the engine's gift wrapping is checked and timed against.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Tav/Core/crGeomTypes.h"

namespace TEST {

// The hull's corners (strict turns only) of the points' x and y, counter-clockwise from the
// lowest-leftmost point; an empty input gives an empty hull.
inline void MonotoneChainHull(std::vector<TAV::Point> p, std::vector<TAV::Point>& h)
{
    h.clear();
    if (p.empty())
        return;
    std::sort(p.begin(), p.end(), [](const TAV::Point& a, const TAV::Point& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    auto cross = [](const TAV::Point& o, const TAV::Point& a, const TAV::Point& b) {
        return (int64_t)(a.x - o.x) * (b.y - o.y) - (int64_t)(a.y - o.y) * (b.x - o.x);
    };
    h.assign(2 * p.size(), TAV::Point());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
}

}  // namespace TEST
