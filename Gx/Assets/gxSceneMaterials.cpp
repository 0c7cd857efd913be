// Material answers for the object functions from the material manager; the rest passes to the shell's stand-in.
#include "Gx/Assets/gxSceneMaterials.h"

#include "Gx/Assets/gxMaterial.h"
#include "Orb/World/Sky.h"

namespace GX {

GX::ISky* MaterialSceneRenderer::GetSky()
{
    return ORB::GetSceneRendererStandIn().GetSky();
}

void MaterialSceneRenderer::SetSkyCubemap(const char* szSkyPath)
{
    ORB::GetSceneRendererStandIn().SetSkyCubemap(szSkyPath);
}

void MaterialSceneRenderer::SetProjectionOffset(float fX, float fY)
{
    ORB::GetSceneRendererStandIn().SetProjectionOffset(fX, fY);
}

bool MaterialSceneRenderer::FindMaterial(TAV::StrID name, std::vector<ORB::MaterialInfo>& out)
{
    auto* pManager = dynamic_cast<MaterialManager*>(g_pMaterialManager);
    if (!pManager || name.IsEmpty())
        return false;
    const Material* p = pManager->FindMaterial(name.c_str());
    // The error material stands for names no library holds.
    if (p == &pManager->m_ErrorMaterial)
        return false;
    for (int32_t i = 0; i < GetMaterialRecordCount(*p); ++i) {
        ORB::MaterialInfo info;
        for (int32_t k = 0; k < kMaterialSlotCount; ++k)
            info.m_aTextures[k] = p[i].m_aTextures[k];
        info.m_nMaskedColors = int32_t((p[i].m_uDefines >> 30) & 3);
        out.push_back(info);
    }
    return true;
}

MaterialSceneRenderer& GetMaterialSceneRenderer()
{
    static MaterialSceneRenderer s_Renderer;
    return s_Renderer;
}

}  // namespace GX
