// Tests of the arithmetic grid operators through scripts: results for the packing pairs, the Float32 lane rules, and the check order with its reports.
#include "support/GridLuaFixture.h"

namespace {

struct Case {
    // A Lua chunk. G(bits, side, cells, scale) builds a grid whose cells are divided by the scale,
    // and C(g, scale) turns one into text, its cells multiplied by the scale.
    const char* szCode;
    // The cells of one grid are joined by commas and several return values by spaces, so "-3 -44"
    // stands for two grids of one cell.
    const char* szResults;
    // Empty for rows that expect no report.
    const char* szReport;
};

using GridArithLua = GridLuaFixture;

}  // namespace

// The operation runs at 32 bits and the result is then cut to the cell width: 100 + 100 = 200 is
// stored in 8 bits as 200 - 256 = -56.
TEST_F(GridArithLua, IntegerPairsWrap)
{
    // Squaring -32768 and multiplying by 4 gives 2^32, which is 0 in 32 bits before the division
    // by 3; a wider intermediate would show up here. (30000 + 30000) * 2 / 3 = 40000 wraps to
    // -25536. max_i(200) compares before it narrows: 200 beats 5 and only then becomes -56.
    const Case cases[] = {
        {"return C(G(8, 1, {100}) + G(8, 1, {100}))", "-56", ""},
        {"return C(G(16, 1, {30000}) + G(16, 1, {30000}))", "-5536", ""},
        {"local a = G(16, 1, {-32768}) return C(a:mul_i(a, 4, 3))", "0", ""},
        {"local a = G(16, 1, {30000}) return C(a:__add(a, 2, 3))", "-25536", ""},
        {"return C(G(8, 1, {-7}) / G(8, 1, {2})), C(G(8, 1, {0}) - G(16, 1, {300}))", "-3 -44", ""},
        {"return C(G(8, 1, {5}):max_i(200)), C(G(16, 1, {5}):min_i(-40000)), C(G(8, 1, {5}):min(-200))",
         "-56 25536 56", ""},
        {"return C(G(8, 1, {0}):max(G(16, 1, {300}))), C(G(8, 1, {-3}):max(G(16, 1, {-300})))", "44 -3", ""},
        {"return C(G(16, 2, {1, 2, 3, 4}):addneg(10)), C(G(16, 2, {1, 2, 3, 4}) - 1)", "9,8,7,6 0,1,2,3", ""},
        // Zero divisors of integer cells give 0 and never trap.
        {"return C(G(16, 2, {5, -5, 0, 7}) / G(16, 2, {0, 0, 0, 1})), C(G(8, 1, {9}) / 0)", "0,0,0,7 0", ""},
    };
    RunCases(cases);
}

// On bits, + and max act as OR, - as XOR, and * and min as AND.
TEST_F(GridArithLua, BitAlgebra)
{
    // With a number the sum is formed first and any nonzero sum sets the bit, so adding -1
    // inverts: 1 - 1 = 0 and 0 - 1 = -1. With a Float32 operand only positive sums set it: -1, 2,
    // 1, 0 give 0, 1, 1, 0.
    const Case cases[] = {
        {"return C(G(1, 2, {1, 1, 0, 0}) + G(1, 2, {1, 0, 1, 0}))", "1,1,1,0", ""},
        {"return C(G(1, 2, {1, 1, 0, 0}) - G(1, 2, {1, 0, 1, 0}))", "0,1,1,0", ""},
        {"return C(G(1, 2, {1, 1, 0, 0}) * G(1, 2, {1, 0, 1, 0}))", "1,0,0,0", ""},
        {"return C(G(1, 2, {1, 1, 0, 0}):min(G(1, 2, {1, 0, 1, 0})))", "1,0,0,0", ""},
        {"return C(G(1, 2, {1, 1, 0, 0}):max(G(1, 2, {1, 0, 1, 0})))", "1,1,1,0", ""},
        {"return C(G(1, 2, {1, 1, 0, 0}) + 5), C(G(1, 2, {1, 1, 0, 0}) + (-1))", "1,1,1,1 0,0,1,1", ""},
        {"return C(G(1, 2, {1, 1, 0, 0}) + G(32, 2, {-2, 1, 1, 0}))", "0,1,1,0", ""},
    };
    RunCases(cases);
}

TEST_F(GridArithLua, Float32Lanes)
{
    // 21 / 7 comes out as 3.0000002 and 41 / 41 slightly below 1, which Int8 truncates to 0 while
    // Int16 rounds to 1. Int16 rounds halves to even: 2.5 gives 2 and 3.5 gives 4. A plain number
    // is divided by a default scale of 100, so 3 + 5 is 3.05.
    const Case cases[] = {
        {"return C(G(32, 1, {21}) / G(32, 1, {7}), 10000000)", "30000002", ""},
        {"local q = G(32, 1, {41}) / G(32, 1, {41}) return C(G(8, 1, {0}) + q), C(G(16, 1, {0}) + q)", "0 1", ""},
        {"return C(G(8, 1, {0}) + G(32, 1, {200})), C(G(8, 1, {0}) + G(32, 1, {-200}))", "127 -127", ""},
        {"local h = G(32, 2, {50, 50, 50, 50}, 100) return C(G(16, 2, {2, 3, 0, 0}) + h)", "2,4,0,0", ""},
        {"return C(G(16, 1, {0}) + G(32, 1, {40000})), C(G(16, 1, {0}) + G(32, 1, {-40000}))", "32767 -32767", ""},
        // NaN first gives the second operand, NaN second gives NaN.
        {"local z = grid(2) / 0 local v = G(32, 2, {5, 5, 5, 5}) return C(z:min(v)), C(v:max(z))",
         "5,5,5,5 -2147483648,-2147483648,-2147483648,-2147483648", ""},
        {"return C(G(32, 2, {1, -1, 0, 0}) / 0, 1)", "-2147483648,-2147483648,-2147483648,-2147483648", ""},
        {"return C(G(16, 2, {1, -1, 0, 0}) / grid(2))", "32767,-32767,-32767,-32767", ""},
        {"return C(G(32, 1, {3}) + 5, 100), C(G(32, 1, {3}):add_i(5, 1)), C(G(32, 1, {3}) / 3, 1000)", "305 8 100000",
         ""},
        {"return C(G(32, 1, {6}):__mul(G(32, 1, {2}), 1, 4))", "3", ""},
    };
    RunCases(cases);
}

// After a failed check the plain methods return nil and the _i methods return their receiver.
TEST_F(GridArithLua, ChecksAndNeutralResults)
{
    // Rows with two errors fix the order: the sizes are checked before the divisor, and the
    // divisor before the rule that max takes no real ratio. Equal factors count as 1, even 0 and
    // 0. The < operator is min, so it yields true for a grid and false for nil.
    const Case cases[] = {
        {"return 5 + grid(2)", "nil", "ORB::lua_GridBinaryOp: "},
        {"return grid(2):max(grid(2), 2, 3)", "nil", "ORB::lua_GridBinaryOp: !\"Invalid parameters!\""},
        {"return grid(2):max(grid(2), 2, 0)", "nil", "ORB::lua_GridBinaryOp: div != 0"},
        {"return C(G(8, 1, {3}):max(G(8, 1, {4}), 5, 5))", "4", ""},
        {"return grid(2):addneg(grid(2))", "nil", "ORB::lua_GridBinaryOp: !\"Invalid parameters!\""},
        {"local g = G(8, 1, {3}) return rawequal(g:add_i(5, 0), g), C(g)", "true 3",
         "ORB::lua_GridBinaryOp: scale > 0"},
        {"return grid(2) + grid(3)", "nil", "ORB::lua_GridBinaryOp: g1->m_uSize == g2->m_uSize"},
        {"return grid(2):add_i(grid(3), 3, 0) ~= nil", "true", "ORB::lua_GridBinaryOp: g1->m_uSize == g2->m_uSize"},
        {"return C(G(8, 1, {3}):add_i(G(8, 1, {4}), 0, 0)), C(G(8, 1, {3}):add_i(G(8, 1, {4}), 7, 7))", "7 7", ""},
        {"return grid(2):add_i(grid(2), 3, 0) ~= nil", "true", "ORB::lua_GridBinaryOp: div != 0"},
        {"local g = grid(2) return rawequal(g:add_i(nil), g), g:add_i(grid(2), nil) ~= nil", "true true",
         "ORB::lua_GridBinaryOp: "},
        {"return grid(2):__add(nil)", "nil", "ORB::lua_GridBinaryOp: "},
        {"return grid(2) < grid(2), grid(2) < grid(3)", "true false", "ORB::lua_GridBinaryOp: g1->m_uSize == g2->m_uSize"},
        {"local m = getmetatable(grid(1)) return m.min == m.__lt, m.negate == m.__unm, m.min ~= m.max", "true true true",
         ""},
        {"local g = grid(2, 8) return rawequal(g:add_i(1), g), rawequal(g + 1, g)", "true false", ""},
    };
    RunCases(cases);
}
