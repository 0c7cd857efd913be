// The four-lane routines whose rules take more than one instruction.
#include "Orb/Grid/GridLanes.h"

#include <cstring>

namespace ORB {

GridLanes LanesSinEstimate(GridLanes x)
{
    const GridLanes c3 = GridLanes::Splat(-0.166521862f);
    const GridLanes c5 = GridLanes::Splat(0.00819991343f);
    const GridLanes c7 = GridLanes::Splat(-0.000161475939f);
    GridLanes x2 = x * x;
    GridLanes x3 = x2 * x;
    GridLanes x5 = x3 * x2;
    GridLanes x7 = x5 * x2;
    GridLanes t1 = LanesMulAdd(c3, x3, x);
    GridLanes t2 = LanesMulAdd(c5, x5, t1);
    return LanesMulAdd(c7, x7, t2);
}

GridLanes LanesCatmullRom(GridLanes p0, GridLanes p1, GridLanes p2, GridLanes p3, float t)
{
    // The weights are scalars, formed once in single precision. Keep the terms grouped as written:
    // the results depend on their rounding bit for bit, and another grouping rounds differently.
    float t2 = t * t;
    float t3 = t2 * t;
    float w0 = 2.0f * t2 - t3 - t;
    float w1 = 3.0f * t3 - 5.0f * t2 + 2.0f;
    float w2 = 4.0f * t2 - 3.0f * t3 + t;
    float w3 = t3 - t2;
    GridLanes sum = LanesScale(p0, w0) + LanesScale(p1, w1) + LanesScale(p2, w2) + LanesScale(p3, w3);
    return LanesScale(sum, 0.5f);
}

GridLanes LanesRound(GridLanes a)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 mag = _mm_andnot_ps(sign, a.v);
    __m128 small = _mm_cmplt_ps(mag, _mm_set1_ps(8388608.0f));  // false for NaN
    // cvtps rounds to nearest even under the default rounding mode, which the engine never changes.
    __m128 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(a.v));
    rounded = _mm_or_ps(rounded, _mm_and_ps(a.v, sign));
    return LanesSelect(a, {rounded}, {small});
}

uint32_t LanesPackInt8(GridLanes a)
{
    // max(x, lo): a NaN x yields the second operand, lo.
    __m128 c = _mm_min_ps(_mm_max_ps(a.v, _mm_set1_ps(-127.0f)), _mm_set1_ps(127.0f));
    __m128i n = _mm_cvttps_epi32(c);
    n = _mm_packs_epi32(n, n);
    n = _mm_packs_epi16(n, n);
    return uint32_t(_mm_cvtsi128_si32(n));
}

void LanesPackInt16(GridLanes a, int16_t* pOut)
{
    __m128 c = _mm_min_ps(_mm_max_ps(a.v, _mm_set1_ps(-32767.0f)), _mm_set1_ps(32767.0f));
    __m128i n = _mm_cvtps_epi32(c);
    n = _mm_packs_epi32(n, n);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut), n);
}

GridLanes LanesUnpackInt8(uint32_t uWord)
{
    __m128i n = _mm_cvtsi32_si128(int32_t(uWord));
    n = _mm_unpacklo_epi8(n, n);
    n = _mm_unpacklo_epi16(n, n);
    n = _mm_srai_epi32(n, 24);
    return {_mm_cvtepi32_ps(n)};
}

GridLanes LanesUnpackInt16(const int16_t* pCells)
{
    __m128i n = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pCells));
    n = _mm_srai_epi32(_mm_unpacklo_epi16(n, n), 16);
    return {_mm_cvtepi32_ps(n)};
}

}  // namespace ORB
