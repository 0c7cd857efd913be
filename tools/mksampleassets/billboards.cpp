// The sample billboards: the atlas with the tree's sprite in every view cell, its normal and ambient-occlusion maps as DDS files with their header cache, and "billboards.ini" written through the engine's INI store.
#include <cstdio>

#include "Gx/Device/gxTextureFormat.h"
#include "SampleAssets.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/Persist/crIni.h"

namespace SAMPLE {

namespace {

// The atlas is drawn at 16 texels a cell (the layout's 128-wide sprites of a 2048 atlas, scaled):
// the shader addresses it in fractions of the whole.
constexpr uint32_t kAtlasSize = 256;
constexpr uint32_t kCell = kAtlasSize / 16;

// Inside one cell: the crown a disc over the upper part, the trunk a narrow post below it;
// 0 outside, 1 crown, 2 trunk. Rows count from the top of the image.
int SpritePart(uint32_t x, uint32_t y)
{
    const int cx = int(x % kCell), cy = int(y % kCell);
    const int dx = 2 * cx + 1 - int(kCell), dy = 2 * cy + 1 - int(kCell) * 3 / 4;
    if (dx * dx + dy * dy <= int(kCell * kCell) * 9 / 16)
        return 1;
    if (cy >= int(kCell) / 2 && dx >= -3 && dx <= 3)
        return 2;
    return 0;
}

// Only the first kind's cells (the left half of the top eight rows) hold the tree.
bool InTreeKind(uint32_t x, uint32_t y) { return x < kAtlasSize / 2 && y < kAtlasSize / 2; }

uint32_t AtlasColor(uint32_t x, uint32_t y)
{
    if (!InTreeKind(x, y))
        return 0;
    switch (SpritePart(x, y)) {
    case 1: return kBillboardTreeCrown;
    case 2: return kBillboardTreeTrunk;
    default: return 0x00000000;
    }
}

bool WriteIni(const std::filesystem::path& root)
{
    TAV::RefPtr<TAV::IIni> pIni;
    TAV::CreateHashIni(pIni);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    if (!pIni || !pBlock) {
        std::fprintf(stderr, "mksampleassets: no INI store\n");
        return false;
    }
    // State "idle" (index 0) sizes the quad; sprite 0.
    pIni->SetInt("BillboardMap", "SampleTree", 0);
    if (!pIni->Save(pBlock)) {
        std::fprintf(stderr, "mksampleassets: cannot write %s\n", kBillboardIni);
        return false;
    }
    std::vector<uint8_t> bytes(pBlock->GetSize());
    if (!bytes.empty() && pBlock->Read(0, bytes.data(), uint32_t(bytes.size()))) {
        std::fprintf(stderr, "mksampleassets: cannot read back %s\n", kBillboardIni);
        return false;
    }
    return WriteAssetFile(root, kBillboardIni, bytes);
}

}  // namespace

bool WriteSampleBillboards(const std::filesystem::path& root)
{
    // Normals face the viewer (0.5, 0.5, 1 in the sprite's frame); occlusion none.
    const bool bOk = WriteAssetFile(root, kBillboardAtlas, Dds32(kAtlasSize, kAtlasSize, AtlasColor)) &&
                     WriteAssetFile(root, kBillboardNormals,
                                    Dds32(kAtlasSize, kAtlasSize, [](uint32_t, uint32_t) { return 0xFF8080FFu; })) &&
                     WriteAssetFile(root, kBillboardAO,
                                    Dds32(kAtlasSize, kAtlasSize, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
    if (!bOk)
        return false;
    std::vector<std::pair<std::string, std::vector<int32_t>>> files;
    for (const char* szName : {kBillboardAtlas, kBillboardNormals, kBillboardAO})
        files.push_back({szName, {int32_t(kAtlasSize), int32_t(kAtlasSize), LevelCount(kAtlasSize, kAtlasSize),
                                  GX::kFormatBGRA8, 128, 0}});
    return WriteTextureHeaderCache(root, "billboards", files) && WriteIni(root);
}

}  // namespace SAMPLE
