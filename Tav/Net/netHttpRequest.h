// One HTTP GET or POST request, built completely up front, performed on a worker thread, its response kept in memory.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tav/Core/crRefCount.h"
#include "Tav/FS/fsBlock.h"

namespace TAV {

struct HttpFormField {
    std::string m_name;
    std::string m_value;
};

// An attached file. m_path is where the caller loaded m_data from; it is never sent.
struct HttpFormPart {
    std::string m_fieldName;
    std::string m_fileName;
    std::string m_contentType;
    std::string m_path;
    RefPtr<IBlock> m_data;
};

extern const char g_szHttpBoundary[];  // "-=-=-=-834hvn4j438-=-=-=-=-"
extern const char g_szHttpAgent[];     // "TAV"

class HttpRequest {
public:
    // Null for a missing or empty URL, for header or form texts holding CR or LF (they would let a
    // caller's value start a header or part of its own), and for a body that does not fit its
    // capacity (0: 32 KB for pairs, 16 MB for multipart). The reason is in the thread's error text.
    static std::unique_ptr<HttpRequest> CreateGet(const char* szUrl, const std::vector<HttpFormField>& fields,
        const std::vector<HttpFormField>& headers, uint32_t uResponseCapacity);
    static std::unique_ptr<HttpRequest> CreatePost(const char* szUrl, const std::vector<HttpFormField>& fields,
        const std::vector<HttpFormPart>& parts, const std::vector<HttpFormField>& headers,
        uint32_t uResponseCapacity, uint32_t uBodyCapacity);
    static std::unique_ptr<HttpRequest> Create(const char* szUrl, const char* szVerb, const char* szAgent,
        uint32_t uResponseCapacity, const std::vector<HttpFormField>& fields, const std::vector<HttpFormPart>& parts,
        const std::vector<HttpFormField>& headers, uint32_t uBodyCapacity);

    // Cancels with waiting first: the owner must not destroy a request another thread still performs.
    ~HttpRequest();

    // Runs the request to its end on the calling thread; always ends done. Used once.
    void Perform();
    bool IsDone();
    // The response once done; null and 0 before.
    const char* GetResponse(uint32_t& uLength);
    bool IsFailed();
    bool IsCancelRequested();
    int32_t GetStatus();
    // The error code of a failure (0 when none); its text goes to pBuffer, uSize becomes its length.
    uint32_t GetErrorText(char* pBuffer, uint32_t& uSize);
    // Ends a running request at its next chunk; nothing once done. With bWait the call that asked
    // first waits up to 10 s for the end and then marks the request done itself.
    void Cancel(bool bWait);

    static const char* GetStatusText(int32_t nCode, uint32_t& uLength);

    // The body as it will be sent (for checks before performing).
    const char* GetBody(uint32_t& uLength) const
    {
        uLength = m_uBodyLength;
        return m_body.get();
    }

private:
    HttpRequest() = default;
    const char* BuildBody(const std::vector<HttpFormField>& fields, const std::vector<HttpFormPart>& parts,
        uint32_t uBodyCapacity);
    void Finish(int32_t nStatus, bool bFailed, uint32_t uError, std::string detail);
    static bool OnData(void* pCtx, const void* pData, size_t uCount);
    static bool OnStop(void* pCtx);

    std::string m_verb;
    std::string m_url;
    std::string m_agent;
    std::vector<HttpFormField> m_headers;
    uint32_t m_uResponseCapacity = 0;
    std::unique_ptr<char[]> m_body;
    uint32_t m_uBodyLength = 0;
    bool m_bMultipart = false;

    std::mutex m_lock;
    std::condition_variable m_doneEvent;
    bool m_bDone = false;
    bool m_bStarted = false;  // no wait for a request nobody performs
    int32_t m_nStatus = 0;
    std::unique_ptr<char[]> m_response;
    uint32_t m_uResponseLength = 0;
    bool m_bFailed = false;
    bool m_bCancelRequested = false;
    uint32_t m_uError = 0;
    std::string m_errorDetail;
};

}  // namespace TAV
