// Tests of the debug shape geometry: the closed circle and the wire sphere's rings and meridians for default and dense settings.
#include "Gx/Debug/gxDebugShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace {

TEST(DebugShapesTest, CircleIsAClosedStripOf33Vertices)
{
    for (float r : {0.0f, 2.0f}) {
        SCOPED_TRACE(r);
        std::vector<TAV::Vec3f> v;
        GX::AppendDebugCircle({1, 2, 3}, r, v);
        ASSERT_EQ(v.size(), 33u);
        EXPECT_FLOAT_EQ(v.front().x, 1 + r);
        EXPECT_FLOAT_EQ(v.back().x, v.front().x);
        EXPECT_FLOAT_EQ(v.back().y, v.front().y);
        for (const auto& p : v) {
            EXPECT_FLOAT_EQ(p.z, 3.0f);
            EXPECT_NEAR(std::hypot(p.x - 1, p.y - 2), r, 1e-5);
        }
        EXPECT_NEAR(v[8].y, 2 + r, 1e-5);  // a quarter turn
    }
}

struct SphereCase {
    int32_t bands, steps, bandFreq, stepFreq;
    size_t ringPieces, meridianPieces;
    std::set<long> ringLatitudesMilliDeg;  // absolute latitude × 1000
};

TEST(DebugShapesTest, WireSphereRingsAndMeridians)
{
    const SphereCase cases[] = {
        {16, 32, 6, 4, 3 * 32 * 2, 16 * 8 * 2, {5625, 39375, 73125}},
        {2, 4, 1, 1, 2 * 4 * 2, 2 * 4 * 2, {45000, 90000}},
        {0, 32, 6, 4, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bands);
        std::vector<TAV::Vec3f> v;
        GX::AppendDebugWireSphere({{0, 0, 0}, 1.0f}, c.bands, c.steps, c.bandFreq, c.stepFreq, v);
        ASSERT_EQ(v.size() % 2, 0u);
        size_t rings = 0, meridians = 0;
        std::set<long> latitudes;
        std::set<long> longitudes;
        for (size_t i = 0; i < v.size(); i += 2) {
            const auto& a = v[i];
            const auto& b = v[i + 1];
            EXPECT_NEAR(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), 1.0, 1e-5);
            if (std::fabs(a.z - b.z) < 1e-6f) {
                ++rings;
                latitudes.insert(std::lround(std::asin(std::fabs(a.z)) * 180.0 / std::numbers::pi * 1000.0));
            } else {
                ++meridians;
                EXPECT_GT(std::fabs(a.z), std::fabs(b.z) - 1e-6f);  // from the upper latitude towards the equator
                longitudes.insert(std::lround(std::atan2(a.y, a.x) * 180.0 / std::numbers::pi) % 360);
            }
        }
        EXPECT_EQ(rings, c.ringPieces);
        EXPECT_EQ(meridians, c.meridianPieces);
        if (c.bands == 16) {
            EXPECT_EQ(latitudes, c.ringLatitudesMilliDeg);
            EXPECT_EQ(longitudes.size(), 8u);  // eight meridians, none at the equator ring
        }
    }
}

} // namespace

namespace {

TEST(DebugShapesTest, SplineParametersFromSegmentsOrLength)
{
    struct Case {
        int32_t segments, length;
        std::vector<int32_t> params;
    } cases[] = {
        {3, 0, {0, 2048, 4096}},
        {1, 500, {0}},            // one segment has no step: the start only
        {0, 500, {}},
        {-1, 450, {0, 1365, 2730, 4096}},  // length / 100
        {-1, 150, {0, 4096}},     // at least two
        {-1, 0, {}},              // nothing for a spline of length 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(GX::DebugSplineParameters(c.segments, c.length), c.params) << c.segments << " " << c.length;
}

} // namespace
