// Tests of the cubic sampler and the Catmull-Rom step behind the resampling: exact at cells, linear ramps reproduced inside, zero outside, bilinear below side 4.
#include <gtest/gtest.h>

#include <memory>

#include "Orb/Grid/GridTransforms.h"

using ORB::BaseGrid;

TEST(GridTransforms, HermiteEnds)
{
    struct Case {
        float p[4];
    };
    const Case cases[] = {{{0, 1, 2, 3}}, {{5, -3, 8, 1}}, {{7, 7, 7, 7}}, {{-100, 20, 40, 1000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p[1]);
        EXPECT_EQ(ORB::GridHermite(c.p[0], c.p[1], c.p[2], c.p[3], 0.0f), c.p[1]);
        EXPECT_EQ(ORB::GridHermite(c.p[0], c.p[1], c.p[2], c.p[3], 1.0f), c.p[2]);
    }
    // Points on a line stay on it.
    EXPECT_FLOAT_EQ(ORB::GridHermite(0, 1, 2, 3, 0.25f), 1.25f);
}

TEST(GridTransforms, SampleCubic)
{
    const int32_t n = 6;
    std::unique_ptr<BaseGrid> ramp(ORB::CreateGrid(TAV::Float32, n));
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            ramp->SetFloat(uint32_t(x + y * n), float(3 * x - 2 * y));
    struct Case {
        float x, y, fExpected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},  {5.0f, 5.0f, 5.0f},     {5.0f, 0.0f, 15.0f}, {2.5f, 1.5f, 4.5f},
        {1.25f, 3.75f, -3.75f}, {6.0f, 1.0f, 0.0f},  {-1.5f, 1.0f, 0.0f}, {1.0f, 6.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 100 + c.y);
        EXPECT_FLOAT_EQ(ORB::GridSampleCubic(*ramp, c.x, c.y), c.fExpected);
    }
    // Below side 4 the sampler is bilinear.
    std::unique_ptr<BaseGrid> small(ORB::CreateGrid(TAV::Float32, 3));
    for (uint32_t i = 0; i < 9; ++i)
        small->SetFloat(i, float(i * i));
    for (float f : {0.0f, 0.3f, 1.5f, 1.99f})
        EXPECT_EQ(ORB::GridSampleCubic(*small, f, 2.0f - f), small->Sample(f, 2.0f - f, 0.0f));
}
