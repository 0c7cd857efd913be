// Tests of saving and loading script values: bytes, round trips, refused saves and coroutines, clean-up.
#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Orb/Script/luaPersist.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "lauxlib.h"
#include "lua.h"
#include "lfunc.h"
#include "lobject.h"
#include "lstate.h"
#include "support/EngineScriptTest.h"
#include "support/ScriptRaise.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kSetup = R"(
__error_table__ = {}
function __empty_function__() end
savePerms = setmetatable({}, {__index = __indexSavePermanents})
savePerms[coroutine.yield] = "yield"
loadPerms = setmetatable({yield = coroutine.yield}, {__index = __indexLoadPermanents})
function GetLuaSaveGameData() return savePerms, root end
function GetLuaLoadGamePermanents() return loadPerms end
loadCalls = 0
function LuaLoadGameData(v) loaded = v; loadCalls = loadCalls + 1 end
)";

// makeud(text, mt): a userdata holding the bytes of text, with metatable mt.
int MakeUserdata(lua_State* L)
{
    size_t uLen = 0;
    const char* sz = luaL_checklstring(L, 1, &uLen);
    void* p = lua_newuserdata(L, uLen);
    memcpy(p, sz, uLen);
    lua_pushvalue(L, 2);
    lua_setmetatable(L, -2);
    return 1;
}

// udbytes(u): the bytes a userdata holds, as a string.
int UserdataBytes(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TUSERDATA);
    lua_pushlstring(L, static_cast<const char*>(lua_touserdata(L, 1)), lua_objlen(L, 1));
    return 1;
}

// A custom __write: the userdata's size and bytes, through the stream it is given.
int WriteUserdata(lua_State* L)
{
    auto* pStream = static_cast<TAV::IPersistStream*>(lua_touserdata(L, 2));
    uint32_t uSize = uint32_t(lua_objlen(L, 1));
    if (pStream->Persist(uSize) || pStream->PersistRaw(lua_touserdata(L, 1), uSize))
        luaL_error(L, "stream refused the userdata");
    return 0;
}

// The matching __read: a new userdata with the global customMeta as its metatable.
int ReadUserdata(lua_State* L)
{
    auto* pStream = static_cast<TAV::IPersistStream*>(lua_touserdata(L, 1));
    uint32_t uSize = 0;
    if (pStream->Persist(uSize) || uSize > 4096)
        luaL_error(L, "bad userdata size");
    void* p = lua_newuserdata(L, uSize);
    if (pStream->PersistRaw(p, uSize))
        luaL_error(L, "stream cut inside the userdata");
    lua_getglobal(L, "customMeta");
    lua_setmetatable(L, -2);
    return 1;
}

class luaPersist : public TEST::EngineScriptTest
{
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        TEST::RegisterRaise(L);
        ORB::OpenPermanentsLib(L);
        lua_register(L, "makeud", MakeUserdata);
        lua_register(L, "udbytes", UserdataBytes);
        lua_register(L, "writeud", WriteUserdata);
        lua_register(L, "readud", ReadUserdata);
        Run(kSetup);
    }

    std::string Run(const std::string& strCode)
    {
        if (luaL_dostring(L, strCode.c_str()) != 0) {
            std::string strErr = lua_tostring(L, -1);
            lua_settop(L, 0);
            ADD_FAILURE() << strErr;
            return strErr;
        }
        std::string strOut = lua_gettop(L) ? luaL_optstring(L, -1, "") : "";
        lua_settop(L, 0);
        return strOut;
    }
    // Saves the global root; returns the script part's bytes (after the stream header).
    Bytes Save(const char** pszErr = nullptr)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 256);
        {
            TAV::RefPtr<TAV::IPersistStream> pStream;
            EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("svgm"), 14),
                      nullptr);
            const char* szErr = ORB::SaveLuaGameData(pStream.Get());
            if (pszErr)
                *pszErr = szErr;
            else
                EXPECT_EQ(szErr, nullptr);
        }
        const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
        return Bytes(p + 12, p + pBlock->GetSize());
    }
    const char* Load(const Bytes& data)
    {
        Bytes all = {0x6D, 0x67, 0x76, 0x73, 14, 0, 0, 0, 1, 0, 0, 0};
        all.insert(all.end(), data.begin(), data.end());
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateStaticMemBlock(pBlock, all.data(), uint32_t(all.size()));
        TAV::RefPtr<TAV::IPersistStream> pStream;
        EXPECT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("svgm")), nullptr);
        return ORB::LoadLuaGameData(pStream.Get());
    }
    // The state between operations: collector running, no reference table, empty stack.
    void ExpectClean()
    {
        EXPECT_LT(G(L)->GCthreshold, MAX_LUMEM);
        lua_getfield(L, LUA_REGISTRYINDEX, "pluto_reftbl");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
        EXPECT_EQ(lua_gettop(L), 0);
    }
};

TEST(luaPersistFormat, PackedIntegers)
{
    struct Case
    {
        int32_t n;
        Bytes bytes;
    } cases[] = {
        {0, {0x11}},
        {1, {0x12}},
        {2, {0x14}},
        {-1, {0x13}},
        {3, {0x15, 0x03}},
        {255, {0x15, 0xFF}},
        {-2, {0x16, 0xFE}},
        {-256, {0x16, 0x00}},
        {256, {0x17, 0x00, 0x01}},
        {300, {0x17, 0x2C, 0x01}},
        {-257, {0x17, 0xFF, 0xFE}},
        {-32768, {0x17, 0x00, 0x80}},
        {70000, {0x18, 0x70, 0x11, 0x01, 0x00}},
        {INT32_MIN, {0x18, 0x00, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        uint8_t buf[5];
        uint32_t uLen = ORB::PackInteger(buf, 1, c.n);
        EXPECT_EQ(Bytes(buf, buf + uLen), c.bytes);
    }
}

TEST_F(luaPersist, WrittenBytes)
{
    struct Case
    {
        const char* szRoot;
        Bytes bytes;
    } cases[] = {
        {"root = 5", {0x4C, 0x55, 0x41, 0x00, 0x15, 0x05}},
        {"root = {10, 20, x = true}",
         {0x4C, 0x55, 0x41, 0x00, 0x54, 0x01, 0x15, 0x0A, 0x15, 0x14, 0x22, 0x78, 0x02, 0x01}},
        {"root = {} root[1] = root", {0x4C, 0x55, 0x41, 0x00, 0x52, 0x01, 0x32, 0x01}},
        {"root = {'a', ['1'] = 0}",
         {0x4C, 0x55, 0x41, 0x00, 0x52, 0x01, 0x22, 0x61, 0x22, 0x31, 0x11, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szRoot);
        Run(c.szRoot);
        EXPECT_EQ(Save(), c.bytes);
        ExpectClean();
    }
}

TEST_F(luaPersist, RoundTrips)
{
    struct Case
    {
        const char* szBuild;  // sets root
        const char* szCheck;  // returns a text about loaded
        const char* szExpected;
    } cases[] = {
        {"root = {1, 'two', {x = -70000}, n = 'two'}",
         "return loaded[1] .. loaded[2] .. loaded[3].x .. tostring(loaded[2] == loaded.n)",
         "1two-70000true"},
        {"root = {} root.self = root root.list = {root, root}",
         "return tostring(loaded.self == loaded and loaded.list[2] == loaded)", "true"},
        {"local n = 0 local function inc() n = n + 1 return n end "
         "local function get() return n end root = {inc = inc, get = get}",
         "loaded.inc() loaded.inc() return tostring(loaded.get())", "2"},
        {"local mt = {__index = function(t, k) return k .. '!' end} root = setmetatable({}, mt)",
         "return loaded.hey", "hey!"},
        {"local t = setmetatable({}, {__persist = function(t) return function() return 'rebuilt' end end}) "
         "root = {t, t}",
         "return loaded[1] .. tostring(loaded[1] == loaded[2])", "rebuilttrue"},
        {"root = {print = print}",
         "return debug.getinfo(loaded.print).what .. #__error_table__", "main1"},
        {"local u = newproxy(true) getmetatable(u).__persist = false root = {u}",
         "return tostring(loaded[1]['pluto fake value'])", "true"},
        // A native function comes back as a copy of __empty_function__ (written by value, so
        // not the global itself and without its definition line), the same copy for
        // every occurrence of one native function.
        {"function __empty_function__() return 'empty' end root = {p = print, q = print}",
         "return loaded.p() .. tostring(loaded.p == loaded.q) .. tostring(debug.getinfo(loaded.p).what)",
         "emptytruemain"},
        {"root = {makeud('a\\0b', {__persist = true, name = 'raw'})}",
         "local u = loaded[1] return udbytes(u) .. getmetatable(u).name .. #udbytes(u)",
         "a\0braw3"},
        {"customMeta = {__persist = 'custom', __write = writeud, __read = readud} "
         "savePerms[customMeta] = 'customMeta' loadPerms.customMeta = customMeta "
         "local u = makeud('xyz', customMeta) root = {u, u, makeud('', customMeta)}",
         "return udbytes(loaded[1]) .. tostring(loaded[1] == loaded[2]) .. '[' .. udbytes(loaded[3]) .. ']' "
         ".. tostring(getmetatable(loaded[1]) == customMeta)",
         "xyztrue[]true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szBuild);
        Run("__error_table__ = {}");
        Run(c.szBuild);
        Bytes data = Save();
        Run("root = nil loaded = nil collectgarbage()");
        EXPECT_EQ(Load(data), nullptr) << TAV::GetThreadErrorText();
        ExpectClean();
        EXPECT_EQ(Run(c.szCheck), c.szExpected);
    }
}

TEST_F(luaPersist, ValuesThatCannotBeWrittenGoToTheErrorTable)
{
    struct Case
    {
        const char* szRoot;
        const char* szMessage;
    } cases[] = {
        {"root = {print}", "Attempt to persist a C function"},
        {"root = newproxy(false)", "userdata without a metatable cannot be persisted"},
        {"local u = newproxy(true) getmetatable(u).__persist = false root = u",
         "userdata __persist meta-method can be a function or true"},
        {"root = setmetatable({}, {__persist = 1})",
         "__persist meta-method of a table is not a function"},
        {"root = setmetatable({}, {__persist = function() return 1 end})",
         "__persist meta-method did not return a function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szRoot);
        Run("__error_table__ = {}");
        Run(c.szRoot);
        Save();
        EXPECT_EQ(Run("return #__error_table__ .. ' ' .. __error_table__[1].error"),
                  std::string("1 ") + c.szMessage);
    }
}

// Points and boxes, alone and in a table: a game that gives their metatables no way to be
// written finds each loss in __error_table__, made by the save when the game has none, and
// placeholders loaded; one that marks them raw bytes and saves the metatables as permanents gets
// working points and boxes back.
TEST_F(luaPersist, PointsAndBoxesComeBackOrTheirLossIsRecorded)
{
    ORB::OpenPointLib(L);
    ORB::OpenBoxLib(L);
    const char* const kKeep =
        "for name, v in pairs({point = point(0, 0), box = box(0, 0, 1, 1)}) do "
        "local mt = getmetatable(v) mt.__persist = true "
        "savePerms[mt] = 'meta:' .. name loadPerms['meta:' .. name] = mt end";
    const struct {
        const char* szRoot;
        bool bKept;
        const char* szCheck;
        const char* szExpected;
    } cases[] = {
        {"root = point(1, 2, 3)", false, "return tostring(loaded['pluto fake value'])", "true"},
        {"root = box(1, 2, 3, 4, 5, 6)", false, "return tostring(loaded['pluto fake value'])", "true"},
        {"root = {p = point(1, 2), b = box(1, 2, 3, 4)}", false,
         "return tostring(loaded.p['pluto fake value']) .. tostring(loaded.b['pluto fake value'])", "truetrue"},
        {"root = point(1, 2, 3)", true, "return tostring(loaded:x() + loaded:y() + loaded:z())", "6"},
        {"root = box(1, 2, 3, 4, 5, 6)", true, "return tostring(loaded:minx() + loaded:maxz())", "7"},
        {"local p = point(1, 2) root = {p = p, q = p, b = box(p, point(5, 7))}", true,
         "return tostring(loaded.p) .. tostring(loaded.p == loaded.q) .. loaded.b:maxy() .. tostring(loaded.b:min() == loaded.p)",
         "(1, 2)true7true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szRoot);
        Run("__error_table__ = nil");
        if (c.bKept)
            Run(kKeep);
        Run(c.szRoot);
        const Bytes data = Save();
        const std::string strLosses = Run(
            "local t = {} for _, e in ipairs(__error_table__ or {}) do t[#t + 1] = e.error end "
            "return #t == 0 and 'none' or table.concat(t, '|')");
        if (c.bKept) {
            EXPECT_EQ(strLosses, "none");
        } else {
            const bool bTwo = std::strchr(c.szRoot, '{') != nullptr;
            const std::string strOne = "userdata __persist meta-method can be a function or true";
            EXPECT_EQ(strLosses, bTwo ? strOne + "|" + strOne : strOne);
        }
        Run("root = nil loaded = nil collectgarbage()");
        EXPECT_EQ(Load(data), nullptr) << TAV::GetThreadErrorText();
        EXPECT_EQ(Run(c.szCheck), c.szExpected);
        Run("for _, v in ipairs({point(0, 0), box(0, 0, 1, 1)}) do getmetatable(v).__persist = nil end");
    }
}

TEST_F(luaPersist, SuspendedCoroutineResumesAfterLoad)
{
    const char* szCode = R"(
        local shared = 100
        local co = coroutine.create(function(a)
            local sum = a
            for i = 1, 3 do
                local got = coroutine.yield(sum + shared)
                sum = sum + got
            end
            return 'done', sum
        end)
        local bump = function() shared = shared + 1 end
        coroutine.resume(co, 5)
        root = {co = co, bump = bump}
    )";
    // A resumed copy goes on where the saved one stopped: resumed with 7, then bump, then 8.
    Run(szCode);
    std::string strExpected = Run(
        "local r = {} local _, v = coroutine.resume(root.co, 7) r[#r + 1] = v root.bump() "
        "_, v = coroutine.resume(root.co, 8) r[#r + 1] = v "
        "local _, d, s = coroutine.resume(root.co, 9) r[#r + 1] = d .. s return table.concat(r, ',')");
    EXPECT_EQ(strExpected, "112,121,done29");

    Run(szCode);
    Bytes data = Save();
    Run("root = nil collectgarbage()");
    ASSERT_EQ(Load(data), nullptr) << TAV::GetThreadErrorText();
    EXPECT_EQ(Run("local r = {} local _, v = coroutine.resume(loaded.co, 7) r[#r + 1] = v "
                  "loaded.bump() _, v = coroutine.resume(loaded.co, 8) r[#r + 1] = v "
                  "local _, d, s = coroutine.resume(loaded.co, 9) r[#r + 1] = d .. s "
                  "return table.concat(r, ',') .. coroutine.status(loaded.co)"),
              strExpected + "dead");
}

TEST_F(luaPersist, RefusedLoadsReachNoScript)
{
    Run("root = {1, 2, {3}, function(x) return x + 1 end}");
    Bytes good = Save();
    Bytes badCode = good;
    struct Case
    {
        const char* szName;
        Bytes data;
        const char* szExpected;
    } cases[] = {
        {"wrong tag", {0x4C, 0x55, 0x42, 0x00, 0x15, 0x05}, TAV::g_szErrInvalidFormat},
        {"size code 0", {0x4C, 0x55, 0x41, 0x00, 0x10}, TAV::g_szErrInvalidFormat},
        {"size code 9", {0x4C, 0x55, 0x41, 0x00, 0x19}, TAV::g_szErrInvalidFormat},
        {"reference before its object", {0x4C, 0x55, 0x41, 0x00, 0x32, 0x01}, TAV::g_szErrInvalidFormat},
        {"upvalue as a value", {0x4C, 0x55, 0x41, 0x00, 0x60, 0x01}, TAV::g_szErrInvalidFormat},
        {"missing permanent", {0x4C, 0x55, 0x41, 0x00, 0xC2, 0x71}, TAV::g_szErrInvalidFormat},
        {"negative table length", {0x4C, 0x55, 0x41, 0x00, 0x53, 0x01, 0x01}, TAV::g_szErrInvalidFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Run("loadCalls = 0");
        EXPECT_EQ(Load(c.data), c.szExpected);
        ExpectClean();
        EXPECT_EQ(Run("return loadCalls"), "0");
    }
    // Every cut of a good save fails with a stream error, never as success.
    for (size_t n = 4; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        Run("loadCalls = 0");
        EXPECT_NE(Load(Bytes(good.begin(), good.begin() + long(n))), nullptr);
        ExpectClean();
        EXPECT_EQ(Run("return loadCalls"), "0");
    }
}

// Raw bytes come back as a userdata only under a metatable that persists raw bytes itself: the
// same bytes under another type's metatable (one whose data is a pointer) are refused.
TEST_F(luaPersist, RawUserdataNeedsAMetatableThatSavesRawBytes)
{
    Run("rawMeta = {__persist = true} savePerms[rawMeta] = 'meta' "
        "root = {makeud('\\1\\2\\3\\4\\5\\6\\7\\8', rawMeta)}");
    const Bytes saved = Save();
    const struct {
        const char* szMeta;
        const char* szExpected;
    } cases[] = {
        {"{__persist = true}", nullptr},
        {"{__persist = 'custom', __read = readud}", TAV::g_szErrInvalidFormat},
        {"{}", TAV::g_szErrInvalidFormat},
        {"{__persist = 1}", TAV::g_szErrInvalidFormat},
        {"setmetatable({}, {__index = {__persist = true}})", TAV::g_szErrInvalidFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szMeta);
        Run(std::string("loadPerms.meta = ") + c.szMeta + " loadCalls = 0 loaded = nil");
        EXPECT_EQ(Load(saved), c.szExpected);
        ExpectClean();
        EXPECT_EQ(Run("return loadCalls"), c.szExpected ? "0" : "1");
        if (!c.szExpected) {
            EXPECT_EQ(Run("return udbytes(loaded[1]) == '\\1\\2\\3\\4\\5\\6\\7\\8' "
                          "and getmetatable(loaded[1]) == loadPerms.meta and 'same' or 'differs'"),
                      "same");
        }
    }
}

// The packed integers of a sequence of numbers, as the saved data holds them.
Bytes PackedInts(std::initializer_list<int32_t> values)
{
    Bytes out;
    for (int32_t n : values) {
        uint8_t buf[5];
        out.insert(out.end(), buf, buf + ORB::PackInteger(buf, 1, n));
    }
    return out;
}

// The call frames of a suspended coroutine are checked against its stack and code before it is
// installed: a save patched inside its frames is refused like any other bad data.
TEST_F(luaPersist, RefusedCoroutineFramesReachNoScript)
{
    Run(R"(
        local co = coroutine.create(function(a)
            local x = a
            local get = function() return x end
            coroutine.yield(get)
            return x
        end)
        coroutine.resume(co, 5)
        root = co
    )");
    lua_getglobal(L, "root");
    lua_State* co = lua_tothread(L, -1);
    ASSERT_NE(co, nullptr);
    lua_pop(L, 1);
    // Frames: the outermost, the script function, the yield. The upvalue x is still open.
    ASSERT_EQ(co->ci - co->base_ci, 2);
    ASSERT_NE(co->openupval, nullptr);
    const int32_t nSlots = int32_t(co->top - co->stack);
    struct Frame
    {
        int32_t nBase, nFunc, nTop, nResults, nPc;
    };
    std::vector<Frame> frames;
    for (CallInfo* ci = co->base_ci; ci <= co->ci; ++ci) {
        bool bLua = ci != co->base_ci && ci != co->ci;
        frames.push_back({int32_t(ci->base - co->stack), int32_t(ci->func - co->stack),
                          int32_t(ci->top - co->stack), ci == co->base_ci ? 0 : ci->nresults,
                          bLua ? int32_t(ci->savedpc - clvalue(ci->func)->l.p->code) : 0});
    }
    const int32_t nUpSlot = int32_t(gco2uv(co->openupval)->v - co->stack);
    // Read now: the coroutine is collected once root is cleared, and its memory used again.
    const int32_t nCoBase = int32_t(co->base - co->stack);
    auto encode = [&](const std::vector<Frame>& fs) {
        Bytes out = PackedInts({int32_t(fs.size())});
        for (const Frame& f : fs) {
            Bytes b = PackedInts({f.nBase, f.nFunc, f.nTop, f.nResults, f.nPc});
            out.insert(out.end(), b.begin(), b.end());
        }
        Bytes state = PackedInts({LUA_YIELD, nCoBase, nSlots, 0});
        out.insert(out.end(), state.begin(), state.end());
        return out;
    };

    Bytes good = Save();
    const Bytes frameBytes = encode(frames);
    auto itFrames = std::find_end(good.begin(), good.end(), frameBytes.begin(), frameBytes.end());
    ASSERT_NE(itFrames, good.end());
    Bytes upTail = PackedInts({nUpSlot});
    upTail.push_back(0x01);
    ASSERT_TRUE(std::equal(upTail.rbegin(), upTail.rend(), good.rbegin()));
    Run("root = nil loaded = nil loadCalls = 0");
    ASSERT_EQ(Load(good), nullptr) << TAV::GetThreadErrorText();
    EXPECT_EQ(Run("local ok, v = coroutine.resume(loaded) return tostring(ok) .. v"), "true5");

    // Replaces the frames of the good save.
    auto withFrames = [&](const std::vector<Frame>& fs) {
        Bytes out(good.begin(), itFrames);
        Bytes mid = encode(fs);
        out.insert(out.end(), mid.begin(), mid.end());
        out.insert(out.end(), itFrames + long(frameBytes.size()), good.end());
        return out;
    };
    std::vector<Frame> badBase = frames;
    badBase[1].nBase = badBase[1].nFunc;
    std::vector<Frame> baseBeyond = frames;
    baseBeyond[1].nBase = nSlots + 50;
    std::vector<Frame> pcPast = frames;
    pcPast[1].nPc = 10000;
    std::vector<Frame> pcZero = frames;
    pcZero[1].nPc = 0;
    Bytes upBeyond(good.begin(), good.end() - long(upTail.size()));
    Bytes upSlot = PackedInts({nSlots + 3});
    upBeyond.insert(upBeyond.end(), upSlot.begin(), upSlot.end());
    upBeyond.push_back(0x01);

    struct Case
    {
        const char* szName;
        Bytes data;
        const char* szDetail;
    } cases[] = {
        {"frame base on its function", withFrames(badBase), "call frame 1"},
        {"frame base beyond the stack", withFrames(baseBeyond), "call frame 1"},
        {"pc past the code", withFrames(pcPast), "call frame 1"},
        {"pc before the code", withFrames(pcZero), "call frame 1"},
        {"open upvalue beyond the stack", upBeyond, "open upvalue 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Run("loadCalls = 0");
        EXPECT_EQ(Load(c.data), TAV::g_szErrInvalidFormat);
        EXPECT_NE(strstr(TAV::GetThreadErrorText(), c.szDetail), nullptr) << TAV::GetThreadErrorText();
        ExpectClean();
        EXPECT_EQ(Run("return loadCalls"), "0");
    }
}

TEST_F(luaPersist, BytecodeIsVerified)
{
    // A function whose only instruction is a return; its prototype is then given a register
    // beyond its stack size.
    Run("root = function() end");
    Bytes good = Save();
    EXPECT_EQ(Load(good), nullptr);
    // Layout: tag, 0x81 (no upvalues), 0xA1 (no constants), 0x11 (no protos), 0x12 (1 word).
    ASSERT_GE(good.size(), 13u);
    ASSERT_EQ(Bytes(good.begin() + 4, good.begin() + 8), (Bytes{0x81, 0xA1, 0x11, 0x12}));
    Bytes bad = good;
    // RETURN with A = 200: outside a stack of 2 slots.
    uint32_t uInstr = 0x1E | (200u << 6) | (1u << 23);
    memcpy(bad.data() + 8, &uInstr, 4);
    Run("loadCalls = 0");
    EXPECT_EQ(Load(bad), TAV::g_szErrInvalidFormat);
    EXPECT_EQ(Run("return loadCalls"), "0");
    ExpectClean();
}

TEST_F(luaPersist, FailingScriptsFailAndCleanUp)
{
    struct Case
    {
        const char* szSetup;
        bool bSave;  // the failure happens while saving, else while loading
    } cases[] = {
        {"function GetLuaSaveGameData() raise('no') end", true},
        {"GetLuaSaveGameData = nil", true},
        {"root = setmetatable({}, {__persist = function() raise('inside') end})", true},
        {"root = {} savePerms[root] = {}", true},
        {"function GetLuaLoadGamePermanents() raise('no') end", false},
        {"function LuaLoadGameData() raise('no') end", false},
        {"LuaLoadGameData = nil", false},
        {"root = setmetatable({}, {__persist = function() return function() raise('x') end end})",
         false},
        {"local mt = {__persist = 'custom', __write = function() raise('w') end} "
         "savePerms[mt] = 'm' root = makeud('abc', mt)",
         true},
        {"local mt = {__persist = 'custom', __write = writeud} savePerms[mt] = 'm' "
         "loadPerms.m = {__read = function() raise('r') end} root = {makeud('abc', mt)}",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szSetup);
        Run(kSetup);
        Run("root = 1");
        Run(c.szSetup);
        const char* szErr = nullptr;
        TEST::CaptureStderr();
        Bytes data = Save(&szErr);
        std::string strLog = TEST::GetCapturedStderr();
        ExpectClean();
        if (c.bSave) {
            EXPECT_EQ(szErr, TAV::g_szErrFailed);
            EXPECT_EQ(strLog.rfind("[LUA ERROR] ", 0), 0u) << strLog;
            continue;
        }
        EXPECT_EQ(szErr, nullptr);
        EXPECT_EQ(strLog, "");
        TEST::CaptureStderr();
        EXPECT_EQ(Load(data), TAV::g_szErrFailed);
        strLog = TEST::GetCapturedStderr();
        EXPECT_EQ(strLog.rfind("[LUA ERROR] ", 0), 0u) << strLog;
        ExpectClean();
    }
}

} // namespace
