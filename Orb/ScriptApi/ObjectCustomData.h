// Object methods over the custom-data block (ten slots of integers or texts and the custom string) and the user data of game objects.
#pragma once

struct lua_State;

namespace ORB {

// Each reports "ORB::l_<script name>: <reason>" for a bad argument list and answers nil. Slots
// are 0..9; other slots and objects without the block change nothing.
// The slot's integer; 0 for another slot, a slot holding a text or an object without the block.
int l_GetCustomData(lua_State* L);
// Makes the slot an integer again.
int l_SetCustomData(lua_State* L);
// The slot's text; "" when it holds none or for another slot; the number 0 without the block.
int l_GetCustomDataString(lua_State* L);
int l_SetCustomDataString(lua_State* L);
// The custom string; "" without the block.
int l_GetCustomString(lua_State* L);
int l_SetCustomString(lua_State* L);
// The 16-bit user data of every object; SetUserData keeps the low 16 bits.
int l_GetUserData(lua_State* L);
int l_SetUserData(lua_State* L);

}  // namespace ORB
