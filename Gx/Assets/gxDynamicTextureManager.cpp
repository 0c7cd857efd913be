// The dynamic texture manager's slots: the budget split, the per-frame assignment with moves to smaller slots, decay, and what to bind for a dynamic texture.
#include "Gx/Assets/gxDynamicTextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Gx/Assets/gxDtmLua.h"
#include "Gx/Assets/gxTextureAtlas.h"
#include "Gx/Assets/gxTextureFormat.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crDefaultedSlot.h"
#include "Tav/Core/crTime.h"

namespace GX {

// Streams textures into a fixed set of square device textures, the slots, and falls back to an
// atlas for whatever has no slot. Start cuts the slots out of the memory budget. Each frame
// BeginFrame wipes the old requests, Request records the highest priority asked for each texture,
// and Update polls reads, decays priorities, plans work as a pending action on each slot and then
// carries it out. m_Resident and m_Loading map a texture id to its slot, with -1 for none, and
// must agree with the slots. GetDeviceTexture and GetTextureRemap then answer from the resident
// map.
float g_fDtmPriorityBoost = 1.0f;
// The size at which AssignSlot gives up its search; Start sets it to half the smallest slot size.
uint32_t g_uDtmSmallestSize = 128;
bool g_bDtmRestartRequested = false;
// Includes the full mip chains; AddSlot adds to it and Start sets it back to zero.
uint64_t g_uDtmSlotBytes = 0;
void (*g_pfnRequestObjectTextures)(uint32_t uObject) = nullptr;
CDynamicTextureManager* g_pDynamicTextureManager = nullptr;

// The base bodies draw nothing, so DrawSlots can run against this type without any output.
void IDtmSlotView::FillRect(const TAV::Box&, uint32_t) {}
void IDtmSlotView::FrameRect(const TAV::Box&, uint32_t) {}
void IDtmSlotView::DrawTexture(const TAV::Box&, int32_t) {}
void IDtmSlotView::DrawText(const TAV::Box&, const char*, uint32_t) {}

static constinit TAV::DefaultedSlot<IDtmSlotView> g_DtmSlotView;

void SetDtmSlotView(IDtmSlotView* pView) { g_DtmSlotView.Set(pView); }
IDtmSlotView& GetDtmSlotView() { return g_DtmSlotView.Get(); }
bool HasDtmSlotView() { return g_DtmSlotView.IsSet(); }

namespace {

// 4096 down to 128, halving. It must match the length of the per-size variable arrays behind
// DtmConfig, whose getters do not check the level.
constexpr int32_t kSizeLevels = 6;
constexpr int32_t kSlotTextureFlags = 8192;

uint32_t SinceStart()
{
    return TAV::GetMsSinceStart();
}

uint64_t ChainBytes(uint32_t uSize, int32_t nFormat)
{
    uint64_t uBytes = 0;
    // Sums the chain down to 1x1, nine levels for a size of 256; halving 1 gives 0, which ends the
    // loop.
    for (uint32_t s = uSize; s >= 1; s /= 2)
        uBytes += GetMipByteSize(int32_t(s), int32_t(s), nFormat);
    return uBytes;
}

}  // namespace

CDynamicTextureManager::CDynamicTextureManager(CTextureLowLevel* pTable, TextureAtlasMgr* pFallback)
    : TAV::StatsSender(1100), m_pTable(pTable), m_pFallback(pFallback), m_pfnClock(SinceStart)
{
    // No slots exist yet: until Start has run, textures come from the fallback.
    g_pDynamicTextureManager = this;
    m_uDecayClock = Now();
    // Packs mounted "in_dtm" draw from the lent heap while the manager exists.
    TAV::FS::SetLentHeap(this);
}

CDynamicTextureManager::~CDynamicTextureManager()
{
    for (DtmSlot& slot : m_Slots) {
        // The read is cancelled before its target texture is released, since it would otherwise
        // still be writing there.
        if (slot.m_nState == kSlotReading && slot.m_nRead != -1)
            m_pTable->CancelRead(slot.m_nRead);
        if (slot.m_nDevice != -1 && g_pRenderDevice)
            g_pRenderDevice->ReleaseResource(slot.m_nDevice);
    }
    {
        // The inner scope gives the lock up before SetLentHeap is called below.
        std::lock_guard<std::recursive_mutex> lock(m_LendLock);
        m_hLentHeap = nullptr;
    }
    // If another manager has been made since, the global pointer is its own and must stay.
    if (g_pDynamicTextureManager == this)
        g_pDynamicTextureManager = nullptr;
    TAV::FS::SetLentHeap(nullptr);
}

// Grows the map on demand: asking for id 7 with three entries makes eight, the new ones -1. The id
// must not be negative, and the reference is good only until the map grows again.
int32_t& CDynamicTextureManager::Resident(TextureId nId)
{
    if (size_t(nId) >= m_Resident.size())
        m_Resident.resize(size_t(nId) + 1, -1);
    return m_Resident[size_t(nId)];
}

int32_t& CDynamicTextureManager::Loading(TextureId nId)
{
    if (size_t(nId) >= m_Loading.size())
        m_Loading.resize(size_t(nId) + 1, -1);
    return m_Loading[size_t(nId)];
}

DtmRequest& CDynamicTextureManager::RequestEntry(TextureId nId)
{
    if (size_t(nId) >= m_Requests.size())
        m_Requests.resize(size_t(nId) + 1);
    return m_Requests[size_t(nId)];
}

// Unlike Resident, this never grows the map and accepts any id; -1 and unknown ids answer -1.
int32_t CDynamicTextureManager::GetResidentSlot(TextureId nId) const
{
    return nId >= 0 && size_t(nId) < m_Resident.size() ? m_Resident[size_t(nId)] : -1;
}

int32_t CDynamicTextureManager::GetLoadingSlot(TextureId nId) const
{
    return nId >= 0 && size_t(nId) < m_Loading.size() ? m_Loading[size_t(nId)] : -1;
}

// Null for ids that have had no entry yet. The pointer is lost when a later request grows the
// list.
const DtmRequest* CDynamicTextureManager::GetRequest(TextureId nId) const
{
    return nId >= 0 && size_t(nId) < m_Requests.size() ? &m_Requests[size_t(nId)] : nullptr;
}

// Clears the assignment but keeps the device texture, size and format. It neither cancels a read
// nor touches the resident and loading maps, so callers must see to those. Setting m_uNotBefore to
// the present makes the slot available at once.
void CDynamicTextureManager::ResetSlot(DtmSlot& slot)
{
    slot.m_nState = kSlotFree;
    slot.m_nTexture = -1;
    slot.m_fPriority = 0.0f;
    slot.m_nRead = -1;
    slot.m_uNotBefore = Now();
    slot.m_nPending = kPendingNone;
    slot.m_nPendingArg = -1;
    slot.m_fPendingPriority = 0.0f;
}

void CDynamicTextureManager::Start()
{
    g_bDtmRestartRequested = false;
    // Reads stop first, because the next loop releases the textures they fill.
    for (DtmSlot& slot : m_Slots)
        if (slot.m_nState == kSlotReading && slot.m_nRead != -1) {
            m_pTable->CancelRead(slot.m_nRead);
            slot.m_nRead = -1;
        }
    for (DtmSlot& slot : m_Slots) {
        if (slot.m_nDevice != -1 && g_pRenderDevice)
            g_pRenderDevice->ReleaseResource(slot.m_nDevice);
        slot.m_nDevice = -1;
        ResetSlot(slot);
    }
    m_Slots.clear();
    m_Loading.clear();
    m_Resident.clear();
    m_Pools.clear();
    g_uDtmSlotBytes = 0;

    // With a minimum of 256 this is 128, so the downward search in AssignSlot still tries 256 and
    // stops after it.
    g_uDtmSmallestSize = uint32_t(std::max(0, DtmConfig::MinSlotSize())) / 2;
    // A negative setting counts as 0, which yields no slots. The product is 64-bit, since 4096 MB
    // would already overflow 32 bits.
    const uint64_t uBudget = uint64_t(std::max(0, DtmConfig::VideoMemory())) * 1048576u;
    uint64_t uUsed = 0;
    float afCredits[kSizeLevels][2] = {};
    // Each round every size and format earns weight times share, and the richest allowed one gets
    // a slot and drops to zero. With the default settings all allowed pairs earn 5000: the first
    // round picks 2048 DXT1, the second 2048 DXT5 (10000 against 5000), the third 1024 DXT1 with
    // 15000, and so on down to 256. The weights thus steer the number of slots, not their bytes.
    while (uUsed < uBudget) {
        for (int32_t L = 0; L < kSizeLevels; ++L) {
            const float fWeight = float(DtmConfig::SlotWeight(L));
            int32_t nDxt1 = DtmConfig::Dxt1PerLevel(L);
            if (nDxt1 == -1)
                nDxt1 = DtmConfig::Dxt1Percent();
            afCredits[L][0] += fWeight * float(nDxt1);
            afCredits[L][1] += fWeight * float(100 - nDxt1);
        }
        int32_t nPickLevel = -1, nPickFormat = 0;
        float fBest = 0.0f;
        for (int32_t L = 0; L < kSizeLevels; ++L) {
            const int32_t nSize = 4096 >> L;
            if (nSize < DtmConfig::MinSlotSize() || nSize > DtmConfig::MaxSlotSize())
                continue;
            for (int32_t f = 0; f < 2; ++f)
                if (afCredits[L][f] > fBest) {
                    fBest = afCredits[L][f];
                    nPickLevel = L;
                    nPickFormat = f;
                }
        }
        // No allowed size earns credit: without this stop the split would loop for ever.
        if (nPickLevel == -1)
            break;
        afCredits[nPickLevel][nPickFormat] = 0.0f;
        const uint32_t uSize = 4096u >> nPickLevel;
        const int32_t nFormat = nPickFormat == 0 ? kFormatDXT1 : kFormatDXT5;
        // The loop condition keeps uUsed below the budget, so the subtraction cannot wrap. The
        // first pick that does not fit ends the split, even if a smaller size still would.
        if (GetMipByteSize(int32_t(uSize), int32_t(uSize), nFormat) > uBudget - uUsed)
            break;
        AddSlot(uSize, nFormat);
        uUsed += ChainBytes(uSize, nFormat);
    }
}

void CDynamicTextureManager::AddSlot(uint32_t uSize, int32_t nFormat)
{
    DtmSlot slot;
    slot.m_uSize = uSize;
    slot.m_nFormat = nFormat;
    if (g_pRenderDevice) {
        // Managed resources are evicted first to leave video memory for the new slot.
        if (DtmConfig::EvictManagedAtCreate())
            g_pRenderDevice->EvictManaged();
        slot.m_nDevice = g_pRenderDevice->CreateTexture(int32_t(uSize), int32_t(uSize), 0, nFormat, kSlotTextureFlags);
        if (slot.m_nDevice == -1)
            g_pRenderDevice->SetResourceFailed();
    }
    ResetSlot(slot);
    // The index is taken before the push, when the vector's size is the place the slot will get. A
    // pool holds both formats of one size.
    m_Pools[uSize].push_back(int32_t(m_Slots.size()));
    m_Slots.push_back(slot);
    g_uDtmSlotBytes += ChainBytes(uSize, nFormat);
}

void CDynamicTextureManager::FreeSlot(int32_t nSlot)
{
    DtmSlot& slot = m_Slots[size_t(nSlot)];
    // The map is cleared only if it points here; after a move to another slot two slots can hold
    // the same texture.
    if (slot.m_nTexture != -1 && GetResidentSlot(slot.m_nTexture) == nSlot)
        Resident(slot.m_nTexture) = -1;
    ResetSlot(slot);
}

uint32_t CDynamicTextureManager::WantedSlotSize(float fPriority, uint32_t uWidth, int32_t nSlotKind)
{
    const uint32_t t = uint32_t(std::max(0.0f, fPriority * g_fDtmPriorityBoost));
    uint32_t s = uWidth;
    // Halves the width until it is at most twice the boosted priority: width 2048 at priority 300
    // goes to 1024, then 512, which is within 600. A priority of 0 or less ends at 0.
    while (s > 2 * t)
        s /= 2;
    // The cap only lowers the result, and 0 means none: with a cap of 256 the 512 above becomes
    // 256.
    const int32_t nCap = DtmConfig::Cap(nSlotKind);
    if (nCap > 0 && s >= uint32_t(nCap))
        s = uint32_t(nCap);
    return s;
}

void CDynamicTextureManager::Request(TextureId nId, float fPriority, int32_t nSlotKind)
{
    // RequestEntry would turn a negative id into a huge index.
    if (nId < 0)
        return;
    DtmRequest& r = RequestEntry(nId);
    // The strongest request of the frame wins and brings its slot kind along, since the cap
    // depends on that kind.
    if (fPriority > r.m_fWanted) {
        r.m_fWanted = fPriority;
        r.m_nSlotKind = nSlotKind;
    }
}

void CDynamicTextureManager::Release(TextureId nId)
{
    // Only queued, because the texture's slot may be the target of a running read.
    m_ReleaseList.push_back(nId);
}

void CDynamicTextureManager::BeginFrame()
{
    for (DtmRequest& r : m_Requests)
        r.m_fWanted = -1.0f;
    g_DtmDumpRequest = DtmDumpRequest();
    // Held during the callbacks, and not recursive: a callback must not call AddForcedHiRes or
    // RemoveForcedHiRes.
    std::lock_guard<std::mutex> lock(m_ForcedLock);
    if (g_pfnRequestObjectTextures)
        for (uint32_t uObject : m_ForcedHiRes)
            g_pfnRequestObjectTextures(uObject);
}

void CDynamicTextureManager::PollSlot(int32_t nSlot)
{
    DtmSlot& slot = m_Slots[size_t(nSlot)];
    const int32_t nState = m_pTable->PollRead(slot.m_nRead);
    if (nState == kReadPending)
        return;
    const TextureId nId = slot.m_nTexture;
    // Cleared on success and on failure alike, so that Update will consider the texture again.
    if (nId != -1)
        Loading(nId) = -1;
    if (nState == kReadDone) {
        slot.m_nState = kSlotLoaded;
        slot.m_nRead = -1;
        // The texture is drawn from this slot from now on.
        if (nId != -1)
            Resident(nId) = nSlot;
        return;
    }
    // A read that ended any other way leaves the slot empty and free for use.
    FreeSlot(nSlot);
}

void CDynamicTextureManager::Decay()
{
    const uint32_t uNow = Now();
    // After a gap of more than a second the clock starts again at the present, so a long pause
    // does not wipe out the priorities. The signed difference also survives the wrap of the
    // millisecond counter.
    if (int32_t(uNow - m_uDecayClock) > 1000)
        m_uDecayClock = uNow;
    float fFactor = 1.0f;
    // Takes whole 200 ms steps and carries the rest over: after 450 ms there are two steps, a
    // factor of 0.9025 at 0.95, and 50 ms remain for next time.
    while (int32_t(uNow - (m_uDecayClock + 200)) > 0) {
        m_uDecayClock += 200;
        fFactor *= DtmConfig::DecayFactor();
    }
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        DtmSlot& slot = m_Slots[i];
        if (slot.m_nState == kSlotReading)
            continue;
        if (slot.m_nTexture != -1 && GetResidentSlot(slot.m_nTexture) == int32_t(i)) {
            const DtmRequest* pRequest = GetRequest(slot.m_nTexture);
            // Fades slowly but rises at once: priority 100 with factor 0.95 and a request of 60
            // gives 95, with a request of 150 it gives 150.
            slot.m_fPriority = std::max(slot.m_fPriority * fFactor, pRequest ? pRequest->m_fWanted : -1.0f);
        } else {
            slot.m_fPriority = 0.0f;
            // A slot that serves no resident texture loses its reload protection and can be taken
            // straight away.
            slot.m_uNotBefore = uNow;
        }
    }
}

// False when the read cannot start; the slot is then empty again. ResetSlot wipes the pending
// fields, so a caller that needs them must copy them first.
bool CDynamicTextureManager::StartLoad(int32_t nSlot, TextureId nId)
{
    DtmSlot& slot = m_Slots[size_t(nSlot)];
    ResetSlot(slot);
    slot.m_nRead = m_pTable->StartRead(nId, slot.m_nDevice);
    slot.m_nTexture = nId;
    slot.m_uNotBefore = Now() + uint32_t(std::max(0, DtmConfig::ReloadDelayMs()));
    if (slot.m_nRead == -1) {
        FreeSlot(nSlot);
        slot.m_nTexture = -1;
        return false;
    }
    slot.m_nState = kSlotReading;
    // From here Update passes over new requests for this texture and holds back its release until
    // the read ends.
    Loading(nId) = nSlot;
    return true;
}

void CDynamicTextureManager::MoveTexture(int32_t nFrom, int32_t nTo)
{
    DtmSlot& from = m_Slots[size_t(nFrom)];
    DtmSlot& to = m_Slots[size_t(nTo)];
    // A move goes between slots of one format and never to a larger one, as the source has no
    // finer mips to offer.
    if (from.m_nFormat != to.m_nFormat || from.m_uSize < to.m_uSize || from.m_nState == kSlotReading ||
        to.m_nState == kSlotReading || from.m_nTexture == -1 || !g_pRenderDevice)
        return;
    TextureInfo src, dst;
    g_pRenderDevice->GetTextureInfo(from.m_nDevice, &src);
    g_pRenderDevice->GetTextureInfo(to.m_nDevice, &dst);
    const bool bBlit = g_pRenderDevice->GetDeviceType() == kDeviceD3D11;
    // Pairs mips of equal size by skipping the source levels that are too large: from 1024 to 256,
    // levels 0 and 1 are passed over, level 2 fills level 0, level 3 fills level 1, and so on.
    for (int32_t i = 0, j = 0; i < src.m_nMips && j < dst.m_nMips; ++i) {
        if (std::max(1, src.m_nWidth >> i) > std::max(1, dst.m_nWidth >> j))
            continue;
        if (bBlit) {
            g_pRenderDevice->Blit(to.m_nDevice, j, 0, 0, 0, 0, 0, from.m_nDevice, i, 0, 0, 0, 0, 0, 0);
        } else {
            int32_t nSrcPitch = 0, nDstPitch = 0;
            void* pSrc = nullptr;
            void* pDst = nullptr;
            g_pRenderDevice->LockTexture(from.m_nDevice, i, 0, 0, 0, 0, 0, kLockRead, &nSrcPitch, &pSrc);
            g_pRenderDevice->LockTexture(to.m_nDevice, j, 0, 0, 0, 0, 0, kLockWrite, &nDstPitch, &pDst);
            const int32_t nHeight = std::max(1, dst.m_nHeight >> j);
            // Each pass copies one row of 4x4 blocks. The pitches count bytes per texel row, so a
            // block row is four pitches long; the two may differ, hence an offset for each side.
            if (pSrc && pDst)
                for (int32_t r = 0; r < nHeight; r += 4)
                    memcpy(static_cast<uint8_t*>(pDst) + size_t(r) * size_t(nDstPitch),
                           static_cast<const uint8_t*>(pSrc) + size_t(r) * size_t(nSrcPitch), size_t(4 * nDstPitch));
            if (pSrc)
                g_pRenderDevice->UnlockTexture(from.m_nDevice, i, 0);
            if (pDst)
                g_pRenderDevice->UnlockTexture(to.m_nDevice, j, 0);
        }
        ++j;
    }
    // The source slot keeps its contents; FinishPending decides which slot the texture is drawn
    // from.
    to.m_nState = kSlotLoaded;
    to.m_nTexture = from.m_nTexture;
    to.m_fPriority = from.m_fPriority;
}

// Plans a place for one texture and returns how many loads that adds, 1 or 0. nSource is -1 for a
// requested texture, otherwise the slot a displaced texture is to be copied from. It only sets
// pending actions, which Update carries out.
int32_t CDynamicTextureManager::AssignSlot(TextureId nId, float fPriority, uint32_t uSize, int32_t nFormat, uint32_t uNow,
                                           int32_t nSource)
{
    // A displaced texture can have an id beyond the requests the list was sized for.
    if (size_t(nId) >= m_Visited.size())
        m_Visited.resize(size_t(nId) + 1, false);
    // One placement per texture and Update, so a texture just moved down is not handled again for
    // its own request.
    if (m_Visited[size_t(nId)])
        return 0;
    m_Visited[size_t(nId)] = true;
    const int32_t nResident = GetResidentSlot(nId);
    // A slot at least as large is simply kept. The source slot does not count, since it is the one
    // being taken away.
    if (nResident != -1 && m_Slots[size_t(nResident)].m_uSize >= uSize && nResident != nSource) {
        DtmSlot& r = m_Slots[size_t(nResident)];
        r.m_nPending = kPendingKeep;
        r.m_fPendingPriority = fPriority;
        return 0;
    }
    const float fThreshold = float(DtmConfig::OverridePriorityThreshold()) * 0.01f * fPriority;
    // Tries the wanted size first, then each smaller one, so a texture gets a coarser slot rather
    // than none.
    for (;;) {
        if (uSize <= g_uDtmSmallestSize)
            return 0;
        int32_t nCandidate = -1;
        auto pool = m_Pools.find(uSize);
        if (pool != m_Pools.end()) {
            for (int32_t nSlot : pool->second) {
                DtmSlot& slot = m_Slots[size_t(nSlot)];
                // Slots being filled or already claimed in this pass are out of reach.
                if (slot.m_nState == kSlotReading || slot.m_nPending != kPendingNone)
                    continue;
                // The search has come down to a slot that already holds the texture, so nothing
                // better was to be had.
                if (slot.m_nTexture == nId) {
                    slot.m_nPending = kPendingKeep;
                    slot.m_fPendingPriority = fPriority;
                    return 0;
                }
                if (slot.m_nFormat != nFormat || slot.m_fPriority > fThreshold || int32_t(uNow - slot.m_uNotBefore) < 0)
                    continue;
                if (nCandidate == -1) {
                    nCandidate = nSlot;
                    continue;
                }
                const DtmSlot& best = m_Slots[size_t(nCandidate)];
                const bool bEmpty = slot.m_nTexture == -1, bBestEmpty = best.m_nTexture == -1;
                // Empty slots come before occupied ones; between equals the lower priority goes,
                // and the earlier slot on a tie.
                if ((bEmpty && !bBestEmpty) || (bEmpty == bBestEmpty && slot.m_fPriority < best.m_fPriority))
                    nCandidate = nSlot;
            }
        }
        if (nCandidate != -1) {
            // The claim is set after the recursive call, which is sound because that call searches
            // from half this size down and so cannot choose this slot. Taking a 1024 slot can push
            // its texture into a 512 slot, whose own texture moves on to 256.
            DtmSlot& c = m_Slots[size_t(nCandidate)];
            // The texture it holds moves down a size rather than being dropped.
            if (c.m_nTexture != -1 && c.m_fPriority > 0.0f)
                AssignSlot(c.m_nTexture, c.m_fPriority, uSize / 2, c.m_nFormat, uNow, nCandidate);
            if (nSource == -1) {
                c.m_nPending = kPendingLoad;
                c.m_nPendingArg = nId;
                c.m_fPendingPriority = fPriority;
                return 1;
            }
            // A copy needs no read, so it does not count against the load limit.
            c.m_nPending = kPendingCopy;
            c.m_nPendingArg = nSource;
            c.m_fPendingPriority = m_Slots[size_t(nSource)].m_fPriority;
            return 0;
        }
        uSize /= 2;
    }
}

void CDynamicTextureManager::FinishPending(int32_t nSlot)
{
    DtmSlot& slot = m_Slots[size_t(nSlot)];
    if (slot.m_nState == kSlotLoaded && slot.m_nTexture != -1) {
        int32_t& nResident = Resident(slot.m_nTexture);
        // The largest loaded slot holding the texture becomes its resident one.
        if (nResident == -1 || m_Slots[size_t(nResident)].m_uSize < slot.m_uSize)
            nResident = nSlot;
    }
    slot.m_nPending = kPendingNone;
    slot.m_nPendingArg = -1;
    slot.m_fPendingPriority = 0.0f;
}

void CDynamicTextureManager::Update()
{
    // While this holds nothing moves: reads are not polled and releases stay queued.
    if (DtmConfig::ForceFallbacks() || DtmConfig::Suspend())
        return;
    int32_t nActive = 0;
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        if (m_Slots[i].m_nState == kSlotReading) {
            PollSlot(int32_t(i));
            if (m_Slots[i].m_nState == kSlotReading)
                ++nActive;
        } else if (m_Slots[i].m_nPending == kPendingLoad) {
            // A slot emptied last time for a load still waiting to start counts as active too.
            ++nActive;
        }
    }

    std::vector<TextureId> keep;
    for (TextureId nId : m_ReleaseList) {
        // Still loading, so the release is tried again next time.
        if (GetLoadingSlot(nId) != -1) {
            keep.push_back(nId);
            continue;
        }
        DtmRequest& r = RequestEntry(nId);
        // Withdraws this frame's request, which would otherwise load the texture again below.
        if (r.m_fWanted >= 0.0f)
            r.m_fWanted = -1.0f;
        for (size_t i = 0; i < m_Slots.size(); ++i)
            if (m_Slots[i].m_nTexture == nId)
                FreeSlot(int32_t(i));
    }
    m_ReleaseList.swap(keep);

    // Comes before the assignment, which compares the priorities set here.
    Decay();

    m_Sorted.clear();
    for (size_t i = 0; i < m_Requests.size(); ++i) {
        const DtmRequest& r = m_Requests[i];
        const TextureId nId = TextureId(i);
        if (r.m_fWanted <= 0.0f || GetLoadingSlot(nId) != -1)
            continue;
        // Too small for any slot, such as priority 50 with a 256 minimum: 1024 halves down to 64.
        // The fallback serves it.
        if (WantedSlotSize(r.m_fWanted, m_pTable->Record(nId).m_uWidth, r.m_nSlotKind) < uint32_t(DtmConfig::MinSlotSize()))
            continue;
        m_Sorted.push_back({nId, r.m_fWanted, r.m_nSlotKind});
    }
    if (m_Sorted.empty())
        return;
    // Stable, so equal priorities stay in id order and the choice does not flicker between frames.
    std::stable_sort(m_Sorted.begin(), m_Sorted.end(),
                     [](const DtmSortedRequest& a, const DtmSortedRequest& b) { return a.m_fPriority > b.m_fPriority; });
    m_Visited.assign(m_Requests.size(), false);
    const uint32_t uNow = Now();
    for (const DtmSortedRequest& entry : m_Sorted) {
        // The remaining requests have lower priority and wait for a later Update.
        if (nActive >= DtmConfig::MaxActiveLoads())
            break;
        const TextureRecord& r = m_pTable->Record(entry.m_nTexture);
        const uint32_t uSize = WantedSlotSize(entry.m_fPriority, r.m_uWidth, entry.m_nSlotKind);
        const int32_t nFormat = r.m_uFormat == kNoTextureFormat ? -1 : r.m_uFormat;
        nActive += AssignSlot(entry.m_nTexture, entry.m_fPriority, uSize, nFormat, uNow, -1);
    }
    if (DtmConfig::NumActiveLoads() != nActive)
        DtmConfig::SetNumActiveLoads(nActive);
    // The map is rebuilt from the slots, as FinishPending visits them below.
    std::fill(m_Resident.begin(), m_Resident.end(), -1);
    // The rising order matters: a displaced texture is copied into its smaller slot before the
    // larger source is emptied. In a chain, 512 goes to 256 first, then 1024 to 512, then 1024 is
    // cleared.
    for (uint32_t uSize = uint32_t(std::max(1, DtmConfig::MinSlotSize())); uSize <= uint32_t(DtmConfig::MaxSlotSize());
         uSize *= 2) {
        auto pool = m_Pools.find(uSize);
        if (pool == m_Pools.end())
            continue;
        for (int32_t nSlot : pool->second) {
            DtmSlot& slot = m_Slots[size_t(nSlot)];
            switch (slot.m_nPending) {
            case kPendingCopy:
                MoveTexture(slot.m_nPendingArg, nSlot);
                slot.m_fPriority = slot.m_fPendingPriority;
                break;
            case kPendingKeep:
                slot.m_fPriority = slot.m_fPendingPriority;
                break;
            case kPendingLoad:
                if (slot.m_nTexture == -1) {
                    // Saved because StartLoad resets the slot's pending fields.
                    const float fPriority = slot.m_fPendingPriority;
                    if (StartLoad(nSlot, slot.m_nPendingArg))
                        slot.m_fPriority = fPriority;
                    break;
                } else {
                    // The slot empties now and loads next frame.
                    const TextureId nPending = slot.m_nPendingArg;
                    const float fPriority = slot.m_fPendingPriority;
                    FreeSlot(nSlot);
                    // FreeSlot has wiped the plan, so it is put back; the claim also keeps
                    // AssignSlot away from the slot.
                    slot.m_nPending = kPendingLoad;
                    slot.m_nPendingArg = nPending;
                    slot.m_fPendingPriority = fPriority;
                    // Marks the texture as loading already, so it is not placed a second time
                    // meanwhile.
                    Loading(nPending) = nSlot;
                    // Skips FinishPending, which would erase the plan.
                    continue;
                }
            default:
                break;
            }
            FinishPending(nSlot);
        }
    }
}

int32_t CDynamicTextureManager::GetDeviceTexture(TextureId nId)
{
    // The overrides are tested in order: error texture, then fallback, then white, and only then
    // the texture's own slot.
    if (DtmConfig::ForceErrorTextures())
        return g_nDefaultTexture == -1 ? -1 : m_pTable->Record(g_nDefaultTexture).m_nDevice;
    if (DtmConfig::ForceFallbacks())
        return m_pFallback->GetDeviceTexture(nId);
    if (m_bWhite && g_pTextureManager)
        return g_pTextureManager->GetDeviceTexture(g_pTextureManager->GetTexture("CommonAssets/System/white.dds", kResidencyWhole));
    const int32_t nResident = GetResidentSlot(nId);
    return nResident != -1 ? m_Slots[size_t(nResident)].m_nDevice : m_pFallback->GetDeviceTexture(nId);
}

TextureRemap CDynamicTextureManager::GetTextureRemap(TextureId nId)
{
    // Must choose as GetDeviceTexture does: a slot holds the whole texture and needs no remap, the
    // atlas does.
    if (!DtmConfig::ForceFallbacks() && GetResidentSlot(nId) != -1)
        return TextureRemap();
    return m_pFallback->GetRemap(nId);
}

void CDynamicTextureManager::FreeAllSlots()
{
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        if (m_Slots[i].m_nState == kSlotReading && m_Slots[i].m_nRead != -1)
            m_pTable->CancelRead(m_Slots[i].m_nRead);
        // Unlike Start, this keeps the device textures, so the slots can be filled again without a
        // rebuild.
        ResetSlot(m_Slots[i]);
    }
    m_Resident.clear();
    m_Loading.clear();
}

void CDynamicTextureManager::CancelAllReads()
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    // The slots stay in the reading state; PollSlot frees them once the read reports its end.
    for (DtmSlot& slot : m_Slots)
        if (slot.m_nState == kSlotReading && slot.m_nRead != -1)
            m_pTable->CancelRead(slot.m_nRead);
    m_Loading.clear();
}

void CDynamicTextureManager::AddForcedHiRes(uint32_t uObject)
{
    std::lock_guard<std::mutex> lock(m_ForcedLock);
    // Takes effect at the next BeginFrame, which asks for the object's textures.
    m_ForcedHiRes.insert(uObject);
}

void CDynamicTextureManager::RemoveForcedHiRes(uint32_t uObject)
{
    std::lock_guard<std::mutex> lock(m_ForcedLock);
    m_ForcedHiRes.erase(uObject);
}

void CDynamicTextureManager::DrawSlots(const TAV::Box& box, uint32_t uSize)
{
    IDtmSlotView& draw = GetDtmSlotView();
    draw.FillRect(box, 0xBF000000);
    auto pool = m_Pools.find(uSize);
    if (pool == m_Pools.end() || pool->second.empty())
        return;
    // The largest square cell (plus two text rows) that fits every slot of the size.
    constexpr int32_t kTextRow = 22;
    const int32_t nWidth = box.max.x - box.min.x, nHeight = box.max.y - box.min.y;
    const int32_t nCount = int32_t(pool->second.size());
    int32_t nCell = 0, nColumns = 1;
    // Tries each column count and keeps the first with the largest cell. For 12 slots in 800x600,
    // 4 columns give 3 rows and min(200, 200 - 44) = 156; 5 columns give 156 again, so 4 stays.
    for (int32_t nCols = 1; nCols <= nCount; ++nCols) {
        const int32_t nRows = (nCount + nCols - 1) / nCols;
        const int32_t nSide = std::min(nWidth / nCols, nHeight / nRows - 2 * kTextRow);
        if (nSide > nCell) {
            nCell = nSide;
            nColumns = nCols;
        }
    }
    // The box is too small for cells with their text, so only the background is drawn.
    if (nCell <= 0)
        return;
    for (int32_t k = 0; k < nCount; ++k) {
        const DtmSlot& slot = m_Slots[size_t(pool->second[size_t(k)])];
        const int32_t x = box.min.x + (k % nColumns) * nCell;
        const int32_t y = box.min.y + (k / nColumns) * (nCell + 2 * kTextRow);
        const TAV::Box cell(TAV::Point(x, y), TAV::Point(x + nCell, y + nCell));
        draw.FrameRect(cell, slot.m_nFormat == kFormatDXT1 ? 0xBF7F00FF : 0xBF0000FF);
        if (slot.m_nState == kSlotLoaded)
            draw.DrawTexture(cell, slot.m_nDevice);
        else
            draw.FillRect(cell, slot.m_nState == kSlotReading ? 0xFFFF0000 : 0xFF000000);
        uint32_t uColor = 0xFFFFFFFF;
        if (slot.m_nState == kSlotLoaded && slot.m_nTexture != -1) {
            const DtmRequest* pRequest = GetRequest(slot.m_nTexture);
            const uint32_t uWanted = WantedSlotSize(slot.m_fPriority, m_pTable->Record(slot.m_nTexture).m_uWidth,
                                                    pRequest ? pRequest->m_nSlotKind : 0);
            // The colour tells whether the slot is larger than the texture now wants, just right,
            // or too small.
            uColor = uWanted < slot.m_uSize ? 0xFF00FF00 : uWanted == slot.m_uSize ? 0xFFFFFF3F : 0xFFFF3F3F;
        }
        char szText[32];
        snprintf(szText, sizeof(szText), "%.01f", double(slot.m_fPriority));
        draw.DrawText(TAV::Box(TAV::Point(x, y + nCell), TAV::Point(x + nCell, y + nCell + kTextRow)), szText, uColor);
        // The second row shows the texture id, -1 for an empty slot.
        snprintf(szText, sizeof(szText), "%d", slot.m_nTexture);
        draw.DrawText(TAV::Box(TAV::Point(x, y + nCell + kTextRow), TAV::Point(x + nCell, y + nCell + 2 * kTextRow)),
                      szText, 0xFFFFFFFF);
    }
}

}  // namespace GX
