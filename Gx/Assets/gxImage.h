// Image files in memory (DDS, TGA, PVR version 3, JPEG and BMP): their description, and device textures made from them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Assets/gxTextureFormat.h"

namespace GX {

// One level of one face. m_nPitch is the signed distance from one pixel row to the next (for
// block formats a quarter of a block row's bytes); negative for bottom-up images, m_pData then
// addressing the top row. An absent cube face has a null pointer.
struct MipEntry {
    int32_t m_nPitch = 0;
    const uint8_t* m_pData = nullptr;
};

enum : int32_t { kImage2D = 1, kImageCube = 2, kImageVolume = 3 };

// An image as the parsers describe it. The mip table points into the file, or into the owned
// buffer for images that had to be decoded; it lives as long as both. Cube maps hold six entries
// per level, level by level, faces 0 to 5 within a level.
struct ImageDesc {
    int32_t m_nWidth = 0, m_nHeight = 0, m_nDepth = 1;
    TextureFormat m_nFormat = -1;
    int32_t m_nKind = 0;
    int32_t m_nBitsPerPixel = 0;  // of one block for block formats (4 DXT1, 8 DXT3/5, 2 or 4 PVRTC)
    int32_t m_nBlockSize = 1;     // 4 for block formats
    int32_t m_nMipCount = 0;
    MipEntry* m_pMips = m_aInlineMips;
    MipEntry m_aInlineMips[16];
    std::vector<MipEntry> m_MipTable;  // when more than 16 entries are needed
    // Decoded pixels, with the function that frees them; taken uninitialised, as the decoders
    // write every byte.
    std::unique_ptr<uint8_t, void (*)(void*)> m_pOwned{nullptr, std::free};
    size_t m_uOwnedSize = 0;

    ImageDesc() = default;
    ImageDesc(const ImageDesc&) = delete;
    ImageDesc& operator=(const ImageDesc&) = delete;
    // Makes room for n entries (all null), inline or in the table.
    void ResizeMips(size_t n);
    void ReleaseOwned();
};

// The DDS header after the magic, 124 bytes as stored.
struct DdsHeader {
    uint32_t m_uSize, m_uFlags, m_uHeight, m_uWidth, m_uPitchOrLinearSize, m_uDepth, m_uMipCount;
    uint32_t m_auReserved1[11];
    uint32_t m_uPfSize, m_uPfFlags, m_uFourCC, m_uBitCount, m_uRedMask, m_uGreenMask, m_uBlueMask, m_uAlphaMask;
    uint32_t m_uCaps, m_uCaps2, m_uCaps3, m_uCaps4, m_uReserved2;
};
static_assert(sizeof(DdsHeader) == 124);

// Which parser an image goes to: "DDS " -> DDS; FF D8 FF E0 or "BM" -> the engine's image decoder
// (TAV::DecodeImage, whose header checks apply); PVR version 3
// -> PVR; anything else -> TGA. Without bLoadLevels only the header fields are filled. Never
// reads outside [pData, pData + uSize). Errors (details in the thread's error text): "Invalid
// Format" for a file the parsers do not describe or whose levels run past the data, "Allocation
// Error" when decoded pixels cannot be held.
const char* ParseImageHeader(const void* pData, size_t uSize, bool bLoadLevels, ImageDesc& out);

// A device texture of GX::g_pRenderDevice filled with every level of the image; -1 when the
// image cannot be parsed, is a volume, or the device refuses it. 24-bit sources become format 9.
// A file the parsers refuse as invalid (levels running past its end among them) puts the reason
// in pRefusal, which stays empty otherwise.
int32_t CreateTextureFromMemory(const void* pData, size_t uSize, std::string* pRefusal = nullptr);

// True when the data begins with "DDS " and a 124-byte header whose size field is 124 (copied
// into out).
bool IsDdsHeader(const void* pData, size_t uSize, DdsHeader& out);
// The format code of a DDS pixel format, -1 for one without a code.
TextureFormat DdsPixelFormatToTextureFormat(const DdsHeader& header);

}  // namespace GX
