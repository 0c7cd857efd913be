// What the construction bindings share: the terrain and tile checks, readers and pushers of splines held in script tables, and the bindings of the other construction files.
#pragma once
#include "Orb/Construction/BuildGrid.h"
#include "Orb/Script/luaMarshal.h"
#include "Tav/Core/crBS3.h"

#include <vector>

struct lua_State;

namespace ORB {

class Terrain;

// The session, realm and loaded terrain, then a positive const.BuildGridTileSize; the reason of
// the first that is missing. Bindings that need no tile ask GetConstructionTerrain alone.
const char* GetTerrainAndTile(Terrain*& pTerrain, int32_t& nTile);

// The four points t[1..4] of a table as a spline; false when one is missing.
bool ReadSplineTable(const LuaStackRef& table, TAV::BS3Spline& out);
// The spline tables among the elements 1..length of an array table, in order; others skipped.
void ReadSplineArray(const LuaStackRef& array, std::vector<TAV::BS3Spline>& out);
// A new table {P0, P1, P2, P3} of point values.
void LuaPushSpline(lua_State* L, const TAV::BS3Spline& spline);
// A new array table of spline tables.
void LuaPushSplineArray(lua_State* L, const std::vector<TAV::BS3Spline>& splines);

// The registry name of the worker type.
extern const char g_szBestDirWorkerType[];  // "ORB.BestDirToRectEdges"

// Bindings of the other construction files, registered together by LuaRegisterConstruction.
int l_FindSplinesGradient(lua_State* L);
int l_GetSplinesUnity(lua_State* L);
int l_GetSplinesLenEst(lua_State* L);
int l_SplinesBBoxCloser(lua_State* L);
int l_MarkDockSplines(lua_State* L);
int l_CheckDockSpline(lua_State* L);
int l_IntersectObjectWithSpline2D(lua_State* L);
int l_GetClosestGridIntersection2D(lua_State* L);
int l_RoadSetSmallObjectClasses(lua_State* L);
int l_BestDirToRectEdges(lua_State* L);
int l_GetMetaOfDirToRectEdges(lua_State* L);
int l_GridBfs(lua_State* L);
int l_CalcTsunami(lua_State* L);
int l_GetMaxIdxAboveThreshold(lua_State* L);
int l_BestDirWorkerGc(lua_State* L);
int l_BestDirWorkerProcess(lua_State* L);
int l_FindWayOutOfMapInit(lua_State* L);
int l_FindWayOutOfMapStep(lua_State* L);

}  // namespace ORB
