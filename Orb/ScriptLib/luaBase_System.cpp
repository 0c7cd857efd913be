// Base utilities for files, system queries and diagnostics: file copies, the player profile, machine and user queries, the clock, texture queries, statistics and the crash services.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/ScriptServices.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Platform/PlatformSystem.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crAllocStats.h"
#include "Tav/Core/crCrash.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crProcessInfo.h"
#include "Tav/Core/crTime.h"
#include "Tav/FS/fsCodecLZSS.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsStatFS.h"
#include "lua.h"

namespace ORB {

// Both profile functions go through this path: l_WritePlayerProfile moves a finished file here,
// and l_ReadPlayerProfile opens it.
const char g_szPlayerProfile[] = "AppData/arculat";
const char g_szErrProfileCorrupt[] = "File is corrupt";

namespace {

const char s_szCrashFolder[] = "AppData/BugReport/crash";
const char s_szNoStatFS[] = "can't find StatsFS!";
// The new profile is written completely here first and then moved over the old one, so a
// failed write never costs the profile that was there.
const char s_szPlayerProfileNew[] = "AppData/arculat.new";
constexpr uint32_t kModeProfileWrite = 15;  // read, write, create, truncate
constexpr uint32_t kModeProfileRead = 3;    // read, write: the stored bytes, no codec unwrapped
constexpr uint32_t kModeWriteNew = TAV::FS::omWrite | TAV::FS::omCreate | TAV::FS::omTruncate;
// Id -1 is looked up under this code, so GetTextureFormat does not ask the texture table about an
// id that names no texture.
constexpr int32_t kNoTextureFormat = 255;

// The first statistics file system along the chain below the global root; null when none.
TAV::IStatFS* FindStatFS(TAV::RefPtr<TAV::IFileSystem>& holder)
{
    // The result is a bare pointer into the object held by holder, so the caller has to keep
    // holder alive for as long as it uses the pointer.
    holder = TAV::FS::GetGlobalFS();
    while (holder) {
        if (auto* pStat = dynamic_cast<TAV::IStatFS*>(holder.Get()))
            return pStat;
        // Starts empty on each turn: if GetInnerFS leaves it so, holder becomes null below and the
        // loop ends.
        TAV::RefPtr<TAV::IFileSystem> pInner;
        holder->GetInnerFS(pInner);
        // A file system that names itself as its inner one would keep the loop running forever.
        if (pInner.Get() == holder.Get())
            break;
        holder = pInner;
    }
    return nullptr;
}

// Replaces the file at szPath by the bytes; null or the first error.
const char* WriteWholeFile(const char* szPath, const void* pData, uint32_t uSize)
{
    // The first failing step ends the function with its error. With uSize 0 the write is skipped
    // and pData is not touched, but the file is still created or emptied.
    TAV::RefPtr<TAV::IBlock> block;
    if (const char* szErr = TAV::FS::Open(block, szPath, kModeWriteNew))
        return szErr;
    if (const char* szErr = block->SetSize(uSize))
        return szErr;
    if (uSize)
        if (const char* szErr = block->Write(0, pData, uSize))
            return szErr;
    return block->Flush();
}

// Writes the text through an LZSS block laid over the raw file. Nothing is cleaned up here after
// an error; l_WritePlayerProfile deletes the partial file.
const char* WriteProfileFile(const char* szPath, const char* pText, uint32_t uLen)
{
    TAV::RefPtr<TAV::IBlock> raw, packed;
    if (const char* szErr = TAV::FS::Open(raw, szPath, kModeProfileWrite))
        return szErr;
    if (const char* szErr = TAV::CreateLZSSBlock(packed, raw))
        return szErr;
    if (const char* szErr = packed->SetSize(uLen))
        return szErr;
    if (uLen)
        if (const char* szErr = packed->Write(0, pText, uLen))
            return szErr;
    // The order matters: what the packing block still holds has to reach the raw block before that
    // one is flushed.
    if (const char* szErr = packed->Flush())
        return szErr;
    return raw->Flush();
}

}  // namespace

// Pushes one value: the error text, or false for success. A script can therefore test the result
// directly, since a true value means failure.
int LuaPushStorageResult(lua_State* L, const char* szErr)
{
    if (szErr)
        lua_pushstring(L, szErr);
    else
        lua_pushboolean(L, 0);
    return 1;
}

// On failure one nil is already on the stack, so the caller must return 1 at once. On success sz
// points into the Lua string and is good while that argument stays on the stack.
bool ReadOneTextArg(lua_State* L, const char* szBinding, const char*& sz)
{
    LuaArgs args = ReadLuaArgs<const char*>(L, sz);
    if (!args.m_szError)
        return true;
    LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nothing);
    lua_pushnil(L);
    return false;
}

int l_CopyFile(lua_State* L, const char* szLabel)
{
    const char* szFrom = nullptr;
    const char* szTo = nullptr;
    const char* szMode = "";
    LuaArgs args = ReadLuaArgsOpt<const char*, const char*, const char*>(L, 2, szFrom, szTo, szMode);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    // Tested before the copy starts, so a refused destination is left untouched and the script
    // gets the reason as text.
    if (const char* szErr = TAV::CheckChangeablePath(szTo))
        return LuaPushStorageResult(L, szErr);
    // Compared by content. At most one of the two flags is set; the default empty mode and unknown
    // words set neither.
    const std::string sMode = szMode;
    return LuaPushStorageResult(L, TAV::FS::CopyFile(szFrom, szTo, sMode == "raw", sMode == "zlib"));
}

// Takes strings only: a number is refused, although Lua could convert it. The text goes to the
// side file first and replaces the profile after every write and flush has succeeded.
int l_WritePlayerProfile(lua_State* L, const char* szLabel)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nil);
    // The profile is a C text: it ends at its first zero byte.
    const char* pText = lua_tostring(L, 1);
    // Block sizes are 32-bit, so a longer text is cut to the largest size instead of having its
    // length wrap to a small one.
    const uint32_t uLen = uint32_t(std::min<size_t>(strlen(pText), UINT32_MAX));
    const char* szErr = WriteProfileFile(s_szPlayerProfileNew, pText, uLen);
    if (szErr) {
        // A partial file must not stay behind: l_ReadPlayerProfile would move it into place if the
        // real profile were missing.
        TAV::FS::Delete(s_szPlayerProfileNew);
        return LuaPushStorageResult(L, szErr);
    }
    // Should the process end while the old profile stands aside, the reader takes the complete
    // new one.
    return LuaPushStorageResult(L, TAV::FS::ReplaceFile(s_szPlayerProfileNew, g_szPlayerProfile));
}

// Returns 0 and the text, or just an error string. A leftover side file is taken up when the
// profile itself is missing; beside an existing profile it is ignored.
int l_ReadPlayerProfile(lua_State* L)
{
    // A write that ended between removing the old profile and moving the new one in.
    if (!TAV::FS::Exists(g_szPlayerProfile) && TAV::FS::Exists(s_szPlayerProfileNew))
        TAV::FS::Move(s_szPlayerProfileNew, g_szPlayerProfile);
    TAV::RefPtr<TAV::IBlock> raw, packed;
    const char* szErr = TAV::FS::Open(raw, g_szPlayerProfile, kModeProfileRead);
    if (!szErr)
        szErr = TAV::OpenLZSSBlock(packed, raw);
    std::string sText;
    if (!szErr) {
        const uint32_t uSize = packed->GetSize();
        // A size of zero counts as damage, so a script does not receive an empty text as a
        // successful read.
        if (uSize == 0)
            szErr = g_szErrProfileCorrupt;
        else {
            // The size comes from the stored file and may be huge. The exception is turned into an
            // error text here, because it must not travel through Lua's C frames.
            try {
                szErr = TAV::ReadBlockGrowing(packed.Get(), 0, uSize, sText);
            } catch (const std::bad_alloc&) {
                szErr = TAV::FormatError(TAV::g_szErrAllocation, "profile of %u bytes", uSize);
            }
        }
    }
    if (szErr)
        return LuaPushStorageResult(L, szErr);
    // Zero counts as true in Lua, so a script has to compare this first result with 0, unlike the
    // false that LuaPushStorageResult gives for success.
    lua_pushinteger(L, 0);
    lua_pushlstring(L, sText.data(), sText.size());
    return 2;
}

int l_IsUserAdmin(lua_State* L)
{
    return LuaPushBool(L, PLAT::IsUserAdmin());
}

int l_IsThereInternetConnection(lua_State* L)
{
    return LuaPushBool(L, PLAT::HasNetworkConnection());
}

// The processor is queried on the first call and the answer kept for the life of the process; the
// description text is formatted anew each time.
int l_GetProcessorDescription(lua_State* L)
{
    static const TAV::CpuInfo s_info = [] {
        TAV::CpuInfo info{};
        TAV::GetCpuInfo(info);
        return info;
    }();
    char sz[128];
    // lua_pushstring makes its own copy, so the local buffer may go out of scope afterwards.
    lua_pushstring(L, TAV::GetCpuDescription(s_info, sz, sizeof(sz)));
    LuaPushInt(L, int32_t(TAV::GetProcessorCount()));
    return 2;
}

// Returns no values, so a script that assigns the result gets nil.
int l_GetLocale(lua_State*)
{
    return 0;
}

// The result has 32 bits: a count of milliseconds leaves the positive range after about 24.8 days
// (2147483647 / 86400000).
int l_GetClock(lua_State* L)
{
    return LuaPushInt(L, int32_t(TAV::GetMsSinceStart()));
}

int32_t GetTextureId(const char* szFile)
{
    return GetScriptServices().TextureTable().GetTextureId(szFile);
}

// For id -1 the table is not asked and the size is 0 by 0.
std::tuple<int32_t, int32_t> GetTextureSize(int32_t nId)
{
    int32_t nWidth = 0, nHeight = 0;
    if (nId != -1)
        GetScriptServices().TextureTable().GetTextureSize(nId, nWidth, nHeight);
    return {nWidth, nHeight};
}

const char* GetTextureFormat(int32_t nId)
{
    ITextureTable& textures = GetScriptServices().TextureTable();
    const char* szName = textures.GetFormatName(nId == -1 ? kNoTextureFormat : textures.GetTextureFormatCode(nId));
    return szName ? szName : "??";
}

// Both outcomes are a single string, the report or the message that no statistics file system
// exists, so the type does not tell them apart.
int l_GetFsStats(lua_State* L)
{
    TAV::RefPtr<TAV::IFileSystem> holder;
    TAV::IStatFS* pStat = FindStatFS(holder);
    if (!pStat) {
        lua_pushstring(L, s_szNoStatFS);
        return 1;
    }
    std::string sReport;
    pStat->GetReport(sReport);
    lua_pushlstring(L, sReport.data(), sReport.size());
    return 1;
}

// A bad argument returns nil; otherwise there is no result, and a missing statistics file system
// is announced through the script's print.
int l_DumpFsLog(lua_State* L)
{
    const char* szPath = nullptr;
    if (!ReadOneTextArg(L, "ORB::lua_DumpFsLog", szPath))
        return 1;
    TAV::RefPtr<TAV::IFileSystem> holder;
    if (TAV::IStatFS* pStat = FindStatFS(holder))
        pStat->WriteRecords(szPath);
    else
        LuaCallWithString(nullptr, "print", L, s_szNoStatFS);
    return 0;
}

// No result means the list was written or there was no statistics file system, which is printed. A
// failed write returns nil and the reason, and a bad argument returns nil alone.
int l_SaveLoadOrder(lua_State* L)
{
    const char* szPath = nullptr;
    if (!ReadOneTextArg(L, "ORB::lua_SaveLoadOrder", szPath))
        return 1;
    TAV::RefPtr<TAV::IFileSystem> holder;
    TAV::IStatFS* pStat = FindStatFS(holder);
    if (!pStat) {
        LuaCallWithString(nullptr, "print", L, s_szNoStatFS);
        return 0;
    }
    std::string sOrder;
    pStat->GetReadFiles(sOrder);
    if (const char* szErr = WriteWholeFile(szPath, sOrder.data(), uint32_t(sOrder.size()))) {
        lua_pushnil(L);
        lua_pushstring(L, szErr);
        return 2;
    }
    return 0;
}

// Does nothing unless the statistics allocator is in place. The totals are formatted into a fixed
// stack buffer, so taking them needs no heap text here, and a failed write is not reported.
void SaveAllocStats(const char* szPath)
{
    if (!TAV::g_pAllocStatsAllocator)
        return;
    char szText[4096];
    const uint32_t uLen = TAV::FormatAllocTotals(TAV::g_pAllocStatsAllocator->m_Stats, szText, sizeof(szText));
    WriteWholeFile(szPath, szText, uLen);
}

int l_ResetAllocStats(lua_State*)
{
    if (TAV::g_pAllocStatsAllocator)
        TAV::g_pAllocStatsAllocator->m_Stats.Reset();
    return 0;
}

int l_IgnoreDebugErrors(lua_State* L)
{
    // Read before the change, so that a script can keep the returned value and pass it back later
    // to restore the state. A missing argument counts as false.
    const bool bPrevious = TAV::Debug::GetErrorsIgnored();
    TAV::Debug::SetErrorsIgnored(lua_toboolean(L, 1));
    return LuaPushBool(L, bPrevious);
}

int l_EnableDumpMemLeaks(lua_State* L)
{
    // Same pattern as l_IgnoreDebugErrors: the old setting is returned for restoring.
    const bool bPrevious = TAV::g_bDumpMemLeaks;
    TAV::g_bDumpMemLeaks = lua_toboolean(L, 1);
    return LuaPushBool(L, bPrevious);
}

int l_CheckStartInSafeMode(lua_State*)
{
    GetScriptServices().Application().CheckStartInSafeMode();
    return 0;
}

// The body ends without a result count, so it depends on the call not coming back.
int l_Crash(lua_State*)
{
    TAV::Debug::Crash();
}

// A numeric string is accepted too; a missing or other argument sets the number to 0.
int l_SetSteamCrashBuildNumber(lua_State* L)
{
    TAV::Debug::SetSteamCrashBuildNumber(lua_isnumber(L, 1) ? uint32_t(lua_tointeger(L, 1)) : 0);
    return 0;
}

int l_GetCrashFolder(lua_State* L)
{
    lua_pushstring(L, s_szCrashFolder);
    return 1;
}

}  // namespace ORB
