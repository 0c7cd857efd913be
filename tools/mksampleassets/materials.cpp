// The sample material library "BinAssets/Sample.cmtlbin" with its ".materials" records and ".strings" texts: a diffuse-mapped, forward-lit material for each sample entity and each error placeholder, and a road material for the sample road entity.
#include <algorithm>
#include <cstring>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxSSVTable.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "SampleAssets.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crHash.h"

namespace SAMPLE {

namespace {

struct SampleMaterial {
    const char* m_szName;
    const char* m_szDiffuse;
    bool m_bCastShadow;  // drawn into the shadow maps
    bool m_bRoad = false;  // kind "road", special kind road: the road renderer's effect
};
const SampleMaterial kMaterials[] = {{"SampleHouse", kHouseTexture, true},
                                     {"SampleTree", kTreeTexture, true},
                                     {GX::kErrorStaticMaterial, kErrorTexture, false},
                                     {GX::kErrorAnimatedMaterial, kErrorTexture, false},
                                     {"SampleRoad", kHouseTexture, false, true}};
constexpr uint32_t kFlagCastShadow = 0x200;

void Put32(std::vector<uint8_t>& b, size_t uAt, uint32_t v)
{
    if (b.size() < uAt + 4)
        b.resize(uAt + 4);
    TAV::StoreLE32(&b[uAt], v);
}

void PutFloat(std::vector<uint8_t>& b, size_t uAt, float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    Put32(b, uAt, u);
}

// A text of the strings file; its offset from the end of the 8-byte header.
int32_t AddString(std::vector<uint8_t>& strings, const char* sz)
{
    const int32_t nOffset = int32_t(strings.size() - 8);
    strings.insert(strings.end(), sz, sz + strlen(sz) + 1);
    return nOffset;
}

// One 168-byte record at the loader's offsets: texture slots, name and kind as string offsets.
std::vector<uint8_t> Record(int32_t nName, int32_t nKind, int32_t nDiffuse, bool bCastShadow, bool bRoad)
{
    std::vector<uint8_t> r(GX::kMaterialRecordSize, 0);
    const GX::Material defaults;
    for (int32_t i = 0; i < GX::kMaterialSlotCount; ++i)
        Put32(r, size_t(4 * i), uint32_t(i == GX::kSlotDiffuse ? nDiffuse : -1));
    Put32(r, 44, 0x1);  // DIFFUSEMAP
    Put32(r, 64, uint32_t(nName));
    Put32(r, 68, uint32_t(nKind));
    // Opaque: no alpha test.
    Put32(r, 88, (defaults.m_uFlags & ~0x2u) | (bCastShadow ? kFlagCastShadow : 0u));
    Put32(r, 92, uint32_t(defaults.m_iOpacity));
    Put32(r, 96, bRoad ? 1u : 32u);  // meshes in instanced runs of up to 32; a road draws alone
    if (bRoad)
        Put32(r, 112, uint32_t(GX::kSpecialRoad));
    PutFloat(r, 132, defaults.m_fUSize);
    PutFloat(r, 136, defaults.m_fVSize);
    PutFloat(r, 148, defaults.m_fTexDistanceScale);
    PutFloat(r, 160, defaults.m_fStretchFactor1);
    PutFloat(r, 164, defaults.m_fStretchFactor2);
    return r;
}

// The name table: hashes sorted, then their name offsets and values, then the names.
std::vector<uint8_t> NameTable()
{
    struct Entry {
        uint32_t m_uHash, m_uOffset, m_uValue;
    };
    std::vector<Entry> entries;
    std::string sPool;
    uint32_t uValue = 0;
    for (const SampleMaterial& m : kMaterials) {
        entries.push_back({TAV::HashXX32(m.m_szName, strlen(m.m_szName), TAV::kHashSeed), uint32_t(sPool.size()), uValue++});
        sPool += m.m_szName;
        sPool += '\0';
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.m_uHash < b.m_uHash; });
    std::vector<uint8_t> b(32, 0);
    Put32(b, 0, GX::kSSVMagic);
    Put32(b, 8, uint32_t(entries.size()));
    for (auto field : {&Entry::m_uHash, &Entry::m_uOffset, &Entry::m_uValue})
        for (const Entry& e : entries)
            Put32(b, b.size(), e.*field);
    b.insert(b.end(), sPool.begin(), sPool.end());
    return b;
}

}  // namespace

bool WriteSampleMaterials(const std::filesystem::path& root)
{
    std::vector<uint8_t> strings = {'S', 'R', 'T', 'S', 0, 0, 0, 0};
    std::vector<uint8_t> records = {'S', 'L', 'T', 'M', 2, 0, 0, 0};
    const int32_t nKind = AddString(strings, "mesh-phong");
    const int32_t nRoadKind = AddString(strings, "road");
    for (const SampleMaterial& m : kMaterials) {
        const int32_t nName = AddString(strings, m.m_szName);
        const std::vector<uint8_t> r = Record(nName, m.m_bRoad ? nRoadKind : nKind, AddString(strings, m.m_szDiffuse),
                                              m.m_bCastShadow, m.m_bRoad);
        records.insert(records.end(), r.begin(), r.end());
    }
    const std::string sLibrary = "BinAssets/Sample.cmtlbin";
    return WriteAssetFile(root, sLibrary, NameTable()) && WriteAssetFile(root, sLibrary + ".materials", records) &&
           WriteAssetFile(root, sLibrary + ".strings", strings);
}

}  // namespace SAMPLE
