// Sun cascade costs: the layout, caster volumes and caster collection of 20,000 objects for four cascades against a peer that builds each slice's caster volume as the convex hull of the slice above the floor and its copy moved towards the sun (every plane through three of the points that has them all on one side), collecting the same sets, and the base length fit against trying every length.
#include "Gx/Lighting/gxShadowCascades.h"
#include "Gx/Render/gxSettings.h"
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

// What both sides are timed on: one camera, one sun and one list of caster boxes, built once and
// then only read.
struct Scene {
    GX::View view;
    // Each entry is min x, y, z followed by max x, y, z, the order in which TestBox is handed the
    // six floats.
    std::vector<std::array<float, 6>> boxes;
    // Unit vector pointing towards the sun, not along its rays; HullVolume extrudes along it as it
    // stands.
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
    // The fixed seed gives the same boxes on each run, so timings and caster counts can be
    // compared between runs.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-600, 600), size(0.5f, 8);
    for (int i = 0; i < kObjects; ++i) {
        // The shift of 300 puts y between -300 and 900, mostly ahead of a camera that looks along
        // +y. r is half the width and z half the height: x = 10, r = 2, z = 3 spans 8 to 12 in x
        // and 0 to 6 in height, so each box stands on the floor at 0.
        const float x = pos(rng), y = pos(rng) + 300.0f, z = size(rng), r = size(rng);
        s.boxes.push_back({x - r, y - r, 0.0f, x + r, y + r, z * 2.0f});
    }
    s.light = TAV::Vec3f::Normalize({0.4f, -0.3f, 0.8f});
    return s;
}

// The peer's caster volume of a slice: the slice cut at the floor (its corners above it and its
// edges' crossings of it), the same points moved fExtrude towards the light, and every plane
// through three of them that has all the points on one side, plus the floor.
void HullVolume(const GX::ShadowCascade& c, const TAV::Matrix44& a, const TAV::Vec3f& light, float fExtrude,
                float fFloor, GX::Frustum& f)
{
    // The slice's box is given in projected space; the inverse of view times projection takes its
    // corners back to the world.
    TAV::Matrix44 ai;
    TAV::Matrix44::Inverse(a, ai);
    TAV::Vec3f corners[8];
    // The bits of i pick min or max per axis: i = 5 takes max x, min y and max z.
    for (int i = 0; i < 8; ++i) {
        const float t[3] = {(i & 1) ? c.m_vBoxMax[0] : c.m_vBoxMin[0], (i & 2) ? c.m_vBoxMax[1] : c.m_vBoxMin[1],
                            (i & 4) ? c.m_vBoxMax[2] : c.m_vBoxMin[2]};
        float w[4];
        for (int j = 0; j < 4; ++j)
            w[j] = t[0] * ai(0, j) + t[1] * ai(1, j) + t[2] * ai(2, j) + ai(3, j);
        // The projection is a perspective one, so the corner is a world position only after the
        // division by w.
        corners[i] = {w[0] / w[3], w[1] / w[3], w[2] / w[3]};
    }
    std::vector<TAV::Vec3f> pts;
    for (const TAV::Vec3f& p : corners)
        if (p.z >= fFloor)
            pts.push_back(p);
    // Setting a clear bit of i leads to the corner at the other end of an edge, so the 12 edges
    // are each visited once: i = 1 skips bit 1 and pairs with 3 and 5.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1) {
            const int j = i | bit;
            if (j == i)
                continue;
            const TAV::Vec3f& p = corners[i];
            const TAV::Vec3f& q = corners[j];
            // The ends lie on different sides of the floor, so the divisor cannot be zero. With
            // the floor at 0, p.z = -2 and q.z = 6 the crossing is a quarter of the way along.
            if ((p.z < fFloor) != (q.z < fFloor))
                pts.push_back(p + (q - p) * ((fFloor - p.z) / (q.z - p.z)));
        }
    f.m_nPlanes = 0;
    f.m_fSphereRadius = 0.0f;
    f.m_bFromView = 0;
    // Coplanar points yield the same plane from many triples, so near-equal planes are dropped.
    // Once kMaxPlanes is reached further planes are ignored, which can only leave the volume
    // larger.
    const auto Add = [&f](const TAV::Vec3f& n, float d) {
        for (uint32_t k = 0; k < f.m_nPlanes; ++k) {
            const float* q = f.m_Planes[k];
            if (std::fabs(q[0] - n.x) < 1e-4f && std::fabs(q[1] - n.y) < 1e-4f && std::fabs(q[2] - n.z) < 1e-4f &&
                std::fabs(q[3] - d) < 1e-2f)
                return;
        }
        if (f.m_nPlanes < GX::Frustum::kMaxPlanes) {
            float* q = f.m_Planes[f.m_nPlanes++];
            q[0] = n.x, q[1] = n.y, q[2] = n.z, q[3] = d;
        }
    };
    // Inside is the positive side of every plane, here z above the floor. If the slice lies wholly
    // below the floor there are no points, and this is the volume's only plane.
    Add({0.0f, 0.0f, 1.0f}, -fFloor);
    // Taken before the loop, which appends to the same vector and would otherwise never end.
    const size_t nBase = pts.size();
    for (size_t i = 0; i < nBase; ++i)
        pts.push_back(pts[i] + light * fExtrude);
    // Tries every triple against every point: an uncut slice has 8 + 8 points, hence 560 triples.
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = i + 1; j < pts.size(); ++j)
            for (size_t k = j + 1; k < pts.size(); ++k) {
                TAV::Vec3f n = (pts[j] - pts[i]).Cross(pts[k] - pts[i]);
                const float fLen = std::sqrt(n.Length2());
                // Coincident or collinear points span no plane, and their normal could not be
                // normalised.
                if (fLen < 1e-3f)
                    continue;
                n = n * (1.0f / fLen);
                float d = -n.Dot(pts[i]);
                // Points within 0.01 of the plane count for neither side, so rounding does not
                // reject a true face. Points on both sides mean that the plane cuts through the
                // hull.
                int nAbove = 0, nBelow = 0;
                for (const TAV::Vec3f& p : pts) {
                    const float e = n.Dot(p) + d;
                    nAbove += e > 0.01f;
                    nBelow += e < -0.01f;
                }
                if (nAbove && nBelow)
                    continue;
                // Turns the plane so that the hull lies on its positive side, as Add's other
                // planes do.
                if (nBelow)
                    n = n * -1.0f, d = -d;
                Add(n, d);
            }
}

int Collect(const GX::Frustum& f, const Scene& s)
{
    // One bit for each plane, so all are tested: 6 planes give 63. The shift needs fewer than 32
    // planes.
    const uint32_t uFull = (1u << f.m_nPlanes) - 1;
    int n = 0;
    for (const auto& b : s.boxes)
        n += f.TestBox(reinterpret_cast<const float(&)[6]>(b), uFull) != GX::kFrustumOutside;
    return n;
}

// The same test as Collect, but keeping indices in ascending order, so comparing two vectors
// compares the sets.
std::vector<size_t> CollectSet(const GX::Frustum& f, const Scene& s)
{
    const uint32_t uFull = (1u << f.m_nPlanes) - 1;
    std::vector<size_t> out;
    for (size_t i = 0; i < s.boxes.size(); ++i)
        if (f.TestBox(reinterpret_cast<const float(&)[6]>(s.boxes[i]), uFull) != GX::kFrustumOutside)
            out.push_back(i);
    return out;
}

template <class F>
double Seconds(F&& fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A volatile store keeps the compiler from discarding the timed work as unused.
volatile int g_nSink = 0;

void CompareCollection(const Scene& s)
{
    TAV::Matrix44 a;
    TAV::Matrix44::Multiply(s.view.m_mView, s.view.m_mProj, a);
    const float fExtrude = float(GX::g_nShadowFrustumExtrude.m_nValue);
    // Both must collect the same casters: count each cascade's sets.
    GX::g_sShadowCSMCascades.m_bChanged = 1;
    // The peer lays out no cascades itself: it reads those left by the latest update, so this must
    // run before it is timed.
    GX::UpdateShadowCascades(s.view, s.view.m_mProj, 600.0f);
    for (int i = 0; i < GX::GetShadowCascades().m_nCascades; ++i) {
        GX::Frustum fe, fp;
        GX::BuildShadowCasterVolume(s.light, s.view.m_mView, s.view.m_mProj, GX::GetShadowCascades().m_aCascades[i], 0.0f,
                                    fe);
        HullVolume(GX::GetShadowCascades().m_aCascades[i], a, s.light, fExtrude, 0.0f, fp);
        const std::vector<size_t> byEngine = CollectSet(fe, s), byHull = CollectSet(fp, s);
        std::printf("cascade %d: engine %zu casters (%u planes), hull %zu casters (%u planes), %s\n", i, byEngine.size(),
                    fe.m_nPlanes, byHull.size(), fp.m_nPlanes, byEngine == byHull ? "the same set" : "sets DIFFER");
    }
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
                    HullVolume(GX::GetShadowCascades().m_aCascades[i], a, s.light, fExtrude, 0.0f, f);
                    n += Collect(f, s);
                }
                g_nSink = n;
            });
        });
    };
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] = TimeInTurn(r, engine, peer);
        // Both times come from the same round; below 1 the engine is faster.
        ratios.push_back(fEngine / fPeer);
    }
    // Times the engine once more, outside the rounds; 0.002 seconds would print 500.0 sets/s.
    std::printf("four cascades over %d objects: %.1f sets/s\n", kObjects, 1.0 / engine());
    RatioReporter::PrintMedianRatio("caster collection / hull of slice + sun", ratios);
}

// Compares time only: both searches get the same arguments and their results go to g_nSink.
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
    // Must come before CompareCollection, whose cascade layouts are computed from this setting.
    GX::g_sShadowCSMCascades.Set("1,1,1,1");
    const Scene s = MakeScene();
    CompareCollection(s);
    CompareFit();
    return 0;
}
