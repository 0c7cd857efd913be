// The minimap's computations: object records, the objects layer's dirty box, the camera trapezoid, the item transform and the mask remap.
#include "Gx/Terrain/gxMinimap.h"

#include "Orb/World/ViewTypes.h"

#include <algorithm>
#include <cmath>

namespace GX {

namespace {

// Holds the arithmetic behind a minimap, with no device calls and no state kept between calls. One
// group decides what is redrawn: it builds and orders object records and grows or resets the dirty
// box. Another turns the view planes into four corner points and then into the coloured band
// around them; MinimapTrapezoid must fill the corners before MinimapBand reads them, and
// g_aMinimapBandIndices relies on that function's vertex order. The last two functions compute
// placement constants for an item and its mask.
constexpr int32_t kCollectMargin = 10000;
constexpr float kFarSideLimit = 0.4f;
constexpr float kBandWidth = 0.02f;

float Cross(const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; }

}  // namespace

// A custom colour of 0 counts as unset and lets the script colour in, which may itself be 0. When
// the answer is false, out is left untouched.
bool MakeMinimapRecord(int32_t nPriority, const TAV::Point& pos, bool bHasSize, int32_t nSize, uint32_t uCustomColor,
    bool bHasColor, uint32_t uScriptColor, MinimapObject& out)
{
    if (!bHasSize || nSize <= 0)
        return false;
    if (uCustomColor == 0 && !bHasColor)
        return false;
    out.m_nPriority = nPriority;
    out.m_Pos = pos;
    // Integer halving rounds down: size 5 gives 2 and size 1 gives 0.
    out.m_nHalfSize = nSize / 2;
    out.m_uColor = uCustomColor != 0 ? uCustomColor : uScriptColor;
    return true;
}

void SortMinimapObjects(std::vector<MinimapObject>& list)
{
    // Higher priorities come first. The sort is stable, so objects of equal priority keep their
    // relative order and do not swap from one call to the next.
    std::stable_sort(list.begin(), list.end(),
        [](const MinimapObject& a, const MinimapObject& b) { return a.m_nPriority > b.m_nPriority; });
}

void GrowMinimapPending(TAV::Box& pending, const TAV::Box& changed, int32_t nMapWidth, int32_t nMapHeight)
{
    if (changed.IsEmpty())
        return;
    // The margin is added before clipping to the map: a change from 5000 to 12000 on a map 20000
    // wide becomes 0 to 20000.
    TAV::Box e(TAV::Point(std::max(0, changed.min.x - kCollectMargin), std::max(0, changed.min.y - kCollectMargin)),
        TAV::Point(std::min(nMapWidth, changed.max.x + kCollectMargin), std::min(nMapHeight, changed.max.y + kCollectMargin)));
    // An empty box has no meaningful corners to merge with, so it is replaced outright.
    if (pending.IsEmpty()) {
        pending = e;
        return;
    }
    pending.min.x = std::min(pending.min.x, e.min.x);
    pending.min.y = std::min(pending.min.y, e.min.y);
    pending.max.x = std::max(pending.max.x, e.max.x);
    pending.max.y = std::max(pending.max.y, e.max.y);
}

bool MinimapDirtyAfterReset(uint32_t uResetCount, uint32_t& uLastSeen, const TAV::Box& mapBox, TAV::Box& out)
{
    if (uResetCount == uLastSeen)
        return false;
    // The caller owns the last seen count, so several watchers can follow one counter. Any number
    // of resets between two calls yields a single full redraw.
    uLastSeen = uResetCount;
    out = mapBox;
    return true;
}

bool MinimapGroundPoint(const float* A, const float* B, float h, int32_t nMapWidth, int32_t nMapHeight, float out[2])
{
    float XY[2];
    if (nMapWidth <= 0 || nMapHeight <= 0 || !PlanesMeetAtHeight(A, B, h, XY))
        return false;
    // The meeting point is in metres and the map in units of 0.01 metre, hence the 100. Both axes
    // are mirrored: x = 50 on a map 20000 wide gives 1 - 0.25 = 0.75.
    out[0] = 1.0f - 100.0f * XY[0] / float(nMapWidth);
    out[1] = 1.0f - 100.0f * XY[1] / float(nMapHeight);
    return true;
}

bool MinimapTrapezoid(const float planes[][4], float h, int32_t nMapWidth, int32_t nMapHeight, float P[4][2])
{
    // Neighbouring corners share a plane, so the four points go round the outline. Planes 1 to 4
    // are read, so the array needs at least five entries; after a failure P may be partly filled.
    const int pairs[4][2] = {{4, 1}, {4, 2}, {3, 2}, {3, 1}};
    for (int i = 0; i < 4; ++i)
        if (!MinimapGroundPoint(planes[pairs[i][0]], planes[pairs[i][1]], h, nMapWidth, nMapHeight, P[i]))
            return false;
    const float a[2] = {P[1][0] - P[2][0], P[1][1] - P[2][1]};
    const float b[2] = {P[2][0] - P[3][0], P[2][1] - P[3][1]};
    const float c = Cross(a, b);
    const float L = std::sqrt(a[0] * a[0] + a[1] * a[1]);
    // A negative cross product means the outline is turned over, with P1 and P0 on the wrong side
    // of P2 and P3.
    if ((c < 0.0f || L > kFarSideLimit) && L > 0.0f) {
        // One factor serves both sides, so their proportion is kept. A length of 0.8 gives 0.5 and
        // halves them; a turned-over side of length 0.2 gives -2, which flips it and stretches it
        // to 0.4.
        const float s = (c > 0.0f ? kFarSideLimit : -kFarSideLimit) / L;
        for (int k = 0; k < 2; ++k) {
            const float f1 = P[1][k] - P[2][k], f0 = P[0][k] - P[3][k];
            P[1][k] = P[2][k] + s * f1;
            P[0][k] = P[3][k] + s * f0;
        }
    }
    return true;
}

void MinimapBand(const float P[4][2], MinimapBandVertex out[12])
{
    auto normal = [](const float* from, const float* to, float k, float n[2]) {
        const float vx = to[0] - from[0], vy = to[1] - from[1];
        const float rx = -vy, ry = vx;
        const float len = std::sqrt(rx * rx + ry * ry);
        // An edge of zero length gets a zero normal, so its outer vertices fall on the corners
        // instead of dividing by zero.
        n[0] = len > 0.0f ? k * rx / len : 0.0f;
        n[1] = len > 0.0f ? k * ry / len : 0.0f;
    };
    float nF[2], nR[2], nL[2];
    normal(P[2], P[3], kBandWidth, nF);   // rot(P3 − P2)
    normal(P[2], P[1], kBandWidth, nR);   // rot(P1 − P2)
    normal(P[3], P[0], -kBandWidth, nL);  // −rot(P0 − P3)
    auto at = [](const float* p, const float* n, float k) { return std::pair<float, float>(p[0] + k * n[0], p[1] + k * n[1]); };
    struct Src {
        int nCorner;
        const float* pN;
        float k;
        uint32_t uColor;
        // The first four vertices are the corners themselves; the other eight are pushed 0.02
        // outward, two per corner, one for each adjoining edge. The edge from corner 0 to 1
        // borrows the normal of the edge from 2 to 3.
        float u, v;
    } src[12] = {
        {0, nF, 0.0f, 0x00FFFFFFu, 0.05f, 0.95f}, {1, nF, 0.0f, 0x00FFFFFFu, 0.95f, 0.95f},
        {2, nF, 0.0f, 0xFFFFFFFFu, 0.95f, 0.05f}, {3, nF, 0.0f, 0xFFFFFFFFu, 0.05f, 0.05f},
        {0, nF, 1.0f, 0, 0.0f, 1.0f}, {1, nF, 1.0f, 0, 1.0f, 1.0f},
        {1, nR, 1.0f, 0, 1.0f, 1.0f}, {2, nR, 1.0f, 0xFF000000u, 1.0f, 0.0f},
        {2, nF, -1.0f, 0xFF000000u, 1.0f, 0.0f}, {3, nF, -1.0f, 0xFF000000u, 0.0f, 0.0f},
        {3, nL, 1.0f, 0xFF000000u, 0.0f, 0.0f}, {0, nL, 1.0f, 0, 0.0f, 1.0f},
    };
    for (int i = 0; i < 12; ++i) {
        const auto p = at(P[src[i].nCorner], src[i].pN, src[i].k);
        out[i] = {p.first, p.second, src[i].uColor, src[i].u, src[i].v};
    }
}

// Fourteen triangles: two fill the inside, two cover each of the four edges, and one closes the
// wedge at each corner between its two outer vertices.
const uint16_t g_aMinimapBandIndices[42] = {0, 1, 2, 0, 2, 3, 4, 5, 1, 4, 1, 0, 5, 6, 1, 1, 6, 7, 1, 7, 2,
    2, 7, 8, 3, 2, 8, 3, 8, 9, 10, 3, 9, 11, 0, 3, 11, 3, 10, 4, 0, 11};

void MinimapTransform(int32_t nTargetW, int32_t nTargetH, const TAV::Box& B, float fAngle, float afScaleRot[4],
    float afTrans[4])
{
    // Sizes are raised to at least 1 so that an empty target cannot cause a division by zero.
    const float W = float(std::max(1, nTargetW)), H = float(std::max(1, nTargetH));
    const float bw = float(std::max(0, B.max.x - B.min.x)), bh = float(std::max(0, B.max.y - B.min.y));
    // The y scale is negative because target rows count downward while clip space y points up.
    const float sx = bw * 2.0f / W, sy = bh * -2.0f / H;
    const float c = std::cos(fAngle), s = std::sin(fAngle);
    afScaleRot[0] = sx;
    afScaleRot[1] = sy;
    afScaleRot[2] = c;
    afScaleRot[3] = s;
    const float bx = float(B.min.x), by = float(B.min.y);
    // The first term keeps the box's centre in place under rotation and vanishes at angle 0. The
    // first pair is moved by half a pixel, the second is not: for a target 200 wide and a box
    // starting at 50 they give -0.505 and -0.5.
    afTrans[0] = (1.0f - c - s) * sx / 2.0f + (bx - 0.5f) * 2.0f / W - 1.0f;
    afTrans[1] = (s + 1.0f - c) * sy / 2.0f + 1.0f - (by - 0.5f) * 2.0f / H;
    afTrans[2] = (1.0f - c - s) * sx / 2.0f + bx * 2.0f / W - 1.0f;
    afTrans[3] = (s + 1.0f - c) * sy / 2.0f + 1.0f - by * 2.0f / H;
}

void MinimapMaskRemap(bool bHasMask, const TAV::Box& B, const TAV::Box& K, float out[4])
{
    if (!bHasMask) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const float kw = float(std::max(0, K.max.x - K.min.x)), kh = float(std::max(0, K.max.y - K.min.y));
    const float iw = kw > 0.0f ? 1.0f / kw : 0.0f, ih = kh > 0.0f ? 1.0f / kh : 0.0f;
    // Expresses B as an offset and a size in fractions of K. With K from 0 to 200 and B from 50 to
    // 150, that is 0.25 and 0.5; a K without width yields zeros.
    out[0] = float(B.min.x - K.min.x) * iw;
    out[1] = float(B.min.y - K.min.y) * ih;
    out[2] = float(B.max.x - B.min.x) * iw;
    out[3] = float(B.max.y - B.min.y) * ih;
}

}  // namespace GX
