// Tests of the value-mapping grid operators through scripts: normalize with and without masks, the exclusion products, invert, interpolate, the affine updates, remap and repack.
#include "support/GridLuaFixture.h"

namespace {

// Runs short Lua snippets against the grid operators and compares the returned values, and the
// failed check that was reported, with the expected texts. A test lists its cases in a table and
// hands it to RunCases of the fixture. In the snippets G builds a grid from packing, side and
// leading cells, leaving the rest zero, and C turns the cells into a comma-separated list. An
// optional last argument divides the input of G or multiplies the output of C, so fractions in
// Float32 grids can be written as whole numbers.
struct ValueMapsCase {
    const char* szCode;
    // Return values are separated by spaces, the cells within one grid by commas.
    const char* szResults;
    // Empty when no check fails. A report does not imply a nil result: several in-place operators
    // report and still return their grid.
    const char* szReport;
};

using GridValueMapsLua = GridLuaFixture;

}  // namespace

TEST_F(GridValueMapsLua, Normalize)
{
    // Default bounds are 0 to 100: with extremes 0 and 50, a cell of 10 becomes 10 × 100 ÷ 50 =
    // 20. Reversed bounds turn the slope round, giving 80. A flat grid keeps its cells. Float32
    // grids return their extremes times 100, and their bounds are hundredths too, so 100 means
    // 1.0. If the mask selects nothing, integer grids return the inverted pair INT32_MAX and
    // INT32_MIN, Float32 grids INT32_MIN twice.
    const ValueMapsCase cases[] = {
        {"local g, lo, hi = G(16, 2, {0, 10, 20, 50}):normalize() return C(g), lo, hi", "0,20,40,100 0 50", ""},
        {"local g, lo, hi = G(16, 2, {0, 10, 20, 50}):normalize(100, 0) return C(g), lo, hi", "100,80,60,0 0 50", ""},
        {"local g, lo, hi = G(8, 2, {4, 4, 4, 4}):normalize() return C(g), lo, hi", "4,4,4,4 4 4", ""},
        {"local g, lo, hi = G(32, 2, {3, 3, 3, 3}):normalize() return C(g), lo, hi", "3,3,3,3 300 300", ""},
        {"local g, lo, hi = G(32, 2, {1, 3, 2, 5}):normalize() return C(g, 100), lo, hi", "0,50,25,100 100 500", ""},
        {"local g, lo, hi = G(1, 2, {1, 0}):normalize() return C(g), lo, hi", "1,0,0,0 0 1", ""},
        {"local _, lo, hi = G(16, 2, {5, 6}):normalize(grid(2, 16)) return lo, hi", "2147483647 -2147483648", ""},
        {"local g, lo, hi = G(16, 2, {5, 6}):normalize(grid(2)) return C(g), lo, hi", "5,6,0,0 2147483647 -2147483648",
         ""},
        {"local _, lo, hi = G(32, 2, {5, 6}):normalize(grid(2)) return lo, hi", "-2147483648 -2147483648", ""},
        {"local g, lo, hi = G(16, 2, {10, 20, 30, 7}):normalize(G(32, 2, {1, 1, 1, 0}), 0, 100) return C(g), lo, hi",
         "0,50,100,7 10 30", ""},
        // A negative mask cell counts for the extremes but keeps its value.
        {"local g, lo, hi = G(16, 2, {10, 20, 30, 0}):normalize(G(16, 2, {1, 1, -1, 0}), 0, 100) return C(g), lo, hi",
         "0,50,30,0 10 30", ""},
        // The padding of an odd-side grid never takes part, even when the Float32 mask's padding is set.
        {"local m = grid(3) + 100 local _, lo, hi = G(16, 3, {10, 20, 30, 10, 20, 30, 10, 20, 30}):normalize(m) "
         "return lo, hi", "10 30", ""},
        {"local g = G(16, 2, {0, 10}) return rawequal(g:normalize_i(0, 20), g), C(g)", "true 0,20,0,0", ""},
    };
    RunCases(cases);
}

TEST_F(GridValueMapsLua, NormalizeChecks)
{
    // The even-side rule binds Float32 grids only; the Int16 grid of side 5 below is accepted.
    const char* const szEven = "ORB::lua_GridNormalize: grid->m_packing != TAV::Float32 || grid->m_uSize % 2 == 0";
    // An explicit nil is refused, unlike a missing argument. A zero scale in the in-place form
    // leaves the cells as they were.
    const ValueMapsCase cases[] = {
        {"return grid(5):normalize()", "nil", szEven},
        {"return G(16, 5, {1}):normalize() ~= nil", "true", ""},
        {"return grid(2):normalize(grid(3))", "nil", "ORB::lua_GridNormalize: !mask || mask->m_uSize == grid->m_uSize"},
        {"return grid(2):normalize(5, 5)", "nil", "ORB::lua_GridNormalize: new_min != new_max"},
        {"local g = G(32, 2, {1, 2}) return rawequal(g:normalize_i(0, 100, 0), g), C(g)", "true 1,2,0,0",
         "ORB::lua_GridNormalize: scale"},
        {"return grid(2):normalize(nil)", "nil", "ORB::lua_GridNormalize: "},
    };
    RunCases(cases);
}

TEST_F(GridValueMapsLua, ExclusionAndInvert)
{
    // The complement of a cell is k − a, where k is the minimum plus the maximum of the grid being
    // complemented: the first for invmul, the second for mulinv. A flat grid of 2 has k = 4 and is
    // its own complement. In invert, {-5, 0, 5, 10} has k = 5, so −5 becomes 10.
    const ValueMapsCase cases[] = {
        {"return C(G(1, 2, {1, 0, 1, 0}):invmul(G(1, 2, {1, 1, 0, 0}))), C(G(1, 2, {1, 1, 0, 0}):mulinv(G(1, 2, {1, 0, 1, 0})))",
         "0,1,0,0 0,1,0,0", ""},
        {"return C(G(16, 2, {2, 2, 2, 2}):invmul(G(16, 2, {1, 2, 3, 4}))), C(G(16, 2, {1, 2, 3, 4}):mulinv(G(16, 2, {3, 3, 3, 3})))",
         "2,4,6,8 3,6,9,12", ""},
        // k = 1 + 4: ((5 − a) × b × 3) ÷ 2.
        {"return C(G(16, 2, {1, 2, 3, 4}):invmul(G(16, 2, {1, 1, 1, -1}), 3, 2))", "6,4,3,-1", ""},
        {"return C(G(32, 2, {1, 2, 3, 4}):invmul(G(32, 2, {1, 1, 1, 1})))", "4,3,2,1", ""},
        {"return grid(2, 8):invmul(grid(2, 16))", "nil", "ORB::lua_GridExclude: grid1->m_packing == grid2->m_packing"},
        {"return grid(2, 8):invmul(grid(3, 8))", "nil", "ORB::lua_GridExclude: grid1->m_uSize == grid2->m_uSize"},
        {"local g = grid(2, 8) return rawequal(g:mulinv_i(g, 1, 0), g)", "true", "ORB::lua_GridExclude: div != 0"},
        {"return grid(3):invmul(grid(3))", "nil",
         "ORB::lua_GridExclude: grid1->m_packing != TAV::Float32 || grid1->m_uSize % 2 == 0"},
        {"return C(G(1, 2, {1, 0, 1, 0}):invert()), C(G(8, 2, {3, 3, 3, 3}):invert()), C(G(16, 2, {-5, 0, 5, 10}):invert())",
         "0,1,0,1 3,3,3,3 10,5,0,-5", ""},
        {"local g = G(32, 2, {1, 2, 3, 4}) g:invert_i() return C(g)", "4,3,2,1", ""},
        {"return grid(3):invert()", "nil", "ORB::lua_GridInvert: grid->m_packing != TAV::Float32 || grid->m_uSize % 2 == 0"},
    };
    RunCases(cases);
}

TEST_F(GridValueMapsLua, Interpolate)
{
    // A percentage above 100 stops at the target. Int8 cells wrap with an integer target, 300
    // becoming 44, but saturate at 127 with a Float32 one. For Float32 grids the step is in
    // hundredths: step 100 lifts the 0.25 share of the third cell to 1.0.
    const ValueMapsCase cases[] = {
        {"local t = G(16, 2, {10, 10, 10, 10}) return C(grid(2, 16):interpolate(t, 25, 1)), "
         "C(grid(2, 16):interpolate(t, 25, 3)), C(grid(2, 16):interpolate(t, 25, 10)), C(grid(2, 16):interpolate(t, 100, -5))",
         "2,2,2,2 3,3,3,3 10,10,10,10 10,10,10,10", ""},
        {"return C(grid(2, 16):interpolate(G(16, 2, {-10, 7, -7, 3}), 50))", "-5,3,-3,1", ""},
        {"return C(G(16, 2, {100, -20}):interpolate(G(16, 2, {-100, 20}), 1)), C(G(16, 2, {100, -20}):interpolate(G(16, 2, {-100, 20}), 150))",
         "98,-20,0,0 -100,20,0,0", ""},
        {"return C(G(8, 1, {0}):interpolate(G(16, 1, {300}), 0, 300)), C(G(1, 1, {0}):interpolate(G(16, 1, {-5}), 50))",
         "44 1", ""},
        {"return C(G(32, 2, {0, 0, 0, 0}):interpolate(G(32, 2, {10, -10, 1, 0}), 25, 100), 100)", "250,-250,100,0", ""},
        {"return C(G(8, 1, {0}):interpolate(G(32, 1, {300}), 100))", "127", ""},
        {"return grid(2):interpolate(grid(3), 50)", "nil", "ORB::lua_GridInterpolate: grid1->m_uSize == grid2->m_uSize"},
        {"return grid(2):interpolate(grid(2))", "nil", "ORB::lua_GridInterpolate: "},
    };
    RunCases(cases);
}

// The integer muldivadd adds before dividing, (7 × 3 + 1) ÷ −2 = −11, and its product must not
// wrap at 32 bits: 30000 × 100000 ÷ 1000 = 3000000, whose low 16 bits read as −14656. In muladd, 1
// × 2 + 300 = 302 wraps to 46 in Int8, while the Float32 cell gets (200 + 300) ÷ 1000 = 0.5.
TEST_F(GridValueMapsLua, AffineUpdatesAndRemap)
{
    // Remap changes its grid in place and returns nothing. A Float32 cell is matched by its whole
    // part, so 2.7 finds key 2. Cells without a key take the numeric default if there is one and
    // otherwise stay.
    const ValueMapsCase cases[] = {
        {"local g = G(16, 1, {1}) g:addmul_i(G(16, 1, {3}), 10, 50) local f = G(32, 1, {1}) f:addmul_i(G(32, 1, {3}), 10, 50) "
         "return C(g), C(f, 10)", "16 16", ""},
        {"return grid(2):addmul_i(grid(3), 1) ~= nil", "true", "ORB::lua_GridAddScaled: grid1->m_uSize == grid2->m_uSize"},
        {"local g = G(8, 1, {1}) g:muladd_i(2, 300, 1000) local f = G(32, 1, {100}) f:muladd_i(2, 300, 1000) "
         "return C(g), C(f, 1000)", "46 500", ""},
        {"return grid(2):muladd_i(1, 1, 0) ~= nil", "true", "ORB::lua_GridMulAdd: scale > 0"},
        {"return C(G(16, 1, {30000}):muldivadd_i_int(100000, 1000)), C(G(8, 1, {7}):muldivadd_i_int(3, -2, 1))",
         "-14656 -11", ""},
        {"return C(G(32, 1, {-32768}):muldivadd_i_int(65536, -1))", "-2147483648", ""},
        {"local g = G(16, 1, {5}) return rawequal(g:muldivadd_i_int(1, 0), g), C(g)", "true 5",
         "ORB::lua_GridMulDivAddInt: div != 0"},
        {"local g = grid(2) g:set(0, 0, 270) g:set(1, 0, 500) local r = select('#', g:remap({[2] = 9}, 'x')) "
         "return r, C(g, 100)", "0 900,500,0,0", ""},
        {"local g = G(8, 2, {1, 2, 3}) g:remap({[1] = 10, [3] = 30}, -1) return C(g)", "10,-1,30,-1", ""},
        {"local g = G(1, 2, {1, 0}) g:remap({[0] = -4}) return C(g)", "1,1,1,1", ""},
        {"return grid(2):remap({a = 1})", "nil", "ORB::l_GridRemap: "},
        {"return grid(2):remap(5)", "nil", "ORB::l_GridRemap: "},
    };
    RunCases(cases);
}

// The second result is the packing of the source grid. An unknown packing such as 12 returns no
// value at all and reports nothing, whereas a zero factor or divisor returns nil with a report.
TEST_F(GridValueMapsLua, Repack)
{
    // Rounding depends on the target: −1.5 becomes −1 in Int8 but −2 in Int16, and 300.7 saturates
    // at 127 or rounds to 301. In one-bit cells a negative Float32 value gives 0, yet an Int8 −1
    // gives 1. Scaled integers truncate, so a set bit times 1 ÷ 2 is cleared.
    const ValueMapsCase cases[] = {
        {"local f = G(32, 2, {-150, 30070}, 100) local g, b = f:repack(8) return C(g), b, g:packing()",
         "-1,127,0,0 32 8", ""},
        {"local f = G(32, 2, {-150, 30070}, 100) return C(f:repack(16)), C(f:repack(1))", "-2,301,0,0 0,1,0,0", ""},
        {"local g = G(16, 1, {3}) return C(g:repack(32, 1, 2), 100), C(g:repack(16, 1, 2)), C(g:repack(16, 3, 3))",
         "150 1 3", ""},
        {"local g = G(16, 3, {300, -129, -1}) return C(g:repack(8)), C(G(8, 1, {-1}):repack(1))",
         "44,127,-1,0,0,0,0,0,0 1", ""},
        {"return C(G(16, 2, {-3, 3}):repack(16, 1, 2)), C(G(1, 2, {1, 1}):repack(1, 1, 2))", "-1,1,0,0 0,0,0,0", ""},
        {"return select('#', grid(2):repack(12))", "0", ""},
        {"return grid(2):repack(8, 0)", "nil", "ORB::lua_Repack: nMul != 0"},
        {"return grid(2):repack(8, 1, 0)", "nil", "ORB::lua_Repack: nDiv != 0"},
    };
    RunCases(cases);
}
