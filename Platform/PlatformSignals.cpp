// Fault guards over sigaction, sigaltstack and sigsetjmp; memory reads over process_vm_readv.
#include "Platform/PlatformSignals.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace PLAT {
namespace {
struct Guard {
    sigjmp_buf m_jmp;
    FaultHandler m_pHandler;  // null: a guard that only swallows the fault
    void* m_pContext;
    Guard* m_pPrev;
    bool m_bHandling;         // the handler runs: a fault of its own only abandons it
};

thread_local Guard* t_pGuard = nullptr;
thread_local FaultPrelude t_pPrelude = nullptr;

// The report written on the alternate stack formats texts and parses the map file, so the
// stack is far larger than the system minimum.
constexpr size_t kAltStackSize = 512 * 1024;

struct ThreadSignalState {
    void* m_pAltStack = nullptr;
    uint64_t m_uStackLow = 0;
    uint64_t m_uStackHigh = 0;

    void Ensure()
    {
        if (m_pAltStack)
            return;
        m_pAltStack = malloc(kAltStackSize);
        if (m_pAltStack) {
            stack_t ss{};
            ss.ss_sp = m_pAltStack;
            ss.ss_size = kAltStackSize;
            ss.ss_flags = 0;
            sigaltstack(&ss, nullptr);
        }
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* pAddr = nullptr;
            size_t uSize = 0;
            if (pthread_attr_getstack(&attr, &pAddr, &uSize) == 0) {
                m_uStackLow = uint64_t(uintptr_t(pAddr));
                m_uStackHigh = m_uStackLow + uSize;
            }
            pthread_attr_destroy(&attr);
        }
    }

    ~ThreadSignalState()
    {
        if (!m_pAltStack)
            return;
        stack_t ss{};
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
        free(m_pAltStack);
    }
};

thread_local ThreadSignalState t_state;

FaultKind Classify(int nSignal, int nCode, uint64_t uAddress)
{
    switch (nSignal) {
    case SIGSEGV:
        if (t_state.m_uStackLow && uAddress < t_state.m_uStackLow + 4096 &&
            uAddress + 1024 * 1024 >= t_state.m_uStackLow)
            return FaultKind::StackOverflow;
        return FaultKind::AccessViolation;
    case SIGBUS:
        return nCode == BUS_ADRALN ? FaultKind::DatatypeMisalignment : FaultKind::InPageError;
    case SIGILL:
        return nCode == ILL_PRVOPC || nCode == ILL_PRVREG ? FaultKind::PrivInstruction
                                                          : FaultKind::IllegalInstruction;
    case SIGFPE:
        switch (nCode) {
        case FPE_INTDIV: return FaultKind::IntDivideByZero;
        case FPE_INTOVF: return FaultKind::IntOverflow;
        case FPE_FLTDIV: return FaultKind::FltDivideByZero;
        case FPE_FLTOVF: return FaultKind::FltOverflow;
        case FPE_FLTUND: return FaultKind::FltUnderflow;
        case FPE_FLTRES: return FaultKind::FltInexactResult;
        case FPE_FLTINV: return FaultKind::FltInvalidOperation;
        case FPE_FLTSUB: return FaultKind::ArrayBoundsExceeded;
        default: return FaultKind::Unknown;
        }
    default:
        return FaultKind::Unknown;
    }
}

void FillInfo(FaultInfo& info, int nSignal, const siginfo_t* pSi, const ucontext_t* pUc)
{
    memset(&info, 0, sizeof(info));
    info.m_nSignal = nSignal;
    info.m_nCode = pSi->si_code;
    // Only faults the kernel raised carry an address (si_code > 0); a kill() does not.
    info.m_bHasAddress = pSi->si_code > 0 && (nSignal == SIGSEGV || nSignal == SIGBUS);
    info.m_uAddress = uint64_t(uintptr_t(pSi->si_addr));
    info.m_eKind = Classify(nSignal, pSi->si_code, info.m_uAddress);
    const greg_t* g = pUc->uc_mcontext.gregs;
    // Bit 1 of the page-fault error code is set for a write access.
    info.m_bWrite = (uint64_t(g[REG_ERR]) & 2) != 0;
    FaultRegisters& r = info.m_regs;
    r.rax = uint64_t(g[REG_RAX]);
    r.rbx = uint64_t(g[REG_RBX]);
    r.rcx = uint64_t(g[REG_RCX]);
    r.rdx = uint64_t(g[REG_RDX]);
    r.rsi = uint64_t(g[REG_RSI]);
    r.rdi = uint64_t(g[REG_RDI]);
    r.rbp = uint64_t(g[REG_RBP]);
    r.rsp = uint64_t(g[REG_RSP]);
    r.rip = uint64_t(g[REG_RIP]);
    r.r8 = uint64_t(g[REG_R8]);
    r.r9 = uint64_t(g[REG_R9]);
    r.r10 = uint64_t(g[REG_R10]);
    r.r11 = uint64_t(g[REG_R11]);
    r.r12 = uint64_t(g[REG_R12]);
    r.r13 = uint64_t(g[REG_R13]);
    r.r14 = uint64_t(g[REG_R14]);
    r.r15 = uint64_t(g[REG_R15]);
    r.eflags = uint64_t(g[REG_EFL]);
    // REG_CSGSFS packs cs, gs, fs and (on current kernels) ss, 16 bits each.
    uint64_t uSeg = uint64_t(g[REG_CSGSFS]);
    r.cs = uint16_t(uSeg);
    r.gs = uint16_t(uSeg >> 16);
    r.fs = uint16_t(uSeg >> 32);
    r.ss = uint16_t(uSeg >> 48);
    // The data segments are flat and the same for every user thread.
    uint16_t uDs = 0, uEs = 0;
    __asm__ volatile("mov %%ds, %0" : "=r"(uDs));
    __asm__ volatile("mov %%es, %0" : "=r"(uEs));
    r.ds = uDs;
    r.es = uEs;
    info.m_uStackLow = t_state.m_uStackLow;
    info.m_uStackHigh = t_state.m_uStackHigh;
}

void OnFault(int nSignal, siginfo_t* pSi, void* pUc)
{
    if (FaultPrelude pPrelude = t_pPrelude) {
        t_pPrelude = nullptr;
        pPrelude();
        t_pPrelude = pPrelude;
    }
    Guard* pGuard = t_pGuard;
    if (!pGuard) {
        // Unguarded thread: let the signal do what it would have done without us. A fault the
        // kernel raised repeats when we return; a sent signal is raised again.
        signal(nSignal, SIG_DFL);
        if (pSi->si_code <= 0)
            raise(nSignal);
        return;
    }
    if (pGuard->m_pHandler && !pGuard->m_bHandling) {
        pGuard->m_bHandling = true;
        FaultInfo info;
        FillInfo(info, nSignal, pSi, static_cast<const ucontext_t*>(pUc));
        pGuard->m_pHandler(info, pGuard->m_pContext);
    }
    siglongjmp(pGuard->m_jmp, 1);
}

void InstallHandlers()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_sigaction = OnFault;
        // SA_NODEFER: a fault inside the handler must reach the handler again so that the
        // inner guards of the report steps can swallow it.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (int nSignal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
            sigaction(nSignal, &sa, nullptr);
    });
}

bool Run(GuardedFunc pFunc, void* pArg, FaultHandler pHandler, void* pContext)
{
    InstallHandlers();
    t_state.Ensure();
    Guard guard;
    guard.m_pHandler = pHandler;
    guard.m_pContext = pContext;
    guard.m_pPrev = t_pGuard;
    guard.m_bHandling = false;
    t_pGuard = &guard;
    if (sigsetjmp(guard.m_jmp, 1) == 0) {
        pFunc(pArg);
        t_pGuard = guard.m_pPrev;
        return true;
    }
    t_pGuard = guard.m_pPrev;
    return false;
}
}  // namespace

bool GuardedRun(GuardedFunc pFunc, void* pArg, FaultHandler pHandler, void* pContext)
{
    return Run(pFunc, pArg, pHandler, pContext);
}

bool TryRun(GuardedFunc pFunc, void* pArg)
{
    return Run(pFunc, pArg, nullptr, nullptr);
}

FaultPrelude SetThreadFaultPrelude(FaultPrelude pPrelude)
{
    InstallHandlers();
    const FaultPrelude pPrev = t_pPrelude;
    t_pPrelude = pPrelude;
    return pPrev;
}

bool ReadMemory(void* pDst, uint64_t uAddress, size_t n)
{
    if (!n)
        return true;
    iovec local{pDst, n};
    iovec remote{reinterpret_cast<void*>(uintptr_t(uAddress)), n};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(n);
}

void ExitProcessNow(int nCode)
{
    _exit(nCode);
}

bool IsDebuggerAttached()
{
    FILE* pFile = fopen("/proc/self/status", "r");
    if (!pFile)
        return false;
    char szLine[256];
    int nTracer = 0;
    while (fgets(szLine, sizeof(szLine), pFile)) {
        if (sscanf(szLine, "TracerPid: %d", &nTracer) == 1)
            break;
    }
    fclose(pFile);
    return nTracer != 0;
}

namespace {
int AddModule(dl_phdr_info* pInfo, size_t, void* pData)
{
    auto* pList = static_cast<std::vector<LoadedModule>*>(pData);
    LoadedModule mod;
    mod.m_sPath = pInfo->dlpi_name ? pInfo->dlpi_name : "";
    if (mod.m_sPath.empty()) {
        if (!pList->empty())
            return 0;  // the vDSO and similar have no file
        char szBuf[4096];
        ssize_t n = readlink("/proc/self/exe", szBuf, sizeof(szBuf) - 1);
        mod.m_sPath.assign(szBuf, n > 0 ? size_t(n) : 0);
    }
    uint64_t uLow = UINT64_MAX;
    for (int i = 0; i < pInfo->dlpi_phnum; ++i) {
        if (pInfo->dlpi_phdr[i].p_type == PT_LOAD && pInfo->dlpi_phdr[i].p_vaddr < uLow)
            uLow = pInfo->dlpi_phdr[i].p_vaddr;
    }
    mod.m_uBase = uint64_t(pInfo->dlpi_addr) + (uLow == UINT64_MAX ? 0 : uLow);
    struct stat st;
    mod.m_uFileSize = stat(mod.m_sPath.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    pList->push_back(mod);
    return 0;
}

int FirstBias(dl_phdr_info* pInfo, size_t, void* pData)
{
    *static_cast<uint64_t*>(pData) = uint64_t(pInfo->dlpi_addr);
    return 1;  // the executable comes first
}
}  // namespace

std::vector<LoadedModule> ListModules()
{
    std::vector<LoadedModule> list;
    dl_iterate_phdr(AddModule, &list);
    return list;
}

bool GetModuleOfAddress(uint64_t uAddress, std::string& sPath)
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(uintptr_t(uAddress)), &info) || !info.dli_fname)
        return false;
    sPath = info.dli_fname;
    return true;
}

uint64_t GetExecutableLoadBias()
{
    uint64_t uBias = 0;
    dl_iterate_phdr(FirstBias, &uBias);
    return uBias;
}

namespace {
std::atomic<PureCallHandler> g_pPureCallHandler{nullptr};
}  // namespace

PureCallHandler SetPureCallHandler(PureCallHandler pHandler)
{
    return g_pPureCallHandler.exchange(pHandler);
}

}  // namespace PLAT

// Replaces the C++ run-time's pure-call entry, which the vtables of abstract classes point at.
// Without a handler it does what the run-time does: a message and an abort.
extern "C" void __cxa_pure_virtual()
{
    if (PLAT::PureCallHandler pHandler = PLAT::g_pPureCallHandler.load())
        pHandler();
    static const char kText[] = "pure virtual method called\n";
    (void)!write(2, kText, sizeof(kText) - 1);
    abort();
}
