// Fuzz target of the terrain's bit-grid file reader over a block, with the sample map's three bit-grid files as seeds.
#include "Orb/Terrain/Terrain.h"
#include "FuzzReplay.h"
#include "TerrainSeeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<uint8_t> bytes(pData, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock = FUZZ::DecodedInput(bytes);
    if (!pBlock)
        return 0;
    // Any size without a terrain: the grid read must be consistent on its own.
    ORB::PassGrid* pGrid = nullptr;
    if (!ORB::Terrain::LoadBitGridBlock(pBlock.Get(), "fuzz", nullptr, pGrid)) {
        FuzzRequire(pGrid != nullptr, "a grid after success");
        FuzzRequire(pGrid->m_nWidth % 64 == 0 && pGrid->m_nHeight % 64 == 0, "whole blocks");
        pGrid->Get(int32_t(pGrid->m_nWidth) - 1, int32_t(pGrid->m_nHeight) - 1);
        pGrid->Hash();
        pGrid->Compact();
        if (pGrid->m_nWidth && pGrid->m_nHeight)
            pGrid->FillRowSpan(true, 0, pGrid->m_nWidth - 1, pGrid->m_nHeight - 1);
        TAV::DeletePersistent(pGrid);
    }
    // Into a 129 x 129 terrain: only a grid of its pass-map size may replace the old one.
    static ORB::Terrain* s_pTerrain = [] {
        auto* p = new ORB::Terrain;
        p->Init(129, 129);
        return p;
    }();
    ORB::PassGrid*& rGrid = s_pTerrain->m_pForcePassMap;
    ORB::Terrain::LoadBitGridBlock(pBlock.Get(), "fuzz", s_pTerrain, rGrid);
    FuzzRequire(rGrid && rGrid->m_nWidth == 512 && rGrid->m_nHeight == 512, "the terrain's grid keeps the map size");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return FUZZ::SampleMapFiles({"passable_water.grid", "passable.grid", "impassable.grid"});
}
