// The operation records of grid operations: integer parameters for the element kernels and the lane constants of the Float32 path, built from the same script numbers.
#pragma once
#include <cstdint>

#include "Orb/Grid/GridLanes.h"

namespace ORB {
namespace GridOp {

// Lane constants live inside each record (not in process-wide slots), so engine code may run
// grid operations on grids of its own off the game thread.

// Plain two-operand operations: no fields.
struct Add {
    GridLanes Lanes(GridLanes a, GridLanes b) const { return a + b; }
};
struct Sub {
    GridLanes Lanes(GridLanes a, GridLanes b) const { return a - b; }
};
struct Mul {
    GridLanes Lanes(GridLanes a, GridLanes b) const { return a * b; }
};
// (1 ÷ b) × a with a true division.
struct Div {
    GridLanes Lanes(GridLanes a, GridLanes b) const { return LanesReciprocal(b) * a; }
};

// Scaled two-operand operations: S = (float)num ÷ (float)den in all lanes.
struct Scaled {
    GridLanes m_S;
    int32_t m_nNum;
    int32_t m_nDen;
    Scaled(int32_t nNum, int32_t nDen)
        : m_S(GridLanes::Splat(float(nNum) / float(nDen))), m_nNum(nNum), m_nDen(nDen) {}
};
struct AddScaled : Scaled {
    using Scaled::Scaled;
    GridLanes Lanes(GridLanes a, GridLanes b) const { return (a + b) * m_S; }
};
struct SubScaled : Scaled {
    using Scaled::Scaled;
    GridLanes Lanes(GridLanes a, GridLanes b) const { return (a - b) * m_S; }
};
struct MulScaled : Scaled {
    using Scaled::Scaled;
    GridLanes Lanes(GridLanes a, GridLanes b) const { return (a * b) * m_S; }
};
struct DivScaled : Scaled {
    using Scaled::Scaled;
    GridLanes Lanes(GridLanes a, GridLanes b) const { return (LanesReciprocal(b) * a) * m_S; }
};

// Value operations: K = (float)k ÷ (float)den; the integer kernels use k itself.
struct Value {
    GridLanes m_K;
    int32_t m_nK;
    Value(int32_t nK, int32_t nDen) : m_K(GridLanes::Splat(float(nK) / float(nDen))), m_nK(nK) {}
};
struct AddValue : Value {
    using Value::Value;
    GridLanes Lanes(GridLanes a) const { return m_K + a; }
};
struct SubValue : Value {
    using Value::Value;
    GridLanes Lanes(GridLanes a) const { return a - m_K; }
};
struct ValueSub : Value {
    using Value::Value;
    GridLanes Lanes(GridLanes a) const { return m_K - a; }
};
struct MulValue : Value {
    using Value::Value;
    GridLanes Lanes(GridLanes a) const { return m_K * a; }
};
struct DivValue : Value {
    using Value::Value;
    GridLanes Lanes(GridLanes a) const { return LanesReciprocal(m_K) * a; }
};

// Offset products: k and K = (float)k, or from a float x: k = x truncated, K = x.
struct Offset {
    int32_t m_nK;
    GridLanes m_K;
    explicit Offset(int32_t nK) : m_nK(nK), m_K(GridLanes::Splat(float(nK))) {}
    explicit Offset(float x) : m_nK(LanesTruncate(x)), m_K(GridLanes::Splat(x)) {}
};
struct InvMul : Offset {
    using Offset::Offset;
    GridLanes Lanes(GridLanes a, GridLanes b) const { return (m_K - a) * b; }
};
struct MulInv : Offset {
    using Offset::Offset;
    GridLanes Lanes(GridLanes a, GridLanes b) const { return (m_K - b) * a; }
};
struct OffsetScaled {
    int32_t m_nK;
    int32_t m_nNum;
    int32_t m_nDen;
    GridLanes m_K;
    GridLanes m_S;
    OffsetScaled(int32_t nK, int32_t nNum, int32_t nDen)
        : m_nK(nK), m_nNum(nNum), m_nDen(nDen), m_K(GridLanes::Splat(float(nK))),
          m_S(GridLanes::Splat(float(nNum) / float(nDen))) {}
    OffsetScaled(float fK, int32_t nNum, int32_t nDen)
        : m_nK(LanesTruncate(fK)), m_nNum(nNum), m_nDen(nDen), m_K(GridLanes::Splat(fK)),
          m_S(GridLanes::Splat(float(nNum) / float(nDen))) {}
};
struct InvMulScaled : OffsetScaled {
    using OffsetScaled::OffsetScaled;
    GridLanes Lanes(GridLanes a, GridLanes b) const { return ((m_K - a) * b) * m_S; }
};
struct MulInvScaled : OffsetScaled {
    using OffsetScaled::OffsetScaled;
    GridLanes Lanes(GridLanes a, GridLanes b) const { return ((m_K - b) * a) * m_S; }
};

// Fill and paint: the integer value, and K = (float)value ÷ (float)scale.
struct Paint {
    int32_t m_nValue;
    GridLanes m_K;
    Paint(int32_t nValue, int32_t nScale)
        : m_nValue(nValue), m_K(GridLanes::Splat(float(nValue) / float(nScale))) {}
    // b is the mask: a where it is ±0.0, K elsewhere (NaN included).
    GridLanes Lanes(GridLanes a, GridLanes b) const { return LanesSelect(m_K, a, LanesEqual(b, GridLanes::Zero())); }
};

// a + b × k; from a script value v and scale s: k = (v × s) / 100 (wrapping, truncating),
// kf = (float)v ÷ (float)s.
struct AddMul {
    int32_t m_nK;
    float m_fK;
    static AddMul FromScript(int32_t nValue, int32_t nScale)
    {
        return {int32_t(uint32_t(nValue) * uint32_t(nScale)) / 100, float(nValue) / float(nScale)};
    }
    GridLanes Lanes(GridLanes a, GridLanes b) const { return a + LanesScale(b, m_fK); }
};

// The smaller or larger of two operands: b whenever the comparison is false (NaN, equal zeros).
struct Min {
    GridLanes Lanes(GridLanes a, GridLanes b) const { return LanesMin(a, b); }
};
struct Max {
    GridLanes Lanes(GridLanes a, GridLanes b) const { return LanesMax(a, b); }
};
struct MinValue : Value {
    using Value::Value;
    GridLanes Lanes(GridLanes a) const { return LanesMin(a, m_K); }
};
struct MaxValue : Value {
    using Value::Value;
    GridLanes Lanes(GridLanes a) const { return LanesMax(a, m_K); }
};

// Two script parameters p1, p2 with lane forms p ÷ scale.
struct Bounds {
    GridLanes m_L;
    GridLanes m_U;
    int32_t m_nLower;
    int32_t m_nUpper;
    Bounds(int32_t nLower, int32_t nUpper, int32_t nScale)
        : m_L(GridLanes::Splat(float(nLower) / float(nScale))), m_U(GridLanes::Splat(float(nUpper) / float(nScale))),
          m_nLower(nLower), m_nUpper(nUpper) {}
};
// min(max(L, a), U): a NaN cell becomes U.
struct Clamp : Bounds {
    using Bounds::Bounds;
    GridLanes Lanes(GridLanes a) const { return LanesClamp(a, m_L, m_U); }
};
// a where L < a ≤ U, else +0.0.
struct Band : Bounds {
    using Bounds::Bounds;
    GridLanes Lanes(GridLanes a) const { return a & LanesLess(m_L, a) & LanesLessEqual(a, m_U); }
};
// 1.0 where L < a ≤ U, else 0.0.
struct Mask : Bounds {
    using Bounds::Bounds;
    GridLanes Lanes(GridLanes a) const { return GridLanes::One() & LanesLess(m_L, a) & LanesLessEqual(a, m_U); }
};
// P where a equals F (IEEE: NaN never matches), else a; lower is find, upper is put.
struct Replace : Bounds {
    using Bounds::Bounds;
    GridLanes Lanes(GridLanes a) const { return LanesSelect(a, m_U, LanesEqual(a, m_L)); }
};
// x × mul ÷ div on integers; M × a on lanes with M = (mul ÷ scale) × (1 ÷ (div ÷ scale)).
struct MulDiv {
    GridLanes m_M;
    int32_t m_nMul;
    int32_t m_nDiv;
    MulDiv(int32_t nMul, int32_t nDiv, int32_t nScale)
        : m_M(GridLanes::Splat(float(nMul) / float(nScale)) *
              LanesReciprocal(GridLanes::Splat(float(nDiv) / float(nScale)))),
          m_nMul(nMul), m_nDiv(nDiv) {}
    GridLanes Lanes(GridLanes a) const { return m_M * a; }
};
// k − x; K − a on lanes (oneminus: k = 1; invert: k the sum of the grid's extremes).
struct ConstMinus {
    int32_t m_nK;
    GridLanes m_K;
    explicit ConstMinus(int32_t nK) : m_nK(nK), m_K(GridLanes::Splat(float(nK))) {}
    explicit ConstMinus(float fK) : m_nK(LanesTruncate(fK)), m_K(GridLanes::Splat(fK)) {}
    GridLanes Lanes(GridLanes a) const { return m_K - a; }
};
// (x × mul + add) ÷ div on integers (div 1 without a divisor); a × M + A on lanes, never fused.
struct Affine {
    GridLanes m_M;
    GridLanes m_A;
    int32_t m_nMul;
    int32_t m_nAdd;
    int32_t m_nDiv;
    GridLanes Lanes(GridLanes a) const { return LanesMulAdd(a, m_M, m_A); }
};
// Moves a toward b by the larger of the step and pct percent of the distance, never past b.
struct Interpolate {
    GridLanes m_Step;
    int32_t m_nPct;  // 0..100
    int32_t m_nStep;
    float m_fPct;
    Interpolate(int32_t nPct, int32_t nStep, int32_t nScale)
        : m_Step(GridLanes::Splat(float(nStep) / float(nScale))), m_nPct(nPct < 0 ? 0 : nPct > 100 ? 100 : nPct),
          m_nStep(nStep), m_fPct(float(m_nPct) * 0.01f) {}
    GridLanes Lanes(GridLanes a, GridLanes b) const
    {
        GridLanes d = b - a;
        GridLanes m = LanesAbs(d);
        GridLanes s = LanesMin(LanesMax(LanesScale(m, m_fPct), m_Step), m);
        GridLanes sign = LanesSelect(GridLanes::Splat(-1.0f), GridLanes::One(), LanesLess(GridLanes::Zero(), d));
        return a + s * LanesOpaque(sign);
    }
};

struct Negate {
    GridLanes Lanes(GridLanes a) const { return LanesNegate(a); }
};
struct Abs {
    GridLanes Lanes(GridLanes a) const { return LanesAbs(a); }
};
// All ones where the lane's bits are zero (+0.0 only).
struct ZeroMask {
    GridLanes Lanes(GridLanes a) const { return LanesEqualInt(a, GridLanes::Zero()); }
};

}  // namespace GridOp
}  // namespace ORB
