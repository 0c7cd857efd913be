// The base utilities library: its opener, the bindings shared between its topic files and the game session's generator hook.
#pragma once
#include <cstdint>

struct lua_State;

namespace TAV {
class IRandomGenerator;
}

namespace ORB {

// Registers the base utility globals in their table order on the main script state
// (g_pLuaState), then the closures IsKindOf and FindFirstIsKindOf (upvalues "class" and
// "__ancestors") and ObjectClass (upvalue "class"). Script lock held; the stack is left as found.
void OpenBaseUtilsLib();

// The game session's synchronised generator, set by the session while it exists and cleared when
// it ends; null means no session, and SyncRand then answers 0 and SyncSetSeed seeds nothing.
// Game thread, script lock held.
extern TAV::IRandomGenerator* g_pSyncRandom;

// Deepest table nesting that compare looks into; deeper pairs count as different.
inline constexpr int kCompareMaxNesting = 200;

// Bindings, grouped by topic file (each a script function of the table).
// Class helpers and raw values (luaBase.cpp).
int l_IsKindOf(lua_State* L);
int l_FindFirstIsKindOf(lua_State* L);
int l_ObjectClass(lua_State* L);
int l_SetEnumFlagsForClass(lua_State* L);
int l_GetEnumFlagsForClass(lua_State* L);
int l_SetClassFlagsForClass(lua_State* L);
int l_GetClassFlagsForClass(lua_State* L);
int l_SetGameFlagsForClass(lua_State* L);
int l_GetGameFlagsForClass(lua_State* L);
int l_GetObjPtr(lua_State* L);
int l_LightUserData(lua_State* L);
int l_LightUserDataValue(lua_State* L);
int l_LightUserDataSetMetatable(lua_State* L);
int l_PropObjGetProperty(lua_State* L);
int l_PropObjSetProperty(lua_State* L);
int l_PropObjHasMember(lua_State* L);

// Text (luaBase_Text.cpp).
int l_WcharToUtf8(lua_State* L);
int l_UnicodeEscapeCharactersToUtf8(lua_State* L);
int l_ExtractStrings(lua_State* L);
int l_ConsolePrint(lua_State* L);
int l_OutputDebugString(lua_State* L);
int l_NumToChars(lua_State* L);
int l_CharsToNum(lua_State* L);
int l_CompareNumAndChars(lua_State* L);
int l_compare(lua_State* L);
int l_StringToLuaCode(lua_State* L);
int l_TableStrlen(lua_State* L);
int l_GetStack(lua_State* L);
int l_MatchWildcard(lua_State* L);

// Random numbers (luaBase_Random.cpp).
int l_SyncRand(lua_State* L);
int l_AsyncRand(lua_State* L);
int l_SyncSetSeed(lua_State* L);
int l_AsyncSetSeed(lua_State* L);
int l_BraidRandom(lua_State* L);
int l_RandColor(lua_State* L);

// Integer math, angles and bits (luaBase_Math.cpp).
int l_Abs(lua_State* L);
int l_Sqrt(lua_State* L);
int l_Sin(lua_State* L);
int l_Cos(lua_State* L);
int l_SinCos(lua_State* L);
int l_Asin(lua_State* L);
int l_Acos(lua_State* L);
int l_Atan(lua_State* L);
int l_AngleNormalize(lua_State* L);
int l_Round(lua_State* L);
int l_xor(lua_State* L);
int l_band(lua_State* L);
int l_bor(lua_State* L);
int l_bxor(lua_State* L);
int l_bnot(lua_State* L);
int l_maskset(lua_State* L);
int l_shift(lua_State* L);
int l_IsFlagSet(lua_State* L);
int l_FlagSet(lua_State* L);
int l_FlagClear(lua_State* L);
int l_Min(lua_State* L);
int l_Max(lua_State* L);
int l_Clamp(lua_State* L);
int l_GetEloRatingChange(lua_State* L);

// Colours (luaBase_Color.cpp).
int l_IntGetRGB(lua_State* L);
int l_IntGetRGBA(lua_State* L);
int l_SetR(lua_State* L);
int l_SetG(lua_State* L);
int l_SetB(lua_State* L);
int l_SetA(lua_State* L);
int l_RGB(lua_State* L);
int l_RGBA(lua_State* L);
int l_InterpolateRGB(lua_State* L);

// Interpolation, easing and splines (luaBase_Interp.cpp).
int l_EaseCoeff(lua_State* L);
int l_Interpolate(lua_State* L);
int l_HermiteSpline(lua_State* L);
int l_CatmullRomSpline(lua_State* L);

// Geometry tests (luaBase_Geometry.cpp).
int l_AngleBetweenVectors(lua_State* L);
int l_TestRaySphere(lua_State* L);
int l_RayIntersectsSphere(lua_State* L);
int l_SegmentIntersectsSphere(lua_State* L);
int l_SphereTestSphere(lua_State* L);
int l_RayIntersectsAABB(lua_State* L);
int l_SegmentIntersectsAABB(lua_State* L);
int l_AABBTestAABB(lua_State* L);
int l_AABBTestSphere(lua_State* L);

}  // namespace ORB
