// The sample game's OpenGL shader-cache pack, as the pack tool writes it from data/shaders: every permutation of its index compiles and links on Mesa and offers the parameters the renderer binds (the mesh effect's, the shadowed light's).
#include <gtest/gtest.h>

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
    bool bMeshShader = false, bInstanced = false, bShadowedLight = false;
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
}

}  // namespace
