// End-to-end tests of the scripts' accumulated screenshots and display-mode changes in the game executable: a four-sample motion-blur picture against the plain screenshot, its JPEG form, refused names, and the mode change's status sequence with the new size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/EngineScene.h"

namespace {

// After the first frames: four frames added as samples one per round of frames, written as TGA;
// one more as JPEG; an upsampled screenshot ended at once; a name outside the user folder.
const char* const kBlurScene = R"LUA(
    local round = 0
    function AfterFrames()
        round = round + 1
        if round == 1 then BeginUpsampledScreenshot(1) end
        if round <= 4 then
            AddUpsampledScreenshotSample(0, 0)
            return true
        end
        if round == 5 then
            print("capture: tga " .. tostring(EndAAMotionBlurScreenshot("AppData/blur.tga", 4)))
            BeginUpsampledScreenshot(1)
            AddUpsampledScreenshotSample(0, 0)
            return true
        end
        print("capture: jpg " .. tostring(EndAAMotionBlurScreenshot("AppData/blur.jpg", 1)))
        BeginUpsampledScreenshot(2)
        EndUpsampledScreenshot("AppData/up.tga")
        BeginUpsampledScreenshot(1)
        print("capture: outside " .. tostring(EndAAMotionBlurScreenshot("../outside.tga", 1)))
        print("capture: empty " .. tostring(EndAAMotionBlurScreenshot("AppData/empty.tga", 1)))
    end
)LUA";

TEST(GameCapture, MotionBlurOfStillFramesMatchesThePlainScreenshot)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(kBlurScene, 19200, 21000, 5);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    for (const char* szLine : {"capture: tga true", "capture: jpg true", "capture: outside false", "capture: empty false"})
        EXPECT_NE(result.m_sOut.find(szLine), std::string::npos) << szLine << "\n" << result.m_sOut;

    const TEST::TgaPicture shot = scene.Screenshot();
    const TEST::TgaPicture blur = scene.Picture("blur.tga");
    ASSERT_GT(shot.m_nWidth, 64);
    ASSERT_EQ(blur.m_nWidth, shot.m_nWidth);
    ASSERT_EQ(blur.m_nHeight, shot.m_nHeight);
    EXPECT_EQ(blur.m_nBytes, 3);
    // A 64 x 64 region in the middle: the same still picture, give or take the rounding.
    int64_t nDiff = 0, nCount = 0;
    for (int32_t y = shot.m_nHeight / 2 - 32; y < shot.m_nHeight / 2 + 32; ++y)
        for (int32_t x = shot.m_nWidth / 2 - 32; x < shot.m_nWidth / 2 + 32; ++x)
            for (int32_t c = 0; c < 3; ++c, ++nCount)
                nDiff += std::abs(int32_t(shot.Pixel(x, y)[c]) - int32_t(blur.Pixel(x, y)[c]));
    EXPECT_LE(nDiff, nCount * 4) << "mean difference " << double(nDiff) / double(nCount);
    EXPECT_EQ(scene.Picture("up.tga").m_nWidth, 0) << "an ended upsampled screenshot writes nothing";
}

// A windowed 1280 x 800 mode is pending until the render loop's next device step, then done; the
// back buffer takes the new size and the scripts' terminal hears "OnDeviceReset".
TEST(GameCapture, ModeChangeReportsPendingThenDone)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(R"LUA(
    local round = 0
    function terminal.OnDeviceReset() print("mode: reset") end
    function AfterFrames()
        round = round + 1
        if round == 1 then
            gx.ChangeVideoMode(1280, 800, 0, false, false)
            print("mode: " .. gx.VideoModeChangeStatus())
            return true
        end
        local w, h = gx.GetResolution()
        print(("mode: %d %d x %d"):format(gx.VideoModeChangeStatus(), w, h))
    end
)LUA",
                                               19200, 21000, 5);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    const size_t uPending = result.m_sOut.find("mode: 1\n");
    ASSERT_NE(uPending, std::string::npos) << result.m_sOut;
    const size_t uReset = result.m_sOut.find("mode: reset", uPending);
    EXPECT_NE(uReset, std::string::npos) << "the scripts hear of the change\n" << result.m_sOut;
    EXPECT_NE(result.m_sOut.find("mode: 0 1280 x 800", uPending), std::string::npos) << result.m_sOut;
}

}  // namespace
