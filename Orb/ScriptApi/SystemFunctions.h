// Script functions about the machine and the process, the application's registry values, the clipboard, web addresses, message boxes, the file dialog, and paths and files.
#pragma once

#include "lauxlib.h"

#include <cstdint>

struct lua_State;

namespace ORB {

// The lines this file adds to g_EngineExportFuncs and g_EntityExportFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_SystemFunctionsExports[];
extern const luaL_Reg g_SystemFunctionsEntityExports[];

// The name of a Windows version record (platform 1: the 9x line, 2: NT, else the 3.x line);
// every Windows after 7 reads as "Windows 7" or "Windows Vista" by its minor version.
const char* WindowsOsName(uint32_t uPlatform, uint32_t uMajor, uint32_t uMinor);

// Whether an address may be handed to the system's opener: http or https only.
bool IsWebAddress(const char* szAddress);

//   GetOSName, GetOSVersion
int l_GetCPUInfo(lua_State* L, const char* szLabel);
//   GetComputerName, GetUsername
// The local time as ctime writes it, without the line end: 24 characters, the year last.
//   GetDate, ThousandsSeparator, GetCWD, GetExecDirectory, GetExecName, GetLogFile, FlushLogFile
// Values under "Software\Corvida Games\<application>"; "" for one never written. Writes only
// while config.WriteToRegistry is not 0.
//   RegistryRead, RegistryWrite, CopyToClipboard, GetFromClipboard
// Opens an http or https address with the desktop's opener; anything else is refused.
//   OpenAddress
// Shows the text as it is (never as a format).
//   SystemMessageBox
int l_OpenBrowseDialog(lua_State* L, const char* szLabel);
// The decoded size; a missing file's ".dds" sibling stands in for it.
//   FileSize, DeleteFolderTree
int l_ConvertToOSPath(lua_State* L, const char* szLabel);
// Folder, name and extension, "/" the only separator.
// SplitPath and IsFolderUnpacked, registered as globals beside g_EngineExportFuncs.
extern const luaL_Reg g_SystemFunctionsPathFuncs[];

}  // namespace ORB
