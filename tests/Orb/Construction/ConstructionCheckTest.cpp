// Tests of the construction check (the order of its tests per cell, the scan over a footprint and its script results) and of the construction obstacles.
#include "Orb/Construction/ConstructionCheck.h"

#include "Orb/Construction/Footprint.h"
#include "Orb/Grid/Grid.h"
#include "Orb/Script/luaClassManager.h"
#include "support/ConstructionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>

namespace {

using TAV::Point;

// A build-grid set of side 4 on dry land ("water" marked everywhere), with extended water grids
// of side 6 (extension 1) where asked.
class CheckGrids {
public:
    // Sides 6 and 4 leave one extra cell on each edge, so plain cell (x, y) lies under extended
    // cell (x + 1, y + 1): a case that checks cell (1, 1) has to mark (2, 2) in a water grid.
    // Without bExtended the extended grids stay null, which is how their absence is shown to the
    // check.
    explicit CheckGrids(bool bExtended)
    {
        // The split rests on the order of the enum: values from cgWaterPaths on are the extended
        // grids, those before it the plain ones. A new plain grid placed after cgWaterPaths would
        // get side 6 here.
        for (int i = 0; i < ORB::cgCount; ++i) {
            const bool bWaterGrid = i >= ORB::cgWaterPaths;
            if (!bWaterGrid || bExtended)
                m_grids[i].reset(ORB::CreateGrid(TAV::UInt1, bWaterGrid ? 6 : 4));
            m_ap[i] = m_grids[i].get();
        }
        // 16 is 4 x 4, the whole plain grid. A nonzero "water" cell means ground above the water,
        // so a case that needs a flooded cell writes 0 there instead of 1.
        for (uint32_t k = 0; k < 16; ++k)
            m_ap[ORB::cgWater]->SetInt(k, 1);
    }
    // The coordinates are those of the addressed grid, not of the plain one, because the row
    // stride is that grid's own side. The grid must be present: after Drop, or for an extended
    // grid that was not asked for, the pointer is null.
    void Set(ORB::ECheckGrid e, int x, int y, int v)
    {
        m_ap[e]->SetInt(uint32_t(x) + uint32_t(y) * m_ap[e]->m_uSize, v);
    }
    // Clears the pointer the check sees, while m_grids goes on owning the grid and frees it with
    // the fixture object.
    void Drop(ORB::ECheckGrid e) { m_ap[e] = nullptr; }
    // Returning the array by reference keeps its length cgCount in the type, which a plain pointer
    // would lose.
    ORB::BaseGrid* const (&Get() const)[ORB::cgCount] { return m_ap; }

private:
    // Owners of the grids; m_ap holds the same addresses as raw pointers in the form the check
    // takes, and may be null where an owner is not.
    std::unique_ptr<ORB::BaseGrid> m_grids[ORB::cgCount];
    ORB::BaseGrid* m_ap[ORB::cgCount] = {};
};

// Each row of the table marks a few cells, checks a single cell and expects one word. Rows that
// mark two obstacles at once pin the order of the tests, since the word tells which one answered:
// "water_built" together with deep water gives NotInWater, although "water_built" alone gives
// BlockingObjects.
TEST(ConstructionCheck, EachCellRunsItsTestsInTheirOrder)
{
    using G = ORB::ECheckGrid;
    constexpr uint32_t kBuild = ORB::kKindBuild, kFlat = ORB::kKindFlat, kWater = ORB::kKindBuildInWater,
                       kSelection = ORB::kKindSelection;
    // One value written before the check, with x and y in the coordinates of grid e.
    struct Mark {
        G e;
        int x, y, v;
    };
    // c and r are plain-grid coordinates even when the marks lie in an extended grid. bListed is
    // separate from szWord because a cell outside the grid sets the word without being added to
    // the failing cells.
    struct Case {
        const char* szWhat;
        std::vector<Mark> marks;
        ORB::ConstructionSwitches sw;
        uint32_t uKinds;
        int c, r;
        const char* szWord;  // null: the cell passes
        bool bListed;
    };
    // The initialisers are positional: water building, ignore ghosts, ignore terrain, check
    // cliffs. Reordering the members of ConstructionSwitches would silently change what these
    // cases test.
    const ORB::ConstructionSwitches dry, waterBuilding{true, false, false, false}, ignoreGhosts{false, true, false, false},
        ignoreTerrain{false, false, true, false}, cliffs{false, false, false, true};
    // In the border rows, cell (-1, 2) maps to extended cell (0, 3), which exists, so a water
    // building may stand there; cell (-2, 2) would map to column -1 and is outside. The selection
    // rows show that "built" counts against a selection only with the cliff switch on and the cell
    // not marked as a cliff.
    const Case cases[] = {
        {"a clear cell passes", {}, dry, kBuild | kFlat | kSelection, 1, 1, nullptr, false},
        {"an empty kind mask still meets the edge", {}, dry, 0, 4, 0, ORB::g_szOutsideMap, false},
        {"outside the grid", {}, dry, kBuild, -1, 2, ORB::g_szOutsideMap, false},
        {"inside the extended border of a water building", {}, waterBuilding, kBuild, -1, 2, nullptr, false},
        {"beyond the extended border", {}, waterBuilding, kBuild, -2, 2, ORB::g_szOutsideMap, false},
        {"water_built on dry ground", {{G::cgWaterBuilt, 2, 2, 1}}, waterBuilding, kBuild, 1, 1,
         ORB::g_szBlockingObjects, true},
        {"water_built over deep water", {{G::cgWaterBuilt, 2, 2, 1}, {G::cgDeepWater, 1, 1, 1}}, waterBuilding, kBuild,
         1, 1, ORB::g_szNotInWater, true},
        {"water_built in the border", {{G::cgWaterBuilt, 0, 3, 1}}, waterBuilding, kBuild, -1, 2, ORB::g_szNotInWater,
         true},
        {"a ship lane", {{G::cgWaterPaths, 2, 2, 1}}, waterBuilding, kBuild, 1, 1, ORB::g_szBlockingShipLane, true},
        {"a deposit", {{G::cgWaterDeposits, 2, 2, 1}}, waterBuilding, kBuild, 1, 1, ORB::g_szBlockingObjects, true},
        {"a water footprint on dry ground", {}, dry, kWater, 1, 1, ORB::g_szNotInWater, true},
        {"a flat footprint on a slope answers InWater", {{G::cgSlightSlope, 1, 1, 1}, {G::cgWater, 1, 1, 0}}, dry,
         kFlat | kWater, 1, 1, ORB::g_szInWater, true},
        {"a building under water", {{G::cgWater, 1, 1, 0}}, dry, kBuild, 1, 1, ORB::g_szInWater, true},
        {"a building not flattened", {{G::cgFlat, 1, 1, 1}}, dry, kBuild, 1, 1, ORB::g_szNotFlatten, true},
        {"ignoring the terrain it meets the building", {{G::cgWater, 1, 1, 0}, {G::cgBuilt, 1, 1, 1}}, ignoreTerrain,
         kBuild, 1, 1, ORB::g_szBlockingObjects, true},
        {"a water building over deep water", {{G::cgDeepWater, 1, 1, 1}}, waterBuilding, kBuild, 1, 1,
         ORB::g_szNotInWater, true},
        {"a ghost", {{G::cgGhosts, 1, 1, 1}}, dry, kFlat, 1, 1, ORB::g_szBlockingObjects, true},
        {"an ignored ghost", {{G::cgGhosts, 1, 1, 1}}, ignoreGhosts, kFlat, 1, 1, nullptr, false},
        {"the extended grids against a water footprint", {{G::cgWater, 1, 1, 0}, {G::cgWaterPaths, 2, 2, 1}}, dry,
         kWater, 1, 1, ORB::g_szBlockingShipLane, true},
        {"a selection over a building", {{G::cgBuilt, 1, 1, 1}}, cliffs, kSelection, 1, 1, ORB::g_szBlockingObjects,
         true},
        {"a selection over a cliff", {{G::cgBuilt, 1, 1, 1}, {G::cgCliff, 1, 1, 1}}, cliffs, kSelection, 1, 1, nullptr,
         false},
        {"a selection without the cliff check", {{G::cgBuilt, 1, 1, 1}}, dry, kSelection, 1, 1, nullptr, false},
    };
    // Grids and check are made anew for each row, because marks, the word and the failing list
    // would otherwise carry over into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        CheckGrids grids(true);
        for (const Mark& m : c.marks)
            grids.Set(m.e, m.x, m.y, m.v);
        // The extension of 1 has to agree with the grid sides: 4 + 2 * 1 = 6.
        ORB::ConstructionCheck check(grids.Get(), 1, c.sw);
        check.CheckCell(c.c, c.r, c.uKinds);
        // This compares pointers, not text, so the check must hand out the shared word constants
        // themselves; null stands for a passing cell.
        EXPECT_EQ(check.m_szError, c.szWord);
        EXPECT_EQ(check.m_Failing.size(), c.bListed ? 1u : 0u);
    }
}

TEST(ConstructionCheck, MissingGridsAreNeverMarked)
{
    // Without "built" the side is 0 and every cell lies outside.
    CheckGrids grids(false);
    grids.Drop(ORB::cgBuilt);
    // All other plain grids are still there, so the answer for cell (0, 0), normally inside, comes
    // from the absent "built" alone.
    ORB::ConstructionCheck noBuilt(grids.Get(), 0, ORB::ConstructionSwitches());
    noBuilt.CheckCell(0, 0, ORB::kKindBuild);
    EXPECT_EQ(noBuilt.m_szError, ORB::g_szOutsideMap);
    // Without the extended grids a water building has no water checks, and the extended tests
    // of a water footprint read nothing.
    CheckGrids dry(false);
    // Takes the dry ground away from cell (1, 1), so that a water footprint gets past the
    // NotInWater answer and on to the tests of the extended grids.
    dry.Set(ORB::cgWater, 1, 1, 0);
    // The switch asks for a water building and the extension is 1, yet both are overruled by the
    // absent grids. Cell (-1, 0) is therefore outside, where the table above lets a water building
    // into the border.
    ORB::ConstructionCheck water(dry.Get(), 1, ORB::ConstructionSwitches{true, false, false, false});
    EXPECT_FALSE(water.m_bWaterChecks);
    water.CheckCell(-1, 0, ORB::kKindBuild);
    EXPECT_EQ(water.m_szError, ORB::g_szOutsideMap);
    ORB::ConstructionCheck inWater(dry.Get(), 1, ORB::ConstructionSwitches());
    inWater.CheckCell(1, 1, ORB::kKindBuildInWater);
    EXPECT_EQ(inWater.m_szError, nullptr);
}

// Fixture for the script function: the grid sets and the footprint helper live as Lua globals, so
// each test only has to write the call.
class ConstructionError : public TEST::ConstructionFixture {
protected:
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        // The tile size must be set before the script runs, since CreateBuildGrids refuses a size
        // that is not positive. 4800 / 600 + 1 gives the side of 9.
        ORB::g_nBuildGridTileSize.Set(600);
        // The sets of the 9 x 9 grid over the dry 4800-unit map; "built" marked at (7, 3).
        Run("sets = CreateBuildGrids(0) sets.built:set(7, 3, 1) "
            "function Foot(x, y, h) return box(point(-h, -h, 0), point(h, h, 100)), point(x, y) end");
    }
};

TEST_F(ConstructionError, TheLastFailingCellGivesTheWordAndEveryListedCellIsReturned)
{
    // Cells 7..9 of rows 3..5, scanned by rows: (7, 3) built, (8, 3) under water (no vertex of
    // the map lies in column 8), (9, 3) off the grid; (8, 4) under water, (9, 4) off the grid;
    // row 5 lies outside the footprint but (9, 5) is off the grid all the same.
    const std::string sCall = "GetConstructionError(a, b, 0, 100, false, false, false, false, sets";
    // Foot returns two values, a box relative to the origin and its position. Here the footprint
    // spans x 4300 to 5500 and y 1800 to 3000.
    Run("a, b = Foot(4900, 2400, 600)");
    // The list holds cell centres: (7, 3) gives 7 * 600 + 300 = 4500 and 3 * 600 + 300 = 2100. The
    // cells of column 9 supply the word but are not listed.
    EXPECT_EQ(Eval(sCall + ")"), "OutsideMap,{(4500,2100),(5100,2100),(5100,2700)}");
    // The final true leaves the list out and keeps the word.
    EXPECT_EQ(Eval(sCall + ", 0, true)"), "OutsideMap");
    // On a clear site nothing is returned.
    Run("a, b = Foot(2400, 2400, 400)");
    EXPECT_EQ(Eval(sCall + ")"), "none");
    // A footprint reaching far past the map (a million cells) answers as one reaching just past
    // it, and at once.
    Run("a, b = box(point(-500000, -500000, 0), point(500000, 500000, 100)), point(0, 0)");
    // The inner parentheses cut the Lua call down to its first result, so the list is not compared
    // here.
    EXPECT_EQ(Eval("(" + sCall + "))"), "OutsideMap");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(ConstructionError, ObjectFormUsesTheObjectsSurfaces)
{
    TEST::CodeEntity house("House");
    // With a half side of 250, the square around (4500, 2100) runs from 4250 to 4750 and from 1850
    // to 2350, which stays inside cell (7, 3). One listed cell is thus the full answer.
    AddSquare(house, kSurfBuild, 250);
    MakeObject(house, Point(4500, 2100, 1000), "house");
    MakeObject(house, Point(2100, 2100, 1000), "clear");
    // The sets were created in SetUp, before either object existed, so what blocks the house is
    // the cell marked by hand and not the house itself.
    EXPECT_EQ(Eval("GetConstructionError(house, false, false, false, false, sets)"), "BlockingObjects,{(4500,2100)}");
    EXPECT_EQ(Eval("GetConstructionError(clear, false, false, false, false, sets, 0, false, 652)"), "none");
    // The Build kind left out of the mask: the box of the state stands in for the surfaces.
    EXPECT_EQ(Eval("GetConstructionError(house, false, false, false, false, sets, 0, false, 128)"),
              "BlockingObjects,{(4500,2100)}");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(ConstructionError, RefusalsAnswerFailed)
{
    // A site that passes with valid arguments, so the failures below come from the arguments and
    // the state of the globals.
    Run("a, b = Foot(2400, 2400, 400)");
    const std::pair<const char*, const char*> cases[] = {
        {"GetConstructionError(a, b, 0, 100, false, false, false, false)", "l_GetConstructionError: "},
        {"GetConstructionError(a, b, 0, 100, false, false, false, false, 7)", "l_GetConstructionError: "},
        {"GetConstructionError()", "l_GetConstructionError: "},
    };
    // The three calls lack the sets, pass a number in their place, and pass nothing. A refused
    // argument list reports the binding's name with no condition after it.
    for (const auto& [szCall, szReport] : cases) {
        SCOPED_TRACE(szCall);
        EXPECT_EQ(Eval(szCall), "failed");
        EXPECT_EQ(TakeReports(), std::vector<std::string>{szReport});
    }
    // From here on the arguments are valid, and the report quotes the condition that did not hold.
    ORB::g_nBuildGridTileSize.Set(0);
    EXPECT_EQ(Eval("GetConstructionError(a, b, 0, 100, false, false, false, false, sets)"), "failed");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_GetConstructionError: const.BuildGridTileSize > 0"});
    // The tile size is still 0 here, so a report that names the session proves that the session is
    // tested first.
    ORB::g_pGameSession = nullptr;
    EXPECT_EQ(Eval("GetConstructionError(a, b, 0, 100, false, false, false, false, sets)"), "failed");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_GetConstructionError: ORB::g_pGameSession"});
    // The pointer is global and has to be put back. The expectations above do not abort the test,
    // so this line is reached even if one fails.
    ORB::g_pGameSession = &m_session;
}

// Fixture with one placed object whose square covers 1900 to 2900 on both axes; the tests put
// other objects around it and ask the script function which ones it reports.
class ConstructionObstacles : public TEST::ConstructionFixture {
protected:
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        ORB::SetClassManager(&m_classes);
        // The radius is a global, so its value is kept for TearDown before the test's own is set.
        m_nSavedRadius = ORB::g_nMaxEntityRadius;
        ORB::g_nMaxEntityRadius = 1000;
        // Script side of the classes: new ties the Lua table to its C++ object in both directions,
        // through the key true and through __cobjectToCObject. Names joins the class names in list
        // order, so the expectations check the order as well as the members.
        Run("local function new(cls, unused, obj) local o = {[true] = obj, name = cls.name} "
            "__cobjectToCObject[obj] = o return o end "
            "for _, name in ipairs{'Placed', 'Blocker', 'Removable', 'Both', 'Tree', 'FarmTree', 'Marker'} do "
            "_G[name] = {new = new, name = name} end "
            "function Names(list) local s = '' for i, o in ipairs(list) do s = s .. (i > 1 and ' ' or '') .. o.name end "
            "return s end");
        AddSquare(m_square, kSurfBuild, 500);
        m_pPlaced = MakeObject(m_square, Point(2400, 2400, 1000), "placed", MakeClass("Placed", ORB::cfComponentAttach));
    }
    // The class manager is a member of this fixture, so the global pointer to it is cleared before
    // the member goes away.
    void TearDown() override
    {
        ORB::SetClassManager(nullptr);
        ORB::g_nMaxEntityRadius = m_nSavedRadius;
        ConstructionFixture::TearDown();
    }
    // bSurfaces picks between the entity with the 500-unit square and the bare one, which decides
    // whether the object is tested by its surfaces or without them.
    ORB::GameObject* Add(const char* szClass, uint32_t uFlags, const Point& pos, bool bSurfaces)
    {
        return MakeObject(bSurfaces ? m_square : m_bare, pos, nullptr, MakeClass(szClass, 0, uFlags));
    }

    ORB::CLuaClassManager m_classes;
    TEST::CodeEntity m_square{"Square"};
    TEST::CodeEntity m_bare{"Bare"};
    ORB::GameObject* m_pPlaced = nullptr;
    int32_t m_nSavedRadius = 0;
};

TEST_F(ConstructionObstacles, KindsAndContactTests)
{
    const uint32_t kBlock = ORB::efBlockConstruction, kRemove = ORB::efRemovedByConstruction, kTree = ORB::efTree;
    // Spans x 2700 to 3700 against the placed object's right edge at 2900.
    Add("Blocker", kBlock, Point(3200, 2400, 1000), true);         // its square overlaps by 200
    Add("Blocker", kBlock, Point(4000, 2400, 1000), true);         // 100 apart
    Add("Removable", kRemove, Point(2400, 3300, 1000), true);      // overlaps by 100
    // Carries both flags and turns up in the blocking list alone.
    Add("Both", kBlock | kRemove, Point(1600, 2400, 1000), true);  // never removable
    Add("Tree", kTree | kRemove, Point(3350, 3000), false);        // 450 from the footprint: radius 500
    // Has the same flags as the tree above and stands nearer to the footprint, yet it is missing
    // from the removable list.
    Add("FarmTree", kTree | kRemove, Point(2400, 1550), false);    // 350 away: radius 100
    // The one Marker expected below is this one.
    Add("Marker", kRemove, Point(2000, 2000), false);              // inside the footprint
    // An attached child without the root flag tests its position, outside here.
    ORB::GameObject* pLoose = Add("Marker", kRemove, Point(3100, 3100), false);
    // Clears the single bit and keeps the class's other flags, so the object would still qualify
    // as removable by its flags.
    pLoose->m_enumFlags &= ~ORB::efRoot;

    // The map reports the newest objects of a slot first.
    EXPECT_EQ(Eval("Names(GetConstructionObstacles(placed, 'blocking'))"), "Both Blocker");
    EXPECT_EQ(Eval("Names(GetConstructionObstacles(placed, 'removable'))"), "Marker Tree Removable");
    // select('#') counts the results: without a mode the function returns two lists, with a mode
    // just one.
    EXPECT_EQ(Eval("select('#', GetConstructionObstacles(placed)), select('#', GetConstructionObstacles(placed, 'blocking'))"),
              "2,1");
    // The parentheses keep the first of the two lists, which shows that the removable one comes
    // first.
    EXPECT_EQ(Eval("Names((GetConstructionObstacles(placed)))"), "Marker Tree Removable");
    // efTree as an ignore mask: -2147483648, written as scripts must with 32-bit numbers.
    EXPECT_EQ(Eval("Names(GetConstructionObstacles(placed, 'removable', -2147483647 - 1))"), "Marker Removable");
    EXPECT_TRUE(TakeReports().empty());
    // An unknown mode selects neither list and is refused, instead of being treated as no mode.
    EXPECT_EQ(Eval("GetConstructionObstacles(placed, 'nothing')"), "false");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_GetConstructionObstacles: bBlocking || bRemovable"});
    EXPECT_EQ(Eval("GetConstructionObstacles(false)"), "false");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"l_GetConstructionObstacles: pObj"});
}

TEST_F(ConstructionObstacles, AttachedFieldsWidenTheFootprint)
{
    TEST::CodeEntity field("Field");
    ORB::GameObject* pField = Make(m_pBuilding, Point(3300, 2400, 1000));
    pField->m_pEntity = field.Get();
    pField->m_state = int16_t(field.Idle());
    // A null result means success. The test stops here otherwise, as the positions below depend on
    // the attachment.
    ASSERT_EQ(ORB::GameObject::Attach(pField, m_pPlaced, -1), nullptr);
    // 2400 + 900 = 3300, the visual position that the assertion below confirms before other
    // coordinates are built on it.
    pField->SetAttachOffset(Point(900, 0, 0));
    const Point p = pField->GetVisualPos();
    ASSERT_EQ(p.x, 3300);
    std::vector<Point> footprint;
    // Six points are the two triangles of the placed object's own square.
    ORB::GetObstacleFootprint(m_pPlaced, false, footprint);
    EXPECT_EQ(footprint.size(), 6u);
    // The same vector is passed again and ends with 12 points, not 18, so the function replaces
    // the old contents. The field's points follow the object's, from index 6.
    ORB::GetObstacleFootprint(m_pPlaced, true, footprint);
    // Must be an assertion, because the lines below index into the vector.
    ASSERT_EQ(footprint.size(), 12u);
    EXPECT_EQ(footprint[6], Point(p.x - 500, p.y - 500));
    EXPECT_EQ(footprint[8], Point(p.x + 500, p.y + 500));
    // A removable marker beside the house but under the field is found only with the fields.
    Add("Marker", ORB::efRemovedByConstruction, Point(p.x + 300, p.y + 300), false);
    // The marker's x is 3300 + 300 = 3600, well past the house's edge at 2900 but within the
    // field's square, which reaches 3800.
    EXPECT_EQ(Eval("Names(GetConstructionObstacles(placed, 'removable'))"), "");
    EXPECT_EQ(Eval("Names(GetConstructionObstacles(placed, 'removable including fields'))"), "Marker");
}

}  // namespace
