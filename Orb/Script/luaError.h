// Script error reporting, protected calls of script functions by name, running script files, and the coroutine helpers Sleep, canyield and is_coroutine_dead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

namespace ORB {

// The call stack of L (a coroutine or the main state) from nLevel upward: one line
// "<prefix><source>(<line>): <kind> <name>\n" per active call, then the prefix and
// "        --- end of stack" (no newline). With bFullPaths, a source that exists in the global
// file system (and does not begin with ':') is replaced by its system path.
std::string LuaGetCallStack(lua_State* L, int nLevel, bool bFullPaths, const char* szPrefix);

// Logs "[LUA ERROR] <message>\n<call stack of L from nLevel>" to the "Debug" log category when
// it is enabled. Inside LuaCall (the engine's calls into the scripts, many made every frame) a
// report that repeats (the same message and stack) is logged once, then counted: one line with
// the count of its repeats at most every 5 s. Never raises a script error and leaves the stack as
// it was. Returns false.
bool LuaReportError(int nLevel, lua_State* L, const char* szMessage);
// Receives the message of every LuaReportError, whether or not the log category is enabled
// (hosts that check what scripts reported). Null: none. Returns the previous observer.
using LuaReportObserver = void (*)(const char* szMessage);
LuaReportObserver SetLuaReportObserver(LuaReportObserver pObserver);
// The front end of every binding's failed argument read: "<binding name>: <reason>" (cut to
// 1023 characters), reported with level 1. Returns false.
bool LuaReportArgError(const char* szReason, const char* szBinding, lua_State* L);

// The text of the error value at nIndex: a string as is, a number formatted into szBuffer, any
// other value "(error object is a <type> value)" in szBuffer; null for nil or no value.
const char* LuaErrorText(lua_State* L, int nIndex, char* szBuffer, size_t uBufferSize);

// Pushes the message handler (registry slot 1) and then the function to call: the global
// szFunction, or the field szFunction of the global table szTable (the table stays below the
// handler). A missing table, or a global that is not a table, gives nil in place of the
// function, so the call fails (LuaCall names the function in its report).
void LuaPrepareCall(const char* szTable, lua_State* L, const char* szFunction);
// The protected call of a prepared function with nArgs arguments pushed; the handler logs any
// error, whose value then comes back as the single result. Returns the VM's status (0 = ok).
// A value that cannot be called is not called: the report reads "the engine's call of
// <szFunction>: attempt to call a nil value" (with the table of the last LuaPrepareCall of that
// function on this thread: "terminal.KbEvent"), and the status is LUA_ERRRUN. The caller
// restores the stack top.
int LuaCall(int nArgs, lua_State* L, const char* szFunction, int nResults);
// Calls szFunction (of szTable when given) with one string argument and one result; restores
// the stack top; true when the call succeeded.
bool LuaCallWithString(const char* szTable, const char* szFunction, lua_State* L, const char* szText);
// Calls the global szFunction with (file, line, message) and one result; stack top restored.
bool LuaOpenInDebugger(const char* szFunction, lua_State* L, const char* szFile, int nLine, const char* szMessage);
// On the main state, calls the global "startdebugger" with the coroutine L as its argument.
bool LuaStartDebuggerForThread(lua_State* L);

// Loads a script file of the global file system as the chunk "@<path>" onto L, read in pieces
// of 32 KB with a leading UTF-8 byte-order mark skipped. Returns 0 with the chunk on top, or a
// non-zero status with the message on top: LUA_ERRFILE with "cannot read <path>: <error>" when
// the file cannot be opened ("?" as the error when a read fails), else the compiler's status.
int LuaLoadFile(lua_State* L, const char* szPath);
// Loads a script file of the global file system as the chunk "@<path>" onto L, skipping a
// UTF-8 byte-order mark. Returns -1 when the file cannot be opened or read (nothing pushed),
// 0 with the chunk on top, or the VM's load status with the error value on top.
// The caller holds the script lock.
int LoadScriptFile(lua_State* L, const char* szPath);
// Loads and runs a script file on the main state under the script lock, with no arguments and
// no message handler. Values the chunk returns stay on the stack. On failure the error value
// (a number turned into a string) stays on top unless bPopMessage. Logs nothing.
bool RunScriptFile(const char* szPath, bool bPopMessage);

// 1 while an edited file is re-run after a syntax error (the inner "dofile" of a hand-over to
// the debugger), else 0.
extern int32_t g_nSyntaxErrorRerun;

// The reaction to a script syntax error; takes the script lock. With config.LuaDebugger on and
// no hand-over running, asks the user (the error dialog) whether to debug; if so opens the file
// in the debugger ("openindebugger") and re-runs it with "dofile" until it loads. During a
// re-run only opens the file again and re-runs it. config.InDebugger is true meanwhile.
// szFile null or config.LuaDebugger off: nothing happens. szDetail may be null.
void LuaHandleSyntaxError(lua_State* L, const char* szMessage, const char* szFile, int nLine, const char* szDetail);
// Called when a call stack grows too deep: with config.LuaDebugger on, asks the user whether to
// debug and then starts the debugger ("startdebugger", for a coroutine with it as argument).
void LuaBreakOnStackOverflow(lua_State* L);

// Whether the running code of L may yield: L is a coroutine and no native or protected call
// lies between it and the coroutine's start.
bool LuaCanYield(lua_State* L);

// Script functions set as globals by CreateLuaState.
int l_Sleep(lua_State* L);
int l_canyield(lua_State* L);
int l_is_coroutine_dead(lua_State* L);

}  // namespace ORB
