// The pass cells of searches: cells and centres, cost kinds, passability, the nearest passable cell, cell distances, the cell walks, path runs and the scaling into a ring.
#include "Orb/Movement/CellGeometry.h"

#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crPoint.h"

#include <algorithm>
#include <cstdlib>

namespace ORB {

// Maps world points to the pass grid and back, and answers what a path search asks of cells: cost
// kind, passability, distance and clear lines. CellLineWalk holds the stepping rule for lines
// between cells: WalkCellLine follows it part of the way, and IsPathLineClear tests its cells
// until one blocks. IsLineClear instead follows a segment between world points. A cell that may be
// absent comes back as kInvalidCell, so callers must check it before use.
PassCell CellOf(const TAV::Point& pt)
{
    if (pt == TAV::ptInvalidPos)
        return kInvalidCell;
    // Integer division truncates toward zero: 149 gives cell 1, and coordinates from -74 to 74 all
    // give cell 0.
    return PassCell{pt.x / kPassCellSize, pt.y / kPassCellSize};
}

TAV::Point CellCentre(const PassCell& c)
{
    if (!c.IsValid())
        return TAV::ptInvalidPos;
    // Half of 75 is cut to 37, so cell 1 has its centre at 112, which CellOf maps back to cell 1.
    return TAV::Point(kPassCellSize * c.x + kPassCellSize / 2, kPassCellSize * c.y + kPassCellSize / 2);
}

bool IsRoadCell(const Terrain& terrain, const PassCell& c)
{
    return terrain.m_pRoadMap && terrain.m_pRoadMap->Get(c.x, c.y);
}

int32_t CellCostKind(const PathfindConfig& config, const PassCell& c)
{
    // Without a terrain each cell counts as off-road.
    return config.m_pTerrain && IsRoadCell(*config.m_pTerrain, c) ? 0 : 4;
}

bool IsCellPassable(const Terrain& terrain, uint8_t uPassMask, const PassCell& c)
{
    // The unsigned casts turn a negative coordinate into a huge one, so a single comparison per
    // axis rejects both sides before the pass maps are read.
    return uint32_t(c.x) < uint32_t(terrain.GetPMapWidth()) && uint32_t(c.y) < uint32_t(terrain.GetPMapHeight()) &&
           terrain.IsPassableCell(uPassMask & kPassMapBits, c.x, c.y);
}

// Tests with the mask of nClass, which need not be the class selected in the config. The range
// check has to come before m_Classes is indexed.
PassCell NearestPassableCell(const PathfindConfig& config, const PassCell& c, int32_t nSide, int32_t nClass)
{
    const Terrain* pTerrain = config.m_pTerrain;
    if (!pTerrain || nClass < 0 || nClass >= kPfClassCount)
        return kInvalidCell;
    const uint8_t uMask = config.m_Classes[nClass].passMask;
    return FindCellInRings(*pTerrain, c, nSide, [&](const PassCell& cell) { return IsCellPassable(*pTerrain, uMask, cell); });
}

bool IsCellInGrid(const Terrain& terrain, const PassCell& c)
{
    return c.x >= 0 && c.y >= 0 && c.x < terrain.GetPMapWidth() && c.y < terrain.GetPMapHeight();
}

int32_t OctileDistance(const PassCell& a, const PassCell& b)
{
    const int32_t dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y);
    const int32_t nLong = std::max(dx, dy), nShort = std::min(dx, dy);
    // The diagonal part is truncated: legs of 7 and 3 give 7 + 3 * 1448 / 1024 - 3 = 7 + 4 - 3 =
    // 8.
    return nLong + (nShort * 1448) / 1024 - nShort;
}

int32_t ChebyshevDistance(const PassCell& a, const PassCell& b)
{
    // Equals the number of steps CellLineWalk takes between the two cells, so it can serve as a
    // step count for WalkCellLine.
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

bool IsLineClear(const Terrain& terrain, uint8_t uPassMask, const TAV::Point& a, const TAV::Point& b)
{
    TAV::CellLineIterator walk(a, b);
    TAV::Point cell;
    while (walk.Next(cell))
        if (!terrain.IsPassableCell(uPassMask & kPassMapBits, cell.x, cell.y))
            return false;
    return true;
}

CellLineWalk::CellLineWalk(const PassCell& from, const PassCell& to) : m_cell(from)
{
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    m_nStepX = dx < 0 ? -1 : 1;
    m_nStepY = dy < 0 ? -1 : 1;
    m_bMajorX = std::abs(dx) > std::abs(dy);
    m_nMajor = m_bMajorX ? std::abs(dx) : std::abs(dy);
    m_nMinor = m_bMajorX ? std::abs(dy) : std::abs(dx);
    // The sign of the error decides when the minor axis moves. From (0, 0) to (4, 1) it starts at
    // 4 - 2 = 2, falls to 0 after the first step, and the second step therefore moves y.
    m_nError = m_nMajor - 2 * m_nMinor;
}

PassCell CellLineWalk::Next()
{
    if (m_nStep == m_nMajor)
        return m_cell;
    ++m_nStep;
    // Zero counts as due, which is what rounds halves toward the target cell.
    const bool bMinor = m_nError <= 0;
    m_nError += bMinor ? 2 * m_nMajor - 2 * m_nMinor : -2 * m_nMinor;
    if (m_bMajorX) {
        m_cell.x += m_nStepX;
        if (bMinor)
            m_cell.y += m_nStepY;
    } else {
        m_cell.y += m_nStepY;
        if (bMinor)
            m_cell.x += m_nStepX;
    }
    return m_cell;
}

PassCell WalkCellLine(const PassCell& from, const PassCell& to, int32_t nSteps)
{
    CellLineWalk walk(from, to);
    PassCell c = from;
    // Stops at the target when nSteps exceeds the walk, and returns the start cell for zero or
    // negative steps.
    for (int32_t i = 0; i < nSteps && i < walk.GetLength(); ++i)
        c = walk.Next();
    return c;
}

bool IsPathLineClear(const PathfindConfig& config, const PassCell& a, const PassCell& b, PassCell& out)
{
    const Terrain& terrain = *config.m_pTerrain;
    const uint8_t uMask = config.m_Classes[config.m_nSelectedClass].passMask;
    const bool bRoadA = IsRoadCell(terrain, a);
    // The road state is held only when both ends share it; a line that joins road and open ground
    // is judged by passability alone. The config must have a terrain and a valid selected class.
    const bool bRoadRule = bRoadA == IsRoadCell(terrain, b);
    PassCell blocked = kInvalidCell;
    VisitLineCells(a, b, [&](const PassCell& c) {
        if (IsCellPassable(terrain, uMask, c) && (!bRoadRule || IsRoadCell(terrain, c) == bRoadA))
            return true;
        blocked = c;
        return false;
    });
    // The visit ends at the first failing cell, so when that cell is b, all cells before it have
    // passed.
    if (!blocked.IsValid() || blocked == b)
        return true;
    out = blocked;
    return false;
}

PassCell SmoothLineTest(const PathfindConfig& config, const PassCell& a, const PassCell& b)
{
    PassCell failed = kInvalidCell;
    return IsPathLineClear(config, a, b, failed) ? kInvalidCell : failed;
}

// The result is the first cell of the next run, not the last of this one: costs 10, 10, 4 from
// index 0 give 2. Index j must lie inside the path.
size_t PathRunEnd(const PathfindConfig& config, const std::vector<PassCell>& cells, size_t j)
{
    const int32_t nCost = CellCost(config, cells[j]);
    for (size_t i = j + 1; i < cells.size(); ++i)
        if (CellCost(config, cells[i]) != nCost)
            return i;
    return cells.size() - 1;
}

TAV::Point ScaleIntoRing(TAV::Point v, int32_t r, int32_t nMin, int32_t nMax)
{
    v.SetLen2D(r);
    // Rounding to whole coordinates can change the length, so it is measured again before v is
    // accepted.
    if (int64_t(TAV::Point::Length2D(v)) == r)
        return v;
    static constexpr int32_t kNudges[7][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}};
    for (const auto& n : kNudges) {
        const TAV::Point w(v.x + n[0], v.y + n[1]);
        const int64_t nLen = TAV::Point::Length2D(w);
        // With both bounds 0 the first nudge, (+1, 0), already qualifies.
        if (nLen >= nMin && (nMax == 0 || nLen <= nMax))
            return w;
    }
    // The eighth neighbour is returned without a length test, so the result can lie outside the
    // bounds.
    return TAV::Point(v.x + 1, v.y - 1);
}

}  // namespace ORB
