// Collision avoidance: agent records, the nearby-agent query, scoring and the choice among fourteen sidesteps.
#include "Orb/Movement/Avoidance.h"

#include "Orb/Movement/CellGeometry.h"
#include "Orb/Movement/PathAdvance.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>

namespace ORB {

// Swaps a walking unit's fresh step for a sidestep when it would run into a nearby agent.
// AvoidCollisions records the unit, lets a map query fill the shared g_Agents table and tests the
// running step against it. Only on a collision does it score rotated copies of the planned motion
// and start the cheapest passable one. The table must be emptied before the query and stay
// unchanged until the last candidate is scored.
AgentTable g_Agents;

namespace {

// Radii, speeds and horizons are script integers: their products and sums need 64 bits.
int32_t Clamp32(int64_t n)
{
    // INT_MIN itself is left out, so a clamped value can still be negated in 32 bits.
    return int32_t(std::clamp<int64_t>(n, INT_MIN + 1, INT_MAX));
}

int64_t Dist2DToSegment(const TAV::Point& a, const TAV::Point& b, const TAV::Point& p)
{
    return TAV::Sqrt64(TAV::DistSegmentToPoint2D2(a, b, p));
}

// Ring 1 at two thirds of the motion, ring 2 at its full length; clockwise first in each.
constexpr int32_t kRing1[] = {-3600, -2400, -1200, 0, 1200, 2400, 3600};
constexpr int32_t kRing2[] = {-2700, -1800, -900, 0, 900, 1800, 2700};

}  // namespace

// The displacement extrapolates the move already running, while the motion aims at the current
// path point. AvoidCollisions detects a collision with the first and builds its candidates from
// the second.
AgentRecord MakeAgentRecord(GameObject* pObject, int32_t nHorizon)
{
    AgentRecord r;
    r.m_pObject = pObject;
    r.m_ptPos = pObject->GetVisualPosAt(pObject->GetTime());
    const int32_t nLeft = pObject->TimeToPosInterpolationEnd();
    // The threshold also keeps the division by nLeft away from zero. A move with 300 units and 600
    // ms left, seen over a horizon of 200 ms, contributes 300 * 200 / 600 = 100 units.
    if (nLeft > 30) {
        const TAV::Point d = pObject->m_ptPos - r.m_ptPos;
        auto f = [&](int32_t v) { return Clamp32(int64_t(v) * nHorizon / nLeft); };
        r.m_ptDisp = TAV::Point(f(d.x), f(d.y), d.HasZ() ? f(d.z) : TAV::nInvalidZ);
    } else {
        r.m_ptDisp = TAV::Point(0, 0, TAV::nInvalidZ);
    }
    const ComponentPath* pPath = pObject->GetComponentPath();
    r.m_nRadius = pPath ? pPath->m_nCollisionRadius : 0;
    if (pPath && pPath->IsValidPath() && !pPath->m_vPath.empty()) {
        // The path is stored end first, so back() is the point walked to now. It gives only the
        // direction: speed 300 over 500 ms makes a motion of length 150.
        r.m_ptMotion = pPath->m_vPath.back() - r.m_ptPos;
        r.m_ptMotion.SetLen(Clamp32(int64_t(pPath->m_nSpeed) * nHorizon / 1000));
    } else {
        r.m_ptMotion = r.m_ptDisp;
    }
    return r;
}

EEnumerationStatus EnumNearbyAgents::Visit(GameObject* pObject)
{
    // An obstacle without a path component has no radius to steer by.
    if (pObject == m_self.m_pObject || !pObject->GetComponentPath())
        return esContinue;
    // The write stays inside the array only because the count starts at 0 for each query and the
    // visit that fills the last slot answers esStop.
    g_Agents.m_Agents[g_Agents.m_nCount++] = MakeAgentRecord(pObject, m_nHorizon);
    return g_Agents.m_nCount >= kMaxAgents ? esStop : esContinue;
}

uint32_t EnumNearbyAgents::GetRequiredMask()
{
    return efPathExecObstacle;
}

int64_t ScoreSidestep(const AgentRecord& self, const TAV::Point& c)
{
    int64_t nMinClearance = INT64_MAX;
    int64_t nPenetration = 0;
    for (int32_t i = 0; i < g_Agents.m_nCount; ++i) {
        const AgentRecord& a = g_Agents.m_Agents[i];
        // Taking the agent's displacement off the end point treats the agent as standing still, so
        // one segment distance covers both moves. Equal moves shrink the segment to a point.
        const TAV::Point q = self.m_ptPos + c - a.m_ptDisp;
        const int64_t nRadii = int64_t(a.m_nRadius) + self.m_nRadius;
        const int64_t nClearance = Dist2DToSegment(self.m_ptPos, q, a.m_ptPos) - nRadii;
        if (nClearance < nMinClearance) {
            nMinClearance = nClearance;
            // Overlap as a share of 4096: radii summing to 99 and a clearance of -50 give 50 *
            // 4096 / 100 = 2048. The added 1 avoids a zero divisor when both radii are 0.
            nPenetration = nClearance * -4096 / (nRadii + 1);
        }
    }
    const int64_t nMotion = std::max<int64_t>(TAV::Point::Length2D(self.m_ptMotion), 1);
    const int64_t nDeviation = int64_t(TAV::Point::Dist2D(self.m_ptMotion, c)) * 32768 / nMotion;
    if (nPenetration <= 0)
        return nDeviation;
    // A share of 2048 costs 8 * (16777216 / 2048) = 65536, as much as deviating by twice the
    // motion's length. Even the slightest overlap adds more than 32768.
    return nDeviation + 8 * (16777216 / std::max<int64_t>(1, 4096 - nPenetration));
}

void AvoidCollisions(GameObject* pUnit, ComponentPath& path)
{
    const int32_t h = pUnit->TimeToPosInterpolationEnd();
    const AgentRecord self = MakeAgentRecord(pUnit, h);
    // These exits leave m_ptSidestep as it was. The front of the path is its final point, so a
    // unit about to arrive is not steered aside.
    if (h == 0 || path.m_vPath.empty() || TAV::Point::Dist2D(self.m_ptPos, path.m_vPath.front()) < 10 ||
        TAV::Point::Length2D(self.m_ptMotion) < 20)
        return;
    Realm* pRealm = GameSession::GetRealm();
    const int32_t nClass = int32_t(path.m_uFlags & nPathClassMask);
    const PfClass* pClass = GetRealmPfClass(nClass);
    const Terrain* pTerrain = GetRealmPathTerrain();
    if (!pRealm || !pRealm->m_pMap || !pClass || !pTerrain)
        return;

    g_Agents.m_nCount = 0;
    const TAV::Point ptEnd = self.m_ptPos + self.m_ptDisp;
    const int64_t nRadius = int64_t(TAV::Point::Length(self.m_ptDisp)) + path.m_nCollisionRadius +
                            pClass->max_radius + kMaxStepLen;
    EnumNearbyAgents e(self, h);
    pRealm->m_pMap->EnumCapsule(self.m_ptPos, ptEnd, Clamp32(nRadius), e);

    bool bCollides = false;
    for (int32_t i = 0; i < g_Agents.m_nCount && !bCollides; ++i) {
        const AgentRecord& a = g_Agents.m_Agents[i];
        const int64_t nDist = Dist2DToSegment(self.m_ptPos, ptEnd - a.m_ptDisp, a.m_ptPos);
        // Touching at exactly the summed radii is no collision, in line with ScoreSidestep, which
        // charges nothing at a clearance of 0.
        bCollides = nDist < int64_t(a.m_nRadius) + self.m_nRadius;
    }
    if (!bCollides) {
        path.m_ptSidestep = TAV::ptInvalidPos;
        return;
    }

    // For a motion of 150 this ring has length 100, so going straight on at the shorter length
    // deviates by 50 and costs 50 * 32768 / 150 = 10922.
    const TAV::Point ring1 = TAV::Point::ScaleMulDiv(self.m_ptMotion, 2, 3);
    bool bFound = false;
    int64_t nBest = 0;
    TAV::Point best;
    auto consider = [&](const TAV::Point& c) {
        if (!IsLineClear(*pTerrain, pClass->passMask, self.m_ptPos, self.m_ptPos + c))
            return;
        const int64_t nCost = ScoreSidestep(self, c);
        // On equal cost the earlier candidate stays, so the order of rings and angles is part of
        // the result.
        if (!bFound || nCost < nBest) {
            bFound = true;
            nBest = nCost;
            best = c;
        }
    };
    for (int32_t nAngle : kRing1)
        consider(TAV::RotateXY(ring1, nAngle));
    for (int32_t nAngle : kRing2)
        consider(TAV::RotateXY(self.m_ptMotion, nAngle));
    // With every candidate blocked by terrain the running step goes on and m_ptSidestep keeps its
    // earlier value.
    if (!bFound)
        return;

    TAV::Point target = self.m_ptPos + best;
    target.z = TAV::nInvalidZ;
    MoveUnitTo(pUnit, path, target, self.m_ptPos, h);
    path.m_ptSidestep = target;
    if ((pUnit->m_classFlags & cfSyncObject) && g_bORBUpdateHash)
        NetHashPoint("Collision avoidance", target.x, target.y);
}

}  // namespace ORB
