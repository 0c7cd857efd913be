// The "windows" font face: text drawn with the platform's GDI-like memory fonts, glyphs overwriting a 32-bit buffer.
#pragma once
#include "Gx/UI/gxFontFace.h"

namespace PLAT {
struct Font;
}

namespace GX {

class CWinFontFace : public IFontFace {
public:
    CWinFontFace() = default;
    ~CWinFontFace() override;
    CWinFontFace(const CWinFontFace&) = delete;
    CWinFontFace& operator=(const CWinFontFace&) = delete;

    bool Open(FontDesc& desc) override;
    TAV::Point MeasureText(const char* szText, int32_t* pnLeftOverhang = nullptr,
                           int32_t* pnRightOffset = nullptr) override;
    void RenderText(const char* szText, uint32_t* pPixels, uint32_t uPitch, int32_t nRows) override;
    bool HasAllGlyphs(const char* szText) override;

    int32_t Ascent() const { return m_nAscent; }
    int32_t AntialiasMode() const { return m_nAntialias; }
    const PLAT::Font* Font() const { return m_pFont; }

private:
    PLAT::Font* m_pFont = nullptr;
    int32_t m_nAscent = 0;
    int32_t m_nAntialias = 0;  // 0 automatic (above 20 pixels of ascent), 1 always, 2 never
};

// A face with no font yet and the automatic antialiasing mode.
IFontFace* CreateWinFontFace();

}  // namespace GX
