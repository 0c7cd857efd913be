// The application shell's configuration variables that engine code reads.
#pragma once
#include "Orb/Script/luaConfigVars.h"

namespace ORB {

extern LuaBool g_bIsSafeMode;             // config.IsSafeMode
extern LuaStr g_sCriticalErrorTitle;      // config.CriticalErrorTitle
extern LuaStr g_sCriticalErrorText;       // config.CriticalErrorText ("%s1": the error code)
extern LuaStr g_sVideoDriverError;        // config.VideoDriverError
extern LuaStr g_sDirectXError;            // config.DirectXError
extern LuaStr g_sVideoModeError;          // config.VideoModeError
extern LuaInt g_nHandlePoolSize;          // config.HandlePoolSize
extern LuaInt g_nAsyncHandles;            // config.AsyncHandles
extern LuaInt g_nObjectPoolMem;           // config.ObjectPoolMem, kilobytes
extern LuaInt g_nRunUnfocused;            // config.RunUnfocused

}  // namespace ORB
