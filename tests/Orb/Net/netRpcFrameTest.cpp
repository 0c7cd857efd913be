// Tests of remote-call frames: the frame and raw writers, the check bytes against the reference xxHash, and the parser's dispatch and failures.
#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <string>
#include <vector>

#include "Orb/Net/netRpcFrame.h"
#include "Orb/Net/netSerializeLua.h"
#include "support/ScriptValueState.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The receiving socket's table keeps each call as one text line in `calls`; its field 1 is the
// dictionary of the reader, field 2 that of the writer.
const char s_szRpcScripts[] = R"(
calls = {}
local function show(v)
    if type(v) == "table" then
        local t = {}
        for i, x in ipairs(v) do t[i] = show(x) end
        return "{" .. table.concat(t, ",") .. "}"
    end
    return tostring(v)
end
local function record(name)
    return function(self, ...)
        local t = {name, self == receiver and "self" or "other"}
        for i = 1, select("#", ...) do t[#t + 1] = show((select(i, ...))) end
        calls[#calls + 1] = table.concat(t, " ")
    end
end
receiver = {rpcHello = record("rpcHello"), rpcFail = function() local t = nil return t.x end, rpc = record("rpc"),
    notrpc = record("notrpc"), rpcNotAFunction = 5}
sender = {}
function take() local s = table.concat(calls, "; ") calls = {} return s end
function nest(n, v) for i = 1, n do v = {v} end return v end
errors = 0
function onerror(e) errors = errors + 1 return e end
)";

// Checks the remote-call writer and parser against each other and against frames built by hand.
// Frame evaluates a script expression and hands the values to the writer; Parse feeds bytes to the
// parser, which calls methods of the script table `receiver`; those methods append text to
// `calls`, and Calls fetches that text and empties the list. MakeFrame, Call and Join build frames
// without the writer, so a malformed payload can still carry matching check bytes. Frame and Parse
// share one Lua state and clear its stack, so a value a test leaves there is lost at the next
// call.
class netRpcFrame : public TEST::ScriptValueState {
protected:
    void SetUp() override
    {
        TEST::ScriptValueState::SetUp();
        ORB::LuaRegisterNetSerialize(L);
        Run(s_szRpcScripts);
    }

    // The frame that the writer makes of the call given as a script expression list (method name
    // first), sent from the table `sender`; its failure text in sErr.
    Bytes Frame(const std::string& sCall, std::string* pErr = nullptr)
    {
        // The writer gets stack positions, so the stack must start empty: `sender` lands at 1 and
        // the results of the chunk from 2 upwards, the method name first. These are the 1 and 2
        // passed to RpcWriteFrame.
        lua_settop(L, 0);
        lua_getglobal(L, "sender");
        const std::string sChunk = "return " + sCall;
        EXPECT_EQ(luaL_loadstring(L, sChunk.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
        Bytes buf;
        // The writer reports where in buf the frame begins, and bytes before that offset are not
        // part of it. The returned copy therefore starts at uStart; for a refused call it is
        // expected to be empty.
        size_t uStart = 0;
        const char* szErr = ORB::RpcWriteFrame(L, 1, 2, buf, uStart);
        if (pErr)
            *pErr = szErr ? szErr : "";
        else
            EXPECT_EQ(szErr, nullptr);
        lua_settop(L, 0);
        return Bytes(buf.begin() + long(uStart), buf.end());
    }

    // Parses the bytes for the table `receiver` (none when bWithTable is false); returns the
    // parser's code and the bytes it left in uLeft.
    uint32_t Parse(const Bytes& bytes, size_t& uLeft, bool bWithTable = true, int32_t nMaxBuffer = 2048)
    {
        lua_settop(L, 0);
        // Push order fixes the indexes given below: the error function at 1, the socket table at
        // 2. The table is pushed even when bWithTable is false, and only the index 0 tells the
        // parser that there is none.
        lua_getglobal(L, "onerror");
        lua_getglobal(L, "receiver");
        ORB::RpcReceiver receiver;
        receiver.m_nMaxBuffer = nMaxBuffer;
        receiver.m_nSocketTable = bWithTable ? 2 : 0;
        receiver.m_nErrorFunc = 1;
        // The counter belongs to the fixture, so it adds up over the Parse calls of one test and
        // starts at 0 in the next.
        receiver.m_pMessagesReceived = &m_uReceived;
        const uint32_t uCode = ORB::RpcParseFrames(L, bytes.data(), bytes.size(), receiver, uLeft);
        // Whatever the outcome, the parser must leave just the two values pushed here: no handler
        // results, arguments or error text.
        EXPECT_EQ(lua_gettop(L), 2);
        lua_settop(L, 0);
        return uCode;
    }

    // take() also resets the list, so each result covers only the calls made since the previous
    // one. Tests that parse repeatedly rely on this.
    std::string Calls() { return Eval("take()").strValues; }

    uint64_t m_uReceived = 0;
};

// A frame around the payload as the format lays it out, with the reference xxHash.
Bytes MakeFrame(const Bytes& payload, bool bLongHeader = false)
{
    // A short header is the length in one byte, which holds up to 127 because the top bit marks
    // the long form. The long header is four bytes, highest first: 128 gives 0x80 0 0 0x80.
    // Callers must pass bLongHeader for payloads over 127 bytes; it is also allowed for shorter
    // ones.
    const uint32_t n = uint32_t(payload.size());
    Bytes frame;
    if (bLongHeader)
        frame = {uint8_t(0x80 | n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    else
        frame = {uint8_t(n)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Only the payload is hashed, not the header. The seed has to equal the writer's, or the
    // comparison in the header test fails.
    const uint32_t h = XXH32(payload.data(), payload.size(), 0x12345678);
    // The check grows with the payload: 16 bytes get 1 check byte, 17 to 127 get 2, and 128 or
    // more get 4.
    const int nCheck = n <= 16 ? 1 : n <= 127 ? 2 : 4;
    // Sends the low nCheck bytes of the hash, highest first; with two bytes these are bits 15 to
    // 8, then 7 to 0.
    for (int i = nCheck - 1; i >= 0; --i)
        frame.push_back(uint8_t(h >> (8 * i)));
    return frame;
}

// The payload naming the method (a short string) and nothing else.
Bytes Call(const std::string& sMethod)
{
    // A short string is the tag 60 plus its length, then its characters, so "rpcHello" starts with
    // 68. The form holds up to 29 characters; longer names would need another tag.
    Bytes b{uint8_t(60 + sMethod.size())};
    b.insert(b.end(), sMethod.begin(), sMethod.end());
    return b;
}

// The first argument is taken by value, so joining leaves the caller's frame unchanged for later
// use.
Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lengths sit on both sides of the two limits, 16 and 127. With 11 characters the payload is 4
// + 12 = 16, with 122 it is 4 + 124 = 128. The 1000 characters need two length bytes, hence 4 + 3
// + 1000 = 1007.
TEST_F(netRpcFrame, HeaderAndCheckBytesFollowThePayloadLength)
{
    // "rpc" takes 4 payload bytes; a short string 1 + length, a longer one 2 + length.
    const struct {
        int nString;
        uint32_t uPayload;
        size_t uHeader;
        size_t uCheck;
    } cases[] = {{11, 16, 1, 1}, {12, 17, 1, 2}, {121, 127, 1, 2}, {122, 128, 4, 4}, {1000, 1007, 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uPayload);
        const Bytes frame = Frame("'rpc', ('s'):rep(" + std::to_string(c.nString) + ")");
        ASSERT_EQ(frame.size(), c.uHeader + c.uPayload + c.uCheck);
        // Cuts the payload out by the expected sizes and frames it again independently, so a wrong
        // header, hash or byte order shows up as a difference.
        const Bytes payload(frame.begin() + long(c.uHeader), frame.end() - long(c.uCheck));
        EXPECT_EQ(frame, MakeFrame(payload, c.uHeader == 4));
        EXPECT_EQ(ORB::RpcCheckBytes(c.uPayload), c.uCheck);
    }
    // Length 128 in the long form: the first byte is only the marker bit, and the last one holds
    // the 128.
    EXPECT_EQ(Frame("'rpc', ('s'):rep(122)")[0], 0x80);
    EXPECT_EQ(Frame("'rpc', ('s'):rep(122)")[3], 0x80);
}

// A name must be a string starting with "rpc", and "rpc" alone is enough. The depth limit lies
// between the last rows: 1 inside seven tables is sent, inside eight it is refused.
TEST_F(netRpcFrame, TheWriterRefusesBadCallsAndSendsNothing)
{
    const struct {
        const char* szCall;
        const char* szErr;
    } cases[] = {
        {"'foo', 1", "bad rpc name"},
        {"'rp'", "bad rpc name"},
        {"5", "bad rpc name"},
        {"{}", "bad rpc name"},
        // A value the serialization refuses: the frame would end in the middle of its tables.
        {"'rpcHello', 1, nest(8, 1)", "unserializable value"},
        {"'rpc'", ""},
        {"'rpcHello', nest(7, 1)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        std::string sErr;
        const Bytes frame = Frame(c.szCall, &sErr);
        EXPECT_EQ(sErr, c.szErr);
        // Ties the two results together in both directions: an error goes with an empty frame, and
        // success with a non-empty one.
        EXPECT_EQ(frame.empty(), *c.szErr != 0);
    }
}

// Strings and numbers are joined without separators and other values are skipped, so 'ab', {}, 7,
// true, 'c' becomes "ab7c". The limit applies to the joined length: 'ab' and 'c' just fit into 3,
// while 'ab' and 'cd' do not.
TEST_F(netRpcFrame, RawMessagesAreTheValuesTexts)
{
    const struct {
        const char* szValues;
        int32_t nMaxBuffer;
        const char* szMessage;
        const char* szErr;
    } cases[] = {
        {"'abc'", 2048, "abc", nullptr},
        {"42", 2048, "42", nullptr},
        {"'ab', {}, 7, true, 'c'", 2048, "ab7c", nullptr},
        {"''", 2048, "", "no data"},
        {"{}", 2048, "", "no data"},
        {"{}, false", 2048, "", "no data"},
        {"'abcd'", 3, "", "max buffer"},
        {"'ab', 'cd'", 3, "", "max buffer"},
        {"'ab', 'c'", 3, "abc", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szValues);
        lua_settop(L, 0);
        lua_getglobal(L, "sender");
        ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + c.szValues).c_str()), 0);
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
        Bytes buf;
        // The message comes back either through p or, when p stays null, in buf; uLen is its
        // length in both cases and is expected to be 0 after a failure.
        const uint8_t* p = nullptr;
        size_t uLen = 0;
        const char* szErr = ORB::RpcWriteRaw(L, 2, c.nMaxBuffer, buf, p, uLen);
        EXPECT_STREQ(szErr, c.szErr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p ? p : buf.data()), uLen), c.szMessage);
        lua_settop(L, 0);
    }
}

TEST_F(netRpcFrame, AWrittenCallIsDispatchedWithItsValues)
{
    // The two dictionaries are inverse: the writer's maps a string to its number, the reader's a
    // number to its string. Number n travels as the byte 100 + n, so rpcHello is 102, found at
    // frame[1] behind the one-byte header.
    Run("sender[2] = {hello = 1, rpcHello = 2} receiver[1] = {'hello', 'rpcHello'}");
    const Bytes frame = Frame("'rpcHello', 1, 'hello', {2, 'x'}, point(3, 4), nil, false");
    EXPECT_EQ(frame[1], 102) << "the method name goes as its dictionary byte";
    // Starts at a value the parser should not produce, so the 0 expected below proves that it was
    // written.
    size_t uLeft = 99;
    EXPECT_EQ(Parse(frame, uLeft), 0u);
    EXPECT_EQ(uLeft, 0u);
    EXPECT_EQ(Calls(), "rpcHello self 1 hello {2,x} (3, 4) nil false");
    EXPECT_EQ(m_uReceived, 1u);
    // "rpc" alone is a method name too.
    EXPECT_EQ(Parse(Frame("'rpc'"), uLeft), 0u);
    EXPECT_EQ(Calls(), "rpc self");
}

TEST_F(netRpcFrame, FramesAreDispatchedWhenComplete)
{
    // Frame a is 12 bytes: header 1, name 9, value 1, check 1. Frame b is 219: header 4, name 9,
    // string 202, check 4. One short and one long header are thus cut at every position.
    const Bytes a = Frame("'rpcHello', 1"), b = Frame("'rpcHello', ('b'):rep(200)");
    const Bytes both = Join(a, b);
    size_t uLeft = 0;
    // Every cut of the two frames: the complete frames before it are dispatched, the rest kept.
    for (size_t uCut = 0; uCut <= both.size(); ++uCut) {
        SCOPED_TRACE(uCut);
        EXPECT_EQ(Parse(Bytes(both.begin(), both.begin() + long(uCut)), uLeft), 0u);
        // Bytes taken by complete frames. A cut at 100 finishes only a, so uDone is 12 and 88
        // bytes must be reported as left.
        const size_t uDone = uCut < a.size() ? 0 : uCut < both.size() ? a.size() : both.size();
        EXPECT_EQ(uLeft, uCut - uDone);
        const std::string sCalls = Calls();
        EXPECT_EQ(sCalls.empty(), uDone == 0) << sCalls;
    }
    EXPECT_EQ(Parse(both, uLeft), 0u);
    EXPECT_EQ(Calls(), "rpcHello self 1; rpcHello self " + std::string(200, 'b'));
}

// Handlers of good frames ahead of a bad one have already run when the error is returned, so each
// row checks the recorded calls as well as the code.
TEST_F(netRpcFrame, BadFramesEndTheConnection)
{
    Bytes changed = Frame("'rpcHello', 1, 2, 3");
    // Index 5 is the "H" of the method name, behind the header, the tag and "rpc". The check byte
    // still belongs to the old payload.
    changed[5] ^= 1;
    std::string sNils;
    // Tag 1 is nil, so 91 bytes of 1 after the 9-byte name make a payload of 100 and 91 nil
    // arguments.
    for (int i = 0; i < 91; ++i)
        sNils += " nil";
    // MakeFrame gives the malformed payloads correct check bytes, so they get past the checksum
    // and fail on format. One 0 at the very end is tolerated and the call runs with the values
    // before it, while any byte after that 0 is an error. The last row declares 0x800 = 2048
    // payload bytes and is refused from its header alone, since header and check bytes take it
    // over the limit.
    const struct {
        const char* szWhat;
        Bytes bytes;
        uint32_t uCode;
        std::string sCalls;
    } cases[] = {
        {"changed payload byte", changed, ORB::kRpcErrChecksum, ""},
        {"good frame, then a changed one", Join(Frame("'rpcHello', 1"), changed), ORB::kRpcErrChecksum, "rpcHello self 1"},
        {"method the table lacks", MakeFrame(Call("rpcMissing")), ORB::kRpcErrFormat, ""},
        {"method name without rpc", MakeFrame(Call("notrpc")), ORB::kRpcErrFormat, ""},
        {"method that is no function", MakeFrame(Call("rpcNotAFunction")), ORB::kRpcErrFormat, ""},
        {"first value no string", MakeFrame({16}), ORB::kRpcErrFormat, ""},
        {"empty payload", MakeFrame({}), ORB::kRpcErrFormat, ""},
        {"payload ending in 0 0", MakeFrame(Join(Call("rpcHello"), {16, 0, 0})), ORB::kRpcErrFormat, ""},
        {"payload ending in one 0", MakeFrame(Join(Call("rpcHello"), {16, 0})), 0, "rpcHello self 1"},
        {"payload ending in a cut value", MakeFrame(Join(Call("rpcHello"), {16, 11, 1})), ORB::kRpcErrFormat, ""},
        {"long header for 100 bytes", MakeFrame(Join(Call("rpcHello"), Bytes(91, 1)), true), 0, "rpcHello self" + sNils},
        {"frame larger than the max buffer", {0x80, 0, 8, 0}, ORB::kRpcErrMaxBuffer, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        size_t uLeft = 0;
        EXPECT_EQ(Parse(c.bytes, uLeft), c.uCode);
        EXPECT_EQ(Calls(), c.sCalls);
    }
    EXPECT_STREQ(ORB::RpcErrorReason(ORB::kRpcErrChecksum), "checksumerr");
    EXPECT_STREQ(ORB::RpcErrorReason(ORB::kRpcErrFormat), "rpc format");
    EXPECT_STREQ(ORB::RpcErrorReason(ORB::kRpcErrMaxBuffer), "maxbuffer");
    // No error gives a null pointer, not an empty text.
    EXPECT_EQ(ORB::RpcErrorReason(0), nullptr);
}

// The same 12-byte frame is refused at a limit of 11, although it is complete, and accepted at 12.
// The single recorded call shows that the refused attempt ran nothing.
TEST_F(netRpcFrame, TheMaxBufferCountsHeaderAndCheckBytes)
{
    const Bytes frame = Frame("'rpcHello', 1");
    size_t uLeft = 0;
    EXPECT_EQ(Parse(frame, uLeft, true, int32_t(frame.size()) - 1), ORB::kRpcErrMaxBuffer);
    EXPECT_EQ(Parse(frame, uLeft, true, int32_t(frame.size())), 0u);
    EXPECT_EQ(Calls(), "rpcHello self 1");
}

// Without a table there is nothing to call, so both frames stay in the buffer and count as left.
// The checksum is still verified: a changed byte ends the connection before any table exists.
TEST_F(netRpcFrame, WithoutTheSocketTableBytesAreKept)
{
    const Bytes frame = Frame("'rpcHello', 1");
    size_t uLeft = 0;
    EXPECT_EQ(Parse(Join(frame, frame), uLeft, false), 0u);
    EXPECT_EQ(uLeft, 2 * frame.size());
    EXPECT_EQ(Calls(), "");
    Bytes changed = frame;
    changed[2] ^= 1;
    EXPECT_EQ(Parse(changed, uLeft, false), ORB::kRpcErrChecksum);
}

// rpcFail indexes a nil value and raises an error. The error function runs once, parsing goes on
// with code 0, and the failed call still counts as a received message.
TEST_F(netRpcFrame, AHandlerErrorIsDroppedAndTheNextFrameRuns)
{
    size_t uLeft = 0;
    EXPECT_EQ(Parse(Join(Frame("'rpcFail'"), Frame("'rpcHello', 2")), uLeft), 0u);
    EXPECT_EQ(Calls(), "rpcHello self 2");
    EXPECT_EQ(Eval("errors").strValues, "1");
    EXPECT_EQ(m_uReceived, 2u);
}

}  // namespace
