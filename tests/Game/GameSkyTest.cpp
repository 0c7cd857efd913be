// End-to-end tests of the sky: a sky whose files cannot be read ends its prefetch with one report and draws nothing.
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
