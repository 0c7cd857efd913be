// The terminal's input side: the input-event ring between the window and the game thread, the input targets and their dispatch, key and mouse state, the key-name table.
#pragma once
#include "Tav/Core/crGeomTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TAV::Terminal {

struct KeyData {
    int32_t m_nAction;     // 0 character, 1 key up, 2 key down
    int32_t m_nVKey;       // Windows virtual-key code; -1 for character events
    uint16_t m_uChar;      // one UTF-16 unit
    uint8_t m_uRepeat;     // 1 for an auto-repeated key-down
    int32_t m_nTime;       // engine milliseconds
};
struct MouseData {
    int32_t m_nAction;     // 0 move, 1 wheel, 2-4 left down/up/double, 5-7 right, 8-10 middle
    int32_t m_nX, m_nY;    // client coordinates
    int32_t m_nWheel;      // signed, wheel events only
    int32_t m_nTime;       // engine milliseconds
};
struct SystemData {
    int32_t m_nAction;     // 0 size, 1 virtual keyboard, 2 activate, 3 deactivate, 4 minimise
    int32_t m_nValue1, m_nValue2;
};

enum : int32_t { kEventKey = 0, kEventMouse = 1, kEventSystem = 3 };

struct InputEntry {
    int32_t m_nKind;
    union {
        KeyData m_Key;
        MouseData m_Mouse;
        SystemData m_System;
    };
};

// 64 entries, one producer (the main thread) and one consumer (the game thread): the producer
// writes an entry before publishing the write count (release), the consumer copies an entry out
// before publishing the read count. The counts run freely (unsigned wrap-around, a multiple of
// 64) and index the entries modulo 64; the ring is full when 63 entries wait. Each shared
// counter has a cache line of its own so the two threads do not contend for one line.
struct InputRing {
    static constexpr uint32_t kSize = 64;
    InputEntry m_Entries[kSize];
    alignas(64) std::atomic<uint32_t> m_uWrite{0};
    alignas(64) std::atomic<uint32_t> m_uRead{0};
    // Key and mouse events written and not yet dispatched.
    alignas(64) std::atomic<int32_t> m_nPending{0};
};
extern InputRing g_inputRing;

// Key and mouse events refused beyond this many pending.
inline constexpr int32_t kMaxPendingEvents = 32;
// Benchmarks lift the cap to measure the ring alone; the default is kMaxPendingEvents.
void SetPendingEventLimit(int32_t nLimit);

// An input target. Handlers answer 0 when they consumed the event, 1 to pass it on; the base
// handlers pass everything on. The destructor removes the target from the target list.
class Target {
public:
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    virtual ~Target();
    virtual int OnKey(const KeyData& key);
    virtual int OnMouse(const MouseData& mouse);
    virtual int OnSystem(const SystemData& sys);
};

// Producers (main thread). False when the event was refused (cap) or dropped (ring full).
bool PushKeyEvent(const KeyData& key);
bool PushMouseEvent(const MouseData& mouse);
bool PushSystemEvent(int32_t nAction, int32_t nValue1, int32_t nValue2);
// The window procedure's producers: apply the cap of pending key and mouse events; the mouse
// one also keeps the button flags for accepted button events.
bool SendKeyEvent(int32_t nAction, int32_t nVKey, uint16_t uChar, bool bRepeat, int32_t nTime);
bool SendMouseEvent(int32_t nAction, int32_t nX, int32_t nY, int32_t nWheel, int32_t nTime);
// Stores the flag; a change pushes system event 2 (activate) or 3 (deactivate, which also
// clears the button flags at once).
void SetWindowActive(bool bActive);
bool IsWindowActive();
int32_t GetPendingEventCount();

// Consumer (game thread, script lock held): offers every waiting event to the targets.
void DrainInput();

// Target list, under its own lock. Dispatch holds the lock while handlers run.
void AddTarget(Target* pTarget);
void RemoveTarget(Target* pTarget);
void SetCaptureTarget(Target* pTarget);  // null clears
Target* GetCaptureTarget();
// Empties the target list and clears the window-active flag (window creation).
void ResetTerminal();

// The script thread (whose pressed-key set answers key queries); set by the script start-up.
void SetScriptThread(uint32_t uThreadId);
bool IsScriptThread();
// Low byte bit 0 set when the key is down: the pressed-key set on the script thread for a key it
// holds, otherwise the system state.
int32_t GetKeyState(int32_t nVKey);
// Bit 0 = the system's toggle state (caps lock and the like).
int32_t GetKeyToggleState(int32_t nVKey);
void ClearKeysPressed();

// Mouse-button flags (bit 0 left, 1 right, 2 middle).
bool IsAnyMouseButtonDown();
bool IsLeftMouseButtonDown();
bool IsRightMouseButtonDown();
bool IsMiddleMouseButtonDown();

// Client coordinates; the system's position while the mouse is outside the window.
Point GetMousePos();
// The mouse (or pt) as normalised device coordinates of the client area (1024 x 768 when the
// client width is 0).
void GetMouseNDC(float& fX, float& fY);
void GetPointNDC(const Point& pt, float& fX, float& fY);
Box GetViewportBox();
Point GetClientSize();
// Relative mouse mode: the cursor is held at the client centre and movement accumulates.
void SetMouseRelative(bool bOn);
bool IsMouseRelative();
// The accumulated movement divided by half the client size, then cleared.
void TakeMouseDelta(float& fX, float& fY);
Point TakeMouseDeltaUnscaled();
// 0 normal, 1 relative, 2 switching.
int32_t GetMouseMode();

// The window procedure's mouse side (main thread).
void OnMouseMove(int32_t nX, int32_t nY);  // only while the window is active
void OnMouseLeave();
void RefreshMousePos();                    // tracked position from the system cursor

// Key names to virtual-key codes (167 names), built on first use.
const std::map<std::string, int32_t>& GetKeyNames();
std::vector<std::string> GetKeyNamesOf(int32_t nVKey);

}  // namespace TAV::Terminal
