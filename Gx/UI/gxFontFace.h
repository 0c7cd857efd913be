// The font face interface of the interface layer (measure, render, glyph test of UTF-8 text), the parsed font description it opens, and the UTF-16 conversion scratch its faces share.
#pragma once
#include <cstdint>
#include <string>

#include "Tav/Core/crGeomTypes.h"

namespace GX {

// A font description text ("name, size, styles") as the font manager parses it.
struct FontDesc {
    std::string m_sName;  // the text before the first comma, untrimmed
    int32_t m_nSize = 0;  // pixels
    uint8_t m_bAA = 0, m_bNoAA = 0, m_bUnderline = 0, m_bBold = 0, m_bItalic = 0, m_bStrikeout = 0;
};

// Text in UTF-8 becomes 32-bit pixels: white (0x00FFFFFF) with the glyph coverage in the top byte.
// Faces are shared by the threads that draw text; their callers serialise the use of one face.
class IFontFace {
public:
    virtual ~IFontFace() = default;
    // Picks the font for the description (which the face may rewrite); false when it cannot.
    virtual bool Open(FontDesc& desc) = 0;
    // {width, height} of the text's image; the optional outs receive the ink hanging left of the
    // image (negative or 0) and the ink end's offset from the width.
    virtual TAV::Point MeasureText(const char* szText, int32_t* pnLeftOverhang = nullptr,
                                   int32_t* pnRightOffset = nullptr) = 0;
    // Draws into a cleared buffer of nRows rows uPitch bytes apart; pixels outside are dropped.
    virtual void RenderText(const char* szText, uint32_t* pPixels, uint32_t uPitch, int32_t nRows) = 0;
    // Whether the font has a glyph for every character (true for an empty text).
    virtual bool HasAllGlyphs(const char* szText) = 0;
};

// Units of the per-thread conversion scratch; a text of fewer code points converts without
// allocating.
inline constexpr uint32_t kWideScratchUnits = 512;

// The text as UTF-16 units (one per code point, surrogates not formed), NUL-terminated: in this
// thread's scratch when count + 1 fits, else in a new array. A failed conversion gives the scratch
// holding "" (and count 0). pnCount receives the number of code points.
char16_t* Utf8ToWideScratch(const char* szText, int32_t* pnCount = nullptr);
// Frees a converted text unless it is this thread's scratch.
void FreeWideScratch(char16_t* pWide);

// The converted text for the life of a scope.
class WideText {
public:
    explicit WideText(const char* szText) : m_pWide(Utf8ToWideScratch(szText, &m_nCount)) {}
    ~WideText() { FreeWideScratch(m_pWide); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
    const char16_t* Get() const { return m_pWide; }
    int32_t Count() const { return m_nCount; }

private:
    int32_t m_nCount = 0;
    char16_t* m_pWide;
};

}  // namespace GX
