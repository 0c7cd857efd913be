// Tests of road networks in saved games: four roads and a crossroad reload with the same neighbours, corners, parameters, sections and surfaces, and the rebuild after loading refreshes what was stale.
#include "Gx/Road/gxRoadQueries.h"
#include "Gx/Road/gxRoadServices.h"
#include "Gx/Road/gxRoadSystem.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SaveGame.h"
#include "Orb/World/SurfaceKinds.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/FS/fsBlock.h"
#include "support/EngineScriptTest.h"
#include "support/WorldPools.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace {

using ORB::GameObject;
using TAV::Point;

// The script side carries no data: saving gets empty tables and loading ignores its argument.
// Whatever the test compares has therefore passed through the engine's own stream.
const char* const kSaveScripts = R"(
function GetLuaSaveGameData() return {}, {} end
function GetLuaLoadGamePermanents() return {} end
function LuaLoadGameData(v) end
)";

// What one road object looks like, its neighbours named by their positions.
struct RoadPicture {
    // Loading makes new objects, so pointers from before and after cannot be compared and
    // positions are used in their place. An empty slot is written as (-1, -1), which keeps slot
    // order part of the comparison.
    std::vector<std::tuple<int32_t, int32_t>> neighbours;
    TAV::BS3Spline spline;
    std::vector<int16_t> params;
    int32_t nSection = 0, nLength = 0;
    uint32_t uFlags = 0;
    std::vector<Point> surfaces;
};

bool operator==(const RoadPicture& a, const RoadPicture& b)
{
    // The four points must match exactly, with no tolerance, since a reload may not move a road
    // even by one unit.
    auto same = [](const TAV::BS3Spline& x, const TAV::BS3Spline& y) {
        return x.P0 == y.P0 && x.P1 == y.P1 && x.P2 == y.P2 && x.P3 == y.P3;
    };
    return a.neighbours == b.neighbours && same(a.spline, b.spline) && a.params == b.params &&
           a.nSection == b.nSection && a.nLength == b.nLength && a.uFlags == b.uFlags && a.surfaces == b.surfaces;
}

class gxRoadSave : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        Run(kSaveScripts);
        TEST::CreateWorldPools();
        ORB::GetEngineServices().SetRoads(&GX::GetRoadServices());
        // Both globals point at members of the fixture, so TearDown has to release them before the
        // fixture is destroyed.
        ORB::g_pGameSession = &m_session;
        ORB::g_pViewsLayout = &m_layout;
        m_layout.SetViewCount(1);
        auto* pRealm = new ORB::Realm;
        pRealm->m_mapPath = "roads";
        pRealm->m_pMap = new ORB::CMap(Point(48000, 48000, TAV::nInvalidZ));
        pRealm->m_pRoads = GX::GetRoadServices().CreateRoadSystem(pRealm);
        // The realm is handed over complete, with its map and road system already in place.
        m_session.SetRealm(pRealm);
    }
    void TearDown() override
    {
        // The session lets go of its realm first, while the pools and the road services that the
        // realm's objects came from still exist.
        m_session.Clear();
        ORB::g_pViewsLayout = nullptr;
        TEST::DestroyWorld();
        ORB::GetEngineServices().SetRoads(nullptr);
        EngineScriptTest::TearDown();
    }
    GameObject* Make(ORB::ClassRecord* pClass, const Point& pt)
    {
        // The storage comes from the class's allocator and the object is constructed in place. No
        // test frees it; the world is torn down as a whole.
        GameObject* p = new (GameObject::Allocate(pClass)) GameObject(pClass, pt);
        p->GetComponentRoad()->m_uFlags |= ORB::nRoadBase;
        return p;
    }
    // Every road object of the current map by its position.
    static std::map<std::tuple<int32_t, int32_t>, RoadPicture> Pictures()
    {
        // The realm is fetched on each call, because the one from before a load may no longer be
        // the current one.
        ORB::Realm* pRealm = ORB::GameSession::GetRealm();
        std::map<std::tuple<int32_t, int32_t>, RoadPicture> out;
        pRealm->m_pMap->ForEach(
            [&](GameObject* p) {
                const ORB::ComponentRoad& r = *p->GetComponentRoad();
                // Position is the key, so two roads at the same place would fall into one entry.
                // The roads of the test are placed to avoid that.
                RoadPicture& pic = out[{p->m_ptPos.x, p->m_ptPos.y}];
                for (GameObject* pN : r.m_pNeighbours)
                    pic.neighbours.emplace_back(pN ? pN->m_ptPos.x : -1, pN ? pN->m_ptPos.y : -1);
                pic.spline = r.m_Spline;
                pic.params.assign(r.m_nParams, r.m_nParams + 4);
                pic.nSection = r.m_nSection;
                pic.nLength = r.m_nLength;
                pic.uFlags = r.m_uFlags;
                // Surfaces of both kinds go into one list in a fixed order, three corners each, so
                // a surface that changes its kind or place makes the pictures differ.
                for (int nKind : {ORB::kCollisionKind, ORB::kRoadKind}) {
                    ORB::SurfaceList list;
                    pRealm->m_pRoads->GetSurfaces(p, nKind, list);
                    for (const ORB::WorldSurface& s : list)
                        pic.surfaces.insert(pic.surfaces.end(), s.m_Corners, s.m_Corners + 3);
                }
                return ORB::esContinue;
            },
            ORB::efRoad, 0);
        return out;
    }

    ORB::GameSession m_session;
    ORB::ViewsLayout m_layout;
};

TEST_F(gxRoadSave, NetworkReloadsAsItWasAndTheRebuildRuns)
{
    ORB::ClassRecord* pRoad = TEST::RegisterClass("SaveRoad", ORB::cfComponentRoad, ORB::efRoad | ORB::efVisible);
    ORB::ClassRecord* pCross =
        TEST::RegisterClass("SaveCross", ORB::cfComponentRoad | ORB::cfCrossroad, ORB::efRoad | ORB::efVisible);
    const Point c(20000, 20000);
    Make(pCross, c);
    const Point ends[4] = {Point(23000, 20000), Point(20000, 23000), Point(17000, 20000), Point(20000, 16000)};
    std::vector<GameObject*> roads;
    for (const Point& e : ends) {
        // The object stands at the middle of its road, for instance (21500, 20000) for the first,
        // which gives each arm a key different from the crossroad's.
        GameObject* p = Make(pRoad, Point((c.x + e.x) / 2, (c.y + e.y) / 2));
        // Control points at one and two thirds make the course straight: x runs 20000, 21000,
        // 22000, 23000 for the first arm.
        p->GetComponentRoad()->m_Spline = {c, Point(c.x + (e.x - c.x) / 3, c.y + (e.y - c.y) / 3),
                                           Point(c.x + 2 * (e.x - c.x) / 3, c.y + 2 * (e.y - c.y) / 3), e};
        // The shape is declared settled and the links stale, so Update has the neighbours to find.
        p->GetComponentRoad()->m_uFlags = (p->GetComponentRoad()->m_uFlags & ~ORB::nRoadShapeChanged) |
                                          ORB::nRoadLinksStale;
        roads.push_back(p);
    }
    // A fifth road away from the junction, in a section of its own.
    GameObject* pLone = Make(pRoad, Point(5000, 5000));
    pLone->GetComponentRoad()->m_Spline = {Point(4000, 5000), Point(4500, 5000), Point(5500, 5000), Point(6000, 5000)};
    pLone->GetComponentRoad()->m_uFlags = ORB::nRoadBase | ORB::nRoadLinksStale;
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    // Linking has to come before the marking below, because sections spread along neighbour links.
    pRealm->m_pRoads->Update();
    {
        const std::vector<GameObject*> none;
        GX::MarkConnectedPathSectionsEnum mark(none, 5);
        pRealm->m_pMap->EnumAll(mark);
    }
    const auto before = Pictures();
    // The crossroad, its four arms and the lone road.
    ASSERT_EQ(before.size(), 6u);
    const auto& arms = before.at({c.x, c.y}).neighbours;
    ASSERT_EQ(std::count(arms.begin(), arms.end(), std::make_tuple(-1, -1)), 0);  // four arms
    // A stale mark saved with the road is refreshed by the rebuild after loading.
    roads[0]->GetComponentRoad()->m_uFlags |= ORB::nRoadLinksStale;

    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 65536);
    // The picture was taken before the stale mark was set, so the saved flags differ from it on
    // purpose. Only a rebuild that clears the mark can make the final comparison hold.
    ASSERT_EQ(ORB::SaveGameToBlock(pBlock), nullptr);
    ASSERT_EQ(ORB::LoadGameFromBlock(pBlock), nullptr);
    ASSERT_NE(ORB::GameSession::GetRealm()->m_pRoads, nullptr);
    // The second picture reads the reloaded realm; pRealm and the road pointers gathered above
    // belong to the world before the load and are not used again.
    const auto after = Pictures();
    EXPECT_TRUE(after == before);
}

}  // namespace
