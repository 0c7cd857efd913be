// Tests of the Direct3D 9 device under Wine: creation on the window the test makes, clearing and reading back, the render-state cache, instanced drawing and its statistics text, declarations, and a forced reset.
#include <gtest/gtest.h>

#include <string>

#include "D3D9DeviceFixture.h"
#include "DrawRate.h"
#include "Gx/D3D9/d3d9RenderDevice.h"
#include "Gx/Device/gxDeviceFactory.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Orb/App/appTerminal.h"
#include "Orb/Script/luaConfigVars.h"
#include "Platform/PlatformWindow.h"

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
    const uint32_t uLength = Dev().Report(2.0f, 1, 1, sz, sizeof(sz));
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

// A changed "gx.ForceReset" resets a healthy device once: handles stay valid and usable, the
// listeners and the scripts hear of it once, the reset count grows by one.
TEST_F(d3d9RenderDevice, ForcedResetKeepsHandles)
{
    const int32_t hTarget = ColorTarget("kept");
    CountingListener listener;
    Dev().AddResetListener(&listener);
    ORB::PostedTerminalEvents().clear();
    EXPECT_EQ(Dev().HandleDeviceLost(), 0) << "nothing to do";
    EXPECT_EQ(Dev().GetResetCount(), 0);
    auto* pForce = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.ForceReset"));
    ASSERT_NE(pForce, nullptr);
    pForce->Set(*pForce + 1);
    EXPECT_EQ(Dev().HandleDeviceLost(), 0);
    EXPECT_EQ(Dev().HandleDeviceLost(), 0) << "once per change";
    EXPECT_EQ(Dev().GetResetCount(), 1);
    EXPECT_EQ(listener.m_nResets, 1);
    EXPECT_EQ(ORB::PostedTerminalEvents(), std::vector<std::string>{"OnDeviceReset"});
    EXPECT_EQ(Dev().FindRenderTarget("kept"), hTarget);
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF00FF00);
    EXPECT_EQ(Pixel(hTarget, 1, 1), 0xFF00FF00u) << "the target works after the reset";
    Dev().RemoveResetListener(&listener);
    Dev().ReleaseResource(hTarget);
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

// Information only: how many draw calls a second reach the API.
TEST_F(d3d9RenderDevice, DrawRateIsPrinted)
{
    EXPECT_EQ(PrintDrawRate(Dev(), "Direct3D 9"), 1000) << "every draw of a frame counted";
}

}  // namespace
