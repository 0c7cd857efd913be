// Tests of the object-rendering parameter binders: lookups of pending effects, the per-operation binding by object-effect kind, the oil spill's wave phases and the light statistics' report.
#include "Gx/Render/gxObjShaderData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Gx/Assets/gxMesh.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

using TEST::FakeShaderProgram;

// Gives a pending shader its program when asked to make it ready, as the caches do.
class ReadyingCache : public TEST::InertShaderCache {
public:
    // Only a shader that is still pending takes the program, and the pointer is cleared after the
    // hand-over, so a later call cannot give the same program to a second shader. The pending mark
    // drops even when there was no program to give.
    void MakeReady(GX::Shader* pShader) override
    {
        m_Order.push_back("MakeReady");
        if (pShader->m_bPending && m_pProgram) {
            pShader->SetProgram(m_pProgram);
            m_pProgram = nullptr;
        }
        pShader->m_bPending = false;
    }
    GX::Shader* GetShader(TAV::StrID, const GX::ShaderKey*, bool) override { return nullptr; }
    FakeShaderProgram* m_pProgram = nullptr;
    // One entry for each MakeReady call, so a test can see that a lookup asked exactly once.
    std::vector<std::string> m_Order;
};

class gxObjShaderData : public testing::Test {
protected:
    void SetUp() override
    {
        // The global device is swapped for the recording one for the length of a test, and
        // TearDown puts the old pointer back.
        m_pOldDevice = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
        m_Device.Init();
        m_Device.SetShaderCache(&m_Cache);
    }
    void TearDown() override
    {
        // m_Cache is declared after m_Device and so is destroyed first; detaching it here keeps
        // the device from holding a pointer to a dead cache.
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = m_pOldDevice;
    }
    // A ready shader over a program with the named float4 parameters.
    std::unique_ptr<GX::Shader> Loaded(std::vector<std::string> names)
    {
        // The order of the names matters: the fake program numbers its parameters from 1, so the
        // third name gets handle 3, and 0 stands for a name it does not have.
        std::vector<std::pair<std::string, int32_t>> params;
        for (const std::string& s : names)
            params.emplace_back(s, 1);
        auto p = std::make_unique<GX::Shader>();
        p->SetProgram(new FakeShaderProgram(params));
        p->m_bPending = false;
        return p;
    }

    TEST::RecordingRenderDevice m_Device;
    ReadyingCache m_Cache;
    GX::RenderDevice* m_pOldDevice = nullptr;
};

TEST_F(gxObjShaderData, APendingEffectIsMadeReadyBeforeItsNamesAreLookedUp)
{
    // The shader stays as constructed, pending and without a program. The cache hands its program
    // over only in MakeReady, so the handles below can be found only if that call came before the
    // lookup.
    GX::Shader shader;
    m_Cache.m_pProgram = new FakeShaderProgram({{"Dimentions", 1}, {"WaterDispMap", 1}});
    GX::ObjShaderData data;
    data.LookUpParameters(shader);
    EXPECT_EQ(m_Cache.m_Order, std::vector<std::string>{"MakeReady"});
    EXPECT_EQ(data.m_aHandles[GX::ObjShaderData::kDimentions], 1);
    EXPECT_EQ(data.m_aHandles[GX::ObjShaderData::kWaterDispMap], 2);
    EXPECT_EQ(data.m_aHandles[GX::ObjShaderData::kDepthMap], 0);

    // The other binders: their names, and every handle 0 on an effect that has none of them.
    const std::unique_ptr<GX::Shader> p = Loaded({"color", "ClipWater", "PatchOffset"});
    GX::CRShaderData cr;
    GX::MiShaderData mi;
    GX::BillboardShaderData billboard;
    cr.LookUpParameters(*p);
    mi.LookUpParameters(*p);
    billboard.LookUpParameters(*p);
    EXPECT_EQ(cr.m_aHandles[GX::CRShaderData::kColor], 1);
    EXPECT_EQ(cr.m_aHandles[GX::CRShaderData::kImage], 0);
    EXPECT_EQ(mi.m_aHandles[GX::MiShaderData::kClipWater], 2);
    EXPECT_EQ(billboard.m_aHandles[GX::BillboardShaderData::kPatchOffset], 3);
    const std::unique_ptr<GX::Shader> none = Loaded({"Other"});
    GX::ObjShaderData empty;
    empty.LookUpParameters(*none);
    for (int32_t h : empty.m_aHandles)
        EXPECT_EQ(h, 0);
}

TEST_F(gxObjShaderData, TheOperationsKindChoosesTheParameters)
{
    GX::GXMesh mesh;
    // The box measures 2 x 4 x 8, so its reciprocals 0.5, 0.25 and 0.125 are exact in a float.
    // Kind 2 expects them as Dimentions, with x negated.
    mesh.m_Box = TAV::AABBf{{-1.0f, -2.0f, 0.0f}, {1.0f, 2.0f, 8.0f}};
    GX::GXRenderObj obj(nullptr);
    obj.SetMesh(&mesh);
    struct Case {
        int32_t nKind;
        // The expected program calls, in order. Kinds 0 and 3 bind nothing; no water maps are
        // installed here, so kind 4 sets texture -1 for WaterDispMap.
        std::vector<std::string> calls;
    } cases[] = {
        {0, {}},
        {3, {}},
        {2, {"SetTexture(DepthMap, -1)", "SetConstants(Dimentions, -0.5, 0.25, 0.125, 0)"}},
        {4, {"SetConstants(WavesTime, 0, 0, 0, 0)", "SetTexture(WaterDispMap, -1)"}},
        {1, {"SetTexture(DepthMap, -1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nKind);
        // Each case needs a fresh shader, because an attached binder and the recorded calls would
        // carry over to the next case.
        std::unique_ptr<GX::Shader> p = Loaded({"DepthMap", "Dimentions", "WavesTime", "WaterDispMap"});
        // The kind sits in the operation word from bit 7 up: kind 2 gives 0x300100 and kind 4
        // gives 0x300200. The other bits stay the same, so the kind alone makes the difference.
        GX::ObjShaderData::Apply(*p, uint32_t(c.nKind) << 7 | 0x300000, &obj);
        EXPECT_EQ(TEST::ProgramOf(*p).m_Calls, c.calls);
        // The binder is attached on the first operation that needs it.
        EXPECT_EQ(dynamic_cast<GX::ObjShaderData*>(p->GetShaderData()) != nullptr, !c.calls.empty());
    }
}

TEST_F(gxObjShaderData, WaterObjectsTakeTheInstalledWaterMaps)
{
    struct FakeWaterMaps : GX::IWaterMaps {
        // The three maps answer with different numbers, so a texture bound to the wrong parameter
        // shows in the recorded calls.
        int32_t GetWaveMap(int32_t, bool bNormal) override { return bNormal ? 8 : 7; }
        int32_t GetCurrent() override { return 9; }
    } maps;
    GX::GetRendererServices().SetWaterMaps(&maps);
    GX::GXRenderObj obj(nullptr);
    // WavesTime is left out of this program, so kind 4 makes no SetConstants call: a parameter
    // with handle 0 is skipped.
    std::unique_ptr<GX::Shader> p = Loaded({"WaterCurrent", "WaterDispMap", "WaterNormalMap"});
    GX::ObjShaderData::Apply(*p, uint32_t(4) << 7 | 0x300000, &obj);
    // The maps live on this function's stack, so they are taken out of the global services before
    // it returns.
    GX::GetRendererServices().SetWaterMaps(nullptr);
    EXPECT_EQ(TEST::ProgramOf(*p).m_Calls, (std::vector<std::string>{"SetTexture(WaterCurrent, 9)", "SetTexture(WaterDispMap, 7)",
                                                                       "SetTexture(WaterNormalMap, 8)"}));
}

TEST(gxObjShaderDataValues, WavesTimeAndLightReport)
{
    float v[4];
    // 9000 wraps at 8192 to 808. The first, second and fourth phases divide that remainder, while
    // the third divides the full 9000 and so goes past 1.
    GX::ComputeWavesTime(9000, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{808.0f / 1024, 808.0f / 2048, 9000.0f / 8192, 808.0f / 8192}));
    // The remainder keeps the sign of the time: -100 stays -100 and is not moved up to 8092.
    GX::ComputeWavesTime(-100, v);
    EXPECT_EQ(v[0], -100.0f / 1024);

    GX::LightCounters& counters = GX::GetLightCounters();
    // The report derives the non-shadow count: 5 lights less 2 with shadows leaves 3.
    counters.m_nLights = 5;
    counters.m_nShadowLights = 2;
    counters.m_nShadowViews = 7;
    char sz[128];
    const std::string sLine = "Lights: 2 shadow, 3 non-shadow, 7 shadow passes\n";
    struct Case {
        int32_t nLevel, nStatsLights;
        uint32_t uSize;
        std::string sText;
    } cases[] = {
        {0, 0, sizeof(sz), ""},
        {1, 0, sizeof(sz), sLine},
        {0, 1, sizeof(sz), sLine},
        {1, 0, 10, sLine.substr(0, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sText);
        GX::g_nStatsLights.Set(c.nStatsLights);
        sz[0] = 0;
        const uint32_t n = GX::ReportLightStats(c.nLevel, sz, c.uSize);
        EXPECT_EQ(std::string(sz, c.sText.empty() ? 0 : strlen(sz)), c.sText);
        // A report cut short returns the whole buffer size: with 10 bytes, 9 characters and the
        // terminator fit and the result is 10. A complete one returns its length without the
        // terminator.
        EXPECT_EQ(n, c.sText.empty() ? 0u : c.uSize == 10 ? 10u : uint32_t(sLine.size()));
    }
    // The setting and the counters are global, so they go back to zero for the tests that follow.
    GX::g_nStatsLights.Set(0);
    counters.m_nLights = counters.m_nShadowLights = counters.m_nShadowViews = 0;
}

}  // namespace
