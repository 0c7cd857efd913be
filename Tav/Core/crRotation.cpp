// Rodrigues rotation, quaternion composition, direction slerp and basis-to-axis conversion in integers.
#include "Tav/Core/crRotation.h"

#include <algorithm>
#include <cstdlib>

#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"

namespace TAV {

namespace {

int32_t Coord(const Point& p, int i)
{
    return i == 0 ? p.x : i == 1 ? p.y : p.z;
}

// Three products summed and divided by 4096. The 32-bit form of small coordinates gives the same
// results, so one 64-bit form serves every range.
int32_t Dot4096(int32_t a, int32_t b, int32_t c, const Point& p)
{
    return int32_t((int64_t(a) * p.x + int64_t(b) * p.y + int64_t(c) * p.z) / 4096);
}

// p divided by a power of two, truncating toward zero, so that no coordinate (z only when valid)
// exceeds 2^14 in magnitude: its squared length, and every product of two such, stays far inside
// the ranges AngleBetween computes in. The direction moves by at most 2^-13.
Point Shortened(const Point& p)
{
    int64_t nMax = std::max(std::abs(int64_t(p.x)), std::abs(int64_t(p.y)));
    if (p.HasZ())
        nMax = std::max(nMax, std::abs(int64_t(p.z)));
    int32_t nDiv = 1;
    for (; nMax / nDiv > (1 << 14); nDiv *= 2) {
    }
    return {p.x / nDiv, p.y / nDiv, p.HasZ() ? p.z / nDiv : nInvalidZ};
}

}  // namespace

void RotateAxisSinCos(const Point& a, Point& out, const Point& p, int32_t s, int32_t c)
{
    if (a.x == 0 && a.y == 0) {
        if (a.z < 0)
            s = -s;
        out = {int32_t((int64_t(c) * p.x - int64_t(s) * p.y) / 4096),
               int32_t((int64_t(s) * p.x + int64_t(c) * p.y) / 4096), p.z};
        return;
    }
    // A 2-D axis lies in the ground plane: its z marks no coordinate, and taken as one it would
    // overflow the matrix products.
    const Point n = NormalizeFixed(a.HasZ() ? a : Point(a.x, a.y, 0));
    const int32_t f = 4096 - c;
    auto sym = [f](int32_t u, int32_t v) { return (u * v / 4096) * f / 4096; };
    auto sk = [s](int32_t u) { return s * u / 4096; };
    const int32_t R00 = c + sym(n.x, n.x), R01 = sym(n.x, n.y) - sk(n.z), R02 = sym(n.x, n.z) + sk(n.y);
    const int32_t R10 = sym(n.x, n.y) + sk(n.z), R11 = c + sym(n.y, n.y), R12 = sym(n.y, n.z) - sk(n.x);
    const int32_t R20 = sym(n.x, n.z) - sk(n.y), R21 = sym(n.y, n.z) + sk(n.x), R22 = c + sym(n.z, n.z);
    out = {Dot4096(R00, R01, R02, p), Dot4096(R10, R11, R12, p), Dot4096(R20, R21, R22, p)};
}

void RotateAxisAngle(const Point& axis, int32_t nAngle, const Point& p, Point& out)
{
    int32_t s, c;
    SinCos(nAngle, s, c);
    RotateAxisSinCos(axis, out, p, s, c);
}

void RotateXYSinCos(Point& out, const Point& p, int32_t nSin, int32_t nCos)
{
    auto scale = [](int64_t v) { return int32_t(v >= 0 ? (v + 2048) / 4096 : (v - 2048) / 4096); };
    const int64_t x = p.x, y = p.y;
    out = {scale(x * nCos - y * nSin), scale(x * nSin + y * nCos), p.z};
}

Point RotateXY(const Point& p, int32_t nAngle)
{
    if (nAngle == 0)
        return p;
    int32_t nSin = 0, nCos = 0;
    SinCos(nAngle, nSin, nCos);
    Point out;
    RotateXYSinCos(out, p, nSin, nCos);
    return out;
}

void ComposeRotation(const Point& u, int32_t alpha, int32_t& nOutAngle, Point& outAxis,
                     const Point& v, int32_t beta)
{
    // u, beta: the rotation applied last; v, alpha: the one applied first.
    if (u.x == 0 && u.y == 0 && v.x == 0 && v.y == 0) {
        outAxis = v;
        nOutAngle = (int64_t(u.z) * v.z > 0 ? alpha + beta : alpha - beta) % 21600;
        return;
    }
    if (alpha % 21600 == 0) {
        outAxis = u;
        nOutAngle = beta;
        return;
    }
    if (beta % 21600 == 0) {
        outAxis = v;
        nOutAngle = alpha;
        return;
    }
    const Point m = NormalizeFixed(u), n = NormalizeFixed(v);
    const int32_t e = (m.x * n.x + m.y * n.y + m.z * n.z) / 4096;
    if (e < -4095 || e > 4095) {
        // Parallel axes add; opposite ones subtract, measured about u.
        outAxis = u;
        nOutAngle = (e > 0 ? alpha + beta : beta - alpha) % 21600;
        return;
    }
    int32_t sa, ca, sb, cb;
    SinCos(alpha / 2, sa, ca);
    SinCos(beta / 2, sb, cb);
    const int32_t w = (cb * ca - sb * (e * sa / 4096)) / 4096;
    if (w < -4095 || w > 4095) {
        outAxis = v;
        nOutAngle = 0;
        return;
    }
    const int32_t r = sa * sb / 4096;
    int32_t h = Acos(w);
    const int32_t A = sa * cb / 4096, B = sb * ca / 4096;
    const int32_t X = A * n.x + r * ((m.y * n.z - m.z * n.y) / 4096) + B * m.x;
    const int32_t Y = r * ((m.z * n.x - m.x * n.z) / 4096) + A * n.y + B * m.y;
    const int32_t Z = A * n.z + r * ((m.x * n.y - m.y * n.x) / 4096) + B * m.z;
    if (Z < 0)
        h = -h;  // keeps the resulting axis pointing up
    const int32_t k = Sin(h);
    nOutAngle = 2 * h;
    outAxis = {X / k, Y / k, Z / k};
}

void ComposeRotation16(const Rotation16& r1, const Rotation16& r2, Rotation16& out)
{
    Point axis;
    int32_t nAngle;
    ComposeRotation({r1.x, r1.y, r1.z}, r2.angle, nAngle, axis, {r2.x, r2.y, r2.z}, r1.angle);
    out = {int16_t(axis.x), int16_t(axis.y), int16_t(axis.z), int16_t(nAngle)};
}

void SlerpDir(const Point& vb, const Point& va, Point& out, int32_t t)
{
    const Point zero{0, 0, 0};
    if (va == zero || vb == zero) {
        out = va;
        return;
    }
    const Point na = NormalizeFixed(va), nb = NormalizeFixed(vb);
    const int32_t e = na.x * nb.x + na.y * nb.y + na.z * nb.z;
    if (e / 4096 < -4095 || e / 4096 > 4095) {
        out = vb;
        return;
    }
    const int32_t theta = Acos(e / 4096);
    const int32_t k = Sin(theta);
    const int32_t g = Sin(theta - t * theta / 4096) * 4096 / k;
    const int32_t h = Sin(t * theta / 4096) * 4096 / k;
    out = {(g * na.x + h * nb.x) / 4096, (g * na.y + h * nb.y) / 4096,
           (g * na.z + h * nb.z) / 4096};
}

int32_t AngleBetween(const Point& vb, const Point& va, bool bForce2D)
{
    const uint64_t L1 = Point::Length2(va), L2 = Point::Length2(vb);
    if (L1 == 0 || L2 == 0)
        return 0;
    const bool b3D = !bForce2D && va.HasZ() && vb.HasZ();
    // The designed arithmetic (a 64-bit product of the squared lengths, a 32-bit dot product)
    // holds for offsets of a few ten thousand units; world distances go beyond, where the product
    // wrapped to a zero divisor and the dot to a wrong angle. Such vectors are shortened first:
    // the angle does not depend on their lengths.
    uint64_t uProduct = 0;
    const __int128 nDot = __int128(va.x) * vb.x + __int128(va.y) * vb.y + (b3D ? __int128(va.z) * vb.z : 0);
    if (__builtin_mul_overflow(L1, L2, &uProduct) || Sqrt64(uProduct) > uint32_t(INT32_MAX) || nDot < INT32_MIN ||
        nDot > INT32_MAX)
        return AngleBetween(Shortened(vb), Shortened(va), bForce2D);
    const uint32_t R = Sqrt64(uProduct);
    return Acos(MulDiv(4096, int32_t(nDot), int32_t(R)));
}

void OrientationToAxisAngle(const Point* pAxisX, const Point* pAxisY, const Point* pAxisZ,
                            int nPrimary, Point& outAxis, int32_t& nOutAngle)
{
    const Point* apAxes[3] = {pAxisX, pAxisY, pAxisZ};
    const int a = nPrimary;
    int b = (a + 1) % 3, c = (a + 2) % 3;
    if (!apAxes[b])
        std::swap(b, c);
    const bool bCyclic = b == (a + 1) % 3;  // a, b, c in right-handed order
    Point M[3];
    M[a] = *apAxes[a];
    M[a].NormalizeScaled();
    M[b] = *apAxes[b];
    M[b].NormalizeScaled();
    M[c] = NormalizeFixed(bCyclic ? CrossFixed(M[a], M[b]) : CrossFixed(M[b], M[a]));
    M[b] = NormalizeFixed(bCyclic ? CrossFixed(M[c], M[a]) : CrossFixed(M[a], M[c]));

    auto m = [&M](int i, int j) { return Coord(M[i], j); };
    if (m(0, 1) == m(1, 0) && m(0, 2) == m(2, 0) && m(1, 2) == m(2, 1)) {
        const int32_t nTrace = m(0, 0) + m(1, 1) + m(2, 2);
        if (m(0, 1) + m(1, 0) == 0 && m(0, 2) + m(2, 0) == 0 && m(1, 2) + m(2, 1) == 0 &&
            nTrace == 12288) {
            outAxis = {4096, 0, 0};
            nOutAngle = 0;
            return;
        }
        // A half turn: the axis comes from the diagonal, its signs from the pair sums.
        nOutAngle = 10800;
        const int32_t aDiag[3] = {(m(0, 0) + 4096) / 2, (m(1, 1) + 4096) / 2, (m(2, 2) + 4096) / 2};
        const int32_t xy = ((m(0, 1) + m(1, 0)) / 4) * 4096;
        const int32_t xz = ((m(0, 2) + m(2, 0)) / 4) * 4096;
        const int32_t yz = ((m(1, 2) + m(2, 1)) / 4) * 4096;
        int k = 0;
        for (int i = 1; i < 3; ++i)
            if (aDiag[i] > aDiag[k])
                k = i;
        int32_t aAxis[3];
        if (aDiag[k] <= 0) {
            aAxis[0] = aAxis[1] = aAxis[2] = 2896;
            aAxis[k] = 0;
        } else {
            const int32_t nMain = int32_t(Sqrt(uint32_t(aDiag[k]))) * 64;
            const int32_t aPair[3][3] = {{0, xy, xz}, {xy, 0, yz}, {xz, yz, 0}};
            for (int i = 0; i < 3; ++i)
                aAxis[i] = i == k ? nMain : aPair[k][i] / nMain;
        }
        outAxis = {aAxis[0], aAxis[1], aAxis[2]};
        return;
    }
    outAxis = {m(1, 2) - m(2, 1), m(2, 0) - m(0, 2), m(0, 1) - m(1, 0)};
    outAxis.NormalizeScaled();
    nOutAngle = Acos(std::clamp((m(0, 0) + m(1, 1) + m(2, 2) - 4096) / 2, -4096, 4096));
}

}  // namespace TAV
