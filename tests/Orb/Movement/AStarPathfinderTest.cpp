// Tests of the A* path finder: the open list's order, ring points, the golden searches, refused requests, random grids against a textbook search, and persistence.
#include "Orb/Movement/AStarPathfinder.h"

#include "Orb/Movement/PathComponent.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"
#include "support/GridDijkstra.h"
#include "support/PathGoldenGrids.h"
#include "support/PathGridFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ORB::PassCell;
using TAV::Point;

class AStarPathfinder : public TEST::PathGridFixture {
protected:
    // Runs a golden case; the path lands in m_path.
    int32_t RunGolden(const TEST::GoldenPath& g)
    {
        Point start;
        std::vector<Point> dests;
        DrawGolden(g, start, dests);
        return Find(start, dests, g.nClass, g.nMax, g.nMin);
    }
};

TEST(PathOpenList, EqualKeysLeaveInTheHeapsOrder)
{
    using Entry = ORB::PathOpenList::Entry;
    auto entry = [](int32_t nId, int32_t nKey) { return Entry{nId, 0, 0, nKey, -1}; };
    auto drain = [](ORB::PathOpenList& list) {
        std::vector<int32_t> ids;
        while (!list.IsEmpty()) {
            ids.push_back(list.Top().x);
            list.RemoveTop();
        }
        return ids;
    };
    // Keys 5 (a), 3 (b), 3 (c), 7 (d), 3 (e): e rises past a but not past b, giving
    // [b, e, c, d, a]. Taking b moves a to the root, which sinks to the left child e (the right
    // one is not smaller): e comes before c although c was added first.
    ORB::PathOpenList list;
    for (auto [nId, nKey] : {std::pair{1, 5}, {2, 3}, {3, 3}, {4, 7}, {5, 3}})
        list.Add(entry(nId, nKey));
    EXPECT_EQ(drain(list), (std::vector<int32_t>{2, 5, 3, 1, 4}));

    // A removal is completed by the next add, which takes the root's place: after b leaves, f
    // (key 4) sinks below e; a (5) then takes the right child's path when it is smaller.
    list.Clear();
    for (auto [nId, nKey] : {std::pair{1, 5}, {2, 3}, {3, 3}, {4, 7}, {5, 3}})
        list.Add(entry(nId, nKey));
    EXPECT_EQ(list.Top().x, 2);
    list.RemoveTop();
    EXPECT_EQ(list.GetSize(), 4u);
    list.Add(entry(6, 4));
    EXPECT_EQ(drain(list), (std::vector<int32_t>{5, 3, 6, 1, 4}));

    // One entry whose removal is pending counts as empty; a second removal completes the first.
    list.Add(entry(7, 1));
    EXPECT_FALSE(list.IsEmpty());
    list.RemoveTop();
    EXPECT_TRUE(list.IsEmpty());
    list.Add(entry(8, 2));
    list.Add(entry(9, 1));
    list.RemoveTop();
    list.RemoveTop();
    EXPECT_EQ(list.Top().x, 8);
}

TEST_F(AStarPathfinder, RangePointTakesTheNearerBound)
{
    const struct {
        const char* szName;
        PassCell cell;
        Point target;
        int32_t nMax, nMin;
        Point expected;
    } cases[] = {
        {"centre inside the ring", {5, 1}, Point(412, 412), 400, 200, Point(412, 112)},
        // The centre lies on the target: the +x axis at the nearer bound.
        {"centre on the target", {5, 1}, Point(412, 112), 300, 100, Point(512, 112)},
        // 675 out: (675, 0) x n / 1350 from n = 601 down; 601 rounds to 301, 600 gives 300.
        {"outside the ring", {10, 1}, Point(112, 112), 300, 0, Point(412, 112)},
        // 75 in, nearer the inner bound: n from 399 up; 399 / 2 rounds away to 200.
        {"inside the inner bound", {2, 1}, Point(112, 112), 300, 200, Point(312, 112)},
        // Without an outer bound a centre beyond the inner one is inside.
        {"only an inner bound", {10, 1}, Point(112, 112), 0, 100, Point(787, 112)},
        // The ranges of a stale request: no point lies within -1; the inner bound is taken.
        {"negative outer bound", {10, 1}, Point(112, 112), -1, 1, Point(113, 112)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const int32_t d = int32_t(Point::Dist2D(ORB::CellCentre(c.cell), c.target));
        EXPECT_EQ(ORB::AStarPathfinder::RangePoint(c.cell, d, c.target, c.nMax, c.nMin), c.expected);
    }
}

TEST_F(AStarPathfinder, GoldenSearches)
{
    for (const TEST::GoldenPath& g : TEST::GoldenPaths()) {
        SCOPED_TRACE(g.szName);
        EXPECT_EQ(RunGolden(g), g.nFlags);
        EXPECT_EQ(m_path, g.path);
        EXPECT_EQ(Finder().GetLastExpansions(), g.nExpansions);
    }
}

TEST_F(AStarPathfinder, RefusedRequestsFindNothing)
{
    Draw({"#####", "#S..#"});
    const Point start = StartPoint(), dest = Centre(3, 1);
    const struct {
        const char* szName;
        Point start;
        std::vector<Point> dests;
        int32_t nClass;
    } cases[] = {
        {"class above 6", start, {dest}, 7},
        {"negative class", start, {dest}, -1},
        {"start outside the map", Point(-1, 100), {dest}, 0},
        {"start beyond the map", Point(100, 4800), {dest}, 0},
        {"no destination", start, {}, 0},
        {"no destination inside the map", start, {Point(5000, 100)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        m_path = {Point(1, 1)};
        EXPECT_EQ(Find(c.start, c.dests, c.nClass), 0);
        EXPECT_TRUE(m_path.empty());
    }
    // No passable cell anywhere.
    Draw({});
    EXPECT_EQ(Find(start, {dest}), 0);
    EXPECT_TRUE(m_path.empty());
}

TEST_F(AStarPathfinder, HeightToleranceRefusesEndPoints)
{
    Draw({"#####", "#S..#"});
    // A destination in the start cell: with a tolerance of -1 no walkable height is close
    // enough. The shortcuts refuse it and so does the search at the destination cell (1, 1);
    // (2, 1), no destination, is accepted without a height test and is the best cell reached.
    EXPECT_EQ(Find(Point(100, 100), {Point(130, 140)}, 0, 0, 0, nullptr, -1), 0x2400);
    EXPECT_EQ(m_path, (std::vector<Point>{Point(187, 112), Point(100, 100)}));
    EXPECT_EQ(Find(Point(100, 100), {Point(130, 140)}, 0, 0, 0, nullptr, 0), 0x2000);
    EXPECT_EQ(m_path, (std::vector<Point>{Point(130, 140), Point(100, 100)}));
}

// Random grids, about 30 % blocked, with random roads, against a textbook 4-connected search: a
// path is found exactly when the destination is reachable, and it runs from the destination
// over passable corner cells to the start.
TEST_F(AStarPathfinder, RandomGridsAgreeWithATextbookSearch)
{
    uint32_t uSeed = 12345;
    auto next = [&uSeed](uint32_t n) {
        uSeed = uSeed * 1103515245u + 12345u;
        return (uSeed >> 8) % n;
    };
    const int32_t n = T().GetPMapWidth();
    int nFound = 0, nUnreachable = 0;
    for (int nGrid = 0; nGrid < 12; ++nGrid) {
        std::vector<bool> passable(size_t(n) * n, true);
        for (int i = 0; i < n * n * 3 / 10; ++i)
            passable[next(uint32_t(n * n))] = false;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool bPass = passable[size_t(y) * n + x];
                T().m_pLandPassMap->Set(x, y, bPass);
                T().m_pWideLandPassMap->Set(x, y, bPass);
                T().m_pRoadMap->Set(x, y, bPass && next(5) == 0);
            }
        for (int nQuery = 0; nQuery < 12; ++nQuery) {
            PassCell s, d;
            do
                s = {int32_t(next(uint32_t(n))), int32_t(next(uint32_t(n)))};
            while (!passable[size_t(s.y) * n + s.x]);
            do
                d = {int32_t(next(uint32_t(n))), int32_t(next(uint32_t(n)))};
            while (!passable[size_t(d.y) * n + d.x] || d == s);
            SCOPED_TRACE(testing::Message() << "grid " << nGrid << " from " << s.x << "," << s.y << " to " << d.x
                                            << "," << d.y);
            const std::vector<int64_t> dist = TEST::Dijkstra<int64_t>(
                n, passable, std::vector<int64_t>(size_t(n) * n, 1), {Point(s.x, s.y)}, false, 1, 1);
            const bool bReachable = dist[size_t(d.y) * n + d.x] >= 0;
            const int32_t nClass = int32_t(next(2));
            const Point start(75 * s.x + int32_t(next(75)), 75 * s.y + int32_t(next(75)));
            const Point dest(75 * d.x + int32_t(next(75)), 75 * d.y + int32_t(next(75)));
            const int32_t nFlags = Find(start, {dest}, nClass);
            ASSERT_EQ(nFlags, bReachable ? 0x2000 : (nFlags == 0 ? 0 : 0x2400));
            if (!bReachable) {
                ++nUnreachable;
                continue;
            }
            ++nFound;
            ASSERT_GE(m_path.size(), 1u);
            EXPECT_EQ(m_path.front(), dest);
            EXPECT_EQ(m_path.back(), start);
            if (Finder().GetLastExpansions() == 0) {
                // A shortcut: the straight line itself is clear.
                EXPECT_EQ(m_path.size(), 2u);
                EXPECT_TRUE(ORB::IsLineClear(T(), 17, start, dest));
                continue;
            }
            // The kept corners are centres of passable cells, each a new cell. (A leg to a kept
            // walk position follows the line it was walked on, not always its own straight line.)
            for (size_t i = 1; i + 1 < m_path.size(); ++i) {
                const PassCell c = ORB::CellOf(m_path[i]);
                EXPECT_EQ(m_path[i], ORB::CellCentre(c)) << i;
                EXPECT_TRUE(ORB::IsCellPassable(T(), 17, c)) << i;
            }
            for (size_t i = 0; i + 1 < m_path.size(); ++i)
                EXPECT_NE(ORB::CellOf(m_path[i]), ORB::CellOf(m_path[i + 1])) << i;
        }
    }
    EXPECT_GT(nFound, 50);
    EXPECT_GT(nUnreachable, 0);
}

TEST_F(AStarPathfinder, PersistsItsRealmAndBindsToItWhenRead)
{
    ORB::GetEngineServices().SetTerrain(&ORB::GetTerrainServices());
    m_movement.UseRealPathfinding();
    Draw({"####################", "#S.................D"});
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, ORB::kRealmTag, 12), nullptr);
        TAV::IPersistent* p = m_pRealm.get();
        ASSERT_EQ(pStream->PersistObject(p), nullptr);
    }
    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, ORB::kRealmTag), nullptr);
    TAV::IPersistent* p = nullptr;
    ASSERT_EQ(pStream->PersistObject(p), nullptr) << TAV::GetThreadErrorText();
    std::unique_ptr<ORB::Realm> pRead(dynamic_cast<ORB::Realm*>(p));
    ASSERT_NE(pRead, nullptr);
    ORB::AStarPathfinder* pFinder = ORB::GetRealmPathfinder(pRead.get());
    ASSERT_NE(pFinder, nullptr);
    EXPECT_EQ(pFinder->GetRealm(), pRead.get());
    std::vector<Point> path;
    EXPECT_EQ(pFinder->FindPath(StartPoint(), {DestPoint()}, 0, 0, 0, 50, nullptr, path), 0x2000);
    EXPECT_EQ(path, (std::vector<Point>{DestPoint(), StartPoint()}));
    // The realm being read is not the current one: its objects were none.
    pRead.reset();
}

TEST_F(AStarPathfinder, RecordWithoutItsRealmIsInvalidFormat)
{
    // 'ptfr' followed by a null reference, and by a reference to another new path finder.
    const std::vector<std::vector<uint32_t>> records = {
        {ORB::kPathfinderTag, TAV::kTagNull},
        {ORB::kPathfinderTag, ORB::kPathfinderTag, TAV::kTagNull},
    };
    for (const std::vector<uint32_t>& words : records) {
        SCOPED_TRACE(words.size());
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 64);
        {
            TAV::RefPtr<TAV::IPersistStream> pStream;
            ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, ORB::kRealmTag, 12), nullptr);
            for (uint32_t u : words)
                ASSERT_EQ(pStream->Persist(u), nullptr);
        }
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, ORB::kRealmTag), nullptr);
        TAV::IPersistent* p = nullptr;
        const char* szErr = pStream->PersistObject(p);
        EXPECT_EQ(szErr, TAV::g_szErrInvalidFormat);
        delete p;
    }
}

}  // namespace
