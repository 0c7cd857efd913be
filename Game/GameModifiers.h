// The game's modifier functions for scripts: _ApplyModifier and CreateApplyModifier.
#pragma once

struct lua_State;

// Sets the globals _ApplyModifier and CreateApplyModifier on L.
void OpenModifierLib(lua_State* L);
