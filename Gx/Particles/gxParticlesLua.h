// The renderer's particle script functions: ParticlesReload and IsParticleSystem.
#pragma once

#include <optional>

struct lua_State;
struct luaL_Reg;

namespace GX {

// Reloads the named system, or every system when no name is given.
void ParReload(std::optional<const char*> name);
// Whether a system of that name is loaded.
bool IsParticleSystem(const char* szName);

// Both lines, ending with {nullptr, nullptr}; the renderer's opener registers them.
extern const luaL_Reg g_ParticlesLuaLib[];
// Registers both as globals (hosts without the renderer's opener).
void LuaRegisterParticles(lua_State* L);

}  // namespace GX
