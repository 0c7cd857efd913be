// A frame's script debug lines on the tests' recording device: 1,000 vectors that scripts added drawn by the frame's debug-shape step, against the same 2,000 vertices fed straight into the immediate drawer in one batch with the same state, in alternating rounds.
#include <cstdio>
#include <vector>

#include "Gx/Debug/gxDebugDraw.h"
#include "Gx/Debug/gxDebugDrawLists.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxDelayedRenderer.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxImmDraw.h"
#include "RatioReporter.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

constexpr int kRounds = 7;
constexpr int kLines = 1000;
constexpr int kFramesPerCall = 20;

struct LineVertex {
    float x, y, z;
    uint32_t uColor;
};

// The engine's side: the step that draws every script debug list (the other lists empty).
void DebugShapeFrames(TEST::RecordingRenderDevice& dev, int nCalls)
{
    for (int i = 0; i < nCalls * kFramesPerCall; ++i) {
        GX::DrawDebugShapes(0);
        dev.ClearCalls();
    }
}

// The peer's frame: the vertices the step would produce, already in renderer units, fed by call
// in one batch with the step's state.
void DirectFrame(const std::vector<LineVertex>& vertices)
{
    GX::ImmDraw::ResetState();
    GX::ImmDraw::SetBlend(true);
    GX::ImmDraw::SetDepthTest(true);
    GX::ImmDraw::Begin(GX::ImmDraw::kFormatColor, 0, GX::kPrimLineList);
    for (const LineVertex& v : vertices) {
        GX::ImmDraw::SetColor(v.uColor);
        GX::ImmDraw::Vertex(v.x, v.y, v.z);
    }
    GX::ImmDraw::Flush();
    GX::ImmDraw::ResetState();
}

void DirectFrames(TEST::RecordingRenderDevice& dev, const std::vector<LineVertex>& vertices, int nCalls)
{
    for (int i = 0; i < nCalls * kFramesPerCall; ++i) {
        DirectFrame(vertices);
        dev.ClearCalls();
    }
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TEST::RecordingRenderDevice dev;
    dev.Init();
    GX::g_pRenderDevice = &dev;
    TEST::FakeShaderCache cache{[](TAV::StrID, const GX::ShaderKey&) {
        return new TEST::FakeShaderProgram({{"DiffuseMap", 1}, {"WorldViewProjection", 4}, {"ZFunc", 1}});
    }};
    dev.SetShaderCache(&cache);
    GX::CreateDynamicRing(dev, 1048576);
    GX::ImmDraw::Init();
    GX::ImmDraw::ResetState();
    GX::DbgClearAll();
    GX::SetDbgVectorOffset(TAV::Point(0, 0, 0));
    GX::DelayedRenderer::Get().Clear(0);

    // Short lines over a 100 m square in varied colours, added as scripts add them (world units).
    std::vector<LineVertex> vertices;
    vertices.reserve(2 * kLines);
    for (int i = 0; i < kLines; ++i) {
        const TAV::Point start((i * 37) % 10000, (i * 91) % 10000, 100 + i % 50);
        const TAV::Point vector(150, -80, 40);
        const uint32_t uColor = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        GX::DbgVectorsRenderable::Get().Add(nullptr, start, vector, uColor);
        vertices.push_back({float(start.x) * 0.01f, float(start.y) * 0.01f, float(start.z) * 0.01f, uColor});
        vertices.push_back({float(start.x + vector.x) * 0.01f, float(start.y + vector.y) * 0.01f,
                            float(start.z + vector.z) * 0.01f, uColor});
    }

    // Both sides hand the device the same bytes.
    GX::DrawDebugShapes(0);
    const size_t uStepCalls = dev.Calls().size();
    dev.ClearCalls();
    DirectFrame(vertices);
    std::printf("device calls of one frame: debug-shape step %zu, direct drawer %zu\n", uStepCalls, dev.Calls().size());
    dev.ClearCalls();

    std::vector<double> ratios, step, direct;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fStep, fDirect] = TimeInTurn(
            r, [&] { return SecondsPerCall([&](int n) { DebugShapeFrames(dev, n); }); },
            [&] { return SecondsPerCall([&](int n) { DirectFrames(dev, vertices, n); }); });
        step.push_back(fStep / kFramesPerCall);
        direct.push_back(fDirect / kFramesPerCall);
        ratios.push_back(fStep / fDirect);
    }
    std::printf("medians of %d alternating rounds: 1,000 debug lines a frame %.1f us, the same 2,000 vertices "
                "fed to the drawer %.1f us\n",
                kRounds, Median(step) * 1e6, Median(direct) * 1e6);
    RatioReporter::PrintMedianRatio("debug-shape step / direct drawer", ratios);

    GX::DbgClearAll();
    GX::ImmDraw::Release();
    GX::ReleaseDynamicRing();
    dev.SetShaderCache(nullptr);
    GX::g_pRenderDevice = nullptr;
    return 0;
}
