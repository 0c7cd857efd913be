// Benchmarks of the interface layer: its rebuild of vertices and batches against Dear ImGui's ImDrawList on the same primitives, its atlas packer against stb_rect_pack on the same sizes, and a repack of cached text runs against rendering them afresh.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include "Gx/Render/gxSettings.h"
#include "Gx/UI/gxAtlasPacker.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxStbTrueType.h"
#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxUILText.h"
#include "Gx/UI/gxUILExecutor.h"
#include "Gx/UI/gxUILInterpolation.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUILayer.h"
#include "RatioReporter.h"
#include "support/RecordingRenderDevice.h"

namespace {

constexpr int kItems = 8000;
constexpr int kRounds = 7;
constexpr int kScreenW = 1920, kScreenH = 1080;

// One primitive of the workload: a rectangle, a triangle or an antialiased line, every second
// one under a clip box that cuts it, every fourth under a three-deep interpolation chain.
struct Primitive {
    int kind;  // 0 rectangle, 1 triangle, 2 line
    int x, y;
    // Set for even i, while interpolated is set for i % 4 == 1, which is odd, so no primitive has
    // both. Of eight in a row, numbers 0, 2, 4 and 6 are clipped and 1 and 5 are interpolated.
    bool clipped;
    bool interpolated;
    uint32_t color;
};

// The seed is fixed and the unsigned arithmetic wraps modulo 2^32, so each run of the benchmark
// gets the same primitives. Braced initialisers are evaluated left to right, which fixes the draws
// as x, then y, then colour.
std::vector<Primitive> MakeWorkload()
{
    std::vector<Primitive> out;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // The margin of 60 keeps the shapes, at most 40 wide and 40 high, on the screen: x is at most
    // 1859 and 1859 + 40 = 1899 < 1920, y is at most 1019 and 1019 + 40 = 1059 < 1080.
    for (int i = 0; i < kItems; ++i)
        out.push_back({i % 3, int(next() % (kScreenW - 60)), int(next() % (kScreenH - 60)), i % 2 == 0, i % 4 == 1,
                       0xFF000000u | (next() & 0xFFFFFF)});
    return out;
}

class WorkloadRenderer : public GX::IUILRenderer {
public:
    // Keeps a reference, not a copy, so the vector must outlive the last Record call. In main it
    // is a local declared before the renderer is registered and still alive at UILShutdown.
    explicit WorkloadRenderer(const std::vector<Primitive>& prims) : m_Prims(prims) {}
    void Record() override
    {
        const TAV::Box whole(TAV::Point(0, 0), TAV::Point(kScreenW, kScreenH));
        for (const Primitive& p : m_Prims) {
            // -1 means that no chain was pushed. Otherwise this holds the result of the first push
            // alone, so the single reset at the end of the loop body drops all three links and the
            // next primitive starts without them.
            int32_t nOldTop = -1;
            if (p.interpolated) {
                GX::UILInterpolation move;
                move.type = GX::kIntRect;
                move.start[2] = move.start[3] = 100 * 256;
                move.end[0] = 5 * 256, move.end[2] = move.end[3] = 100 * 256;
                move.duration = 1000;
                nOldTop = GX::UILPushInterpolation(move);
                GX::UILInterpolation fade;
                fade.type = GX::kIntAlpha;
                // Start and end are equal, so this link keeps one value throughout, while the two
                // move links around it change over their duration.
                fade.start[0] = fade.end[0] = 200 * 256;
                GX::UILPushInterpolation(fade);
                GX::UILPushInterpolation(move);
            }
            // Set for each primitive, since there is no pop on this side: without the whole-screen
            // box an unclipped primitive would inherit the cut of the one before. At (100, 200)
            // the clip box is (105, 205) to (125, 225), inside the 40 x 30 rectangle, so the
            // rectangle is cut on all four sides.
            GX::UILSetClipRect(p.clipped ? TAV::Box(TAV::Point(p.x + 5, p.y + 5), TAV::Point(p.x + 25, p.y + 25)) : whole);
            if (p.kind == 0)
                GX::UILDrawSolidRect(TAV::Box(TAV::Point(p.x, p.y), TAV::Point(p.x + 40, p.y + 30)), p.color, 0);
            else if (p.kind == 1)
                GX::UILDrawSolidTriangle(TAV::Point(p.x, p.y), TAV::Point(p.x + 40, p.y + 10), TAV::Point(p.x + 10, p.y + 40),
                                         p.color, 0);
            else
                GX::UILDrawLine(2, TAV::Point(p.x, p.y), TAV::Point(p.x + 40, p.y + 25), p.color, 0);
            if (nOldTop >= 0)
                GX::UILResetInterpolationTop(nOldTop);
        }
    }

private:
    const std::vector<Primitive>& m_Prims;
};

// Repeats only the rebuild, over the items main recorded once beforehand; Record is not called
// from here. The request comes before each build so that every pass asks for the full work again.
double RunEngine()
{
    return SecondsPerCall([](int n) {
        for (int i = 0; i < n; ++i) {
            GX::UILRequestRebuild();
            GX::UILBuildVertices();
        }
    });
}

// Issues the same shapes, colours, line thickness and clip boxes as WorkloadRenderer::Record, but
// emits them as it walks the primitives, so the time includes that walk. The interpolated flag is
// not looked at: those primitives are drawn plainly, and the cost of the chains falls on the
// engine side alone.
double RunPeer(ImDrawList& list, const std::vector<Primitive>& prims)
{
    return SecondsPerCall([&](int n) {
        for (int i = 0; i < n; ++i) {
            // Empties the list but keeps its buffers' memory, so later passes don't pay for
            // growth. The last pass is left in the list, and main prints its vertex and command
            // counts.
            list._ResetForNewFrame();
            list.PushClipRectFullScreen();
            for (const Primitive& p : prims) {
                const float x = float(p.x), y = float(p.y);
                // The false argument replaces the current clip rectangle instead of intersecting
                // with it, as UILSetClipRect is given a complete box on the engine side. Each push
                // needs the matching pop below, or the clip stack would grow with every primitive.
                if (p.clipped)
                    list.PushClipRect(ImVec2(x + 5, y + 5), ImVec2(x + 25, y + 25), false);
                if (p.kind == 0)
                    list.AddRectFilled(ImVec2(x, y), ImVec2(x + 40, y + 30), p.color);
                else if (p.kind == 1)
                    list.AddTriangleFilled(ImVec2(x, y), ImVec2(x + 40, y + 10), ImVec2(x + 10, y + 40), p.color);
                else
                    list.AddLine(ImVec2(x, y), ImVec2(x + 40, y + 25), p.color, 2.0f);
                if (p.clipped)
                    list.PopClipRect();
            }
            list.PopClipRect();
        }
    });
}

// The packer workload: text runs and small images of mixed sizes, about one and a half atlases
// of area in all, so that both packers meet their first refusal well before the end.
constexpr int kPackerInserts = 5000;
constexpr int kAtlasW = 2048, kAtlasH = 1024;

// Every fifth size is a square icon, 1000 in all, and the other 4000 are words 6 to 95 wide and 12
// to 21 high. BenchPacker builds the list once and hands it to both packers, so they face the same
// sizes in the same order.
std::vector<std::pair<int32_t, int32_t>> MakePackerSizes()
{
    std::vector<std::pair<int32_t, int32_t>> out;
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < kPackerInserts; ++i) {
        if (i % 5 == 0) {
            // The shift drops the low bits, which repeat with short periods in a generator of this
            // kind. The remainder is 0 to 56, hence sides of 8 to 64.
            const int32_t side = 8 + int32_t((next() >> 8) % 57);  // icons 8..64
            out.emplace_back(side, side);
        } else {
            out.emplace_back(6 + int32_t((next() >> 8) % 90), 12 + int32_t((next() >> 8) % 10));  // words
        }
    }
    return out;
}

struct PackResult {
    // Time of one complete pass: the reset and all kPackerInserts attempts, refused ones included.
    double fSeconds = 0;
    double fFill = 0;  // share of the atlas filled before the first refusal
};

PackResult RunPacker(GX::AtlasPacker& packer, const std::vector<std::pair<int32_t, int32_t>>& sizes)
{
    PackResult r;
    int64_t nFilled = -1;
    r.fSeconds = SecondsPerCall([&](int n) {
        for (int k = 0; k < n; ++k) {
            packer.Reset();
            int64_t nArea = 0;
            // Inserts go on after the first refusal, because a smaller size may still fit, and
            // they still count towards the time. Only the area placed before that refusal enters
            // the fill, so late small pieces can't hide an early failure.
            bool bRefused = false;
            for (size_t i = 0; i < sizes.size(); ++i) {
                const auto [w, h] = sizes[i];
                if (packer.Insert(w, h, int32_t(i)) >= 0) {
                    if (!bRefused)
                        nArea += int64_t(w) * h;
                } else {
                    bRefused = true;
                }
            }
            nFilled = nArea;
        }
    });
    // The atlas has 2048 * 1024 = 2,097,152 units of area, so 1,572,864 placed before the first
    // refusal gives 0.75.
    r.fFill = double(nFilled) / (double(kAtlasW) * kAtlasH);
    return r;
}

// stb_rect_pack asked one rectangle at a time in the same order, as the cache places them.
PackResult RunStbPacker(const std::vector<std::pair<int32_t, int32_t>>& sizes)
{
    PackResult r;
    // One node per unit of atlas width lets stb_rect_pack work without rounding widths up. The
    // array is allocated outside the timed part and must outlive the context, which points into
    // it.
    std::vector<stbrp_node> nodes(kAtlasW);
    int64_t nFilled = -1;
    r.fSeconds = SecondsPerCall([&](int n) {
        for (int k = 0; k < n; ++k) {
            stbrp_context ctx;
            // Starts every pass from an empty atlas, the counterpart of packer.Reset() in
            // RunPacker.
            stbrp_init_target(&ctx, kAtlasW, kAtlasH, nodes.data(), int(nodes.size()));
            int64_t nArea = 0;
            bool bRefused = false;
            for (size_t i = 0; i < sizes.size(); ++i) {
                stbrp_rect rect{};
                rect.id = int(i);
                rect.w = sizes[i].first;
                rect.h = sizes[i].second;
                // With a single rectangle per call the library's own sorting has nothing to
                // reorder, so it can't gain from knowing later sizes. The context carries the
                // occupied outline from one call to the next.
                stbrp_pack_rects(&ctx, &rect, 1);
                if (rect.was_packed) {
                    if (!bRefused)
                        nArea += int64_t(rect.w) * rect.h;
                } else {
                    bRefused = true;
                }
            }
            nFilled = nArea;
        }
    });
    r.fFill = double(nFilled) / (double(kAtlasW) * kAtlasH);
    return r;
}

void BenchPacker()
{
    const std::vector<std::pair<int32_t, int32_t>> sizes = MakePackerSizes();
    GX::AtlasPacker packer;
    packer.Init(TAV::Box(TAV::Point(0, 0), TAV::Point(kAtlasW, kAtlasH)));
    std::vector<double> timeRatios, fillRatios, engineTimes, peerTimes;
    // Declared outside the loop because the timing lambdas hand back only seconds: the fill is
    // read from here once both have run, and the last round's values are printed at the end.
    PackResult engine, peer;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(
            r, [&] { return (engine = RunPacker(packer, sizes)).fSeconds; },
            [&] { return (peer = RunStbPacker(sizes)).fSeconds; });
        engineTimes.push_back(fEngine);
        peerTimes.push_back(fPeer);
        // Below 1 means AtlasPacker took less time; for the fill ratio after it, above 1 means
        // AtlasPacker placed more before its first refusal.
        timeRatios.push_back(fEngine / fPeer);
        fillRatios.push_back(engine.fFill / peer.fFill);
    }
    std::printf("\n%d inserts of mixed sizes into a %d x %d atlas, median of %d alternating rounds\n", kPackerInserts,
                kAtlasW, kAtlasH, kRounds);
    std::printf("AtlasPacker:      %.2f M inserts/s, %.1f %% filled before the first refusal (%zu nodes)\n",
                double(kPackerInserts) / Median(engineTimes) / 1e6, engine.fFill * 100, packer.Nodes().size());
    std::printf("stbrp_pack_rects: %.2f M inserts/s, %.1f %% filled before the first refusal\n",
                double(kPackerInserts) / Median(peerTimes) / 1e6, peer.fFill * 100);
    PrintMedianRatio("packer time / stbrp_pack_rects", timeRatios);
    PrintMedianRatio("packer fill / stbrp_pack_rects", fillRatios);
}

#ifndef ENGINE_DEJAVU_DIR
#define ENGINE_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu"
#endif

constexpr int kCachedRuns = 2000;

// Draws the words, and one more the atlas has no room for, which forces the repack.
class WordsRenderer : public GX::IUILRenderer {
public:
    // The words are held by reference, so the caller's vector must stay alive and unchanged in
    // place for as long as Record may run.
    WordsRenderer(const std::vector<std::string>& words, int32_t nFont) : m_Words(words), m_nFont(nFont) {}
    void Record() override
    {
        for (const std::string& w : m_Words)
            GX::UILDrawText(w.c_str(), TAV::Point(0, 0), m_nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr);
        GX::UILDrawText(m_sExtra.c_str(), TAV::Point(0, 0), m_nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    }
    // Public so that BenchRepack can change it before each recording; a text not used before has
    // no cached run yet.
    std::string m_sExtra;

private:
    const std::vector<std::string>& m_Words;
    int32_t m_nFont;
};

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The repack of the cached runs (the page filled first, outside the timing) against rendering
// their bitmaps afresh through the face.
void BenchRepack()
{
    std::ifstream in(std::string(ENGINE_DEJAVU_DIR) + "/DejaVuSans.ttf", std::ios::binary);
    // Static because stbtt_fontinfo keeps a pointer into these bytes and does not copy them, so
    // they must outlast the registered font. A file that can't be opened leaves the vector empty,
    // which the next check catches.
    static std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), {});
    auto pInfo = std::make_unique<stbtt_fontinfo>();
    // The order matters: the empty test guards the parser from a null buffer, and the info is
    // moved away only after it has been initialised. Any failure skips this benchmark without
    // ending the program.
    if (font.empty() || !stbtt_InitFont(pInfo.get(), font.data(), 0) || !GX::AddStbFont(std::move(pInfo))) {
        std::printf("repack: DejaVu Sans not found in %s\n", ENGINE_DEJAVU_DIR);
        return;
    }
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    std::vector<std::string> words;
    uint32_t seed = 777;
    for (int i = 0; i < kCachedRuns; ++i) {
        std::string w;
        // The top four bits give 0 to 15, and the remainder by 8 makes lengths of 3 to 10 letters.
        // The index appended after the letters makes every word distinct, so no two of them can
        // share a cached run.
        const int nLength = 3 + int((seed = seed * 1664525u + 1013904223u) >> 28) % 8;
        for (int k = 0; k < nLength; ++k)
            w += char('a' + ((seed = seed * 1664525u + 1013904223u) >> 24) % 26);
        words.push_back(w + std::to_string(i));
    }
    auto* pRenderer = new WordsRenderer(words, nFont);
    GX::UILRegisterRenderer(pRenderer);
    // Prepares a frame with one new text: round 3 draws "extra3" after the usual words. It only
    // records; the caches are updated by the caller, which lets that step be timed alone.
    auto frame = [&](int nRound) {
        pRenderer->m_sExtra = "extra" + std::to_string(nRound);
        GX::UILInvalidate();
        GX::UILRecordFrame();
    };
    frame(-1);
    GX::UILRenderFrame();
    std::vector<double> ratios, engineTimes, peerTimes;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(
            r,
            [&] {
                // Filler squares of falling size use up the packer's free space until not even 2 x
                // 2 fits, so the extra word finds no room and the cache update has to repack. This
                // and the recording stay before the clock starts, and UILRenderFrame comes after
                // it has been read.
                for (int32_t nSide : {64, 8, 2})
                    while (GX::UILGetUIPacker()->Insert(nSide, nSide, 1 << 30) >= 0) {
                    }
                frame(r);
                const auto t0 = std::chrono::steady_clock::now();
                GX::UILUpdateCaches();
                const double fSeconds = Seconds(t0);
                GX::UILRenderFrame();
                return fSeconds;
            },
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                size_t uInk = 0;
                // Renders the entries cached at this moment, whichever side went first in the
                // round. The sizes are summed and passed to DoNotOptimize so that the compiler
                // can't drop the work as unused.
                for (const GX::UILTextEntry& e : GX::UILTextEntries()) {
                    int32_t w = 0, h = 0;
                    uInk += GX::UILRenderTextBitmap(e, w, h).size();
                }
                benchmark::DoNotOptimize(uInk);
                return Seconds(t0);
            });
        engineTimes.push_back(fEngine);
        peerTimes.push_back(fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("\n%d cached text runs of DejaVu Sans 16, median of %d alternating rounds\n", kCachedRuns, kRounds);
    std::printf("repack (blits of kept runs, cleared page): %.2f ms\n", Median(engineTimes) * 1e3);
    std::printf("rendering the runs afresh:                 %.2f ms\n", Median(peerTimes) * 1e3);
    PrintMedianRatio("repack / rendering afresh", ratios);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TEST::RecordingRenderDevice device(kScreenW, kScreenH);
    // The device is set and initialised before UILInit, and at the end UILShutdown runs before the
    // pointer is cleared, so the interface layer has a device throughout its life.
    GX::g_pRenderDevice = &device;
    device.Init();
    GX::UILInit();
    const std::vector<Primitive> prims = MakeWorkload();
    GX::UILRegisterRenderer(new WorkloadRenderer(prims));
    GX::UILInvalidate();
    GX::UILRecordFrame();
    // Evaluated once, as a replay would before its rebuild.
    for (size_t i = 1; i < GX::UILInterpolations().size(); ++i)
        GX::UILEvalInterpolation(GX::UILInterpolations()[i], 500, 0);

    // Filled by hand so that an ImDrawList can be used without an ImGui context. The list keeps a
    // pointer to it, so it is declared first and destroyed last.
    ImDrawListSharedData shared;
    // The centre of the first texel of a 2048 x 1024 texture. No texture is sampled here; the list
    // only writes the coordinate into its vertices.
    shared.TexUvWhitePixel = ImVec2(0.5f / 2048.0f, 0.5f / 1024.0f);
    shared.ClipRectFullscreen = ImVec4(0, 0, float(kScreenW), float(kScreenH));
    shared.InitialFlags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AllowVtxOffset;
    shared.SetCircleTessellationMaxError(0.3f);
    ImDrawList list(&shared);

    std::printf("%d primitives (rectangles, triangles, antialiased lines; half clipped, a quarter under a three-deep "
                "interpolation chain), median of %d alternating rounds\n",
                kItems, kRounds);
    std::vector<double> ratios, engineTimes, peerTimes;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(r, [] { return RunEngine(); }, [&] { return RunPeer(list, prims); });
        engineTimes.push_back(fEngine);
        peerTimes.push_back(fPeer);
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("UILBuildVertices: %.1f M primitives/s (%zu vertices, %zu batches)\n",
                double(kItems) / Median(engineTimes) / 1e6, GX::UILVertices().size(), GX::UILBatches().size());
    std::printf("ImDrawList:       %.1f M primitives/s (%d vertices, %d commands)\n", double(kItems) / Median(peerTimes) / 1e6,
                list.VtxBuffer.Size, list.CmdBuffer.Size);
    PrintMedianRatio("rebuild / ImDrawList", ratios);
    BenchPacker();
    // Must stay after the rebuild rounds and their printed counts, because it registers a second
    // renderer and records new frames, which would change the items being rebuilt.
    BenchRepack();
    GX::UILShutdown();
    GX::g_pRenderDevice = nullptr;
    benchmark::Shutdown();
    return 0;
}
