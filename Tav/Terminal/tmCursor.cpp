// Cursor images and their requests, and the clipboard over the platform layer.
#include "Tav/Terminal/tmCursor.h"

#include "Platform/PlatformWindow.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Terminal/tmInput.h"
#include "Tav/Terminal/tmWindow.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace TAV::Terminal {

// Keeps cursor images in memory and passes the wish to show one through a single atomic slot.
// Setting, hiding and showing the cursor store a pointer there, and a newer request replaces one
// not yet taken. TakeCursorRequest empties the slot, and ApplyCursor builds the system cursor on
// first use and sets it. The clipboard calls run on the main thread and wait for it.
struct Cursor {
    int32_t m_nHotX, m_nHotY, m_nWidth, m_nHeight;
    std::vector<uint32_t> m_Pixels;
    void* m_pSystem = nullptr;  // made on the main thread
};

namespace {

constexpr int32_t kMaxCursorSize = 256;

std::mutex g_CursorLock;
std::vector<std::unique_ptr<Cursor>> g_Cursors;  // every cursor lives as long as the process
std::atomic<bool> g_bHidden{false};
std::atomic<Cursor*> g_pApplication{nullptr};
std::atomic<Cursor*> g_pInvisible{nullptr};
std::atomic<Cursor*> g_pRequested{nullptr};

void Request(Cursor* pCursor)
{
    // Null leaves a pending request alone, so hiding before the invisible cursor exists requests
    // nothing.
    if (pCursor)
        g_pRequested.store(pCursor);
}

}  // namespace

Cursor* CreateCursor(int32_t nHotX, int32_t nHotY, int32_t nWidth, int32_t nHeight, uint32_t uPitch,
                     const void* pPixels)
{
    // The size limits are tested first, so the pitch product stays at 1024 or less; a 32-pixel row
    // needs a pitch of at least 128.
    if (nWidth <= 0 || nHeight <= 0 || nWidth > kMaxCursorSize || nHeight > kMaxCursorSize || !pPixels ||
        uPitch < uint32_t(nWidth) * 4)
        return nullptr;
    auto pCursor = std::make_unique<Cursor>();
    *pCursor = {nHotX, nHotY, nWidth, nHeight, std::vector<uint32_t>(size_t(nWidth) * nHeight), nullptr};
    const auto* pSrc = static_cast<const uint8_t*>(pPixels);
    // The source rows may have padding, the copy has none, which is why ApplyCursor passes four
    // times the width as the pitch.
    for (int32_t y = 0; y < nHeight; ++y)
        memcpy(&pCursor->m_Pixels[size_t(y) * nWidth], pSrc + size_t(y) * uPitch, size_t(nWidth) * 4);
    std::lock_guard<std::mutex> lock(g_CursorLock);
    g_Cursors.push_back(std::move(pCursor));
    // The vector owns pointers, so a cursor's address stays valid when later additions make the
    // vector grow.
    return g_Cursors.back().get();
}

void SetApplicationCursor(Cursor* pCursor)
{
    if (g_pApplication.load() == pCursor)
        return;
    if (!g_pInvisible.load()) {
        // Alpha 1 of 255 in every pixel: practically transparent, yet a real cursor.
        uint8_t pixels[4 * 4 * 4];
        memset(pixels, 1, sizeof(pixels));
        g_pInvisible.store(CreateCursor(0, 0, 4, 4, 16, pixels));
    }
    // Stored even while no request is made, so ShowCursor or the return to normal mouse mode finds
    // the newest cursor.
    g_pApplication.store(pCursor);
    if (!g_bHidden.load() && GetMouseMode() == 0)
        Request(pCursor);
}

Cursor* GetApplicationCursor()
{
    return g_pApplication.load();
}

void HideCursor()
{
    // Hiding does not nest: only the call that flips the flag makes a request, and one ShowCursor
    // undoes several HideCursor calls.
    if (g_bHidden.exchange(true))
        return;
    if (GetMouseMode() == 0)
        Request(g_pInvisible.load());
}

void ShowCursor()
{
    if (!g_bHidden.exchange(false))
        return;
    // In relative mode only the flag changes; SetMouseRelative reads it on the way out and
    // requests the application cursor then.
    if (GetMouseMode() == 0)
        Request(g_pApplication.load());
}

bool IsCursorHidden()
{
    return g_bHidden.load();
}

void RequestInvisibleCursor()
{
    Request(g_pInvisible.load());
}

void RequestApplicationCursor()
{
    Request(g_pApplication.load());
}

Cursor* TakeCursorRequest()
{
    // Reading and clearing are one step, so a request stored by another thread at that moment is
    // not lost.
    return g_pRequested.exchange(nullptr);
}

void ApplyCursor(Cursor* pCursor)
{
    if (!pCursor)
        return;
    if (!pCursor->m_pSystem)
        pCursor->m_pSystem = PLAT::CreateColorCursor(pCursor->m_nHotX, pCursor->m_nHotY, pCursor->m_nWidth,
                                                     pCursor->m_nHeight, uint32_t(pCursor->m_nWidth) * 4,
                                                     pCursor->m_Pixels.data());
    PLAT::SetCursor(pCursor->m_pSystem);
    // The log names each cursor the window comes to show (the pump applies only changes).
    static void* s_pLogged = nullptr;
    PLAT::CursorInfo info;
    // The logged pointer moves on only when the platform reported the cursor, so otherwise the
    // next call tries again.
    if (pCursor->m_pSystem != s_pLogged && PLAT::GetShownCursor(info)) {
        s_pLogged = pCursor->m_pSystem;
        g_LogDebug.Printf("Cursor shown: %d x %d, hot spot (%d, %d)", info.nWidth, info.nHeight, info.nHotX, info.nHotY);
    }
}

std::string GetClipboardText()
{
    std::string sText;
    // Capturing the local by reference relies on the wait: the string must outlive the call on the
    // main thread.
    RunOnMainThreadAndWait([&sText] { sText = PLAT::GetClipboardText(); });
    return sText;
}

bool SetClipboardText(const char* szText)
{
    bool bOk = false;
    RunOnMainThreadAndWait([&bOk, szText] { bOk = PLAT::SetClipboardText(szText); });
    return bOk;
}

}  // namespace TAV::Terminal
