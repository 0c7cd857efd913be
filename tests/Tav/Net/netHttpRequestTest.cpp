// Tests of HTTP requests against a loopback server: bodies, verbs, statuses, caps, cancellation and failures.
#include "Tav/Net/netHttpRequest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/LoopbackHttpServer.h"

using namespace TAV;

namespace {

// Runs HTTP requests against a server on the loopback interface and checks both ends of each
// exchange. A request is built by CreateGet or CreatePost, which return an empty pointer for input
// they refuse, and sends nothing until Perform, which blocks until the transfer ends. The caller
// then reads status, response and error text from the request, while the server's Last() tells
// what arrived. Each test gets its own fixture and so its own server. The status text table at the
// end needs neither.
class netHttpRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An HTTP client that honours these variables would send the loopback requests to a proxy
        // instead of m_server. The removal holds for the whole process and is not undone after the
        // test.
        for (const char* sz : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(sz);
    }
    // Copies by length, so zero bytes in a body survive. A null response and an empty one both
    // come back as "".
    static std::string Response(HttpRequest& r)
    {
        uint32_t n = 0;
        const char* p = r.GetResponse(n);
        return p ? std::string(p, n) : std::string();
    }
    LoopbackHttpServer m_server;
};

// The size is set before the write, and it comes from the string's length, so a body with a zero
// byte inside is stored whole.
RefPtr<IBlock> HttpBlockOf(const std::string& s)
{
    RefPtr<IBlock> b;
    CreateMemBlock(b, 64);
    b->SetSize(static_cast<uint32_t>(s.size()));
    b->Write(0, s.data(), static_cast<uint32_t>(s.size()));
    return b;
}

}  // namespace

TEST_F(netHttpRequest, StatusesResponsesAndCaps)
{
    struct Case {
        const char* szPath;
        uint32_t uCapacity;
        int32_t nStatus;
        bool bFailed;
        std::string response;
    };
    // A redirect is reported, not followed: 302 keeps its own body and does not count as failed.
    // 404 and 418 count as failed yet still deliver their bodies. A capacity below the body's size
    // cuts the response without failing it: 1000 of the 100000 bytes of /big.
    const Case cases[] = {
        {"/ok", 1024, 200, false, "hello"},
        {"/missing", 1024, 404, true, "not here"},
        {"/redirect", 1024, 302, false, "moved"},
        {"/teapot", 1024, 418, true, "short and stout"},
        {"/big", 1000, 200, false, std::string(1000, 'x')},
        {"/big", 200000, 200, false, std::string(100000, 'x')},
        {"/ok", 0, 200, false, ""},
        // No capacity reads nothing: the body of 100000 slow bytes was drained for half an hour.
        {"/slow", 0, 200, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szPath) + " cap " + std::to_string(c.uCapacity));
        auto r = HttpRequest::CreateGet(m_server.Url(c.szPath).c_str(), {}, {}, c.uCapacity);
        ASSERT_TRUE(r);
        // Starts at 7 so that the 0 expected below proves GetResponse writes the length even when
        // it returns null.
        uint32_t n = 7;
        EXPECT_EQ(r->GetResponse(n), nullptr);
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(r->IsDone());
        r->Perform();
        EXPECT_TRUE(r->IsDone());
        EXPECT_EQ(r->GetStatus(), c.nStatus);
        EXPECT_EQ(r->IsFailed(), c.bFailed);
        EXPECT_EQ(Response(*r), c.response);
        char buf[512];
        uint32_t uSize = sizeof buf;
        // Error text belongs to transfers that broke down. A 404 that arrived properly has error
        // code 0 although IsFailed is true.
        EXPECT_EQ(r->GetErrorText(buf, uSize), 0u);
        EXPECT_EQ(m_server.Last().method, "GET");
        EXPECT_NE(m_server.Last().headers.find("User-Agent: TAV\r\n"), std::string::npos);
    }
}

TEST_F(netHttpRequest, BodiesVerbsAndContentTypes)
{
    // The multipart body ends its lines with a bare LF, the closing boundary included, so the
    // comparison below is exact to the byte.
    const std::string closing = std::string("--") + g_szHttpBoundary + "--\n";
    struct Case {
        const char* szName;
        bool bPost;
        std::vector<HttpFormField> fields;
        std::vector<HttpFormPart> parts;
        const char* szMethod;
        std::string body;
        const char* szContentType;  // null: no content-type header at all
    };
    // The explicit length 4 keeps the zero byte and the A after it; built from the plain literal,
    // the string would stop after "DA".
    std::vector<HttpFormPart> onePart{{"up", "f.txt", "text/plain", "local/f.txt", HttpBlockOf(std::string("DA\0A", 4))}};
    // Form fields come first and file parts after them, each opened by "--" and the boundary. The
    // closing line is the boundary with "--" on both sides.
    std::string multipart = std::string("--") + g_szHttpBoundary +
        "\nContent-disposition: form-data; name=\"a\"\n\n1\n--" + g_szHttpBoundary +
        "\nContent-disposition: form-data; name=\"up\"; filename=\"f.txt\"\nContent-type: text/plain\n"
        "Content-Transfer-Encoding: binary\n\n" + std::string("DA\0A", 4) + "\n" + closing;
    // Fields of a GET travel in its body, without a content type. A POST is url-encoded until it
    // has a part, which turns the fields into multipart sections too. An empty POST still names
    // its content type.
    const Case cases[] = {
        {"get with fields", false, {{"a", "1"}, {"b", "2"}}, {}, "GET", "a=1&b=2", nullptr},
        {"post pairs", true, {{"a", "1"}, {"b", "2"}}, {}, "POST", "a=1&b=2", "application/x-www-form-urlencoded"},
        {"post multipart", true, {{"a", "1"}}, onePart, "POST", multipart,
            "multipart/form-data, boundary=-=-=-=-834hvn4j438-=-=-=-=-"},
        {"post empty", true, {}, {}, "POST", "", "application/x-www-form-urlencoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The final 0 sets no limit on the size of the request body; CreationRefusals passes real
        // limits in the same place.
        auto r = c.bPost ? HttpRequest::CreatePost(m_server.Url("/ok").c_str(), c.fields, c.parts, {}, 64, 0)
                         : HttpRequest::CreateGet(m_server.Url("/ok").c_str(), c.fields, {}, 64);
        ASSERT_TRUE(r);
        r->Perform();
        EXPECT_FALSE(r->IsFailed());
        LoopbackHttpServer::Request got = m_server.Last();
        EXPECT_EQ(got.method, c.szMethod);
        EXPECT_EQ(got.body, c.body);
        // Either spelling of the name is accepted. Both are 14 characters long with colon and
        // space, so k + 14 below is the start of the value in both cases.
        size_t k = got.headers.find("Content-Type: ");
        if (k == std::string::npos)
            k = got.headers.find("Content-type: ");
        if (!c.szContentType) {
            EXPECT_EQ(k, std::string::npos) << got.headers;
        } else {
            ASSERT_NE(k, std::string::npos) << got.headers;
            // The value runs up to the line's CRLF. For the 33 characters of
            // "application/x-www-form-urlencoded" the CRLF is at k + 47, and 47 - 14 gives 33.
            EXPECT_EQ(got.headers.substr(k + 14, got.headers.find("\r\n", k) - k - 14), c.szContentType);
        }
    }
}

TEST_F(netHttpRequest, ExtraHeadersAreSentAndLineBreaksRefused)
{
    auto r = HttpRequest::CreateGet(m_server.Url("/ok").c_str(), {}, {{"X-One", "1"}, {"X-Two", "two words"}}, 64);
    ASSERT_TRUE(r);
    r->Perform();
    std::string h = m_server.Last().headers;
    // Matching up to the CRLF proves that nothing follows the value on its line.
    EXPECT_NE(h.find("X-One: 1\r\n"), std::string::npos);
    EXPECT_NE(h.find("X-Two: two words\r\n"), std::string::npos);

    struct Case {
        const char* szName;
        std::vector<HttpFormField> fields, headers;
        std::vector<HttpFormPart> parts;
    };
    // Each row puts a line break into one input only, so a refusal can be traced to that input. A
    // break let through would end the header line early and turn the rest, such as "Evil: 1", into
    // a header of its own.
    const Case bad[] = {
        {"header value LF", {}, {{"X", "a\nEvil: 1"}}, {}},
        {"header value CR", {}, {{"X", "a\rb"}}, {}},
        {"header name", {}, {{"X\r\nY", "1"}}, {}},
        {"form value", {{"a", "1\r\n"}}, {}, {}},
        {"part file name", {}, {}, {{"f", "a\"\nContent-type: x", "t", "", HttpBlockOf("d")}}},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.szName);
        EXPECT_FALSE(HttpRequest::CreatePost(m_server.Url("/ok").c_str(), c.fields, c.parts, c.headers, 64, 0));
    }
}

TEST_F(netHttpRequest, CreationRefusals)
{
    // A null or empty URL is refused at creation. A malformed one such as "no scheme here" still
    // creates a request, which then fails in Perform.
    EXPECT_FALSE(HttpRequest::CreateGet(nullptr, {}, {}, 64));
    EXPECT_FALSE(HttpRequest::CreateGet("", {}, {}, 64));
    // A body that would not fit is refused rather than sent cut.
    std::vector<HttpFormPart> big{{"f", "f", "t", "", HttpBlockOf(std::string(200, 'z'))}};
    EXPECT_FALSE(HttpRequest::CreatePost(m_server.Url("/ok").c_str(), {}, big, {}, 64, 100));
    // "a=" and 50 characters make 52 bytes, over the limit of 20, so the limit covers url-encoded
    // pairs as well as parts.
    EXPECT_FALSE(HttpRequest::CreatePost(m_server.Url("/ok").c_str(), {{"a", std::string(50, 'v')}}, {}, {}, 64, 20));
    // The same 200-byte part passes once the limit is 0.
    EXPECT_TRUE(HttpRequest::CreatePost(m_server.Url("/ok").c_str(), {}, big, {}, 64, 0));
}

TEST_F(netHttpRequest, FailuresCarryCodeAndText)
{
    struct Case {
        std::string url;
        uint32_t uError;
    };
    // A port without a listener gives 12029 and a scheme other than HTTP gives 12006. Text that is
    // no URL and a URL of 1117 characters share 12005.
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/", 12029},
        {"ftp://127.0.0.1/x", 12006},
        {"no scheme here", 12005},
        {"http://127.0.0.1/" + std::string(1100, 'p'), 12005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 40));
        auto r = HttpRequest::CreateGet(c.url.c_str(), {}, {}, 64);
        ASSERT_TRUE(r);
        r->Perform();
        EXPECT_TRUE(r->IsDone());
        EXPECT_TRUE(r->IsFailed());
        // Status 0 means that no HTTP answer came; GetStatusText has a text of its own for it.
        EXPECT_EQ(r->GetStatus(), 0);
        char buf[512];
        // Goes in as the size of the buffer and comes back as the length of the text, without the
        // terminating zero.
        uint32_t uSize = sizeof buf;
        EXPECT_EQ(r->GetErrorText(buf, uSize), c.uError);
        EXPECT_GT(uSize, 0u);
        EXPECT_EQ(strlen(buf), uSize);
    }
}

TEST_F(netHttpRequest, CancelStopsARunningRequestAndIgnoresAFinishedOne)
{
    // The capacity is above the 100000 bytes of the body, so a short response below can only come
    // from the cancel.
    auto r = HttpRequest::CreateGet(m_server.Url("/slow").c_str(), {}, {}, 200000);
    ASSERT_TRUE(r);
    // Perform blocks until the transfer ends, so it needs a thread of its own for Cancel to meet
    // it halfway.
    std::thread t([&] { r->Perform(); });
    // Wait until the server has the request, so the cancel lands in the transfer.
    while (m_server.Last().path != "/slow" && !r->IsDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // With true, Cancel returns only after the request has finished, which is why IsDone is
    // checked before the join.
    r->Cancel(true);
    EXPECT_TRUE(r->IsDone());
    EXPECT_TRUE(r->IsCancelRequested());
    t.join();
    uint32_t n = 0;
    r->GetResponse(n);
    EXPECT_LT(n, 100000u);

    auto done = HttpRequest::CreateGet(m_server.Url("/ok").c_str(), {}, {}, 64);
    done->Perform();
    // A cancel after the end leaves no mark and keeps the response.
    done->Cancel(false);
    EXPECT_FALSE(done->IsCancelRequested());
    EXPECT_EQ(Response(*done), "hello");
}

TEST(netHttpRequestStatusText, Table)
{
    struct Case {
        int32_t nCode;
        const char* szText;
    };
    // 418 has no entry and gets the same text as the impossible -1, though a request can well
    // return it as its status.
    const Case cases[] = {
        {0, "No HTTP status."},
        {200, "The request completed successfully."},
        {404, "The server has not found anything matching the requested URI (Uniform Resource Identifier)"},
        {503, "The service is temporarily overloaded"},
        {418, "Invalid HTTP status"},
        {-1, "Invalid HTTP status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCode);
        uint32_t n = 0;
        EXPECT_STREQ(HttpRequest::GetStatusText(c.nCode, n), c.szText);
        EXPECT_EQ(n, strlen(c.szText));
    }
}
