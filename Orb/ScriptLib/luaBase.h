// The base utilities library: its opener, the bindings shared between its topic files and the game session's generator hook.
#pragma once
#include <cstdint>
#include <tuple>

#include "Orb/Script/luaBind.h"

struct lua_State;

namespace TAV {
class IRandomGenerator;
}

namespace ORB {

// Registers the base utility globals in their table order, then the closures IsKindOf and
// FindFirstIsKindOf (upvalues "class" and "__ancestors") and ObjectClass (upvalue "class").
// Script lock held; the stack is left as found.
void OpenBaseUtilsLib(lua_State* L);

// The game session's synchronised generator, set by the session while it exists and cleared when
// it ends; null means no session, and SyncRand then answers 0 and SyncSetSeed seeds nothing.
// Game thread, script lock held.
extern TAV::IRandomGenerator* g_pSyncRandom;

// The profile file "AppData/arculat" and the error its reader gives for an empty profile.
extern const char g_szPlayerProfile[];
extern const char g_szErrProfileCorrupt[];  // "File is corrupt"

// Replaces the key that AuthenticateFile puts before a file's content; null restores the
// built-in one, the engine's fixed 80-character hexadecimal text. Held by the engine only: no
// script can read it.
// A digest of key and content can be extended by anyone who holds one signed file (MD5 with a
// secret prefix); signed files depend on this form, so it stays.
void SetFileAuthenticationKey(const char* szKey);


// The storage result convention of the file functions: pushes false for success (null), else
// the error text. Returns 1.
int LuaPushStorageResult(lua_State* L, const char* szErr);
// Reads exactly one text argument into sz; otherwise reports under szBinding, pushes nil and
// returns false (the binding then returns 1).
bool ReadOneTextArg(lua_State* L, const char* szBinding, const char*& sz);

// Deepest table nesting that compare looks into; deeper pairs count as different.
inline constexpr int kCompareMaxNesting = 200;

// Bindings, grouped by topic file (each a script function of the table).
// Class helpers and raw values (luaBase.cpp).
int l_IsKindOf(lua_State* L);
int l_FindFirstIsKindOf(lua_State* L);
int l_ObjectClass(lua_State* L);
int l_SetEnumFlagsForClass(lua_State* L, const char* szLabel);
int l_GetEnumFlagsForClass(lua_State* L, const char* szLabel);
int l_SetClassFlagsForClass(lua_State* L, const char* szLabel);
int l_GetClassFlagsForClass(lua_State* L, const char* szLabel);
int l_SetGameFlagsForClass(lua_State* L, const char* szLabel);
int l_GetGameFlagsForClass(lua_State* L, const char* szLabel);
int l_GetObjPtr(lua_State* L, const char* szLabel);
int l_LightUserData(lua_State* L);
int l_LightUserDataValue(lua_State* L);
int l_LightUserDataSetMetatable(lua_State* L);
int l_PropObjGetProperty(lua_State* L, const char* szLabel);
int l_PropObjSetProperty(lua_State* L, const char* szLabel);
int l_PropObjHasMember(lua_State* L, const char* szLabel);

// Text (luaBase_Text.cpp).
int l_WcharToUtf8(lua_State* L, const char* szLabel);
int l_UnicodeEscapeCharactersToUtf8(lua_State* L, const char* szLabel);
int l_ExtractStrings(lua_State* L, const char* szLabel);
int l_ConsolePrint(lua_State* L);
int l_OutputDebugString(lua_State* L);
int l_NumToChars(lua_State* L, const char* szLabel);
int l_CharsToNum(lua_State* L, const char* szLabel);
int l_CompareNumAndChars(lua_State* L, const char* szLabel);
int l_compare(lua_State* L);
int l_StringToLuaCode(lua_State* L);
int l_TableStrlen(lua_State* L);
int l_GetStack(lua_State* L);
int l_MatchWildcard(lua_State* L, const char* szLabel);

// Random numbers (luaBase_Random.cpp).
int l_SyncRand(lua_State* L, const char* szLabel);
int l_AsyncRand(lua_State* L, const char* szLabel);
int l_SyncSetSeed(lua_State* L);
int l_AsyncSetSeed(lua_State* L);
int l_BraidRandom(lua_State* L, const char* szLabel);
int l_RandColor(lua_State* L);

// Integer math, angles and bits (luaBase_Math.cpp).
int32_t AbsWrapping(int32_t n);
LuaResult<int32_t> SqrtOfInt(int32_t n);
std::tuple<int32_t, int32_t> SinCosOf(int32_t nAngle);
int l_Round(lua_State* L);
int l_xor(lua_State* L);
int l_band(lua_State* L);
int l_bor(lua_State* L);
int l_bxor(lua_State* L);
int l_bnot(lua_State* L);
int l_maskset(lua_State* L);
int l_shift(lua_State* L);
int l_IsFlagSet(lua_State* L, const char* szLabel);
int l_FlagSet(lua_State* L);
int l_FlagClear(lua_State* L);
int l_Min(lua_State* L);
int l_Max(lua_State* L);
int l_Clamp(lua_State* L);
int l_GetEloRatingChange(lua_State* L);

// Colours (luaBase_Color.cpp).
int l_IntGetRGB(lua_State* L);
int l_IntGetRGBA(lua_State* L);
int l_SetR(lua_State* L, const char* szLabel);
int l_SetG(lua_State* L, const char* szLabel);
int l_SetB(lua_State* L, const char* szLabel);
int l_SetA(lua_State* L, const char* szLabel);
int l_RGB(lua_State* L, const char* szLabel);
int l_RGBA(lua_State* L, const char* szLabel);
int l_InterpolateRGB(lua_State* L, const char* szLabel);

// Interpolation, easing and splines (luaBase_Interp.cpp).
int l_EaseCoeff(lua_State* L);
int l_Interpolate(lua_State* L);
int l_HermiteSpline(lua_State* L, const char* szLabel);
int l_CatmullRomSpline(lua_State* L, const char* szLabel);

// Geometry tests (luaBase_Geometry.cpp).
int l_AngleBetweenVectors(lua_State* L);
int l_TestRaySphere(lua_State* L, const char* szLabel);
int l_RayIntersectsSphere(lua_State* L, const char* szLabel);
int l_SegmentIntersectsSphere(lua_State* L, const char* szLabel);
int l_SphereTestSphere(lua_State* L, const char* szLabel);
int l_RayIntersectsAABB(lua_State* L, const char* szLabel);
int l_SegmentIntersectsAABB(lua_State* L, const char* szLabel);
int l_AABBTestAABB(lua_State* L, const char* szLabel);
int l_AABBTestSphere(lua_State* L, const char* szLabel);

// Hashes and encoders (luaBase_Hash.cpp).
int l_xxhash(lua_State* L);
int l_xxhash64(lua_State* L);
int l_Encode16(lua_State* L);
int l_Decode16(lua_State* L);
int l_Encode64(lua_State* L);
int l_Decode64(lua_State* L);
int l_MD5File(lua_State* L, const char* szLabel);
int l_AuthenticateFile(lua_State* L, const char* szLabel);
int l_Obfuscate(lua_State* L);
int l_Unobfuscate(lua_State* L);

// Files, system queries and diagnostics (luaBase_System.cpp).
int l_CopyFile(lua_State* L, const char* szLabel);
int l_WritePlayerProfile(lua_State* L, const char* szLabel);
int l_ReadPlayerProfile(lua_State* L);
int l_IsUserAdmin(lua_State* L);
int l_IsThereInternetConnection(lua_State* L);
int l_GetProcessorDescription(lua_State* L);
int l_GetLocale(lua_State* L);
int l_GetClock(lua_State* L);
int l_GetTextureId(lua_State* L, const char* szLabel);
int l_GetTextureSize(lua_State* L, const char* szLabel);
int l_GetTextureFormat(lua_State* L, const char* szLabel);
int l_GetFsStats(lua_State* L);
int l_DumpFsLog(lua_State* L);
int l_SaveLoadOrder(lua_State* L);
int l_SaveAllocStats(lua_State* L);
int l_ResetAllocStats(lua_State* L);
int l_IgnoreDebugErrors(lua_State* L);
int l_EnableDumpMemLeaks(lua_State* L);
int l_CheckStartInSafeMode(lua_State* L);
[[noreturn]] int l_Crash(lua_State* L);
int l_SetSteamCrashBuildNumber(lua_State* L);
int l_GetCrashFolder(lua_State* L);

}  // namespace ORB
