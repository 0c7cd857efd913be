// End-to-end tests of shadows: a house on the sample ground drawn by the game executable with sun shadow maps on and off under a sun 45 degrees high, and beside a point or box light casting shadows or not, the ground beside it compared pixel by pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// Prints the projections of ground points 4 to 6 m east and west of the house's middle as
// "ground: side x y" (side 1 east, -1 west).
const char* const kGroundPoints = R"LUA(
    function AfterFrames()
        for _, side in ipairs({1, -1}) do
            for dx = 400, 600, 100 do
                for dy = -200, 200, 100 do
                    local p = point(19200 + side * dx, 21000 + dy)
                    local _, s = GameToScreen(point(p:x(), p:y(), terrain.GetHeight(p)))
                    print(("ground: %d %d %d"):format(side, s:x(), s:y()))
                end
            end
        end
    end
)LUA";

// A house casting sun shadows at the look point under a sun 45 degrees high whose light travels
// along +x, so the house's shadow lies on the ground east of it (4 m tall: 4 m long), with the
// ground points.
std::string HouseScene(bool bShadows)
{
    return std::string("SetVar(\"gx.\", \"Shadowmap\", ") + (bShadows ? "1" : "0") + ")" + R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    SetVar("gx.", "ShadowmapSize", 1024)
    __enumflags.SampleHouse = const.efVisible + const.efShadow + const.efSunShadow
    ReloadStaticClasses()
    SetSceneParam("SunWidth", 0, 0)
    SetSceneParam("SunHeight", 45000, 0)
    Place("SampleHouse", 19200, 21000)
)LUA" + kGroundPoints;
}

// The house with sun shadows off and a light of the test class, so only the light's own shadow
// can darken the ground east of the house. szLight places the light as "lamp"; castShadow tells
// whether it casts shadows.
std::string LitHouseScene(bool bShadows, const char* szLight)
{
    return std::string("local castShadow = ") + (bShadows ? "true" : "false") + R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    SetVar("gx.", "Shadowmap", 0)
    __enumflags.SampleHouse = const.efVisible + const.efShadow + const.efSunShadow
    DefineClass("TestLight", {"CObject"}, nil, const.cfComponentCustomData + const.cfLight)
    __enumflags.TestLight = const.efVisible
    ReloadStaticClasses()
    Place("SampleHouse", 19200, 21000)
)LUA" + szLight + kGroundPoints;
}

// A point light 5 m west of the house and 2.5 m above the ground, white, reaching 14 m.
std::string LampScene(bool bShadows)
{
    return LitHouseScene(bShadows, R"LUA(
    local lamp = Place("TestLight", 18700, 21000)
    lamp:SetPos(point(18700, 21000, terrain.GetHeight(point(18700, 21000)) + 250))
    lamp:SetCustomData(0, 0x7FFFFFFF)
    lamp:SetCustomData(2, 255)     -- no clip plane
    lamp:SetCustomData(3, 200)     -- near radius 2 m
    lamp:SetCustomData(4, 1400)    -- range 14 m
    lamp:SetCustomData(7, 100000)  -- shadows while the camera is within 1 km
    lamp:SetCustomData(9, castShadow and 8 or 0)  -- a point light, casting shadows or not
)LUA");
}

// A box light 10 m west of the house and 10 m above the ground, white, turned 45 degrees about
// -y so that its light runs east and down as the sun's does in the house scene: 10 m wide (across
// the beam, in the x-z plane), 6 m high (along y) and 25 m deep, reaching the ground from 6 m west
// to beyond 6 m east of the house.
std::string BoxLightScene(bool bShadows)
{
    return LitHouseScene(bShadows, R"LUA(
    local lamp = Place("TestLight", 18200, 21000)
    lamp:SetPos(point(18200, 21000, terrain.GetHeight(point(18200, 21000)) + 1000))
    lamp:SetAxis(point(0, -4096, 0))
    lamp:SetAngle(45 * 60)
    lamp:SetCustomData(0, 0x7FFFFFFF)
    lamp:SetCustomData(3, 1000)    -- width 10 m
    lamp:SetCustomData(4, 600)     -- height 6 m
    lamp:SetCustomData(8, 2500)    -- depth 25 m
    lamp:SetCustomData(7, 100000)  -- shadows while the camera is within 1 km
    lamp:SetCustomData(9, castShadow and 2 + 8 or 2)  -- a box light, casting shadows or not
)LUA");
}

// A ridge of earth 6.5 m high running north-south where the house stands, under the same sun: the
// terrain's own shadow lies on the ground east of it.
std::string RidgeScene(bool bShadows)
{
    return std::string("SetVar(\"gx.\", \"Shadowmap\", ") + (bShadows ? "1" : "0") + ")" + R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    SetVar("gx.", "ShadowmapSize", 1024)
    SetSceneParam("SunWidth", 0, 0)
    SetSceneParam("SunHeight", 45000, 0)
    local top = terrain.GetHeight(point(19200, 21000)) + 650
    for y = 20400, 21600, 150 do
        terrain.SetHeightCircle(point(19200, y), 100, 300, top)
    end
)LUA" + kGroundPoints;
}

struct GroundPoint {
    int32_t m_nSide = 0, m_nX = 0, m_nY = 0;
};

std::vector<GroundPoint> ReadGround(const std::string& sOut)
{
    std::vector<GroundPoint> points;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        GroundPoint g;
        if (std::sscanf(sLine.c_str(), "ground: %d %d %d", &g.m_nSide, &g.m_nX, &g.m_nY) == 3)
            points.push_back(g);
    }
    return points;
}

int32_t Brightness(const uint8_t* p) { return int32_t(p[0]) + int32_t(p[1]) + int32_t(p[2]); }

// Runs the scene without and then with shadows, keeping both screenshots and the ground points.
void RunWithAndWithoutShadows(std::string (*pfnScene)(bool), std::vector<TEST::TgaPicture>& shots,
                              std::vector<GroundPoint>& points)
{
    for (bool bShadows : {false, true}) {
        SCOPED_TRACE(bShadows ? "shadows" : "no shadows");
        TEST::EngineScene scene;
        // The ground's own colours: no water over it.
        scene.SetPrelude("dofile(\"CommonLua/Core/terrain.lua\")\nSetVar(\"gx.\", \"RenderWater\", 0)\n");
        const PLAT::ChildResult result = scene.Run(pfnScene(bShadows));
        ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
        ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
        EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
        points = ReadGround(result.m_sOut);
        ASSERT_EQ(points.size(), 30u) << result.m_sOut;
        shots.push_back(scene.Screenshot());
        ASSERT_GT(shots.back().m_nWidth, 0);
    }
}

// The shadow darkens the ground east of the house, and only there: nearly every east point at
// least nEachPercent darker and the whole strip by nStripPercent; the ground west of the house
// keeps the picture drawn without shadows.
void ExpectShadowEastOnly(const std::vector<TEST::TgaPicture>& shots, const std::vector<GroundPoint>& points,
                          int32_t nEachPercent, int32_t nStripPercent)
{
    ASSERT_EQ(shots.size(), 2u);
    const TEST::TgaPicture& plain = shots[0];
    const TEST::TgaPicture& shadowed = shots[1];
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
    std::vector<TEST::TgaPicture> shots;
    std::vector<GroundPoint> points;
    RunWithAndWithoutShadows(HouseScene, shots, points);
    ExpectShadowEastOnly(shots, points, 10, 25);
}

// A lamp west of the house: with its shadow views the house hides the ground east of it from the
// lamp, and the ground around the lamp stays as lit as without.
TEST(GameShadows, APointLightsShadowDarkensTheGroundBehindTheHouse)
{
    std::vector<TEST::TgaPicture> shots;
    std::vector<GroundPoint> points;
    RunWithAndWithoutShadows(LampScene, shots, points);
    ExpectShadowEastOnly(shots, points, 5, 10);
}

// A box light shining east and down over the house: its shadow view's map hides the ground east
// of the house from the light, and the ground west of it stays as lit as without.
TEST(GameShadows, ABoxLightsShadowDarkensTheGroundBehindTheHouse)
{
    std::vector<TEST::TgaPicture> shots;
    std::vector<GroundPoint> points;
    RunWithAndWithoutShadows(BoxLightScene, shots, points);
    ExpectShadowEastOnly(shots, points, 5, 10);
}

// The terrain casts into the sun's cascades: a ridge darkens the ground beyond it as a house does.
TEST(GameShadows, ARidgeOfTerrainShadowsTheGroundAwayFromTheSun)
{
    std::vector<TEST::TgaPicture> shots;
    std::vector<GroundPoint> points;
    RunWithAndWithoutShadows(RidgeScene, shots, points);
    ExpectShadowEastOnly(shots, points, 10, 25);
}

}  // namespace
