// Tests of the walking methods of pf: the speed and rotation parameters, path getters, refusals with their reports, Step's argument forms and walks, and Stop.
#include "Orb/Movement/MovementLua.h"

#include "Orb/Movement/PathRegistry.h"
#include "Orb/Movement/Stepping.h"
#include "support/MovementFixture.h"

#include <string>
#include <vector>

namespace {

using TAV::Point;

// Drives the pf functions from short Lua snippets and compares both the returned text and the
// report, then looks at the unit for what a snippet cannot show. Unit places an object under a Lua
// name, Lua runs one snippet, RunCases runs a table of them, and SetTime moves the clock that
// decides whether a step is still running. The cases of one table share their unit, so a row can
// depend on what earlier rows set. Step answers a time to wait or a negative code, and the walking
// tests follow one unit from its search to Stop.
class MovementLua : public TEST::MovementFixture {};

TEST_F(MovementLua, SpeedsFollowTheMoveAnimationAndTheStepLength)
{
    // Without a move animation its effective duration is 1000 ms.
    Unit("u", Point(1000, 1000));
    // Speed is step length times move speed over 1000 here: 150 * 2000 / 1000 = 300. The second
    // row goes the other way and needs the step length 150 from the first, so the rows must stay
    // in order. Values past a limit are clamped, but a speed of 0 is refused and a negative one
    // becomes -1. Rotation speed and rotation time exclude each other: the getter of the one not
    // set returns no value. Clearing 0x10000 from 0x30000 leaves 0x20000 = 131072.
    const Case cases[] = {
        {"pf.SetStepLen(u, 150) pf.SetMoveSpeed(u, 2000) return pf.GetSpeed(u)", "300", ""},
        {"pf.SetSpeed(u, 150) return pf.GetMoveSpeed(u), pf.GetSpeed(u)", "1000 150", ""},
        {"pf.SetMoveSpeed(u, 250000) return pf.GetMoveSpeed(u)", "100000", ""},
        {"pf.SetMoveSpeed(u, -5) return pf.GetMoveSpeed(u), pf.GetSpeed(u)", "0 0", ""},
        {"pf.SetStepLen(u, 2000000) return pf.GetStepLen(u)", "1000000", ""},
        {"return pf.SetSpeed(u, 0)", "false", "ORB::l_SetSpeed: speed != 0"},
        {"pf.SetSpeed(u, -7) return pf.GetSpeed(u)", "-1", ""},
        {"pf.SetRotationSpeed(u, 5400) return select('#', pf.GetRotationTime(u)), pf.GetRotationSpeed(u)", "0 5400",
         ""},
        {"pf.SetRotationTime(u, 0) return select('#', pf.GetRotationSpeed(u)), pf.GetRotationTime(u)", "0 0", ""},
        {"return pf.SetRotationTime(u, -1)", "false", "ORB::l_SetRotationTime: n >= 0"},
        {"pf.SetMaxSleepTime(u, -1) return pf.GetMaxSleepTime(u)", "0", ""},
        {"pf.SetPathFlags(u, 0x30000, 5) pf.ClearPathFlags(u, 0x10000) return pf.GetPathFlags(u, 0x30000)",
         "131072", ""},
    };
    RunCases(cases);
}

TEST_F(MovementLua, PathGettersReadTheStoredPathFinalPointFirst)
{
    ORB::GameObject* p = Unit("u", Point(1000, 1000));
    ORB::ComponentPath& path = PathOf(p);
    // The points alone are not enough, because the getters ask IsValidPath first.
    path.m_uFlags |= ORB::nPathValid;
    // The final point is stored first and the next one to reach last. Index 1 in Lua is therefore
    // the end of the path, and the indices 0 and 4 lie outside it.
    path.m_vPath = {Point(1000, 4000), Point(1000, 2000), Point(1000, 1300)};
    const Case cases[] = {
        {"return pf.GetPathPointCount(u)", "3", ""},
        {"return pf.GetPathPoint(u, 1)", "(1000, 4000)", ""},
        {"return pf.GetPathPoint(u, 3)", "(1000, 1300)", ""},
        {"return pf.GetPathPoint(u, 0)", "nil",
         "ORB::l_GetPathPoint: pPath && pPath->IsValidPath() && (int) pPath->m_vPath.size() >= idx && idx > 0"},
        {"return pf.GetPathPoint(u, 4)", "nil",
         "ORB::l_GetPathPoint: pPath && pPath->IsValidPath() && (int) pPath->m_vPath.size() >= idx && idx > 0"},
        {"local t = pf.GetCurrentPath(u) return #t, t[1], t[3]", "3 (1000, 4000) (1000, 1300)", ""},
        // 300 to the current point, then 700 and 2000.
        {"return pf.GetPathLen(u)", "3000", ""},
    };
    RunCases(cases);
    // The points stay in place and only the flag goes. The count then answers 0 without a report,
    // while the list and the length do report.
    path.m_uFlags &= ~ORB::nPathValid;
    const Case invalid[] = {
        {"return pf.GetPathPointCount(u)", "0", ""},
        {"return pf.GetCurrentPath(u)", "nil", "ORB::l_GetPath: pPath && pPath->IsValidPath()"},
        {"return pf.GetPathLen(u)", "0", "ORB::l_GetPathLen: pPath && pPath->IsValidPath()"},
    };
    RunCases(invalid);
}

TEST_F(MovementLua, RefusalsReportAndAnswerTheNeutralResult)
{
    Unit("u", Point(1000, 1000));
    ORB::ClassRecord* pStone = TEST::RegisterClass("Stone", 0);
    // An object whose class has no path component, built in the storage that Allocate gave for the
    // same class record. It reaches the checks that false cannot: a real object that still has no
    // path.
    Bind("stone", new (ORB::GameObject::Allocate(pStone)) ORB::GameObject(pStone, Point(2000, 2000)));
    // The result depends on the function: -2 from Step, 0 from the point count and false from the
    // others. A report carries the condition that failed, or nothing after the colon when the
    // arguments themselves do not fit, as with a single range given to Step. GetDestlockRadius
    // answers 0 in silence for the stone but reports false.
    const Case cases[] = {
        {"return pf.Step(false, point(1, 1))", "-2", "ORB::l_Step: pPath"},
        {"return pf.Stop(false)", "false", "ORB::l_Stop: pPath"},
        {"return pf.GetSpeed(false)", "false", "ORB::l_GetSpeed: pPath"},
        {"return pf.SetSpeed(stone, 5)", "false", "ORB::l_SetSpeed: pPath"},
        {"return pf.GetPathPointCount(false)", "0", "ORB::l_GetPathPointCount: pPath"},
        {"return pf.GetDestlockRadius(false)", "false", "ORB::l_GetDestlockRadius: pPath"},
        {"return pf.SetDebugEnabled(false, true)", "false", "ORB::l_SetDebugEnabled: pPath"},
        {"return pf.SetPfClass(u, 7)", "false", "ORB::l_SetPfClass: nClass >= 0 && nClass < 7"},
        {"return pf.SetPfClass(u, -1)", "false", "ORB::l_SetPfClass: nClass >= 0 && nClass < 7"},
        {"return pf.GetSpeed()", "false", "ORB::l_GetSpeed: "},
        {"return pf.SetWaitAnim(u, 3)", "false", "ORB::l_SetWaitAnim: pEntity && pEntity->IsStateValid(n.value)"},
        {"return pf.SetMoveAnim(u, 3)", "false", "ORB::l_SetMoveAnim: pEntity"},
        {"return pf.SetWaitAnim(stone, 3)", "false", "ORB::l_SetWaitAnim: pPath"},
        {"return pf.SetMoveAnim(stone, 3)", "false", "ORB::l_SetMoveAnim: pPath"},
        {"return pf.Step(u, point(1, 1), 50, 100)", "-2", "ORB::l_Step: nMaxRange >= nMinRange"},
        {"return pf.Step(u, {})", "-2", "ORB::l_Step: s_vDests.size() > 0"},
        {"return pf.Step(u, point(1, 1), 5)", "-2", "ORB::l_Step: "},
        {"return pf.GetDestlockRadius(stone)", "0", ""},
    };
    RunCases(cases);
}

TEST_F(MovementLua, StepArrivesOnlyWithinItsRanges)
{
    struct Arrival {
        const char* szName;
        Point pos;
        const char* szCode;
        // The maximum range is inclusive, so 100 away arrives and 101 does not. Below the minimum
        // range does not count as arrived either: 10 is less than 20. The height in the first case
        // makes no difference.
        bool bArrived;
    } cases[] = {
        {"on a point destination", Point(1000, 1000), "return pf.Step(u, point(1000, 1000, 7))", true},
        {"on one destination of several", Point(1000, 1000), "return pf.Step(u, {point(5, 5), point(1000, 1000)})",
         true},
        {"at the max range", Point(1100, 1000), "return pf.Step(u, point(1000, 1000), 100, 0)", true},
        {"one beyond it", Point(1101, 1000), "return pf.Step(u, point(1000, 1000), 100, 0)", false},
        {"inside the min range", Point(1010, 1000), "return pf.Step(u, point(1000, 1000), 100, 20)", false},
    };
    for (const Arrival& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::GameObject* p = Unit("u", c.pos);
        Lua("pf.SetSpeed(u, 1000)");
        std::string strReport;
        const std::string strResult = Lua(c.szCode, &strReport);
        EXPECT_EQ(strReport, "");
        // "-1" is const.pfFinished. A unit that has not arrived may answer anything else, since
        // only arrival matters here.
        EXPECT_EQ(strResult == "-1", c.bArrived) << strResult;
        if (c.bArrived) {
            // Arriving also puts the unit to rest and leaves no path behind.
            EXPECT_NE(p->m_enumFlags & ORB::efResting, 0u);
            EXPECT_TRUE(PathOf(p).m_vPath.empty());
        }
        // The next case creates another unit under the same name, so this one must be gone first.
        p->Destroy(false, nullptr);
    }
}

TEST_F(MovementLua, AWalkSearchesOnceAndStepsAlongThePath)
{
    ORB::GameObject* p = Unit("u", Point(1000, 1000));
    Lua("pf.SetSpeed(u, 1000)");
    // The answer is the time until the next call: 600 units at a speed of 1000 per second take 600
    // ms.
    EXPECT_EQ(Lua("return pf.Step(u, point(3500, 1000))"), "600");
    ORB::ComponentPath& path = PathOf(p);
    ASSERT_TRUE(path.IsValidPath());
    EXPECT_GE(path.m_vPath.size(), 2u);
    // The destination is at the front because paths are stored from their end.
    EXPECT_EQ(path.m_vPath.front(), Point(3500, 1000));
    EXPECT_TRUE(ORB::IsPathRegistered(p));
    EXPECT_EQ(p->m_enumFlags & ORB::efResting, 0u);
    // The position is already the end of the step, although the step takes another 600 ms to play.
    const Point firstStep = p->m_ptPos;
    EXPECT_EQ(firstStep.x, 1600);
    EXPECT_EQ(firstStep.y, 1000);

    // Called again while the step runs: the time left, no new step and no new search.
    const std::vector<TAV::Point> kept = path.m_vPath;
    // The step began at 1000 and ends at 1600, so 350 ms are left at 1250.
    SetTime(1250);
    EXPECT_EQ(Lua("return pf.Step(u, point(3500, 1000))"), "350");
    EXPECT_EQ(path.m_vPath, kept);
    EXPECT_EQ(p->m_ptPos, firstStep);
    // Once it ended, the next step starts from where the unit is.
    SetTime(1600);
    EXPECT_EQ(Lua("return pf.Step(u, point(3500, 1000))"), "600");
    EXPECT_NE(p->m_ptPos, firstStep);

    // Stop must undo the whole walk: the unit rests, its path is no longer valid or registered,
    // and the requested position is reset so that it cannot be taken for a running request.
    Lua("pf.Stop(u)");
    EXPECT_NE(p->m_enumFlags & ORB::efResting, 0u);
    EXPECT_FALSE(path.IsValidPath());
    EXPECT_FALSE(ORB::IsPathRegistered(p));
    EXPECT_EQ(path.m_ptRequestPos, TAV::ptInvalidPos);
}

TEST_F(MovementLua, DirectStepsAndSpeedsZeroAndMinusOne)
{
    // The wall runs through all 64 rows without a gap. The rows hold only pointers into the string
    // wall, so it has to live until Draw has read them.
    std::vector<const char*> rows = Open();
    const std::string wall = std::string(20, '.') + '#' + std::string(43, '.');
    for (size_t y = 0; y < 64; ++y)
        rows[y] = wall.c_str();
    Draw(rows);
    struct Case {
        const char* szName;
        // A speed of 0 cannot be set with SetSpeed, which refuses it, so these cases reach it
        // through a step length of 0.
        const char* szSetup;
        const char* szStep;
        // With speed 0 the unit stays where it is and waits its maximum sleep time, 4000 unless it
        // was set, with 2000000 cut to 1000000. With speed -1 it lands on the destination at once
        // and answers 1.
        const char* szResult;
        Point after;
    } cases[] = {
        {"direct through a wall", "pf.SetSpeed(u, 1000)", "return pf.Step(u, point(2000, 1000), 'direct')", "600",
         Point(1600, 1000)},
        {"speed 0 waits the max sleep time", "pf.SetStepLen(u, 0)", "return pf.Step(u, point(1300, 1000))", "4000",
         Point(1000, 1000)},
        {"at most 1000000", "pf.SetStepLen(u, 0) pf.SetMaxSleepTime(u, 2000000)",
         "return pf.Step(u, point(1300, 1000))", "1000000", Point(1000, 1000)},
        {"speed -1 jumps a step per call", "pf.SetSpeed(u, -1)", "return pf.Step(u, point(1300, 1000))", "1",
         Point(1300, 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::GameObject* p = Unit("u", Point(1000, 1000));
        Lua(c.szSetup);
        std::string strReport;
        EXPECT_EQ(Lua(c.szStep, &strReport), c.szResult);
        EXPECT_EQ(strReport, "");
        EXPECT_EQ(p->m_ptPos.x, c.after.x);
        EXPECT_EQ(p->m_ptPos.y, c.after.y);
        p->Destroy(false, nullptr);
    }
}

TEST_F(MovementLua, ATargetObjectKeepsThePathWhileItMovesLittle)
{
    // After its first step the unit stands 1400 from the target, 400 beyond the range of 1000: a
    // target that moves by a fifth of that or less keeps the path.
    struct Case {
        // 400 / 5 = 80 is the limit, so a move of 70 keeps the path and a move of 100 does not.
        int32_t nMove;
        bool bKept;
    } cases[] = {{70, true}, {100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMove);
        // The clock was moved on by the case before, and the times below count from 1000.
        SetTime(1000);
        ORB::GameObject* p = Unit("u", Point(1000, 1000));
        ORB::GameObject* pTarget = Unit("target", Point(3000, 1000));
        Lua("pf.SetSpeed(u, 1000)");
        ASSERT_EQ(Lua("return pf.Step(u, target, 1000, 0)"), "600");
        // The first step ends now. Any earlier, the call below would only answer the time left and
        // not look at the target again.
        SetTime(1600);
        const Point moved(3000, 1000 + c.nMove);
        pTarget->SetPos(moved, pTarget->GetTime(), 0);
        Lua("return pf.Step(u, target, 1000, 0)");
        // The stored destination shows which position of the target the path was made for.
        EXPECT_EQ(PathOf(p).m_vDests.at(0), c.bKept ? Point(3000, 1000) : moved);

        pTarget->Destroy(false, nullptr);
        std::string strReport;
        // A target that has been destroyed fails the walk in silence, unlike false in place of the
        // unit, which is reported.
        EXPECT_EQ(Lua("return pf.Step(u, target, 1000, 0)", &strReport), "-2");
        EXPECT_EQ(strReport, "");
        p->Destroy(false, nullptr);
    }
}

TEST_F(MovementLua, TheConstantsAreInConst)
{
    // Three neighbouring bits, 1 << 24 to 1 << 26, so that they can be combined in one flag word.
    EXPECT_EQ(Lua("return const.pfmDestlock, const.pfmDestlockSmart, const.pfmCollisionAvoidance"),
              "16777216 33554432 67108864");
    EXPECT_EQ(Lua("return const.pfFinished, const.pfFailed, const.pfDestLocked"), "-1 -2 -3");
    // Counts every key of pf, so adding or removing a function there means changing this number.
    EXPECT_EQ(Lua("local n = 0 for _ in pairs(pf) do n = n + 1 end return n"), "47");
}

}  // namespace
