// Shared by the files of the terrain script library: the current terrain, the argument readers, error reports and neutral results.
#pragma once

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainLuaChecks.h"
#include "lua.h"

#include <algorithm>

namespace ORB {

struct Realm;

// The neutral result of the normals: the upright normal (0, 0, 4096).
int PushUpNormal(lua_State* L);

// Reason texts the library reports itself, beside those of TerrainLuaChecks.h.
extern const char g_szTerrainNull[];     // "pTerrain != 0"

// A Terrain& parameter of a bound function: the current realm's terrain, "pTerrain" when missing.
template <>
struct LuaContextTraits<Terrain> {
    static const char* Get(Terrain*& pOut)
    {
        pOut = GetCurrentTerrain();
        return pOut ? nullptr : g_szTerrainMissing;
    }
};

// Inside the map: 0 <= x < map width and 0 <= y < map height.
inline bool IsInMap(const Terrain& t, const TAV::Point& p)
{
    return p.x >= 0 && p.y >= 0 && p.x < t.GetMapWidth() && p.y < t.GetMapHeight();
}

// Base type map byte at the tile under the point, the point clamped into the map first.
inline uint8_t GetTypeAt(const Terrain& t, const TAV::Point& p)
{
    const int x = std::clamp(p.x, 0, std::max(t.GetMapWidth() - 1, 0));
    const int y = std::clamp(p.y, 0, std::max(t.GetMapHeight() - 1, 0));
    return t.m_pTypeMap[(y / Terrain::TTILE_SIZE) * t.GetTMapWidth() + x / Terrain::TTILE_SIZE];
}

// From nMin to sizeof...(Ts) arguments (the readers of exact forms use ReadLuaArgs): more
// arguments than the form takes is a wrong count.
template <class... Ts>
LuaArgs ReadTerrainArgs(lua_State* L, int nMin, typename LuaArgTraits<Ts>::Dest&... dests)
{
    if (lua_gettop(L) > int(sizeof...(Ts)))
        return LuaArgs{g_szLuaArgMismatch, L};
    return ReadLuaArgsOpt<Ts...>(L, nMin, dests...);
}

template <class T>
using TerrainIntArg = int;

// "point or x, y": numbers when argument 1 is a number (z invalid), else a point; then the
// integer extras, of which the first nExtraRequired must be present.
template <class... Extras>
LuaArgs ReadPointOrXY(lua_State* L, int nExtraRequired, TAV::Point& pt, Extras&... extras)
{
    if (lua_type(L, 1) == LUA_TNUMBER) {
        pt.z = TAV::nInvalidZ;
        return ReadTerrainArgs<int, int, TerrainIntArg<Extras>...>(L, 2 + nExtraRequired, pt.x, pt.y, extras...);
    }
    return ReadTerrainArgs<TAV::Point, TerrainIntArg<Extras>...>(L, 1 + nExtraRequired, pt, extras...);
}

// The circle edits: exactly a centre point, an inner radius, an outer radius and a value; the
// body runs on the current terrain. Nothing is returned, nil after an error.
struct CircleArgs {
    TAV::Point m_centre;
    int32_t m_nInner = 0, m_nOuter = 0, m_nValue = 0;
};
template <class Body>
int CircleEdit(lua_State* L, const char* szLabel, Body body)
{
    CircleArgs c;
    LuaArgs args = ReadLuaArgs<TAV::Point, int, int, int>(L, c.m_centre, c.m_nInner, c.m_nOuter, c.m_nValue);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    body(*pTerrain, c);
    return 0;
}

// The registration entries of the library's other files, in their places of the table.
int l_GetHeightGrid(lua_State* L);
int l_GetTypeGrid(lua_State* L);
int l_PassMaskGrid(lua_State* L);
int l_GetWaterMaskGrid(lua_State* L);
int l_GetOceanWaterMaskGrid(lua_State* L);
int l_SetHeightGrid(lua_State* L);
int l_SetTypeGrid(lua_State* L);
int l_SetOceanWaterGrid(lua_State* L);
int l_SetType(lua_State* L);
int l_SetTypes(lua_State* L);
int l_SetPassability(lua_State* L, const char* szLabel);
int l_ImportHeightMap(lua_State* L, const char* szLabel);

int l_LinePassable(lua_State* L, const char* szLabel);
int l_SplinePassable(lua_State* L, const char* szLabel);
int l_ParallelogramPassable(lua_State* L, const char* szLabel);
int l_SavePassabilityToTga(lua_State* L);

int l_ChangeHeight(lua_State* L);
int l_RaiseUnderwaterEdges(lua_State* L);
int l_SmoothHeightCircle(lua_State* L);
int l_ChangeHeightCircle(lua_State* L);
int l_SetWaterCircle(lua_State* L);
int l_ApplyWater(lua_State* L, const char* szLabel);
int l_GetLowestWaterLevel(lua_State* L);
int l_GetTerrainNormal(lua_State* L, const char* szLabel);
int l_GetSurfaceNormal(lua_State* L, const char* szLabel);

// Bound from their signatures.
LuaResult<> ChangeHeightEverywhere(int32_t nDelta);
void SetWaterLevel(Terrain& t, int32_t nLevel);
void SetHeightAndTypeInLine(Terrain& t, TAV::Point from, TAV::Point to, int32_t nCount, int32_t nMinRadius,
                            int32_t nMaxRadius, int32_t nMinHeight, int32_t nMaxHeight, int32_t nType);

// Lowers the vertex to depth below the water at it when it lies under water by less than depth
// (0 when that would be negative); nothing for a vertex above the water.
void DeepenUnderwaterVertex(Terrain& t, int x, int y, int32_t nDepth);
// Deepens the vertices of the outer rings of the height map, ring 0 (the border) by the edge
// depth and the innermost by the inner depth, linearly in between; a single ring takes the edge
// depth and the rings stop at the middle of the smaller map side. Invalidates heights and
// passability over the whole map.
void DeepenUnderwaterEdges(Terrain& t, int32_t nRings, int32_t nEdgeDepth, int32_t nInnerDepth);

}  // namespace ORB
