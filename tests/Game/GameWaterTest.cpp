// End-to-end tests of the drawn water: the sample map's valley seen from above by the game executable shows the water where its water grid lies over lower ground, and the ground's own colours elsewhere, with either renderer; seen from its south shore, the lake mirrors a house placed on its north shore while water reflection is on, and nothing of it while reflection is off; its waves move while the land stands still, its bed shows through the shallows while the water refracts, and foam lines its shore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// The sample's "Water.fx" shades the water from a deep blue-green through the sky's pale blue:
// green and blue well above red, which none of the ground's colours (green grass, yellow sand,
// blue rock with little green) is.
bool WaterColour(const uint8_t* p)
{
    const int32_t b = p[0], g = p[1], r = p[2];
    return g > r + 30 && b > r + 30;
}

struct Sample {
    bool m_bWet = false;
    int32_t m_nX = 0, m_nY = 0;
};

// Looks straight down on the valley and prints, for every 600-unit point on screen, "point: wet x y"
// where the water lies above the ground all around it (600 units each way) and "point: dry x y"
// where the ground is above the water all around it.
const char* const kValleyScene = R"LUA(
    cameraMax.Activate(1)
    cameraMax.SetCamera(point(27000, 26950, 14000), point(27000, 27000, 0))
    function AfterFrames()
        for y = 18000, 36000, 600 do
            for x = 18000, 36000, 600 do
                local wet, dry = true, true
                for dy = -600, 600, 300 do
                    for dx = -600, 600, 300 do
                        local p = point(x + dx, y + dy)
                        local w, h = terrain.GetWaterHeight(p), terrain.GetHeight(p)
                        if w <= h + 20 then wet = false end
                        if w > 0 and w >= h - 20 then dry = false end
                    end
                end
                if wet or dry then
                    local z = terrain.GetHeight(point(x, y))
                    if wet then z = terrain.GetWaterHeight(point(x, y)) end
                    local _, s = GameToScreen(point(x, y, z))
                    if s:x() >= 0 and s:y() >= 0 then
                        print(("point: %s %d %d"):format(wet and "wet" or "dry", s:x(), s:y()))
                    end
                end
            end
        end
    end
)LUA";

// The scene above with one renderer or the other: the forward scene pass draws the water too.
TEST(GameWater, TheValleyShowsWaterWhereItsGridCoversLowerGround)
{
    for (const int32_t nDeferred : {1, 0}) {
        SCOPED_TRACE(nDeferred ? "deferred" : "forward");
        TEST::EngineScene scene;
        const std::string sRenderer = "SetVar(\"gx.\", \"RenderDeferred\", " + std::to_string(nDeferred) + ")\n";
        const PLAT::ChildResult result = scene.Run(sRenderer + kValleyScene, 27000, 27000, 20);
        ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
        ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
        EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
        const TEST::TgaPicture shot = scene.Screenshot();
        ASSERT_GT(shot.m_nWidth, 0);
        int32_t anSeen[2] = {0, 0}, anWater[2] = {0, 0};
        std::istringstream in(result.m_sOut);
        for (std::string sLine; std::getline(in, sLine);) {
            char szKind[8] = {};
            int32_t x = -1, y = -1;
            if (std::sscanf(sLine.c_str(), "point: %7s %d %d", szKind, &x, &y) != 3 || x >= shot.m_nWidth ||
                y >= shot.m_nHeight)
                continue;
            const int32_t k = std::string(szKind) == "wet" ? 1 : 0;
            ++anSeen[k];
            anWater[k] += WaterColour(shot.Pixel(x, y)) ? 1 : 0;
        }
        ASSERT_GT(anSeen[1], 10) << "the view holds the valley's water";
        ASSERT_GT(anSeen[0], 10) << "and dry ground around it";
        EXPECT_GE(anWater[1] * 100, anSeen[1] * 95) << anWater[1] << " of " << anSeen[1] << " wet points show the water";
        EXPECT_EQ(anWater[0], 0) << "of " << anSeen[0] << " dry points";
    }
}

// From the lake's south shore, low over the water: the pictures without and with a house on the
// north shore, each with water reflection off and on. The scene prints "house: x" (the screen
// column of the house's foot) and "lake: x y" for every 300-unit point of the water surface that
// lies in the lake all around it (600 units each way) and in the picture.
const char* const kMirrorScene = R"LUA(
    local function Wet(p)
        return terrain.GetWaterHeight(p) > terrain.GetHeight(p) + 20
    end
    -- The north shore: the first dry point north of the lake's middle, then 900 further on.
    local hx, hy = 27000, 27000
    while Wet(point(hx, hy)) and hy < 40000 do hy = hy + 150 end
    hy = hy + 900
    local function Reflection(on)
        return function() SetVar("gx.", "WaterReflection", on) end
    end
    -- The bed under the lake stays out of it: only the mirror image tells the pictures apart (the
    -- clocks stand still here, and so do the waves).
    SetVar("gx.", "WaterRefraction", 0)
    PictureSequence({
        {"bare_off", Reflection(0), 4},
        {"bare", Reflection(1), 4},
        {"house", function()
            house = Place("SampleHouse", hx, hy)
            house:SetScale(250)
        end, 4},
        {"house_off", Reflection(0), 4},
    }, function(name)
        if name ~= "bare_off" then return end
        local _, foot = GameToScreen(point(hx, hy, terrain.GetHeight(point(hx, hy))))
        print(("house: %d"):format(foot:x()))
        for y = 21000, 33000, 300 do
            for x = 21000, 33000, 300 do
                local wet = true
                for dy = -600, 600, 300 do
                    for dx = -600, 600, 300 do
                        if not Wet(point(x + dx, y + dy)) then wet = false end
                    end
                end
                if wet then
                    local _, s = GameToScreen(point(x, y, terrain.GetWaterHeight(point(x, y))))
                    if s:x() >= 0 and s:y() >= 0 then print(("lake: %d %d"):format(s:x(), s:y())) end
                end
            end
        end
    end)
)LUA";

bool LakePixelUnchanged(const uint8_t* a, const uint8_t* b)
{
    for (int32_t i = 0; i < 3; ++i)
        if (std::abs(int32_t(a[i]) - int32_t(b[i])) > 6)
            return false;
    return true;
}

// The checks of one run of the scene above.
void CheckMirrorRun(TEST::PictureRun& run)
{
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    for (const auto& [sName, shot] : run.m_Shots)
        ASSERT_GT(shot.m_nWidth, 0) << sName;
    const TEST::TgaPicture& bare = run.m_Shots["bare"];
    int32_t nHouseX = -1;
    std::vector<std::pair<int32_t, int32_t>> lake;
    std::istringstream in(run.m_Result.m_sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        int32_t x = -1, y = -1;
        if (std::sscanf(sLine.c_str(), "lake: %d %d", &x, &y) == 2 && x < bare.m_nWidth && y < bare.m_nHeight)
            lake.emplace_back(x, y);
        std::sscanf(sLine.c_str(), "house: %d", &nHouseX);
    }
    ASSERT_GT(lake.size(), 20u) << run.m_Result.m_sOut;
    ASSERT_GE(nHouseX, 0) << run.m_Result.m_sOut;
    struct ShotPair {
        const char* szWithout;
        const char* szWith;
        bool bReflection;
    };
    for (const ShotPair& pair : {ShotPair{"bare", "house", true}, ShotPair{"bare_off", "house_off", false}}) {
        SCOPED_TRACE(pair.szWith);
        const TEST::TgaPicture& without = run.m_Shots[pair.szWithout];
        const TEST::TgaPicture& with = run.m_Shots[pair.szWith];
        int32_t nChanged = 0, nWater = 0, nBelowHouse = 0;
        for (const auto& [x, y] : lake) {
            nWater += WaterColour(with.Pixel(x, y)) ? 1 : 0;
            if (LakePixelUnchanged(without.Pixel(x, y), with.Pixel(x, y)))
                continue;
            ++nChanged;
            nBelowHouse += std::abs(x - nHouseX) < bare.m_nWidth / 6 ? 1 : 0;
        }
        EXPECT_GE(nWater * 100, int32_t(lake.size()) * 95) << nWater << " of " << lake.size() << " show the water";
        if (pair.bReflection) {
            EXPECT_GE(nChanged, 5) << "of " << lake.size() << " lake points, the house's mirror image changes some";
            EXPECT_EQ(nBelowHouse, nChanged) << "all of them in the columns of the house";
        } else {
            EXPECT_EQ(nChanged, 0) << "of " << lake.size() << " lake points";
        }
    }
}

// With the forward renderer, and with the deferred one drawing its reflection deferred too (its
// objects carry no forward shaders for a forward reflection scene).
TEST(GameWater, TheLakeMirrorsAHouseOnItsShoreOnlyWhileReflectionIsOn)
{
    for (const int32_t nDeferred : {0, 1}) {
        SCOPED_TRACE(nDeferred ? "deferred" : "forward");
        TEST::EngineScene scene;
        TEST::PictureRun run;
        const std::string sRenderer = "SetVar(\"gx.\", \"RenderDeferred\", " + std::to_string(nDeferred) +
                                      ")\nSetVar(\"gx.\", \"EnableDeferredReflection\", " + std::to_string(nDeferred) + ")\n";
        run.RunIn(scene, sRenderer + kMirrorScene, {"bare_off", "bare", "house", "house_off"}, 27000, 27000);
        CheckMirrorRun(run);
    }
}

// The lake from above its south shore, its clocks running as a game runs them: a picture, another once the drawn
// frames' clock has run on by a second, and a third with refraction off. The scene prints, for
// every 150-unit point of the lake's square in the picture, "water: shore|shallow|deep x y" by
// the depth there (0.1 to 0.4 m, 0.6 to 2 m, 4.5 m or more), and "land: x y" where the ground
// stands a metre or more above any water all around.
const char* const kLakeScene = R"LUA(
    cameraMax.Activate(1)
    cameraMax.SetCamera(point(27000, 21500, 4500), point(27000, 25500, 0))
    engineSetTimeFlow(false, 0, 1000)
    local tick = AdvanceThreads
    function AdvanceThreads(now)
        engineSetTime(now, now, now)
        tick(now)
    end
    -- Ground a metre or more above any water all around (600 units each way).
    local function Dry(p)
        for dy = -600, 600, 300 do
            for dx = -600, 600, 300 do
                local q = point(p:x() + dx, p:y() + dy)
                if terrain.GetHeight(q) <= terrain.GetWaterHeight(q) + 100 then return false end
            end
        end
        return true
    end
    local first
    PictureSequence({
        {"waves_a", function() SetVar("gx.", "WaterRefraction", 1) end, 4},
        {"waves_b", function() end, 0, function()
            return GetVar("gx.", "AnimTimePresented") >= first + 1000
        end},
        {"flat", function() SetVar("gx.", "WaterRefraction", 0) end, 4},
    }, function(name)
        if name ~= "waves_a" then return end
        first = GetVar("gx.", "AnimTimePresented")
        for y = 19500, 34500, 150 do
            for x = 19500, 34500, 150 do
                local p = point(x, y)
                local w, h = terrain.GetWaterHeight(p), terrain.GetHeight(p)
                local kind, z
                if w > h + 450 then kind, z = "deep", w
                elseif w > h + 60 and w <= h + 200 then kind, z = "shallow", w
                elseif w > h + 10 and w <= h + 40 then kind, z = "shore", w
                elseif Dry(p) then kind, z = "land", h end
                if kind then
                    local _, s = GameToScreen(point(x, y, z))
                    if s:x() >= 0 and s:y() >= 0 then
                        if kind == "land" then
                            print(("land: %d %d"):format(s:x(), s:y()))
                        else
                            print(("water: %s %d %d"):format(kind, s:x(), s:y()))
                        end
                    end
                end
            end
        end
    end)
)LUA";

bool Foamy(const uint8_t* p)
{
    return std::min({p[0], p[1], p[2]}) >= 120;
}

// The checks of one run of the scene above.
void CheckLakeRun(TEST::PictureRun& run)
{
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    for (const auto& [sName, shot] : run.m_Shots)
        ASSERT_GT(shot.m_nWidth, 0) << sName;
    const TEST::TgaPicture& a = run.m_Shots["waves_a"];
    const TEST::TgaPicture& b = run.m_Shots["waves_b"];
    const TEST::TgaPicture& flat = run.m_Shots["flat"];
    std::map<std::string, std::vector<std::pair<int32_t, int32_t>>> points;
    std::istringstream in(run.m_Result.m_sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        char szKind[8] = {};
        int32_t x = -1, y = -1;
        if (std::sscanf(sLine.c_str(), "water: %7s %d %d", szKind, &x, &y) == 3 && x < a.m_nWidth && y < a.m_nHeight)
            points[szKind].emplace_back(x, y);
        else if (std::sscanf(sLine.c_str(), "land: %d %d", &x, &y) == 2 && x < a.m_nWidth && y < a.m_nHeight)
            points["land"].emplace_back(x, y);
    }
    for (const char* szKind : {"shore", "shallow", "deep", "land"})
        ASSERT_GE(points[szKind].size(), 20u) << szKind << " points in view\n" << run.m_Result.m_sOut;
    const auto Share = [&](const char* szKind, auto fnTest) {
        int32_t n = 0;
        for (const auto& [x, y] : points[szKind])
            n += fnTest(x, y) ? 1 : 0;
        return double(n) / double(points[szKind].size());
    };

    // The waves move over the whole lake in a second, though a pixel between two crests may look
    // the same (a third to two thirds of them change, by how far the clock got on a loaded
    // machine); a still lake changes none. The land stands still.
    for (const char* szKind : {"shallow", "deep"})
        EXPECT_GE(Share(szKind, [&](int32_t x, int32_t y) { return !LakePixelUnchanged(a.Pixel(x, y), b.Pixel(x, y)); }), 0.2)
            << szKind << " water moves";
    EXPECT_EQ(Share("land", [&](int32_t x, int32_t y) { return !LakePixelUnchanged(a.Pixel(x, y), b.Pixel(x, y)); }), 0.0)
        << "the land stands still";

    // The yellow sand under the shallows reddens the water while it is refracted; the deep water
    // hides its bed either way.
    const auto MeanRedUp = [&](const char* szKind) {
        double f = 0.0;
        for (const auto& [x, y] : points[szKind])
            f += double(a.Pixel(x, y)[2]) - double(flat.Pixel(x, y)[2]);
        return f / double(points[szKind].size());
    };
    EXPECT_GE(MeanRedUp("shallow"), 15.0) << "the bed shows through the shallows";
    EXPECT_GT(MeanRedUp("shallow"), MeanRedUp("deep") + 10.0) << "more than through the deep water";

    // Foam lines the shore, and the deep water has none.
    for (const TEST::TgaPicture* pShot : {&a, &flat}) {
        EXPECT_GE(Share("shore", [&](int32_t x, int32_t y) { return Foamy(pShot->Pixel(x, y)); }), 0.5) << "foam on the shore";
        EXPECT_LE(Share("deep", [&](int32_t x, int32_t y) { return Foamy(pShot->Pixel(x, y)); }), 0.05) << "and none out deep";
    }
}

// With the forward and with the deferred renderer.
TEST(GameWater, TheLakesWavesMoveItsBedShowsThroughTheShallowsWhileRefractedAndFoamLinesItsShore)
{
    for (const int32_t nDeferred : {0, 1}) {
        SCOPED_TRACE(nDeferred ? "deferred" : "forward");
        TEST::EngineScene scene;
        // The sample's ground: yellow sand in the valley under the lake, green grass round it.
        scene.SetPrelude("dofile(\"CommonLua/Core/terrain.lua\")\n");
        TEST::PictureRun run;
        const std::string sRenderer = "SetVar(\"gx.\", \"RenderDeferred\", " + std::to_string(nDeferred) + ")\n";
        run.RunIn(scene, sRenderer + kLakeScene, {"waves_a", "waves_b", "flat"}, 27000, 27000);
        CheckLakeRun(run);
    }
}

}  // namespace
