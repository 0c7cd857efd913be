// End-to-end test of the minimap: an interface item drawn by the game executable shows the objects' squares where they stand on the map (the higher priority on top where two overlap) and the camera's footprint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/EngineScene.h"

namespace {

// Squares of 6000 units: red (priority 1) and green (priority 2) overlap over 3000 units in x; blue
// (no priority) stands alone. All lie behind the camera, out of its footprint.
const char kMinimapClasses[] = R"LUA(
    for name, color in pairs({MiniRed = -65536, MiniGreen = -16711936, MiniBlue = -16776961}) do
        __enumflags[name] = const.efVisible + const.efVisibleOnMinimap
        DefineClass(name, {"CObject"}, {entity = "SampleTree", minimap_size = 6000, minimap_color = color})
    end
    MiniRed.minimap_priority = 1
    MiniGreen.minimap_priority = 2
)LUA";

const char kMinimapScene[] = R"LUA(
    SetVar("gx.", "InterfaceInScreenshot", 1)
    Place("MiniRed", 15000, 9000)
    Place("MiniGreen", 18000, 9000)
    Place("MiniBlue", 28000, 30000)
    local w, h = terrain.GetMapSize()
    print(("minimap map: %d %d"):format(w, h))
    function RenderUIL()
        UIL.DrawMinimap(box(16, 16, 144, 144))
    end
    UIL.Invalidate()
)LUA";

// The item's pixel of a map point: the minimap shows the map turned half round (x and y from the
// far side), 128 pixels for the map's width and height.
struct MinimapPixel {
    int32_t x, y;
};
MinimapPixel MinimapPixelOf(int32_t nX, int32_t nY, int32_t nMapW, int32_t nMapH)
{
    return {16 + int32_t((1.0 - double(nX) / nMapW) * 128.0), 16 + int32_t((1.0 - double(nY) / nMapH) * 128.0)};
}

// Red, green and blue as the squares' pure colours (the picture's bytes are B, G, R).
bool MinimapPure(const uint8_t* p, int32_t nChannel)
{
    for (int32_t c = 0; c < 3; ++c)
        if (c == nChannel ? p[c] < 200 : p[c] > 60)
            return false;
    return true;
}

TEST(GameMinimap, ItemShowsTheSquaresWhereTheObjectsStandAndTheCameraFootprint)
{
    TEST::EngineScene scene;
    scene.SetPrelude("SetVar(\"gx.\", \"RenderWater\", 0)\n");
    scene.DefineClasses(kMinimapClasses);
    const PLAT::ChildResult result = scene.Run(kMinimapScene, 19200, 21000, 10);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    int32_t nMapW = 0, nMapH = 0;
    const size_t uAt = result.m_sOut.find("minimap map: ");
    ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
    ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt, "minimap map: %d %d", &nMapW, &nMapH), 2);
    ASSERT_GT(nMapW, 0);
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 144) << "the screenshot is a readable picture";
    auto at = [&](int32_t nX, int32_t nY) {
        const MinimapPixel px = MinimapPixelOf(nX, nY, nMapW, nMapH);
        return shot.Pixel(px.x, px.y);
    };
    auto text = [](const uint8_t* p) {
        return std::to_string(p[2]) + " " + std::to_string(p[1]) + " " + std::to_string(p[0]);
    };
    // Each square where its object stands; where red and green overlap, green (the higher priority).
    EXPECT_TRUE(MinimapPure(at(13500, 9000), 2)) << "red alone: " << text(at(13500, 9000));
    EXPECT_TRUE(MinimapPure(at(16500, 9000), 1)) << "the overlap: " << text(at(16500, 9000));
    EXPECT_TRUE(MinimapPure(at(19500, 9000), 1)) << "green alone: " << text(at(19500, 9000));
    EXPECT_TRUE(MinimapPure(at(28000, 30000), 0)) << "blue: " << text(at(28000, 30000));
    // Away from them the terrain picture, with nothing of the squares' colours.
    const uint8_t* pGround = at(6000, 30000);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_FALSE(MinimapPure(pGround, c)) << text(pGround);
    // The point the camera looks at lies inside its footprint, which brightens the picture there;
    // a point as far from the camera behind it does not.
    const uint8_t* pLook = at(19200, 21000);
    const uint8_t* pBehind = at(19200, 13000);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_GT(int32_t(pLook[c]), int32_t(pBehind[c]) + 25) << "looked at: " << text(pLook) << ", behind: " << text(pBehind);
}

}  // namespace
