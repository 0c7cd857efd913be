// Tests of the time base, the instance lock, the command line, paths and the small text helpers.
#include "Tav/crOS.h"

#include "Platform/PlatformProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// The product can pass 64 bits even when the quotient fits: a counter of 10^12 times 10^8 units is
// 10^20, above the 64-bit limit of about 1.8 * 10^19, yet dividing by 10^8 gives 10^12 again. The
// 128-bit result is the reference.
TEST(crOS, TicksToUnitsMatchesWideArithmetic)
{
    TAV::InitTimer();
    const uint64_t uTickUnit = TAV::GetTickUnit();
    ASSERT_EQ(uTickUnit, 100000000u);
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        // The random shift spreads the values over all magnitudes, where unshifted ones would
        // nearly all be huge. The units are shifted by at least 32 and so fit 32 bits.
        uint64_t uCounter = rng() >> (rng() % 64);
        uint32_t uUnits = uint32_t(rng() >> (32 + rng() % 32));
        unsigned __int128 exact = (unsigned __int128)uCounter * uUnits / uTickUnit;
        if (exact >> 64)
            continue;  // the result itself does not fit
        SCOPED_TRACE(testing::Message() << uCounter << " * " << uUnits);
        ASSERT_EQ(TAV::TicksToUnits(uCounter, uUnits), uint64_t(exact));
    }
}

TEST(crOS, GetTimeAdvancesInItsUnits)
{
    TAV::InitTimer();
    // The coarse reading is taken first, so the finer one cannot lie behind it.
    uint64_t uMs = TAV::GetTime(1000);
    uint64_t uTenUs = TAV::GetTime(100000);
    // The same clock in two units: the finer reading is about a hundred times the coarser.
    EXPECT_GE(uTenUs / 100 + 1, uMs);
    EXPECT_GE(TAV::GetTime(1000), uMs);
}

TEST(crOS, CommandLineSplitsAtSpaces)
{
    struct Case {
        const char* m_szLine;
        int m_nWords;
        int m_nLuaMem;
        const char* m_szWord1;
    };
    // Runs of spaces make no empty words, so the first line has three words. The option matches in
    // any case but only as a whole word, and it is found even as the last word with no value after
    // it. Without a match the index is -1.
    const Case cases[] = {
        {"prog  -luamem 2048", 3, 1, "-luamem"},
        {"prog -LuaMem 512", 3, 1, "-LuaMem"},
        {" prog -x  -LUAMEM", 3, 2, "-x"},
        {"prog -luamemory 1", 3, -1, "-luamemory"},
        {"", 0, -1, nullptr},
        {"   ", 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szLine);
        TAV::SplitCommandLine(c.m_szLine);
        EXPECT_EQ(TAV::GetCommandLineWordCount(), c.m_nWords);
        EXPECT_EQ(TAV::FindLuaMemArg(), c.m_nLuaMem);
        EXPECT_STREQ(TAV::GetCommandLine(), c.m_szLine);
        if (c.m_szWord1)
            EXPECT_STREQ(TAV::GetCommandLineWord(1), c.m_szWord1);
        // One below the first index and one past the last both give null.
        EXPECT_EQ(TAV::GetCommandLineWord(-1), nullptr);
        EXPECT_EQ(TAV::GetCommandLineWord(c.m_nWords), nullptr);
    }
    TAV::SplitCommandLine("prog  -luamem 2048");
    EXPECT_STREQ(TAV::GetCommandLineWord(2), "2048");
    TAV::FreeCommandLine();
    EXPECT_EQ(TAV::GetCommandLineWordCount(), 0);
}

TEST(crOS, BackslashConversion)
{
    struct Case {
        const char* m_szIn;
        const char* m_szOut;
    };
    // A pair of backslashes stays and a single one becomes a slash. Three in a row are therefore
    // read as a pair, kept, and then a single, changed.
    const Case cases[] = {
        {"C:\\Games\\City", "C:/Games/City"},
        {"\\\\server\\share", "\\\\server/share"},
        {"a\\\\\\b", "a\\\\/b"},
        {"plain/path", "plain/path"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szIn);
        // The conversion works in place, so the literal is copied to a writable buffer first. It
        // returns the length of the text.
        char sz[64];
        strcpy(sz, c.m_szIn);
        EXPECT_EQ(TAV::ConvertBackslashes(sz), strlen(c.m_szOut));
        EXPECT_STREQ(sz, c.m_szOut);
    }
}

TEST(crOS, ExecutablePaths)
{
    std::string sName = TAV::GetExecName();
    std::string sDir = TAV::GetExecDir();
    ASSERT_FALSE(sDir.empty());
    // The folder keeps its closing slash, and the full name of the program starts with it.
    EXPECT_EQ(sDir.back(), '/');
    EXPECT_EQ(sName.compare(0, sDir.size(), sDir), 0);
    EXPECT_NE(sName.find("TavTests"), std::string::npos);
    EXPECT_EQ(TAV::GetCurrentDir()[0], '/');
    uint32_t uChecksum = 0, uStamp = 0;
    TAV::ExeChecksumAndTimestamp(uChecksum, uStamp);
    EXPECT_NE(uChecksum, 0u);
    EXPECT_NE(uStamp, 0u);
}

TEST(crOS, SecondInstanceFindsTheLock)
{
    const char* szName = "TavTestsInstance";
    // Set before the first lock is taken, so a lock file kept under the runtime directory goes to
    // the test's temporary folder.
    setenv("XDG_RUNTIME_DIR", testing::TempDir().c_str(), 1);
    ASSERT_TRUE(TAV::CreateSingleInstanceMutex(szName));
    // A second open of the lock file is what a second process does.
    EXPECT_EQ(PLAT::AcquireInstanceLock(szName), -1);
    TAV::CloseSingleInstanceMutex();
    // Taking the same name now succeeds, which shows that closing really let go of the lock.
    int nLock = PLAT::AcquireInstanceLock(szName);
    EXPECT_GE(nLock, 0);
    PLAT::ReleaseInstanceLock(nLock);
}

TEST(crOS, CpuDescription)
{
    struct Case {
        const char* m_szVendor;
        const char* m_szName;
        const char* m_szText;
    };
    // A name, when present, is returned as it is. Otherwise the vendor string chooses the text,
    // and an unknown vendor's text ends in a space.
    const Case cases[] = {
        {"GenuineIntel", "", "Intel unknown family and model"},
        {"AuthenticAMD", "", "AMD unknown family and model"},
        {"CyrixInstead", "", "Cyrix unknown family and model"},
        {"SomethingElse", "", "Unknown processor "},
        {"GenuineIntel", "Intel(R) Core(TM) i7", "Intel(R) Core(TM) i7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szText);
        // The braces zero every field, so family and model are unknown in these cases.
        TAV::CpuInfo info{};
        strcpy(info.m_szVendor, c.m_szVendor);
        strcpy(info.m_szName, c.m_szName);
        char sz[128];
        EXPECT_STREQ(TAV::GetCpuDescription(info, sz, sizeof(sz)), c.m_szText);
    }
    TAV::CpuInfo info{};
    TAV::GetCpuInfo(info);
    EXPECT_GE(TAV::GetProcessorCount(), 1u);
    int n = TAV::GetProcessCpuUsage();
    EXPECT_GE(n, 0);
}

TEST(crOS, TextHelpers)
{
    EXPECT_EQ(TAV::HashString(nullptr), 0u);
    EXPECT_EQ(TAV::HashString("abc"), TAV::HashString("abc"));
    EXPECT_NE(TAV::HashString("abc"), TAV::HashString("abd"));
    struct Case {
        const char* a;
        const char* b;
        bool m_bLess;
    };
    // Bytes compare as signed values: "\x80" is -128 and "\xff" is -1, so both sort before "a" at
    // 97. A string sorts before a longer one that starts with it, and equal strings are not less.
    const Case cases[] = {{"a", "b", true}, {"b", "a", false}, {"a", "a", false}, {"a", "ab", true},
        {"\x80", "a", true}, {"a", "\xff", false}, {"", "a", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " < " << c.b);
        EXPECT_EQ(TAV::StrLess(c.a, c.b), c.m_bLess);
    }
    TAV::SetAppName("Palmora");
    TAV::SetLanguage("German");
    // The name is set again after the language, and the language is then expected to be empty, not
    // "German".
    TAV::SetAppName("Palmora");
    EXPECT_STREQ(TAV::GetAppName(), "Palmora");
    EXPECT_STREQ(TAV::GetLanguage(), "");
}

}  // namespace
