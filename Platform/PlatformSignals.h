// Fault guards over POSIX signals on an alternate stack, safe memory reads and loaded modules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PLAT {
// What a fault was, classified from its signal and si_code.
enum class FaultKind {
    AccessViolation,       // SIGSEGV
    StackOverflow,         // SIGSEGV at the guard area below the thread's stack
    DatatypeMisalignment,  // SIGBUS BUS_ADRALN
    InPageError,           // SIGBUS otherwise (a mapped file that shrank, a bad page)
    IllegalInstruction,    // SIGILL
    PrivInstruction,       // SIGILL ILL_PRVOPC, ILL_PRVREG
    IntDivideByZero,       // SIGFPE FPE_INTDIV
    IntOverflow,           // SIGFPE FPE_INTOVF
    FltDivideByZero,
    FltOverflow,
    FltUnderflow,
    FltInexactResult,
    FltInvalidOperation,
    ArrayBoundsExceeded,   // SIGFPE FPE_FLTSUB
    Unknown,               // SIGABRT and anything else
};

// The faulting thread's x86-64 registers at the fault.
struct FaultRegisters {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, rip;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t eflags;
    uint16_t cs, ss, ds, es, fs, gs;
};

struct FaultInfo {
    int m_nSignal;
    int m_nCode;              // si_code
    FaultKind m_eKind;
    bool m_bHasAddress;       // an access fault with a known data address
    bool m_bWrite;            // the access was a write (m_bHasAddress)
    uint64_t m_uAddress;      // the accessed address (m_bHasAddress)
    FaultRegisters m_regs;
    uint64_t m_uStackLow;     // the faulting thread's stack, [low, high); 0 when unknown
    uint64_t m_uStackHigh;
};

// Called on the faulting thread, on its alternate signal stack, inside the signal handler.
using FaultHandler = void (*)(const FaultInfo& info, void* pContext);
using GuardedFunc = void (*)(void* pArg);

// Runs pFunc(pArg) under a fault guard. On a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// pHandler runs; when it returns, pFunc is abandoned (its destructors do not run) and the
// result is false. A fault inside pHandler that no inner guard catches abandons pHandler too.
// Guards nest per thread; a fault on a thread without any guard takes the signal's default
// action. Returns true when pFunc returned normally.
bool GuardedRun(GuardedFunc pFunc, void* pArg, FaultHandler pHandler, void* pContext);
// GuardedRun without a handler: a fault just abandons pFunc and gives false.
bool TryRun(GuardedFunc pFunc, void* pArg);
// The calling thread's first look at a fault, before any guard's handler: it may end the process
// itself; when it returns, the fault goes on as it would without it. One per thread, taken back
// with null (and not called again for a fault inside it). Installs the fault handlers. Returns
// the thread's previous one.
using FaultPrelude = void (*)();
FaultPrelude SetThreadFaultPrelude(FaultPrelude pPrelude);

// Copies n bytes at uAddress; false (and nothing copied for sure) when any of them is not
// readable. Never faults.
bool ReadMemory(void* pDst, uint64_t uAddress, size_t n);

// The function a call of a pure virtual function runs in place of the run-time's message and
// abort; it must not return. Null restores the run-time's behaviour. Returns the previous one.
using PureCallHandler = void (*)();
PureCallHandler SetPureCallHandler(PureCallHandler pHandler);

// Ends the process at once with nCode as its exit status, running no exit handlers.
[[noreturn]] void ExitProcessNow(int nCode);
// True when a tracer (a debugger) is attached to the process.
bool IsDebuggerAttached();

struct LoadedModule {
    std::string m_sPath;
    uint64_t m_uBase;       // address of its first loaded segment
    uint64_t m_uFileSize;   // size of its file on disk, 0 when it cannot be read
};
// The executable and every shared object loaded, in load order.
std::vector<LoadedModule> ListModules();
// Path of the module holding uAddress; false when none does.
bool GetModuleOfAddress(uint64_t uAddress, std::string& sPath);
// What the executable was moved by at load (0 for a fixed-address executable): subtract it from
// a run-time code address to get the address its symbol table and map file give.
uint64_t GetExecutableLoadBias();
}  // namespace PLAT
