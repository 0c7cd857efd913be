// Script functions about the machine and the process, the application's registry values, the clipboard, web addresses, message boxes, the file dialog, and paths and files.
#pragma once

#include <cstdint>

struct lua_State;

namespace ORB {

// The name of a Windows version record (platform 1: the 9x line, 2: NT, else the 3.x line);
// every Windows after 7 reads as "Windows 7" or "Windows Vista" by its minor version.
const char* WindowsOsName(uint32_t uPlatform, uint32_t uMajor, uint32_t uMinor);

// Whether an address may be handed to the system's opener: http or https only.
bool IsWebAddress(const char* szAddress);

int l_GetOSName(lua_State* L);
int l_GetOSVersion(lua_State* L);
int l_GetCPUInfo(lua_State* L);
int l_GetComputerName(lua_State* L);
int l_GetUsername(lua_State* L);
// The local time as ctime writes it, without the line end: 24 characters, the year last.
int l_GetDate(lua_State* L);
int l_ThousandsSeparator(lua_State* L);
int l_GetCWD(lua_State* L);
int l_GetExecDirectory(lua_State* L);
int l_GetExecName(lua_State* L);
int l_GetLogFile(lua_State* L);
int l_FlushLogFile(lua_State* L);
// Values under "Software\Corvida Games\<application>"; "" for one never written. Writes only
// while config.WriteToRegistry is not 0.
int l_RegistryRead(lua_State* L);
int l_RegistryWrite(lua_State* L);
int l_CopyToClipboard(lua_State* L);
int l_GetFromClipboard(lua_State* L);
// Opens an http or https address with the desktop's opener; anything else is refused.
int l_OpenAddress(lua_State* L);
// Shows the text as it is (never as a format).
int l_SystemMessageBox(lua_State* L);
int l_OpenBrowseDialog(lua_State* L);
// The decoded size; a missing file's ".dds" sibling stands in for it.
int l_FileSize(lua_State* L);
int l_DeleteFolderTree(lua_State* L);
int l_ConvertToOSPath(lua_State* L);
// Folder, name and extension, "/" the only separator.
int l_SplitPath(lua_State* L);
int l_IsFolderUnpacked(lua_State* L);

}  // namespace ORB
