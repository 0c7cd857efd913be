// Point and box operations, normalisation and the grid line walkers.
#include "Tav/Core/crPoint.h"

#include <algorithm>

#include "Tav/Core/crTrig.h"

namespace TAV {

namespace {

// Widened before multiplying: the largest square, that of -2^31, is 2^62 and fits.
int64_t Sq(int32_t v)
{
    return int64_t(v) * v;
}

int64_t Mul64(int32_t a, int32_t b)
{
    return int64_t(a) * b;
}

int32_t Abs32(int32_t v)
{
    return v < 0 ? Point::WrapSub(0, v) : v;
}

// Scales each valid coordinate by num / den (64-bit, truncating); den must not be 0.
Point ScaleBy(const Point& p, int64_t num, int64_t den)
{
    return {int32_t(p.x * num / den), int32_t(p.y * num / den),
            p.HasZ() ? int32_t(p.z * num / den) : nInvalidZ};
}

// Gate for the 32-bit path of the normalisations: within this range the squares of three
// coordinates add up to at most 3 * 2^30, which fits an unsigned 32-bit value.
bool In16(int32_t v)
{
    return v >= -32768 && v <= 32767;
}

// Shared tail of the normalisations: scale to 4096 by the root of s.
Point NormalizeBySquare(Point p, bool bSmall, uint64_t s)
{
    // The small path expects coordinates that passed In16 and a nonzero s, because the root is
    // used as a divisor.
    if (bSmall) {
        // Exactly 4096 long give or take rounding: keep as is so repeated normalisation is stable.
        if (s >= 16769024 && s <= 16785407)
            return p;
        // Short vectors are enlarged 256 times, and their square 65536 times, so the whole-number
        // root keeps enough digits. For (1, 1) s becomes 131072 with root 362, and 256 * 4096 /
        // 362 gives 2896 per axis; the root of the plain 2 would be 1 and give 4096.
        if (s <= 32767) {
            p = p * 256;
            s <<= 16;
        }
        const int32_t L = int32_t(Sqrt(uint32_t(s)));
        return {p.x * 4096 / L, p.y * 4096 / L, p.HasZ() ? p.z * 4096 / L : nInvalidZ};
    }
    // One 64-bit path: it gives the 32-bit products' results wherever those do not overflow,
    // and the right result where they would.
    return ScaleBy(p, 4096, Sqrt64(s));
}

}  // namespace

// Works per axis, so the result may be neither input. z survives only when both points have one.
Point Point::Max(const Point& a, const Point& b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y),
            a.HasZ() && b.HasZ() ? std::max(a.z, b.z) : nInvalidZ};
}

Point Point::Min(const Point& a, const Point& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y),
            a.HasZ() && b.HasZ() ? std::min(a.z, b.z) : nInvalidZ};
}

int64_t Point::Dot(const Point& a, const Point& b)
{
    // Each product fits; their sum reaches 2^63 for coordinates of -2^31 and then wraps.
    uint64_t d = uint64_t(Mul64(a.x, b.x)) + uint64_t(Mul64(a.y, b.y));
    if (a.HasZ() && b.HasZ())
        d += uint64_t(Mul64(a.z, b.z));
    return int64_t(d);
}

uint64_t Point::Length2(const Point& p)
{
    // Unsigned, because three squares of 2^62 pass the signed 64-bit range but not the unsigned
    // one.
    uint64_t s = uint64_t(Sq(p.x)) + uint64_t(Sq(p.y));
    if (p.HasZ())
        s += uint64_t(Sq(p.z));
    return s;
}

uint64_t Point::Length2D2(const Point& p)
{
    return uint64_t(Sq(p.x)) + uint64_t(Sq(p.y));
}

uint32_t Point::Length(const Point& p)
{
    return Sqrt64(Length2(p));
}

uint32_t Point::Length2D(const Point& p)
{
    return Sqrt64(Length2D2(p));
}

uint64_t Point::Dist2(const Point& a, const Point& b)
{
    return Length2(a - b);
}

uint32_t Point::Dist(const Point& a, const Point& b)
{
    return Sqrt64(Dist2(a, b));
}

uint64_t Point::Dist2D2(const Point& a, const Point& b)
{
    return Length2D2(a - b);
}

uint32_t Point::Dist2D(const Point& a, const Point& b)
{
    return Sqrt64(Dist2D2(a, b));
}

Point Point::ScaleMulDiv(const Point& p, int32_t a, int32_t b)
{
    return ScaleBy(p, a, b);
}

void Point::SetLen2D(int32_t nLen)
{
    // Dropping z first makes SetLen measure and scale x and y alone; the point has no z
    // afterwards.
    z = nInvalidZ;
    SetLen(nLen);
}

void Point::SetLen(int32_t nLen)
{
    const uint64_t s = Length2(*this);
    // A zero vector has no direction and is pointed along +y, unlike the normalisations, which
    // choose +x.
    if (s == 0) {
        x = 0;
        y = nLen;
        return;
    }
    // 65535 is the largest square that can still be shifted up by 16 and stay within 32 bits for
    // the branch below. There (1, 1) set to length 100 has root 362 and gives 25600 / 362 = 70 per
    // axis.
    if (s > 65535) {
        *this = ScaleBy(*this, nLen, Sqrt64(s));
        return;
    }
    // Under 256 long: take the root at 256 times the length so the direction keeps its bits.
    *this = ScaleBy(*this, int64_t(nLen) * 256, Sqrt(uint32_t(s << 16)));
}

Point Point::Normalize(const Point& p)
{
    return p.HasZ() ? NormalizeFixed(p) : Normalize2D(p);
}

void Point::NormalizeScaled()
{
    // 2^24 is 4096 squared, so this enlarges vectors shorter than 4096. Their coordinates are
    // below 4096 in size, so the product stays within 2^24.
    if (Length2(*this) < (1u << 24))
        *this = *this * 4096;
    *this = Normalize(*this);
}

Point Point::Cross(const Point& u, const Point& v, bool bForce2D)
{
    // The operands are in the order v × u, the opposite sign to CrossFixed: for u = (1, 0) and v =
    // (0, 1) this is -1. The 2-D result carries this number in z, with x and y zero.
    const int32_t nZ = WrapSub(WrapMul(v.x, u.y), WrapMul(v.y, u.x));
    if (bForce2D || !u.HasZ() || !v.HasZ())
        return {0, 0, nZ};
    return {WrapSub(WrapMul(v.y, u.z), WrapMul(v.z, u.y)),
            WrapSub(WrapMul(v.z, u.x), WrapMul(v.x, u.z)), nZ};
}

int32_t Point::AngleTo(const Point& a, const Point& b)
{
    // This is the direction from b towards a, not the reverse. A negative angle is moved up by a
    // full turn of 21600, so -5400 becomes 16200.
    const int32_t nAngle = Atan2(WrapSub(a.y, b.y), WrapSub(a.x, b.x));
    return nAngle < 0 ? nAngle + 21600 : nAngle;
}

Point Normalize2D(const Point& p)
{
    const Point q{p.x, p.y, nInvalidZ};
    if (In16(p.x) && In16(p.y)) {
        const uint32_t s = uint32_t(Sq(p.x) + Sq(p.y));
        if (s == 0)
            return {4096, 0, nInvalidZ};
        return NormalizeBySquare(q, true, s);
    }
    return NormalizeBySquare(q, false, Point::Length2D2(p));
}

Point NormalizeFixed(const Point& p)
{
    // The z is tested and squared without asking whether it is valid, so points without one must
    // go through Normalize or Normalize2D.
    if (In16(p.x) && In16(p.y) && In16(p.z)) {
        const uint32_t s = uint32_t(Sq(p.x) + Sq(p.y) + Sq(p.z));
        if (s == 0)
            return {4096, 0, 0};
        return NormalizeBySquare(p, true, s);
    }
    return NormalizeBySquare(p, false, Point::Length2(p));
}

Point CrossFixed(const Point& a, const Point& b)
{
    using P = Point;
    // Two vectors of length 4096 multiply to a scale of 4096 squared, and the division brings it
    // back: (4096, 0, 0) and (0, 4096, 0) give (0, 0, 4096).
    return {P::WrapSub(P::WrapMul(a.y, b.z), P::WrapMul(a.z, b.y)) / 4096,
            P::WrapSub(P::WrapMul(a.z, b.x), P::WrapMul(a.x, b.z)) / 4096,
            P::WrapSub(P::WrapMul(a.x, b.y), P::WrapMul(a.y, b.x)) / 4096};
}

int32_t AngleDiff2D(const Point& u, const Point& v)
{
    const int32_t a = Atan2(u.y, u.x);
    const int32_t b = Atan2(v.y, v.x);
    const int32_t d = b - a;
    // d and e are the same turn taken the two ways round. From 10000 to -10000, d is -20000 and e
    // is 1600, so 1600 wins. On a tie, -10800 against 10800, the positive one is returned.
    const int32_t e = b < a ? d + 21600 : d - 21600;
    const int32_t ad = d < 0 ? -d : d, ae = e < 0 ? -e : e;
    if (ad != ae)
        return ad < ae ? d : e;
    return std::max(d, e);
}

bool Box::Contains2D(const Point& p) const
{
    // Boxes are half open: min belongs to the box and max does not, so 0..10 holds 0 and 9 but not
    // 10.
    return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y;
}

bool Box::Contains(const Point& p) const
{
    return Contains2D(p) && min.z <= p.z && p.z < max.z;
}

Point Box::GetDistVector(const Point& p) const
{
    auto axis = [](int32_t lo, int32_t hi, int32_t v) -> int32_t {
        // Gaps are measured to the last coordinate inside, one below max. For 10..20 the value 7
        // gives 3, 22 also gives 3, and anything from 10 to 19 gives 0.
        const int32_t last = Point::WrapSub(hi, 1);
        if (v < lo)
            return Point::WrapSub(lo, v);
        if (v > last)
            return Point::WrapSub(v, last);
        return 0;
    };
    return {axis(min.x, max.x, p.x), axis(min.y, max.y, p.y),
            p.HasZ() && HasZ() ? axis(min.z, max.z, p.z) : nInvalidZ};
}

void Box::Grow(const Point& v)
{
    // Each side moves by v, so a size grows by twice that; negative values shrink the box, and
    // nothing stops min from passing max.
    min.x = Point::WrapSub(min.x, v.x);
    min.y = Point::WrapSub(min.y, v.y);
    max.x = Point::WrapAdd(max.x, v.x);
    max.y = Point::WrapAdd(max.y, v.y);
    if (HasZ() && v.HasZ()) {
        min.z = Point::WrapSub(min.z, v.z);
        max.z = Point::WrapAdd(max.z, v.z);
    }
}

void Box::Grow(int32_t k)
{
    Grow(Point{k, k, k});
}

Box Box::Intersect(const Box& a, const Box& b)
{
    // Disjoint boxes are not turned into a special value: they leave min at or above max on the
    // axis that separates them.
    Box r{{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y), nInvalidZ},
          {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y), nInvalidZ}};
    if (a.HasZ() && b.HasZ()) {
        r.min.z = std::max(a.min.z, b.min.z);
        r.max.z = std::min(a.max.z, b.max.z);
    }
    return r;
}

void Box::AddPoint(const Point& p)
{
    // max is exclusive, so the box must reach one past the point: adding (5, 5) to an empty box
    // gives 5..6 on both axes.
    const Point ptCell = p + Point{1, 1, 1};
    if (IsEmpty()) {
        min = p;
        max = ptCell;
        return;
    }
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    max.x = std::max(max.x, ptCell.x);
    max.y = std::max(max.y, ptCell.y);
    if (!p.HasZ())
        return;
    if (HasZ()) {
        min.z = std::min(min.z, p.z);
        max.z = std::max(max.z, ptCell.z);
    } else {
        // The box had no z so far, so it takes the point's z range whole instead of comparing with
        // the invalid value.
        min.z = p.z;
        max.z = ptCell.z;
    }
}

void Box::AddBox(const Box& b)
{
    // An empty box adds nothing; its corners must not enter the minimum and maximum below.
    if (b.IsEmpty())
        return;
    if (IsEmpty()) {
        *this = b;
        return;
    }
    min.x = std::min(min.x, b.min.x);
    min.y = std::min(min.y, b.min.y);
    max.x = std::max(max.x, b.max.x);
    max.y = std::max(max.y, b.max.y);
    if (!b.HasZ())
        return;
    if (HasZ()) {
        min.z = std::min(min.z, b.min.z);
        max.z = std::max(max.z, b.max.z);
    } else {
        min.z = b.min.z;
        max.z = b.max.z;
    }
}

int Box::Intersects2D(const Box& a, const Box& b)
{
    // The result is 0 for no overlap, 1 when a lies wholly inside b and 2 for any other overlap.
    // The order of arguments matters: when a is larger and encloses b, the answer is 2.
    if (b.IsEmpty() || a.IsEmpty())
        return 0;
    if (b.min.x >= a.max.x || b.min.y >= a.max.y || a.min.x >= b.max.x || a.min.y >= b.max.y)
        return 0;
    const Point ptLast{a.max.x - 1, a.max.y - 1};
    return b.Contains2D(a.min) && b.Contains2D(ptLast) ? 1 : 2;
}

int Box::Intersects(const Box& a, const Box& b)
{
    // z takes part only when both boxes have one, as for every operation that combines z;
    // comparing the invalid z of a 2-D box would call every pair of 2-D boxes disjoint.
    if (!a.HasZ() || !b.HasZ())
        return Intersects2D(a, b);
    const int n = Intersects2D(a, b);
    if (n == 0 || b.min.z >= a.max.z || a.min.z >= b.max.z)
        return 0;
    const Point ptLast{a.max.x - 1, a.max.y - 1, a.max.z - 1};
    return b.Contains(a.min) && b.Contains(ptLast) ? 1 : 2;
}

int Box::IntersectsCircle(const Point& c, int32_t r) const
{
    // Quick rejection by the square around the circle, in 64 bits so that adding the radius cannot
    // wrap.
    if (int64_t(c.x) + r < min.x || int64_t(c.y) + r < min.y || int64_t(c.x) - r >= max.x ||
        int64_t(c.y) - r >= max.y)
        return 0;
    const int64_t dx1 = std::abs(int64_t(c.x) - min.x), dx2 = std::abs(int64_t(c.x) - max.x);
    const int64_t dy1 = std::abs(int64_t(c.y) - min.y), dy2 = std::abs(int64_t(c.y) - max.y);
    const int64_t r2 = int64_t(r) * r;
    const int64_t fx = std::max(dx1, dx2), fy = std::max(dy1, dy2);
    // The farthest corner is within the radius, so the whole box lies inside the circle: result 1.
    // The test below uses the nearest corner and finds a partial overlap, 2.
    if (r2 >= fx * fx + fy * fy)
        return 1;
    const int64_t nx = std::min(dx1, dx2), ny = std::min(dy1, dy2);
    if (nx * nx + ny * ny <= r2)
        return 2;
    // What remains is a circle that reaches a side without reaching a corner, or one whose centre
    // is inside the box. The box is widened along one axis at a time: for a 0..10 square and
    // radius 4, centre (13, 5) falls in the x-widened box and gives 2, while (13, 13) is in
    // neither and gives 0.
    Box bx = *this, by = *this;
    bx.min.x -= r;
    bx.max.x += r;
    by.min.y -= r;
    by.max.y += r;
    return bx.Contains2D(c) || by.Contains2D(c) ? 2 : 0;
}

namespace {

// Smallest squared distance vector from a to the three far corners of b.
uint64_t CornerDist2(const Box& a, const Box& b, bool b3D, uint64_t nBest)
{
    const Point aCorners[3] = {{b.min.x, b.max.y, nInvalidZ},
                               {b.max.x, b.max.y, b3D ? b.max.z : nInvalidZ},
                               {b.max.x, b.min.y, nInvalidZ}};
    for (const Point& c : aCorners) {
        if (c == ptInvalidPos)
            continue;
        // A negative gap is a wrapped subtraction: no distance at all.
        const Point ptGap = a.GetDistVector(c);
        if (ptGap.x < 0 || ptGap.y < 0)
            continue;
        nBest = std::min(nBest, Point::Length2(ptGap));
    }
    return nBest;
}

}  // namespace

uint64_t Box::CornerGap2(const Box& a, const Box& b, bool b3D)
{
    // One pass measures only corners of its second box, but the nearest corner may belong to
    // either, so the second pass swaps the boxes and goes on from the first result.
    const uint64_t nBest = CornerDist2(a, b, b3D, UINT64_MAX);
    return CornerDist2(b, a, b3D, nBest);
}

uint64_t Box::Dist2D2(const Box& a, const Box& b)
{
    // Overlap has to be settled first: two boxes crossing like a plus sign have no corner inside
    // each other, so the corner distances alone would not be zero.
    if (Intersects2D(b, a) != 0)
        return 0;
    return CornerGap2(a, b, false);
}

uint64_t Box::Dist2(const Box& a, const Box& b)
{
    if (Intersects(b, a) != 0)
        return 0;
    return CornerGap2(a, b, true);
}

uint32_t Box::Radius2D() const
{
    // An inverted box counts as size 0 instead of a negative one. The result is half the diagonal,
    // rounded down: 30 by 40 gives 25.
    const Point ptSize{std::max(Point::WrapSub(max.x, min.x), 0), std::max(Point::WrapSub(max.y, min.y), 0)};
    return Point::Length2D(ptSize) / 2;
}

uint32_t Box::Dist2D(const Box& a, const Box& b)
{
    return Sqrt64(Dist2D2(a, b));
}

uint32_t Box::Dist(const Box& a, const Box& b)
{
    return Sqrt64(Dist2(a, b));
}

LineRasterizer::LineRasterizer(const Point& ptStart, const Point& ptEnd)
    : m_ptStart(ptStart), m_ptEnd(ptEnd), m_ptCurrent(ptStart)
{
    const int32_t dx = Point::WrapSub(ptEnd.x, ptStart.x);
    const int32_t dy = Point::WrapSub(ptEnd.y, ptStart.y);
    m_nAbsDx = Abs32(dx);
    m_nAbsDy = Abs32(dy);
    // A delta of 0 also gets step -1. On the shorter axis this has no effect, since the error then
    // never grows and the step is not taken.
    m_nStepX = dx <= 0 ? -1 : 1;
    m_nStepY = dy <= 0 ? -1 : 1;
}

bool LineRasterizer::Next(Point& ptOut)
{
    const bool bWasDone = m_bDone;
    // Every step moves along the longer axis, and along the shorter one whenever the error
    // passes the longer extent; x is the longer axis only when strictly longer.
    const bool bAlongX = m_nAbsDy < m_nAbsDx;
    int32_t& nMajor = bAlongX ? m_ptCurrent.x : m_ptCurrent.y;
    int32_t& nMinor = bAlongX ? m_ptCurrent.y : m_ptCurrent.x;
    const int32_t nMajorExtent = bAlongX ? m_nAbsDx : m_nAbsDy;
    // From (0, 0) to (4, 2) the error runs 2, 4, then 6, which exceeds 4 and moves y, giving (1,
    // 0), (2, 0), (3, 1), (4, 1). The fifth call writes (5, 2) and returns false.
    m_nError += bAlongX ? m_nAbsDy : m_nAbsDx;
    if (m_nError > nMajorExtent) {
        nMinor += bAlongX ? m_nStepY : m_nStepX;
        m_nError -= nMajorExtent;
    }
    nMajor += bAlongX ? m_nStepX : m_nStepY;
    // Recomputed on every call and true only on the end coordinate itself, so callers must stop at
    // the first false; the call after it would return true again.
    m_bDone = nMajor == (bAlongX ? m_ptEnd.x : m_ptEnd.y);
    ptOut = {m_ptCurrent.x, m_ptCurrent.y, m_ptStart.z};
    return !bWasDone;
}

CellLineIterator::CellLineIterator(const Point& ptStart, const Point& ptEnd) : m_ptStart(ptStart)
{
    m_ptEndCell = {ptEnd.x / nCellSize, ptEnd.y / nCellSize,
                   ptEnd.HasZ() ? ptEnd.z / nCellSize : nInvalidZ};
    m_nDx = ptEnd.x - ptStart.x;
    m_nDy = ptEnd.y - ptStart.y;
    m_nStepX = ptStart.x < ptEnd.x ? 1 : -1;
    m_nStepY = ptStart.y < ptEnd.y ? 1 : -1;
    m_nEdgeX = ptStart.x < ptEnd.x ? nCellSize - 1 : 0;
    // The last y inside a cell row in the walking direction: 74 above the row's start going up, 0
    // going down.
    m_nEdgeY = ptStart.y < ptEnd.y ? nCellSize - 1 : 0;
    m_nStartCellX = ptStart.x / nCellSize;
    m_nStartCellY = ptStart.y / nCellSize;
    if (m_nDy != 0)
        m_nRowEdgeX = ptStart.x + int64_t(m_nDx) *
                                      (int64_t(m_nStartCellY) * nCellSize + m_nEdgeY - ptStart.y) /
                                      m_nDy;
    else
        m_nRowEdgeX = ptStart.x < ptEnd.x ? INT32_MAX - 1 : INT32_MIN + 1;
    // BeginRow reads the current cell, the end cell, the step and the row edge, so it comes after
    // all of them are set.
    m_nCellX = m_nStartCellX;
    m_nCellY = m_nStartCellY;
    BeginRow();
}

int32_t CellLineIterator::CoordAt(int32_t y) const
{
    // A horizontal segment has no single x for a y and would divide by zero, so the far end in the
    // walking direction stands in.
    if (m_nDy == 0)
        return m_nStepX > 0 ? INT32_MAX - 1 : INT32_MIN + 1;
    return int32_t(m_ptStart.x + (int64_t(y) - m_ptStart.y) * m_nDx / m_nDy);
}

void CellLineIterator::BeginRow()
{
    if (m_nCellY == m_ptEndCell.y) {
        // In the last row the end cell itself is the limit, whatever the line's computed edge
        // says.
        m_nRowLastX = m_ptEndCell.x;
        return;
    }
    // The row ends at the cell where the line leaves it, never past the end cell and never
    // behind the cell it entered by, so every walk ends and leaves no gap between rows.
    const int64_t nLast = int64_t(int32_t(m_nRowEdgeX)) / nCellSize;
    if (m_nStepX > 0)
        m_nRowLastX = int32_t(std::max<int64_t>(std::min<int64_t>(nLast, m_ptEndCell.x), m_nCellX));
    else
        m_nRowLastX = int32_t(std::min<int64_t>(std::max<int64_t>(nLast, m_ptEndCell.x), m_nCellX));
}

bool CellLineIterator::Next(Point& ptCell)
{
    if (m_bDone)
        return false;
    ptCell = {m_nCellX, m_nCellY, nInvalidZ};
    // From (10, 10) to (200, 100) the line is at x = 145 when y reaches 74, so row 0 ends at cell
    // 1. The walk gives (0, 0), (1, 0), (1, 1), (2, 1): a new row starts in the column where the
    // last one ended.
    if (m_nCellX != m_nRowLastX) {
        m_nCellX += m_nStepX;
    } else if (m_nCellY == m_ptEndCell.y) {
        m_bDone = true;
    } else {
        m_nCellY += m_nStepY;
        m_nRowEdgeX = CoordAt(int32_t(int64_t(m_nCellY) * nCellSize + m_nEdgeY));
        BeginRow();
    }
    return true;
}

}  // namespace TAV
