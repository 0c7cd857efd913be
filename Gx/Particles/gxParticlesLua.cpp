// The renderer's particle script functions: reloading the definitions and asking for one by name.
#include "Gx/Particles/gxParticlesLua.h"

#include "Gx/Particles/gxParticleSystemDef.h"

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/EntityArgs.h"
#include "lauxlib.h"

namespace GX {

void ParReload(std::optional<const char*> name)
{
    ReloadParticleSystems(name ? *name : nullptr);
}

bool IsParticleSystem(const char* szName)
{
    return FindParticleSystemDef(TAV::StrID(szName)) != nullptr;
}

using GxLabels = ORB::LuaLabels<"GX::l_">;

const luaL_Reg g_ParticlesLuaLib[] = {
    // No argument or one name; a call with more is refused rather than reloading its first name.
    ORB::LuaBindAtMost<"ParticlesReload", ParReload, "GX::l_ParReload", ORB::LuaNeutral::Nothing, 1>,
    GxLabels::Fn<"IsParticleSystem", IsParticleSystem, ORB::LuaNeutral::False>,
    {nullptr, nullptr},
};

void LuaRegisterParticles(lua_State* L)
{
    ORB::LuaRegisterGlobals(L, g_ParticlesLuaLib);
}

}  // namespace GX
