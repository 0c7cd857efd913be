// Tests of the neighbourhood grid methods through scripts: filter, blur, morphology, ApplyNeighbourDiff, gradient, slope, extrem and orientation, with their reports.
#include "support/GridLuaFixture.h"

namespace {

// One script with the text of its results and the report it should cause. Rows about identity use
// rawequal, since C(g) shows only the cells and cannot tell a copy from the grid itself.
struct FiltersCase {
    const char* szCode;
    // A call that returns no value gives an empty text, unlike one that returns nil.
    const char* szResults;
    const char* szReport;
};

// Path(g, t): the values of g at the points of t, each followed by a comma.
// Line(n, bVertical): a Float32 grid of side n with its middle row (or column) set to 1.
constexpr const char* kHelpers =
    "function Path(g, t) local s = '' for i = 1, #t do s = s .. g:get(t[i], 1) .. ',' end return s end "
    "function Line(n, v) local g = grid(n) local m = (n - n % 2) / 2 for i = 0, n - 1 do "
    "if v then g:set(m, i, 1, 1) else g:set(i, m, 1, 1) end end return g end "
    "function Seq(bits, n) local t = {} for i = 1, n * n do t[i] = i end return G(bits, n, t) end "
    "BOX = {1, 1, 1, 1, 1, 1, 1, 1, 1} ID = {0, 0, 0, 0, 1, 0, 0, 0, 0} ";

// Loads the Lua helpers before the body of each test, so every script below can use Path, Line,
// Seq, BOX and ID. Seq(bits, n) fills a grid with 1 to n * n, which gives each cell a value of its
// own and makes a misplaced cell visible.
class GridFiltersLua : public GridLuaFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because Run already needs it.
        GridLuaFixture::SetUp();
        Run(kHelpers);
    }
};

}  // namespace

// The plain form returns a new grid and filter_i writes into its receiver. A divisor of 0 stands
// for the sum of the kernel, so a kernel of zeros has none left to use: that call reports and
// hands back the source itself, not nil as the other failures of the plain form do.
TEST_F(GridFiltersLua, Filter)
{
    // A single 9 at cell (1, 1) spreads as 9 / 9 = 1 to the four interior cells of a 4 × 4 grid. A
    // grid of side 2 has no interior and comes back unchanged. The mask blends old and new: at 0.5
    // the cell becomes 0.5 * 9 + 0.5 * 1 = 5 and its neighbours 0.5, printed as 50 and 5 at scale
    // 10. Several passes must equal the same number of chained calls, in place as well.
    const FiltersCase cases[] = {
        {"local g = Seq(32, 4) local h = g:filter(ID) return rawequal(g, h), C(h) == C(g)", "false true", ""},
        {"local g = Seq(32, 4) return rawequal(g:filter({0, 0, 0, 0, 0, 0, 0, 0, 0}), g)", "true",
         "ORB::lua_GridFilter: div > 0"},
        {"local g = Seq(32, 4) local h = g:filter(BOX, 0, 0) return rawequal(g, h), C(h) == C(g)", "false true", ""},
        {"local g = Seq(32, 4) local c = C(g) return rawequal(g:filter_i(BOX, 0, 0), g), C(g) == c", "true true", ""},
        {"return C(Seq(32, 2):filter(BOX))", "1,2,3,4", ""},
        // Interior cells of a 4 × 4 ramp: the box mean; the border is copied.
        {"return C(Seq(32, 4):filter(BOX))", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", ""},
        {"return C(G(32, 4, {0, 0, 0, 0, 0, 9}):filter(BOX), 10)", "0,0,0,0,0,10,10,0,0,10,10,0,0,0,0,0", ""},
        {"return C(G(32, 4, {0, 0, 0, 0, 0, 9}):filter({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 1, U(4, 1, 2)), 10)",
         "0,0,0,0,0,50,5,0,0,5,5,0,0,0,0,0", ""},
        {"local g = G(32, 5, {0, 0, 0, 0, 0, 0, 9}) return C(g:filter(BOX, 0, 3)) == C(g:filter(BOX):filter(BOX):filter(BOX)), "
         "C(g:filter({1, 2, 1, 2, 4, 2, 1, 2, 1}, 0, 2)) == C(g:filter({1, 2, 1, 2, 4, 2, 1, 2, 1}):filter({1, 2, 1, 2, 4, 2, 1, 2, 1}))",
         "true true", ""},
        {"local g = G(32, 5, {0, 0, 0, 0, 0, 0, 9}) local h = g:filter(BOX, 0, 3) return rawequal(g:filter_i(BOX, 0, 3), g), "
         "C(g) == C(h)",
         "true true", ""},
        // The source and the mask must be Float32 of one side, and the kernel nine numbers.
        {"return grid(4, 16):filter(ID)", "nil", "ORB::lua_GridFilter: gSrc->m_packing == TAV::Float32"},
        {"return grid(4):filter(ID, 0, 1, grid(4, 8))", "nil",
         "ORB::lua_GridFilter: !mask || (mask->m_packing == TAV::Float32 && mask->m_uSize == gSrc->m_uSize)"},
        {"return grid(4):filter(ID, 0, 1, grid(2))", "nil",
         "ORB::lua_GridFilter: !mask || (mask->m_packing == TAV::Float32 && mask->m_uSize == gSrc->m_uSize)"},
        {"local g = grid(4) return rawequal(g:filter_i({1, 2, 3}), g)", "true", "ORB::lua_GridFilter: kernel has 9 numbers"},
        {"return grid(4):filter(ID, -1)", "nil", "ORB::lua_GridFilter: div >= 0"},
        {"return grid(4):filter(ID, 0, -1)", "nil", "ORB::lua_GridFilter: passes >= 0"},
        {"return grid(4):filter()", "nil", "ORB::lua_GridFilter: "},
    };
    // U(n, v, s) gives a Float32 grid with every cell at v / s, used as a uniform mask of 1 / 2.
    // It must be defined before RunCases, because the scripts call it.
    Run("function U(n, v, s) local t = {} for i = 1, n * n do t[i] = v end return G(32, n, t, s) end");
    RunCases(cases);
}

// The blur takes the mean of a square window that reaches the given radius to each side. Radius 0
// behaves like 1, and a constant grid must stay at 7 even when the radius of 16 exceeds the side
// of 6.
TEST_F(GridFiltersLua, Blur)
{
    // With radius 1 the 9 in the corner is shared among nine cells, 1 each; through the wrap these
    // lie in columns 3, 0, 1 and rows 3, 0, 1, which leaves column 2 and row 2 at 0. With a mask,
    // unselected cells neither contribute nor change: cells 0 and 1 both become (1 + 2) / 2 = 1.5,
    // and cell 2 keeps its 3.
    const FiltersCase cases[] = {
        {"local g = Seq(32, 4) return C(g:blur(0), 1000) == C(g:blur(1), 1000)", "true", ""},
        {"local r = '' for _, k in ipairs({1, 3, 16}) do r = r .. C(U(6, 7):blur(k), 1000) .. ';' end "
         "return r",
         "7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,"
         "7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000;"
         "7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,"
         "7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000;"
         "7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,"
         "7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000,7000;",
         ""},
        // The window wraps around the edges.
        {"return C(G(32, 4, {9}):blur(1))", "1,1,0,1,1,1,0,1,0,0,0,0,1,1,0,1", ""},
        {"local g = G(32, 4, {9}) return rawequal(g:blur_i(1), g), C(g)", "true 1,1,0,1,1,1,0,1,0,0,0,0,1,1,0,1", ""},
        // A Float32 mask selects values above 2^-23: 1e-8 does not take part.
        {"local m = G(32, 4, {1, 1}) m:set(2, 0, 1, 100000000) return C(Seq(32, 4):blur(1, m), 10)",
         "15,15,30,40,50,60,70,80,90,100,110,120,130,140,150,160", ""},
        {"local m = U(4, 1) return C(Seq(32, 4):blur(1, m), 1000) == C(Seq(32, 4):blur(1), 1000)", "true", ""},
        {"return grid(4, 16):blur(1)", "nil", "ORB::lua_GridBlur: g->m_packing == TAV::Float32"},
        {"return grid(4):blur(1, grid(4, 1))", "nil", "ORB::lua_GridBlur: !mask || mask->m_packing == TAV::Float32"},
        {"local g = grid(4) return rawequal(g:blur_i(1, grid(2)), g)", "true", "ORB::lua_GridBlur: !mask || mask->m_uSize == g->m_uSize"},
        {"return grid(4):blur()", "nil", "ORB::lua_GridBlur: "},
    };
    // The scripts here call U without a scale, which gives cells of exactly v.
    Run("function U(n, v, s) local t = {} for i = 1, n * n do t[i] = v end return G(32, n, t, s) end");
    RunCases(cases);
}

// Each pass looks at the 3 × 3 neighbourhood and writes 0 or 1, whatever the nonzero input was:
// erode keeps a cell whose neighbourhood is all nonzero, dilate sets one that has a nonzero
// neighbour. Open is erode then dilate, close is dilate then erode, and a second argument gives
// the second phase its own count.
TEST_F(GridFiltersLua, Morphology)
{
    // Border cells do not take part in the growth: the bit at (1, 1) spreads to (2, 2) but not to
    // (0, 0). The integer grid keeps the border's 57 when eroded, while Float32 turns it into 1. A
    // count of 0 still returns a copy and not the receiver.
    const FiltersCase cases[] = {
        {"return C(G(8, 3, {57, 57, 57, 57, 57, 57, 57, 57, 57}):erode()), C(G(32, 3, {57, 57, 57, 57, 57, 57, 57, 57, 57}):erode())",
         "57,57,57,57,1,57,57,57,57 1,1,1,1,1,1,1,1,1", ""},
        {"return C(G(16, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}):dilate())",
         "0,0,0,0,0,0,1,1,1,0,0,1,1,1,0,0,1,1,1,0,0,0,0,0,0", ""},
        {"return C(G(1, 5, {0, 0, 0, 0, 0, 0, 1}):dilate()), C(G(32, 4, {0, 0, 0, 0, 0, 2}):dilate())",
         "0,0,0,0,0,0,1,1,0,0,0,1,1,0,0,0,0,0,0,0,0,0,0,0,0 0,0,0,0,0,1,1,0,0,1,1,0,0,0,0,0", ""},
        {"local g = Seq(16, 4) local r = '' for _, m in ipairs({'erode', 'dilate', 'open', 'close'}) do "
         "local h = g[m](g, 0) r = r .. tostring(rawequal(h, g)) .. tostring(C(h) == C(g)) end return r",
         "falsetruefalsetruefalsetruefalsetrue", ""},
        // Open and close run their two phases through alternating buffers.
        {"local g = G(1, 8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1}) "
         "return C(g:close(2)) == C(g:dilate(2):erode(2)), C(g:open(1, 2)) == C(g:erode():dilate(2)), "
         "C(g:close(2, 1)) == C(g:dilate(2):erode()), C(g:erode(3)) == C(g:erode():erode():erode())",
         "true true true true", ""},
        {"local g = G(8, 6, {0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 0, 0, 0, 3, 3, 3, 3}) local h = g:close(2) "
         "return rawequal(g:close_i(2), g), C(g) == C(h)",
         "true true", ""},
        {"local g = G(8, 6, {0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 0, 0, 0, 3, 3, 3, 3}) local h = g:open(3, 1) "
         "return rawequal(g:open_i(3, 1), g), C(g) == C(h)",
         "true true", ""},
        // Past the side every further pass changes nothing, so huge counts end there instead of
        // running 2^31 passes; the chained runs (each under the side) show where the result stops.
        {"local f = G(32, 8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}) "
         "local e = G(8, 8, {-3, 5, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}) "
         "local m = 2147483647 "
         "return C(f:dilate(m)) == C(f:dilate(4):dilate(4):dilate(4)), C(e:erode(m)) == C(e:erode(5):erode(5)), "
         "C(e:open(m, m)) == C(e:erode(7):erode(7):dilate(7):dilate(7)), "
         "C(f:close(2, m)) == C(f:dilate(2):erode(6):erode(6)), C(f:dilate_i(m)) == C(f:dilate(8))",
         "true true true true true", ""},
        // A grid of side 0 has no buffer: in place, nothing is copied from the pass's null one.
        {"local g = grid(0) return rawequal(g:dilate_i(3), g), g:size(), grid(0, 8):close(2, 5):size()",
         "true 0 0", ""},
        {"return grid(4):erode(-1)", "nil", "ORB::lua_GridMorph: nCountApply >= 0"},
        {"local g = grid(4) return rawequal(g:dilate_i(-1), g)", "true", "ORB::lua_GridMorph: nCountApply >= 0"},
        {"return grid(4):open('x')", "nil", "ORB::lua_GridMorph: "},
    };
    RunCases(cases);
}

// With true each cell becomes its difference from left + above - upper left, and with false the
// values are restored. Cells outside the grid count as 0.
TEST_F(GridFiltersLua, NeighbourDiff)
{
    // For 1, 2, 3, 4 on side 2 the differences are 1, 2 - 1 = 1, 3 - 1 = 2 and 4 - (2 + 3 - 1) =
    // 0. Overflow does no harm to the round trip, since both directions wrap alike: in Int8, -100
    // - 100 = -200 is stored as 56, and 56 + 100 = 156 reads as -100 again.
    const FiltersCase cases[] = {
        {"local r = '' for _, bits in ipairs({8, 16}) do local g = G(bits, 3, {100, -100, 5, 7, 127, -128, 0, 1, -2}) "
         "local c = C(g) local d = g:ApplyNeighbourDiff(true) r = r .. tostring(C(d) ~= c) "
         "d:ApplyNeighbourDiff_i(false) r = r .. tostring(C(d) == c) .. ';' end return r",
         "truetrue;truetrue;", ""},
        {"return C(G(32, 2, {1, 2, 3, 4}):ApplyNeighbourDiff(true)), C(G(32, 2, {1, 1, 2, 0}):ApplyNeighbourDiff(false))",
         "1,1,2,0 1,2,3,4", ""},
        {"local g = G(16, 2, {1, 2, 3, 4}) return rawequal(g:ApplyNeighbourDiff_i(true), g), C(g)", "true 1,1,2,0", ""},
        {"return grid(2, 1):ApplyNeighbourDiff(true)", "nil", "ORB::lua_ApplyNeighbourDiff: gSrc->m_packing != TAV::UInt1"},
        {"return grid(2, 1):ApplyNeighbourDiff_i(true)", "nil", "ORB::lua_ApplyNeighbourDiff: gSrc->m_packing != TAV::UInt1"},
        {"return grid(2):ApplyNeighbourDiff()", "nil", "ORB::lua_ApplyNeighbourDiff: "},
    };
    RunCases(cases);
}

// The path starts with the given cell and moves to the best of the neighbours, diagonals included,
// until none is better. True walks down; without it the walk goes up.
TEST_F(GridFiltersLua, Gradient)
{
    // Rows 5 4 3, 6 2 1 and 7 8 9: from the corner 5 the lowest neighbour is the diagonal 2, then
    // comes 1, the minimum.
    Run("function Hill(bits) return G(bits, 3, {5, 4, 3, 6, 2, 1, 7, 8, 9}) end");
    // With 9 as the last argument the climb from 2 takes 8 instead of entering the 9. A limit of
    // one point leaves just the start. A start outside the grid gives an empty table without a
    // report, whereas a failed check returns no value.
    const FiltersCase cases[] = {
        {"local g = Hill(16) return Path(g, g:gradient(0, 0, true)), Path(g, g:gradient(point(0, 0), true))", "5,2,1, 5,2,1,",
         ""},
        {"local g = Hill(32) return Path(g, g:gradient(0, 0, true)), Path(g, g:gradient(1, 1)), Path(g, g:gradient(1, 1, false, -1, 9))",
         "5,2,1, 2,9, 2,8,", ""},
        {"local g = Hill(16) return Path(g, g:gradient(2, 1, true)), Path(g, g:gradient(0, 0, true, 1)), #g:gradient(3, 0), "
         "#g:gradient(-1, 0)",
         "1, 5, 0 0", ""},
        {"return grid(3, 8):gradient(0, 0)", "",
         "ORB::lua_GridGradient: gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16"},
        {"return grid(3):gradient(0, 0, true, 0)", "", "ORB::lua_GridGradient: maxpts == -1 || maxpts > 0"},
        {"return grid(3):gradient(0)", "", "ORB::lua_GridGradient: "},
    };
    RunCases(cases);
}

// Unlike the filters above, slope, extrem and orientation still return a grid after a failed
// check; for a wrong packing or scale, slope and extrem hand back the receiver.
TEST_F(GridFiltersLua, SlopeExtremOrientation)
{
    // Cell (x, y) holds x + 2 * y; (k - k % n) / n is the row. The steepness is the same
    // everywhere, so all interior cells must show one slope, and no cell stands out for extrem.
    Run("function Plane(n) local t = {} for i = 1, n * n do local k = i - 1 t[i] = k % n + 2 * (k - k % n) / n end "
        "return G(32, n, t) end");
    // The angle is in degrees and is written only on nonzero cells: 90 along a vertical line and
    // 45 along the diagonal. A horizontal line has angle 0, so its result looks the same as that
    // of an empty grid.
    const FiltersCase cases[] = {
        {"return C(Plane(4):slope(), 1000)", "0,0,0,0,0,1936,1936,0,0,1936,1936,0,0,0,0,0", ""},
        {"return C(Plane(4):extrem(), 1000), C(Plane(2):slope()), C(Plane(2):extrem())",
         "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 0,0,0,0 0,0,0,0", ""},
        {"return C(G(32, 3, {0, 0, 0, 0, 4}):extrem(200, 100))", "0,0,0,0,4,0,0,0,0", ""},
        {"local g = grid(3, 16) return rawequal(g:slope(), g)", "true", "ORB::lua_GridSlope: g->m_packing == TAV::Float32"},
        {"local g = grid(3) return rawequal(g:extrem(1, 0), g)", "true", "ORB::lua_GridExtrem: nScale"},
        {"return IsGrid(grid(3):slope('x'))", "true", "ORB::lua_GridSlope: "},
        {"return C(Line(5, false):orientation(1)), C(Line(5, true):orientation(1))",
         "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 0,0,90,0,0,0,0,90,0,0,0,0,90,0,0,0,0,90,0,0,0,0,90,0,0", ""},
        // A radius beyond the side is clamped; a negative one gives zeros.
        {"return C(Line(5, true):orientation(40)), C(Line(5, true):orientation(-1))",
         "0,0,90,0,0,0,0,90,0,0,0,0,90,0,0,0,0,90,0,0,0,0,90,0,0 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", ""},
        {"local g = G(16, 3, {0, 0, 0, 1, 1, 1}) return C(g:orientation(1)), C(G(1, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}):orientation(1))",
         "0,0,0,0,0,0,0,0,0 45,0,0,0,45,0,0,0,45", ""},
        {"return IsGrid(grid(3):orientation())", "true", "ORB::lua_GridOrientation: "},
    };
    RunCases(cases);
}
