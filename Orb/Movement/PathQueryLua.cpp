// The path queries of the script table pf: whether and how a point reaches its destinations for a path-finding class, searched at once on the calling thread.
#include "Orb/Movement/AStarPathfinder.h"
#include "Orb/Movement/FormationPlacement.h"
#include "Orb/Movement/MovementLua.h"
#include "Orb/Movement/PathTask.h"
#include "Orb/Movement/PathfindConfig.h"
#include "Orb/Movement/ReachableLua.h"
#include "Orb/Movement/Stepping.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/Terrain/TerrainLuaChecks.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "lauxlib.h"
#include "lua.h"

#include <climits>
#include <vector>

namespace ORB {

namespace {

// GetPath returns the path's points and then the reached flag, HasPath the flag and the front
// point, PathLen the flag, the length and the front point.
enum class QueryKind { GetPath, HasPath, PathLen };

// Reads the query, searches and pushes what the kind answers; no value when no path exists.
int PathQuery(lua_State* L, QueryKind eKind)
{
    // The three queries share this label, so an argument error does not tell which of them was
    // called.
    static const char szLabel[] = "ORB::l_FindPath";
    TAV::Point start;
    int32_t nClass = 0;
    LuaArgs args = ReadLuaArgsOpt<TAV::Point, int>(L, 2, start, nClass);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // Checked before anything is searched, so the finder receives only classes from 0 to
    // kPfClassCount - 1.
    if (nClass < 0 || nClass >= kPfClassCount)
        return LuaFail(L, szLabel, g_szClassRange, LuaNeutral::False);

    // The third argument is either an array of points or a single point; both end up in one list,
    // so the search below has a single form.
    std::vector<TAV::Point> dests;
    if (lua_istable(L, 3)) {
        const int n = int(lua_objlen(L, 3));
        if (n == 0)
            return LuaFail(L, szLabel, "nCount > 0", LuaNeutral::False);
        dests.reserve(size_t(n));
        for (int i = 1; i <= n; ++i) {
            // The raw read bypasses metamethods. The point is copied into dests before the pop, so
            // the list does not depend on the stack slot, and popping each element keeps the stack
            // level for long arrays.
            lua_rawgeti(L, 3, i);
            // A non-point raises the script error here, unwinding this frame.
            dests.push_back(*LuaCheckPoint(L, lua_gettop(L), true));
            lua_pop(L, 1);
        }
    } else {
        dests.push_back(*LuaCheckPoint(L, 3, true));
    }
    // The maximum comes before the minimum in the script's argument order. lua_tointeger yields 0
    // for an absent or non-numeric argument, which makes both ranges optional.
    const int32_t nMaxRange = int32_t(lua_tointeger(L, 4));
    const int32_t nMinRange = int32_t(lua_tointeger(L, 5));

    // The realm's one path finder is shared with the path task.
    WaitPathTask();
    AStarPathfinder* pFinder = GetRealmPathfinder(GameSession::GetRealm());
    std::vector<TAV::Point> path;
    // A realm without a finder is treated like a failed search, so the script gets no values
    // rather than an error.
    const int32_t nFound =
        pFinder ? pFinder->FindPath(start, dests, nClass, nMaxRange, nMinRange, 50, nullptr, path) : kPathNone;
    if (nFound == kPathNone || path.empty())
        return 0;
    // A partial path still counts as found and is returned; only this flag tells the script that
    // it stops short of the destinations.
    const bool bReached = (nFound & nPathPartial) == 0;
    switch (eKind) {
    case QueryKind::GetPath:
    {
        // The push helpers report how many values they left, and the sum must match the stack
        // because Lua takes the result count from it.
        const int nPushed = LuaPushPointVector(L, path);
        return nPushed + LuaPushBool(L, bReached);
    }
    case QueryKind::HasPath:
        LuaPushBool(L, bReached);
        return 1 + LuaReturnPoint(L, path.front());
    case QueryKind::PathLen: {
        // The sum runs in 64 bits and saturates at INT_MAX when pushed. Legs of 600 and 300 give
        // 900, measured without height, and a path of one point gives 0.
        int64_t nLen = 0;
        for (size_t i = 1; i < path.size(); ++i)
            nLen += TAV::Point::Dist2D(path[i - 1], path[i]);
        LuaPushBool(L, bReached);
        LuaPushInt(L, int32_t(std::min<int64_t>(nLen, INT_MAX)));
        return 2 + LuaReturnPoint(L, path.front());
    }
    }
    return 0;
}

int l_GetPath(lua_State* L)
{
    return PathQuery(L, QueryKind::GetPath);
}

int l_HasPath(lua_State* L)
{
    return PathQuery(L, QueryKind::HasPath);
}

int l_PathLen(lua_State* L)
{
    return PathQuery(L, QueryKind::PathLen);
}

// The closing null pair ends the list for luaL_register and must stay last.
const luaL_Reg s_PathfindLib[] = {
    {"GetPath", l_GetPath},
    {"HasPath", l_HasPath},
    {"PathLen", l_PathLen},
    LuaHand<"FilterReachable", l_FilterReachable>,
    LuaHand<"ForEachReachable", l_ForEachReachable>,
    LuaHand<"ForEachReachableDelayed", l_ForEachReachableDelayed>,
    LuaHand<"ReachableGrid", l_ReachableGrid>,
    LuaHand<"PlaceSample", l_PlaceSample>,
    LuaHandAs<"PlaceSample2", l_PlaceSample2, "ORB::l_PlaceSample">,
    LuaHandAs<"PlaceSample3", l_PlaceSample3, "ORB::l_PlaceSample">,
    LuaHandAs<"PlaceSample4", l_PlaceSample4, "ORB::l_PlaceSample">,
    {nullptr, nullptr}};

}  // namespace

void LuaRegisterPathfind(lua_State* L)
{
    luaL_register(L, "pf", s_PathfindLib);
    // luaL_register leaves the library table on the stack; popping it keeps the stack balanced for
    // the caller.
    lua_pop(L, 1);
    LuaSetConst(L, "pfFinished", pfFinished, "const");
    LuaSetConst(L, "pfFailed", pfFailed, "const");
    LuaSetConst(L, "pfDestLocked", pfDestLocked, "const");
    LuaCreateReachSearchType(L);
}

}  // namespace ORB
