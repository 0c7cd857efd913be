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

namespace {

// Asks the engine services on each call instead of keeping a reference, so the script functions
// below act on the render engine the services hold at that moment.
IRenderEngineRequests& RenderEngine()
{
    return GetEngineServices().RenderEngine();
}
void RecreateRenderObjects()
{
    RenderEngine().RecreateRenderObjects();
}
void UpdateRenderEngineTime()
{
    // The time is read here at the moment of the call, so scripts pass none.
    RenderEngine().UpdateTime(uint32_t(TAV::GetTime(1000)));
}
void InvalidateMinimap()
{
    RenderEngine().InvalidateMinimap();
}
void InvalidateExploration()
{
    RenderEngine().InvalidateExploration();
}
void ReloadShadowBias()
{
    RenderEngine().ReloadShadowBias();
}

// Looked up on each call like RenderEngine(), so nothing in this file holds on to the shell
// between script calls.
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
// A fixed answer bound to a script name: IsViewerApp gives false.
bool AppFalse()
{
    return false;
}
// Bound as XboxDeviceSuspended. XboxDeviceSuspend does nothing, so a script that suspends the
// device and then waits for this answer goes on at its first check.
bool True()
{
    return true;
}
// Shared by PrecompileShaders, XboxDeviceSuspend and XboxDeviceResume, which stay callable without
// effect.
void AppNothing() {}
int32_t AppZero()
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
    // A windowed application answers 0 without asking for a rate, so a script must not divide by
    // the result unchecked.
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
    // The optional is read only when it holds a value. This sets the interface slot alone; the
    // application and wait cursors have slots of their own.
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
// Switches the wait state only; the picture for it is set separately through
// SetWaitMouseCursorFile.
void SetWaitMouseCursor(bool bWait)
{
    Shell().SetWaitCursor(bWait);
}
uint32_t GetRenderFrame()
{
    // Read straight from the shared atomic counter, not through the shell as the two frame
    // functions below are. The acquire load makes whatever a thread wrote before a release store
    // of this value visible to the caller.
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
    // The shell answers true on success and the script gets the opposite, so a true result in a
    // script is the failure branch.
    return !Shell().InitRenderEngine();
}

}  // namespace

int l_GetWindowDim(lua_State* L)
{
    // Both start at 0, so the table holds defined numbers even if the call leaves one unset.
    int32_t nWidth = 0, nHeight = 0;
    Shell().GetWindowDim(nWidth, nHeight);
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, nWidth);
    // lua_setfield pops the number it stores. The table is at -2 while a number lies on top and
    // becomes the top again afterwards, so the same index serves for the height.
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, nHeight);
    lua_setfield(L, -2, "height");
    return 1;
}

int l_SetupDirectories(lua_State* L)
{
    bool bLocal = false;
    LuaArgs args = ReadLuaArgs<bool>(L, bLocal);
    // A failed read ends here, before the shell is asked to set up anything.
    if (args.m_szError) {
        return LuaFail(L, "l_SetupDirectories", args.m_szError, LuaNeutral::Nothing);
    }
    // The scripts get no answer; the log keeps why their files will not be found.
    std::string sErr;
    if (!Shell().SetupDirectories(bLocal, sErr))
        TAV::g_LogSystem.Printf("SetupDirectories(%s) failed: %s", bLocal ? "true" : "false", sErr.c_str());
    return 0;
}

// Lets a script wait for a pending change to end before it calls SetRenderMode, which refuses a
// name while one is under way.
int l_IsRenderModeChanging(lua_State* L)
{
    lua_pushboolean(L, Shell().IsRenderModeChanging());
    return 1;
}

int l_SetRenderMode(lua_State* L, const char* szLabel)
{
    const char* szName = nullptr;
    // szName points into the Lua string in the argument slot, so it is valid during this call only
    // and must not be kept.
    LuaArgs args = ReadLuaArgs<const char*>(L, szName);
    if (args.m_szError) {
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
    }
    // One false answer covers both an unknown name and a change still pending, so the message can
    // name a valid mode.
    if (!Shell().SetRenderMode(szName)) {
        std::string sMessage = std::string("Invalid render mode specified: ") + szName;
        LuaReportError(1, L, sMessage.c_str());
    }
    // No result either way: a refusal shows only in the report.
    return 0;
}

int l_GetRenderMode(lua_State* L)
{
    // lua_pushstring copies the text, so the script's string does not depend on the shell's buffer
    // afterwards.
    lua_pushstring(L, Shell().GetRenderModeName());
    return 1;
}

// The script lock is free during the wait, so a caller must not count on shared script state being
// unchanged afterwards. The line that binds this function stands in EngineExports.cpp, not in the
// table below.
int l_RenderFrame(lua_State*)
{
    Shell().SubmitFrame();
    return 0;
}

// LuaFn lines wrap plain C++ functions, LuaHand lines take a function that wants a label for its
// reports, and bare pairs are ordinary Lua C functions. The order here does not set the
// registration order; the name list in EngineExports.cpp does. The empty entry ends the table and
// must stay last.
const luaL_Reg g_EngineApplicationExports[] = {
    LuaFn<"GetFrameNo", ORB::GetFrameNo, LuaNeutral::Nil>,
    LuaFn<"GetRenderFrame", ORB::GetRenderFrame, LuaNeutral::Nil>,
    LuaFn<"GetFrameMark", ORB::GetFrameMark, LuaNeutral::Nil>,
    LuaFn<"IsFocused", ORB::IsFocused, LuaNeutral::Nil>,
    LuaFn<"SetUIMouseCursor", ORB::SetUIMouseCursor, LuaNeutral::Nil>,
    LuaFn<"SetWaitMouseCursor", ORB::SetWaitMouseCursor, LuaNeutral::Nil>,
    LuaFn<"SetWaitMouseCursorFile", ORB::SetWaitMouseCursorFile, LuaNeutral::Nil>,
    LuaFn<"SetAppMouseCursor", ORB::SetAppMouseCursor, LuaNeutral::Nil>,
    LuaFn<"GetMouseCursor", ORB::GetMouseCursor, LuaNeutral::Nil>,
    LuaFn<"HideMouseCursor", ORB::HideMouseCursor, LuaNeutral::Nil>,
    LuaFn<"ShowMouseCursor", ORB::ShowMouseCursor, LuaNeutral::Nil>,
    LuaFn<"IsMouseCursorHidden", ORB::IsMouseCursorHidden, LuaNeutral::Nil>,
    LuaFn<"SetMouseDeltaMode", ORB::SetMouseDeltaMode, LuaNeutral::Nil>,
    LuaFn<"ShowVirtualKeyboard", ORB::ShowVirtualKeyboard, LuaNeutral::Nil>,
    LuaFn<"VirtualKeyboardHeight", AppZero, LuaNeutral::Nil>,
    LuaFn<"IsFullScreen", ORB::IsFullScreen, LuaNeutral::Nil>,
    LuaFn<"GetRefreshRate", ORB::GetRefreshRate, LuaNeutral::Nil>,
    {"GetWindowDim", l_GetWindowDim},
    LuaFn<"IsVSync", ORB::IsVSync, LuaNeutral::Nil>,
    {"SetupDirectories", l_SetupDirectories},
    LuaFn<"InitRenderEngine", ORB::InitRenderEngine, LuaNeutral::Nil>,
    LuaFn<"UpdateRenderEngineTime", UpdateRenderEngineTime, LuaNeutral::Nil>,
    {"IsRenderModeChanging", l_IsRenderModeChanging},
    LuaHand<"SetRenderMode", l_SetRenderMode>,
    {"GetRenderMode", l_GetRenderMode},
    LuaFn<"IsViewerApp", AppFalse, LuaNeutral::Nil>,
    LuaFn<"GetAppName", AppName, LuaNeutral::Nil>,
    LuaFn<"GetAppId", AppId, LuaNeutral::Nil>,
    LuaFn<"RecreateRenderObjects", RecreateRenderObjects, LuaNeutral::Nil>,
    {nullptr, nullptr}};

// Kept apart from the table above because these names belong to g_EntityExportFuncs, which has an
// opener of its own.
const luaL_Reg g_EngineApplicationEntityExports[] = {
    LuaFn<"PrecompileShaders", AppNothing, LuaNeutral::Nil>,
    LuaFn<"ReloadShadowBias", ReloadShadowBias, LuaNeutral::Nil>,
    LuaFn<"InvalidateMinimap", InvalidateMinimap, LuaNeutral::Nil>,
    LuaFn<"InvalidateExploration", InvalidateExploration, LuaNeutral::Nil>,
    LuaFn<"XboxDeviceSuspend", AppNothing, LuaNeutral::Nil>,
    LuaFn<"XboxDeviceResume", AppNothing, LuaNeutral::Nil>,
    LuaFn<"XboxDeviceSuspended", True, LuaNeutral::Nil>,
    {nullptr, nullptr}};

}  // namespace ORB
