// HTTP transfers through libcurl, with its failures mapped onto the engine's internet-error codes.
#include "PlatformHttp.h"

#include <curl/curl.h>

#include <mutex>

namespace PLAT {
namespace {

std::once_flag g_curlInit;

struct Ctx {
    const HttpTransfer* pT;
    bool bStopped = false;
};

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
    default: return 12004;
    }
}

}  // namespace

void HttpPerform(const HttpTransfer& t, HttpOutcome& out)
{
    out = HttpOutcome();
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* h = curl_easy_init();
    if (!h) {
        out.uError = 12004;
        out.detail = "curl_easy_init failed";
        return;
    }
    Ctx ctx{&t};
    char szErr[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, szErr);
    curl_easy_setopt(h, CURLOPT_URL, t.szUrl);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (t.szAgent)
        curl_easy_setopt(h, CURLOPT_USERAGENT, t.szAgent);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.timeouts.uConnectMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(t.timeouts.uTotalMs));
    if (t.timeouts.uLowSpeedBytes && t.timeouts.uLowSpeedSeconds) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(t.timeouts.uLowSpeedBytes));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.timeouts.uLowSpeedSeconds));
    }
    if (t.uReadSize) {
        // The library accepts receive buffers of 1 KB up to its own maximum.
        size_t uSize = t.uReadSize < 1024 ? 1024 : t.uReadSize > CURL_MAX_READ_SIZE ? CURL_MAX_READ_SIZE : t.uReadSize;
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(uSize));
    }

    curl_slist* pHeaders = nullptr;
    pHeaders = curl_slist_append(pHeaders, "Pragma: no-cache");
    pHeaders = curl_slist_append(pHeaders, "Cache-Control: no-cache");
    pHeaders = curl_slist_append(pHeaders, "Expect:");
    for (const std::string& s : t.headerLines)
        pHeaders = curl_slist_append(pHeaders, s.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, pHeaders);

    if (t.bSendBody) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, t.pBody ? t.pBody : "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.uBodyLen));
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, t.szVerb);

    CURLcode e = curl_easy_perform(h);
    long nStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &nStatus);
    out.nStatus = static_cast<int32_t>(nStatus);
    out.bStopped = ctx.bStopped;
    if (e != CURLE_OK && !ctx.bStopped) {
        out.uError = MapError(e);
        out.detail = szErr[0] ? szErr : curl_easy_strerror(e);
    }
    curl_slist_free_all(pHeaders);
    curl_easy_cleanup(h);
}

}  // namespace PLAT
