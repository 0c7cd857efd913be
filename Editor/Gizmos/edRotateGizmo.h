// The rotation gizmo: rings about the three axes, a screen ring and a free trackball turn of the selection, the snapping band of the turn, orbiting about the centre, the prefab angle and the angle text.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Editor/Gizmos/edGizmoBase.h"
#include "Editor/Gizmos/edGizmoMesh.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

namespace EDIT {

// The angles of one turn stroke, in radians.
struct TurnAngles {
    float m_fTotal = 0;   // the raw sum of every step
    float m_fShown = 0;   // shown next to the gizmo and turning the orientations
    float m_fOrbit = 0;   // turning the positions about the centre
    float m_fPrefab = 0;  // the prefab's angle
};

// How a turn snaps: to multiples of nStepDeg degrees while the total lies within nToleranceDeg
// degrees of one. Either below 1, or bSnap false, turns snapping off.
struct TurnSnapping {
    bool m_bSnap = false;
    int32_t m_nStepDeg = 0;
    int32_t m_nToleranceDeg = 0;
};

// Adds a step to the total and moves the other three angles by what the snapping lets through.
// Inside the band the shown angle holds at the multiple nearest the total, and the orbit and
// prefab angles move by the same amount, each then at its own nearest multiple; outside it the
// shown angle follows the total again.
void AdvanceTurn(TurnAngles& angles, float fStep, const TurnSnapping& snapping);

// Whole degrees of an angle, truncated toward zero, in arc-minutes. A value within a thousandth
// of a degree of a whole degree counts as that degree, so that a snapped multiple held in
// single precision is not cut one degree short.
int32_t TurnToArcMinutes(float fRadians);

// The point of the line through linePoint along lineDir nearest to the ray: where the line meets
// the plane that contains the ray and is built around lineDir. False when the line lies in that
// plane or the plane is degenerate.
bool NearestPointOnLineToRay(const TAV::Vec3f& rayOrigin, const TAV::Vec3f& rayDir, const TAV::Vec3f& linePoint,
                             const TAV::Vec3f& lineDir, TAV::Vec3f& out);

// Q projected onto the plane one metre in front of the camera (forward unit vector F). False when
// Q lies in the camera's plane.
bool ProjectToUnitPlane(const TAV::Vec3f& camera, const TAV::Vec3f& forward, const TAV::Vec3f& q, TAV::Vec3f& out);

// The dragged tangent of a ring: grab point G, unit tangent T, the first and the previous
// tangent points and the previous projected point.
struct TangentDrag {
    TAV::Vec3f m_G{0, 0, 0};
    TAV::Vec3f m_T{0, 0, 0};
    TAV::Vec3f m_Q0{0, 0, 0};
    TAV::Vec3f m_Q{0, 0, 0};
    TAV::Vec3f m_S{0, 0, 0};
    TAV::Vec3f m_StartOffset{0, 0, 0};
};

// Starts a tangent drag on the ring of radius fRadius about the axis through the centre, from
// the ray. The plane point P is kept in planePoint, which keeps its value when the ray is
// parallel to the ring's plane. When the tangent has no nearest point to the ray the drag starts
// at G itself; without a projection S keeps its previous value.
void BeginTangentDrag(TangentDrag& drag, const TAV::Vec3f& centre, float fRadius, const TAV::Vec3f& axis,
                      const TAV::Vec3f& rayOrigin, const TAV::Vec3f& rayDir, const TAV::Vec3f& camera,
                      const TAV::Vec3f& forward, TAV::Vec3f& planePoint);

// One move of a tangent drag: the signed turn in radians, the drag's points advanced. False (and
// nothing changed) when the tangent has no nearest point to the ray or the new point has no
// projection: the step is skipped.
bool StepTangentDrag(TangentDrag& drag, const TAV::Vec3f& rayOrigin, const TAV::Vec3f& rayDir,
                     const TAV::Vec3f& camera, const TAV::Vec3f& forward, float& fStep);

// The rotation gizmo's own lock, held by its geometry builder and its drawing, always taken
// inside the script lock.
std::recursive_mutex& GizmoRotateLock();

// The rotation gizmo. Its centre is the base's m_Centre; it does not follow the objects during a
// turn.
class GizmoRotateBrush : public IGizmoBrush {
public:
    GizmoRotateBrush();

    void Attach(ORB::Terrain* pTerrain) override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    void DrawGizmo(const TAV::Vec3f& centre) override;
    bool IsPartSelected() override { return m_bRingX || m_bRingY || m_bRingZ || m_bFree || m_bScreenRing; }
    void Render() override;

    // Prunes the selection and rebuilds the axes, axis lines, rings, sphere and bounding spheres
    // at the current screen scale; the axes follow the first selected object when bLocal is set.
    void BuildGeometry(bool bLocal);
    // One turn step of fStep radians about the axis (metres, only its direction counts): the
    // snapping band, whole-degree orientations, orbiting about the centre, the prefab angle and
    // the rotate notification. A non-finite step or axis is refused with a report.
    void RotateSelection(const TAV::Vec3f& axis, float fStep);
    // The Control key went up: the orbit restarts from where the objects stand.
    void OnControlReleased() override;

    // Snapshots every selected entry's axis, angle and stored position (and the copies the undo
    // operation restores); the angles of the turn start at 0, the prefab angle at the prefab's.
    void TakeSnapshots();
    // Snapshots the axes and angles again; the shown angle and the raw total start at 0.
    void SnapshotOrientations();
    // The undo operation of everything turned since TakeSnapshots.
    TAV::RefPtr<IEditOp> MakeOperation();

    bool IsInWorldDirections() const { return m_bWorldDirections; }
    // Flips world-directions mode; switching it on stands the selection upright and turns each
    // object to its nearest world direction (no undo entry).
    void ToggleWorldDirections();
    const TAV::Vec3f& GetAxis(int i) const { return m_Axes[i]; }
    const TurnAngles& GetAngles() const { return m_Angles; }

private:
    // The ring hit first by the ray among the rings grabbed on ties in the order Y, X, Z; -1 for
    // none. Each ring is tested exactly, then tolerantly.
    int HitRings(const TAV::Vec3f& o, const TAV::Vec3f& d, const TAV::Vec3f& c);
    bool HitStrips(const TAV::Vec3f& o, const TAV::Vec3f& d, const TAV::Vec3f& c, const GizmoStripList& strips,
                   TAV::Vec3f& hit) const;
    void BuildScreenRing(const TAV::Vec3f& c, const TAV::Vec3f& eye);
    void BuildTangentArrow();
    void PrepareOrbit();
    uint32_t AxisColor(int i) const;

    bool m_bWorldDirections = false;
    size_t m_uCachedCount = size_t(-1);
    TAV::Vec3f m_Axes[3] = {kGizmoWorldX, kGizmoWorldY, kGizmoWorldZ};
    TAV::Vec3f m_GrabAxes[3] = {kGizmoWorldX, kGizmoWorldY, kGizmoWorldZ};
    GizmoMesh m_AxisLines[3];
    GizmoStripList m_Rings[3];
    GizmoStripList m_Sphere;
    GizmoStripList m_ScreenRing;
    TAV::Spheref m_Inner{{0, 0, 0}, 0};
    TAV::Spheref m_Outer{{0, 0, 0}, 0};
    TangentDrag m_Drag;
    TAV::Vec3f m_PlanePoint{0, 0, 0};
    float m_fMouseX = 0, m_fMouseY = 0;
    GizmoMesh m_TangentShaft, m_TangentHead1, m_TangentHead2;
    TurnAngles m_Angles;
    std::vector<TAV::Point> m_SnapAxes, m_AxesBefore, m_PositionsBefore;
    std::vector<int32_t> m_SnapAngles, m_AnglesBefore;
    bool m_bOrbitPrepared = false;
    bool m_bRingX = false, m_bRingY = false, m_bRingZ = false, m_bFree = false, m_bScreenRing = false;
};

}  // namespace EDIT
