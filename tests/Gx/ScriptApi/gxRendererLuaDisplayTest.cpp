// Tests of the script table gx and the render-settings step: the table's functions, the display-mode request and its status, unknown adapters, shader and texture reload requests, the instance cap and the switches taken over before a frame.
#include "Gx/ScriptApi/gxRendererLua.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/Script/luaConfigVars.h"
#include "support/InertShaderCache.h"
#include "support/RendererLuaFixture.h"

namespace {

class NoShaders : public TEST::InertShaderCache {
public:
    GX::Shader* GetShader(TAV::StrID, const GX::ShaderKey*, bool) override { return nullptr; }
};

class gxRendererLuaDisplay : public TEST::RendererDeviceLuaFixture {
protected:
    void SetUp() override
    {
        m_Device.SetShaderCache(&m_Cache);
        RendererDeviceLuaFixture::SetUp();
        GX::LuaRegisterDisplay(L);
        m_nInstanceCap = GX::g_nInstanceCap;
    }
    // The settings step sets the cap from the variable; later tests find it as it was.
    void TearDown() override
    {
        GX::g_nInstanceCap = m_nInstanceCap;
        RendererDeviceLuaFixture::TearDown();
    }

    NoShaders m_Cache;
    int32_t m_nInstanceCap = 0;
};

TEST_F(gxRendererLuaDisplay, TheTableHoldsElevenFunctions)
{
    EXPECT_EQ(Eval(R"((function()
        local n = 0
        for name, f in pairs(gx) do if type(f) == "function" then n = n + 1 end end
        return n end)())"),
              "11");
    Check({{"gx.GetResolution()", "640 480"}});
}

TEST_F(gxRendererLuaDisplay, ModeChangeIsPendingUntilTheNextDeviceResetStep)
{
    GX::Engine engine;
    Check({{"gx.VideoModeChangeStatus()", "0"}});
    Check({
        {"gx.ChangeVideoMode(800, 600, 0, false, true)", ""},
        {"gx.VideoModeChangeStatus()", "1"},
        {"gx.ChangeVideoMode(800, 600, 0, false)", "nil", "GX::l_ChangeVideoMode: "},
        {"gx.ChangeVideoMode(800, 600, 0, false, true, 1)", "nil", "GX::l_ChangeVideoMode: "},
        {"gx.ChangeVideoMode(800, 'x', 0, false, true)", "nil", "GX::l_ChangeVideoMode: "},
    });
    // Without a window the device takes the new size at once.
    engine.OnDeviceReset();
    Check({{"gx.VideoModeChangeStatus()", "0"}});
}

TEST_F(gxRendererLuaDisplay, UnknownAdaptersAnswerTheNeutralValues)
{
    Check({
        {"gx.GetHardwareDeviceID(gx.GetNumAdapters())", "0"},
        {"gx.GetVideoModes(gx.GetNumAdapters(), 0, 0)", "nil", "GX::l_GetVideoModes: unknown adapter"},
        {"gx.GetAdapterMode(gx.GetNumAdapters())", "nil", "GX::l_GetAdapterMode: unknown adapter"},
    });
    Check({{R"((function()
        local info = gx.GetHardwareInfo(gx.GetNumAdapters(), true)
        return info.gpu, info.ID, info.videomem, type(info.cpuName), type(info.cpuMhz) end)())",
            " 0 0 string number"}});
}

// A wrong argument count or type reports the label and the empty reason and answers nil.
TEST_F(gxRendererLuaDisplay, ArgumentErrorsReportTheLabelAndAnswerNil)
{
    Check({
        {"gx.GetVideoModes(0, 0)", "nil", "GX::l_GetVideoModes: "},
        {"gx.GetVideoModes(0, 0, 0, 0)", "nil", "GX::l_GetVideoModes: "},
        {"gx.GetVideoModes(0, 'wide', 0)", "nil", "GX::l_GetVideoModes: "},
        {"gx.GetAdapterMode()", "nil", "GX::l_GetAdapterMode: "},
        {"gx.GetHardwareInfo()", "nil", "GX::l_GetHardwareInfo: "},
        {"gx.GetHardwareDeviceID()", "nil", "GX::l_GetHardwareDeviceID: "},
        {"gx.ReloadShader({})", "nil", "GX::l_ReloadShader: "},
        {"gx.ChangeVideoMode(800, 600)", "nil", "GX::l_ChangeVideoMode: "},
    });
}

TEST_F(gxRendererLuaDisplay, ShaderReloadsAreQueuedWithoutTheirFolder)
{
    Check({
        {"gx.ReloadShader('shaders/Water.fx')", ""},
        {"gx.ReloadShader('SHADERS/Sky.fx')", ""},
        {"gx.ReloadShader('Road.fx')", ""},
        {"gx.ReloadShader()", "nil", "GX::l_ReloadShader: "},
    });
    std::set<std::string> names;
    bool bAll = true;
    m_Cache.TakeReloadRequests(names, bAll);
    EXPECT_EQ(names, (std::set<std::string>{"Road.fx", "Sky.fx", "Water.fx"}));
    EXPECT_FALSE(bAll);

    // Once everything is to be reloaded, single names are not queued.
    Check({{"gx.ReloadShaders()", ""}, {"gx.ReloadShader('Water.fx')", ""}});
    m_Cache.TakeReloadRequests(names, bAll);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(bAll);
}

TEST_F(gxRendererLuaDisplay, ReloadTexturesRaisesTheTextureSetsChange)
{
    GX::g_sTextureSet.m_bChanged = 0;
    Check({{"gx.ReloadTextures()", ""}});
    EXPECT_TRUE(GX::g_sTextureSet.m_bChanged);
    GX::g_sTextureSet.m_bChanged = 0;
}

TEST_F(gxRendererLuaDisplay, InstanceCapKeepsOneToThirtyTwo)
{
    auto* pCap = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.MaxInstanceCap"));
    ASSERT_NE(pCap, nullptr);
    const int32_t nOld = pCap->m_nValue;
    for (const auto& [nValue, nCap] : {std::pair{0, 32}, {33, 32}, {16, 16}, {1, 1}, {32, 32}}) {
        pCap->Set(nValue);
        EXPECT_EQ(GX::g_nInstanceCap, nCap) << nValue;
    }
    pCap->Set(nOld);
}

// Values set without their hooks (the native set path) still reach the frame: the step copies the
// shadow-map and water switches and the instance cap before every frame.
TEST_F(gxRendererLuaDisplay, SettingsStepCopiesSwitchesAndTheCapBeforeEveryFrame)
{
    auto* pCap = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.MaxInstanceCap"));
    ASSERT_NE(pCap, nullptr);
    const int64_t nOldCap = pCap->m_nValue;
    const int64_t anOld[3] = {GX::g_nShadowmap.m_nValue, GX::g_nWaterReflection.m_nValue,
                              GX::g_nWaterRefraction.m_nValue};
    const struct {
        int64_t nShadowmap, nReflection, nRefraction, nCap;
        int32_t nExpectedCap;
    } cases[] = {{1, 0, 1, 16, 16}, {0, 1, 0, 0, 32}, {2, 1, 1, 33, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nCap);
        GX::g_nShadowmap.m_nValue = c.nShadowmap;
        GX::g_nWaterReflection.m_nValue = c.nReflection;
        GX::g_nWaterRefraction.m_nValue = c.nRefraction;
        pCap->m_nValue = c.nCap;
        GX::ApplyRenderSettings();
        const GX::RenderSwitches& switches = GX::GetRenderSwitches();
        EXPECT_EQ(switches.m_bShadowmap, c.nShadowmap != 0);
        EXPECT_EQ(switches.m_bWaterReflection, c.nReflection != 0);
        EXPECT_EQ(switches.m_bWaterRefraction, c.nRefraction != 0);
        EXPECT_EQ(GX::g_nInstanceCap, c.nExpectedCap);
    }
    // Between two steps the frame keeps what the last step copied.
    GX::g_nShadowmap.m_nValue = 0;
    EXPECT_TRUE(GX::GetRenderSwitches().m_bShadowmap);
    GX::g_nShadowmap.m_nValue = anOld[0];
    GX::g_nWaterReflection.m_nValue = anOld[1];
    GX::g_nWaterRefraction.m_nValue = anOld[2];
    pCap->Set(int32_t(nOldCap));
    GX::ApplyRenderSettings();
}

TEST_F(gxRendererLuaDisplay, SettingsStepTakesOverChangedSwitches)
{
    GX::Engine engine;
    TEST::CountingTerrainFrame frame;
    // Without a scene the baked-terrain change waits.
    GX::g_nUseBakedTerrain.Touch();
    GX::ApplyRenderSettings();
    EXPECT_TRUE(GX::g_nUseBakedTerrain.m_bChanged);
    engine.m_pTerrainScene = &frame;
    GX::ApplyRenderSettings();
    EXPECT_FALSE(GX::g_nUseBakedTerrain.m_bChanged);
    EXPECT_EQ(frame.m_nRebakes, 1);
    GX::ApplyRenderSettings();
    EXPECT_EQ(frame.m_nRebakes, 1) << "once per change";

    m_Device.ClearCalls();
    GX::g_nWireframe.Set(1);
    GX::ApplyRenderSettings();
    GX::ApplyRenderSettings();
    GX::g_nWireframe.Set(0);
    GX::ApplyRenderSettings();
    int nOn = 0, nOff = 0;
    for (const std::string& sCall : m_Device.Calls()) {
        nOn += sCall == "SetWireframe(true)" ? 1 : 0;
        nOff += sCall == "SetWireframe(false)" ? 1 : 0;
    }
    EXPECT_EQ(nOn, 1);
    EXPECT_EQ(nOff, 1);
    engine.m_pTerrainScene = nullptr;
}

}  // namespace
