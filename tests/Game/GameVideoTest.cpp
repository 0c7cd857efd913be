// End-to-end test of video frames in the interface: a VP8 video of one known colour, played and drawn by the script's "RenderUIL" through UIL.videoDraw, shows that colour in its item's rectangle of the game's picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/EngineScene.h"
#include "support/Vp8Fixture.h"

namespace {

// The video's item covers (40, 40)-(200, 160) of the screen; the picture is written once the
// video has played for a while (AfterFrames twice), with the interface in the screenshot.
const char kVideoScene[] = R"LUA(
    SetVar("gx.", "InterfaceInScreenshot", 1)
    local video = UIL.videoNew("Movies/orange.ivf")
    if not video then error("the video did not open") end
    UIL.videoPlay(video)
    function RenderUIL()
        UIL.videoDraw(video, box(40, 40, 200, 160), -1, 0)
    end
    UIL.Invalidate()
    local calls = 0
    function AfterFrames()
        calls = calls + 1
        return calls < 3
    end
)LUA";

TEST(GameVideo, VideoItemShowsTheFramesColourInItsRectangle)
{
    // Y 123, Cb 91, Cr 175: about (200, 100, 51) in RGB.
    TEST::Vp8FixtureOptions options;
    options.m_uFrames = 90;
    options.m_bSolid = true;
    options.m_aSolidYCbCr[0] = 123;
    options.m_aSolidYCbCr[1] = 91;
    options.m_aSolidYCbCr[2] = 175;
    const std::string sIvf = TEST::MakeVp8Ivf(options);
    ASSERT_FALSE(sIvf.empty()) << "the encoder failed";

    TEST::EngineScene scene;
    scene.WriteRootFile("Movies/orange.ivf", sIvf);
    const PLAT::ChildResult result = scene.Run(kVideoScene, 19200, 21000, 10);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 200) << "the screenshot is a readable picture";
    const int32_t aSpots[][2] = {{60, 60}, {120, 100}, {180, 140}, {60, 140}, {180, 60}};
    for (const auto& spot : aSpots) {
        const uint8_t* p = shot.Pixel(spot[0], spot[1]);
        SCOPED_TRACE(testing::Message() << "at " << spot[0] << ", " << spot[1] << ": " << int(p[2]) << " "
                                        << int(p[1]) << " " << int(p[0]));
        EXPECT_LT(std::abs(int(p[2]) - 200), 30) << "red";
        EXPECT_LT(std::abs(int(p[1]) - 100), 30) << "green";
        EXPECT_LT(std::abs(int(p[0]) - 51), 30) << "blue";
    }
}

}  // namespace
