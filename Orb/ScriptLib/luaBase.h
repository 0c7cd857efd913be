// The base utilities library: its opener, the bindings shared between its topic files and the game session's generator hook.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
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
int l_SetClassFlagsForClass(lua_State* L, const char* szLabel);
int l_GetObjPtr(lua_State* L, const char* szLabel);
int l_LightUserData(lua_State* L);
int l_LightUserDataValue(lua_State* L);
int l_LightUserDataSetMetatable(lua_State* L);
int l_PropObjGetProperty(lua_State* L, const char* szLabel);
int l_PropObjSetProperty(lua_State* L, const char* szLabel);
int l_PropObjHasMember(lua_State* L, const char* szLabel);

// Text (luaBase_Text.cpp).
std::string WcharToUtf8(int32_t nCode);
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
bool MatchWildcard(const char* szText, const char* szPattern);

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
bool IsFlagSet(int32_t nFlags, int32_t nMask);
int l_FlagSet(lua_State* L);
int l_FlagClear(lua_State* L);
int l_Min(lua_State* L);
int l_Max(lua_State* L);
int l_Clamp(lua_State* L);
int l_GetEloRatingChange(lua_State* L);

// Colours (luaBase_Color.cpp).
std::tuple<int32_t, int32_t, int32_t> IntGetRGB(int32_t nColor);
std::tuple<int32_t, int32_t, int32_t, int32_t> IntGetRGBA(int32_t nColor);
// The colour with the byte at nShift (16 red, 8 green, 0 blue, 24 alpha) set to the value
// clamped to 0..255.
template <int nShift>
uint32_t SetComponent(int32_t nColor, int32_t nValue);
uint32_t ColorRGB(int32_t r, int32_t g, int32_t b);
uint32_t ColorRGBA(int32_t r, int32_t g, int32_t b, int32_t a);
uint32_t InterpolateRGB(int32_t nFrom, int32_t nTo, int32_t t, int32_t nDuration);

// Interpolation, easing and splines (luaBase_Interp.cpp).
int l_EaseCoeff(lua_State* L);
int l_Interpolate(lua_State* L, const char* szLabel);
int l_HermiteSpline(lua_State* L, const char* szLabel);
// The curve through a1 and a2 at t of the duration T (default 65536).
TAV::Point CatmullRomSpline(TAV::Point a0, TAV::Point a1, TAV::Point a2, TAV::Point a3, float t,
                            std::optional<float> T);

// Geometry tests (luaBase_Geometry.cpp).
// The intersection results: true and the hit point, or false alone; the ray against a box
// answers the other way round, the hit point and true, or false alone.
using HitThenPoint = std::tuple<bool, std::optional<TAV::Point>>;
using PointThenHit = std::tuple<std::optional<TAV::Point>, bool>;
LuaResult<int32_t> AngleBetweenVectors(TAV::Point a, TAV::Point b);
bool TestRaySphere(TAV::Point origin, TAV::Point dir, TAV::Point centre, int32_t nRadius);
HitThenPoint RayIntersectsSphere(TAV::Point from, TAV::Point to, TAV::Point centre, int32_t nRadius);
HitThenPoint SegmentIntersectsSphere(TAV::Point from, TAV::Point to, TAV::Point centre, int32_t nRadius);
bool SphereTestSphere(TAV::Point c1, int32_t r1, TAV::Point c2, int32_t r2);
PointThenHit RayIntersectsAABB(TAV::Point from, TAV::Point to, TAV::Box* pBox);
HitThenPoint SegmentIntersectsAABB(TAV::Point from, TAV::Point to, TAV::Box* pBox);
bool AABBTestAABB(TAV::Box* pA, TAV::Box* pB);
bool AABBTestSphere(TAV::Box* pBox, TAV::Point c, int32_t nRadius);

// Hashes and encoders (luaBase_Hash.cpp).
int l_xxhash(lua_State* L);
int l_xxhash64(lua_State* L);
int l_Encode16(lua_State* L);
int l_Decode16(lua_State* L);
int l_Encode64(lua_State* L);
int l_Decode64(lua_State* L);
int l_MD5File(lua_State* L, const char* szLabel);
// The hexadecimal MD5 digest of the key and the file; empty when the file does not read.
std::string AuthenticateFile(const char* szPath);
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
int32_t GetTextureId(const char* szFile);
std::tuple<int32_t, int32_t> GetTextureSize(int32_t nId);  // width, height
const char* GetTextureFormat(int32_t nId);
int l_GetFsStats(lua_State* L);
int l_DumpFsLog(lua_State* L);
int l_SaveLoadOrder(lua_State* L);
void SaveAllocStats(const char* szPath);
int l_ResetAllocStats(lua_State* L);
int l_IgnoreDebugErrors(lua_State* L);
int l_EnableDumpMemLeaks(lua_State* L);
int l_CheckStartInSafeMode(lua_State* L);
[[noreturn]] int l_Crash(lua_State* L);
int l_SetSteamCrashBuildNumber(lua_State* L);
int l_GetCrashFolder(lua_State* L);

}  // namespace ORB
