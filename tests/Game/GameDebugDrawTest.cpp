// End-to-end tests of the scripts' debug drawing: debug lines, terrain circles and statistics graphs drawn by the game executable, and rendering cancelled for a while.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// The numbers after "<tag>: " on the line of a run's output that starts with it; empty without one.
std::vector<int32_t> ReadLine(const std::string& sOut, const std::string& sTag)
{
    std::vector<int32_t> values;
    const size_t uAt = sOut.find(sTag + ": ");
    if (uAt == std::string::npos)
        return values;
    std::istringstream in(sOut.substr(uAt + sTag.size() + 2, sOut.find('\n', uAt) - uAt - sTag.size() - 2));
    for (int32_t n = 0; in >> n;)
        values.push_back(n);
    return values;
}

bool Magenta(const uint8_t* p)
{
    return p[2] > 180 && p[0] > 180 && p[1] < 80;
}
bool Cyan(const uint8_t* p)
{
    return p[2] < 80 && p[1] > 180 && p[0] > 180;
}
bool Yellow(const uint8_t* p)
{
    return p[2] > 180 && p[1] > 180 && p[0] < 80;
}
bool Black(const uint8_t* p)
{
    return p[0] < 16 && p[1] < 16 && p[2] < 16;
}

// Pixels passing fnTest within nRadius of (x, y).
template <class F>
int32_t CountNear(const TEST::TgaPicture& shot, int32_t x, int32_t y, int32_t nRadius, F fnTest)
{
    int32_t n = 0;
    for (int32_t dy = -nRadius; dy <= nRadius; ++dy)
        for (int32_t dx = -nRadius; dx <= nRadius; ++dx) {
            const int32_t px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < shot.m_nWidth && py < shot.m_nHeight)
                n += fnTest(shot.Pixel(px, py)) ? 1 : 0;
        }
    return n;
}

// A magenta debug line 3 m over the ground, a cyan circle on the terrain and a graph fed 100
// values: the line's pixels lie along its projection, the circle's around its projected points,
// and the graph's window (black, from (50, 150), 600 x 150 by default) holds the yellow curve at
// its right end, where the newest values are, and nothing of it at its left.
TEST(GameDebugDraw, LinesCirclesAndGraphsDrawWherePlaced)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(R"LUA(
    SetVar("gx.", "InterfaceInScreenshot", 1)
    local z = terrain.GetHeight(point(19200, 20000))
    DbgSetVectorOffset(0)
    DbgAddVector(point(18000, 20000, z + 300), point(2400, 0, 0), 0xFFFF00FF)
    -- The circle 30 cm over the terrain, clear of the ground's depth.
    DbgSetVectorOffset(30)
    DbgAddCircle(point(19200, 19000), 600, 0xFF00FFFF, 64)
    DSG.Create("load")
    DSG.SetColors("load", 0xFF000000, 0xFFFFFF00, 0xFF000000)
    DSG.SetValueRange("load", 0, 100)
    for i = 1, 100 do DSG.PushValue("load", i) end
    function AfterFrames()
        local line = "line:"
        for _, x in ipairs({18300, 19200, 20100}) do
            local _, s = GameToScreen(point(x, 20000, z + 300))
            line = line .. (" %d %d"):format(s:x(), s:y())
        end
        print(line)
        line = "circle:"
        for _, d in ipairs({{600, 0}, {-600, 0}, {0, -600}}) do
            local p = point(19200 + d[1], 19000 + d[2])
            local _, s = GameToScreen(point(p:x(), p:y(), terrain.GetHeight(p) + 30))
            line = line .. (" %d %d"):format(s:x(), s:y())
        end
        print(line)
    end
)LUA");
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
    const std::vector<int32_t> line = ReadLine(result.m_sOut, "line"), circle = ReadLine(result.m_sOut, "circle");
    ASSERT_EQ(line.size(), 6u) << result.m_sOut;
    ASSERT_EQ(circle.size(), 6u) << result.m_sOut;
    for (size_t k = 0; k < 6; k += 2) {
        SCOPED_TRACE("point " + std::to_string(k / 2));
        ASSERT_TRUE(line[k] > 2 && line[k + 1] > 2 && line[k] < shot.m_nWidth - 3 && line[k + 1] < shot.m_nHeight - 3);
        EXPECT_GT(CountNear(shot, line[k], line[k + 1], 2, Magenta), 0) << "the line through its projected point";
        ASSERT_TRUE(circle[k] > 2 && circle[k + 1] > 2 && circle[k] < shot.m_nWidth - 3 &&
                    circle[k + 1] < shot.m_nHeight - 3);
        EXPECT_GT(CountNear(shot, circle[k], circle[k + 1], 3, Cyan), 0) << "the circle through its projected point";
    }
    // Nothing magenta far from the line: the drawing is where it was placed.
    const int32_t nLineY = line[3];
    int32_t nStray = 0;
    for (int32_t y = 0; y < shot.m_nHeight; ++y)
        for (int32_t x = 0; x < shot.m_nWidth; ++x)
            if (std::abs(y - nLineY) > 12 && Magenta(shot.Pixel(x, y)))
                ++nStray;
    EXPECT_EQ(nStray, 0);
    // The graph's window and curve.
    ASSERT_GE(shot.m_nWidth, 660);
    ASSERT_GE(shot.m_nHeight, 310);
    int32_t nBlack = 0, nCurveRight = 0, nCurveLeft = 0;
    for (int32_t y = 152; y < 298; ++y)
        for (int32_t x = 52; x < 648; ++x) {
            const uint8_t* p = shot.Pixel(x, y);
            nBlack += Black(p) ? 1 : 0;
            if (Yellow(p))
                (x >= 550 ? nCurveRight : nCurveLeft) += 1;
        }
    EXPECT_GT(nBlack, 146 * 596 * 9 / 10) << "the window's fill";
    EXPECT_GT(nCurveRight, 50) << "the curve of the newest values";
    EXPECT_EQ(nCurveLeft, 0) << "no values yet on the left";
}

// CancelRendering for 500 ms of game time: the frames drawn meanwhile are not presented (the
// time of the last present stands still from 100 ms to 450 ms after the call), and presenting
// resumes once the game time has passed. The scene runs the game clock on the ticks' real time.
TEST(GameDebugDraw, CancelledRenderingPresentsNothingUntilTheGameTimeHasPassed)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(R"LUA(
    local advance, start, game = AdvanceThreads, nil, 0
    local cancel_at, held, changed, presents_before, resumed
    engineSetTime(0, 0, 0)
    engineSetTimeFlow(false, 0, 1000)
    function AdvanceThreads(now)
        start = start or now
        game = now - start
        engineSetTime(now, now, game)
        if cancel_at then
            local ticks = GetVar("gx.", "PreciseTicksPresented")
            local since = game - cancel_at
            if since >= 100 and since < 450 then
                held = held or ticks
                changed = changed or ticks ~= held
            elseif since >= 900 and held then
                resumed = resumed or ticks ~= held
            end
        end
        advance(now)
    end
    function AfterFrames()
        if not cancel_at then
            cancel_at = game
            CancelRendering(500)
            return true
        end
        if game - cancel_at < 1500 then return true end
        print(("cancel: sampled %s, changed %s, resumed %s"):format(tostring(held ~= nil), tostring(changed == true),
            tostring(resumed == true)))
    end
)LUA");
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_NE(result.m_sOut.find("cancel: sampled true, changed false, resumed true\n"), std::string::npos)
        << result.m_sOut;
}

}  // namespace
