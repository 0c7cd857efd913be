// The render thread's work queues: buffer uploads by parity and from other threads, the deferred shader selections, and the double-buffered environment map.
#include "Gx/Render/gxRenderThreadWork.h"

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxBufferLists.h"
#include "Gx/Device/gxBuffers.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxRenderOp.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDefaultedSlot.h"

namespace GX {

namespace {

// The two parity lists belong to the render thread; the shared list and the pending name each
// have their own lock.
struct WorkQueues {
    // Render-thread updates go into m_Parity[m_nParity], and the other list is the one a run
    // uploads. RunRenderThreadWork swaps the two roles by flipping the index, so between runs the
    // other list is empty.
    std::vector<BufferUpdate> m_Parity[2];
    int32_t m_nParity = 0;
    std::mutex m_SharedLock;
    std::vector<BufferUpdate> m_Shared;  // under m_SharedLock
    std::mutex m_EnvNameLock;
    std::string m_sEnvName;  // under m_EnvNameLock
    EnvironmentMapState m_EnvMap;
    TAV::DefaultedSlot<IModeChangeSteps> m_Steps;

    WorkQueues() { m_sEnvName.reserve(384); }
};

WorkQueues& WorkQ()
{
    // Built on first use. C++ makes that construction thread-safe, so whichever thread queues
    // first may trigger it.
    static WorkQueues s_Queues;
    return s_Queues;
}

int32_t UpdateElementBytes(const BufferUpdate& u)
{
    return u.m_pVertexBuffer ? u.m_pVertexBuffer->m_nStride : 2;
}

int32_t UpdateElementCount(const BufferUpdate& u)
{
    // The index buffer is read without a test, so one of the two must be set; QueueBufferRange
    // turns a null buffer away before this can run.
    return u.m_pVertexBuffer ? u.m_pVertexBuffer->m_nCount : u.m_pIndexBuffer->m_nCount;
}

// Before the queue owns anything: only handed-over data is the queue's to free.
void RefuseUpdate(BufferUpdate& u)
{
    if (u.m_nOwnership == kUpdateHandedOver && u.m_pData)
        TAV::MemFree(const_cast<void*>(u.m_pData));
}

void FreeUpdate(BufferUpdate& u)
{
    // By now kUpdateCopy data is the queue's private copy and is freed like handed-over data. The
    // immediate path in QueueUpdate relabels its records first, or the caller's own memory would
    // be freed here.
    if (u.m_nOwnership != kUpdateCallerData && u.m_pData)
        TAV::MemFree(const_cast<void*>(u.m_pData));
    u = BufferUpdate();
}

// Render thread. The range comes from the mesh lists when the buffer has none yet.
void ApplyUpdate(BufferUpdate& u)
{
    const int32_t nBytes = u.m_nCount * UpdateElementBytes(u);
    if (u.m_pIndexBuffer) {
        IndexBuffer& b = *u.m_pIndexBuffer;
        // The range is allocated for the whole buffer, even when the update covers a part of it,
        // so later updates of other parts have their place. If no range can be had, the data is
        // freed and the upload is lost.
        if (b.m_nHandle == -1) {
            std::lock_guard<std::recursive_mutex> lock(GetIndexBufferLock());
            IndexBufferList* pList = GetMeshIndexBufferList();
            if (!pList || !pList->Allocate(&b, b.m_nCount, 0))
                return FreeUpdate(u);
        }
        void* p = nullptr;
        // The position is in bytes: an update starting at index 6 lands 12 bytes past the buffer's
        // own offset. A failed lock skips the copy, but the data is still freed below.
        if (g_pRenderDevice->LockBuffer(b.m_nHandle, b.m_nOffset + u.m_nFirst * 2, nBytes, 2, &p) == 0 && p) {
            memcpy(p, u.m_pData, size_t(nBytes));
            g_pRenderDevice->UnlockBuffer(b.m_nHandle);
        }
    } else {
        VertexBuffer& b = *u.m_pVertexBuffer;
        if (b.m_nHandle == -1) {
            std::lock_guard<std::recursive_mutex> lock(GetVertexBufferLock());
            VertexBufferList* pList = GetMeshVertexBufferList();
            if (!pList || !pList->Allocate(&b, b.m_nCount, b.m_nStride, 0))
                return FreeUpdate(u);
        }
        // Lock takes the range in vertices, while the copy below counts bytes.
        if (void* p = b.Lock(u.m_nFirst, u.m_nCount, u.m_nLockFlags)) {
            memcpy(p, u.m_pData, size_t(nBytes));
            g_pRenderDevice->UnlockBuffer(b.m_nHandle);
        }
    }
    FreeUpdate(u);
}

// Takes the first record, then the last, then the one before, so each is handled once and
// the list never shifts.
void RunUpdateList(std::vector<BufferUpdate>& list, bool bApply)
{
    // A, B, C, D is handled as A, D, C, B, so updates of overlapping ranges cannot count on being
    // applied in the order they were queued.
    while (!list.empty()) {
        BufferUpdate u = list.front();
        list.front() = list.back();
        list.pop_back();
        if (bApply)
            ApplyUpdate(u);
        else
            FreeUpdate(u);
    }
}

void RunUpdateLists(bool bApply)
{
    WorkQueues& q = WorkQ();
    {
        // The lock covers just the merge, so other threads can go on queueing while the uploads
        // run.
        std::lock_guard<std::mutex> lock(q.m_SharedLock);
        std::vector<BufferUpdate>& other = q.m_Parity[q.m_nParity ^ 1];
        other.insert(other.end(), q.m_Shared.begin(), q.m_Shared.end());
        q.m_Shared.clear();
    }
    // Applying leaves the current list alone: after a flip from 0 to 1, list 0 is uploaded with
    // the shared records, and list 1 keeps collecting. Dropping empties both.
    for (int32_t i = 0; i < 2; ++i)
        if (!bApply || i != q.m_nParity)
            RunUpdateList(q.m_Parity[i], bApply);
}

// Checks the range on the queueing thread, because ApplyUpdate copies without checking it again.
void QueueUpdate(BufferUpdate u, bool bImmediate)
{
    // Only the render thread may touch the device.
    bImmediate = bImmediate && IsRenderThread();
    const int32_t nElements = UpdateElementCount(u);
    // A count of 0 also overrides the caller's first element, so the whole buffer is taken from
    // its start.
    if (u.m_nCount == 0) {
        u.m_nFirst = 0;
        u.m_nCount = nElements;
    }
    // In a buffer of 100 elements, first 90 with count 10 fits and count 11 does not. The sum is
    // made in 64 bits because two large 32-bit values could overflow. An empty buffer is refused
    // too, its count still being 0.
    const bool bFits = u.m_pData && u.m_nFirst >= 0 && u.m_nCount > 0 && int64_t(u.m_nFirst) + u.m_nCount <= nElements;
    if (!bFits)
        return RefuseUpdate(u);
    if (bImmediate) {
        // The data is used up before this call returns, so no copy is needed; the new label keeps
        // FreeUpdate away from the caller's memory.
        if (u.m_nOwnership == kUpdateCopy)
            u.m_nOwnership = kUpdateCallerData;
        return ApplyUpdate(u);
    }
    if (u.m_nOwnership == kUpdateCopy) {
        const size_t uBytes = size_t(u.m_nCount) * size_t(UpdateElementBytes(u));
        // Without memory the update is dropped. The record still points at the caller's data, so
        // there is nothing to free.
        void* pCopy = TAV::MemAlloc(uBytes);
        if (!pCopy)
            return;
        memcpy(pCopy, u.m_pData, uBytes);
        u.m_pData = pCopy;
    }
    WorkQueues& q = WorkQ();
    if (IsRenderThread()) {
        // No lock is needed, as the parity lists are touched on the render thread alone.
        q.m_Parity[q.m_nParity].push_back(u);
    } else {
        std::lock_guard<std::mutex> lock(q.m_SharedLock);
        q.m_Shared.push_back(u);
    }
}

// The texture manager's side of the environment map.
int32_t ManagerLoadWhole(const char* szName)
{
    if (!g_pTextureManager)
        return -1;
    const int32_t nId = g_pTextureManager->GetTexture(szName, kResidencyWhole);
    // Asking for the device texture is what loads it, so the returned handle is not used.
    if (nId != -1)
        g_pTextureManager->GetDeviceTexture(nId);
    return nId;
}

int32_t ManagerLoad(const char* szName)
{
    if (!g_pTextureManager)
        return -1;
    const int32_t nId = g_pTextureManager->GetTexture(szName, kResidencyAsync);
    if (nId != -1)
        g_pTextureManager->GetDeviceTexture(nId);  // starts the read
    return nId;
}

uint8_t ManagerLoadState(int32_t nId)
{
    // Answering failed makes PollEnvironmentMap give the pending map up instead of asking for
    // ever.
    if (!g_pTextureManager)
        return kLoadFailed;
    // Held over both the state and the table reads, so that they describe the same moment.
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    const uint8_t uState = g_pTextureManager->GetLoadState(nId);
    // A texture loaded whole has no load state: asking for its device texture loaded it.
    if (uState == kLoadNone && nId >= 0 && nId < g_pTextureManager->Table().GetCount() &&
        g_pTextureManager->Table().Record(nId).m_uMode != kResidencyAsync)
        return kLoadDone;
    return uState;
}

void ManagerRelease(int32_t nId)
{
    if (g_pTextureManager)
        g_pTextureManager->ReleaseTexture(nId);
}

int32_t ManagerDeviceTexture(int32_t nId)
{
    return g_pTextureManager ? g_pTextureManager->GetDeviceTexture(nId) : -1;
}

const EnvMapTextureOps kManagerOps = {&ManagerLoadWhole, &ManagerLoad, &ManagerLoadState, &ManagerRelease,
                                      &ManagerDeviceTexture};
// Never null, since SetEnvMapTextureOps puts the manager's table in for null; the callers rely on
// that.
const EnvMapTextureOps* g_pEnvOps = &kManagerOps;

// An update of one buffer, the vertex or the index one as pField names; one without a buffer is
// dropped like one that does not fit.
template <typename TBuffer>
void QueueBufferRange(TBuffer* BufferUpdate::*pField, TBuffer* pBuffer, int32_t nFirst, int32_t nCount,
                      const void* pData, int32_t nOwnership, int32_t nLockFlags, bool bImmediate)
{
    BufferUpdate u;
    u.*pField = pBuffer;
    u.m_nLockFlags = nLockFlags;
    u.m_pData = pData;
    u.m_nOwnership = nOwnership;
    u.m_nFirst = nFirst;
    u.m_nCount = nCount;
    // Must come before QueueUpdate, which reads the buffer's element count straight away.
    if (!pBuffer)
        return RefuseUpdate(u);
    QueueUpdate(u, bImmediate);
}

}  // namespace

void QueueVertexBufferUpdate(VertexBuffer* pBuffer, int32_t nFirst, int32_t nCount, const void* pData, int32_t nOwnership,
                             int32_t nLockFlags, bool bImmediate)
{
    QueueBufferRange(&BufferUpdate::m_pVertexBuffer, pBuffer, nFirst, nCount, pData, nOwnership, nLockFlags,
                     bImmediate);
}

void QueueIndexBufferUpdate(IndexBuffer* pBuffer, int32_t nFirst, int32_t nCount, const void* pData, int32_t nOwnership,
                            bool bImmediate)
{
    QueueBufferRange(&BufferUpdate::m_pIndexBuffer, pBuffer, nFirst, nCount, pData, nOwnership, 0, bImmediate);
}

void QueueBufferUpdate(const BufferUpdate& update)
{
    // A record with both buffers set counts as a vertex update; one with neither reaches the index
    // path and is refused there.
    const bool bImmediate = IsRenderThread();
    if (update.m_pVertexBuffer)
        QueueVertexBufferUpdate(update.m_pVertexBuffer, update.m_nFirst, update.m_nCount, update.m_pData,
                                update.m_nOwnership, update.m_nLockFlags, bImmediate);
    else
        QueueIndexBufferUpdate(update.m_pIndexBuffer, update.m_nFirst, update.m_nCount, update.m_pData,
                               update.m_nOwnership, bImmediate);
}

void RunRenderThreadWork()
{
    WorkQueues& q = WorkQ();
    // The other parity list needs no look, as each run leaves it empty. The checks that take a
    // lock come last and are skipped once work is found.
    bool bWork = !q.m_Parity[q.m_nParity].empty() || GetPendingShaderRequestCount() > 0 || GetPendingMeshUploads() > 0;
    if (!bWork) {
        std::lock_guard<std::mutex> lock(q.m_SharedLock);
        bWork = !q.m_Shared.empty();
    }
    if (!bWork) {
        std::lock_guard<std::mutex> lock(q.m_EnvNameLock);
        bWork = !q.m_sEnvName.empty();
    }
    if (!bWork)
        return;
    // The flip comes before the steps below, so updates they queue on this thread go into the
    // fresh list and wait for the next run, while RunUpdateLists takes the list filled until now.
    q.m_nParity ^= 1;
    RunPendingShaderRequests();
    std::string sName;
    {
        // The name is taken out under the lock and loaded after it is released, so a slow load
        // does not hold up threads setting another name.
        std::lock_guard<std::mutex> lock(q.m_EnvNameLock);
        sName.swap(q.m_sEnvName);
    }
    if (!sName.empty())
        SetEnvironmentMap(sName.c_str());
    RunUpdateLists(true);
    // Meshes loaded on other threads hand their geometry over through their own queue.
    RunPendingMeshUploads();
}

void DropRenderThreadWork(bool bDropEnvMapName)
{
    WorkQueues& q = WorkQ();
    TakePendingShaderRequests();
    if (bDropEnvMapName) {
        std::lock_guard<std::mutex> lock(q.m_EnvNameLock);
        q.m_sEnvName.clear();
    }
    // Frees the shared list as well, because RunUpdateLists merges it into a parity list first.
    RunUpdateLists(false);
}

void IModeChangeSteps::Flush(bool bDropEnvMapName)
{
    DropRenderThreadWork(bDropEnvMapName);
}

void IModeChangeSteps::CancelFrame() {}

void SetModeChangeSteps(IModeChangeSteps* pSteps) { WorkQ().m_Steps.Set(pSteps); }

void SettleForModeChange(bool bKeepFrame)
{
    IModeChangeSteps& steps = WorkQ().m_Steps.Get();
    // Cancelling the frame leaves the queued updates to be uploaded by the run below. The default
    // flush drops them, but a waiting environment-map name survives it and is loaded there.
    if (bKeepFrame)
        steps.CancelFrame();
    else
        steps.Flush(false);
    RunRenderThreadWork();
}

const EnvironmentMapState& GetEnvironmentMapState() { return WorkQ().m_EnvMap; }

void SetEnvironmentMap(const char* szName)
{
    WorkQueues& q = WorkQ();
    if (!IsRenderThread()) {
        std::lock_guard<std::mutex> lock(q.m_EnvNameLock);
        q.m_sEnvName = szName ? szName : "";
        return;
    }
    if (!szName || !*szName)
        return;
    EnvironmentMapState& e = q.m_EnvMap;
    // With no map yet, this one is loaded in full so there is something to show, and the same name
    // then goes through the pending path as well. If the load fails, nothing is left pending.
    if (e.m_hEnvMap == -1) {
        e.m_hEnvMap = g_pEnvOps->m_pfnLoadWhole(szName);
        if (e.m_hEnvMap == -1)
            return;
    }
    // The same name gives the same id: the map in use is never released from here.
    if (e.m_hEnvMapPending != -1 && e.m_hEnvMapPending != e.m_hEnvMap)
        g_pEnvOps->m_pfnRelease(e.m_hEnvMapPending);
    e.m_hEnvMapPending = g_pEnvOps->m_pfnLoad(szName);
    // When the load cannot be started the flag stays down, and the map in use remains.
    e.m_bEnvMapPending = e.m_hEnvMapPending != -1;
}

void PollEnvironmentMap()
{
    EnvironmentMapState& e = WorkQ().m_EnvMap;
    // The flag is tested as well as the id, because after a swap or a failure the pending slot
    // still holds a texture that is not being waited for.
    if (!e.m_bEnvMapPending || e.m_hEnvMapPending == -1)
        return;
    switch (g_pEnvOps->m_pfnLoadState(e.m_hEnvMapPending)) {
    case kLoadDone:
        // With 5 in use and 9 pending, 9 is now in use and 5 sits in the pending slot. It is
        // released by the next SetEnvironmentMap that gets that far, or by ReleaseEnvironmentMap.
        std::swap(e.m_hEnvMap, e.m_hEnvMapPending);
        e.m_bEnvMapPending = false;
        break;
    case kLoadFailed:
        e.m_bEnvMapPending = false;
        break;
    default:
        break;
    }
}

int32_t GetEnvironmentMap() { return g_pEnvOps->m_pfnDeviceTexture(WorkQ().m_EnvMap.m_hEnvMap); }

void ReleaseEnvironmentMap()
{
    EnvironmentMapState& e = WorkQ().m_EnvMap;
    // When both ids are the same, the texture is released once, by the test below.
    if (e.m_hEnvMapPending != -1 && e.m_hEnvMapPending != e.m_hEnvMap)
        g_pEnvOps->m_pfnRelease(e.m_hEnvMapPending);
    if (e.m_hEnvMap != -1)
        g_pEnvOps->m_pfnRelease(e.m_hEnvMap);
    // Back to -1, so a second call releases nothing.
    e = EnvironmentMapState();
}

// The pointer is kept, not the table's contents, so the table must outlive its use.
void SetEnvMapTextureOps(const EnvMapTextureOps* pOps) { g_pEnvOps = pOps ? pOps : &kManagerOps; }

}  // namespace GX
