// What the back ends' statistics reports share: a bounded text writer, the per-frame rates and the render-target listing.
#pragma once
#include <cstdint>

namespace GX {

class RenderDevice;
class ResourceTable;

// Appends formatted pieces to a caller's buffer without ever writing past its capacity. A piece
// that does not fit, or fails to format, fills the buffer: nothing more is written and the
// length is the capacity. A capacity of 0 writes nothing at all.
class StatsText {
public:
    StatsText(char* szBuffer, uint32_t uCapacity) : m_szBuffer(szBuffer), m_uCapacity(uCapacity) {}

    void Printf(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    bool HasRoom() const { return m_uLength < m_uCapacity; }
    // What Report answers.
    uint32_t Length() const { return m_uLength; }

private:
    char* m_szBuffer;
    uint32_t m_uCapacity;
    uint32_t m_uLength = 0;
};

// Frames over seconds, 0 without time; milliseconds per frame, 0 without frames.
float FramesPerSecond(uint32_t uFrames, float fSeconds);
float MsPerFrame(float fSeconds, uint32_t uFrames);

// The bytes a texel of a render target counts in the listing: half for "DXT1", 0 for formats
// that are not accounted.
double RenderTargetBytesPerPixel(int32_t nFormat);

// Whether reports list the render targets: the renderer's "gx.PrintRT" setting passes its value
// on whenever it changes; off until then.
void SetRenderTargetListing(bool bOn);

// While the listing is on: "Render targets:  %d\n" with the table's render targets, one
// line per target with its name and, when it has a width, its size, format and megabytes (as
// GetRenderTargetDesc of the device describes it), then "total size: %0.1f mb\n".
void WriteRenderTargetList(StatsText& text, const ResourceTable& table, RenderDevice& device);

}  // namespace GX
