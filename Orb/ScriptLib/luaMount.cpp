// The mount, command-line and language script functions.
#include "Orb/ScriptLib/luaMount.h"

#include <cstring>

#include "Orb/ScriptLib/luaLanguage.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crOS.h"
#include "Tav/FS/fsMount.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Gives scripts control of the mount table, the command line and the two process languages. The
// mount functions read their arguments first, return early with a failure result when these are
// wrong, and otherwise pass the storage layer's answer back through LuaPushStorageResult. The
// language functions only convert between the Lua stack and the getters and setters they call.
// OpenMountLib publishes them as globals from one table.
const char s_szMalformedPath[] = "Malformed path";
const char s_szFolderReason[] = "pchPath && pchPath[ strlen(pchPath)-1 ] == '/'";

// Mount targets of MountFolder, as the storage layer numbers them.
constexpr int kTargetDispatch = 0;
constexpr int kTargetMulti = 1;
constexpr int kTargetNative = 2;

// The match is exact and case-sensitive. An unknown name such as "MultiFS" is not an error but
// falls through to the dispatch target, the same as leaving the argument out.
int TargetOf(const char* szTarget)
{
    if (!strcmp(szTarget, "multifs"))
        return kTargetMulti;
    if (!strcmp(szTarget, "nativefs"))
        return kTargetNative;
    return kTargetDispatch;
}

int l_MountFolder(lua_State* L, const char* szLabel)
{
    const char* szName = nullptr;
    const char* szFolder = nullptr;
    const char* szTarget = "dispatchfs";
    // With exactly two arguments szTarget keeps its default, "dispatchfs". Any other count takes
    // the three-argument read, so a call with too few is judged against the full signature.
    LuaArgs args = lua_gettop(L) == 2 ? ReadLuaArgs<const char*, const char*>(L, szName, szFolder)
                                      : ReadLuaArgs<const char*, const char*, const char*>(L, szName, szFolder, szTarget);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    const size_t uLen = strlen(szFolder);
    // The empty case must be tested first, because uLen - 1 would wrap round for a length of 0.
    // "data/" passes and "data" is refused.
    if (uLen == 0 || szFolder[uLen - 1] != '/') {
        LuaFail(L, szLabel, s_szFolderReason, LuaNeutral::Nothing);
        // The script receives this text as its single result, while the reason given to LuaFail is
        // the failed condition.
        lua_pushstring(L, s_szMalformedPath);
        return 1;
    }
    return LuaPushStorageResult(L, TAV::FS::MountFolder(szName, szFolder, TargetOf(szTarget)));
}

int l_MountPack(lua_State* L, const char* szLabel)
{
    const char* szName = nullptr;
    const char* szPath = nullptr;
    const char* szOptions = "";
    int32_t nSize = 0;
    LuaArgs args = ReadLuaArgsOpt<const char*, const char*, const char*, int>(L, 2, szName, szPath, szOptions, nSize);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    return LuaPushStorageResult(L, TAV::FS::MountPack(szName, szPath, szOptions, nSize));
}

int l_Unmount(lua_State* L, const char* szLabel)
{
    const char* szName = nullptr;
    // On failure the function still returns one value, so the helper must have left one on the
    // stack.
    if (!ReadOneTextArg(L, szLabel, szName))
        return 1;
    return LuaPushStorageResult(L, TAV::FS::Unmount(szName));
}

int l_UnmountNativeFS(lua_State*)
{
    TAV::FS::UnmountNativeFS();
    return 0;
}

int l_GetAppCmdLine(lua_State* L)
{
    lua_pushstring(L, TAV::GetCommandLine());
    return 1;
}

bool TestAppCmdParam(const char* szName)
{
    bool bFound = false;
    for (int i = 0; i < TAV::GetCommandLineWordCount() && !bFound; ++i) {
        const char* szWord = TAV::GetCommandLineWord(i);
        // One leading dash is skipped and the rest compared without regard to ASCII case: the word
        // "-Debug" matches the name "debug", while "--debug" matches only "-debug". An empty word
        // fails the dash test before anything past its terminator is read.
        bFound = szWord[0] == '-' && TAV::EqualNoCaseAscii(szWord + 1, szName);
    }
    return bFound;
}

int l_GetLanguage(lua_State* L)
{
    lua_pushstring(L, GetAppLanguage());
    return 1;
}

int l_GetVoiceLanguage(lua_State* L)
{
    lua_pushstring(L, GetAppVoiceLanguage());
    return 1;
}

// A string, or a number as its text; null for anything else.
const char* LanguageArg(lua_State* L)
{
    return lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
}

int l_SetLanguage(lua_State* L)
{
    if (const char* sz = LanguageArg(L))
        TAV::SetLanguage(sz);
    return 0;
}

int l_SetVoiceLanguage(lua_State* L)
{
    // An argument such as nil is ignored and leaves the voice language as it was. A script clears
    // the override by passing "".
    if (const char* sz = LanguageArg(L))
        SetAppVoiceLanguage(sz);
    return 0;
}

// The LuaHand entries take a label as second parameter for their error reports, LuaFn wraps a
// plain C++ function, and the rest are ordinary Lua C functions. The null pair ends the list.
const luaL_Reg s_MountLib[] = {
    LuaHand<"MountFolder", l_MountFolder>,
    LuaHand<"MountPack", l_MountPack>,
    LuaHand<"Unmount", l_Unmount>,
    {"UnmountNativeFS", l_UnmountNativeFS},
    {"GetAppCmdLine", l_GetAppCmdLine},
    LuaFn<"TestAppCmdParam", TestAppCmdParam, LuaNeutral::Nil>,
    {"GetLanguage", l_GetLanguage},
    {"GetVoiceLanguage", l_GetVoiceLanguage},
    {"SetLanguage", l_SetLanguage},
    {"SetVoiceLanguage", l_SetVoiceLanguage},
    {nullptr, nullptr}};

}  // namespace

void OpenMountLib(lua_State* L)
{
    LuaRegisterGlobals(L, s_MountLib);
}

}  // namespace ORB
