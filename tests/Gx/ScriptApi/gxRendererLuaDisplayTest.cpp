// Tests of the script table gx and the render-settings step: the table's functions, the display-mode request and its status, unknown adapters, shader and texture reload requests, the instance cap and the switches taken over before a frame.
#include "Gx/ScriptApi/gxRendererLua.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxTerrainFrame.h"
#include "Orb/Script/luaConfigVars.h"
#include "support/InertShaderCache.h"
#include "support/ObjectScriptFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

class NoShaders : public TEST::InertShaderCache {
public:
    GX::Shader* GetShader(TAV::StrID, const GX::ShaderKey*, bool) override { return nullptr; }
};

// A terrain scene that counts the rebakes it was asked for.
class CountingTerrainFrame : public GX::ITerrainFrame {
public:
    void PrepareFrame(int32_t, float, float) override {}
    void SelectPatches(GX::TSceneDescr&, int32_t) override {}
    void PushMapObjects(GX::CollectContext&, GX::TSceneDescr&, int32_t, int32_t, uint32_t) override {}
    void UpdateWaterVisibility(const GX::TSceneDescr&, int32_t) override {}
    void RequestRebake() override { ++m_nRebakes; }
    int m_nRebakes = 0;
};

class gxRendererLuaDisplay : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        GX::LuaRegisterDisplay(L);
        m_Device.SetShaderCache(&m_Cache);
        ASSERT_TRUE(m_Device.Init());
        GX::g_pRenderDevice = &m_Device;
    }
    void TearDown() override
    {
        GX::g_pRenderDevice = nullptr;
        ObjectScriptFixture::TearDown();
    }

    struct Case {
        const char* szExprs;
        const char* szValues;
        const char* szReport = "";
    };
    template <size_t N>
    void Check(const Case (&aCases)[N])
    {
        for (const Case& c : aCases) {
            SCOPED_TRACE(c.szExprs);
            Reports().clear();
            EXPECT_EQ(Eval(c.szExprs), c.szValues);
            EXPECT_EQ(TakeReport(), c.szReport);
        }
    }

    TEST::RecordingRenderDevice m_Device{640, 480};
    NoShaders m_Cache;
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
        {"#gx.GetVideoModes(gx.GetNumAdapters(), 0, 0)", "0", "GX::l_GetVideoModes: unknown adapter"},
        {"gx.GetAdapterMode(gx.GetNumAdapters())", "nil", "GX::l_GetAdapterMode: unknown adapter"},
        {"type(gx.GetVideoModes(0, 0))", "table", "GX::l_GetVideoModes: "},
        {"gx.GetHardwareDeviceID()", "nil", "GX::l_GetHardwareDeviceID: "},
    });
    Check({{R"((function()
        local info = gx.GetHardwareInfo(gx.GetNumAdapters(), true)
        return info.gpu, info.ID, info.videomem, type(info.cpuName), type(info.cpuMhz) end)())",
            " 0 0 string number"}});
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

TEST_F(gxRendererLuaDisplay, SettingsStepTakesOverChangedSwitches)
{
    GX::Engine engine;
    CountingTerrainFrame frame;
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
