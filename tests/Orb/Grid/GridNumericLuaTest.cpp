// Tests of the numeric-map and measure grid methods through scripts: round, sqrt, reciproc, sin, outline, offset, level and fraction, with their reports.
#include "support/GridLuaFixture.h"

namespace {

struct NumericCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

using GridNumericLua = GridLuaFixture;

}  // namespace

TEST_F(GridNumericLua, RoundAndSqrt)
{
    // The text must match the library's condition letter by letter. It asks an even side of float
    // grids alone, so integer grids may have an odd one.
    const char* szEven = "gSrc->m_packing != TAV::Float32 || gSrc->m_uSize % 2 == 0";
    const char* szPacking = "gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16";
    // The full reports are kept in named strings because the table stores bare pointers from
    // c_str(); a temporary would be gone before RunCases reads them.
    const std::string strSqrtEven = "ORB::lua_GridSqrt: " + std::string(szEven);
    const std::string strSqrtPacking = "ORB::lua_GridSqrt: " + std::string(szPacking);
    // G fills a grid row by row with its numbers divided by the last argument, and C lists cells
    // multiplied by its own: 25 at 10 is 2.5, rounds to the even 2 and prints as 20. Cells not
    // given stay 0. 16-bit roots are cut, 99 to 9, and a negative cell gives -1; a float -4 prints
    // as -2147483648. The _i forms return their own grid even on failure, where the plain ones
    // return nil.
    const NumericCase cases[] = {
        {"return C(G(32, 2, {25, 35, -5, 14}, 10):round(), 10)", "20,40,0,10", ""},
        // 12.345 × 100 is 1234.5 in single precision, a tie that goes to the even 1234.
        {"return G(32, 2, {25}, 100):round(10):get(0, 0, 100), G(32, 2, {12345}, 1000):round(100):get(0, 0, 1000)",
         "20 12340", ""},
        // An odd side: the ninth cell is rounded like the others.
        {"return C(G(32, 3, {15, 15, 15, 15, 15, 15, 15, 15, 15}, 10):round())", "2,2,2,2,2,2,2,2,2", ""},
        {"local g = G(32, 2, {15}, 10) return rawequal(g:round_i(), g), C(g)", "true 2,0,0,0", ""},
        {"return grid(2):round(0)", "nil", "ORB::lua_GridRound: precision > 0"},
        {"return grid(2, 16):round()", "nil", "ORB::lua_GridRound: gSrc->m_packing == TAV::Float32"},
        {"local g = grid(2, 16) return rawequal(g:round_i(), g)", "true", "ORB::lua_GridRound: gSrc->m_packing == TAV::Float32"},
        {"return C(G(16, 2, {30000, 0, -5, 32767}):sqrt()), C(G(16, 2, {-1, 1, 4, 99}):sqrt(false))", "173,0,-1,181 -1,1,2,9",
         ""},
        {"return C(G(32, 2, {-4, 16, 2, 0}):sqrt(), 1000)", "-2147483648,4000,1414,0", ""},
        {"local g = G(16, 2, {9}) return rawequal(g:sqrt_i(), g), C(g)", "true 3,0,0,0", ""},
        {"return grid(5):sqrt()", "nil", strSqrtEven.c_str()},
        {"return grid(2, 8):sqrt()", "nil", strSqrtPacking.c_str()},
        {"local g = grid(2, 8) return rawequal(g:sqrt_i(), g)", "true", strSqrtPacking.c_str()},
        {"return grid(2):sqrt(1)", "nil", "ORB::lua_GridSqrt: "},
    };
    RunCases(cases);
}

TEST_F(GridNumericLua, ReciprocAndSin)
{
    // Integer reciprocals divide the first argument, 100 by default, by the cell and cut the
    // result: 100 / 7 is 14. With -2147483648 the cell 3 gives -715827882, whose low 16 bits are
    // 21846. For the sine the first argument is a quarter turn and the second the peak: with 100
    // and 1000 a cell of 50 is 45 degrees and gives 707, and 300 is three quarter turns and gives
    // -1000.
    const NumericCase cases[] = {
        {"return C(G(32, 2, {4, 2, -8, 1}):reciproc(100, 100, false), 1000)", "250,500,-125,1000", ""},
        {"return C(G(32, 2, {4, 2, -8, 1}):reciproc(50, 100, false), 1000)", "125,250,-63,500", ""},
        // The estimate's error is far below what the scale shows.
        {"return C(G(32, 2, {4, 2, 10, 1}):reciproc(), 100)", "25,50,10,100", ""},
        // A 0 cell keeps its 0; −2147483648 ÷ −1 wraps to −2147483648, whose low 16 bits are 0.
        {"return C(G(16, 2, {7, -3, 200, 0}):reciproc()), C(G(16, 2, {-1, 3, 1, 0}):reciproc(-2147483647 - 1))",
         "14,-33,0,0 0,21846,0,0", ""},
        {"local g = G(16, 2, {7}) return rawequal(g:reciproc_i(), g), C(g)", "true 14,0,0,0", ""},
        {"return grid(3):reciproc()", "nil",
         "ORB::lua_GridReciproc: gSrc->m_packing != TAV::Float32 || gSrc->m_uSize % 2 == 0"},
        {"return C(G(16, 2, {100, 0, 200, -100}):sin()), C(G(16, 2, {100, 50, 300, 25}):sin(100, 1000))",
         "100,0,0,-100 1000,707,-1000,382", ""},
        {"return G(32, 2, {1}):sin(100, 100, false):get(0, 0, 1000000), G(32, 2, {1}):sin(100, 100, true):get(0, 0, 1000000)",
         "1000000 1000000", ""},
        // 2.0 stands for half a turn: the accurate sine reduces its range, the fast one does not.
        {"return G(32, 2, {4}):sin(100, 100, false):get(0, 0, 1000), G(32, 2, {2}):sin(100, 100, false):get(0, 0, 1000)",
         "0 0", ""},
        {"local g = G(32, 2, {1}) return rawequal(g:sin_i(), g), C(g, 1000)", "true 1000,0,0,0", ""},
        {"return grid(2):sin(0)", "nil", "ORB::lua_GridSin: nUnity > 0"},
        {"return grid(2):sin(100, -1)", "nil", "ORB::lua_GridSin: nScale > 0"},
        {"local g = grid(2, 1) return rawequal(g:sin_i(), g)", "true",
         "ORB::lua_GridSin: gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16"},
    };
    RunCases(cases);
}

// Shifts in offset are cyclic: (1, 0) turns the row 1, 2, 3 into 3, 1, 2. On a side of 3, -4, -7
// and -2147483647 all come to 2, and 2147483647 comes to 1. When offset refuses the packing or
// lacks an argument it hands back the source grid itself, so a later set on g shows through h.
TEST_F(GridNumericLua, OutlineAndOffset)
{
    // In outline a set cell marks its four edge neighbours, not the diagonals: cell 12 of a 5 by 5
    // grid marks 7, 11, 13 and 17. Float cells count only above the threshold, so 0.6 counts by
    // default but not at 60, and 0.5 doesn't count by default.
    const NumericCase cases[] = {
        {"return C(G(1, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}):outline())",
         "0,0,0,0,0,0,0,1,0,0,0,1,0,1,0,0,0,1,0,0,0,0,0,0,0", ""},
        // A set border cell marks its inner neighbour only, never a border cell.
        {"return C(G(8, 4, {0, 0, 0, 0, 5}):outline()), C(G(16, 2, {0, 1}):outline())", "0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0 0,0,0,0",
         ""},
        {"return C(G(32, 4, {0, 0, 0, 0, 0, 50, 60}, 100):outline())", "0,0,0,0,0,1,0,0,0,0,1,0,0,0,0,0", ""},
        {"return C(G(32, 4, {0, 0, 0, 0, 0, 50, 60}, 100):outline(60))", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", ""},
        {"local g = G(16, 4, {0, 0, 0, 0, 0, 0, 3}) local h = g:outline() return rawequal(g:outline_i(), g), C(g) == C(h)",
         "true true", ""},
        {"return grid(2):outline(nil)", "nil", "ORB::lua_GridOutline: "},
        {"return C(G(32, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):offset(1, 0))", "3,1,2,6,4,5,9,7,8", ""},
        {"local g = G(32, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}) return C(g:offset(3, 3)) == C(g), C(g:offset(0, 0)) == C(g)",
         "true true", ""},
        // Any shift wraps, however negative.
        {"local g = G(32, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}) return C(g:offset(-4, -7)) == C(g:offset(2, 2)), "
         "C(g:offset(-2147483647, 2147483647)) == C(g:offset(2, 1))",
         "true true", ""},
        {"local g = grid(2, 16) local h = g:offset(1, 0) g:set(0, 0, 5) return h:get(0, 0)", "5",
         "ORB::lua_GridOffset: g->m_packing == TAV::Float32"},
        {"local g = grid(2) local h = g:offset(1) g:set(0, 0, 5, 1) return h:get(0, 0, 1)", "5", "ORB::lua_GridOffset: "},
        {"return IsGrid(grid(2).offset(5, 1, 1))", "false", "ORB::lua_GridOffset: "},
    };
    RunCases(cases);
}

TEST_F(GridNumericLua, LevelAndFraction)
{
    const char* szHundred = "function H() local t = {} for i = 1, 100 do t[i] = i - 1 end return G(16, 10, t) end ";
    // H stays defined in the Lua state for the scripts below. Its 10 by 10 grid holds 0 to 99 once
    // each, so the cell at rank 50 is 50.
    Run(szHundred);
    // A percentage picks the cell at rank percent * count / 100, counted from 0 in sorted order:
    // between 10 and 20 lie eleven cells, and rank 5 is 15. A range without cells, such as 200 to
    // 300, gives 99 here. For fraction both bounds are included: 2.0 to 3.0 covers two of four
    // cells and gives 50. Its failures return 0, and an empty grid gives 0 without a report.
    const NumericCase cases[] = {
        {"return H():level(50), H():level(100), H():level(-5), G(16, 2, {7, 7, 7, 7}):level(50)", "50 99 99 7", ""},
        {"return H():level(50, 10, 20), H():level(50, 200, 300)", "15 99", ""},
        {"return G(32, 2, {0, 0, 1, 1}):level(50), G(32, 2, {1, 1, 2, 2}, 1):level(-5)", "100 100", ""},
        // Infinite cells and the padding of an odd side take no part.
        {"return G(32, 2, {0, 1, 1, 1}):reciproc(100, 100, false):level(50), G(32, 3, {5, 5, 5, 5, 5, 5, 5, 5, 5}):level(50)",
         "100 500", ""},
        {"return grid(2, 8):level(50)", "false", "ORB::lua_GridLevel: g->m_packing == TAV::Int16 || g->m_packing == TAV::Float32"},
        {"return grid(2, 16):level(50, 0, 100, 0)", "false", "ORB::lua_GridLevel: scale > 0"},
        {"return grid(2):level()", "nil", "ORB::lua_GridLevel: "},
        {"local g = G(32, 4, {50, 50, 50, 50, 50, 50, 50, 50}, 100) return g:fraction(50), g:fraction(40, 60), g:fraction(51)",
         "50 50 0", ""},
        {"return G(32, 2, {1, 2, 3, 4}):fraction(200, 300), G(32, 2, {1, 2, 3, 4}):fraction(500, 600), "
         "G(32, 2, {1, 2, 3, 4}):fraction(2, 3, 1)",
         "50 0 0", ""},
        {"return grid(3):fraction(0)", "0", "ORB::lua_GridFraction: g->m_uSize % 2 == 0"},
        {"return grid(2, 16):fraction(0)", "0", "ORB::lua_GridFraction: g->m_packing == TAV::Float32"},
        {"return grid(2):fraction(0, 1, 0)", "0", "ORB::lua_GridFraction: nScale > 0"},
        {"return grid(2):fraction()", "0", "ORB::lua_GridFraction: "},
        {"return grid(0):fraction(0)", "0", ""},
    };
    RunCases(cases);
}
