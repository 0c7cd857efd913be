// HTTP requests: body building, the transfer through the platform layer, status and error texts.
#include "Tav/Net/netHttpRequest.h"

#include <chrono>
#include <cstring>

#include "Platform/PlatformHttp.h"
#include "Tav/Core/crError.h"

namespace TAV {

// Builds an HTTP request in memory, runs it through the platform layer and keeps the result for
// other threads to read. Create checks the input, copies it and has BuildBody lay out the whole
// body, so a request that can't be formed is never returned. Perform then blocks its calling
// thread while OnData collects the response and OnStop reports cancellation, and Finish publishes
// the outcome. The progress and result fields are shared under m_lock, and m_bDone tells readers
// that the response may be taken. Cancel sets a flag that the callbacks pass on to the transfer.
const char g_szHttpBoundary[] = "-=-=-=-834hvn4j438-=-=-=-=-";
const char g_szHttpAgent[] = "TAV";

namespace {

// Body capacities used when the caller passes 0: 32768 bytes for name=value pairs and 16777216 for
// multipart bodies, which carry file data.
constexpr uint32_t kPairsBodyDefault = 0x8000;
constexpr uint32_t kMultipartBodyDefault = 0x1000000;
// Applies separately to the host and to the path with its query: 1024 characters pass, 1025 are
// refused.
constexpr uint32_t kUrlPartMax = 1024;
// Has to match an entry of g_errorTexts, so that GetErrorText finds "The URL is invalid." for a
// URL that Perform refuses itself.
constexpr uint32_t kErrBadUrl = 12005;

// The texts are string literals, so a pointer taken from a table stays valid for the whole run of
// the program.
struct CodeText {
    int32_t nCode;
    const char* szText;
};

// Searched from the front by FindText, so the order has no effect on the result, but a repeated
// code would only ever yield its first text.
const CodeText g_statusTexts[] = {
    {100, "The request can be continued."},
    {101, "The server has switched protocols in an upgrade header."},
    {200, "The request completed successfully."},
    {201, "The request has been fulfilled and resulted in the creation of a new resource."},
    {202, "The request has been accepted for processing, but the processing has not been completed."},
    {203, "The returned meta information in the entity-header is not the definitive set available from the origin server."},
    {204, "The server has fulfilled the request, but there is no new information to send back."},
    {205, "The request has been completed, and the client program should reset the document view."},
    {206, "The server has fulfilled the partial GET request for the resource."},
    {300, "The server couldn't decide what to return."},
    {301, "The requested resource has been assigned to a new permanent URI (Uniform Resource Identifier)"},
    {302, "The requested resource resides temporarily under a different URI (Uniform Resource Identifier)."},
    {303, "The response to the request can be found under a different URI (Uniform Resource Identifier)"},
    {304, "The requested resource has not been modified."},
    {305, "The requested resource must be accessed through the proxy given by the location field."},
    {307, "The redirected request keeps the same verb. HTTP/1.1 behavior."},
    {400, "The request could not be processed by the server due to invalid syntax."},
    {401, "The requested resource requires user authentication."},
    {402, "Not currently implemented in the HTTP protocol."},
    {403, "The server understood the request, but is refusing to fulfill it."},
    {404, "The server has not found anything matching the requested URI (Uniform Resource Identifier)"},
    {405, "The method used is not allowed."},
    {406, "No responses acceptable to the client were found."},
    {407, "Proxy authentication required."},
    {408, "The server timed out waiting for the request."},
    {409, "The request could not be completed due to a conflict with the current state of the resource."},
    {410, "The requested resource is no longer available at the server, and no forwarding address is known."},
    {411, "The server refuses to accept the request without a defined content length."},
    {412, "The precondition given in one or more of the request header fields evaluated to false."},
    {413, "The server is refusing to process a request because the request entity is larger than the server is willing or able to process."},
    {414, "The server is refusing to service the request because the request URI (Uniform Resource Identifier) is longer than the server is willing to interpret."},
    {415, "The server is refusing to service the request because the entity of the request is in a format not supported by the requested resource for the requested method."},
    {449, "The request should be retried after doing the appropriate action."},
    {500, "The server encountered an unexpected condition that prevented it from fulfilling the request."},
    {501, "The server does not support the functionality required to fulfill the request."},
    {502, "The server, while acting as a gateway or proxy, received an invalid response from the upstream server it accessed in attempting to fulfill the request."},
    {503, "The service is temporarily overloaded"},
    {504, "The request was timed out waiting for a gateway."},
    {505, "The server does not support, or refuses to support, the HTTP protocol version that was used in the request message."},
};

// Texts for the error number of a transfer, using the WinINet numbering. A number missing here
// falls back to the detail text passed to Finish.
const CodeText g_errorTexts[] = {
    {12001, "No more handles could be generated at this time."},
    {12002, "The request has timed out."},
    {12003, "An extended error was returned from the server."},
    {12004, "An internal error has occurred."},
    {12005, "The URL is invalid."},
    {12006, "The URL scheme could not be recognized, or is not supported."},
    {12007, "The server name could not be resolved."},
    {12008, "The requested protocol could not be located."},
    {12009, "A request specified an invalid option value."},
    {12010, "The length of an option supplied is incorrect for the type of option specified."},
    {12011, "The request option cannot be set, only queried."},
    {12012, "The Internet support is being shut down or unloaded."},
    {12013, "The request to connect and log on to an FTP server could not be completed because the supplied user name is incorrect."},
    {12014, "The request to connect and log on to an FTP server could not be completed because the supplied password is incorrect."},
    {12015, "The request to connect to and log on to an FTP server failed."},
    {12016, "The requested operation is invalid."},
    {12017, "The operation was canceled, usually because the handle on which the request was operating was closed before the operation completed."},
    {12018, "The type of handle supplied is incorrect for this operation."},
    {12019, "The requested operation cannot be carried out because the handle supplied is not in the correct state."},
    {12020, "The request cannot be made via a proxy."},
    {12021, "A required registry value could not be located."},
    {12022, "A required registry value was located but is an incorrect type or has an invalid value."},
    {12023, "Direct network access cannot be made at this time."},
    {12024, "An asynchronous request could not be made because a zero context value was supplied."},
    {12025, "An asynchronous request could not be made because a callback function has not been set."},
    {12026, "The required operation could not be completed because one or more requests are pending."},
    {12027, "The format of the request is invalid."},
    {12028, "The requested item could not be located."},
    {12029, "The attempt to connect to the server failed."},
    {12030, "The connection with the server has been terminated."},
    {12031, "The connection with the server has been reset."},
    {12032, "The function needs to redo the request."},
    {12033, "The request to the proxy was invalid."},
    {12034, "A user interface or other blocking operation has been requested."},
    {12036, "The request failed because the handle already exists."},
    {12037, "SSL certificate date that was received from the server is bad. The certificate is expired."},
    {12038, "SSL certificate common name (host name field) is incorrect."},
    {12039, "The application is moving from a non-SSL to an SSL connection because of a redirect."},
    {12040, "The application is moving from an SSL to an non-SSL connection because of a redirect."},
    {12041, "The content is not entirely secure. Some of the content being viewed may have come from unsecured servers."},
    {12042, "The application is posting and attempting to change multiple lines of text on a server that is not secure."},
    {12043, "The application is posting data to a server that is not secure."},
    {12044, "The server is requesting client authentication."},
    {12045, "The function is unfamiliar with the Certificate Authority that generated the server's certificate."},
    {12046, "Client authorization is not set up on this computer."},
    {12047, "The application could not start an asynchronous thread."},
    {12048, "The function could not handle the redirection, because the scheme changed."},
    {12049, "Another thread has a password dialog box in progress."},
    {12050, "The dialog box should be retried."},
    {12052, "The data being submitted to an SSL connection is being redirected to a non-SSL connection."},
    {12053, "The request requires a CD-ROM to be inserted in the CD-ROM drive to locate the resource requested."},
    {12054, "The requested resource requires Fortezza authentication."},
    {12055, "The SSL certificate contains errors."},
    {12056, "The SSL certificate was not revoked."},
    {12057, "Revocation of the SSL certificate failed."},
    {12110, "The requested operation cannot be made on the FTP session handle because an operation is already in progress."},
    {12111, "The FTP operation was not completed because the session was aborted."},
    {12112, "Passive mode is not available on the server."},
    {12130, "An error was detected while parsing data returned from the Gopher server."},
    {12131, "The request must be made for a file locator."},
    {12132, "An error was detected while receiving data from the Gopher server."},
    {12133, "The end of the data has been reached."},
    {12134, "The supplied locator is not valid."},
    {12135, "The type of the locator is not correct for this operation."},
    {12136, "The requested operation can be made only against a Gopher+ server, or with a locator that specifies a Gopher+ operation."},
    {12137, "The requested attribute could not be located."},
    {12138, "The locator type is unknown."},
    {12150, "The requested header could not be located."},
    {12151, "The server did not return any headers."},
    {12152, "The server response could not be parsed."},
    {12153, "The supplied header is invalid."},
    {12154, "The request made to HttpQueryInfo is invalid."},
    {12155, "The header could not be added because it already exists."},
    {12156, "The redirection failed because either the scheme changed or all attempts made to redirect failed."},
    {12157, "The application experienced an internal error loading the SSL libraries."},
    {12158, "The function was unable to cache the file."},
    {12159, "The required protocol stack is not loaded and the application cannot start WinSock."},
    {12160, "The HTTP request was not redirected."},
    {12161, "The HTTP cookie requires confirmation."},
    {12162, "The HTTP cookie was declined by the server."},
    {12163, "The Internet connection has been lost."},
    {12164, "The Web site or server indicated is unreachable."},
    {12165, "The designated proxy server cannot be reached."},
    {12166, "There was an error in the automatic proxy configuration script."},
    {12167, "The automatic proxy configuration script could not be downloaded."},
    {12168, "The redirection requires user confirmation."},
    {12169, "SSL certificate is invalid."},
    {12170, "SSL certificate was revoked."},
    {12171, "The function failed due to a security check."},
    {12172, "Initialization of the Internet API has not occurred."},
    {12173, "Not currently implemented."},
    {12174, "The MS-Logoff digest header has been returned from the Web site."},
    {12175, "The server could not decrypt or encrypt the data."},
};

// Returns null for an unknown code; each caller supplies its own fallback.
const char* FindText(const CodeText* pTable, size_t uCount, int32_t nCode)
{
    for (size_t i = 0; i < uCount; ++i)
        if (pTable[i].nCode == nCode)
            return pTable[i].szText;
    return nullptr;
}

// A single CR or LF is enough to count. Names and values are pasted into header lines and part
// headers, where a break would end the line and turn the remainder into a line of its own.
bool HasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

// Appends only whole pieces: a piece that does not fit leaves the writer failed.
struct BodyWriter {
    // Borrowed: the buffer belongs to the request's m_body, and the writer neither allocates nor
    // frees.
    char* pBuf;
    uint32_t uCap;
    uint32_t uLen = 0;
    // Once set it stays set, so a short piece can't slip in after a longer one was dropped.
    bool bFull = false;
    void Put(const void* p, size_t n)
    {
        // Compares with the room left because uLen + n could overflow, while uCap - uLen can't:
        // uLen never exceeds uCap. With uCap 10 and uLen 7, a piece of 3 bytes fits and one of 4
        // sets bFull.
        if (bFull || n > uCap - uLen) {
            bFull = true;
            return;
        }
        memcpy(pBuf + uLen, p, n);
        uLen += static_cast<uint32_t>(n);
    }
    void Put(const std::string& s) { Put(s.data(), s.size()); }
};

}  // namespace

// Fields do not go into the URL: they become a body of name=value pairs, which Perform sends even
// with GET. A query string has to be part of szUrl already.
std::unique_ptr<HttpRequest> HttpRequest::CreateGet(const char* szUrl, const std::vector<HttpFormField>& fields,
    const std::vector<HttpFormField>& headers, uint32_t uResponseCapacity)
{
    return Create(szUrl, "GET", g_szHttpAgent, uResponseCapacity, fields, {}, headers, 0);
}

// The presence of parts decides the format: with none the fields are sent as name=value pairs,
// with at least one everything becomes multipart.
std::unique_ptr<HttpRequest> HttpRequest::CreatePost(const char* szUrl, const std::vector<HttpFormField>& fields,
    const std::vector<HttpFormPart>& parts, const std::vector<HttpFormField>& headers, uint32_t uResponseCapacity,
    uint32_t uBodyCapacity)
{
    return Create(szUrl, "POST", g_szHttpAgent, uResponseCapacity, fields, parts, headers, uBodyCapacity);
}

// Returns null on any refusal, with the reason given to FormatError. Strings are copied, and the
// data of the parts is read into the body during this call. A null verb is stored as empty and
// settled later in Perform.
std::unique_ptr<HttpRequest> HttpRequest::Create(const char* szUrl, const char* szVerb, const char* szAgent,
    uint32_t uResponseCapacity, const std::vector<HttpFormField>& fields, const std::vector<HttpFormPart>& parts,
    const std::vector<HttpFormField>& headers, uint32_t uBodyCapacity)
{
    if (!szUrl || !*szUrl) {
        FormatError(g_szErrInvalidParameter, "HTTP request without a URL");
        return nullptr;
    }
    // An empty name is refused as well, because the header line is put together as name, colon,
    // value.
    for (const HttpFormField& h : headers)
        if (HasLineBreak(h.m_name) || HasLineBreak(h.m_value) || h.m_name.empty()) {
            FormatError(g_szErrInvalidParameter, "HTTP header \"%s\" is empty or holds a line break", h.m_name.c_str());
            return nullptr;
        }
    for (const HttpFormField& f : fields)
        if (HasLineBreak(f.m_name) || HasLineBreak(f.m_value)) {
            FormatError(g_szErrInvalidParameter, "HTTP form field \"%s\" holds a line break", f.m_name.c_str());
            return nullptr;
        }
    // Only the texts that enter the part's header are checked; the data itself is binary and may
    // hold any byte.
    for (const HttpFormPart& p : parts)
        if (HasLineBreak(p.m_fieldName) || HasLineBreak(p.m_fileName) || HasLineBreak(p.m_contentType)) {
            FormatError(g_szErrInvalidParameter, "HTTP file part \"%s\" holds a line break", p.m_fieldName.c_str());
            return nullptr;
        }
    std::unique_ptr<HttpRequest> r(new HttpRequest());
    r->m_url = szUrl;
    r->m_verb = szVerb ? szVerb : "";
    r->m_agent = szAgent ? szAgent : "";
    r->m_headers = headers;
    r->m_uResponseCapacity = uResponseCapacity;
    r->m_response.reset(new char[uResponseCapacity ? uResponseCapacity : 1]);
    // A non-null result is an error category, so the half-built request is dropped here.
    if (r->BuildBody(fields, parts, uBodyCapacity))
        return nullptr;
    return r;
}

// Returns null on success and also when there is nothing to send, in which case no buffer is
// allocated. On an error the caller must discard the request, since the buffer may be partly
// filled.
const char* HttpRequest::BuildBody(const std::vector<HttpFormField>& fields, const std::vector<HttpFormPart>& parts,
    uint32_t uBodyCapacity)
{
    // The first letter stands for the verbs that carry a form, such as POST and PUT. With any
    // other verb, or an empty one, the parts are left out and only the fields are written as
    // pairs.
    bool bMultipart = !m_verb.empty() && m_verb[0] == 'P' && !parts.empty();
    if (!bMultipart && fields.empty())
        return nullptr;
    uint32_t uCap = uBodyCapacity ? uBodyCapacity : (bMultipart ? kMultipartBodyDefault : kPairsBodyDefault);
    m_body.reset(new char[uCap]);
    BodyWriter w{m_body.get(), uCap};
    // The delimiter in the body is the boundary with two dashes in front, while the header that
    // Perform adds names the boundary without them.
    const std::string dashes = "--" + std::string(g_szHttpBoundary);
    if (bMultipart) {
        // Remembered for Perform, which must announce the same format that was written here.
        m_bMultipart = true;
        for (const HttpFormField& f : fields)
            w.Put(dashes + "\nContent-disposition: form-data; name=\"" + f.m_name + "\"\n\n" + f.m_value + "\n");
        for (const HttpFormPart& p : parts) {
            // A part without data is left out completely, header included, so no empty file is
            // announced.
            if (!p.m_data)
                continue;
            w.Put(dashes + "\nContent-disposition: form-data; name=\"" + p.m_fieldName + "\"; filename=\"" +
                p.m_fileName + "\"\nContent-type: " + p.m_contentType + "\nContent-Transfer-Encoding: binary\n\n");
            // The data is read straight into the body instead of through Put, which saves a second
            // copy, so the room must be checked here by hand. With uCap 100 and uLen 60, 40 bytes
            // are read and 41 end the loop with bFull set.
            uint32_t uSize = p.m_data->GetSize();
            if (uSize > uCap - w.uLen) {
                w.bFull = true;
                break;
            }
            if (const char* szErr = p.m_data->Read(0, m_body.get() + w.uLen, uSize))
                return szErr;
            // Put did not write these bytes, so the length is advanced here; otherwise the next
            // piece would overwrite them.
            w.uLen += uSize;
            w.Put("\n", 1);
        }
        // The two dashes after the boundary mark the end of the last part. This line also has to
        // fit, or the body counts as too large.
        w.Put(dashes + "--\n");
    } else {
        // Fields a=1 and b=2 give "a=1&b=2", 7 bytes. Names and values are written as given, so a
        // caller whose text contains '&', '=' or other special characters must encode it first.
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                w.Put("&", 1);
            w.Put(fields[i].m_name + "=" + fields[i].m_value);
        }
    }
    m_uBodyLength = w.uLen;
    // A cut body would reach the server as a different, well-formed request.
    if (w.bFull)
        return FormatError(g_szErrInvalidParameter, "HTTP body larger than its capacity of %u bytes", uCap);
    return nullptr;
}

HttpRequest::~HttpRequest()
{
    Cancel(true);
}

// Returning false ends the transfer. With capacity 10 and 8 bytes stored, a piece of 5 has room
// for 2: these are copied, the other 3 are dropped and the result is false. A piece that fills the
// buffer exactly also returns false.
bool HttpRequest::OnData(void* pCtx, const void* pData, size_t uCount)
{
    HttpRequest* r = static_cast<HttpRequest*>(pCtx);
    std::lock_guard<std::mutex> g(r->m_lock);
    if (r->m_bCancelRequested)
        return false;
    uint32_t uRoom = r->m_uResponseCapacity - r->m_uResponseLength;
    // The comparison is made in size_t before the cast, so a huge count is limited to the room and
    // not truncated to a small number.
    uint32_t n = uCount < uRoom ? static_cast<uint32_t>(uCount) : uRoom;
    memcpy(r->m_response.get() + r->m_uResponseLength, pData, n);
    r->m_uResponseLength += n;
    return r->m_uResponseLength < r->m_uResponseCapacity;
}

// Gives the platform layer a way to notice a cancel while no data arrives and OnData is not
// called.
bool HttpRequest::OnStop(void* pCtx)
{
    HttpRequest* r = static_cast<HttpRequest*>(pCtx);
    std::lock_guard<std::mutex> g(r->m_lock);
    return r->m_bCancelRequested;
}

// Writes all results and m_bDone under one lock, so a thread that sees m_bDone set here also sees
// the matching status and error. The notification wakes a Cancel that is waiting.
void HttpRequest::Finish(int32_t nStatus, bool bFailed, uint32_t uError, std::string detail)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_nStatus = nStatus;
    m_bFailed = bFailed;
    m_uError = uError;
    m_errorDetail = std::move(detail);
    m_bDone = true;
    m_doneEvent.notify_all();
}

// Runs the transfer on the calling thread and returns after Finish, on the refused URL as well as
// on the normal path. A caller that wants to go on meanwhile must call it from a thread of its
// own.
void HttpRequest::Perform()
{
    {
        // The lock covers only this block. OnData, OnStop and Finish take the same mutex, which is
        // not recursive, so holding it during the transfer would deadlock. m_bStarted tells Cancel
        // that there is something to wait for.
        std::lock_guard<std::mutex> g(m_lock);
        m_uResponseLength = 0;
        m_bStarted = true;
    }
    // Host and path with query keep the bounds callers and servers have always been given.
    size_t uHost = m_url.find("://");
    size_t uPath = uHost == std::string::npos ? std::string::npos : m_url.find('/', uHost + 3);
    size_t uHostLen = (uPath == std::string::npos ? m_url.size() : uPath) - (uHost == std::string::npos ? 0 : uHost + 3);
    if (uHost == std::string::npos || uHostLen == 0 || uHostLen > kUrlPartMax ||
        (uPath != std::string::npos && m_url.size() - uPath > kUrlPartMax)) {
        // Finish is needed here too: without it IsDone would stay false and a waiting Cancel would
        // sit out its time limit.
        Finish(0, true, kErrBadUrl, "");
        return;
    }
    // Carries raw pointers into the request's members and into the local verb, so these must not
    // change or go away before HttpPerform returns.
    PLAT::HttpTransfer t;
    t.szUrl = m_url.c_str();
    // An empty verb is chosen from the body: POST when there is one, else GET. The test of the
    // first letter below therefore sees a real verb.
    std::string verb = m_verb.empty() ? (m_uBodyLength ? "POST" : "GET") : m_verb;
    t.szVerb = verb.c_str();
    t.szAgent = m_agent.c_str();
    for (const HttpFormField& h : m_headers)
        t.headerLines.push_back(h.m_name + ": " + h.m_value);
    // Verbs starting with 'P' have the body flag set even when the length is 0, so a POST without
    // fields still goes out as a form request with an empty body.
    if (verb[0] == 'P') {
        if (m_bMultipart)
            t.headerLines.push_back("Content-type: multipart/form-data, boundary=" + std::string(g_szHttpBoundary));
        else
            t.headerLines.push_back("Content-Type: application/x-www-form-urlencoded");
        t.bSendBody = true;
    } else if (m_uBodyLength) {
        // A body under another verb, such as GET with fields, is sent with a Content-Type line
        // that has no value instead of the form type.
        t.headerLines.push_back("Content-Type:");
        t.bSendBody = true;
    }
    t.pBody = m_body.get();
    t.uBodyLen = m_uBodyLength;
    // With no capacity nothing is read: the first piece of the body ends the transfer.
    t.pfnData = OnData;
    t.uReadSize = m_uResponseCapacity;
    t.pfnStop = OnStop;
    t.pCtx = this;
    PLAT::HttpOutcome out;
    PLAT::HttpPerform(t, out);
    // Only 200 and 302 count as success. A 404 or even a 204 is marked failed although uError may
    // be 0, so the status has to be read to tell a refused request from a broken transfer.
    bool bFailed = out.uError != 0 || (out.nStatus != 200 && out.nStatus != 302);
    Finish(out.nStatus, bFailed, out.uError, std::move(out.detail));
}

// Becomes true through Finish, or through a Cancel whose wait ran out.
bool HttpRequest::IsDone()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_bDone;
}

// Until the request is done the result is null with length 0, which keeps a half-filled buffer
// from being read. The bytes have no terminating zero, so uLength must be used, and the pointer
// belongs to the request and ends with it.
const char* HttpRequest::GetResponse(uint32_t& uLength)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_bDone) {
        uLength = 0;
        return nullptr;
    }
    uLength = m_uResponseLength;
    return m_response.get();
}

// Tells something only once the request is done, because Finish is what sets it; the same holds
// for GetStatus.
bool HttpRequest::IsFailed()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_bFailed;
}

// Reports that a cancel was asked for, not that the transfer was cut short: it may have completed
// in the meantime. A Cancel that comes after the end does not set it.
bool HttpRequest::IsCancelRequested()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_bCancelRequested;
}

int32_t HttpRequest::GetStatus()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_nStatus;
}

// On entry uSize is the buffer size including the terminator, on return the length written without
// it. "The URL is invalid." has 19 characters; with uSize 8 the buffer receives "The URL" and
// uSize becomes 7. The returned number is the transfer's error, not a status code.
uint32_t HttpRequest::GetErrorText(char* pBuffer, uint32_t& uSize)
{
    std::lock_guard<std::mutex> g(m_lock);
    // The table text comes first, then the detail from the platform layer, then an empty string.
    const char* szText = FindText(g_errorTexts, std::size(g_errorTexts), static_cast<int32_t>(m_uError));
    if (!szText && !m_errorDetail.empty())
        szText = m_errorDetail.c_str();
    if (!szText)
        szText = "";
    uint32_t n = static_cast<uint32_t>(strlen(szText));
    // With size 0 the buffer is not touched and the length comes back as 0, so this call can't be
    // used to ask for the size needed.
    if (uSize == 0)
        n = 0;
    else if (n >= uSize)
        n = uSize - 1;
    if (uSize) {
        memcpy(pBuffer, szText, n);
        pBuffer[n] = 0;
    }
    uSize = n;
    return m_uError;
}

// Does nothing once the request is done. Otherwise it sets the flag, which the callbacks read on
// their next call; before Perform has started that is all it does, and a later Perform does not
// clear the flag. Waiting happens only in the call that first sets the flag.
void HttpRequest::Cancel(bool bWait)
{
    std::unique_lock<std::mutex> g(m_lock);
    if (m_bDone)
        return;
    bool bFirst = !m_bCancelRequested;
    m_bCancelRequested = true;
    if (!bFirst || !bWait || !m_bStarted)
        return;
    // wait_for releases m_lock while it sleeps, which lets OnData, OnStop and Finish take it and
    // bring the transfer to its end. The predicate covers a wake-up without cause. After 10000 ms
    // the request is marked done here instead.
    if (!m_doneEvent.wait_for(g, std::chrono::milliseconds(10000), [this] { return m_bDone; })) {
        m_bDone = true;
        m_doneEvent.notify_all();
    }
}

// Never returns null: unknown codes share one text. Code 0 has its own because Finish stores it
// when a URL is refused before any server was asked. The length leaves out the terminator, and the
// text is a literal that the caller must not free.
const char* HttpRequest::GetStatusText(int32_t nCode, uint32_t& uLength)
{
    const char* szText = nCode == 0 ? "No HTTP status."
                                    : FindText(g_statusTexts, std::size(g_statusTexts), nCode);
    if (!szText)
        szText = "Invalid HTTP status";
    uLength = static_cast<uint32_t>(strlen(szText));
    return szText;
}

}  // namespace TAV
