// The sample interface's images under "CommonAssets/UI/": a badge, a sprite sheet of two cells and a nine-slice frame, all in blues, greens and whites.
#include <cstdio>

#include "Orb/ScriptLib/TgaWriter.h"
#include "SampleAssets.h"
#include "Tav/FS/fsBlock.h"

namespace SAMPLE {

namespace {

// A w x h image whose colour (0xAARRGGBB) at each texel fnColor gives, stored B, G, R, A.
template <class F>
bool WriteImage(const std::filesystem::path& root, const char* szName, int32_t w, int32_t h, F fnColor)
{
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = fnColor(x, y);
            uint8_t* p = &pixels[size_t(y * w + x) * 4];
            for (int i = 0; i < 4; ++i)
                p[i] = uint8_t(c >> (8 * i));
        }
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    if (const char* szErr = ORB::SaveTga(pixels.data(), pBlock, w, h)) {
        std::fprintf(stderr, "mksampleassets: %s: %s\n", szName, szErr);
        return false;
    }
    std::vector<uint8_t> bytes;
    if (TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes)) {
        std::fprintf(stderr, "mksampleassets: %s: cannot read the image back\n", szName);
        return false;
    }
    return WriteAssetFile(root, szName, bytes);
}

}  // namespace

bool WriteSampleInterface(const std::filesystem::path& root)
{
    const SampleInterfaceColors c;
    return WriteImage(root, kInterfaceBadge, 32, 32, [&](int32_t, int32_t) { return c.m_uBadge; }) &&
           WriteImage(root, kInterfaceSprites, 64, 32,
                      [&](int32_t x, int32_t) { return x < 32 ? c.m_uSpriteFirst : c.m_uSpriteSecond; }) &&
           WriteImage(root, kInterfaceFrame, 16, 16, [&](int32_t x, int32_t y) {
               const bool bBorder = x < 4 || y < 4 || x >= 12 || y >= 12;
               return bBorder ? c.m_uFrame : 0u;
           });
}

}  // namespace SAMPLE
