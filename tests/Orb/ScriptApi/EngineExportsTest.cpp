// Tests of the engine's export tables: each holds its functions at their places in the final lists and registers them as globals in that order; the engine opener's constants and error texts.
#include "Orb/ScriptApi/EngineExports.h"

#include "support/GlobalOrder.h"
#include "support/LuaTestState.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Names(const luaL_Reg* p)
{
    std::vector<std::string> names;
    // The table ends at the entry with a null name; without that entry the loop would run past the
    // array.
    for (; p->name; ++p)
        names.push_back(p->name);
    return names;
}

struct TableCase {
    const char* szTable;
    const luaL_Reg* pFuncs;
    // This is a reference, so the name list must outlive the case.
    const std::vector<std::string>& final;
    void (*pfnOpen)(lua_State*);
    // The globals the opener sets after the table's functions.
    std::vector<std::string> after;
};

// Made on first use: as an array at namespace scope, its second case read as zeros in the g++
// release build.
const std::vector<TableCase>& Tables()
{
    static const std::vector<TableCase> s_Tables = {
        {"g_EngineExportFuncs", ORB::g_EngineExportFuncs, TEST::kEngineExportNames, ORB::LuaRegisterEngineExports,
         {"Utf8", "IsFolderUnpacked", "SplitPath", "const", "Error"}},
        {"g_EntityExportFuncs", ORB::g_EntityExportFuncs, TEST::kEntityExportNames, ORB::LuaRegisterEntityExports, {}},
    };
    return s_Tables;
}

TEST(EngineExports, TablesKeepTheirFinalOrder)
{
    for (const TableCase& c : Tables()) {
        SCOPED_TRACE(c.szTable);
        const std::vector<std::string> names = Names(c.pFuncs);
        EXPECT_FALSE(names.empty());
        // A subsequence may have gaps, so this checks relative order only; TablesHoldEveryEntry
        // demands the complete list.
        EXPECT_TRUE(TEST::IsSubsequence(names, c.final));
        // The opener registers the table first and its own globals afterwards, so the expected
        // order is the two lists joined.
        std::vector<std::string> expected = names;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        // A new state for each table keeps the globals of one opener out of the other's record.
        lua_State* L = NewTestLuaState();
        EXPECT_EQ(TEST::RecordGlobalOrder(L, expected, [&] { c.pfnOpen(L); }), expected);
        lua_close(L);
    }
}

TEST(EngineExports, TablesHoldEveryEntry)
{
    // The fixed counts catch a name that was removed from both the table and its expected list,
    // which the comparison below would accept.
    EXPECT_EQ(TEST::kEngineExportNames.size(), 136u);
    EXPECT_EQ(TEST::kEntityExportNames.size(), 91u);
    for (const TableCase& c : Tables()) {
        SCOPED_TRACE(c.szTable);
        EXPECT_EQ(Names(c.pFuncs), c.final);
    }
}

TEST(EngineExports, ConstantsAndErrorTexts)
{
    lua_State* L = NewTestLuaState();
    // The recordings are nested so that a single run of the opener is watched for both the const
    // and the Error table.
    const std::vector<std::string> consts = TEST::RecordTableOrder(L, "const", [&] {
        EXPECT_EQ(TEST::RecordTableOrder(L, "Error", [&] { ORB::LuaRegisterEngineExports(L); }),
                  (std::vector<std::string>{"DiskFull", "FileCorrupt", "InvalidFormat", "NotReady", "NoSuchUser",
                                            "NoDevice", "NotFound", "PathNotFound", "InvalidAchievement",
                                            "LiveConnection"}));
    });
    EXPECT_EQ(consts, (std::vector<std::string>{"sibmAdd", "sibmMul", "sibmPremul", "ptLineList", "ptLineStrip",
                                                "ptTriList", "ptTriStrip", "ptPointList"}));
    // The chunk leaves its eight results at stack places 1 to 8, where the loop reads them. Their
    // order follows this return statement, not the creation order checked above.
    ASSERT_EQ(luaL_dostring(L, "return const.sibmAdd, const.sibmMul, const.sibmPremul, const.ptTriList, "
                               "const.ptTriStrip, const.ptLineList, const.ptLineStrip, const.ptPointList"),
              0);
    // Stack places count from 1 and the array from 0: place 4 is ptTriList and is compared with
    // nExpected[3], which is 0.
    for (int i = 1, nExpected[] = {1, 0, 2, 0, 1, 2, 3, 4}; i <= 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lua_tointeger(L, i), nExpected[i - 1]);
    }
    lua_settop(L, 0);
    const std::pair<const char*, const char*> texts[] = {
        {"DiskFull", "Disk Full"},
        {"FileCorrupt", "File is corrupt"},
        {"InvalidFormat", "Invalid Format"},
        {"NotReady", "Not Ready"},
        {"NoSuchUser", "No such user"},
        {"NoDevice", "Storage disconnected"},
        {"NotFound", "File Not Found"},
        {"PathNotFound", "Path Not Found"},
        {"InvalidAchievement", "Invalid achievement"},
        {"LiveConnection", "LIVE disconnected"},
    };
    // The Error table stays on the stack through the loop. Each pass pushes one text and pops it,
    // so index -1 is the table again for the next lookup.
    lua_getglobal(L, "Error");
    for (const auto& [szName, szText] : texts) {
        SCOPED_TRACE(szName);
        lua_getfield(L, -1, szName);
        // A missing field gives a null pointer here, which EXPECT_STREQ reports as a mismatch
        // instead of reading through it.
        EXPECT_STREQ(lua_tostring(L, -1), szText);
        lua_pop(L, 1);
    }
    lua_close(L);
}

}  // namespace
