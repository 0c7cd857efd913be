// End-to-end tests of shadows: a house on the sample ground drawn by the game executable with sun shadow maps on and off under a sun 45 degrees high, and beside a point or box light casting shadows or not, the ground beside it compared pixel by pixel (every scene in one run of the game).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// Every scene of the suite in one run of the game, one after another on the same ground, each
// drawn without and then with its shadows and written as "AppData/<name>_off.tga" and
// "AppData/<name>_on.tga" after kShadowSceneFrames frames of a new scene (the first, the ridge)
// or kShadowChangeFrames of a changed light or setting, with its ground points: the
// projections of ground points 4 to 6 m east and west of the house's middle, printed as
// "ground <name>: side x y" (side 1 east, -1 west).
//  - lamp: the house with sun shadows off and a point light 5 m west of it, 2.5 m above the
//    ground, white, reaching 14 m, casting shadows or not, so only the light's own shadow can
//    darken the ground east of the house;
//  - box: the same with a box light 10 m west of the house and 10 m above the ground, white,
//    turned 45 degrees about -y so that its light runs east and down as the sun's does in the
//    house scene: 10 m wide (across the beam, in the x-z plane), 6 m high (along y) and 25 m deep,
//    reaching the ground from 6 m west to beyond 6 m east of the house;
//  - house: the house casting sun shadows (on and off) under a sun 45 degrees high whose light
//    travels along +x, so its shadow lies on the ground east of it (4 m tall: 4 m long);
//  - ridge: the house gone, a ridge of earth 6.5 m high running north-south where it stood, under
//    the same sun: the terrain's own shadow lies on the ground east of it.
// Each light is placed anew for its run with shadows; the light scenes come first, while the sun
// keeps its default place.
constexpr int32_t kShadowSceneFrames = 10, kShadowChangeFrames = 4;

const char* const kShadowScenes = R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    SetVar("gx.", "Shadowmap", 0)
    __enumflags.SampleHouse = const.efVisible + const.efShadow + const.efSunShadow
    DefineClass("TestLight", {"CObject"}, nil, const.cfComponentCustomData + const.cfLight)
    __enumflags.TestLight = const.efVisible
    ReloadStaticClasses()
    local house = Place("SampleHouse", 19200, 21000)
    local lamp
    local function PlaceLamp(castShadow)
        lamp = Place("TestLight", 18700, 21000)
        lamp:SetPos(point(18700, 21000, terrain.GetHeight(point(18700, 21000)) + 250))
        lamp:SetCustomData(0, 0x7FFFFFFF)
        lamp:SetCustomData(2, 255)     -- no clip plane
        lamp:SetCustomData(3, 200)     -- near radius 2 m
        lamp:SetCustomData(4, 1400)    -- range 14 m
        lamp:SetCustomData(7, 100000)  -- shadows while the camera is within 1 km
        lamp:SetCustomData(9, castShadow and 8 or 0)  -- a point light, casting shadows or not
    end
    local function PlaceBox(castShadow)
        lamp = Place("TestLight", 18200, 21000)
        lamp:SetPos(point(18200, 21000, terrain.GetHeight(point(18200, 21000)) + 1000))
        lamp:SetAxis(point(0, -4096, 0))
        lamp:SetAngle(45 * 60)
        lamp:SetCustomData(0, 0x7FFFFFFF)
        lamp:SetCustomData(3, 1000)    -- width 10 m
        lamp:SetCustomData(4, 600)     -- height 6 m
        lamp:SetCustomData(8, 2500)    -- depth 25 m
        lamp:SetCustomData(7, 100000)  -- shadows while the camera is within 1 km
        lamp:SetCustomData(9, castShadow and 2 + 8 or 2)  -- a box light, casting shadows or not
    end
    local function SunAt45()
        SetVar("gx.", "ShadowmapSize", 1024)
        SetSceneParam("SunWidth", 0, 0)
        SetSceneParam("SunHeight", 45000, 0)
    end
    -- Each picture after its frames: fewer when only a light or a setting changed.
    local shots = {
        {"lamp_off", function() PlaceLamp(false) end, settle_scene},
        {"lamp_on", function() __DestroyObject(lamp) PlaceLamp(true) end, settle_change},
        {"box_off", function() __DestroyObject(lamp) PlaceBox(false) end, settle_change},
        {"box_on", function() __DestroyObject(lamp) PlaceBox(true) end, settle_change},
        {"house_off", function() __DestroyObject(lamp) SunAt45() end, settle_change},
        {"house_on", function() SetVar("gx.", "Shadowmap", 1) end, settle_change},
        {"ridge_off", function()
            __DestroyObject(house)
            SetVar("gx.", "Shadowmap", 0)
            local top = terrain.GetHeight(point(19200, 21000)) + 650
            for y = 20400, 21600, 150 do
                terrain.SetHeightCircle(point(19200, y), 100, 300, top)
            end
        end, settle_scene},
        {"ridge_on", function() SetVar("gx.", "Shadowmap", 1) end, settle_change},
    }
    local function PrintGround(name)
        for _, side in ipairs({1, -1}) do
            for dx = 400, 600, 100 do
                for dy = -200, 200, 100 do
                    local p = point(19200 + side * dx, 21000 + dy)
                    local _, s = GameToScreen(point(p:x(), p:y(), terrain.GetHeight(p)))
                    print(("ground %s: %d %d %d"):format(name:match("^%a+"), side, s:x(), s:y()))
                end
            end
        end
    end
    PictureSequence(shots, function(name)
        if name:find("_on$") then PrintGround(name) end
    end)
)LUA";

struct GroundPoint {
    int32_t m_nSide = 0, m_nX = 0, m_nY = 0;
};

// The ground points the run printed for the scene.
std::vector<GroundPoint> ReadGround(const std::string& sOut, const std::string& sScene)
{
    std::vector<GroundPoint> points;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        GroundPoint g;
        char szScene[16] = {};
        if (std::sscanf(sLine.c_str(), "ground %15[a-z]: %d %d %d", szScene, &g.m_nSide, &g.m_nX, &g.m_nY) == 4 &&
            sScene == szScene)
            points.push_back(g);
    }
    return points;
}

int32_t Brightness(const uint8_t* p) { return int32_t(p[0]) + int32_t(p[1]) + int32_t(p[2]); }

// The one run of every scene: its output and log, and the pictures it wrote.
using ShadowScenesRun = TEST::PictureRun;

// Runs the scenes the first time a test asks for them.
const ShadowScenesRun& ShadowScenes()
{
    static const ShadowScenesRun s_Run = [] {
        ShadowScenesRun run;
        TEST::EngineScene scene;
        // The ground's own colours: no water over it.
        scene.SetPrelude("dofile(\"CommonLua/Core/terrain.lua\")\nSetVar(\"gx.\", \"RenderWater\", 0)\n");
        std::vector<std::string> names;
        for (const char* szScene : {"lamp", "box", "house", "ridge"})
            for (const char* szSuffix : {"_off", "_on"})
                names.push_back(std::string(szScene) + szSuffix);
        run.RunIn(scene,
                  "local settle_scene, settle_change = " + std::to_string(kShadowSceneFrames) + ", " +
                      std::to_string(kShadowChangeFrames) + kShadowScenes,
                  names);
        return run;
    }();
    return s_Run;
}

// The scene's shadow darkens the ground east of the house, and only there: nearly every east
// point at least nEachPercent darker and the whole strip by nStripPercent; the ground west of the
// house keeps the picture drawn without shadows.
void ExpectShadowEastOnly(const std::string& sScene, int32_t nEachPercent, int32_t nStripPercent)
{
    const ShadowScenesRun& run = ShadowScenes();
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    const std::vector<GroundPoint> points = ReadGround(run.m_Result.m_sOut, sScene);
    ASSERT_EQ(points.size(), 30u) << run.m_Result.m_sOut;
    const TEST::TgaPicture& plain = run.m_Shots.at(sScene + "_off");
    const TEST::TgaPicture& shadowed = run.m_Shots.at(sScene + "_on");
    ASSERT_GT(plain.m_nWidth, 0);
    ASSERT_GT(shadowed.m_nWidth, 0);
    ASSERT_EQ(plain.m_Pixels.size(), shadowed.m_Pixels.size());
    int32_t anPlain[2] = {0, 0}, anShadowed[2] = {0, 0}, nDarker = 0, nEast = 0;
    for (const GroundPoint& g : points) {
        ASSERT_TRUE(g.m_nX >= 0 && g.m_nY >= 0 && g.m_nX < plain.m_nWidth && g.m_nY < plain.m_nHeight)
            << g.m_nX << " " << g.m_nY;
        const int32_t a = Brightness(plain.Pixel(g.m_nX, g.m_nY)), b = Brightness(shadowed.Pixel(g.m_nX, g.m_nY));
        const int k = g.m_nSide > 0 ? 0 : 1;
        anPlain[k] += a;
        anShadowed[k] += b;
        if (g.m_nSide > 0) {
            ++nEast;
            nDarker += b * 100 <= a * (100 - nEachPercent) ? 1 : 0;
        } else {
            EXPECT_LE(std::abs(a - b), 12) << "west of the house at " << g.m_nX << " " << g.m_nY;
        }
    }
    EXPECT_GE(nDarker * 10, nEast * 9) << nDarker << " of " << nEast << " points darker";
    EXPECT_LE(anShadowed[0] * 100, anPlain[0] * (100 - nStripPercent)) << anShadowed[0] << " against " << anPlain[0];
    EXPECT_LE(std::abs(anShadowed[1] - anPlain[1]) * 50, anPlain[1]) << anShadowed[1] << " against " << anPlain[1];
}

TEST(GameShadows, TheHousesShadowDarkensTheGroundAwayFromTheSun)
{
    ExpectShadowEastOnly("house", 10, 25);
}

// A lamp west of the house: with its shadow views the house hides the ground east of it from the
// lamp, and the ground around the lamp stays as lit as without.
TEST(GameShadows, APointLightsShadowDarkensTheGroundBehindTheHouse)
{
    ExpectShadowEastOnly("lamp", 5, 10);
}

// A box light shining east and down over the house: its shadow view's map hides the ground east
// of the house from the light, and the ground west of it stays as lit as without.
TEST(GameShadows, ABoxLightsShadowDarkensTheGroundBehindTheHouse)
{
    ExpectShadowEastOnly("box", 5, 10);
}

// The terrain casts into the sun's cascades: a ridge darkens the ground beyond it as a house does.
TEST(GameShadows, ARidgeOfTerrainShadowsTheGroundAwayFromTheSun)
{
    ExpectShadowEastOnly("ridge", 10, 25);
}

}  // namespace
