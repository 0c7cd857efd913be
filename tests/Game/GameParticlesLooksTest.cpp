// End-to-end test of the sample's particle systems drawn by the game executable: the smoke rises in its screen rectangle, the sparks draw, and both draw again after the systems are reloaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/EngineScene.h"

namespace {

// The sample's "smoke" and "sparks" on objects of a particle class of the test's own, before the
// camera on a dark clear colour. Each object prints the screen rectangle of a box around it
// ("smoke: x1 y1 x2 y2", "sparks: ..."). The clock moves 50 ms a frame: pictures at 0.5 s and 2 s,
// then the systems are reloaded and the run ends half a second later with its own picture.
const char* const kLooksScene = R"LUA(
    SetVar("gx.", "UseClearColor", 1)
    SetVar("gx.", "ClearColor", 0x202020)
    dofile("CommonLua/Core/particles.lua")
    ParticlesReload()
    DefineClass("LooksObject", {"CObject"}, {}, const.cfComponentCustomData + const.cfParticles)
    ReloadStaticClasses()
    local function put(system, x, y, below, above, side)
        local z = terrain.GetHeight(point(x, y)) + 300
        local o = Place("LooksObject", x, y)
        o:SetPos(point(x, y, z))
        if not o:SetParticlesName(system) then error("the system was refused: " .. system) end
        local x1, y1, x2, y2 = 1000000000, 1000000000, -1000000000, -1000000000
        for _, dx in ipairs({-side, side}) do
            for _, dy in ipairs({-side, side}) do
                for _, dz in ipairs({-below, above}) do
                    local _, s = GameToScreen(point(x + dx, y + dy, z + dz))
                    x1, y1 = Min(x1, s:x()), Min(y1, s:y())
                    x2, y2 = Max(x2, s:x()), Max(y2, s:y())
                end
            end
        end
        print(("%s: %d %d %d %d"):format(system, x1, y1, x2, y2))
        return o
    end
    function Min(a, b) return a < b and a or b end
    function Max(a, b) return a > b and a or b end
    smoke = put("smoke", 18000, 21000, 300, 900, 450)
    sparks = put("sparks", 20400, 21000, 300, 600, 550)
    print("smoke eternal: " .. tostring(IsParticleSystemEternal(smoke)))
    engineSetTimeFlow(true, 0, 1000)
    local now, shot, reloaded = 0, nil, nil
    engineSetTime(now, now, now)
    function AfterFrames()
        if shot then
            if not ScreenshotWritten() then return true end
            print("picture: " .. shot)
            -- The reload waits for the picture before it: asked in the same frame, it could reach
            -- the renderer before the picture is drawn.
            if shot == "at2000.tga" then
                ParticlesReload()
                reloaded = now
            end
            shot = nil
        end
        if now == 500 or now == 2000 then
            shot = ("at%d.tga"):format(now)
            if not WriteScreenshot("AppData/" .. shot) then error("screenshot refused") end
        end
        now = now + 50
        engineSetTime(now, now, now)
        return not reloaded or now < reloaded + 500 or shot ~= nil
    end
)LUA";

struct LooksRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Contains(int32_t x, int32_t y, int32_t nMargin = 0) const
    {
        return x >= x1 - nMargin && x <= x2 + nMargin && y >= y1 - nMargin && y <= y2 + nMargin;
    }
};

bool ReadLooksRect(const std::string& sOut, const char* szTag, LooksRect& r)
{
    const std::string sTag = std::string(szTag) + ": ";
    const size_t uAt = sOut.find(sTag);
    return uAt != std::string::npos &&
           std::sscanf(sOut.c_str() + uAt + sTag.size(), "%d %d %d %d", &r.x1, &r.y1, &r.x2, &r.y2) == 4;
}

// Drawn over: the pixel differs from the clear colour the picture's top-left corner shows.
bool IsDrawn(const TEST::TgaPicture& shot, int32_t x, int32_t y)
{
    const uint8_t *c = shot.Pixel(0, 0), *p = shot.Pixel(x, y);
    return std::abs(p[0] - c[0]) > 8 || std::abs(p[1] - c[1]) > 8 || std::abs(p[2] - c[2]) > 8;
}

bool Differs(const TEST::TgaPicture& a, const TEST::TgaPicture& b, int32_t x, int32_t y)
{
    const uint8_t *p = a.Pixel(x, y), *q = b.Pixel(x, y);
    return p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
}

// The drawn pixels of a rectangle: how many, and the mean row of them.
struct DrawnPixels {
    int32_t n = 0;
    double fRow = 0.0;
};
DrawnPixels DrawnIn(const TEST::TgaPicture& shot, const LooksRect& r)
{
    DrawnPixels d;
    double fSum = 0.0;
    for (int32_t y = r.y1; y <= r.y2; ++y)
        for (int32_t x = r.x1; x <= r.x2; ++x)
            if (IsDrawn(shot, x, y)) {
                ++d.n;
                fSum += y;
            }
    d.fRow = d.n ? fSum / d.n : 0.0;
    return d;
}

TEST(GameParticlesLooks, SmokeRisesAndBothSystemsDrawAgainAfterAReload)
{
    TEST::EngineScene scene;
    // The lake's waves in the view's corner move with the clocks too.
    scene.SetPrelude("SetVar(\"gx.\", \"RenderWater\", 0)\n");
    const PLAT::ChildResult result = scene.Run(kLooksScene, 19200, 21000, 1);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
    EXPECT_NE(result.m_sOut.find("smoke eternal: true"), std::string::npos) << result.m_sOut;
    LooksRect smoke, sparks;
    ASSERT_TRUE(ReadLooksRect(result.m_sOut, "smoke", smoke)) << result.m_sOut;
    ASSERT_TRUE(ReadLooksRect(result.m_sOut, "sparks", sparks)) << result.m_sOut;
    const TEST::TgaPicture early = scene.Picture("at500.tga"), late = scene.Picture("at2000.tga");
    const TEST::TgaPicture reloaded = scene.Screenshot();
    ASSERT_GT(early.m_nWidth, 0) << result.m_sOut;
    ASSERT_EQ(late.m_nWidth, early.m_nWidth);
    ASSERT_EQ(late.m_nHeight, early.m_nHeight);
    ASSERT_EQ(reloaded.m_nWidth, early.m_nWidth);
    for (const LooksRect& r : {smoke, sparks})
        ASSERT_TRUE(r.x1 > 0 && r.y1 > 0 && r.x2 < early.m_nWidth && r.y2 < early.m_nHeight) << "inside the picture";
    ASSERT_TRUE(smoke.x2 + 4 < sparks.x1 || sparks.x2 + 4 < smoke.x1) << "the rectangles lie apart\n" << result.m_sOut;

    // Between the two pictures the smoke changes inside its rectangle only (the sparks inside
    // theirs), and the smoke's drawn pixels move up as it rises.
    int32_t nChangedInside = 0, nChangedOutside = 0;
    for (int32_t y = 0; y < early.m_nHeight; ++y)
        for (int32_t x = 0; x < early.m_nWidth; ++x) {
            if (!Differs(early, late, x, y))
                continue;
            if (smoke.Contains(x, y))
                ++nChangedInside;
            else if (!smoke.Contains(x, y, 2) && !sparks.Contains(x, y, 2))
                ++nChangedOutside;
        }
    EXPECT_GT(nChangedInside, 50);
    EXPECT_EQ(nChangedOutside, 0);
    const DrawnPixels d1 = DrawnIn(early, smoke), d2 = DrawnIn(late, smoke);
    EXPECT_GT(d1.n, 20);
    EXPECT_GT(d2.n, d1.n) << "the column of smoke grows";
    EXPECT_LT(d2.fRow, d1.fRow) << "the smoke's pixels move up the picture";

    // After the reload both systems draw again from rebuilt render objects.
    EXPECT_GT(DrawnIn(reloaded, smoke).n, 20);
    EXPECT_GT(DrawnIn(late, sparks).n, 20);
    EXPECT_GT(DrawnIn(reloaded, sparks).n, 20);
}

}  // namespace
