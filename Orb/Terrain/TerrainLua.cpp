// The script table terrain: its registration table, the shared checks and the thin functions over single terrain operations.
#include "Orb/Terrain/TerrainLua.h"

#include "Orb/Grid/GridFile.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/Terrain/TerrainWaterBake.h"
#include "Orb/Terrain/TerrainLua_Local.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crPoint.h"
#include "lauxlib.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

namespace GX {

// Exposes the current terrain to Lua as the table terrain. A bound function typically reads its
// arguments from the stack, fetches the terrain afresh through GetCurrentTerrain, performs one
// operation and pushes the result; bad arguments or a missing terrain mostly go to LuaFail with a
// neutral value, though several functions stay silent. Templates such as PointQuery,
// PointAndSizeQuery and l_MapFile hold that sequence, so the small functions supply just the last
// step. Single-cell edits write straight into the terrain's maps without invalidating anything,
// which is left to separate script calls. Requests to the renderer go through the two globals of
// namespace GX.
std::atomic<uint8_t> g_bSaveBakedTerrainTexture{0};
ITerrainScene* g_pTerrainScene = nullptr;

}  // namespace GX

namespace ORB {

const char g_szTerrainMissing[] = "pTerrain";
const char g_szClassRange[] = "nClass >= 0 && nClass < 7";
const char g_szRealmMissing[] = "pRealm != 0";
const char g_szTerrainNull[] = "pTerrain != 0";

namespace {

LuaFloat g_fVerticalTextureZThreshold("const.VerticalTextureZThreshold", nullptr, 0.0f, false);

const char g_szDenominator[] = "denominator != 0";

// The same 7 is spelled out in the text of g_szClassRange, so the two have to change together or
// the reported condition no longer matches the test.
constexpr int kPassClassCount = 7;

}  // namespace

// The variable has internal linkage, so this is how code elsewhere reads it. It is converted on
// each call, not cached, so a changed setting takes effect at the next call.
float GetVerticalTextureZThreshold()
{
    return float(g_fVerticalTextureZThreshold);
}

int PushUpNormal(lua_State* L)
{
    return LuaReturnPoint(L, TAV::Point(0, 0, 4096));
}

// A null label turns this into a silent lookup; with a label, a missing terrain is reported here.
// The result of LuaFail is dropped, so the caller must still test for null and push its own
// neutral value.
Terrain* CheckedTerrain(lua_State* L, const char* szLabel)
{
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain && szLabel)
        LuaFail(L, szLabel, g_szTerrainMissing, LuaNeutral::Nothing);
    return pTerrain;
}

bool GetClassPassMask(int32_t nClass, int32_t& nMask)
{
    // Classes 0 to 6 pass. For -1 or 7 the function returns false and leaves nMask as it was, so a
    // caller has to test the result before it uses the mask.
    if (nClass < 0 || nClass >= kPassClassCount)
        return false;
    Realm* pRealm = GameSession::GetRealm();
    // A missing realm is not an error here: the mask is still looked up, with a null path
    // configuration in place of the realm's own.
    nMask = GetEngineServices().Movement().GetPassMask(pRealm ? pRealm->m_pPathfindConfig : nullptr, nClass);
    return true;
}

namespace {

// The map-file functions name the missing realm and the missing terrain apart.
Terrain* MapFileTerrain(lua_State* L, const char* szLabel)
{
    if (!GameSession::GetRealm()) {
        LuaFail(L, szLabel, g_szRealmMissing, LuaNeutral::Nothing);
        return nullptr;
    }
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        LuaFail(L, szLabel, g_szTerrainNull, LuaNeutral::Nothing);
    return pTerrain;
}

// GetMapSize, ClampPoint and IsPointInBounds also need a game session.
Terrain* SessionTerrain()
{
    return g_pGameSession ? GetCurrentTerrain() : nullptr;
}

int PushConst(lua_State* L, int n)
{
    return LuaPushInt(L, n);
}

int l_PassTileSize(lua_State* L)
{
    return PushConst(L, Terrain::PTILE_SIZE);
}

int l_RoadTileSize(lua_State* L)
{
    // Roads have no tile size of their own: PassBit indexes the road map in PTILE_SIZE steps, so
    // this value must stay the one used there.
    return PushConst(L, Terrain::PTILE_SIZE);
}

int l_TypeTileSize(lua_State* L)
{
    return PushConst(L, Terrain::TTILE_SIZE);
}

int l_HeightTileSize(lua_State* L)
{
    return PushConst(L, Terrain::HTILE_SIZE);
}

int l_WaterTileSize(lua_State* L)
{
    return PushConst(L, Terrain::WTILE_SIZE);
}

int l_GetMapWidth(lua_State* L)
{
    const Terrain* pTerrain = GetCurrentTerrain();
    // Without a terrain the answer is 0, whereas GetMapSize then returns no values at all, so a
    // script has to test the two differently.
    return LuaPushInt(L, pTerrain ? pTerrain->GetMapWidth() : 0);
}

int l_GetMapHeight(lua_State* L)
{
    const Terrain* pTerrain = GetCurrentTerrain();
    return LuaPushInt(L, pTerrain ? pTerrain->GetMapHeight() : 0);
}

// Two sizes of the terrain, or no value at all without one.
int PushSizes(lua_State* L, const Terrain* pTerrain, int (Terrain::*pfnWidth)() const,
              int (Terrain::*pfnHeight)() const)
{
    if (!pTerrain)
        return 0;
    LuaPushInt(L, (pTerrain->*pfnWidth)());
    // LuaPushInt returns the number of values it pushed, so adding 1 for the width pushed before
    // it tells Lua to take two results, width first.
    return 1 + LuaPushInt(L, (pTerrain->*pfnHeight)());
}

int l_GetMapSize(lua_State* L)
{
    return PushSizes(L, SessionTerrain(), &Terrain::GetMapWidth, &Terrain::GetMapHeight);
}

int l_GetHeightmapSize(lua_State* L)
{
    return PushSizes(L, GetCurrentTerrain(), &Terrain::GetHMapWidth, &Terrain::GetHMapHeight);
}

int l_GetWatermapSize(lua_State* L)
{
    return PushSizes(L, GetCurrentTerrain(), &Terrain::GetWMapWidth, &Terrain::GetWMapHeight);
}

int l_GetTerrainsCount(lua_State* L)
{
    return LuaPushInt(L, GetTerrainTypeCount());
}

int l_IsPointInBounds(lua_State* L, const char* szLabel)
{
    TAV::Point pt;
    int32_t nBorder = 0;
    // The point form is tried first and the x, y form second. An error from this attempt is
    // therefore not reported; the one that reaches the script comes from the second attempt.
    LuaArgs args = ReadTerrainArgs<TAV::Point, int>(L, 1, pt, nBorder);
    if (args.m_szError) {
        // Clears whatever the first attempt could have stored. Without this, a border left over
        // from it could survive when the x, y form omits the border.
        pt.z = TAV::nInvalidZ;
        nBorder = 0;
        args = ReadTerrainArgs<int, int, int>(L, 2, pt.x, pt.y, nBorder);
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    const Terrain* pTerrain = SessionTerrain();
    if (!pTerrain)
        return LuaPushBool(L, false);
    // The near edge is inclusive and the far edge exclusive: with a width of 1000 and a border of
    // 100, x passes from 100 to 899. A border of 500 on that map leaves no x that passes. The
    // height of the point plays no part.
    return LuaPushBool(L, pt.x >= nBorder && pt.x < pTerrain->GetMapWidth() - nBorder && pt.y >= nBorder &&
                              pt.y < pTerrain->GetMapHeight() - nBorder);
}

int l_ClampPoint(lua_State* L, const char* szLabel)
{
    TAV::Point pt;
    int32_t nBorder = 0;
    LuaArgs args = ReadTerrainArgs<TAV::Point, int>(L, 1, pt, nBorder);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Origin);
    const Terrain* pTerrain = SessionTerrain();
    if (!pTerrain)
        return LuaFail(L, szLabel, "terrain", LuaNeutral::Origin);
    // Clamped against the far bound first, then the near one: a border wider than half the map
    // leaves the border itself.
    pt.x = std::max(std::min(pt.x, pTerrain->GetMapWidth() - nBorder), nBorder);
    // With a height of 1000 and a border of 600, y = 700 is first cut to 400 and then raised to
    // 600. std::clamp could not replace this pair, because its lower bound may not exceed its
    // upper one.
    pt.y = std::max(std::min(pt.y, pTerrain->GetMapHeight() - nBorder), nBorder);
    return LuaReturnPoint(L, pt);
}

int l_DumpMemoryUsed(lua_State*)
{
    return 0;
}

// The seven single-point readers share one form: exactly a point or exactly x, y.
template <class Body>
int PointQuery(lua_State* L, const char* szLabel, LuaNeutralFn pfnNeutral, Body body)
{
    TAV::Point pt;
    // The arguments are read before the terrain is looked up, so a malformed call is reported as
    // an argument error even when no map is loaded.
    LuaArgs args = ReadPointOrXY(L, 0, pt);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, pfnNeutral);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    // CheckedTerrain has already reported the missing terrain, so just the neutral value is pushed
    // here; calling LuaFail again would report the same failure twice.
    if (!pTerrain)
        return pfnNeutral(L);
    // The point is handed over without a bounds check. Each body tests IsInMap itself, because the
    // answer for a point off the map differs from one reader to the next.
    return body(*pTerrain, pt);
}

int l_GetHeight(lua_State* L, const char* szLabel)
{
    return PointQuery(L, szLabel, LuaNeutral::Zero, [L](Terrain& t, const TAV::Point& p) {
        // A point off the map reads as 0 and is not reported, so a script cannot tell it from
        // ground at height 0.
        return LuaPushInt(L, IsInMap(t, p) ? t.GetHeight(p) : 0);
    });
}

int l_GetWaterHeight(lua_State* L, const char* szLabel)
{
    return PointQuery(L, szLabel, LuaNeutral::Zero, [L](Terrain& t, const TAV::Point& p) {
        // Off the map this gives the water height at the corner (0, 0), not the plain 0 that
        // GetHeight returns.
        return LuaPushInt(L, t.GetWaterHeight(IsInMap(t, p) ? p : TAV::Point(0, 0, TAV::nInvalidZ)));
    });
}

int l_GetSurfaceHeight(lua_State* L, const char* szLabel)
{
    return PointQuery(L, szLabel, LuaNeutral::Zero, [L](Terrain& t, const TAV::Point& p) {
        // The replacement is made once and used for both reads, so terrain and water are compared
        // at the same spot even for a point off the map.
        const TAV::Point q = IsInMap(t, p) ? p : TAV::Point(0, 0, TAV::nInvalidZ);
        return LuaPushInt(L, std::max(t.GetHeight(q), t.GetWaterHeight(q)));
    });
}

int l_IsVerticalTerrain(lua_State* L, const char* szLabel)
{
    return PointQuery(L, szLabel, LuaNeutral::False, [L](Terrain& t, const TAV::Point& p) {
        // The steeper the ground, the closer the z of its normal is to 0, so a small value means
        // vertical; fabs makes the sign irrelevant. With a threshold of 0 only a z of exactly 0
        // passes. IsInMap stands first so that GetNormal is not asked about a point off the map.
        return LuaPushBool(L, IsInMap(t, p) && std::fabs(t.GetNormal(p).z) <= float(g_fVerticalTextureZThreshold));
    });
}

int l_IsPointUnderWater(lua_State* L, const char* szLabel)
{
    return PointQuery(L, szLabel, LuaNeutral::False, [L](Terrain& t, const TAV::Point& p) {
        // The comparison is strict, so ground exactly level with the water counts as dry.
        return LuaPushBool(L, IsInMap(t, p) && t.GetHeight(p) < t.GetWaterHeight(p));
    });
}

int l_IsOceanWater(lua_State* L, const char* szLabel)
{
    return PointQuery(L, szLabel, LuaNeutral::False, [L](Terrain& t, const TAV::Point& p) {
        return LuaPushBool(L, IsInMap(t, p) && t.IsOceanWater(p));
    });
}

int l_GetTerrainType(lua_State* L, const char* szLabel)
{
    return PointQuery(L, szLabel, LuaNeutral::Zero, [L](Terrain& t, const TAV::Point& p) {
        return LuaPushInt(L, IsInMap(t, p) ? GetTypeAt(t, p) : 0);
    });
}

// Vertex or water-cell access by index: exactly x, y (and the height when storing); indices
// outside the map read nothing and write nothing.
struct CellMap {
    // Borrowed from the terrain and not freed here. A CellMap is built anew for each access, so it
    // does not outlive a reallocation of the map.
    uint16_t* m_pCells;
    int m_nWidth, m_nHeight;
    uint16_t* At(int x, int y) const
    {
        // Cells lie row by row: with a width of 100, (5, 2) is cell 205. Both axes are tested
        // before the index is formed, because (100, 2) would give 300, a valid index that belongs
        // to the start of row 3.
        return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight ? m_pCells + y * m_nWidth + x : nullptr;
    }
};

CellMap HeightCells(Terrain& t)
{
    return {t.m_pHeightMap, t.GetHMapWidth(), t.GetHMapHeight()};
}

CellMap WaterCells(Terrain& t)
{
    return {t.m_pWaterHeightMap, t.GetWMapWidth(), t.GetWMapHeight()};
}

// The map is chosen at compile time by the template argument, so one body serves both the height
// and the water registration. The empty optional keeps a cell outside the map apart from one that
// stores 0.
template <CellMap (*pfnCells)(Terrain&)>
std::optional<int32_t> GetMapCell(Terrain& t, int32_t x, int32_t y)
{
    const uint16_t* pCell = pfnCells(t).At(x, y);
    return pCell ? std::optional<int32_t>(*pCell) : std::nullopt;
}

template <CellMap (*pfnCells)(Terrain&)>
void SetMapCell(Terrain& t, int32_t x, int32_t y, int32_t h)
{
    // The value is cut to 16 bits, not clamped: 65537 is stored as 1 and -1 as 65535. Nothing is
    // invalidated per cell, so a script can write many cells and then call InvalidateHeight once.
    if (uint16_t* pCell = pfnCells(t).At(x, y))
        *pCell = uint16_t(h);
}

// The readers of exactly a point and a number (a range or a half size).
template <class Body>
int PointAndSizeQuery(lua_State* L, const char* szLabel, LuaNeutralFn pfnNeutral, Body body)
{
    TAV::Point pt;
    int32_t nSize = 0;
    LuaArgs args = ReadLuaArgs<TAV::Point, int>(L, pt, nSize);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, pfnNeutral);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return pfnNeutral(L);
    // The point is passed on as given. Neither the body here nor the callers of this template test
    // IsInMap, so the terrain methods receive points off the map too.
    return body(*pTerrain, pt, nSize);
}

int l_IsWaterInRange(lua_State* L, const char* szLabel)
{
    return PointAndSizeQuery(L, szLabel, LuaNeutral::False,
                             [L](const Terrain& t, const TAV::Point& pt, int32_t nRange) {
                                 return LuaPushBool(L, t.IsWaterInRange(pt, nRange));
                             });
}

// Looks for the place where the segment meets the ground by comparing the z of each end with the
// ground height there. If the ends lie on opposite sides, a ray is cast from the upper end. In the
// other cases, and when the cast finds nothing, the end nearer to the ground is returned with its
// z set to the ground height.
TAV::Point GetIntersection(const Terrain& t, TAV::Point from, TAV::Point to)
{
    const int32_t h1 = t.GetHeight(from), h2 = t.GetHeight(to);
    // Widened to 64 bits before subtracting, so extreme z values cannot overflow. A negative
    // difference means that the end lies below the ground.
    const int64_t d1 = int64_t(from.z) - h1, d2 = int64_t(to.z) - h2;
    // An end exactly on the ground needs no cast, since the distance comparison below settles on a
    // point with difference 0. A vertical segment is left out too: it has a single x, y to place
    // on the ground.
    if ((d1 < 0) != (d2 < 0) && d1 != 0 && d2 != 0 && (from.x != to.x || from.y != to.y)) {
        // Makes the cast start above the ground whichever way the caller ordered the ends. With
        // from.z = 50 over ground at 80, d1 is -30, so the ray runs from to towards from.
        const TAV::Point& s = d1 <= 0 ? to : from;
        const TAV::Point& e = d1 <= 0 ? from : to;
        const TAV::Vec3f vStart{float(s.x), float(s.y), float(s.z)};
        // The coordinates become floats before the subtraction, which avoids integer overflow
        // between distant ends. The direction is the full step from s to e and is not normalised.
        const TAV::Vec3f vDir{float(e.x) - float(s.x), float(e.y) - float(s.y), float(e.z) - float(s.z)};
        TAV::Vec3f vHit{};
        if (t.GetIntersection(1, vStart, vDir, &vHit))
            return TAV::Point(TAV::TruncToIntSat(vHit.x), TAV::TruncToIntSat(vHit.y), TAV::TruncToIntSat(vHit.z));
    }
    // Distances are compared without their sign, and a tie goes to the second point. With d1 = 30
    // and d2 = 20 the test is false, so the result is to.x, to.y at height h2.
    const bool bFromNearer = (d1 < 0 ? -d1 : d1) < (d2 < 0 ? -d2 : d2);
    return bFromNearer ? TAV::Point(from.x, from.y, h1) : TAV::Point(to.x, to.y, h2);
}

// The five area statistics: a centre point and a half size, terrain only unless bWithWater.
template <class Body>
int AreaQuery(lua_State* L, const char* szLabel, bool bWithWater, Body body)
{
    // Capturing by reference works because PointAndSizeQuery calls the lambda before it returns;
    // if it were stored for later, body and bWithWater would dangle.
    return PointAndSizeQuery(L, szLabel, LuaNeutral::Zero,
                             [&](const Terrain& t, const TAV::Point& pt, int32_t nHalf) {
                                 int nMin = 0, nMax = 0, nAvg = 0;
                                 t.GetAreaHeightStats(nHalf, pt, bWithWater, &nMin, &nMax, &nAvg);
                                 return body(nMin, nMax, nAvg);
                             });
}

int l_GetAreaHeight(lua_State* L, const char* szLabel)
{
    // The script receives average, minimum, maximum, which is not the order of the lambda's
    // parameters. Two pushes plus the count from the last one make three results.
    return AreaQuery(L, szLabel, false, [L](int nMin, int nMax, int nAvg) {
        LuaPushInt(L, nAvg);
        LuaPushInt(L, nMin);
        return 2 + LuaPushInt(L, nMax);
    });
}

int l_GetAreaHeightMin(lua_State* L, const char* szLabel)
{
    return AreaQuery(L, szLabel, false, [L](int nMin, int, int) { return LuaPushInt(L, nMin); });
}

int l_GetAreaHeightMax(lua_State* L, const char* szLabel)
{
    return AreaQuery(L, szLabel, false, [L](int, int nMax, int) { return LuaPushInt(L, nMax); });
}

int l_GetAreaHeightRange(lua_State* L, const char* szLabel)
{
    return AreaQuery(L, szLabel, false,
                     [L](int nMin, int nMax, int) { return LuaPushInt(L, nMax - nMin); });
}

int l_GetAreaSurfaceMax(lua_State* L, const char* szLabel)
{
    // Passing true brings the water into the statistics; the other four area functions pass false.
    return AreaQuery(L, szLabel, true, [L](int, int nMax, int) { return LuaPushInt(L, nMax); });
}

int l_SetHeightCircle(lua_State* L)
{
    return CircleEdit(L, "ORB::l_SetTerrainHeightCircle", [](Terrain& t, const CircleArgs& c) {
        t.SetVertexGridCircle(c.m_nOuter, t.m_pHeightMap, t.GetHMapWidth(), c.m_centre.x, c.m_centre.y, c.m_nInner,
                              uint16_t(c.m_nValue));
    });
}

// Without a terrain there is nothing to scale, and nothing is reported.
LuaResult<> ScaleHeight(int32_t nNum, int32_t nDen)
{
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return {};
    // Tested after the terrain, so a zero denominator is reported just when there is a map to
    // scale; without one the call ends quietly whatever the arguments are.
    if (nDen == 0)
        return LuaFailure{g_szDenominator};
    pTerrain->ScaleHeights(nNum, nDen);
    return {};
}

void PredictionFilterProcess(bool bInverse)
{
    if (Terrain* pTerrain = GetCurrentTerrain())
        pTerrain->PredictionFilter(bInverse);
}

int l_InvalidateHeight(lua_State*)
{
    if (Terrain* pTerrain = GetCurrentTerrain()) {
        // Heights and passability are invalidated together, so one call after a batch of
        // single-cell height writes covers both.
        pTerrain->InvalidateAllHeights();
        pTerrain->InvalidateAllPassability();
    }
    return 0;
}

int l_SetTerrainType(lua_State* L, const char* szLabel)
{
    TAV::Point pt;
    int32_t nType = 0;
    LuaArgs args = ReadPointOrXY(L, 1, pt, nType);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    // Integer division turns the point into a cell. If TTILE_SIZE were 100 and the map 50 cells
    // wide, (250, 320) would be column 2 of row 3, index 152. The bounds test keeps the index
    // inside the array, and a point off the map is skipped without a report. The type is cut to 8
    // bits, and invalidating is left to InvalidateType.
    if (IsInMap(*pTerrain, pt))
        pTerrain->m_pTypeMap[(pt.y / Terrain::TTILE_SIZE) * pTerrain->GetTMapWidth() + pt.x / Terrain::TTILE_SIZE] =
            uint8_t(nType);
    return 0;
}

int l_SetTypeCircle(lua_State* L, const char* szLabel)
{
    TAV::Point centre;
    int32_t nRadius = 0, nType = 0, nSteepType = 0;
    LuaArgs args = ReadTerrainArgs<TAV::Point, int, int, int>(L, 3, centre, nRadius, nType, nSteepType);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    // The number of arguments decides, not the value of nSteepType, because an omitted fourth
    // argument and an explicit type 0 both leave 0 in the variable.
    if (lua_gettop(L) == 4)
        pTerrain->SetTypeCircleBySlope(nRadius, centre.x, centre.y, uint8_t(nType), uint8_t(nSteepType));
    else
        pTerrain->SetTypeCircle(nRadius, centre.x, centre.y, uint8_t(nType));
    return 0;
}

int l_ClearType(lua_State* L)
{
    // The fill value is the one argument; any other count has none to fill with.
    int32_t nType = 0;
    if (ReadLuaArgs<int>(L, nType).m_szError)
        return 0;
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return 0;
    // One factor is widened first, so the product is computed as size_t and not as int.
    const size_t uTiles = size_t(pTerrain->GetTMapWidth()) * pTerrain->GetTMapHeight();
    std::fill_n(pTerrain->m_pTypeMap, uTiles, uint8_t(nType));
    // The effective types are overwritten along with the stored ones, so the two maps already
    // agree when InvalidateAllTypes runs.
    std::fill_n(pTerrain->m_pEffectiveTypeMap, uTiles, uint8_t(nType));
    pTerrain->InvalidateAllTypes();
    return 0;
}

int l_GetAllTerrainTypes(lua_State* L)
{
    const Terrain* pTerrain = GetCurrentTerrain();
    // One flag for each value a uint8_t can hold, so a cell can index the array without a range
    // test. A single pass over the map marks the types in use, and the scan below then yields them
    // in ascending order.
    bool present[256] = {};
    int nCount = 0;
    if (pTerrain) {
        const size_t uTiles = size_t(pTerrain->GetTMapWidth()) * pTerrain->GetTMapHeight();
        for (size_t i = 0; i < uTiles; ++i)
            present[pTerrain->m_pTypeMap[i]] = true;
    }
    for (bool b : present)
        nCount += b;
    // The table is created even without a terrain, so a script gets an empty list and not nil.
    lua_createtable(L, nCount, 0);
    int nKey = 0;
    for (int v = 0; v < 256; ++v) {
        if (present[v]) {
            lua_pushinteger(L, v);
            // lua_rawseti pops the value and stores it in the table beneath it. Counting keys
            // separately from types keeps the list free of gaps: cells 7, 3, 7 give 3 at key 1 and
            // 7 at key 2.
            lua_rawseti(L, -2, ++nKey);
        }
    }
    return 1;
}

int l_RemapType(lua_State* L, const char* szLabel)
{
    LuaStackRef table;
    LuaArgs args = ReadLuaArgs<LuaTableArg>(L, table);
    std::map<int32_t, int32_t> levels;
    // The table is read only after the argument check has passed, and a table that cannot be read
    // as integer pairs is reported like a wrong argument.
    if (!args.m_szError && !LuaReadIntMap(L, 1, levels))
        args.m_szError = g_szLuaArgMismatch;
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    std::map<uint8_t, uint8_t> remap;
    // Keys and values are cut to 8 bits. The source map is walked in ascending order, so when two
    // keys fall together, such as 1 and 257, the value of the larger one wins.
    for (const auto& [nKey, nValue] : levels)
        remap[uint8_t(nKey)] = uint8_t(nValue);
    pTerrain->RemapTypes(remap);
    return 0;
}

void MarkTypeRemapChanged()
{
    if (GX::g_pTerrainScene)
        GX::g_pTerrainScene->MarkTypeRemapChanged();
}

void RemapTerrain(int32_t nType, int32_t nRecord)
{
    // The new record is stored before the scene is marked, so the scene cannot pick up the old one
    // in response to the mark. This changes the remap kept per type, while RemapType works on the
    // terrain object.
    SetTerrainRemap(nType, nRecord);
    MarkTypeRemapChanged();
}

int l_ResetTerrains(lua_State*)
{
    ResetTerrainRemap();
    MarkTypeRemapChanged();
    return 0;
}

int l_InvalidateType(lua_State* L)
{
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return 0;
    TAV::Box box;
    // LuaGetBoxValue signals failure with a non-zero result, hence the negation. A first argument
    // that is not a box widens the call to the whole map and is not reported.
    if (lua_gettop(L) >= 1 && !LuaGetBoxValue(1, L, box))
        pTerrain->InvalidateType(box);
    else
        pTerrain->InvalidateAllTypes();
    return 0;
}

// Point (or x, y), then an optional class: the shared front of the class-taking queries.
int l_IsPassable(lua_State* L, const char* szLabel)
{
    TAV::Point pt;
    int32_t nClass = 0, nMask = 0;
    LuaArgs args = ReadPointOrXY(L, 0, pt, nClass);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // The class is checked ahead of the terrain, so a bad class is reported even when no map is
    // loaded. An omitted class stays 0, which is in range.
    if (!GetClassPassMask(nClass, nMask))
        return LuaFail(L, szLabel, g_szClassRange, LuaNeutral::False);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::False(L);
    // A point off the map counts as impassable.
    return LuaPushBool(L, IsInMap(*pTerrain, pt) && pTerrain->IsPassable(nMask, pt));
}

bool PassBit(const Terrain& t, const PassGrid* pGrid, const TAV::Point& p)
{
    // The order of the tests matters: the point must be on the map before it is turned into a
    // cell, and the grid must exist before it is read. A grid that is absent answers false, as if
    // no bit were set.
    return IsInMap(t, p) && pGrid && pGrid->Get(p.x / Terrain::PTILE_SIZE, p.y / Terrain::PTILE_SIZE);
}

int l_IsRoad(lua_State* L, const char* szLabel)
{
    TAV::Point pt;
    int32_t nIgnored = 0;
    // ReadLuaArgs wants the exact number of arguments, so the form is picked by counting them. A
    // second argument has to be a number, but its value has no effect on the answer.
    LuaArgs args = lua_gettop(L) > 1 ? ReadLuaArgs<TAV::Point, int>(L, pt, nIgnored) : ReadLuaArgs<TAV::Point>(L, pt);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::False(L);
    return LuaPushBool(L, PassBit(*pTerrain, pTerrain->m_pRoadMap, pt));
}

bool IsForcedImpassable(const Terrain& t, TAV::Point pt)
{
    return PassBit(t, t.m_pForceImpassMap, pt);
}

int l_CalcWaterPass(lua_State*)
{
    if (Terrain* pTerrain = GetCurrentTerrain())
        pTerrain->CalcWaterPass();
    return 0;
}

int l_CalcDeepWaterPass(lua_State* L, const char* szLabel)
{
    int32_t nDepth = 1000;
    LuaArgs args = ReadTerrainArgs<int>(L, 0, nDepth);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    // The depth is converted to passability tiles by integer division, which drops the remainder,
    // so a depth smaller than one tile is passed on as 0.
    pTerrain->CalcDeepWaterPass(nDepth / Terrain::PTILE_SIZE);
    return 0;
}

int l_RebuildPassability(lua_State*)
{
    Realm* pRealm = GameSession::GetRealm();
    // The realm does the rebuilding, but the terrain has to exist as well. The box covers the
    // whole map, so a call is not limited to an area edited before it.
    if (pRealm && GetCurrentTerrain())
        pRealm->OnTerrainChanged(pRealm->GetMapBox(), kSurfAllPassAndWalk);
    return 0;
}

int l_CreateImpassableGuardingArea(lua_State*)
{
    if (Terrain* pTerrain = GetCurrentTerrain())
        pTerrain->CreateImpassableGuardingArea();
    return 0;
}

int l_UpdateTerrainDebugDraw(lua_State*)
{
    // This invalidates the passability of the whole map, so the call reaches further than drawing.
    if (Terrain* pTerrain = GetCurrentTerrain())
        pTerrain->InvalidateAllPassability();
    return 0;
}

// Through the realm, which hashes whatever terrain it holds the same way.
int l_HashPassability(lua_State* L)
{
    const Realm* pRealm = GameSession::GetRealm();
    return LuaPushInt(L, pRealm ? pRealm->HashPassability() : 0);
}

// (file [, flag [, base file]]) as LoadHeightMap and SaveHeightMap take it.
LuaArgs ReadHeightFileArgs(lua_State* L, const char*& szFile, const char*& szBase)
{
    // The flag is read so that the base file keeps its place as the third argument; its value goes
    // no further.
    bool bFlag = false;
    szBase = nullptr;
    LuaArgs args = ReadTerrainArgs<const char*, bool, const char*>(L, 1, szFile, bFlag, szBase);
    // CheckScriptPath returns null for an accepted name and an error text otherwise. It runs only
    // after the arguments were read, since szFile may still be null when that failed.
    if (!args.m_szError)
        args.m_szError = CheckScriptPath(szFile);
    if (!args.m_szError && szBase)
        args.m_szError = CheckScriptPath(szBase);
    return args;
}

int ReportFileResult(lua_State* L, const char* szLabel, const char* szErr)
{
    if (szErr) {
        // The thread's error text is preferred, and szErr stands in when that text is null or
        // empty. The script gets no return values on success or on failure, so a failure shows
        // only through the report.
        const char* szText = TAV::GetThreadErrorText();
        LuaFail(L, szLabel, szText && *szText ? szText : szErr, LuaNeutral::Nothing);
    }
    return 0;
}

// The map file functions' terrain, then the arguments of LoadHeightMap and SaveHeightMap; null
// after a failure was reported.
Terrain* HeightFileTerrain(lua_State* L, const char* szLabel, const char*& szFile, const char*& szBase)
{
    // The realm and the terrain are checked before the arguments, the reverse of the point
    // queries: without a map, a call with bad arguments is reported as a missing realm or terrain.
    Terrain* pTerrain = MapFileTerrain(L, szLabel);
    if (!pTerrain)
        return nullptr;
    if (LuaArgs args = ReadHeightFileArgs(L, szFile, szBase); args.m_szError) {
        LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
        return nullptr;
    }
    return pTerrain;
}

int l_LoadHeightMap(lua_State* L, const char* szLabel)
{
    const char *szFile = nullptr, *szBase = nullptr;
    Terrain* pTerrain = HeightFileTerrain(L, szLabel, szFile, szBase);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    // Only the folder's base layer is wanted; the sizes stay those of the terrain.
    int nW = 0, nH = 0;
    // Both names are copied, so the two loading steps do not depend on storage owned by Lua. The
    // pointer szBase still decides whether a base is passed, because a std::string cannot express
    // null.
    const std::string file(szFile), base(szBase ? szBase : "");
    pTerrain->ReadMapData(file.c_str(), &nW, &nH);
    return ReportFileResult(L, szLabel, pTerrain->LoadHeightMap(file.c_str(), szBase ? base.c_str() : nullptr));
}

int l_SaveHeightMap(lua_State* L, const char* szLabel)
{
    const char *szFile = nullptr, *szBase = nullptr;
    Terrain* pTerrain = HeightFileTerrain(L, szLabel, szFile, szBase);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    return ReportFileResult(L, szLabel, pTerrain->SaveHeightMap(szFile, szBase));
}

// The single-file loads and saves: exactly one confined file name (a water height map without a
// base map).
template <auto pfnOp>
int l_MapFile(lua_State* L, const char* szLabel)
{
    Terrain* pTerrain = MapFileTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    const char* szFile = nullptr;
    LuaArgs args = ReadLuaArgs<const char*>(L, szFile);
    if (!args.m_szError)
        args.m_szError = CheckScriptPath(szFile);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    // The call is chosen at compile time by the operation's signature: one that takes just a file
    // name uses the first branch, and one with a further parameter gets null for it. The branch
    // not taken is discarded, so its unfitting argument list does not stop the build.
    if constexpr (std::is_invocable_v<decltype(pfnOp), Terrain&, const char*>)
        return ReportFileResult(L, szLabel, (pTerrain->*pfnOp)(szFile));
    else
        return ReportFileResult(L, szLabel, (pTerrain->*pfnOp)(szFile, nullptr));
}

int l_ClearAll(lua_State* L)
{
    // Written out by hand because this function is registered as a plain Lua function, which
    // receives no label, unlike those wrapped in LuaHand.
    static const char szLabel[] = "ORB::l_TerrainClearAll";
    Terrain* pTerrain = MapFileTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    // A call that carries any argument is refused before anything is cleared.
    LuaArgs args = ReadLuaArgs<>(L);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    pTerrain->ClearAll();
    return 0;
}

// Files the renderer once kept: the name is read and nothing else happens.
void IgnoreFileName(const char*) {}

int l_InvalidateBakedTerrain(lua_State*)
{
    // Just a request to the scene; without a scene the call does nothing and reports nothing.
    if (GX::g_pTerrainScene)
        GX::g_pTerrainScene->RequestRebake();
    return 0;
}

int l_RecreateLOD(lua_State*)
{
    if (GX::g_pTerrainScene)
        GX::g_pTerrainScene->RecreateLOD();
    return 0;
}

int l_SaveBakedTexture(lua_State*)
{
    // Raises a flag and returns at once, with no texture written by this call.
    // IsBakedTextureSaving reads the same flag, so a script can poll it; being atomic, it can be
    // read and changed from different threads.
    GX::g_bSaveBakedTerrainTexture = 1;
    return 0;
}

int l_IsBakedTextureSaving(lua_State* L)
{
    return LuaPushBool(L, GX::g_bSaveBakedTerrainTexture != 0);
}

}  // namespace

// Registration order: the debug draw first and ApplyWater last; scripts rely on neither.
const luaL_Reg g_TerrainLib[106] = {
    {"UpdateTerrainDebugDraw", l_UpdateTerrainDebugDraw},
    {"PassTileSize", l_PassTileSize},
    {"RoadTileSize", l_RoadTileSize},
    {"TypeTileSize", l_TypeTileSize},
    {"HeightTileSize", l_HeightTileSize},
    {"WaterTileSize", l_WaterTileSize},
    {"GetMapWidth", l_GetMapWidth},
    {"GetMapHeight", l_GetMapHeight},
    {"GetMapSize", l_GetMapSize},
    {"GetHeightmapSize", l_GetHeightmapSize},
    {"GetWatermapSize", l_GetWatermapSize},
    {"GetTerrainsCount", l_GetTerrainsCount},
    LuaHand<"IsPointInBounds", l_IsPointInBounds>,
    LuaHand<"ClampPoint", l_ClampPoint>,
    {"DumpMemoryUsed", l_DumpMemoryUsed},
    LuaHand<"GetHeight", l_GetHeight>,
    LuaHand<"GetWaterHeight", l_GetWaterHeight>,
    LuaHand<"GetSurfaceHeight", l_GetSurfaceHeight>,
    LuaBind<"GetHeightmapHeight", GetMapCell<HeightCells>, "ORB::l_TerrainGetHeightmapHeight", LuaNeutral::Zero>,
    LuaBind<"SetHeightmapHeight", SetMapCell<HeightCells>, "ORB::l_TerrainSetHeightmapHeight", LuaNeutral::Zero>,
    LuaBind<"GetWatermapHeight", GetMapCell<WaterCells>, "ORB::l_TerrainGetWatermapHeight", LuaNeutral::Zero>,
    LuaBind<"SetWatermapHeight", SetMapCell<WaterCells>, "ORB::l_TerrainSetWatermapHeight", LuaNeutral::Zero>,
    LuaHand<"GetTerrainNormal", l_GetTerrainNormal>,
    LuaHand<"GetSurfaceNormal", l_GetSurfaceNormal>,
    LuaHand<"IsVerticalTerrain", l_IsVerticalTerrain>,
    LuaHand<"IsPointUnderWater", l_IsPointUnderWater>,
    LuaHand<"IsOceanWater", l_IsOceanWater>,
    LuaHand<"IsWaterInRange", l_IsWaterInRange>,
    LuaBind<"GetIntersection", GetIntersection, "ORB::l_GetTerrainIntersection", LuaNeutral::Zero>,
    {"GetLowestWaterLevel", l_GetLowestWaterLevel},
    LuaHand<"GetAreaHeight", l_GetAreaHeight>,
    LuaHand<"GetAreaHeightMin", l_GetAreaHeightMin>,
    LuaHand<"GetAreaHeightMax", l_GetAreaHeightMax>,
    LuaHand<"GetAreaHeightRange", l_GetAreaHeightRange>,
    LuaHand<"GetAreaSurfaceMax", l_GetAreaSurfaceMax>,
    {"SetHeightCircle", l_SetHeightCircle},
    {"SetWaterCircle", l_SetWaterCircle},
    {"ChangeHeightCircle", l_ChangeHeightCircle},
    {"SmoothHeightCircle", l_SmoothHeightCircle},
    {"ChangeHeight", l_ChangeHeight},
    LuaFn<"ChangeHeightEverywhere", ChangeHeightEverywhere, LuaNeutral::Nil>,
    LuaFn<"ScaleHeight", ScaleHeight, LuaNeutral::Nil>,
    LuaFn<"SetWaterLevel", SetWaterLevel, LuaNeutral::False>,
    {"RaiseUnderwaterEdges", l_RaiseUnderwaterEdges},
    LuaFn<"ComputeUnderwaterTerrainEdgesHeight", DeepenUnderwaterEdges, LuaNeutral::Nil>,
    LuaFn<"SetHeightAndTypeInLine", SetHeightAndTypeInLine, LuaNeutral::Nil>,
    LuaBind<"PredictionFilterProcess", PredictionFilterProcess, "ORB::l_PredictionFilterProcessTerrain", LuaNeutral::Nil>,
    {"InvalidateHeight", l_InvalidateHeight},
    LuaHand<"GetTerrainType", l_GetTerrainType>,
    LuaHand<"SetTerrainType", l_SetTerrainType>,
    LuaHand<"SetTypeCircle", l_SetTypeCircle>,
    {"ClearType", l_ClearType},
    {"GetAllTerrainTypes", l_GetAllTerrainTypes},
    LuaHand<"RemapType", l_RemapType>,
    LuaFn<"RemapTerrain", RemapTerrain, LuaNeutral::Nil>,
    {"ResetTerrains", l_ResetTerrains},
    {"InvalidateType", l_InvalidateType},
    {"SetTypes", l_SetTypes},
    {"SetType", l_SetType},
    LuaHand<"IsPassable", l_IsPassable>,
    LuaHand<"IsRoad", l_IsRoad>,
    LuaFn<"IsForcedImpassable", IsForcedImpassable, LuaNeutral::False>,
    LuaHand<"LinePassable", l_LinePassable>,
    LuaHand<"SplinePassable", l_SplinePassable>,
    LuaHand<"ParallelogramPassable", l_ParallelogramPassable>,
    LuaHand<"SetPassability", l_SetPassability>,
    {"CalcWaterPass", l_CalcWaterPass},
    LuaHand<"CalcDeepWaterPass", l_CalcDeepWaterPass>,
    {"RebuildPassability", l_RebuildPassability},
    {"CreateImpassableGuardingArea", l_CreateImpassableGuardingArea},
    {"HashPassability", l_HashPassability},
    {"SavePassabilityToTga", l_SavePassabilityToTga},
    {"GetHeightGrid", l_GetHeightGrid},
    {"GetTypeGrid", l_GetTypeGrid},
    {"PassMaskGrid", l_PassMaskGrid},
    {"GetWaterMaskGrid", l_GetWaterMaskGrid},
    {"GetOceanWaterMaskGrid", l_GetOceanWaterMaskGrid},
    {"SetHeightGrid", l_SetHeightGrid},
    {"SetTypeGrid", l_SetTypeGrid},
    {"SetOceanWaterGrid", l_SetOceanWaterGrid},
    {"BakeWaterInit", l_BakeWaterInit},
    {"BakeWaterPass", l_BakeWaterPass},
    LuaHand<"LoadHeightMap", l_LoadHeightMap>,
    LuaHand<"SaveHeightMap", l_SaveHeightMap>,
    LuaHand<"ImportHeightMap", l_ImportHeightMap>,
    LuaHand<"LoadWaterHeightMap", l_MapFile<&Terrain::LoadWaterHeightMap>>,
    LuaHand<"SaveWaterHeightMap", l_MapFile<&Terrain::SaveWaterHeightMap>>,
    LuaHand<"LoadTypeMap", l_MapFile<&Terrain::LoadTypeMap>>,
    LuaHand<"SaveTypeMap", l_MapFile<&Terrain::SaveTypeMap>>,
    LuaHand<"LoadDeepWaterMap", l_MapFile<&Terrain::LoadDeepWaterMap>>,
    LuaHand<"SaveDeepWaterMap", l_MapFile<&Terrain::SaveDeepWaterMap>>,
    LuaHand<"LoadForcedPassableMap", l_MapFile<&Terrain::LoadForcedPassableMap>>,
    LuaHand<"SaveForcedPassableMap", l_MapFile<&Terrain::SaveForcedPassableMap>>,
    LuaHand<"LoadForcedImpassableMap", l_MapFile<&Terrain::LoadForcedImpassableMap>>,
    LuaHand<"SaveForcedImpassableMap", l_MapFile<&Terrain::SaveForcedImpassableMap>>,
    {"ClearAll", l_ClearAll},
    LuaFn<"LoadTerrainVb", IgnoreFileName, LuaNeutral::Nil>,
    LuaFn<"SaveTerrainVb", IgnoreFileName, LuaNeutral::Nil>,
    LuaFn<"LoadSplatTextures", IgnoreFileName, LuaNeutral::Nil>,
    LuaFn<"SaveSplatTextures", IgnoreFileName, LuaNeutral::Nil>,
    {"InvalidateBakedTerrain", l_InvalidateBakedTerrain},
    {"RecreateLOD", l_RecreateLOD},
    {"SaveBakedTexture", l_SaveBakedTexture},
    {"IsBakedTextureSaving", l_IsBakedTextureSaving},
    LuaHand<"ApplyWater", l_ApplyWater>,
    {nullptr, nullptr}};

void LuaRegisterTerrain(lua_State* L)
{
    luaL_register(L, "terrain", g_TerrainLib);
    // luaL_register leaves the library table on the stack, so it is popped to restore the height
    // found on entry. The two globals below need no pop, since lua_setglobal removes the value it
    // stores.
    lua_pop(L, 1);
    // Set as plain globals outside the terrain table, so a script can write 5 * guim and get 500.
    lua_pushinteger(L, 100);
    lua_setglobal(L, "guim");
    lua_pushinteger(L, 1);
    lua_setglobal(L, "guic");
}

}  // namespace ORB
