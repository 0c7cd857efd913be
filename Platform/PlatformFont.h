// Memory fonts and font rasterising in the manner of GDI (registered memory fonts matched by family or full name, installed fonts found through fontconfig), over FreeType.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace PLAT {

// A registered font file (every face it holds).
struct MemFont;
// Copies the file and registers its faces; null when FreeType reads no face from it. puFonts
// (optional) receives the number of faces.
MemFont* AddFontMemResource(const void* pData, size_t uSize, uint32_t* puFonts);
// Unregisters it; fonts already created from it keep working.
void RemoveFontMemResource(MemFont* pFont);

struct FontRequest {
    std::string m_sFace;    // family or full name, any case
    int32_t m_nHeight = 0;  // negative: the em height in pixels; positive: the cell height
    int32_t m_nWeight = 400;
    bool m_bItalic = false;
};

// A font of one size. Its callers serialise its use.
struct Font;
// The registered face whose family or full name is the requested one, preferring the requested
// style, else an installed one fontconfig finds by that family, else the first registered face.
// A bold (weight 700 or more) or italic request that the face lacks is synthesised. Null when no
// face can be opened.
Font* CreateFont(const FontRequest& request);
void DeleteFont(Font* pFont);
// The family name of the face the font uses.
std::string GetFontFamily(const Font* pFont);

struct FontMetrics {
    int32_t m_nHeight = 0;  // ascent + descent
    int32_t m_nAscent = 0;  // above the baseline, rounded up
    int32_t m_nDescent = 0; // below it, rounded up
};
void GetFontMetrics(const Font* pFont, FontMetrics& out);

// The text's width as the sum of its hinted advances (no kerning); the height is the font's.
void GetTextExtent(Font* pFont, const char16_t* pText, int32_t nCount, int32_t& nWidth, int32_t& nHeight);
// pnExtents[i] = the width of the first i + 1 units.
void GetTextExtentPrefixes(Font* pFont, const char16_t* pText, int32_t nCount, int32_t* pnExtents);

struct GlyphMetrics {
    uint32_t m_uBlackBoxX = 0, m_uBlackBoxY = 0;  // the ink's size (1 x 1 for a glyph without ink)
    int32_t m_nOriginX = 0, m_nOriginY = 0;       // the ink's top-left from the pen, y upwards
    int32_t m_nAdvance = 0;
};
inline constexpr uint32_t kGlyphError = 0xFFFFFFFFu;
// The glyph of one unit as a bitmap of m_uBlackBoxY rows, each a multiple of 4 bytes long: gray
// values 0..64 per pixel, or 1 bit per pixel, most significant bit first. Returns the bitmap's
// size in bytes (0 for a glyph without ink); with no buffer only the size and metrics;
// kGlyphError when the glyph cannot be loaded or the buffer is too small. A character without
// a glyph gives the font's missing mark (glyph 0).
uint32_t GetGlyphBitmap(Font* pFont, char16_t c, bool bGray, GlyphMetrics& metrics, uint32_t uBufferSize,
                        void* pBuffer);
// Glyph indices, 0xFFFF for characters the font has no glyph for.
void GetGlyphIndices(Font* pFont, const char16_t* pText, int32_t nCount, uint16_t* pOut);

}  // namespace PLAT
