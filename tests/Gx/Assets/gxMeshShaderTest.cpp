// Tests of the mesh shader choice: the pass-effect table, the op define word, the pass reductions of the key and the instanced and plain shader requests.
#include "Gx/Assets/gxMeshShader.h"

#include <gtest/gtest.h>

#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "support/InertShaderCache.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Answers requests from two shaders, one per instancing bit of the key, and records them.
class ScriptedCache : public TEST::InertShaderCache {
public:
    GX::Shader* GetShader(TAV::StrID name, const GX::ShaderKey* pKey, bool bCreate) override
    {
        m_Requests.push_back({name, *pKey, bCreate});
        return (pKey->m_uGeomDefines & GX::kGeomInstancing) ? m_pInstanced : m_pPlain;
    }

    struct Request {
        TAV::StrID name;
        GX::ShaderKey key;
        bool bCreate;
    };
    std::vector<Request> m_Requests;
    GX::Shader* m_pPlain = nullptr;
    GX::Shader* m_pInstanced = nullptr;
};

class gxMeshShader : public testing::Test {
protected:
    void SetUp() override
    {
        GX::RegisterPassEffects();
        m_Device.SetShaderCache(&m_Cache);
        m_Instanced.m_nInstanceCap = 16;
        m_Plain.m_bPending = m_Instanced.m_bPending = false;
        m_Cache.m_pPlain = &m_Plain;
        m_Cache.m_pInstanced = &m_Instanced;
        m_Material.m_idKind = TAV::StrID("mesh-phong");
        m_Material.m_idName = TAV::StrID("rock.cmtl.xml");
    }

    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
    ScriptedCache m_Cache;
    GX::Shader m_Plain, m_Instanced;
    GX::Material m_Material;
};

TEST_F(gxMeshShader, PassEffectTable)
{
    struct Case {
        const char* szKind;
        int32_t nPass;
        const char* szEffect;
    } cases[] = {
        {"mesh-phong", 0, "MeshShader.fx"}, {"mesh-phong", 2, "DL_Mesh.fx"}, {"mesh-phong", 3, "DL_MeshShadow.fx"},
        {"projected-decal", 1, "DL_Decal.fx"}, {"projected-decal", 0, ""}, {"water-object", 0, ""},
        {"oil-spill", 0, "OilSpill.fx"}, {"baked-grass", 0, "grass.fx"}, {"cable", 0, "Cable.fx"},
        {"road", 2, "DL_Mesh.fx"}, {"road", 3, ""}, {"unknown-kind", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.szKind << " " << c.nPass);
        EXPECT_STREQ(GX::GetPassEffectName(TAV::StrID(c.szKind), c.nPass).c_str(), c.szEffect);
    }
    // Unknown pairs are answered without being added: a second lookup is still empty and the
    // answer is the one shared empty name.
    const TAV::StrID& a = GX::GetPassEffectName(TAV::StrID("never-registered"), 7);
    const TAV::StrID& b = GX::GetPassEffectName(TAV::StrID("also-never"), 9);
    EXPECT_EQ(&a, &b);
}

TEST_F(gxMeshShader, OpDefineWord)
{
    GX::Material shadowCaster;
    shadowCaster.m_uFlags = 0x400;
    struct Case {
        uint32_t uOpFlags;
        bool bShadowFlag;
        uint16_t uWord;
    } cases[] = {
        {0, false, 0},
        {~0x45212D0u, true, 0},  // none of the flags that count
        {0x4000000, false, 0x400},
        {0x80, false, 0},
        {0x80, true, 0x2},
        {0x40 | 0x1000, false, 0x9},
        {0x100000 | 0x400000 | 0x200, false, 0xD0},
        {0x20000 | 0x2000000, false, 0x120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.uOpFlags);
        EXPECT_EQ(GX::ComputeOpDefines(c.uOpFlags, c.bShadowFlag ? shadowCaster : m_Material), c.uWord);
    }
}

TEST_F(gxMeshShader, PassReductions)
{
    m_Material.m_uDefines = 0x1u | 0x10000u | 0x2u | (uint64_t(0x55) << 32);
    m_Material.m_uPassDefines = 0x80;
    const uint32_t uAllOps = 0x4000000 | 0x40 | 0x1000 | 0x100000 | 0x400000 | 0x200 | 0x20000 | 0x2000000;
    struct Case {
        int32_t nPass;
        uint16_t uOps;
        uint32_t uPass;
        uint64_t uDefines;
    } cases[] = {
        {0, 0x5F9, 0x80, m_Material.m_uDefines},
        {1, 0x5F9 & 0x4F1, 2, m_Material.m_uDefines},
        {2, 0x5F9 & 0x471, 4, m_Material.m_uDefines},
        {3, 0x41, 1, (0x1u | 0x10000u | 0x2u) & 0x3891C001u},
        {7, 0x5F9, 0x80, m_Material.m_uDefines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nPass);
        const GX::ShaderKey key = GX::MakeMeshShaderKey(nullptr, m_Material, uAllOps, c.nPass);
        EXPECT_EQ(key.m_uOpDefines, c.uOps);
        EXPECT_EQ(key.m_uPassDefines, c.uPass);
        EXPECT_EQ(key.m_uDefines, c.uDefines);
    }
    // The shadow pass keeps no material bits without alpha test or dissolve.
    GX::Material opaque;
    opaque.m_uDefines = 0x1 | (uint64_t(0x1) << 32);
    EXPECT_EQ(GX::MakeMeshShaderKey(nullptr, opaque, 0, 3).m_uDefines, 0u);
    // A blend material adds its channel-0 maps to the high word.
    GX::Material blend;
    blend.m_uDefines = 0xFFFFFFFF;
    EXPECT_EQ(GX::MakeMeshShaderKey(&blend, opaque, 0, 0).m_uDefines >> 32, 0x1u | 0x3004CABu);
}

TEST_F(gxMeshShader, InstancedAndPlainShaders)
{
    GX::Shader* pShader = nullptr;
    GX::Shader* pInstanced = nullptr;
    m_Material.m_uGeomDefines = 1 | GX::kGeomInstancing;
    ASSERT_TRUE(GX::SelectMeshShader(nullptr, m_Material, 0, 0, pShader, pInstanced));
    EXPECT_EQ(pShader, &m_Plain);
    EXPECT_EQ(pInstanced, &m_Instanced);
    ASSERT_EQ(m_Cache.m_Requests.size(), 2u);
    EXPECT_STREQ(m_Cache.m_Requests[0].name.c_str(), "MeshShader.fx");
    EXPECT_EQ(m_Cache.m_Requests[1].key.m_uGeomDefines, 1u);
    EXPECT_EQ(GX::g_idLastSelectedMaterial, m_Material.m_idName);

    // Ops that cannot be instanced and colorised materials ask for the plain shader only.
    for (uint32_t uOps : {0x40u, 0x200u, 0x4000000u}) {
        m_Cache.m_Requests.clear();
        ASSERT_TRUE(GX::SelectMeshShader(nullptr, m_Material, uOps, 0, pShader, pInstanced));
        EXPECT_EQ(pInstanced, nullptr);
        EXPECT_EQ(m_Cache.m_Requests.size(), 1u);
    }
    // A shader that cannot draw two instances is not used.
    m_Instanced.m_nInstanceCap = 1;
    ASSERT_TRUE(GX::SelectMeshShader(nullptr, m_Material, 0, 0, pShader, pInstanced));
    EXPECT_EQ(pInstanced, nullptr);
    // An instanced shader still loading: its capacity is unknown, so a worker leaves the choice to
    // the render thread.
    m_Instanced.m_nInstanceCap = 16;
    m_Instanced.m_bPending = true;
    pInstanced = &m_Plain;
    EXPECT_FALSE(GX::SelectMeshShader(nullptr, m_Material, 0, 0, pShader, pInstanced));
    EXPECT_EQ(pInstanced, nullptr);
    // A pending instanced shader: false, although the plain one is set.
    m_Cache.m_pInstanced = nullptr;
    pShader = nullptr;
    EXPECT_FALSE(GX::SelectMeshShader(nullptr, m_Material, 0, 0, pShader, pInstanced));
    EXPECT_EQ(pShader, &m_Plain);
    EXPECT_EQ(pInstanced, nullptr);
}

TEST_F(gxMeshShader, NoEffectForThePassLeavesTheOutputs)
{
    m_Material.m_idKind = TAV::StrID("water-object");
    GX::Shader* pShader = &m_Instanced;
    GX::Shader* pInstanced = &m_Instanced;
    EXPECT_FALSE(GX::SelectMeshShader(nullptr, m_Material, 0, 0, pShader, pInstanced));
    EXPECT_EQ(pShader, &m_Instanced);
    EXPECT_EQ(pInstanced, &m_Instanced);
    EXPECT_TRUE(m_Cache.m_Requests.empty());
    m_Cache.m_pPlain = nullptr;
    m_Material.m_idKind = TAV::StrID("mesh-phong");
    EXPECT_FALSE(GX::SelectMeshShader(nullptr, m_Material, 0, 1, pShader, pInstanced));
}

}  // namespace
