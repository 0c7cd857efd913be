// The game window over SDL2: event translation to virtual keys, displays, mouse, cursors, clipboard, the X error handlers and the sysfs adapter query.
#include "Platform/PlatformWindow.h"

#include "Platform/PlatformSignals.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

namespace PLAT {

namespace {

SDL_Window* g_pWindow = nullptr;
bool g_bVideoStarted = false;
// Set by whichever thread's X call met the broken connection, or by a look at the watching
// connection; read by the pump.
std::atomic<bool> g_bDisplayLost{false};
// The window's connection and a connection of our own to the same server that only watches it
// (no request is ever sent on it, so it ends only when the server drops it); both have our exit
// handler. The watching connection's socket, -1 when there is none.
std::atomic<Display*> g_pWindowDisplay{nullptr};
std::atomic<Display*> g_pWatchDisplay{nullptr};
std::atomic<int> g_nWatchSocket{-1};
std::atomic<DisplayLostExit> g_pDisplayLostExit{nullptr};
// How many driver-call scopes the calling thread is inside, and the fault prelude the outermost
// one replaced.
thread_local int t_nDriverCalls = 0;
thread_local FaultPrelude t_pOuterPrelude = nullptr;

// Ends the process through what the game installed; returns without one.
void EndForLostDisplay()
{
    if (DisplayLostExit pExit = g_pDisplayLostExit.load()) {
        const int nStatus = pExit();
        std::fflush(nullptr);
        _exit(nStatus);
    }
}

// The driver's own requests go over xcb, which calls no Xlib handler when the connection breaks:
// the driver reads the reply it never got and faults. With the server gone that is the lost
// display, not a fault of the game's.
void OnDriverFault()
{
    if (IsDisplayLost())
        EndForLostDisplay();
}

// A broken connection met on a connection with our exit handler: the failing call returns (Xlib
// calls the exit handler next, which returns too, and every later call on that display fails at
// once). On any other connection returning would reach Xlib's exit() under the running threads:
// the process ends here.
int OnXIOError(Display* pDisplay)
{
    g_bDisplayLost.store(true);
    if (pDisplay != g_pWindowDisplay.load() && pDisplay != g_pWatchDisplay.load())
        EndForLostDisplay();
    return 0;
}

void OnXIOErrorExit(Display*, void*)
{
    g_bDisplayLost.store(true);
}

// A failed request (a window the server already dropped, say) leaves the connection usable: one
// line on standard error, and the caller goes on.
int OnXError(Display* pDisplay, XErrorEvent* pEvent)
{
    char szText[256] = "";
    XGetErrorText(pDisplay, pEvent->error_code, szText, sizeof(szText));
    std::fprintf(stderr, "X error: %s (request %d.%d)\n", szText, int(pEvent->request_code),
                 int(pEvent->minor_code));
    return 0;
}

bool IsX11Driver()
{
    const char* szDriver = SDL_GetCurrentVideoDriver();
    return szDriver && std::strcmp(szDriver, "x11") == 0;
}

// SDL falls back to drivers that show nothing when no display answers: a game there would run
// unseen and never be asked to end. They serve only when asked for by name.
bool IsUnseenDriverUnasked()
{
    const char* szDriver = SDL_GetCurrentVideoDriver();
    if (!szDriver || (std::strcmp(szDriver, "offscreen") != 0 && std::strcmp(szDriver, "dummy") != 0))
        return false;
    const char* szAsked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return !szAsked || !*szAsked;
}

// The server SDL connected to, as SDL names it: DISPLAY, or ":0" when that is unset.
void WatchServer()
{
    const char* szDisplay = std::getenv("DISPLAY");
    Display* pDisplay = XOpenDisplay(szDisplay && *szDisplay ? szDisplay : ":0");
    if (!pDisplay)
        return;
    XSetIOErrorExitHandler(pDisplay, OnXIOErrorExit, nullptr);
    g_pWatchDisplay.store(pDisplay);
    g_nWatchSocket.store(ConnectionNumber(pDisplay));
}

// The exit handler belongs to one connection: the window's, which SDL only names through the
// window. Until it is set a break met on it ends the process through the display-lost exit.
void GuardWindowDisplay()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(g_pWindow, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        XSetIOErrorExitHandler(info.info.x11.display, OnXIOErrorExit, nullptr);
        g_pWindowDisplay.store(info.info.x11.display);
    }
}

struct ScancodeKey {
    SDL_Scancode m_eScancode;
    int32_t m_nVKey;
};

// Keys whose virtual key is not a run of letters, digits or function keys. Modifiers report
// their generic code in events, as WM_KEYDOWN does; the left/right codes serve the state queries.
const ScancodeKey g_ScancodeKeys[] = {
    {SDL_SCANCODE_RETURN, 0x0D}, {SDL_SCANCODE_ESCAPE, 0x1B}, {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09}, {SDL_SCANCODE_SPACE, 0x20}, {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB}, {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_BACKSLASH, 0xDC}, {SDL_SCANCODE_NONUSHASH, 0xDC}, {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0xDE}, {SDL_SCANCODE_GRAVE, 0xC0}, {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_PERIOD, 0xBE}, {SDL_SCANCODE_SLASH, 0xBF}, {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C}, {SDL_SCANCODE_SCROLLLOCK, 0x91}, {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, 0x2D}, {SDL_SCANCODE_HOME, 0x24}, {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E}, {SDL_SCANCODE_END, 0x23}, {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_RIGHT, 0x27}, {SDL_SCANCODE_LEFT, 0x25}, {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_UP, 0x26}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x90}, {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A}, {SDL_SCANCODE_KP_MINUS, 0x6D}, {SDL_SCANCODE_KP_PLUS, 0x6B},
    // Windows reports the keypad's Enter as VK_RETURN; its separator key is the keypad comma.
    {SDL_SCANCODE_KP_ENTER, 0x0D}, {SDL_SCANCODE_KP_COMMA, 0x6C}, {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_KP_0, 0x60}, {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_LCTRL, 0x11}, {SDL_SCANCODE_RCTRL, 0x11}, {SDL_SCANCODE_LSHIFT, 0x10},
    {SDL_SCANCODE_RSHIFT, 0x10}, {SDL_SCANCODE_LALT, 0x12}, {SDL_SCANCODE_RALT, 0x12},
    {SDL_SCANCODE_LGUI, 0x5B}, {SDL_SCANCODE_RGUI, 0x5C},
};

// Left/right codes of the state queries.
const ScancodeKey g_SidedKeys[] = {
    {SDL_SCANCODE_LSHIFT, 0xA0}, {SDL_SCANCODE_RSHIFT, 0xA1}, {SDL_SCANCODE_LCTRL, 0xA2},
    {SDL_SCANCODE_RCTRL, 0xA3}, {SDL_SCANCODE_LALT, 0xA4}, {SDL_SCANCODE_RALT, 0xA5},
};

int32_t ScancodeToVKey(SDL_Scancode eCode)
{
    if (eCode >= SDL_SCANCODE_A && eCode <= SDL_SCANCODE_Z)
        return 0x41 + (eCode - SDL_SCANCODE_A);
    if (eCode >= SDL_SCANCODE_1 && eCode <= SDL_SCANCODE_9)
        return 0x31 + (eCode - SDL_SCANCODE_1);
    if (eCode == SDL_SCANCODE_0)
        return 0x30;
    if (eCode >= SDL_SCANCODE_F1 && eCode <= SDL_SCANCODE_F12)
        return 0x70 + (eCode - SDL_SCANCODE_F1);
    if (eCode >= SDL_SCANCODE_KP_1 && eCode <= SDL_SCANCODE_KP_9)
        return 0x61 + (eCode - SDL_SCANCODE_KP_1);
    for (const ScancodeKey& key : g_ScancodeKeys)
        if (key.m_eScancode == eCode)
            return key.m_nVKey;
    return 0;
}

// The scancodes of a virtual key (both sides of a generic modifier); the count written.
int FindScancodes(int32_t nVKey, SDL_Scancode* pOut)
{
    int n = 0;
    for (const ScancodeKey& key : g_SidedKeys)
        if (key.m_nVKey == nVKey)
            pOut[n++] = key.m_eScancode;
    if (n)
        return n;
    for (int i = 0; i < SDL_NUM_SCANCODES && n < 4; ++i)
        if (ScancodeToVKey(SDL_Scancode(i)) == nVKey)
            pOut[n++] = SDL_Scancode(i);
    return n;
}

// The scan codes of each virtual key, found once: the mapping does not depend on the layout, and
// a key-state read walking every scan code cost more than what the callers did with the answer.
struct VKeyScancodes {
    VKeyScancodes()
    {
        for (int32_t nVKey = 0; nVKey < 256; ++nVKey)
            m_anCount[nVKey] = uint8_t(FindScancodes(nVKey, m_aCodes[nVKey]));
    }
    SDL_Scancode m_aCodes[256][4] = {};
    uint8_t m_anCount[256] = {};
};

int VKeyToScancodes(int32_t nVKey, SDL_Scancode* pOut)
{
    if (nVKey < 0 || nVKey >= 256)
        return FindScancodes(nVKey, pOut);
    static const VKeyScancodes s_table;
    const int n = s_table.m_anCount[nVKey];
    for (int i = 0; i < n; ++i)
        pOut[i] = s_table.m_aCodes[nVKey][i];
    return n;
}

// MapVirtualKey's unshifted character: the layout's key as a character, letters upper case.
uint16_t UnshiftedChar(SDL_Scancode eCode)
{
    SDL_Keycode nKey = SDL_GetKeyFromScancode(eCode);
    if (nKey <= 0 || nKey >= 0x10000 || nKey == SDLK_DELETE)
        return 0;
    if (nKey >= 'a' && nKey <= 'z')
        nKey -= 'a' - 'A';
    return uint16_t(nKey);
}

int32_t ButtonIndex(uint8_t uButton)
{
    switch (uButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

void SendTextUnits(const char* szText, uint32_t uTime, WindowMessageSink pSink, void* pContext)
{
    // UTF-8 to UTF-16 units; a malformed byte becomes U+FFFD.
    const auto* p = reinterpret_cast<const unsigned char*>(szText);
    while (*p) {
        uint32_t uCode = 0xFFFD;
        int nMore = 0;
        if (*p < 0x80) uCode = *p, nMore = 0;
        else if ((*p & 0xE0) == 0xC0) uCode = *p & 0x1F, nMore = 1;
        else if ((*p & 0xF0) == 0xE0) uCode = *p & 0x0F, nMore = 2;
        else if ((*p & 0xF8) == 0xF0) uCode = *p & 0x07, nMore = 3;
        ++p;
        for (int i = 0; i < nMore; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                uCode = 0xFFFD;
                break;
            }
            uCode = (uCode << 6) | (*p & 0x3F);
        }
        WindowMessage msg;
        msg.m_eKind = WindowEventKind::Char;
        msg.m_uTime = uTime;
        if (uCode >= 0x10000 && uCode <= 0x10FFFF) {
            uCode -= 0x10000;
            msg.m_uChar = uint16_t(0xD800 + (uCode >> 10));
            pSink(msg, pContext);
            msg.m_uChar = uint16_t(0xDC00 + (uCode & 0x3FF));
        } else {
            msg.m_uChar = uint16_t(uCode > 0xFFFF ? 0xFFFD : uCode);
        }
        pSink(msg, pContext);
    }
}

// False when the event ends the pump.
bool Translate(const SDL_Event& ev, WindowMessageSink pSink, void* pContext)
{
    WindowMessage msg;
    msg.m_uTime = ev.common.timestamp;
    switch (ev.type) {
    case SDL_QUIT:
        return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        msg.m_eKind = ev.type == SDL_KEYDOWN ? WindowEventKind::KeyDown : WindowEventKind::KeyUp;
        msg.m_nVKey = ScancodeToVKey(ev.key.keysym.scancode);
        if (!msg.m_nVKey)
            return true;
        msg.m_uChar = UnshiftedChar(ev.key.keysym.scancode);
        msg.m_bRepeat = ev.type == SDL_KEYDOWN && ev.key.repeat;
        break;
    case SDL_TEXTINPUT:
        // Alt+key is a system character on Windows, which the pump drops.
        if (!(SDL_GetModState() & KMOD_ALT))
            SendTextUnits(ev.text.text, msg.m_uTime, pSink, pContext);
        return true;
    case SDL_MOUSEMOTION:
        msg.m_eKind = WindowEventKind::MouseMove;
        msg.m_nX = ev.motion.x;
        msg.m_nY = ev.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        msg.m_nButton = ButtonIndex(ev.button.button);
        if (msg.m_nButton < 0)
            return true;
        msg.m_eKind = ev.type == SDL_MOUSEBUTTONUP ? WindowEventKind::ButtonUp
                      : ev.button.clicks == 2     ? WindowEventKind::ButtonDouble
                                                  : WindowEventKind::ButtonDown;
        msg.m_nX = ev.button.x;
        msg.m_nY = ev.button.y;
        break;
    case SDL_MOUSEWHEEL:
        if (!ev.wheel.y)
            return true;
        msg.m_eKind = WindowEventKind::Wheel;
        msg.m_nWheel = (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y) * 120;
        msg.m_nX = ev.wheel.mouseX;
        msg.m_nY = ev.wheel.mouseY;
        break;
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return false;
        case SDL_WINDOWEVENT_FOCUS_GAINED: msg.m_eKind = WindowEventKind::Activate; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: msg.m_eKind = WindowEventKind::Deactivate; break;
        case SDL_WINDOWEVENT_MINIMIZED: msg.m_eKind = WindowEventKind::Minimize; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: msg.m_eKind = WindowEventKind::Resize; break;
        case SDL_WINDOWEVENT_LEAVE: msg.m_eKind = WindowEventKind::MouseLeave; break;
        default: return true;
        }
        break;
    default:
        return true;
    }
    pSink(msg, pContext);
    return true;
}

std::string ReadLine(const std::string& sPath)
{
    std::ifstream in(sPath);
    std::string s;
    std::getline(in, s);
    return s;
}

}  // namespace

bool InitVideo(std::string* pErr)
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    // Before SDL's start-up, whose first requests may already meet a server that is going; Xlib's
    // own handler would end the process without a word of the game's.
    XSetIOErrorHandler(OnXIOError);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (pErr)
            *pErr = SDL_GetError();
        return false;
    }
    if (IsUnseenDriverUnasked()) {
        if (pErr)
            *pErr = std::string("no display answers, and SDL's \"") + SDL_GetCurrentVideoDriver() +
                    "\" video driver shows nothing (SDL_VIDEODRIVER names a driver to use)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    g_bVideoStarted = true;
    if (IsX11Driver()) {
        // After SDL's start-up, which installs a protocol error handler of its own that ends the
        // process.
        XSetErrorHandler(OnXError);
        // A write on a connection the server has closed raises SIGPIPE, whose default ends the
        // process before Xlib sees the error: ignored, the write fails and the I/O error handler
        // marks the display lost. The children the process starts get the default back.
        signal(SIGPIPE, SIG_IGN);
        WatchServer();
    }
    return true;
}

std::string GetDisplayServer()
{
    const char* szDisplay = std::getenv("DISPLAY");
    if (!szDisplay || !*szDisplay)
        szDisplay = std::getenv("WAYLAND_DISPLAY");
    return szDisplay ? szDisplay : "";
}

void DoneVideo()
{
    DestroyGameWindow();
    // SDL's stop closes a second connection of its own, whose break no handler of ours covers:
    // after a lost display the subsystem stays as it is until the process ends.
    // The watching connection's socket number may be reused once it is closed. Closing a broken
    // connection would wait for the server's answer: after a lost display both go with the process.
    const bool bLost = IsDisplayLost();
    g_nWatchSocket.store(-1);
    if (g_bVideoStarted && !bLost) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (Display* pWatch = g_pWatchDisplay.exchange(nullptr))
            XCloseDisplay(pWatch);
    }
    g_pWindowDisplay.store(nullptr);
    g_bVideoStarted = false;
}

bool IsDisplayLost()
{
    if (g_bDisplayLost.load())
        return true;
    // The server's end of the watching connection closes as the server goes: seen here, no X
    // call needs to meet the break (one inside the OpenGL driver would end the process).
    const int nSocket = g_nWatchSocket.load();
    pollfd pfd = {nSocket, POLLRDHUP, 0};
    if (nSocket >= 0 && poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR | POLLRDHUP)))
        g_bDisplayLost.store(true);
    return g_bDisplayLost.load();
}

void SetDisplayLostExit(DisplayLostExit pExit)
{
    g_pDisplayLostExit.store(pExit);
}

DriverCallScope::DriverCallScope()
{
    if (t_nDriverCalls++ == 0)
        t_pOuterPrelude = SetThreadFaultPrelude(OnDriverFault);
}

DriverCallScope::~DriverCallScope()
{
    if (--t_nDriverCalls == 0)
        SetThreadFaultPrelude(t_pOuterPrelude);
}

uint32_t GetVideoTicks()
{
    return SDL_GetTicks();
}

bool CreateGameWindow(const char* szTitle, int32_t nWidth, int32_t nHeight, bool bFullscreen,
                      int32_t nMinWidth, int32_t nMinHeight, std::string* pErr)
{
    if (g_pWindow) {
        if (pErr)
            *pErr = "window exists";
        return false;
    }
    if (!InitVideo(pErr))
        return false;
    // Read when the window picks its visual and when a context is made for it; SDL's video
    // start-up resets them, so they go here, after InitVideo.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 uFlags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL;
    if (bFullscreen)
        uFlags = (uFlags & ~SDL_WINDOW_RESIZABLE) | SDL_WINDOW_BORDERLESS;
    {
        // The window's visual comes from the OpenGL driver.
        DriverCallScope driver;
        g_pWindow = SDL_CreateWindow(szTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, nWidth,
                                     nHeight, uFlags);
    }
    if (!g_pWindow) {
        // Without OpenGL (the dummy driver) the window still serves input and placement.
        g_pWindow = SDL_CreateWindow(szTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     nWidth, nHeight, uFlags & ~SDL_WINDOW_OPENGL);
    }
    if (!g_pWindow) {
        if (pErr)
            *pErr = SDL_GetError();
        return false;
    }
    if (IsX11Driver())
        GuardWindowDisplay();
    SDL_SetWindowMinimumSize(g_pWindow, nMinWidth, nMinHeight);
    SDL_DisableScreenSaver();
    SDL_ShowWindow(g_pWindow);
    SDL_RaiseWindow(g_pWindow);
    SDL_StartTextInput();
    return true;
}

void DestroyGameWindow()
{
    if (!g_pWindow)
        return;
    // SDL hides a window before destroying it and waits for the server to confirm, which a lost
    // server never does: the window is only forgotten then.
    if (IsDisplayLost()) {
        g_pWindow = nullptr;
        return;
    }
    SDL_DestroyWindow(g_pWindow);
    g_pWindow = nullptr;
    SDL_EnableScreenSaver();
}

bool HasGameWindow()
{
    return g_pWindow != nullptr;
}

NativeWindow* GetNativeWindow()
{
    // The handle is the SDL window itself; the platform's context code casts it back.
    return reinterpret_cast<NativeWindow*>(g_pWindow);
}

void GetClientSize(int32_t& nWidth, int32_t& nHeight)
{
    nWidth = nHeight = 0;
    if (g_pWindow && !IsWindowMinimized())
        SDL_GetWindowSize(g_pWindow, &nWidth, &nHeight);
}

bool IsWindowMinimized()
{
    return g_pWindow && (SDL_GetWindowFlags(g_pWindow) & SDL_WINDOW_MINIMIZED);
}

bool PresentBlackFrame()
{
    if (!g_pWindow)
        return false;
    SDL_Surface* pSurface = SDL_GetWindowSurface(g_pWindow);
    if (!pSurface)
        return false;
    SDL_FillRect(pSurface, nullptr, SDL_MapRGB(pSurface->format, 0, 0, 0));
    return SDL_UpdateWindowSurface(g_pWindow) == 0;
}

void RaiseGameWindow()
{
    if (g_pWindow)
        SDL_RaiseWindow(g_pWindow);
}

int32_t GetWindowDisplay()
{
    int n = g_pWindow ? SDL_GetWindowDisplayIndex(g_pWindow) : 0;
    return n < 0 ? 0 : n;
}

bool PollWindowMessages(WindowMessageSink pSink, void* pContext)
{
    if (IsDisplayLost())
        return false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
        if (!Translate(ev, pSink, pContext))
            return false;
    return true;
}

void PostQuit()
{
    SDL_Event ev = {};
    ev.type = SDL_QUIT;
    ev.quit.timestamp = SDL_GetTicks();
    SDL_PushEvent(&ev);
}

bool InjectWindowMessage(const WindowMessage& msg)
{
    SDL_Event ev = {};
    Uint32 uWindow = g_pWindow ? SDL_GetWindowID(g_pWindow) : 0;
    switch (msg.m_eKind) {
    case WindowEventKind::Quit:
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = SDL_WINDOWEVENT_CLOSE;
        ev.window.windowID = uWindow;
        break;
    case WindowEventKind::Resize:
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        ev.window.windowID = uWindow;
        ev.window.data1 = msg.m_nX;
        ev.window.data2 = msg.m_nY;
        break;
    case WindowEventKind::KeyDown:
    case WindowEventKind::KeyUp: {
        SDL_Scancode codes[4];
        if (!VKeyToScancodes(msg.m_nVKey, codes))
            return false;
        ev.type = msg.m_eKind == WindowEventKind::KeyDown ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.windowID = uWindow;
        ev.key.state = msg.m_eKind == WindowEventKind::KeyDown ? SDL_PRESSED : SDL_RELEASED;
        ev.key.repeat = msg.m_bRepeat;
        ev.key.keysym.scancode = codes[0];
        ev.key.keysym.sym = SDL_GetKeyFromScancode(codes[0]);
        break;
    }
    case WindowEventKind::MouseMove:
        ev.type = SDL_MOUSEMOTION;
        ev.motion.windowID = uWindow;
        ev.motion.x = msg.m_nX;
        ev.motion.y = msg.m_nY;
        break;
    case WindowEventKind::ButtonDown:
    case WindowEventKind::ButtonDouble:
    case WindowEventKind::ButtonUp: {
        static const uint8_t buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
        if (msg.m_nButton < 0 || msg.m_nButton > 2)
            return false;
        bool bUp = msg.m_eKind == WindowEventKind::ButtonUp;
        ev.type = bUp ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
        ev.button.windowID = uWindow;
        ev.button.button = buttons[msg.m_nButton];
        ev.button.state = bUp ? SDL_RELEASED : SDL_PRESSED;
        ev.button.clicks = msg.m_eKind == WindowEventKind::ButtonDouble ? 2 : 1;
        ev.button.x = msg.m_nX;
        ev.button.y = msg.m_nY;
        break;
    }
    case WindowEventKind::Wheel:
        ev.type = SDL_MOUSEWHEEL;
        ev.wheel.windowID = uWindow;
        ev.wheel.y = msg.m_nWheel / 120;
        ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        ev.wheel.mouseX = msg.m_nX;
        ev.wheel.mouseY = msg.m_nY;
        break;
    case WindowEventKind::Char: {
        ev.type = SDL_TEXTINPUT;
        ev.text.windowID = uWindow;
        uint16_t u = msg.m_uChar;
        char* p = ev.text.text;
        if (u < 0x80) {
            *p++ = char(u);
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else {
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        }
        break;
    }
    default:
        return false;
    }
    ev.common.timestamp = SDL_GetTicks();
    return SDL_PushEvent(&ev) == 1;
}

void GetMouseClientPos(int32_t& nX, int32_t& nY)
{
    int nGX = 0, nGY = 0, nWX = 0, nWY = 0;
    SDL_GetGlobalMouseState(&nGX, &nGY);
    if (g_pWindow)
        SDL_GetWindowPosition(g_pWindow, &nWX, &nWY);
    nX = nGX - nWX;
    nY = nGY - nWY;
}

bool IsMouseInClient()
{
    int32_t nX, nY, nW, nH;
    GetMouseClientPos(nX, nY);
    GetClientSize(nW, nH);
    return nX >= 0 && nY >= 0 && nX < nW && nY < nH;
}

void WarpMouse(int32_t nX, int32_t nY)
{
    if (g_pWindow)
        SDL_WarpMouseInWindow(g_pWindow, nX, nY);
}

void CaptureMouse(bool bCapture)
{
    SDL_CaptureMouse(bCapture ? SDL_TRUE : SDL_FALSE);
}

void SetMouseGrab(bool bGrab)
{
    if (g_pWindow)
        SDL_SetWindowGrab(g_pWindow, bGrab ? SDL_TRUE : SDL_FALSE);
}

bool IsKeyDown(int32_t nVKey)
{
    if (nVKey == 0x01 || nVKey == 0x02 || nVKey == 0x04) {
        Uint32 uButtons = SDL_GetMouseState(nullptr, nullptr);
        int nButton = nVKey == 0x01 ? SDL_BUTTON_LEFT : nVKey == 0x02 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
        return (uButtons & SDL_BUTTON(nButton)) != 0;
    }
    int nCount = 0;
    const Uint8* pState = SDL_GetKeyboardState(&nCount);
    SDL_Scancode codes[4];
    int n = VKeyToScancodes(nVKey, codes);
    for (int i = 0; i < n; ++i)
        if (codes[i] < nCount && pState[codes[i]])
            return true;
    return false;
}

bool IsKeyToggled(int32_t nVKey)
{
    SDL_Keymod eMod = SDL_GetModState();
    switch (nVKey) {
    case 0x14: return (eMod & KMOD_CAPS) != 0;
    case 0x90: return (eMod & KMOD_NUM) != 0;
    case 0x91: return (eMod & KMOD_SCROLL) != 0;
    default: return false;
    }
}

int32_t GetDisplayCount()
{
    int n = SDL_GetNumVideoDisplays();
    return n < 0 ? 0 : n;
}

bool GetDisplayBounds(int32_t nDisplay, DisplayRect& rect)
{
    SDL_Rect r;
    if (SDL_GetDisplayBounds(nDisplay, &r) != 0)
        return false;
    rect = {r.x, r.y, r.w, r.h};
    return true;
}

bool GetDisplayUsableBounds(int32_t nDisplay, DisplayRect& rect)
{
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(nDisplay, &r) != 0)
        return GetDisplayBounds(nDisplay, rect);
    rect = {r.x, r.y, r.w, r.h};
    return true;
}

const char* GetDisplayName(int32_t nDisplay)
{
    const char* sz = SDL_GetDisplayName(nDisplay);
    return sz ? sz : "";
}

int32_t GetDisplayModeCount(int32_t nDisplay)
{
    int n = SDL_GetNumDisplayModes(nDisplay);
    return n < 0 ? 0 : n;
}

static void ToDisplayMode(const SDL_DisplayMode& m, DisplayMode& mode)
{
    mode.m_nWidth = m.w;
    mode.m_nHeight = m.h;
    mode.m_nRefresh = m.refresh_rate;
    mode.m_nBytesPerPixel = SDL_BYTESPERPIXEL(m.format);
}

bool GetDisplayMode(int32_t nDisplay, int32_t nIndex, DisplayMode& mode)
{
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(nDisplay, nIndex, &m) != 0)
        return false;
    ToDisplayMode(m, mode);
    return true;
}

bool GetCurrentDisplayMode(int32_t nDisplay, DisplayMode& mode)
{
    SDL_DisplayMode m;
    if (SDL_GetCurrentDisplayMode(nDisplay, &m) != 0)
        return false;
    ToDisplayMode(m, mode);
    return true;
}

bool SetWindowFullscreen(int32_t nWidth, int32_t nHeight, int32_t nRefresh)
{
    if (!g_pWindow || IsDisplayLost())
        return false;
    SDL_DisplayMode want = {};
    want.w = nWidth;
    want.h = nHeight;
    want.refresh_rate = nRefresh;
    SDL_DisplayMode got;
    if (!SDL_GetClosestDisplayMode(GetWindowDisplay(), &want, &got))
        return false;
    if (SDL_SetWindowDisplayMode(g_pWindow, &got) != 0)
        return false;
    return SDL_SetWindowFullscreen(g_pWindow, SDL_WINDOW_FULLSCREEN) == 0;
}

bool SetWindowWindowed(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight)
{
    if (!g_pWindow || IsDisplayLost())
        return false;
    if (SDL_SetWindowFullscreen(g_pWindow, 0) != 0)
        return false;
    SDL_SetWindowBordered(g_pWindow, SDL_TRUE);
    SDL_SetWindowResizable(g_pWindow, SDL_TRUE);
    SDL_SetWindowSize(g_pWindow, nWidth, nHeight);
    SDL_SetWindowPosition(g_pWindow, nX, nY);
    SDL_ShowWindow(g_pWindow);
    return true;
}

void PlaceWindow(const DisplayRect& rect)
{
    if (!g_pWindow || IsDisplayLost())
        return;
    SDL_SetWindowBordered(g_pWindow, SDL_FALSE);
    SDL_SetWindowPosition(g_pWindow, rect.m_nX, rect.m_nY);
    SDL_SetWindowSize(g_pWindow, rect.m_nWidth, rect.m_nHeight);
    SDL_ShowWindow(g_pWindow);
}

void GetWindowBorders(int32_t& nTop, int32_t& nLeft, int32_t& nBottom, int32_t& nRight)
{
    nTop = nLeft = nBottom = nRight = 0;
    if (g_pWindow && SDL_GetWindowBordersSize(g_pWindow, &nTop, &nLeft, &nBottom, &nRight) != 0)
        nTop = nLeft = nBottom = nRight = 0;
}

namespace {

// The cursors made here with what they were made of, and the one shown.
struct MadeCursor {
    SDL_Cursor* pCursor;
    CursorInfo info;
};
std::mutex g_CursorLock;
std::vector<MadeCursor> g_MadeCursors;
SDL_Cursor* g_pShownCursor = nullptr;

}  // namespace

void* CreateColorCursor(int32_t nHotX, int32_t nHotY, int32_t nWidth, int32_t nHeight,
                        uint32_t uPitch, const void* pPixels)
{
    SDL_Surface* pSurface = SDL_CreateRGBSurface(0, nWidth, nHeight, 32, 0x00FF0000, 0x0000FF00,
                                                 0x000000FF, 0xFF000000);
    if (!pSurface)
        return nullptr;
    const auto* pSrc = static_cast<const uint8_t*>(pPixels);
    auto* pDst = static_cast<uint8_t*>(pSurface->pixels);
    for (int32_t y = 0; y < nHeight; ++y)
        memcpy(pDst + size_t(y) * pSurface->pitch, pSrc + size_t(y) * uPitch, size_t(nWidth) * 4);
    SDL_Cursor* pCursor = SDL_CreateColorCursor(pSurface, nHotX, nHotY);
    SDL_FreeSurface(pSurface);
    if (pCursor) {
        std::lock_guard<std::mutex> lock(g_CursorLock);
        g_MadeCursors.push_back({pCursor, {nHotX, nHotY, nWidth, nHeight}});
    }
    return pCursor;
}

void FreeCursor(void* pCursor)
{
    if (!pCursor)
        return;
    {
        std::lock_guard<std::mutex> lock(g_CursorLock);
        std::erase_if(g_MadeCursors, [pCursor](const MadeCursor& m) { return m.pCursor == pCursor; });
        if (g_pShownCursor == pCursor)
            g_pShownCursor = nullptr;
    }
    SDL_FreeCursor(static_cast<SDL_Cursor*>(pCursor));
}

void SetCursor(void* pCursor)
{
    if (!pCursor)
        return;
    SDL_SetCursor(static_cast<SDL_Cursor*>(pCursor));
    std::lock_guard<std::mutex> lock(g_CursorLock);
    g_pShownCursor = static_cast<SDL_Cursor*>(pCursor);
}

bool GetShownCursor(CursorInfo& info)
{
    std::lock_guard<std::mutex> lock(g_CursorLock);
    for (const MadeCursor& m : g_MadeCursors)
        if (m.pCursor == g_pShownCursor && g_pShownCursor) {
            info = m.info;
            return true;
        }
    return false;
}

std::string GetClipboardText()
{
    char* sz = SDL_GetClipboardText();
    std::string s = sz ? sz : "";
    SDL_free(sz);
    return s;
}

bool SetClipboardText(const char* szText)
{
    return SDL_SetClipboardText(szText ? szText : "") == 0;
}

bool GetDisplayAdapter(const char* szDrmFolder, DisplayAdapter& adapter)
{
    DIR* pDir = opendir(szDrmFolder);
    if (!pDir)
        return false;
    std::vector<std::string> cards;
    while (dirent* pEntry = readdir(pDir)) {
        // "card0", not the connector entries "card0-HDMI-A-1".
        const char* sz = pEntry->d_name;
        if (strncmp(sz, "card", 4) == 0 && sz[4] && strspn(sz + 4, "0123456789") == strlen(sz + 4))
            cards.push_back(sz);
    }
    closedir(pDir);
    std::sort(cards.begin(), cards.end());
    for (const std::string& sCard : cards) {
        std::string sDevice = std::string(szDrmFolder) + "/" + sCard + "/device/";
        std::string sVendor = ReadLine(sDevice + "vendor"), sId = ReadLine(sDevice + "device");
        if (sVendor.size() < 6 || sId.size() < 6)
            continue;
        // sysfs writes "0x10de"; the hardware id wants the four digits in upper case.
        auto Digits = [](const std::string& s) {
            std::string d = s.substr(2, 4);
            for (char& c : d)
                c = char(toupper(static_cast<unsigned char>(c)));
            return d;
        };
        adapter.m_sHardwareId = "PCI\\VEN_" + Digits(sVendor) + "&DEV_" + Digits(sId);
        adapter.m_sDescription.clear();
        std::ifstream uevent(sDevice + "uevent");
        for (std::string sLine; std::getline(uevent, sLine);)
            if (sLine.rfind("DRIVER=", 0) == 0)
                adapter.m_sDescription = sLine.substr(7);
        std::string sVram = ReadLine(sDevice + "mem_info_vram_total");
        adapter.m_uVideoMemoryMB = uint32_t(strtoull(sVram.c_str(), nullptr, 10) >> 20);
        return true;
    }
    return false;
}

bool GetDisplayAdapter(DisplayAdapter& adapter)
{
    return GetDisplayAdapter("/sys/class/drm", adapter);
}

}  // namespace PLAT
