// HTTP transfers through libcurl, with its failures mapped onto the engine's internet-error codes.
#include "PlatformHttp.h"

#include <curl/curl.h>
#include <dlfcn.h>

namespace PLAT {
namespace {

// libcurl is loaded at the first transfer, not linked: linked, it would bring its two dozen
// libraries (TLS, Kerberos, LDAP, SSH, IDN, ...) into every start of the game, which mostly makes
// no transfer at all.
struct CurlLibrary {
    // decltype takes just the type of each function from curl's header without using the function
    // itself, so these members keep the exact signatures and still leave nothing for the linker to
    // find.
    decltype(&curl_global_init) pfnGlobalInit = nullptr;
    decltype(&curl_easy_init) pfnEasyInit = nullptr;
    decltype(&curl_easy_setopt) pfnSetOpt = nullptr;
    decltype(&curl_easy_perform) pfnPerform = nullptr;
    decltype(&curl_easy_getinfo) pfnGetInfo = nullptr;
    decltype(&curl_easy_strerror) pfnStrError = nullptr;
    decltype(&curl_easy_cleanup) pfnCleanup = nullptr;
    decltype(&curl_slist_append) pfnListAppend = nullptr;
    decltype(&curl_slist_free_all) pfnListFree = nullptr;
    std::string sError;  // why the library cannot be used; empty when it can
};

// Fills one pointer of CurlLibrary and takes the cast from that member's own type. An error text
// already in sError is kept.
template <class F>
bool Resolve(void* pLib, const char* szName, F& pfn, std::string& sError)
{
    pfn = reinterpret_cast<F>(dlsym(pLib, szName));
    if (!pfn && sError.empty())
        sError = std::string("libcurl lacks ") + szName;
    return pfn != nullptr;
}

// The && chain stops at the first missing symbol, so global initialisation runs only when all the
// pointers are set. An empty sError is what tells HttpPerform that the pointers may be called.
CurlLibrary LoadCurl()
{
    CurlLibrary lib;
    // Kept loaded until the process ends: transfers may run on any thread at any time.
    void* pLib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!pLib) {
        // dlerror may return null, and appending a null pointer to a std::string is undefined,
        // hence the fallback text.
        const char* szWhy = dlerror();
        lib.sError = std::string("libcurl could not be loaded: ") + (szWhy ? szWhy : "libcurl.so.4");
        return lib;
    }
    std::string& e = lib.sError;
    if (Resolve(pLib, "curl_global_init", lib.pfnGlobalInit, e) && Resolve(pLib, "curl_easy_init", lib.pfnEasyInit, e) &&
        Resolve(pLib, "curl_easy_setopt", lib.pfnSetOpt, e) && Resolve(pLib, "curl_easy_perform", lib.pfnPerform, e) &&
        Resolve(pLib, "curl_easy_getinfo", lib.pfnGetInfo, e) && Resolve(pLib, "curl_easy_strerror", lib.pfnStrError, e) &&
        Resolve(pLib, "curl_easy_cleanup", lib.pfnCleanup, e) && Resolve(pLib, "curl_slist_append", lib.pfnListAppend, e) &&
        Resolve(pLib, "curl_slist_free_all", lib.pfnListFree, e))
        lib.pfnGlobalInit(CURL_GLOBAL_DEFAULT);
    return lib;
}

// Loaded and initialised once, by the first transfer of any thread.
const CurlLibrary& Curl()
{
    // C++ initialises a local static once, and other threads arriving meanwhile wait for it. A
    // failed load is kept as well: later transfers get the same sError without another attempt.
    static const CurlLibrary s_lib = LoadCurl();
    return s_lib;
}

// Lives on HttpPerform's stack for one transfer and reaches both callbacks as their user pointer.
// bStopped separates an end asked for by the caller from a failure, since libcurl returns an error
// code for both.
struct Ctx {
    const HttpTransfer* pT;
    bool bStopped = false;
};

// Returning the full byte count tells libcurl to go on. Without a pfnData the body is still
// counted as taken, and so is dropped.
size_t OnData(char* p, size_t uSize, size_t uCount, void* pUser)
{
    Ctx* c = static_cast<Ctx*>(pUser);
    size_t n = uSize * uCount;
    if (c->pT->pfnData && !c->pT->pfnData(c->pT->pCtx, p, n)) {
        c->bStopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// A non-zero return makes libcurl abort the transfer; bStopped is set first so that HttpPerform
// does not report the abort as an error.
int OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    Ctx* c = static_cast<Ctx*>(pUser);
    if (c->pT->pfnStop && c->pT->pfnStop(c->pT->pCtx)) {
        c->bStopped = true;
        return 1;
    }
    return 0;
}

// The engine's callers compare the Windows internet-error numbers (12002 time-out, ...): libcurl's
// codes are mapped onto them.
uint32_t MapError(CURLcode e)
{
    switch (e) {
    case CURLE_OK: return 0;
    case CURLE_OPERATION_TIMEDOUT: return 12002;
    case CURLE_URL_MALFORMAT: return 12005;
    case CURLE_UNSUPPORTED_PROTOCOL: return 12006;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return 12007;
    case CURLE_OUT_OF_MEMORY: return 12004;
    case CURLE_COULDNT_CONNECT: return 12029;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return 12030;
    case CURLE_PEER_FAILED_VERIFICATION: return 12038;
    case CURLE_SSL_CONNECT_ERROR: return 12157;
    case CURLE_WEIRD_SERVER_REPLY: return 12152;
    // Codes without a case of their own share 12004 with the out-of-memory case; out.detail then
    // still tells them apart.
    default: return 12004;
    }
}

}  // namespace

void HttpPerform(const HttpTransfer& t, HttpOutcome& out)
{
    // Clears what an earlier transfer left in a reused outcome, since the paths below set only
    // some of the fields.
    out = HttpOutcome();
    const CurlLibrary& curl = Curl();
    if (!curl.sError.empty()) {
        out.uError = 12004;
        out.detail = curl.sError;
        return;
    }
    CURL* h = curl.pfnEasyInit();
    if (!h) {
        out.uError = 12004;
        out.detail = "curl_easy_init failed";
        return;
    }
    Ctx ctx{&t};
    char szErr[CURL_ERROR_SIZE] = {};
    // libcurl writes into this buffer during the transfer, so it has to outlive the handle; both
    // end in this function.
    curl.pfnSetOpt(h, CURLOPT_ERRORBUFFER, szErr);
    curl.pfnSetOpt(h, CURLOPT_URL, t.szUrl);
    curl.pfnSetOpt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which is needed when transfers run on
    // several threads.
    curl.pfnSetOpt(h, CURLOPT_NOSIGNAL, 1L);
    curl.pfnSetOpt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (t.szAgent)
        curl.pfnSetOpt(h, CURLOPT_USERAGENT, t.szAgent);
    curl.pfnSetOpt(h, CURLOPT_WRITEFUNCTION, OnData);
    curl.pfnSetOpt(h, CURLOPT_WRITEDATA, &ctx);
    curl.pfnSetOpt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl.pfnSetOpt(h, CURLOPT_XFERINFODATA, &ctx);
    // Progress calls are off by default; without this line OnProgress, and with it pfnStop, would
    // not be called.
    curl.pfnSetOpt(h, CURLOPT_NOPROGRESS, 0L);
    // curl_easy_setopt is variadic and reads a long here, so the casts are needed: an uint32_t
    // would be passed with the wrong size.
    curl.pfnSetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.timeouts.uConnectMs));
    curl.pfnSetOpt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(t.timeouts.uTotalMs));
    // The two values work only as a pair, so a 0 in either leaves the check off. With 1 byte and
    // 60 seconds, a transfer stalled for a minute ends as CURLE_OPERATION_TIMEDOUT, thus 12002.
    if (t.timeouts.uLowSpeedBytes && t.timeouts.uLowSpeedSeconds) {
        curl.pfnSetOpt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(t.timeouts.uLowSpeedBytes));
        curl.pfnSetOpt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.timeouts.uLowSpeedSeconds));
    }
    if (t.uReadSize) {
        // The library accepts receive buffers of 1 KB up to its own maximum.
        size_t uSize = t.uReadSize < 1024 ? 1024 : t.uReadSize > CURL_MAX_READ_SIZE ? CURL_MAX_READ_SIZE : t.uReadSize;
        curl.pfnSetOpt(h, CURLOPT_BUFFERSIZE, static_cast<long>(uSize));
    }

    // libcurl keeps the pointer to this list and does not copy it, so it is freed only after the
    // transfer has run.
    curl_slist* pHeaders = nullptr;
    pHeaders = curl.pfnListAppend(pHeaders, "Pragma: no-cache");
    pHeaders = curl.pfnListAppend(pHeaders, "Cache-Control: no-cache");
    // A name without a value removes the header: libcurl would otherwise add "Expect:
    // 100-continue" to some larger bodies and wait for the server's answer before sending them.
    pHeaders = curl.pfnListAppend(pHeaders, "Expect:");
    for (const std::string& s : t.headerLines)
        pHeaders = curl.pfnListAppend(pHeaders, s.c_str());
    curl.pfnSetOpt(h, CURLOPT_HTTPHEADER, pHeaders);

    if (t.bSendBody) {
        // The body is not copied and must stay valid until the transfer ends. A null pointer would
        // make libcurl fetch the body through its read callback, so an empty body is passed as "".
        curl.pfnSetOpt(h, CURLOPT_POSTFIELDS, t.pBody ? t.pBody : "");
        curl.pfnSetOpt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.uBodyLen));
    }
    // Replaces only the verb in the request line; whether a body is sent was settled by the
    // POSTFIELDS options above.
    curl.pfnSetOpt(h, CURLOPT_CUSTOMREQUEST, t.szVerb);

    CURLcode e = curl.pfnPerform(h);
    long nStatus = 0;
    // Read after failures too: a time-out in the middle of a body can leave nStatus at 200
    // together with uError 12002.
    curl.pfnGetInfo(h, CURLINFO_RESPONSE_CODE, &nStatus);
    out.nStatus = static_cast<int32_t>(nStatus);
    out.bStopped = ctx.bStopped;
    // After a stop by the caller uError stays 0 and detail empty, although libcurl returned an
    // error code.
    if (e != CURLE_OK && !ctx.bStopped) {
        out.uError = MapError(e);
        // Not every failure fills the buffer; the general text for the code stands in when it is
        // empty.
        out.detail = szErr[0] ? szErr : curl.pfnStrError(e);
    }
    curl.pfnListFree(pHeaders);
    curl.pfnCleanup(h);
}

}  // namespace PLAT
