// Volcano shaping of Float32 height grids: the radial falloff PrepareVolcano and the rim-and-crater profile MakeVolcano.
#include "Orb/Terrain/TerrainVolcano.h"

#include "Orb/Grid/GridLanes.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "lua.h"

namespace ORB {

namespace {

// R² as a float; 64-bit so that a centre far outside the grid does not wrap.
float FalloffRadiusSquared(const BaseGrid& grid, const TAV::Point& centre)
{
    // Only x counts: the larger of the distances from centre.x to 0 and to m_uSize. Size 100 with
    // centre.x 30 gives 70, so R² is 4900.
    int64_t nX = centre.x, nFar = int64_t(grid.m_uSize) - centre.x;
    int64_t nR = nX > nFar ? nX : nFar;
    return float(nR * nR);
}

}  // namespace

// Multiplies each cell by a weight that is 1 at the centre and changes with the squared distance.
// It divides by R² and works on floats, so R² must be above zero and the grid Float32, as
// l_PrepareVolcano checks.
void PrepareVolcanoGrid(BaseGrid& grid, const TAV::Point& centre, int32_t nSpread)
{
    float d2 = FalloffRadiusSquared(grid, centre);
    float k = float(nSpread) * 0.01f;
    float* p = static_cast<float*>(grid.m_pData);
    int64_t n = grid.m_uSize;
    for (int64_t j = 0; j < n; ++j) {
        int64_t dy = j - centre.y;
        for (int64_t i = 0; i < n; ++i) {
            int64_t dx = i - centre.x;
            // With R² 10000 and spread 100, a cell 50 away gets (10000 - 2500) / 10000 = 0.75;
            // spread 400 makes k 4 and the weight 0.
            float r2 = float(dx * dx + dy * dy) * k;
            float w = (d2 - r2) / d2;
            // Without the floor at 0, cells farther out would change sign.
            p[j * n + i] *= w < 0.0f ? 0.0f : w;
        }
    }
}

// Reshapes cells above the level by their height d over it: d - d² / h below l, (h - d) * g from l
// on. With h 100 and g 0.5, l is 75: d 50 becomes 25, d 90 becomes 5, and d 120 becomes -10, under
// the level.
void MakeVolcanoGrid(BaseGrid& src, const BaseGrid& level, int32_t nBorder, int32_t nSlope, int32_t nScale)
{
    float h = float(nBorder) / float(nScale);
    float g = float(nSlope) * 0.01f;
    float l = (g + 1.0f) * h * 0.5f;
    const GridLanes H = GridLanes::Splat(h), G = GridLanes::Splat(g), Lim = GridLanes::Splat(l);
    float* pSrc = static_cast<float*>(src.m_pData);
    const float* pLevel = static_cast<const float*>(level.m_pData);
    uint32_t nFloats = src.m_uBufferSize / 4, i = 0;
    for (; i + 4 <= nFloats; i += 4) {
        GridLanes s = GridLanes::LoadUnaligned(pSrc + i), t = GridLanes::LoadUnaligned(pLevel + i);
        GridLanes d = s - t;
        GridLanes rim = d - GridLanes{_mm_div_ps((d * d).v, H.v)};
        GridLanes crater = (H - d) * G;
        // Both shapes are computed for all four lanes and the mask picks rim where d < l. The next
        // select leaves cells at or under the level unchanged.
        GridLanes shaped = t + LanesSelect(crater, rim, LanesLess(d, Lim));
        LanesSelect(s, shaped, LanesGreater(s, t)).StoreUnaligned(pSrc + i);
    }
    // Handles the up to three floats left over with the same formula, so a change to one loop must
    // be made in both.
    for (; i < nFloats; ++i) {
        float s = pSrc[i], t = pLevel[i];
        if (!(s > t))
            continue;
        float d = s - t;
        pSrc[i] = t + (d < l ? d - (d * d) / h : (h - d) * g);
    }
}

int l_PrepareVolcano(lua_State* L, const char* szLabel)
{
    BaseGrid* pSrc = nullptr;
    TAV::Point centre;
    int32_t nSpread = 100;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, TAV::Point, int>(L, 2, pSrc, centre, nSpread);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    if (pSrc->m_uSize % 2 != 0)
        return LuaFail(L, szLabel, "gSrc->m_uSize % 2 == 0", LuaNeutral::Nil);
    if (pSrc->m_packing != TAV::Float32)
        return LuaFail(L, szLabel, "gSrc->m_packing == TAV::Float32", LuaNeutral::Nil);
    // R² is the divisor of the falloff; it is zero only for an empty grid with centre.x 0.
    if (!(FalloffRadiusSquared(*pSrc, centre) > 0.0f))
        return LuaFail(L, szLabel, "d2 > 0", LuaNeutral::Nil);
    PrepareVolcanoGrid(*pSrc, centre, nSpread);
    return 0;
}

int l_MakeVolcano(lua_State* L, const char* szLabel)
{
    BaseGrid* pSrc = nullptr;
    BaseGrid* pLevel = nullptr;
    int32_t nBorder = 1, nSlope = 100, nScale = 100;
    // The level grid is required: the profile is measured from it cell by cell.
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, int, int, int>(L, 2, pSrc, pLevel, nBorder, nSlope, nScale);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    const char* szReason = nullptr;
    // The first condition that fails is reported. Positive nBorder and nScale keep h a valid
    // divisor, and equal size and packing let one index serve both buffers.
    if (pSrc->m_uSize % 2 != 0)
        szReason = "gSrc->m_uSize % 2 == 0";
    else if (pSrc->m_packing != TAV::Float32)
        szReason = "gSrc->m_packing == TAV::Float32";
    else if (nBorder <= 0)
        szReason = "nBorder > 0";
    else if (nScale <= 0)
        szReason = "nScale > 0";
    else if (pLevel->m_uSize != pSrc->m_uSize)
        szReason = "gLevel->m_uSize == gSrc->m_uSize";
    else if (pLevel->m_packing != pSrc->m_packing)
        szReason = "gLevel->m_packing == gSrc->m_packing";
    if (szReason)
        return LuaFail(L, szLabel, szReason, LuaNeutral::Nil);
    MakeVolcanoGrid(*pSrc, *pLevel, nBorder, nSlope, nScale);
    return 0;
}

}  // namespace ORB
