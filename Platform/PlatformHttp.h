// One HTTP transfer over libcurl, in the engine's terms: URL, verb, headers, body in; status and data out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PLAT {

// Limits that end a transfer as timed out (12002), so that a silent or stalled server cannot
// hold its thread for ever. 0 turns a limit off (connecting then keeps libcurl's 300 s).
struct HttpTimeouts {
    uint32_t uConnectMs = 30000;      // from the start until the connection stands
    uint32_t uTotalMs = 300000;       // the whole transfer
    uint32_t uLowSpeedBytes = 1;      // a transfer slower than this many bytes per second...
    uint32_t uLowSpeedSeconds = 60;   // ...for this long
};

// What one transfer sends. Header lines are complete "Name: value" texts without line ends; a line
// "Name:" removes a header the library would otherwise add.
struct HttpTransfer {
    const char* szUrl = nullptr;
    const char* szVerb = nullptr;  // "GET", "POST" or another verb; never empty here
    const char* szAgent = nullptr;
    std::vector<std::string> headerLines;
    const void* pBody = nullptr;  // sent when uBodyLen > 0 or the verb is POST
    size_t uBodyLen = 0;
    bool bSendBody = false;
    size_t uReadSize = 0;  // preferred size of each receive; 0 leaves the library's own
    // Called with each piece of the response body; returns false to end the transfer early (the
    // transfer then counts as stopped by the caller, not as failed).
    bool (*pfnData)(void* pCtx, const void* pData, size_t uCount) = nullptr;
    // Polled while connecting and waiting; returns true to end the transfer early.
    bool (*pfnStop)(void* pCtx) = nullptr;
    void* pCtx = nullptr;
    HttpTimeouts timeouts;
};

struct HttpOutcome {
    int32_t nStatus = 0;       // HTTP status, 0 when none was received
    uint32_t uError = 0;       // error code in the engine's internet-error numbering, 0 when none
    bool bStopped = false;     // ended early by pfnData or pfnStop
    std::string detail;        // the library's own description of a failure
};

// Runs the transfer to its end on the calling thread. Redirects are not followed, nothing is cached,
// cookies are not kept; only http and https URLs are accepted.
void HttpPerform(const HttpTransfer& t, HttpOutcome& out);

}  // namespace PLAT
