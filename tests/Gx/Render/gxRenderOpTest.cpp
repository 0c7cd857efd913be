// Tests of the render-op base: pass flags taken from the material, when shaders are chosen again, the material key and the owner link.
#include "Gx/Render/gxRenderOp.h"

#include <gtest/gtest.h>

#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/RenderObj.h"

namespace {

// Records the passes it is asked to choose shaders for.
class RecordingOp : public GX::IRenderOp {
public:
    void GetDrawDesc(GX::DrawDesc&) override {}
    void SelectShader(int32_t nPass) override { m_Passes.push_back(nPass); }
    std::vector<int32_t> m_Passes;
};

class LayeredRenderObj : public GX::RenderObj {
public:
    uint8_t GetLayer() const override { return 3; }
};

class gxRenderOp : public ::testing::Test {
protected:
    void TearDown() override { GX::g_nRenderDeferred.Set(1); }
};

}  // namespace

TEST_F(gxRenderOp, MaterialGivesPassFlags)
{
    struct Case {
        const char* szName;
        int32_t nDeferred;
        uint32_t uFlags;
        int32_t nBlend, nSpecial;
        bool bMTMask, bNormal;
        uint32_t uExpected;
        std::vector<int32_t> passes;
    };
    const Case cases[] = {
        {"opaque forward", 0, 0xA, 0, 0, false, true, 0xA, {0}},
        {"opaque deferred", 1, 0xA, 0, 0, false, true, 0xA | 0x20000000, {1}},
        {"needs the second pass", 1, 0x80000, 0, 0, false, true, 0x80000 | 0x60000000, {1, 2}},
        {"MT mask", 1, 0, 0, 0, true, true, 0x60000000, {1, 2}},
        {"blended stays forward", 1, 0x2, 1, 0, false, true, 0x2, {0}},
        {"blended decal", 1, 0x2, 1, 2, false, true, 0x2 | 0x30000000, {1}},
        {"decal without normal map", 1, 0, 1, 2, false, false, 0x32000000, {1}},
        {"blended road", 1, 0, 1, 3, false, true, 0x20000000, {1}},
        {"shadow caster", 0, 0x200, 0, 0, false, true, 0x200, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::g_nRenderDeferred.Set(c.nDeferred);
        GX::Material m;
        m.m_uFlags = c.uFlags;
        m.m_iBlend = c.nBlend;
        m.m_iSpecial = c.nSpecial;
        m.m_aTextures[GX::kSlotSSMask] = c.bMTMask ? 5 : -1;
        m.m_aTextures[GX::kSlotNormal] = c.bNormal ? 6 : -1;
        RecordingOp op;
        op.SetMaterial(&m);
        EXPECT_EQ(op.m_uPassFlags, c.uExpected);
        EXPECT_EQ(op.m_Passes, c.passes);
        EXPECT_EQ(op.GetMaterialKey(), uint32_t(c.nBlend));
    }
}

TEST_F(gxRenderOp, WithoutMaterialNothingIsChosen)
{
    RecordingOp op;
    GX::Material m;
    op.SetMaterial(&m);
    op.SetMaterial(nullptr);
    EXPECT_EQ(op.m_uPassFlags, 0x208u);
    EXPECT_EQ(op.GetMaterialKey(), 0u);
    op.m_Passes.clear();
    op.SetFlags(0x1000, true);
    EXPECT_TRUE(op.m_Passes.empty());
    EXPECT_EQ(op.m_uOrder, 0x1000u);
}

TEST_F(gxRenderOp, OnlyVariantBitsReselectShaders)
{
    GX::g_nRenderDeferred.Set(0);
    GX::Material m;
    RecordingOp op;
    op.SetMaterial(&m);
    struct Step {
        uint32_t uOrder;
        bool bForce;
        size_t uChosen;
    };
    const Step steps[] = {
        {0x1, false, 0},         // not a variant bit
        {0x1000, false, 1},      // dithered
        {0x1000, false, 0},      // unchanged
        {0x1000, true, 1},       // forced
        {0x1000 | 0x8, false, 0},
        {0x8, false, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.uOrder << (s.bForce ? " forced" : ""));
        op.m_Passes.clear();
        op.SetFlags(s.uOrder, s.bForce);
        EXPECT_EQ(op.m_Passes.size(), s.uChosen);
        EXPECT_EQ(op.m_uOrder, s.uOrder);
    }
}

TEST_F(gxRenderOp, SetOpsLinksEveryOpOfTheArray)
{
    struct WideOp : RecordingOp {
        char m_Padding[40] = {};
    };
    WideOp ops[3];
    LayeredRenderObj obj;
    obj.SetOps(&ops[0], 3, int32_t(sizeof(WideOp)));
    EXPECT_EQ(obj.m_nOps, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(obj.GetOp(i), &ops[i]);
        EXPECT_EQ(ops[i].m_pRenderObj, &obj);
        EXPECT_EQ(ops[i].GetLayer(), 3);
    }
    RecordingOp loose;
    EXPECT_EQ(loose.GetLayer(), 255);
}
