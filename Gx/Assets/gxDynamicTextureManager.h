// The dynamic texture manager: square DXT slot textures within a video-memory budget, streamed per frame by priority, and the lending of that budget as a heap.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "Gx/Assets/gxTextureTable.h"
#include "Gx/Shader/gxShaderHooks.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStats.h"
#include "Tav/Core/crTLSF.h"
#include "Tav/FS/fsMount.h"

namespace GX {

class TextureAtlasMgr;

enum : int32_t { kSlotFree = 0, kSlotReading = 1, kSlotLoaded = 2 };
enum : int32_t { kPendingNone = 0, kPendingLoad = 1, kPendingCopy = 2, kPendingKeep = 3 };

struct DtmSlot {
    int32_t m_nState = kSlotFree;
    uint32_t m_uSize = 0;
    int32_t m_nFormat = 0;
    int32_t m_nTexture = -1;
    float m_fPriority = 0.0f;
    int32_t m_nDevice = -1;
    int32_t m_nRead = -1;
    uint32_t m_uNotBefore = 0;  // ms since start before which another texture may not take it
    int32_t m_nPending = kPendingNone;
    int32_t m_nPendingArg = -1;  // texture to load or slot to copy from
    float m_fPendingPriority = 0.0f;
};

struct DtmRequest {
    float m_fWanted = -1.0f;  // -1: not requested this frame
    int32_t m_nSlotKind = 0;
};

struct DtmSortedRequest {
    TextureId m_nTexture;
    float m_fPriority;
    int32_t m_nSlotKind;
};

// Priority boost (scripts see percent), the smallest useful slot size (half DTM.MinSlotSize),
// the restart flag and the bytes of slot textures created since the last start.
extern float g_fDtmPriorityBoost;
extern uint32_t g_uDtmSmallestSize;
extern bool g_bDtmRestartRequested;
extern uint64_t g_uDtmSlotBytes;
// Asks the scene for the materials of a forced high-resolution object (by handle) and offers
// them with RequestMaterialTextures; null until the scene renderer exists.
extern void (*g_pfnRequestObjectTextures)(uint32_t uObject);
// The debug slot view's drawing: a filled and a framed rectangle (ARGB), a texture drawn in a
// rectangle, and a text. The defaults stand for a process that cannot draw them: nothing drawn.
class IDtmSlotView {
public:
    virtual ~IDtmSlotView() = default;
    virtual void FillRect(const TAV::Box& box, uint32_t uArgb);
    virtual void FrameRect(const TAV::Box& box, uint32_t uArgb);
    virtual void DrawTexture(const TAV::Box& box, int32_t nDevice);
    virtual void DrawText(const TAV::Box& box, const char* szText, uint32_t uArgb);
};
// The drawing in use; null puts the defaults back. Whoever sets it must outlive the setting.
void SetDtmSlotView(IDtmSlotView* pView);
IDtmSlotView& GetDtmSlotView();
// Whether a drawing other than the defaults is set.
bool HasDtmSlotView();

// Everything but the lending and the forced set runs under the texture-manager lock. A
// statistics source (priority 1100) whose report is empty.
class CDynamicTextureManager : public TAV::StatsSender, public TAV::ILentHeap {
public:
    CDynamicTextureManager(CTextureLowLevel* pTable, TextureAtlasMgr* pFallback);
    ~CDynamicTextureManager() override;
    uint32_t Report(float, uint32_t, int32_t, char*, uint32_t) override { return 0; }

    // Cancels reads, releases every slot texture and splits the budget again.
    void Start();
    void Update();
    void BeginFrame();
    // Raises the texture's request when fPriority is higher than this frame's.
    void Request(TextureId nId, float fPriority, int32_t nSlotKind);
    // The texture leaves its slots at the next update (once its read has ended).
    void Release(TextureId nId);
    int32_t GetDeviceTexture(TextureId nId);
    TextureRemap GetTextureRemap(TextureId nId);
    void FreeAllSlots();
    void CancelAllReads();
    void AddForcedHiRes(uint32_t uObject);
    void RemoveForcedHiRes(uint32_t uObject);
    // The slot view: the slots of one size in a grid of cells inside the box.
    void DrawSlots(const TAV::Box& box, uint32_t uSize);

    // The slot size a priority wants for a texture of width uWidth, with the cap of nSlotKind.
    static uint32_t WantedSlotSize(float fPriority, uint32_t uWidth, int32_t nSlotKind);

    // Lending. Requests come from the game thread and are served by ServeMemoryRequests once per
    // rendered frame.
    void RequestMemoryYield(int32_t nBytes);
    void RequestMemoryReclaim();
    bool IsMemoryYielded();
    void ServeMemoryRequests();
    void* AllocLent(size_t uBytes);
    bool FreeLent(void* p);
    bool IsLent(const void* p);
    // Large script blocks go to the lent heap while installed (ORB::SetLuaLargeBlockHeap).
    void UseAsLuaAllocator(bool bOn);
    // The blocks of the lent heap in use.
    size_t CountLentBlocks();
    // TAV::ILentHeap, for packs mounted "in_dtm".
    void* Allocate(uint32_t uSize) override { return AllocLent(uSize); }
    bool Free(void* p) override { return FreeLent(p); }
    bool Contains(const void* p) override { return IsLent(p); }
    // The region that may be lent; the engine never assigns one (tests do).
    void SetLendingRegion(void* pBase, size_t uSize);
    // The heap with its region while yielded (else null), and the lock its users take.
    void GetLentHeap(uint8_t*& pStart, size_t& uSize, TAV::tlsf_t& hHeap, std::recursive_mutex*& pLock);

    // Milliseconds since start; tests inject their own clock.
    void SetClock(uint32_t (*pfnClock)())
    {
        m_pfnClock = pfnClock;
        m_uDecayClock = Now();
    }

    // Read access for the script table and the tests.
    const std::vector<DtmSlot>& Slots() const { return m_Slots; }
    const std::map<uint32_t, std::vector<int32_t>>& Pools() const { return m_Pools; }
    int32_t GetResidentSlot(TextureId nId) const;
    int32_t GetLoadingSlot(TextureId nId) const;
    const DtmRequest* GetRequest(TextureId nId) const;
    bool IsWhiteTextures() const { return m_bWhite; }
    void SetWhiteTextures(bool bOn) { m_bWhite = bOn; }
    CTextureLowLevel& Table() { return *m_pTable; }

private:
    uint32_t Now() const { return m_pfnClock(); }
    void AddSlot(uint32_t uSize, int32_t nFormat);
    void FreeSlot(int32_t nSlot);
    void ResetSlot(DtmSlot& slot);
    void PollSlot(int32_t nSlot);
    void Decay();
    int32_t AssignSlot(TextureId nId, float fPriority, uint32_t uSize, int32_t nFormat, uint32_t uNow, int32_t nSource);
    bool StartLoad(int32_t nSlot, TextureId nId);
    void MoveTexture(int32_t nFrom, int32_t nTo);
    void FinishPending(int32_t nSlot);
    int32_t& Resident(TextureId nId);
    int32_t& Loading(TextureId nId);
    DtmRequest& RequestEntry(TextureId nId);
    void Yield();
    void Reclaim();

    CTextureLowLevel* m_pTable;
    TextureAtlasMgr* m_pFallback;
    std::map<uint32_t, std::vector<int32_t>> m_Pools;
    std::vector<DtmRequest> m_Requests;
    std::vector<int32_t> m_Resident;
    std::vector<int32_t> m_Loading;
    std::vector<bool> m_Visited;
    std::vector<DtmSlot> m_Slots;
    std::vector<DtmSortedRequest> m_Sorted;
    std::vector<TextureId> m_ReleaseList;
    std::mutex m_ForcedLock;
    std::set<uint32_t> m_ForcedHiRes;  // under m_ForcedLock
    uint32_t m_uDecayClock = 0;
    bool m_bWhite = false;
    uint32_t (*m_pfnClock)();

    // Lending; the lent heap's own lock guards the heap and the region.
    std::recursive_mutex m_LendLock;
    uint8_t* m_pRegion = nullptr;
    size_t m_uRegionSize = 0;
    size_t m_uPendingYield = 0;
    bool m_bPendingReclaim = false;
    TAV::tlsf_t m_hLentHeap = nullptr;
};

extern CDynamicTextureManager* g_pDynamicTextureManager;

}  // namespace GX
