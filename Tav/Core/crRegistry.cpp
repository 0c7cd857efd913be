// The owner of one open registry key over the user's registry store, and the registry language.
#include "Tav/Core/crRegistry.h"

#include "Platform/PlatformProcess.h"
#include "Platform/PlatformRegistryStore.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crProcessInfo.h"

namespace TAV {

const char g_szErrRegistryKey[] = "Registry Key Error";
const char g_szRegCurrentUser[] = "HKEY_CURRENT_USER";
const char g_szRegLocalMachine[] = "HKEY_LOCAL_MACHINE";

const char* RegKey::Open(const char* szParent, const char* szSubKey, uint32_t uFlags)
{
    (void)uFlags;  // the store has one view and no access rights of its own
    Close();
    std::string sPath = szParent ? szParent : "";
    if (szSubKey && *szSubKey) {
        if (!sPath.empty() && sPath.back() != '\\')
            sPath += '\\';
        sPath += szSubKey;
    }
    int nErr = 0;
    if (!PLAT::RegistryOpenKey(sPath, true, nErr))
        return FormatError(g_szErrRegistryKey, "Erorr creating key %s", szSubKey ? szSubKey : "");
    m_sPath = sPath;
    m_bOpen = true;
    return nullptr;
}

void RegKey::WriteString(const char* szName, const char* szValue)
{
    if (!m_bOpen)
        return;
    PLAT::RegistryWriteValue(m_sPath, szName ? szName : "", szValue ? szValue : "");
}

const char* ReadRegistryLanguage(std::string& sOut)
{
    sOut.clear();
    const char* const aPath[] = {"Software", "Corvida Games", GetAppName()};
    RegKey key;
    std::string sParent = g_szRegCurrentUser;
    for (const char* szStep : aPath) {
        if (const char* szErr = key.Open(sParent.c_str(), szStep, kRegRead))
            return szErr;
        sParent = key.GetPath();
    }
    sOut = key.ReadString("Language");
    if (sOut.empty())
        sOut = key.ReadString("language");
    return nullptr;
}

std::string RegKey::ReadString(const char* szName) const
{
    if (!m_bOpen || !szName || !*szName)
        return std::string();
    std::string sValue;
    if (!PLAT::RegistryReadValue(m_sPath, szName, sValue))
        return std::string();
    // A value is text up to its first terminator, as the system's string values are.
    sValue.resize(sValue.find('\0') == std::string::npos ? sValue.size() : sValue.find('\0'));
    return sValue;
}

void RegKey::Close()
{
    m_bOpen = false;
    m_sPath.clear();
}

uint64_t GetProcessPrivateMemory()
{
    return PLAT::GetProcessPrivateBytes();
}

int GetProcessCpuUsagePercent()
{
    return GetProcessCpuUsage();
}

}  // namespace TAV
