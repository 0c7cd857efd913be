// The trigonometry tables, built from their rules at start-up, and the functions that read them.
#include "Tav/Core/crTrig.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace TAV {

namespace {

struct TrigTableBuilder : TrigTables {
    TrigTableBuilder()
    {
        const double dArcMinute = std::numbers::pi / 10800.0;
        for (int i = 0; i <= 5400; ++i) {
            // The float table is defined by its 8-decimal figures: print and read them back so
            // each entry is the single-precision value nearest to that figure.
            char szFigure[32];
            std::snprintf(szFigure, sizeof szFigure, "%.8f", std::sin(i * dArcMinute));
            aSinF[i] = std::strtof(szFigure, nullptr);
            // From the float value, not the exact sine: entry 4672 must round up to 4005.
            aSin[i] = int16_t(std::floor(4096.0f * aSinF[i] + 0.5f));
        }
        for (int i = 0; i <= 4096; ++i)
            aAsin[i] = int16_t(std::lround(std::asin(i / 4096.0) / dArcMinute));
        for (int i = 0; i < 130; ++i)
            aAtan[i] = uint16_t(std::lround(std::atan(i / 128.0) / dArcMinute));
    }
};

// Static objects elsewhere (movement scratch, queries) may call the trigonometry while they are
// constructed, so the tables are built at the earliest priority, ahead of every ordinary static.
__attribute__((init_priority(101))) const TrigTableBuilder g_Tables;

const int16_t* const S = g_Tables.aSin;
const float* const F = g_Tables.aSinF;

int32_t Reduce(int32_t a)
{
    int32_t r = a % 21600;
    return r < 0 ? r + 21600 : r;
}

// The quadrant table shared by the integer and float forms.
template <typename T>
void SinCosFrom(const T* pTable, int32_t nAngle, T& s, T& c)
{
    const int32_t r = Reduce(nAngle);
    if (r <= 5400) {
        s = pTable[r];
        c = pTable[5400 - r];
    } else if (r < 10800) {
        s = pTable[10800 - r];
        c = -pTable[r - 5400];
    } else if (r <= 16200) {
        const int32_t b = r - 10800;
        s = -pTable[b];
        c = -pTable[5400 - b];
    } else {
        const int32_t b = r - 10800;
        s = -pTable[10800 - b];
        c = pTable[b - 5400];
    }
}

}  // namespace

const TrigTables& g_TrigTables = g_Tables;

int32_t Sin(int32_t nAngle)
{
    const int32_t r = Reduce(nAngle);
    if (r <= 5400)
        return S[r];
    if (r < 10800)
        return S[10800 - r];
    const int32_t b = r - 10800;
    return b <= 5400 ? -S[b] : -S[10800 - b];
}

int32_t Cos(int32_t nAngle)
{
    // Reduced first so that angles near INT_MAX do not overflow when shifted.
    return Sin(Reduce(nAngle) + 5400);
}

void SinCos(int32_t nAngle, int32_t& nSin, int32_t& nCos)
{
    int16_t s, c;
    SinCosFrom<int16_t>(S, nAngle, s, c);
    nSin = s;
    nCos = c;
}

void SinCos64(int32_t nAngle, int64_t& nSin, int64_t& nCos)
{
    int32_t s, c;
    SinCos(nAngle, s, c);
    nSin = s;
    nCos = c;
}

void SinCosF(int32_t nAngle, float& fSin, float& fCos)
{
    SinCosFrom<float>(F, nAngle, fSin, fCos);
}

int32_t Asin(int32_t v)
{
    if (v <= -4096)
        return -5400;
    if (v >= 4096)
        return 5400;
    return v < 0 ? -g_Tables.aAsin[-v] : g_Tables.aAsin[v];
}

int32_t Acos(int32_t v)
{
    return 5400 - Asin(v);
}

int32_t AtanInterp(uint32_t q)
{
    const uint16_t* T = g_Tables.aAtan;
    const uint32_t i = q >> 5, f = q & 31;
    return T[i] + (((int32_t(T[i + 1]) - T[i]) * int32_t(f) + 15) >> 5);
}

int32_t Atan(int32_t r)
{
    const uint32_t m = r < 0 ? 0u - uint32_t(r) : uint32_t(r);
    const int32_t t = m <= 4096 ? AtanInterp(m) : 5400 - AtanInterp((16777216u + m / 2) / m);
    return r < 0 ? -t : t;
}

int32_t Atan2(int32_t y, int32_t x)
{
    if (x == 0 && y == 0)
        return 0;
    const uint32_t ax = x < 0 ? 0u - uint32_t(x) : uint32_t(x);
    const uint32_t ay = y < 0 ? 0u - uint32_t(y) : uint32_t(y);
    const uint32_t m = ax < ay ? ax : ay, M = ax < ay ? ay : ax;
    // 64 bits: m * 4096 wraps 32 bits once m reaches 2^20.
    int32_t t = AtanInterp(uint32_t((uint64_t(m) * 4096u + M / 2) / M));
    if (ay > ax)
        t = 5400 - t;
    if (x < 0)
        t = 10800 - t;
    return y < 0 ? -t : t;
}

int32_t AngleNormalize(int32_t nAngle)
{
    if (nAngle >= 21600 || nAngle <= -21600)
        nAngle %= 21600;
    if (nAngle > 10800)
        return nAngle - 21600;
    if (nAngle < -10799)
        return nAngle + 21600;
    return nAngle;
}

}  // namespace TAV
