// Fuzz target of the remote-call frame parser fed in random chunk sizes with a dispatch that records, and its seeds.
#include "FuzzReplay.h"
#include "Orb/Net/netRpcFrame.h"
#include "Orb/Net/netSerializeLua.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "lauxlib.h"
#include "lua.h"

#include <algorithm>
#include <random>
#include <string>

namespace {

// The socket table records each call as its method and argument types; its field 1 is the
// dictionary the frames may use.
const char* const kScripts = R"lua(
g_Classes = {Unit = {}}
HandleToObject = {}
calls = {}
local function record(self, ...)
    local t = {}
    for i = 1, select("#", ...) do t[i] = type((select(i, ...))) end
    calls[#calls + 1] = "(" .. table.concat(t, ",") .. ")"
end
socket = {"rpcA", "hello", rpcA = record, rpcB = record, rpc = record, rpcError = function() local t = nil return t.x end}
function take() local s = table.concat(calls, ";") calls = {} return s end
function onerror(e) return e end
)lua";

constexpr int32_t kMaxBuffer = 4096;

lua_State* State()
{
    static lua_State* L = nullptr;
    if (!L) {
        L = ORB::CreateLuaState(1u << 22);
        ORB::g_pLuaState = L;
        ORB::OpenPointLib(L);
        ORB::LuaRegisterNetSerialize(L);
        if (luaL_dostring(L, kScripts) != 0)
            std::abort();
    }
    return L;
}

std::string TakeCalls(lua_State* L)
{
    lua_getglobal(L, "take");
    lua_call(L, 0, 1);
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
}

// Feeds the stream in chunks (one chunk when uChunkSeed is 0) as the socket layer does: the
// parser's left-over bytes stay at the front of the buffer for the next receive. Returns the
// code that ended the connection (0 while it stays open) and the calls made.
uint32_t Feed(const uint8_t* p, size_t uLen, uint32_t uChunkSeed, std::string& sCalls)
{
    lua_State* L = State();
    lua_settop(L, 0);
    lua_getglobal(L, "onerror");
    lua_getglobal(L, "socket");
    ORB::RpcReceiver receiver;
    receiver.m_nMaxBuffer = kMaxBuffer;
    receiver.m_nSocketTable = 2;
    receiver.m_nErrorFunc = 1;
    uint64_t uReceived = 0;
    receiver.m_pMessagesReceived = &uReceived;
    std::mt19937 random(uChunkSeed);
    std::vector<uint8_t> buffer;
    uint32_t uCode = 0;
    for (size_t uAt = 0; uAt < uLen && !uCode;) {
        const size_t uChunk = uChunkSeed ? std::min(uLen - uAt, size_t(1 + random() % 64)) : uLen;
        buffer.insert(buffer.end(), p + uAt, p + uAt + uChunk);
        uAt += uChunk;
        size_t uLeft = 0;
        uCode = ORB::RpcParseFrames(L, buffer.data(), buffer.size(), receiver, uLeft);
        FuzzRequire(lua_gettop(L) == 2, "the parser keeps the stack");
        FuzzRequire(uLeft <= buffer.size(), "the parser leaves at most what it got");
        FuzzRequire(uCode || uLeft < kMaxBuffer, "a kept partial frame fits the max buffer");
        buffer.erase(buffer.begin(), buffer.end() - long(uLeft));
    }
    sCalls = TakeCalls(L);
    // rpcError's call fails and records nothing.
    FuzzRequire(uReceived >= uint64_t(std::count(sCalls.begin(), sCalls.end(), '(')), "every dispatch is counted");
    lua_settop(L, 0);
    return uCode;
}

}  // namespace

// Byte 0 seeds the chunk sizes, the rest is the received stream. Fed in chunks or whole, the
// stream ends the same way after the same calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 2 || uSize > 65536)
        return 0;
    std::string sWhole, sChunked;
    const uint32_t uWhole = Feed(pData + 1, uSize - 1, 0, sWhole);
    const uint32_t uChunked = Feed(pData + 1, uSize - 1, 1u + pData[0], sChunked);
    FuzzRequire(uWhole == uChunked, "chunking does not change how the stream ends");
    FuzzRequire(sWhole == sChunked, "chunking does not change the calls");
    FuzzRequire(uWhole == 0 || ORB::RpcErrorReason(uWhole), "every failure has its reason");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    lua_State* L = State();
    const char* const calls[] = {
        "'rpcA', 1, 'hello', {2, x = point(3, 4)}",
        "'rpcB', ('long'):rep(100), nil, false, -40000",
        "'rpc'",
        "'rpcError', 5",
        "'rpcA', {1, {2, {3}}}, 2147483647",
    };
    std::vector<uint8_t> stream{7};
    lua_newtable(L);
    lua_pushinteger(L, 2);
    luaL_dostring(L, "return {hello = 2, rpcA = 1}");
    lua_settable(L, 1);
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
    return {stream, std::vector<uint8_t>(stream.begin(), stream.begin() + 40)};
}
