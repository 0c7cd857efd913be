// The dynamic texture manager's configuration variables, with the restart on a change of the budget split, and its script table "DTM".
#include "Gx/Assets/gxDtmLua.h"

#include <mutex>
#include <string>
#include <type_traits>

#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crDebug.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

// Holds the script variables that steer the dynamic texture slots, and the script functions that
// inspect or change them. The slot code reads the variables through DtmConfig at the moment of
// use, so a new load limit or decay factor works from the next read. A change to the slot sizes,
// weights, budget or format shares also raises g_bDtmRestartRequested, because the slots are
// reshaped only when Start rebuilds them. Script functions reach the manager through Dtm() and do
// nothing, or answer with neutral values, when there is none. Those that walk slots or texture
// records hold g_TextureManagerLock meanwhile.
DtmDumpRequest g_DtmDumpRequest;

namespace {

// Only raises a flag: Start clears it and reads the variables afresh, so several changes made
// before that cost one rebuild.
void OnSplitChanged(ORB::LuaVar&)
{
    g_bDtmRestartRequested = true;
}

// Both size limits are inclusive. With 256 and 2048 the split hands out slots of 2048, 1024, 512
// and 256.
ORB::LuaInt g_nMaxSlotSize("DTM.MaxSlotSize", OnSplitChanged, 2048, false);
ORB::LuaInt g_nMinSlotSize("DTM.MinSlotSize", OnSplitChanged, 256, false);
// In megabytes: Start multiplies it by 1048576 to get the byte budget.
ORB::LuaInt g_nVideoMemory("DTM.VideoMemory", OnSplitChanged, 100, false);
ORB::LuaInt g_nDefaultDxt1Percent("DTM.DefaultDxt1Percent", OnSplitChanged, 50, false);
// The DXT1 share, in percent, of a size's credit in the split; DXT5 gets the rest. It counts for
// sizes whose Dxt1PerLevel entry is -1.
ORB::LuaInt g_nDxt1Percent("DTM.Dxt1Percent", OnSplitChanged, 50, false);
ORB::LuaInt g_nMaxActiveLoads("DTM.MaxActiveLoads", nullptr, 2, false);
// An output rather than a setting: Update writes the number of loads under way here, and compares
// its own count with MaxActiveLoads, not this value.
ORB::LuaInt g_nNumActiveLoads("DTM.NumActiveLoads", nullptr, 0, false);
ORB::LuaInt g_nSuspend("DTM.Suspend", nullptr, 0, false);
ORB::LuaInt g_nEnableStatsRecord("DTM.EnableStatsRecord", nullptr, 0, false);
ORB::LuaInt g_nForceFallbacks("DTM.ForceFallbacks", nullptr, 0, false);
ORB::LuaInt g_nForceErrorTextures("DTM.ForceErrorTextures", nullptr, 0, false);
// How long a slot that has just begun a load is protected from being taken for another texture, in
// milliseconds.
ORB::LuaInt g_nReloadDelayMs("DTM.ReloadDelayMs", nullptr, 10000, false);
// Applied once per 200 ms to the priority of resident textures, so 0.95 leaves about 77 percent
// after one second.
ORB::LuaFloat g_fDecayFactor("DTM.DecayFactor", nullptr, 0.95f, false);
// A percentage of the newcomer's priority: at 40, a request of priority 500 may take a slot whose
// priority is 200 or less.
ORB::LuaInt g_nOverridePriorityThreshold("DTM.OverridePriorityThreshold", nullptr, 40, false);
// In material slot order, so a slot kind indexes them.
ORB::LuaInt g_anCaps[10] = {
    {"DTM.CapDiffuse", nullptr, 0, false},  {"DTM.CapNormal", nullptr, 0, false},  {"DTM.CapGloss", nullptr, 0, false},
    {"DTM.CapColorization", nullptr, 0, false}, {"DTM.CapEnvMask", nullptr, 0, false}, {"DTM.CapAO", nullptr, 0, false},
    {"DTM.CapSI", nullptr, 0, false},       {"DTM.CapMTMask", nullptr, 0, false},  {"DTM.CapSSMask", nullptr, 0, false},
    {"DTM.CapDissolve", nullptr, 0, false},
};
// In size order from 4096 down, so a level indexes them.
ORB::LuaInt g_anSlotWeights[6] = {
    {"DTM.SlotWeight_4096", OnSplitChanged, 0, false},   {"DTM.SlotWeight_2048", OnSplitChanged, 100, false},
    {"DTM.SlotWeight_1024", OnSplitChanged, 100, false}, {"DTM.SlotWeight_512", OnSplitChanged, 100, false},
    {"DTM.SlotWeight_256", OnSplitChanged, 100, false},  {"DTM.SlotWeight_128", OnSplitChanged, 0, false},
};
// -1 means the size follows DTM.Dxt1Percent; 0 is a real share and gives the size DXT5 slots only.
ORB::LuaInt g_anDxt1PerLevel[6] = {
    {"DTM.Dxt1PerLevel_4096", OnSplitChanged, -1, false}, {"DTM.Dxt1PerLevel_2048", OnSplitChanged, -1, false},
    {"DTM.Dxt1PerLevel_1024", OnSplitChanged, -1, false}, {"DTM.Dxt1PerLevel_512", OnSplitChanged, -1, false},
    {"DTM.Dxt1PerLevel_256", OnSplitChanged, -1, false},  {"DTM.Dxt1PerLevel_128", OnSplitChanged, -1, false},
};
// Render-target creation reads it too once render targets evict; the slots read it now.
ORB::LuaInt g_nEvictManagedAtCreate("gx.EvictManagedAtCreate", nullptr, 1, false);
TAV::LogCategory g_LogDtm("dbgDTMCat", 2);

// The functions whose arguments are not checked: whatever is passed is ignored.
template <auto pfn>
int Unchecked(lua_State* L)
{
    // The test is made at compile time, since a void call has no value to push; such functions
    // return no results to the script.
    if constexpr (std::is_void_v<decltype(pfn())>) {
        pfn();
        return 0;
    } else {
        return ORB::LuaPushResult(L, pfn());
    }
}

// Null while there is no texture manager or it has no dynamic part, so callers must test the
// result.
CDynamicTextureManager* Dtm()
{
    return g_pTextureManager ? g_pTextureManager->Dtm() : nullptr;
}

void Flush()
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (CDynamicTextureManager* pDtm = Dtm())
        pDtm->FreeAllSlots();
}

void Reset()
{
    // Frees nothing by itself: the slots stay as they are until the restart is carried out.
    g_bDtmRestartRequested = true;
}

void SetDebugTextures(const char* szMode)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    // Only the exact text "off" restores the real textures; other strings, "OFF" included, switch
    // the white ones on.
    if (CDynamicTextureManager* pDtm = Dtm())
        pDtm->SetWhiteTextures(std::string(szMode) != "off");
}

void Uncache(const char* szName)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    CDynamicTextureManager* pDtm = Dtm();
    if (!pDtm)
        return;
    const TextureId nId = g_pTextureManager->GetTexture(szName, kResidencyDynamic);
    // Release only queues the id. The slots are emptied in a later Update, once the texture is no
    // longer loading.
    if (nId != -1)
        pDtm->Release(nId);
}

void SetPriorityBoost(int32_t nPercent)
{
    // Turns percent into the factor WantedSlotSize multiplies priorities by: 150 becomes 1.5,
    // which asks for larger slots at the same priority.
    g_fDtmPriorityBoost = float(nPercent) * 0.01f;
}

int32_t GetPriorityBoost()
{
    return int32_t(g_fDtmPriorityBoost * 100.0f);
}

std::tuple<const char*, const char*> TexName(int32_t nId)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    // Answers two empty strings rather than nil, so a script can use both results without a check.
    if (!g_pTextureManager)
        return {"", ""};
    const TextureRecord& r = g_pTextureManager->Table().Record(nId);
    return {r.m_Name.c_str(), r.m_File.c_str()};
}

int32_t GetSlotLevels()
{
    int32_t nLevels = 0;
    // Counts sizes, not slots: 256 to 2048 gives 4. The 64-bit size lets the doubling pass a large
    // maximum without overflow, and the test for a positive size stops a minimum of 0 from looping
    // for ever.
    for (int64_t nSize = g_nMinSlotSize.m_nValue; nSize > 0 && nSize <= g_nMaxSlotSize.m_nValue; nSize *= 2)
        ++nLevels;
    return nLevels;
}

void Enable(bool bOn)
{
    if (g_pTextureManager)
        g_pTextureManager->SetDtmEnabled(bOn);
}

void CancelAllReads()
{
    // No lock is taken here because the manager's CancelAllReads takes it itself.
    if (CDynamicTextureManager* pDtm = Dtm())
        pDtm->CancelAllReads();
}

int l_RequestMemoryYield(lua_State* L)
{
    // lua_tointeger gives 0 for a missing or non-numeric argument, so a wrong call raises no
    // script error.
    if (CDynamicTextureManager* pDtm = Dtm())
        pDtm->RequestMemoryYield(int32_t(lua_tointeger(L, 1)));
    return 0;
}

bool MemoryYielded()
{
    CDynamicTextureManager* pDtm = Dtm();
    return pDtm && pDtm->IsMemoryYielded();
}

void RequestMemoryReclaim()
{
    if (CDynamicTextureManager* pDtm = Dtm())
        pDtm->RequestMemoryReclaim();
}

int l_TestMemoryAlloc(lua_State*)
{
    return 0;
}

void UseAsLuaAllocator(bool bOn)
{
    if (CDynamicTextureManager* pDtm = Dtm())
        pDtm->UseAsLuaAllocator(bOn);
}

std::optional<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>> GetTextureDebugInfo(int32_t nId)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    CDynamicTextureManager* pDtm = Dtm();
    if (!pDtm)
        return std::nullopt;
    const int32_t nSlot = pDtm->GetResidentSlot(nId);
    // A texture that is not resident reports slot -1 with size and priority 0, which makes its
    // wanted size 0 as well.
    const DtmSlot* pSlot = nSlot == -1 ? nullptr : &pDtm->Slots()[size_t(nSlot)];
    const int32_t nPriority = pSlot ? int32_t(pSlot->m_fPriority) : 0;
    // Reckoned as a diffuse texture from the whole-number priority, so it can differ from the size
    // Update picks for another slot kind.
    const uint32_t uWanted =
        CDynamicTextureManager::WantedSlotSize(float(nPriority), pDtm->Table().Record(nId).m_uWidth, kSlotDiffuse);
    // The per-texture statistics are never recorded.
    return std::make_tuple(nSlot, pSlot ? int32_t(pSlot->m_uSize) : 0, nPriority, int32_t(uWanted), 0, 0, 0);
}

int l_GetSlotUsage(lua_State* L)
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    CDynamicTextureManager* pDtm = Dtm();
    // The result is keyed by slot size, each entry a table of counts. The sizes are present even
    // without a manager, with zero counts.
    lua_newtable(L);
    for (int64_t nSize = g_nMinSlotSize.m_nValue; nSize > 0 && nSize <= g_nMaxSlotSize.m_nValue; nSize *= 2) {
        int32_t anCounts[6] = {};  // total, used, needed; DXT1 then DXT5
        if (pDtm) {
            const auto& slots = pDtm->Slots();
            for (size_t i = 0; i < slots.size(); ++i) {
                const DtmSlot& slot = slots[i];
                const int32_t f = slot.m_nFormat == kFormatDXT1 ? 0 : 1;
                if (slot.m_uSize == uint32_t(nSize)) {
                    ++anCounts[f];
                    // A slot counts as used only when it is the one its texture is drawn from; one
                    // still being read into, or holding a spare copy, does not.
                    if (slot.m_nTexture != -1 && pDtm->GetResidentSlot(slot.m_nTexture) == int32_t(i))
                        ++anCounts[2 + f];
                }
                // Counted under the size the texture wants, not the size it has: one in a 1024
                // slot whose priority now calls for 512 adds to the 1024 total and to the 512
                // need.
                if (slot.m_nTexture != -1 &&
                    CDynamicTextureManager::WantedSlotSize(slot.m_fPriority, pDtm->Table().Record(slot.m_nTexture).m_uWidth,
                                                           kSlotDiffuse) == uint32_t(nSize))
                    ++anCounts[4 + f];
            }
        }
        lua_newtable(L);
        static const char* const kFields[6] = {"TotalDxt1", "TotalDxt5", "UsedDxt1", "UsedDxt5", "NeededDxt1", "NeededDxt5"};
        for (int i = 0; i < 6; ++i) {
            lua_pushinteger(L, anCounts[i]);
            lua_setfield(L, -2, kFields[i]);
        }
        // The keys are sizes such as 256 and 512, so scripts must index by size or use pairs; the
        // length operator is of no use here.
        lua_rawseti(L, -2, int(nSize));
    }
    return 1;
}

void DebugDumpTexture(int32_t nId, const char* szFirst, const char* szSecond)
{
    // There is room for one request: a second call before it is discarded replaces the first.
    g_DtmDumpRequest = {true, nId, szFirst, szSecond};
}

using DtmLabels = ORB::LuaLabels<"GX::lua_dtm">;

// Entries made with Unchecked or written by hand ignore wrong arguments, the others go through the
// binder. The null pair at the end is what stops luaL_register.
const luaL_Reg kDtmLib[] = {
    {"Flush", Unchecked<Flush>},
    {"Reset", Unchecked<Reset>},
    ORB::LuaBind<"SetDebugTextures", SetDebugTextures, "GX::lua_dtmSetDebug", ORB::LuaNeutral::Nil>,
    DtmLabels::Fn<"Uncache", Uncache, ORB::LuaNeutral::Nil>,
    DtmLabels::Fn<"SetPriorityBoost", SetPriorityBoost, ORB::LuaNeutral::Nil>,
    {"GetPriorityBoost", Unchecked<GetPriorityBoost>},
    DtmLabels::Fn<"TexName", TexName, ORB::LuaNeutral::Nil>,
    {"GetSlotLevels", Unchecked<GetSlotLevels>},
    DtmLabels::Fn<"Enable", Enable, ORB::LuaNeutral::Nil>,
    {"CancelAllReads", Unchecked<CancelAllReads>},
    {"RequestMemoryYield", l_RequestMemoryYield},
    {"MemoryYielded", Unchecked<MemoryYielded>},
    {"RequestMemoryReclaim", Unchecked<RequestMemoryReclaim>},
    {"TestMemoryAlloc", l_TestMemoryAlloc},
    DtmLabels::Fn<"UseAsLuaAllocator", UseAsLuaAllocator, ORB::LuaNeutral::Nil>,
    DtmLabels::Fn<"GetTextureDebugInfo", GetTextureDebugInfo, ORB::LuaNeutral::Nil>,
    {"GetSlotUsage", l_GetSlotUsage},
    DtmLabels::Fn<"DebugDumpTexture", DebugDumpTexture, ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

}  // namespace

namespace DtmConfig {
int32_t MaxSlotSize() { return g_nMaxSlotSize; }
int32_t MinSlotSize() { return g_nMinSlotSize; }
int32_t VideoMemory() { return g_nVideoMemory; }
int32_t Dxt1Percent() { return g_nDxt1Percent; }
// The level is not checked and must be 0 to 5, as with Dxt1PerLevel.
int32_t SlotWeight(int32_t nLevel) { return g_anSlotWeights[nLevel]; }
int32_t Dxt1PerLevel(int32_t nLevel) { return g_anDxt1PerLevel[nLevel]; }
int32_t MaxActiveLoads() { return g_nMaxActiveLoads; }
int32_t NumActiveLoads() { return g_nNumActiveLoads; }
void SetNumActiveLoads(int32_t n) { g_nNumActiveLoads.Set(n); }
bool Suspend() { return g_nSuspend != 0; }
bool ForceFallbacks() { return g_nForceFallbacks != 0; }
bool ForceErrorTextures() { return g_nForceErrorTextures != 0; }
int32_t ReloadDelayMs() { return g_nReloadDelayMs; }
float DecayFactor() { return g_fDecayFactor; }
int32_t OverridePriorityThreshold() { return g_nOverridePriorityThreshold; }
// A kind outside 0 to 9 gives 0, which WantedSlotSize takes as no cap.
int32_t Cap(int32_t nSlotKind) { return nSlotKind >= 0 && nSlotKind < 10 ? g_anCaps[nSlotKind].m_nValue : 0; }
bool EvictManagedAtCreate() { return g_nEvictManagedAtCreate != 0; }
}  // namespace DtmConfig

void LuaRegisterDtm(lua_State* L)
{
    (void)g_LogDtm;
    (void)g_nDefaultDxt1Percent;
    (void)g_nEnableStatsRecord;
    luaL_register(L, "DTM", kDtmLib);
    // luaL_register leaves the library table on the stack; popping it returns the stack to the
    // caller as it was.
    lua_pop(L, 1);
}

}  // namespace GX
