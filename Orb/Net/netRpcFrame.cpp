// Remote-call frames of message sockets: the frame and raw-message writers and the parser that checks frames and calls their methods.
#include "Orb/Net/netRpcFrame.h"

#include <cstring>

#include "Orb/Net/netSerialize.h"
#include "Tav/Core/crHash.h"
#include "lua.h"

namespace ORB {

// Packs remote calls into checked frames and unpacks them again. A frame is a length header, the
// serialized method name and arguments, and check bytes from the payload's hash. RpcWriteFrame
// builds one from the Lua stack, while RpcWriteRaw joins plain text without any framing.
// RpcParseFrames walks the received bytes, tests size and check bytes, and has Dispatch decode and
// call the method; it stops at the first failure or incomplete frame and tells the caller how many
// bytes remain.
const char g_szRpcBadName[] = "bad rpc name";
const char g_szRpcNoData[] = "no data";
const char g_szRpcMaxBuffer[] = "max buffer";
const char g_szRpcUnserializable[] = "unserializable value";

namespace {

// The largest length that leaves the top bit of a one-byte header clear; that bit marks the long
// form.
constexpr uint32_t kShortPayloadMax = 127;
constexpr uint32_t kOneCheckByteMax = 16;
constexpr uint32_t kLongHeaderBit = 0x80;
// The long header has 31 bits for the length, as its top bit is the mark.
constexpr uint32_t kPayloadLimit = 0x7FFFFFFF;
constexpr size_t kLongHeaderBytes = 4;
// Room for the dictionary, the name, the method and the socket table of one dispatch.
constexpr int kDispatchStackRoom = 8;

// Whether the value at nIndex is a string (or a number, taken as its text) beginning with "rpc".
bool HasRpcPrefix(lua_State* L, int nIndex)
{
    if (!lua_isstring(L, nIndex))
        return false;
    size_t uLen = 0;
    const char* sz = lua_tolstring(L, nIndex, &uLen);
    return uLen >= 3 && memcmp(sz, "rpc", 3) == 0;
}

// The low c bytes of the payload's hash, most significant first.
void AppendCheckBytes(std::vector<uint8_t>& out, const uint8_t* pPayload, uint32_t uPayload)
{
    // Hashed before the first push_back: the payload may lie inside out, whose growth can move it.
    const uint32_t h = TAV::HashXX32(pPayload, uPayload);
    // For the hash 0xAABBCCDD and two check bytes this appends 0xCC, then 0xDD.
    for (uint32_t i = RpcCheckBytes(uPayload); i-- > 0;)
        out.push_back(uint8_t(h >> (8 * i)));
}

// The check bytes are read right behind the payload, so the caller must have made sure that they
// have arrived.
bool CheckBytesMatch(const uint8_t* pPayload, uint32_t uPayload)
{
    const uint32_t h = TAV::HashXX32(pPayload, uPayload);
    const uint8_t* pCheck = pPayload + uPayload;
    const uint32_t uCount = RpcCheckBytes(uPayload);
    for (uint32_t i = 0; i < uCount; ++i)
        if (pCheck[i] != uint8_t(h >> (8 * (uCount - 1 - i))))
            return false;
    return true;
}

// Decodes one frame's call and makes it; 0 or kRpcErrFormat. The stack is left as it was.
uint32_t Dispatch(lua_State* L, const uint8_t* pPayload, uint32_t uPayload, const RpcReceiver& receiver)
{
    const int nBase = lua_gettop(L);
    if (!lua_checkstack(L, kDispatchStackRoom))
        return kRpcErrFormat;
    auto Fail = [&] {
        lua_settop(L, nBase);
        return kRpcErrFormat;
    };
    // Field 1 holds the dictionary for reading, while RpcWriteFrame takes field 2 for writing. It
    // stays on the stack at nBase + 1 while the values are decoded.
    lua_pushinteger(L, 1);
    lua_gettable(L, receiver.m_nSocketTable);
    const int nDict = lua_istable(L, -1) ? nBase + 1 : 0;
    size_t uPos = 0;
    // The prefix limits the sender to methods whose names begin with "rpc"; other functions of the
    // socket table cannot be called by a frame.
    if (!NetReadValue(L, pPayload, uPayload, uPos, nDict) || !HasRpcPrefix(L, -1))
        return Fail();
    lua_pushvalue(L, -1);
    lua_gettable(L, receiver.m_nSocketTable);
    if (!lua_isfunction(L, -1))
        return Fail();
    const int nMethod = lua_gettop(L);
    // The socket table goes in first, as the method's self argument.
    lua_pushvalue(L, receiver.m_nSocketTable);
    while (NetReadValue(L, pPayload, uPayload, uPos, nDict)) {
    }
    // A value that fails only at its own tag byte at the very end leaves the position at the end.
    if (uPos != uPayload)
        return Fail();
    if (receiver.m_pMessagesReceived)
        ++*receiver.m_pMessagesReceived;
    // The count covers the table and the decoded values: with the method at index 5 and the top at
    // 8, three arguments are passed. An error leaves its message on the stack, which the next line
    // removes.
    lua_pcall(L, lua_gettop(L) - nMethod, 0, receiver.m_nErrorFunc);
    lua_settop(L, nBase);
    return 0;
}

}  // namespace

const char* RpcErrorReason(uint32_t uCode)
{
    switch (uCode) {
    case kRpcErrChecksum: return "checksumerr";
    case kRpcErrFormat: return "rpc format";
    case kRpcErrMaxBuffer: return "maxbuffer";
    default: return nullptr;
    }
}

// Payloads of 16, 17 and 128 bytes get 1, 2 and 4 check bytes. Writer and parser both use this, so
// they agree on where a frame ends.
uint32_t RpcCheckBytes(uint32_t uPayload)
{
    return uPayload <= kOneCheckByteMax ? 1 : uPayload <= kShortPayloadMax ? 2 : 4;
}

const char* RpcWriteFrame(lua_State* L, int nSocketTable, int nFirst, std::vector<uint8_t>& buf, size_t& uStart)
{
    buf.clear();
    uStart = 0;
    if (!HasRpcPrefix(L, nFirst))
        return g_szRpcBadName;
    const int nTop = lua_gettop(L);
    lua_pushinteger(L, 2);
    lua_gettable(L, nSocketTable);
    const int nDict = lua_istable(L, -1) ? nTop + 1 : 0;
    // The header's room first: a short frame starts at its last byte.
    buf.resize(kLongHeaderBytes);
    // Starts at the name itself, so it becomes the first value of the payload, where Dispatch
    // expects it.
    for (int i = nFirst; i <= nTop; ++i) {
        if (!NetWriteValue(L, buf, i, nDict, 0)) {
            lua_settop(L, nTop);
            buf.clear();
            return g_szRpcUnserializable;
        }
    }
    lua_settop(L, nTop);
    const size_t uPayload = buf.size() - kLongHeaderBytes;
    const char* szErr = uPayload == 0 ? g_szRpcNoData : uPayload > kPayloadLimit ? g_szRpcMaxBuffer : nullptr;
    if (szErr) {
        buf.clear();
        return szErr;
    }
    const uint32_t n = uint32_t(uPayload);
    // A payload of 20 bytes puts its length into buf[3] and sets uStart to 3, so the payload need
    // not be moved. With two check bytes the message is 23 bytes long.
    if (n <= kShortPayloadMax) {
        uStart = kLongHeaderBytes - 1;
        buf[uStart] = uint8_t(n);
    } else {
        // A length of 300 is written as 80 00 01 2C in hex.
        buf[0] = uint8_t(kLongHeaderBit | n >> 24);
        buf[1] = uint8_t(n >> 16);
        buf[2] = uint8_t(n >> 8);
        buf[3] = uint8_t(n);
    }
    // The hash covers the payload alone, not the header.
    AppendCheckBytes(buf, buf.data() + kLongHeaderBytes, n);
    return nullptr;
}

const char* RpcWriteRaw(lua_State* L, int nFirst, int32_t nMaxBuffer, std::vector<uint8_t>& buf,
                        const uint8_t*& pMessage, size_t& uLen)
{
    buf.clear();
    pMessage = nullptr;
    uLen = 0;
    const int nTop = lua_gettop(L);
    if (nTop == nFirst) {
        // A single value that is neither string nor number leaves the length at 0 and ends as "no
        // data".
        if (lua_isstring(L, nFirst))
            pMessage = reinterpret_cast<const uint8_t*>(lua_tolstring(L, nFirst, &uLen));
    } else {
        for (int i = nFirst; i <= nTop; ++i) {
            if (!lua_isstring(L, i))
                continue;
            size_t uPart = 0;
            const char* p = lua_tolstring(L, i, &uPart);
            buf.insert(buf.end(), p, p + uPart);
        }
        pMessage = buf.data();
        uLen = buf.size();
    }
    // Compared with sign in 64 bits, so a negative limit refuses any message instead of turning
    // into a huge one.
    const char* szErr = uLen == 0 ? g_szRpcNoData : int64_t(uLen) > int64_t(nMaxBuffer) ? g_szRpcMaxBuffer : nullptr;
    if (szErr) {
        buf.clear();
        pMessage = nullptr;
        uLen = 0;
    }
    return szErr;
}

uint32_t RpcParseFrames(lua_State* L, const uint8_t* p, size_t uCount, const RpcReceiver& receiver, size_t& uLeft)
{
    size_t uPos = 0;
    uint32_t uResult = 0;
    while (uPos < uCount) {
        const uint8_t* pFrame = p + uPos;
        const size_t uAvail = uCount - uPos;
        uint32_t n = pFrame[0];
        size_t uHeader = 1;
        if (n & kLongHeaderBit) {
            // Part of a long header is no error: the bytes stay counted in uLeft until more have
            // arrived.
            if (uAvail < kLongHeaderBytes)
                break;
            n = (n & ~kLongHeaderBit) << 24 | uint32_t(pFrame[1]) << 16 | uint32_t(pFrame[2]) << 8 | pFrame[3];
            uHeader = kLongHeaderBytes;
        }
        // Summed in 64 bits, so the largest length cannot wrap to a small total.
        const uint64_t uTotal = uHeader + uint64_t(n) + RpcCheckBytes(n);
        // Tested before the frame is complete, so an oversized length is refused from its header
        // and the rest is not waited for.
        if (int64_t(uTotal) > int64_t(receiver.m_nMaxBuffer)) {
            uResult = kRpcErrMaxBuffer;
            break;
        }
        if (uAvail < uTotal)
            break;
        if (!CheckBytesMatch(pFrame + uHeader, n)) {
            uResult = kRpcErrChecksum;
            break;
        }
        // Comes after the check bytes, so a damaged frame is reported even without a socket table.
        // An intact one stays unread with result 0.
        if (!receiver.m_nSocketTable)
            break;
        uResult = Dispatch(L, pFrame + uHeader, n, receiver);
        if (uResult)
            break;
        // Reached just after a successful dispatch, so a failing frame is still included in uLeft.
        uPos += size_t(uTotal);
    }
    uLeft = uCount - uPos;
    return uResult;
}

}  // namespace ORB
