// End-to-end tests of the sky: the sample sky read in the background and shown above the scene, and a sky whose files cannot be read, which ends its prefetch with one report and draws nothing.
#include <gtest/gtest.h>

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

}  // namespace
