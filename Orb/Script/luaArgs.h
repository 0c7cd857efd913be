// Argument readers of script bindings: ReadLuaArgs and ReadLuaArgsOpt over per-type reading traits.
#pragma once
#include <string>
#include <vector>

#include "Orb/Script/luaMarshal.h"
#include "lua.h"

namespace ORB {

// The result of a reader: m_szError is null when every argument was read, else the reason of
// the first failure ("" for a wrong count or type); m_pL is the state read from.
struct LuaArgs {
    const char* m_szError;
    lua_State* m_pL;
};

// Element types without a C++ type of their own.
struct LuaFunctionArg {};  // a function, as LuaStackRef
struct LuaTableArg {};     // a table, as LuaStackRef
struct LuaScratchPoints {};  // a point array read into the process-wide scratch vector
struct LuaIntArrayArg {};  // a table of numbers, as std::vector<int32_t>
template <int N>
struct LuaFixedPoints {};  // exactly N points of a table into the binding's array
struct LuaSkip {};         // a leading argument the binding reads itself
struct LuaTextArg {        // a string, or a number taken as its text
    const char* m_sz = "";
};

// The process-wide scratch vector of points: valid until the next reader fills it. Guarded by
// the script lock.
std::vector<TAV::Point>& LuaScratchPointVector();

// LuaArgTraits<T>: Dest is the binding's destination type and Read(L, index, dest) the getter.
// Other libraries specialise it for their own element types (grids, objects, entities).
template <class T>
struct LuaArgTraits;

// The traits of a type read by one getter of the (index, state, out) form.
template <class D, const char* (*pfnGet)(int, lua_State*, D&)>
struct LuaGetterTraits {
    using Dest = D;
    static const char* Read(lua_State* L, int i, Dest& d) { return pfnGet(i, L, d); }
};

template <>
struct LuaArgTraits<int> : LuaGetterTraits<int32_t, LuaGetInt> {};
template <>
struct LuaArgTraits<unsigned> : LuaGetterTraits<uint32_t, LuaGetUInt> {};
template <>
struct LuaArgTraits<float> : LuaGetterTraits<float, LuaGetFloat> {};
template <>
struct LuaArgTraits<bool> : LuaGetterTraits<bool, LuaGetBool> {};
template <>
struct LuaArgTraits<const char*> : LuaGetterTraits<const char*, LuaGetString> {};
template <>
struct LuaArgTraits<LuaTextArg> {
    using Dest = LuaTextArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetText(i, L, d.m_sz); }
};
template <>
struct LuaArgTraits<std::string> : LuaGetterTraits<std::string, LuaGetStdString> {};
template <>
struct LuaArgTraits<TAV::Point*> : LuaGetterTraits<TAV::Point*, LuaGetPoint> {};
template <>
struct LuaArgTraits<TAV::Point> : LuaGetterTraits<TAV::Point, LuaGetPointValue> {};
template <>
struct LuaArgTraits<TAV::Box*> : LuaGetterTraits<TAV::Box*, LuaGetBox> {};
template <>
struct LuaArgTraits<TAV::Box> : LuaGetterTraits<TAV::Box, LuaGetBoxValue> {};
template <>
struct LuaArgTraits<LuaFunctionArg> : LuaGetterTraits<LuaStackRef, LuaGetFunction> {};
template <>
struct LuaArgTraits<LuaTableArg> : LuaGetterTraits<LuaStackRef, LuaGetTable> {};
template <>
struct LuaArgTraits<std::vector<TAV::Point>> : LuaGetterTraits<std::vector<TAV::Point>, LuaGetPointArray> {};
template <>
struct LuaArgTraits<LuaIntArrayArg> : LuaGetterTraits<std::vector<int32_t>, LuaGetIntArray> {};
template <>
struct LuaArgTraits<LuaScratchPoints> {
    using Dest = std::vector<TAV::Point>*;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        d = &LuaScratchPointVector();
        return LuaGetPointArray(i, L, *d);
    }
};
template <int N>
struct LuaArgTraits<LuaFixedPoints<N>> {
    using Dest = TAV::Point[N];
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetPointsFixed(L, i, d, N); }
};
template <>
struct LuaArgTraits<std::vector<std::string>> : LuaGetterTraits<std::vector<std::string>, LuaGetStringArray> {};
template <>
struct LuaArgTraits<LuaSkip> {
    using Dest = const LuaSkip;
    static const char* Read(lua_State*, int, Dest&) { return nullptr; }
};

// Exactly sizeof...(Ts) arguments, read in order into dests; reading stops at the first
// failure and leaves the later destinations untouched. A wrong count reads nothing.
template <class... Ts>
LuaArgs ReadLuaArgs(lua_State* L, typename LuaArgTraits<Ts>::Dest&... dests)
{
    LuaArgs args{g_szLuaArgMismatch, L};
    if (lua_gettop(L) != int(sizeof...(Ts)))
        return args;
    args.m_szError = nullptr;
    int i = 0;
    // Stops at the first argument that fails to read.
    (void)(((args.m_szError = LuaArgTraits<Ts>::Read(L, ++i, dests)) == nullptr) && ...);
    return args;
}

// At least nRequired arguments; an absent trailing argument leaves its destination at the
// binding's default, while a present nil is read (and fails like any wrong type).
template <class... Ts>
LuaArgs ReadLuaArgsOpt(lua_State* L, int nRequired, typename LuaArgTraits<Ts>::Dest&... dests)
{
    LuaArgs args{g_szLuaArgMismatch, L};
    int nTop = lua_gettop(L);
    if (nTop < nRequired)
        return args;
    args.m_szError = nullptr;
    int i = 0;
    (void)((++i > nTop || (args.m_szError = LuaArgTraits<Ts>::Read(L, i, dests)) == nullptr) && ...);
    return args;
}

}  // namespace ORB
