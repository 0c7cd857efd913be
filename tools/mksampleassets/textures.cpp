// The sample textures: small 32-bit Targa images, a brick-red check for the house, a green check for the tree, a magenta check for the error placeholders, and the terrain types' plain colours.
#include <cstdio>

#include "Orb/ScriptLib/TgaWriter.h"
#include "SampleAssets.h"
#include "Tav/FS/fsBlock.h"

namespace SAMPLE {

namespace {

constexpr int32_t kSide = 16;

// A two-colour check of 4-texel squares; colours as 0xAARRGGBB, stored B, G, R, A.
bool WriteCheck(const std::filesystem::path& root, const char* szName, uint32_t uDark, uint32_t uLight)
{
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const uint32_t c = ((x / 4 + y / 4) & 1) ? uLight : uDark;
            uint8_t* p = &pixels[size_t(y * kSide + x) * 4];
            for (int i = 0; i < 4; ++i)
                p[i] = uint8_t(c >> (8 * i));
        }
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    if (const char* szErr = ORB::SaveTga(pixels.data(), pBlock, kSide, kSide)) {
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

// A plain square of the colour (0xAARRGGBB), for the terrain types.
bool WritePlain(const std::filesystem::path& root, const char* szName, int32_t nSide, uint32_t uColor)
{
    std::vector<uint8_t> pixels(size_t(nSide) * size_t(nSide) * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(uColor >> (8 * (i % 4)));
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    if (const char* szErr = ORB::SaveTga(pixels.data(), pBlock, nSide, nSide)) {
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

bool WriteSampleTerrainTextures(const std::filesystem::path& root)
{
    for (const SampleTerrainType& t : kSampleTerrainTypes)
        if (!WritePlain(root, t.m_szTexture, 64, t.m_uColor))
            return false;
    return true;
}

bool WriteSampleTextures(const std::filesystem::path& root)
{
    return WriteCheck(root, kHouseTexture, 0xFF8C3A2A, 0xFFB85C40) && WriteCheck(root, kTreeTexture, 0xFF1F6B2A, 0xFF3C9A45) &&
           WriteCheck(root, kErrorTexture, 0xFFFF00FF, 0xFFC000C0);
}

}  // namespace SAMPLE
