// The road queries: roads near query points with their closest points, crossroads at junctions, per-section answers, and the flood that marks connected sections.
#include "Gx/Road/gxRoadQueries.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Tav/Core/crPoint.h"
#include "lua.h"

namespace GX {

using ORB::ComponentRoad;
using ORB::GameObject;
using TAV::Point;

namespace {

// Answers which roads lie near a set of points and which roads hang together. GetRoadsEnum is
// visited with each candidate, measures it against the query points and passes hits to AddResult,
// which keeps the single best, a list, or the closest road per section.
// MarkConnectedPathSectionsEnum numbers the connected sections by flooding through neighbours, and
// the per-section mode relies on those numbers, so marking has to come first. Lists and
// per-section answers share one static vector, and this flag tells that an enumerator is using it.
bool s_bQueryInUse = false;

IRoadSystem* CurrentRoads()
{
    return GetRoadSystem(ORB::g_pGameSession ? ORB::GameSession::GetRealm() : nullptr);
}

}  // namespace

std::vector<RoadResult>& GetRoadResults()
{
    // The initial 128 entries only reserve room: the enumerator's constructor clears them, and the
    // allocation stays for later queries.
    static std::vector<RoadResult> s_results(128);
    return s_results;
}

bool IsRoadQueryInUse()
{
    return s_bQueryInUse;
}

// The radius is squared in 64 bits, since 50000 squared already exceeds 32. Only the address of
// queryPoints is kept, so the vector must outlive the enumerator. A second enumerator made
// meanwhile would clear the first one's results.
GetRoadsEnum::GetRoadsEnum(const std::vector<Point>& queryPoints, int32_t nRadius, bool bCollect,
                           bool bPermanentsOnly, bool bSectionClosest, bool bIncludeCrossroads)
    : m_uLimit(uint64_t(int64_t(nRadius) * nRadius)),
      m_pRoads(CurrentRoads()),
      m_bCollect(bCollect),
      m_bPermanentsOnly(bPermanentsOnly),
      m_bSectionClosest(bSectionClosest),
      m_bIncludeCrossroads(bIncludeCrossroads),
      m_pQueryPoints(&queryPoints)
{
    GetRoadResults().clear();
    s_bQueryInUse = true;
}

GetRoadsEnum::~GetRoadsEnum()
{
    s_bQueryInUse = false;
}

uint64_t GetRoadsEnum::NearestDist2(const Point& pt) const
{
    uint64_t uBest = UINT64_MAX;
    for (const Point& q : *m_pQueryPoints)
        uBest = std::min(uBest, Point::Dist2D2(q, pt));
    return uBest;
}

ORB::EEnumerationStatus GetRoadsEnum::Visit(GameObject* pObject)
{
    static const TAV::StrID roadDecal("RoadDecal");
    if (!m_pRoads || m_pQueryPoints->empty())
        return ORB::esContinue;
    if (pObject->m_pClass && ORB::ClassManagerIsKindOf(pObject->m_pClass->m_Name, roadDecal))
        return ORB::esContinue;
    if (m_bPermanentsOnly && !(pObject->m_gameFlags & ORB::gofPermanent))
        return ORB::esContinue;
    const int32_t nLength = m_pRoads->GetLength(pObject);
    if (m_pRoads->IsCrossroad(pObject) || nLength == 0)
        return ORB::esContinue;
    Point c;
    uint64_t uDist2 = UINT64_MAX;
    for (const Point& q : *m_pQueryPoints) {
        int32_t t = 0;
        const Point cq = m_pRoads->GetClosestPoint(pObject, q, &t, 32);
        const uint64_t d2 = Point::Dist2D2(q, cq);
        if (d2 < uDist2) {
            uDist2 = d2;
            c = cq;
        }
    }
    // A distance equal to the limit still passes. When only the best is kept, AddResult lowers the
    // limit to each hit, so a later road at the same distance replaces the earlier one.
    if (uDist2 > m_uLimit)
        return ORB::esContinue;
    if (m_bIncludeCrossroads) {
        GameObject* pEnds[2];
        m_pRoads->GetEndNeighbours(pObject, pEnds[0], pEnds[1]);
        for (int i = 0; i < 2; ++i) {
            GameObject* pJunction = pEnds[i];
            if (!pJunction || !m_pRoads->IsCrossroad(pJunction) || m_pRoads->GetNeighbours(pJunction, nullptr) < 2)
                continue;
            // The limit is a squared distance, so the closest point must be within about 15.8
            // units of the junction for the junction to be reported.
            if (Point::Dist2D2(c, pJunction->m_ptPos) >= 250)
                continue;
            AddResult(pJunction, c, uDist2);
            if (nLength > 500) {
                // Moves about 500 units in from the junction's end, taking the parameter as
                // proportional to length. For a length of 2000, t is 1024, and the far end uses
                // 3072.
                const int32_t t = 500 * 4096 / nLength;
                const Point cIn = m_pRoads->GetPosAt(pObject, i == 0 ? t : 4096 - t);
                const uint64_t uIn2 = NearestDist2(cIn);
                // In best-only mode the limit is by now the junction's own distance, so the road
                // takes over only if this inner point is no farther away.
                if (uIn2 <= m_uLimit)
                    AddResult(pObject, cIn, uIn2);
            }
            // The first junction that fits settles the road; the other end is not tried, and the
            // plain result below is skipped.
            return ORB::esContinue;
        }
    }
    AddResult(pObject, c, uDist2);
    return ORB::esContinue;
}

void GetRoadsEnum::AddResult(GameObject* pObject, const Point& pt, uint64_t uDist2)
{
    const int32_t nDist = int32_t(TAV::Sqrt64(uDist2));
    std::vector<RoadResult>& results = GetRoadResults();
    if (m_bSectionClosest) {
        const ComponentRoad* pRoad = pObject->GetComponentRoad();
        const int32_t nSection = pRoad ? pRoad->m_nSection : -1;
        // Negative sections belong to the objects handed to the marking constructor, which are
        // thereby left out.
        if (nSection < 0)
            return;
        // The vector is indexed by section number. Skipped sections are filled with a null object
        // at distance INT_MAX, so the first real hit replaces them and readers must expect null
        // entries.
        if (results.size() < size_t(nSection) + 1)
            results.resize(size_t(nSection) + 1, RoadResult{nullptr, Point(0, 0, TAV::nInvalidZ), INT_MAX});
        if (nDist < results[nSection].m_nDist)
            results[nSection] = RoadResult{pObject, pt, nDist};
        return;
    }
    if (!m_bCollect) {
        m_uLimit = uDist2;
        m_pBest = pObject;
        m_ptBest = pt;
        m_nBestDist = nDist;
        return;
    }
    results.push_back(RoadResult{pObject, pt, nDist});
}

void PushRoadResult(lua_State* L, const RoadResult& result)
{
    // Leaves one new table on the stack; each lua_setfield pops its value, so the table stays just
    // below the next one at -2.
    lua_createtable(L, 0, 3);
    ORB::LuaPushObject(L, result.m_pObject);
    lua_setfield(L, -2, "obj");
    ORB::LuaPushPoint(L, result.m_pt);
    lua_setfield(L, -2, "closest_pt");
    lua_pushinteger(L, result.m_nDist);
    lua_setfield(L, -2, "dist");
}

MarkConnectedPathSectionsEnum::MarkConnectedPathSectionsEnum(const std::vector<GameObject*>& objects, uint32_t uMark)
    : m_uMark(uMark), m_pRoads(CurrentRoads())
{
    for (size_t i = 0; i < objects.size(); ++i)
        if (ComponentRoad* pRoad = objects[i] ? objects[i]->GetComponentRoad() : nullptr) {
            pRoad->m_uMark = uMark;
            // Object 0 gets section -1, object 1 gets -2, and so on, with null entries still using
            // up a number. Being marked already, these roads are skipped by Visit and Flood and so
            // act as barriers between sections.
            pRoad->m_nSection = -1 - int32_t(i);
        }
}

ORB::EEnumerationStatus MarkConnectedPathSectionsEnum::Visit(GameObject* pObject)
{
    ComponentRoad* pRoad = pObject->GetComponentRoad();
    // An equal mark means the road was handled in this run, so uMark must differ from marks left
    // by earlier runs.
    if (!pRoad || pRoad->m_uMark == m_uMark)
        return ORB::esContinue;
    const int32_t nSection = m_nNextSection++;
    // Marked before the flood, so a ring of roads leading back here does not add the start again.
    pRoad->m_uMark = m_uMark;
    pRoad->m_nSection = nSection;
    Flood(pObject, nSection);
    return ORB::esContinue;
}

void MarkConnectedPathSectionsEnum::Flood(GameObject* pObject, int32_t nSection)
{
    if (!m_pRoads)
        return;
    // An explicit stack: a long chain of roads must not run the thread's stack out.
    std::vector<GameObject*> pending{pObject};
    while (!pending.empty()) {
        GameObject* p = pending.back();
        pending.pop_back();
        GameObject* neighbours[4];
        const int n = m_pRoads->GetNeighbours(p, neighbours);
        // Pushed in reverse, so the first neighbour is flooded first, as a recursion would.
        for (int i = n - 1; i >= 0; --i) {
            ComponentRoad* pRoad = neighbours[i]->GetComponentRoad();
            if (!pRoad || pRoad->m_uMark == m_uMark)
                continue;
            // Marking when pushed, not when popped, lets each road enter the stack at most once,
            // even if several neighbours lead to it.
            pRoad->m_uMark = m_uMark;
            pRoad->m_nSection = nSection;
            pending.push_back(neighbours[i]);
        }
    }
}

}  // namespace GX
