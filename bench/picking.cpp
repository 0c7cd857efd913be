// The object under the cursor on a 153600 x 153600 map of 100,000 box objects: the engine's pick (the terrain point under the pixel, then the ray against the map's objects near it) against a brute-force peer testing the same ray against every object with the same per-object test.
#include "Gx/Picking/gxCursorPicking.h"
#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SurfaceCache.h"
#include "RatioReporter.h"
#include "Tav/Terminal/tmInput.h"
#include "support/CodeEntity.h"
#include "support/WorldPools.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds a world of randomly placed boxes, finds the object under 100 fixed pixels by two routes
// and prints how their times compare. Both routes read the same pick state, camera and object
// placement, so their answers can be compared pointer by pointer. Setup goes from pools, session,
// realm and map to the objects, then from back buffer, camera and view to the pick state, which
// both routes need filled before the first cast. The exit code is 0 only when the two routes agree
// on every pixel.
constexpr int kVertices = 513;  // 153600 units a side
constexpr int kObjects = 100000;
constexpr int kPixels = 100;
constexpr int kRounds = 5;
constexpr int32_t kWidth = 1024, kHeight = 768;

// The back buffer the pixels are cast through.
class BenchBackBuffer : public ORB::IWorldRenderer {
public:
    void GetBackBufferSize(int32_t& w, int32_t& h) override { w = kWidth, h = kHeight; }
    void GetMainTargetSize(int32_t& w, int32_t& h) override { w = kWidth, h = kHeight; }
};

struct Pixel {
    int32_t x, y;
};

}  // namespace

int main()
{
    // The fixed seed gives the same objects and pixels on every run. All draws share this one
    // generator, so adding or moving a randIn call changes everything drawn after it.
    std::mt19937 rng(20261216);
    // Both ends are included: randIn(50, 200) takes the remainder by 151, which is 0 to 150, and
    // adds 50. hi must not be below lo.
    auto randIn = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };

    ORB::CreateObjectPool(128 * 1024);
    ORB::CreateHandlePool(1000, 2 * kObjects);
    ORB::GameSession session;
    session.SetClocks(1000, 1000, 1000);
    ORB::g_pGameSession = &session;
    auto pRealm = std::make_unique<ORB::Realm>();
    auto* pAdapter = new ORB::TerrainAdapter;
    pRealm->m_pOwnedTerrain.reset(pAdapter);
    pRealm->m_pTerrain = pAdapter;
    ORB::Terrain& terrain = pAdapter->GetTerrain();
    if (terrain.Init(kVertices, kVertices)) {
        std::printf("terrain not made\n");
        return 1;
    }
    terrain.ClearAll();
    // The size is read back from the terrain, so the map, the object range and the camera position
    // all follow from kVertices.
    const int32_t nSize = terrain.GetMapWidth();
    pRealm->m_pMap = new ORB::CMap(TAV::Point(nSize, nSize, TAV::nInvalidZ));
    ORB::g_pRealm = pRealm.get();

    // Eight box entities of 100 to 400 units a side and 100 to 300 high.
    std::vector<std::unique_ptr<TEST::CodeEntity>> entities;
    for (int k = 0; k < 8; ++k) {
        auto e = std::make_unique<TEST::CodeEntity>("PickBox");
        // hx and hy are half sides, so 50 to 200 here gives boxes 100 to 400 wide. The box starts
        // at z 0 and rises from the object's position.
        const int32_t hx = randIn(50, 200), hy = randIn(50, 200), hz = randIn(100, 300);
        e->State().m_Box = TAV::Box(TAV::Point(-hx, -hy, 0), TAV::Point(hx, hy, hz));
        entities.push_back(std::move(e));
    }
    ORB::ClassRecord* pClass = TEST::RegisterClass("PickBox", 0, ORB::efVisible);
    std::vector<ORB::GameObject*> objects;
    for (int k = 0; k < kObjects; ++k) {
        const TAV::Point pos(randIn(500, nSize - 500), randIn(500, nSize - 500), 0);
        TEST::CodeEntity& e = *entities[size_t(k) % entities.size()];
        // One class serves all eight boxes, so its entity is switched before each object is
        // constructed. The index wraps by eight: objects 0, 8 and 16 share the first box.
        pClass->m_pEntity = e.Get();
        auto* p = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pos);
        p->m_pEntity = e.Get();
        p->m_state = int16_t(e.Idle());
        p->m_angle = int16_t(randIn(0, 21599));
        objects.push_back(p);
    }
    // Each object holds its own entity pointer by now, so the class need not keep the one left by
    // the last object.
    pClass->m_pEntity = nullptr;
    pRealm->m_surfaceCache.Trim();

    // A camera 40 m above the map's middle looking north, 35 degrees down.
    BenchBackBuffer backBuffer;
    ORB::GetEngineServices().SetWorldRenderer(&backBuffer);
    TAV::Terminal::SetWindowActive(true);
    const float fPitch = 35.0f * 3.14159265f / 180.0f, c = std::cos(fPitch), s = std::sin(fPitch);
    // With 35 degrees, c is about 0.819 and s about 0.574, so forward is (0, 0.819, -0.574): along
    // +y and downwards. Up times forward is s * c - c * s = 0, which keeps the axes at right
    // angles.
    const TAV::Vec3f rows[3] = {{1, 0, 0}, {0, s, c}, {0, c, -s}};  // right, up, forward
    GX::Transform camera;
    for (int r = 0; r < 3; ++r) {
        camera.m_Rotation[3 * r] = rows[r].x;
        camera.m_Rotation[3 * r + 1] = rows[r].y;
        camera.m_Rotation[3 * r + 2] = rows[r].z;
    }
    // The camera works in metres and the map in units of a hundredth, so half the map is nSize /
    // 200: 153600 gives 768 m.
    camera.SetPosition(TAV::Vec3f{float(nSize) / 200.0f, float(nSize) / 200.0f, 40.0f});
    GX::View view;
    view.m_Camera = camera;
    view.m_fAspect = float(kWidth) / float(kHeight);
    view.Update();
    GX::CursorPickState& state = GX::GetCursorPickState();
    GX::SetCursorPickRealm(state, pRealm->m_pMap, pRealm->GetTerrain());
    GX::UpdateCursorPicking(state, camera, view);

    std::vector<Pixel> pixels;
    // Rows start at 768 / 3 = 256, leaving out the top third of the view. The braces evaluate left
    // to right, so x is drawn before y.
    for (int k = 0; k < kPixels; ++k)
        pixels.push_back({randIn(0, kWidth - 1), randIn(kHeight / 3, kHeight - 1)});

    const uint32_t uFlags = ORB::efVisible;
    std::vector<ORB::GameObject*> engineHit(pixels.size()), peerHit(pixels.size());
    auto runEngine = [&](int nTimes) {
        for (int r = 0; r < nTimes; ++r)
            for (size_t k = 0; k < pixels.size(); ++k)
                engineHit[k] = GX::GetCursorObject(state, pixels[k].x, pixels[k].y, uFlags);
    };
    // The peer casts the same ray and tests it against every object.
    auto runPeer = [&](int nTimes) {
        for (int r = 0; r < nTimes; ++r)
            for (size_t k = 0; k < pixels.size(); ++k) {
                TAV::Point terrainPoint, ray;
                // The peer gets its ray from the engine's own terrain cast and so pays for that
                // cast too; the timed difference lies in the search for objects. ray is an offset
                // from the eye, hence the sum for the end point.
                GX::GetCurrentViewTerrainPos(terrainPoint, state, pixels[k].x, pixels[k].y, &ray);
                peerHit[k] = ORB::PickNearestObjectOnRay(objects, state.m_vEye, state.m_vEye + ray, false);
            }
    };
    std::vector<double> engineRate, peerRate, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] =
            TimeInTurn(r, [&] { return SecondsPerCall(runEngine) / double(kPixels); },
                       [&] { return SecondsPerCall(runPeer) / double(kPixels); });
        engineRate.push_back(1.0 / fEngine);
        peerRate.push_back(1.0 / fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    // One more untimed run of each fills both result vectors for the comparison.
    runEngine(1);
    runPeer(1);
    size_t nHits = 0, nSame = 0;
    for (size_t k = 0; k < pixels.size(); ++k) {
        // Hits are counted from the peer alone. A pixel where both routes find nothing compares
        // null with null and counts as the same.
        nHits += peerHit[k] != nullptr;
        nSame += engineHit[k] == peerHit[k];
    }
    std::printf("Cursor object, %d x %d map, %d box objects, %d pixels of a 1024 x 768 view 40 m up looking 35 "
                "degrees down, %d alternating rounds\n",
                nSize, nSize, kObjects, kPixels, kRounds);
    std::printf("%-40s %12.0f picks/s\n", "engine GetCursorObject", Median(engineRate));
    std::printf("%-40s %12.0f picks/s\n", "ray against every object", Median(peerRate));
    std::printf("objects hit: %zu of %d pixels; same object found: %zu of %d%s\n", nHits, kPixels, nSame, kPixels,
                nSame == size_t(kPixels) ? "" : "  MISMATCH");
    std::printf("ratio of time (above 1: slower than the peer)\n");
    PrintMedianRatio("engine / brute force", ratios);

    // The services hold a pointer to the local backBuffer, so it is taken back before main
    // returns.
    ORB::GetEngineServices().SetWorldRenderer(nullptr);
    pRealm.reset();
    TEST::DestroyWorld();
    return nSame == size_t(kPixels) ? 0 : 1;
}
