// End-to-end tests of code-drawn markers: a ring and a progress bar placed by a scene script, drawn by the game executable and found in its screenshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// The lines "<tag>: x y" a scene script printed: screen points.
std::vector<std::pair<int32_t, int32_t>> ReadPoints(const std::string& sOut, const std::string& sTag)
{
    std::vector<std::pair<int32_t, int32_t>> points;
    std::istringstream in(sOut);
    const std::string sFormat = sTag + ": %d %d";
    for (std::string sLine; std::getline(in, sLine);) {
        int32_t x = 0, y = 0;
        if (std::sscanf(sLine.c_str(), sFormat.c_str(), &x, &y) == 2)
            points.emplace_back(x, y);
    }
    return points;
}

// Whether a pixel passing fnTest lies within nRadius pixels of (x, y).
template <class F>
bool Near(const TEST::TgaPicture& shot, int32_t x, int32_t y, int32_t nRadius, F fnTest)
{
    for (int32_t py = y - nRadius; py <= y + nRadius; ++py)
        for (int32_t px = x - nRadius; px <= x + nRadius; ++px)
            if (px >= 0 && py >= 0 && px < shot.m_nWidth && py < shot.m_nHeight && fnTest(shot.Pixel(px, py)))
                return true;
    return false;
}

// Only the red channel lit, or only the blue one: marker colours nothing else in the scene has.
bool PureRed(const uint8_t* p)
{
    return p[2] > 60 && p[1] < 8 && p[0] < 8;
}
bool PureBlue(const uint8_t* p)
{
    return p[0] > 20 && p[1] < 8 && p[2] < 8;
}

void ExpectDone(const TEST::EngineScene& scene, const PLAT::ChildResult& result)
{
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
}

// A "Circle" marker of radius 10 m in red: its ring passes through the projected points of the
// circle around the object, and the object's own place inside it stays free of the colour.
TEST(GameMarkers, CircleDrawsARingOfItsColourAroundTheObject)
{
    TEST::EngineScene scene;
    scene.DefineClasses(R"LUA(
DefineClass("Circle", {"CObject"}, nil, const.cfCodeRenderable + const.cfComponentCustomData)
)LUA");
    const PLAT::ChildResult result = scene.Run(R"LUA(
    local ring = Place("Circle", 19200, 21000)
    ring:SetCustomData(0, 0xFFFF0000)
    ring:SetCustomData(1, 1000)
    ring:SetCustomData(2, 0)
    function AfterFrames()
        local z = terrain.GetHeight(point(19200, 21000))
        -- Every 30 degrees round the circle (the scripts have no math library).
        local c, s = {1000, 866, 500, 0, -500, -866}, {0, 500, 866, 1000, 866, 500}
        for i = 1, 12 do
            local k = (i - 1) % 6 + 1
            local sign = i <= 6 and 1 or -1
            local _, p = GameToScreen(point(19200 + sign * c[k], 21000 + sign * s[k], z))
            print(("ring: %d %d"):format(p:x(), p:y()))
        end
        local _, c = GameToScreen(point(19200, 21000, z))
        print(("centre: %d %d"):format(c:x(), c:y()))
    end
)LUA");
    ExpectDone(scene, result);
    const auto ring = ReadPoints(result.m_sOut, "ring");
    const auto centre = ReadPoints(result.m_sOut, "centre");
    ASSERT_EQ(ring.size(), 12u) << result.m_sOut;
    ASSERT_EQ(centre.size(), 1u) << result.m_sOut;
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
    for (const auto& [x, y] : ring) {
        SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
        ASSERT_TRUE(x >= 0 && y >= 0 && x < shot.m_nWidth && y < shot.m_nHeight) << "the ring is in the picture";
        EXPECT_TRUE(Near(shot, x, y, 3, PureRed)) << "the ring passes here";
    }
    EXPECT_FALSE(Near(shot, centre[0].first, centre[0].second, 10, PureRed)) << "a ring, not a disc";
}

// A "ProgressBar" at 50 %: 100 x 20 pixels centred on the object, the left half the fill texture
// tinted red, the right half the back texture tinted blue.
TEST(GameMarkers, ProgressBarDrawsItsFillOverItsBackAtTheObject)
{
    TEST::EngineScene scene;
    scene.DefineClasses(R"LUA(
DefineClass("ProgressBar", {"CObject"}, nil, const.cfCodeRenderable + const.cfComponentCustomData)
)LUA");
    const PLAT::ChildResult result = scene.Run(R"LUA(
    local bar = Place("ProgressBar", 19200, 21000)
    bar:SetCustomDataString(0, "Textures/Sample/house.tga")
    bar:SetCustomDataString(1, "Textures/Sample/house.tga")
    bar:SetCustomData(2, 50)
    bar:SetCustomData(3, 100)
    bar:SetCustomData(4, 20)
    bar:SetCustomData(5, 0xFFFF0000)
    bar:SetCustomData(6, 0xFF0000FF)
    function AfterFrames()
        local _, c = GameToScreen(point(19200, 21000, terrain.GetHeight(point(19200, 21000))))
        print(("bar: %d %d"):format(c:x(), c:y()))
    end
)LUA", 19200, 21000, 30);
    ExpectDone(scene, result);
    const auto bar = ReadPoints(result.m_sOut, "bar");
    ASSERT_EQ(bar.size(), 1u) << result.m_sOut;
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
    const auto [x, y] = bar[0];
    ASSERT_TRUE(x >= 60 && y >= 20 && x + 60 < shot.m_nWidth && y + 20 < shot.m_nHeight);
    // The inner parts of each half, clear of the edges and the back's one-pixel shift.
    int32_t nRed = 0, nBlue = 0, nAll = 0;
    for (int32_t py = y - 6; py <= y + 6; ++py)
        for (int32_t dx = 5; dx <= 45; ++dx, ++nAll) {
            nRed += PureRed(shot.Pixel(x - dx, py)) ? 1 : 0;
            nBlue += PureBlue(shot.Pixel(x + dx, py)) ? 1 : 0;
        }
    EXPECT_GE(nRed * 10, nAll * 9) << nRed << " of " << nAll << " fill pixels red";
    EXPECT_GE(nBlue * 10, nAll * 9) << nBlue << " of " << nAll << " back pixels blue";
    EXPECT_FALSE(Near(shot, x, y - 20, 2, PureRed)) << "nothing above the bar";
}

// A "Text" label in red, drawn with the sample's font through the font manager's faces: red
// glyph pixels around the object's place on the screen.
TEST(GameMarkers, TextLabelDrawsItsGlyphsAtTheObject)
{
    TEST::EngineScene scene;
    scene.DefineClasses(R"LUA(
DefineClass("Text", {"CObject"}, nil, const.cfCodeRenderable + const.cfComponentCustomData)
)LUA");
    const PLAT::ChildResult result = scene.Run(R"LUA(
    local label = Place("Text", 19200, 21000)
    label:SetCustomData(0, 0xFFFF0000)
    label:SetCustomData(1, 0)
    label:SetCustomData(2, 0)
    label:SetCustomData(3, 1)
    label:SetCustomDataString(4, "MMMM")
    label:SetCustomDataString(5, "droid, 40")
    label:SetCustomData(6, 0)
    function AfterFrames()
        local _, c = GameToScreen(point(19200, 21000, terrain.GetHeight(point(19200, 21000))))
        print(("label: %d %d"):format(c:x(), c:y()))
    end
)LUA", 19200, 21000, 30);
    ExpectDone(scene, result);
    const auto label = ReadPoints(result.m_sOut, "label");
    ASSERT_EQ(label.size(), 1u) << result.m_sOut;
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
    const auto [x, y] = label[0];
    int32_t nRed = 0, nFar = 0;
    for (int32_t py = 0; py < shot.m_nHeight; ++py)
        for (int32_t px = 0; px < shot.m_nWidth; ++px)
            if (PureRed(shot.Pixel(px, py)))
                (std::abs(px - x) <= 150 && std::abs(py - y) <= 80 ? nRed : nFar) += 1;
    EXPECT_GT(nRed, 100) << "glyph pixels at the label";
    EXPECT_EQ(nFar, 0) << "nothing red elsewhere";
}

// Lua 5.1 has no bit operators: a scene written with one does not compile, and the run ends at
// once with the compiler's message instead of waiting for the timeout.
TEST(GameMarkers, SceneThatDoesNotCompileEndsTheRunWithItsError)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(R"LUA(
    Place("SampleHouse", 19200 | 1, 21000)
)LUA");
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    EXPECT_NE(result.m_sOut.find("scene: error [string \"scene\"]:2:"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
}

}  // namespace
