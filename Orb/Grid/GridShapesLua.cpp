// The shape and rasterising functions of the grid library: the circle brushes, SmoothCircle, GridCone, GridDirection, GridRectMask, RasterizeSegment, IntersectPtSegment and RasterizeGrid.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Orb/Grid/GridBrushKernels.h"
#include "Orb/Grid/GridKernels.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Draws shapes into grids and builds new grids from shapes for Lua. The handlers first read their
// arguments into locals, several of them accepting either loose x, y numbers or points, and report
// a refused value through LuaFail before any cell is touched. GridRectMask instead gets typed
// arguments through LuaBind and returns a LuaFailure. Cells lie row by row, so (x, y) is at y *
// side + x. The two tables at the end list the functions for scripts, and no state is kept between
// calls.
struct LuaNumberArg {};

}  // namespace

// Reads a float strictly: the Lua type itself must be number, so a string such as "5" is refused
// although lua_tonumber would convert it. The destination is written only on success.
template <>
struct LuaArgTraits<LuaNumberArg> {
    using Dest = float;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        if (lua_type(L, i) != LUA_TNUMBER)
            return g_szLuaArgMismatch;
        d = float(lua_tonumber(L, i));
        return nullptr;
    }
};

namespace {

const char s_szCircle[] = "ORB::lua_GridCircleOp";
const char s_szSmooth[] = "ORB::lua_SmoothCircle";
const char s_szCone[] = "ORB::lua_GridCone";
const char s_szDirection[] = "ORB::lua_GridDirection";
const char s_szSegment[] = "ORB::lua_GridRasterizeSegment";
const char s_szIntersect[] = "ORB::lua_IntersectPtSegment";
const char s_szRasterize[] = "ORB::lua_GridRasterizeGrid";
const char s_szSizePositive[] = "nSize > 0";

// Serves the four circle brushes, with Op fixed by the method table. A number in argument 3 means
// separate cx and cy with six arguments required; anything else is read as a centre point with
// five required. The remaining arguments may be left out and then keep the values set here.
template <EGridCircleOp Op>
int l_GridCircleOp(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    int32_t nValue = 0, cx = 0, cy = 0, nStep = 0, nInner = 0, nOuter = 0, nLo = INT32_MIN, nHi = INT32_MAX;
    int32_t nScale = kGridScale;
    TAV::Point* pAniso = nullptr;
    LuaArgs args;
    if (lua_type(L, 3) == LUA_TNUMBER) {
        args = ReadLuaArgsOpt<BaseGrid*, int, int, int, int, int, int, int, int, TAV::Point*, int>(
            L, 6, pGrid, nValue, cx, cy, nStep, nInner, nOuter, nLo, nHi, pAniso, nScale);
    } else {
        TAV::Point centre;
        args = ReadLuaArgsOpt<BaseGrid*, int, TAV::Point, int, int, int, int, int, TAV::Point*, int>(
            L, 5, pGrid, nValue, centre, nStep, nInner, nOuter, nLo, nHi, pAniso, nScale);
        cx = centre.x;
        cy = centre.y;
    }
    if (args.m_szError)
        return LuaFail(L, s_szCircle, args.m_szError, LuaNeutral::Nil);
    if (nStep <= 0)
        return LuaFail(L, s_szCircle, "step > 0", LuaNeutral::Nil);
    if (nScale <= 0)
        return LuaFail(L, s_szCircle, "scale > 0", LuaNeutral::Nil);
    // The kernel's order differs from the script's: inner comes before step, and outer after both
    // limits. These are all int32_t, so a swap would compile unnoticed.
    GridCircleOp(Op, *pGrid, nValue, cx, cy, nInner, nStep, nLo, nHi, nOuter, pAniso, nScale);
    LuaPushInt(L, nLo);
    LuaPushInt(L, nHi);
    return 2;
}

// Builds a Float32 grid holding a disc that fades out smoothly. Radii are percentages of half the
// side and nValue is in hundredths: size 4, radii 0 and 100 and value 100 give Ro = 100 * 0.005 *
// 4 = 2 and a peak of 1.
int l_SmoothCircle(lua_State* L)
{
    int32_t nSize = 0, nInner = 0, nOuter = 100, nValue = 100;
    LuaArgs args = ReadLuaArgsOpt<int, int, int, int>(L, 1, nSize, nInner, nOuter, nValue);
    if (args.m_szError)
        return LuaFail(L, s_szSmooth, args.m_szError, LuaNeutral::Nil);
    if (nSize <= 0)
        return LuaFail(L, s_szSmooth, s_szSizePositive, LuaNeutral::Nil);
    BaseGrid* pGrid = CreateGrid(TAV::Float32, nSize);
    if (!pGrid)
        return LuaFail(L, s_szSmooth, g_szGridNoMemory, LuaNeutral::Nil);
    const int32_t a = std::clamp(nInner, 0, 100);
    const int32_t b = std::min(std::max(nOuter, a), 100);
    // The fill below takes four cells at a time. An even side makes the cell count a multiple of
    // 4, but side 3 has 9 cells and the last group would run past the end, so an odd side is
    // reported and the grid returned as created.
    if (nSize % 2 != 0) {
        LuaFail(L, s_szSmooth, "nSize % 2 == 0", LuaNeutral::Nothing);
        return PushGrid(L, pGrid);
    }
    if (b <= 0) {
        LuaFail(L, s_szSmooth, "nOuterRadius > 0", LuaNeutral::Nothing);
        return PushGrid(L, pGrid);
    }
    const float Ro = float(b) * 0.005f * float(nSize), Ri = float(a) * 0.005f * float(nSize);
    const float O2 = Ro * Ro, I2 = Ri * Ri;
    // Equal radii would otherwise divide by zero in the next lines.
    const float den = O2 == I2 ? 1.0f : O2 - I2;
    const float half = float(nSize) * 0.5f;
    // slope and phase turn the squared distance into an angle from pi/2 at I2 down to -pi/2 at O2,
    // so A * sine + A runs from g to 0. In the size 4 example d2 = 1 gives pi/4, hence 0.5 * 0.707
    // + 0.5 = 0.854.
    const float slope = float(-std::numbers::pi / double(den));
    const float phase = float(double(I2 / den + 0.5f) * std::numbers::pi);
    const float g = float(nValue) * 0.01f, A = g * 0.5f;
    const float c3 = -0.166521862f, c5 = 0.00819991343f, c7 = -0.000161475939f;
    // A seventh-degree polynomial that only fits the sine near zero. The caller clamps d2 to
    // I2..O2, which keeps the angle within pi/2 either way.
    auto sine = [&](float t) {
        const float t2 = t * t, t3 = t2 * t, t5 = t3 * t2, t7 = t5 * t2;
        return ((t + c3 * t3) + c5 * t5) + c7 * t7;
    };
    float* pCells = static_cast<float*>(pGrid->m_pData);
    const size_t uCells = size_t(nSize) * size_t(nSize);
    for (size_t i = 0; i < uCells; i += 4) {
        float d2[4];
        for (size_t k = 0; k < 4; ++k) {
            const size_t c = i + k;
            const float fx = float(c % size_t(nSize)) - half, fy = float(c / size_t(nSize)) - half;
            d2[k] = fx * fx + fy * fy;
        }
        if (std::all_of(d2, d2 + 4, [&](float d) { return d <= I2; })) {
            std::fill(pCells + i, pCells + i + 4, g);
            continue;
        }
        // A group wholly outside is skipped, so its cells keep what CreateGrid put there.
        if (std::all_of(d2, d2 + 4, [&](float d) { return d >= O2; }))
            continue;
        for (size_t k = 0; k < 4; ++k)
            pCells[i + k] = A * sine(std::min(std::max(d2[k], I2), O2) * slope + phase) + A;
    }
    return PushGrid(L, pGrid);
}

// The (nSize, x, y, ...) and (nSize, centre, ...) forms share their trailing arguments.
template <class... Ts>
LuaArgs ReadSizeCentre(lua_State* L, int nIntMin, int32_t& nSize, TAV::Point& centre,
                       typename LuaArgTraits<Ts>::Dest&... rest)
{
    if (lua_type(L, 2) == LUA_TNUMBER)
        return ReadLuaArgsOpt<int, int, int, Ts...>(L, nIntMin, nSize, centre.x, centre.y, rest...);
    // A point fills one argument where x and y fill two, so one fewer is required: the cone needs
    // 3 arguments in the other form and 2 here.
    return ReadLuaArgsOpt<int, TAV::Point, Ts...>(L, nIntMin - 1, nSize, centre, rest...);
}

int l_GridCone(lua_State* L)
{
    int32_t nSize = 0;
    TAV::Point c;
    bool bNormalised = false;
    LuaArgs args = ReadSizeCentre<bool>(L, 3, nSize, c, bNormalised);
    if (args.m_szError)
        return LuaFail(L, s_szCone, args.m_szError, LuaNeutral::Nil);
    if (nSize <= 0)
        return LuaFail(L, s_szCone, s_szSizePositive, LuaNeutral::Nil);
    BaseGrid* pGrid = CreateGrid(TAV::Int16, nSize);
    if (!pGrid)
        return LuaFail(L, s_szCone, g_szGridNoMemory, LuaNeutral::Nil);
    auto sq = [](int32_t v) { return uint32_t(v) * uint32_t(v); };
    // The farthest cell on each axis sits at one of the two edges. Side 5 with centre (1, 2) gives
    // fx = max(1, 3) = 3 and fy = max(2, 2) = 2, so h = 13.
    const int32_t fx = std::max(c.x, nSize - 1 - c.x), fy = std::max(c.y, nSize - 1 - c.y);
    const int32_t h = int32_t(sq(fx) + sq(fy));
    int16_t* pCells = static_cast<int16_t*>(pGrid->m_pData);
    for (int32_t j = 0; j < nSize; ++j)
        for (int32_t i = 0; i < nSize; ++i) {
            const int32_t d2 = int32_t(sq(int32_t(uint32_t(i) - uint32_t(c.x))) + sq(int32_t(uint32_t(j) - uint32_t(c.y))));
            int32_t v;
            if (!bNormalised)
                v = int32_t(TAV::Sqrt(uint32_t(d2)));
            else if (h == 0)
                v = 0;  // a side-1 grid centred on its cell: no farthest corner to scale by
            else
                v = int32_t(int64_t(int32_t(uint32_t(int32_t(int64_t(int32_t(uint32_t(d2) << 13)) / h)) << 13)) / h);
            pCells[size_t(j) * nSize + i] = int16_t(v);
        }
    return PushGrid(L, pGrid);
}

// Fills an Int16 grid by how far the direction from c to a cell turns away from nAngle: nLo
// straight along it, nHi straight behind, linear in between and alike on both sides. Angles are in
// minutes of arc, 21600 to a turn.
int l_GridDirection(lua_State* L)
{
    int32_t nSize = 0, nAngle = 0, nLo = 0, nHi = 1024;
    TAV::Point c;
    LuaArgs args = ReadSizeCentre<int, int, int>(L, 4, nSize, c, nAngle, nLo, nHi);
    if (args.m_szError)
        return LuaFail(L, s_szDirection, args.m_szError, LuaNeutral::Nil);
    if (nSize <= 0)
        return LuaFail(L, s_szDirection, s_szSizePositive, LuaNeutral::Nil);
    BaseGrid* pGrid = CreateGrid(TAV::Int16, nSize);
    if (!pGrid)
        return LuaFail(L, s_szDirection, g_szGridNoMemory, LuaNeutral::Nil);
    int16_t* pCells = static_cast<int16_t*>(pGrid->m_pData);
    const int32_t nSpan = int32_t(uint32_t(nHi) - uint32_t(nLo));
    for (int32_t j = 0; j < nSize; ++j)
        for (int32_t i = 0; i < nSize; ++i) {
            const int32_t a = TAV::Atan2(int32_t(uint32_t(j) - uint32_t(c.y)), int32_t(uint32_t(i) - uint32_t(c.x)));
            int32_t d = int32_t(uint32_t(a) - uint32_t(nAngle));
            // The remainder keeps its sign and stays under one turn, so a single correction
            // afterwards brings d into (-10800, 10800]. With a = 10000 and nAngle = -10000, d is
            // 20000 and becomes -1600.
            if (d >= 21600 || d <= -21600)
                d %= 21600;
            if (d > 10800)
                d -= 21600;
            else if (d <= -10800)
                d += 21600;
            // With the default limits a quarter turn gives 5400 * 1024 / 10800 = 512. The product
            // is read back as int32_t, so it holds only while nHi - nLo stays within 198841 either
            // way.
            const int32_t v = int32_t(uint32_t(std::abs(d)) * uint32_t(nSpan)) / 10800 + nLo;
            pCells[size_t(j) * nSize + i] = int16_t(v);
        }
    return PushGrid(L, pGrid);
}

// Writes 1 inside the box and 0 outside, or the reverse when inverted. The box is half-open: (1,
// 1) to (3, 3) covers x and y of 1 and 2. An empty box gives a grid of all 0, or all 1 when
// inverted.
LuaResult<BaseGrid*> GridRectMask(int32_t nBits, int32_t nSize, TAV::Box box, std::optional<bool> bInvertArg)
{
    const bool bInvert = bInvertArg.value_or(false);
    BaseGrid* pGrid = CreateGridByBits(nBits, nSize);
    if (!pGrid)
        return LuaFailure{g_szGridNoMemory};
    const int32_t x0 = std::max(box.min.x, 0), y0 = std::max(box.min.y, 0);
    const int32_t x1 = std::min(box.max.x, nSize), y1 = std::min(box.max.y, nSize);
    for (int32_t y = 0; y < nSize; ++y)
        for (int32_t x = 0; x < nSize; ++x) {
            const bool bInside = x0 <= x && x < x1 && y0 <= y && y < y1;
            pGrid->SetFloat(uint32_t(y * nSize + x), bInside != bInvert ? 1.0f : 0.0f);
        }
    return pGrid;
}

// Half away from zero, as the walk rounds its float position to a cell.
int32_t RoundCoord(float f) { return TAV::TruncToIntSat(f >= 0.0f ? f + 0.5f : f - 0.5f); }

// Walks from p0 to p1 and calls the script function for the cells it enters that lie in the grid.
// Returns true when the walk ends by itself and false when GridCallCellFunc asks to stop.
int l_GridRasterizeSegment(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    TAV::Point p0, p1;
    LuaStackRef func{};
    int32_t nScale = kGridScale;
    LuaArgs args = lua_type(L, 2) == LUA_TNUMBER
                       ? ReadLuaArgsOpt<BaseGrid*, int, int, int, int, LuaFunctionArg, int>(L, 6, pGrid, p0.x, p0.y,
                                                                                           p1.x, p1.y, func, nScale)
                       : ReadLuaArgsOpt<BaseGrid*, TAV::Point, TAV::Point, LuaFunctionArg, int>(L, 4, pGrid, p0, p1,
                                                                                                func, nScale);
    if (args.m_szError)
        return LuaFail(L, s_szSegment, args.m_szError, LuaNeutral::Nil);
    if (pGrid->m_packing != TAV::Float32)
        return LuaFail(L, s_szSegment, "g->m_packing == TAV::Float32", LuaNeutral::False);
    GridHold hold(pGrid);
    const int32_t n = int32_t(pGrid->m_uSize);
    auto visit = [&](int32_t x, int32_t y) {
        // Cells off the grid pass without a call, so a segment may begin outside and still reach
        // cells inside.
        if (!GridInBounds(pGrid, x, y))
            return true;
        const float v = static_cast<const float*>(pGrid->m_pData)[size_t(y) * n + x];
        return GridCallCellFunc(L, func.m_nIndex, TAV::RoundToInt(v * float(nScale)), x, y);
    };
    if (!visit(p0.x, p0.y))
        return LuaPushBool(L, false);
    auto dist2 = [&](int32_t x, int32_t y) {
        const uint32_t dx = uint32_t(p1.x) - uint32_t(x), dy = uint32_t(p1.y) - uint32_t(y);
        return int32_t(dx * dx + dy * dy);
    };
    // q is the squared distance from the last entered cell to p1. Zero must return here, after the
    // start cell has had its call, because the next step divides by the root of q.
    int32_t q = dist2(p0.x, p0.y);
    if (q == 0)
        return LuaPushBool(L, true);
    const float rs = 1.0f / std::sqrt(float(q));
    const float sx = float(int32_t(uint32_t(p1.x) - uint32_t(p0.x))) * rs;
    const float sy = float(int32_t(uint32_t(p1.y) - uint32_t(p0.y))) * rs;
    float fx = float(p0.x), fy = float(p0.y);
    int32_t px = p0.x, py = p0.y;
    // Each step advances one unit, so a walk that has not passed the end after the segment's
    // length (plus the rounding) is stuck: far from the origin a float position stops moving.
    const double fLength = std::sqrt(double(uint32_t(q)));
    for (int64_t nSteps = 0; nSteps <= int64_t(fLength) + 2; ++nSteps) {
        fx += sx;
        fy += sy;
        const int32_t cx = RoundCoord(fx), cy = RoundCoord(fy);
        // A unit step along a slanted line can round to the same cell: towards (2, 2) from (0, 0)
        // the cells come out as 1, 1, 2 on both axes. Skipping the repeat avoids a second call.
        if (cx == px && cy == py)
            continue;
        const int32_t s = dist2(cx, cy);
        // Tested before the visit, so the cell past the end is not reported. From (0, 0) to (3, 0)
        // the squared distances run 4, 1, 0 and then 1, which ends the walk after cell (3, 0).
        if (s > q)
            return LuaPushBool(L, true);
        q = s;
        px = cx;
        py = cy;
        if (!visit(cx, cy))
            return LuaPushBool(L, false);
    }
    return LuaPushBool(L, true);
}

// Returns the first cell on the way to p1 whose value is above fThreshold / fScale as a point, or
// false if there is none. p0 itself is not tested.
int l_IntersectPtSegment(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    TAV::Point p0, p1;
    float fThreshold = 0.0f, fScale = 100.0f;
    LuaArgs args =
        ReadLuaArgsOpt<BaseGrid*, TAV::Point, TAV::Point, LuaNumberArg, LuaNumberArg>(L, 3, pGrid, p0, p1, fThreshold,
                                                                                      fScale);
    if (args.m_szError)
        return LuaFail(L, s_szIntersect, args.m_szError, LuaNeutral::False);
    const int64_t n = pGrid->m_uSize;
    if ((p0.x < 0 && p1.x < 0) || (p0.x >= n && p1.x >= n) || (p0.y < 0 && p1.y < 0) || (p0.y >= n && p1.y >= n))
        return LuaPushBool(L, false);
    // The line walk's steps in closed form: step k (1..K) moves the major axis by k and the minor
    // axis by floor((k·minor − 1) ÷ major), so only the steps whose major coordinate lies in the
    // grid are visited and equal end points (no walk) give false.
    const int64_t dx = int64_t(p1.x) - p0.x, dy = int64_t(p1.y) - p0.y;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    if (adx == 0 && ady == 0)
        return LuaPushBool(L, false);
    const bool bMajorX = ady < adx;
    const int64_t major0 = bMajorX ? p0.x : p0.y, minor0 = bMajorX ? p0.y : p0.x;
    const int64_t amajor = bMajorX ? adx : ady, aminor = bMajorX ? ady : adx;
    const int64_t smajor = (bMajorX ? dx : dy) <= 0 ? -1 : 1, sminor = (bMajorX ? dy : dx) <= 0 ? -1 : 1;
    // Narrows k to steps whose major coordinate is in 0..n-1, so a long segment costs at most one
    // grid side. With n = 10, major0 = -5 and 20 steps upward, kLo = 5 and kHi = 14, which are
    // coordinates 0 to 9.
    int64_t kLo = 1, kHi = amajor;
    if (smajor > 0) {
        kLo = std::max(kLo, -major0);
        kHi = std::min(kHi, n - 1 - major0);
    } else {
        kLo = std::max(kLo, major0 - (n - 1));
        kHi = std::min(kHi, major0);
    }
    const float fLimit = fThreshold / fScale;
    for (int64_t k = kLo; k <= kHi; ++k) {
        // Both factors can come near 2^32, so their product can exceed a signed 64-bit value. From
        // (0, 0) to (4, 2), m is 0, 0, 1, 1 and the cells are (1, 0), (2, 0), (3, 1), (4, 1).
        const __int128 t = __int128(k) * aminor;
        const int64_t m = t >= 1 ? int64_t((t - 1) / amajor) : 0;
        const int64_t major = major0 + smajor * k, minor = minor0 + sminor * m;
        const int64_t x = bMajorX ? major : minor, y = bMajorX ? minor : major;
        // Only the major axis was limited above. The minor one may be outside now and come inside
        // on a later step, so the loop goes on.
        if (x < 0 || x >= n || y < 0 || y >= n)
            continue;
        if (pGrid->GetFloat(uint32_t(y * n + x)) > fLimit)
            return LuaReturnPoint(L, TAV::Point(int32_t(x), int32_t(y)));
    }
    return LuaPushBool(L, false);
}

// Options for RasterizeGrid. The defaults mean a centred, unturned copy at full size, since
// size_scale and value_mul are divided by param_scale and 100 / 100 is 1.
struct RasterParams {
    bool m_bTopLeft = false;
    int32_t m_nX = 0, m_nY = 0, m_nAngle = 0, m_nSizeScale = 100, m_nValueMul = 100, m_nValueAdd = 0;
    int32_t m_nParamScale = 100;
    BaseGrid* m_pMask = nullptr;
};

void ReadRasterParams(lua_State* L, int nIndex, RasterParams& p)
{
    const LuaStackRef table{L, nIndex};
    lua_getfield(L, nIndex, "top_left");
    if (lua_isboolean(L, -1))
        p.m_bTopLeft = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    table.GetIntField("x", p.m_nX);
    table.GetIntField("y", p.m_nY);
    table.GetIntField("angle", p.m_nAngle);
    table.GetIntField("size_scale", p.m_nSizeScale);
    table.GetIntField("value_mul", p.m_nValueMul);
    table.GetIntField("value_add", p.m_nValueAdd);
    table.GetIntField("param_scale", p.m_nParamScale);
    table.GetGrid("mask", p.m_pMask);
}

// Draws pSrc into pDst turned, scaled and shifted, and pushes no result. It works backwards from
// each destination cell to a spot in the source, so an enlarged source leaves no gaps.
int l_GridRasterizeGrid(lua_State* L)
{
    BaseGrid* pDst = nullptr;
    BaseGrid* pSrc = nullptr;
    const char* szOp = "+";
    LuaStackRef params{};
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, const char*, LuaTableArg>(L, 2, pDst, pSrc, szOp, params);
    if (args.m_szError)
        return LuaFail(L, s_szRasterize, args.m_szError, LuaNeutral::Nil);
    RasterParams p;
    if (params.m_pL) {
        ReadRasterParams(L, params.m_nIndex, p);
        if (p.m_nSizeScale < 1)
            return LuaFail(L, s_szRasterize, "nScale > 0", LuaNeutral::Nil);
        if (p.m_nParamScale < 1)
            return LuaFail(L, s_szRasterize, "nParamScale > 0", LuaNeutral::Nil);
    }
    if (pDst->m_packing != TAV::Float32)
        return LuaFail(L, s_szRasterize, "gDest->m_packing == TAV::Float32", LuaNeutral::Nil);
    if (pSrc->m_packing != TAV::Float32)
        return LuaFail(L, s_szRasterize, "gSrc->m_packing == TAV::Float32", LuaNeutral::Nil);
    // The mask is indexed by the destination's cell number and read as raw floats, so side and
    // packing must both fit.
    if (p.m_pMask && (p.m_pMask->m_uSize != pDst->m_uSize || p.m_pMask->m_packing != TAV::Float32))
        return LuaFail(L, s_szRasterize,
                       "!gMask || gMask->m_uSize == gDest->m_uSize && gMask->m_packing == TAV::Float32",
                       LuaNeutral::Nil);
    // Only the first character counts. Filtering here lets the default branch of combine stand for
    // '<'; an unknown operator ends the call with no error and no change.
    const char cOp = szOp[0];
    if (cOp != '+' && cOp != '-' && cOp != '*' && cOp != '=' && cOp != '>' && cOp != '<')
        return 0;
    auto combine = [cOp](float c, float v) {
        switch (cOp) {
        case '+': return c + v;
        case '-': return c - v;
        case '*': return c * v;
        case '=': return v;
        case '>': return v > c ? v : c;
        default: return v < c ? v : c;
        }
    };
    const float k = 1.0f / float(p.m_nParamScale);
    float X = float(p.m_nX), Y = float(p.m_nY);
    // The factor is pi / 10800, from minutes of arc to radians: 5400 gives about 1.5708, a quarter
    // turn.
    const float theta = float(p.m_nAngle) * 0.00029088822f;
    const float S = float(p.m_nSizeScale) * k, M = float(p.m_nValueMul) * k, A = float(p.m_nValueAdd) * k;
    const int32_t h = int32_t(pDst->m_uSize), l = int32_t(pSrc->m_uSize);
    float* pOut = static_cast<float*>(pDst->m_pData);
    const float* pIn = static_cast<const float*>(pSrc->m_pData);
    const float* pMask = p.m_pMask ? static_cast<const float*>(p.m_pMask->m_pData) : nullptr;
    const float fTiny = 1.4210855e-14f;  // 2^-46
    // Equal even sides without shift, turn or scaling pair up cell by cell and need no sampling. S
    // is compared with a tolerance because 100 * (1 / 100) may miss 1 by rounding. top_left would
    // shift by nothing here, as u would match fh.
    if (h == l && h % 2 == 0 && X * X <= fTiny && Y * Y <= fTiny && theta * theta <= fTiny &&
        (S - 1.0f) * (S - 1.0f) <= fTiny) {
        for (size_t i = 0, uCells = size_t(h) * size_t(h); i < uCells; ++i)
            if (!pMask || pMask[i] != 0.0f)
                pOut[i] = combine(pOut[i], pIn[i] * M + A);
        return 0;
    }
    const float co = std::cos(theta), si = std::sin(theta);
    const float fh = float(h);
    // Side of the upright square enclosing the turned source: 10 cells at an eighth of a turn need
    // 10 * 1.414 = 14.14.
    const float u = (std::fabs(si) + std::fabs(co)) * float(l) * S;
    if (p.m_bTopLeft) {
        X = X - (fh - u) / 2.0f;
        Y = Y - (fh - u) / 2.0f;
    }
    // Limits the loops to that square within the grid. With h = 10, u = 4 and no shift, j runs
    // from 3 to 6; cx = 4.5 and fL = 1.5 then map those to columns 0 to 3 of a 4-cell source.
    const int32_t j0 = std::max(0, TAV::TruncToIntSat((fh - u) / 2.0f + X));
    const int32_t j1 = std::min(h, TAV::RoundToInt((fh + u) / 2.0f + X));
    const int32_t i0 = std::max(0, TAV::TruncToIntSat((fh - u) / 2.0f + Y));
    const int32_t i1 = std::min(h, TAV::RoundToInt((fh + u) / 2.0f + Y));
    const float cx = (fh - 1.0f) / 2.0f + X, cy = (fh - 1.0f) / 2.0f + Y;
    const float fL = (float(l) - 1.0f) / 2.0f, iS = 1.0f / S;
    for (int32_t i = i0; i < i1; ++i)
        for (int32_t j = j0; j < j1; ++j) {
            const size_t c = size_t(i) * size_t(h) + size_t(j);
            if (pMask && pMask[c] == 0.0f)
                continue;
            // Shrinks the offset from the centre by S, then turns it into source axes. At a
            // quarter turn and S = 1, the cell one to the right of the centre reads the source one
            // row further down.
            const float U = (float(j) - cx) * iS, V = (float(i) - cy) * iS;
            const float v = pSrc->Sample(U * co - V * si + fL, U * si + V * co + fL, 0.0f);
            pOut[c] = combine(pOut[c], A + M * v);
        }
    return 0;
}

}  // namespace

// Methods called on an existing grid; the null pair ends the list. The four circle names share one
// template, so a change there reaches all of them.
const luaL_Reg g_GridShapeMethods[] = {
    {"IntersectPtSegment", l_IntersectPtSegment},
    {"AddCircle", l_GridCircleOp<EGridCircleOp::Add>},
    {"MaxCircle", l_GridCircleOp<EGridCircleOp::Max>},
    {"ClampCircle", l_GridCircleOp<EGridCircleOp::Clamp>},
    {"SetCircle", l_GridCircleOp<EGridCircleOp::Set>},
    {"RasterizeSegment", l_GridRasterizeSegment},
    {"RasterizeGrid", l_GridRasterizeGrid},
    {nullptr, nullptr}};

const luaL_Reg g_GridShapeLib[] = {
    LuaBind<"GridRectMask", GridRectMask, "ORB::lua_GridRectMask", LuaNeutral::Nil>,
    {"SmoothCircle", l_SmoothCircle},
    {"GridDirection", l_GridDirection},
    {"GridCone", l_GridCone},
    {nullptr, nullptr}};

}  // namespace ORB
