// The immediate drawer on the OpenGL device under Xvfb with the packed "Gr.fx": a filled screen rectangle and a world-space debug circle land on the expected pixels of a 64 x 64 target in their colours, and debug shapes with a textured screen quad match their golden.
#include "Gx/Render/gxImmDraw.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Gx/Debug/gxDebugDraw.h"
#include "Gx/GL/glShaderCache.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Tav/FS/fsMount.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/CurrentFrameConstantsScope.h"
#include "support/GLTestDevice.h"

namespace {

class ImmDrawGL : public TEST::GLDeviceTest {
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        TAV::RegisterPageCodecs();
        ASSERT_EQ(TAV::FS::CreateFileSystemTree(ENGINE_GAME_DIR), nullptr);
        m_pCache = GX::CreateGLShaderCache();
        Dev().SetShaderCache(m_pCache);
        m_pCache->OpenRelease();
        m_pCache->Publish();
        GX::CreateDynamicRing(Dev(), 1048576);
        GX::ImmDraw::Init();
        GX::ImmDraw::ResetState();
        m_hTarget = MakeTarget();
        Dev().SetRenderTarget(0, m_hTarget);
        const TAV::Box full(TAV::Point(0, 0), TAV::Point(64, 64));
        Dev().SetViewport(&full);
        Dev().SetDepthState(0, GX::kCmpAlways, 0);
        Dev().ClearColor(-1, 0xFF000000u);
        // Identity view and projection: world x and y are clip x and y.
        std::memset(&m_Frame, 0, sizeof(m_Frame));
        for (int i = 0; i < 4; ++i)
            m_Frame.m_aMatrices[GX::kMxView][5 * i] = m_Frame.m_aMatrices[GX::kMxProjection][5 * i] = 1.0f;
        m_Current.Mark(&m_Frame);
    }
    void TearDown() override
    {
        GX::ImmDraw::Release();
        GX::ReleaseDynamicRing();
        Dev().SetRenderTarget(0, Dev().GetBackBuffer());
        Dev().ReleaseResource(m_hTarget);
        Dev().SetShaderCache(nullptr);
        delete m_pCache;
        TAV::FS::DestroyFileSystemTree();
    }
    // The pixel's bytes as 0xAARRGGBB (rows in either order: the checks are symmetric).
    uint32_t Pixel(const std::vector<uint8_t>& bgra, int x, int y) const
    {
        uint32_t u = 0;
        std::memcpy(&u, &bgra[size_t(y * 64 + x) * 4], 4);
        return u;
    }
    bool AnyNear(const std::vector<uint8_t>& bgra, int x, int y, uint32_t uArgb) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Pixel(bgra, x + dx, y + dy) == uArgb)
                    return true;
        return false;
    }

    GX::IShaderCache* m_pCache = nullptr;
    int32_t m_hTarget = -1;
    GX::FrameConstants m_Frame;
    TEST::CurrentFrameConstantsScope m_Current;
};

TEST_F(ImmDrawGL, FilledScreenRectangleCoversItsPixels)
{
    GX::DbgFillScreenRect(TAV::Box(TAV::Point(0, 0), TAV::Point(32, 64)), 0xFFFF0000u);
    const std::vector<uint8_t> bgra = ReadPixels(m_hTarget);
    EXPECT_EQ(Pixel(bgra, 4, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(bgra, 31, 50), 0xFFFF0000u);
    EXPECT_EQ(Pixel(bgra, 32, 10), 0xFF000000u) << "the right half stays clear";
}

TEST_F(ImmDrawGL, WorldCircleThroughTheFrameMatrices)
{
    GX::DbgDrawCircle({0.0f, 0.0f, 0.0f}, 0.5f, 0xFF00FF00u);
    const std::vector<uint8_t> bgra = ReadPixels(m_hTarget);
    // Radius 0.5 of clip space is 16 pixels from the centre.
    EXPECT_TRUE(AnyNear(bgra, 48, 32, 0xFF00FF00u));
    EXPECT_TRUE(AnyNear(bgra, 16, 32, 0xFF00FF00u));
    EXPECT_TRUE(AnyNear(bgra, 32, 16, 0xFF00FF00u));
    EXPECT_EQ(Pixel(bgra, 32, 32), 0xFF000000u) << "the inside stays clear";
    EXPECT_EQ(Pixel(bgra, 2, 2), 0xFF000000u);
}

// A circle, a default wire sphere and a textured screen quad over the packed effect, against
// tests/data/gl/immdraw_shapes.tga.
TEST_F(ImmDrawGL, ShapesAndTexturedScreenQuadMatchTheirGolden)
{
    GX::DbgDrawCircle({-0.5f, 0.5f, 0.0f}, 0.4f, 0xFF00FF00u);
    GX::DbgDrawSphere({{0.5f, 0.5f, 0.0f}, 0.4f}, 0xFFFFFF00u, 0);

    // Two by two texels: red, green / blue, white.
    const uint32_t aTexels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    const int32_t hTexture = Dev().CreateTexture(2, 2, 1, 3, 0);
    Dev().UpdateTexture(hTexture, 0, 0, 0, 0, 2, 2, 8, aTexels);
    GX::Shader* pShader = m_pCache->GetShaderForDefines(TAV::StrID("Gr.fx"), TAV::StrID("|TEX0|PPSPACE|CLR_TEX|ALPHA_TEX"));
    ASSERT_NE(pShader, nullptr);
    ASSERT_TRUE(pShader->EnsureLoaded());
    pShader->m_pProgram->SetTexture(pShader->GetParameter("DiffuseMap"), hTexture);
    Dev().SetSamplerFilter(0, GX::kFilterPointNoMips);
    pShader->Apply();
    Dev().SetBlendState(0, GX::kKeep, GX::kKeep, GX::kKeep, 0);
    GX::Engine::DrawScreenQuad(TAV::Box(TAV::Point(8, 40), TAV::Point(56, 60)));
    pShader->UnbindTextures();

    const std::vector<uint8_t> bgra = ReadPixels(m_hTarget);
    ExpectGolden("immdraw_shapes", bgra, 2, 40);
    Dev().ReleaseResource(hTexture);
}

}  // namespace
