// The immediate drawer against plain GL under Xvfb: 200,000 line vertices a frame fed vertex by vertex through GX::ImmDraw and the dynamic ring, and the same vertices uploaded with one glBufferData and drawn with one glDrawArrays, in alternating rounds.
#include "RatioReporter.h"
#include "GLBench.h"

#include <cstdio>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/GL/glEntryPoints.h"
#include "Gx/GL/glRenderDevice.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/GL/glShaderProgram.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Render/gxSettings.h"
#include "Platform/PlatformWindow.h"
#include "support/XvfbDisplay.h"

namespace {

using GX::g_GL;

constexpr int kRuns = 7;
constexpr int kVertices = 200000;
// A batch stays within the ring's default megabyte (16-byte vertices).
constexpr int kBatchVertices = 50000;

// Position (three floats) and packed colour, as the drawer's format 1 lays them out.
const char* const kLineGlsl = R"(
#ifdef VertexShader
in vec3 ATTR0;
in vec4 ATTR4;
out vec4 vColor;
void main() { vColor = ATTR4; gl_Position = vec4(ATTR0, 1.0); }
#endif
#ifdef FragmentShader
in vec4 vColor;
out vec4 FO_COL0;
void main() { FO_COL0 = vColor; }
#endif
)";

struct LineVertex {
    float x, y, z;
    uint32_t uColor;
};

// Each frame feeds every vertex with its colour through the drawer (the program bound by the
// caller, space bit 0, as a caller with its own shader draws).
void DrawerFrames(const std::vector<LineVertex>& vertices, int nFrames)
{
    for (int f = 0; f < nFrames; ++f) {
        for (int nFirst = 0; nFirst < kVertices; nFirst += kBatchVertices) {
            GX::ImmDraw::Begin(GX::ImmDraw::kFormatColor, GX::ImmDraw::kSpaceOwnShader, GX::kPrimLineList);
            for (int i = nFirst; i < nFirst + kBatchVertices; ++i) {
                const LineVertex& v = vertices[size_t(i)];
                GX::ImmDraw::SetColor(v.uColor);
                GX::ImmDraw::Vertex(v.x, v.y, v.z);
            }
            GX::ImmDraw::Flush();
        }
        BENCH::FinishGL();
    }
}

struct RawPeer {
    GLuint uBuffer = 0;
};

// The peer specifies its attributes on the vertex array the device has bound (the device sets
// its own again at its next draw, its vertex input having changed).
void RawFrames(const RawPeer& raw, const std::vector<LineVertex>& vertices, int nFrames)
{
    g_GL.glBindBuffer(GL_ARRAY_BUFFER, raw.uBuffer);
    g_GL.glEnableVertexAttribArray(0);
    g_GL.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex), nullptr);
    g_GL.glEnableVertexAttribArray(4);
    g_GL.glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(LineVertex), reinterpret_cast<const void*>(12));
    for (int f = 0; f < nFrames; ++f) {
        g_GL.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(LineVertex)), vertices.data(),
                          GL_STREAM_DRAW);
        g_GL.glDrawArrays(GL_LINES, 0, kVertices);
        BENCH::FinishGL();
    }
    g_GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace

int main()
{
    TEST::XvfbDisplay display;
    if (!display.IsReady() || !PLAT::CreateGameWindow("immdraw", 64, 64, false, 1, 1)) {
        std::printf("no display\n");
        return 1;
    }
    GX::RenderDevice* pDev = GX::CreateGLRenderDevice();
    GX::g_pRenderDevice = pDev;
    if (!pDev->Init()) {
        std::printf("no OpenGL context\n");
        return 1;
    }
    GX::RenderDevice& dev = *pDev;
    GX::CreateDynamicRing(dev, int32_t(GX::g_nImmediateDrawBuffer.m_nValue));
    GX::ImmDraw::Init();
    GX::ImmDraw::ResetState();

    GX::GLEntryContent content;
    content.m_sText = kLineGlsl;
    const std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
    GX::GLShaderEntry entry;
    GX::ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry);
    TAV::RefPtr<GX::GLShaderProgram> pProgram = new GX::GLShaderProgram;
    pProgram->CreateFromData(&entry, 0);
    GX::RenderTargetDesc desc;
    desc.m_nWidth = desc.m_nHeight = 64;
    desc.m_nFlags = GX::kRTTexture;
    desc.m_nFormat = 3;
    const int32_t hTarget = dev.CreateRenderTarget(&desc);
    dev.SetRenderTarget(0, hTarget);
    pProgram->Bind();

    // Short lines spread over the target in varied colours.
    std::vector<LineVertex> vertices(kVertices);
    for (int i = 0; i < kVertices; ++i) {
        const float x = float(i % 997) / 498.5f - 1.0f, y = float(i % 1009) / 504.5f - 1.0f;
        vertices[size_t(i)] = {x, y, 0.0f, 0xFF000000u | uint32_t(i * 2654435761u >> 8)};
    }

    RawPeer raw;
    g_GL.glGenBuffers(1, &raw.uBuffer);
    DrawerFrames(vertices, 1);
    RawFrames(raw, vertices, 1);

    // Both sides light the same pixels.
    auto LitPixels = [&] {
        std::vector<uint8_t> bgra(64 * 64 * 4);
        dev.ReadTexture(hTarget, 0, 0, 0, 0, 64, 64, 64 * 4, bgra.data());
        int n = 0;
        for (size_t i = 0; i < bgra.size(); i += 4)
            n += (bgra[i] | bgra[i + 1] | bgra[i + 2]) != 0;
        return n;
    };
    dev.ClearColor(-1, 0xFF000000u);
    DrawerFrames(vertices, 1);
    const int nDrawerLit = LitPixels();
    // The device binds its target lazily: a device draw (one line off the target) puts it back
    // after the clear, as the drawer's rounds leave it for the peer's.
    dev.ClearColor(-1, 0xFF000000u);
    GX::ImmDraw::Begin(GX::ImmDraw::kFormatColor, GX::ImmDraw::kSpaceOwnShader, GX::kPrimLineList);
    GX::ImmDraw::Vertex(5.0f, 5.0f, 0.0f);
    GX::ImmDraw::Vertex(6.0f, 6.0f, 0.0f);
    GX::ImmDraw::Flush();
    RawFrames(raw, vertices, 1);
    const int nRawLit = LitPixels();
    std::printf("lit pixels of 4096: drawer %d, plain GL %d\n", nDrawerLit, nRawLit);

    std::vector<double> ratios;
    std::printf("%-6s %20s %20s\n", "run", "drawer vertices/s", "plain GL vertices/s");
    for (int r = 0; r < kRuns; ++r) {
        const auto [fDrawer, fRaw] = TimeInTurn(
            r, [&] { return SecondsPerCall([&](int n) { DrawerFrames(vertices, n); }); },
            [&] { return SecondsPerCall([&](int n) { RawFrames(raw, vertices, n); }); });
        std::printf("%-6d %20.0f %20.0f\n", r, kVertices / fDrawer, kVertices / fRaw);
        ratios.push_back(fDrawer / fRaw);
    }
    RatioReporter::PrintMedianRatio("immediate drawer time / one glBufferData + glDrawArrays", ratios);
    std::printf("the drawer takes each vertex and its colour by call and draws in batches of %d through the ring\n",
                kBatchVertices);

    g_GL.glDeleteBuffers(1, &raw.uBuffer);
    GX::ImmDraw::Release();
    GX::ReleaseDynamicRing();
    dev.ReleaseResource(hTarget);
    pProgram = nullptr;
    delete pDev;
    GX::g_pRenderDevice = nullptr;
    PLAT::DoneVideo();
    return 0;
}
