// Memory fonts and font rasterising in the manner of GDI (registered memory fonts matched by family or full name, installed fonts found through fontconfig), over FreeType.
#include "Platform/PlatformFont.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_IDS_H

namespace PLAT {

namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// One face of a registered file. Faces of the same file share one byte buffer, and a Font made
// from the entry holds a further reference, because FreeType reads a memory face straight from
// that buffer for as long as the face is open.
struct FaceEntry {
    Bytes m_pData;
    int32_t m_nIndex = 0;
    std::string m_sFamily, m_sFullName;  // lower case
    bool m_bBold = false, m_bItalic = false;
};

// Only A to Z change; bytes from 0x80 up pass through, so UTF-8 names stay intact but accented
// letters must match in case exactly.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    return s;
}

// Declared ahead because the exit-time releaser inside Config() calls State() before its
// definition.
struct FontState;
FontState& State();

// The library and the registry; FreeType's library calls are serialised here.
struct FontState {
    std::mutex m_Lock;
    FT_Library m_pLibrary = nullptr;
    FcConfig* m_pConfig = nullptr;  // the installed fonts, read on the first request that needs them
    bool m_bConfigTried = false;
    // In order of registration, which matters: CreateFont takes the first name match and falls
    // back to the front entry.
    std::vector<std::pair<MemFont*, FaceEntry>> m_Faces;

    // The caller holds m_Lock. A failed start leaves null, so the next call tries again.
    FT_Library Library()
    {
        if (!m_pLibrary && FT_Init_FreeType(&m_pLibrary) != 0)
            m_pLibrary = nullptr;
        return m_pLibrary;
    }
    // The caller holds m_Lock. Unlike Library(), loading is attempted once; after a failure each
    // later call returns null.
    FcConfig* Config()
    {
        if (!m_bConfigTried) {
            m_bConfigTried = true;
            m_pConfig = FcInitLoadConfigAndFonts();
            // fontconfig frees some of its blocks only when its configuration goes and it is
            // finished: done at exit, when no font is looked up any more.
            static struct Releaser {
                ~Releaser()
                {
                    // The pointer is cleared while m_bConfigTried stays true, so a CreateFont that
                    // runs later during exit skips the installed fonts instead of using a
                    // destroyed configuration.
                    FontState& s = State();
                    std::lock_guard<std::mutex> lock(s.m_Lock);
                    if (s.m_pConfig) {
                        FcConfigDestroy(s.m_pConfig);
                        FcFini();
                        s.m_pConfig = nullptr;
                    }
                }
            } s_Releaser;
        }
        return m_pConfig;
    }
};

// Never destroyed: fonts the interface still holds at exit may be deleted after static destruction.
FontState& State()
{
    static FontState* s_pState = new FontState;
    return *s_pState;
}

// The full name (name 4): a Macintosh Roman record byte for byte, else a Windows Unicode one with
// its ASCII characters.
std::string FullName(FT_Face pFace)
{
    std::string sWindows;
    FT_UInt uCount = FT_Get_Sfnt_Name_Count(pFace);
    for (FT_UInt i = 0; i < uCount; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(pFace, i, &name) != 0 || name.name_id != TT_NAME_ID_FULL_NAME)
            continue;
        // A Macintosh record ends the search at once, while a Windows one is only kept in reserve,
        // since a Macintosh record may still follow. The string has no terminator, hence the
        // explicit length.
        if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN)
            return std::string(reinterpret_cast<const char*>(name.string), name.string_len);
        if (name.platform_id == TT_PLATFORM_MICROSOFT && sWindows.empty()) {
            // The units are big-endian UTF-16: the bytes 00 41 give 'A', and a unit with a
            // non-zero high byte is dropped. An odd last byte is ignored.
            for (FT_UInt k = 0; k + 1 < name.string_len; k += 2)
                if (name.string[k] == 0)
                    sWindows += char(name.string[k + 1]);
        }
    }
    return sWindows;
}

}  // namespace

// Serves as a handle: its address is the key stored beside every face of the file, and
// RemoveFontMemResource erases by it.
struct MemFont {
    int m_nUnused = 0;
};

// Owns m_pFace but has no destructor to close it, so whoever discards a Font must call
// FT_Done_Face first, under the registry lock. m_pData stays null for an installed font, which
// FreeType reads from its file.
struct Font {
    FT_Face m_pFace = nullptr;
    Bytes m_pData;  // the memory the face reads, for a registered face
    bool m_bEmbolden = false, m_bOblique = false;
    FontMetrics m_Metrics;
    std::string m_sFamily;
};

MemFont* AddFontMemResource(const void* pData, size_t uSize, uint32_t* puFonts)
{
    if (puFonts)
        *puFonts = 0;
    if (!pData || uSize == 0)
        return nullptr;
    FontState& s = State();
    std::lock_guard<std::mutex> lock(s.m_Lock);
    FT_Library pLib = s.Library();
    if (!pLib)
        return nullptr;
    auto pBytes = std::make_shared<const std::vector<uint8_t>>(static_cast<const uint8_t*>(pData),
                                                                static_cast<const uint8_t*>(pData) + uSize);
    std::vector<FaceEntry> entries;
    // The real count is known only once a face has opened, so the loop starts with one and then
    // extends itself. For a collection of three, face 0 sets nFaces to 3 and indices 1 and 2
    // follow; if face 0 fails, the loop ends there.
    FT_Long nFaces = 1;
    for (FT_Long i = 0; i < nFaces; ++i) {
        FT_Face pFace = nullptr;
        if (FT_New_Memory_Face(pLib, pBytes->data(), FT_Long(pBytes->size()), i, &pFace) != 0)
            continue;
        nFaces = pFace->num_faces;
        FaceEntry e;
        e.m_pData = pBytes;
        e.m_nIndex = int32_t(i);
        e.m_sFamily = Lower(pFace->family_name ? pFace->family_name : "");
        e.m_sFullName = Lower(FullName(pFace));
        e.m_bBold = (pFace->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        e.m_bItalic = (pFace->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        entries.push_back(std::move(e));
        // The face was opened only to read its names and style, which the entry has copied;
        // CreateFont opens its own.
        FT_Done_Face(pFace);
    }
    if (entries.empty())
        return nullptr;
    // Nothing is registered until at least one face has been read, so a failed call leaves the
    // registry untouched.
    auto* pFont = new MemFont;
    for (FaceEntry& e : entries)
        s.m_Faces.emplace_back(pFont, std::move(e));
    // Moving the elements out leaves the vector's size as it was, so it still gives the number of
    // faces.
    if (puFonts)
        *puFonts = uint32_t(entries.size());
    return pFont;
}

void RemoveFontMemResource(MemFont* pFont)
{
    if (!pFont)
        return;
    FontState& s = State();
    std::lock_guard<std::mutex> lock(s.m_Lock);
    // Drops the registry's references to the bytes. A Font created earlier holds its own in
    // m_pData, so the buffer lives until the last such font is deleted.
    std::erase_if(s.m_Faces, [pFont](const auto& e) { return e.first == pFont; });
    delete pFont;
}

// Picks a face under the lock, then works out the missing styles, the pixel size and the metrics
// from whichever face was opened. The font may therefore have another family than the one
// requested, which GetFontFamily reveals.
Font* CreateFont(const FontRequest& request)
{
    FontState& s = State();
    std::lock_guard<std::mutex> lock(s.m_Lock);
    FT_Library pLib = s.Library();
    if (!pLib)
        return nullptr;
    const bool bBold = request.m_nWeight >= 700;
    const std::string sName = Lower(request.m_sFace);
    const FaceEntry* pEntry = nullptr;
    for (const auto& [pMem, e] : s.m_Faces) {
        if (e.m_sFamily != sName && e.m_sFullName != sName)
            continue;
        // The first name match is kept unless a later one has exactly the requested style and the
        // current one does not. For a bold upright request with regular, bold italic and bold
        // registered in that order, regular is taken, bold italic skipped and bold replaces it.
        if (!pEntry || (e.m_bBold == bBold && e.m_bItalic == request.m_bItalic &&
                        (pEntry->m_bBold != bBold || pEntry->m_bItalic != request.m_bItalic)))
            pEntry = &e;
    }
    auto pFont = std::make_unique<Font>();
    bool bFaceBold = false, bFaceItalic = false;
    if (pEntry) {
        pFont->m_pData = pEntry->m_pData;
        if (FT_New_Memory_Face(pLib, pEntry->m_pData->data(), FT_Long(pEntry->m_pData->size()), pEntry->m_nIndex,
                               &pFont->m_pFace) != 0)
            return nullptr;
    } else {
        // An installed font of that family, as GDI finds one.
        std::string sFile;
        int nIndex = 0;
        // An empty name never reaches fontconfig, which would answer with some default font.
        FcConfig* pConfig = sName.empty() ? nullptr : s.Config();
        if (pConfig) {
            FcPattern* pPattern = FcPatternCreate();
            FcPatternAddString(pPattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.m_sFace.c_str()));
            FcPatternAddInteger(pPattern, FC_WEIGHT, bBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(pPattern, FC_SLANT, request.m_bItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            // Both substitutions must run before FcFontMatch, which expects a completed pattern.
            FcConfigSubstitute(pConfig, pPattern, FcMatchPattern);
            FcDefaultSubstitute(pPattern);
            FcResult result = FcResultNoMatch;
            FcPattern* pMatch = FcFontMatch(pConfig, pPattern, &result);
            FcChar8* szFamily = nullptr;
            FcChar8* szFile = nullptr;
            // fontconfig returns its nearest font even when the family is not installed, so the
            // match counts only if its first family name equals the requested one.
            if (pMatch && FcPatternGetString(pMatch, FC_FAMILY, 0, &szFamily) == FcResultMatch &&
                Lower(reinterpret_cast<const char*>(szFamily)) == sName &&
                FcPatternGetString(pMatch, FC_FILE, 0, &szFile) == FcResultMatch) {
                // Copied because the string belongs to pMatch, which is destroyed below.
                sFile = reinterpret_cast<const char*>(szFile);
                FcPatternGetInteger(pMatch, FC_INDEX, 0, &nIndex);
            }
            if (pMatch)
                FcPatternDestroy(pMatch);
            FcPatternDestroy(pPattern);
        }
        if (!sFile.empty() && FT_New_Face(pLib, sFile.c_str(), nIndex, &pFont->m_pFace) != 0)
            pFont->m_pFace = nullptr;
        // Reached when no installed font matched or its file would not open; any registered face
        // is preferred to none.
        if (!pFont->m_pFace) {
            if (s.m_Faces.empty())
                return nullptr;
            const FaceEntry& first = s.m_Faces.front().second;
            pFont->m_pData = first.m_pData;
            if (FT_New_Memory_Face(pLib, first.m_pData->data(), FT_Long(first.m_pData->size()), first.m_nIndex,
                                   &pFont->m_pFace) != 0)
                return nullptr;
        }
    }
    FT_Face pFace = pFont->m_pFace;
    bFaceBold = (pFace->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    bFaceItalic = (pFace->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // Styles are synthesised only where the face lacks them; a face that is already bold would
    // otherwise be thickened twice.
    pFont->m_bEmbolden = bBold && !bFaceBold;
    pFont->m_bOblique = request.m_bItalic && !bFaceItalic;
    pFont->m_sFamily = pFace->family_name ? pFace->family_name : "";
    // Stays at 16 for height 0, and for a positive height when the face gives no usable scale.
    FT_UInt uPixels = 16;
    if (request.m_nHeight < 0) {
        // Negated in 64 bits, since the lowest int32_t has no positive counterpart.
        uPixels = FT_UInt(-int64_t(request.m_nHeight));
    } else if (request.m_nHeight > 0 && FT_IS_SCALABLE(pFace) && pFace->ascender - pFace->descender > 0) {
        // Converts a cell height to an em height. With 2048 units per em, ascender 1900 and
        // descender -500, a height of 24 gives 24 * 2048 / 2400 = 20 pixels.
        uPixels = FT_UInt(int64_t(request.m_nHeight) * pFace->units_per_EM / (pFace->ascender - pFace->descender));
    }
    uPixels = std::clamp<FT_UInt>(uPixels, 1, 2048);
    // Can fail for a face that has only fixed bitmap sizes. The face is closed by hand because the
    // unique_ptr frees just the struct.
    if (FT_Set_Pixel_Sizes(pFace, 0, uPixels) != 0) {
        FT_Done_Face(pFace);
        return nullptr;
    }
    const FT_Size_Metrics& m = pFace->size->metrics;
    // FreeType gives 64ths of a pixel with the descender negative below the baseline. An ascender
    // of 1000 becomes 1063 >> 6 = 16, a descender of -300 becomes 363 >> 6 = 5, and the height is
    // 21.
    pFont->m_Metrics.m_nAscent = int32_t((m.ascender + 63) >> 6);
    pFont->m_Metrics.m_nDescent = int32_t((-m.descender + 63) >> 6);
    pFont->m_Metrics.m_nHeight = pFont->m_Metrics.m_nAscent + pFont->m_Metrics.m_nDescent;
    return pFont.release();
}

void DeleteFont(Font* pFont)
{
    if (!pFont)
        return;
    {
        // Closing a face changes the shared library object, so it needs the lock. The bytes go
        // only afterwards, with the delete, because the face reads them until it is closed.
        std::lock_guard<std::mutex> lock(State().m_Lock);
        FT_Done_Face(pFont->m_pFace);
    }
    delete pFont;
}

std::string GetFontFamily(const Font* pFont)
{
    return pFont ? pFont->m_sFamily : std::string();
}

void GetFontMetrics(const Font* pFont, FontMetrics& out)
{
    out = pFont ? pFont->m_Metrics : FontMetrics();
}

namespace {

// Loads the glyph of one unit with the synthesised style; false when FreeType fails.
bool LoadGlyph(Font* pFont, char16_t c, FT_Int32 nFlags)
{
    // Each UTF-16 unit is looked up alone, so the halves of a surrogate pair count as two
    // characters. A missing character yields index 0, whose glyph is then loaded.
    FT_UInt uIndex = FT_Get_Char_Index(pFont->m_pFace, c);
    if (FT_Load_Glyph(pFont->m_pFace, uIndex, nFlags) != 0)
        return false;
    // These change the face's single glyph slot, which the next load overwrites, so results must
    // be read before then. Emboldening also widens the advance, so measured widths include it.
    if (pFont->m_bOblique)
        FT_GlyphSlot_Oblique(pFont->m_pFace->glyph);
    if (pFont->m_bEmbolden)
        FT_GlyphSlot_Embolden(pFont->m_pFace->glyph);
    return true;
}

int32_t Advance(Font* pFont, char16_t c)
{
    if (!LoadGlyph(pFont, c, FT_LOAD_DEFAULT))
        return 0;
    // Rounds 64ths to the nearest pixel: 600 gives 632 >> 6 = 9, and 610 gives 642 >> 6 = 10.
    return int32_t((pFont->m_pFace->glyph->advance.x + 32) >> 6);
}

}  // namespace

// Needs a non-null font. A glyph that fails to load adds nothing to the width.
void GetTextExtent(Font* pFont, const char16_t* pText, int32_t nCount, int32_t& nWidth, int32_t& nHeight)
{
    nWidth = 0;
    nHeight = pFont->m_Metrics.m_nHeight;
    for (int32_t i = 0; i < nCount; ++i)
        nWidth += Advance(pFont, pText[i]);
}

void GetTextExtentPrefixes(Font* pFont, const char16_t* pText, int32_t nCount, int32_t* pnExtents)
{
    int32_t nSum = 0;
    for (int32_t i = 0; i < nCount; ++i) {
        // Uses the same rounded advances as GetTextExtent, so the last prefix equals the full
        // width: advances 7, 3 and 8 give 7, 10 and 18.
        nSum += Advance(pFont, pText[i]);
        pnExtents[i] = nSum;
    }
}

uint32_t GetGlyphBitmap(Font* pFont, char16_t c, bool bGray, GlyphMetrics& metrics, uint32_t uBufferSize,
                        void* pBuffer)
{
    metrics = GlyphMetrics();
    // Monochrome output is hinted for that mode, so its advance can differ from the one
    // GetTextExtent adds up.
    if (!LoadGlyph(pFont, c, bGray ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO))
        return kGlyphError;
    FT_GlyphSlot pSlot = pFont->m_pFace->glyph;
    // Read before rendering and before the no-ink return, so a space still reports its advance.
    metrics.m_nAdvance = int32_t((pSlot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(pSlot, bGray ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
        return kGlyphError;
    const FT_Bitmap& bm = pSlot->bitmap;
    if (bm.width == 0 || bm.rows == 0) {
        metrics.m_uBlackBoxX = metrics.m_uBlackBoxY = 1;
        return 0;
    }
    metrics.m_uBlackBoxX = bm.width;
    metrics.m_uBlackBoxY = bm.rows;
    metrics.m_nOriginX = pSlot->bitmap_left;
    metrics.m_nOriginY = pSlot->bitmap_top;
    // Rounds each row up to 4 bytes. A width of 10 takes 12 bytes in gray; in mono it needs 2
    // bytes, padded to 4.
    uint32_t uRowBytes = ((bGray ? bm.width : (bm.width + 7) / 8) + 3) & ~3u;
    uint32_t uSize = uRowBytes * bm.rows;
    // The metrics are complete by now, so a caller can ask for the size first and call again with
    // a buffer.
    if (!pBuffer || uBufferSize == 0)
        return uSize;
    if (uBufferSize < uSize)
        return kGlyphError;
    auto* pOut = static_cast<uint8_t*>(pBuffer);
    // Clears the padding at the row ends, which the copies below do not write.
    std::memset(pOut, 0, uSize);
    for (uint32_t y = 0; y < bm.rows; ++y) {
        const uint8_t* pSrc = bm.buffer + int64_t(y) * bm.pitch;
        uint8_t* pDst = pOut + y * uRowBytes;
        if (bGray) {
            // Maps 0..255 to 0..64 with rounding: 1 gives 0, 128 gives 8319 / 255 = 32, and 255
            // gives 64.
            for (uint32_t x = 0; x < bm.width; ++x)
                pDst[x] = uint8_t((pSrc[x] * 64u + 127u) / 255u);
        } else {
            // FreeType's mono rows already hold the most significant bit first, so they are copied
            // unchanged; only the row stride differs.
            std::memcpy(pDst, pSrc, (bm.width + 7) / 8);
        }
    }
    return uSize;
}

void GetGlyphIndices(Font* pFont, const char16_t* pText, int32_t nCount, uint16_t* pOut)
{
    for (int32_t i = 0; i < nCount; ++i) {
        FT_UInt uIndex = FT_Get_Char_Index(pFont->m_pFace, pText[i]);
        // FreeType reports a missing character as 0, which is translated here; GetGlyphBitmap
        // instead draws glyph 0 for it.
        pOut[i] = uIndex == 0 ? 0xFFFF : uint16_t(uIndex);
    }
}

}  // namespace PLAT
