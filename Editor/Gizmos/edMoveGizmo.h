// The move gizmo: three arrows that drag the selection along an axis and three plane handles that drag it within a plane, with snapping, the prefab move and the undo operation of a stroke.
#pragma once

#include <cstdint>
#include <vector>

#include "Editor/Gizmos/edGizmoBase.h"
#include "Editor/Gizmos/edGizmoMesh.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

namespace EDIT {

// The parts a stroke can grab, in the order of the grabbed flags.
enum MoveGizmoPart : int { kMoveX, kMoveY, kMoveZ, kMoveXY, kMoveXZ, kMoveYZ, kMovePartCount };

// A grab point is refused when the ray runs within this of parallel to the grabbed plane (the
// cosine between ray and plane normal), or the axis within this of parallel to the ray (the sine
// between them): the intersection would lie far off or nowhere.
constexpr float kMoveParallelLimit = 0.001f;

// The point of the axis line (centre + t * axis, metres) nearest to the ray, found through the
// plane that holds the ray and is built around the axis. False when the ray runs along the axis.
bool MoveAxisGrabPoint(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre,
                       const TAV::Vec3f& axis, TAV::Vec3f& grab);
// Where the ray meets the plane (given through the origin) moved to the centre. False when the
// ray runs parallel to the plane.
bool MovePlaneGrabPoint(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Planef& plane,
                        const TAV::Vec3f& centre, TAV::Vec3f& grab);
// The axis a stroke drags when several arrows were hit: Z before X before Y; -1 for none.
int DraggedMoveAxis(const bool (&abGrabbed)[kMovePartCount]);
// The plane handle grabbed from the hits of XY, XZ and YZ and the vectors from the ray origin to
// the XZ and YZ hit points: XY whenever hit, else the nearer of XZ and YZ (XZ on a tie); -1 for
// none.
int ChooseMovePlane(bool bXY, bool bXZ, bool bYZ, const TAV::Vec3f& toXZ, const TAV::Vec3f& toYZ);

// The move gizmo, brush slot const.ebtGizmoMove. Game thread for the stroke and the script
// functions, render thread for Render and DrawGizmo; always under the script lock.
class GizmoMoveBrush : public IGizmoBrush {
public:
    // Stores the terrain, rebuilds with the local system on, clears the grabbed parts and
    // forgets the stored selection.
    void Attach(ORB::Terrain* pTerrain) override;
    // Grabs the part under the mouse (exactly, then tolerantly) or calls GizmoMissed.
    void BeginStroke(const TAV::Point& pos) override;
    // One drag step while a part is grabbed.
    void ContinueStroke(const TAV::Point& pos) override;
    // Snaps the selection, ends the change deferral and gives the stroke's move operation; no
    // operation when nothing was grabbed.
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    void DrawGizmo(const TAV::Vec3f& centre) override;
    bool IsPartSelected() override;
    void Render() override;

    // Rebuilds the geometry at the current screen scale: the axes of the first selected object
    // when bLocal and the selection is not empty, else the world axes.
    void BuildGeometry(bool bLocal);
    // The part under the ray (origin and direction in metres): sets the grabbed flags and the
    // grab point (metres). False (flags clear) when no part is hit or the grabbed one gives no
    // grab point.
    bool HitTest(const TAV::Vec3f& origin, const TAV::Vec3f& direction, bool bTolerant, TAV::Vec3f& grab);
    // Moves the selection (or the active prefab) and the centre by a delta in world units,
    // snapped to the editor's grid unless snapping is disabled; flagged objects are reported.
    void MoveSelection(const TAV::Point& delta);

    // The visual positions of the pruned selection, in order, kept as the positions before.
    void SnapshotPositions();
    // A move operation over the editor's selection from the positions before.
    TAV::RefPtr<IEditOp> MakeOperation();
    // The centre the stroke works from: the prefab's position while a prefab is active, else
    // the mean of the selection.
    void UpdateCentre();

    // The centre in metres; one without a height stands on the ground.
    TAV::Vec3f CentreInMetres() const;
    // The axis end points: the axes times const.PlaneLineHeight (metres, unscaled).
    const TAV::Vec3f& GetAxisEnd(int nAxis) const { return m_aAxisEnd[nAxis]; }
    bool IsGrabbed(int nPart) const { return m_abGrabbed[nPart]; }
    const std::vector<TAV::Point>& GetPositionsBefore() const { return m_PositionsBefore; }
    const GizmoAxisMesh& GetAxisMesh(int nAxis) const { return m_aAxes[nAxis]; }
    const GizmoMesh& GetQuad(int nPlane) const { return m_aQuads[nPlane]; }
    const TAV::Planef& GetPlane(int nPlane) const { return m_aPlanes[nPlane]; }

private:
    // The grab point of the grabbed part under the ray; false when it has none.
    bool GrabPoint(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre, TAV::Vec3f& grab) const;
    void ClearGrabbed();

    TAV::Vec3f m_GrabOffset{0.0f, 0.0f, 0.0f};
    std::vector<TAV::Point> m_PositionsBefore;
    TAV::Vec3f m_aAxisEnd[3] = {};
    GizmoAxisMesh m_aAxes[3];
    // L1 .. L6: from Xe to Xe + Ze, Xe to Xe + Ye, Ye to Ye + Ze, Ye to Ye + Xe, Ze to Ze + Xe,
    // Ze to Ze + Ye.
    GizmoMesh m_aLines[6];
    // XY, XZ, YZ (index = part - kMoveXY).
    GizmoMesh m_aQuads[3];
    TAV::Spheref m_aQuadBounds[3] = {};
    TAV::Planef m_aPlanes[3] = {};
    bool m_abGrabbed[kMovePartCount] = {};
};

// The editor's move gizmo; null without an editor or before its brushes exist.
GizmoMoveBrush* GetMoveGizmo();

}  // namespace EDIT
