// The arithmetic operators of the grid script type: add, subtract, multiply, divide, minimum, maximum and the negated add, as new grids and in place, over every pair of packings.
#include "Orb/Grid/GridDispatch_Local.h"
#include "Orb/Grid/GridLua_Local.h"
#include "Orb/Grid/GridValueKernels.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {
namespace {

// Every operator fails under this one name, so an error raised by add_i and one raised by __div
// differ only in their message text.
const char s_szBinding[] = "ORB::lua_GridBinaryOp";
const char s_szScale[] = "scale > 0";
// g1 and g2 in this text are pA and pB in l_GridBinaryOp.
const char s_szSides[] = "g1->m_uSize == g2->m_uSize";
const char s_szInvalid[] = "!\"Invalid parameters!\"";

// A compile-time selector: each value picks an Arith specialisation, and together with bInPlace it
// yields a separate Lua function, so no operator is chosen at run time.
enum class EArith { Add, Sub, Mul, Div, Min, Max, AddNeg };

// The functors and kernels of each operation; an operation without a form has no member for it.
template <EArith Op>
struct Arith;
// Plain serves two grids with nMul equal to nDiv, Scaled two grids with any other ratio, and Value
// a grid with a number. The kernels are returned by functions, so the set is read when an operator
// runs. Pair forms hand over addresses of the set's members, the value form the members
// themselves.
template <>
struct Arith<EArith::Add> {
    using Plain = GridOp::Add;
    using Scaled = GridOp::AddScaled;
    using Value = GridOp::AddValue;
    static GridPairKernels<Plain> PlainKernels() { return {&g_GridIntOpSet.m_Add, &g_GridIntOpSet.m_Add3}; }
    static GridPairKernels<Scaled> ScaledKernels() { return {&g_GridIntOpSet.m_AddScaled, &g_GridIntOpSet.m_AddScaled3}; }
    static GridOneKernels<Value> ValueKernels() { return {g_GridIntOpSet.m_AddValue, g_GridIntOpSet.m_AddValue3}; }
};
template <>
struct Arith<EArith::Sub> {
    using Plain = GridOp::Sub;
    using Scaled = GridOp::SubScaled;
    using Value = GridOp::SubValue;
    static GridPairKernels<Plain> PlainKernels() { return {&g_GridIntOpSet.m_Sub, &g_GridIntOpSet.m_Sub3}; }
    static GridPairKernels<Scaled> ScaledKernels() { return {&g_GridIntOpSet.m_SubScaled, &g_GridIntOpSet.m_SubScaled3}; }
    static GridOneKernels<Value> ValueKernels() { return {g_GridIntOpSet.m_SubValue, g_GridIntOpSet.m_SubValue3}; }
};
template <>
struct Arith<EArith::Mul> {
    using Plain = GridOp::Mul;
    using Scaled = GridOp::MulScaled;
    using Value = GridOp::MulValue;
    static GridPairKernels<Plain> PlainKernels() { return {&g_GridIntOpSet.m_Mul, &g_GridIntOpSet.m_Mul3}; }
    static GridPairKernels<Scaled> ScaledKernels() { return {&g_GridIntOpSet.m_MulScaled, &g_GridIntOpSet.m_MulScaled3}; }
    static GridOneKernels<Value> ValueKernels() { return {g_GridIntOpSet.m_MulValue, g_GridIntOpSet.m_MulValue3}; }
};
template <>
struct Arith<EArith::Div> {
    using Plain = GridOp::Div;
    using Scaled = GridOp::DivScaled;
    using Value = GridOp::DivValue;
    static GridPairKernels<Plain> PlainKernels() { return {&g_GridIntOpSet.m_Div, &g_GridIntOpSet.m_Div3}; }
    static GridPairKernels<Scaled> ScaledKernels() { return {&g_GridIntOpSet.m_DivScaled, &g_GridIntOpSet.m_DivScaled3}; }
    static GridOneKernels<Value> ValueKernels() { return {g_GridIntOpSet.m_DivValue, g_GridIntOpSet.m_DivValue3}; }
};
// Scaled is void because a ratio has no form here: two grids with 1 and 2 end in s_szInvalid,
// while 2 and 2 still run Plain. ScaledKernels can be absent because the branch naming it is
// discarded at compile time.
template <>
struct Arith<EArith::Min> {
    using Plain = GridOp::Min;
    using Scaled = void;
    using Value = GridOp::MinValue;
    static GridPairKernels<Plain> PlainKernels() { return {&g_GridMinMaxSet.m_Min, &g_GridMinMaxSet.m_Min3}; }
    static GridOneKernels<Value> ValueKernels() { return {g_GridMinMaxSet.m_MinValue, g_GridMinMaxSet.m_MinValue3}; }
};
template <>
struct Arith<EArith::Max> {
    using Plain = GridOp::Max;
    using Scaled = void;
    using Value = GridOp::MaxValue;
    static GridPairKernels<Plain> PlainKernels() { return {&g_GridMinMaxSet.m_Max, &g_GridMinMaxSet.m_Max3}; }
    static GridOneKernels<Value> ValueKernels() { return {g_GridMinMaxSet.m_MaxValue, g_GridMinMaxSet.m_MaxValue3}; }
};
// Only the grid-and-number form exists. Two grids pass argument reading but then always fail: on
// their sides, on a zero divisor, or with s_szInvalid.
template <>
struct Arith<EArith::AddNeg> {
    using Plain = void;
    using Scaled = void;
    using Value = GridOp::ValueSub;
    static GridOneKernels<Value> ValueKernels() { return {g_GridIntOpSet.m_ValueSub, g_GridIntOpSet.m_ValueSub3}; }
};

// Checks in order: the argument forms, the scale, the sides, the divisor, the supported form.
template <EArith Op, bool bInPlace>
int l_GridBinaryOp(lua_State* L)
{
    using A = Arith<Op>;
    BaseGrid* pA = nullptr;
    BaseGrid* pB = nullptr;
    // Equal defaults make a call that gives just two grids take the plain path below.
    int32_t nMul = 1, nDiv = 1;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, BaseGrid*, int, int>(L, 2, pA, pB, nMul, nDiv);
    // A failed two-grid read is not yet an error: the arguments are read again as a grid and a
    // number. If that fails too, only the second message is reported, even when the script passed
    // two grids and a bad ratio. Both forms want the grid first, so 2 + g matches neither.
    if (args.m_szError) {
        int32_t nValue = 0, nScale = kGridScale;
        args = ReadLuaArgsOpt<BaseGrid*, int, int>(L, 2, pA, nValue, nScale);
        if (args.m_szError)
            return LuaFail(L, s_szBinding, args.m_szError, GridNeutral(bInPlace));
        // Zero and negative scales are both refused before the functor is built, which is stricter
        // than the two-grid form, where only a zero divisor is refused.
        if (nScale <= 0)
            return LuaFail(L, s_szBinding, s_szScale, GridNeutral(bInPlace));
        typename A::Value op(nValue, nScale);
        // The lambda holds op and pA by reference, so it must run before this function returns and
        // must not be stored.
        return GridRunAndPush<true>(L, s_szBinding, *pA, bInPlace,
                              [&](BaseGrid& out) { GridUnaryDispatch(out, *pA, op, A::ValueKernels()); });
    }
    // Cells are paired by index x + y × side, so an index names the same cell in both grids only
    // when the sides match; a smaller pB would also be read past its end. Packings may differ.
    if (pA->m_uSize != pB->m_uSize)
        return LuaFail(L, s_szBinding, s_szSides, GridNeutral(bInPlace));
    // Equal numbers count as a ratio of one, so 3 and 3 run the same kernels as 1 and 1. The test
    // precedes the divisor check, so 0 and 0 also come here.
    if (nMul == nDiv) {
        // The void case must be settled at compile time, since declaring an op of type void would
        // not compile.
        if constexpr (std::is_void_v<typename A::Plain>) {
            return LuaFail(L, s_szBinding, s_szInvalid, GridNeutral(bInPlace));
        } else {
            typename A::Plain op;
            return GridRunAndPush<true>(L, s_szBinding, *pA, bInPlace,
                                  [&](BaseGrid& out) { GridBinaryDispatch(out, *pA, *pB, op, A::PlainKernels()); });
        }
    }
    // Only unequal pairs get here, so 3 and 0 is refused, while a negative divisor goes on to the
    // functor.
    if (nDiv == 0)
        return LuaFail(L, s_szBinding, g_szGridDivisor, GridNeutral(bInPlace));
    if constexpr (std::is_void_v<typename A::Scaled>) {
        return LuaFail(L, s_szBinding, s_szInvalid, GridNeutral(bInPlace));
    } else {
        // The ratio travels inside the functor, so 1 and 2 build op(1, 2), and the kernels come
        // from the scaled members of the same set.
        typename A::Scaled op(nMul, nDiv);
        return GridRunAndPush<true>(L, s_szBinding, *pA, bInPlace,
                              [&](BaseGrid& out) { GridBinaryDispatch(out, *pA, *pB, op, A::ScaledKernels()); });
    }
}

}  // namespace

// In the order of the grid type's method table; "min" appears twice and the later entry, the
// two-grid minimum that "__lt" also holds, is the one scripts reach.
const luaL_Reg g_GridArithMethods[] = {
    {"__add", l_GridBinaryOp<EArith::Add, false>},
    {"__mul", l_GridBinaryOp<EArith::Mul, false>},
    {"__sub", l_GridBinaryOp<EArith::Sub, false>},
    {"__div", l_GridBinaryOp<EArith::Div, false>},
    {"__lt", l_GridBinaryOp<EArith::Min, false>},
    {"min", l_GridUnaryIdentity},
    {"max", l_GridBinaryOp<EArith::Max, false>},
    {"min", l_GridBinaryOp<EArith::Min, false>},
    {"addneg", l_GridBinaryOp<EArith::AddNeg, false>},
    {"add_i", l_GridBinaryOp<EArith::Add, true>},
    {"sub_i", l_GridBinaryOp<EArith::Sub, true>},
    {"mul_i", l_GridBinaryOp<EArith::Mul, true>},
    {"div_i", l_GridBinaryOp<EArith::Div, true>},
    {"max_i", l_GridBinaryOp<EArith::Max, true>},
    {"min_i", l_GridBinaryOp<EArith::Min, true>},
    {"addneg_i", l_GridBinaryOp<EArith::AddNeg, true>},
    {nullptr, nullptr}};

}  // namespace ORB
