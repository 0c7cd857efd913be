// The sun-shadow pass on the OpenGL device under Xvfb: 240 casters of 24 triangles (boxes of 2 x 2 x 2 cells a side) over the default four cascades of 2048 x 2048, culled by each cascade's caster volume and drawn by the shadow map renderer through its queue, against raw OpenGL 3.2 drawing the same casters into a depth texture of the same size and format; GPU time (GL_TIME_ELAPSED) and wall time with glFinish, and the maps read back and compared. Then the sun shadow mask of the four cascades over a 1024 x 720 scene depth: the stencil method against the depth method, measured in turn, and their masks compared.
#include "RatioReporter.h"
#include "GLBench.h"
#include "SourceShaderCache.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/GL/glRenderDevice.h"
#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Lighting/gxShadowCascades.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Lighting/gxLightVolume.h"
#include "Gx/Lighting/gxSunShadowMask.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderOp.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxTerrainPatch.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Platform/PlatformWindow.h"
#include "Tav/Core/crTasks.h"
#include "support/SunMaskDepths.h"
#include "support/XvfbDisplay.h"

namespace {

using GX::g_GL;

constexpr int kRuns = 9;
constexpr int kCasters = 200;
constexpr int32_t kMapSize = 2048;
constexpr float kShadowRange = 300.0f;
constexpr GLenum kTimeElapsed = 0x88BF;  // GL_TIME_ELAPSED
constexpr GLenum kQueryResult = 0x8866;  // GL_QUERY_RESULT
constexpr int32_t kScreenWidth = 1024, kScreenHeight = 720;

// A box of 2 x 2 cells a side, 24 triangles, positions as signed shorts decoded by UnpackCoef.
struct CasterMesh {
    std::vector<int16_t> positions;  // x, y, z, w
    std::vector<uint16_t> indices;
};

CasterMesh MakeBox()
{
    CasterMesh m;
    auto Vertex = [&m](float x, float y, float z) {
        for (float f : {x, y, z, 1.0f})
            m.positions.push_back(int16_t(std::lround(f * 32767.0f)));
        return uint16_t(m.positions.size() / 4 - 1);
    };
    // Each face a 3 x 3 grid of vertices over [-1, 1]², 2 x 2 cells of two triangles.
    for (int nAxis = 0; nAxis < 3; ++nAxis)
        for (float fSide : {-1.0f, 1.0f}) {
            uint16_t grid[3][3];
            for (int u = 0; u < 3; ++u)
                for (int v = 0; v < 3; ++v) {
                    float p[3];
                    p[nAxis] = fSide;
                    p[(nAxis + 1) % 3] = float(u - 1);
                    p[(nAxis + 2) % 3] = float(v - 1);
                    grid[u][v] = Vertex(p[0], p[1], p[2]);
                }
            for (int u = 0; u < 2; ++u)
                for (int v = 0; v < 2; ++v)
                    for (uint16_t i : {grid[u][v], grid[u + 1][v], grid[u + 1][v + 1], grid[u][v], grid[u + 1][v + 1],
                                       grid[u][v + 1]})
                        m.indices.push_back(i);
        }
    return m;
}

// One caster: a box placed, turned and scaled by its world matrix.
class CasterOp : public GX::IRenderOp {
public:
    void BindObject(GX::Shader* pShader, float) override
    {
        if (const int32_t h = pShader->GetParameter("World"))
            pShader->m_pProgram->SetConstants(h, m_World.m, 4);
        if (const int32_t h = pShader->GetParameter("UnpackCoef"))
            pShader->m_pProgram->SetConstants(h, m_afUnpack, 1);
    }
    void GetDrawDesc(GX::DrawDesc& out) override { out = m_Desc; }
    TAV::Matrix44 m_World;
    float m_afUnpack[4] = {0.0f, 0.0f, 0.0f, 1.0f / 32767.0f};
    GX::DrawDesc m_Desc;
    float m_afSphere[4] = {};
};

TAV::Matrix44 Mul(const TAV::Matrix44& a, const TAV::Matrix44& b)
{
    TAV::Matrix44 r;
    TAV::Matrix44::Multiply(a, b, r);
    return r;
}

// The raw peer: its own program, buffers, vertex array, depth texture and framebuffer.
struct Peer {
    GLuint uProgram = 0, uVB = 0, uIB = 0, uVAO = 0, uDepth = 0, uFbo = 0;
    GLint nMvp = -1, nUnpack = -1;
};

constexpr const char* kPeerVertex = R"(#version 150
in vec4 ATTR0;
uniform vec4 UnpackCoef;
uniform mat4 WorldLight;
void main()
{
    gl_Position = WorldLight * vec4(ATTR0.xyz * 32767.0 * UnpackCoef.w + UnpackCoef.xyz, 1.0);
}
)";
constexpr const char* kPeerFragment = R"(#version 150
void main() {}
)";

GLuint Compile(GLenum eKind, const char* szText)
{
    const GLuint u = g_GL.glCreateShader(eKind);
    g_GL.glShaderSource(u, 1, &szText, nullptr);
    g_GL.glCompileShader(u);
    return u;
}

Peer MakePeer(const CasterMesh& mesh)
{
    Peer p;
    GLint nDeviceArray = 0;
    g_GL.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &nDeviceArray);
    p.uProgram = g_GL.glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, kPeerVertex), fs = Compile(GL_FRAGMENT_SHADER, kPeerFragment);
    g_GL.glAttachShader(p.uProgram, vs);
    g_GL.glAttachShader(p.uProgram, fs);
    g_GL.glBindAttribLocation(p.uProgram, 0, "ATTR0");
    g_GL.glLinkProgram(p.uProgram);
    GLint nLinked = 0;
    g_GL.glGetProgramiv(p.uProgram, GL_LINK_STATUS, &nLinked);
    if (!nLinked)
        std::printf("the peer's program does not link\n");
    p.nMvp = g_GL.glGetUniformLocation(p.uProgram, "WorldLight");
    p.nUnpack = g_GL.glGetUniformLocation(p.uProgram, "UnpackCoef");
    g_GL.glGenVertexArrays(1, &p.uVAO);
    g_GL.glBindVertexArray(p.uVAO);
    g_GL.glGenBuffers(1, &p.uVB);
    g_GL.glBindBuffer(GL_ARRAY_BUFFER, p.uVB);
    g_GL.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.positions.size() * 2), mesh.positions.data(), GL_STATIC_DRAW);
    g_GL.glGenBuffers(1, &p.uIB);
    g_GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.uIB);
    g_GL.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * 2), mesh.indices.data(), GL_STATIC_DRAW);
    g_GL.glEnableVertexAttribArray(0);
    g_GL.glVertexAttribPointer(0, 4, GL_SHORT, GL_TRUE, 8, nullptr);
    g_GL.glBindVertexArray(GLuint(nDeviceArray));
    g_GL.glGenTextures(1, &p.uDepth);
    g_GL.glBindTexture(GL_TEXTURE_2D, p.uDepth);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g_GL.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, kMapSize, kMapSize, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                      nullptr);
    g_GL.glBindTexture(GL_TEXTURE_2D, 0);
    g_GL.glGenFramebuffers(1, &p.uFbo);
    g_GL.glBindFramebuffer(GL_FRAMEBUFFER, p.uFbo);
    g_GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, p.uDepth, 0);
    g_GL.glDrawBuffer(GL_NONE);
    g_GL.glReadBuffer(GL_NONE);
    g_GL.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return p;
}

struct Bench {
    GX::RenderDevice* pDev = nullptr;
    std::unique_ptr<GX::Engine> pEngine;
    std::unique_ptr<GX::TFrameDescr> pFrame;
    std::unique_ptr<GX::ShadowMapRenderer> pRenderer;
    std::vector<std::unique_ptr<CasterOp>> casters;
    int32_t nCascades = 0;
    // Per cascade: the casters its volume keeps, the light matrices and the scissor (GL rows).
    std::vector<std::vector<int>> kept;
    std::vector<TAV::Matrix44> lightViewProj;
    std::vector<std::array<int32_t, 4>> scissor;
    int nIndices = 0;
    Peer peer;
    int32_t hScreen = -1;  // the main target, at the screen's size
};

// The engine's pass: each cascade's map cleared and its casters drawn by the renderer, as the
// mask pass does before applying it.
void EnginePass(Bench& b)
{
    for (int32_t i = b.nCascades - 1; i >= 0; --i)
        b.pRenderer->RenderShadowMap(0, *b.pFrame->m_apExtraScenes[i], false);
}

void EngineCascade(Bench& b, int32_t i) { b.pRenderer->RenderShadowMap(0, *b.pFrame->m_apExtraScenes[i], false); }

void PeerCascade(Bench& b, int32_t i)
{
    const Peer& p = b.peer;
    // The device keeps its own vertex array, framebuffer and program bound: they come back after.
    GLint nDeviceArray = 0, nDeviceFramebuffer = 0, nDeviceProgram = 0;
    g_GL.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &nDeviceArray);
    g_GL.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &nDeviceFramebuffer);
    g_GL.glGetIntegerv(GL_CURRENT_PROGRAM, &nDeviceProgram);
    g_GL.glBindFramebuffer(GL_FRAMEBUFFER, p.uFbo);
    g_GL.glViewport(0, 0, kMapSize, kMapSize);
    g_GL.glDisable(GL_SCISSOR_TEST);
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glClearDepth(1.0);
    g_GL.glClear(GL_DEPTH_BUFFER_BIT);
    const auto& r = b.scissor[size_t(i)];
    if (r[0] < r[2]) {
        g_GL.glEnable(GL_SCISSOR_TEST);
        g_GL.glScissor(r[0], r[1], r[2] - r[0], r[3] - r[1]);
    }
    g_GL.glEnable(GL_DEPTH_TEST);
    g_GL.glDepthFunc(GL_LEQUAL);
    g_GL.glDisable(GL_CULL_FACE);
    g_GL.glDisable(GL_BLEND);
    g_GL.glDisable(GL_STENCIL_TEST);
    g_GL.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    g_GL.glUseProgram(p.uProgram);
    g_GL.glBindVertexArray(p.uVAO);
    for (int k : b.kept[size_t(i)]) {
        const CasterOp& c = *b.casters[size_t(k)];
        const TAV::Matrix44 m = Mul(c.m_World, b.lightViewProj[size_t(i)]);
        g_GL.glUniformMatrix4fv(p.nMvp, 1, GL_FALSE, m.m);
        g_GL.glUniform4fv(p.nUnpack, 1, c.m_afUnpack);
        g_GL.glDrawElements(GL_TRIANGLES, b.nIndices, GL_UNSIGNED_SHORT, nullptr);
    }
    g_GL.glBindVertexArray(GLuint(nDeviceArray));
    g_GL.glDisable(GL_SCISSOR_TEST);
    g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(nDeviceFramebuffer));
    g_GL.glUseProgram(GLuint(nDeviceProgram));
}

void PeerPass(Bench& b)
{
    for (int32_t i = b.nCascades - 1; i >= 0; --i)
        PeerCascade(b, i);
}

// Seconds of GPU time (GL_TIME_ELAPSED) and of wall time up to glFinish, per pass, over nPasses.
struct Timing {
    double fGpu = 0, fWall = 0;
};

template <class F>
Timing TimePasses(F&& pass, int nPasses)
{
    static const auto pfnBegin = reinterpret_cast<PFNGLBEGINQUERYPROC>(GX::GetGLProc("glBeginQuery"));
    static const auto pfnEnd = reinterpret_cast<PFNGLENDQUERYPROC>(GX::GetGLProc("glEndQuery"));
    GLuint uQuery = 0;
    g_GL.glGenQueries(1, &uQuery);
    BENCH::FinishGL();
    const auto t0 = std::chrono::steady_clock::now();
    pfnBegin(kTimeElapsed, uQuery);
    for (int n = 0; n < nPasses; ++n)
        pass();
    pfnEnd(kTimeElapsed);
    BENCH::FinishGL();
    Timing t;
    t.fWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / nPasses;
    GLuint64 uNs = 0;
    g_GL.glGetQueryObjectui64v(uQuery, kQueryResult, &uNs);
    g_GL.glDeleteQueries(1, &uQuery);
    t.fGpu = double(uNs) * 1e-9 / nPasses;
    return t;
}

// Each cascade drawn by both sides and the 16-bit maps compared: texels that differ, and the
// largest difference.
void CompareMaps(Bench& b)
{
    std::vector<uint16_t> engine(size_t(kMapSize) * kMapSize), peer(engine.size());
    for (int32_t i = 0; i < b.nCascades; ++i) {
        EngineCascade(b, i);
        b.pDev->ReadTexture(b.pRenderer->m_Sun.m_hDepth, 0, 0, 0, 0, kMapSize, kMapSize, kMapSize * 2, engine.data());
        PeerCascade(b, i);
        g_GL.glBindTexture(GL_TEXTURE_2D, b.peer.uDepth);
        g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_GL.glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, peer.data());
        g_GL.glBindTexture(GL_TEXTURE_2D, 0);
        // The two sides multiply the matrices in another order: depths may differ in their last
        // bit, and an edge texel may fall to the other side of a triangle's edge.
        size_t uCovered = 0, uLastBit = 0, uMore = 0;
        for (size_t t = 0; t < engine.size(); ++t) {
            uCovered += engine[t] != 0xFFFF;
            const int d = std::abs(int(engine[t]) - int(peer[t]));
            uLastBit += d == 1;
            uMore += d > 1;
        }
        std::printf("cascade %d: %zu casters, %zu texels covered; %zu differ in the last bit, %zu by more\n", i,
                    b.kept[size_t(i)].size(), uCovered, uLastBit, uMore);
    }
}

// The four cascades' masks, farthest first, as the shadow renderer applies them after their
// maps: the depth method clears "depth_mask" first, as the deferred pass does.
void MaskPass(Bench& b, const GX::FrameConstants& constants, bool bDepthMethod)
{
    GX::RenderDevice& dev = *b.pDev;
    GX::g_nUseDepthMask.m_nValue = bDepthMethod ? 1 : 0;
    if (bDepthMethod) {
        dev.SetRenderTarget(0, GX::GetDeferredTargets().m_hDepthMask);
        dev.ClearDepthStencil(1.0f, -1);
    }
    const TAV::Box viewport(TAV::Point(0, 0), TAV::Point(kScreenWidth, kScreenHeight));
    const GX::ShadowCascades& cascades = GX::GetShadowCascades();
    for (int32_t i = b.nCascades - 1; i >= 0; --i)
        GX::ApplySunCascade(cascades.m_aCascades[i], *b.pFrame->m_apExtraScenes[i], constants, viewport,
                            b.pRenderer->m_Sun.m_hDepth, b.nCascades + 1 - i, float(i + 1) / float(b.nCascades + 1));
}

// The mask's red channel after one method's four cascades, from a lit mask.
std::vector<uint8_t> ReadMask(Bench& b, const GX::FrameConstants& constants, bool bDepthMethod)
{
    GX::RenderDevice& dev = *b.pDev;
    const int32_t hMask = GX::GetWhiteBufferTarget();
    dev.SetRenderTarget(0, hMask);
    dev.ClearColor(-1, 0xFFFF0000u);
    MaskPass(b, constants, bDepthMethod);
    const bool b565 = dev.GetRenderTargetFormat(hMask) == GX::kFormatB5G6R5;
    const size_t uPixels = size_t(kScreenWidth) * kScreenHeight;
    std::vector<uint8_t> raw(uPixels * (b565 ? 2 : 4)), red(uPixels);
    dev.ReadTexture(hMask, 0, 0, 0, 0, kScreenWidth, kScreenHeight, kScreenWidth * (b565 ? 2 : 4), raw.data());
    for (size_t i = 0; i < uPixels; ++i)
        red[i] = b565 ? uint8_t(raw[i * 2 + 1] >> 3) : raw[i * 4 + 2];
    return red;
}

// The stencil method against the depth method over the same scene depth and the last cascade's
// map, in alternating rounds.
void MeasureMasks(Bench& b, const GX::View& view)
{
    GX::RenderDevice& dev = *b.pDev;
    GX::FrameConstants constants;
    TEST::SetSunMaskCamera(constants, view);
    TEST::WriteSunMaskDepth(dev, b.hScreen, b.pEngine->m_hMainDepth, kScreenWidth, kScreenHeight, false, view.m_mProj);
    // A checkered map, so the masks hold shadow to compare.
    int32_t nMap = 0, nMapHeight = 0;
    dev.GetRenderTargetSize(b.pRenderer->m_Sun.m_hDepth, &nMap, &nMapHeight);
    TEST::WriteSunMaskDepth(dev, -1, b.pRenderer->m_Sun.m_hDepth, nMap, nMapHeight, true, view.m_mProj);
    const std::vector<uint8_t> stencil = ReadMask(b, constants, false), depth = ReadMask(b, constants, true);
    size_t uDiffer = 0, uShadowed = 0;
    for (size_t i = 0; i < stencil.size(); ++i) {
        uDiffer += stencil[i] != depth[i];
        uShadowed += stencil[i] < 16;
    }
    std::printf("masks %d x %d: %zu pixels mostly shadowed; %zu differ between the methods (5-bit red)\n", kScreenWidth,
                kScreenHeight, uShadowed, uDiffer);
    std::vector<double> gpuRatios, wallRatios, stencilGpu, depthGpu;
    std::printf("%-6s %16s %16s %16s %16s\n", "run", "stencil GPU ms", "depth GPU ms", "stencil wall ms",
                "depth wall ms");
    for (int r = 0; r < kRuns; ++r) {
        const auto Round = [&](bool bDepthMethod) {
            Timing sum;
            int nCalls = 0;
            while (sum.fWall < 0.3) {
                const Timing t = TimePasses([&] { MaskPass(b, constants, bDepthMethod); }, 2);
                sum.fGpu += t.fGpu, sum.fWall += t.fWall;
                ++nCalls;
            }
            return Timing{sum.fGpu / nCalls, sum.fWall / nCalls};
        };
        Timing s, d;
        TimeInTurn(
            r, [&] { s = Round(false); return s.fWall; }, [&] { d = Round(true); return d.fWall; });
        std::printf("%-6d %16.3f %16.3f %16.3f %16.3f\n", r, s.fGpu * 1e3, d.fGpu * 1e3, s.fWall * 1e3, d.fWall * 1e3);
        gpuRatios.push_back(s.fGpu / d.fGpu);
        wallRatios.push_back(s.fWall / d.fWall);
        stencilGpu.push_back(s.fGpu);
        depthGpu.push_back(d.fGpu);
    }
    std::printf("median GPU ms of the four masks: stencil method %.3f, depth method %.3f\n", Median(stencilGpu) * 1e3,
                Median(depthGpu) * 1e3);
    RatioReporter::PrintMedianRatio("four sun masks GPU time, stencil / depth method", gpuRatios);
    RatioReporter::PrintMedianRatio("four sun masks wall time, stencil / depth method", wallRatios);
}

}  // namespace

int main()
{
    TEST::XvfbDisplay display;
    if (!display.IsReady() || !PLAT::CreateGameWindow("shadow_pass", 64, 64, false, 1, 1)) {
        std::printf("no display\n");
        return 1;
    }
    auto pBench = std::make_unique<Bench>();
    Bench& b = *pBench;
    b.pDev = GX::CreateGLRenderDevice();
    GX::g_pRenderDevice = b.pDev;
    if (!b.pDev->Init()) {
        std::printf("no OpenGL context\n");
        return 1;
    }
    GX::RenderDevice& dev = *b.pDev;
    BENCH::SourceShaderCache cache;
    dev.SetShaderCache(&cache);
    TAV::g_CPUTaskQueue.StartThreads(2);

    // The sample's sun shadows: four cascades of 2048 x 2048 over a 300 m range.
    GX::g_nShadowmap.m_nValue = 1;
    GX::g_nShadowmapSize.m_nValue = kMapSize;
    GX::g_nEnableDeferredShadow.m_nValue = 1;
    GX::TakeOverRenderSwitches();
    GX::InstallLighting();
    b.pEngine = std::make_unique<GX::Engine>();
    GX::Engine& engine = *b.pEngine;
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("main");
    desc.m_nWidth = kScreenWidth, desc.m_nHeight = kScreenHeight, desc.m_nFlags = GX::kRTTexture;
    desc.m_nFormat = GX::kFormatBGRA8;
    const int32_t hMain = b.hScreen = dev.CreateRenderTarget(&desc);
    // The main depth and the depth method's "depth_mask", for the mask passes.
    desc.m_nFlags = GX::kRTDepth | GX::kRTTexture, desc.m_nFormat = GX::kFormatD24S8;
    const int32_t hMainDepth = engine.m_hMainDepth = dev.CreateRenderTarget(&desc);
    const int32_t hDepthMask = GX::GetDeferredTargets().m_hDepthMask = dev.CreateRenderTarget(&desc);
    GX::InitLightVolumes();
    b.pRenderer = std::make_unique<GX::ShadowMapRenderer>();
    b.pRenderer->UpdateTargets(hMain);
    if (b.pRenderer->m_Sun.m_hDepth < 0) {
        std::printf("no shadow map target\n");
        return 1;
    }

    // A camera 25 m up looking down across the casters; the sun from the south-west, high.
    b.pFrame = std::make_unique<GX::TFrameDescr>(nullptr);
    GX::TFrameDescr& frame = *b.pFrame;
    GX::TSceneDescr& main = *frame.m_pMainScene;
    GX::g_RenderFrame.m_nPrepareSlot = GX::g_RenderFrame.m_nDrawSlot = 0;
    engine.m_nBuildParity = engine.m_nRenderParity = 0;
    engine.m_fShadowRange = kShadowRange;
    engine.m_pFrameDescr = engine.m_pFrameToRender = &frame;
    GX::View& view = main.m_View[0];
    view.m_fAspect = 16.0f / 9.0f;
    view.m_fNear = 1.0f;
    view.m_fFar = 1000.0f;
    view.SetFovX(90);
    const TAV::Vec3f eye{0, -40, 25};
    GX::LookAt(eye, {0, 30, 0}, {0, 0, 1}, view.m_Camera);
    view.Update();
    main.m_mView[0] = view.m_mView;
    main.m_mProj[0] = view.m_mProj;
    main.m_afCameraParity[0][0] = eye.x, main.m_afCameraParity[0][1] = eye.y, main.m_afCameraParity[0][2] = eye.z;
    GX::TerrainPatch floor;
    main.m_Patches[0].push_back(floor);
    const TAV::Vec3f toSun = TAV::Vec3f::Normalize({0.4f, -0.3f, 0.8f});
    float* sun = frame.m_aConstants[0].m_aScene[GX::kSvSunDirWorld];
    sun[0] = -toSun.x, sun[1] = -toSun.y, sun[2] = -toSun.z, sun[3] = 0.0f;
    GX::UpdateShadowCascades(view, view.m_mProj, kShadowRange);

    // The casters: one shared box mesh on the device, 240 boxes of 1-6 m over the camera's view.
    const CasterMesh mesh = MakeBox();
    b.nIndices = int(mesh.indices.size());
    const GX::VertexElement element{GX::kUsagePosition, 0, GX::kElemShort4N, 0, 0};
    const int32_t hDecl = dev.CreateVertexDeclaration(1, &element);
    const int32_t hVB = dev.CreateVertexBuffer(int32_t(mesh.positions.size() * 2), 0);
    dev.UpdateBuffer(hVB, 0, 0, 0, mesh.positions.data());
    const int32_t hIB = dev.CreateIndexBuffer(int32_t(mesh.indices.size() * 2), 0);
    dev.UpdateBuffer(hIB, 0, 0, 0, mesh.indices.data());
    GX::ShaderKey key;
    GX::Shader* pShader = cache.GetShader(TAV::StrID("DL_MeshShadow.fx"), &key, true);
    for (int k = 0; k < kCasters; ++k)
        b.casters.push_back(std::make_unique<CasterOp>());
    uint32_t uSeed = 777;
    const auto Next = [&uSeed] {
        uSeed = uSeed * 1664525u + 1013904223u;
        return float(uSeed >> 8) / float(1u << 24);
    };
    for (auto& pCaster : b.casters) {
        CasterOp& c = *pCaster;
        // A third close under the camera, where the first cascades reach, a third nearby, the
        // others out to 250 m.
        const float fRing = Next();
        const float fSpan = fRing < 0.33f ? 15.0f : fRing < 0.67f ? 60.0f : 250.0f;
        const float x = (Next() * 2.0f - 1.0f) * fSpan;
        const float y = fRing < 0.33f ? Next() * 30.0f - 35.0f : Next() * fSpan - (fRing < 0.67f ? 30.0f : 0.0f);
        const float sx = 1.0f + Next() * 5.0f, sy = 1.0f + Next() * 5.0f, sz = 1.0f + Next() * 5.0f, a = Next() * 6.28f;
        const float ca = std::cos(a), sa = std::sin(a);
        c.m_World = TAV::Matrix44::Identity();
        c.m_World(0, 0) = ca * sx, c.m_World(0, 1) = sa * sx;
        c.m_World(1, 0) = -sa * sy, c.m_World(1, 1) = ca * sy;
        c.m_World(2, 2) = sz;
        c.m_World(3, 0) = x, c.m_World(3, 1) = y, c.m_World(3, 2) = sz;
        c.m_afSphere[0] = x, c.m_afSphere[1] = y, c.m_afSphere[2] = sz;
        c.m_afSphere[3] = std::sqrt(sx * sx + sy * sy + sz * sz);
        c.m_apShaders[3] = pShader;
        c.m_auStateWords[0] = 0x1000;  // the shadow pass's word: depth writes, the default test, no culling
        c.m_Desc.m_hVertexBuffer = hVB;
        c.m_Desc.m_hIndexBuffer = hIB;
        c.m_Desc.m_hVertexDecl = hDecl;
        c.m_Desc.m_nStride = 8;
        c.m_Desc.m_nIndexCount = b.nIndices;
    }

    // The renderer's cascade scenes (caster volumes, light cameras, scissors); each scene's
    // queue then takes the casters its caster volume keeps, as the collection does.
    b.pRenderer->BuildCascadeScenes(frame);
    b.nCascades = b.pRenderer->m_anCascadeScenes[0];
    int nDraws = 0;
    for (int32_t i = 0; i < b.nCascades; ++i) {
        GX::TSceneDescr& scene = *frame.m_apExtraScenes[i];
        TAV::WaitForTask(&scene, false);
        GX::PushBatch batch;
        std::vector<int> kept;
        for (int k = 0; k < kCasters; ++k) {
            CasterOp& c = *b.casters[size_t(k)];
            if (scene.m_Frustum[0].TestSphere(c.m_afSphere) == GX::kFrustumOutside)
                continue;
            const float dx = c.m_afSphere[0] - eye.x, dy = c.m_afSphere[1] - eye.y, dz = c.m_afSphere[2] - eye.z;
            GX::RenderQueue::PushOp(&c, *scene.m_pQueue, batch, std::sqrt(dx * dx + dy * dy + dz * dz), 0, 1.0f);
            kept.push_back(k);
        }
        scene.m_pQueue->PushOps(batch);
        nDraws += int(kept.size());
        b.kept.push_back(std::move(kept));
        b.lightViewProj.push_back(Mul(scene.m_mPassA[0], scene.m_mPassB[0]));
        const int32_t* r = b.pRenderer->m_aScissor[i];
        b.scissor.push_back({r[0], kMapSize - r[3], r[2], kMapSize - r[1]});
    }
    b.peer = MakePeer(mesh);
    CompareMaps(b);
    std::vector<double> gpuRatios, wallRatios, engineGpu, peerGpu;
    std::printf("%-6s %16s %16s %16s %16s\n", "run", "engine GPU ms", "peer GPU ms", "engine wall ms", "peer wall ms");
    for (int r = 0; r < kRuns; ++r) {
        const auto Round = [&](auto&& pass) {
            Timing sum;
            int nCalls = 0;
            while (sum.fWall < 0.3) {
                const Timing t = TimePasses(pass, 2);
                sum.fGpu += t.fGpu, sum.fWall += t.fWall;
                ++nCalls;
            }
            return Timing{sum.fGpu / nCalls, sum.fWall / nCalls};
        };
        Timing e, p;
        const auto [fE, fP] = TimeInTurn(
            r, [&] { e = Round([&] { EnginePass(b); }); return e.fWall; },
            [&] { p = Round([&] { PeerPass(b); }); return p.fWall; });
        (void)fE, (void)fP;
        std::printf("%-6d %16.3f %16.3f %16.3f %16.3f\n", r, e.fGpu * 1e3, p.fGpu * 1e3, e.fWall * 1e3, p.fWall * 1e3);
        gpuRatios.push_back(e.fGpu / p.fGpu);
        wallRatios.push_back(e.fWall / p.fWall);
        engineGpu.push_back(e.fGpu);
        peerGpu.push_back(p.fGpu);
    }
    std::printf("%d cascades of %d x %d, %d caster draws of %d triangles (%d triangles)\n", b.nCascades, kMapSize,
                kMapSize, nDraws, b.nIndices / 3, nDraws * b.nIndices / 3);
    std::printf("median GPU ms per pass: engine %.3f, peer %.3f\n", Median(engineGpu) * 1e3, Median(peerGpu) * 1e3);
    RatioReporter::PrintMedianRatio("shadow pass GPU time / raw GL", gpuRatios);
    RatioReporter::PrintMedianRatio("shadow pass wall time / raw GL", wallRatios);
    MeasureMasks(b, view);
    GX::ClearSunShadowShaderCache();
    GX::ReleaseLightVolumes();

    for (GX::TSceneDescr* pScene : frame.m_apExtraScenes)
        TAV::WaitForTask(pScene, false);
    engine.m_pFrameDescr = engine.m_pFrameToRender = nullptr;
    b.pRenderer->ReleaseTargets();
    b.pRenderer.reset();
    b.pFrame.reset();
    b.pEngine.reset();
    GX::GetDeferredTargets().m_hDepthMask = -1;
    for (int32_t h : {hMain, hDecl, hVB, hIB, hMainDepth, hDepthMask})
        dev.ReleaseResource(h);
    TAV::g_CPUTaskQueue.StartThreads(0);
    dev.SetShaderCache(nullptr);
    pBench.reset();
    delete &dev;
    GX::g_pRenderDevice = nullptr;
    PLAT::DoneVideo();
    return 0;
}
