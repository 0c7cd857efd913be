// Tests of collision avoidance: sidestep scores, the agent query's limit, and the choice and its conditions for a unit walking into another.
#include "Orb/Movement/Avoidance.h"

#include "Orb/Movement/Stepping.h"
#include "support/MovementFixture.h"

#include <string>
#include <vector>

namespace {

using TAV::Point;

// Sets up units on a drawn map and aims one of them through another, so that avoidance can be
// tested in parts: the score of one candidate move, the gathering of nearby agents, and a whole
// StepAlongPath call. The score test fills g_Agents by hand; the others create objects on the map
// and leave it to the query or the step to find them. g_Agents is global, so its contents outlive
// a test and have to be set before a test reads the list directly.
class Avoidance : public TEST::MovementFixture {
protected:
    // A unit at (1000, 2000) walking east at 1000 units per second toward (4000, 2000), radius
    // 100, avoiding; its first step (600 units) started.
    ORB::GameObject* Walker(uint32_t uExtraFlags = 0)
    {
        ORB::GameObject* p = MakeUnit(Point(1000, 2000));
        ORB::ComponentPath& path = PathOf(p);
        path.m_uFlags = ORB::nPathValid | ORB::pfmCollisionAvoidance | uExtraFlags;
        // Paths are stored from the end: the goal comes first and the starting point last.
        path.m_vPath = {Point(4000, 2000), Point(1000, 2000)};
        path.m_nSpeed = 1000;
        path.m_nCollisionRadius = 100;
        return p;
    }
    ORB::GameObject* Obstacle(const Point& pos, int32_t nRadius = 100)
    {
        ORB::GameObject* p = MakeUnit(pos);
        PathOf(p).m_nCollisionRadius = nRadius;
        // The capsule enumeration selects objects by this flag, so an obstacle needs it to be
        // reported at all.
        p->SetEnumFlags(ORB::efPathExecObstacle);
        return p;
    }
    static void SetAgents(const std::vector<ORB::AgentRecord>& agents)
    {
        // The count decides how many records are in use, so records left behind by a longer list
        // do not matter. The size is not checked here; the callers pass two records at most.
        ORB::g_Agents.m_nCount = int32_t(agents.size());
        for (size_t i = 0; i < agents.size(); ++i)
            ORB::g_Agents.m_Agents[i] = agents[i];
    }
    static ORB::AgentRecord Agent(const Point& pos, int32_t nRadius, const Point& disp = Point(0, 0))
    {
        ORB::AgentRecord a;
        a.m_ptPos = pos;
        a.m_nRadius = nRadius;
        a.m_ptDisp = disp;
        return a;
    }
};

TEST_F(Avoidance, ScoresAreTheDeviationPlusTheChargeForTheDeepestOverlap)
{
    // The moving unit at the origin plans (1000, 0), radius 50.
    ORB::AgentRecord self = Agent(Point(0, 0), 50);
    // The deviation is measured against this planned motion: the distance from it to the
    // candidate, times 32768, divided by the motion's length. The candidate (600, 0) is 400 away,
    // so it costs 400 x 32768 / 1000 = 13107, rounded down.
    self.m_ptMotion = Point(1000, 0);
    const ORB::AgentRecord ahead = Agent(Point(500, 0), 50);
    const ORB::AgentRecord left = Agent(Point(0, 300), 50);
    // Relative to this agent's own move of (0, 500), the unit's segment ends at (1000, -500). It
    // then passes about 223 units from (500, 0), more than the two radii of 50 together, so
    // nothing is charged.
    const ORB::AgentRecord crossing = Agent(Point(500, 0), 50, Point(0, 500));
    struct Case {
        const char* szName;
        std::vector<ORB::AgentRecord> agents;
        Point c;
        int64_t nCost;
    } cases[] = {
        // Overlap 100 of radii 100: penetration 100 x 4096 / 101 = 4055, charge 8 x (2^24 / 41).
        {"straight through an agent", {ahead}, Point(1000, 0), 3273600},
        {"clear of the agent: the deviation alone", {ahead}, Point(0, 1000), 1414 * 32768 / 1000},
        {"standing still deviates by the whole motion", {ahead}, Point(0, 0), 32768},
        {"turning back deviates twice", {ahead}, Point(-1000, 0), 65536},
        {"the deepest overlap counts", {ahead, left}, Point(0, 1000), 1414 * 32768 / 1000 + 3273600},
        {"an agent's own move shifts the test segment", {crossing}, Point(1000, 0), 0},
        {"no agents", {}, Point(600, 0), 13107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        SetAgents(c.agents);
        EXPECT_EQ(ORB::ScoreSidestep(self, c.c), c.nCost);
    }
}

TEST_F(Avoidance, OnlyTheFirst32ReportedAgentsCount)
{
    ORB::GameObject* pSelf = Walker();
    std::vector<ORB::GameObject*> reported;
    for (int i = 0; i < 40; ++i)
        Obstacle(Point(1200 + 10 * i, 2300));
    ORB::CMap& map = static_cast<ORB::CMap&>(*m_pRealm->m_pMap);
    // The map's own reporting order is recorded first, because the test compares which agents are
    // kept and not only how many.
    map.ForEachInCapsule(
        Point(1000, 2000), Point(1600, 2000), 1400,
        [&](ORB::GameObject* p) {
            if (p != pSelf)
                reported.push_back(p);
            return ORB::esContinue;
        },
        ORB::efPathExecObstacle, 0);
    // More agents than the limit must really be in reach, or a count of 32 would prove nothing.
    ASSERT_EQ(reported.size(), 40u);

    const ORB::AgentRecord self = ORB::MakeAgentRecord(pSelf, 600);
    // The list is global and may still hold records from another test, so the query starts from an
    // empty one.
    ORB::g_Agents.m_nCount = 0;
    ORB::EnumNearbyAgents e(self, 600);
    map.EnumCapsule(Point(1000, 2000), Point(1600, 2000), 1400, e);
    ASSERT_EQ(ORB::g_Agents.m_nCount, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(ORB::g_Agents.m_Agents[i].m_pObject, reported[size_t(i)]);
}

TEST_F(Avoidance, AUnitSidestepsClockwiseOnEqualCost)
{
    ORB::GameObject* p = Walker();
    Obstacle(Point(1300, 2000));
    ORB::ComponentPath& path = PathOf(p);
    ASSERT_GT(ORB::StepAlongPath(p, path, p->GetVisualPos()), 0);
    // The obstacle sits on the line: the mirrored candidates cost the same, and the clockwise one
    // (toward -y) is taken.
    EXPECT_EQ(path.m_ptSidestep.x, p->m_ptPos.x);
    EXPECT_EQ(path.m_ptSidestep.y, p->m_ptPos.y);
    // The unit still moves forward, but it leaves its row toward the smaller y.
    EXPECT_GT(p->m_ptPos.x, 1000);
    EXPECT_LT(p->m_ptPos.y, 2000);
    EXPECT_EQ(p->TimeToPosInterpolationEnd(), 600);
}

TEST_F(Avoidance, WhenAUnitKeepsItsStep)
{
    const Point kStep(1600, 2000);
    // A marker that no case would produce by itself: finding it afterwards shows that the step
    // left the stored sidestep alone, neither clearing nor replacing it.
    const Point kOld(5, 5);
    struct Case {
        const char* szName;
        bool bObstacle;
        uint32_t uFlags;
        Point final;
        bool bWalled;
        Point sidestepAfter;
    } cases[] = {
        {"alone: the sidestep is cleared", false, 0, Point(4000, 2000), false, TAV::ptInvalidPos},
        {"a direct path never avoids", true, ORB::nPathDirect, Point(4000, 2000), false, kOld},
        {"within 10 of the final point", true, 0, Point(1005, 2000), false, kOld},
        {"every candidate blocked", true, 0, Point(4000, 2000), true, kOld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<const char*> rows = Open();
        // Walls around the unit's cell (13, 26) cut every candidate line; the step itself runs
        // along row 26 through the blocked cell 15.
        const std::string wall = std::string(12, '.') + std::string(3, '#') + std::string(49, '.');
        const std::string mid = std::string(12, '.') + "#..#" + std::string(48, '.');
        if (c.bWalled) {
            // The rows hold plain pointers into these strings, so the strings have to live until
            // Draw has read them.
            rows[25] = wall.c_str();
            rows[26] = mid.c_str();
            rows[27] = wall.c_str();
        }
        Draw(rows);
        ORB::GameObject* p = Walker(c.uFlags);
        ORB::GameObject* pObstacle = c.bObstacle ? Obstacle(Point(1300, 2000)) : nullptr;
        ORB::ComponentPath& path = PathOf(p);
        path.m_vPath = {c.final, Point(1000, 2000)};
        path.m_ptSidestep = kOld;
        ORB::StepAlongPath(p, path, p->GetVisualPos());
        EXPECT_EQ(path.m_ptSidestep, c.sidestepAfter);
        // The case with its goal only 5 units away cannot make the full step of 600, so its
        // position is not compared.
        if (c.final == Point(4000, 2000)) {
            EXPECT_EQ(p->m_ptPos.x, kStep.x);
            EXPECT_EQ(p->m_ptPos.y, kStep.y);
        }
        // The objects would otherwise stay on the map, and the next case would meet the obstacle
        // of this one.
        if (pObstacle)
            pObstacle->Destroy(false, nullptr);
        p->Destroy(false, nullptr);
    }
}

}  // namespace
