// Image files in memory: the DDS, TGA and PVR parsers, JPEG and BMP through the engine's decoder, and device textures made from their levels.
#include "Gx/Assets/gxImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crImageDecode.h"

namespace GX {

namespace {

// Turns an image file held in memory into a description of its levels, and that into a device
// texture. ParseImageHeader clears the description, picks a parser from the leading bytes and
// clears it again on an error. The parsers check the header before they fill in levels, which
// point into the caller's bytes or into a buffer the description owns, so the caller's bytes must
// outlive the description. CreateTextureFromMemory runs the parse with levels, creates the texture
// and passes the entries to UploadLevel. Errors travel as category pointers, null meaning success.
constexpr uint32_t kMagicDDS = 0x20534444;  // "DDS "
constexpr uint32_t kMagicPVR3 = 0x03525650;
constexpr uint32_t kDdsMipCountFlag = 0x20000;
constexpr uint32_t kDdsCubeMap = 0x200;
constexpr uint32_t kDdsVolume = 0x200000;
// Face 0's bit; faces 1 to 5 take the next five bits, so face f is tested by shifting this left by
// f, up to 0x400 << 5 = 0x8000.
constexpr uint32_t kDdsFirstFace = 0x400;
constexpr size_t kDdsDataOffset = 128;
constexpr size_t kPvrHeaderSize = 52;
constexpr size_t kTgaHeaderSize = 18;
// A side no back end creates; decoded images above it are refused before the decoder allocates.
constexpr int32_t kMaxDecodedSide = 16384;

const char* Invalid(const char* szWhat)
{
    return TAV::FormatError(TAV::g_szErrInvalidFormat, "%s", szWhat);
}

uint32_t RoundUp(uint32_t n, uint32_t uTo)
{
    // Divides and multiplies, so uTo need not be a power of two but must not be 0: 5 to a multiple
    // of 4 is (5 + 3) / 4 * 4 = 8.
    return (n + uTo - 1) / uTo * uTo;
}

// Levels of the full chain of a side (the larger side decides).
int32_t FullChain(uint32_t uSide)
{
    int32_t n = 1;
    // Counts halvings until the side is 0: 256 gives 9 levels, 5 gives 3 (5, 2, 1).
    while (uSide >>= 1)
        ++n;
    return n;
}

// Checks that a level of uBytes at uOffset lies inside the data and fits a pitch; advances uOffset.
const char* TakeLevel(size_t uSize, uint64_t& uOffset, uint64_t uBytes, uint64_t uPitch)
{
    // Subtracting after uBytes is known to fit keeps the test from wrapping, as uOffset + uBytes
    // could. With 1000 bytes of data, a level of 101 at offset 900 fails because 900 > 899. The
    // pitch limit is there because MipEntry stores it as an int32_t.
    if (uPitch > uint64_t(INT32_MAX) || uBytes > uSize || uOffset > uSize - uBytes)
        return Invalid("image levels run past the data");
    uOffset += uBytes;
    return nullptr;
}

// Header fields are described first and levels second, so a call without bLoadLevels still refuses
// a bad header but says nothing about whether the level data is there.
const char* ParseDds(const uint8_t* p, size_t uSize, bool bLoadLevels, ImageDesc& out)
{
    DdsHeader h;
    if (!IsDdsHeader(p, uSize, h))
        return Invalid("DDS header shorter than 128 bytes or of a size other than 124");
    if (h.m_uWidth == 0 || h.m_uHeight == 0 || h.m_uWidth > uint32_t(INT32_MAX) || h.m_uHeight > uint32_t(INT32_MAX))
        return Invalid("DDS image without pixels");
    out.m_nFormat = DdsPixelFormatToTextureFormat(h);
    if (out.m_nFormat < 0)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "DDS pixel format without a code (flags 0x%X, FourCC 0x%08X, %u bits)",
                                h.m_uPfFlags, h.m_uFourCC, h.m_uBitCount);
    out.m_nWidth = int32_t(h.m_uWidth);
    out.m_nHeight = int32_t(h.m_uHeight);
    out.m_nDepth = 1;
    // Writers that set the flag with a count of 0 mean the one level there is.
    out.m_nMipCount = (h.m_uFlags & kDdsMipCountFlag) ? int32_t(std::max(h.m_uMipCount, 1u)) : 1;
    // The bound also keeps the level shifts below 32: the longest chain, for a side of INT32_MAX,
    // has 31 levels. A 256 x 64 image may have 9.
    if (h.m_uFlags & kDdsMipCountFlag && h.m_uMipCount > uint32_t(FullChain(std::max(h.m_uWidth, h.m_uHeight))))
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "DDS mip count %u beyond the full chain of %u x %u", h.m_uMipCount,
                                h.m_uWidth, h.m_uHeight);
    out.m_nKind = (h.m_uCaps2 & kDdsCubeMap) ? kImageCube : (h.m_uCaps2 & kDdsVolume) ? kImageVolume : kImage2D;
    // A cube's faces are square, and one without any face would ask the device for a texture
    // that no data backs.
    if (out.m_nKind == kImageCube && (h.m_uWidth != h.m_uHeight || !(h.m_uCaps2 & (0x3Fu * kDdsFirstFace))))
        return Invalid("DDS cube map without square faces");
    // Flag 4 marks a FourCC format, which here means DXT: a 4 x 4 block takes 8 bytes for DXT1 (4
    // bits a pixel) and 16 for DXT3 and DXT5 (8 bits).
    if (h.m_uPfFlags & 4) {
        out.m_nBitsPerPixel = out.m_nFormat == kFormatDXT1 ? 4 : 8;
        out.m_nBlockSize = 4;
    } else {
        out.m_nBitsPerPixel = int32_t(h.m_uBitCount);
        out.m_nBlockSize = 1;
    }
    // A volume is described without levels; its table stays empty and CreateTextureFromMemory
    // returns -1 for it.
    if (!bLoadLevels || out.m_nKind == kImageVolume)
        return nullptr;

    const uint32_t uBlock = uint32_t(out.m_nBlockSize);
    const uint64_t uBits = uint64_t(out.m_nBitsPerPixel);
    uint64_t uOffset = kDdsDataOffset;
    const int32_t nMips = out.m_nMipCount;
    if (out.m_nKind == kImage2D) {
        out.ResizeMips(size_t(nMips));
        for (int32_t i = 0; i < nMips; ++i) {
            // Small levels still occupy whole blocks, hence the rounding. For DXT1 at 256 x 256
            // the pitch is 4 * 256 / 8 = 128 and the level 4 * 256 * 256 / 8 = 32768 bytes; the 1
            // x 1 level rounds to 4 x 4, with pitch 2 and 8 bytes.
            const uint64_t w = RoundUp(std::max(h.m_uWidth >> i, 1u), uBlock);
            const uint64_t hgt = RoundUp(std::max(h.m_uHeight >> i, 1u), uBlock);
            const uint64_t uPitch = uBits * w / 8;
            const uint64_t uStart = uOffset;
            if (const char* szErr = TakeLevel(uSize, uOffset, uBits * hgt * w / 8, uPitch))
                return szErr;
            out.m_pMips[i] = {int32_t(uPitch), p + uStart};
        }
        return nullptr;
    }
    out.ResizeMips(size_t(nMips) * 6);
    for (int32_t f = 0; f < 6; ++f) {
        // An absent face takes no bytes in the file, so the offset stays put and its entries
        // remain the nulls ResizeMips wrote.
        if (!(h.m_uCaps2 & (kDdsFirstFace << f)))
            continue;
        // The file holds a face with its whole chain before the next face, while the table runs
        // level by level; face 2 of level 1 lands in entry 1 * 6 + 2 = 8.
        for (int32_t i = 0; i < nMips; ++i) {
            const uint64_t s = RoundUp(std::max(h.m_uWidth >> i, 1u), uBlock);
            const uint64_t uPitch = uBits * s / 8;
            const uint64_t uStart = uOffset;
            if (const char* szErr = TakeLevel(uSize, uOffset, uBits * s * s / 8, uPitch))
                return szErr;
            out.m_pMips[size_t(i) * 6 + size_t(f)] = {int32_t(uPitch), p + uStart};
        }
    }
    return nullptr;
}

// Takes whatever no other signature claimed, as TGA has none at its start; the depth, type and
// size checks are what turn away files of other kinds.
const char* ParseTga(const uint8_t* p, size_t uSize, bool bLoadLevels, ImageDesc& out)
{
    if (uSize < kTgaHeaderSize)
        return Invalid("TGA header shorter than 18 bytes");
    const uint32_t uIdLength = p[0], uType = p[2], uBits = p[16], uDescriptor = p[17];
    const int32_t nWidth = TAV::LoadLE16(p + 12), nHeight = TAV::LoadLE16(p + 14);
    switch (uBits) {
    case 8: out.m_nFormat = kFormatR8; break;
    case 16: out.m_nFormat = (uDescriptor & 0xF) ? kFormatA1R5G5B5 : kFormatX1R5G5B5; break;
    case 24: out.m_nFormat = kFormatBGR24; break;
    case 32: out.m_nFormat = kFormatBGRA8; break;
    default: return TAV::FormatError(TAV::g_szErrInvalidFormat, "TGA with %u bits per pixel", uBits);
    }
    // Type 2 is plain colour, 3 plain grey and 10 run-length colour; colour-mapped and run-length
    // grey images are refused.
    if (uType != 2 && uType != 3 && uType != 10)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "TGA image type %u", uType);
    if (nWidth == 0 || nHeight == 0)
        return Invalid("TGA image without pixels");
    out.m_nWidth = nWidth;
    out.m_nHeight = nHeight;
    out.m_nDepth = 1;
    out.m_nKind = kImage2D;
    out.m_nBitsPerPixel = int32_t(uBits);
    out.m_nBlockSize = 1;
    out.m_nMipCount = 1;
    if (!bLoadLevels)
        return nullptr;

    const size_t uPixelBytes = uBits / 8;
    const size_t uPitch = uPixelBytes * size_t(nWidth);
    const size_t uImage = uPitch * size_t(nHeight);
    const size_t uStart = kTgaHeaderSize + uIdLength;
    if (uStart > uSize)
        return Invalid("TGA pixels missing");
    const uint8_t* pPixels = p + uStart;
    if (uType == 10) {
        // A packet of 1 + n bytes yields at most 128 pixels of n bytes: anything needing more
        // input than that is truncated, and is refused before the buffer is taken.
        if (uImage / 128 > uSize - uStart)
            return Invalid("TGA run-length data truncated");
        // The buffer belongs to the description from here on, so the early returns in the loop
        // leak nothing; ParseImageHeader frees it on an error.
        out.m_pOwned = {static_cast<uint8_t*>(std::malloc(uImage)), std::free};
        if (!out.m_pOwned)
            return TAV::FormatError(TAV::g_szErrAllocation, "TGA image of %zu bytes", uImage);
        out.m_uOwnedSize = uImage;
        uint8_t* pOwned = out.m_pOwned.get();
        const uint8_t* pIn = pPixels;
        const uint8_t* pEnd = p + uSize;
        size_t uDone = 0;
        while (uDone < uImage) {
            if (pIn == pEnd)
                return Invalid("TGA run-length data truncated");
            const uint32_t uHead = *pIn++;
            // The low seven bits hold the pixel count less one: head 0x83 with 3-byte pixels is a
            // run of 4 pixels, 12 bytes out from 3 bytes in.
            const size_t uBytes = ((uHead & 0x7F) + 1) * uPixelBytes;
            // A packet may cross a row's end but not the image's, which bounds both copies below
            // and lets uDone reach uImage exactly.
            if (uBytes > uImage - uDone)
                return Invalid("TGA run-length packet runs past the image");
            if (uHead & 0x80) {
                if (size_t(pEnd - pIn) < uPixelBytes)
                    return Invalid("TGA run-length data truncated");
                for (size_t b = 0; b < uBytes; b += uPixelBytes)
                    memcpy(pOwned + uDone + b, pIn, uPixelBytes);
                pIn += uPixelBytes;
            } else {
                if (size_t(pEnd - pIn) < uBytes)
                    return Invalid("TGA run-length data truncated");
                memcpy(pOwned + uDone, pIn, uBytes);
                pIn += uBytes;
            }
            uDone += uBytes;
        }
        pPixels = pOwned;
    } else if (uImage > uSize - uStart) {
        return Invalid("TGA pixels truncated");
    }
    out.ResizeMips(1);
    // Bit 0x20 means the top row is stored first. Otherwise the entry starts at the last stored
    // row with a negative pitch, so readers still go top to bottom: 4 rows of 12 bytes give start
    // 36 and pitch -12.
    if (uDescriptor & 0x20)
        out.m_pMips[0] = {int32_t(uPitch), pPixels};
    else
        out.m_pMips[0] = {-int32_t(uPitch), pPixels + uPitch * size_t(nHeight - 1)};
    return nullptr;
}

const char* ParsePvr(const uint8_t* p, size_t uSize, bool bLoadLevels, ImageDesc& out)
{
    if (uSize < kPvrHeaderSize)
        return Invalid("PVR header shorter than 52 bytes");
    const uint32_t uFormatLow = TAV::LoadLE32(p + 8), uFormatHigh = TAV::LoadLE32(p + 12);
    const uint32_t uHeight = TAV::LoadLE32(p + 24), uWidth = TAV::LoadLE32(p + 28), uDepth = TAV::LoadLE32(p + 32);
    const uint32_t uFaces = TAV::LoadLE32(p + 40), uMips = TAV::LoadLE32(p + 44), uMeta = TAV::LoadLE32(p + 48);
    static const TextureFormat s_Codes[4] = {kFormatPVRTC2RGB, kFormatPVRTC2RGBA, kFormatPVRTC4RGB, kFormatPVRTC4RGBA};
    if (uFormatHigh != 0 || uFormatLow > 3)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "PVR pixel format 0x%08X%08X is no PVRTC format", uFormatHigh, uFormatLow);
    if (uWidth == 0 || uHeight == 0 || uWidth > uint32_t(INT32_MAX) || uHeight > uint32_t(INT32_MAX) || uMips == 0)
        return Invalid("PVR image without pixels");
    if (uMips > uint32_t(FullChain(std::max(uWidth, uHeight))))
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "PVR mip count %u beyond the full chain", uMips);
    // Cube maps are uploaded face by face from six entries a level.
    if (uFaces != 1 && uFaces != 6)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "PVR with %u faces", uFaces);
    // The device makes a cube's faces square from the width, so a lower face would be read
    // past its level.
    if (uFaces == 6 && uWidth != uHeight)
        return Invalid("PVR cube map without square faces");
    out.m_nFormat = s_Codes[uFormatLow];
    out.m_nWidth = int32_t(uWidth);
    out.m_nHeight = int32_t(uHeight);
    out.m_nDepth = int32_t(std::min(std::max(uDepth, 1u), uint32_t(INT32_MAX)));
    out.m_nMipCount = int32_t(uMips);
    out.m_nKind = uFaces != 1 ? kImageCube : kImage2D;
    out.m_nBlockSize = 4;
    out.m_nBitsPerPixel = uFormatLow < 2 ? 2 : 4;
    if (!bLoadLevels)
        return nullptr;

    // Added in 64 bits, since a metadata size near 4 GiB would wrap in 32 and slip under the test.
    uint64_t uOffset = kPvrHeaderSize + uint64_t(uMeta);
    if (uOffset > uSize)
        return Invalid("PVR metadata runs past the data");
    // PVRTC data is at least two blocks each way: 16 x 8 pixels at 2 bits, 8 x 8 at 4. A 1 x 1
    // level at 4 bits thus has pitch 4 * 8 / 8 = 4 and 8 * 4 = 32 bytes.
    const uint32_t uRoundW = out.m_nBitsPerPixel == 2 ? 16 : 8;
    out.ResizeMips(size_t(uMips) * uFaces);
    // Faces lie together within a level here, the opposite nesting to DDS, so file order and table
    // order agree.
    for (uint32_t i = 0; i < uMips; ++i)
        for (uint32_t f = 0; f < uFaces; ++f) {
            const uint64_t uPitch = uint64_t(out.m_nBitsPerPixel) * RoundUp(std::max(uWidth >> i, 1u), uRoundW) / 8;
            const uint64_t uStart = uOffset;
            if (const char* szErr = TakeLevel(uSize, uOffset, RoundUp(std::max(uHeight >> i, 1u), 8) * uPitch, uPitch))
                return szErr;
            out.m_pMips[size_t(uFaces) * i + f] = {int32_t(uPitch), p + uStart};
        }
    return nullptr;
}

// JPEG and BMP through the engine's image decoder.
const char* ParseDecoded(const uint8_t* p, size_t uSize, bool bLoadLevels, ImageDesc& out)
{
    TAV::ImageInfo info;
    if (const char* szErr = TAV::ReadImageInfo(p, uSize, kMaxDecodedSide, info))
        return szErr;
    switch (info.m_nChannels) {
    case 1: out.m_nFormat = kFormatR8; out.m_nBitsPerPixel = 8; break;
    case 3: out.m_nFormat = kFormatBGR8; out.m_nBitsPerPixel = 32; break;
    case 4: out.m_nFormat = kFormatBGRA8; out.m_nBitsPerPixel = 32; break;
    default: return TAV::FormatError(TAV::g_szErrInvalidFormat, "image with %d components", info.m_nChannels);
    }
    out.m_nWidth = info.m_nWidth;
    out.m_nHeight = info.m_nHeight;
    out.m_nDepth = 1;
    out.m_nKind = kImage2D;
    out.m_nBlockSize = 1;
    out.m_nMipCount = 1;
    if (!bLoadLevels)
        return nullptr;

    // Three components are decoded as four (alpha 255), so every layout is made in place.
    const int32_t nDecoded = info.m_nChannels == 1 ? 1 : 4;
    TAV::DecodedImage image;
    if (const char* szErr = TAV::DecodeImage(p, uSize, kMaxDecodedSide, nDecoded, image))
        return szErr;
    uint8_t* pDecoded = image.m_pPixels.get();
    out.m_pOwned = std::move(image.m_pPixels);
    const size_t uPixels = size_t(info.m_nWidth) * size_t(info.m_nHeight);
    out.m_uOwnedSize = uPixels * size_t(nDecoded);
    // The four-byte formats chosen above keep blue in byte 0, so bytes 0 and 2 trade places; alpha
    // and the one-channel case need no change.
    if (nDecoded == 4)
        for (uint8_t* pPixel = pDecoded; pPixel != pDecoded + out.m_uOwnedSize; pPixel += 4)
            std::swap(pPixel[0], pPixel[2]);
    out.ResizeMips(1);
    out.m_pMips[0] = {int32_t(size_t(nDecoded) * size_t(info.m_nWidth)), pDecoded};
    return nullptr;
}

// Uploads one level; 24-bit rows are widened to four bytes a pixel, the fourth unused.
void UploadLevel(int32_t nTexture, int32_t nMip, int32_t nFace, int32_t nWidth, int32_t nHeight, const MipEntry& m,
                 bool bWiden, std::vector<uint8_t>& scratch)
{
    // Faces missing from a cube map come here with null data and are left without an upload.
    if (!m.m_pData)
        return;
    if (!bWiden) {
        g_pRenderDevice->UpdateTexture(nTexture, nMip, nFace, 0, 0, nWidth, nHeight, m.m_nPitch, m.m_pData);
        return;
    }
    scratch.resize(size_t(nWidth) * size_t(nHeight) * 4);
    for (int32_t y = 0; y < nHeight; ++y) {
        // Signed arithmetic lets a bottom-up image step backwards: row 2 at pitch -12 is 24 bytes
        // before the top row.
        const uint8_t* pIn = m.m_pData + ptrdiff_t(y) * m.m_nPitch;
        uint8_t* pOut = &scratch[size_t(y) * size_t(nWidth) * 4];
        for (int32_t x = 0; x < nWidth; ++x, pIn += 3, pOut += 4) {
            pOut[0] = pIn[0];
            pOut[1] = pIn[1];
            pOut[2] = pIn[2];
            pOut[3] = 0;
        }
    }
    g_pRenderDevice->UpdateTexture(nTexture, nMip, nFace, 0, 0, nWidth, nHeight, nWidth * 4, scratch.data());
}

}  // namespace

void ImageDesc::ReleaseOwned()
{
    // Entries that pointed into the buffer dangle after this, so ParseImageHeader empties the
    // table first.
    m_pOwned = {nullptr, std::free};
    m_uOwnedSize = 0;
}

void ImageDesc::ResizeMips(size_t n)
{
    // Sixteen entries cover a 2D chain for sides up to 65535 without an allocation; a cube needs
    // the table from 3 levels on (18 entries). m_pMips may point into the object itself, so a
    // memberwise copy would refer to the other object's entries.
    if (n <= 16) {
        m_MipTable.clear();
        m_pMips = m_aInlineMips;
        std::fill(m_aInlineMips, m_aInlineMips + 16, MipEntry());
    } else {
        m_MipTable.assign(n, MipEntry());
        m_pMips = m_MipTable.data();
    }
}

bool IsDdsHeader(const void* pData, size_t uSize, DdsHeader& out)
{
    if (!pData || uSize < kDdsDataOffset || TAV::LoadLE32(pData) != kMagicDDS)
        return false;
    // When only the size field is wrong, out has been overwritten although the result is false.
    memcpy(&out, static_cast<const uint8_t*>(pData) + 4, sizeof(out));
    return out.m_uSize == 124;
}

TextureFormat DdsPixelFormatToTextureFormat(const DdsHeader& h)
{
    if (h.m_uPfFlags & 4) {
        switch (h.m_uFourCC) {
        case 0x31545844: return kFormatDXT1;  // "DXT1"
        case 0x33545844: return kFormatDXT3;
        case 0x35545844: return kFormatDXT5;
        default: return -1;
        }
    }
    if (h.m_uPfFlags & 0x40) {
        const bool bAlpha = h.m_uPfFlags & 1;
        switch (h.m_uBitCount) {
        // A red mask of 0xFF puts red in the lowest byte, a blue mask of 0xFF blue; green and
        // alpha masks are not looked at.
        case 32:
            if (!bAlpha)
                return h.m_uRedMask == 0xFF ? kFormatRGBX8 : h.m_uBlueMask == 0xFF ? kFormatBGR8 : -1;
            return h.m_uRedMask == 0xFF    ? kFormatRGBA8
                   : h.m_uBlueMask == 0xFF ? kFormatBGRA8
                   : h.m_uBlueMask == 0x3FF ? kFormatA2R10G10B10
                                            : -1;
        case 16:
            // Green tells the layouts apart: 0x3E0 is five bits (5-5-5), 0x7E0 six (5-6-5).
            if (!bAlpha)
                return h.m_uGreenMask == 0x3E0 ? kFormatX1R5G5B5 : h.m_uGreenMask == 0x7E0 ? kFormatB5G6R5 : -1;
            return h.m_uAlphaMask == 0x8000 ? kFormatA1R5G5B5 : h.m_uAlphaMask == 0xF000 ? kFormatA4R4G4B4 : -1;
        case 24: return kFormatBGR24;
        default: return -1;
        }
    }
    return h.m_uBitCount == 8 ? kFormatR8 : -1;
}

const char* ParseImageHeader(const void* pData, size_t uSize, bool bLoadLevels, ImageDesc& out)
{
    // The table is emptied before the buffer it may point into. Width, format and the other fields
    // keep their former values until a parser writes them, so they mean nothing after an error.
    out.ResizeMips(0);
    out.ReleaseOwned();
    out.m_nMipCount = 0;
    if (!pData)
        return Invalid("no image data");
    const auto* p = static_cast<const uint8_t*>(pData);
    const char* szErr;
    if (uSize >= 4 && TAV::LoadLE32(p) == kMagicDDS)
        szErr = ParseDds(p, uSize, bLoadLevels, out);
    else if ((uSize >= 4 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] == 0xE0) ||
             (uSize >= 2 && p[0] == 'B' && p[1] == 'M'))
        szErr = ParseDecoded(p, uSize, bLoadLevels, out);
    else if (uSize >= 4 && TAV::LoadLE32(p) == kMagicPVR3)
        szErr = ParsePvr(p, uSize, bLoadLevels, out);
    else
        szErr = ParseTga(p, uSize, bLoadLevels, out);
    if (szErr) {
        // A refused image describes nothing a caller could upload.
        out.ResizeMips(0);
        out.ReleaseOwned();
        out.m_nMipCount = 0;
    }
    return szErr;
}

int32_t CreateTextureFromMemory(const void* pData, size_t uSize, std::string* pRefusal)
{
    ImageDesc desc;
    if (const char* szErr = ParseImageHeader(pData, uSize, true, desc)) {
        // The category is recognised by its address, so the parsers must return that very array
        // and not a copy. Other errors leave pRefusal as it was.
        if (pRefusal && szErr == TAV::g_szErrInvalidFormat) {
            const char* szWhy = TAV::GetThreadErrorText();
            *pRefusal = szWhy && *szWhy ? szWhy : "not a texture file";
        }
        return -1;
    }
    // 24-bit pixels go to the device as four bytes, so the texture is created in the wider format
    // and UploadLevel pads the rows.
    const bool bWiden = desc.m_nFormat == kFormatBGR24;
    const TextureFormat nFormat = bWiden ? kFormatBGR8 : desc.m_nFormat;
    std::vector<uint8_t> scratch;
    if (desc.m_nKind == kImage2D) {
        const int32_t nTexture = g_pRenderDevice->CreateTexture(desc.m_nWidth, desc.m_nHeight, desc.m_nMipCount, nFormat, 0);
        if (nTexture == -1)
            return -1;
        // Sides halve down to 1: level 7 of 256 x 64 is 2 x 1.
        for (int32_t i = 0; i < desc.m_nMipCount; ++i)
            UploadLevel(nTexture, i, 0, std::max(desc.m_nWidth >> i, 1), std::max(desc.m_nHeight >> i, 1), desc.m_pMips[i],
                        bWiden, scratch);
        return nTexture;
    }
    if (desc.m_nKind == kImageCube) {
        const int32_t nTexture = g_pRenderDevice->CreateCubeTexture(desc.m_nWidth, desc.m_nMipCount, nFormat, 0);
        if (nTexture == -1)
            return -1;
        for (int32_t i = 0; i < desc.m_nMipCount; ++i) {
            const int32_t nSide = std::max(desc.m_nWidth >> i, 1);
            for (int32_t f = 0; f < 6; ++f)
                UploadLevel(nTexture, i, f, nSide, nSide, desc.m_pMips[size_t(i) * 6 + size_t(f)], bWiden, scratch);
        }
        return nTexture;
    }
    // Reached by volumes, before any texture was created.
    return -1;
}

}  // namespace GX
