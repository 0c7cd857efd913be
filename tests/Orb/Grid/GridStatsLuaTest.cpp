// Tests of the grid statistics and searches through scripts: extremes, means, histograms, equality, range searches, callbacks, random positions, set cells, nearest cells and climbs.
#include "Orb/ScriptLib/luaRandState.h"
#include "support/GridValuesFixture.h"

namespace {

// Same layout as in the other script tests: code, space-separated return values, and the expected
// report or an empty string.
struct StatsCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

using GridStatsLua = GridValuesFixture;

}  // namespace

// A failed check makes minmax return false, while average and stddev return 0, which a script
// cannot tell from a real mean of zero.
TEST_F(GridStatsLua, ExtremesAndMeans)
{
    // Averages are rounded with halves going away from zero: 1.5 gives 2 and -1.5 gives -2. stddev
    // returns the deviation first and the mean second. A mask that selects nothing leaves minmax
    // at its start values, the largest and smallest int, with position (0, 0). With four lanes,
    // index 5 belongs to lane 1 and index 8 to lane 0, and index 8 in a grid of side 4 is cell (0,
    // 2).
    const StatsCase cases[] = {
        {"return G(32, 2, {50, 100, 150, 200}, 100):minmax()", "50 200", ""},
        {"return grid(3):minmax()", "false", "ORB::lua_GridMinMax: grid->m_packing != TAV::Float32 || grid->m_uSize % 2 == 0"},
        {"return grid(0, 8):minmax()", "false", "ORB::lua_GridMinMax: grid->m_uSize > 0"},
        {"return grid(2, 8):minmax(grid(3, 8))", "false", "ORB::lua_GridMinMax: !mask || mask->m_uSize == grid->m_uSize"},
        {"return grid(2, 8):minmax(false, 0)", "false", "ORB::lua_GridMinMax: scale > 0"},
        // Integer positions: the first occurrence of each extreme.
        {"local a, b, p, q = G(8, 3, {5, 1, 7, 1, 9, 3, 3, 3, 9}):minmax(true) return a, b, XY(p), XY(q)",
         "1 9 1,0 1,1", ""},
        // Float32 positions: lane 0 before lane 1, so index 8 wins over index 5.
        {"local g = G(32, 4, {5, 5, 5, 5, 5, 1, 5, 5, 1, 5, 5, 5, 5, 5, 5, 5}) local a, b, p = g:minmax(true) "
         "return a, XY(p)",
         "100 0,2", ""},
        {"local a, b = G(8, 2, {1, 2, 3, 4}):minmax(G(1, 2, {0, 1, 1, 0})) return a, b", "2 3", ""},
        {"local a, b, p = G(8, 2, {4}):minmax(grid(2, 1), true) return a, b, XY(p)", "2147483647 -2147483648 0,0", ""},
        {"return G(8, 2, {1, 2, 1, 2}):average(), G(8, 2, {-1, -2, -1, -2}):average()", "2 -2", ""},
        {"local g = G(32, 2, {25, 25, 25, 25}, 100) return g:average(), g:average(grid(2))", "25 0", ""},
        {"return G(16, 2, {7, 7, 7, 7}):stddev()", "0 7", ""},
        {"local g = grid(8) for y = 0, 7 do for x = 0, 7 do g:set(x, y, 50) end end return g:stddev()", "0 50", ""},
        {"return G(16, 2, {1, 3, 1, 3}):stddev(), G(8, 2, {2, 4, 6, 8}):stddev(G(1, 2, {1, 1}))", "1 1 3", ""},
        {"return grid(2, 8):average(grid(4, 8))", "0", "ORB::lua_GridAverage: !mask || mask->m_uSize == grid->m_uSize"},
        {"return grid(0, 8):stddev()", "0", "ORB::lua_GridStandardDeviation: grid->m_uSize > 0"},
    };
    RunCases(cases);
}

// Equality between grids also compares the packing, so equal numbers in 16-bit and 8-bit cells are
// not equal. A number is not narrowed to the packing first: a bit grid does not equal 2.
TEST_F(GridStatsLua, HistogramsAndEquality)
{
    // Levels are counted in a 1-based table, so with 101 levels over 0 to 100 the value 50 lands
    // in t[51]. A constant grid has an empty range and all its counts stay zero. A given range
    // includes its upper end: 2 falls in the last of three levels, 9 in none. A grid that is not
    // Float32 is handed back itself along with the report.
    const StatsCase cases[] = {
        {"local t, lo, hi = G(32, 2, {0, 50, 100, 100}, 100):histogram() return #t, t[51], t[101], t[1], lo, hi",
         "101 1 2 1 0 100", ""},
        {"local t = G(32, 2, {3, 3, 3, 3}):histogram(5) local s = 0 for i = 1, #t do s = s + t[i] end return #t, s",
         "5 0", ""},
        // A given range: cells outside it are not counted.
        {"local t, lo, hi = G(32, 2, {0, 1, 2, 9}):histogram(3, 0, 200, 100) return t[1], t[2], t[3], lo, hi",
         "1 1 1 0 200", ""},
        {"return IsGrid(grid(2, 8):histogram())", "true", "ORB::lua_GridHistogram: g->m_packing == TAV::Float32"},
        {"return grid(3):histogram()", "false", "ORB::lua_GridHistogram: g->m_uSize % 2 == 0"},
        {"return grid(2):histogram(0)", "false", "ORB::lua_GridHistogram: nLevels > 0"},
        {"local g = G(16, 2, {1, 2}) return g:equals(g:clone()), g:equals(G(8, 2, {1, 2}))", "true false", ""},
        {"return grid(2):equals(0), G(1, 2, {1, 1, 1, 1}):equals(1), grid(2, 1):equals(2), grid(2):equals('x')",
         "true true false false", ""},
        {"return grid(2):equals(0, 0)", "false", "ORB::lua_GridEquals: nScale > 0"},
        {"return grid(2):equals(point(0, 0))", "false", ""},
        {"local g = grid(2) g:free() return grid(2):equals(g)", "false", "ORB::lua_GridEquals: "},
    };
    RunCases(cases);
}

// Both searches exclude the lower bound of a range. FirstPos(2, 4, 1) therefore skips the 2 and
// finds the 3 at (0, 1), and foreach(1, 3) visits 2 and 3, so its upper bound is included.
TEST_F(GridStatsLua, RangeSearchesAndCallbacks)
{
    // FirstPos returns no values at all when nothing matches, which select('#') makes visible.
    // foreach returns false when a callback stops it by returning true and also when a callback
    // raises an error; in the error case the counter shows that no further cell is visited.
    const StatsCase cases[] = {
        {"return G(32, 2, {1, 2, 3, 4}):FirstPos(2, 4, 1)", "0 1", ""},
        {"return G(32, 2, {1, 2, 3, 4}):FirstPos(100, 300, 100)", "1 0", ""},
        {"return select('#', G(32, 2, {1, 2, 3, 4}):FirstPos(4, 5, 1))", "0", ""},
        {"return grid(2, 8):FirstPos(0, 1)", "nil", "ORB::lua_GridFirstPos: gSrc->m_packing == TAV::Float32"},
        {"return grid(2):FirstPos(1, 1)", "nil", "ORB::lua_GridFirstPos: nMin < nMax"},
        {"local n = 0 local r = G(32, 2, {1, 2, 3, 4}, 100):foreach(function() n = n + 1 return true end) return r, n",
         "false 1", ""},
        {"local s = '' local r = G(32, 2, {1, 2, 3, 4}, 100):foreach(function(v, x, y) s = s .. v .. x .. y .. ' ' end) "
         "return r, s",
         "true 100 210 301 411 ", ""},
        {"local s = '' G(32, 2, {1, 2, 3, 2}, 1):foreach(2, function(v, x, y) s = s .. x .. y end, 1) return s", "1011",
         ""},
        {"local s = '' G(32, 2, {1, 2, 3, 4}, 1):foreach(1, 3, function(v, x, y) s = s .. v end, 1) return s", "23", ""},
        {"local s = '' G(32, 2, {1, 2, 3, 4}, 1):foreach(G(32, 2, {0, 1, 0, 1}), function(v) s = s .. v end, 1) "
         "return s",
         "24", ""},
        {"return grid(2):foreach(grid(2, 8), print)", "false",
         "ORB::lua_GridForEach: !gMask || gMask->m_uSize == gSrc->m_uSize && gMask->m_packing == gSrc->m_packing"},
        {"return grid(2, 8):foreach(print)", "false", "ORB::lua_GridForEach: gSrc->m_packing == TAV::Float32"},
        // A callback that frees the grid: the walk keeps its own reference and finishes.
        {"local g = G(32, 2, {1, 2, 3, 4}, 1) local n = 0 "
         "local r = g:foreach(function(v) n = n + v if IsGrid(g) then g:free() end end, 1) return r, n, IsGrid(g)",
         "true 10 false", ""},
        {"local n = 0 return grid(2):foreach(function() n = n + 1 local t return t.x end), n", "false 1",
         "test:1: attempt to index local 't' (a nil value)"},
    };
    RunCases(cases);
}

// A candidate lies above the lower bound and not above the upper one, and has a non-zero mask cell
// if a mask is given. The second result is the number of candidates, not the number of positions
// returned.
TEST_F(GridStatsLua, RandomPositions)
{
    // The scripts create RandState objects, so the library must be open before the cases run.
    ORB::OpenRandStateLib(L);
    // S sorts the positions as text, which makes the result independent of the order in which they
    // were drawn.
    Run("function S(t) local s = {} for i = 1, #t do s[#s + 1] = XY(t[i]) end table.sort(s) "
        "return table.concat(s, ' ') end");
    // In the masked 8-bit case the ones are at indices 0, 2 and 4, and the mask clears index 4,
    // leaving (0, 0) and (2, 0). Two generators with the same seed must pick the same cell. Failed
    // checks and an empty choice both give the position (0, 0), so the count is what tells a hit
    // from a miss.
    const StatsCase cases[] = {
        {"local p, n = grid(2):RandomPos() return XY(p), n", "0,0 0", ""},
        {"local p, n = G(8, 3, {0, 5, 0, 0, 0, 0, 0, 0, 0}):RandomPos(0, 9) return XY(p), n", "1,0 1", ""},
        // More asked than found: every candidate once.
        {"local t, n = G(16, 3, {1, 0, 1, 0, 1}):RandomPos(0, 1, 100, RandState(3), 10) return #t, S(t), n",
         "3 0,0 1,1 2,0 3", ""},
        {"local t, n = G(8, 3, {1, 0, 1, 0, 1}):RandomPos(G(1, 3, {1, 1, 1, 1, 0, 1}), 0, 1, 100, RandState(1), 5) "
         "return S(t), n",
         "0,0 2,0 2", ""},
        {"local t, n = G(32, 2, {1, 0, 1, 1}, 1):RandomPos(G(32, 2, {0, 1, 1, 1}), 50, 100, 100, RandState(1), 9) "
         "return S(t), n",
         "0,1 1,1 2", ""},
        {"local g = G(16, 4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) "
         "return XY(g:RandomPos(0, 1, 1, RandState(7))) == XY(g:RandomPos(0, 1, 1, RandState(7)))",
         "true", ""},
        {"return XY(G(16, 2, {1}):RandomPos(0, 1, 1, nil))", "0,0", "ORB::lua_GridRandomPos: "},
        {"return XY(grid(2):RandomPos(0, 1, 0))", "0,0", "ORB::lua_GridRandomPos: scale > 0"},
        {"return XY(grid(2):RandomPos(grid(3)))", "0,0",
         "ORB::lua_GridRandomPos: !mask || mask->m_uSize == grid->m_uSize"},
    };
    RunCases(cases);
}

// The box around the set cells excludes its upper edges, so a single cell (2, 2) gives 2,2-3,3.
// Without a set cell it stays inverted, from the largest int to the smallest.
TEST_F(GridStatsLua, SetCellsNearestCellsAndClimbs)
{
    // A box passed to GetPositiveCells is changed: it is clipped to the grid, here from (1,
    // -4)-(9, 2) to (1, 0)-(3, 2). minmaxdist returns the nearest cell and then the farthest,
    // counts the start cell itself at distance zero, and gives -1 four times if no cell is set.
    const StatsCase cases[] = {
        {"local t, b = G(1, 3, {0, 0, 0, 0, 0, 0, 0, 0, 1}):GetPositiveCells() return #t, XY(t[1]), BOX(b)",
         "1 2,2 2,2-3,3", ""},
        {"local t, b = grid(3, 1):GetPositiveCells() return #t, BOX(b)", "0 2147483647,2147483647--2147483648,-2147483648",
         ""},
        {"local bx = box(1, -4, 9, 2) local t = G(1, 3, {1, 1, 1, 1, 1, 1}):GetPositiveCells(bx) return #t, XY(t[1]), BOX(bx)",
         "4 1,0 1,0-3,2", ""},
        {"return grid(3, 8):GetPositiveCells()", "false", "ORB::lua_GetPositiveCells: g->m_packing == TAV::UInt1"},
        {"return grid(4, 1):minmaxdist(1, 1)", "-1 -1 -1 -1", ""},
        {"return G(8, 3, {1, 0, 0, 0, 1, 0, 0, 0, 0}):minmaxdist(1, 1)", "1 1 0 0", ""},
        {"return G(8, 3, {1, 0, 0, 0, 1, 0, 0, 0, 0}):minmaxdist(point(0, 0))", "0 0 1 1", ""},
        {"return XY(G(16, 3, {1, 2, 3, 2, 9, 4, 1, 2, 3}):FindLocalMax(1, 1))", "1,1", ""},
        {"return XY(G(16, 3, {1, 2, 3, 2, 9, 4, 1, 2, 3}):FindLocalMin(2, 1))", "0,2", ""},
        // A plateau: the climb ends at the first cell it would enter again.
        {"return XY(G(16, 2, {5, 5, 5, 5}):FindLocalMax(0, 0))", "1,1", ""},
        {"return grid(3):FindLocalMax(3, 0)", "false",
         "ORB::lua_FindLocalMax: x >= 0 && y >= 0 && x < g->m_uSize && y < g->m_uSize"},
        {"return grid(3):FindLocalMin(0, -1)", "false",
         "ORB::lua_FindLocalMin: x >= 0 && y >= 0 && x < g->m_uSize && y < g->m_uSize"},
        {"return grid(3):FindLocalMin(0)", "false", "ORB::lua_FindLocalMin: "},
    };
    // The climbs follow neighbours and do not search the whole grid. From the 4 at (2, 1) the
    // descent ends at the 1 in (0, 2), though (0, 0) holds a 1 as well, so the path decides
    // between equal lows.
    RunCases(cases);
}
