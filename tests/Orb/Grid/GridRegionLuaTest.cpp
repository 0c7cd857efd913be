// Tests of the grid distance fields and regions through scripts: distance, lindist, wave, floodfill, EnumZones and AreaCutFast, their forms and their reports.
#include "support/GridValuesFixture.h"

namespace {

// One script case: a Lua chunk and the two outcomes expected of it. Chunks build their own grids,
// so a row can be added or moved without touching its neighbours.
struct RegionCase {
    // Mind the argument order: `G(8, 3, {1})` takes packing, then side, then cells row by row with
    // the rest zero, while `grid(2, 8)` takes side first, then packing.
    const char* szCode;
    // Returned values are separated by spaces and the cells of one grid by commas, row by row.
    // Fractions appear as scaled integers: `C(g, 1000)` shows a distance of 1.414 as 1414.
    const char* szResults;
    // Empty where no report is expected. Otherwise it names the function and the condition that
    // failed. A report does not imply a nil result: refused in-place forms hand back the grid
    // itself, hence "true" beside a report.
    const char* szReport;
};

using GridRegionLua = GridValuesFixture;

}  // namespace

TEST_F(GridRegionLua, DistanceFields)
{
    // The chamfer results are lopsided because the last column and row are copies. With a feature
    // at (1, 1) and tile 100, (0, 0) is one diagonal away, 100 × 1414 / 1000 = 141, whereas (2, 1)
    // copies the feature's 0 and row 2 then repeats row 1. A single cell without a feature keeps
    // the start value 4 × 1 × 100 = 400. In the squared `lindist`, 200² = 40000 is stored as 40000
    // − 65536 = −25536.
    const RegionCase cases[] = {
        {"return C(G(32, 3, {0, 0, 0, 0, 1}):distance(), 10000000)",
         "14142136,10000000,10000000,10000000,0,0,10000000,0,0", ""},
        {"local g = G(8, 3, {0, 0, 0, 0, 1}) local d = g:distance() return d:packing(), C(d)",
         "16 141,100,100,100,0,0,100,0,0", ""},
        {"local g = G(16, 3, {0, 0, 0, 0, 1}) return g:distance_i(10) == g, C(g)", "true 14,10,10,10,0,0,10,0,0", ""},
        {"local g = G(8, 3, {1}) return g:distance_i() == g, C(g)", "true 1,0,0,0,0,0,0,0,0",
         "ORB::lua_GridDistanceTransform: gSrc->m_packing == TAV::Int16 || gSrc->m_packing == TAV::Float32 || !bInplace"},
        {"return grid(3):distance(0)", "nil", "ORB::lua_GridDistanceTransform: nTileSize > 0"},
        {"return grid(3):distance(100, 0)", "nil", "ORB::lua_GridDistanceTransform: nScale > 0"},
        {"return C(G(16, 1, {0}):distance(), 1), C(G(16, 1, {3}):distance(), 1)", "400 0", ""},
        // lindist: 40000 stored in 16 bits, roots floored, zero cells −1.
        {"local g = grid(201, 16) g:set(200, 0, 1) g:set(3, 4, 1) local s = g:lindist(0, 0, true) "
         "local r = g:lindist(point(0, 0)) return s:get(200, 0), r:get(200, 0), r:get(3, 4), r:get(1, 1)",
         "-25536 200 5 -1", ""},
        {"local g = G(32, 2, {1, 1, 1, 1}) g:lindist_i(0, 0) return C(g, 1000)", "0,1000,1000,1414", ""},
        {"return grid(2, 8):lindist(0, 0)", "nil",
         "ORB::lua_GridLinDist: gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16"},
        {"local g = grid(2, 8) return g:lindist_i(0, 0) == g", "true",
         "ORB::lua_GridLinDist: gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16"},
    };
    RunCases(cases);
}

TEST_F(GridRegionLua, WavesInTheirFourSeedForms)
{
    // Int16 distances are summed in eighths and shifted down at the end, so (2, 1) seen from (0,
    // 0) costs 8 + 11 = 19 and reads 2. A seed grid may differ in side from the source: its cells
    // count by coordinates, so index 6 of a side-5 grid seeds (1, 1), which is index 3 of the
    // side-2 source. The last case fails on packing although its seed list is empty too, which
    // pins the order of the checks.
    const RegionCase cases[] = {
        {"return C(G(16, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}):wave(0, 0))", "0,1,2,1,1,2,2,2,2", ""},
        {"return C(G(16, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}):wave({point(0, 0), point(2, 2)}))", "0,1,2,1,1,1,2,1,0", ""},
        {"return C(G(16, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}):wave(point(1, 1)))", "1,1,1,1,0,1,1,1,1", ""},
        {"return C(G(32, 2, {1, 1, 1, 1}):wave(G(16, 5, {0, 0, 0, 0, 0, 0, 1})), 100)", "141,100,100,0", ""},
        {"return C(G(32, 2, {2, 2, 2, 2}, 1):wave(0, 0, true), 1)", "0,2,2,3", ""},
        {"local g = G(16, 2, {1, 1, 0, 1}) return g:wave_i(1, 1) == g, C(g)", "true 1,1,-1,0", ""},
        {"return C(G(16, 2, {1, 1, 1, 1}):wave(-1, 5))", "-1,-1,-1,-1", ""},
        {"return grid(2):wave({})", "nil", "ORB::lua_GridDistanceWave: vPoints.size() > 0"},
        {"return grid(2, 8):wave(0, 0)", "nil",
         "ORB::lua_GridDistanceWave: gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16"},
        {"return grid(2):wave(grid(2, 1))", "nil",
         "ORB::lua_GridDistanceWave: gOrigin->m_packing == TAV::Float32 || gOrigin->m_packing == TAV::Int16"},
        {"local g = grid(2, 8) return g:wave_i({}) == g", "true",
         "ORB::lua_GridDistanceWave: gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16"},
    };
    RunCases(cases);
}

TEST_F(GridRegionLua, FillsAndZones)
{
    // A refused fill answers 0, not nil, the same as a fill with the value already there. Zones
    // take rising levels that are also written into the cells, so in 8 bits 200, 300 and 400 read
    // back as −56, 44 and −112. Cells touching only at a corner form separate zones, as the two of
    // size 1 show.
    const RegionCase cases[] = {
        {"local g = G(8, 3, {1, 0, 1, 1, 0, 1, 1, 1, 1}) return g:floodfill(0, 0, 5), C(g)", "7 5,0,5,5,0,5,5,5,5", ""},
        {"local g = G(8, 2, {1, 1, 0, 1}) return g:floodfill(point(0, 0), 1), C(g)", "0 1,1,0,1", ""},
        {"local g = grid(2) return g:floodfill(1, 1, 150), C(g, 100)", "4 150,150,150,150", ""},
        {"return grid(2, 1):floodfill(0, 0, 1)", "0", "ORB::lua_GridFloodfill: g->m_packing != TAV::UInt1"},
        {"return grid(2, 8):floodfill(2, 0, 1)", "0",
         "ORB::lua_GridFloodfill: x >= 0 && y >= 0 && x < g->m_uSize && y < g->m_uSize"},
        // A reader failure answers with a new value of the first argument's grid.
        {"local g = grid(2, 8) local r = g:floodfill(0, 0, 'x') return IsGrid(r), r:size()", "true 2",
         "ORB::lua_GridFloodfill: "},
        {"local g = G(8, 3, {100, 0, 100, 100, 0, 100, 0, 0, 99}) local t = g:EnumZones() "
         "return #t, t[1].level, t[1].size, t[1].x, t[1].y, t[2].level, t[2].size, t[2].x, t[3].level, t[3].y, C(g)",
         "3 200 2 0 0 300 2 2 400 2 -56,0,44,-56,0,44,0,0,-112", ""},
        {"local g = G(32, 2, {1, 0, 0, 1}) local t = g:EnumZones(100, 250, 100, 1) "
         "return #t, t[1].level, t[1].size, t[2].level, C(g, 100)",
         "2 250 1 350 250,0,0,350", ""},
        {"return grid(2):EnumZones(100, 200, 1, 1)", "nil", "ORB::lua_GridEnumZones: nStep > nTolerance"},
        {"return grid(2, 1):EnumZones()", "nil", "ORB::lua_GridEnumZones: gSrc->m_packing != TAV::UInt1"},
        {"return grid(2):EnumZones(1, 2, 3, 1, 0)", "nil", "ORB::lua_GridEnumZones: nScale > 0"},
    };
    RunCases(cases);
}

TEST_F(GridRegionLua, AreaCuts)
{
    // Area numbers are written into the grid itself, and zero cells stay 0. The returned table can
    // be empty even though cells were numbered, as in the case ending in 100. The side-5 case
    // counts records with `pairs`, which also sees keys after a gap.
    const RegionCase cases[] = {
        {"local g = grid(4, 16) local t = g:AreaCutFast(2) return next(t), C(g)", "nil 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
         ""},
        // Every cell positive, tile 2: row shifts j = (y² + a) mod 5 move the area boundaries.
        {"local g = G(16, 4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) g:AreaCutFast(2) return C(g)",
         "1,1,2,2,2,3,3,4,4,5,5,6,3,3,4,4", ""},
        {"local g = G(16, 4, {1, 1, 0, 0, 1, 1, 0, 0}) local t = g:AreaCutFast(2, 2, 1, true) "
         "return XY(t[1]), C(g)",
         "1,0 1,1,0,0,1,1,0,0,0,0,0,0,0,0,0,0", ""},
        {"local g = G(16, 4, {1, 1, 0, 0, 1}) local t = g:AreaCutFast(2, 1, 1, false, 100) return next(t), C(g)",
         "nil 1,1,0,0,2,0,0,0,0,0,0,0,0,0,0,0", ""},
        // A side that is not a multiple of the tile: every record number has its record.
        {"local g = grid(5, 16) for y = 0, 4 do for x = 0, 4 do g:set(x, y, 1) end end "
         "local t = g:AreaCutFast(2) local n, ok = 0, true for k in pairs(t) do n = n + 1 end "
         "for y = 0, 4 do for x = 0, 4 do ok = ok and g:get(x, y) > 0 end end return n, ok",
         "8 true", ""},
        {"return grid(4, 16):AreaCutFast(0)", "nil", "ORB::lua_CutAreaFast: nTileSize > 0"},
        {"return grid(4, 16):AreaCutFast(2, 1, 0)", "nil", "ORB::lua_CutAreaFast: den != 0"},
        {"return grid(4, 8):AreaCutFast(2)", "nil", "ORB::lua_CutAreaFast: pGrid->m_packing == TAV::Int16"},
    };
    RunCases(cases);
}
