// Object methods over the custom-data block (ten slots of integers or texts and the custom string) and the user data of game objects.
#pragma once

#include <cstdint>

#include "lauxlib.h"

struct lua_State;

namespace ORB {

struct ComponentCustomData;

// The text slot i of the block holds (as SetCustomDataString left it); null for a slot holding
// an integer, another slot or no block. Texts live as long as the process.
const char* GetCustomDataText(const ComponentCustomData* pData, int32_t i);
// Makes slot i hold the text and marks it changed, as SetCustomDataString does; nothing for
// another slot or no block.
void SetCustomDataText(ComponentCustomData* pData, int32_t i, const char* szText);
// The bits of the changed word that say what changed (the custom string, each slot), without
// the bits that say which slots hold texts.
constexpr uint32_t kCustomDataChangedMask = 0x7FF;

// The lines this file adds to g_CObjectFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectCustomDataMethods[];

// Each reports "ORB::l_<script name>: <reason>" for a bad argument list and answers nil. Slots
// are 0..9; other slots and objects without the block change nothing.
// The slot's integer; 0 for another slot, a slot holding a text or an object without the block.
//   GetCustomData
// Makes the slot an integer again.
//   SetCustomData
// The slot's text; "" when it holds none or for another slot; the number 0 without the block.
//   GetCustomDataString, SetCustomDataString
// The custom string; "" without the block.
//   GetCustomString, SetCustomString
// The 16-bit user data of every object; SetUserData keeps the low 16 bits.
//   GetUserData, SetUserData

}  // namespace ORB
