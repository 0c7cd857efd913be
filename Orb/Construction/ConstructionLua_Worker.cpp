// The construction rules' worker type "ORB.BestDirToRectEdges" with its methods, the grid reachability query, the tsunami and the threshold label functions.
#include "Orb/Construction/BestDirWorker.h"
#include "Orb/Construction/ConstructionLua_Local.h"
#include "Orb/Construction/Tsunami.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Terrain/Terrain.h"
#include "lauxlib.h"
#include "lua.h"

#include <memory>

namespace ORB {

// Gives scripts a search worker that lives across calls, plus three standalone grid functions.
// l_BestDirToRectEdges creates the worker and stores its pointer in a userdata carrying the
// metatable registered under this name, which therefore has to exist first. The methods get the
// worker back through that type check, and l_BestDirWorkerGc deletes it. The way search is set up
// by l_FindWayOutOfMapInit and advanced by repeated calls of l_FindWayOutOfMapStep. The grid
// functions use no worker and take what they need from their arguments and the terrain.
const char g_szBestDirWorkerType[] = "ORB.BestDirToRectEdges";

namespace {

constexpr char kBestDirToRectEdges[] = "l_BestDirToRectEdges";
constexpr char kFindWayOutOfMapInit[] = "l_FindWayOutOfMapInit";
constexpr char kGridBfs[] = "l_GridBfs";
constexpr char kCalcTsunami[] = "l_CalcTsunami";
constexpr char kGridMaxIdxThreshold[] = "lua_GridMaxIdxThreshold";

constexpr char kNoPassMapReason[] = "pTerrain->m_pWaterPassMap";
constexpr char kShoreReason[] = "gDistToShore->m_packing == TAV::Int16";
constexpr char kNoSourcesReason[] = "!vPtsFrom.empty()";
constexpr char kBfsTileReason[] = "nTileSize > 0";
constexpr char kHitValueReason[] = "hit_value_int";
constexpr char kTsunamiGridReason[] = "gSrc->m_packing == TAV::Int16";
constexpr char kParamsReason[] = "params >= 2";
constexpr char kSidesReason[] = "i == 2 || size == -1 || size == g->m_uSize";

// The worker userdata's one slot, or null (with the stack unchanged) for anything else.
BestDirWorker** WorkerSlot(lua_State* L)
{
    return static_cast<BestDirWorker**>(LuaToUserdataOfType(1, L, g_szBestDirWorkerType));
}

// Argument 1 as a live worker; raises the argument error otherwise.
BestDirWorker& CheckWorker(lua_State* L)
{
    // luaL_argerror does not return, so the lines after each check can rely on it. It may leave by
    // a long jump that skips destructors, which is why the methods call this before they create
    // any vectors.
    BestDirWorker** ppWorker = WorkerSlot(L);
    if (!ppWorker)
        luaL_argerror(L, 1, "'best dir' worker expected");
    // The slot is null once the worker has been deleted by hand, while the userdata itself can
    // still be held by the script.
    if (!*ppWorker)
        luaL_argerror(L, 1, "data is empty");
    return **ppWorker;
}

}  // namespace

int l_BestDirToRectEdges(lua_State* L)
{
    TAV::Point start;
    TAV::Box rect;
    std::vector<TAV::Point> dirs;
    int32_t nWeight = 0, nCells = 0;
    const LuaArgs args = ReadLuaArgs<TAV::Point, TAV::Box, std::vector<TAV::Point>, int, int>(L, start, rect, dirs,
                                                                                             nWeight, nCells);
    if (args.m_szError)
        return LuaFail(L, kBestDirToRectEdges, args.m_szError, LuaNeutral::Nil);
    Terrain* pTerrain = nullptr;
    if (const char* szErr = GetConstructionTerrain(pTerrain))
        return LuaFail(L, kBestDirToRectEdges, szErr, LuaNeutral::Nil);
    // Held by the unique_ptr until the userdata takes over, so a failed Init frees the worker on
    // return.
    std::unique_ptr<BestDirWorker> pWorker(new BestDirWorker);
    if (!pWorker->Init(*pTerrain, start, rect, dirs, nWeight, nCells))
        return LuaFail(L, kBestDirToRectEdges, kNoPassMapReason, LuaNeutral::Nil);
    // The userdata stores only the pointer. After release() the worker belongs to it and is
    // deleted through l_BestDirWorkerGc.
    auto ppWorker = static_cast<BestDirWorker**>(lua_newuserdata(L, sizeof(BestDirWorker*)));
    *ppWorker = pWorker.release();
    // The metatable is attached after the slot has been filled, so its methods and the collector
    // never meet an uninitialised pointer.
    luaL_getmetatable(L, g_szBestDirWorkerType);
    lua_setmetatable(L, -2);
    return 1;
}

// Hands scripts the metatable itself, which is how a method can be called by hand; it is nil if
// the type has not been registered.
int l_GetMetaOfDirToRectEdges(lua_State* L)
{
    luaL_getmetatable(L, g_szBestDirWorkerType);
    return 1;
}

int l_BestDirWorkerGc(lua_State* L)
{
    // A table as the argument, such as the metatable itself, is ignored without an error; anything
    // else that is not a worker raises one.
    if (lua_istable(L, 1))
        return 0;
    BestDirWorker** ppWorker = WorkerSlot(L);
    if (!ppWorker)
        luaL_argerror(L, 1, "'best dir' worker expected");
    // Called by hand (through the metatable) the worker goes at once; the collector's own call
    // later finds the slot empty.
    delete *ppWorker;
    *ppWorker = nullptr;
    return 0;
}

int l_BestDirWorkerProcess(lua_State* L)
{
    BestDirWorker& worker = CheckWorker(L);
    // Process runs before the points are fetched, so the second value reflects the step just made
    // and not the one before it.
    lua_pushboolean(L, worker.Process());
    LuaPushPointVector(L, worker.GetBestPoints());
    return 2;
}

int l_FindWayOutOfMapInit(lua_State* L)
{
    BestDirWorker& worker = CheckWorker(L);
    const LuaSkip skip{};
    TAV::Point start, dir, target;
    int32_t nShoreTerm = 0, nPops = 0;
    // Arguments 1 and 6 are skipped here: the worker has already been checked, and the shore grid
    // is read below, where a missing grid and a wrong packing share one reason.
    const LuaArgs args = ReadLuaArgs<LuaSkip, TAV::Point, TAV::Point, TAV::Point, int, LuaSkip, int>(
        L, skip, start, dir, target, nShoreTerm, skip, nPops);
    if (args.m_szError)
        return LuaFail(L, kFindWayOutOfMapInit, args.m_szError, LuaNeutral::Nil);
    BaseGrid* pShore = nullptr;
    // The packing is looked at only if the grid check passed, since pShore cannot be relied on
    // otherwise.
    if (CheckGridArg(L, 6, pShore) || pShore->m_packing != TAV::Int16)
        return LuaFail(L, kFindWayOutOfMapInit, kShoreReason, LuaNeutral::Nil);
    Terrain* pTerrain = nullptr;
    if (const char* szErr = GetConstructionTerrain(pTerrain))
        return LuaFail(L, kFindWayOutOfMapInit, szErr, LuaNeutral::Nil);
    worker.InitWay(*pTerrain, start, dir, target, nShoreTerm, *pShore, nPops);
    return 0;
}

// Meant to be called again and again after l_FindWayOutOfMapInit: false means call again, a table
// means the search is over.
int l_FindWayOutOfMapStep(lua_State* L)
{
    BestDirWorker& worker = CheckWorker(L);
    Terrain* pTerrain = nullptr;
    std::vector<TAV::BS3Spline> splines;
    // Without a terrain the search cannot go on, and says so by still searching.
    if (GetConstructionTerrain(pTerrain) || !worker.StepWay(*pTerrain, splines)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // Lua counts even an empty table as true, so a script can test the result directly to see
    // whether the search has ended.
    LuaPushSplineArray(L, splines);
    return 1;
}

int l_GridBfs(lua_State* L)
{
    std::vector<TAV::Point> targets, sources;
    int32_t nAngle = 0, nTileSize = 0;
    BaseGrid* pA = nullptr;
    BaseGrid* pB = nullptr;
    const LuaArgs args = ReadLuaArgs<std::vector<TAV::Point>, int, BaseGrid*, BaseGrid*, int, std::vector<TAV::Point>>(
        L, targets, nAngle, pA, pB, nTileSize, sources);
    const char* szErr = args.m_szError;
    // At least one source is required, whereas an empty target list passes these checks.
    if (!szErr && sources.empty())
        szErr = kNoSourcesReason;
    if (!szErr && nTileSize <= 0)
        szErr = kBfsTileReason;
    Terrain* pTerrain = nullptr;
    if (!szErr)
        szErr = GetConstructionTerrain(pTerrain);
    if (szErr)
        return LuaFail(L, kGridBfs, szErr, LuaNeutral::False);
    std::vector<bool> reached;
    GridBfs(CBuildGridTransform(*pTerrain, nAngle), nTileSize, targets, *pA, *pB, sources, reached);
    // The flags keep their order but move from base 0 to Lua's base 1, so reached[0] becomes
    // element 1.
    lua_createtable(L, int(reached.size()), 0);
    for (size_t i = 0; i < reached.size(); ++i) {
        lua_pushboolean(L, reached[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int l_CalcTsunami(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    TsunamiSettings s;
    // Only the grid is required; settings left out keep the defaults of TsunamiSettings.
    const LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int, int, int>(
        L, 1, pGrid, s.m_nSpreadAngle, s.m_nThreshold, s.m_nLevel, s.m_nMinGap, s.m_nHitValue);
    if (args.m_szError)
        return LuaFail(L, kCalcTsunami, args.m_szError, LuaNeutral::Nil);
    // Zero is refused whether it was passed or left as the default. This check gives nil, while a
    // wrong grid packing gives false.
    if (s.m_nHitValue == 0)
        return LuaFail(L, kCalcTsunami, kHitValueReason, LuaNeutral::Nil);
    if (pGrid->m_packing != TAV::Int16)
        return LuaFail(L, kCalcTsunami, kTsunamiGridReason, LuaNeutral::False);
    // Works on the script's own grid, so nothing is returned on success.
    CalcTsunami(*pGrid, s);
    return 0;
}

int l_GetMaxIdxAboveThreshold(lua_State* L)
{
    const int nTop = lua_gettop(L);
    // The threshold and at least one grid are needed; every further argument must be a grid too.
    if (nTop < 2)
        return LuaFail(L, kGridMaxIdxThreshold, kParamsReason, LuaNeutral::Nil);
    int32_t nThreshold = 0;
    if (const char* szErr = LuaGetInt(1, L, nThreshold))
        return LuaFail(L, kGridMaxIdxThreshold, szErr, LuaNeutral::Nothing);
    std::vector<const BaseGrid*> grids;
    for (int i = 2; i <= nTop; ++i) {
        BaseGrid* pGrid = nullptr;
        if (const char* szErr = CheckGridArg(L, i, pGrid))
            return LuaFail(L, kGridMaxIdxThreshold, szErr, LuaNeutral::Nothing);
        // The first grid has nothing to be compared with, and front() on the empty list would be
        // invalid, hence i > 2. With sides 128, 128 and 64 the call fails at argument 4.
        if (i > 2 && pGrid->m_uSize != grids.front()->m_uSize)
            return LuaFail(L, kGridMaxIdxThreshold, kSidesReason, LuaNeutral::Nil);
        grids.push_back(pGrid);
    }
    // The grids are passed in argument order, so the order in which the script lists them is part
    // of the input.
    return PushGrid(L, GetMaxIdxAboveThreshold(nThreshold, grids));
}

}  // namespace ORB
