// Water-flow baking of the terrain script table: BakeWaterInit and BakeWaterPass over a distance grid and four Float32 channel grids.
#include "Orb/Terrain/TerrainWaterBake.h"

#include <climits>
#include <cmath>
#include <vector>

#include "Orb/Grid/GridLanes.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "lua.h"

namespace ORB {

namespace {

// Two Lua entry points fill four float channels from a distance grid. Both read their arguments,
// let CheckBake validate the grids and collect the channel pointers, and then work on the raw
// buffers. The init call gives both flow channels one neutral value and derives scaled distance
// and falloff. The pass call then rewrites the flow of a band of cells in place, reading flow that
// earlier calls left there, so init has to run first.
const char s_szInit[] = "ORB::lua_BakeWaterInit";
const char s_szPass[] = "ORB::lua_BakeWaterPass";
const char s_szScale[] = "nScale > 0";

constexpr float kChannelTop = 25500.0f;
// With d the squared distance to the nearest water cell, the falloff is exp(-d × 0.2222) × 25500:
// 25500 on water, about 20400 one cell away and about 730 four cells away.
constexpr float kFalloffRate = 0.22222222f;  // per squared cell
constexpr int kFalloffReach = 4;              // the 9 × 9 window

// Borrowed pointers into the four channel grids' buffers, filled by CheckBake; nothing here frees
// them.
struct Channels {
    float* m_p[4];
};

// The checks both functions share, in their order; null when the call may go ahead.
const char* CheckBake(const LuaStackRef& table, const BaseGrid& dist, int32_t nScale, Channels& out)
{
    if (dist.m_packing != TAV::Float32)
        return "gDist->m_packing == TAV::Float32";
    if (nScale <= 0)
        return s_szScale;
    for (int32_t k = 1; k <= 4; ++k) {
        BaseGrid* pChannel = nullptr;
        if (!table.GetGridAt(k, pChannel) || pChannel->m_packing != TAV::Float32 || pChannel->m_uSize != dist.m_uSize)
            return "gChannel && gChannel->m_packing == TAV::Float32 && gChannel->m_uSize == s";
        out.m_p[k - 1] = static_cast<float*>(pChannel->m_pData);
    }
    return nullptr;
}

}  // namespace

int l_BakeWaterInit(lua_State* L)
{
    LuaStackRef table;
    BaseGrid* pDist = nullptr;
    int32_t nValue = 0, nScale = 100;
    LuaArgs args = ReadLuaArgsOpt<LuaTableArg, BaseGrid*, int, int>(L, 3, table, pDist, nValue, nScale);
    Channels ch{};
    // CheckBake dereferences pDist, so it runs only when reading the arguments gave no error.
    const char* szReason = args.m_szError ? args.m_szError : CheckBake(table, *pDist, nScale, ch);
    if (szReason)
        return LuaFail(L, s_szInit, szReason, LuaNeutral::Zero);
    float v = float(nValue) / float(nScale);
    int s = int(pDist->m_uSize);
    const float* pDist0 = static_cast<const float*>(pDist->m_pData);
    std::vector<uint8_t> water(size_t(s) * size_t(s));
    float fMax = 0.0f;
    for (size_t k = 0; k < water.size(); ++k) {
        // The factor 102000 / s makes the cap of 25500 fall at a distance of a quarter of the
        // side: with s = 512, distance 10 gives about 1992 and distance 128 reaches the top.
        float a = ((pDist0[k] * 100.0f) * 1020.0f) / float(s);
        // A NaN becomes the top as well.
        if (!(a < kChannelTop))
            a = kChannelTop;
        ch.m_p[0][k] = v;
        ch.m_p[1][k] = v;
        ch.m_p[2][k] = a;
        water[k] = a > 0.0f;
        if (!(a < fMax))
            fMax = a;
    }
    for (int y = 0; y < s; ++y) {
        for (int x = 0; x < s; ++x) {
            // INT_MAX stays when the window holds no water; the exponential then underflows and
            // the falloff is 0.
            int d = INT_MAX;
            for (int dy = -kFalloffReach; dy <= kFalloffReach; ++dy) {
                int wy = y + dy < 0 ? 0 : y + dy >= s ? s - 1 : y + dy;
                for (int dx = -kFalloffReach; dx <= kFalloffReach; ++dx) {
                    int wx = x + dx < 0 ? 0 : x + dx >= s ? s - 1 : x + dx;
                    if (water[size_t(wy) * size_t(s) + size_t(wx)] && dx * dx + dy * dy <= d)
                        d = dx * dx + dy * dy;
                }
            }
            ch.m_p[3][size_t(y) * size_t(s) + size_t(x)] = expf(float(-d) * kFalloffRate) * kChannelTop;
        }
    }
    lua_pushinteger(L, LanesTruncate(float(nScale) * fMax));
    return 1;
}

int l_BakeWaterPass(lua_State* L)
{
    LuaStackRef table;
    BaseGrid* pDist = nullptr;
    int32_t nValue = 0, nLevel = 0, nRadius = 0, nScale = 100;
    bool bFromDry = false;
    LuaArgs args = ReadLuaArgsOpt<LuaTableArg, BaseGrid*, int, int, int, bool, int>(L, 5, table, pDist, nValue, nLevel,
                                                                                    nRadius, bFromDry, nScale);
    Channels ch{};
    const char* szReason = args.m_szError ? args.m_szError : CheckBake(table, *pDist, nScale, ch);
    // This compares pointers, not text: it works because CheckBake returns the s_szScale array
    // itself.
    if (szReason)
        return LuaFail(L, s_szPass, szReason, szReason == s_szScale ? LuaNeutral::Zero : LuaNeutral::Nil);
    // The neutral flow value. It should equal the one given to the init call, so that untouched
    // neighbours add nothing to the sums below.
    float v = float(nValue) / float(nScale);
    float fLevel = float(nLevel);
    int s = int(pDist->m_uSize);
    // A window wider than the grid covers nothing more.
    int r = nRadius < 1 ? 1 : nRadius > s ? s : nRadius;
    const float* pDist0 = static_cast<const float*>(pDist->m_pData);
    float* pX = ch.m_p[0];
    float* pY = ch.m_p[1];
    for (int y = 0; y < s; ++y) {
        for (int x = 0; x < s; ++x) {
            size_t c = size_t(y) * size_t(s) + size_t(x);
            float fOff = pDist0[c] - fLevel;
            // The bound is strict: level 5 takes distances between 4 and 6, both excluded. A NaN
            // distance is skipped too.
            if (!(fOff * fOff < 1.0f))
                continue;
            float X = 0.0f, Y = 0.0f;
            int x0 = x - r < 0 ? 0 : x - r, x1 = x + r >= s ? s - 1 : x + r;
            int y0 = y - r < 0 ? 0 : y - r, y1 = y + r >= s ? s - 1 : y + r;
            for (int wx = x0; wx <= x1; ++wx) {
                for (int wy = y0; wy <= y1; ++wy) {
                    size_t w = size_t(wy) * size_t(s) + size_t(wx);
                    // Without bFromDry the window's flow deviations from v are summed, including
                    // cells already rewritten earlier in this scan. With it, the offsets to cells
                    // of distance below 1 are summed, so the vector points towards them.
                    if (!bFromDry) {
                        X += pX[w] - v;
                        Y += pY[w] - v;
                    } else if (pDist0[w] < 1.0f) {
                        X += float(wx - x);
                        Y += float(wy - y);
                    }
                }
            }
            float fLen = sqrtf(X * X + Y * Y);
            // The sum is scaled to length 1 and mapped from -1 .. 1 to 0 .. 25500: X = 3, Y = 4
            // becomes 0.6 and 0.8, stored as 20400 and 22950.
            if (fLen != 0.0f) {
                float k = 1.0f / fLen;
                pX[c] = ((k * X) + 1.0f) * kChannelTop * 0.5f;
                pY[c] = ((k * Y) + 1.0f) * kChannelTop * 0.5f;
            } else {
                pX[c] = X;
                pY[c] = Y;
            }
        }
    }
    return 0;
}

}  // namespace ORB
