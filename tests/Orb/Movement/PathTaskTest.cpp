// Tests of posted searches: the ring's capacity and order, dead objects, the waits, posted against direct searches on CPU workers, and a locking unit's search while the waiting thread holds the script lock.
#include "Orb/Movement/PathTask.h"

#include "Orb/Movement/PathComponent.h"
#include "Orb/Script/luaState.h"
#include "support/PathGoldenGrids.h"
#include "support/PathGridFixture.h"

#include <mutex>
#include <vector>

namespace {

using TAV::Point;

constexpr uint32_t kPendingDone = ORB::nPathPending | ORB::nPathDone;

class PathTask : public TEST::PathGridFixture {
protected:
    void SetUp() override
    {
        PathGridFixture::SetUp();
        // Without workers every search runs on the thread that waits: the order is exact.
        m_nWorkers = TAV::g_CPUTaskQueue.GetWorkerCount();
        TAV::g_CPUTaskQueue.StartThreads(0);
        m_movement.waitPathSearch = ORB::WaitPathSearch;
        Draw({"########################", "#S...................D##"});
    }
    void TearDown() override
    {
        ORB::WaitPathTask();
        TAV::g_CPUTaskQueue.StartThreads(m_nWorkers);
        PathGridFixture::TearDown();
    }
    // A unit at the start asking for the way to the destination.
    ORB::GameObject* Post(uint32_t uMode = 0)
    {
        ORB::GameObject* p = MakeUnit(StartPoint());
        ORB::ComponentPath& c = *ORB::GetPathRequest(p);
        c.m_uFlags |= uMode;
        c.m_ptRequestPos = StartPoint();
        c.m_vDests = {DestPoint()};
        ORB::RequestPath(p, c);
        return p;
    }
    static uint32_t Flags(ORB::GameObject* p) { return ORB::GetPathRequest(p)->m_uFlags; }

    int m_nWorkers = 0;
};

TEST_F(PathTask, RequestsAreSearchedInPostingOrder)
{
    ORB::GameObject* a = Post();
    ORB::GameObject* b = Post();
    ORB::GameObject* c = Post();
    // The task took a when it was queued; b and c wait.
    EXPECT_EQ(ORB::GetWaitingPathRequests(), 2);
    EXPECT_FALSE(ORB::IsPathTaskIdle());
    for (ORB::GameObject* p : {a, b, c})
        EXPECT_EQ(Flags(p) & kPendingDone, ORB::nPathPending);
    ORB::WaitPathDone(*ORB::GetPathRequest(a));
    EXPECT_EQ(Flags(a), kPendingDone | ORB::nPathValid);
    EXPECT_EQ(Flags(b) & kPendingDone, ORB::nPathPending);
    ORB::WaitPathDone(*ORB::GetPathRequest(b));
    EXPECT_EQ(Flags(b) & kPendingDone, kPendingDone);
    EXPECT_EQ(Flags(c) & kPendingDone, ORB::nPathPending);
    ORB::WaitPathTask();
    EXPECT_TRUE(ORB::IsPathTaskIdle());
    EXPECT_EQ(Flags(c), kPendingDone | ORB::nPathValid);
    EXPECT_EQ(ORB::GetPathRequest(c)->m_vPath, (std::vector<Point>{DestPoint(), StartPoint()}));
}

TEST_F(PathTask, WaitingReturnsAtOnceUnlessPending)
{
    ORB::GameObject* p = MakeUnit(StartPoint());
    ORB::ComponentPath& c = *ORB::GetPathRequest(p);
    for (uint32_t uFlags : {0u, ORB::nPathDone, kPendingDone}) {
        c.m_uFlags = uFlags;
        ORB::WaitPathDone(c);
        EXPECT_EQ(c.m_uFlags, uFlags);
    }
    EXPECT_TRUE(ORB::IsPathTaskIdle());
    EXPECT_TRUE(ORB::IsPathSearchIdle());
    ORB::WaitPathTask();
}

TEST_F(PathTask, ADeadObjectIsDoneWithoutASearch)
{
    ORB::GameObject* a = Post();
    ORB::GameObject* b = MakeUnit(StartPoint());
    ORB::ComponentPath& c = *ORB::GetPathRequest(b);
    c.m_ptRequestPos = StartPoint();
    c.m_vDests = {DestPoint()};
    c.m_vPath = {Point(9, 9)};
    ORB::RequestPath(b, c);
    // Dead while it waits in the ring (its memory stays until its search is done).
    b->m_enumFlags &= ~ORB::efLive;
    ORB::WaitPathDone(c);
    EXPECT_EQ(c.m_uFlags, kPendingDone);
    EXPECT_EQ(c.m_vPath, std::vector<Point>{Point(9, 9)});
    EXPECT_EQ(Flags(a), kPendingDone | ORB::nPathValid);
}

TEST_F(PathTask, ReleasingAnObjectWaitsForItsSearch)
{
    ORB::GameObject* a = Post();
    ORB::GameObject* b = Post();
    b->Destroy(true, nullptr);
    EXPECT_EQ(Flags(b) & kPendingDone, kPendingDone);
    EXPECT_EQ(Flags(a) & kPendingDone, kPendingDone);
}

TEST_F(PathTask, FiveHundredElevenWaitAndAFullRingMakesThePosterHelp)
{
    std::vector<ORB::GameObject*> units;
    for (int i = 0; i < ORB::PathRequestRing::kSlots; ++i)
        units.push_back(Post());
    // The first is the task's; 511 wait and fill the ring. Nothing has been searched.
    EXPECT_EQ(ORB::GetWaitingPathRequests(), 511);
    for (ORB::GameObject* p : units)
        ASSERT_EQ(Flags(p) & kPendingDone, ORB::nPathPending);
    // The next post finds the ring full and runs the task once itself: the first search ends
    // and the second object moves into the task, freeing one slot.
    units.push_back(Post());
    EXPECT_EQ(Flags(units[0]) & kPendingDone, kPendingDone);
    EXPECT_EQ(Flags(units[1]) & kPendingDone, ORB::nPathPending);
    EXPECT_EQ(ORB::GetWaitingPathRequests(), 511);
    ORB::WaitPathTask();
    for (ORB::GameObject* p : units)
        EXPECT_EQ(Flags(p), kPendingDone | ORB::nPathValid);
}

TEST_F(PathTask, PostedSearchesMatchDirectOnesOnWorkers)
{
    TAV::g_CPUTaskQueue.StartThreads(2);
    for (const TEST::GoldenPath& g : TEST::GoldenPaths()) {
        SCOPED_TRACE(g.szName);
        Point start;
        std::vector<Point> dests;
        DrawGolden(g, start, dests);
        const int32_t nDirect = Find(start, dests, g.nClass, g.nMax, g.nMin);
        std::vector<ORB::GameObject*> units;
        for (int i = 0; i < 4; ++i) {
            ORB::GameObject* p = MakeUnit(start);
            ORB::ComponentPath& c = *ORB::GetPathRequest(p);
            c.m_uFlags = uint32_t(g.nClass);
            c.m_ptRequestPos = start;
            c.m_vDests = dests;
            c.m_nMaxRange = g.nMax;
            c.m_nMinRange = g.nMin;
            ORB::RequestPath(p, c);
            units.push_back(p);
        }
        for (ORB::GameObject* p : units) {
            ORB::ComponentPath& c = *ORB::GetPathRequest(p);
            ORB::WaitPathDone(c);
            EXPECT_EQ(c.m_uFlags, uint32_t(g.nClass) | kPendingDone | uint32_t(nDirect));
            EXPECT_EQ(c.m_vPath, m_path);
        }
        ORB::WaitPathTask();
    }
}

TEST_F(PathTask, ALockingUnitsSearchIsHandedToTheThreadHoldingTheScriptLock)
{
    TAV::g_CPUTaskQueue.StartThreads(1);
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    std::vector<ORB::GameObject*> units;
    for (int i = 0; i < 3; ++i)
        units.push_back(Post(ORB::pfmDestlock));
    for (ORB::GameObject* p : units) {
        ORB::WaitPathDone(*ORB::GetPathRequest(p));
        EXPECT_EQ(Flags(p) & ~ORB::pfmDestlock, kPendingDone | ORB::nPathValid);
    }
    ORB::WaitPathTask();
    EXPECT_TRUE(ORB::IsPathTaskIdle());
}

}  // namespace
