// The gizmos' per-frame geometry: every handle of the move, rotation and scale gizmos at the
// default sizes (more than one frame needs, as only one gizmo is current), rebuilt in place with
// the editor's mesh builders, against a plain builder that places the same ring points with sine
// and cosine into fresh vectors. Prints the time of one rebuild, which must stay well under a
// millisecond, and the ratio.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Editor/Gizmos/edGizmoMesh.h"
#include "RatioReporter.h"

namespace {

constexpr int kRounds = 7;

using Vec = TAV::Vec3f;

// Holds the engine side's meshes from one rebuild to the next: main keeps a single Frame, and
// Build fills the same lists again on each call.
struct Frame {
    EDIT::GizmoAxisMesh axes[3];
    EDIT::GizmoMesh planeLines[6];
    EDIT::GizmoStripList rings[3];
    EDIT::GizmoStripList bigRing;
    EDIT::GizmoStripList sphere;
    EDIT::GizmoMesh axisLines[3];
    EDIT::GizmoMesh pyramid;
    EDIT::GizmoMesh pyramidEdges[6];
};

// The second axis points along negative y, so both builders must take their directions from this
// table to produce the same layout.
const Vec kUnits[3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
const Vec kZero{0, 0, 0};

// Returns the vertices of all lists, read from their sizes after building. PlainBuild repeats the
// same radii, lengths and segment counts, so a change to one needs the same change in the other,
// or the ratio compares different work.
size_t Build(Frame& f, float s)
{
    size_t n = 0;
    for (int i = 0; i < 3; ++i) {
        EDIT::BuildCylinderStrip(f.axes[i].m_Strip, 0.1f * s, 0.1f * s, kZero, kUnits[i] * (4 * s), 10);
        EDIT::BuildConeFan(f.axes[i].m_Fan, 0.45f * s, kUnits[i] * (4 * s), kUnits[i] * (5 * s), 10);
        // The two lines of pair i start at the ends of axes i and i + 1 and meet at the corner
        // between them, closing a square of side s; for i = 2 the partner wraps round to axis 0.
        EDIT::BuildCylinderStrip(f.planeLines[2 * i], 0.05f * s, 0.05f * s, kUnits[i] * s,
                                 kUnits[i] * s + kUnits[(i + 1) % 3] * s, 10);
        EDIT::BuildCylinderStrip(f.planeLines[2 * i + 1], 0.05f * s, 0.05f * s, kUnits[(i + 1) % 3] * s,
                                 kUnits[i] * s + kUnits[(i + 1) % 3] * s, 10);
        EDIT::BuildTorusStrips(f.rings[i], 5 * s, 0.3f * s, kZero, kUnits[i], 10, 10);
        // Only the length follows the scale here; the radius stays at 0.1 for every s.
        EDIT::BuildCylinderStrip(f.axisLines[i], 0.1f, 0.1f, kZero, kUnits[i] * (2 * s), 10);
        n += f.axes[i].m_Strip.size() + f.axes[i].m_Fan.size() + f.planeLines[2 * i].size() +
             f.planeLines[2 * i + 1].size() + f.axisLines[i].size();
        for (const auto& strip : f.rings[i])
            n += strip.size();
    }
    EDIT::BuildTorusStrips(f.bigRing, 3 * s, 0.3f * s, kZero, {0.3f, 0.4f, 0.5f}, 15, 15);
    EDIT::BuildSphereSections(f.sphere, 4.7f * s, kZero, 20, 30);
    EDIT::BuildPyramid(f.pyramid, 1.5f * s);
    // Pairs of pyramid corners: the first three edges join corners 0 to 2 in a loop, the other
    // three join each of them to corner 3. BuildPyramid has to run first, as the edge tubes read
    // their end points from its result.
    const int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
    for (int e = 0; e < 6; ++e)
        EDIT::BuildCylinderStrip(f.pyramidEdges[e], 0.1f * s, 0.1f * s, f.pyramid[size_t(edges[e][0])],
                                 f.pyramid[size_t(edges[e][1])], 10);
    for (const auto& strip : f.bigRing)
        n += strip.size();
    for (const auto& strip : f.sphere)
        n += strip.size();
    for (const auto& edge : f.pyramidEdges)
        n += edge.size();
    return n + f.pyramid.size();
}

// The peer: the same vertex counts from parametric ring points, each list a new vector.
Vec Ortho(const Vec& d)
{
    // d must have unit length, as the projection below relies on it. The x axis is the starting
    // vector unless d lies close to it; there the remainder would be almost zero and normalising
    // it unstable, so the y axis is taken.
    const Vec u = std::fabs(d.x) < 0.9f ? Vec{1, 0, 0} : Vec{0, 1, 0};
    return Vec::Normalize(u - d * u.Dot(d));
}

std::vector<Vec> PlainTube(float r0, float r1, const Vec& a, const Vec& b, int n)
{
    const Vec d = Vec::Normalize(b - a), u = Ortho(d), v = d.Cross(u);
    std::vector<Vec> out;
    // n + 1 pairs, with k % n bringing the last one back to angle 0, so the strip closes exactly
    // on its first pair. For n = 10 that makes 22 vertices. The ends a and b must differ, or there
    // is no direction to normalise.
    for (int k = 0; k <= n; ++k) {
        const float t = 6.2831855f * float(k % n) / float(n), c = std::cos(t), sn = std::sin(t);
        out.push_back(a + (u * c + v * sn) * r0);
        out.push_back(b + (u * c + v * sn) * r1);
    }
    return out;
}

std::vector<Vec> PlainCone(float r, const Vec& a, const Vec& b, int n)
{
    const Vec d = Vec::Normalize(b - a), u = Ortho(d), v = d.Cross(u);
    // The tip b comes first as the fan's centre, followed by n + 1 ring points round a with the
    // first repeated: 12 vertices for n = 10.
    std::vector<Vec> out{b};
    for (int k = 0; k <= n; ++k) {
        const float t = 6.2831855f * float(k % n) / float(n);
        out.push_back(a + (u * std::cos(t) + v * std::sin(t)) * r);
    }
    return out;
}

std::vector<std::vector<Vec>> PlainTorus(float R, float r, const Vec& normal, int m, int k)
{
    const Vec nrm = Vec::Normalize(normal), u = Ortho(nrm), v = nrm.Cross(u);
    std::vector<std::vector<Vec>> out;
    // Strip i covers the slice of the ring from i / k to (i + 1) / k of a turn, and j runs round
    // the tube, alternating between the slice's two edges. Each strip has 2 * (m + 1) vertices, so
    // m = k = 10 gives 10 strips of 22.
    for (int i = 0; i < k; ++i) {
        std::vector<Vec> strip;
        for (int j = 0; j <= m; ++j)
            for (int side = 0; side < 2; ++side) {
                const float a = 6.2831855f * float(i + side) / float(k), t = 6.2831855f * float(j % m) / float(m);
                const Vec radial = u * std::cos(a) + v * std::sin(a);
                strip.push_back(radial * (R + r * std::cos(t)) + nrm * (r * std::sin(t)));
            }
        out.push_back(std::move(strip));
    }
    return out;
}

size_t PlainBuild(float s)
{
    size_t n = 0;
    for (int i = 0; i < 3; ++i) {
        n += PlainTube(0.1f * s, 0.1f * s, kZero, kUnits[i] * (4 * s), 10).size();
        n += PlainCone(0.45f * s, kUnits[i] * (4 * s), kUnits[i] * (5 * s), 10).size();
        n += PlainTube(0.05f * s, 0.05f * s, kUnits[i] * s, kUnits[i] * s + kUnits[(i + 1) % 3] * s, 10).size();
        n += PlainTube(0.05f * s, 0.05f * s, kUnits[(i + 1) % 3] * s, kUnits[i] * s + kUnits[(i + 1) % 3] * s, 10).size();
        for (const auto& strip : PlainTorus(5 * s, 0.3f * s, kUnits[i], 10, 10))
            n += strip.size();
        n += PlainTube(0.1f, 0.1f, kZero, kUnits[i] * (2 * s), 10).size();
    }
    for (const auto& strip : PlainTorus(3 * s, 0.3f * s, {0.3f, 0.4f, 0.5f}, 15, 15))
        n += strip.size();
    const float R = 4.7f * s;
    // The sphere is 30 tubes of 20 sides stacked along x, each with the sphere's radius at its two
    // ends. For s = 1 the first runs from x = -4.7 (radius 0) to about -4.387 (radius about 1.69).
    // The fmax keeps rounding at the poles from giving sqrt a negative argument.
    for (int e = 0; e < 30; ++e) {
        const float x0 = 2 * R * float(e) / 30 - R, x1 = 2 * R * float(e + 1) / 30 - R;
        n += PlainTube(std::sqrt(std::fmax(R * R - x0 * x0, 0.0f)), std::sqrt(std::fmax(R * R - x1 * x1, 0.0f)),
                       {x0, 0, 0}, {x1, 0, 0}, 20)
                 .size();
    }
    // The base corners lie at distance h from the origin, 120 degrees apart, which makes each base
    // edge h * sqrt(3) = 4.5 * s long.
    const float h = 1.5f * s * std::sqrt(3.0f);
    const Vec p[4] = {{0, h, 0}, {-h * 0.8660254f, -h * 0.5f, 0}, {h * 0.8660254f, -h * 0.5f, 0}, {0, 0, 2.6476f * 1.5f * s}};
    const int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
    for (const auto& e : edges)
        n += PlainTube(0.1f * s, 0.1f * s, p[e[0]], p[e[1]], 10).size();
    // The 4 stands for the corners in p. The total is 2836 at any scale: 3 * 320 for the axes, 480
    // for the big ring, 1260 for the sphere, 132 for the pyramid's edges, and these 4.
    return n + 4;
}

}  // namespace

int main()
{
    Frame frame;
    float fScale = 1.0f;
    size_t nVertices = 0, nPlain = 0;
    // The camera moves a little every frame, so every size changes.
    auto Engine = [&] {
        return RepeatedSeconds([&] {
            // Both sides advance the same scale, by 0.1 % a rebuild, and it returns to 1 after
            // passing 3, about 1,100 rebuilds later. The step comes before t0 and so is not timed.
            fScale = fScale > 3.0f ? 1.0f : fScale * 1.001f;
            const auto t0 = std::chrono::steady_clock::now();
            nVertices = Build(frame, fScale);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
    };
    auto Plain = [&] {
        return RepeatedSeconds([&] {
            fScale = fScale > 3.0f ? 1.0f : fScale * 1.001f;
            const auto t0 = std::chrono::steady_clock::now();
            nPlain = PlainBuild(fScale);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
    };
    std::vector<double> ratios, engineTimes, plainTimes;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        const auto [fEngine, fPlain] = TimeInTurn(nRound, Engine, Plain);
        ratios.push_back(fEngine / fPlain);
        engineTimes.push_back(fEngine);
        plainTimes.push_back(fPlain);
    }
    if (nVertices == 0 || nPlain == 0) {
        std::fprintf(stderr, "editor_gizmo: nothing built\n");
        return 1;
    }
    std::printf("all three gizmos' handles, %zu vertices (plain builder %zu), median of %d rounds: "
                "rebuild %.1f us, plain %.1f us\n",
                nVertices, nPlain, kRounds, Median(engineTimes) * 1e6, Median(plainTimes) * 1e6);
    PrintMedianRatio("gizmo rebuild / plain builder", ratios);
    // The exit code depends on the engine's median alone, which must be below 1e-3 s; the ratio is
    // only printed.
    return Median(engineTimes) < 1e-3 ? 0 : 1;
}
