// Names and byte sizes of the pixel formats.
#include "Gx/Device/gxTextureFormat.h"

#include <algorithm>
#include <iterator>

namespace GX {

namespace {

// Answers name and size questions about pixel-format codes without keeping any state. The name
// table is indexed by the code itself, so an entry's position matters, and null marks a code
// without a name. One size function scales a plain texel count for accounting; the other works
// from a level's sides, rounding them for block formats, and covers a different set of codes.
constexpr const char* kNames[] = {
    "DXT1", "DXT3", "DXT5", "BGRA8", "B5G6R5", nullptr, nullptr, nullptr, nullptr, "BGR8",  // 0-9
    nullptr, "R8", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "R16F", nullptr,   // 10-19
    nullptr, "R32F", nullptr, nullptr, nullptr, nullptr, "D24S8", nullptr, "C16", nullptr,  // 20-29
    "C24S8", nullptr, "NULL", "DF24", "RAWZ",                                               // 30-34
};

// Rounds up to a multiple of 4 and takes negatives as 0: 5 gives (5 + 3) & ~3 = 8.
uint32_t Ceil4(int32_t n)
{
    return (uint32_t(std::max(n, 0)) + 3u) & ~3u;
}

uint32_t AtLeast(int32_t n, uint32_t uMin)
{
    return std::max(uint32_t(std::max(n, 0)), uMin);
}

}  // namespace

const char* GetTextureFormatName(TextureFormat nFormat)
{
    if (nFormat < 0 || nFormat >= int32_t(std::size(kNames)) || !kNames[nFormat])
        return "??";
    return kNames[nFormat];
}

// Small block-compressed images are not rounded up here: 2 x 2 texels of DXT1 count 2 bytes,
// against 8 in GetMipByteSize.
uint32_t GetTextureByteSize(TextureFormat nFormat, uint32_t uTexels)
{
    switch (nFormat) {
    case kFormatDXT1:
        return uTexels / 2;
    case kFormatDXT3:
    case kFormatDXT5:
    case kFormatR8:
        return uTexels;
    case kFormatB5G6R5:
    case kFormatA4R4G4B4:
    case kFormatR16F:
    case kFormatD16:
        return 2 * uTexels;
    case kFormatBGRA8:
    case kFormatBGR8:
    case kFormatR32F:
    case kFormatD24S8:
    case kFormatC24S8:
    case kFormatDF24:
    case kFormatRAWZ:
        return 4 * uTexels;
    default:
        return 0;
    }
}

uint32_t GetMipByteSize(int32_t nWidth, int32_t nHeight, TextureFormat nFormat)
{
    switch (nFormat) {
    case kFormatDXT1:
        return Ceil4(nWidth) * Ceil4(nHeight) / 2;
    case kFormatDXT3:
    case kFormatDXT5:
        return Ceil4(nWidth) * Ceil4(nHeight);
    case kFormatBGRA8:
    case kFormatBGR8:
        return 4 * AtLeast(nWidth, 0) * AtLeast(nHeight, 0);
    // The minimum sides make even a 1 x 1 level take 8 x 8 / 2 = 32 bytes.
    case kFormatPVRTC4RGB:
    case kFormatPVRTC4RGBA:
        return AtLeast(nWidth, 8) * AtLeast(nHeight, 8) / 2;
    case kFormatPVRTC2RGB:
    case kFormatPVRTC2RGBA:
        return AtLeast(nWidth, 16) * AtLeast(nHeight, 8) / 4;
    default:
        return 0;
    }
}

}  // namespace GX
