// The sample particle textures: a sheet of soft dots (2 x 2 frames, white with alpha falling off from each centre) and the overdraw texture drawn in place of every sprite when overdraw is shown.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Orb/ScriptLib/TgaWriter.h"
#include "SampleAssets.h"
#include "Tav/FS/fsBlock.h"

namespace SAMPLE {

namespace {

constexpr int32_t kFrame = 32;  // texels a frame side
constexpr int32_t kFrames = 2;  // frames a sheet side

// Alpha of a soft dot at (x, y) of a frame: 1 at the centre, 0 at the rim, each frame a little
// smaller than the one before.
uint8_t DotAlpha(int32_t x, int32_t y, int32_t nFrame)
{
    const float c = (kFrame - 1) * 0.5f;
    const float r = c * (1.0f - 0.1f * float(nFrame));
    const float d = std::sqrt((float(x) - c) * (float(x) - c) + (float(y) - c) * (float(y) - c)) / r;
    const float a = d >= 1.0f ? 0.0f : (1.0f - d * d);
    return uint8_t(std::lround(a * 255.0f));
}

bool WriteDotSheet(const std::filesystem::path& root)
{
    constexpr int32_t kSide = kFrame * kFrames;
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            uint8_t* p = &pixels[size_t(y * kSide + x) * 4];
            p[0] = p[1] = p[2] = 255;  // B, G, R
            p[3] = DotAlpha(x % kFrame, y % kFrame, (y / kFrame) * kFrames + x / kFrame);
        }
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    if (const char* szErr = ORB::SaveTga(pixels.data(), pBlock, kSide, kSide)) {
        std::fprintf(stderr, "mksampleassets: %s: %s\n", kParticleSheet, szErr);
        return false;
    }
    std::vector<uint8_t> bytes;
    if (TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes)) {
        std::fprintf(stderr, "mksampleassets: %s: cannot read the image back\n", kParticleSheet);
        return false;
    }
    return WriteAssetFile(root, kParticleSheet, bytes);
}

// An uncompressed 32-bit DDS of one level: a faint red each sprite adds where it overlaps others.
bool WriteOverdrawTexture(const std::filesystem::path& root)
{
    constexpr uint32_t kSide = 4;
    uint32_t header[32] = {};
    header[0] = 0x20534444;  // "DDS "
    header[1] = 124;
    header[2] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000;  // caps, height, width, pitch, pixel format
    header[3] = kSide;
    header[4] = kSide;
    header[5] = kSide * 4;
    header[7] = 1;
    header[19] = 32;    // pixel format size
    header[20] = 0x41;  // RGB with alpha
    header[22] = 32;
    header[23] = 0x00FF0000;
    header[24] = 0x0000FF00;
    header[25] = 0x000000FF;
    header[26] = 0xFF000000;
    header[27] = 0x1000;  // texture
    std::vector<uint8_t> bytes(sizeof(header) + kSide * kSide * 4);
    std::memcpy(bytes.data(), header, sizeof(header));
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        uint8_t* p = &bytes[sizeof(header) + i * 4];
        p[0] = 0x10;  // B
        p[1] = 0x10;  // G
        p[2] = 0x40;  // R
        p[3] = 0x40;  // A
    }
    return WriteAssetFile(root, kParticleOverdraw, bytes);
}

}  // namespace

bool WriteSampleParticleTextures(const std::filesystem::path& root)
{
    return WriteDotSheet(root) && WriteOverdrawTexture(root);
}

}  // namespace SAMPLE
