// Tests of the passability and destination-lock globals: suspended edits and their resumption, the cone walk, nearby point searches and their refusals.
#include "Orb/Movement/PassabilityLua.h"

#include "Orb/Movement/Destlock.h"
#include "Orb/Script/luaConfigVars.h"
#include "support/MovementFixture.h"

#include <string>
#include <vector>

namespace {

using TAV::Point;

// Runs short Lua scripts against a small drawn map and compares the values they return and the
// errors they report with expected text. Applied edits are observed through a replaced path
// invalidation hook, which collects the boxes in a static list that the suspension tests read
// after resuming. The cone walk is also called directly, without a script, to check its rings
// point by point. The whole-map flag and the no-passability variable are globals, so teardown puts
// them back before the base fixture shuts down.
class PassabilityLua : public TEST::MovementFixture {
protected:
    void SetUp() override
    {
        MovementFixture::SetUp();
        // The list outlives each fixture object, so boxes from an earlier test would otherwise be
        // counted in this one.
        s_applied.clear();
        m_movement.invalidatePathsInBox = [](const TAV::Box& box) { s_applied.push_back(box); };
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion, or leaves its variable at 1 as the
        // no-passability test does, would otherwise change the tests that run after it.
        ORB::g_bPassEditWholeMap = false;
        ORB::g_nNoPassability.Set(0);
        MovementFixture::TearDown();
    }
    // The boxes the realm applied, through its path invalidation.
    static std::vector<TAV::Box> s_applied;
};
std::vector<TAV::Box> PassabilityLua::s_applied;

TEST_F(PassabilityLua, ResumingAppliesWhatWasGathered)
{
    struct Step {
        const char* szName;
        const char* szCode;
        bool bWholeMap;  // the applied box reaches both map corners
        // False means the hook must not run at all; the corner check is then skipped, since there
        // is no box to read.
        bool bApplied;
    } cases[] = {
        {"the whole map whatever box is passed", "SuspendPassEdits(true) ResumePassEdits(box(100, 100, 200, 200))",
         true, true},
        {"a box joins the gathered one", "SuspendPassEdits() ResumePassEdits(box(1000, 1000, 1100, 1100))", false,
         true},
        {"the number 1 is not the whole map", "SuspendPassEdits(1) ResumePassEdits(box(1000, 1000, 1100, 1100))",
         false, true},
        {"nothing gathered, nothing applied", "SuspendPassEdits() ResumePassEdits()", false, false},
    };
    for (const Step& c : cases) {
        SCOPED_TRACE(c.szName);
        s_applied.clear();
        std::string strReport;
        Lua(c.szCode, &strReport);
        EXPECT_EQ(strReport, "");
        // The next case begins with its own suspend, so a suspension left open here would carry
        // over into it.
        EXPECT_EQ(Lua("return IsPassEditSuspended()"), "false");
        // A gathered box and a passed one arrive merged, as a single box. The assertion ends the
        // test before s_applied[0] could be read from an empty list.
        ASSERT_EQ(s_applied.size(), c.bApplied ? 1u : 0u);
        if (!c.bApplied)
            continue;
        const TAV::Box& b = s_applied[0];
        // The map is 64 cells of 75 units, 4800 on a side. A box reaching beyond the edges counts
        // as whole too, while (1000, 1000)-(1100, 1100) does not.
        const bool bWhole = b.min.x <= 0 && b.min.y <= 0 && b.max.x >= 4800 && b.max.y >= 4800;
        EXPECT_EQ(bWhole, c.bWholeMap);
    }
    EXPECT_FALSE(ORB::g_bPassEditWholeMap);
}

TEST_F(PassabilityLua, NoPassabilityKeepsTheRealmSuspended)
{
    // With the variable at 1, a resume neither ends the suspension nor hands its box to the hook.
    ORB::g_nNoPassability.Set(1);
    Lua("SuspendPassEdits() ResumePassEdits(box(1000, 1000, 1100, 1100))");
    EXPECT_EQ(Lua("return IsPassEditSuspended()"), "true");
    EXPECT_TRUE(s_applied.empty());
}

// Only the flag is observed here: it goes on with the argument true and off at the resume, even
// though that resume passes no box.
TEST_F(PassabilityLua, WholeMapSuspensionSilencesObjectSurfaceReports)
{
    Lua("SuspendPassEdits(true)");
    EXPECT_TRUE(ORB::g_bPassEditWholeMap);
    Lua("ResumePassEdits()");
    EXPECT_FALSE(ORB::g_bPassEditWholeMap);
}

TEST_F(PassabilityLua, TheConeWalksRingsWithRoundedSidePairs)
{
    // r0 0, r1 1000, step 250: five rings of radius 0, 250, 500, 750, 1000. With the angle 3429
    // (7 x 3429 / 60 = 400) the side pairs are 0, 0.5, 1, 1.5, 2: rounded half away from zero
    // 0, 1, 1, 2, 2, so 1 + 3 + 3 + 5 + 5 points.
    std::vector<int64_t> radii;
    // Returning true asks for the next point. Only distances from the centre are kept, so this
    // checks ring order and point counts, not directions.
    ORB::ForEachPointInCone(Point(2000, 2000), Point(1, 0), 3429, 0, 1000, 250, [&](const Point& p) {
        radii.push_back(TAV::Point::Dist2D(p, Point(2000, 2000)));
        EXPECT_FALSE(p.HasZ());
        return true;
    });
    const std::vector<int64_t> kRadii = {0, 250, 250, 250, 500, 500, 500, 750, 750, 750, 750, 750,
                                         1000, 1000, 1000, 1000, 1000};
    ASSERT_EQ(radii.size(), kRadii.size());
    for (size_t i = 0; i < radii.size(); ++i)
        EXPECT_NEAR(radii[i], kRadii[i], 1) << i;

    // Angles are in minutes, so 5400 is a quarter turn. Half of that arc at radius 500 is about
    // 393 long; with step 100 that makes 3.9, rounded to 4 side pairs, plus the middle point: 9.
    struct Case {
        const char* szName;
        int32_t nAngle, nMin, nMax, nStep;
        size_t uPoints;
    } cases[] = {
        {"min equal to max: one ring", 5400, 500, 500, 100, 1 + 2 * 4},
        {"angle 0: one point per ring", 0, 0, 1000, 250, 5},
        {"a negative step walks the same rings", 0, 0, 1000, -250, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        size_t n = 0;
        ORB::ForEachPointInCone(Point(2000, 2000), Point(0, 1), c.nAngle, c.nMin, c.nMax, c.nStep, [&](const Point&) {
            ++n;
            return true;
        });
        EXPECT_EQ(n, c.uPoints);
    }
}

TEST_F(PassabilityLua, ScriptFunctionsAnswerAndRefuse)
{
    std::vector<const char*> rows = Open();
    // The rows are bare pointers, so this string has to stay alive until Draw has read it.
    const std::string blocked(64, '#');
    rows[13] = blocked.c_str();  // y 975..1049
    Draw(rows);
    Unit("u", Point(1000, 2000));
    // Class flags of 0 give the stone no path component, so calls naming it as the unit are
    // refused at pPath, just like those passing false.
    ORB::ClassRecord* pStone = TEST::RegisterClass("Stone", 0);
    Bind("stone", new (ORB::GameObject::Allocate(pStone)) ORB::GameObject(pStone, Point(2000, 2000)));
    // count answers 1 twice and then nil, which ends the walk at the third visit. The row
    // expecting 3 relies on no earlier row having called count; the step 0 row is refused before
    // its first visit.
    Run("visits = 0 function count(p) visits = visits + 1 return visits < 3 and 1 or nil end");
    // Each row holds a script, its printed result and the expected report. Point (1012, 1012) lies
    // in blocked row 13, so the answer is 937, the centre of cell 12 (900..974). In the last row
    // the callback's error passes through the walk to pcall.
    const Case cases[] = {
        {"return GetMapBox()", "(0, 0)-(4800, 4800)", ""},
        {"return GetMap()", "", ""},
        {"return GetPassablePointNearby(point(1012, 1012))", "(937, 937)", ""},
        {"return GetPassablePointNearby(point(1012, 1012), 7)", "nil",
         "ORB::l_GetPassablePointNearby: nClass >= 0 && nClass < 7"},
        {"return GetPassablePointNearby(point(1, 1), 0, 5)", "nil", "ORB::l_GetPassablePointNearby: "},
        {"return GetDestlockablePointNearby(point(1012, 1012), 50, true)", "(937, 937)", ""},
        {"return GetDestlockablePointNearby(false, point(1012, 1012), true)", "nil",
         "ORB::l_GetDestlockablePointNearby: pPath"},
        {"return GetDestlockablePointNearby(stone, point(1012, 1012), true)", "nil",
         "ORB::l_GetDestlockablePointNearby: pPath"},
        {"return CanDestlock(point(1000, 1000), 100)", "true", ""},
        {"return CanDestlock(u, point(1000, 1000))", "true", ""},
        {"return CanDestlock(false, point(1000, 1000))", "false", "ORB::l_CanDestlock: pPath"},
        {"return CanDestlock(u, point(1000, 1000), nil)", "false", "ORB::l_CanDestlock: "},
        {"return GetDestlockablePointCone(false, point(2000, 2000), point(1, 0), 0, 0, 100, 50)", "false",
         "ORB::l_GetDestlockablePointCone: pPath"},
        {"return GetDestlockablePointCone(u, point(2000, 2000), point(1, 0), 0, 0, 100, 0)", "false",
         "ORB::l_GetDestlockablePointCone: step != 0"},
        {"return GetDestlockablePointCone(u, point(2000, 2000), point(1, 0), 0, 0, 100, 50)", "(2000, 2000)", ""},
        {"return ForeachPointInCone(point(2000, 2000), point(1, 0), 0, 0, 100, 0, count)", "false",
         "ORB::l_GetPointInCone: step != 0"},
        {"return ForeachPointInCone(point(2000, 2000), point(1, 0), 0, 0, 100, 50)", "false",
         "ORB::l_GetPointInCone: lua_type(L, 7) == LUA_TFUNCTION"},
        {"ForeachPointInCone(point(2000, 2000), point(1, 0), 0, 0, 1000, 50, count) return visits", "3", ""},
        {"visits = 0 ForeachPointInCone(point(2000, 2000), point(1, 0), 0, 0, 1000, 50, "
         "function() visits = visits + 1 return visits < 4 and {} or false end) return visits",
         "4", ""},
        {"return pcall(ForeachPointInCone, point(0, 0), point(1, 0), 0, 0, 10, 5, function() error('x', 0) end)",
         "false x", ""},
    };
    RunCases(cases);
}

TEST_F(PassabilityLua, EveryCellLockedLeavesNoLockablePoint)
{
    MarkerClass();
    Unit("u", Point(1000, 2000));
    // These searches must succeed before the marker exists; otherwise the empty answers further
    // down would prove nothing about locking.
    const Case free[] = {
        {"return GetDestlockablePointNearby(point(2012, 2012), 50, false)", "(1987, 1987)", ""},
        {"return GetDestlockablePointCone(u, point(2000, 2000), point(1, 0), 0, 0, 100, 50)", "(2000, 2000)", ""},
    };
    RunCases(free);
    // One marker whose radius covers the whole map; the tests look as far as the class's largest
    // lock radius.
    ASSERT_NE(ORB::PlaceDestlockMarker(Point(2400, 2400), 100000), nullptr);
    // Point (4000, 4000) is about 2263 from the marker, so the search radius must be raised for
    // the marker to be found from there.
    Config().m_Classes[0].max_radius = 100000;
    // select('#') tells returning no value apart from returning nil. The last two rows ask about
    // the same point: a third argument of 0 turns the refusal into true.
    const Case locked[] = {
        {"return select('#', GetDestlockablePointNearby(point(2012, 2012), 50, false))", "0", ""},
        {"return select('#', GetDestlockablePointNearby(u, point(2012, 2012), true))", "0", ""},
        {"return GetDestlockablePointCone(u, point(2000, 2000), point(1, 0), 5400, 0, 1000, 50)", "false", ""},
        {"return CanDestlock(point(4000, 4000), 10)", "false", ""},
        {"return CanDestlock(point(4000, 4000), 10, 0)", "true", ""},
    };
    RunCases(locked);
}

}  // namespace
