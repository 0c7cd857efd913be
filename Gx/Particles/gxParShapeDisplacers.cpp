// The shape displacers: ring, regular circle, swept or random segment, regular segment, spherical shell and the owner's poly line.
#include "Gx/Particles/gxParShapeDisplacers.h"

#include "Gx/Particles/gxParSpace.h"
#include "Gx/Render/gxCodeRenderObj.h"

#include "Tav/Core/crDebug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace GX::Particles {

namespace {

// Moves each newborn particle onto a shape. A behaviour's settings are read from the script, then
// overlaid with values from the owning object, and BeginUpdate converts them into the space the
// behaviour is not in. BirthRun then picks, particle by particle, the copy that matches the
// particle's own space, so BeginUpdate has to run before births in the other space come out right.
// The circle, line and sphere shapes add an offset to the position a particle already has, while
// the poly line overwrites it. Poly line points are shared between threads under one lock.
const BehaviorRegistration<DisplacerCircle> s_circle("DisplacerCircle");
const BehaviorRegistration<DisplacerCircleRegular> s_circleRegular("DisplacerCircleRegular");
const BehaviorRegistration<DisplacerLine> s_line("DisplacerLine");
const BehaviorRegistration<DisplacerLineRegular> s_lineRegular("DisplacerLineRegular");
const BehaviorRegistration<DisplacerSphere> s_sphere("DisplacerSphere");
const BehaviorRegistration<DisplacerPolyLine> s_polyLine("DisplacerPolyLine");

// The spread names, interned at their first use.
const TAV::StrID& SpreadRandom()
{
    static const TAV::StrID s_name("Random");
    return s_name;
}
const TAV::StrID& SpreadPingPong()
{
    static const TAV::StrID s_name("Ping-pong");
    return s_name;
}

// Index into the [local, world] pairs. It follows the particle's space, which may differ from the
// space the behaviour's settings were given in.
int Slot(const Particle& p)
{
    return p.worldSpace ? 1 : 0;
}

// The radius fraction for a uniform draw: u^(distribution / 100).
float RadiusFraction(int32_t nDistribution)
{
    const float f = RandomFraction();
    // The two common exponents, 1 and 0.5, skip the power function. With 50, a draw of 0.25 gives
    // 0.5, pushing particles outward.
    if (nDistribution == 100)
        return f;
    if (nDistribution == 50)
        return std::sqrt(f);
    // A distribution of 200 turns a draw of 0.5 into 0.25, crowding the inner edge; 0 gives 1 for
    // every draw, which is the outer edge.
    return std::pow(f, float(nDistribution) * 0.01f);
}

}  // namespace

const void* ShapeDisplacersAnchor()
{
    return &s_circle;
}

float WorldFactor(const TAV::Matrix44& m)
{
    // Only row 0 is measured, so the object's scale is taken to be the same on all axes. A row of
    // (2, 0, 0) gives 0.5.
    const float fLength = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1) + m(0, 2) * m(0, 2));
    return fLength > 0.0f ? 1.0f / fLength : 0.0f;
}

// ---- CentredDisplacer ----

template <class Self>
void CentredDisplacer<Self>::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld,
                                         const TAV::Matrix44& worldToObject, const TAV::Matrix44&)
{
    OtherSlotAsVector(*this, m_centre, objectToWorld, worldToObject);
    // Taken afresh on each update, so a change in the object's scale reaches the next births.
    m_worldFactor = WorldFactor(objectToWorld);
}

// The body of BeginUpdate is visible only in this unit and the header declares these
// instantiations extern, so a new class derived from CentredDisplacer needs a line in both places.
template class CentredDisplacer<DisplacerCircle>;
template class CentredDisplacer<DisplacerCircleRegular>;
template class CentredDisplacer<DisplacerLineRegular>;
template class CentredDisplacer<DisplacerSphere>;

// ---- DisplacerCircle ----

void DisplacerCircle::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    // The results of the readers are ignored on purpose of the defaults: a failed read leaves the
    // member's initial value standing.
    ReadDynamicPoint(system, nBehavior, "position", m_position);
    ReadDynamicPoint(system, nBehavior, "normal", m_normal);
    ReadDynamicFloat(system, nBehavior, "inner_radius", m_innerRadius);
    ReadDynamicFloat(system, nBehavior, "outer_radius", m_outerRadius);
    ReadDynamicFloat(system, nBehavior, "secondary_radius", m_secondaryRadius);
    ReadDynamicInt(system, nBehavior, "distribution", m_distribution);
    // Both slots start with the same value; the one for the other space is correct only after
    // BeginUpdate.
    m_centre[0] = m_centre[1] = m_position.m_value;
}

void DisplacerCircle::DeriveTangents()
{
    TAV::Vec3f n = m_normal.m_value;
    // A zero vector has no direction to normalise, and zero is the default here, so a missing
    // normal ends up as +z.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
        n = {0.0f, 0.0f, 1.0f};
    n = TAV::Vec3f::Normalize(n);
    m_normal.m_value = n;
    // The helper axis must not be nearly parallel to n, or the cross product would shrink to
    // nothing. It is x unless n lies close to the x axis, then y. For n = +z the tangents become
    // +y and -x.
    const TAV::Vec3f h = std::fabs(std::fabs(n.x) - 1.0f) < 0.01f ? TAV::Vec3f{0.0f, 1.0f, 0.0f} : TAV::Vec3f{1.0f, 0.0f, 0.0f};
    m_tangent1 = TAV::Vec3f::Normalize(n.Cross(h));
    m_tangent2 = TAV::Vec3f::Normalize(n.Cross(m_tangent1));
}

void DisplacerCircle::Initialize()
{
    DeriveTangents();
    // Whole records are swapped, so the dynamic index and divisor travel with each value.
    if (m_innerRadius.m_value > m_outerRadius.m_value)
        std::swap(m_innerRadius, m_outerRadius);
    m_innerRadius.m_value = std::max(m_innerRadius.m_value, 0.0f);
    m_outerRadius.m_value = std::max(m_outerRadius.m_value, 0.0f);
    m_worldFactor = 1.0f;
}

void DisplacerCircle::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    // The position goes through its own helper because the centre slot has to follow it; the other
    // parameters are read straight from their records.
    ApplyDynamicCentre(m_position, values);
    ApplyDynamicEach(values, m_normal, m_innerRadius, m_outerRadius, m_secondaryRadius, m_distribution);
    if (m_normal.m_index >= 0)
        DeriveTangents();
}

void DisplacerCircle::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const float fInner = m_innerRadius.m_value, fOuter = m_outerRadius.m_value;
    const float fSecondary = m_secondaryRadius.m_value;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        float a = RandomBetween(-1.0f, 1.0f);
        const float b = RandomBetween(-1.0f, 1.0f);
        // A draw of exactly zero on both axes could not be normalised, so it is nudged along the
        // first tangent.
        if (a == 0.0f && b == 0.0f)
            a = 0.2f;
        const TAV::Vec3f d = TAV::Vec3f::Normalize(m_tangent1 * a + m_tangent2 * b);
        // With radii 1 and 3, a fraction of 0.5 gives a radius of 2.
        float r = fInner + RadiusFraction(m_distribution.m_value) * (fOuter - fInner);
        if (p->worldSpace)
            r *= m_worldFactor;
        TAV::Vec3f o = d * r;
        // Squeezes the part along the second tangent by secondary / outer: radii of 1 and 2 halve
        // it. A secondary radius of 0 leaves the ring round, and the test on the outer radius
        // guards the division.
        if (fSecondary > 0.0f && fOuter > 0.0f) {
            const float w1 = o.Dot(m_tangent1);
            const float w2 = o.Dot(m_tangent2) * fSecondary / fOuter;
            o = m_tangent1 * w1 + m_tangent2 * w2;
        }
        p->pos = p->pos + m_centre[Slot(*p)] + o;
    }
}

// ---- DisplacerCircleRegular ----

void DisplacerCircleRegular::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadDynamicPoint(system, nBehavior, "position", m_position);
    ReadDynamicPoint(system, nBehavior, "normal", m_normal);
    ReadDynamicFloat(system, nBehavior, "radius", m_radius);
    ReadDynamicFloat(system, nBehavior, "normal_rotation", m_normalRotation);
    ReadDynamicInt(system, nBehavior, "segments", m_segments);
    m_centre[0] = m_centre[1] = m_position.m_value;
}

void DisplacerCircleRegular::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    ApplyDynamicCentre(m_position, values);
    ApplyDynamicEach(values, m_radius, m_segments, m_normalRotation, m_normal);
}

void DisplacerCircleRegular::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const int32_t nSegments = m_segments.m_value;
    // Zero is the default and would be a divisor in both the angle and the wrap below, so nothing
    // is moved.
    if (nSegments == 0)
        return;
    const TAV::Vec3f n = TAV::Vec3f::Normalize(m_normal.m_value);
    // (-n.y, n.x, 0) is perpendicular to n but vanishes as n nears the z axis, where the x axis
    // serves instead. For n = +z this gives t = +x and b = +y.
    const TAV::Vec3f t = std::fabs(std::fabs(n.z) - 1.0f) > 0.01f ? TAV::Vec3f::Normalize({-n.y, n.x, 0.0f})
                                                                   : TAV::Vec3f{1.0f, 0.0f, 0.0f};
    const TAV::Vec3f b = n.Cross(t);
    // The script holds tenths of a degree: 900 is read as 90 and becomes pi / 2 here.
    const float fPhi = m_normalRotation.m_value * std::numbers::pi_v<float> / 180.0f;
    const float fRadius = m_radius.m_value;
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        // With 4 segments, point 1 lies a quarter turn on from the starting rotation.
        const float fTheta = m_next * 2.0f * std::numbers::pi_v<float> / float(nSegments) + fPhi;
        const float r = p->worldSpace ? fRadius * m_worldFactor : fRadius;
        const TAV::Vec3f o = (t * std::cos(fTheta) + b * std::sin(fTheta)) * r;
        p->pos = p->pos + m_centre[Slot(*p)] + o;
        // Advances only for selected particles and persists between runs, so the next batch
        // continues round the circle. With 4 segments, 3 wraps to 0.
        m_next = std::fmod(m_next + 1.0f, float(nSegments));
    }
}

// ---- DisplacerLine ----

void DisplacerLine::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    const int s = IsWorldSpace() ? 1 : 0;
    ReadPointScaled(system, nBehavior, "position1", m_ends[s][0]);
    ReadPointScaled(system, nBehavior, "position2", m_ends[s][1]);
    m_ends[1 - s][0] = m_ends[s][0];
    m_ends[1 - s][1] = m_ends[s][1];
    ScriptReadName(system, nBehavior, "spread", m_spread);
    ReadIntScaled(system, nBehavior, "speed", 1000.0f, m_speed);
    const TAV::Vec3f d = m_ends[s][0] - m_ends[s][1];
    // Turns metres per second into fractions of the segment per second: 1 m/s on a 2 m segment
    // gives 0.5. The floor of 0.001 keeps coinciding ends from dividing by zero.
    m_speed /= std::max(std::sqrt(d.Length2()), 0.001f);
}

void DisplacerLine::AdvanceSweep(int32_t nSteps, float fSeconds)
{
    // Without a step both sweep values stay, so births keep using the last stretch.
    if (nSteps <= 0)
        return;
    // Saved once per call, not per step, so the stretch covers all the steps of this update.
    m_previousSweep = m_sweep;
    if (m_spread == SpreadRandom())
        return;
    const bool bPingPong = m_spread == SpreadPingPong();
    for (int32_t i = 0; i < nSteps; ++i) {
        m_sweep += fSeconds * m_speed;
        if (m_sweep < 1.0f) {
            // Ping-pong turns at either end by negating the speed and clamping the sweep, so any
            // overshoot is dropped.
            if (m_sweep <= 0.0f && bPingPong) {
                m_speed = -m_speed;
                m_sweep = 0.0f;
            }
        } else if (bPingPong) {
            m_speed = -m_speed;
            m_sweep = 1.0f;
        } else {
            // The previous value restarts too; otherwise the next births would be spread backwards
            // over nearly the whole segment.
            m_sweep = 0.0f;
            m_previousSweep = 0.0f;
        }
    }
}

void DisplacerLine::BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld,
                                const TAV::Matrix44& worldToObject, const TAV::Matrix44&)
{
    const int s = IsWorldSpace() ? 1 : 0;
    // Redone on each update from the ends in the behaviour's own space, which stay as read, so
    // errors do not build up.
    for (int e = 0; e < 2; ++e)
        m_ends[1 - s][e] = TransformVector(m_ends[s][e], s ? worldToObject : objectToWorld);
    // By the steps this update runs, so the sweep keeps its speed whatever the frame rate.
    if (pObject)
        AdvanceSweep(pObject->m_updateSteps, pObject->m_stepSeconds);
}

void DisplacerLine::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const bool bRandom = m_spread == SpreadRandom();
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        const float u = RandomFraction();
        // Spreads births over the stretch covered since the last update, so they do not bunch at
        // one point. From 0.2 to 0.4, a draw of 0.5 gives 0.3.
        const float s = bRandom ? u : m_previousSweep * (1.0f - u) + m_sweep * u;
        const TAV::Vec3f* e = m_ends[Slot(*p)];
        p->pos = p->pos + e[0] + (e[1] - e[0]) * s;
    }
}

// ---- DisplacerLineRegular ----

void DisplacerLineRegular::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadDynamicFloat(system, nBehavior, "length", m_length);
    ReadDynamicPoint(system, nBehavior, "position", m_position);
    ReadDynamicPoint(system, nBehavior, "direction", m_direction);
    ReadDynamicInt(system, nBehavior, "segments", m_segments);
    m_centre[0] = m_centre[1] = m_position.m_value;
    // N points have N - 1 gaps: 5 points over 2 m give a step of 0.5 m. Fewer than 2 points use
    // the whole length as the step, which avoids a division by zero.
    const float m = m_segments.m_value < 2 ? 1.0f : float(m_segments.m_value - 1);
    m_direction.m_value = TAV::Vec3f::Normalize(m_direction.m_value) * (m_length.m_value / m);
}

void DisplacerLineRegular::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    ApplyDynamicCentre(m_position, values);
    ApplyDynamicEach(values, m_direction, m_length, m_segments);
}

void DisplacerLineRegular::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    const int32_t nSegments = m_segments.m_value;
    // A count of zero would make the wrap below yield NaN.
    if (nSegments == 0)
        return;
    // Half the number of gaps, so the row is centred: 5 points start 2 steps before the centre and
    // end 2 steps after it.
    const float fHalf = float(std::max(nSegments, 2) - 1) * 0.5f;
    const TAV::Vec3f step[2] = {m_direction.m_value, m_direction.m_value * m_worldFactor};
    const TAV::Vec3f start[2] = {m_centre[0] - step[0] * fHalf, m_centre[1] - step[1] * fHalf};
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        // Advances before use, unlike the regular circle: with 5 points a fresh behaviour places
        // at 1, 2, 3, 4 and then 0.
        m_next = std::fmod(m_next + 1.0f, float(nSegments));
        const int s = Slot(*p);
        p->pos = p->pos + start[s] + step[s] * m_next;
    }
}

// ---- DisplacerSphere ----

void DisplacerSphere::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadPointSlots(*this, system, nBehavior, "position", m_centre);
    ReadIntScaled(system, nBehavior, "inner_radius", 1000.0f, m_innerRadius);
    ReadIntScaled(system, nBehavior, "outer_radius", 1000.0f, m_outerRadius);
    ReadDynamicInt(system, nBehavior, "distribution", m_distribution);
}

void DisplacerSphere::Initialize()
{
    // Ordered first, then clamped: inner 2 and outer -1 become -1 and 2, then 0 and 2.
    if (m_innerRadius > m_outerRadius)
        std::swap(m_innerRadius, m_outerRadius);
    m_innerRadius = std::max(m_innerRadius, 0.0f);
    m_outerRadius = std::max(m_outerRadius, 0.0f);
    m_worldFactor = 1.0f;
}

void DisplacerSphere::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        float x = RandomBetween(-1.0f, 1.0f);
        const float y = RandomBetween(-1.0f, 1.0f), z = RandomBetween(-1.0f, 1.0f);
        // Keeps the normalisation below away from a zero vector.
        if (x == 0.0f && y == 0.0f && z == 0.0f)
            x = 1.0f;
        const TAV::Vec3f d = TAV::Vec3f::Normalize({x, y, z});
        float r = m_innerRadius + RadiusFraction(m_distribution.m_value) * (m_outerRadius - m_innerRadius);
        if (p->worldSpace)
            r *= m_worldFactor;
        p->pos = p->pos + m_centre[Slot(*p)] + d * r;
    }
}

// ---- DisplacerPolyLine ----

std::mutex& PolyLineLock()
{
    // One lock serves all poly lines, so copying from one behaviour to another needs a single
    // acquisition and has no lock order to respect.
    static std::mutex s_lock;
    return s_lock;
}

void DisplacerPolyLine::CopyFrom(const Behavior& source)
{
    CopyBase(source);
    // A source of another type contributes only its base settings.
    const auto* p = dynamic_cast<const DisplacerPolyLine*>(&source);
    if (!p || p == this)
        return;
    m_emitStart = p->m_emitStart;
    m_emitEnd = p->m_emitEnd;
    // The source's points may be replaced by its owner at this moment, so points, scales and the
    // ready flag are copied as one set.
    std::lock_guard<std::mutex> lock(PolyLineLock());
    m_points = p->m_points;
    m_scales = p->m_scales;
    m_pointsReady = p->m_pointsReady;
}

void DisplacerPolyLine::ReadParams(TAV::StrID system, int32_t nBehavior)
{
    Behavior::ReadParams(system, nBehavior);
    ReadDynamicFloat(system, nBehavior, "emit_start", m_emitStart);
    ReadDynamicFloat(system, nBehavior, "emit_end", m_emitEnd);
}

void DisplacerPolyLine::ApplyDynamicParams(DynamicValues values)
{
    Behavior::ApplyDynamicParams(values);
    ApplyDynamicEach(values, m_emitStart, m_emitEnd);
    SetPoints(values);
}

void DisplacerPolyLine::Report(const char* szWhat)
{
    if (m_reported)
        return;
    m_reported = true;
    char sz[160];
    std::snprintf(sz, sizeof(sz), "DisplacerPolyLine: %s\n", szWhat);
    TAV::Debug::WriteText(sz, false);
}

void DisplacerPolyLine::SetPoints(DynamicValues values)
{
    // A word beyond the values reads as 0, so values too short to hold a count leave the points
    // unchanged.
    const auto word = [&values](size_t i) { return i < values.size() ? values[i] : 0; };
    const int32_t c = word(2);
    if (c == 0)
        return;
    const int s = IsWorldSpace() ? 1 : 0;
    std::vector<PolyLinePoint> points;
    std::vector<float> scales;
    bool bNewScales = false;
    if (c > 0) {
        // Only points whose two words lie inside the values.
        const int32_t nInside = values.size() > 4 ? int32_t((values.size() - 3) / 2) : 0;
        // The smallest of three limits wins: a count of 6 in 9 values has room for (9 - 3) / 2 = 3
        // points, so 3 are used.
        const int32_t n = std::min({c, nInside, kMaxValuePoints});
        if (n < c)
            Report("a count past the object's values; only the points inside them are used");
        for (int32_t i = 0; i < n; ++i) {
            // Only the coordinates of the behaviour's own space are filled here; BeginUpdate
            // derives the others.
            PolyLinePoint pt{};
            (s ? pt.m_world : pt.m_local) = {float(word(size_t(3 + 2 * i))) * 0.01f,
                                             float(word(size_t(4 + 2 * i))) * 0.01f, 0.0f};
            points.push_back(pt);
        }
        // Repeating the first point closes the polygon: 3 points are stored as 4, and the last
        // length includes the closing side.
        if (!points.empty())
            points.push_back(points.front());
    } else {
        // Handles of lists in the renderer's table, never addresses.
        std::vector<TAV::Point> list;
        std::vector<uint32_t> percents;
        if (!FindMarkerPoints(word(3), list))
            Report("the point list handle names no list");
        for (const TAV::Point& q : list) {
            PolyLinePoint pt{};
            (s ? pt.m_world : pt.m_local) = {float(q.x) * 0.01f, float(q.y) * 0.01f, float(q.z) * 0.01f};
            points.push_back(pt);
        }
        // A scale list shorter than the points scales nothing.
        if (FindMarkerColors(word(4), percents) && percents.size() >= points.size())
            for (size_t i = 0; i < points.size(); ++i)
                scales.push_back(float(int32_t(percents[i])));
        // Set even when no scales were accepted, so those of an earlier list are cleared.
        bNewScales = true;
    }
    // Builds running lengths: sides of 3 and 4 give 0, 3 and 7. BirthRun uses them to find the
    // segment at a given distance.
    for (size_t i = 0; i < points.size(); ++i) {
        const TAV::Vec3f& a = s ? points[i].m_world : points[i].m_local;
        if (i == 0) {
            points[i].m_length = 0.0f;
            continue;
        }
        const TAV::Vec3f& prev = s ? points[i - 1].m_world : points[i - 1].m_local;
        points[i].m_length = points[i - 1].m_length + std::sqrt((a - prev).Length2());
    }
    // The lists are built before locking, so the lock is held only for the moves. An empty list
    // replaces the old points as well.
    std::lock_guard<std::mutex> lock(PolyLineLock());
    m_points = std::move(points);
    if (bNewScales)
        m_scales = std::move(scales);
}

void DisplacerPolyLine::BeginUpdate(ParRenderObj*, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                                    const TAV::Matrix44&)
{
    const bool bWorld = IsWorldSpace();
    std::lock_guard<std::mutex> lock(PolyLineLock());
    // Rewrites the coordinates in the other space from the behaviour's own, so the object's
    // movement shows in the next births.
    for (PolyLinePoint& pt : m_points) {
        if (bWorld)
            pt.m_local = TransformPlace(pt.m_world, worldToObject);
        else
            pt.m_world = TransformPlace(pt.m_local, objectToWorld);
    }
    m_pointsReady = 1;
}

void DisplacerPolyLine::BirthRun(Particle* pFirst, int32_t nCount, int32_t, ParRenderObj*)
{
    // Held for the whole run, so the point count, the points and the scales cannot change between
    // particles.
    std::lock_guard<std::mutex> lock(PolyLineLock());
    const size_t n = m_points.size();
    const auto at = [this](size_t i, const Particle& p) {
        return p.worldSpace ? m_points[i].m_world : m_points[i].m_local;
    };
    // Scales current and starting sizes alike, which keeps their ratio.
    const auto scaleSizes = [](Particle& p, float f) {
        p.sizeX *= f;
        p.sizeY *= f;
        p.custom.startSizeX *= f;
        p.custom.startSizeY *= f;
    };
    for (Particle* p = pFirst; p != pFirst + nCount; ++p) {
        if (!Selects(*p))
            continue;
        // Until the first BeginUpdate the points exist in one space at most, so the particle gets
        // a life time of -1 instead of a position.
        if (!m_pointsReady) {
            p->lifeTime = -1;
            continue;
        }
        if (n == 0)
            return;
        // A single point has no segment, and the search below would read past the end.
        if (n == 1) {
            p->pos = at(0, *p);
            if (!m_scales.empty())
                scaleSizes(*p, m_scales[0] * 0.01f);
            continue;
        }
        const float a = std::clamp(m_emitStart.m_value, 0.0f, 1.0f);
        // An end before the start collapses onto it: 0.6 and 0.4 put every birth at 0.6.
        const float e = a <= m_emitEnd.m_value ? std::min(m_emitEnd.m_value, 1.0f) : a;
        const float fLength = (a + RandomFraction() * (e - a)) * m_points[n - 1].m_length;
        size_t j = 1;
        // Stops at the last segment even if rounding takes the distance past the total. With
        // lengths 0, 3 and 7, a distance of 3.5 stops at j = 2.
        while (j < n - 1 && fLength > m_points[j].m_length)
            ++j;
        const float fSegment = m_points[j].m_length - m_points[j - 1].m_length;
        // Repeated points make a segment of no length, where the start is used instead of
        // dividing. In the example above, t = 0.5 / 4 = 0.125.
        const float t = fSegment <= 0.0001f ? 0.0f : (fLength - m_points[j - 1].m_length) / fSegment;
        const TAV::Vec3f q0 = at(j - 1, *p), q1 = at(j, *p);
        p->pos = q0 + (q1 - q0) * t;
        // Too few scales for the points leave the sizes alone, which also keeps the index in
        // range. Between 100 and 200 percent, a t of 0.125 gives a factor of 1.125.
        if (m_scales.size() >= n)
            scaleSizes(*p, (m_scales[j - 1] + (m_scales[j] - m_scales[j - 1]) * t) * 0.01f);
    }
}

}  // namespace GX::Particles
