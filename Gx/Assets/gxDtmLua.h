// The dynamic texture manager's configuration variables and its script table "DTM".
#pragma once
#include <cstdint>

struct lua_State;

namespace GX {

// The current values of the "DTM." variables, read by the manager every time it needs them.
// Level L is the slot size 4096 >> L; kind is a material slot (0 to 9).
namespace DtmConfig {
int32_t MaxSlotSize();
int32_t MinSlotSize();
int32_t VideoMemory();
int32_t Dxt1Percent();
int32_t SlotWeight(int32_t nLevel);
int32_t Dxt1PerLevel(int32_t nLevel);
int32_t MaxActiveLoads();
int32_t NumActiveLoads();
void SetNumActiveLoads(int32_t n);
bool Suspend();
bool ForceFallbacks();
bool ForceErrorTextures();
int32_t ReloadDelayMs();
float DecayFactor();
int32_t OverridePriorityThreshold();
int32_t Cap(int32_t nSlotKind);
bool EvictManagedAtCreate();
}  // namespace DtmConfig

// The dump request of DebugDumpTexture, discarded at the next frame start.
struct DtmDumpRequest {
    bool m_bPending = false;
    int32_t m_nTexture = 0;
    const char* m_szFirst = nullptr;
    const char* m_szSecond = nullptr;
};
extern DtmDumpRequest g_DtmDumpRequest;

// Registers the global table "DTM" (18 functions).
void LuaRegisterDtm(lua_State* L);

}  // namespace GX
