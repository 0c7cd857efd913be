// The platform's Steam layer as the shell sees it: Init asks the platform, and no interface is ever present.
#include "Shell/appSteamApi.h"

#include "Platform/PlatformSteam.h"

namespace ORB {

namespace {

// Without a client no interface exists, so the callers never reach the calls below; they
// answer "nothing" all the same.
class PlatformSteamApi : public ISteamApi {
public:
    // The one call that reaches the platform. Even when it succeeds, StartSteam stops at HasUtils
    // below, so no SteamInterface is created with this layer.
    bool Init() override { return PLAT::SteamApiInit(); }
    // Nothing is dispatched here, and the two calls below keep no pointer to the sink, so its
    // lifetime does not matter to this layer.
    void RunCallbacks() override {}
    void RegisterCallbacks(ISteamCallbackSink*) override {}
    void UnregisterCallbacks(ISteamCallbackSink*) override {}
    bool HasUtils() override { return false; }
    uint32_t GetAppID() override { return 0; }
    bool ShowGamepadTextInput(bool, const char*, uint32_t, const char*) override { return false; }
    uint32_t GetEnteredGamepadTextLength() override { return 0; }
    // Leaves the caller's buffer untouched; a caller must have filled it beforehand, as
    // SteamCheckGamepadTextInput does.
    bool GetEnteredGamepadTextInput(char*, uint32_t) override { return false; }
    bool HasApps() override { return false; }
    // The text answers are empty strings rather than null, so a caller can read or copy them
    // without a test.
    const char* GetCurrentGameLanguage() override { return ""; }
    bool HasUser() override { return false; }
    bool BLoggedOn() override { return false; }
    uint64_t GetSteamID() override { return 0; }
    bool HasUserStats() override { return false; }
    bool RequestCurrentStats() override { return false; }
    bool GetAchievement(const char*, bool& bAchieved) override
    {
        // The out value is set even though the call fails, so a caller that ignores the result
        // does not read an uninitialised flag.
        bAchieved = false;
        return false;
    }
    bool SetAchievement(const char*) override { return false; }
    bool StoreStats() override { return false; }
    bool HasFriends() override { return false; }
    const char* GetPersonaName() override { return ""; }
    int32_t GetFriendCount(int32_t) override { return 0; }
    uint64_t GetFriendByIndex(int32_t, int32_t) override { return 0; }
    const char* GetFriendPersonaName(uint64_t) override { return ""; }
    void ActivateGameOverlayToStore(uint32_t, int32_t) override {}
    bool HasRemoteStorage() override { return false; }
    bool FileWrite(const char*, const void*, int32_t) override { return false; }
    int32_t FileRead(const char*, void*, int32_t) override { return 0; }
    bool FileExists(const char*) override { return false; }
    int32_t GetFileSize(const char*) override { return 0; }
    int32_t GetFileCount() override { return 0; }
    const char* GetFileNameAndSize(int32_t, int32_t& nSize) override
    {
        // Zeroed for the same reason as the achievement flag above.
        nSize = 0;
        return "";
    }
    bool HasController() override { return false; }
    bool ControllerInit(const char*) override { return false; }
    void ControllerShutdown() override {}
    // Returns false without writing to the state, so the caller must not use it after a false.
    bool GetControllerState(uint32_t, SteamControllerState&) override { return false; }
    void TriggerHapticPulse(uint32_t, int32_t, uint16_t) override {}
};

PlatformSteamApi s_platformApi;

}  // namespace

// Set to a static object's address, a constant initialiser, so the pointer is already valid while
// other globals are being constructed.
ISteamApi* g_pSteamApi = &s_platformApi;

// Gives the platform's layer even while g_pSteamApi points elsewhere, so a test can put it back.
ISteamApi* GetPlatformSteamApi()
{
    return &s_platformApi;
}

}  // namespace ORB
