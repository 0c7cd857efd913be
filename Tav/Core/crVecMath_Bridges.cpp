// Bridges between float quaternions and rotations and the integer points and arc-minute angles.
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crVecMath.h"

#include <array>
#include <cmath>

namespace TAV {

namespace {

// Computed once in double precision and kept as floats, as the angle conversions expect.
const float kRadToArcMin = (float)(21600.0 / 3.14159265358979323846);
// A full turn is 21600 arc-minutes, so one factor both converts and halves: 5400, a quarter turn,
// becomes pi/4, the half angle a quaternion is built from.
const float kArcMinToHalfRad = (float)(3.14159265358979323846 / 21600.0);

}  // namespace

// Needs a unit q, whose vector part then has length sqrt(1 - w·w) and can be scaled to 4096. With
// w = z = 0.7071 the angle is 5400 and the axis (0, 0, 4096).
void QuatToAxisAngle(const Quat& q, Point& axis, int32_t& nAngle)
{
    float w = q.v[Quat::RotW];
    float s = 1.0f - w * w;
    // Keeps acos inside its domain and the divisor below away from zero. Rotations under roughly 7
    // arc-minutes fail the test and give the default axis with angle 0.
    if (s > 0.000001f) {
        // acos(w) is half the rotation angle; the factor holds the doubling.
        int32_t a = RoundToInt(std::acos(w) * kRadToArcMin);
        if (a > 0 && a < 21600) {
            float f = 4096.0f / std::sqrt(s);
            Point v(RoundToInt(q.v[Quat::RotX] * f), RoundToInt(q.v[Quat::RotY] * f),
                    RoundToInt(q.v[Quat::RotZ] * f));
            if (v.x != 0 || v.y != 0 || v.z != 0) {
                // Negating axis and angle together leaves the rotation unchanged: (0, 0, -4096)
                // with 5400 becomes (0, 0, 4096) with -5400.
                if (v.z < 0) {
                    v = Point::Negate(v);
                    a = -a;
                }
                axis = v;
                nAngle = a;
                return;
            }
        }
    }
    axis = Point(0, 0, 4096);
    nAngle = 0;
}

void AxisAngleToQuat(int32_t nAngle, Quat& q, const Point& axis)
{
    // Handled before the axis is used, so a zero axis is acceptable here; any other angle needs an
    // axis with a length.
    if (nAngle == 0) {
        q.v[Quat::RotW] = 1.0f;
        q.v[Quat::RotX] = q.v[Quat::RotY] = q.v[Quat::RotZ] = 0.0f;
        return;
    }
    float h = (float)nAngle * kArcMinToHalfRad;
    float k = std::sin(h) / std::sqrt((float)Point::Length2(axis));
    q.v[Quat::RotW] = std::cos(h);
    q.v[Quat::RotX] = (float)axis.x * k;
    q.v[Quat::RotY] = (float)axis.y * k;
    q.v[Quat::RotZ] = (float)axis.z * k;
}

Quat QuatProduct(const Quat& a, const Quat& b)
{
    const float aw = a.v[0], ax = a.v[1], ay = a.v[2], az = a.v[3];
    const float bw = b.v[0], bx = b.v[1], by = b.v[2], bz = b.v[3];
    return Quat{{aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
                 aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw}};
}

void RotatePointByQuat(Point& out, const Point& p, const Quat& q)
{
    // The expansion below holds for a unit q only. A point without z is rotated as if z were 0,
    // and the result gets a z.
    Vec3f u = {q.v[Quat::RotX], q.v[Quat::RotY], q.v[Quat::RotZ]};
    float w = q.v[Quat::RotW];
    Vec3f v = {(float)p.x, (float)p.y, p.HasZ() ? (float)p.z : 0.0f};
    // q·(0, v)·q* expanded: v + 2w(u × v) + 2u × (u × v).
    Vec3f uv = u.Cross(v);
    Vec3f r = v + uv * (2.0f * w) + u.Cross(uv) * 2.0f;
    out = Point(RoundToInt(r.x), RoundToInt(r.y), RoundToInt(r.z));
}

void RotateAroundAxisF(Point& out, const Point& axis, const Point& p, float fSin, float fCos)
{
    float x = (float)p.x, y = (float)p.y;
    if (axis.x == 0 && axis.y == 0) {
        // Turning about -z is turning about +z the other way, so only the sine changes sign: with
        // sine 1 and cosine 0, (10, 0) goes to (0, -10).
        if (axis.z < 0)
            fSin = -fSin;
        out = Point((int32_t)(x * fCos - y * fSin), (int32_t)(x * fSin + y * fCos), p.z);
        return;
    }
    Vec3f k = Vec3f::Normalize({(float)axis.x, (float)axis.y, axis.HasZ() ? (float)axis.z : 0.0f});
    Vec3f v = {x, y, p.HasZ() ? (float)p.z : 0.0f};
    // Rodrigues' formula, which needs the unit axis k.
    Vec3f r = v * fCos + k.Cross(v) * fSin + k * (k.Dot(v) * (1.0f - fCos));
    out = Point((int32_t)r.x, (int32_t)r.y, (int32_t)r.z);
}

bool ClosestPointsLines3D(const Point& a0, const Point& a1, const Point& b0, const Point& b1,
                          Point& onA, Point& onB, double& s, double& t)
{
    auto vec = [](const Point& p, const Point& q) {
        return std::array<double, 3>{(double)q.x - p.x, (double)q.y - p.y, (double)q.z - p.z};
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    std::array<double, 3> d1 = vec(a0, a1), d2 = vec(b0, b1), r = vec(b0, a0);
    double A = dot(d2, d2), B = dot(d1, d2), d11 = dot(d1, d1);
    if (d11 == 0.0 || A == 0.0)
        return false;
    // Zero exactly when the directions are parallel, barring rounding; the outputs are then left
    // untouched.
    double det = d11 * A - B * B;
    if (det == 0.0)
        return false;
    double w = dot(d2, r);
    s = (B * w - dot(d1, r) * A) / det;
    // s and t are not limited to 0..1, so the points may lie beyond the given ends.
    t = (s * B + w) / A;
    onA = Point((int32_t)(a0.x + s * d1[0]), (int32_t)(a0.y + s * d1[1]), (int32_t)(a0.z + s * d1[2]));
    onB = Point((int32_t)(b0.x + t * d2[0]), (int32_t)(b0.y + t * d2[1]), (int32_t)(b0.z + t * d2[2]));
    return true;
}

}  // namespace TAV
