// Fuzz target of the texture header caches: one input split into a name table and its record file, loaded from a folder; seeds from the tests' writers.
#include "FuzzFolder.h"
#include "Gx/Assets/gxTextureHeader.h"
#include "support/AssetFiles.h"

namespace {

// Input: a 32-bit length of the name table, the name table, then the record file.
std::vector<uint8_t> Pair(const TEST::Bytes& table, const TEST::Bytes& headers)
{
    TEST::Bytes b;
    TEST::PutLE32(b, uint32_t(table.size()));
    TEST::Append(b, table);
    TEST::Append(b, headers);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 4)
        return 0;
    uint32_t uSplit;
    memcpy(&uSplit, pData, 4);
    const size_t uTable = std::min<size_t>(uSplit, uSize - 4);
    const std::string sTable(reinterpret_cast<const char*>(pData) + 4, uTable);
    const std::string sHeaders(reinterpret_cast<const char*>(pData) + 4 + uTable, uSize - 4 - uTable);
    FUZZ::MountedFolder().WriteFile("cache.hdrbin", sTable);
    FUZZ::MountedFolder().WriteFile("cache.hdrbin.headers", sHeaders);
    GX::CTextureHeaderManager manager;
    GX::LoadTextureHeaderCaches("", manager);
    // Every name added carries a whole record of the record file.
    FuzzRequire(sHeaders.size() >= 8 + sizeof(GX::TextureHeader) || manager.GetCount() == 0, "a name without a record");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    const std::vector<int32_t> r0 = {4, 4, 1, 0, 128, 0}, r1 = {8, 8, 4, 2, 128, 2};
    return {
        Pair(TEST::MakeSSV({{"a.dds", 0}, {"b.dds", 1}, {"Textures/c.tga", 1}}), TEST::MakeHeaders({r0, r1})),
        Pair(TEST::MakeSSV({{"x.dds", 0}}), TEST::MakeHeaders({r1})),
        Pair(TEST::MakeSSV({}), TEST::MakeHeaders({})),
    };
}
