// Sun cascade costs: the layout, caster volumes and caster collection of 20,000 objects for four cascades against a peer culling with each slice's six planes alone, and the base length fit against trying every length.
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxShadowCascades.h"
#include "RatioReporter.h"

#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kObjects = 20000;
constexpr int kRounds = 7;

struct Scene {
    GX::View view;
    std::vector<std::array<float, 6>> boxes;
    TAV::Vec3f light;
};

Scene MakeScene()
{
    Scene s;
    s.view.m_fAspect = 16.0f / 9.0f;
    s.view.m_fNear = 1.0f;
    s.view.m_fFar = 1000.0f;
    s.view.SetFovX(90);
    GX::LookAt({0, -50, 60}, {0, 150, 0}, {0, 0, 1}, s.view.m_Camera);
    s.view.Update();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-600, 600), size(0.5f, 8);
    for (int i = 0; i < kObjects; ++i) {
        const float x = pos(rng), y = pos(rng) + 300.0f, z = size(rng), r = size(rng);
        s.boxes.push_back({x - r, y - r, 0.0f, x + r, y + r, z * 2.0f});
    }
    s.light = TAV::Vec3f::Normalize({0.4f, -0.3f, 0.8f});
    return s;
}

// The slice's six planes, carried to the world, nothing else.
void SlicePlanes(const GX::ShadowCascade& c, const TAV::Matrix44& a, GX::Frustum& f)
{
    f.m_nPlanes = 0;
    f.m_fSphereRadius = 0.0f;
    const float clip[6][4] = {{-1, 0, 0, c.m_vBoxMax[0]}, {1, 0, 0, -c.m_vBoxMin[0]}, {0, -1, 0, c.m_vBoxMax[1]},
                              {0, 1, 0, -c.m_vBoxMin[1]}, {0, 0, -1, c.m_vBoxMax[2]}, {0, 0, 1, -c.m_vBoxMin[2]}};
    for (const auto& p : clip) {
        float w[4];
        for (int r = 0; r < 4; ++r)
            w[r] = a(r, 0) * p[0] + a(r, 1) * p[1] + a(r, 2) * p[2] + a(r, 3) * p[3];
        const float fLen = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        float* q = f.m_Planes[f.m_nPlanes++];
        for (int r = 0; r < 4; ++r)
            q[r] = fLen > 0 ? w[r] / fLen : 0.0f;
    }
}

int Collect(const GX::Frustum& f, const Scene& s)
{
    const uint32_t uFull = (1u << f.m_nPlanes) - 1;
    int n = 0;
    for (const auto& b : s.boxes)
        n += f.TestBox(reinterpret_cast<const float(&)[6]>(b), uFull) != GX::kFrustumOutside;
    return n;
}

template <class F>
double Seconds(F&& fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

volatile int g_nSink = 0;

void CompareCollection(const Scene& s)
{
    TAV::Matrix44 a;
    TAV::Matrix44::Multiply(s.view.m_mView, s.view.m_mProj, a);
    auto engine = [&] {
        return RepeatedSeconds([&] {
            return Seconds([&] {
                GX::g_sShadowCSMCascades.m_bChanged = 1;  // recompute the layout every time
                GX::UpdateShadowCascades(s.view, s.view.m_mProj, 600.0f);
                int n = 0;
                for (int i = 0; i < GX::GetShadowCascades().m_nCascades; ++i) {
                    GX::Frustum f;
                    GX::BuildShadowCasterVolume(s.light, s.view.m_mView, s.view.m_mProj, GX::GetShadowCascades().m_aCascades[i],
                                                0.0f, f);
                    TAV::Matrix44 v, o;
                    GX::BuildCascadeLightCamera(s.light, {0, 0, 0}, GX::GetShadowCascades().m_aCascades[i].m_fRadius, 100.0f,
                                                1024, v, o);
                    n += Collect(f, s);
                }
                g_nSink = n;
            });
        });
    };
    auto peer = [&] {
        return RepeatedSeconds([&] {
            return Seconds([&] {
                int n = 0;
                for (int i = 0; i < GX::GetShadowCascades().m_nCascades; ++i) {
                    GX::Frustum f;
                    SlicePlanes(GX::GetShadowCascades().m_aCascades[i], a, f);
                    n += Collect(f, s);
                }
                g_nSink = n;
            });
        });
    };
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(r, engine, peer);
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("four cascades over %d objects: %.1f sets/s\n", kObjects, 1.0 / engine());
    RatioReporter::PrintMedianRatio("caster collection / slice planes only", ratios);
}

void CompareFit()
{
    auto fit = [] {
        return RepeatedSeconds([] {
            return Seconds([] { g_nSink = GX::FitCascadeBaseLength(100000.0f, 250, 10, 4); });
        }, 0.05);
    };
    auto brute = [] {
        return RepeatedSeconds([] {
            return Seconds([] { g_nSink = GX::FitCascadeBaseLengthBruteForce(100000.0f, 250, 10, 4); });
        }, 0.05);
    };
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fFit, fBrute] = TimeInTurn(r, fit, brute);
        ratios.push_back(fFit / fBrute);
    }
    RatioReporter::PrintMedianRatio("base length fit / brute force (100000)", ratios);
}

}  // namespace

int main()
{
    GX::g_sShadowCSMCascades.Set("1,1,1,1");
    const Scene s = MakeScene();
    CompareCollection(s);
    CompareFit();
    return 0;
}
