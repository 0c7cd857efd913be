// The stb_truetype font face: subpixel-positioned glyphs of a font the font manager loaded, ORed into a 32-bit buffer.
#pragma once
#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxStbTrueType.h"

namespace GX {

class CStbFontFace : public IFontFace {
public:
    bool Open(FontDesc& desc) override;
    TAV::Point MeasureText(const char* szText, int32_t* pnLeftOverhang = nullptr,
                           int32_t* pnRightOffset = nullptr) override;
    void RenderText(const char* szText, uint32_t* pPixels, uint32_t uPitch, int32_t nRows) override;
    bool HasAllGlyphs(const char* szText) override;

    const stbtt_fontinfo* Font() const { return m_pFont; }
    float Scale() const { return m_fScale; }
    int32_t Baseline() const { return m_nBaseline; }
    int32_t LineHeight() const { return m_nLineHeight; }

private:
    // The glyph of a code unit; 0 (the missing glyph) for an index the font does not hold.
    int Glyph(char16_t c) const;
    // Moves the pen past the glyph of *p (its advance nAdvance, font units) and, when a character
    // follows, by the kerning pair (with bKern); nGlyph becomes the next character's glyph.
    void AdvancePen(const char16_t* p, int nAdvance, bool bKern, int& nGlyph, float& fPen) const;

    const stbtt_fontinfo* m_pFont = nullptr;  // an entry of the font manager's list
    float m_fScale = 0.0f;
    int32_t m_nBaseline = 0;
    int32_t m_nLineHeight = 0;
};

}  // namespace GX
