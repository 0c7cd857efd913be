// The renderer's particle script functions: ParticlesReload and IsParticleSystem.
#pragma once

#include <optional>

struct lua_State;

namespace GX {

// Reloads the named system, or every system when no name is given.
void ParReload(std::optional<const char*> name);
// Whether a system of that name is loaded.
bool IsParticleSystem(const char* szName);

int l_ParReload(lua_State* L);
int l_IsParticleSystem(lua_State* L);

// Registers both as globals; part of the renderer's registration step.
void LuaRegisterParticles(lua_State* L);

}  // namespace GX
