// The crash guard around the engine's threads, the crash report, the dump file and their filing.
#pragma once
#include <cstdint>

namespace TAV {
namespace Debug {

// Runs after the report, inside a guard of its own (the task queues log their crash line).
using CrashHook = void (*)();

// Runs pFunc under the crash guard: a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes
// the crash report into the log, runs pHook, closes the log, files the log as "<user>-<log
// name>.crash" with the dump beside it as ".dmp" under the crash folder, and ends the process
// with exit code -1. When another thread's crash is already being reported, the faulting
// function is abandoned and false is returned. True when pFunc returned normally.
bool GuardedCall(void (*pFunc)(), CrashHook pHook = nullptr);
bool GuardedCall(void (*pFunc)(void*), void* pArg, CrashHook pHook = nullptr);
// Pushes the scope "Debug::Crash" and writes to address 0.
[[noreturn]] void Crash();

// The dump file holds what Linux gives of the faulting thread, little-endian:
//   "TDMP", u32 version (1), u32 signal, u32 si_code, u64 accessed address (0 when none),
//   u32 register count (24), u64 registers in the order rax rbx rcx rdx rsi rdi rbp rsp rip
//   r8 ... r15 eflags cs ss ds es fs gs, u64 address of the dumped stack (the stack pointer),
//   u32 stack byte count, then those bytes (up to 64 KB, to the stack's end).
constexpr uint32_t kDumpVersion = 1;

// The Steam build number written with crash dumps (default 109).
void SetSteamCrashBuildNumber(uint32_t uBuild);
// Called by the crash handler to stop the game-controller polling; the shell installs it.
void SetControllerStopHook(void (*pHook)());
// The faulting function's bare name from the last report ("" when unknown).
const char* GetCrashFunctionName();

}  // namespace Debug
}  // namespace TAV
