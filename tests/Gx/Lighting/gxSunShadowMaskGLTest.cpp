// The sun shadow mask drawn on the OpenGL device from the sample's shader pack: four cascades over a scene depth of known distances and a checkered shadow map, read back from "whitebuffer". The stencil method and the depth method give the mask that the passes gave before their states came from the effect (the golden picture).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Device/gxTextureFormat.h"
#include "Gx/GL/glShaderCache.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Lighting/gxLightVolume.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Lighting/gxSunShadowMask.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/GLTestDevice.h"
#include "support/SunMaskDepths.h"

namespace {

constexpr int32_t kMaskSize = TEST::kGoldenSize;
constexpr int32_t kSkyRows = kMaskSize / 8;  // the rows the scene depth leaves at the far plane

class gxSunShadowMaskGL : public TEST::GLDeviceTest {
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        TAV::RegisterPageCodecs();
        ASSERT_EQ(TAV::FS::CreateFileSystemTree(ENGINE_GAME_DIR), nullptr);
        m_pCache = static_cast<GX::GLShaderCache*>(GX::CreateGLShaderCache());
        Dev().SetShaderCache(m_pCache);
        m_pCache->OpenRelease();
        m_pCache->Publish();
        GX::ClearSunShadowShaderCache();
        GX::InitLightVolumes();
        m_Saved = {GX::g_nShadowmap.m_nValue, GX::g_nShadowmapSize.m_nValue, GX::g_nEnableDeferredShadow.m_nValue,
                   GX::g_nUseDepthMask.m_nValue};
        GX::g_nShadowmap.m_nValue = 1;
        GX::g_nShadowmapSize.m_nValue = 256;
        GX::g_nEnableDeferredShadow.m_nValue = 1;
        GX::TakeOverRenderSwitches();

        GX::RenderTargetDesc desc;
        desc.m_Name = TAV::StrID("main");
        desc.m_nWidth = desc.m_nHeight = kMaskSize;
        desc.m_nFlags = GX::kRTTexture;
        desc.m_nFormat = GX::kFormatBGRA8;
        m_hMain = Dev().CreateRenderTarget(&desc);
        desc.m_nFlags = GX::kRTDepth | GX::kRTTexture;
        desc.m_nFormat = GX::kFormatD24S8;
        m_Engine.m_hMainDepth = Dev().CreateRenderTarget(&desc);
        GX::GetDeferredTargets().m_hDepthMask = Dev().CreateRenderTarget(&desc);
        m_Renderer.UpdateTargets(m_hMain);
        ASSERT_GE(GX::GetWhiteBufferTarget(), 0);
        ASSERT_GE(m_Renderer.m_Sun.m_hDepth, 0);

        // The camera 25 m up looking across the ground; the sun from the south-west, high.
        GX::View view;
        view.m_fAspect = 1.0f;
        view.m_fNear = 1.0f;
        view.m_fFar = 1000.0f;
        view.SetFovX(90);
        GX::LookAt({0, -40, 25}, {0, 30, 0}, {0, 0, 1}, view.m_Camera);
        view.Update();
        m_P = view.m_mProj;
        m_Constants.Reset();
        TEST::SetSunMaskCamera(m_Constants, view);
        const TAV::Vec3f z = TAV::Vec3f::Normalize({-0.4f, 0.3f, -0.8f});
        const TAV::Vec3f x = TAV::Vec3f::Normalize(TAV::Vec3f{0, 0, 1}.Cross(z));
        const TAV::Vec3f y = z.Cross(x);
        TAV::Matrix44 light = TAV::Matrix44::Identity();
        for (int i = 0; i < 3; ++i)
            light(i, 0) = (&x.x)[i], light(i, 1) = (&y.x)[i], light(i, 2) = (&z.x)[i];
        // Four overlapping slices, the nearest one over part of the screen only; each light
        // projection shows the checker at another scale.
        const float slices[4][3] = {{1.0f, 14.0f, 3.0f}, {11.0f, 45.0f, 8.0f}, {38.0f, 130.0f, 20.0f},
                                    {110.0f, 420.0f, 60.0f}};
        for (int i = 0; i < 4; ++i) {
            GX::ShadowCascade& c = m_aCascades[i];
            c.m_vBoxMin[0] = c.m_vBoxMin[1] = -1.0f;
            c.m_vBoxMax[0] = c.m_vBoxMax[1] = 1.0f;
            c.m_fStart = slices[i][0], c.m_fEnd = slices[i][1], c.m_fFadeLength = slices[i][2];
            m_apScenes[i] = std::make_unique<GX::TSceneDescr>(3);
            m_apScenes[i]->m_mPassA[0] = light;
            const float s = 1.0f / (15.0f * float(i + 1) * float(i + 1));
            m_apScenes[i]->m_mPassB[0] = TAV::Matrix44::Scaling(s, s, 1.0f / 1000.0f);
        }
        m_aCascades[0].m_vBoxMin[0] = -0.6f, m_aCascades[0].m_vBoxMax[1] = 0.5f;
    }
    void TearDown() override
    {
        GX::ClearSunShadowShaderCache();
        GX::ReleaseLightVolumes();
        m_Renderer.ReleaseTargets();
        for (int32_t h : {m_hMain, m_Engine.m_hMainDepth, GX::GetDeferredTargets().m_hDepthMask})
            if (h >= 0)
                Dev().ReleaseResource(h);
        GX::GetDeferredTargets().m_hDepthMask = -1;
        GX::g_nShadowmap.m_nValue = m_Saved[0];
        GX::g_nShadowmapSize.m_nValue = m_Saved[1];
        GX::g_nEnableDeferredShadow.m_nValue = m_Saved[2];
        GX::g_nUseDepthMask.m_nValue = m_Saved[3];
        GX::TakeOverRenderSwitches();
        Dev().SetShaderCache(nullptr);
        delete m_pCache;
        TAV::FS::DestroyFileSystemTree();
    }

    // The mask after the four cascades, farthest first, as the shadow renderer applies them; the
    // stencil starts with values a G-buffer pass may leave. One byte per pixel: the lit fraction.
    std::vector<uint8_t> DrawMask(int32_t nUseDepthMask)
    {
        GX::g_nUseDepthMask.m_nValue = nUseDepthMask;
        EXPECT_TRUE(TEST::WriteSunMaskDepth(Dev(), -1, m_Renderer.m_Sun.m_hDepth, 256, 256, true, m_P));
        EXPECT_TRUE(TEST::WriteSunMaskDepth(Dev(), m_hMain, m_Engine.m_hMainDepth, kMaskSize, kMaskSize, false, m_P));
        Dev().SetRenderTarget(-1, m_Engine.m_hMainDepth);
        Dev().ClearDepthStencil(GX::kKeepFloat, 3);
        Dev().SetRenderTarget(0, GX::GetWhiteBufferTarget());
        Dev().ClearColor(-1, 0xFFFF0000u);
        if (nUseDepthMask) {
            Dev().SetRenderTarget(-1, GX::GetDeferredTargets().m_hDepthMask);
            Dev().ClearDepthStencil(1.0f, -1);
        }
        const TAV::Box viewport(TAV::Point(0, 0), TAV::Point(kMaskSize, kMaskSize));
        for (int32_t i = 3; i >= 0; --i)
            GX::ApplySunCascade(m_aCascades[i], *m_apScenes[i], m_Constants, viewport, m_Renderer.m_Sun.m_hDepth,
                                5 - i, float(i + 1) / 5.0f);
        const int32_t hMask = GX::GetWhiteBufferTarget();
        const bool b565 = Dev().GetRenderTargetFormat(hMask) == GX::kFormatB5G6R5;
        std::vector<uint8_t> raw(size_t(kMaskSize) * kMaskSize * (b565 ? 2 : 4));
        Dev().ReadTexture(hMask, 0, 0, 0, 0, kMaskSize, kMaskSize, kMaskSize * (b565 ? 2 : 4), raw.data());
        std::vector<uint8_t> red(size_t(kMaskSize) * kMaskSize);
        for (size_t i = 0; i < red.size(); ++i)
            red[i] = b565 ? uint8_t(((raw[i * 2 + 1] >> 3) * 255 + 15) / 31) : raw[i * 4 + 2];
        return red;
    }

    static std::vector<uint8_t> Grey(const std::vector<uint8_t>& red)
    {
        std::vector<uint8_t> bgra;
        for (uint8_t v : red)
            bgra.insert(bgra.end(), {v, v, v, 255});
        return bgra;
    }

    GX::GLShaderCache* m_pCache = nullptr;
    GX::Engine m_Engine;
    GX::ShadowMapRenderer m_Renderer;
    int32_t m_hMain = -1;
    std::vector<int64_t> m_Saved;
    TAV::Matrix44 m_P;
    GX::FrameConstants m_Constants;
    GX::ShadowCascade m_aCascades[4];
    std::unique_ptr<GX::TSceneDescr> m_apScenes[4];
};

// The golden picture is the mask the stencil method drew before the passes' states came from the
// effect (the stencil test off, the apply pass keeping the slice by discarding). Both methods now
// draw it exactly on Mesa; allowed: one step of the 5-bit mask, and a few pixels on a slice's
// edge, where the fixed-function depth test and the shader's comparison may round apart. The
// depth method's mark once drew nothing (its rectangle was never set), so its apply pass shaded
// pixels of the nearest cascade's slice outside that cascade's rectangle.
TEST_F(gxSunShadowMaskGL, BothMethodsGiveTheMaskOfThePassesBefore)
{
    const struct {
        const char* m_szMethod;
        int32_t m_nUseDepthMask;
    } methods[] = {{"depth", 1}, {"stencil", 0}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.m_szMethod);
        const std::vector<uint8_t> mask = DrawMask(m.m_nUseDepthMask);
        ExpectGolden("sun_shadow_mask", Grey(mask), 9, 8);
        // Not a trivial mask: shadowed and lit pixels, the sky untouched.
        int nDark = 0, nLit = 0;
        for (int32_t y = 0; y < kMaskSize; ++y)
            for (int32_t x = 0; x < kMaskSize; ++x) {
                const uint8_t v = mask[size_t(y * kMaskSize + x)];
                nDark += v < 64;
                nLit += v > 192;
            }
        EXPECT_GT(nDark, 200);
        EXPECT_GT(nLit, 200);
        // The sky's rows, at whichever end the read-back puts them.
        int nSkyTop = 0, nSkyBottom = 0;
        for (int32_t y = 0; y < kSkyRows; ++y)
            for (int32_t x = 0; x < kMaskSize; ++x) {
                nSkyBottom += mask[size_t(y * kMaskSize + x)] == 255;
                nSkyTop += mask[size_t((kMaskSize - 1 - y) * kMaskSize + x)] == 255;
            }
        EXPECT_EQ(std::max(nSkyTop, nSkyBottom), kSkyRows * kMaskSize);
    }
}

}  // namespace
