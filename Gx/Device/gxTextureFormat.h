// The renderer's pixel-format codes with their names and byte sizes, shared by loaders, converters and every device back end.
#pragma once
#include <cstdint>

namespace GX {

// A pixel-format code. Codes 12, 15, 16, 25, 27, 29 and 31 are not used; 17 to 35 serve render
// targets and depth buffers.
using TextureFormat = int32_t;
enum : TextureFormat {
    kFormatDXT1 = 0,       // BC1, 4 x 4 blocks of 8 bytes
    kFormatDXT3 = 1,       // BC2, blocks of 16 bytes
    kFormatDXT5 = 2,       // BC3, blocks of 16 bytes
    kFormatBGRA8 = 3,      // bytes B, G, R, A
    kFormatB5G6R5 = 4,
    kFormatA1R5G5B5 = 5,
    kFormatX1R5G5B5 = 6,
    kFormatA4R4G4B4 = 7,
    kFormatA2R10G10B10 = 8,
    kFormatBGR8 = 9,       // bytes B, G, R, unused
    kFormatBGR24 = 10,     // bytes B, G, R; a source layout only, uploaded as kFormatBGR8
    kFormatR8 = 11,
    kFormatRGBX8 = 13,
    kFormatRGBA8 = 14,
    kFormatRGBA16 = 17,    // four 16-bit unsigned normalised channels
    kFormatR16F = 18,
    kFormatRG16F = 19,
    kFormatRGBA16F = 20,
    kFormatR32F = 21,
    kFormatRG32F = 22,
    kFormatRGBA32F = 23,
    kFormatD16 = 24,
    kFormatD24S8 = 26,
    kFormatC16 = 28,       // 16-bit depth readable as a texture
    kFormatC24S8 = 30,     // depth and stencil readable as a texture
    kFormatNULL = 32,      // colour target without storage (depth-only passes)
    kFormatDF24 = 33,      // vendor depth formats readable as a texture
    kFormatRAWZ = 34,
    kFormatD24FS8 = 35,
    kFormatPVRTC4RGB = 36,
    kFormatPVRTC2RGB = 37,
    kFormatPVRTC4RGBA = 38,
    kFormatPVRTC2RGBA = 39,
};

// The three are pure and may be called from any thread.
// The format's name, "??" for a code without one (codes outside the table included).
const char* GetTextureFormatName(TextureFormat nFormat);
// The accounting size of an image of uTexels texels (w·h); 0 for a format not accounted.
uint32_t GetTextureByteSize(TextureFormat nFormat, uint32_t uTexels);
// The bytes of one mip level as files store it and locked levels take it (block formats round
// each side up to whole blocks); 0 for a format that cannot be read level by level.
uint32_t GetMipByteSize(int32_t nWidth, int32_t nHeight, TextureFormat nFormat);

}  // namespace GX
