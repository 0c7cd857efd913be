// One HTTP transfer over libcurl, in the engine's terms: URL, verb, headers, body in; status and data out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PLAT {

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
