// The Steam controller's poll, state reads under the Steam controller lock, haptic pulses, its configuration variables and the script table SteamInput.
#include "Shell/appSteamInput.h"

#include <mutex>

#include "Shell/appPadLua.h"
#include "Shell/appTerminal.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaMarshal.h"
#include "lauxlib.h"

namespace ORB {

// Polls the Steam controllers and keeps two states for each pad, the current one and an
// accumulated one. Poll decides which pads to ask, and PollPad reads one, applies the dead zones
// and hands the result to StoreState with s_SteamInputLock. Scripts take both states through
// GetState, which clears the pad's news flag, while the button and stick readers use only the
// current state. CreateSteamInput needs g_pSteamApi to be set, because Init calls it unchecked.
TAV::RefPtr<CSteamInput> g_pSteamInput;

namespace {

TAV::ControllerSettings s_settings;

void OnVibrationChanged(LuaVar& var)
{
    s_settings.m_nVibration = static_cast<LuaInt&>(var).m_nValue;
}

void OnRefreshTimeChanged(LuaVar& var)
{
    // The period is stored before the flag is raised, so code that reacts to the flag does not
    // pick up the old period.
    s_settings.m_nRefreshMs = static_cast<LuaInt&>(var).m_nValue;
    s_settings.m_bRefreshChanged = true;
}

// This variable has no change handler: it counts only when IsSteamInputConfigured is called, and
// changing it neither creates nor releases the controller.
LuaBool g_bSteamInput("config.SteamInput", nullptr, true, false);
LuaInt g_nSteamInputVibration("config.SteamInputVibration", OnVibrationChanged, 1, false);
LuaInt g_nSteamInputRefreshTime("config.SteamInputRefreshTime", OnRefreshTimeChanged, 5, false);

// One lock for the Steam controller's pad data, apart from the XInput one.
std::recursive_mutex s_SteamInputLock;
// Disconnected controllers are asked about about ten times a second.
int32_t s_nRescanCounter = 0;
constexpr int32_t kRescanMs = 100;

// The packet number is not compared, so a new packet with the same buttons and pad positions
// counts as the same state.
bool SamePadsAndButtons(const SteamControllerState& a, const SteamControllerState& b)
{
    return a.m_uButtons == b.m_uButtons && a.m_nLeftPadX == b.m_nLeftPadX && a.m_nLeftPadY == b.m_nLeftPadY &&
           a.m_nRightPadX == b.m_nRightPadX && a.m_nRightPadY == b.m_nRightPadY;
}

// The index is the bit number in m_uButtons, so the order must not change: "RightTrigger" is bit 0
// (mask 1) and "A" is bit 7 (mask 0x80).
const char* const kSteamButtons[] = {
    "RightTrigger", "LeftTrigger", "RightBumper", "LeftBumper", "Y",          "B",
    "X",            "A",           "TouchUp",     "TouchRight", "TouchLeft",  "TouchDown",
    "Menu",         "Steam",       "Escape",      "BackLeft",   "BackRight",  "LeftPadClick",
    "RightPadClick", "LeftPadFingerDown", "RightPadFingerDown",
};

int l_IsInputEnabled(lua_State* L)
{
    // True once the object exists, even if Init found no controller interface and polling never
    // started.
    lua_pushboolean(L, g_pSteamInput ? 1 : 0);
    return 1;
}

int l_MaxControllers(lua_State* L)
{
    return LuaPadMaxControllers(L, g_pSteamInput.Get());
}

int l_IsSteamControllerConnected(lua_State* L)
{
    return LuaPadIsControllerConnected(L, g_pSteamInput.Get(), "ORB::l_IsSteamControllerConnected", true);
}

int l_SteamInputSetRumble(lua_State* L)
{
    return LuaPadSetRumble(L, g_pSteamInput.Get(), "ORB::l_SteamInputSetRumble");
}

int l_GetState(lua_State* L)
{
    if (!g_pSteamInput)
        return 0;
    // Both start zeroed because GetState fills them only when it answers kPadNewState.
    SteamControllerState accumulated = {}, current = {};
    int nResult = g_pSteamInput->GetState(LuaReadPadArg(L), accumulated, current);
    return LuaReturnPadStates(L, nResult, accumulated, current, LuaPushSteamInputState);
}

const luaL_Reg s_SteamInputLib[] = {
    {"IsInputEnabled", l_IsInputEnabled},
    {"MaxControllers", l_MaxControllers},
    {"IsControllerConnected", l_IsSteamControllerConnected},
    {"SetRumble", l_SteamInputSetRumble},
    {"__GetState", l_GetState},
    {nullptr, nullptr},
};

}  // namespace

const char* CSteamInput::Init()
{
    if (g_pSteamApi->HasController()) {
        // Set before polling starts, since Poll skips the pads while this is false.
        m_bAvailable = true;
        StartPolling(s_settings);
    }
    return nullptr;
}

void CSteamInput::Shutdown()
{
    CInputController::Shutdown();
    m_bAvailable = false;
}

void CSteamInput::SetRumble(int nPad, int32_t nLeft, int32_t nRight)
{
    if (s_settings.m_nVibration.load() == 0 || !m_bAvailable || nPad < 0 || nPad >= MaxControllers())
        return;
    // The casts keep the low 16 bits, so 70000 becomes a pulse of 4464.
    g_pSteamApi->TriggerHapticPulse(uint32_t(nPad), 0, uint16_t(nLeft));
    g_pSteamApi->TriggerHapticPulse(uint32_t(nPad), 1, uint16_t(nRight));
}

int CSteamInput::GetState(int nPad, SteamControllerState& accumulated, SteamControllerState& current)
{
    if (!m_bAvailable || nPad < 0 || nPad >= TAV::kMaxPads)
        return TAV::kPadUnavailable;
    std::lock_guard<std::recursive_mutex> lock(s_SteamInputLock);
    // The news flag is tested before the connection, so a lost pad answers kPadDisconnected once
    // and then kPadNoNews until the flag is set again.
    if (!m_bNewState[nPad])
        return TAV::kPadNoNews;
    m_bNewState[nPad] = false;
    if (!m_bConnected[nPad])
        return TAV::kPadDisconnected;
    accumulated = m_accumulated[nPad];
    current = m_current[nPad];
    return TAV::kPadNewState;
}

// Leaves m_bNewState alone, so reading buttons or sticks here does not use up the news a script
// will ask for through GetState.
bool CSteamInput::ReadCurrent(int nPad, SteamControllerState& state)
{
    if (!m_bAvailable || nPad < 0 || nPad >= MaxControllers())
        return false;
    std::lock_guard<std::recursive_mutex> lock(s_SteamInputLock);
    if (!m_bConnected[nPad])
        return false;
    state = m_current[nPad];
    return true;
}

bool CSteamInput::IsButtonDown(int nPad, uint32_t uMask)
{
    SteamControllerState s;
    return ReadCurrent(nPad, s) && (uint32_t(s.m_uButtons) & uMask) != 0;
}

TAV::Point CSteamInput::GetLeftStick(int nPad)
{
    SteamControllerState s;
    return ReadCurrent(nPad, s) ? TAV::Point(s.m_nLeftPadX, s.m_nLeftPadY) : TAV::Point(0, 0);
}

TAV::Point CSteamInput::GetRightStick(int nPad)
{
    SteamControllerState s;
    return ReadCurrent(nPad, s) ? TAV::Point(s.m_nRightPadX, s.m_nRightPadY) : TAV::Point(0, 0);
}

void CSteamInput::Poll()
{
    const bool bFullScan = BeginPoll(s_settings, s_nRescanCounter, kRescanMs);
    if (m_bAvailable) {
        for (int i = 0; i < MaxControllers(); ++i)
            if (m_bConnected[i] || bFullScan)
                PollPad(i);
    }
    EndPoll("SteamInputInited");
}

void CSteamInput::PollPad(int nPad)
{
    SteamControllerState s = {};
    if (!g_pSteamApi->GetControllerState(uint32_t(nPad), s)) {
        NoteDisconnected(nPad, s_SteamInputLock);
        return;
    }
    // An unchanged packet number means nothing to store. The connection test is needed because a
    // pad that comes back could carry the number still held in m_current.
    if (m_bConnected[nPad] && s.m_uPacket == m_current[nPad].m_uPacket)
        return;
    ApplyDeadZone(s.m_nLeftPadX, s.m_nLeftPadY, m_uLeftDeadZone);
    ApplyDeadZone(s.m_nRightPadX, s.m_nRightPadY, m_uRightDeadZone);
    StoreState(nPad, m_current[nPad], m_accumulated[nPad], s, s_SteamInputLock, SamePadsAndButtons,
               [](SteamControllerState& acc, const SteamControllerState& n) {
                   // Buttons are merged with OR, so a short press is not lost: 0x80 followed by 0
                   // leaves 0x80 in the accumulated state.
                   acc.m_uButtons |= n.m_uButtons;
                   KeepFarther(acc.m_nLeftPadX, acc.m_nLeftPadY, n.m_nLeftPadX, n.m_nLeftPadY);
                   KeepFarther(acc.m_nRightPadX, acc.m_nRightPadY, n.m_nRightPadX, n.m_nRightPadY);
               });
}

bool IsSteamInputConfigured()
{
    return g_bSteamInput.m_bValue;
}

void CreateSteamInput()
{
    // The settings are filled before Init, which passes them to StartPolling.
    s_settings.m_nVibration = g_nSteamInputVibration.m_nValue;
    s_settings.m_nRefreshMs = g_nSteamInputRefreshTime.m_nValue;
    TAV::SetControllerEvents(GetTerminalControllerEvents());
    g_pSteamInput = new CSteamInput;
    g_pSteamInput->Init();
}

void ReleaseSteamInput()
{
    if (!g_pSteamInput)
        return;
    // Shut down explicitly, because Reset drops only this reference and another holder could keep
    // the object alive.
    g_pSteamInput->Shutdown();
    g_pSteamInput.Reset();
}

void LuaPushSteamInputState(lua_State* L, const SteamControllerState& state)
{
    lua_createtable(L, 0, 10);
    // Only pressed buttons get a field, so a released one reads as nil in the script. The 64-bit
    // shift matches the width of the button mask.
    for (size_t i = 0; i < sizeof(kSteamButtons) / sizeof(kSteamButtons[0]); ++i)
        if (state.m_uButtons & (uint64_t(1) << i))
            LuaSetTrueField(L, kSteamButtons[i]);
    LuaSetPadThumbs(L, state.m_nLeftPadX, state.m_nLeftPadY, state.m_nRightPadX, state.m_nRightPadY);
}

void LuaRegisterSteamInput(lua_State* L)
{
    LuaRegisterPadTable(L, "SteamInput", s_SteamInputLib);
}

}  // namespace ORB
