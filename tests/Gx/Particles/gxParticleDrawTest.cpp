// Particles drawn on Mesa through the sample's shader pack: one additive camera-facing sprite in front of the camera lights its square of the picture and nothing else.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Gx/Device/gxTextureFormat.h"
#include "Gx/GL/glShaderCache.h"
#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Particles/gxParRenderer.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Device/gxRenderDevice.h"
#include "ParticleObjectFixture.h"
#include "Platform/PlatformThread.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/CurrentFrameConstantsScope.h"
#include "support/GLTestDevice.h"

namespace {

// Sets up what a particle draw needs outside the device: mounted game files, a render thread id
// and a particle limit. The test then simulates one particle, uploads its vertices, binds the
// shader by hand and reads the picture back.
class ParticleDraw : public TEST::GLDeviceTest {
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        TAV::RegisterPageCodecs();
        ASSERT_EQ(TAV::FS::CreateFileSystemTree(ENGINE_GAME_DIR), nullptr);
        // The test thread takes the role of the render thread. The old id and the old particle
        // limit are kept, because both are globals that other tests share.
        m_nOldThread = GX::g_nRenderThreadId.load();
        GX::g_nRenderThreadId.store(PLAT::GetCurrentThreadId());
        m_nOldMax = GX::g_nMaxParticles.m_nValue;
    }
    void TearDown() override
    {
        // The order matters: the renderer goes while the device and the shader cache still exist,
        // the device lets go of the cache before it is deleted, and the file system is taken down
        // last.
        m_pRenderer.reset();
        GX::g_nMaxParticles.m_nValue = m_nOldMax;
        GX::g_nRenderThreadId.store(m_nOldThread);
        Dev().SetShaderCache(nullptr);
        delete m_pCache;
        TAV::FS::DestroyFileSystemTree();
    }

    // Owned by the fixture and deleted in TearDown; it stays null if the test stops before
    // creating it.
    GX::GLShaderCache* m_pCache = nullptr;
    std::unique_ptr<GX::ParRenderer> m_pRenderer;
    TEST::RecordingBehavior::Log m_log;
    uint32_t m_nOldThread = 0;
    int32_t m_nOldMax = 0;
};

TEST_F(ParticleDraw, AnAdditiveSpriteLightsItsSquareOnly)
{
    m_pCache = static_cast<GX::GLShaderCache*>(GX::CreateGLShaderCache());
    Dev().SetShaderCache(m_pCache);
    m_pCache->OpenRelease();
    m_pCache->Publish();
    const int32_t hTarget = MakeTarget();
    Dev().SetRenderTarget(0, hTarget);
    const TAV::Box full(TAV::Point(0, 0), TAV::Point(64, 64));
    Dev().SetViewport(&full);
    // Opaque black, so that any brightness found later was added by the sprite.
    Dev().ClearColor(-1, 0xFF000000u);

    // The camera 10 m south of the origin looking north; a quarter radian of view.
    GX::FrameConstants frame{};
    const TAV::Matrix44 view = TAV::Matrix44::LookAt({0.0f, 0.0f, 0.0f}, {0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    const TAV::Matrix44 proj = TAV::Matrix44::PerspectiveFov(0.5f, 1.0f, 1.0f, 100.0f);
    std::copy(view.m, view.m + 16, frame.m_aMatrices[GX::kMxView]);
    std::copy(proj.m, proj.m + 16, frame.m_aMatrices[GX::kMxProjection]);
    // The scope refers to frame, which is declared earlier and therefore destroyed later.
    const TEST::CurrentFrameConstantsScope current(&frame);
    // Building and drawing use the same slot, so the draw finds the vertices that were just
    // prepared.
    GX::g_RenderFrame.m_nPrepareSlot = 0;
    GX::g_RenderFrame.m_nDrawSlot = 0;

    // Set before the renderer is constructed, so the limit is already in place at that point.
    GX::g_nMaxParticles.m_nValue = 100;
    m_pRenderer = std::make_unique<GX::ParRenderer>();
    GX::ParticleSystemDef def;
    // No script loader runs here, so the derived values are filled in by hand: 1000 ticks a second
    // at 20 steps give 50 ticks or 0.05 s per step, and the single emitter makes one render group.
    def.m_speedUp = 1000;
    def.m_simulFps = 20;
    def.m_stepSeconds = 0.05f;
    def.m_groupCount = 1;
    auto* e = new TEST::RecordingBehavior(GX::Particles::kKindEmitter, 'e', &m_log);
    e->SetRenderGroup(0);
    e->m_settings.m_blendMode = GX::Particles::kBlendAdd;
    e->m_settings.m_flags = 0;
    // Step 50 is the first one after the start, so the two Simulate calls below leave exactly one
    // particle.
    e->m_fnCount = [](int32_t t) { return t == 50 ? 1 : 0; };
    e->m_fnInit = [](GX::Particle& p, int32_t) { p.sizeX = p.sizeY = 2.0f; };
    def.AddBehavior(e);
    GX::ParRenderObj o(nullptr, def);
    o.Simulate(0, 1);
    o.Simulate(50, 0);
    // The horizontal sorting direction points north, as the camera does. It must be set before the
    // vertices are built.
    o.m_sortVector[0] = 0.0f;
    o.m_sortVector[1] = 1.0f;
    o.BuildVertices();
    m_pRenderer->UploadVertices();

    GX::ParRenderObj::ParRenderOp& op = o.m_ops[0];
    // SelectShader comes first, as the shader pointer is read from the operation right after it.
    op.SelectShader(0);
    GX::Shader* pShader = op.m_apShaders[0];
    ASSERT_NE(pShader, nullptr);
    ASSERT_TRUE(pShader->EnsureLoaded());
    pShader->BindFrameParameters();
    op.BindObject(pShader, 1.0f);
    // A white texel in place of the sprite sheet (there is no texture manager here).
    const int32_t hWhite = Dev().CreateTexture(1, 1, 1, GX::kFormatBGRA8, 0);
    const uint32_t uWhite = 0xFFFFFFFFu;
    Dev().UpdateTexture(hWhite, 0, 0, 0, 0, 1, 1, 4, &uWhite);
    auto* pData = dynamic_cast<GX::PaShaderData*>(pShader->GetShaderData());
    ASSERT_NE(pData, nullptr);
    ASSERT_NE(pData->m_aHandles[GX::PaShaderData::kDiffuseMap], 0);
    // Done after BindObject and before Apply, so the white texel is what the draw samples.
    pShader->m_pProgram->SetTexture(pData->m_aHandles[GX::PaShaderData::kDiffuseMap], hWhite);
    Dev().SetCullMode(0);
    GX::DrawDesc d;
    op.GetDrawDesc(d);
    // One sprite is a quad of two triangles, hence six indices.
    ASSERT_EQ(d.m_nIndexCount, 6);
    Dev().SetVertexDeclaration(d.m_hVertexDecl);
    Dev().SetVertexBuffer(0, d.m_hVertexBuffer, 0, d.m_nStride);
    Dev().SetIndexBuffer(d.m_hIndexBuffer, GX::kIndex16);
    pShader->Apply();
    Dev().DrawIndexed(GX::kPrimTriangleList, d.m_nIndexCount, d.m_nFirstIndex, 0, 1);
    // Unbinds the buffers, so the device does not keep using them after the renderer is gone.
    Dev().SetVertexBuffer(0, GX::kNoResource, 0, 0);
    Dev().SetVertexDeclaration(GX::kNoResource);
    Dev().SetIndexBuffer(GX::kNoResource, GX::kIndex16);

    // The sprite, 2 m at 10 m with a view of 2 × 10 × tan(0.25) = 5.1 m, is about 25 pixels wide
    // around the centre.
    const std::vector<uint8_t> px = ReadPixels(hTarget);
    // Four bytes per pixel in rows of 64; the third byte of the pixel is tested.
    auto bright = [&](int x, int y) { return px[size_t(y * 64 + x) * 4 + 2] > 128; };
    int nInside = 0, nOutside = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The core is 8 pixels either way from the centre, 17 × 17 in all, well inside the
            // sprite's half width of about 12.5. Pixels 9 to 16 away are not judged, which leaves
            // room for the edge.
            const bool bCore = std::abs(x - 32) < 9 && std::abs(y - 32) < 9;
            const bool bFar = std::abs(x - 32) > 16 || std::abs(y - 32) > 16;
            nInside += bCore && bright(x, y) ? 1 : 0;
            nOutside += bFar && bright(x, y) ? 1 : 0;
        }
    EXPECT_EQ(nInside, 17 * 17);
    EXPECT_EQ(nOutside, 0);
    Dev().ReleaseResource(hWhite);
    Dev().ReleaseResource(hTarget);
}

}  // namespace
