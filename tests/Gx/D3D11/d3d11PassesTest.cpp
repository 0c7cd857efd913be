// Tests of the Direct3D 11 clears, blits and resolves under Wine, read back pixel by pixel: the drawn clear of part of a target, the scaled blit and the copy pass through their effects, the plain copy, and the colour and depth resolves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "D3D11DeviceFixture.h"
#include "Gx/D3D11/d3d11Local.h"
#include "Gx/D3D11/d3d11ShaderProgram.h"
#include "SourceShaderCache.h"
#include "Tav/Core/crGeomTypes.h"
#include "WinStandIns.h"

namespace {

// Effects standing in for the game's: a full-target strip from the vertex ids, the colour pass
// at depth 0.5, the depth pass at the "Depth" value (every program needs a pixel shader; the
// tests mask its colour off). Wine's compiler has no level-of-detail sampling, so "lod" is not
// read.
const char kClearFx[] = R"(
cbuffer CRV_GLOBALS_CB__ { float4 Color; float4 Depth; };
float4 VertexShaderMain(uint id : SV_VertexID) : SV_Position
{
    float2 uv = float2(id & 1, id >> 1);
#ifdef CLEAR_DEPTH
    float z = Depth.x;
#else
    float z = 0.5;
#endif
    return float4(uv.x * 2 - 1, 1 - uv.y * 2, z, 1);
}
float4 PixelShaderMain() : SV_Target { return Color; }
)";
const char kBlitFx[] = R"(
cbuffer CRV_GLOBALS_CB__ { float4 tc_remap; float4 lod; };
Texture2D tex0 : register(t0);
SamplerState sam0 : register(s0);
struct Vertex { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
Vertex VertexShaderMain(uint id : SV_VertexID)
{
    Vertex o;
    float2 uv = float2(id & 1, id >> 1);
    o.pos = float4(uv.x * 2 - 1, 1 - uv.y * 2, 0, 1);
    o.uv = uv * tc_remap.xy + tc_remap.zw;
    return o;
}
float4 PixelShaderMain(Vertex i) : SV_Target { return tex0.Sample(sam0, i.uv); }
)";
const char kResolveFx[] = R"(
Texture2D<float> depth0 : register(t0);
float4 VertexShaderMain(uint id : SV_VertexID) : SV_Position
{
    float2 uv = float2(id & 1, id >> 1);
    return float4(uv.x * 2 - 1, 1 - uv.y * 2, 0, 1);
}
float PixelShaderMain(float4 pos : SV_Position) : SV_Depth { return depth0.Load(int3(pos.xy, 0)); }
)";

// A 2 x 2 BGRA8 texture of four colours, row by row.
constexpr uint32_t kQuad[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

class d3d11Passes : public D3D11DeviceFixture {
protected:
    void SetUp() override
    {
        D3D11DeviceFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_pCache = std::make_unique<GX::SourceShaderCache>(GX::CreateD3D11ShaderProgram);
        m_pCache->AddSource("Clear.fx", kClearFx);
        m_pCache->AddSource("Blit.fx", kBlitFx);
        m_pCache->AddSource("Resolve.fx", kResolveFx);
        Dev().SetShaderCache(m_pCache.get());
        Dev().SetCullMode(GX::kCullNone);
    }
    void TearDown() override
    {
        if (m_pDevice)
            Dev().SetShaderCache(nullptr);
        m_pCache.reset();
        D3D11DeviceFixture::TearDown();
    }
    int32_t QuadTexture()
    {
        const int32_t h = Dev().CreateTexture(2, 2, 1, 3, 0);
        Dev().UpdateTexture(h, 0, 0, 0, 0, 2, 2, 8, kQuad);
        return h;
    }
    int32_t DepthTarget(int32_t nFlags, int32_t nMultisample = 0, int32_t nSize = 16)
    {
        GX::RenderTargetDesc desc;
        desc.m_Name = TAV::StrID("depth");
        desc.m_nWidth = desc.m_nHeight = nSize;
        desc.m_nFlags = GX::kRTDepth | nFlags;
        desc.m_nMultisample = nMultisample;
        desc.m_nFormat = 26;
        return Dev().CreateRenderTarget(&desc);
    }
    void SetViewport(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight)
    {
        const TAV::Box box(TAV::Point(nX, nY), TAV::Point(nX + nWidth, nY + nHeight));
        Dev().SetViewport(&box);
    }
    // The effects loaded so far, as "effect defines" texts.
    std::vector<std::string> Loads() const
    {
        std::vector<std::string> out;
        for (const auto& [sEffect, sDefines] : m_pCache->Loads())
            out.push_back(sEffect + " " + sDefines);
        return out;
    }

    std::unique_ptr<GX::SourceShaderCache> m_pCache;
};

TEST_F(d3d11Passes, ClearOfPartOfATargetDrawsOnlyThatPart)
{
    const int32_t hTarget = ColorTarget("color", 16, 3);
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF000000u);
    EXPECT_TRUE(Loads().empty()) << "a whole clear draws nothing";

    SetViewport(4, 4, 8, 8);
    Dev().ClearColor(-1, 0xFF00FF00u);
    EXPECT_EQ(Pixel(hTarget, 4, 4), 0xFF00FF00u);
    EXPECT_EQ(Pixel(hTarget, 11, 11), 0xFF00FF00u);
    EXPECT_EQ(Pixel(hTarget, 3, 3), 0xFF000000u) << "outside the viewport";
    EXPECT_EQ(Pixel(hTarget, 12, 12), 0xFF000000u) << "outside the viewport";

    // The whole viewport with scissoring on is drawn too, so the scissor limits it.
    SetViewport(0, 0, 16, 16);
    const TAV::Box scissor(TAV::Point(0, 0), TAV::Point(2, 2));
    Dev().SetScissor(1, &scissor);
    Dev().ClearColor(-1, 0xFF0000FFu);
    Dev().SetScissor(0, nullptr);
    EXPECT_EQ(Pixel(hTarget, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(Pixel(hTarget, 8, 8), 0xFF00FF00u) << "outside the scissor";
    EXPECT_EQ(Loads(), std::vector<std::string>{"Clear.fx |CLEAR_COLOR"}) << "the effect is loaded once";
    Dev().ReleaseResource(hTarget);
}

TEST_F(d3d11Passes, ClearOfPartWithoutItsEffectLeavesTheTargetAndLaterDraws)
{
    GX::SourceShaderCache empty(GX::CreateD3D11ShaderProgram);
    Dev().SetShaderCache(&empty);
    const int32_t hTarget = ColorTarget("color", 16, 3);
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF000000u);
    SetViewport(4, 4, 8, 8);
    const size_t uLogged = TAV::LoggedLines().size();
    Dev().ClearColor(-1, 0xFF00FF00u);
    Dev().ClearColor(-1, 0xFF00FF00u);
    EXPECT_EQ(Pixel(hTarget, 8, 8), 0xFF000000u);
    EXPECT_EQ(TAV::LoggedLines().size(), uLogged + 1) << "the missing effect is logged once";
    EXPECT_EQ(GX::g_nDisableDrawCalls, 0) << "draws are not left switched off";
    Dev().SetShaderCache(m_pCache.get());
    Dev().ReleaseResource(hTarget);
}

// The drawn colour clear at depth 0.5 with depth testing "less" shows the depth buffer: it
// passes where the depth is 1 and fails where the depth pass wrote 0.25.
TEST_F(d3d11Passes, DepthClearOfPartWritesOnlyThatPart)
{
    const int32_t hTarget = ColorTarget("color", 16, 3);
    const int32_t hDepth = DepthTarget(0);
    Dev().SetRenderTarget(0, hTarget);
    Dev().SetRenderTarget(-1, hDepth);
    Dev().ClearColor(-1, 0xFF000000u);
    Dev().ClearDepthStencil(1.0f, 0);

    Dev().SetDepthState(1, GX::kCmpAlways, 1);
    Dev().SetColorWriteMask(0, 0);
    SetViewport(0, 0, 8, 16);
    Dev().ClearDepthStencil(0.25f, -1);
    Dev().SetColorWriteMask(0, 0xF);
    Dev().SetDepthState(1, GX::kCmpLess, 0);
    SetViewport(0, 0, 16, 15);
    Dev().ClearColor(-1, 0xFF00FF00u);
    EXPECT_EQ(Pixel(hTarget, 2, 2), 0xFF000000u) << "depth 0.25 where the pass drew";
    EXPECT_EQ(Pixel(hTarget, 12, 2), 0xFF00FF00u) << "depth 1 beside it";
    EXPECT_EQ(Loads(), (std::vector<std::string>{"Clear.fx |CLEAR_DEPTH", "Clear.fx |CLEAR_COLOR"}));
    Dev().ReleaseResource(hDepth);
    Dev().ReleaseResource(hTarget);
}

TEST_F(d3d11Passes, BlitScalesThroughItsEffectAndRestoresTheStates)
{
    const int32_t hSource = QuadTexture();
    const int32_t hTarget = ColorTarget("color", 16, 3);
    const int32_t hOther = ColorTarget("other", 16, 3);
    Dev().SetRenderTarget(0, hOther);
    SetViewport(1, 2, 3, 4);
    Dev().SetDepthState(1, GX::kCmpLess, 1);

    Dev().Blit(hTarget, 0, 0, 0, 0, 0, 0, hSource, 0, 0, 0, 0, 0, 0, GX::kFilterPointNoMips);
    struct Probe {
        int32_t x, y;
        uint32_t u;
    };
    for (const Probe& p : {Probe{4, 4, kQuad[0]}, Probe{12, 4, kQuad[1]}, Probe{4, 12, kQuad[2]}, Probe{12, 12, kQuad[3]}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        EXPECT_EQ(Pixel(hTarget, p.x, p.y), p.u);
    }
    // One texel into a rectangle of the destination.
    Dev().Blit(hTarget, 0, 0, 8, 8, 8, 8, hSource, 0, 0, 1, 1, 1, 1, GX::kFilterPointNoMips);
    EXPECT_EQ(Pixel(hTarget, 8, 8), kQuad[3]);
    EXPECT_EQ(Pixel(hTarget, 4, 4), kQuad[0]) << "outside the rectangle";

    GX::D3D11DeviceState& s = GX::D3S();
    EXPECT_EQ(Dev().GetRenderTarget(0), hOther);
    TAV::Box viewport;
    Dev().GetViewport(&viewport);
    EXPECT_EQ(viewport, TAV::Box(TAV::Point(1, 2), TAV::Point(4, 6)));
    EXPECT_TRUE(s.m_Depth.m_Current.DepthEnable);
    EXPECT_EQ(s.m_Samplers[0].m_Current.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR) << "sampler 0 as it was";
    ID3D11RenderTargetView* pBound = nullptr;
    s.m_pContext->OMGetRenderTargets(1, &pBound, nullptr);
    EXPECT_EQ(pBound, GX::GetD3D11RenderTarget(hOther)->m_pTargetView) << "the output merger as it was";
    if (pBound)
        pBound->Release();
    EXPECT_EQ(Loads(), std::vector<std::string>{"Blit.fx "});
    Dev().ReleaseResource(hOther);
    Dev().ReleaseResource(hTarget);
    Dev().ReleaseResource(hSource);
}

TEST_F(d3d11Passes, BlitOfEqualSizesAndFormatsCopiesWithoutDrawing)
{
    const int32_t hSource = QuadTexture();
    const int32_t hTarget = ColorTarget("color", 4, 3);
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF000000u);
    Dev().Blit(hTarget, 0, 0, 2, 2, 2, 2, hSource, 0, 0, 0, 0, 0, 0, GX::kFilterLinearNoMips);
    EXPECT_EQ(Pixel(hTarget, 2, 2), kQuad[0]);
    EXPECT_EQ(Pixel(hTarget, 3, 3), kQuad[3]);
    EXPECT_EQ(Pixel(hTarget, 1, 1), 0xFF000000u);
    EXPECT_TRUE(Loads().empty());
    Dev().ReleaseResource(hTarget);
    Dev().ReleaseResource(hSource);
}

// Block-compressed levels of equal rounded size are copied block for block: a 6 x 6 rectangle
// rounds up to the whole 8 x 8 level.
TEST_F(d3d11Passes, BlitOfBlockFormatsCopiesWholeBlocks)
{
    constexpr int32_t kDXT5 = 2;
    std::vector<uint8_t> blocks(64);  // 2 x 2 blocks of 16 bytes
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i * 7 + 1);
    const int32_t hSource = Dev().CreateTexture(8, 8, 1, kDXT5, 0);
    const int32_t hDest = Dev().CreateTexture(8, 8, 1, kDXT5, 0);
    Dev().UpdateTexture(hSource, 0, 0, 0, 0, 8, 8, 8, blocks.data());
    Dev().Blit(hDest, 0, 0, 0, 0, 6, 6, hSource, 0, 0, 0, 0, 6, 6, GX::kFilterPointNoMips);
    std::vector<uint8_t> read(64);
    Dev().ReadTexture(hDest, 0, 0, 0, 0, 8, 8, 8, read.data());
    EXPECT_EQ(read, blocks);
    EXPECT_TRUE(Loads().empty()) << "nothing drawn";
    Dev().ReleaseResource(hDest);
    Dev().ReleaseResource(hSource);
}

// Texture levels are drawn into through temporary views: a fill of one level or cube face, and
// a scaled blit into a rectangle of a texture.
TEST_F(d3d11Passes, TextureLevelsAreFilledAndBlittedInto)
{
    const int32_t hTexture = Dev().CreateTexture(8, 8, 2, 3, 0);
    const int32_t hCube = Dev().CreateCubeTexture(4, 1, 3, 0);
    Dev().FillTexture(hTexture, 1, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    Dev().FillTexture(hCube, 0, 2, 1.0f, 0.0f, 0.0f, 1.0f);
    uint32_t u = 0;
    Dev().ReadTexture(hTexture, 1, 0, 3, 3, 1, 1, 4, &u);
    EXPECT_EQ(u, 0xFF0000FFu) << "level 1";
    Dev().ReadTexture(hCube, 0, 2, 1, 1, 1, 1, 4, &u);
    EXPECT_EQ(u, 0xFFFF0000u) << "face 2";
    Dev().ReadTexture(hCube, 0, 1, 1, 1, 1, 1, 4, &u);
    EXPECT_EQ(u, 0u) << "face 1 untouched";

    const int32_t hSource = QuadTexture();
    Dev().FillTexture(hTexture, 0, 0, 0.0f, 0.0f, 0.0f, 1.0f);
    Dev().Blit(hTexture, 0, 0, 4, 4, 4, 4, hSource, 0, 0, 0, 0, 0, 0, GX::kFilterPointNoMips);
    EXPECT_EQ(Pixel(hTexture, 4, 4), kQuad[0]);
    EXPECT_EQ(Pixel(hTexture, 7, 7), kQuad[3]);
    EXPECT_EQ(Pixel(hTexture, 3, 3), 0xFF000000u) << "outside the rectangle";
    Dev().ReleaseResource(hSource);
    Dev().ReleaseResource(hCube);
    Dev().ReleaseResource(hTexture);
}

TEST_F(d3d11Passes, CopyPassCoversTheBoundTarget)
{
    const int32_t hSource = QuadTexture();
    const int32_t hTarget = ColorTarget("color", 16, 3);
    Dev().SetRenderTarget(0, hTarget);
    Dev().CopyPass(hSource);
    // Linear filtering blends inside; the clamped corners keep their texels.
    EXPECT_EQ(Pixel(hTarget, 0, 0), kQuad[0]);
    EXPECT_EQ(Pixel(hTarget, 15, 0), kQuad[1]);
    EXPECT_EQ(Pixel(hTarget, 0, 15), kQuad[2]);
    EXPECT_EQ(Pixel(hTarget, 15, 15), kQuad[3]);
    Dev().ReleaseResource(hTarget);
    Dev().ReleaseResource(hSource);
}

// A multisampled target with a single-sample copy: samplers and blits read the copy, which
// ResolveRenderTarget brings up to date.
TEST_F(d3d11Passes, ResolveBringsTheSingleSampleCopyUpToDate)
{
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("msaa");
    desc.m_nWidth = desc.m_nHeight = 16;
    desc.m_nFlags = GX::kRTTexture | GX::kRTSingleSampleCopy;
    desc.m_nMultisample = 3;
    desc.m_nFormat = 3;
    const int32_t hMsaa = Dev().CreateRenderTarget(&desc);
    ASSERT_NE(GX::GetD3D11RenderTarget(hMsaa)->m_pCopy, nullptr);
    ASSERT_NE(GX::GetD3D11RenderTarget(hMsaa)->m_pCopyView, nullptr);
    const int32_t hRead = ColorTarget("read", 16, 3);
    Dev().SetRenderTarget(0, hMsaa);
    Dev().ClearColor(-1, 0xFFFF0000u);

    Dev().Blit(hRead, 0, 0, 0, 0, 0, 0, hMsaa, 0, 0, 0, 0, 0, 0, GX::kFilterPointNoMips);
    EXPECT_EQ(Pixel(hRead, 5, 5), 0u) << "the copy is not resolved yet";
    Dev().ResolveRenderTarget(hMsaa, nullptr);
    Dev().Blit(hRead, 0, 0, 0, 0, 0, 0, hMsaa, 0, 0, 0, 0, 0, 0, GX::kFilterPointNoMips);
    EXPECT_EQ(Pixel(hRead, 5, 5), 0xFFFF0000u);

    // A target without a copy has nothing to resolve.
    Dev().ResolveRenderTarget(hRead, nullptr);
    Dev().ReleaseResource(hRead);
    Dev().ReleaseResource(hMsaa);
}

// Resolving one colour target into another: a multisampled source is resolved, a single-sample
// one of the same shape copied.
TEST_F(d3d11Passes, ColourTargetsResolveIntoEachOther)
{
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("msaa");
    desc.m_nWidth = desc.m_nHeight = 16;
    desc.m_nFlags = GX::kRTTexture;
    desc.m_nMultisample = 3;
    desc.m_nFormat = 3;
    const int32_t hMsaa = Dev().CreateRenderTarget(&desc);
    const int32_t hPlain = ColorTarget("plain", 16, 3);
    const int32_t hDest = ColorTarget("dest", 16, 3);
    struct Case {
        const char* m_szName;
        int32_t m_nSource;
        uint32_t m_uColor;
    };
    for (const Case& c : {Case{"multisampled", hMsaa, 0xFFFF0000u}, Case{"single-sample", hPlain, 0xFF00FF00u}}) {
        SCOPED_TRACE(c.m_szName);
        Dev().SetRenderTarget(0, c.m_nSource);
        Dev().ClearColor(-1, c.m_uColor);
        Dev().SetRenderTarget(0, hDest);
        Dev().ClearColor(-1, 0xFF000000u);
        Dev().ResolveTargetInto(hDest, c.m_nSource);
        EXPECT_EQ(Pixel(hDest, 7, 9), c.m_uColor);
    }
    Dev().ReleaseResource(hDest);
    Dev().ReleaseResource(hPlain);
    Dev().ReleaseResource(hMsaa);
}

// The depth-resolve pass writes the source's depth into the destination's texture; the drawn
// colour clear at depth 0.5 with depth testing "less" shows the destination's depth before and
// after.
TEST_F(d3d11Passes, DepthResolvePassCopiesTheSourcesDepth)
{
    const int32_t hTarget = ColorTarget("color", 16, 3);
    const int32_t hSource = DepthTarget(GX::kRTTexture);
    const int32_t hDest = DepthTarget(GX::kRTTexture);
    Dev().SetRenderTarget(0, hTarget);
    Dev().SetRenderTarget(-1, hSource);
    Dev().ClearDepthStencil(0.25f, 0);
    Dev().SetRenderTarget(-1, hDest);
    Dev().ClearDepthStencil(1.0f, 0);
    auto Probe = [&] {
        Dev().SetRenderTarget(-1, hDest);
        Dev().SetDepthState(1, GX::kCmpLess, 0);
        SetViewport(0, 0, 16, 16);
        Dev().ClearColor(-1, 0xFF000000u);
        SetViewport(0, 0, 16, 15);
        Dev().ClearColor(-1, 0xFF00FF00u);
        SetViewport(0, 0, 16, 16);
        Dev().SetRenderTarget(-1, -1);
        return Pixel(hTarget, 8, 8);
    };
    EXPECT_EQ(Probe(), 0xFF00FF00u) << "the destination holds depth 1";

    Dev().SetTexture(3, hDest, GX::kStagePixel);
    Dev().SetDepthState(1, GX::kCmpAlways, 1);
    Dev().ResolveTargetInto(hDest, hSource);
    EXPECT_EQ(GX::D3S().m_Samplers[3].m_nTexture, -1) << "unbound from the sampler that held it";
    EXPECT_EQ(Dev().GetRenderTarget(-1), -1) << "the depth target as it was";
    EXPECT_EQ(Probe(), 0xFF000000u) << "the destination holds depth 0.25";
    EXPECT_EQ(Loads(), (std::vector<std::string>{"Clear.fx |CLEAR_COLOR", "Resolve.fx "}));
    Dev().ReleaseResource(hDest);
    Dev().ReleaseResource(hSource);
    Dev().ReleaseResource(hTarget);
}

}  // namespace
