// Tests of the scene constants: fog, sun, sun beams, clear colour, shadow range, disabled colours, clouds and the environment-map schedule, each read back from the registers of one block.
#include "Gx/Render/gxSceneConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Orb/World/SceneParams.h"
#include "Orb/World/ViewTypes.h"

namespace {

// Restores the settings a case changes.
class SceneConstantsTest : public ::testing::Test {
public:
    // gtest runs this after each test, and the register table also calls it by hand before each
    // row, so it must stay repeatable. It writes back the values that the member initialisers
    // saved when the fixture was built, before a test body could change them.
    void TearDown() override
    {
        GX::g_nShadowmap.m_nValue = m_nShadowmap;
        GX::TakeOverRenderSwitches();
        GX::g_nUseClearColor.m_nValue = m_nUseClear;
        GX::g_nClearColor.m_nValue = m_nClear;
        GX::g_nDisableSunColor.m_nValue = m_nDisableSun;
    }
    void Param(const char* szName, int32_t v, int nComponent = 0)
    {
        m_pParams->SetParam(TAV::StrID(szName), nComponent, v, 0, 0);
    }
    // The block and the cloud clock are members, so successive calls act as successive frames on
    // the same state.
    GX::SceneConstantsResult Run(int32_t nGameTime = 0, int32_t nRealTime = 0)
    {
        // The render loop takes the switches over before each frame.
        GX::TakeOverRenderSwitches();
        GX::SceneConstantsInput in;
        in.m_pParams = m_pParams.get();
        in.m_nGameTime = nGameTime;
        in.m_nRealTime = nRealTime;
        // The unequal sides let the map-size row tell the axes apart: register 30 expects 0.01 for
        // 10000 and 0.005 for 20000, which is 100 divided by each side.
        in.m_MapSize = TAV::Point(10000, 20000);
        in.m_pDefaultView = m_bWithView ? &m_View : nullptr;
        in.m_pClouds = &m_Clouds;
        return GX::ComputeSceneConstants(in, m_Block);
    }
    const float* Reg(int n) const { return m_Block.m_aScene[n]; }

    std::unique_ptr<ORB::SceneParams> m_pParams = std::make_unique<ORB::SceneParams>();
    GX::FrameConstants m_Block{};
    GX::View m_View;
    bool m_bWithView = false;
    GX::CloudClock m_Clouds;
    int64_t m_nShadowmap = GX::g_nShadowmap.m_nValue, m_nUseClear = GX::g_nUseClearColor.m_nValue;
    int64_t m_nClear = GX::g_nClearColor.m_nValue, m_nDisableSun = GX::g_nDisableSunColor.m_nValue;
};

struct RegisterCase {
    const char* szName;
    // The fixture's members are public because these functions reach them through a
    // SceneConstantsTest reference, which protected access would refuse even inside a test derived
    // from it.
    std::function<void(SceneConstantsTest&)> setUp;
    int nRegister;
    // NAN marks a component that the row does not check.
    float expected[4];
};

TEST_F(SceneConstantsTest, RegistersFromParameters)
{
    const float c70 = std::cos(70.0f * std::numbers::pi_v<float> / 180.0f);
    const float s70 = std::sin(70.0f * std::numbers::pi_v<float> / 180.0f);
    // Fog bounds that meet or cross end up one unit apart: height fog from 100 to 100 reads back
    // as 99 and 100, and sky fog from 300 to 250 as 3 and 3.01, which is 300 and 301 in hundreds.
    const RegisterCase cases[] = {
        {"equal height-fog bounds open by one", [](SceneConstantsTest& t) { t.Param("FogStart2", 100), t.Param("FogEnd2", 100); },
         17, {NAN, NAN, -1.0f, 100.0f}},
        {"fog terms", [](SceneConstantsTest& t) { t.Param("FogStart2", 100), t.Param("FogEnd2", 100); }, 34,
         {0.5f, 0.15f, 99.0f, 100.0f}},
        {"default sun", [](SceneConstantsTest&) {}, 9, {c70, 0.0f, -s70, 1.0f}},
        {"sky fog end below its start", [](SceneConstantsTest& t) { t.Param("SkyFogStart", 300), t.Param("SkyFogEnd", 250); },
         19, {3.0f, 3.01f, 0.0f, 0.0f}},
        {"map size", [](SceneConstantsTest&) {}, 30, {0.01f, 0.005f, 0.0f, 0.0f}},
        {"shadow maps off", [](SceneConstantsTest&) { GX::g_nShadowmap.m_nValue = 0; }, 35, {NAN, 0.0f, NAN, NAN}},
        {"shadow maps on", [](SceneConstantsTest&) { GX::g_nShadowmap.m_nValue = 1; }, 35, {NAN, 300.0f, NAN, NAN}},
        {"sun colour disabled", [](SceneConstantsTest& t) {
             GX::g_nDisableSunColor.m_nValue = 1;
             t.Param("SkyColor", int32_t(0xFFFFFFFFu));
         }, 11, {-1.0f, -1.0f, -1.0f, -1.0f}},
        {"sun colour disabled zeroes it", [](SceneConstantsTest&) { GX::g_nDisableSunColor.m_nValue = 1; }, 13,
         {0.0f, 0.0f, 0.0f, 0.0f}},
        {"vignette", [](SceneConstantsTest& t) { t.Param("VignetteColor", int32_t(0x00FF3300)), t.Param("Vignette", 0x1FF); },
         26, {1.0f, 0.2f, 0.0f, 1.0f}},
        {"sun beams facing away", [](SceneConstantsTest& t) {
             t.m_bWithView = true;
             t.m_View.m_mView = TAV::Matrix44::Identity();
             t.m_View.m_mView(2, 2) = -1.0f;
         }, 37, {-20.0f, 0.0f, 0.0f, 1.0f}},
        {"sun beams projected", [](SceneConstantsTest& t) {
             t.m_bWithView = true;
             t.m_View.m_mView = TAV::Matrix44::Identity();
             t.m_View.m_mProj = TAV::Matrix44::Identity();
             t.m_View.m_mProj(2, 3) = 1.0f;  // w = view z
         }, 37, {0.0f, 0.5f, 2000.0f * std::sqrt(0.5f), 0.7f}},
    };
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(c.szName);
        // One fixture serves all rows, so the settings, parameters, block and view go back to
        // their starting state before the row's own setup. The cloud clock carries over, but no
        // row compares a component that the cloud test reads.
        TearDown();
        m_pParams = std::make_unique<ORB::SceneParams>();
        m_Block = GX::FrameConstants{};
        m_bWithView = false;
        m_View = GX::View();
        c.setUp(*this);
        Run();
        for (int i = 0; i < 4; ++i)
            if (!std::isnan(c.expected[i])) {
                // The tolerance of 0.002 is still fine enough to tell 3.01 from 3 and 0.005 from
                // 0.
                EXPECT_NEAR(Reg(c.nRegister)[i], c.expected[i], 2e-3f) << "component " << i;
            }
    }
}

TEST_F(SceneConstantsTest, ShadowRangeKeptByTheEngine)
{
    GX::g_nShadowmap.m_nValue = 0;
    GX::SceneConstantsResult r = Run();
    // With shadow maps off the range is negative and its square keeps the sign, so no squared
    // distance can be below it. Register 35 gets 0 in the same situation, as the table above
    // expects.
    EXPECT_EQ(r.m_fShadowRange, -10000000.0f);
    EXPECT_EQ(r.m_fShadowRangeSq, -1.0e14f);
    GX::g_nShadowmap.m_nValue = 1;
    r = Run();
    EXPECT_FLOAT_EQ(r.m_fShadowRange, 300.0f);
    EXPECT_FLOAT_EQ(r.m_fShadowRangeSq, 90000.0f);
}

TEST_F(SceneConstantsTest, ClearColourIsTheFogColourWithGammaAndBloomAlpha)
{
    // A gamma colour of 0 makes register 2 0.909..., so the channels are squared.
    Param("Gamma", int32_t(0xFF000000u));
    // With an exponent of 2.2 * 0.90909 = 2, red 0xFF stays 0xFF, green 0x80 becomes 128 * 128 /
    // 255 = 64 (0x40) and blue 0x40 becomes 64 * 64 / 255 = 16 (0x10). A bloom value of 50 percent
    // gives 127.5, cut to 0x7F, as the top byte.
    Param("FogColor", int32_t(0xFFFF8040u));
    Param("Bloom", 50, 4);
    GX::SceneConstantsResult r = Run();
    EXPECT_NEAR(Reg(2)[0], 0.90909f, 1e-4f);
    EXPECT_EQ(r.m_uClearColor, 0x7FFF4010u);

    GX::g_nUseClearColor.m_nValue = 1;
    GX::g_nClearColor.m_nValue = 0x123456;
    Param("Bloom", 0, 4);
    EXPECT_EQ(Run().m_uClearColor, 0x00123456u);
}

TEST_F(SceneConstantsTest, CloudPhaseAdvancesWithRealTime)
{
    Param("CloudsSpeed", 500);
    // This call gives the clock its starting time of 0. The next one is 1000 ms later, and at
    // speed 500 that adds half a cycle; game time stays 0 throughout, so it cannot be what moves
    // the phase.
    Run(0, 0);
    Run(0, 1000);
    EXPECT_FLOAT_EQ(m_Clouds.m_fPhase, 0.5f);
    EXPECT_FLOAT_EQ(Reg(36)[0], 0.5f);
    EXPECT_NEAR(Reg(35)[3], 0.0f, 1e-6f);
    Run(0, 2500);  // 0.5 + 0.75 wraps to 0.25
    EXPECT_FLOAT_EQ(m_Clouds.m_fPhase, 0.25f);
    EXPECT_EQ(m_Clouds.m_nLastTime, 2500);
}

TEST_F(SceneConstantsTest, EnvironmentMapSwitchesOnceAtItsTime)
{
    m_pParams->m_strCubemap = "Textures/Sky.dds";
    m_pParams->m_nCubemapTime = 100;
    EXPECT_FALSE(Run(50).m_bSwitchEnvironmentMap);
    // The scheduled time itself counts as reached. The call also writes -1 into the parameters it
    // was given, which is why the later run at 200 does not ask for the switch again.
    const GX::SceneConstantsResult r = Run(100);
    EXPECT_TRUE(r.m_bSwitchEnvironmentMap);
    EXPECT_EQ(r.m_sEnvironmentMap, "Textures/Sky.dds");
    EXPECT_EQ(m_pParams->m_nCubemapTime, -1);
    EXPECT_FALSE(Run(200).m_bSwitchEnvironmentMap);
}

TEST_F(SceneConstantsTest, FarClipAndWindIntensityFromTheTable)
{
    Param("FarZ", 800);
    Param("WindIntensity", 42);
    const GX::SceneConstantsResult r = Run();
    EXPECT_EQ(r.m_nFarZ, 800);
    EXPECT_EQ(r.m_nWindIntensity, 42);
}

}  // namespace
