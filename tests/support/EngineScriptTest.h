// A test fixture over the engine's main script state, with Run and Eval for script snippets.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Orb/Script/luaState.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/LuaTestState.h"
#include "support/TempFolder.h"
#include "support/TestScriptPool.h"

namespace TEST {

// SetUp creates the main state (ORB::g_pLuaState, also L): by default the engine's own, from an
// empty command line; a fixture constructed with kPlainState gets the small state of
// NewTestLuaState instead (no engine heap, no engine globals), for units that must work on any
// state. TearDown closes it and forgets the global file system if MountFolder set one. Fixtures
// derive, open the libraries they test, and call these first and last.
class EngineScriptTest : public ::testing::Test {
protected:
    enum StateKind { kEngineState, kPlainState };
    explicit EngineScriptTest(StateKind eKind = kEngineState) : m_eKind(eKind) {}

    void SetUp() override
    {
        if (m_eKind == kPlainState) {
            ORB::g_pLuaState = L = NewTestLuaState();
            return;
        }
        TAV::SplitCommandLine("");
        ORB::g_pLuaState = L = ORB::CreateLuaState(TEST::kTestScriptPool);
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        if (m_eKind == kPlainState) {
            ORB::g_pLuaState = nullptr;
            lua_close(L);
        } else {
            ORB::CloseLuaState();
        }
        L = nullptr;
        if (m_bMounted)
            TAV::FS::SetGlobalFS(nullptr);
    }

    // Makes the folder the global file system until TearDown; call it before SetUp when the
    // libraries read files as they open.
    void MountFolder(const TempFolder& folder)
    {
        TAV::RefPtr<TAV::IFileSystem> pFS;
        ASSERT_EQ(TAV::CreateWinFS(folder.Root().c_str(), pFS), nullptr);
        TAV::FS::SetGlobalFS(pFS);
        m_bMounted = true;
    }

    // Runs a chunk (statements) that must succeed; its results are dropped.
    void Run(const char* szChunk)
    {
        ASSERT_EQ(luaL_loadstring(L, szChunk), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // The text that m_sEvalWith (a global function of the script) makes of the expression's
    // values, or "error: " and the message; the stack is emptied.
    std::string Eval(const std::string& sExpr)
    {
        if (luaL_dostring(L, ("return " + m_sEvalWith + "(" + sExpr + ")").c_str()) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        const char* sz = lua_tostring(L, -1);
        std::string sOut = sz ? sz : "nil";
        lua_settop(L, 0);
        return sOut;
    }

    lua_State* L = nullptr;
    std::string m_sEvalWith = "tostring";

private:
    StateKind m_eKind;
    bool m_bMounted = false;
};

}  // namespace TEST
