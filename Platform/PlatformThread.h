// Starting, joining, naming and identifying threads over pthreads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace PLAT {
using ThreadFunc = void (*)(void* pArg);
// An opaque started thread; 0 is none.
using ThreadHandle = uintptr_t;

enum class ThreadPriority { Normal, AboveNormal };

// Starts pFunc(pArg) on a new thread with at least uStackSize bytes of stack (0: the default).
// A priority the process may not take is dropped silently. Returns 0 when no thread started.
ThreadHandle StartThread(ThreadFunc pFunc, void* pArg, size_t uStackSize, ThreadPriority ePriority);
// Waits without time-out for the thread to end and releases it.
void JoinThread(ThreadHandle hThread);
// Lets the thread run on unjoined; its resources go when it ends. hThread is no longer valid.
void DetachThread(ThreadHandle hThread);
// True when hThread is the calling thread.
bool IsCurrentThread(ThreadHandle hThread);
// Names the calling thread for debuggers and tools; Linux keeps the first 15 bytes.
void SetCurrentThreadName(const char* szName);
// The calling thread's name as debuggers show it ("" when unnamed).
std::string GetCurrentThreadName();
// The kernel's identifier of the calling thread; unique among live threads, may be reused later.
uint32_t GetCurrentThreadId();
}  // namespace PLAT
