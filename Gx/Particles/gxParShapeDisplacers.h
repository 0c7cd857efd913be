// Birth behaviours that move each new particle onto a shape: a ring or ellipse, points of a circle, a segment (random or swept), points of a segment, a spherical shell, or a poly line the owning object supplies.
#pragma once

#include "Gx/Particles/gxParBehavior.h"

#include <mutex>
#include <vector>

namespace GX::Particles {

// Keeps the shape units in a statically linked program (their registrations fill the factory).
const void* ShapeDisplacersAnchor();

// 1 / the length of row 0 of the matrix (1 / the object's scale); 0 when that row is zero.
float WorldFactor(const TAV::Matrix44& objectToWorld);

// A birth displacer round a centre kept in the behaviour's space and the other ([local, world]),
// with the 1 / scale that world-space offsets take.
template <class Self>
class CentredDisplacer : public BehaviorOf<Self> {
public:
    CentredDisplacer() : BehaviorOf<Self>(kKindBirth) {}
    void Initialize() override { m_worldFactor = 1.0f; }
    // The centre in the other space and the object's 1 / scale.
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;

    TAV::Vec3f m_centre[2] = {};  // local, world
    float m_worldFactor = 1.0f;

protected:
    // A dynamic position moves the centre of the behaviour's own space.
    void ApplyDynamicCentre(DynamicPoint& position, DynamicValues values)
    {
        ApplyDynamic(position, values);
        m_centre[this->IsWorldSpace() ? 1 : 0] = position.m_value;
    }
};

// Offsets in a ring between the inner and outer radius round the normal, squeezed to an ellipse
// by secondary_radius; "distribution" shapes the radius (100 uniform, 50 even over the area).
class DisplacerCircle final : public CentredDisplacer<DisplacerCircle> {
public:
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    // Tangents from the normal (a zero normal is +z); radii ordered and not negative.
    void Initialize() override;
    // A dynamic normal also turns the tangents.
    void ApplyDynamicParams(DynamicValues values) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    DynamicPoint m_position{{0.0f, 0.0f, 0.0f}, -1};
    DynamicPoint m_normal{{0.0f, 0.0f, 0.0f}, -1};
    DynamicFloat m_innerRadius{0.0f, -1, 1000.0f};
    DynamicFloat m_outerRadius{0.0f, -1, 1000.0f};
    DynamicFloat m_secondaryRadius{0.0f, -1, 1000.0f};
    DynamicInt m_distribution{100, -1};
    TAV::Vec3f m_tangent1{1.0f, 0.0f, 0.0f};
    TAV::Vec3f m_tangent2{0.0f, 1.0f, 0.0f};

private:
    void DeriveTangents();
};

// Successive particles at evenly spaced points of a circle of the given radius round the normal.
class DisplacerCircleRegular final : public CentredDisplacer<DisplacerCircleRegular> {
public:
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void ApplyDynamicParams(DynamicValues values) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    DynamicPoint m_position{{0.0f, 0.0f, 0.0f}, -1};
    DynamicPoint m_normal{{0.0f, 0.0f, 1.0f}, -1};
    DynamicFloat m_radius{0.0f, -1, 1000.0f};
    DynamicFloat m_normalRotation{0.0f, -1, 10.0f};  // degrees
    DynamicInt m_segments{0, -1};
    float m_next = 0.0f;  // the index of the next point
};

// A segment: random points ("Random"), or the stretch swept since the previous update, the sweep
// running at "speed" metres per second and starting over ("Cycle") or turning ("Ping-pong").
class DisplacerLine final : public BehaviorOf<DisplacerLine> {
public:
    DisplacerLine() : BehaviorOf(kKindBirth) {}
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    // The ends in the other space, then the sweep advanced by the steps the object's update runs.
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    // Moves the sweep on by nSteps steps of fSeconds each, turning or starting over at its ends.
    void AdvanceSweep(int32_t nSteps, float fSeconds);

    TAV::Vec3f m_ends[2][2] = {};  // [local, world][first, second]
    TAV::StrID m_spread;
    float m_speed = 0.0f;  // fractions of the segment per second
    float m_sweep = 0.0f;
    float m_previousSweep = 0.0f;
};

// Successive particles at evenly spaced points of a segment through the middle point.
class DisplacerLineRegular final : public CentredDisplacer<DisplacerLineRegular> {
public:
    // The direction becomes the step between points.
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    // A dynamic direction replaces the step itself.
    void ApplyDynamicParams(DynamicValues values) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    DynamicFloat m_length{1000.0f, -1, 1000.0f};
    DynamicPoint m_position{{0.0f, 0.0f, 0.0f}, -1};
    DynamicPoint m_direction{{1.0f, 0.0f, 0.0f}, -1};  // the step once read
    DynamicInt m_segments{0, -1};
    float m_next = 0.0f;
};

// Offsets in a spherical shell between the inner and outer radius.
class DisplacerSphere final : public CentredDisplacer<DisplacerSphere> {
public:
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    void Initialize() override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;

    float m_innerRadius = 0.0f;
    float m_outerRadius = 0.0f;
    DynamicInt m_distribution{100, -1};
};

extern template class CentredDisplacer<DisplacerCircle>;
extern template class CentredDisplacer<DisplacerCircleRegular>;
extern template class CentredDisplacer<DisplacerLineRegular>;
extern template class CentredDisplacer<DisplacerSphere>;

struct PolyLinePoint {
    TAV::Vec3f m_local;
    TAV::Vec3f m_world;
    float m_length;  // along the line from the first point
};

// Guards the points of every poly line: the owner's values may be applied on another thread
// than the one simulating.
std::mutex& PolyLineLock();

// Places particles on a line of points the owning object supplies through its dynamic values
// (set, not added), the part between emit_start and emit_end of its length; per-point scale
// percentages scale the sizes.
class DisplacerPolyLine final : public BehaviorOf<DisplacerPolyLine> {
public:
    // The most points a count in the values can give: two words each after the count.
    static constexpr int32_t kMaxValuePoints = 4;

    DisplacerPolyLine() : BehaviorOf(kKindBirth) {}
    // The settings and the points (under the points' lock), not whether a fault was reported.
    void CopyFrom(const Behavior& source) override;
    void ReadParams(TAV::StrID system, int32_t nBehavior) override;
    // Every point into the other space; from then on particles can be placed.
    void BeginUpdate(ParRenderObj* pObject, const TAV::Matrix44& objectToWorld, const TAV::Matrix44& worldToObject,
                     const TAV::Matrix44& view) override;
    void ApplyDynamicParams(DynamicValues values) override;
    void BirthRun(Particle* pFirst, int32_t nCount, int32_t nTime, ParRenderObj* pObject) override;
    // Word 2 is the count c. c > 0: the closed polygon of the 2-D points in the words after it
    // (only those inside the values, at most four); c < 0: words 3 and 4 are handles of a point
    // list and a scale list in the renderer's marker table (an unknown handle gives no points);
    // 0 changes nothing. A count cut or a handle not found is reported once.
    void SetPoints(DynamicValues values);

    DynamicFloat m_emitStart{0.0f, -1, 10000.0f};
    DynamicFloat m_emitEnd{1.0f, -1, 10000.0f};
    std::vector<PolyLinePoint> m_points;
    std::vector<float> m_scales;  // percent per point; may be empty
    uint8_t m_pointsReady = 0;
    bool m_reported = false;

private:
    void Report(const char* szWhat);
};

}  // namespace GX::Particles
