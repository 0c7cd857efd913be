// The game's modifier functions for scripts: _ApplyModifier and CreateApplyModifier.
#pragma once
#include <cstdint>

struct lua_State;

// Sets the globals _ApplyModifier and CreateApplyModifier on L.
void OpenModifierLib(lua_State* L);

// Applies one modification record (the value at nRecord, with the fields named by the texts at
// nMulKey and nAddKey) to nValue: the percentage "mul" rounded half away from zero, then "add".
// A nil or false record leaves the value as it is.
int32_t ApplyModification(lua_State* L, int nRecord, int nMulKey, int nAddKey, int32_t nValue);
