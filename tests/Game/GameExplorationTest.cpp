// End-to-end tests of the exploration fog and the influence overlay the scripts set over the terrain, seen from above by the game executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "support/EngineScene.h"

namespace {

// Looks down on the map's middle and, with bExplore, explores the western half of the map (the
// cells of the exploration grid that cover it). Prints "spot: name x y" for the screen points of
// two ground spots: "explored" (8000, 19200) and "fogged" (30000, 19200).
std::string FogScene(bool bDeferred, bool bExplore)
{
    std::string s = "SetVar(\"gx.\", \"RenderDeferred\", " + std::string(bDeferred ? "1" : "0") + ")\n" +
                    "local bExplore = " + (bExplore ? "true" : "false") + "\n";
    s += R"LUA(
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
    if bExplore then UpdateExploration(explored) end
    function AfterFrames()
        for _, spot in ipairs({{"explored", 8000, 19200}, {"fogged", 30000, 19200}}) do
            local p = point(spot[2], spot[3])
            local _, s = GameToScreen(point(spot[2], spot[3], terrain.GetHeight(p)))
            print(("spot: %s %d %d"):format(spot[1], s:x(), s:y()))
        end
    end
)LUA";
    return s;
}

struct Spot {
    int32_t m_nX = -1, m_nY = -1;
};

std::map<std::string, Spot> ReadSpots(const std::string& sOut)
{
    std::map<std::string, Spot> spots;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        char szName[32] = {};
        Spot spot;
        if (std::sscanf(sLine.c_str(), "spot: %31s %d %d", szName, &spot.m_nX, &spot.m_nY) == 3)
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

struct FogRun {
    PLAT::ChildResult m_Result;
    TEST::TgaPicture m_Shot;
    std::map<std::string, Spot> m_Spots;
    std::string m_sLog;
};

FogRun RunFogScene(bool bDeferred, bool bExplore)
{
    TEST::EngineScene scene;
    // The sample's terrain types colour the ground.
    scene.SetPrelude("dofile(\"CommonLua/Core/terrain.lua\")\n");
    FogRun run;
    run.m_Result = scene.Run(FogScene(bDeferred, bExplore), 19200, 19200, 20);
    run.m_Shot = scene.Screenshot();
    run.m_Spots = ReadSpots(run.m_Result.m_sOut);
    run.m_sLog = scene.Log();
    return run;
}

void ExpectRan(const FogRun& run)
{
    ASSERT_EQ(run.m_Result.m_nExitCode, 0) << run.m_Result.m_sOut << run.m_Result.m_sErr;
    ASSERT_NE(run.m_Result.m_sOut.find("scene: done"), std::string::npos) << run.m_Result.m_sOut;
    EXPECT_EQ(run.m_sLog.find("[LUA ERROR]"), std::string::npos) << run.m_sLog;
    ASSERT_GT(run.m_Shot.m_nWidth, 0);
    ASSERT_EQ(run.m_Spots.size(), 2u) << run.m_Result.m_sOut;
    for (const auto& [sName, spot] : run.m_Spots) {
        ASSERT_GE(spot.m_nX, 4) << sName;
        ASSERT_GE(spot.m_nY, 4) << sName;
        ASSERT_LT(spot.m_nX, run.m_Shot.m_nWidth - 4) << sName;
        ASSERT_LT(spot.m_nY, run.m_Shot.m_nHeight - 4) << sName;
    }
}

// The exploration grid reaches the fog: the unexplored half is covered in pale grey and the
// explored half shows its ground, with either renderer.
TEST(GameExploration, UnexploredGroundIsFogged)
{
    for (const bool bDeferred : {false, true}) {
        SCOPED_TRACE(bDeferred ? "deferred" : "forward");
        const FogRun run = RunFogScene(bDeferred, true);
        ExpectRan(run);
        const Colour explored = Around(run.m_Shot, run.m_Spots.at("explored"));
        const Colour fogged = Around(run.m_Shot, run.m_Spots.at("fogged"));
        EXPECT_FALSE(Foggy(explored)) << Describe(explored);
        EXPECT_TRUE(Foggy(fogged)) << Describe(fogged);
    }
}

// Without an exploration grid there is no fog: the grey is the fog's, not the ground's.
TEST(GameExploration, WithoutAnExplorationGridTheGroundKeepsItsColours)
{
    const FogRun run = RunFogScene(false, false);
    ExpectRan(run);
    const Colour fogged = Around(run.m_Shot, run.m_Spots.at("fogged"));
    EXPECT_FALSE(Foggy(fogged)) << Describe(fogged);
}

// Looks down on the map's middle with the influence overlay in the given grid mode (1 the overlay
// over the terrain patches, 2 the grid mesh) and sets the influence grid's cells over the western
// half of the map. Prints "spot: name x y" for the screen points of a ground spot where the grid is
// set, "set" (8000, 19200), and one where it is not, "unset" (30000, 19200).
std::string InfluenceScene(bool bDeferred, int32_t nGridMode, bool bUnderWater)
{
    std::string s = "SetVar(\"gx.\", \"RenderDeferred\", " + std::string(bDeferred ? "1" : "0") + ")\n" +
                    "SetVar(\"gx.\", \"GridMode\", " + std::to_string(nGridMode) + ")\n" +
                    "local bUnderWater = " + (bUnderWater ? "true" : "false") + "\n";
    s += R"LUA(
    SetVar("gx.", "RenderWater", 0)
    SetVar("gx.", "ShowInfluenceGrid", 1)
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
    print("influence:", UpdateInfluenceGrid(influence, "", 0, 1, false, bUnderWater, false, 0))
    function AfterFrames()
        for _, spot in ipairs({{"set", 8000, 19200}, {"unset", 30000, 19200}}) do
            local p = point(spot[2], spot[3])
            local _, s = GameToScreen(point(spot[2], spot[3], terrain.GetHeight(p)))
            print(("spot: %s %d %d"):format(spot[1], s:x(), s:y()))
        end
    end
)LUA";
    return s;
}

// The overlay's flat orange: red high, green about half of it, little blue.
bool Orange(const Colour& c)
{
    return c.r > 180 && c.g > 70 && c.g < 160 && c.b < 60;
}

// The influence grid reaches the screen in either overlay form, with either renderer and with or
// without the flag that shows it under water: orange where the grid is set, the ground's own
// colours elsewhere.
TEST(GameExploration, InfluenceGridIsOrangeWhereSet)
{
    const struct {
        bool m_bDeferred;
        int32_t m_nGridMode;
        bool m_bUnderWater;
    } aCases[] = {{false, 2, false}, {true, 2, false}, {true, 1, false}, {false, 1, true}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::string(c.m_bDeferred ? "deferred" : "forward") + ", grid mode " +
                     std::to_string(c.m_nGridMode) + (c.m_bUnderWater ? ", under water" : ""));
        TEST::EngineScene scene;
        scene.SetPrelude("dofile(\"CommonLua/Core/terrain.lua\")\n");
        FogRun run;
        run.m_Result = scene.Run(InfluenceScene(c.m_bDeferred, c.m_nGridMode, c.m_bUnderWater), 19200, 19200, 20);
        run.m_Shot = scene.Screenshot();
        run.m_Spots = ReadSpots(run.m_Result.m_sOut);
        run.m_sLog = scene.Log();
        ExpectRan(run);
        // The request is taken: the function answers nothing.
        EXPECT_NE(run.m_Result.m_sOut.find("influence:\n"), std::string::npos) << run.m_Result.m_sOut;
        const Colour set = Around(run.m_Shot, run.m_Spots.at("set"));
        const Colour unset = Around(run.m_Shot, run.m_Spots.at("unset"));
        EXPECT_TRUE(Orange(set)) << Describe(set);
        EXPECT_FALSE(Orange(unset)) << Describe(unset);
    }
}

}  // namespace
