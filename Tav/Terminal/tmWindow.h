// The terminal's window side: the one game window, its message pump, windowed and fullscreen modes, the monitors and their display modes, gamma ramps, the quit request, main-thread calls and video memory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace TAV::Terminal {

// What window creation reads of the configuration: the client size (config.Width x
// config.Height), the style (config.IsFullscreen) and the title (the display name). The engine
// installs the source at start-up; without one the window is windowed, untitled and minimal.
struct WindowSettings {
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    bool m_bFullscreen = false;
    std::string m_sTitle;
};
using WindowSettingsSource = void (*)(WindowSettings& settings);
void SetWindowSettingsSource(WindowSettingsSource pSource);
// The renderer's "device reset pending" query; the size event waits while it answers true.
using DeviceResetQuery = bool (*)();
void SetDeviceResetQuery(DeviceResetQuery pQuery);

// The client area is never smaller than this.
inline constexpr int32_t kMinClientWidth = 1024;
inline constexpr int32_t kMinClientHeight = 720;
// Milliseconds between the last size change and the one size event.
inline constexpr uint32_t kResizeDebounceMs = 200;

// Main thread. False when the monitor index is not below the monitor count, a window exists, or
// the system refuses the window.
bool CreateWindow(int32_t nMonitor);
// Why the last CreateWindow failed, in the system's words ("" after one that succeeded).
const std::string& GetWindowError();
void DestroyWindow();
bool HasWindow();
// Turns waiting window events into input events; false when a quit was taken (the render loop
// then ends). Also serves the calls queued for the main thread.
bool PumpMessages();
// Fullscreen at nWidth x nHeight (0: the desktop size) and nRefresh (0: any), or windowed with
// that client size centred in the monitor's work area. False when the system refuses the mode
// change; the recorded mode and flags then stay as they were.
bool SetWindowMode(int32_t nWidth, int32_t nHeight, bool bFullscreen, int32_t nRefresh);

bool IsWindowVisible();  // a window exists and is not minimised
bool IsFullscreen();
int32_t GetFullscreenRefresh();  // 0 when windowed
int32_t GetCurrentMonitor();

// Monitors: up to 4, the primary (the one at (0, 0)) first; built on first use.
int32_t GetMonitorCount();
// The n-th 32-bit mode (the last when n is out of range); false for an unknown monitor or one
// without 32-bit modes.
bool GetVideoModes(int32_t nMonitor, int32_t nMode, int32_t& nWidth, int32_t& nHeight, int32_t& nRefresh);
// Counted once per monitor, then cached; 0 for an unknown monitor.
int32_t GetVideoModeCount(int32_t nMonitor);
bool GetCurrentVideoMode(int32_t nMonitor, int32_t& nWidth, int32_t& nHeight, int32_t& nRefresh);
// The display device name of a monitor (at most 31 characters); "" for an unknown monitor.
std::string GetMonitorDeviceName(int32_t nMonitor);
// The adapter driving the monitor (negative: the current one): vendor and device id and its
// description (at most 255 characters). False, with both ids 0, when none is known.
bool GetMonitorDisplayDevice(int32_t nMonitor, uint32_t& uVendor, uint32_t& uDevice, std::string& sDescription);
// Reads "PCI\VEN_vvvv&DEV_dddd...": the vendor from positions 8-11, the device from 17-20,
// hexadecimal in either case. False (ids untouched) when the text is shorter or a digit is bad.
bool ParseHardwareId(const char* szHardwareId, uint32_t& uVendor, uint32_t& uDevice);

// Megabytes of video memory of the adapter behind a monitor; 0 when the index is not below the
// monitor count or nothing is known.
int32_t GetVideoMemory(int32_t nMonitor);
int32_t GetVideoMemory(const char* szDeviceName);
// The two queries of the Windows design: DirectDraw does not exist here (always 0); the second
// reads the adapter's video memory from the system (0 when it does not tell).
int32_t GetVideoMemoryDirectDraw(const char* szDeviceName);
int32_t GetVideoMemoryWMI(const char* szDeviceName);

// Gamma ramps: red, green and blue, 256 entries each. The device applies them.
struct GammaRamp {
    uint16_t m_Values[3][256];
};
// Identity (entry i = i * 257) unless the red entry 255 is already non-zero.
void InitGammaRamp(GammaRamp& ramp);
// Copies the values into the fullscreen ramp; null resets the windowed ramp to the identity.
void SetFullscreenGammaRamp(const GammaRamp* pRamp);
GammaRamp& GetWindowedGammaRamp();
GammaRamp& GetFullscreenGammaRamp();

// The accessibility shortcut keys: nothing to save or restore on this system.
void SetAccessibilityKeys(bool bRestore);
// Any thread: restores the accessibility keys and asks the next pump to end the loop.
void RequestQuit();
bool IsQuitRequested();
// Drops a request no pump served: one made after the loop it asked to end had stopped.
void ClearQuitRequest();

// Video calls run on the thread that created the window. Calls from other threads are queued
// and served by the next pump; without a window, or on that thread, they run at once.
void RunOnMainThread(std::function<void()> fnCall);
// The same, returning after the call ran.
void RunOnMainThreadAndWait(const std::function<void()>& fnCall);
bool IsMainThread();

}  // namespace TAV::Terminal
