// The debug-text font "CommonAssets/UI/courier.tga": the printable ASCII characters of DejaVu Sans Mono in 10 x 17 cells, white with the coverage in alpha.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Gx/UI/gxStbTrueType.h"
#include "SampleAssets.h"

namespace SAMPLE {

namespace {

// Rasterizes a TrueType font into a fixed grid of character cells and stores the grid as an image.
// Each glyph is drawn into a scratch bitmap, then copied into one coverage sheet, which finally
// becomes the alpha of white pixels. One scale and one baseline serve all glyphs, so characters
// line up across cells.
constexpr int kCellW = 10, kCellH = 17;
constexpr int kCellsPerRow = 16;
constexpr int kFirst = 32, kLast = 126;

}  // namespace

bool WriteDebugFont(const std::filesystem::path& root, const char* szFontFile)
{
    std::ifstream in(szFontFile, std::ios::binary);
    const std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo info;
    // A file that cannot be opened yields no bytes, so it ends here too, before the offset lookup
    // would read the empty buffer.
    if (font.empty() || !stbtt_InitFont(&info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0))) {
        std::fprintf(stderr, "mksampleassets: cannot read the font %s\n", szFontFile);
        return false;
    }
    // Rounds up: 95 characters at 16 a row give (94 + 16) / 16 = 6 rows, a sheet of 160 x 102.
    const int nRows = (kLast - kFirst + kCellsPerRow) / kCellsPerRow;
    const int w = kCellW * kCellsPerRow, h = kCellH * nRows;
    // The full line height (ascent to descent) fills a cell's height.
    const float scale = stbtt_ScaleForPixelHeight(&info, float(kCellH));
    int nAscent = 0, nDescent = 0, nGap = 0;
    stbtt_GetFontVMetrics(&info, &nAscent, &nDescent, &nGap);
    const int nBaseline = int(std::lround(float(nAscent) * scale));
    std::vector<uint8_t> coverage(size_t(w) * h, 0);
    for (int c = kFirst; c <= kLast; ++c) {
        const int nCell = c - kFirst;
        // 'A' (65) is cell 33: column 1, row 2, so its cell starts at (10, 34).
        const int cx = (nCell % kCellsPerRow) * kCellW, cy = (nCell / kCellsPerRow) * kCellH;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, nAdvance = 0, nBearing = 0;
        stbtt_GetCodepointBitmapBox(&info, c, scale, scale, &x0, &y0, &x1, &y1);
        stbtt_GetCodepointHMetrics(&info, c, &nAdvance, &nBearing);
        // Centred on the cell by the glyph's advance.
        const int nLeft = int(std::lround((float(kCellW) - float(nAdvance) * scale) * 0.5f)) + x0;
        std::vector<uint8_t> glyph(size_t(std::max(x1 - x0, 0)) * size_t(std::max(y1 - y0, 0)));
        if (glyph.empty())
            continue;
        stbtt_MakeCodepointBitmap(&info, glyph.data(), x1 - x0, y1 - y0, x1 - x0, scale, scale, c);
        for (int y = 0; y < y1 - y0; ++y)
            for (int x = 0; x < x1 - x0; ++x) {
                const int px = nLeft + x, py = nBaseline + y0 + y;
                // Glyph parts beyond the cell are dropped, or they would spill into a neighbour.
                if (px < 0 || px >= kCellW || py < 0 || py >= kCellH)
                    continue;
                coverage[size_t(cy + py) * w + size_t(cx + px)] = glyph[size_t(y) * size_t(x1 - x0) + size_t(x)];
            }
    }
    // Type 2 is uncompressed true colour; 0x28 means 8 alpha bits and the top row first, the order
    // coverage is in.
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                                32, 0x28};
    for (uint8_t a : coverage)
        tga.insert(tga.end(), {0xFF, 0xFF, 0xFF, a});
    return WriteAssetFile(root, "CommonAssets/UI/courier.tga", tga);
}

}  // namespace SAMPLE
