// The engine's side of the script debugger: the debug hook with stepping, breakpoints and ticks, its script controls, and the thread hooks of the coroutine scheduler.
#include "Orb/Script/luaDebugger.h"

#include <map>
#include <string>
#include <unordered_map>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaCallTrace.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crUtf8.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

// Drives script debugging from the Lua debug hook. Script controls change shared globals and the
// breakpoint table; DebuggerHook reads them on later events and calls global script functions for
// ticks and breaks. Call and return events keep the step depth, which line events compare with the
// step mode before looking for a breakpoint. A conditional breakpoint runs a script function from
// the registry, and DebuggerIndex lets it read the stopped function's variables.
// DebuggerClearBreakpoints has to run before conditional breakpoints are added, because it creates
// the table that holds their conditions.
uint8_t g_bDebuggerHookEnabled = 1;
uint8_t g_bDebuggerBreakRequest = 0;
int g_nDebuggerStepMode = 0;
lua_State* g_pDebuggerStepState = nullptr;
// Relative to the frame that asked for the step: 0 there, +1 for a call, -1 for a return, counted
// on g_pDebuggerStepState alone.
int g_nDebuggerStepDepth = 0;
int g_bDeepStackArmed = 1;
int g_nDebuggerNextCondition = 0;
void (*g_pfnDebuggerDeepStack)(lua_State* L) = LuaBreakOnStackOverflow;

namespace {

enum { kStepNone = 0, kStepInto = 1, kStepOver = 2, kStepOut = 3 };

struct Breakpoint {
    bool m_bNamesCollected = false;
    // Key of the condition function in the registry table; ids start at 0, so a negative value
    // means the breakpoint stops unconditionally.
    int m_nCondition = -1;
    // Positive: a local's slot; negative: minus an upvalue's number.
    std::map<std::string, int> m_Names;
};

// line -> lower-cased file -> record; both levels keep the first entry of a key.
std::unordered_map<int, std::unordered_map<std::string, Breakpoint>> s_Breakpoints;
// Points into s_Breakpoints. Adding breakpoints keeps it valid, since unordered_map does not move
// its elements when it grows, but clearing the map must reset it.
Breakpoint* s_pCurrentBreakpoint = nullptr;

const char kConditionsKey[] = "__dbgcond";

// Records where each variable lives, not its value: DebuggerIndex reads the value afresh each
// time. Runs once per breakpoint, at its first conditional check.
void CollectNames(lua_State* L, lua_Debug* ar, Breakpoint& bp)
{
    for (int i = 1;; ++i) {
        const char* szName = lua_getlocal(L, ar, i);
        if (!szName)
            break;
        lua_pop(L, 1);
        // An inner local has a higher slot than an outer one of the same name, so overwriting
        // leaves the innermost local.
        bp.m_Names[szName] = i;
    }
    lua_getinfo(L, "f", ar);
    for (int u = 1;; ++u) {
        const char* szName = lua_getupvalue(L, -1, u);
        if (!szName || !*szName)
            break;
        lua_pop(L, 1);
        bp.m_Names[szName] = -u;
    }
    lua_pop(L, 1);
    bp.m_bNamesCollected = true;
}

bool HitsBreakpoint(lua_State* L, lua_Debug* ar)
{
    // This runs for nearly every executed line, so the line number, already filled in for a line
    // event, rejects most of them before the source name is fetched and lower-cased.
    auto itLine = s_Breakpoints.find(ar->currentline);
    if (itLine == s_Breakpoints.end())
        return false;
    lua_getinfo(L, "S", ar);
    // The file given to DebuggerAddBreakpoint must equal Lua's short_src apart from case; a
    // different spelling of the same path does not match.
    auto itFile = itLine->second.find(TAV::ToLower(ar->short_src));
    if (itFile == itLine->second.end())
        return false;
    Breakpoint& bp = itFile->second;
    if (bp.m_nCondition < 0)
        return true;
    if (!bp.m_bNamesCollected)
        CollectNames(L, ar, bp);
    // Must be set before the condition runs, because DebuggerIndex finds the variable names
    // through it.
    s_pCurrentBreakpoint = &bp;
    int nTop = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kConditionsKey);
    if (lua_istable(L, -1))
        lua_rawgeti(L, -1, bp.m_nCondition);
    else
        lua_pushnil(L);
    // A condition that fails to run counts as a hit: stopping is the safer surprise.
    bool bHit = lua_pcall(L, 0, 1, 0) != 0 || lua_toboolean(L, -1);
    // Drops the table and the result or error value. The record must not be read after the call:
    // the condition is script code and may have called DebuggerClearBreakpoints, which destroys
    // it.
    lua_settop(L, nTop);
    return bHit;
}

// Step over: a call made by the current line raises the depth to 1, so lines inside it are passed;
// its return brings back 0 and the next line stops. Step out needs -1, reached when the starting
// function itself returns. Step into stops at the next line at whatever depth.
bool StepCompleted(lua_State* L)
{
    if (L != g_pDebuggerStepState)
        return false;
    return g_nDebuggerStepMode == kStepInto || (g_nDebuggerStepMode == kStepOver && g_nDebuggerStepDepth <= 0) ||
           (g_nDebuggerStepMode == kStepOut && g_nDebuggerStepDepth < 0);
}

int l_DebuggerSetHook(lua_State* L)
{
    // Lua keeps hooks per thread, so without an argument just the main state is hooked, and an
    // existing coroutine has to be passed in.
    lua_State* pTarget = g_pLuaState;
    if (lua_gettop(L) == 1) {
        pTarget = lua_tothread(L, 1);
        if (!pTarget) {
            LuaReportError(1, L, "Invalid parameter (thread expected)");
            return 0;
        }
    }
    lua_sethook(pTarget, DebuggerHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT, kDebuggerTickCount);
    return 0;
}

int l_DebuggerDone(lua_State*)
{
    // Coroutines that have a hook of their own keep it.
    lua_sethook(g_pLuaState, nullptr, 0, 0);
    return 0;
}

int l_DebuggerInit(lua_State*)
{
    return 0;
}

int l_DebuggerEnableHook(lua_State* L)
{
    bool bEnabled = false;
    LuaArgs args = ReadLuaArgs<bool>(L, bEnabled);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_EnableHook", args.m_szError, LuaNeutral::False);
    // The hook stays installed while off, but calls and returns then go uncounted in the step
    // depth, and a break request waits until it is on again.
    g_bDebuggerHookEnabled = bEnabled ? 1 : 0;
    return 0;
}

int l_DebuggerBreakExecution(lua_State*)
{
    // Just raises a flag: the break happens at the next line event, on whichever hooked thread
    // reaches one first.
    g_bDebuggerBreakRequest = 1;
    return 0;
}

int l_DebuggerStep(lua_State* L)
{
    const char* szMode = nullptr;
    LuaArgs args = ReadLuaArgs<const char*>(L, szMode);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_DebuggerStep", args.m_szError, LuaNeutral::False);
    // An unknown mode leaves a step already in progress unchanged.
    std::string strMode = TAV::ToLower(szMode);
    if (strMode == "step over") {
        g_nDebuggerStepMode = kStepOver;
        g_nDebuggerStepDepth = 0;
        // Ties the step to the calling thread, so lines run by other coroutines do not complete
        // it.
        g_pDebuggerStepState = L;
    } else if (strMode == "step into") {
        g_nDebuggerStepMode = kStepInto;
        g_pDebuggerStepState = L;
    } else if (strMode == "step out") {
        g_nDebuggerStepMode = kStepOut;
        g_nDebuggerStepDepth = 0;
        g_pDebuggerStepState = L;
    }
    return 0;
}

int l_DebuggerAddBreakpoint(lua_State* L)
{
    const char* szFile = "";
    int32_t nLine = 0;
    int nArgs = lua_gettop(L);
    bool bCondition = nArgs == 3;
    const char* szErr = nullptr;
    if (nArgs == 2) {
        szErr = LuaGetString(1, L, szFile);
        if (!szErr)
            szErr = LuaGetInt(2, L, nLine);
    } else if (nArgs == 3) {
        szErr = ReadLuaArgsOpt<const char*, int>(L, 2, szFile, nLine).m_szError;
    }
    if (szErr)
        return LuaFail(L, "ORB::lua_AddBreakpoint", szErr, LuaNeutral::False);
    auto& files = s_Breakpoints[nLine];
    std::string strFile = TAV::ToLower(szFile);
    // Returning before an id is taken keeps the first breakpoint and its condition; a duplicate
    // cannot replace the condition.
    if (files.count(strFile))
        return 0;
    Breakpoint bp;
    if (bCondition) {
        // The first conditional breakpoint after a clear gets 0, the next 1. Without a table the
        // id finds nil, whose failing call makes the breakpoint stop every time.
        bp.m_nCondition = g_nDebuggerNextCondition++;
        lua_getfield(L, LUA_REGISTRYINDEX, kConditionsKey);
        // Conditions before the first DebuggerClearBreakpoints have no table to live in.
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 3);
            lua_rawseti(L, -2, bp.m_nCondition);
        }
        lua_pop(L, 1);
    }
    files.emplace(std::move(strFile), std::move(bp));
    return 0;
}

int l_DebuggerClearBreakpoints(lua_State* L)
{
    s_Breakpoints.clear();
    s_pCurrentBreakpoint = nullptr;
    // Numbering can restart because the records holding old ids are gone and a new table replaces
    // the old conditions.
    g_nDebuggerNextCondition = 0;
    lua_createtable(L, 0, 32);
    lua_setfield(L, LUA_REGISTRYINDEX, kConditionsKey);
    return 0;
}

int l_DebuggerIndex(lua_State* L)
{
    // Tests for a real string, since lua_tostring would turn a number key into a string in place
    // and change the global lookup below.
    if (lua_type(L, 1) == LUA_TSTRING && s_pCurrentBreakpoint) {
        auto it = s_pCurrentBreakpoint->m_Names.find(lua_tostring(L, 1));
        lua_Debug ar;
        // Level 0 is this function, level 1 its caller and level 2 the caller's caller: the
        // stopped function when the condition calls DebuggerIndex directly.
        if (it != s_pCurrentBreakpoint->m_Names.end() && lua_getstack(L, 2, &ar)) {
            if (it->second > 0) {
                // A failed read pushes nothing, so nil is pushed to keep one result. A local that
                // holds nil also gives nil and does not fall back to a global of the same name.
                if (!lua_getlocal(L, &ar, it->second))
                    lua_pushnil(L);
            } else {
                lua_getinfo(L, "f", &ar);
                if (!lua_getupvalue(L, -1, -it->second))
                    lua_pushnil(L);
            }
            return 1;
        }
    }
    lua_pushvalue(L, 1);
    lua_gettable(L, LUA_GLOBALSINDEX);
    return 1;
}

int l_DebuggerPreThreadResume(lua_State*)
{
    return 0;
}

int l_DebuggerPostThreadYield(lua_State* L)
{
    // The scheduler gets a constant 0 here.
    lua_pushinteger(L, 0);
    return 1;
}

int l_DebuggerClearThreadHistory(lua_State* L)
{
    // The thread is taken from the last argument; a value of another type is ignored.
    if (lua_State* pThread = lua_tothread(L, lua_gettop(L)))
        g_LuaThreadHistory.erase(pThread);
    return 0;
}

int l_DebuggerTracingEnabled(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int l_DebuggerGetTrace(lua_State* L)
{
    std::string strTrace = FormatThreadTrace(lua_tothread(L, lua_gettop(L)));
    lua_pushlstring(L, strTrace.data(), strTrace.size());
    return 1;
}

const luaL_Reg s_DebuggerLib[] = {
    {"DebuggerSetHook", l_DebuggerSetHook},
    {"DebuggerStep", l_DebuggerStep},
    {"DebuggerAddBreakpoint", l_DebuggerAddBreakpoint},
    {"DebuggerClearBreakpoints", l_DebuggerClearBreakpoints},
    {"DebuggerBreakExecution", l_DebuggerBreakExecution},
    {"DebuggerEnableHook", l_DebuggerEnableHook},
    {"DebuggerIndex", l_DebuggerIndex},
    {"DebuggerInit", l_DebuggerInit},
    {"DebuggerDone", l_DebuggerDone},
    {nullptr, nullptr}};

const luaL_Reg s_DebuggerHooksLib[] = {
    {"DebuggerPreThreadResume", l_DebuggerPreThreadResume},
    {"DebuggerPostThreadYield", l_DebuggerPostThreadYield},
    {"DebuggerClearThreadHistory", l_DebuggerClearThreadHistory},
    {"DebuggerTracingEnabled", l_DebuggerTracingEnabled},
    {"DebuggerGetTrace", l_DebuggerGetTrace},
    {nullptr, nullptr}};

}  // namespace

bool CallLuaFunction(const char* szTable, const char* szFunction, lua_State* L)
{
    int nTop = lua_gettop(L);
    LuaPrepareCall(szTable, L, szFunction);
    bool bOk = LuaCall(0, L, szFunction, 1) == 0;
    lua_settop(L, nTop);
    return bOk;
}

void DebuggerHook(lua_State* L, lua_Debug* ar)
{
    if (!g_bDebuggerHookEnabled)
        return;
    switch (ar->event) {
    case LUA_HOOKCALL: {
        // The depth is counted before the line events of the called function arrive, so they
        // already see the deeper value.
        if (L == g_pDebuggerStepState)
            ++g_nDebuggerStepDepth;
        lua_Debug deep;
        if (lua_getstack(L, kDebuggerDeepStackLevel, &deep)) {
            if (g_bDeepStackArmed) {
                // Disarmed before the callback so that further calls at this depth do not repeat
                // it; a call event with no frame at that level arms it again.
                g_bDeepStackArmed = 0;
                if (g_pfnDebuggerDeepStack)
                    g_pfnDebuggerDeepStack(L);
            }
        } else {
            g_bDeepStackArmed = 1;
        }
        break;
    }
    case LUA_HOOKRET:
    // A tail call raises its own call event but shares one real return; Lua sends a tail-return
    // event for each such call, so counting both kinds keeps the depth balanced.
    case LUA_HOOKTAILRET:
        if (L == g_pDebuggerStepState)
            --g_nDebuggerStepDepth;
        break;
    case LUA_HOOKCOUNT:
        CallLuaFunction(nullptr, "hookTickLuaDebugger", L);
        break;
    case LUA_HOOKLINE:
        if (g_bDebuggerBreakRequest) {
            // Cleared before the script runs, so a request made by the handler survives for a
            // later line.
            g_bDebuggerBreakRequest = 0;
            CallLuaFunction(nullptr, "hookBreakLuaDebugger", L);
            break;
        }
        if (StepCompleted(L) || HitsBreakpoint(L, ar)) {
            // The finished step is cleared before the handler is called, since the handler may
            // call DebuggerStep to start the next one; clearing afterwards would erase it.
            g_nDebuggerStepMode = kStepNone;
            g_pDebuggerStepState = nullptr;
            CallLuaFunction(nullptr, "hookBreakLuaDebugger", L);
        }
        break;
    default:
        break;
    }
}

void OpenDebuggerLib(lua_State* L)
{
    LuaRegisterGlobals(L, s_DebuggerLib);
}

void OpenDebuggerHooksLib(lua_State* L)
{
    LuaRegisterGlobals(L, s_DebuggerHooksLib);
}

}  // namespace ORB
