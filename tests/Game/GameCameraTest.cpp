// End-to-end test of the strategy camera in the game executable: the ground corners camera.GetViewArea answers for the drawn frame project to the picture's corners, and the drawn eye keeps clear of the exploration fog over unexplored ground.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/EngineScene.h"

namespace {

// First the camera looks steeply down at the default point: each corner of its view area, at
// the level of the terrain under the eye, is projected to the screen ("area: i x y"). Then,
// with nothing explored (fog 40 m high over the whole map, twice "gx.ExplorationFogHeight"), it
// looks from 30 m above the ground: the eye's height and the ground's under it are printed
// ("fog: eye ground").
const char* const kCameraScene = R"LUA(
    local function GroundAt(p)
        local h, w = terrain.GetHeight(p), terrain.GetWaterHeight(p)
        return w > h and w or h
    end
    local function LookFromSouth(x, y, back, up)
        local g = GroundAt(point(x, y))
        cameraRTS.SetCamera(point(x, y - back, g + up), point(x, y, g))
        return g
    end
    LookFromSouth(19200, 21000, 1500, 6000)
    local phase = 0
    function AfterFrames()
        phase = phase + 1
        if phase == 1 then
            local corners = {camera.GetViewArea()}
            if not corners[1] then error("no view area: " .. tostring(corners[2])) end
            local h = terrain.GetHeight(camera.GetPos())
            for i, p in ipairs(corners) do
                local _, s = GameToScreen(point(p:x(), p:y(), h))
                print(("area: %d %d %d"):format(i, s:x(), s:y()))
            end
            UpdateExploration(grid(GetVar("gx.", "ExplorationTextureSize"), 1))
            LookFromSouth(19200, 21000, 4000, 3000)
            return true
        end
        local eye = camera.GetPos()
        print(("fog: %d %d"):format(eye:z(), terrain.GetHeight(eye)))
    end
)LUA";

TEST(GameCamera, ViewAreaCornersMeetThePictureAndTheEyeClearsTheFog)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(kCameraScene, 19200, 21000, 10);
    ASSERT_TRUE(TEST::SceneRanCleanly(result, scene.Log()));
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0);
    // Upper left, upper right, lower right, lower left.
    const int32_t W = shot.m_nWidth, H = shot.m_nHeight;
    const int32_t aWant[4][2] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
    int32_t nCorners = 0, nEye = 0, nGround = 0;
    bool bFog = false;
    std::istringstream in(result.m_sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        int32_t i = 0, x = 0, y = 0;
        if (std::sscanf(sLine.c_str(), "area: %d %d %d", &i, &x, &y) == 3 && i >= 1 && i <= 4) {
            ++nCorners;
            EXPECT_LE(std::abs(x - aWant[i - 1][0]), 4) << sLine;
            EXPECT_LE(std::abs(y - aWant[i - 1][1]), 4) << sLine;
        }
        bFog = bFog || std::sscanf(sLine.c_str(), "fog: %d %d", &nEye, &nGround) == 2;
    }
    EXPECT_EQ(nCorners, 4) << result.m_sOut;
    ASSERT_TRUE(bFog) << result.m_sOut;
    // A metre above the 40 m of fog, not the 30 m above the ground it would keep otherwise.
    EXPECT_GE(nEye, nGround + 4000 + 98) << result.m_sOut;
    EXPECT_LE(nEye, nGround + 4000 + 150) << result.m_sOut;
}

}  // namespace
