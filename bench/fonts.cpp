// Benchmark of the stb_truetype font face: measuring and drawing 20,000 words of DejaVu Sans at 12, 16 and 32 pixels, against FreeType loading, rendering and copying the same glyphs into the same buffer.
#include "RatioReporter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxStbFontFace.h"

namespace {

#ifndef ENGINE_DEJAVU_DIR
#define ENGINE_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu"
#endif

double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Words of 1 to 12 letters, digits and punctuation, the same in every run.
std::vector<std::string> MakeWords(size_t uCount)
{
    const char* szChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?'-()";
    // A fixed seed gives the same sequence with any standard library, since std::mt19937's output
    // is specified. Taking remainders, not a standard distribution, keeps the words equally
    // reproducible.
    std::mt19937 rng(20261215);
    std::vector<std::string> words(uCount);
    for (std::string& w : words) {
        // rng() % 12 is 0 to 11, so the length is 1 to 12 and no word is empty.
        size_t uLen = 1 + rng() % 12;
        for (size_t i = 0; i < uLen; ++i)
            w += szChars[rng() % std::strlen(szChars)];
    }
    return words;
}

constexpr int32_t kBufWidth = 1024, kBufRows = 64;

// Seconds to measure and draw every word with the face.
double StbSeconds(GX::CStbFontFace& face, const std::vector<std::string>& words, std::vector<uint32_t>& buffer)
{
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& w : words) {
        TAV::Point size = face.MeasureText(w.c_str());
        // Caps the height at the buffer's 64 rows, since both the clearing and the drawing below
        // take this row count. The pitch passed on is in bytes: 1024 * 4 = 4096.
        int32_t nRows = std::min(size.y, kBufRows);
        std::memset(buffer.data(), 0, size_t(kBufWidth) * 4 * size_t(nRows));
        face.RenderText(w.c_str(), buffer.data(), kBufWidth * 4, nRows);
    }
    return Since(t0);
}

// Seconds to load, render and copy every glyph of every word with FreeType at the same pixel
// size (the face's scale as an em size), the pen advancing by the hinted advances.
double FreeTypeSeconds(FT_Face pFace, int32_t nBaseline, const std::vector<std::string>& words,
                       std::vector<uint32_t>& buffer)
{
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& w : words) {
        std::memset(buffer.data(), 0, size_t(kBufWidth) * 4 * kBufRows);
        int32_t nPen = 0;
        for (char c : w) {
            // Each load overwrites the face's single glyph slot, so the bitmap has to be copied
            // out before the next character. The uint8_t cast keeps a negative char from becoming
            // a huge character code. A failed load leaves the pen where it is.
            if (FT_Load_Char(pFace, FT_ULong(uint8_t(c)), FT_LOAD_RENDER) != 0)
                continue;
            FT_GlyphSlot pSlot = pFace->glyph;
            const FT_Bitmap& bm = pSlot->bitmap;
            for (uint32_t y = 0; y < bm.rows; ++y) {
                // bitmap_top counts rows upwards from the baseline to the bitmap's top: with a
                // baseline of 12 and a top of 9, the bitmap starts at row 3.
                int32_t nRow = nBaseline - pSlot->bitmap_top + int32_t(y);
                if (nRow < 0 || nRow >= kBufRows)
                    continue;
                uint32_t* pDst = buffer.data() + size_t(nRow) * kBufWidth;
                for (uint32_t x = 0; x < bm.width; ++x) {
                    int32_t nCol = nPen + pSlot->bitmap_left + int32_t(x);
                    // bitmap_left may be negative, so the column is clipped on both sides.
                    // Coverage becomes the alpha of a white pixel, 0x80 giving 0x80FFFFFF; where
                    // glyphs overlap, the alpha bits are ORed together.
                    if (nCol >= 0 && nCol < kBufWidth)
                        pDst[nCol] |= uint32_t(bm.buffer[y * uint32_t(bm.pitch) + x]) << 24 | 0x00FFFFFFu;
                }
            }
            // The advance is in 1/64 pixel, so 448 moves the pen by 7.
            nPen += int32_t(pSlot->advance.x >> 6);
        }
    }
    return Since(t0);
}

}  // namespace

int main()
{
    std::ifstream in(std::string(ENGINE_DEJAVU_DIR) + "/DejaVuSans.ttf", std::ios::binary);
    // Both stb_truetype and FreeType read from these bytes without copying them, so the vector
    // must stay alive and unchanged until both are released at the end of main.
    std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), {});
    auto pInfo = std::make_unique<stbtt_fontinfo>();
    // The empty test comes first so that stbtt_InitFont never parses a missing file's null data.
    if (font.empty() || !stbtt_InitFont(pInfo.get(), font.data(), 0) || !GX::AddStbFont(std::move(pInfo))) {
        std::printf("fonts: DejaVu Sans not found in %s\n", ENGINE_DEJAVU_DIR);
        return 1;
    }
    FT_Library pLib = nullptr;
    FT_Face pFace = nullptr;
    if (FT_Init_FreeType(&pLib) != 0 ||
        FT_New_Memory_Face(pLib, font.data(), FT_Long(font.size()), 0, &pFace) != 0) {
        std::printf("fonts: FreeType cannot open DejaVu Sans\n");
        return 1;
    }
    const std::vector<std::string> words = MakeWords(20000);
    size_t uGlyphs = 0;
    for (const std::string& w : words)
        uGlyphs += w.size();
    std::vector<uint32_t> buffer(size_t(kBufWidth) * kBufRows);
    std::printf("fonts: %zu words, %zu glyphs of DejaVu Sans\n", words.size(), uGlyphs);
    std::vector<double> ratios;
    for (int32_t nSize : {12, 16, 32}) {
        GX::CStbFontFace face;
        GX::FontDesc desc;
        GX::ParseFontDesc(("DejaVu Sans, " + std::to_string(nSize)).c_str(), desc);
        face.Open(desc);
        // Scale times units per em is the em size in pixels. At 72 dpi a point is a pixel, and
        // FreeType takes 1/64 points, hence the 64 and the 0.5 for rounding: a scale of 0.005 with
        // 2048 units is 10.24 pixels, passed as 655.
        FT_Set_Char_Size(pFace, 0, FT_F26Dot6(face.Scale() * float(pFace->units_per_EM) * 64.0f + 0.5f), 72, 72);
        std::vector<double> sizeRatios;
        for (int nRound = 0; nRound < 5; ++nRound) {
            auto [dStb, dFt] = TimeInTurn(
                nRound, [&] { return StbSeconds(face, words, buffer); },
                [&] { return FreeTypeSeconds(pFace, face.Baseline(), words, buffer); });
            std::printf("%2d px round %d: stb face %.0f glyphs/s, FreeType %.0f glyphs/s\n", nSize, nRound,
                        double(uGlyphs) / dStb, double(uGlyphs) / dFt);
            // A ratio below 1 means the stb face took less time. Both times come from the same
            // round and cover the same words.
            sizeRatios.push_back(dStb / dFt);
            ratios.push_back(dStb / dFt);
        }
        PrintMedianRatio(("time stb face / FreeType, " + std::to_string(nSize) + " px").c_str(), sizeRatios);
    }
    PrintMedianRatio("time stb face / FreeType, all sizes", ratios);
    // The face goes before its library, because FT_Done_FreeType also destroys any face still
    // open.
    FT_Done_Face(pFace);
    FT_Done_FreeType(pLib);
    GX::FreeStbFonts();
    return 0;
}
