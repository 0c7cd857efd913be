// Tests of the sound script functions, their loaders and error reports, the durations walk and the clock globals.
#include "Orb/Sound/luaSound.h"

#include "Orb/Script/luaError.h"
#include "Orb/Sound/SoundListener.h"
#include "support/EngineScriptTest.h"
#include "support/RecordingSoundLib.h"
#include "support/TempFolder.h"
#include "support/WholeFile.h"
#include "Tav/Core/crDebug.h"

#include <gtest/gtest.h>

namespace {

// The observer is a plain function pointer and its lambda can capture nothing, so the reports are
// collected outside the fixture.
std::vector<std::string> g_soundReports;

class luaSound : public TEST::EngineScriptTest
{
protected:
    // The base comes first because the registrations need its script state. The list is cleared
    // before the observer goes in, so a test sees its own reports only.
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        ORB::LuaRegisterSound(L);
        ORB::LuaRegisterClock(L);
        g_soundReports.clear();
        m_pOldObserver = ORB::SetLuaReportObserver([](const char* sz) { g_soundReports.push_back(sz); });
    }
    void TearDown() override
    {
        // The observer is global, so the earlier one is put back; otherwise this lambda would go
        // on collecting reports from other tests.
        ORB::SetLuaReportObserver(m_pOldObserver);
        EngineScriptTest::TearDown();
    }
    TEST::ScopedRecordingSoundLib m_scope;
    TEST::RecordingSoundLib* m_pLib = m_scope.m_pLib;
    ORB::LuaReportObserver m_pOldObserver = nullptr;
};

TEST_F(luaSound, LoadSoundTypesStopsAtTheFirstBadEntry)
{
    // The loaders answer true on failure and nothing on success. The entry before the 5 stays
    // loaded and the one after it is never reached. Volume is a percentage, so 50 becomes 500 of
    // 1000; mindistance is in centimetres, so 3000 is 30 m and is stored squared as 900.
    EXPECT_EQ(Eval("LoadSoundTypes({{name = 'a', channels = 2, volume = 50, enable = true, group = 'Sfx',"
                   " mindistance = 3000, pause = true}, 5, {name = 'c'}})"),
              "true");
    EXPECT_EQ(g_soundReports, std::vector<std::string>{"ORB::l_LoadSoundType: lua_istable(L, -1)"});
    TAV::SoundType* pA = m_pLib->FindType("a");
    ASSERT_NE(pA, nullptr);
    EXPECT_EQ(pA->m_nChannels, 2);
    EXPECT_EQ(pA->m_nVolume, 500);
    EXPECT_EQ(pA->m_group, TAV::StrID("Sfx"));
    EXPECT_FLOAT_EQ(pA->m_fMinDistanceSq, 900.0f);
    EXPECT_EQ(pA->m_nFlags, TAV::stfPausable | TAV::stfRecompute);
    EXPECT_EQ(m_pLib->FindType("c"), nullptr);
    // The extra parentheses cut the call to exactly one value, so a function that returns nothing
    // reads as nil. A type without enable comes out disabled, and one without mindistance holds
    // -1.
    EXPECT_EQ(Eval("(LoadSoundTypes({{name = 'b'}}))"), "nil");
    EXPECT_EQ(m_pLib->FindType("b")->m_nFlags, TAV::stfDisabled | TAV::stfRecompute);
    EXPECT_FLOAT_EQ(m_pLib->FindType("b")->m_fMinDistanceSq, -1.0f);
}

// A type loaded before the sound library runs (a start-up file's) is lost: no script error, but
// the log names the type.
TEST_F(luaSound, TypeLoadedBeforeTheLibraryRunsIsLoggedByName)
{
    TEST::TempFolder logs;
    // The log goes to a temporary folder and is switched on for this test only, with the earlier
    // setting put back below.
    TAV::Debug::Init((logs.Root() + "logs/").c_str(), (logs.Root() + "crashes/").c_str(), "dump");
    const bool bWasOn = TAV::g_LogSystem.m_bEnabled;
    TAV::g_LogSystem.m_bEnabled = true;
    // With the global pointer null, the loader sees the state before the library has started. The
    // pointer is restored before anything else uses the library.
    TAV::g_pSoundLib = nullptr;
    EXPECT_EQ(Eval("(LoadSoundType({name = 'UI', channels = 4, volume = 100, enable = true}))"), "nil");
    TAV::g_pSoundLib = m_pLib;
    TAV::g_LogSystem.m_bEnabled = bWasOn;
    // The file name is taken while the log is still open, and the text is read only after Done.
    const std::string sLog = TAV::Debug::GetLogFileName();
    TAV::Debug::Done();
    const std::string sText = TEST::ReadWholeFile(sLog);
    EXPECT_NE(sText.find("Sound type \"UI\" not loaded: the sound library is not running yet"), std::string::npos)
        << sText;
    EXPECT_TRUE(g_soundReports.empty());
    EXPECT_EQ(m_pLib->FindType("UI"), nullptr);
}

TEST_F(luaSound, ErrorReports)
{
    // What comes back after an error differs by function: the loaders give true, the play and
    // query calls false, and GetTypeVolume its default of 1000. A report ending in a bare colon
    // and space carries no failed condition.
    struct Case {
        const char* szCall;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"PlaySound({})", "false", "ORB::l_PlaySound: pSample"},
        {"PlaySound('x', 'fx', 1000, 0, false, 'here')", "false", "ORB::l_PlaySound: !err"},
        {"IsSoundLooping('nobank')", "false", "ORB::l_IsSoundLooping: pBank"},
        {"LoadSoundType({channels = 1})", "true", "ORB::l_LoadSoundType: pName"},
        {"LoadSoundBank({})", "true", "ORB::l_LoadSoundBank: pName"},
        {"LoadSoundBank(3)", "true", "ORB::l_LoadSoundBank: lua_istable(L, -1)"},
        {"LoadSoundBank({name = 'b', {file = 'f', frequency = 1}, 7})", "true", "ORB::l_LoadSoundBank: lua_istable(L, -1)"},
        {"LoadSoundTypes(1)", "true", "ORB::l_LoadSoundTypes: lua_istable(L, 1)"},
        {"LoadSoundBanks('x')", "true", "ORB::l_LoadSoundBanks: lua_istable(L, 1)"},
        {"LoadSoundDurations({})", "no file", "ORB::l_LoadSoundDurations: lua_tostring(L, 1)"},
        {"SetMasterVolume()", "nil", "ORB::l_SetMasterVolume: "},
        {"SetGroupVolume('Music')", "nil", "ORB::l_SetGroupVolume: "},
        {"GetGroupVolume()", "nil", "ORB::l_GetGroupVolume: "},
        {"SetTypeVolume('fx')", "nil", "ORB::l_SetTypeVolume: "},
        {"GetTypeVolume()", "1000", "ORB::l_GetTypeVolume: "},
    };
    // The type has to exist, so that the call with 'here' fails on its position argument and not
    // on an unknown type.
    m_pLib->Type("fx", 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCall);
        g_soundReports.clear();
        EXPECT_EQ(Eval(c.szCall), c.szResult);
        // Exactly one report is required, and the assertion keeps the next line from indexing an
        // empty list.
        ASSERT_EQ(g_soundReports.size(), 1u);
        EXPECT_EQ(g_soundReports[0], c.szReport);
    }
    EXPECT_EQ(m_pLib->FindBank("b")->m_files.size(), 1u) << "entries before the bad one stay";
}

TEST_F(luaSound, PlayAndControl)
{
    // Only 'a' can come out of this bank: the second entry has no file name and the third has
    // frequency 0. The frequency '3' is accepted as a number.
    Run("LoadSoundType({name = 'fx', channels = 4, volume = 100, enable = true})"
        "LoadSoundBank({name = 'bank', type = 'fx', volume = 80, looping = true, {file = 'a', frequency = '3'},"
        " {file = '', frequency = 5}, {file = 'z', frequency = 0}})");
    EXPECT_EQ(Eval("PlaySound('file')"), "false") << "a plain file needs a type";
    EXPECT_EQ(Eval("PlaySound('file', 'nosuchtype')"), "false");
    EXPECT_EQ(Eval("PlaySound('file', 'fx', 700)"), "1");
    // A bank brings its own type, so the second argument is the volume. The bank's 80 percent is
    // 800, and 800 × 500 / 1000 gives the 400 checked below.
    EXPECT_EQ(Eval("PlaySound('bank', 500)"), "2");
    TAV::Sound* pBank = m_pLib->FindSound(2);
    ASSERT_NE(pBank, nullptr);
    EXPECT_EQ(pBank->m_strName, "a");
    EXPECT_EQ(pBank->m_nVolume, 400);
    EXPECT_EQ(Eval("IsSoundLooping(2)"), "true");
    EXPECT_EQ(Eval("IsSoundLooping('bank')"), "true");
    EXPECT_EQ(Eval("IsSoundPlaying('1')"), "true") << "handles as numeric strings";
    EXPECT_EQ(Eval("GetSoundVolume(1)"), "700");
    // The fade lasts 1000 ms, yet the volume read back is already the one it is heading for.
    Run("SetSoundVolume(1, 0, 1000)");
    EXPECT_EQ(Eval("GetSoundVolume(1)"), "0") << "the fade's target at once";
    // A type name in place of a handle reaches the playing sounds of that type, here the bank's
    // sound 2.
    Run("SetSoundVolume('fx', 300)");
    EXPECT_EQ(Eval("GetSoundVolume(2)"), "300");
    Run("SetTypeVolume('fx', 500)");
    EXPECT_EQ(Eval("GetTypeVolume('fx')"), "500");
    Run("LoadSoundType({name = 'fx', channels = 4, volume = 50, enable = true})");
    EXPECT_EQ(Eval("GetTypeVolume('fx')"), "500");
    EXPECT_EQ(Eval("GetTypeVolume('unknown')"), "1000");
    Run("SetGroupVolume('Sfx', 400, 100)");
    EXPECT_EQ(Eval("GetGroupVolume('Sfx')"), "1000") << "no type has the group";
    Run("PauseSound(1, true)");
    EXPECT_FALSE(static_cast<TEST::RecordingSound*>(m_pLib->FindSound(1))->m_bPlaying);
    Run("StopSound(1)");
    EXPECT_EQ(Eval("IsSoundPlaying(1)"), "false");
    EXPECT_EQ(Eval("(GetSoundVolume(1))"), "nil");
    // Bad handles answer false without a report, as the empty report list at the end confirms. The
    // value -255 lies 256 below handle 1.
    for (const char* szBad : {"0", "-255", "'x'", "nil"}) {
        SCOPED_TRACE(szBad);
        EXPECT_EQ(Eval(std::string("IsSoundPlaying(") + szBad + ")"), "false");
    }
    Run("StopSounds()");
    EXPECT_EQ(m_pLib->GetLiveCount(), 0);
    EXPECT_EQ(Eval("const.MaxVolume"), "1000");
    EXPECT_EQ(Eval("GetMasterVolume()"), "1000");
    // The tick value changes from run to run, so only its type is checked.
    EXPECT_EQ(Eval("type(GetPreciseTicks(1000000))"), "number");
    EXPECT_EQ(Eval("IsShuttingDown()"), "false");
    // The message is evaluated only when the check fails, and then the list has a first element.
    EXPECT_TRUE(g_soundReports.empty()) << g_soundReports[0];
}

TEST(luaSoundDurations, Walk)
{
    // A record is a zero-terminated name followed by a four-byte little-endian duration: B0 04 00
    // 00 is 0x04B0 = 1200. The lengths are passed explicitly because the strings contain zero
    // bytes. A leading folder that matches the language, whatever its case, becomes
    // CurrentLanguage. A final record without its zero byte or with a short duration is dropped
    // and the earlier ones are kept, while an empty name still counts as a record.
    struct Case {
        const char* szName;
        std::string bytes;
        std::vector<std::pair<std::string, int32_t>> records;
    } cases[] = {
        {"two records", std::string("a\0\x10\0\0\0b\0\xB0\x04\0\0", 12), {{"a", 16}, {"b", 1200}}},
        {"language prefix", std::string("english/voice/x\0\xB0\x04\0\0", 20), {{"CurrentLanguage/voice/x", 1200}}},
        {"name without its zero byte", std::string("a\0\x01\0\0\0bc", 8), {{"a", 1}}},
        {"duration cut short", std::string("a\0\x01\0\0\0b\0\x01\0", 10), {{"a", 1}}},
        {"empty name", std::string("\0\x02\0\0\0", 5), {{"", 2}}},
        {"empty file", std::string(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<std::pair<std::string, int32_t>> got;
        ORB::WalkSoundDurations(reinterpret_cast<const uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size()), "English",
                                [&](const char* sz, int32_t n) { got.emplace_back(sz, n); });
        EXPECT_EQ(got, c.records);
    }
}

}  // namespace
