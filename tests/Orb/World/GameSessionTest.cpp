// Tests of the game session: the clock script functions, realm operations and the AdvanceThreads call.
#include "Orb/World/GameSession.h"

#include "Orb/World/EngineServices.h"
#include "Orb/World/ObjectSounds.h"

#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crTime.h"
#include "support/LuaTestState.h"
#include "support/WorldPools.h"

#include <gtest/gtest.h>

namespace {

// Gives a test a fresh session and a fresh Lua state with the session's script functions
// registered. The globals that the script functions and AdvanceThreads rely on are set by hand, so
// a test can also take them away.
class GameSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = NewTestLuaState();
        ORB::LuaRegisterSessionFunctions(L);
        ORB::g_pGameSession = &m_session;
    }
    void TearDown() override
    {
        // Both globals are cleared before lua_close, so neither outlives what it points to.
        // g_pLuaState is set by the AdvanceThreads test alone, but clearing it here covers a test
        // that ended early.
        ORB::g_pGameSession = nullptr;
        ORB::g_pLuaState = nullptr;
        lua_close(L);
    }
    // luaL_dostring gives 0 on success. On failure the message it left on the stack is printed.
    // The ASSERT leaves only this helper, so the calling test goes on with its own checks.
    void Run(const char* szChunk) { ASSERT_EQ(luaL_dostring(L, szChunk), 0) << lua_tostring(L, -1); }

    ORB::GameSession m_session;
    lua_State* L = nullptr;
};

TEST_F(GameSession, StartsStoppedAtNormalSpeed)
{
    EXPECT_EQ(m_session.GetGameTime(), 0);
    EXPECT_EQ(m_session.GetTimeFactor(), 1000);
    EXPECT_TRUE(m_session.IsTimeStopped());
    EXPECT_FALSE(m_session.GetFlowFlag());
    EXPECT_EQ(ORB::GameSession::GetRealm(), nullptr);
    // The cast converts to the base pointer first, so that the same kind of address is compared
    // even if the base does not sit at the start of the generator.
    EXPECT_EQ(ORB::g_pSyncRandom, static_cast<TAV::IRandomGenerator*>(&m_session.GetRandom()));
    {
        // A second session takes over the shared generator pointer. Its end leaves the pointer
        // null and does not hand it back to m_session.
        ORB::GameSession other;
        EXPECT_EQ(ORB::g_pSyncRandom, static_cast<TAV::IRandomGenerator*>(&other.GetRandom()));
    }
    EXPECT_EQ(ORB::g_pSyncRandom, nullptr);
}

TEST_F(GameSession, EngineSetTimeTakesIntegersOrZero)
{
    struct Case {
        const char* szCall;
        int32_t nInterface, nReal, nGame;
    };
    // Numbers and numeric strings count, so '15' gives 15. Anything else, including true, nil, a
    // table, 'x' or a missing argument, gives 0.
    const Case cases[] = {{"engineSetTime(1000, 2000, 3000)", 1000, 2000, 3000},
                          {"engineSetTime('15', nil, {})", 15, 0, 0},
                          {"engineSetTime(true, 'x', -7)", 0, 0, -7},
                          {"engineSetTime()", 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCall);
        // Starts from ones, so an expected 0 shows that the call wrote the clock and did not just
        // leave it alone.
        m_session.SetClocks(1, 1, 1);
        // The stamp is taken somewhere inside Run, so it is checked against readings of the same
        // timer from before and after.
        const int32_t nBefore = int32_t(TAV::GetTime(1000));
        Run(c.szCall);
        const int32_t nAfter = int32_t(TAV::GetTime(1000));
        EXPECT_EQ(m_session.GetInterfaceTime(), c.nInterface);
        EXPECT_EQ(m_session.GetRealTime(), c.nReal);
        EXPECT_EQ(m_session.GetGameTime(), c.nGame);
        EXPECT_GE(m_session.GetClockStamp(), nBefore);
        EXPECT_LE(m_session.GetClockStamp(), nAfter);
    }
}

TEST_F(GameSession, EngineSetTimeFlowTakesTruthAndIntegers)
{
    struct Case {
        const char* szCall;
        bool bStopped, bFlow;
        int32_t nFactor;
    };
    // The first argument goes by Lua truth, where 0 is true and nil is false. The second counts as
    // an integer, so '3' sets the flag while true, not being a number, clears it.
    const Case cases[] = {{"engineSetTimeFlow(false, 1, 2000)", false, true, 2000},
                          {"engineSetTimeFlow(0, true, '500')", true, false, 500},
                          {"engineSetTimeFlow(nil, '3', {})", false, true, 0},
                          {"engineSetTimeFlow()", false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCall);
        Run(c.szCall);
        EXPECT_EQ(m_session.IsTimeStopped(), c.bStopped);
        EXPECT_EQ(m_session.GetFlowFlag(), c.bFlow);
        EXPECT_EQ(m_session.GetTimeFactor(), c.nFactor);
    }
}

TEST_F(GameSession, FunctionsDoNothingWithoutASession)
{
    m_session.SetClocks(5, 6, 7);
    // With no session the calls must still return normally, since Run checks for a script error,
    // and the values set above must survive.
    ORB::g_pGameSession = nullptr;
    Run("engineSetTime(1, 2, 3) engineSetTimeFlow(false, 1, 9)");
    ORB::g_pGameSession = &m_session;
    EXPECT_EQ(m_session.GetGameTime(), 7);
    EXPECT_TRUE(m_session.IsTimeStopped());
    EXPECT_EQ(m_session.GetTimeFactor(), 1000);
}

TEST_F(GameSession, RealmIsSetKeptAndDeleted)
{
    EXPECT_TRUE(m_session.DeleteRealm());  // none: nothing happens
    auto* pRealm = new ORB::Realm();
    EXPECT_TRUE(m_session.SetRealm(pRealm));
    EXPECT_EQ(ORB::GameSession::GetRealm(), pRealm);
    // Passing null succeeds but changes nothing. The realm set before stays until Clear or
    // DeleteRealm takes it away.
    EXPECT_TRUE(m_session.SetRealm(nullptr));
    EXPECT_EQ(ORB::GameSession::GetRealm(), pRealm);
    m_session.Clear();
    EXPECT_EQ(ORB::GameSession::GetRealm(), nullptr);
}

// Objects freed with their realm leave their sounds to the realm's teardown; one freed from a
// realm that stays stops its own.
TEST_F(GameSession, ObjectsFreedWithTheRealmStopNoSounds)
{
    // Counts the objects whose sounds are stopped.
    struct CountingSounds : ORB::IObjectSounds {
        std::recursive_mutex& GetLock() override { return m_lock; }
        TAV::SoundType* FindType(const char*) override { return nullptr; }
        TAV::SoundBank* FindBank(const char*) override { return nullptr; }
        const char* PickFile(TAV::SoundBank*, int32_t) override { return nullptr; }
        int32_t GetDuration(const char*) override { return -1; }
        void FadeOut(int32_t, int32_t) override {}
        void StopSoundsOf(void*) override { ++m_nStops; }
        void StopOwnedSounds() override {}
        std::recursive_mutex m_lock;
        int m_nStops = 0;
    } sounds;
    // The services are handed the address of a local, so it has to be withdrawn again before this
    // test returns.
    ORB::GetEngineServices().SetObjectSounds(&sounds);
    int& s_nStops = sounds.m_nStops;
    TEST::CreateWorldPools();
    ORB::ClassRecord* pClass = TEST::RegisterClass("Bird");
    auto* pRealm = new ORB::Realm();
    pRealm->m_pMap = new ORB::CMap(TAV::Point(48000, 48000, TAV::nInvalidZ));
    m_session.SetRealm(pRealm);
    ORB::GameObject* objects[4];
    // The objects are built in memory from GameObject::Allocate, so they go back through Free or
    // the realm's teardown, not through delete.
    for (int i = 0; i < 4; ++i)
        objects[i] = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, TAV::Point(1000 * (i + 1), 1000, TAV::nInvalidZ));
    objects[3]->Free();
    EXPECT_EQ(s_nStops, 1);
    // Three objects are still alive here. Had they stopped their own sounds, the count would go
    // from 1 to 4.
    m_session.DeleteRealm();
    EXPECT_EQ(s_nStops, 1);
    EXPECT_EQ(ORB::GameSession::GetRealm(), nullptr);
    ORB::GetEngineServices().SetObjectSounds(nullptr);
    TEST::DestroyWorld();
    // Sets the session pointer again after the world helper has run, so the fixture's state is as
    // SetUp left it.
    ORB::g_pGameSession = &m_session;
}

TEST_F(GameSession, AdvanceThreadsCallsTheScript)
{
    // Returns its one argument as its result, so the error message passes through the handler
    // unchanged.
    lua_pushcfunction(L, [](lua_State*) { return 1; });
    lua_rawseti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
    ORB::g_pLuaState = L;
    Run("function AdvanceThreads(t) advanced = t end");
    EXPECT_TRUE(m_session.AdvanceThreads(1234));
    lua_getglobal(L, "advanced");
    EXPECT_EQ(lua_tointeger(L, -1), 1234);
    lua_pop(L, 1);
    // Redefining the function replaces the first one. The script error must come back as false and
    // not escape from the call.
    Run("function AdvanceThreads(t) error('stuck') end");
    EXPECT_FALSE(m_session.AdvanceThreads(1));
}

}  // namespace
