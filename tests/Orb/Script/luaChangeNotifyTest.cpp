// Tests of the script side of file-change notifications: CNSMonitor, CNSProcess, FileSystemChanged and the setting.
#include "Orb/Script/luaChangeNotify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "support/EngineScriptTest.h"
#include "support/TempFolder.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"

using namespace ORB;

namespace {

class luaChangeNotify : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        // Both files exist before monitoring starts, so that changing one and removing the other
        // are reported as such; the one in w/sub shows that subfolders are watched.
        m_dir.WriteFile("w/sub/a.txt", "a");
        m_dir.WriteFile("w/b.txt", "b");
        MountFolder(m_dir);
        EngineScriptTest::SetUp();
        OpenLuaVarLib(L);
        OpenChangeNotifyLib(L);
        // Changes are recorded before the function raises, so the entry for w/b.txt is kept even
        // when its delivery fails.
        Run("seen = {} function FileSystemChanged(t) for _, c in ipairs(t) do "
            "seen[#seen + 1] = c.change .. ' ' .. c.filename end if t[1].filename == 'w/b.txt' then error('x') end end");
    }
    void TearDown() override
    {
        // Monitoring and its interval are global and outlast the Lua state. Both are put back
        // here, the interval through SetVar, which needs the state still open.
        TAV::DestroyChangeNotifications();
        Run("SetVar('const.', 'FSChangeNotifyTimeMs', 2000)");
        EngineScriptTest::TearDown();
    }

    TEST::TempFolder m_dir;
};

}  // namespace

TEST_F(luaChangeNotify, BadParameters)
{
    // A bare string, no argument and a surplus argument are all refused before any monitoring is
    // set up.
    const char* calls[] = {"CNSMonitor('w')", "CNSMonitor()", "CNSMonitor({'w'}, 1)"};
    for (const char* szCall : calls) {
        SCOPED_TRACE(szCall);
        EXPECT_EQ(Eval(szCall), "bad params");
    }
    EXPECT_EQ(TAV::g_pChangeNotifications, nullptr);
}

TEST_F(luaChangeNotify, ChangesReachTheScript)
{
    // A huge interval holds the first CNSProcess back, so seen stays empty although files have
    // changed. Setting -1 further down lets the next call deliver at once.
    Run("SetVar('const.', 'FSChangeNotifyTimeMs', 1000000000)");
    EXPECT_EQ(TAV::g_nFSChangeNotifyTimeMs, 1000000000);
    Run("CNSMonitor({'w'})");
    ASSERT_NE(TAV::g_pChangeNotifications, nullptr);
    std::ofstream(m_dir.Root() + "w/sub/a.txt") << "changed";
    std::filesystem::remove(m_dir.Root() + "w/b.txt");
    Run("CNSProcess()");
    EXPECT_EQ(Eval("#seen"), "0");
    Run("SetVar('const.', 'FSChangeNotifyTimeMs', -1)");
    int nTop = lua_gettop(L);
    Run("CNSProcess()");
    EXPECT_EQ(lua_gettop(L), nTop);
    EXPECT_EQ(Eval("table.concat(seen, ';')"), "Modified w/sub/a.txt;Deleted w/b.txt");

    // The raising script above does not stop later deliveries.
    std::ofstream(m_dir.Root() + "w/c.txt") << "c";
    Run("seen = {} CNSProcess()");
    EXPECT_EQ(Eval("table.concat(seen, ';')"), "Created w/c.txt");
}
