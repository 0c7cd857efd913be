// A textbook Dijkstra with a binary heap over the cells of a square grid, the oracle of the distance waves in tests and benchmarks.
#pragma once
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "Tav/Core/crGeomTypes.h"

namespace TEST {

// Textbook Dijkstra with a binary heap over n × n cells: entering a passable cell costs
// weight(cell) × step; diagonal moves ignore the cells beside them, as the waves do.
template <class Dist>
std::vector<Dist> Dijkstra(int32_t n, const std::vector<bool>& passable, const std::vector<Dist>& weight,
                           const std::vector<TAV::Point>& seeds, bool bDiagonal, Dist orth, Dist diag)
{
    std::vector<Dist> d(size_t(n) * n, Dist(-1));
    using Item = std::pair<Dist, int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (const TAV::Point& p : seeds) {
        if (p.x < 0 || p.y < 0 || p.x >= n || p.y >= n || !passable[size_t(p.y) * n + p.x])
            continue;
        d[size_t(p.y) * n + p.x] = 0;
        heap.push({0, p.y * n + p.x});
    }
    while (!heap.empty()) {
        auto [du, u] = heap.top();
        heap.pop();
        if (du != d[size_t(u)])
            continue;
        const int32_t x = u % n, y = u / n;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const bool bDiag = dx != 0 && dy != 0;
                if ((dx == 0 && dy == 0) || (bDiag && !bDiagonal))
                    continue;
                const int32_t nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= n || ny >= n || !passable[size_t(ny) * n + nx])
                    continue;
                const size_t v = size_t(ny) * n + nx;
                const Dist c = du + weight[v] * (bDiag ? diag : orth);
                if (d[v] == Dist(-1) || c < d[v]) {
                    d[v] = c;
                    heap.push({c, int32_t(v)});
                }
            }
    }
    return d;
}

}  // namespace TEST
