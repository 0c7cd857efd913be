// The registration hub: the ordered table of engine script-library openers run at the end of start-up, and the configuration callbacks tied to the base runtime's debug switches.
#pragma once
#include <cstdint>

struct lua_State;

namespace ORB {

// Opens one library (or a group that the hub treats as one step) on L; leaves the stack as it
// found it apart from what the hub restores itself.
using ScriptOpener = void (*)(lua_State* L);

// One step of the hub. A null opener is a subsystem not built yet: the step is skipped.
struct ScriptHubStep {
    const char* m_szName;  // what the step opens, for diagnostics and tests
    ScriptOpener m_pOpen;
};

constexpr int kScriptHubStepCount = 38;
// The steps in their fixed order. Later steps may replace globals set by earlier ones, so the
// order is part of the contract.
extern const ScriptHubStep g_ScriptHubSteps[kScriptHubStepCount];

// Opens every non-null step of the table on L in order. The script host runs exactly this, so
// scripts see the engine's libraries as the game does.
void OpenScriptHubSteps(lua_State* L, const ScriptHubStep* pSteps = g_ScriptHubSteps, int nCount = kScriptHubStepCount);

// The scripts' start-up file, run by the hub after the libraries.
extern const char g_szAutorunFile[];  // "CommonLua/Core/autorun.lua"

// The whole hub on the main state: records the calling thread as the script thread, builds the
// table "Platform", opens the steps, runs the start-up file (a failure is reported and start-up
// goes on), copies a non-empty config.CrashFolder into the crash reporter and restores the stack.
void RunScriptHub(const ScriptHubStep* pSteps = g_ScriptHubSteps, int nCount = kScriptHubStepCount);

// The thread that may run scripts: the hub's caller until the game thread takes over.
extern uint32_t g_uScriptThreadId;

}  // namespace ORB
