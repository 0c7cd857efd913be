// End-to-end tests of the drawn terrain: the sample map seen from above by the game executable, each terrain type's colour where the type grid has it, near (splat layers) and far (baked), every picture from one run of the game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// A tile centre the scene script found inside an area of one type, and where it lies on screen.
struct TypeSample {
    int32_t m_nType = -1, m_nX = 0, m_nY = 0;
};

// The samples the run printed for the picture.
std::vector<TypeSample> ReadSamples(const std::string& sOut, const std::string& sShot)
{
    std::vector<TypeSample> samples;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        TypeSample s;
        char szShot[32] = {};
        if (std::sscanf(sLine.c_str(), "tile %31[a-z_]: %d %d %d", szShot, &s.m_nType, &s.m_nX, &s.m_nY) == 4 &&
            sShot == szShot)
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

// Frames drawn before a picture of a new view (the type textures load as the patches ask for
// them) and before one where only the renderer changed.
constexpr int32_t kTopDownViewFrames = 10, kTopDownRendererFrames = 4;

// The settings of the baked pictures (Lua run before the game loads, so that the map is baked as
// it loads): every patch is drawn as a 2 x 2 block by the baked LOD blocks alone (the near passes
// are off), and the blend starts right under the camera. Their values before are kept in
// TerrainDefaults.
const char* const kBakedOnlySettings = R"LUA(
TerrainDefaults = {}
for name, value in pairs({UseBakedTerrain = 1, RenderTerrainNear = 0, RenderTerrainBaked = 0, MinTerrainLOD = 2,
                          BakedBlendStart = 10, BakedBlendEnd = 20}) do
    TerrainDefaults[name] = GetVar("gx.", name)
    SetVar("gx.", name, value)
end
)LUA";

// One run for every picture, each looking straight down on the map's middle from a height (map
// units), drawn with the forward and then with the deferred renderer: "baked_forward" and
// "baked_deferred" from 50000 under kBakedOnlySettings once the scripts heard the bake was ready,
// then "splat_forward" and "splat_deferred" from 26000 with the settings back as they were and the
// baked terrain off (printed as "terrain: splat only"), so that the splat layers draw every patch.
// Each picture is written as "AppData/<name>.tga" after kTopDownViewFrames frames of its view or
// kTopDownRendererFrames of its renderer, with, for every tile centre on screen whose tiles two
// either way all share its type, "tile <name>: type x y".
const char* const kTopDownScenes = R"LUA(
    cameraMax.Activate(1)
    local function Look(height, deferred)
        SetVar("gx.", "RenderDeferred", deferred and 1 or 0)
        cameraMax.SetCamera(point(19200, 19150, height), point(19200, 19200, 0))
    end
    -- The bake at load ends within this many frames.
    local bake_frames = 600
    local shots = {
        {"baked_forward", function() Look(50000, false) end, settle_scene, function()
            bake_frames = bake_frames - 1
            return BakedTerrainReady or bake_frames < 0
        end},
        {"baked_deferred", function() Look(50000, true) end, settle_change},
        {"splat_forward", function()
            print("terrain: splat only")
            for name, value in pairs(TerrainDefaults) do SetVar("gx.", name, value) end
            SetVar("gx.", "UseBakedTerrain", 0)
            Look(26000, false)
        end, settle_scene},
        {"splat_deferred", function() Look(26000, true) end, settle_change},
    }
    local function PrintTiles(name)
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
                        print(("tile %s: %d %d %d"):format(name, t, s:x(), s:y()))
                    end
                end
            end
        end
    end
    PictureSequence(shots, PrintTiles)
)LUA";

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

// The one run of every picture: its output and log, and the pictures it wrote.
using TopDownRun = TEST::PictureRun;

// Runs the pictures the first time a test asks for them.
const TopDownRun& TopDownPictures()
{
    static const TopDownRun s_Run = [] {
        TopDownRun run;
        TEST::EngineScene scene;
        // The valley's water would cover its sand: these runs look at the ground's own colours.
        scene.SetPrelude(std::string("dofile(\"CommonLua/Core/terrain.lua\")\nSetVar(\"gx.\", \"RenderWater\", 0)\n") +
                         kBakedOnlySettings);
        run.RunIn(scene,
                  "local settle_scene, settle_change = " + std::to_string(kTopDownViewFrames) + ", " +
                      std::to_string(kTopDownRendererFrames) + kTopDownScenes,
                  {"baked_forward", "baked_deferred", "splat_forward", "splat_deferred"}, 19200, 19200);
        return run;
    }();
    return s_Run;
}

// Both pictures of the kind show each type's colour where the type grid has it.
void ExpectTypesShownBothWays(const std::string& sKind)
{
    const TopDownRun& run = TopDownPictures();
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    for (const char* szRenderer : {"_forward", "_deferred"}) {
        const std::string sShot = sKind + szRenderer;
        SCOPED_TRACE(sShot);
        const TEST::TgaPicture& shot = run.m_Shots.at(sShot);
        ASSERT_GT(shot.m_nWidth, 0);
        ExpectTypesShown(Tally(shot, ReadSamples(run.m_Result.m_sOut, sShot)));
    }
}

// Near the ground every patch is drawn from its type's layers: the plain green, the valley yellow
// and the hill blue, where the sample's type grid has them; the deferred renderer blends the layers
// into its G-buffer to the same colours.
TEST(GameTerrain, SplatLayersShowEachTypeWhereItsGridHasIt)
{
    ExpectTypesShownBothWays("splat");
}

// From far away, drawn by the baked LOD blocks alone (the near passes are off): the same colours at
// the same places, from the texture the whole map was baked into once, by either renderer.
TEST(GameTerrain, BakedLodBlocksShowTheSameTypesFromFarAway)
{
    const TopDownRun& run = TopDownPictures();
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    // Heard before the baked pictures were taken, and only once in the run.
    const std::string& sOut = run.m_Result.m_sOut;
    const size_t uReady = sOut.find("scene: baked terrain ready");
    ASSERT_NE(uReady, std::string::npos) << "the scripts heard of the bake";
    EXPECT_LT(uReady, sOut.find("tile baked_forward:")) << sOut;
    EXPECT_EQ(sOut.find("scene: baked terrain ready", uReady + 1), std::string::npos) << "once";
    ExpectTypesShownBothWays("baked");
}

}  // namespace
