// Frustum culling rates: sphere, box (full mask and a two-level hierarchy's mask chain) and transformed-box tests against a view's six planes and a 28-plane volume, beside a plain double-precision peer.
#include "Orb/World/ViewTypes.h"
#include "RatioReporter.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Must stay a multiple of 8: 1000000 / 8 gives 125000 parents with 8 children each, again 1000000,
// and the printed rate divides by this constant for the hierarchy test too.
constexpr int kVolumes = 1000000;
constexpr int kRounds = 7;

// The arrays are tied by index: transforms[i] goes with boxes[i], and children[i * 8] to
// children[i * 8 + 7] are the octants of boxes[i]. Only the first eighth of the boxes have
// children.
struct Volumes {
    std::vector<std::array<float, 4>> spheres;
    std::vector<std::array<float, 6>> boxes;        // also the parents of the hierarchy
    std::vector<std::array<float, 6>> children;     // eight per parent, its octants
    std::vector<TAV::Matrix44> transforms;          // one per box, about the box's own centre
};

// The generator has a fixed seed, so the same standard library yields the same volumes on every
// run and the outside counts can be compared between runs.
Volumes MakeVolumes()
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-300, 300), size(0.5f, 20), angle(-3.1f, 3.1f);
    Volumes v;
    v.spheres.resize(kVolumes);
    v.boxes.resize(kVolumes);
    v.transforms.resize(kVolumes);
    for (int i = 0; i < kVolumes; ++i) {
        // Height is squeezed to -60..60 while x and y span -300..300, giving a flat world. s
        // serves both as the sphere's radius and as the box's half edge.
        const float x = pos(rng), y = pos(rng), z = pos(rng) * 0.2f, s = size(rng);
        v.spheres[i] = {x, y, z, s};
        v.boxes[i] = {x - s, y - s, z - s, x + s, y + s, z + s};
        TAV::Matrix44 m = TAV::Matrix44::RotationZ(angle(rng));
        TAV::Matrix44::SetTranslation(m, pos(rng), pos(rng), pos(rng) * 0.2f);
        v.transforms[i] = m;
    }
    const int nParents = kVolumes / 8;
    v.children.resize(size_t(nParents) * 8);
    for (int i = 0; i < nParents; ++i) {
        const auto& b = v.boxes[i];
        const float mid[3] = {(b[0] + b[3]) / 2, (b[1] + b[4]) / 2, (b[2] + b[5]) / 2};
        for (int k = 0; k < 8; ++k) {
            auto& c = v.children[size_t(i) * 8 + k];
            for (int a = 0; a < 3; ++a) {
                // Bit a of k picks the upper half on axis a. For k = 5 (binary 101) the child
                // takes the upper half in x, the lower in y and the upper in z, so the eight
                // values of k tile the parent exactly.
                const bool bHigh = (k >> a) & 1;
                c[a] = bHigh ? mid[a] : b[a];
                c[a + 3] = bHigh ? b[a + 3] : mid[a];
            }
        }
    }
    return v;
}

GX::Frustum ViewFrustum()
{
    GX::View view;
    view.m_fAspect = 16.0f / 9.0f;
    view.m_fFar = 400;
    view.SetFovX(90);
    GX::LookAt({0, -50, 40}, {0, 100, 0}, {0, 0, 1}, view.m_Camera);
    view.Update();
    GX::Frustum f;
    f.FromView(view);
    return f;
}

// The view's planes and 22 more, all through a region the volumes often reach.
GX::Frustum ManyPlanes(const GX::Frustum& view)
{
    // Starts as a copy, so the view's own planes stay first, and the loop then fills the array up
    // to kMaxPlanes. The fixed seed repeats the same extra planes.
    GX::Frustum f = view;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1, 1);
    while (f.m_nPlanes < GX::Frustum::kMaxPlanes) {
        const TAV::Vec3f n = TAV::Vec3f::Normalize({u(rng), u(rng), u(rng) * 0.3f});
        float* p = f.m_Planes[f.m_nPlanes++];
        // The offset puts the point (0, 100, 0) 250 units inside each added plane. With n = (0, 1,
        // 0) it is -100 + 250 = 150, so the plane lies at y = -150 and only volumes wholly below
        // that are outside.
        p[0] = n.x, p[1] = n.y, p[2] = n.z, p[3] = -n.Dot({0, 100, 0}) + 250;
    }
    return f;
}

// The peer: every plane, in double precision, without early exit or masks.
struct PlainPeer {
    // Copies the planes and widens them to double, so the products in the tests below are computed
    // in double although the volumes stay float.
    explicit PlainPeer(const GX::Frustum& f)
    {
        for (uint32_t i = 0; i < f.m_nPlanes; ++i)
            planes.push_back({f.m_Planes[i][0], f.m_Planes[i][1], f.m_Planes[i][2], f.m_Planes[i][3]});
    }
    // A sphere is outside once its centre lies behind some plane by more than the radius plus
    // 0.001. At 5 behind, radius 4 gives -5 + 4 + 0.001 < 0, outside; radius 4.9995 gives 0.0005,
    // not outside.
    bool SphereOutside(const std::array<float, 4>& s) const
    {
        bool bOut = false;
        for (const auto& p : planes)
            bOut |= p[0] * s[0] + p[1] * s[1] + p[2] * s[2] + p[3] + s[3] + 0.001 < 0;
        return bOut;
    }
    // Evaluates the plane at the box corner farthest along its normal: the minimum where the
    // component is negative, else the maximum. If that corner is behind, the whole box is. Plane
    // (-1, 0, 0, 10) and x from 12 to 14 give -12 + 10 = -2.
    static double Far(const std::array<double, 4>& p, const std::array<float, 6>& b)
    {
        return p[0] * (p[0] < 0 ? b[0] : b[3]) + p[1] * (p[1] < 0 ? b[1] : b[4]) + p[2] * (p[2] < 0 ? b[2] : b[5]) + p[3];
    }
    // The tolerance leans the other way than in the sphere and transformed-box tests: a far corner
    // only 0.0005 in front of a plane already counts as outside here.
    bool BoxOutside(const std::array<float, 6>& b) const
    {
        bool bOut = false;
        for (const auto& p : planes)
            bOut |= Far(p, b) < 0.001;
        return bOut;
    }
    // Rather than moving eight corners, this brings each plane into the box's space. For a row
    // vector v, (v m) · p equals v · (m p), so Far can work on the untransformed box.
    bool TransformedBoxOutside(const std::array<float, 6>& b, const TAV::Matrix44& m) const
    {
        bool bOut = false;
        for (const auto& p : planes) {
            std::array<double, 4> local;
            for (int i = 0; i < 4; ++i)
                local[i] = m(i, 0) * p[0] + m(i, 1) * p[1] + m(i, 2) * p[2] + m(i, 3) * p[3];
            bOut |= Far(local, b) + 0.001 < 0;
        }
        return bOut;
    }
    std::vector<std::array<double, 4>> planes;
};

template <class F>
double Seconds(F&& fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each test is a pair of loops that return how many volumes are outside. Printing both counts
// shows whether engine and peer agree, and it keeps the loops' results in use.
void Compare(const char* szVolume, const GX::Frustum& f, const Volumes& v)
{
    const PlainPeer peer(f);
    // One bit per plane: 6 planes give 63. Shifting a 32-bit value by 32 is undefined, hence the
    // separate case for 32 planes or more.
    const uint32_t uFull = f.m_nPlanes >= 32 ? ~0u : (1u << f.m_nPlanes) - 1;
    // The std::function call happens once per pass over all the volumes, so its indirection adds
    // nothing to the cost per volume.
    struct Test {
        const char* szName;
        std::function<int()> engine, plain;
    };
    const Test tests[] = {
        {"TestSphere",
         [&] {
             int n = 0;
             for (const auto& s : v.spheres)
                 n += f.TestSphere(reinterpret_cast<const float(&)[4]>(s)) == GX::kFrustumOutside;
             return n;
         },
         [&] {
             int n = 0;
             for (const auto& s : v.spheres)
                 n += peer.SphereOutside(s);
             return n;
         }},
        {"TestBox, full mask",
         [&] {
             int n = 0;
             for (const auto& b : v.boxes)
                 n += f.TestBox(reinterpret_cast<const float(&)[6]>(b), uFull) == GX::kFrustumOutside;
             return n;
         },
         [&] {
             int n = 0;
             for (const auto& b : v.boxes)
                 n += peer.BoxOutside(b);
             return n;
         }},
        {"TestBox, two-level mask chain",
         [&] {
             int n = 0;
             for (size_t i = 0; i < v.children.size() / 8; ++i) {
                 // The parent's result is handed to its children as their plane mask, so the
                 // parent has to be tested first.
                 const uint32_t uMask = f.TestBox(reinterpret_cast<const float(&)[6]>(v.boxes[i]), uFull);
                 // A parent that is outside accounts for its eight children at once, which keeps n
                 // a count of children.
                 if (uMask == GX::kFrustumOutside) {
                     n += 8;
                     continue;
                 }
                 for (int k = 0; k < 8; ++k)
                     n += f.TestBox(reinterpret_cast<const float(&)[6]>(v.children[i * 8 + k]), uMask) == GX::kFrustumOutside;
             }
             return n;
         },
         [&] {
             int n = 0;
             // The peer skips children in the same way but has no mask to pass down, so each child
             // is tested against every plane. A child lies within its parent, so skipping it
             // cannot change the count.
             for (size_t i = 0; i < v.children.size() / 8; ++i) {
                 if (peer.BoxOutside(v.boxes[i])) {
                     n += 8;
                     continue;
                 }
                 for (int k = 0; k < 8; ++k)
                     n += peer.BoxOutside(v.children[i * 8 + k]);
             }
             return n;
         }},
        {"TestTransformedBox",
         [&] {
             int n = 0;
             for (size_t i = 0; i < v.boxes.size(); ++i)
                 n += f.TestTransformedBox(reinterpret_cast<const float(&)[6]>(v.boxes[i]), v.transforms[i]) == GX::kFrustumOutside;
             return n;
         },
         [&] {
             int n = 0;
             for (size_t i = 0; i < v.boxes.size(); ++i)
                 n += peer.TransformedBoxOutside(v.boxes[i], v.transforms[i]);
             return n;
         }},
    };
    for (const Test& t : tests) {
        std::vector<double> engineTimes, ratios;
        int nEngine = 0, nPeer = 0;
        for (int r = 0; r < kRounds; ++r) {
            // Seconds returns only the time, so the counts come out through the captured
            // variables. Each round overwrites them with the result of the same input.
            const auto [fEngine, fPeer] = TimeInTurn(
                r, [&] { return Seconds([&] { nEngine = t.engine(); }); },
                [&] { return Seconds([&] { nPeer = t.plain(); }); });
            engineTimes.push_back(fEngine);
            // The ratio is taken within a round, so a slow spell of the machine that covers both
            // sides largely cancels out.
            ratios.push_back(fEngine / fPeer);
        }
        // The hierarchy's 10^6 volumes are its children (their parents come on top).
        std::printf("%-10s %-30s %7.1f M volumes/s  (%d outside, peer %d)\n", szVolume, t.szName,
                    double(kVolumes) / Median(engineTimes) / 1e6, nEngine, nPeer);
        PrintMedianRatio((std::string(szVolume) + " " + t.szName + " / plain double").c_str(), ratios);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Built once, outside all timing, and shared by both comparisons, so the 6-plane and 28-plane
    // figures refer to the same volumes.
    const Volumes v = MakeVolumes();
    const GX::Frustum view = ViewFrustum();
    std::printf("10^6 random volumes, median of %d alternating rounds; ratios of time (below 1: faster than the peer)\n",
                kRounds);
    Compare("6 planes", view, v);
    Compare("28 planes", ManyPlanes(view), v);
    benchmark::Shutdown();
    return 0;
}
