// Crossroad geometry: the arms found at a crossroad, their clockwise order, the junction's corners from the arms' edges and its angle.
#include "Gx/Road/gxRoadSystem.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameSession.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <cstdlib>

namespace GX {

using ORB::ComponentRoad;
using ORB::GameObject;
using TAV::Point;

namespace {

// Shapes a junction from the roads that meet at its position. BuildCrossroad finds the arms, has
// SortCrossroadArms order them clockwise, stores them as neighbours and lays out four estimated
// corners from the first two arms. FitCrossroadCorners then replaces those estimates with points
// on the arms' edges, which is why neighbours and estimates must be in place before it runs.
// Angles are in minutes of arc, 21600 to a turn. The arm list is one shared static vector, so the
// road lock has to be held throughout.
constexpr int32_t kFullTurn = 21600;

bool SameXY(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// The roads found at a crossroad (road lock held).
std::vector<GameObject*>& CrossroadScratch()
{
    static std::vector<GameObject*> s_roads;
    return s_roads;
}

// Clockwise angle from a to b in whole degrees, 0..359.
int32_t ClockwiseDegrees(int32_t a, int32_t b)
{
    // The remainder can be negative: a = 600 and b = 1200 give -600, which becomes 21000, or 350
    // degrees. The division truncates, so arms less than a full degree apart clockwise yield 0.
    int32_t d = (a - b) % kFullTurn;
    if (d < 0)
        d += kFullTurn;
    return d / 60;
}

// Five points along the arm from its end at p to a road width into it, moved half a width to a side.
std::vector<Point> ArmEdge(const TAV::BS3Spline& s, const Point& p, int32_t w, int nSide)
{
    const bool bFromStart = SameXY(s.P0, p);
    // The spline parameter runs from 0 to 4096, so an arm that ends at p is walked backwards from
    // 4096.
    const int32_t t0 = bFromStart ? 0 : 4096;
    const int32_t t1 = TAV::BS3_GetCoefForLength2D(s, w, bFromStart);
    std::vector<Point> pts;
    // Multiplying before dividing makes the last point land exactly on t1. With t0 = 4096 and t1 =
    // 3696 the parameters are 4096, 3996, 3896, 3796 and 3696.
    for (int i = 0; i < 5; ++i)
        pts.push_back(TAV::BS3_GetPos2D(s, t0 + (t1 - t0) * i / 4));
    OffsetSideways(pts, w / 2, nSide);
    return pts;
}

}  // namespace

void RoadSystem::SortCrossroadArms(const Point& p, std::vector<GameObject*>& roads)
{
    if (roads.size() < 2)
        return;
    // Guards the fixed arrays below, which hold ten entries.
    if (roads.size() > 10)
        roads.resize(10);
    const int n = int(roads.size());
    int32_t angles[10], gaps[10];
    for (int i = 0; i < n; ++i) {
        const Point d = GetInwardTangent(roads[i]->GetComponentRoad()->m_Spline, p);
        angles[i] = TAV::Atan2(d.y, d.x);
    }
    int nStart = 0;
    int32_t nLargest = -1;
    // Orders the arms greedily: each step swaps in the remaining arm with the smallest clockwise
    // gap from the previous one. The arm behind the largest gap becomes the start. Arms at 0, 90
    // and 180 degrees are ordered 0, 180, 90 with gaps 180, 90 and 90, so the result starts at 180
    // and reads 180, 90, 0.
    for (int i = 1; i < n; ++i) {
        int nBest = i;
        int32_t nBestGap = ClockwiseDegrees(angles[i - 1], angles[i]);
        for (int j = i + 1; j < n; ++j) {
            const int32_t g = ClockwiseDegrees(angles[i - 1], angles[j]);
            if (g < nBestGap) {
                nBest = j;
                nBestGap = g;
            }
        }
        gaps[i - 1] = nBestGap;
        std::swap(roads[i], roads[nBest]);
        std::swap(angles[i], angles[nBest]);
        if (nBestGap >= nLargest) {
            nLargest = nBestGap;
            nStart = i;
        }
    }
    gaps[n - 1] = ClockwiseDegrees(angles[n - 1], angles[0]);
    // The closing gap, from the last arm back to the first, must be strictly larger to win, so on
    // a tie the start found in the loop stays.
    if (gaps[n - 1] > nLargest)
        nStart = 0;
    std::vector<GameObject*> sorted;
    int idx = nStart;
    do {
        sorted.push_back(roads[idx]);
        // A road less than a degree from its successor is dropped.
        idx = (idx + 1) % n;
        while (idx != nStart && gaps[idx] == 0)
            idx = (idx + 1) % n;
    } while (idx != nStart && int(sorted.size()) < n);
    if (sorted.size() > 4)
        sorted.resize(4);
    roads.swap(sorted);
}

void RoadSystem::FitCrossroadCorners(ComponentRoad& road, const Point& p, int32_t w)
{
    Point corners[4];
    bool bFound[4] = {};
    // Corner k lies between neighbours k and k + 1, so it is sought where one side edge of the
    // first arm crosses the opposite side edge of the second.
    for (int k = 0; k < 4; ++k) {
        GameObject* pA = road.m_pNeighbours[k];
        GameObject* pB = road.m_pNeighbours[(k + 1) % 4];
        const ComponentRoad* pRoadA = pA ? pA->GetComponentRoad() : nullptr;
        const ComponentRoad* pRoadB = pB ? pB->GetComponentRoad() : nullptr;
        std::vector<Point> ea, eb;
        if (pRoadA)
            ea = ArmEdge(pRoadA->m_Spline, p, w, 0);
        // The second arm's edge counts only below 9000 minutes, or 150 degrees, from the first.
        // Arms that run nearly straight through have almost parallel edges, so the corner then
        // comes from the first arm's edge alone.
        if (pRoadB &&
            (!pRoadA || std::abs(TAV::AngleDiff2D(GetInwardTangent(pRoadA->m_Spline, p),
                                                  GetInwardTangent(pRoadB->m_Spline, p))) < 9000))
            eb = ArmEdge(pRoadB->m_Spline, p, w, 1);
        if (!ea.empty() && !eb.empty()) {
            bool bHit = false;
            for (int i = 0; i < 4 && !bHit; ++i)
                for (int j = 0; j < 4 && !bHit; ++j)
                    bHit = TAV::IntersectSegments2D(ea[i], ea[i + 1], eb[j], eb[j + 1], corners[k]);
            // Edges that never meet leave every corner at its estimate.
            if (!bHit)
                return;
            corners[k].z = TAV::nInvalidZ;
            bFound[k] = true;
        } else if (!ea.empty()) {
            // With a single edge the corner is its middle point, about half a road width into the
            // arm.
            corners[k] = ea[2];
            bFound[k] = true;
        } else if (!eb.empty()) {
            corners[k] = eb[2];
            bFound[k] = true;
        }
    }
    // Corners are written only after the whole loop, so the early return above cannot leave a
    // mixture of fitted and estimated ones.
    Point* pts[4] = {&road.m_Spline.P0, &road.m_Spline.P1, &road.m_Spline.P2, &road.m_Spline.P3};
    for (int k = 0; k < 4; ++k)
        if (bFound[k] && corners[k].x != 0 && corners[k].y != 0)
            *pts[k] = corners[k];
}

void RoadSystem::BuildCrossroad(GameObject* pObject, ComponentRoad& road)
{
    int32_t w = 0, nTexture = 0;
    GetRoadMetrics(pObject, w, nTexture);
    const ORB::GameSession* pSession = ORB::g_pGameSession;
    const int32_t nTime = !pSession                                   ? 0
                          : (pObject->m_gameFlags & ORB::gofRealTimeAnim) ? pSession->GetRealTime()
                                                                          : pSession->GetGameTime();
    const Point p = pObject->GetVisualPosAt(nTime);
    std::vector<GameObject*>& arms = CrossroadScratch();
    FindRoadsAt(p, nullptr, arms, pObject, 0, (pObject->m_gameFlags & ORB::gofPermanent) ? ORB::gofPermanent : 0);
    // Returns before anything in the road record is changed, since there are only four neighbour
    // slots.
    if (arms.size() > 4)
        return;
    SortCrossroadArms(p, arms);
    for (size_t k = 0; k < arms.size(); ++k) {
        const TAV::BS3Spline& s = arms[k]->GetComponentRoad()->m_Spline;
        road.m_pNeighbours[k] = arms[k];
        // The spline parameter half a road width into the arm, measured from the end that touches
        // the junction.
        road.m_nParams[k] = int16_t(TAV::BS3_GetCoefForLength2D(s, w / 2, SameXY(s.P0, p)));
    }
    auto outward = [&](size_t k) {
        const Point t = GetInwardTangent(arms[k]->GetComponentRoad()->m_Spline, p);
        return Point(-t.x, -t.y);
    };
    Point d0 = arms.empty() ? Point(1, 0) : outward(0);
    // With fewer than two arms the second direction is the first turned a quarter clockwise,
    // matching the arm order: (1, 0) gives (0, -1).
    Point d1 = arms.size() < 2 ? Point(d0.y, -d0.x) : outward(1);
    int32_t a = TAV::Atan2(d0.y, d0.x);
    if (a < 1)
        a += kFullTurn;
    d0.SetLen2D(w / 2);
    d1.SetLen2D(w / 2);
    const Point c(p.x, p.y);
    // The directions point away from their arms, so P0 falls between arms 0 and 1, and P1 to P3
    // follow clockwise, as the corner fit expects. For w = 400, d0 = (200, 0) and d1 = (0, -200),
    // the offsets are (-200, 200), (200, 200), (200, -200) and (-200, -200).
    road.m_Spline.P0 = Point(c.x - d0.x - d1.x, c.y - d0.y - d1.y);
    road.m_Spline.P1 = Point(c.x + d0.x - d1.x, c.y + d0.y - d1.y);
    road.m_Spline.P2 = Point(c.x + d0.x + d1.x, c.y + d0.y + d1.y);
    road.m_Spline.P3 = Point(c.x - d0.x + d1.x, c.y - d0.y + d1.y);
    FitCrossroadCorners(road, p, w);
    static const TAV::StrID roadT("Road_T"), roadG("Road_G");
    const TAV::StrID cls = pObject->m_pClass ? pObject->m_pClass->m_Name : TAV::StrID();
    if (cls == roadT) {
        if (arms.size() < 3) {
            // Shifts the corners round by one place. This has to follow the fit, which pairs each
            // corner with neighbours by index.
            const Point last = road.m_Spline.P3;
            road.m_Spline.P3 = road.m_Spline.P2;
            road.m_Spline.P2 = road.m_Spline.P1;
            road.m_Spline.P1 = road.m_Spline.P0;
            road.m_Spline.P0 = last;
        }
        // A quarter turn back; the other class below gets a half turn.
        a -= 5400;
    } else if (cls == roadG) {
        a += 10800;
    }
    pObject->SetAngle(a, pObject->GetTime(), 0);
}

}  // namespace GX
