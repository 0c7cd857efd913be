// The game window over the Win32 API: creation, its client size and the native handle the render devices take; the part of the window interface the Windows build uses.
#include "Platform/PlatformWindow.h"

#include <windows.h>

namespace PLAT {

namespace {

HWND s_hWindow = nullptr;
constexpr const char* kClassName = "EngineGameWindow";

LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

}  // namespace

bool CreateGameWindow(const char* szTitle, int32_t nWidth, int32_t nHeight, bool bFullscreen, int32_t, int32_t,
                      std::string* pErr)
{
    if (s_hWindow) {
        if (pErr)
            *pErr = "a window exists";
        return false;
    }
    HINSTANCE hInstance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);  // fails harmlessly when a previous window registered it
    const DWORD uStyle = bFullscreen ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    RECT rect = {0, 0, nWidth, nHeight};
    AdjustWindowRect(&rect, uStyle, FALSE);
    s_hWindow = CreateWindowA(kClassName, szTitle ? szTitle : "", uStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, hInstance, nullptr);
    if (!s_hWindow) {
        if (pErr)
            *pErr = "CreateWindow failed";
        return false;
    }
    ShowWindow(s_hWindow, SW_SHOWNOACTIVATE);
    return true;
}

void DestroyGameWindow()
{
    if (s_hWindow)
        DestroyWindow(s_hWindow);
    s_hWindow = nullptr;
}

bool HasGameWindow()
{
    return s_hWindow != nullptr;
}

void GetClientSize(int32_t& nWidth, int32_t& nHeight)
{
    RECT rect = {};
    if (!s_hWindow || !GetClientRect(s_hWindow, &rect)) {
        nWidth = nHeight = 0;
        return;
    }
    nWidth = rect.right - rect.left;
    nHeight = rect.bottom - rect.top;
}

bool IsWindowMinimized()
{
    return s_hWindow && IsIconic(s_hWindow);
}

NativeWindow* GetNativeWindow()
{
    return reinterpret_cast<NativeWindow*>(s_hWindow);
}

}  // namespace PLAT
