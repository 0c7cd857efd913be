// Terrain selection: the quad tree's patch selection over a 1025 x 1025 terrain for six views a frame (main, four shadow cascades, reflection) along a camera path, against a plain descent of the same bounds tree (a node wholly inside takes its leaves untested) that sorts the visible leaves; and the per-patch collection of 20,000 map objects on 4 CPU workers against one thread running the same patch queries.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Gx/Render/gxObjectCollect.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Terrain/TerrainGridFixture.h"
#include "Gx/Terrain/gxTerrainQuadTree.h"
#include "Gx/Terrain/gxTerrainScene.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "RatioReporter.h"
#include "support/ObjectFactoryScope.h"
#include "support/WorldPools.h"

namespace {

// The descent halves kSide - 1 until it reaches a span of 16, so that number must be 16 times a
// power of two. 1024 takes six halvings and gives 64 x 64 leaves.
constexpr int32_t kSide = 1025;
constexpr int32_t kFrames = 48;
// MakeViews gives a role to each index from 0 to 5, so this count and its branches have to change
// together.
constexpr int32_t kViews = 6;
constexpr int32_t kRounds = 7;
constexpr int32_t kObjects = 20000;

// Appends a plane through p whose normal, scaled to length 1, points into the kept volume. The
// normal must not be zero, and the frustum must have been reset before its first plane.
void SetPlane(GX::Frustum& f, float nx, float ny, float nz, const float (&p)[3], float fOffset = 0.0f)
{
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= len, ny /= len, nz /= len;
    float* q = f.m_Planes[f.m_nPlanes++];
    q[0] = nx, q[1] = ny, q[2] = nz;
    // A positive offset moves the plane back against its normal. Normal (-1, 0, 0) through x = 0
    // with offset 1500 gives -x + 1500, which stays positive up to x = 1500.
    q[3] = -(nx * p[0] + ny * p[1] + nz * p[2]) + fOffset;
}

// A perspective view from the camera (metres) along yaw and pitch (radians, pitch down
// positive): near, four sides of 45 degrees, far at 1500 m.
void Perspective(GX::Frustum& f, const float (&c)[3], float fYaw, float fPitch)
{
    f.Reset();
    const float fwd[3] = {std::cos(fPitch) * std::cos(fYaw), std::cos(fPitch) * std::sin(fYaw), -std::sin(fPitch)};
    // The right vector stays horizontal at any pitch, and up is right x fwd. At yaw 0 and pitch 0
    // they are (0, -1, 0) and (0, 0, 1).
    const float right[3] = {std::sin(fYaw), -std::cos(fYaw), 0.0f};
    const float up[3] = {right[1] * fwd[2] - right[2] * fwd[1], right[2] * fwd[0] - right[0] * fwd[2],
                         right[0] * fwd[1] - right[1] * fwd[0]};
    // 0.785 radians is about 45 degrees from the view axis to each side plane, so opposite sides
    // open about 90 degrees.
    const float s = std::sin(0.785f), k = std::cos(0.785f);
    // The near plane goes through the camera itself; only the far plane has an offset.
    SetPlane(f, fwd[0], fwd[1], fwd[2], c);
    SetPlane(f, fwd[0] * s + right[0] * k, fwd[1] * s + right[1] * k, fwd[2] * s + right[2] * k, c);
    SetPlane(f, fwd[0] * s - right[0] * k, fwd[1] * s - right[1] * k, fwd[2] * s - right[2] * k, c);
    SetPlane(f, fwd[0] * s + up[0] * k, fwd[1] * s + up[1] * k, fwd[2] * s + up[2] * k, c);
    SetPlane(f, fwd[0] * s - up[0] * k, fwd[1] * s - up[1] * k, fwd[2] * s - up[2] * k, c);
    SetPlane(f, -fwd[0], -fwd[1], -fwd[2], c, 1500.0f);
}

// A shadow cascade: a box of half-width w metres around the camera's ground point.
void Cascade(GX::Frustum& f, const float (&c)[3], float w)
{
    f.Reset();
    const float lo[3] = {c[0] - w, c[1] - w, -100.0f}, hi[3] = {c[0] + w, c[1] + w, 600.0f};
    SetPlane(f, 1, 0, 0, lo);
    SetPlane(f, -1, 0, 0, hi);
    SetPlane(f, 0, 1, 0, lo);
    SetPlane(f, 0, -1, 0, hi);
    SetPlane(f, 0, 0, 1, lo);
    SetPlane(f, 0, 0, -1, hi);
}

struct Views {
    // View k of frame i lies at i * kViews + k, and main uses this order to pick a single view.
    std::vector<std::unique_ptr<GX::TSceneDescr>> scenes;  // kFrames x kViews
};

// Builds the views once, before any timing, so the engine and the peer get the same frustums and
// camera positions.
Views MakeViews()
{
    Views v;
    // One tile is 3 metres, so the map is 3072 metres wide.
    const float fMap = float(kSide - 1) * 3.0f;
    for (int32_t i = 0; i < kFrames; ++i) {
        // t stays below 1. Over the path the camera moves from 20% to just under 80% of the map in
        // x, swings between 20% and 80% in y, and turns almost once round.
        const float t = float(i) / kFrames;
        const float c[3] = {fMap * (0.2f + 0.6f * t), fMap * (0.5f + 0.3f * std::sin(6.28f * t)), 120.0f};
        const float fYaw = 6.28f * t, fPitch = 0.6f;
        for (int32_t k = 0; k < kViews; ++k) {
            auto pScene = std::make_unique<GX::TSceneDescr>(0);
            GX::TSceneDescr& s = *pScene;
            // Slot 0 is filled here, and both RunSelect and the peer use index 0.
            std::copy(c, c + 3, s.m_afCameraParity[0]);
            s.m_fNearDistance = 100.0f;
            if (k == 0) {
                s.m_nFlags = GX::kSceneMain;
                Perspective(s.m_Frustum[0], c, fYaw, fPitch);
            } else if (k == 5) {
                s.m_nFlags = GX::kSceneReflection;
                // The reflection looks from below the plane z = 0 with its pitch reversed, so it
                // looks upward.
                const float mirrored[3] = {c[0], c[1], -c[2]};
                Perspective(s.m_Frustum[0], mirrored, fYaw, -fPitch);
            } else {
                s.m_nFlags = 0x4;
                // Half-widths grow fourfold: 60, 240, 960 and 3840 metres for k = 1 to 4. The last
                // exceeds the map's 3072 metres and so covers its whole ground area from any
                // camera on the path.
                Cascade(s.m_Frustum[0], c, 60.0f * float(1 << (2 * (k - 1))));
            }
            v.scenes.push_back(std::move(pScene));
        }
    }
    return v;
}

// The plain peer: a descent of the tree's bounds, each node tested against the planes its parent
// straddled (a node wholly inside takes its leaves untested), the visible leaves sorted by
// distance.
struct DescentPeer {
    const GX::TerrainQuadTree& tree;
    // Go uses these three pointers without a check, so they must be set before the first call.
    const GX::Frustum* pFrustum = nullptr;
    const float* cam = nullptr;
    std::vector<std::pair<float, int32_t>>* pOut = nullptr;

    // vx and vy are the node's lowest vertex and span its width in tiles. uMask has a bit for each
    // plane that can still cut the node.
    void Go(int32_t node, int32_t vx, int32_t vy, int32_t span, uint32_t uMask)
    {
        const GX::TerrainBoundsNode& n = tree.GetNode(node);
        // Lowest corner first, then the highest, in metres at 3 per tile; the root spans 0 to 3072
        // in x and y.
        const float box[6] = {float(vx * 3), float(vy * 3), n.m_fMin, float((vx + span) * 3), float((vy + span) * 3),
                              n.m_fMax};
        // An empty mask means an ancestor lay inside all the planes, so neither this node nor
        // those below it need a test.
        if (uMask) {
            const uint32_t uResult = pFrustum->TestBox(box, uMask);
            if (uResult == GX::kFrustumOutside)
                return;
            uMask = uResult;
        }
        // A leaf is 16 tiles, or 48 metres, wide.
        if (span == 16) {
            // Distance on the ground from the camera to the nearest point of the box, 0 when the
            // camera is over it. Camera x = 100 and a box from 144 to 192 give dx = 44. The square
            // is enough, as it is used only for sorting.
            const float dx = cam[0] < box[0] ? box[0] - cam[0] : (cam[0] > box[3] ? cam[0] - box[3] : 0.0f);
            const float dy = cam[1] < box[1] ? box[1] - cam[1] : (cam[1] > box[4] ? cam[1] - box[4] : 0.0f);
            pOut->emplace_back(dx * dx + dy * dy, node);
            return;
        }
        const int32_t h = span / 2;
        // The children of node n are 4n + 1 to 4n + 4, with x stepping before y; this numbering
        // must match the tree's. The mask is passed by value, so siblings do not affect each
        // other.
        Go(4 * node + 1, vx, vy, h, uMask);
        Go(4 * node + 2, vx + h, vy, h, uMask);
        Go(4 * node + 3, vx, vy + h, h, uMask);
        Go(4 * node + 4, vx + h, vy + h, h, uMask);
    }
};

// Returns the seconds for all the views together, sorting included. out is cleared for each view,
// so on return it holds the last view only, but its storage is kept for later runs.
double RunPeer(const GX::TerrainQuadTree& tree, Views& views, std::vector<std::pair<float, int32_t>>& out)
{
    const auto t0 = std::chrono::steady_clock::now();
    DescentPeer peer{tree};
    peer.pOut = &out;
    for (auto& pScene : views.scenes) {
        peer.pFrustum = &pScene->m_Frustum[0];
        peer.cam = pScene->m_afCameraParity[0];
        out.clear();
        // One bit per plane: six planes give 63, so the root is tested against them all.
        peer.Go(0, 0, 0, tree.GetSide() - 1, (1u << peer.pFrustum->m_nPlanes) - 1);
        // Pairs compare by distance and then by node number, so leaves at equal distance have a
        // fixed order.
        std::sort(out.begin(), out.end());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Times all the views in one go, like RunPeer; the selected patches are left in each scene.
double RunSelect(GX::TerrainQuadTree& tree, Views& views)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (auto& pScene : views.scenes)
        tree.SelectPatches(*pScene, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A render object that queues nothing: the collection's own work is measured.
class QuietObj : public GX::RenderObj {
public:
    explicit QuietObj(ORB::GameObject* pOwner) : RenderObj(pOwner)
    {
        // Object positions are in hundredths of a metre, while the sphere is in metres.
        m_afWorldSphere[0] = float(pOwner->m_ptPos.x) * 0.01f;
        m_afWorldSphere[1] = float(pOwner->m_ptPos.y) * 0.01f;
        m_afWorldSphere[3] = 2.0f;
    }
    bool PushRenderOps(GX::RenderQueue&, GX::PushBatch&, uint32_t, float) override { return true; }
};

// The second argument is ignored, so each call makes a new object.
GX::RenderObj* CreateQuiet(ORB::GameObject* pObject, GX::RenderObj*)
{
    return new QuietObj(pObject);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TEST::GridTerrain terrain(kSide, kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            terrain.H(x, y) = uint16_t(2000 + 1500 * std::sin(float(x) * 0.02f) * std::cos(float(y) * 0.015f));
    // The tree is built after the heights are filled in, so that its bounds cover the finished
    // terrain.
    GX::TerrainQuadTree tree(terrain.Get());
    Views views = MakeViews();

    std::vector<std::pair<float, int32_t>> peerOut;
    // Two untimed rounds let the output lists grow and the caches fill before anything is
    // measured.
    for (int32_t i = 0; i < 2; ++i) {
        RunSelect(tree, views);
        RunPeer(tree, views, peerOut);
    }
    // What each selects over the path: the peer's visible leaves, the engine's patch records
    // (coarse patches standing for several leaves far off, and the map's band boxes).
    size_t nRecords = 0, nLeaves = 0;
    for (auto& pScene : views.scenes) {
        tree.SelectPatches(*pScene, 0);
        nRecords += pScene->m_Patches[0].size();
    }
    {
        // RunPeer clears its output at each view and could not give this total, so the descent is
        // repeated here, unsorted and untimed.
        DescentPeer peer{tree};
        peer.pOut = &peerOut;
        for (auto& pScene : views.scenes) {
            peerOut.clear();
            peer.pFrustum = &pScene->m_Frustum[0];
            peer.cam = pScene->m_afCameraParity[0];
            peer.Go(0, 0, 0, tree.GetSide() - 1, (1u << peer.pFrustum->m_nPlanes) - 1);
            nLeaves += peerOut.size();
        }
    }
    std::printf("over the path: %zu patch records selected, %zu visible leaves found by the descent\n", nRecords,
                nLeaves);
    // Turns the seconds of a whole run into microseconds per view over 48 * 6 = 288 views; 0.00288
    // s comes out as 10.
    const double fPerView = 1e6 / double(kFrames * kViews);
    std::vector<double> selectRatios;
    std::vector<double> selectUs, peerUs;
    for (int32_t r = 0; r < kRounds; ++r) {
        const auto [a, b] = TimeInTurn(
            r, [&] { return RepeatedSeconds([&] { return RunSelect(tree, views); }); },
            [&] { return RepeatedSeconds([&] { return RunPeer(tree, views, peerOut); }); });
        // Above 1 the engine took longer than the descent.
        selectRatios.push_back(a / b);
        selectUs.push_back(a * fPerView);
        peerUs.push_back(b * fPerView);
    }
    std::printf("terrain %d x %d, %d frames of %d views, median of %d alternating rounds\n", kSide, kSide, kFrames,
                kViews, kRounds);
    std::printf("%-40s %8.1f us per view\n", "SelectPatches", Median(selectUs));
    std::printf("%-40s %8.1f us per view\n", "bounds-tree descent", Median(peerUs));
    RatioReporter::PrintMedianRatio("SelectPatches / tree descent", selectRatios);

    // ---- Map objects: 4 workers against one thread running the same patch queries ----
    TEST::CreateWorldPools();
    {
        auto pMap = std::make_unique<ORB::CMap>(
            TAV::Point(terrain->GetMapWidth(), terrain->GetMapHeight(), TAV::nInvalidZ));
        ORB::GameSession session;
        ORB::Realm realm;
        realm.m_pMap = pMap.get();
        ORB::g_pRealm = &realm;
        ORB::g_pGameSession = &session;
        ORB::ClassRecord* pClass = TEST::RegisterClass("TerrainThing", 0, ORB::efVisible);
        uint32_t uSeed = 777;
        const int32_t nMap = terrain->GetMapWidth();
        for (int32_t i = 0; i < kObjects; ++i) {
            // A linear congruential step with a fixed seed, so the objects stand in the same
            // places on every run. It relies on uint32_t wrapping modulo 2^32.
            uSeed = uSeed * 1664525u + 1013904223u;
            // Denser near the camera path's middle, like a town.
            const int32_t x = nMap / 4 + int32_t(uSeed >> 8) % (nMap / 2);
            // The shifts drop the low bits, which repeat quickly in such a generator, and keep the
            // value non-negative as an int32_t. On a map 307200 wide the objects fall between
            // 76800 and 230399.
            const int32_t y = nMap / 4 + int32_t(uSeed >> 12) % (nMap / 2);
            ORB::GameObject* pObject = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, TAV::Point(x, y, 0));
            pObject->SetEnumFlags(ORB::efLive | ORB::efVisible | ORB::efRoot | ORB::efVisibleAfterFCR);
        }
        GX::TerrainScene scene(terrain.Get(), pMap.get());
        GX::CollectContext ctx;
        // The factory has to be in place before the first PushMapObjects, which is when render
        // objects are made.
        TEST::ObjectFactoryScope factory(&CreateQuiet);
        // Index 24 * 6 = 144 is the main view of frame 24, where the camera is near the map's
        // centre and so over the objects.
        GX::TSceneDescr& view = *views.scenes[size_t(kFrames / 2) * kViews];  // a main view over the middle
        ctx.m_pScene = &view;
        // The camera is raised before the frustum is rebuilt from it, so both agree. The new pitch
        // of 1.2 radians looks down at about 69 degrees.
        view.m_afCameraParity[0][2] = 400.0f;
        Perspective(view.m_Frustum[0], view.m_afCameraParity[0], 0.5f, 1.2f);
        // The frustum has changed, so the patches are selected again. Both lambdas below work from
        // this one list.
        scene.SelectPatches(view, 0);
        auto runWorkers = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            // Both lambdas advance the stamp, so each run counts as a frame of its own.
            ctx.m_uFrameStamp += 1;
            scene.PushMapObjects(ctx, view, 0, 0, GX::kCollectMain);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        // Runs the same patch tasks one after another on the calling thread. It uses the push
        // context and task list that PushMapObjects has set up, so runWorkers must have run for
        // this view first.
        auto runOne = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            ctx.m_uFrameStamp += 1;
            GX::TerrainPushContext& push = *scene.GetPushContext();
            for (size_t i = 0; i < view.m_Patches[0].size(); ++i) {
                push.m_Tasks[i]->m_pPatch = &view.m_Patches[0][i];
                push.m_Tasks[i]->Run();
            }
            // This task belongs to no patch and has to be run separately for the two sides to do
            // equal work.
            push.m_AlwaysTask.Run();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        // This run sets up the push context, which the next line reads for its count of objects
        // found.
        runWorkers();
        std::printf("%d map objects, %zu patch records, %d found per view\n", kObjects, view.m_Patches[0].size(),
                    scene.GetPushContext()->m_Params.m_nQueried.load());
        // The one-thread side is measured again for each worker count, so each ratio compares
        // timings taken close together.
        for (int32_t nWorkers : {1, 2, 4}) {
            TAV::g_CPUTaskQueue.StartThreads(nWorkers);
            for (int32_t i = 0; i < 3; ++i)
                runWorkers();  // render objects made, task list grown, workers awake
            std::vector<double> pushRatios, workerMs, oneMs;
            for (int32_t r = 0; r < kRounds; ++r) {
                const auto [a, b] = TimeInTurn(r, [&] { return RepeatedSeconds(runWorkers); },
                                               [&] { return RepeatedSeconds(runOne); });
                pushRatios.push_back(a / b);
                workerMs.push_back(a * 1e3);
                oneMs.push_back(b * 1e3);
            }
            char szWhat[64];
            std::snprintf(szWhat, sizeof(szWhat), "PushMapObjects, %d workers", nWorkers);
            std::printf("%-40s %8.3f ms per view (one thread %.3f ms)\n", szWhat, Median(workerMs), Median(oneMs));
            std::snprintf(szWhat, sizeof(szWhat), "PushMapObjects %d workers / one thread", nWorkers);
            RatioReporter::PrintMedianRatio(szWhat, pushRatios);
        }
        // The worker count goes back to 0 before the map is taken down.
        TAV::g_CPUTaskQueue.StartThreads(0);
        // The realm only borrows the map that pMap owns, so its pointer is cleared before the map
        // is destroyed.
        realm.m_pMap = nullptr;
        pMap.reset();
    }
    TEST::DestroyWorld();
    return 0;
}
