// Tests of the grid shapes and rasterisers through scripts: circle brushes, SmoothCircle, GridCone, GridDirection, GridRectMask, RasterizeSegment, IntersectPtSegment and RasterizeGrid.
#include "support/GridValuesFixture.h"

namespace {

// The script, the values it returns joined by spaces, and the report it must cause, which is empty
// for a silent run.
struct ShapesCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

using GridShapesLua = GridValuesFixture;

}  // namespace

// A brush has full strength up to the inner radius and falls off linearly to zero at the outer
// one. With radii 10 and 30, a cell at distance 20 gets 100 * (30 - 20) / 20 = 50.
TEST_F(GridShapesLua, CircleBrushes)
{
    // ROW joins the cells of one row with commas. It has to be defined before RunCases, as the
    // scripts below call it.
    Run("function ROW(g, y) local s = '' for x = 0, g:size() - 1 do s = s .. (x > 0 and ',' or '') .. g:get(x, y) end "
        "return s end");
    // Distances count as whole numbers: one cell off in both directions is 14.1, taken as 14,
    // which gives 80. The returned extremes are those before narrowing, so two additions of 100
    // report 200 although the 8-bit cell reads -56. If no cell is reached, the extremes come back
    // as the largest and smallest int, in that order.
    const ShapesCase cases[] = {
        {"local g = grid(8, 8) local lo, hi = g:SetCircle(100, 40, 40, 10, 10, 30) return ROW(g, 4), ROW(g, 3), lo, hi",
         "0,0,50,100,100,100,50,0 0,0,40,80,100,80,40,0 10 100", ""},
        {"local g = grid(8, 8) g:SetCircle(100, point(40, 40), 10, 10, 30) return ROW(g, 4)", "0,0,50,100,100,100,50,0",
         ""},
        {"local g = grid(2, 8) g:AddCircle(100, 0, 0, 10, 30) local lo, hi = g:AddCircle(100, 0, 0, 10, 30) "
         "return g:get(0, 0), lo, hi",
         "-56 200 200", ""},
        {"local g = G(16, 2, {-4, 2, 9}) g:ClampCircle(3, 0, 0, 10, 30) return C(g)", "0,2,3,0", ""},
        {"local g = grid(2, 1) return g:MaxCircle(5, 0, 0, 10, 30), C(g)", "5 1,1,1,1", ""},
        {"local g = grid(2, 16) return g:MaxCircle(50, 0, 0, 10, 30, 0, 0, 20)", "20 20", ""},
        {"local g = grid(4) return g:SetCircle(250, 10, 10, 10, 10), g:get(1, 1, 10)", "250 25", ""},
        {"return grid(4, 8):SetCircle(7, 150, 150, 100, 0)", "2147483647 -2147483648", ""},
        {"local g = grid(16, 8) g:SetCircle(1, 80, 80, 10, 20, 0, -1000, 1000, point(50, 0)) return ROW(g, 8)",
         "0,0,0,0,0,0,1,1,1,1,1,1,1,0,0,0", ""},
        {"return grid(4, 8):SetCircle(7, 150, 150, 0, 0)", "nil", "ORB::lua_GridCircleOp: step > 0"},
        {"return grid(4, 8):SetCircle(7, 150, 150, 10, 0, 0, 0, 0, point(0, 0), 0)", "nil",
         "ORB::lua_GridCircleOp: scale > 0"},
        {"return grid(4, 8):SetCircle(7, 150, 150, 10)", "nil", "ORB::lua_GridCircleOp: "},
    };
    RunCases(cases);
}

// A size of zero or less yields nil. SmoothCircle treats its other failed checks more mildly: they
// are reported, but the script still gets a zeroed Float32 grid of the requested size.
TEST_F(GridShapesLua, NewShapeGrids)
{
    // The centre of SmoothCircle(4) is cell (2, 2), so row 0 and column 0 lie at the full radius
    // and are zero. The profile follows the squared distance: at distance 1 it is close to (1 +
    // cos 45°) / 2 = 0.8536, at the diagonal 0.5. GridDirection measures the angle without its
    // sign, hence 512 on both sides. The upper edges of a GridRectMask box are excluded, so box(1,
    // 1, 3, 3) covers cells 1 and 2.
    const ShapesCase cases[] = {
        {"local g = SmoothCircle(4) return C(g, 1000000)",
         "0,0,0,0,0,500000,853572,500000,0,853572,1000000,853572,0,500000,853572,500000", ""},
        {"local g = SmoothCircle(5) return g:size(), g:packing(), g:equals(0)", "5 32 true",
         "ORB::lua_SmoothCircle: nSize % 2 == 0"},
        {"return SmoothCircle(4, 0, 0):equals(0)", "true", "ORB::lua_SmoothCircle: nOuterRadius > 0"},
        {"return SmoothCircle(0)", "nil", "ORB::lua_SmoothCircle: nSize > 0"},
        {"local g = SmoothCircle(8, 50, 100) return g:get(4, 4), g:get(0, 0), g:get(6, 2) > 0, g:get(6, 2) < 100",
         "100 0 true true", ""},
        {"return C(GridCone(3, 1, 1)), C(GridCone(3, point(0, 0)))", "1,1,1,1,0,1,1,1,1 0,1,2,1,1,2,2,2,2", ""},
        {"return GridCone(4, 0, 0, true):get(3, 3), GridCone(1, 0, 0, true):get(0, 0)", "-7282 0", ""},
        {"return GridCone(0, 0, 0)", "nil", "ORB::lua_GridCone: nSize > 0"},
        {"local g = GridDirection(3, 1, 1, 0) return g:get(2, 1), g:get(0, 1), g:get(1, 0), g:get(1, 2), g:get(1, 1)",
         "0 1024 512 512 0", ""},
        {"local g = GridDirection(3, point(1, 1), 5400, 10, 20) return g:get(1, 2), g:get(1, 0)", "10 20", ""},
        {"return GridDirection(-1, 0, 0, 0)", "nil", "ORB::lua_GridDirection: nSize > 0"},
        {"return C(GridRectMask(1, 4, box(1, 1, 3, 3)))", "0,0,0,0,0,1,1,0,0,1,1,0,0,0,0,0", ""},
        {"return GridRectMask(32, 4, box(-5, -5, 0, 0), true):equals(1, 1)", "true", ""},
        {"local g = GridRectMask(8, 3, box(0, 0, 9, 1), true) return g:packing(), C(g)", "8 0,0,0,1,1,1,1,1,1", ""},
        {"return GridRectMask(8, 3)", "nil", "ORB::lua_GridRectMask: "},
    };
    RunCases(cases);
}

// RasterizeSegment visits both end cells and rounds the minor coordinate, giving (0, 0), (1, 0),
// (2, 1), (3, 1). Its steps outside the grid do not reach the callback, and a callback that
// returns true ends the walk with the result false.
TEST_F(GridShapesLua, SegmentWalks)
{
    // IntersectPtSegment leaves out the start cell: the 9 at (0, 0) is not found, and a segment
    // with equal ends finds nothing. In the far walk, floats near 100000000 are 8 apart, so adding
    // 1 does not move the position. A callback may free the grid and the walk still returns true.
    const ShapesCase cases[] = {
        {"local s = '' local r = grid(4):RasterizeSegment(0, 0, 3, 1, function(v, x, y) s = s .. x .. y .. ' ' end) "
         "return r, s",
         "true 00 10 21 31 ", ""},
        {"local n = 0 local r = grid(4):RasterizeSegment(point(0, 0), point(3, 1), function() n = n + 1 return n == 2 end) "
         "return r, n",
         "false 2", ""},
        {"local n = 0 local r = grid(4):RasterizeSegment(2, 2, 2, 2, function() n = n + 1 end) return r, n", "true 1", ""},
        {"local s = '' grid(2):RasterizeSegment(-2, 0, 3, 0, function(v, x, y) s = s .. x end) return s", "01", ""},
        {"local s = '' G(32, 2, {1, 2, 3, 4}, 100):RasterizeSegment(0, 0, 1, 0, function(v) s = s .. v .. ' ' end, 1000) "
         "return s",
         "10 20 ", ""},
        {"local g = grid(4) local r = g:RasterizeSegment(0, 0, 3, 0, function() if IsGrid(g) then g:free() end end) "
         "return r, IsGrid(g)",
         "true false", ""},
        // Far from the origin a float position stops moving: the walk still ends.
        {"return grid(2):RasterizeSegment(100000000, 0, 100000005, 0, print)", "true", ""},
        {"return grid(2, 8):RasterizeSegment(0, 0, 1, 1, print)", "false",
         "ORB::lua_GridRasterizeSegment: g->m_packing == TAV::Float32"},
        // The minor coordinate lags: (0, 0) to (3, 1) walks (1, 0), (2, 0), (3, 0).
        {"local g = G(32, 4, {0, 0, 5, 0}) return XY(g:IntersectPtSegment(point(0, 0), point(3, 1), 1))", "2,0", ""},
        {"local g = G(32, 4, {0, 0, 1, 0}) return g:IntersectPtSegment(point(0, 0), point(3, 1), 100)", "false", ""},
        {"local g = G(32, 4, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) return g:IntersectPtSegment(point(0, 0), point(3, 0))",
         "false", ""},
        // A far start is clipped to the grid, not walked cell by cell.
        {"local g = G(32, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}) "
         "return XY(g:IntersectPtSegment(point(-2000000000, -2000000000), point(3, 3)))",
         "2,3", ""},
        {"return grid(4):IntersectPtSegment(point(-5, 1), point(-1, 3))", "false", ""},
        {"local g = G(32, 4, {0, 0, 0, 0, 0, 1}) return g:IntersectPtSegment(point(1, 1), point(1, 1))", "false", ""},
        {"return grid(4):IntersectPtSegment(point(1, 1))", "false", "ORB::lua_IntersectPtSegment: "},
    };
    RunCases(cases);
}

// Source cells are combined with the destination by the operator, which is addition if none is
// given: 1 plus 1, 2, 3, 4 gives 2, 3, 4, 5. Both grids and the mask have to be Float32, and the
// mask must match the size of the destination.
TEST_F(GridShapesLua, RasterizeGrid)
{
    // With '<' the smaller value wins, so 9 leaves the 5 in place, and the cell with mask 0 keeps
    // its 5 although the source offers 4. An offset of x = 1 moves the source right by one: column
    // 0 keeps 7 and column 3 receives the 3 from source column 2.
    const ShapesCase cases[] = {
        {"local d, s = grid(4), G(32, 4, {1, 2, 3, 4, 5, 6, 7, 8}, 100) d:RasterizeGrid(s, '=') return d:equals(s)",
         "true", ""},
        {"local d, s = G(32, 2, {1, 1, 1, 1}, 1), G(32, 2, {1, 2, 3, 4}, 1) d:RasterizeGrid(s) return C(d)",
         "2,3,4,5", ""},
        {"local d, s = G(32, 2, {5, 5, 5, 5}, 1), G(32, 2, {1, 2, 9, 4}, 1) d:RasterizeGrid(s, '<', "
         "{mask = G(32, 2, {1, 1, 1, 0})}) return C(d)",
         "1,2,5,5", ""},
        {"local d = G(32, 4, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 1) "
         "local s = G(32, 4, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, 1) d:RasterizeGrid(s, '=', {x = 1}) "
         "return d:get(0, 1, 1), d:get(1, 1, 1), d:get(3, 1, 1)",
         "7 1 3", ""},
        {"local d = grid(2) d:RasterizeGrid(grid(2), '?') return d:equals(0)", "true", ""},
        {"return grid(2):RasterizeGrid(grid(2), '+', {size_scale = 0})", "nil", "ORB::lua_GridRasterizeGrid: nScale > 0"},
        {"return grid(2):RasterizeGrid(grid(2), '+', {param_scale = 0})", "nil",
         "ORB::lua_GridRasterizeGrid: nParamScale > 0"},
        {"return grid(2, 8):RasterizeGrid(grid(2))", "nil", "ORB::lua_GridRasterizeGrid: gDest->m_packing == TAV::Float32"},
        {"return grid(2):RasterizeGrid(grid(2, 8))", "nil", "ORB::lua_GridRasterizeGrid: gSrc->m_packing == TAV::Float32"},
        {"return grid(2):RasterizeGrid(grid(2), '+', {mask = grid(4)})", "nil",
         "ORB::lua_GridRasterizeGrid: !gMask || gMask->m_uSize == gDest->m_uSize && gMask->m_packing == TAV::Float32"},
    };
    // An operator that is not known, such as '?', raises no report, unlike the scales, packings
    // and mask sizes, which are checked.
    RunCases(cases);
}
