// Pass lines around a point: the nearest passable point, the wall runs, the wall configurations turned into the four directions, the merge rule and the clip against the point.
#include "Orb/Movement/PassLines.h"

#include "Orb/Movement/CellGeometry.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/WalkableSurfaces.h"

#include <algorithm>
#include <cassert>
#include <climits>

namespace ORB {

namespace {

using TAV::Point;

// Turns the land pass grid around a point into directed wall segments. GetPassLines drives the
// work: FindNearestPassable picks the centre cell, TraceDirection chooses wall configurations for
// one direction at a time, TraceWall measures them with MeasureWallRun and emits pieces through
// AddPassLine, and ClipPassLines fits the outline to the point. The tables are written for the up
// direction and turned for the other three. Points are relative corners until CollectCellPassLines
// scales them, so adding and merging must be finished before that step, and clipping must come
// after it.
constexpr int32_t kCell = kPassCellSize;

Point P2(int32_t x, int32_t y)
{
    return Point(x, y, TAV::nInvalidZ);
}

// a x b in 64 bits, so world coordinates of any size keep their sign.
int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return ax * by - ay * bx;
}
// (e - s) x (q - s): positive when q lies left of s -> e.
int64_t Side(const Point& s, const Point& e, const Point& q)
{
    // The first operand of each subtraction is widened, so the difference itself cannot overflow.
    // For s (0, 0), e (0, 1) and q (-1, 0) the result is 1: q lies left of the upward line.
    return Cross(int64_t(e.x) - s.x, int64_t(e.y) - s.y, int64_t(q.x) - s.x, int64_t(q.y) - s.y);
}

bool LandPassable(const Terrain& terrain, int32_t x, int32_t y)
{
    const PassGrid* pGrid = terrain.GetLandPassMap();
    // A terrain without a pass map counts as blocked everywhere.
    return pGrid && pGrid->Get(x, y);
}

int32_t GridColumns(const Terrain& terrain)
{
    return terrain.GetMapWidth() / kCell;
}
int32_t GridRows(const Terrain& terrain)
{
    return terrain.GetMapHeight() / kCell;
}

// The step helpers: the direction walked and the side the wall lies on.
struct WallRunDef {
    Point m_walk;
    Point m_wall;
};
// Indexed by WallRun, so the order must follow the enum. The rows are the four walks with a wall
// on either side, which makes the table closed under quarter turns; TurnRun relies on that.
constexpr WallRunDef kWallRuns[] = {
    {{0, 1}, {1, 0}},    // S1
    {{0, -1}, {1, 0}},   // S2
    {{-1, 0}, {0, 1}},   // S3
    {{1, 0}, {0, 1}},    // S4
    {{0, -1}, {-1, 0}},  // S5
    {{0, 1}, {-1, 0}},   // S6
    {{1, 0}, {0, -1}},   // S7
    {{-1, 0}, {0, -1}},  // S8
};

// The wall configurations as the up direction sees them. Walked cells run from the start cell
// along `along` (the forward helper) and against it (the backward one); W(s) = base + s * along
// is the wall line at s and W(s) + across the point one cell across, on the passable side.
struct WallConfigDef {
    Point m_start;
    Point m_base;
    Point m_along;
    Point m_across;
    WallRun m_eForward;
    WallRun m_eBackward;
};
// Indexed by WallConfig, so the order must follow that enum. In the near wall row, for example,
// W(s) is (s, 1) and the passable side is one lower, at y = 0, the lower edge of the start cell
// (0, 0).
constexpr WallConfigDef kWallConfigs[] = {
    {{0, 1}, {0, 1}, {0, 1}, {1, 0}, WallRun::S6, WallRun::S5},     // left side wall, x = 0
    {{0, 1}, {1, 1}, {0, 1}, {-1, 0}, WallRun::S1, WallRun::S2},    // right side wall, x = 1
    {{0, 1}, {0, 2}, {1, 0}, {0, -1}, WallRun::S4, WallRun::S3},    // far wall, y = 2
    {{0, 0}, {0, 1}, {1, 0}, {0, -1}, WallRun::S4, WallRun::S3},    // near wall, y = 1
    {{-1, 1}, {-1, 2}, {1, 0}, {0, -1}, WallRun::S4, WallRun::S3},  // left ledge, y = 2
    {{-1, 1}, {0, 1}, {0, 1}, {-1, 0}, WallRun::S1, WallRun::S2},   // left flank, x = 0
    {{1, 1}, {1, 2}, {1, 0}, {0, -1}, WallRun::S4, WallRun::S3},    // right ledge, y = 2
    {{1, 1}, {1, 1}, {0, 1}, {1, 0}, WallRun::S6, WallRun::S5},     // right flank, x = 1
};

// The up frame turned about the centre cell's middle into direction eDir: corners, cell
// offsets (a cell named by its lower corner) and plain vectors.
Point TurnCorner(TraceDir eDir, const Point& p)
{
    // Corners turn about (1/2, 1/2), hence the 1 in the formulas: facing right, the top left
    // corner (0, 1) becomes the top right corner (1, 1).
    switch (eDir) {
    case TraceDir::Up: return P2(p.x, p.y);
    case TraceDir::Right: return P2(p.y, 1 - p.x);
    case TraceDir::Down: return P2(1 - p.x, 1 - p.y);
    case TraceDir::Left: return P2(1 - p.y, p.x);
    }
    return p;
}
Point TurnVector(TraceDir eDir, const Point& v)
{
    switch (eDir) {
    case TraceDir::Up: return P2(v.x, v.y);
    case TraceDir::Right: return P2(v.y, -v.x);
    case TraceDir::Down: return P2(-v.x, -v.y);
    case TraceDir::Left: return P2(-v.y, v.x);
    }
    return v;
}
Point TurnCell(TraceDir eDir, const Point& c)
{
    // A cell's offset turns like a vector, because the middles of the cells turn and the centre
    // cell must stay (0, 0). The cell ahead, (0, 1), becomes (1, 0) facing right; turned as a
    // corner it would wrongly give (1, 1).
    switch (eDir) {
    case TraceDir::Up: return P2(c.x, c.y);
    case TraceDir::Right: return P2(c.y, -c.x);
    case TraceDir::Down: return P2(-c.x, -c.y);
    case TraceDir::Left: return P2(-c.y, c.x);
    }
    return c;
}
// The helper whose walk and wall side are those of eRun turned.
WallRun TurnRun(TraceDir eDir, WallRun eRun)
{
    // Turned right, S6 (walk up, wall on the left) has walk (1, 0) and wall (0, 1), which is S4.
    const WallRunDef& def = kWallRuns[int(eRun)];
    const Point walk = TurnVector(eDir, def.m_walk), wall = TurnVector(eDir, def.m_wall);
    for (int i = 0; i < 8; ++i)
        if (kWallRuns[i].m_walk.x == walk.x && kWallRuns[i].m_walk.y == walk.y && kWallRuns[i].m_wall.x == wall.x &&
            kWallRuns[i].m_wall.y == wall.y)
            return WallRun(i);
    return eRun;
}

Point Scaled(const Point& v, int32_t k)
{
    return P2(v.x * k, v.y * k);
}
Point Plus(const Point& a, const Point& b)
{
    return P2(a.x + b.x, a.y + b.y);
}

// Adds the line oriented so that q, a point on the passable side, lies on its left.
void AddOriented(PassLineList& lines, const Point& a, const Point& b, const Point& q)
{
    // When q lies on the line itself, the order given is kept.
    if (Side(a, b, q) >= 0)
        AddPassLine(lines, a, b);
    else
        AddPassLine(lines, b, a);
}

}  // namespace

Point FindNearestPassable(const Terrain& terrain, const Point& pt, int32_t nRadius)
{
    const int32_t W = GridColumns(terrain), H = GridRows(terrain);
    const int32_t c = pt.x / kCell, r = pt.y / kCell;
    auto innerColumn = [W](int32_t x) { return x >= 1 && x <= W - 2; };
    auto innerRow = [H](int32_t y) { return y >= 1 && y <= H - 2; };
    if (innerColumn(c) && innerRow(r) && LandPassable(terrain, c, r))
        return pt;

    Point from = pt;
    // A point without a height gets the walkable one, as the candidates do, so both points handed
    // to Dist2 carry a z.
    if (!from.HasZ())
        from.z = WalkableSurfaces::GetWalkableZ(pt.x, pt.y, 0, nullptr, false, -1);
    // The radius is rounded up to whole cells: 75 gives one ring, 76 gives two. The sum is made in
    // 64 bits so that a huge radius does not overflow. Without a radius the rings can span the
    // whole grid.
    const int32_t nRings = nRadius > 0 ? int32_t((int64_t(nRadius) + kCell - 1) / kCell) : std::max(W, H);
    Point best(-1, -1, TAV::nInvalidZ);
    uint64_t uBest = UINT64_MAX;
    auto consider = [&](int32_t x, int32_t y) {
        if (!LandPassable(terrain, x, y))
            return;
        const int64_t ox = int64_t(x) * kCell, oy = int64_t(y) * kCell;
        // Clamping to 0..74 gives the cell's point nearest to pt while staying inside the cell.
        // For pt.x = 200, column 1 (75 to 149) gives 149 and column 4 gives 300.
        Point cand(int32_t(ox + std::clamp<int64_t>(pt.x - ox, 0, kCell - 1)),
                   int32_t(oy + std::clamp<int64_t>(pt.y - oy, 0, kCell - 1)), 0);
        cand.z = WalkableSurfaces::GetWalkableZ(cand.x, cand.y, 0, nullptr, false, -1);
        const uint64_t uDist = Point::Dist2(cand, from);
        if (uDist < uBest) {
            uBest = uDist;
            best = cand;
        }
    };
    for (int32_t i = 1; i <= nRings; ++i) {
        // A ring is two full rows, corners included, and then two columns without the corners, so
        // no cell is weighed twice. The bounds keep the scan off the grid's outer ring.
        const int32_t x0 = std::max(1, c - i), x1 = std::min(W - 2, c + i);
        for (int32_t y : {r - i, r + i})
            if (innerRow(y))
                for (int32_t x = x0; x <= x1; ++x)
                    consider(x, y);
        for (int32_t y = std::max(1, r - i + 1); y <= std::min(H - 2, r + i - 1); ++y) {
            if (innerColumn(c - i))
                consider(c - i, y);
            if (innerColumn(c + i))
                consider(c + i, y);
        }
        // No cell of a farther ring comes nearer than this.
        const uint64_t uRing = uint64_t(kCell) * uint64_t(i + 1);
        if (uBest <= uRing * uRing)
            break;
    }
    return best;
}

WallRunResult MeasureWallRun(const Terrain& terrain, WallRun eRun, const Point& cell)
{
    const WallRunDef& def = kWallRuns[int(eRun)];
    const bool bAlongX = def.m_walk.x != 0;
    const int32_t nSize = bAlongX ? GridColumns(terrain) : GridRows(terrain);
    const int32_t nStart = bAlongX ? cell.x : cell.y;
    const bool bUp = (bAlongX ? def.m_walk.x : def.m_walk.y) > 0;
    // The walk is held to two cells and to the grid: with 10 columns and a start at column 7, a
    // walk to the right gets min(2, 10 - 1 - 7 - 1) = 1 step.
    const int32_t nLimit = std::min(2, bUp ? nSize - 1 - nStart - 1 : nStart);
    // No room to walk gives the default result, one step without a corner, so the start cell's own
    // stretch of wall is still drawn.
    if (nLimit <= 0)
        return {};
    for (int32_t k = 1; k <= nLimit; ++k) {
        const Point walked = Plus(cell, Scaled(def.m_walk, k));
        // A blocked cell in the way closes the run with an inner corner, tested before the far
        // side of the wall; an open cell across the wall merely ends the wall there.
        if (!LandPassable(terrain, walked.x, walked.y))
            return {k, true};
        const Point across = Plus(walked, def.m_wall);
        if (LandPassable(terrain, across.x, across.y))
            return {k, false};
    }
    return {nLimit, false};
}

void AddPassLine(PassLineList& lines, const Point& start, const Point& end)
{
    if (start.x == end.x && start.y == end.y)
        return;
    // Corners 0 and 1 belong to the centre cell, so a line with both ends at 2 or more, or both
    // below 0, on one axis does not reach it. A far wall's straight piece along y = 2 is dropped,
    // while a bevel from (1, 2) to (2, 1) stays.
    if ((start.x >= 2 && end.x >= 2) || (start.x < 0 && end.x < 0) || (start.y >= 2 && end.y >= 2) ||
        (start.y < 0 && end.y < 0))
        return;
    for (int32_t i = 0; i < lines.m_nCount; i += 2) {
        Point& s = lines.m_points[size_t(i)];
        Point& e = lines.m_points[size_t(i) + 1];
        if (s.x == start.x && s.y == start.y) {
            // Held (0, 0) to (1, 0) and new (0, 0) to (1, 1): the new end lies left of the held
            // line, so the held end moves to (1, 1). The first line that shares a point settles
            // the matter, and the count does not grow.
            if (Side(s, e, end) > 0)
                e = P2(end.x, end.y);
            return;
        }
        if (e.x == end.x && e.y == end.y) {
            if (Side(end, s, start) < 0)
                s = P2(start.x, start.y);
            return;
        }
    }
    assert(lines.m_nCount + 2 <= kMaxPassLinePoints);
    lines.m_points[size_t(lines.m_nCount++)] = P2(start.x, start.y);
    lines.m_points[size_t(lines.m_nCount++)] = P2(end.x, end.y);
}

void TraceWall(const Terrain& terrain, const Point& centreCell, TraceDir eDir, WallConfig eConfig, PassLineList& lines)
{
    const WallConfigDef& def = kWallConfigs[int(eConfig)];
    const Point startCell = Plus(centreCell, TurnCell(eDir, def.m_start));
    // Both runs start from the same cell, whose stretch of wall is s = 0 to 1; the forward run
    // extends it upwards in s, the backward run downwards.
    const WallRunResult fwd = MeasureWallRun(terrain, TurnRun(eDir, def.m_eForward), startCell);
    const WallRunResult bwd = MeasureWallRun(terrain, TurnRun(eDir, def.m_eBackward), startCell);
    const Point base = TurnCorner(eDir, def.m_base), along = TurnVector(eDir, def.m_along);
    const Point across = TurnVector(eDir, def.m_across);
    auto wall = [&](int32_t s) { return Plus(base, Scaled(along, s)); };
    auto cross = [&](int32_t s) { return Plus(wall(s), across); };

    const int32_t F = fwd.m_nSteps, B = bwd.m_nSteps;
    // The wall reaches from 1 - B to F, and a corner gives up one unit at its end to the bevel.
    // With B = 1 and no corner, F = 2 and a corner, the straight piece runs from 0 to 1 and the
    // bevel from wall(1) to cross(2).
    const int32_t nLow = bwd.m_bCorner ? 2 - B : 1 - B;
    const int32_t nHigh = fwd.m_bCorner ? F - 1 : F;
    auto forwardBevel = [&] {
        if (fwd.m_bCorner)
            AddOriented(lines, wall(F - 1), cross(F), cross(F - 1));
    };
    auto backwardBevel = [&] {
        if (bwd.m_bCorner)
            AddOriented(lines, cross(1 - B), wall(2 - B), cross(2 - B));
    };
    auto straight = [&] {
        // With F = B = 1 and corners at both ends, nLow is 1 and nHigh 0: the bevels take up the
        // whole stretch and no straight piece is left.
        if (nHigh > nLow)
            AddOriented(lines, wall(nLow), wall(nHigh), cross(nLow));
    };
    // Pieces go in the order the outline runs, so a run's pieces join end to start.
    if (Cross(along.x, along.y, across.x, across.y) > 0) {
        // A positive product means the passable side lies left of `along`, so the outline runs
        // towards growing s. The right side wall, along (0, 1) and across (-1, 0), gives 1 and
        // comes this way; the left side wall gives -1 and runs the other way. Turning does not
        // change the sign.
        backwardBevel();
        straight();
        forwardBevel();
    } else {
        forwardBevel();
        straight();
        backwardBevel();
    }
}

void TraceDirection(const Terrain& terrain, const Point& centreCell, TraceDir eDir, PassLineList& lines)
{
    // Offsets are given as if facing up and turned into eDir, so (0, 1) is the cell ahead in
    // whichever direction is traced.
    auto pass = [&](int32_t dx, int32_t dy) {
        const Point c = Plus(centreCell, TurnCell(eDir, P2(dx, dy)));
        return LandPassable(terrain, c.x, c.y);
    };
    auto trace = [&](WallConfig eConfig) { TraceWall(terrain, centreCell, eDir, eConfig, lines); };
    // The right-hand side (x > 0 facing up) goes before the left.
    if (pass(0, 1)) {
        if (pass(0, 2)) {
            if (!pass(1, 1))
                trace(WallConfig::RightSideWall);
            if (!pass(-1, 1))
                trace(WallConfig::LeftSideWall);
        } else {
            // With the second cell ahead blocked, the far wall is traced alone; its bevels stand
            // for side walls that meet it.
            trace(WallConfig::FarWall);
        }
        return;
    }
    // The cell ahead is blocked from here on. Its right side matters if both the cell beside the
    // centre and the one diagonally ahead are passable; the cell beyond that, (1, 2), then decides
    // between following the flank at x = 1 and the ledge at y = 2. With the left side and the near
    // wall this makes at most three configurations.
    if (pass(1, 0) && pass(1, 1))
        trace(pass(1, 2) ? WallConfig::RightFlank : WallConfig::RightLedge);
    if (pass(-1, 0) && pass(-1, 1))
        trace(pass(-1, 2) ? WallConfig::LeftFlank : WallConfig::LeftLedge);
    trace(WallConfig::NearWall);
}

void CollectCellPassLines(const Terrain& terrain, const Point& centre, PassLineList& lines)
{
    const Point cell = P2(centre.x / kCell, centre.y / kCell);
    for (TraceDir eDir : {TraceDir::Left, TraceDir::Down, TraceDir::Right, TraceDir::Up})
        TraceDirection(terrain, cell, eDir, lines);
    // Every point in the list is scaled, so the list must hold no world points on entry. In cell
    // (4, 3) the corner (0, 2) becomes (300, 375).
    for (int32_t i = 0; i < lines.m_nCount; ++i) {
        Point& p = lines.m_points[size_t(i)];
        p = P2((cell.x + p.x) * kCell, (cell.y + p.y) * kCell);
    }
}

bool SegmentsCross(const Point& p, const Point& q, const Point& s, const Point& e)
{
    const int64_t qx = int64_t(q.x) - p.x, qy = int64_t(q.y) - p.y;
    const int64_t nE = Cross(int64_t(e.x) - p.x, int64_t(e.y) - p.y, qx, qy);
    const int64_t nS = Cross(int64_t(s.x) - p.x, int64_t(s.y) - p.y, qx, qy);
    // Goes on only when s and e lie on different sides of p-q; a zero counts with one fixed side.
    // For p (0, 0), q (0, 2), s (1, 1), e (-1, 1) the values are nE = -2 and nS = 2, then nP = 2
    // and nQ = -2, so they cross.
    if ((nE > 0 && nS >= 0) || (nE <= 0 && nS < 0))
        return false;
    const int64_t nP = Side(s, e, p), nQ = Side(s, e, q);
    return (nP < 0 && nQ > 0) || (nP >= 0 && nQ <= 0);
}

void ClipPassLines(PassLineList& lines, const Point& pt, const Point& centreCell)
{
    const int64_t ox = int64_t(pt.x / kCell) * kCell, oy = int64_t(pt.y / kCell) * kCell;
    const int32_t cx = centreCell.x * kCell, cy = centreCell.y * kCell;
    // These are the corners of the centre cell, which is not pt's own cell when that one is
    // blocked or on the outer ring.
    const Point corners[] = {P2(cx, cy), P2(cx + kCell, cy), P2(cx, cy + kCell), P2(cx + kCell, cy + kCell)};
    const Point p = P2(pt.x, pt.y);
    bool bLimits = false;
    Point L, R;
    int32_t nKept = 0;
    for (int32_t i = 0; i < lines.m_nCount; i += 2) {
        const Point s = lines.m_points[size_t(i)], e = lines.m_points[size_t(i) + 1];
        // A point exactly on a line is not behind it. A line with p behind it is dropped in either
        // case; it shapes the limits only if it separates p from a corner of the centre cell.
        if (Side(s, e, p) < 0) {
            const bool bCuts = std::any_of(std::begin(corners), std::end(corners),
                                           [&](const Point& c) { return SegmentsCross(p, c, s, e); });
            if (!bCuts)
                continue;
            if (!bLimits) {
                L = s;
                R = e;
                bLimits = true;
                continue;
            }
            // The limits widen to the outermost ends of the lines that hide p.
            if ((int64_t(p.x) - L.x) * (int64_t(s.y) - L.y) < (int64_t(p.y) - L.y) * (int64_t(s.x) - L.x))
                L = s;
            // Both tests are cross products: a start lying right of L -> p replaces L, and an end
            // lying left of R -> p replaces R.
            if ((int64_t(e.x) - R.x) * (int64_t(p.y) - R.y) < (int64_t(p.x) - R.x) * (int64_t(e.y) - R.y))
                R = e;
            continue;
        }
        // A line is kept if it comes within less than one cell of pt's cell on both axes. For a
        // cell starting at 300, ends at 225 and 225 are dropped, as are 450 and 450, while 225 and
        // 300 stay.
        auto beyond = [](int64_t a, int64_t b, int64_t o) {
            return (a >= o + 2 * kCell && b >= o + 2 * kCell) || (a <= o - kCell && b <= o - kCell);
        };
        if (beyond(s.x, e.x, ox) || beyond(s.y, e.y, oy))
            continue;
        // Kept lines are packed to the front of the same array. This is sound because nKept does
        // not pass i and s and e are copies.
        lines.m_points[size_t(nKept++)] = s;
        lines.m_points[size_t(nKept++)] = e;
    }
    lines.m_nCount = nKept;
    if (bLimits) {
        // Traced lines fill at most 72 of the 76 points, which leaves room for the four added
        // here.
        assert(lines.m_nCount + 4 <= kMaxPassLinePoints);
        lines.m_points[size_t(lines.m_nCount++)] = L;
        lines.m_points[size_t(lines.m_nCount++)] = p;
        lines.m_points[size_t(lines.m_nCount++)] = p;
        lines.m_points[size_t(lines.m_nCount++)] = R;
    }
}

int32_t GetPassLines(const Terrain& terrain, PassLineList& lines, const Point& pt)
{
    lines.m_nCount = 0;
    const Point centre = FindNearestPassable(terrain, pt, 0);
    Point centreCell = P2(pt.x / kCell, pt.y / kCell);
    // A point found lies in an inner cell, so its x is at least 75; the failure value has -1.
    if (centre.x > 0) {
        CollectCellPassLines(terrain, centre, lines);
        centreCell = P2(centre.x / kCell, centre.y / kCell);
    } else {
        // No passable inner cell anywhere: the map's edges are all there is to slide along.
        const int32_t W = GridColumns(terrain), H = GridRows(terrain);
        const int32_t col = pt.x / kCell, row = pt.y / kCell;
        // The inner max keeps the upper bound from falling below 1 on a tiny map, since std::clamp
        // is undefined when its bounds are reversed.
        auto rowY = [H](int64_t r) { return int32_t(std::clamp<int64_t>(r, 1, std::max(1, H - 1)) * kCell); };
        auto colX = [W](int64_t c) { return int32_t(std::clamp<int64_t>(c, 1, std::max(1, W - 1)) * kCell); };
        auto emit = [&](const Point& s, const Point& e) {
            lines.m_points[size_t(lines.m_nCount++)] = s;
            lines.m_points[size_t(lines.m_nCount++)] = e;
        };
        // The directions keep the map's inside on the left. On a tall enough map, pt (100, 1000)
        // is in row 13 and gets the line from (75, 1125) down to (75, 825). A point near a corner
        // gets a second line from the test on y, and one far from all edges gets none.
        if (pt.x < 2 * kCell)
            emit(P2(kCell, rowY(int64_t(row) + 2)), P2(kCell, rowY(int64_t(row) - 2)));
        else if (int64_t(pt.x) >= int64_t(W) * kCell - 2 * kCell)
            emit(P2((W - 1) * kCell, rowY(int64_t(row) - 2)), P2((W - 1) * kCell, rowY(int64_t(row) + 2)));
        if (pt.y < 2 * kCell)
            emit(P2(colX(int64_t(col) - 2), kCell), P2(colX(int64_t(col) + 2), kCell));
        else if (int64_t(pt.y) >= int64_t(H) * kCell - 2 * kCell)
            emit(P2(colX(int64_t(col) + 2), (H - 1) * kCell), P2(colX(int64_t(col) - 2), (H - 1) * kCell));
    }
    ClipPassLines(lines, pt, centreCell);
    return lines.m_nCount;
}

}  // namespace ORB
