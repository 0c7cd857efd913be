// Pixel conversions: plain layouts, DXT blocks through squish on the CPU tasks, and the normal-map packer with its own DXT5 encoder.
#include "Gx/Assets/gxTextureConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <squish.h>

#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crEndian.h"

namespace GX {

namespace {

// Converts images between plain pixel layouts and DXT blocks, with this struct as the common form
// between reader and writer. ConvertImage picks the path by format; encoding is split into strips
// of block rows that run EncodeDxtRows as CPU tasks. Pitches count bytes per pixel row even for
// DXT data, so one block row spans four pitches. PackNormalMap stands apart: it creates a device
// texture, fills its levels with its own block encoder and overwrites the caller's pixels on the
// way.
struct Rgba {
    uint8_t r, g, b, a;
};

bool IsDxt(TextureFormat n)
{
    return n == kFormatDXT1 || n == kFormatDXT3 || n == kFormatDXT5;
}
bool IsPlainSource(TextureFormat n)
{
    return n == kFormatBGRA8 || n == kFormatB5G6R5 || n == kFormatA1R5G5B5 || n == kFormatBGR8 || n == kFormatBGR24 ||
           n == kFormatR8;
}
bool IsPlainDestination(TextureFormat n)
{
    // kFormatR8 is accepted as a source but not here: it can be read, as red with green and blue
    // 0, but WritePixel has no case for it.
    return n == kFormatBGRA8 || n == kFormatB5G6R5 || n == kFormatA1R5G5B5 || n == kFormatBGR8 || n == kFormatBGR24;
}

// The step along a row: one pixel of a plain format, a quarter of a block of a DXT format.
int32_t UnitWidth(TextureFormat n)
{
    switch (n) {
    // Times 4 this gives the block size: 2 makes 8 bytes for DXT1, and 4 makes 16 bytes for DXT3
    // and DXT5.
    case kFormatDXT1: case kFormatB5G6R5: case kFormatA1R5G5B5: return 2;
    case kFormatDXT3: case kFormatDXT5: case kFormatBGRA8: case kFormatBGR8: return 4;
    case kFormatBGR24: return 3;
    default: return 1;
    }
}

uint8_t Expand5(uint32_t c)
{
    // Repeating the top bits in the low ones makes the range reach both ends: 31 becomes 248 + 7 =
    // 255, 16 becomes 132 and 0 stays 0. The input must be at most 31.
    return uint8_t(c << 3 | c >> 2);
}

Rgba ReadPixel(TextureFormat n, const uint8_t* p)
{
    switch (n) {
    case kFormatBGRA8: return {p[2], p[1], p[0], p[3]};
    case kFormatBGR8: case kFormatBGR24: return {p[2], p[1], p[0], 255};
    case kFormatB5G6R5: {
        const uint32_t v = TAV::LoadLE16(p), g = (v >> 5) & 0x3F;
        // Red needs no mask because v holds 16 bits. Green has six bits, so its top two fill the
        // gap: 63 becomes 252 + 3 = 255.
        return {Expand5(v >> 11), uint8_t(g << 2 | g >> 4), Expand5(v & 0x1F), 255};
    }
    case kFormatA1R5G5B5: {
        const uint32_t v = TAV::LoadLE16(p);
        return {Expand5((v >> 10) & 0x1F), Expand5((v >> 5) & 0x1F), Expand5(v & 0x1F), uint8_t(v & 0x8000 ? 255 : 0)};
    }
    default: return {p[0], 0, 0, 255};
    }
}

void WritePixel(TextureFormat n, uint8_t* p, Rgba c)
{
    switch (n) {
    case kFormatBGRA8: p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; break;
    case kFormatBGR8: p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = 255; break;
    case kFormatBGR24: p[0] = c.b; p[1] = c.g; p[2] = c.r; break;
    // The low bits are cut, not rounded. Full red gives 0xF800 and full green 0x07E0.
    case kFormatB5G6R5: TAV::StoreLE16(p, uint16_t((c.r & 0xF8) << 8 | (c.g & 0xFC) << 3 | c.b >> 3)); break;
    case kFormatA1R5G5B5:
        // Alpha keeps one bit: 128 and above set it, 127 and below clear it.
        TAV::StoreLE16(p, uint16_t((c.r & 0xF8) << 7 | (c.g & 0xF8) << 2 | c.b >> 3 | (c.a > 127 ? 0x8000 : 0)));
        break;
    default: break;
    }
}

int SquishFlags(TextureFormat nDxt, int32_t nFlags)
{
    // The method follows the format alone. A caller that passes kDxt1 with a DXT5 format still
    // gets 16-byte blocks, matching the step of the block loops.
    const int nMethod = nDxt == kFormatDXT1 ? squish::kDxt1 : nDxt == kFormatDXT3 ? squish::kDxt3 : squish::kDxt5;
    // Pixels are gathered as R, G, B, A here, and the method must match the block size written.
    const int nDrop = squish::kDxt1 | squish::kDxt3 | squish::kDxt5 | squish::kBc4 | squish::kBc5 | squish::kSourceBGRA;
    return (nFlags & ~nDrop) | nMethod;
}

int32_t BlockCount(int32_t n)
{
    // Rounds up, so a partial block counts: 4 pixels give 1 block, 5 give 2, and 0 gives none.
    return (n + 3) / 4;
}

}  // namespace

void ConvertPixelsToBGRA8(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                          TextureFormat nDstFormat, int32_t nDstPitch, void* pDst)
{
    // Writes whichever plain format is asked for, not just BGRA8. The source format is not checked
    // here; ConvertImage does that, and ReadPixel would take an unknown one as a single red byte.
    if (!IsPlainDestination(nDstFormat) || !pSrc || !pDst)
        return;
    const int32_t nSrcUnit = UnitWidth(nSrcFormat), nDstUnit = UnitWidth(nDstFormat);
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t* pIn = static_cast<const uint8_t*>(pSrc) + ptrdiff_t(y) * nSrcPitch;
        uint8_t* pOut = static_cast<uint8_t*>(pDst) + ptrdiff_t(y) * nDstPitch;
        for (int32_t x = 0; x < nWidth; ++x, pIn += nSrcUnit, pOut += nDstUnit)
            WritePixel(nDstFormat, pOut, ReadPixel(nSrcFormat, pIn));
    }
}

void DecodeDxtImage(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                    TextureFormat nDstFormat, int32_t nDstPitch, void* pDst, int32_t nSquishFlags)
{
    if (!IsDxt(nSrcFormat) || !IsPlainDestination(nDstFormat) || !pSrc || !pDst)
        return;
    const int nFlags = SquishFlags(nSrcFormat, nSquishFlags);
    const int32_t nBlockBytes = 4 * UnitWidth(nSrcFormat), nDstUnit = UnitWidth(nDstFormat);
    for (int32_t by = 0; by < BlockCount(nHeight); ++by) {
        // A block row covers four pixel rows. A DXT5 image 16 pixels wide has 4 blocks of 16 bytes
        // per block row, which is a pitch of 16.
        const uint8_t* pRow = static_cast<const uint8_t*>(pSrc) + ptrdiff_t(by) * 4 * nSrcPitch;
        for (int32_t bx = 0; bx < BlockCount(nWidth); ++bx) {
            uint8_t rgba[64];
            squish::Decompress(rgba, pRow + ptrdiff_t(bx) * nBlockBytes, nFlags);
            for (int32_t i = 0; i < 16; ++i) {
                const int32_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                // Blocks at the right and bottom edge may reach past the image. With width 5 the
                // second block writes only x = 4; without the test it would run over the row's
                // end.
                if (x >= nWidth || y >= nHeight)
                    continue;
                const uint8_t* c = rgba + 4 * i;
                WritePixel(nDstFormat, static_cast<uint8_t*>(pDst) + ptrdiff_t(y) * nDstPitch + ptrdiff_t(x) * nDstUnit,
                           {c[0], c[1], c[2], c[3]});
            }
        }
    }
}

void EncodeDxtRows(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                   TextureFormat nDstFormat, int32_t nDstPitch, void* pDst, int32_t nSquishFlags)
{
    // The sizes must be positive because the loop clamps to nWidth - 1 and nHeight - 1, which
    // would be -1 for an empty image.
    if (!IsPlainSource(nSrcFormat) || !IsDxt(nDstFormat) || !pSrc || !pDst || nWidth <= 0 || nHeight <= 0)
        return;
    const int nFlags = SquishFlags(nDstFormat, nSquishFlags);
    const int32_t nBlockBytes = 4 * UnitWidth(nDstFormat), nSrcUnit = UnitWidth(nSrcFormat);
    for (int32_t by = 0; by < BlockCount(nHeight); ++by) {
        uint8_t* pRow = static_cast<uint8_t*>(pDst) + ptrdiff_t(by) * 4 * nDstPitch;
        for (int32_t bx = 0; bx < BlockCount(nWidth); ++bx) {
            uint8_t rgba[64];
            for (int32_t i = 0; i < 16; ++i) {
                // A partial block is filled by repeating the edge pixel. With width 5 the second
                // block reads column 4 four times, so the padding brings no foreign colour into
                // the block.
                const int32_t x = std::min(bx * 4 + (i & 3), nWidth - 1), y = std::min(by * 4 + (i >> 2), nHeight - 1);
                const Rgba c = ReadPixel(nSrcFormat, static_cast<const uint8_t*>(pSrc) + ptrdiff_t(y) * nSrcPitch +
                                                         ptrdiff_t(x) * nSrcUnit);
                // Relies on Rgba being four bytes in the order r, g, b, a, which is the order
                // squish takes without kSourceBGRA.
                memcpy(rgba + 4 * i, &c, 4);
            }
            squish::Compress(rgba, pRow + ptrdiff_t(bx) * nBlockBytes, nFlags);
        }
    }
}

void GetConvertStrip(int32_t k, int32_t nBlockRows, int32_t& nFirst, int32_t& nEnd)
{
    // The end of strip k is computed exactly like the start of strip k + 1, so the strips cover
    // all block rows without gap or overlap. The product is taken in 64 bits to avoid overflow.
    // With fewer block rows than strips, some strips come out empty.
    nFirst = int32_t(int64_t(k) * nBlockRows / kConvertStrips);
    nEnd = int32_t(int64_t(k + 1) * nBlockRows / kConvertStrips);
}

void ConvertTask::Run()
{
    // The task's pointers and height already describe its strip alone, so the encoder treats it as
    // a complete image.
    EncodeDxtRows(m_nWidth, m_nHeight, m_nSrcFormat, m_nSrcPitch, m_pSrc, m_nDstFormat, m_nDstPitch, m_pDst, m_nSquishFlags);
}

void EncodeDxtParallel(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                       TextureFormat nDstFormat, int32_t nDstPitch, void* pDst, int32_t nSquishFlags)
{
    if (!IsPlainSource(nSrcFormat) || !IsDxt(nDstFormat) || !pSrc || !pDst || nWidth <= 0 || nHeight <= 0)
        return;
    // Partial block rows at the bottom count: small mip levels are all partial.
    const int32_t nBlockRows = BlockCount(nHeight);
    ConvertTask tasks[kConvertStrips];
    TAV::Task* apTasks[kConvertStrips];
    int32_t nTasks = 0;
    for (int32_t k = 0; k < kConvertStrips; ++k) {
        int32_t nFirst, nEnd;
        GetConvertStrip(k, nBlockRows, nFirst, nEnd);
        // Empty strips get no task, so apTasks holds just the first nTasks pointers.
        if (nFirst == nEnd)
            continue;
        ConvertTask& t = tasks[nTasks];
        t.m_nWidth = nWidth;
        // Only the strip with the last block row can be shorter than its blocks. For height 10 a
        // strip holding block row 2 alone gets min(4, 10 - 8) = 2 pixel rows, and EncodeDxtRows
        // repeats the last one. Other strips hold whole blocks, so no padding appears at a seam.
        t.m_nHeight = std::min(4 * (nEnd - nFirst), nHeight - 4 * nFirst);
        t.m_nSrcFormat = nSrcFormat;
        t.m_nSrcPitch = nSrcPitch;
        t.m_pSrc = static_cast<const uint8_t*>(pSrc) + ptrdiff_t(nFirst) * 4 * nSrcPitch;
        t.m_nDstFormat = nDstFormat;
        t.m_nDstPitch = nDstPitch;
        t.m_pDst = static_cast<uint8_t*>(pDst) + ptrdiff_t(nFirst) * 4 * nDstPitch;
        t.m_nSquishFlags = nSquishFlags;
        apTasks[nTasks++] = &t;
    }
    TAV::Task done;
    TAV::g_CPUTaskQueue.Push(&done, apTasks, nTasks, true);
    // The tasks live on this stack and point into the caller's buffers, so the function must not
    // return before they have finished.
    TAV::WaitForTask(&done);
}

void ConvertImage(int32_t nWidth, int32_t nHeight, TextureFormat nSrcFormat, int32_t nSrcPitch, const void* pSrc,
                  TextureFormat nDstFormat, int32_t nDstPitch, void* pDst, int32_t nSquishFlags)
{
    const bool bSrcDxt = IsDxt(nSrcFormat), bDstDxt = IsDxt(nDstFormat);
    // A refused combination returns without a report and leaves the destination untouched. Null
    // pointers are caught by the functions called below.
    if ((!bSrcDxt && !IsPlainSource(nSrcFormat)) || (!bDstDxt && !IsPlainDestination(nDstFormat)))
        return;
    // There is no direct path from one DXT format to another. Squish flags are accepted only for a
    // DXT destination, so the decoder called below gets 0.
    if ((bSrcDxt && bDstDxt) || (nSquishFlags != 0 && !bDstDxt))
        return;
    if (bSrcDxt)
        DecodeDxtImage(nWidth, nHeight, nSrcFormat, nSrcPitch, pSrc, nDstFormat, nDstPitch, pDst, nSquishFlags);
    else if (bDstDxt)
        EncodeDxtParallel(nWidth, nHeight, nSrcFormat, nSrcPitch, pSrc, nDstFormat, nDstPitch, pDst, nSquishFlags);
    else
        ConvertPixelsToBGRA8(nWidth, nHeight, nSrcFormat, nSrcPitch, pSrc, nDstFormat, nDstPitch, pDst);
}

namespace {

// One DXT5 block of the normal map: green alone in the colour part, red in the alpha part.
void PackNormalBlock(const uint8_t aRed[16], const uint8_t aGreen[16], uint8_t* pOut)
{
    // Maps a step from 0 (minimum) to 7 (maximum) to the DXT5 alpha index. The format puts the
    // first end value at index 0, the second at 1, and the blends from first to second at 2 to 7.
    static const uint8_t s_AlphaIndex[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    const uint8_t minR = *std::min_element(aRed, aRed + 16), maxR = *std::max_element(aRed, aRed + 16);
    const uint8_t minG = *std::min_element(aGreen, aGreen + 16), maxG = *std::max_element(aGreen, aGreen + 16);
    // The larger value goes first because that order selects the eight-value alpha mode. When both
    // are equal the index bits stay 0, and every pixel takes this first value.
    pOut[0] = maxR;
    pOut[1] = minR;
    uint64_t uAlphaBits = 0;
    if (minR != maxR) {
        // Fixed-point scale to seven steps, rounded by the 5000. For red from 100 to 200, s is 700
        // and a pixel of 150 gives (50 * 700 + 5000) / 10000 = 4. The maximum gives 7, so the
        // table index stays in range.
        const int32_t s = 70000 / (maxR - minR);
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t p = ((aRed[i] - minR) * s + 5000) / 10000;
            uAlphaBits |= uint64_t(s_AlphaIndex[p]) << (3 * i);
        }
    }
    // Sixteen indices of three bits make 48 bits, written as six bytes with the lowest first.
    for (int32_t i = 0; i < 6; ++i)
        pOut[2 + i] = uint8_t(uAlphaBits >> (8 * i));
    // Puts the top six bits of green into the 5:6:5 green field and leaves red and blue 0: 200
    // becomes 0x640, which is 50 in that field.
    TAV::StoreLE16(pOut + 8, uint16_t((maxG << 3) & 0x7E0));
    TAV::StoreLE16(pOut + 10, uint16_t((minG << 3) & 0x7E0));
    uint32_t uColourBits = 0;
    if (minG != maxG) {
        const int32_t s = 10000 / (maxG - minG);
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t v = (aGreen[i] - minG) * s;
            // Colour index 0 is the maximum, 1 the minimum, 2 lies a third below the maximum and 3
            // a third above the minimum. The limits are the midpoints 1/6, 1/2 and 5/6 of 10000.
            // For green from 0 to 100 a pixel of 40 gives 4000, hence index 3.
            const uint32_t uIndex = v < 1667 ? 1 : v < 5000 ? 3 : v < 8333 ? 2 : 0;
            uColourBits |= uIndex << (2 * i);
        }
    }
    TAV::StoreLE32(pOut + 12, uColourBits);
}

}  // namespace

int32_t PackNormalMap(int32_t nWidth, int32_t nHeight, int32_t nBytesPerPixel, bool bBottomUp, uint8_t* pPixels)
{
    // Returns the texture id, or -1 for bad arguments or when the texture cannot be created. The
    // pixel buffer is scratch space: the smaller levels are written over it, so its content is
    // lost to the caller.
    if ((nBytesPerPixel != 3 && nBytesPerPixel != 4) || nWidth <= 0 || nHeight <= 0 || !pPixels)
        return -1;
    const int32_t nTexture = g_pRenderDevice->CreateTexture(nWidth, nHeight, 0, kFormatDXT5, 0);
    if (nTexture == -1)
        return -1;
    // The row stride stays that of the full image at every level; smaller levels use only the
    // start of each row.
    const size_t uStride = size_t(nWidth) * size_t(nBytesPerPixel);
    const int32_t nScratchPitch = BlockCount(nWidth) * 4;
    // Sized for level 0 at 16 bytes per block. Later levels are smaller and reuse it, packed to
    // their own width.
    std::vector<uint8_t> scratch(size_t(nScratchPitch) * size_t(BlockCount(nHeight)) * 4);
    int32_t w = nWidth, h = nHeight;
    for (int32_t nLevel = 0;; ++nLevel) {
        const int32_t nBlocksX = BlockCount(w);
        for (int32_t j = 0; j < BlockCount(h); ++j)
            for (int32_t k = 0; k < nBlocksX; ++k) {
                uint8_t aRed[16], aGreen[16];
                for (int32_t i = 0; i < 16; ++i) {
                    // Rows past a partial block repeat the last row, columns the last column;
                    // bottom-up files are read from their last stored row.
                    const int32_t r = std::min(4 * j + (i >> 2), h - 1);
                    const int32_t c = std::min(4 * k + (i & 3), w - 1);
                    const int32_t nRow = bBottomUp ? h - 1 - r : r;
                    const uint8_t* p = pPixels + size_t(nRow) * uStride + size_t(c) * size_t(nBytesPerPixel);
                    // Pixels are stored blue, green, red, so the alpha part gets byte 2 and the
                    // colour part byte 1. Blue is not stored in the texture.
                    aRed[i] = p[2];
                    aGreen[i] = p[1];
                }
                PackNormalBlock(aRed, aGreen, &scratch[(size_t(j) * size_t(nBlocksX) + size_t(k)) * 16]);
            }
        g_pRenderDevice->UpdateTexture(nTexture, nLevel, 0, 0, 0, w, h, nBlocksX * 4, scratch.data());
        // The last level is the first with a side below 8: 64x32 gives 64x32, 32x16, 16x8 and 8x4.
        // Going on only from sides of at least 8 also keeps the 2x2 reads below inside the level.
        if (w < 8 || h < 8)
            break;
        const int32_t nNextW = std::max(1, nWidth >> (nLevel + 1)), nNextH = std::max(1, nHeight >> (nLevel + 1));
        for (int32_t y = 0; y < nNextH; ++y)
            for (int32_t x = 0; x < nNextW; ++x) {
                // Halving in place works because the target (x, y) never lies after its source
                // (2x, 2y), and later pixels do not read what was written. All four source pixels
                // are summed before the target is stored.
                const uint8_t* a = pPixels + size_t(2 * y) * uStride + size_t(2 * x) * size_t(nBytesPerPixel);
                const uint8_t* b = a + nBytesPerPixel;
                const uint8_t* c = a + uStride;
                const uint8_t* d = c + nBytesPerPixel;
                int32_t s[3];
                // 510 is four times the middle value 127.5, so the sum becomes signed: four bytes
                // of 255 give 510, four of 0 give -510. The scale does not matter, as the vector
                // is normalized next.
                for (int32_t ch = 0; ch < 3; ++ch)
                    s[ch] = a[ch] + b[ch] + c[ch] + d[ch] - 510;
                const float fLength = std::sqrt(float(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
                // Four pixels that cancel out have no direction: they become the flat 127s.
                const float n = fLength > 0.0f ? 1.0f / fLength : 0.0f;
                uint8_t* pOut = pPixels + size_t(y) * uStride + size_t(x) * size_t(nBytesPerPixel);
                // Maps -1..1 back to 0..255: 1 becomes 255 and 0 becomes 127, as 127.5 is cut. The
                // clamp catches rounding past the ends. A fourth byte per pixel is left alone,
                // since the packer does not read it.
                for (int32_t ch = 0; ch < 3; ++ch)
                    pOut[ch] = uint8_t(std::clamp((float(s[ch]) * n + 1.0f) * 127.5f, 0.0f, 255.0f));
            }
        w = nNextW;
        h = nNextH;
    }
    return nTexture;
}

}  // namespace GX
