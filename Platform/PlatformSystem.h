// Processor, memory, system, account, network and per-user folder queries over /proc and the C library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace PLAT {
// Fills pBuffer with uCount bytes from the kernel's random generator (getrandom), waiting for it to
// be seeded at boot; false when the kernel cannot give them.
bool GetRandomBytes(void* pBuffer, size_t uCount);

// Processors the process may run on (at least 1).
uint32_t GetProcessorCount();

// The first processor's entries of /proc/cpuinfo; empty texts and 0 when they are missing.
struct CpuIdentity {
    std::string m_sVendor;  // "vendor_id", e.g. "GenuineIntel"
    std::string m_sName;    // "model name"
    uint32_t m_uMHz = 0;    // "cpu MHz", truncated
};
CpuIdentity ReadCpuIdentity();

// Bytes; a figure the system does not give is 0.
struct MemoryStatus {
    uint64_t m_uTotalPhys = 0;
    uint64_t m_uAvailPhys = 0;       // MemAvailable
    uint64_t m_uAvailVirtual = 0;    // address space the process has not mapped yet
    uint64_t m_uAvailCommit = 0;     // CommitLimit minus Committed_AS, the page-file stand-in
    uint32_t m_uLoadPercent = 0;     // share of physical memory in use
};
MemoryStatus GetMemoryStatus();

// The account name of the effective user; false when it cannot be read.
// Whether the process runs with the administrator's rights (effective user id 0).
bool IsUserAdmin();
// Whether some interface other than the loopback is up and has an address.
bool HasNetworkConnection();

bool GetUserName(std::string& sName);
// The machine's network name (at most 255 characters); "" when the system does not tell.
std::string GetComputerName();

// Full path of the running executable ("" when unknown).
std::string GetExecutablePath();
std::string GetCurrentFolder();

// The running kernel's name and version.
struct OsInfo {
    std::string m_sName;  // e.g. "Linux"
    int m_nMajor = 0, m_nMinor = 0, m_nBuild = 0;
    std::string m_sVersion;  // the kernel's version text
};
OsInfo GetOsInfo();
// Bytes available to the user on the volume holding szPath; 0 when unknown.
uint64_t GetDiskFreeBytes(const char* szPath);

// The per-user folders: each from its XDG (or temporary-folder) variable, else its default under $HOME,
// else "/tmp/"; Runtime falls back to the Data folder. Always ends in "/"; may not exist yet.
enum class UserFolder {
    Config,     // $XDG_CONFIG_HOME, ~/.config
    Data,       // $XDG_DATA_HOME, ~/.local/share (the application-data folder)
    Documents,  // $XDG_DOCUMENTS_DIR, ~/Documents
    Runtime,    // $XDG_RUNTIME_DIR
    Temp,       // $TEMP, else $TMPDIR, /tmp
};
std::string GetUserFolder(UserFolder eFolder);
}  // namespace PLAT
