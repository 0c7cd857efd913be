// The base utilities table and its opener, the class tests, the per-class flag words, the property-object accessors and the raw-value functions.
#include "Orb/ScriptLib/luaBase.h"

#include <cstring>
#include <vector>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crTrig.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Registers the base library's script globals and implements those that deal with classes, flag
// words, property objects and raw values. OpenBaseUtilsLib installs the function table, then three
// class functions as closures whose upvalues hold the field names they read. Those closures use
// ordinary indexing through PushField, while the property accessors walk the metatable chain raw
// with ChainLookup, after FindPropertyMethod has looked for a get or set method. The flag
// functions share templates chosen by a pointer to a ClassRecord member. Many steps address
// absolute stack slots, so an added push or pop changes what later lines read.
const char s_szPropObjGetReason[] = "lua_gettop(L) == 2 && lua_istable(L, 1) && lua_isstring(L, 2)";
// Both texts spell out the argument tests of the property accessors for error reports; a change to
// IsPropertyCall must be repeated in them.
const char s_szPropObjSetReason[] = "lua_gettop(L) == 3 && lua_istable(L, 1) && lua_isstring(L, 2) && !lua_isnil(L, 3)";

// Pushes object[upvalue] read with the script's ordinary indexing (metamethods included).
void PushField(lua_State* L, int nObject, int nUpvalue)
{
    // The push moves the stack top, so nObject has to be an absolute index; a relative one would
    // point at the wrong slot afterwards.
    lua_pushvalue(L, lua_upvalueindex(nUpvalue));
    lua_gettable(L, nObject);
}

// The chain lookup of the property-object accessors: the key at nKey raw in the table at
// nObject, then raw in each __index table of the metatable chain. Pushes the first non-nil value
// and returns true, or pushes nothing and returns false. A chain that leads back to a table
// already visited ends there: a metatable cycle would otherwise spin the game thread for ever.
bool ChainLookup(lua_State* L, int nObject, int nKey)
{
    // Slot nTop + 1 holds the table being searched in each round and, on success, the value found.
    // nObject and nKey must be absolute, as the stack grows above them.
    const int nTop = lua_gettop(L);
    std::vector<const void*> visited;
    lua_pushvalue(L, nObject);
    for (;;) {
        // Tables are remembered by identity, the starting object included, so an object that is
        // its own __index ends the walk at once.
        visited.push_back(lua_topointer(L, -1));
        lua_pushvalue(L, nKey);
        lua_rawget(L, -2);
        // Only nil means absent: a stored false ends the search as a found value.
        if (!lua_isnil(L, -1)) {
            // Puts the value over the current table and drops the rest, so the caller sees exactly
            // one new slot.
            lua_replace(L, nTop + 1);
            lua_settop(L, nTop + 1);
            return true;
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1))
            break;
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        // An __index that is a function, or missing, ends the chain; no metamethod is run here.
        if (!lua_istable(L, -1))
            break;
        const void* pNext = lua_topointer(L, -1);
        bool bSeen = false;
        for (const void* p : visited)
            bSeen = bSeen || p == pNext;
        // For a chain A, B, A the second sight of A stops the walk, after both tables have been
        // searched once.
        if (bSeen)
            break;
        // Keep only the next chain table on the stack.
        lua_replace(L, nTop + 1);
        lua_settop(L, nTop + 1);
    }
    // The exits above leave one or three slots behind; restoring nTop clears either.
    lua_settop(L, nTop);
    return false;
}

// m = PropertyGetMethod[key] or PropertySetMethod[key] (ordinary indexing, so a missing global
// table raises the script's own error); then the chain lookup of m. Pushes the method found.
bool FindPropertyMethod(lua_State* L, const char* szTable)
{
    lua_getglobal(L, szTable);
    // Slot 2 is the property name the script passed to the accessor.
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    const int nMethod = lua_gettop(L);
    // With PropertyGetMethod.Health = "GetHealth", nMethod holds "GetHealth", and the chain of the
    // object in slot 1 is searched for a member of that name.
    if (!lua_isnil(L, nMethod) && ChainLookup(L, 1, nMethod)) {
        // The method replaces the global table, and the pop then removes the method's name,
        // leaving the method alone on top.
        lua_replace(L, nMethod - 1);
        lua_pop(L, 1);
        return true;
    }
    // Removes the global table and the nil or unmatched name, so the callers can go on with their
    // arguments in place.
    lua_pop(L, 2);
    return false;
}

bool IsPropertyCall(lua_State* L, int nArgs)
{
    // lua_isstring also accepts numbers, so a numeric key passes; the test does not convert it.
    return lua_gettop(L) == nArgs && lua_istable(L, 1) && lua_isstring(L, 2);
}

// One flag word of a class; 0 for a class without a record.
template <uint32_t ClassRecord::*pField>
int32_t GetClassFlags(const char* szClass)
{
    ClassRecord* pRecord = FindClassRecord(TAV::StrID(szClass));
    // The word is handed to scripts as signed: with bit 31 set it comes out negative, and
    // SetClassFlags turns it back into the same bits.
    return pRecord ? int32_t(pRecord->*pField) : 0;
}

// Overwrites the whole word rather than adding bits; a class without a record is ignored silently,
// and none is created.
template <uint32_t ClassRecord::*pField>
void SetClassFlags(const char* szClass, int32_t nFlags)
{
    if (ClassRecord* pRecord = FindClassRecord(TAV::StrID(szClass)))
        pRecord->*pField = uint32_t(nFlags);
}

// Leaves the arguments on the stack, so the caller can give back the last one.
template <uint32_t ClassRecord::*pField>
void SetClassFlagsByHand(lua_State* L, const char* szBinding)
{
    const char* szClass = nullptr;
    int32_t nFlags = 0;
    LuaArgs args = ReadLuaArgs<const char*, int>(L, szClass, nFlags);
    // Must come before szClass is used, as it can still be null when reading the arguments failed.
    if (args.m_szError) {
        // The result count is dropped because the calling binding works out its own from the
        // stack.
        LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nothing);
        return;
    }
    SetClassFlags<pField>(szClass, nFlags);
}

// The order of the table is part of the library's contract.
const luaL_Reg s_BaseUtilsLib[111] = {
    LuaFn<"WcharToUtf8", WcharToUtf8, LuaNeutral::EmptyString>,
    LuaHand<"UnicodeEscapeCharactersToUtf8", l_UnicodeEscapeCharactersToUtf8>,
    LuaHand<"ExtractStrings", l_ExtractStrings>,
    {"ConsolePrint", l_ConsolePrint},
    {"OutputDebugString", l_OutputDebugString},
    {"IgnoreDebugErrors", l_IgnoreDebugErrors},
    {"EnableDumpMemLeaks", l_EnableDumpMemLeaks},
    {"IsUserAdmin", l_IsUserAdmin},
    LuaHand<"SyncRand", l_SyncRand>,
    LuaHand<"AsyncRand", l_AsyncRand>,
    {"SyncSetSeed", l_SyncSetSeed},
    {"AsyncSetSeed", l_AsyncSetSeed},
    LuaHand<"BraidRandom", l_BraidRandom>,
    {"xxhash", l_xxhash},
    {"xxhash64", l_xxhash64},
    LuaHand<"NumToChars", l_NumToChars>,
    LuaHand<"CharsToNum", l_CharsToNum>,
    LuaHand<"CompareNumAndChars", l_CompareNumAndChars>,
    LuaBind<"abs", AbsWrapping, "ORB::l_Abs", LuaNeutral::Zero>,
    LuaBind<"sqrt", SqrtOfInt, "ORB::l_Sqrt", LuaNeutral::Zero>,
    LuaBind<"sin", TAV::Sin, "ORB::l_Sin", LuaNeutral::Zero>,
    LuaBind<"cos", TAV::Cos, "ORB::l_Cos", LuaNeutral::Zero>,
    LuaBind<"sincos", SinCosOf, "ORB::l_SinCos", LuaNeutral::Zero>,
    LuaBind<"asin", TAV::Asin, "ORB::l_Asin", LuaNeutral::Zero>,
    LuaBind<"acos", TAV::Acos, "ORB::l_Acos", LuaNeutral::Zero>,
    LuaBind<"atan", TAV::Atan2, "ORB::l_Atan", LuaNeutral::Zero>,
    LuaFn<"AngleNormalize", TAV::AngleNormalize, LuaNeutral::Zero>,
    {"round", l_Round},
    LuaBind<"AngleBetweenVectors", AngleBetweenVectors, "ORB::l_AngleBeteenVectors", LuaNeutral::Zero>,
    LuaFn<"TestRaySphere", TestRaySphere, LuaNeutral::False>,
    LuaFn<"RayIntersectsSphere", RayIntersectsSphere, LuaNeutral::False>,
    LuaFn<"SegmentIntersectsSphere", SegmentIntersectsSphere, LuaNeutral::False>,
    LuaFn<"SphereTestSphere", SphereTestSphere, LuaNeutral::False>,
    LuaFn<"RayIntersectsAABB", RayIntersectsAABB, LuaNeutral::False>,
    LuaFn<"SegmentIntersectsAABB", SegmentIntersectsAABB, LuaNeutral::False>,
    LuaFn<"AABBTestAABB", AABBTestAABB, LuaNeutral::False>,
    LuaFn<"AABBTestSphere", AABBTestSphere, LuaNeutral::False>,
    LuaHand<"HermiteSpline", l_HermiteSpline>,
    LuaFn<"CatmullRomSpline", CatmullRomSpline, LuaNeutral::Nil>,
    {"CheckStartInSafeMode", l_CheckStartInSafeMode},
    LuaHand<"SetEnumFlagsForClass", l_SetEnumFlagsForClass>,
    LuaFn<"GetEnumFlagsForClass", GetClassFlags<&ClassRecord::m_uEnumFlags>, LuaNeutral::Zero>,
    LuaHand<"SetClassFlagsForClass", l_SetClassFlagsForClass>,
    LuaFn<"GetClassFlagsForClass", GetClassFlags<&ClassRecord::m_uClassFlags>, LuaNeutral::Zero>,
    LuaFn<"SetGameFlagsForClass", SetClassFlags<&ClassRecord::m_uGameFlags>, LuaNeutral::Nothing>,
    LuaFn<"GetGameFlagsForClass", GetClassFlags<&ClassRecord::m_uGameFlags>, LuaNeutral::Zero>,
    LuaBind<"GetRGB", IntGetRGB, "ORB::l_IntGetRGB", LuaNeutral::Nil>,
    LuaBind<"GetRGBA", IntGetRGBA, "ORB::l_IntGetRGBA", LuaNeutral::Nil>,
    LuaFn<"SetR", SetComponent<16>, LuaNeutral::Zero>,
    LuaFn<"SetG", SetComponent<8>, LuaNeutral::Zero>,
    LuaFn<"SetB", SetComponent<0>, LuaNeutral::Zero>,
    LuaFn<"SetA", SetComponent<24>, LuaNeutral::Zero>,
    LuaFn<"RGB", ColorRGB, LuaNeutral::Zero>,
    LuaFn<"RGBA", ColorRGBA, LuaNeutral::Zero>,
    LuaFn<"InterpolateRGB", InterpolateRGB, LuaNeutral::Zero>,
    {"RandColor", l_RandColor},
    {"xor", l_xor},
    {"band", l_band},
    {"bor", l_bor},
    {"bxor", l_bxor},
    {"bnot", l_bnot},
    {"maskset", l_maskset},
    {"shift", l_shift},
    LuaFn<"IsFlagSet", IsFlagSet, LuaNeutral::False>,
    {"FlagSet", l_FlagSet},
    {"FlagClear", l_FlagClear},
    {"Min", l_Min},
    {"Max", l_Max},
    {"Clamp", l_Clamp},
    {"EaseCoeff", l_EaseCoeff},
    LuaHand<"Interpolate", l_Interpolate>,
    {"GetProcessorDescription", l_GetProcessorDescription},
    LuaFn<"AuthenticateFile", AuthenticateFile, LuaNeutral::EmptyString>,
    {"GetLocale", l_GetLocale},
    {"GetFsStats", l_GetFsStats},
    {"DumpFsLog", l_DumpFsLog},
    {"SaveLoadOrder", l_SaveLoadOrder},
    LuaBind<"SaveAllocStats", SaveAllocStats, "ORB::lua_SaveMemAllocStats", LuaNeutral::Nil>,
    {"ResetAllocStats", l_ResetAllocStats},
    {"GetClock", l_GetClock},
    {"IsThereInternetConnection", l_IsThereInternetConnection},
    {"Obfuscate", l_Obfuscate},
    {"Unobfuscate", l_Unobfuscate},
    LuaFn<"GetTextureId", GetTextureId, LuaNeutral::Nil>,
    LuaFn<"GetTextureSize", GetTextureSize, LuaNeutral::Nil>,
    LuaFn<"GetTextureFormat", GetTextureFormat, LuaNeutral::Nil>,
    LuaHand<"WritePlayerProfile", l_WritePlayerProfile>,
    {"ReadPlayerProfile", l_ReadPlayerProfile},
    {"compare", l_compare},
    {"StringToLuaCode", l_StringToLuaCode},
    {"TableStrlen", l_TableStrlen},
    {"GetStack", l_GetStack},
    {"Encode64", l_Encode64},
    {"Decode64", l_Decode64},
    {"Encode16", l_Encode16},
    {"Decode16", l_Decode16},
    LuaHand<"MD5File", l_MD5File>,
    LuaHand<"CopyFile", l_CopyFile>,
    LuaHand<"GetObjPtr", l_GetObjPtr>,
    {"LightUserData", l_LightUserData},
    {"LightUserDataValue", l_LightUserDataValue},
    {"LightUserDataSetMetatable", l_LightUserDataSetMetatable},
    LuaHand<"PropObjGetProperty", l_PropObjGetProperty>,
    LuaHand<"PropObjSetProperty", l_PropObjSetProperty>,
    LuaHand<"PropObjHasMember", l_PropObjHasMember>,
    {"GetEloRatingChange", l_GetEloRatingChange},
    LuaFn<"MatchWildcard", MatchWildcard, LuaNeutral::Nil>,
    {"Crash", l_Crash},
    {"SetSteamCrashBuildNumber", l_SetSteamCrashBuildNumber},
    {"GetCrashFolder", l_GetCrashFolder},
    {nullptr, nullptr}};

// Upvalue 1 is the name of the class field and upvalue 2 that of the ancestor table; the callers
// of PushField rely on this order.
void SetClosure(lua_State* L, const char* szName, lua_CFunction fn, bool bAncestors)
{
    lua_pushliteral(L, "class");
    if (bAncestors)
        lua_pushliteral(L, "__ancestors");
    // The count must match the literals pushed above, since the closure takes that many values off
    // the stack.
    lua_pushcclosure(L, fn, bAncestors ? 2 : 1);
    lua_setglobal(L, szName);
}

}  // namespace

TAV::IRandomGenerator* g_pSyncRandom = nullptr;

void OpenBaseUtilsLib(lua_State* L)
{
    LuaRegisterGlobals(L, s_BaseUtilsLib);
    // A luaL_Reg entry has no room for upvalues, so these three are set apart from the table. The
    // last argument tells whether the function reads the second upvalue.
    SetClosure(L, "IsKindOf", l_IsKindOf, true);
    SetClosure(L, "FindFirstIsKindOf", l_FindFirstIsKindOf, true);
    SetClosure(L, "ObjectClass", l_ObjectClass, false);
}

int l_IsKindOf(lua_State* L)
{
    // lua_type is used instead of lua_isstring, so a number is refused as a class name. Wrong
    // arguments give no result and raise no error.
    if (lua_gettop(L) != 2 || !lua_istable(L, 1) || lua_type(L, 2) != LUA_TSTRING)
        return 0;
    PushField(L, 1, 1);
    if (lua_type(L, -1) != LUA_TSTRING)
        return 0;
    // The object's own class is compared first, so it need not appear among its ancestors.
    if (lua_equal(L, -1, 2)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    PushField(L, 1, 2);
    if (!lua_istable(L, -1))
        return 0;
    lua_pushvalue(L, 2);
    // The entry itself is returned, not a boolean: nil when the name is no ancestor, otherwise
    // whatever value the table stores for it.
    lua_rawget(L, -2);
    return 1;
}

int l_FindFirstIsKindOf(lua_State* L)
{
    if (lua_gettop(L) != 2 || !lua_istable(L, 1) || lua_type(L, 2) != LUA_TSTRING)
        return 0;
    const int nCount = int(lua_objlen(L, 1));
    for (int i = 1; i <= nCount; ++i) {
        // Each round starts again from the two arguments, which fixes the element at slot 3, its
        // class at 4, the ancestors at 5 and the entry at 6. It also keeps the stack from growing
        // with the array.
        lua_settop(L, 2);
        lua_rawgeti(L, 1, i);
        // An element that is no table, or has no class text, is passed over and the search goes
        // on.
        if (!lua_istable(L, 3))
            continue;
        PushField(L, 3, 1);
        if (lua_type(L, 4) != LUA_TSTRING)
            continue;
        if (lua_equal(L, 4, 2)) {
            // Cuts the stack back to the element, so the single result is the matching object and
            // not its class name.
            lua_settop(L, 3);
            return 1;
        }
        PushField(L, 3, 2);
        if (!lua_istable(L, 5))
            continue;
        lua_pushvalue(L, 2);
        lua_rawget(L, 5);
        // The entry is judged by truth, so an ancestor stored as false does not match here,
        // although IsKindOf would hand that false back.
        if (lua_toboolean(L, 6)) {
            lua_settop(L, 3);
            return 1;
        }
    }
    return 0;
}

int l_ObjectClass(lua_State* L)
{
    if (!lua_istable(L, 1))
        return 0;
    PushField(L, 1, 1);
    // A class field that is not text gives no result; the value left on the stack is then ignored.
    return lua_type(L, -1) == LUA_TSTRING ? 1 : 0;
}

int l_SetEnumFlagsForClass(lua_State* L, const char* szLabel)
{
    SetClassFlagsByHand<&ClassRecord::m_uEnumFlags>(L, szLabel);
    // Returns the topmost argument, so a call with ("Unit", 5) answers 5. A call without arguments
    // returns nothing.
    return lua_gettop(L) > 0 ? 1 : 0;
}

int l_SetClassFlagsForClass(lua_State* L, const char* szLabel)
{
    SetClassFlagsByHand<&ClassRecord::m_uClassFlags>(L, szLabel);
    return lua_gettop(L) > 0 ? 1 : 0;
}

int l_GetObjPtr(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 1)
        return LuaFail(L, szLabel, "lua_gettop(L) == 1", LuaNeutral::Zero);
    // Only a full userdata's own payload is read: a light userdata's address, or the runtime's
    // record of a table, function or thread, is no memory a script may have read.
    int32_t nWord = 0;
    // Other types and payloads under four bytes leave nWord at 0, and that 0 is returned without
    // an error. memcpy reads the bytes without assuming that an int lives there.
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(nWord))
        std::memcpy(&nWord, lua_touserdata(L, 1), sizeof(nWord));
    return LuaPushInt(L, nWord);
}

int l_LightUserData(lua_State* L)
{
    // Text that looks like a number is refused, since the type itself is tested.
    if (lua_type(L, 1) != LUA_TNUMBER)
        return 0;
    // An opaque value that LightUserDataValue gives back, never an address anything reads.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(uint32_t(lua_tointeger(L, 1)))));
    return 1;
}

int l_LightUserDataValue(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TLIGHTUSERDATA)
        return 0;
    // Undoes LightUserData: -1 became 0xFFFFFFFF widened to pointer size, and its low 32 bits read
    // as signed are -1 again. A wider pointer value loses its upper half.
    return LuaPushInt(L, int32_t(uint32_t(reinterpret_cast<uintptr_t>(lua_touserdata(L, 1)))));
}

int l_LightUserDataSetMetatable(lua_State* L)
{
    // An explicit nil is accepted and removes the shared metatable; a call without an argument
    // changes nothing.
    if (!lua_istable(L, 1) && !lua_isnil(L, 1))
        return 0;
    lua_settop(L, 1);
    // Light userdata share one metatable, so any light userdata sets it for all.
    lua_pushlightuserdata(L, nullptr);
    lua_pushvalue(L, 1);
    // Takes the table or nil off the stack and applies it to the light userdata just below.
    lua_setmetatable(L, -2);
    return 0;
}

int l_PropObjGetProperty(lua_State* L, const char* szLabel)
{
    if (!IsPropertyCall(L, 2))
        return LuaFail(L, szLabel, s_szPropObjGetReason, LuaNeutral::Nil);
    // A get method takes precedence over a plain member of the same name.
    if (FindPropertyMethod(L, "PropertyGetMethod")) {
        lua_pushvalue(L, 1);
        // The method receives the object as its one argument and is cut or padded to one result;
        // an error inside it passes on to the script.
        lua_call(L, 1, 1);
        return 1;
    }
    // Without a method, the member is read raw along the chain; an absent one gives no result
    // rather than an error.
    return ChainLookup(L, 1, 2) ? 1 : 0;
}

int l_PropObjSetProperty(lua_State* L, const char* szLabel)
{
    // A nil value is refused, because the raw store below would delete the member instead of
    // setting it.
    if (!IsPropertyCall(L, 3) || lua_isnil(L, 3))
        return LuaFail(L, szLabel, s_szPropObjSetReason, LuaNeutral::Nil);
    if (FindPropertyMethod(L, "PropertySetMethod")) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        // The method gets object and value, and its results are discarded; the member itself is
        // not written here.
        lua_call(L, 2, 0);
        return 0;
    }
    // Without a set method, only a name already present somewhere in the chain can be set; an
    // unknown one is dropped silently.
    if (ChainLookup(L, 1, 2)) {
        // The value found served merely as proof that the member exists.
        lua_pop(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        // Stores into the object itself without running __newindex. An inherited member is thereby
        // shadowed for this object, while the table it came from keeps its value.
        lua_rawset(L, 1);
    }
    return 0;
}

int l_PropObjHasMember(lua_State* L, const char* szLabel)
{
    if (!IsPropertyCall(L, 2))
        return LuaFail(L, szLabel, s_szPropObjGetReason, LuaNeutral::Nil);
    // Get and set methods are not consulted, so a property that exists solely through one is not a
    // member. A member holding false counts as present.
    if (!ChainLookup(L, 1, 2))
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace ORB
