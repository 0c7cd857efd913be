// The entity descriptions of EntityFixture loaded, with the engine's export tables open in a script state and the reports the bindings make.
#pragma once
#include "Orb/Script/luaError.h"
#include "Orb/ScriptApi/EngineExports.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "support/EntityFixture.h"
#include "support/LuaTestState.h"

#include <string>
#include <vector>

namespace TEST {

class EntityScripts : public EntityFixture {
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        LoadAll();
        L = UseScriptState();
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        ORB::LuaRegisterEngineExports(L);
        ORB::LuaRegisterEntityExports(L);
        Reports().clear();
        m_pfnSavedObserver = ORB::SetLuaReportObserver([](const char* sz) { Reports().push_back(sz); });
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pfnSavedObserver);
        EntityFixture::TearDown();
    }
    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> s_reports;
        return s_reports;
    }
    // The values of the expression list joined by spaces (tostring each), or "error: <message>".
    std::string Eval(const std::string& sExprs) { return EvalToText(L, sExprs); }
    // One row: expressions, their values, the reports they make ("|"-separated).
    struct Case {
        const char* szExprs;
        const char* szValues;
        const char* szReports = "";
    };
    template <size_t N>
    void Check(const Case (&cases)[N])
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.szExprs);
            Reports().clear();
            EXPECT_EQ(Eval(c.szExprs), c.szValues);
            std::string sReports;
            for (const std::string& s : Reports())
                sReports += (sReports.empty() ? "" : "|") + s;
            EXPECT_EQ(sReports, c.szReports);
        }
    }

    lua_State* L = nullptr;

private:
    ORB::LuaReportObserver m_pfnSavedObserver = nullptr;
};

}  // namespace TEST
