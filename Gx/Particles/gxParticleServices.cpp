// The particle-system definitions as the world model reaches them through its services record.
#include "Gx/Particles/gxParticleServices.h"

#include "Gx/Particles/gxParticleSystemDef.h"
#include "Gx/Shader/gxShaderHooks.h"

namespace GX {

static_assert(kParEternal == ORB::kParticlesEternal && kParVanishing == ORB::kParticlesVanishing &&
              kParGameTimeAnimated == ORB::kParticlesGameTimeAnimated);

bool ParticleServices::FindParticleSystem(TAV::StrID name, uint32_t& uFlags)
{
    const ParticleSystemDef* pDef = FindParticleSystemDef(name);
    if (!pDef)
        return false;
    uFlags = pDef->m_flags;
    return true;
}

int32_t ParticleServices::GetFrameTime(bool bGameClock)
{
    IShaderEngineHooks& hooks = GetShaderEngineHooks();
    return bGameClock ? hooks.GetGameTime() : hooks.GetRenderTime();
}

ORB::IParticleServices& GetParticleServices()
{
    static ParticleServices s_services;
    return s_services;
}

}  // namespace GX
