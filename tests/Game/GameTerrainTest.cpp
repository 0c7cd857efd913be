// End-to-end tests of the drawn terrain: the sample map seen from above by the game executable, each terrain type's colour where the type grid has it, near (splat layers) and far (baked).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// A tile centre the scene script found inside an area of one type, and where it lies on screen.
struct TypeSample {
    int32_t m_nType = -1, m_nX = 0, m_nY = 0;
};

std::vector<TypeSample> ReadSamples(const std::string& sOut)
{
    std::vector<TypeSample> samples;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        TypeSample s;
        if (std::sscanf(sLine.c_str(), "tile: %d %d %d", &s.m_nType, &s.m_nX, &s.m_nY) == 3)
            samples.push_back(s);
    }
    return samples;
}

// The sample's types are plain green (grass), yellow (sand) and blue (rock): whatever the light,
// their channels keep these orders.
int32_t ColourType(const uint8_t* p)
{
    const int32_t b = p[0], g = p[1], r = p[2];
    if (g > r + 20 && g > b + 20)
        return 0;
    if (r > b + 60 && g > b + 60 && std::abs(r - g) < 30)
        return 1;
    if (b > r + 20 && b > g + 20)
        return 2;
    return -1;
}

// Looks straight down on the map's middle from the height (map units), with the forward or the
// deferred renderer, and prints, for every tile centre on screen whose tiles two either way all
// share its type, "tile: type x y".
std::string TopDownScene(int32_t nHeight, bool bDeferred)
{
    return "local height = " + std::to_string(nHeight) + "\nSetVar(\"gx.\", \"RenderDeferred\", " +
           (bDeferred ? "1" : "0") + ")" + R"LUA(
    cameraMax.Activate(1)
    cameraMax.SetCamera(point(19200, 19150, height), point(19200, 19200, 0))
    function AfterFrames()
        local w, h = terrain.GetMapSize()
        for ty = 2, (h - h % 300) / 300 - 3, 2 do
            for tx = 2, (w - w % 300) / 300 - 3, 2 do
                local x, y = tx * 300 + 150, ty * 300 + 150
                local t = terrain.GetTerrainType(point(x, y))
                local same = true
                for dy = -600, 600, 300 do
                    for dx = -600, 600, 300 do
                        if terrain.GetTerrainType(point(x + dx, y + dy)) ~= t then same = false end
                    end
                end
                if same then
                    local _, s = GameToScreen(point(x, y, terrain.GetHeight(point(x, y))))
                    if s:x() >= 0 and s:y() >= 0 then
                        print(("tile: %d %d %d"):format(t, s:x(), s:y()))
                    end
                end
            end
        end
    end
)LUA";
}

struct TypeTally {
    int32_t m_anSeen[3] = {0, 0, 0};
    int32_t m_anMatched[3] = {0, 0, 0};
};

TypeTally Tally(const TEST::TgaPicture& shot, const std::vector<TypeSample>& samples)
{
    TypeTally tally;
    for (const TypeSample& s : samples) {
        // Tiles beyond the picture's edges are not in the view.
        if (s.m_nType < 0 || s.m_nType > 2 || s.m_nX >= shot.m_nWidth || s.m_nY >= shot.m_nHeight)
            continue;
        ++tally.m_anSeen[s.m_nType];
        tally.m_anMatched[s.m_nType] += ColourType(shot.Pixel(s.m_nX, s.m_nY)) == s.m_nType ? 1 : 0;
    }
    return tally;
}

void ExpectTypesShown(const TypeTally& tally)
{
    for (int32_t t = 0; t < 3; ++t) {
        SCOPED_TRACE("type " + std::to_string(t));
        ASSERT_GT(tally.m_anSeen[t], 3) << "the view holds tiles of the type";
        // A small allowance for tiles at the edges of the blurred masks.
        EXPECT_GE(tally.m_anMatched[t] * 100, tally.m_anSeen[t] * 95)
            << tally.m_anMatched[t] << " of " << tally.m_anSeen[t] << " tiles show the type's colour";
    }
}

struct TerrainRun {
    PLAT::ChildResult m_Result;
    TEST::TgaPicture m_Shot;
    std::vector<TypeSample> m_Samples;
    std::string m_sLog;
};

TerrainRun RunTopDown(const std::string& sSettings, int32_t nHeight, bool bDeferred)
{
    TEST::EngineScene scene;
    // The valley's water would cover its sand: these runs look at the ground's own colours.
    scene.SetPrelude("dofile(\"CommonLua/Core/terrain.lua\")\nSetVar(\"gx.\", \"RenderWater\", 0)\n" + sSettings);
    TerrainRun run;
    run.m_Result = scene.Run(TopDownScene(nHeight, bDeferred), 19200, 19200, 20);
    run.m_Shot = scene.Screenshot();
    run.m_Samples = ReadSamples(run.m_Result.m_sOut);
    run.m_sLog = scene.Log();
    return run;
}

// Near the ground every patch is drawn from its type's layers: the plain green, the valley yellow
// and the hill blue, where the sample's type grid has them; the deferred renderer blends the layers
// into its G-buffer to the same colours.
TEST(GameTerrain, SplatLayersShowEachTypeWhereItsGridHasIt)
{
    for (const bool bDeferred : {false, true}) {
        SCOPED_TRACE(bDeferred ? "deferred" : "forward");
        const TerrainRun run = RunTopDown("SetVar(\"gx.\", \"UseBakedTerrain\", 0)\n", 26000, bDeferred);
        ASSERT_EQ(run.m_Result.m_nExitCode, 0) << run.m_Result.m_sOut << run.m_Result.m_sErr;
        ASSERT_NE(run.m_Result.m_sOut.find("scene: done"), std::string::npos) << run.m_Result.m_sOut;
        EXPECT_EQ(run.m_sLog.find("[LUA ERROR]"), std::string::npos) << run.m_sLog;
        ASSERT_GT(run.m_Shot.m_nWidth, 0);
        ExpectTypesShown(Tally(run.m_Shot, run.m_Samples));
    }
}

// From far away, drawn by the baked LOD blocks alone (the near passes are off): the same colours at
// the same places, from the texture the whole map was baked into once, by either renderer.
TEST(GameTerrain, BakedLodBlocksShowTheSameTypesFromFarAway)
{
    for (const bool bDeferred : {false, true}) {
        SCOPED_TRACE(bDeferred ? "deferred" : "forward");
        // Every patch is drawn as a 2 x 2 block, and the blend starts right under the camera.
        const TerrainRun run = RunTopDown("SetVar(\"gx.\", \"RenderTerrainNear\", 0)\nSetVar(\"gx.\", \"RenderTerrainBaked\", 0)\n"
                                          "SetVar(\"gx.\", \"MinTerrainLOD\", 2)\nSetVar(\"gx.\", \"BakedBlendStart\", 10)\n"
                                          "SetVar(\"gx.\", \"BakedBlendEnd\", 20)\n",
                                          50000, bDeferred);
        ASSERT_EQ(run.m_Result.m_nExitCode, 0) << run.m_Result.m_sOut << run.m_Result.m_sErr;
        ASSERT_NE(run.m_Result.m_sOut.find("scene: done"), std::string::npos) << run.m_Result.m_sOut;
        EXPECT_EQ(run.m_sLog.find("[LUA ERROR]"), std::string::npos) << run.m_sLog;
        const size_t uReady = run.m_Result.m_sOut.find("scene: baked terrain ready");
        ASSERT_NE(uReady, std::string::npos) << "the scripts heard of the bake";
        EXPECT_EQ(run.m_Result.m_sOut.find("scene: baked terrain ready", uReady + 1), std::string::npos) << "once";
        ASSERT_GT(run.m_Shot.m_nWidth, 0);
        ExpectTypesShown(Tally(run.m_Shot, run.m_Samples));
    }
}

}  // namespace
