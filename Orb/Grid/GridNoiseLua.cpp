// The noise functions of the grid library: white noise (noise), multi-octave noise grown from a small seed grid (perlin) and its octave amplitude lists (ExpandPerlinParams).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Orb/Grid/GridBrushKernels.h"
#include "Orb/Grid/GridKernels.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptLib/luaRandState.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Builds noise grids for scripts, and the amplitude lists that shape them. l_GridPerlin checks its
// arguments, picks a generator and calls GridPerlin once per requested grid; that grows a small
// random square by repeated doubling, adds noise at each size, crops the centre and stretches the
// result to the wanted range. Draws are fixed-point numbers with 2^20 as 1.0, and amplitudes use
// 4096 as 1.0, the value l_GridExpandPerlinParams gives the main octave. The number and order of
// draws decide the output for a seed, so reordering loops changes the grids.
struct LuaRandStateArg {};

}  // namespace

// Written outside the unnamed namespace because a specialisation has to stand in a namespace
// enclosing its template. The empty tag selects this reader, while the destination is the state
// pointer.
template <>
struct LuaArgTraits<LuaRandStateArg> {
    using Dest = TAV::MTState*;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        d = LuaGetRandState(i, L);
        return d ? nullptr : g_szLuaArgMismatch;
    }
};

namespace {

const char s_szPerlin[] = "ORB::lua_GridPerlin";
const char s_szExpand[] = "ORB::lua_GridExpandPerlinParams";

// These four must equal the Perlin constants that LuaRegisterGrid publishes to scripts.
constexpr int32_t kPerlinAbs = 1;
constexpr int32_t kPerlinAlt = 2;
constexpr int32_t kPerlinCen = 4;
constexpr int32_t kPerlinInt = 8;

LuaResult<BaseGrid*> GridFillWithNoise(int32_t nSize, int32_t nSeed, std::optional<int32_t> nRangeArg,
                                       std::optional<int32_t> nScaleArg, std::optional<int32_t> nEntropyArg)
{
    const int32_t nRange = nRangeArg.value_or(100), nScale = nScaleArg.value_or(kGridScale);
    const int32_t nEntropy = nEntropyArg.value_or(1048576);
    if (nEntropy <= 0)
        return LuaFailure{"entropy > 0"};
    // A zero scale would fill the grid with NaN.
    if (nScale <= 0)
        return LuaFailure{"scale > 0"};
    BaseGrid* pGrid = CreateGrid(TAV::Float32, nSize);
    if (!pGrid)
        return LuaFailure{g_szGridNoMemory};
    // With a range of 0 or less no noise is written and the new grid is returned as created.
    if (nRange > 0) {
        GridNoiseFunctor functor(nSeed, nRange, nScale, nEntropy);
        GridFillNoise(functor, *pGrid);
    }
    return pGrid;
}

// (v ± 2^19) ÷ 2^20: a draw times an amplitude, rounded half away from zero.
int32_t ScaleDraw(int64_t v) { return int32_t(v >= 0 ? (v + (1 << 19)) / (1 << 20) : (v - (1 << 19)) / (1 << 20)); }

template <class Cell>
void CropCentre(const Cell* pWork, int32_t s, Cell* pOut, int32_t nSize)
{
    // With s = 8 and nSize = 5 the offset is 1, so rows and columns 1 to 5 are kept and the spare
    // one falls at the far edge. s must be at least nSize, or the offset turns negative.
    const int32_t o = (s - nSize) / 2;
    for (int32_t y = 0; y < nSize; ++y)
        std::memcpy(pOut + size_t(y) * nSize, pWork + size_t(y + o) * s + o, sizeof(Cell) * size_t(nSize));
}

// One grid of multi-octave noise, or null when memory runs out.
BaseGrid* GridPerlin(int32_t nFlags, int32_t nSize, TAV::IRandomGenerator& rng, const std::vector<int32_t>& p,
                     int32_t nLow, int32_t nHigh, int32_t nScale)
{
    // Integer noise takes precedence: with PerlinInt set, PerlinCen has no effect, and the integer
    // branch does not look at PerlinAlt either.
    const bool bInt = (nFlags & kPerlinInt) != 0;
    const bool bCentre = !bInt && (nFlags & kPerlinCen) != 0;
    // N becomes the smallest power of two that holds nSize, so 100 gives 128. The growing side s
    // ends at the same value, which is why both work buffers can be allocated once at full size.
    int32_t N = 2;
    while (N < nSize)
        N *= 2;
    // The central bump needs an 8 × 8 start, whatever the size it is cropped to.
    if (bCentre)
        N = std::max(N, 8);
    // PerlinAbs starts the draws at 0 instead of −2^20, so they carry no negative values.
    const int32_t nLo = (nFlags & kPerlinAbs) ? 0 : -1048576;
    auto draw = [&]() { return rng.Random(nLo, 1048577); };
    const int32_t m = int32_t(p.size());
    const TAV::EPacking packing = bInt ? TAV::Int16 : TAV::Float32;
    std::unique_ptr<BaseGrid> pWork(CreateGrid(packing, N)), pScratch(CreateGrid(packing, N));
    if (!pWork || !pScratch)
        return nullptr;
    int32_t s = 2;
    const size_t uCells = size_t(nSize) * size_t(nSize);
    if (bInt) {
        int16_t* w = static_cast<int16_t*>(pWork->m_pData);
        int16_t* t = static_cast<int16_t*>(pScratch->m_pData);
        // An amplitude of 0 or less leaves the start square as created and takes no draws, so it
        // also shifts what later octaves receive.
        if (m >= 1 && p[0] > 0)
            for (int k = 0; k < 4; ++k)
                w[k] = int16_t(ScaleDraw(int64_t(draw()) * p[0]));
        // Each pass goes from s to 2s − 1 by upsampling and to 2s by adding one row and column.
        // For nSize = 100 the sides are 4, 8, 16, 32, 64, 128, so at most seven amplitudes count;
        // with a shorter list the remaining passes just enlarge.
        for (int32_t k = 1; s < nSize; ++k) {
            GridUpsample2xInt16(t, w, s);
            GridGrowByOneInt16(w, t, 2 * s - 1);
            s *= 2;
            if (k < m && p[size_t(k)] > 0)
                for (size_t i = 0; i < size_t(s) * size_t(s); ++i)
                    w[i] = int16_t(uint32_t(w[i]) + uint32_t(ScaleDraw(int64_t(draw()) * p[size_t(k)])));
        }
    } else {
        float* w = static_cast<float*>(pWork->m_pData);
        float* t = static_cast<float*>(pScratch->m_pData);
        if (!bCentre) {
            // The factor joins 2^-20 for the draw and 2^-12 for the amplitude: a draw of 2^20 with
            // amplitude 4096 gives 1.0. Unlike the integer branch, the four draws are taken even
            // at amplitude 0.
            const float a = float(m >= 1 ? p[0] : 0) * 2.3283064e-10f;  // 2^-32
            for (int k = 0; k < 4; ++k)
                w[k] = float(draw()) * a;
        } else {
            s = 8;
            const float a = float(m >= 2 ? p[1] : 0);
            // The bump gets what the first added octave leaves over: p[1] = 1024 gives it a weight
            // of 0.75, and 4096 leaves nothing. p[0] is not used in this form.
            const float w0 = (1.0f - a * 2.4414062e-4f) * 9.5367432e-7f;  // 2^-12, 2^-20
            for (int32_t j = 4; j >= 1; --j)
                for (int32_t i = 4; i >= 1; --i) {
                    // i and j count outwards from the centre, and each pair fills four mirrored
                    // cells with separate draws. (1, 1) has d = 2 and weight 0.875; (3, 2) has d =
                    // 13 and weight 0.1875. From 16 on the cell is skipped, so the outer ring gets
                    // no noise.
                    const int32_t d = i * i + j * j;
                    if (d >= 16)
                        continue;
                    const float fw = (1.0f - float(d) * 0.0625f) * w0;
                    const int32_t cells[4][2] = {{4 - i, 4 - j}, {3 + i, 4 - j}, {4 - i, 3 + j}, {3 + i, 3 + j}};
                    for (const auto& c : cells)
                        w[c[1] * 8 + c[0]] = float(draw()) * fw;
                }
        }
        for (int32_t k = 1; s < nSize; ++k) {
            GridUpsample2xFloat32(t, w, s);
            GridGrowByOneFloat32(w, t, 2 * s - 1);
            s *= 2;
            if (k < m && p[size_t(k)] > 0) {
                const float amp = float(p[size_t(k)]) * 2.3283064e-10f;
                const bool bAlt = (nFlags & kPerlinAlt) != 0;
                for (size_t i = 0; i < size_t(s) * size_t(s); ++i) {
                    const float r = float(draw());
                    // With PerlinAlt the noise scales what is already there, so cells at 0 stay 0
                    // and large values vary most; otherwise it is added evenly.
                    w[i] = bAlt ? w[i] * (r * amp + 1.0f) : r * amp + w[i];
                }
            }
        }
    }
    BaseGrid* pResult = CreateGrid(packing, nSize);
    if (!pResult)
        return nullptr;
    if (bInt)
        CropCentre(static_cast<const int16_t*>(pWork->m_pData), s, static_cast<int16_t*>(pResult->m_pData), nSize);
    else
        CropCentre(static_cast<const float*>(pWork->m_pData), s, static_cast<float*>(pResult->m_pData), nSize);
    // Extremes over the grid's own cells only: the padding of an odd side is not noise.
    if (bInt) {
        int16_t* c = static_cast<int16_t*>(pResult->m_pData);
        const auto [itMin, itMax] = std::minmax_element(c, c + uCells);
        const int32_t mn = *itMin, mx = *itMax;
        for (size_t i = 0; i < uCells; ++i) {
            // A flat grid has no range to stretch, and the division below would be by zero, so it
            // becomes 0 rather than nLow.
            if (mn == mx) {
                c[i] = 0;
                continue;
            }
            // Maps mn to nLow and mx to nHigh: with −10 to 30 stretched to 0 to 100, a cell of 10
            // gives (1000 + 1000) / 40 = 50. Unsigned terms may wrap on the way, provided that the
            // final sum fits in 32 signed bits. nScale plays no part for integers.
            const uint32_t v = uint32_t(c[i]) * uint32_t(nHigh - nLow) + uint32_t(mx) * uint32_t(nLow) -
                               uint32_t(nHigh) * uint32_t(mn);
            c[i] = int16_t(int32_t(v) / (mx - mn));
        }
    } else {
        float* c = static_cast<float*>(pResult->m_pData);
        float mn = c[0], mx = c[0];
        for (size_t i = 1; i < uCells; ++i) {
            mn = c[i] < mn ? c[i] : mn;
            mx = c[i] > mx ? c[i] : mx;
        }
        if (mn == mx) {
            std::fill(c, c + uCells, 0.0f);
        } else {
            // The same mapping as one multiply and one add, with the limits divided by nScale. For
            // −1 to 1, limits 0 and 100 and scale 100, both R and S are 0.5, so 0 becomes 0.5.
            const float R = float(nHigh - nLow) / ((mx - mn) * float(nScale));
            const float S = float(nLow) / float(nScale) - mn * R;
            for (size_t i = 0; i < uCells; ++i)
                c[i] = R * c[i] + S;
        }
    }
    return pResult;
}

int l_GridPerlin(lua_State* L)
{
    int32_t nSize = 0, nSeed = 0, nFlags = 0, nCount = 1, nLow = 0, nHigh = 100, nScale = kGridScale;
    TAV::MTState* pState = nullptr;
    std::vector<int32_t> params;
    // A number in second place is a seed; anything else has to be a random state. Size, seed or
    // state, and amplitudes are required, and the rest keep the defaults above.
    LuaArgs args =
        lua_type(L, 2) == LUA_TNUMBER
            ? ReadLuaArgsOpt<int, int, LuaIntArrayArg, int, int, int, int, int>(L, 3, nSize, nSeed, params, nFlags,
                                                                              nCount, nLow, nHigh, nScale)
            : ReadLuaArgsOpt<int, LuaRandStateArg, LuaIntArrayArg, int, int, int, int, int>(
                  L, 3, nSize, pState, params, nFlags, nCount, nLow, nHigh, nScale);
    if (args.m_szError)
        return LuaFail(L, s_szPerlin, args.m_szError, LuaNeutral::Nil);
    // Also guarantees that GridPerlin has cells from which to take its first minimum and maximum.
    if (nSize <= 1)
        return LuaFail(L, s_szPerlin, "size > 1", LuaNeutral::Nil);
    if (nScale <= 0)
        return LuaFail(L, s_szPerlin, "nScale > 0", LuaNeutral::Nil);
    if (params.empty())
        return LuaFail(L, s_szPerlin, "vParams.size() > 0", LuaNeutral::Nil);
    if (nCount <= 0)
        return LuaFail(L, s_szPerlin, "count > 0", LuaNeutral::Nil);
    std::unique_ptr<TAV::IRandomGenerator> pOwn;
    TAV::RandState state(pState);
    // The seed form owns a generator that ends with this call. The other form draws through the
    // script's state, and in both the grids of one call share a single sequence and therefore
    // differ.
    if (!pState)
        pOwn.reset(TAV::CreateRandomGenerator(nSeed));
    TAV::IRandomGenerator& rng = pState ? static_cast<TAV::IRandomGenerator&>(state) : *pOwn;
    const int nTop = lua_gettop(L);
    for (int32_t k = 0; k < nCount; ++k) {
        BaseGrid* pGrid = GridPerlin(nFlags, nSize, rng, params, nLow, nHigh, nScale);
        if (!pGrid) {
            // Takes the grids already pushed off the stack, so the caller sees just the neutral
            // result; their userdata leave them to the collector.
            lua_settop(L, nTop);
            return LuaFail(L, s_szPerlin, g_szGridNoMemory, LuaNeutral::Nil);
        }
        PushGrid(L, pGrid);
    }
    return nCount;
}

int l_GridExpandPerlinParams(lua_State* L)
{
    int32_t nOctaves = -1, nPersistence = 50, nMainIdx = 1;
    LuaArgs args = ReadLuaArgsOpt<int, int, int>(L, 0, nOctaves, nPersistence, nMainIdx);
    if (args.m_szError)
        return LuaFail(L, s_szExpand, args.m_szError, LuaNeutral::Nil);
    if (nMainIdx <= 0)
        return LuaFail(L, s_szExpand, "nMainIdx > 0", LuaNeutral::EmptyString);
    if (nOctaves > 0 && nMainIdx > nOctaves)
        return LuaFail(L, s_szExpand, "nOctaves <= 0 || nMainIdx <= nOctaves", LuaNeutral::EmptyString);
    if (nPersistence <= 0 || nPersistence >= 100)
        return LuaFail(L, s_szExpand, "nPersistence > 0 && nPersistence < 100", LuaNeutral::EmptyString);
    lua_createtable(L, std::max(nOctaves, 0), 0);
    // Zero octaves is a valid request for an empty table, whereas a negative count, the default,
    // asks for an open list.
    if (nOctaves == 0)
        return 1;
    // lua_rawseti pops the value, so the table is back on top after each call.
    auto set = [L](int64_t nIndex, int32_t a) {
        lua_pushinteger(L, a);
        lua_rawseti(L, -2, int(nIndex));
    };
    set(nMainIdx, 4096);
    if (nOctaves == 1)
        return 1;
    int32_t a = 4096;
    // 64 bits keep the upper index from overflowing when the main index is the largest 32-bit
    // value.
    int64_t down = int64_t(nMainIdx) - 1, up = int64_t(nMainIdx) + 1;
    for (int32_t k = 1;;) {
        const int64_t v = int64_t(a) * nPersistence;
        // Rounded to the nearest whole number: at 50% an open list runs 4096, 2048 and so on down
        // to 1, thirteen entries from main index 1.
        const int32_t aNext = int32_t(v >= 0 ? (v + 50) / 100 : (v - 50) / 100);
        if (aNext == 0 && nOctaves <= 0)
            return 1;
        // Rounding keeps small amplitudes for ever (1 × 50% is 1 again): an open list ends there.
        if (aNext == a && nOctaves < 0)
            return 1;
        a = aNext;
        // Both sides have left the list. For five octaves around index 3 at 50% the result is
        // 1024, 2048, 4096, 2048, 1024.
        if (nOctaves > 0 && down < 1 && up > nOctaves)
            return 1;
        if (down >= 1)
            set(down, a);
        // An open list has no upper end, so this side goes on until the amplitude vanishes or
        // stops shrinking.
        if (nOctaves < 0 || up <= nOctaves)
            set(up, a);
        ++k;
        --down;
        ++up;
        // The main entry counts as the first, so a fixed list needs at most nOctaves − 1 steps,
        // reached when the main index is at one end.
        if (k == nOctaves)
            return 1;
    }
}

}  // namespace

// perlin is bound by hand because it accepts two argument forms and returns as many values as
// grids were asked for.
const luaL_Reg g_GridNoiseLib[] = {
    LuaBind<"noise", GridFillWithNoise, "ORB::lua_GridFillWithNoise", LuaNeutral::Nil>,
    {"perlin", l_GridPerlin},
    {"ExpandPerlinParams", l_GridExpandPerlinParams},
    {nullptr, nullptr}};

}  // namespace ORB
