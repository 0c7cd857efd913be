// The running process's resource use, the single-instance lock and child processes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PLAT {
// CPU time the process has used, in 100-nanosecond units.
struct ProcessTimes {
    uint64_t m_uUser = 0;
    uint64_t m_uKernel = 0;
};
ProcessTimes GetProcessTimes();
// Bytes of memory private to the process (resident anonymous memory plus swapped-out pages).
uint64_t GetProcessPrivateBytes();

// Exclusive advisory lock on "<runtime folder>/<szName>.lock" ($XDG_RUNTIME_DIR, else the data
// folder). Returns the lock's descriptor (>= 0) when this process now holds it, -1 when another
// open holds it. When no lock file can be made the caller is treated as the only instance
// (-2): refusing to start over a missing folder would be worse than running twice.
int AcquireInstanceLock(const char* szName);
void ReleaseInstanceLock(int nLock);

// A child process run through "/bin/sh -c" so that the command line keeps its quoting, or, given
// an argument vector, the program itself with exactly those arguments and no shell.
struct ChildRequest {
    const char* m_szWorkDir = nullptr;    // null or empty: the current directory
    const char* m_szCommandLine = nullptr;
    // Null-terminated; m_ppArgv[0] is looked up along PATH. When given, m_szCommandLine is unused.
    const char* const* m_ppArgv = nullptr;
    int m_nNice = 0;                      // added to the child's nice value; 0 leaves it
    bool m_bCapture = false;              // collect standard output and standard error
    size_t m_uCaptureLimit = 0;           // bytes kept per stream; the rest is read and dropped
    // Standard input: null reads nothing (/dev/null); otherwise these bytes, served from an
    // unnamed temporary file that no other process can find or replace.
    const std::string* m_pStdin = nullptr;
    // Return once the child runs; it is reaped in the background when it ends (no zombie).
    // Nothing is captured then and the exit code stays 0.
    bool m_bDetach = false;
};
struct ChildResult {
    int m_nExitCode = 0;        // the exit status, or 128 + signal for a child killed by one
    std::string m_sOut;         // captured standard output (m_bCapture)
    std::string m_sErr;         // captured standard error (m_bCapture)
    const char* m_szFailedStep = nullptr;  // null on success, else "stdin", "pipe", "spawn" or "wait"
    int m_nErrno = 0;           // the failed step's errno
    int m_nPid = 0;             // the child's process id once started
};
// Starts the child, reads both pipes while it runs (so a child that writes more than a pipe
// holds never blocks), waits for it without time-out and fills the result. Returns false when
// a step failed.
bool RunChild(const ChildRequest& req, ChildResult& result);

// Runs szCommand through "/bin/sh -c" with the engine's own standard streams and waits: the
// exit status (128 + signal for a child killed by one), -1 when no child could be started.
int RunShellCommand(const char* szCommand);

// The executable base names of all running processes in process-id order (the kernel's short
// command name when the executable cannot be read). False when the process list is unreadable.
bool EnumProcessNames(std::vector<std::string>& names);

// Creates a new empty file "<szFolder>/<szPrefix>XXXXXX" with a unique suffix (mkstemp) and
// returns its path in sPath; false with errno in nErr when no file can be made.
bool MakeTempFile(const char* szFolder, const char* szPrefix, std::string& sPath, int& nErr);

// The value of an environment variable; false when it is not set.
bool GetEnvVar(const char* szName, std::string& sValue);
}  // namespace PLAT
