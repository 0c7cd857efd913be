// The select, logic and two-parameter operators of the grid script type: clamp, muldiv, replace, band, mask, negate, abs, oneminus, the logic operations and paint, as new grids and in place.
#include "Orb/Grid/GridDispatch_Local.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Grid/GridValueKernels.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Connects the Lua operators to the grid dispatchers. Each binding reads and checks its arguments,
// then hands GridRunAndPush a callback that writes the result into out, which is a new grid or,
// with bInPlace, the first argument. The callback pairs an op, whose lanes serve Float32, with
// kernel tables for the integer packings and lets the dispatcher choose between them. The
// operators are template arguments, so one function body yields many entries of the method table
// at the end.
const char s_szTwoParams[] = "ORB::lua_GridTwoParamsOp";
const char s_szUnary[] = "ORB::lua_GridUnaryOp";
const char s_szUnaryLogic[] = "ORB::lua_GridUnaryLogic";
const char s_szBinaryLogic[] = "ORB::lua_GridBinaryLogic";
const char s_szPaint[] = "ORB::lua_GridPaint";

enum class ETwo { Clamp, MulDiv, Replace, Band, Mask };

// Shared body of the five operators with two integer parameters. Only the grid is required; p1, p2
// and nScale each fall back to kGridScale, so a bare muldiv multiplies and divides by the same
// number.
template <ETwo Op, bool bInPlace>
int l_GridTwoParamsOp(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    int32_t p1 = kGridScale, p2 = kGridScale, nScale = kGridScale;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, int, int, int>(L, 1, pGrid, p1, p2, nScale);
    if (args.m_szError)
        return LuaFail(L, s_szTwoParams, args.m_szError, GridNeutral(bInPlace));
    // Negative scales are accepted; only the Float32 lanes use the scale.
    if (nScale == 0)
        return LuaFail(L, s_szTwoParams, "scale", GridNeutral(bInPlace));
    // The common tail of all branches: the caller supplies the op built from p1, p2 and nScale
    // together with its matching kernel tables. Op and tables must belong together, since Float32
    // and integer grids would otherwise get different operations.
    auto run = [&](const auto& op, const auto& kernels) {
        return GridRunAndPush<true>(L, s_szTwoParams, *pGrid, bInPlace,
                              [&](BaseGrid& out) { GridUnaryDispatch(out, *pGrid, op, kernels); });
    };
    const GridSelectKernels& k = g_GridSelectKernels;
    if constexpr (Op == ETwo::Clamp) {
        // The clamp tables sit beside those of abs in g_GridAbsClampKernels, while the other four
        // operators take theirs from k.
        return run(GridOp::Clamp(p1, p2, nScale),
                   GridOneKernels<GridOp::Clamp>{g_GridAbsClampKernels.m_Clamp, g_GridAbsClampKernels.m_Clamp3});
    } else if constexpr (Op == ETwo::MulDiv) {
        // An integer division by 0 is refused; Float32 keeps the infinite factor.
        if (p2 == 0 && pGrid->m_packing != TAV::Float32)
            return LuaFail(L, s_szTwoParams, g_szGridDivisor, GridNeutral(bInPlace));
        // A p2 of 0 gets this far on a Float32 grid only, so the integer kernels do not meet a
        // zero divisor from here.
        return run(GridOp::MulDiv(p1, p2, nScale), GridOneKernels<GridOp::MulDiv>{k.m_MulDiv, k.m_MulDiv3});
    } else if constexpr (Op == ETwo::Replace) {
        return run(GridOp::Replace(p1, p2, nScale), GridOneKernels<GridOp::Replace>{k.m_Replace, k.m_Replace3});
    } else if constexpr (Op == ETwo::Band) {
        return run(GridOp::Band(p1, p2, nScale), GridOneKernels<GridOp::Band>{k.m_Band, k.m_Band3});
    } else {
        return run(GridOp::Mask(p1, p2, nScale), GridOneKernels<GridOp::Mask>{k.m_Mask, k.m_Mask3});
    }
}

enum class EUnary { Negate, Abs, OneMinus, Not };

// Shared body of the operators without parameters. The method table registers the negate form
// twice, as a method and as the Lua metamethod for unary minus, which is why its argument reading
// differs from the rest.
template <EUnary Op, bool bInPlace>
int l_GridUnaryOp(lua_State* L)
{
    // lnot reports its errors under the logic name, the other three under the unary one.
    const char* szBinding = Op == EUnary::Not ? s_szUnaryLogic : s_szUnary;
    BaseGrid* pGrid = nullptr;
    // Unary minus passes its operand twice, so negate ignores a second argument.
    LuaArgs args = Op == EUnary::Negate ? ReadLuaArgsOpt<BaseGrid*>(L, 1, pGrid) : ReadLuaArgs<BaseGrid*>(L, pGrid);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, GridNeutral(bInPlace));
    return GridRunAndPush<true>(L, szBinding, *pGrid, bInPlace, [&](BaseGrid& out) {
        // Negate, abs and lnot have nothing to pass to the integer kernels and hand over an empty
        // GridNoRecord. For oneminus the op carries the constant 1 and is itself the record, so
        // that call has one argument fewer.
        if constexpr (Op == EUnary::Negate)
            GridUnaryDispatch(out, *pGrid, GridOp::Negate(), GridNoRecord(),
                              GridOneKernels<GridNoRecord>{g_GridUnaryKernels.m_Negate, g_GridUnaryKernels.m_Negate2});
        else if constexpr (Op == EUnary::Abs)
            GridUnaryDispatch(out, *pGrid, GridOp::Abs(), GridNoRecord(),
                              GridOneKernels<GridNoRecord>{g_GridAbsClampKernels.m_Abs, g_GridAbsClampKernels.m_Abs3});
        else if constexpr (Op == EUnary::OneMinus)
            GridUnaryDispatch(out, *pGrid, GridOp::ConstMinus(1),
                              GridOneKernels<GridOp::ConstMinus>{g_GridSelectKernels.m_ConstMinus,
                                                                 g_GridSelectKernels.m_ConstMinus3});
        else
            GridUnaryDispatch(out, *pGrid, GridOp::ZeroMask(), GridNoRecord(),
                              GridOneKernels<GridNoRecord>{g_GridRowKernels.m_Not, g_GridRowKernels.m_Not2});
    });
}

// Bitwise on the lane patterns: logic on 0.0 / 1.0 grids and on the all-ones pattern of lnot.
struct LaneAnd {
    // Patterns are combined, not truth values. 1.0 & 1.0 stays 1.0, and all ones & 1.0 gives 1.0,
    // but 1.0 (0x3F800000) and 2.0 (0x40000000) share no bit and give 0.0. Operands should
    // therefore be 0.0 / 1.0 grids or results of lnot.
    GridLanes Lanes(GridLanes a, GridLanes b) const { return a & b; }
};
struct LaneOr {
    // 0.0 has no bits set and leaves the other operand as it is, so 0.0 | 1.0 is 1.0.
    GridLanes Lanes(GridLanes a, GridLanes b) const { return a | b; }
};
struct LaneXor {
    // Equal patterns cancel to 0.0, and a 0.0 operand leaves the other one unchanged.
    GridLanes Lanes(GridLanes a, GridLanes b) const { return a ^ b; }
};

enum class ELogic { And, Or, Xor };

// Combines two grids of equal side cell by cell. Their packings are not compared here, as the
// kernel tables cover mixed integer pairs. In place the first operand takes the result and the
// second is only read.
template <ELogic Op, bool bInPlace>
int l_GridBinaryLogic(lua_State* L)
{
    BaseGrid* pA = nullptr;
    BaseGrid* pB = nullptr;
    LuaArgs args = ReadLuaArgs<BaseGrid*, BaseGrid*>(L, pA, pB);
    if (args.m_szError)
        return LuaFail(L, s_szBinaryLogic, args.m_szError, GridNeutral(bInPlace));
    if (pA->m_uSize != pB->m_uSize)
        return LuaFail(L, s_szBinaryLogic, g_szGridSameSide, GridNeutral(bInPlace));
    // The dispatcher receives the addresses of these tables, which stay valid because
    // g_GridUnaryKernels is a global constant.
    const GridUnaryKernels& k = g_GridUnaryKernels;
    return GridRunAndPush<true>(L, s_szBinaryLogic, *pA, bInPlace, [&](BaseGrid& out) {
        if constexpr (Op == ELogic::And)
            GridBinaryDispatch(out, *pA, *pB, LaneAnd(), GridNoRecord(), GridPairKernels<GridNoRecord>{&k.m_And, &k.m_And3});
        else if constexpr (Op == ELogic::Or)
            GridBinaryDispatch(out, *pA, *pB, LaneOr(), GridNoRecord(), GridPairKernels<GridNoRecord>{&k.m_Or, &k.m_Or3});
        else
            GridBinaryDispatch(out, *pA, *pB, LaneXor(), GridNoRecord(), GridPairKernels<GridNoRecord>{&k.m_Xor, &k.m_Xor3});
    });
}

// Every cell becomes the value: integer packings by the fill rule, Float32 lanes K.
void PaintAll(BaseGrid& out, const GridOp::Paint& op)
{
    uint32_t n = GridCells(out);
    if (out.m_packing == TAV::Float32) {
        // Each Store writes four floats, so the buffer must reach the next multiple of four cells:
        // with 9 cells the last store covers 8 to 11.
        for (uint32_t i = 0; i < n; i += 4)
            op.m_K.Store(static_cast<float*>(out.m_pData) + i);
        return;
    }
    // Float32 has returned above, so the table is indexed by the integer and bit packings alone.
    g_GridRowKernels.m_Fill[GridPackingIndex(out.m_packing)](out.m_pData, int32_t(n), op);
}

// Sets every cell to a value, or only those where a mask grid is nonzero. The mask is optional and
// stands before the value, so the type of argument 2 decides how the rest is read.
template <bool bInPlace>
int l_GridPaint(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    BaseGrid* pMask = nullptr;
    int32_t nValue = 0, nScale = kGridScale;
    BaseGrid* pProbe = nullptr;
    // A null result from CheckGridArg means argument 2 is a grid. pProbe serves this test alone;
    // the mask itself is read into pMask below, and then three arguments are required instead of
    // two.
    bool bMasked = lua_gettop(L) >= 2 && CheckGridArg(L, 2, pProbe) == nullptr;
    LuaArgs args = bMasked ? ReadLuaArgsOpt<BaseGrid*, BaseGrid*, int, int>(L, 3, pGrid, pMask, nValue, nScale)
                           : ReadLuaArgsOpt<BaseGrid*, int, int>(L, 2, pGrid, nValue, nScale);
    if (args.m_szError)
        return LuaFail(L, s_szPaint, args.m_szError, GridNeutral(bInPlace));
    if (nScale < 1)
        return LuaFail(L, s_szPaint, "scale > 0", GridNeutral(bInPlace));
    // A mask of another side would be read past its end.
    if (pMask && pMask->m_uSize != pGrid->m_uSize)
        return LuaFail(L, s_szPaint, g_szGridSameSide, GridNeutral(bInPlace));
    // One op serves both ways of painting: the integer kernels take the value from it, and the
    // Float32 path its lanes m_K.
    GridOp::Paint op(nValue, nScale);
    return GridRunAndPush(L, s_szPaint, *pGrid, bInPlace, [&](BaseGrid& out) {
        // With a mask the source is an operand too, because cells under a zero mask keep their old
        // value. Without one nothing of the source survives, so PaintAll needs only out.
        if (pMask)
            GridBinaryDispatch(out, *pGrid, *pMask, op,
                               GridPairKernels<GridOp::Paint>{&g_GridRowKernels.m_Paint, &g_GridRowKernels.m_Paint3});
        else
            PaintAll(out, op);
    });
}

}  // namespace

// In the order of the grid type's method table; "__unm" and "negate" hold one function.
const luaL_Reg g_GridSelectMethods[] = {
    {"__unm", l_GridUnaryOp<EUnary::Negate, false>},
    {"clamp", l_GridTwoParamsOp<ETwo::Clamp, false>},
    {"muldiv", l_GridTwoParamsOp<ETwo::MulDiv, false>},
    {"replace", l_GridTwoParamsOp<ETwo::Replace, false>},
    {"band", l_GridTwoParamsOp<ETwo::Band, false>},
    {"mask", l_GridTwoParamsOp<ETwo::Mask, false>},
    {"abs", l_GridUnaryOp<EUnary::Abs, false>},
    {"negate", l_GridUnaryOp<EUnary::Negate, false>},
    {"oneminus", l_GridUnaryOp<EUnary::OneMinus, false>},
    {"paint", l_GridPaint<false>},
    {"lnot", l_GridUnaryOp<EUnary::Not, false>},
    {"land", l_GridBinaryLogic<ELogic::And, false>},
    {"lor", l_GridBinaryLogic<ELogic::Or, false>},
    {"lxor", l_GridBinaryLogic<ELogic::Xor, false>},
    {"abs_i", l_GridUnaryOp<EUnary::Abs, true>},
    {"negate_i", l_GridUnaryOp<EUnary::Negate, true>},
    {"oneminus_i", l_GridUnaryOp<EUnary::OneMinus, true>},
    {"clamp_i", l_GridTwoParamsOp<ETwo::Clamp, true>},
    {"muldiv_i", l_GridTwoParamsOp<ETwo::MulDiv, true>},
    {"replace_i", l_GridTwoParamsOp<ETwo::Replace, true>},
    {"band_i", l_GridTwoParamsOp<ETwo::Band, true>},
    {"mask_i", l_GridTwoParamsOp<ETwo::Mask, true>},
    {"paint_i", l_GridPaint<true>},
    {"lnot_i", l_GridUnaryOp<EUnary::Not, true>},
    {"land_i", l_GridBinaryLogic<ELogic::And, true>},
    {"lor_i", l_GridBinaryLogic<ELogic::Or, true>},
    {"lxor_i", l_GridBinaryLogic<ELogic::Xor, true>},
    {nullptr, nullptr}};

}  // namespace ORB
