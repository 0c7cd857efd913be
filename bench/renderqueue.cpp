// Render queue: workers pushing operations through batches into buckets, sorted and marked for instancing by the bucket tasks, against a locked vector and std::sort; and device calls per drawn operation.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderOp.h"
#include "Gx/Render/gxRenderQueue.h"
#include "RatioReporter.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Measures how fast worker threads can fill a render queue and have it sorted, then counts the
// device calls needed to draw part of it. One Scene supplies the same operations to RunEngine and
// RunPeer, which split them among the workers in the same way and time filling and sorting
// together. The queue is reused from round to round and keeps the contents of its last run, which
// DeviceCalls then draws, so that step must come after the rounds.
constexpr int kOps = 200000;
constexpr int kMaterials = 20;
constexpr int kMeshes = 50;
constexpr int kRounds = 7;

// The shaders are assigned when the scene is built, so there is nothing to select, and the draw
// description is a ready-made copy.
class BenchOp : public GX::IRenderOp {
public:
    void SelectShader(int32_t) override {}
    void GetDrawDesc(GX::DrawDesc& out) override { out = m_Desc; }
    GX::DrawDesc m_Desc;
};

// The operations point into the material and shader arrays of this same object, so it must stay at
// its address for as long as they are in use.
struct Scene {
    GX::Material materials[kMaterials];
    GX::Shader shaders[kMaterials];
    GX::Shader instanced[kMaterials];
    std::unique_ptr<BenchOp[]> ops{new BenchOp[kOps]};
    std::vector<float> distances;

    Scene()
    {
        for (int m = 0; m < kMaterials; ++m) {
            // m % 10 == 9 holds for materials 9 and 19, two of the twenty.
            materials[m].m_iBlend = m % 10 == 9 ? 2 : 0;  // a tenth transparent
            materials[m].m_uSortOrder = uint32_t(m);
            shaders[m].SetProgram(new TEST::FakeShaderProgram({{"World", 4}}));
            shaders[m].m_bPending = false;
            shaders[m].m_nSerial = m;
            // 128 is 32 times the 4 of the plain program, in step with the instance cap of 32 that
            // main() sets.
            instanced[m].SetProgram(new TEST::FakeShaderProgram({{"World", 128}}));
            instanced[m].m_bPending = false;
        }
        uint32_t uSeed = 12345;
        for (int i = 0; i < kOps; ++i) {
            // The unsigned product wraps modulo 2^32 by definition, so every run builds the same
            // scene.
            uSeed = uSeed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods, so they are shifted
            // out. The shift also leaves 24 bits, which keeps the int from going negative.
            const int m = int(uSeed >> 8) % kMaterials;
            const int mesh = int(uSeed >> 16) % kMeshes;
            BenchOp& op = ops[size_t(i)];
            op.m_pMaterial = &materials[m];
            op.m_uPassFlags = 0;
            // The mesh is below 50 and fits under bit 11, so keys order by material first and mesh
            // second. Material 3 with mesh 7 gives 3 * 2048 + 7 = 6151.
            op.m_auStateKeys[0] = uint32_t(m) << 11 | uint32_t(mesh);
            // The words depend on the material alone, so operations of one material never differ
            // in them.
            op.m_auStateWords[0] = op.m_auStateWords[1] = op.m_auStateWords[2] = 0x300000 | (m % 3 ? 0x1000u : 0u);
            op.m_apShaders[0] = &shaders[m];
            op.m_apInstancedShaders[0] = &instanced[m];
            // Only the mesh enters here, so operations with equal mesh numbers describe the same
            // geometry.
            op.m_Desc = {100 + mesh, 200 + mesh, 1, 0, 24, 32, 0, 36};
            // Gives 0 to 499.9 in steps of a tenth.
            distances.push_back(float((uSeed >> 4) % 5000) * 0.1f);
        }
    }
};

// The engine: batches per worker, then one task per non-empty bucket.
double RunEngine(Scene& s, GX::RenderQueue& queue, int nWorkers)
{
    const auto t0 = std::chrono::steady_clock::now();
    queue.ClearQueueParity();
    std::vector<std::thread> threads;
    for (int w = 0; w < nWorkers; ++w)
        threads.emplace_back([&, w] {
            // Each worker fills a batch of its own and takes every nWorkers-th operation: worker 2
            // of 8 gets 2, 10, 18 and so on.
            auto pBatch = std::make_unique<GX::PushBatch>();
            for (int i = w; i < kOps; i += nWorkers)
                GX::RenderQueue::PushOp(&s.ops[size_t(i)], queue, *pBatch, s.distances[size_t(i)], 0, 1.0f);
            // Without this last hand-over, operations still in the batch would not reach the
            // queue.
            queue.PushOpsLocked(*pBatch);
        });
    // Every push has to be finished before the sort tasks are fetched, or they could miss
    // operations.
    for (std::thread& t : threads)
        t.join();
    TAV::Task* apTasks[GX::kQueueKindCount];
    const int n = queue.GetSortTasks(apTasks);
    std::vector<std::thread> sorters;
    // The pointer is captured by value because k moves on while the threads start.
    for (int k = 0; k < n; ++k)
        sorters.emplace_back([p = apTasks[k]] { p->Run(); });
    for (std::thread& t : sorters)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct PeerEntry {
    uint64_t uKey;
    int32_t nDepth;
    GX::IRenderOp* pOp;
};

// The peer a user writes: a mutex per push into one vector, then std::sort on the same keys.
double RunPeer(Scene& s, std::vector<PeerEntry>& out, int nWorkers)
{
    const auto t0 = std::chrono::steady_clock::now();
    // clear() keeps the capacity reserved in main(), so the pushes do not reallocate.
    out.clear();
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int w = 0; w < nWorkers; ++w)
        threads.emplace_back([&, w] {
            for (int i = w; i < kOps; i += nWorkers) {
                GX::IRenderOp* pOp = &s.ops[size_t(i)];
                const uint64_t uKey = uint64_t(pOp->m_auStateKeys[0]) << 32;
                // Depth in thousandths: 499.9 becomes about 499900, well within 32 bits.
                const int32_t nDepth = int32_t(s.distances[size_t(i)] * 1000.0f);
                // Key and depth are computed before the lock is taken, so the mutex covers only
                // the push.
                std::lock_guard<std::mutex> guard(lock);
                out.push_back({uKey, nDepth, pOp});
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::sort(out.begin(), out.end(), [](const PeerEntry& a, const PeerEntry& b) {
        if (a.uKey != b.uKey)
            return a.uKey < b.uKey;
        if (a.nDepth != b.nDepth)
            return a.nDepth < b.nDepth;
        // Comparing pointers last gives a total order, so the result does not depend on how the
        // threads interleaved.
        return a.pOp < b.pOp;
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void DeviceCalls(GX::RenderQueue& queue)
{
    TEST::RecordingRenderDevice device;
    GX::RenderDevice* pOld = GX::g_pRenderDevice;
    GX::g_pRenderDevice = &device;
    // Drawing is pointed at the slot that is being prepared, since no frame change happens between
    // filling and drawing here.
    GX::g_RenderFrame.m_nDrawSlot = GX::g_RenderFrame.m_nPrepareSlot;
    size_t uOps = 0;
    for (int32_t k : {3, 7}) {
        // Only the entries of the two kinds drawn are counted. At least one must be present, as
        // the count is the divisor below.
        uOps += queue.GetDrawBucket(k).m_Entries.size();
        queue.DrawQueueKind(k);
    }
    // Setting every state each time: two depth calls, cull, blend, two colour masks, bias,
    // stencil, both streams' geometry (three calls) and the draw.
    constexpr double kEveryState = 12.0;
    const double fCalls = double(device.Calls().size()) / double(uOps);
    std::printf("DrawQueueBucket: %.2f device calls per operation (%zu draws for %zu operations); every state each time: %.0f\n",
                fCalls, device.CallsTo("DrawIndexed").size(), uOps, kEveryState);
    GX::g_pRenderDevice = pOld;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GX::g_nInstanceCap = 32;
    Scene scene;
    std::printf("%d operations (%d materials, %d meshes), median of %d alternating rounds; ratios of time (below 1: faster than the peer)\n",
                kOps, kMaterials, kMeshes, kRounds);
    auto pQueue = std::make_unique<GX::RenderQueue>(0);
    std::vector<PeerEntry> peer;
    peer.reserve(kOps);
    // The single-worker case comes last, so its queue contents are the ones DeviceCalls draws.
    for (int nWorkers : {8, 1}) {
        std::vector<double> engineTimes, ratios;
        for (int r = 0; r < kRounds; ++r) {
            const auto [fEngine, fPeer] =
                TimeInTurn(r, [&] { return RunEngine(scene, *pQueue, nWorkers); }, [&] { return RunPeer(scene, peer, nWorkers); });
            engineTimes.push_back(fEngine);
            ratios.push_back(fEngine / fPeer);
        }
        std::printf("%d worker(s): %.1f M operations/s\n", nWorkers, double(kOps) / Median(engineTimes) / 1e6);
        PrintMedianRatio((std::to_string(nWorkers) + " worker(s), queue / locked vector + std::sort").c_str(), ratios);
    }
    DeviceCalls(*pQueue);
    benchmark::Shutdown();
    return 0;
}
