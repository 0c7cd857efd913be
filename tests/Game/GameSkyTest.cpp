// End-to-end tests of the sky: the sample sky read in the background and shown above the scene, a cross-fade to the second sample sky, and a sky whose files cannot be read, which ends its prefetch with one report and draws nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/EngineScene.h"

namespace {

// Prefetches the sky, waits for the prefetch to end and sets it; prints "sky: <name> prefetched
// <prefetched name>".
const char* const kSkyScene = R"LUA(
    SkyboxPrefetchStart(sky_path)
    local shown = false
    function AfterFrames()
        if not SkyboxPrefetchDone() then return true end
        if shown then return false end
        shown = true
        SetSkybox(sky_path)
        print("sky: " .. GetSkybox() .. " prefetched " .. SkyboxPrefetchedName())
        return true
    end
)LUA";

// The sample day sky's colours, from the zenith over the horizon to the haze below it, all have
// more blue than red; the clear colour (white) and an unbound texture (black) have not.
bool SkyColour(const uint8_t* p) { return p[0] > p[2] + 20; }

TEST(GameSky, SampleSkyShowsAboveTheScene)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run("sky_path = \"Textures/Sky/sample/day\"\n" + std::string(kSkyScene));
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("sky: Textures/Sky/sample/day"), std::string::npos) << result.m_sOut;
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0);
    // The scene has no ground under the camera's view: the sky covers the background, the wall
    // above and the floor below, and no pixel of the top or the bottom row keeps the clear colour.
    for (int32_t y : {2, shot.m_nHeight - 3}) {
        int32_t n = 0;
        for (int32_t x = 0; x < shot.m_nWidth; ++x)
            n += SkyColour(shot.Pixel(x, y)) ? 1 : 0;
        const uint8_t* p = shot.Pixel(shot.m_nWidth / 2, y);
        EXPECT_EQ(n, shot.m_nWidth) << "row " << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    EXPECT_EQ(scene.Log().find("Failed to initialize skybox"), std::string::npos) << scene.Log();
}

TEST(GameSky, UnreadableSkyEndsItsPrefetchAndKeepsTheClearColour)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run("sky_path = \"Textures/Sky/none/missing\"\n" + std::string(kSkyScene));
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("sky: Textures/Sky/none/missing prefetched \n"), std::string::npos) << result.m_sOut;
    const std::string sAll = result.m_sOut + result.m_sErr + scene.Log();
    const std::string sLine = "Failed to initialize skybox textures for Textures/Sky/none/missing.dds";
    const size_t uAt = sAll.find(sLine);
    ASSERT_NE(uAt, std::string::npos) << sAll;
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0);
    // The clear colour (the default fog white) stays where no sky was drawn.
    const uint8_t* p = shot.Pixel(shot.m_nWidth / 2, 2);
    EXPECT_EQ(int(p[0]) + int(p[1]) + int(p[2]), 3 * 255);
}

// With the game clock stopped and set by hand: the day sky at once, then the dusk sky fading in
// over 2 s from game time 10000; pictures at 10000 ("AppData/day.tga", the fade's first moment),
// at 11000 ("AppData/mid.tga", half way) and the final screenshot at 13000, after the fade.
const char* const kCrossFade = R"LUA(
    engineSetTimeFlow(true, 0, 1000)
    engineSetTime(10000, 10000, 10000)
    SkyboxPrefetchStart("Textures/Sky/sample/day")
    local steps = {
        function() if not SkyboxPrefetchDone() then return true end SetSkybox("Textures/Sky/sample/day") end,
        function() SkyboxPrefetchStart("Textures/Sky/sample/dusk") end,
        function()
            if not SkyboxPrefetchDone() then return true end
            -- The frames drawn since the clock was set carry game time 10000.
            SetSkybox("Textures/Sky/sample/dusk", 0, 2000)
            print("sky: " .. GetSkybox())
        end,
        function() if not WriteScreenshot("AppData/day.tga") then error("screenshot refused") end end,
        function() if not ScreenshotWritten() then return true end engineSetTime(11000, 11000, 11000) end,
        function() if not WriteScreenshot("AppData/mid.tga") then error("screenshot refused") end end,
        function() if not ScreenshotWritten() then return true end engineSetTime(13000, 13000, 13000) end,
    }
    local step = 1
    function AfterFrames()
        if not steps[step] then return false end
        if not steps[step]() then step = step + 1 end
        return true
    end
)LUA";

// A frame half way through a cross-fade shows the mean of the two skies: on the top and the
// bottom rows of the picture, where the day and dusk skies differ, each channel lies within a
// small tolerance of the mean (the blend factor is 127 of 255); after the fade only dusk is drawn.
TEST(GameSky, CrossFadeHalfWayShowsTheMeanOfTheTwoSkies)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(kCrossFade);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("sky: Textures/Sky/sample/dusk"), std::string::npos) << result.m_sOut;
    const TEST::TgaPicture day = scene.Picture("day.tga"), mid = scene.Picture("mid.tga"), dusk = scene.Screenshot();
    ASSERT_GT(day.m_nWidth, 0);
    ASSERT_EQ(mid.m_Pixels.size(), day.m_Pixels.size());
    ASSERT_EQ(dusk.m_Pixels.size(), day.m_Pixels.size());
    for (int32_t y : {2, day.m_nHeight - 3}) {
        SCOPED_TRACE("row " + std::to_string(y));
        int32_t nMixed = 0, nDusk = 0;
        for (int32_t x = 0; x < day.m_nWidth; ++x) {
            const uint8_t *a = day.Pixel(x, y), *m = mid.Pixel(x, y), *b = dusk.Pixel(x, y);
            // Day has more blue than red, dusk more red than blue.
            nDusk += b[2] > b[0] + 20 ? 1 : 0;
            bool bMean = true;
            for (int c = 0; c < 3; ++c)
                bMean = bMean && std::abs(2 * int(m[c]) - int(a[c]) - int(b[c])) <= 2 * 8;
            nMixed += bMean ? 1 : 0;
        }
        const uint8_t *a = day.Pixel(day.m_nWidth / 2, y), *m = mid.Pixel(day.m_nWidth / 2, y),
                      *b = dusk.Pixel(day.m_nWidth / 2, y);
        EXPECT_GT(a[0], a[2] + 20) << "day " << int(a[0]) << " " << int(a[1]) << " " << int(a[2]);
        EXPECT_EQ(nDusk, day.m_nWidth) << "dusk " << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
        EXPECT_GE(nMixed * 100, day.m_nWidth * 98) << "half way " << int(m[0]) << " " << int(m[1]) << " " << int(m[2]);
    }
}

}  // namespace
