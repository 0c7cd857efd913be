// The game window, its message pump, display modes, monitors, gamma ramps, the quit request, main-thread calls and video memory.
#include "Tav/Terminal/tmWindow.h"

#include "Platform/PlatformWindow.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crOS.h"
#include "Tav/Core/crTime.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/Terminal/tmCursor.h"
#include "Tav/Terminal/tmInput.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace TAV::Terminal {

namespace {

constexpr int32_t kMaxMonitors = 4;
constexpr size_t kMaxDeviceName = 31;
constexpr size_t kMaxDescription = 255;

// Both hooks may stay null: CreateWindow then uses the default settings, and PumpMessages treats
// the device as having no reset pending.
WindowSettingsSource g_pSettingsSource = nullptr;
DeviceResetQuery g_pDeviceResetQuery = nullptr;

bool g_bWindow = false;
std::string g_sWindowError;
int32_t g_nMonitor = 0;
bool g_bFullscreen = false;
// The last fullscreen mode accepted by SetWindowMode; OnActivate applies it again when a
// fullscreen window regains focus.
int32_t g_nFullWidth = 0, g_nFullHeight = 0, g_nFullRefresh = 0;
bool g_bMinimized = false;
uint32_t g_uResizeTime = 0;  // 0: no size event pending
std::atomic<bool> g_bQuitRequest{false};
std::atomic<uint32_t> g_uMainThread{0};

// A monitor's index in the list can differ from the system's display index, because the primary is
// moved to the front. Calls into PLAT need m_nDisplay.
struct Monitor {
    int32_t m_nDisplay;
    std::string m_sName;
    int32_t m_nModeCount;  // 32-bit modes; -1 until counted
};
std::vector<Monitor> g_Monitors;
bool g_bMonitorsBuilt = false;

// The desktop size is recorded on the first ChangeDisplayMode call, and a requested width of 0
// resolves to it. The g_nMode values hold the mode last accepted.
bool g_bModeKnown = false;
int32_t g_nDesktopWidth = 0, g_nDesktopHeight = 0;
int32_t g_nModeWidth = 0, g_nModeHeight = 0, g_nModeRefresh = 0;

GammaRamp g_WindowedRamp = {};
GammaRamp g_FullscreenRamp = {};

// g_CallLock guards the queue and both counters. The counters only grow, so a call's place in the
// queuing order serves as its ticket.
std::mutex g_CallLock;
std::condition_variable g_CallDone;
std::deque<std::function<void()>> g_Calls;
uint64_t g_uCallsQueued = 0, g_uCallsServed = 0;

// The list is built once and never refreshed, so video must be running first; GetMonitorCount sees
// to that.
void BuildMonitors()
{
    if (g_bMonitorsBuilt)
        return;
    g_bMonitorsBuilt = true;
    int32_t nCount = PLAT::GetDisplayCount();
    for (int32_t i = 0; i < nCount && int32_t(g_Monitors.size()) < kMaxMonitors; ++i) {
        Monitor mon{i, std::string(PLAT::GetDisplayName(i)).substr(0, kMaxDeviceName), -1};
        PLAT::DisplayRect rect;
        // The display at the origin goes in front. With display 0 at (1920, 0) and display 1 at
        // (0, 0), the list holds display 1, then display 0.
        if (PLAT::GetDisplayBounds(i, rect) && rect.m_nX == 0 && rect.m_nY == 0)
            g_Monitors.insert(g_Monitors.begin(), mon);
        else
            g_Monitors.push_back(mon);
    }
}

const Monitor* FindMonitor(int32_t nMonitor)
{
    BuildMonitors();
    if (nMonitor < 0 || nMonitor >= int32_t(g_Monitors.size()))
        return nullptr;
    return &g_Monitors[nMonitor];
}

int32_t CurrentDisplay()
{
    const Monitor* pMon = FindMonitor(g_nMonitor);
    return pMon ? pMon->m_nDisplay : 0;
}

uint32_t Now()
{
    // 0 means "no resize pending", so a size change at the clock's very start still counts.
    uint32_t u = GetMsSinceStart();
    return u ? u : 1;
}

// Moves an event's time stamp from the video clock to the engine clock by adding their present
// difference. With the engine at 1500 and the video clock at 900, an event stamped 880 becomes 880
// + 600 = 1480.
int32_t EventTime(uint32_t uVideoTicks)
{
    return int32_t(uVideoTicks + (GetMsSinceStart() - PLAT::GetVideoTicks()));
}

// Runs the queued calls in order on the calling thread, including those added while it works.
// Waiters are notified once the queue is empty, not after each call.
void ServeCalls()
{
    std::unique_lock<std::mutex> lock(g_CallLock);
    while (!g_Calls.empty()) {
        std::function<void()> fnCall = std::move(g_Calls.front());
        g_Calls.pop_front();
        // The lock is released while the call runs, so other threads can queue more work without
        // waiting for it. The call counts as served only after it has returned.
        lock.unlock();
        fnCall();
        lock.lock();
        ++g_uCallsServed;
    }
    g_CallDone.notify_all();
}

void ClipCursorToMonitor(bool bClip)
{
    PLAT::SetMouseGrab(bClip);
}

// Sets the fullscreen mode or goes back to the desktop; the recorded mode changes only when the
// system accepted the change.
bool ChangeDisplayMode(int32_t nWidth, int32_t nHeight, int32_t nRefresh, bool bFullscreen)
{
    if (!g_bModeKnown) {
        PLAT::DisplayRect rect;
        PLAT::GetDisplayBounds(CurrentDisplay(), rect);
        g_nDesktopWidth = g_nModeWidth = rect.m_nWidth;
        g_nDesktopHeight = g_nModeHeight = rect.m_nHeight;
        g_nModeRefresh = 0;
        g_bModeKnown = true;
    }
    // Width 0 selects the recorded desktop size and drops the requested height and refresh rate.
    if (nWidth == 0) {
        nWidth = g_nDesktopWidth;
        nHeight = g_nDesktopHeight;
        nRefresh = 0;
    }
    // A windowed request ends here without touching the system; its only effect is to record the
    // desktop size. SetWindowMode places the window and updates the recorded mode itself.
    if (!bFullscreen)
        return true;
    if (!PLAT::SetWindowFullscreen(nWidth, nHeight, nRefresh))
        return false;
    g_nModeWidth = nWidth;
    g_nModeHeight = nHeight;
    g_nModeRefresh = nRefresh;
    return true;
}

// Handles focus changes. Relative mouse mode ends in both directions, and SetWindowActive queues
// the activate or deactivate event if the state changed.
void OnActivate(bool bActive)
{
    if (g_bFullscreen) {
        if (bActive) {
            PLAT::SetWindowFullscreen(g_nFullWidth, g_nFullHeight, g_nFullRefresh);
            ClipCursorToMonitor(true);
            InitGammaRamp(g_FullscreenRamp);
            // Starting the resize timer makes a later pump report the client size after the mode
            // has been set again.
            g_uResizeTime = Now();
        } else {
            ClipCursorToMonitor(false);
        }
    } else if (bActive) {
        PLAT::RaiseGameWindow();
    } else {
        ClipCursorToMonitor(false);
    }
    SetWindowActive(bActive);
    SetMouseRelative(false);
}

// Lives for one PumpMessages call and reaches HandleMessage through the context pointer. It lets a
// run of mouse moves collapse into one event.
struct PumpState {
    bool m_bMouseMoved = false;
    int32_t m_nMoveTime = 0;
};

void HandleMessage(const PLAT::WindowMessage& msg, void* pContext)
{
    auto& state = *static_cast<PumpState*>(pContext);
    int32_t nTime = EventTime(msg.m_uTime);
    switch (msg.m_eKind) {
    case PLAT::WindowEventKind::KeyDown:
        SendKeyEvent(2, msg.m_nVKey, msg.m_uChar, msg.m_bRepeat, nTime);
        break;
    case PLAT::WindowEventKind::KeyUp:
        SendKeyEvent(1, msg.m_nVKey, msg.m_uChar, false, nTime);
        break;
    case PLAT::WindowEventKind::Char:
        SendKeyEvent(0, -1, msg.m_uChar, false, nTime);
        break;
    case PLAT::WindowEventKind::MouseMove:
        // Only the tracked position is updated here; PumpMessages sends a single move event after
        // all messages are handled, with the time of the last move.
        OnMouseMove(msg.m_nX, msg.m_nY);
        state.m_bMouseMoved = true;
        state.m_nMoveTime = nTime;
        break;
    case PLAT::WindowEventKind::ButtonDown:
    case PLAT::WindowEventKind::ButtonDouble:
        // Each button owns three action codes in the order down, up, double. For the right button
        // (1), down is 2 + 3 = 5, up is 3 + 3 = 6 and double is 5 + 2 = 7.
        SendMouseEvent(2 + 3 * msg.m_nButton + (msg.m_eKind == PLAT::WindowEventKind::ButtonDouble ? 2 : 0),
                       msg.m_nX, msg.m_nY, 0, nTime);
        // Captured even when the event was refused, as the window procedure does.
        PLAT::CaptureMouse(true);
        break;
    case PLAT::WindowEventKind::ButtonUp:
        SendMouseEvent(3 + 3 * msg.m_nButton, msg.m_nX, msg.m_nY, 0, nTime);
        // SendMouseEvent updates the button flags first, so capture lasts until the last held
        // button is released, for example during a drag with two buttons.
        if (!IsAnyMouseButtonDown())
            PLAT::CaptureMouse(false);
        break;
    case PLAT::WindowEventKind::Wheel:
        SendMouseEvent(1, msg.m_nX, msg.m_nY, msg.m_nWheel, nTime);
        break;
    case PLAT::WindowEventKind::MouseLeave:
        OnMouseLeave();
        break;
    case PLAT::WindowEventKind::Activate:
    case PLAT::WindowEventKind::Deactivate:
        OnActivate(msg.m_eKind == PLAT::WindowEventKind::Activate);
        break;
    case PLAT::WindowEventKind::Minimize:
        RefreshMousePos();
        g_bMinimized = true;
        PushSystemEvent(4, 0, 0);
        break;
    case PLAT::WindowEventKind::Resize:
        RefreshMousePos();
        g_bMinimized = false;
        // Each further size change restarts the wait, so dragging the window's edge yields one
        // size event at the end.
        g_uResizeTime = Now();
        break;
    case PLAT::WindowEventKind::Quit:
        break;
    }
}

}  // namespace

void SetWindowSettingsSource(WindowSettingsSource pSource)
{
    g_pSettingsSource = pSource;
}

void SetDeviceResetQuery(DeviceResetQuery pQuery)
{
    g_pDeviceResetQuery = pQuery;
}

bool CreateWindow(int32_t nMonitor)
{
    g_sWindowError.clear();
    if (g_bWindow) {
        g_sWindowError = "a window exists";
        return false;
    }
    if (!PLAT::InitVideo(&g_sWindowError))
        return false;
    // InitVideo must come first, since the monitor count depends on it.
    if (nMonitor < 0 || nMonitor >= GetMonitorCount()) {
        g_sWindowError = StrFormat("no monitor %d", int(nMonitor));
        return false;
    }
    g_nMonitor = nMonitor;
    ResetTerminal();
    // Builds the key-name table now, so that later lookups find it ready.
    GetKeyNames();
    WindowSettings settings;
    if (g_pSettingsSource)
        g_pSettingsSource(settings);
    // Raises each dimension to its minimum separately: 800 x 900 becomes 1024 x 900, and settings
    // left at 0 give 1024 x 720.
    int32_t nWidth = std::max(settings.m_nWidth, kMinClientWidth);
    int32_t nHeight = std::max(settings.m_nHeight, kMinClientHeight);
    if (!PLAT::CreateGameWindow(settings.m_sTitle.c_str(), nWidth, nHeight, settings.m_bFullscreen,
                                kMinClientWidth, kMinClientHeight, &g_sWindowError))
        return false;
    g_bWindow = true;
    g_bMinimized = false;
    // From here on, calls from other threads are queued. Until this store the id is 0 and
    // IsMainThread answers true on every thread.
    g_uMainThread.store(PLAT::GetCurrentThreadId());
    SetAccessibilityKeys(false);
    return true;
}

void DestroyWindow()
{
    if (!g_bWindow)
        return;
    // Calls already queued run while the window still exists. The second ServeCalls below takes
    // those queued during destruction, so their waiters can return.
    ServeCalls();
    PLAT::DestroyGameWindow();
    g_bWindow = false;
    g_bFullscreen = false;
    g_uResizeTime = 0;
    g_uMainThread.store(0);
    ServeCalls();
}

const std::string& GetWindowError()
{
    return g_sWindowError;
}

bool HasWindow()
{
    return g_bWindow;
}

bool PumpMessages()
{
    // The exchange takes the request and clears it in one step, so one request posts one quit. It
    // is posted before polling so that this pump can pick it up.
    if (g_bQuitRequest.exchange(false))
        PLAT::PostQuit();
    ServeCalls();
    PumpState state;
    if (!PLAT::PollWindowMessages(HandleMessage, &state))
        return false;
    // The size event goes out once more than 200 ms have passed since the last change and no
    // device reset is pending; otherwise the timer stays set and the next pump tries again. The
    // client size is read only now, so the event carries the final one.
    if (g_uResizeTime && GetMsSinceStart() - g_uResizeTime > kResizeDebounceMs &&
        !(g_pDeviceResetQuery && g_pDeviceResetQuery())) {
        g_uResizeTime = 0;
        int32_t nW, nH;
        PLAT::GetClientSize(nW, nH);
        PushSystemEvent(0, nW, nH);
    }
    // A full backlog drops the move before an event is built. The tracked position is already up
    // to date, so the next move event makes up for it.
    if (state.m_bMouseMoved && GetPendingEventCount() < kMaxPendingEvents) {
        Point pt = GetMousePos();
        SendMouseEvent(0, pt.x, pt.y, 0, state.m_nMoveTime);
    }
    if (Cursor* pCursor = TakeCursorRequest())
        ApplyCursor(pCursor);
    return true;
}

bool SetWindowMode(int32_t nWidth, int32_t nHeight, bool bFullscreen, int32_t nRefresh)
{
    if (!g_bWindow)
        return false;
    if (bFullscreen) {
        if (!ChangeDisplayMode(nWidth, nHeight, nRefresh, true))
            return false;
        // The size comes from the recorded mode, where a requested 0 has already become the
        // desktop size.
        g_nFullWidth = g_nModeWidth;
        g_nFullHeight = g_nModeHeight;
        g_nFullRefresh = nRefresh;
        ClipCursorToMonitor(true);
        InitGammaRamp(g_FullscreenRamp);
        g_bFullscreen = true;
    } else {
        ChangeDisplayMode(0, 0, 0, false);
        PLAT::DisplayRect area;
        PLAT::GetDisplayUsableBounds(CurrentDisplay(), area);
        int32_t nTop, nLeft, nBottom, nRight;
        PLAT::GetWindowBorders(nTop, nLeft, nBottom, nRight);
        // The client size is cut so that the window with its borders fits the work area.
        int32_t nW = std::min(nWidth, area.m_nWidth - nLeft - nRight);
        int32_t nH = std::min(nHeight, area.m_nHeight - nTop - nBottom);
        // Centres the whole frame, then steps over the border to the client origin. With a
        // 1920-wide area at 0, borders of 8 and a 1280 client, nX is (1920 - 1280 - 16) / 2 + 8 =
        // 320.
        int32_t nX = area.m_nX + (area.m_nWidth - nW - nLeft - nRight) / 2 + nLeft;
        int32_t nY = area.m_nY + (area.m_nHeight - nH - nTop - nBottom) / 2 + nTop;
        if (!PLAT::SetWindowWindowed(nX, nY, nW, nH))
            return false;
        g_nModeWidth = g_nDesktopWidth;
        g_nModeHeight = g_nDesktopHeight;
        g_nModeRefresh = 0;
        ClipCursorToMonitor(false);
        InitGammaRamp(g_WindowedRamp);
        g_bFullscreen = false;
    }
    RefreshMousePos();
    return true;
}

bool IsWindowVisible()
{
    return g_bWindow && !PLAT::IsWindowMinimized();
}

bool IsFullscreen()
{
    return g_bFullscreen;
}

int32_t GetFullscreenRefresh()
{
    return g_bFullscreen ? g_nFullRefresh : 0;
}

int32_t GetCurrentMonitor()
{
    return g_nMonitor;
}

int32_t GetMonitorCount()
{
    if (!PLAT::InitVideo())
        return 0;
    BuildMonitors();
    return int32_t(g_Monitors.size());
}

int32_t GetVideoModeCount(int32_t nMonitor)
{
    if (nMonitor >= GetMonitorCount() || nMonitor < 0)
        return 0;
    Monitor& mon = g_Monitors[nMonitor];
    // The -1 marks a monitor not yet counted; a real count of 0 is cached too and is not repeated.
    if (mon.m_nModeCount < 0) {
        mon.m_nModeCount = 0;
        int32_t nAll = PLAT::GetDisplayModeCount(mon.m_nDisplay);
        PLAT::DisplayMode mode;
        for (int32_t i = 0; i < nAll; ++i)
            if (PLAT::GetDisplayMode(mon.m_nDisplay, i, mode) && mode.m_nBytesPerPixel == 4)
                ++mon.m_nModeCount;
    }
    return mon.m_nModeCount;
}

bool GetVideoModes(int32_t nMonitor, int32_t nMode, int32_t& nWidth, int32_t& nHeight, int32_t& nRefresh)
{
    if (nMonitor >= GetMonitorCount() || nMonitor < 0)
        return false;
    int32_t nDisplay = g_Monitors[nMonitor].m_nDisplay;
    int32_t nAll = PLAT::GetDisplayModeCount(nDisplay), n = 0;
    bool bFound = false;
    PLAT::DisplayMode mode;
    for (int32_t i = 0; i < nAll; ++i) {
        if (!PLAT::GetDisplayMode(nDisplay, i, mode) || mode.m_nBytesPerPixel != 4)
            continue;
        nWidth = mode.m_nWidth;
        nHeight = mode.m_nHeight;
        nRefresh = mode.m_nRefresh;
        bFound = true;
        // n counts 32-bit modes only. If the second of three listed modes is 16-bit, nMode 1
        // selects the third. The outputs are overwritten at each candidate, so an nMode out of
        // range leaves the last one in them.
        if (n++ == nMode)
            break;
    }
    return bFound;
}

bool GetCurrentVideoMode(int32_t nMonitor, int32_t& nWidth, int32_t& nHeight, int32_t& nRefresh)
{
    if (nMonitor >= GetMonitorCount() || nMonitor < 0)
        return false;
    PLAT::DisplayMode mode;
    if (!PLAT::GetCurrentDisplayMode(g_Monitors[nMonitor].m_nDisplay, mode))
        return false;
    nWidth = mode.m_nWidth;
    nHeight = mode.m_nHeight;
    nRefresh = mode.m_nRefresh;
    return true;
}

std::string GetMonitorDeviceName(int32_t nMonitor)
{
    if (nMonitor >= GetMonitorCount() || nMonitor < 0)
        return std::string();
    return g_Monitors[nMonitor].m_sName;
}

bool ParseHardwareId(const char* szHardwareId, uint32_t& uVendor, uint32_t& uDevice)
{
    size_t uLength = szHardwareId ? strlen(szHardwareId) : 0;
    // 21 is the end of the device digits, 17 + 4. The fixed text between the digits is not
    // checked.
    if (uLength < 21)
        return false;
    uint32_t uV = 0, uD = 0;
    for (int i = 0; i < 4; ++i) {
        int nV = HexDigitValue(szHardwareId[8 + i]), nD = HexDigitValue(szHardwareId[17 + i]);
        if (nV < 0 || nD < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "12AB" goes through 0x1, 0x12 and
        // 0x12A to 0x12AB. The results stay in locals so that a bad digit leaves the outputs
        // untouched.
        uV = uV * 16 + uint32_t(nV);
        uD = uD * 16 + uint32_t(nD);
    }
    uVendor = uV;
    uDevice = uD;
    return true;
}

bool GetMonitorDisplayDevice(int32_t nMonitor, uint32_t& uVendor, uint32_t& uDevice, std::string& sDescription)
{
    // Cleared first because ParseHardwareId leaves the ids alone when it fails.
    uVendor = uDevice = 0;
    sDescription.clear();
    if (nMonitor < 0)
        nMonitor = g_nMonitor;
    if (nMonitor >= GetMonitorCount())
        return false;
    // The system does not tell which adapter drives which display; the first adapter serves all.
    PLAT::DisplayAdapter adapter;
    if (!PLAT::GetDisplayAdapter(adapter) || !ParseHardwareId(adapter.m_sHardwareId.c_str(), uVendor, uDevice))
        return false;
    sDescription = adapter.m_sDescription.substr(0, kMaxDescription);
    return true;
}

int32_t GetVideoMemory(int32_t nMonitor)
{
    if (nMonitor < 0 || nMonitor >= GetMonitorCount())
        return 0;
    return GetVideoMemory(g_Monitors[nMonitor].m_sName.c_str());
}

int32_t GetVideoMemory(const char* szDeviceName)
{
    // 0 means unknown and leads on to the second query.
    if (int32_t nMB = GetVideoMemoryDirectDraw(szDeviceName))
        return nMB;
    return GetVideoMemoryWMI(szDeviceName);
}

int32_t GetVideoMemoryDirectDraw(const char*)
{
    return 0;
}

int32_t GetVideoMemoryWMI(const char*)
{
    PLAT::DisplayAdapter adapter;
    if (!PLAT::GetDisplayAdapter(adapter))
        return 0;
    // Clamped before the cast so that a huge value cannot turn negative.
    return int32_t(std::min<uint32_t>(adapter.m_uVideoMemoryMB, INT32_MAX));
}

void InitGammaRamp(GammaRamp& ramp)
{
    // A non-zero last red entry marks a ramp as filled, so custom values survive the calls made at
    // each mode change and activation.
    if (ramp.m_Values[0][255] != 0)
        return;
    for (auto& channel : ramp.m_Values)
        for (int i = 0; i < 256; ++i)
            channel[i] = uint16_t(i * 257);
}

void SetFullscreenGammaRamp(const GammaRamp* pRamp)
{
    if (pRamp) {
        g_FullscreenRamp = *pRamp;
        return;
    }
    // Zeroed first, because InitGammaRamp would otherwise skip a ramp that is already filled.
    g_WindowedRamp = {};
    InitGammaRamp(g_WindowedRamp);
}

GammaRamp& GetWindowedGammaRamp()
{
    return g_WindowedRamp;
}

GammaRamp& GetFullscreenGammaRamp()
{
    return g_FullscreenRamp;
}

void SetAccessibilityKeys(bool)
{
}

void RequestQuit()
{
    SetAccessibilityKeys(true);
    g_bQuitRequest.store(true);
}

// True only until a pump takes the request or ClearQuitRequest drops it.
bool IsQuitRequested()
{
    return g_bQuitRequest.load();
}

void ClearQuitRequest()
{
    g_bQuitRequest.store(false);
}

bool IsMainThread()
{
    uint32_t uMain = g_uMainThread.load();
    return uMain == 0 || uMain == PLAT::GetCurrentThreadId();
}

// A queued call runs after this function has returned, so whatever it refers to must live until
// then.
void RunOnMainThread(std::function<void()> fnCall)
{
    if (IsMainThread()) {
        fnCall();
        return;
    }
    std::lock_guard<std::mutex> lock(g_CallLock);
    g_Calls.push_back(std::move(fnCall));
    ++g_uCallsQueued;
}

// Blocks the calling thread, which must not hold a lock that the main thread needs before it next
// serves the queue, or both wait forever.
void RunOnMainThreadAndWait(const std::function<void()>& fnCall)
{
    if (IsMainThread()) {
        fnCall();
        return;
    }
    std::unique_lock<std::mutex> lock(g_CallLock);
    g_Calls.push_back(fnCall);
    // Calls run in queue order, so the served count reaching the ticket means this call is done.
    // With 5 calls queued so far the ticket is 6, and the wait ends once 6 have been served.
    uint64_t uTicket = ++g_uCallsQueued;
    // Served by the next pump or by the window's destruction, both of which serve the queue.
    g_CallDone.wait(lock, [uTicket] { return g_uCallsServed >= uTicket; });
}

}  // namespace TAV::Terminal
