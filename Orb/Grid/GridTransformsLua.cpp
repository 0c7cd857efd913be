// The geometry bindings of the grid script type: resize, rotate, extend, crop, frame and perturb.
#include <cstring>

#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Grid/GridTransforms.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Tav/Core/crCaseFold.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Lets Lua scripts call the grid transforms as methods of a grid. The handwritten bindings read
// their arguments, report bad ones through LuaFail, check what a transform leaves to its caller
// and push the result; rotate has its arguments and result handled by LuaBind. Frame and perturb
// are templates on bInPlace: one form returns a new grid, the other changes argument 1 and pushes
// it back. The table near the end ties script names to functions.
const char s_szResizeFailed[] = "Grid resize failed";
const char s_szTransformSide[] = "size >= 0 && size <= 32767";

int l_GridResize(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridResize";
    BaseGrid* pGrid = nullptr;
    int32_t nSize = 0;
    bool bInterpolate = true;
    // The 2 is the number of arguments that must be present; the initial values above stand in for
    // those left out, so interpolation is on by default.
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, bool>(L, 2, pGrid, nSize, bInterpolate);
    if (args.m_szError) {
        // A bad argument does not produce nil: LuaFail adds no value of its own, and the grid
        // argument is handed back as the result.
        LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nothing);
        return GridPushArgAsRead(L, pGrid);
    }
    BaseGrid* pOut = GridResize(*pGrid, nSize, bInterpolate);
    if (!pOut)
        return LuaFail(L, szBinding, s_szResizeFailed, LuaNeutral::Nil);
    return PushGrid(L, pOut);
}

// A size left out becomes −1, which asks GridRotate for the side that holds the whole turn; an
// explicit negative size does the same. Zero scale is caught first so that it is reported as
// nScale and not as a bad side.
LuaResult<BaseGrid*> GridRotateTo(BaseGrid* pGrid, int32_t nAngle, std::optional<int32_t> nSize,
                                  std::optional<int32_t> nDefault, std::optional<int32_t> nScaleArg)
{
    const int32_t nScale = nScaleArg.value_or(kGridScale);
    if (nScale == 0)
        return LuaFailure{"nScale"};
    BaseGrid* pOut = GridRotate(*pGrid, nAngle, nSize.value_or(-1), nDefault.value_or(0), nScale);
    if (!pOut)
        return LuaFailure{s_szTransformSide};
    return pOut;
}

int l_GridExtend(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridExtend";
    BaseGrid* pGrid = nullptr;
    int32_t nSize = 0, nValue = 0, nScale = kGridScale;
    bool bCentred = false;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int, bool>(L, 2, pGrid, nSize, nValue, nScale, bCentred);
    if (args.m_szError) {
        LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nothing);
        return GridPushArgAsRead(L, pGrid);
    }
    BaseGrid* pOut = GridExtend(*pGrid, nSize, nValue, nScale, bCentred);
    if (!pOut)
        return LuaFail(L, szBinding, s_szTransformSide, LuaNeutral::Nil);
    return PushGrid(L, pOut);
}

int l_GridCrop(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridCrop";
    BaseGrid* pGrid = nullptr;
    int32_t x = 0, y = 0, nSize = 0;
    bool bCentred = false;
    LuaArgs args;
    // A number in second place selects x, y, size; anything else must be a Point, even a numeric
    // string, since lua_type reports that as a string. The number form needs one argument more.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        args = ReadLuaArgsOpt<BaseGrid*, int, int, int, bool>(L, 4, pGrid, x, y, nSize, bCentred);
    } else {
        TAV::Point* pPoint = nullptr;
        args = ReadLuaArgsOpt<BaseGrid*, TAV::Point*, int, bool>(L, 3, pGrid, pPoint, nSize, bCentred);
        // pPoint may be followed only once the read has succeeded; until then it can still be
        // null.
        if (!args.m_szError) {
            x = pPoint->x;
            y = pPoint->y;
        }
    }
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nil);
    // A torus of no cells has nothing to read, and a window needs at least one cell.
    if (pGrid->m_uSize == 0)
        return LuaFail(L, szBinding, "gSrc->m_uSize > 0", LuaNeutral::Nil);
    if (nSize < 1)
        return LuaFail(L, szBinding, "size > 0", LuaNeutral::Nil);
    int64_t n = pGrid->m_uSize;
    // Centred, a window of 4 in a side of 8 shifts by 2. A window of 12 shifts by −2, which wrap
    // turns into 6 when the coordinate is 0.
    int64_t nShift = bCentred ? (n - nSize) / 2 : 0;
    // Reduced modulo n here, so no coordinate sum can overflow; the cells read are the same.
    auto wrap = [n](int64_t v) { return int32_t(((v % n) + n) % n); };
    BaseGrid* pOut = GridCrop(*pGrid, wrap(x + nShift), wrap(y + nShift), nSize);
    // When no grid could be made, the script receives no value at all rather than nil.
    if (!pOut)
        return 0;
    return PushGrid(L, pOut);
}

template <bool bInPlace>
int l_GridFrame(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridFrame";
    BaseGrid* pGrid = nullptr;
    int32_t nWidth = 0, nValue = 100, nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int>(L, 2, pGrid, nWidth, nValue, nScale);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridNeutral(bInPlace));
    // GridFrame divides by the scale without a check of its own, so this must come before either
    // call.
    if (nScale < 1)
        return LuaFail(L, szBinding, "scale > 0", GridNeutral(bInPlace));
    if (bInPlace) {
        GridFrame(*pGrid, nWidth, nValue, nScale);
        return GridPushFirstArg(L);
    }
    // GridFrame writes into the grid it is given, so the copying form frames a clone and leaves
    // the argument unchanged.
    BaseGrid* pOut = pGrid->Clone();
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
    GridFrame(*pOut, nWidth, nValue, nScale);
    return PushGrid(L, pOut);
}

template <bool bInPlace>
int l_GridPerturb(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridPerturb";
    BaseGrid *pGrid = nullptr, *pDx = nullptr, *pDy = nullptr;
    int32_t nAmount = 0, nScale = 1000;
    const char* szMode = "";
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, BaseGrid*, int, const char*, int>(L, 4, pGrid, pDx, pDy, nAmount,
                                                                                         szMode, nScale);
    const char* szReason = args.m_szError;
    if (!szReason) {
        // GridPerturb uses one index for all grids and reads their data as floats unchecked, so
        // sides and packings must be settled here. Only the first failed condition is reported.
        if (pGrid->m_uSize != pDx->m_uSize)
            szReason = "gSrc->m_uSize == gPerturbX->m_uSize";
        else if (pGrid->m_uSize != pDy->m_uSize)
            szReason = "gSrc->m_uSize == gPerturbY->m_uSize";
        else if (pGrid->m_packing != TAV::Float32)
            szReason = "gSrc->m_packing == TAV::Float32";
        else if (pDx->m_packing != TAV::Float32)
            szReason = "gPerturbX->m_packing == TAV::Float32";
        else if (pDy->m_packing != TAV::Float32)
            szReason = "gPerturbY->m_packing == TAV::Float32";
        else if (nScale < 1)
            szReason = "nScale > 0";
    }
    if (szReason)
        return LuaFail(L, szBinding, szReason, GridNeutral(bInPlace));
    // With no reach every cell would be read from its own place, so the source itself is the
    // answer. The test follows the checks, so wrong arguments fail for a zero amount too.
    if (nAmount == 0) {
        if (bInPlace)
            return GridPushFirstArg(L);
        BaseGrid* pCopy = pGrid->Clone();
        return pCopy ? PushGrid(L, pCopy) : LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
    }
    // Any other text, including the empty default, selects Mirror.
    EGridPerturb mode = TAV::EqualNoCaseAscii(szMode, "clamp")    ? EGridPerturb::Clamp
                        : TAV::EqualNoCaseAscii(szMode, "smooth") ? EGridPerturb::Smooth
                                                                  : EGridPerturb::Mirror;
    BaseGrid* pOut = CreateGrid(TAV::Float32, int32_t(pGrid->m_uSize));
    if (!pOut)
        return LuaFail(L, szBinding, g_szGridNoMemory, GridNeutral(bInPlace));
    // An amount of 500 at the default scale of 1000 gives 0.5, a reach of half the side.
    GridPerturb(*pOut, *pGrid, *pDx, *pDy, float(nAmount) / float(nScale), mode);
    if (!bInPlace)
        return PushGrid(L, pOut);
    // The in-place form also needs a second grid, because displaced reads could hit cells already
    // overwritten. Both grids share packing and side, so the source's buffer size fits the copy,
    // after which the scratch grid is freed.
    std::memcpy(pGrid->m_pData, pOut->m_pData, pGrid->m_uBufferSize);
    delete pOut;
    return GridPushFirstArg(L);
}

}  // namespace

int GridPushArgAsRead(lua_State* L, BaseGrid* pGrid)
{
    // A null pointer means that reading stopped before the grid was stored, so argument 1 is tried
    // once more on its own.
    if (!pGrid)
        CheckGridArg(L, 1, pGrid);
    return PushGrid(L, pGrid);
}

// The null pair closes the list, as luaL_Reg arrays require, so new methods go before it.
const luaL_Reg g_GridTransformMethods[] = {
    {"resize", l_GridResize},
    LuaBind<"rotate", GridRotateTo, "ORB::lua_GridRotate", LuaNeutral::Nil>,
    {"extend", l_GridExtend},
    {"crop", l_GridCrop},
    {"frame", l_GridFrame<false>},
    {"frame_i", l_GridFrame<true>},
    {"perturb", l_GridPerturb<false>},
    {"perturb_i", l_GridPerturb<true>},
    {nullptr, nullptr}};

}  // namespace ORB
