// Dock and marine splines: lane marking, dock checks, box, object and grid proximity, and the gradient walk with its loop cut, resampling and spline chain.
#include "Orb/Construction/MarineSplines.h"

#include "Orb/Construction/Footprint.h"
#include "Orb/Grid/Grid.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crSplineBuild.h"

#include <algorithm>
#include <climits>

namespace ORB {

namespace {

// Far-off control points make the 32-bit evaluation wrap; those splines take the 64-bit one.
void PosDir(const TAV::BS3Spline& s, int32_t t, TAV::Point& pos, TAV::Point& dir)
{
    if (TAV::BS3_IsSplineOverflow(s))
        TAV::BS3_GetPosDir2D64(s, t, pos, dir);
    else
        TAV::BS3_GetPosDir2D(s, t, pos, dir);
}

TAV::Point Pos(const TAV::BS3Spline& s, int32_t t)
{
    return TAV::BS3_IsSplineOverflow(s) ? TAV::BS3_GetPos2D64(s, t) : TAV::BS3_GetPos2D(s, t);
}

// The quick rejections below rely on a cubic Bezier curve staying inside the box of its four
// control points. The distance to this box is thus a lower bound for the distance to the curve.
// Heights are dropped, as the tests are all in plan.
TAV::Box ControlBox(const TAV::BS3Spline& s)
{
    TAV::Box box;
    for (const TAV::Point* p : {&s.P0, &s.P1, &s.P2, &s.P3})
        box.AddPoint(TAV::Point(p->x, p->y));
    return box;
}

// a·b / c rounded half away from zero in 64 bits, saturated to 32; c must not be 0.
int32_t MulDivSat(int64_t a, int64_t b, int64_t c)
{
    // The rounding below needs a positive divisor, so the sign moves to b: 7 · 1 / -2 becomes -7 /
    // 2 and gives -4.
    if (c < 0) {
        b = -b;
        c = -c;
    }
    const int64_t p = a * b;
    const int64_t q = p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
    return int32_t(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

TAV::Point Flat(const TAV::Point& p)
{
    return TAV::Point(p.x, p.y);
}

// A zero vector has no direction, so callers check for it where a missing direction needs
// different handling.
bool IsZero2D(const TAV::Point& p)
{
    return p.x == 0 && p.y == 0;
}

TAV::Point ScaledTo(TAV::Point p, int32_t nLen)
{
    p.SetLen2D(nLen);
    return p;
}

}  // namespace

// Only the two borders of the lane are marked, at nHalfWidth on either side of the curve; the
// cells between them are not filled in.
void MarkDockSplines(const CBuildGridTransform& frame, int32_t nTile, int32_t nExtension, int32_t nHalfWidth,
                     const std::vector<TAV::BS3Spline>& splines, BaseGrid& grid)
{
    const int64_t e = nExtension;
    const int64_t n = grid.m_uSize;
    // Bounds are checked in 64 bits before the index is formed, so samples that fall outside the
    // grid are dropped and cannot wrap into another row.
    auto Mark = [&](int64_t x, int64_t y) {
        if (x >= 0 && y >= 0 && x < n && y < n)
            grid.SetInt(uint32_t(x + y * n), 1);
    };
    for (const TAV::BS3Spline& source : splines) {
        // At angle 0 the frame is the identity, so turning every spline changes nothing there.
        const TAV::BS3Spline s{frame.ToGrid(source.P0), frame.ToGrid(source.P1), frame.ToGrid(source.P2),
                               frame.ToGrid(source.P3)};
        // Samples lie about half a tile apart: a length of 5000 with a tile of 1000 gives 11. The
        // minimum of 2 keeps the divisor nSteps - 1 above 0 and makes sure that both ends are
        // sampled.
        const int64_t nSteps = std::max<int64_t>(int64_t(TAV::BS3_GetLengthEst(s, nullptr, nullptr)) * 2 / nTile + 1, 2);
        for (int64_t k = 0; k < nSteps; ++k) {
            TAV::Point p, d;
            PosDir(s, int32_t(4096 * k / (nSteps - 1)), p, d);
            // The direction is stretched to the half width and then turned by a quarter through
            // swapping x and y with one sign changed. For d = (600, 0) the two marks lie at y -
            // 600 and y + 600.
            d.SetLen2D(nHalfWidth);
            Mark((int64_t(p.x) + d.y) / nTile + e, (int64_t(p.y) - d.x) / nTile + e);
            Mark((int64_t(p.x) - d.y) / nTile + e, (int64_t(p.y) + d.x) / nTile + e);
        }
    }
}

bool CheckDockSpline(const TAV::BS3Spline& spline, const BaseGrid& grid, int32_t nTile, TAV::Point& ptOut)
{
    // Positions are rounded to the nearest tile index, not cut: with a tile of 1000, 1499 gives 1
    // and 1500 gives 2.
    auto TileOf = [nTile](const TAV::Point& p) { return TAV::Point(MulDivSat(p.x, 1, nTile), MulDivSat(p.y, 1, nTile)); };
    // Tiles outside the grid count as free. The range check comes first so that the grid is not
    // read out of bounds.
    auto Blocked = [&grid](const TAV::Point& tile) {
        return tile.x >= 0 && tile.y >= 0 && uint32_t(tile.x) < grid.m_uSize && uint32_t(tile.y) < grid.m_uSize &&
               grid.GetInt(uint32_t(tile.x) + uint32_t(tile.y) * grid.m_uSize) != 0;
    };
    TAV::Point prev = TileOf(spline.P0);
    // The start is tested on its own so that the exact P0 is reported, and the loop can begin at
    // the second sample.
    if (Blocked(prev)) {
        ptOut = spline.P0;
        return true;
    }
    const int64_t n = int64_t(TAV::BS3_GetLengthEst(spline, nullptr, nullptr)) * 2 / nTile;
    // Entering the loop requires n to be at least 2, so n - 1 is not 0. The last sample has
    // parameter 4096, the end of the spline.
    for (int64_t k = 1; k < n; ++k) {
        const TAV::Point pos = Pos(spline, int32_t(4096 * k / (n - 1)));
        const TAV::Point tile = TileOf(pos);
        // Several samples fall on one tile; only a change of tile needs a new grid lookup.
        if (tile == prev)
            continue;
        if (Blocked(tile)) {
            // Samples run from P0 onwards, so the point reported is the first blocked sample along
            // the spline. When nothing is blocked, ptOut is left unchanged.
            ptOut = pos;
            return true;
        }
        prev = tile;
    }
    return false;
}

bool SplinesBBoxCloser(const std::vector<TAV::BS3Spline>& splines, const TAV::Box& box, int32_t nDist)
{
    const uint64_t uDist2 = uint64_t(int64_t(nDist) * nDist);
    // The control box stands in for the curve, so a spline can count as closer than it really is,
    // but one that is closer is not missed. A distance of exactly nDist does not count.
    for (const TAV::BS3Spline& s : splines)
        if (TAV::Box::Dist2D2(ControlBox(s), box) < uDist2)
            return true;
    return false;
}

// The list is handed out by reference, so whatever is put into it changes which objects
// IntersectObjectWithSpline2D settles by distance alone.
ClassList& SmallObjectClasses()
{
    static ClassList s_Classes;
    return s_Classes;
}

// The tests go from cheap to exact: boxes, then the distance from the object's position to the
// curve, and only then the outline polygon. Each early exit must stay ahead of the costlier step
// that it spares.
bool IntersectObjectWithSpline2D(const Terrain& terrain, GameObject* pObject, const TAV::BS3Spline& spline,
                                 int32_t nWidth, int32_t nPrecision, int32_t nWidening, bool bAttached)
{
    const TAV::Point p = Flat(pObject->GetVisualPosAt(pObject->GetTime()));
    const TAV::Box F = ControlBox(spline);
    const uint64_t uWidth2 = uint64_t(int64_t(nWidth) * nWidth);
    const int32_t nScale = pObject->GetAttachParentScale();
    const bool bSmall = pObject->m_pClass && ClassManagerIsKindOfAny(pObject->m_pClass->m_Name, SmallObjectClasses());
    int64_t nReach = pObject->GetRadius();
    TAV::Box B;
    pObject->GetSurfacesBBox(B, kSurfAll);
    if (!B.IsEmpty()) {
        for (TAV::Point* pCorner : {&B.min, &B.max}) {
            pCorner->x = int32_t(int64_t(pCorner->x) * nScale / 100);
            pCorner->y = int32_t(int64_t(pCorner->y) * nScale / 100);
            if (pCorner->HasZ())
                pCorner->z = int32_t(int64_t(pCorner->z) * nScale / 100);
        }
        // The world model keeps no extra margin per entity, so the box is not grown here.
        const TAV::Box moved(B.min + p, B.max + p);
        if (TAV::Box::Dist2D2(F, TAV::Box(Flat(moved.min), Flat(moved.max))) > uWidth2)
            return false;
        B = pObject->LocalBoxToWorld(B);
        if (TAV::Box::Dist2D2(F, TAV::Box(Flat(B.min), Flat(B.max))) > uWidth2)
            return false;
        nReach = std::max<int64_t>(nReach, B.Radius2D());
    }
    // Nothing of the object lies farther than nReach from p, so a curve beyond nReach + nWidth
    // cannot be touched. With a reach of 800 and a width of 300 the limit is 1100. It is tried on
    // the control box before the curve itself.
    const int64_t R = nReach + nWidth;
    const uint64_t uR2 = uint64_t(R * R);
    if (TAV::Point::Length2D2(F.GetDistVector(p)) > uR2)
        return false;
    TAV::Point closest;
    if (TAV::BS3_GetClosestPoint2D(&closest, spline, p, nullptr, nPrecision) > uR2)
        return false;
    // For an object smaller than the lane width, or of one of the small classes, the distance test
    // is the answer and no outline is gathered.
    if (nReach < nWidth || bSmall)
        return true;

    std::vector<TAV::Point> points;
    AddOutlinePoints(terrain, pObject, kOutlineBuild, bAttached, points);
    int32_t nLaneWidth = nWidth;
    // Without Build vertices the outline comes from where the collision edges meet the ground, and
    // the lane is widened in proportion to the object's scale: a widening of 50 adds 50 at 100
    // percent and 100 at 200 percent. The wider lane stays in force for the Terrain fallback
    // below.
    if (points.empty()) {
        AddOutlinePoints(terrain, pObject, kOutlineCrossings, bAttached, points);
        nLaneWidth = int32_t(nLaneWidth + int64_t(nScale) * nWidening / 100);
    }
    if (points.empty()) {
        TAV::Box stateBox;
        if (pObject->m_pEntity && pObject->m_pEntity->GetSurfacesBBox(g_nDefaultState, kSurfAll, stateBox) != 0)
            return false;
        AddOutlinePoints(terrain, pObject, kOutlineTerrain, bAttached, points);
        // With no outline of any sort, the earlier distance test stands and the object counts as
        // hit.
        if (points.empty())
            return true;
    }
    TAV::PointVector hull;
    TAV::ConvexHull2D(points.data(), int32_t(points.size()), hull);
    return TAV::BS3_IntersectPoly2D(spline, hull.data(), int32_t(hull.size()), nLaneWidth, nPrecision);
}

bool GetClosestGridIntersection2D(const CBuildGridTransform& frame, int32_t nTile, const TAV::BS3Spline& spline,
                                  const TAV::Point& p, int32_t nPrecision, TAV::Point& ptOut)
{
    const TAV::Point g = frame.ToGrid(p);
    const int64_t h = nTile / 2;
    // The corners are tile centres, so half a tile is taken off before dividing. With a tile of
    // 1000, x = 2700 gives c = 2 and the centres 2500 and 3500 on either side of it.
    const int64_t c = (g.x - h) / nTile, r = (g.y - h) / nTile;
    TAV::Point corners[4];
    // The corners go round the square, so each one and the next, with wrap-around, form a side.
    // The segment loop below depends on this order.
    const int kSteps[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        const TAV::Point q(int32_t((c + kSteps[i][0]) * nTile + h), int32_t((r + kSteps[i][1]) * nTile + h));
        // At angle 0 the frame is the identity.
        corners[i] = Flat(frame.ToTerrain(q));
    }
    const TAV::BS3Params params = TAV::BS3_GetParams(spline);
    const TAV::Box control = ControlBox(spline);
    const uint64_t uPrec2 = uint64_t(int64_t(nPrecision) * nPrecision);
    std::vector<TAV::Point> candidates;
    for (const TAV::Point& q : corners) {
        TAV::Point ptSpline;
        // The control box is checked first because it is much cheaper than the search along the
        // curve, which is skipped when the box is already too far.
        if (TAV::Point::Length2D2(control.GetDistVector(q)) <= uPrec2 &&
            TAV::BS3_GetSplineToPointDist2D(params, q.x, q.y, &ptSpline, nPrecision, 0, TAV::BS3RANGE, nullptr) <= uPrec2)
            candidates.push_back(ptSpline);
    }
    // Sides are tried only when no corner is near the spline, so a corner match wins even if a
    // side would give a point closer to p.
    if (candidates.empty()) {
        for (int i = 0; i < 4; ++i) {
            // A segment is given as its start and the vector to its end, not as two end points.
            const TAV::BS3Segment seg{corners[i], corners[(i + 1) % 4] - corners[i]};
            TAV::Point ptSpline, ptSeg;
            if (TAV::BS3_GetSplineToLineDist2D(seg, params, &ptSpline, &ptSeg, nPrecision, 0, TAV::BS3RANGE, nullptr) <=
                uPrec2)
                candidates.push_back(ptSpline);
        }
    }
    if (candidates.empty())
        return false;
    // The result is a point on the spline, not on the grid. When there is no candidate, ptOut
    // keeps its old value.
    ptOut = candidates[0];
    for (const TAV::Point& q : candidates)
        if (TAV::Point::Dist2D2(q, p) < TAV::Point::Dist2D2(ptOut, p))
            ptOut = q;
    return true;
}

// The ship moves down the distance grid in fixed-point cell units, and each new position is
// converted back to map units for m_Way. Every round sums the pull towards the target, the push
// off the shore and the edge force into the velocity. The way begins with m_ptStart and keeps the
// points reached so far even when the walk fails.
int32_t MarineWalk::Run(int32_t nMapWidth, int32_t nMapHeight, int32_t nExtendTiles)
{
    static constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    const int32_t N = int32_t(m_pDistToTarget->m_uSize);
    // The span runs from the first to the last cell inside the extension. With 104 cells and an
    // extension of 2, S is 99 units starting at 2, so the far map edge lands on cell 101.
    const int64_t S = int64_t(kSplinesUnity) * N - int64_t(2 * kSplinesUnity) * nExtendTiles - kSplinesUnity;
    const int64_t nBase = int64_t(kSplinesUnity) * nExtendTiles;
    // Both are used as divisors, so the map has to be more than one unit wide and high.
    const int64_t W1 = int64_t(nMapWidth) - 1, H1 = int64_t(nMapHeight) - 1;
    auto ToFixed = [&](const TAV::Point& q) {
        return TAV::Point(int32_t(nBase + MulDivSat(S, q.x, W1)), int32_t(nBase + MulDivSat(S, q.y, H1)));
    };
    auto ToMap = [&](const TAV::Point& q) {
        return TAV::Point(MulDivSat(W1, q.x - nBase, S), MulDivSat(H1, q.y - nBase, S));
    };
    auto Inside = [N](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < N && y < N; };
    auto Value = [](const BaseGrid* pGrid, int64_t x, int64_t y) {
        return pGrid->GetInt(uint32_t(x + y * int64_t(pGrid->m_uSize)));
    };

    m_Way.assign(1, m_ptStart);
    TAV::Point pos = ToFixed(m_ptStart);
    const TAV::Point target = ToFixed(m_ptTarget);
    TAV::Point velocity = Flat(m_ptStartDir);
    // The starting velocity is twice the length of a plain pull, so the first pulls bend the given
    // heading instead of replacing it at once.
    velocity = IsZero2D(velocity) ? TAV::Point(0, 0) : ScaledTo(velocity, 2 * kSplinesUnity);
    // The blend distance is never below the arrival distance, so the blend width worked out later
    // cannot be negative.
    const int32_t nBlend = std::max(m_nBlend, m_nArrive);
    const int64_t nArrival = int64_t(m_nArrive) * kSplinesUnity;
    // A limit of -1 stands for as many steps as a 32-bit counter allows; 0 and other negative
    // limits fail at once.
    if (m_nStepLimit == 0 || m_nStepLimit < -1)
        return -1;
    uint32_t uSteps = m_nStepLimit == -1 ? UINT32_MAX : uint32_t(m_nStepLimit);
    const bool bShore = m_pDistToShore && m_nShorePush > 0;
    int32_t nCode = -1;
    TAV::Point prevPush(0, 0);
    int nStill = 0;
    for (; uSteps > 0; --uSteps) {
        // Adding half a unit rounds to the nearest cell, since cell centres lie on whole units:
        // 2.6 units belongs to cell 3.
        const int64_t c = (int64_t(pos.x) + kSplinesUnity / 2) / kSplinesUnity;
        const int64_t r = (int64_t(pos.y) + kSplinesUnity / 2) / kSplinesUnity;
        const TAV::Point D = target - pos;
        if (int64_t(TAV::Point::Length2D(D)) <= nArrival) {
            // Without m_bComplete the result is the last distance value read, or -1 if none was.
            // With it, the exact target is appended and the result is 0.
            if (!m_bComplete || IsZero2D(D))
                return nCode;
            m_Way.push_back(m_ptTarget);
            return 0;
        }
        TAV::Point pull(0, 0), push(0, 0), edge(0, 0);
        // Off the grid there are no distances to follow, so the walk either ends or, with
        // m_bReachTarget, heads straight for the target without shore or edge forces.
        if (!Inside(c, r)) {
            if (!m_bReachTarget)
                return nCode;
            pull = ScaledTo(D, kSplinesUnity);
        } else {
            nCode = Value(m_pDistToTarget, c, r);
            int nBest = -1;
            int32_t nBestValue = nCode;
            int32_t nMinShore = INT32_MAX;
            TAV::Point shorePush(0, 0);
            for (int k = 0; k < 8; ++k) {
                const int64_t x = c + kNeighbours[k][0], y = r + kNeighbours[k][1];
                if (!Inside(x, y))
                    continue;
                const int32_t v = Value(m_pDistToTarget, x, y);
                // Negative values are not followed, and any value from 0 up beats a negative one
                // in the ship's own cell. Only a strictly smaller value replaces the best, so the
                // first neighbour in table order wins a tie.
                if (v >= 0 && (nBestValue < 0 || v < nBestValue)) {
                    nBest = k;
                    nBestValue = v;
                }
                if (bShore) {
                    const int32_t s = Value(m_pDistToShore, x, y);
                    nMinShore = std::min(nMinShore, s);
                    // Each neighbour pushes the ship away from itself, more strongly the nearer
                    // the shore is there: with m_nShorePush at 3, a value of 1 gives three units
                    // and a value of 6 gives half a unit. The running minimum being above 0 means
                    // s is too, so the division is valid.
                    if (nMinShore > 0)
                        shorePush -= TAV::Point(MulDivSat(m_nShorePush, kNeighbours[k][0] * kSplinesUnity, s),
                                                MulDivSat(m_nShorePush, kNeighbours[k][1] * kSplinesUnity, s));
                }
            }
            if (nBest >= 0)
                nCode = nBestValue;
            const TAV::Point bestDir =
                nBest >= 0 ? TAV::Point(kNeighbours[nBest][0] * kSplinesUnity, kNeighbours[nBest][1] * kSplinesUnity)
                           : TAV::Point(0, 0);
            if (nBest < 0) {
                pull = ScaledTo(D, kSplinesUnity);
            } else if (nBestValue < nBlend) {
                pull = ScaledTo(D, kSplinesUnity);
                // Near the target the pull shifts from the gradient to the straight line. With
                // arrival at 2 and blend at 10, a value of 8 gives w = 8 and h = 2, so six eighths
                // gradient and two eighths straight. At the arrival value or below it is all
                // straight.
                const int32_t w = nBlend - m_nArrive;
                if (w > 0 && nBestValue > m_nArrive) {
                    const int32_t h = nBlend - nBestValue;
                    pull = TAV::Point(MulDivSat(bestDir.x, w - h, w), MulDivSat(bestDir.y, w - h, w)) +
                           TAV::Point(MulDivSat(pull.x, h, w), MulDivSat(pull.y, h, w));
                }
            } else {
                pull = bestDir;
            }
            if (bShore) {
                // Next to a cell with shore distance 0 or less the sum is incomplete, because
                // adding stopped there. The last complete push is used again instead.
                if (nMinShore <= 0) {
                    push = prevPush;
                } else {
                    // The push is capped at one unit so that it cannot swamp the pull, which is
                    // about as long.
                    if (TAV::Point::Length2D2(shorePush) > uint64_t(kSplinesUnity) * kSplinesUnity)
                        shorePush.SetLen2D(kSplinesUnity);
                    push = prevPush = Flat(shorePush);
                }
            }
            if (m_nEdgePull != 0) {
                // The force acts towards the nearer edge when m_nEdgePull is positive and away
                // from it when negative, and weakens with distance: a value of 1 gives a full unit
                // in column 0 and a quarter in column 3.
                auto EdgeForce = [&](int64_t v) {
                    return v < N - v - 1 ? -MulDivSat(kSplinesUnity, m_nEdgePull, v + 1)
                                         : MulDivSat(kSplinesUnity, m_nEdgePull, N - v);
                };
                edge = TAV::Point(EdgeForce(c), EdgeForce(r));
            }
        }
        TAV::Point accel = pull + push + edge;
        // Mass is in fixed-point units, so a mass of one unit leaves the acceleration as it is and
        // two units halve it.
        if (m_nShipMass != 0)
            accel = TAV::Point(MulDivSat(kSplinesUnity, accel.x, m_nShipMass), MulDivSat(kSplinesUnity, accel.y, m_nShipMass));
        if (!IsZero2D(pull) && m_nDrag != 0)
            accel -= TAV::Point(MulDivSat(velocity.x, m_nDrag, kSplinesUnity), MulDivSat(velocity.y, m_nDrag, kSplinesUnity));
        velocity += accel;
        if (!IsZero2D(velocity)) {
            nStill = 0;
            // Every move is one unit long whatever the speed; the velocity only decides the
            // heading and how hard it is to turn.
            const TAV::Point step = ScaledTo(velocity, kSplinesUnity);
            pos += step;
            m_Way.push_back(ToMap(pos));
            // With no drag to limit it, the velocity would keep growing and the ship would stop
            // responding to the pull, so it is cut back to the step.
            if (m_nDrag == 0)
                velocity = step;
            continue;
        }
        // A ship that stands still twice in a row has nowhere to go, unless told to head on.
        if (++nStill < 2)
            continue;
        if (!m_bReachTarget)
            return -1;
        pos += ScaledTo(D, kSplinesUnity);
        m_Way.push_back(ToMap(pos));
    }
    return -1;
}

bool WayHasLoop(const std::vector<TAV::Point>& way, const TAV::Point& startDir)
{
    if (way.size() < 2)
        return false;
    TAV::Point prev = Flat(startDir);
    size_t i = 0;
    // Without a start direction the first segment serves as the reference, and comparing begins
    // with the second.
    if (IsZero2D(prev)) {
        prev = Flat(way[1] - way[0]);
        i = 1;
    }
    int32_t nSum = 0;
    for (; i + 1 < way.size(); ++i) {
        const TAV::Point cur = Flat(way[i + 1] - way[i]);
        // A repeated point has no direction to turn to.
        if (IsZero2D(cur) || IsZero2D(prev)) {
            if (!IsZero2D(cur))
                prev = cur;
            continue;
        }
        const int32_t nTurn = TAV::AngleDiff2D(prev, cur);
        nSum += nTurn;
        // A way loops if one turn exceeds 7200 or the running sum exceeds 10800 to either side.
        // Opposite turns cancel out: five turns of 2500 to one side add up to 12500 and trip the
        // limit, while alternating ones do not.
        if (nTurn > 7200 || nTurn < -7200 || nSum > 10800 || nSum < -10800)
            return true;
        prev = cur;
    }
    return false;
}

void CutWayLoops(std::vector<TAV::Point>& way)
{
    if (way.size() < 3)
        return;
    std::vector<TAV::Point> out;
    out.push_back(way[0]);
    size_t i = 1;
    // From each point the walk looks for a later point that is nearer than its direct successor
    // and jumps there, dropping the current point and all between. If point 9 comes back closer to
    // point 3 than point 4 is, points 3 to 8 go and 9 is kept. The first and last points survive.
    while (i < way.size()) {
        if (i + 1 < way.size()) {
            const uint64_t uNext = TAV::Point::Dist2D2(way[i], way[i + 1]);
            // Index 0 can stand for none, because candidates start at i + 2, which is at least 3.
            size_t nBest = 0;
            uint64_t uBest = uNext;
            for (size_t j = i + 2; j < way.size(); ++j) {
                const uint64_t d = TAV::Point::Dist2D2(way[j], way[i]);
                if (d < uBest) {
                    uBest = d;
                    nBest = j;
                }
            }
            if (nBest)
                i = nBest;
        }
        out.push_back(way[i]);
        ++i;
    }
    way.swap(out);
}

void ResampleWay(std::vector<TAV::Point>& way, int32_t nMiddlePoints, int32_t nTangent)
{
    if (way.size() < 3 || nMiddlePoints <= 0)
        return;
    const int64_t nCount = int64_t(way.size());
    const int64_t nSegments = nCount - 1;
    // nMiddlePoints is how many old points one new segment replaces, rounded to the nearest: 100
    // points at 8 each give k = 13, so 14 points in all. When k is 0 or 1 the loop does not run
    // and only the two ends remain.
    const int64_t k = (nCount + nMiddlePoints / 2) / nMiddlePoints;
    auto Tangent = [&](int64_t i) {
        if (i == 0)
            return (way[1] - way[0]) / 2;
        if (i == nSegments)
            return (way[size_t(nSegments)] - way[size_t(nSegments - 1)]) / 2;
        return (way[size_t(i + 1)] - way[size_t(i - 1)]) / nTangent;
    };
    std::vector<TAV::Point> out;
    out.push_back(way.front());
    for (int64_t i = 1; i < k; ++i) {
        // Fraction i / k of the way, over its segments: segment b and the parameter within it.
        const int64_t nAt = i * nSegments;
        // With 11 points and k = 4, the first new point has nAt = 10, so b = 2 and t = 2048,
        // halfway through segment 2. As i stays below k, b + 1 is a valid index.
        const int64_t b = nAt / k;
        const int32_t t = int32_t(4096 * (nAt - b * k) / k);
        const TAV::Point& A = way[size_t(b)];
        const TAV::Point& B = way[size_t(b + 1)];
        const TAV::BS3Spline s{A, A + Tangent(b), B - Tangent(b + 1), B};
        out.push_back(Flat(Pos(s, t)));
    }
    out.push_back(way.back());
    way.swap(out);
}

bool WayToSplines(const std::vector<TAV::Point>& way, const TAV::Point& startDir, const TAV::Point& targetDir,
                  int32_t nTangent, std::vector<TAV::BS3Spline>& out)
{
    out.clear();
    const size_t n = way.size();
    if (n < 2)
        return false;
    // A given direction keeps its heading but gets a length that suits the segment: with nTangent
    // at 6 and points 900 apart, the control point is 300 away.
    auto Along = [nTangent](const TAV::Point& dir, const TAV::Point& A, const TAV::Point& B) {
        return ScaledTo(dir, int32_t(int64_t(TAV::Point::Dist2D(A, B)) * 2 / nTangent));
    };
    TAV::Point start;
    if (IsZero2D(startDir))
        start = (way[1] - way[0]) * 2 / nTangent;
    else
        start = Along(startDir, way[0], way[1]);
    for (size_t i = 0; i + 1 < n; ++i) {
        TAV::Point end;
        if (i + 2 < n) {
            // The tangent at an inner point follows the line between its two neighbours. On evenly
            // spaced points this matches the 2 / nTangent of a segment used at the ends.
            end = (way[i + 2] - way[i]) / nTangent;
        } else {
            const TAV::Point last = way[n - 1] - way[n - 2];
            // The target direction is used only if it does not point back against the last
            // segment, as it would otherwise bend the spline back on itself just before the end.
            if (!IsZero2D(targetDir) && TAV::Point::Dot(Flat(targetDir), Flat(last)) >= 0)
                end = Along(targetDir, way[n - 2], way[n - 1]);
            else
                end = last * 2 / nTangent;
        }
        out.push_back({way[i], way[i] + start, way[i + 1] - end, way[i + 1]});
        // The next spline starts with the tangent this one ends with, so the chain has no corner
        // at the joint.
        start = end;
    }
    return true;
}

}  // namespace ORB
