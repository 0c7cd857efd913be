// The terrain library's height and water edits whose logic is its own: whole-map shifts, the under-water border, circles from area statistics, water flooding and fixed-point normals.
#include "Orb/Script/luaMarshal.h"
#include "Orb/Terrain/TerrainLua_Local.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRandom.h"

#include <algorithm>
#include <climits>

namespace ORB {

namespace {

// Changes the terrain's height and water maps in place and derives levels and normals from them.
// The script functions read their arguments, then fetch the current terrain, and answer a neutral
// value when either step fails; the work is done by helpers on a Terrain reference. Height cells
// and water cells are 16-bit values on grids of different spacing, so the two meet only by
// sampling water at a vertex's world position. Loops that write cells directly leave invalidation
// to the end of the whole edit, which is why the single-vertex helper does none.
constexpr int kVertex = Terrain::HTILE_SIZE;
constexpr int kWaterCell = Terrain::WTILE_SIZE;
constexpr int32_t kNormalLength = 4096;
// Samples lie this far to either side of the point, so a slope is measured over twice the
// distance, which is the z part of the raw normal.
constexpr int kNormalReach = 50;
// The realm's change mask for water edits.
constexpr uint32_t kWaterChangeMask = kSurfBlockPass;

// The 64-bit parameter lets a caller add any int32 delta to a cell without overflow before the
// clamp: 65000 + 1000 becomes 65535 instead of wrapping to 464.
uint16_t ClampHeight(int64_t v)
{
    return uint16_t(std::clamp<int64_t>(v, 0, 65535));
}

TAV::Box WholeMap(const Terrain& t)
{
    return TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(t.GetMapWidth(), t.GetMapHeight(), TAV::nInvalidZ));
}

// Water height at a vertex: the water map sampled at the vertex's world position.
int32_t WaterAtVertex(const Terrain& t, int x, int y)
{
    return t.GetWaterHeight(TAV::Point(x * kVertex, y * kVertex, TAV::nInvalidZ));
}

// Rings of the border shaping: past the middle of the smaller side they would leave the map.
int32_t LimitRings(const Terrain& t, int32_t nRings)
{
    // A smaller side of 5 allows 3 rings, the last being the middle line, and a side of 4 allows
    // 2. Zero or negative requests pass through and make the ring loops run no times.
    return std::min(nRings, (std::min(t.GetHMapWidth(), t.GetHMapHeight()) + 1) / 2);
}

// The average terrain height (water not included) over the square of half size nHalf.
int32_t AreaAverage(const Terrain& t, const TAV::Point& centre, int32_t nHalf)
{
    int nAvg = 0;
    t.GetAreaHeightStats(nHalf, centre, false, nullptr, nullptr, &nAvg);
    return nAvg;
}

// Callers here give the inner radius before the outer; SetVertexGridCircle wants the outer first
// and the inner after the centre, so the reordering is kept in this one place.
void HeightCircle(Terrain& t, const TAV::Point& centre, int32_t nInner, int32_t nOuter, int32_t nValue)
{
    t.SetVertexGridCircle(nOuter, t.m_pHeightMap, t.GetHMapWidth(), centre.x, centre.y, nInner, uint16_t(nValue));
}

// The circle write over the water map: the height circle's rule on 600-unit cells, within the
// water map's own rows and columns.
void WaterCircle(Terrain& t, const TAV::Point& centre, int32_t nInner, int32_t nOuter, uint16_t uValue)
{
    const int nCols = t.GetWMapWidth(), nRows = t.GetWMapHeight();
    // Without cells the upper clamp bound below would be -1, less than the lower bound 0, which
    // std::clamp does not allow.
    if (nCols <= 0 || nRows <= 0)
        return;
    // The range is a cell wider than the circle on both sides; the distance test drops the
    // surplus. With centre 3000 and reach 1200 it is cells 2 to 8, while the circle itself spans 3
    // to 7.
    auto Range = [](int64_t c, int64_t nReach, int nCount, int& nLo, int& nHi) {
        nLo = int(std::clamp<int64_t>((c - nReach - kWaterCell) / kWaterCell, 0, nCount - 1));
        nHi = int(std::clamp<int64_t>((c + nReach + kWaterCell) / kWaterCell, 0, nCount - 1));
    };
    int x0, x1, y0, y1;
    Range(centre.x, nOuter, nCols, x0, x1);
    Range(centre.y, nOuter, nRows, y0, y1);
    const int64_t r2 = int64_t(nInner) * nInner, R2 = int64_t(nOuter) * nOuter;
    // Equal or reversed radii leave no blending band; k stays 0 instead of dividing by zero, and
    // the blend branch repeats the condition.
    const long double k = nOuter > nInner ? 1.0L / (nOuter - nInner) : 0.0L;
    for (int j = y0; j <= y1; ++j) {
        for (int i = x0; i <= x1; ++i) {
            const int64_t dx = int64_t(centre.x) - int64_t(i) * kWaterCell, dy = int64_t(centre.y) - int64_t(j) * kWaterCell;
            const int64_t d2 = dx * dx + dy * dy;
            uint16_t& cell = t.m_pWaterHeightMap[size_t(j) * nCols + i];
            if (d2 <= r2) {
                cell = uValue;
            } else if (d2 <= R2 && nOuter > nInner) {
                const int64_t d = int64_t(TAV::Sqrt64(uint64_t(d2)));
                // Blends from the new value at the inner radius to the old cell at the outer one.
                // With radii 512 and 1536, distance 1024, old 1000 and new 2000, the result is 0.5
                // * -1000 + 2000 = 1500. The difference must be signed, as it is negative whenever
                // the water rises.
                cell = uint16_t(int64_t(k * (d - nInner) * (int64_t(cell) - uValue) + uValue));
            }
        }
    }
    t.InvalidateHeight(TAV::Box(TAV::Point(centre.x - nOuter, centre.y - nOuter, TAV::nInvalidZ),
                                TAV::Point(centre.x + nOuter, centre.y + nOuter, TAV::nInvalidZ)));
}

// A value from 0 to n - 1 of the process generator; 0 for n <= 0.
int32_t RandomMod(int32_t n)
{
    // Without a generator the draw is 0, so callers that add it to a minimum get that minimum.
    return TAV::g_pRandom ? TAV::g_pRandom->Random(0, n) : 0;
}

// s(p): terrain height, or the greater of terrain and water height.
int32_t NormalSample(const Terrain& t, bool bSurface, int32_t x, int32_t y)
{
    const TAV::Point p(x, y, TAV::nInvalidZ);
    const int32_t h = t.GetHeight(p);
    return bSurface ? std::max(h, t.GetWaterHeight(p)) : h;
}

// Takes the normal from height differences across the point in x and y. The lower side wins:
// ground climbing one unit per unit along x gives (-100, 0, 100), normalized to about (-2896, 0,
// 2896) and then scaled to the requested length.
int NormalFunction(lua_State* L, const char* szLabel, bool bSurface)
{
    TAV::Point pt;
    int32_t nLength = kNormalLength;
    LuaArgs args = ReadPointOrXY(L, 0, pt, nLength);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, PushUpNormal);
    const Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return PushUpNormal(L);
    // Off the map there is no slope to sample, so the answer is straight up with the fixed length
    // 4096.
    if (!IsInMap(*pTerrain, pt))
        return LuaReturnPoint(L, TAV::Point(0, 0, kNormalLength));
    const Terrain& t = *pTerrain;
    const TAV::Point v(NormalSample(t, bSurface, pt.x - kNormalReach, pt.y) - NormalSample(t, bSurface, pt.x + kNormalReach, pt.y),
                       NormalSample(t, bSurface, pt.x, pt.y - kNormalReach) - NormalSample(t, bSurface, pt.x, pt.y + kNormalReach),
                       2 * kNormalReach);
    const TAV::Point n = TAV::NormalizeFixed(v);
    // The product is formed in 64 bits because 4096 times a length of 524288 or more no longer
    // fits int32.
    auto Scale = [nLength](int32_t c) { return int32_t(int64_t(c) * nLength / kNormalLength); };
    return LuaReturnPoint(L, TAV::Point(Scale(n.x), Scale(n.y), Scale(n.z)));
}

}  // namespace

// Lowers only ground that is under water and shallower than nDepth. With water at 1000 and depth
// 50, ground at 980 drops to 950, while 900 and dry ground at 1000 or more stay. The clamp stops
// at 0 when the water is lower than the depth.
void DeepenUnderwaterVertex(Terrain& t, int x, int y, int32_t nDepth)
{
    uint16_t& h = t.m_pHeightMap[size_t(y) * t.GetHMapWidth() + x];
    const int32_t w = WaterAtVertex(t, x, y) & 0xFFFF;
    if (w > h && w - h < nDepth)
        h = ClampHeight(w - nDepth);
}

// Works inward in rectangular frames, ring 0 being the map border, with the depth moving linearly
// from edge to inner value. Five rings from 10 to 50 use 10, 20, 30, 40 and 50.
void DeepenUnderwaterEdges(Terrain& t, int32_t nRings, int32_t nEdgeDepth, int32_t nInnerDepth)
{
    const int W = t.GetHMapWidth(), H = t.GetHMapHeight();
    nRings = LimitRings(t, nRings);
    for (int i = 0; i < nRings; ++i) {
        // One ring has no inner ring to reach: it takes the edge depth.
        const int32_t nStep = nRings > 1 ? int32_t(int64_t(i) * (int64_t(nInnerDepth) - nEdgeDepth) / (nRings - 1)) : 0;
        const int32_t nDepth = uint16_t(nEdgeDepth + nStep);
        for (int x = i; x <= W - 1 - i; ++x) {
            DeepenUnderwaterVertex(t, x, i, nDepth);
            DeepenUnderwaterVertex(t, x, H - 1 - i, nDepth);
        }
        // The rows above already covered the corners, so the columns start and stop one vertex
        // short.
        for (int y = i + 1; y <= H - 2 - i; ++y) {
            DeepenUnderwaterVertex(t, i, y, nDepth);
            DeepenUnderwaterVertex(t, W - 1 - i, y, nDepth);
        }
    }
    t.InvalidateHeight(WholeMap(t));
    t.InvalidatePassability(WholeMap(t));
}

int l_ChangeHeight(lua_State* L)
{
    static const char szLabel[] = "ORB::l_TerrainChangeHeight";
    int32_t nDelta = 0, nMaps = 7;
    bool bInvalidate = true;
    LuaArgs args = ReadTerrainArgs<int, int, bool>(L, 1, nDelta, nMaps, bInvalidate);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Zero(L);
    // Tested after the terrain check, so a missing terrain is reported even for a zero shift.
    if (nDelta == 0)
        return 0;
    // Clamping makes a shift irreversible at the limits: 30 shifted by -100 and then by +100 ends
    // at 100.
    auto Shift = [nDelta](uint16_t* pMap, size_t uCount) {
        for (size_t i = 0; i < uCount; ++i)
            pMap[i] = ClampHeight(int64_t(pMap[i]) + nDelta);
    };
    // Bit 1 selects the height map and bit 4 the water map; the default 7 includes both.
    if (nMaps & 1)
        Shift(pTerrain->m_pHeightMap, size_t(pTerrain->GetHMapWidth()) * pTerrain->GetHMapHeight());
    if (nMaps & 4)
        Shift(pTerrain->m_pWaterHeightMap, size_t(pTerrain->GetWMapWidth()) * pTerrain->GetWMapHeight());
    if (bInvalidate)
        pTerrain->InvalidateAllHeights();
    return 0;
}

// Moves the ground only, so water depths change with it. Failures are returned as a reason for the
// caller to report.
LuaResult<> ChangeHeightEverywhere(int32_t nDelta)
{
    if (!GameSession::GetRealm())
        return LuaFailure{g_szRealmMissing};
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return LuaFailure{g_szTerrainNull};
    const size_t uCount = size_t(pTerrain->GetHMapWidth()) * pTerrain->GetHMapHeight();
    for (size_t i = 0; i < uCount; ++i)
        pTerrain->m_pHeightMap[i] = ClampHeight(int64_t(pTerrain->m_pHeightMap[i]) + nDelta);
    pTerrain->InvalidateAllHeights();
    return {};
}

// Only the low 16 bits of the level are stored, so the caller must keep it within 0 to 65535.
void SetWaterLevel(Terrain& t, int32_t nLevel)
{
    std::fill_n(t.m_pWaterHeightMap, size_t(t.GetWMapWidth()) * t.GetWMapHeight(), uint16_t(nLevel));
    t.InvalidateHeight(WholeMap(t));
}

// Lifts border ground that lies deeper than nDepth under water up to that depth, and lowers
// nothing. With water at 1000 and depth 10, ground at 400 becomes 990 and ground at 995 stays.
int l_RaiseUnderwaterEdges(lua_State* L)
{
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return 0;
    // Present arguments that are not numbers count as 0, not as errors.
    auto Arg = [L](int i, int32_t nDefault) {
        if (lua_gettop(L) < i)
            return nDefault;
        return lua_isnumber(L, i) ? int32_t(lua_tointeger(L, i)) : 0;
    };
    const int32_t nDepth = uint16_t(Arg(1, 10));
    const int32_t nRings = LimitRings(*pTerrain, Arg(2, 1));
    Terrain& t = *pTerrain;
    const int W = t.GetHMapWidth(), H = t.GetHMapHeight();
    auto Raise = [&t, W, nDepth](int x, int y) {
        uint16_t& h = t.m_pHeightMap[size_t(y) * W + x];
        const int32_t nTarget = WaterAtVertex(t, x, y) - nDepth;
        // As h is at least 0, a negative target fails this test and cannot wrap in the cast.
        if (int32_t(h) < nTarget)
            h = uint16_t(nTarget);
    };
    for (int k = 0; k < nRings; ++k) {
        // Whole rows and columns are walked for each ring, so crossings are visited repeatedly; a
        // raised vertex already equals its target and does not change again.
        for (int x = 0; x < W; ++x) {
            Raise(x, k);
            Raise(x, H - 1 - k);
        }
        for (int y = 0; y < H; ++y) {
            Raise(k, y);
            Raise(W - 1 - k, y);
        }
    }
    t.InvalidateHeight(WholeMap(t));
    t.InvalidatePassability(WholeMap(t));
    return 0;
}

int l_SmoothHeightCircle(lua_State* L)
{
    static const char szLabel[] = "ORB::l_SmoothTerrainHeightCircle";
    TAV::Point centre;
    int32_t nRadius = 0;
    LuaArgs args = ReadLuaArgs<TAV::Point, int>(L, centre, nRadius);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    // The average is taken before the circle is written. A radius of 1000 averages a square
    // reaching 500 each way, levels the ground within 500 to it and uses 500 to 1000 as the outer
    // band.
    HeightCircle(*pTerrain, centre, nRadius / 2, nRadius, AreaAverage(*pTerrain, centre, nRadius / 2));
    return 0;
}

int l_ChangeHeightCircle(lua_State* L)
{
    return CircleEdit(L, "ORB::l_ChangeTerrainHeightCircle", [](Terrain& t, const CircleArgs& c) {
        // The value is added to the area's average, not to each vertex: an average of 5000 and a
        // value of 200 make a plateau at 5200.
        HeightCircle(t, c.m_centre, c.m_nInner, c.m_nOuter, AreaAverage(t, c.m_centre, c.m_nInner) + c.m_nValue);
    });
}

int l_SetWaterCircle(lua_State* L)
{
    return CircleEdit(L, "ORB::l_SetTerrainWaterCircle", [](Terrain& t, const CircleArgs& c) {
        WaterCircle(t, c.m_centre, c.m_nInner, c.m_nOuter, uint16_t(c.m_nValue));
    });
}

void SetHeightAndTypeInLine(Terrain& t, TAV::Point from, TAV::Point to, int32_t nCount, int32_t nMinRadius,
                            int32_t nMaxRadius, int32_t nMinHeight, int32_t nMaxHeight, int32_t nType)
{
    // The interpolation divides by nCount - 1, so a single circle cannot be placed.
    if (nCount <= 1)
        return;
    const bool bFlat = from.z == TAV::nInvalidZ || to.z == TAV::nInvalidZ;
    // Both ends are included: 4 circles from 0 to 900 stand at 0, 300, 600 and 900.
    auto Along = [nCount](int32_t a, int32_t b, int i) { return int32_t(a + (int64_t(b) - a) * i / (nCount - 1)); };
    for (int i = 0; i < nCount; ++i) {
        const TAV::Point centre(Along(from.x, to.x, i), Along(from.y, to.y, i),
                                bFlat ? TAV::nInvalidZ : Along(from.z, to.z, i));
        // The radius is drawn before the height; swapping the two changes what a given generator
        // sequence produces. The maximum itself is not drawn unless it equals the minimum.
        const int32_t nRadius = nMinRadius + RandomMod(nMaxRadius - nMinRadius);
        const int32_t nHeight = nMinHeight + RandomMod(nMaxHeight - nMinHeight);
        t.SetTypeCircle(nRadius, centre.x, centre.y, uint8_t(nType));
        HeightCircle(t, centre, nRadius / 2, nRadius, nHeight);
    }
}

int l_ApplyWater(lua_State* L, const char* szLabel)
{
    TAV::Point pt;
    int32_t nLevel = -1;
    LuaArgs args = ReadTerrainArgs<TAV::Point, int>(L, 1, pt, nLevel);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    Terrain* pTerrain = CheckedTerrain(L, szLabel);
    if (!pTerrain)
        return LuaNeutral::Nil(L);
    Terrain& t = *pTerrain;
    TAV::Box box, flooded;
    t.RemoveWaterBody(pt, &box, TAV::Box{{0, 0}, {0, 0}});
    // An omitted level, or one below 1, takes the point's own z as the water level.
    const uint16_t uLevel = nLevel >= 1 ? uint16_t(nLevel) : uint16_t(pt.z);
    t.FloodFillWater(pt, &flooded, t.GetHMapWidth() * t.GetHMapHeight(), uLevel);
    // The removed and the flooded areas can differ, so the refresh must cover both or drained
    // cells would keep stale data.
    box.AddBox(flooded);
    t.InvalidateHeight(box);
    t.InvalidatePassability(box);
    if (Realm* pRealm = GameSession::GetRealm())
        pRealm->OnTerrainChanged(box, kWaterChangeMask);
    return 0;
}

int l_GetLowestWaterLevel(lua_State* L)
{
    const Terrain* pTerrain = GetCurrentTerrain();
    int32_t nLowest = -1;
    if (pTerrain) {
        const int W = pTerrain->GetHMapWidth(), H = pTerrain->GetHMapHeight();
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const int32_t w = WaterAtVertex(*pTerrain, x, y);
                // Only vertices strictly below the water count, so water level with or under the
                // ground is ignored. The -1 marks that none was found yet and is also the answer
                // for a dry map or no terrain.
                if (pTerrain->m_pHeightMap[size_t(y) * W + x] < w && (nLowest == -1 || w < nLowest))
                    nLowest = w;
            }
        }
    }
    return LuaPushInt(L, nLowest);
}

int l_GetTerrainNormal(lua_State* L, const char* szLabel)
{
    return NormalFunction(L, szLabel, false);
}

// Water above the ground hides its slope here, so level water wider than the sampling reach gives
// a vertical normal.
int l_GetSurfaceNormal(lua_State* L, const char* szLabel)
{
    return NormalFunction(L, szLabel, true);
}

}  // namespace ORB
