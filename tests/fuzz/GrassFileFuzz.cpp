// Fuzz target of the grass file reader over decoded grass files (the first input byte picks the grid size), and its seeds.
#include "FuzzReplay.h"
#include "Gx/Grass/gxGrassStorage.h"
#include "Tav/FS/fsBlock.h"

#include <vector>

namespace {

// Grid sizes in cells: the first input byte picks one.
constexpr int32_t kSizes[4][2] = {{1, 1}, {2, 1}, {2, 2}, {0, 0}};

// Filling every second cell mixes cells that have groups with cells left as ResetGrid made them: a
// 2 by 2 grid gets 5 records in cell 0 and 7 in cell 2, and none in cells 1 and 3.
GX::Grass::Grid SeedGrid(int nCols, int nRows, bool bAlpha)
{
    GX::Grass::Grid grid;
    GX::Grass::ResetGrid(grid, nCols * GX::Grass::kCellSize, nRows * GX::Grass::kCellSize);
    grid.m_Names = {TAV::StrID("GrassA"), TAV::StrID("Tuft_Long")};
    for (size_t c = 0; c < grid.m_Cells.size(); c += 2) {
        std::vector<GX::Grass::Instance> records;
        for (int i = 0; i < 5 + int(c); ++i)
            records.push_back(GX::Grass::MakeInstance(i * 600, i * 300, i * 10, 0, 50, 0, 4096, 0.1f, -0.2f, 100));
        grid.m_Cells[c].m_nZMin = 0;
        grid.m_Cells[c].m_nZMax = 50;
        GX::Grass::MakeGroups(uint32_t(c % 2), records, bAlpha, grid.m_Cells[c].m_Groups);
    }
    return grid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 1)
        return 0;
    // The modulo lets any byte select a row: 6 gives 2 by 2, and 7 gives the grid without cells.
    const int32_t* pSize = kSizes[pData[0] % 4];
    // Declared ahead of the block, so the buffer is destroyed after it. A one-byte input leaves it
    // empty.
    std::vector<uint8_t> bytes(pData + 1, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    GX::Grass::Grid grid;
    // The grid gets its size before the read, from the selector byte and not from the file bytes.
    GX::Grass::ResetGrid(grid, pSize[0] * GX::Grass::kCellSize, pSize[1] * GX::Grass::kCellSize);
    std::string sReason;
    if (GX::Grass::ReadGrid(grid, pBlock.Get(), sReason) == nullptr) {
        FuzzRequire(grid.m_Cells.size() == size_t(pSize[0] * pSize[1]), "the grid keeps its size");
        uint64_t uRecordBytes = 0;
        for (const GX::Grass::Cell& c : grid.m_Cells)
            for (const GX::Grass::Group& g : c.m_Groups) {
                FuzzRequire(g.m_uCopies == 1 || g.m_uCopies == 8, "copies 1 or 8");
                FuzzRequire(g.m_Instances.size() == g.m_uCount, "every record read");
                FuzzRequire(g.m_uNameIndex < grid.m_Names.size(), "name index inside the names");
                // Eight bytes a record, not multiplied by the copies: 3 records with 8 copies add
                // 24. Widening first keeps a large count from wrapping.
                uRecordBytes += uint64_t(g.m_uCount) * 8;
            }
        FuzzRequire(uRecordBytes <= bytes.size(), "records came from the input");
    } else {
        FuzzRequire(!sReason.empty(), "a failure names its reason");
    }
    return 0;
}

// Grids of each size written by the grass file writer, opaque and alpha-blended.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    // Stops before the grid without cells, giving six seeds: three sizes, each opaque and
    // alpha-blended.
    for (uint8_t uSize = 0; uSize < 3; ++uSize)
        for (bool bAlpha : {false, true}) {
            TAV::RefPtr<TAV::IBlock> pBlock;
            TAV::CreateMemBlock(pBlock, 256);
            GX::Grass::WriteGrid(SeedGrid(kSizes[uSize][0], kSizes[uSize][1], bAlpha), pBlock.Get());
            const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
            // The leading byte is the row the grid was built from, so the target reads the file
            // back at the size it was written with.
            std::vector<uint8_t> seed{uSize};
            seed.insert(seed.end(), p, p + pBlock->GetSize());
            seeds.push_back(seed);
        }
    return seeds;
}
