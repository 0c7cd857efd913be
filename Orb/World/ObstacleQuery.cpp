// The obstacle query's arguments, its map enumerator testing surface triangles against the cylinder, and its registration in the table async.
#include "Orb/World/ObstacleQuery.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crSolidIntersect.h"
#include "lua.h"

#include <algorithm>
#include <mutex>

namespace ORB {

// Finds the map objects whose surfaces touch a cylinder between two points, as an asynchronous
// script operation. ReadParams fills the fields, Main collects raw object pointers under the
// script lock, and PushResults filters them again before scripts see them. The search itself is
// FindCylinderObstacles, which walks the map with a visitor that tests from cheap to costly:
// surface types, bounding box, then triangles. This counter is raised in Start and lowered in Run;
// it is atomic and lives outside the operation, so it can be changed after the operation is gone.
std::atomic<int32_t> g_nCylinderQueries{0};

namespace {

class EnumCylinderIntersectSurfaces final : public IMapEnum {
public:
    // The result vector is held by reference and must outlive the visitor.
    EnumCylinderIntersectSurfaces(const TAV::Point& p1, const TAV::Point& p2, int32_t nRadius, uint32_t uMapMask,
                                  uint32_t uSurfaceMask, const TAV::Point& V, const TAV::Point& U,
                                  const TAV::Point& W, int32_t nLength, std::vector<GameObject*>& result)
        : m_p1(p1), m_V(V), m_U(U), m_W(W), m_uSurfaceMask(uSurfaceMask), m_uMapMask(uMapMask), m_nLength(nLength),
          m_nRadius(nRadius), m_result(result)
    {
        // The box spans both end points widened by the radius: x values 1000 and 400 with radius
        // 50 give 350 to 1050. Z is left invalid, as the box serves only the 2D test in Visit.
        m_box = TAV::Box(TAV::Point(std::min(p1.x, p2.x) - m_nRadius, std::min(p1.y, p2.y) - m_nRadius, TAV::nInvalidZ),
                         TAV::Point(std::max(p1.x, p2.x) + m_nRadius, std::max(p1.y, p2.y) + m_nRadius, TAV::nInvalidZ));
        m_triangles.reserve(128);
    }

    EEnumerationStatus Visit(GameObject* pObject) override
    {
        // Roads are asked through the realm's road data instead of an entity, so this test must
        // come before the m_pEntity one.
        if (pObject->m_enumFlags & efRoad) {
            Realm* pRealm = GameSession::GetRealm();
            if (!pRealm || !pRealm->m_pRoads || !GetEngineServices().Roads().HaveSurfaces(pRealm->m_pRoads, m_uSurfaceMask))
                return esContinue;
        } else if (!pObject->m_pEntity || !pObject->m_pEntity->HasSurfaceType(m_uSurfaceMask)) {
            return esContinue;
        }
        TAV::Box world;
        pObject->GetWorldSurfacesBBox(world, kSurfAll, 0);
        if (TAV::Box::Intersects2D(world, m_box) == 0)
            return esContinue;
        for (int nKind = 0; nKind < kSurfaceListCount; ++nKind) {
            // Bit n of the mask selects surface kind n: a mask of 5 asks for kinds 0 and 2.
            if (!(m_uSurfaceMask & (1u << nKind)))
                continue;
            // The buffer is a member so that its memory is reused from object to object; it must
            // be emptied for each kind, or triangles of the previous one would be tested again.
            m_triangles.clear();
            pObject->GetSurfaces(nKind, m_triangles);
            for (const WorldSurface& s : m_triangles)
                if (TAV::IntersectTriangleCylinder(s.m_Corners[0], m_U, s.m_Corners[1], s.m_Corners[2], m_p1, m_nLength,
                                                   m_V, m_W, m_nRadius)) {
                    m_result.push_back(pObject);
                    // One hit settles this kind, so its remaining triangles are skipped.
                    break;
                }
        }
        return esContinue;
    }
    uint32_t GetRequiredMask() override { return m_uMapMask; }

private:
    TAV::Point m_p1, m_V, m_U, m_W;
    TAV::Box m_box;
    uint32_t m_uSurfaceMask;
    uint32_t m_uMapMask;
    int32_t m_nLength;
    int32_t m_nRadius;
    SurfaceList m_triangles;
    std::vector<GameObject*>& m_result;
};

int l_AsyncIntersectCylinderWithObstacles(lua_State* L)
{
    return LuaStartAsyncOp<AsyncIntersectCylinderWithObstacles>(L);
}

}  // namespace

int32_t AsyncIntersectCylinderWithObstacles::Start()
{
    // Raised before the base Start, so the matching decrement in Run cannot come first.
    g_nCylinderQueries.fetch_add(1);
    return AsyncTaskOp::Start();
}

void AsyncIntersectCylinderWithObstacles::Run()
{
    AsyncTaskOp::Run();
    // The operation may already be delivered and freed: only the count is touched here.
    g_nCylinderQueries.fetch_sub(1);
}

void AsyncIntersectCylinderWithObstacles::Main()
{
    m_Result.reserve(32);
    // The game thread changes the map, the objects and the surface cache under the script lock.
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    // The return value is not needed: a cylinder with no length left simply leaves m_Result empty.
    FindCylinderObstacles(m_p1, m_p2, m_nRadius, uint32_t(m_nMapMask), uint32_t(m_nSurfaceMask), m_nLengthMargin,
                          m_Result);
}

bool FindCylinderObstacles(const TAV::Point& p1, const TAV::Point& p2, int32_t nRadius, uint32_t uMapMask,
                           uint32_t uSurfaceMask, int32_t nLengthMargin, std::vector<GameObject*>& out)
{
    TAV::Point V, U, W;
    // The margin shortens the tested cylinder: a distance of 1000 with margin 200 tests 800. At
    // zero or below there is nothing to test and the result is false, whereas a missing realm or
    // map gives true with nothing added. Hits are appended; out is not cleared here.
    const int32_t nLength = TAV::GetCylinderAxes(p1, p2, V, U, W) - nLengthMargin;
    if (nLength <= 0)
        return false;
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap)
        return true;
    EnumCylinderIntersectSurfaces visitor(p1, p2, nRadius, uMapMask, uSurfaceMask, V, U, W, nLength, out);
    // The search is widened by the largest surface radius, so that objects positioned outside the
    // cylinder are still visited when their surfaces reach into it.
    pRealm->m_pMap->EnumCapsule(p1, p2, nRadius + GetMaxSurfacesRadius(), visitor);
    return true;
}

int AsyncIntersectCylinderWithObstacles::PushResults(lua_State* L)
{
    std::vector<GameObject*> live;
    live.reserve(m_Result.size());
    for (GameObject* p : m_Result)
        if (IsAllocatedObject(p) && p->IsLive())
            live.push_back(p);
    if (live.empty())
        return 0;
    // Scripts get nil and then the list; with no object left they get no values at all, not an
    // empty list.
    lua_pushnil(L);
    LuaPushObjectList(L, live);
    return 2;
}

int AsyncIntersectCylinderWithObstacles::ReadParams(lua_State* L)
{
    const LuaArgs args = ReadLuaArgsOpt<TAV::Point, TAV::Point, int, int, int, int>(
        L, 3, m_p1, m_p2, m_nRadius, m_nMapMask, m_nSurfaceMask, m_nLengthMargin);
    if (args.m_szError)
        return LuaAsyncReject(L, "ORB::AsyncIntersectCylinderWithObstacles::ReadParams", "", "bad params");
    return 0;
}

void LuaRegisterObstacleQuery(lua_State* L)
{
    LuaSetTableFunction(L, "AsyncIntersectCylinderWithObstacles", l_AsyncIntersectCylinderWithObstacles, "async");
}

}  // namespace ORB
