// The road terrain script functions: RS_TerrainFlatten, RS_RoadSmoothTerrain, RS_CrossroadSmoothTerrain and RS_RoadTestPos.
#include "Orb/Terrain/TerrainFlattening.h"

#include "Orb/World/RoadSystem.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crCaseFold.h"
#include "lauxlib.h"
#include "lua.h"

#include <bit>
#include <string>
#include <vector>

namespace ORB {

namespace {

using namespace TerrainFlattening;

// Binds terrain flattening and road smoothing to script. Each entry point reads its arguments,
// finds the realm and its terrain, and calls Prepare before the work starts, because the road
// helpers fetch their terrain from GetPreparedTerrain() instead of taking it as an argument.
// Object flattening gathers triangles from the object's surfaces and then marks, restores or
// flattens the ground under them, while the road calls hand over to the sweep, check and smoothing
// functions. Refused calls leave through LuaFail with a fixed name and reason; a road verdict
// comes back as one word, or as no result when nothing is wrong.
constexpr char kFlattenName[] = "ORB::l_TerrainFlatten";
constexpr char kRoadSmoothName[] = "ORB::l_RoadSmoothTerrain";
constexpr char kCrossroadSmoothName[] = "ORB::l_CrossroadSmoothTerrain";
constexpr char kRoadTestName[] = "ORB::l_RoadTestPos";
constexpr char kRealmReason[] = "pRealm";
constexpr char kTerrainReason[] = "pTerrain";

// The realm's terrain when one with a height map is loaded.
Terrain* GetRealmTerrain(Realm* pRealm)
{
    // A null realm, an unloaded terrain, a missing height map and a zero width all end as null, so
    // callers need only one test.
    Terrain* pTerrain = pRealm ? GetLoadedTerrain(pRealm->GetTerrain()) : nullptr;
    return pTerrain && pTerrain->m_pHeightMap && pTerrain->GetHMapWidth() > 0 ? pTerrain : nullptr;
}

// Indexed by the kRoad result codes, so the order must follow theirs. Index 0 belongs to success
// and is not pushed.
const char* const s_resultWords[] = {nullptr, "Underwater", "OutsideMap", "SteepTerrain"};

int PushRoadResult(lua_State* L, int nResult)
{
    // The return value is the number of Lua results: success, or a code past the table, gives
    // none, so a script that assigns the call gets nil.
    if (nResult <= kRoadOk || nResult > kRoadSteepTerrain)
        return 0;
    lua_pushstring(L, s_resultWords[nResult]);
    return 1;
}

// The object's triangles of the surfaces flattening reads, three world points each.
struct FlattenLists {
    // Owns the points that the two pointers below look into. The struct must outlive any operation
    // built on them, and the pointers in a copy would still refer to the source's lists.
    SurfaceTriangleLists m_lists;
    const TAV::Point* m_pPrimary = nullptr;
    const TAV::Point* m_pSecondary = nullptr;
    int m_nPrimary = 0, m_nSecondary = 0;
};

// The list of the one surface kind in uKind when it has triangles.
bool TakeList(SurfaceTriangleLists& lists, uint32_t uKind, const TAV::Point*& pOut, int& nOut)
{
    // uKind must have exactly one bit set, since the bit's position is the list index: 0b1000
    // picks list 3.
    const int nKind = std::countr_zero(uKind);
    // On failure the outputs keep their values, so an absent secondary list stays null with a
    // count of 0.
    if (lists.m_Points[nKind].empty() || lists.m_Counts[nKind] <= 0)
        return false;
    pOut = lists.m_Points[nKind].data();
    nOut = lists.m_Counts[nKind];
    return true;
}

// Fills the primary list ("minheight", else "build") and the secondary list ("maxheight");
// false when the object has no usable primary triangles.
bool CollectFlattenLists(GameObject* pObject, FlattenLists& out)
{
    TAV::Box box;
    uint8_t uCounter = 0;
    pObject->CollectSurfaceTriangles(box, out.m_lists, kSurfMinHeight | kSurfMaxHeight, uCounter, false);
    if (!TakeList(out.m_lists, kSurfMinHeight, out.m_pPrimary, out.m_nPrimary)) {
        // Runs only when no "minheight" pointer was kept, so whatever this second collection does
        // to the lists' storage cannot leave a stale pointer in out.
        pObject->CollectSurfaceTriangles(box, out.m_lists, kSurfBuild, uCounter, false);
        if (!TakeList(out.m_lists, kSurfBuild, out.m_pPrimary, out.m_nPrimary))
            return false;
    }
    // The result is ignored because the secondary list is optional.
    TakeList(out.m_lists, kSurfMaxHeight, out.m_pSecondary, out.m_nSecondary);
    return true;
}

// The object's state box (y mirrored with the object) at its visual position, or that position
// alone, grown by (radius + 1) vertices.
TAV::Box FlattenBox(GameObject* pObject, int32_t nRadius)
{
    const TAV::Point pos = pObject->GetVisualPosAt(pObject->GetTime());
    TAV::Box box(pos, pos);
    TAV::Point mn, mx;
    if (pObject->m_pEntity && pObject->m_pEntity->GetStateBBox(pObject->m_state, mn, mx)) {
        if (pObject->m_gameFlags & gofMirrored) {
            // Negating the range also swaps its ends, so the old minimum is saved first: -200 to
            // 500 becomes -500 to 200.
            const int32_t y = mn.y;
            mn.y = -mx.y;
            mx.y = -y;
        }
        box = TAV::Box(mn + pos, mx + pos);
    }
    // A radius of 4 grows the box by 5 * kCell. The wrapping helpers keep an extreme radius from a
    // script from being signed overflow.
    box.Grow(TAV::Point::WrapMul(TAV::Point::WrapAdd(nRadius, 1), kCell));
    return box;
}

// Pushes false on refusal or when the object has no primary triangles, and true otherwise. An
// action that matches none of the four words, the empty string included, runs the full flatten at
// the end.
int l_TerrainFlatten(lua_State* L)
{
    GameObject* pObject = nullptr;
    std::string action;
    int32_t nRadius = 0;
    const LuaArgs args = ReadLuaArgsOpt<GameObject*, std::string, int>(L, 0, pObject, action, nRadius);
    // A missing or nil object is refused like a wrong one.
    if (args.m_szError || !pObject)
        return LuaFail(L, kFlattenName, args.m_szError ? args.m_szError : g_szLuaArgMismatch, LuaNeutral::False);
    Realm* pRealm = GameSession::GetRealm();
    if (!g_pGameSession || !pRealm)
        return LuaFail(L, kFlattenName, kRealmReason, LuaNeutral::False);
    Terrain* pTerrain = GetRealmTerrain(pRealm);
    if (!pTerrain)
        return LuaFail(L, kFlattenName, kTerrainReason, LuaNeutral::False);
    Prepare(pTerrain, pRealm);

    FlattenLists lists;
    if (!CollectFlattenLists(pObject, lists))
        return LuaPushBool(L, false);
    const char* szAction = action.c_str();
    // Matching ignores ASCII case here, unlike the road options. Only the primary triangles are
    // marked, and this branch returns before the span table is touched.
    if (TAV::EqualNoCaseAscii(szAction, "clearblocked") || TAV::EqualNoCaseAscii(szAction, "setblocked")) {
        MarkTriangles(lists.m_pPrimary, lists.m_nPrimary, TAV::EqualNoCaseAscii(szAction, "setblocked"));
        return LuaPushBool(L, true);
    }
    const TAV::Point* pSecondary = lists.m_pSecondary;
    // The spans are shared between calls, so old rows must go before the restore branch adds its
    // own edges.
    Spans().Reset();
    if (TAV::EqualNoCaseAscii(szAction, "restore")) {
        // Each triangle takes three consecutive points, so triangle 2 starts at point 6.
        for (int i = 0; i < lists.m_nPrimary; ++i)
            Spans().AddTriangleEdges(lists.m_pPrimary + 3 * i);
        for (int i = 0; pSecondary && i < lists.m_nSecondary; ++i)
            Spans().AddTriangleEdges(pSecondary + 3 * i);
        RestoreArea(nRadius);
    } else if (TAV::EqualNoCaseAscii(szAction, "visible")) {
        // Applied directly, without going through the terrain's ApplyOperation and so without an
        // area box.
        FlattenTerrainOperation<0> op(lists.m_pPrimary, pSecondary, lists.m_nPrimary, lists.m_nSecondary, nRadius,
                                      pRealm);
        op.Apply();
    } else {
        FlattenTerrainOperation<1> op(lists.m_pPrimary, pSecondary, lists.m_nPrimary, lists.m_nSecondary, nRadius,
                                      pRealm);
        // The area comes from the object's state box, not from the collected triangles.
        TAV::Box box = FlattenBox(pObject, nRadius);
        pTerrain->ApplyOperation(&op, &box);
    }
    return LuaPushBool(L, true);
}

// Gives no result when the road is accepted or only marked, and one word when a check or the
// profile fit refuses it.
int l_RoadSmoothTerrain(lua_State* L)
{
    GameObject* pObject = nullptr;
    std::string option;
    int32_t nAngle = 0;
    const LuaArgs args = ReadLuaArgsOpt<GameObject*, std::string, int>(L, 1, pObject, option, nAngle);
    if (args.m_szError || !pObject)
        return LuaFail(L, kRoadSmoothName, args.m_szError ? args.m_szError : g_szLuaArgMismatch, LuaNeutral::Nil);
    Realm* pRealm = GameSession::GetRealm();
    if (!g_pGameSession || !pRealm)
        return LuaFail(L, kRoadSmoothName, kRealmReason, LuaNeutral::Nil);
    Terrain* pTerrain = GetRealmTerrain(pRealm);
    if (!pTerrain)
        return LuaFail(L, kRoadSmoothName, kTerrainReason, LuaNeutral::Nil);
    Prepare(pTerrain, pRealm);
    // Option words match exactly: "Test" smooths.
    if (option == "clearblocked" || option == "setblocked") {
        MarkRoad(pRealm, pObject, option == "setblocked");
        return 0;
    }
    // "test" runs the checks and the profile limits without writing heights; "stitch" and "dull"
    // have the same effect. An angle of 0, the starting value, turns off the slope check but not
    // the forced impassable check.
    return PushRoadResult(L, SmoothRoad(pRealm, pObject, option == "test", option == "stitch" || option == "dull", nAngle));
}

int l_CrossroadSmoothTerrain(lua_State* L)
{
    GameObject* pObject = nullptr;
    std::string option;
    // Starts at INT_MIN, not at 0 as in the other functions, so a 0 passed by a script stays
    // distinct from the starting value.
    int32_t nMinHeight = INT_MIN;
    const LuaArgs args = ReadLuaArgsOpt<GameObject*, std::string, int>(L, 1, pObject, option, nMinHeight);
    if (args.m_szError || !pObject)
        return LuaFail(L, kCrossroadSmoothName, args.m_szError ? args.m_szError : g_szLuaArgMismatch,
                       LuaNeutral::Nil);
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return LuaFail(L, kCrossroadSmoothName, kRealmReason, LuaNeutral::False);
    // A realm without a road system ends quietly with no result, before the session and terrain
    // tests can report a failure.
    if (!GX::GetRoadSystem(pRealm))
        return 0;
    if (!g_pGameSession)
        return LuaFail(L, kCrossroadSmoothName, kRealmReason, LuaNeutral::False);
    Terrain* pTerrain = GetRealmTerrain(pRealm);
    if (!pTerrain)
        return LuaFail(L, kCrossroadSmoothName, kTerrainReason, LuaNeutral::False);
    Prepare(pTerrain, pRealm);
    if (option == "clearblocked" || option == "setblocked") {
        MarkCrossroad(pRealm, pObject, option == "setblocked");
        return 0;
    }
    SmoothCrossroad(pRealm, pObject, nMinHeight);
    // Runs after the crossroad's heights are set. Only a non-empty box leads to a refresh of
    // object heights.
    const TAV::Box box = SmoothBorder(int32_t(g_nRoadBlurRadius));
    if (!box.IsEmpty())
        pRealm->InvalidateObjectsZ(box, false);
    return 0;
}

// Tests a bare point, so it needs no road object. It changes no heights, but it does replace what
// RoadParams() held.
int l_RoadTestPos(lua_State* L)
{
    TAV::Point pt;
    int32_t nAngle = 0;
    const LuaArgs args = ReadLuaArgs<TAV::Point, int>(L, pt, nAngle);
    if (args.m_szError)
        return LuaFail(L, kRoadTestName, args.m_szError, LuaNeutral::Nil);
    // Only the realm is checked here, not the session.
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return LuaFail(L, kRoadTestName, kRealmReason, LuaNeutral::Nil);
    Terrain* pTerrain = GetRealmTerrain(pRealm);
    if (!pTerrain)
        return LuaFail(L, kRoadTestName, kTerrainReason, LuaNeutral::Nil);
    Prepare(pTerrain, pRealm);
    return PushRoadResult(L, TestRoadPosition(pRealm, pt, nAngle));
}

// The null pair ends the list, as luaL_Reg arrays require, so new functions go before it.
const luaL_Reg s_RoadTerrainLib[] = {
    {"RS_TerrainFlatten", l_TerrainFlatten},
    {"RS_RoadSmoothTerrain", l_RoadSmoothTerrain},
    {"RS_CrossroadSmoothTerrain", l_CrossroadSmoothTerrain},
    {"RS_RoadTestPos", l_RoadTestPos},
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterRoadTerrain(lua_State* L)
{
    LuaRegisterGlobals(L, s_RoadTerrainLib);
}

}  // namespace ORB
