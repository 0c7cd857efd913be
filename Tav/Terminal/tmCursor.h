// The terminal's mouse cursor (application, invisible and requested cursors, hiding) and the system clipboard.
#pragma once
#include <cstdint>
#include <string>

namespace TAV::Terminal {

// A cursor image kept by the terminal for the process's life; the system cursor is made from it
// on the main thread the first time it is shown.
struct Cursor;

// Pixels are 32-bit 0xAARRGGBB values, rows top to bottom, uPitch bytes apart. Any thread.
// Null for an empty or oversized image.
Cursor* CreateCursor(int32_t nHotX, int32_t nHotY, int32_t nWidth, int32_t nHeight, uint32_t uPitch,
                     const void* pPixels);
// Makes it the application cursor and requests it unless the cursor is hidden or the mouse is
// not in normal mode; the same cursor again changes nothing.
void SetApplicationCursor(Cursor* pCursor);
Cursor* GetApplicationCursor();
void HideCursor();
void ShowCursor();
bool IsCursorHidden();
// Requests for relative mouse mode (the invisible cursor exists only after an application
// cursor was set).
void RequestInvisibleCursor();
void RequestApplicationCursor();
// The pending request, cleared (null when none). The pump applies it on the main thread.
Cursor* TakeCursorRequest();
void ApplyCursor(Cursor* pCursor);

// UTF-8 text of the clipboard, owned by the caller; "" when there is none.
std::string GetClipboardText();
// Null or "" empties the clipboard. False when the system refuses.
bool SetClipboardText(const char* szText);

}  // namespace TAV::Terminal
