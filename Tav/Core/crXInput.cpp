// The XInput game controller: the poll with its filters and merging, state reads under the XInput lock, rumble and enabled flags.
#include "Tav/Core/crXInput.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Tav/Core/crTime.h"

namespace TAV {

// Polls up to four pads and keeps two states for each: the latest one and one that gathers what
// happened between reads. Poll picks the pads to ask, and PollPad filters each reading before
// StoreState files it under the shared lock. GetState consumes a pad's news, while the button,
// trigger and stick getters go through ReadCurrent and leave the news unread. Until Init has
// loaded the platform layer, and again after Shutdown, reads report the pad as unavailable or
// return neutral values.
ControllerSettings g_XInputSettings;

namespace {

// One lock for every XInput controller's pad data.
std::recursive_mutex s_XInputLock;
// Full scans (pads not connected are asked about too) come about once a second.
int32_t s_nRescanCounter = 0;
constexpr int32_t kRescanMs = 1000;

bool SameApartFromPacket(const XInputState& a, const XInputState& b)
{
    // Relies on the packet number being the first member with the buttons right behind it; a
    // member placed before them would break the comparison.
    return std::memcmp(&a.m_uButtons, &b.m_uButtons, sizeof(a) - sizeof(a.m_uPacket)) == 0;
}

}  // namespace

CXInput::~CXInput()
{
    // Shutdown clears the flag, so the layer is not unloaded twice.
    if (m_bLoaded)
        PLAT::UnloadXInput();
}

const char* CXInput::Init()
{
    if (!m_bLoaded && PLAT::LoadXInput())
        m_bLoaded = true;
    if (m_bLoaded) {
        // Set before polling starts so that the first poll already reads the pads.
        m_bAvailable = true;
        StartPolling(g_XInputSettings);
    }
    return nullptr;
}

void CXInput::Shutdown()
{
    // Polling has to stop before the layer is unloaded, or a poll could still call into it.
    CInputController::Shutdown();
    m_bAvailable = false;
    if (m_bLoaded) {
        PLAT::UnloadXInput();
        m_bLoaded = false;
    }
}

void CXInput::SetRumble(int nPad, int32_t nLeft, int32_t nRight)
{
    if (g_XInputSettings.m_nVibration.load() == 0 || !m_bAvailable || nPad < 0 || nPad >= MaxControllers())
        return;
    // The casts wrap instead of clamping: 65536 is sent as 0 and -1 as 65535. The enabled flag is
    // not consulted.
    PLAT::XInputSetState(uint32_t(nPad), uint16_t(nLeft), uint16_t(nRight));
}

int CXInput::GetState(int nPad, XInputState& accumulated, XInputState& current)
{
    if (!m_bAvailable || nPad < 0 || nPad >= kMaxPads)
        return kPadUnavailable;
    std::lock_guard<std::recursive_mutex> lock(s_XInputLock);
    // Leaving before the flag is cleared keeps a disabled pad's news for the time it is enabled
    // again.
    if (!m_bNewState[nPad] || !m_bEnabled[nPad])
        return kPadNoNews;
    // Cleared ahead of the connection test, so a disconnection is reported once and then becomes
    // kPadNoNews.
    m_bNewState[nPad] = false;
    if (!m_bConnected[nPad])
        return kPadDisconnected;
    accumulated = m_accumulated[nPad];
    current = m_current[nPad];
    return kPadNewState;
}

bool CXInput::ReadCurrent(int nPad, XInputState& state)
{
    if (!m_bAvailable || nPad < 0 || nPad >= MaxControllers())
        return false;
    std::lock_guard<std::recursive_mutex> lock(s_XInputLock);
    if (!m_bConnected[nPad] || !m_bEnabled[nPad])
        return false;
    state = m_current[nPad];
    return true;
}

bool CXInput::IsButtonDown(int nPad, uint32_t uMask)
{
    XInputState s;
    // One matching bit is enough: mask 3 with buttons 2 gives true. s is read only after
    // ReadCurrent has filled it.
    return ReadCurrent(nPad, s) && (s.m_uButtons & uMask) != 0;
}

uint8_t CXInput::GetLeftTrigger(int nPad)
{
    XInputState s;
    return ReadCurrent(nPad, s) ? s.m_uLeftTrigger : 0;
}

uint8_t CXInput::GetRightTrigger(int nPad)
{
    XInputState s;
    return ReadCurrent(nPad, s) ? s.m_uRightTrigger : 0;
}

Point CXInput::GetLeftStick(int nPad)
{
    XInputState s;
    return ReadCurrent(nPad, s) ? Point(s.m_nThumbLX, s.m_nThumbLY) : Point(0, 0);
}

Point CXInput::GetRightStick(int nPad)
{
    XInputState s;
    return ReadCurrent(nPad, s) ? Point(s.m_nThumbRX, s.m_nThumbRY) : Point(0, 0);
}

void CXInput::SetEnabled(int nPad, bool bEnabled)
{
    if (nPad < 0 || nPad >= MaxControllers())
        return;
    std::lock_guard<std::recursive_mutex> lock(s_XInputLock);
    m_bEnabled[nPad] = bEnabled;
}

bool CXInput::IsEnabled(int nPad)
{
    if (nPad < 0 || nPad >= MaxControllers())
        return false;
    std::lock_guard<std::recursive_mutex> lock(s_XInputLock);
    return m_bEnabled[nPad];
}

void CXInput::EnableAll(bool bEnabled)
{
    m_bReenablePending = false;
    const int nPads = MaxControllers();
    std::lock_guard<std::recursive_mutex> lock(s_XInputLock);
    for (int i = 0; i < nPads; ++i)
        m_bEnabled[i] = bEnabled;
}

void CXInput::EnableAllFrom(uint32_t uDueMs)
{
    // The time is stored before the flag, so a poll that sees the flag also sees the new time.
    m_uReenableDue = uDueMs;
    m_bReenablePending = true;
}

void CXInput::Poll()
{
    const bool bFullScan = BeginPoll(g_XInputSettings, s_nRescanCounter, kRescanMs);
    // The signed difference survives the wrap of the millisecond counter: a due time of 0xFFFFFFFB
    // and a current time of 5 give 10, which is due. Enabling comes before the scan, so the pads
    // are read in this same poll.
    if (m_bReenablePending && int32_t(GetMsSinceStart() - m_uReenableDue.load()) >= 0)
        EnableAll(true);
    if (m_bAvailable) {
        for (int i = 0; i < MaxControllers(); ++i)
            if (m_bEnabled[i] && (m_bConnected[i] || bFullScan))
                PollPad(i);
    }
    EndPoll("XInputInited");
}

void CXInput::PollPad(int nPad)
{
    XInputState s = {};
    if (!PLAT::XInputGetState(uint32_t(nPad), s)) {
        NoteDisconnected(nPad, s_XInputLock);
        return;
    }
    // An unchanged packet number means no new input. A pad just connected must pass, since its
    // stored number is from earlier.
    if (m_bConnected[nPad] && s.m_uPacket == m_current[nPad].m_uPacket)
        return;
    // The flag may have been cleared since Poll tested it.
    if (!m_bEnabled[nPad])
        return;
    // Values at the threshold pass unscaled: with 30, a reading of 29 becomes 0 and 30 stays 30.
    if (s.m_uLeftTrigger < m_uTriggerThreshold)
        s.m_uLeftTrigger = 0;
    if (s.m_uRightTrigger < m_uTriggerThreshold)
        s.m_uRightTrigger = 0;
    ApplyDeadZone(s.m_nThumbLX, s.m_nThumbLY, m_uLeftDeadZone);
    ApplyDeadZone(s.m_nThumbRX, s.m_nThumbRY, m_uRightDeadZone);
    StoreState(nPad, m_current[nPad], m_accumulated[nPad], s, s_XInputLock, SameApartFromPacket,
               [](XInputState& acc, const XInputState& n) {
                   // A button pressed and released between two GetState calls still shows in the
                   // accumulated state.
                   acc.m_uButtons |= n.m_uButtons;
                   acc.m_uLeftTrigger = std::max(acc.m_uLeftTrigger, n.m_uLeftTrigger);
                   acc.m_uRightTrigger = std::max(acc.m_uRightTrigger, n.m_uRightTrigger);
                   KeepFarther(acc.m_nThumbLX, acc.m_nThumbLY, n.m_nThumbLX, n.m_nThumbLY);
                   KeepFarther(acc.m_nThumbRX, acc.m_nThumbRY, n.m_nThumbRX, n.m_nThumbRY);
               });
}

}  // namespace TAV
