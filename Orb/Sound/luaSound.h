// The sound script library (23 globals and const.MaxVolume), the clock globals, and the sound-durations record walk.
#pragma once
#include <cstdint>
#include <functional>

struct lua_State;

namespace ORB {

// Registers the sound functions as globals and sets const.MaxVolume = 1000.
void LuaRegisterSound(lua_State* L);
// Registers GetPreciseTicks and IsShuttingDown.
void LuaRegisterClock(lua_State* L);

// Walks the records of a durations file (a zero-terminated name, then a little-endian int32 of
// ms), handing each to fn; a name that begins with szLanguage (compared without regard to case)
// is handed as "CurrentLanguage" followed by the rest. A cut final record ends the walk.
void WalkSoundDurations(const uint8_t* pData, uint32_t uSize, const char* szLanguage,
                        const std::function<void(const char* szName, int32_t nMs)>& fn);

}  // namespace ORB
