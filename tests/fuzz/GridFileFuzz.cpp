// Fuzz target of the grid file reader over decoded grid files (the first input byte picks the bits expected), and its seeds.
#include "FuzzReplay.h"
#include "Orb/Grid/GridFile.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"

#include <vector>

namespace {

constexpr int32_t kBits[4] = {1, 8, 16, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 1)
        return 0;
    int32_t nBits = kBits[pData[0] % 4];
    std::vector<uint8_t> bytes(pData + 1, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    ORB::GridHolder pGrid;
    if (ORB::ReadGridBlock(pBlock, nBits, pGrid) == nullptr) {
        FuzzRequire(pGrid != nullptr, "a grid after success");
        FuzzRequire(pGrid->m_uBufferSize == ORB::GridPayloadSize(pGrid->m_packing, pGrid->m_uSize),
                    "the payload fits the side");
        FuzzRequire(bytes.size() >= pGrid->m_uBufferSize, "cells were read from the input");
    }
    return 0;
}

// Grids of each packing saved as the grid file's stream, and 'PERS' and byte-swapped forms.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (int nPacking = 0; nPacking < 4; ++nPacking) {
        ORB::GridHolder pGrid(ORB::CreateGrid(nPacking, 5));
        for (uint32_t i = 0; i < 25; ++i)
            pGrid->SetInt(i, int32_t(i % 3));
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 256);
        {
            TAV::RefPtr<TAV::IPersistStream> pStream;
            TAV::OpenPersistWriteStream(pStream, pBlock, ORB::GridTagForBits(kBits[nPacking]), 1);
            ORB::BaseGrid* p = pGrid.get();
            ORB::PersistGridRef(pStream.Get(), p);
        }
        const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
        std::vector<uint8_t> file(p, p + pBlock->GetSize());
        std::vector<uint8_t> seed{uint8_t(nPacking)};
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.push_back(seed);
        // Byte-swapped: the five header and record words reversed.
        std::vector<uint8_t> swapped = seed;
        for (size_t w = 1; w + 4 <= 1 + 24; w += 4)
            std::swap(swapped[w], swapped[w + 3]), std::swap(swapped[w + 1], swapped[w + 2]);
        seeds.push_back(swapped);
        // 'PERS' with the legacy fields of a version-0 record.
        std::vector<uint8_t> pers{uint8_t(nPacking), 'S', 'R', 'E', 'P', 0, 0, 0, 0, 0, 0, 0, 0};
        pers.insert(pers.end(), file.begin() + 12, file.begin() + 20);
        pers.insert(pers.end(), {0, 0, 0, 0, 0, 0});
        pers.insert(pers.end(), file.begin() + 20, file.end());
        seeds.push_back(pers);
    }
    // A stream naming an entity where the grid belongs, whose state reference names a realm: the
    // realm it made was once left behind.
    seeds.push_back({0xec, 0x74, 0x74, 0x6e, 0x65, 0x00, 0x00, 0x79, 0x74, 0x69, 0x63, 0x70, 0x61, 0x6d, 0x5f, 0x79,
                     0xff, 0x00, 0x00, 0x22, 0x0f, 0x00});
    return seeds;
}
