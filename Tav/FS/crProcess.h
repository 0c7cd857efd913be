// Running a child process with its output captured into blocks.
#pragma once
#include "Tav/FS/fsBlock.h"

#include <cstdint>

namespace TAV {

extern const char g_szErrRunProcess[];  // "Error running proccess"

// Bytes kept per output stream; what a child writes beyond is read and dropped.
constexpr uint32_t kProcessOutputLimit = 0x1000000;

struct ProcessRequest {
    const char* m_szWorkDir = nullptr;      // null or "": the current directory
    const char* m_szCommandLine = nullptr;  // run by the shell, so quoting works as typed
    // Null-terminated program (looked up along PATH) and arguments, run without a shell so that
    // no argument is ever parsed again; when given, m_szCommandLine is unused.
    const char* const* m_ppArgv = nullptr;
    int m_nPriority = 2;                    // 0 idle, 1 below normal, 2 normal, else unchanged
    bool m_bHideWindow = false;             // no windows here: accepted and ignored
    RefPtr<IBlock> m_pOut;                  // standard output, when given
    RefPtr<IBlock> m_pErr;                  // standard error, when given
    int* m_pExitCode = nullptr;             // receives the exit code, when given
};

// Runs the child and waits for it without time-out. When an output block is given, both
// streams are captured while the child runs; each given block is resized to the byte count
// and filled, with a zero byte kept after the data. The request's blocks are released before
// returning. Returns null, or "Error running proccess" with the system's message as the
// thread's error text.
const char* RunProcess(ProcessRequest& request);

}  // namespace TAV
