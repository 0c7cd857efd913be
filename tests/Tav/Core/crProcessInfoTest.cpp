// Tests of the CPU description, the CPU queries and the executable's checksum.
#include "Tav/Core/crProcessInfo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A name, when present, is returned as it is and the vendor doesn't matter. Without one the vendor
// string picks the text, and an unknown vendor gives a text ending in a space.
TEST(crProcessInfo, CpuDescription)
{
    struct Case {
        const char* m_szVendor;
        const char* m_szName;
        const char* m_szText;
    };
    const Case cases[] = {
        {"GenuineIntel", "", "Intel unknown family and model"},
        {"AuthenticAMD", "", "AMD unknown family and model"},
        {"CyrixInstead", "", "Cyrix unknown family and model"},
        {"SomethingElse", "", "Unknown processor "},
        {"GenuineIntel", "Intel(R) Core(TM) i7", "Intel(R) Core(TM) i7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szText);
        TAV::CpuInfo info{};
        strcpy(info.m_szVendor, c.m_szVendor);
        strcpy(info.m_szName, c.m_szName);
        char sz[128];
        EXPECT_STREQ(TAV::GetCpuDescription(info, sz, sizeof(sz)), c.m_szText);
    }
    // The real values depend on the machine, so only bounds that hold on any host are checked.
    TAV::CpuInfo info{};
    TAV::GetCpuInfo(info);
    EXPECT_GE(TAV::GetProcessorCount(), 1u);
    int n = TAV::GetProcessCpuUsage();
    EXPECT_GE(n, 0);
}

TEST(crProcessInfo, ExecutableChecksum)
{
    // Both values start at 0, so the checks fail if the call leaves either one unwritten.
    uint32_t uChecksum = 0, uStamp = 0;
    TAV::ExeChecksumAndTimestamp(uChecksum, uStamp);
    EXPECT_NE(uChecksum, 0u);
    EXPECT_NE(uStamp, 0u);
}

}  // namespace
