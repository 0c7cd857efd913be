// Tests of the road queries: closest, list and section-closest answers, junction crossroads, the marking of connected sections and its flood over long chains.
#include "Gx/Road/gxRoadQueries.h"

#include "lua.h"
#include "support/RoadNetworkFixture.h"

namespace {

using ORB::GameObject;
using TAV::Point;

class gxRoadQueries : public TEST::RoadNetworkFixture {
protected:
    // Runs a listing query and copies out the objects in the order they were visited. The result
    // list is shared between queries, so it is copied while e still exists; e ends on return,
    // which leaves the query free for the next one.
    std::vector<GameObject*> Listed(const std::vector<Point>& query, int32_t nRadius)
    {
        GX::GetRoadsEnum e(query, nRadius, true, false, false, false);
        m_realm.m_pMap->EnumAll(e);
        std::vector<GameObject*> out;
        for (const GX::RoadResult& r : GX::GetRoadResults())
            out.push_back(r.m_pObject);
        return out;
    }
};

TEST_F(gxRoadQueries, ClosestOfEquallyNearRoadsIsTheLastVisited)
{
    Straight("a", Point(1000, 4000), Point(9000, 4000));
    Straight("b", Point(1000, 6000), Point(9000, 6000));
    Straight("far", Point(1000, 9000), Point(9000, 9000));
    m_pRoads->Update();
    // Roads a and b both pass 1000 from this point, one on each side, while the third is 4000 away
    // and outside the radius of 1500.
    const std::vector<Point> query = {Point(5000, 5000)};
    const std::vector<GameObject*> listed = Listed(query, 1500);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(GX::IsRoadQueryInUse());

    // With the third argument false the query keeps just the best road and leaves the shared list
    // empty. The tie at 1000 has to go to the road that the listing query, walking the same map,
    // met last.
    GX::GetRoadsEnum e(query, 1500, false, false, false, false);
    EXPECT_TRUE(GX::IsRoadQueryInUse());
    m_realm.m_pMap->EnumAll(e);
    EXPECT_EQ(e.GetBestObject(), listed.back());
    EXPECT_EQ(e.GetBestDist(), 1000);
    EXPECT_TRUE(GX::GetRoadResults().empty());
}

TEST_F(gxRoadQueries, NearestQueryPointCountsAndDistancesAreRoots)
{
    GameObject* a = Straight("a", Point(1000, 4000), Point(9000, 4000));
    m_pRoads->Update();
    // The first point is 3000 from the road and the second 300, so the single result must carry
    // 300 and a closest point near x 3000.
    const std::vector<Point> query = {Point(5000, 7000), Point(3000, 4300)};
    GX::GetRoadsEnum e(query, 5000, true, false, false, false);
    m_realm.m_pMap->EnumAll(e);
    ASSERT_EQ(GX::GetRoadResults().size(), 1u);
    EXPECT_EQ(GX::GetRoadResults()[0].m_pObject, a);
    EXPECT_EQ(GX::GetRoadResults()[0].m_nDist, 300);
    EXPECT_NEAR(GX::GetRoadResults()[0].m_pt.x, 3000, 2);
    // A large squared distance keeps its root within the reduction's rounding.
    e.AddResult(a, Point(0, 0), uint64_t(3000000) * 3000000);
    // AddResult takes the squared distance, here 9000000000000, which does not fit in 32 bits. The
    // root may be off by up to 4.
    EXPECT_NEAR(GX::GetRoadResults()[1].m_nDist, 3000000, 4);
}

TEST_F(gxRoadQueries, ResultReachesScriptsAsATable)
{
    GameObject* a = Straight("a", Point(1000, 4000), Point(9000, 4000));
    // The push leaves the table on the Lua stack, and lua_setglobal pops it into the name that the
    // script expression reads.
    GX::PushRoadResult(L, GX::RoadResult{a, Point(10, 20), 7});
    lua_setglobal(L, "res");
    EXPECT_EQ(Eval("res.obj == a, res.closest_pt:x(), res.closest_pt:y(), res.dist"), "true 10 20 7");
}

TEST_F(gxRoadQueries, SectionClosestSkipsUnsectionedRoads)
{
    GameObject* a = Straight("a", Point(1000, 4000), Point(9000, 4000));
    GameObject* b = Straight("b", Point(1000, 4500), Point(9000, 4500));
    GameObject* c = Straight("c", Point(1000, 6000), Point(9000, 6000));
    m_pRoads->Update();
    // Sections are set by hand after Update, so the query meets exactly these values: none for a,
    // and section 2 shared by b and c.
    Block(a).m_nSection = -1;
    Block(b).m_nSection = 2;
    Block(c).m_nSection = 2;
    const std::vector<Point> query = {Point(5000, 5000)};
    // The fifth argument asks for the closest road of each section, with the section number as the
    // index into the results.
    GX::GetRoadsEnum e(query, 5000, true, false, true, false);
    m_realm.m_pMap->EnumAll(e);
    const std::vector<GX::RoadResult>& results = GX::GetRoadResults();
    // Section 2 needs slots 0 to 2. Slots 0 and 1 have no road and keep a null object with
    // distance INT_MAX; slot 2 holds b at 500 and not c at 1000. Road a, 1000 away, appears
    // nowhere because its section is negative.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].m_pObject, nullptr);
    EXPECT_EQ(results[0].m_nDist, INT_MAX);
    EXPECT_EQ(results[2].m_pObject, b);
    EXPECT_EQ(results[2].m_nDist, 500);
}

TEST_F(gxRoadQueries, JunctionCrossroadIsReportedWithThePointIntoTheRoad)
{
    const Point c(10000, 10000);
    GameObject* x = Cross("x", c);
    GameObject* e = Straight("e", c, Point(13000, 10000));
    GameObject* n = Straight("n", c, Point(10000, 10400));  // 400 long: only the junction
    m_pRoads->Update();
    // Both roads must be linked to the crossroad first, since the query reaches the junction
    // through them.
    ASSERT_EQ(m_pRoads->GetNeighbours(x, nullptr), 2);
    const std::vector<Point> query = {c};
    GX::GetRoadsEnum q(query, 2000, true, false, false, true);
    m_realm.m_pMap->EnumAll(q);
    int nJunction = 0;
    for (const GX::RoadResult& r : GX::GetRoadResults()) {
        // Road e gives two results, the junction at distance 0 and a point 500 along itself, near
        // x 10500. Road n is 400 long, too short for such a point, and gives the junction alone,
        // which makes three.
        if (r.m_pObject == x) {
            ++nJunction;
            EXPECT_EQ(r.m_nDist, 0);
        } else {
            EXPECT_EQ(r.m_pObject, e);
            EXPECT_NEAR(r.m_pt.x, 10500, 3);
            EXPECT_NEAR(r.m_nDist, 500, 3);
        }
    }
    EXPECT_EQ(nJunction, 2);  // once from each road
    EXPECT_EQ(GX::GetRoadResults().size(), 3u);
    (void)n;
}

TEST_F(gxRoadQueries, MarkingNumbersConnectedGroupsInVisitingOrder)
{
    Straight("a1", Point(1000, 1000), Point(4000, 1000));
    Straight("a2", Point(4000, 1000), Point(7000, 1000));
    Straight("b", Point(1000, 8000), Point(4000, 8000));
    Straight("c1", Point(1000, 20000), Point(4000, 20000));
    Straight("c2", Point(4000, 20000), Point(4000, 25000));
    m_pRoads->Update();
    // The map's own visiting order is recorded first, because the section numbers depend on it and
    // not on the order in which the roads were made.
    std::vector<GameObject*> order;
    ORB::IMap* pMap = m_realm.m_pMap;
    pMap->ForEach([&](GameObject* p) { order.push_back(p); return ORB::esContinue; }, ORB::efRoad, 0);
    const std::vector<GameObject*> none;
    GX::MarkConnectedPathSectionsEnum mark(none, 7);
    pMap->EnumAll(mark);
    // Sections appear in visiting order, each new one one higher; neighbours share theirs.
    int32_t nNext = 0;
    for (GameObject* p : order) {
        const ORB::ComponentRoad& r = Block(p);
        EXPECT_EQ(r.m_uMark, 7u);
        // nNext is the lowest section not yet seen. A road may open exactly that one or belong to
        // an earlier one, so a skipped number fails the check below. The two pairs and the lone
        // road end at 3.
        if (r.m_nSection == nNext)
            ++nNext;
        EXPECT_LT(r.m_nSection, nNext);
        for (GameObject* pN : r.m_pNeighbours)
            if (pN) {
                EXPECT_EQ(Block(pN).m_nSection, r.m_nSection);
            }
    }
    EXPECT_EQ(nNext, 3);

    // A listed road keeps its own negative section and stops the flood: its neighbour starts a
    // section of its own.
    GameObject* pListed = nullptr;
    // A road with a single neighbour is wanted so that pOther[0] is its whole surroundings. Road b
    // has none and cannot be picked.
    for (GameObject* p : order)
        if (m_pRoads->GetNeighbours(p, nullptr) == 1 && !pListed)
            pListed = p;
    ASSERT_NE(pListed, nullptr);
    GameObject* pOther[4] = {};
    m_pRoads->GetNeighbours(pListed, pOther);
    // The null entry names no road but still takes up index 0, so the listed road at index 1 gets
    // section -2.
    const std::vector<GameObject*> listed = {nullptr, pListed};
    GX::MarkConnectedPathSectionsEnum again(listed, 8);
    pMap->EnumAll(again);
    EXPECT_EQ(Block(pListed).m_nSection, -2);
    EXPECT_GE(Block(pOther[0]).m_nSection, 0);
}

TEST_F(gxRoadQueries, FloodOverALongChainKeepsTheStack)
{
    // A chain of the largest network, linked directly in the road blocks.
    constexpr int kRoads = 2000;
    // The chain is 2000 roads long, so a flood that called itself once for each road would nest
    // about 2000 deep.
    std::vector<GameObject*> chain;
    for (int i = 0; i < kRoads; ++i)
        chain.push_back(Make(m_pRoadClass, Point(100 + (i % 40) * 1000, 100 + (i / 40) * 900)));
    // Slot 0 points back and slot 1 forward, with null at both ends, so a flood from the first
    // road can reach the last one only by passing through all the others.
    for (int i = 0; i < kRoads; ++i) {
        Block(chain[i]).m_pNeighbours[0] = i > 0 ? chain[i - 1] : nullptr;
        Block(chain[i]).m_pNeighbours[1] = i + 1 < kRoads ? chain[i + 1] : nullptr;
    }
    const std::vector<GameObject*> none;
    GX::MarkConnectedPathSectionsEnum mark(none, 3);
    mark.Flood(chain[0], 42);
    for (GameObject* p : chain)
        EXPECT_EQ(Block(p).m_nSection, 42);
}

}  // namespace
