// Script functions about the machine and the process, registry values, the clipboard, web addresses, message boxes, the file dialog, and paths and files.
#include "Orb/ScriptApi/SystemFunctions.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaMarshal.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crProcessInfo.h"
#include "Tav/Core/crRegistry.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/Terminal/tmCursor.h"
#include "Platform/PlatformDialog.h"
#include "Platform/PlatformFile.h"
#include "Platform/PlatformLocale.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformSystem.h"
#include "lua.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

// Counted in bytes with the scheme included. OpenAddress drops a longer address without reporting
// a failure to the script.
constexpr size_t kMaxAddressLength = 4096;

// RegistryRead and RegistryWrite both build their key here, so a value written by one is found by
// the other as long as the application name stays the same.
std::string AppKeyPath()
{
    return std::string("Software\\Corvida Games\\") + TAV::GetAppName();
}

const char* OsName()
{
    // Filled once, on the first call. The static string owns the characters, so the returned
    // pointer stays valid after the call.
    static const std::string s_sName = [] {
        std::string s = PLAT::GetOsInfo().m_sName;
        return s.empty() ? std::string("Linux") : s;
    }();
    return s_sName.c_str();
}

std::tuple<int32_t, int32_t, int32_t> OsVersion()
{
    const PLAT::OsInfo info = PLAT::GetOsInfo();
    return {info.m_nMajor, info.m_nMinor, info.m_nBuild};
}

std::string ComputerName()
{
    return PLAT::GetComputerName();
}

std::string UserName()
{
    std::string s;
    // A failed lookup still gives scripts a string, so they can't tell it from a user really named
    // "UNKNOWN".
    return PLAT::GetUserName(s) ? s : std::string("UNKNOWN");
}

std::string Date()
{
    // Fixed English names keep the text the same under every locale, which strftime would not.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own structure, so a call on another thread can't overwrite it
    // as it could the static buffer of localtime.
    if (!localtime_r(&now, &local))
        return "";
    char sz[64];
    // "%3d" pads the day to three places and so supplies the space after the month: the 5th of
    // January 2025 reads "Sun Jan  5 09:03:07 2025", 24 characters. tm_year counts from 1900.
    std::snprintf(sz, sizeof(sz), "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[local.tm_wday % 7], kMonths[local.tm_mon % 12],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 1900 + local.tm_year);
    return sz;
}

std::string ThousandsSeparator()
{
    return PLAT::GetMonetaryThousandsSeparator();
}

const char* Cwd()
{
    return TAV::GetCurrentDir();
}

const char* ExecDirectory()
{
    return TAV::GetExecDir();
}

// The file name without its folder; the error text passes through whole.
const char* ExecName()
{
    const char* szPath = TAV::GetExecName();
    // A text without a slash is returned whole. Otherwise the result points into the string
    // GetExecName returned, so nothing is copied here.
    const char* szSlash = std::strrchr(szPath, '/');
    return szSlash ? szSlash + 1 : szPath;
}

const char* LogFile()
{
    return TAV::Debug::GetLogFileName();
}

void FlushLogFile()
{
    TAV::Debug::FlushLog();
}

std::string RegistryRead(const char* szName)
{
    TAV::RegKey key;
    // Open returns nonzero on failure. A key that can't be opened, for instance because nothing
    // was ever written, reads as an empty string.
    if (key.Open(TAV::g_szRegCurrentUser, AppKeyPath().c_str(), TAV::kRegRead))
        return "";
    return key.ReadString(szName);
}

void RegistryWrite(const char* szName, const char* szValue)
{
    // With the setting at 0 the call returns before the key is opened, and the script gets no sign
    // that nothing was stored. RegistryRead doesn't look at this setting.
    if (int32_t(g_nWriteToRegistry) == 0)
        return;
    TAV::RegKey key;
    if (key.Open(TAV::g_szRegCurrentUser, AppKeyPath().c_str(), TAV::kRegRead | TAV::kRegWrite))
        return;
    key.WriteString(szName, szValue);
}

void CopyToClipboard(const char* szText)
{
    TAV::Terminal::SetClipboardText(szText);
}

std::optional<std::string> GetFromClipboard()
{
    // An empty clipboard becomes no value rather than an empty string.
    std::string s = TAV::Terminal::GetClipboardText();
    if (s.empty())
        return std::nullopt;
    return s;
}

LuaResult<> OpenAddress(const char* szAddress)
{
    // This test comes first because it also catches a null pointer, which strlen below must not be
    // given. A wrong scheme is reported as a failure; an address that is too long just returns.
    if (!IsWebAddress(szAddress))
        return LuaFailure{"only http and https addresses are opened"};
    if (std::strlen(szAddress) > kMaxAddressLength)
        return {};
    // An argument vector, never a shell: the address reaches the opener as one word.
    const char* const argv[] = {"xdg-open", szAddress, nullptr};
    PLAT::ChildRequest request;
    request.m_ppArgv = argv;
    // Detached because nothing here needs the opener's output or exit code; only a failure to
    // start it is logged.
    request.m_bDetach = true;
    PLAT::ChildResult result;
    if (!PLAT::RunChild(request, result))
        TAV::g_LogSystem.Printf("OpenAddress: xdg-open could not be started (%s)", result.m_szFailedStep);
    return {};
}

void SystemMessageBox(const char* szCaption, const char* szText)
{
    if (TAV::Debug::IsDebuggerOutputOn())
        TAV::Debug::OutputDebugText((std::string(szCaption) + ": " + szText + "\n").c_str());
    // When no box can be shown the message goes to the log, so its text isn't lost.
    if (!PLAT::ShowMessageBox(szCaption, szText))
        TAV::g_LogSystem.Printf("%s: %s", szCaption, szText);
}

// A script's path with an extension stands in by its ".dds" sibling; a name without one has none.
uint32_t FileSize(const char* szPath)
{
    // The path as given wins: the ".dds" sibling is looked at only when the named file doesn't
    // exist.
    if (TAV::FS::Exists(szPath))
        return TAV::FS::GetFileSize(szPath);
    std::string sPath = szPath;
    const size_t uDot = sPath.rfind('.');
    const size_t uSlash = sPath.rfind('/');
    // A dot before the last slash belongs to a folder name. In "a.b/c" the dot is at 1 and the
    // slash at 3, so the file has no extension and the size is 0.
    if (uDot == std::string::npos || (uSlash != std::string::npos && uDot < uSlash))
        return 0;
    // Everything from the dot on is replaced, so "art/x.tga" becomes "art/x.dds".
    sPath.replace(uDot, std::string::npos, ".dds");
    return TAV::FS::GetFileSize(sPath.c_str());
}

// The path itself is never followed when it is a link: the link is not a folder to empty.
bool DeleteFolderTree(const char* szPath)
{
    // A nonzero result is a refusal. The test runs before the path is resolved or anything is
    // deleted.
    if (TAV::CheckChangeablePath(szPath))
        return false;
    std::string sNative;
    bool bLink = false;
    // GetFullPath returns null on success. A path that doesn't resolve skips the link test, and
    // the delete call below decides its result.
    if (!TAV::FS::GetFullPath(szPath, sNative) && !sNative.empty()) {
        // With a trailing slash the system looks through a link at its target, so "save/" would be
        // judged as the folder behind it. The size test keeps the root "/" from becoming empty.
        while (sNative.size() > 1 && sNative.back() == '/')
            sNative.pop_back();
        if (PLAT::PathIsLink(sNative.c_str(), bLink) == 0 && bLink)
            return false;
    }
    // The engine's delete returns null on success and a reason otherwise; scripts see only true or
    // false.
    return TAV::FS::DeleteFolderTree(szPath) == nullptr;
}

// True only when the path maps to a native one and a folder is there. A file, a missing path and a
// path that can't be resolved all give false.
bool IsFolderUnpacked(const char* szPath)
{
    std::string sNative;
    if (TAV::FS::GetFullPath(szPath, sNative) || sNative.empty())
        return false;
    PLAT::FileInfo info;
    return PLAT::PathGetInfo(sNative.c_str(), info) == 0 && info.bFolder;
}

std::tuple<std::string, std::string, std::string> SplitPath(const char* szPath)
{
    std::string sFolder, sName, sExt;
    TAV::SplitPath(szPath, sFolder, sName, sExt);
    return {sFolder, sName, sExt};
}

// Set by the first dialog that can't be shown, so a script that keeps asking logs one line per
// process. The exchange tests and sets it in one step.
std::atomic<bool> s_bNoDialogLogged{false};

// The Windows filter list "description\0pattern;pattern\0...\0" as zenity's filters.
void AddFilters(const std::string& sFilter, std::vector<std::string>& args)
{
    // First the list is cut at its zero bytes, then the parts are taken in pairs.
    // "Images\0*.tga;*.dds\0\0" gives two parts and the argument "--file-filter=Images | *.tga
    // *.dds".
    std::vector<std::string> parts;
    size_t uStart = 0;
    while (uStart < sFilter.size()) {
        size_t uEnd = sFilter.find('\0', uStart);
        if (uEnd == std::string::npos)
            uEnd = sFilter.size();
        // An empty part is the double zero that ends the list; whatever follows it is ignored.
        if (uEnd == uStart)
            break;
        parts.push_back(sFilter.substr(uStart, uEnd - uStart));
        uStart = uEnd + 1;
    }
    // The bound i + 1 drops a last description that has no pattern after it.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string sPatterns = parts[i + 1];
        for (char& c : sPatterns)
            if (c == ';')
                c = ' ';
        args.push_back("--file-filter=" + parts[i] + " | " + sPatterns);
    }
}

}  // namespace

const char* WindowsOsName(uint32_t uPlatform, uint32_t uMajor, uint32_t uMinor)
{
    switch (uPlatform) {
    // Version 4.0 is "Windows 95" and 4.10 is "Windows 98".
    case 1: return uMajor > 4 || (uMajor == 4 && uMinor > 0) ? "Windows 98" : "Windows 95";
    case 2:
        if (uMajor >= 6)
            return uMinor >= 1 ? "Windows 7" : "Windows Vista";
        if (uMajor == 5)
            return uMinor == 0 ? "Windows 2000" : "Windows XP";
        return "Windows NT";
    default: return "Windows 3x";
    }
}

bool IsWebAddress(const char* szAddress)
{
    if (!szAddress)
        return false;
    const size_t uScheme = TAV::StartsWithNoCaseAscii(szAddress, "http://")    ? 7
                           : TAV::StartsWithNoCaseAscii(szAddress, "https://") ? 8
                                                                               : 0;
    if (!uScheme || !szAddress[uScheme])
        return false;
    // Control characters and spaces have no place in an address; an opener might read them
    // as something else.
    for (const char* p = szAddress; *p; ++p)
        if (uint8_t(*p) <= ' ' || *p == 0x7F)
            return false;
    // Bytes of 0x80 and above pass, because the loop compares them unsigned; as signed characters
    // they would be negative and count as control characters.
    return true;
}

int l_GetCPUInfo(lua_State* L, const char* szLabel)
{
    // The function takes no arguments, and any that are passed make it fail.
    if (lua_gettop(L) != 0)
        return LuaFail(L, szLabel, "", LuaNeutral::Nil);
    TAV::CpuInfo info;
    TAV::GetCpuInfo(info);
    char szName[128];
    TAV::GetCpuDescription(info, szName, sizeof(szName));
    lua_createtable(L, 0, 2);
    lua_pushstring(L, szName);
    // The value just pushed is on top, so the table is at -2. lua_setfield pops the value, which
    // leaves the table on top for the next field.
    lua_setfield(L, -2, "name");
    lua_pushinteger(L, lua_Integer(TAV::GetProcessorCount()));
    lua_setfield(L, -2, "count");
    return 1;
}

int l_OpenBrowseDialog(lua_State* L, const char* szLabel)
{
    std::string sFolder, sFilter;
    bool bMustExist = true, bMultiple = false;
    LuaArgs args = ReadLuaArgsOpt<std::string, std::string, bool, bool>(L, 2, sFolder, sFilter, bMustExist, bMultiple);
    // More than four arguments are refused as well, with an empty reason because no conversion
    // failed.
    if (args.m_szError || lua_gettop(L) > 4)
        return LuaFail(L, szLabel, args.m_szError ? args.m_szError : "", LuaNeutral::Nil);
    std::string sNative;
    // A folder that can't be resolved returns nil and the reason, whereas a cancelled dialog
    // returns no values at all.
    if (const char* szErr = TAV::FS::GetFullPath(sFolder.c_str(), sNative)) {
        lua_pushnil(L);
        lua_pushstring(L, szErr);
        return 2;
    }
    // The final slash makes zenity open inside the folder instead of taking its last part as a
    // file name.
    if (!sNative.empty() && sNative.back() != '/')
        sNative += '/';
    // zenity only offers files that exist, so must-exist holds either way.
    static const char kSeparator[] = "\x1f";
    std::vector<std::string> words = {"zenity", "--file-selection", "--filename=" + sNative};
    AddFilters(sFilter, words);
    // File names may contain zenity's default separator "|", so the control character 0x1F is
    // asked for instead.
    if (bMultiple) {
        words.push_back("--multiple");
        words.push_back(std::string("--separator=") + kSeparator);
    }
    // argv only borrows the characters held by words. It is built after the last word is added,
    // since growing words could move the strings and leave these pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& s : words)
        argv.push_back(s.c_str());
    argv.push_back(nullptr);
    PLAT::ChildRequest request;
    request.m_ppArgv = argv.data();
    request.m_bCapture = true;
    // The limit is 1048576 bytes of captured output.
    request.m_uCaptureLimit = 1u << 20;
    PLAT::ChildResult result;
    const bool bRan = PLAT::RunChild(request, result);
    // 127: the program was not found.
    if (!bRan || result.m_nExitCode == 127) {
        if (!s_bNoDialogLogged.exchange(true))
            TAV::g_LogSystem.Printf("OpenBrowseDialog: no file dialog (zenity) could be shown; taken as cancelled");
        return 0;
    }
    // zenity ends its answer with a line end, which isn't part of the path.
    std::string sOut = result.m_sOut;
    while (!sOut.empty() && (sOut.back() == '\n' || sOut.back() == '\r'))
        sOut.pop_back();
    // Closing or cancelling the dialog gives a nonzero exit code. That and an empty answer both
    // return no values.
    if (result.m_nExitCode != 0 || sOut.empty())
        return 0;
    if (!bMultiple) {
        lua_pushstring(L, sOut.c_str());
        return 1;
    }
    // With multiple selection the result is a table even when one file was picked.
    lua_newtable(L);
    int i = 0;
    size_t uStart = 0;
    for (;;) {
        const size_t uEnd = sOut.find(kSeparator, uStart);
        // For "a\x1fb" the first pass finds the separator at 1 and pushes "a"; the next starts at
        // 2, finds none, pushes "b" and ends the loop. lua_rawseti pops each string, so the table
        // stays on top.
        lua_pushstring(L, sOut.substr(uStart, uEnd == std::string::npos ? std::string::npos : uEnd - uStart).c_str());
        lua_rawseti(L, -2, ++i);
        if (uEnd == std::string::npos)
            break;
        uStart = uEnd + 1;
    }
    return 1;
}

int l_ConvertToOSPath(lua_State* L, const char* szLabel)
{
    const char* szPath = nullptr;
    LuaArgs args = ReadLuaArgs<const char*>(L, szPath);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    std::string sNative;
    const char* szErr = TAV::FS::GetFullPath(szPath, sNative);
    // Tested before the error: with no native path the script gets its own path back and true, and
    // any reason in szErr is dropped.
    if (sNative.empty()) {
        lua_pushstring(L, szPath);
        lua_pushboolean(L, true);
        return 2;
    }
    lua_pushstring(L, sNative.c_str());
    // A native path that came with an error is still returned, with the reason as a second value.
    if (!szErr)
        return 1;
    lua_pushstring(L, szErr);
    return 2;
}

// The LuaHand entries read and push their own Lua values; the LuaFn entries bind plain C++
// functions. The null pair ends the list.
const luaL_Reg g_SystemFunctionsExports[] = {
    LuaFn<"GetComputerName", ComputerName, LuaNeutral::Nil>,
    LuaHand<"GetCPUInfo", l_GetCPUInfo>,
    LuaFn<"GetDate", Date, LuaNeutral::Nil>,
    LuaFn<"GetOSName", OsName, LuaNeutral::Nil>,
    LuaFn<"SystemMessageBox", SystemMessageBox, LuaNeutral::Nil>,
    LuaHand<"OpenBrowseDialog", l_OpenBrowseDialog>,
    LuaFn<"GetExecDirectory", ExecDirectory, LuaNeutral::Nil>,
    LuaFn<"GetCWD", Cwd, LuaNeutral::Nil>,
    LuaFn<"CopyToClipboard", CopyToClipboard, LuaNeutral::Nil>,
    LuaFn<"GetFromClipboard", GetFromClipboard, LuaNeutral::Nil>,
    LuaFn<"DeleteFolderTree", DeleteFolderTree, LuaNeutral::False>,
    LuaFn<"OpenAddress", OpenAddress, LuaNeutral::Nil>,
    LuaFn<"GetUsername", UserName, LuaNeutral::Nil>,
    LuaFn<"GetExecName", ExecName, LuaNeutral::Nil>,
    LuaFn<"GetOSVersion", OsVersion, LuaNeutral::Nil>,
    LuaFn<"RegistryRead", RegistryRead, LuaNeutral::Nil>,
    LuaFn<"RegistryWrite", RegistryWrite, LuaNeutral::Nil>,
    LuaFn<"GetLogFile", LogFile, LuaNeutral::Nil>,
    LuaFn<"FlushLogFile", FlushLogFile, LuaNeutral::Nil>,
    {nullptr, nullptr}};

const luaL_Reg g_SystemFunctionsEntityExports[] = {
    LuaHand<"ConvertToOSPath", l_ConvertToOSPath>,
    LuaFn<"FileSize", FileSize, LuaNeutral::Zero>,
    LuaFn<"ThousandsSeparator", ThousandsSeparator, LuaNeutral::Nil>,
    {nullptr, nullptr}};

// The path functions, registered beside the engine's table.
const luaL_Reg g_SystemFunctionsPathFuncs[] = {
    LuaFn<"IsFolderUnpacked", IsFolderUnpacked, LuaNeutral::False>,
    LuaFn<"SplitPath", SplitPath, LuaNeutral::Nil>,
    {nullptr, nullptr}};

}  // namespace ORB
