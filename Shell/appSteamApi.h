// The Steam API as the shell calls it: the interfaces and calls it uses, the callback sink, and the layer in use (by default the platform's, which has no client).
#pragma once
#include <cstdint>

namespace ORB {

// A Steam controller's state: packet number, 64 button bits, left and right pad positions.
struct SteamControllerState {
    uint32_t m_uPacket;
    uint64_t m_uButtons;
    int16_t m_nLeftPadX;
    int16_t m_nLeftPadY;
    int16_t m_nRightPadX;
    int16_t m_nRightPadY;
};

// The four callbacks the shell registers (ids 1101, 1102, 331, 714); called inside RunCallbacks.
class ISteamCallbackSink {
public:
    virtual ~ISteamCallbackSink() = default;
    virtual void OnUserStatsReceived(uint64_t uGameId, int32_t nResult) = 0;
    virtual void OnUserStatsStored(uint64_t uGameId, int32_t nResult) = 0;
    virtual void OnOverlayActivated(bool bActive) = 0;
    virtual void OnGamepadTextInputDismissed(bool bSubmitted) = 0;
};

// Each HasX tells whether the Steam interface X is present; its calls are made only then.
class ISteamApi {
public:
    virtual ~ISteamApi() = default;
    virtual bool Init() = 0;
    virtual void RunCallbacks() = 0;
    virtual void RegisterCallbacks(ISteamCallbackSink* pSink) = 0;
    virtual void UnregisterCallbacks(ISteamCallbackSink* pSink) = 0;

    virtual bool HasUtils() = 0;
    virtual uint32_t GetAppID() = 0;
    virtual bool ShowGamepadTextInput(bool bPassword, const char* szDescription, uint32_t uMaxChars,
                                      const char* szExisting) = 0;
    virtual uint32_t GetEnteredGamepadTextLength() = 0;
    virtual bool GetEnteredGamepadTextInput(char* pText, uint32_t uSize) = 0;

    virtual bool HasApps() = 0;
    virtual const char* GetCurrentGameLanguage() = 0;

    virtual bool HasUser() = 0;
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;

    virtual bool HasUserStats() = 0;
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetAchievement(const char* szName, bool& bAchieved) = 0;
    virtual bool SetAchievement(const char* szName) = 0;
    virtual bool StoreStats() = 0;

    virtual bool HasFriends() = 0;
    virtual const char* GetPersonaName() = 0;
    virtual int32_t GetFriendCount(int32_t nFlags) = 0;
    virtual uint64_t GetFriendByIndex(int32_t nIndex, int32_t nFlags) = 0;
    virtual const char* GetFriendPersonaName(uint64_t uFriend) = 0;
    virtual void ActivateGameOverlayToStore(uint32_t uAppId, int32_t nFlag) = 0;

    virtual bool HasRemoteStorage() = 0;
    virtual bool FileWrite(const char* szName, const void* pData, int32_t nSize) = 0;
    virtual int32_t FileRead(const char* szName, void* pData, int32_t nSize) = 0;
    virtual bool FileExists(const char* szName) = 0;
    virtual int32_t GetFileSize(const char* szName) = 0;
    virtual int32_t GetFileCount() = 0;
    virtual const char* GetFileNameAndSize(int32_t nIndex, int32_t& nSize) = 0;

    virtual bool HasController() = 0;
    virtual bool ControllerInit(const char* szConfigPath) = 0;
    virtual void ControllerShutdown() = 0;
    virtual bool GetControllerState(uint32_t uPad, SteamControllerState& state) = 0;
    virtual void TriggerHapticPulse(uint32_t uPad, int32_t nWhichPad, uint16_t uMicroseconds) = 0;
};

// The layer in use; never null. Tests point it at a fake before starting Steam.
extern ISteamApi* g_pSteamApi;
// The platform's layer.
ISteamApi* GetPlatformSteamApi();

}  // namespace ORB
