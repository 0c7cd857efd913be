// Script functions between screen and world: projections through the current view, the camera position, the pixel read-back request, the terrain cursors and picking objects under the cursor.
#pragma once

#include "lauxlib.h"

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

#include <cstdint>
#include <utility>
#include <vector>

struct lua_State;

namespace ORB {

// The lines this file adds to g_EngineExportFuncs and g_EntityExportFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ScreenFunctionsExports[];
extern const luaL_Reg g_ScreenFunctionsEntityExports[];

struct GameObject;

// "gx.EnablePreciseSelection": a bit mask over view indices; 0 turns precise selection off.
extern LuaInt g_nEnablePreciseSelection;

// A renderer position in metres as world units: value × 100 + 0.1, truncated toward zero.
int32_t MetresToUnits(float f);
TAV::Point MetresToUnits(const TAV::Vec3f& v);

// (dist, 0) for angle 0, else (cos × dist / 4096, sin × dist / 4096) from the sine table, with
// 32-bit products truncated as the scripts have always had them.
void GetCameraLH(int32_t nAngle, int32_t nDist, int32_t& nX, int32_t& nY);

// Moves p onto the map: with c != 0 each coordinate is kept within c of the edges (a negative c
// lets it reach |c| beyond them) and z becomes invalid; c = 0 keeps p as it is.
TAV::Point ClampToMap(const TAV::Point& p, int32_t c, int32_t nWidth, int32_t nHeight);

// The nearest of the objects that the segment from start to end (world units) hits before the
// ground, by 64-bit squared distance from start below the first bound 10^15 - 1; of equally near
// hits the first in the list wins. bWalkOnly tests walk surfaces alone. Null when none is hit;
// pHit gets the hit point (untouched without a hit, so it keeps the caller's default).
GameObject* PickNearestObjectOnRay(const std::vector<GameObject*>& objects, const TAV::Point& start,
                                   const TAV::Point& end, bool bWalkOnly, TAV::Point* pHit = nullptr);
// Every object of the list that the same segment hits before the ground, appended to out with the
// 64-bit squared distance from start to its hit point, in list order (below the same bound).
void CollectObjectsOnRay(const std::vector<GameObject*>& objects, const TAV::Point& start, const TAV::Point& end,
                         bool bWalkOnly, std::vector<std::pair<GameObject*, uint64_t>>& out);

//   GameToScreen, ScreenToGame
int l_GameToCamera(lua_State* L, const char* szLabel);
int l_ClosestObjInsideEllipse(lua_State* L, const char* szLabel);
int l_CameraPosLastRenderedFrame(lua_State* L);
//   GetCameraLH
int l_RequestPixelWorldPos(lua_State* L);
int l_ReturnPixelWorldPos(lua_State* L);
int l_GetNearZInGameUnits(lua_State* L);
int l_GetTerrainCursor(lua_State* L);
int l_GetTerrainGamepadCursor(lua_State* L);
int l_GetTerrainCursorXY(lua_State* L);
int l_GetTerrainCursorObj(lua_State* L);
int l_GetTerrainCursorObjSel(lua_State* L);
int l_GetCursorObjSel(lua_State* L, const char* szLabel);
int l_GetPreciseCursorObj(lua_State* L);
int l_GetClosestSurfHitPoint(lua_State* L);
int l_GetClosestWalkSurfHitPoint(lua_State* L);

}  // namespace ORB
