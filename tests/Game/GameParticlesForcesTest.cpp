// End-to-end tests of particle forces and ground behaviours: a spray falling under gravity onto a slope that kills it, and sprites laid along a hill's profile, drawn by the game executable and checked against the map's heights projected into its screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/EngineScene.h"

namespace {

// Shared by both scenes: a dark clear colour for additive sprites, the sample's systems and
// a test system appended to them, an object of it at (x, y) on the ground plus dz, the session
// clock moved by Advance (50 ms a frame), and the ground's screen line: "line: sx sy" for map
// points (x + dx, y + dy, height + lift) with dx from dx1 to dx2, and "size: px" for 15 map units
// across in pixels at the object.
const char* const kCommon = R"LUA(
    SetVar("gx.", "UseClearColor", 1)
    SetVar("gx.", "ClearColor", 0x202020)
    -- Without the sample map's water, which would cover the valley, and the sea beyond its edge.
    SetVar("gx.", "RenderWater", 0)
    SetVar("gx.", "RenderHorizonWater", 0)
    SetVar("gx.", "RenderHorizonSeabed", 0)
    dofile("CommonLua/Core/particles.lua")
    ParticleSystems[#ParticleSystems + 1] = test_system
    ParticlesReload()
    if not IsParticleSystem(test_system.name) then error("the test system did not load") end
    DefineClass("TestForcesObject", {"CObject"}, {}, const.cfComponentCustomData + const.cfParticles)
    ReloadStaticClasses()
    local z = terrain.GetHeight(point(obj_x, obj_y)) + obj_dz
    local o = Place("TestForcesObject", obj_x, obj_y)
    o:SetPos(point(obj_x, obj_y, z))
    if not o:SetParticlesName(test_system.name) then error("the system was refused") end
    engineSetTimeFlow(true, 0, 1000)
    local now = 0
    engineSetTime(now, now, now)
    function AfterFrames()
        now = now + 50
        engineSetTime(now, now, now)
        if now < 3000 then return true end
        for dx = line_dx1, line_dx2, 25 do
            local x, y = obj_x + dx, obj_y + line_dy
            local _, s = GameToScreen(point(x, y, terrain.GetHeight(point(x, y)) + line_lift))
            print(("line: %d %d"):format(s:x(), s:y()))
        end
        local _, a = GameToScreen(point(obj_x, obj_y, z))
        local _, b = GameToScreen(point(obj_x + 15, obj_y, z))
        local px = b:x() - a:x()
        if px < 0 then px = -px end
        print(("size: %d"):format(px))
    end
)LUA";

// A spray kicked up and sideways (+x, downhill on the hill's east flank) under gravity, killed by
// the terrain it falls below; lifetimes of 5 s, so particles that were not killed would by then be
// far below the ground. The line is the ground half a metre nearer the camera than the object.
const char* const kSpray = R"LUA(
    obj_x, obj_y, obj_dz = 17000, 13000, 20
    line_dx1, line_dx2, line_dy, line_lift = -300, 1200, -50, 0
    test_system = {
        name = "TestSpray",
        top = {simul_fps = 30, speed_up = 1000},
        behaviors = {
            {class = "ParticleEmitter", bins = "A", time_stop = -1000, max_live_count = 400,
             parts_per_sec = 10000, lifetime_min = 5000, lifetime_max = 5000, size_min = 300, size_max = 300,
             texture = "Textures/Particles/softdot.tga", frames = point(2, 2), shader = "Add",
             world_space = true, alpha = {from = 255, to = 255}},
            {class = "ParticleBehaviorRandomSpeedSpray", bins = "A", direction = point(100, 0, 150),
             spread_angle = 1000, vel_min = 4000, vel_max = 4000},
            {class = "ParticleBehaviorGravityWind", bins = "A", world_space = true,
             direction = point(0, 0, -100), acceleration = 9800, max_vel = 50000},
            {class = "ParticleBehaviorSurfaceCollision", bins = "A", kill = true, terrain_surface = true},
        },
    }
)LUA";

// Sprites put at random along 30 m of x through the object, each lifted to the terrain's height
// (plus 0.1 m) where it stands; the line is that profile.
const char* const kProfile = R"LUA(
    obj_x, obj_y, obj_dz = 17000, 13000, 600
    line_dx1, line_dx2, line_dy, line_lift = -1500, 1500, 0, 10
    test_system = {
        name = "TestProfile",
        top = {simul_fps = 30, speed_up = 1000},
        behaviors = {
            {class = "ParticleEmitter", bins = "A", time_stop = -1000, max_live_count = 600,
             parts_per_sec = 60000, lifetime_min = 0, lifetime_max = 0, size_min = 300, size_max = 300,
             texture = "Textures/Particles/softdot.tga", frames = point(2, 2), shader = "Add",
             world_space = true, alpha = {from = 255, to = 255}},
            {class = "DisplacerLine", bins = "A", world_space = true, position1 = point(-1500, 0, 0),
             position2 = point(1500, 0, 0), spread = "Random"},
            {class = "DisplacerTerrain", bins = "A", world_space = true, range_min = 100, range_max = 100},
        },
    }
)LUA";

struct ScreenLine {
    std::vector<std::pair<int32_t, int32_t>> points;  // by screen x
    int32_t nSize = 0;

    static ScreenLine Read(const std::string& sOut)
    {
        ScreenLine line;
        std::istringstream in(sOut);
        for (std::string s; std::getline(in, s);) {
            int32_t x = 0, y = 0;
            if (std::sscanf(s.c_str(), "line: %d %d", &x, &y) == 2)
                line.points.emplace_back(x, y);
            std::sscanf(s.c_str(), "size: %d", &line.nSize);
        }
        std::sort(line.points.begin(), line.points.end());
        return line;
    }
    int32_t Left() const { return points.front().first; }
    int32_t Right() const { return points.back().first; }
    // The line's screen y at column x (inside Left … Right), linearly between its points.
    float YAt(int32_t x) const
    {
        for (size_t i = 1; i < points.size(); ++i) {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            if (x <= b.first)
                return b.first == a.first ? float(a.second)
                                          : float(a.second) + float(b.second - a.second) * float(x - a.first) / float(b.first - a.first);
        }
        return float(points.back().second);
    }
};

bool IsBright(const TEST::TgaPicture& shot, const uint8_t* p)
{
    const uint8_t* c = shot.Pixel(0, 0);
    return p[0] > c[0] + 24 || p[1] > c[1] + 24 || p[2] > c[2] + 24;
}

struct Counts {
    int32_t nAbove = 0, nBelow = 0, nNear = 0, nFar = 0;
    int32_t nColumns = 0, nColumnsLit = 0;
};

// Bright pixels in the line's columns: above it (farther than the margin), below it (farther than
// the margin), and within the margin of it; columns with any bright pixel near the line.
Counts CountAgainst(const TEST::TgaPicture& shot, const ScreenLine& line, int32_t nMargin)
{
    Counts c;
    for (int32_t x = std::max(line.Left(), 0); x <= std::min(line.Right(), shot.m_nWidth - 1); ++x) {
        const float fLine = line.YAt(x);
        bool bLit = false;
        for (int32_t y = 0; y < shot.m_nHeight; ++y) {
            if (!IsBright(shot, shot.Pixel(x, y)))
                continue;
            if (float(y) > fLine + float(nMargin))
                ++c.nBelow;
            else if (float(y) < fLine - float(nMargin))
                ++c.nAbove;
            else {
                ++c.nNear;
                bLit = true;
            }
        }
        ++c.nColumns;
        c.nColumnsLit += bLit ? 1 : 0;
    }
    return c;
}

TEST(GameParticlesForces, SprayFallsOntoTheSlopeAndDiesThere)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(std::string(kSpray) + kCommon, 17000, 15000, 1);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
    const ScreenLine line = ScreenLine::Read(result.m_sOut);
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
    ASSERT_GE(line.points.size(), 10u) << result.m_sOut;
    ASSERT_TRUE(line.Left() >= 0 && line.Right() < shot.m_nWidth && line.Right() - line.Left() > 40) << result.m_sOut;
    const Counts c = CountAgainst(shot, line, line.nSize + 2);
    // Sprites along the arc above the ground, none below it.
    EXPECT_GT(c.nAbove, 200) << result.m_sOut;
    EXPECT_EQ(c.nBelow, 0) << result.m_sOut;
}

TEST(GameParticlesForces, TerrainDisplacerLaysSpritesAlongTheHillsProfile)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(std::string(kProfile) + kCommon, 17000, 15000, 1);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
    const ScreenLine line = ScreenLine::Read(result.m_sOut);
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
    ASSERT_GE(line.points.size(), 10u) << result.m_sOut;
    ASSERT_TRUE(line.Left() >= 0 && line.Right() < shot.m_nWidth && line.Right() - line.Left() > 40) << result.m_sOut;
    const Counts c = CountAgainst(shot, line, line.nSize + 2);
    // The sprites sit on the profile (the object itself floats 6 m above the ground) over most of
    // its length, and nowhere else in its columns.
    EXPECT_EQ(c.nAbove, 0) << result.m_sOut;
    EXPECT_EQ(c.nBelow, 0) << result.m_sOut;
    EXPECT_GE(c.nColumnsLit * 10, c.nColumns * 8) << c.nColumnsLit << " of " << c.nColumns << " columns lit";
}

}  // namespace
