// Log categories, the run log with its buffer and annotations, the error dialog and hex dumps.
#include "Tav/Core/crDebug.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <unordered_set>

#include "Platform/PlatformDialog.h"
#include "Platform/PlatformFile.h"
#include "Platform/PlatformSignals.h"
#include "Platform/PlatformSystem.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crCrash.h"
#include "Tav/Core/crHash.h"
#include "Tav/Core/crInputController.h"
#include "Tav/Core/crProcessInfo.h"
#include "Tav/Core/crScopeStack.h"
#include "Tav/Core/crTime.h"

namespace TAV {

namespace {

// Seconds since 1970 of this unit's compile time, read from __DATE__ and __TIME__ (which honour
// SOURCE_DATE_EPOCH): the stand-in for the executable's link time stamp.
constexpr int MonthOf(const char* sz)
{
    // Each name takes three characters, so month i starts at i * 3; "Mar" matches at offset 6,
    // where i is 2, and gives 3.
    const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int i = 0; i < 12; ++i)
        if (months[i * 3] == sz[0] && months[i * 3 + 1] == sz[1] && months[i * 3 + 2] == sz[2])
            return i + 1;
    return 1;
}
constexpr int DigitsOf(const char* sz, int n)
{
    int v = 0;
    // A blank counts as 0 because __DATE__ pads single-digit days with a space: " 5" gives 5.
    for (int i = 0; i < n; ++i)
        v = v * 10 + (sz[i] == ' ' ? 0 : sz[i] - '0');
    return v;
}
constexpr int64_t DaysFromCivil(int y, int m, int d)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down to the
    // right 400-year era.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Days since 1 March: January has month index 10, so 1 January gives (153 * 10 + 2) / 5 + 1 -
    // 1 = 306.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era holds 146097 days, and 719468 moves day 0 to 1 January 1970: that date gives 4 *
    // 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}
constexpr uint32_t kLinkTimeStamp = uint32_t(
    DaysFromCivil(DigitsOf(&__DATE__[7], 4), MonthOf(__DATE__), DigitsOf(&__DATE__[4], 2)) * 86400 +
    DigitsOf(__TIME__, 2) * 3600 + DigitsOf(&__TIME__[3], 2) * 60 + DigitsOf(&__TIME__[6], 2));

constexpr uint32_t kLogBufferSize = 65536;
constexpr uint32_t kLineSize = 2048;
constexpr uint32_t kMaxLogs = 20;
constexpr uint32_t kEchoBit = 4;

using HashSet = std::unordered_set<uint32_t, std::hash<uint32_t>, std::equal_to<uint32_t>, StdAlloc<uint32_t>>;

// Constant initialisation sets this to null before constructors of global categories run, so they
// can link themselves in from different units in whatever order they start.
LogCategory* s_pFirstCategory = nullptr;

// Every writer of the line buffer, the annotation state and the once-only hash sets holds
// this lock; without it concurrent lines interleave or vanish.
std::mutex s_LogLock;
char s_Buffer[kLogBufferSize];
uint32_t s_uFill = 0;
int s_hLogFile = -1;
int64_t s_nLastMs = 0;
uint32_t s_uLastThread = 0;
std::atomic<bool> s_bDebuggerOutput{true};
std::atomic<bool> s_bLogEcho{true};
const char* s_szSourceFile = "";
int s_nSourceLine = 0;
Debug::FileSystemAccess s_FileSystem;  // set once at start-up, before other threads log

struct LogNames {
    std::string m_sLogFolder, m_sCrashFolder, m_sMinidump, m_sLogFile;
    std::string m_sExePath, m_sExeFolder, m_sExeName, m_sMapName;
};
LogNames& Names()
{
    static LogNames* s_pNames = new LogNames();  // outlives static destruction: Done may log late
    return *s_pNames;
}

std::mutex s_DialogLock;
std::set<std::string>& IgnoreAllSet()
{
    // Held on the heap and not deleted, so an error raised during static destruction still finds a
    // valid set.
    static std::set<std::string>* s_pSet = new std::set<std::string>();
    return *s_pSet;
}
std::atomic<bool> s_bDialogOpen{false};
std::atomic<bool> s_bErrorsIgnored{false};
std::atomic<bool> s_bDialogEnabled{true};
Debug::DialogHook s_pDialogHook = nullptr;

// Caller holds s_LogLock.
bool WriteBufferLocked()
{
    // With no file open this counts as success and leaves the buffer as it is.
    if (s_hLogFile < 0 || s_uFill == 0)
        return true;
    uint32_t uWritten = PLAT::WriteLogFile(s_hLogFile, s_Buffer, s_uFill);
    // The buffer is emptied even when the write failed, so that text is lost and not tried again;
    // the false result tells WriteLine to drop its line as well.
    s_uFill = 0;
    return uWritten != 0;
}

void WriteLine(const char* szText, uint32_t uLen, uint32_t uFlags)
{
    // The echo comes before the lock and the file test, so lines still reach stderr before Init
    // opens a log and after Done closes it. Both switches and the category's echo bit must be on.
    if (s_bDebuggerOutput && s_bLogEcho && (uFlags & kEchoBit))
        Debug::OutputDebugText(szText);
    std::lock_guard<std::mutex> lock(s_LogLock);
    if (s_hLogFile < 0)
        return;
    char szNotes[2][128];
    uint32_t uNotes = 0;
    char* pNotes[2];
    uint32_t uNoteLen[2];
    // A bare newline gets no notes and leaves the time and thread state alone. A "\r\n" line has
    // two characters and does get them.
    if (uLen > 1) {
        int64_t nMs = GetMsSinceStart();
        // A time note is written only when the clock has moved since the last annotated line:
        // after one at 1200 ms, a line at 1250 ms is preceded by "@ 1250, 50".
        if (nMs != s_nLastMs) {
            int n = snprintf(szNotes[uNotes], 128, "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t@ %d, %d\n", int(nMs),
                int(nMs - s_nLastMs));
            uNoteLen[uNotes] = uint32_t(std::min(n, 127));
            pNotes[uNotes] = szNotes[uNotes];
            ++uNotes;
            s_nLastMs = nMs;
        }
        uint32_t uThread = PLAT::GetCurrentThreadId();
        // Lines from several threads share one log, so a note marks each change of writer; the
        // lines that follow belong to that thread until the next such note.
        if (uThread != s_uLastThread) {
            int n = snprintf(szNotes[uNotes], 128, "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t# %d, '%s'\n", int(uThread),
                ScopeStack::GetThreadName());
            uNoteLen[uNotes] = uint32_t(std::min(n, 127));
            pNotes[uNotes] = szNotes[uNotes];
            ++uNotes;
            s_uLastThread = uThread;
        }
    }
    // Notes and line are measured together so that a needed flush happens before the first of them
    // is copied, which keeps them in order.
    uint32_t uTotal = uLen;
    for (uint32_t i = 0; i < uNotes; ++i)
        uTotal += uNoteLen[i];
    if (s_uFill + uTotal >= kLogBufferSize && !WriteBufferLocked())
        return;  // the disk refuses: the line is dropped rather than the buffer overrun
    for (uint32_t i = 0; i < uNotes; ++i) {
        memcpy(s_Buffer + s_uFill, pNotes[i], uNoteLen[i]);
        s_uFill += uNoteLen[i];
    }
    memcpy(s_Buffer + s_uFill, szText, uLen);
    s_uFill += uLen;
}

// Formats a log line into szLine (kLineSize bytes) and returns its length, newline included.
uint32_t FormatLine(char* szLine, const char* szFormat, va_list args)
{
    int n = vsnprintf(szLine, kLineSize, szFormat, args);
    // vsnprintf returns the length it wanted, which can exceed the buffer, so it is capped at
    // 2047; a formatting error counts as an empty line.
    uint32_t uLen = n < 0 ? 0 : std::min(uint32_t(n), kLineSize - 1);
    if (uLen == 0 || szLine[uLen - 1] != '\n') {
        // "abc" grows from 3 to 4 characters with its newline. A line cut at 2047 has no room to
        // grow, so its last character gives way to the newline.
        if (uLen < kLineSize - 1)
            ++uLen;
        szLine[uLen - 1] = '\n';
        szLine[uLen] = 0;
    }
    return uLen;
}

}  // namespace

// Flags of 5 include the echo bit, since 5 & 4 is 4, so lines of these categories are also offered
// to stderr.
LogCategory g_LogAssert("Assert", 5);
LogCategory g_LogDebug("Debug", 5);
LogCategory g_LogSystem("System", 5);
LogCategory g_LogFsPool("fsPool", 5);
LogCategory g_LogMemDbgAlloc("memDbgAlloc", 5);
LogCategory g_LogAllocStats("AllocStats", 5);

LogCategory::LogCategory(const char* szName, uint32_t uFlags)
    : m_pHashes(nullptr), m_uFlags(uFlags), m_bEnabled(true), m_szName(szName), m_pNext(s_pFirstCategory)
{
    // The initialiser list has already stored the old head in m_pNext, so the newest category
    // comes first when walking from GetFirst.
    s_pFirstCategory = this;
}

LogCategory* LogCategory::GetFirst()
{
    return s_pFirstCategory;
}

void LogCategory::VPrintf(const char* szFormat, va_list args)
{
    char szLine[kLineSize];
    uint32_t uLen = FormatLine(szLine, szFormat, args);
    WriteLine(szLine, uLen, m_uFlags);
}

void LogCategory::Printf(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    VPrintf(szFormat, args);
    va_end(args);
}

void LogCategory::PrintfOnce(const char* szFormat, ...)
{
    char szLine[kLineSize];
    va_list args;
    va_start(args, szFormat);
    uint32_t uLen = FormatLine(szLine, szFormat, args);
    va_end(args);
    // The finished text is hashed, not the format, so one format with different arguments logs
    // once for each distinct result. The set belongs to this category and does not silence others.
    uint32_t uHash = HashXX32(szLine, uLen);
    {
        // The scope ends before WriteLine, which takes the same non-recursive lock and would
        // otherwise deadlock. If the set cannot be allocated, the line is not logged.
        std::lock_guard<std::mutex> lock(s_LogLock);
        if (!m_pHashes)
            m_pHashes = New<HashSet>();
        if (!m_pHashes || !static_cast<HashSet*>(m_pHashes)->insert(uHash).second)
            return;
    }
    WriteLine(szLine, uLen, m_uFlags);
}

namespace Debug {

void WriteText(const char* szText, bool bToDebugger)
{
    WriteLine(szText, uint32_t(strlen(szText)), bToDebugger ? kEchoBit : 0);
}

void OutputDebugText(const char* sz)
{
    fputs(sz, stderr);
}

void SetDebuggerOutput(bool bOn)
{
    s_bDebuggerOutput = bOn;
}

bool IsDebuggerOutputOn()
{
    return s_bDebuggerOutput;
}

void SetLogEcho(bool bOn)
{
    s_bLogEcho = bOn;
}

bool GetDebuggerOutput()
{
    return s_bDebuggerOutput;
}

namespace {
std::atomic<bool> s_bScriptErrorsReported{true};
std::atomic<bool> s_bCopyErrorsToDebugger{false};
}  // namespace

void SetScriptErrorsReported(bool bOn)
{
    s_bScriptErrorsReported = bOn;
}

bool GetScriptErrorsReported()
{
    return s_bScriptErrorsReported;
}

void SetCopyErrorsToDebugger(bool bOn)
{
    s_bCopyErrorsToDebugger = bOn;
}

bool GetCopyErrorsToDebugger()
{
    return s_bCopyErrorsToDebugger;
}

CriticalErrorHook g_pCriticalErrorHook = nullptr;

void FlushLog()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    // The buffer has to reach the file before the sync, or the newest lines would not be covered
    // by it.
    WriteBufferLocked();
    if (s_hLogFile >= 0)
        PLAT::SyncLogFile(s_hLogFile);
}

namespace {
std::string ChooseLogFolder(const char* szLogFolder)
{
    std::string sFolder = szLogFolder ? szLogFolder : "";
    // Callers append file names directly to the result, so it must end in a slash.
    if (!sFolder.empty() && sFolder.back() != '/')
        sFolder += '/';
    if (PLAT::CreateFolder(sFolder.c_str()) != PLAT::CreateFolderResult::Failed)
        return sFolder;
    // The folder's own name under the temporary folder.
    std::string sName = sFolder.substr(0, sFolder.size() - 1);
    // "/data/Logs/" becomes "Logs", and the fallback is then "Logs/" below the temporary folder.
    // An empty result means neither place worked, and Init goes on without a log file.
    size_t uSlash = sName.rfind('/');
    if (uSlash != std::string::npos)
        sName = sName.substr(uSlash + 1);
    sFolder = PLAT::GetUserFolder(PLAT::UserFolder::Temp) + sName + "/";
    if (PLAT::CreateFolder(sFolder.c_str()) != PLAT::CreateFolderResult::Failed)
        return sFolder;
    return "";
}

void DeleteOldLogs(const std::string& sFolder)
{
    std::vector<PLAT::FolderEntry> logs = PLAT::ListFiles(sFolder.c_str(), ".log");
    if (logs.size() <= kMaxLogs)
        return;
    // Oldest first, so the loop below removes from the front: with 23 logs it deletes indices 0, 1
    // and 2 and keeps 20. Init calls this before opening its own log, which is therefore not
    // counted.
    std::sort(logs.begin(), logs.end(),
        [](const PLAT::FolderEntry& a, const PLAT::FolderEntry& b) { return a.m_nCreated < b.m_nCreated; });
    for (size_t i = 0; i + kMaxLogs < logs.size(); ++i)
        PLAT::PathRemoveFile((sFolder + logs[i].m_sName).c_str());
}
}  // namespace

void Init(const char* szLogFolder, const char* szCrashFolder, const char* szMinidumpName)
{
    LogNames& names = Names();
    names.m_sCrashFolder = szCrashFolder ? szCrashFolder : "";
    names.m_sMinidump = szMinidumpName ? szMinidumpName : "";
    PLAT::SetPureCallHandler(Crash);
    {
        std::lock_guard<std::mutex> lock(s_LogLock);
        // Text left in the buffer from earlier is dropped, so a new log starts empty.
        s_uFill = 0;
    }
    names.m_sExePath = PLAT::GetExecutablePath();
    // "/opt/game/app" splits into "/opt/game/" and "app"; the folder keeps its slash so that names
    // can be appended. Without a slash the whole path is the name.
    size_t uSlash = names.m_sExePath.rfind('/');
    names.m_sExeFolder = uSlash == std::string::npos ? "" : names.m_sExePath.substr(0, uSlash + 1);
    names.m_sExeName = uSlash == std::string::npos ? names.m_sExePath : names.m_sExePath.substr(uSlash + 1);
    // The executable's name with its last three characters replaced: "game.exe" gives
    // "game.map". Executables here have no extension; the build writes "<name>.map" for them.
    if (names.m_sExeName.find('.') == std::string::npos)
        names.m_sMapName = names.m_sExeName + ".map";
    else
        names.m_sMapName = names.m_sExeName.size() >= 3 ? names.m_sExeName.substr(0, names.m_sExeName.size() - 3) + "map" : "map";
    // The game runs from its root, not from the folder of its executable, where the build
    // writes the map file: that one serves when the current folder has none.
    if (!PLAT::FileExists(names.m_sMapName.c_str()) && !names.m_sExeFolder.empty() &&
        PLAT::FileExists((names.m_sExeFolder + names.m_sMapName).c_str()))
        names.m_sMapName = names.m_sExeFolder + names.m_sMapName;

    std::string sFolder = ChooseLogFolder(szLogFolder);
    names.m_sLogFolder = sFolder;
    if (sFolder.empty())
        return;
    DeleteOldLogs(sFolder);

    time_t now = time(nullptr);
    tm local = *localtime(&now);
    char szName[4096];
    snprintf(szName, sizeof(szName), "%s%s-%d%02d%02d-%02d.%02d.%02d-%08x.log", sFolder.c_str(),
        names.m_sExeName.c_str(), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, kLinkTimeStamp);
    std::string sBase = szName;
    // Cuts the four characters of ".log" so the counter can go before the extension: a taken
    // "x.log" leads to "x-1.log", then "x-2.log", until a free name is found.
    sBase.resize(sBase.size() - 4);
    for (unsigned u = 1; PLAT::FileExists(szName); ++u)
        snprintf(szName, sizeof(szName), "%s-%u%s", sBase.c_str(), u, ".log");
    int hFile = PLAT::OpenLogFile(szName);
    if (hFile < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(s_LogLock);
        s_hLogFile = hFile;
        names.m_sLogFile = szName;
    }
    // This must follow the handle's assignment, because WriteLine drops file output while no log
    // is open. The flush at the end puts the header on disk at once.
    WriteSystemInfo();
    g_LogDebug.Printf("*** Debug::Init()\r\n");
    g_LogDebug.Printf("\r\n");
    g_LogDebug.Printf("\r\n");
    FlushLog();
}

std::string GetSystemPath(const char* szPath)
{
    if (!szPath)
        return std::string();
    // Paths starting with ':' name engine resources that have no file behind them.
    std::string sFull;
    // The path is returned unchanged for engine resources, when no resolver is installed, and when
    // the resolver fails.
    if (szPath[0] != ':' && s_FileSystem.m_pGetFullPath && s_FileSystem.m_pGetFullPath(szPath, sFull))
        return sFull;
    return szPath;
}

void SetFileSystemAccess(const FileSystemAccess& access)
{
    s_FileSystem = access;
}

const FileSystemAccess& GetFileSystemAccess()
{
    return s_FileSystem;
}

void WriteSystemInfo()
{
    LogNames& names = Names();
    LogCategory& log = g_LogDebug;
    time_t stamp = time_t(kLinkTimeStamp);
    std::string sDate = ctime(&stamp);
    // ctime ends its text with a newline, which would split the line printed below.
    if (!sDate.empty() && sDate.back() == '\n')
        sDate.pop_back();
    log.Printf("*** executable info\r\n");
    log.Printf("Name:          \t%s\r\n", names.m_sExePath.c_str());
    log.Printf("Timestamp:     \t%x\r\n", kLinkTimeStamp);
    log.Printf("Date:          \t%s\r\n", sDate.c_str());
    log.Printf("\r\n");
    log.Printf("\r\n");

    PLAT::MemoryStatus mem = PLAT::GetMemoryStatus();
    PLAT::OsInfo os = PLAT::GetOsInfo();
    const uint64_t uMB = 1024 * 1024;
    log.Printf("*** hardware info\r\n");
    CpuInfo cpu;
    GetCpuInfo(cpu);
    char szCpu[128];
    log.Printf("CPU           \t%s\r\n", GetCpuDescription(cpu, szCpu, sizeof(szCpu)));
    log.Printf("CPU count     \t%d\r\n", int(PLAT::GetProcessorCount()));
    // Physical memory is rounded up to whole megabytes: 16000000000 bytes is 15258.8 and prints
    // 15259. The free disk space below is rounded down.
    log.Printf("Phys. Memory   \t%u MBytes\r\n", unsigned((mem.m_uTotalPhys + uMB - 1) / uMB));
    log.Printf("Memory In Use  \t%u%%\r\n", mem.m_uLoadPercent);
    log.Printf("Disk Free      \t%u MBytes\r\n", unsigned(PLAT::GetDiskFreeBytes(names.m_sLogFolder.c_str()) / uMB));
    log.Printf("\r\n");
    log.Printf("\r\n");

    log.Printf("*** OS info\r\n");
    log.Printf("OS             \t%s\r\n", os.m_sName.c_str());
    log.Printf("Version        \t%d.%d.%d %s\r\n", os.m_nMajor, os.m_nMinor, os.m_nBuild & 0xFFFF,
        os.m_sVersion.c_str());
    log.Printf("MyDocs folder: \t%s\r\n", PLAT::GetUserFolder(PLAT::UserFolder::Documents).c_str());
    log.Printf("AppData folder:\t%s\r\n", PLAT::GetUserFolder(PLAT::UserFolder::Data).c_str());
    log.Printf("Current folder:\t%s\r\n", PLAT::GetCurrentFolder().c_str());
    log.Printf("\r\n");
    log.Printf("\r\n");
}

void Done()
{
    // The closing lines are logged before the lock is taken, since Printf ends in WriteLine, which
    // locks it itself.
    if (g_LogDebug.m_bEnabled) {
        g_LogDebug.Printf("\r\n");
        g_LogDebug.Printf("\r\n");
        g_LogDebug.Printf("*** Debug::Done()\r\n");
        g_LogDebug.Printf("Time (ms)\t%u\r\n", unsigned(GetMsSinceStart()));
        g_LogDebug.Printf("\r\n");
        g_LogDebug.Printf("\r\n");
    }
    std::lock_guard<std::mutex> lock(s_LogLock);
    if (s_hLogFile < 0)
        return;
    // The remaining text is written while the handle is still open. Resetting the handle
    // afterwards makes later lines skip the file and a repeated Done return early.
    WriteBufferLocked();
    PLAT::CloseLogFile(s_hLogFile);
    s_hLogFile = -1;
    Names().m_sLogFile.clear();
}

DialogHook SetDialogHook(DialogHook pHook)
{
    // The previous hook is handed back so that a caller can restore it afterwards.
    DialogHook pOld = s_pDialogHook;
    s_pDialogHook = pHook;
    return pOld;
}

void SetErrorsIgnored(bool bIgnored)
{
    s_bErrorsIgnored = bIgnored;
}

bool GetErrorsIgnored()
{
    return s_bErrorsIgnored;
}

void SetErrorDialogEnabled(bool bEnabled)
{
    s_bDialogEnabled = bEnabled;
}

bool GetErrorDialogEnabled()
{
    return s_bDialogEnabled;
}

void ResetIgnoreAll()
{
    std::lock_guard<std::mutex> lock(s_DialogLock);
    IgnoreAllSet().clear();
}

// Returns true only when the user chose Debug. Errors that are suppressed, ignored or raised while
// another dialog is open return false.
bool ErrorDialog(const char* szMessage, const char* szCallStack)
{
    if (g_bGoingDown || s_bErrorsIgnored || !s_bDialogEnabled)
        return false;
    std::string sMessage = szMessage ? szMessage : "";
    {
        std::lock_guard<std::mutex> lock(s_DialogLock);
        // The key is the message without its call stack, so Ignore All silences the same message
        // from other places too, until ResetIgnoreAll. The lock is released before the dialog, as
        // the Ignore All case takes it again.
        if (IgnoreAllSet().count(sMessage))
            return false;
    }
    // The exchange lets one thread in; others return at once and do not queue behind the waiting
    // dialog.
    if (s_bDialogOpen.exchange(true))
        return false;
    // A pad left rumbling would go on shaking for as long as the dialog waits for the user.
    StopControllerVibration();

    std::string sText = "Assert Info:\n" + sMessage + "\n\nCallStack:\n" + (szCallStack ? szCallStack : "");
    // The message comes first, so in a long text it is usually the call stack that gets cut.
    if (sText.size() > 511)
        sText.resize(511);
    int nButton;
    if (s_pDialogHook) {
        nButton = s_pDialogHook(sText.c_str());
    } else {
        nButton = PLAT::HasDisplay() ? PLAT::ShowErrorDialog("Assert failed", sText.c_str()) : -1;
        if (nButton < 0) {
            // Unattended: nobody can answer, so the run goes on as if Ignore was chosen.
            g_LogAssert.Printf("%s", sText.c_str());
            nButton = PLAT::kDialogIgnore;
        }
    }
    bool bDebug = false;
    switch (nButton) {
    case PLAT::kDialogAbort:
        // Set before Done so that errors raised during shutdown return at the top of this
        // function. Done must run here because _Exit skips static destructors and exit handlers,
        // and buffered log text would be lost.
        g_bGoingDown = true;
        Done();
        // A non-zero code: an aborted run must not look like a clean exit.
        std::_Exit(kAbortExitCode);
    case PLAT::kDialogIgnoreAll: {
        std::lock_guard<std::mutex> lock(s_DialogLock);
        IgnoreAllSet().insert(sMessage);
        break;
    }
    case PLAT::kDialogDebug:
        bDebug = true;
        break;
    default:
        break;
    }
    // Cleared after the choice is stored, so the next error already sees a message added by Ignore
    // All.
    s_bDialogOpen = false;
    return bDebug;
}

void HexDump(const void* pBytes, uint32_t uCount, char* szOut)
{
    static const char kHex[] = "0123456789ABCDEF";
    const auto* p = static_cast<const uint8_t*>(pBytes);
    // Each byte takes three characters of hex and one of text, so szOut needs 4 * n + 1 bytes, at
    // most 1021. The bytes 41 0A give "41 0A A." and need 9.
    uint32_t n = std::min(uCount, 255u);
    char* pOut = szOut;
    for (uint32_t i = 0; i < n; ++i) {
        *pOut++ = kHex[p[i] >> 4];
        *pOut++ = kHex[p[i] & 15];
        *pOut++ = ' ';
    }
    for (uint32_t i = 0; i < n; ++i)
        *pOut++ = p[i] < 32 ? '.' : char(p[i]);
    *pOut = 0;
}

const char* GetLogFileName()
{
    // The pointer leads into a string that Init replaces and Done clears, so copy the text if it
    // must outlast either call.
    return Names().m_sLogFile.c_str();
}

const char* GetMapFileName()
{
    return Names().m_sMapName.c_str();
}

const char* GetMinidumpName()
{
    return Names().m_sMinidump.c_str();
}

const char* GetCrashFolder()
{
    return Names().m_sCrashFolder.c_str();
}

void SetCrashFolder(const char* sz)
{
    Names().m_sCrashFolder = sz ? sz : "";
}

void SetSourceLine(const char* szFile, int nLine)
{
    // Only the pointer is kept, so the name must stay valid after the call, as a __FILE__ literal
    // does.
    s_szSourceFile = szFile;
    s_nSourceLine = nLine;
}

const char* GetSourceFile()
{
    return s_szSourceFile;
}

int GetSourceLine()
{
    return s_nSourceLine;
}

uint32_t GetLinkTimeStamp()
{
    return kLinkTimeStamp;
}

}  // namespace Debug
}  // namespace TAV
