// Reading the path-finding classes from the script table pathfind, class selection and the realm's configuration entries.
#include "Orb/Movement/PathfindConfig.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "lua.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

namespace ORB {

void PfClass::UpdatePassMask()
{
    if (water)
        passMask = pmWater;
    else
        passMask = uint8_t((large ? pmWideLand : pmLand) | (gates ? 0 : pmNoGates));
}

void PathfindConfig::SelectClass(int32_t nClass, Terrain* pTerrain)
{
    const PfClass& c = m_Classes[nClass];
    m_nSelectedClass = nClass;
    m_pTerrain = pTerrain;
    m_nSelectedMul = c.heuristic_mul ? c.heuristic_mul : 4;
    m_Costs[0] = c.road0;
    m_Costs[1] = c.road1;
    m_Costs[2] = c.road0;
    m_Costs[3] = c.road1;
    m_Costs[4] = c.terrain;
    m_Costs[5] = INT_MAX;
}

void PathfindConfig::ClampDepths(int64_t nCells)
{
    m_nLargestDepth = 0;
    for (PfClass& c : m_Classes) {
        c.depth = int32_t(std::clamp<int64_t>(c.depth, 0, std::max<int64_t>(nCells, 0)));
        m_nLargestDepth = std::max(m_nLargestDepth, c.depth);
    }
}

namespace {

// The field szKey of the table at the top: nil leaves the value, a number or numeric string is
// taken, any other value (a string that is no number, a table) reads as 0.
void ReadIntField(lua_State* L, const char* szKey, int32_t& nValue)
{
    lua_getfield(L, -1, szKey);
    if (!lua_isnil(L, -1) && !LuaParseInt(L, -1, nValue))
        nValue = 0;
    lua_pop(L, 1);
}

void ReadBoolField(lua_State* L, const char* szKey, bool& bValue)
{
    lua_getfield(L, -1, szKey);
    LuaParseBool(L, -1, bValue);
    lua_pop(L, 1);
}

void ReadClass(lua_State* L, PfClass& c)
{
    c.heuristic_mul = 4;
    c.destlock = true;
    c.max_radius = 200;
    ReadIntField(L, "depth", c.depth);
    ReadIntField(L, "heuristic_mul", c.heuristic_mul);
    ReadIntField(L, "road0", c.road0);
    ReadIntField(L, "road1", c.road1);
    ReadIntField(L, "terrain", c.terrain);
    ReadBoolField(L, "gates", c.gates);
    ReadBoolField(L, "water", c.water);
    ReadBoolField(L, "large", c.large);
    ReadBoolField(L, "destlock", c.destlock);
    ReadIntField(L, "max_radius", c.max_radius);
    c.UpdatePassMask();
}

}  // namespace

void ReadPathfindConfig(PathfindConfig& config, const Terrain* pTerrain)
{
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "pathfind");
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "pfGeometric");
    // Indexing a missing table would raise inside realm creation; the realm is made all the same
    // with classes that cannot move.
    if (!lua_istable(L, -1)) {
        LuaReportError(1, L,
                       lua_gettop(L) == nTop + 1 ? "ORB::ReadPathfindConfig: the global pathfind is not a table"
                                                 : "ORB::ReadPathfindConfig: pathfind.pfGeometric is not a table");
        lua_settop(L, nTop);
        return;
    }
    lua_pop(L, 1);
    int32_t nLargest = 0;
    for (int n = 0; n < kPfClassCount; ++n) {
        char szKey[16];
        std::snprintf(szKey, sizeof(szKey), "stat%d", n);
        lua_getfield(L, -1, szKey);
        bool bPresent = false;
        if (!LuaParseBool(L, -1, bPresent) || !lua_istable(L, -1)) {
            lua_pop(L, 1);
            if (bPresent)
                continue;
            break;
        }
        PfClass& c = config.m_Classes[n];
        ReadClass(L, c);
        lua_pop(L, 1);
        nLargest = std::max(nLargest, c.depth);
    }
    config.m_nLargestDepth = nLargest;
    // A depth sizes buffers of 2 x depth + 2 entries: beyond the cells of the map it buys
    // nothing. A terrain not yet read (a realm being restored) has no cells to count; the path
    // finder clamps again when it binds to the terrain.
    const int64_t nCells = pTerrain ? int64_t(pTerrain->GetPMapWidth()) * pTerrain->GetPMapHeight() : 0;
    config.ClampDepths(nCells > 0 ? nCells : INT_MAX);
    lua_getfield(L, -1, "pfGeometric");
    ReadBoolField(L, "BuildOnApplyClearSurfaces", config.BuildOnApplyClearSurfaces);
    ReadBoolField(L, "SubtractTerrainSlope", config.SubtractTerrainSlope);
    lua_settop(L, nTop);
}

PathfindConfig* CreatePathfindConfig(ITerrain* pTerrain)
{
    auto* pConfig = new PathfindConfig;
    Terrain* pLoaded = GetLoadedTerrain(pTerrain);
    ReadPathfindConfig(*pConfig, pLoaded);
    pConfig->SetTerrain(pLoaded);
    return pConfig;
}

void DestroyPathfindConfig(PathfindConfig* pConfig)
{
    delete pConfig;
}

uint8_t GetPathfindPassMask(const PathfindConfig* pConfig, int32_t nClass)
{
    if (!pConfig || nClass < 0 || nClass >= kPfClassCount)
        return 0;
    return pConfig->m_Classes[nClass].passMask;
}

}  // namespace ORB
