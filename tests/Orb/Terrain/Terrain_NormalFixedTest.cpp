// Tests of the terrain's fixed-point ground normal: direction against the slope, length 4096 and the scale factor.
#include "Orb/Terrain/Terrain.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Terrain_NormalFixed, PointsAgainstTheSlope)
{
    ORB::Terrain terrain;
    ASSERT_EQ(terrain.Init(129, 129), nullptr);
    struct Case {
        int nRiseX, nRiseY;  // height added per vertex along x and along y
        int32_t nFactor;
        double dx, dy;  // hL - hR and hB - hF at (3000, 3000)
    };
    const Case cases[] = {
        {0, 0, 4096, 0, 0},
        {100, 0, 4096, -33, 0},  // 100 over 300 units, sampled 50 to each side (each side truncates)
        {0, 100, 4096, 0, -33},
        {-100, 0, 4096, 33, 0},
        {100, 0, 2048, -33, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nRiseX << "," << c.nRiseY << " x" << c.nFactor);
        for (int y = 0; y < 129; ++y)
            for (int x = 0; x < 129; ++x)
                terrain.m_pHeightMap[y * 129 + x] = uint16_t(20000 + x * c.nRiseX + y * c.nRiseY);
        TAV::Point n = terrain.GetNormalFixed({3000, 3000}, c.nFactor);
        double dLen = std::sqrt(c.dx * c.dx + c.dy * c.dy + 100.0 * 100.0);
        double dScale = 4096.0 * c.nFactor / 4096.0 / dLen;
        EXPECT_NEAR(n.x, c.dx * dScale, 2.0);
        EXPECT_NEAR(n.y, c.dy * dScale, 2.0);
        EXPECT_NEAR(n.z, 100.0 * dScale, 2.0);
    }
}
