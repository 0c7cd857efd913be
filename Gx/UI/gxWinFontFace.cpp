// The "windows" font face: text drawn with the platform's GDI-like memory fonts, glyphs overwriting a 32-bit buffer.
#include "Gx/UI/gxWinFontFace.h"

#include <vector>

#include "Platform/PlatformFont.h"
#include "Tav/Core/crCaseFold.h"

namespace GX {

// Holds one platform font and measures or rasterizes strings with it. Open comes first: it sets
// the font handle, the ascent and, if the description asks for it, the antialias mode, and
// RenderText reads all three to place and shade glyphs. Strings become wide text before any
// platform call. The object owns the handle, which is deleted here and whenever Open runs again.
CWinFontFace::~CWinFontFace()
{
    PLAT::DeleteFont(m_pFont);
}

bool CWinFontFace::Open(FontDesc& desc)
{
    PLAT::DeleteFont(m_pFont);
    // Cleared at once, so that a failed create below cannot leave a deleted handle for the
    // destructor to delete again.
    m_pFont = nullptr;
    if (TAV::EqualNoCaseAscii(desc.m_sName.c_str(), "GnuolaneRg"))
        desc.m_sName = "GnuolaneRg-Regular";
    else if (TAV::EqualNoCaseAscii(desc.m_sName.c_str(), "droid"))
        desc.m_sName = "droid sans";
    PLAT::FontRequest request;
    // GDI face names hold 31 characters plus a terminator; the caller's description keeps the
    // full, possibly replaced, name.
    request.m_sFace = desc.m_sName.substr(0, 31);
    // In GDI's convention a negative height asks for character height, without internal leading.
    request.m_nHeight = -desc.m_nSize;
    request.m_nWeight = desc.m_bBold ? 700 : 400;
    request.m_bItalic = desc.m_bItalic != 0;
    if (desc.m_bNoAA)
        m_nAntialias = 2;
    else if (desc.m_bAA)
        m_nAntialias = 1;
    m_pFont = PLAT::CreateFont(request);
    if (!m_pFont)
        return false;
    PLAT::FontMetrics metrics;
    PLAT::GetFontMetrics(m_pFont, metrics);
    // The baseline's distance from the top row: height 24 with descent 5 gives 19.
    m_nAscent = metrics.m_nHeight - metrics.m_nDescent;
    return true;
}

TAV::Point CWinFontFace::MeasureText(const char* szText, int32_t* pnLeftOverhang, int32_t* pnRightOffset)
{
    if (pnLeftOverhang)
        *pnLeftOverhang = 0;
    if (pnRightOffset)
        *pnRightOffset = 0;
    if (!m_pFont)
        return {0, 0};
    WideText text(szText);
    int32_t nWidth = 0, nHeight = 0;
    // Empty text has no width but still reports a line height, taken from a space.
    if (text.Count() == 0 || !text.Get()[0]) {
        PLAT::GetTextExtent(m_pFont, u" ", 1, nWidth, nHeight);
        return {0, nHeight};
    }
    PLAT::GetTextExtent(m_pFont, text.Get(), text.Count(), nWidth, nHeight);
    return {nWidth, nHeight};
}

void CWinFontFace::RenderText(const char* szText, uint32_t* pPixels, uint32_t uPitch, int32_t nRows)
{
    if (!m_pFont)
        return;
    const bool bGray = m_nAntialias == 1 || (m_nAntialias == 0 && m_nAscent > 20);
    WideText text(szText);
    const int32_t nCount = text.Count();
    if (nCount == 0)
        return;
    const int32_t nBufWidth = int32_t(uPitch / 4);
    std::vector<int32_t> extents(size_t(nCount), 0);
    PLAT::GetTextExtentPrefixes(m_pFont, text.Get(), nCount, extents.data());
    std::vector<uint8_t> glyph;
    for (int32_t i = 0; i < nCount && text.Get()[i]; ++i) {
        PLAT::GlyphMetrics gm;
        // Without a buffer the call only reports the size needed; zero means nothing to draw, and
        // skipping it also keeps the row division below from meeting an empty box.
        uint32_t uSize = PLAT::GetGlyphBitmap(m_pFont, text.Get()[i], bGray, gm, 0, nullptr);
        if (uSize == PLAT::kGlyphError)
            return;
        if (uSize == 0)
            continue;
        if (glyph.size() < uSize)
            glyph.resize(uSize);
        if (PLAT::GetGlyphBitmap(m_pFont, text.Get()[i], bGray, gm, uint32_t(glyph.size()), glyph.data()) ==
            PLAT::kGlyphError)
            return;
        // Prefix extents place each glyph: with extents 10 and 18, the third starts at 18 plus its
        // own origin offset.
        const int32_t nLeft = (i == 0 ? 0 : extents[size_t(i - 1)]) + gm.m_nOriginX;
        const int32_t nTop = m_nAscent - gm.m_nOriginY;
        // Taken from the total size so that row padding is included: 56 bytes over 7 rows is 8 per
        // row, even for a box 5 wide.
        const uint32_t uRowBytes = uSize / gm.m_uBlackBoxY;
        for (uint32_t y = 0; y < gm.m_uBlackBoxY; ++y) {
            int32_t nRow = nTop + int32_t(y);
            if (nRow < 0)
                continue;
            if (nRow >= nRows)
                break;
            uint32_t* pDst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pPixels) + size_t(nRow) * uPitch);
            const uint8_t* pSrc = glyph.data() + size_t(y) * uRowBytes;
            for (uint32_t x = 0; x < gm.m_uBlackBoxX; ++x) {
                int32_t nCol = nLeft + int32_t(x);
                if (nCol < 0)
                    continue;
                if (nCol >= nBufWidth)
                    break;
                if (bGray) {
                    // Level 64 becomes alpha 255 and level 1 becomes 3; level 0 leaves the pixel
                    // as it was, so overlapping glyph boxes don't erase each other.
                    if (pSrc[x] > 0)
                        pDst[nCol] = uint32_t(uint8_t(4 * pSrc[x] - 1)) << 24 | 0x00FFFFFFu;
                } else if (pSrc[x / 8] & (0x80u >> (x % 8))) {
                    // One bit per pixel, highest bit first: x = 10 tests mask 0x20 of byte 1.
                    pDst[nCol] = 0xFFFFFFFFu;
                }
            }
        }
    }
}

bool CWinFontFace::HasAllGlyphs(const char* szText)
{
    if (!m_pFont)
        return true;
    WideText text(szText);
    std::vector<uint16_t> indices(size_t(text.Count()), 0);
    PLAT::GetGlyphIndices(m_pFont, text.Get(), text.Count(), indices.data());
    for (uint16_t u : indices) {
        // The platform's marker for a character the font lacks.
        if (u == 0xFFFF)
            return false;
    }
    return true;
}

IFontFace* CreateWinFontFace()
{
    return new CWinFontFace;
}

}  // namespace GX
