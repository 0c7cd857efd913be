// Tests of the socket layer over real loopback connections: accepts, receives, sends and aborts through the completion queue, connects, resolution and the poll wait.
#include "Platform/PlatformSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace PLAT;

// Runs the PLAT socket functions over loopback connections, with the test holding both ends in one
// thread. Each test starts with a new completion queue and a listener on a port the system picked.
// AcceptOne makes a connected pair: its server end works through the queue, while the client end
// mostly uses direct calls such as SockSendNow and SockRecvNow. Keys and tags are addresses of
// local variables or buffers, so a completion can be matched to its socket and its operation.
class PlatformSocket : public ::testing::Test {
protected:
    SockQueue* m_pQueue = nullptr;
    SocketHandle m_hListen = kNoSocket;
    uint16_t m_uPort = 0;
    // Only the address matters: it is the listener's key, which AcceptOne expects back in an
    // accept's completion.
    int m_nKeyListen = 0;

    void SetUp() override
    {
        int nErr = 0;
        m_pQueue = SockQueueCreate(nErr);
        ASSERT_NE(m_pQueue, nullptr) << nErr;
        m_hListen = SockOpenTcp(nErr);
        ASSERT_NE(m_hListen, kNoSocket) << nErr;
        // Port 0 lets the system choose a free port, so the real number has to be read back with
        // SockLocalPort after the bind.
        ASSERT_EQ(SockBind(m_hListen, "127.0.0.1", 0), 0);
        ASSERT_EQ(SockListen(m_hListen), 0);
        m_uPort = SockLocalPort(m_hListen);
        ASSERT_NE(m_uPort, 0);
        ASSERT_EQ(SockQueueAssociate(m_pQueue, m_hListen, &m_nKeyListen), 0);
    }
    void TearDown() override { SockQueueDestroy(m_pQueue); }

    // Connects to the fixture's listener within 2000 ms. This works before the accept is taken
    // from the queue, since the kernel completes the handshake for a listening socket. A failure
    // returns kNoSocket.
    SocketHandle Connect()
    {
        std::vector<SockAddress> addrs;
        // EXPECT rather than ASSERT here and in the other helpers that return a value: a fatal
        // GoogleTest assertion only compiles in a function returning void.
        EXPECT_EQ(SockResolve("127.0.0.1", std::to_string(m_uPort).c_str(), addrs), 0);
        EXPECT_FALSE(addrs.empty());
        int nErr = 0;
        SocketHandle h = addrs.empty() ? kNoSocket : SockConnectTimed(addrs[0], 2000, nErr);
        EXPECT_NE(h, kNoSocket) << nErr;
        return h;
    }

    // Posts an accept, connects, and returns the accepted socket (associated under pKey).
    SocketHandle AcceptOne(SocketHandle& hClient, void* pKey)
    {
        int nTag = 0;
        EXPECT_EQ(SockQueueAccept(m_pQueue, m_hListen, &nTag), 0);
        hClient = Connect();
        SockCompletion c;
        EXPECT_TRUE(SockQueueDequeue(m_pQueue, 2000, c));
        EXPECT_EQ(c.m_eOp, SockOp::Accept);
        // The key names the socket the accept was posted on, the tag this one accept. The new
        // socket has no key until it is associated below.
        EXPECT_EQ(c.m_pKey, &m_nKeyListen);
        EXPECT_EQ(c.m_pTag, &nTag);
        EXPECT_EQ(c.m_nError, 0);
        EXPECT_NE(c.m_hAccepted, kNoSocket);
        EXPECT_EQ(SockQueueAssociate(m_pQueue, c.m_hAccepted, pKey), 0);
        return c.m_hAccepted;
    }

    // Receives through the queue until uWant bytes came or the peer closed.
    std::string ReceiveAll(SocketHandle h, size_t uWant)
    {
        std::string got;
        char buf[4096];
        // TCP keeps no message boundaries, so the wanted bytes may come in several pieces, each
        // needing a receive of its own.
        while (got.size() < uWant) {
            EXPECT_EQ(SockQueueReceive(m_pQueue, h, buf, sizeof buf, buf), 0);
            SockCompletion c;
            if (!SockQueueDequeue(m_pQueue, 2000, c))
                break;
            if (c.m_eOp != SockOp::Receive)
                continue;
            EXPECT_EQ(c.m_nError, 0);
            // Zero bytes without an error mean the peer closed, so nothing more can come.
            if (c.m_uBytes == 0)
                break;
            got.append(buf, c.m_uBytes);
        }
        return got;
    }
};

// Client to server goes through a queued receive; server to client goes through a queued send,
// whose completion must carry the socket's key and the send's own tag.
TEST_F(PlatformSocket, AcceptedConnectionCarriesBytesBothWays)
{
    int nKey = 0;
    SocketHandle hClient;
    SocketHandle hServer = AcceptOne(hClient, &nKey);
    std::string peer;
    uint16_t uPeerPort = 0;
    ASSERT_TRUE(SockPeerName(hServer, peer, uPeerPort));
    EXPECT_EQ(peer, "127.0.0.1");
    EXPECT_NE(uPeerPort, 0);

    int nErr;
    ASSERT_EQ(SockSendNow(hClient, "hello", 5, nErr), 5);
    EXPECT_EQ(ReceiveAll(hServer, 5), "hello");

    int nSendTag = 0;
    ASSERT_EQ(SockQueueSend(m_pQueue, hServer, "world!", 6, &nSendTag), 0);
    SockCompletion c;
    ASSERT_TRUE(SockQueueDequeue(m_pQueue, 2000, c));
    EXPECT_EQ(c.m_eOp, SockOp::Send);
    EXPECT_EQ(c.m_pKey, &nKey);
    EXPECT_EQ(c.m_pTag, &nSendTag);
    EXPECT_EQ(c.m_uBytes, 6u);
    // Zero-filled so that the six bytes received are followed by a terminator for EXPECT_STREQ.
    char buf[16] = {};
    // A negative result means nothing has arrived yet. The 10 ms dequeue serves as the pause
    // between tries, which limits the wait to about a second.
    for (int i = 0; i < 100 && SockRecvNow(hClient, buf, sizeof buf, nErr) < 0; ++i)
        SockQueueDequeue(m_pQueue, 10, c);
    EXPECT_STREQ(buf, "world!");
    SockCloseReset(hClient);
}

// A send must complete once, with its full size, and only after the sends posted before it, even
// when the kernel takes the data in many pieces.
TEST_F(PlatformSocket, LargeSendsCompleteWholeAndInOrder)
{
    int nKey = 0;
    SocketHandle hClient;
    SocketHandle hServer = AcceptOne(hClient, &nKey);
    ASSERT_EQ(SockSetBufferSize(hServer, true, 4096), 0);
    // Far more than the socket buffers hold, so each send waits for the reader.
    std::vector<std::string> blocks = {std::string(600000, 'a'), std::string(300000, 'b'), "c"};
    // The address of each string is its tag, so the vector must not grow or move while sends are
    // pending.
    for (std::string& s : blocks)
        ASSERT_EQ(SockQueueSend(m_pQueue, hServer, s.data(), uint32_t(s.size()), &s), 0);
    std::string got;
    size_t uNextSend = 0;
    char buf[65536];
    int nErr;
    // One thread plays both sides, so reading and dequeuing must alternate: the 900001 bytes can
    // only drain while the client reads.
    while (uNextSend < blocks.size()) {
        long n = SockRecvNow(hClient, buf, sizeof buf, nErr);
        if (n > 0)
            got.append(buf, size_t(n));
        SockCompletion c;
        // After a read that brought data the queue is only polled; after an empty one the wait of
        // up to 5 ms keeps the loop from spinning.
        while (SockQueueDequeue(m_pQueue, n > 0 ? 0 : 5, c)) {
            ASSERT_EQ(c.m_eOp, SockOp::Send);
            ASSERT_EQ(c.m_pTag, &blocks[uNextSend]);
            EXPECT_EQ(c.m_uBytes, blocks[uNextSend].size());
            ++uNextSend;
        }
    }
    // A completed send has only been handed to the kernel, so the tail may still lie in the socket
    // buffers and is read here.
    for (long n; (n = SockRecvNow(hClient, buf, sizeof buf, nErr)) > 0;)
        got.append(buf, size_t(n));
    EXPECT_EQ(got, blocks[0] + blocks[1] + blocks[2]);
    SockCloseReset(hClient);
}

// A peer's orderly shutdown ends a pending receive with zero bytes and no error, a reset with zero
// bytes and kSockErrReset.
TEST_F(PlatformSocket, PeerCloseAndResetEndReceives)
{
    struct Case {
        const char* szName;
        bool bReset;
        int nError;
    };
    for (const Case& t : {Case{"graceful", false, 0}, Case{"reset", true, kSockErrReset}}) {
        SCOPED_TRACE(t.szName);
        int nKey = 0;
        SocketHandle hClient;
        SocketHandle hServer = AcceptOne(hClient, &nKey);
        char buf[64];
        ASSERT_EQ(SockQueueReceive(m_pQueue, hServer, buf, sizeof buf, buf), 0);
        // A second receive on the same socket while one is outstanding is refused.
        EXPECT_NE(SockQueueReceive(m_pQueue, hServer, buf, sizeof buf, buf), 0);
        if (t.bReset) {
            SockCloseReset(hClient);
        } else {
            SockShutdown(hClient);
        }
        SockCompletion c;
        ASSERT_TRUE(SockQueueDequeue(m_pQueue, 2000, c));
        EXPECT_EQ(c.m_eOp, SockOp::Receive);
        EXPECT_EQ(c.m_uBytes, 0u);
        EXPECT_EQ(c.m_nError, t.nError);
        SockQueueClose(m_pQueue, hServer);
        // In the reset case the client handle was already given up above and must not be closed
        // twice.
        if (!t.bReset)
            SockCloseReset(hClient);
        // Neither the refused receive nor the close may leave a completion behind; the next case's
        // AcceptOne would take it for its accept.
        EXPECT_FALSE(SockQueueDequeue(m_pQueue, 0, c));
    }
}

TEST_F(PlatformSocket, ClosingAbortsEveryPendingOperationOnce)
{
    int nKey = 0;
    SocketHandle hClient;
    SocketHandle hServer = AcceptOne(hClient, &nKey);
    ASSERT_EQ(SockSetBufferSize(hServer, true, 4096), 0);
    // The client never reads, so a block this far above the buffer sizes keeps the send pending
    // until the close.
    std::string big(2000000, 'x');
    char buf[64];
    int nRecvTag = 0, nSendTag = 0, nAcceptTag = 0;
    ASSERT_EQ(SockQueueReceive(m_pQueue, hServer, buf, sizeof buf, &nRecvTag), 0);
    ASSERT_EQ(SockQueueSend(m_pQueue, hServer, big.data(), uint32_t(big.size()), &nSendTag), 0);
    ASSERT_EQ(SockQueueAccept(m_pQueue, m_hListen, &nAcceptTag), 0);
    SockQueueClose(m_pQueue, hServer);
    SockQueueClose(m_pQueue, m_hListen);
    m_hListen = kNoSocket;

    int nRecv = 0, nSend = 0, nAccept = 0;
    SockCompletion c;
    // Runs until the queue stays quiet for 50 ms instead of stopping after three, so that an
    // operation reported twice is counted twice.
    while (SockQueueDequeue(m_pQueue, 50, c)) {
        EXPECT_EQ(c.m_nError, kSockErrAborted);
        nRecv += c.m_pTag == &nRecvTag;
        nSend += c.m_pTag == &nSendTag;
        nAccept += c.m_pTag == &nAcceptTag;
        if (c.m_pTag == &nSendTag) {
            // Part of the block may have gone out before the close, but never the whole of it.
            EXPECT_LT(c.m_uBytes, big.size());
        }
    }
    EXPECT_EQ(nRecv, 1);
    EXPECT_EQ(nSend, 1);
    EXPECT_EQ(nAccept, 1);
    SockCloseReset(hClient);
}

TEST_F(PlatformSocket, ClosingCanHandBackTheAbortedOperationsInsteadOfQueueingThem)
{
    int nKey = 0;
    SocketHandle hClient, hClient2;
    SocketHandle hServer = AcceptOne(hClient, &nKey);
    SocketHandle hOther = AcceptOne(hClient2, &nKey);
    int nErr;
    // Only this client sends, so the receive on hServer can finish while the one on hOther stays
    // pending.
    ASSERT_EQ(SockSendNow(hClient, "early", 5, nErr), 5);
    char buf[64], buf2[64];
    int nRecvTag = 0, nLateTag = 0;
    // A receive that finishes before the close stays queued; one still pending is handed back.
    ASSERT_EQ(SockQueueReceive(m_pQueue, hServer, buf, sizeof buf, &nRecvTag), 0);
    ASSERT_EQ(SockQueueReceive(m_pQueue, hOther, buf2, sizeof buf2, &nLateTag), 0);
    std::vector<SockCompletion> aborted;
    // With a list given, the aborted operations land in it and not in the queue; the two-argument
    // form queues them.
    SockQueueClose(m_pQueue, hOther, &aborted);
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].m_pTag, &nLateTag);
    EXPECT_EQ(aborted[0].m_nError, kSockErrAborted);
    SockCompletion c;
    ASSERT_TRUE(SockQueueDequeue(m_pQueue, 1000, c));
    EXPECT_EQ(c.m_pTag, &nRecvTag);
    EXPECT_EQ(c.m_uBytes, 5u);
    EXPECT_FALSE(SockQueueDequeue(m_pQueue, 50, c));
    SockCloseReset(hClient);
    SockCloseReset(hClient2);
}

TEST_F(PlatformSocket, GatheredSendsWaitForTheNextDequeueOrCloseAndKeepTheirOrder)
{
    int nKey = 0;
    SocketHandle hClient;
    SocketHandle hServer = AcceptOne(hClient, &nKey);
    const char* const parts[] = {"one,", "two,", "three,", "four"};
    int aTags[4] = {};
    char buf[64];
    int nErr = 0;
    // Held while gathering: nothing reaches the peer until the queue takes its next completion.
    SockQueueGatherSends(m_pQueue, true);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SockQueueSend(m_pQueue, hServer, parts[i], uint32_t(strlen(parts[i])), &aTags[i]), 0);
    // Would-block tells held bytes from a closed or broken connection.
    EXPECT_EQ(SockRecvNow(hClient, buf, sizeof buf, nErr), -1);
    EXPECT_EQ(nErr, kSockErrWouldBlock);
    SockCompletion c;
    // The first dequeue lets the held bytes go. Sends gathered together still complete one by one,
    // with their own tags and lengths: 4, 4 and 6.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SockQueueDequeue(m_pQueue, 1000, c));
        EXPECT_EQ(c.m_pTag, &aTags[i]);
        EXPECT_EQ(c.m_uBytes, strlen(parts[i]));
        EXPECT_EQ(c.m_nError, 0);
    }
    // A close writes what its socket holds before the reset.
    ASSERT_EQ(SockQueueSend(m_pQueue, hServer, parts[3], 4, &aTags[3]), 0);
    std::vector<SockCompletion> aborted;
    SockQueueClose(m_pQueue, hServer, &aborted);
    // The held send was written by the close, so it counts as finished: its completion is in the
    // queue and not in the list of aborted ones.
    EXPECT_TRUE(aborted.empty());
    ASSERT_TRUE(SockQueueDequeue(m_pQueue, 1000, c));
    EXPECT_EQ(c.m_pTag, &aTags[3]);
    EXPECT_EQ(c.m_nError, 0);
    SockQueueGatherSends(m_pQueue, false);
    std::string sGot;
    for (auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         sGot.size() < 19 && std::chrono::steady_clock::now() < tEnd;) {
        // Would-block only means the bytes are not here yet, so the loop tries again; the server's
        // close ends it, or the two-second limit.
        long n = SockRecvNow(hClient, buf, sizeof buf, nErr);
        if (n > 0)
            sGot.append(buf, size_t(n));
        else if (n == 0 || nErr != kSockErrWouldBlock)
            break;
    }
    EXPECT_EQ(sGot, "one,two,three,four");
    SockCloseReset(hClient);
}

TEST_F(PlatformSocket, DequeueWaitsNoLongerThanItsTimeOut)
{
    SockCompletion c;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(SockQueueDequeue(m_pQueue, 100, c));
    auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The margin of 10 ms allows for a timer that wakes a little early.
    EXPECT_GE(nMs, 90);
    EXPECT_FALSE(SockQueueDequeue(m_pQueue, 0, c));
}

TEST_F(PlatformSocket, BindAndConnectFailuresCarryTheirErrors)
{
    int nErr = 0;
    SocketHandle h = SockOpenTcp(nErr);
    ASSERT_NE(h, kNoSocket);
    // The fixture's listener still holds this port.
    EXPECT_EQ(SockBind(h, "127.0.0.1", m_uPort), kSockErrAddrInUse);
    // The failed bind left the socket unbound, so the same handle can be used to try a malformed
    // address.
    EXPECT_NE(SockBind(h, "not an address", 0), 0);
    SockCloseReset(h);

    // A port nobody listens on: the listener's own port, once closed.
    SockQueueClose(m_pQueue, m_hListen);
    m_hListen = kNoSocket;
    std::vector<SockAddress> addrs;
    ASSERT_EQ(SockResolve("127.0.0.1", std::to_string(m_uPort).c_str(), addrs), 0);
    ASSERT_EQ(addrs.size(), 1u);
    EXPECT_EQ(SockConnectTimed(addrs[0], 1000, nErr), kNoSocket);
    EXPECT_NE(nErr, 0);
}

TEST_F(PlatformSocket, ResolverGivesDottedIPv4AndNothingForBadNames)
{
    EXPECT_EQ(SockResolveIPv4("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    // A valid address, but IPv6, so the IPv4 lookup has nothing to give.
    EXPECT_TRUE(SockResolveIPv4("::1").empty());
    // The top-level domain "invalid" is reserved and never resolves.
    EXPECT_TRUE(SockResolveIPv4("no-such-host.invalid").empty());
    std::vector<SockAddress> addrs;
    int nCode = SockResolve("no-such-host.invalid", "80", addrs);
    EXPECT_NE(nCode, 0);
    EXPECT_FALSE(SockResolveErrorText(nCode).empty());
    char szHost[128];
    ASSERT_TRUE(SockHostName(szHost, sizeof szHost));
    EXPECT_GT(strlen(szHost), 0u);
}

TEST_F(PlatformSocket, PollWaitReportsReadyEntriesOrTimesOut)
{
    SocketHandle hA, hB;
    ASSERT_EQ(SockPair(hA, hB), 0);
    std::vector<SockPollEntry> entries(2);
    entries[0].m_h = hA;
    entries[0].m_bWantRead = true;
    entries[1].m_h = hB;
    entries[1].m_bWantRead = true;
    int nErr;
    auto t0 = std::chrono::steady_clock::now();
    // Nothing was sent, so neither end is readable. Write interest is left out here because an
    // idle socket is writable at once and would end the wait.
    EXPECT_EQ(SockPollWait(entries, 100, nErr), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));

    ASSERT_EQ(SockSendNow(hA, "x", 1, nErr), 1);
    entries[0].m_bWantWrite = true;
    // The result counts ready entries: hA is writable and hB has the byte to read, which makes 2.
    EXPECT_EQ(SockPollWait(entries, 1000, nErr), 2);
    EXPECT_FALSE(entries[0].m_bReadable);
    EXPECT_TRUE(entries[0].m_bWritable);
    EXPECT_TRUE(entries[1].m_bReadable);
    // hB could take data too, but only what an entry asked for is reported.
    EXPECT_FALSE(entries[1].m_bWritable);
    SockCloseReset(hA);
    SockCloseReset(hB);
}

}  // namespace
