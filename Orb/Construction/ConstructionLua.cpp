// The construction rules' script functions for build grids, footprints, construction errors and obstacles, their shared failure path, and the registration of all construction functions.
#include "Orb/Construction/ConstructionLua.h"

#include "Orb/Construction/BuildGrid.h"
#include "Orb/Construction/ConstructionCheck.h"
#include "Orb/Construction/ConstructionLua_Local.h"
#include "Orb/Construction/Footprint.h"
#include "Orb/Construction/MarineSplines.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/ConstructionConsts.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "lauxlib.h"
#include "lua.h"

#include <cstring>
#include <string>
#include <vector>

namespace ORB {

namespace {

// Binds the construction rules to Lua. A script function typically reads its arguments, fetches
// the terrain and build tile, builds the turned frame for an angle and pushes its results, while a
// failing step goes to LuaFail with the function's name, a reason and a neutral answer. Marking,
// rasterizing and the error check share one set of footprint lists, which they clear, fill and
// then read, in that order. The last part converts splines between Lua tables and C++ and
// registers the constants, the worker's metatable and the global functions.
constexpr char kCreateBuildGrids[] = "l_CreateBuildGrids";
constexpr char kGetBuildGridSize[] = "l_GetBuildGridSize";
constexpr char kTerrainToGrid[] = "l_TerrainToGrid";
constexpr char kGridToTerrain[] = "l_GridToTerrain";
constexpr char kSnapToBuildGrid[] = "l_SnapToBuildGrid";
constexpr char kMarkPlacedObject[] = "l_MarkPlacedObject";
constexpr char kRasterize[] = "l_Rasterize";
constexpr char kGetBuildingDimensions[] = "l_GetBuildingDimensions";
constexpr char kGetBuildingSurfacesDist[] = "l_GetBuildingSurfacesDist";
constexpr char kGetConstructionError[] = "l_GetConstructionError";
constexpr char kGetConstructionObstacles[] = "l_GetConstructionObstacles";

constexpr char kGridReason[] = "grid";
constexpr char kNoGridsReason[] = "CreateGrid(TAV::UInt1, nSide)";
constexpr char kEntityReason[] = "pEntity";
constexpr char kObjectReason[] = "pObj";
constexpr char kModeReason[] = "bBlocking || bRemovable";
constexpr char kWaterBuilt[] = "water_built";
constexpr char kCliff[] = "cliff";

// The build angles, in whole degrees, of the grid sets that placement marking writes.
constexpr int32_t kMarkedAngles[] = {0, 45};

// The construction check's neutral answer.
int NeutralFailed(lua_State* L)
{
    // A clear site gives no results at all, so a failed call has to answer with a word, or a
    // script would take the site for clear.
    return LuaPushString(L, "failed");
}

// A missing (nil or false) object reads as no object; the construction functions refuse it
// like any other wrong argument.
const char* ObjectReason(const LuaArgs& args, GameObject* pObject)
{
    // An argument error goes first, so a missing object is reported only when the arguments
    // themselves were read well.
    return args.m_szError ? args.m_szError : (pObject ? nullptr : g_szLuaArgMismatch);
}

// The build grids' one argument, their angle, then the realm's terrain and its build tile; null
// or the reason.
const char* ReadGridAngle(lua_State* L, int32_t& nAngle, Terrain*& pTerrain, int32_t& nTile)
{
    // The outputs may be used only when the result is null; the callers return at once on a
    // reason.
    if (const char* szErr = ReadLuaArgs<int>(L, nAngle).m_szError)
        return szErr;
    return GetTerrainAndTile(pTerrain, nTile);
}

int l_CreateBuildGrids(lua_State* L)
{
    int32_t nAngle = 0, nTile = 0;
    Terrain* pTerrain = nullptr;
    if (const char* szErr = ReadGridAngle(L, nAngle, pTerrain, nTile))
        return LuaFail(L, kCreateBuildGrids, szErr, LuaNeutral::False);
    BaseGrid* apGrids[bgCount];
    int32_t nSide = 0;
    // The pointers can be compared because that reason is defined once. Every other failure is
    // reported under the general grid reason. No grid needs freeing here, since a failed call
    // leaves all outputs null.
    if (const char* szErr = CreateBuildGrids(*pTerrain, nAngle, BuildGridSettings::FromConsts(nTile), apGrids, nSide))
        return LuaFail(L, kCreateBuildGrids, szErr == g_szBuildGridSetTooLarge ? szErr : kNoGridsReason,
                       LuaNeutral::False);
    lua_createtable(L, 0, bgCount);
    for (int i = 0; i < bgCount; ++i) {
        // The grid is now on top and the table below it, hence index -2. Setting the field pops
        // the grid, so the table is on top again for the next round.
        PushGrid(L, apGrids[i]);
        lua_setfield(L, -2, g_aBuildGridNames[i]);
    }
    lua_pushinteger(L, nSide);
    return 2;
}

int l_GetBuildGridSize(lua_State* L)
{
    int32_t nAngle = 0, nTile = 0;
    Terrain* pTerrain = nullptr;
    if (const char* szErr = ReadGridAngle(L, nAngle, pTerrain, nTile))
        return LuaFail(L, kGetBuildGridSize, szErr, LuaNeutral::False);
    // Works out the side from the turned map alone, so a script can learn it without creating any
    // grids.
    lua_pushinteger(L, GetBuildGridExtent(CBuildGridTransform(*pTerrain, nAngle), nTile).GetSide());
    return 1;
}

int l_TerrainToGrid(lua_State* L)
{
    TAV::Point p;
    int32_t nAngle = 0;
    if (const char* szErr = ReadLuaArgs<TAV::Point, int>(L, p, nAngle).m_szError)
        return LuaFail(L, kTerrainToGrid, szErr, LuaNeutral::False);
    // The build tile is not needed here: the result is a point in map units, not a cell.
    Terrain* pTerrain = nullptr;
    if (const char* szErr = GetConstructionTerrain(pTerrain))
        return LuaFail(L, kTerrainToGrid, szErr, LuaNeutral::False);
    return LuaReturnPoint(L, CBuildGridTransform(*pTerrain, nAngle).ToGrid(p));
}

int l_GridToTerrain(lua_State* L)
{
    Terrain* pTerrain = nullptr;
    if (const char* szErr = GetConstructionTerrain(pTerrain))
        return LuaFail(L, kGridToTerrain, szErr, LuaNeutral::False);
    TAV::Point g;
    int32_t nAngle = 0;
    LuaArgs args{};
    // Two call forms are accepted, x, y and angle as three numbers or a point and an angle. The
    // type of the first argument alone decides which one is read.
    if (lua_type(L, 1) == LUA_TNUMBER)
        args = ReadLuaArgs<int, int, int>(L, g.x, g.y, nAngle);
    else
        args = ReadLuaArgs<TAV::Point, int>(L, g, nAngle);
    if (args.m_szError)
        return LuaFail(L, kGridToTerrain, args.m_szError, LuaNeutral::False);
    return LuaReturnPoint(L, CBuildGridTransform(*pTerrain, nAngle).ToTerrain(g));
}

int l_SnapToBuildGrid(lua_State* L)
{
    TAV::Point p;
    bool bCentreX = false, bCentreY = false;
    int32_t nAngle = 0;
    if (const char* szErr = ReadLuaArgs<TAV::Point, bool, bool, int>(L, p, bCentreX, bCentreY, nAngle).m_szError)
        return LuaFail(L, kSnapToBuildGrid, szErr, LuaNeutral::False);
    Terrain* pTerrain = nullptr;
    int32_t t = 0;
    if (const char* szErr = GetTerrainAndTile(pTerrain, t))
        return LuaFail(L, kSnapToBuildGrid, szErr, LuaNeutral::False);
    const CBuildGridTransform frame(*pTerrain, nAngle);
    TAV::Point g = frame.ToGrid(p);
    const int64_t nHalf = t / 2;
    // Snaps to a cell's centre or to the nearest cell border, in 64-bit sums. With a tile of 1000,
    // 2300 becomes 2500 as a centre and 2000 as a border, while 2700 becomes 2500 and 3000. Each
    // axis has its own choice, so a building can be centred on one axis and sit on a border on the
    // other.
    auto Snap = [&](int32_t v, bool bCentre) {
        return int32_t(bCentre ? nHalf + int64_t(t) * (v / t) : int64_t(t) * ((int64_t(v) + nHalf) / t));
    };
    g.x = Snap(g.x, bCentreX);
    g.y = Snap(g.y, bCentreY);
    // The first result is the snapped point back on the terrain, the second is the snapped grid
    // point divided by the tile.
    LuaPushPoint(L, frame.ToTerrain(g));
    LuaPushPoint(L, g / t);
    return 2;
}

// The grid named szName in sets[nDegrees]; null when the sets are no table or the field holds
// no grid.
BaseGrid* GetMarkedGrid(lua_State* L, int nSets, int32_t nDegrees, const char* szName)
{
    const int nTop = lua_gettop(L);
    BaseGrid* pGrid = nullptr;
    const LuaStackRef sets{L, nSets};
    // The sets are keyed by whole degrees, so the key is 0 or 45 and not arc-minutes. The output
    // is set to null again when the lookup fails, whatever it may have written.
    if (sets.PushIndex(nDegrees) && !LuaStackRef{L, lua_gettop(L)}.GetGrid(szName, pGrid))
        pGrid = nullptr;
    // Restores the stack on every path, so the argument positions stay valid for the next angle.
    lua_settop(L, nTop);
    return pGrid;
}

int l_MarkPlacedObject(lua_State* L)
{
    // Cleared before any check, so a refused call leaves no footprint of an earlier one behind.
    ClearConstructionCells();
    Terrain* pTerrain = nullptr;
    int32_t nTile = 0;
    if (const char* szErr = GetTerrainAndTile(pTerrain, nTile))
        return LuaFail(L, kMarkPlacedObject, szErr, LuaNeutral::False);
    const int nTop = lua_gettop(L);
    TAV::Box box;
    TAV::Point pos;
    int32_t nAngle = 0, nScale = 100, nValue = 1, nMask = int32_t(kMarkSurfaceMask);
    std::string name;
    const LuaSkip skip{};
    GameObject* pObject = nullptr;
    // The stack position of the grid sets, which the reader skips: fifth in the box form, second
    // in the object form.
    int nSets = 5;
    LuaArgs args{g_szLuaArgMismatch, L};
    // The box form takes 6 to 8 arguments and the object form 3 to 5. As the counts do not
    // overlap, a box call that failed cannot go on as an object call, and the values it half read
    // are never used.
    if (nTop >= 6 && nTop <= 8)
        args = ReadLuaArgsOpt<TAV::Box, TAV::Point, int, int, LuaSkip, std::string, int, int>(
            L, 6, box, pos, nAngle, nScale, skip, name, nValue, nMask);
    if (args.m_szError) {
        nSets = 2;
        args = LuaArgs{g_szLuaArgMismatch, L};
        if (nTop >= 3 && nTop <= 5)
            args = ReadLuaArgsOpt<GameObject*, LuaSkip, std::string, int, int>(L, 3, pObject, skip, name, nValue, nMask);
        if (const char* szErr = ObjectReason(args, pObject))
            return LuaFail(L, kMarkPlacedObject, szErr, LuaNeutral::False);
    }
    std::vector<TAV::Point> collision;
    if (pObject) {
        // An object without footprint cells for this mask is no error: the call returns no results
        // instead of false.
        if (CollectObjectFootprint(*pTerrain, pObject, uint32_t(nMask)) == 0)
            return 0;
        // The object's triangles of surface kind 0 are handed to the markers. In the box form this
        // list stays empty.
        SurfaceList surfaces;
        pObject->GetSurfaces(0, surfaces);
        for (const WorldSurface& s : surfaces)
            collision.insert(collision.end(), s.m_Corners, s.m_Corners + 3);
    } else {
        AddBoxFootprint(*pTerrain, box, nScale, pos, nAngle);
    }
    // Taken once, before marking: both angles use the same world box, and it is also returned to
    // the script.
    const TAV::Box F = GetConstructionCellsBox();
    const bool bWaterBuilt = name == kWaterBuilt;
    int32_t nCount = 0;
    for (int32_t nDegrees : kMarkedAngles) {
        BaseGrid* pGrid = GetMarkedGrid(L, nSets, nDegrees, name.c_str());
        if (!pGrid)
            return LuaFail(L, kMarkPlacedObject, kGridReason, LuaNeutral::False);
        // The frame wants arc-minutes: 45 degrees become 2700.
        const CBuildGridTransform frame(*pTerrain, nDegrees * 60);
        PlacedObjectMarker marker;
        marker.m_nValue = nValue;
        // Of the grids marked here, only "water_built" is treated as having the extended border,
        // so only its cells are shifted. The shift depends on the angle and is worked out anew for
        // each frame.
        marker.m_nExtension = bWaterBuilt ? frame.GetExtension(g_nGridExtendTiles) : 0;
        marker.m_pTerrain = pTerrain;
        marker.m_pGrid = pGrid;
        marker.m_bCliff = name == kCliff;
        marker.m_pCollision = &collision;
        marker.Run(frame, nTile, F);
        // The count adds up both angles, so it is not the number of cells in one grid.
        nCount += marker.m_nCount;
    }
    // Scripts get the count first and then the box as min x, min y, max x and max y.
    for (int32_t v : {nCount, F.min.x, F.min.y, F.max.x, F.max.y})
        lua_pushinteger(L, v);
    return 5;
}

int l_RasterizeObject(lua_State* L)
{
    GameObject* pObject = nullptr;
    int32_t nAngle = 0, nMask = int32_t(kMarkSurfaceMask);
    LuaStackRef callback;
    const LuaArgs args = ReadLuaArgsOpt<GameObject*, int, LuaFunctionArg, int>(L, 3, pObject, nAngle, callback, nMask);
    if (const char* szErr = ObjectReason(args, pObject))
        return LuaFail(L, kRasterize, szErr, LuaNeutral::False);
    Terrain* pTerrain = nullptr;
    int32_t t = 0;
    if (const char* szErr = GetTerrainAndTile(pTerrain, t))
        return LuaFail(L, kRasterize, szErr, LuaNeutral::False);
    // The lists have to be emptied before the object is collected, or cells of an earlier
    // footprint could be visited too.
    ClearConstructionCells();
    TAV::Box local;
    pObject->GetSurfacesBBox(local, kSurfAll);
    // The far corner is the last point on the map, hence the minus one. Clipping to this box keeps
    // the walk near the map however far the object reaches out.
    const TAV::Box map(TAV::Point(0, 0), TAV::Point(pTerrain->GetMapWidth() - 1, pTerrain->GetMapHeight() - 1));
    const TAV::Box clipped = TAV::Box::Intersect(pObject->LocalBoxToWorld(local), map);
    CollectObjectFootprint(*pTerrain, pObject, uint32_t(nMask));
    // An object wholly off the map has nothing to visit.
    if (clipped.min.x >= clipped.max.x || clipped.min.y >= clipped.max.y)
        return 0;
    const CBuildGridTransform frame(*pTerrain, nAngle);
    struct RasterCell {
        int32_t c, r;
        uint32_t uKinds;
    };
    // The cells are gathered before any callback runs: a callback may itself use the shared
    // footprint lists.
    std::vector<RasterCell> cells;
    const FootprintRasterizer raster(frame, t);
    raster.ForEachCell(GetGridCellRange(frame.BoxToGrid(clipped), t), [&](int32_t c, int32_t r, uint32_t uKinds) {
        // The range is a rectangle around the object, so cells that no footprint part covers are
        // dropped here.
        if (uKinds)
            cells.push_back({c, r, uKinds});
    });
    const int nTop = lua_gettop(L);
    for (const RasterCell& cell : cells) {
        // The error handler goes on the stack below the callback and its arguments. The three
        // arguments are the cell, its centre on the terrain and the kind mask.
        lua_rawgeti(L, LUA_REGISTRYINDEX, nLuaRefErrorHandler);
        lua_pushvalue(L, callback.m_nIndex);
        LuaPushPoint(L, TAV::Point(cell.c, cell.r));
        // The centre is worked out in 64 bits before it is turned back: cell 2 with a tile of 1000
        // gives 2500.
        LuaPushPoint(L, frame.ToTerrain(TAV::Point(int32_t(int64_t(cell.c) * t + t / 2), int32_t(int64_t(cell.r) * t + t / 2))));
        lua_pushinteger(L, int32_t(cell.uKinds));
        LuaCall(3, L, "RasterizeObject", 0);
        // Drops whatever the call left behind, so the stack does not grow with the number of
        // cells.
        lua_settop(L, nTop);
    }
    return 0;
}

int l_GetBuildingDimensions(lua_State* L)
{
    GameObject* pObject = nullptr;
    const LuaArgs args = ReadLuaArgs<GameObject*>(L, pObject);
    // The point (1, 1) has always been the answer to a wrong call; scripts may test for it.
    if (const char* szErr = ObjectReason(args, pObject))
        return LuaFail(L, kGetBuildingDimensions, szErr, [](lua_State* L) { return LuaReturnPoint(L, TAV::Point(1, 1)); });
    TAV::Box box;
    // This failure answers with a default box, not with the point of a wrong call, so a script can
    // tell the two apart.
    if (!GetBuildingDimensions(pObject, box))
        return LuaFail(L, kGetBuildingDimensions, kEntityReason, [](lua_State* L) { return LuaReturnBox(L, TAV::Box()); });
    return LuaReturnBox(L, box);
}

int l_GetBuildingSurfacesDist(lua_State* L)
{
    TAV::Point p;
    GameObject* pObject = nullptr;
    const LuaArgs args = ReadLuaArgs<TAV::Point, GameObject*>(L, p, pObject);
    if (const char* szErr = ObjectReason(args, pObject))
        return LuaFail(L, kGetBuildingSurfacesDist, szErr, LuaNeutral::False);
    Terrain* pTerrain = nullptr;
    if (const char* szErr = GetConstructionTerrain(pTerrain))
        return LuaFail(L, kGetBuildingSurfacesDist, szErr, LuaNeutral::False);
    int32_t nDist = 0;
    TAV::Point closest;
    // Both results come from one search: the distance is pushed first, then the closest point.
    GetBuildingSurfacesDist(*pTerrain, p, pObject, nDist, closest);
    lua_pushinteger(L, nDist);
    LuaPushPoint(L, closest);
    return 2;
}

int l_GetConstructionError(lua_State* L)
{
    const int nTop = lua_gettop(L);
    TAV::Box box;
    TAV::Point pos;
    int32_t nAngle = 0, nScale = 100, nGridAngle = 0, nMask = int32_t(kCheckSurfaceMask);
    ConstructionSwitches sw;
    LuaStackRef sets;
    bool bWordOnly = false;
    GameObject* pObject = nullptr;
    LuaArgs args{g_szLuaArgMismatch, L};
    // Nine arguments fit both forms, so the box form is tried first and the object form is the
    // fallback.
    if (nTop >= 9 && nTop <= 11)
        args = ReadLuaArgsOpt<TAV::Box, TAV::Point, int, int, bool, bool, bool, bool, LuaTableArg, int, bool>(
            L, 9, box, pos, nAngle, nScale, sw.m_bWaterBuilding, sw.m_bIgnoreTerrain, sw.m_bIgnoreGhosts,
            sw.m_bCheckCliffs, sets, nGridAngle, bWordOnly);
    if (args.m_szError) {
        // The failed box read may have filled some of these before it stopped. They go back to
        // their defaults, because the object form may leave its optional ones unset. The mask
        // needs no reset, as the box form does not read it.
        sw = ConstructionSwitches();
        nGridAngle = 0;
        bWordOnly = false;
        args = LuaArgs{g_szLuaArgMismatch, L};
        // The order of the switches differs between the forms: here the cliff switch comes before
        // the ghost switch, in the box form after it.
        if (nTop >= 6 && nTop <= 9)
            args = ReadLuaArgsOpt<GameObject*, bool, bool, bool, bool, LuaTableArg, int, bool, int>(
                L, 6, pObject, sw.m_bWaterBuilding, sw.m_bIgnoreTerrain, sw.m_bCheckCliffs, sw.m_bIgnoreGhosts, sets,
                nGridAngle, bWordOnly, nMask);
        if (const char* szErr = ObjectReason(args, pObject))
            return LuaFail(L, kGetConstructionError, szErr, NeutralFailed);
    }
    Terrain* pTerrain = nullptr;
    int32_t nTile = 0;
    if (const char* szErr = GetTerrainAndTile(pTerrain, nTile))
        return LuaFail(L, kGetConstructionError, szErr, NeutralFailed);
    const CBuildGridTransform frame(*pTerrain, nGridAngle);
    BaseGrid* apGrids[cgCount];
    // A name that is not in the table becomes a null grid, which the check takes as unmarked. A
    // misspelt name therefore switches its tests off without an error.
    for (int i = 0; i < cgCount; ++i)
        if (!sets.GetGrid(g_aCheckGridNames[i], apGrids[i]))
            apGrids[i] = nullptr;
    // The border follows the grid angle: an extension of 10 tiles would be 10 cells at 0 degrees
    // and 14 at 45, where sine plus cosine is about 1.414.
    ConstructionCheck check(apGrids, frame.GetExtension(g_nGridExtendTiles), sw);
    // Run reads the shared lists, so they are cleared and filled between creating the check and
    // running it.
    ClearConstructionCells();
    if (pObject)
        CollectObjectFootprint(*pTerrain, pObject, uint32_t(nMask));
    else
        AddBoxFootprint(*pTerrain, box, nScale, pos, nAngle);
    check.Run(frame, nTile);
    // No results at all means that the site is clear.
    if (!check.m_szError)
        return 0;
    lua_pushstring(L, check.m_szError);
    // The list can be empty although there is an error: cells outside the map set the word but are
    // not listed.
    if (bWordOnly || check.m_Failing.empty())
        return 1;
    LuaPushPointVector(L, check.m_Failing);
    return 2;
}

int l_GetConstructionObstacles(lua_State* L)
{
    GameObject* pObject = nullptr;
    std::string mode = "removable+blocking";
    int32_t nIgnore = 0;
    const LuaArgs args = ReadLuaArgsOpt<GameObject*, std::string, int>(L, 1, pObject, mode, nIgnore);
    if (args.m_szError)
        return LuaFail(L, kGetConstructionObstacles, args.m_szError, LuaNeutral::False);
    // A missing object has its own reason here instead of the general argument mismatch.
    if (!pObject)
        return LuaFail(L, kGetConstructionObstacles, kObjectReason, LuaNeutral::False);
    // The terrain itself is not used below. The check proves that the session and its realm exist,
    // which the call with *GameSession::GetRealm() relies on.
    Terrain* pTerrain = nullptr;
    if (const char* szErr = GetConstructionTerrain(pTerrain))
        return LuaFail(L, kGetConstructionObstacles, szErr, LuaNeutral::False);
    // The mode is searched for words, so their order and what stands between them do not matter.
    const bool bBlocking = mode.find("blocking") != std::string::npos;
    const bool bRemovable = mode.find("removable") != std::string::npos;
    const bool bFields = mode.find("including fields") != std::string::npos;
    // Asking for "including fields" alone is refused, because it only widens the footprint and
    // names no list to return.
    if (!bBlocking && !bRemovable)
        return LuaFail(L, kGetConstructionObstacles, kModeReason, LuaNeutral::False);
    // One buffer serves all calls and keeps its memory between them. GetObstacleFootprint empties
    // it first, so nothing carries over. The search holds a reference to it and must finish before
    // the buffer is filled again.
    static std::vector<TAV::Point> s_Footprint = [] {
        std::vector<TAV::Point> v;
        v.reserve(128);
        return v;
    }();
    GetObstacleFootprint(pObject, bFields, s_Footprint);
    std::vector<GameObject*> blocking, removable;
    FindConstructionObstacles(*GameSession::GetRealm(), pObject, s_Footprint, bBlocking, bRemovable,
                              uint32_t(nIgnore), blocking, removable);
    int nResults = 0;
    // With both modes the removable list comes first, whatever order the mode string has. With one
    // mode there is a single result.
    if (bRemovable) {
        LuaPushObjectList(L, removable);
        ++nResults;
    }
    if (bBlocking) {
        LuaPushObjectList(L, blocking);
        ++nResults;
    }
    return nResults;
}

int l_GetSplinesUnityMethod(lua_State* L)
{
    // Called as a method, the worker itself is argument 1 of l_GetSplinesUnity.
    return l_GetSplinesUnity(L);
}

// The methods of the worker type. The same table serves as metatable and as method table, which is
// why "__gc" can stand among them. The null pair ends the list for luaL_register.
const luaL_Reg s_WorkerMethods[] = {
    {"__gc", l_BestDirWorkerGc},
    {"Process", l_BestDirWorkerProcess},
    {"FindWayOutOfMapInit", l_FindWayOutOfMapInit},
    {"FindWayOutOfMapStep", l_FindWayOutOfMapStep},
    {"FindWayGradient", l_FindSplinesGradient},
    {"GetUnity", l_GetSplinesUnityMethod},
    {nullptr, nullptr}};

// These names become Lua globals, so renaming one breaks the scripts that call it. The
// registration loop stops at the null name, so that pair has to stay last.
const luaL_Reg s_ConstructionFunctions[] = {
    {"GetBuildingDimensions", l_GetBuildingDimensions},
    {"GetBuildGridSize", l_GetBuildGridSize},
    {"CreateBuildGrids", l_CreateBuildGrids},
    {"SnapToBuildGrid", l_SnapToBuildGrid},
    {"GridToTerrain", l_GridToTerrain},
    {"TerrainToGrid", l_TerrainToGrid},
    {"MarkPlacedObject", l_MarkPlacedObject},
    {"RasterizeObject", l_RasterizeObject},
    {"GetConstructionError", l_GetConstructionError},
    {"GetConstructionObstacles", l_GetConstructionObstacles},
    {"IntersectObjectWithSpline2D", l_IntersectObjectWithSpline2D},
    {"GetClosestGridIntersection2D", l_GetClosestGridIntersection2D},
    {"GetBuildingSurfacesDist", l_GetBuildingSurfacesDist},
    {"RoadSetSmallObjectClasses", l_RoadSetSmallObjectClasses},
    {"CalcTsunami", l_CalcTsunami},
    {"GridBfs", l_GridBfs},
    {"GetMaxIdxAboveThreshold", l_GetMaxIdxAboveThreshold},
    {"CheckDockSpline", l_CheckDockSpline},
    {"BestDirToRectEdges", l_BestDirToRectEdges},
    {"GetMetaOfDirToRectEdges", l_GetMetaOfDirToRectEdges},
    {"FindSplinesGradient", l_FindSplinesGradient},
    {"GetSplinesUnity", l_GetSplinesUnity},
    {"GetSplinesLenEst", l_GetSplinesLenEst},
    {"SplinesBBoxCloser", l_SplinesBBoxCloser},
    {"MarkDockSplines", l_MarkDockSplines},
    {nullptr, nullptr}};

}  // namespace

const char* GetTerrainAndTile(Terrain*& pTerrain, int32_t& nTile)
{
    // The terrain is asked for first, so its reason wins when both are missing. After a null
    // result the tile is positive, and callers divide by it without a test of their own.
    if (const char* szErr = GetConstructionTerrain(pTerrain))
        return szErr;
    return GetBuildGridTile(nTile);
}

bool ReadSplineTable(const LuaStackRef& table, TAV::BS3Spline& out)
{
    // Stops at the first point that cannot be read, which leaves the output partly filled; it may
    // be used only when the result is true.
    return table.GetPoint(1, out.P0) && table.GetPoint(2, out.P1) && table.GetPoint(3, out.P2) &&
           table.GetPoint(4, out.P3);
}

void ReadSplineArray(const LuaStackRef& array, std::vector<TAV::BS3Spline>& out)
{
    out.clear();
    lua_State* L = array.m_pL;
    const int nCount = array.Count();
    for (int i = 1; i <= nCount; ++i) {
        const int nTop = lua_gettop(L);
        TAV::BS3Spline s;
        // Entries that are no table or lack a point are left out, so positions can shift: if the
        // second of three is bad, the third ends up at index 1 of the vector.
        if (array.PushIndex(i) && lua_istable(L, -1) && ReadSplineTable(LuaStackRef{L, lua_gettop(L)}, s))
            out.push_back(s);
        // Takes the entry off again on both paths, which keeps the stack level however long the
        // array is.
        lua_settop(L, nTop);
    }
}

void LuaPushSpline(lua_State* L, const TAV::BS3Spline& spline)
{
    // The same order as ReadSplineTable reads, so a spline that was pushed can be read back.
    const TAV::Point pts[4] = {spline.P0, spline.P1, spline.P2, spline.P3};
    LuaPushPointArray(L, pts, 4);
}

void LuaPushSplineArray(lua_State* L, const std::vector<TAV::BS3Spline>& splines)
{
    lua_createtable(L, int(splines.size()), 0);
    for (size_t i = 0; i < splines.size(); ++i) {
        LuaPushSpline(L, splines[i]);
        // Lua arrays start at 1, hence i + 1. The call pops the spline and leaves the array on
        // top.
        lua_rawseti(L, -2, int(i + 1));
    }
}

void LuaRegisterConstruction(lua_State* L)
{
    const int nTop = lua_gettop(L);
    // The flags are published to scripts from the C++ constants themselves, so the two sides
    // cannot drift apart.
    LuaSetConst(L, "MarineSplinesComplete", kMarineSplinesComplete, "const");
    LuaSetConst(L, "MarineSplinesReachTarget", kMarineSplinesReachTarget, "const");
    LuaSetConst(L, "MarineSplinesPoints", kMarineSplinesPoints, "const");
    LuaSetConst(L, "MarineSplinesFixLoops", kMarineSplinesFixLoops, "const");
    // The metatable is kept in the registry under the type name, so it outlasts the stack reset
    // below.
    luaL_newmetatable(L, g_szBestDirWorkerType);
    lua_pushvalue(L, -1);
    // Pointing "__index" at the metatable itself lets a method call on a worker find its functions
    // there.
    lua_setfield(L, -2, "__index");
    // With a null library name the functions go into the table on top of the stack, so the
    // metatable has to be there at this point.
    luaL_register(L, nullptr, s_WorkerMethods);
    lua_settop(L, nTop);
    for (const luaL_Reg* pReg = s_ConstructionFunctions; pReg->name; ++pReg)
        lua_register(L, pReg->name, pReg->func);
}

}  // namespace ORB
