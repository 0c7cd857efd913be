// End-to-end test of the drawn water: the sample map's valley seen from above by the game executable shows the water colour where its water grid lies over lower ground, and the ground's own colours elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// The sample's "Water.fx" draws one flat cyan: red low, green and blue high and alike.
bool WaterColour(const uint8_t* p)
{
    const int32_t b = p[0], g = p[1], r = p[2];
    return r < 80 && g > 120 && b > 120 && std::abs(g - b) < 40;
}

struct Sample {
    bool m_bWet = false;
    int32_t m_nX = 0, m_nY = 0;
};

// Looks straight down on the valley and prints, for every 600-unit point on screen, "point: wet x y"
// where the water lies above the ground all around it (600 units each way) and "point: dry x y"
// where the ground is above the water all around it.
const char* const kValleyScene = R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    cameraMax.Activate(1)
    cameraMax.SetCamera(point(27000, 26950, 14000), point(27000, 27000, 0))
    function AfterFrames()
        for y = 18000, 36000, 600 do
            for x = 18000, 36000, 600 do
                local wet, dry = true, true
                for dy = -600, 600, 300 do
                    for dx = -600, 600, 300 do
                        local p = point(x + dx, y + dy)
                        local w, h = terrain.GetWaterHeight(p), terrain.GetHeight(p)
                        if w <= h + 20 then wet = false end
                        if w > 0 and w >= h - 20 then dry = false end
                    end
                end
                if wet or dry then
                    local z = terrain.GetHeight(point(x, y))
                    if wet then z = terrain.GetWaterHeight(point(x, y)) end
                    local _, s = GameToScreen(point(x, y, z))
                    if s:x() >= 0 and s:y() >= 0 then
                        print(("point: %s %d %d"):format(wet and "wet" or "dry", s:x(), s:y()))
                    end
                end
            end
        end
    end
)LUA";

TEST(GameWater, TheValleyShowsWaterWhereItsGridCoversLowerGround)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(kValleyScene, 27000, 27000, 20);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0);
    int32_t anSeen[2] = {0, 0}, anWater[2] = {0, 0};
    std::istringstream in(result.m_sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        char szKind[8] = {};
        int32_t x = -1, y = -1;
        if (std::sscanf(sLine.c_str(), "point: %7s %d %d", szKind, &x, &y) != 3 || x >= shot.m_nWidth || y >= shot.m_nHeight)
            continue;
        const int32_t k = std::string(szKind) == "wet" ? 1 : 0;
        ++anSeen[k];
        anWater[k] += WaterColour(shot.Pixel(x, y)) ? 1 : 0;
    }
    ASSERT_GT(anSeen[1], 10) << "the view holds the valley's water";
    ASSERT_GT(anSeen[0], 10) << "and dry ground around it";
    EXPECT_GE(anWater[1] * 100, anSeen[1] * 95) << anWater[1] << " of " << anSeen[1] << " wet points show the water";
    EXPECT_EQ(anWater[0], 0) << "of " << anSeen[0] << " dry points";
}

}  // namespace
