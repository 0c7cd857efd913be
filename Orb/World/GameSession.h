// The game session: the clocks, time factor and stop flag that scripts set and objects and the renderer read, its random generator and the current realm.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct lua_State;

namespace TAV {
class IPersistStream;
class RandomGenMercenneTwister;
}

namespace ORB {

struct Realm;

class GameSession {
public:
    // Clocks 0, factor 1000, time stopped, generator seeded with 0; SyncRand draws from it until
    // the session ends.
    GameSession();
    virtual ~GameSession();
    // Deletes the current realm.
    virtual void Clear();
    // A non-null realm becomes the current realm; null keeps it. Always true.
    virtual bool SetRealm(Realm* pRealm);
    // Deletes the current realm, if any, and forgets it. Always true.
    virtual bool DeleteRealm();
    // Calls the global script function "AdvanceThreads" with nTime (ms); true when the call
    // succeeded.
    virtual bool AdvanceThreads(int32_t nTime);
    // The session record of a saved game: interface, real and game time and the factor (int32
    // each), stopped and flow (bool), the generator, the pool marker byte 1 (none before
    // version 3), the handle pool (then the stream's kFlagHandles), the views layout, the
    // application's hook, the realm. Restamps the clocks. Stops at the first error and puts
    // nothing back; the caller of a load does.
    virtual const char* Persist(TAV::IPersistStream* pStream);
    // The current realm as an object reference. Reading installs a realm that comes back (the
    // previous one deleted); another class is deleted and leaves no realm; nothing keeps the
    // current one.
    virtual const char* PersistRealm(TAV::IPersistStream* pStream);

    // The current realm; null when none. The one way to reach it: code that needs a session as
    // well checks g_pGameSession itself.
    static Realm* GetRealm();

    // Sets the stamp to now, then the interface, real and game clocks (ms).
    void SetClocks(int32_t nInterfaceTime, int32_t nRealTime, int32_t nGameTime);
    void SetTimeFlow(bool bStopped, bool bFlowFlag, int32_t nFactor);

    int32_t GetClockStamp() const { return m_clockStamp.load(std::memory_order_relaxed); }
    int32_t GetGameTime() const { return m_gameTime.load(std::memory_order_relaxed); }
    int32_t GetInterfaceTime() const { return m_interfaceTime.load(std::memory_order_relaxed); }
    int32_t GetRealTime() const { return m_realTime.load(std::memory_order_relaxed); }
    int32_t GetTimeFactor() const { return m_timeFactor.load(std::memory_order_relaxed); }
    bool IsTimeStopped() const { return m_bTimeStopped.load(std::memory_order_relaxed); }
    bool GetFlowFlag() const { return m_bFlowFlag; }
    TAV::RandomGenMercenneTwister& GetRandom() { return *m_pRandom; }

private:
    // Written on the script thread, read each frame by the renderer without a lock: each value
    // is read and written whole (relaxed atomics of the designed widths).
    std::atomic<int32_t> m_clockStamp{0};
    std::atomic<int32_t> m_gameTime{0};
    std::atomic<int32_t> m_interfaceTime{0};
    std::atomic<int32_t> m_realTime{0};
    std::atomic<int32_t> m_timeFactor{1000};
    std::atomic<bool> m_bTimeStopped{true};
    bool m_bFlowFlag = false;
    std::unique_ptr<TAV::RandomGenMercenneTwister> m_pRandom;
};

// Null while no session exists.
extern GameSession* g_pGameSession;

// The current realm, owned by the session: written only by its realm operations (and by test
// fixtures standing in for them), read through GameSession::GetRealm(). A realm is installed only
// through a session and deleted by its Clear, so outside tests a realm implies a session.
extern Realm* g_pRealm;

// Registers the global script functions engineSetTime and engineSetTimeFlow.
void LuaRegisterSessionFunctions(lua_State* L);

}  // namespace ORB
