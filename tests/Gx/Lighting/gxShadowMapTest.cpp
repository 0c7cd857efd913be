// Tests of the shadow map targets (format choice, colour twins, upkeep) and of the sun shadow mask passes (variant keys and defines, cascade values, the depth and stencil methods' call sequences).
#include "Gx/Lighting/gxShadowMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Assets/gxTextureTable.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Lighting/gxLightVolume.h"
#include "Gx/Lighting/gxSunShadowMask.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShaderVars.h"
#include "support/CapturedOutput.h"
#include "support/FakeShaderProgram.h"
#include "support/PendingSelectionOp.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Sets a setting for the lifetime of the scope and puts the old value back on the way out. It
// holds a reference, so the variable has to outlive it. Several scopes in one declaration are
// undone in reverse order.
class SettingScope {
public:
    // As the render loop does before a frame, the switches are taken over from the variables.
    SettingScope(ORB::LuaInt& var, int64_t nValue) : m_Var(var), m_nOld(var.m_nValue)
    {
        // The old value was already read in the initializer list, and the new one has to be
        // written before the take-over, which would otherwise pick up the old value.
        var.m_nValue = nValue;
        GX::TakeOverRenderSwitches();
    }
    ~SettingScope()
    {
        // Same order as in the constructor: restore the variable first, then take it over, so that
        // the next test doesn't run on this one's switches.
        m_Var.m_nValue = m_nOld;
        GX::TakeOverRenderSwitches();
    }

private:
    ORB::LuaInt& m_Var;
    int64_t m_nOld;
};

// A recording device with a chosen set of supported formats.
class FormatDevice : public TEST::RecordingRenderDevice {
public:
    explicit FormatDevice(int32_t nType) : RecordingRenderDevice(1024, 768, nType) {}
    bool IsFormatSupported(int32_t nFormat, int32_t nUsage) override
    {
        // The base is called but its answer is dropped; the set below alone decides.
        RecordingRenderDevice::IsFormatSupported(nFormat, nUsage);
        return m_Supported.count(nFormat) != 0;
    }
    // The formats answered with true, whatever the usage asked for. An empty set means that no
    // format is supported.
    std::set<int32_t> m_Supported;
};

// Fixture for the targets' upkeep. The global device is remembered when the fixture is
// constructed, before a Make can replace it, and TearDown puts it back while m_pDevice still
// exists.
class gxShadowMapTargets : public ::testing::Test {
protected:
    void TearDown() override { GX::g_pRenderDevice = m_pOld; }
    // A renderer over a fresh device of the type with the formats; its main target 800 x 600.
    void Make(int32_t nType, std::set<int32_t> formats)
    {
        // A second Make destroys the previous device here, so targets made on it have to be
        // released first. The looping tests do that at the end of each round.
        m_pDevice = std::make_unique<FormatDevice>(nType);
        m_pDevice->m_Supported = std::move(formats);
        GX::g_pRenderDevice = m_pDevice.get();
        GX::RenderTargetDesc desc;
        desc.m_Name = TAV::StrID("main");
        desc.m_nWidth = 800, desc.m_nHeight = 600, desc.m_nFormat = GX::kFormatBGRA8;
        m_hMain = m_pDevice->CreateRenderTarget(&desc);
        // Drops the main target's own creation from the record, so that Targets() starts out empty
        // and lists just what the renderer asks for.
        m_pDevice->ClearCalls();
    }
    std::vector<std::string> Targets() const { return m_pDevice->CallsTo("CreateRenderTarget"); }

    std::unique_ptr<FormatDevice> m_pDevice;
    GX::RenderDevice* m_pOld = GX::g_pRenderDevice;
    int32_t m_hMain = -1;
};

// Runs the choice of the depth format against four sets of supported formats and checks the kind,
// the error text, the maps asked for and the fallback texture.
TEST_F(gxShadowMapTargets, DepthFormatChoice)
{
    // Different sizes for the two maps, so that their recorded calls can't be mistaken for one
    // another.
    SettingScope size(GX::g_nShadowmapSize, 1024), point(GX::g_nLightShadowmapSize, 512), depth(GX::g_nShadowmapDepth, 1);
    // One row: the ATI switch and the supported formats go in; the depth format, m_nDepthKind and
    // whether the error is printed are expected out. An nDepth of -1 stands for no usable format.
    struct Case {
        bool bAllowATI;
        std::set<int32_t> formats;
        int32_t nDepth, nKind;
        bool bReport;
    };
    // Rows one and two differ in the switch alone: DF24 is taken when allowed and passed over for
    // C16 when not, although the device supports both. Row three allows it but the device lacks
    // it.
    const Case cases[] = {
        {true, {GX::kFormatDF24, GX::kFormatC16}, GX::kFormatDF24, 1, false},
        {false, {GX::kFormatDF24, GX::kFormatC16}, GX::kFormatC16, 0, false},
        {true, {GX::kFormatC16}, GX::kFormatC16, 0, false},
        {true, {}, -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nDepth);
        SettingScope ati(GX::g_nShadow_AllowATI, c.bAllowATI);
        Make(GX::kDeviceOpenGL, c.formats);
        std::string sOut;
        // A pointer, because the renderer is created inside the capture block and examined after
        // it.
        GX::ShadowMapRenderer* pRenderer = nullptr;
        {
            // Construction and first update both run under capture, and the two streams are
            // joined, so the check holds whichever step or stream carries the message. The text
            // has to be fetched before the block ends the capture.
            TEST::CapturedOutput out(1), err(2);
            pRenderer = new GX::ShadowMapRenderer();
            pRenderer->UpdateTargets(m_hMain);
            sOut = out.Text() + err.Text();
        }
        // Compared both ways: the message has to appear in the last row and must be absent in the
        // others.
        EXPECT_EQ(sOut.find("[Shadowmap] No compatible texture format found!") != std::string::npos, c.bReport) << sOut;
        EXPECT_EQ(pRenderer->m_nDepthKind, c.nKind);
        const std::vector<std::string> made = Targets();
        const std::string sFormat = std::to_string(c.nDepth);
        // The whole call is matched, format number included. In the last row the string ends up
        // with format -1, so a map requested with that invalid format would be found and fail the
        // check below.
        const bool bSun = std::find(made.begin(), made.end(),
                                    "CreateRenderTarget(\"sun_shadowmap\", 1024, 1024, 3, 0, " + sFormat + ", 0, 0)") !=
                          made.end();
        const bool bPoint = std::find(made.begin(), made.end(),
                                      "CreateRenderTarget(\"point_shadowmap\", 512, 512, 3, 0, " + sFormat + ", 0, 0)") !=
                            made.end();
        // Without a format no map is asked for at all.
        EXPECT_EQ(bSun, c.nDepth >= 0);
        EXPECT_EQ(bPoint, c.nDepth >= 0);
        // No colour twins outside Direct3D 9; the mask follows the main target, BGRA8 without B5G6R5.
        for (const std::string& s : made)
            EXPECT_EQ(s.find("_color"), std::string::npos) << s;
        // Expected in the last row too: the mask doesn't depend on a depth format being found.
        EXPECT_NE(std::find(made.begin(), made.end(), "CreateRenderTarget(\"whitebuffer\", 800, 600, 2, 0, 3, 0, 0)"),
                  made.end());
        if (c.nDepth < 0) {
            EXPECT_LT(pRenderer->m_Sun.m_hDepth, 0);
            EXPECT_LT(pRenderer->m_Point.m_hDepth, 0);
            // Without sun shadows the composition reads the fully lit red texture.
            GX::TextureManager manager(false);
            GX::TextureManager* pOldManager = GX::g_pTextureManager;
            // The manager is a local, so the global has to be set back before this block ends. The
            // checks in between are EXPECTs, which don't leave the function, so the restoring line
            // is reached even when one fails.
            GX::g_pTextureManager = &manager;
            const int32_t hTexture = GX::GetShadowMapTexture();
            const GX::TextureId nRed = manager.Table().Find(TAV::StrID("CommonAssets/System/red.dds"));
            EXPECT_GE(nRed, 0);
            EXPECT_EQ(hTexture, manager.GetDeviceTexture(nRed));
            GX::g_pTextureManager = pOldManager;
        } else {
            EXPECT_GE(pRenderer->m_Sun.m_hDepth, 0);
        }
        // Released before the next round's Make replaces the device that made the targets.
        pRenderer->ReleaseTargets();
        delete pRenderer;
    }
}

// On Direct3D 9 each depth map is expected to come with a colour target of the same size. The two
// rounds run with and without the NULL format.
TEST_F(gxShadowMapTargets, Direct3D9GetsColourTwins)
{
    SettingScope size(GX::g_nShadowmapSize, 256), point(GX::g_nLightShadowmapSize, 128), ati(GX::g_nShadow_AllowATI, 0);
    for (bool bNull : {true, false}) {
        SCOPED_TRACE(bNull);
        // B5G6R5 is supported in both rounds, so the first shows that NULL is preferred when
        // present and the second that B5G6R5 is the fallback.
        std::set<int32_t> formats = {GX::kFormatC16, GX::kFormatB5G6R5};
        if (bNull)
            formats.insert(GX::kFormatNULL);
        Make(GX::kDeviceD3D9, formats);
        GX::ShadowMapRenderer renderer;
        m_pDevice->ClearCalls();
        // Dropping the targets and setting the remembered reset count to -1 puts the renderer in a
        // known state, from which the update has to make the complete list below.
        renderer.ReleaseTargets();
        renderer.m_nResetCount = -1;
        renderer.UpdateTargets(m_hMain);
        const std::string sColor = std::to_string(bNull ? GX::kFormatNULL : GX::kFormatB5G6R5);
        const std::vector<std::string> made = Targets();
        const std::vector<std::string> expected = {
            "CreateRenderTarget(\"sun_shadowmap_color\", 256, 256, 0, 0, " + sColor + ", 0, 0)",
            "CreateRenderTarget(\"sun_shadowmap\", 256, 256, 3, 0, 28, 0, 0)",
            "CreateRenderTarget(\"point_shadowmap_color\", 128, 128, 0, 0, " + sColor + ", 0, 0)",
            "CreateRenderTarget(\"point_shadowmap\", 128, 128, 3, 0, 28, 0, 0)",
            "CreateRenderTarget(\"whitebuffer\", 800, 600, 2, 0, 4, 0, 0)",
        };
        // Compares the whole list, so an extra target or a changed order fails as well: colour
        // before its depth map, sun before point, the white buffer last.
        EXPECT_EQ(made, expected);
        EXPECT_GE(renderer.m_Sun.m_hColor, 0);
        renderer.ReleaseTargets();
        // A release has to reset the handles to -1, in the renderer as well as behind the global
        // getter, so that no stale handle is used later.
        EXPECT_EQ(renderer.m_Sun.m_hColor, -1);
        EXPECT_EQ(GX::GetWhiteBufferTarget(), -1);
    }
}

TEST_F(gxShadowMapTargets, TargetsAreRemadeOnlyWhenSomethingTheyFollowChanges)
{
    SettingScope size(GX::g_nShadowmapSize, 512), ati(GX::g_nShadow_AllowATI, 0);
    Make(GX::kDeviceOpenGL, {GX::kFormatC16});
    GX::ShadowMapRenderer renderer;
    renderer.UpdateTargets(m_hMain);
    m_pDevice->ClearCalls();
    renderer.UpdateTargets(m_hMain);
    // An update with nothing changed must not create anything, which is what makes it cheap to
    // call repeatedly.
    EXPECT_TRUE(Targets().empty());
    // A new map size, a device reset, a resized main target: each makes the targets again.
    GX::g_nShadowmapSize.m_nValue = 1024;
    // The size was written straight to the variable, with no take-over, and the update has to
    // notice it. The scope above still restores the original value at the end.
    renderer.UpdateTargets(m_hMain);
    // Three are the sun map, the point map and the white buffer. All are made again although just
    // the sun map's size changed.
    EXPECT_EQ(Targets().size(), 3u);
    m_pDevice->ClearCalls();
    m_pDevice->SimulateReset();
    renderer.UpdateTargets(m_hMain);
    EXPECT_EQ(Targets().size(), 3u);
    m_pDevice->ClearCalls();
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("main2");
    desc.m_nWidth = 640, desc.m_nHeight = 480, desc.m_nFormat = GX::kFormatBGRA8;
    const int32_t hOther = m_pDevice->CreateRenderTarget(&desc);
    // The second main target was recorded as a creation too; without this the count below would be
    // four.
    m_pDevice->ClearCalls();
    renderer.UpdateTargets(hOther);
    const std::vector<std::string> made = Targets();
    // An ASSERT, because the next line indexes the third entry.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[2], "CreateRenderTarget(\"whitebuffer\", 640, 480, 2, 0, 3, 0, 0)");
    // Without a mask the white buffer goes.
    SettingScope shadow(GX::g_nEnableDeferredShadow, 0), indoor(GX::g_nEnableIndoorMasks, 0);
    renderer.UpdateTargets(hOther);
    EXPECT_EQ(GX::GetWhiteBufferTarget(), -1);
    renderer.ReleaseTargets();
}

// ---- The sun shadow mask passes ----

class gxSunShadowMask : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pOld = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
        m_Device.SetShaderCache(&m_Cache);
        // Shaders kept from an earlier test would be cache hits and never pass through this
        // fixture's factory, so the cache is emptied before each test.
        GX::ClearSunShadowShaderCache();
    }
    void TearDown() override
    {
        // The cached shaders hold programs from the fake cache, so they go while that cache and
        // the recording device are still installed. The device pointer is put back last.
        GX::ClearSunShadowShaderCache();
        GX::ReleaseLightVolumes();
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = m_pOld;
    }
    TEST::RecordingRenderDevice m_Device;
    // Name and defines of each program made, joined in the order of creation. Declared before
    // m_Cache, whose factory appends to it.
    std::vector<std::string> m_Made;
    TEST::FakeShaderCache m_Cache{[this](TAV::StrID name, const GX::ShaderKey& key) {
        const std::string sDefines = key.m_idDefines.c_str();
        m_Made.push_back(std::string(name.c_str()) + sDefines);
        // The effect samples the noise only when asked to.
        std::vector<std::pair<std::string, int32_t>> params = {
            {"Viewport", 1}, {"DepthLinearization", 1}, {"DepthMaskParams", 1}, {"LightViewProjectionPersp", 4},
            {"ShadowMap", 1}, {"DepthMap", 1}, {"FadeParams", 1}, {"ShadowParams", 1}};
        if (sDefines.find("|SINCOSNOISE") != std::string::npos)
            params.push_back({"SinCosNoiseMap", 1});
        return new TEST::FakeShaderProgram(params);
    }};
    GX::RenderDevice* m_pOld = nullptr;
};

// Checks that the numeric key and the define string describe the same variant, and that a shader
// is built once per key.
TEST_F(gxSunShadowMask, VariantKeysAndDefinesAgree)
{
    struct Case {
        int32_t nTaps, nNoise, nDepthBounds;
        bool bDeviceBounds;
        int32_t nPass;
        uint32_t uKey;
        const char* szDefines;
    };
    // As the rows show, the key holds the taps in its low five bits, 32 for the noise, 64 for the
    // depth bounds test and a multiple of 128 for the pass. So 364 is 2 * 128 + 64 + 32 + 12. Taps
    // are limited to 0..31 (40 gives 31, -3 gives 0), and a noise value above 0 counts as on.
    const Case cases[] = {
        {12, 1, 0, false, GX::kPassApplyShadow, 300, "|TAPS 12|SINCOSNOISE|PASS_APPLYSHADOW"},
        {12, 5, 0, false, GX::kPassMaskStencil, 44, "|TAPS 12|SINCOSNOISE|PASS_MASKSTENCIL"},
        {12, -1, 0, false, GX::kPassMaskDepth, 3 * 128 + 12, "|TAPS 12|PASS_MASKDEPTH"},
        {40, 0, 0, false, GX::kPassApplyShadow2, 4 * 128 + 31, "|TAPS 31|PASS_APPLYSHADOW2"},
        {-3, 0, 0, false, GX::kPassMaskStencil2, 128, "|TAPS 0|PASS_MASKSTENCIL2"},
        {12, 1, 1, false, GX::kPassApplyShadow, 300, "|TAPS 12|SINCOSNOISE|PASS_APPLYSHADOW"},
        {12, 1, 1, true, GX::kPassApplyShadow, 364, "|TAPS 12|SINCOSNOISE|USE_DEPTH_BOUNDS_TEST|PASS_APPLYSHADOW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szDefines);
        SettingScope taps(GX::g_nShadowTaps, c.nTaps), noise(GX::g_nShadowCSMNoise, c.nNoise);
        SettingScope bounds(GX::g_nDepthBoundsTest, c.nDepthBounds);
        m_Device.m_bDepthBounds = c.bDeviceBounds;
        // The depth bounds variant needs both the switch and the device's support; row six has the
        // switch alone and keeps the key 300.
        const bool bOn = c.nDepthBounds && c.bDeviceBounds;
        EXPECT_EQ(GX::GetSunShadowKey(c.nPass, bOn), c.uKey);
        char sz[128];
        GX::ComposeSunShadowDefines(c.nPass, bOn, sz, sizeof(sz));
        EXPECT_STREQ(sz, c.szDefines);
        m_Made.clear();
        // Takes the pass alone, so it has to work out taps, noise and depth bounds from the
        // current switches and device, and arrive at the same variant as the two calls above.
        GX::Shader* pShader = GX::GetSunShadowShader(c.nPass);
        ASSERT_NE(pShader, nullptr);
        EXPECT_NE(pShader->GetShaderData(), nullptr);
        // A second request is a cache hit.
        EXPECT_EQ(GX::GetSunShadowShader(c.nPass), pShader);
        // Row six has the key of row one, so its shader may already exist and nothing is made. The
        // name is compared only when a program was built in this round.
        if (!m_Made.empty()) {
            EXPECT_EQ(m_Made.back(), std::string("DL_Shadow.fx") + c.szDefines);
        }
    }
}

TEST_F(gxSunShadowMask, CascadeValues)
{
    GX::ShadowCascade c;
    // The box is half as wide as it is high and off centre in x, so swapped axes or a lost offset
    // would show.
    c.m_vBoxMin[0] = -1.0f, c.m_vBoxMax[0] = 0.0f, c.m_vBoxMin[1] = -1.0f, c.m_vBoxMax[1] = 1.0f;
    c.m_fStart = 10.0f, c.m_fEnd = 50.0f, c.m_fFadeLength = 4.0f;
    const TAV::Matrix44 P = TAV::Matrix44::PerspectiveFov(1.0f, 1.0f, 1.0f, 1000.0f);
    const TAV::Matrix44 I = TAV::Matrix44::Identity();
    const GX::SunCascadeParams v = GX::ComputeSunCascadeParams(c, I, I, P);
    // The first two values are half the box's size, (0 - -1) / 2 = 0.5 and (1 - -1) / 2 = 1. The
    // last two are its centre, -0.5 and 0.
    EXPECT_FLOAT_EQ(v.m_vViewport[0], 0.5f);
    EXPECT_FLOAT_EQ(v.m_vViewport[1], 1.0f);
    EXPECT_FLOAT_EQ(v.m_vViewport[2], -0.5f);
    EXPECT_FLOAT_EQ(v.m_vViewport[3], 0.0f);
    // View distance 10 taken through the projection: z is P(2,2) * 10 + P(3,2), and w is the
    // distance itself, hence the division by 10.
    EXPECT_FLOAT_EQ(v.m_fStartDepth, (P(2, 2) * 10.0f + P(3, 2)) / 10.0f);
    EXPECT_FLOAT_EQ(v.m_fEndDepth, (P(2, 2) * 50.0f + P(3, 2)) / 50.0f);
    // Scale and offset of a ramp: distance * 0.25 - 11.5 is 0 at 46 and 1 at 50, so the fade
    // covers the last 4 units before the cascade's end.
    EXPECT_FLOAT_EQ(v.m_vFade[0], 0.25f);
    EXPECT_FLOAT_EQ(v.m_vFade[1], -11.5f);
    // M = A B K: the light-space origin lands in the texture's centre.
    EXPECT_FLOAT_EQ(v.m_mLightTex(3, 0), 0.5f);
    // Negative because texture rows run downwards while y in light space runs upwards.
    EXPECT_FLOAT_EQ(v.m_mLightTex(1, 1), -0.5f);
    // w of exactly 1 skips the division (an orthographic projection).
    TAV::Matrix44 O = TAV::Matrix44::Identity();
    // With the rest an identity, w stays 1 and z is 10 + 2 = 12. Dividing by the distance, as in
    // the perspective case, would give 1.2.
    O(3, 2) = 2.0f;
    EXPECT_FLOAT_EQ(GX::ComputeSunCascadeParams(c, I, I, O).m_fStartDepth, 12.0f);
}

class gxSunShadowMaskPasses : public gxSunShadowMask {
protected:
    void SetUp() override
    {
        // The base goes first, as it installs the recording device before the volumes and the map
        // are created.
        gxSunShadowMask::SetUp();
        GX::InitLightVolumes();
        GX::RenderTargetDesc desc;
        desc.m_Name = TAV::StrID("sun_shadowmap");
        // The size behind the texel values expected later: 1 / 2048 = 0.00048828125.
        desc.m_nWidth = desc.m_nHeight = 2048;
        desc.m_nFlags = 3;
        desc.m_nFormat = GX::kFormatC16;
        m_hSun = m_Device.CreateRenderTarget(&desc);
        m_Constants.Reset();
        const TAV::Matrix44 P = TAV::Matrix44::PerspectiveFov(1.0f, 1.3f, 1.0f, 500.0f);
        std::copy(P.m, P.m + 16, m_Constants.m_aMatrices[GX::kMxProjection]);
        m_Cascade.m_vBoxMin[0] = m_Cascade.m_vBoxMin[1] = -1.0f;
        m_Cascade.m_vBoxMax[0] = m_Cascade.m_vBoxMax[1] = 1.0f;
        m_Cascade.m_fStart = 1.0f, m_Cascade.m_fEnd = 20.0f, m_Cascade.m_fFadeLength = 2.0f;
        // Setup calls are dropped, so the tests index into a record that starts with their own
        // draw.
        m_Device.ClearCalls();
    }
    void TearDown() override
    {
        m_Device.ReleaseResource(m_hSun);
        gxSunShadowMask::TearDown();
    }
    // The calls that matter for the sequence: targets, stencil reference, draws, depth and cull.
    std::vector<std::string> Sequence() const
    {
        // Keeps the calls in their recorded order. The first two kinds match by prefix; the depth
        // and cull calls match by their complete text, so setting those states to other values is
        // left out.
        std::vector<std::string> out;
        for (const std::string& s : m_Device.Calls())
            if (s.rfind("SetRenderTarget", 0) == 0 || s.rfind("DrawIndexed", 0) == 0 ||
                s.rfind("SetStencilState(-1, -1, ", 0) == 0 || s == "SetDepthState(-1, 5, -1)" || s == "SetCullMode(2)")
                out.push_back(s);
        return out;
    }
    TEST::FakeShaderProgram* Program(int32_t nPass)
    {
        // The cast holds because the fixture's factory makes nothing but FakeShaderProgram. The
        // variant is looked up with the current switches, so call it under the same settings as
        // the draw, or another variant's program comes back.
        return static_cast<TEST::FakeShaderProgram*>(GX::GetSunShadowShader(nPass)->m_pProgram.Get());
    }
    int32_t m_hSun = -1;
    GX::FrameConstants m_Constants;
    GX::ShadowCascade m_Cascade;
    GX::TSceneDescr m_Scene{3};
    TAV::Box m_Viewport{TAV::Point(0, 0), TAV::Point(800, 600)};
};

TEST_F(gxSunShadowMaskPasses, StencilMethodDrawsThreePasses)
{
    // With the depth mask off, ApplySunCascade takes the stencil method.
    SettingScope mask(GX::g_nUseDepthMask, 0);
    // Shaders the cache already made ready.
    for (int32_t nPass : {GX::kPassApplyShadow, GX::kPassMaskStencil, GX::kPassMaskStencil2})
        GX::GetSunShadowShader(nPass)->m_bPending = false;
    // Zeroed after the three shaders were fetched, so that only what ApplySunCascade does is
    // counted.
    m_Cache.m_nMakeReady = 0;
    GX::ApplySunCascade(m_Cascade, m_Scene, m_Constants, m_Viewport, m_hSun, 3, 0.6f);
    const std::vector<std::string> seq = Sequence();
    ASSERT_GE(seq.size(), 6u);
    EXPECT_EQ(seq[0], "SetRenderTarget(0, -1)");  // no white buffer in this test
    // The 3 is the stencil reference handed to ApplySunCascade.
    EXPECT_EQ(seq[2], "SetStencilState(-1, -1, 3, -1, -1, -1, -1, -1, 0)");
    // Two mask passes and the apply pass.
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed").size(), 3u);
    // Ready shaders are not made ready again (the GL cache would rebuild their programs each frame).
    EXPECT_EQ(m_Cache.m_nMakeReady, 0);
    // The apply pass: the map's texel size and the noise's weights.
    const auto& c = Program(GX::kPassApplyShadow)->m_Constants;
    ASSERT_TRUE(c.count("ShadowParams"));
    EXPECT_FLOAT_EQ(c.at("ShadowParams")[2], 0.00048828125f);
    EXPECT_FLOAT_EQ(c.at("ShadowParams")[0], 0.3333333f);
    // The reciprocal of the fade length 2 from the setup.
    EXPECT_FLOAT_EQ(c.at("FadeParams")[0], 0.5f);
    const std::vector<std::string>& applied = Program(GX::kPassApplyShadow)->m_Calls;
    EXPECT_NE(std::find(applied.begin(), applied.end(), "SetTexture(ShadowMap, " + std::to_string(m_hSun) + ")"),
              applied.end());
    // The mask passes mark against the end and the start.
    EXPECT_FLOAT_EQ(Program(GX::kPassMaskStencil)->m_Constants.at("DepthLinearization")[3],
                    (m_Constants.m_aMatrices[GX::kMxProjection][10] * 20.0f + m_Constants.m_aMatrices[GX::kMxProjection][14]) /
                        (m_Constants.m_aMatrices[GX::kMxProjection][11] * 20.0f + m_Constants.m_aMatrices[GX::kMxProjection][15]));
    // This call belongs to the depth method's restoring step and must not turn up here.
    EXPECT_TRUE(std::find(seq.begin(), seq.end(), "SetDepthState(-1, 5, -1)") == seq.end());
}

TEST_F(gxSunShadowMaskPasses, DepthMethodDrawsTwoPassesAndRestoresDepthAndCull)
{
    SettingScope mask(GX::g_nUseDepthMask, 1), noise(GX::g_nShadowCSMNoise, 0);
    GX::ApplySunCascade(m_Cascade, m_Scene, m_Constants, m_Viewport, m_hSun, 2, 0.8f);
    const std::vector<std::string> seq = Sequence();
    // One pass marks the mask in depth, the other applies the shadow.
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed").size(), 2u);
    ASSERT_GE(seq.size(), 2u);
    // The two restoring calls have to close the filtered sequence: a draw or target change after
    // them would displace them from the end.
    EXPECT_EQ(seq[seq.size() - 2], "SetDepthState(-1, 5, -1)");
    EXPECT_EQ(seq.back(), "SetCullMode(2)");
    // Without the noise map the first two values stay 0; the fade value rides in DepthLinearization.
    const auto& c = Program(GX::kPassApplyShadow2)->m_Constants;
    EXPECT_FLOAT_EQ(c.at("ShadowParams")[0], 0.0f);
    // Twice the size of a texel in the 2048 map.
    EXPECT_FLOAT_EQ(c.at("ShadowParams")[3], 2.0f / 2048.0f);
    EXPECT_FLOAT_EQ(c.at("DepthLinearization")[3], 0.8f);
    // The same fade argument reaches the mask pass as well, under another constant.
    EXPECT_FLOAT_EQ(Program(GX::kPassMaskDepth)->m_Constants.at("DepthMaskParams")[3], 0.8f);
}

// The whole mask pass over four cascade scenes: each scene's near plane tells which one a pass
// belongs to.
class gxSunShadowMaskCascades : public gxSunShadowMaskPasses {
protected:
    void SetUp() override
    {
        gxSunShadowMaskPasses::SetUp();
        GX::RenderTargetDesc desc;
        desc.m_Name = TAV::StrID("main");
        desc.m_nWidth = 800, desc.m_nHeight = 600, desc.m_nFormat = GX::kFormatBGRA8;
        m_hMain = m_Device.CreateRenderTarget(&desc);
        // Created only now, because the base setup has to have installed the recording device
        // before the renderer makes targets.
        m_pRenderer = std::make_unique<GX::ShadowMapRenderer>();
        m_pRenderer->UpdateTargets(m_hMain);
        m_Frame.m_SceneParams.SetParam(TAV::StrID("Shadow"), 0, 1, 0, 0);
        for (int32_t i = 0; i < 4; ++i) {
            GX::FrameConstants& c = m_aConstants[i][0];
            // Starts from the shared constants, which carry the projection, and then changes the
            // near plane to 1, 2, 3 or 4 as the scene's mark.
            c = m_Constants;
            c.m_aScene[GX::kSvFrustum][2] = float(i + 1);
            c.m_aScene[GX::kSvFrustum][3] = 500.0f;
            c.m_aScene[GX::kSvMiscParams][1] = 1.0f;
            m_aConstants[i][1] = c;
            // The scene stores a pointer into the fixture's array, so later changes to the array
            // are seen by the scene.
            m_Frame.m_apExtraScenes[i]->m_pFrameConstants = m_aConstants[i];
        }
        m_Device.ClearCalls();
    }
    void TearDown() override
    {
        // The renderer's targets go first, while the device is still the global one; the base
        // teardown takes that away.
        m_pRenderer->ReleaseTargets();
        m_pRenderer.reset();
        m_Device.ReleaseResource(m_hMain);
        gxSunShadowMaskPasses::TearDown();
    }
    // The frame build's share: sun shadows on for the parity (no range, so no map is drawn),
    // then the frame's first four extra scenes as its cascades.
    void Build()
    {
        // These scopes end with Build. The mask pass runs later with the switches restored, so it
        // depends on what the build stored for the parity.
        SettingScope on(GX::g_nShadowmap, 1), deferred(GX::g_nEnableDeferredShadow, 0);
        m_pRenderer->BuildCascadeScenes(m_Frame);
        // Set after the build call, so that the build's own count doesn't replace the four. Index
        // 0 below is the parity.
        m_Frame.m_nExtraScenes = 4;
        m_pRenderer->m_anCascadeScenes[0] = 4;
    }
    GX::Engine m_Engine;
    int32_t m_hMain = -1;
    std::unique_ptr<GX::ShadowMapRenderer> m_pRenderer;
    GX::TFrameDescr m_Frame;
    GX::FrameConstants m_aConstants[4][2];
};

TEST_F(gxSunShadowMaskCascades, FourCascadesApplyFromTheFarthestWithTheirStencilReferencesAndFades)
{
    // The depth mask is on, so the apply passes use kPassApplyShadow2, which is the program read
    // back below.
    SettingScope terrain(GX::g_nShadowFromTerrain, 1), mask(GX::g_nUseDepthMask, 1);
    Build();
    m_pRenderer->RenderSunShadowMask(m_Frame);
    std::vector<int32_t> references;
    for (const std::string& s : m_Device.Calls()) {
        int32_t n = 0;
        if (std::sscanf(s.c_str(), "SetStencilState(-1, -1, %d, -1, -1, -1, -1, -1, 0)", &n) == 1)
            references.push_back(n);
    }
    // One reference per cascade in drawing order: the farthest gets 2, the nearest 5.
    EXPECT_EQ(references, (std::vector<int32_t>{2, 3, 4, 5}));
    // The apply passes in order: the scene (its near plane) and the fade.
    std::vector<std::pair<float, float>> applied;
    // The four cascades share one shader variant, so its call list holds their apply passes one
    // after another.
    for (const std::string& s : Program(GX::kPassApplyShadow2)->m_Calls) {
        float d[4];
        // The second value is the reciprocal of the near plane, so 0.25 stands for the fourth
        // scene. The fourth value is the fade.
        if (std::sscanf(s.c_str(), "SetConstants(DepthLinearization, %f, %f, %f, %f)", &d[0], &d[1], &d[2], &d[3]) == 4)
            applied.emplace_back(1.0f / d[1], d[3]);
    }
    ASSERT_EQ(applied.size(), 4u);
    // Farthest first, with the fade growing by 0.2 per cascade: scene 4 has 0.8, scene 1 has 0.2.
    const float afNear[4] = {4.0f, 3.0f, 2.0f, 1.0f}, afFade[4] = {0.8f, 0.6f, 0.4f, 0.2f};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(applied[k].first, afNear[k], 1e-4f) << k;  // read back from six digits
        EXPECT_NEAR(applied[k].second, afFade[k], 1e-6f) << k;
    }
    // Sun shadows off at the build: the mask is only cleared to lit.
    {
        // Off only while the scenes are built, as that is when the decision for the parity is
        // made.
        SettingScope off(GX::g_nShadowmap, 0);
        m_pRenderer->BuildCascadeScenes(m_Frame);
    }
    // The counts are put back to four, so that the missing draws come from the sun shadows being
    // off and not from a lack of scenes.
    m_Frame.m_nExtraScenes = 4;
    m_pRenderer->m_anCascadeScenes[0] = 4;
    m_Device.ClearCalls();
    m_pRenderer->RenderSunShadowMask(m_Frame);
    EXPECT_TRUE(m_Device.CallsTo("DrawIndexed").empty());
    EXPECT_EQ(m_Device.CallsTo("ClearColor").size(), 1u);
}

// A map change: the parity's next build starts and makes no cascade scenes (no terrain yet), so
// its draw must not reach the previous build's scenes, whose queues held the old map's objects.
TEST_F(gxSunShadowMaskCascades, ABuildWithoutCascadeScenesDrawsNoneOfThePreviousOnes)
{
    SettingScope terrain(GX::g_nShadowFromTerrain, 1), mask(GX::g_nUseDepthMask, 1);
    Build();
    // Starts a new build for parity 0 and adds no cascades. The frame and the renderer still hold
    // the counts of four from Build, which the mask pass now has to disregard.
    GX::BeginShadowFrameBuild(0);
    m_Device.ClearCalls();
    m_pRenderer->RenderSunShadowMask(m_Frame);
    EXPECT_TRUE(m_Device.CallsTo("DrawIndexed").empty());
    // The mask is still cleared once, so the composition doesn't read the previous frame's
    // shadows.
    EXPECT_EQ(m_Device.CallsTo("ClearColor").size(), 1u);
    // Starting a build has to leave the parity's sun shadows off until cascade scenes are built
    // for it.
    EXPECT_FALSE(GX::SunShadowsOn(0));
}

// The shader selections and uploads the cascades' collection left for the render thread are
// served before the first cascade draws anything.
TEST_F(gxSunShadowMaskCascades, PendingSelectionsAreServedBeforeTheCascadesDraw)
{
    SettingScope terrain(GX::g_nShadowFromTerrain, 1), mask(GX::g_nUseDepthMask, 1);
    Build();
    // Queued after Build, in the place of requests that the collection would leave behind.
    TEST::PendingSelectionOp op(m_Device);
    op.Queue(3);
    // Cleared so that the positions compared below count from the start of the mask pass.
    m_Device.ClearCalls();
    m_pRenderer->RenderSunShadowMask(m_Frame);
    // Exactly one: the request has to be served, and not once per cascade.
    ASSERT_EQ(op.m_Selections.size(), 1u);
    EXPECT_EQ(op.m_Selections[0].first, 3);
    const size_t uDraw = op.IndexOf("DrawIndexed(");
    ASSERT_LT(uDraw, m_Device.Calls().size()) << "no cascade drawn";
    // Equality is allowed, as the selection may be served directly before the draw with no device
    // call between them.
    EXPECT_LE(op.m_Selections[0].second, uDraw);
    EXPECT_EQ(GX::GetPendingShaderRequestCount(), 0);
}

}  // namespace
