// Frame: the CPU side of a render engine frame (build on the workers, object collection, sort, draw calls on a device that keeps only its draws) for 5,000 objects of 20 kinds with 1, 2, 4 and 8 workers, against one thread that tests each object against the same frustum and groups the visible ones per kind into instanced draws of 32 with the same world tables; the two frames' draws are compared.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <tuple>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Post/gxPostProcess.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderOp.h"
#include "Gx/Sky/gxSky.h"
#include "Gx/Terrain/gxTerrainScene.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "RatioReporter.h"
#include "support/ObjectFactoryScope.h"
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
    void AddInstance(const float* pWorld, GX::Shader*, float fFade) override { GX::AddInstance(pWorld, m_pRenderObj, fFade); }
    GX::DrawDesc m_Desc;
};

// A program that keeps what it is given and formats nothing: one "World" table of 32 matrices.
class TableProgram : public GX::ShaderProgram {
public:
    bool CreateFromData(const void*, int32_t) override { return true; }
    int32_t GetParameter(TAV::StrID name, int32_t* pnSize) override
    {
        if (name != TAV::StrID("World"))
            return 0;
        if (pnSize)
            *pnSize = m_nRegisters;
        return 1;
    }
    void SetTexture(int32_t, int32_t) override {}
    void SetConstants(int32_t nHandle, const float* p, int32_t nRegisters) override
    {
        if (nHandle == 1)
            std::memcpy(m_afWorld, p, sizeof(float) * size_t(4 * std::min(nRegisters, 128)));
    }
    void SetInt(int32_t, int32_t) override {}
    void SetBool(int32_t, bool) override {}
    void Bind() override {}

    explicit TableProgram(int32_t nRegisters) : m_nRegisters(nRegisters) {}
    int32_t m_nRegisters;
    float m_afWorld[512] = {};
};

// One draw as the device saw it: the geometry bound on stream 0, the indices and the instances.
struct FrameDraw {
    int32_t hVertexBuffer, nIndexCount, nFirstIndex, nInstances;
    bool operator<(const FrameDraw& o) const
    {
        return std::tie(hVertexBuffer, nIndexCount, nFirstIndex, nInstances) <
               std::tie(o.hVertexBuffer, o.nIndexCount, o.nFirstIndex, o.nInstances);
    }
    bool operator==(const FrameDraw& o) const { return !(*this < o) && !(o < *this); }
};

// The tests' recording device with its call strings off: it keeps the draws alone.
class DrawDevice : public TEST::RecordingRenderDevice {
public:
    DrawDevice() : RecordingRenderDevice(1920, 1080) { m_bRecordCalls = false; }
    void SetVertexBuffer(int32_t nStream, int32_t nHandle, int32_t nOffset, int32_t nStride) override
    {
        if (nStream == 0)
            m_hStream0 = nHandle;
        RecordingRenderDevice::SetVertexBuffer(nStream, nHandle, nOffset, nStride);
    }
    void DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                     int32_t nInstanceCount) override
    {
        m_Draws.push_back({m_hStream0, nIndexCount, nFirstIndex, nInstanceCount});
        RecordingRenderDevice::DrawIndexed(nPrimitive, nIndexCount, nFirstIndex, nBaseVertex, nInstanceCount);
    }
    int32_t m_hStream0 = -1;
    std::vector<FrameDraw> m_Draws;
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
            kind.shader.SetProgram(new TableProgram(4));
            kind.shader.m_bPending = false;
            kind.shader.m_nSerial = k;
            kind.instanced.SetProgram(new TableProgram(128));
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

// The peer: one thread, each object's sphere against the frustum, the visible ones listed per
// kind in object order, then per kind (in the kinds' sort order) instanced draws of up to 32 with
// the same device calls, world tables and program sets the queue makes for an instanced run.
struct Peer {
    std::vector<int> visible[kKinds];
    float afWorld[32][16];
};

double RunPeer(World& world, Peer& peer, const GX::Frustum& frustum, GX::RenderDevice& device, int32_t hInstanceStream)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (std::vector<int>& v : peer.visible)
        v.clear();
    for (size_t i = 0; i < world.objects.size(); ++i) {
        const TAV::Point p = world.objects[i]->m_ptPos;
        const float sphere[4] = {float(p.x) * 0.01f, float(p.y) * 0.01f, 0.0f, 2.0f};
        if (frustum.TestSphere(sphere) != GX::kFrustumOutside)
            peer.visible[world.objectKinds[i]].push_back(int(i));
    }
    for (int k = 0; k < kKinds; ++k) {
        Kind& kind = world.kinds[k];
        const GX::DrawDesc& d = kind.op.m_Desc;
        const std::vector<int>& v = peer.visible[k];
        for (size_t first = 0; first < v.size(); first += 32) {
            const int n = int(std::min<size_t>(32, v.size() - first));
            device.SetVertexBuffer(1, hInstanceStream, 0, 4);
            device.SetVertexBuffer(0, d.m_hVertexBuffer, d.m_nVertexOffset, d.m_nStride);
            device.SetIndexBuffer(d.m_hIndexBuffer, 2);
            device.SetVertexDeclaration(d.m_hVertexDecl);
            for (int j = 0; j < n; ++j) {
                const TAV::Point p = world.objects[size_t(v[first + size_t(j)])]->m_ptPos;
                float* m = peer.afWorld[j];
                std::fill(m, m + 16, 0.0f);
                m[0] = m[5] = m[10] = m[15] = 1.0f;
                m[12] = float(p.x) * 0.01f, m[13] = float(p.y) * 0.01f;
            }
            kind.instanced.m_pProgram->SetConstants(1, &peer.afWorld[0][0], 4 * n);
            device.DrawIndexed(4, d.m_nIndexCount, d.m_nFirstIndex, 0, n);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The frame's draws sorted, so that two frames' sets compare whatever their order.
std::vector<FrameDraw> Sorted(std::vector<FrameDraw> draws)
{
    std::sort(draws.begin(), draws.end());
    return draws;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GX::g_nInstanceCap = 32;
    GX::g_nRenderDeferred.m_nValue = 0;
    World world;
    g_pWorld = &world;
    DrawDevice device;
    DrawDevice peerDevice;
    Peer peer;
    ORB::ViewsLayout layout;
    layout.SetViewCount(1);
    // Above the middle of one edge of the map, looking across it at an angle.
    GX::LookAt(TAV::Vec3f{240.0f, 0.0f, 150.0f}, TAV::Vec3f{240.0f, 240.0f, 0.0f}, TAV::Vec3f{0.0f, 0.0f, 1.0f},
               layout.GetCameraTransform(0));
    layout.UpdateCameras(0.0f);

    auto pEngine = std::make_unique<GX::Engine>();
    pEngine->AttachDevice(&device);
    pEngine->m_bOwnsDevice = false;
    GX::InstallPostProcessing();
    GX::InstallSky();
    GX::InstallLighting();
    pEngine->Create();
    pEngine->SetViewsLayout(&layout);
    GX::InstallTerrainScene();
    pEngine->ChangeRealm(nullptr, world.pMap.get());
    TEST::ObjectFactoryScope factory(&CreateFrameRenderObj);
    GX::Frustum frustum;
    frustum.FromView(layout.GetGxView(0));

    std::printf("%d objects of %d kinds, median of %d alternating rounds; ratios of time (below 1: faster than the peer)\n",
                kObjects, kKinds, kRounds);
    std::vector<FrameDraw> firstDraws;
    for (int nWorkers : {1, 2, 4, 8}) {
        TAV::g_CPUTaskQueue.StartThreads(nWorkers);
        for (int i = 0; i < 3; ++i)
            RunEngine(*pEngine);  // render objects made, caches warm
        // The same draws with any number of workers, and the peer's draws the same set.
        device.m_Draws.clear();
        RunEngine(*pEngine);
        const std::vector<FrameDraw> draws = Sorted(device.m_Draws);
        if (firstDraws.empty())
            firstDraws = draws;
        peerDevice.m_Draws.clear();
        RunPeer(world, peer, frustum, peerDevice, GX::GetInstanceStream());
        int nInstances = 0, nPeerInstances = 0;
        for (const FrameDraw& d : draws)
            nInstances += d.nInstances;
        for (const FrameDraw& d : peerDevice.m_Draws)
            nPeerInstances += d.nInstances;
        std::printf("%d worker(s): %zu draws of %d instances (the peer: %zu draws of %d)%s%s\n", nWorkers, draws.size(),
                    nInstances, peerDevice.m_Draws.size(), nPeerInstances,
                    draws == firstDraws ? "" : ", NOT the draws of one worker",
                    draws == Sorted(peerDevice.m_Draws) ? ", the same draws" : ", draws differ");
        std::vector<double> engineTimes, ratios;
        for (int r = 0; r < kRounds; ++r) {
            const auto [fEngine, fPeer] = TimeInTurn(
                r, [&] { return RepeatedSeconds([&] { device.m_Draws.clear(); return RunEngine(*pEngine); }, 0.3); },
                [&] {
                    return RepeatedSeconds(
                        [&] {
                            peerDevice.m_Draws.clear();
                            return RunPeer(world, peer, frustum, peerDevice, GX::GetInstanceStream());
                        },
                        0.3);
                });
            engineTimes.push_back(fEngine);
            ratios.push_back(fEngine / fPeer);
        }
        // The processor time of the engine's frames on every thread, which a busy machine changes
        // less than their wall time, and the worker wake-ups they ask for.
        constexpr int kCountedFrames = 200;
        const uint32_t uWakes0 = TAV::g_CPUTaskQueue.GetWakeCount();
        const uint32_t uSleeps0 = TAV::g_CPUTaskQueue.GetSleepCount();
        const std::clock_t cpu0 = std::clock();
        for (int i = 0; i < kCountedFrames; ++i)
            RunEngine(*pEngine);
        const double fCpuMs = double(std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC / kCountedFrames;
        std::printf("%d worker(s): %.3f ms per frame, %.3f ms of processor time, %.1f worker wake-ups asked, %.1f "
                    "sleeps\n",
                    nWorkers, Median(engineTimes) * 1000.0, fCpuMs,
                    double(TAV::g_CPUTaskQueue.GetWakeCount() - uWakes0) / kCountedFrames,
                    double(TAV::g_CPUTaskQueue.GetSleepCount() - uSleeps0) / kCountedFrames);
        PrintMedianRatio((std::to_string(nWorkers) + " worker(s), engine frame / instancing peer").c_str(), ratios);
    }
    pEngine.reset();
    TAV::g_CPUTaskQueue.StartThreads(0);
    benchmark::Shutdown();
    return 0;
}
