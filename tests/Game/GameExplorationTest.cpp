// End-to-end tests of the exploration fog and the influence overlay the scripts set over the terrain, seen from above by the game executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// Draws the scene's cases one after another in one run of the game (a run costs far more than the
// frames of a case): `cases` lists {name, function that sets the case up}, `spots` {name, x, y}
// ground points. Once 20 frames of the first case are drawn (four calls of AfterFrames, which the
// driver makes every kCaseFrames frames), and kCaseFrames of each later one (a case's settings,
// renderer and grids take effect with the next frame built), it prints "spot: <case>/<spot> x y"
// for the screen point of each spot and writes "AppData/<case>.tga"; the next case is set up once
// the picture is written. The last case's picture is the run's own screenshot.
constexpr int32_t kCaseFrames = 5;
const char kCaseRunner[] = R"LUA(
    local at, calls, shooting = 1, 0, false
    cases[1][2]()
    function AfterFrames()
        if shooting then
            if not ScreenshotWritten() then return true end
            shooting, calls, at = false, 0, at + 1
            cases[at][2]()
            return true
        end
        calls = calls + 1
        if calls < (at == 1 and 4 or 1) then return true end
        for _, spot in ipairs(spots) do
            local p = point(spot[2], spot[3])
            local _, s = GameToScreen(point(spot[2], spot[3], terrain.GetHeight(p)))
            print(("spot: %s/%s %d %d"):format(cases[at][1], spot[1], s:x(), s:y()))
        end
        if at == #cases then return false end
        if not WriteScreenshot("AppData/" .. cases[at][1] .. ".tga") then error("screenshot refused") end
        shooting = true
        return true
    end
)LUA";

// Looks down on the map's middle with the forward renderer and no exploration grid (case "none"),
// then explores the western half of the map (the cells of the exploration grid that cover it) and
// draws it with the forward ("forward") and the deferred renderer ("deferred"). The ground spots:
// "explored" (8000, 19200) and "fogged" (30000, 19200).
const char kFogScene[] = R"LUA(
    SetVar("gx.", "RenderWater", 0)
    cameraMax.Activate(1)
    cameraMax.SetCamera(point(19200, 19150, 26000), point(19200, 19200, 0))
    local n = GetVar("gx.", "ExplorationTextureSize")
    local explored = grid(n, 1)
    for y = 0, n - 1 do
        for x = 0, n / 2 - 1 do
            explored:set(x, y, 1)
        end
    end
    spots = {{"explored", 8000, 19200}, {"fogged", 30000, 19200}}
    cases = {
        {"none", function() SetVar("gx.", "RenderDeferred", 0) end},
        {"forward", function() UpdateExploration(explored) end},
        {"deferred", function() SetVar("gx.", "RenderDeferred", 1) end},
    }
)LUA";

struct Spot {
    int32_t m_nX = -1, m_nY = -1;
};

// The printed spots by "case/spot".
std::map<std::string, Spot> ReadSpots(const std::string& sOut)
{
    std::map<std::string, Spot> spots;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        char szName[64] = {};
        Spot spot;
        if (std::sscanf(sLine.c_str(), "spot: %63s %d %d", szName, &spot.m_nX, &spot.m_nY) == 3)
            spots[szName] = spot;
    }
    return spots;
}

// The mean BGR of the 9 x 9 pixels around a spot.
struct Colour {
    int32_t b = 0, g = 0, r = 0;
};
Colour Around(const TEST::TgaPicture& shot, const Spot& spot)
{
    Colour sum;
    int32_t n = 0;
    for (int32_t y = spot.m_nY - 4; y <= spot.m_nY + 4; ++y)
        for (int32_t x = spot.m_nX - 4; x <= spot.m_nX + 4; ++x) {
            if (x < 0 || y < 0 || x >= shot.m_nWidth || y >= shot.m_nHeight)
                continue;
            const uint8_t* p = shot.Pixel(x, y);
            sum.b += p[0], sum.g += p[1], sum.r += p[2];
            ++n;
        }
    if (n)
        sum.b /= n, sum.g /= n, sum.r /= n;
    return sum;
}

std::string Describe(const Colour& c)
{
    return "b " + std::to_string(c.b) + " g " + std::to_string(c.g) + " r " + std::to_string(c.r);
}

// The fog's flat pale grey: bright, its channels close together.
bool Foggy(const Colour& c)
{
    return c.r > 150 && c.g > 150 && c.b > 150 && std::abs(c.r - c.g) < 30 && std::abs(c.b - c.g) < 40;
}

// One run of a scene's cases: its output, log, and each case's picture and spots.
struct CasesRun {
    PLAT::ChildResult m_Result;
    std::map<std::string, TEST::TgaPicture> m_Shots;
    std::map<std::string, Spot> m_Spots;
    std::string m_sLog;

    // The colour around the spot sSpot in the picture of sCase.
    Colour At(const std::string& sCase, const std::string& sSpot) const
    {
        return Around(m_Shots.at(sCase), m_Spots.at(sCase + "/" + sSpot));
    }
};

// Runs sScene (which sets `cases` and `spots`) through the case runner over the sample's terrain
// types; cases names them in the order the scene lists them.
CasesRun RunCases(const std::string& sScene, const std::vector<std::string>& cases)
{
    TEST::EngineScene scene;
    // The sample's terrain types colour the ground.
    scene.SetPrelude("dofile(\"CommonLua/Core/terrain.lua\")\n");
    CasesRun run;
    run.m_Result = scene.Run(sScene + kCaseRunner, 19200, 19200, kCaseFrames);
    for (size_t i = 0; i < cases.size(); ++i)
        run.m_Shots[cases[i]] = i + 1 < cases.size() ? scene.Picture(cases[i] + ".tga") : scene.Screenshot();
    run.m_Spots = ReadSpots(run.m_Result.m_sOut);
    run.m_sLog = scene.Log();
    return run;
}

// The run ended normally, and each case has its picture and its spots inside it.
void ExpectRan(const CasesRun& run, size_t uSpotsPerCase)
{
    ASSERT_EQ(run.m_Result.m_nExitCode, 0) << run.m_Result.m_sOut << run.m_Result.m_sErr;
    ASSERT_NE(run.m_Result.m_sOut.find("scene: done"), std::string::npos) << run.m_Result.m_sOut;
    EXPECT_EQ(run.m_sLog.find("[LUA ERROR]"), std::string::npos) << run.m_sLog;
    ASSERT_EQ(run.m_Spots.size(), uSpotsPerCase * run.m_Shots.size()) << run.m_Result.m_sOut;
    for (const auto& [sName, spot] : run.m_Spots) {
        const TEST::TgaPicture& shot = run.m_Shots.at(sName.substr(0, sName.find('/')));
        ASSERT_GT(shot.m_nWidth, 0) << sName;
        ASSERT_GE(spot.m_nX, 4) << sName;
        ASSERT_GE(spot.m_nY, 4) << sName;
        ASSERT_LT(spot.m_nX, shot.m_nWidth - 4) << sName;
        ASSERT_LT(spot.m_nY, shot.m_nHeight - 4) << sName;
    }
}

// The fog scene's run, shared by the tests that look at its pictures.
const CasesRun& FogRun()
{
    static const CasesRun s_Run = RunCases(kFogScene, {"none", "forward", "deferred"});
    return s_Run;
}

// The exploration grid reaches the fog: the unexplored half is covered in pale grey and the
// explored half shows its ground, with either renderer.
TEST(GameExploration, UnexploredGroundIsFogged)
{
    const CasesRun& run = FogRun();
    ExpectRan(run, 2);
    for (const char* szCase : {"forward", "deferred"}) {
        SCOPED_TRACE(szCase);
        const Colour explored = run.At(szCase, "explored");
        const Colour fogged = run.At(szCase, "fogged");
        EXPECT_FALSE(Foggy(explored)) << Describe(explored);
        EXPECT_TRUE(Foggy(fogged)) << Describe(fogged);
    }
}

// Without an exploration grid there is no fog: the grey is the fog's, not the ground's.
TEST(GameExploration, WithoutAnExplorationGridTheGroundKeepsItsColours)
{
    const CasesRun& run = FogRun();
    ExpectRan(run, 2);
    const Colour fogged = run.At("none", "fogged");
    EXPECT_FALSE(Foggy(fogged)) << Describe(fogged);
}

// Looks down on the map's middle with the influence overlay shown and sets the influence grid's
// cells over the western half of the map, in each case's renderer, grid mode (1 the overlay over
// the terrain patches, 2 the grid mesh) and with or without the flag that shows it under water;
// each case prints "influence <case>:" and what the request answered. The ground spots: "set"
// (8000, 19200), where the grid is set, and "unset" (30000, 19200), where it is not. The grid has
// 100 x 100 cells of 4 m, which cover the whole map: the grid mesh of the default 230 x 230 cells
// of 2 m takes the software renderer of the test machines several times as long a frame.
const char kInfluenceScene[] = R"LUA(
    SetVar("gx.", "RenderWater", 0)
    SetVar("gx.", "ShowInfluenceGrid", 1)
    SetVar("gx.", "GridSpacing", 400)
    SetVar("gx.", "TerrainInfluenceTextureSize", 100)
    cameraMax.Activate(1)
    cameraMax.SetCamera(point(19200, 19150, 26000), point(19200, 19200, 0))
    local n = GetVar("gx.", "TerrainInfluenceTextureSize")
    local spacing = GetVar("gx.", "GridSpacing")
    local influence = grid(n, 1)
    for y = 0, n - 1 do
        for x = 0, 19200 / spacing - 1 do
            influence:set(x, y, 1)
        end
    end
    local function Case(name, deferred, grid_mode, under_water)
        return {name, function()
            SetVar("gx.", "RenderDeferred", deferred)
            SetVar("gx.", "GridMode", grid_mode)
            print("influence " .. name .. ":", UpdateInfluenceGrid(influence, "", 0, 1, false, under_water, false, 0))
        end}
    end
    spots = {{"set", 8000, 19200}, {"unset", 30000, 19200}}
    cases = {
        Case("forward-mesh", 0, 2, false),
        Case("deferred-mesh", 1, 2, false),
        Case("deferred-patches", 1, 1, false),
        Case("forward-patches-under-water", 0, 1, true),
    }
)LUA";

// The overlay's flat orange: red high, green about half of it, little blue.
bool Orange(const Colour& c)
{
    return c.r > 180 && c.g > 70 && c.g < 160 && c.b < 60;
}

// The influence grid reaches the screen in either overlay form, with either renderer and with or
// without the flag that shows it under water: orange where the grid is set, the ground's own
// colours elsewhere.
TEST(GameInfluenceOverlay, InfluenceGridIsOrangeWhereSet)
{
    const std::vector<std::string> cases = {"forward-mesh", "deferred-mesh", "deferred-patches",
                                            "forward-patches-under-water"};
    const CasesRun run = RunCases(kInfluenceScene, cases);
    ExpectRan(run, 2);
    for (const std::string& sCase : cases) {
        SCOPED_TRACE(sCase);
        // The request is taken: the function answers nothing.
        EXPECT_NE(run.m_Result.m_sOut.find("influence " + sCase + ":\n"), std::string::npos) << run.m_Result.m_sOut;
        const Colour set = run.At(sCase, "set");
        const Colour unset = run.At(sCase, "unset");
        EXPECT_TRUE(Orange(set)) << Describe(set);
        EXPECT_FALSE(Orange(unset)) << Describe(unset);
    }
}

}  // namespace
