// Tests of terrain flattening: span rasterisation and clipping, plane targets, the vertex rules, the falloff, blocked marking, preparation and each terrain's own tables.
#include "Orb/Terrain/TerrainFlattening.h"

#include "support/RoadTerrainFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using TAV::Point;
namespace TF = ORB::TerrainFlattening;

// Runs terrain flattening on a small height map and compares heights, blocked marks, row spans and
// dirty boxes with worked values. Triangles are rasterised into spans of map vertices, a plane
// gives the target height at a vertex, and a vertex rule decides whether it is written and marked;
// the falloff then blends outward from the gathered spans. Spans and blocked map are shared
// working state that outlives one call, so tests reset or clear them where an earlier step would
// show through. Vertices lie 300 units apart, so vertex 20 is at 6000.
class TerrainFlattening : public TEST::RoadTerrainFixture {
protected:
    void SetUp() override
    {
        RoadTerrainFixture::SetUp();
        Prepare();
    }
    // A flat-topped square of two triangles over vertices c0..c1 x r0..r1 at height z.
    static std::vector<Point> Square(int c0, int r0, int c1, int r1, int z)
    {
        // Corners are map indices times 300, so the sides run exactly through vertices, and
        // vertices on a side count as covered: Square(10, 10, 14, 14, z) shapes columns and rows
        // 10 to 14 inclusive.
        const Point a(c0 * 300, r0 * 300, z), b(c1 * 300, r0 * 300, z), c(c1 * 300, r1 * 300, z), d(c0 * 300, r1 * 300, z);
        return {a, b, c, a, c, d};
    }
};

TEST_F(TerrainFlattening, PreparedTablesFitTheHeightMapAndBlockedSidesRoundUpTo32)
{
    EXPECT_EQ(TF::Spans().Rows(), kSide);
    EXPECT_EQ(TF::TriangleSpans().Rows(), kSide);
    ASSERT_NE(TF::g_pBlockedMap, nullptr);
    // The last vertex is 64, so a side has 65 vertices and needs three steps of 32, hence 96.
    EXPECT_EQ(TF::g_pBlockedMap->m_nWidth, 96u);
    EXPECT_EQ(TF::g_pBlockedMap->m_nHeight, 96u);
    EXPECT_EQ(TF::g_pBlockedMap->GetClassTag(), TAV::ClassTag("tbgr"));
    EXPECT_EQ(TF::g_pBlockedMap->m_szName, nullptr);
    // A position outside the map reads as unblocked, below zero as well as past the last column.
    EXPECT_FALSE(TF::IsBlocked(-1, 0));
    EXPECT_FALSE(TF::IsBlocked(200, 3));

    // The same terrain again keeps the marks; a new serial rebuilds them.
    TF::g_pBlockedMap->Set(3, 4, true);
    Prepare();
    EXPECT_TRUE(TF::IsBlocked(3, 4));
    // The serial tells Prepare that its kept marks are out of date. The mark set by hand
    // disappears because nothing on this map produces it again.
    m_pTerrain->m_nSerial += 1;
    Prepare();
    EXPECT_FALSE(TF::IsBlocked(3, 4));
}

TEST_F(TerrainFlattening, PrepareMarksRoadsAndCrossroadsOfTheMap)
{
    AddRoad({Point(3000, 6000), Point(7000, 6000), Point(11000, 6000), Point(15000, 6000)});
    AddCrossroad({Point(9000, 12000), Point(10200, 12000), Point(10200, 13200), Point(9000, 13200)}, {});
    // SetUp has already prepared this terrain, so the new road and crossroad are picked up only
    // once the serial changes.
    m_pTerrain->m_nSerial += 1;
    Prepare();
    EXPECT_TRUE(TF::IsBlocked(30, 20));   // under the road line
    // Row 18 is at y 5400, exactly 600 from the line at 6000, so the half width is inclusive. Row
    // 25 is at 7500, 1500 away.
    EXPECT_TRUE(TF::IsBlocked(30, 18));   // within half its 1200 width
    EXPECT_FALSE(TF::IsBlocked(30, 25));  // beyond it
    EXPECT_TRUE(TF::IsBlocked(32, 42));   // inside the crossroad
    EXPECT_FALSE(TF::IsBlocked(20, 42));
}

TEST_F(TerrainFlattening, PointCoverAddsEveryVertexOfItsCell)
{
    const struct {
        Point p;
        std::vector<std::pair<int, int>> cells;  // (row, col)
    } cases[] = {
        {Point(600, 900), {{3, 2}}},
        {Point(650, 900), {{3, 2}, {3, 3}}},
        {Point(600, 950), {{3, 2}, {4, 2}}},
        {Point(650, 950), {{3, 2}, {3, 3}, {4, 2}, {4, 3}}},
        {Point(19150, 950), {{3, 63}, {3, 64}, {4, 63}, {4, 64}}},
        {Point(19500, 19500), {}},  // beyond the last vertex: clipped
    };
    // A coordinate on a multiple of 300 takes one column or row, one in between takes both
    // neighbours. For (650, 900), 650 / 300 leaves a remainder and gives columns 2 and 3, while
    // 900 gives row 3 alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        TF::Spans().Reset();
        TF::Spans().AddPointCover(c.p);
        int nCells = 0;
        for (int r = 0; r < kSide; ++r)
            if (!TF::Spans().IsRowEmpty(r))
                nCells += TF::Spans().m_max[r] - TF::Spans().m_min[r] + 1;
        // The total must match as well as the bounds below, otherwise a span that is too wide
        // would still pass.
        EXPECT_EQ(nCells, int(c.cells.size()));
        for (auto [r, col] : c.cells) {
            EXPECT_LE(TF::Spans().m_min[r], col);
            EXPECT_GE(TF::Spans().m_max[r], col);
        }
    }
}

TEST_F(TerrainFlattening, EdgesLeavingTheMapAreClippedAndEmptyTablesHaveNoBounds)
{
    TF::Spans().Reset();
    int32_t c0, r0, c1, r1;
    TF::Spans().GetBounds(c0, r0, c1, r1);
    // An empty table gives inverted bounds, minimum above maximum, so they must not be used as a
    // range without a check.
    EXPECT_EQ(c0, INT_MAX);
    EXPECT_EQ(r0, INT_MAX);
    EXPECT_EQ(c1, INT_MIN);
    EXPECT_EQ(r1, INT_MIN);

    // The first edge starts at column 60 of row 10 and is cut at column 64. The second runs along
    // column 2 from row -10 to row 2 and is cut at row 0. Together they give columns 2 to 64 and
    // rows 0 to 10.
    TF::Spans().AddEdge(Point(18000, 3000), Point(30000, 3000));
    TF::Spans().AddEdge(Point(600, -3000), Point(600, 600));
    TF::Spans().GetBounds(c0, r0, c1, r1);
    EXPECT_EQ(c0, 2);
    EXPECT_EQ(c1, 64);
    EXPECT_EQ(r0, 0);
    EXPECT_EQ(r1, 10);
}

TEST_F(TerrainFlattening, PlaneTargetsInMetres)
{
    const struct {
        const char* szName;
        Point a, b, c;
        int32_t x, y;
        uint16_t uExpected;
    } cases[] = {
        {"flat", Point(0, 0, 550), Point(3000, 0, 550), Point(0, 3000, 550), 900, 600, 550},
        {"slope in x", Point(0, 0, 1000), Point(3000, 0, 1300), Point(0, 3000, 1000), 1500, 0, 1150},
        {"below zero", Point(0, 0, -500), Point(3000, 0, -500), Point(0, 3000, -500), 300, 300, 0},
        {"vertical", Point(0, 0, 0), Point(3000, 0, 0), Point(0, 0, 900), 300, 300, 0},
        {"collinear", Point(0, 0, 500), Point(300, 300, 500), Point(600, 600, 500), 300, 300, 0},
        {"above 16 bits", Point(0, 0, 100000), Point(3000, 0, 100000), Point(0, 3000, 100000), 300, 300, 65535},
    };
    // Targets are clamped to the 16-bit range, and a triangle without area seen from above gives
    // 0. In the x slope the height grows by 300 over 3000 units, so x 1500 gives 1000 + 150 =
    // 1150.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // Float planes may land one unit below an exact height.
        EXPECT_NEAR(TF::PlaneTargetAt(TF::TrianglePlane(c.a, c.b, c.c), c.x, c.y), c.uExpected, 1);
    }
}

TEST_F(TerrainFlattening, VertexRulesRaiseLowerSetAndMark)
{
    const struct {
        TF::VertexRule rule;
        uint16_t uStart;
        uint16_t uExpected;
        bool bMarks;
    } cases[] = {
        {TF::VertexRule::kRaiseMark, 400, 500, true},  {TF::VertexRule::kRaiseMark, 600, 600, true},
        {TF::VertexRule::kLowerMark, 600, 500, true},  {TF::VertexRule::kLowerMark, 400, 400, true},
        {TF::VertexRule::kSetMark, 600, 500, true},    {TF::VertexRule::kRaise, 400, 500, false},
        {TF::VertexRule::kRaise, 600, 600, false},     {TF::VertexRule::kLower, 600, 500, false},
        {TF::VertexRule::kSet, 400, 500, false},       {TF::VertexRule::kCrossroad, 400, 500, true},
    };
    const std::vector<Point> square = Square(10, 10, 14, 14, 500);
    // A marking rule marks the vertex even when its height stays: kRaiseMark on 600 keeps 600 and
    // still blocks it.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.rule));
        SCOPED_TRACE(c.uStart);
        FillHeights([&](int, int) { return c.uStart; });
        // A mark left by the previous case would keep most rules from writing, and old spans could
        // widen the bounds checked below.
        TF::g_pBlockedMap->Clear(false);
        TF::Spans().Reset();
        TF::ApplyTriangles(square.data(), 2, c.rule);
        EXPECT_EQ(H(12, 12), c.uExpected);
        EXPECT_EQ(H(10, 14), c.uExpected);
        EXPECT_EQ(H(9, 12), c.uStart);
        EXPECT_EQ(TF::IsBlocked(12, 12), c.bMarks);
        // The touched rows are gathered for the falloff.
        int32_t c0, r0, c1, r1;
        TF::Spans().GetBounds(c0, r0, c1, r1);
        EXPECT_EQ(c0, 10);
        EXPECT_EQ(r0, 10);
        EXPECT_EQ(c1, 14);
        EXPECT_EQ(r1, 14);
    }
}

TEST_F(TerrainFlattening, BlockedVerticesKeepTheirHeightExceptUnderACrossroad)
{
    const std::vector<Point> square = Square(10, 10, 14, 14, 500);
    // The two set rules respect an existing mark whether or not they place marks themselves. The
    // unmarked vertex (11, 12) shows that the triangles were applied in each pass.
    for (TF::VertexRule rule : {TF::VertexRule::kSetMark, TF::VertexRule::kSet, TF::VertexRule::kCrossroad}) {
        SCOPED_TRACE(int(rule));
        FillHeights([](int, int) { return 100; });
        TF::g_pBlockedMap->Clear(false);
        TF::g_pBlockedMap->Set(12, 12, true);
        TF::ApplyTriangles(square.data(), 2, rule);
        EXPECT_EQ(H(12, 12), rule == TF::VertexRule::kCrossroad ? 500 : 100);
        EXPECT_EQ(H(11, 12), 500);
    }
}

TEST_F(TerrainFlattening, DegenerateTrianglesSetToZeroAndRaiseNothing)
{
    // Two corners share x and y, so from above the triangle is a line on row 10, columns 10 to 15.
    // Its vertices are still visited, but with a target of 0: raising leaves 300, setting writes
    // 0.
    const std::vector<Point> sliver = {Point(3000, 3000, 500), Point(4500, 3000, 500), Point(4500, 3000, 900)};
    FillHeights([](int, int) { return 300; });
    TF::ApplyTriangles(sliver.data(), 1, TF::VertexRule::kRaise);
    EXPECT_EQ(H(12, 10), 300);
    // kRaise places no mark, so the vertex is still open to the second rule.
    TF::ApplyTriangles(sliver.data(), 1, TF::VertexRule::kSet);
    EXPECT_EQ(H(12, 10), 0);
}

TEST_F(TerrainFlattening, TrianglesReachingPastTheMapShapeOnlyItsVertices)
{
    FillHeights([](int, int) { return 100; });
    // 18000 is vertex 60 and 40000 lies past the last vertex, so only columns and rows 60 to 64
    // are shaped.
    const std::vector<Point> square = {Point(18000, 18000, 700), Point(40000, 18000, 700), Point(40000, 40000, 700),
                                       Point(18000, 18000, 700), Point(40000, 40000, 700), Point(18000, 40000, 700)};
    TF::ApplyTriangles(square.data(), 2, TF::VertexRule::kSetMark);
    EXPECT_EQ(H(64, 64), 700);
    EXPECT_EQ(H(60, 60), 700);
    EXPECT_EQ(H(59, 59), 100);
    EXPECT_EQ(TF::SmoothBorder(3).IsEmpty(), false);
}

TEST_F(TerrainFlattening, FalloffBlendsThreeFifthsInnerTwoFifthsOuter)
{
    FillHeights([](int, int) { return 1000; });
    const std::vector<Point> square = Square(20, 20, 30, 30, 2000);
    // The arguments are primary triangles, secondary triangles, their two counts and the falloff
    // radius, here 3.
    TF::FlattenTerrainOperation<1> op(square.data(), nullptr, 2, 0, 3, nullptr);
    op.Apply();
    EXPECT_EQ(H(25, 25), 2000);
    // Outward along row 25: each vertex blends its inner neighbour (already blended) with its outer one.
    const int h1 = (3 * 2000 + 2 * 1000) / 5;
    // In numbers, h1 is (6000 + 2000) / 5 = 1600 and h2 is (4800 + 2000) / 5 = 1360. Working from
    // the inside outward matters, since h2 builds on h1.
    const int h2 = (3 * h1 + 2 * 1000) / 5;
    EXPECT_EQ(H(31, 25), h1);
    EXPECT_EQ(H(32, 25), h2);
    EXPECT_EQ(H(33, 25), 1000);  // seeds reach radius vertices past the span's second-last column
    EXPECT_EQ(H(19, 25), h1);
    EXPECT_EQ(H(18, 25), h2);
    EXPECT_EQ(H(25, 31), h1);  // the vertical pass carries the square's own edge row outward
    EXPECT_EQ(H(25, 32), h2);
    const TAV::Box dirty = m_pTerrain->TakeHeightDirtyBox();
    // The reported area is the square widened by the radius: 20 - 3 = 17 to 30 + 3 = 33, even
    // though column 33 keeps its height on row 25.
    EXPECT_EQ(dirty.min.x, 17 * 300);
    EXPECT_EQ(dirty.max.x, 33 * 300);
}

TEST_F(TerrainFlattening, RadiusZeroBlendsNothing)
{
    FillHeights([](int, int) { return 1000; });
    const std::vector<Point> square = Square(20, 20, 30, 30, 2000);
    TF::FlattenTerrainOperation<1> op(square.data(), nullptr, 2, 0, 0, nullptr);
    op.Apply();
    EXPECT_EQ(H(31, 25), 1000);
    EXPECT_EQ(H(25, 31), 1000);
    EXPECT_EQ(H(30, 30), 2000);
}

TEST_F(TerrainFlattening, SecondFlattenChangesNothingUntilCleared)
{
    FillHeights([](int, int) { return 1000; });
    const std::vector<Point> low = Square(20, 20, 30, 30, 1500);
    const std::vector<Point> high = Square(20, 20, 30, 30, 2500);
    auto flatten = [](const std::vector<Point>& tris) {
        // Only the spans are reset. The blocked map stays, so the high pass meets the marks of the
        // low one.
        TF::Spans().Reset();
        TF::FlattenTerrainOperation<1> op(tris.data(), nullptr, 2, 0, 0, nullptr);
        op.Apply();
    };
    flatten(low);
    EXPECT_EQ(H(25, 25), 1500);
    flatten(high);
    EXPECT_EQ(H(25, 25), 1500);
    TF::MarkTriangles(high.data(), 2, false);
    EXPECT_FALSE(TF::IsBlocked(25, 25));
    flatten(high);
    EXPECT_EQ(H(25, 25), 2500);
}

TEST_F(TerrainFlattening, VisibleModeNeverMarksAndAppliesEveryTriangle)
{
    FillHeights([](int, int) { return 1000; });
    // Two triangles over the same vertices: the later one wins when nothing is marked.
    std::vector<Point> tris = Square(20, 20, 30, 30, 1500);
    const std::vector<Point> second = Square(20, 20, 30, 30, 1700);
    tris.insert(tris.end(), second.begin(), second.end());
    // With template argument 0 nothing is marked and both squares are written in turn. With
    // argument 1 the first square blocks its vertices, so the second, at 1700, is skipped.
    TF::FlattenTerrainOperation<0> visible(tris.data(), nullptr, 4, 0, 0, nullptr);
    visible.Apply();
    EXPECT_EQ(H(25, 25), 1700);
    EXPECT_FALSE(TF::IsBlocked(25, 25));

    FillHeights([](int, int) { return 1000; });
    TF::Spans().Reset();
    TF::FlattenTerrainOperation<1> marked(tris.data(), nullptr, 4, 0, 0, nullptr);
    marked.Apply();
    EXPECT_EQ(H(25, 25), 1500);
    EXPECT_TRUE(TF::IsBlocked(25, 25));
}

TEST_F(TerrainFlattening, PrimaryRaisesAndSecondaryLowers)
{
    FillHeights([](int c, int) { return c < 25 ? 1000 : 3000; });
    // The left square lies on ground at 1000 and is raised to 2000, the right one on ground at
    // 3000 and is lowered to 2000.
    const std::vector<Point> minHeight = Square(20, 20, 24, 24, 2000);
    const std::vector<Point> maxHeight = Square(26, 20, 30, 24, 2000);
    TF::FlattenTerrainOperation<1> op(minHeight.data(), maxHeight.data(), 2, 2, 0, nullptr);
    op.Apply();
    EXPECT_EQ(H(22, 22), 2000);
    EXPECT_EQ(H(28, 22), 2000);
    // Raise never lowers and lower never raises.
    FillHeights([](int c, int) { return c < 25 ? 3000 : 1000; });
    // Without this the heights below would stay merely because their vertices are blocked, and the
    // raise and lower rules would go untested.
    TF::g_pBlockedMap->Clear(false);
    TF::Spans().Reset();
    op.Apply();
    EXPECT_EQ(H(22, 22), 3000);
    EXPECT_EQ(H(28, 22), 1000);
}

TEST_F(TerrainFlattening, RestoreOnlyReportsTheArea)
{
    FillHeights([](int, int) { return 1000; });
    (void)m_pTerrain->TakeHeightDirtyBox();
    TF::Spans().Reset();
    const std::vector<Point> square = Square(20, 20, 30, 30, 2000);
    TF::Spans().AddEdge(square[0], square[1]);
    TF::Spans().AddEdge(square[1], square[2]);
    TF::Spans().AddEdge(square[0], square[2]);
    // RestoreArea works from the gathered spans, here one triangle's outline. It writes neither
    // heights nor marks and reports the bounds widened by its argument: 20 - 2 = 18.
    TF::RestoreArea(2);
    EXPECT_EQ(H(25, 25), 1000);
    EXPECT_FALSE(TF::IsBlocked(25, 25));
    const TAV::Box dirty = m_pTerrain->TakeHeightDirtyBox();
    EXPECT_EQ(dirty.min.x, 18 * 300);
    EXPECT_EQ(dirty.min.y, 18 * 300);
}

}  // namespace

// Spans() and RoadParams() follow the terrain prepared last, while the tables themselves belong to
// each terrain through m_pFlattening.
TEST_F(TerrainFlattening, EachRealmsTerrainKeepsItsOwnTables)
{
    TF::Spans().Reset();
    // AddCell takes the row first, unlike H and IsBlocked, which take the column first.
    TF::Spans().AddCell(5, 7);
    TF::RoadParams().emplace(Point(300, 300), 12);
    TF::SpanTable* pFirst = &TF::Spans();

    // A second realm with a smaller terrain beside the first.
    auto pOther = std::make_unique<ORB::Realm>();
    ORB::ITerrain* pAdapter = ORB::CreateTerrainAdapter();
    // The realm owns the adapter through m_pOwnedTerrain and also refers to it through m_pTerrain,
    // so both are set.
    pOther->m_pOwnedTerrain.reset(pAdapter);
    pOther->m_pTerrain = pAdapter;
    ORB::Terrain* pOtherTerrain = ORB::GetLoadedTerrain(pAdapter);
    ASSERT_EQ(pOtherTerrain->Init(33, 33), nullptr);
    TF::Prepare(pOtherTerrain, pOther.get());
    EXPECT_NE(&TF::Spans(), pFirst);
    EXPECT_EQ(TF::Spans().Rows(), 33);
    EXPECT_TRUE(TF::Spans().IsRowEmpty(5));
    EXPECT_TRUE(TF::RoadParams().empty());
    TF::Spans().AddCell(9, 2);

    // The first terrain's tables hold what was written to them.
    ASSERT_NE(m_pTerrain->m_pFlattening, nullptr);
    const TF::WorkTables& first = *m_pTerrain->m_pFlattening;
    EXPECT_EQ(first.m_spans.m_min[5], 7);
    EXPECT_EQ(first.m_spans.m_max[5], 7);
    EXPECT_TRUE(first.m_spans.IsRowEmpty(9));
    EXPECT_EQ(first.m_roadParams.size(), 1u);

    // Once the prepared terrain goes, the tables of no rows stand in until the next Prepare.
    pOther.reset();
    EXPECT_EQ(TF::Spans().Rows(), 0);
    EXPECT_TRUE(TF::RoadParams().empty());
    Prepare();
    // The first terrain kept its tables meanwhile, so preparing it again selects the same object
    // instead of making a new one.
    EXPECT_EQ(&TF::Spans(), pFirst);
    EXPECT_EQ(TF::Spans().Rows(), kSide);
}
