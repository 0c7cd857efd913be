// The render-error text: the last failure a back end described (render-target allocation), kept under its own lock.
#pragma once
#include <cstdint>
#include <string>

namespace GX {

// Bytes of the text with its terminator.
constexpr uint32_t kRenderErrorSize = 8192;

// When nStatus is a failure code (non-zero), replaces the text by the formatted message followed
// by a newline, cut to the buffer; a status of 0 leaves the text alone. Any thread.
void SetRenderError(int32_t nStatus, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
// "failed to allocate %s render target '%s':\n\t%d x %d x %s\n" with "depth" or "color", the
// name, the size and the short format name below.
void SetRenderTargetError(int32_t nStatus, bool bDepth, const char* szName, int32_t nWidth, int32_t nHeight,
                          int32_t nFormat);
// The format names of that message: "BGRA8", "BGR8", "B5G6R5", "R32F", "D16", "D24S8", "R8",
// else "unknown".
const char* GetRenderTargetErrorFormatName(int32_t nFormat);
// A copy of the text; empty until a failure was recorded.
std::string GetRenderErrorText();

}  // namespace GX
