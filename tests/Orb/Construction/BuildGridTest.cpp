// Tests of the build grids: rounding, the turned frame and its side rule, and the classification fills over small terrains at several angles.
#include "Orb/Construction/BuildGrid.h"

#include "Orb/Grid/Grid.h"
#include "Orb/Terrain/Terrain.h"
#include "support/ConstructionFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

namespace {

using TAV::Point;
using Cells = std::set<std::pair<int, int>>;

TEST(BuildGrid, RoundFixedHalvesAwayFromZero)
{
    const std::pair<int64_t, int32_t> cases[] = {{-6144, -2}, {6144, 2},  {2047, 0},  {2048, 1},
                                                 {-2047, 0},  {-2048, -1}, {-4096, -1}, {0, 0}};
    for (const auto& [v, expected] : cases)
        EXPECT_EQ(ORB::RoundFixed(v), expected) << v;
}

TEST(BuildGrid, AngleZeroIsTheIdentityAndTheSideCountsTheExclusiveMaximum)
{
    for (int32_t nAngle : {0, 21600, -21600, 43200}) {
        SCOPED_TRACE(nAngle);
        const ORB::CBuildGridTransform frame(153600, 153600, nAngle);
        EXPECT_EQ(frame.m_ptOffset, Point(0, 0));
        for (const Point& p : {Point(0, 0, 7), Point(153599, 42, 1000), Point(-300, 160000)}) {
            EXPECT_EQ(frame.ToGrid(p), p);
            EXPECT_EQ(frame.ToTerrain(p), p);
        }
        EXPECT_EQ(ORB::GetBuildGridExtent(frame, 600).GetSide(), 257);
        EXPECT_EQ(frame.GetExtension(2), 2);
    }
}

TEST(BuildGrid, TurnedFramesStartTheMapAtTheOriginAndTurnBack)
{
    for (int32_t nAngle : {2700, 5400, 10800, 16200, -2700, 1234}) {
        SCOPED_TRACE(nAngle);
        const ORB::CBuildGridTransform frame(38400, 19200, nAngle);
        const TAV::Box turned = frame.BoxToGrid(TAV::Box(Point(0, 0), Point(38399, 19199)));
        EXPECT_EQ(turned.min.x, 0);
        EXPECT_EQ(turned.min.y, 0);
        for (const Point& p : {Point(0, 0, 5), Point(38399, 19199, 5), Point(12345, 6789, 5)}) {
            const Point back = frame.ToTerrain(frame.ToGrid(p));
            EXPECT_LE(std::abs(back.x - p.x), 6) << p.x << "," << p.y;
            EXPECT_LE(std::abs(back.y - p.y), 6) << p.x << "," << p.y;
            EXPECT_EQ(back.z, 5);
        }
    }
    // Water grids extended by 2 tiles at 0 degrees shift by rnd(2 · (sin + cos)) at others.
    EXPECT_EQ(ORB::CBuildGridTransform(38400, 38400, 2700).GetExtension(2), 3);
    EXPECT_EQ(ORB::CBuildGridTransform(38400, 38400, 10800).GetExtension(2), -2);
}

class BuildGridFills : public TEST::ConstructionFixture {
protected:
    // The fills of a 17 x 17 vertex terrain (4800 units) with 600-unit cells.
    struct Grids {
        ORB::BaseGrid* ap[ORB::bgCount] = {};
        int32_t nSide = 0;
        ~Grids()
        {
            for (ORB::BaseGrid* p : ap)
                delete p;
        }
        Cells Marked(ORB::EBuildGrid e) const
        {
            Cells out;
            for (int r = 0; r < nSide; ++r)
                for (int c = 0; c < nSide; ++c)
                    if (ap[e]->GetInt(uint32_t(c + r * nSide)) > 0)
                        out.insert({c, r});
            return out;
        }
    };
    std::unique_ptr<Grids> Create(int32_t nAngle, const ORB::BuildGridSettings& s)
    {
        auto p = std::make_unique<Grids>();
        EXPECT_EQ(ORB::CreateBuildGrids(T(), nAngle, s, p->ap, p->nSide), nullptr);
        return p;
    }
    static ORB::BuildGridSettings Settings(int32_t nLand, int32_t nFlat, int32_t nSlight, int32_t nDepth, int32_t t = 600)
    {
        ORB::BuildGridSettings s;
        s.m_nTile = t;
        s.m_nLandZTolerance = nLand;
        s.m_nFlatZTolerance = nFlat;
        s.m_nSlightSlopeZTolerance = nSlight;
        s.m_nWaterDepth = nDepth;
        return s;
    }
    // Every cell 0..7 x 0..7: those with a vertex of the 4800-unit map in them.
    static Cells AllMapCells()
    {
        Cells out;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                out.insert({c, r});
        return out;
    }
};

TEST_F(BuildGridFills, OneVertexUnderWaterMarksLandOnlyThere)
{
    // Water 1500 at water vertex (1, 1) = world (600, 600): only that terrain vertex lies under
    // it; its neighbours read interpolated water below the ground at 1000.
    Water(1, 1) = 1500;
    auto g = Create(0, Settings(0, 0, 0, 0));
    EXPECT_EQ(g->nSide, 9);
    EXPECT_EQ(g->Marked(ORB::bgLand), (Cells{{1, 1}}));
    // Every cell with a vertex has one above the water; the ninth row and column have none.
    EXPECT_EQ(g->Marked(ORB::bgWater), AllMapCells());
    EXPECT_EQ(g->Marked(ORB::bgFlat), Cells{});
    for (ORB::EBuildGrid e : {ORB::bgBuilt, ORB::bgGhosts, ORB::bgShack, ORB::bgCliff})
        EXPECT_EQ(g->Marked(e), Cells{}) << ORB::g_aBuildGridNames[e];
}

TEST_F(BuildGridFills, SpreadsAgainstTheTolerances)
{
    // Vertex (4, 4) = world (1200, 1200) raised by 100: cell (2, 2) spreads 100.
    Height(4, 4) = 1100;
    struct Case {
        const char* szWhat;
        ORB::BuildGridSettings s;
        Cells land, flat, slight;
    };
    const Cells one{{2, 2}};
    const Case cases[] = {
        {"within every tolerance", Settings(100, 100, 100, 0), {}, {}, {}},
        {"beyond flat only", Settings(100, 50, 200, 0), {}, one, {}},
        {"beyond the slight slope", Settings(50, 50, 80, 0), one, one, one},
        {"flat above slight: flat follows slight", Settings(100, 300, 80, 0), {}, one, one},
        {"flat above slight, within both", Settings(100, 300, 200, 0), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        auto g = Create(0, c.s);
        EXPECT_EQ(g->Marked(ORB::bgLand), c.land);
        EXPECT_EQ(g->Marked(ORB::bgFlat), c.flat);
        EXPECT_EQ(g->Marked(ORB::bgSlightSlope), c.slight);
    }
}

TEST_F(BuildGridFills, DeepWaterFloodedAndForcedImpassableCells)
{
    FillWater(1500);
    // 500 of water everywhere: deep below 600, and every vertex is under water.
    auto g = Create(0, Settings(0, 0, 0, 600));
    EXPECT_EQ(g->Marked(ORB::bgDeepWater), AllMapCells());
    EXPECT_EQ(g->Marked(ORB::bgWater), Cells{});
    EXPECT_EQ(g->Marked(ORB::bgLand), AllMapCells());
    EXPECT_EQ(g->Marked(ORB::bgFlat), AllMapCells());
    EXPECT_EQ(g->Marked(ORB::bgSlightSlope), AllMapCells());
    EXPECT_EQ(Create(0, Settings(0, 0, 0, 500))->Marked(ORB::bgDeepWater), Cells{});

    // Dry land but one forced-impassable pass cell at the corner of build cell (3, 5).
    FillWater(0);
    T().GetForceImpassMap()->Set(3 * 600 / 75, 5 * 600 / 75, true);
    g = Create(0, Settings(0, 0, 0, 0));
    EXPECT_EQ(g->Marked(ORB::bgFlat), (Cells{{3, 5}}));
    EXPECT_EQ(g->Marked(ORB::bgSlightSlope), (Cells{{3, 5}}));
    EXPECT_EQ(g->Marked(ORB::bgLand), Cells{});
}

TEST_F(BuildGridFills, CellsWhoseCornerLiesOffTheMapStayClear)
{
    FillWater(1500);
    auto g = Create(2700, Settings(0, 0, 0, 0));
    const ORB::CBuildGridTransform frame(T(), 2700);
    const Cells flat = g->Marked(ORB::bgFlat);
    EXPECT_EQ(flat, g->Marked(ORB::bgSlightSlope));
    int nOnMap = 0;
    for (int r = 0; r < g->nSide; ++r)
        for (int c = 0; c < g->nSide; ++c) {
            const Point q = frame.ToTerrain(Point(c * 600, r * 600));
            const bool bOnMap = q.x >= 0 && q.y >= 0 && q.x < 4800 && q.y < 4800;
            nOnMap += bOnMap;
            EXPECT_EQ(flat.count({c, r}) == 1, bOnMap) << c << "," << r;
        }
    EXPECT_GT(nOnMap, 0);
    // Along the turned edges some cells hold flooded vertices although their corner lies off
    // the map: "land" marks them, "flat" does not.
    EXPECT_EQ(flat.count({0, 0}), 0u);
    int nLandOnly = 0;
    for (const auto& cell : g->Marked(ORB::bgLand))
        nLandOnly += flat.count(cell) == 0;
    EXPECT_GT(nLandOnly, 0);
}

TEST_F(BuildGridFills, EveryAngleMarksTheOneFloodedVertexOnce)
{
    // Quarter turns with a tile that divides the map put vertices on the turned box's edges;
    // none may address a cell outside the per-cell tables.
    Water(1, 1) = 1500;
    for (int32_t nAngle : {0, 2700, 5400, 10800, 16200, 21599}) {
        for (int32_t t : {300, 600, 700}) {
            SCOPED_TRACE(testing::Message() << nAngle << " / " << t);
            auto g = Create(nAngle, Settings(0, 0, 0, 0, t));
            const Cells land = g->Marked(ORB::bgLand);
            ASSERT_EQ(land.size(), 1u);
            const ORB::CBuildGridTransform frame(T(), nAngle);
            const Point cell = frame.ToGrid(Point(600, 600)) / t;
            EXPECT_EQ(*land.begin(), std::make_pair(cell.x, cell.y));
        }
    }
}

}  // namespace
