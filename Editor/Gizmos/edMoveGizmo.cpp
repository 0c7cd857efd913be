// The move gizmo: its arrows and plane handles, the hit test with its tie rules, drag steps with snapping, the prefab move, the end snap and the stroke's operation.
#include "Editor/Gizmos/edMoveGizmo.h"

#include <cmath>
#include <optional>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edObjectOps.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Core/edSnap.h"
#include "Gx/Render/gxImmDraw.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"

namespace EDIT {

// The gizmo's configuration variables (metres before the screen scale; colours ARGB as signed
// integers).
static ORB::LuaFloat g_fAxisCylinderRadius("const.AxisCylinderRadius", nullptr, 0.1f, false);
static ORB::LuaFloat g_fAxisCylinderHeight("const.AxisCylinderHeight", nullptr, 4.0f, false);
// The slice counts reach AppendRingPair, which works in steps of two, so even values fit: 10
// slices make a shaft of 22 vertices.
static ORB::LuaInt g_nAxisCylinderSlices("const.AxisCylinderSlices", nullptr, 10, false);
static ORB::LuaFloat g_fAxisConusRadius("const.AxisConusRadius", nullptr, 0.45f, false);
static ORB::LuaFloat g_fAxisConusHeight("const.AxisConusHeight", nullptr, 1.0f, false);
static ORB::LuaInt g_nAxisConusSlices("const.AxisConusSlices", nullptr, 10, false);
// Besides the thickness of the lines, this is also the distance by which BuildGeometry lifts the
// plane quads.
static ORB::LuaFloat g_fPlaneLineRadius("const.PlaneLineRadius", nullptr, 0.05f, false);
static ORB::LuaFloat g_fPlaneLineHeight("const.PlaneLineHeight", nullptr, 1.0f, false);
static ORB::LuaInt g_nPlaneLineSlices("const.PlaneLineSlices", nullptr, 10, false);

namespace {

constexpr TAV::Vec3f kZero{0.0f, 0.0f, 0.0f};
// What a missed plane handle answers as its distance vector.
constexpr float kFar = 3.4e38f;

// Catches the infinity or NaN that a tiny divisor can leave in a grab point before it is turned
// into a position.
bool IsFinite(const TAV::Vec3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float Length(const TAV::Vec3f& v)
{
    return std::sqrt(v.Length2());
}

bool IsZeroDelta(const TAV::Point& d)
{
    return d.x == 0 && d.y == 0 && (!d.HasZ() || d.z == 0);
}

// The bits are kept as they are: a configured -65536 becomes 0xFFFF0000, opaque red in ARGB.
uint32_t Colour(const ORB::LuaInt& var)
{
    return uint32_t(var.m_nValue);
}

// nAxis indexes the tables unchecked and must be 0 to 2. The tables point at the variables, so a
// changed colour shows at the next draw.
uint32_t AxisColour(int nAxis, bool bGrabbed)
{
    static const ORB::LuaInt* const s_apNormal[3] = {&g_nXAxisColor, &g_nYAxisColor, &g_nZAxisColor};
    static const ORB::LuaInt* const s_apGrabbed[3] = {&g_nXAxisColorSelected, &g_nYAxisColorSelected, &g_nZAxisColorSelected};
    return Colour(bGrabbed ? *s_apGrabbed[nAxis] : *s_apNormal[nAxis]);
}

// The lines L1 .. L6 as (first axis, second axis), and the axis and plane whose colours and flag
// each is drawn with.
struct LineInfo {
    int nFrom, nTo, nColourAxis, nPlane;
};
constexpr LineInfo kLines[6] = {
    {0, 2, 0, kMoveXY}, {0, 1, 0, kMoveXZ}, {1, 2, 1, kMoveXY},
    {1, 0, 1, kMoveYZ}, {2, 0, 2, kMoveYZ}, {2, 1, 2, kMoveXZ},
};
// The two lines of each plane handle (XY, XZ, YZ), first and second.
constexpr int kPlaneLines[3][2] = {{0, 2}, {1, 5}, {3, 4}};

}  // namespace

bool MoveAxisGrabPoint(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre,
                       const TAV::Vec3f& axis, TAV::Vec3f& grab)
{
    TAV::Planef plane;
    if (!MouseRayPlane(origin, direction, axis, plane))
        return false;
    const TAV::Vec3f n{plane.a, plane.b, plane.c};
    const float l = n.Dot(axis);
    // Written as "not greater" so that a NaN fails as well. Scaling the limit by the axis length
    // makes the test independent of how long the axis is.
    if (!(std::fabs(l) > kMoveParallelLimit * Length(axis)))
        return false;
    // The point is taken on the axis line, not on the arrow's surface. With centre (0, 0, 0), axis
    // (2, 0, 0) and the plane x = 3 (n = (1, 0, 0), d = -3), l is 2, the factor -1.5 and the point
    // (3, 0, 0).
    const TAV::Vec3f at = centre - axis * ((n.Dot(centre) + plane.d) / l);
    if (!IsFinite(at))
        return false;
    grab = at;
    return true;
}

bool MovePlaneGrabPoint(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Planef& plane,
                        const TAV::Vec3f& centre, TAV::Vec3f& grab)
{
    const TAV::Vec3f n{plane.a, plane.b, plane.c};
    const float nd = n.Dot(direction);
    if (!(std::fabs(nd) > kMoveParallelLimit * Length(n) * Length(direction)))
        return false;
    // The gizmo's planes are built through its own origin, so d is shifted to carry the plane to
    // the centre. For the plane z = 0, a centre at z = 2 and a ray from z = 10 straight down, d is
    // -2, nd is -1, t is -8 and the point lies at z = 2.
    const float d = plane.d - n.Dot(centre);
    const float t = (n.Dot(origin) + d) / nd;
    const TAV::Vec3f at = origin - direction * t;
    if (!IsFinite(at))
        return false;
    grab = at;
    return true;
}

// Several arrows can be flagged at once, but a drag follows one: Z, then X, then Y. MoveSelection
// and EndStroke read the Z flag directly, which matches the dragged axis only because Z comes
// first here.
int DraggedMoveAxis(const bool (&abGrabbed)[kMovePartCount])
{
    if (abGrabbed[kMoveZ])
        return kMoveZ;
    if (abGrabbed[kMoveX])
        return kMoveX;
    if (abGrabbed[kMoveY])
        return kMoveY;
    return -1;
}

// XY wins whenever it is hit, however far away. Distance decides only between XZ and YZ, and a tie
// gives XZ: squared distances of 25 and 16 choose kMoveYZ.
int ChooseMovePlane(bool bXY, bool bXZ, bool bYZ, const TAV::Vec3f& toXZ, const TAV::Vec3f& toYZ)
{
    if (bXY)
        return kMoveXY;
    if (!bXZ && !bYZ)
        return -1;
    // A missed handle's vector is (3.4e38, ...): its squared length overflows to infinity.
    const float fXZ = bXZ ? toXZ.Length2() : INFINITY;
    const float fYZ = bYZ ? toYZ.Length2() : INFINITY;
    return fXZ <= fYZ ? kMoveXZ : kMoveYZ;
}

void GizmoMoveBrush::Attach(ORB::Terrain* pTerrain)
{
    m_pTerrain = pTerrain;
    BuildGeometry(true);
    ClearGrabbed();
    m_pSelection = nullptr;
}

// The flags also tell whether a stroke is running: a failed HitTest leaves them all clear, so
// ContinueStroke and EndStroke return at once.
bool GizmoMoveBrush::IsPartSelected()
{
    for (bool b : m_abGrabbed)
        if (b)
            return true;
    return false;
}

void GizmoMoveBrush::ClearGrabbed()
{
    for (bool& b : m_abGrabbed)
        b = false;
}

// An active prefab takes precedence over the selection; with neither, m_Centre keeps its last
// value.
void GizmoMoveBrush::UpdateCentre()
{
    if (Prefab* pPrefab = GetEditorPrefab(); pPrefab && pPrefab->IsActive()) {
        m_Centre = pPrefab->GetPosition();
        return;
    }
    if (ORB::ObjList* pSelection = PruneSelection())
        m_Centre = pSelection->GetCenter();
}

TAV::Vec3f GizmoMoveBrush::CentreInMetres() const
{
    TAV::Point centre = m_Centre;
    // A centre without a height (an unplaced prefab) stands on the ground.
    if (!centre.HasZ())
        centre.z = m_pTerrain ? m_pTerrain->GetHeight(centre) : 0;
    return GizmoPointToMetres(centre);
}

void GizmoMoveBrush::Render()
{
    ORB::ObjList* pSelection = PruneSelection();
    TAV::Point centre = m_Centre;
    if (DrawPrefabPreview(centre))
        m_Centre = centre;
    else if (pSelection)
        m_Centre = pSelection->GetCenter();
    const TAV::Vec3f c = CentreInMetres();
    // The order matters: the centre determines the screen scale, and BuildGeometry sizes the
    // meshes with it. HitTest uses the same meshes, so the handles react at the size they were
    // last built.
    UpdateScreenScale(c);
    BuildGeometry(m_bLocal);
    GX::ImmDraw::ResetState();
    GX::ImmDraw::SetDepthWrite(true);
    DrawGizmo(c);
    GX::ImmDraw::ResetState();
}

void GizmoMoveBrush::BuildGeometry(bool bLocal)
{
    TAV::Vec3f axes[3];
    ChooseAxes(bLocal, axes);
    const float s = m_fScreenScale;
    const float c = g_fPlaneLineRadius.m_fValue;
    const float fShaft = g_fAxisCylinderHeight.m_fValue;
    const float fHead = g_fAxisConusHeight.m_fValue;
    const float H = fHead + fShaft;
    for (int i = 0; i < 3; ++i) {
        const TAV::Vec3f& A = axes[i];
        // The axis ends leave out the screen scale, unlike the meshes. Grab points do not depend
        // on it, since only the direction of the axis affects where its line is crossed.
        m_aAxisEnd[i] = A * g_fPlaneLineHeight.m_fValue;
        GizmoAxisMesh& axis = m_aAxes[i];
        BuildCylinderStrip(axis.m_Strip, g_fAxisCylinderRadius.m_fValue * s, g_fAxisCylinderRadius.m_fValue * s, kZero,
                           A * (fShaft * s), g_nAxisCylinderSlices.m_nValue);
        BuildConeFan(axis.m_Fan, g_fAxisConusRadius.m_fValue * s, kZero, A * (fHead * s), g_nAxisConusSlices.m_nValue);
        TranslateVertices(A * (fShaft * s), axis.m_Fan);
        // The sphere is centred halfway along the arrow. With heights 4 and 1 and s = 2 it sits at
        // A * 5 with radius 5.
        axis.m_Bound = {A * (s * (H / 2.0f)), s * H / 2.0f};
    }
    const TAV::Vec3f& Xe = m_aAxisEnd[0];
    const TAV::Vec3f& Ye = m_aAxisEnd[1];
    const TAV::Vec3f& Ze = m_aAxisEnd[2];
    for (int i = 0; i < 6; ++i) {
        const LineInfo& line = kLines[i];
        // Each line is built from the origin and then shifted. For {0, 1} it first runs to the Y
        // end and is then moved by the X end, so it joins X to X + Y.
        BuildCylinderStrip(m_aLines[i], c * s, c * s, kZero, m_aAxisEnd[line.nTo] * s, g_nPlaneLineSlices.m_nValue);
        TranslateVertices(m_aAxisEnd[line.nFrom] * s, m_aLines[i]);
    }
    // The indices follow the order kMoveXY to kMoveYZ, because HitTest and GrabPoint look a plane
    // up by nPlane - kMoveXY.
    TAV::PlaneFromPoints(Ye, Xe, kZero, m_aPlanes[0]);
    TAV::PlaneFromPoints(Ze, Xe, kZero, m_aPlanes[1]);
    TAV::PlaneFromPoints(Ze, Ye, kZero, m_aPlanes[2]);
    // Each quad is lifted off its plane along the third axis by the line radius.
    const TAV::Vec3f lift[3] = {axes[2] * c, axes[1] * c, axes[0] * c};
    const TAV::Vec3f first[3] = {Ye, Ze, Ze};
    const TAV::Vec3f second[3] = {Xe, Xe, Ye};
    for (int i = 0; i < 3; ++i) {
        GizmoMesh& quad = m_aQuads[i];
        // The corners go round the edge, so the fan's two triangles fill the quad. With world
        // axes, default sizes and s = 1 the XY quad is (0, 0, 0.05), (0, 1, 0.05), (1, 1, 0.05),
        // (1, 0, 0.05).
        quad.clear();
        quad.push_back(lift[i] * s);
        quad.push_back((first[i] + lift[i]) * s);
        quad.push_back((first[i] + second[i] + lift[i]) * s);
        quad.push_back((second[i] + lift[i]) * s);
    }
    const float fRadius = (Length(m_aQuads[0][0] - m_aQuads[0][2]) / 2.0f + s * c) * s;
    for (int i = 0; i < 3; ++i)
        m_aQuadBounds[i] = {(m_aQuads[i][0] + m_aQuads[i][2]) * 0.5f, fRadius};
}

bool GizmoMoveBrush::HitTest(const TAV::Vec3f& origin, const TAV::Vec3f& direction, bool bTolerant, TAV::Vec3f& grab)
{
    const TAV::Vec3f c = CentreInMetres();
    ClearGrabbed();
    TAV::Vec3f hit;
    bool bAnyAxis = false;
    for (int i = 0; i < 3; ++i) {
        const GizmoAxisMesh& axis = m_aAxes[i];
        // The sphere is a cheap rejection before the triangles. The loop goes on after a hit, so
        // several flags may be set for DraggedMoveAxis to choose from.
        m_abGrabbed[kMoveX + i] = HitBoundingSphere(origin, direction, c, axis.m_Bound) &&
                                  (HitTriangleStrip(origin, direction, c, axis.m_Strip, bTolerant, hit) ||
                                   HitTriangleFan(origin, direction, c, axis.m_Fan, bTolerant, hit));
        bAnyAxis = bAnyAxis || m_abGrabbed[kMoveX + i];
    }
    // A hit arrow shuts out the plane handles, even when its grab point then fails; in that case
    // the flags are cleared so that no stroke starts.
    if (bAnyAxis) {
        if (MoveAxisGrabPoint(origin, direction, c, m_aAxisEnd[DraggedMoveAxis(m_abGrabbed)], grab))
            return true;
        ClearGrabbed();
        return false;
    }
    bool abHit[3];
    TAV::Vec3f to[3];
    for (int i = 0; i < 3; ++i) {
        abHit[i] = HitBoundingSphere(origin, direction, c, m_aQuadBounds[i]) &&
                   (HitTriangleFan(origin, direction, c, m_aQuads[i], bTolerant, hit) ||
                    HitTriangleStrip(origin, direction, c, m_aLines[kPlaneLines[i][0]], bTolerant, hit) ||
                    HitTriangleStrip(origin, direction, c, m_aLines[kPlaneLines[i][1]], bTolerant, hit));
        to[i] = abHit[i] ? hit - origin : TAV::Vec3f{kFar, kFar, kFar};
    }
    const int nPlane = ChooseMovePlane(abHit[0], abHit[1], abHit[2], to[1], to[2]);
    if (nPlane < 0)
        return false;
    if (!MovePlaneGrabPoint(origin, direction, m_aPlanes[nPlane - kMoveXY], c, grab))
        return false;
    m_abGrabbed[nPlane] = true;
    return true;
}

bool GizmoMoveBrush::GrabPoint(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre,
                               TAV::Vec3f& grab) const
{
    // Only the flags are consulted and the meshes are not tested again, so a drag goes on after
    // the mouse has left the handle.
    const int nAxis = DraggedMoveAxis(m_abGrabbed);
    if (nAxis >= 0)
        return MoveAxisGrabPoint(origin, direction, centre, m_aAxisEnd[nAxis], grab);
    for (int nPlane = kMoveXY; nPlane <= kMoveYZ; ++nPlane)
        if (m_abGrabbed[nPlane])
            return MovePlaneGrabPoint(origin, direction, m_aPlanes[nPlane - kMoveXY], centre, grab);
    return false;
}

void GizmoMoveBrush::SnapshotPositions()
{
    m_PositionsBefore.clear();
    ORB::ObjList* pSelection = g_pEditor ? &g_pEditor->GetSelection() : nullptr;
    if (!pSelection)
        return;
    // Slots that no longer resolve store ptInvalidPos and are not skipped, which keeps index i
    // here in step with index i of the selection.
    for (size_t i = 0; i < pSelection->size(); ++i) {
        ORB::Handle h = (*pSelection)[i];
        ORB::GameObject* p = ORB::ResolveHandle(h);
        m_PositionsBefore.push_back(p ? GetEditVisualPos(p, GizmoObjectClock(p)) : TAV::ptInvalidPos);
    }
}

TAV::RefPtr<IEditOp> GizmoMoveBrush::MakeOperation()
{
    if (!g_pEditor)
        return {};
    // Pairs the present selection with the positions of the last SnapshotPositions, which
    // therefore has to run before the first move.
    return MakeGizmoMoveObjectsOp(g_pEditor->GetSelection(), m_PositionsBefore);
}

void GizmoMoveBrush::BeginStroke(const TAV::Point& pos)
{
    TAV::Vec3f origin, direction, grab;
    UpdateCentre();
    const TAV::Vec3f c = CentreInMetres();
    const bool bRay = GetMouseRay(origin, direction);
    // The exact test goes over all the handles before the tolerant one is tried, so a grown
    // triangle cannot take a click that lands squarely on another handle.
    if (!bRay || (!HitTest(origin, direction, false, grab) && !HitTest(origin, direction, true, grab))) {
        CallGizmoMissed(pos);
        return;
    }
    // Remembering how far from the centre the handle was grabbed keeps the selection from jumping
    // to the mouse on the first step.
    m_GrabOffset = grab - c;
    SnapshotPositions();
    // Reached only after a hit, and EndStroke ends the deferral only when a part is selected, so
    // the two calls stay paired.
    BeginGizmoDeferral();
}

void GizmoMoveBrush::ContinueStroke(const TAV::Point&)
{
    if (!IsPartSelected())
        return;
    TAV::Vec3f origin, direction, grab;
    if (!GetMouseRay(origin, direction))
        return;
    const TAV::Vec3f c = CentreInMetres();
    if (!GrabPoint(origin, direction, c, grab))
        return;
    // Measured from the current centre, which earlier steps have already advanced, so a remainder
    // lost to snapping or rounding counts again next time. With an offset of 3, the centre at 10
    // and the grab point at 15, the delta is 2 m; after that move the centre is 12 and the same
    // ray gives 0.
    MoveSelection(GizmoMetresToPoint(grab - c - m_GrabOffset));
}

void GizmoMoveBrush::MoveSelection(const TAV::Point& deltaIn)
{
    if (IsZeroDelta(deltaIn))
        return;
    TAV::Point delta = deltaIn;
    ORB::ObjList* pSelection = PruneSelection();
    const bool bVertical = m_abGrabbed[kMoveZ];
    if (pSelection && !g_bSnappingDisabled.m_bValue) {
        const int32_t nStep = GetSnapPosStep(*pSelection);
        ORB::GameObject* pSnappable = nullptr;
        for (ORB::GameObject* p : *pSelection)
            if (p && (p->m_classFlags & cfEditorSnappable) != 0) {
                pSnappable = p;
                break;
            }
        // The first snappable object is snapped with the selection's step. Without one,
        // FindSnapAnchor chooses and SnapPosition gets no step; if it finds none either, delta
        // stays as it came.
        ORB::GameObject* pAnchor = pSnappable;
        std::optional<int32_t> step = nStep;
        if (!pAnchor) {
            int32_t nIndex = -1;
            pAnchor = FindSnapAnchor(*pSelection, bVertical, std::nullopt, nIndex);
            step = std::nullopt;
        }
        if (pAnchor) {
            // The visual position keeps its ground height, so that the snapped delta keeps a z.
            const TAV::Point p = pAnchor->GetVisualPosAt(GizmoObjectClock(pAnchor));
            // Only the anchor is snapped, and its corrected delta moves the whole selection, which
            // keeps the spacing. If the anchor at x = 120 is to move 90 and SnapPosition turns 210
            // into 200, everything moves 80.
            delta = SnapPosition(step, pAnchor->GetAngle(), pAnchor, p + delta, bVertical) - p;
        }
    }
    // Advanced before the prefab branch, which places the prefab at the new centre and returns, so
    // the selected objects are not moved one by one.
    m_Centre = m_Centre + delta;
    if (Prefab* pPrefab = GetEditorPrefab(); pPrefab && pPrefab->IsActive()) {
        pPrefab->MoveTo(m_Centre);
        return;
    }
    if (!pSelection)
        return;
    std::vector<ORB::GameObject*> told;
    std::vector<TAV::Point> before, after;
    for (ORB::GameObject* p : *pSelection) {
        if (!p)
            continue;
        const int32_t nClock = GizmoObjectClock(p);
        const TAV::Point from = GetEditVisualPos(p, nClock);
        const TAV::Point to = from + delta;
        p->SetSurfacesTerrainType(16, -1);
        p->SetPos(to, nClock, 0);
        // The three lists share their indices. The callback goes out once after the loop, when the
        // whole selection already stands at its new positions.
        if (p->m_gameFlags.Load() & ORB::gofEditorCallback) {
            told.push_back(p);
            before.push_back(from);
            after.push_back(to);
        }
    }
    if (!told.empty())
        SendMoveCallback(told, before, after);
}

void GizmoMoveBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    if (!IsPartSelected())
        return;
    // The end snap reads the Z flag, so it must come before ClearGrabbed, and the operation is
    // made after it.
    if (ORB::ObjList* pSelection = PruneSelection())
        SnapObjects(*pSelection, nullptr, std::nullopt, m_abGrabbed[kMoveZ]);
    EndGizmoDeferral();
    ClearGrabbed();
    pOp = MakeOperation();
}

void GizmoMoveBrush::DrawGizmo(const TAV::Vec3f& centre)
{
    const uint32_t uPlaneColour = Colour(g_nPlaneColor);
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (int i = 0; i < 3; ++i)
            DrawAxisMesh(centre, m_aAxes[i], AxisColour(i, m_abGrabbed[kMoveX + i]));
        for (int i = 0; i < 6; ++i)
            DrawTriangleStrip(centre, m_aLines[i], AxisColour(kLines[i].nColourAxis, m_abGrabbed[kLines[i].nPlane]));
        for (int i = 0; i < 3; ++i)
            if (m_abGrabbed[kMoveXY + i])
                DrawTriangleFan(centre, m_aQuads[i], uPlaneColour);
        // DrawAxisMesh switched the depth test off, and the lines and quads were drawn that way;
        // this turns it on again.
        GX::ImmDraw::SetDepthTest(true);
        GX::ImmDraw::SetDepthWrite(true);
    }
}

// Null when the slot is empty or holds a brush of another type.
GizmoMoveBrush* GetMoveGizmo()
{
    return dynamic_cast<GizmoMoveBrush*>(GetGizmoBrush(kSlotGizmoMove));
}

}  // namespace EDIT
