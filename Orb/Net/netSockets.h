// Script sockets: the socket records, their groups, the lists the completion pump walks, and the script functions sockNew to sockStr.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/PlatformSocket.h"
#include "Tav/Net/netTwofish.h"

struct lua_State;

namespace ORB {

class LuaInt;

// Socket record flag bits.
constexpr uint32_t kSockListening = 0x1;
constexpr uint32_t kSockConnection = 0x2;
constexpr uint32_t kSockAcceptPaused = 0x4;
constexpr uint32_t kSockConnecting = 0x8;
constexpr uint32_t kSockCounted = 0x10;
constexpr uint32_t kSockMessage = 0x20;
constexpr uint32_t kSockEncrypt = 0x40;
constexpr uint32_t kSockIdle = 0x80;
constexpr uint32_t kSockDeleted = 0x100;
constexpr uint32_t kSockDisconnectAfterSends = 0x200;
constexpr uint32_t kSockClosed = 0x400;
constexpr uint32_t kSockChecksumError = 0x800;
constexpr uint32_t kSockFormatError = 0x1000;
constexpr uint32_t kSockMaxBufferError = 0x2000;
// The owning script state closed while the record's connect ran: its resolver thread frees it.
constexpr uint32_t kSockOrphaned = 0x4000;
// Closed for sends queued past config.SockMaxSendQueue: a peer that never reads its replies.
constexpr uint32_t kSockSendQueueError = 0x8000;

constexpr int32_t kSockStaticBuf = 2048;
constexpr int kSockGroups = 64;

// One script socket. Scripts hold its address as light userdata; every function checks it against
// the live records first.
struct ScriptSocket {
    std::atomic<uint32_t> m_uFlags{kSockIdle};
    int32_t m_nMaxBuffer = 2048;
    PLAT::SocketHandle m_hSocket = PLAT::kNoSocket;
    uint8_t* m_pBuffer = nullptr;  // m_chStaticBuf or a heap block
    int32_t m_nCapacity = kSockStaticBuf;
    // While a connect runs: the port text, a zero byte and the host text; after a failed connect
    // the error text.
    char m_chStaticBuf[kSockStaticBuf] = {};
    int32_t m_nUsed = 0;
    int32_t m_nPendingSends = 0;
    // The bytes of the sends not yet completed.
    uint64_t m_uQueuedBytes = 0;
    // A listening socket's record for its outstanding accept; a finished connect's next record.
    ScriptSocket* m_pLink = nullptr;
    int32_t m_nAcceptLimit = 100;
    // The connect time-out while connecting, then the time (GetMsSinceStart) the connection expires.
    int32_t m_nDeadline = 0;
    int32_t m_nTimeout = 30000;
    int32_t m_nAcceptsThisSecond = 0;
    int32_t m_nGroup = 0;
    int32_t m_nActiveIndex = -1;  // place in the active list, -1 when not in it
    // Set by sockEncryptionKey: each direction keeps its own chain.
    std::unique_ptr<TAV::TwofishCipher> m_pEncrypt;
    std::unique_ptr<TAV::TwofishCipher> m_pDecrypt;
    std::unique_ptr<TAV::TwofishKey> m_pKey;
    // The script state the record belongs to (its sockets' token); its close releases the record.
    const void* m_pOwner = nullptr;
    // The port, a zero byte and the host of the connect last started (game thread only).
    std::string m_sConnectTarget;

    ScriptSocket() : m_pBuffer(reinterpret_cast<uint8_t*>(m_chStaticBuf)) {}
    uint32_t Flags() const { return m_uFlags.load(std::memory_order_relaxed); }
    void Set(uint32_t u) { m_uFlags.fetch_or(u, std::memory_order_relaxed); }
    void Clear(uint32_t u) { m_uFlags.fetch_and(~u, std::memory_order_relaxed); }
    bool Has(uint32_t u) const { return (Flags() & u) != 0; }
};

struct SocketGroup {
    int32_t m_nTotal = 0;
    int32_t m_nCurrent = 0;
    int32_t m_nPeak = 0;
    uint64_t m_uSendsCompleted = 0;
    uint64_t m_uMessagesReceived = 0;
    uint64_t m_uBytesSent = 0;
    uint64_t m_uBytesReceived = 0;
};

// The socket layer's state: the groups, the completion queue, the records the sweep visits
// (listening and connected; removal moves the last into the gap), deleted records still busy,
// the vector outgoing messages are assembled in, the time of the last sweep, and whether
// sockProcess runs (deletions then wait until the current step is done).
struct SockGlobals {
    SocketGroup m_groups[kSockGroups];
    PLAT::SockQueue* m_pPort = nullptr;
    std::vector<ScriptSocket*> m_active;
    std::vector<ScriptSocket*> m_deleted;
    std::vector<uint8_t> m_sendBuffer;
    uint32_t m_uLastSweep = 0;
    bool m_bInProcess = false;
};
SockGlobals& SockState();

// One overlapped send: the message copied behind its header.
struct SockSendBlock {
    ScriptSocket* m_pOwner;
    std::vector<uint8_t> m_data;
};

// Starts the completion queue and clears the groups.
void SockInit();
// Registers the socket functions as globals and calls SockInit.
void LuaRegisterSockets(lua_State* L);

// The live record of the socket table at argument 1, or null with the failure text ("not a
// socket", reported under szBinding; "no socket"; "bad socket" for a forged or deleted record).
ScriptSocket* SockArg(lua_State* L, const char* szBinding, const char*& szFail);

// Helpers the pump shares.
bool SockIsLive(const ScriptSocket* p);
void SockActiveAdd(ScriptSocket* p);
void SockActiveRemove(ScriptSocket* p);
void SockClose(ScriptSocket* p);
void SockRelease(ScriptSocket* p);
void SockDeleteRecord(ScriptSocket* p);
// Releases the deleted records that have become idle.
void SockReleaseIdleDeleted();
void SockCountIntoGroup(ScriptSocket* p);
// config.SockMaxSendQueue: the bytes of sends one socket may have queued.
extern LuaInt g_nSockMaxSendQueue;
// A send of the record has completed or was aborted: its block is freed and no longer counted.
void SockSendDone(ScriptSocket* p, SockSendBlock* pBlock);
void SockResetBuffer(ScriptSocket* p);
// Posts the record's receive into the free end of its buffer (grown by doubling when full).
int SockPostReceive(ScriptSocket* p);
// Posts the accept of a listening record; the failure text (formatted into szErr) or null.
const char* SockPostAccept(ScriptSocket* p, char* szErr, size_t uErrSize);
// The clock of the deadlines and the sweep (milliseconds since start).
uint32_t SockNow();
// Test seams: the clock SockNow reads and the connect of one resolved address that the resolver
// threads call (PLAT::SockConnectTimed); null puts the default back.
using SockClockFn = uint32_t (*)();
using SockConnectFn = PLAT::SocketHandle (*)(const PLAT::SockAddress& addr, uint32_t uTimeoutMs, int& nError);
void SockSetClock(SockClockFn pfn);
void SockSetConnector(SockConnectFn pfn);
// Releases every record of the script state behind pOwner (all records when null): closes its
// socket, settles its pending operations and queued completions without calling the scripts. A
// record whose connect still runs is left to its resolver thread, which frees it when done.
void SockReleaseOwned(const void* pOwner);
// The live records, and the connects still running for records whose state has closed.
size_t SockLiveCount();
int SockOrphanedConnects();
// Takes the whole list of finished connects.
ScriptSocket* SockTakeFinishedConnects();

}  // namespace ORB
