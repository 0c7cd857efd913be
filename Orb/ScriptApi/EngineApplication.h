// Script functions of the application: its names, the window, the mouse cursor, directories, the render mode, the render engine and frames.
#pragma once

#include <cstdint>

struct lua_State;

namespace ORB {

// Requests to parts of the render engine that fill their own entry; null: that part is not
// there, and the request does nothing. Game thread.
struct RenderEngineHooks {
    // Recreates every render object at the next frame.
    void (*pfnRecreateRenderObjects)() = nullptr;
    // The render engine's time update, milliseconds.
    void (*pfnUpdateTime)(uint32_t uMs) = nullptr;
    // The minimap's redraw and the exploration mask's rebuild.
    void (*pfnInvalidateMinimap)() = nullptr;
    void (*pfnInvalidateExploration)() = nullptr;
    // The shadow-bias table reads its script table again.
    void (*pfnReloadShadowBias)() = nullptr;
};
extern RenderEngineHooks g_RenderEngineHooks;

int l_GetAppId(lua_State* L);
int l_GetAppName(lua_State* L);
int l_IsViewerApp(lua_State* L);
int l_IsFocused(lua_State* L);
int l_IsFullScreen(lua_State* L);
int l_GetRefreshRate(lua_State* L);
int l_IsVSync(lua_State* L);
int l_VirtualKeyboardHeight(lua_State* L);
int l_ShowVirtualKeyboard(lua_State* L);
int l_SetMouseDeltaMode(lua_State* L);
int l_ShowMouseCursor(lua_State* L);
int l_HideMouseCursor(lua_State* L);
int l_IsMouseCursorHidden(lua_State* L);
int l_GetMouseCursor(lua_State* L);
int l_SetUIMouseCursor(lua_State* L);
int l_SetAppMouseCursor(lua_State* L);
int l_SetWaitMouseCursorFile(lua_State* L);
int l_SetWaitMouseCursor(lua_State* L);
int l_GetRenderFrame(lua_State* L);
int l_GetFrameNo(lua_State* L);
int l_GetFrameMark(lua_State* L);
int l_InitRenderEngine(lua_State* L);
int l_PrecompileShaders(lua_State* L);
int l_XboxDeviceSuspended(lua_State* L);
int l_XboxDeviceSuspend(lua_State* L);
int l_XboxDeviceResume(lua_State* L);
int l_RecreateRenderObjects(lua_State* L);
int l_UpdateRenderEngineTime(lua_State* L);
int l_InvalidateMinimap(lua_State* L);
int l_InvalidateExploration(lua_State* L);
int l_ReloadShadowBias(lua_State* L);

// GetWindowDim(): {width = w, height = h} of the back buffer.
int l_GetWindowDim(lua_State* L);

int l_SetupDirectories(lua_State* L);
int l_IsRenderModeChanging(lua_State* L);
// "Invalid render mode specified: <name>" for a name that is no mode or while a change is pending.
int l_SetRenderMode(lua_State* L);
int l_GetRenderMode(lua_State* L);
// Releases the script lock until the main thread has presented one more frame.
int l_RenderFrame(lua_State* L);

}  // namespace ORB
