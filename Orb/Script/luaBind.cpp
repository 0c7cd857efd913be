// Script bindings written once: the shared neutral results and the one failure path.
#include "Orb/Script/luaBind.h"

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "lua.h"

#include <cassert>
#include <cstring>

namespace ORB {

namespace LuaNeutral {

// Returns no values at all, which a script can tell from nil in an argument list. LuaAsyncReject
// uses it so that its own text is the only result.
int Nothing(lua_State*)
{
    return 0;
}

int Nil(lua_State* L)
{
    return LuaPushNil(L);
}

int False(lua_State* L)
{
    return LuaPushBool(L, false);
}

int True(lua_State* L)
{
    return LuaPushBool(L, true);
}

int Zero(lua_State* L)
{
    return LuaPushInt(L, 0);
}

int EmptyString(lua_State* L)
{
    return LuaPushString(L, "");
}

int Origin(lua_State* L)
{
    return LuaReturnPoint(L, TAV::Point(0, 0));
}

}  // namespace LuaNeutral

int LuaFail(lua_State* L, const char* szLabel, const char* szReason, LuaNeutralFn pfnNeutral)
{
    // Reports first, then lets pfnNeutral push the results; its count is returned as is, so a
    // binding can return LuaFail directly.
    LuaReportArgError(szReason, szLabel, L);
    return pfnNeutral(L);
}

LuaTableInOrder::operator const luaL_Reg*() const
{
    // Built once, at the first conversion, even if several threads ask together.
    std::call_once(m_made, [this] {
        m_table.reserve(m_nOrder + 1);
        for (size_t i = 0; i < m_nOrder; ++i) {
            const luaL_Reg* pFound = nullptr;
            // Parts are searched in order and the first match wins, so a duplicate name in a later
            // part is ignored.
            for (size_t nPart = 0; nPart < m_nParts && !pFound; ++nPart)
                for (const luaL_Reg* p = m_pParts[nPart]; p->name && !pFound; ++p)
                    if (std::strcmp(p->name, m_pszOrder[i]) == 0)
                        pFound = p;
            assert(pFound);
            if (pFound)
                m_table.push_back(*pFound);
        }
        // luaL_register stops at this null entry.
        m_table.push_back({nullptr, nullptr});
    });
    return m_table.data();
}

}  // namespace ORB
