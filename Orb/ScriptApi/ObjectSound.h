// Object methods that start, change and stop the sound a game object plays.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs; the script functions they bind are described below
// by name.
extern const luaL_Reg g_ObjectSoundMethods[];

// (obj, sound, kind [, volume = 1000 [, fade = 0 [, loop = false]]]) when the third argument is a
// text, else (obj, sound [, volume = 1000 [, fade = 0]]): a sound preset, or a file of the sound
// kind. Only cfAudible objects play. A bad argument list answers the text "bad params" without a
// report.
int l_SetSound(lua_State* L);
// SetSoundVolume (obj, volume [, fade = 0]): kept in the sound state and applied at once to a
// playing sound.
// StopSound (obj [, fade = 0]): fades a playing sound out, then the object has no sound.

}  // namespace ORB
