// Tests of the light debug displays: the statistics line, the outline colours, where the statistics go on screen, and the debug mesh's limits.
#include "Gx/Lighting/gxLightDebug.h"

#include "Gx/Render/gxSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(LightDebug, StatisticsLine)
{
    const struct {
        int64_t v, t, d;
        const char* szLine;
    } cases[] = {
        {2400000, 3000, 12, "2 M verts, 2 K tris, 12 dips"},
        {1023, 1024, 0, "1023  verts, 1 K tris, 0 dips"},
        {1048575, 1048576, 3, "1023 K verts, 1 M tris, 3 dips"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GX::FormatLightStats(c.v, c.t, c.d), c.szLine);
}

TEST(LightDebug, OutlineColours)
{
    uint32_t uBright = 0, uDim = 0;
    // Shadowed lights: cyan over red, wherever they are.
    GX::GetLightOutlineColours({12.25f, 3.5f, 1, 1}, true, uBright, uDim);
    EXPECT_EQ(uBright, 0xFF00FFFFu);
    EXPECT_EQ(uDim, 0xFFFF0000u);
    // A whole-number x + y: F = 0, the formula's constant terms alone.
    GX::GetLightOutlineColours({12.0f, 3.0f, 1, 1}, false, uBright, uDim);
    EXPECT_EQ(uBright, 0xFF5F0139u);
    EXPECT_EQ(uDim, 0xFF1F0013u);
    // x + y = 0.5: F = 8290687; red = (F × 0xD0000 + 0x5F0000) & 0xFF0000 and so on.
    GX::GetLightOutlineColours({0.25f, 0.25f, 1, 1}, false, uBright, uDim);
    const uint32_t F = 8290687;
    const uint32_t uExpected = 0xFF000000u | ((F * 0xD0000u + 0x5F0000u) & 0xFF0000u) | ((F * 0x3500u + 0x100u) & 0xFF00u) |
                               ((F * 0x6Du + 0x39u) & 0xFFu);
    EXPECT_EQ(uBright, uExpected);
    EXPECT_EQ(uDim, 0xFF000000u | ((((uExpected >> 16) & 0xFF) / 3) << 16) | ((((uExpected >> 8) & 0xFF) / 3) << 8) |
                        ((uExpected & 0xFF) / 3));
    // Lights whose x + y differ by a whole number share their colours.
    uint32_t uOther = 0, uOtherDim = 0;
    GX::GetLightOutlineColours({2.25f, 1.25f, 1, 1}, false, uOther, uOtherDim);
    EXPECT_EQ(uOther, uBright);
}

TEST(LightDebug, StatisticsOnlyForLightsInFrontAndNearTheScreen)
{
    TAV::Matrix44 identity = {};
    identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.0f;
    const struct {
        float x, y, z;
        bool bShown;
    } cases[] = {
        {0, 0, 0.5f, true}, {1.4f, -1.4f, 0.5f, true}, {1.6f, 0, 0.5f, false},
        {0, 0, 0, false},   {0, 0, -0.5f, false},      {0, 0, 1.0f, false},
    };
    for (const auto& c : cases) {
        TAV::Vec3f p;
        EXPECT_EQ(GX::ProjectLightStats({c.x, c.y, c.z, 1}, identity, identity, p), c.bShown) << c.x << " " << c.z;
    }
}

TEST(LightDebug, StatisticsCentredThirtyPixelsAboveTheLight)
{
    const struct {
        TAV::Vec3f p;
        int32_t nWidth;
        float x, y;
    } cases[] = {
        {{0, 0, 0.5f}, 100, 400 - 50, 300 - 30},
        {{-1, 1, 0.5f}, 0, 0, -30},
        {{1.4f, -1.4f, 0.5f}, 40, 960 - 20, 720 - 30},
    };
    for (const auto& c : cases) {
        const TAV::Vec3f at = GX::LightStatsPlacement(c.p, 800, 600, c.nWidth);
        EXPECT_FLOAT_EQ(at.x, c.x);
        EXPECT_FLOAT_EQ(at.y, c.y);
    }
}

TEST(LightDebug, MeshBeyondItsLimitsDrawsNothing)
{
    const int32_t nOldSubdiv = GX::g_nTestSubdiv.m_nValue, nOldRing = GX::g_nImmediateDrawBuffer.m_nValue;
    const float pos[4] = {10, 20, 3, 1};
    GX::g_nTestSubdiv.m_nValue = 4;
    EXPECT_GT(GX::DrawLightDebugMesh(pos, 5.0f), 0);
    // A grid whose vertices 16-bit indices cannot reach.
    GX::g_nTestSubdiv.m_nValue = 300;
    EXPECT_EQ(GX::DrawLightDebugMesh(pos, 5.0f), 0);
    // A mesh larger than the immediate drawer's ring.
    GX::g_nTestSubdiv.m_nValue = 4;
    GX::g_nImmediateDrawBuffer.m_nValue = 64;
    EXPECT_EQ(GX::DrawLightDebugMesh(pos, 5.0f), 0);
    GX::g_nTestSubdiv.m_nValue = nOldSubdiv;
    GX::g_nImmediateDrawBuffer.m_nValue = nOldRing;
}

}  // namespace
