// Fuzz target of the texture atlas index reader: any bytes read into records that keep their limits and write back to the same records; seeds from the engine's own index writer.
#include <cstring>

#include "FuzzReplay.h"
#include "Gx/Assets/gxTextureAtlas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<GX::AtlasIndexRecord> records;
    const bool bRead = GX::ReadAtlasIndex(pData, uSize, records);
    FuzzRequire(bRead || records.empty(), "a refused index gave records");
    size_t uBytes = 8;
    for (const GX::AtlasIndexRecord& r : records) {
        FuzzRequire(r.m_sName.size() <= size_t(GX::kMaxAtlasName) && r.m_sPage.size() <= size_t(GX::kMaxAtlasName),
                    "a name past the limit");
        uBytes += 24 + r.m_sName.size() + r.m_sPage.size();
    }
    FuzzRequire(uBytes <= uSize || !bRead, "records longer than the index");
    if (!bRead)
        return 0;
    // What was read writes back to the bytes it came from.
    const std::vector<uint8_t> again = GX::WriteAtlasIndex(records);
    FuzzRequire(again.size() == uBytes && memcmp(again.data(), pData, again.size()) == 0, "records do not write back");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    GX::AtlasIndexRecord a{"Textures/FX/spark.tga", "page0.tga", {0.5f, 0.0f, 0.25f, 0.5f}};
    GX::AtlasIndexRecord b{"Textures/FX/smoke.tga", "@Atlas/page1.tga", {0.0f, 0.5f, 0.5f, 0.5f}};
    std::vector<uint8_t> cut = GX::WriteAtlasIndex({a, b});
    cut.resize(cut.size() - 3);
    return {GX::WriteAtlasIndex({}), GX::WriteAtlasIndex({a}), GX::WriteAtlasIndex({a, b}), cut};
}
