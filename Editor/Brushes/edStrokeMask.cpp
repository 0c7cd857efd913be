// The stroke rasteriser: integer distances from each cell's corner to the segment, the integer square root taken only where the squared distance does not decide.
#include "Editor/Brushes/edStrokeMask.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"

namespace EDIT {

TAV::Box StrokeSegmentBox(const TAV::Point& A, const TAV::Point& B, int32_t R)
{
    TAV::Box box;
    box.AddPoint(TAV::Point(A.x + R, A.y + R));
    box.AddPoint(TAV::Point(A.x - R, A.y - R));
    box.AddPoint(TAV::Point(B.x + R, B.y + R));
    box.AddPoint(TAV::Point(B.x - R, B.y - R));
    return box;
}

void StrokeMask(float* pGrid, int32_t nW, int32_t nH, int32_t nCell, const TAV::Point& A, const TAV::Point& B,
                int32_t nInner, int32_t nOuter, StrokeCombineFn pfnCombine)
{
    if (!pGrid || nW <= 0 || nH <= 0 || nCell <= 0 || !pfnCombine)
        return;
    const int64_t R = nOuter;
    const int64_t x0 = std::min<int64_t>(A.x - R, B.x - R) / nCell;
    const int64_t y0 = std::min<int64_t>(A.y - R, B.y - R) / nCell;
    const int64_t x1 = std::max<int64_t>(A.x + R, B.x + R) / nCell;
    const int64_t y1 = std::max<int64_t>(A.y + R, B.y + R) / nCell;
    const int32_t cx0 = int32_t(std::max<int64_t>(x0, 0)), cx1 = int32_t(std::min<int64_t>(x1, nW - 1));
    const int32_t cy0 = int32_t(std::max<int64_t>(y0, 0)), cy1 = int32_t(std::min<int64_t>(y1, nH - 1));
    const TAV::Point a(A.x, A.y), b(B.x, B.y);
    const float fFallOff = float(nOuter - nInner);
    // Below 2^32 the root is the exact floor: a cell whose squared distance is under (inner + 1)^2
    // is inside and one at (outer + 1)^2 or more outside, without the root.
    const auto Square = [](int64_t v) { return v < 0 ? 0 : uint64_t(v) * uint64_t(v); };
    const uint64_t uInside = std::min<uint64_t>(Square(int64_t(nInner) + 1), 1ull << 32);
    const uint64_t uOutside = nInner <= nOuter ? Square(int64_t(nOuter) + 1) : UINT64_MAX;
    // Nearest an end the integer distance is the distance to that end. Where the nearest point
    // lies between the ends, the integer distance rounds it to whole units, less than 1.5 units
    // from the exact one: the exact distance (in doubles, without the integer divisions) decides
    // the cells 2 units or more inside (0 stands for their distance) or outside; the rest take
    // the integer distance itself.
    const int64_t sx = int64_t(b.x) - a.x, sy = int64_t(b.y) - a.y, L = sx * sx + sy * sy;
    const double fInvL = L ? 1.0 / double(L) : 0.0;
    const double fSurelyInside = std::sqrt(double(uInside)) - 2.0;
    const double fSurelyOutside = uOutside == UINT64_MAX ? HUGE_VAL : std::sqrt(double(uOutside)) + 2.0;
    constexpr double fRootExact = 65534.0;  // (d + 2)^2 below 2^32
    for (int32_t cy = cy0; cy <= cy1; ++cy) {
        float* pRow = pGrid + size_t(cy) * size_t(nW);
        const int64_t py = int64_t(cy) * nCell - a.y;
        for (int32_t cx = cx0; cx <= cx1; ++cx) {
            const int64_t px = int64_t(cx) * nCell - a.x, t = px * sx + py * sy;
            uint64_t d2 = 0;
            if (t <= 0) {
                d2 = uint64_t(px * px) + uint64_t(py * py);  // nearest to the start, exactly
            } else if (t > L) {
                d2 = uint64_t((px - sx) * (px - sx)) + uint64_t((py - sy) * (py - sy));  // to the end
            } else {
                const double fD2 = double(px * px + py * py) - double(t) * double(t) * fInvL;
                const double fD = fD2 > 0 ? std::sqrt(fD2) : 0.0;
                if (fD >= fSurelyOutside && fD < fRootExact)
                    continue;
                if (fD >= fSurelyInside)
                    d2 = TAV::DistSegmentToPoint2D2(a, b, TAV::Point(cx * nCell, cy * nCell));
            }
            if (d2 >= uOutside && d2 < (1ull << 32))
                continue;
            const int64_t d = d2 < uInside ? 0 : TAV::Sqrt64(d2);
            float w;
            if (d2 < uInside || d <= nInner)
                w = 1.0f;
            else if (d <= nOuter)
                w = 1.0f - float(d - nInner) / fFallOff;
            else
                continue;
            float& v = pRow[cx];
            pfnCombine(w, v);
            v = std::clamp(v, 0.0f, 1.0f);
        }
    }
}

void MaskFull(float w, float& v)
{
    if (w >= 1.0f)
        v = 1.0f;
}

}  // namespace EDIT
