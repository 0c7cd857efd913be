// The movement realm with script classes for object queries: a class manager over script class tables, objects with named script tables, the error handler, the object queries open and every report kept.
#pragma once

#include "Orb/Movement/ObjectQueriesLua.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/ObjectBridge.h"
#include "support/MovementFixture.h"

#include <string>
#include <vector>

namespace TEST {

class ObjectQueryFixture : public MovementFixture {
protected:
    void SetUp() override
    {
        MovementFixture::SetUp();
        ORB::SetClassManager(&m_classes);
        m_pOldObserver = ORB::SetLuaReportObserver(KeepReport);
        Reports().clear();
        lua_pushcfunction(L, ORB::LuaErrorHandler);
        ORB::LuaSetRegistrySlot(L, ORB::nLuaRefErrorHandler);
        ORB::LuaRegisterObjectQueries(L);
        // Class tables as the class scripts make them: ancestors by name, objects found again
        // through __cobjectToCObject, each object's table naming itself for the checks.
        Run("__cobjectToCObject = {} g_Classes = {} "
            "local function new(cls, unused, obj) local o = {[true] = obj} __cobjectToCObject[obj] = o return o end "
            "function DefineClass(name, ...) local c = {new = new, __ancestors = {}} "
            "  for _, p in ipairs{...} do c.__ancestors[p] = true for a in pairs(_G[p].__ancestors) do "
            "  c.__ancestors[a] = true end end _G[name], g_Classes[name] = c, c end "
            "function Names(list) local s = '' for i, o in ipairs(list) do s = s .. (i > 1 and ' ' or '') .. "
            "  tostring(o.name) end return s end ");
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pOldObserver);
        ORB::SetClassManager(nullptr);
        MovementFixture::TearDown();
    }

    // A script class szName deriving from szParent (none when null) with its engine record.
    void DefineClass(const char* szName, const char* szParent, uint32_t uClassFlags = 0, uint32_t uEnumFlags = 0)
    {
        Run((std::string("DefineClass('") + szName + "'" + (szParent ? std::string(", '") + szParent + "'" : "") + ")")
                .c_str());
        TEST::RegisterClass(szName, uClassFlags, uEnumFlags);
    }

    // An object of the class at pos whose script table is the global szName with name = szName.
    ORB::GameObject* Make(const char* szClass, const TAV::Point& pos, const char* szName)
    {
        ORB::ClassRecord* pClass = ORB::FindClassRecord(TAV::StrID(szClass));
        auto* p = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pos);
        ORB::LuaPushObject(L, p);
        lua_pushstring(L, szName);
        lua_setfield(L, -2, "name");
        lua_setglobal(L, szName);
        return p;
    }

    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> s_reports;
        return s_reports;
    }
    static void KeepReport(const char* szMessage) { Reports().push_back(szMessage); }
    std::vector<std::string> TakeReports()
    {
        std::vector<std::string> out;
        out.swap(Reports());
        return out;
    }

    ORB::CLuaClassManager m_classes;
    ORB::LuaReportObserver m_pOldObserver = nullptr;
};

}  // namespace TEST
