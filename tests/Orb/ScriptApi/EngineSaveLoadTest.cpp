// Tests of quitting from a script: quit() returns to the script, a forced quit ends the process at once with exit code -1.
#include "Orb/ScriptApi/EngineSaveLoad.h"

#include "Orb/ScriptApi/EngineExports.h"
#include "Tav/Terminal/tmWindow.h"
#include "support/ScriptFileState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class EngineSaveLoad : public TEST::ScriptFileState {
protected:
    void SetUp() override
    {
        TEST::ScriptFileState::SetUp();
        ORB::LuaRegisterEngineExports(L);
    }
};

TEST_F(EngineSaveLoad, ForcedQuitEndsAtOnce)
{
    for (const char* szForce : {"0", "true", "'yes'"}) {
        SCOPED_TRACE(szForce);
        EXPECT_EXIT(
            {
                const std::string sCall = std::string("quit(") + szForce + ")";
                luaL_dostring(L, sCall.c_str());
                std::_Exit(10);
            },
            testing::ExitedWithCode(255), "");
    }
    Check({{"quit(), quit(false), quit(nil), 'returned'", "nil nil nil returned"}});
    EXPECT_TRUE(TAV::Terminal::IsQuitRequested());
    // The request would end the next game this process runs at its first tick.
    TAV::Terminal::ClearQuitRequest();
}

}  // namespace
