// The sample's cursor images: the arrow "CommonAssets/UI/cursor.tga" with its ".hotspot" image marking the tip, and the hourglass "CommonAssets/UI/waitcursor.tga", drawn as 32-bit top-down TGA files.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace SAMPLE {

inline constexpr int kCursorSize = 32;

// A 32 x 32 image of 0xAARRGGBB words, rows top to bottom.
using CursorImage = std::vector<uint32_t>;

// The 18-byte header and the pixels, blue, green, red, alpha per pixel, top row first.
inline std::vector<uint8_t> CursorTgaBytes(const CursorImage& image)
{
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(kCursorSize), 0, uint8_t(kCursorSize), 0, 32, 0x28};
    for (uint32_t u : image)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(u >> (8 * i)));
    return out;
}

// The arrow: a black outline round a white body, the tip at (1, 1).
inline CursorImage DrawArrowCursor()
{
    CursorImage image(kCursorSize * kCursorSize, 0);
    auto inside = [](int x, int y) {
        // The head: a right triangle below the tip, then the tail slanting down and right.
        if (y >= 1 && y <= 17 && x >= 1 && x - 1 <= (y - 1) * 11 / 16)
            return true;
        return y > 17 && y <= 24 && x >= 5 + (y - 17) / 2 && x <= 8 + (y - 17) / 2;
    };
    for (int y = 0; y < kCursorSize; ++y) {
        for (int x = 0; x < kCursorSize; ++x) {
            if (!inside(x, y))
                continue;
            bool bEdge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            image[size_t(y * kCursorSize + x)] = bEdge ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
    return image;
}

// The arrow's hot spot: one white pixel at its tip on black.
inline CursorImage DrawArrowHotspot()
{
    CursorImage image(kCursorSize * kCursorSize, 0xFF000000u);
    image[size_t(1 * kCursorSize + 1)] = 0xFFFFFFFFu;
    return image;
}

// The hourglass: two sand-coloured triangles meeting in the middle between black bars.
inline CursorImage DrawWaitCursor()
{
    CursorImage image(kCursorSize * kCursorSize, 0);
    for (int y = 2; y < 30; ++y) {
        int nHalf = std::abs(y - 16) * 11 / 14 + 1;
        for (int x = 16 - nHalf; x < 16 + nHalf; ++x) {
            bool bBar = y < 4 || y > 27;
            bool bEdge = x == 16 - nHalf || x == 15 + nHalf;
            image[size_t(y * kCursorSize + x)] = bBar || bEdge ? 0xFF000000u : 0xFFE0C070u;
        }
    }
    return image;
}

// The files the sample ships, as paths under the game root and their bytes.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleCursorFiles()
{
    return {{"CommonAssets/UI/cursor.tga", CursorTgaBytes(DrawArrowCursor())},
            {"CommonAssets/UI/cursor.hotspot", CursorTgaBytes(DrawArrowHotspot())},
            {"CommonAssets/UI/waitcursor.tga", CursorTgaBytes(DrawWaitCursor())}};
}

}  // namespace SAMPLE
