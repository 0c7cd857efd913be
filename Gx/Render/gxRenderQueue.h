// The render queue: nine bucket kinds of render-op entries, filled through per-task push batches, sorted by bucket tasks and drawn with state caching and instancing.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crTasks.h"

namespace GX {

class IRenderOp;
class Shader;
struct Material;

// Entry flags the queue itself writes: the entry is drawn instanced together with the next one;
// the entry is faded.
constexpr uint32_t kEntryInstancedWithNext = 0x10000;
constexpr uint32_t kEntryFaded = 0x1000;
// Push flag: a deferred op goes to the indoor-mask bucket.
constexpr uint32_t kPushIndoorMask = 0x800000;

constexpr int32_t kQueueKindCount = 9;
constexpr int32_t kSharedQueueKinds = 3;
constexpr int32_t kPushBatchSize = 128;
// The widest instanced draw.
constexpr int32_t kMaxInstancesPerDraw = 32;

// 48 bytes: the buckets move whole entries when they are sorted.
struct RenderQueueEntry {
    uint32_t m_uFlags = 0;
    float m_fFade = 1.0f;
    Shader* m_pShader = nullptr;
    IRenderOp* m_pOp = nullptr;
    Shader* m_pInstancedShader = nullptr;  // null: not instanceable
    uint64_t m_uKey = 0;
    int32_t m_nDepth = 0;  // |camera distance x 1000|
    uint8_t m_uId = 0xff;  // the deferred material identifier in pass 1, else 0xff
};

// What the build resolves of an entry once its bucket is sorted and its runs marked, so the draw
// reads it instead of asking the op and its object. Looked up when drawn: what depends on the
// drawing call (the state word its mode picks, the indoor-mask override, the draw slot's
// transforms) or on the render thread's work between build and draw (the device ranges of the
// uploads it places, the shaders it loads, the shadow casters' variants it puts in the entries).
struct ResolvedDraw {
    const Material* m_pMaterial = nullptr;  // the op's, whose textures the draw requests
    float m_fRadius = 0.0f;                 // the object's world-sphere radius; 0 without object
    int32_t m_nRunLeft = 1;                 // entries of the instanced run from this one on; 1 outside runs
};

// An entry's place in a bucket's order of key, then depth: what the sort moves instead of the
// entry.
struct QueueSortRecord {
    uint64_t m_uKey;
    uint32_t m_uDepth;  // the depth made unsigned, inverted for back to front
    uint32_t m_uIndex;  // of the entry in the bucket
};

// A bucket sort's buffers, kept between frames.
struct QueueSortBuffers {
    std::vector<RenderQueueEntry> m_Entries;  // the sorted entries, swapped with the bucket's
    std::vector<QueueSortRecord> m_Records;
    std::vector<QueueSortRecord> m_RecordsScratch;
};

// One collecting task's entries on their way into the buckets; owned by the task, never shared.
struct PushBatch {
    struct Slot {
        int32_t m_nKind = 0;
        RenderQueueEntry m_Entry;
    };
    Slot m_aSlots[kPushBatchSize];
    int32_t m_nUsed = 0;
    int32_t m_nCounted = 0;  // entries added since the queue's count was last raised
};

// A scene's queue. Kinds 0-2 are shared by both frame parities, kinds 3-8 exist per parity: the
// build writes the prepare slot's buckets while the render thread draws the draw slot's.
class RenderQueue {
public:
    // The entries of one kind; as a task it sorts them, marks the instancing runs and resolves
    // their draws.
    class TROPBucket : public TAV::Task {
    public:
        void Run() override;
        std::vector<RenderQueueEntry> m_Entries;
        std::vector<ResolvedDraw> m_Draws;  // one per entry once the bucket has run
        QueueSortBuffers m_Sort;
        int32_t m_nKind = 0;
    };

    explicit RenderQueue(int32_t nMode = -1);
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Enters one op for this queue's pass: false when it has no shader for that pass (or a
    // shadow queue drops it as transparent).
    static bool PushOp(IRenderOp* pOp, RenderQueue& queue, PushBatch& batch, float fDistance, uint32_t uFlags,
                       float fFade);
    // Keys and batches one entry; a full batch is first moved into the buckets under the queue lock.
    void AddQueueEntry(PushBatch& batch, int32_t nKind, int32_t nPass, const RenderQueueEntry& entry);
    // Moves a batch into the buckets; the locked form takes the render-queue lock first.
    void PushOps(PushBatch& batch);
    void PushOpsLocked(PushBatch& batch);
    // Under the render-queue lock: empties the shared buckets and the prepare slot's.
    void ClearQueueParity();

    // Kinds 0-2 are the shared buckets whatever the parity.
    TROPBucket& GetBucket(int32_t nKind, int32_t nParity);
    TROPBucket& GetBuildBucket(int32_t nKind);
    TROPBucket& GetDrawBucket(int32_t nKind);
    int32_t GetQueueBucketCount(int32_t nKind) { return int32_t(GetBuildBucket(nKind).m_Entries.size()); }
    // The bucket tasks of the non-empty shared and prepare-slot buckets; returns their count
    // (at most kQueueKindCount).
    int32_t GetSortTasks(TAV::Task** ppOut);
    // Queues pScene on the CPU task queue behind the sort tasks of the non-empty buckets.
    void QueueSortTasks(TAV::Task* pScene);

    // Render thread: draws one bucket with the device's state cached between entries. A bucket
    // filled without running (no records for its entries) is resolved first.
    void DrawQueueBucket(TROPBucket& bucket, int32_t nMode, int32_t nPass);
    // The bucket of a kind with the mode the kind implies.
    void DrawQueueKind(int32_t nKind);

    TROPBucket m_aShared[kSharedQueueKinds];
    TROPBucket m_aParity[2][kQueueKindCount - kSharedQueueKinds];
    std::atomic<int32_t> m_nEntries{0};  // raised when a batch is moved into the buckets
    int32_t m_nMode = -1;      // 0 forward scene, 3 shadow scene
    int32_t m_nDeferred = 0;   // 1: drawn with deferred shading
    int32_t m_nOverride = 0;   // 2 or 3 while the indoor mask draws
    float m_fDepthBiasScale = 1.0f;
    float m_fViewAngle = 1.0f;  // tan of half the horizontal field of view
};

// The ordering of a bucket kind. The decal-height and selection orderings are no strict weak
// orders: a merge sort applies them and never reads outside the bucket. The others are total
// (key, depth, address) and go through a radix sort of compact records.
void SortQueueEntries(std::vector<RenderQueueEntry>& entries, int32_t nKind);
void SortQueueEntries(std::vector<RenderQueueEntry>& entries, QueueSortBuffers& buffers, int32_t nKind);
// Marks runs of compatible entries (at least max(nMinimum, 2), at most nCap long) for instancing.
void MarkInstancingRuns(std::vector<RenderQueueEntry>& entries, int32_t nCap, int32_t nMinimum);
// One record per entry, in the entries' order, from their ops, objects and run marks.
void ResolveQueueDraws(const std::vector<RenderQueueEntry>& entries, std::vector<ResolvedDraw>& draws);

// The shader's variant with szDefine appended to its defines, made once through the device's
// shader cache with an override binder; null without a cache.
Shader* GetOverrideShader(Shader* pShader, const char* szDefine);
// Render thread, engine start-up and shut-down: the instance index stream (cap x 4 bytes) and
// the override-shader cache.
void CreateInstanceStream();
void ReleaseRenderQueueResources();
int32_t GetInstanceStream();

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nMinRopsToInstance;  // "gx.MinRopsToInstance", 3
extern ORB::LuaInt g_nUseDepthFuncEqualIn2ndPass;  // "gx.UseDepthFuncEqualIn2ndPass", 1
extern ORB::LuaInt g_nTurnOffStencil;  // "gx.TurnOffStencil", 0

}  // namespace GX
