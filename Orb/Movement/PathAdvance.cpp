// Advancing a unit along its stored path, rejoining it, the timed straight move with turning, and the "NetUpdateHash" reports of the movement code.
#include "Orb/Movement/PathAdvance.h"

#include "Orb/Movement/CellGeometry.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ORB {

namespace {

// Height is ignored, so a path point without z still matches a unit position that has one.
bool SameXY(const TAV::Point& a, const TAV::Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// a + (b - a) x num / den per component, the products in 64 bits; z only when both have one.
TAV::Point Lerp(const TAV::Point& a, const TAV::Point& b, int64_t num, int64_t den)
{
    // q is widened before the subtraction, so coordinates far apart cannot overflow. The division
    // truncates toward zero: from 0 to 1000 with 600 / 1500 gives 400.
    auto f = [&](int32_t p, int32_t q) { return int32_t(p + (int64_t(q) - p) * num / den); };
    return TAV::Point(f(a.x, b.x), f(a.y, b.y), a.HasZ() && b.HasZ() ? f(a.z, b.z) : TAV::nInvalidZ);
}

// Null covers both a missing realm and a realm without settings, so the two getters below need
// only one test.
PathfindConfig* RealmConfig()
{
    Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pPathfindConfig : nullptr;
}

}  // namespace

const PfClass* GetRealmPfClass(int32_t nClass)
{
    PathfindConfig* pConfig = RealmConfig();
    if (!pConfig || nClass < 0 || nClass >= kPfClassCount)
        return nullptr;
    return &pConfig->m_Classes[nClass];
}

Terrain* GetRealmPathTerrain()
{
    PathfindConfig* pConfig = RealmConfig();
    return pConfig ? pConfig->m_pTerrain : nullptr;
}

// The path is stored back to front: front() is the destination, back() the point the unit stands
// on, and the element before back() the next corner. Walking therefore consumes points from the
// end of the vector.
int32_t NextPathStep(ComponentPath& path, const TAV::Point& pos, TAV::Point& target)
{
    std::vector<TAV::Point>& v = path.m_vPath;
    if (v.empty() || SameXY(pos, v.front()))
        return -1;
    // A position other than back() means the unit was displaced since the last step. RejoinPath
    // then rewrites the tail before a next corner is read from it.
    if (!SameXY(pos, v.back()) && !RejoinPath(path, pos))
        return -2;
    if (v.size() < 2)
        return -1;
    // Copied by value, because pop_back and the write to back() below change the vector.
    const TAV::Point next = v[v.size() - 2];
    const uint64_t d2 = TAV::Point::Dist2D2(pos, next);
    // Comparing squares spares the root for short steps. A corner 1500 away is reached in steps of
    // 600, 600 and 300, and only the last one pops a point.
    if (d2 <= uint64_t(kMaxStepLen) * kMaxStepLen) {
        v.pop_back();
        target = next;
        return 0;
    }
    target = Lerp(pos, next, kMaxStepLen, TAV::Sqrt64(d2));
    // The corner stays in the path and only the tail moves up to the target. Both branches thus
    // leave back() equal to target, which the next call compares with the unit's position.
    v.back() = target;
    return 0;
}

bool RejoinPath(ComponentPath& path, const TAV::Point& posIn)
{
    TAV::Point pos = posIn;
    pos.z = TAV::nInvalidZ;
    std::vector<TAV::Point>& v = path.m_vPath;
    if (v.empty())
        return false;
    const int32_t nClass = int32_t(path.m_uFlags & nPathClassMask);
    const size_t n = v.size();
    TAV::Point p;
    size_t uDrop = 0;
    // The segment beyond the next corner is tried first, so a unit pushed forward need not return
    // to a corner it can skip. This needs three points; otherwise the current segment is used, or
    // the lone point as a segment of no length.
    if (n > 2 && FindRejoinPoint(v[n - 2], pos, v[n - 3], nClass, p))
        uDrop = 2;
    else if (FindRejoinPoint(v[n - 1], pos, v[n >= 2 ? n - 2 : n - 1], nClass, p))
        uDrop = 1;
    else
        return false;
    // Nothing is modified before a point has been found, which keeps the path intact on failure.
    v.resize(n - uDrop);
    // The rejoin point may be the point the path already ends with: the unit then walks there.
    v.push_back(!v.empty() && v.back() == p ? pos : p);
    return true;
}

bool FindRejoinPoint(const TAV::Point& a, const TAV::Point& pos, const TAV::Point& b, int32_t nClass,
                     TAV::Point& out)
{
    // Coinciding ends form no line, so the plain point distance is used for them.
    const uint64_t d2 = SameXY(a, b) ? TAV::Point::Dist2D2(pos, a) : TAV::DistSegmentToPoint2D2(a, b, pos);
    if (TAV::Sqrt64(d2) >= uint32_t(kRejoinDistance))
        return false;
    const Terrain* pTerrain = GetRealmPathTerrain();
    const PfClass* pClass = GetRealmPfClass(nClass);
    if (!pTerrain || !pClass)
        return false;
    // A segment of 1500 gives k = 2 and tests a, the middle at 750 and b. One shorter than 600
    // gives k = 0 and tests b alone, without Lerp, which would divide by zero.
    const int32_t k = int32_t(TAV::Point::Dist2D(a, b) / kMaxStepLen);
    for (int32_t i = k; i >= 0; --i) {
        TAV::Point p = b;
        if (k == 0)
            p.z = TAV::nInvalidZ;
        else
            p = Lerp(b, a, i, k);
        if (IsLineClear(*pTerrain, pClass->passMask, pos, p)) {
            out = p;
            return true;
        }
    }
    return false;
}

int32_t MoveUnitTo(GameObject* pUnit, ComponentPath& path, const TAV::Point& target, const TAV::Point& start,
                   std::optional<int32_t> duration)
{
    const int32_t now = pUnit->GetTime();
    // The addition is unsigned so that a late clock wraps instead of overflowing a signed value.
    // The stored step end stays untouched, even when a duration was passed.
    if (path.m_nSpeed == 0)
        return int32_t(uint32_t(now) + 1000000u);
    if (path.m_nSpeed == -1) {
        path.m_nStepEndTime = now;
        pUnit->SetPos(target, now, 0);
        return now;
    }
    int64_t nDuration = 0;
    // A given duration wins over the speed. Otherwise 1200 units at speed 600 take 2000 ms, and a
    // negative speed other than -1 leaves 0.
    if (duration)
        nDuration = *duration;
    else if (path.m_nSpeed > 0)
        nDuration = int64_t(TAV::Point::Dist(start, target)) * 1000 / path.m_nSpeed;
    nDuration = std::clamp<int64_t>(nDuration, 0, INT_MAX);
    path.m_nStepEndTime = int32_t(uint32_t(now) + uint32_t(nDuration));

    if (path.m_nRotation != INT_MAX && !(pUnit->m_classFlags & cfNoOrientation)) {
        int32_t nAngle = TAV::Atan2(target.y - start.y, target.x - start.x);
        // Angles are arc-minutes in a full circle of 21600, so -5400 becomes 16200.
        if (nAngle < 0)
            nAngle += 21600;
        int64_t nTurn = path.m_nRotation;
        // A rotation of zero or more is the turn time itself in ms; a negative one is a turning
        // speed per second. With -10800, a difference of 5400 takes 500 ms. Negating after
        // widening keeps even INT_MIN valid.
        if (path.m_nRotation < 0) {
            const int32_t nDelta = TAV::AngleNormalize(nAngle - pUnit->GetVisualAngle(now));
            nTurn = int64_t(std::abs(nDelta)) * 1000 / -int64_t(path.m_nRotation);
        }
        pUnit->SetAngle(nAngle, now, int32_t(std::min<int64_t>(nTurn, INT_MAX)));
    }
    pUnit->SetPos(target, now, int32_t(nDuration));
    return path.m_nStepEndTime;
}

void NetHashFindPath(GameObject* pUnit, const TAV::Point& pos, const TAV::Point& dest, int32_t nMinRange,
                     int32_t nMaxRange)
{
    NetUpdateHash("FindPath", pUnit, {pos.x, pos.y, dest.x, dest.y, nMinRange, nMaxRange});
}

void NetHashPoint(const char* szWhat, int32_t x, int32_t y)
{
    NetUpdateHash(szWhat, nullptr, {x, y});
}

void NetHashVisualPos(int32_t nTime, int32_t x, int32_t y)
{
    NetUpdateHash("pGO->GetVisualPos", nullptr, {nTime, x, y});
}

}  // namespace ORB
