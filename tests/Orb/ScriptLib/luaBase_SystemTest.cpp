// Tests of the base utilities for files, system queries and diagnostics: copies, the player profile, statistics, debug switches, texture queries and the crash services.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Orb/Script/ScriptServices.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crAllocStats.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsStatFS.h"
#include "support/CodecTestData.h"
#include "support/ScriptFileState.h"

namespace {

// Exercises the bindings that reach outside the script: files in a test folder, the player
// profile, statistics, debug switches, textures and crash services. Script calls go through Check,
// and their effects are then confirmed from C++ by reading the files or engine globals directly.
// Several tests hook a local object into a global service, first checking the answer without it,
// and unhook it before it goes out of scope. File operations answer false on success and an error
// text on failure.
class luaBase_System : public TEST::ScriptFileState {
protected:
    void SetUp() override
    {
        TEST::ScriptFileState::SetUp();
        ORB::OpenBaseUtilsLib(L);
        // The profile is kept in this folder, which must exist before the first write.
        std::filesystem::create_directories(m_folder.Root() + "AppData");
    }
    void TearDown() override
    {
        // Codecs registered by a test are global and would change how later tests read their
        // files.
        TAV::FS::ClearCodecs();
        TEST::ScriptFileState::TearDown();
    }
    // The root already ends in a separator, so the name is simply appended.
    std::string Path(const char* szName) const { return m_folder.Root() + szName; }
    void WriteFile(const char* szName, const std::string& s) const
    {
        std::ofstream(Path(szName), std::ios::binary) << s;
    }
    std::string ReadFile(const char* szName) const
    {
        std::ifstream in(Path(szName), std::ios::binary);
        // Stream buffer iterators take each byte as it is, white space and zeros included; a file
        // that cannot be opened reads as no bytes.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The profile is treated as zero-terminated text, so 'hidden' after the zero byte is lost. A
// successful read gives 0 and the text, a failed one only the error text.
TEST_F(luaBase_System, PlayerProfileRoundTripsUpToAZeroByte)
{
    Check({
        {"type(ReadPlayerProfile()), select('#', ReadPlayerProfile())", "string 1"},
        {"WritePlayerProfile('name=Ana\\0hidden')", "false"},
        {"ReadPlayerProfile()", "0 name=Ana"},
        {"WritePlayerProfile('')", "false"},
        {"ReadPlayerProfile()", "File is corrupt"},
        {"WritePlayerProfile()", "nil", "ORB::l_WritePlayerProfile: "},
        {"WritePlayerProfile(5)", "nil", "ORB::l_WritePlayerProfile: "},
    });
    // The profile is stored packed, as its signature shows, and the temporary .new file must be
    // gone once it has replaced the old one.
    EXPECT_EQ(ReadFile("AppData/arculat").substr(0, 4), "LZSS");
    EXPECT_FALSE(std::filesystem::exists(Path("AppData/arculat.new")));
}

// A profile claiming far more than its pages hold is refused on opening; the reader allocated
// and filled the whole 4 GB claim of 1,102 bytes.
TEST_F(luaBase_System, AProfileClaimingMoreThanItHoldsIsRefused)
{
    const std::vector<uint8_t> claim = TEST::ClaimingLZSSStream(0xFFFFFFF0u, 16u << 20, 64);
    WriteFile("AppData/arculat", std::string(claim.begin(), claim.end()));
    Check({{"ReadPlayerProfile()", "Invalid Format"}});
}

TEST_F(luaBase_System, AFailedProfileWriteKeepsTheOldProfile)
{
    Check({{"WritePlayerProfile('old')", "false"}});
    // A folder where the new profile would be written makes the write fail.
    std::filesystem::create_directories(Path("AppData/arculat.new"));
    // The new profile is written beside the old one and takes its place only when complete, so the
    // failed write leaves 'old' readable.
    Check({
        {"type(WritePlayerProfile('new'))", "string"},
        {"ReadPlayerProfile()", "0 old"},
    });
    // The blocking folder has to go, or the next write would fail in the same way.
    std::filesystem::remove(Path("AppData/arculat.new"));

    // A write that stopped after removing the old profile left the complete new one.
    Check({{"WritePlayerProfile('newer')", "false"}});
    // Renaming recreates the state of an interrupted replacement, with no profile under its own
    // name. The reader must then fall back to the .new file.
    std::filesystem::rename(Path("AppData/arculat"), Path("AppData/arculat.new"));
    Check({{"ReadPlayerProfile()", "0 newer"}});
}

TEST_F(luaBase_System, CopyFileModes)
{
    // Both packing to zlib and decoding on an ordinary read need the codecs to be registered.
    TAV::RegisterPageCodecs();
    WriteFile("src.txt", std::string(5000, 'c'));
    // The cases build on each other, as z.bin made by the first is the source of the next three.
    // Mode 'raw' copies the packed bytes unchanged; without a mode the copy is decoded.
    Check({
        {"CopyFile('src.txt', 'z.bin', 'zlib')", "false"},
        {"CopyFile('z.bin', 'raw.bin', 'raw')", "false"},
        {"CopyFile('z.bin', 'upper.bin', 'RAW')", "false"},
        {"CopyFile('z.bin', 'plain.bin')", "false"},
        {"type(CopyFile('missing', 'x.bin'))", "string"},
        {"CopyFile('src.txt')", "nil", "ORB::l_CopyFile: "},
        {"CopyFile('src.txt', 5)", "nil", "ORB::l_CopyFile: "},
    });
    // A copy never lands outside the root through a link.
    const std::string sOutside = m_folder.Root().substr(0, m_folder.Root().size() - 1) + "-outside";
    std::filesystem::create_directories(sOutside);
    std::filesystem::create_directory_symlink(sOutside, Path("out"));
    Check({{"CopyFile('src.txt', 'out/copy.txt')", "Invalid Parameter"}});
    EXPECT_FALSE(std::filesystem::exists(sOutside + "/copy.txt"));
    // The folder lies outside the test root, so the test removes it itself.
    std::filesystem::remove_all(sOutside);
    EXPECT_EQ(ReadFile("z.bin").substr(0, 4), "ZLIB");
    EXPECT_EQ(ReadFile("raw.bin"), ReadFile("z.bin"));
    EXPECT_EQ(ReadFile("upper.bin"), std::string(5000, 'c')) << "modes are compared exactly";
    EXPECT_EQ(ReadFile("plain.bin"), std::string(5000, 'c'));
}

TEST_F(luaBase_System, StatisticsWithoutAndWithAStatisticsFileSystem)
{
    // DumpFsLog and SaveLoadOrder print their message and return nothing, so print is replaced by
    // a function that collects the lines. In the cases below the call shows as nil and the
    // collected line follows it.
    Run("printed = {} print = function(s) printed[#printed + 1] = s end");
    Check({
        {"GetFsStats()", "can't find StatsFS!"},
        {"DumpFsLog('log.txt'), printed[1]", "nil can't find StatsFS!"},
        {"SaveLoadOrder('order.txt'), printed[2]", "nil can't find StatsFS!"},
        {"DumpFsLog()", "nil", "ORB::lua_DumpFsLog: "},
        {"SaveLoadOrder(1, 2)", "nil", "ORB::lua_SaveLoadOrder: "},
    });

    // Under the statistics file system the functions find it through the chain.
    WriteFile("read.txt", "r");
    TAV::RefPtr<TAV::IStatFS> pStat;
    // The statistics file system wraps the current global one, so files are still found in the
    // test folder while reads are recorded.
    TAV::CreateStatFS(TAV::FS::GetGlobalFS(), pStat);
    TAV::FS::SetGlobalFS(pStat.Get());
    // MD5File comes first because its read puts read.txt into the load order that is saved
    // afterwards.
    Check({
        {"MD5File('read.txt') ~= ''", "true"},
        {"GetFsStats() ~= \"can't find StatsFS!\"", "true"},
        {"select('#', SaveLoadOrder('order.txt'))", "0"},
        {"SaveLoadOrder('no/such/folder/order.txt')", "nil Path Not Found"},
    });
    EXPECT_NE(ReadFile("order.txt").find("read.txt\n"), std::string::npos);
}

TEST_F(luaBase_System, AllocationStatisticsOnlyWhenKept)
{
    // Without a statistics allocator both functions return quietly and no file is written.
    Check({{"SaveAllocStats('alloc.txt'), ResetAllocStats()", "nil"}});
    EXPECT_FALSE(std::filesystem::exists(Path("alloc.txt")));

    TAV::CAllocStatsAllocator stats(TAV::g_pAllocator);
    // One allocation is recorded by hand. The object is not installed as the general allocator, so
    // ordinary allocations do not disturb the count of 1.
    stats.m_Stats.Record(100);
    TAV::g_pAllocStatsAllocator = &stats;
    Check({{"SaveAllocStats('alloc.txt')", ""}});
    EXPECT_EQ(ReadFile("alloc.txt").rfind("Total number of allocations: 1\n", 0), 0u) << ReadFile("alloc.txt");
    Check({{"ResetAllocStats()", ""}, {"SaveAllocStats()", "nil", "ORB::lua_SaveMemAllocStats: "}});
    EXPECT_EQ(stats.m_Stats.m_uTotalAllocs, 0u);
    // The object is local to this test, so the global pointer must not outlive it.
    TAV::g_pAllocStatsAllocator = nullptr;
}

TEST_F(luaBase_System, SwitchesAnswerTheirPreviousSetting)
{
    const bool bLeaks = TAV::g_bDumpMemLeaks;
    // Each answer is the setting left by the call before it, so the order of the cases matters.
    // Lua truth applies: nil switches off, while 0 switches on, as the true in the next answer
    // shows.
    Check({
        {"IgnoreDebugErrors(true)", "false"},
        {"IgnoreDebugErrors(nil)", "true"},
        {"IgnoreDebugErrors(0)", "false"},
        {"IgnoreDebugErrors(false)", "true"},
        {"EnableDumpMemLeaks(true)", bLeaks ? "true" : "false"},
        {"EnableDumpMemLeaks(false)", "true"},
    });
    EXPECT_FALSE(TAV::Debug::GetErrorsIgnored());
    // Puts back the leak dump setting, which belongs to the whole process and not to this test.
    TAV::g_bDumpMemLeaks = bLeaks;
}

// Answers are computed from the id, so a wrong id would show in the result: id 7 gives 70 by 140
// and format code 8, named DXT5.
class FakeTextureTable final : public ORB::ITextureTable {
public:
    int32_t GetTextureId(const char*) override { return 7; }
    void GetTextureSize(int32_t nId, int32_t& w, int32_t& h) override
    {
        w = nId * 10;
        h = nId * 20;
    }
    int32_t GetTextureFormatCode(int32_t nId) override { return nId + 1; }
    const char* GetFormatName(int32_t nCode) override { return nCode == 255 ? "none" : nCode == 8 ? "DXT5" : nullptr; }
};

TEST_F(luaBase_System, TextureQueriesThroughTheRendererHooks)
{
    Check({
        {"GetTextureId('a.tga')", "-1"},
        {"GetTextureSize(-1)", "0 0"},
        {"GetTextureSize(3)", "0 0"},
        {"GetTextureFormat(-1)", "??"},
        {"GetTextureId(1)", "nil", "ORB::l_GetTextureId: "},
        {"GetTextureSize()", "nil", "ORB::l_GetTextureSize: "},
        {"GetTextureFormat('x')", "nil", "ORB::l_GetTextureFormat: "},
    });
    FakeTextureTable textures;
    ORB::GetScriptServices().SetTextureTable(&textures);
    // For id -1 the bindings answer without asking for a size or a format code. The fake would
    // have given -10 by -20 and code 0, which has no name, whereas 'none' belongs to code 255.
    Check({
        {"GetTextureId('a.tga')", "7"},
        {"GetTextureSize(7)", "70 140"},
        {"GetTextureSize(-1)", "0 0"},
        {"GetTextureFormat(7)", "DXT5"},
        {"GetTextureFormat(-1)", "none"},
    });
    // The fake table is a local object and must be unhooked before it is destroyed.
    ORB::GetScriptServices().SetTextureTable(nullptr);
}

// The counter sits outside the test because a local class cannot use the local variables of the
// function around it.
int g_nSafeModeChecks = 0;

TEST_F(luaBase_System, MachineQueriesAndFixedAnswers)
{
    Check({
        {"GetCrashFolder()", "AppData/BugReport/crash"},
        {"select('#', GetLocale())", "0"},
        {"type(GetProcessorDescription()), select(2, GetProcessorDescription()) >= 1", "string true"},
        {"type(IsUserAdmin()), type(IsThereInternetConnection())", "boolean boolean"},
        {"GetClock() >= 0", "true"},
        {"SetSteamCrashBuildNumber('12')", ""},
        {"SetSteamCrashBuildNumber({})", ""},
        {"CheckStartInSafeMode()", ""},
    });
    struct CountingApplication final : ORB::IApplication {
        void CheckStartInSafeMode() override { ++g_nSafeModeChecks; }
    } application;
    // The earlier call ran without an application and did nothing, so only the call after this
    // line may raise the counter, to exactly 1.
    ORB::GetScriptServices().SetApplication(&application);
    Check({{"CheckStartInSafeMode()", ""}});
    ORB::GetScriptServices().SetApplication(nullptr);
    EXPECT_EQ(g_nSafeModeChecks, 1);
}

TEST_F(luaBase_System, CrashEndsTheProcess)
{
    // In this style the test program is started anew for the death check, so the child does not
    // inherit a half-copied set of threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The crash happens in a child process, and the test run itself goes on.
    EXPECT_DEATH(Eval("Crash()"), "");
}

}  // namespace
