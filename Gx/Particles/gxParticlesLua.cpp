// The renderer's particle script functions: reloading the definitions and asking for one by name.
#include "Gx/Particles/gxParticlesLua.h"

#include "Gx/Particles/gxParticleSystemDef.h"

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaState.h"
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

// No argument or one name; a call with more is refused rather than reloading its first name.
int l_ParReload(lua_State* L)
{
    if (lua_gettop(L) > 1)
        return ORB::LuaFail(L, "GX::l_ParReload", ORB::g_szLuaArgMismatch, ORB::LuaNeutral::Nothing);
    return ORB::LuaBinding<ParReload, "GX::l_ParReload", ORB::LuaNeutral::Nothing>(L);
}

int l_IsParticleSystem(lua_State* L)
{
    return ORB::LuaBinding<IsParticleSystem, "GX::l_IsParticleSystem", ORB::LuaNeutral::False>(L);
}

const luaL_Reg g_ParticlesLuaLib[] = {
    {"ParticlesReload", l_ParReload},
    {"IsParticleSystem", l_IsParticleSystem},
    {nullptr, nullptr},
};

void LuaRegisterParticles(lua_State* L)
{
    ORB::LuaRegisterGlobals(L, g_ParticlesLuaLib);
}

}  // namespace GX
