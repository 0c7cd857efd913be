// What the geometry bindings share: their result shapes and the guarded call of a script callback.
#pragma once

#include "Orb/Script/luaBind.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {

// A hit answers the point alone; a miss answers false, followed by the point when there is one
// (the lines' meeting point of a segment test that misses).
struct GeomHit {
    bool m_bHit = false;
    bool m_bHasPoint = false;
    TAV::Point m_pt;
};

// The crossings of a line or segment with a circle: false without one, one point when they
// coincide, else both.
struct CircleCrossings {
    bool m_bAny = false;
    TAV::Point m_pt1, m_pt2;
};

template <>
struct LuaResultTraits<GeomHit> {
    static int Push(lua_State* L, const GeomHit& r)
    {
        if (r.m_bHit)
            return LuaReturnPoint(L, r.m_pt);
        LuaPushBool(L, false);
        return r.m_bHasPoint ? 1 + LuaReturnPoint(L, r.m_pt) : 1;
    }
};

template <>
struct LuaResultTraits<CircleCrossings> {
    static int Push(lua_State* L, const CircleCrossings& r)
    {
        if (!r.m_bAny)
            return LuaPushBool(L, false);
        if (r.m_pt1 == r.m_pt2)
            return LuaReturnPoint(L, r.m_pt1);
        return LuaReturnPoint(L, r.m_pt1) + LuaReturnPoint(L, r.m_pt2);
    }
};

// Calls the function at nFunc with the nArgs values on top of the stack through the engine's
// message handler, leaving nResults results. A raising callback is reported (by the handler)
// instead of unwinding through the caller's walk; false then, with nothing left on the stack.
bool LuaCallGuarded(lua_State* L, int nArgs, int nResults);

}  // namespace ORB
