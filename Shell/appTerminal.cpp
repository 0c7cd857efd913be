// Input targets of the game, the terminal-event queue and the script functions of the terminal and process usage.
#include "Shell/appTerminal.h"

#include "Shell/appScriptHub.h"
#include "Shell/appUserFolder.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Platform/PlatformProcess.h"
#include "Tav/Core/crInputController.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crProcessInfo.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/Terminal/tmWindow.h"
#include "lauxlib.h"
#include "lua.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ORB {

namespace {

// Carries terminal input to the scripts and answers their questions about keys, mouse and process
// usage. CLuaTerminalTarget turns each input event into a call on the script table terminal and
// lets FinishHandlerCall read the answer, where 0 consumes the event and 1 passes it on. Named
// notifications take another path: PostTerminalEvent queues them under g_EventLock and
// DeliverTerminalEvents calls their handlers later. Both paths use g_pLuaState unchecked, so the
// state must exist before events arrive.
constexpr int32_t kVKeyF4 = 115;
constexpr int32_t kVKeyAlt = 18;

// Recursive: a handler that posts while the queue is being delivered lands in the same pass.
std::recursive_mutex g_EventLock;
// Holds copies of the names, so a poster's buffer may go away at once. A name posted twice is
// delivered twice.
std::vector<std::string> g_TerminalEvents;

// Indexed by m_nAction, so the order is fixed: 2 is the key-down that GameKeyboard::OnKey also
// tests for.
const char* const g_KeyEventNames[] = {"KbdChar", "KbdKeyUp", "KbdKeyDown"};
// Slot 1 is null because action 1 is the wheel, which OnMouse names by its direction.
const char* const g_MouseEventNames[] = {
    "MousePos", nullptr, "LButtonDown", "LButtonUp", "LButtonDoubleClick", "RButtonDown",
    "RButtonUp", "RButtonDoubleClick", "MButtonDown", "MButtonUp", "MButtonDoubleClick"};
const char* const g_SystemEventNames[] = {"SystemSize", "SystemVirtualKeyboard", "SystemActivate",
                                          "SystemInactivate", "SystemMinimize"};

// Calls the prepared handler with nArgs arguments above nTop + the handler and function, and
// answers 0 only for the exact text "break".
int FinishHandlerCall(lua_State* L, int nTop, int nArgs, const char* szHandler)
{
    // The event passes on unless the handler says otherwise, so a failing handler or one that
    // returns nothing does not swallow input.
    int nAnswer = 1;
    if (LuaCall(nArgs, L, szHandler, 1) == 0 && lua_type(L, -1) == LUA_TSTRING) {
        size_t uLength = 0;
        const char* sz = lua_tolstring(L, -1, &uLength);
        // The length is compared as well, so "breaker" or a string with more text after a zero
        // byte does not consume the event.
        if (uLength == 5 && memcmp(sz, "break", 5) == 0)
            nAnswer = 0;
    }
    // Drops the result or whatever a failed call left, so the stack is as high as before the
    // event.
    lua_settop(L, nTop);
    return nAnswer;
}

int l_GetVKeyNames(lua_State* L, const char* szLabel)
{
    int32_t nVKey = 0;
    LuaArgs args = ReadLuaArgs<int>(L, nVKey);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    LuaPushStringVector(L, TAV::Terminal::GetKeyNamesOf(nVKey));
    return 1;
}

int l_IsKeyPressed(lua_State* L, const char* szLabel)
{
    int32_t nVKey = 0;
    LuaArgs args = ReadLuaArgs<int>(L, nVKey);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    return LuaPushBool(L, (TAV::Terminal::GetKeyState(nVKey) & 1) != 0);
}

int l_IsKeyToggled(lua_State* L, const char* szLabel)
{
    int32_t nVKey = 0;
    LuaArgs args = ReadLuaArgs<int>(L, nVKey);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    return LuaPushBool(L, (TAV::Terminal::GetKeyToggleState(nVKey) & 1) != 0);
}

int l_ClearKeysPressed(lua_State*)
{
    TAV::Terminal::ClearKeysPressed();
    return 0;
}

int l_IsLRMMouseButtonPressed(lua_State* L)
{
    LuaPushBool(L, TAV::Terminal::IsLeftMouseButtonDown());
    LuaPushBool(L, TAV::Terminal::IsRightMouseButtonDown());
    LuaPushBool(L, TAV::Terminal::IsMiddleMouseButtonDown());
    return 3;
}

int l_GetMousePos(lua_State* L)
{
    return LuaReturnPoint(L, TAV::Terminal::GetMousePos());
}

int l_CurProcessCpuUsage(lua_State* L)
{
    return LuaPushInt(L, TAV::GetProcessCpuUsage());
}

int l_CurProcessMemUsage(lua_State* L)
{
    // The designed figure is a 32-bit byte count.
    uint64_t uBytes = PLAT::GetProcessPrivateBytes();
    // Capped, not cut: 5 GiB gives 4294967295, where a plain cast would give 1 GiB.
    uint32_t uResult = uBytes > UINT32_MAX ? UINT32_MAX : uint32_t(uBytes);
    // lua_isnumber also accepts a numeric string such as "1024". With that divisor the capped
    // figure comes out as 4194303, since the division drops the remainder.
    if (lua_gettop(L) >= 1 && lua_isnumber(L, 1)) {
        lua_Number nDivisor = lua_tonumber(L, 1);
        if (nDivisor > 0)
            uResult /= uint32_t(nDivisor);
    }
    return LuaPushUInt(L, uResult);
}

const luaL_Reg s_TerminalLib[] = {
    LuaHand<"GetVKeyNames", l_GetVKeyNames>,
    LuaHand<"IsKeyPressed", l_IsKeyPressed>,
    LuaHand<"IsKeyToggled", l_IsKeyToggled>,
    {"ClearKeysPressed", l_ClearKeysPressed},
    {"IsLRMMouseButtonPressed", l_IsLRMMouseButtonPressed},
    {"GetMousePos", l_GetMousePos},
    {nullptr, nullptr}};

const luaL_Reg s_ProcessUsageLib[] = {
    {"CurProcessCpuUsage", l_CurProcessCpuUsage},
    {"CurProcessMemUsage", l_CurProcessMemUsage},
    {nullptr, nullptr}};

int32_t ReadIntVar(const char* szName)
{
    // The type name is checked before the cast, because the lookup is by name alone. An undeclared
    // variable or one of another type reads as 0.
    LuaVar* pVar = FindLuaVar(szName);
    if (!pVar || strcmp(pVar->TypeName(), "int") != 0)
        return 0;
    return static_cast<LuaInt*>(pVar)->m_nValue;
}

void ReadTerminalSettings(TAV::Terminal::WindowSettings& settings)
{
    settings.m_nWidth = ReadIntVar("config.Width");
    settings.m_nHeight = ReadIntVar("config.Height");
    LuaVar* pFull = FindLuaVar("config.IsFullscreen");
    // An undeclared variable or one that is not a bool leaves the window not fullscreen.
    settings.m_bFullscreen = pFull && strcmp(pFull->TypeName(), "bool") == 0 && static_cast<LuaBool*>(pFull)->m_bValue;
    settings.m_sTitle = GetDisplayName();
}

}  // namespace

int GameKeyboard::OnKey(const TAV::Terminal::KeyData& key)
{
    if (key.m_nAction == 2 && key.m_nVKey == kVKeyF4 && (TAV::Terminal::GetKeyState(kVKeyAlt) & 0xFF)) {
        TAV::Terminal::RequestQuit();
        return 0;
    }
    return 1;
}

int CLuaTerminalTarget::OnKey(const TAV::Terminal::KeyData& key)
{
    if (key.m_nAction < 0 || key.m_nAction > 2)
        return 1;
    lua_State* L = g_pLuaState;
    // Taken before LuaPrepareCall pushes anything, so FinishHandlerCall can cut the stack back to
    // this height.
    int nTop = lua_gettop(L);
    LuaPrepareCall("terminal", L, "KbEvent");
    lua_pushstring(L, g_KeyEventNames[key.m_nAction]);
    const char16_t units[2] = {char16_t(key.m_uChar), 0};
    // One UTF-16 unit needs at most three bytes in UTF-8, so the zeroed buffer keeps its
    // terminator: U+20AC fills three of the five bytes.
    char szChar[5] = {};
    TAV::Ucs2ToUtf8(units, 1, szChar, szChar + sizeof(szChar));
    lua_pushstring(L, szChar);
    LuaPushInt(L, key.m_nVKey);
    LuaPushBool(L, key.m_uRepeat != 0);
    LuaPushInt(L, key.m_nTime);
    return FinishHandlerCall(L, nTop, 5, "KbEvent");
}

int CLuaTerminalTarget::OnMouse(const TAV::Terminal::MouseData& mouse)
{
    if (mouse.m_nAction < 0 || mouse.m_nAction > 10)
        return 1;
    // A wheel value of 0 is reported as "MouseWheelBack".
    const char* szName = mouse.m_nAction == 1
                             ? (mouse.m_nWheel > 0 ? "MouseWheelForward" : "MouseWheelBack")
                             : g_MouseEventNames[mouse.m_nAction];
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    LuaPrepareCall("terminal", L, "MouseEvent");
    lua_pushstring(L, szName);
    // The position is pushed as one point value, which is why the call below counts three
    // arguments and not four.
    LuaPushPoint(L, TAV::Point(mouse.m_nX, mouse.m_nY));
    LuaPushInt(L, mouse.m_nTime);
    return FinishHandlerCall(L, nTop, 3, "MouseEvent");
}

int CLuaTerminalTarget::OnSystem(const TAV::Terminal::SystemData& sys)
{
    if (sys.m_nAction < 0 || sys.m_nAction > 4)
        return 1;
    lua_State* L = g_pLuaState;
    int nTop = lua_gettop(L);
    LuaPrepareCall("terminal", L, "SysEvent");
    lua_pushstring(L, g_SystemEventNames[sys.m_nAction]);
    LuaPushPoint(L, TAV::Point(sys.m_nValue1, sys.m_nValue2));
    return FinishHandlerCall(L, nTop, 2, "SysEvent");
}

void PostTerminalEvent(const char* szName)
{
    std::lock_guard<std::recursive_mutex> lock(g_EventLock);
    g_TerminalEvents.push_back(szName);
}

TAV::IControllerEvents* GetTerminalControllerEvents()
{
    struct TerminalControllerEvents final : TAV::IControllerEvents {
        void PostEvent(const char* szName) override { PostTerminalEvent(szName); }
    };
    // A local static lives until the process ends, so the controller code can keep the returned
    // pointer.
    static TerminalControllerEvents s_events;
    return &s_events;
}

void DeliverTerminalEvents()
{
    // Held through the whole pass, so a post from another thread waits until after the clear and
    // is not lost with it. Handlers therefore must not wait for a thread that is posting.
    std::lock_guard<std::recursive_mutex> lock(g_EventLock);
    lua_State* L = g_pLuaState;
    // By index: a handler may post and so grow the vector.
    for (size_t i = 0; i < g_TerminalEvents.size(); ++i) {
        // A copy, because a handler that posts may make the vector reallocate while this name is
        // still in use.
        const std::string sName = g_TerminalEvents[i];
        int nTop = lua_gettop(L);
        LuaPrepareCall("terminal", L, sName.c_str());
        LuaCall(0, L, sName.c_str(), 0);
        // Restores the stack even after a failed handler, and the loop goes on to the next name.
        lua_settop(L, nTop);
    }
    g_TerminalEvents.clear();
}

void LuaRegisterTerminal(lua_State* L)
{
    TAV::Terminal::SetScriptThread(g_uScriptThreadId);
    lua_getglobal(L, "terminal");
    // An existing table is kept and added to, so fields already in it survive.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops one reference, so the duplicate leaves the table on the stack for
        // luaL_register.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "terminal");
    }
    luaL_register(L, nullptr, s_TerminalLib);
    lua_pop(L, 1);

    // A copy: the constants must not depend on the table staying as it is.
    const std::map<std::string, int32_t> names = TAV::Terminal::GetKeyNames();
    // Builds each constant from the key name, keeping the first character and lowering the rest:
    // "ENTER" becomes "vkEnter". A name with a space or sign, such as "Page Up", gets no constant.
    for (const auto& [sName, nCode] : names) {
        std::string sConst = "vk";
        bool bUsable = true;
        for (size_t i = 0; i < sName.size() && bUsable; ++i) {
            // isalnum and tolower are undefined for negative values, which a plain char above 127
            // can be.
            unsigned char c = static_cast<unsigned char>(sName[i]);
            bUsable = isalnum(c) != 0;
            sConst += char(i == 0 ? c : tolower(c));
        }
        if (bUsable)
            LuaSetConst(L, sConst.c_str(), nCode, "const");
    }
}

void LuaRegisterProcessUsage(lua_State* L)
{
    LuaRegisterGlobals(L, s_ProcessUsageLib);
}

void InstallTerminalSettings()
{
    // Only the function is handed over here; the variables are read when it is called, so later
    // changes to them still count.
    TAV::Terminal::SetWindowSettingsSource(ReadTerminalSettings);
}

}  // namespace ORB
