// Settling an object on the ground: the ground spots it stands on, sliding them onto passable ground, and the heading, tilt and height that put them on the walkable surface.
#include "Orb/Movement/PassSlide.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ORB {

namespace {

using TAV::Point;

// A duration of an animation that does not move.
constexpr int32_t kNever = 999999999;
// The corners a spotless object stands on, before they turn with its heading.
constexpr Point kDefaultCorners[] = {{40, 40, 0}, {-40, 40, 0}, {-40, -40, 0}, {40, -40, 0}};
// Works out the position, heading and tilt that stand an object on uneven ground.
// GatherGroundSpots reduces the object to a small set of points, and SettleOnGround moves that
// set: slid to passable ground if asked, dropped to the walkable height and tilted to the normal
// that GroundNormal derives from it. Spots, centre and position have to be shifted together, since
// the object's final place follows from where it lies among its spots. Angles are in arc-minutes
// and rotation axes have length 4096.
constexpr int32_t kSlideTurn = 4200;

bool IsInvalid(const Point& p)
{
    return p.x == TAV::ptInvalidPos.x || p.y == TAV::ptInvalidPos.y || p.z == TAV::ptInvalidPos.z;
}

// Moves x and y; z stays.
void ShiftXY(Point& p, const Point& d)
{
    p.x = Point::WrapAdd(p.x, d.x);
    p.y = Point::WrapAdd(p.y, d.y);
}

Point DiffXY(const Point& a, const Point& b)
{
    return Point(Point::WrapSub(a.x, b.x), Point::WrapSub(a.y, b.y), TAV::nInvalidZ);
}

// Spots are dropped to the ground and later measured against it with this same lookup, so a spot
// that has not moved since shows a difference of 0.
int32_t WalkableZ(const Point& p)
{
    return WalkableSurfaces::GetWalkableZ(p.x, p.y, 0, nullptr, false, -1);
}

Point MeanOf(std::span<const Point> spots)
{
    int64_t x = 0, y = 0, z = 0;
    for (const Point& p : spots) {
        x += p.x;
        y += p.y;
        z += p.HasZ() ? p.z : 0;
    }
    const int64_t n = std::max<int64_t>(1, int64_t(spots.size()));
    return Point(int32_t(x / n), int32_t(y / n), int32_t(z / n));
}

// The sum of the cross products of every fan of later spots around each spot, each turned to
// point up, as a unit vector; zero when the spots span no area.
void GroundNormal(std::span<const Point> spots, double n[3])
{
    double sum[3] = {0, 0, 0};
    const size_t count = spots.size();
    for (size_t b = 0; b < count; ++b)
        for (size_t j = b + 1; j + 1 < count; ++j) {
            const Point& o = spots[b];
            const int64_t ux = int64_t(spots[j + 1].x) - o.x, uy = int64_t(spots[j + 1].y) - o.y,
                          uz = int64_t(spots[j + 1].z) - o.z;
            const int64_t vx = int64_t(spots[j].x) - o.x, vy = int64_t(spots[j].y) - o.y,
                          vz = int64_t(spots[j].z) - o.z;
            // For the spots (0, 0, 0), (10, 0, 0), (0, 10, 5) the product is (0, 50, -100), and
            // the sign makes it (0, -50, 100), leaning away from the rise. Without the sign,
            // triangles running in opposite directions would cancel each other out.
            int64_t c[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
            const int64_t sign = c[2] < 0 ? -1 : 1;
            for (int k = 0; k < 3; ++k)
                sum[k] += double(sign * c[k]);
        }
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int k = 0; k < 3; ++k)
        n[k] = len > 0 ? sum[k] / len : 0.0;
}

}  // namespace

Point GetStepVectorAt(GameObject* pObject, int nState, int32_t nAngle, int32_t nStart, int32_t nSpan)
{
    Entity* pEntity = pObject->m_pEntity;
    // The entity answers (-1, -1, -1) for a state it lacks: no movement, not a step back.
    if (!pEntity || pEntity->GetAnimDuration(nState) <= 0 || nSpan <= 0)
        return Point(0, 0, 0);
    return pEntity->GetStepVector(nState, nAngle, nStart, nSpan, pObject->m_scale, pObject->IsMirrored());
}

// When it returns 0 the outputs are untouched. Otherwise the count is 3 to 10, because two spots
// or fewer are replaced by five made-up ones, so GroundNormal has at least one triangle to work
// on.
int32_t GatherGroundSpots(GameObject* pObject, int32_t nSpotType, const Point* pPoint, int32_t nHeading, Point& pos,
                          Point& centre, GroundSpots& spots)
{
    if (!pObject || IsInvalid(pObject->m_ptPos))
        return 0;
    pos = pObject->GetVisualPosAt(pObject->GetTime());
    const int nState = pObject->m_state;
    int nFirst = -1, nEnd = -1;
    if (pObject->m_pEntity)
        pObject->GetSpotRange(nState, nSpotType, nFirst, nEnd);
    int32_t n = nFirst >= 0 && nEnd > nFirst ? nEnd - nFirst : 0;
    if (n <= 2) {
        n = 0;
        for (const Point& corner : kDefaultCorners) {
            spots[size_t(n)] = TAV::RotateXY(corner, nHeading);
            ShiftXY(spots[size_t(n)], pos);
            spots[size_t(n)].z = pos.z;
            ++n;
        }
        spots[size_t(n++)] = pos;
    } else {
        n = std::min(n, kMaxGroundSpots);
        for (int32_t i = 0; i < n; ++i)
            spots[size_t(i)] = pObject->GetSpotPos(nFirst + i);
    }

    // The animation under way carries the object on to its end; the spots stand where it began.
    const int32_t nDuration = pObject->GetAnimDuration(nState, true);
    if (nDuration > 0 && nDuration < kNever) {
        // With a duration of 1000 and 300 left, 700 counts as played and the span still ahead is
        // [700, 1000).
        const int32_t nPlayed = std::clamp(nDuration - pObject->TimeToAnimEnd(0), 0, nDuration);
        const Point ahead = GetStepVectorAt(pObject, nState, nHeading, nPlayed, nDuration - nPlayed);
        const Point played = GetStepVectorAt(pObject, nState, nHeading, 0, nPlayed);
        pos = pos + ahead;
        for (int32_t i = 0; i < n; ++i)
            spots[size_t(i)] = spots[size_t(i)] - played;
    }
    centre = MeanOf(std::span<const Point>(spots.data(), size_t(n)));

    if (pPoint) {
        // The object goes with its spots, so its position keeps its place among them.
        const Point d = DiffXY(*pPoint, centre);
        for (int32_t i = 0; i < n; ++i)
            ShiftXY(spots[size_t(i)], d);
        ShiftXY(centre, d);
        ShiftXY(pos, d);
    }
    return n;
}

bool SettleOnGround(const Terrain& terrain, GameObject* pObject, int32_t nSpotType, const Point* pPoint, bool bSlide,
                    Point& pos, int32_t& nAngle, Point& axis)
{
    if (!pObject)
        return false;
    Point facing;
    // Only the horizontal direction of the object's front is kept. Its old tilt is dropped and the
    // axis starts upright, so the tilt found below comes from the ground alone.
    TAV::RotateAxisAngle(pObject->GetAxis(), pObject->GetAngle(), Point(1000, 0, 0), facing);
    int32_t nHeading = TAV::Atan2(facing.y, facing.x);
    if (nHeading < 0)
        nHeading += 21600;
    nAngle = nHeading;
    axis = Point(0, 0, 4096);

    GroundSpots spots;
    Point centre;
    const int32_t n = GatherGroundSpots(pObject, nSpotType, pPoint, nHeading, pos, centre, spots);
    if (n == 0)
        return false;
    const std::span<Point> s(spots.data(), size_t(n));
    const Point visual = pObject->GetVisualPosAt(pObject->GetTime());
    auto shiftAll = [&](const Point& d) {
        for (Point& p : s)
            ShiftXY(p, d);
        ShiftXY(centre, d);
        ShiftXY(pos, d);
    };

    // The tilt at the end of a pass moves the spots sideways, so the second pass reads the ground
    // under their new places. When the first pass finds nothing to tilt, the second is skipped.
    for (int nPass = 0; nPass < 2; ++nPass) {
        if (bSlide) {
            // The empty AvoidSet leaves only the terrain to stop this slide; other units do not
            // count.
            const Point reached = SlideMove(terrain, visual, DiffXY(centre, visual), kSlideTurn, AvoidSet{});
            if (reached.x != centre.x || reached.y != centre.y) {
                // The slide ended somewhere other than at the centre, so the object turns about
                // pos until its centre lies in the direction of the reached point. pos itself
                // stays.
                const int32_t nTurn = TAV::AngleDiff2D(DiffXY(centre, pos), DiffXY(reached, pos));
                int32_t nOutAngle = 0;
                Point outAxis;
                TAV::ComposeRotation(Point(0, 0, 4096), nAngle, nOutAngle, outAxis, axis, nTurn);
                nAngle = nOutAngle;
                axis = outAxis;
                auto turn = [&](Point& p) {
                    const Point d = TAV::RotateXY(DiffXY(p, pos), nTurn);
                    p.x = Point::WrapAdd(pos.x, d.x);
                    p.y = Point::WrapAdd(pos.y, d.y);
                };
                for (Point& p : s)
                    turn(p);
                turn(centre);
            }
            // The turn settles the direction but not the distance. This shift puts the centre on
            // the passable point found for the reached one, and the one after it moves the whole
            // set by the offset that suits its spots.
            const Point nearest = FindNearestPassable(terrain, reached, 0);
            if (nearest.x >= 0)
                shiftAll(DiffXY(nearest, centre));
            shiftAll(FitSpotsToPassable(terrain, s, centre));
        }

        // On the ground: the centre keeps the spots' mean height and the object its height
        // above the centre.
        for (Point& p : s)
            p.z = WalkableZ(p);
        const int32_t nCentreZ = MeanOf(s).z;
        if (pos.HasZ() && centre.HasZ())
            pos.z = Point::WrapAdd(pos.z, Point::WrapSub(nCentreZ, centre.z));
        centre.z = nCentreZ;

        double normal[3];
        GroundNormal(s, normal);
        // The object's up direction, (0, 0, 4096) under its orientation so far.
        Point up;
        TAV::RotateAxisAngle(axis, nAngle, Point(0, 0, 4096), up);
        const double dot = up.x * normal[0] + up.y * normal[1] + up.z * normal[2];
        // dot is 4096 times the cosine of the angle between up and the normal: 4096 gives 5400 -
        // 5400 = 0, and 2048 gives 5400 - 1800 = 3600, which is 60 degrees.
        const int32_t nTilt = 5400 - TAV::Asin(int32_t(std::lround(std::clamp(dot, -8192.0, 8192.0))));
        // The cross product is the axis that turns up onto the normal. It is zero for parallel
        // vectors and also for spots that span no area, where the zero normal yields a tilt of
        // 5400; the length test below therefore has to come before the division.
        const double cx = up.y * normal[2] - up.z * normal[1], cy = up.z * normal[0] - up.x * normal[2],
                     cz = up.x * normal[1] - up.y * normal[0];
        const double len = std::sqrt(cx * cx + cy * cy + cz * cz);
        if (nTilt == 0 || len == 0)
            break;
        const Point tiltAxis(int32_t(std::lround(cx / len * 4096)), int32_t(std::lround(cy / len * 4096)),
                             int32_t(std::lround(cz / len * 4096)));
        int32_t nOutAngle = 0;
        Point outAxis;
        TAV::ComposeRotation(tiltAxis, nAngle, nOutAngle, outAxis, axis, nTilt);
        nAngle = nOutAngle;
        axis = outAxis;
        int32_t nSin = 0, nCos = 0;
        TAV::SinCos(nTilt, nSin, nCos);
        auto tilt = [&](Point& p) {
            Point out;
            TAV::RotateAxisSinCos(tiltAxis, out, p - centre, nSin, nCos);
            p = out + centre;
        };
        for (Point& p : s)
            tilt(p);
        if (pos.HasZ())
            tilt(pos);
    }

    int32_t nMin = INT32_MAX, nMax = INT32_MIN;
    for (const Point& p : s) {
        const int32_t d = Point::WrapSub(p.z, WalkableZ(p));
        nMin = std::min(nMin, d);
        nMax = std::max(nMax, d);
    }
    if (pos.HasZ()) {
        // Splits the error between floating and sinking, with the lowest spot at most 20 units
        // under the ground. Differences from -10 to 50 give -10 + min(30, 20) = 10, so the object
        // goes down by 10 and they become -20 to 40.
        const int64_t nLower = int64_t(nMin) + std::min<int64_t>((int64_t(nMax) - nMin) / 2, 20);
        pos.z = int32_t(std::clamp<int64_t>(int64_t(pos.z) - nLower, INT32_MIN + 1, INT32_MAX - 1));
    }
    // % keeps the sign of a negative angle, so a full turn is added before the second one: -300
    // becomes 21300.
    nAngle = ((nAngle % 21600) + 21600) % 21600;
    return true;
}

}  // namespace ORB
