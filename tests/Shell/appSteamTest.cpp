// Tests of the Steam services and globals: the platform layer without a client, and a scripted fake layer for the logic behind it.
#include "Shell/appSteam.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Shell/appSteamInput.h"
#include "Shell/appTerminal.h"
#include "Shell/appXInput.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crTime.h"
#include "support/EngineScriptTest.h"

namespace {

// A Steam client as the tests script it: every interface present, an app id of 480.
class FakeSteam : public ORB::ISteamApi {
public:
    bool Init() override { return m_bInit; }
    void RunCallbacks() override
    {
        // The queue is moved out before the calls, so a callback that queues another one leaves it
        // for the next run and cannot disturb this loop. A moved-from vector has no promised
        // content, which is why it is cleared as well.
        auto queued = std::move(m_queued);
        m_queued.clear();
        // The sink is looked at again before each call, because a callback may unregister it
        // halfway through the batch; the rest is then dropped.
        for (auto& fn : queued)
            if (m_pSink)
                fn(m_pSink);
    }
    void RegisterCallbacks(ORB::ISteamCallbackSink* pSink) override { m_pSink = pSink; }
    void UnregisterCallbacks(ORB::ISteamCallbackSink*) override { m_pSink = nullptr; }
    bool HasUtils() override { return true; }
    uint32_t GetAppID() override { return 480; }
    bool ShowGamepadTextInput(bool bPassword, const char* szDescription, uint32_t uMaxChars, const char* szExisting) override
    {
        // Records what the code under test passed on as one line, such as "password Name 16 old",
        // so a test can check the four arguments in one comparison.
        m_sShown = std::string(bPassword ? "password " : "normal ") + szDescription + " " + std::to_string(uMaxChars) + " " + szExisting;
        return true;
    }
    // Counts the characters without the closing zero, so a buffer for the whole text needs one
    // byte more.
    uint32_t GetEnteredGamepadTextLength() override { return uint32_t(m_sEntered.size()); }
    bool GetEnteredGamepadTextInput(char* pText, uint32_t uSize) override
    {
        std::snprintf(pText, uSize, "%s", m_sEntered.c_str());
        return true;
    }
    bool HasApps() override { return true; }
    const char* GetCurrentGameLanguage() override { return m_sLanguage.c_str(); }
    bool HasUser() override { return true; }
    bool BLoggedOn() override { return true; }
    // Packs universe 1 in the top byte, account type 1 in the next four bits, instance 1 in the
    // next twenty and account id 7 in the low 32 bits. The short user id in the tests is that 7,
    // the long one the whole number in decimal.
    uint64_t GetSteamID() override { return 0x0110000100000007ull; }
    bool HasUserStats() override { return true; }
    bool RequestCurrentStats() override { return true; }
    bool GetAchievement(const char* szName, bool& bAchieved) override
    {
        // Counting the key leaves the map unchanged, so asking about an achievement does not add
        // it to the achieved ones.
        bAchieved = m_achieved.count(szName) != 0;
        return true;
    }
    bool SetAchievement(const char* szName) override
    {
        // A test names one achievement here to make the set call fail for it; the names before it
        // in the same request have been recorded by then.
        if (m_sRefused == szName)
            return false;
        m_achieved[szName] = true;
        return true;
    }
    bool StoreStats() override
    {
        ++m_nStores;
        return true;
    }
    bool HasFriends() override { return true; }
    const char* GetPersonaName() override { return "Me"; }
    // Friends are counted just for the flag value 12; a caller that asks with another value sees
    // an empty list.
    int32_t GetFriendCount(int32_t nFlags) override { return nFlags == 12 ? int32_t(m_friends.size()) : 0; }
    uint64_t GetFriendByIndex(int32_t nIndex, int32_t) override
    {
        m_nFriendAsked = nIndex;
        return m_friends[size_t(nIndex)].first;
    }
    // The name of the friend last asked for by index, as Steam keeps one name per index.
    const char* GetFriendPersonaName(uint64_t uFriend) override
    {
        // A name is given out when the id matches the last index asked for. Collecting all ids
        // first and the names afterwards would therefore yield empty names, so the caller has to
        // fetch the name right after its id.
        return m_friends[size_t(m_nFriendAsked)].first == uFriend ? m_friends[size_t(m_nFriendAsked)].second : "";
    }
    void ActivateGameOverlayToStore(uint32_t uAppId, int32_t nFlag) override
    {
        m_sStore = std::to_string(uAppId) + "/" + std::to_string(nFlag);
    }
    bool HasRemoteStorage() override { return true; }
    bool FileWrite(const char* szName, const void* pData, int32_t nSize) override
    {
        // The size is passed on explicitly, so zero bytes inside the data are kept.
        m_files[szName] = std::string(static_cast<const char*>(pData), size_t(nSize));
        return true;
    }
    int32_t FileRead(const char* szName, void* pData, int32_t nSize) override
    {
        // Indexing the map creates an empty file for an unknown name, which would then show up in
        // the file list. The list checked after the read of 'none' would reveal a read that
        // skipped the existence test.
        const std::string& s = m_files[szName];
        // m_nShortRead holds back that many bytes of the request: with 5 asked for, 2 held back
        // and 5 stored, min(3, 5) copies 3.
        int32_t n = std::min<int32_t>(nSize - m_nShortRead, int32_t(s.size()));
        std::memcpy(pData, s.data(), size_t(n));
        return n;
    }
    bool FileExists(const char* szName) override { return m_files.count(szName) != 0; }
    int32_t GetFileSize(const char* szName) override { return int32_t(m_files[szName].size()); }
    int32_t GetFileCount() override { return int32_t(m_files.size()); }
    const char* GetFileNameAndSize(int32_t nIndex, int32_t& nSize) override
    {
        // The map is sorted by name, so index 0 is the smallest name; "5" comes before "save". The
        // index must be below the file count.
        auto it = std::next(m_files.begin(), nIndex);
        nSize = int32_t(it->second.size());
        return it->first.c_str();
    }
    bool HasController() override { return true; }
    bool ControllerInit(const char* szConfigPath) override
    {
        m_sControllerConfig = szConfigPath;
        return true;
    }
    void ControllerShutdown() override { ++m_nControllerShutdowns; }
    bool GetControllerState(uint32_t uPad, ORB::SteamControllerState& state) override
    {
        // Pad 0 is the one pad that can be connected; the others report no state whatever the test
        // sets.
        if (uPad != 0 || !m_bPadConnected)
            return false;
        state = m_pad;
        return true;
    }
    void TriggerHapticPulse(uint32_t uPad, int32_t nWhichPad, uint16_t uMicroseconds) override
    {
        // Pulses are appended as pad:side:length, so the text shows their order and also that a
        // call added nothing.
        m_sPulses += std::to_string(uPad) + ":" + std::to_string(nWhichPad) + ":" + std::to_string(uMicroseconds) + " ";
    }

    // Nothing is called here: the callback waits until the code under test runs the callbacks, as
    // with a real client.
    void Queue(std::function<void(ORB::ISteamCallbackSink*)> fn) { m_queued.push_back(std::move(fn)); }

    bool m_bInit = true;
    // Set by RegisterCallbacks and not owned; while it is null, queued callbacks are thrown away
    // when they are run.
    ORB::ISteamCallbackSink* m_pSink = nullptr;
    std::vector<std::function<void(ORB::ISteamCallbackSink*)>> m_queued;
    std::string m_sLanguage = "german";
    std::string m_sShown, m_sEntered, m_sStore, m_sRefused, m_sControllerConfig, m_sPulses;
    std::map<std::string, bool> m_achieved;
    int m_nStores = 0;
    int m_nControllerShutdowns = 0;
    int32_t m_nShortRead = 0;
    // Pairs of id and name. The names are plain pointers, so they must outlive the fake; the tests
    // use string literals.
    std::vector<std::pair<uint64_t, const char*>> m_friends;
    int32_t m_nFriendAsked = 0;
    std::map<std::string, std::string> m_files;
    bool m_bPadConnected = true;
    ORB::SteamControllerState m_pad = {};
};

// Pack(...) gives "count: v1, v2, ..." with tostring of each value.
const char kPack[] = R"(
function Pack(...)
  local t = {}
  for i = 1, select('#', ...) do t[#t + 1] = tostring((select(i, ...))) end
  return select('#', ...) .. ": " .. table.concat(t, ", ")
end
events = ""
terminal = setmetatable({}, {__index = function(_, name) return function() events = events .. name .. " " end end})
)";

// Runs the Steam script functions in a Lua state of their own for each test. A test calls
// StartFake, queues callbacks on m_fake, runs them with Pump and compares what the scripts see.
class appSteam : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        TEST::EngineScriptTest::SetUp();
        ORB::OpenPointLib(L);
        ORB::OpenLuaVarLib(L);
        ORB::LuaRegisterSteam(L);
        Run(kPack);
        // The language belongs to the whole process and starting Steam can change it, so it is
        // saved here for TearDown.
        m_sLanguage = TAV::GetLanguage();
    }
    void TearDown() override
    {
        // The services stop while the global still points at the fake they were started with. The
        // pointer is switched back afterwards, since the fake dies with the fixture. A test that
        // has stopped Steam itself gets a second stop here.
        ORB::StopSteam();
        ORB::g_pSteamApi = ORB::GetPlatformSteamApi();
        TAV::SetLanguage(m_sLanguage.c_str());
        TEST::EngineScriptTest::TearDown();
    }
    void StartFake()
    {
        ORB::g_pSteamApi = &m_fake;
        ORB::StartSteam();
        ASSERT_NE(ORB::g_pSteamInterface, nullptr);
        // The polls are driven by hand; the first one's "SteamInputInited" is taken here.
        if (ORB::g_pSteamInput) {
            // Removing the task ends the periodic polls and the wait lets a running one finish, so
            // the calls to Poll made by the tests do not overlap with another thread.
            TAV::RemovePeriodicTask(&ORB::g_pSteamInput->GetPollTask());
            TAV::WaitForTask(&ORB::g_pSteamInput->GetPollTask());
            ORB::g_pSteamInput->Poll();
        }
        // Throws away the events posted by the start, so the first Pump of a test returns just
        // what that test caused.
        Pump();
    }
    // Runs the queued callbacks and hands the posted notifications to the scripts.
    std::string Pump()
    {
        // Running the callbacks posts the events and delivering them calls the script handlers, so
        // the order matters. The terminal table answers any handler name with a function that
        // appends the name and a space to events, hence results such as
        // "OnSteamAchievementUnlocked ".
        ORB::PumpSteamCallbacks();
        ORB::DeliverTerminalEvents();
        std::string s = Eval("events");
        Run("events = ''");
        return s;
    }
    // The cases share one Lua state and run from top to bottom, so an entry can rely on what an
    // earlier one did.
    void ExpectCases(const std::vector<std::pair<const char*, const char*>>& cases)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.first);
            EXPECT_EQ(Eval(c.first), c.second);
        }
    }

    FakeSteam m_fake;
    std::string m_sLanguage;
};

TEST_F(appSteam, WithoutAClientEveryFunctionAnswersMissing)
{
    ORB::StartSteam();
    EXPECT_EQ(ORB::g_pSteamInterface, nullptr);
    // Pack counts the returned values, which tells "0: " (nothing returned) apart from "1: nil"
    // and "1: false". Scripts can notice the difference, so the exact form is part of what is
    // checked.
    ExpectCases({
        {"Pack(IsSteamAvailable())", "1: false"},
        {"Pack(IsSteamLoggedIn())", "1: false"},
        {"Pack(SteamGetPersonaName())", "0: "},
        {"Pack(SteamGetAppId())", "0: "},
        {"Pack(SteamGetUserId())", "0: "},
        {"Pack(SteamGetUserId64())", "0: "},
        {"Pack(SteamGetFriends())", "0: "},
        {"Pack(SteamQueryAchievements({'a'}))", "0: "},
        {"Pack(SteamGetAchievements())", "0: "},
        {"Pack(SteamUnlockAchievements({'a'}))", "1: false"},
        {"Pack(SteamGetUnlockStatus())", "0: "},
        {"Pack(SteamListFiles())", "0: "},
        {"Pack(SteamReadFile('f'))", "0: "},
        {"Pack(SteamWriteFile('f', 'x'))", "0: "},
        {"Pack(SteamFileExists('f'))", "0: "},
        {"Pack(SteamShowGamepadTextInput('', '', 'd', 8))", "1: false"},
        {"Pack(SteamCheckGamepadTextInput())", "1: false"},
        {"Pack(SteamActivateGameOverlayToStore(10))", "0: "},
        {"Pack(SteamInput.IsInputEnabled())", "1: false"},
        {"Pack(SteamInput.MaxControllers())", "1: 0"},
        {"Pack(SteamInput.__GetState(0))", "0: "},
    });
}

TEST_F(appSteam, StartSetsLanguageAndControllerConfig)
{
    StartFake();
    EXPECT_STREQ(TAV::GetLanguage(), "German");
    // The folder must end in its own separator for this plain joining to give a valid path; the
    // next check makes sure that it is not doubled.
    EXPECT_EQ(m_fake.m_sControllerConfig, std::string(TAV::GetExecDir()) + "controller.vdf");
    EXPECT_EQ(m_fake.m_sControllerConfig.find("//"), std::string::npos);
    ORB::StopSteam();
    // Set between the two starts, so the second start is the one thing that could change it, and
    // Polish has to survive that.
    TAV::SetLanguage("Polish");
    m_fake.m_sLanguage = "";
    StartFake();
    EXPECT_STREQ(TAV::GetLanguage(), "Polish");
}

TEST_F(appSteam, UnlockStatusFollowsTheStoredCallback)
{
    StartFake();
    EXPECT_EQ(Eval("Pack(SteamGetUnlockStatus())"), "1: ");
    // Both names are accepted and the request is stored, but the status stays pending until the
    // client's callback reports the result.
    EXPECT_EQ(Eval("Pack(SteamUnlockAchievements({'a', 'b'}))"), "1: true");
    EXPECT_EQ(Eval("SteamGetUnlockStatus()"), "pending");
    // Another game's callback changes nothing and posts nothing.
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnUserStatsStored((1ull << 32) | 480, 1); });
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnUserStatsStored(481, 1); });
    EXPECT_EQ(Pump(), "");
    EXPECT_EQ(Eval("SteamGetUnlockStatus()"), "pending");
    // Result 1 turns the status into success; the later callback with result 2 turns it into fail,
    // even after a success.
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnUserStatsStored(480, 1); });
    EXPECT_EQ(Pump(), "OnSteamAchievementUnlocked ");
    EXPECT_EQ(Eval("SteamGetUnlockStatus()"), "success");
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnUserStatsStored(480, 2); });
    Pump();
    EXPECT_EQ(Eval("SteamGetUnlockStatus()"), "fail");
}

TEST_F(appSteam, RefusedAchievementFailsWithoutStoring)
{
    StartFake();
    m_fake.m_sRefused = "b";
    // The names are set in order: 'a' is taken, 'b' is refused and the loop ends before 'c'.
    // Nothing is stored then, and 'a' stays set in the client, as there is no undo.
    EXPECT_EQ(Eval("Pack(SteamUnlockAchievements({'a', 'b', 'c'}))"), "1: false");
    EXPECT_EQ(Eval("SteamGetUnlockStatus()"), "fail");
    EXPECT_EQ(m_fake.m_nStores, 0);
    EXPECT_TRUE(m_fake.m_achieved.count("a"));
    EXPECT_FALSE(m_fake.m_achieved.count("c"));
    ExpectCases({
        {"Pack(SteamUnlockAchievements({}))", "1: false"},
        {"Pack(SteamUnlockAchievements('a'))", "1: false"},
        {"Pack(SteamUnlockAchievements())", "1: false"},
    });
    // The rejected arguments leave the earlier status alone; in particular none of them moves it
    // to pending.
    EXPECT_EQ(Eval("SteamGetUnlockStatus()"), "fail");
}

TEST_F(appSteam, AchievementsArriveWithTheReceivedCallback)
{
    StartFake();
    m_fake.m_achieved["b"] = true;
    EXPECT_EQ(Eval("Pack(SteamQueryAchievements({'a', 'b'}))"), "1: true");
    // The query returns true as soon as the request is accepted; the list itself does not exist
    // before the callback.
    EXPECT_EQ(Eval("Pack(SteamGetAchievements())"), "0: ");
    // One callback has a foreign app id, the other the right id with a failing result. Both must
    // be ignored without an event.
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnUserStatsReceived(7, 1); });
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnUserStatsReceived(480, 2); });
    EXPECT_EQ(Pump(), "");
    EXPECT_EQ(Eval("Pack(SteamGetAchievements())"), "0: ");
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnUserStatsReceived(480, 1); });
    EXPECT_EQ(Pump(), "OnSteamAchievementsReceived ");
    // Both names were asked about, but the list holds just the achieved one.
    EXPECT_EQ(Eval("table.concat(SteamGetAchievements(), ',')"), "b");
}

TEST_F(appSteam, IdentityFriendsFilesAndStore)
{
    StartFake();
    // Universe 1, account type 1 (individual), account ids 5 and 9; the second 5 replaces the first.
    m_fake.m_friends = {{0x0110000100000005ull, "Ann"}, {0x0110000100000009ull, "Bob"}, {0x0110000100000005ull, "Cy"}};
    // Together with the write of 5 below, this decides the file list: number arguments are taken
    // as text, giving a file "5" with the content "66".
    m_fake.m_files = {{"save", "12345"}};
    ExpectCases({
        {"Pack(SteamGetAppId())", "1: 480"},
        {"Pack(SteamGetUserId())", "1: 7"},
        {"Pack(SteamGetUserId64())", "1: 76561197960265735"},
        {"Pack(SteamGetPersonaName())", "1: Me"},
        {"SteamGetFriends()['1-1-5'] .. SteamGetFriends()['1-1-9']", "CyBob"},
        {"Pack(SteamReadFile('save'))", "1: 12345"},
        {"Pack(SteamReadFile('none'))", "0: "},
        {"Pack(SteamReadFile())", "0: "},
        {"Pack(SteamWriteFile('n', ''))", "0: "},
        {"Pack(SteamWriteFile('n', {}))", "0: "},
        {"Pack(SteamWriteFile(5, 66))", "1: true"},
        {"Pack(SteamFileExists('5'))", "1: true"},
        {"table.concat(SteamListFiles(), ',')", "5,save"},
        {"Pack(SteamActivateGameOverlayToStore(10, 'add to cart'))", "0: "},
    });
    // The script's words become a flag: 'add to cart' gives 1, 'add to cart and show' gives 2 and
    // an unknown word falls back to 0.
    EXPECT_EQ(m_fake.m_sStore, "10/1");
    Run("SteamActivateGameOverlayToStore(11, 'add to cart and show')");
    EXPECT_EQ(m_fake.m_sStore, "11/2");
    Run("SteamActivateGameOverlayToStore(12, 'other')");
    EXPECT_EQ(m_fake.m_sStore, "12/0");
    m_fake.m_nShortRead = 2;
    // A read that comes back short gives nil and then the part that arrived, here the first 3 of 5
    // bytes, so a script can tell it from a complete file.
    EXPECT_EQ(Eval("Pack(SteamReadFile('save'))"), "2: nil, 123");
}

TEST_F(appSteam, GamepadTextEntry)
{
    StartFake();
    ExpectCases({
        {"Pack(SteamShowGamepadTextInput('old', 'x', 'Name', 16, true, true))", "1: true"},
        {"Pack(SteamShowGamepadTextInput('old', 'x', 'Name'))", "1: nil"},
        {"Pack(SteamShowGamepadTextInput('old', 'x', 'Name', 'many'))", "1: nil"},
        {"Pack(SteamCheckGamepadTextInput())", "1: false"},
    });
    // Still the text of the first call: the two calls without a usable length returned nil before
    // reaching the client.
    EXPECT_EQ(m_fake.m_sShown, "password Name 16 old");
    m_fake.m_sEntered = "Hello";
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnGamepadTextInputDismissed(true); });
    Pump();
    // The values are finished, cancelled and the text. Reading them uses up the result, so the
    // next check is false again.
    EXPECT_EQ(Eval("Pack(SteamCheckGamepadTextInput())"), "3: true, false, Hello");
    EXPECT_EQ(Eval("Pack(SteamCheckGamepadTextInput())"), "1: false");
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnGamepadTextInputDismissed(false); });
    Pump();
    // The fake still holds "Hello", so the missing third value comes from the cancelling and not
    // from an empty text.
    EXPECT_EQ(Eval("Pack(SteamCheckGamepadTextInput())"), "2: true, true");
}

TEST_F(appSteam, OverlayDisablesPadsUntilAPollAfterItCloses)
{
    // The fixture does not create this controller, so the test takes its polls off the timer
    // itself and releases it at the end.
    ORB::CreateXInputController();
    ASSERT_TRUE(ORB::g_pXInput && ORB::g_pXInput->IsAvailable());
    TAV::RemovePeriodicTask(&ORB::g_pXInput->GetPollTask());
    TAV::WaitForTask(&ORB::g_pXInput->GetPollTask());
    StartFake();
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnOverlayActivated(true); });
    Pump();
    EXPECT_TRUE(ORB::g_pSteamInterface->m_bOverlayActive);
    // No poll has run since the callback, so the pads are switched off by the callback itself.
    EXPECT_FALSE(ORB::g_pXInput->IsEnabled(0));
    m_fake.Queue([](ORB::ISteamCallbackSink* p) { p->OnOverlayActivated(false); });
    Pump();
    ORB::g_pXInput->Poll();
    // The pads stay off for the grace time after the overlay closes.
    EXPECT_FALSE(ORB::g_pXInput->IsEnabled(0));
    // Moves the enabling time to now instead of waiting for the grace time to pass; the poll that
    // follows then switches the pads on.
    ORB::g_pXInput->EnableAllFrom(TAV::GetMsSinceStart());
    ORB::g_pXInput->Poll();
    // Pad 3 is asked this time, which shows that the change covers more than the first pad.
    EXPECT_TRUE(ORB::g_pXInput->IsEnabled(3));
    ORB::ReleaseXInputController();
}

TEST_F(appSteam, SteamInputPadsAndRumble)
{
    StartFake();
    ASSERT_TRUE(ORB::g_pSteamInput);
    // Two states are polled without a read between them. The accumulated result joins the buttons
    // of both and keeps the farther stick positions: left 8000 over 7848, right 12689 over 0. The
    // current result is the second state alone, where button bit 0x1 reads as RightTrigger.
    m_fake.m_pad = {1, 0x2 | 0x80 | (1ull << 33), 7848, 0, 0, 12689};
    ORB::g_pSteamInput->Poll();
    m_fake.m_pad = {2, 0x1, 100, 8000, 0, 0};
    ORB::g_pSteamInput->Poll();
    // The order of pairs is not fixed, so the field names are sorted before they are joined. The
    // thumbs are points and are added at the end.
    Run(R"(
      function Fields(t)
        local names = {}
        for k, v in pairs(t) do
          if k ~= "LeftThumb" and k ~= "RightThumb" then names[#names + 1] = k .. "=" .. tostring(v) end
        end
        table.sort(names)
        return table.concat(names, " ") .. " L" .. tostring(t.LeftThumb) .. " R" .. tostring(t.RightThumb)
      end)");
    ExpectCases({
        {"SteamInput.MaxControllers()", "4"},
        {"SteamInput.IsControllerConnected(0)", "true"},
        {"Pack(SteamInput.IsControllerConnected())", "1: nil"},
        {"Pack(SteamInput.SetRumble(0, 1))", "1: nil"},
        {"(function() local a, c = SteamInput.__GetState(0) return Fields(a) .. ' | ' .. Fields(c) end)()",
         "A=true LeftTrigger=true RightTrigger=true L(100, 8000) R(0, 12689) | RightTrigger=true L(100, 8000) R(0, 0)"},
        {"Pack(SteamInput.__GetState(0))", "0: "},
        {"Pack(SteamInput.__GetState(5))", "0: "},
    });
    // The triggers are buttons here, so their values are 0 or 1 and follow the last poll, not the
    // accumulated state.
    EXPECT_EQ(ORB::g_pSteamInput->GetLeftTrigger(0), 0);
    EXPECT_EQ(ORB::g_pSteamInput->GetRightTrigger(0), 1);
    Run("SteamInput.SetRumble(0, 0x10005, 300)");
    // Each motor value is cut to 16 bits: 0x10005 becomes 5, while 300 fits. The left side is
    // pulsed before the right.
    EXPECT_EQ(m_fake.m_sPulses, "0:0:5 0:1:300 ");
    Run("SetVar('config.', 'SteamInputVibration', 0) SteamInput.SetRumble(0, 9, 9) SetVar('config.', 'SteamInputVibration', 1)");
    // The text has not grown, so the call made with the vibration variable at 0 sent no pulse.
    EXPECT_EQ(m_fake.m_sPulses, "0:0:5 0:1:300 ");
    m_fake.m_bPadConnected = false;
    ORB::g_pSteamInput->Poll();
    EXPECT_EQ(Eval("Pack(SteamInput.__GetState(0))"), "2: disconnected, disconnected");
    ORB::StopSteam();
    // Checked before TearDown stops Steam again, so this counts the first stop.
    EXPECT_EQ(m_fake.m_nControllerShutdowns, 1);
}

TEST_F(appSteam, SteamInputOffCreatesNoController)
{
    // The variable is read when Steam starts, so it has to be set before StartFake; that function
    // then finds no controller and skips its hand-driven poll.
    Run("SetVar('config.', 'SteamInput', false)");
    StartFake();
    EXPECT_EQ(Eval("Pack(SteamInput.IsInputEnabled(), SteamInput.MaxControllers())"), "2: false, 0");
    ORB::StopSteam();
    // A controller that was not created must not be shut down either.
    EXPECT_EQ(m_fake.m_nControllerShutdowns, 0);
    Run("SetVar('config.', 'SteamInput', true)");
}

}  // namespace
