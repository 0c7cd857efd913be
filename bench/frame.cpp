// Frame: the CPU side of a render engine frame (build on the workers, object collection, sort, recorded draw calls) for 5,000 objects of 20 kinds with 1, 2, 4 and 8 workers, against one thread that tests each object against the same frustum and draws it in object order.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderOp.h"
#include "Gx/Terrain/gxTerrainScene.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "RatioReporter.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldPools.h"

namespace {

constexpr int kObjects = 5000;
constexpr int kKinds = 20;
constexpr int kRounds = 7;
constexpr int32_t kMapSize = 48000;

class FrameOp : public GX::IRenderOp {
public:
    void SelectShader(int32_t) override {}
    void GetDrawDesc(GX::DrawDesc& out) override { out = m_Desc; }
    GX::DrawDesc m_Desc;
};

// One kind's material, shaders and operation.
struct Kind {
    GX::Material material;
    GX::Shader shader;
    GX::Shader instanced;
    FrameOp op;
};

// A render object that pushes its kind's operation.
class FrameRenderObj : public GX::RenderObj {
public:
    FrameRenderObj(ORB::GameObject* pOwner, GX::IRenderOp* pOp) : RenderObj(pOwner), m_pOp(pOp)
    {
        const TAV::Point p = pOwner->m_ptPos;
        m_afWorldSphere[0] = float(p.x) * 0.01f;
        m_afWorldSphere[1] = float(p.y) * 0.01f;
        m_afWorldSphere[2] = 0.0f;
        m_afWorldSphere[3] = 2.0f;
    }
    bool PushRenderOps(GX::RenderQueue& queue, GX::PushBatch& batch, uint32_t uFlags, float fFade) override
    {
        return GX::RenderQueue::PushOp(m_pOp, queue, batch, m_fCameraDistance, uFlags, fFade);
    }
    GX::IRenderOp* m_pOp;
};

struct World {
    Kind kinds[kKinds];
    std::unique_ptr<ORB::CMap> pMap;
    ORB::GameSession session;
    ORB::Realm realm;
    std::vector<ORB::GameObject*> objects;
    std::vector<int> objectKinds;
    std::unordered_map<const ORB::GameObject*, int> kindOf;

    World()
    {
        for (int k = 0; k < kKinds; ++k) {
            Kind& kind = kinds[k];
            kind.material.m_iBlend = k % 10 == 9 ? 2 : 0;
            kind.material.m_uSortOrder = uint32_t(k);
            kind.shader.SetProgram(new TEST::FakeShaderProgram({{"World", 4}}));
            kind.shader.m_bPending = false;
            kind.shader.m_nSerial = k;
            kind.instanced.SetProgram(new TEST::FakeShaderProgram({{"World", 128}}));
            kind.instanced.m_bPending = false;
            kind.op.m_pMaterial = &kind.material;
            kind.op.m_auStateKeys[0] = uint32_t(k) << 11 | uint32_t(k);
            kind.op.m_auStateWords[0] = kind.op.m_auStateWords[1] = kind.op.m_auStateWords[2] = 0x300000;
            kind.op.m_apShaders[0] = &kind.shader;
            kind.op.m_apInstancedShaders[0] = &kind.instanced;
            kind.op.m_Desc = {100 + k, 200 + k, 1, 0, 24, 32, 0, 36};
        }
        TEST::CreateWorldPools();
        pMap = std::make_unique<ORB::CMap>(TAV::Point(kMapSize, kMapSize, TAV::nInvalidZ));
        realm.m_pMap = pMap.get();
        ORB::g_pRealm = &realm;
        ORB::g_pGameSession = &session;
        ORB::ClassRecord* pClass = TEST::RegisterClass("FrameThing", 0, ORB::efVisible);
        uint32_t uSeed = 12345;
        for (int i = 0; i < kObjects; ++i) {
            uSeed = uSeed * 1664525u + 1013904223u;
            const TAV::Point p(int32_t(uSeed >> 8) % kMapSize, int32_t(uSeed >> 12) % kMapSize, 0);
            ORB::GameObject* pObject = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, p);
            pObject->m_enumFlags |= ORB::efLive | ORB::efVisible;  // the constructor put it on the map
            objects.push_back(pObject);
            objectKinds.push_back(int(uSeed >> 20) % kKinds);
            kindOf[pObject] = objectKinds.back();
        }
    }
    ~World()
    {
        realm.m_pMap = nullptr;
        pMap.reset();
        TEST::DestroyWorld();
    }
    int KindOf(const ORB::GameObject* pObject) const
    {
        const auto it = kindOf.find(pObject);
        return it == kindOf.end() ? 0 : it->second;
    }
};

World* g_pWorld = nullptr;

GX::RenderObj* CreateFrameRenderObj(ORB::GameObject* pObject, GX::RenderObj*)
{
    return new FrameRenderObj(pObject, &g_pWorld->kinds[g_pWorld->KindOf(pObject)].op);
}

// The engine's frame: build and collection on the workers, sort tasks, and the recorded draw.
double RunEngine(GX::Engine& engine)
{
    const auto t0 = std::chrono::steady_clock::now();
    engine.RenderFrame();
    engine.WaitFrame(false);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The plain peer: one thread, each object's sphere against the frustum, then its draw in object
// order with the same device calls the queue makes for one entry.
double RunPeer(World& world, const GX::Frustum& frustum, GX::RenderDevice& device)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < world.objects.size(); ++i) {
        const TAV::Point p = world.objects[i]->m_ptPos;
        const float sphere[4] = {float(p.x) * 0.01f, float(p.y) * 0.01f, 0.0f, 2.0f};
        if (frustum.TestSphere(sphere) == GX::kFrustumOutside)
            continue;
        const GX::DrawDesc& d = world.kinds[world.objectKinds[i]].op.m_Desc;
        device.SetVertexDeclaration(d.m_hVertexDecl);
        device.SetVertexBuffer(0, d.m_hVertexBuffer, d.m_nVertexOffset, d.m_nStride);
        device.SetIndexBuffer(d.m_hIndexBuffer, 2);
        device.DrawIndexed(4, d.m_nIndexCount, d.m_nFirstIndex, 0, 1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GX::g_nInstanceCap = 32;
    GX::g_nRenderDeferred.m_nValue = 0;
    World world;
    g_pWorld = &world;
    TEST::RecordingRenderDevice device(1920, 1080);
    TEST::RecordingRenderDevice peerDevice(1920, 1080);
    ORB::ViewsLayout layout;
    layout.SetViewCount(1);
    // Above the middle of one edge of the map, looking across it at an angle.
    GX::LookAt(TAV::Vec3f{240.0f, 0.0f, 150.0f}, TAV::Vec3f{240.0f, 240.0f, 0.0f}, TAV::Vec3f{0.0f, 0.0f, 1.0f},
               layout.GetCameraTransform(0));
    layout.UpdateCameras(0.0f);

    auto pEngine = std::make_unique<GX::Engine>();
    pEngine->AttachDevice(&device);
    pEngine->m_bOwnsDevice = false;
    pEngine->Create();
    pEngine->SetViewsLayout(&layout);
    GX::InstallTerrainScene();
    pEngine->ChangeRealm(nullptr, world.pMap.get());
    pEngine->m_Collect.m_pfnCreate = CreateFrameRenderObj;
    GX::Frustum frustum;
    frustum.FromView(layout.GetGxView(0));

    std::printf("%d objects of %d kinds, median of %d alternating rounds; ratios of time (below 1: faster than the peer)\n",
                kObjects, kKinds, kRounds);
    for (int nWorkers : {1, 2, 4, 8}) {
        TAV::g_CPUTaskQueue.StartThreads(nWorkers);
        for (int i = 0; i < 3; ++i)
            RunEngine(*pEngine);  // render objects made, caches warm
        std::vector<double> engineTimes, ratios;
        for (int r = 0; r < kRounds; ++r) {
            device.ClearCalls();
            peerDevice.ClearCalls();
            const auto [fEngine, fPeer] = TimeInTurn(
                r, [&] { return RepeatedSeconds([&] { device.ClearCalls(); return RunEngine(*pEngine); }, 0.2); },
                [&] { return RepeatedSeconds([&] { peerDevice.ClearCalls(); return RunPeer(world, frustum, peerDevice); }, 0.2); });
            engineTimes.push_back(fEngine);
            ratios.push_back(fEngine / fPeer);
        }
        std::printf("%d worker(s): %.2f ms per frame, %zu draws\n", nWorkers, Median(engineTimes) * 1000.0,
                    device.CallsTo("DrawIndexed").size());
        PrintMedianRatio((std::to_string(nWorkers) + " worker(s), engine frame / one-thread peer").c_str(), ratios);
    }
    pEngine.reset();
    TAV::g_CPUTaskQueue.StartThreads(0);
    benchmark::Shutdown();
    return 0;
}
