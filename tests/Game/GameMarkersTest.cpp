// End-to-end tests of code-drawn markers: a ring, a progress bar and a text label placed by a scene script, drawn by the game executable (one run, a picture each) and found in its pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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

// The three markers' scene, one picture each in one run of the game: a "Circle" first, then a
// "ProgressBar", then a "Text" label, all at the look point; each marker is hidden before the next
// is placed. Prints the circle's "ring" and "centre" points, the bar's "bar" point and the label's
// "label" point on the screen. A marker is drawn from the first frame built after it is placed
// (its textures, the bar's read whole and the label's made from the font, are ready then): a few
// frames after the first picture are enough for the next.
const char kMarkersScene[] = R"LUA(
    local after_switch = 6
    local function ScreenPoint(tag, x, y)
        local _, p = GameToScreen(point(x, y, terrain.GetHeight(point(x, y))))
        print(("%s: %d %d"):format(tag, p:x(), p:y()))
    end
    local shown
    local function Show(marker)
        if shown then shown:ClearEnumFlags(const.efVisible) end
        shown = marker
    end
    PictureSequence({
        {"circle", function()
            local ring = Place("Circle", 19200, 21000)
            ring:SetCustomData(0, 0xFFFF0000)
            ring:SetCustomData(1, 1000)
            ring:SetCustomData(2, 0)
            Show(ring)
        end, 10},
        {"bar", function()
            local bar = Place("ProgressBar", 19200, 21000)
            bar:SetCustomDataString(0, "Textures/Sample/house.tga")
            bar:SetCustomDataString(1, "Textures/Sample/house.tga")
            bar:SetCustomData(2, 50)
            bar:SetCustomData(3, 100)
            bar:SetCustomData(4, 20)
            bar:SetCustomData(5, 0xFFFF0000)
            bar:SetCustomData(6, 0xFF0000FF)
            Show(bar)
        end, after_switch},
        {"label", function()
            local label = Place("Text", 19200, 21000)
            label:SetCustomData(0, 0xFFFF0000)
            label:SetCustomData(1, 0)
            label:SetCustomData(2, 0)
            label:SetCustomData(3, 1)
            label:SetCustomDataString(4, "MMMM")
            label:SetCustomDataString(5, "droid, 40")
            label:SetCustomData(6, 0)
            Show(label)
        end, after_switch},
    }, function(name)
        if name == "circle" then
            -- Every 30 degrees round the circle (the scripts have no math library).
            local c, s = {1000, 866, 500, 0, -500, -866}, {0, 500, 866, 1000, 866, 500}
            for i = 1, 12 do
                local k = (i - 1) % 6 + 1
                local sign = i <= 6 and 1 or -1
                ScreenPoint("ring", 19200 + sign * c[k], 21000 + sign * s[k])
            end
            ScreenPoint("centre", 19200, 21000)
        else
            ScreenPoint(name, 19200, 21000)
        end
    end)
)LUA";

// The run of the markers' scene, shared by the tests that look at its pictures.
struct MarkersRun : TEST::PictureRun {
    MarkersRun()
    {
        TEST::EngineScene scene;
        scene.DefineClasses(R"LUA(
DefineClass("Circle", {"CObject"}, nil, const.cfCodeRenderable + const.cfComponentCustomData)
DefineClass("ProgressBar", {"CObject"}, nil, const.cfCodeRenderable + const.cfComponentCustomData)
DefineClass("Text", {"CObject"}, nil, const.cfCodeRenderable + const.cfComponentCustomData)
)LUA");
        RunIn(scene, kMarkersScene, {"circle", "bar", "label"});
    }
};

const MarkersRun& Markers()
{
    static const MarkersRun s_Run;
    return s_Run;
}

// A "Circle" marker of radius 10 m in red: its ring passes through the projected points of the
// circle around the object, and the object's own place inside it stays free of the colour.
TEST(GameMarkers, CircleDrawsARingOfItsColourAroundTheObject)
{
    const MarkersRun& run = Markers();
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    const auto ring = ReadPoints(run.m_Result.m_sOut, "ring");
    const auto centre = ReadPoints(run.m_Result.m_sOut, "centre");
    ASSERT_EQ(ring.size(), 12u) << run.m_Result.m_sOut;
    ASSERT_EQ(centre.size(), 1u) << run.m_Result.m_sOut;
    const TEST::TgaPicture& shot = run.m_Shots.at("circle");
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
    const MarkersRun& run = Markers();
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    const auto bar = ReadPoints(run.m_Result.m_sOut, "bar");
    ASSERT_EQ(bar.size(), 1u) << run.m_Result.m_sOut;
    const TEST::TgaPicture& shot = run.m_Shots.at("bar");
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
    const MarkersRun& run = Markers();
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    const auto label = ReadPoints(run.m_Result.m_sOut, "label");
    ASSERT_EQ(label.size(), 1u) << run.m_Result.m_sOut;
    const TEST::TgaPicture& shot = run.m_Shots.at("label");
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
