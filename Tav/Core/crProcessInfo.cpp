// CPU identity, count and usage, and the executable's checksum, over the platform's system queries.
#include "Tav/Core/crProcessInfo.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Platform/PlatformProcess.h"
#include "Platform/PlatformSystem.h"
#include "Platform/PlatformTime.h"
#include "Tav/Core/crDebug.h"

namespace TAV {

// Copies the platform's CPU identity into fixed buffers, turns it into display text, measures CPU
// load and checksums the running executable. Load is the difference between two samples: one
// mutex-guarded sampler keeps the last wall, kernel and user times, set by InitCpuUsage and
// replaced whenever GetProcessCpuUsage sees the clock move. Callers share that interval, so two of
// them polling in turn shorten each other's. The other functions keep no state between calls.
void GetCpuInfo(CpuInfo& info)
{
    PLAT::CpuIdentity id = PLAT::ReadCpuIdentity();
    // A longer string is cut to fit, always terminated: at most 15 characters here and 47 for the
    // name.
    snprintf(info.m_szVendor, sizeof(info.m_szVendor), "%s", id.m_sVendor.c_str());
    snprintf(info.m_szName, sizeof(info.m_szName), "%s", id.m_sName.c_str());
    info.m_uMHz = id.m_uMHz;
}

const char* GetCpuDescription(const CpuInfo& info, char* szOut, uint32_t uSize)
{
    if (!uSize)
        return szOut;
    if (info.m_szName[0]) {
        snprintf(szOut, uSize, "%s", info.m_szName);
        return szOut;
    }
    const char* szVendor = "Unknown processor";
    const char* szModel = "";
    static const struct {
        const char* m_szId;
        const char* m_szName;
    } s_vendors[] = {{"AuthenticAMD", "AMD"}, {"CyrixInstead", "Cyrix"}, {"GenuineIntel", "Intel"}};
    for (const auto& v : s_vendors) {
        if (strcmp(info.m_szVendor, v.m_szId) == 0) {
            szVendor = v.m_szName;
            szModel = "unknown family and model";
        }
    }
    snprintf(szOut, uSize, "%s %s", szVendor, szModel);
    return szOut;
}

uint32_t GetProcessorCount()
{
    return PLAT::GetProcessorCount();
}

namespace {
struct CpuUsageSampler {
    std::mutex m_lock;
    uint32_t m_uProcessors = 1;
    uint64_t m_uWall = 0, m_uKernel = 0, m_uUser = 0;
    int m_nLast = 0;
};
CpuUsageSampler& GetSampler()
{
    // Built on first use, so a call from another unit's static initialiser still finds a
    // constructed sampler.
    static CpuUsageSampler s_sampler;
    return s_sampler;
}
// The reference is taken at static construction, as early as the process can.
const bool g_bCpuUsageInit = (InitCpuUsage(), true);
}  // namespace

void InitCpuUsage()
{
    CpuUsageSampler& s = GetSampler();
    std::lock_guard<std::mutex> guard(s.m_lock);
    s.m_uProcessors = PLAT::GetProcessorCount();
    s.m_uWall = PLAT::GetSystemTime100ns();
    PLAT::ProcessTimes t = PLAT::GetProcessTimes();
    s.m_uKernel = t.m_uKernel;
    s.m_uUser = t.m_uUser;
    s.m_nLast = 0;
}

int GetProcessCpuUsage()
{
    CpuUsageSampler& s = GetSampler();
    std::lock_guard<std::mutex> guard(s.m_lock);
    uint64_t uWall = PLAT::GetSystemTime100ns();
    // Also keeps the division below from a zero interval; the reference stays untouched.
    if (uWall == s.m_uWall)
        return s.m_nLast;
    PLAT::ProcessTimes t = PLAT::GetProcessTimes();
    // The wall clock may step back (time adjustments): such a sample gives 0.
    if (uWall > s.m_uWall) {
        uint64_t uUsed = (t.m_uUser - s.m_uUser) + (t.m_uKernel - s.m_uKernel);
        // With 4 processors, 2000000 units used over 1000000 elapsed give 2.0 / 4 * 100 = 50.
        s.m_nLast = int(double(uUsed) / double(uWall - s.m_uWall) / s.m_uProcessors * 100.0);
    } else {
        s.m_nLast = 0;
    }
    // Moved even after a backward step, so the next interval starts from the adjusted clock.
    s.m_uWall = uWall;
    s.m_uUser = t.m_uUser;
    s.m_uKernel = t.m_uKernel;
    return s.m_nLast;
}

void ExeChecksumAndTimestamp(uint32_t& uChecksum, uint32_t& uTimestamp)
{
    uChecksum = 0;
    uTimestamp = 0;
    // Set before the file is touched, so the early returns below still deliver it with a checksum
    // of 0.
    uTimestamp = Debug::GetLinkTimeStamp();
    std::string sPath = PLAT::GetExecutablePath();
    if (sPath.empty())
        return;
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (!pFile)
        return;
    uLong uCrc = crc32(0, nullptr, 0);
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pFile)) > 0)
        uCrc = crc32(uCrc, buf, uInt(n));
    // fread returns 0 at the end and on failure alike; only the stream's flag, read before fclose,
    // tells them apart.
    bool bError = ferror(pFile) != 0;
    fclose(pFile);
    uChecksum = bError ? 0 : uint32_t(uCrc);
}

}  // namespace TAV
