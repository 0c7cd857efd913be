// The construction rules' spline functions: length estimates, dock lanes and checks, box, object and grid proximity, small-object classes and the gradient walk.
#include "Orb/Construction/ConstructionLua_Local.h"
#include "Orb/Construction/MarineSplines.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Terrain/ConstructionConsts.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "lauxlib.h"
#include "lua.h"

#include <algorithm>
#include <iterator>

namespace ORB {

namespace {

// Checks the script's arguments for the spline functions, hands the geometry to the marine spline
// code and turns the answers back into Lua values. A binding that finds a bad argument stops at
// the first failed check and returns through LuaFail with that reason and a neutral value, whose
// kind differs between functions. The longest path is l_FindSplinesGradient, which fills a
// MarineWalk from its arguments, runs it over the distance grids, reworks the resulting way and
// returns points or splines. The one piece of lasting state changed here is the small-object class
// list.
constexpr char kGetSplinesLenEst[] = "l_GetSplinesLenEst";
constexpr char kMarkDockSplines[] = "l_MarkDockSplines";
constexpr char kCheckDockSpline[] = "l_CheckDockSpline";
constexpr char kSplinesBBoxCloser[] = "l_SplinesBBoxCloser";
constexpr char kIntersectObjectWithSpline2D[] = "l_IntersectObjectWithSpline2D";
constexpr char kGetClosestGridIntersection2D[] = "l_GetClosestGridIntersection2D";
constexpr char kFindWayGradient[] = "l_FindWayGradient";

// The reasons spell out the condition that has to hold, not the one that was met, so a message
// reading "nDist > 0" means that the distance was zero or negative.
constexpr char kUInt1Reason[] = "gGrid->m_packing == TAV::UInt1";
constexpr char kInt8Reason[] = "gGrid->m_packing == TAV::Int8";
constexpr char kTileReason[] = "nGridTile > 0";
constexpr char kDistReason[] = "nDist > 0";
constexpr char kWidthReason[] = "nWidth > 0";
constexpr char kSplineSizeReason[] = "vSpline.size() == 4";
constexpr char kMassReason[] = "nShipMass >= 0";
constexpr char kMiddleReason[] = "nMiddlePoints >= 0";
constexpr char kTangentReason[] = "nTangent >= 1";
constexpr char kTargetGridReason[] = "gDistToTarget && gDistToTarget->m_packing == TAV::Int16";
constexpr char kShorePackingReason[] = "!gDistToShore || gDistToShore->m_packing == TAV::Int16";
constexpr char kShoreSizeReason[] = "!gDistToShore || gDistToTarget->m_uSize == gDistToShore->m_uSize";
constexpr char kGridSizeReason[] = "nGridSize > 2 * GridExtendTiles + 1";

// Indexes without a check, so the callers must have refused any list whose size is not 4 before
// they get here.
TAV::BS3Spline SplineOf(const std::vector<TAV::Point>& pts)
{
    return TAV::BS3Spline{pts[0], pts[1], pts[2], pts[3]};
}

}  // namespace

int l_GetSplinesUnity(lua_State* L)
{
    lua_pushinteger(L, kSplinesUnity);
    return 1;
}

int l_GetSplinesLenEst(lua_State* L)
{
    LuaStackRef splines;
    if (const char* szErr = ReadLuaArgs<LuaTableArg>(L, splines).m_szError)
        return LuaFail(L, kGetSplinesLenEst, szErr, LuaNeutral::Zero);
    std::vector<TAV::BS3Spline> list;
    ReadSplineArray(splines, list);
    // Summed unsigned because unsigned overflow wraps, where signed overflow would be undefined. A
    // total of 2147483650 reaches the script as -2147483646, and an empty list gives 0.
    uint32_t uSum = 0;
    for (const TAV::BS3Spline& s : list)
        uSum += uint32_t(TAV::BS3_GetLengthEst(s, nullptr, nullptr));
    lua_pushinteger(L, int32_t(uSum));
    return 1;
}

int l_MarkDockSplines(lua_State* L)
{
    LuaStackRef a, b;
    BaseGrid* pGrid = nullptr;
    int32_t nAngle = 0, nWidth = 0;
    const LuaArgs args = ReadLuaArgs<LuaTableArg, LuaTableArg, BaseGrid*, int, int>(L, a, b, pGrid, nAngle, nWidth);
    if (args.m_szError)
        return LuaFail(L, kMarkDockSplines, args.m_szError, LuaNeutral::Nil);
    if (pGrid->m_packing != TAV::UInt1)
        return LuaFail(L, kMarkDockSplines, kUInt1Reason, LuaNeutral::Nil);
    Terrain* pTerrain = nullptr;
    int32_t nTile = 0;
    if (const char* szErr = GetTerrainAndTile(pTerrain, nTile))
        return LuaFail(L, kMarkDockSplines, szErr, LuaNeutral::Nil);
    // Lane i of A, then lane i of B, for every i up to the longer list.
    std::vector<TAV::BS3Spline> splines;
    // With three lanes in A and one in B the order is A1, B1, A2, A3: indices past the end of the
    // shorter list yield no spline and are passed over, as are incomplete spline tables.
    const int nCount = std::max(a.Count(), b.Count());
    for (int i = 1; i <= nCount; ++i) {
        for (const LuaStackRef* pList : {&a, &b}) {
            // Restoring this top after every lane drops whatever the lookup and the spline reader
            // pushed, so a long list cannot fill the Lua stack.
            const int nTop = lua_gettop(L);
            TAV::BS3Spline s;
            if (pList->PushIndex(i) && lua_istable(L, -1) && ReadSplineTable(LuaStackRef{L, lua_gettop(L)}, s))
                splines.push_back(s);
            lua_settop(L, nTop);
        }
    }
    // The width is halved with integer division, so 4 and 5 both pass on 2. The script gets no
    // return value; the grid it supplied is what the marking works on.
    const CBuildGridTransform frame(*pTerrain, nAngle);
    MarkDockSplines(frame, nTile, frame.GetExtension(g_nGridExtendTiles), nWidth / 2, splines, *pGrid);
    return 0;
}

// Returns a point when the check yields one and no value otherwise. Bad arguments or a tile that
// is not positive give nil, while a grid of the wrong packing gives false.
int l_CheckDockSpline(lua_State* L)
{
    LuaStackRef table;
    BaseGrid* pGrid = nullptr;
    int32_t nTile = 0;
    const LuaArgs args = ReadLuaArgs<LuaTableArg, BaseGrid*, int>(L, table, pGrid, nTile);
    if (args.m_szError)
        return LuaFail(L, kCheckDockSpline, args.m_szError, LuaNeutral::Nil);
    if (nTile <= 0)
        return LuaFail(L, kCheckDockSpline, kTileReason, LuaNeutral::Nil);
    if (pGrid->m_packing != TAV::Int8)
        return LuaFail(L, kCheckDockSpline, kInt8Reason, LuaNeutral::False);
    TAV::BS3Spline s;
    TAV::Point pt;
    // The table is read first, so the check never sees a half-filled spline, and pt is used only
    // after the check returned true. The script cannot tell an incomplete table from a check
    // without a result.
    if (!ReadSplineTable(table, s) || !CheckDockSpline(s, *pGrid, nTile, pt))
        return 0;
    return LuaReturnPoint(L, pt);
}

int l_SplinesBBoxCloser(lua_State* L)
{
    LuaStackRef table;
    TAV::Box box;
    int32_t nDist = 1;
    // Only the table and the box are required; a missing distance stays at 1, while an explicit 0
    // or negative one is refused below.
    const LuaArgs args = ReadLuaArgsOpt<LuaTableArg, TAV::Box, int>(L, 2, table, box, nDist);
    if (args.m_szError)
        return LuaFail(L, kSplinesBBoxCloser, args.m_szError, LuaNeutral::False);
    if (nDist <= 0)
        return LuaFail(L, kSplinesBBoxCloser, kDistReason, LuaNeutral::False);
    std::vector<TAV::BS3Spline> splines;
    ReadSplineArray(table, splines);
    lua_pushboolean(L, SplinesBBoxCloser(splines, box, nDist));
    return 1;
}

int l_IntersectObjectWithSpline2D(lua_State* L)
{
    GameObject* pObject = nullptr;
    std::vector<TAV::Point> points;
    int32_t nWidth = 0, nPrecision = 0, nWidening = 100;
    bool bAttached = false;
    // The object, the points and the width are required; precision, widening and the attached flag
    // keep the values set above when left out.
    const LuaArgs args = ReadLuaArgsOpt<GameObject*, std::vector<TAV::Point>, int, int, int, bool>(
        L, 3, pObject, points, nWidth, nPrecision, nWidening, bAttached);
    // Reading can succeed and still leave a null object, which is reported as an argument
    // mismatch. Each later check runs only while no reason has been found, so the first failure is
    // the one reported.
    const char* szErr = args.m_szError ? args.m_szError : (pObject ? nullptr : g_szLuaArgMismatch);
    if (!szErr && nWidth <= 0)
        szErr = kWidthReason;
    if (!szErr && points.size() != 4)
        szErr = kSplineSizeReason;
    Terrain* pTerrain = nullptr;
    if (!szErr)
        szErr = GetConstructionTerrain(pTerrain);
    if (szErr)
        return LuaFail(L, kIntersectObjectWithSpline2D, szErr, LuaNeutral::False);
    lua_pushboolean(
        L, IntersectObjectWithSpline2D(*pTerrain, pObject, SplineOf(points), nWidth, nPrecision, nWidening, bAttached));
    return 1;
}

// Needs the build grid's tile size as well as the terrain, since the spacing of the grid lines
// comes from it. The angle turns the grid frame; it is required, whereas the precision falls back
// to 15.
int l_GetClosestGridIntersection2D(lua_State* L)
{
    std::vector<TAV::Point> points;
    TAV::Point p;
    int32_t nAngle = 0, nPrecision = 15;
    const LuaArgs args = ReadLuaArgsOpt<std::vector<TAV::Point>, TAV::Point, int, int>(L, 3, points, p, nAngle, nPrecision);
    const char* szErr = args.m_szError;
    if (!szErr && points.size() != 4)
        szErr = kSplineSizeReason;
    Terrain* pTerrain = nullptr;
    int32_t nTile = 0;
    if (!szErr)
        szErr = GetTerrainAndTile(pTerrain, nTile);
    if (szErr)
        return LuaFail(L, kGetClosestGridIntersection2D, szErr, LuaNeutral::False);
    TAV::Point pt;
    // Finding no intersection is not an error: the script then gets no value at all, unlike the
    // false of a failed check.
    if (!GetClosestGridIntersection2D(CBuildGridTransform(*pTerrain, nAngle), nTile, SplineOf(points), p, nPrecision, pt))
        return 0;
    return LuaReturnPoint(L, pt);
}

// Replaces the class list that SmallObjectClasses keeps between calls. Any argument count other
// than one leaves the list untouched, while a single argument that is not a table, nil included,
// empties it.
int l_RoadSetSmallObjectClasses(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return 0;
    ClassList& classes = SmallObjectClasses();
    // A table that cannot be read as names also ends in an empty list, so no partly read list
    // stays behind.
    if (!lua_istable(L, 1) || !LuaReadNameArray(L, 1, classes))
        classes.clear();
    return 0;
}

// Returns two values, the way and the walk's code, or the empty string of LuaFail when a check
// fails. The way is a point array, a spline array or false, depending on the flags and on whether
// splines could be built.
int l_FindSplinesGradient(lua_State* L)
{
    // The worker's method shares this function: its worker argument is skipped.
    const int o = LuaToUserdataOfType(1, L, g_szBestDirWorkerType) ? 1 : 0;
    MarineWalk walk;
    TAV::Point targetDir(0, 0);
    // The point reader returns something non-null on failure, so a true condition here means a bad
    // argument; the negated call further down therefore steps on only when a direction was read.
    if (LuaGetPointValue(o + 1, L, walk.m_ptStart) || LuaGetPointValue(o + 2, L, walk.m_ptStartDir) ||
        LuaGetPointValue(o + 3, L, walk.m_ptTarget))
        return LuaFail(L, kFindWayGradient, g_szLuaArgMismatch, LuaNeutral::EmptyString);
    // The arguments after the target are read leniently: a target direction only when given as
    // a point, a shore grid only when a grid, missing numbers at their defaults.
    int i = o + 4;
    if (!LuaGetPointValue(i, L, targetDir))
        ++i;
    // In a plain call with a target direction the grids are arguments 5 and 6 and the numbers 7 to
    // 16; without one everything moves down by one, to 4, 5 and 6 to 15. A worker in front adds
    // one to each position.
    BaseGrid* pDist = nullptr;
    BaseGrid* pShore = nullptr;
    // Cleared on failure so that nothing a failed check left is used. A null target grid is
    // refused below, but a null shore grid is allowed.
    if (CheckGridArg(L, i, pDist))
        pDist = nullptr;
    if (CheckGridArg(L, i + 1, pShore))
        pShore = nullptr;
    int32_t nMiddle = 0, nTangent = 4, nFlags = 0;
    // The order of this array is the script's argument order, so inserting an entry shifts the
    // position of all those after it.
    int32_t* apInts[] = {&walk.m_nShorePush, &walk.m_nEdgePull, &walk.m_nShipMass, &walk.m_nDrag, &walk.m_nArrive,
                         &walk.m_nBlend,     &nMiddle,          &nTangent,         &walk.m_nStepLimit, &nFlags};
    for (int k = 0; k < int(std::size(apInts)); ++k)
        if (lua_type(L, i + 2 + k) == LUA_TNUMBER)
            *apInts[k] = int32_t(lua_tointeger(L, i + 2 + k));
    // The order of the chain matters: the shore checks read pDist only after the target grid has
    // been found present and of the right packing.
    const char* szErr = nullptr;
    if (walk.m_nShipMass < 0)
        szErr = kMassReason;
    else if (nMiddle < 0)
        szErr = kMiddleReason;
    else if (nTangent < 1)
        szErr = kTangentReason;
    else if (!pDist || pDist->m_packing != TAV::Int16)
        szErr = kTargetGridReason;
    else if (pShore && pShore->m_packing != TAV::Int16)
        szErr = kShorePackingReason;
    else if (pShore && pShore->m_uSize != pDist->m_uSize)
        szErr = kShoreSizeReason;
    Terrain* pTerrain = nullptr;
    if (!szErr)
        szErr = GetConstructionTerrain(pTerrain);
    // The size check and the walk use this same margin. With a margin of 16, a grid of side 33 is
    // refused and one of side 34 passes, its map cells being 16 and 17.
    const int32_t nExtend = g_nGridExtendTiles;
    // The map spans the cells G..N-G-1: a grid without room for them has no scale to map with.
    if (!szErr && int64_t(pDist->m_uSize) <= 2 * int64_t(nExtend) + 1)
        szErr = kGridSizeReason;
    if (szErr)
        return LuaFail(L, kFindWayGradient, szErr, LuaNeutral::EmptyString);
    walk.m_pDistToTarget = pDist;
    walk.m_pDistToShore = pShore;
    walk.m_bComplete = (nFlags & kMarineSplinesComplete) != 0;
    walk.m_bReachTarget = (nFlags & kMarineSplinesReachTarget) != 0;
    const int32_t nCode = walk.Run(pTerrain->GetMapWidth(), pTerrain->GetMapHeight(), nExtend);
    // Loops are cut before resampling, so that the middle points are spread over the shortened way
    // and not over parts about to be removed.
    if ((nFlags & kMarineSplinesFixLoops) && WayHasLoop(walk.m_Way, walk.m_ptStartDir))
        CutWayLoops(walk.m_Way);
    // Zero middle points, the default, leaves the way as walked.
    if (nMiddle > 0)
        ResampleWay(walk.m_Way, nMiddle, nTangent);
    std::vector<TAV::BS3Spline> splines;
    // With the points flag the way is returned as it stands and the target direction has no
    // effect. Otherwise that direction goes into the splines, as (0, 0) when the script gave none.
    if (nFlags & kMarineSplinesPoints)
        LuaPushPointVector(L, walk.m_Way);
    else if (WayToSplines(walk.m_Way, walk.m_ptStartDir, targetDir, nTangent, splines))
        LuaPushSplineArray(L, splines);
    else
        lua_pushboolean(L, 0);
    // Pushed even when the first value is false, so the script can still read how the walk ended.
    lua_pushinteger(L, nCode);
    return 2;
}

}  // namespace ORB
