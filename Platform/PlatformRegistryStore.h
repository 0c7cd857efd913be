// The registry stand-in: one text file of keys and string values under the user's config folder.
#pragma once
#include <string>

namespace PLAT {
// The store lives in "$XDG_CONFIG_HOME/CityEngine/registry.txt" (default ~/.config), read on
// every call so that a second process's writes are seen. Key paths are backslash-separated
// texts compared without regard to ASCII case, as the system's registry does; value names are
// exact and case-sensitive. Every change rewrites the file atomically (temporary file, fsync,
// rename) under an exclusive lock, so readers never see half a file.

// The file the store uses now (it follows the environment).
std::string GetRegistryStorePath();
// Makes sure the key exists, creating it when bCreate is set. False with nErr (errno) when the
// key is missing and cannot be created.
bool RegistryOpenKey(const std::string& sKey, bool bCreate, int& nErr);
// Sets a value, creating the key when needed; false when the store cannot be written.
bool RegistryWriteValue(const std::string& sKey, const std::string& sName, const std::string& sValue);
// Reads a value; false when the key or the value is missing.
bool RegistryReadValue(const std::string& sKey, const std::string& sName, std::string& sValue);
}  // namespace PLAT
