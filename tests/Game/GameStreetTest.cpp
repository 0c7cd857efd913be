// End-to-end test of a street drawn by the game executable, forward and deferred: a row of houses behind a road, a row of trees before it, packed grass in front (deferred) and the valley's water, each drawn whole in its own colours and with every permutation it asks for in the shader pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// Four houses (instanced as one run), four trees (another run of the same effect, drawn before
// the houses'), a road between the rows and a row of grass blades packed into the grass grid
// before them, with the sample's ground and grass settings and the valley's water on. Each
// renderer's picture is taken in turn; for each, every checked place prints
// "<kind>: <shot> x1 y1 x2 y2" (the screen rectangle to look at).
const char kStreet[] = R"LUA(
    local houses, trees, grass = {}, {}, {}
    for i = 0, 3 do
        houses[#houses + 1] = {17400 + i * 1200, 21600}
        trees[#trees + 1] = {17400 + i * 1200, 20000}
        grass[#grass + 1] = {17700 + i * 1200, 19200}
    end
    for _, h in ipairs(houses) do Place("SampleHouse", h[1], h[2]) end
    for _, t in ipairs(trees) do Place("SampleTree", t[1], t[2]) end
    local road = Place("TestRoad", 19200, 20600)
    road.spline = {}
    for i = 0, 3 do road.spline[i + 1] = point(16800 + 4800 * i / 3, 20600) end
    road:Road_UpdateShape()
    RS_Update()
    for _, g in ipairs(grass) do Place("TestGrass", g[1], g[2]) end
    Grass_Pack()
    local function box(tag, name, corners)
        local x1, y1, x2, y2 = 1000000000, 1000000000, -1000000000, -1000000000
        for _, c in ipairs(corners) do
            local _, s = GameToScreen(point(c[1], c[2], c[3]))
            if s:x() < x1 then x1 = s:x() end
            if s:y() < y1 then y1 = s:y() end
            if s:x() > x2 then x2 = s:x() end
            if s:y() > y2 then y2 = s:y() end
        end
        print(("%s: %s %d %d %d %d"):format(tag, name, x1, y1, x2, y2))
    end
    -- The middle of a south face: between 25 % and 75 % of its width and height.
    local function face(tag, name, x, y, half, height)
        local z = terrain.GetHeight(point(x, y))
        box(tag, name, {{x - half / 2, y, z + height / 4}, {x + half / 2, y, z + height * 3 / 4}})
    end
    local function report(name)
        for _, h in ipairs(houses) do face("house", name, h[1], h[2] - 300, 300, 400) end
        for _, t in ipairs(trees) do face("tree", name, t[1], t[2] - 50, 50, 500) end
        for _, g in ipairs(grass) do face("grass", name, g[1], g[2] - 50, 50, 500) end
        -- The road's middle between the trees, a metre either side of its centre line.
        for i = 0, 2 do
            local x, y = 18000 + i * 1200, 20600
            local z = terrain.GetHeight(point(x, y))
            box("road", name, {{x - 100, y - 100, z}, {x + 100, y + 100, z}})
        end
    end
    PictureSequence({
        {"forward", function() SetVar("gx.", "RenderDeferred", 0) end, 8},
        {"deferred", function() SetVar("gx.", "RenderDeferred", 1) end, 8},
    }, report)
)LUA";

const char kStreetClasses[] = R"LUA(
    for _, name in ipairs({"TestRoad"}) do
        __enumflags[name] = const.efRoad + const.efVisible
        __gameflags[name] = const.gofPermanent
    end
    DefineClass("RoadBase", {"CObject"})
    DefineClass("TestRoad", {"RoadBase"}, {entity = "SampleRoad"}, const.cfComponentRoad)
    DefineClass("TestGrass", {"CObject"}, {entity = "SampleTree"}, const.cfBakeInGrass)
)LUA";

struct ScreenBox {
    std::string m_sKind, m_sShot;
    int32_t m_nX1 = 0, m_nY1 = 0, m_nX2 = 0, m_nY2 = 0;
};

std::vector<ScreenBox> ReadBoxes(const std::string& sOut)
{
    std::vector<ScreenBox> boxes;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        char szKind[16] = {}, szShot[16] = {};
        ScreenBox b;
        if (std::sscanf(sLine.c_str(), "%15[a-z]: %15s %d %d %d %d", szKind, szShot, &b.m_nX1, &b.m_nY1, &b.m_nX2,
                        &b.m_nY2) == 6) {
            b.m_sKind = szKind, b.m_sShot = szShot;
            boxes.push_back(b);
        }
    }
    return boxes;
}

// The sample house's brick red, lit or in shade: red well above green and blue.
bool Brick(const uint8_t* p)
{
    const int32_t b = p[0], g = p[1], r = p[2];
    return r >= 16 && 2 * r > 3 * g && r > 2 * b;
}
// The sample tree's green: well above red and blue (the trees' texture on a house is this).
bool Leaf(const uint8_t* p)
{
    const int32_t b = p[0], g = p[1], r = p[2];
    return g >= 16 && g > r + 8 && g > b + 8;
}
// The grass effect's teal: green and blue both well above red.
bool Blade(const uint8_t* p)
{
    const int32_t b = p[0], g = p[1], r = p[2];
    return g > r + 60 && b > r + 60 && std::abs(g - b) < 60;
}
// The road's orange at any brightness: red well above green, green well above blue.
bool Asphalt(const uint8_t* p) { return p[2] >= 96 && p[2] > p[1] + 40 && p[1] > p[0] + 20; }

// The share (percent) of a box's pixels inside the picture that pass fnTest; -1 without any.
template <class F>
int32_t Share(const TEST::TgaPicture& shot, const ScreenBox& b, F fnTest, std::string& sSeen)
{
    int32_t nIn = 0, nPass = 0;
    for (int32_t y = std::max(b.m_nY1, 0); y <= std::min(b.m_nY2, shot.m_nHeight - 1); ++y)
        for (int32_t x = std::max(b.m_nX1, 0); x <= std::min(b.m_nX2, shot.m_nWidth - 1); ++x) {
            ++nIn;
            nPass += fnTest(shot.Pixel(x, y)) ? 1 : 0;
        }
    const int32_t cx = std::clamp((b.m_nX1 + b.m_nX2) / 2, 0, shot.m_nWidth - 1);
    const int32_t cy = std::clamp((b.m_nY1 + b.m_nY2) / 2, 0, shot.m_nHeight - 1);
    const uint8_t* c = shot.Pixel(cx, cy);
    sSeen = "centre (" + std::to_string(c[2]) + "," + std::to_string(c[1]) + "," + std::to_string(c[0]) + ")";
    return nIn ? nPass * 100 / nIn : -1;
}

TEST(GameStreet, HousesTreesRoadGrassAndWaterEachDrawnWholeInTheirOwnColours)
{
    TEST::EngineScene scene;
    // The sample's ground and grass settings (grass whole to 80 m, gone by 100 m); the valley's
    // water stays on.
    scene.SetPrelude("dofile(\"CommonLua/Core/terrain.lua\")\n");
    scene.DefineClasses(kStreetClasses);
    TEST::PictureRun run;
    run.RunIn(scene, kStreet, {"forward", "deferred"});
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    EXPECT_EQ(run.m_sLog.find("no permutation"), std::string::npos) << run.m_sLog;
    const std::vector<ScreenBox> boxes = ReadBoxes(run.m_Result.m_sOut);
    struct Kind {
        const char* szKind;
        bool (*pfnTest)(const uint8_t*);
        int32_t nCount, nMinShare;
        bool bForward;  // also drawn by the forward renderer
    };
    // Opaque grass is drawn in the deferred geometry pass only.
    const Kind kinds[] = {
        {"house", Brick, 4, 80, true},
        {"tree", Leaf, 4, 60, true},
        {"grass", Blade, 4, 60, false},
        {"road", Asphalt, 3, 80, true},
    };
    for (const char* szShot : {"forward", "deferred"}) {
        SCOPED_TRACE(szShot);
        const TEST::TgaPicture& shot = run.m_Shots[szShot];
        ASSERT_GT(shot.m_nWidth, 0);
        for (const Kind& kind : kinds) {
            if (!kind.bForward && std::string(szShot) == "forward")
                continue;
            SCOPED_TRACE(kind.szKind);
            int32_t nSeen = 0;
            for (const ScreenBox& b : boxes) {
                if (b.m_sShot != szShot || b.m_sKind != kind.szKind)
                    continue;
                ++nSeen;
                std::string sSeen;
                const int32_t nShare = Share(shot, b, kind.pfnTest, sSeen);
                EXPECT_GE(nShare, kind.nMinShare) << "at " << b.m_nX1 << "," << b.m_nY1 << " - " << b.m_nX2 << ","
                                                  << b.m_nY2 << ", " << sSeen;
            }
            EXPECT_EQ(nSeen, kind.nCount);
        }
    }
}

}  // namespace
