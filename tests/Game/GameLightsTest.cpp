// End-to-end tests of deferred lighting: a slab of roofs drawn by the game executable without and then with two coloured point lights (one run), compared pixel by pixel in and around each light's projected circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// A slab of house roofs around the camera's look point, drawn first without lights ("unlit") and
// then with a red light over its left part and a green one over its right ("lit"), each 2 m above
// the roofs with an 8 m range at 127 % intensity, a picture of each in one run of the game (the
// lights are drawn from the frame built after they are placed). Prints each light's projected
// centre and the projections of the four points 8 m east, west, north and south of it as
// "light: x y x1 y1 ... x4 y4".
const char* const kSlabScene = R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    for row = 0, 7 do
        for column = 0, 13 do
            Place("SampleHouse", 15300 + column * 600, 18600 + row * 600)
        end
    end
    DefineClass("TestLight", {"CObject"}, nil, const.cfComponentCustomData + const.cfLight)
    __enumflags.TestLight = const.efVisible
    ReloadStaticClasses()
    local function light(x, y, color)
        local o = Place("TestLight", x, y)
        local z = terrain.GetHeight(point(x, y)) + 600
        o:SetPos(point(x, y, z))
        o:SetCustomData(0, color)
        o:SetCustomData(2, 255)   -- no clip plane
        o:SetCustomData(3, 200)   -- near radius 2 m
        o:SetCustomData(4, 800)   -- range 8 m
        o:SetCustomData(9, 0)     -- a point light
    end
    PictureSequence({
        {"unlit", function() end, 10},
        {"lit", function()
            light(17400, 21000, 0x7FFF0000)
            light(21000, 21000, 0x7F00FF00)
        end, 4},
    }, function(name)
        if name ~= "unlit" then return end
        for _, p in ipairs({point(17400, 21000), point(21000, 21000)}) do
            local z = terrain.GetHeight(p) + 400
            local _, c = GameToScreen(point(p:x(), p:y(), z))
            local line = ("light: %d %d"):format(c:x(), c:y())
            for _, d in ipairs({point(800, 0, 0), point(-800, 0, 0), point(0, 800, 0), point(0, -800, 0)}) do
                local _, e = GameToScreen(point(p:x() + d:x(), p:y() + d:y(), z))
                line = line .. (" %d %d"):format(e:x(), e:y())
            end
            print(line)
        end
    end)
)LUA";

struct Circle {
    int32_t x = 0, y = 0, r = 0;
};

std::vector<Circle> ReadCircles(const std::string& sOut)
{
    std::vector<Circle> circles;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        Circle c;
        int32_t e[8];
        if (std::sscanf(sLine.c_str(), "light: %d %d %d %d %d %d %d %d %d %d", &c.x, &c.y, &e[0], &e[1], &e[2], &e[3],
                        &e[4], &e[5], &e[6], &e[7]) != 10)
            continue;
        for (int k = 0; k < 8; k += 2) {
            const double dx = e[k] - c.x, dy = e[k + 1] - c.y;
            c.r = std::max(c.r, int32_t(std::sqrt(dx * dx + dy * dy)));
        }
        circles.push_back(c);
    }
    return circles;
}

TEST(GameLights, TwoPointLightsColourTheirCirclesAndNothingElse)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(std::string(TEST::kPictureSequence) + kSlabScene, 19200, 21000, 1);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
    const std::vector<Circle> circles = ReadCircles(result.m_sOut);
    ASSERT_EQ(circles.size(), 2u) << result.m_sOut;
    const TEST::TgaPicture unlit = scene.Picture("unlit.tga"), lit = scene.Picture("lit.tga");
    ASSERT_GT(unlit.m_nWidth, 0);
    ASSERT_EQ(unlit.m_Pixels.size(), lit.m_Pixels.size());
    // Inside the inner half of each circle: a good part of the roofs (those turned towards the
    // light; the dark brick takes little of it) is brighter, and every brighter pixel by the
    // light's own channel most (red is byte 2, green byte 1 of a BGR pixel).
    const int aChannel[2] = {2, 1};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Circle& c = circles[size_t(k)];
        ASSERT_GT(c.r, 4);
        int32_t nInside = 0, nBrighter = 0, nDominated = 0;
        for (int32_t y = std::max(0, c.y - c.r); y < std::min(lit.m_nHeight, c.y + c.r); ++y)
            for (int32_t x = std::max(0, c.x - c.r); x < std::min(lit.m_nWidth, c.x + c.r); ++x) {
                const int32_t dx = x - c.x, dy = y - c.y;
                if (dx * dx + dy * dy > c.r * c.r / 4)
                    continue;
                ++nInside;
                const uint8_t* a = unlit.Pixel(x, y);
                const uint8_t* b = lit.Pixel(x, y);
                int32_t aGain[3];
                for (int ch = 0; ch < 3; ++ch)
                    aGain[ch] = int32_t(b[ch]) - int32_t(a[ch]);
                if (aGain[0] + aGain[1] + aGain[2] <= 0)
                    continue;
                ++nBrighter;
                const int own = aChannel[k];
                nDominated += aGain[own] > aGain[(own + 1) % 3] && aGain[own] > aGain[(own + 2) % 3] ? 1 : 0;
            }
        ASSERT_GT(nInside, 0);
        EXPECT_GE(nBrighter * 10, nInside * 3) << nBrighter << " of " << nInside << " brighter";
        EXPECT_GE(nDominated * 100, nBrighter * 95) << nDominated << " of " << nBrighter << " dominated by the light";
    }
    // Outside both circles (with a margin) the pictures agree within the tolerance.
    int32_t nOutside = 0, nSame = 0;
    for (int32_t y = 0; y < lit.m_nHeight; ++y)
        for (int32_t x = 0; x < lit.m_nWidth; ++x) {
            bool bNear = false;
            for (const Circle& c : circles) {
                const int32_t dx = x - c.x, dy = y - c.y, r = c.r * 3 / 2 + 4;
                bNear |= dx * dx + dy * dy <= r * r;
            }
            if (bNear)
                continue;
            ++nOutside;
            const uint8_t* a = unlit.Pixel(x, y);
            const uint8_t* b = lit.Pixel(x, y);
            int32_t nMax = 0;
            for (int ch = 0; ch < 3; ++ch)
                nMax = std::max(nMax, std::abs(int32_t(a[ch]) - int32_t(b[ch])));
            nSame += nMax <= 2 ? 1 : 0;
        }
    ASSERT_GT(nOutside, 0);
    EXPECT_GE(int64_t(nSame) * 1000, int64_t(nOutside) * 995) << nSame << " of " << nOutside << " unchanged";
}

}  // namespace
