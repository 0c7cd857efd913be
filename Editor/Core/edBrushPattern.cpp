// Brush patterns: reading the image through the file system and the image parser, its conversion to grey levels, and the rotated, scaled, wrapping bilinear sampler.
#include "Editor/Core/edBrushPattern.h"

#include <cmath>

#include "Gx/Assets/gxImage.h"
#include "Gx/Assets/gxTextureConvert.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"

namespace EDIT {

namespace {

// Turns an image file into one grey byte per pixel and answers lookups over it as a repeating
// tile. Load runs one way, from file bytes to header, to BGRA8, to grey, and sets the sides only
// once the pixels exist. Sample depends on the power-of-two sides that Load enforces. It reads the
// angle and scale at each call, so they can change without a reload.
constexpr uint32_t kOpenRead = 0x11;

bool IsPowerOfTwoSide(int32_t n)
{
    // n & (n - 1) clears the lowest set bit: 256 & 255 is 0 and passes, 300 & 299 is 296 and
    // fails. Zero would pass the bit test, hence n > 0.
    return n > 0 && n <= kMaxPatternSide && (n & (n - 1)) == 0;
}

bool IsDxt(GX::TextureFormat nFormat)
{
    return nFormat == GX::kFormatDXT1 || nFormat == GX::kFormatDXT3 || nFormat == GX::kFormatDXT5;
}

bool IsConvertible(GX::TextureFormat nFormat)
{
    switch (nFormat) {
    case GX::kFormatBGRA8:
    case GX::kFormatB5G6R5:
    case GX::kFormatA1R5G5B5:
    case GX::kFormatBGR8:
    case GX::kFormatBGR24:
    case GX::kFormatR8: return true;
    default: return false;
    }
}

}  // namespace

BrushPattern::BrushPattern(const char* szPath) : m_sPath(szPath ? szPath : "")
{
    Load(szPath);
}

void BrushPattern::Free()
{
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(m_Pixels);
    m_nWidth = 0;
    m_nHeight = 0;
}

const char* BrushPattern::Load(const char* szPath)
{
    Free();
    TAV::RefPtr<TAV::IBlock> pFile;
    if (const char* szErr = TAV::FS::Open(pFile, szPath, kOpenRead))
        return szErr;
    std::vector<uint8_t> file(pFile->GetSize());
    if (!file.empty())
        if (const char* szErr = pFile->Read(0, file.data(), uint32_t(file.size())))
            return szErr;
    GX::ImageDesc image;
    if (const char* szErr = GX::ParseImageHeader(file.data(), file.size(), true, image)) {
        TAV::g_LogSystem.Printf("Editor: brush pattern \"%s\" skipped: %s", szPath, szErr);
        return szErr;
    }
    const int32_t w = image.m_nWidth, h = image.m_nHeight;
    const bool bDxt = IsDxt(image.m_nFormat);
    // The sampler wraps by masking, so the sides must be powers of two.
    if (!IsPowerOfTwoSide(w) || !IsPowerOfTwoSide(h) || image.m_nKind != GX::kImage2D || image.m_nMipCount < 1 ||
        !image.m_pMips[0].m_pData || (!bDxt && !IsConvertible(image.m_nFormat))) {
        TAV::g_LogSystem.Printf("Editor: brush pattern \"%s\" skipped: %dx%d, format %d", szPath, w, h,
                                int(image.m_nFormat));
        return "Invalid Format";
    }
    // Both converters write tightly packed rows of w * 4 bytes, so the grey loop can index by
    // pixel and ignore the source pitch.
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    const GX::MipEntry& top = image.m_pMips[0];
    if (bDxt)
        GX::DecodeDxtImage(w, h, image.m_nFormat, top.m_nPitch, top.m_pData, GX::kFormatBGRA8, w * 4, bgra.data(), 0);
    else
        GX::ConvertPixelsToBGRA8(w, h, image.m_nFormat, top.m_nPitch, top.m_pData, GX::kFormatBGRA8, w * 4, bgra.data());
    m_Pixels.resize(size_t(w) * size_t(h));
    // The sum is done in int and reaches at most 765, so the quotient fits a byte; 10, 20 and 40
    // give 70 / 3 = 23.
    for (size_t i = 0; i < m_Pixels.size(); ++i)
        m_Pixels[i] = uint8_t((bgra[i * 4] + bgra[i * 4 + 1] + bgra[i * 4 + 2]) / 3);
    m_nWidth = w;
    m_nHeight = h;
    return nullptr;
}

int32_t BrushPattern::Sample(int32_t x, int32_t y) const
{
    if (m_Pixels.empty())
        return 0;
    // Dividing by the scale makes a larger scale enlarge the pattern: at 2, two steps in pattern
    // space cross one pixel. The scale must not be zero.
    const float k = 1.0f / m_fScale;
    const float theta = float(double(m_fAngle) * 0.017453292519943295);
    const float s = std::sin(theta), c = std::cos(theta);
    const float u = (float(x) * c + float(y) * s) * k;
    const float v = (float(y) * c - float(x) * s) * k;
    // Floor, not truncation, keeps the fractions in 0..1 left of the origin: u = -0.25 gives cell
    // -1 and fraction 0.75.
    const float fu0 = std::floor(u), fv0 = std::floor(v);
    const int32_t iu = int32_t(fu0), iv = int32_t(fv0);
    const float fu = u - fu0, fv = v - fv0;
    // The mask wraps negative cells too: with a width of 256, cell -1 reads column 255 and its
    // neighbour column 0, so the blend runs across the seam.
    const int32_t ca = iu & (m_nWidth - 1), cb = (iu + 1) & (m_nWidth - 1);
    const int32_t ra = iv & (m_nHeight - 1), rb = (iv + 1) & (m_nHeight - 1);
    auto P = [&](int32_t row, int32_t col) { return float(m_Pixels[size_t(row) * size_t(m_nWidth) + size_t(col)]); };
    // Blends along the columns, then between the rows, and drops the fraction.
    return int32_t((P(ra, cb) * fu + P(ra, ca) * (1.0f - fu)) * (1.0f - fv) + (P(rb, cb) * fu + P(rb, ca) * (1.0f - fu)) * fv);
}

}  // namespace EDIT
