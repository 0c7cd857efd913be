// The application shell's configuration variables that engine code reads.
#pragma once
#include "Orb/Script/luaConfigVars.h"

namespace ORB {

extern LuaBool g_bIsSafeMode;             // config.IsSafeMode
extern LuaStr g_sVideoDriverError;        // config.VideoDriverError
extern LuaInt g_nHandlePoolSize;          // config.HandlePoolSize
extern LuaInt g_nAsyncHandles;            // config.AsyncHandles
extern LuaInt g_nObjectPoolMem;           // config.ObjectPoolMem, kilobytes
extern LuaInt g_nRunUnfocused;            // config.RunUnfocused

}  // namespace ORB
