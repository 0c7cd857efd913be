// Fuzz target of reading a terrain from a persistence stream, with the sample map's terrain written by Persist as the seed.
#include "Orb/Terrain/Terrain.h"
#include "Tav/Persist/crPersist.h"
#include "FuzzReplay.h"
#include "TerrainSeeds.h"

namespace {

// Reads the input through ORB::Terrain::Persist and, if that succeeds, queries the terrain around
// its edges, where a grid smaller than the map's stated size would be overrun. The seed takes the
// opposite way: a terrain loaded from files is written by the same Persist into a memory block,
// whose bytes are returned. Both streams are opened with this tag.
constexpr uint32_t kTag = TAV::ClassTag("terr");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // Declared before pBlock, so the bytes outlive the block made over them.
    std::vector<uint8_t> bytes(pData, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (TAV::OpenPersistReadStream(pStream, pBlock, kTag))
        return 0;
    ORB::Terrain t;
    // Persist returns null on success, so the checks run only on a fully read terrain.
    if (!t.Persist(pStream.Get())) {
        for (int i = 0; i < ORB::Terrain::kGridCount; ++i)
            FuzzRequire(*t.GridSlot(i) != nullptr, "every grid after success");
        FuzzRequire(t.m_pLandPassMap->m_nWidth == uint32_t(t.GetPMapWidth()), "pass maps of the map's size");
        t.GetHeight({t.GetMapWidth() / 2, t.GetMapHeight() / 2});
        // One step past the last position, which IsOceanWater is asked about below.
        t.GetWaterHeight({t.GetMapWidth(), t.GetMapHeight()});
        t.m_pRoadMap->FillRowSpan(true, 0, uint32_t(t.GetPMapWidth() - 1), uint32_t(t.GetPMapHeight() - 1));
        t.IsOceanWater({t.GetMapWidth() - 1, t.GetMapHeight() - 1});
        t.HashPassability();
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    // The sample map loaded, then written as a saved game would hold it.
    const std::filesystem::path dir = FUZZ::WriteSampleMapsToTemp();
    ORB::Terrain t;
    t.Init(129, 129);
    t.LoadHeightMap("sample/height.grid", nullptr);
    t.LoadWaterHeightMap("sample/water_height.grid", nullptr);
    t.LoadTypeMap("sample/type.grid");
    t.ClearPassMaps();
    t.LoadForcedPassableMap("sample/passable.grid");
    t.LoadForcedImpassableMap("sample/impassable.grid");
    // Comes after the last load, since the "sample/" paths are resolved through this file system.
    TAV::FS::SetGlobalFS(nullptr);
    std::filesystem::remove_all(dir);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 65536);
    {
        // The inner scope releases the stream before the block's size and bytes are taken.
        TAV::RefPtr<TAV::IPersistStream> pStream;
        TAV::OpenPersistWriteStream(pStream, pBlock, kTag, 1);
        t.Persist(pStream.Get());
    }
    std::vector<uint8_t> seed(pBlock->GetSize());
    pBlock->Read(0, seed.data(), uint32_t(seed.size()));
    return {seed};
}
