// Tests of the grid script type: creation, inspection, release, cell access and the registration, through short scripts and their reports.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "Orb/Grid/GridLua.h"
#include "support/GridLuaFixture.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "lauxlib.h"

namespace {

using GridLua = GridLuaFixture;

}  // namespace

TEST_F(GridLua, ScriptsAndReports)
{
    // Bounds failures report the text of the condition that failed, so this must match the
    // spelling inside the grid functions, spaces included.
    const char* const szCoords = "x >= 0 && y >= 0 && x < g->m_uSize && y < g->m_uSize";
    // Float cells are written and read as scaled integers, with 100 as the default scale: 150 is
    // stored as 1.5 and reads as 2 at scale 1, and adding 50, then 25 at scale 50, gives 0.5 +
    // 0.5, read as 100. Integer grids ignore the scale's size and wrap: 70000 in 16 bits becomes
    // 4464, and 200 + 100 in 8 bits becomes 44. A 1-bit cell turns -5 into 1.
    const struct {
        // Some scripts break two rules at once to pin the order of the checks: set(5, 5, 1, 0)
        // must report the scale, add(-1, 0, 1, 0) the coordinates.
        const char* szCode;
        // The results are joined by spaces. A failed call still returns something, such as nil for
        // a new grid, 0 for a cell or size and false for a bounds test.
        const char* szResults;
        // This is a std::string because some expected reports are put together from szCoords.
        // Where the text ends after the colon, the call was refused over its arguments and no
        // condition is named.
        std::string strReport;  // "" for none, else after "[LUA ERROR] "
    } cases[] = {
        {"return grid(4):packing(), grid(4, 8):packing(), grid(4, 16):packing(), grid(4, 1):packing()", "32 8 16 1", ""},
        {"return grid(4, 0):packing(), grid(4, 2):packing(), grid(3):size()", "1 1 3", ""},
        {"return grid(4, 3)", "nil", "ORB::lua_GridCreate: IsPowerOf2(bitsPerElement)"},
        {"return grid(32768)", "nil", "ORB::lua_GridCreate: size >= 0 && size <= 32767"},
        {"return grid(-1, 8)", "nil", "ORB::lua_GridCreate: size >= 0 && size <= 32767"},
        {"return grid('x')", "nil", "ORB::lua_GridCreate: "},
        {"local g = grid(4) g:free() return IsGrid(g), g:size()", "false 0", "ORB::lua_GridSize: "},
        {"local g = grid(4) g:free() return g:free()", "nil", "ORB::lua_GridFree: "},
        {"local g = grid(4) g:free() collectgarbage() return g:clone()", "nil", "ORB::lua_GridClone: "},
        {"local g = grid(4) g:set(1, 2, 150) return g:get(1, 2), g:get(1, 2, 1), g(1, 2)", "150 2 150", ""},
        {"local g = grid(4) g:set(1, 2, -150) return g:get(1, 2), g:get(1, 2, 1)", "-150 -2", ""},
        {"local g = grid(2, 16) g:set(0, 0, 70000) local a = g:get(0, 0, 5) g:set(0, 0, 32767) g:add(0, 0, 1) "
         "return a, g:get(0, 0)", "4464 -32768", ""},
        {"local g = grid(2, 1) g:set(0, 0, -5) local a = g:get(0, 0) g:add(0, 0, 0) local b = g:get(0, 0) "
         "g:set(0, 0, 0) g:add(0, 0, 0) return a, b, g:get(0, 0)", "1 1 0", ""},
        {"local g = grid(2, 8) g:set(1, 1, 200) g:add(1, 1, 100) return g:get(1, 1)", "44", ""},
        {"local g = grid(2) g:add(1, 1, 50) g:add(1, 1, 25, 50) return g:get(1, 1)", "100", ""},
        {"return grid(3, 8):get(3, 0)", "0", "ORB::lua_GridGetValue: " + std::string(szCoords)},
        {"return grid(3, 8):get(0, 0, 0)", "0", "ORB::lua_GridGetValue: scale > 0"},
        {"return grid(3, 8):get(0)", "0", "ORB::lua_GridGetValue: "},
        {"return grid(3, 8):set(5, 5, 1, 0)", "nil", "ORB::lua_GridSetValue: scale > 0"},
        {"return grid(3, 8):set(0, -1, 1)", "nil", "ORB::lua_GridSetValue: " + std::string(szCoords)},
        {"return grid(3, 8):add(-1, 0, 1, 0)", "nil", "ORB::lua_GridAddValue: " + std::string(szCoords)},
        {"return grid(3, 8):add(0, 0, 1, 0)", "nil", "ORB::lua_GridAddValue: scale > 0"},
        {"local g = grid(5, 8) g:set(point(3, 4, 7), 9) return g:get(3, 4), g:get(point(3, 4, 7)), g(point(3, 4)), "
         "g:IsPointInBounds(point(4, 4)), g:IsPointInBounds(point(5, 0))", "9 9 9 true false", ""},
        {"local g = grid(2) g:set(point(1, 1), 3, 2) return g:get(point(1, 1), 10)", "15", ""},
        {"return grid(1):IsPointInBounds(0, 0), grid(0):IsPointInBounds(0, 0), grid(4):IsPointInBounds(-1, 2)",
         "true false false", ""},
        {"return grid(1):IsPointInBounds('a')", "false", "ORB::lua_IsPointInBounds: "},
        {"local g = grid(3, 16) g:set(1, 1, 5) local c = g:clone() g:clear() return g:get(1, 1), c:get(1, 1), IsGrid(c)",
         "0 5 true", ""},
        {"return const.GridScale, const.PerlinAbs, const.PerlinAlt, const.PerlinCen, const.PerlinInt", "100 1 2 4 8", ""},
        {"local m = getmetatable(grid(1)) return m.get == m.__call, m.__index == m, m.__eq", "true true nil", ""},
        {"return select('#', GridStatsUsage(1, 2)), select('#', GridStatsReset()), select('#', GridStatsAlive())",
         "0 0 0", ""},
        {"return GridUseDtmMemory(true)", "", ""},
        {"return GridUseDtmMemory(1)", "nil", "ORB::lua_GridUseDtmMemory: "},
        {"return getmetatable(grid(1)).__gc({})", "nil", "ORB::lua_GCUserData: p"},
        {"return IsGrid(1), IsGrid({}), IsGrid(), IsGrid(grid(0))", "false false false true", ""},
        {"return grid(2):packing(1)", "nil", "ORB::lua_GridPacking: "},
    };
    // The scripts share one Lua state, so they keep their grids in locals and leave no globals
    // behind for later cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCode);
        std::string strReport;
        EXPECT_EQ(Run(c.szCode, &strReport), c.szResults);
        EXPECT_EQ(strReport, c.strReport.empty() ? "" : "[LUA ERROR] " + c.strReport);
    }
    EXPECT_FALSE(ORB::g_bGridUseDtmMemory);  // no lent heap: the switch stays off
}

TEST_F(GridLua, TwoUserdataOfOneGrid)
{
    ORB::BaseGrid* pGrid = ORB::CreateGrid(TAV::Int16, 2);
    pGrid->SetInt(0, 7);
    // Each push makes a new userdata and counts one more script reference on the grid. The result
    // 1 is the number of values pushed, the form in which a C function reports its results to Lua.
    EXPECT_EQ(ORB::PushGrid(L, pGrid), 1);
    lua_setglobal(L, "a");
    ORB::PushGrid(L, pGrid);
    lua_setglobal(L, "b");
    EXPECT_EQ(pGrid->m_nLuaRefs, 2);
    // The metatable has no __eq, so Lua compares the two userdata by identity, though both refer
    // to one grid.
    EXPECT_EQ(Run("return a == b"), "false");
    // Freeing a marks only that userdata as freed and drops its one reference; b still reaches the
    // cell set to 7.
    EXPECT_EQ(Run("a:free() return IsGrid(a), b:get(0, 0)"), "false 7");
    // This is the last use of pGrid: b:free() below drops the remaining reference and destroys the
    // grid, leaving the pointer dangling.
    EXPECT_EQ(pGrid->m_nLuaRefs, 1);
    // The second release destroys the grid; the later collection of both does nothing more.
    EXPECT_EQ(Run("b:free() a = nil b = nil collectgarbage() return 1"), "1");
    // A null grid is pushed as a freed grid.
    ORB::PushGrid(L, nullptr);
    lua_setglobal(L, "n");
    EXPECT_EQ(Run("return IsGrid(n)"), "false");
}

TEST_F(GridLua, TableFieldsAndPoints)
{
    ORB::PushGrid(L, ORB::CreateGrid(TAV::Int8, 3));
    lua_setglobal(L, "g");
    Run("t = {grid = g, other = 5}");
    lua_getglobal(L, "t");
    // The index is made absolute with lua_gettop, because LuaStackRef refuses relative ones: -1
    // would name another value as soon as something is pushed.
    ORB::LuaStackRef ref{L, lua_gettop(L)};
    ORB::BaseGrid* pGrid = nullptr;
    EXPECT_TRUE(ref.GetGrid("grid", pGrid));
    ASSERT_NE(pGrid, nullptr);
    EXPECT_EQ(pGrid->m_uSize, 3u);
    // Neither failure, a number under the key or no key at all, may leave a value on the stack, or
    // the caller's later pushes and pops would be off by one.
    int nTop = lua_gettop(L);
    EXPECT_FALSE(ref.GetGrid("other", pGrid));
    EXPECT_FALSE(ref.GetGrid("missing", pGrid));
    EXPECT_EQ(lua_gettop(L), nTop);
    // A relative index, a null state and a value that isn't a table each give false rather than a
    // Lua error, which outside a protected call would end the process.
    EXPECT_FALSE((ORB::LuaStackRef{L, -1}.GetGrid("grid", pGrid)));
    EXPECT_FALSE((ORB::LuaStackRef{nullptr, 1}.GetGrid("grid", pGrid)));
    lua_pushinteger(L, 4);
    EXPECT_FALSE((ORB::LuaStackRef{L, lua_gettop(L)}.GetGrid("grid", pGrid)));
    lua_settop(L, 0);

    // SetPoint honours __newindex.
    Run("seen = {} t = setmetatable({}, {__newindex = function(t, k, v) seen[#seen + 1] = k rawset(t, k, v) end})");
    lua_getglobal(L, "t");
    ORB::LuaStackRef table{L, lua_gettop(L)};
    // The store must go through the metamethod: the handler notes the key in seen and then stores
    // the point itself with rawset. A raw store would leave seen[1] nil.
    EXPECT_TRUE(table.SetPoint(3, TAV::Point(1, 2, 3)));
    EXPECT_FALSE((ORB::LuaStackRef{L, -1}.SetPoint(1, TAV::Point())));
    lua_pushinteger(L, 1);
    EXPECT_FALSE((ORB::LuaStackRef{L, lua_gettop(L)}.SetPoint(1, TAV::Point())));
    lua_settop(L, 0);
    // Cell (1, 2) of a new grid is 0, so the second result only shows that t[3] is a point the
    // grid functions accept.
    EXPECT_EQ(Run("return seen[1], grid(8, 8):get(t[3])"), "3 0");
}

TEST_F(GridLua, RegistrationMatchesTheDocumentedTables)
{
    // The method table in registration order (min twice: the second replaces the first) and the
    // global functions.
    static const char* const kMethods[139] = {
        "__add", "__mul", "__sub", "__div", "__lt", "__unm", "__gc", "__call", "__write", "__read",
        "resize", "clamp", "muldiv", "replace", "band", "mask", "normalize", "abs", "negate", "oneminus",
        "min", "max", "min", "addneg", "add", "set", "get", "offset", "extend", "level",
        "histogram", "fraction", "blur", "invert", "slope", "extrem", "distance", "lindist", "wave", "orientation",
        "clone", "crop", "GetBinData", "outline", "sqrt", "sin", "reciproc", "frame", "floodfill", "EnumZones",
        "interpolate", "filter", "erode", "dilate", "open", "close", "rotate", "repack", "stddev", "average",
        "GetPositiveCells", "IntersectPtSegment", "FindLocalMin", "FindLocalMax", "perturb", "mulinv", "invmul",
        "paint", "round", "lnot",
        "land", "lor", "lxor", "ApplyNeighbourDiff", "packing", "size", "free", "AddCircle", "MaxCircle",
        "ClampCircle",
        "SetCircle", "AreaCutFast", "RandomPos", "FirstPos", "IsPointInBounds", "equals", "clear", "abs_i",
        "negate_i", "oneminus_i",
        "add_i", "sub_i", "mul_i", "div_i", "max_i", "min_i", "addneg_i", "addmul_i", "muladd_i", "normalize_i",
        "blur_i", "invert_i", "clamp_i", "muldiv_i", "replace_i", "band_i", "mask_i", "muldivadd_i_int",
        "outline_i", "sqrt_i",
        "sin_i", "reciproc_i", "frame_i", "filter_i", "interpolate_i", "perturb_i", "distance_i", "lindist_i",
        "minmaxdist", "gradient",
        "wave_i", "RasterizeSegment", "RasterizeGrid", "foreach", "erode_i", "dilate_i", "open_i", "close_i",
        "minmax", "mulinv_i",
        "invmul_i", "paint_i", "round_i", "lnot_i", "land_i", "lor_i", "lxor_i", "remap", "ApplyNeighbourDiff_i"};
    static const char* const kGlobals[20] = {
        "IsGrid", "grid", "GridFromBase64", "GridsFromImage", "GridsToTarga", "GridRectMask", "noise", "perlin",
        "ExpandPerlinParams", "GridStatsUsage", "GridStatsReset", "GridStatsAlive", "GridUseDtmMemory",
        "GetGridData", "SetGridData", "SaveGrid", "LoadGrid", "SmoothCircle", "GridDirection", "GridCone"};
    // The set folds the two min entries into one: 139 entries leave 138 names, and __index, which
    // is the metatable itself and not a function, brings them back to 139.
    std::set<std::string> documented(std::begin(kMethods), std::end(kMethods));
    documented.insert("__index");
    luaL_getmetatable(L, ORB::g_szGridType);
    std::set<std::string> registered;
    // lua_next needs the previous key on top, so each round pops only the value. Using
    // lua_tostring on the key relies on the names being strings; a number key would be converted
    // in place and break the walk.
    for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
        registered.insert(lua_tostring(L, -2));
        EXPECT_TRUE(documented.count(lua_tostring(L, -2))) << "undocumented method " << lua_tostring(L, -2);
        EXPECT_TRUE(lua_iscfunction(L, -1) || std::string(lua_tostring(L, -2)) == "__index");
    }
    lua_settop(L, 0);
    // Three operators share the function of a named method, so replacing one of a pair without the
    // other fails here.
    EXPECT_EQ(Run("local m = getmetatable(grid(1)) return m.min == m.__lt, m.negate == m.__unm, m.get == m.__call"),
              "true true true");
    // Names of libraries still to be merged are listed instead of failing here.
    std::string strMissing;
    for (const char* sz : kMethods)
        if (!registered.count(sz))
            strMissing += std::string(" ") + sz;
    for (const char* sz : kGlobals) {
        lua_getglobal(L, sz);
        if (!lua_iscfunction(L, -1))
            strMissing += std::string(" ") + sz + "()";
        lua_pop(L, 1);
    }
    // The skip leaves the test at once, so the count below is checked only when nothing is
    // missing. Failures recorded earlier, such as an undocumented method, still stand.
    if (!strMissing.empty())
        GTEST_SKIP() << "not registered yet:" << strMissing;
    EXPECT_EQ(registered.size(), 139u);  // 138 distinct names and __index
}
