// The post-processing chain's noise texture: 64 x 64 random unit vectors packed into colours, from a fixed seed.
#include <cmath>
#include <cstdio>
#include <memory>

#include "Orb/ScriptLib/TgaWriter.h"
#include "SampleAssets.h"
#include "Tav/Core/crRandom.h"
#include "Tav/FS/fsBlock.h"

namespace SAMPLE {

// Builds a square image of random directions and saves it as a TGA through a memory block. Each
// pixel draws a vector, redraws until its length is acceptable, normalizes it and packs x, y, z
// into R, G, B with opaque alpha.
bool WritePostProcessTextures(const std::filesystem::path& root)
{
    constexpr int32_t kSide = 64;
    std::unique_ptr<TAV::RandomGenMercenneTwister> pRandom(TAV::CreateRandomGenerator(0x5eed));
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        float v[3];
        float len = 0.0f;
        // Lengths above 1 are redrawn so that directions do not crowd towards the cube's corners;
        // very short ones are redrawn because the division by len would be ill-conditioned, or by
        // zero.
        do {
            for (float& c : v)
                c = float(pRandom->Random(2001) - 1000) / 1000.0f;
            len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        } while (len < 0.05f || len > 1.0f);
        // Maps -1..1 to 0..255: a component of 0 gives 127.5, which rounds to 128.
        pixels[i + 0] = uint8_t(std::lround((v[2] / len * 0.5f + 0.5f) * 255.0f));  // B
        pixels[i + 1] = uint8_t(std::lround((v[1] / len * 0.5f + 0.5f) * 255.0f));  // G
        pixels[i + 2] = uint8_t(std::lround((v[0] / len * 0.5f + 0.5f) * 255.0f));  // R
        pixels[i + 3] = 255;
    }
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    if (const char* szErr = ORB::SaveTga(pixels.data(), pBlock, kSide, kSide)) {
        std::fprintf(stderr, "mksampleassets: %s: %s\n", kNoiseTexture, szErr);
        return false;
    }
    std::vector<uint8_t> bytes;
    if (TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes)) {
        std::fprintf(stderr, "mksampleassets: %s: cannot read the image back\n", kNoiseTexture);
        return false;
    }
    return WriteAssetFile(root, kNoiseTexture, bytes);
}

}  // namespace SAMPLE
