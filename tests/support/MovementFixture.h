// A path-finding realm with the movement libraries open on its script state: units bound to script globals, the clocks set by hand, chunks run with their first report.
#pragma once

#include "Orb/Movement/MovementLua.h"
#include "Orb/Movement/PassabilityLua.h"
#include "Orb/Movement/PathComponent.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "support/GridLuaFixture.h"
#include "support/PathGridFixture.h"

#include <string>
#include <vector>

namespace TEST {

class MovementFixture : public PathGridFixture {
protected:
    void SetUp() override
    {
        PathGridFixture::SetUp();
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        ORB::OpenMovementLibs(L);
        ORB::LuaRegisterPassability(L);
        Draw(Open());
        SetTime(1000);
    }

    // A picture of the whole pass grid, every cell passable.
    std::vector<const char*> Open()
    {
        static const std::string s_row(64, '.');
        return std::vector<const char*>(64, s_row.c_str());
    }

    // The script global name refers to the object as its script table does.
    void Bind(const char* szName, ORB::GameObject* pObject)
    {
        lua_newtable(L);
        lua_pushboolean(L, 1);
        lua_pushlightuserdata(L, pObject);
        lua_rawset(L, -3);
        lua_setglobal(L, szName);
    }
    ORB::GameObject* Unit(const char* szName, const TAV::Point& pos)
    {
        ORB::GameObject* p = MakeUnit(pos);
        Bind(szName, p);
        return p;
    }
    static ORB::ComponentPath& PathOf(ORB::GameObject* p) { return *ORB::GetPathRequest(p); }

    void SetTime(int32_t t) { m_session.SetClocks(t, t, t); }

    // The chunk's results joined by spaces and the first line it reported ("" when none).
    std::string Lua(const char* szCode, std::string* pReport = nullptr)
    {
        return GridLuaFixture::RunChunk(L, szCode, pReport);
    }
};

}  // namespace TEST
