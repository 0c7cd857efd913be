// Remote-call frames of message sockets: the frame and raw-message writers and the parser that checks frames and calls their methods.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct lua_State;

namespace ORB {

// The writers' failures, returned as sockSend's result text. Compared by pointer.
extern const char g_szRpcBadName[];       // "bad rpc name"
extern const char g_szRpcNoData[];        // "no data"
extern const char g_szRpcMaxBuffer[];     // "max buffer"
extern const char g_szRpcUnserializable[];  // "unserializable value"

// The parser's failures: the socket flag bits the connection is dropped with.
constexpr uint32_t kRpcErrChecksum = 0x800;
constexpr uint32_t kRpcErrFormat = 0x1000;
constexpr uint32_t kRpcErrMaxBuffer = 0x2000;
// The reason a dropped connection reports for the code: "checksumerr", "rpc format",
// "maxbuffer"; null for any other code.
const char* RpcErrorReason(uint32_t uCode);

// The check bytes after a payload of uPayload bytes: 1 up to 16 bytes, 2 up to 127, else 4.
uint32_t RpcCheckBytes(uint32_t uPayload);

// The frame of one remote call: the method name at stack index nFirst (a string, or a number
// taken as its text, beginning with "rpc") and the values after it up to the top, serialized with
// the dictionary of the socket table's field 2 (read with metamethods; none when not a table)
// behind a 1- or 4-byte length header and followed by the check bytes. The frame replaces buf's
// content from uStart on (buf[uStart..] is the message). On failure the reason, buf empty: nothing
// is to be sent, also when one of the values cannot be serialized.
const char* RpcWriteFrame(lua_State* L, int nSocketTable, int nFirst, std::vector<uint8_t>& buf, size_t& uStart);

// The message of a socket that is not in message mode: the string forms of the values at
// nFirst..top (numbers as text, other values add nothing), no header. With one value the message
// is that string's own bytes (valid while it stays on the stack) and buf is left empty; with
// several, their concatenation in buf. Fails with "no data" for an empty message and "max buffer"
// for one longer than nMaxBuffer.
const char* RpcWriteRaw(lua_State* L, int nFirst, int32_t nMaxBuffer, std::vector<uint8_t>& buf,
                        const uint8_t*& pMessage, size_t& uLen);

// What the parser needs of the receiving socket.
struct RpcReceiver {
    int32_t m_nMaxBuffer = 2048;   // the socket's max buffer: larger frames are refused
    int m_nSocketTable = 0;        // absolute stack index of its script table; 0 when sockProcess's map lacks it
    int m_nErrorFunc = 0;          // absolute stack index of the calls' error function; 0 for none
    uint64_t* m_pMessagesReceived = nullptr;  // its group's counter of dispatched calls, or null
};

// Cuts p[0..uCount) into frames, checks each and calls its method on the socket table with the
// table and the decoded values (protected, no results; an error is dropped). Returns 0 with
// uLeft the bytes of a trailing partial frame (they are p's last uLeft bytes), or the first
// failure code; frames before a failing one have been dispatched. Without a socket table, the
// first complete, correctly checked frame and everything after it are left.
uint32_t RpcParseFrames(lua_State* L, const uint8_t* p, size_t uCount, const RpcReceiver& receiver, size_t& uLeft);

}  // namespace ORB
