// The game window over SDL2: its events in the engine's terms (Windows virtual-key codes, client coordinates), displays and their modes, mouse, keyboard state, cursors, the clipboard and the display adapter's identity.
#pragma once
#include <cstdint>
#include <string>

namespace PLAT {

// Video calls belong to the thread that called InitVideo (the main thread).
// Starts SDL's video subsystem; false when no display can be opened (the reason in pErr). SDL's
// drivers that show nothing ("offscreen", "dummy") are refused unless SDL_VIDEODRIVER names one.
bool InitVideo(std::string* pErr = nullptr);
// The display server the video subsystem connects to, as the environment names it ("" when none
// is named).
std::string GetDisplayServer();
// Stops the video subsystem when InitVideo started it (after a lost display only the window goes).
void DoneVideo();
// True once the connection to the display server broke (the server went away): an X call met
// the break, or a connection the window layer keeps to the server only to watch it shows the
// server's end closed. The window layer's X error handlers keep Xlib from ending the process
// where the call that met the break can return: that call fails, later video calls fail quietly
// (the mode changes, which would wait for the server's answer, refuse), PollWindowMessages takes
// a quit at every call and DestroyGameWindow only forgets the window. A break met before the
// window exists, or a fault inside a DriverCallScope once the display is lost, ends the process
// through the display-lost exit.
bool IsDisplayLost();
// What ends the process when the display's connection breaks where the failing call cannot
// return: called on the thread that met the break, it reports what it must and returns the exit
// status; the process then ends at once (buffered output flushed, no exit handlers run, since
// the other threads still run). Without one Xlib ends the process.
using DisplayLostExit = int (*)();
void SetDisplayLostExit(DisplayLostExit pExit);
// Marks the calling thread as inside calls of the OpenGL driver that talk to the display server
// (choosing the window's visual, making a context current, drawing to the window's framebuffer,
// swapping): the driver's own requests read the replies a broken connection never gives, and a
// fault there once the display is lost ends the process through the display-lost exit.
class DriverCallScope {
public:
    DriverCallScope();
    ~DriverCallScope();
    DriverCallScope(const DriverCallScope&) = delete;
    DriverCallScope& operator=(const DriverCallScope&) = delete;
};
// Milliseconds of SDL's clock, the clock of event time stamps.
uint32_t GetVideoTicks();

enum class WindowEventKind : int32_t {
    Quit,          // window closed or the application asked to quit
    KeyDown,
    KeyUp,
    Char,          // one UTF-16 unit of typed text
    MouseMove,
    ButtonDown,
    ButtonUp,
    ButtonDouble,  // the second press of a double click
    Wheel,
    MouseLeave,
    Activate,      // keyboard focus gained
    Deactivate,    // keyboard focus lost
    Minimize,
    Resize,        // size changed, restored or maximised
};

struct WindowMessage {
    WindowEventKind m_eKind = WindowEventKind::Quit;
    int32_t m_nVKey = 0;      // key events: Windows virtual-key code
    uint16_t m_uChar = 0;     // key events: the layout's unshifted character (letters upper case,
                              // 0 when none); Char: the UTF-16 unit
    bool m_bRepeat = false;   // KeyDown: auto-repeat of a key already down
    int32_t m_nButton = 0;    // button events: 0 left, 1 right, 2 middle
    int32_t m_nX = 0;         // mouse events: client coordinates
    int32_t m_nY = 0;
    int32_t m_nWheel = 0;     // Wheel: signed delta, 120 per notch
    uint32_t m_uTime = 0;     // GetVideoTicks milliseconds
};

// Creates the one window, visible, at the default position, with a client area of
// nWidth x nHeight and the minimum client size nMinWidth x nMinHeight; borderless when
// bFullscreen. Disables the screen saver while the window exists. False when a window exists or
// SDL refuses (the reason in pErr).
bool CreateGameWindow(const char* szTitle, int32_t nWidth, int32_t nHeight, bool bFullscreen,
                      int32_t nMinWidth, int32_t nMinHeight, std::string* pErr = nullptr);
void DestroyGameWindow();
bool HasGameWindow();
void GetClientSize(int32_t& nWidth, int32_t& nHeight);  // 0 x 0 without a window
bool IsWindowMinimized();
// Fills the window's surface black and shows it (the frame of a renderer that draws nothing).
// False without a window or when SDL refuses the surface.
bool PresentBlackFrame();
void RaiseGameWindow();
// The display the window is on; 0 without a window.
int32_t GetWindowDisplay();
// The window as the platform's graphics-context calls take it: an opaque handle for the render
// devices, which only hand it back. Null without a window.
struct NativeWindow;
NativeWindow* GetNativeWindow();

using WindowMessageSink = void (*)(const WindowMessage& msg, void* pContext);
// Hands every waiting event to pSink in order; one text event gives one Char per UTF-16 unit
// (none while Alt is down). Returns false as soon as a quit is taken; later events stay queued.
// After a lost display every call is a quit.
bool PollWindowMessages(WindowMessageSink pSink, void* pContext);
// Queues a quit, which the next PollWindowMessages takes.
void PostQuit();
// Queues a raw SDL event built from the message, for tests that drive the pump without a user.
// Quit, Resize (with nX x nY as the new size), KeyDown/KeyUp (by virtual key), MouseMove, the
// button events, Wheel (whole notches of 120) and Char (one BMP unit) are supported; false
// otherwise or when SDL refuses.
bool InjectWindowMessage(const WindowMessage& msg);

// Mouse. The position relative to the window's client area, also outside it.
void GetMouseClientPos(int32_t& nX, int32_t& nY);
bool IsMouseInClient();
void WarpMouse(int32_t nX, int32_t nY);
void CaptureMouse(bool bCapture);
// Confines the mouse to the window (the fullscreen cursor clip).
void SetMouseGrab(bool bGrab);

// Keyboard state by virtual key (generic and left/right modifier codes, mouse buttons 1, 2, 4).
bool IsKeyDown(int32_t nVKey);
// Caps lock (0x14), num lock (0x90) and scroll lock (0x91); false for any other key.
bool IsKeyToggled(int32_t nVKey);

// Displays, in SDL's order.
struct DisplayRect {
    int32_t m_nX = 0, m_nY = 0, m_nWidth = 0, m_nHeight = 0;
};
struct DisplayMode {
    int32_t m_nWidth = 0, m_nHeight = 0, m_nRefresh = 0;
    int32_t m_nBytesPerPixel = 0;
};
int32_t GetDisplayCount();
bool GetDisplayBounds(int32_t nDisplay, DisplayRect& rect);
bool GetDisplayUsableBounds(int32_t nDisplay, DisplayRect& rect);
const char* GetDisplayName(int32_t nDisplay);  // "" when unknown
int32_t GetDisplayModeCount(int32_t nDisplay);
bool GetDisplayMode(int32_t nDisplay, int32_t nIndex, DisplayMode& mode);
bool GetCurrentDisplayMode(int32_t nDisplay, DisplayMode& mode);
// Fullscreen at the display mode closest to the request (refresh 0: any) on the window's
// display; false when SDL refuses either step.
bool SetWindowFullscreen(int32_t nWidth, int32_t nHeight, int32_t nRefresh);
// Leaves fullscreen and places the client area nWidth x nHeight at (nX, nY), with a border.
bool SetWindowWindowed(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight);
// Places a borderless window over the rectangle.
void PlaceWindow(const DisplayRect& rect);
// The decoration around the client area (0 each when unknown, e.g. before the window shows).
void GetWindowBorders(int32_t& nTop, int32_t& nLeft, int32_t& nBottom, int32_t& nRight);

// Cursors. Pixels are 32-bit 0xAARRGGBB values, rows top to bottom, uPitch bytes apart.
// Null when SDL refuses; free with FreeCursor.
void* CreateColorCursor(int32_t nHotX, int32_t nHotY, int32_t nWidth, int32_t nHeight,
                        uint32_t uPitch, const void* pPixels);
void FreeCursor(void* pCursor);
void SetCursor(void* pCursor);
// The cursor the window shows: the size and hot spot of the one SetCursor applied last. False
// until a cursor made by CreateColorCursor was set (or after that cursor was freed).
struct CursorInfo {
    int32_t nHotX = 0, nHotY = 0, nWidth = 0, nHeight = 0;
};
bool GetShownCursor(CursorInfo& info);

// Clipboard text in UTF-8. Reading gives "" when there is no text.
std::string GetClipboardText();
bool SetClipboardText(const char* szText);

// The first display adapter under /sys/class/drm: its hardware id written as
// "PCI\VEN_vvvv&DEV_dddd", its driver name as description, and its video memory in megabytes
// (mem_info_vram_total; 0 when the driver does not tell). False when no adapter is found.
struct DisplayAdapter {
    std::string m_sHardwareId;
    std::string m_sDescription;
    uint32_t m_uVideoMemoryMB = 0;
};
bool GetDisplayAdapter(DisplayAdapter& adapter);
// The same from another sysfs root (tests).
bool GetDisplayAdapter(const char* szDrmFolder, DisplayAdapter& adapter);

}  // namespace PLAT
