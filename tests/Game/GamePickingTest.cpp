// End-to-end tests of cursor picking and the FPS meter: a house picked under its own pixel and bare ground under another, precise selection's pass run with the scripts' query answered, and the meter's digits in the picture's top-right corner in developer mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/EngineScene.h"

namespace {

// A house at the look point, picked at the pixel of its foot's centre, and the ground 30 m east
// of it, picked at its own pixel. Prints "pick: <what> <class or nothing> <x> <y> <px> <py>":
// the terrain point under the pixel and the target's world point.
const char kPickScene[] = R"LUA(
    house = Place("SampleHouse", 19200, 21000)
    function AfterFrames()
        local function pick(what, p)
            local _, s = GameToScreen(p)
            local obj = GetTerrainCursorObj(s)
            local at = GetTerrainCursorXY(s)
            print(("pick: %s %s %d %d %d %d"):format(what, obj and obj.class or "nothing", at:x(), at:y(), p:x(), p:y()))
        end
        local pos = house:GetPos()
        pick("house", point(pos:x(), pos:y(), terrain.GetHeight(pos) + 100))
        local ground = point(pos:x() + 3000, pos:y())
        pick("ground", point(ground:x(), ground:y(), terrain.GetHeight(ground)))
    end
)LUA";

struct Pick {
    std::string sClass;
    int32_t x = 0, y = 0, px = 0, py = 0;
};

bool ReadPick(const std::string& sOut, const std::string& sWhat, Pick& pick)
{
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        char szClass[64] = {};
        if (sLine.rfind("pick: " + sWhat + " ", 0) == 0 &&
            std::sscanf(sLine.c_str() + 7 + sWhat.size(), "%63s %d %d %d %d", szClass, &pick.x, &pick.y, &pick.px,
                        &pick.py) == 5) {
            pick.sClass = szClass;
            return true;
        }
    }
    return false;
}

TEST(GamePicking, HouseUnderItsPixelAndBareGroundBesideIt)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(kPickScene);
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut << result.m_sErr;
    Pick house, ground;
    ASSERT_TRUE(ReadPick(result.m_sOut, "house", house)) << result.m_sOut;
    ASSERT_TRUE(ReadPick(result.m_sOut, "ground", ground)) << result.m_sOut;
    EXPECT_EQ(house.sClass, "SampleHouse");
    EXPECT_EQ(ground.sClass, "nothing");
    // The terrain point under the ground's pixel is that ground, within a pixel's reach.
    EXPECT_LT(std::abs(ground.x - ground.px), 150);
    EXPECT_LT(std::abs(ground.y - ground.py), 150);
}

// Precise selection's pass and the FPS meter in one run of the game: the house at the look point,
// the pass on, developer mode with the meter, and the interface in the screenshot (the meter is
// drawn over the scene).
struct PreciseAndMeterRun {
    PreciseAndMeterRun()
    {
        TEST::EngineScene scene;
        scene.SetPrelude(R"LUA(
SetVar("gx.", "EnablePreciseSelection", 1)
SetVar("Platform.", "developer", true)
SetVar("gx.", "FpsCounter", 1)
SetVar("gx.", "InterfaceInScreenshot", 1)
)LUA");
        m_Result = scene.Run(R"LUA(
        house = Place("SampleHouse", 19200, 21000)
        function AfterFrames()
            local obj = GetPreciseCursorObj()
            print("precise: " .. (obj and obj.class or "nothing"))
        end
    )LUA");
        m_Shot = scene.Screenshot();
    }
    PLAT::ChildResult m_Result;
    TEST::TgaPicture m_Shot;
};

const PreciseAndMeterRun& PreciseAndMeter()
{
    static const PreciseAndMeterRun s_Run;
    return s_Run;
}

TEST(GamePicking, PreciseSelectionRunsItsPassAndAnswersTheScripts)
{
    const PLAT::ChildResult& result = PreciseAndMeter().m_Result;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut << result.m_sErr;
    EXPECT_NE(result.m_sOut.find("precise: "), std::string::npos) << result.m_sOut << result.m_sErr;
}

// Meter colours: red, yellow, green, blue.
bool IsMeterColour(const uint8_t* p)
{
    const int b = p[0], g = p[1], r = p[2];
    return (r == 255 && g == 0 && b == 0) || (r == 240 && g == 240 && b == 0) || (r == 0 && g == 240 && b == 0) ||
           (r == 64 && g == 64 && b == 255);
}

TEST(GamePicking, MeterDigitsInTheTopRightCornerInDeveloperMode)
{
    const PLAT::ChildResult& result = PreciseAndMeter().m_Result;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut << result.m_sErr;
    const TEST::TgaPicture& shot = PreciseAndMeter().m_Shot;
    ASSERT_GT(shot.m_nWidth, 240);
    int32_t nCorner = 0, nElsewhere = 0;
    for (int32_t y = 0; y < shot.m_nHeight; ++y)
        for (int32_t x = 0; x < shot.m_nWidth; ++x) {
            const bool bCorner = y < 30 && x >= shot.m_nWidth - 240;
            if (IsMeterColour(shot.Pixel(x, y)))
                ++(bCorner ? nCorner : nElsewhere);
        }
    EXPECT_GT(nCorner, 40) << "the meter's digits";
    EXPECT_LT(nElsewhere, nCorner) << "nothing else in the meter's colours";
}

}  // namespace
