// Log categories, the buffered run log, the error dialog and debugger output.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

namespace TAV {

// A named log channel. Categories are static objects registered at static construction;
// callers test m_bEnabled before formatting anything. Any thread may log.
class LogCategory {
public:
    // uFlags bit 2: each line is also offered to the debugger output.
    LogCategory(const char* szName, uint32_t uFlags);
    LogCategory(const LogCategory&) = delete;
    LogCategory& operator=(const LogCategory&) = delete;

    // Formats up to 2047 characters, ends the text with a newline (replacing the last character
    // when the text fills all 2047) and writes it; an empty format writes "\n".
    void Printf(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* szFormat, va_list args);
    // As Printf, but a text whose hash this category has seen before is dropped.
    void PrintfOnce(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    // The process-wide list, newest first.
    static LogCategory* GetFirst();

    void* m_pHashes;  // the set of text hashes of once-only lines
    uint32_t m_uFlags;
    bool m_bEnabled;
    const char* m_szName;
    LogCategory* m_pNext;
};

extern LogCategory g_LogAssert;
extern LogCategory g_LogDebug;  // crash reports, system information, task-queue crashes
extern LogCategory g_LogSystem;
extern LogCategory g_LogFsPool;
extern LogCategory g_LogMemDbgAlloc;
extern LogCategory g_LogAllocStats;

namespace Debug {

// Opens the run log. szLogFolder and szCrashFolder end in "/"; the log folder is created
// (under the temporary folder when it cannot be), at most 20 "*.log" files are kept, and the
// log is named after the executable, the local time and the link time stamp.
void Init(const char* szLogFolder, const char* szCrashFolder, const char* szMinidumpName);
// Writes the closing lines and the buffer, then closes the log. Lines logged later reach only
// the debugger output.
void Done();
// Writes the buffered lines and pushes the file to the disk.
void FlushLog();
void WriteSystemInfo();
// Appends the text as it is (no line end added) to the log; with bToDebugger also offers it to
// the debugger output.
void WriteText(const char* szText, bool bToDebugger);

// Shows the "Assert failed" dialog for a script error; true when the user chose Debug. Abort
// ends the process with exit code kAbortExitCode after closing the log. Without a display the
// text is logged and the answer is Ignore.
bool ErrorDialog(const char* szMessage, const char* szCallStack);
constexpr int kAbortExitCode = 3;
// Answers the dialog in place of the user (tests); returns the previous hook. The hook gets
// the dialog text and returns a button identifier of Platform/SysDialog.h.
using DialogHook = int (*)(const char* szText);
DialogHook SetDialogHook(DialogHook pHook);
// Set by the script function that ignores debug errors; the dialog then never shows.
void SetErrorsIgnored(bool bIgnored);
bool GetErrorsIgnored();
// The dialog switch (on at start).
void SetErrorDialogEnabled(bool bEnabled);
// Clears the Ignore All set (start of a run, tests).
void ResetIgnoreAll();

// Debugger output (stderr on this platform) and its two switches, both on at start.
void OutputDebugText(const char* sz);
void SetDebuggerOutput(bool bOn);
bool IsDebuggerOutputOn();
void SetLogEcho(bool bOn);
bool GetDebuggerOutput();
bool GetErrorDialogEnabled();

// The switch that lets script errors reach the error listeners (on at start).
void SetScriptErrorsReported(bool bOn);
bool GetScriptErrorsReported();
// Developer mode copies logged error lines to the debugger output as well (off at start).
void SetCopyErrorsToDebugger(bool bOn);
bool GetCopyErrorsToDebugger();

// The application's handler of fatal environment failures (kind, source file, line); set at
// start-up and cleared at shut-down by the application, null otherwise. Never returns.
using CriticalErrorHook = void (*)(const char* szKind, const char* szFile, int nLine);
extern CriticalErrorHook g_pCriticalErrorHook;

// At most 255 bytes as "XX " each, then the same bytes as characters ("." below 32). szOut
// holds at least 4 * 255 + 1 bytes.
void HexDump(const void* pBytes, uint32_t uCount, char* szOut);

// The native path of a file of the global file system, for tools outside the engine; the path
// unchanged when it starts with ':', names nothing, or its file system cannot tell.
std::string GetSystemPath(const char* szPath);

// What the log and the crash report reach in the file system above them, installed by the file
// system when it is given its global instance. Until then a path stays as given and a fault has no
// file system to shut down.
struct FileSystemAccess {
    // True with sFull set when the path names a file the file system can give the native path of.
    bool (*m_pGetFullPath)(const char* szPath, std::string& sFull) = nullptr;
    // Releases the file system as the process goes down after a fault.
    void (*m_pShutdown)() = nullptr;
};
void SetFileSystemAccess(const FileSystemAccess& access);
const FileSystemAccess& GetFileSystemAccess();

const char* GetLogFileName();  // "" while no log is open
const char* GetCrashFolder();
// The map-file name Init derived from the executable ("" before Init): relative to the current
// directory, or beside the executable when the current directory has none and it has.
const char* GetMapFileName();
// The minidump file named at Init ("" before).
const char* GetMinidumpName();
void SetCrashFolder(const char* sz);
// Where the next logged line comes from; call sites store it before they log.
void SetSourceLine(const char* szFile, int nLine);
const char* GetSourceFile();
int GetSourceLine();
// The executable's link time stamp: the build's epoch seconds, the same for every log of a build.
uint32_t GetLinkTimeStamp();

}  // namespace Debug
}  // namespace TAV
