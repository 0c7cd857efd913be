// End-to-end tests of the drawn world: scenes of the sample's entities drawn by the game executable and checked in its screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

struct ScreenRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Contains(int32_t x, int32_t y, int32_t nMargin) const
    {
        return x >= x1 - nMargin && x <= x2 + nMargin && y >= y1 - nMargin && y <= y2 + nMargin;
    }
};

// The lines "box: x1 y1 x2 y2" of a run: the screen rectangles the scene script printed.
std::vector<ScreenRect> ReadBoxes(const std::string& sOut)
{
    std::vector<ScreenRect> boxes;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        ScreenRect r;
        if (std::sscanf(sLine.c_str(), "box: %d %d %d %d", &r.x1, &r.y1, &r.x2, &r.y2) == 4)
            boxes.push_back(r);
    }
    return boxes;
}

// The clear colour is what the picture's top-left corner shows: nothing stands there.
bool IsClear(const TEST::TgaPicture& shot, const uint8_t* p)
{
    const uint8_t* c = shot.Pixel(0, 0);
    return p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
}

// The screen rectangle around game points (each {x, y, z}): x1, y1, x2, y2.
const char kScreenBoxLua[] = R"LUA(
function ScreenBox(points)
    local x1, y1, x2, y2 = 1000000000, 1000000000, -1000000000, -1000000000
    for _, p in ipairs(points) do
        local _, s = GameToScreen(point(p[1], p[2], p[3]))
        if s:x() < x1 then x1 = s:x() end
        if s:y() < y1 then y1 = s:y() end
        if s:x() > x2 then x2 = s:x() end
        if s:y() > y2 then y2 = s:y() end
    end
    return x1, y1, x2, y2
end
)LUA";

// Three houses side by side in front of the camera: each one's projected box is drawn over, and
// the picture around them keeps the clear colour.
TEST(GameScene, BoxesDrawInsideTheirProjectedRectanglesAndNowhereElse)
{
    TEST::EngineScene scene;
    // The valley's water, in the picture's corner, and the sea beyond the map's edge draw too:
    // off, so that only the houses do.
    const PLAT::ChildResult result = scene.Run(std::string(kScreenBoxLua) + R"LUA(
    SetVar("gx.", "RenderWater", 0)
    SetVar("gx.", "RenderHorizonWater", 0)
    SetVar("gx.", "RenderHorizonSeabed", 0)
    for _, x in ipairs({16800, 19200, 21600}) do
        Place("SampleHouse", x, 21000)
    end
    -- The boxes are projected once the frames are drawn, with the camera where it settled.
    function AfterFrames()
        for _, x in ipairs({16800, 19200, 21600}) do
            local z = terrain.GetHeight(point(x, 21000))
            local corners = {}
            for _, dx in ipairs({-300, 300}) do
                for _, dy in ipairs({-300, 300}) do
                    for _, dz in ipairs({0, 400}) do corners[#corners + 1] = {x + dx, 21000 + dy, z + dz} end
                end
            end
            print(("box: %d %d %d %d"):format(ScreenBox(corners)))
        end
    end
)LUA");
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
    const std::vector<ScreenRect> boxes = ReadBoxes(result.m_sOut);
    ASSERT_EQ(boxes.size(), 3u) << result.m_sOut;
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
    for (const ScreenRect& box : boxes) {
        SCOPED_TRACE(std::to_string(box.x1) + " " + std::to_string(box.y1));
        ASSERT_TRUE(box.x1 >= 0 && box.y1 >= 0 && box.x2 < shot.m_nWidth && box.y2 < shot.m_nHeight)
            << "the box projects inside the picture";
        // The middle half of the rectangle lies inside the box's outline whatever its perspective.
        const int32_t w = box.x2 - box.x1, h = box.y2 - box.y1;
        int32_t nDrawn = 0, nAll = 0;
        for (int32_t y = box.y1 + h / 4; y <= box.y2 - h / 4; ++y)
            for (int32_t x = box.x1 + w / 4; x <= box.x2 - w / 4; ++x, ++nAll)
                nDrawn += IsClear(shot, shot.Pixel(x, y)) ? 0 : 1;
        ASSERT_GT(nAll, 0);
        EXPECT_GE(nDrawn * 10, nAll * 9) << nDrawn << " of " << nAll << " pixels drawn";
    }
    int32_t nOutside = 0, nClear = 0;
    for (int32_t y = 0; y < shot.m_nHeight; ++y)
        for (int32_t x = 0; x < shot.m_nWidth; ++x) {
            bool bInBox = false;
            for (const ScreenRect& box : boxes)
                bInBox |= box.Contains(x, y, 2);
            if (bInBox)
                continue;
            ++nOutside;
            nClear += IsClear(shot, shot.Pixel(x, y)) ? 1 : 0;
        }
    EXPECT_GE(int64_t(nClear) * 100, int64_t(nOutside) * 99) << nClear << " of " << nOutside << " pixels clear";
}

// Forty houses of one mesh and material: drawn as instanced runs of at most 32 they make 2 draws,
// one by one (gx.MaxInstanceCap 1) 40, and both pictures are the same. One run of the game draws
// both, a picture each ("runs", then "single" from a few frames after the cap changed); each
// prints "draws: <n> <picture>" as it is taken.
TEST(GameScene, InstancedRunsDrawThePictureOfSingleDraws)
{
    TEST::EngineScene scene;
    // The valley's water draws too: off, so that the count is the houses' alone.
    const PLAT::ChildResult result = scene.Run(std::string(TEST::kPictureSequence) + R"LUA(
    SetVar("gx.", "RenderWater", 0)
    SetVar("gx.", "MaxInstanceCap", 32)
    for row = 0, 4 do
        for column = 0, 7 do
            Place("SampleHouse", 16750 + column * 700, 20000 + row * 700)
        end
    end
    PictureSequence({
        {"runs", function() end, 10},
        {"single", function() SetVar("gx.", "MaxInstanceCap", 1) end, 4},
    }, function(name)
        local draws = GetRenderPerformanceStats()
        print("draws: " .. draws .. " " .. name)
    end)
)LUA",
                                               19200, 21000, 1);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    std::vector<int32_t> draws;
    std::vector<TEST::TgaPicture> shots;
    for (const char* szName : {"runs", "single"}) {
        SCOPED_TRACE(szName);
        const size_t uAt = result.m_sOut.find(std::string(" ") + szName + "\n");
        ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
        const size_t uLine = result.m_sOut.rfind("draws: ", uAt);
        ASSERT_NE(uLine, std::string::npos) << result.m_sOut;
        int32_t n = -1;
        std::sscanf(result.m_sOut.c_str() + uLine, "draws: %d", &n);
        draws.push_back(n);
        shots.push_back(scene.Picture(std::string(szName) + ".tga"));
        ASSERT_GT(shots.back().m_nWidth, 0);
    }
    EXPECT_EQ(draws[0], 2) << "one run of 32 and one of 8";
    EXPECT_EQ(draws[1], 40);
    ASSERT_EQ(shots[0].m_Pixels.size(), shots[1].m_Pixels.size());
    int32_t nDiffer = 0, nDrawn = 0;
    for (size_t i = 0; i < shots[0].m_Pixels.size(); i += size_t(shots[0].m_nBytes)) {
        int32_t nMax = 0;
        for (int c = 0; c < 3; ++c)
            nMax = std::max(nMax, std::abs(int32_t(shots[0].m_Pixels[i + size_t(c)]) - int32_t(shots[1].m_Pixels[i + size_t(c)])));
        nDiffer += nMax > 2 ? 1 : 0;
        nDrawn += IsClear(shots[0], &shots[0].m_Pixels[i]) ? 0 : 1;
    }
    EXPECT_GT(nDrawn, 10000) << "the houses are in the picture";
    EXPECT_LE(nDiffer, 16) << "pixels differing by more than 2";
}

// A row of houses on flat ground and one on the hill's slope that faces the camera, each seen from
// the sample camera's distance and angle over the sample's terrain (forward and deferred): the
// wall towards the camera shows the house's brick red over the whole screen rectangle of its
// middle. Each house prints "front: <shot> x1 y1 x2 y2" (the rectangle of the wall's middle,
// between 20 % and 80 % of its width and height).
const char kHouseRows[] = R"LUA(
    SetVar("gx.", "RenderWater", 0)
    -- Flat ground 30 to 50 m ahead of the camera, and the hill's southern slope (the hill rises
    -- around (12000, 12000)).
    local rows = {
        flat = {look = {19200, 21000}, houses = {{16800, 20000}, {19200, 20000}, {21600, 20000}, {18000, 21000}, {20400, 21000}}},
        hill = {look = {12000, 9000}, houses = {{10800, 8400}, {12000, 8400}, {13200, 8400}, {12000, 9600}}},
    }
    for _, row in pairs(rows) do
        for _, h in ipairs(row.houses) do Place("SampleHouse", h[1], h[2]) end
    end
    local function look(row, deferred)
        return function()
            SetVar("gx.", "RenderDeferred", deferred)
            local x, y = row.look[1], row.look[2]
            cameraRTS.SetCamera(point(x, y - 4000, 3000), point(x, y, 0))
        end
    end
    local function report(name)
        local row = rows[name:match("^%a+")]
        for _, h in ipairs(row.houses) do
            -- The south wall: 6 m wide, 4 m high, 3 m south of the house's point.
            local x, y = h[1], h[2] - 300
            local z = terrain.GetHeight(point(h[1], h[2]))
            local corners = {}
            for _, dx in ipairs({-180, 180}) do
                for _, dz in ipairs({80, 320}) do corners[#corners + 1] = {x + dx, y, z + dz} end
            end
            print(("front: %s %d %d %d %d"):format(name, ScreenBox(corners)))
        end
    end
    PictureSequence({
        {"flat0", look(rows.flat, 0), 6},
        {"flat1", look(rows.flat, 1), 6},
        {"hill0", look(rows.hill, 0), 6},
        {"hill1", look(rows.hill, 1), 6},
    }, report)
)LUA";

// The sample house's brick red, lit or (as the walls towards the camera are) in shade: red well
// above green and blue, whatever the brightness; the ground is green or yellow.
bool HouseRed(const uint8_t* p)
{
    const int32_t b = p[0], g = p[1], r = p[2];
    return r >= 16 && 2 * r > 3 * g && r > 2 * b;
}

TEST(GameScene, HousesShowTheirWallTowardsTheCameraWholeOnFlatGroundAndOnASlope)
{
    TEST::EngineScene scene;
    scene.SetPrelude("dofile(\"CommonLua/Core/terrain.lua\")\n");
    TEST::PictureRun run;
    run.RunIn(scene, std::string(kScreenBoxLua) + kHouseRows, {"flat0", "flat1", "hill0", "hill1"});
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    std::istringstream in(run.m_Result.m_sOut);
    int32_t nFronts = 0;
    for (std::string sLine; std::getline(in, sLine);) {
        char szShot[16] = {};
        ScreenRect r;
        if (std::sscanf(sLine.c_str(), "front: %15s %d %d %d %d", szShot, &r.x1, &r.y1, &r.x2, &r.y2) != 5)
            continue;
        SCOPED_TRACE(sLine);
        ++nFronts;
        const TEST::TgaPicture& shot = run.m_Shots[szShot];
        ASSERT_GT(shot.m_nWidth, 0);
        ASSERT_TRUE(r.x1 >= 0 && r.y1 >= 0 && r.x2 < shot.m_nWidth && r.y2 < shot.m_nHeight)
            << "the wall is in the picture";
        int32_t nRed = 0, nAll = 0;
        for (int32_t y = r.y1; y <= r.y2; ++y)
            for (int32_t x = r.x1; x <= r.x2; ++x, ++nAll)
                nRed += HouseRed(shot.Pixel(x, y)) ? 1 : 0;
        ASSERT_GT(nAll, 20);
        EXPECT_GE(nRed * 100, nAll * 98) << nRed << " of " << nAll << " pixels show the house";
    }
    EXPECT_EQ(nFronts, 2 * 5 + 2 * 4) << run.m_Result.m_sOut;
}

}  // namespace
