// Non-blocking IPv4 TCP sockets over POSIX, a completion queue over edge-triggered epoll, getaddrinfo and poll.
#include "Platform/PlatformSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <unordered_map>

namespace PLAT {

// Callers compare a returned error with these instead of including errno.h. kSockErrAborted is
// ECANCELED, the value SockQueueClose puts in the completions of operations it cuts off, so it
// can't be confused with ECONNABORTED.
const int kSockErrWouldBlock = EWOULDBLOCK;
const int kSockErrAddrInUse = EADDRINUSE;
const int kSockErrNotConnected = ENOTCONN;
const int kSockErrAborted = ECANCELED;
const int kSockErrReset = ECONNRESET;
const int kSockErrConnAborted = ECONNABORTED;
const int kSockErrNotSocket = ENOTSOCK;
const int kSockErrTimedOut = ETIMEDOUT;

namespace {
// Milliseconds on a clock that setting the system time does not move, so deadlines built on it
// neither stretch nor expire early. 2 s and 500000000 ns give 2500; fractions of a millisecond are
// cut off.
int64_t MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SetLingerZero(int fd)
{
    // On with a time of 0 makes close() drop unsent data and send a reset, so the connection skips
    // the TIME_WAIT state.
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}
}  // namespace

SocketHandle SockOpenTcp(int& nError)
{
    // Both flags are set in the creating call itself, so a fork and exec on another thread can't
    // inherit the descriptor in between.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    nError = fd < 0 ? errno : 0;
    return fd < 0 ? kNoSocket : fd;
}

void SockCloseReset(SocketHandle h)
{
    // kNoSocket is ignored, which SockQueueDestroy relies on when it passes the accepted socket of
    // completions that have none.
    if (h < 0)
        return;
    SetLingerZero(h);
    close(h);
}

// A null szHost counts as "*". Text that is not a dotted IPv4 address gives EINVAL before the
// socket is touched; host names are not resolved here.
int SockBind(SocketHandle h, const char* szHost, uint16_t uPort)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uPort);
    if (!szHost || strcmp(szHost, "*") == 0)
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, szHost, &sa.sin_addr) != 1)
        return EINVAL;
    // A listener may take its port again at once after an earlier one on it closed.
    int nOn = 1;
    setsockopt(h, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    return bind(h, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
}

int SockListen(SocketHandle h)
{
    return listen(h, SOMAXCONN) == 0 ? 0 : errno;
}

int SockSetNoDelay(SocketHandle h)
{
    int nOn = 1;
    return setsockopt(h, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn) == 0 ? 0 : errno;
}

// The descriptor stays open afterwards and must still be closed. On a queued socket the shutdown
// raises readiness events, through which its pending operations finish.
int SockShutdown(SocketHandle h)
{
    return shutdown(h, SHUT_RDWR) == 0 ? 0 : errno;
}

int SockSetBufferSize(SocketHandle h, bool bSend, int nBytes)
{
    return setsockopt(h, SOL_SOCKET, bSend ? SO_SNDBUF : SO_RCVBUF, &nBytes, sizeof nBytes) == 0 ? 0 : errno;
}

// Linux doubles the size it is given to cover its bookkeeping and reports the doubled value:
// setting 65536 normally reads back as 131072, within the system's limits. Don't expect to read
// back what SockSetBufferSize was passed.
int SockGetBufferSize(SocketHandle h, bool bSend, int& nBytes)
{
    socklen_t uLen = sizeof nBytes;
    nBytes = 0;
    return getsockopt(h, SOL_SOCKET, bSend ? SO_SNDBUF : SO_RCVBUF, &nBytes, &uLen) == 0 ? 0 : errno;
}

bool SockPeerName(SocketHandle h, std::string& host, uint16_t& uPort)
{
    sockaddr_storage ss{};
    socklen_t uLen = sizeof ss;
    if (h < 0 || getpeername(h, reinterpret_cast<sockaddr*>(&ss), &uLen) != 0)
        return false;
    char szHost[NI_MAXHOST];
    char szPort[NI_MAXSERV];
    // Numeric flags keep this a pure formatting step; without them it could stall on a reverse
    // name lookup.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&ss), uLen, szHost, sizeof szHost, szPort, sizeof szPort,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    host = szHost;
    uPort = uint16_t(atoi(szPort));
    return true;
}

uint16_t SockLocalPort(SocketHandle h)
{
    sockaddr_in sa{};
    socklen_t uLen = sizeof sa;
    // The family is checked because only an AF_INET address has its port where sockaddr_in puts
    // it. After a bind to port 0 this gives the port the system picked.
    if (h < 0 || getsockname(h, reinterpret_cast<sockaddr*>(&sa), &uLen) != 0 || sa.sin_family != AF_INET)
        return 0;
    return ntohs(sa.sin_port);
}

int SockPair(SocketHandle& hA, SocketHandle& hB)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        hA = hB = kNoSocket;
        return errno;
    }
    hA = fds[0];
    hB = fds[1];
    return 0;
}

// MSG_NOSIGNAL turns a send to a closed connection into an EPIPE error; otherwise SIGPIPE would by
// default end the process. The count can be less than uLen, and the caller must send the rest. An
// interrupted call moved no bytes, so it is repeated.
long SockSendNow(SocketHandle h, const void* pData, size_t uLen, int& nError)
{
    ssize_t n;
    do
        n = send(h, pData, uLen, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    nError = n < 0 ? errno : 0;
    return long(n);
}

long SockRecvNow(SocketHandle h, void* pBuf, size_t uLen, int& nError)
{
    ssize_t n;
    do
        n = recv(h, pBuf, uLen, 0);
    while (n < 0 && errno == EINTR);
    nError = n < 0 ? errno : 0;
    return long(n);
}

bool SockHostName(char* szOut, size_t uSize)
{
    if (!szOut || uSize == 0 || gethostname(szOut, uSize) != 0)
        return false;
    // POSIX does not promise a terminator when the name is cut to fit, so the last byte is forced
    // to 0.
    szOut[uSize - 1] = 0;
    return true;
}

int SockResolve(const char* szHost, const char* szPort, std::vector<SockAddress>& out)
{
    out.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* pList = nullptr;
    int nCode = getaddrinfo(szHost, szPort, &hints, &pList);
    // EAI_SYSTEM only says that the cause is in errno, so errno is returned. The result thus mixes
    // two ranges of codes, which SockResolveErrorText tells apart by sign.
    if (nCode != 0)
        return nCode == EAI_SYSTEM ? errno : nCode;
    for (addrinfo* p = pList; p; p = p->ai_next) {
        // An address too large for m_bytes is left out, as a cut one could not be connected to.
        if (p->ai_addrlen > sizeof(SockAddress::m_bytes))
            continue;
        SockAddress a;
        memcpy(a.m_bytes, p->ai_addr, p->ai_addrlen);
        a.m_uLen = uint32_t(p->ai_addrlen);
        a.m_nFamily = p->ai_family;
        a.m_nType = p->ai_socktype;
        a.m_nProtocol = p->ai_protocol;
        out.push_back(a);
    }
    freeaddrinfo(pList);
    return 0;
}

std::vector<std::string> SockResolveIPv4(const char* szName)
{
    std::vector<std::string> result;
    std::vector<SockAddress> addrs;
    if (!szName || SockResolve(szName, "80", addrs) != 0)
        return result;
    for (const SockAddress& a : addrs) {
        if (a.m_nFamily != AF_INET)
            continue;
        const auto* pIn = reinterpret_cast<const sockaddr_in*>(a.m_bytes);
        const auto* b = reinterpret_cast<const uint8_t*>(&pIn->sin_addr.s_addr);
        result.push_back(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                         std::to_string(b[3]));
    }
    return result;
}

std::string SockResolveErrorText(int nCode)
{
    // glibc's resolver codes are negative and errno values positive, so the sign picks the table.
    return nCode < 0 ? gai_strerror(nCode) : strerror(nCode);
}

// Starts a non-blocking connect, then polls for writability until the deadline and reads the
// outcome from SO_ERROR. Each path that does not return the socket closes it at the end, with
// nError telling why.
SocketHandle SockConnectTimed(const SockAddress& addr, uint32_t uTimeoutMs, int& nError)
{
    int fd = socket(addr.m_nFamily, addr.m_nType | SOCK_NONBLOCK | SOCK_CLOEXEC, addr.m_nProtocol);
    if (fd < 0) {
        nError = errno;
        return kNoSocket;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(addr.m_bytes), addr.m_uLen) == 0) {
        nError = 0;
        return fd;
    }
    nError = errno;
    // An interrupted connect goes on in the background just like EINPROGRESS; calling connect
    // again would not restart it, so both cases wait for the outcome.
    if (nError == EINPROGRESS || nError == EINTR) {
        int64_t nEnd = MonotonicMs() + uTimeoutMs;
        for (;;) {
            int64_t nLeft = nEnd - MonotonicMs();
            // Clamped because a negative time makes poll wait without limit. At 0, poll still
            // looks once, so a connect finished right at the deadline counts.
            if (nLeft < 0)
                nLeft = 0;
            pollfd p{fd, POLLOUT, 0};
            int n = poll(&p, 1, int(nLeft));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                nError = errno;
            } else if (n == 0) {
                nError = ETIMEDOUT;
            } else {
                // Writable only means that the attempt is over. SO_ERROR tells how: 0 when
                // connected, otherwise an error such as ECONNREFUSED.
                int nSoErr = 0;
                socklen_t uLen = sizeof nSoErr;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &nSoErr, &uLen);
                nError = nSoErr;
                if (nSoErr == 0)
                    return fd;
            }
            break;
        }
    }
    close(fd);
    return kNoSocket;
}

int SockPollWait(std::vector<SockPollEntry>& entries, int nTimeoutMs, int& nError)
{
    std::vector<pollfd> fds(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = entries[i].m_h;
        fds[i].events = short((entries[i].m_bWantRead ? POLLIN : 0) | (entries[i].m_bWantWrite ? POLLOUT : 0));
        entries[i].m_bReadable = entries[i].m_bWritable = false;
    }
    // The deadline is fixed once, so interruptions don't lengthen the wait: with 1000 ms asked and
    // a signal after 300, the next poll waits about 700. A negative time-out ignores nEnd and is
    // passed on unchanged.
    int64_t nEnd = MonotonicMs() + (nTimeoutMs < 0 ? 0 : nTimeoutMs);
    int n;
    for (;;) {
        int nWait = nTimeoutMs;
        if (nTimeoutMs >= 0) {
            int64_t nLeft = nEnd - MonotonicMs();
            nWait = nLeft < 0 ? 0 : int(nLeft);
        }
        n = poll(fds.data(), nfds_t(fds.size()), nWait);
        if (n >= 0 || errno != EINTR)
            break;
    }
    if (n < 0) {
        nError = errno;
        return -1;
    }
    nError = 0;
    int nReady = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        short r = fds[i].revents;
        // poll reports errors and hang-ups unasked. They are mapped to whichever directions the
        // entry wants, so the caller's next read or write meets the error. An entry ready both
        // ways still counts once.
        entries[i].m_bReadable = entries[i].m_bWantRead && (r & (POLLIN | POLLERR | POLLHUP | POLLNVAL));
        entries[i].m_bWritable = entries[i].m_bWantWrite && (r & (POLLOUT | POLLERR | POLLHUP | POLLNVAL));
        nReady += (entries[i].m_bReadable || entries[i].m_bWritable) ? 1 : 0;
    }
    return nReady;
}

// ---- the completion queue ----

namespace {
// One posted send; the bytes stay the caller's and are not copied. m_uDone counts those already
// written, and only the front send of a socket can have it above 0, which keeps the stream in
// order.
struct PendingSend {
    const uint8_t* m_pData;
    uint32_t m_uLen;
    uint32_t m_uDone;
    void* m_pTag;
};

// What one associated socket has pending. A receive and an accept share m_pRecvTag, which is why
// the posting functions refuse one while the other is pending. epoll keeps the raw address of this
// object, so it is held by unique_ptr and does not move when the map grows.
struct SockState {
    int m_fd = -1;
    void* m_pKey = nullptr;
    bool m_bRecv = false;
    bool m_bAccept = false;
    void* m_pRecvBuf = nullptr;
    uint32_t m_uRecvLen = 0;
    void* m_pRecvTag = nullptr;
    std::deque<PendingSend> m_sends;
    bool m_bHeld = false;  // its sends wait for the queue's next flush
};
}  // namespace

// Turns readiness into completions. A post records its operation in the socket's SockState and
// normally tries it at once; if it would block, it stays there until SockQueueDequeue gets an edge
// from epoll and tries again. Finished operations go to the back of m_ready, and SockQueueDequeue
// takes them from the front. There is no locking, so one thread must do it all.
class SockQueue {
public:
    int m_epfd = -1;
    std::unordered_map<int, std::unique_ptr<SockState>> m_states;
    std::deque<SockCompletion> m_ready;
    bool m_bGather = false;
    std::vector<int> m_held;  // sockets whose sends wait for the flush

    SockState* Find(int fd)
    {
        auto it = m_states.find(fd);
        return it == m_states.end() ? nullptr : it->second.get();
    }

    // Copies the key into the completion, so it stays valid after the socket's state is erased.
    void Complete(SockState& s, SockOp eOp, void* pTag, uint32_t uBytes, int nError, int hAccepted = kNoSocket)
    {
        SockCompletion c;
        c.m_pKey = s.m_pKey;
        c.m_pTag = pTag;
        c.m_eOp = eOp;
        c.m_uBytes = uBytes;
        c.m_nError = nError;
        c.m_hAccepted = hAccepted;
        m_ready.push_back(c);
    }

    // Makes one attempt for the posted receive. Without one the event is simply dropped, which
    // loses nothing, since SockQueueReceive tries by itself when posted. Would-block leaves the
    // receive pending; a count, a 0 for the peer's close or an error completes it.
    void TryReceive(SockState& s)
    {
        if (!s.m_bRecv)
            return;
        int nErr;
        long n = SockRecvNow(s.m_fd, s.m_pRecvBuf, s.m_uRecvLen, nErr);
        if (n < 0 && (nErr == EAGAIN || nErr == EWOULDBLOCK))
            return;
        s.m_bRecv = false;
        Complete(s, SockOp::Receive, s.m_pRecvTag, n < 0 ? 0 : uint32_t(n), n < 0 ? nErr : 0);
    }

    // Takes one connection per posted accept. Others stay in the listen backlog without a new
    // edge, and the next SockQueueAccept finds them because it tries at once.
    void TryAccept(SockState& s)
    {
        while (s.m_bAccept) {
            int fd = accept4(s.m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                s.m_bAccept = false;
                Complete(s, SockOp::Accept, s.m_pRecvTag, 0, 0, fd);
                return;
            }
            int nErr = errno;
            if (nErr == EAGAIN || nErr == EWOULDBLOCK)
                return;
            // A connection that went away before it was taken, or a signal: try the next one.
            if (nErr == EINTR || nErr == ECONNABORTED)
                continue;
            s.m_bAccept = false;
            Complete(s, SockOp::Accept, s.m_pRecvTag, 0, nErr);
        }
    }

    // Writes the sends of every socket holding some.
    void Flush()
    {
        for (int fd : m_held) {
            // Looked up anew because the socket may have been closed since it was listed, and its
            // number may even belong to a newer one. The m_bHeld test skips stale and repeated
            // entries.
            SockState* s = Find(fd);
            if (s && s->m_bHeld) {
                s->m_bHeld = false;
                TrySends(*s);
            }
        }
        m_held.clear();
    }

    // Writes several whole pending sends with one call; false when it could not (the loop below
    // then goes on one send at a time), or when the socket is full (bWait).
    bool TryGathered(SockState& s, bool& bWait)
    {
        bWait = false;
        // Sends are gathered only from a front send not yet started, since the vector is built
        // from whole sends. A partly written front is finished by the loop in TrySends.
        if (s.m_sends.size() < 2 || s.m_sends.front().m_uDone != 0)
            return false;
        iovec iov[64];
        size_t uCount = 0;
        for (const PendingSend& p : s.m_sends) {
            // Sends beyond the array wait for the next pass: with 100 pending, one call offers 64
            // and the next the other 36, if the socket takes everything.
            if (uCount == std::size(iov))
                break;
            iov[uCount].iov_base = const_cast<uint8_t*>(p.m_pData);
            iov[uCount].iov_len = p.m_uLen;
            ++uCount;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = uCount;
        ssize_t n = sendmsg(s.m_fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket returns true with bWait set, so TrySends stops. Other errors return false,
        // and the single-send loop then meets the error itself and charges it to the front send.
        if (n < 0) {
            bWait = errno == EAGAIN || errno == EWOULDBLOCK;
            return bWait;
        }
        // Shares the written bytes out from the front. Sends of 100, 200 and 50 with 250 written:
        // the first completes and leaves 150, the second keeps m_uDone = 150, the third is
        // untouched. A send of length 0 completes without using any.
        size_t uLeft = size_t(n);
        while (!s.m_sends.empty()) {
            PendingSend& p = s.m_sends.front();
            if (uLeft < p.m_uLen) {
                p.m_uDone = uint32_t(uLeft);
                break;
            }
            uLeft -= p.m_uLen;
            PendingSend done = p;
            s.m_sends.pop_front();
            Complete(s, SockOp::Send, done.m_pTag, done.m_uLen, 0);
        }
        return true;
    }

    // Writes until the list is empty or the socket is full, first in batches, then one by one. On
    // would-block the front keeps its m_uDone, and the next EPOLLOUT edge resumes from there.
    void TrySends(SockState& s)
    {
        bool bWait = false;
        while (TryGathered(s, bWait))
            if (bWait)
                return;
        while (!s.m_sends.empty()) {
            PendingSend& p = s.m_sends.front();
            int nErr = 0;
            // A send of length 0 skips the system call and completes as done.
            if (p.m_uDone < p.m_uLen) {
                long n = SockSendNow(s.m_fd, p.m_pData + p.m_uDone, p.m_uLen - p.m_uDone, nErr);
                if (n < 0 && (nErr == EAGAIN || nErr == EWOULDBLOCK))
                    return;
                if (n > 0)
                    p.m_uDone += uint32_t(n);
                if (n >= 0 && p.m_uDone < p.m_uLen)
                    continue;
            }
            // Copied before pop_front, which destroys what p refers to. A failed send reports the
            // bytes written before the error; those behind it are tried in turn and complete with
            // results of their own.
            PendingSend done = p;
            s.m_sends.pop_front();
            Complete(s, SockOp::Send, done.m_pTag, nErr ? done.m_uDone : done.m_uLen, nErr);
        }
    }
};

SockQueue* SockQueueCreate(int& nError)
{
    int epfd = epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0) {
        nError = errno;
        return nullptr;
    }
    nError = 0;
    auto* pQueue = new SockQueue;
    pQueue->m_epfd = epfd;
    return pQueue;
}

void SockQueueDestroy(SockQueue* pQueue)
{
    if (!pQueue)
        return;
    // Accepted sockets still in m_ready have no owner yet, so they are closed below as well;
    // otherwise their descriptors would leak.
    for (auto& [fd, pState] : pQueue->m_states)
        SockCloseReset(fd);
    for (const SockCompletion& c : pQueue->m_ready)
        SockCloseReset(c.m_hAccepted);
    close(pQueue->m_epfd);
    delete pQueue;
}

// On failure the socket stays open and the caller's; on success it must be closed through
// SockQueueClose. A socket can be associated only once, as the descriptor is the key of m_states.
int SockQueueAssociate(SockQueue* pQueue, SocketHandle h, void* pKey)
{
    if (!pQueue)
        return EBADF;
    if (h < 0)
        return ENOTSOCK;
    if (pQueue->Find(h))
        return EEXIST;
    auto pState = std::make_unique<SockState>();
    pState->m_fd = h;
    pState->m_pKey = pKey;
    // Edge-triggered with a fixed mask: every post tries its operation at once, and any readiness
    // that comes after a would-block is announced by a new edge.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.ptr = pState.get();
    if (epoll_ctl(pQueue->m_epfd, EPOLL_CTL_ADD, h, &ev) != 0)
        return errno;
    pQueue->m_states.emplace(h, std::move(pState));
    return 0;
}

// 0 means that the receive was accepted, not that it worked: errors of the read itself arrive as a
// completion. That completion may already be queued on return, but it is only handed out by
// SockQueueDequeue.
int SockQueueReceive(SockQueue* pQueue, SocketHandle h, void* pBuf, uint32_t uLen, void* pTag)
{
    SockState* s = pQueue ? pQueue->Find(h) : nullptr;
    if (!s)
        return ENOTSOCK;
    if (s->m_bRecv || s->m_bAccept)
        return EALREADY;
    s->m_bRecv = true;
    s->m_pRecvBuf = pBuf;
    s->m_uRecvLen = uLen;
    s->m_pRecvTag = pTag;
    pQueue->TryReceive(*s);
    return 0;
}

int SockQueueSend(SockQueue* pQueue, SocketHandle h, const void* pData, uint32_t uLen, void* pTag)
{
    SockState* s = pQueue ? pQueue->Find(h) : nullptr;
    if (!s)
        return ENOTSOCK;
    s->m_sends.push_back(PendingSend{static_cast<const uint8_t*>(pData), uLen, 0, pTag});
    if (pQueue->m_bGather) {
        if (!s->m_bHeld) {
            s->m_bHeld = true;
            pQueue->m_held.push_back(h);
        }
        return 0;
    }
    // With other sends ahead the socket was full, so this one waits behind them for the next
    // EPOLLOUT edge. Only a send that is alone in the list is tried at once.
    if (s->m_sends.size() == 1)
        pQueue->TrySends(*s);
    return 0;
}

int SockQueueAccept(SockQueue* pQueue, SocketHandle h, void* pTag)
{
    SockState* s = pQueue ? pQueue->Find(h) : nullptr;
    if (!s)
        return ENOTSOCK;
    if (s->m_bRecv || s->m_bAccept)
        return EALREADY;
    s->m_bAccept = true;
    s->m_pRecvTag = pTag;
    pQueue->TryAccept(*s);
    return 0;
}

// The order matters: held sends are written while the socket is open, epoll forgets the descriptor
// before it is closed and its number can be reused, and the state is erased last because the
// aborted completions are built from it.
void SockQueueClose(SockQueue* pQueue, SocketHandle h, std::vector<SockCompletion>* pAborted)
{
    SockState* s = pQueue ? pQueue->Find(h) : nullptr;
    if (!s) {
        SockCloseReset(h);
        return;
    }
    // Sends held for gathering go out first, as they would have without it.
    if (s->m_bHeld) {
        s->m_bHeld = false;
        pQueue->TrySends(*s);
    }
    epoll_ctl(pQueue->m_epfd, EPOLL_CTL_DEL, h, nullptr);
    SockCloseReset(h);
    if (s->m_bRecv)
        pQueue->Complete(*s, SockOp::Receive, s->m_pRecvTag, 0, ECANCELED);
    if (s->m_bAccept)
        pQueue->Complete(*s, SockOp::Accept, s->m_pRecvTag, 0, ECANCELED);
    // Reports the bytes already written, so a send of 200 cut off after 150 completes with 150 and
    // ECANCELED.
    for (const PendingSend& p : s->m_sends)
        pQueue->Complete(*s, SockOp::Send, p.m_pTag, p.m_uDone, ECANCELED);
    if (pAborted) {
        // The aborted completions were just appended, so they are exactly the last uAborted
        // entries: a pending receive and two sends make 3. Earlier completions, including those of
        // the held sends written above, stay queued.
        size_t uAborted = size_t(s->m_bRecv) + size_t(s->m_bAccept) + s->m_sends.size();
        pAborted->insert(pAborted->end(), pQueue->m_ready.end() - long(uAborted), pQueue->m_ready.end());
        pQueue->m_ready.resize(pQueue->m_ready.size() - uAborted);
    }
    pQueue->m_states.erase(h);
}

void SockQueueTakeKey(SockQueue* pQueue, const void* pKey, std::vector<SockCompletion>& out)
{
    if (!pQueue)
        return;
    auto& ready = pQueue->m_ready;
    // The stable partition keeps the order within both groups, so the remaining completions are
    // handed out as before and the taken ones reach out in the order they finished.
    auto it = std::stable_partition(ready.begin(), ready.end(), [pKey](const SockCompletion& c) { return c.m_pKey != pKey; });
    out.insert(out.end(), it, ready.end());
    ready.erase(it, ready.end());
}

void SockQueueGatherSends(SockQueue* pQueue, bool bGather)
{
    if (!pQueue)
        return;
    pQueue->m_bGather = bGather;
    if (!bGather)
        pQueue->Flush();
}

// Writes held sends first, even when a completion is already waiting. epoll is asked only while
// m_ready is empty, so a batch is drained before the next one is fetched. An epoll failure other
// than an interruption also gives false.
bool SockQueueDequeue(SockQueue* pQueue, uint32_t uTimeoutMs, SockCompletion& out)
{
    if (!pQueue)
        return false;
    pQueue->Flush();
    int64_t nEnd = MonotonicMs() + uTimeoutMs;
    while (pQueue->m_ready.empty()) {
        int64_t nLeft = nEnd - MonotonicMs();
        if (nLeft < 0)
            nLeft = 0;
        epoll_event events[64];
        int n = epoll_wait(pQueue->m_epfd, events, 64, int(nLeft));
        if (n < 0 && errno != EINTR)
            return false;
        // Every event of the batch becomes completions before any is handed out, so no state
        // pointer outlives the batch.
        // Only what the event concerns is tried: a socket that just became writable (after
        // every acknowledgement, edge-triggered) costs no receive that would find nothing.
        for (int i = 0; i < n; ++i) {
            auto* s = static_cast<SockState*>(events[i].data.ptr);
            const uint32_t uEvents = events[i].events;
            // Errors and hang-ups try both directions, so that pending receives, accepts and sends
            // all get to see the failure instead of waiting for an edge that may not come.
            if (uEvents & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
                pQueue->TryReceive(*s);
                pQueue->TryAccept(*s);
            }
            if (uEvents & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                pQueue->TrySends(*s);
        }
        // Tested after the wait, so a time-out of 0 still collects what is ready now. Events that
        // completed nothing, and interruptions, loop again with the time that is left.
        if (pQueue->m_ready.empty() && nLeft == 0)
            return false;
    }
    out = pQueue->m_ready.front();
    pQueue->m_ready.pop_front();
    return true;
}

}  // namespace PLAT
