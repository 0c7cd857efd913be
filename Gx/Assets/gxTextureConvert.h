// Pixel conversions on the CPU: plain layouts, DXT decoding and encoding (squish) spread over the CPU tasks, and the packing of normal maps into DXT5.
#pragma once
#include <cstdint>

#include "Gx/Assets/gxTextureFormat.h"
#include "Tav/Core/crTasks.h"

namespace GX {

// Every converter takes width and height in pixels, then source format, pitch and pixels, then
// destination format, pitch and pixels. Pitches are bytes from one pixel row to the next; for DXT
// data a quarter of a block row's bytes. Partial edge blocks read only pixels inside the image
// (the last row and column repeat) and write only pixels inside it. Formats a converter does not
// handle leave the destination untouched. Squish flags choose the fit; the block method always
// follows the DXT format.

// Sources 3, 4, 5, 9, 10, 11 (any other is read as one byte of red); destinations 3, 4, 5, 9, 10.
void ConvertPixelsToBGRA8(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                          TextureFormat nDstFormat, int32_t nDstPitch, void* pDst);
// DXT1/3/5 blocks to destinations 3, 4, 5, 9, 10.
void DecodeDxtImage(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                    TextureFormat nDstFormat, int32_t nDstPitch, void* pDst, int32_t nSquishFlags);
// Sources 3, 4, 5, 9, 10, 11 to DXT1/3/5 blocks.
void EncodeDxtRows(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                   TextureFormat nDstFormat, int32_t nDstPitch, void* pDst, int32_t nSquishFlags);
// As EncodeDxtRows, the block rows split into up to 32 strips run as CPU tasks; returns when all
// are done, having run CPU tasks meanwhile. Source and destination must not change until then.
void EncodeDxtParallel(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                       TextureFormat nDstFormat, int32_t nDstPitch, void* pDst, int32_t nSquishFlags);
// Chooses by format class: DXT source -> decode, DXT destination -> parallel encode, both plain
// -> plain conversion. Nothing for DXT to DXT, an unsupported format, or squish flags with a
// plain destination.
void ConvertImage(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                  TextureFormat nDstFormat, int32_t nDstPitch, void* pDst, int32_t nSquishFlags);

constexpr int32_t kConvertStrips = 32;
// The block rows [first, end) of strip k (0 to 31) of nBlockRows.
void GetConvertStrip(int32_t k, int32_t nBlockRows, int32_t& nFirst, int32_t& nEnd);

// One strip of a parallel encode.
class ConvertTask : public TAV::Task {
public:
    void Run() override;

    int32_t m_nWidth = 0, m_nHeight = 0;
    TextureFormat m_nSrcFormat = 0;
    int32_t m_nSrcPitch = 0;
    const void* m_pSrc = nullptr;
    TextureFormat m_nDstFormat = 0;
    int32_t m_nDstPitch = 0;
    void* m_pDst = nullptr;
    int32_t m_nSquishFlags = 0;
};

// Packs a tangent-space normal map (rows of B, G, R[, A] bytes, X in red, Y in green; nHeight rows
// of nWidth pixels) into a new DXT5 texture of GX::g_pRenderDevice with its own block encoder,
// green in the colour part and red in the alpha part, and writes its levels down to the first
// with a side below 8. Rewrites pPixels in place while building the levels. -1 for bytes per
// pixel other than 3 or 4, an empty image, or a texture the device refuses.
int32_t PackNormalMap(int32_t nWidth, int32_t nHeight, int32_t nBytesPerPixel, bool bBottomUp, uint8_t* pPixels);

}  // namespace GX
