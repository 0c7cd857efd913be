// Argument forms the renderer's script functions share: lenient numbers, script truth, the antialiasing mode test and the run-unfocused hook.
#pragma once
#include <cstdint>

#include <optional>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "lua.h"

namespace GX {

struct Material;

// A result that is nil when empty (an std::optional result is no value at all).
template <class T>
struct NilOr {
    NilOr() = default;
    NilOr(T value) : m_value(value) {}
    std::optional<T> m_value;
};

// A material record whose properties table a query answers.
struct MaterialProperties {
    const Material* m_pMaterial = nullptr;
};
// Pushes the properties table of a material; returns 1.
int PushMaterialProperties(lua_State* L, const Material& m);
// The boolean keys of the properties table taken from the material's flag word.
struct MaterialFlagKey {
    const char* m_szKey;
    uint32_t m_uBit;
};
constexpr size_t kMaterialFlagKeyCount = 7;
extern const MaterialFlagKey g_MaterialFlagKeys[kMaterialFlagKeyCount];

// A number that never fails: unreadable values count as 0.
struct LenientInt {
    int32_t m_n = 0;
};
// Any script value as a condition: nil and false are false, everything else (0 too) true.
struct ScriptTruth {
    bool m_b = false;
};
// True only for a sole argument equal to 1; never fails.
struct SoleModeOne {
    bool m_b = false;
};

}  // namespace GX

namespace ORB {

template <class T>
struct LuaResultTraits<GX::NilOr<T>> {
    static int Push(lua_State* L, const GX::NilOr<T>& r)
    {
        if (r.m_value)
            return LuaPushResult(L, *r.m_value);
        lua_pushnil(L);
        return 1;
    }
};
template <>
struct LuaResultTraits<GX::MaterialProperties> {
    static int Push(lua_State* L, const GX::MaterialProperties& p) { return GX::PushMaterialProperties(L, *p.m_pMaterial); }
};

template <>
struct LuaArgTraits<GX::LenientInt> {
    using Dest = GX::LenientInt;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        if (LuaGetInt(i, L, d.m_n))
            d.m_n = 0;
        return nullptr;
    }
};
template <>
struct LuaArgTraits<GX::ScriptTruth> {
    using Dest = GX::ScriptTruth;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        d.m_b = lua_toboolean(L, i) != 0;
        return nullptr;
    }
};
template <>
struct LuaArgTraits<GX::SoleModeOne> {
    using Dest = GX::SoleModeOne;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        int32_t n = 0;
        d.m_b = lua_gettop(L) == 1 && !LuaGetInt(i, L, n) && n == 1;
        return nullptr;
    }
};

}  // namespace ORB
