// Tests of the pass-cell geometry: cells and centres, distances, the nearest passable cell, the cell walks, the path line test, path runs and the scaling into a ring.
#include "Orb/Movement/CellGeometry.h"

#include "support/PathGridFixture.h"

#include <climits>
#include <vector>

namespace {

using ORB::PassCell;
using TAV::Point;

// Tests the cell arithmetic that path searching and smoothing build on, with each case drawn as a
// small picture where one character is one cell of 75 by 75 units. The tests go from single cells
// to distances, then to searches and walks over cells, and last to line tests that read the drawn
// ground. Expected values are written out in full because the order of visits and the direction of
// rounding are part of what callers get.
class CellGeometry : public TEST::PathGridFixture {
protected:
    // Every cell blocked but the listed ones.
    void OnlyPassable(std::initializer_list<PassCell> cells)
    {
        Draw({});
        for (const PassCell& c : cells) {
            T().m_pLandPassMap->Set(c.x, c.y, true);
            T().m_pWideLandPassMap->Set(c.x, c.y, true);
        }
    }
    static std::vector<PassCell> Walk(PassCell from, PassCell to)
    {
        std::vector<PassCell> cells;
        // The callback accepts each cell, so the walk runs on to its end and records the whole
        // line.
        ORB::CellLineTest(from, to, [&](const PassCell& c) {
            cells.push_back(c);
            return true;
        });
        return cells;
    }
};

TEST_F(CellGeometry, CellsAndCentres)
{
    // A cell index is the coordinate divided by 75 and rounded down, so 74 is still in cell 0, 75
    // starts cell 1 and 149 is the last unit of cell 1. The height plays no part.
    EXPECT_EQ(ORB::CellOf(Point(0, 0)), (PassCell{0, 0}));
    EXPECT_EQ(ORB::CellOf(Point(74, 149, 500)), (PassCell{0, 1}));
    EXPECT_EQ(ORB::CellOf(Point(75, 150)), (PassCell{1, 2}));
    EXPECT_EQ(ORB::CellOf(TAV::ptInvalidPos), ORB::kInvalidCell);
    // A centre lies 37 units into its cell: 2 x 75 + 37 = 187 and 3 x 75 + 37 = 262. Cells carry
    // no height, so the point gets the invalid one. The invalid cell and the invalid position map
    // to each other in both directions.
    EXPECT_EQ(ORB::CellCentre(PassCell{2, 3}), Point(187, 262, TAV::nInvalidZ));
    EXPECT_EQ(ORB::CellCentre(ORB::kInvalidCell), TAV::ptInvalidPos);
    Draw({"#r."});
    EXPECT_EQ(ORB::CellCostKind(Config(), PassCell{1, 0}), 0);
    EXPECT_EQ(ORB::CellCostKind(Config(), PassCell{2, 0}), 4);
}

TEST_F(CellGeometry, OctileAndChebyshevDistances)
{
    // The octile distance is the longer axis, plus the diagonal steps at about 1.41 each rounded
    // down, minus their number. For (10, 4) the four diagonal steps give 5, so the sum is 10 + 5 -
    // 4 = 11.
    const struct {
        PassCell a, b;
        int32_t nOctile, nCheb;
    } cases[] = {
        {{0, 0}, {10, 4}, 11, 10},  // 10 + 5 - 4
        {{0, 0}, {0, 0}, 0, 0},
        {{3, 3}, {0, 0}, 4, 3},     // 3 + 4 - 3
        {{5, 0}, {0, 7}, 9, 7},     // 7 + 7 - 5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b.x << "," << c.b.y);
        EXPECT_EQ(ORB::OctileDistance(c.a, c.b), c.nOctile);
        EXPECT_EQ(ORB::OctileDistance(c.b, c.a), c.nOctile);
        EXPECT_EQ(ORB::ChebyshevDistance(c.a, c.b), c.nCheb);
    }
}

TEST_F(CellGeometry, NearestPassableCellWalksRingsInOrder)
{
    // The first ring around (10, 10) is walked (9,9) (10,9) | (11,9) (11,10) | (11,11) (10,11) |
    // (9,11) (9,10); the second starts at (8, 8).
    const struct {
        const char* szName;
        std::vector<PassCell> passable;
        PassCell query;
        // The side of the searched square in cells, centred on the query: it reaches (nSide - 1) /
        // 2 rings out, so 25 gives 12, 3 gives 1 and 2 gives 0. With -1 the search covers the
        // whole grid.
        int32_t nSide;
        PassCell expected;
    } cases[] = {
        {"the cell itself", {{10, 10}, {9, 9}}, {10, 10}, -1, {10, 10}},
        {"third leg before fourth", {{9, 10}, {10, 11}}, {10, 10}, -1, {10, 11}},
        {"first leg before second", {{11, 10}, {10, 9}}, {10, 10}, -1, {10, 9}},
        {"second ring from its corner", {{12, 12}, {8, 8}}, {10, 10}, -1, {8, 8}},
        {"side 2 tests the cell only", {{9, 9}}, {10, 10}, 2, ORB::kInvalidCell},
        {"side 3 allows the first ring", {{9, 9}}, {10, 10}, 3, {9, 9}},
        {"side 25 stops 12 cells out", {{23, 10}}, {10, 10}, 25, ORB::kInvalidCell},
        {"side 25 reaches 12 cells out", {{22, 10}}, {10, 10}, 25, {22, 10}},
        {"the whole grid", {{23, 10}}, {10, 10}, -1, {23, 10}},
        {"cells outside the grid are skipped", {{1, 1}}, {0, 0}, -1, {1, 1}},
        {"nothing passable", {}, {10, 10}, -1, ORB::kInvalidCell},
        {"the invalid cell", {{0, 0}}, ORB::kInvalidCell, -1, ORB::kInvalidCell},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // Blocks the whole grid again, so that cells opened by the previous case cannot be found
        // by this one.
        Draw({});
        for (const PassCell& p : c.passable) {
            T().m_pLandPassMap->Set(p.x, p.y, true);
            T().m_pWideLandPassMap->Set(p.x, p.y, true);
        }
        EXPECT_EQ(ORB::NearestPassableCell(Config(), c.query, c.nSide, 0), c.expected);
    }
    // The last case left (0, 0) passable right beside this query, so the invalid result comes from
    // the class number and not from an empty grid.
    EXPECT_EQ(ORB::NearestPassableCell(Config(), PassCell{1, 1}, -1, 7), ORB::kInvalidCell);
    EXPECT_EQ(ORB::NearestPassableCell(Config(), PassCell{1, 1}, -1, -1), ORB::kInvalidCell);
}

TEST_F(CellGeometry, CellWalksStepTheLongerAxisAndRoundHalvesTowardTheEnd)
{
    // Each step moves one cell along the longer axis, and the other coordinate is rounded to the
    // nearest cell. From (0, 0) to (4, 1) it is 0.25 after one step, which gives 0, and 0.5 after
    // two, which goes toward the end and gives 1.
    const struct {
        PassCell from, to;
        std::vector<PassCell> cells;
    } cases[] = {
        // Through the corner between (1, 0) and (1, 1): the half step goes toward the end, so the
        // walk differs with its direction.
        {{0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}},
        {{2, 1}, {0, 0}, {{2, 1}, {1, 0}, {0, 0}}},
        {{0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {{0, 0}, {-4, -2}, {{0, 0}, {-1, -1}, {-2, -1}, {-3, -2}, {-4, -2}}},
        {{0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{5, 5}, {5, 2}, {{5, 5}, {5, 4}, {5, 3}, {5, 2}}},
        {{5, 5}, {5, 5}, {{5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y);
        EXPECT_EQ(Walk(c.from, c.to), c.cells);
        // WalkCellLine finds a cell from its index alone and must agree with the step-by-step walk
        // at each index.
        for (size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_EQ(ORB::WalkCellLine(c.from, c.to, int32_t(i)), c.cells[i]);
    }
    // The line has five cells, so index 9 is past its end and yields the end cell.
    EXPECT_EQ(ORB::WalkCellLine(PassCell{0, 0}, PassCell{4, 1}, 9), (PassCell{4, 1}));
    // The walk stops at the first failing cell.
    EXPECT_EQ(ORB::CellLineTest(PassCell{0, 0}, PassCell{4, 1}, [](const PassCell& c) { return c.x < 3; }),
              (PassCell{3, 1}));
}

TEST_F(CellGeometry, PathLineTestKeepsRoadStateAndForgivesItsEnd)
{
    // Row 1 has a gap in its road at (3, 1) and a blocked cell at (6, 1); row 3 has an unbroken
    // road. When both ends are road, or both open ground, the cells between must be of that kind
    // too. From road to open ground only blocked cells count. A blocked end cell is forgiven, even
    // when it is also the start.
    Draw({
        "..........",
        "rrr.rr#...",
        "..........",
        "rrrrrr....",
    });
    Config().SelectClass(0, &T());
    const struct {
        const char* szName;
        PassCell a, b, failed;
    } cases[] = {
        {"open ground", {0, 0}, {9, 0}, ORB::kInvalidCell},
        {"open ground diagonally", {7, 0}, {9, 2}, ORB::kInvalidCell},
        {"a single cell", {8, 2}, {8, 2}, ORB::kInvalidCell},
        // (0, 0) (1, 0) (2, 0) (3, 1) (4, 1): open ground to open ground meets a road.
        {"open ground to open ground into a road", {0, 0}, {9, 2}, {4, 1}},
        {"road to road along the road", {0, 3}, {5, 3}, ORB::kInvalidCell},
        {"road to road across open ground", {0, 1}, {5, 1}, {3, 1}},
        {"road to open ground ignores roads", {0, 1}, {3, 1}, ORB::kInvalidCell},
        {"open ground to open ground over a road", {0, 0}, {0, 2}, {0, 1}},
        {"a blocked cell", {4, 1}, {9, 1}, {6, 1}},
        {"only the end blocked", {7, 1}, {6, 1}, ORB::kInvalidCell},
        {"a blocked start", {6, 1}, {9, 1}, {6, 1}},
        {"a blocked start that is also the end", {6, 1}, {6, 1}, ORB::kInvalidCell},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(ORB::SmoothLineTest(Config(), c.a, c.b), c.failed);
        // The out cell is written only when the line is blocked.
        PassCell out{-7, -7};
        EXPECT_EQ(ORB::IsPathLineClear(Config(), c.a, c.b, out), !c.failed.IsValid());
        EXPECT_EQ(out, c.failed.IsValid() ? c.failed : (PassCell{-7, -7}));
    }
}

TEST_F(CellGeometry, PathRunsEndWhereTheCostChanges)
{
    Draw({"rrr..r"});
    Config().SelectClass(1, &T());  // roads 1, other cells 2
    const std::vector<PassCell> cells = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    // A run ends at the first cell of a different cost, not at the last one of its own, so
    // neighbouring runs share a cell: 0 to 3, then 3 to 5.
    EXPECT_EQ(ORB::PathRunEnd(Config(), cells, 0), 3u);
    EXPECT_EQ(ORB::PathRunEnd(Config(), cells, 3), 5u);
    // Starting on the last cell returns that same index, so a loop over runs has to stop there, as
    // no further progress follows.
    EXPECT_EQ(ORB::PathRunEnd(Config(), cells, 5), 5u);
    // Runs depend on the selected class and not on the ground alone: with road and open ground
    // priced alike, the same cells form a single run.
    Config().SelectClass(0, &T());  // one cost everywhere
    EXPECT_EQ(ORB::PathRunEnd(Config(), cells, 0), 5u);
}

TEST_F(CellGeometry, ScaleIntoRingNudgesARoundedVector)
{
    const struct {
        Point v;
        // Lengths are rounded down when compared with the ring: (8, 7) is 10.6 long and counts as
        // 10, (8, 8) is 11.3 and counts as 11. A maximum of 0 does not reject (8, 8). With a ring
        // of 20 to 30 no neighbour of (7, 7) is long enough, so the result can lie outside the
        // ring. A zero vector has no direction and is laid along +y.
        int32_t r, nMin, nMax;
        Point expected;
    } cases[] = {
        {Point(300, 400), 100, 0, 200, Point(60, 80)},
        {Point(0, 0), 50, 0, 100, Point(0, 50)},
        // (1, 1) set to length 10 is (7, 7) of length 9: the first neighbour in the ring.
        {Point(1, 1), 10, 10, 10, Point(8, 7)},
        {Point(1, 1), 10, 11, 0, Point(8, 8)},
        {Point(1, 1), 10, 20, 30, Point(8, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v.x << "," << c.v.y << " r " << c.r);
        EXPECT_EQ(ORB::ScaleIntoRing(c.v, c.r, c.nMin, c.nMax), c.expected);
    }
}

TEST_F(CellGeometry, StraightLineTestCoversEveryCrossedCell)
{
    // Only (3, 1) is blocked. The line along row 0 misses it and the one along row 1 runs through
    // it. The slanted line falls two rows over five columns, so at column 3 it is at 2 - 3 x 2 / 5
    // = 0.8, which is inside row 1.
    Draw({
        "......",
        "...#..",
        "......",
    });
    EXPECT_TRUE(ORB::IsLineClear(T(), 17, Centre(0, 0), Centre(5, 0)));
    EXPECT_FALSE(ORB::IsLineClear(T(), 17, Centre(0, 1), Centre(5, 1)));
    // The segment from (0, 2) to (5, 0) crosses (3, 1).
    EXPECT_FALSE(ORB::IsLineClear(T(), 17, Centre(0, 2), Centre(5, 0)));
    // A water class needs the water map, which is clear here.
    EXPECT_FALSE(ORB::IsLineClear(T(), 4, Centre(0, 0), Centre(1, 0)));
}

}  // namespace
