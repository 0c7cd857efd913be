// Benchmark of the road system on a grid network with crossroads: Update of every road made stale, end-point searches (GX::GetRoads) against the exhaustive form that compares the end points of every road object, and road mesh builds against a plain loop of the same spline samples and vertex writes.
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Road/gxRoadRenderObj.h"
#include "Gx/Road/gxRoadSystem.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "RatioReporter.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldPools.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kNodes = 32;       // nodes per side; 2 x 32 x 31 = 1984 roads between neighbours
// Being divisible by 3, the spacing lets the inner spline points fall on whole thirds of a road.
constexpr int32_t kSpacing = 3000;
constexpr int kQueries = 10000;
constexpr int kRounds = 5;

using ORB::GameObject;
using TAV::Point;

Point Node(int x, int y)
{
    // The last node, Node(31, 31), is at (94000, 94000), which stays inside the 120000 x 120000
    // map made in main. Raising kNodes or kSpacing means checking that size again.
    return Point(1000 + x * kSpacing, 1000 + y * kSpacing);
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The exhaustive form: every road object compared, as GetRoads does over the map.
void ExhaustiveRoads(const std::vector<GameObject*>& all, const Point& pt, GameObject** pCrossroad,
                     std::vector<GameObject*>& out)
{
    // Callers pass the same vector for each query, so old results must go before the new ones are
    // counted.
    out.clear();
    for (GameObject* p : all) {
        // The component is used without a null check, so the list may hold only objects of classes
        // registered with cfComponentRoad.
        const ORB::ComponentRoad* pRoad = p->GetComponentRoad();
        if (!(pRoad->m_uFlags & ORB::nRoadBase))
            continue;
        const TAV::BS3Spline& s = pRoad->m_Spline;
        // A crossroad matches by the object's own position, other roads by either end of the
        // spline. *pCrossroad is written only on a match, so the caller has to set it to null
        // first. A road whose two ends coincide is left out.
        if (pRoad->m_uFlags & ORB::nRoadCrossroad) {
            if (pCrossroad && p->m_ptPos.x == pt.x && p->m_ptPos.y == pt.y)
                *pCrossroad = p;
        } else if (((s.P0.x == pt.x && s.P0.y == pt.y) || (s.P3.x == pt.x && s.P3.y == pt.y)) &&
                   (s.P0.x != s.P3.x || s.P0.y != s.P3.y)) {
            out.push_back(p);
        }
    }
}

void MarkAllStale(const std::vector<GameObject*>& all)
{
    // The flag is added with |=, so the base and crossroad flags that the searches test are kept.
    for (GameObject* p : all)
        p->GetComponentRoad()->m_uFlags |= ORB::nRoadLinksStale;
}

// The plain form of a road mesh: the 20 spline samples and 60 vertices of 20 bytes written.
void PlainRoadMesh(const ORB::ComponentRoad& road, GX::RoadVertex* pOut)
{
    for (int k = 0; k < GX::kRoadRows; ++k) {
        // Both ends are sampled: k = 0 gives m_nParams[0] and k = 19 gives m_nParams[1]. The
        // divisor is the row count less one and has to follow kRoadRows.
        const Point c = TAV::BS3_GetPos2D(road.m_Spline, road.m_nParams[0] + (road.m_nParams[1] - road.m_nParams[0]) * k / 19);
        for (int i = 0; i < 3; ++i) {
            // Three vertices per row: row 19 with i = 2 writes index 59, so pOut needs room for
            // 60.
            GX::RoadVertex& v = pOut[k * 3 + i];
            v.m_aPos[0] = int16_t(c.x + (i - 1) * 600);
            v.m_aPos[1] = int16_t(c.y);
            v.m_aPos[2] = 0;
            v.m_nW = 1;
            v.m_nAlong = int16_t(k * 438);
            v.m_nAcross = int16_t(i * 500);
            v.m_uAlongDir = v.m_uAcrossDir = 0x7F7F7F;
        }
    }
}

}  // namespace

int main()
{
    TEST::CreateWorldPools();
    ORB::ClassRecord* pRoadClass = TEST::RegisterClass("BenchRoad", ORB::cfComponentRoad, ORB::efRoad);
    ORB::ClassRecord* pCrossClass =
        TEST::RegisterClass("BenchCrossroad", ORB::cfComponentRoad | ORB::cfCrossroad, ORB::efRoad);
    ORB::GameSession session;
    ORB::Realm realm;
    // The map is owned here while the realm holds a plain pointer to it, which is why that pointer
    // is cleared before the map is destroyed at the end.
    auto pMap = std::make_unique<ORB::CMap>(Point(120000, 120000, TAV::nInvalidZ));
    realm.m_pMap = pMap.get();
    ORB::g_pGameSession = &session;
    ORB::g_pRealm = &realm;
    GX::RoadSystem* pRoads = GX::RoadSystem::Create();
    realm.m_pRoads = pRoads;

    std::vector<GameObject*> all;
    // Builds a straight road as a cubic spline with its inner points at the thirds. From (1000,
    // 1000) to (4000, 1000) they are (2000, 1000) and (3000, 1000), and the object sits at the
    // midpoint (2500, 1000).
    auto road = [&](const Point& a, const Point& b) {
        GameObject* p = new (GameObject::Allocate(pRoadClass)) GameObject(pRoadClass, Point((a.x + b.x) / 2, (a.y + b.y) / 2));
        ORB::ComponentRoad* pRoad = p->GetComponentRoad();
        pRoad->m_Spline = {a, Point(a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3),
                           Point(a.x + 2 * (b.x - a.x) / 3, a.y + 2 * (b.y - a.y) / 3), b};
        pRoad->m_uFlags = ORB::nRoadBase;
        all.push_back(p);
    };
    for (int y = 0; y < kNodes; ++y)
        for (int x = 0; x < kNodes; ++x) {
            // Linking each node only to its next neighbour in x and in y makes every road once;
            // the bounds tests stop at the last column and row.
            if (x + 1 < kNodes)
                road(Node(x, y), Node(x + 1, y));
            if (y + 1 < kNodes)
                road(Node(x, y), Node(x, y + 1));
            // x and y each take 1, 4, ... 31, which is 11 values, so 121 crossroads join the 1984
            // roads for 2105 objects in all.
            if (x % 3 == 1 && y % 3 == 1) {  // a crossroad at every third node
                GameObject* p = new (GameObject::Allocate(pCrossClass)) GameObject(pCrossClass, Node(x, y));
                p->GetComponentRoad()->m_uFlags = ORB::nRoadBase | ORB::nRoadCrossroad;
                all.push_back(p);
            }
        }
    // The fixed seed repeats the same queries from run to run. Each query is exactly a node, so it
    // meets two roads at a corner, three on an edge and four inside.
    std::mt19937 rng(7);
    std::vector<Point> queries;
    for (int i = 0; i < kQueries; ++i)
        queries.push_back(Node(int(rng() % kNodes), int(rng() % kNodes)));

    std::vector<double> updateRatios, queryRatios, updateEngine, updatePeer, queryEngine, queryPeer;
    std::vector<GameObject*> found;
    size_t uEngineFound = 0, uPeerFound = 0;
    for (int r = 0; r < kRounds; ++r) {
        auto [fIndexed, fPasses] = TimeInTurn(
            r,
            [&] {
                return RepeatedSeconds([&] {
                    // Marking comes before the clock starts, and again for each repeat, so every
                    // timed call begins with all roads stale and the marking itself is not
                    // measured.
                    MarkAllStale(all);
                    const auto t0 = std::chrono::steady_clock::now();
                    pRoads->Update();
                    return Seconds(t0);
                });
            },
            [&] {
                return RepeatedSeconds([&] {
                    MarkAllStale(all);
                    const auto t0 = std::chrono::steady_clock::now();
                    GX::RoadSystem::UpdateByMapPasses();
                    return Seconds(t0);
                });
            });
        // The ratio is taken within one round, so both times in it were measured close together.
        updateRatios.push_back(fIndexed / fPasses);
        updateEngine.push_back(fIndexed);
        updatePeer.push_back(fPasses);
        auto [fGetRoads, fLoop] = TimeInTurn(
            r,
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                // Restarted each round, so the totals compared after the loop are those of the
                // last round alone.
                uEngineFound = 0;
                for (const Point& q : queries) {
                    GameObject* pCross = nullptr;
                    GX::GetRoads(q, &pCross, found, nullptr, 0, 0);
                    uEngineFound += found.size() + (pCross != nullptr);
                }
                return Seconds(t0);
            },
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                uPeerFound = 0;
                for (const Point& q : queries) {
                    GameObject* pCross = nullptr;
                    ExhaustiveRoads(all, q, &pCross, found);
                    // A crossroad counts as one more result: node (1, 1) has four roads and a
                    // crossroad, giving 5.
                    uPeerFound += found.size() + (pCross != nullptr);
                }
                return Seconds(t0);
            });
        queryRatios.push_back(fGetRoads / fLoop);
        queryEngine.push_back(fGetRoads);
        queryPeer.push_back(fLoop);
    }
    // Mesh builds of the plain roads into the recording device (the render thread's path: the
    // slot's buffer locked and written).
    TEST::RecordingRenderDevice device;
    device.Init();
    // The global device is set before InitDevice and cleared only after ReleaseDevice, so it is
    // there for the whole life of the road system's device side.
    GX::g_pRenderDevice = &device;
    GX::RoadSystem::InitDevice();
    std::vector<std::unique_ptr<GX::RoadRenderObj>> meshes;
    // Objects for which CreateRenderObj returns null are dropped, so later sizes and loops go by
    // meshes.size(), not all.size().
    for (GameObject* p : all)
        if (!(p->GetComponentRoad()->m_uFlags & ORB::nRoadCrossroad))
            if (GX::RenderObj* pObj = GX::RoadSystem::CreateRenderObj(p))
                meshes.emplace_back(static_cast<GX::RoadRenderObj*>(pObj));
    // Placed where the engine's update puts them before a build (the object's position is the
    // mesh's origin), and built once untimed.
    for (auto& pMesh : meshes) {
        for (GX::RenderTransform& t : pMesh->m_Transforms)
            GX::ComputeObjectTransform(pMesh->m_pOwner, 0, -1, t);
        pMesh->BuildMesh(pMesh->m_pOwner);
    }
    // Allocated ahead of the timing, with kRoadVertexCount vertices for each mesh; mesh i writes
    // from i * kRoadVertexCount on.
    std::vector<GX::RoadVertex> plain(meshes.size() * GX::kRoadVertexCount);
    std::vector<double> meshRatios, meshEngine, meshPeer;
    for (int r = 0; r < kRounds; ++r) {
        auto [fBuild, fLoop] = TimeInTurn(
            r,
            [&] {
                // Clears the record of earlier builds before the clock starts, so it does not pile
                // up over the rounds.
                device.ClearCalls();
                const auto t0 = std::chrono::steady_clock::now();
                for (auto& pMesh : meshes)
                    pMesh->BuildMesh(pMesh->m_pOwner);
                return Seconds(t0);
            },
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                for (size_t i = 0; i < meshes.size(); ++i)
                    PlainRoadMesh(*meshes[i]->m_pOwner->GetComponentRoad(), &plain[i * GX::kRoadVertexCount]);
                return Seconds(t0);
            });
        meshRatios.push_back(fBuild / fLoop);
        meshEngine.push_back(fBuild);
        meshPeer.push_back(fLoop);
    }
    // The render objects go first, while the device and the road system's device side still exist.
    meshes.clear();
    GX::RoadSystem::ReleaseDevice();
    GX::g_pRenderDevice = nullptr;

    // Only the totals are compared, and a mismatch is printed without changing the exit code.
    if (uEngineFound != uPeerFound)
        std::printf("result mismatch: GetRoads %zu, exhaustive loop %zu\n", uEngineFound, uPeerFound);
    std::printf("roads, %zu road objects on a %d x %d grid with crossroads; %d alternating rounds\n", all.size(),
                kNodes, kNodes, kRounds);
    std::printf("%-40s %12s %12s\n", "(median ms)", "engine", "exhaustive");
    std::printf("%-40s %12.2f %12.2f\n", "Update of every road, stale", Median(updateEngine) * 1e3,
                Median(updatePeer) * 1e3);
    // The time covers the whole batch: 5.00 ms would be 0.5 us per query. The count in the label
    // is plain text and must be changed together with kQueries.
    std::printf("%-40s %12.2f %12.2f\n", "10,000 GetRoads", Median(queryEngine) * 1e3, Median(queryPeer) * 1e3);
    std::printf("%-40s %12.2f %12.2f\n", "BuildMesh of the plain roads", Median(meshEngine) * 1e3,
                Median(meshPeer) * 1e3);
    std::printf("ratio = engine time / exhaustive time (BuildMesh: / the plain sample loop)\n");
    // These are medians of the per-round ratios, so they can differ slightly from the quotient of
    // the two medians printed above.
    PrintMedianRatio("Update", updateRatios);
    PrintMedianRatio("GetRoads", queryRatios);
    PrintMedianRatio("BuildMesh", meshRatios);
    // The realm outlives both the road system and the map, so each pointer is cleared before its
    // target is destroyed.
    realm.m_pRoads = nullptr;
    delete pRoads;
    realm.m_pMap = nullptr;
    pMap.reset();
    TEST::DestroyWorld();
    return 0;
}
