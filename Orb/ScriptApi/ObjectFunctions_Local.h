// What the object bindings share: the required-object argument, their neutral results and the clocks they read.
#pragma once

#include "Orb/Script/luaBind.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"

namespace ORB {

// A live object argument. The object reader lets false through as "no object"; the bindings
// of these tables need the object, so false fails like any other bad argument.
struct ObjArg {
    GameObject* m_p = nullptr;
    GameObject* operator->() const { return m_p; }
    operator GameObject*() const { return m_p; }
};

template <>
struct LuaArgTraits<ObjArg> {
    using Dest = ObjArg;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        if (const char* szErr = LuaGetObject(i, L, d.m_p))
            return szErr;
        return d.m_p ? nullptr : g_szLuaArgMismatch;
    }
};

// A class or other name argument (a string), interned.
struct ClassNameArg {
    TAV::StrID m_id;
};

template <>
struct LuaArgTraits<ClassNameArg> {
    using Dest = ClassNameArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetInternedString(i, L, d.m_id); }
};

namespace ObjNeutral {
int ZeroPoint(lua_State* L);        // the point (0, 0, 0)
int InvalidPos(lua_State* L);       // ptInvalidPos
int MinusOne(lua_State* L);
int InvalidParameter(lua_State* L);  // the text "Invalid Parameter"
}  // namespace ObjNeutral

// The session's game time; 0 without a session.
inline int32_t SessionGameTime()
{
    return g_pGameSession ? g_pGameSession->GetGameTime() : 0;
}

// A number or a numeric text as its integer (lua_tointeger), anything else or an absent
// argument nDefault.
int32_t LuaNumberOr(lua_State* L, int nIndex, int32_t nDefault);

}  // namespace ORB
