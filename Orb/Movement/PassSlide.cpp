// Clearance from avoid points, segment walks through the pass-line outline, slides along obstacles and between units, and the spot-set offsets.
#include "Orb/Movement/PassSlide.h"

#include "Orb/Movement/CellGeometry.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace ORB {

namespace {

using TAV::Point;

// Decides how far something can move across the terrain without crossing the pass-line outline or
// crowding the avoid points, and finds alternatives when the direct way fails. WalkSegment is the
// core: it cuts a segment into windows, tests each piece with SegmentCrossesLines and scores its
// end with GetClearance. SlideMove and SlideToDestRadius trace the lines around the start once,
// lend them to the walks they try and choose by the score. The spot functions do no walking: they
// test whole sets of points with IsGroundPassable and look for one common offset.
constexpr int32_t kSlideCell = kPassCellSize;
// The window a walk checks at once: its cell and this margin on every side.
constexpr int32_t kWindowMargin = 36;
constexpr int32_t kTurnStep = 300;
constexpr int32_t kHalfTurn = 10800;

int64_t SlideCross(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return ax * by - ay * bx;
}

// (a + b) in x and y, z invalid.
Point Add2D(const Point& a, const Point& b)
{
    return Point(Point::WrapAdd(a.x, b.x), Point::WrapAdd(a.y, b.y), TAV::nInvalidZ);
}

// Where the segment cur -> to leaves the window [x0, x1] x [y0, y1] that holds cur: the side
// towards `to` on x first, then on y; `to` when neither crossing lies on the window's edge.
Point WindowExit(const Point& cur, const Point& to, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    const int64_t dx = int64_t(to.x) - cur.x, dy = int64_t(to.y) - cur.y;
    // cur lies inside the window, so a target beyond an x side makes dx non-zero. Truncation pulls
    // the crossing towards cur: from (10, 10) to (310, 110) with x1 = 111, y is 10 + 100 * 101 /
    // 300 = 43.
    if (to.x < x0 || to.x > x1) {
        const int64_t xs = to.x > x1 ? x1 : x0;
        const int64_t y = cur.y + dy * (xs - cur.x) / dx;
        if (y >= y0 && y <= y1)
            return Point(int32_t(xs), int32_t(y), TAV::nInvalidZ);
    }
    if (to.y < y0 || to.y > y1) {
        const int64_t ys = to.y > y1 ? y1 : y0;
        const int64_t x = cur.x + dx * (ys - cur.y) / dy;
        if (x >= x0 && x <= x1)
            return Point(int32_t(x), int32_t(ys), TAV::nInvalidZ);
    }
    return Point(to.x, to.y, TAV::nInvalidZ);
}

bool SameXY(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

}  // namespace

bool IsGroundPassable(const Terrain& terrain, const Point& pt)
{
    if (pt.x < 0 || pt.y < 0 || pt.x >= terrain.GetMapWidth() || pt.y >= terrain.GetMapHeight())
        return false;
    const Realm* pRealm = GameSession::GetRealm();
    const uint8_t uMask = GetPathfindPassMask(pRealm ? pRealm->m_pPathfindConfig : nullptr, 0);
    return terrain.IsPassable(uMask, pt);
}

// The point with the lowest distance-to-radius ratio decides. With a radius of 100 and a distance
// of 35 the score is 35; once firstVector is non-zero the radius counts as 70 and the score is 50.
// A radius of 0 fails the distance test, so it never reaches the division.
int32_t GetClearance(const Point& pt, const AvoidSet& avoid, const Point& firstVector)
{
    const bool bMoving = firstVector.x != 0 || firstVector.y != 0;
    int32_t nClearance = 100;
    const size_t n = std::min(avoid.m_points.size(), avoid.m_radii.size());
    for (size_t i = 0; i < n; ++i) {
        const int64_t nRadius = bMoving ? int64_t(avoid.m_radii[i]) * 70 / 100 : avoid.m_radii[i];
        const int64_t d = Point::Dist2D(pt, avoid.m_points[i]);
        if (d < nRadius)
            nClearance = std::min(nClearance, int32_t(d * 100 / nRadius));
    }
    return nClearance;
}

// The line's ends must lie on different sides of the walk, then the walk's ends on different sides
// of the line. The second test is one-sided, so the order of a line's points matters: against (0,
// 0) -> (10, 0), a walk from (5, 5) to (5, 0) gives l = 50, m = 0 and is blocked, while one from
// (5, -5) to (5, 0) gives l = -50, m = 0 and is not.
bool SegmentCrossesLines(const Point& c, const Point& n, const PassLineList& lines)
{
    const int64_t wx = int64_t(n.x) - c.x, wy = int64_t(n.y) - c.y;
    if (wx == 0 && wy == 0)
        return false;
    for (int32_t i = 0; i < lines.m_nCount; i += 2) {
        const Point& s = lines.m_points[size_t(i)];
        const Point& e = lines.m_points[size_t(i) + 1];
        const int64_t a = SlideCross(int64_t(e.x) - c.x, int64_t(e.y) - c.y, wx, wy);
        const int64_t b = SlideCross(int64_t(s.x) - c.x, int64_t(s.y) - c.y, wx, wy);
        if (!((a > 0 && b < 0) || (a <= 0 && b >= 0)))
            continue;
        const int64_t ex = int64_t(e.x) - s.x, ey = int64_t(e.y) - s.y;
        const int64_t l = SlideCross(ex, ey, int64_t(c.x) - s.x, int64_t(c.y) - s.y);
        const int64_t m = SlideCross(ex, ey, int64_t(n.x) - s.x, int64_t(n.y) - s.y);
        if ((l < 0 && m > 0) || (l >= 0 && m <= 0))
            return true;
    }
    return false;
}

// Clearance is measured where the walk leaves each window and at the target. Callers compare the
// result directly with the clearance they want to keep or beat. pLines must have been traced
// around `from`, because the first window is tested against nothing else.
int32_t WalkSegment(const Terrain& terrain, const Point& from, const Point& to, const AvoidSet& avoid,
                    const Point& firstVector, const PassLineList* pLines, int32_t nStart, Point* pReached)
{
    if (pReached)
        *pReached = from;
    if (SameXY(from, to))
        return IsGroundPassable(terrain, to) ? nStart : -1;

    // The cell origin below comes from integer division, which rounds down only for non-negative
    // coordinates.
    Point cur(std::max(from.x, 0), std::max(from.y, 0), TAV::nInvalidZ);
    int32_t nPrevious = nStart, nResult = nStart;
    PassLineList fresh;
    const PassLineList* pWindowLines = pLines;
    for (;;) {
        // Beyond the map's far edges no outline is left to stop the walk: the target is off the map.
        if (cur.x >= terrain.GetMapWidth() || cur.y >= terrain.GetMapHeight()) {
            nResult = -1;
            break;
        }
        // With 75-unit cells, x = 200 lies in the cell starting at 150 and gets the window 114 to
        // 261. The margin puts an exit 36 units past the cell's border, so the next window reaches
        // further along the way.
        const int64_t ox = int64_t(cur.x / kSlideCell) * kSlideCell, oy = int64_t(cur.y / kSlideCell) * kSlideCell;
        const int64_t x0 = std::max<int64_t>(ox - kWindowMargin, 0), x1 = ox + kSlideCell + kWindowMargin;
        const int64_t y0 = std::max<int64_t>(oy - kWindowMargin, 0), y1 = oy + kSlideCell + kWindowMargin;
        const Point next = WindowExit(cur, to, x0, x1, y0, y1);
        const bool bAtTarget = SameXY(next, to);
        // The window is clamped at the map's near edges: a walk towards negative coordinates
        // finds its exit where it stands and would never get on.
        if (!bAtTarget && SameXY(next, cur)) {
            nResult = -1;
            break;
        }
        if (!pWindowLines) {
            GetPassLines(terrain, fresh, cur);
            pWindowLines = &fresh;
        }
        if (SegmentCrossesLines(cur, next, *pWindowLines)) {
            nResult = -1;
            break;
        }
        nResult = GetClearance(next, avoid, firstVector);
        if (nResult < nPrevious || bAtTarget)
            break;
        nPrevious = nResult;
        cur = next;
        // The lines held so far belong to the old window; dropping them makes the next round trace
        // new ones around cur.
        pWindowLines = nullptr;
    }
    if (pReached)
        *pReached = nResult < nStart ? cur : to;
    return nResult;
}

Point SlideMove(const Terrain& terrain, const Point& start, const Point& move, int32_t nMaxTurn, const AvoidSet& avoid)
{
    if (move.x == 0 && move.y == 0)
        return start;
    PassLineList lines;
    GetPassLines(terrain, lines, start);
    const Point firstVector = avoid.FirstVector();
    Point best = start;
    // Starting one below the start's own clearance lets a move that merely keeps it win. After
    // that only a strictly higher score replaces the best, so on a tie the earlier candidate
    // stays. The value is at least -1, so a blocked walk cannot win.
    int32_t nBest = GetClearance(start, avoid, firstVector) - 1;
    auto attempt = [&](const Point& v) {
        const Point target = Add2D(start, v);
        const int32_t n = WalkSegment(terrain, start, target, avoid, firstVector, &lines, nBest, nullptr);
        if (n > nBest) {
            nBest = n;
            best = Point(target.x, target.y, start.z);
        }
    };
    attempt(move);
    if (nBest >= 100 || nMaxTurn <= 0)
        return best;

    const int32_t nLength = int32_t(Point::Length2D(move));
    const size_t n = std::min(avoid.m_points.size(), avoid.m_radii.size());
    for (size_t i = 0; i < n && nBest < 100; ++i)
        for (size_t j = i + 1; j < n && nBest < 100; ++j) {
            const Point& a = avoid.m_points[i];
            const Point& b = avoid.m_points[j];
            const int64_t nMin = std::min(avoid.m_radii[i], avoid.m_radii[j]);
            // Only points more than two thirds of the smaller radius apart count as a gap: with
            // radii 60 and 90, more than 40 units.
            if (int64_t(Point::Dist2D(a, b)) <= 2 * nMin / 3)
                continue;
            // The two ways square to the line between them: through the gap.
            const int32_t dx = Point::WrapSub(b.x, a.x), dy = Point::WrapSub(b.y, a.y);
            for (Point dir : {Point(-dy, dx, TAV::nInvalidZ), Point(dy, -dx, TAV::nInvalidZ)}) {
                if (std::abs(TAV::AngleDiff2D(move, dir)) >= nMaxTurn)
                    continue;
                dir.SetLen2D(nLength);
                attempt(dir);
                if (nBest >= 100)
                    break;
            }
        }
    // Past a half turn every angle repeats one already tried, and a repeated walk cannot beat
    // the best it already lost to.
    for (int64_t t = kTurnStep; t < nMaxTurn && t <= kHalfTurn && nBest < 100; t += kTurnStep) {
        // With nMaxTurn = 4200 the turns run from 300 to 3900; the smaller ones come first and win
        // ties.
        attempt(TAV::RotateXY(move, int32_t(t)));
        attempt(TAV::RotateXY(move, int32_t(-t)));
    }
    return best;
}

// v leads from dest back towards start, so dest + v is the point of the circle facing the start,
// and the other candidates turn v around dest. The first reachable one is returned, not the best.
Point SlideToDestRadius(const Terrain& terrain, const Point& start, const Point& dest, int32_t nRadius,
                        int32_t nMaxTurn, const AvoidSet& avoid)
{
    if (int64_t(Point::Dist2D(start, dest)) == nRadius)
        return start;
    Point v(Point::WrapSub(start.x, dest.x), Point::WrapSub(start.y, dest.y), TAV::nInvalidZ);
    v.SetLen2D(nRadius);
    PassLineList lines;
    GetPassLines(terrain, lines, start);
    // Measured with the full radii, while the walks may use the 70 % ones, so a target may lie
    // closer to an avoid point than the start.
    const int32_t nKeep = GetClearance(start, avoid, Point(0, 0));
    const Point firstVector = avoid.FirstVector();
    auto reaches = [&](const Point& target) {
        return WalkSegment(terrain, start, target, avoid, firstVector, &lines, nKeep, nullptr) >= nKeep;
    };
    if (const Point target = Add2D(dest, v); reaches(target))
        return target;
    // The added 299 admits a last round for a limit between two steps: with nMaxTurn = 1000, t
    // runs 300, 600, 900, 1200, and the last is cut to 1000.
    const int64_t nEnd = int64_t(nMaxTurn) + kTurnStep - 1;
    for (int64_t t = kTurnStep; t < nEnd; t += kTurnStep) {
        if (t > kHalfTurn && t <= nMaxTurn) {
            // Every multiple of 300 past a half turn repeats a tried angle and a walk's verdict
            // does not change: go on with the last, unrounded angle.
            t = int64_t(nMaxTurn) / kTurnStep * kTurnStep;
            continue;
        }
        const int32_t nAngle = int32_t(std::min<int64_t>(t, nMaxTurn));
        if (const Point target = Add2D(dest, TAV::RotateXY(v, -nAngle)); reaches(target))
            return target;
        if (const Point target = Add2D(dest, TAV::RotateXY(v, nAngle)); reaches(target))
            return target;
    }
    return Point(-1, -1, TAV::nInvalidZ);
}

bool AllSpotsPassable(const Terrain& terrain, std::span<const Point> spots, const Point& offset)
{
    return std::all_of(spots.begin(), spots.end(),
                       [&](const Point& p) { return IsGroundPassable(terrain, Add2D(p, offset)); });
}

std::optional<Point> FindSpotsOffset(const Terrain& terrain, std::span<const Point> spots, int32_t nSearch)
{
    const Point zero(0, 0, TAV::nInvalidZ);
    if (AllSpotsPassable(terrain, spots, zero))
        return zero;
    // r is 64-bit, so stepping past an nSearch near INT32_MAX does not overflow. An nSearch of 0
    // still tries the ring of 20.
    for (int64_t r = 20; r - 20 <= nSearch; r += 20)
        for (int32_t k = 0; k < 8; ++k) {
            const Point offset = TAV::RotateXY(Point(int32_t(r), 0, TAV::nInvalidZ), k * 2700);
            if (AllSpotsPassable(terrain, spots, offset))
                return offset;
        }
    return std::nullopt;
}

// Each round works on a copy pulled closer together and searches less far: a spread of 100 is
// searched with 150, then a spread of 80 with 120. An offset found after a pull was tested for the
// pulled spots, not for the original ones.
Point FitSpotsToPassable(const Terrain& terrain, std::span<const Point> spots, const Point& centre)
{
    std::vector<Point> pulled(spots.begin(), spots.end());
    auto distance = [&](const Point& p) {
        return int64_t(p.HasZ() && centre.HasZ() ? Point::Dist(p, centre) : Point::Dist2D(p, centre));
    };
    int64_t nSpread = 0;
    for (const Point& p : pulled)
        nSpread = std::max<int64_t>(nSpread, Point::Dist2D(p, centre));
    for (;;) {
        const int32_t nSearch = int32_t(std::min<int64_t>(nSpread * 150 / 100, INT32_MAX));
        if (std::optional<Point> offset = FindSpotsOffset(terrain, pulled, nSearch))
            return *offset;
        int64_t nNext = 0;
        for (Point& p : pulled) {
            const int64_t d = distance(p);
            // A spot within one pull lands on the centre instead of overshooting it, which also
            // keeps d = 0 away from the divisions.
            if (d <= 20) {
                p = centre;
                continue;
            }
            p.x = int32_t(p.x + (int64_t(centre.x) - p.x) * 20 / d);
            p.y = int32_t(p.y + (int64_t(centre.y) - p.y) * 20 / d);
            if (p.HasZ() && centre.HasZ())
                p.z = int32_t(p.z + (int64_t(centre.z) - p.z) * 20 / d);
            nNext = std::max<int64_t>(nNext, Point::Dist2D(p, centre));
        }
        // A pull always shortens the spread; the guard only keeps rounding from looping.
        if (nNext == 0 || nNext >= nSpread)
            return Point(0, 0, TAV::nInvalidZ);
        nSpread = nNext;
    }
}

}  // namespace ORB
