// Tests of ground intersection: every sampler and mode against dense sampling, the designed edge cases, the root search between two points and ship lines over pass cells.
#include "Orb/Terrain/Terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

using ORB::Terrain;
using TAV::Vec3f;

constexpr int kRay = 0, kSegment = 8;

// A 33 x 33 vertex terrain (9600 x 9600 units), flat and dry unless a test shapes it.
class TerrainRay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_t.Init(33, 33), nullptr);
        m_t.ClearAll();
    }
    uint16_t& H(int x, int y) { return m_t.m_pHeightMap[y * 33 + x]; }
    void Flat(uint16_t h) { std::fill(m_t.m_pHeightMap, m_t.m_pHeightMap + 33 * 33, h); }

    Terrain m_t;
};

TEST_F(TerrainRay, VerticalSegmentsNeedEndsOnBothSides)
{
    Flat(300);
    Vec3f out{};
    ASSERT_TRUE(m_t.GetIntersection(kSegment, Vec3f{1000.5f, 2000.5f, 1000}, Vec3f{0, 0, -2000}, &out));
    EXPECT_EQ(out.x, 1000.5f);
    EXPECT_EQ(out.y, 2000.5f);
    EXPECT_EQ(out.z, 300.0f);
    EXPECT_FALSE(m_t.GetIntersection(kSegment, Vec3f{1000, 2000, 300}, Vec3f{0, 0, -2000}, &out));
    EXPECT_FALSE(m_t.GetIntersection(kSegment, Vec3f{1000, 2000, 1000}, Vec3f{0, 0, -500}, &out));
    // The same straight down as a ray ends on the ground too.
    ASSERT_TRUE(m_t.GetIntersection(kRay, Vec3f{1000, 2000, 1000}, Vec3f{0, 0, -1}, &out));
    EXPECT_NEAR(out.z, 300.0f, 0.1f);
}

TEST_F(TerrainRay, ShortRaysRaysOffTheMapAndNonFiniteInputsGiveFalse)
{
    Flat(300);
    const float fInf = std::numeric_limits<float>::infinity(), fNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Vec3f S, D;
        int nFlags;
    } cases[] = {
        {{500, 500, 1000}, {0.03f, 0, -0.04f}, kRay},   // length 0.05
        {{500, 500, 1000}, {-1, 0, 0}, kRay},           // leaves the map above the ground
        {{500, 500, 1000}, {0, 0, 1}, kRay},            // climbs for ever
        {{500, 500, 100}, {0, 0, -1}, kRay},            // stays underground
        {{fNaN, 500, 1000}, {1, 0, -1}, kRay},
        {{500, 500, 1000}, {fInf, 0, -1}, kSegment},
        {{500, 500, fInf}, {0, 0, -1}, kRay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S.x << " " << c.D.x << " " << c.D.z);
        Vec3f out{};
        EXPECT_FALSE(m_t.GetIntersection(c.nFlags, c.S, c.D, &out));
    }
}

TEST_F(TerrainRay, SegmentsEndBeforeAHillThatRaysStillMeet)
{
    // A ridge of 1000 at vertex columns 20..22 (x 6000..6600).
    Flat(0);
    for (int y = 0; y < 33; ++y)
        for (int x = 20; x <= 22; ++x)
            H(x, y) = 1000;
    const Vec3f S{1000, 4800, 500}, D{3000, 0, 0};
    Vec3f out{};
    EXPECT_FALSE(m_t.GetIntersection(kSegment, S, D, &out));
    ASSERT_TRUE(m_t.GetIntersection(kRay, S, D, &out));
    // The ridge's flank rises 1000 over x 5700..6000; at the sampled x 5850 it is exactly 500,
    // so the ray is first below it at 5851.
    EXPECT_NEAR(out.x, 5851.0f, 0.1f);
    EXPECT_NEAR(out.z, 500.0f, 0.5f);
    // A segment long enough finds the same point.
    Vec3f seg{};
    ASSERT_TRUE(m_t.GetIntersection(kSegment, S, Vec3f{6000, 0, 0}, &seg));
    EXPECT_NEAR(seg.x, out.x, 0.1f);
}

TEST_F(TerrainRay, ARayStartingUndergroundClimbsOutFirst)
{
    Flat(300);
    for (int y = 0; y < 33; ++y)
        for (int x = 20; x <= 22; ++x)
            H(x, y) = 1000;
    Vec3f out{};
    ASSERT_TRUE(m_t.GetIntersection(kRay, Vec3f{1500, 4800, 100}, Vec3f{6000, 0, 300}, &out));
    // Above the ground from x 5500 (z 300); z = 310 + (x - 5700) / 20 meets the flank
    // 300 + (x - 5700) * 7 / 3 at x 5704.4.
    EXPECT_NEAR(out.x, 5704.4f, 1.0f);
    EXPECT_NEAR(out.z, 310.2f, 0.1f);
}

// The first point along the ray, in steps of 0.25 units, where it is below the ground.
template <class Ground>
bool DenseHit(const Ground& ground, const Vec3f& S, const Vec3f& D, float fMaxT, Vec3f* pOut)
{
    const float fLen = std::sqrt(D.Length2());
    for (float t = 0; t <= fMaxT; t += 0.25f / fLen) {
        const Vec3f p = S + D * t;
        if (p.z < float(ground(int(p.x), int(p.y)))) {
            *pOut = p;
            return true;
        }
    }
    return false;
}

TEST_F(TerrainRay, EverySamplerAndModeMatchesDenseSampling)
{
    // Rolling ground of 0..200 with water in one corner; the rays descend faster than any
    // slope, so each meets the ground once.
    std::mt19937 random(21);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            H(x, y) = uint16_t(100 + 100 * std::sin(x * 0.7) * std::cos(y * 0.5));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            m_t.m_pWaterHeightMap[y * m_t.GetWMapWidth() + x] = 150;
    const struct {
        int nFlags;
        const char* szName;
    } samplers[] = {{0, "terrain"}, {3, "surface"}, {4, "vertex"}, {16, "walkable"}};
    const ORB::SurfaceHeightSampler surface{&m_t};
    const ORB::VertexHeightSampler vertex{&m_t};
    for (const auto& s : samplers) {
        const std::function<int(int, int)> ground = [&](int x, int y) {
            switch (s.nFlags) {
            case 3: return surface(x, y);
            case 4: return vertex(x, y);
            case 16: return 0;
            default: return m_t.GetHeight(TAV::Point{x, y});
            }
        };
        for (int nCase = 0; nCase < 60; ++nCase) {
            SCOPED_TRACE(testing::Message() << s.szName << " case " << nCase);
            // Far enough from the edges for the step limit to allow three steps.
            const Vec3f S{float(1500 + random() % 6600), float(1500 + random() % 6600), float(400 + random() % 600)};
            const float a = float(random() % 628) / 100.0f;
            const Vec3f D{std::cos(a) * 300.0f, std::sin(a) * 300.0f, -float(400 + random() % 2000)};
            Vec3f expected{};
            ASSERT_TRUE(DenseHit(ground, S, D, 3.0f, &expected));
            Vec3f ray{}, seg{}, shortSeg{};
            ASSERT_TRUE(m_t.GetIntersection(s.nFlags | kRay, S, D, &ray));
            ASSERT_TRUE(m_t.GetIntersection(s.nFlags | kSegment, S, D * 3.0f, &seg));
            if (s.nFlags != 4) {
                EXPECT_LT(std::sqrt((ray - expected).Length2()), 2.0f);
                EXPECT_LT(std::sqrt((seg - expected).Length2()), 2.0f);
            } else {
                // The ray may cross the blocky heights more than once within one step: the
                // bisection ends on one of those crossings, from above to below.
                for (const Vec3f& hit : {ray, seg}) {
                    const float t = (hit - S).Dot(D) / D.Length2(), e = 0.5f / std::sqrt(D.Length2());
                    const Vec3f before = S + D * (t - e), after = S + D * (t + e);
                    EXPECT_GE(before.z, float(ground(int(before.x), int(before.y))));
                    EXPECT_LT(after.z, float(ground(int(after.x), int(after.y))));
                    EXPECT_GE(t, (expected - S).Dot(D) / D.Length2() - 2 * e);
                }
            }
            // A segment ending halfway to the ground meets nothing.
            const float fHalf = 0.5f * std::sqrt((expected - S).Length2() / D.Length2());
            EXPECT_FALSE(m_t.GetIntersection(s.nFlags | kSegment, S, D * fHalf, &shortSeg));
        }
    }
}

TEST_F(TerrainRay, VertexHeightsAreTheNearestVertexWithoutInterpolation)
{
    H(1, 1) = 500;
    const ORB::VertexHeightSampler vertex{&m_t};
    const struct {
        int x, y, h;
    } cases[] = {{300, 300, 500}, {150, 150, 500}, {449, 449, 500}, {450, 300, 0}, {149, 300, 0}, {-1000, -1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(vertex(c.x, c.y), c.h) << c.x << ", " << c.y;
    // The last vertex column and row lie beyond the clamped range.
    H(31, 31) = 77;
    EXPECT_EQ(vertex(INT32_MAX, INT32_MAX), 77);
}

TEST_F(TerrainRay, RootSearchBetweenAPointBelowAndOneAbove)
{
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            H(x, y) = uint16_t(x * 40);
    Vec3f out{};
    ASSERT_TRUE(m_t.IntersectRayWithObstacles(Vec3f{3000, 3000, 0}, Vec3f{1000, 3000, 2000}, &out));
    EXPECT_NEAR(out.z, float(m_t.GetHeight(TAV::Point{int(out.x), int(out.y)})), 0.5f);
    EXPECT_GT(out.x, 1000.0f);
    EXPECT_LT(out.x, 3000.0f);

    const struct {
        Vec3f below, above;
    } refused[] = {
        {{3000, 3000, 1000}, {1000, 3000, 2000}},  // both above
        {{3000, 3000, 0}, {1000, 3000, 10}},       // both below
        {{std::numeric_limits<float>::quiet_NaN(), 0, 0}, {1000, 3000, 2000}},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(m_t.IntersectRayWithObstacles(c.below, c.above, &out));

    // A cliff of 60000 over one tile: the search ends, on the ground.
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            H(x, y) = x > 10 ? 60000 : 0;
    ASSERT_TRUE(m_t.IntersectRayWithObstacles(Vec3f{3600, 3000, 100}, Vec3f{2700, 3000, 30000}, &out));
    EXPECT_EQ(out.z, float(m_t.GetHeight(TAV::Point{int(out.x), int(out.y)})));
}

TEST_F(TerrainRay, ShipLinesStopAtTheFirstCellWithoutWater)
{
    m_t.m_pWaterPassMap->Clear(false);
    m_t.m_pWaterPassMap->FillRowSpan(true, 0, 60, 10);
    TAV::Point blocked{};
    EXPECT_TRUE(m_t.LinePassableOnWater(TAV::Point{5 * 75, 10 * 75}, TAV::Point{50 * 75, 10 * 75}, &blocked));
    // One cell whatever it holds.
    EXPECT_TRUE(m_t.LinePassableOnWater(TAV::Point{80 * 75, 80 * 75}, TAV::Point{80 * 75 + 10, 80 * 75 + 10}, nullptr));
    // A land cell cuts the channel; forced passability opens it again.
    m_t.m_pWaterPassMap->Set(30, 10, false);
    EXPECT_FALSE(m_t.LinePassableOnWater(TAV::Point{5 * 75, 10 * 75}, TAV::Point{50 * 75, 10 * 75}, &blocked));
    EXPECT_EQ(blocked, (TAV::Point{30 * 75 + 37, 10 * 75 + 37}));
    m_t.m_pForcePassMap->Set(30, 10, true);
    EXPECT_TRUE(m_t.LinePassableOnWater(TAV::Point{5 * 75, 10 * 75}, TAV::Point{50 * 75, 10 * 75}, &blocked));
}

} // namespace
