// The application shell's configuration variables, the ones read only by the scripts included.
#include "Shell/appConfigVars.h"

#include "Tav/Core/crDebug.h"

namespace ORB {

LuaBool g_bIsSafeMode("config.IsSafeMode", nullptr, false, false);
LuaStr g_sVideoDriverError("You need a supported DX9-compatible video card with a recent driver to play this game. Check our web site for a list of supported chipsets.",
    "config.VideoDriverError", nullptr);
LuaInt g_nHandlePoolSize("config.HandlePoolSize", nullptr, 501000, false);
LuaInt g_nAsyncHandles("config.AsyncHandles", nullptr, 500000, false);
LuaInt g_nObjectPoolMem("config.ObjectPoolMem", nullptr, 15000, false);
LuaInt g_nRunUnfocused("config.RunUnfocused", nullptr, 0, false);

namespace {
// Read only by the scripts.
LuaBool g_bLuaConsole("LuaConsole", nullptr, false, false);
LuaInt g_nSoundListenerMinUpdatePeriod("config.SoundListenerMinUpdatePeriod", nullptr, 10, false);
LuaInt g_nSoundEnabled("config.SoundEnabled", nullptr, 1, false);
LuaInt g_nCursorClipping("config.CursorClipping", nullptr, 1, false);
LuaInt g_nPixCaptureThread("gx.PixCaptureThread", nullptr, 0, false);
// No engine code reads it and this build reports crashes to no web site.
LuaStr g_sCrashURL("", "config.CrashURL", nullptr);

TAV::LogCategory g_LogConsoleInput("ConsoleInput", 5);
TAV::LogCategory g_LogConsole("Console", 5);
}  // namespace

}  // namespace ORB
