// The Steam services: start and stop, the callback pump, the object that owns the Steam callbacks, and the Steam script globals.
#pragma once
#include <string>
#include <vector>

#include "Shell/appSteamApi.h"

struct lua_State;

namespace ORB {

// Owns the Steam callbacks and the achievement and text-entry state; exists from a successful
// start to the stop. Game thread only.
class SteamInterface : public ISteamCallbackSink {
public:
    SteamInterface();
    ~SteamInterface() override;

    void OnUserStatsReceived(uint64_t uGameId, int32_t nResult) override;
    void OnUserStatsStored(uint64_t uGameId, int32_t nResult) override;
    // Pads are ignored while the overlay shows and for 500 ms after it closes; the XInput
    // poll re-enables them, so the game thread never waits.
    void OnOverlayActivated(bool bActive) override;
    void OnGamepadTextInputDismissed(bool bSubmitted) override;

    std::vector<std::string> m_requested;
    std::vector<std::string> m_unlocked;
    bool m_bAchievementsReceived = false;
    // "", "pending", "success" or "fail", each a text of this unit compared by address.
    const char* m_szUnlockStatus;
    bool m_bOverlayActive = false;
    bool m_bTextInputDismissed = false;
    bool m_bTextInputCancelled = false;
};

// Null while Steam is not started.
extern SteamInterface* g_pSteamInterface;

// Application start: the Steam API, its utilities and apps, the controller configuration, the
// language, the Steam controller object (config.SteamInput) and SteamInterface. A failed step
// is logged and leaves the services absent.
void StartSteam();
// Application shut-down.
void StopSteam();
// Game thread: runs the Steam callbacks when Steam is started.
void PumpSteamCallbacks();

// Registers the Steam globals and the table SteamInput.
void LuaRegisterSteam(lua_State* L);

}  // namespace ORB
