// Tests of the network byte format's engine side: light userdata, the read position after failures, the stack, and the compressed form against zlib.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

#include "Orb/Net/netSerialize.h"
#include "support/ScriptValueState.h"

namespace {

using NetBytes = std::vector<uint8_t>;

// Exercises the functions beneath the script interface directly, where the read position, the Lua
// stack and the raw buffers can be seen. NetWriteValue appends one stack value to a byte vector,
// and NetReadValue pushes one value and advances a position that the caller keeps. The compression
// tests compare with zlib's own output and try false length words.
class netSerialize : public TEST::ScriptValueState {};

TEST_F(netSerialize, LightUserdataNeverCrossesTheWire)
{
    int nLocal = 0;
    lua_settop(L, 0);
    lua_pushlightuserdata(L, &nLocal);
    NetBytes out;
    // Writing succeeds although the value cannot be sent: it becomes the single tag 0, so no
    // address leaves the process.
    EXPECT_TRUE(ORB::NetWriteValue(L, out, 1, 0, 0));
    EXPECT_EQ(out, NetBytes{0});
    // A peer's tag 4 and its four bytes read as nil.
    const NetBytes wire{4, 0x78, 0x56, 0x34, 0x12, 16};
    // Five of the six bytes belong to the value; the 16 behind them must stay for the next read.
    size_t uPos = 0;
    ASSERT_TRUE(ORB::NetReadValue(L, wire.data(), wire.size(), uPos, 0));
    EXPECT_EQ(uPos, 5u);
    EXPECT_EQ(lua_type(L, -1), LUA_TNIL);
    lua_settop(L, 0);
}

TEST_F(netSerialize, AFailedReadStopsAfterWhatItTook)
{
    // A cut integer or string takes only its tag, so the position is 1 even when a length byte was
    // present. Tables take the parts read up to the failure: 30 16 16 5 stops at 4, behind the bad
    // tag. With a nil key the value after it is read before the pair is refused, hence also 4.
    const struct {
        const char* szWhat;
        NetBytes bytes;
        bool bOk;
        size_t uPos;
    } cases[] = {
        {"nothing left", {}, false, 0},
        {"invalid tag", {0, 16}, false, 1},
        {"tag without meaning", {99}, false, 1},
        {"cut integer", {13, 1, 2}, false, 1},
        {"cut string", {21, 5, 97}, false, 1},
        {"string", {62, 97, 98, 16}, true, 3},
        {"table with a bad value", {30, 16, 16, 5, 31, 32}, false, 4},
        {"table cut after its array", {30, 16, 31}, false, 3},
        {"nil key", {30, 31, 1, 16, 16}, false, 4},
        {"table", {30, 16, 31, 61, 120, 2, 32, 16}, true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        lua_settop(L, 0);
        size_t uPos = 0;
        EXPECT_EQ(ORB::NetReadValue(L, c.bytes.data(), c.bytes.size(), uPos, 0), c.bOk);
        EXPECT_EQ(uPos, c.uPos);
        EXPECT_EQ(lua_gettop(L), c.bOk ? 1 : 0) << "a failed value leaves nothing on the stack";
    }
    lua_settop(L, 0);
}

TEST_F(netSerialize, TheWriterKeepsTheStackAndFailsOnlyForDepth)
{
    ASSERT_EQ(luaL_dostring(L, "return {1, {2, x = {3}}, y = 'z'}, 5, {{{{{{{{1}}}}}}}}"), 0);
    ASSERT_EQ(lua_gettop(L), 3);
    NetBytes out;
    // Index -3 is the first of the three values. It is relative to the top, so it has to keep its
    // meaning while the writer pushes keys and values of the nested tables.
    EXPECT_TRUE(ORB::NetWriteValue(L, out, -3, 0, 0));
    EXPECT_EQ(lua_gettop(L), 3);
    // A value already inside tables counts them: 5 at depth 8 is refused.
    EXPECT_TRUE(ORB::NetWriteValue(L, out, 2, 0, 7));
    EXPECT_FALSE(ORB::NetWriteValue(L, out, 2, 0, 8));
    // The 1 lies inside eight tables, so this fails deep in the recursion; the stack must still
    // come back to three values.
    EXPECT_FALSE(ORB::NetWriteValue(L, out, 3, 0, 0));
    EXPECT_EQ(lua_gettop(L), 3);
    lua_settop(L, 0);
}

TEST_F(netSerialize, TheCompressedFormIsTheLengthAndCompress2)
{
    std::string sText;
    for (int i = 0; i < 3000; ++i)
        sText += "value " + std::to_string(i % 97) + ";";
    const NetBytes plain(sText.begin(), sText.end());
    NetBytes packed;
    ASSERT_TRUE(ORB::NetCompress(plain.data(), plain.size(), packed));
    NetBytes reference(compressBound(uLong(plain.size())));
    // compress2 reads uRef as the room available and replaces it with the size used, so the vector
    // is cut to that size before comparing.
    uLongf uRef = reference.size();
    ASSERT_EQ(compress2(reference.data(), &uRef, plain.data(), uLong(plain.size()), Z_DEFAULT_COMPRESSION), Z_OK);
    reference.resize(uRef);
    ASSERT_EQ(packed.size(), 4 + reference.size());
    // The length word is assembled low byte first, whatever the byte order of the machine.
    EXPECT_EQ(packed[0] | packed[1] << 8 | packed[2] << 16 | packed[3] << 24, int(plain.size()));
    EXPECT_EQ(NetBytes(packed.begin() + 4, packed.end()), reference);
    NetBytes back;
    ASSERT_TRUE(ORB::NetDecompress(packed.data(), packed.size(), back));
    EXPECT_EQ(back, plain);

    // Bytes that do not compress still fit.
    NetBytes noise(5000);
    // A fixed seed makes the same noise on each run. Only the top byte of each step is used, since
    // the low bits of such a generator repeat quickly.
    uint32_t u = 1;
    for (uint8_t& b : noise)
        b = uint8_t((u = u * 1664525 + 1013904223) >> 24);
    ASSERT_TRUE(ORB::NetCompress(noise.data(), noise.size(), packed));
    ASSERT_TRUE(ORB::NetDecompress(packed.data(), packed.size(), back));
    EXPECT_EQ(back, noise);
}

TEST_F(netSerialize, DeclaredLengthsAreBoundedBeforeAllocation)
{
    // 64 MB of zeros compress to about 64 KB: the most the limit lets through.
    const NetBytes zeros(ORB::kNetInflateLimit, 0);
    NetBytes packed, back;
    ASSERT_TRUE(ORB::NetCompress(zeros.data(), zeros.size(), packed));
    ASSERT_TRUE(ORB::NetDecompress(packed.data(), packed.size(), back));
    EXPECT_EQ(back.size(), zeros.size());
    // Works on a copy and overwrites just the length word, low byte first, so the stream behind it
    // stays valid and only the claim is false.
    const auto Declare = [](NetBytes bytes, uint32_t uLen) {
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = uint8_t(uLen >> (8 * i));
        return bytes;
    };
    // Behind the length word stand 8 stream bytes. Deflate expands at most about 1032 times, so
    // the claim may go up to 8 * 1032 = 8256, and 8257 is refused. The claim is an upper bound:
    // 8256 is accepted although the stream holds nothing.
    const NetBytes small{0, 0, 0, 0, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};  // an empty stream
    const struct {
        const char* szWhat;
        NetBytes bytes;
        bool bOk;
    } cases[] = {
        {"length word only", {0, 0, 0, 0}, false},
        {"shorter than the length word", {0, 0, 0}, false},
        {"empty stream", small, true},
        {"over 64 MB", Declare(packed, ORB::kNetInflateLimit + 1), false},
        {"over 1032 times the stream", Declare(small, 8 * 1032 + 1), false},
        {"within 1032 times the stream", Declare(small, 8 * 1032), true},
        {"4 GB claimed", Declare(small, 0xFFFFFFFF), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // The vector is shared by all rows and still holds the 64 MB of zeros at first, so the
        // check below shows that a failure empties it.
        EXPECT_EQ(ORB::NetDecompress(c.bytes.data(), c.bytes.size(), back), c.bOk);
        if (!c.bOk) {
            EXPECT_TRUE(back.empty());
        }
    }
}

}  // namespace
