// A test fixture over the engine's main script state, with Run and Eval for script snippets.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Orb/Script/luaState.h"
#include "Tav/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"

namespace TEST {

// SetUp creates the main state (ORB::g_pLuaState, also L) from an empty command line; TearDown
// closes it. Fixtures derive, open the libraries they test, and call these first and last.
class EngineScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAV::SplitCommandLine("");
        ORB::g_pLuaState = L = ORB::CreateLuaState();
    }
    void TearDown() override { ORB::CloseLuaState(); }

    // Runs a chunk that must succeed.
    void Run(const char* szChunk) { ASSERT_EQ(luaL_dostring(L, szChunk), 0) << lua_tostring(L, -1); }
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
};

}  // namespace TEST
