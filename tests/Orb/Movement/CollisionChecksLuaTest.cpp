// Tests of the passability check functions as scripts call them: argument forms and refusals, results, paired animations on a slope, and the missing terrain.
#include "Orb/Movement/CollisionChecksLua.h"

#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/WalkableSurfaces.h"
#include "support/CodeEntity.h"
#include "support/GridLuaFixture.h"
#include "support/PassPictureFixture.h"

#include <memory>
#include <string>

namespace {

using TAV::Point;

// S(list): the points of a list joined by spaces.
constexpr const char* kCollisionHelpers =
    "function S(t) local s = {} for i, p in ipairs(t) do s[#s + 1] = tostring(p) end return table.concat(s, ' ') end";

const std::initializer_list<const char*> kWallRight = {
    "....###", "....###", "....###", "....###", "....###", "....###", "....###",
};

class CollisionChecksLua : public TEST::PassPictureFixture {
protected:
    void SetUp() override
    {
        PassPictureFixture::SetUp();
        ORB::OpenPointLib(L);
        ORB::LuaRegisterCollisionChecks(L);
        Run(kCollisionHelpers);
        m_entity.State().m_nDuration = 900;
        m_entity.State().m_StepVector = Point(900, 0, 0);
        m_entity.State().m_Moments = {{TAV::StrID("Start"), 300}, {TAV::StrID("End"), 600}};
        for (const Point& p : {Point(100, 0, 0), Point(-100, 0, 0), Point(0, 300, 0)})
            m_entity.AddSpot("Foot", p);
        m_entity.State().m_uEndSpot = 3;
        m_entity.State().m_SpotRanges.assign(size_t(Ground() - ORB::kSpotTypeBase + 1), {0, 0});
        m_entity.State().m_SpotRanges.back() = {0, 3};
        Global("IDLE", m_entity.Idle());
        Global("GROUND", Ground());
    }
    void TearDown() override
    {
        ORB::WalkableSurfaces::Done();
        PassPictureFixture::TearDown();
    }

    static int32_t Ground() { return ORB::kSpotTypeBase + ORB::AddSpotType(TAV::StrID("Ground")); }
    void Global(const char* szName, int32_t n)
    {
        lua_pushinteger(L, n);
        lua_setglobal(L, szName);
    }
    // A live object of the walking entity as the script global szName.
    ORB::GameObject* Object(const char* szName, const Point& pos)
    {
        ORB::GameObject* p = MakeUnit(pos);
        p->m_pEntity = m_entity.Get();
        p->m_state = int16_t(m_entity.Idle());
        lua_newtable(L);
        lua_pushboolean(L, 1);
        lua_pushlightuserdata(L, p);
        lua_rawset(L, -3);
        lua_setglobal(L, szName);
        return p;
    }

    TEST::CodeEntity m_entity{"Walker"};
};

TEST_F(CollisionChecksLua, RegistersTheFunctionsAndConstants)
{
    const Case cases[] = {
        {"return const.CheckPreAction, const.CheckAction, const.CheckPostAction", "1 2 4", ""},
        {"return type(CollideCheckPassability), type(CollideCheckPoints), type(CollideCheckPointsPaired), "
         "type(SlidePassability), type(FindPassable), type(FindSlidePosAtDestRadius), type(CollideGetPassLines), "
         "type(FindGroundOrientedPos), type(SlideToPassableGround), type(GetSpotsWeightPos)",
         "function function function function function function function function function function", ""},
    };
    RunCases(cases);
}

TEST_F(CollisionChecksLua, MovesAndPolylines)
{
    Picture(kWallRight);
    const Case cases[] = {
        {"return CollideCheckPassability(point(787, 787), point(787, 787))", "true", ""},
        {"return CollideCheckPassability(point(850, 787), point(850, 787))", "false", ""},
        {"return CollideCheckPassability(point(787, 787), point(900, 787))", "false", ""},
        {"return CollideCheckPassability(point(787, 787), point(787, 900), {point(787, 1000)}, {50})", "true", ""},
        {"return CollideCheckPoints({point(787, 787)})", "true -1", ""},
        {"return CollideCheckPoints({point(787, 787), point(787, 900), point(900, 900)})", "false 2", ""},
        {"return CollideCheckPoints({point(787, 787), point(787, 900), point(700, 700)})", "true -1", ""},
        // A radius list shorter than the point list is a bad argument list.
        {"return CollideCheckPassability(point(787, 787), point(787, 900), {point(787, 1000)}, {})", "0",
         "ORB::l_CollideCheckPassability: "},
        {"return CollideCheckPoints({point(1, 1)}, {point(2, 2), point(3, 3)}, {10})", "0",
         "ORB::l_CollideCheckPoints: "},
        {"return CollideCheckPassability(point(787, 787), point(787, 900), {})", "0", "ORB::l_CollideCheckPassability: "},
        {"return CollideCheckPoints(point(787, 787))", "0", "ORB::l_CollideCheckPoints: "},
    };
    RunCases(cases);
}

TEST_F(CollisionChecksLua, SlidesAndPassablePoints)
{
    Picture(kWallRight);
    const Case cases[] = {
        {"return SlidePassability(point(787, 787), point(0, 0))", "(787, 787)", ""},
        {"return SlidePassability(point(787, 787), point(150, 150), 0)", "(787, 787)", ""},
        // A short vector list is padded with zero vectors.
        {"return SlidePassability(point(787, 787), point(0, 100), 5400, {point(787, 787)}, {1000}, {})", "(787, 887)",
         ""},
        {"return SlidePassability(point(787, 787), point(0, 100), 5400, {point(1, 1), point(2, 2)}, {10})", "0",
         "ORB::l_SlidePassability: "},
        {"return SlidePassability(point(787, 787))", "0", "ORB::l_SlidePassability: "},
        {"return FindPassable(point(787, 787))", "(787, 787)", ""},
        {"return FindPassable(point(850, 787))", "(824, 787, 0)", ""},
        {"return FindPassable(point(850, 787), 10)", "(824, 787, 0)", ""},
        {"return FindPassable(point(-5, 787))", "false", "ORB::l_FindPassable: terrain->IsInBounds(pt_start)"},
        {"return FindPassable(point(787, 4800))", "false", "ORB::l_FindPassable: terrain->IsInBounds(pt_start)"},
        {"return FindPassable(point(787, 787), 'far')", "0", "ORB::l_FindPassable: "},
        {"return FindSlidePosAtDestRadius(point(787, 787), point(787, 1087), 100, 5400)", "(787, 987)", ""},
        {"return FindSlidePosAtDestRadius(point(787, 787), point(1200, 787), 100, 5400)", "", ""},
        {"return FindSlidePosAtDestRadius(point(787, 787), point(1200, 787), 100)", "0",
         "ORB::l_FindSlidePosAtDestRadius: "},
        // The wall seen facing down, right and up: three overlapping lines on x = 825, each over
        // its start cell and one cell either way, running north with the wall on their right.
        {"return S(CollideGetPassLines(point(787, 787), 3))",
         "(825, 600) (825, 825) (825, 675) (825, 900) (825, 750) (825, 975)", ""},
        {"return CollideGetPassLines(point(787, 787), 'x')", "0", "ORB::l_CollideGetPassLines: "},
    };
    RunCases(cases);
    // Nothing passable at all: no point to find.
    Draw({});
    const Case none[] = {{"return FindPassable(point(787, 787))", "", ""}};
    RunCases(none);
}

TEST_F(CollisionChecksLua, LargestTurnOfTheFullRangeAnswersAtOnce)
{
    OpenAll();
    // Deep in one unit's radius no turn does better than the straight move, so every turn up to
    // the largest is tried; past a full turn none is new.
    const Case cases[] = {
        {"return SlidePassability(point(787, 787), point(200, 0), 21600, {point(787, 787)}, {1000})", "(987, 787)", ""},
        {"return SlidePassability(point(787, 787), point(200, 0), 2147483647, {point(787, 787)}, {1000})",
         "(987, 787)", ""},
    };
    RunCases(cases);
}

TEST_F(CollisionChecksLua, PairedAnimationsCompareHeightsInTheAskedPhases)
{
    // A walks 900 units east up the slope (from height 500 to 800) in steps of 200 and 100 ms
    // per phase; B walks north at height 1000. The differences after each step: 434 and 400
    // before "Start", 334 and 300 up to "End", 234 and 200 after it.
    SlopeEastwards();
    OpenAll();
    Object("A", Point(1500, 1500, 500));
    Object("B", Point(3000, 1500, 1000));
    const Case cases[] = {
        {"return CollideCheckPointsPaired(A, IDLE, point(1500, 1500), 0, B, IDLE, point(3000, 1500), 5400, 0)", "0",
         ""},
        {"return CollideCheckPointsPaired(A, IDLE, point(1500, 1500), 0, B, IDLE, point(3000, 1500), 5400, "
         "const.CheckPreAction)",
         "434", ""},
        {"return CollideCheckPointsPaired(A, IDLE, point(1500, 1500), 0, B, IDLE, point(3000, 1500), 5400, "
         "const.CheckAction)",
         "334", ""},
        {"return CollideCheckPointsPaired(A, IDLE, point(1500, 1500), 0, B, IDLE, point(3000, 1500), 5400, "
         "const.CheckPostAction)",
         "234", ""},
        {"return CollideCheckPointsPaired(false, IDLE, point(1500, 1500), 0, B, IDLE, point(3000, 1500), 5400, 2)",
         "false", "ORB::l_CollideCheckPointsPaired: "},
        {"return CollideCheckPointsPaired(A, IDLE, point(1500, 1500), 0, B)", "false",
         "ORB::l_CollideCheckPointsPaired: "},
    };
    RunCases(cases);
    // A wall across A's way: blocked, whatever the phases asked.
    for (int y = 0; y < T().GetPMapHeight(); ++y)
        SetCell(30, y, false);
    const Case blocked[] = {
        {"return CollideCheckPointsPaired(A, IDLE, point(1500, 1500), 0, B, IDLE, point(3000, 1500), 5400, "
         "const.CheckAction)",
         "2147483647", ""},
    };
    RunCases(blocked);
}

TEST_F(CollisionChecksLua, SettlingAndSpotCentres)
{
    Picture(kWallRight);
    Object("A", Point(850, 787, 0));
    // A's walk has not begun: the whole step, 900 units east, still lies ahead of the object,
    // while its spots stay where they stand.
    const Case cases[] = {
        {"return GetSpotsWeightPos(A, GROUND)", "(850, 887, 0)", ""},
        {"return GetSpotsWeightPos(A, GROUND + 1)", "", ""},
        {"return GetSpotsWeightPos(false, GROUND)", "", ""},
        // The spots' centre moves onto the point, (-150, -187), and the object with it.
        {"return FindGroundOrientedPos(A, GROUND, point(700, 700))", "(1600, 600, 0) 0 (0, 0, 4096)", ""},
        {"return FindGroundOrientedPos(false, GROUND, point(700, 700))", "", ""},
        {"return SlideToPassableGround(false, GROUND)", "", ""},
        {"return SlideToPassableGround(A, 'no such spot')", "false", "ORB::l_SlideToPassableGround: "},
        {"return FindGroundOrientedPos(A, GROUND)", "0", "ORB::l_FindGroundOrientedPos: "},
    };
    RunCases(cases);
    // Without spots of the type the five default points stand 25 units inside the wall: they
    // move 26 units west to the nearest passable point and 40 more until every corner is out.
    m_entity.State().m_SpotRanges.back() = {0, 0};
    const Case slide[] = {
        {"return SlideToPassableGround(A, GROUND)", "(1684, 787, 0) 0 (0, 0, 4096)", ""},
        {"return SlideToPassableGround(A, point(0, 0), GROUND)", "(1684, 787, 0) 0 (0, 0, 4096)", ""},
    };
    RunCases(slide);
}

TEST_F(CollisionChecksLua, WithoutATerrainEveryFunctionRefuses)
{
    Object("A", Point(850, 787, 0));
    ORB::g_pRealm = nullptr;
    const Case cases[] = {
        {"return CollideCheckPassability(point(1, 1), point(2, 2))", "0", "ORB::l_CollideCheckPassability: pTerrain"},
        {"return CollideCheckPoints({point(1, 1)})", "0", "ORB::l_CollideCheckPoints: pTerrain"},
        {"return CollideCheckPointsPaired(A, IDLE, point(1, 1), 0, A, IDLE, point(1, 1), 0, 0)", "false",
         "ORB::l_CollideCheckPointsPaired: pTerrain"},
        {"return SlidePassability(point(1, 1), point(2, 2))", "0", "ORB::l_SlidePassability: pTerrain"},
        {"return FindPassable(point(1, 1))", "0", "ORB::l_FindPassable: pTerrain"},
        {"return FindSlidePosAtDestRadius(point(1, 1), point(2, 2), 3, 4)", "0",
         "ORB::l_FindSlidePosAtDestRadius: pTerrain"},
        {"return CollideGetPassLines(point(1, 1))", "0", "ORB::l_CollideGetPassLines: pTerrain"},
        {"return FindGroundOrientedPos(A, GROUND, point(1, 1))", "0", "ORB::l_FindGroundOrientedPos: pTerrain"},
        {"return SlideToPassableGround(A, GROUND)", "false", "ORB::l_SlideToPassableGround: pTerrain"},
        {"return GetSpotsWeightPos(A, GROUND)", "0", "ORB::l_GetSpotsWeightPos: pTerrain"},
    };
    RunCases(cases);
    ORB::g_pRealm = m_pRealm.get();
}

}  // namespace
