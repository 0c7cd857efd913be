// The common base of the polled game controllers: availability, connected flags, dead zones, the polling task's period and rescans.
#include "Tav/Core/crInputController.h"

#include "Tav/Core/crDefaultedSlot.h"

namespace TAV {

// Base behaviour shared by the polled controllers. StartPolling registers a task that runs the
// derived class's Poll, which can bracket its pad reads with BeginPoll, to pick light run or full
// scan, and EndPoll, to announce the controller once. Between them, the static helpers filter and
// merge stick positions, and NoteDisconnected turns a failed read into news for the reader.
IInputController* g_pCurrentController = nullptr;

namespace {
constinit DefaultedSlot<IControllerEvents> s_ControllerEvents;
}  // namespace

void IControllerEvents::PostEvent(const char*) {}

void SetControllerEvents(IControllerEvents* pEvents)
{
    s_ControllerEvents.Set(pEvents);
}

IControllerEvents& GetControllerEvents()
{
    return s_ControllerEvents.Get();
}

CInputController::CInputController() : m_pollTask(this, &CInputController::Poll)
{
    // All pads start connected, so the first poll asks about every one of them.
    for (bool& b : m_bConnected)
        b = true;
}

void CInputController::Shutdown()
{
    // Removal comes first, so that no new run is started once the wait is over.
    RemovePeriodicTask(&m_pollTask);
    WaitForTask(&m_pollTask);
}

int CInputController::MaxControllers()
{
    return m_bAvailable ? kMaxPads : 0;
}

bool CInputController::IsControllerConnected(int nPad)
{
    return m_bAvailable && nPad >= 0 && nPad < MaxControllers() && m_bConnected[nPad];
}

void CInputController::StartPolling(ControllerSettings& settings)
{
    int32_t nPeriod = settings.m_nRefreshMs.load();
    // A negative period cast to unsigned would become enormous, so zero and below become 1.
    AddPeriodicTask(&m_pollTask, uint32_t(nPeriod > 0 ? nPeriod : 1));
}

bool CInputController::BeginPoll(ControllerSettings& settings, int32_t& nRescanCounter, int32_t nRescanMs)
{
    // Clearing the flag before the period is read leaves a later change flagged for the next poll.
    if (settings.m_bRefreshChanged.exchange(false))
        StartPolling(settings);
    const int32_t nRefresh = settings.m_nRefreshMs.load();
    // With a refresh of 5 and an interval of 1000, the counter restarts at 5 and 200 light runs
    // pass before it reaches 1005 and triggers a scan.
    if (nRescanCounter > nRescanMs) {
        nRescanCounter = nRefresh;
        return true;
    }
    nRescanCounter += nRefresh;
    return false;
}

void CInputController::EndPoll(const char* szInited)
{
    if (m_bPosted)
        return;
    m_bPosted = true;
    GetControllerEvents().PostEvent(szInited);
}

void CInputController::ApplyDeadZone(int16_t& nX, int16_t& nY, uint16_t uDeadZone)
{
    const int32_t nDz = uDeadZone;
    // Both axes must be inside: with 7849, (7848, -7848) becomes (0, 0), while (7849, 10) stays
    // unchanged.
    if (nX > -nDz && nX < nDz && nY > -nDz && nY < nDz)
        nX = nY = 0;
}

void CInputController::KeepFarther(int16_t& nAccX, int16_t& nAccY, int16_t nX, int16_t nY)
{
    // In 64 bits: two squares of -32768 overflow 32.
    const int64_t nNew = int64_t(nX) * nX + int64_t(nY) * nY;
    const int64_t nOld = int64_t(nAccX) * nAccX + int64_t(nAccY) * nAccY;
    if (nNew > nOld) {
        nAccX = nX;
        nAccY = nY;
    }
}

void CInputController::NoteDisconnected(int nPad, std::recursive_mutex& lock)
{
    // Pads start as connected, so an absent one is also reported once, at its first failed read.
    if (!m_bConnected[nPad])
        return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    m_bNewState[nPad] = true;
    m_bConnected[nPad] = false;
}

void StopControllerVibration()
{
    if (IInputController* p = g_pCurrentController) {
        const int nPads = p->MaxControllers();
        for (int i = 0; i < nPads; ++i)
            p->SetRumble(i, 0, 0);
    }
}

}  // namespace TAV
