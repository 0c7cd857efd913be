// Tests of the serialisation script functions: the bytes Serialize writes, what Unserialize makes of good and bad bytes, the compressed forms and CalculateHash.
#include <gtest/gtest.h>

#include <string>

#include "Orb/Grid/GridLua.h"
#include "Orb/Net/netSerializeLua.h"
#include "Tav/Core/crDebug.h"
#include "support/CapturedOutput.h"
#include "support/ScriptValueState.h"

namespace {

// bytes(s) lists a string's bytes ("false" for false); nest(n, v) wraps v in n tables; same(a, b)
// compares values deeply (tables by their pairs, points by coordinates).
const char s_szSerializeHelpers[] = R"(
function bytes(s)
    if s == false then return "false" end
    local t = {}
    for i = 1, #s do t[i] = s:byte(i) end
    return table.concat(t, " ")
end
function str(...) return string.char(...) end
function nest(n, v) for i = 1, n do v = {v} end return v end
function same(a, b)
    if type(a) ~= type(b) then return false end
    if IsPoint(a) then return a == b end
    if type(a) ~= "table" then return a == b end
    if rawequal(a, b) then return true end
    for k, v in pairs(a) do if not same(v, rawget(b, k)) then return false end end
    for k in pairs(b) do if rawget(a, k) == nil then return false end end
    return true
end
g_Classes = {Unit = {}}
HandleToObject = {}
function object(handle)
    local o = setmetatable({handle = handle, hp = 3}, {__index = {class = "Unit"}})
    HandleToObject[handle] = o
    return o
end
)";

// Checks the script side of the serialization by running Lua expressions and comparing the text of
// their results. Most tests use the helper `bytes` to show exact output or `str` to build input by
// hand; the round-trip test instead compares values deeply with `same`. The helpers also create
// g_Classes and HandleToObject, the globals through which game objects are recognized and found
// again, and two tests remove one of them to see the failure. The grid functions are registered
// only for the hash test.
class netSerializeLua : public TEST::ScriptValueState {
protected:
    void SetUp() override
    {
        TEST::ScriptValueState::SetUp();
        ORB::LuaRegisterNetSerialize(L);
        ORB::LuaRegisterGrid(L);
        Run(s_szSerializeHelpers);
    }
};

// Integers use the smallest form and are stored with an offset, low byte first: 0, 1 and -1 are
// the tags 15, 16 and 17, and the tags 10 to 13 carry one to four bytes. For 40000 three bytes are
// needed: 40000 + 8388608 = 0x809C40, written as 64 156 128.
TEST_F(netSerializeLua, SerializeWritesTheFewestBytesForEachValue)
{
    // Strings of up to 29 characters are 60 + length; longer ones use 21, 22 or 23 with one, two
    // or four length bytes. A table is 30, its array part, 31, its key and value pairs, 32. Tag 44
    // packs two 20-bit coordinates without an offset: for (300000, -1), or 0x493E0 and 0xFFFFF,
    // the first byte is 0x49, and the word 0x3E0FFFFF follows low byte first. A function becomes
    // the tag 0 and writing continues, while a full userdata becomes nil.
    Check({
        {"bytes(Serialize(0, 1, -1, 127, 128, -129, 40000, 9000000))",
         "15 16 17 10 255 11 128 128 11 127 127 12 64 156 128 13 64 84 137 128"},
        {"bytes(Serialize(-128, 32767, -8388608, 8388608, -2147483647 - 1))",
         "10 0 11 255 255 12 0 0 0 13 0 0 128 128 13 0 0 0 0"},
        {"bytes(Serialize())", ""},
        {"bytes(Serialize(nil, true, false))", "1 2 3"},
        {"bytes(Serialize(''))", "60"},
        {"bytes(Serialize(('a'):rep(29)):sub(1, 1))", "89"},
        {"bytes(Serialize(('a'):rep(30)):sub(1, 2)), #Serialize(('a'):rep(30))", "21 30 32"},
        {"bytes(Serialize(('a'):rep(256)):sub(1, 3))", "22 0 1"},
        {"bytes(Serialize(('a'):rep(65536)):sub(1, 5))", "23 0 0 1 128"},
        {"bytes(Serialize({10, 20, x = 1}))", "30 10 138 10 148 31 61 120 16 32"},
        {"bytes(Serialize({['1'] = 5}))", "30 31 61 49 10 133 32"},
        {"bytes(Serialize({1, nil, 3}))", "30 16 1 10 131 31 32"},
        {"bytes(Serialize(point(1, 2)))", "40 1 128 2 128"},
        {"bytes(Serialize(point(1, 2, -3)))", "41 1 128 2 128 253 127"},
        {"bytes(Serialize(point(600000, 0)))", "42 192 39 9 128 0 0 0 128"},
        {"bytes(Serialize(point(300000, -1)))", "44 73 255 255 15 62"},
        {"bytes(Serialize(point(1, 2, 70000)))", "43 1 0 0 128 2 0 0 128 112 17 1 128"},
        {"bytes(Serialize(print, 5))", "0 10 133"},
        {"bytes(Serialize(coroutine.create(function() end)))", "0"},
        {"bytes(Serialize(newproxy()))", "1"},
    });
}

TEST_F(netSerializeLua, GameObjectsTravelAsTheirHandles)
{
    // An object needs a class listed in g_Classes, which may be inherited, and a handle of its
    // own. Handles are stored with an offset: 5 + 32768 gives 5 128 behind tag 90, and -40000
    // needs the four-byte tag 91. A handle that is no number makes the object nil, whereas a table
    // that fails the test for an object is written as a plain table.
    Check({
        {"bytes(Serialize(object(5)))", "90 5 128"},
        {"bytes(Serialize(object(-40000)))", "91 192 99 255 127"},
        {"bytes(Serialize(setmetatable({handle = true}, {__index = {class = 'Unit'}})))", "1"},
        // Not an object: no class, a class outside g_Classes, or no raw handle.
        {"bytes(Serialize({handle = 5}))", "30 31 66 104 97 110 100 108 101 10 133 32"},
        {"bytes(Serialize({class = 'Other'}))", "30 31 65 99 108 97 115 115 65 79 116 104 101 114 32"},
        {"bytes(Serialize(setmetatable({}, {__index = {class = 'Unit', handle = 5}})))", "30 31 32"},
    });
    // The class lookup needs g_Classes.
    Run("g_Classes = nil");
    // Only the first five characters are compared, because the error message follows the false of
    // pcall.
    EXPECT_EQ(Eval("pcall(Serialize, {class = 'Unit'})").strValues.substr(0, 5), "false");
}

TEST_F(netSerializeLua, ValuesInsideEightTablesAreRefused)
{
    // The limit counts the tables around a value, so eight nested tables are fine as long as the
    // innermost is empty. A table used as a key counts too: in {[nest(7, 1)] = 1} the inner 1 lies
    // within 7 + 1 tables. One refused value makes the whole result false, whatever stands before
    // or after it.
    Check({
        {"Serialize(nest(8, 1))", "false"},
        {"Serialize(1, nest(8, 1), 2)", "false"},
        {"Serialize({[nest(7, 1)] = 1})", "false"},
        {"SerializeAndCompress(nest(8, 1))", "false"},
        {"bytes(Serialize(nest(7, 1)))", "30 30 30 30 30 30 30 16 31 32 31 32 31 32 31 32 31 32 31 32 31 32"},
        {"bytes(Serialize(nest(8, nil)))", "30 30 30 30 30 30 30 30 31 32 31 32 31 32 31 32 31 32 31 32 31 32 31 32"},
    });
}

TEST_F(netSerializeLua, DictionaryStringsAreOneByte)
{
    // Number n is sent as the byte 100 + n, so 154 is the last usable one, as 254. "big" with 155
    // and "odd" with a value that is no number are spelled out as strings instead. When reading,
    // the entry may be a string or a number, as the 7 shows; a table or a missing entry stops the
    // reading.
    Run("dict = {hello = 1, world = 154, big = 155, odd = 'x'} rdict = {'hello', [154] = 'world', [2] = 7, [3] = {}}");
    Check({
        {"bytes(SerializeStr(dict, 'hello', 'world', 'big', 'odd'))", "101 254 63 98 105 103 63 111 100 100"},
        {"bytes(SerializeStr(5, 'hello'))", "65 104 101 108 108 111"},
        {"bytes(SerializeStr(dict))", ""},
        {"UnserializeStr(rdict, str(101, 254, 102))", "hello world 7"},
        {"select('#', UnserializeStr(rdict, str(103)))", "0"},
        {"select('#', UnserializeStr(rdict, str(104)))", "0"},
        {"select('#', Unserialize(str(101)))", "0"},
        {"UnserializeStr(rdict, SerializeStr(dict, {hello = 'world'})).hello", "world"},
    });
}

TEST_F(netSerializeLua, UnserializeStopsAtTheFirstValueItCannotRead)
{
    // Values before the bad one are still returned, but a table with a bad part is dropped as a
    // whole. The rows count results with select because no value and a nil would otherwise look
    // alike: tag 4 with its four bytes gives one nil, with three bytes nothing. The length 255 255
    // 255 127 is 0x7FFFFFFF less the offset 0x80000000, so -1. In the last row a nil inside the
    // array keeps its place, which leaves -1 at index 3.
    Check({
        {"Unserialize(str(16, 0, 16))", "1"},
        {"select('#', Unserialize(''))", "0"},
        {"select('#', Unserialize(5))", "0"},
        {"select('#', Unserialize(str(4, 1, 2, 3, 4)))", "1"},
        {"select('#', Unserialize(str(4, 1, 2, 3)))", "0"},
        // Truncated fixed forms, lengths past the end and a negative long length.
        {"select('#', Unserialize(str(16, 10)))", "1"},
        {"select('#', Unserialize(str(11, 1)))", "0"},
        {"select('#', Unserialize(str(13, 1, 2, 3)))", "0"},
        {"select('#', Unserialize(str(21, 3, 97, 98)))", "0"},
        {"select('#', Unserialize(str(22, 1)))", "0"},
        {"select('#', Unserialize(str(23, 255, 255, 255, 127, 97)))", "0"},
        {"select('#', Unserialize(str(63, 97, 98)))", "0"},
        {"select('#', Unserialize(str(44, 1, 2, 3, 4)))", "0"},
        {"select('#', Unserialize(str(43, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)))", "0"},
        // Tags without a meaning, and the table marks where a value is due.
        {"select('#', Unserialize(str(5))), select('#', Unserialize(str(14))), select('#', Unserialize(str(100)))",
         "0 0 0"},
        {"select('#', Unserialize(str(255))), select('#', Unserialize(str(31))), select('#', Unserialize(str(32)))",
         "0 0 0"},
        // Tables: unterminated parts, a nil key, a bad value inside.
        {"select('#', Unserialize(str(16, 30, 16)))", "1"},
        {"select('#', Unserialize(str(30, 16, 31)))", "0"},
        {"select('#', Unserialize(str(30, 31, 1, 16, 32)))", "0"},
        {"select('#', Unserialize(str(30, 31, 16, 0, 32)))", "0"},
        {"select('#', Unserialize(str(30, 5, 31, 32)))", "0"},
        {"(Unserialize(str(30, 16, 1, 17, 31, 32)))[3], (Unserialize(str(30, 16, 1, 17, 31, 32)))[2]", "-1 nil"},
    });
}

TEST_F(netSerializeLua, TheReaderRefusesTablesNestedBeyondThirtyTwo)
{
    // The reader accepts more depth than the writer produces, which stops at eight. The last row
    // has only opening tags and must be refused by the depth limit, without recursing 100000
    // times.
    Check({
        {"select('#', Unserialize(str(30):rep(32) .. str(31, 32):rep(32)))", "1"},
        {"select('#', Unserialize(str(30):rep(33) .. str(31, 32):rep(33)))", "0"},
        {"select('#', Unserialize(str(30):rep(100000)))", "0"},
    });
}

TEST_F(netSerializeLua, ObjectsAreReadFromHandleToObject)
{
    // object() enters each table in HandleToObject, so reading can give back the very same table,
    // which rawequal checks. A handle without an entry, like 6, reads as nil rather than ending
    // the input.
    Run("a, b = object(5), object(-40000)");
    Check({
        {"rawequal(Unserialize(Serialize(a)), a), rawequal(Unserialize(Serialize(b)), b)", "true true"},
        {"Unserialize(str(90, 6, 128))", "nil"},
    });
    Run("HandleToObject = nil");
    // A missing HandleToObject raises a script error, unlike a missing entry in it.
    EXPECT_EQ(Eval("pcall(Unserialize, str(90, 5, 128))").strValues.substr(0, 5), "false");
}

TEST_F(netSerializeLua, ValuesSurviveTheRoundTrip)
{
    // The numbers, strings and points lie on both sides of the limits between the forms: 127 and
    // 128, 32767 and 40000, 29 and 30 characters, 65535 and 65536, 524287 and -524289. The last
    // table has both "1" and 1 as keys, which must not merge.
    Run(R"(
        cases = {nil, true, false, 0, 1, -1, 127, -128, 128, 32767, -32768, 40000, 8388607, -8388608, 8388608,
            2147483647, -2147483647 - 1, "", "x", ("y"):rep(29), ("z"):rep(30), ("w"):rep(255), ("v"):rep(256),
            ("u"):rep(65535), ("t"):rep(65536), point(1, 2), point(-32768, 32767), point(32768, 0),
            point(524287, -524288), point(-524289, 0), point(600000, -600000), point(1, 2, 3),
            point(-40000, 2, 3), {}, {1, nil, 3, x = {y = "z"}, [true] = false, [-1] = "m", [0] = 0},
            {{1}, {2, {3}}}, nest(7, "deep"), {["1"] = "one", [1] = 1}}
    )");
    // cases[1] is nil, so the table's length cannot count them.
    const int nCases = 38;
    // Guards the count above: the last case must hold 1 under the number key 1. A case inserted
    // earlier moves nest(7, "deep") to this index, whose first element is a table, and the test
    // stops until nCases is raised.
    ASSERT_EQ(Eval("cases[" + std::to_string(nCases) + "][1]").strValues, "1");
    for (int i = 1; i <= nCases; ++i) {
        SCOPED_TRACE(i);
        const std::string sCase = "cases[" + std::to_string(i) + "]";
        EXPECT_EQ(Eval("same(" + sCase + ", Unserialize(Serialize(" + sCase + ")))").strValues, "true");
        EXPECT_EQ(Eval("same(" + sCase + ", DecompressAndUnserialize(SerializeAndCompress(" + sCase + ")))").strValues,
                  "true");
    }
    // A trailing nil counts as a value of its own, hence 4 results. A function in the middle is
    // written as 0, which the reader cannot read, so only the 1 before it arrives.
    Check({
        {"rawequal(Unserialize(Serialize({o = object(7)})).o, HandleToObject[7])", "true"},
        {"select('#', Unserialize(Serialize(1, nil, 'a', nil)))", "4"},
        {"Unserialize(Serialize(newproxy()))", "nil"},
        {"select('#', Unserialize(Serialize(1, print, 2)))", "1"},
    });
}

TEST_F(netSerializeLua, CompressedFormsCarryTheLengthAndAZlibStream)
{
    // The first four bytes are the unpacked length, low byte first: 300 = 44 + 256 gives 44 1 0 0.
    // The last rows pair a 300-byte stream with a declared length of 10, and drop the stream's
    // final byte; both are refused without a result.
    Check({
        {"bytes(SerializeAndCompress())", ""},
        {"DecompressAndUnserialize(SerializeAndCompress(1, 'two'))", "1 two"},
        {"bytes(Compress(('x'):rep(300)):sub(1, 4))", "44 1 0 0"},
        {"Decompress(Compress(('x'):rep(300))) == ('x'):rep(300)", "true"},
        {"Decompress(Compress(''))", ""},
        {"select('#', Compress(5)), select('#', Decompress(5)), select('#', Decompress('abc'))", "0 0 0"},
        {"select('#', Decompress(str(3, 0, 0, 0, 1, 2, 3, 4)))", "0"},
        {"select('#', DecompressAndUnserialize(str(3, 0, 0, 0, 1, 2, 3, 4)))", "0"},
        // The stream must inflate completely into the declared length.
        {"select('#', Decompress(str(10, 0, 0, 0) .. Compress(('x'):rep(300)):sub(5)))", "0"},
        {"select('#', Decompress(Compress(('x'):rep(300)):sub(1, -2)))", "0"},
    });
}

TEST_F(netSerializeLua, CalculateHashFoldsEachArgument)
{
    // Arguments are combined by rotating the hash left by one bit and applying xor, so 1, 1 gives
    // 2 xor 1 = 3. For 'ab' the expected 165 is 2 * 98 xor 97, with the last byte folded first.
    // Bytes are signed, so 255 gives -1. A point gives the xor of its coordinates, 3 xor 5 = 6,
    // and a table counts by its handle or as 0.
    Check({
        {"CalculateHash()", "0"},
        {"CalculateHash(nil)", "101"},
        {"CalculateHash(true, false)", "21"},
        {"CalculateHash(5), CalculateHash(-1), CalculateHash(1, 1)", "5 -1 3"},
        {"CalculateHash('ab'), CalculateHash(str(255))", "165 -1"},
        {"CalculateHash({handle = 7}), CalculateHash({}), CalculateHash(print)", "7 0 0"},
        {"CalculateHash(point(3, 5)), CalculateHash(newproxy())", "6 0"},
    });
    // A grid hashes its cell bytes with their offsets.
    Run("g = grid(4, 8) g:set(1, 1, 3)");
    lua_getglobal(L, "g");
    ORB::BaseGrid* pGrid = nullptr;
    ASSERT_EQ(ORB::CheckGridArg(L, -1, pGrid), nullptr);
    // Popping the value does not free the grid, because the global g still refers to it; pGrid
    // stays usable below.
    lua_pop(L, 1);
    uint32_t h = 0;
    // Each step rotates left by one bit, then mixes in the cell byte and its offset shifted by
    // eight, so equal bytes at different places contribute differently.
    for (uint32_t i = 0; i < pGrid->m_uBufferSize; ++i)
        h = (h << 1 | h >> 31) ^ static_cast<const uint8_t*>(pGrid->m_pData)[i] ^ (i << 8);
    // The script sees the hash as a signed number, so values from 0x80000000 upwards must be
    // compared as negative ones.
    EXPECT_EQ(Eval("CalculateHash(g)").strValues, std::to_string(int32_t(h)));
}

TEST_F(netSerializeLua, InvalidValuesAreLoggedWhenDebugIsOn)
{
    // The switch is global to the process; it is put back at the end so that later tests log as
    // before.
    const bool bWasOn = TAV::g_LogDebug.m_bEnabled;
    for (bool bOn : {false, true}) {
        SCOPED_TRACE(bOn);
        TAV::g_LogDebug.m_bEnabled = bOn;
        TEST::CapturedOutput err(2);
        Run("written = Serialize(print) read = {Unserialize(str(16, 0, 16))}");
        const std::string sText = err.Text();
        // Comparing the search result with bOn checks both directions: the message appears when
        // debug is on and is absent when it is off. Position 2 in the next message is the 0 in 16
        // 0 16, counted from 1.
        EXPECT_EQ(sText.find("trying to serialize a value of type 6 (function)") != std::string::npos, bOn) << sText;
        EXPECT_EQ(sText.find("Trying to unserialize an invalid type at pos 2!") != std::string::npos, bOn) << sText;
    }
    TAV::g_LogDebug.m_bEnabled = bWasOn;
}

}  // namespace
