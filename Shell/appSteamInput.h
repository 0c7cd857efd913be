// The Steam controller: four pads polled through the Steam layer's controller interface, its configuration variables and the script table SteamInput.
#pragma once
#include "Shell/appSteamApi.h"
#include "Tav/Core/crInputController.h"

struct lua_State;

namespace ORB {

class CSteamInput : public TAV::CInputController {
public:
    // Available when the layer has the controller interface; then polls periodically. Null in
    // every case.
    const char* Init() override;
    void Shutdown() override;
    // Two haptic pulses (left pad, then right pad) of the low 16 bits of the values, in
    // microseconds, when config.SteamInputVibration is not 0.
    void SetRumble(int nPad, int32_t nLeft, int32_t nRight) override;
    // As TAV::CXInput::GetState, without enabled flags.
    int GetState(int nPad, SteamControllerState& accumulated, SteamControllerState& current);
    // Tests the low 32 bits of the current buttons.
    bool IsButtonDown(int nPad, uint32_t uMask) override;
    // 0 or 1: the trigger buttons.
    uint8_t GetLeftTrigger(int nPad) override { return IsButtonDown(nPad, 2) ? 1 : 0; }
    uint8_t GetRightTrigger(int nPad) override { return IsButtonDown(nPad, 1) ? 1 : 0; }
    TAV::Point GetLeftStick(int nPad) override;
    TAV::Point GetRightStick(int nPad) override;
    uint8_t GetTriggerThreshold() override { return 1; }

    void Poll() override;

private:
    void PollPad(int nPad);
    bool ReadCurrent(int nPad, SteamControllerState& state);

    SteamControllerState m_current[TAV::kMaxPads] = {};
    SteamControllerState m_accumulated[TAV::kMaxPads] = {};
};

// The Steam controller reference; null while none exists.
extern TAV::RefPtr<CSteamInput> g_pSteamInput;
// config.SteamInput.
bool IsSteamInputConfigured();
// Creates the controller object, holds it and initialises it.
void CreateSteamInput();
// Shuts the controller object down (if it exists) and releases it.
void ReleaseSteamInput();

void LuaPushSteamInputState(lua_State* L, const SteamControllerState& state);
// Opens the table SteamInput.
void LuaRegisterSteamInput(lua_State* L);

}  // namespace ORB
