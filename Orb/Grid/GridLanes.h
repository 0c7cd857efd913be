// The four-lane single-precision vector of the Float32 grid loops and its exact lane rules.
#pragma once
#include <emmintrin.h>

#include <cstdint>

namespace ORB {

// Four 32-bit lanes, read as floats or as int32. Every operation is the plain SSE2 instruction
// except where its rule is spelled out: those rules (operand order of min/max for NaN and zeros,
// true division, the sine estimate's order) are part of the grid results and must not be
// "optimised". Only the reciprocal estimate may differ between processors.
struct GridLanes {
    __m128 v;

    static GridLanes Zero() { return {_mm_setzero_ps()}; }
    static GridLanes OneInt() { return {_mm_castsi128_ps(_mm_set1_epi32(1))}; }
    static GridLanes One() { return {_mm_set1_ps(1.0f)}; }
    // 2^-23, the single-precision epsilon.
    static GridLanes Epsilon() { return {_mm_set1_ps(1.1920928955078125e-7f)}; }
    static GridLanes Splat(float f) { return {_mm_set1_ps(f)}; }
    static GridLanes SplatLane0(GridLanes a) { return {_mm_shuffle_ps(a.v, a.v, 0)}; }
    static GridLanes Set(float f0, float f1, float f2, float f3) { return {_mm_setr_ps(f0, f1, f2, f3)}; }
    static GridLanes SetInt(int32_t n0, int32_t n1, int32_t n2, int32_t n3)
    {
        return {_mm_castsi128_ps(_mm_setr_epi32(n0, n1, n2, n3))};
    }
    // p 16-byte aligned.
    static GridLanes Load(const float* p) { return {_mm_load_ps(p)}; }
    static GridLanes LoadUnaligned(const void* p) { return {_mm_loadu_ps(static_cast<const float*>(p))}; }
    void Store(float* p) const { _mm_store_ps(p, v); }
    void StoreUnaligned(void* p) const { _mm_storeu_ps(static_cast<float*>(p), v); }
    // Lane 0..3 as its 32-bit pattern.
    uint32_t GetLaneBits(int nLane) const
    {
        alignas(16) uint32_t a[4];
        _mm_store_ps(reinterpret_cast<float*>(a), v);
        return a[nLane & 3];
    }
    float GetLane(int nLane) const
    {
        alignas(16) float a[4];
        _mm_store_ps(a, v);
        return a[nLane & 3];
    }
};

// The processor's truncation: NaN and values outside the int32 range give −2147483648. Written
// out, because compilers fold the conversion instruction of a constant with the C++ rule.
inline int32_t LanesTruncate(float f)
{
    return f >= -2147483648.0f && f < 2147483648.0f ? int32_t(f) : INT32_MIN;
}

inline GridLanes operator+(GridLanes a, GridLanes b) { return {_mm_add_ps(a.v, b.v)}; }
inline GridLanes operator-(GridLanes a, GridLanes b) { return {_mm_sub_ps(a.v, b.v)}; }
inline GridLanes operator*(GridLanes a, GridLanes b) { return {_mm_mul_ps(a.v, b.v)}; }
// a × b, then + c: two roundings, never a fused multiply-add.
inline GridLanes LanesMulAdd(GridLanes a, GridLanes b, GridLanes c) { return {_mm_add_ps(_mm_mul_ps(a.v, b.v), c.v)}; }
inline GridLanes LanesScale(GridLanes a, float s) { return {_mm_mul_ps(a.v, _mm_set1_ps(s))}; }
// 0 − a, so the negation of +0.0 is +0.0.
inline GridLanes LanesNegate(GridLanes a) { return {_mm_sub_ps(_mm_setzero_ps(), a.v)}; }
// a < b ? a : b per lane: b when either is NaN or both are zeros (the minps rule).
inline GridLanes LanesMin(GridLanes a, GridLanes b) { return {_mm_min_ps(a.v, b.v)}; }
inline GridLanes LanesMax(GridLanes a, GridLanes b) { return {_mm_max_ps(a.v, b.v)}; }
// max(0 − a, a): abs(−0.0) is −0.0 and NaN stays NaN.
inline GridLanes LanesAbs(GridLanes a) { return LanesMax(LanesNegate(a), a); }
// min(max(lo, a), hi): a NaN lane of a gives hi; lo above hi gives hi.
inline GridLanes LanesClamp(GridLanes a, GridLanes lo, GridLanes hi) { return LanesMin(LanesMax(lo, a), hi); }
inline GridLanes LanesSqrt(GridLanes a) { return {_mm_sqrt_ps(a.v)}; }
// About 12 bits; the only lane result that may differ by processor.
inline GridLanes LanesReciprocalEstimate(GridLanes a) { return {_mm_rcp_ps(a.v)}; }
// 1 / x, correctly rounded.
inline GridLanes LanesReciprocal(GridLanes a) { return {_mm_div_ps(_mm_set1_ps(1.0f), a.v)}; }
// x + c3·x³ + c5·x⁵ + c7·x⁷, evaluated as ((c3·x³ + x) then c5·x⁵ + t1 then c7·x⁷ + t2).
GridLanes LanesSinEstimate(GridLanes x);
// 0.5 × ((2t² − t³ − t)·p0 + (3t³ − 5t² + 2)·p1 + (4t² − 3t³ + t)·p2 + (t³ − t²)·p3).
GridLanes LanesCatmullRom(GridLanes p0, GridLanes p1, GridLanes p2, GridLanes p3, float t);
// Lanes below 2^23 in magnitude to the nearest whole number (ties to even, the sign kept so
// −0.4 gives −0.0); larger lanes, infinities and NaN unchanged.
GridLanes LanesRound(GridLanes a);

// Lane masks: all ones where true; false wherever a NaN takes part.
inline GridLanes LanesEqual(GridLanes a, GridLanes b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline GridLanes LanesLess(GridLanes a, GridLanes b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline GridLanes LanesLessEqual(GridLanes a, GridLanes b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline GridLanes LanesGreater(GridLanes a, GridLanes b) { return {_mm_cmplt_ps(b.v, a.v)}; }
inline GridLanes LanesGreaterEqual(GridLanes a, GridLanes b) { return {_mm_cmple_ps(b.v, a.v)}; }
inline GridLanes LanesEqualInt(GridLanes a, GridLanes b)
{
    return {_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(a.v), _mm_castps_si128(b.v)))};
}
inline bool LanesAll(GridLanes m) { return _mm_movemask_ps(m.v) == 0xF; }
inline bool LanesAllLessEqual(GridLanes a, GridLanes b) { return LanesAll(LanesLessEqual(a, b)); }
inline bool LanesAllGreaterEqual(GridLanes a, GridLanes b) { return LanesAll(LanesGreaterEqual(a, b)); }
inline bool LanesAllEqual(GridLanes a, GridLanes b) { return LanesAll(LanesEqual(a, b)); }
// The comparison record of a mask: 128 when true in all lanes, 32 in none, else 0.
inline int32_t LanesRecord(GridLanes m)
{
    int nBits = _mm_movemask_ps(m.v);
    return nBits == 0xF ? 128 : nBits == 0 ? 32 : 0;
}
inline GridLanes LanesEqualRecord(GridLanes a, GridLanes b, int32_t& nRecord)
{
    GridLanes m = LanesEqual(a, b);
    nRecord = LanesRecord(m);
    return m;
}
inline GridLanes LanesEqualIntRecord(GridLanes a, GridLanes b, int32_t& nRecord)
{
    GridLanes m = LanesEqualInt(a, b);
    nRecord = LanesRecord(m);
    return m;
}
inline GridLanes operator&(GridLanes a, GridLanes b) { return {_mm_and_ps(a.v, b.v)}; }
inline GridLanes operator|(GridLanes a, GridLanes b) { return {_mm_or_ps(a.v, b.v)}; }
inline GridLanes operator^(GridLanes a, GridLanes b) { return {_mm_xor_ps(a.v, b.v)}; }
// (a AND NOT m) OR (b AND m).
inline GridLanes LanesSelect(GridLanes a, GridLanes b, GridLanes m)
{
    return {_mm_or_ps(_mm_andnot_ps(m.v, a.v), _mm_and_ps(b.v, m.v))};
}
// The same lanes, hidden from the optimiser: a product by a selected +1 or -1 must stay a
// product. Folded into a sign flip it would flip the sign of a NaN, which the multiplication
// instruction passes through unchanged.
inline GridLanes LanesOpaque(GridLanes a)
{
    __asm__("" : "+x"(a.v));
    return a;
}

// Cell packing of four lanes, as the 16-cell block conversions of grids convert.
// Int8: clamp to −127..127 (lower bound first, so NaN gives −127), truncate; the four low
// bytes as one little-endian word (lane 0 lowest).
uint32_t LanesPackInt8(GridLanes a);
// Int16: clamp to −32767..32767 (lower bound first), round to nearest even; four values.
void LanesPackInt16(GridLanes a, int16_t* pOut);
// Exact values of four Int8 cells (a little-endian word) or four Int16 cells.
GridLanes LanesUnpackInt8(uint32_t uWord);
GridLanes LanesUnpackInt16(const int16_t* pCells);

}  // namespace ORB
