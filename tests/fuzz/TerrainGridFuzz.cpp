// Fuzz target of the typed-grid reader with resampling over a block, with the sample map's grid files as seeds.
#include "Orb/Terrain/Terrain.h"
#include "FuzzReplay.h"
#include "TerrainSeeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<uint8_t> bytes(pData, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock = FUZZ::DecodedInput(bytes);
    if (!pBlock)
        return 0;
    // The water maps of a 129 x 129 and a 1025 x 513 terrain, and exact-size reads.
    static std::vector<uint16_t> s_Water(513 * 257);
    const struct {
        int nW, nH;
        bool bResample;
    } targets[] = {{65, 65, true}, {513, 257, true}, {65, 65, false}};
    for (const auto& t : targets) {
        bool bResampled = false;
        ORB::Terrain::ReadGridBlock(pBlock.Get(), "fuzz", &bResampled, t.nW * t.nH * 2, s_Water.data(), t.bResample,
                                    t.nW, t.nH);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return FUZZ::SampleMapFiles({"water_height.grid", "height.grid", "type.grid"});
}
