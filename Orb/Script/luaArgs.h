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

template <>
struct LuaArgTraits<int> {
    using Dest = int32_t;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetInt(i, L, d); }
};
template <>
struct LuaArgTraits<unsigned> {
    using Dest = uint32_t;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetUInt(i, L, d); }
};
template <>
struct LuaArgTraits<float> {
    using Dest = float;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetFloat(i, L, d); }
};
template <>
struct LuaArgTraits<bool> {
    using Dest = bool;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetBool(i, L, d); }
};
template <>
struct LuaArgTraits<const char*> {
    using Dest = const char*;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetString(i, L, d); }
};
template <>
struct LuaArgTraits<LuaTextArg> {
    using Dest = LuaTextArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetText(i, L, d.m_sz); }
};
template <>
struct LuaArgTraits<std::string> {
    using Dest = std::string;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetStdString(i, L, d); }
};
template <>
struct LuaArgTraits<TAV::Point*> {
    using Dest = TAV::Point*;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetPoint(i, L, d); }
};
template <>
struct LuaArgTraits<TAV::Point> {
    using Dest = TAV::Point;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetPointValue(i, L, d); }
};
template <>
struct LuaArgTraits<TAV::Box*> {
    using Dest = TAV::Box*;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetBox(i, L, d); }
};
template <>
struct LuaArgTraits<TAV::Box> {
    using Dest = TAV::Box;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetBoxValue(i, L, d); }
};
template <>
struct LuaArgTraits<LuaFunctionArg> {
    using Dest = LuaStackRef;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetFunction(i, L, d); }
};
template <>
struct LuaArgTraits<LuaTableArg> {
    using Dest = LuaStackRef;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetTable(i, L, d); }
};
template <>
struct LuaArgTraits<std::vector<TAV::Point>> {
    using Dest = std::vector<TAV::Point>;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetPointArray(i, L, d); }
};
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
struct LuaArgTraits<std::vector<std::string>> {
    using Dest = std::vector<std::string>;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetStringArray(i, L, d); }
};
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
