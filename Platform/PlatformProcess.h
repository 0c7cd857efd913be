// The running process's resource use, the single-instance lock and child processes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

// A child process run through "/bin/sh -c" so that the command line keeps its quoting.
struct ChildRequest {
    const char* m_szWorkDir = nullptr;    // null or empty: the current directory
    const char* m_szCommandLine = nullptr;
    int m_nNice = 0;                      // added to the child's nice value; 0 leaves it
    bool m_bCapture = false;              // collect standard output and standard error
    size_t m_uCaptureLimit = 0;           // bytes kept per stream; the rest is read and dropped
};
struct ChildResult {
    int m_nExitCode = 0;        // the exit status, or 128 + signal for a child killed by one
    std::string m_sOut;         // captured standard output (m_bCapture)
    std::string m_sErr;         // captured standard error (m_bCapture)
    const char* m_szFailedStep = nullptr;  // null on success, else "pipe", "spawn" or "wait"
    int m_nErrno = 0;           // the failed step's errno
};
// Starts the child, reads both pipes while it runs (so a child that writes more than a pipe
// holds never blocks), waits for it without time-out and fills the result. Returns false when
// a step failed.
bool RunChild(const ChildRequest& req, ChildResult& result);
}  // namespace PLAT
