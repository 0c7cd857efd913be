// The memory-image video device: a table of texel buffers and the three YUV parameter bindings.
#include "Gx/Video/gxVideoDevice.h"

#include <cstring>

namespace GX {

namespace {

// Keeps video planes in ordinary memory, one byte per texel, behind the video device interface. A
// texture handle is an index into one table: CreateTexture takes a free slot, UpdateTexture copies
// rows into it and ReleaseResource gives it back. A shader parameter is an index into this name
// list, found by FindShaderParam and then used to bind a texture handle. One lock guards both the
// table and the bindings.
const char* const kParamNames[] = {"tex_Y", "tex_Cb", "tex_Cr"};
MemoryVideoDevice s_memoryDevice;

}  // namespace

IVideoDevice* g_pVideoDevice = &s_memoryDevice;

MemoryVideoDevice* GetMemoryVideoDevice()
{
    return &s_memoryDevice;
}

int32_t MemoryVideoDevice::CreateTexture(uint32_t uWidth, uint32_t uHeight, uint32_t, int32_t, int32_t)
{
    // Sizes come from video headers: like a device, refuse what no device would create.
    if (uWidth > kMaxTextureSize || uHeight > kMaxTextureSize)
        return -1;
    std::lock_guard<std::mutex> lock(m_lock);
    size_t i = 0;
    // The lowest free slot is reused before the table grows, so after handle 1 of 0 to 2 is
    // released, the next create answers 1 again.
    while (i < m_images.size() && m_images[i].m_bUsed)
        ++i;
    if (i == m_images.size())
        m_images.emplace_back();
    Image& image = m_images[i];
    image.m_bUsed = true;
    image.m_uWidth = uWidth;
    image.m_uHeight = uHeight;
    // Zeroes every texel, and the product is widened first so it isn't computed in 32 bits.
    image.m_texels.assign(size_t(uWidth) * uHeight, 0);
    return int32_t(i);
}

bool MemoryVideoDevice::UpdateTexture(int32_t nTexture, const uint8_t* pData, uint32_t uWidth, uint32_t uHeight, int32_t nStride)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (nTexture < 0 || size_t(nTexture) >= m_images.size() || !m_images[size_t(nTexture)].m_bUsed)
        return false;
    Image& image = m_images[size_t(nTexture)];
    if (uWidth > image.m_uWidth || uHeight > image.m_uHeight)
        return false;
    if (uWidth == 0 || uHeight == 0)
        return true;  // a video one pixel wide has chroma planes of nothing
    // Source rows step by the stride, target rows by the image's own width: a 4 by 2 update of an
    // image 8 wide writes texels 0 to 3 and 8 to 11. The signed offset also allows a negative
    // stride.
    for (uint32_t y = 0; y < uHeight; ++y)
        std::memcpy(&image.m_texels[size_t(y) * image.m_uWidth], pData + ptrdiff_t(y) * nStride, uWidth);
    return true;
}

void MemoryVideoDevice::ReleaseResource(int32_t nTexture)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The slot is reset but not erased, since erasing would shift the indices other handles rely
    // on.
    if (nTexture >= 0 && size_t(nTexture) < m_images.size())
        m_images[size_t(nTexture)] = Image();
}

int32_t MemoryVideoDevice::FindShaderParam(int32_t, const char* szName)
{
    for (int32_t i = 0; i < 3; ++i)
        if (std::strcmp(szName, kParamNames[i]) == 0)
            return i;
    return -1;
}

void MemoryVideoDevice::SetShaderTexture(int32_t, int32_t nParam, int32_t nTexture)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (nParam >= 0 && nParam < 3)
        m_nBound[nParam] = nTexture;
}

MemoryVideoDevice::Image MemoryVideoDevice::GetImage(int32_t nTexture)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (nTexture < 0 || size_t(nTexture) >= m_images.size())
        return Image();
    // Returned by value and copied under the lock, so later updates don't change what the caller
    // holds.
    return m_images[size_t(nTexture)];
}

int32_t MemoryVideoDevice::GetBoundTexture(int32_t nParam)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return nParam >= 0 && nParam < 3 ? m_nBound[nParam] : -1;
}

int32_t MemoryVideoDevice::GetLiveTextureCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    int32_t n = 0;
    for (const Image& image : m_images)
        n += image.m_bUsed ? 1 : 0;
    return n;
}

}  // namespace GX
