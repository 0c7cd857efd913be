// The XInput game controller: four pads polled through the XInput layer, with enabled flags, trigger threshold and accumulated states.
#pragma once
#include "Platform/PlatformGamepad.h"
#include "Tav/Core/crInputController.h"

namespace TAV {

using XInputState = PLAT::XInputGamepad;

// The settings of the XInput controllers: config.XInputRefreshTime and config.Vibration.
extern ControllerSettings g_XInputSettings;

class CXInput : public CInputController {
public:
    ~CXInput() override;
    // Loads the layer; when it loads the controller becomes available and polls periodically.
    // Null in every case: without the layer the controller stays, unavailable.
    const char* Init() override;
    // Stops polling and unloads the layer.
    void Shutdown() override;
    // Sends the low 16 bits of each value when config.Vibration is not 0.
    void SetRumble(int nPad, int32_t nLeft, int32_t nRight) override;
    // kPadUnavailable when unavailable or nPad is outside 0..3; kPadNoNews when nothing is
    // unread or the pad is disabled; else consumes the pad's news: kPadNewState with copies of
    // the accumulated and current states, or kPadDisconnected.
    int GetState(int nPad, XInputState& accumulated, XInputState& current);
    bool IsButtonDown(int nPad, uint32_t uMask) override;
    uint8_t GetLeftTrigger(int nPad) override;
    uint8_t GetRightTrigger(int nPad) override;
    Point GetLeftStick(int nPad) override;
    Point GetRightStick(int nPad) override;
    uint8_t GetTriggerThreshold() override { return m_uTriggerThreshold; }
    void SetEnabled(int nPad, bool bEnabled);
    bool IsEnabled(int nPad);
    // Sets every pad's enabled flag (the Steam overlay), cancelling a pending re-enable.
    void EnableAll(bool bEnabled);
    // Enables every pad at the first poll from uDueMs (TAV::GetMsSinceStart time) on.
    void EnableAllFrom(uint32_t uDueMs);

    void Poll() override;

private:
    void PollPad(int nPad);
    // The current state of a readable pad (available, in range, connected and enabled).
    bool ReadCurrent(int nPad, XInputState& state);

    XInputState m_current[kMaxPads] = {};
    XInputState m_accumulated[kMaxPads] = {};
    bool m_bEnabled[kMaxPads] = {true, true, true, true};
    uint8_t m_uTriggerThreshold = 30;
    bool m_bLoaded = false;
    std::atomic<bool> m_bReenablePending{false};
    std::atomic<uint32_t> m_uReenableDue{0};
};

}  // namespace TAV
