// The Windows test build's engine hooks of effect binding: no session, texture manager or objects, so the clocks read 0, no texture is found and object values are the defaults.
#include "Gx/Shader/gxShaderHooks.h"

namespace GX {

namespace {
IShaderEngineHooks g_DefaultHooks;
IShaderEngineHooks* g_pHooks = &g_DefaultHooks;
}  // namespace

int32_t IShaderEngineHooks::GetRenderTime() { return 0; }
int32_t IShaderEngineHooks::GetGameTime() { return 0; }
int32_t IShaderEngineHooks::GetEngineTexture(EngineTexture) { return -1; }
ShaderTexture IShaderEngineHooks::LookUpTexture(const char*) { return ShaderTexture(); }
int32_t IShaderEngineHooks::GetWindIntensity() { return 0; }
int32_t IShaderEngineHooks::GetWaterLevel() { return 0; }

IShaderEngineHooks& GetShaderEngineHooks() { return *g_pHooks; }
void SetShaderEngineHooks(IShaderEngineHooks* pHooks) { g_pHooks = pHooks ? pHooks : &g_DefaultHooks; }

}  // namespace GX
