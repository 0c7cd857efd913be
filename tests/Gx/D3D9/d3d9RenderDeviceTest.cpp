// Tests of the Direct3D 9 device under Wine: creation on the window the test makes, clearing and reading back, the render-state cache, instanced drawing and its statistics text, declarations, and a forced reset.
#include <gtest/gtest.h>

#include <string>

#include "Gx/D3D9/d3d9RenderDevice.h"
#include "Gx/Device/gxDeviceFactory.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Orb/App/appTerminal.h"
#include "Orb/Script/luaConfigVars.h"
#include "Platform/PlatformWindow.h"

namespace {

class d3d9RenderDevice : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PLAT::CreateGameWindow("d3d9", 160, 120, false, 0, 0));
        m_pDevice = GX::CreateRenderDeviceForApi("");  // the default API is Direct3D 9
        ASSERT_NE(m_pDevice, nullptr);
        ASSERT_EQ(m_pDevice->GetDeviceType(), GX::kDeviceD3D9);
        ASSERT_TRUE(m_pDevice->Init());
        GX::g_pRenderDevice = m_pDevice;
    }
    void TearDown() override
    {
        GX::g_pRenderDevice = nullptr;
        delete m_pDevice;
        PLAT::DestroyGameWindow();
    }
    GX::RenderDevice& Dev() { return *m_pDevice; }
    int32_t ColorTarget(const char* szName = "color")
    {
        GX::RenderTargetDesc desc;
        desc.m_Name = TAV::StrID(szName);
        desc.m_nWidth = desc.m_nHeight = 16;
        desc.m_nFlags = GX::kRTTexture;
        desc.m_nFormat = 3;
        return Dev().CreateRenderTarget(&desc);
    }
    uint32_t Pixel(int32_t nHandle, int32_t nX, int32_t nY)
    {
        uint32_t u = 0;
        Dev().ReadTexture(nHandle, 0, 0, nX, nY, 1, 1, 4, &u);
        return u;
    }

    GX::RenderDevice* m_pDevice = nullptr;
};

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

}  // namespace
