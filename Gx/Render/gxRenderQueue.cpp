// The render queue: nine bucket kinds of render-op entries, filled through per-task push batches, sorted by bucket tasks and drawn with state caching and instancing.
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxObjShaderData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderOp.h"
#include "Gx/Render/gxSceneVars.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxShadowBias.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameObject.h"

namespace GX {

ORB::LuaInt g_nMinRopsToInstance("gx.MinRopsToInstance", nullptr, 3, false);
ORB::LuaInt g_nUseDepthFuncEqualIn2ndPass("gx.UseDepthFuncEqualIn2ndPass", nullptr, 1, false);
ORB::LuaInt g_nTurnOffStencil("gx.TurnOffStencil", nullptr, 0, false);

static ORB::LuaInt g_nForceTwoSidedMode("gx.ForceTwoSidedMode", nullptr, 0, false);

namespace {

// Guards every queue's bucket arrays during flushes and clears.
std::mutex g_RenderQueueLock;

int32_t g_hInstanceStream = -1;

// The indoor-mask binder of override shaders.
class TOverrideShaderData : public IShaderData {
public:
    void LookUpParameters(Shader& shader) override
    {
        m_hIndoorMaskVal = shader.GetParameter("indoor_mask_val");
        m_hOutlineId = shader.GetParameter("outline_id");
    }
    bool IsOwnedByShader() override { return true; }
    int32_t m_hIndoorMaskVal = 0;
    int32_t m_hOutlineId = 0;
};

std::map<Shader*, Shader*>& OverrideShaders()
{
    static std::map<Shader*, Shader*> s_Map;
    return s_Map;
}

int32_t MaterialKind(const IRenderOp* pOp) { return pOp->m_pMaterial ? pOp->m_pMaterial->m_iSpecial : 0; }

bool PreciseSelectionOn()
{
    const ORB::LuaVar* pVar = ORB::FindLuaVar("gx.EnablePreciseSelection");
    const auto* pInt = dynamic_cast<const ORB::LuaInt*>(pVar);
    return pInt && pInt->m_nValue != 0;
}

// Key, then depth front to back, then address: a total order.
bool KeyDepthAddress(const RenderQueueEntry& a, const RenderQueueEntry& b)
{
    if (a.m_uKey != b.m_uKey)
        return a.m_uKey < b.m_uKey;
    if (a.m_nDepth != b.m_nDepth)
        return a.m_nDepth < b.m_nDepth;
    return std::less<const IRenderOp*>()(a.m_pOp, b.m_pOp);
}

float SphereHeight(const RenderQueueEntry& e)
{
    const RenderObj* pObj = e.m_pOp ? e.m_pOp->m_pRenderObj : nullptr;
    return pObj ? pObj->m_afWorldSphere[2] : 0.0f;
}

bool Compatible(const RenderQueueEntry& a, const DrawDesc& da, const RenderQueueEntry& b)
{
    if (a.m_uFlags != b.m_uFlags || a.m_pShader != b.m_pShader || a.m_pInstancedShader != b.m_pInstancedShader ||
        a.m_uId != b.m_uId || a.m_pOp->m_pMaterial != b.m_pOp->m_pMaterial)
        return false;
    for (int32_t i = 0; i < kStateWordCount; ++i)
        if (a.m_pOp->m_auStateWords[i] != b.m_pOp->m_auStateWords[i])
            return false;
    DrawDesc db;
    b.m_pOp->GetDrawDesc(db);
    return da.m_hVertexBuffer == db.m_hVertexBuffer && da.m_hIndexBuffer == db.m_hIndexBuffer &&
           da.m_nFirstIndex == db.m_nFirstIndex && da.m_nIndexCount == db.m_nIndexCount;
}

// A stable bottom-up merge sort: insertion-sorted runs of 32, then merges between the entries and
// the scratch buffer. Every comparison is between two entries of the range, whatever the
// comparator answers.
template <class Less>
void MergeSort(std::vector<RenderQueueEntry>& v, std::vector<RenderQueueEntry>& scratch, Less less)
{
    const size_t n = v.size();
    if (n < 2)
        return;
    constexpr size_t kRun = 32;
    for (size_t lo = 0; lo < n; lo += kRun) {
        const size_t hi = std::min(lo + kRun, n);
        for (size_t i = lo + 1; i < hi; ++i) {
            RenderQueueEntry x = v[i];
            size_t j = i;
            for (; j > lo && less(x, v[j - 1]); --j)
                v[j] = v[j - 1];
            v[j] = x;
        }
    }
    if (n <= kRun)
        return;
    if (scratch.size() < n)
        scratch.resize(n);
    RenderQueueEntry* pSrc = v.data();
    RenderQueueEntry* pDst = scratch.data();
    for (size_t w = kRun; w < n; w *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * w) {
            const size_t mid = std::min(lo + w, n), hi = std::min(lo + 2 * w, n);
            std::merge(pSrc + lo, pSrc + mid, pSrc + mid, pSrc + hi, pDst + lo, less);
        }
        std::swap(pSrc, pDst);
    }
    if (pSrc != v.data())
        std::copy(pSrc, pSrc + n, v.data());
}

constexpr int32_t kPrefetchAhead = 8;
// Queues of up to this many entries are sorted by the thread that filled them.
constexpr int32_t kInlineSortEntries = 16384;

inline void Prefetch(const void* p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

using SortRecord = QueueSortRecord;

inline uint32_t RecordDigit(const SortRecord& r, int32_t nDigit)
{
    // Digits 0-3 are the depth's bytes, 4-11 the key's, least significant first.
    return nDigit < 4 ? (r.m_uDepth >> (8 * nDigit)) & 0xFFu : uint32_t(r.m_uKey >> (8 * (nDigit - 4))) & 0xFFu;
}

// A stable least-significant-digit radix sort of the records by key, then depth. uVaryingDepth
// and uVaryingKey hold the bits that differ between records: a digit without any takes neither
// a count nor a pass (a queue's keys come from a few dozen ops and its depths rarely pass 2^24).
void RadixSortRecords(std::vector<SortRecord>& v, std::vector<SortRecord>& scratch, uint32_t uVaryingDepth,
                      uint64_t uVaryingKey)
{
    const size_t n = v.size();
    static constexpr int32_t kDigits = 12;
    int32_t anDigits[kDigits];
    int32_t nDigits = 0;
    for (int32_t d = 0; d < kDigits; ++d)
        if (d < 4 ? (uVaryingDepth >> (8 * d)) & 0xFFu : (uVaryingKey >> (8 * (d - 4))) & 0xFFu)
            anDigits[nDigits++] = d;
    if (nDigits == 0)
        return;
    uint32_t counts[kDigits * 256];
    std::fill(counts, counts + size_t(nDigits) * 256, 0u);
    for (const SortRecord& r : v)
        for (int32_t i = 0; i < nDigits; ++i)
            ++counts[size_t(i) * 256 + RecordDigit(r, anDigits[i])];
    scratch.resize(n);
    SortRecord* pSrc = v.data();
    SortRecord* pDst = scratch.data();
    for (int32_t i = 0; i < nDigits; ++i) {
        const int32_t d = anDigits[i];
        uint32_t* pCount = &counts[size_t(i) * 256];
        uint32_t uSum = 0;
        for (int32_t b = 0; b < 256; ++b) {
            const uint32_t u = pCount[b];
            pCount[b] = uSum;
            uSum += u;
        }
        for (size_t k = 0; k < n; ++k)
            pDst[pCount[RecordDigit(pSrc[k], d)]++] = pSrc[k];
        std::swap(pSrc, pDst);
    }
    if (pSrc != v.data())
        std::copy(pSrc, pSrc + n, v.data());
}

// Key, depth (front to back, or back to front), then address: a total order, so its one sorted
// arrangement is found by sorting compact records by key and depth and ordering the runs of
// equal key and depth by address (stable: copies of one op keep their order).
void SortByKeyDepthAddress(std::vector<RenderQueueEntry>& entries, QueueSortBuffers& buffers, bool bBackToFront)
{
    const size_t n = entries.size();
    if (n < 2)
        return;
    std::vector<SortRecord>& records = buffers.m_Records;
    records.resize(n);
    const uint32_t uFlip = bBackToFront ? 0x7FFFFFFFu : 0x80000000u;  // signed order, inverted for back to front
    const uint64_t uFirstKey = entries[0].m_uKey;
    const uint32_t uFirstDepth = uint32_t(entries[0].m_nDepth) ^ uFlip;
    uint64_t uVaryingKey = 0;
    uint32_t uVaryingDepth = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t uDepth = uint32_t(entries[i].m_nDepth) ^ uFlip;
        records[i] = {entries[i].m_uKey, uDepth, uint32_t(i)};
        uVaryingKey |= entries[i].m_uKey ^ uFirstKey;
        uVaryingDepth |= uDepth ^ uFirstDepth;
    }
    RadixSortRecords(records, buffers.m_RecordsScratch, uVaryingDepth, uVaryingKey);
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && records[j].m_uKey == records[i].m_uKey && records[j].m_uDepth == records[i].m_uDepth)
            ++j;
        const auto byAddress = [&](const SortRecord& a, const SortRecord& b) {
            return std::less<const IRenderOp*>()(entries[a.m_uIndex].m_pOp, entries[b.m_uIndex].m_pOp);
        };
        if (j - i > 32) {
            // Copies of one op (or ops in address order) are in order already: no buffer, no merge.
            const auto first = records.begin() + std::ptrdiff_t(i), last = records.begin() + std::ptrdiff_t(j);
            if (!std::is_sorted(first, last, byAddress))
                std::stable_sort(first, last, byAddress);
            i = j;
            continue;
        }
        // Runs are mostly short: an insertion sort, stable and without a buffer.
        for (size_t k = i + 1; k < j; ++k) {
            const SortRecord r = records[k];
            size_t m = k;
            for (; m > i && byAddress(r, records[m - 1]); --m)
                records[m] = records[m - 1];
            records[m] = r;
        }
        i = j;
    }
    std::vector<RenderQueueEntry>& sorted = buffers.m_Entries;
    sorted.resize(n);
    for (size_t i = 0; i < n; ++i)
        sorted[i] = entries[records[i].m_uIndex];
    entries.swap(sorted);
}

// The device calls of the state bits that changed between two masked state words.
void ApplyStateBits(RenderDevice& device, uint32_t s, uint32_t uChanged, float fBiasScale)
{
    if (uChanged & 0x1000)
        device.SetDepthState(-1, -1, (s >> 12) & 1);
    if (uChanged & 0xC0000) {
        static const int32_t kFuncs[4] = {5, 2, 6, 5};
        device.SetDepthState(-1, kFuncs[(s >> 18) & 3], -1);
    }
    if (uChanged & 0x60) {
        const int32_t nCull = (s >> 5) & 3;
        device.SetCullMode(nCull == 3 ? 0 : nCull);
    }
    if (uChanged & 0x4000)
        device.SetBlendState((s >> 14) & 1, -1, -1, -1, 0);
    if (uChanged & 0x500000)
        device.SetColorWriteMask(0, ((s & 0x100000) ? 7 : 0) | ((s & 0x400000) ? 8 : 0));
    if (uChanged & 0x600000)
        device.SetColorWriteMask(1, ((s & 0x200000) ? 7 : 0) | ((s & 0x400000) ? 8 : 0));
    if ((uChanged & 0x1001F) && (s & 31) && GetShadowBias()) {
        const ShadowBiasClass& c = GetShadowBias()->GetClass(int32_t(s & 31) - 1);
        if (s & 0x10000)
            device.SetDepthBias(c.m_fTSDB * fBiasScale, c.m_fTSSB);
        else
            device.SetDepthBias(c.m_fSSDB * fBiasScale, c.m_fSSSB);
    }
}

// The running request of one material's textures at the largest screen size seen for it.
struct StreamingRequest {
    const Material* m_pMaterial = nullptr;
    float m_fPriority = 1.0f;
    float m_fSize = 0.0f;

    void Flush()
    {
        if (m_pMaterial && m_fSize > 0.0f && g_pTextureManager)
            g_pTextureManager->RequestMaterialTextures(*m_pMaterial, m_fSize);
        m_fSize = 0.0f;
    }
};

}  // namespace

void RenderQueue::TROPBucket::Run()
{
    SortQueueEntries(m_Entries, m_Sort, m_nKind);
    MarkInstancingRuns(m_Entries, g_nInstanceCap, g_nMinRopsToInstance.m_nValue);
    ResolveQueueDraws(m_Entries, m_Draws);
}

RenderQueue::RenderQueue(int32_t nMode) : m_nMode(nMode)
{
    for (int32_t k = 0; k < kSharedQueueKinds; ++k)
        m_aShared[k].m_nKind = k;
    for (auto& set : m_aParity)
        for (int32_t k = kSharedQueueKinds; k < kQueueKindCount; ++k)
            set[k - kSharedQueueKinds].m_nKind = k;
}

RenderQueue::TROPBucket& RenderQueue::GetBucket(int32_t nKind, int32_t nParity)
{
    if (nKind < kSharedQueueKinds)
        return m_aShared[std::max(nKind, 0)];
    return m_aParity[nParity & 1][std::min(nKind, kQueueKindCount - 1) - kSharedQueueKinds];
}

RenderQueue::TROPBucket& RenderQueue::GetBuildBucket(int32_t nKind)
{
    return GetBucket(nKind, g_RenderFrame.m_nPrepareSlot);
}

RenderQueue::TROPBucket& RenderQueue::GetDrawBucket(int32_t nKind) { return GetBucket(nKind, g_RenderFrame.m_nDrawSlot); }

bool RenderQueue::PushOp(IRenderOp* pOp, RenderQueue& queue, PushBatch& batch, float fDistance, uint32_t uFlags,
                         float fFade)
{
    if (!pOp)
        return false;
    const Material* pMaterial = pOp->m_pMaterial;
    if ((pOp->m_uPassFlags & kOpPassDistanceFade) && pMaterial) {
        const float f = std::clamp(pMaterial->m_fParamB * fDistance + pMaterial->m_fParamC, 0.0f, 1.0f);
        fFade = std::min(fFade, f);
    }
    if (fFade < 0.99f)
        uFlags |= kEntryFaded;
    if (queue.m_nMode == 0 || queue.m_nMode == 1)
        pOp->SetFlags(uFlags, false);
    const bool bDeferred = queue.m_nDeferred && (pOp->m_uPassFlags & (kOpPassDeferred | kOpPassDeferredShade));
    const int32_t nPass = bDeferred ? 1 : queue.m_nMode;
    if (nPass < 0 || nPass >= kRenderPassCount || !pOp->m_apShaders[nPass])
        return false;
    RenderQueueEntry entry;
    entry.m_uFlags = uFlags & ~kEntryInstancedWithNext;
    entry.m_fFade = fFade;
    entry.m_pOp = pOp;
    entry.m_nDepth = int32_t(std::llabs(int64_t(fDistance * 1000.0f)));
    if (bDeferred) {
        if (pOp->m_uPassFlags & kOpPassDeferred) {
            const int32_t nKind = (uFlags & kPushIndoorMask) ? 2 : (pOp->m_uPassFlags & kOpPassDecal) ? 1 : 0;
            queue.AddQueueEntry(batch, nKind, 1, entry);
        }
        if (pOp->m_uPassFlags & kOpPassDeferredShade)
            queue.AddQueueEntry(batch, 4, 2, entry);
        return true;
    }
    const uint32_t m = pOp->GetMaterialKey();
    int32_t nKind = 3;
    if (pOp->m_uPassFlags & kOpPassOwnBucket) {
        nKind = 8;
    } else if (m == 5 || m == 8) {
        nKind = 5;
    } else if (fFade < 0.99f || m != 0) {
        if (queue.m_nMode == 3 && !g_nShadowFromTransparent.m_nValue)
            return false;
        nKind = m == 2 ? 7 : 6;
    }
    queue.AddQueueEntry(batch, nKind, nPass, entry);
    return true;
}

void RenderQueue::AddQueueEntry(PushBatch& batch, int32_t nKind, int32_t nPass, const RenderQueueEntry& entry)
{
    IRenderOp* pOp = entry.m_pOp;
    Shader* pShader = pOp->m_apShaders[nPass];
    // An op without a shader for this pass draws nothing here.
    if (!pShader)
        return;
    if (batch.m_nUsed >= kPushBatchSize)
        PushOpsLocked(batch);
    ++batch.m_nCounted;
    // Written where it waits for its bucket, not copied there afterwards.
    PushBatch::Slot& slot = batch.m_aSlots[batch.m_nUsed++];
    slot.m_nKind = nKind;
    RenderQueueEntry& e = slot.m_Entry;
    e = entry;
    e.m_pShader = pShader;
    e.m_pInstancedShader = pOp->m_apInstancedShaders[nPass];
    e.m_uId = nPass == 1 ? pOp->GetSelectionId() : 0xff;
    if (nKind == 6) {
        uint32_t uLow = (pOp->m_uPassFlags & 0x8) ? 0xFFFFFFFEu : 0xFFFFFFFFu;
        uint32_t uHigh = 0xFFFFFFFFu;
        const int32_t nMaterialKind = MaterialKind(pOp);
        uint64_t uKey = uint64_t(uHigh) << 32 | uLow;
        if (nMaterialKind == 1) {
            uKey -= 2;
        } else if (nMaterialKind == 4) {
            const RenderObj* pObj = pOp->m_pRenderObj;
            const ORB::GameObject* pOwner = pObj ? pObj->m_pOwner : nullptr;
            const uint32_t v = pOwner ? uint32_t(pOwner->GetCustomData(3)) : 0u;
            const uint32_t L = (v - 2u) % 7u + 2u;
            uLow = (uLow & 0x1FFFFFFFu) | L << 29;
            uHigh = 0;
            uKey = uint64_t(uHigh) << 32 | uLow;
        }
        e.m_uKey = uKey;
    } else {
        const uint32_t uOrder = pOp->m_uOrder;
        const uint32_t uLow = (pOp->m_auStateKeys[4] >> 16) << 16 | ((uOrder & 0xFFFFu) ^ (uOrder >> 16));
        e.m_uKey = uint64_t(pOp->m_auStateKeys[nPass]) << 32 | uLow;
    }
}

void RenderQueue::PushOps(PushBatch& batch)
{
    // Each bucket grows once per batch, its entries then written in the batch's order.
    int32_t anCounts[kQueueKindCount] = {};
    for (int32_t i = 0; i < batch.m_nUsed; ++i)
        batch.m_aSlots[i].m_nKind = std::clamp(batch.m_aSlots[i].m_nKind, 0, kQueueKindCount - 1);
    for (int32_t i = 0; i < batch.m_nUsed; ++i)
        ++anCounts[batch.m_aSlots[i].m_nKind];
    RenderQueueEntry* apNext[kQueueKindCount] = {};
    for (int32_t k = 0; k < kQueueKindCount; ++k) {
        if (!anCounts[k])
            continue;
        std::vector<RenderQueueEntry>& v = GetBuildBucket(k).m_Entries;
        const size_t uOld = v.size();
        v.resize(uOld + size_t(anCounts[k]));
        apNext[k] = v.data() + uOld;
    }
    for (int32_t i = 0; i < batch.m_nUsed; ++i) {
        const PushBatch::Slot& slot = batch.m_aSlots[i];
        *apNext[slot.m_nKind]++ = slot.m_Entry;
    }
    // One raise of the shared count per batch instead of one per entry.
    m_nEntries.fetch_add(batch.m_nCounted, std::memory_order_relaxed);
    batch.m_nUsed = 0;
    batch.m_nCounted = 0;
}

void RenderQueue::PushOpsLocked(PushBatch& batch)
{
    std::lock_guard<std::mutex> lock(g_RenderQueueLock);
    PushOps(batch);
}

void RenderQueue::ClearQueueParity()
{
    std::lock_guard<std::mutex> lock(g_RenderQueueLock);
    for (TROPBucket& b : m_aShared) {
        b.m_Entries.clear();
        b.m_Draws.clear();
    }
    for (TROPBucket& b : m_aParity[g_RenderFrame.m_nPrepareSlot & 1]) {
        b.m_Entries.clear();
        b.m_Draws.clear();
    }
    m_nEntries.store(0, std::memory_order_relaxed);
}

int32_t RenderQueue::GetSortTasks(TAV::Task** ppOut)
{
    int32_t n = 0;
    for (int32_t k = 0; k < kQueueKindCount; ++k) {
        TROPBucket& b = GetBuildBucket(k);
        if (!b.m_Entries.empty())
            ppOut[n++] = &b;
    }
    return n;
}

void RenderQueue::QueueSortTasks(TAV::Task* pScene)
{
    TAV::Task* apTasks[kQueueKindCount];
    const int32_t n = GetSortTasks(apTasks);
    // A bucket of a few thousand entries sorts in less time than a worker takes to wake and
    // fetch it from this thread's cache: small queues are sorted here, and the scene goes
    // without prerequisites.
    if (m_nEntries.load(std::memory_order_relaxed) <= kInlineSortEntries || TAV::g_CPUTaskQueue.GetWorkerCount() <= 1) {
        for (int32_t i = 0; i < n; ++i)
            apTasks[i]->Run();
        TAV::g_CPUTaskQueue.Push(pScene);
        return;
    }
    TAV::g_CPUTaskQueue.Push(pScene, apTasks, n, true);
}

void SortQueueEntries(std::vector<RenderQueueEntry>& entries, int32_t nKind)
{
    QueueSortBuffers buffers;
    SortQueueEntries(entries, buffers, nKind);
}

void SortQueueEntries(std::vector<RenderQueueEntry>& entries, QueueSortBuffers& buffers, int32_t nKind)
{
    std::vector<RenderQueueEntry>& scratch = buffers.m_Entries;
    // The height rule and the selection rule are not strict weak orders: a merge sort stays in
    // the bucket whatever the comparator answers. The other buckets' order is total.
    if (nKind == 6) {
        SortByKeyDepthAddress(entries, buffers, true);
    } else if (nKind == 1) {
        MergeSort(entries, scratch, [](const RenderQueueEntry& a, const RenderQueueEntry& b) {
            if (MaterialKind(a.m_pOp) == 2 && MaterialKind(b.m_pOp) == 2)
                return SphereHeight(a) < SphereHeight(b);
            return KeyDepthAddress(a, b);
        });
    } else if (PreciseSelectionOn()) {
        MergeSort(entries, scratch, [](const RenderQueueEntry& a, const RenderQueueEntry& b) {
            const bool bA = a.m_uId < 0x80, bB = b.m_uId < 0x80;
            const int32_t ka = MaterialKind(a.m_pOp), kb = MaterialKind(b.m_pOp);
            if (bA != bB && ka != 2 && ka != 3 && kb != 2 && kb != 3)
                return bA;
            return KeyDepthAddress(a, b);
        });
    } else {
        SortByKeyDepthAddress(entries, buffers, false);
    }
}

void MarkInstancingRuns(std::vector<RenderQueueEntry>& entries, int32_t nCap, int32_t nMinimum)
{
    if (nCap <= 1)
        return;
    const int32_t nCount = int32_t(entries.size());
    const int32_t nMin = std::max(nMinimum, 2);
    int32_t i = 0;
    while (i < nCount) {
        const RenderQueueEntry& first = entries[size_t(i)];
        if (!first.m_pInstancedShader || first.m_uId != 0xff) {
            ++i;
            continue;
        }
        const int32_t nEnd = int32_t(std::min<int64_t>(int64_t(i) + nCap, nCount));
        DrawDesc desc;
        first.m_pOp->GetDrawDesc(desc);
        int32_t j = i;
        while (j + 1 < nEnd) {
            // The ops lie scattered after the sort: ask for the ones a few entries on early.
            if (j + kPrefetchAhead < nCount)
                Prefetch(entries[size_t(j + kPrefetchAhead)].m_pOp);
            if (!Compatible(first, desc, entries[size_t(j + 1)]))
                break;
            ++j;
        }
        if (j - i + 1 >= nMin) {
            for (int32_t k = i; k < j; ++k)
                entries[size_t(k)].m_uFlags |= kEntryInstancedWithNext;
            i = j + 1;
        } else {
            ++i;
        }
    }
}

void ResolveQueueDraws(const std::vector<RenderQueueEntry>& entries, std::vector<ResolvedDraw>& draws)
{
    const size_t n = entries.size();
    draws.resize(n);
    // The ops lie scattered after the sort, their objects elsewhere again: each op is asked for
    // early, and its object once the op has come.
    const size_t uAhead = size_t(kPrefetchAhead);
    for (size_t i = 0; i < n; ++i) {
        if (i + 2 * uAhead < n)
            Prefetch(entries[i + 2 * uAhead].m_pOp);
        if (i + uAhead < n)
            if (const RenderObj* pAhead = entries[i + uAhead].m_pOp->m_pRenderObj)
                Prefetch(&pAhead->m_afWorldSphere[3]);
        const IRenderOp* pOp = entries[i].m_pOp;
        const RenderObj* pObj = pOp->m_pRenderObj;
        draws[i].m_pMaterial = pOp->m_pMaterial;
        draws[i].m_fRadius = pObj ? pObj->m_afWorldSphere[3] : 0.0f;
    }
    // A run's length counted back from its last entry (the first without the mark).
    int32_t nRunLeft = 1;
    for (size_t i = n; i-- > 0;) {
        nRunLeft = (entries[i].m_uFlags & kEntryInstancedWithNext) && i + 1 < n ? nRunLeft + 1 : 1;
        draws[i].m_nRunLeft = nRunLeft;
    }
}

namespace {

// What one call's mode and pass make of a bucket's draws, fixed for its walk.
struct BucketPass {
    uint32_t m_uMask = 0;          // the state-word bits the mode applies
    int32_t m_nWord = 1;           // the ops' state word the mode reads
    bool m_bSelection = false;     // precise selection: each entry its own stencil reference
    bool m_bStreaming = false;     // the draws request their materials' textures
    float m_fTargetWidth = 0.0f;   // of render target 0, for the textures' screen size
    int32_t m_nDrawSlot = 0;       // the transforms' slot the instances read
};

// Sets the device state every draw of a bucket starts from and returns what the call's mode and
// pass make of the walk.
BucketPass BeginBucketDraw(RenderDevice& device, int32_t nMode, int32_t nPass)
{
    BucketPass pass;
    pass.m_uMask = nMode == 2 ? 0x1FD407Fu : 0x1FD507Fu;
    if (nMode != 1)
        pass.m_uMask &= ~(0x1800000u | 0x500000u);
    if (g_nForceTwoSidedMode.m_nValue)
        pass.m_uMask &= ~0x60u;
    int32_t nColorMask = nMode == 1 ? 15 : nPass == 7 ? 15 : 7;
    if (nMode == 3)
        nColorMask = 0;
    device.SetColorWriteMask(0, nColorMask);
    device.SetColorWriteMask(1, nColorMask);
    device.SetCullMode(0);
    device.SetDepthState(-1, -1, 0);
    device.SetBlendState(0, 6, 7, -1, 0);
    device.SetDepthState(1, 5, -1);
    device.SetDepthBias(0.0f, 0.0f);
    pass.m_nWord = nMode == 3 ? 0 : (nMode == 2 && g_nUseDepthFuncEqualIn2ndPass.m_nValue) ? 2 : 1;
    pass.m_bSelection = nMode == 1 && PreciseSelectionOn();
    const bool bSelection = pass.m_bSelection;
    switch (nPass) {
    case 0:
        device.SetStencilState(1, 0, -1, 255, 255, 1, 1, 2, 0);
        break;
    case 1:
        device.SetStencilState(1, 7, -1, 3, bSelection ? 252 : 255, 1, 1, bSelection ? 2 : 1, 0);
        break;
    case 2:
        device.SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);
        break;
    default:
        device.SetStencilState(0, 0, -1, 255, 255, 1, 1, 1, 0);
        break;
    }
    if (g_nTurnOffStencil.m_nValue)
        device.SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);

    pass.m_bStreaming = (nMode == 0 || nMode == 1) && g_pTextureManager;
    if (pass.m_bStreaming) {
        int32_t nWidth = 0, nHeight = 0;
        device.GetRenderTargetSize(device.GetRenderTarget(0), &nWidth, &nHeight);
        pass.m_fTargetWidth = float(nWidth);
    }
    pass.m_nDrawSlot = g_RenderFrame.m_nDrawSlot & 1;
    return pass;
}

// Leaves the device the way the other passes expect it.
void EndBucketDraw(RenderDevice& device)
{
    device.SetIndexBuffer(-1, kIndex16);
    device.SetVertexBuffer(0, -1, 0, 0);
    device.SetVertexBuffer(1, -1, 0, 0);
    device.SetStencilState(0, 0, -1, 255, 255, 1, 1, 1, 0);
    device.SetDepthState(-1, 5, 1);
    device.SetBlendState(0, 6, 7, 0, 0);
    device.SetDepthBias(0.0f, 0.0f);
    device.SetColorWriteMask(0, 15);
}

// The walk over a bucket's sorted entries and their resolved records: one draw per entry or per
// instanced run, with the shader, the state word and the stencil reference kept between draws.
class BucketWalk {
public:
    BucketWalk(RenderDevice& device, const BucketPass& pass, const RenderQueue& queue,
               const RenderQueue::TROPBucket& bucket)
        : m_Device(device), m_Pass(pass), m_Queue(queue), m_Entries(bucket.m_Entries), m_Draws(bucket.m_Draws)
    {
    }
    void Run();

private:
    bool IndoorMask() const { return m_Queue.m_nOverride == 2 || m_Queue.m_nOverride == 3; }
    // The entry's shader made current; false when it cannot draw. The material is bound by
    // the draw itself (the op's own binding or its run's preparation), never here.
    bool UseShader(Shader* pShader);
    // Raises the screen size the entry's material is requested at.
    void Stream(const RenderQueueEntry& e, const ResolvedDraw& d);
    // Applies the op's state word where it differs from the last; returns the changed bits.
    uint32_t ApplyStateWord(const IRenderOp& op);
    // Binds the geometry and the instances of the run from entry i; returns their count.
    int32_t BindRun(size_t i, const ResolvedDraw& d, Shader& shader, const DrawDesc& desc);
    void BindSingle(const RenderQueueEntry& e, Shader& shader, const DrawDesc& desc);
    void ApplyIndoorMask(Shader& shader);
    void SetStencilReference(const RenderQueueEntry& e, bool bRun, uint32_t uChanged);

    RenderDevice& m_Device;
    const BucketPass& m_Pass;
    const RenderQueue& m_Queue;
    const std::vector<RenderQueueEntry>& m_Entries;
    const std::vector<ResolvedDraw>& m_Draws;
    StreamingRequest m_Streaming;
    Shader* m_pCurrent = nullptr;
    uint32_t m_uLastState = 0;
    int32_t m_nLastRef = -1;
};

void BucketWalk::Run()
{
    const size_t uCount = m_Entries.size();
    for (size_t i = 0; i < uCount; ++i) {
        const RenderQueueEntry& e = m_Entries[i];
        const ResolvedDraw& d = m_Draws[i];
        IRenderOp& op = *e.m_pOp;
        const bool bRun = (e.m_uFlags & kEntryInstancedWithNext) && e.m_pInstancedShader;
        // An entry that cannot draw takes the rest of its run with it.
        const size_t uRunRest = bRun ? size_t(d.m_nRunLeft - 1) : 0;
        Shader* pShader = bRun ? e.m_pInstancedShader : e.m_pShader;
        if (IndoorMask())
            if (Shader* pOverride = GetOverrideShader(pShader, "|INDOOR_MASK"))
                pShader = pOverride;
        if (!UseShader(pShader)) {
            i += uRunRest;
            continue;
        }
        if (m_Pass.m_bStreaming)
            Stream(e, d);
        const uint32_t uChanged = ApplyStateWord(op);
        // Geometry that never reached the device (a failed upload) is not drawn: an indexed
        // draw without buffers would read whatever the driver finds. The device ranges are read
        // now: the render thread places uploads between the build and the draw.
        DrawDesc desc;
        op.GetDrawDesc(desc);
        if (desc.m_hVertexBuffer < 0 || desc.m_hIndexBuffer < 0 || desc.m_nIndexCount <= 0) {
            i += uRunRest;
            continue;
        }
        int32_t nInstances = 1;
        if (bRun)
            nInstances = BindRun(i, d, *pShader, desc);
        else
            BindSingle(e, *pShader, desc);
        // Water objects, projected decals and oil spills take their own parameters.
        if (op.m_auStateWords[m_Pass.m_nWord] & kStateObjectParams)
            ObjShaderData::Apply(*pShader, op.m_auStateWords[m_Pass.m_nWord], op.m_pRenderObj);
        pShader->Apply();
        if (IndoorMask())
            ApplyIndoorMask(*pShader);
        SetStencilReference(e, bRun, uChanged);
        m_Device.DrawIndexed(kPrimTriangleList, desc.m_nIndexCount, desc.m_nFirstIndex, 0, nInstances);
        i += size_t(nInstances - 1);
    }
    if (m_pCurrent)
        m_pCurrent->UnbindTextures();
    if (m_Pass.m_bStreaming)
        m_Streaming.Flush();
}

bool BucketWalk::UseShader(Shader* pShader)
{
    if (pShader == m_pCurrent)
        return true;
    if (m_pCurrent)
        m_pCurrent->UnbindTextures();
    m_pCurrent = nullptr;
    if (!pShader || !pShader->EnsureLoaded())
        return false;
    m_pCurrent = pShader;
    pShader->BindFrameParameters();
    return true;
}

void BucketWalk::Stream(const RenderQueueEntry& e, const ResolvedDraw& d)
{
    if (d.m_pMaterial != m_Streaming.m_pMaterial) {
        m_Streaming.Flush();
        m_Streaming.m_pMaterial = d.m_pMaterial;
        m_Streaming.m_fPriority = d.m_pMaterial ? d.m_pMaterial->m_fTexDistanceScale : 1.0f;
    }
    const float fDistance = std::max(float(e.m_nDepth) / 1000.0f - d.m_fRadius, 0.1f);
    const float r = m_Streaming.m_fPriority < 0.0f ? 10.0f : d.m_fRadius;
    const float fSize = m_Pass.m_fTargetWidth * r / (m_Queue.m_fViewAngle * std::max(fDistance, 1.0f));
    m_Streaming.m_fSize = std::max(m_Streaming.m_fSize, fSize);
}

uint32_t BucketWalk::ApplyStateWord(const IRenderOp& op)
{
    const uint32_t s = op.m_auStateWords[m_Pass.m_nWord] & m_Pass.m_uMask;
    const uint32_t uChanged = s ^ m_uLastState;
    if (uChanged) {
        ApplyStateBits(m_Device, s, uChanged, m_Queue.m_fDepthBiasScale);
        m_uLastState = s;
    }
    return uChanged;
}

int32_t BucketWalk::BindRun(size_t i, const ResolvedDraw& d, Shader& shader, const DrawDesc& desc)
{
    m_Device.SetVertexBuffer(1, g_hInstanceStream, 0, 4);
    m_Device.SetVertexBuffer(0, desc.m_hVertexBuffer, desc.m_nVertexOffset, desc.m_nStride);
    m_Device.SetIndexBuffer(desc.m_hIndexBuffer, kIndex16);
    m_Device.SetVertexDeclaration(desc.m_hVertexDecl);
    m_Entries[i].m_pOp->PrepareInstanced(&shader);
    ResetInstances();
    const int32_t nInstances = std::min(d.m_nRunLeft, kMaxInstancesPerDraw);
    for (size_t k = i; k < i + size_t(nInstances); ++k) {
        const RenderQueueEntry& r = m_Entries[k];
        const RenderObj* pObj = r.m_pOp->m_pRenderObj;
        const TAV::Matrix44 world =
            pObj ? GetWorldMatrix(pObj->m_Transforms[m_Pass.m_nDrawSlot]) : TAV::Matrix44::Identity();
        r.m_pOp->AddInstance(world.m, &shader, r.m_fFade);
    }
    FlushInstances(&shader);
    return nInstances;
}

void BucketWalk::BindSingle(const RenderQueueEntry& e, Shader& shader, const DrawDesc& desc)
{
    e.m_pOp->BindObject(&shader, e.m_fFade);
    m_Device.SetVertexBuffer(0, desc.m_hVertexBuffer, desc.m_nVertexOffset, desc.m_nStride);
    m_Device.SetIndexBuffer(desc.m_hIndexBuffer, kIndex16);
    m_Device.SetVertexDeclaration(desc.m_hVertexDecl);
}

void BucketWalk::ApplyIndoorMask(Shader& shader)
{
    if (auto* pData = dynamic_cast<TOverrideShaderData*>(shader.GetShaderData()))
        if (pData->m_hIndoorMaskVal && shader.m_pProgram) {
            const float v[4] = {0.0f, 0.0f, 1.0f / 31.0f, 0.0f};
            shader.m_pProgram->SetConstants(pData->m_hIndoorMaskVal, v, 1);
        }
    m_Device.SetBlendState(1, 1, 1, m_Queue.m_nOverride == 2 ? 0 : 2, 0);
    m_Device.SetCullMode(m_Queue.m_nOverride == 2 ? 2 : 1);
}

void BucketWalk::SetStencilReference(const RenderQueueEntry& e, bool bRun, uint32_t uChanged)
{
    if (!m_Pass.m_bSelection && !(uChanged & 0x1800000))
        return;
    int32_t nRef = int32_t((m_uLastState >> 23) & 3);
    if (m_Pass.m_bSelection && !bRun)
        nRef |= e.m_uId != 0xff ? int32_t(e.m_uId) * 4 : 0xFC;
    if (nRef != m_nLastRef) {
        m_Device.SetStencilState(-1, -1, nRef, -1, -1, -1, -1, -1, 0);
        m_nLastRef = nRef;
    }
}

}  // namespace

void RenderQueue::DrawQueueBucket(TROPBucket& bucket, int32_t nMode, int32_t nPass)
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (bucket.m_Entries.empty() || !pDevice)
        return;
    if (bucket.m_Draws.size() != bucket.m_Entries.size())
        ResolveQueueDraws(bucket.m_Entries, bucket.m_Draws);
    const BucketPass pass = BeginBucketDraw(*pDevice, nMode, nPass);
    BucketWalk(*pDevice, pass, *this, bucket).Run();
    EndBucketDraw(*pDevice);
}

void RenderQueue::DrawQueueKind(int32_t nKind)
{
    if (nKind < 0 || nKind >= kQueueKindCount)
        return;
    int32_t nMode = m_nMode;
    if (nKind < kSharedQueueKinds)
        nMode = 1;
    else if (nKind == 4)
        nMode = 2;
    else if (nKind >= 5 && g_pRenderDevice)
        g_pRenderDevice->SetBlendState(1, -1, -1, -1, 0);
    DrawQueueBucket(GetDrawBucket(nKind), nMode, nKind);
}

Shader* GetOverrideShader(Shader* pShader, const char* szDefine)
{
    if (!pShader)
        return nullptr;
    auto& map = OverrideShaders();
    if (const auto it = map.find(pShader); it != map.end())
        return it->second;
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache)
        return nullptr;
    ShaderKey key = pShader->m_Key;
    const std::string sDefines = std::string(key.m_idDefines.IsEmpty() ? "" : key.m_idDefines.c_str()) + szDefine;
    key.m_idDefines = TAV::StrID(sDefines.c_str());
    Shader* pOverride = pCache->GetShader(pShader->m_idEffect, &key, true);
    if (pOverride && pOverride != pShader && !pOverride->GetShaderData())
        pOverride->SetShaderData(new TOverrideShaderData);
    map[pShader] = pOverride;
    return pOverride;
}

void CreateInstanceStream()
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice || g_hInstanceStream != -1)
        return;
    const int32_t nCap = std::clamp(g_nInstanceCap, 1, kMaxInstancesPerDraw);
    std::vector<uint32_t> indices(static_cast<size_t>(nCap));
    for (int32_t i = 0; i < nCap; ++i)
        indices[size_t(i)] = uint32_t(i) & 0xFFFFu;
    g_hInstanceStream = pDevice->CreateVertexBuffer(nCap * 4, 0);
    if (g_hInstanceStream != -1)
        pDevice->UpdateBuffer(g_hInstanceStream, 0, nCap * 4, 0, indices.data());
}

void ReleaseRenderQueueResources()
{
    if (g_hInstanceStream != -1 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(g_hInstanceStream);
    g_hInstanceStream = -1;
    OverrideShaders().clear();
}

int32_t GetInstanceStream() { return g_hInstanceStream; }

}  // namespace GX
