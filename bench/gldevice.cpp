// The OpenGL device against raw GL calls under Xvfb on a 1 x 1 target: draws with the full state set before each (mostly unchanged), and state changes, in alternating rounds.
#include "RatioReporter.h"
#include "GLBench.h"

#include <cstdio>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/GL/glRenderDevice.h"
#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/GL/glShaderProgram.h"
#include "Platform/PlatformWindow.h"
#include "support/GLShaderEntries.h"
#include "support/XvfbDisplay.h"

namespace {

using GX::g_GL;

constexpr int kRuns = 7;

// Draws or state iterations between two FinishGL calls. The timed functions count in batches, so
// the rates printed in main multiply by this.
constexpr int kBatch = 1000;

// A handle of -1 means not created yet. main fills the scene, and it releases the handles and the
// program reference before it deletes the device.
struct Scene {
    GX::RenderDevice* pDev = nullptr;
    TAV::RefPtr<GX::GLShaderProgram> pProgram;
    int32_t hTarget = -1, hDecl = -1, hVB = -1, hIB = -1, hTex = -1;
};

// What the device call sequence amounts to on the GL side, set up once for the raw peer.
struct RawState {
    GLuint uProgram = 0, uVB = 0, uIB = 0, uTex = 0;
};

// Sets the same values before every draw, so after the first pass this measures what the device
// spends on state that does not change, plus the draw itself.
void DeviceDraws(Scene& s, int nBatches)
{
    GX::RenderDevice& dev = *s.pDev;
    for (int b = 0; b < nBatches; ++b) {
        for (int i = 0; i < kBatch; ++i) {
            s.pProgram->Bind();
            dev.SetRenderTarget(0, s.hTarget);
            dev.SetDepthState(0, GX::kCmpLessEqual, 0);
            dev.SetStencilState(0, GX::kCmpAlways, 0, 255, 255, GX::kStencilKeep, GX::kStencilKeep, GX::kStencilKeep, 0);
            dev.SetBlendState(1, GX::kBlendSrcAlpha, GX::kBlendInvSrcAlpha, GX::kBlendOpAdd, GX::kBlendColorAndAlpha);
            dev.SetCullMode(GX::kCullNone);
            dev.SetColorWriteMask(0, 15);
            dev.SetScissor(0, nullptr);
            dev.SetTexture(0, s.hTex, GX::kStagePixel);
            dev.SetSamplerFilter(0, GX::kFilterLinearNoMips);
            dev.SetSamplerAddress(0, 0, 0, 0);
            dev.SetVertexDeclaration(s.hDecl);
            dev.SetVertexBuffer(0, s.hVB, 0, sizeof(TEST::ColorVertex));
            dev.SetIndexBuffer(s.hIB, GX::kIndex16);
            dev.DrawIndexed(GX::kPrimTriangleList, 3, 0, 0, 1);
        }
        // Each of the four timed functions ends its batches with this same call, so its cost falls
        // on the device and raw sides alike.
        BENCH::FinishGL();
    }
}

// Binds nothing itself: program, vertex layout, buffers and target are whatever DeviceDraws left
// in GL, so it must run after that function with no state change in between. The null pointer is
// offset 0 in the bound index buffer.
void RawDraws(const RawState&, int nBatches)
{
    for (int b = 0; b < nBatches; ++b) {
        for (int i = 0; i < kBatch; ++i)
            g_GL.glDrawElementsInstancedBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 1, 0);
        BENCH::FinishGL();
    }
}

// The parity of i flips both values on each step, so consecutive calls never repeat a value. As
// kBatch is even, this also holds from the last step of one batch to the first of the next.
void DeviceStateChanges(Scene& s, int nBatches)
{
    GX::RenderDevice& dev = *s.pDev;
    for (int b = 0; b < nBatches; ++b) {
        for (int i = 0; i < kBatch; ++i) {
            dev.SetBlendState(-1, i & 1 ? GX::kBlendOne : GX::kBlendSrcAlpha, -1, -1, GX::kBlendColorAndAlpha);
            dev.SetDepthState(-1, i & 1 ? GX::kCmpLess : GX::kCmpLessEqual, -1);
        }
        BENCH::FinishGL();
    }
}

// Uses the same alternation as DeviceStateChanges, so both end on the same i. The blend source and
// depth function this leaves in GL behind the device's back are therefore the ones the device set
// last.
void RawStateChanges(int nBatches)
{
    for (int b = 0; b < nBatches; ++b) {
        for (int i = 0; i < kBatch; ++i) {
            const GLenum eSource = i & 1 ? GL_ONE : GL_SRC_ALPHA;
            g_GL.glBlendFuncSeparate(eSource, GL_ONE_MINUS_SRC_ALPHA, eSource, GL_ONE_MINUS_SRC_ALPHA);
            g_GL.glDepthFunc(i & 1 ? GL_LESS : GL_LEQUAL);
        }
        BENCH::FinishGL();
    }
}

}  // namespace

int main()
{
    TEST::XvfbDisplay display;
    // The checks short-circuit, so no window is attempted without a display. The window has to
    // exist before the device is created and initialised.
    if (!display.IsReady() || !PLAT::CreateGameWindow("gldevice", 64, 64, false, 1, 1)) {
        std::printf("no display\n");
        return 1;
    }
    Scene s;
    s.pDev = GX::CreateGLRenderDevice();
    GX::g_pRenderDevice = s.pDev;
    if (!s.pDev->Init()) {
        std::printf("no OpenGL context\n");
        return 1;
    }
    GX::RenderDevice& dev = *s.pDev;
    GX::GLEntryContent content;
    content.m_sText = TEST::kColorGlsl;
    // The GLSL text is written to the entry format and read back, because the program is created
    // from a parsed entry rather than from source text.
    const std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
    GX::GLShaderEntry entry;
    GX::ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry);
    s.pProgram = new GX::GLShaderProgram;
    s.pProgram->CreateFromData(&entry, 0);
    GX::RenderTargetDesc desc;
    // A single pixel keeps rasterising and shading negligible, so the times reflect the cost of
    // the calls.
    desc.m_nWidth = desc.m_nHeight = 1;
    desc.m_nFlags = GX::kRTTexture;
    desc.m_nFormat = 3;
    s.hTarget = dev.CreateRenderTarget(&desc);
    // The colour starts at byte 8, right after the position's two 4-byte floats. This has to match
    // TEST::ColorVertex, whose size is the stride in DeviceDraws.
    const GX::VertexElement elements[] = {{GX::kUsagePosition, 0, GX::kElemFloat2, 0, 0},
                                          {GX::kUsageColor0, 0, GX::kElemColor, 8, 0}};
    s.hDecl = dev.CreateVertexDeclaration(2, elements);
    // One oversized triangle covers the whole clip square: its long edge runs along x + y = 2,
    // through the corner (1, 1).
    const TEST::ColorVertex triangle[3] = {{-1, -1, 0xFFFF0000}, {3, -1, 0xFFFF0000}, {-1, 3, 0xFFFF0000}};
    s.hVB = dev.CreateVertexBuffer(sizeof(triangle), 0);
    dev.UpdateBuffer(s.hVB, 0, 0, 0, triangle);
    const uint16_t indices[3] = {0, 1, 2};
    s.hIB = dev.CreateIndexBuffer(sizeof(indices), 0);
    dev.UpdateBuffer(s.hIB, 0, 0, 0, indices);
    s.hTex = dev.CreateTexture(1, 1, 1, 3, 0);

    // One device pass leaves the GL state the raw peer then reuses unchanged.
    DeviceDraws(s, 1);
    RawState raw;

    std::vector<double> drawRatios, stateRatios;
    std::printf("%-6s %16s %16s %18s %18s\n", "run", "device draws/s", "raw draws/s", "device changes/s", "raw changes/s");
    // The order within a round matters. Raw draws directly follow device draws to inherit their GL
    // state, and the state changes come last because they disturb it.
    for (int r = 0; r < kRuns; ++r) {
        DeviceDraws(s, 1);  // the device's state is back for its own rounds
        // The result is seconds per batch: 0.5 ms would print as 1000 / 0.0005, or 2 million draws
        // per second.
        const double fDevice = SecondsPerCall([&](int n) { DeviceDraws(s, n); });
        const double fRaw = SecondsPerCall([&](int n) { RawDraws(raw, n); });
        const double fDeviceChanges = SecondsPerCall([&](int n) { DeviceStateChanges(s, n); });
        const double fRawChanges = SecondsPerCall([&](int n) { RawStateChanges(n); });
        // Each round of changes sets two states kBatch times.
        std::printf("%-6d %16.0f %16.0f %18.0f %18.0f\n", r, kBatch / fDevice, kBatch / fRaw, 2 * kBatch / fDeviceChanges,
                    2 * kBatch / fRawChanges);
        // Ratios pair the two sides of one round, and the median over the rounds then discards
        // outliers.
        drawRatios.push_back(fDevice / fRaw);
        stateRatios.push_back(fDeviceChanges / fRawChanges);
    }
    RatioReporter::PrintMedianRatio("device draw time / raw GL draw time", drawRatios);
    RatioReporter::PrintMedianRatio("device state-change time / raw GL", stateRatios);
    std::printf("the device sets 15 states before each draw, mostly unchanged; the raw peer sets none\n");

    for (int32_t h : {s.hTarget, s.hDecl, s.hVB, s.hIB, s.hTex})
        dev.ReleaseResource(h);
    // Dropping the reference here lets the program go while the device still exists. The device is
    // deleted next, and the window system is shut down last.
    s.pProgram = nullptr;
    delete s.pDev;
    GX::g_pRenderDevice = nullptr;
    PLAT::DoneVideo();
    return 0;
}
