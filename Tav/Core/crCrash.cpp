// The crash guard around the engine's threads, the crash report, the dump file and their filing.
#include "Tav/Core/crCrash.h"

#include "Platform/PlatformProcess.h"
#include "Platform/PlatformSignals.h"
#include "Platform/PlatformSystem.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crProcessInfo.h"
#include "Tav/Core/crParsemap.h"
#include "Tav/Core/crScopeStack.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace TAV {
namespace Debug {

namespace {
// Runs engine code under a fault guard and, on the first fault, writes a report to the debug log,
// saves a dump, files both and ends the process. GuardedCall hands RunRecord and OnFault to
// PLAT::GuardedRun; OnFault then runs the stages in order, each under its own TryRun so that a
// fault in one does not stop the next. The stages share their data through the globals here. Order
// matters: the report finds the function name and writes the dump, and Done runs before
// FileCrashReport moves the files.
std::atomic<bool> g_bCrashing{false};
uint32_t g_uSteamBuild = 109;
// Optional; null skips the step. OnFault calls it as the last stage before the exit.
void (*g_pControllerStop)() = nullptr;
// Filled by the report body when a symbol covers the faulting address. While empty, the files go
// straight into the crash folder with no subfolder.
char g_szFunction[128] = "";
char g_szLogFile[1024] = "";    // taken before the log closes
char g_szMinidump[1024] = "";

// Lives on the stack of GuardedCall and carries the caller's hook to OnFault.
struct CrashContext {
    const PLAT::FaultInfo* m_pInfo;
    CrashHook m_pHook;
};
// Points at OnFault's argument, so it is usable only while OnFault runs. The lambdas given to
// TryRun capture nothing and reach the fault data through it.
const PLAT::FaultInfo* g_pInfo = nullptr;  // for the guarded report steps

const char* ExceptionName(PLAT::FaultKind eKind)
{
    switch (eKind) {
    case PLAT::FaultKind::DatatypeMisalignment: return "Datatype misalignment";
    case PLAT::FaultKind::AccessViolation: return "Access violation";
    case PLAT::FaultKind::InPageError: return "In page error";
    case PLAT::FaultKind::IllegalInstruction: return "Illegal instruction";
    case PLAT::FaultKind::ArrayBoundsExceeded: return "Array bounds exceeded";
    case PLAT::FaultKind::FltDivideByZero: return "Float divide by zero";
    case PLAT::FaultKind::FltInexactResult: return "Float inexact result";
    case PLAT::FaultKind::FltInvalidOperation: return "Float invalid operation";
    case PLAT::FaultKind::FltOverflow: return "Float overflow";
    case PLAT::FaultKind::FltUnderflow: return "Float underflow";
    case PLAT::FaultKind::IntDivideByZero: return "Integer divide by zero";
    case PLAT::FaultKind::IntOverflow: return "Integer overflow";
    case PLAT::FaultKind::PrivInstruction: return "Privilege instruction";
    case PLAT::FaultKind::StackOverflow: return "Stack overflow";
    default: return "Unknown exception";
    }
}

void Log(const char* szText)
{
    // The text passes through "%s" so that a percent sign in it is not read as a format.
    g_LogDebug.Printf("%s", szText);
}

// Writes, in this order: tag, version, signal, code, fault address (0 if unknown), register count
// and values, stack address, stack byte count, stack bytes. Numbers are in the machine's own byte
// order with no padding, so a reader depends on this exact sequence and on the order of regs.
void WriteMiniDump()
{
    const PLAT::FaultInfo& info = *g_pInfo;
    if (!g_szMinidump[0])
        return;
    FILE* pFile = fopen(g_szMinidump, "wb");
    if (!pFile)
        return;
    auto put32 = [&](uint32_t u) { fwrite(&u, 4, 1, pFile); };
    auto put64 = [&](uint64_t u) { fwrite(&u, 8, 1, pFile); };
    fwrite("TDMP", 1, 4, pFile);
    put32(kDumpVersion);
    put32(uint32_t(info.m_nSignal));
    put32(uint32_t(info.m_nCode));
    put64(info.m_bHasAddress ? info.m_uAddress : 0);
    const PLAT::FaultRegisters& r = info.m_regs;
    const uint64_t regs[] = {r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi, r.rbp, r.rsp, r.rip, r.r8, r.r9, r.r10,
        r.r11, r.r12, r.r13, r.r14, r.r15, r.eflags, r.cs, r.ss, r.ds, r.es, r.fs, r.gs};
    put32(uint32_t(sizeof(regs) / sizeof(regs[0])));
    for (uint64_t u : regs)
        put64(u);
    // At most 65536 bytes from rsp upwards, matching the size of s_stack, and no further than the
    // top of the stack. With the top unknown only 4096 bytes are tried; a top below rsp leaves the
    // stack section empty.
    uint64_t uEnd = info.m_uStackHigh ? std::min(info.m_uStackHigh, r.rsp + 65536) : r.rsp + 4096;
    // Static, because a 64 KB local could itself exhaust the stack after a stack overflow.
    static unsigned char s_stack[65536];
    uint32_t uCount = 0;
    // Page by page, so an unreadable tail only shortens the dump.
    while (r.rsp + uCount < uEnd) {
        // Ends each read at a page boundary: with rsp ending in 0xF80 the first chunk is 4096 -
        // 3968 = 128 bytes, and later ones are whole pages until uEnd.
        uint32_t uChunk = uint32_t(std::min<uint64_t>(4096 - ((r.rsp + uCount) & 4095), uEnd - r.rsp - uCount));
        if (!PLAT::ReadMemory(s_stack + uCount, r.rsp + uCount, uChunk))
            break;
        uCount += uChunk;
    }
    put64(r.rsp);
    // The count of bytes really read, which may be less than the range asked for.
    put32(uCount);
    fwrite(s_stack, 1, uCount, pFile);
    fclose(pFile);
}

void ParseMap()
{
    ParseMapFile(GetMapFileName());
}

const char* NoSymbolsText()
{
    // Tells a map path that was never set from a map file that yielded no symbols.
    return GetMapFileName()[0] ? "COULDN'T FIND OR PARSE MAP FILE" : "MAP FILE PATH (g_pMapFileLocation) NOT INITIALIZED";
}

// Prints 16 bytes per line as address, hex and text. It throws an int at the first unreadable
// line; WriteCrashReportBody catches it and then leaves out the call list.
void DumpStackAndCalls(uint64_t uFrom, uint64_t uTo)
{
    for (uint64_t uLine = uFrom; uLine < uTo; uLine += 16) {
        unsigned char bytes[16];
        uint32_t n = uint32_t(std::min<uint64_t>(16, uTo - uLine));
        if (!PLAT::ReadMemory(bytes, uLine, n))
            throw 0;
        char szLine[128];
        int nLen = snprintf(szLine, sizeof(szLine), "%" PRIx64 ": ", uLine);
        // Missing bytes of a short last line become three blanks each, so the text column stays
        // aligned. A full line needs at most 18 + 48 + 16 = 82 characters, within the 128 of
        // szLine.
        for (uint32_t i = 0; i < 16; ++i)
            nLen += i < n ? snprintf(szLine + nLen, sizeof(szLine) - nLen, "%02x ", bytes[i])
                          : snprintf(szLine + nLen, sizeof(szLine) - nLen, "   ");
        // Control bytes would break up the line, so those below 32 show as dots; higher ones are
        // copied as they are.
        for (uint32_t i = 0; i < n; ++i)
            szLine[nLen++] = bytes[i] < 32 ? '.' : char(bytes[i]);
        szLine[nLen] = 0;
        g_LogDebug.Printf("%s\r\n", szLine);
    }
}

// Writes the report from the least to the most detailed part, using the fault data in g_pInfo. The
// dump and the map parsing have guards of their own inside the one OnFault sets, so a fault in
// either still leaves the rest of the report to be written.
void WriteCrashReportBody()
{
    const PLAT::FaultInfo& info = *g_pInfo;
    const PLAT::FaultRegisters& r = info.m_regs;
    Log("\r\n");
    Log("\r\n");
    Log("\r\n =================[ CRASH ]=================");
    Log("\r\n");
    Log("Writing minidump (if there's no 'Minidump Done' below, it crashed)\r\n");
    if (!PLAT::TryRun([](void*) { WriteMiniDump(); }, nullptr))
        Log("\t\tMinidump Crashed\r\n");
    Log("\t\tMinidump Done\r\n");
    Log("Parsing map file (if there's no 'ParseMap Done' below, it crashed)\r\n");
    if (!PLAT::TryRun([](void*) { ParseMap(); }, nullptr))
        Log("\t\tParseMap Crashed\r\n");
    Log("\t\tParseMap Done\r\n");
    // Asked only after the parse, since its result decides whether addresses below are printed as
    // names.
    const bool bSymbols = HasSymbols();

    Log("--------------------------------------------------------------\r\n");
    Log("-- Exception Information\r\n");
    Log("--\r\n");
    Log("\r\n");
    uint32_t uThread = PLAT::GetCurrentThreadId();
    g_LogDebug.Printf("Thread:        \t%d \"%s\"\r\n", int(uThread), ScopeStack::GetThreadName());
    std::string sModule;
    if (!PLAT::GetModuleOfAddress(r.rip, sModule))
        sModule = "Unknown";
    g_LogDebug.Printf("Module:        \t%s\r\n", sModule.c_str());
    g_LogDebug.Printf("Address:       \t%04x:%08" PRIx64 "\r\n", r.cs, r.rip);
    char szSymbol[128];
    if (bSymbols) {
        if (!FormatSymbol(r.rip, szSymbol, sizeof(szSymbol)))
            strcpy(szSymbol, "Unknown");
        // The map lookup takes an address without the load bias: rip 0x555555555100 with bias
        // 0x555555554000 is looked up as 0x1100. FormatSymbol above is given the run-time address
        // instead. The name is copied, so it outlives FreeSymbols and can name the crash
        // subfolder.
        if (const MapSymbol* p = FindSymbol(r.rip - PLAT::GetExecutableLoadBias()))
            BareFunctionName(p->m_szName, g_szFunction, sizeof(g_szFunction));
        g_LogDebug.Printf("Function:      \t%s\r\n", szSymbol);
    } else {
        g_LogDebug.Printf("Function:      \t%s\r\n", NoSymbolsText());
    }
    g_LogDebug.Printf("Error:         \t%s\r\n", ExceptionName(info.m_eKind));
    // The read or write remark makes sense only for an access violation whose address is known.
    if (info.m_eKind == PLAT::FaultKind::AccessViolation && info.m_bHasAddress)
        g_LogDebug.Printf("Remarks:       \t%s location %08" PRIx64 "\r\n", info.m_bWrite ? "Write to" : "Read from",
                          info.m_uAddress);
    else
        g_LogDebug.Printf("Remarks:       \tnone\r\n");
    char szScopes[4096];
    // With no stack found, the buffer is emptied so that the line below does not print
    // uninitialized memory.
    if (ScopeStack* pStack = ScopeStack::Find(0))
        pStack->Format(szScopes, sizeof(szScopes));
    else
        szScopes[0] = 0;
    g_LogDebug.Printf("Scope:\t%s\r\n", szScopes);
    ScopeStack::FormatAll(szScopes, sizeof(szScopes));
    g_LogDebug.Printf("All thread scopes:\n%s\r\n", szScopes);
    Log("\r\n");

    Log("CS:RIP:\r\n");
    char szBytes[256];
    int nLen = 0;
    for (int i = 0; i < 32; ++i) {
        unsigned char b;
        nLen += PLAT::ReadMemory(&b, r.rip + i, 1) ? snprintf(szBytes + nLen, sizeof(szBytes) - nLen, "%02x ", b)
                                                   : snprintf(szBytes + nLen, sizeof(szBytes) - nLen, "?? ");
        if (i == 15)
            nLen += snprintf(szBytes + nLen, sizeof(szBytes) - nLen, "\r\n");
    }
    g_LogDebug.Printf("%s\r\n\r\n", szBytes);

    Log("Registers:\r\n");
    g_LogDebug.Printf("RAX=%016" PRIx64 " CS=%04x RIP=%016" PRIx64 " EFLAGS=%08x\r\n", r.rax, r.cs, r.rip, uint32_t(r.eflags));
    g_LogDebug.Printf("RBX=%016" PRIx64 " SS=%04x RSP=%016" PRIx64 " RBP=%016" PRIx64 "\r\n", r.rbx, r.ss, r.rsp, r.rbp);
    g_LogDebug.Printf("RCX=%016" PRIx64 " DS=%04x RSI=%016" PRIx64 " FS=%04x\r\n", r.rcx, r.ds, r.rsi, r.fs);
    g_LogDebug.Printf("RDX=%016" PRIx64 " ES=%04x RDI=%016" PRIx64 " GS=%04x\r\n", r.rdx, r.es, r.rdi, r.gs);
    g_LogDebug.Printf("R8 =%016" PRIx64 " R9 =%016" PRIx64 " R10=%016" PRIx64 " R11=%016" PRIx64 "\r\n", r.r8, r.r9,
                      r.r10, r.r11);
    g_LogDebug.Printf("R12=%016" PRIx64 " R13=%016" PRIx64 " R14=%016" PRIx64 " R15=%016" PRIx64 "\r\n", r.r12, r.r13,
                      r.r14, r.r15);
    Log("\r\n");

    Log("Stack:\r\n");
    const uint64_t uFrom = r.rsp;
    // At most 1024 bytes, which is 64 lines of 16, cut at the stack top when that is known and
    // lies above rsp.
    const uint64_t uTo = info.m_uStackHigh && info.m_uStackHigh > uFrom ? std::min(uFrom + 1024, info.m_uStackHigh)
                                                                          : uFrom + 1024;
    bool bStackOk = true;
    try {
        DumpStackAndCalls(uFrom, uTo);
    } catch (int) {
        bStackOk = false;
        Log("Error dumping stack!!!\r\n");
    }
    Log("\r\n\r\n");
    Log("Calls:\r\n");
    if (bStackOk && bSymbols) {
        if (!FormatSymbol(r.rip, szSymbol, sizeof(szSymbol)))
            strcpy(szSymbol, "Unknown Function");
        // The faulting function comes first and from rip, because its own address is not on the
        // stack as a return address.
        g_LogDebug.Printf("%s --> exception fired here.\r\n", szSymbol);
        // Return addresses are 64-bit words on this platform.
        for (uint64_t u = (uFrom + 7) & ~uint64_t(7); u + 8 <= uTo; u += 8) {
            // Each aligned 8-byte word is tried as a code address, starting at 0x1008 if uFrom is
            // 0x1003. No frames are followed, so leftover values from finished calls can appear in
            // the list too.
            uint64_t uWord;
            if (PLAT::ReadMemory(&uWord, u, 8) && FormatSymbol(uWord, szSymbol, sizeof(szSymbol)))
                g_LogDebug.Printf("%s\r\n", szSymbol);
        }
    } else if (bStackOk) {
        // Reached only when the stack was readable but there are no symbols; after a failed stack
        // dump the list stays empty.
        g_LogDebug.Printf("%s\r\n", NoSymbolsText());
    }

    Log("\r\n");
    Log("Modules:\r\n");
    for (const PLAT::LoadedModule& m : PLAT::ListModules())
        g_LogDebug.Printf("%s, loaded at 0x%" PRIx64 ", size %" PRIu64 " bytes\r\n", m.m_sPath.c_str(), m.m_uBase,
                          m.m_uFileSize);

    PLAT::MemoryStatus mem = PLAT::GetMemoryStatus();
    Log("\r\nAvailable memory:");
    // Shifting by 20 turns bytes into whole megabytes, rounding down.
    g_LogDebug.Printf("\tphysical: %u MB", uint32_t(mem.m_uAvailPhys >> 20));
    g_LogDebug.Printf("\tvirtual:  %u MB", uint32_t(mem.m_uAvailVirtual >> 20));
    g_LogDebug.Printf("\tpagefile: %u MB", uint32_t(mem.m_uAvailCommit >> 20));
    g_LogDebug.Printf("\r\nProcess memory usage:  %d MB", int(PLAT::GetProcessPrivateBytes() >> 20));
    g_LogDebug.Printf("Process avg CPU usage: %d %%", GetProcessCpuUsage());
    // Must stay behind the last FormatSymbol and FindSymbol call of the report.
    FreeSymbols();
}

// Replaces the characters a folder name may not hold.
void SafeFolderName(char* sz)
{
    // The loop ends before the NUL reaches strchr, which would match it as part of the set. A name
    // such as "A::Run" becomes "A__Run".
    for (; *sz; ++sz) {
        if (strchr("\\/:*?\"<>|", *sz))
            *sz = '_';
    }
}

// Moves szFrom into sFolder as "<sBase><szExt>", adding "-1", "-2", ... while the name is taken.
void MoveInto(const char* szFrom, const std::string& sFolder, const std::string& sBase, const char* szExt)
{
    namespace fs = std::filesystem;
    // The filesystem calls taking ec report failure through it instead of throwing.
    std::error_code ec;
    // An unset name or a file that was never written leaves nothing to move, which is not an
    // error.
    if (!szFrom[0] || !fs::exists(szFrom, ec))
        return;
    std::string sTarget = sFolder + sBase + szExt;
    // If "user-game.crash" exists, "user-game-1.crash" is tried next, then "-2". The log and the
    // dump are numbered separately, so their suffixes can differ.
    for (unsigned u = 1; fs::exists(sTarget, ec); ++u) {
        char szName[1024];
        snprintf(szName, sizeof(szName), "%s-%u%s", (sFolder + sBase).c_str(), u, szExt);
        sTarget = szName;
    }
    fs::rename(szFrom, sTarget, ec);
    if (ec) {  // another volume: copy, then remove
        // The source is removed only after a successful copy, so a failed one leaves the file
        // where it was.
        if (fs::copy_file(szFrom, sTarget, ec))
            fs::remove(szFrom, ec);
    }
}

// Files the log and dump as "<user>-<log base name>" in the crash folder, under a subfolder named
// after the faulting function if known. It works from names saved by OnFault. Any early return
// leaves both files in their original places.
void FileCrashReport()
{
    namespace fs = std::filesystem;
    std::string sLog = g_szLogFile;
    size_t uSlash = sLog.rfind('/');
    std::string sBase = uSlash == std::string::npos ? sLog : sLog.substr(uSlash + 1);
    // Only the last extension is dropped: "logs/game.1.log" gives "game.1".
    size_t uDot = sBase.rfind('.');
    if (uDot != std::string::npos)
        sBase.resize(uDot);
    std::string sFolder = GetCrashFolder();
    if (sFolder.empty())
        return;
    if (sFolder.back() != '/')
        sFolder += '/';
    std::error_code ec;
    // A folder that already exists sets no error, so repeated crashes pass through here.
    fs::create_directories(sFolder, ec);
    if (ec)
        return;
    if (g_szFunction[0]) {
        char szSub[128];
        // Works on a copy, because GetCrashFunctionName hands out g_szFunction itself, which
        // should keep the real name.
        snprintf(szSub, sizeof(szSub), "%s", g_szFunction);
        SafeFolderName(szSub);
        sFolder += szSub;
        sFolder += '/';
        fs::create_directory(sFolder, ec);
        if (ec)
            return;
    }
    std::string sUser;
    if (!PLAT::GetUserName(sUser))
        sUser = "UNKNOWN";
    std::string sName = sUser + "-" + sBase;
    MoveInto(g_szLogFile, sFolder, sName, ".crash");
    MoveInto(g_szMinidump, sFolder, sName, ".dmp");
}

// Handles the fault from start to exit. The caller's hook runs after the report and before Done;
// the allocator, file system and controller steps follow once the files are moved.
void OnFault(const PLAT::FaultInfo& info, void* pContext)
{
    CrashHook pHook = static_cast<CrashContext*>(pContext)->m_pHook;
    // The Steam comment and dump are layers that do nothing on this platform.
    if (g_bCrashing.exchange(true))
        return;  // another thread reports; this one is abandoned
    g_bGoingDown = true;
    g_pInfo = &info;
    snprintf(g_szLogFile, sizeof(g_szLogFile), "%s", GetLogFileName());
    // Must be set before the report runs, since WriteMiniDump skips the dump when this name is
    // empty.
    snprintf(g_szMinidump, sizeof(g_szMinidump), "%s", GetMinidumpName());
    PLAT::TryRun([](void*) { WriteCrashReportBody(); }, nullptr);
    // TryRun passes a single void*, so the function pointer travels as one and is cast back inside
    // the lambda.
    if (pHook)
        PLAT::TryRun([](void* p) { reinterpret_cast<CrashHook>(p)(); }, reinterpret_cast<void*>(pHook));
    PLAT::TryRun([](void*) { Done(); }, nullptr);
    PLAT::TryRun([](void*) { FileCrashReport(); }, nullptr);
    PLAT::TryRun(
        [](void*) {
            // The process stops with blocks still allocated, so the leak check is ended and its
            // dump turned off.
            if (g_pAllocator) {
                g_pAllocator->EndLeakCheck();
                g_pAllocator->DisableLeakDump();
            }
        },
        nullptr);
    if (GetFileSystemAccess().m_pShutdown)
        PLAT::TryRun([](void*) { GetFileSystemAccess().m_pShutdown(); }, nullptr);
    if (g_pControllerStop)
        PLAT::TryRun([](void*) { g_pControllerStop(); }, nullptr);
    // The system's fault reporting is a layer that does nothing here.
    PLAT::ExitProcessNow(-1);
}

// One of the two function pointers is set and the other is null; m_pArg belongs to m_pWithArg.
struct CallRecord {
    void (*m_pPlain)();
    void (*m_pWithArg)(void*);
    void* m_pArg;
};

void RunRecord(void* p)
{
    auto* pRec = static_cast<CallRecord*>(p);
    // A null m_pPlain selects the form with an argument, so neither GuardedCall may be given a
    // null function.
    if (pRec->m_pPlain)
        pRec->m_pPlain();
    else
        pRec->m_pWithArg(pRec->m_pArg);
}
}  // namespace

// The record and context are locals of this frame and are passed by address, so they have to
// outlive the guarded run. The hook may be null, in which case OnFault skips that stage.
bool GuardedCall(void (*pFunc)(), CrashHook pHook)
{
    CallRecord rec{pFunc, nullptr, nullptr};
    CrashContext ctx{nullptr, pHook};
    return PLAT::GuardedRun(RunRecord, &rec, OnFault, &ctx);
}

bool GuardedCall(void (*pFunc)(void*), void* pArg, CrashHook pHook)
{
    CallRecord rec{nullptr, pFunc, pArg};
    CrashContext ctx{nullptr, pHook};
    return PLAT::GuardedRun(RunRecord, &rec, OnFault, &ctx);
}

namespace {
// Read through a volatile object so the compiler cannot see the null and fold the store away.
int* volatile g_pNowhere = nullptr;
}  // namespace

// Faults on purpose by storing to address null, which leads into OnFault when called under
// GuardedCall. The sanitizers are switched off here so that the store reaches the processor
// instead of being caught by their checks.
__attribute__((no_sanitize("undefined", "address"))) void Crash()
{
    // Pushed before the store so that the scopes in the report show the crash was deliberate.
    ScopeStack::Get()->Push("Debug::Crash");
    // A volatile store: clang deletes a plain store that only leads to unreachable code, and the
    // function would fall through into whatever follows it.
    *static_cast<volatile int*>(g_pNowhere) = 0;
    __builtin_unreachable();
}

void SetSteamCrashBuildNumber(uint32_t uBuild)
{
    g_uSteamBuild = uBuild;
}

void SetControllerStopHook(void (*pHook)())
{
    // Replaces any earlier hook; null removes it.
    g_pControllerStop = pHook;
}

const char* GetCrashFunctionName()
{
    // Points at the static buffer, which is empty until a crash report has identified the
    // function.
    return g_szFunction;
}

}  // namespace Debug
}  // namespace TAV
