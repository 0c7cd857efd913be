// Tests of the script debug shape lists: the height rule with and without a terrain, the vector offset and its 2-D form, spline sampling, terrain rectangles and circles, and clearing.
#include "Gx/Debug/gxDebugDrawLists.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "support/TerrainDouble.h"

namespace {

// Feeds the script debug shape lists and compares their snapshots with hand-worked points. The
// lists and the vector offset are process-wide, so the fixture puts them into a known state before
// and after each test. Add resolves heights when a shape is added, from the terrain it is given or
// without one when the pointer is null, and then applies the offset in force. Vectors are stored
// in integer world units, while polylines are stored in renderer units, a hundredth of those.
class DebugListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the lists leaves the offset alone, so it needs its own reset. The height of 10
        // enters the expected values of the tests below.
        GX::DbgClearAll();
        GX::SetDbgVectorOffset(TAV::Point(0, 0, 10));
    }
    // The same reset again, because tests leave shapes behind and one of them changes the offset.
    void TearDown() override { SetUp(); }
    // Ground 100, water 250 where x is negative.
    TEST::TerrainDouble m_Terrain{10000, 10000, [](const TAV::Point&) { return 100; },
                                  [](const TAV::Point& p) { return p.x < 0 ? 250 : 0; }};
};

TEST_F(DebugListsTest, VectorHeightAndOffsetRules)
{
    // A start z of INT_MAX means no height was given; an offset z of INT_MAX means the result is
    // to have none.
    struct Case {
        const char* szName;
        bool bTerrain;
        TAV::Point offset, start, vector;
        TAV::Point storedStart, storedVector;
    };
    // First case: (1, 2) plus (5, 6) gives (6, 8), and the ground of 100 beats the water of 0, so
    // z is 100 + 10 = 110. In the second, x is negative and the water of 250 wins, giving 260. A
    // given height skips the terrain: 40 + 10 = 50.
    const Case cases[] = {
        {"ground height plus offset", true, {5, 6, 10}, {1, 2, INT_MAX}, {0, 0, 7}, {6, 8, 110}, {0, 0, 7}},
        {"water above ground", true, {0, 0, 10}, {-1, 2, INT_MAX}, {0, 0, 0}, {-1, 2, 260}, {0, 0, 0}},
        {"given height kept", true, {0, 0, 10}, {1, 2, 40}, {0, 0, 0}, {1, 2, 50}, {0, 0, 0}},
        {"no terrain: height 0", false, {0, 0, 10}, {1, 2, INT_MAX}, {0, 0, 0}, {1, 2, 10}, {0, 0, 0}},
        {"2-D offset keeps INT_MAX", true, {3, 0, INT_MAX}, {1, 2, INT_MAX}, {0, 0, 0}, {4, 2, INT_MAX}, {0, 0, 0}},
        {"vector z INT_MAX is 0", true, {0, 0, 10}, {1, 2, 0}, {9, 9, INT_MAX}, {1, 2, 10}, {9, 9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::DbgClearAll();
        GX::SetDbgVectorOffset(c.offset);
        GX::DbgVectorsRenderable::Get().Add(c.bTerrain ? &m_Terrain : nullptr, c.start, c.vector, 0xFF00FF00u);
        const std::vector<GX::DbgVector> v = GX::DbgVectorsRenderable::Get().Snapshot();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].start.x, c.storedStart.x);
        EXPECT_EQ(v[0].start.y, c.storedStart.y);
        EXPECT_EQ(v[0].start.z, c.storedStart.z);
        EXPECT_EQ(v[0].vector.z, c.storedVector.z);
        EXPECT_EQ(v[0].color, 0xFF00FF00u);
    }
}

TEST_F(DebugListsTest, SplineSamplesAndSegmentRules)
{
    // A straight 2-D spline about 1050 long along x (-1 segments: 10 points).
    const TAV::BS3Spline s{TAV::Point(0, 0), TAV::Point(350, 0), TAV::Point(700, 0), TAV::Point(1050, 0)};
    struct Case {
        int32_t nSegments;
        bool bTerrain;
        size_t uPoints;
    };
    // A positive count is the number of points, so 1 stores just the start. With -1 the length
    // decides: about 1050 units give 10 points. Without a terrain nothing is stored, whatever the
    // count.
    const Case cases[] = {{5, true, 5}, {1, true, 1}, {-1, true, 10}, {5, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nSegments);
        GX::DbgClearAll();
        GX::DbgSplinesRenderable::Get().Add(c.bTerrain ? &m_Terrain : nullptr, c.nSegments, s, 1);
        const std::vector<GX::DbgPolyline> lines = GX::DbgSplinesRenderable::Get().Snapshot();
        if (c.uPoints == 0) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].points.size(), c.uPoints);
        EXPECT_FLOAT_EQ(lines[0].points.front().x, 0.0f);
        EXPECT_FLOAT_EQ(lines[0].points.front().z, 1.1f) << "ground 100 plus offset 10, renderer units";
        // A single point is the curve's start. With more, the last must lie at its end, 1050 *
        // 0.01 = 10.5, within the tolerance of sampling.
        if (c.uPoints > 1) {
            EXPECT_NEAR(lines[0].points.back().x, 10.5f, 0.02f);
        }
    }
}

TEST_F(DebugListsTest, PolygonsRectanglesAndCircles)
{
    const TAV::Point poly[2] = {TAV::Point(100, 200, INT_MAX), TAV::Point(300, 400, 5)};
    // The count of 0 must add nothing, so the snapshot below holds just the second polygon.
    GX::DbgPolygonesRenderable::Get().Add(nullptr, 0, poly, 1);
    GX::DbgPolygonesRenderable::Get().Add(nullptr, 2, poly, 1);
    std::vector<GX::DbgPolyline> lines = GX::DbgPolygonesRenderable::Get().Snapshot();
    ASSERT_EQ(lines.size(), 1u) << "a count below 1 adds nothing";
    EXPECT_FLOAT_EQ(lines[0].points[0].z, 0.1f) << "no terrain: height 0";
    // The given height is kept and raised by the offset: (5 + 10) * 0.01 = 0.15. The vertex before
    // it has no height and no terrain, so it starts from 0 and ends at 0.1.
    EXPECT_FLOAT_EQ(lines[0].points[1].z, 0.15f);

    GX::DbgTerrainRectRenderable::Get().Add(nullptr, 1, TAV::Point(0, 0), TAV::Point(1000, 500));
    EXPECT_TRUE(GX::DbgTerrainRectRenderable::Get().Snapshot().empty()) << "needs a terrain";
    GX::DbgTerrainRectRenderable::Get().Add(&m_Terrain, 1, TAV::Point(0, 0), TAV::Point(1000, 500));
    lines = GX::DbgTerrainRectRenderable::Get().Snapshot();
    ASSERT_EQ(lines.size(), 1u);
    // Sides of 1000 and 500 give 10 and 5 points, each twice, and the first point is repeated to
    // close the outline: 31.
    EXPECT_EQ(lines[0].points.size(), 10u + 5u + 10u + 5u + 1u) << "every 100 units, closed";
    EXPECT_FLOAT_EQ(lines[0].points.back().x, lines[0].points.front().x);

    struct CircleCase {
        int32_t nRadius, nSegments;
        size_t uPoints;
    };
    // Radius 0 adds nothing. With -1 the circumference decides: 2 * pi * 700 is about 4398, which
    // fits 44 points 100 units apart. Radius 30 would give fewer than 3 and is raised to 3, as is
    // a request for 1. The count has no extra closing point, unlike the rectangle's.
    const CircleCase circles[] = {{0, 8, 0}, {700, -1, 44}, {30, -1, 3}, {100, 1, 3}, {100, 12, 12}};
    for (const CircleCase& c : circles) {
        SCOPED_TRACE(testing::Message() << c.nRadius << " " << c.nSegments);
        GX::DbgClearAll();
        GX::DbgTerrainCircleRenderable::Get().Add(&m_Terrain, c.nRadius, TAV::Point(1000, 1000), 1, c.nSegments);
        lines = GX::DbgTerrainCircleRenderable::Get().Snapshot();
        EXPECT_EQ(lines.empty() ? 0u : lines[0].points.size(), c.uPoints);
        if (!lines.empty()) {
            // The centre (1000, 1000) is (10, 10) in renderer units, so the first point must lie
            // the scaled radius away from it.
            EXPECT_NEAR(std::hypot(lines[0].points[0].x - 10.0f, lines[0].points[0].y - 10.0f), c.nRadius * 0.01f, 0.02f);
        }
    }
}

TEST_F(DebugListsTest, ClearAllEmptiesEveryList)
{
    const TAV::Point poly[1] = {TAV::Point(1, 1, 1)};
    GX::DbgVectorsRenderable::Get().Add(&m_Terrain, TAV::Point(0, 0, 0), TAV::Point(1, 1, 1), 1);
    GX::DbgPolygonesRenderable::Get().Add(&m_Terrain, 1, poly, 1);
    GX::DbgTerrainCircleRenderable::Get().Add(&m_Terrain, 100, TAV::Point(0, 0), 1, 4);
    GX::DbgClearAll();
    EXPECT_TRUE(GX::DbgVectorsRenderable::Get().Snapshot().empty());
    EXPECT_TRUE(GX::DbgPolygonesRenderable::Get().Snapshot().empty());
    EXPECT_TRUE(GX::DbgTerrainCircleRenderable::Get().Snapshot().empty());
    EXPECT_EQ(GX::GetDbgVectorOffset().z, 10) << "the offset is not a list";
}

}  // namespace
