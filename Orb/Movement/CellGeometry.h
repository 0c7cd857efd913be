// The 75-unit passability cells of searches: cell of a point and its centre, cost kind, nearest passable cell, octile distance, the straight and 8-connected cell walks, path runs and the scaling into a ring.
#pragma once

#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crGeomTypes.h"

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ORB {

class Terrain;

constexpr int32_t kPassCellSize = 75;

// A pass cell; (-1, -1) is the invalid cell.
struct PassCell {
    int32_t x = -1;
    int32_t y = -1;

    constexpr bool operator==(const PassCell&) const = default;
    // By x, then y: the order of a search's destination map.
    constexpr bool operator<(const PassCell& o) const { return x != o.x ? x < o.x : y < o.y; }
    constexpr bool IsValid() const { return !(x == -1 && y == -1); }
};
constexpr PassCell kInvalidCell{};

// (x / 75, y / 75); ptInvalidPos gives the invalid cell.
PassCell CellOf(const TAV::Point& pt);
// (75x + 37, 75y + 37) without height; the invalid cell gives ptInvalidPos.
TAV::Point CellCentre(const PassCell& c);
// 0 for a cell of the terrain's road map, else 4: the index into the selected class's costs.
int32_t CellCostKind(const PathfindConfig& config, const PassCell& c);
// The selected class's cost of leaving the cell; the road map is read only when roads cost
// otherwise than other cells.
inline int32_t CellCost(const PathfindConfig& config, const PassCell& c)
{
    return config.m_Costs[0] == config.m_Costs[4] ? config.m_Costs[4] : config.m_Costs[CellCostKind(config, c)];
}
bool IsRoadCell(const Terrain& terrain, const PassCell& c);
// Inside the pass grid and set in every pass map of the mask's bits 1, 2 and 4.
bool IsCellPassable(const Terrain& terrain, uint8_t uPassMask, const PassCell& c);

// The cell itself when it lies in the pass grid and is passable for the class; else the first
// passable cell of the square rings of side 2, 4, 6 ... below nSide (-1: the larger grid side),
// each walked from (x - r, y - r) along +x, +y, -x, -y; the invalid cell when none, when the cell
// is invalid or the class lies outside 0..6.
PassCell NearestPassableCell(const PathfindConfig& config, const PassCell& c, int32_t nSide, int32_t nClass);

bool IsCellInGrid(const Terrain& terrain, const PassCell& c);
// The ring order of NearestPassableCell with any test: the first cell inside the pass grid that
// passes it, the invalid cell when none or when c is invalid.
template <class Test>
PassCell FindCellInRings(const Terrain& terrain, const PassCell& c, int32_t nSide, Test&& test)
{
    if (!c.IsValid())
        return kInvalidCell;
    if (IsCellInGrid(terrain, c) && test(c))
        return c;
    if (nSide < 0)
        nSide = std::max(terrain.GetPMapWidth(), terrain.GetPMapHeight());
    static constexpr int32_t kLegs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int32_t nRing = 2; nRing < nSide; nRing += 2) {
        const int32_t r = nRing / 2;
        PassCell cur{c.x - r, c.y - r};
        for (const auto& leg : kLegs)
            for (int32_t i = 0; i < nRing; ++i) {
                if (IsCellInGrid(terrain, cur) && test(cur))
                    return cur;
                cur.x += leg[0];
                cur.y += leg[1];
            }
    }
    return kInvalidCell;
}

// The longer leg plus shorter x 1448 / 1024 minus the shorter (1448 / 1024 standing for the root
// of 2).
int32_t OctileDistance(const PassCell& a, const PassCell& b);
int32_t ChebyshevDistance(const PassCell& a, const PassCell& b);

// Every cell the segment a-b crosses passes the mask.
bool IsLineClear(const Terrain& terrain, uint8_t uPassMask, const TAV::Point& a, const TAV::Point& b);

// The 8-connected walk between two cells (Bresenham): the major axis is x when |dx| > |dy|, else y
// (diagonals and a single cell step along y); the minor coordinate at step k is k * dMinor / dMajor
// rounded to the nearest, halves rounded toward `to`, so (0, 0) -> (4, 1) passes (2, 1). The path
// smoothing's line test, its partial walks and every other cell line share this one walk.
class CellLineWalk {
public:
    CellLineWalk(const PassCell& from, const PassCell& to);
    // The cell after one more step; the walk stays on `to` once there.
    PassCell Next();
    // Steps from `from` to `to`.
    int32_t GetLength() const { return m_nMajor; }

private:
    PassCell m_cell;
    int32_t m_nMajor = 0;
    int32_t m_nMinor = 0;
    int32_t m_nError = 0;
    int32_t m_nStep = 0;
    int32_t m_nStepX = 0;
    int32_t m_nStepY = 0;
    bool m_bMajorX = true;
};

// Calls visit with each cell of the walk from `from` to `to`, both included, until it answers false.
template <class Visit>
void VisitLineCells(const PassCell& from, const PassCell& to, Visit&& visit)
{
    CellLineWalk walk(from, to);
    PassCell c = from;
    for (int32_t i = 0;; ++i) {
        if (!visit(c) || i == walk.GetLength())
            return;
        c = walk.Next();
    }
}

// Runs test on every cell of the walk from `from` to `to` (both included) until one fails; that
// cell, or the invalid cell when all pass.
template <class Test>
PassCell CellLineTest(const PassCell& from, const PassCell& to, Test&& test)
{
    PassCell failed = kInvalidCell;
    VisitLineCells(from, to, [&](const PassCell& c) {
        if (test(c))
            return true;
        failed = c;
        return false;
    });
    return failed;
}
// The cell reached after nSteps steps of the walk (at most its length).
PassCell WalkCellLine(const PassCell& from, const PassCell& to, int32_t nSteps);

// Whether a unit of the selected class goes straight from cell a to cell b: every cell of the walk
// passable and, when a and b are both road cells or both not, of that road state too. True when
// no cell blocks or the first that blocks is b itself; otherwise false with that cell in out (out
// untouched on true).
bool IsPathLineClear(const PathfindConfig& config, const PassCell& a, const PassCell& b, PassCell& out);
// The same answer for the path smoothing: the invalid cell when clear, else the blocking cell.
PassCell SmoothLineTest(const PathfindConfig& config, const PassCell& a, const PassCell& b);

// The first index after j whose cell cost differs from that of cells[j]; the last index when none.
size_t PathRunEnd(const PathfindConfig& config, const std::vector<PassCell>& cells, size_t j);

// v set to the 2-D length r; when rounding missed r, the first of the eight neighbouring vectors
// (+x, then counter-clockwise) whose length lies in [nMin, nMax] (0 bounds: none), else v + (1, -1).
TAV::Point ScaleIntoRing(TAV::Point v, int32_t r, int32_t nMin, int32_t nMax);

}  // namespace ORB
