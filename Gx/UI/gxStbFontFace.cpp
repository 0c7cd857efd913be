// The stb_truetype font face: subpixel-positioned glyphs of a font the font manager loaded, ORed into a 32-bit buffer.
#include "Gx/UI/gxStbFontFace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Gx/UI/gxFontManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crUtf8.h"

// Non-zero: measuring places the last glyph at the pen's fraction, as drawing always does.
ORB::LuaInt g_nSTBTTSubpixel("gx.STBTTSubpixel", nullptr, 1, false);

namespace GX {

namespace {

// Side of the square coverage scratch, in pixels; RenderText cuts larger glyph boxes to their top
// left part.
constexpr int kGlyphScratch = 128;

}  // namespace

// The range check matters because the character map can name an index past the glyph count, and
// the result is used for metrics, kerning and outlines.
int CStbFontFace::Glyph(char16_t c) const
{
    int nGlyph = stbtt_FindGlyphIndex(m_pFont, c);
    return nGlyph < m_pFont->numGlyphs ? nGlyph : 0;
}

bool CStbFontFace::Open(FontDesc& desc)
{
    auto& fonts = StbFontList();
    if (fonts.empty())
        return false;
    if (TAV::EqualNoCaseAscii(desc.m_sName.c_str(), "Mikadan Custom"))
        desc.m_sName = "mikadancustom";
    // Sizes outside 1 to 127 fall back to 16, so 0 and 128 both open at 16.
    int32_t nSize = desc.m_nSize < 1 || desc.m_nSize > 127 ? 16 : desc.m_nSize;
    uint32_t uWanted = (desc.m_bBold ? 1 : 0) | (desc.m_bItalic ? 2 : 0) | (desc.m_bUnderline ? 4 : 0);
    std::string sName = TAV::ToLower(desc.m_sName.c_str());
    const stbtt_fontinfo* pChosen = nullptr;
    const stbtt_fontinfo* pLastMatch = nullptr;
    for (const auto& pFont : fonts) {
        const auto* pName = static_cast<const StbFontName*>(pFont->userdata);
        // An empty first word is excluded because find would report it in every name.
        bool bMatch = pName->m_sFullName == sName ||
                      (!pName->m_sFirstWord.empty() && sName.find(pName->m_sFirstWord) != std::string::npos);
        if (!bMatch)
            continue;
        // Kept as the fallback when the name matches but no style does: the last such font wins,
        // and the list's first font serves only when no name matches.
        pLastMatch = pFont.get();
        if (pName->m_uStyle == uWanted) {
            pChosen = pFont.get();
            break;
        }
    }
    m_pFont = pChosen ? pChosen : pLastMatch ? pLastMatch : fonts.front().get();
    int nAscent = 0, nDescent = 0, nLineGap = 0;
    stbtt_GetFontVMetrics(m_pFont, &nAscent, &nDescent, &nLineGap);
    // The loader admits only fonts with a positive ascent.
    m_fScale = float(nSize) / float(nAscent);
    // With size 16, ascent 2048 and descent -512 the scale is 1/128, the baseline 16 and the line
    // height 16 + 4 + 1 = 21.
    m_nBaseline = int32_t(std::ceil(float(nAscent) * m_fScale));
    m_nLineHeight = m_nBaseline - int32_t(std::floor(float(nDescent) * m_fScale)) + 1;
    return true;
}

// Expects nGlyph to belong to *p, which must not be the terminator. After the last character
// nGlyph stays unchanged, and MeasureText relies on that once its loop ends.
void CStbFontFace::AdvancePen(const char16_t* p, int nAdvance, bool bKern, int& nGlyph, float& fPen) const
{
    fPen += float(nAdvance) * m_fScale;
    if (p[1]) {
        int nNext = Glyph(p[1]);
        if (bKern)
            fPen += float(StbKernFromTable(*m_pFont, nGlyph, nNext)) * m_fScale;
        nGlyph = nNext;
    }
}

TAV::Point CStbFontFace::MeasureText(const char* szText, int32_t* pnLeftOverhang, int32_t* pnRightOffset)
{
    if (pnLeftOverhang)
        *pnLeftOverhang = 0;
    if (pnRightOffset)
        *pnRightOffset = 0;
    WideText text(szText);
    const char16_t* p = text.Get();
    if (!*p)
        return {0, m_nLineHeight};
    const bool bKern = m_pFont->kern != 0;
    float fPen = 0.0f, fShift = 0.0f;
    int nGlyph = Glyph(*p);
    int nAdvance = 0, nLsb = 0;
    for (; *p; ++p) {
        stbtt_GetGlyphHMetrics(m_pFont, nGlyph, &nAdvance, &nLsb);
        float fLsb = float(nLsb) * m_fScale;
        // A glyph reaching left of the origin pushes the pen right: a bearing of -2 pixels at pen
        // 0 reports an overhang of -2 and moves the pen to 2.
        if (fLsb + fPen < 0.0f) {
            if (pnLeftOverhang && fPen == 0.0f)
                *pnLeftOverhang = int32_t(fLsb);
            fPen -= fLsb;
        }
        // Taken before the pen advances, so after the loop it holds the last glyph's fraction.
        if (g_nSTBTTSubpixel.m_nValue != 0)
            fShift = fPen - std::floor(fPen);
        AdvancePen(p, nAdvance, bKern, nGlyph, fPen);
    }
    int32_t nWidth = int32_t(std::floor(fPen + 0.5f));
    int nX0 = 0, nY0 = 0, nX1 = 0, nY1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(m_pFont, nGlyph, m_fScale, m_fScale, fShift, 0.0f, &nX0, &nY0, &nX1, &nY1);
    // Steps back from the final pen to the last glyph's left ink edge. With pen 30, advance 10 and
    // bearing 1 it is 21; a box 12 wide at shift 0 ends at 33, so the width grows to 33 and the
    // right offset is -12.
    int32_t nInkStart = int32_t(std::floor(fPen + 0.5f - float(nAdvance - nLsb) * m_fScale));
    if (nX1 - nX0 > 0) {
        int32_t nInkEnd = nInkStart + (nX1 - nX0) + (fShift != 0.0f ? 1 : 0);
        nWidth = std::max(nWidth, nInkEnd);
        if (pnRightOffset)
            *pnRightOffset = nInkStart - nWidth;
    }
    return {nWidth, m_nLineHeight};
}

void CStbFontFace::RenderText(const char* szText, uint32_t* pPixels, uint32_t uPitch, int32_t nRows)
{
    WideText text(szText);
    const char16_t* p = text.Get();
    const int32_t nBufWidth = int32_t(uPitch / 4);
    const bool bKern = m_pFont->kern != 0;
    uint8_t aCoverage[kGlyphScratch * kGlyphScratch];
    float fPen = 0.0f;
    int nGlyph = *p ? Glyph(*p) : 0;
    for (; *p; ++p) {
        int nAdvance = 0, nLsb = 0;
        stbtt_GetGlyphHMetrics(m_pFont, nGlyph, &nAdvance, &nLsb);
        float fShift = fPen - std::floor(fPen);
        int nX0 = 0, nY0 = 0, nX1 = 0, nY1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(m_pFont, nGlyph, m_fScale, m_fScale, fShift, 0.0f, &nX0, &nY0, &nX1, &nY1);
        float fLsb = float(nLsb) * m_fScale;
        if (fLsb + fPen < 0.0f)
            fPen -= fLsb;
        // A fractional shift can spill coverage into one more column; MeasureText adds the same
        // one.
        int nW = std::min(nX1 - nX0 + (fShift != 0.0f ? 1 : 0), kGlyphScratch);
        int nH = std::min(nY1 - nY0, kGlyphScratch);
        if (nW > 0 && nH > 0) {
            // A glyph whose outline has no points leaves the scratch as it was.
            for (int j = 0; j < nH; ++j)
                std::memset(aCoverage + j * kGlyphScratch, 0, size_t(nW));
            stbtt_MakeGlyphBitmapSubpixel(m_pFont, aCoverage, nW, nH, kGlyphScratch, m_fScale, m_fScale, fShift, 0.0f,
                                          nGlyph);
            int32_t nX = int32_t(std::floor(fPen + fLsb));
            // nY0 is relative to the baseline and negative above it: baseline 16 and nY0 -12 start
            // at row 4.
            int32_t nY = m_nBaseline + nY0;
            for (int j = 0; j < nH; ++j) {
                int32_t nRow = nY + j;
                // Rows and columns outside the buffer are dropped one by one, so partly visible
                // glyphs still draw.
                if (nRow < 0 || nRow >= nRows)
                    continue;
                uint32_t* pRow = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pPixels) + size_t(nRow) * uPitch);
                for (int i = 0; i < nW; ++i) {
                    int32_t nCol = nX + i;
                    // Coverage goes into the top byte over white. OR keeps what neighbouring
                    // glyphs left: 0x80 over 0x40 gives 0xC0FFFFFF.
                    if (nCol >= 0 && nCol < nBufWidth)
                        pRow[nCol] |= uint32_t(aCoverage[j * kGlyphScratch + i]) << 24 | 0x00FFFFFFu;
                }
            }
        }
        AdvancePen(p, nAdvance, bKern, nGlyph, fPen);
    }
}

bool CStbFontFace::HasAllGlyphs(const char* szText)
{
    WideText text(szText);
    for (const char16_t* p = text.Get(); *p; ++p) {
        // Glyph gives 0 both for unmapped characters and for out-of-range indices, so either one
        // fails the text; an empty text passes.
        if (Glyph(*p) == 0)
            return false;
    }
    return true;
}

}  // namespace GX
