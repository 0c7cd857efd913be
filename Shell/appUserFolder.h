// The per-user folder: the display name, the folder set-up behind the script function SetupDirectories, and mounting a native folder into the file-system tree.
#pragma once
#include <string>

namespace ORB {

// The display name: the registry value AppName (then appname) under
// "SOFTWARE\Corvida Games\<application name>", read once when bReadRegistry; the application
// name while it is empty. Names the per-user folder and the window.
const char* GetDisplayName(bool bReadRegistry = true);

// The per-user folder with a trailing "/": "<application-data folder>/<display name>/".
std::string GetUserFolder();

// Creates a native folder with its missing parents; the file system's error category or null.
const char* CreateNativeFolder(const char* szFolder);

// Mounts "AppData": with bLocal the folder "AppData" under the current directory, else the
// per-user folder; the folder is created first. Then mounts "<executable folder>dlc/" as
// "AppData/dlc" (a failure there is ignored). False when "AppData" could not be mounted, with
// the reason in szErr.
bool SetupDirectories(bool bLocal, std::string* pErr = nullptr);

// Creates szFolder (a native path ending in "/") when missing and registers it under szName in
// the first dispatching file system of the global file-system chain. False when the folder
// cannot be created or there is no dispatcher, with the reason in pErr.
bool MountNativeFolder(const char* szFolder, const char* szName, std::string* pErr = nullptr);

}  // namespace ORB
