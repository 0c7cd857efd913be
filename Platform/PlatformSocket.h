// Non-blocking IPv4 TCP sockets, a completion queue over epoll, name resolution and a poll wait.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PLAT {

// A socket descriptor; kNoSocket is none. Errors are errno values (name resolution: the
// resolver's own codes), 0 meaning success.
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// Error numbers the socket users tell apart.
extern const int kSockErrWouldBlock;    // the operation would block
extern const int kSockErrAddrInUse;     // bind: the address is taken
extern const int kSockErrNotConnected;  // shutdown of an unconnected socket
extern const int kSockErrAborted;       // an operation ended because its socket was closed
extern const int kSockErrReset;         // the peer reset the connection
extern const int kSockErrConnAborted;   // the connection was aborted locally
extern const int kSockErrNotSocket;     // not an open socket
extern const int kSockErrTimedOut;      // a connect ran out of time

// One resolved address with what is needed to open a socket for it.
struct SockAddress {
    alignas(8) uint8_t m_bytes[128] = {};
    uint32_t m_uLen = 0;
    int m_nFamily = 0;
    int m_nType = 0;
    int m_nProtocol = 0;
};

// A new non-blocking, close-on-exec IPv4 stream socket; kNoSocket with nError set on failure.
SocketHandle SockOpenTcp(int& nError);
// Closes with SO_LINGER on and a time of 0: the connection is reset, not closed gracefully.
// A socket associated with a completion queue must be closed through SockQueueClose instead.
void SockCloseReset(SocketHandle h);
// Binds to szHost ("*": any address, else a dotted IPv4 address) and uPort. Returns the error.
int SockBind(SocketHandle h, const char* szHost, uint16_t uPort);
// Listens with the system's largest backlog.
int SockListen(SocketHandle h);
int SockSetNoDelay(SocketHandle h);
// Shuts down both directions.
int SockShutdown(SocketHandle h);
// SO_SNDBUF (bSend) or SO_RCVBUF.
int SockSetBufferSize(SocketHandle h, bool bSend, int nBytes);
int SockGetBufferSize(SocketHandle h, bool bSend, int& nBytes);
// The peer's numeric host and port; false when the socket has none.
bool SockPeerName(SocketHandle h, std::string& host, uint16_t& uPort);
// The local port a bound socket has; 0 when none.
uint16_t SockLocalPort(SocketHandle h);
// A connected pair of non-blocking local stream sockets.
int SockPair(SocketHandle& hA, SocketHandle& hB);
// Plain non-blocking send and receive; the byte count, or -1 with nError set.
long SockSendNow(SocketHandle h, const void* pData, size_t uLen, int& nError);
long SockRecvNow(SocketHandle h, void* pBuf, size_t uLen, int& nError);

// The local host's name into szOut (uSize bytes, terminated). False on failure.
bool SockHostName(char* szOut, size_t uSize);
// Resolves szHost and szPort (family unspecified, stream, TCP). Returns 0 or the resolver's code.
int SockResolve(const char* szHost, const char* szPort, std::vector<SockAddress>& out);
// The IPv4 addresses of szName (service "80") as dotted texts, in the resolver's order.
std::vector<std::string> SockResolveIPv4(const char* szName);
// The resolver's text for one of its codes.
std::string SockResolveErrorText(int nCode);
// Opens a socket for addr and connects within uTimeoutMs, waiting on the calling thread (a
// resolver thread). On success the socket is non-blocking and returned; else kNoSocket and nError.
SocketHandle SockConnectTimed(const SockAddress& addr, uint32_t uTimeoutMs, int& nError);

// One descriptor of a poll wait: what to wait for in, what happened out.
struct SockPollEntry {
    SocketHandle m_h = kNoSocket;
    bool m_bWantRead = false;
    bool m_bWantWrite = false;
    bool m_bReadable = false;  // also set on errors and hang-ups, so that a read reports them
    bool m_bWritable = false;
};
// Waits up to nTimeoutMs (negative: no limit) for any entry to be ready. Returns the number of
// ready entries, 0 on time-out, -1 with nError on failure. Not bounded by descriptor values.
int SockPollWait(std::vector<SockPollEntry>& entries, int nTimeoutMs, int& nError);

// What an operation posted to a completion queue was.
enum class SockOp : uint8_t { Receive, Send, Accept };

// One finished operation.
struct SockCompletion {
    void* m_pKey = nullptr;      // the key the socket was associated with
    void* m_pTag = nullptr;      // the tag given when the operation was posted
    SockOp m_eOp = SockOp::Receive;
    uint32_t m_uBytes = 0;       // bytes received or sent; 0 on a receive: the peer closed
    int m_nError = 0;            // 0 or the error that ended the operation
    SocketHandle m_hAccepted = kNoSocket;  // an accept's new socket (non-blocking), owned by the taker
};

// Overlapped operations on sockets, finished by readiness events and handed out one at a time.
// Every operation posted is completed exactly once: done, failed, or aborted when its socket is
// closed through SockQueueClose. Used from one thread only.
class SockQueue;
SockQueue* SockQueueCreate(int& nError);
// Closes every socket still associated, dropping their pending operations without completions.
void SockQueueDestroy(SockQueue* pQueue);
// Associates a non-blocking socket with the queue under pKey.
int SockQueueAssociate(SockQueue* pQueue, SocketHandle h, void* pKey);
// Starts a receive of at most uLen bytes into pBuf (which must stay valid until it completes).
// One receive or accept per socket at a time. Returns 0 or the error (nothing is queued then).
int SockQueueReceive(SockQueue* pQueue, SocketHandle h, void* pBuf, uint32_t uLen, void* pTag);
// Starts a send of the whole of pData (valid until it completes); sends complete in order.
int SockQueueSend(SockQueue* pQueue, SocketHandle h, const void* pData, uint32_t uLen, void* pTag);
// Starts one accept on a listening socket.
int SockQueueAccept(SockQueue* pQueue, SocketHandle h, void* pTag);
// Dissociates h, closes it as SockCloseReset does and completes its pending operations with
// kSockErrAborted: queued, or put in *pAborted instead when given (so that no completion of the
// socket is queued after the call but those finished before it). An unassociated h is just closed.
void SockQueueClose(SockQueue* pQueue, SocketHandle h, std::vector<SockCompletion>* pAborted = nullptr);
// Removes the completions queued under pKey and appends them to out: the key's owner is going and
// settles them itself (send buffers, accepted sockets) so none is handed out later.
void SockQueueTakeKey(SockQueue* pQueue, const void* pKey, std::vector<SockCompletion>& out);
// While on, sends are held and written at the next dequeue (or the close of their socket, or when
// gathering is turned off), the sends waiting on one socket with one call.
void SockQueueGatherSends(SockQueue* pQueue, bool bGather);
// Takes the next completion, waiting up to uTimeoutMs. False when none came in time.
bool SockQueueDequeue(SockQueue* pQueue, uint32_t uTimeoutMs, SockCompletion& out);

}  // namespace PLAT
