// End-to-end test of grass: objects packed into the grass grid, the grid saved and loaded again through the scripts' async operations, and drawn instanced by the game executable where it was planted only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// Planted in the map cell west and south of the look point (x and y 14400 to 19200); the same
// places one cell east stay bare. The grass class draws the sample tree's mesh in the grass
// effect's flat teal.
const char kGrassScene[] = R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    cameraMax.Activate(1)
    cameraMax.SetCamera(point(19200, 19190, 7000), point(19200, 19200, 0))
    for y = 15000, 18600, 600 do
        for x = 15000, 18600, 600 do
            Place("TestGrass", x, y)
        end
    end
    Grass_Pack()
    local err = async.AsyncSaveGrass(nil, "AppData/grass.bin")
    print("save: " .. tostring(err))
    -- A missing file empties the grid.
    err = async.AsyncLoadGrass(nil, "AppData/missing.bin")
    print("empty: " .. tostring(err))
    local stage, waiting = 1, false
    local function report(tag)
        for y = 15000, 18600, 600 do
            for x = 15000, 18600, 600 do
                for _, dx in ipairs({0, 4800}) do
                    local p = point(x + dx, y)
                    local _, s = GameToScreen(point(p:x(), p:y(), terrain.GetHeight(p)))
                    print(("%s: %d %d %d"):format(tag, dx == 0 and 1 or 0, s:x(), s:y()))
                end
            end
        end
    end
    function AfterFrames()
        if waiting then
            if not ScreenshotWritten() then return true end
            waiting = false
        end
        if stage == 1 then
            report("empty")
            if not WriteScreenshot("AppData/empty.tga") then error("screenshot refused") end
            waiting = true
            stage = 2
            return true
        end
        if stage == 2 then
            local err = async.AsyncLoadGrass(nil, "AppData/grass.bin")
            print("load: " .. tostring(err))
            stage = 3
            return true
        end
        report("loaded")
        return false
    end
)LUA";

struct Sample {
    bool m_bPlanted = false;
    int32_t m_nX = 0, m_nY = 0;
};

std::vector<Sample> ReadSamples(const std::string& sOut, const char* szTag)
{
    std::vector<Sample> samples;
    std::istringstream in(sOut);
    const std::string sFormat = std::string(szTag) + ": %d %d %d";
    for (std::string sLine; std::getline(in, sLine);) {
        int32_t nPlanted = 0;
        Sample s;
        if (std::sscanf(sLine.c_str(), sFormat.c_str(), &nPlanted, &s.m_nX, &s.m_nY) == 3) {
            s.m_bPlanted = nPlanted != 0;
            samples.push_back(s);
        }
    }
    return samples;
}

// The grass effect's teal: green and blue both well above red, close to each other.
bool Teal(const uint8_t* p)
{
    const int32_t b = p[0], g = p[1], r = p[2];
    return g > r + 60 && b > r + 60 && std::abs(g - b) < 60;
}

// How many of the planted and of the bare samples on screen show teal, and how many there were.
struct TealTally {
    int32_t m_nPlanted = 0, m_nPlantedTeal = 0, m_nBare = 0, m_nBareTeal = 0;
};

TealTally Tally(const TEST::TgaPicture& shot, const std::vector<Sample>& samples)
{
    TealTally t;
    for (const Sample& s : samples) {
        if (s.m_nX < 0 || s.m_nY < 0 || s.m_nX >= shot.m_nWidth || s.m_nY >= shot.m_nHeight)
            continue;
        const bool bTeal = Teal(shot.Pixel(s.m_nX, s.m_nY));
        (s.m_bPlanted ? t.m_nPlanted : t.m_nBare) += 1;
        (s.m_bPlanted ? t.m_nPlantedTeal : t.m_nBareTeal) += bTeal ? 1 : 0;
    }
    return t;
}

// The fade ranges the runs draw with: a hard cut well beyond the camera's height (both ranges
// equal), and the sample's own ground settings (CommonLua/Core/terrain.lua), which the sample
// game draws its grass with.
struct GrassRanges {
    const char* m_szName;
    const char* m_szPrelude;
};
const GrassRanges kGrassRanges[] = {
    {"hard cut at 400 m", "SetVar(\"gx.\", \"GrassFadeRangeMax\", 400)\nSetVar(\"gx.\", \"GrassFadeRangeMin\", 400)\n"},
    {"the sample's ranges", "dofile(\"CommonLua/Core/terrain.lua\")\n"},
};

TEST(GameGrass, PackedGrassSavedEmptiedAndLoadedIsDrawnWhereItWasPlanted)
{
    for (const GrassRanges& ranges : kGrassRanges) {
        SCOPED_TRACE(ranges.m_szName);
        TEST::EngineScene scene;
        // The valley's water stays off.
        scene.SetPrelude(std::string("SetVar(\"gx.\", \"RenderWater\", 0)\n") + ranges.m_szPrelude);
        scene.DefineClasses("DefineClass(\"TestGrass\", {\"CObject\"}, {entity = \"SampleTree\"}, const.cfBakeInGrass)\n");
        const PLAT::ChildResult result = scene.Run(kGrassScene, 19200, 19200, 10);
        ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
        ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
        const std::string sLog = scene.Log();
        EXPECT_EQ(sLog.find("[LUA ERROR]"), std::string::npos) << sLog;
        for (const char* szLine : {"save: nil", "empty: nil", "load: nil"})
            EXPECT_NE(result.m_sOut.find(szLine), std::string::npos) << szLine << "\n" << result.m_sOut;

        // Emptied: no teal anywhere.
        const TEST::TgaPicture empty = scene.Picture("empty.tga");
        ASSERT_GT(empty.m_nWidth, 0);
        const TealTally before = Tally(empty, ReadSamples(result.m_sOut, "empty"));
        ASSERT_GT(before.m_nPlanted, 10) << "the planted cell is in the view";
        ASSERT_GT(before.m_nBare, 10) << "the bare cell is in the view";
        EXPECT_EQ(before.m_nPlantedTeal + before.m_nBareTeal, 0);

        // Loaded again: teal where the grass stands, bare ground next to it.
        const TEST::TgaPicture shot = scene.Screenshot();
        ASSERT_GT(shot.m_nWidth, 0);
        const TealTally after = Tally(shot, ReadSamples(result.m_sOut, "loaded"));
        EXPECT_GE(after.m_nPlantedTeal * 100, after.m_nPlanted * 80)
            << after.m_nPlantedTeal << " of " << after.m_nPlanted << " planted places show the grass";
        EXPECT_EQ(after.m_nBareTeal, 0) << after.m_nBare << " bare places";
    }
}

}  // namespace
