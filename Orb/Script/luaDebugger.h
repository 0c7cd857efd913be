// The engine's side of the script debugger: the debug hook with stepping, breakpoints and ticks, its script controls, and the thread hooks of the coroutine scheduler.
#pragma once
#include <cstdint>

struct lua_State;
struct lua_Debug;

namespace ORB {

// Instructions between two calls of "hookTickLuaDebugger".
constexpr int kDebuggerTickCount = 150000;
// A call stack with a frame at this level is deep enough to warn about.
constexpr int kDebuggerDeepStackLevel = 256;

// The debugger state: plain globals, used only on the script thread under the script lock.
extern uint8_t g_bDebuggerHookEnabled;   // 0: the hook ignores every event
extern uint8_t g_bDebuggerBreakRequest;  // consumed by the next line event
extern int g_nDebuggerStepMode;          // 0 none, 1 into, 2 over, 3 out
extern lua_State* g_pDebuggerStepState;
extern int g_nDebuggerStepDepth;
extern int g_bDeepStackArmed;
extern int g_nDebuggerNextCondition;

// Called once per deep stack (re-armed when the stack gets shallow again); LuaBreakOnStackOverflow
// unless replaced. Null calls nothing.
extern void (*g_pfnDebuggerDeepStack)(lua_State* L);

// The hook installed by DebuggerSetHook.
void DebuggerHook(lua_State* L, lua_Debug* ar);

// Calls the global function szFunction (or the field of the global table szTable) with no
// arguments and one result, protected, the error handler of registry slot 1 reporting any
// failure; the stack height of L is restored. True when the call succeeded.
bool CallLuaFunction(const char* szTable, const char* szFunction, lua_State* L);

// Registers DebuggerSetHook, DebuggerStep, DebuggerAddBreakpoint, DebuggerClearBreakpoints,
// DebuggerBreakExecution, DebuggerEnableHook, DebuggerIndex, DebuggerInit and DebuggerDone.
void OpenDebuggerLib(lua_State* L);
// Registers DebuggerPreThreadResume, DebuggerPostThreadYield, DebuggerClearThreadHistory,
// DebuggerTracingEnabled and DebuggerGetTrace.
void OpenDebuggerHooksLib(lua_State* L);

}  // namespace ORB
