// A world whose objects scripts reach through their tables: the engine's script state with the object tables and constants open, a CObject class over g_CObjectFuncs, script classes made with their records, and the reports the bindings make.
#pragma once

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/ObjectFunctions.h"
#include "Orb/ScriptApi/ObjectPlace.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/ScriptLib/luaQuaternion.h"
#include "Orb/World/ObjectBridge.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/LuaTestState.h"
#include "support/TestScriptPool.h"
#include "support/WorldFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace TEST {

class ObjectScriptFixture : public WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_uSavedMask = ORB::g_uClassEnumFlagsMask;
        ORB::g_LastInvalidClassName = TAV::StrID();
        ORB::g_pLastPlacedObject = 0;
        TAV::SplitCommandLine("");
        ORB::g_pLuaState = L = ORB::CreateLuaState(TEST::kTestScriptPool);
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        ORB::OpenQuaternionLib(L);
        ORB::LuaRegisterObjectFlags(L);
        ORB::LuaRegisterObjectFunctions(L);
        Run(R"(
__cobjectToCObject = {}
printed = {}
function print(...) printed[#printed + 1] = table.concat({...}, " ") end
CObject = setmetatable({}, {__index = g_CObjectFuncs})
CObject.__index = CObject
function CObject:new(unused, obj)
    local o = setmetatable({[true] = obj}, self)
    __cobjectToCObject[obj] = o
    return o
end
function CObject:delete() __cobjectToCObject[self[true]] = nil end
)");
        Reports().clear();
        m_pfnSavedObserver = ORB::SetLuaReportObserver([](const char* sz) { Reports().push_back(sz); });
        m_session.SetClocks(1000, 1000, 1000);
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pfnSavedObserver);
        ORB::CloseLuaState();
        ORB::g_pLuaState = L = nullptr;
        ORB::g_uClassEnumFlagsMask = m_uSavedMask;
        ORB::g_pLastPlacedObject = 0;
        WorldFixture::TearDown();
    }

    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> s_reports;
        return s_reports;
    }
    // The first report since the last call ("" when none); forgets them all.
    static std::string TakeReport()
    {
        std::string s = Reports().empty() ? "" : Reports().front();
        Reports().clear();
        return s;
    }

    // A class record and its script class, derived from CObject.
    ORB::ClassRecord* Class(const char* szName, uint32_t uClassFlags = 0, uint32_t uEnumFlags = 0,
                            uint32_t uGameFlags = 0)
    {
        ORB::ClassRecord* pClass = MakeClass(szName, uClassFlags, uEnumFlags, uGameFlags);
        const std::string s =
            std::string(szName) + " = setmetatable({}, {__index = CObject}) " + szName + ".__index = " + szName;
        Run(s.c_str());
        return pClass;
    }
    // A new object of the class, bound to the script global szGlobal through its own table.
    ORB::GameObject* Obj(const char* szGlobal, ORB::ClassRecord* pClass, const TAV::Point& pt)
    {
        ORB::GameObject* p = Make(pClass, pt);
        ORB::LuaPushObject(L, p);
        lua_setglobal(L, szGlobal);
        return p;
    }

    // Runs statements that must succeed.
    void Run(const char* szChunk)
    {
        ASSERT_EQ(luaL_loadstring(L, szChunk), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // The values of the expression list joined by spaces (tostring each), or "error: <message>".
    std::string Eval(const std::string& sExprs) { return EvalToText(L, sExprs); }

    lua_State* L = nullptr;

private:
    uint32_t m_uSavedMask = 0;
    ORB::LuaReportObserver m_pfnSavedObserver = nullptr;
};

}  // namespace TEST
