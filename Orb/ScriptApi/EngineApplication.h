// Script functions of the application: its names, the window, the mouse cursor, directories, the render mode, the render engine and frames.
#pragma once

#include "lauxlib.h"

#include <cstdint>

struct lua_State;

namespace ORB {

// The lines this file adds to g_EngineExportFuncs and g_EntityExportFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_EngineApplicationExports[];
extern const luaL_Reg g_EngineApplicationEntityExports[];

//   GetAppId, GetAppName, IsViewerApp, IsFocused, IsFullScreen, GetRefreshRate, IsVSync, VirtualKeyboardHeight,
//   ShowVirtualKeyboard, SetMouseDeltaMode, ShowMouseCursor, HideMouseCursor, IsMouseCursorHidden, GetMouseCursor,
//   SetUIMouseCursor, SetAppMouseCursor, SetWaitMouseCursorFile, SetWaitMouseCursor, GetRenderFrame, GetFrameNo,
//   GetFrameMark, InitRenderEngine, PrecompileShaders, XboxDeviceSuspended, XboxDeviceSuspend, XboxDeviceResume,
//   RecreateRenderObjects, UpdateRenderEngineTime, InvalidateMinimap, InvalidateExploration, ReloadShadowBias

// GetWindowDim(): {width = w, height = h} of the back buffer.
int l_GetWindowDim(lua_State* L);

int l_SetupDirectories(lua_State* L);
int l_IsRenderModeChanging(lua_State* L);
// "Invalid render mode specified: <name>" for a name that is no mode or while a change is pending.
int l_SetRenderMode(lua_State* L, const char* szLabel);
int l_GetRenderMode(lua_State* L);
// Releases the script lock until the main thread has presented one more frame.
int l_RenderFrame(lua_State* L);

}  // namespace ORB
