// End-to-end tests of scene loading in the game executable: entities whose files are missing show the error placeholder, and the rest of the scene still draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "support/EngineScene.h"

namespace {

// The error placeholder's texture is a magenta check; no sample entity or the terrain has that hue.
bool Magentaish(const uint8_t* p)
{
    return p[2] > p[1] + 40 && p[0] > p[1] + 40;
}

// Lines of the log that hold sText.
int32_t CountLines(const std::string& sLog, const std::string& sText)
{
    int32_t n = 0;
    std::istringstream in(sLog);
    for (std::string sLine; std::getline(in, sLine);)
        n += sLine.find(sText) != std::string::npos ? 1 : 0;
    return n;
}

// The sample house's mesh file is gone: the house shows the static placeholder box where it stands,
// the log names the file, and the tree beside it draws as ever.
TEST(GameSceneLoading, EntityWithMissingMeshShowsThePlaceholderAndTheRestDraws)
{
    TEST::EngineScene scene;
    scene.RemoveFile("Meshes/SampleCube.crvm");
    const PLAT::ChildResult result = scene.Run(R"LUA(
    local x, y = 18000, 21000
    Place("SampleHouse", x, y)
    Place("SampleTree", 20400, y)
    -- Projected once the frames are drawn: the camera is settled by then.
    function AfterFrames()
        local z = terrain.GetHeight(point(x, y))
        local x1, y1, x2, y2 = 1000000000, 1000000000, -1000000000, -1000000000
        for _, dx in ipairs({-150, 150}) do
            for _, dy in ipairs({-150, 150}) do
                for _, dz in ipairs({0, 300}) do
                    local _, s = GameToScreen(point(x + dx, y + dy, z + dz))
                    x1, y1 = Min(x1, s:x()), Min(y1, s:y())
                    x2, y2 = Max(x2, s:x()), Max(y2, s:y())
                end
            end
        end
        print(("box: %d %d %d %d"):format(x1, y1, x2, y2))
    end
)LUA");
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    const std::string sLog = scene.Log();
    EXPECT_EQ(sLog.find("[LUA ERROR]"), std::string::npos) << sLog;
    EXPECT_EQ(CountLines(sLog, "static error mesh"), 1) << sLog;
    EXPECT_GE(CountLines(sLog, "SampleCube.crvm"), 1) << sLog;

    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const size_t uAt = result.m_sOut.find("box: ");
    ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
    ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt, "box: %d %d %d %d", &x1, &y1, &x2, &y2), 4);
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
    ASSERT_TRUE(x1 >= 0 && y1 >= 0 && x2 < shot.m_nWidth && y2 < shot.m_nHeight) << "the box projects inside the picture";
    // The middle half of the placeholder's projected rectangle lies inside its outline.
    const int32_t w = x2 - x1, h = y2 - y1;
    int32_t nMagenta = 0, nAll = 0;
    for (int32_t y = y1 + h / 4; y <= y2 - h / 4; ++y)
        for (int32_t x = x1 + w / 4; x <= x2 - w / 4; ++x, ++nAll)
            nMagenta += Magentaish(shot.Pixel(x, y)) ? 1 : 0;
    ASSERT_GT(nAll, 0);
    EXPECT_GE(nMagenta * 10, nAll * 9) << nMagenta << " of " << nAll << " pixels show the placeholder";
    // The tree stands in the other half of the picture, drawn with its own mesh and material.
    const bool bHouseLeft = (x1 + x2) / 2 < shot.m_nWidth / 2;
    const int32_t nFrom = bHouseLeft ? 50 : 0, nTo = bHouseLeft ? 100 : 50;
    EXPECT_GT(shot.Count(nFrom, nTo, TEST::TgaPicture::Greenish), 200) << "the tree is drawn";
    EXPECT_EQ(shot.Count(nFrom, nTo, Magentaish), 0) << "the placeholder stands at the house only";
}

}  // namespace
