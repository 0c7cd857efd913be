// A script state with the point, box, quaternion and RandGenerator types and the spline functions, evaluating expressions to text with the reports they wrote.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/EngineScriptTest.h"

#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/ScriptLib/luaQuaternion.h"
#include "Orb/ScriptLib/luaRandState.h"
#include "Orb/ScriptLib/luaSpline.h"
#include "lauxlib.h"
#include "lua.h"

namespace TEST {

// One evaluation: the results as text ("a b c"; an unwinding error gives "error: <message>")
// and the messages of the reports written meanwhile, "|"-separated.
struct ScriptResult {
    std::string strValues;
    std::string strReports;
};

class ScriptValueState : public EngineScriptTest {
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        ORB::OpenQuaternionLib(L);
        ORB::OpenRandStateLib(L);
        ORB::RegisterSplineFunctions(L);
    }

    // Evaluates "return <szExprs>"; every result is shown through tostring.
    ScriptResult Eval(const std::string& strExprs)
    {
        ScriptResult r;
        lua_settop(L, 0);
        const std::string strCode = "return " + strExprs;
        if (luaL_loadbuffer(L, strCode.data(), strCode.size(), "=eval") != 0) {
            r.strValues = std::string("syntax: ") + lua_tostring(L, -1);
            lua_settop(L, 0);
            return r;
        }
        testing::internal::CaptureStderr();
        const int nStatus = lua_pcall(L, 0, LUA_MULTRET, 0);
        const std::string strLog = testing::internal::GetCapturedStderr();
        if (nStatus != 0) {
            r.strValues = std::string("error: ") + lua_tostring(L, -1);
        } else {
            for (int i = 1; i <= lua_gettop(L); ++i) {
                lua_getglobal(L, "tostring");
                lua_pushvalue(L, i);
                lua_call(L, 1, 1);
                r.strValues += (i > 1 ? " " : "") + std::string(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
        }
        const std::string strTag = "[LUA ERROR] ";
        for (size_t uPos = strLog.find(strTag); uPos != std::string::npos; uPos = strLog.find(strTag, uPos)) {
            uPos += strTag.size();
            const size_t uEnd = strLog.find('\n', uPos);
            r.strReports += (r.strReports.empty() ? "" : "|") + strLog.substr(uPos, uEnd - uPos);
        }
        lua_settop(L, 0);
        return r;
    }

    // One table row: an expression list, its expected results and reports.
    struct Case {
        const char* szExprs;
        const char* szValues;
        const char* szReports = "";
    };
    void Check(const Case* pCases, size_t uCount)
    {
        for (size_t i = 0; i < uCount; ++i) {
            SCOPED_TRACE(pCases[i].szExprs);
            const ScriptResult r = Eval(pCases[i].szExprs);
            EXPECT_EQ(r.strValues, pCases[i].szValues);
            EXPECT_EQ(r.strReports, pCases[i].szReports);
        }
    }
    template <size_t N>
    void Check(const Case (&aCases)[N])
    {
        Check(aCases, N);
    }
};

}  // namespace TEST
