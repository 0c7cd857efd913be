// Tests of the HTTP transfer layer against loopback servers: its time-outs end silent, stalled and unanswered transfers.
#include "Platform/PlatformHttp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/LoopbackHttpServer.h"

namespace {

constexpr uint32_t kTimedOut = 12002;

class PlatformHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sz : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(sz);
    }
    static PLAT::HttpOutcome Get(const std::string& sUrl, const PLAT::HttpTimeouts& timeouts)
    {
        PLAT::HttpTransfer t;
        t.szUrl = sUrl.c_str();
        t.szVerb = "GET";
        t.pfnData = [](void*, const void*, size_t) { return true; };
        t.timeouts = timeouts;
        PLAT::HttpOutcome out;
        PLAT::HttpPerform(t, out);
        return out;
    }
};

}  // namespace

// Without the limits a silent server, or one sending a byte now and then, held the transfer and
// its thread for ever.
TEST_F(PlatformHttp, SilentAndSlowServersTimeOut)
{
    LoopbackHttpServer server;
    struct Case {
        const char* szName;
        const char* szPath;
        PLAT::HttpTimeouts timeouts;
    };
    const Case cases[] = {
        {"total, silent", "/silent", {30000, 300, 0, 0}},
        {"low speed, silent", "/silent", {30000, 0, 1, 1}},
        {"total, trickling", "/slow", {30000, 300, 0, 0}},
        {"low speed, trickling", "/slow", {30000, 0, 1000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const PLAT::HttpOutcome out = Get(server.Url(c.szPath), c.timeouts);
        EXPECT_EQ(out.uError, kTimedOut) << out.detail;
        EXPECT_FALSE(out.bStopped);
    }
    const PLAT::HttpOutcome out = Get(server.Url("/ok"), PLAT::HttpTimeouts{});
    EXPECT_EQ(out.uError, 0u) << out.detail;
    EXPECT_EQ(out.nStatus, 200);
}

// A server whose queue of connections waiting to be accepted is full drops new ones unanswered.
TEST_F(PlatformHttp, UnansweredConnectTimesOut)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ASSERT_EQ(listen(fd, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int c = socket(AF_INET, SOCK_STREAM, 0);
        fcntl(c, F_SETFL, O_NONBLOCK);
        connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    const std::string sUrl = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    const PLAT::HttpOutcome out = Get(sUrl, {300, 0, 0, 0});
    EXPECT_EQ(out.uError, kTimedOut) << out.detail;
    for (int c : fillers)
        close(c);
    close(fd);
}
