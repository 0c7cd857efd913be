// Argument forms the entity and animation bindings share: an entity given as an object or a name, a script channel, and the reader of several alternative argument forms.
#pragma once

#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/World/Entity.h"

#include <cstdint>

namespace ORB {

// An entity argument at its own position: an object with an entity, or a registered entity
// name (LuaGetEntity).
struct EntityArg {
    Entity* m_p = nullptr;
    Entity* operator->() const { return m_p; }
    operator Entity*() const { return m_p; }
};

template <>
struct LuaArgTraits<EntityArg> {
    using Dest = EntityArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetEntity(i, L, d.m_p); }
};

// An entity name read as an interned string and looked up in the registry; an unknown name
// reads as no entity (null), which each binding answers in its own way.
struct EntityNameArg {
    Entity* m_p = nullptr;
};

template <>
struct LuaArgTraits<EntityNameArg> {
    using Dest = EntityNameArg;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        TAV::StrID name;
        if (const char* szErr = LuaGetInternedString(i, L, name))
            return szErr;
        d.m_p = FindEntity(name);
        return nullptr;
    }
};

// A state argument: a number, or a name EntityStates maps (LuaGetEntityState).
struct StateArg {
    int32_t m_n = -1;
    operator int32_t() const { return m_n; }
};

template <>
struct LuaArgTraits<StateArg> {
    using Dest = StateArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetEntityState(i, L, d.m_n); }
};

// A spot type id: a number, or a name EntitySpots maps. SpotTypeArg fails on an unmapped name;
// LenientSpotTypeArg reads it with m_bFound cleared.
struct SpotTypeArg {
    int32_t m_n = -1;
    bool m_bFound = false;
};
struct LenientSpotTypeArg {
    int32_t m_n = -1;
    bool m_bFound = false;
};

template <>
struct LuaArgTraits<SpotTypeArg> {
    using Dest = SpotTypeArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetEntitySpot(i, L, d.m_n, d.m_bFound, false); }
};
template <>
struct LuaArgTraits<LenientSpotTypeArg> {
    using Dest = LenientSpotTypeArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetEntitySpot(i, L, d.m_n, d.m_bFound, true); }
};

// A thin binding that takes at most nMax arguments: more is a wrong count, reported as such.
template <auto pfn, LuaText Label, LuaNeutralFn pfnNeutral, int nMax>
int LuaBindingAtMost(lua_State* L)
{
    if (lua_gettop(L) > nMax)
        return LuaFail(L, Label.m_sz, g_szLuaArgMismatch, pfnNeutral);
    return LuaBinding<pfn, Label, pfnNeutral>(L);
}

// A thin binding whose other argument counts are ignored: no report and no result.
template <auto pfn, LuaText Label, LuaNeutralFn pfnNeutral, int nMin, int nMax>
int LuaBindingSilentCount(lua_State* L)
{
    const int nTop = lua_gettop(L);
    if (nTop < nMin || nTop > nMax)
        return 0;
    return LuaBinding<pfn, Label, pfnNeutral>(L);
}

// The table lines of those bindings, which report as "ORB::l_<script name>":
//     LuaFnAtMost<"SetPos", SetPos, LuaNeutral::Nil, 3>,
//     LuaFnSilentCount<"SetState", SetState, LuaNeutral::Nil, 2, 4>,
// and of one whose reports have always named it otherwise:
//     LuaBindAtMost<"TypeOfMoment", TypeOfMoment, "ORB::l_GetTypeOfMoment", LuaNeutral::False, 3>,
template <LuaText Name, auto pfn, LuaNeutralFn pfnNeutral, int nMax>
constexpr luaL_Reg LuaFnAtMost{Name.m_sz, &LuaBindingAtMost<pfn, LuaBindDetail::OwnLabel<Name>(), pfnNeutral, nMax>};
template <LuaText Name, auto pfn, LuaText Label, LuaNeutralFn pfnNeutral, int nMax>
constexpr luaL_Reg LuaBindAtMost{Name.m_sz, &LuaBindingAtMost<pfn, Label, pfnNeutral, nMax>};
template <LuaText Name, auto pfn, LuaNeutralFn pfnNeutral, int nMin, int nMax>
constexpr luaL_Reg LuaFnSilentCount{Name.m_sz,
                                    &LuaBindingSilentCount<pfn, LuaBindDetail::OwnLabel<Name>(), pfnNeutral, nMin, nMax>};

// Scripts number the animation channels 1..9; the world model 0..8.
constexpr int32_t kScriptChannels = 9;
inline bool IsScriptChannel(int32_t nChannel)
{
    return nChannel >= 1 && nChannel <= kScriptChannels;
}
// The reason reported for a channel outside 1..9 where a binding cannot answer one.
extern const char g_szBadChannel[];  // "nChannel >= 1 && nChannel <= 9"

}  // namespace ORB
