// The road system: reading road courses, connecting road ends, the roads' surfaces and the end-point search over the map's road objects.
#include "Gx/Road/gxRoadSystem.h"

#include "Gx/Render/gxSettings.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crSplineBuild.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>

namespace GX {

using ORB::ComponentRoad;
using ORB::GameObject;
using TAV::Point;

namespace {

// Keeps the network of plain roads and crossroads consistent and answers queries on it. An update
// reads changed courses, marks what they touch, rebuilds crossroads and then connects plain roads,
// passing work between these steps through the stale flags in each road block. End points are
// matched by exact x and y, through a temporary index during an indexed update and by a pass over
// the map otherwise. The update runs under the road lock, which also guards the shared scratch
// list. Surface queries turn the stored splines into triangles laid over the terrain.
RoadSystem* s_pCurrent = nullptr;
// Stands for "no course": GetSurfaces yields nothing for a spline whose P0 equals it, and
// GetSurfacesBBox then falls back to the object's position.
const Point kNoPoint(0, 0, TAV::nInvalidZ);

bool SameGroundXY(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// The realm's loaded terrain, null without session, realm or terrain.
const ORB::Terrain* CurrentTerrain()
{
    ORB::Realm* pRealm = ORB::g_pGameSession ? ORB::GameSession::GetRealm() : nullptr;
    return pRealm ? ORB::GetLoadedTerrain(pRealm->GetTerrain()) : nullptr;
}

// The point with its z on the terrain plus nLift; z stays as it is without a terrain.
Point OnTerrain(const ORB::Terrain* pTerrain, Point pt, int32_t nLift)
{
    if (pTerrain)
        pt.z = pTerrain->GetHeight(pt) + nLift;
    return pt;
}

Point Perpendicular(const Point& d)
{
    return Point(-d.y, d.x);
}

// Splits the quad into the triangles (a, b, c) and (a, c, d). The corners must be given in order
// around the outline, or the two triangles overlap instead of sharing the diagonal a-c. Corner 0
// carries over from the first triangle to the second.
void AddQuad(ORB::SurfaceList& out, const Point& a, const Point& b, const Point& c, const Point& d)
{
    ORB::WorldSurface s;
    s.m_Corners[0] = a;
    s.m_Corners[1] = b;
    s.m_Corners[2] = c;
    out.push_back(s);
    s.m_Corners[1] = c;
    s.m_Corners[2] = d;
    out.push_back(s);
}

bool PassesFilters(GameObject* pObject, const GameObject* pExclude, uint32_t uExcluded, uint32_t uRequired);

// Every road object of the map, in the map's visiting order.
class CollectRoadsEnum final : public ORB::IMapEnum {
public:
    explicit CollectRoadsEnum(std::vector<GameObject*>& out) : m_out(out) {}
    ORB::EEnumerationStatus Visit(GameObject* pObject) override
    {
        m_out.push_back(pObject);
        return ORB::esContinue;
    }
    uint32_t GetRequiredMask() override { return ORB::efRoad; }

private:
    std::vector<GameObject*>& m_out;
};

// Collects the plain roads that end at a point and the crossroad that stands on it, visiting the
// map's road objects. The visit never stops early, so with several matching crossroads the last
// one visited wins. RoadEndIndex::Find must keep giving the same answers.
class RoadsAtPointEnum final : public ORB::IMapEnum {
public:
    RoadsAtPointEnum(const Point& pt, GameObject** pCrossroad, std::vector<GameObject*>& out, const GameObject* pExclude,
                 uint32_t uExcluded, uint32_t uRequired)
        : m_pt(pt), m_pCrossroad(pCrossroad), m_out(out), m_pExclude(pExclude), m_uExcluded(uExcluded),
          m_uRequired(uRequired)
    {
    }
    ORB::EEnumerationStatus Visit(GameObject* pObject) override
    {
        // The end points first: they rule out nearly every road at once.
        const ComponentRoad* pRoad = pObject->GetComponentRoad();
        if (!pRoad)
            return ORB::esContinue;
        const bool bCrossroad = (pRoad->m_uFlags & ORB::nRoadCrossroad) != 0;
        // A crossroad counts only when the caller asked for one. A plain road whose two ends share
        // the same x and y is left out, since it could not be told which end meets the point.
        const bool bHere = bCrossroad ? m_pCrossroad && SameGroundXY(pObject->m_ptPos, m_pt)
                                      : (SameGroundXY(pRoad->m_Spline.P0, m_pt) || SameGroundXY(pRoad->m_Spline.P3, m_pt)) &&
                                            !SameGroundXY(pRoad->m_Spline.P0, pRoad->m_Spline.P3);
        if (!bHere || !PassesFilters(pObject, m_pExclude, m_uExcluded, m_uRequired))
            return ORB::esContinue;
        if (bCrossroad)
            *m_pCrossroad = pObject;
        else
            m_out.push_back(pObject);
        return ORB::esContinue;
    }
    uint32_t GetRequiredMask() override { return ORB::efRoad; }

private:
    Point m_pt;
    GameObject** m_pCrossroad;
    std::vector<GameObject*>& m_out;
    const GameObject* m_pExclude;
    uint32_t m_uExcluded, m_uRequired;
};

// The scratch list of the connection routines (road lock held).
std::vector<GameObject*>& ScratchRoads()
{
    // One list serves all callers, so a reference obtained here is overwritten by the next search.
    // Finish reading the results before calling anything that searches again, ConnectRoad
    // included.
    static std::vector<GameObject*> s_roads;
    return s_roads;
}

// A zero mask switches its test off. A required mask is met by one common bit, an excluded mask
// rejects on one common bit, and the object also needs a road block flagged nRoadBase.
bool PassesFilters(GameObject* pObject, const GameObject* pExclude, uint32_t uExcluded, uint32_t uRequired)
{
    if (pObject == pExclude)
        return false;
    const uint32_t uFlags = pObject->m_gameFlags;
    if ((uRequired && !(uFlags & uRequired)) || (uExcluded && (uFlags & uExcluded)))
        return false;
    const ComponentRoad* pRoad = pObject->GetComponentRoad();
    return pRoad && (pRoad->m_uFlags & ORB::nRoadBase);
}

// The road objects of one Update by the points GetRoads matches: a crossroad under its position,
// a plain road under each of its two distinct ends; each point's objects in the map's visiting
// order, so that every answer (the crossroad found last, the order of the list) is the map
// pass's. Built after the courses are read; positions and courses do not change until Update ends.
class RoadEndIndex {
public:
    explicit RoadEndIndex(const std::vector<GameObject*>& roads)
    {
        // A plain road adds two keys at most and a crossroad one, so twice the road count is
        // enough to avoid rehashing while the index fills.
        m_points.reserve(roads.size() * 2);
        for (GameObject* p : roads) {
            const ComponentRoad* pRoad = p->GetComponentRoad();
            if (!pRoad)
                continue;
            if (pRoad->m_uFlags & ORB::nRoadCrossroad) {
                m_points[Key(p->m_ptPos)].push_back(p);
            } else if (!SameGroundXY(pRoad->m_Spline.P0, pRoad->m_Spline.P3)) {
                m_points[Key(pRoad->m_Spline.P0)].push_back(p);
                m_points[Key(pRoad->m_Spline.P3)].push_back(p);
            }
        }
    }
    void Find(const Point& pt, GameObject** pCrossroad, std::vector<GameObject*>& out, const GameObject* pExclude,
              uint32_t uExcluded, uint32_t uRequired) const
    {
        out.clear();
        auto it = m_points.find(Key(pt));
        if (it == m_points.end())
            return;
        for (GameObject* p : it->second) {
            if (!PassesFilters(p, pExclude, uExcluded, uRequired))
                continue;
            if (p->GetComponentRoad()->m_uFlags & ORB::nRoadCrossroad) {
                if (pCrossroad)
                    *pCrossroad = p;
            } else {
                out.push_back(p);
            }
        }
    }

private:
    // Packs x into the high and y into the low 32 bits, leaving z out just as SameGroundXY does.
    // The cast of y to uint32_t stops a negative y from spreading its sign over x: (2, -1) gives
    // 0x00000002FFFFFFFF.
    static uint64_t Key(const Point& pt) { return (uint64_t(uint32_t(pt.x)) << 32) | uint32_t(pt.y); }
    std::unordered_map<uint64_t, std::vector<GameObject*>> m_points;
};

// The index of the running Update; null outside it.
const RoadEndIndex* s_pEndIndex = nullptr;

}  // namespace

// Uses the index while an indexed update has published one and passes over the map otherwise.
// Either way the list is cleared first, but *pCrossroad is written only on a match, so callers
// must set it to null beforehand.
void FindRoadsAt(const Point& pt, GameObject** pCrossroad, std::vector<GameObject*>& out, const GameObject* pExclude,
                 uint32_t uExcluded, uint32_t uRequired)
{
    if (s_pEndIndex)
        s_pEndIndex->Find(pt, pCrossroad, out, pExclude, uExcluded, uRequired);
    else
        GetRoads(pt, pCrossroad, out, pExclude, uExcluded, uRequired);
}

RoadSystem* GetCurrentRoadSystem()
{
    return s_pCurrent;
}

RoadSystem* RoadSystem::Create()
{
    RoadSystem* p = new (std::nothrow) RoadSystem();
    // A failed allocation returns null and leaves the previous system current; a successful one
    // replaces it.
    if (p)
        s_pCurrent = p;
    return p;
}

RoadSystem::~RoadSystem()
{
    // Only the current system withdraws itself, so destroying an older one after a newer was
    // created leaves the newer in place.
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
}

// Without an entity both measures are 1200. With an entity whose state is not found both are 0,
// which callers must be ready for; otherwise the state's width and depth are used.
void GetRoadMetrics(GameObject* pObject, int32_t& nWidth, int32_t& nTextureLength)
{
    if (!pObject->m_pEntity) {
        nWidth = nTextureLength = 1200;
        return;
    }
    const ORB::Entity::State* pState = pObject->m_pEntity->GetState(pObject->m_state);
    nWidth = pState ? pState->m_nWidth : 0;
    nTextureLength = pState ? pState->m_nDepth : 0;
}

void GetRoads(const Point& pt, GameObject** pCrossroad, std::vector<GameObject*>& out, const GameObject* pExclude,
              uint32_t uExcluded, uint32_t uRequired)
{
    out.clear();
    ORB::Realm* pRealm = ORB::g_pGameSession ? ORB::GameSession::GetRealm() : nullptr;
    if (!pRealm || !pRealm->m_pMap)
        return;
    RoadsAtPointEnum e(pt, pCrossroad, out, pExclude, uExcluded, uRequired);
    pRealm->m_pMap->EnumAll(e);
}

// Moves each point at right angles to the line from its previous to its next point, the end points
// using their single neighbour. For a course along +x and a distance of 100, side 1 adds 100 to y
// and side 0 subtracts 100; a negative distance swaps the two. Fewer than two points give no
// direction and stay as they are.
void OffsetSideways(std::vector<Point>& pts, int32_t nDist, int nSide)
{
    const size_t n = pts.size();
    if (n < 2)
        return;
    // The shifted points go into a copy because each direction is taken from the unshifted
    // neighbours; writing in place would bend the directions of the points that follow.
    std::vector<Point> moved(pts);
    for (size_t m = 0; m < n; ++m) {
        const Point& from = m == 0 ? pts[0] : pts[m - 1];
        const Point& to = m + 1 == n ? pts[n - 1] : pts[m + 1];
        Point d(to.x - from.x, to.y - from.y);
        d.SetLen2D(std::abs(nDist));
        if (nDist < 0)
            d = Point(-d.x, -d.y);
        if (nSide == 0) {
            moved[m].x += d.y;
            moved[m].y -= d.x;
        } else {
            moved[m].x -= d.y;
            moved[m].y += d.x;
        }
    }
    pts.swap(moved);
}

// Returns the unnormalised direction from one end's point to its neighbouring control point. An
// exact match on x and y decides first, the start before the end; otherwise the nearer end is
// taken, and a tie goes to the end.
Point GetInwardTangent(const TAV::BS3Spline& s, const Point& pt)
{
    const Point fromStart(s.P1.x - s.P0.x, s.P1.y - s.P0.y);
    const Point fromEnd(s.P2.x - s.P3.x, s.P2.y - s.P3.y);
    if (SameGroundXY(s.P0, pt))
        return fromStart;
    if (SameGroundXY(s.P3, pt))
        return fromEnd;
    return Point::Dist2D2(s.P0, pt) < Point::Dist2D2(s.P3, pt) ? fromStart : fromEnd;
}

void RoadSystem::UpdateShape(GameObject* pObject)
{
    ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    if (!pRoad || (pRoad->m_uFlags & ORB::nRoadCrossroad) || pObject->m_ptPos == TAV::ptInvalidPos)
        return;
    const std::vector<Point>& pts = ORB::GetLuaMemberPointList(pObject);
    // A course of fewer than four points is no spline: the road keeps what it had.
    if (pts.size() < 4)
        return;
    // The end positions belong to the old course, so they are invalidated together with the spline
    // change. nRoadShapeChanged is left set, because the later steps of the refresh still select
    // roads by it.
    pRoad->m_ptEndPos[0] = pRoad->m_ptEndPos[1] = TAV::ptInvalidPos;
    pRoad->m_Spline = {pts[0], pts[1], pts[2], pts[3]};
    pRoad->m_uFlags |= ORB::nRoadMeshStale;
}

// Measures the road and finds what each end joins. A crossroad takes precedence over plain roads
// at the same end. A road of length 0 returns early and keeps its earlier neighbours and
// parameters.
void RoadSystem::ConnectRoad(GameObject* pObject)
{
    ComponentRoad* pRoad = pObject->GetComponentRoad();
    if (!pRoad)
        return;
    pRoad->m_nLength = TAV::BS3_GetLength2D(pRoad->m_Spline, 20);
    if (pRoad->m_nLength == 0)
        return;
    const bool bPermanent = (pObject->m_gameFlags & ORB::gofPermanent) != 0;
    std::vector<GameObject*>& found = ScratchRoads();
    for (int i = 0; i < 2; ++i) {
        // Spline parameters run from 0 at the start to 4096 at the end, so an untrimmed road
        // covers 0 to 4096.
        pRoad->m_nParams[i] = int16_t(4096 * i);
        GameObject* pCrossroad = nullptr;
        const Point& end = i == 0 ? pRoad->m_Spline.P0 : pRoad->m_Spline.P3;
        // Permanent roads join only permanent ones and the others only non-permanent ones: the
        // flag is passed as required in the first case and as excluded in the second.
        FindRoadsAt(end, &pCrossroad, found, pObject, bPermanent ? 0 : ORB::gofPermanent,
                 bPermanent ? ORB::gofPermanent : 0);
        if (!pCrossroad) {
            // Two or more plain roads at one end are ambiguous without a crossroad, so the end is
            // then left unconnected.
            pRoad->m_pNeighbours[i] = found.size() == 1 ? found[0] : nullptr;
            continue;
        }
        pRoad->m_pNeighbours[i] = pCrossroad;
        const ComponentRoad* pCross = pCrossroad->GetComponentRoad();
        // The crossroad holds the parameter at which this road meets it, in the slot where it
        // lists the road. That is why crossroads must be built before the plain roads are
        // connected. When the road is not listed, the end keeps its default of 0 or 4096.
        const int k = pCross->GetNeighbourIdx(pObject);
        if (k >= 0)
            pRoad->m_nParams[i] = pCross->m_nParams[k];
    }
}

namespace {

// The refresh of every stale road; bIndexed finds road ends through an index built once.
void RefreshNetwork(RoadSystem& roadSystem, bool bIndexed)
{
    std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
    ORB::Realm* pRealm = ORB::g_pGameSession ? ORB::GameSession::GetRealm() : nullptr;
    if (!pRealm || !pRealm->m_pMap)
        return;
    std::vector<GameObject*> roads;
    // The setting is only a capacity hint, not a limit. It is clamped at 0 because a negative
    // value cast to size_t would ask for an enormous reservation.
    roads.reserve(size_t(std::max<int32_t>(g_nMaxRoadElements, 0)));
    CollectRoadsEnum collect(roads);
    pRealm->m_pMap->EnumAll(collect);
    auto valid = [](GameObject* p) { return p->m_ptPos != TAV::ptInvalidPos; };

    // Courses are read for all changed roads before any end is looked up, since both the index and
    // the map passes compare the new end points.
    for (GameObject* p : roads)
        if (ComponentRoad* pRoad = p->GetComponentRoad(); pRoad && (pRoad->m_uFlags & ORB::nRoadShapeChanged))
            roadSystem.UpdateShape(p);

    std::unique_ptr<RoadEndIndex> pIndex;
    if (bIndexed)
        pIndex = std::make_unique<RoadEndIndex>(roads);
    s_pEndIndex = pIndex.get();
    // Declared after pIndex and therefore destroyed before it, so the published pointer is cleared
    // before the index is freed, also when an exception leaves the function.
    struct Unpublish {
        ~Unpublish() { s_pEndIndex = nullptr; }
    } unpublish;

    std::vector<GameObject*>& found = ScratchRoads();
    for (GameObject* p : roads) {
        ComponentRoad* pRoad = p->GetComponentRoad();
        if (!pRoad || (pRoad->m_uFlags & ORB::nRoadCrossroad) || !(pRoad->m_uFlags & ORB::nRoadShapeChanged))
            continue;
        for (const Point* pEnd : {&pRoad->m_Spline.P0, &pRoad->m_Spline.P3}) {
            GameObject* pCrossroad = nullptr;
            // No flag filters here: whatever meets a changed road's end is marked for relinking,
            // permanent or not. ConnectRoad applies the permanent rule later.
            FindRoadsAt(*pEnd, &pCrossroad, found, p, 0, 0);
            if (pCrossroad && valid(pCrossroad))
                pCrossroad->GetComponentRoad()->m_uFlags |= ORB::nRoadLinksStale;
            for (GameObject* pFound : found)
                if (valid(pFound))
                    pFound->GetComponentRoad()->m_uFlags |= ORB::nRoadLinksStale;
        }
    }

    const uint32_t uStale = ORB::nRoadShapeChanged | ORB::nRoadLinksStale;
    // Crossroads come first because ConnectRoad reads their neighbour lists and parameters. Each
    // stale crossroad then marks its arms, so that the last loop relinks them even when their own
    // course did not change.
    for (GameObject* p : roads) {
        ComponentRoad* pRoad = p->GetComponentRoad();
        if (!pRoad || !(pRoad->m_uFlags & ORB::nRoadCrossroad) || !(pRoad->m_uFlags & uStale))
            continue;
        // An object without a valid position is not built and keeps its stale flags, so a later
        // update picks it up once it has been placed. The last loop does the same.
        if (valid(p)) {
            RoadSystem::BuildCrossroad(p, *pRoad);
            pRoad->m_uFlags = (pRoad->m_uFlags & ~uStale) | ORB::nRoadMeshStale;
        }
        for (GameObject* pArm : pRoad->m_pNeighbours)
            if (pArm && valid(pArm))
                if (ComponentRoad* pArmRoad = pArm->GetComponentRoad())
                    pArmRoad->m_uFlags |= ORB::nRoadLinksStale;
    }

    // Handles the plain roads marked so far and also a crossroad that another crossroad marked as
    // its arm after its own turn. Clearing the stale bits and setting nRoadMeshStale hands the
    // road over for a mesh rebuild.
    for (GameObject* p : roads) {
        ComponentRoad* pRoad = p->GetComponentRoad();
        if (!pRoad || !(pRoad->m_uFlags & uStale) || !valid(p))
            continue;
        if (pRoad->m_uFlags & ORB::nRoadCrossroad)
            RoadSystem::BuildCrossroad(p, *pRoad);
        else
            RoadSystem::ConnectRoad(p);
        pRoad->m_uFlags = (pRoad->m_uFlags & ~uStale) | ORB::nRoadMeshStale;
    }
}

}  // namespace

void RoadSystem::Update()
{
    RefreshNetwork(*this, true);
}

// Does the same refresh as Update on the current system but without the index, so each end lookup
// enumerates the map. It does nothing when there is no current system.
void RoadSystem::UpdateByMapPasses()
{
    RoadSystem* pCurrent = GetCurrentRoadSystem();
    if (pCurrent)
        RefreshNetwork(*pCurrent, false);
}

bool RoadSystem::IsCrossroad(GameObject* pObject)
{
    const ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    return pRoad && (pRoad->m_uFlags & ORB::nRoadCrossroad);
}

// Packs the non-null neighbours to the front of pOut and returns their number; entries past that
// number are not written. A null pOut just counts.
int RoadSystem::GetNeighbours(GameObject* pObject, GameObject* pOut[4])
{
    const ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    if (!pRoad)
        return 0;
    int n = 0;
    for (GameObject* p : pRoad->m_pNeighbours)
        if (p) {
            if (pOut)
                pOut[n] = p;
            ++n;
        }
    return n;
}

void RoadSystem::GetEndNeighbours(GameObject* pObject, GameObject*& pStart, GameObject*& pEnd)
{
    pStart = pEnd = nullptr;
    const ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    if (pRoad && !(pRoad->m_uFlags & ORB::nRoadCrossroad)) {
        pStart = pRoad->m_pNeighbours[0];
        pEnd = pRoad->m_pNeighbours[1];
    }
}

int32_t RoadSystem::GetLength(GameObject* pObject)
{
    const ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    return pRoad ? pRoad->m_nLength : 0;
}

bool RoadSystem::GetSpline(GameObject* pObject, Point pOut[4])
{
    const ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    if (!pRoad)
        return false;
    pOut[0] = pRoad->m_Spline.P0;
    pOut[1] = pRoad->m_Spline.P1;
    pOut[2] = pRoad->m_Spline.P2;
    pOut[3] = pRoad->m_Spline.P3;
    return true;
}

// Fails before writing anything when no terrain is loaded or the object has no road block, so pOut
// is valid only after true.
bool RoadSystem::GetSplineOnTerrain(GameObject* pObject, Point pOut[4])
{
    const ORB::Terrain* pTerrain = CurrentTerrain();
    if (!pTerrain || !GetSpline(pObject, pOut))
        return false;
    for (int i = 0; i < 4; ++i)
        pOut[i].z = pTerrain->GetHeight(pOut[i]);
    return true;
}

// An object without a road block gives kNoPoint and leaves *pT unwritten. GetPosAt reports the
// same case with ptInvalidPos instead, so the two results need different checks.
Point RoadSystem::GetClosestPoint(GameObject* pObject, const Point& pt, int32_t* pT, int32_t nPrecision)
{
    const ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    if (!pRoad)
        return kNoPoint;
    Point closest = kNoPoint;
    int32_t t = 0;
    TAV::BS3_GetClosestPoint2D(&closest, pRoad->m_Spline, pt, &t, nPrecision);
    if (pT)
        *pT = t;
    return closest;
}

Point RoadSystem::GetPosAt(GameObject* pObject, int32_t t)
{
    const ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    return pRoad ? TAV::BS3_GetPos2D(pRoad->m_Spline, t) : TAV::ptInvalidPos;
}

const TAV::BS3Spline* RoadSystem::GetSplinePtr(GameObject* pObject)
{
    ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    return pRoad ? &pRoad->m_Spline : nullptr;
}

// Surface masks hold one bit per kind, 1 << kind. Just the collision, build and road kinds are
// kept, and a result of 0 means that roads have nothing to offer for the request.
uint32_t RoadSystem::FilterSurfaceMask(uint32_t uMask)
{
    return uMask & ((1u << ORB::kCollisionKind) | (1u << ORB::kBuildKind) | (1u << ORB::kRoadKind));
}

// The box is relative to the object's position and spans the four spline points, grown on each
// side by half the larger of width and texture length: 800 and 1200 grow it by 600.
uint32_t RoadSystem::GetSurfacesBBox(GameObject* pObject, TAV::Box& box, uint32_t uMask)
{
    const uint32_t uKinds = FilterSurfaceMask(uMask);
    const ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    if (!uKinds || !pRoad) {
        box = ORB::Realm::EmptyBox();
        return 0;
    }
    const Point& pos = pObject->m_ptPos;
    Point lo, hi;
    if (pRoad->m_Spline.P0 == kNoPoint) {
        lo = hi = pos;
    } else {
        const TAV::BS3Spline& s = pRoad->m_Spline;
        lo = Point::Min(Point::Min(s.P0, s.P1), Point::Min(s.P2, s.P3));
        hi = Point::Max(Point::Max(s.P0, s.P1), Point::Max(s.P2, s.P3));
    }
    int32_t nWidth = 0, nTexture = 0;
    GetRoadMetrics(pObject, nWidth, nTexture);
    const int32_t nGrow = std::max(nWidth, nTexture) / 2;
    auto relative = [&](const Point& p, int32_t nSign) {
        Point r(p.x + nSign * nGrow - pos.x, p.y + nSign * nGrow - pos.y);
        // The z is made relative only when both points carry one; otherwise it stays as the
        // two-argument constructor left it.
        if (p.HasZ() && pos.HasZ())
            r.z = p.z + nSign * nGrow - pos.z;
        return r;
    };
    box = TAV::Box(relative(lo, -1), relative(hi, 1));
    return uKinds;
}

// Builds the strip used for both the collision and the build kind, 50 above the terrain: one
// central quad for a crossroad, a row of quads along the spline for a plain road.
void RoadSystem::BuildCollisionSurfaces(const ComponentRoad& road, ORB::SurfaceList& out)
{
    const ORB::Terrain* pTerrain = CurrentTerrain();
    const int32_t c = road.m_nCollisionWidth;
    const TAV::BS3Spline& s = road.m_Spline;
    auto lift = [&](const Point& p) { return OnTerrain(pTerrain, Point(p.x, p.y), 50); };
    if (road.m_uFlags & ORB::nRoadCrossroad) {
        Point u(s.P1.x - s.P0.x, s.P1.y - s.P0.y);
        Point v(s.P2.x - s.P1.x, s.P2.y - s.P1.y);
        // Moves each corner inwards so that a patch 2c wide remains in the middle. With a side of
        // 1200 and c = 200 the shift is (1200 - 400) / 2 = 400 from both ends, which leaves 400.
        u.SetLen2D((int32_t(Point::Length2D(u)) - 2 * c) / 2);
        v.SetLen2D((int32_t(Point::Length2D(v)) - 2 * c) / 2);
        const Point q0 = s.P0 + u + v, q1 = s.P1 - u + v, q2 = s.P2 - u - v, q3 = s.P3 + u - v;
        AddQuad(out, lift(q0), lift(q1), lift(q2), lift(q3));
        return;
    }
    const Point dMid = TAV::BS3_GetDir2D(s, 2048);
    const Point dStart(s.P1.x - s.P0.x, s.P1.y - s.P0.y);
    const Point dEnd(s.P3.x - s.P2.x, s.P3.y - s.P2.y);
    const int32_t nTurn = std::abs(TAV::AngleDiff2D(dMid, dStart)) + std::abs(TAV::AngleDiff2D(dEnd, dMid));
    // The more the road turns, the more cross rows it gets: a turn of 0 gives 5, 2700 gives 2700 *
    // 7 / 5400 + 5 = 8 after truncation, and 5400 or more gives 12.
    const int n = nTurn < 0 ? 4 : nTurn < 5400 ? nTurn * 7 / 5400 + 5 : 12;
    std::vector<Point> left, right;
    auto row = [&](const Point& centre, Point d) {
        d.SetLen2D(c);
        const Point l = Perpendicular(d);
        left.push_back(Point(centre.x + l.x, centre.y + l.y));
        right.push_back(Point(centre.x - l.x, centre.y - l.y));
    };
    Point t = dStart;
    t.SetLen2D(c);
    // The strip starts c before the first end and stops c after the last. These two rows and the
    // two at the ends themselves leave n - 4 for the inside.
    row(Point(s.P0.x - t.x, s.P0.y - t.y), dStart);
    row(s.P0, dStart);
    for (int k = 1; k <= n - 4; ++k) {
        Point pos, dir;
        // Inner rows divide the spline evenly and leave out both ends: n = 5 gives the single
        // parameter 4096 * 1 / 2 = 2048.
        TAV::BS3_GetPosDir2D(s, 4096 * k / (n - 3), pos, dir);
        row(pos, dir);
    }
    row(s.P3, dEnd);
    Point e = dEnd;
    e.SetLen2D(c);
    row(Point(s.P3.x + e.x, s.P3.y + e.y), dEnd);
    for (size_t i = 0; i + 1 < left.size(); ++i)
        AddQuad(out, lift(left[i]), lift(right[i]), lift(right[i + 1]), lift(left[i + 1]));
}

// Covers just the margins, 200 wide, and not the middle of the road: four bands around a
// crossroad, two along a plain road.
void RoadSystem::BuildRoadSurfaces(const ComponentRoad& road, int32_t nRoadWidth, ORB::SurfaceList& out)
{
    const ORB::Terrain* pTerrain = CurrentTerrain();
    auto lift = [&](const Point& p) { return OnTerrain(pTerrain, Point(p.x, p.y), 50); };
    const TAV::BS3Spline& s = road.m_Spline;
    if (road.m_uFlags & ORB::nRoadCrossroad) {
        const Point c[4] = {s.P0, s.P1, s.P2, s.P3};
        for (int side = 0; side < 2; ++side) {
            // The bands along sides 0-1 and 3-2, then along sides 1-2 and 0-3.
            const Point& a0 = c[side == 0 ? 0 : 1];
            const Point& a1 = c[side == 0 ? 1 : 2];
            const Point& b0 = c[side == 0 ? 3 : 0];
            const Point& b1 = c[side == 0 ? 2 : 3];
            Point u(a1.x - a0.x, a1.y - a0.y), v(b1.x - b0.x, b1.y - b0.y);
            u.SetLen2D(200);
            v.SetLen2D(200);
            // For side 0, u and v point along 0-1 and 3-2, so these two quads are strips lying
            // against sides 0-3 and 1-2. Side 1 yields the strips against sides 0-1 and 2-3, and
            // the strips overlap at the corners.
            AddQuad(out, lift(a0), lift(a0 + u), lift(b0 + v), lift(b0));
            AddQuad(out, lift(a1), lift(b1), lift(b1 - v), lift(a1 - u));
        }
        return;
    }
    std::vector<Point> centre;
    // Nine points divide the part between the two end parameters, so a stretch cut off by a
    // crossroad gets no margin. For 400 to 4096, i = 1 gives 400 + 3696 / 8 = 862.
    for (int i = 0; i <= 8; ++i)
        centre.push_back(TAV::BS3_GetPos2D(s, road.m_nParams[0] + (road.m_nParams[1] - road.m_nParams[0]) * i / 8));
    const int32_t h = nRoadWidth / 2;
    // Offsets towards side 1: a width of 1200 gives 600 to 400 and -400 to -600. Both bands list
    // the larger offset first, which keeps the corner order of their quads the same.
    const int32_t edges[2][2] = {{h, h - 200}, {-h + 200, -h}};
    for (const auto& band : edges) {
        std::vector<Point> outer(centre), inner(centre);
        OffsetSideways(outer, band[0], 1);
        OffsetSideways(inner, band[1], 1);
        for (size_t i = 0; i + 1 < centre.size(); ++i)
            AddQuad(out, lift(outer[i]), lift(inner[i]), lift(inner[i + 1]), lift(outer[i + 1]));
    }
}

// Appends to the list without clearing it. The kind is a plain number here, not a mask, and a kind
// other than the three handled adds nothing.
void RoadSystem::GetSurfaces(GameObject* pObject, int nKind, ORB::SurfaceList& out)
{
    const ComponentRoad* pRoad = pObject ? pObject->GetComponentRoad() : nullptr;
    if (!pRoad || pRoad->m_Spline.P0 == kNoPoint)
        return;
    if (nKind == ORB::kCollisionKind || nKind == ORB::kBuildKind) {
        BuildCollisionSurfaces(*pRoad, out);
    } else if (nKind == ORB::kRoadKind) {
        int32_t nWidth = 0, nTexture = 0;
        GetRoadMetrics(pObject, nWidth, nTexture);
        BuildRoadSurfaces(*pRoad, nWidth, out);
    }
}

}  // namespace GX
