// Operating-system helpers: the time base, the single-instance lock, thread names, the command
// line, the executable's name and folders, CPU figures, application texts and small text helpers.
#pragma once
#include <cstdarg>
#include <cstdint>

namespace TAV {

// Time. InitTimer runs first of all at start-up; every other time query relies on it.
void InitTimer();
// The tick unit: the high-resolution counter's frequency / 10; 0 without such a counter.
uint64_t GetTickUnit();
// uCounter * uUnits / tick unit, exact (rounded down) for every result that fits 64 bits;
// uUnits counts per tenth of a second.
uint64_t TicksToUnits(uint64_t uCounter, uint32_t uUnits);
// The process clock in uUnitsPerSecond (1000: milliseconds, 100000: 10-microsecond units).
uint64_t GetTime(uint32_t uUnitsPerSecond);
// Milliseconds since InitTimer (wraps after 49.7 days).
uint32_t GetMsSinceStart();

// Single instance. Takes the named lock; true when this process is the first instance (also when
// the lock cannot be made at all). Only one lock per process; the entry point releases it at exit.
bool CreateSingleInstanceMutex(const char* szName);
void CloseSingleInstanceMutex();

// Names the calling thread for debuggers (the first scope a thread pushes does this).
void SetThreadName(const char* szName);

// Command line. A word is a maximal run of non-space characters: no quoting, no escapes.
// SplitCommandLine copies the line (the entry point passes its arguments joined by spaces) and
// replaces a previous split.
void SplitCommandLine(const char* szCommandLine);
// Index of the first word equal to "-luamem" in any case; -1 when there is none.
int FindLuaMemArg();
// The word at nIndex; null outside 0 .. count - 1.
const char* GetCommandLineWord(int nIndex);
int GetCommandLineWordCount();
// The whole line as given to SplitCommandLine ("" before).
const char* GetCommandLine();
void FreeCommandLine();

// Paths, each computed on first request and then returned as is; on failure the error text
// stands in the place of the path. Separators are "/".
const char* GetExecName();   // the executable's full path; "Couldn't get Exec filename"
const char* GetCurrentDir(); // "Couldn't get Current Working Directory"
const char* GetExecDir();    // with a trailing "/"; "Couldn't get Exec Directory"
// Turns each single backslash into "/" in place, leaving a doubled backslash as it is; returns
// the resulting length.
uint32_t ConvertBackslashes(char* szText);

// CPU.
struct CpuInfo {
    char m_szVendor[16];   // vendor identifier, e.g. "GenuineIntel"
    char m_szName[48];     // processor name
    uint32_t m_uMHz;
};
// Fills the record; what the system does not tell stays empty.
void GetCpuInfo(CpuInfo& info);
// The processor name, or "<vendor> <model>" (e.g. "Intel unknown family and model") without it.
// Writes at most uSize bytes with the terminator; returns szOut.
const char* GetCpuDescription(const CpuInfo& info, char* szOut, uint32_t uSize);
// The processors the process may run on.
uint32_t GetProcessorCount();
// Takes the CPU-usage reference; runs at static construction and may be called again.
void InitCpuUsage();
// Percent of all processors the process used since the previous call (or InitCpuUsage); the
// last value again when the wall clock has not moved since then.
int GetProcessCpuUsage();

// The executable's CRC-32 (over its whole file; 0 when it cannot be read) and its build time
// stamp (the link time stamp of the log, seconds since 1970).
void ExeChecksumAndTimestamp(uint32_t& uChecksum, uint32_t& uTimestamp);

// Formats (up to 8191 characters) and shows a message with an OK button through the hook the
// application shell installs; without a hook the text goes to standard error.
void SystemMessageBox(const char* szCaption, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
using MessageBoxHook = void (*)(const char* szCaption, const char* szText);
MessageBoxHook SetMessageBoxHook(MessageBoxHook pHook);

// Application texts, empty until set. SetAppName also empties the language and the fourth text.
void SetAppName(const char* szName);
const char* GetAppName();
// Assigns only when the text differs.
void SetLanguage(const char* szLanguage);
const char* GetLanguage();
// The two further texts of the application shell, nIndex 2 or 3.
void SetAppText(int nIndex, const char* szText);
const char* GetAppText(int nIndex);

// xxHash32 of the text's bytes with seed 0x12345678; 0 for null.
uint32_t HashString(const char* szText);
// Orders NUL-terminated texts comparing bytes as signed 8-bit values.
bool StrLess(const char* a, const char* b);
struct StrLessPred {
    bool operator()(const char* a, const char* b) const { return StrLess(a, b); }
};

}  // namespace TAV
