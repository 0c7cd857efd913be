// The owner of one open registry key, with string values, the registry language and two process memory queries.
#pragma once
#include <cstdint>
#include <string>

namespace TAV {

extern const char g_szErrRegistryKey[];  // "Registry Key Error"

// Root keys a path is opened under.
extern const char g_szRegCurrentUser[];   // "HKEY_CURRENT_USER"
extern const char g_szRegLocalMachine[];  // "HKEY_LOCAL_MACHINE"

// Open-flag bits.
constexpr uint32_t kRegRead = 1;
constexpr uint32_t kRegWrite = 2;
constexpr uint32_t kReg64BitView = 4;  // one view on this platform: accepted and ignored

// One open key of the user's registry store; closed on destruction. Keys are backslash paths
// (case-insensitive); value names are exact.
class RegKey
{
public:
    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Closes the key held, then opens szSubKey under szParent (a root above, or the path of an
    // open key), creating it when missing. Returns "Registry Key Error" ("Erorr creating key
    // %s") when it can be neither opened nor created.
    const char* Open(const char* szParent, const char* szSubKey, uint32_t uFlags);
    // Writes a string value; nothing without an open key, and a failed write is silent.
    void WriteString(const char* szName, const char* szValue);
    // The value's text; "" without an open key, for a missing value and for an empty name.
    std::string ReadString(const char* szName) const;
    void Close();
    bool IsOpen() const { return m_bOpen; }
    // The full path of the open key ("" when closed), usable as another key's parent.
    const char* GetPath() const { return m_sPath.c_str(); }

private:
    std::string m_sPath;
    bool m_bOpen = false;
};

// The language the user chose: HKCU "Software" -> "Corvida Games" -> the application name, one
// key at a time, then the value Language, or language when Language is empty. Null with the
// text in sOut (possibly empty), or the error of the first key that failed, sOut then empty.
const char* ReadRegistryLanguage(std::string& sOut);

// The process's private memory in bytes.
uint64_t GetProcessPrivateMemory();
// The process CPU usage in percent (forwards to GetProcessCpuUsage).
int GetProcessCpuUsagePercent();

}  // namespace TAV
