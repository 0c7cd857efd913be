// Fuzz target of a connected message socket's receive path: random bytes written in random chunks into one end of a local socket pair, the other end a script socket drained by the completion pump; and its seeds.
#include "FuzzReplay.h"
#include "Orb/Net/netRpcFrame.h"
#include "Orb/Net/netSerializeLua.h"
#include "Orb/Net/netSockets.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Platform/PlatformSocket.h"
#include "lauxlib.h"
#include "lua.h"

#include <algorithm>
#include <random>
#include <string>

namespace {

constexpr int32_t kMaxBuffer = 4096;

// The socket's table records its calls and disconnects; its field 2 is the dictionary the frames
// may use. pump() runs the completion pump once without waiting.
const char* const kScripts = R"lua(
g_Classes = {Unit = {}}
HandleToObject = {}
calls, S = 0, {}
local function record(self, ...) calls = calls + 1 end
function newsock(rec, maxbuffer)
    local t = {[true] = rec, [2] = {"rpcA", "hello"}, rpcA = record, rpcB = record, rpc = record,
        rpcError = function() local t = nil return t.x end, rpcDrop = function(self) sockDelete(self[true]) end}
    S[rec] = t
    sockSetOption(t, "message", true)
    sockSetOption(t, "maxbuffer", maxbuffer)
    return t
end
function onerror(e) return e end
function pump() return sockProcess(0, S, "OnAccept", "OnConnect", "OnDisconnect", "OnReceive", onerror) end
)lua";

lua_State* State()
{
    static lua_State* L = nullptr;
    if (!L) {
        L = ORB::CreateLuaState(1u << 22);
        ORB::g_pLuaState = L;
        ORB::OpenPointLib(L);
        ORB::LuaRegisterNetSerialize(L);
        ORB::LuaRegisterSockets(L);
        if (luaL_dostring(L, kScripts) != 0)
            std::abort();
    }
    return L;
}

void Pump(lua_State* L)
{
    lua_getglobal(L, "pump");
    lua_call(L, 0, 1);
    FuzzRequire(lua_isnil(L, -1), "the pump finishes without a failure");
    lua_settop(L, 0);
}

int LiveRecords(lua_State* L)
{
    lua_getglobal(L, "sockStructs");
    lua_call(L, 0, 1);
    const int n = int(lua_tointeger(L, -1));
    lua_settop(L, 0);
    return n;
}

// A script socket that owns hSocket as a finished connect's does: associated with the queue,
// counted in its group, in the active list and receiving.
ORB::ScriptSocket* Adopt(lua_State* L, PLAT::SocketHandle hSocket)
{
    lua_getglobal(L, "sockNew");
    lua_call(L, 0, 1);
    auto* p = static_cast<ORB::ScriptSocket*>(lua_touserdata(L, -1));
    lua_getglobal(L, "newsock");
    lua_insert(L, -2);
    lua_pushinteger(L, kMaxBuffer);
    lua_call(L, 2, 0);
    p->m_hSocket = hSocket;
    FuzzRequire(PLAT::SockQueueAssociate(ORB::SockState().m_pPort, hSocket, p) == 0, "associate");
    ORB::SockCountIntoGroup(p);
    ORB::SockActiveAdd(p);
    p->m_nDeadline = int32_t(ORB::SockNow() + 60000u);
    FuzzRequire(ORB::SockPostReceive(p) == 0, "first receive");
    return p;
}

}  // namespace

// Byte 0 seeds the chunk sizes, the rest is what the peer sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 2 || uSize > 65536)
        return 0;
    lua_State* L = State();
    const int nBaseline = LiveRecords(L);
    PLAT::SocketHandle hPeer = PLAT::kNoSocket, hOwn = PLAT::kNoSocket;
    FuzzRequire(PLAT::SockPair(hPeer, hOwn) == 0, "socket pair");
    ORB::ScriptSocket* p = Adopt(L, hOwn);
    std::mt19937 random(pData[0]);
    const uint32_t uDropped = ORB::kSockClosed | ORB::kSockDeleted;
    for (size_t uAt = 1; uAt < uSize;) {
        const size_t uChunk = std::min(uSize - uAt, size_t(1 + random() % 512));
        int nErr = 0;
        const long nSent = PLAT::SockSendNow(hPeer, pData + uAt, uChunk, nErr);
        if (nSent > 0)
            uAt += size_t(nSent);
        Pump(L);
        // A record the handler deleted may be gone: only the live one is looked at. A dropped
        // connection is closed by the sweep, which may come in the same pump.
        if (!ORB::SockIsLive(p) || p->Has(uDropped) || p->m_hSocket == PLAT::kNoSocket)
            break;
        FuzzRequire(p->m_nUsed <= kMaxBuffer, "kept bytes stay within the max buffer");
        FuzzRequire(p->m_nCapacity <= 2 * std::max(kMaxBuffer, ORB::kSockStaticBuf), "the buffer grows no further than it must");
        FuzzRequire(nSent > 0 || nErr == PLAT::kSockErrWouldBlock, "the peer's writes go through");
    }
    // The peer vanishes and the script deletes its socket: every record made here is released.
    PLAT::SockCloseReset(hPeer);
    if (ORB::SockIsLive(p) && !p->Has(ORB::kSockDeleted)) {
        lua_pushlightuserdata(L, p);
        lua_setglobal(L, "rec");
        FuzzRequire(luaL_dostring(L, "sockDelete(rec) S[rec] = nil rec = nil") == 0, "delete");
    }
    Pump(L);
    FuzzRequire(LiveRecords(L) == nBaseline, "no record is left behind");
    FuzzRequire(luaL_dostring(L, "S = {}") == 0, "reset");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    lua_State* L = State();
    const char* const calls[] = {
        "'rpcA', 1, 'hello', {2, x = point(3, 4)}",
        "'rpcB', ('long'):rep(600), nil, false, -40000",
        "'rpc'",
        "'rpcError', 5",
        "'rpcA', {1, {2, {3}}}, 2147483647",
        "'rpcDrop'",
        "'rpcA', 'after the drop'",
    };
    std::vector<uint8_t> stream{7};
    lua_settop(L, 0);
    luaL_dostring(L, "return {[2] = {hello = 2, rpcA = 1}}");
    for (const char* szCall : calls) {
        lua_settop(L, 1);
        if (luaL_dostring(L, (std::string("return ") + szCall).c_str()) != 0)
            std::abort();
        std::vector<uint8_t> buf;
        size_t uStart = 0;
        if (ORB::RpcWriteFrame(L, 1, 2, buf, uStart))
            std::abort();
        stream.insert(stream.end(), buf.begin() + long(uStart), buf.end());
    }
    lua_settop(L, 0);
    // A peer that sends past the max buffer without ever completing a frame.
    std::vector<uint8_t> flood(kMaxBuffer + 600, 0xFF);
    flood[0] = 3;
    return {stream, std::vector<uint8_t>(stream.begin(), stream.begin() + 40), flood};
}
