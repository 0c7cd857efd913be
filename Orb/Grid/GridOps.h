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
    explicit Offset(float x) : m_nK(int32_t(x)), m_K(GridLanes::Splat(x)) {}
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
