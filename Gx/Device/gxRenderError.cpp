// The render-error text and its lock.
#include "Gx/Device/gxRenderError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Gx/Device/gxTextureFormat.h"

namespace GX {

namespace {

// Keeps the text of the latest failure in one shared buffer: a new report overwrites the previous
// text and readers get a copy, both under the lock, so threads can report and read concurrently.
std::mutex g_RenderErrorLock;
char g_szRenderError[kRenderErrorSize];

}  // namespace

void SetRenderError(int32_t nStatus, const char* szFormat, ...)
{
    // Status 0 counts as success and leaves the earlier text in place.
    if (nStatus == 0)
        return;
    std::lock_guard<std::mutex> lock(g_RenderErrorLock);
    va_list args;
    va_start(args, szFormat);
    const int n = std::vsnprintf(g_szRenderError, sizeof(g_szRenderError), szFormat, args);
    va_end(args);
    if (n < 0) {
        g_szRenderError[0] = 0;
        return;
    }
    // Measured again because n is the untruncated length, which can exceed the buffer; a text that
    // fills the buffer gets no newline.
    const size_t uLength = strlen(g_szRenderError);
    if (uLength + 1 < sizeof(g_szRenderError)) {
        g_szRenderError[uLength] = '\n';
        g_szRenderError[uLength + 1] = 0;
    }
}

const char* GetRenderTargetErrorFormatName(int32_t nFormat)
{
    switch (nFormat) {
    case kFormatBGRA8: return "BGRA8";
    case kFormatBGR8: return "BGR8";
    case kFormatB5G6R5: return "B5G6R5";
    case kFormatR32F: return "R32F";
    case kFormatD16: return "D16";
    case kFormatD24S8: return "D24S8";
    case kFormatR8: return "R8";
    default: return "unknown";
    }
}

void SetRenderTargetError(int32_t nStatus, bool bDepth, const char* szName, int32_t nWidth, int32_t nHeight,
                          int32_t nFormat)
{
    // A null name becomes empty text, since %s needs a valid pointer.
    SetRenderError(nStatus, "failed to allocate %s render target '%s':\n\t%d x %d x %s\n", bDepth ? "depth" : "color",
                   szName ? szName : "", int(nWidth), int(nHeight), GetRenderTargetErrorFormatName(nFormat));
}

std::string GetRenderErrorText()
{
    // The returned string is built before the lock is released.
    std::lock_guard<std::mutex> lock(g_RenderErrorLock);
    return g_szRenderError;
}

}  // namespace GX
