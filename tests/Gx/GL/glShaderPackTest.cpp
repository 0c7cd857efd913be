// The sample game's OpenGL shader-cache pack, as the pack tool writes it from data/shaders: every permutation of its index compiles and links on Mesa and offers the parameters the renderer binds (the mesh effect's, the shadowed light's), and the sun mask's passes carry the states of their pass's state block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Gx/GL/glShaderCache.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/GLTestDevice.h"

namespace {

class glShaderPack : public TEST::GLDeviceTest {
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        TAV::RegisterPageCodecs();
        ASSERT_EQ(TAV::FS::CreateFileSystemTree(ENGINE_GAME_DIR), nullptr);
    }
    void TearDown() override
    {
        Dev().SetShaderCache(nullptr);
        delete m_pCache;
        TAV::FS::DestroyFileSystemTree();
    }
    GX::GLShaderCache* m_pCache = nullptr;
};

TEST_F(glShaderPack, EveryPermutationBuildsOnMesa)
{
    m_pCache = static_cast<GX::GLShaderCache*>(GX::CreateGLShaderCache());
    Dev().SetShaderCache(m_pCache);
    m_pCache->OpenRelease();
    m_pCache->Publish();
    TAV::RefPtr<TAV::IBlock> pIndex;
    ASSERT_EQ(TAV::FS::LoadFile(pIndex, "ShaderCache/index.preprocessed.txt"), nullptr) << "the pack is mounted";
    std::vector<uint8_t> text;
    ASSERT_EQ(TAV::ReadBlockGrowing(pIndex.Get(), 0, pIndex->GetSize(), text), nullptr);
    std::vector<GX::GLIndexLine> lines;
    GX::ReadGLShaderIndex(reinterpret_cast<const char*>(text.data()), text.size(), lines);
    ASSERT_FALSE(lines.empty());
    bool bMeshShader = false, bInstanced = false, bShadowedLight = false, bShadowMask = false;
    for (const GX::GLIndexLine& line : lines) {
        SCOPED_TRACE(line.m_sEffect + line.m_sDefines);
        GX::ShaderKey key;
        if (!line.m_sDefines.empty())
            GX::ShaderKey::Parse(line.m_sDefines.c_str(), key);
        GX::Shader* pShader = m_pCache->GetShader(TAV::StrID(line.m_sEffect.c_str()), &key, false);
        ASSERT_NE(pShader, nullptr) << "the index line's key finds its shader";
        ASSERT_TRUE(pShader->EnsureLoaded()) << "compiled and linked";
        if (line.m_sEffect == "DL_Light.fx" && line.m_sDefines.find("TAPS ") != std::string::npos &&
            line.m_sDefines.find("PASS_MASK") == std::string::npos) {
            // A shadowed light's lighting draw reads its shadow map and the fade the light pass
            // sends in the depth terms (a parameter the program never reads is not offered).
            bShadowedLight = true;
            for (const char* szName : {"ShadowMap", "LightViewProjectionPersp", "DepthLinearization"})
                EXPECT_NE(pShader->GetParameter(szName), 0) << szName;
        }
        if (line.m_sEffect == "DL_Shadow.fx") {
            // The sun mask's passes take their states from their own pass's state block.
            const auto& states = pShader->m_pProgram->m_RenderStates;
            const auto Has = [&](int32_t nState, int32_t nValue) {
                return std::find_if(states.begin(), states.end(), [&](const GX::EffectRenderState& s) {
                           return s.m_nState == nState && s.m_nValue == nValue;
                       }) != states.end();
            };
            // Ids: 2 DEPTH_WRITE, 4 STENCIL_FUNC, 9 STENCIL_DFAIL, 10 STENCIL_PASS.
            const std::string& d = line.m_sDefines;
            if (d.ends_with("|PASS_MASKSTENCIL"))
                bShadowMask |= Has(GX::kEsStencil, 1) && Has(10, GX::kStencilReplace) && Has(9, 0) && Has(GX::kEsDepthFunc, 7);
            if (d.ends_with("|PASS_APPLYSHADOW")) {
                EXPECT_TRUE(Has(GX::kEsStencil, 1) && Has(4, GX::kCmpEqual) && Has(GX::kEsDepth, 0) && Has(GX::kEsBlend, 1));
            }
            if (d.ends_with("|PASS_MASKDEPTH")) {
                EXPECT_TRUE(Has(GX::kEsStencil, 0) && Has(2, 1) && Has(GX::kEsDepthFunc, GX::kCmpAlways) && Has(GX::kEsColorMask0, 0));
            }
        }
        if (line.m_sEffect != "MeshShader.fx")
            continue;
        bMeshShader = true;
        const bool bInstancing = (key.m_uGeomDefines & GX::kGeomInstancing) != 0;
        bInstanced |= bInstancing;
        EXPECT_EQ(pShader->m_nInstanceCap, bInstancing ? 32 : 1);
        for (const char* szName : {"World", "UnpackCoef", bInstancing ? "ViewProjection" : "WorldViewProjection"})
            EXPECT_NE(pShader->GetParameter(szName), 0) << szName;
    }
    EXPECT_TRUE(bMeshShader && bInstanced) << "the mesh effect and its instanced variant";
    EXPECT_TRUE(bShadowedLight) << "a shadowed light variant";
    EXPECT_TRUE(bShadowMask) << "the sun mask's first pass marks through the stencil";
}

}  // namespace
