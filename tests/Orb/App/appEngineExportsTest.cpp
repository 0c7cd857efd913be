// Tests of the engine's export tables: each holds its functions at their places in the final lists and registers them as globals in that order.
#include "Orb/App/appEngineExports.h"

#include "support/GlobalOrder.h"
#include "support/LuaTestState.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Names(const luaL_Reg* p)
{
    std::vector<std::string> names;
    for (; p->name; ++p)
        names.push_back(p->name);
    return names;
}

TEST(appEngineExports, TablesKeepTheirFinalOrder)
{
    const struct {
        const char* szTable;
        const luaL_Reg* pFuncs;
        const std::vector<std::string>& final;
        void (*pfnOpen)(lua_State*);
        std::vector<std::string> after;  // globals the opener sets after its table
    } cases[] = {
        {"g_EngineExportFuncs", ORB::g_EngineExportFuncs, TEST::kEngineExportNames, ORB::LuaRegisterEngineExports,
         {"Utf8"}},
        {"g_EntityExportFuncs", ORB::g_EntityExportFuncs, TEST::kEntityExportNames, ORB::LuaRegisterEntityExports, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szTable);
        const std::vector<std::string> names = Names(c.pFuncs);
        EXPECT_FALSE(names.empty());
        EXPECT_TRUE(TEST::IsSubsequence(names, c.final));
        lua_State* L = NewTestLuaState();
        std::vector<std::string> expected = names;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(TEST::RecordGlobalOrder(L, expected, [&] { c.pfnOpen(L); }), expected);
        lua_close(L);
    }
}

}  // namespace
