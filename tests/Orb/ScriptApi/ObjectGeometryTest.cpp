// Tests of the object geometry bindings: distances and angles, line of sight and clipping over the pass grids, open space, the nearest object and the Morton order.
#include "Orb/ScriptApi/ObjectGeometry.h"

#include "Orb/ScriptApi/ObjectFunctions.h"
#include "support/MovementFixture.h"
#include "support/StateEntity.h"

#include <random>
#include <string>

namespace {

using TAV::Point;

// Runs the geometry bindings on two units, bound to the script globals a and b, whose C++
// positions the tests overwrite directly between calls. Draw replaces the pass grid where a test
// needs walls, and Check then evaluates a list of expressions, comparing the results and the
// report of each. Positions written to m_pA and m_pB are what the scripts see, so they must be set
// before the call that depends on them.
class ObjectGeometry : public TEST::MovementFixture {
protected:
    void SetUp() override
    {
        MovementFixture::SetUp();
        ORB::LuaRegisterObjectFunctions(L);
        // The map must exist before the first call of Object, which writes into it. G shortens the
        // method table's name, so a method can be called with any value as its self.
        Lua("__cobjectToCObject = {} G = g_CObjectFuncs");
        // The two units are 300 apart in x and 400 in y, so their distance is exactly 500.
        m_pA = Object("a", Point(1000, 1000));
        m_pB = Object("b", Point(1300, 1400));
    }
    // A unit bound to a script global through the table the object tables know it by.
    ORB::GameObject* Object(const char* szName, const Point& pos)
    {
        ORB::GameObject* p = Unit(szName, pos);
        // For the name "a" the chunk reads __cobjectToCObject[a[true]] = a: the value a script
        // object holds under the key true is the key to find it by.
        const std::string s = std::string("__cobjectToCObject[") + szName + "[true]] = " + szName;
        Lua(s.c_str());
        return p;
    }
    // The results and the report (without its "[LUA ERROR] " prefix) of a chunk.
    std::pair<std::string, std::string> Call(const std::string& sCode)
    {
        std::string sReport;
        // With "return " put in front, several expressions separated by commas come back together,
        // as in "500 500 0".
        const std::string sOut = Lua(("return " + sCode).c_str(), &sReport);
        const std::string sPrefix = "[LUA ERROR] ";
        // rfind from position 0 matches only at the very start. A report without the prefix is
        // passed on whole, so it still fails a comparison with an empty string.
        return {sOut, sReport.rfind(sPrefix, 0) == 0 ? sReport.substr(sPrefix.size()) : sReport};
    }
    // An empty szReport demands that the call make no report at all.
    struct Case {
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    };
    void Check(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.szExpr);
            const auto [sOut, sReport] = Call(c.szExpr);
            EXPECT_EQ(sOut, c.szResult);
            EXPECT_EQ(sReport, c.szReport);
        }
    }

    ORB::GameObject* m_pA = nullptr;
    ORB::GameObject* m_pB = nullptr;
};

TEST_F(ObjectGeometry, DistancesAndAngles)
{
    // Facing zero fixes the expected angles below. They are in minutes of arc: 0 along +x, 10800
    // for the half turn toward -x, and -5400 toward -y.
    m_pA->SetAngle(0, 0, 0);
    // This unit is off the map, and its distance to anything comes out as the largest 32-bit
    // integer. The tests use its script global, not the pointer.
    ORB::GameObject* pOff = Object("off", TAV::ptInvalidPos);
    (void)pOff;
    // IsCloser2D is strict: at a distance of 500 the limit 500 gives false and 501 gives true. Bad
    // arguments give 0 from GetDist but the largest integer from GetDist2D. FindNearestObject
    // gives false for an empty list, without a report, but nil with a report when an element is no
    // object. From (1250, 1350), b is about 71 away and a about 430.
    Check({
        {"G.GetDist(a, a)", "0", ""},
        {"G.GetDist(a, b), G.GetDist2D(a, b), G.GetDist(a, point(1000, 1000))", "500 500 0", ""},
        {"G.GetDist(a, off), G.GetDist(off, point(1, 1))", "2147483647 2147483647", ""},
        {"G.GetDist(a)", "0", "ORB::l_GetDist: "},
        {"G.GetDist2D(a)", "2147483647", "ORB::l_GetDist2D: "},
        {"G.GetDist(a, 5)", "0", "ORB::l_GetDist: "},
        {"G.IsCloser2D(a, b, 500), G.IsCloser2D(a, b, 501)", "false true", ""},
        {"G.IsCloser2D(a, point(1000, 1300), 300)", "false", ""},
        {"G.IsCloser2D(a, b, -1)", "false", "ORB::l_IsCloser2D: nDist >= 0"},
        {"G.IsCloser2D(off, b, 100000)", "false", ""},
        {"G.AngleToPoint(a, point(2000, 1000)), G.AngleToPoint(a, point(0, 1000))", "0 10800", ""},
        {"G.AngleToPoint(a, point(1000, 0))", "-5400", ""},
        {"G.VectorTo(a, b), G.VectorTo2D(a, b)", "(300, 400, 0) (300, 400)", ""},
        {"G.VectorTo(a)", "(0, 0)", "ORB::l_VectorTo: "},
        {"G.DistPointToOBB2D(a, point(0, 0))", "-1", ""},  // no entity
        {"FindNearestObject({}, point(0, 0))", "false", ""},
        {"FindNearestObject({a, b}, point(1250, 1350)) == b", "true", ""},
        {"FindNearestObject({a, 5}, point(0, 0))", "nil", "ORB::l_FindNearestObject: "},
    });
}

TEST_F(ObjectGeometry, LineOfSightOverThePassGrid)
{
    // A wall along cell column 20 from row 0 to row 30.
    std::vector<std::string> rows(64, std::string(64, '.'));
    // Rows are indexed by y and characters by x, so this blocks x cell 20 in rows 0 to 30.
    for (int y = 0; y <= 30; ++y)
        rows[size_t(y)][20] = '#';
    // A single blocked cell, away from the wall, where two of the lines below start.
    rows[2][2] = '#';
    // The pointers lead into the strings of rows, which must not be changed or resized until Draw
    // has read them.
    std::vector<const char*> lines;
    for (const std::string& s : rows)
        lines.push_back(s.c_str());
    Draw(lines);
    // Cells are 75 units wide. The 10 added to both coordinates keeps the points off the cell
    // edges, and both units stand in row 10, so the line between them crosses the wall.
    const Point far(40 * 75 + 10, 10 * 75 + 10);
    m_pA->m_ptPos = Point(5 * 75 + 10, 10 * 75 + 10);
    m_pB->m_ptPos = far;
    ORB::ClassRecord* pClass = TEST::RegisterClass("Plain");
    // A plain GameObject has no path, unlike the units, so HasLOS called without a class has
    // nothing to take one from and reports pPath. Object makes units only, hence the binding by
    // hand.
    ORB::GameObject* pPlain = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, Point(100, 100));
    Bind("plain", pPlain);
    Lua("__cobjectToCObject[plain[true]] = plain");
    // Classes run from 0 to 6. The class may be left out when an object is given, and an object
    // together with a class is refused. A blocked line also returns the centre of the blocking
    // cell: cell (20, 10) gives 20 * 75 + 37 = 1537 and 10 * 75 + 37 = 787.
    Check({
        {"HasLOS(point(2 * 75 + 5, 2 * 75 + 5), point(2 * 75 + 70, 2 * 75 + 70), 0)", "true", ""},
        {"HasLOS(point(2 * 75 + 5, 2 * 75 + 5), point(10 * 75, 2 * 75 + 5), 0)", "true", ""},  // the start cell
        {"HasLOS(point(100, 100), point(100, 40 * 75), 0)", "true", ""},
        {"HasLOS(point(100, 100), point(100, 40 * 75), 7)", "false", "ORB::l_HasLOS: nClass >= 0 && nClass < 7"},
        {"HasLOS(point(-1, 100), point(100, 100), 0)", "false",
         "ORB::l_HasLOS: pTerrain->IsInBounds(pos1) && pTerrain->IsInBounds(pos2)"},
        {"HasLOS(plain, point(100, 100))", "false", "ORB::l_HasLOS: pPath"},
        {"HasLOS(a, point(100, 100), 0)", "false", "ORB::l_HasLOS: "},
        {"HasLOS(a, b)", "false (1537, 787)", ""},  // from b toward a: the wall cell's centre
        // Apart in height alone: nothing between the cells.
        {"HasLOS(point(100, 100, 0), point(100, 100, 5000), 0)", "true", ""},
        {"HasLOS(a, point(40 * 75, 10 * 75))", "false (1537, 787)", ""},
    });
    const auto [sOut, sReport] = Call("select(2, HasLOS(b, a))");
    ASSERT_EQ(sReport, "");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(sOut.c_str(), "(%d, %d)", &x, &y), 2) << sOut;
    // In this direction the test asks only that the point be a cell centre, which lies 37 units
    // past the cell's edge on both axes.
    EXPECT_EQ(x % 75, 37);
    EXPECT_EQ(y % 75, 37);
    m_pA->m_ptPos = TAV::ptInvalidPos;
    // Counting the results tells an empty return from a returned nil: with an invalid position
    // HasLOS gives no result at all.
    EXPECT_EQ(Call("select('#', HasLOS(a, b))").first, "0");
}

TEST_F(ObjectGeometry, ClippingStopsAtTheLastClearCell)
{
    std::vector<std::string> rows(64, std::string(64, '.'));
    // The wall spans all 64 rows, so no line to the far side can pass beside it.
    for (std::string& s : rows)
        s[20] = '#';
    std::vector<const char*> lines;
    for (const std::string& s : rows)
        lines.push_back(s.c_str());
    Draw(lines);
    const int nMask = Config().m_Classes[0].passMask;
    const Point from(5 * 75 + 10, 10 * 75 + 10, TAV::nInvalidZ);
    // A blocked line ends at the centre column of the last clear cell, x = 19 * 75 + 37 = 1462,
    // with y taken from the line. From (385, 760) the sloped case climbs 750 over 2625, so y is
    // 760 + 1077 * 750 / 2625 = 1067 in integer division.
    const struct {
        Point to;
        Point expected;
    } cases[] = {
        {Point(15 * 75, 10 * 75 + 10), Point(15 * 75, 10 * 75 + 10)},  // clear: unchanged
        {Point(40 * 75 + 10, 10 * 75 + 10), Point(19 * 75 + 37, 10 * 75 + 10)},
        {Point(40 * 75 + 10, 20 * 75 + 10), Point(19 * 75 + 37, 10 * 75 + 10 + (19 * 75 + 37 - from.x) * 750 / 2625)},
        // Cells that differ in height alone: the start point, not a division by zero.
        {Point(5 * 75 + 10, 10 * 75 + 10, 1000), Point(5 * 75 + 10, 10 * 75 + 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x << "," << c.to.y << "," << c.to.z);
        EXPECT_EQ(ORB::ClipLineToPassable(from, c.to, nMask, T()), c.expected);
    }
    // The same start with a real height must give the same ground point as the start without one.
    const Point high(from.x, from.y, 0);
    EXPECT_EQ(ORB::ClipLineToPassable(high, Point(from.x, from.y, 900), nMask, T()), Point(from.x, from.y));
}

TEST_F(ObjectGeometry, FiringPositionsAndOpenSpace)
{
    m_pA->m_ptPos = Point(2000, 2000);
    // The units are 1000 apart along x. A firing position 600 from b, on the side of a, is
    // therefore (2400, 2000).
    m_pB->m_ptPos = Point(3000, 2000);
    // Every line is clear: the unturned candidate, on the line from the target toward self.
    Check({
        {"G.CalculateLOS(a, b, 600)", "(2400, 2000)", ""},
        {"G.FindPassableSpace(a, 600, 360, 360, 0)", "(2287, 1987)", ""},  // one ray, its middle cell
        {"G.FindPassableSpace(a, 600, 90, 180, 7)", "false", "ORB::l_FindPassableSpace: nClass >= 0 && nClass < 7"},
        {"G.FindPassableSpace(a, 600, 0, 180, 0)", "false", "ORB::l_FindPassableSpace: nStep > 0"},
    });
    // The one string serves as all 64 rows and has to live until Draw has read it. With no open
    // cell the answer is (-38, -38), the centre of cell (-1, -1), and there is no report.
    const std::string sWall(64, '#');
    std::vector<const char*> blocked(64, sWall.c_str());
    Draw(blocked);
    Check({{"G.FindPassableSpace(a, 600, 45, 90, 0)", "(-38, -38)", ""}});
}

TEST_F(ObjectGeometry, BoxDistancesAndRaysAgainstTheEntityState)
{
    ORB::FreeAllEntities();
    TEST::StateEntity entity("Block");
    const int nIdle = entity.AddState("idle", 0, false);
    // The box is in entity units. The scale of 200 percent set below doubles it in the world, to
    // 200 either way from the centre and 400 high.
    entity.State(nIdle).m_Box = TAV::Box(Point(-100, -100, 0), Point(100, 100, 200));
    // The triangle covers the half of the box where x + y is at most 0. World point (1900, 1900)
    // becomes (-50, -50) and lies over it; (2150, 2150) becomes (75, 75), inside the box but off
    // the triangle.
    entity.AddSurface(nIdle, 5, Point(-100, -100, 100), Point(100, -100, 100), Point(-100, 100, 100));
    m_pA->m_ptPos = Point(2000, 2000, 0);
    m_pA->m_pEntity = entity.Get();
    m_pA->m_state = int16_t(nIdle);
    m_pA->m_scale = 200;
    // The ray straight down stops at z = 400, the doubled top of the box, and not at the triangle,
    // which is at 200 in the world. The distance to the box stays in entity units, and the pair of
    // bounds leaves room for rounding.
    Check({
        {"G.DistPointToOBB2D(a, point(2150, 2000))", "0", ""},  // inside the doubled box
        // 300 world units from the centre are 150 entity units: 50 beyond the box.
        {"G.DistPointToOBB2D(a, point(2000, 2300)) >= 50, G.DistPointToOBB2D(a, point(2000, 2300)) <= 51",
         "true true", ""},
        {"G.DistPointToOBB2D(a)", "nil", "ORB::l_DistPointToOBB2D: "},
        {"G.TestRay(a, point(2000, 2000, 1000), point(0, 0, -2000))", "(2000, 2000, 400)", ""},
        {"G.TestRay(a, point(5000, 5000, 1000), point(0, 0, -2000))", "false", ""},
        {"G.TestRay(a, point(5000, 5000, 1000))", "nil", "ORB::l_TestRay: "},
        {"G.IsPointOverObject(a, point(1900, 1900, 0)), G.IsPointOverObject(a, point(2150, 2150, 0))",
         "true false", ""},  // over the walk triangle, and beside it inside the box
        {"G.IsPointOverObject(a)", "nil", "ORB::l_IsPointOverObject: "},
    });
    // The object lets go of the entity before the entities are freed, so it never holds a dangling
    // pointer.
    m_pA->m_pEntity = nullptr;
    ORB::FreeAllEntities();
}

// The reference order: the bits of x and y interleaved, x above y at each level.
uint64_t Interleave(uint32_t x, uint32_t y)
{
    uint64_t k = 0;
    // Bit i of x goes to bit 2i + 1 and bit i of y to bit 2i: (1, 0) gives 2, (0, 1) gives 1 and
    // (0, 2) gives 4. The casts to 64 bits come before the shifts, which reach bit 63.
    for (int i = 0; i < 32; ++i)
        k |= uint64_t((x >> i) & 1) << (2 * i + 1) | uint64_t((y >> i) & 1) << (2 * i);
    return k;
}

TEST_F(ObjectGeometry, MortonOrderInterleavesXAboveY)
{
    // In keys, the second case compares 4 for (0, 2) with 3 for (1, 1), hence 1. Height counts
    // only where x and y are equal.
    const struct {
        Point a, b;
        int32_t nExpected;
    } cases[] = {
        {Point(0, 1), Point(1, 0), -1},  // equal levels: x decides
        {Point(0, 2), Point(1, 1), 1},   // y's higher bit decides
        {Point(5, 5, 1), Point(5, 5, 2), -1},
        {Point(5, 5, 1), Point(5, 5, 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " vs " << c.b.x << "," << c.b.y);
        m_pA->m_ptPos = c.a;
        m_pB->m_ptPos = c.b;
        EXPECT_EQ(Call("MortonXYPosCompare(a, b)").first, std::to_string(c.nExpected));
    }
    // A false in place of an object is accepted without a report and sorts before any object; two
    // of them are equal.
    Check({
        {"MortonXYPosCompare(a, a)", "0", ""},
        {"MortonXYPosCompare(false, a), MortonXYPosCompare(a, false), MortonXYPosCompare(false, false)", "-1 1 0", ""},
        {"MortonXYPosCompare(a)", "0", "ORB::l_MortonXYPosCompare: "},
    });
    // The fixed seed makes a failure repeatable. Coordinates are not negative, so the casts to
    // unsigned below keep their values and order.
    std::mt19937 rng(60);
    std::uniform_int_distribution<int32_t> coord(0, 1 << 20);
    for (int i = 0; i < 2000; ++i) {
        const Point a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
        m_pA->m_ptPos = a;
        m_pB->m_ptPos = b;
        const uint64_t ka = Interleave(uint32_t(a.x), uint32_t(a.y)), kb = Interleave(uint32_t(b.x), uint32_t(b.y));
        const int32_t nExpected = ka == kb ? 0 : ka < kb ? -1 : 1;
        // The comparison is called directly here, without Lua, and the first mismatch ends the
        // test instead of flooding the log with up to 2000 failures.
        ASSERT_EQ(ORB::CompareMorton(m_pA, m_pB), nExpected) << a.x << "," << a.y << " vs " << b.x << "," << b.y;
    }
}

}  // namespace
