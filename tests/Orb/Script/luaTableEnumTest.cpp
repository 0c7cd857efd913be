// Tests of the script table enumerators and the value readers used with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/EngineScriptTest.h"
#include "Orb/Script/luaState.h"
#include "Orb/Script/luaTableEnum.h"
#include "Tav/Core/crAlloc.h"

namespace {

// Each test starts with one integer, 99, at stack index 1 and must end at that height. Live
// enumerators occupy slots above it, so a test has to release them and pop its own values before
// TearDown counts.
class luaTableEnum : public TEST::EngineScriptTest {
protected:
    luaTableEnum() : EngineScriptTest(kPlainState) {}
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        // `mixed` has a table and a boolean for the value enumerator to skip. `inherit.k` and
        // `hidden` can be reached only through __index, so they show whether a path lookup honours
        // metatables.
        ASSERT_EQ(luaL_dostring(L,
                      "a = {[2] = {b = {p = 1, q = 'two', r = {}}}, b2 = {z = 3}} "
                      "mixed = {x = {}, y = 5, z = 's', w = true} "
                      "empty = {} "
                      "nested = {one = {}, two = 2, three = {}} "
                      "notable = 5 "
                      "inherit = setmetatable({}, {__index = {k = {}}}) "
                      "setmetatable(_G, {__index = {hidden = {1}}})"),
            0);
        lua_settop(L, 0);
        lua_pushinteger(L, 99);  // something below that must survive
    }
    void TearDown() override
    {
        // Locals of the test body are gone by now, so a height other than 1 means an enumerator or
        // a test left values behind or popped too many.
        EXPECT_EQ(lua_gettop(L), 1);
        EngineScriptTest::TearDown();
    }
};

// "key=value" of every entry the enumerator stops at, in traversal order.
template <class T>
std::string Collect(T& rEnum)
{
    std::string str;
    // A new enumerator already stands on its first entry, so IsValid is asked once and Next only
    // afterwards. Calling Next first would lose an entry.
    for (bool b = rEnum.IsValid(); b; b = rEnum.Next()) {
        str += rEnum.GetKey();
        // The current value is on top of the stack. It must be a table, string or number here,
        // because lua_tostring gives null for other types.
        str += lua_istable(ORB::g_pLuaState, -1) ? "=table " : "=" + std::string(lua_tostring(ORB::g_pLuaState, -1)) + " ";
    }
    return str;
}

TEST_F(luaTableEnum, ValueEnumeratorsByPath)
{
    struct Case {
        const char* szPath;
        bool bOk;
        const char* szEntries;  // in any order: compared as a set of words
    } cases[] = {
        {"a.2.b", true, "p=1 q=two"},
        {"a.b2", true, "z=3"},
        {"mixed", true, "y=5 z=s"},
        {"empty", true, ""},
        {"a.2.b.p", false, ""},
        {"notable", false, ""},
        {"missing.x", false, ""},
        {"hidden", false, ""},
        {"inherit.k", false, ""},
        {"a..b", false, ""},
        {"a.2.", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szPath);
        TAV::RefPtr<ORB::CValueEnum> pEnum;
        const char* szErr = ORB::EnumLuaValues(pEnum, "%s", c.szPath);
        // Success keeps the enumerator's slots on the stack while pEnum lives; a refused path must
        // leave only the 99.
        EXPECT_EQ(lua_gettop(L) > 1, c.bOk);
        if (!c.bOk) {
            EXPECT_EQ(szErr, ORB::g_szErrLuaTableReader);
            EXPECT_EQ(pEnum.Get(), nullptr);
            continue;
        }
        ASSERT_EQ(szErr, nullptr);
        std::string str = Collect(*pEnum);
        std::string strExpected = c.szEntries;
        // Collect ends each entry with a space, so "p=1 q=two" (9 characters) comes back as 10.
        // The equal length rules out extra entries, which the word search below would miss.
        EXPECT_EQ(str.size(), strExpected.empty() ? 0 : strExpected.size() + 1) << str;
        for (size_t u = 0; u < strExpected.size();) {
            size_t uEnd = strExpected.find(' ', u);
            std::string strWord = strExpected.substr(u, uEnd == std::string::npos ? std::string::npos : uEnd - u);
            // The added space stops "p=1" from matching the start of "p=12".
            EXPECT_NE(str.find(strWord + " "), std::string::npos) << str;
            u = uEnd == std::string::npos ? strExpected.size() : uEnd + 1;
        }
        EXPECT_FALSE(pEnum->Next());
        EXPECT_FALSE(pEnum->IsValid());
    }
}

TEST_F(luaTableEnum, LongPathsAreRefused)
{
    TAV::RefPtr<ORB::CValueEnum> pEnum;
    std::string strLong(300, 'a');
    EXPECT_EQ(ORB::EnumLuaValues(pEnum, "%s", strLong.c_str()), ORB::g_szErrLuaTableReader);
    // "a." and 254 letters make 256 characters, one more than a 256-byte buffer holds with its
    // terminator, though each component is short enough alone.
    EXPECT_EQ(ORB::EnumLuaValues(pEnum, "a.%s", std::string(254, 'b').c_str()), ORB::g_szErrLuaTableReader);
    char szComponent[256];
    bool bTooLong = false;
    EXPECT_EQ(ORB::SplitLuaPathComponent(strLong.c_str(), szComponent, bTooLong), nullptr);
    EXPECT_TRUE(bTooLong);
    // A component that is too long is still cut to 255 characters and terminated.
    EXPECT_EQ(std::strlen(szComponent), 255u);
}

TEST_F(luaTableEnum, TableEnumeratorNestsAndRestoresTheStack)
{
    TAV::RefPtr<ORB::CTableEnum> pTables;
    ASSERT_EQ(ORB::EnumLuaTables(pTables, "%s", "nested"), nullptr);
    int nTables = 0;
    for (bool b = pTables->IsValid(); b; b = pTables->Next()) {
        ++nTables;
        std::string strKey = pTables->GetKey();
        EXPECT_TRUE(strKey == "one" || strKey == "three") << strKey;
        int nHeight = lua_gettop(L);
        {
            // The inner enumerator works on the table that the outer one left on top. Its scope
            // closes before the height check and the outer Next, which needs its own slots on top
            // again.
            TAV::RefPtr<ORB::CValueEnum> pInner;
            ASSERT_EQ(ORB::EnumLuaValuesOnTop(pInner), nullptr);
            // An empty table is no error: the enumerator exists but has no entry.
            EXPECT_FALSE(pInner->IsValid());
        }
        EXPECT_EQ(lua_gettop(L), nHeight);
    }
    EXPECT_EQ(nTables, 2);
    pTables = nullptr;
    EXPECT_EQ(lua_gettop(L), 1);

    lua_pushinteger(L, 3);
    TAV::RefPtr<ORB::CValueEnum> pValues;
    EXPECT_EQ(ORB::EnumLuaValuesOnTop(pValues), ORB::g_szErrLuaTableReader);
    EXPECT_EQ(pValues.Get(), nullptr);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_pop(L, 1);
}

TEST_F(luaTableEnum, KeysAsText)
{
    struct Case {
        const char* szTable;
        const char* szKey;
    } cases[] = {{"return {[true] = 1}", ""}, {"return {[7] = 1}", "7"}, {"return {[-3] = 'x'}", "-3"}, {"return {k = 1}", "k"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szTable);
        ASSERT_EQ(luaL_dostring(L, c.szTable), 0);
        {
            TAV::RefPtr<ORB::CValueEnum> pEnum;
            ASSERT_EQ(ORB::EnumLuaValuesOnTop(pEnum), nullptr);
            ASSERT_TRUE(pEnum->IsValid());
            EXPECT_STREQ(pEnum->GetKey(), c.szKey);
        }
        // The pop comes after the enumerator's scope; earlier it would take a slot the enumerator
        // still uses.
        lua_pop(L, 1);
    }
}

TEST_F(luaTableEnum, IntAndStringReaders)
{
    struct Case {
        const char* szValue;
        const char* szErr;
        int32_t nValue;
        const char* szText;
    } cases[] = {
        {"return '0x1F'", nullptr, 31, "0x1F"},
        {"return '12abc'", nullptr, 12, "12abc"},
        {"return -5", nullptr, -5, "-5"},
        {"return 42", nullptr, 42, "42"},
        {"return '0xZ'", nullptr, 0, "0xZ"},
        {"return true", ORB::g_szErrLuaTableReader, 0, ""},
        {"return {}", ORB::g_szErrLuaTableReader, 0, ""},
        {"return 'abc'", ORB::g_szErrLuaTableReader, 0, "abc"},
        {"return ''", ORB::g_szErrLuaTableReader, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szValue);
        ASSERT_EQ(luaL_dostring(L, c.szValue), 0);
        // Starting from 77 shows that a refused read also writes the result, setting it to 0.
        int32_t nValue = 77;
        EXPECT_EQ(ORB::LuaPeekInt(nValue), c.szErr);
        EXPECT_EQ(nValue, c.nValue);
        EXPECT_EQ(lua_gettop(L), 2);
        char* szText = ORB::LuaPeekString();
        EXPECT_STREQ(szText, c.szText);
        // The caller owns the returned text and frees it, even when it is empty because the value
        // is a boolean or a table.
        TAV::MemFree(szText);
        EXPECT_EQ(lua_gettop(L), 2);
        szText = ORB::LuaPopString(1);
        TAV::MemFree(szText);
        EXPECT_EQ(lua_gettop(L), 1);
    }
}

}  // namespace
