// The colour look-up volume's content: the gamma curve table with its memo, and the look-up image decoded to blue, green, red, alpha rows.
#include "Gx/Post/gxColorLUT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Gx/Assets/gxImage.h"
#include "Gx/Assets/gxTextureConvert.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

namespace {

// Fills the 16 x 16 x 16 colour volume from one of two sources: a power curve or a named image.
// UpdateColorLUT chooses: a set image name goes to LoadColorLUTImage, otherwise
// ComputeColorLUTSlice builds the 16 slices from the register. Both paths end in UploadSlices and
// record their source in g_Memo, so that an unchanged source is not uploaded again.
constexpr uint32_t kOpenRead = 0x11;

struct LutMemo {
    float m_afCurve[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool m_bCurveValid = false;  // false: the next curve update writes whatever the register holds
    std::string m_sImage;
    uint32_t m_uChanges = 0;
    bool m_bImageShown = false;  // the volume holds an image, not the curve
};

LutMemo g_Memo;

// Rounds to the nearest byte and caps at 255: c = 0.2 with p = 1 gives floor(51.5) = 51. A zero c
// with a negative p is infinite and ends at the cap too.
uint8_t CurveValue(float c, float p)
{
    return uint8_t(std::floor(std::min(std::pow(c, p), 1.0f) * 255.0f + 0.5f));
}

// nPitch is the distance between slices, not between the rows of a slice, which lie end to end at
// 64 bytes each. An image row of 256 texels (1024 bytes) is thus one whole slice; texels past the
// 256th are not read.
void UploadSlices(const uint8_t* pFirstRow, int32_t nPitch)
{
    RenderDevice* pDev = g_pRenderDevice;
    const int32_t hVolume = GetColorLUTVolume();
    if (!pDev || hVolume < 0)
        return;
    for (int32_t z = 0; z < 16; ++z)
        pDev->UpdateTexture(hVolume, 0, z, 0, 0, 16, 16, 64, pFirstRow + ptrdiff_t(nPitch) * z);
}

}  // namespace

// z picks the blue step, the row green and the column red, so z must lie in 0..15. The fourth
// register value plays no part.
void ComputeColorLUTSlice(const float e[4], int32_t z, uint8_t (&out)[1024])
{
    float c[16];
    float f = 0.0f;
    for (int32_t k = 0; k < 16; ++k, f += 0.06666667f)
        c[k] = f;
    const uint8_t b = CurveValue(c[z], e[2]);
    for (int32_t y = 0; y < 16; ++y) {
        const uint8_t g = CurveValue(c[y], e[1]);
        for (int32_t x = 0; x < 16; ++x) {
            uint8_t* p = out + 64 * y + 4 * x;
            p[0] = b;
            p[1] = g;
            p[2] = CurveValue(c[x], e[0]);
            p[3] = 0;
        }
    }
}

void ResetColorLUTMemo()
{
    g_Memo = LutMemo();
}

void UpdateColorLUT(const float e[4])
{
    const std::string sImage = g_sColorLUTImage.Get();
    if (!sImage.empty()) {
        // The result is not looked at: while a name is set the curve does not step in, even if the
        // image fails to load.
        LoadColorLUTImage(sImage.c_str());
        return;
    }
    // The image was cleared: the curve goes back at once.
    if (g_Memo.m_bImageShown) {
        g_Memo.m_bImageShown = false;
        // The volume still holds the image, so the curve must be written even when the register
        // has not changed.
        g_Memo.m_bCurveValid = false;
        g_Memo.m_sImage.clear();
    }
    // Compared as bytes, so a NaN in the register equals itself and does not force an upload each
    // frame.
    if (g_Memo.m_bCurveValid && std::memcmp(g_Memo.m_afCurve, e, sizeof(g_Memo.m_afCurve)) == 0)
        return;
    std::memcpy(g_Memo.m_afCurve, e, sizeof(g_Memo.m_afCurve));
    g_Memo.m_bCurveValid = true;
    std::vector<uint8_t> slices(16 * 1024);
    for (int32_t z = 0; z < 16; ++z)
        ComputeColorLUTSlice(e, z, *reinterpret_cast<uint8_t(*)[1024]>(&slices[size_t(z) * 1024]));
    UploadSlices(slices.data(), 1024);
}

bool LoadColorLUTImage(const char* szName)
{
    const uint32_t uChanges = g_nColorLUTImageChanges.load();
    if (g_Memo.m_sImage == szName && g_Memo.m_uChanges == uChanges)
        return false;
    g_Memo.m_uChanges = uChanges;
    TAV::RefPtr<TAV::IBlock> block;
    if (TAV::FS::Open(block, szName, kOpenRead) || !block)
        return false;
    const uint32_t uSize = block->GetSize();
    std::vector<uint8_t> file(uSize);
    if (uSize && block->Read(0, file.data(), uSize))
        return false;
    ImageDesc image;
    if (ParseImageHeader(file.data(), file.size(), true, image) || image.m_nMipCount < 1 || !image.m_pMips[0].m_pData)
        return false;
    const int32_t w = image.m_nWidth, h = image.m_nHeight;
    const TextureFormat f = image.m_nFormat;
    const bool bPlain = f == kFormatBGRA8 || f == kFormatBGR8;
    const bool bDxt = f == kFormatDXT1 || f == kFormatDXT3 || f == kFormatDXT5;
    const bool bConvert = f == kFormatB5G6R5 || f == kFormatA1R5G5B5 || f == kFormatBGR24 || f == kFormatR8;
    if (w < 256 || h < 16 || !(bPlain || bDxt || bConvert)) {
        g_LogGX.Printf("Colour look-up image '%s' refused: %d x %d in format %d (at least 256 x 16, BGRA8, BGR8, DXT, "
                       "B5G6R5, A1R5G5B5, BGR24 or R8)\n",
                       szName, w, h, int(f));
        // Not tried again until the name or the setting changes.
        g_Memo.m_sImage = szName;
        return false;
    }
    const MipEntry& level = image.m_pMips[0];
    std::vector<uint8_t> converted;
    const uint8_t* pData = level.m_pData;
    int32_t nPitch = level.m_nPitch;
    // BGRA8 and BGR8 rows are uploaded straight from the file buffer; the other formats are first
    // expanded to 4 bytes per texel.
    if (bDxt || bConvert) {
        converted.resize(size_t(w) * 4 * size_t(h));
        if (bDxt)
            DecodeDxtImage(w, h, f, level.m_nPitch, level.m_pData, kFormatBGR8, w * 4, converted.data(), 0);
        else
            ConvertPixelsToBGRA8(w, h, f, level.m_nPitch, level.m_pData, kFormatBGR8, w * 4, converted.data());
        pData = converted.data();
        nPitch = w * 4;
    }
    // Takes the bottom 16 rows: with h = 20, slice 0 comes from row 4.
    UploadSlices(pData + ptrdiff_t(nPitch) * (h - 16), nPitch);
    g_Memo.m_sImage = szName;
    g_Memo.m_bImageShown = true;
    return true;
}

}  // namespace GX
