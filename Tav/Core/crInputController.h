// The polled game-controller interface, its common base with the per-pad flags and the polling task, and the current-controller pointer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRefCount.h"
#include "Tav/Core/crTasks.h"

namespace TAV {

// GetState's results.
enum EPadState : int {
    kPadUnavailable = 0,   // the controller is not available (or the pad number is out of range)
    kPadNewState = 1,      // a state was waiting: accumulated and current copied
    kPadNoNews = 2,        // nothing new since the last read (or the pad is disabled)
    kPadDisconnected = 3,  // the pad went away since the last read
};

constexpr int kMaxPads = 4;

// The settings a controller kind reads at its polls, written by their configuration variables
// (any thread). A changed period is taken by the next poll, which clears the changed flag.
struct ControllerSettings {
    std::atomic<int32_t> m_nRefreshMs{5};
    std::atomic<bool> m_bRefreshChanged{false};
    std::atomic<int32_t> m_nVibration{1};
};

class IInputController : public RefCounted {
public:
    // Returns an error category, null on success.
    virtual const char* Init() = 0;
    // Removes the polling task from the periodic tasks and waits until it has finished.
    virtual void Shutdown() = 0;
    // 4 when available, else 0.
    virtual int MaxControllers() = 0;
    virtual bool IsControllerConnected(int nPad) = 0;
    virtual void SetRumble(int nPad, int32_t nLeft, int32_t nRight) = 0;
    // Any bit of uMask set in the pad's current buttons.
    virtual bool IsButtonDown(int nPad, uint32_t uMask) = 0;
    virtual uint8_t GetLeftTrigger(int nPad) = 0;
    virtual uint8_t GetRightTrigger(int nPad) = 0;
    // 2-D points; (0, 0) for a pad that cannot be read.
    virtual Point GetLeftStick(int nPad) = 0;
    virtual Point GetRightStick(int nPad) = 0;
    virtual uint8_t GetTriggerThreshold() = 0;
    virtual uint16_t GetLeftDeadZone() = 0;
    virtual uint16_t GetRightDeadZone() = 0;
};

// Common state of the polled controllers. The derived class guards the per-pad arrays with its
// kind's lock; the polling task calls Poll on a CPU worker.
class CInputController : public IInputController {
public:
    CInputController();
    void Shutdown() override;
    int MaxControllers() override;
    bool IsControllerConnected(int nPad) override;
    uint16_t GetLeftDeadZone() override { return m_uLeftDeadZone; }
    uint16_t GetRightDeadZone() override { return m_uRightDeadZone; }

    // One polling run (the task's work); public for hosts that drive polls by hand.
    virtual void Poll() = 0;
    Task& GetPollTask() { return m_pollTask; }
    bool IsAvailable() const { return m_bAvailable; }

protected:
    // Registers the polling task with the settings' period.
    void StartPolling(ControllerSettings& settings);
    // Step 1 and 2 of a run: takes a changed period (re-registering the task) and advances the
    // kind's rescan counter (nRescanMs: the full-scan interval); true when this run is a full scan.
    bool BeginPoll(ControllerSettings& settings, int32_t& nRescanCounter, int32_t nRescanMs);
    // The last step: posts szInited once, through the notifier hook.
    void EndPoll(const char* szInited);
    // A stick or pad inside the square of the dead zone reads (0, 0).
    static void ApplyDeadZone(int16_t& nX, int16_t& nY, uint16_t uDeadZone);
    // Replaces (nAccX, nAccY) by (nX, nY) when that lies strictly farther from the centre.
    static void KeepFarther(int16_t& nAccX, int16_t& nAccY, int16_t nX, int16_t nY);
    // A failed read: a connected pad becomes disconnected, and its news says so once.
    void NoteDisconnected(int nPad, std::recursive_mutex& lock);
    // Stores the filtered state s of a pad that answered: only its packet number when nothing
    // else changed (fnSame), else, under the kind's lock, the current state and the news, with
    // s merged into a still unread accumulated state by fnMerge(accumulated, s).
    template <class State, class FnSame, class FnMerge>
    void StoreState(int nPad, State& current, State& accumulated, const State& s, std::recursive_mutex& lock,
                    FnSame fnSame, FnMerge fnMerge)
    {
        if (m_bConnected[nPad] && fnSame(s, current)) {
            current.m_uPacket = s.m_uPacket;
            return;
        }
        std::lock_guard<std::recursive_mutex> guard(lock);
        current = s;
        m_bConnected[nPad] = true;
        if (!m_bNewState[nPad]) {
            m_bNewState[nPad] = true;
            accumulated = s;
            return;
        }
        accumulated.m_uPacket = s.m_uPacket;
        fnMerge(accumulated, s);
    }

    ObjMethodTask<CInputController> m_pollTask;
    bool m_bPosted = false;
    std::atomic<bool> m_bAvailable{false};
    bool m_bConnected[kMaxPads];
    bool m_bNewState[kMaxPads] = {};
    uint16_t m_uLeftDeadZone = 7849;
    uint16_t m_uRightDeadZone = 12689;
};

// The scripts as the controllers notify them. The default stands for a process without scripts:
// nothing is posted. Any thread.
class IControllerEvents {
public:
    virtual ~IControllerEvents() = default;
    // Posts a named notification to the scripts.
    virtual void PostEvent(const char* szName);
};
// The link the shell sets when it makes a controller; null puts the default back. The events
// must outlive their installation.
void SetControllerEvents(IControllerEvents* pEvents);
IControllerEvents& GetControllerEvents();

// The controller the base runtime stops before an error dialog (every pad's vibration to 0, 0)
// and in the crash handler (Shutdown); set by the shell, null when there is none.
extern IInputController* g_pCurrentController;
// Sets every pad of the current controller to no vibration.
void StopControllerVibration();

}  // namespace TAV
