// The input-event ring, its producers and drain, the target list, key and mouse state and the key-name table.
#include "Tav/Terminal/tmInput.h"

#include "Platform/PlatformWindow.h"
#include "Platform/PlatformThread.h"
#include "Tav/Terminal/tmCursor.h"
#include "Tav/Terminal/tmWindow.h"

#include <algorithm>
#include <mutex>

namespace TAV::Terminal {

// Carries input events to a list of targets and keeps the key and mouse state that queries read.
// The Push and Send calls write entries to one ring; DrainInput copies them out, updates the
// pressed keys and calls the targets in list order until one answers 0. Key and mouse events are
// also counted as pending, which lets the Send calls be capped. The write index is advanced
// without a lock, so only one thread at a time may produce, and only one may drain. Mouse position
// and relative motion bypass the ring through atomics.
InputRing g_inputRing;

namespace {

// Caps only SendKeyEvent and SendMouseEvent; the Push calls pass INT32_MAX instead.
std::atomic<int32_t> g_nPendingLimit{kMaxPendingEvents};

// Recursive, like the critical section of the design: a handler may create or destroy a target
// (a camera controller made by a script) on the dispatching thread. The dispatches walk the list
// by index so such a change cannot invalidate their position.
std::recursive_mutex g_TargetLock;
// Not owned. The order of adding is the order of dispatch, so an earlier target can keep events
// from later ones.
std::vector<Target*> g_Targets;
Target* g_pCapture = nullptr;

// Bit 0 is the left button, bit 1 the right, bit 2 the middle.
std::atomic<uint32_t> g_uButtons{0};
std::atomic<bool> g_bWindowActive{false};
std::atomic<uint32_t> g_uScriptThread{0};
// Written by the drain and read by key queries, both on the script thread.
std::map<int32_t, uint8_t> g_PressedKeys;

// The last position in normal mode. Relative motion leaves it alone, so the pointer can be put
// back there afterwards.
std::atomic<int32_t> g_nMouseX{0}, g_nMouseY{0};
std::atomic<bool> g_bMouseOutside{true};
// 0 is normal, 1 relative, and 2 marks a switch in progress, during which OnMouseMove drops the
// movement.
std::atomic<int32_t> g_nMouseMode{0};
std::atomic<int32_t> g_nDeltaX{0}, g_nDeltaY{0};

// The producer's last view of the read count. It never runs ahead of the real one, so a ring that
// looks full through it is checked again before the event is dropped.
uint32_t g_uProducerRead = 0;

bool WriteEntry(const InputEntry& entry)
{
    uint32_t uWrite = g_inputRing.m_uWrite.load(std::memory_order_relaxed);
    // The indices run on and wrap at 2^32; their unsigned difference is still the number of unread
    // entries, for example write 5 and read 0xFFFFFFFE give 7. The slot modulo stays continuous
    // over the wrap only if kSize is a power of two.
    if (uWrite - g_uProducerRead >= InputRing::kSize - 1) {
        // Acquire pairs with the drain's release, so a slot is overwritten only after its entry
        // was copied out.
        g_uProducerRead = g_inputRing.m_uRead.load(std::memory_order_acquire);
        if (uWrite - g_uProducerRead >= InputRing::kSize - 1)
            return false;
    }
    g_inputRing.m_Entries[uWrite % InputRing::kSize] = entry;
    // The index is published after the entry is filled; a drain that sees the new index also sees
    // the whole entry.
    g_inputRing.m_uWrite.store(uWrite + 1, std::memory_order_release);
    return true;
}

// Raises the pending counter unless it has reached the limit. Only the drain lowers it, so a
// reservation that succeeded keeps the count at or below the limit however the threads
// interleave.
bool ReservePending(int32_t nLimit)
{
    int32_t n = g_inputRing.m_nPending.load(std::memory_order_acquire);
    do {
        // A failed exchange reloads n, so the limit is tested again against the current count.
        if (n >= nLimit)
            return false;
    } while (!g_inputRing.m_nPending.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel));
    return true;
}

bool WriteCounted(const InputEntry& entry, int32_t nLimit)
{
    // The event is counted before it becomes visible in the ring. The other way round, the drain
    // could subtract it first and push the count below zero.
    if (!ReservePending(nLimit))
        return false;
    if (WriteEntry(entry))
        return true;
    // A full ring loses the event; it must not stay counted.
    g_inputRing.m_nPending.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

InputEntry KeyEntry(const KeyData& key)
{
    InputEntry entry;
    entry.m_nKind = kEventKey;
    entry.m_Key = key;
    return entry;
}

InputEntry MouseEntry(const MouseData& mouse)
{
    InputEntry entry;
    entry.m_nKind = kEventMouse;
    entry.m_Mouse = mouse;
    return entry;
}

// The dispatches run with the target-list lock held by the drain.
void DispatchKey(const KeyData& key)
{
    // The size is read on each pass, so a target added by a handler still gets the current event
    // unless an earlier one answers 0.
    for (size_t i = 0; i < g_Targets.size(); ++i)
        if (g_Targets[i]->OnKey(key) == 0)
            return;
}

void DispatchMouse(const MouseData& mouse)
{
    // A capture target sees every mouse event alone, whatever it answers.
    if (g_pCapture) {
        g_pCapture->OnMouse(mouse);
        return;
    }
    for (size_t i = 0; i < g_Targets.size(); ++i)
        if (g_Targets[i]->OnMouse(mouse) == 0)
            return;
}

void DispatchSystem(const SystemData& sys)
{
    for (size_t i = 0; i < g_Targets.size(); ++i)
        if (g_Targets[i]->OnSystem(sys) == 0)
            return;
}

void ClientSizeOrDefault(int32_t& nW, int32_t& nH)
{
    PLAT::GetClientSize(nW, nH);
    // The substitute size also keeps GetPointNDC from dividing by a zero width.
    if (nW == 0) {
        nW = 1024;
        nH = 768;
    }
}

}  // namespace

void SetPendingEventLimit(int32_t nLimit)
{
    // Lowering the limit drops nothing already queued; Send calls are refused until the drain
    // brings the count below it.
    g_nPendingLimit.store(nLimit, std::memory_order_relaxed);
}

Target::~Target()
{
    // RemoveTarget also ends a capture held by this target, so neither pointer outlives the
    // object.
    RemoveTarget(this);
}

// The default answer 1 passes the event on to the next target; an override returns 0 to consume
// it.
int Target::OnKey(const KeyData&)
{
    return 1;
}

int Target::OnMouse(const MouseData&)
{
    return 1;
}

int Target::OnSystem(const SystemData&)
{
    return 1;
}

bool PushKeyEvent(const KeyData& key)
{
    return WriteCounted(KeyEntry(key), INT32_MAX);
}

bool PushMouseEvent(const MouseData& mouse)
{
    return WriteCounted(MouseEntry(mouse), INT32_MAX);
}

bool PushSystemEvent(int32_t nAction, int32_t nValue1, int32_t nValue2)
{
    InputEntry entry;
    entry.m_nKind = kEventSystem;
    entry.m_System = {nAction, nValue1, nValue2};
    // System events are not counted as pending, and the drain does not subtract them. Both sides
    // must change together or the count drifts.
    return WriteEntry(entry);
}

bool SendKeyEvent(int32_t nAction, int32_t nVKey, uint16_t uChar, bool bRepeat, int32_t nTime)
{
    return WriteCounted(KeyEntry({nAction, nVKey, uChar, uint8_t(bRepeat ? 1 : 0), nTime}),
                        g_nPendingLimit.load(std::memory_order_relaxed));
}

bool SendMouseEvent(int32_t nAction, int32_t nX, int32_t nY, int32_t nWheel, int32_t nTime)
{
    // A refused event returns before the button mask changes, so the mask follows only events that
    // entered the ring.
    if (!WriteCounted(MouseEntry({nAction, nX, nY, nWheel, nTime}),
                      g_nPendingLimit.load(std::memory_order_relaxed)))
        return false;
    if (nAction >= 2 && nAction <= 10) {
        // Actions 2 to 10 are three groups of three, one per button. Action 6 gives (6 - 2) / 3 =
        // 1, the right button, with remainder 1, which clears the bit; actions 5 and 7 set it.
        uint32_t uBit = 1u << ((nAction - 2) / 3);
        if ((nAction - 2) % 3 == 1)
            g_uButtons.fetch_and(~uBit);
        else
            g_uButtons.fetch_or(uBit);
    }
    return true;
}

void SetWindowActive(bool bActive)
{
    // A repeated report of the same state stops here, so each change pushes at most one system
    // event.
    if (g_bWindowActive.exchange(bActive) == bActive)
        return;
    if (bActive) {
        PushSystemEvent(2, 0, 0);
    } else {
        // The buttons are dropped at once, but the pressed keys only when the drain reaches action
        // 3, because that map belongs to the script thread.
        g_uButtons.store(0);
        PushSystemEvent(3, 0, 0);
    }
}

bool IsWindowActive()
{
    return g_bWindowActive.load();
}

int32_t GetPendingEventCount()
{
    // Events of the batch being dispatched are still included, since the drain subtracts them at
    // its end.
    return g_inputRing.m_nPending.load(std::memory_order_acquire);
}

void DrainInput()
{
    uint32_t uRead = g_inputRing.m_uRead.load(std::memory_order_relaxed);
    uint32_t uWrite = g_inputRing.m_uWrite.load(std::memory_order_acquire);
    if (uRead == uWrite)
        return;
    // Held through all dispatching: other threads wait to change the list, while handlers on this
    // thread can take the lock again.
    std::lock_guard<std::recursive_mutex> lock(g_TargetLock);
    // The write index is read again after each batch, so events that arrive during dispatch are
    // handled in the same call.
    while (uRead != uWrite) {
        // Dispatched events leave the pending count once per batch: the count then only stays
        // high a little longer, which keeps the cap.
        int32_t nDispatched = 0;
        do {
            const InputEntry entry = g_inputRing.m_Entries[uRead % InputRing::kSize];
            // The entry is copied out before its slot is handed back to the producer.
            g_inputRing.m_uRead.store(++uRead, std::memory_order_release);
            switch (entry.m_nKind) {
            case kEventKey:
                // The key state changes before the dispatch, so a handler that calls GetKeyState
                // sees this event's effect. A release stores 0 rather than erasing the key, so the
                // query need not ask the platform.
                if (entry.m_Key.m_nAction == 2)
                    g_PressedKeys[entry.m_Key.m_nVKey] = 1;
                else if (entry.m_Key.m_nAction == 1)
                    g_PressedKeys[entry.m_Key.m_nVKey] = 0;
                DispatchKey(entry.m_Key);
                ++nDispatched;
                break;
            case kEventMouse:
                DispatchMouse(entry.m_Mouse);
                ++nDispatched;
                break;
            case kEventSystem:
                // Cleared before the targets are called, so it happens even when one of them
                // consumes the event.
                if (entry.m_System.m_nAction == 3)
                    g_PressedKeys.clear();
                DispatchSystem(entry.m_System);
                break;
            default:
                break;
            }
        } while (uRead != uWrite);
        g_inputRing.m_nPending.fetch_sub(nDispatched, std::memory_order_acq_rel);
        uWrite = g_inputRing.m_uWrite.load(std::memory_order_acquire);
    }
}

void AddTarget(Target* pTarget)
{
    std::lock_guard<std::recursive_mutex> lock(g_TargetLock);
    // A target added twice is called twice per event, and RemoveTarget takes out one entry per
    // call.
    g_Targets.push_back(pTarget);
}

void RemoveTarget(Target* pTarget)
{
    // Taking the lock waits for a drain on another thread, so after the return no dispatch there
    // is still inside the target.
    std::lock_guard<std::recursive_mutex> lock(g_TargetLock);
    auto it = std::find(g_Targets.begin(), g_Targets.end(), pTarget);
    if (it != g_Targets.end())
        g_Targets.erase(it);
    if (g_pCapture == pTarget)
        g_pCapture = nullptr;
}

void SetCaptureTarget(Target* pTarget)
{
    std::lock_guard<std::recursive_mutex> lock(g_TargetLock);
    // Null ends the capture. The target need not be in the list, as DispatchMouse calls it
    // directly.
    g_pCapture = pTarget;
}

Target* GetCaptureTarget()
{
    std::lock_guard<std::recursive_mutex> lock(g_TargetLock);
    return g_pCapture;
}

void ResetTerminal()
{
    {
        std::lock_guard<std::recursive_mutex> lock(g_TargetLock);
        g_Targets.clear();
        g_pCapture = nullptr;
    }
    // Set without SetWindowActive, so no system event is pushed and the button mask stays as it
    // is.
    g_bWindowActive.store(false);
}

void SetScriptThread(uint32_t uThreadId)
{
    g_uScriptThread.store(uThreadId);
}

bool IsScriptThread()
{
    return PLAT::GetCurrentThreadId() == g_uScriptThread.load();
}

int32_t GetKeyState(int32_t nVKey)
{
    // The map has no lock, so other threads go straight to the platform. The map answers 1 for a
    // pressed key and the platform path 0x81; both are nonzero with bit 0 set.
    if (IsScriptThread()) {
        auto it = g_PressedKeys.find(nVKey);
        if (it != g_PressedKeys.end())
            return it->second;
    }
    return PLAT::IsKeyDown(nVKey) ? 0x81 : 0;
}

int32_t GetKeyToggleState(int32_t nVKey)
{
    return PLAT::IsKeyToggled(nVKey) ? 1 : 0;
}

void ClearKeysPressed()
{
    // Must run on the script thread, like the other uses of the map. Afterwards GetKeyState asks
    // the platform until new key events arrive.
    g_PressedKeys.clear();
}

bool IsAnyMouseButtonDown()
{
    return g_uButtons.load() != 0;
}

bool IsLeftMouseButtonDown()
{
    return g_uButtons.load() & 1;
}

bool IsRightMouseButtonDown()
{
    return g_uButtons.load() & 2;
}

bool IsMiddleMouseButtonDown()
{
    return g_uButtons.load() & 4;
}

Point GetMousePos()
{
    // The stored position is not updated while the mouse is outside, or before the first accepted
    // move, so the platform is asked.
    if (g_bMouseOutside.load()) {
        int32_t nX = 0, nY = 0;
        PLAT::GetMouseClientPos(nX, nY);
        return Point(nX, nY);
    }
    return Point(g_nMouseX.load(), g_nMouseY.load());
}

void GetPointNDC(const Point& pt, float& fX, float& fY)
{
    int32_t nW, nH;
    ClientSizeOrDefault(nW, nH);
    // The centre maps to 0 and y grows downwards: in a 1024 x 768 area the point (1024, 0) gives
    // 512 * 2 / 1024 = 1 and -384 * 2 / 768 = -1.
    int32_t nHalfW = nW / 2, nHalfH = nH / 2;
    fX = float(pt.x - nHalfW) * 2.0f / float(nW);
    fY = float(pt.y - nHalfH) * 2.0f / float(nH);
}

void GetMouseNDC(float& fX, float& fY)
{
    GetPointNDC(GetMousePos(), fX, fY);
}

Box GetViewportBox()
{
    Point ptSize = GetClientSize();
    return Box(Point(0, 0), ptSize);
}

Point GetClientSize()
{
    int32_t nW, nH;
    ClientSizeOrDefault(nW, nH);
    return Point(nW, nH);
}

void SetMouseRelative(bool bOn)
{
    if (bOn == (g_nMouseMode.load() == 1))
        return;
    // Moves that arrive before the final mode is stored count neither as a position nor as motion.
    g_nMouseMode.store(2);
    if (bOn) {
        if (!IsCursorHidden())
            RequestInvisibleCursor();
        Point ptSize = GetClientSize();
        RunOnMainThread([ptSize] { PLAT::WarpMouse(ptSize.x / 2, ptSize.y / 2); });
        // Cleared before mode 1 is stored, so motion left from an earlier relative period is not
        // reported as new.
        g_nDeltaX.store(0);
        g_nDeltaY.store(0);
        g_nMouseMode.store(1);
    } else {
        Point pt(g_nMouseX.load(), g_nMouseY.load());
        RunOnMainThread([pt] { PLAT::WarpMouse(pt.x, pt.y); });
        if (!IsCursorHidden())
            RequestApplicationCursor();
        g_nMouseMode.store(0);
    }
}

bool IsMouseRelative()
{
    return g_nMouseMode.load() == 1;
}

int32_t GetMouseMode()
{
    return g_nMouseMode.load();
}

Point TakeMouseDeltaUnscaled()
{
    // Each axis is read and zeroed in one step; motion added meanwhile goes to the next call.
    return Point(g_nDeltaX.exchange(0), g_nDeltaY.exchange(0));
}

void TakeMouseDelta(float& fX, float& fY)
{
    Point ptSize = GetClientSize();
    Point ptDelta = TakeMouseDeltaUnscaled();
    // The unit is half the client size: 256 pixels in a 1024-wide area give 0.5.
    fX = float(ptDelta.x) / float(ptSize.x / 2);
    fY = float(ptDelta.y) / float(ptSize.y / 2);
}

void OnMouseMove(int32_t nX, int32_t nY)
{
    if (!g_bWindowActive.load())
        return;
    // SDL reports leaving on its own; no leave tracking needs asking for.
    g_bMouseOutside.store(false);
    switch (g_nMouseMode.load()) {
    case 0:
        g_nMouseX.store(nX);
        g_nMouseY.store(nY);
        break;
    case 1: {
        Point ptSize = GetClientSize();
        int32_t nCX = ptSize.x / 2, nCY = ptSize.y / 2;
        // The warp back to the centre can itself arrive as a move; the test ignores it, so it adds
        // no motion and causes no further warp. With the centre at (512, 384), a move to (520,
        // 380) adds (8, -4).
        if (nX != nCX || nY != nCY) {
            g_nDeltaX.fetch_add(nX - nCX);
            g_nDeltaY.fetch_add(nY - nCY);
            PLAT::WarpMouse(nCX, nCY);
        }
        break;
    }
    default:
        break;
    }
}

void OnMouseLeave()
{
    g_bMouseOutside.store(true);
}

void RefreshMousePos()
{
    int32_t nX = 0, nY = 0;
    PLAT::GetMouseClientPos(nX, nY);
    // Written in relative mode too, where it changes the spot the pointer returns to when that
    // mode ends.
    g_nMouseX.store(nX);
    g_nMouseY.store(nY);
}

const std::map<std::string, int32_t>& GetKeyNames()
{
    // Built once on the first call; the language makes this initialization thread-safe, and the
    // map is only read afterwards.
    static const std::map<std::string, int32_t> names = [] {
        std::map<std::string, int32_t> m;
        auto Add = [&m](const std::string& sName, int32_t nCode) { m[sName] = nCode; };
        for (int i = 0; i < 26; ++i) {
            // Both cases of a letter share one code, so "c" and "C" give 0x43; the longer names
            // match only in the case written here.
            Add(std::string(1, char('a' + i)), 0x41 + i);
            Add(std::string(1, char('A' + i)), 0x41 + i);
        }
        for (int i = 0; i < 10; ++i)
            Add(std::string(1, char('0' + i)), 0x30 + i);
        for (int i = 0; i < 12; ++i)
            Add("F" + std::to_string(i + 1), 0x70 + i);
        for (int i = 0; i < 10; ++i)
            Add("NUMPAD" + std::to_string(i), 0x60 + i);
        // Several names may share a code, but a name has one code: a repeated name would overwrite
        // the earlier entry.
        static const struct {
            const char* m_szName;
            int32_t m_nCode;
        } fixed[] = {
            {"LBUTTON", 0x01}, {"RBUTTON", 0x02}, {"MBUTTON", 0x04}, {"BACKSPACE", 0x08},
            {"TAB", 0x09}, {"RETURN", 0x0D}, {"ENTER", 0x0D}, {"SHIFT", 0x10}, {"CONTROL", 0x11},
            {"ALT", 0x12}, {"PAUSE", 0x13}, {"CAPITAL", 0x14}, {"CAPSLOCK", 0x14}, {"ESC", 0x1B},
            {"SPACE", 0x20}, {" ", 0x20}, {"PAGEUP", 0x21}, {"PAGEDOWN", 0x22}, {"END", 0x23},
            {"HOME", 0x24}, {"LEFT", 0x25}, {"UP", 0x26}, {"RIGHT", 0x27}, {"DOWN", 0x28},
            {"SNAPSHOT", 0x2C}, {"INSERT", 0x2D}, {"DELETE", 0x2E}, {"LWIN", 0x5B},
            {"NUMPAD*", 0x6A}, {"MULTIPLY", 0x6A}, {"NUMPAD+", 0x6B}, {"ADD", 0x6B},
            {"NUMPADENTER", 0x6C}, {"SEPARATOR", 0x6C}, {"NUMPAD-", 0x6D}, {"SUBTRACT", 0x6D},
            {"NUMPAD.", 0x6E}, {"DECIMAL", 0x6E}, {"NUMPAD/", 0x6F}, {"DIVIDE", 0x6F},
            {"NUMLOCK", 0x90}, {"SCROLL", 0x91}, {"LSHIFT", 0xA0}, {"RSHIFT", 0xA1},
            {"LCTRL", 0xA2}, {"LCONTROL", 0xA2}, {"RCTRL", 0xA3}, {"RCONTROL", 0xA3},
            {"LALT", 0xA4}, {"RALT", 0xA5},
            {"MINUS", 0xBD}, {"_", 0xBD}, {"-", 0xBD},
            {"EQUALS", 0xBB}, {"PLUS", 0xBB}, {"+", 0xBB}, {"=", 0xBB},
            {"OPENSQ", 0xDB}, {"{", 0xDB}, {"[", 0xDB},
            {"CLOSESQ", 0xDD}, {"}", 0xDD}, {"]", 0xDD},
            {"SEMICOLON", 0xBA}, {":", 0xBA}, {";", 0xBA},
            {"TILDE", 0xC0}, {"~", 0xC0},
            {"QUOTE", 0xDE}, {"'", 0xDE}, {"\"", 0xDE},
            {"COMMA", 0xBC}, {"<", 0xBC}, {",", 0xBC},
            {"DOT", 0xBE}, {">", 0xBE}, {".", 0xBE},
            {"SLASH", 0xBF}, {"?", 0xBF}, {"/", 0xBF},
            {"BACKSLASH", 0xDC}, {"|", 0xDC}, {"\\", 0xDC},
        };
        for (const auto& entry : fixed)
            Add(entry.m_szName, entry.m_nCode);
        return m;
    }();
    return names;
}

std::vector<std::string> GetKeyNamesOf(int32_t nVKey)
{
    std::vector<std::string> out;
    // Names come out in the map's string order, so 0x0D gives ENTER, then RETURN. An unknown code
    // gives an empty list.
    for (const auto& [sName, nCode] : GetKeyNames())
        if (nCode == nVKey)
            out.push_back(sName);
    return out;
}

}  // namespace TAV::Terminal
