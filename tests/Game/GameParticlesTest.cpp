// End-to-end tests of particle drawing: an additive emitter on an object in front of the camera, drawn by the game executable and checked in its screenshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/EngineScene.h"

namespace {

// The test's system: one additive emitter of the sample's soft dots that never stops, 100
// particles a second living 500 ms, resting on the object (size 8000 thousandths of a metre: a
// sprite 800 across in map units). Placed at the look point, 800 above the ground, the object
// prints its sprite's screen rectangle ("rect: x1 y1 x2 y2"). The particles run on the session's
// clock, which stands still: AfterFrames moves it with Advance, 50 ms a frame.
const char* const kParticleScene = R"LUA(
    -- A dark clear colour for the additive sprites to brighten (the map's fog colour is white).
    SetVar("gx.", "UseClearColor", 1)
    SetVar("gx.", "ClearColor", 0x202020)
    -- Without the sample map's water, which would cover the valley, and the sea beyond its edge.
    SetVar("gx.", "RenderWater", 0)
    SetVar("gx.", "RenderHorizonWater", 0)
    SetVar("gx.", "RenderHorizonSeabed", 0)
    dofile("CommonLua/Core/particles.lua")
    ParticleSystems[#ParticleSystems + 1] = {
        name = "TestGlow",
        top = {simul_fps = 30, speed_up = 1000},
        behaviors = {
            {class = "ParticleEmitter", bins = "A", time_stop = -1000, max_live_count = 40,
             parts_per_sec = 10000, lifetime_min = 500, lifetime_max = 500, size_min = 8000, size_max = 8000,
             texture = "Textures/Particles/softdot.tga", frames = point(2, 2), shader = "Add",
             alpha = {from = 255, to = 255}},
        },
    }
    ParticlesReload()
    if not IsParticleSystem("TestGlow") then error("the test system did not load") end
    DefineClass("TestGlowObject", {"CObject"}, {}, const.cfComponentCustomData + const.cfParticles)
    ReloadStaticClasses()
    local x, y = 19200, 21000
    local z = terrain.GetHeight(point(x, y)) + 800
    glow = Place("TestGlowObject", x, y)
    glow:SetPos(point(x, y, z))
    if not glow:SetParticlesName("TestGlow") then error("the system was refused") end
    local _, centre = GameToScreen(point(x, y, z))
    local _, side = GameToScreen(point(x + 400, y, z))
    local r = side:x() - centre:x()
    if r < 0 then r = -r end
    print(("rect: %d %d %d %d"):format(centre:x() - r, centre:y() - r, centre:x() + r, centre:y() + r))
    -- The test clock.
    engineSetTimeFlow(true, 0, 1000)
    local now = 0
    engineSetTime(now, now, now)
    function Advance()
        now = now + 50
        engineSetTime(now, now, now)
        return now
    end
)LUA";

struct SpriteRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

bool ReadSpriteRect(const std::string& sOut, SpriteRect& r)
{
    const size_t uAt = sOut.find("rect: ");
    return uAt != std::string::npos && std::sscanf(sOut.c_str() + uAt, "rect: %d %d %d %d", &r.x1, &r.y1, &r.x2, &r.y2) == 4;
}

// Brighter than the clear colour (the picture's top-left corner, where nothing stands) in some channel.
bool IsBrightPixel(const TEST::TgaPicture& shot, const uint8_t* p)
{
    const uint8_t* c = shot.Pixel(0, 0);
    return p[0] > c[0] + 24 || p[1] > c[1] + 24 || p[2] > c[2] + 24;
}

bool IsClearPixel(const TEST::TgaPicture& shot, const uint8_t* p)
{
    const uint8_t* c = shot.Pixel(0, 0);
    return p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
}

// After a second of frames the emitter's sprites fill its screen rectangle and nothing else is
// drawn; hidden by "gx.RenderParticles" 0 the picture stays clear while the object keeps its
// particles; after StopEmitters and one lifetime the sprites are gone.
TEST(GameParticles, EmitterDrawsInItsRectangleUntilHiddenOrStopped)
{
    struct Case {
        const char* szName;
        const char* szScript;
        bool bDrawn;
    };
    const Case cases[] = {
        {"drawn", R"LUA(
    function AfterFrames() return Advance() < 1000 end
)LUA", true},
        {"hidden", R"LUA(
    SetVar("gx.", "RenderParticles", 0)
    function AfterFrames()
        if Advance() < 1000 then return true end
        print("has particles: " .. tostring(glow:HasParticles()))
    end
)LUA", false},
        {"stopped", R"LUA(
    function AfterFrames()
        local t = Advance()
        if t == 1000 then glow:StopEmitters() end
        -- One lifetime and a little more.
        return t < 1600
    end
)LUA", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TEST::EngineScene scene;
        const PLAT::ChildResult result = scene.Run(std::string(kParticleScene) + c.szScript, 19200, 21000, 1);
        ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
        ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
        EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
        SpriteRect rect;
        ASSERT_TRUE(ReadSpriteRect(result.m_sOut, rect)) << result.m_sOut;
        const TEST::TgaPicture shot = scene.Screenshot();
        ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
        ASSERT_TRUE(rect.x1 > 0 && rect.y1 > 0 && rect.x2 < shot.m_nWidth && rect.y2 < shot.m_nHeight && rect.x2 - rect.x1 > 10)
            << "the sprite projects inside the picture";
        if (std::string(c.szName) == "hidden") {
            EXPECT_NE(result.m_sOut.find("has particles: true"), std::string::npos) << result.m_sOut;
        }
        int32_t nInside = 0, nBrightInside = 0, nOutside = 0, nClearOutside = 0;
        for (int32_t y = 0; y < shot.m_nHeight; ++y)
            for (int32_t x = 0; x < shot.m_nWidth; ++x) {
                const uint8_t* p = shot.Pixel(x, y);
                // A margin of two pixels around the rectangle belongs to neither side.
                if (x >= rect.x1 && x <= rect.x2 && y >= rect.y1 && y <= rect.y2) {
                    ++nInside;
                    nBrightInside += IsBrightPixel(shot, p) ? 1 : 0;
                } else if (x < rect.x1 - 2 || x > rect.x2 + 2 || y < rect.y1 - 2 || y > rect.y2 + 2) {
                    ++nOutside;
                    nClearOutside += IsClearPixel(shot, p) ? 1 : 0;
                }
            }
        if (c.bDrawn)
            EXPECT_GE(nBrightInside * 10, nInside * 3) << nBrightInside << " of " << nInside << " pixels bright" << result.m_sOut;
        else
            EXPECT_EQ(nBrightInside, 0) << nBrightInside << " of " << nInside << " pixels bright";
        EXPECT_EQ(nClearOutside, nOutside) << nClearOutside << " of " << nOutside << " pixels clear outside";
    }
}

}  // namespace
