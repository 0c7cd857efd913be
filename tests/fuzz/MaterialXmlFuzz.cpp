// Fuzz target of the material description reader over arbitrary documents, and its seeds.
#include "FuzzReplay.h"
#include "Gx/Assets/gxMaterialPersist.h"
#include "Tav/FS/fsBlock.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, const_cast<uint8_t*>(pData), uint32_t(uSize));
    GX::MaterialPersist material;
    // The outcome is not looked at, so the check below must hold for whatever Parse leaves behind,
    // also after a broken document.
    material.Parse(pBlock);
    // Sub-materials go one level deep, and no entry is null.
    for (const auto& pSub : material.m_SubMaterials)
        FuzzRequire(pSub && pSub->m_SubMaterials.empty(), "sub-materials nest");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    // Two documents: the first four literals join into one. The second has no single root element
    // and a negative mc.
    const std::string docs[] = {
        R"(<Materials><Material><DiffuseMap Name="a.dds" mc="1"/><NormalMap Name="n.dds"/>)"
        R"(<Property Opacity="50" UOffset="0,5" AlphaBlend="Additive" Special="Cable" GlossColor="123" DtmDisable="1"/>)"
        R"(<Shader Name="mesh-phong"/></Material><Material><SIMap Name="s.dds"/><Property Compression="argb"/>)"
        R"(<ShaderNoShadow Name="cable"/></Material></Materials>)",
        R"(<Property Wind="3"/><Material><EnvMap Name="e.dds" mc="-4"/></Material>)",
    };
    std::vector<std::vector<uint8_t>> seeds;
    // Copies the characters without a terminating NUL, so the block's size alone marks the end.
    for (const std::string& s : docs)
        seeds.emplace_back(s.begin(), s.end());
    return seeds;
}
