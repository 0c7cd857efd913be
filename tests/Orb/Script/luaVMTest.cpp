// Tests of the engine's Lua VM: integer numbers, division errors, the call filter, dumps, stripping, failed API checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Orb/Script/luaState.h"
#include "lauxlib.h"
#include "lua.h"
#include "luaEngineVM.h"
#include "support/EngineScriptTest.h"
#include "support/LuaTestState.h"
#include "support/ScriptRaise.h"

namespace {

struct VMSwitches
{
    int nKeepAssert = 1;
    int nKeepDbg = 1;
    int nBigEndian = 0;
    bool bDebugInfo = false;
};

class luaVM : public TEST::EngineScriptTest
{
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        TEST::RegisterRaise(L);
    }
    void TearDown() override
    {
        Apply(VMSwitches{});
        EngineScriptTest::TearDown();
    }
    static void Apply(const VMSwitches& s)
    {
        g_bKeepAssertCalls = s.nKeepAssert;
        g_bKeepDbgCalls = s.nKeepDbg;
        g_bBigEndianDump = s.nBigEndian;
        ORB::g_bLuaDebugInfo = s.bDebugInfo;
    }
    // Compiles and runs the chunk "=test"; returns its results as tostring texts joined by tabs,
    // or "error: " and the message.
    std::string Run(const std::string& strCode)
    {
        int nTop = lua_gettop(L);
        if (luaL_loadbuffer(L, strCode.data(), strCode.size(), "=test") != 0 ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            std::string strErr = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, nTop);
            return strErr;
        }
        std::string strOut;
        for (int i = nTop + 1; i <= lua_gettop(L); ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            if (i > nTop + 1)
                strOut += '\t';
            strOut += lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_settop(L, nTop);
        return strOut;
    }
};

struct ScriptCase
{
    const char* szCode;
    const char* szExpected;
    VMSwitches switches = {};
};

TEST_F(luaVM, ScriptsGiveExpectedResults)
{
    const VMSwitches noCalls{0, 0, 0, false};
    const ScriptCase cases[] = {
        // Integer arithmetic.
        {"return 7/2, -7/2, -7%3, 7%-3, 2^31, 2147483647+1",
         "3\t-3\t-1\t1\t-2147483648\t-2147483648"},
        {"return 2^10, 2^-1, 10^0, 0^-1, 2147483647*2", "1024\t0\t1\t-2147483648\t-2"},
        {"local a, b = 7, -2 return a/b, a%b, -a, a-b*4", "-3\t1\t-7\t15"},
        {"return '6' / '2', '7' % '4', ' 3 ' * 2", "3\t3\t6"},
        {"local a, b = -2147483647-1, -1 return a/b, a%b, -a", "-2147483648\t0\t-2147483648"},
        {"return (-2147483647-1) / -1, (-2147483647-1) % -1", "-2147483648\t0"},
        {"return 3 < 4, -1 <= -1, 2 == 2, 5 > 7", "true\ttrue\ttrue\tfalse"},
        // Division by zero: never folded, raised where the dividing code runs.
        {"local z = 0\nreturn 1 / z", "error: test:2: Division by zero"},
        {"return 1 / 0", "error: test:1: Division by zero"},
        {"return 1 % 0", "error: test:1: Division by zero"},
        {"return '6' / '0'", "error: test:1: Division by zero"},
        {"local t = setmetatable({}, {__div = function() return 9 end}) return t / 0", "9"},
        {"return {} / 2", "error: test:1: attempt to perform arithmetic on a table value"},
        // Strings and numbers.
        {"return tonumber('0x10'), tonumber('1.5'), tonumber('1e2'), tonumber(' 7 '), tostring(-5)",
         "16\tnil\tnil\t7\t-5"},
        {"return tonumber('-0x10'), tonumber('0xFFFFFFFF'), tonumber('0x100000000'), "
         "tonumber('99999999999'), tonumber('-99999999999'), tonumber('12abc'), tonumber('')",
         "-16\t-1\t-1\t2147483647\t-2147483648\tnil\tnil"},
        {"return 0x1F, 255 .. ''", "31\t255"},
        {"x = 1.5", "error: test:1: malformed number near '1.5'"},
        {"x = 1e3", "error: test:1: malformed number near '1e3'"},
        {"return string.format('%.2f|%x|%X|%o|%u|%d|%i|%c', 5, -1, 255, 8, -1, -3, 4, 65)",
         "5.00|ffffffff|FF|10|4294967295|-3|4|A"},
        // Numeric for loops, including those that reach the ends of the 32-bit range.
        {"local s = '' for i = 1, 10, 3 do s = s .. i .. ',' end return s", "1,4,7,10,"},
        {"local s = '' for i = 10, 1, -4 do s = s .. i .. ',' end return s", "10,6,2,"},
        {"local n = 0 for i = 3, 1 do n = n + 1 end return n", "0"},
        {"local s = '' for i = '1', '3' do s = s .. i end return s", "123"},
        {"local n, last = 0 for i = 2147483640, 2147483647 do n = n + 1 last = i end return n, last",
         "8\t2147483647"},
        {"local n = 0 for i = -2147483647-1, -2147483640 do n = n + 1 end return n", "9"},
        {"local n = 0 for i = -2147483640, -2147483647-1, -1 do n = n + 1 end return n", "9"},
        {"local n = 0 for i = 2147483647, 2147483647, 1000 do n = n + 1 end return n", "1"},
        {"for i = 'a', 2 do end", "error: test:1: 'for' initial value must be a number"},
        {"for i = 1, {} do end", "error: test:1: 'for' limit must be a number"},
        {"for i = 1, 2, '1.5' do end", "error: test:1: 'for' step must be a number"},
        // Stack room: past 65536 slots is a memory error, not the library's own message.
        {"return select('#', unpack({}, 1, 60000))", "60000"},
        {"return pcall(unpack, {}, 1, 70000)", "false\tnot enough memory"},
        {"return pcall(unpack, {}, -2147483647-1, 2147483647)",
         "false\ttoo many results to unpack"},
        {"local t = {} t[-2147483647-1] = 5 t[2147483647] = 6 return t[-2147483647-1], t[2147483647]",
         "5\t6"},
        {"return select('#', unpack({}, 2147483646, 2147483647))", "2"},
        {"return '<' .. string.rep('x', -2147483647-1) .. string.rep('x', 0) .. '>'", "<>"},
        // Inserting below 1 moves the keys present only (2^31 steps for -2^31 before), with the
        // same result as moving every position.
        {"local t = {} table.insert(t, -2147483647-1, 'v') local n = 0 for _ in pairs(t) do n = n + 1 end "
         "return t[-2147483647-1], n",
         "v\t1"},
        {"local t = {'a', 'b', [0] = 'z', [-1] = 'y', [-3] = 'w', x = 1} table.insert(t, -2, 'v') "
         "return t[-3], t[-2], t[-1], t[0], t[1], t[2], t[3], t[4], t.x",
         "w\tv\tnil\ty\tz\ta\tb\tnil\t1"},
        {"local t = {'a'} table.insert(t, 0, 'v') return t[0], t[1], t[2]", "v\tnil\ta"},
        {"local t = {'a', 'b'} table.insert(t, 1, 'v') table.insert(t, 9, 'w') return t[1], t[2], t[3], t[9]",
         "v\ta\tb\tw"},
        // Protected calls that overflow the C stack give their error to the script.
        {"local function f() return pcall(f) end local r = {f()} return r[#r-1], r[#r]",
         "false\tC stack overflow"},
        {"local function h(m) return m end local function f() return xpcall(f, h) end "
         "local r = {f()} return r[#r-1], r[#r]",
         "false\tC stack overflow"},
        // The pattern matcher's recursion is bounded; ordinary patterns stay far below it.
        {"return pcall(string.find, string.rep('a', 200000), string.rep('a?', 200000))",
         "false\tpattern too complex"},
        {"return pcall(string.gsub, string.rep('a', 1000), string.rep('a?', 1000), '')",
         "false\tpattern too complex"},
        {"return string.find(string.rep('a', 150), string.rep('a?', 150))", "1\t150"},
        {"return select('#', string.match('abc', string.rep('(', 32) .. 'b' .. string.rep(')', 32)))",
         "32"},
        // Removal of assert and dbg calls.
        {"local called = false local function f() called = true end assert(f()) return called",
         "false", noCalls},
        {"assert(g(1, (2))) dbg(h()) dbg(x) return 2", "2", noCalls},
        {"local assert = 3 return assert + 1", "4", noCalls},
        {"dbg(1, (2)", "", noCalls},
        {"assert(\n\n1)\nraise('x')", "error: test:4: x", noCalls},
        // The engine's assert reports and returns its value instead of raising.
        {"return pcall(function() return assert(false) end)", "true\tfalse"},
        {"local called = false local function f() called = true end assert(f()) return called",
         "error: test:1: bad argument #1 to 'assert' (value expected)"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.szCode);
        Apply(c.switches);
        EXPECT_EQ(Run(c.szCode), c.szExpected);
    }
}

TEST_F(luaVM, SetLoadfileParamsWritesTheSwitchesInOrder)
{
    EXPECT_EQ(Run("set_loadfile_params(false, nil, 1)"), "");
    EXPECT_EQ(g_bKeepAssertCalls, 0);
    EXPECT_EQ(g_bKeepDbgCalls, 0);
    EXPECT_EQ(g_bBigEndianDump, 1);
    EXPECT_EQ(Run("set_loadfile_params(true, 0)"), "");
    EXPECT_EQ(g_bKeepAssertCalls, 1);
    EXPECT_EQ(g_bKeepDbgCalls, 1);
    EXPECT_EQ(g_bBigEndianDump, 0);
}

std::vector<unsigned char> DumpOf(lua_State* L, const char* szCode)
{
    EXPECT_EQ(luaL_loadbuffer(L, szCode, std::strlen(szCode), "=test"), 0);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    lua_pushvalue(L, -3);
    lua_call(L, 1, 1);
    size_t uLen = 0;
    const char* p = lua_tolstring(L, -1, &uLen);
    std::vector<unsigned char> bytes(p, p + uLen);
    lua_pop(L, 3);
    return bytes;
}

TEST_F(luaVM, DumpHeaderAndByteOrder)
{
    const std::vector<unsigned char> header = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, 4, 4, 4, 1};
    std::vector<unsigned char> little = DumpOf(L, "return 7");
    ASSERT_GT(little.size(), 16u);
    EXPECT_EQ(std::vector<unsigned char>(little.begin(), little.begin() + 12), header);
    // The main function's source name "=test" follows: 4-byte length 6, then the text and a zero.
    EXPECT_EQ(std::vector<unsigned char>(little.begin() + 12, little.begin() + 16),
              (std::vector<unsigned char>{6, 0, 0, 0}));

    Apply(VMSwitches{1, 1, 1, false});
    std::vector<unsigned char> big = DumpOf(L, "return 7");
    ASSERT_EQ(big.size(), little.size());
    EXPECT_EQ(big[6], 0);
    EXPECT_EQ(std::vector<unsigned char>(big.begin() + 12, big.begin() + 16),
              (std::vector<unsigned char>{0, 0, 0, 6}));

    // Only the little-endian form loads back.
    const std::string strLittle(little.begin(), little.end());
    const std::string strBig(big.begin(), big.end());
    ASSERT_EQ(luaL_loadbuffer(L, strLittle.data(), strLittle.size(), "=chunk"), 0);
    lua_call(L, 0, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_pop(L, 1);
    ASSERT_NE(luaL_loadbuffer(L, strBig.data(), strBig.size(), "=chunk"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("bad header"), std::string::npos);
    lua_pop(L, 1);
}

TEST_F(luaVM, PrecompiledChunksLoseDebugInfoUnlessAsked)
{
    const char* szIndexNil = "local f = loadstring(string.dump(function()\n"
                             "  local t = nil\n"
                             "  return t.x\n"
                             "end))\n"
                             "return select(2, pcall(f))";
    // The running function's first local, its source and its upvalue's name.
    const char* szNames = "local u = 9\n"
                          "local f = loadstring(string.dump(function()\n"
                          "  local t = u\n"
                          "  return (debug.getlocal(1, 1)), debug.getinfo(1, 'S').source\n"
                          "end))\n"
                          "local a, b = f()\n"
                          "return a, b, (debug.getupvalue(f, 1))";
    struct Case
    {
        bool bDebugInfo;
        const char* szIndexError;
        const char* szNames;
    };
    const Case cases[] = {
        // Without the names a slot in use is only a temporary, and no upvalue has a name.
        {false, "[string \"\"]:0: attempt to index a nil value", "(*temporary)\t\tnil"},
        {true, "test:3: attempt to index local 't' (a nil value)", "t\t=test\tu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bDebugInfo ? "debug info kept" : "stripped");
        Apply(VMSwitches{1, 1, 0, c.bDebugInfo});
        EXPECT_EQ(Run(szIndexNil), c.szIndexError);
        EXPECT_EQ(Run(szNames), c.szNames);
    }
}

// The text as a POSIX extended regular expression matching exactly that text.
std::string LiteralRegex(const std::string& strText)
{
    std::string strOut;
    for (char c : strText) {
        if (std::strchr(".[]()*+?{}|^$\\", c))
            strOut += '\\';
        strOut += c;
    }
    return strOut;
}

// A vararg function with many fixed parameters called with few arguments moves its frame up by
// the missing ones: the stack must have room for the frame from where it ends up. A plain state
// (system allocator) lets the sanitizer see a frame written past the stack.
TEST(luaVMStack, VarargFrameWithMissingArgumentsFitsTheStack)
{
    lua_State* L = NewTestLuaState();
    std::string strParams;
    for (int i = 1; i <= 190; ++i)
        strParams += "a" + std::to_string(i) + ", ";
    const std::string strCode = "local function f(" + strParams +
                                "...) return a1, a190, select('#', ...) end "
                                "local function g(...) return f(...) end "
                                "local n = 0 for i = 1, 200 do local a, b, c = g() n = n + c end return n";
    ASSERT_EQ(luaL_loadbuffer(L, strCode.data(), strCode.size(), "=test"), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    lua_close(L);
}

using luaVMDeathTest = luaVM;

// Chunks with forged sizes: a table size from an instruction, counts and lengths that exceed the
// bytes of the chunk. Each fails with an error and without allocating what the count asks.
TEST_F(luaVM, ForgedChunksFailCleanly)
{
    // "return {}": 12 header bytes, the source "=test" (4 + 6), two line numbers, four bytes of
    // sizes, then the code count and NEWTABLE as the first instruction.
    const std::vector<unsigned char> dump = DumpOf(L, "return {}");
    const size_t uCodeCount = 12 + 10 + 8 + 4;
    const size_t uFirstOp = uCodeCount + 4;
    ASSERT_GT(dump.size(), uFirstOp + 4);
    ASSERT_EQ(dump[uFirstOp] & 0x3F, 10);  // OP_NEWTABLE
    auto withWord = [&](size_t uAt, uint32_t uValue) {
        std::vector<unsigned char> bytes = dump;
        std::memcpy(&bytes[uAt], &uValue, 4);
        return std::string(bytes.begin(), bytes.end());
    };
    uint32_t uOp = 0;
    std::memcpy(&uOp, &dump[uFirstOp], 4);
    // "return 'x'" with its string constant cut to length 0, which no dump writes ("" has length
    // 1, its terminating zero): a string value without a string would reach the collector.
    std::string strEmptyConstant;
    {
        const std::vector<unsigned char> withString = DumpOf(L, "return 'x'");
        const unsigned char kConstant[] = {4, 2, 0, 0, 0, 'x', 0};  // LUA_TSTRING, length 2, "x\0"
        auto it = std::search(withString.begin(), withString.end(), std::begin(kConstant), std::end(kConstant));
        EXPECT_NE(it, withString.end());
        std::vector<unsigned char> bytes(withString.begin(), it);
        bytes.insert(bytes.end(), {4, 0, 0, 0, 0});
        if (it != withString.end())
            bytes.insert(bytes.end(), it + sizeof(kConstant), withString.end());
        strEmptyConstant.assign(bytes.begin(), bytes.end());
    }
    const struct
    {
        std::string strChunk;
        const char* szLoadError;  // null: loads, and running it gives szRunError
        const char* szRunError;
    } cases[] = {
        {withWord(uFirstOp, uOp | (511u << 23)), nullptr, "table overflow"},  // array part
        {withWord(uFirstOp, uOp | (511u << 14)), nullptr, "table overflow"},  // hash part
        {withWord(uFirstOp, uOp | (0x98u << 23)), nullptr, nullptr},           // 2^21: fits
        {withWord(uCodeCount, 0x7FFFFFFF), "unexpected end in precompiled chunk", nullptr},
        {withWord(uCodeCount, 0x3FFFFFFF), "unexpected end in precompiled chunk", nullptr},
        {withWord(12, 0xFFFFFFF0u), "unexpected end in precompiled chunk", nullptr},  // source length
        {strEmptyConstant, "bad constant", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        int nStatus = luaL_loadbuffer(L, c.strChunk.data(), c.strChunk.size(), "=forged");
        if (c.szLoadError) {
            ASSERT_NE(nStatus, 0);
            EXPECT_NE(std::string(lua_tostring(L, -1)).find(c.szLoadError), std::string::npos) << lua_tostring(L, -1);
            lua_pop(L, 1);
            continue;
        }
        ASSERT_EQ(nStatus, 0) << lua_tostring(L, -1);
        nStatus = lua_pcall(L, 0, 1, 0);
        if (c.szRunError) {
            ASSERT_NE(nStatus, 0);
            EXPECT_NE(std::string(lua_tostring(L, -1)).find(c.szRunError), std::string::npos) << lua_tostring(L, -1);
        } else {
            EXPECT_EQ(nStatus, 0);
            EXPECT_TRUE(lua_istable(L, -1));
        }
        lua_pop(L, 1);
    }
}

// A misused C API call stops the program with the failed check and where it is, instead of
// corrupting the stack.
TEST_F(luaVMDeathTest, FailedApiCheckAbortsWithTheCheck)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* szWhat;
        void (*pfnMisuse)(lua_State*);
        const char* szCheck;
    };
    const Case cases[] = {
        {"rawgeti on a number", [](lua_State* L) { lua_pushinteger(L, 1); lua_rawgeti(L, -1, 1); },
         "ttistable(o)"},
        {"pop from an empty stack", [](lua_State* L) { lua_settop(L, 0); lua_pop(L, 1); },
         "-(idx+1) <= (L->top - L->base)"},
        {"call without its arguments",
         [](lua_State* L) { lua_settop(L, 0); lua_getglobal(L, "print"); lua_call(L, 2, 0); },
         "(nargs+1) <= (L->top - L->base)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_DEATH(c.pfnMisuse(L), "Assertion failed: " + LiteralRegex(c.szCheck) +
                                         ", file Orb/External/Lua/lapi, line [0-9]+\n");
    }
}

} // namespace
