// Fuzz target of the image parsers, device textures made from images and texture header records, and its seeds from the tests' image writers.
#include "FuzzReplay.h"
#include "Gx/Assets/gxImage.h"
#include "Gx/Assets/gxTextureHeader.h"
#include "support/AssetFiles.h"
#include "support/RecordingRenderDevice.h"

#include <stb/stb_image_write.h>

namespace {

void WriteTo(void* pContext, void* pData, int nSize)
{
    auto* p = static_cast<std::vector<uint8_t>*>(pContext);
    p->insert(p->end(), static_cast<uint8_t*>(pData), static_cast<uint8_t*>(pData) + nSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    GX::ImageDesc header;
    const char* szHeader = GX::ParseImageHeader(pData, uSize, false, header);
    GX::ImageDesc levels;
    const char* szLevels = GX::ParseImageHeader(pData, uSize, true, levels);
    // Loading levels refuses whatever the header alone refuses.
    FuzzRequire(!szHeader || szLevels, "levels parsed where the header was refused");
    if (!szLevels)
        FuzzRequire(levels.m_nWidth > 0 && levels.m_nHeight > 0 && levels.m_nMipCount > 0, "image without pixels accepted");

    // The recording device copies every row of every uploaded level, so a level that runs past
    // the input shows under the address sanitizer.
    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    const int32_t nTexture = GX::CreateTextureFromMemory(pData, uSize);
    FuzzRequire(nTexture == -1 || !szLevels, "texture made from a refused image");

    GX::TextureHeader h;
    GX::ReadTextureHeader(pData, uSize, h);
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds = {
        TEST::MakeDds(16, 8, 5, TEST::kDdsDXT1),
        TEST::MakeDds(8, 8, 4, TEST::kDdsDXT5),
        TEST::MakeDds(5, 3, 1, TEST::kDdsBGR24),
        TEST::MakeDdsCube(8, 3, TEST::kDdsBGRA8, 0x2D),
        TEST::MakeTga(4, 3, 32, 0x08, TEST::Pattern(48, 1)),
        TEST::MakeTga(4, 3, 16, 0x21, TEST::Pattern(24, 2), 3),
        TEST::MakePvr(32, 16, 3, 1, 1, 8),
        TEST::MakePvr(8, 8, 2, 3, 6),
    };
    std::vector<uint8_t> rle = TEST::TgaHeader(5, 2, 24, 10, 0x20, 3);
    TEST::Append(rle, {0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x84, 9, 9, 9});
    seeds.push_back(rle);
    const uint8_t rgb[4 * 4 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    std::vector<uint8_t> bmp, jpeg;
    stbi_write_bmp_to_func(WriteTo, &bmp, 4, 4, 3, rgb);
    stbi_write_jpg_to_func(WriteTo, &jpeg, 4, 4, 3, rgb, 80);
    seeds.push_back(bmp);
    seeds.push_back(jpeg);
    std::vector<uint8_t> xtex = {'x', 't', 'e', 'x'};
    xtex.resize(40, 3);
    seeds.push_back(xtex);
    return seeds;
}
