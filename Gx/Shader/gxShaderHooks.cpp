// The default engine hooks of effect binding: the session's clocks and no textures.
#include "Gx/Shader/gxShaderHooks.h"

#include "Orb/World/GameSession.h"

namespace GX {

namespace {
IShaderEngineHooks g_DefaultHooks;
IShaderEngineHooks* g_pHooks = &g_DefaultHooks;
}  // namespace

int32_t IShaderEngineHooks::GetRenderTime() { return ORB::g_pGameSession ? ORB::g_pGameSession->GetRealTime() : 0; }
int32_t IShaderEngineHooks::GetGameTime() { return ORB::g_pGameSession ? ORB::g_pGameSession->GetGameTime() : 0; }
int32_t IShaderEngineHooks::GetEngineTexture(EngineTexture) { return -1; }
ShaderTexture IShaderEngineHooks::LookUpTexture(const char*) { return ShaderTexture(); }
int32_t IShaderEngineHooks::GetWindIntensity() { return 0; }
int32_t IShaderEngineHooks::GetWaterLevel() { return 0; }

IShaderEngineHooks& GetShaderEngineHooks() { return *g_pHooks; }
void SetShaderEngineHooks(IShaderEngineHooks* pHooks) { g_pHooks = pHooks ? pHooks : &g_DefaultHooks; }

}  // namespace GX
