// Tests of deferred shading: the composition's defines and memo, the light pass's stencil marking, volume draws and their cap on the recording device, the lightmap's clear, and the G-buffer targets.
#include "Gx/Lighting/gxDeferred.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Lighting/gxLight.h"
#include "Gx/Lighting/gxLightVolume.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShaderVars.h"
#include "support/CapturedOutput.h"
#include "support/CurrentFrameConstantsScope.h"
#include "support/DrawPassesScope.h"
#include "support/FakeShaderProgram.h"
#include "support/PendingSelectionOp.h"
#include "support/RecordingRenderDevice.h"

namespace {

class ValueScope {
public:
    ValueScope(ORB::LuaInt& var, int32_t nValue) : m_Var(var), m_nOld(var.m_nValue) { var.m_nValue = nValue; }
    ~ValueScope() { m_Var.m_nValue = m_nOld; }

private:
    ORB::LuaInt& m_Var;
    int32_t m_nOld;
};

// Counts the shaders it makes; each has a program with the light and composition parameters.
class CountingCache : public TEST::FakeShaderCache {
public:
    CountingCache()
        : FakeShaderCache([this](TAV::StrID name, const GX::ShaderKey& key) {
              m_Made.push_back(std::string(name.c_str()) + (key.m_idDefines.IsEmpty() ? "" : key.m_idDefines.c_str()));
              return new TEST::FakeShaderProgram(
                  {{"LightPos", 1}, {"LightColor", 1}, {"DepthMap", 1}, {"SpotScale", 1}, {"SunDirWorld", 1},
                   {"ShadowMap", 1}, {"ShadowParams", 1}, {"LightViewProjectionPersp", 4}, {"DepthLinearization", 1}});
          })
    {
    }
    std::vector<std::string> m_Made;
};

class gxDeferred : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pOld = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
        m_Device.SetShaderCache(&m_Cache);
        GX::ReleaseDeferredResources();
    }
    void TearDown() override
    {
        GX::ReleaseDeferredResources();
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = m_pOld;
    }
    TEST::RecordingRenderDevice m_Device;
    CountingCache m_Cache;
    GX::RenderDevice* m_pOld = nullptr;
};

TEST_F(gxDeferred, CompositionDefinesInTheirOrder)
{
    GX::DeferredShadingInputs in;
    in.m_bSpecular = in.m_bSSAO = in.m_bHFAO = in.m_bLighting = in.m_bBaked = in.m_bClouds = in.m_bIndoor = true;
    char sz[1024];
    GX::ComposeDeferredShadingDefines(in, sz, sizeof(sz));
    EXPECT_STREQ(sz, "|SPECULAR|APPLY_SSAO|APPLY_HFAO|DEFERRED_LIGHTING|BAKED_SHADOW|CLOUDS|INDOOR_LIGHTING");
    GX::ComposeDeferredShadingDefines(GX::DeferredShadingInputs(), sz, sizeof(sz));
    EXPECT_STREQ(sz, "");
}

TEST_F(gxDeferred, CompositionIsRebuiltOnlyWhenAnInputChanges)
{
    ValueScope clouds(GX::g_nEnableCloudsShadow, 0);
    ValueScope env(GX::g_nDisableEnvMap, 0);
    ValueScope reflection(GX::g_nEnablePostProcReflection, 1);
    GX::Shader* pFirst = GX::GetDeferredShadingShader(nullptr);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(GX::GetDeferredShadingShader(nullptr), pFirst);
    EXPECT_EQ(m_Cache.m_Made.size(), 1u);
    GX::g_nEnableCloudsShadow.m_nValue = 1;
    GX::Shader* pClouds = GX::GetDeferredShadingShader(nullptr);
    EXPECT_NE(pClouds, pFirst);
    EXPECT_NE(m_Cache.m_Made.back().find("|CLOUDS"), std::string::npos);
    EXPECT_EQ(GX::GetDeferredShadingShader(nullptr), pClouds);
    // The environment map goes into the key's material word, not the string.
    GX::g_nEnablePostProcReflection.m_nValue = 0;
    GX::Shader* pEnv = GX::GetDeferredShadingShader(nullptr);
    EXPECT_EQ(pEnv->m_Key.m_uDefines & 0x200, 0x200u);
    EXPECT_EQ(std::string(pEnv->m_Key.m_idDefines.c_str()).find("ENVMAP"), std::string::npos);
    EXPECT_EQ(m_Cache.m_Made.size(), 3u);
}

class gxDeferredLights : public gxDeferred {
protected:
    void SetUp() override
    {
        gxDeferred::SetUp();
        GX::InitLightVolumes();
        m_Cache.m_Made.clear();
    }
    void AddLight(int32_t nKind)
    {
        m_Lights.push_back(std::make_unique<GX::LightRenderObj>(nullptr));
        GX::LightRenderObj& l = *m_Lights.back();
        l.m_nLightFlags = nKind;
        l.m_fRange = 5.0f;
        l.m_vLightColor[0] = 1.0f;
        ASSERT_TRUE(l.AddToFrame(m_Frame));
        m_Frame.m_nLightsToDraw = m_Frame.m_nLights.load();
    }
    // The number of volume draws (marking draws excluded) and marking draws.
    void CountDraws(int& nLighting, int& nMarking)
    {
        nLighting = nMarking = 0;
        bool bMarking = false;
        for (const std::string& s : m_Device.Calls()) {
            if (s.rfind("SetColorWriteMask(0, 0)", 0) == 0)
                bMarking = true;
            else if (s.rfind("SetColorWriteMask(0, 15)", 0) == 0)
                bMarking = false;
            else if (s.rfind("DrawIndexed(", 0) == 0)
                ++(bMarking ? nMarking : nLighting);
        }
    }
    GX::TFrameDescr m_Frame;
    GX::TSceneDescr m_Scene{0};
    std::vector<std::unique_ptr<GX::LightRenderObj>> m_Lights;
    const TAV::Box m_Viewport{TAV::Point(0, 0), TAV::Point(640, 480)};
};

TEST_F(gxDeferredLights, StencilMarkingThenOneLightingDrawPerVolume)
{
    ValueScope stencil(GX::g_nLightStencil, 1);
    AddLight(GX::eLightTypePoint);
    AddLight(GX::eLightTypeSpot);
    AddLight(GX::eLightTypeDir);  // never drawn
    m_Device.ClearCalls();
    GX::RenderLights(m_Frame, m_Scene, m_Viewport);
    int nLighting = 0, nMarking = 0;
    CountDraws(nLighting, nMarking);
    EXPECT_EQ(nLighting, 2);
    EXPECT_EQ(nMarking, 4);
    // Marking: back faces replace the stencil with 127 where they fail the depth test, front
    // faces clear it again.
    const std::vector<std::string>& calls = m_Device.Calls();
    auto it = std::find(calls.begin(), calls.end(), "SetStencilState(1, 0, 127, -1, 255, -1, 2, 0, 0)");
    ASSERT_NE(it, calls.end());
    const std::vector<std::string> expected = {"SetCullMode(2)", "DrawIndexed(0, 1080, 0, 0, 1)", "SetCullMode(1)",
                                               "SetStencilState(-1, -1, -1, -1, -1, 1, 0, 1, 0)",
                                               "DrawIndexed(0, 1080, 0, 0, 1)"};
    std::vector<std::string> after;
    for (auto p = it + 1; p != calls.end() && after.size() < expected.size(); ++p)
        if (p->rfind("SetCullMode", 0) == 0 || p->rfind("SetStencilState", 0) == 0 || p->rfind("DrawIndexed", 0) == 0)
            after.push_back(*p);
    EXPECT_EQ(after, expected);
    // The spot light's volume is the cone; the pass ends with the stencil off.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "DrawIndexed(0, 108, 0, 0, 1)"), calls.end());
    EXPECT_EQ(m_Device.CallsTo("SetStencilState").back(), "SetStencilState(0, -1, -1, -1, -1, 1, 1, 1, 0)");
    // The marking variant is its own effect request.
    EXPECT_NE(std::find(m_Cache.m_Made.begin(), m_Cache.m_Made.end(), "DL_Light.fx|LIGHT_POINT|DITHER_LIGHTS|PASS_MASK"),
              m_Cache.m_Made.end());
}

// A point light's sphere wholly between the camera's near and far planes needs no marking: its
// front faces drawn with the depth test reach the marked pixels, and the others only see the scene
// beyond its range. A sphere the near or far plane cuts, and the other volumes, are still marked.
TEST_F(gxDeferredLights, OnlyVolumesThatTheDepthRangeCutsOrThatAreNoSphereMarkTheStencil)
{
    ValueScope stencil(GX::g_nLightStencil, 1);
    GX::FrameConstants constants;
    constants.Reset();
    // The camera at the origin looking along +z, its depth range 1 to 100.
    const TAV::Matrix44 I = TAV::Matrix44::Identity(), P = TAV::Matrix44::PerspectiveFov(1.2f, 4.0f / 3.0f, 1.0f, 100.0f);
    std::copy(I.m, I.m + 16, constants.m_aMatrices[GX::kMxView]);
    std::copy(P.m, P.m + 16, constants.m_aMatrices[GX::kMxProjection]);
    const TEST::CurrentFrameConstantsScope current(&constants);
    struct Case {
        const char* szName;
        int32_t nKind;
        float fZ;
        int nMarking;
    } const cases[] = {
        {"point light ahead", GX::eLightTypePoint, 20.0f, 0},
        {"point light around the camera", GX::eLightTypePoint, 0.0f, 2},
        {"point light the near plane cuts", GX::eLightTypePoint, 5.5f, 2},
        {"point light the far plane cuts", GX::eLightTypePoint, 96.0f, 2},
        {"spot light ahead", GX::eLightTypeSpot, 20.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_Lights.clear();
        m_Frame.m_nLights = 0;
        AddLight(c.nKind);
        m_Lights.back()->m_vLightPos[2] = c.fZ;
        m_Device.ClearCalls();
        GX::RenderLights(m_Frame, m_Scene, m_Viewport);
        int nLighting = 0, nMarking = 0;
        CountDraws(nLighting, nMarking);
        EXPECT_EQ(nLighting, 1);
        EXPECT_EQ(nMarking, c.nMarking);
        // Unmarked, the front faces alone are drawn with the depth test.
        if (c.nMarking == 0) {
            const std::vector<std::string>& calls = m_Device.Calls();
            const auto draw = std::find_if(calls.begin(), calls.end(),
                                           [](const std::string& s) { return s.rfind("DrawIndexed(", 0) == 0; });
            ASSERT_NE(draw, calls.end());
            std::vector<std::string> before(calls.begin(), draw);
            EXPECT_NE(std::find(before.begin(), before.end(), "SetDepthState(1, 5, 0)"), before.end());
            EXPECT_NE(std::find(before.begin(), before.end(), "SetCullMode(1)"), before.end());
            EXPECT_EQ(m_Device.CallsTo("SetStencilState").front(), "SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0)");
        }
    }
}

TEST_F(gxDeferredLights, MaxLightsCapsTheVolumeDraws)
{
    ValueScope stencil(GX::g_nLightStencil, 0);
    for (int i = 0; i < 5; ++i)
        AddLight(GX::eLightTypePoint);
    struct Case {
        int32_t nMax, nDraws;
    } cases[] = {{180, 5}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMax);
        ValueScope cap(GX::g_nMaxLights, c.nMax);
        m_Device.ClearCalls();
        GX::RenderLights(m_Frame, m_Scene, m_Viewport);
        EXPECT_EQ(int(m_Device.CallsTo("DrawIndexed").size()), c.nDraws);
    }
}

TEST_F(gxDeferredLights, DebugLightsShowTheReachInsteadOfTheLight)
{
    ValueScope stencil(GX::g_nLightStencil, 1);
    ValueScope debug(GX::g_nDebugLights, 1);
    AddLight(GX::eLightTypePoint);
    AddLight(GX::eLightTypeSpot);
    m_Device.ClearCalls();
    m_Cache.m_Made.clear();
    GX::RenderLights(m_Frame, m_Scene, m_Viewport);
    EXPECT_TRUE(m_Device.CallsTo("DrawIndexed").empty()) << "no volume marked or lit";
    for (const std::string& s : m_Cache.m_Made)
        EXPECT_NE(s.rfind("DL_Light.fx", 0), 0u) << s;
}

TEST_F(gxDeferredLights, AnEffectWithoutProgramIsSkipped)
{
    TEST::FakeShaderCache empty;  // no programs
    m_Device.SetShaderCache(&empty);
    GX::ClearLightShaderCache();
    ValueScope stencil(GX::g_nLightStencil, 0);
    AddLight(GX::eLightTypeBox);
    m_Device.ClearCalls();
    std::string sOut, sErr;
    {
        TEST::CapturedOutput out(1), err(2);
        for (int i = 0; i < 3; ++i)
            GX::RenderLights(m_Frame, m_Scene, m_Viewport);
        sOut = out.Text();
        sErr = err.Text();
    }
    EXPECT_TRUE(m_Device.CallsTo("DrawIndexed").empty());
    // Said once, not every frame.
    const std::string sAll = sOut + sErr;
    const size_t uFirst = sAll.find("has no program");
    ASSERT_NE(uFirst, std::string::npos) << sAll;
    EXPECT_EQ(sAll.find("has no program", uFirst + 1), std::string::npos) << sAll;
    GX::ClearLightShaderCache();
    m_Device.SetShaderCache(&m_Cache);
}

// The frame binder sets frame registers on Direct3D 9 only (the recording device is another
// type): the composition and the lights still take the frame's sun, which lights the ground from
// its direction.
TEST_F(gxDeferredLights, CompositionAndLightsTakeTheFramesSun)
{
    GX::FrameConstants frame;
    frame.Reset();
    const float sun[4] = {0.5f, 0.0f, -0.7071f, 1.0f};
    std::copy(sun, sun + 4, frame.m_aScene[GX::kSvSunDirWorld]);
    ValueScope stencil(GX::g_nLightStencil, 0);
    {
        const TEST::CurrentFrameConstantsScope current(&frame);
        AddLight(GX::eLightTypePoint);
        GX::DrawDeferredComposition(m_Frame);
        GX::RenderLights(m_Frame, m_Scene, m_Viewport);
    }
    GX::Shader* pComposition = GX::GetDeferredShadingShader(&m_Frame);
    ASSERT_NE(pComposition, nullptr);
    GX::Shader* pLight = GX::GetLightShader(uint32_t(m_Frame.m_pLights[0].m_nFlags) & ~uint32_t(GX::elfCastShadow));
    ASSERT_NE(pLight, nullptr);
    for (GX::Shader* pShader : {pComposition, pLight}) {
        const auto& constants = TEST::ProgramOf(*pShader).m_Constants;
        ASSERT_TRUE(constants.count("SunDirWorld")) << pShader->m_idEffect.c_str();
        EXPECT_EQ(constants.at("SunDirWorld"), std::vector<float>(sun, sun + 4)) << pShader->m_idEffect.c_str();
    }
}

}  // namespace

// The engine's main target and depth over the recording device.
class gxDeferredScene : public gxDeferredLights {
protected:
    void SetUp() override
    {
        gxDeferredLights::SetUp();
        m_Device.SetShaderCache(nullptr);
        GX::InstallLighting();
        m_pEngine = std::make_unique<GX::Engine>();
        ASSERT_TRUE(m_pEngine->AttachDevice(&m_Device));
        m_pEngine->m_bOwnsDevice = false;
        m_Device.SetShaderCache(&m_Cache);
        m_pEngine->UpdateMainTargets();
        m_pEngine->m_bPaused = true;  // no early build from these frames
        GX::SetSceneFlags(m_Scene, GX::kSceneMain | GX::kSceneDeferred);
        m_Frame.m_aViewport[0] = m_Frame.m_aViewport[1] = m_Viewport;
    }
    void TearDown() override
    {
        m_pEngine.reset();
        gxDeferredLights::TearDown();
    }
    using RecordingResource = TEST::RecordingRenderDevice::Resource;
    const RecordingResource* Target(int32_t h) { return m_Device.Find(h); }
    // The program of the first light's TAPS 12 variant.
    const TEST::FakeShaderProgram& ShadowedProgram() const
    {
        const GX::FrameLight& rec = m_Frame.m_pLights[0];
        return TEST::ProgramOf(*GX::GetLightShader(uint32_t(rec.m_nFlags & ~GX::elfCastShadow) | (12u << GX::kLightTapsShift)));
    }
    // That variant sampled shadow map hMap (256 texels) through the shadow matrix expected (rows).
    void ExpectSampledShadowMap(int32_t hMap, const float (&expected)[16]) const
    {
        const TEST::FakeShaderProgram& program = ShadowedProgram();
        ASSERT_TRUE(program.m_Constants.count("LightViewProjectionPersp"));
        const std::vector<float>& m = program.m_Constants.at("LightViewProjectionPersp");
        ASSERT_EQ(m.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(m[size_t(i)], expected[i]) << i;
        EXPECT_FLOAT_EQ(program.m_Constants.at("ShadowParams")[0], 1.0f / 256.0f);
        // The light's shadow fade rides in the third value of the depth terms.
        ASSERT_TRUE(program.m_Constants.count("DepthLinearization"));
        EXPECT_FLOAT_EQ(program.m_Constants.at("DepthLinearization")[2], m_Frame.m_pLights[0].m_fShadowFade);
        EXPECT_NE(std::find(program.m_Calls.begin(), program.m_Calls.end(), "SetTexture(ShadowMap, " + std::to_string(hMap) + ")"),
                  program.m_Calls.end());
    }
    // The scenes draw with the lighting installed as the game installs it, whose passes go into a
    // list of the test's own.
    const TEST::DrawPassesScope m_Passes;
    const TEST::RestoreOnExit<GX::RendererServices> m_Renderers{GX::GetRendererServices()};
    std::unique_ptr<GX::Engine> m_pEngine;
};

TEST_F(gxDeferredScene, GBufferTargetsFollowTheMainTargetAndTheLightmapFormat)
{
    ValueScope format(GX::g_nDeferredLightmapFormat, 3);
    GX::UpdateDeferredTargets();
    int32_t w = 0, h = 0;
    m_Device.GetRenderTargetSize(m_pEngine->m_hMainTarget, &w, &h);
    struct Case {
        int32_t* pHandle;
        const char* szName;
        int32_t nFlags, nTag;
    } cases[] = {{&GX::GetDeferredTargets().m_hGBufferNormal, "gb_normal", 2, 630},
                 {&GX::GetDeferredTargets().m_hGBufferDiffuse, "gb_diffuse", 0x12, 1260},
                 {&GX::GetDeferredTargets().m_hLightmap, "lightmap", 2, 630}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const RecordingResource* p = Target(*c.pHandle);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->m_Desc.m_Name.c_str(), c.szName);
        EXPECT_EQ(p->m_Desc.m_nFlags, c.nFlags);
        EXPECT_EQ(p->m_Desc.m_nFormat, 3);
        EXPECT_EQ(p->m_Desc.m_nLink, c.nTag);
        EXPECT_EQ(p->m_Desc.m_nWidth, w);
        EXPECT_EQ(p->m_Desc.m_nHeight, h);
    }
    // Kept while nothing changes; a changed lightmap format makes all three again, -1 none.
    const int32_t hNormal = GX::GetDeferredTargets().m_hGBufferNormal;
    GX::UpdateDeferredTargets();
    EXPECT_EQ(GX::GetDeferredTargets().m_hGBufferNormal, hNormal);
    GX::g_nDeferredLightmapFormat.Set(-1);
    GX::UpdateDeferredTargets();
    EXPECT_EQ(GX::GetDeferredTargets().m_hLightmap, -1);
    EXPECT_EQ(Target(hNormal), nullptr);
    EXPECT_GE(GX::GetDeferredTargets().m_hGBufferNormal, 0);
    GX::g_nDeferredLightmapFormat.m_bChanged = 0;
}

TEST_F(gxDeferredScene, TheLightmapClearsWhiteForExponentialLighting)
{
    ValueScope format(GX::g_nDeferredLightmapFormat, 3);
    GX::UpdateDeferredTargets();
    AddLight(GX::eLightTypePoint);
    for (int32_t nExp : {1, 0}) {
        SCOPED_TRACE(nExp);
        ValueScope exp(GX::g_nExpDeferredLighting, nExp);
        m_Device.ClearCalls();
        GX::RenderDeferredScene(m_Frame, m_Scene, nullptr);
        const std::vector<std::string>& calls = m_Device.Calls();
        const std::string sBind = "SetRenderTarget(0, " + std::to_string(GX::GetDeferredTargets().m_hLightmap) + ")";
        auto it = std::find(calls.begin(), calls.end(), sBind);
        ASSERT_NE(it, calls.end());
        it = std::find_if(it, calls.end(), [](const std::string& s) { return s.rfind("ClearColor", 0) == 0; });
        ASSERT_NE(it, calls.end());
        EXPECT_EQ(*it, nExp ? "ClearColor(-1, 0xFFFFFFFF)" : "ClearColor(-1, 0x00000000)");
        EXPECT_EQ(m_Frame.m_nLightsToDraw, 1);
        // The composition clears the main target with the scene's colour and draws the quad.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "DrawIndexed(0, 6, 0, 0, 1)"), calls.end());
    }
    // Without lights nothing binds the lightmap.
    m_Frame.m_nLights = 0;
    m_Device.ClearCalls();
    GX::RenderDeferredScene(m_Frame, m_Scene, nullptr);
    const std::string sBind = "SetRenderTarget(0, " + std::to_string(GX::GetDeferredTargets().m_hLightmap) + ")";
    EXPECT_EQ(std::find(m_Device.Calls().begin(), m_Device.Calls().end(), sBind), m_Device.Calls().end());
}

// The terrain's G-buffer pass, as the scene draws it: the terrain, then the seabed beyond the
// map's edges, before the queue's opaque objects.
TEST_F(gxDeferredScene, TheSeabedBeyondTheEdgesFollowsTheTerrainIntoTheGBuffer)
{
    struct TerrainCalls : GX::ITerrainFrame {
        void PrepareFrame(int32_t, float, float) override {}
        void SelectPatches(GX::TSceneDescr&, int32_t) override {}
        void PushMapObjects(GX::CollectContext&, GX::TSceneDescr&, int32_t, int32_t, uint32_t) override {}
        void UpdateWaterVisibility(const GX::TSceneDescr&, int32_t) override {}
        void RequestRebake() override {}
        void DrawTerrain(GX::TSceneDescr& scene, int32_t nPass) override
        {
            m_Calls.push_back(&scene == m_pScene ? "terrain " + std::to_string(nPass) : "terrain of another scene");
        }
        void DrawHorizon(GX::TSceneDescr& scene, int32_t nMode) override
        {
            m_Calls.push_back(&scene == m_pScene ? "horizon " + std::to_string(nMode) : "horizon of another scene");
        }
        void DrawWater(GX::TSceneDescr&, int32_t) override { m_Calls.push_back("water"); }
        GX::TSceneDescr* m_pScene = nullptr;
        std::vector<std::string> m_Calls;
    } terrain;
    terrain.m_pScene = &m_Scene;
    GX::UpdateDeferredTargets();
    GX::RenderDeferredScene(m_Frame, m_Scene, &terrain);
    EXPECT_EQ(terrain.m_Calls, (std::vector<std::string>{"terrain 1", "horizon 1"}));
}

// The main scene asks for the next frame's early build; a deferred reflection scene, drawn before
// the main scene whose shared buckets that build would refill, does not.
TEST_F(gxDeferredScene, OnlyTheMainSceneStartsTheNextBuildEarly)
{
    GX::UpdateDeferredTargets();
    m_pEngine->m_bPaused = false;
    m_pEngine->m_nQueuedFrameTasks = 1;  // a task outstanding: the request only marks the start
    for (const auto& [nFlags, bEarly] : {std::pair{GX::kSceneReflection | GX::kSceneDeferred, false},
                                          std::pair{GX::kSceneMain | GX::kSceneDeferred, true}}) {
        SCOPED_TRACE(nFlags);
        m_pEngine->m_bStartBuildWhenIdle = false;
        GX::SetSceneFlags(m_Scene, nFlags);
        GX::RenderDeferredScene(m_Frame, m_Scene, nullptr);
        EXPECT_EQ(m_pEngine->m_bStartBuildWhenIdle.load(), bEarly);
    }
    m_pEngine->m_bStartBuildWhenIdle = false;
    m_pEngine->m_nQueuedFrameTasks = 0;
    m_pEngine->m_bPaused = true;
}

// A point light with shadow views draws each cube face's shadow map into "point_shadowmap" before
// the face's pyramid, binds the lightmap again and lights the face with the TAPS variant sampling
// that map through the face's light camera; gx.EnableLightShadowCull skips faces that caught no
// caster and lights them unshadowed. The frame's own shadow map comes back after the lights.
TEST_F(gxDeferredScene, PointLightShadowViewsDrawTheirMapsBeforeEachFace)
{
    ValueScope format(GX::g_nDeferredLightmapFormat, 3), stencil(GX::g_nLightStencil, 0), taps(GX::g_nShadowTaps, 12),
        size(GX::g_nLightShadowmapSize, 256);
    GX::UpdateDeferredTargets();
    GX::UpdateShadowMapTargets(m_pEngine->m_hMainTarget);
    ASSERT_NE(GX::GetShadowMapRenderer(), nullptr);
    const int32_t hPoint = GX::GetShadowMapRenderer()->m_Point.m_hDepth;
    ASSERT_GE(hPoint, 0);
    const int32_t hLightmap = GX::GetDeferredTargets().m_hLightmap;
    const int32_t p = m_pEngine->m_nRenderParity & 1;
    AddLight(GX::eLightTypePoint);
    GX::FrameLight& rec = m_Frame.m_pLights[0];
    rec.m_nShadowViews = 6;
    rec.m_nFirstShadowView = 0;
    rec.m_fShadowFade = 0.25f;
    m_Frame.m_nExtraScenes = 6;
    for (int32_t f = 0; f < 6; ++f) {
        GX::TSceneDescr& view = *m_Frame.m_apExtraScenes[f];
        view.m_mPassA[p] = TAV::Matrix44::Translation(float(f + 1), 0.0f, 0.0f);
        view.m_mPassB[p] = TAV::Matrix44::Identity();
    }
    const std::string sShadowTarget = "SetRenderTarget(-1, " + std::to_string(hPoint) + ")";
    const std::string sLightmap = "SetRenderTarget(0, " + std::to_string(hLightmap) + ")";
    struct Case {
        int32_t nCull;
        int32_t nMaps;
        const char* szVariant;
    } cases[] = {{0, 6, "DL_Light.fx|LIGHT_POINT|TAPS 12|DITHER_LIGHTS"}, {1, 0, "DL_Light.fx|LIGHT_POINT|DITHER_LIGHTS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCull);
        ValueScope cull(GX::g_nEnableLightShadowCull, c.nCull);
        m_Frame.m_aConstants[p].m_nShadowMap = 77;
        m_Device.ClearCalls();
        m_Cache.m_Made.clear();
        GX::RenderLights(m_Frame, m_Scene, m_Viewport);
        // Each face: its map (when drawn), then the lightmap bound again, then the pyramid.
        int32_t nMaps = 0, nDraws = 0;
        bool bMapPending = false;
        for (const std::string& s : m_Device.Calls()) {
            if (s == sShadowTarget) {
                ++nMaps;
                bMapPending = true;
            } else if (s == sLightmap) {
                bMapPending = false;
            } else if (s.rfind("DrawIndexed(", 0) == 0) {
                ++nDraws;
                EXPECT_FALSE(bMapPending) << "a face lit into the shadow map";
            }
        }
        EXPECT_EQ(nMaps, c.nMaps);
        EXPECT_EQ(nDraws, 6);
        EXPECT_NE(std::find(m_Cache.m_Made.begin(), m_Cache.m_Made.end(), c.szVariant), m_Cache.m_Made.end());
        EXPECT_EQ(m_Frame.m_aConstants[p].m_nShadowMap, 77);
    }
    // The shadowed variant sampled the map through the last face's camera, mapped into texture
    // space (y downwards), with the map's texel size.
    const float expected[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 6.0f * 0.5f + 0.5f, 0.5f, 0, 1};
    ExpectSampledShadowMap(hPoint, expected);
    GX::DestroyShadowMapRenderer();
}

// A box light with its shadow view: the render thread first repeats the shader selections the
// view's collection left pending, then draws the map into "point_shadowmap", binds the lightmap
// again and lights the box with the TAPS variant, which samples the map through the box's
// orthographic camera; the light's direction points back up the box, towards the light.
TEST_F(gxDeferredScene, BoxLightShadowViewServesPendingSelectionsThenSamplesItsMap)
{
    ValueScope format(GX::g_nDeferredLightmapFormat, 3), stencil(GX::g_nLightStencil, 0), taps(GX::g_nShadowTaps, 12),
        size(GX::g_nLightShadowmapSize, 256), cull(GX::g_nEnableLightShadowCull, 0);
    GX::UpdateDeferredTargets();
    GX::UpdateShadowMapTargets(m_pEngine->m_hMainTarget);
    ASSERT_NE(GX::GetShadowMapRenderer(), nullptr);
    const int32_t hPoint = GX::GetShadowMapRenderer()->m_Point.m_hDepth;
    ASSERT_GE(hPoint, 0);
    const int32_t p = m_pEngine->m_nRenderParity & 1;
    AddLight(GX::eLightTypeBox);
    GX::LightRenderObj& light = *m_Lights.back();
    light.m_vBoxSize[0] = 4.0f, light.m_vBoxSize[1] = 2.0f, light.m_vBoxSize[2] = 10.0f;
    light.m_vLightAxis[2] = 1.0f;  // not turned: the box runs down from the light
    GX::FrameLight& rec = m_Frame.m_pLights[0];
    rec.m_nShadowViews = 1;
    rec.m_nFirstShadowView = 0;
    rec.m_fShadowFade = 0.75f;
    m_Frame.m_nExtraScenes = 1;
    GX::TSceneDescr& view = *m_Frame.m_apExtraScenes[0];
    view.m_mPassA[p] = TAV::Matrix44::Translation(1.0f, 2.0f, 3.0f);
    TAV::Matrix44 B = {};
    B(0, 0) = 2.0f / 4.0f, B(1, 1) = 2.0f / 2.0f, B(2, 2) = 1.0f / 10.0f, B(3, 3) = 1.0f;
    view.m_mPassB[p] = B;
    TEST::PendingSelectionOp op(m_Device);
    op.Queue(3);
    m_Device.ClearCalls();
    m_Cache.m_Made.clear();
    GX::RenderLights(m_Frame, m_Scene, m_Viewport);
    ASSERT_EQ(op.m_Selections.size(), 1u);
    EXPECT_EQ(op.m_Selections[0].first, 3);
    const size_t uMap = op.IndexOf("SetRenderTarget(-1, " + std::to_string(hPoint) + ")");
    ASSERT_LT(uMap, m_Device.Calls().size()) << "no shadow map drawn";
    EXPECT_LE(op.m_Selections[0].second, uMap) << "the selection came after the map was drawn";
    EXPECT_EQ(GX::GetPendingShaderRequestCount(), 0);
    EXPECT_NE(std::find(m_Cache.m_Made.begin(), m_Cache.m_Made.end(), "DL_Light.fx|LIGHT_BOX|TAPS 12|DITHER_LIGHTS"),
              m_Cache.m_Made.end());
    // (p + (1, 2, 3)) scaled by the box, then x and y into texture space (y downwards).
    const float expected[16] = {0.25f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0.1f, 0, 0.25f + 0.5f, -1.0f + 0.5f, 0.3f, 1};
    ExpectSampledShadowMap(hPoint, expected);
    const auto& constants = ShadowedProgram().m_Constants;
    ASSERT_TRUE(constants.count("LightPos"));
    const std::vector<float>& pos = constants.at("LightPos");
    ASSERT_EQ(pos.size(), 4u);
    EXPECT_NEAR(pos[0], 0.0f, 1e-6f);
    EXPECT_NEAR(pos[1], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(pos[2], 1.0f);
    GX::DestroyShadowMapRenderer();
}

TEST_F(gxDeferredScene, InstallingRegistersTheDeferredSceneAndSunShadowMaskPasses)
{
    const TEST::DrawPassesScope passes;
    GX::InstallDeferredShading();
    GX::InstallLighting();
    EXPECT_TRUE(passes.Has(GX::DrawStep::DeferredScene, "deferred scene"));
    EXPECT_TRUE(passes.Has(GX::DrawStep::SunShadowMask, "sun shadow mask"));
}

// The sun-shadow mask is the pass of its step inside the deferred scene: cleared to lit into
// "whitebuffer" after the lights' accumulation and before the composition binds the scene's
// colour target; a list without that pass draws no mask.
TEST_F(gxDeferredScene, TheSunShadowMaskPassDrawsBetweenTheLightsAndTheComposition)
{
    ValueScope format(GX::g_nDeferredLightmapFormat, 3), shadow(GX::g_nEnableDeferredShadow, 1),
        indoor(GX::g_nEnableIndoorMasks, 0);
    GX::UpdateDeferredTargets();
    GX::UpdateShadowMapTargets(m_pEngine->m_hMainTarget);
    const int32_t hWhite = GX::GetWhiteBufferTarget();
    ASSERT_GE(hWhite, 0);
    AddLight(GX::eLightTypePoint);
    const auto Bind = [](int32_t h) { return "SetRenderTarget(0, " + std::to_string(h) + ")"; };
    const auto IndexOf = [this](const std::string& s) {
        const std::vector<std::string>& calls = m_Device.Calls();
        return size_t(std::find(calls.begin(), calls.end(), s) - calls.begin());
    };
    m_Device.ClearCalls();
    GX::RenderDeferredScene(m_Frame, m_Scene, nullptr);
    const size_t uLights = IndexOf(Bind(GX::GetDeferredTargets().m_hLightmap)), uMask = IndexOf(Bind(hWhite)),
                 uComposition = IndexOf(Bind(m_pEngine->m_hMainTarget));
    ASSERT_LT(uMask, m_Device.Calls().size()) << "no mask drawn";
    EXPECT_LT(uLights, uMask);
    EXPECT_LT(uMask, uComposition);
    ASSERT_LT(uComposition, m_Device.Calls().size());
    EXPECT_EQ(m_Device.Calls()[uMask + 3], "ClearColor(-1, 0xFFFF0000)");
    GX::GetDrawPasses().Unregister(GX::GetDrawPasses().Find(GX::DrawStep::SunShadowMask, "sun shadow mask"));
    m_Device.ClearCalls();
    GX::RenderDeferredScene(m_Frame, m_Scene, nullptr);
    EXPECT_EQ(IndexOf(Bind(hWhite)), m_Device.Calls().size());
    GX::DestroyShadowMapRenderer();
}
