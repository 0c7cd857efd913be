// Script functions of the application: its names, the window, the mouse cursor, directories, the render mode, the render engine and frames. The shell does the work, reached through its services.
#include "Orb/ScriptApi/EngineApplication.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellServices.h"
#include "Orb/World/ShellState.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crTime.h"
#include "Tav/Terminal/tmCursor.h"
#include "Tav/Terminal/tmInput.h"
#include "Tav/Terminal/tmWindow.h"
#include "lua.h"

#include <optional>
#include <string>

namespace ORB {

RenderEngineHooks g_RenderEngineHooks;

namespace {

void Run(void (*pfn)())
{
    if (pfn)
        pfn();
}
void RecreateRenderObjects()
{
    Run(g_RenderEngineHooks.pfnRecreateRenderObjects);
}
void UpdateRenderEngineTime()
{
    if (g_RenderEngineHooks.pfnUpdateTime)
        g_RenderEngineHooks.pfnUpdateTime(uint32_t(TAV::GetTime(1000)));
}
void InvalidateMinimap()
{
    Run(g_RenderEngineHooks.pfnInvalidateMinimap);
}
void InvalidateExploration()
{
    Run(g_RenderEngineHooks.pfnInvalidateExploration);
}
void ReloadShadowBias()
{
    Run(g_RenderEngineHooks.pfnReloadShadowBias);
}

IShellServices& Shell()
{
    return GetEngineServices().Shell();
}

using CursorFile = IShellServices::CursorFile;

// The identifier given at start-up names the registry key and the per-user folder.
const char* AppId()
{
    return TAV::GetAppName();
}
const char* AppName()
{
    return Shell().GetDisplayName();
}
bool False()
{
    return false;
}
bool True()
{
    return true;
}
void Nothing() {}
int32_t Zero()
{
    return 0;
}
bool IsFocused()
{
    return TAV::Terminal::IsWindowActive();
}
bool IsFullScreen()
{
    return TAV::Terminal::IsFullscreen();
}
int32_t GetRefreshRate()
{
    return TAV::Terminal::IsFullscreen() ? TAV::Terminal::GetFullscreenRefresh() : 0;
}
bool IsVSync()
{
    return Shell().IsVSync();
}
// No virtual keyboard exists here: the argument is checked and nothing shows.
void ShowVirtualKeyboard(bool) {}
void SetMouseDeltaMode(bool bRelative)
{
    TAV::Terminal::SetMouseRelative(bRelative);
}
void ShowMouseCursor()
{
    TAV::Terminal::ShowCursor();
}
void HideMouseCursor()
{
    TAV::Terminal::HideCursor();
}
bool IsMouseCursorHidden()
{
    return TAV::Terminal::IsCursorHidden();
}
const char* GetMouseCursor()
{
    return Shell().GetCursorFile();
}
// No argument clears the interface cursor.
void SetUIMouseCursor(std::optional<const char*> szPath)
{
    Shell().SetCursorFile(CursorFile::Interface, szPath ? *szPath : "");
}
void SetAppMouseCursor(const char* szPath)
{
    Shell().SetCursorFile(CursorFile::Application, szPath);
}
void SetWaitMouseCursorFile(const char* szPath)
{
    Shell().SetCursorFile(CursorFile::Wait, szPath);
}
void SetWaitMouseCursor(bool bWait)
{
    Shell().SetWaitCursor(bWait);
}
uint32_t GetRenderFrame()
{
    return g_nRenderFrame.load(std::memory_order_acquire);
}
uint32_t GetFrameNo()
{
    return Shell().GetFrameNo();
}
uint32_t GetFrameMark()
{
    return Shell().GetFrameMark();
}
// False on success.
bool InitRenderEngine()
{
    return !Shell().InitRenderEngine();
}

}  // namespace

int l_GetAppId(lua_State* L)
{
    return LuaBinding<AppId, "ORB::l_GetAppId", LuaNeutral::Nil>(L);
}

int l_GetAppName(lua_State* L)
{
    return LuaBinding<AppName, "ORB::l_GetAppName", LuaNeutral::Nil>(L);
}

int l_IsViewerApp(lua_State* L)
{
    return LuaBinding<False, "ORB::l_IsViewerApp", LuaNeutral::Nil>(L);
}

int l_IsFocused(lua_State* L)
{
    return LuaBinding<ORB::IsFocused, "ORB::l_IsFocused", LuaNeutral::Nil>(L);
}

int l_IsFullScreen(lua_State* L)
{
    return LuaBinding<ORB::IsFullScreen, "ORB::l_IsFullScreen", LuaNeutral::Nil>(L);
}

int l_GetRefreshRate(lua_State* L)
{
    return LuaBinding<ORB::GetRefreshRate, "ORB::l_GetRefreshRate", LuaNeutral::Nil>(L);
}

int l_IsVSync(lua_State* L)
{
    return LuaBinding<ORB::IsVSync, "ORB::l_IsVSync", LuaNeutral::Nil>(L);
}

int l_VirtualKeyboardHeight(lua_State* L)
{
    return LuaBinding<Zero, "ORB::l_VirtualKeyboardHeight", LuaNeutral::Nil>(L);
}

int l_ShowVirtualKeyboard(lua_State* L)
{
    return LuaBinding<ORB::ShowVirtualKeyboard, "ORB::l_ShowVirtualKeyboard", LuaNeutral::Nil>(L);
}

int l_SetMouseDeltaMode(lua_State* L)
{
    return LuaBinding<ORB::SetMouseDeltaMode, "ORB::l_SetMouseDeltaMode", LuaNeutral::Nil>(L);
}

int l_ShowMouseCursor(lua_State* L)
{
    return LuaBinding<ORB::ShowMouseCursor, "ORB::l_ShowMouseCursor", LuaNeutral::Nil>(L);
}

int l_HideMouseCursor(lua_State* L)
{
    return LuaBinding<ORB::HideMouseCursor, "ORB::l_HideMouseCursor", LuaNeutral::Nil>(L);
}

int l_IsMouseCursorHidden(lua_State* L)
{
    return LuaBinding<ORB::IsMouseCursorHidden, "ORB::l_IsMouseCursorHidden", LuaNeutral::Nil>(L);
}

int l_GetMouseCursor(lua_State* L)
{
    return LuaBinding<ORB::GetMouseCursor, "ORB::l_GetMouseCursor", LuaNeutral::Nil>(L);
}

int l_SetUIMouseCursor(lua_State* L)
{
    return LuaBinding<ORB::SetUIMouseCursor, "ORB::l_SetUIMouseCursor", LuaNeutral::Nil>(L);
}

int l_SetAppMouseCursor(lua_State* L)
{
    return LuaBinding<ORB::SetAppMouseCursor, "ORB::l_SetAppMouseCursor", LuaNeutral::Nil>(L);
}

int l_SetWaitMouseCursorFile(lua_State* L)
{
    return LuaBinding<ORB::SetWaitMouseCursorFile, "ORB::l_SetWaitMouseCursorFile", LuaNeutral::Nil>(L);
}

int l_SetWaitMouseCursor(lua_State* L)
{
    return LuaBinding<ORB::SetWaitMouseCursor, "ORB::l_SetWaitMouseCursor", LuaNeutral::Nil>(L);
}

int l_GetRenderFrame(lua_State* L)
{
    return LuaBinding<ORB::GetRenderFrame, "ORB::l_GetRenderFrame", LuaNeutral::Nil>(L);
}

int l_GetFrameNo(lua_State* L)
{
    return LuaBinding<ORB::GetFrameNo, "ORB::l_GetFrameNo", LuaNeutral::Nil>(L);
}

int l_GetFrameMark(lua_State* L)
{
    return LuaBinding<ORB::GetFrameMark, "ORB::l_GetFrameMark", LuaNeutral::Nil>(L);
}

int l_InitRenderEngine(lua_State* L)
{
    return LuaBinding<ORB::InitRenderEngine, "ORB::l_InitRenderEngine", LuaNeutral::Nil>(L);
}

int l_PrecompileShaders(lua_State* L)
{
    return LuaBinding<Nothing, "ORB::l_PrecompileShaders", LuaNeutral::Nil>(L);
}

int l_XboxDeviceSuspended(lua_State* L)
{
    return LuaBinding<True, "ORB::l_XboxDeviceSuspended", LuaNeutral::Nil>(L);
}

int l_XboxDeviceSuspend(lua_State* L)
{
    return LuaBinding<Nothing, "ORB::l_XboxDeviceSuspend", LuaNeutral::Nil>(L);
}

int l_XboxDeviceResume(lua_State* L)
{
    return LuaBinding<Nothing, "ORB::l_XboxDeviceResume", LuaNeutral::Nil>(L);
}

int l_RecreateRenderObjects(lua_State* L)
{
    return LuaBinding<RecreateRenderObjects, "ORB::l_RecreateRenderObjects", LuaNeutral::Nil>(L);
}

int l_UpdateRenderEngineTime(lua_State* L)
{
    return LuaBinding<UpdateRenderEngineTime, "ORB::l_UpdateRenderEngineTime", LuaNeutral::Nil>(L);
}

int l_InvalidateMinimap(lua_State* L)
{
    return LuaBinding<InvalidateMinimap, "ORB::l_InvalidateMinimap", LuaNeutral::Nil>(L);
}

int l_InvalidateExploration(lua_State* L)
{
    return LuaBinding<InvalidateExploration, "ORB::l_InvalidateExploration", LuaNeutral::Nil>(L);
}

int l_ReloadShadowBias(lua_State* L)
{
    return LuaBinding<ReloadShadowBias, "ORB::l_ReloadShadowBias", LuaNeutral::Nil>(L);
}

int l_GetWindowDim(lua_State* L)
{
    int32_t nWidth = 0, nHeight = 0;
    Shell().GetWindowDim(nWidth, nHeight);
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, nWidth);
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, nHeight);
    lua_setfield(L, -2, "height");
    return 1;
}

int l_SetupDirectories(lua_State* L)
{
    bool bLocal = false;
    LuaArgs args = ReadLuaArgs<bool>(L, bLocal);
    if (args.m_szError) {
        LuaReportArgError(args.m_szError, "l_SetupDirectories", L);
        return 0;
    }
    // The scripts get no answer; the log keeps why their files will not be found.
    std::string sErr;
    if (!Shell().SetupDirectories(bLocal, sErr))
        TAV::g_LogSystem.Printf("SetupDirectories(%s) failed: %s", bLocal ? "true" : "false", sErr.c_str());
    return 0;
}

int l_IsRenderModeChanging(lua_State* L)
{
    lua_pushboolean(L, Shell().IsRenderModeChanging());
    return 1;
}

int l_SetRenderMode(lua_State* L)
{
    const char* szName = nullptr;
    LuaArgs args = ReadLuaArgs<const char*>(L, szName);
    if (args.m_szError) {
        LuaReportArgError(args.m_szError, "ORB::l_SetRenderMode", L);
        return 0;
    }
    if (!Shell().SetRenderMode(szName)) {
        std::string sMessage = std::string("Invalid render mode specified: ") + szName;
        LuaReportError(1, L, sMessage.c_str());
    }
    return 0;
}

int l_GetRenderMode(lua_State* L)
{
    lua_pushstring(L, Shell().GetRenderModeName());
    return 1;
}

int l_RenderFrame(lua_State*)
{
    Shell().SubmitFrame();
    return 0;
}

}  // namespace ORB
