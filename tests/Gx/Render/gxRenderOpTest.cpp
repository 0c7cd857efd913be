// Tests of the render-op base: pass flags taken from the material, when shaders are chosen again, the material key, the owner link, the state keys and the selections left for the render thread.
#include "Gx/Render/gxRenderOp.h"

#include <gtest/gtest.h>

#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMeshShader.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/RenderObj.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Platform/PlatformThread.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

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

namespace {

// An op that keeps the base's shader selection.
class SelectingOp : public GX::IRenderOp {
public:
    void GetDrawDesc(GX::DrawDesc&) override {}
};

}  // namespace

TEST_F(gxRenderOp, StateKeysFollowLayerMaterialAndShaders)
{
    GX::g_nRenderDeferred.Set(0);
    GX::Shader a, b;
    a.m_nSerial = 0x1ABC;  // only the low 12 bits count
    b.m_nSerial = 0x801;
    struct Case {
        const char* szName;
        int32_t nBlend;
        uint32_t uFlags;
        uint32_t uSortOrder;
        GX::Shader* pShader;
        uint32_t uExpected;
    };
    // Layer 3 in bits 29-31, the blend pair in 27-28, the sort index in 11-26, the shader in 0-11.
    const Case cases[] = {
        {"opaque", 0, 0, 0x1234, &a, 0x60000000u | 0x1234u << 11 | 0xABC},
        {"blended", 1, 0, 0x1234, &a, 0x70000000u | 0x1234u << 11 | 0xABC},
        {"sorts as transparent", 0, 0x2, 0, &a, 0x68000000u | 0xABC},
        {"both", 1, 0x2, 0, nullptr, 0x78000000u},
        {"shader id over the sort index's low bit", 0, 0, 0x1, &b, 0x60000000u | 0x801u},
        {"shader id clears it", 0, 0, 0x1, &a, 0x60000000u | 0xABC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        RecordingOp op;
        LayeredRenderObj obj;
        obj.m_pOwner = reinterpret_cast<ORB::GameObject*>(&obj);  // any owner: the layer counts
        obj.SetOps(&op, 1, int32_t(sizeof(op)));
        obj.m_pOwner = nullptr;
        GX::Material m;
        m.m_iBlend = c.nBlend;
        m.m_uFlags = c.uFlags;
        m.m_uSortOrder = c.uSortOrder;
        op.SetMaterial(&m);
        op.SetPassShader(0, c.pShader, nullptr);
        EXPECT_EQ(op.m_auStateKeys[0], c.uExpected);
        EXPECT_EQ(op.m_auStateKeys[3] & ~0xFFFu, c.uExpected & ~0xFFFu);
    }

    // Without owner the layer is 1; the owner tag fills only the fifth key's upper half.
    RecordingOp op;
    LayeredRenderObj obj;
    op.m_auStateKeys[4] = 0x12345678;
    obj.SetOps(&op, 1, int32_t(sizeof(op)));
    EXPECT_EQ(op.m_auStateKeys[0] >> 29, 1u);
    op.SetOwnerTag(0xBEEF);
    EXPECT_EQ(op.m_auStateKeys[4], 0xBEEF5678u);
}

TEST_F(gxRenderOp, SelectionsOfPendingShadersWaitForTheRenderThread)
{
    GX::RegisterPassEffects();
    TEST::RecordingRenderDevice device;
    // Off the render thread nothing is created: every selection finds its shader still pending.
    TEST::FakeShaderCache cache;
    device.SetShaderCache(&cache);
    // Restores the device and the render thread whatever the checks below find.
    struct Restore {
        GX::RenderDevice* pDevice = GX::g_pRenderDevice;
        uint32_t uThread = GX::g_nRenderThreadId.load();
        ~Restore()
        {
            GX::g_pRenderDevice = pDevice;
            GX::g_nRenderThreadId.store(uThread);
        }
    } restore;
    GX::g_pRenderDevice = &device;
    // Another thread renders: this one is a worker.
    GX::g_nRenderThreadId.store(PLAT::GetCurrentThreadId() + 1);
    GX::g_nRenderDeferred.Set(0);
    GX::Material phong, unknown;
    phong.m_idKind = TAV::StrID("mesh-phong");
    unknown.m_idKind = TAV::StrID("no-such-kind");
    {
        SelectingOp op;
        op.SetMaterial(&phong);
        EXPECT_EQ(GX::GetPendingShaderRequestCount(), 1);
        SelectingOp other;
        other.SetMaterial(&unknown);  // no effect: never ready, never asked again
        EXPECT_EQ(GX::GetPendingShaderRequestCount(), 1);
        const std::vector<GX::PendingShaderRequest> requests = GX::TakePendingShaderRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].m_pOp, &op);
        EXPECT_EQ(requests[0].m_nPass, 0);
        EXPECT_EQ(GX::GetPendingShaderRequestCount(), 0);
        op.SetFlags(0x1000, false);
        EXPECT_EQ(GX::GetPendingShaderRequestCount(), 1);
    }
    // The op went away with its request.
    EXPECT_EQ(GX::GetPendingShaderRequestCount(), 0);
}
