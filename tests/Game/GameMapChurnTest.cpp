// The world torn down under a drawing game: a map change at every tick and a saved game loaded at every fifth (100 in all), while the main thread keeps building frames whose cursor picking casts into the world; the run ends cleanly under the sanitizers.
#include <gtest/gtest.h>

#include <string>

#include "support/EngineScene.h"

namespace {

// After the driver's first frames: the tiny map with three houses, a saved game, then 100 ticks
// that each leave the map (80 changes to the tiny map again, 20 loads of the save), and the
// driver's end. Each switch waits for the main thread between two frames, which under the
// sanitizers take a good part of a second each: more would make the longest test of the suite.
const char kChurnScene[] = R"LUA(
function GetLuaSaveGameData() return {}, {} end
function GetLuaLoadGamePermanents() return {} end
function LuaLoadGameData(data) end
EngineChangeMap("maps/tiny")
for i = 1, 3 do Place("SampleHouse", 1000 * i, 2500) end
local err = EngineSaveGame("AppData/churn.sav")
if err then error("save failed: " .. tostring(err)) end
local changes, loads, lost, driver = 0, 0, 0, AdvanceThreads
function AdvanceThreads(now)
    if changes + loads == 100 then return driver(now) end
    if (changes + loads) % 5 == 4 then
        loads = loads + 1
        if EngineLoadGame("AppData/churn.sav") then lost = lost + 1 end
    else
        changes = changes + 1
        EngineChangeMap("maps/tiny")
    end
    if GetMapPath() ~= "tiny" then lost = lost + 1 end
    if changes + loads == 100 then
        print(("churn: %d map changes, %d loads, %d without the map"):format(changes, loads, lost))
    end
end
)LUA";

TEST(GameMapChurn, MapChangesAndLoadsAtEveryTickWhileFramesAreDrawnEndCleanly)
{
    TEST::EngineScene scene;
    // The smallest map there is (17 vertices a side, nothing but its size): each change costs the
    // world's teardown and making, not loading.
    scene.WriteRootFile("maps/tiny/mapdata.lua", "mapdata = { Width = 17, Height = 17 }\n");
    const PLAT::ChildResult result = scene.Run(kChurnScene, 19200, 21000, 1);
    const std::string sLog = scene.Log();
    EXPECT_TRUE(TEST::SceneRanCleanly(result, sLog));
    EXPECT_NE(result.m_sOut.find("churn: 80 map changes, 20 loads, 0 without the map\n"), std::string::npos)
        << result.m_sOut;
    for (const char* szReport : {"Sanitizer", "runtime error"})
        EXPECT_EQ(result.m_sErr.find(szReport), std::string::npos) << result.m_sErr;
}

}  // namespace
