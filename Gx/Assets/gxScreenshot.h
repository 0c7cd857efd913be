// Screenshots from a render target to JPEG or TGA files, the accumulation of many frames into one averaged picture, and reading a depth value back.
#pragma once
#include <cstdint>

namespace TAV {
struct Box;
}

namespace GX {

// Render thread, through GX::g_pRenderDevice. Files are written through the file system as a
// temporary that replaces the named file once complete; names that leave their mount (absolute,
// "..") are refused like files that cannot be opened.

// The target screenshots and accumulation read when not taken from the back buffer: the render
// engine's scene target; -1 (the default) lets the back buffer stand in.
void SetScreenshotSceneTarget(int32_t nTarget);

// Writes the region pRect (null, or a width or height not positive: the whole target; else
// clamped to it) of the back buffer (bFromBackBuffer) or the scene target, resampled bilinearly
// to nWidth x nHeight (0: the region's), as JPEG of nQuality for a name ending ".jpg" or as a
// 32-bit TGA (alpha kept with bKeepAlpha) for ".tga", in any case. Shorter names and other
// extensions write nothing; a width or height above 16384, the largest target any back end
// makes, or a picture that cannot be held writes nothing and logs on the "GX" category.
void SaveScreenshot(const char* szFile, int32_t nWidth, int32_t nHeight, int32_t nQuality, bool bFromBackBuffer,
                    bool bKeepAlpha, const TAV::Box* pRect);

// Starts an accumulation: a buffer of three floats per pixel of the scene target, all 0.
void BeginScreenshotAccumulation();
// Adds the squared blue, green and red of every pixel of the scene target (0 to 1) to the buffer.
void AccumulateScreenshot();
// Writes floor(sqrt(sum / nCount) * 255) of every float as a 24-bit TGA for a name ending
// ".tga", or as a JPEG of quality 100 for ".jpg" (in any case), and ends the accumulation. True
// when the file was written. A count of 0 or another extension writes nothing (the debug log
// names the empty count); without an accumulation nothing happens.
bool WriteAccumulatedScreenshot(const char* szFile, uint32_t nCount);
// Ends an accumulation without writing anything.
void DiscardScreenshotAccumulation();
// Whether an accumulation buffer exists. Any thread: the buffer is guarded.
bool IsAccumulatingScreenshot();

// The value of a depth target at pixel (x, y), drawn through "GetDepth.fx" into a 1 x 1 R32F
// target; the bound targets are kept. Without the effect the answer is what the target holds.
float ReadDepthAt(int32_t nTarget, int32_t nX, int32_t nY);

}  // namespace GX
