// Tests of the main script state: its heap and fallback, the statistics line, the handlers and the core globals.
#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Forwards to the previous current allocator and remembers the blocks it handed out and freed.
class CountingAllocator : public TAV::IAllocator {
public:
    explicit CountingAllocator(TAV::IAllocator* pInner) : m_pInner(pInner) {}
    void* Alloc(uint32_t uSize) override
    {
        void* p = m_pInner->Alloc(uSize);
        if (uSize >= kBig)
            m_Big.insert(p);
        return p;
    }
    void Free(void* p) override
    {
        if (m_Big.erase(p))
            ++m_nBigFrees;
        m_pInner->Free(p);
    }
    uint32_t GetSize(void* p) override { return m_pInner->GetSize(p); }
    void* Realloc(void* p, uint32_t uSize) override { return m_pInner->Realloc(p, uSize); }
    // Above the test's pool block, below its string.
    static constexpr uint32_t kBig = 2u << 20;
    TAV::IAllocator* m_pInner;
    std::set<void*> m_Big;
    int m_nBigFrees = 0;
};

class luaState : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAV::SplitCommandLine("");
        ORB::g_LuaMemStats = ORB::LuaMemStats{};
    }
    void TearDown() override
    {
        ORB::CloseLuaState();
        TAV::SplitCommandLine("");
        ORB::g_LuaMemStats = ORB::LuaMemStats{};
    }
    lua_State* Create()
    {
        ORB::g_pLuaState = ORB::CreateLuaState();
        return ORB::g_pLuaState;
    }
    std::string Report(int nLevel = 1)
    {
        char szLine[256];
        int n = ORB::g_pLuaStatsSender->Report(0.0f, 0, nLevel, szLine, sizeof(szLine));
        return std::string(szLine, size_t(n));
    }
};

TEST_F(luaState, LuaMemOption)
{
    const struct {
        std::vector<std::string> words;
        const char* szLine;
    } cases[] = {
        {{"game", "-luamem", "2048"},
            "Lua memory allocated 2K (0K peak), fallbacks 0K, pool 131072K, 0 allocations per second\n"},
        {{"-LUAMEM", "4096", "-luamem", "1024"},
            "Lua memory allocated 4K (0K peak), fallbacks 0K, pool 131072K, 0 allocations per second\n"},
        {{"game", "-luamem"},
            "Lua memory allocated 0K (0K peak), fallbacks 0K, pool 131072K, 0 allocations per second\n"},
        {{"-luamem", "lots"},
            "Lua memory allocated 0K (0K peak), fallbacks 0K, pool 131072K, 0 allocations per second\n"},
        {{"-luamem", "0"},
            "Lua memory allocated 0K (0K peak), fallbacks 0K, pool 131072K, 0 allocations per second\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : c.words[0]);
        ORB::g_LuaMemStats = ORB::LuaMemStats{};
        std::string strLine;
        for (const std::string& w : c.words)
            strLine += (strLine.empty() ? "" : " ") + w;
        TAV::SplitCommandLine(strLine.c_str());
        ASSERT_NE(Create(), nullptr);
        EXPECT_EQ(Report(), c.szLine);
        EXPECT_EQ(Report(0), "");
        ORB::CloseLuaState();
        EXPECT_EQ(ORB::g_pLuaStatsSender, nullptr);
    }
}

TEST_F(luaState, BigStringComesFromTheFallbackAndGoesBackThere)
{
    TAV::GetAllocator();
    CountingAllocator counting(TAV::g_pAllocator);
    TAV::g_pAllocator = &counting;
    // A string four times the pool: the same path the game's 128 MB pool takes past its end,
    // without copying hundreds of megabytes under the sanitizers.
    lua_State* L = ORB::g_pLuaState = ORB::CreateLuaState(1u << 20);
    ASSERT_NE(L, nullptr);
    const size_t uSize = 4u << 20;
    char* pText = static_cast<char*>(std::calloc(uSize, 1));
    ASSERT_NE(pText, nullptr);
    pText[uSize - 1] = 'z';
    lua_pushlstring(L, pText, uSize);
    std::free(pText);
    size_t uLen = 0;
    const char* sz = lua_tolstring(L, -1, &uLen);
    EXPECT_EQ(uLen, uSize);
    EXPECT_EQ(sz[uSize - 1], 'z');
    EXPECT_EQ(counting.m_Big.size(), 1u);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(counting.m_nBigFrees, 1);
    EXPECT_TRUE(counting.m_Big.empty());
    TAV::g_pAllocator = counting.m_pInner;
}

TEST_F(luaState, GrowingPastThePoolMovesTheBlockWithItsContents)
{
    ASSERT_NE(Create(), nullptr);
    char* p = static_cast<char*>(ORB::LuaAlloc(nullptr, nullptr, 0, 64));
    ASSERT_NE(p, nullptr);
    const uint8_t* pRaw = static_cast<const uint8_t*>(ORB::g_LuaHeap.m_pRaw);
    EXPECT_TRUE(reinterpret_cast<uint8_t*>(p) >= pRaw && reinterpret_cast<uint8_t*>(p) < pRaw + ORB::kLuaHeapSize);
    std::memcpy(p, "contents", 9);
    char* q = static_cast<char*>(ORB::LuaAlloc(nullptr, p, 64, 200u << 20));
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(reinterpret_cast<uint8_t*>(q) >= pRaw && reinterpret_cast<uint8_t*>(q) < pRaw + ORB::kLuaHeapSize);
    EXPECT_STREQ(q, "contents");
    q = static_cast<char*>(ORB::LuaAlloc(nullptr, q, 200u << 20, 128));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "contents");
    EXPECT_EQ(ORB::LuaAlloc(nullptr, q, 128, 0), nullptr);
}

// A state with a small pool (as each fuzz input makes) runs the same scripts: what does not fit
// the pool comes from the fallback.
TEST_F(luaState, ASmallPoolSpillsToTheFallback)
{
    lua_State* L = ORB::g_pLuaState = ORB::CreateLuaState(64u << 10);
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(ORB::g_LuaHeap.m_uRangeSize, 64u << 10);
    EXPECT_EQ(Report(), "Lua memory allocated 0K (0K peak), fallbacks 0K, pool 64K, 0 allocations per second\n");
    ASSERT_EQ(luaL_dostring(L, "t = {} for i = 1, 20000 do t[i] = tostring(i) end return #t, t[20000]"), 0);
    EXPECT_EQ(lua_tointeger(L, -2), 20000);
    EXPECT_STREQ(lua_tostring(L, -1), "20000");
    const uint8_t* pRaw = static_cast<const uint8_t*>(ORB::g_LuaHeap.m_pRaw);
    char* p = static_cast<char*>(ORB::LuaAlloc(nullptr, nullptr, 0, 128u << 10));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(reinterpret_cast<uint8_t*>(p) >= pRaw && reinterpret_cast<uint8_t*>(p) < pRaw + (64u << 10));
    ORB::LuaAlloc(nullptr, p, 128u << 10, 0);
}

// Small blocks freed and allocated again in every order, grown and shrunk in place, never
// overlap: each live block keeps the byte pattern written over its whole requested size.
TEST_F(luaState, ReusedSmallBlocksNeverOverlap)
{
    ASSERT_NE(Create(), nullptr);
    struct Live {
        uint8_t* p;
        size_t uSize;
        uint8_t uMark;
    };
    std::vector<Live> live;
    uint32_t uSeed = 7;
    auto next = [&](uint32_t n) {
        uSeed = uSeed * 1664525u + 1013904223u;
        return (uSeed >> 8) % n;
    };
    auto mark = [](Live& b) { std::memset(b.p, b.uMark, b.uSize); };
    for (int nStep = 0; nStep < 20000; ++nStep) {
        const uint32_t uAction = next(8);
        if (live.empty() || uAction < 4) {
            const size_t uSize = 1 + next(300);
            Live b{static_cast<uint8_t*>(ORB::LuaAlloc(nullptr, nullptr, 0, uSize)), uSize, uint8_t(1 + nStep % 255)};
            ASSERT_NE(b.p, nullptr);
            mark(b);
            live.push_back(b);
        } else if (uAction < 6) {
            const size_t k = next(uint32_t(live.size()));
            ORB::LuaAlloc(nullptr, live[k].p, live[k].uSize, 0);
            live[k] = live.back();
            live.pop_back();
        } else {
            // Grown or shrunk, across the small-block limit both ways.
            Live& b = live[next(uint32_t(live.size()))];
            const size_t uSize = 1 + next(400);
            b.p = static_cast<uint8_t*>(ORB::LuaAlloc(nullptr, b.p, b.uSize, uSize));
            ASSERT_NE(b.p, nullptr);
            b.uSize = uSize;
            mark(b);
        }
    }
    for (const Live& b : live) {
        for (size_t i = 0; i < b.uSize; ++i)
            ASSERT_EQ(b.p[i], b.uMark) << "block of " << b.uSize << " bytes, byte " << i;
        ORB::LuaAlloc(nullptr, b.p, b.uSize, 0);
    }
}

// Small blocks waiting for reuse go back to the pool when it runs out: after a small pool was
// filled with small blocks and they were freed, a large block still comes from the pool.
TEST_F(luaState, WaitingSmallBlocksMergeWhenThePoolRunsOut)
{
    lua_State* L = ORB::g_pLuaState = ORB::CreateLuaState(64u << 10);
    ASSERT_NE(L, nullptr);
    lua_gc(L, LUA_GCCOLLECT, 0);
    const uint8_t* pRaw = static_cast<const uint8_t*>(ORB::g_LuaHeap.m_pRaw);
    auto inPool = [&](const void* p) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return b >= pRaw && b < pRaw + (64u << 10);
    };
    std::vector<void*> blocks;
    for (;;) {
        void* p = ORB::LuaAlloc(nullptr, nullptr, 0, 40);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
        if (!inPool(p))
            break;
    }
    for (void* p : blocks)
        ORB::LuaAlloc(nullptr, p, 40, 0);
    for (size_t uSize : {size_t(8u << 10), size_t(100)}) {
        SCOPED_TRACE(uSize);
        void* p = ORB::LuaAlloc(nullptr, nullptr, 0, uSize);
        EXPECT_TRUE(inPool(p));
        void* q = ORB::LuaAlloc(nullptr, p, uSize, 2 * uSize);
        EXPECT_TRUE(inPool(q));
        ORB::LuaAlloc(nullptr, q, 2 * uSize, 0);
    }
}

TEST_F(luaState, HandlersLogAndPassTheValueOn)
{
    lua_State* L = Create();
    ASSERT_NE(L, nullptr);
    const struct {
        const char* szName;
        void (*fnPush)(lua_State*);
        const char* szLogged;
    } cases[] = {
        {"nil", [](lua_State* L) { lua_pushnil(L); }, "[LUA ERROR] unknown lua procall error\n"},
        {"text", [](lua_State* L) { lua_pushstring(L, "boom"); }, "[LUA ERROR] boom\n"},
        {"number", [](lua_State* L) { lua_pushinteger(L, 42); }, "[LUA ERROR] 42\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
        lua_pushcfunction(L, [](lua_State* L) { return lua_error(L); });
        c.fnPush(L);
        TEST::CaptureStderr();
        EXPECT_NE(lua_pcall(L, 1, 1, -3), 0);
        std::string strErr = TEST::GetCapturedStderr();
        EXPECT_EQ(strErr.substr(0, std::strlen(c.szLogged)), c.szLogged);
        EXPECT_NE(strErr.find("        --- end of stack"), std::string::npos);
        int nType = lua_type(L, -1);
        c.fnPush(L);
        EXPECT_EQ(nType, lua_type(L, -1));
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_settop(L, 0);
    }
}

// The panic report looks the failing chunk up in the global file system; this one turns that
// look-up into a second panic: a direct call, or (bRaise) a script error with no protection.
class PanickingFS : public TAV::CWinFS {
public:
    PanickingFS() : TAV::CWinFS(nullptr) {}
    bool Exists(const char*) override
    {
        ++s_nLookups;
        lua_State* L = ORB::g_pLuaState;
        lua_pushstring(L, "second");
        if (s_bRaise)
            lua_error(L);
        s_nInnerResult = ORB::LuaPanic(L);
        lua_pop(L, 1);
        return false;
    }
    static inline int s_nLookups = 0;
    static inline int s_nInnerResult = -1;
    static inline bool s_bRaise = false;
};

size_t CountReports(const std::string& strLog)
{
    size_t uCount = 0;
    for (size_t u = strLog.find("[LUA ERROR]"); u != std::string::npos; u = strLog.find("[LUA ERROR]", u + 1))
        ++uCount;
    return uCount;
}

int PanicNow(lua_State* L)
{
    lua_pushstring(L, "first");
    return ORB::LuaPanic(L);
}

TEST_F(luaState, PanicDuringAPanicReturnsAtOnce)
{
    lua_State* L = Create();
    ASSERT_NE(L, nullptr);
    TAV::FS::SetGlobalFS(new PanickingFS);
    PanickingFS::s_nLookups = 0;
    PanickingFS::s_bRaise = false;
    lua_register(L, "panicnow", PanicNow);
    const char* szCode = "panicnow()";
    ASSERT_EQ(luaL_loadbuffer(L, szCode, std::strlen(szCode), "=chunk"), 0);
    TEST::CaptureStderr();
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0);
    std::string strLog = TEST::GetCapturedStderr();
    TAV::FS::SetGlobalFS(nullptr);
    // The nested panic neither reported nor looked anything up; the outer one finished its report.
    EXPECT_EQ(PanickingFS::s_nLookups, 1);
    EXPECT_EQ(PanickingFS::s_nInnerResult, 0);
    EXPECT_EQ(CountReports(strLog), 1u) << strLog;
    EXPECT_EQ(strLog.substr(0, 18), "[LUA ERROR] first\n");
    EXPECT_EQ(strLog.find("second"), std::string::npos);
    EXPECT_EQ(ORB::g_nLuaPanicDepth, 0);

    // The guard is released: the next panic reports again.
    lua_pushstring(L, "third");
    TEST::CaptureStderr();
    EXPECT_EQ(ORB::LuaPanic(L), 0);
    EXPECT_EQ(TEST::GetCapturedStderr().substr(0, 19), "[LUA ERROR] third\n ");
}

// A script error raised with no protection while a panic is being reported: the VM calls the
// panic function again and then ends the process. The inner call must return at once without a
// report of its own, so the process leaves through the VM's failure exit with nothing logged.
TEST_F(luaState, ErrorRaisedWhileReportingAPanicEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            lua_State* L = Create();
            TAV::FS::SetGlobalFS(new PanickingFS);
            PanickingFS::s_bRaise = true;
            lua_register(L, "panicnow", PanicNow);
            const char* szCode = "panicnow()";
            luaL_loadbuffer(L, szCode, std::strlen(szCode), "=chunk");
            lua_call(L, 0, 0);
            std::_Exit(0);
        },
        testing::ExitedWithCode(EXIT_FAILURE), "^$");
}

TEST_F(luaState, CoreGlobalsAndLibraries)
{
    lua_State* L = Create();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(lua_gettop(L), 0);
    ORB::CreatePlatformTable();
    // One result per check: the engine's assert would report a failure and carry on.
    const char* szCode =
        "return math == nil and type(io) == 'table' and type(os) == 'table' and type(utf8) == 'table' and "
        "type(profiler) == 'table',\n"
        "coroutine and table and package and string and debug and lpeg and lfs and true,\n"
        "GetAllocationsCount() == 0 and select('#', LuaDebugAllocator()) == 0,\n"
        "Platform.pc and Platform.goldmaster and Platform.steam and Platform.editor,\n"
        "Platform.developer == false,\n"
        "package.preload['socket.core'] ~= nil,\n"
        "type(table.foreachv) == 'function' and type(table.sortby_field) == 'function',\n"
        "type(set_loadfile_params) == 'function' and type(syntax_error) == 'function' and type(hex_dump) == 'function',\n"
        "debug.getregistry().twofish_cipher == twofish and type(twofish.cipher) == 'function' and "
        "type(debug.getregistry().twofish_key) == 'table'\n";
    ASSERT_EQ(luaL_loadbuffer(L, szCode, std::strlen(szCode), "=globals"), 0);
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_gettop(L), 9);
    for (int i = 1; i <= 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(lua_toboolean(L, i));
    }
}

}  // namespace
