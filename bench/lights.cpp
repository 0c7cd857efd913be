// The deferred light pass against one scissored screen quad per light under Xvfb: 180 point lights over a 640 x 480 G-buffer, volumes (stencil marking for those the camera's depth range cuts) against quads cut to the screen rectangle of each light's range, with the same light effect through the same OpenGL device, in alternating rounds; the two lightmaps are compared.
#include "RatioReporter.h"
#include "GLBench.h"
#include "SourceShaderCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/GL/glRenderDevice.h"
#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/GL/glShaderProgram.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Lighting/gxLight.h"
#include "Gx/Lighting/gxLightVolume.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Platform/PlatformWindow.h"
#include "support/CurrentFrameConstantsScope.h"
#include "support/InertShaderCache.h"
#include "support/XvfbDisplay.h"

namespace {

using GX::g_GL;

constexpr int kRuns = 7;
constexpr int kLights = 180;
constexpr int32_t kWidth = 640, kHeight = 480;

TAV::Matrix44 Mul(const TAV::Matrix44& a, const TAV::Matrix44& b)
{
    TAV::Matrix44 r;
    TAV::Matrix44::Multiply(a, b, r);
    return r;
}

struct Bench {
    GX::RenderDevice* pDev = nullptr;
    int32_t hNormal = -1, hDepth = -1, hLightmap = -1;
    float fGroundDepth = 1.0f;
    GX::FrameConstants constants;
    GX::TFrameDescr frame;
    GX::TSceneDescr scene{0};
    std::vector<std::unique_ptr<GX::LightRenderObj>> lights;
    TAV::Box viewport{TAV::Point(0, 0), TAV::Point(kWidth, kHeight)};
    TAV::Matrix44 screen;  // unit quad to the whole screen through the camera
};

// The lightmap bound over the scene depth (the ground's) and cleared, as the deferred pass does.
void BeginLightmap(Bench& b)
{
    GX::RenderDevice& dev = *b.pDev;
    dev.SetRenderTarget(0, b.hLightmap);
    dev.SetRenderTarget(-1, b.hDepth);
    dev.SetViewport(&b.viewport);
    dev.ClearColor(-1, 0);
    dev.ClearDepthStencil(b.fGroundDepth, 0);
}

double LightPass(Bench& b, int nFrames)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < nFrames; ++f) {
        BeginLightmap(b);
        GX::RenderLights(b.frame, b.scene, b.viewport);
        BENCH::FinishGL();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / nFrames;
}

// The screen rectangle (OpenGL's rows, upwards) holding a point light's sphere of range: the
// corners of its bounding box through the camera, as a careful user cuts a light's quad.
TAV::Box LightRect(const GX::LightRenderObj& l, const TAV::Matrix44& vp)
{
    float fMinX = float(kWidth), fMinY = float(kHeight), fMaxX = 0, fMaxY = 0;
    for (int c = 0; c < 8; ++c) {
        const float p[3] = {l.m_vLightPos[0] + (c & 1 ? l.m_fRange : -l.m_fRange),
                            l.m_vLightPos[1] + (c & 2 ? l.m_fRange : -l.m_fRange),
                            l.m_vLightPos[2] + (c & 4 ? l.m_fRange : -l.m_fRange)};
        float h[4];
        for (int j = 0; j < 4; ++j)
            h[j] = p[0] * vp(0, j) + p[1] * vp(1, j) + p[2] * vp(2, j) + vp(3, j);
        const float x = (h[0] / h[3] * 0.5f + 0.5f) * float(kWidth), y = (h[1] / h[3] * 0.5f + 0.5f) * float(kHeight);
        fMinX = std::min(fMinX, x), fMaxX = std::max(fMaxX, x);
        fMinY = std::min(fMinY, y), fMaxY = std::max(fMaxY, y);
    }
    const auto Clamp = [](float f, int32_t nMax) { return std::clamp(int32_t(f), int32_t(0), nMax); };
    return TAV::Box(TAV::Point(Clamp(std::floor(fMinX), kWidth), Clamp(std::floor(fMinY), kHeight), INT32_MIN),
                    TAV::Point(Clamp(std::ceil(fMaxX) + 1, kWidth), Clamp(std::ceil(fMaxY) + 1, kHeight), INT32_MAX));
}

// The plain peer: the same effect and parameters, one screen quad per light scissored to the
// rectangle of its range (the light adds nothing past its range), no stencil.
double QuadPass(Bench& b, const std::vector<TAV::Box>& rects, int nFrames)
{
    GX::RenderDevice& dev = *b.pDev;
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < nFrames; ++f) {
        BeginLightmap(b);
        for (size_t i = 0; i < b.lights.size(); ++i) {
            const GX::LightRenderObj& l = *b.lights[i];
            GX::Shader* pShader = GX::GetLightShader(uint32_t(l.m_nLightFlags));
            GX::Shader& sh = *pShader;
            sh.BindFrameParameters();
            sh.BindObjectParameters(nullptr, b.screen.m, nullptr, nullptr, 0, 1.0f);
            auto* pData = static_cast<GX::LightShaderData*>(sh.GetShaderData());
            const int32_t* h = pData->m_aHandles;
            if (h[GX::LightShaderData::kLightPos])
                sh.m_pProgram->SetConstants(h[GX::LightShaderData::kLightPos], l.m_vLightPos, 1);
            if (h[GX::LightShaderData::kLightColor])
                sh.m_pProgram->SetConstants(h[GX::LightShaderData::kLightColor], l.m_vLightColor, 1);
            if (h[GX::LightShaderData::kDepthMap])
                sh.m_pProgram->SetTexture(h[GX::LightShaderData::kDepthMap], b.hDepth);
            if (const int32_t hInv = sh.GetParameter("ViewProjectionInverse"))
                sh.m_pProgram->SetConstants(hInv, b.constants.m_aMatrices[GX::kMxViewProjectionInverse], 4);
            dev.SetBlendState(1, GX::kBlendOne, GX::kBlendOne, GX::kBlendOpAdd, GX::kBlendColorAndAlpha);
            dev.SetDepthState(0, -1, 0);
            dev.SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);
            dev.SetCullMode(0);
            dev.SetScissor(1, &rects[i]);
            sh.Apply();
            GX::DrawLightVolumeMesh(GX::kVolumeQuad);
            sh.UnbindTextures();
        }
        dev.SetScissor(0, nullptr);
        BENCH::FinishGL();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / nFrames;
}

std::vector<uint8_t> ReadLightmap(Bench& b)
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    b.pDev->SetRenderTarget(0, -1);
    b.pDev->ReadTexture(b.hLightmap, 0, 0, 0, 0, kWidth, kHeight, kWidth * 4, pixels.data());
    return pixels;
}

}  // namespace

int main()
{
    TEST::XvfbDisplay display;
    if (!display.IsReady() || !PLAT::CreateGameWindow("lights", 64, 64, false, 1, 1)) {
        std::printf("no display\n");
        return 1;
    }
    auto b = std::make_unique<Bench>();
    b->pDev = GX::CreateGLRenderDevice();
    GX::g_pRenderDevice = b->pDev;
    if (!b->pDev->Init()) {
        std::printf("no OpenGL context\n");
        return 1;
    }
    GX::RenderDevice& dev = *b->pDev;
    BENCH::SourceShaderCache cache;
    dev.SetShaderCache(&cache);
    GX::g_nExpDeferredLighting.m_nValue = 0;
    GX::g_nDitherLights.m_nValue = 0;
    GX::InitLightVolumes();

    // The G-buffer: normals straight up, the scene depth of a ground plane seen from above.
    GX::RenderTargetDesc desc;
    desc.m_nWidth = kWidth;
    desc.m_nHeight = kHeight;
    desc.m_nFlags = GX::kRTTexture;
    desc.m_nFormat = GX::kFormatBGRA8;
    desc.m_Name = TAV::StrID("gb_normal");
    b->hNormal = dev.CreateRenderTarget(&desc);
    desc.m_Name = TAV::StrID("lightmap");
    b->hLightmap = dev.CreateRenderTarget(&desc);
    desc.m_Name = TAV::StrID("depth");
    desc.m_nFlags = 43;
    desc.m_nFormat = dev.GetDepthFormat();
    b->hDepth = dev.CreateRenderTarget(&desc);
    dev.FillTexture(b->hNormal, 0, 0, 0.5f, 0.5f, 1.0f, 1.0f);
    GX::GetDeferredTargets().m_hGBufferNormal = b->hNormal;
    // The light pass reads the scene depth from the engine's main depth target.
    GX::InstallLighting();
    TEST::CurrentFrameConstantsScope current;
    auto pEngine = std::make_unique<GX::Engine>();
    pEngine->AttachDevice(&dev);
    pEngine->m_bOwnsDevice = false;
    pEngine->m_hMainDepth = b->hDepth;

    // A camera 40 m above the ground looking down; the ground's window depth under OpenGL's
    // default depth range.
    const float fHeight = 40.0f;
    const TAV::Matrix44 view = TAV::Matrix44::LookAt(TAV::Vec3f{0, 0, 0}, TAV::Vec3f{0, 0, fHeight}, TAV::Vec3f{0, 1, 0});
    const TAV::Matrix44 proj = TAV::Matrix44::PerspectiveFov(1.0f, float(kWidth) / float(kHeight), 1.0f, 200.0f);
    const TAV::Matrix44 vp = Mul(view, proj);
    TAV::Matrix44 vpInv;
    TAV::Matrix44::Inverse(vp, vpInv);
    b->constants.Reset();
    std::memcpy(b->constants.m_aMatrices[GX::kMxView], view.m, sizeof(view.m));
    std::memcpy(b->constants.m_aMatrices[GX::kMxProjection], proj.m, sizeof(proj.m));
    std::memcpy(b->constants.m_aMatrices[GX::kMxViewProjection], vp.m, sizeof(vp.m));
    std::memcpy(b->constants.m_aMatrices[GX::kMxViewProjectionInverse], vpInv.m, sizeof(vpInv.m));
    current.Mark(&b->constants);
    const float zc = fHeight * proj(2, 2) + proj(3, 2);
    b->fGroundDepth = (zc / fHeight + 1.0f) * 0.5f;
    b->screen = vpInv;

    // 180 point lights of 3 m range, 1 m above the ground, spread over the visible part.
    uint32_t uSeed = 12345;
    const auto Next = [&uSeed] {
        uSeed = uSeed * 1664525u + 1013904223u;
        return float(uSeed >> 8) / float(1u << 24);
    };
    const float fHalfY = fHeight * std::tan(0.5f), fHalfX = fHalfY * float(kWidth) / float(kHeight);
    for (int i = 0; i < kLights; ++i) {
        b->lights.push_back(std::make_unique<GX::LightRenderObj>(nullptr));
        GX::LightRenderObj& l = *b->lights.back();
        l.m_nLightFlags = GX::eLightTypePoint;
        l.m_fRange = 3.0f;
        const float k = 1.0f / 2.5f;
        l.m_vLightPos[0] = (Next() * 2.0f - 1.0f) * fHalfX;
        l.m_vLightPos[1] = (Next() * 2.0f - 1.0f) * fHalfY;
        l.m_vLightPos[2] = 1.0f;
        l.m_vLightPos[3] = l.m_fRange * k;
        l.m_vLightColor[0] = Next(), l.m_vLightColor[1] = Next(), l.m_vLightColor[2] = Next();
        l.m_vLightColor[3] = -k;
        l.AddToFrame(b->frame);
    }
    b->frame.m_nLightsToDraw = b->frame.m_nLights.load();

    std::vector<TAV::Box> rects;
    for (const auto& pLight : b->lights)
        rects.push_back(LightRect(*pLight, vp));

    // Both passes must light the same pixels alike: compare the lightmaps' colours they leave (the
    // effect writes alpha 1 wherever it draws, so a quad's alpha covers its whole rectangle).
    LightPass(*b, 1);
    const std::vector<uint8_t> volumeMap = ReadLightmap(*b);
    QuadPass(*b, rects, 1);
    const std::vector<uint8_t> quadMap = ReadLightmap(*b);
    int nMaxDiff = 0;
    size_t nDiffering = 0, nLit = 0;
    for (size_t i = 0; i < volumeMap.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const int d = std::abs(int(volumeMap[i]) - int(quadMap[i]));
        nMaxDiff = std::max(nMaxDiff, d);
        nDiffering += d > 1;
        nLit += volumeMap[i] != 0;
    }
    std::printf("lightmaps: %zu of %zu colour channels lit, %zu differ by more than 1 (largest difference %d)\n",
                nLit, volumeMap.size() / 4 * 3, nDiffering, nMaxDiff);
    std::vector<double> ratios;
    std::printf("%-6s %22s %22s\n", "run", "light pass ms/frame", "scissored quads ms/frame");
    for (int r = 0; r < kRuns; ++r) {
        const auto [fVolumes, fQuads] = TimeInTurn(
            r, [&] { return RepeatedSeconds([&] { return LightPass(*b, 5); }); },
            [&] { return RepeatedSeconds([&] { return QuadPass(*b, rects, 5); }); });
        std::printf("%-6d %22.3f %22.3f\n", r, fVolumes * 1000.0, fQuads * 1000.0);
        ratios.push_back(fVolumes / fQuads);
    }
    RatioReporter::PrintMedianRatio("light pass time / scissored quad per light", ratios);
    std::printf("%d point lights of 3 m over a %d x %d G-buffer; volumes the depth range cuts mark their pixels in the stencil first\n",
                kLights, kWidth, kHeight);

    current.Mark(nullptr);
    pEngine->m_hMainDepth = -1;
    pEngine.reset();
    GX::ReleaseLightVolumes();
    GX::ClearLightShaderCache();
    for (int32_t h : {b->hNormal, b->hDepth, b->hLightmap})
        dev.ReleaseResource(h);
    GX::GetDeferredTargets().m_hGBufferNormal = -1;
    b.reset();
    dev.SetShaderCache(nullptr);
    delete &dev;
    GX::g_pRenderDevice = nullptr;
    PLAT::DoneVideo();
    return 0;
}
