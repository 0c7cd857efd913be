// Tests of the select, logic and two-parameter grid operators through scripts: cell rules per packing, the mixed Float32 routes and the reports.
#include "support/GridLuaFixture.h"

namespace {

// One script with its expected outcome. Returned values are separated by spaces in szResults, and
// the cells of a grid by commas.
struct SelectCase {
    const char* szCode;
    const char* szResults;
    // Empty where no report is expected. Some entries hold just the function name and a colon,
    // others go on with the failed condition.
    const char* szReport;
};

using GridSelectLua = GridLuaFixture;

}  // namespace

// Results are computed wide and narrowed on storing: muldiv(3, 2) takes 100 to 150, which an 8-bit
// cell holds as -106. Division truncates toward zero, so -7 halves to -3.
TEST_F(GridSelectLua, TwoParameterRules)
{
    // With the bounds 10 and 5 reversed, clamp tests the lower one first and does not look again:
    // 3 and 7 become 10, while 12 and 10 become 5. band and mask leave out the low bound and
    // include the high one, so band(1, 3) keeps 2 and 3 but clears 1.
    const SelectCase cases[] = {
        {"return C(G(8, 1, {5}):clamp()), C(G(1, 1, {0}):clamp()), C(G(32, 2, {7}):clamp(), 100)", "100 1 100,100,100,100",
         ""},
        {"return C(G(16, 3, {3, 7, 12, 10, 5}):clamp(10, 5))", "10,10,5,5,10,10,10,10,10", ""},
        {"return C(G(8, 1, {0}):clamp(200, 300)), C(G(1, 2, {1, 0}):clamp(-5, -1))", "-56 1,1,1,1", ""},
        {"return C(G(32, 2, {1, 2, 3, 4}, 1):clamp(1, 3, -100), 100)", "-3,-3,-3,-3", ""},
        {"return C(G(8, 1, {100}):muldiv(3, 2)), C(G(16, 1, {30000}):muldiv(3, 2)), C(G(8, 1, {-7}):muldiv(1, 2))",
         "-106 -20536 -3", ""},
        {"return C(G(1, 1, {1}):muldiv(1, 2)), C(G(16, 1, {-9}):muldiv())", "0 -9", ""},
        {"return C(G(32, 1, {3}):muldiv(1, 0), 1)", "-2147483648", ""},
        {"return C(G(1, 2, {1, 0}):replace(0, 5)), C(G(1, 2, {1, 0}):replace(1, 0))", "1,1,1,1 0,0,0,0", ""},
        {"local g = grid(2) g:set(0, 0, 1, 3) return C(g:replace(1, 7, 3))", "2,0,0,0", ""},
        {"return C(G(1, 2, {1, 0, 1}):band(0, 1)), C(G(1, 2, {1, 0, 1}):band(1, 2))", "1,0,1,0 0,0,0,0", ""},
        {"return C(G(8, 2, {-1, 0, 1, 2}):mask(-1, 0)), C(G(8, 2, {-1, 0, 1, 2}):mask(0, 2))", "0,1,0,0 0,0,1,1", ""},
        {"return C(G(8, 2, {-100, 0, 100, 127}):band(0, 200)), C(G(32, 2, {1, 2, 3, 4}):band(1, 3, 1))",
         "0,0,100,127 0,2,3,0", ""},
    };
    // The scaled replace needs an exact float match: the cell was set to 1 / 3 and is found by
    // dividing 1 by 3 again. It then holds 7 / 3, which reads as 2.
    RunCases(cases);
}

// The most negative integers survive negate and abs unchanged, and oneminus computes 1 - cell, so
// -128 gives 129, stored as -127.
TEST_F(GridSelectLua, SignAndLogicRules)
{
    // lnot on a Float32 zero sets all 32 bits. That pattern is a NaN, which the script reads as
    // -2147483648, yet as a mask for land it passes 1.0 through intact. A product of -1 and 0 is
    // -0.0, whose sign bit is set, so lnot clears it.
    const SelectCase cases[] = {
        {"return C(-G(8, 2, {-128, 5, 0, 1})), C(G(16, 1, {-32768}):negate()), C(G(1, 2, {1, 0}):negate_i())",
         "-128,-5,0,-1 -32768 1,0,0,0", ""},
        {"return C(G(8, 2, {-128, -5, 0, 1}):abs()), C(G(16, 1, {-32768}):abs_i()), C(G(32, 1, {-3}):abs())",
         "-128,5,0,1 -32768 3", ""},
        {"return C(G(1, 2, {1, 0}):oneminus()), C(G(8, 1, {-128}):oneminus()), C(G(32, 1, {3}):oneminus_i())",
         "0,1,1,1 -127 -2", ""},
        {"return C(G(8, 2, {2, 0, 5}):land(G(8, 2, {3, -5, 0}))), C(G(8, 2, {2, 0, 5}):lor(G(8, 2, {3, -5, 0})))",
         "1,0,0,0 1,1,1,0", ""},
        {"return C(G(8, 2, {2, 5, 0}):lxor(G(8, 2, {3, 3}))), C(G(8, 1, {0}):lxor_i(G(16, 1, {256})))", "1,6,0,0 0",
         ""},
        {"return C(G(1, 2, {1, 0, 1}):lnot()), C(G(16, 2, {3, 0}):lnot_i()), C(G(8, 2, {3, 0}):lnot())",
         "0,1,0,1 0,1,1,1 0,1,1,1", ""},
        // Float32 logic works on bit patterns: 1.0 AND 2.0 is +0.0, lnot marks only +0.0.
        {"return C(G(32, 1, {1}):land(G(32, 1, {2})))", "0", ""},
        {"local n = grid(2):lnot() local m = (G(32, 2, {-1, -1, -1, -1}) * grid(2)):lnot() "
         "return C(n), C(m), C(n:land(G(32, 2, {1, 1, 1, 1})))",
         "-2147483648,-2147483648,-2147483648,-2147483648 0,0,0,0 1,1,1,1", ""},
        {"return C(G(1, 2, {1, 0, 1, 0}):lor_i(G(1, 2, {1, 1, 0, 0}))), C(G(1, 2, {1, 0}):land_i(G(32, 2, {1, 1})))",
         "1,1,1,0 1,0,0,0", ""},
    };
    RunCases(cases);
}

// The painted number is divided by the scale for Float32 but taken as it is by integer grids,
// where 150 becomes -106 in 8 bits and 1 in a bit.
TEST_F(GridSelectLua, Paint)
{
    // A Float32 mask sends an integer grid through Float32. The 150 then counts as 1.5 and is
    // stored as 2, and the unpainted -32768 comes back as -32767, so cells outside the mask can
    // change too.
    const SelectCase cases[] = {
        {"return C(grid(2):paint(150), 100), C(grid(2, 16):paint(150)), C(grid(2, 8):paint(150)), "
         "C(grid(2, 1):paint(150)), C(G(1, 1, {1}):paint(0))",
         "150,150,150,150 150,150,150,150 -106,-106,-106,-106 1,1,1,1 0", ""},
        {"local g = G(16, 2, {7, -32768, 7, 7}) g:paint_i(G(32, 2, {1, 0, 0, 1}), 150) return C(g)",
         "2,-32767,7,2", ""},
        {"return C(G(16, 2, {7, 7, 7, 7}):paint(G(8, 2, {1, 0, -1, 0}), 9)), C(G(32, 2, {1, 1}):paint(G(1, 2, {0, 1}), 300))",
         "9,7,9,7 1,3,0,0", ""},
        {"return C(grid(2, 1):paint(G(8, 2, {1}), -1)), C(grid(2, 1):paint(G(32, 2, {1}), -1))", "1,0,0,0 0,0,0,0", ""},
    };
    RunCases(cases);
}

// After a failed check the plain operators return nil, while the in-place ones return the same
// grid with its cells untouched, which rawequal and the cell value confirm.
TEST_F(GridSelectLua, ChecksAndNeutralResults)
{
    // A zero divisor is reported for integer grids, whereas the Float32 case in TwoParameterRules
    // divides by zero without a report. A grid may be its own second operand: land_i turns 5 into
    // 1.
    const SelectCase cases[] = {
        {"return grid(2):paint(5, 0)", "nil", "ORB::lua_GridPaint: scale > 0"},
        {"return grid(2):paint(5, -1)", "nil", "ORB::lua_GridPaint: scale > 0"},
        {"return grid(2):paint(grid(3), 5)", "nil", "ORB::lua_GridPaint: grid1->m_uSize == grid2->m_uSize"},
        {"return grid(2):paint()", "nil", "ORB::lua_GridPaint: "},
        {"return grid(2):clamp(1, 2, 0)", "nil", "ORB::lua_GridTwoParamsOp: scale"},
        {"return grid(2):clamp(1, nil)", "nil", "ORB::lua_GridTwoParamsOp: "},
        {"local g = G(8, 1, {5}) return rawequal(g:muldiv_i(3, 0), g), C(g), G(16, 1, {1}):muldiv(1, 0)", "true 5 nil",
         "ORB::lua_GridTwoParamsOp: div != 0"},
        {"local g = G(8, 1, {5}) return rawequal(g:land_i(grid(3, 8)), g), C(g)", "true 5",
         "ORB::lua_GridBinaryLogic: grid1->m_uSize == grid2->m_uSize"},
        {"local g = G(8, 1, {5}) return C(g:land_i(g))", "1", ""},
        {"return grid(2):land(5)", "nil", "ORB::lua_GridBinaryLogic: "},
        {"return grid(2):abs(1), grid(2):oneminus(1)", "nil nil", "ORB::lua_GridUnaryOp: "},
        {"return grid(2):lnot(1)", "nil", "ORB::lua_GridUnaryLogic: "},
        {"return C(G(16, 1, {4}):negate(1))", "-4", ""},
    };
    RunCases(cases);
}
