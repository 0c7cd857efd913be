// End-to-end test of cursor picking under a real pointer: the object under the X pointer found by the scripts' cursor queries, and nothing once it has gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "support/EngineScene.h"

namespace {

// The pointer held still over the game's window through XTest while the game runs (nudged by a
// pixel now and then, so that the window sees motion once it exists). The scene puts a house
// whose foot is the terrain point under the pointer; four frames later the object under the
// pointer is the house, both for the ray pick and for precise selection's pixel, and the
// cursor's terrain point lies in its footprint. The house then moves 60 m away: nothing is under
// the pointer then, for either, and the cursor's point is the bare ground.
// The pointer on the X screen: left of and below the window's centre, over ground within the
// 175 m up to which the renderer draws houses (the sample's houses are not visible from afar).
constexpr int32_t kPointerX = 560, kPointerY = 600;

TEST(GameSelection, ThePointerOverAHousePicksItAndBareGroundNothing)
{
    TEST::EngineScene scene;
    // Only selectable objects are picked.
    scene.DefineClasses("__enumflags.SampleHouse = const.efVisible + const.efSelectable");
    scene.SetPrelude(R"LUA(
SetVar("gx.", "EnablePreciseSelection", 1)
)LUA");
    std::atomic<bool> bDone{false};
    std::thread pointer([&] {
        for (int i = 0; !bDone.load(); ++i) {
            scene.Display().MovePointer(kPointerX + (i & 1), kPointerY);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // The game's own deferred path, whose geometry pass writes the selection ids.
    const PLAT::ChildResult result = scene.Run(R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    local phase, house, foot = 0, nil, nil
    function AfterFrames()
        phase = phase + 1
        if phase == 1 then
            foot = GetTerrainCursor()
            house = Place("SampleHouse", foot:x(), foot:y())
            local _, s = GameToScreen(point(foot:x(), foot:y(), terrain.GetHeight(foot)))
            local dim = GetWindowDim()
            print(("foot: %d %d at %d %d in %d %d"):format(foot:x(), foot:y(), s:x(), s:y(), dim.width, dim.height))
            return true
        end
        local obj, at, precise = GetTerrainCursorObj(), GetTerrainCursor(), GetPreciseCursorObj()
        print(("selected %d: %s %d %d"):format(phase, obj and obj.class or "nothing", at:x(), at:y()))
        print(("precise %d: %s"):format(phase, precise and precise.class or "nothing"))
        if phase == 2 then
            house:SetPos(point(foot:x() + 6000, foot:y()))
            return true
        end
    end
)LUA",
        19200, 21000, 4);
    bDone = true;
    pointer.join();
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    int32_t fx = 0, fy = 0, sx = 0, sy = 0, w = 0, h = 0;
    const size_t uFoot = result.m_sOut.find("foot: ");
    ASSERT_NE(uFoot, std::string::npos) << result.m_sOut;
    ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uFoot, "foot: %d %d at %d %d in %d %d", &fx, &fy, &sx, &sy, &w, &h), 6);
    // The window opens centred on the 1280 x 1024 X screen: the cursor's ground point lies under
    // the X pointer.
    EXPECT_LE(std::abs(sx - (kPointerX - (1280 - w) / 2)), 3) << sx << " in " << w;
    EXPECT_LE(std::abs(sy - (kPointerY - (1024 - h) / 2)), 3) << sy << " in " << h;
    for (const auto& [nPhase, sClass] : {std::pair{2, std::string("SampleHouse")}, std::pair{3, std::string("nothing")}}) {
        SCOPED_TRACE(nPhase);
        const std::string sTag = "selected " + std::to_string(nPhase) + ": ";
        const size_t uAt = result.m_sOut.find(sTag);
        ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
        char szClass[64] = {};
        int32_t x = 0, y = 0;
        ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt + sTag.size(), "%63s %d %d", szClass, &x, &y), 3);
        EXPECT_EQ(std::string(szClass), sClass) << result.m_sOut;
        // The cursor's point: in the house's footprint (600 square), and on the bare ground it left.
        EXPECT_LE(std::abs(x - fx), 300) << x << " " << fx;
        EXPECT_LE(std::abs(y - fy), 300) << y << " " << fy;
        // The object drawn under the pointer's pixel.
        const std::string sPrecise = "precise " + std::to_string(nPhase) + ": ";
        const size_t uPrecise = result.m_sOut.find(sPrecise);
        ASSERT_NE(uPrecise, std::string::npos) << result.m_sOut;
        char szPrecise[64] = {};
        ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uPrecise + sPrecise.size(), "%63s", szPrecise), 1);
        EXPECT_EQ(std::string(szPrecise), sClass) << result.m_sOut;
    }
}

}  // namespace
