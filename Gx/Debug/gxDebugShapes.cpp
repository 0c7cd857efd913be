// Debug shape geometry: the vertices of the flat debug circle and the line pieces of the wire debug sphere, ready for the immediate drawer.
#include "Gx/Debug/gxDebugShapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GX {

// Generates plain vertex and parameter lists for debug drawing and does no drawing itself. The
// circle and the sphere append to the caller's vector, so several shapes can share one, but the
// circle is a strip while the sphere is separate point pairs. The spline helper is independent of
// both and returns evenly spaced parameters.
void AppendDebugCircle(const TAV::Vec3f& c, float r, std::vector<TAV::Vec3f>& out)
{
    constexpr int kSegments = 32;
    out.push_back({c.x + r, c.y, c.z});
    for (int i = 1; i < kSegments; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kSegments;
        out.push_back({c.x + r * static_cast<float>(std::cos(a)), c.y + r * static_cast<float>(std::sin(a)), c.z});
    }
    // The start point is repeated exactly instead of computed at 2 pi, where the rounded sine
    // would leave a tiny gap.
    out.push_back({c.x + r, c.y, c.z});
}

void AppendDebugWireSphere(const TAV::Spheref& sphere, int32_t nBands, int32_t nSteps, int32_t nBandFreq, int32_t nStepFreq,
                           std::vector<TAV::Vec3f>& out)
{
    if (nBands <= 0 || nSteps <= 0)
        return;
    // A frequency below 1 would divide by zero; treat it as "every one".
    if (nBandFreq < 1)
        nBandFreq = 1;
    if (nStepFreq < 1)
        nStepFreq = 1;
    const TAV::Vec3f& c = sphere.vCentre;
    const float r = sphere.fRadius;
    const double halfPi = std::numbers::pi / 2.0;
    for (int32_t i = 0; i < nBands; ++i) {
        // Each band spans a0 to a1 in elevation: with nBands 2 the edges lie at 0, 45 and 90
        // degrees. The lower hemisphere mirrors the same angles in z.
        const double a0 = i * halfPi / nBands;
        const double a1 = (i + 1) * halfPi / nBands;
        TAV::Vec3f prevU1{}, prevL1{};
        for (int32_t j = 0; j <= nSteps; ++j) {
            const double g = j * 2.0 * std::numbers::pi / nSteps;
            const float cg = static_cast<float>(std::cos(g)), sg = static_cast<float>(std::sin(g));
            const float ca1 = static_cast<float>(std::cos(a1)), sa1 = static_cast<float>(std::sin(a1));
            const float ca0 = static_cast<float>(std::cos(a0)), sa0 = static_cast<float>(std::sin(a0));
            const TAV::Vec3f u1{c.x + r * ca1 * cg, c.y + r * ca1 * sg, c.z + r * sa1};
            const TAV::Vec3f l1{u1.x, u1.y, c.z - r * sa1};
            const TAV::Vec3f u0{c.x + r * ca0 * cg, c.y + r * ca0 * sg, c.z + r * sa0};
            const TAV::Vec3f l0{u0.x, u0.y, c.z - r * sa0};
            // Step 0 only supplies the previous points for the first ring piece. Step nSteps
            // returns to the same angle, closing the ring and drawing that meridian once.
            if (j >= 1) {
                if (i % nBandFreq == 0) {
                    out.push_back(u1);
                    out.push_back(prevU1);
                    out.push_back(l1);
                    out.push_back(prevL1);
                }
                if (j % nStepFreq == 0) {
                    out.push_back(u1);
                    out.push_back(u0);
                    out.push_back(l1);
                    out.push_back(l0);
                }
            }
            prevU1 = u1;
            prevL1 = l1;
        }
    }
}

std::vector<int32_t> DebugSplineParameters(int32_t nSegments, int32_t nLength)
{
    std::vector<int32_t> params;
    if (nSegments < 0) {
        if (nLength <= 0)
            return params;
        // A length of 1000 gives 10 segments, while 150 gives 1 and is raised to 2.
        nSegments = std::max(nLength / 100, 2);
    }
    if (nSegments == 1) {
        params.push_back(0);
        return params;
    }
    // Five segments give 0, 1024, 2048, 3072 and 4096; zero segments give an empty list. The
    // 64-bit product keeps k * 4096 from overflowing for large counts.
    for (int32_t k = 0; k < nSegments; ++k)
        params.push_back(static_cast<int32_t>(int64_t{k} * 4096 / (nSegments - 1)));
    return params;
}

} // namespace GX
