// Tests of the Direct3D 11 device under Wine: creation on the window the test makes, clearing and reading back, the state-object caches, drawing statistics and their text, resources, render targets and a compiled effect drawing a triangle.
#include <gtest/gtest.h>

#include <d3dcompiler.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "D3D11DeviceFixture.h"
#include "DrawRate.h"
#include "Gx/D3D11/d3d11Local.h"
#include "Gx/D3D11/d3d11RenderDevice.h"
#include "Gx/D3D11/d3d11ShaderProgram.h"
#include "Gx/Backends/gxDeviceFactory.h"
#include "Gx/Device/gxRenderError.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Platform/PlatformWindow.h"
#include "Tav/Core/crGeomTypes.h"
#include "WinStandIns.h"
#include "support/DeviceCoreChecks.h"

namespace {

constexpr int32_t kWidth = D3D11DeviceFixture::kWidth, kHeight = D3D11DeviceFixture::kHeight;

class d3d11RenderDevice : public D3D11DeviceFixture {};

TEST_F(d3d11RenderDevice, CreatesOnTheWindowClearsAndReadsBack)
{
    EXPECT_EQ(Dev().GetDeviceType(), GX::kDeviceD3D11);
    const std::string sAdapter = Dev().GetAdapterName();
    EXPECT_NE(sAdapter.find("(Feature Level: 1"), std::string::npos) << sAdapter;
    EXPECT_NE(Dev().GetNativeDevice(), nullptr);
    const int32_t hBack = Dev().GetBackBuffer();
    EXPECT_EQ(Dev().GetResourceType(hBack), GX::kResRenderTarget);
    EXPECT_EQ(Dev().FindRenderTarget("DISPLAY"), hBack);
    int32_t nWidth = 0, nHeight = 0;
    Dev().GetRenderTargetSize(hBack, &nWidth, &nHeight);
    EXPECT_EQ(nWidth, kWidth);
    EXPECT_EQ(nHeight, kHeight);
    EXPECT_EQ(Dev().GetRenderTarget(0), hBack) << "the back buffer is bound at start";

    Dev().ClearColor(-1, 0xFF336699);
    EXPECT_EQ(Pixel(hBack, 10, 10), 0xFF336699u) << "BGRA bytes read as ARGB";
    const int32_t hTarget = ColorTarget();
    Dev().SetRenderTarget(0, hTarget);
    TAV::Box viewport;
    Dev().GetViewport(&viewport);
    EXPECT_EQ(viewport.max.x, 16) << "binding target 0 sets the viewport to it";
    Dev().ClearColor(-1, 0x80102030);
    EXPECT_EQ(Pixel(hTarget, 15, 15), 0x80102030u);
    EXPECT_EQ(Pixel(hBack, 10, 10), 0xFF336699u) << "the back buffer keeps its colour";
    // A viewport over part of the target needs the clear effect: without a shader cache
    // nothing is cleared (never the whole target).
    const TAV::Box part(TAV::Point(4, 4), TAV::Point(8, 8));
    Dev().SetViewport(&part);
    Dev().ClearColor(-1, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(hTarget, 10, 10), 0x80102030u);
    EXPECT_EQ(Pixel(hTarget, 0, 0), 0x80102030u);
    Dev().Present();
    Dev().ReleaseResource(hTarget);
}

// Identical setters leave nothing to apply; descriptions that differ only where they cannot
// matter share one object; the blend factor re-applies the blend object without a new one.
TEST_F(d3d11RenderDevice, StateCachesCreateEachDescriptionOnce)
{
    GX::D3D11DeviceState& s = GX::D3S();
    Dev().Draw(GX::kPrimTriangleList, 0, 0);
    const int32_t nBlends = s.m_BlendCache.m_nCreated, nDepths = s.m_DepthCache.m_nCreated;

    Dev().SetBlendState(1, GX::kBlendSrcAlpha, GX::kBlendInvSrcAlpha, GX::kBlendOpAdd, GX::kBlendColorAndAlpha);
    EXPECT_EQ(s.m_Blend.m_uDirty, GX::kDirtyDesc);
    Dev().Draw(GX::kPrimTriangleList, 0, 0);
    EXPECT_EQ(s.m_BlendCache.m_nCreated, nBlends + 1);
    Dev().SetBlendState(1, GX::kBlendSrcAlpha, GX::kBlendInvSrcAlpha, GX::kBlendOpAdd, GX::kBlendColorAndAlpha);
    EXPECT_EQ(s.m_Blend.m_uDirty, 0u) << "the same values again cost no call";
    Dev().SetBlendFactor(0xFF808080);
    EXPECT_EQ(s.m_Blend.m_uDirty, GX::kDirtyApply);
    Dev().Draw(GX::kPrimTriangleList, 0, 0);
    EXPECT_EQ(s.m_BlendCache.m_nCreated, nBlends + 1) << "a new factor makes no new object";

    // Stencil fields do not matter while stencil testing is off.
    Dev().SetStencilState(0, GX::kCmpEqual, 3, 0x0F, 0xF0, GX::kStencilReplace, GX::kStencilKeep, GX::kStencilIncrWrap, 0);
    Dev().Draw(GX::kPrimTriangleList, 0, 0);
    Dev().SetStencilState(0, GX::kCmpLess, 5, 0xFF, 0xFF, GX::kStencilZero, GX::kStencilZero, GX::kStencilZero, 0);
    Dev().Draw(GX::kPrimTriangleList, 0, 0);
    EXPECT_EQ(s.m_DepthCache.m_nCreated, nDepths);

    // After a reset of the caches every block applies again, from the cached objects.
    Dev().ResetStateCache();
    EXPECT_EQ(s.m_Blend.m_uDirty, GX::kDirtyApply | GX::kDirtyDesc);
    Dev().Draw(GX::kPrimTriangleList, 0, 0);
    EXPECT_EQ(s.m_BlendCache.m_nCreated, nBlends + 1);
    EXPECT_EQ(s.m_Blend.m_uDirty, 0u);
}

TEST_F(d3d11RenderDevice, SharedCore)
{
    TEST::CheckDeviceCore(Dev(), 3);
}

// Render targets are bound through their sRGB view only while "gx.SRGBWrite" is above 0, which
// it is not by default.
TEST_F(d3d11RenderDevice, SRGBWritesFollowTheirSetting)
{
    auto* pSRGB = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.SRGBWrite"));
    ASSERT_NE(pSRGB, nullptr);
    const int32_t nFound = *pSRGB;  // put back, so that the other device's test sees the default too
    EXPECT_EQ(nFound, 0);
    const struct {
        int32_t nSetting;
        bool bOn;
        bool bExpected;
    } cases[] = {{0, true, false}, {1, true, true}, {1, false, false}, {2, true, true}, {-1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gx.SRGBWrite " << c.nSetting << ", asked " << c.bOn);
        pSRGB->Set(c.nSetting);
        Dev().SetSRGBWrite(c.bOn);
        EXPECT_EQ(GX::D3S().m_bSRGBWrite, c.bExpected);
    }
    pSRGB->Set(nFound);
    Dev().SetSRGBWrite(false);
}

TEST_F(d3d11RenderDevice, DrawStatisticsAndTheirText)
{
    const int32_t hIndices = Dev().CreateIndexBuffer(600, 0);
    Dev().SetIndexBuffer(hIndices, GX::kIndex16);
    Dev().MarkStats();
    Dev().DrawIndexed(GX::kPrimTriangleList, 300, 0, 0, 5);
    Dev().DrawIndexed(GX::kPrimTriangleStrip, 10, 0, 0, 1);
    GX::g_nDisableDrawCalls.Set(2);
    Dev().DrawIndexed(GX::kPrimTriangleList, 300, 0, 0, 1);
    GX::g_nDisableDrawCalls.Set(0);
    int32_t nDraws = 0, nIndices = 0, nTriangles = 0;
    Dev().GetStatsSinceMark(&nDraws, &nIndices, &nTriangles);
    EXPECT_EQ(nDraws, 2);
    EXPECT_EQ(nIndices, 310);
    EXPECT_EQ(nTriangles, 108) << "a list of 300 gives 100, a strip of 10 gives 8";
    Dev().AccumulateFrameStats();
    Dev().Present();
    EXPECT_EQ(Dev().GetLastFrameDraws(), 2);
    EXPECT_EQ(Dev().GetLastFrameTriangles(), 108);
    EXPECT_EQ(Dev().GetLastFrameVertices(), 310);

    char sz[1024];
    EXPECT_EQ(Dev().Report(2.0f, 1, 0, sz, sizeof(sz)), 0u) << "level 0 writes nothing, whatever the unused word";
    // The level carries the per-second flag; the second word is read by no source.
    uint32_t uLength = Dev().Report(2.0f, 0, 1, sz, sizeof(sz));
    EXPECT_EQ(std::string(sz, uLength),
              "0.50 fps 2000.00 ms   2 DIPs/frame 0 KTris/frame 0 KVerts/frame\n"
              "    per-second:       1 DIPs/sec     0.00 MTris/sec     0.00 MVerts/sec\n"
              "Buffer updates: 0 bytes/frame (default), 0 bytes/frame (dynamic)\n"
              "Texture updates: 0 bytes/frame (default), 0 bytes/frame (dynamic)\n"
              "Shader uniforms updates: 0 bytes/frame\n"
              "Shader constant buffer update frequency: 0 updates/frame (0 bytes/frame)\n");
    // The report zeroed the totals; without frames f is 1 and nothing is divided by zero.
    uLength = Dev().Report(1.0f, 0, 1, sz, sizeof(sz));
    EXPECT_EQ(std::string(sz, uLength).substr(0, 60), "1.00 fps 0.00 ms   0 DIPs/frame 0 KTris/frame 0 KVerts/frame");
    // A short buffer is never overrun.
    char szShort[16];
    std::memset(szShort, '#', sizeof(szShort));
    EXPECT_EQ(Dev().Report(1.0f, 0, 1, szShort, 8), 8u);
    EXPECT_EQ(szShort[8], '#');
    Dev().ReleaseResource(hIndices);
}

TEST_F(d3d11RenderDevice, ResourcesHandlesLocksAndDeclarations)
{
    // Handles: the table grows by 64, a released handle is the next one handed out.
    std::vector<int32_t> handles;
    for (int i = 0; i < 65; ++i)
        handles.push_back(Dev().CreateVertexBuffer(64, 0));
    EXPECT_EQ(Dev().GetResourceType(handles.back()), GX::kResVertexBuffer);
    Dev().ReleaseResource(handles[3]);
    EXPECT_EQ(Dev().GetResourceType(handles[3]), GX::kResFree);
    EXPECT_EQ(Dev().CreateIndexBuffer(64, 0), handles[3]);
    EXPECT_EQ(Dev().GetResourceType(100000), 0);
    for (int32_t h : handles)
        Dev().ReleaseResource(h);

    // A full chain of a 256 texture has 9 levels.
    const int32_t hTexture = Dev().CreateTexture(256, 256, 0, 3, 0);
    GX::TextureInfo info;
    Dev().GetTextureInfo(hTexture, &info);
    EXPECT_EQ(info.m_nMips, 9);
    EXPECT_EQ(info.m_nFormat, 3);
    // Pixels written through an update read back unchanged.
    const uint32_t pixels[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    Dev().UpdateTexture(hTexture, 1, 0, 2, 3, 2, 2, 8, pixels);
    uint32_t back[4] = {};
    Dev().ReadTexture(hTexture, 1, 0, 2, 3, 2, 2, 8, back);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 4), std::vector<uint32_t>(pixels, pixels + 4));
    Dev().ReleaseResource(hTexture);

    // A DXT5 lock of 6 x 6 covers 8 x 8; the pitch is a block row's over four.
    const int32_t hDxt = Dev().CreateTexture(16, 16, 1, 2, 0);
    int32_t nPitch = 0;
    void* p = nullptr;
    ASSERT_EQ(Dev().LockTexture(hDxt, 0, 0, 4, 4, 6, 6, GX::kLockWrite, &nPitch, &p), 0);
    EXPECT_EQ(nPitch, 8) << "a block row of two 16-byte blocks is 32 bytes: four pixel rows of 8";
    EXPECT_EQ(GX::GetD3D11Texture(hDxt)->m_Locks.front().m_nWidth, 8);
    Dev().UnlockTexture(hDxt, 0, 0);
    EXPECT_TRUE(GX::GetD3D11Texture(hDxt)->m_Locks.empty());
    Dev().ReleaseResource(hDxt);

    // Two read locks of a buffer share one staging copy, gone after both unlocks.
    const int32_t hBuffer = Dev().CreateVertexBuffer(16, 0);
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Dev().UpdateBuffer(hBuffer, 0, 0, 0, bytes);
    void* p1 = nullptr;
    void* p2 = nullptr;
    ASSERT_EQ(Dev().LockBuffer(hBuffer, 4, 4, GX::kLockRead, &p1), 0);
    auto* pRecord = static_cast<GX::D3D11Buffer*>(GX::D3S().m_Table.Get(hBuffer));
    ID3D11Buffer* pCopy = pRecord->m_pReadCopy;
    ASSERT_EQ(Dev().LockBuffer(hBuffer, 0, 0, GX::kLockRead, &p2), 0);
    EXPECT_EQ(pRecord->m_pReadCopy, pCopy);
    EXPECT_EQ(*static_cast<uint8_t*>(p1), 5);
    Dev().UnlockBuffer(hBuffer);
    EXPECT_NE(pRecord->m_pReadCopy, nullptr);
    Dev().UnlockBuffer(hBuffer);
    EXPECT_EQ(pRecord->m_pReadCopy, nullptr);
    Dev().ReleaseResource(hBuffer);

    // One POS float3 element: an 80-byte signature container the API accepts.
    const GX::VertexElement pos = {GX::kUsagePosition, 0, GX::kElemFloat3, 0, 0};
    const int32_t hDecl = Dev().CreateVertexDeclaration(1, &pos);
    ASSERT_EQ(Dev().GetResourceType(hDecl), GX::kResVertexDeclaration);
    auto* pDecl = static_cast<GX::D3D11Declaration*>(GX::D3S().m_Table.Get(hDecl));
    EXPECT_EQ(GX::BuildInputSignature(pDecl->m_Elements).size(), 80u);
    EXPECT_NE(pDecl->m_pLayout, nullptr);
    Dev().ReleaseResource(hDecl);
}

// The container checksum agrees with the one the system compiler writes into its own output.
TEST(d3d11Container, ChecksumMatchesTheCompilers)
{
    const char* szSource = "float4 main(float3 p : POS0) : SV_Position { return float4(p, 1); }\n";
    ID3DBlob* pCode = nullptr;
    ASSERT_TRUE(SUCCEEDED(D3DCompile(szSource, std::strlen(szSource), "Checksum.fx", nullptr, nullptr, "main",
                                     "vs_4_0", 0, 0, &pCode, nullptr)));
    const auto* pBytes = static_cast<const uint8_t*>(pCode->GetBufferPointer());
    uint32_t checksum[4];
    GX::ContainerChecksum(pBytes + 20, uint32_t(pCode->GetBufferSize()) - 20, checksum);
    EXPECT_EQ(std::memcmp(checksum, pBytes + 4, 16), 0);
    pCode->Release();
}

// Targets of each colour format keep their format and description; a format the table lacks
// leaves a handle without objects and the allocation message.
TEST_F(d3d11RenderDevice, RenderTargetsRoundTripTheirFormats)
{
    struct Case {
        int32_t nFormat;
        bool bDepth;
    } cases[] = {{3, false}, {9, false}, {11, false}, {14, false}, {18, false}, {21, false}, {20, false},
                 {26, true}, {24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nFormat);
        GX::RenderTargetDesc desc;
        desc.m_Name = TAV::StrID("RoundTrip");
        desc.m_nWidth = 8;
        desc.m_nHeight = 4;
        desc.m_nFlags = GX::kRTTexture | (c.bDepth ? GX::kRTDepth : 0);
        desc.m_nFormat = c.nFormat;
        desc.m_nLink = 7;
        const int32_t h = Dev().CreateRenderTarget(&desc);
        ASSERT_EQ(Dev().GetResourceType(h), GX::kResRenderTarget);
        EXPECT_EQ(Dev().GetRenderTargetFormat(h), c.nFormat);
        GX::RenderTargetDesc back;
        Dev().GetRenderTargetDesc(h, &back);
        EXPECT_EQ(back.m_nWidth, 8);
        EXPECT_EQ(back.m_nLink, 7);
        EXPECT_EQ(Dev().FindRenderTarget("roundtrip"), h);
        GX::D3D11RenderTarget* pTarget = GX::GetD3D11RenderTarget(h);
        EXPECT_NE(pTarget->m_pTexture, nullptr);
        EXPECT_NE(pTarget->m_pView, nullptr);
        EXPECT_EQ(pTarget->m_pDepthView != nullptr, c.bDepth);
        EXPECT_EQ(pTarget->m_pTargetView != nullptr, !c.bDepth);
        if (c.nFormat == 3) {
            Dev().FillTexture(h, 0, 0, 1.0f, 0.0f, 0.0f, 1.0f);
            EXPECT_EQ(Pixel(h, 7, 3), 0xFFFF0000u);
        }
        Dev().ReleaseResource(h);
    }
    GX::RenderTargetDesc bad;
    bad.m_Name = TAV::StrID("bad");
    bad.m_nWidth = bad.m_nHeight = 4;
    bad.m_nFormat = 99;
    const int32_t hBad = Dev().CreateRenderTarget(&bad);
    EXPECT_EQ(Dev().GetResourceType(hBad), GX::kResRenderTarget) << "the handle stays";
    EXPECT_NE(GX::GetRenderErrorText().find("failed to allocate color render target 'bad'"), std::string::npos)
        << GX::GetRenderErrorText();
    Dev().ReleaseResource(hBad);
}

// An effect with a vertex and a pixel stage for shader model 4 compiles, and its triangle covers
// the target's centre with the colour of its constant.
// A depth target that is also sampled gets no depth view when bound; each draw then picks one:
// read-only while the draw only tests depth and the target is sampled, writable otherwise.
TEST_F(d3d11RenderDevice, DrawsPickTheDepthViewOfASampledDepthTarget)
{
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("depth");
    desc.m_nWidth = desc.m_nHeight = 16;
    desc.m_nFlags = GX::kRTDepth | GX::kRTTexture;
    desc.m_nFormat = 26;
    const int32_t hDepth = Dev().CreateRenderTarget(&desc);
    const int32_t hColor = ColorTarget("color", 16, 3);
    GX::D3D11RenderTarget* pDepth = GX::GetD3D11RenderTarget(hDepth);
    ASSERT_NE(pDepth->m_pReadOnlyDepthView, nullptr);
    GX::D3D11DeviceState& s = GX::D3S();
    Dev().SetRenderTarget(0, hColor);
    Dev().SetTexture(0, hDepth, GX::kStagePixel);
    Dev().SetRenderTarget(-1, hDepth);
    EXPECT_EQ(s.m_pDepthView, nullptr) << "sampled: no view until a draw";

    struct Step {
        const char* m_szName;
        int32_t m_nTest, m_nWrite, m_nSampled;
        ID3D11DepthStencilView* m_pView;
    };
    const Step steps[] = {
        {"tests only, sampled", 1, 0, 1, pDepth->m_pReadOnlyDepthView},
        {"no longer sampled", 1, 0, 0, pDepth->m_pDepthView},
        {"sampling drops the view; without depth testing no draw picks one", 0, 0, 1, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.m_szName);
        Dev().SetTexture(0, step.m_nSampled ? hDepth : -1, GX::kStagePixel);
        Dev().SetDepthState(step.m_nTest, GX::kCmpLess, step.m_nWrite);
        Dev().Draw(GX::kPrimTriangleList, 0, 0);
        EXPECT_EQ(s.m_pDepthView, step.m_pView);
    }
    // Depth writes on: the writable view even while sampled.
    Dev().SetRenderTarget(-1, -1);
    Dev().SetTexture(0, hDepth, GX::kStagePixel);
    Dev().SetRenderTarget(-1, hDepth);
    Dev().SetDepthState(1, GX::kCmpLess, 1);
    Dev().Draw(GX::kPrimTriangleList, 0, 0);
    EXPECT_EQ(s.m_pDepthView, pDepth->m_pDepthView);
    Dev().SetTexture(0, -1, GX::kStagePixel);
    Dev().SetRenderTarget(-1, -1);
    Dev().ReleaseResource(hColor);
    Dev().ReleaseResource(hDepth);
}

TEST_F(d3d11RenderDevice, CompiledEffectDrawsATriangle)
{
    const char* szSource = R"(
cbuffer CRV_GLOBALS_CB__ { float4 Color; };
float4 VertexShaderMain(float3 p : POS0) : SV_Position { return float4(p, 1); }
float4 PixelShaderMain() : SV_Target { return Color; }
)";
    GX::D3D11ShaderProgram program;
    void* pBlob = nullptr;
    int32_t nBytes = 0;
    ASSERT_TRUE(program.CompileEffect(szSource, int32_t(std::strlen(szSource)), GX::ShaderKey(), &pBlob, &nBytes,
                                      "Triangle.fx"))
        << program.GetCompileReport();
    EXPECT_NE(program.GetVertexShader(), nullptr);
    EXPECT_NE(program.GetPixelShader(), nullptr);
    EXPECT_EQ(program.GetHullShader(), nullptr);
    // The record builds the same program again; another kind is refused.
    GX::D3D11ShaderProgram second;
    EXPECT_TRUE(second.CreateFromData(pBlob, nBytes));
    static_cast<uint8_t*>(pBlob)[0] = 1;
    EXPECT_FALSE(second.CreateFromData(pBlob, nBytes));
    EXPECT_FALSE(second.CreateFromData(pBlob, 40)) << "a record cut short";
    std::free(pBlob);

    int32_t nRegisters = 0;
    const int32_t hColor = program.GetParameter(TAV::StrID("Color"), &nRegisters);
    ASSERT_NE(hColor, 0);
    EXPECT_EQ(nRegisters, 1);
    EXPECT_EQ(program.GetParameter(TAV::StrID("Missing"), &nRegisters), 0);

    const int32_t hTarget = ColorTarget("color", 16, 3);
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF000000);
    const float vertices[9] = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    const int32_t hVertices = Dev().CreateVertexBuffer(sizeof(vertices), 0);
    Dev().UpdateBuffer(hVertices, 0, 0, 0, vertices);
    const GX::VertexElement pos = {GX::kUsagePosition, 0, GX::kElemFloat3, 0, 0};
    const int32_t hDecl = Dev().CreateVertexDeclaration(1, &pos);
    Dev().SetVertexDeclaration(hDecl);
    Dev().SetVertexBuffer(0, hVertices, 0, 12);
    Dev().SetCullMode(GX::kCullNone);
    Dev().SetDepthState(0, GX::kKeep, 0);
    program.Bind();
    const float afColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    program.SetConstants(hColor, afColor, 1);
    Dev().Draw(GX::kPrimTriangleList, 3, 0);
    EXPECT_EQ(Pixel(hTarget, 8, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(hTarget, 0, 0), 0xFF000000u) << "outside the triangle";
    Dev().ReleaseResource(hDecl);
    Dev().ReleaseResource(hVertices);
    Dev().ReleaseResource(hTarget);
}

// In the Windows build the configured API names its own device.
TEST(d3d11DeviceFactory, Direct3D11IsNative)
{
    GX::RenderDevice* pDevice = GX::CreateRenderDeviceForApi("D3D11");
    ASSERT_NE(pDevice, nullptr);
    EXPECT_EQ(pDevice->GetDeviceType(), GX::kDeviceD3D11);
    delete pDevice;
    EXPECT_EQ(GX::CreateRenderDeviceForApi("vulkan"), nullptr);
}

// Timestamps of the work between begin and end, read once without waiting; a timer begun again
// while its measurement is pending drops that measurement.
TEST_F(d3d11RenderDevice, GpuTimerMeasuresBetweenBeginAndEnd)
{
    GX::GpuTimer* pTimer = Dev().CreateGpuTimer();
    ASSERT_NE(pTimer, nullptr);
    EXPECT_FALSE(Dev().ResolveGpuTimer(pTimer)) << "nothing begun";
    Dev().BeginGpuTimer(pTimer);
    Dev().ClearColor(-1, 0xFF000000);
    Dev().EndGpuTimer(pTimer);
    bool bResolved = false;
    for (int i = 0; i < 5000 && !bResolved; ++i) {
        GX::D3S().m_pContext->Flush();
        bResolved = Dev().ResolveGpuTimer(pTimer);
        if (!bResolved)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(bResolved);
    EXPECT_LE(pTimer->m_uStart, pTimer->m_uEnd);
    EXPECT_GT(pTimer->m_uEnd, 0u);
    EXPECT_FALSE(Dev().ResolveGpuTimer(pTimer)) << "one result per measurement";
    Dev().BeginGpuTimer(pTimer);
    Dev().EndGpuTimer(pTimer);
    Dev().BeginGpuTimer(pTimer);
    Dev().EndGpuTimer(pTimer);
    EXPECT_NE(pTimer->m_uPendingFrame, 0u);
    Dev().ReleaseGpuTimer(pTimer);
}

// An sRGB read request binds the sampler's texture again through its sRGB view (made on first
// use); formats without an sRGB twin stay linear; a draw ends the request.
TEST_F(d3d11RenderDevice, SRGBReadsRebindTheSamplersView)
{
    auto Bound = [](UINT uSlot) {
        ID3D11ShaderResourceView* pView = nullptr;
        GX::D3S().m_pContext->PSGetShaderResources(uSlot, 1, &pView);
        DXGI_FORMAT eFormat = DXGI_FORMAT_UNKNOWN;
        if (pView) {
            D3D11_SHADER_RESOURCE_VIEW_DESC desc;
            pView->GetDesc(&desc);
            eFormat = desc.Format;
            pView->Release();
        }
        return eFormat;
    };
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("srgb");
    desc.m_nWidth = desc.m_nHeight = 8;
    desc.m_nFlags = GX::kRTTexture | GX::kRTSRGB;
    desc.m_nFormat = 3;
    struct Case {
        const char* m_szName;
        int32_t m_nHandle;
        DXGI_FORMAT m_eLinear, m_eRequested;
    };
    const Case cases[] = {
        {"BGRA8 texture", Dev().CreateTexture(4, 4, 1, 3, 0), DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
        {"DXT1 texture", Dev().CreateTexture(4, 4, 1, 0, 0), DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM_SRGB},
        {"R32F has no twin", Dev().CreateTexture(4, 4, 1, 21, 0), DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT},
        {"sRGB render target", Dev().CreateRenderTarget(&desc), DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
    };
    const int32_t nOn = 1, nOff = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        ASSERT_NE(c.m_nHandle, -1);
        Dev().SetTexture(2, c.m_nHandle, GX::kStagePixel);
        EXPECT_EQ(Bound(2), c.m_eLinear);
        Dev().SetSamplerParam(2, GX::kSamplerSRGB, &nOn);
        EXPECT_EQ(Bound(2), c.m_eRequested);
        Dev().Draw(GX::kPrimTriangleList, 0, 0);
        Dev().SetSamplerParam(2, GX::kSamplerSRGB, &nOff);
        EXPECT_EQ(Bound(2), c.m_eLinear) << "the draw ended the request";
        Dev().SetTexture(2, -1, GX::kStagePixel);
        Dev().ReleaseResource(c.m_nHandle);
    }
}

// Information only: how many draw calls a second reach the API.
TEST_F(d3d11RenderDevice, DrawRateIsPrinted)
{
    EXPECT_EQ(PrintDrawRate(Dev(), "Direct3D 11"), 1000) << "every draw of a frame counted";
}

}  // namespace
