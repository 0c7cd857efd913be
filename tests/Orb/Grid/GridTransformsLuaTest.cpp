// Tests of the geometry grid methods through scripts: resize, rotate, extend, crop, frame and perturb, with their reports.
#include "support/GridLuaFixture.h"

namespace {

// One script and what it must produce. Keeping results and report apart lets a row pin calls that
// complain yet still return something: resize(nil) hands back a grid and frame_i with scale 0
// hands back its own grid, both with a report.
struct TransformsCase {
    const char* szCode;
    // Several return values are written in order with a space between them, and the cells of one
    // grid with commas, so "false 1,2,3,4" is a boolean followed by a side 2 grid.
    const char* szResults;
    // Empty where the call is expected to raise no complaint.
    const char* szReport;
};

// U(n, v, s): a Float32 grid of side n holding v ÷ s (s 1 unless given) in every cell.
constexpr const char* kUniform =
    "function U(n, v, s) local t = {} for i = 1, n * n do t[i] = v end return G(32, n, t, s) end "
    "function Rows(n) local t = {} for i = 1, n * n do t[i] = (i - 1) % n + 1 end return G(32, n, t) end ";

class GridTransformsLua : public GridLuaFixture {
protected:
    void SetUp() override
    {
        // The base goes first because the helper script on the next line needs the environment it
        // sets up.
        GridLuaFixture::SetUp();
        // U and Rows are declared without local, so scripts run later can call them. U(4, 1, 2)
        // holds 0.5 in each cell, and Rows(4) holds 1,2,3,4 in each row, which makes a sideways
        // shift readable from the values.
        Run(kUniform);
    }
};

}  // namespace

// Covers integer and float resampling, with and without the false flag. A resize to the same side
// must still give a new grid, and an 8-bit grid of side 0 gives an empty grid without a report,
// although growing a filled 8-bit grid is refused.
TEST_F(GridTransformsLua, Resize)
{
    // Unsupported packings, sides and factors share this one message and return nil, so these rows
    // don't tell which condition refused the call.
    const char* szFailed = "ORB::lua_GridResize: Grid resize failed";
    // In the 3 to 5 row, a cell between four sources is their direct mean: (1 + 2 + 4 + 5) / 4 =
    // 3, where averaging the already truncated edge means 2 and 3 would give 2. The box row works
    // the same way in floats: (1 + 2 + 5 + 6) / 4 = 3.5, printed as 35 at scale 10.
    const TransformsCase cases[] = {
        // n -> 2n - 1: means truncate toward zero; the last column of each inserted row is the
        // mean of the cells above and below it.
        {"return C(G(16, 2, {-3, -6, 10, 20}):resize(3))", "-3,-4,-6,3,5,7,10,15,20", ""},
        {"return C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):resize(5))",
         "1,1,2,2,3,2,3,3,4,4,4,4,5,5,6,5,6,6,7,7,7,7,8,8,9", ""},
        {"return C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):resize(2))", "3,4,6,7", ""},
        {"return C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):resize(4))", "1,1,2,3,2,3,4,4,5,6,7,7,7,7,8,9", ""},
        {"local g = G(16, 2, {1, 2, 3, 4}) local h = g:resize(2) return rawequal(g, h), C(h)", "false 1,2,3,4", ""},
        {"return C(grid(0, 8):resize(5))", "", ""},
        {"return G(8, 2, {1, 2}):resize(3)", "nil", szFailed},
        {"return G(1, 2, {1, 0}):resize(4)", "nil", szFailed},
        {"return G(16, 2, {1, 2}):resize(3, false)", "nil", szFailed},
        {"return G(16, 2, {1, 2}):resize(5)", "nil", szFailed},
        // Box downsampling needs whole power-of-two factors; other sides are refused.
        {"return C(G(32, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}):resize(2, false), 10)",
         "35,55,115,135", ""},
        {"return grid(6):resize(4, false)", "nil", szFailed},
        {"return grid(4):resize(3, false)", "nil", szFailed},
        {"return C(G(32, 2, {1, 2, 3, 4}):resize(4, false))", "1,1,2,2,1,1,2,2,3,3,4,4,3,3,4,4", ""},
        {"return C(G(32, 2, {1, 2, 3, 4}):resize(3, false))", "1,2,2,3,4,4,3,4,4", ""},
        // Side 2 cubic: the corners of side 4 are the source values; side 8 continues the slope.
        {"local g = G(32, 2, {1, 2, 3, 5}):resize(4) return g:get(0, 0, 1000), g:get(3, 0, 1000), g:get(0, 3, 1000), "
         "g:get(3, 3, 1000)", "1000 2000 3000 5000", ""},
        {"local g = G(32, 2, {1, 2, 3, 5}):resize(8) return g:get(7, 0, 1000), g:get(0, 7, 1000)", "3333 5667", ""},
        {"return C(U(1, 7):resize(4))", "7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7", ""},
        // The periodic Catmull-Rom of a constant grid and the general cubic resampling stay constant.
        {"local g = U(4, 3):resize(16) return g:size(), g:get(5, 9, 1), g:get(15, 15, 1)", "16 3 3", ""},
        {"local g = U(5, 3):resize(7) return g:size(), g:get(3, 3, 1), g:get(0, 0, 1)", "7 3 3", ""},
        {"return IsGrid(grid(2):resize(nil))", "true", "ORB::lua_GridResize: "},
    };
    RunCases(cases);
}

// Angles count 5400 to a quarter turn, so 2700 is 45 degrees. Without a size argument the result
// grows to hold the turned square: 10 × √2 = 14.14 gives side 14, while a quarter turn keeps 10.
TEST_F(GridTransformsLua, Rotate)
{
    // In the fill row the corner of a side 4 result lies outside the turned side 2 source and
    // takes the fill value. The float grid divides it by a default scale of 100, so 50 is stored
    // as 0.5 and read back as 50; the Int16 grid stores 9 as it is.
    const TransformsCase cases[] = {
        {"local r = '' for _, bits in ipairs({1, 8, 16, 32}) do local g = G(bits, 3, {1, 0, 1, 1, 0, 1, 0, 1, 1}) "
         "local h = g:rotate(0) r = r .. h:size() .. tostring(C(h) == C(g)) end return r",
         "3true3true3true3true", ""},
        {"return G(16, 10, {}):rotate(2700):size(), G(8, 10, {}):rotate(5400):size()", "14 10", ""},
        // A quarter turn: the right column becomes the top row, in both arithmetics.
        {"return C(G(16, 2, {1, 2, 3, 4}):rotate(5400)), C(G(32, 2, {1, 2, 3, 4}):rotate(5400))", "2,4,1,3 2,4,1,3", ""},
        {"return G(32, 2, {1, 2, 3, 4}):rotate(2700, 4, 50):get(0, 0, 100), G(16, 2, {}):rotate(2700, 4, 9):get(0, 0)",
         "50 9", ""},
        {"return G(16, 4, {}):rotate(0, 0):size()", "0", ""},
        {"return grid(2, 8):rotate(0, -1, 0, 0)", "nil", "ORB::lua_GridRotate: nScale"},
        {"return grid(2):rotate(0, -1, 0, 0)", "nil", "ORB::lua_GridRotate: nScale"},
        {"return grid(2):rotate()", "nil", "ORB::lua_GridRotate: "},
    };
    RunCases(cases);
}

// The plain method returns a new grid even for width 0, and nil when the scale is bad. The _i form
// writes into its own grid and returns it, and a bad scale must leave the cells as they were.
TEST_F(GridTransformsLua, FrameAndExtend)
{
    // 300 framed into Int8 keeps its low byte, 300 - 256 = 44. Centred extending from 3 to 6
    // shifts the source by (6 - 3) / 2 = 1, leaving one fill row above and two below; from 3 to 1
    // the shift is -1, which leaves the middle cell, 5.
    const TransformsCase cases[] = {
        {"return C(grid(4, 8):frame(1, 300))", "44,44,44,44,44,0,0,44,44,0,0,44,44,44,44,44", ""},
        {"return C(grid(3, 16):frame(2, 5)), C(grid(3, 1):frame(1, 5)), C(grid(2):frame(1, 50), 100)",
         "5,5,5,5,5,5,5,5,5 1,1,1,1,0,1,1,1,1 50,50,50,50", ""},
        {"local g = G(16, 2, {1, 2, 3, 4}) local h = g:frame(0) return rawequal(g, h), C(h)", "false 1,2,3,4", ""},
        {"local g = grid(3, 16) return rawequal(g:frame_i(1, 7), g), C(g)", "true 7,7,7,7,0,7,7,7,7", ""},
        {"return grid(2):frame(1, 1, 0)", "nil", "ORB::lua_GridFrame: scale > 0"},
        {"local g = grid(2, 16) return rawequal(g:frame_i(1, 1, 0), g), C(g)", "true 0,0,0,0", "ORB::lua_GridFrame: scale > 0"},
        {"return C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):extend(6, 7, 100, true))",
         "7,7,7,7,7,7,7,1,2,3,7,7,7,4,5,6,7,7,7,7,8,9,7,7,7,7,7,7,7,7,7,7,7,7,7,7", ""},
        {"return C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):extend(4)), C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):extend(2)), "
         "C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):extend(1, 0, 100, true))",
         "1,2,3,0,4,5,6,0,7,8,9,0,0,0,0,0 1,2,4,5 5", ""},
        {"return C(G(32, 1, {2}):extend(2, 50), 100)", "200,50,50,50", ""},
        {"return IsGrid(grid(2):extend())", "true", "ORB::lua_GridExtend: "},
    };
    RunCases(cases);
}

// Cropping treats the source as endlessly repeated, so a start may be negative and the size may
// exceed the source side. A source of side 0 has no cell to wrap onto and is refused.
TEST_F(GridTransformsLua, Crop)
{
    // Starts are reduced to 0..side - 1 even when negative: on side 3, (-1, -4) becomes column 2,
    // row 2, the cell 9. The extreme pair (2147483647, -2147483647) becomes column 1, row 2, the
    // cell 8, which guards the wrap against overflow.
    const TransformsCase cases[] = {
        {"return C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):crop(2, 0, 3))", "3,1,2,6,4,5,9,7,8", ""},
        {"local g = G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}) local h = g:crop(0, 0, 3) return rawequal(g, h), C(h)",
         "false 1,2,3,4,5,6,7,8,9", ""},
        {"return C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):crop(point(1, 1), 2))", "5,6,8,9", ""},
        {"return C(G(8, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):crop(0, 0, 4))", "1,2,3,1,4,5,6,4,7,8,9,7,1,2,3,1", ""},
        {"return C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):crop(0, 0, 1, true)), "
         "C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):crop(-1, -4, 1)), "
         "C(G(16, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}):crop(2147483647, -2147483647, 1))",
         "5 9 8", ""},
        {"return C(G(32, 2, {1, 2, 3, 4}):crop(1, 1, 2)), C(G(1, 2, {1, 0, 0, 0}):crop(1, 0, 2))", "4,3,2,1 0,1,0,0", ""},
        {"return grid(0):crop(0, 0, 1)", "nil", "ORB::lua_GridCrop: gSrc->m_uSize > 0"},
        {"return grid(2):crop(0, 0, 0)", "nil", "ORB::lua_GridCrop: size > 0"},
        {"return grid(2):crop(0, 0)", "nil", "ORB::lua_GridCrop: "},
    };
    RunCases(cases);
}

// The source and both displacement grids must be Float32 with equal sides. A displacement cell of
// 0.5 means no movement, which is why U(4, 1, 2) appears as the neutral operand.
TEST_F(GridTransformsLua, Perturb)
{
    // With a shift of one cell the last column asks for index 4. The default mode comes back to
    // index 2, value 3; clamp stays at index 3, value 4; smooth keeps the outer columns at 1 and 4
    // and moves the inner ones. 'Clamp' matching 'clamp' shows that case is ignored.
    const TransformsCase cases[] = {
        {"local g = Rows(4) local h = g:perturb(U(4, 0), U(4, 1), 0) return rawequal(g, h), C(h) == C(g)", "false true", ""},
        {"local r = '' local g = Rows(4) for _, m in ipairs({'', 'clamp', 'SMOOTH', 'other'}) do "
         "r = r .. tostring(C(g:perturb(U(4, 1, 2), U(4, 1, 2), 1000, m)) == C(g)) end return r",
         "truetruetruetrue", ""},
        // F = 4 × 0.25 = 1 cell to the right.
        {"local g = Rows(4):perturb(U(4, 1), U(4, 1, 2), 250) return C(g)", "2,3,4,3,2,3,4,3,2,3,4,3,2,3,4,3", ""},
        {"local g = Rows(4):perturb(U(4, 1), U(4, 1, 2), 250, 'Clamp') return C(g)", "2,3,4,4,2,3,4,4,2,3,4,4,2,3,4,4", ""},
        {"local g = Rows(4):perturb(U(4, 1), U(4, 1, 2), 250, 'smooth') return C(g)", "1,3,4,4,1,3,4,4,1,3,4,4,1,3,4,4", ""},
        // Displacements far outside 0..1 still sample inside the grid.
        {"local r = '' for _, m in ipairs({'', 'clamp', 'smooth'}) do "
         "r = r .. C(Rows(4):perturb(U(4, 100), U(4, -50), 1000, m)) .. ';' end return r",
         "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1;4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,4;1,4,4,4,1,4,4,4,1,4,4,4,1,4,4,4;", ""},
        {"local g = Rows(4) return rawequal(g:perturb_i(U(4, 1), U(4, 1, 2), 250, 'clamp'), g), C(g)",
         "true 2,3,4,4,2,3,4,4,2,3,4,4,2,3,4,4", ""},
        {"return Rows(4):perturb(U(2, 0), U(4, 0), 1)", "nil", "ORB::lua_GridPerturb: gSrc->m_uSize == gPerturbX->m_uSize"},
        {"return Rows(4):perturb(U(4, 0), U(2, 0), 1)", "nil", "ORB::lua_GridPerturb: gSrc->m_uSize == gPerturbY->m_uSize"},
        {"return grid(4, 16):perturb(U(4, 0), U(4, 0), 1)", "nil", "ORB::lua_GridPerturb: gSrc->m_packing == TAV::Float32"},
        {"return Rows(4):perturb(grid(4, 8), U(4, 0), 1)", "nil", "ORB::lua_GridPerturb: gPerturbX->m_packing == TAV::Float32"},
        {"return Rows(4):perturb(U(4, 0), grid(4, 1), 1)", "nil", "ORB::lua_GridPerturb: gPerturbY->m_packing == TAV::Float32"},
        {"return Rows(4):perturb(U(4, 0), U(4, 0), 1, '', 0)", "nil", "ORB::lua_GridPerturb: nScale > 0"},
        {"local g = Rows(4) return rawequal(g:perturb_i(U(4, 0), U(4, 0), 1, '', 0), g)", "true",
         "ORB::lua_GridPerturb: nScale > 0"},
        {"return Rows(4):perturb(U(4, 0), U(4, 0))", "nil", "ORB::lua_GridPerturb: "},
    };
    RunCases(cases);
}
