// The integer geometry value types: Point, Box and the 16-bit rotation record, for cheap includes.
#pragma once

#include <cstdint>

namespace TAV {

// A z equal to this marks a 2-D point (or a 2-D box when it is a box's z).
inline constexpr int32_t nInvalidZ = INT32_MAX;

// Three signed coordinates in world units (1 unit = 1 cm). Arithmetic marked 32-bit wraps on
// overflow; squared lengths are formed in 64 bits and never overflow. Whenever an input that would
// contribute the z is 2-D, the result is 2-D and lengths and distances are 2-D.
struct Point {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = nInvalidZ;

    constexpr Point() = default;
    constexpr Point(int32_t nX, int32_t nY, int32_t nZ = nInvalidZ) : x(nX), y(nY), z(nZ) {}

    constexpr bool HasZ() const { return z != nInvalidZ; }
    constexpr bool operator==(const Point&) const = default;

    // Component sums and differences (32-bit, wrapping); z invalid when either z is invalid.
    friend constexpr Point operator+(const Point& a, const Point& b)
    {
        return {WrapAdd(a.x, b.x), WrapAdd(a.y, b.y),
                a.HasZ() && b.HasZ() ? WrapAdd(a.z, b.z) : nInvalidZ};
    }
    friend constexpr Point operator-(const Point& a, const Point& b)
    {
        return {WrapSub(a.x, b.x), WrapSub(a.y, b.y),
                a.HasZ() && b.HasZ() ? WrapSub(a.z, b.z) : nInvalidZ};
    }
    // Each coordinate times k (32-bit, wrapping); an invalid z stays invalid.
    friend constexpr Point operator*(const Point& p, int32_t k)
    {
        return {WrapMul(p.x, k), WrapMul(p.y, k), p.HasZ() ? WrapMul(p.z, k) : nInvalidZ};
    }
    // Each coordinate divided by k, truncating toward zero; k = 0 gives (0, 0, invalid).
    friend constexpr Point operator/(const Point& p, int32_t k)
    {
        if (k == 0)
            return {0, 0, nInvalidZ};
        if (k == -1)
            return Negate(p);
        return {p.x / k, p.y / k, p.HasZ() ? p.z / k : nInvalidZ};
    }
    // x and y always; z only when both z are valid, otherwise this z is kept.
    constexpr Point& operator+=(const Point& b)
    {
        x = WrapAdd(x, b.x);
        y = WrapAdd(y, b.y);
        if (HasZ() && b.HasZ())
            z = WrapAdd(z, b.z);
        return *this;
    }
    constexpr Point& operator-=(const Point& b)
    {
        x = WrapSub(x, b.x);
        y = WrapSub(y, b.y);
        if (HasZ() && b.HasZ())
            z = WrapSub(z, b.z);
        return *this;
    }
    static constexpr Point Negate(const Point& p)
    {
        return {WrapSub(0, p.x), WrapSub(0, p.y), p.HasZ() ? WrapSub(0, p.z) : nInvalidZ};
    }

    // Two's-complement wrapping, which the 32-bit operations promise, without signed overflow.
    static constexpr int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
    static constexpr int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
    static constexpr int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
    // Per-axis maximum / minimum; z only when both are valid, else invalid.
    static Point Max(const Point& a, const Point& b);
    static Point Min(const Point& a, const Point& b);
    // x·x' + y·y' (+ z·z' when both z are valid), 64-bit, wrapping (only when every coordinate
    // is near -2^31).
    static int64_t Dot(const Point& a, const Point& b);
    // x² + y² (+ z² when z is valid).
    static uint64_t Length2(const Point& p);
    static uint64_t Length2D2(const Point& p);
    // Roots by the two-bit reduction of Sqrt64 (their low bits are zero for large values).
    static uint32_t Length(const Point& p);
    static uint32_t Length2D(const Point& p);
    // 3-D when both z are valid, else 2-D.
    static uint64_t Dist2(const Point& a, const Point& b);
    static uint32_t Dist(const Point& a, const Point& b);
    static uint64_t Dist2D2(const Point& a, const Point& b);
    static uint32_t Dist2D(const Point& a, const Point& b);
    // Each coordinate times a divided by b (64-bit product, truncating); b must not be 0.
    static Point ScaleMulDiv(const Point& p, int32_t a, int32_t b);
    // Scales (x, y) to length nLen and makes the point 2-D; a zero vector becomes (0, nLen).
    void SetLen2D(int32_t nLen);
    // Scales to length nLen, 3-D when z is valid; a zero vector becomes (0, nLen, z).
    void SetLen(int32_t nLen);
    // Unit (4096) vector: 2-D when z is invalid.
    static Point Normalize(const Point& p);
    // Like Normalize, but short vectors (length under 4096) are first scaled up by 4096 so the
    // direction keeps its precision.
    void NormalizeScaled();
    // v × u (32-bit); (0, 0, u.y·v.x - v.y·u.x) when force2D is set or either z is invalid.
    static Point Cross(const Point& u, const Point& v, bool bForce2D);
    // The direction of a - b in the xy plane, arc-minutes 0..21599 (+x is 0, +y 5400).
    static int32_t AngleTo(const Point& a, const Point& b);
};

// x, y and z all INT_MIN: no position. Never a valid operand.
inline constexpr Point ptInvalidPos{INT32_MIN, INT32_MIN, INT32_MIN};

// A region; max is exclusive on every axis. min == max on all three axes is empty. A box whose z
// values are invalid is 2-D; operations that combine z need both min.z and max.z valid.
struct Box {
    Point min;
    Point max;

    constexpr Box() = default;
    constexpr Box(const Point& ptMin, const Point& ptMax) : min(ptMin), max(ptMax) {}
    constexpr bool operator==(const Box&) const = default;

    constexpr bool HasZ() const { return min.z != nInvalidZ && max.z != nInvalidZ; }
    bool IsEmpty() const { return min == max; }
    bool Contains2D(const Point& p) const;
    // All three axes: a 2-D box contains no point under this test.
    bool Contains(const Point& p) const;
    // Non-negative per-axis gap from the box to p (0 inside); z invalid unless p and box are 3-D.
    Point GetDistVector(const Point& p) const;
    void Grow(const Point& v);
    void Grow(int32_t k);
    // Max of the mins and min of the maxes; may come out inverted when the boxes do not overlap.
    static Box Intersect(const Box& a, const Box& b);
    void IntersectWith(const Box& b) { *this = Intersect(*this, b); }
    // Grows the box to hold the cell of p.
    void AddPoint(const Point& p);
    void AddBox(const Box& b);
    // 0 disjoint (touching is disjoint), 1 a lies inside b, 2 partial overlap.
    static int Intersects2D(const Box& a, const Box& b);
    static int Intersects(const Box& a, const Box& b);
    // 2-D: 0 disjoint, 1 the box lies inside the circle, 2 they overlap.
    int IntersectsCircle(const Point& ptCentre, int32_t nRadius) const;
    // Squared gap between two boxes (0 when they overlap) and its root.
    static uint64_t Dist2D2(const Box& a, const Box& b);
    static uint64_t Dist2(const Box& a, const Box& b);
    static uint32_t Dist2D(const Box& a, const Box& b);
    static uint32_t Dist(const Box& a, const Box& b);
    // The smallest squared gap from the corners (min x, max y) and (max x, min y) without z and
    // the max corner (with z when b3D) of each box to the other; corners equal to ptInvalidPos
    // or giving a negative (wrapped) x or y gap are skipped. UINT64_MAX when none counts.
    static uint64_t CornerGap2(const Box& a, const Box& b, bool b3D);
    // Half the 2-D length of the size, sizes below 0 taken as 0.
    uint32_t Radius2D() const;
};

// The box grown by n in x and y (z kept), each bound saturating at the int32 range, so boxes
// reaching far stay ordered where Box::Grow would wrap.
inline Box GrowBoxSaturated(const Box& box, int32_t n)
{
    auto Clamp = [](int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    Box out = box;
    out.min.x = Clamp(int64_t(box.min.x) - n);
    out.min.y = Clamp(int64_t(box.min.y) - n);
    out.max.x = Clamp(int64_t(box.max.x) + n);
    out.max.y = Clamp(int64_t(box.max.y) + n);
    return out;
}

// The packed orientation of world objects: axis scaled so that 4096 is 1.0, angle in arc-minutes.
struct Rotation16 {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    int16_t angle = 0;
    constexpr bool operator==(const Rotation16&) const = default;
};

}  // namespace TAV
