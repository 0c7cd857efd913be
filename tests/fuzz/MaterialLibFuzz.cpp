// Fuzz target of material library loading: one input split into the name table, the records and the strings files; seeds from the tests' writers.
#include "FuzzFolder.h"
#include "Gx/Assets/gxMaterial.h"
#include "support/AssetFiles.h"

namespace {

// Input: two 32-bit lengths (name table, records), then the three files.
std::vector<uint8_t> Library(const TEST::Bytes& table, const TEST::Bytes& materials, const TEST::Bytes& strings)
{
    // The strings get no length of their own: the split below gives them whatever follows the
    // first two files.
    TEST::Bytes b;
    TEST::PutLE32(b, uint32_t(table.size()));
    TEST::PutLE32(b, uint32_t(materials.size()));
    TEST::Append(b, table);
    TEST::Append(b, materials);
    TEST::Append(b, strings);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // Shorter inputs cannot hold the two lengths.
    if (uSize < 8)
        return 0;
    uint32_t uLengths[2];
    memcpy(uLengths, pData, 8);
    size_t uAt = 8;
    std::string sFiles[3];
    // Lengths are cut to the bytes left, so any input of 8 bytes or more gives three files, some
    // perhaps empty. With 20 bytes and lengths 5 and 100, the table gets 5, the records the
    // remaining 7 and the strings none.
    for (int i = 0; i < 3; ++i) {
        const size_t uLen = i < 2 ? std::min<size_t>(uLengths[i], uSize - uAt) : uSize - uAt;
        sFiles[i].assign(reinterpret_cast<const char*>(pData) + uAt, uLen);
        uAt += uLen;
    }
    // All three are written before each load, empty ones too, so that no file of an earlier input
    // is mixed with the new ones.
    FUZZ::MountedFolder().WriteFile("lib.cmtlbin", sFiles[0]);
    FUZZ::MountedFolder().WriteFile("lib.cmtlbin.materials", sFiles[1]);
    FUZZ::MountedFolder().WriteFile("lib.cmtlbin.strings", sFiles[2]);
    GX::MaterialLibrary lib;
    size_t uFixed = 0;
    // The callback walks each string to its terminator, so one that runs out of the strings file
    // can show under the address sanitizer. Kind and textures may be null, the name may not.
    const char* szErr = GX::MaterialManager::LoadLibrary(lib, "lib.cmtlbin", [&](GX::Material&, const GX::MaterialStrings& s) {
        FuzzRequire(s.m_szName != nullptr, "record without a name fixed up");
        size_t uLen = strlen(s.m_szName) + (s.m_szKind ? strlen(s.m_szKind) : 0);
        for (const char* sz : s.m_aszTextures)
            uLen += sz ? strlen(sz) : 0;
        (void)uLen;
        ++uFixed;
    });
    // Together these two checks make fix-up all or nothing: one call per record on success, and no
    // call at all before a load that ends in an error.
    FuzzRequire(szErr || uFixed == lib.m_uMaterialCount, "a loaded library skipped records");
    FuzzRequire(!szErr || uFixed == 0, "a refused library was fixed up");
    // Lookups of the stored names never index past the records.
    for (uint32_t i = 0; !szErr && i < lib.m_Table.GetCount() && i < 64; ++i)
        if (const char* szName = lib.m_Table.GetName(i))
            if (GX::Material* p = lib.Find(szName))
                FuzzRequire(p >= &lib.m_pMaterials[0] && p < &lib.m_pMaterials[0] + lib.m_uMaterialCount, "record outside");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    // Receives the offsets of the four strings in their order, so offs[3] is "b.cmtl.xml". The
    // first record uses offs[2] twice, which makes two texture slots share one string.
    std::vector<int32_t> offs;
    const TEST::Bytes strings = TEST::MakeStrings({"a.cmtl.xml", "mesh-phong", "a.dds", "b.cmtl.xml"}, &offs);
    const TEST::Bytes r0 = TEST::MaterialRecord(offs[0], offs[1], {offs[2], -1, offs[2]});
    const TEST::Bytes r1 = TEST::MaterialRecord(offs[3]);
    return {
        Library(TEST::MakeSSV({{"a.cmtl.xml", 0}, {"b.cmtl.xml", 1}}), TEST::MakeMaterials({r0, r1}), strings),
        Library(TEST::MakeSSV({}), TEST::MakeMaterials({}), TEST::MakeStrings({})),
    };
}
