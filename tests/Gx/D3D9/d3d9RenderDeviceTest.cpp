// Tests of the Direct3D 9 device under Wine: creation on the window the test makes, clearing and reading back, the render-state cache, instanced drawing and its statistics text, declarations, and a forced reset.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <string>
#include <vector>

#include "D3D9DeviceFixture.h"
#include "DrawRate.h"
#include "Gx/D3D9/d3d9RenderDevice.h"
#include "Gx/D3D9/d3d9ShaderProgram.h"
#include "Gx/Backends/gxDeviceFactory.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "Platform/PlatformWindow.h"
#include "SourceShaderCache.h"
#include "support/DeviceCoreChecks.h"
#include "support/TerminalEventShell.h"

namespace {

using d3d9RenderDevice = D3D9DeviceFixture;

TEST_F(d3d9RenderDevice, CreatesOnTheWindowClearsAndReadsBack)
{
    EXPECT_NE(Dev().GetNativeDevice(), nullptr);
    EXPECT_NE(std::string(Dev().GetAdapterName()), "");
    const int32_t hBack = Dev().GetBackBuffer();
    EXPECT_EQ(Dev().FindRenderTarget("Display"), hBack);
    int32_t nWidth = 0, nHeight = 0;
    Dev().GetRenderTargetSize(hBack, &nWidth, &nHeight);
    EXPECT_EQ(nWidth, 160);
    EXPECT_EQ(nHeight, 120);
    const int32_t hTarget = ColorTarget();
    ASSERT_EQ(Dev().GetResourceType(hTarget), GX::kResRenderTarget);
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF336699);
    EXPECT_EQ(Pixel(hTarget, 15, 15), 0xFF336699u);
    Dev().SetRenderTarget(0, hBack);
    Dev().ClearColor(-1, 0xFF102030);
    EXPECT_EQ(Pixel(hBack, 100, 100), 0xFF102030u);
    Dev().Present();
    Dev().ReleaseResource(hTarget);
}

TEST_F(d3d9RenderDevice, IdenticalSettersReachTheApiOnce)
{
    const int64_t nBefore = GX::GetD3D9RenderStateCalls();
    Dev().SetDepthState(1, GX::kCmpLessEqual, 0);
    Dev().SetDepthState(1, GX::kCmpLessEqual, 0);
    Dev().SetCullMode(GX::kCullNone);
    Dev().SetCullMode(GX::kCullNone);
    Dev().SetDepthState(GX::kKeep, GX::kKeep, 1);
    EXPECT_EQ(GX::GetD3D9RenderStateCalls() - nBefore, 5) << "three depth fields, the cull mode, one write";
    // After a reset of the cache the same values go through again.
    Dev().ResetStateCache();
    const int64_t nAfterReset = GX::GetD3D9RenderStateCalls();
    Dev().SetCullMode(GX::kCullNone);
    EXPECT_EQ(GX::GetD3D9RenderStateCalls() - nAfterReset, 1);
}

// Stencil faces 1 and 2 send one face's group; faces 0 both.
TEST_F(d3d9RenderDevice, StencilFacesSendTheirGroups)
{
    struct Case {
        int32_t m_nFaces;
        int64_t m_nCalls;
    };
    const Case cases[] = {{1, 4}, {2, 4}, {0, 8}};
    int32_t nCompare = GX::kCmpLess;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_nFaces);
        Dev().ResetStateCache();
        const int64_t nBefore = GX::GetD3D9RenderStateCalls();
        Dev().SetStencilState(GX::kKeep, nCompare, GX::kKeep, GX::kKeep, GX::kKeep, GX::kStencilReplace, GX::kStencilIncrWrap,
                              GX::kStencilZero, c.m_nFaces);
        EXPECT_EQ(GX::GetD3D9RenderStateCalls() - nBefore, c.m_nCalls);
    }
}

TEST_F(d3d9RenderDevice, InstancedDrawSavesDrawCallsAndReportsThem)
{
    const GX::VertexElement elements[] = {{GX::kUsageTexCoord0, 1, GX::kElemFloat4, 0, 1},
                                          {GX::kUsagePosition, 0, GX::kElemFloat3, 0, 0}};
    const int32_t hDecl = Dev().CreateVertexDeclaration(2, elements);
    ASSERT_EQ(Dev().GetResourceType(hDecl), GX::kResVertexDeclaration) << "sorted by stream, then accepted";
    const GX::VertexElement bad = {GX::kUsagePosition, 0, 10, 0, 0};
    EXPECT_EQ(Dev().CreateVertexDeclaration(1, &bad), -1) << "type 10 is unknown";
    const int32_t hIndices = Dev().CreateIndexBuffer(600, 0);
    Dev().SetVertexDeclaration(hDecl);
    Dev().SetIndexBuffer(hIndices, GX::kIndex16);
    Dev().MarkStats();
    Dev().DrawIndexed(GX::kPrimTriangleList, 300, 0, 0, 5);
    EXPECT_EQ(GX::GetD3D9StreamFrequency(0), 0x40000005u) << "the per-vertex stream: indexed data times 5";
    EXPECT_EQ(GX::GetD3D9StreamFrequency(1), 0x80000001u) << "the per-instance stream";
    int32_t nDraws = 0, nTriangles = 0;
    Dev().GetStatsSinceMark(&nDraws, nullptr, &nTriangles);
    EXPECT_EQ(nDraws, 1);
    EXPECT_EQ(nTriangles, 100);
    Dev().DrawIndexed(GX::kPrimTriangleList, 3, 0, 0, 1);
    EXPECT_EQ(GX::GetD3D9StreamFrequency(0), 1u) << "an ordinary draw resets the frequency";
    Dev().AccumulateFrameStats();
    Dev().Present();
    EXPECT_EQ(Dev().GetLastFrameDraws(), 2);
    char sz[512];
    EXPECT_EQ(Dev().Report(2.0f, 1, 0, sz, sizeof(sz)), 0u) << "level 0 writes nothing, whatever the unused word";
    // The level carries the per-second flag; the second word is read by no source.
    const uint32_t uLength = Dev().Report(2.0f, 0, 1, sz, sizeof(sz));
    EXPECT_EQ(std::string(sz, uLength),
              "0.50 fps 2000.00 ms   2 DIPs/frame   0 KTris/frame   Saved DIPs/frame 4\n"
              "    per-second:       1 DIPs/sec     0.00 MTris/sec  \n");
    Dev().ReleaseResource(hIndices);
    Dev().ReleaseResource(hDecl);
}

struct CountingListener : GX::DeviceResetAware {
    void OnDeviceReset() override { ++m_nResets; }
    int m_nResets = 0;
};

TEST_F(d3d9RenderDevice, SharedCore)
{
    TEST::CheckDeviceCore(Dev(), 3);
}

// A changed "gx.ForceReset" resets a healthy device once: handles stay valid and usable, the
// listeners and the scripts hear of it once, the reset count grows by one.
TEST_F(d3d9RenderDevice, ForcedResetKeepsHandles)
{
    const int32_t hTarget = ColorTarget("kept");
    CountingListener listener;
    Dev().AddResetListener(&listener);
    auto* pForce = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.ForceReset"));
    ASSERT_NE(pForce, nullptr);
    TEST::TerminalEventShell shell;
    shell.Install();
    EXPECT_EQ(Dev().HandleDeviceLost(), 0) << "nothing to do";
    EXPECT_EQ(Dev().GetResetCount(), 0);
    pForce->Set(*pForce + 1);
    EXPECT_EQ(Dev().HandleDeviceLost(), 0);
    EXPECT_EQ(Dev().HandleDeviceLost(), 0) << "once per change";
    EXPECT_EQ(Dev().GetResetCount(), 1);
    EXPECT_EQ(listener.m_nResets, 1);
    EXPECT_EQ(shell.m_Events, std::vector<std::string>{"OnDeviceReset"});
    TEST::TerminalEventShell::Uninstall();
    EXPECT_EQ(Dev().FindRenderTarget("kept"), hTarget);
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF00FF00);
    EXPECT_EQ(Pixel(hTarget, 1, 1), 0xFF00FF00u) << "the target works after the reset";
    Dev().RemoveResetListener(&listener);
    Dev().ReleaseResource(hTarget);
}

// A device marked lost reports a failed render until the reset the next HandleDeviceLost
// performs without asking the device, once per mark; ClearRenderFailed ends the report early.
TEST_F(d3d9RenderDevice, MarkedLostFailsRenderingUntilTheReset)
{
    EXPECT_FALSE(Dev().IsRenderFailed());
    Dev().MarkDeviceLost();
    EXPECT_TRUE(Dev().IsRenderFailed());
    Dev().ClearRenderFailed();
    EXPECT_FALSE(Dev().IsRenderFailed());
    const int32_t nResets = Dev().GetResetCount();
    EXPECT_EQ(Dev().HandleDeviceLost(), 0);
    EXPECT_EQ(Dev().GetResetCount(), nResets + 1) << "the mark stays until a reset";
    Dev().MarkDeviceLost();
    EXPECT_EQ(Dev().HandleDeviceLost(), 0);
    EXPECT_FALSE(Dev().IsRenderFailed()) << "the reset succeeded";
    EXPECT_EQ(Dev().HandleDeviceLost(), 0);
    EXPECT_EQ(Dev().GetResetCount(), nResets + 2) << "once per mark";
}

// Multisampling is the device's render state; depth bounds are what the adapter's "NVDB"
// format query answers.
TEST_F(d3d9RenderDevice, MultisampleAndDepthBoundsAskTheApi)
{
    auto* pNative = static_cast<IDirect3DDevice9*>(Dev().GetNativeDevice());
    for (const bool bOn : {false, true, false}) {
        Dev().SetMultisample(bOn);
        DWORD uValue = 7;
        pNative->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &uValue);
        EXPECT_EQ(uValue, DWORD(bOn ? TRUE : FALSE));
    }
    IDirect3D9* pD3D = nullptr;
    ASSERT_TRUE(SUCCEEDED(pNative->GetDirect3D(&pD3D)));
    D3DDEVICE_CREATION_PARAMETERS creation = {};
    pNative->GetCreationParameters(&creation);
    const bool bFormat = SUCCEEDED(pD3D->CheckDeviceFormat(creation.AdapterOrdinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                           D3DRTYPE_SURFACE, D3DFORMAT(MAKEFOURCC('N', 'V', 'D', 'B'))));
    pD3D->Release();
    EXPECT_EQ(Dev().SupportsDepthBounds(), bFormat);
}

// sRGB writes reach the render state only while "gx.SRGBWrite" is above 0, which it is not by
// default; the depth format is looked for by default ("gx.UseCustomDepth" 1).
TEST_F(d3d9RenderDevice, SRGBWritesFollowTheirSetting)
{
    auto* pSRGB = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.SRGBWrite"));
    auto* pCustomDepth = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.UseCustomDepth"));
    ASSERT_NE(pSRGB, nullptr);
    ASSERT_NE(pCustomDepth, nullptr);
    const int32_t nFound = *pSRGB;  // put back, so that the other device's test sees the default too
    EXPECT_EQ(nFound, 0);
    EXPECT_EQ(int32_t(*pCustomDepth), 1);
    auto* pNative = static_cast<IDirect3DDevice9*>(Dev().GetNativeDevice());
    const struct {
        int32_t nSetting;
        bool bOn;
        DWORD uExpected;
    } cases[] = {{0, true, FALSE}, {1, true, TRUE}, {1, false, FALSE}, {2, true, TRUE}, {-1, true, FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gx.SRGBWrite " << c.nSetting << ", asked " << c.bOn);
        pSRGB->Set(c.nSetting);
        Dev().SetSRGBWrite(c.bOn);
        DWORD uValue = 7;
        pNative->GetRenderState(D3DRS_SRGBWRITEENABLE, &uValue);
        EXPECT_EQ(uValue, c.uExpected);
    }
    pSRGB->Set(nFound);
}

// Texture bindings and sampler states reach the API once per change, on the stages the last
// SetTexture named (samplers 0 to 3 also have a vertex-texture twin).
TEST_F(d3d9RenderDevice, SamplerCacheSendsChangesToTheBoundStages)
{
    const int32_t hTexture = Dev().CreateTexture(8, 8, 1, 3, 0);
    ASSERT_EQ(Dev().GetResourceType(hTexture), GX::kResTexture);
    auto Calls = [](auto&& fn) {
        const int64_t nBefore = GX::GetD3D9SamplerCalls();
        fn();
        return GX::GetD3D9SamplerCalls() - nBefore;
    };
    EXPECT_EQ(Calls([&] { Dev().SetTexture(0, hTexture, GX::kStagePixel); }), 2) << "pixel sampler and a cleared vertex one";
    EXPECT_EQ(Calls([&] { Dev().SetTexture(0, hTexture, GX::kStagePixel); }), 0);
    EXPECT_EQ(Calls([&] { Dev().SetTexture(0, hTexture, GX::kStagePixel | GX::kStageVertex); }), 2)
        << "new stage flags are sent again";
    EXPECT_EQ(Calls([&] { Dev().SetTexture(7, hTexture, GX::kStagePixel); }), 1) << "no vertex sampler above 3";
    EXPECT_EQ(Calls([&] { Dev().SetSamplerFilter(0, GX::kFilterTrilinear); }), 6) << "three states on two stages";
    EXPECT_EQ(Calls([&] { Dev().SetSamplerFilter(0, GX::kFilterTrilinear); }), 0);
    EXPECT_EQ(Calls([&] { Dev().SetSamplerAddress(7, GX::kAddressWrap, GX::kKeep, GX::kAddressWrap); }), 2);
    EXPECT_EQ(Calls([&] { Dev().SetSamplerAddress(7, GX::kAddressWrap, GX::kAddressWrap, GX::kAddressWrap); }), 1);
    EXPECT_EQ(Calls([&] { Dev().SetAnisotropyPreset(7, 9); }), 1) << "the level is clamped to the device maximum";
    EXPECT_EQ(Calls([&] { Dev().SetAnisotropyPreset(7, 2); }), 0);
    EXPECT_EQ(Calls([&] { Dev().SetTexture(0, -1, GX::kStagePixel); }), 2);
    Dev().ResetStateCache();
    EXPECT_EQ(Calls([&] { Dev().SetSamplerFilter(7, GX::kFilterTrilinear); }), 3) << "sent again after a cache reset";
    EXPECT_EQ(Calls([&] { Dev().SetTexture(7, hTexture, GX::kStagePixel); }), 1);
    Dev().SetTexture(7, -1, GX::kStagePixel);
    Dev().ReleaseResource(hTexture);
}

// With "gx.UseQuerySync" on, each present from the second waits for the previous frame's query;
// with it off no present waits.
TEST_F(d3d9RenderDevice, FramePacingWaitsForThePreviousFrameOnlyWhenAsked)
{
    auto* pSync = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.UseQuerySync"));
    ASSERT_NE(pSync, nullptr);
    const int64_t nBefore = GX::GetD3D9PacingWaits();
    for (int i = 0; i < 3; ++i)
        Dev().Present();
    EXPECT_EQ(GX::GetD3D9PacingWaits() - nBefore, 2);
    pSync->Set(0);
    for (int i = 0; i < 3; ++i)
        Dev().Present();
    pSync->Set(1);
    EXPECT_EQ(GX::GetD3D9PacingWaits() - nBefore, 2);
}

// Texture targets are drawn into directly: resolving only marks the target, binding it again
// clears the mark, and what was drawn reads back.
TEST_F(d3d9RenderDevice, ResolvingMarksTheTargetUntilItIsBoundAgain)
{
    const int32_t hTarget = ColorTarget("resolved", 16);
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF204060u);
    EXPECT_FALSE(Dev().IsRenderTargetResolved(hTarget));
    Dev().ResolveRenderTarget(hTarget, nullptr);
    EXPECT_TRUE(Dev().IsRenderTargetResolved(hTarget));
    EXPECT_EQ(Pixel(hTarget, 3, 5), 0xFF204060u);
    Dev().SetRenderTarget(0, -1);
    Dev().SetRenderTarget(0, hTarget);
    EXPECT_FALSE(Dev().IsRenderTargetResolved(hTarget));
    Dev().SetRenderTarget(0, -1);
    Dev().ReleaseResource(hTarget);
}

// A target bound as colour target 1 is unbound before it goes, and the handle is reused.
TEST_F(d3d9RenderDevice, ReleasingABoundTargetUnbindsIt)
{
    const int32_t hTarget = ColorTarget("second");
    Dev().SetRenderTarget(1, hTarget);
    ASSERT_EQ(Dev().GetRenderTarget(1), hTarget);
    Dev().ReleaseResource(hTarget);
    EXPECT_EQ(Dev().GetRenderTarget(1), -1);
    EXPECT_EQ(Dev().GetResourceType(hTarget), GX::kResFree);
}

// The copy pass's effect, assembled by hand because Wine's shader model 3 compiler cannot
// sample textures: the vertex shader passes position and texture coordinate 0 through; the
// pixel shader samples "tex0" (sampler 0) there.
const uint32_t kCopyVertexCode[] = {
    0xFFFE0300,                          // vs_3_0
    0x0200001F, 0x80000000, 0x900F0000,  // dcl_position v0
    0x0200001F, 0x80000005, 0x900F0001,  // dcl_texcoord0 v1
    0x0200001F, 0x80000000, 0xE00F0000,  // dcl_position o0
    0x0200001F, 0x80000005, 0xE00F0001,  // dcl_texcoord0 o1
    0x02000001, 0xE00F0000, 0x90E40000,  // mov o0, v0
    0x02000001, 0xE00F0001, 0x90E40001,  // mov o1, v1
    0x0000FFFF,
};
const uint32_t kCopyPixelCode[] = {
    0xFFFF0300,                                      // ps_3_0
    0x0200001F, 0x80000005, 0x90030000,              // dcl_texcoord0 v0.xy
    0x0200001F, 0x90000000, 0xA00F0800,              // dcl_2d s0
    0x03000042, 0x800F0000, 0x90E40000, 0xA0E40800,  // texld r0, v0, s0
    0x02000001, 0x800F0800, 0x80E40000,              // mov oC0, r0
    0x0000FFFF,
};

std::vector<uint8_t> CopyPassBlob()
{
    const GX::D3D9ParamRecord tex0 = {-1, -1, 0, 1, GX::kD3D9ParamPixelSampler};
    return GX::WriteD3D9Blob({tex0}, {"tex0"}, kCopyVertexCode, sizeof(kCopyVertexCode), kCopyPixelCode,
                             sizeof(kCopyPixelCode), {}, {});
}

// A 2 x 2 texture of four colours drawn over a 16 x 16 target: each quadrant gets its texel.
TEST_F(d3d9RenderDevice, CopyPassDrawsTheTextureOverTheViewport)
{
    constexpr uint32_t kQuad[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    const int32_t hSource = Dev().CreateTexture(2, 2, 1, 3, 0);
    Dev().UpdateTexture(hSource, 0, 0, 0, 0, 2, 2, 8, kQuad);
    const int32_t hTarget = ColorTarget("copy", 16);
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF000000u);
    Dev().SetDepthState(0, GX::kKeep, 0);
    Dev().SetCullMode(GX::kCullNone);
    Dev().SetSamplerFilter(0, GX::kFilterPointNoMips);

    Dev().CopyPass(hSource);
    EXPECT_EQ(Pixel(hTarget, 8, 8), 0xFF000000u) << "no shader cache, no pass";
    {
        GX::SourceShaderCache empty(GX::CreateD3D9ShaderProgram);
        Dev().SetShaderCache(&empty);
        Dev().CopyPass(hSource);
        EXPECT_EQ(Pixel(hTarget, 8, 8), 0xFF000000u) << "no effect, no pass";
        EXPECT_EQ(GX::g_nDisableDrawCalls, 0) << "draws are not left switched off";
        Dev().SetShaderCache(nullptr);
    }

    // A new cache: the instances are asked of it afresh.
    GX::SourceShaderCache cache(GX::CreateD3D9ShaderProgram);
    cache.AddBlob("PostProcCommon.fx", CopyPassBlob());
    Dev().SetShaderCache(&cache);
    Dev().CopyPass(hSource);
    struct Probe {
        int32_t x, y;
        uint32_t u;
    };
    for (const Probe& p : {Probe{4, 4, kQuad[0]}, Probe{12, 4, kQuad[1]}, Probe{4, 12, kQuad[2]}, Probe{12, 12, kQuad[3]},
                           Probe{0, 0, kQuad[0]}, Probe{15, 15, kQuad[3]}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        EXPECT_EQ(Pixel(hTarget, p.x, p.y), p.u);
    }
    Dev().CopyPass(hSource);
    // Both instances are asked for once; the fill pass's is kept unused.
    ASSERT_EQ(cache.Loads().size(), 2u);
    EXPECT_EQ(cache.Loads()[0], std::make_pair(std::string("PostProcCommon.fx"), std::string("|PASS_COPY")));
    EXPECT_EQ(cache.Loads()[1], std::make_pair(std::string("PostProcCommon.fx"), std::string("|PASS_FILL_COLOR")));
    IDirect3DBaseTexture9* pBound = nullptr;
    static_cast<IDirect3DDevice9*>(Dev().GetNativeDevice())->GetTexture(0, &pBound);
    EXPECT_EQ(pBound, nullptr) << "tex0 is unbound after the pass";
    if (pBound)
        pBound->Release();
    Dev().SetShaderCache(nullptr);
    Dev().ReleaseResource(hTarget);
    Dev().ReleaseResource(hSource);
}

// Information only: how many draw calls a second reach the API.
TEST_F(d3d9RenderDevice, DrawRateIsPrinted)
{
    EXPECT_EQ(PrintDrawRate(Dev(), "Direct3D 9"), 1000) << "every draw of a frame counted";
}

}  // namespace
