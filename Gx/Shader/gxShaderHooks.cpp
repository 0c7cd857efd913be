// The default engine hooks of effect binding: the session's clocks and textures by name from the texture manager.
#include "Gx/Shader/gxShaderHooks.h"

#include "Gx/Assets/gxTextureManager.h"
#include "Orb/World/GameSession.h"

namespace GX {

namespace {
IShaderEngineHooks g_DefaultHooks;
IShaderEngineHooks* g_pHooks = &g_DefaultHooks;
}  // namespace

int32_t IShaderEngineHooks::GetRenderTime() { return ORB::g_pGameSession ? ORB::g_pGameSession->GetRealTime() : 0; }
int32_t IShaderEngineHooks::GetGameTime() { return ORB::g_pGameSession ? ORB::g_pGameSession->GetGameTime() : 0; }
int32_t IShaderEngineHooks::GetEngineTexture(EngineTexture) { return -1; }
ShaderTexture IShaderEngineHooks::LookUpTexture(const char* szName)
{
    ShaderTexture texture;
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (!g_pTextureManager)
        return texture;
    // Read asynchronously: until the texture is there the caller gets the fallback and asks again.
    const TextureId nId = g_pTextureManager->GetTexture(szName, kResidencyAsync);
    texture.m_nDevice = g_pTextureManager->GetDeviceTexture(nId);
    texture.m_Remap = g_pTextureManager->GetTextureRemap(nId);
    return texture;
}
int32_t IShaderEngineHooks::GetWindIntensity() { return 0; }
int32_t IShaderEngineHooks::GetWaterLevel() { return 0; }

IShaderEngineHooks& GetShaderEngineHooks() { return *g_pHooks; }
void SetShaderEngineHooks(IShaderEngineHooks* pHooks) { g_pHooks = pHooks ? pHooks : &g_DefaultHooks; }

}  // namespace GX
