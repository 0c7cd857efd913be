// Tests of footprints: box footprints, cell ranges, the rasteriser's kind masks, placement marking in both grid sets with its extension and cliff rules, the cliff test and building outlines.
#include "Orb/Construction/Footprint.h"

#include "Orb/Construction/BuildGrid.h"
#include "support/ConstructionFixture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using TAV::Point;

class Footprint : public TEST::ConstructionFixture {
protected:
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        ORB::ClearConstructionCells();
        ORB::g_nBuildGridTileSize.Set(600);
        ORB::g_nConstructionMaxHeight.Set(100000);
    }
};

TEST_F(Footprint, BoxFootprintIsTwelveTurnedScaledTrianglesOnTheSurface)
{
    // Scaled to 200 percent and turned a quarter: x spans the box's y, y its x; the unset z
    // stands on the ground at 1000.
    ORB::AddBoxFootprint(T(), TAV::Box(Point(-100, -200, 0), Point(100, 200, 50)), 200, Point(1000, 1000), 5400);
    EXPECT_EQ(ORB::g_ConstructionScratch.m_World[ORB::csBuild].size(), 36u);
    EXPECT_EQ(ORB::GetConstructionCellsBox(), TAV::Box(Point(600, 800, 1000), Point(1401, 1201, 1101)));
    for (int k = ORB::csFlat; k < ORB::csCount; ++k)
        EXPECT_TRUE(ORB::g_ConstructionScratch.m_World[k].empty());
    ORB::ClearConstructionCells();
    EXPECT_TRUE(ORB::GetConstructionCellsBox().IsEmpty());
    // A given z is kept; water above the ground lifts an unset one.
    FillWater(1300);
    ORB::AddBoxFootprint(T(), TAV::Box(Point(0, 0, 0), Point(10, 10, 10)), 100, Point(50, 50, 7), 0);
    ORB::AddBoxFootprint(T(), TAV::Box(Point(0, 0, 0), Point(10, 10, 10)), 100, Point(50, 50), 0);
    const auto& list = ORB::g_ConstructionScratch.m_World[ORB::csBuild];
    EXPECT_EQ(list[0].z, 7);
    EXPECT_EQ(list[36].z, 1300);
}

TEST(FootprintCells, RangeFloorsNegativeMinimaAndExcludesTheMaximum)
{
    struct Case {
        int32_t nMin, nMax, nFirst, nLast;
    };
    const Case cases[] = {{0, 600, 0, 0}, {0, 601, 0, 1}, {-1, 1, -1, 0}, {-700, 599, -2, 0}, {-600, -1, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nMin << ".." << c.nMax);
        const ORB::CellRange r = ORB::GetGridCellRange(TAV::Box(Point(c.nMin, c.nMin), Point(c.nMax, c.nMax)), 600);
        EXPECT_EQ(r.m_nC0, c.nFirst);
        EXPECT_EQ(r.m_nR0, c.nFirst);
        EXPECT_EQ(r.m_nC1, c.nLast);
        EXPECT_EQ(r.m_nR1, c.nLast);
    }
}

TEST_F(Footprint, KindMaskHasTheBitOfEachListOverlappingTheShrunkenCell)
{
    // Cell (0, 0) of 600 units tests the box 60..540 around its centre, heights within 100000.
    struct Case {
        const char* szWhat;
        int nList;
        Point a, b, c;
        uint32_t uExpected;
    };
    const Case cases[] = {
        {"inside", ORB::csFlat, Point(200, 200, 0), Point(400, 200, 0), Point(300, 400, 0), ORB::kKindFlat},
        {"reaching into the test box", ORB::csSelection, Point(500, 100, 0), Point(590, 100, 0), Point(590, 300, 0),
         ORB::kKindSelection},
        {"only in the cell's outer tenth", ORB::csBuild, Point(560, 100, 0), Point(590, 100, 0), Point(590, 300, 0), 0},
        {"far above", ORB::csBuild, Point(200, 200, 200000), Point(400, 200, 200000), Point(300, 400, 200000), 0},
        {"without heights", ORB::csBuildInWater, Point(200, 200), Point(400, 200), Point(300, 400),
         ORB::kKindBuildInWater},
    };
    const ORB::CBuildGridTransform frame(T(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        ORB::ClearConstructionCells();
        auto& list = ORB::g_ConstructionScratch.m_World[c.nList];
        list.insert(list.end(), {c.a, c.b, c.c});
        // A second list with a triangle in another cell sets no bit here.
        auto& other = ORB::g_ConstructionScratch.m_World[ORB::csCollision];
        other.insert(other.end(), {Point(1300, 1300, 0), Point(1400, 1300, 0), Point(1300, 1400, 0)});
        const ORB::FootprintRasterizer raster(frame, 600);
        EXPECT_EQ(raster.GetKindMask(0, 0), c.uExpected);
        EXPECT_EQ(raster.GetKindMask(2, 2), ORB::kKindCollision);
    }
}

class FootprintMarking : public Footprint {
protected:
    void SetUp() override
    {
        Footprint::SetUp();
        ORB::g_nGridExtendTiles.Set(2);
        // Grid sets for 0 and 45 degrees; "water_built" extended by the two tiles on each side.
        Run("function Sets(name, side) return {[0] = {[name] = grid(side, 1)}, [45] = {[name] = grid(side, 1)}} end "
            "function Cells(g) local s = '' for y = 0, g:size() - 1 do for x = 0, g:size() - 1 do "
            "if g:get(x, y) ~= 0 then s = s .. x .. ':' .. y .. ' ' end end end return s end "
            "foot = box(point(-100, -100, 0), point(100, 100, 100)) at = point(1500, 1500, 1000)");
    }
};

TEST_F(FootprintMarking, WaterBuiltShiftsByTheExtensionOfEachAngle)
{
    // The footprint covers cell (2, 2) at 0 degrees and (5, 3) at 45 degrees, whose extension
    // is 3 instead of 2.
    Run("sets = Sets('water_built', 13)");
    EXPECT_EQ(Eval("MarkPlacedObject(foot, at, 0, 100, sets, 'water_built')"), "2,1400,1400,1601,1601");
    EXPECT_EQ(Eval("Cells(sets[0].water_built), Cells(sets[45].water_built)"), "4:4 ,8:6 ");
    // The same mark again changes nothing; value 0 clears, counting only cells that held 1.
    EXPECT_EQ(Eval("(MarkPlacedObject(foot, at, 0, 100, sets, 'water_built'))"), "0");
    EXPECT_EQ(Eval("(MarkPlacedObject(foot, at, 0, 100, sets, 'water_built', 0))"), "2");
    EXPECT_EQ(Eval("Cells(sets[0].water_built), Cells(sets[45].water_built)"), ",");
    EXPECT_EQ(Eval("(MarkPlacedObject(foot, at, 0, 100, sets, 'water_built', 0))"), "0");
    // Other grids are not shifted.
    Run("plain = Sets('built', 9)");
    EXPECT_EQ(Eval("(MarkPlacedObject(foot, at, 0, 100, plain, 'built', 5))"), "2");
    EXPECT_EQ(Eval("Cells(plain[0].built), Cells(plain[45].built), plain[0].built:get(2, 2)"), "2:2 ,5:3 ,1");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(FootprintMarking, ShiftedCellsOutsideTheGridAreSkipped)
{
    // Placed at the far corner, the footprint's cell shifted by the extension leaves the grid.
    Run("sets = Sets('water_built', 9)");
    EXPECT_EQ(Eval("(MarkPlacedObject(foot, point(4700, 4700, 1000), 0, 100, sets, 'water_built'))"), "0");
    EXPECT_EQ(Eval("Cells(sets[0].water_built)"), "");
}

TEST_F(FootprintMarking, BoxFootprintNeverWritesTheCliffGridButCountsIt)
{
    Run("sets = Sets('cliff', 9)");
    EXPECT_EQ(Eval("(MarkPlacedObject(foot, at, 0, 100, sets, 'cliff'))"), "2");
    EXPECT_EQ(Eval("Cells(sets[0].cliff), Cells(sets[45].cliff)"), ",");
}

TEST_F(FootprintMarking, MissingGridOfTheSecondAngleReportsAfterTheFirstIsWritten)
{
    Run("sets = {[0] = {built = grid(9, 1)}, [45] = {}}");
    EXPECT_EQ(Eval("MarkPlacedObject(foot, at, 0, 100, sets, 'built')"), "false");
    EXPECT_EQ(Eval("Cells(sets[0].built)"), "2:2 ");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_MarkPlacedObject: grid"});
    for (const char* szSets : {"{}", "17"}) {
        SCOPED_TRACE(szSets);
        EXPECT_EQ(Eval(std::string("MarkPlacedObject(foot, at, 0, 100, ") + szSets + ", 'built')"), "false");
        EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_MarkPlacedObject: grid"});
    }
}

TEST_F(FootprintMarking, ObjectFormMarksItsSurfacesAndCliffsWhereItsWallsStand)
{
    TEST::CodeEntity house("House");
    AddSquare(house, kSurfBuild, 100);
    MakeObject(house, Point(1500, 1500, 1000), "house");
    Run("sets = Sets('built', 9)");
    EXPECT_EQ(Eval("MarkPlacedObject(house, sets, 'built')"), "2,1400,1400,1601,1601");
    EXPECT_EQ(Eval("Cells(sets[0].built), Cells(sets[45].built)"), "2:2 ,5:3 ");

    // A collision roof over the footprint stands high enough for a cliff; one at ground level
    // does not.
    TEST::CodeEntity tower("Tower");
    AddSquare(tower, kSurfBuild, 100);
    AddSquare(tower, kSurfCollision, 300, 500);
    MakeObject(tower, Point(1500, 1500, 1000), "tower");
    TEST::CodeEntity shed("Shed");
    AddSquare(shed, kSurfBuild, 100);
    AddSquare(shed, kSurfCollision, 300, 50);
    MakeObject(shed, Point(1500, 1500, 1000), "shed");
    Run("cliffs = Sets('cliff', 9) low = Sets('cliff', 9)");
    EXPECT_EQ(Eval("(MarkPlacedObject(tower, cliffs, 'cliff'))"), "2");
    EXPECT_EQ(Eval("Cells(cliffs[0].cliff)"), "2:2 ");
    EXPECT_EQ(Eval("(MarkPlacedObject(shed, low, 'cliff'))"), "2");
    EXPECT_EQ(Eval("Cells(low[0].cliff)"), "");

    // An object without surfaces and without a known state leaves no footprint.
    ORB::GameObject* pBare = Make(m_pBuilding, Point(1500, 1500, 1000));
    ORB::LuaPushObject(L, pBare);
    lua_setglobal(L, "bare");
    EXPECT_EQ(Eval("MarkPlacedObject(bare, sets, 'built')"), "none");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(Footprint, RasterizingCallsBackForEachCoveredCellInsideTheMap)
{
    TEST::CodeEntity house("House");
    AddSquare(house, kSurfBuild, 400);
    AddSquare(house, kSurfSelection, 100);
    MakeObject(house, Point(1500, 1500, 1000), "house");
    MakeObject(house, Point(4700, 300, 1000), "corner");
    MakeObject(house, Point(9000, 9000, 1000), "away");
    // The callback itself uses the shared footprint lists; the cells handed over stay right.
    Run("seen = {} other = {[0] = {built = grid(9, 1)}, [45] = {built = grid(9, 1)}} "
        "function Note(cell, at, kinds) seen[#seen + 1] = cell:x() .. ':' .. cell:y() .. '@' .. at:x() .. ':' .. at:y() .. "
        "'=' .. kinds MarkPlacedObject(away, other, 'built') end "
        "function Seen() local s = table.concat(seen, ' ') seen = {} return s end");
    Run("RasterizeObject(house, 0, Note)");
    EXPECT_EQ(Eval("Seen()"), "1:1@900:900=1 2:1@1500:900=1 3:1@2100:900=1 1:2@900:1500=1 2:2@1500:1500=1 "
                              "3:2@2100:1500=1 1:3@900:2100=1 2:3@1500:2100=1 3:3@2100:2100=1");
    // Selection surfaces only with a mask asking for them (Build 4 + Selection 512).
    Run("RasterizeObject(house, 0, Note, 516)");
    EXPECT_EQ(Eval("#seen, seen[5]"), "9,2:2@1500:1500=17");
    Run("seen = {}");
    Run("seen = {} RasterizeObject(corner, 0, Note)");
    EXPECT_EQ(Eval("Seen()"), "7:0@4500:300=1 7:1@4500:900=1");
    Run("RasterizeObject(away, 0, Note)");
    EXPECT_EQ(Eval("Seen()"), "");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(Footprint, CliffCellsLieNearHighCollisionTriangles)
{
    // Cell (2, 2) has its corner at (1200, 1200) on ground 1000: triangles count from 1200 up,
    // within 15000 units once heights are squeezed to a quarter; the point measured from stands
    // 15300 high after squeezing, a triangle at 1500 at 375.
    struct Case {
        const char* szWhat;
        int32_t nDx, z;
        bool bCliff;
    };
    const Case cases[] = {
        {"over the corner, 500 above ground", 0, 1500, true},
        {"over the corner, at ground level", 0, 1100, false},
        {"1200 beside the corner", 1300, 1500, true},
        {"1900 beside the corner", 2000, 1500, false},
        {"beyond the candidates' box", 16000, 1500, false},
    };
    const ORB::CBuildGridTransform frame(T(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const std::vector<Point> tri{Point(1100 + c.nDx, 1100, c.z), Point(1300 + c.nDx, 1100, c.z),
                                     Point(1100 + c.nDx, 1300, c.z)};
        EXPECT_EQ(ORB::IsCliffCell(T(), frame, 600, 2, 2, tri), c.bCliff);
    }
    EXPECT_FALSE(ORB::IsCliffCell(T(), frame, 600, 2, 2, {}));
}

TEST_F(Footprint, SurfacesDistanceMeasuresToTheGroundOutline)
{
    TEST::CodeEntity house("House");
    AddSquare(house, kSurfBuild, 500);
    ORB::GameObject* pHouse = MakeObject(house, Point(2400, 2400, 1000));
    // A standing triangle of collision surfaces whose slanted edges cross the ground at 1000.
    TEST::CodeEntity wall("Wall");
    wall.AddSurfaceTriangle(kSurfCollision, Point(-500, 0, -1000), Point(500, 0, -1000), Point(0, 0, 1000), 600);
    ORB::GameObject* pWall = MakeObject(wall, Point(2400, 2400, 1000));
    TEST::CodeEntity empty("Empty");
    ORB::GameObject* pEmpty = MakeObject(empty, Point(2400, 2400, 1000));
    struct Case {
        const char* szWhat;
        ORB::GameObject* pObject;
        Point p;
        int32_t nDist;
        Point closest;
    };
    const Case cases[] = {
        {"inside the outline", pHouse, Point(2500, 2300, 5), 0, Point(2500, 2300, 5)},
        {"beside an edge", pHouse, Point(3400, 2400), 500, Point(2900, 2400)},
        {"beside a corner", pHouse, Point(3500, 3700), 1000, Point(2900, 2900)},
        {"to the ground crossings", pWall, Point(2400, 3400), 1000, Point(2400, 2400)},
        {"without an outline", pEmpty, Point(0, 0), INT32_MAX, TAV::ptInvalidPos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        int32_t nDist = 0;
        Point closest;
        ORB::GetBuildingSurfacesDist(T(), c.p, c.pObject, nDist, closest);
        EXPECT_EQ(nDist, c.nDist);
        EXPECT_EQ(closest.x, c.closest.x);
        EXPECT_EQ(closest.y, c.closest.y);
    }
}

TEST_F(Footprint, BuildingDimensionsAndTheirRefusals)
{
    TEST::CodeEntity house("House");
    AddSquare(house, kSurfBuild, 500, 10);
    AddSquare(house, kSurfSelection, 300, 40);
    MakeObject(house, Point(2400, 2400, 1000), "house");
    ORB::GameObject* pBare = Make(m_pBuilding, Point(100, 100));
    ORB::LuaPushObject(L, pBare);
    lua_setglobal(L, "bare");
    EXPECT_EQ(Eval("GetBuildingDimensions(house)"), "(-500, -500, 10)-(501, 501, 41)");
    EXPECT_TRUE(TakeReports().empty());
    // A wrong call answers the point (1, 1) as it always has.
    EXPECT_EQ(Eval("GetBuildingDimensions(house, 1)"), "(1,1)");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_GetBuildingDimensions: "});
    EXPECT_EQ(Eval("GetBuildingDimensions(bare)"), "(0, 0)-(0, 0)");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_GetBuildingDimensions: pEntity"});
}

}  // namespace
