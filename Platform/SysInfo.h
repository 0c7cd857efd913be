// Facts about the machine, the system and the running executable, for the log header.
#pragma once
#include <cstdint>
#include <string>

namespace PLAT {

// Full path of the running executable ("" when unknown).
std::string GetExecutablePath();
std::string GetCurrentFolder();
// The calling thread's name as debuggers show it ("" when unnamed).
std::string GetCurrentThreadName();

struct SystemInfo {
    std::string m_sCpu;        // model name of the first processor
    uint32_t m_uCpuCount = 0;  // online processors
    uint64_t m_uPhysBytes = 0;
    uint32_t m_uMemoryLoad = 0;  // percent of physical memory in use
    std::string m_sOsName;       // kernel name, e.g. "Linux"
    int m_nMajor = 0, m_nMinor = 0, m_nBuild = 0;
    std::string m_sOsVersion;  // the kernel's version text
};
SystemInfo GetSystemInfo();
// Bytes available to the user on the volume holding szPath; 0 when unknown.
uint64_t GetDiskFreeBytes(const char* szPath);
// The user's documents and application-data folders (XDG), with a trailing "/".
std::string GetDocumentsFolder();
std::string GetAppDataFolder();

}  // namespace PLAT
