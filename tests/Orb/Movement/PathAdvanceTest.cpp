// Tests of walking along a path: the next step, rejoining after a push, the rejoin point, the timed move with its turn, and the movement's hash reports.
#include "Orb/Movement/PathAdvance.h"

#include "Orb/Movement/PathComponent.h"
#include "support/MovementFixture.h"
#include "support/NetHashRecorder.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using TAV::Point;

class PathAdvance : public TEST::MovementFixture {};

TEST_F(PathAdvance, NextStepGoesAtMost600TowardTheNextPoint)
{
    const Point final(4000, 2000), far(3100, 2000), near(2000, 2000), pos(1600, 2000);
    struct Case {
        const char* szName;
        std::vector<Point> path;
        int32_t nResult;
        Point target;
        std::vector<Point> after;
    } cases[] = {
        {"next point 1500 away: 600 toward it, replacing the current point", {final, far, pos}, 0, Point(2200, 2000),
         {final, far, Point(2200, 2000)}},
        {"next point 400 away: the point itself, the current point dropped", {final, near, pos}, 0, near,
         {final, near}},
        {"on the final point: used up", {pos, near, pos}, -1, Point(), {pos, near, pos}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::ComponentPath path;
        path.m_vPath = c.path;
        Point target;
        EXPECT_EQ(ORB::NextPathStep(path, pos, target), c.nResult);
        if (c.nResult == 0) {
            EXPECT_EQ(target, c.target);
        }
        EXPECT_EQ(path.m_vPath, c.after);
    }
}

TEST_F(PathAdvance, APushedUnitRejoinsWithinReach)
{
    // A two-point path along y = 1000; the unit pushed sideways from its middle.
    const Point a(1000, 1000), b(4000, 1000);
    struct Case {
        int32_t nPush;
        int32_t nResult;
    } cases[] = {{1199, 0}, {1200, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nPush);
        ORB::ComponentPath path;
        path.m_vPath = {b, a};
        const Point pos(2500, 1000 + c.nPush);
        Point target;
        EXPECT_EQ(ORB::NextPathStep(path, pos, target), c.nResult);
        if (c.nResult < 0)
            EXPECT_EQ(path.m_vPath, (std::vector<Point>{b, a}));
        else
            EXPECT_EQ(path.m_vPath.front(), b);
    }
}

TEST_F(PathAdvance, TheRejoinPointIsTheFirstReachableFromATowardB)
{
    // A 3000-unit segment from A to B along y = 1000; the unit stands 500 below A, and a wall in
    // row 17 (y 1275..1349), blocked from x cell 0 on, cuts its straight lines to the first
    // candidates, which lie every 600 units from A toward B.
    const Point a(1000, 1000), b(4000, 1000), pos(1000, 1500);
    struct Case {
        const char* szName;
        int nBlocked;  // cells blocked in row 17
        bool bFound;
        Point expected;
    } cases[] = {
        {"A itself when the line is clear", 0, true, a},
        {"600 toward B when A is cut off", 14, true, Point(1600, 1000)},
        {"1200 toward B when the first two are cut off", 17, true, Point(2200, 1000)},
        {"none when every line is cut", 64, false, Point()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<const char*> rows = Open();
        const std::string row = std::string(size_t(c.nBlocked), '#') + std::string(size_t(64 - c.nBlocked), '.');
        rows[17] = row.c_str();
        Draw(rows);
        Point p;
        EXPECT_EQ(ORB::FindRejoinPoint(a, pos, b, 0, p), c.bFound);
        if (c.bFound) {
            EXPECT_EQ(p, c.expected);
        }
    }
}

TEST_F(PathAdvance, MoveUnitToTimesTheStepAndTheTurn)
{
    struct Case {
        const char* szName;
        int32_t nSpeed;
        int32_t nRotation;
        Point target;
        int32_t nEnd;     // returned end time (now = 1000)
        Point posAfter;   // the position the unit is set to
        int32_t nTurn;    // time left of the turn
    } cases[] = {
        {"speed 0 stays", 0, 300, Point(1000, 2000), 1001000, Point(2000, 2000), 0},
        {"speed -1 jumps", -1, 300, Point(1000, 2000), 1000, Point(1000, 2000), 0},
        {"a half turn at a quarter turn per second", 500, -5400, Point(1000, 2000), 3000, Point(1000, 2000), 2000},
        {"every turn takes the rotation time", 500, 300, Point(1000, 2000), 3000, Point(1000, 2000), 300},
        {"INT_MAX never turns", 500, INT_MAX, Point(1000, 2000), 3000, Point(1000, 2000), 0},
        {"a 3-D step takes the 3-D distance", 500, INT_MAX, Point(2600, 2000, 800), 3000, Point(2600, 2000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::GameObject* p = MakeUnit(Point(2000, 2000));
        ORB::ComponentPath& path = PathOf(p);
        path.m_nSpeed = c.nSpeed;
        path.m_nRotation = c.nRotation;
        const Point start = c.target.HasZ() ? Point(2000, 2000, 0) : Point(2000, 2000);
        EXPECT_EQ(ORB::MoveUnitTo(p, path, c.target, start, std::nullopt), c.nEnd);
        EXPECT_EQ(p->m_ptPos.x, c.posAfter.x);
        EXPECT_EQ(p->m_ptPos.y, c.posAfter.y);
        EXPECT_EQ(p->TimeToAngleInterpolationEnd(), c.nTurn);
        if (c.nSpeed == 0) {
            EXPECT_EQ(path.m_nStepEndTime, 0);  // untouched
        }
    }
}

TEST_F(PathAdvance, HashReportsCarryTheirValues)
{
    ORB::GameObject* p = MakeUnit(Point(100, 200));
    TEST::NetHashRecorder hash;
    ORB::NetHashFindPath(p, Point(100, 200), Point(300, 400), 5, 6);
    ORB::NetHashPoint("additional dest", 7, 8);
    ORB::NetHashVisualPos(1000, 9, 10);
    EXPECT_EQ(hash.Take(), "FindPath obj 100 200 300 400 5 6;additional dest 7 8;pGO->GetVisualPos 1000 9 10");
}

}  // namespace
