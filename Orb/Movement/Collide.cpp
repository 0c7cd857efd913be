// Collide with its obstacle gathering, slide and float start; unit collision, teleport points and the pass-grid walk of CollidePF.
#include "Orb/Movement/Collide.h"

#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WorldStatics.h"
#include "Tav/Core/crPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ORB {

namespace {

// Moves a circle through the obstacles around it and turns the first contact into a stop or a
// slide. Collide gathers triangles and circles from the current map and terrain, then hands both
// lists to CollideWith, which sweeps and may shrink the circles in place. CollideUnits runs the
// same kind of sweep over a given list of objects, and GetTeleportPoint gathers like Collide but
// tests separate spots back from the far end. In these paths the circles are shrunk against the
// start before they are used. CollidePF stands apart: it samples pass-grid cells and needs no
// obstacle lists.
constexpr int32_t kObjectMargin = 1500;
constexpr int32_t kTerrainMargin = 300;
constexpr int32_t kTeleportMargin = 1000;
constexpr float kTeleportStep = 500.0f;
constexpr int32_t kUnitHeightTolerance = 25;

// Null without a realm; QueryObstacles then leaves its lists as they were, so the move simply
// meets no objects.
IMap* CurrentMap()
{
    Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pMap : nullptr;
}

TAV::Box SpanBox(const TAV::Point& a, const TAV::Point& b, int32_t nGrow)
{
    // A move can run towards smaller coordinates, so the corners are sorted per axis: (100, 500)
    // and (300, 200) give the box (100, 200) to (300, 500) before it is grown.
    TAV::Box box(TAV::Point(std::min(a.x, b.x), std::min(a.y, b.y)), TAV::Point(std::max(a.x, b.x), std::max(a.y, b.y)));
    return TAV::GrowBoxSaturated(box, nGrow);
}

float PlaneLen(float x, float y) { return std::sqrt(x * x + y * y); }

int32_t Trunc(float f) { return TAV::TruncToIntSat(f); }

// Runs the obstacle enumerator along a capsule of the current map; the filter is called after.
void QueryObstacles(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, const TAV::Box& box,
                    const TAV::Point& mover, CollisionTriangleList& triangles, CollisionCircleList& circles,
                    TAV::StrID unitClass, lua_State* pFilter)
{
    IMap* pMap = CurrentMap();
    if (!pMap)
        return;
    EnumCollectObstacles e(box, triangles, circles, mover, unitClass, pFilter, GetCurrentTerrain());
    pMap->EnumCapsule(TAV::Point(p0.x, p0.y), TAV::Point(p1.x, p1.y), nRadius, e);
    // The filter runs after the enumeration, so the lists count as complete only once Finish has
    // returned.
    e.Finish();
}

}  // namespace

void CollectCollideObstacles(int32_t nScale, const TAV::Point& start, const TAV::Point& vector, int32_t nRadius,
                             CollisionTriangleList& triangles, CollisionCircleList& circles, TAV::StrID unitClass,
                             lua_State* pFilter)
{
    const TAV::Point s = start / nScale;
    // The sum is divided, not the two parts: with scale 10, start 19 and vector 19 give 38 / 10 =
    // 3, where 19 / 10 twice would give 2.
    const TAV::Point e = (start + vector) / nScale;
    // With scale 1, a vector of length 400 and a radius of 50 give a reach of 450: objects are
    // searched within 1950 and terrain within 750.
    const int32_t nReach = int32_t(int64_t(TAV::Point::Length(vector)) / nScale) + nRadius / nScale;
    const int32_t m = nReach + kObjectMargin;
    // Only x and y of the mover are scaled; its height goes in as the caller gave it.
    QueryObstacles(s, e, m, SpanBox(s, e, m), TAV::Point(s.x, s.y, start.z), triangles, circles, unitClass, pFilter);
    if (const Terrain* pTerrain = GetCurrentTerrain())
        CollectTerrainObstacles(SpanBox(s, e, nReach + kTerrainMargin), triangles, *pTerrain);
}

CollideResult CollideWith(const TAV::Point& P, int32_t nRadius, const TAV::Point& V, int32_t nScale, bool bSlide,
                          float* pRealPos, const CollisionTriangleList& triangles, CollisionCircleList& circles)
{
    PlanePoint S{float(P.x), float(P.y)};
    // The exact start replaces P only when it is close, within 30 units at scale 10; otherwise P
    // wins. A caller that passes the same buffer on each move keeps the fractions that the
    // truncated result point loses.
    if (pRealPos && PlaneLen(pRealPos[0] - S.x, pRealPos[1] - S.y) <= 3.0f * float(nScale))
        S = PlanePoint{pRealPos[0], pRealPos[1]};
    // Kept apart because the sweep shortens E in place, and the fallback at the end needs the full
    // target again.
    const PlanePoint aimed{S.x + float(V.x), S.y + float(V.y)};
    ShrinkOverlappingCircles(circles, S, float(nRadius));

    const float fSweepRadius = float(nScale) * float(nRadius);
    PlanePoint E = aimed, T;
    int32_t nTriangle = -1, nCircle = -1;
    const bool bHit = SweepCircle(S, fSweepRadius, E, T, nTriangle, nCircle, triangles, circles);

    CollideResult result;
    result.m_bHit = bHit;
    // The sweep reports indices into the two lists, so neither may be reordered between the sweep
    // and this lookup. A circle contact takes precedence over a triangle.
    if (nCircle >= 0)
        result.m_pObject = circles[size_t(nCircle)].m_pObject;
    else if (nTriangle >= 0) {
        result.m_pObject = triangles[size_t(nTriangle)].m_pObject;
        result.m_bSurface = true;
    }
    // A triangle without an object, such as one from the terrain, is reported through m_bHit
    // alone.
    if (!result.m_pObject)
        result.m_bSurface = false;

    PlanePoint end = E;
    // Set once the slide branch has settled the end point, which skips the clearance fallback
    // below.
    bool bDone = false;
    if (bHit && bSlide) {
        const double moved = PlaneLen(E.x - S.x, E.y - S.y);
        const double L = std::sqrt(double(V.x) * V.x + double(V.y) * V.y);
        const double fT = std::sqrt(double(T.x) * T.x + double(T.y) * T.y);
        // A contact without a tangent direction, or a move of no length, slides nowhere: c = 0
        // keeps the square root finite.
        const double c = fT * L > 0 ? (double(T.x) * V.x + double(T.y) * V.y) / (fT * L) : 0.0;
        // x solves x² + b·x + moved² - L² = 0, so the slide makes up the straight distance from
        // the start, not the path length. With L = 100, moved = 60 and a tangent square to the
        // move (c = 0), disc is 25600 and x is 80: the 60-80-100 triangle.
        const double b = 2 * moved * c;
        const double disc = b * b - 4 * (moved * moved - L * L);
        // No real root means no slide distance; the mover stays at the contact point.
        if (disc < 0) {
            bDone = true;
        } else {
            const double x = (-b + std::sqrt(disc)) / 2;
            double tx = T.x, ty = T.y;
            // The tangent may point either way along the obstacle; it is turned to run with the
            // move.
            if (c < 0) {
                tx = -tx;
                ty = -ty;
            }
            // Unit length makes x a distance. A zero tangent stays zero, so the slide target is E
            // itself.
            if (fT > 0) {
                tx /= fT;
                ty /= fT;
            }
            PlanePoint slid{float(E.x + x * tx), float(E.y + x * ty)};
            PlanePoint T2;
            int32_t nT2, nC2;
            // The slide is swept too and cut at its first contact. There is no second slide, and
            // the result still names the object of the first contact.
            SweepCircle(E, fSweepRadius, slid, T2, nT2, nC2, triangles, circles);
            end = slid;
            bDone = true;
        }
    }
    // Checks the stopping point against the triangles with the plain radius. If it overlaps one,
    // the move is swept again from the start to the full target, this time with nRadius instead of
    // nScale * nRadius.
    if (!bDone && !IsCircleClear(triangles, E, float(nRadius))) {
        E = aimed;
        PlanePoint T2;
        int32_t nT2, nC2;
        SweepCircle(S, float(nRadius), E, T2, nT2, nC2, triangles, circles);
        end = E;
    }
    result.m_pt = TAV::Point(Trunc(end.x), Trunc(end.y));
    if (pRealPos) {
        pRealPos[0] = end.x;
        pRealPos[1] = end.y;
        pRealPos[2] = 0.0f;
    }
    return result;
}

CollideResult Collide(const TAV::Point& P, int32_t nRadius, const TAV::Point& V, int32_t nScale,
                      TAV::StrID unitClass, bool bSlide, float* pRealPos, lua_State* pFilter)
{
    CollisionTriangleList triangles;
    CollisionCircleList circles;
    // Gathering from P is enough even when the exact start is used: that lies at most 3 units away
    // after scaling, well inside the margins.
    CollectCollideObstacles(nScale, P, V, nRadius, triangles, circles, unitClass, pFilter);
    return CollideWith(P, nRadius, V, nScale, bSlide, pRealPos, triangles, circles);
}

TAV::Point CollideUnits(const std::vector<GameObject*>& units, const TAV::Point& pos, int32_t nRadius,
                        const TAV::Point& vec, bool bSlide)
{
    CollisionCircleList circles;
    const char* szHeight = GetWorldKeys().m_CollisionHeight.c_str();
    for (GameObject* pObject : units) {
        // Either flag is enough to count as an obstacle.
        if (!pObject || !pObject->IsLive() || !(pObject->m_enumFlags & (efCollision | efVisible)) ||
            !pObject->m_pEntity)
            continue;
        const TAV::Point at = pObject->GetVisualPos();
        // The mover is not passed in, so a unit at exactly pos is taken to be the mover and left
        // out.
        if (at == pos)
            continue;
        const int64_t dz = int64_t(pos.z) - at.z;
        bool bNear = std::llabs(dz) < kUnitHeightTolerance;
        if (!bNear) {
            // Second chance for a unit at another level: its height member is taken off the
            // difference. With dz = 100 and a height of 90, the remaining 10 is under 25 and the
            // unit counts.
            const int32_t h = GetLuaMemberInt(pObject, szHeight);
            // A member that is not a number reads as this value: no height to compare.
            if (h != -2147483647)
                bNear = std::llabs(dz - h) < kUnitHeightTolerance;
        }
        if (bNear)
            circles.push_back(MakeCollisionCircle(pObject));
    }
    const PlanePoint S{float(pos.x), float(pos.y)};
    ShrinkOverlappingCircles(circles, S, float(nRadius));
    PlanePoint E{S.x + float(vec.x), S.y + float(vec.y)}, T;
    int32_t nCircle = -1;
    const bool bHit = SweepCircleUnits(S, float(nRadius), E, T, nCircle, circles);
    if (!bHit || !bSlide)
        return TAV::Point(Trunc(E.x - S.x), Trunc(E.y - S.y));
    // Here the slide gets the path length left over: a flat vector of 100 stopped after 60 slides
    // 40. CollideWith keeps the straight distance instead.
    const float fRemaining = float(TAV::Point::Length(vec)) - PlaneLen(E.x - S.x, E.y - S.y);
    const float fT = PlaneLen(T.x, T.y);
    if (T.x * float(vec.x) + T.y * float(vec.y) < 0) {
        T.x = -T.x;
        T.y = -T.y;
    }
    if (fT > 0) {
        T.x /= fT;
        T.y /= fT;
    }
    // Rounded to whole units before the second sweep, which may still shorten it.
    PlanePoint slid{std::floor(E.x + fRemaining * T.x + 0.5f), std::floor(E.y + fRemaining * T.y + 0.5f)};
    PlanePoint T2;
    int32_t nC2;
    SweepCircleUnits(E, float(nRadius), slid, T2, nC2, circles);
    return TAV::Point(Trunc(slid.x - S.x), Trunc(slid.y - S.y));
}

TAV::Point GetTeleportPoint(const TAV::Point& pos, int32_t nRadius, const TAV::Point& vec, TAV::StrID unitClass,
                            lua_State* pFilter)
{
    const TAV::Point end = pos + vec;
    // A vector of length 2000 with radius 50 searches 3050 units around the line.
    const int32_t m = int32_t(TAV::Point::Length(vec)) + nRadius + kTeleportMargin;
    CollisionTriangleList triangles;
    CollisionCircleList circles;
    QueryObstacles(pos, end, m, SpanBox(pos, end, m), pos, triangles, circles, unitClass, pFilter);

    const PlanePoint S{float(pos.x), float(pos.y)};
    const PlanePoint E{S.x + float(vec.x), S.y + float(vec.y)};
    ShrinkOverlappingCircles(circles, S, float(nRadius));
    const float fLen = PlaneLen(E.x - S.x, E.y - S.y);
    // Also protects the division by fLen in the loop.
    if (fLen < 0.001f)
        return TAV::Point(0, 0);
    // Without a realm the map size stays 0, so no candidate passes the bounds check.
    int32_t nWidth = 0, nHeight = 0;
    if (Realm* pRealm = GameSession::GetRealm()) {
        nWidth = pRealm->GetTerrain()->GetMapWidth();
        nHeight = pRealm->GetTerrain()->GetMapHeight();
    }
    PlanePoint candidate = E;
    // A length of 1200 tries 1200, 700 and 200. If none passes, the last one tried is returned; a
    // length of 1000 ends at 0, the start.
    for (float l = fLen; l >= 0; l -= kTeleportStep) {
        candidate = PlanePoint{S.x + (E.x - S.x) * l / fLen, S.y + (E.y - S.y) * l / fLen};
        const int32_t x = Trunc(candidate.x), y = Trunc(candidate.y);
        if (x >= 0 && x < nWidth && y >= 0 && y < nHeight && IsCircleClear(triangles, candidate, float(nRadius)))
            break;
    }
    return TAV::Point(Trunc(candidate.x - S.x), Trunc(candidate.y - S.y));
}

TAV::Point CollidePF(const TAV::Point& pos, const TAV::Point& vec)
{
    const int32_t P = Terrain::PTILE_SIZE;
    const TAV::Point end = pos + vec;
    auto zCell = [](int32_t z) { return z / Terrain::PTILE_SIZE; };
    // A move inside one cell, height included, is accepted without asking the pass grid.
    if (pos.x / P == end.x / P && pos.y / P == end.y / P && zCell(pos.z) == zCell(end.z))
        return end;
    const Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return end;
    auto passable = [&](int32_t cx, int32_t cy) { return pTerrain->IsPassableCell(1, cx, cy); };
    const int32_t nLen = int32_t(TAV::Point::Length2D(vec));
    const int32_t nMajor = std::max(std::abs(vec.x), std::abs(vec.y));
    const int32_t nMinor = std::min(std::abs(vec.x), std::abs(vec.y));
    if (nLen > 0 && nMajor > 0) {
        const int64_t q = int64_t(P) * nMinor / nMajor;
        // s is the length along the move that advances one cell on the longer axis. For cells of
        // 100 and the vector (400, 300), q is 75 and s is 125, so each sample moves 100 by 75 and
        // no axis skips a cell.
        const int32_t s = int32_t(TAV::Sqrt64(uint64_t(q * q + int64_t(P) * P)));
        int32_t cx = pos.x / P, cy = pos.y / P;
        for (int64_t t = s; t <= nLen; t += s) {
            const TAV::Point p = pos + TAV::Point::ScaleMulDiv(vec, int32_t(t), nLen);
            const int32_t nx = p.x / P, ny = p.y / P;
            const int32_t dx = nx - cx, dy = ny - cy;
            const bool bBlocked = !passable(nx, ny) ||
                                  (dx != 0 && dy != 0 && !passable(nx + dx, ny) && !passable(nx, ny + dy));
            // Goes back one sample; when the first is blocked, t - s is 0 and the mover stays at
            // pos.
            if (bBlocked)
                return pos + TAV::Point::ScaleMulDiv(vec, int32_t(t - s), nLen);
            cx = nx;
            cy = ny;
        }
    }
    // The last sample can fall short of the end by less than s, so the end's cell is tested on its
    // own.
    return passable(end.x / P, end.y / P) ? end : pos;
}

}  // namespace ORB
