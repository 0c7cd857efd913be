// Tests of the construction rules' registration and bindings: the globals, constants and worker type, the worker methods' argument errors and freeing, the build-grid functions and the reports of every refusal.
#include "Orb/Construction/ConstructionLua.h"

#include "support/ConstructionFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using TAV::Point;

// Fixture for the bindings as scripts see them: the tests call through Lua and compare the results
// as text, then collect the reports of refused calls.
class ConstructionLua : public TEST::ConstructionFixture {
protected:
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        // The grid functions refuse to work without a positive tile size, so it is set for every
        // test; those that need another value change it themselves.
        ORB::g_nBuildGridTileSize.Set(600);
        T().GetWaterPassMap()->Clear(true);
        // Start (2400, 2400), a rectangle from 750 to 3750 and one target to the right. The last
        // argument keeps each Process call to ten cells, so a search needs repeated calls.
        Run("function NewWorker() return BestDirToRectEdges(point(2400, 2400), box(point(750, 750), "
            "point(3750, 3750)), {point(3400, 2400)}, 100, 10) end");
    }
    // The message of a protected call that must fail.
    std::string Raised(const char* szCode) { return Eval(std::string("select(2, pcall(function() ") + szCode + " end))"); }
};

TEST_F(ConstructionLua, RegistersTwentyFiveGlobalsTheWorkerTypeAndTheFlags)
{
    const char* const kGlobals[] = {
        "GetBuildingDimensions", "GetBuildGridSize",         "CreateBuildGrids",     "SnapToBuildGrid",
        "GridToTerrain",         "TerrainToGrid",            "MarkPlacedObject",     "RasterizeObject",
        "GetConstructionError",  "GetConstructionObstacles", "IntersectObjectWithSpline2D",
        "GetClosestGridIntersection2D", "GetBuildingSurfacesDist", "RoadSetSmallObjectClasses", "CalcTsunami",
        "GridBfs",               "GetMaxIdxAboveThreshold",  "CheckDockSpline",      "BestDirToRectEdges",
        "GetMetaOfDirToRectEdges", "FindSplinesGradient",    "GetSplinesUnity",      "GetSplinesLenEst",
        "SplinesBBoxCloser",     "MarkDockSplines"};
    // Ties the length of the list to the number in the test's name; a global added to one has to
    // be added to the other.
    EXPECT_EQ(std::size(kGlobals), 25u);
    for (const char* szName : kGlobals)
        EXPECT_EQ(Eval(std::string("type(") + szName + ")"), "function") << szName;
    // The values are separate bits, so scripts can combine them in one flags argument.
    EXPECT_EQ(Eval("const.MarineSplinesComplete, const.MarineSplinesReachTarget, const.MarineSplinesPoints, "
                   "const.MarineSplinesFixLoops"),
              "1,2,4,8");
    Run("w = NewWorker()");
    // The metatable is its own __index, which is why a method called on a worker is found in the
    // metatable itself.
    EXPECT_EQ(Eval("getmetatable(w) == GetMetaOfDirToRectEdges(), GetMetaOfDirToRectEdges().__index == "
                   "GetMetaOfDirToRectEdges()"),
              "true,true");
    for (const char* szMethod : {"__gc", "Process", "FindWayOutOfMapInit", "FindWayOutOfMapStep", "FindWayGradient", "GetUnity"})
        EXPECT_EQ(Eval(std::string("type(w.") + szMethod + ")"), "function") << szMethod;
    // The method and the global function must give the same unit.
    EXPECT_EQ(Eval("w:GetUnity(), GetSplinesUnity()"), "1024,1024");
    // The opener leaves the stack as it found it.
    lua_pushinteger(L, 5);
    // The globals already exist at this point, so this also covers registering a second time. The
    // integer pushed before it is the one value that may remain.
    ORB::LuaRegisterConstruction(L);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(ConstructionLua, WorkerMethodsRaiseForAnythingButALiveWorker)
{
    // The message is checked in two parts, since the function name between them is not what is
    // being tested.
    EXPECT_NE(Raised("GetMetaOfDirToRectEdges().Process({})").find("bad argument #1 to"), std::string::npos);
    EXPECT_NE(Raised("GetMetaOfDirToRectEdges().Process({})").find("('best dir' worker expected)"), std::string::npos);
    Run("w = NewWorker()");
    // Ten cells do not reach the rectangle's edge: no best point yet.
    EXPECT_EQ(Eval("w:Process()"), "false,{(0,0)}");
    // Freed by hand through the metatable: once, and the worker is empty from then on.
    Run("getmetatable(w).__gc(w) getmetatable(w).__gc(w) getmetatable(w).__gc({})");
    // Both methods must raise on the emptied worker instead of using the freed data.
    for (const char* szCall : {"w:Process()", "w:FindWayOutOfMapStep()"})
        EXPECT_NE(Raised(szCall).find("data is empty"), std::string::npos) << szCall;
    // A number raises, whereas the empty table given to __gc above was let through.
    EXPECT_NE(Raised("getmetatable(w).__gc(5)").find("'best dir' worker expected"), std::string::npos);
    // Errors raised to the script do not go through the report list as well.
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(ConstructionLua, WorkerSearchesThroughTheScriptInterface)
{
    // Process returns false until the search is complete, so the loop runs it to the end.
    Run("w = NewWorker() shore = grid(16, 16) steps = 0 repeat steps = steps + 1 until w:Process()");
    // Calling a finished worker again is allowed and repeats the answer. (3750, 2400) is where a
    // straight line from the start through the target meets the rectangle's right edge.
    EXPECT_EQ(Eval("w:Process()"), "true,{(3750,2400)}");
    EXPECT_EQ(Eval("w:FindWayOutOfMapInit(point(2400, 2400), point(1, 0), point(10000, 2400), 0, shore, 500)"), "none");
    // The worker keeps its own copy of the shore grid: the script may free its grid meanwhile.
    Run("shore:free() repeat splines = w:FindWayOutOfMapStep() until splines");
    // The path begins at the start point given to FindWayOutOfMapInit.
    EXPECT_EQ(Eval("#splines >= 1, #splines[1], splines[1][1]"), "true,4,(2400,2400)");
    // An 8-bit grid in place of the 16-bit one is refused with nil, while the successful call
    // above returned no value at all.
    EXPECT_EQ(Eval("w:FindWayOutOfMapInit(point(2400, 2400), point(1, 0), point(10000, 2400), 0, grid(4, 8), 5)"),
              "nil");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_FindWayOutOfMapInit: gDistToShore->m_packing == TAV::Int16"});
    // The gradient method is the global function with the worker skipped.
    EXPECT_EQ(Eval("w:FindWayGradient(point(2400, 2400), point(0, 0), point(2401, 2400), grid(16, 16), nil, 0, 0, 0, 0, "
                   "1, 1, 0, 4, -1, const.MarineSplinesPoints)"),
              "{(2400,2400)},-1");
    EXPECT_EQ(Eval("BestDirToRectEdges(point(1, 1))"), "nil");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_BestDirToRectEdges: "});
}

TEST_F(ConstructionLua, BuildGridFunctions)
{
    // Angles are in minutes of arc, 21600 to a full turn, so all three calls describe the unturned
    // frame: 4800 / 600 + 1 = 9.
    EXPECT_EQ(Eval("GetBuildGridSize(0), GetBuildGridSize(21600), GetBuildGridSize(-21600)"), "9,9,9");
    // At 45 degrees the turned map is as wide as its diagonal, about 6788 units. 6788 / 600 is
    // 11.3, which gives a side of 12.
    Run("sets, n = CreateBuildGrids(2700)");
    EXPECT_EQ(Eval("n, sets.built:size(), sets.slight_slope:size()"), "12,12,12");
    // Counting the userdata values shows that every name in the list has a grid, whatever the
    // set's internal order.
    int nGrids = 0;
    for (const char* szName : {"built", "land", "water", "deep_water", "flat", "ghosts", "shack", "cliff", "slight_slope"})
        nGrids += Eval(std::string("type(sets.") + szName + ")") == "userdata";
    EXPECT_EQ(nGrids, 9);
    // Two plain numbers give a point without z, while a point passed in keeps its z.
    EXPECT_EQ(Eval("TerrainToGrid(point(100, 200, 7), 0), GridToTerrain(100, 200, 0), GridToTerrain(point(1, 2, 3), 0)"),
              "(100,200,7),(100,200),(1,2,3)");
    // Corners with both flags false, centres with both true; the grid point is in cells.
    EXPECT_EQ(Eval("SnapToBuildGrid(point(1290, 1510), false, false, 0)"), "(1200,1800),(2,3)");
    // Both coordinates fall in cell 2, from 1200 to 1800, whose centre is 1500. With corners, 1510
    // went up to 1800 instead. The terrain point keeps z at 900, and the grid point has 900 / 600
    // cut to 1.
    EXPECT_EQ(Eval("SnapToBuildGrid(point(1290, 1510, 900), true, true, 0)"), "(1500,1500,900),(2,2,1)");
    TEST::CodeEntity house("House");
    AddSquare(house, kSurfBuild, 500);
    MakeObject(house, Point(2400, 2400, 1000), "house");
    // The square's right edge is at 2400 + 500 = 2900, so the point at 3400 is 500 away.
    EXPECT_EQ(Eval("GetBuildingSurfacesDist(point(3400, 2400), house)"), "500,(2900,2400)");
    EXPECT_TRUE(TakeReports().empty());
    // A tile of one unit: each grid of the set stays within a grid's limit, the set as a whole
    // (about 1 GB with the fills' spreads) does not.
    ORB::g_nBuildGridTileSize.Set(1);
    // The side is now about 6800 cells, or some 46 million cells for each grid, and the limit
    // applies to their sum.
    EXPECT_EQ(Eval("CreateBuildGrids(2700)"), "false");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_CreateBuildGrids: build grid set above 256 MB"});
    // The side alone can still be asked for, as the limit concerns the set and not this function.
    EXPECT_EQ(Eval("GetBuildGridSize(2700) <= 32767"), "true");
}

TEST_F(ConstructionLua, RefusalsReportTheBindingAndAnswerNeutrally)
{
    struct Case {
        const char* szCall;
        const char* szResult;
        const char* szReport;
    };
    // A report that ends after the colon stands for a wrong argument list; otherwise it quotes the
    // failed condition. The neutral answer differs by function (false, nil or no value), and two
    // reports use a name other than the script's: l_Rasterize and lua_GridMaxIdxThreshold.
    const Case cases[] = {
        {"CreateBuildGrids()", "false", "l_CreateBuildGrids: "},
        {"GetBuildGridSize(0, 1)", "false", "l_GetBuildGridSize: "},
        {"TerrainToGrid(5, 0)", "false", "l_TerrainToGrid: "},
        {"GridToTerrain(1, 2)", "false", "l_GridToTerrain: "},
        {"SnapToBuildGrid(point(1, 1), 1, 1, 0)", "false", "l_SnapToBuildGrid: "},
        {"MarkPlacedObject(1)", "false", "l_MarkPlacedObject: "},
        {"RasterizeObject(1, 0, print)", "false", "l_Rasterize: "},
        {"GetBuildingSurfacesDist(point(1, 1), 5)", "false", "l_GetBuildingSurfacesDist: "},
        {"GetConstructionObstacles(5)", "false", "l_GetConstructionObstacles: "},
        {"CalcTsunami(grid(4, 16), 900, 3000, 0, 2, 0)", "nil", "l_CalcTsunami: hit_value_int"},
        {"CalcTsunami(grid(4, 8))", "false", "l_CalcTsunami: gSrc->m_packing == TAV::Int16"},
        {"CalcTsunami(5)", "nil", "l_CalcTsunami: "},
        {"GridBfs({}, 0, grid(4, 1), grid(4, 1), 600, {})", "false", "l_GridBfs: !vPtsFrom.empty()"},
        {"GridBfs({}, 0, grid(4, 1), grid(4, 1), 0, {point(1, 1)})", "false", "l_GridBfs: nTileSize > 0"},
        {"GetMaxIdxAboveThreshold(4)", "nil", "lua_GridMaxIdxThreshold: params >= 2"},
        {"GetMaxIdxAboveThreshold(4, grid(4, 8), grid(5, 8))", "nil",
         "lua_GridMaxIdxThreshold: i == 2 || size == -1 || size == g->m_uSize"},
        {"GetMaxIdxAboveThreshold(4, grid(4, 8), 7)", "none", "lua_GridMaxIdxThreshold: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCall);
        EXPECT_EQ(Eval(c.szCall), c.szResult);
        // Comparing the whole list also proves that a refusal reports once.
        EXPECT_EQ(TakeReports(), std::vector<std::string>{c.szReport});
    }
    // The tile size divides every cell index: without a positive one the grid functions refuse.
    ORB::g_nBuildGridTileSize.Set(-600);
    for (const char* szFunction : {"CreateBuildGrids", "GetBuildGridSize"}) {
        EXPECT_EQ(Eval(std::string(szFunction) + "(0)"), "false");
        EXPECT_EQ(TakeReports(), std::vector<std::string>{std::string("l_") + szFunction + ": const.BuildGridTileSize > 0"});
    }
    EXPECT_EQ(Eval("SnapToBuildGrid(point(1, 1), true, true, 0)"), "false");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_SnapToBuildGrid: const.BuildGridTileSize > 0"});
    // Turning a point involves no cells, so the negative tile size does not matter here.
    EXPECT_EQ(Eval("TerrainToGrid(point(1, 1), 0)"), "(1,1)");
    // Session, realm and terrain, in that order; GridToTerrain looks at them before its arguments.
    m_realm.m_pTerrain = ORB::GetEmptyTerrain();
    // The call has no arguments, yet the report names the terrain, which shows the order of the
    // tests.
    EXPECT_EQ(Eval("GridToTerrain()"), "false");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_GridToTerrain: ORB::g_pGameSession->GetRealm()->GetTerrain()"});
    // The empty terrain is left in place, so a report that names the realm proves that it is
    // tested earlier. The session below works the same way.
    ORB::g_pRealm = nullptr;
    EXPECT_EQ(Eval("TerrainToGrid(point(1, 1), 0)"), "false");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_TerrainToGrid: ORB::g_pGameSession->GetRealm()"});
    ORB::g_pGameSession = nullptr;
    EXPECT_EQ(Eval("GetBuildGridSize(0)"), "false");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_GetBuildGridSize: ORB::g_pGameSession"});
    // Both pointers are global and are put back for the code that runs after the test.
    ORB::g_pGameSession = &m_session;
    ORB::g_pRealm = &m_realm;
}

TEST_F(ConstructionLua, TsunamiMaxIndexAndReachabilityInScripts)
{
    // CalcTsunami is used as a statement: it writes its result into the grid it is given.
    Run("g = grid(4, 16) g:set(1, 1, 5000) CalcTsunami(g) "
        "a, b = grid(2, 16), grid(2, 16) a:set(0, 0, 10) b:set(0, 0, 3) b:set(1, 0, 10) m = GetMaxIdxAboveThreshold(4, a, b)");
    // The cell that held 5000 ends at 0, and the untouched cells read here end at 100.
    EXPECT_EQ(Eval("g:get(0, 0), g:get(1, 1), g:get(3, 3)"), "100,0,100");
    // The indices count from 1. With threshold 4, cell (0, 0) has 10 in a and 3 in b, giving 1;
    // cell (1, 0) has 10 in b, giving 2; cell (0, 1) has nothing above 4, giving 0.
    EXPECT_EQ(Eval("m:get(0, 0), m:get(1, 0), m:get(0, 1)"), "1,2,0");
    // The last list holds the starting points and the first the points asked about, with one
    // answer for each. In cells, the search starts at (1, 0) and reaches (0, 0) and (3, 0).
    EXPECT_EQ(Eval("GridBfs({point(300, 300), point(2100, 300)}, 0, grid(9, 1), grid(9, 1), 600, {point(900, 300)})"),
              "{true,true}");
    // Asking about no points is valid and gives an empty table, unlike an empty list of starting
    // points, which is refused.
    EXPECT_EQ(Eval("GridBfs({}, 0, grid(9, 1), grid(9, 1), 600, {point(900, 300)})"), "{}");
    EXPECT_TRUE(TakeReports().empty());
}

}  // namespace
