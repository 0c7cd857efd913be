// The texture manager: registration and residency modes, device-texture fallbacks, releases across threads, and start-up of the texture table.
#include "Gx/Assets/gxTextureManager.h"

#include <climits>
#include <cstring>
#include <string>

#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxTextureAtlas.h"
#include "Orb/Script/luaConfigVars.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crDefaultedSlot.h"
#include "Tav/FS/fsFileOps.h"

namespace GX {

// Hands out texture ids by name and decides at each use which device texture stands behind an id:
// a dynamic slot, an atlas page, the texture's own, or the default. The record's residency mode
// steers that choice, and the remap query follows the same branches so that coordinates fit the
// bound texture. The table, both atlases and the dynamic manager are shared state under one
// recursive lock, which lets public operations call each other. Releases from other threads, or
// for textures still being read, are queued, and Update retries them on the render thread.
// InitTextures must run before the manager is used.
std::recursive_mutex g_TextureManagerLock;
TextureManager* g_pTextureManager = nullptr;
TextureId g_nDefaultTexture = -1;
bool g_bTextureReloadRequested = false;
bool g_bUIRectsLoaded = false;

void IUIRectLoader::Load(const char*) {}

// Constant-initialised, so setting a loader does not depend on the order of static construction.
static constinit TAV::DefaultedSlot<IUIRectLoader> g_UIRectLoader;

void SetUIRectLoader(IUIRectLoader* pLoader) { g_UIRectLoader.Set(pLoader); }
IUIRectLoader& GetUIRectLoader() { return g_UIRectLoader.Get(); }
bool HasUIRectLoader() { return g_UIRectLoader.IsSet(); }

int32_t DeviceTextureOf(TextureId nId)
{
    return nId != -1 && g_pTextureManager ? g_pTextureManager->GetDeviceTexture(nId) : -1;
}

namespace {

// The weights of the first seven material slots, in percent.
ORB::LuaInt g_nDtmDiffusePriority("gx.DtmDiffusePriority", nullptr, 100, false);
// Like its neighbours, read anew by each BeginFrame, so a change takes effect with the next one.
// At 0 or below the slot is no longer offered by RequestMaterialTextures.
ORB::LuaInt g_nDtmNormalPriority("gx.DtmNormalPriority", nullptr, 80, false);
ORB::LuaInt g_nDtmGlossPriority("gx.DtmGlossPriority", nullptr, 50, false);
ORB::LuaInt g_nDtmColorizationPriority("gx.DtmColorizationPriority", nullptr, 90, false);
ORB::LuaInt g_nDtmEnvMaskPriority("gx.DtmEnvMaskPriority", nullptr, 80, false);
ORB::LuaInt g_nDtmAOPriority("gx.DtmAOPriority", nullptr, 80, false);
ORB::LuaInt g_nDtmSIPriority("gx.DtmSIPriority", nullptr, 70, false);
ORB::LuaInt g_nDisableTextures("gx.DisableTextures", nullptr, 0, false);

// Applies to each side separately: 512 x 128 counts as small because of its height.
constexpr int32_t kSmallestDynamicSide = 256;

// Channel-0 and channel-1 define bits of each material slot in the material word's low half.
constexpr uint32_t kSlotChannelBits[kMaterialSlotCount][2] = {
    {0x1, 0x100000}, {0x2, 0x4},   {0x8, 0x10},    {0x800, 0}, {0x400, 0x80000},
    {0x20, 0x40},    {0x80, 0x100}, {0x1000000, 0}, {0x2000000, 0}, {0x4000, 0},
};
// Tested against the material's m_uFlags, not against the define word the table above belongs to.
constexpr uint32_t kMaterialDtmDisable = 0x40000;

}  // namespace

bool IsRenderThread()
{
    return GX::g_nRenderThreadId.load(std::memory_order_acquire) == PLAT::GetCurrentThreadId();
}

// The table comes first because both atlases and the dynamic manager keep working on it, and the
// fallback atlas precedes the dynamic manager that receives it. Weights stay at 1 until the first
// BeginFrame with the dynamic manager on.
TextureManager::TextureManager(bool bDynamic) : m_bDynamic(bDynamic)
{
    for (float& f : m_afWeights)
        f = 1.0f;
    m_pTable = new CTextureLowLevel();
    m_pUIAtlas = new TextureAtlasMgr(m_pTable);
    m_pFallbackAtlas = new TextureAtlasMgr(m_pTable);
    m_pDtm = new CDynamicTextureManager(m_pTable, m_pFallbackAtlas);
}

TextureManager::~TextureManager()
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    // Reverse order of construction, so nothing is deleted while an object built on it still
    // exists.
    delete m_pDtm;
    delete m_pFallbackAtlas;
    delete m_pUIAtlas;
    delete m_pTable;
}

TextureId TextureManager::GetTexture(const char* szName, uint8_t uMode)
{
    // The empty test has to precede the last-character test, which would otherwise index before
    // the string.
    if (!szName || !*szName || szName[strlen(szName) - 1] == '/')
        return -1;
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (uMode == kResidencyDynamic && !m_bDynamic)
        uMode = kResidencyAsync;
    const TAV::StrID name(szName);
    TextureId nId = m_pTable->Find(name);
    // The mode is passed on only when the name is new; a known name keeps the mode in its record,
    // whatever this caller asks for.
    if (nId == -1)
        nId = m_pTable->Add(name, uMode);
    TextureRecord& r = m_pTable->Record(nId);
    // Files of a format that cannot be read level by level load whole.
    if (r.m_uMode != kResidencyWhole &&
        ((r.m_uFormat != kNoTextureFormat && !IsReadByLevels(r.m_uFormat)) || r.m_uKind == kTexFileTga))
        r.m_uMode = kResidencyWhole;
    // Changes the record for good, so a small dynamic texture registered before the fallback atlas
    // has its entry stays asynchronous. Load the atlases before registering such textures.
    if (r.m_uMode == kResidencyDynamic && !m_pFallbackAtlas->HasEntry(nId) &&
        (r.m_uWidth < kSmallestDynamicSide || r.m_uHeight < kSmallestDynamicSide))
        r.m_uMode = kResidencyAsync;
    return nId;
}

// Reads the handle as it stands and starts no load, so the result is -1 as long as the default
// texture has no device texture.
int32_t TextureManager::DefaultDeviceTexture()
{
    return g_nDefaultTexture == -1 ? -1 : m_pTable->Record(g_nDefaultTexture).m_nDevice;
}

// Tries the sources in a fixed order: dynamic slot, interface atlas for records without a file,
// then the texture's own handle, loaded at once in mode 0 or through a read otherwise.
// GetTextureRemap tests in the same order; change both together, or a texture is sampled with
// another one's coordinates.
int32_t TextureManager::GetDeviceTexture(TextureId nId)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (nId < 0 || nId >= m_pTable->GetCount() || m_pTable->Record(nId).IsInvalid())
        return DefaultDeviceTexture();
    const TextureRecord& r = m_pTable->Record(nId);
    int32_t nDevice = -1;
    if (IsDynamic(r)) {
        nDevice = m_pDtm->GetDeviceTexture(nId);
    } else if (r.m_File.IsEmpty()) {
        nDevice = m_pUIAtlas->GetDeviceTexture(nId);
    } else if (r.m_uMode == kResidencyWhole) {
        if (r.m_nDevice == -1)
            m_pTable->LoadNow(nId);
        nDevice = m_pTable->Record(nId).m_nDevice;
    } else {
        // Both tests are needed: a handle means the texture is there, a read number means one is
        // already under way, and a second must not start.
        if (r.m_nDevice == -1 && r.m_nRead == -1) {
            const int32_t nRead = m_pTable->StartRead(nId, -1);
            m_pTable->Record(nId).m_nRead = nRead;
        }
        // Polls the read when on the render thread, so one that has just finished is used in this
        // same call. Returns directly, bypassing the default texture, because GetTextureRemap
        // answers for the fallback atlas in this state.
        if (GetLoadState(nId) == kLoadReading)
            return m_pFallbackAtlas->GetDeviceTexture(nId);
        nDevice = m_pTable->Record(nId).m_nDevice;
    }
    return nDevice == -1 ? DefaultDeviceTexture() : nDevice;
}

TextureRemap TextureManager::GetTextureRemap(TextureId nId)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (nId < 0 || nId >= m_pTable->GetCount())
        return TextureRemap();
    const TextureRecord& r = m_pTable->Record(nId);
    if (IsDynamic(r))
        return m_pDtm->GetTextureRemap(nId);
    if (r.m_File.IsEmpty())
        return m_pUIAtlas->GetRemap(nId);
    // The same condition under which GetDeviceTexture binds the fallback atlas; once the read
    // ends, both switch to the texture itself.
    if (r.m_uMode == kResidencyAsync && GetLoadState(nId) == kLoadReading)
        return m_pFallbackAtlas->GetRemap(nId);
    return TextureRemap();
}

TAV::Point TextureManager::GetTextureSize(TextureId nId)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (nId == -1)
        return TAV::Point(0, 0, INT_MAX);
    const TextureRecord& r = m_pTable->Record(nId);
    if (nId < m_pTable->GetCount() && r.m_File.IsEmpty()) {
        // Records without a file live in the interface atlas, which knows their size.
        const TAV::Point size = m_pUIAtlas->GetSize(nId);
        return TAV::Point(size.x, size.y, INT_MAX);
    }
    return TAV::Point(r.m_uWidth, r.m_uHeight, INT_MAX);
}

const char* TextureManager::GetTextureName(TextureId nId)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    return m_pTable->Record(nId).m_Name.c_str();
}

int32_t TextureManager::GetTextureFormat(TextureId nId)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    const uint8_t uFormat = m_pTable->Record(nId).m_uFormat;
    return nId == -1 || uFormat == kNoTextureFormat ? -1 : uFormat;
}

uint8_t TextureManager::GetLoadState(TextureId nId)
{
    if (nId < 0 || nId >= m_pTable->GetCount())
        return kLoadNone;
    TextureRecord& r = m_pTable->Record(nId);
    if (r.m_uMode != kResidencyAsync)
        return kLoadNone;
    // Other threads get the state stored by the last poll, which may lag behind the read.
    if (r.m_nRead != -1 && IsRenderThread()) {
        const int32_t nState = m_pTable->PollRead(r.m_nRead);
        TextureRecord& polled = m_pTable->Record(nId);
        polled.m_uLoadState = uint8_t(nState);
        // The read number is dropped once the read has ended, well or not, so it is not polled
        // again; later calls return the stored state.
        if (nState != kReadPending)
            polled.m_nRead = -1;
    }
    return m_pTable->Record(nId).m_uLoadState;
}

// Expects the manager lock to be held and nId to be a valid index. Dynamic textures are given back
// to their manager, a texture still being read is queued for Update, and anything else is freed at
// once.
void TextureManager::ReleaseOnRenderThread(TextureId nId)
{
    const TextureRecord& r = m_pTable->Record(nId);
    if (IsDynamic(r)) {
        m_pDtm->Release(nId);
        return;
    }
    if (r.m_uMode == kResidencyAsync && GetLoadState(nId) == kLoadReading) {
        // Taken inside the manager lock. Keep that order: code holding m_ReleaseLock must not go
        // on to take the manager lock.
        std::lock_guard<std::mutex> queue(m_ReleaseLock);
        m_ReleaseQueue.push_back(nId);
        return;
    }
    m_pTable->ReleaseDeviceTexture(nId);
}

void TextureManager::ReleaseTexture(TextureId nId)
{
    if (nId < 0)
        return;
    // Queues before touching the manager lock, so another thread does not wait here for a long
    // texture operation. The table is not consulted; the id is looked at when Update drains the
    // queue.
    if (!IsRenderThread()) {
        std::lock_guard<std::mutex> queue(m_ReleaseLock);
        m_ReleaseQueue.push_back(nId);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (nId < m_pTable->GetCount())
        ReleaseOnRenderThread(nId);
}

void TextureManager::ReleaseByName(const char* szName)
{
    if (!szName || !*szName)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    // Looks the name up without adding it, so releasing an unknown name creates no record.
    const TextureId nId = m_pTable->Find(TAV::StrID(szName));
    if (nId != -1)
        ReleaseTexture(nId);
}

// Clears only the caller's copy; the id stays bound to its name and GetTexture returns it again.
void TextureManager::ReleaseAndReset(TextureId& nId)
{
    if (nId != -1)
        ReleaseTexture(nId);
    nId = -1;
}

void TextureManager::Update()
{
    std::vector<TextureId> waiting;
    // Swapped out first because the loop pushes ids that must wait longer back into m_Waiting,
    // which would invalidate iterators over it.
    waiting.swap(m_Waiting);
    for (TextureId nId : waiting) {
        // Locked per id rather than around the loop, so other threads can get in between two
        // releases.
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        const TextureRecord& r = m_pTable->Record(nId);
        if (r.m_uMode == kResidencyAsync && r.m_nRead != -1 && GetLoadState(nId) == kLoadReading) {
            m_Waiting.push_back(nId);
            continue;
        }
        if (r.m_uMode != kResidencyAsync) {
            m_Waiting.push_back(nId);
            continue;
        }
        ReleaseTexture(nId);
    }
    std::vector<TextureId> queue;
    {
        // Held only for the swap. ReleaseTexture below may lock m_ReleaseLock again for a texture
        // still being read, and a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> guard(m_ReleaseLock);
        queue.swap(m_ReleaseQueue);
    }
    for (TextureId nId : queue) {
        if (nId == -1)
            continue;
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        const TextureRecord& r = m_pTable->Record(nId);
        // Still reading, so the id moves to the waiting list, which was already gone through
        // above; its next chance is the next Update.
        if (r.m_uMode == kResidencyAsync && GetLoadState(nId) == kLoadReading)
            m_Waiting.push_back(nId);
        else
            ReleaseTexture(nId);
    }
}

void TextureManager::SetDtmEnabled(bool bOn)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    // Slots are freed only on the change from on to off, while m_bDynamic still says on. Switching
    // on allocates nothing here; slots come with later requests.
    if (m_bDynamic && !bOn && m_pDtm)
        m_pDtm->FreeAllSlots();
    m_bDynamic = bOn;
}

void TextureManager::RaiseSlotPriority(TextureId nId, float fPriority, int32_t nSlot)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (nId != -1 && m_bDynamic && m_pDtm)
        m_pDtm->Request(nId, fPriority, nSlot);
}

void TextureManager::RequestMaterialTextures(const Material& material, float fDistance)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (!m_bDynamic || !m_pDtm || (material.m_uFlags & kMaterialDtmDisable))
        return;
    // The magnitude is used, so a negative scale gives the same term as its positive counterpart.
    const float fBase = std::abs(material.m_fTexDistanceScale) * fDistance;
    const uint32_t uWord = uint32_t(material.m_uDefines);
    for (int32_t k = 0; k < kMaterialSlotCount; ++k) {
        if (material.m_aTextures[k] == -1 || m_afWeights[k] <= 0.0f)
            continue;
        // A slot read through no channel is not stretched.
        float fStretch = 1.0f;
        // The first channel wins when both bits are set, and its stretch is used alone.
        if (uWord & kSlotChannelBits[k][0])
            fStretch = material.m_fStretchFactor1;
        else if (uWord & kSlotChannelBits[k][1])
            fStretch = material.m_fStretchFactor2;
        // With weight 0.8, distance scale 2, distance 10 and stretch 0.5, the request carries 0.8
        // x 20 x 0.5 = 8.
        m_pDtm->Request(material.m_aTextures[k], m_afWeights[k] * fBase * fStretch, k);
    }
}

void TextureManager::BeginFrame()
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (!m_bDynamic || !m_pDtm)
        return;
    m_pDtm->BeginFrame();
    // Slots 7 to 9 have no setting and keep this 1; the first seven are overwritten below.
    for (float& f : m_afWeights)
        f = 1.0f;
    const ORB::LuaInt* weights[] = {&g_nDtmDiffusePriority, &g_nDtmNormalPriority, &g_nDtmGlossPriority,
                                    &g_nDtmColorizationPriority, &g_nDtmEnvMaskPriority, &g_nDtmAOPriority,
                                    &g_nDtmSIPriority};
    // The order of the array is the slot order, so an entry must not be moved. A setting of 80
    // gives 0.8.
    for (size_t i = 0; i < sizeof(weights) / sizeof(weights[0]); ++i)
        m_afWeights[i] = float(weights[i]->m_nValue) / 100.0f;
}

void TextureManager::LoadAtlases(const char* szRoot)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    // A null root reads from the relative folders themselves.
    const std::string sRoot = szRoot ? szRoot : "";
    m_pUIAtlas->Clear();
    m_pUIAtlas->Load((sRoot + "Textures/FX/").c_str(), 0);
    // With the dynamic manager off, the fallback atlas keeps whatever it holds.
    if (m_bDynamic) {
        m_pFallbackAtlas->Clear();
        m_pFallbackAtlas->Load((sRoot + "Textures/Fallback/").c_str(), 2);
    }
    g_bTextureReloadRequested = false;
}

namespace {

// The manager's table reserves once the header caches are in.
class ManagerTableReserver final : public ITextureTableReserver {
public:
    void Reserve() override
    {
        // The reserver is static and can outlive the manager, hence the test.
        if (g_pTextureManager)
            g_pTextureManager->Table().Reserve();
    }
};

}  // namespace

void InitTextures(bool bDynamic)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    // A repeated call replaces the manager, and ids from the previous one must not be used with
    // the new one.
    delete g_pTextureManager;
    g_pTextureManager = new TextureManager(bDynamic);
    // Static because the slot keeps the pointer beyond this call.
    static ManagerTableReserver s_reserver;
    SetTextureTableReserver(&s_reserver);
    // The manager pointer must be set by now, since this call ends in the reserver, which reaches
    // the table through it. The headers also go in before the default texture is registered below.
    LoadTextureHeaderCaches("BinAssets/", g_pTextureManager->Table().Headers());
    g_nDefaultTexture = g_pTextureManager->GetTexture("CommonAssets/System/gold-master-error.dds", kResidencyWhole);
}

void ShutdownTextures()
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    delete g_pTextureManager;
    // Cleared under the lock so that DeviceTextureOf and AreTextureReadsDone take their paths for
    // a missing manager.
    g_pTextureManager = nullptr;
    SetTextureTableReserver(nullptr);
    g_nDefaultTexture = -1;
}

void LoadTextureHeaderCaches(const char* szFolder)
{
    // The header manager has no lock of its own. Records of names found again are replaced; names
    // absent from the folder's caches keep theirs.
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (g_pTextureManager)
        LoadTextureHeaderCaches(szFolder, g_pTextureManager->Table().Headers());
}

void LoadUIRects()
{
    for (const char* szFolder : {"UI/", "CommonAssets/UI/"}) {
        std::vector<std::string> files;
        TAV::FS::FindFiles(szFolder, files, "*.rect.tga", true);
        for (const std::string& sFile : files)
            GetUIRectLoader().Load(sFile.c_str());
    }
    // Set even when no file was found or only the default loader was there, so it tells that the
    // pass ran, not that rectangles exist.
    g_bUIRectsLoaded = true;
}

bool AreTextureReadsDone()
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    return !g_pTextureManager || g_pTextureManager->Table().AllReadsDone();
}

}  // namespace GX
