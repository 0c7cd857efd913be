// The easing curves: integer arithmetic with MulDiv rounding, single precision for the elastic ones.
#include "Tav/Core/crEasing.h"

#include <cmath>

#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTrig.h"

namespace TAV {

namespace {

int32_t M(int32_t a, int32_t b, int32_t c)
{
    return MulDiv(a, b, c);
}

// From d = 32000 on, d·d no longer fits 32 bits and the cube divides twice.
int32_t Cube(int32_t v, int32_t d)
{
    return d >= 32000 ? M(v, M(v, v, d), d) : M(v * v, v, d * d);
}

// Every step is rounded to single precision in this order; the constants fix the curve's shape.
int32_t Elastic(float x, float fScale)
{
    static const float fAmplitudeAngle = float(std::asin(double(1.0f / 1.2f)));
    const float y = (fAmplitudeAngle * 0.4f) * 0.15915963f;
    const float u = ((x - y) * 6.283f) * 2.5f;
    const float p = float(std::pow(2.0, 10.0 * double(x))) * 1.2f;
    const float v = -(std::sin(u) * p) * fScale;
    return int32_t(v);
}

// Bounce over 0 <= x < D; 7.563 and 0.9844 are the curve's own constants.
int32_t Bounce(int32_t x, int32_t D)
{
    const int32_t K = M(7563, D, 1000);
    if (x < M(D, 100, 275))
        return M(x, M(x, K, D), D);
    int32_t p, q, u, w;
    if (x < M(D, 200, 275)) {
        p = 150, q = 275, u = 75, w = 100;
    } else if (x < M(D, 250, 275)) {
        p = 225, q = 275, u = 9375, w = 10000;
    } else {
        p = 2625, q = 2750, u = 9844, w = 10000;
    }
    const int32_t r = x - M(D, p, q);
    return M(r, M(r, K, D), D) + M(D, u, w);
}

}  // namespace

int32_t CalcEasing(uint32_t nKind, int32_t d, int32_t t)
{
    if (t < 1 || t >= d || d < 1)
        return t;
    const int32_t P = d / 2;
    const int32_t Q = d - t;
    const bool bFirstHalf = t < P;
    const int32_t S = bFirstHalf ? 2 * t : 2 * Q;
    switch (nKind) {
    case 0:
        return t;
    case 1:
        return Cube(t, d);
    case 2:
        return d - Cube(Q, d);
    case 3: {
        const int32_t h = Cube(S, d) / 2;
        return bFirstHalf ? h : d - h;
    }
    case 4: {
        const int32_t r = M(t, t, d);
        return M(r, r, d);
    }
    case 5: {
        const int32_t r = M(Q, Q, d);
        return d - M(r, r, d);
    }
    case 6: {
        const int32_t r = M(S, S, d);
        const int32_t h = M(r, r, d) / 2;
        return bFirstHalf ? h : d - h;
    }
    case 7:
        return M(4096 - Sin(M(t, 5400, d) + 5400), d, 4096);
    case 8:
        return M(Sin(M(t, 5400, d)), d, 4096);
    case 9:
        return M(4096 - Sin(M(t, 10800, d) + 5400), d, 8192);
    case 11:
        return d;
    case 12: {
        const int32_t s = M(170158, d, 100000);
        int32_t r = M(t, d + s, d);
        r = M(t, r - s, d);
        return M(t, r, d);
    }
    case 13: {
        const int32_t s = M(170158, d, 100000);
        const int32_t o = M(Q, d + s, d) - s;
        const int32_t v = M(Q, o, d);
        return d - M(Q, v, d);
    }
    case 14: {
        // The overshoot is scaled by the whole duration, not by the half: the curve's shape.
        const int32_t s = M(170158, d, 100000);
        int32_t c = bFirstHalf ? t : Q;
        int32_t r = M(c, P + s, P);
        r = M(c, r - s, P);
        c = M(c, r, P);
        return bFirstHalf ? c : d - c;
    }
    case 15:
        return Elastic(float(t) / float(d) - 1.0f, float(d));
    case 16:
        return d - Elastic(float(Q) / float(d) - 1.0f, float(d));
    case 17: {
        const float fHalf = float(d) / 2.0f;
        const int32_t v = Elastic(float(bFirstHalf ? t : Q) / fHalf - 1.0f, fHalf);
        return bFirstHalf ? v : d - v;
    }
    case 18:
        return d - Bounce(Q, d);
    case 19:
        return Bounce(t, d);
    case 20: {
        const int32_t F = t > P ? t - P : P - t;
        const int32_t G = Bounce(F, P);
        return t > P ? P + G : P - G;
    }
    default:
        return 0;
    }
}

}  // namespace TAV
