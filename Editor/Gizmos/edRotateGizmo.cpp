// The rotation gizmo: rings about the three axes, a screen ring and a free trackball turn of the selection, the snapping band of the turn, orbiting about the centre, the prefab angle and the angle text.
#include "Editor/Gizmos/edRotateGizmo.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edObjectOps.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Gizmos/edScaleGizmo.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Editor/Core/edSnap.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/UI/gxDebugText.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"

namespace EDIT {

// The gizmo's configuration variables (metres before the screen scale; colours ARGB as signed
// integers).
static ORB::LuaInt g_nAxisSlices("const.AxisSlices", nullptr, 10, false);
static ORB::LuaFloat g_fAxisRadius("const.AxisRadius", nullptr, 0.1f, false);
static ORB::LuaFloat g_fAxisLength("const.AxisLength", nullptr, 2.0f, false);
static ORB::LuaInt g_nTorusRings("const.TorusRings", nullptr, 10, false);
static ORB::LuaInt g_nTorusSlices("const.TorusSlices", nullptr, 10, false);
static ORB::LuaFloat g_fTorusRadius1("const.TorusRadius1", nullptr, 5.0f, false);
static ORB::LuaFloat g_fTorusRadius2("const.TorusRadius2", nullptr, 0.3f, false);
static ORB::LuaFloat g_fTangentLength("const.TangentLength", nullptr, 2.0f, false);
static ORB::LuaInt g_nTangentColor("const.TangentColor", nullptr, -256, false);
static ORB::LuaInt g_nTangentSlices("const.TangentSlices", nullptr, 3, false);
static ORB::LuaFloat g_fTangentRadius("const.TangentRadius", nullptr, 0.1f, false);
static ORB::LuaFloat g_fTangentConusHeight("const.TangentConusHeight", nullptr, 0.5f, false);
static ORB::LuaFloat g_fTangentConusRadius("const.TangentConusRadius", nullptr, 0.225f, false);
static ORB::LuaInt g_nSphereRings("const.SphereRings", nullptr, 30, false);
static ORB::LuaInt g_nSphereSlices("const.SphereSlices", nullptr, 20, false);
// Unlike the two big torus colours, this value has a zero alpha byte: 12632256 is 0x00C0C0C0.
// DrawGizmo adds the alpha when it draws the sphere.
static ORB::LuaInt g_nSphereColor("const.SphereColor", nullptr, 12632256, false);
static ORB::LuaFloat g_fBigTorusRadius("const.BigTorusRadius", nullptr, 3.0f, false);
static ORB::LuaFloat g_fBigTorusRadius2("const.BigTorusRadius2", nullptr, 0.3f, false);
static ORB::LuaInt g_nBigTorusRings("const.BigTorusRings", nullptr, 15, false);
static ORB::LuaInt g_nBigTorusSlices("const.BigTorusSlices", nullptr, 15, false);
static ORB::LuaInt g_nBigTorusColor("const.BigTorusColor", nullptr, -4145152, false);
static ORB::LuaInt g_nBigTorusColorSelected("const.BigTorusColorSelected", nullptr, -256, false);
// Both values are whole degrees. AdvanceTurn snaps when each is at least 1, so setting either to 0
// switches the band off.
static ORB::LuaInt g_nGizmoRotateSnapAngle("gx.GizmoRotateSnapAngle", nullptr, 15, false);
static ORB::LuaInt g_nGizmoRotateSnapTolerance("gx.GizmoRotateSnapAngleTollerance", nullptr, 2, false);

namespace {

constexpr float kPi = 3.14159265f;
constexpr double kDegPerRad = 57.29577951308232;


// An exact half goes up: with g = 15, a value of 22.5 gives 30 and -7.5 gives 0. g must not be
// zero; AdvanceTurn passes a step of at least one degree, in radians.
float NearestMultiple(float fValue, float g) { return std::floor(fValue / g + 0.5f) * g; }

bool IsFiniteAxis(const TAV::Vec3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What a turn step tells the scripts about the objects flagged for it.
struct TurnNotice {
    // The five lists run in parallel, with one entry per flagged object. RotateSelection fills the
    // before and after entries in the same pass of its loop, so the indices stay matched.
    std::vector<ORB::GameObject*> objects;
    std::vector<TAV::Point> axesBefore, axesAfter;
    std::vector<int32_t> anglesBefore, anglesAfter;
};

}  // namespace

// Adds one raw step in radians and derives the shown, prefab and orbit angles. With a step of 15
// and a tolerance of 2 degrees, a raw total of 14 shows 15; four degrees more makes 18, which is
// outside the band and shows 18.
void AdvanceTurn(TurnAngles& a, float fStep, const TurnSnapping& snapping)
{
    // The total takes the raw step even inside the band. Small mouse steps therefore still add up
    // and can carry the turn out of a snapped angle.
    a.m_fTotal += fStep;
    float d = fStep;
    if (snapping.m_bSnap && snapping.m_nStepDeg >= 1 && snapping.m_nToleranceDeg >= 1) {
        const float g = float(snapping.m_nStepDeg) * kPi / 180.0f;
        const float u = a.m_fTotal / g;
        const float fNearest = std::floor(u + 0.5f);
        // u counts in snap steps, so the tolerance is brought to the same unit: 2 degrees of 15 is
        // 0.133. The comparison is strict, so a total exactly at the tolerance stays free.
        if (std::fabs(u - fNearest) < float(snapping.m_nToleranceDeg) * kPi / 180.0f / g) {
            // The multiple nearest the new total, however far the shown angle was from it: the
            // other two move by as much and settle on their own nearest multiples.
            const float fTarget = fNearest * g;
            // The change includes the jump to the multiple, not just the mouse step. With 0 shown
            // and a raw step of 14 degrees, d is 15.
            d = fTarget - a.m_fShown;
            a.m_fShown = fTarget;
            // A prefab that began the stroke at 20 degrees and gets d = 15 reaches 35 and settles
            // on 30, so it lands on the grid even when it started off it.
            a.m_fPrefab = NearestMultiple(a.m_fPrefab + d, g);
            a.m_fOrbit = NearestMultiple(a.m_fOrbit + d, g);
            return;
        }
        // Outside the band the shown angle catches up with the raw total, which gives back what
        // snapping had added or held back.
        d = a.m_fTotal - a.m_fShown;
    }
    a.m_fShown += d;
    a.m_fPrefab += d;
    a.m_fOrbit += d;
}

// The factor of 60 is applied after the reduction to degrees, so a turn of 15 degrees becomes 900
// arc minutes.
int32_t TurnToArcMinutes(float fRadians)
{
    return TruncNearWhole(double(fRadians) * kDegPerRad, 0.001) * 60;
}

// Reduces the search to a plane and line intersection: the plane holds the ray and is built around
// lineDir, and the line is given by two of its points. lineDir need not have unit length, but it
// must not be zero.
bool NearestPointOnLineToRay(const TAV::Vec3f& o, const TAV::Vec3f& d, const TAV::Vec3f& linePoint,
                             const TAV::Vec3f& lineDir, TAV::Vec3f& out)
{
    TAV::Planef plane;
    if (!MouseRayPlane(o, d, lineDir, plane))
        return false;
    return TAV::PlaneIntersectLine(linePoint, linePoint + lineDir, plane, out);
}

// Divides by the depth along forward, so a point's place no longer depends on its distance. From a
// camera at the origin looking along z, (4, 2, 10) becomes (0.4, 0.2, 1). forward must have unit
// length for the plane to lie at depth 1; a depth of exactly zero is refused.
bool ProjectToUnitPlane(const TAV::Vec3f& camera, const TAV::Vec3f& forward, const TAV::Vec3f& q, TAV::Vec3f& out)
{
    const TAV::Vec3f v = q - camera;
    const float fDepth = forward.Dot(v);
    if (fDepth == 0.0f)
        return false;
    out = camera + v * (1.0f / fDepth);
    return true;
}

// Turns a press on a ring into a drag along a straight line, the tangent T at the grabbed point G.
// With n = (0, 0, 1) and G - c = (5, 0, 0), T is (0, 1, 0), so motion along T follows the turn
// about n.
void BeginTangentDrag(TangentDrag& drag, const TAV::Vec3f& c, float fRadius, const TAV::Vec3f& n,
                      const TAV::Vec3f& o, const TAV::Vec3f& d, const TAV::Vec3f& camera, const TAV::Vec3f& forward,
                      TAV::Vec3f& planePoint)
{
    TAV::Vec3f p;
    // The hit goes to a local first, so a ray that does not meet the ring's plane leaves
    // planePoint at the value the caller passed in.
    if (TAV::PlaneIntersectLine(o, o + d, TAV::PlaneFromPointNormal(c, n), p))
        planePoint = p;
    drag.m_G = c + TAV::Vec3f::Normalize(planePoint - c) * fRadius;
    drag.m_T = TAV::Vec3f::Normalize(n.Cross(drag.m_G - c));
    // G is the starting value because the result of the search below is not checked.
    TAV::Vec3f q0 = drag.m_G;
    NearestPointOnLineToRay(o, d, drag.m_G, drag.m_T, q0);
    drag.m_Q0 = drag.m_Q = q0;
    drag.m_StartOffset = q0 - drag.m_G;
    ProjectToUnitPlane(camera, forward, q0, drag.m_S);
}

// The size of the turn comes from how far the point moved on the unit depth plane, so it follows
// the motion seen on screen. The sign comes from the positions along the tangent in space.
bool StepTangentDrag(TangentDrag& drag, const TAV::Vec3f& o, const TAV::Vec3f& d, const TAV::Vec3f& camera,
                     const TAV::Vec3f& forward, float& fStep)
{
    TAV::Vec3f q, s;
    if (!NearestPointOnLineToRay(o, d, drag.m_G, drag.m_T, q) || !ProjectToUnitPlane(camera, forward, q, s))
        return false;
    const TAV::Vec3f moved = s - drag.m_S;
    float fTurn = std::sqrt(moved.Length2()) * kGizmoFullTurn;
    // The sign of the motion along T.
    if ((drag.m_Q - drag.m_Q0).Length2() > (q - drag.m_Q0).Length2())
        fTurn = -fTurn;
    // The first test notices motion back towards the start, and this one tells on which side of
    // the start the point lies. From -2 to -3 along T only this one flips and the turn is
    // negative; from -3 to -2 both flip and it is positive. Unit vectors along T differ by about 0
    // and opposite ones by 4 in squared length, so the small limit just absorbs rounding.
    if ((TAV::Vec3f::Normalize(q - drag.m_Q0) - drag.m_T).Length2() >= 0.0001f)
        fTurn = -fTurn;
    // The last position is stored only after both searches succeeded. A refused step changes
    // nothing, and the next good one covers the whole distance since then.
    drag.m_S = s;
    drag.m_Q = q;
    fStep = fTurn;
    return true;
}

// BuildGeometry and DrawGizmo both take this lock, so the meshes are not rebuilt while they are
// being drawn. It is recursive, so a thread that already holds it can call either one.
std::recursive_mutex& GizmoRotateLock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

GizmoRotateBrush::GizmoRotateBrush() = default;

void GizmoRotateBrush::Attach(ORB::Terrain* pTerrain)
{
    m_pTerrain = pTerrain;
    // The first build uses local axes whatever m_bLocal says; Render rebuilds with m_bLocal on
    // each frame.
    BuildGeometry(true);
    m_bRingX = m_bRingY = m_bRingZ = m_bFree = m_bScreenRing = false;
}

// The meshes are built around the origin, and the centre is added when they are drawn or hit
// tested. A moved centre therefore needs no rebuild, but new axes or a new screen scale do.
void GizmoRotateBrush::BuildGeometry(bool bLocal)
{
    std::lock_guard<std::recursive_mutex> lock(GizmoRotateLock());
    ChooseAxes(bLocal, m_Axes);
    const float s = m_fScreenScale;
    const float R1 = g_fTorusRadius1.m_fValue, R2 = g_fTorusRadius2.m_fValue;
    const TAV::Vec3f origin{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        BuildCylinderStrip(m_AxisLines[i], g_fAxisRadius.m_fValue, g_fAxisRadius.m_fValue, origin,
                           m_Axes[i] * (g_fAxisLength.m_fValue * s), g_nAxisSlices.m_nValue);
        BuildTorusStrips(m_Rings[i], R1 * s, R2 * s, origin, m_Axes[i] * s, g_nTorusSlices.m_nValue,
                         g_nTorusRings.m_nValue);
    }
    // The sphere stays just inside the rings: with the default radii it is 5 - 0.3 - 0.001 = 4.699
    // before the scale, while the inner edge of a ring is at 4.7.
    BuildSphereSections(m_Sphere, (R1 - R2 - 0.001f) * s, origin, g_nSphereSlices.m_nValue, g_nSphereRings.m_nValue);
    // These two spheres sort a press in BeginStroke. Inside the inner one (5.5 by default, before
    // the scale) it goes to the axis rings or the free turn, between the two to the screen ring,
    // and outside the outer one (7.5) it is a miss.
    m_Inner = {origin, 1.1f * R1 * s};
    m_Outer = {origin, 1.5f * R1 * s};
}

// The ring's axis is the line from the eye to the centre, so the mesh holds for one camera
// position only. BeginStroke and DrawGizmo therefore rebuild it just before they use it.
void GizmoRotateBrush::BuildScreenRing(const TAV::Vec3f& c, const TAV::Vec3f& eye)
{
    const float s = m_fScreenScale;
    BuildTorusStrips(m_ScreenRing, g_fBigTorusRadius.m_fValue * s, g_fBigTorusRadius2.m_fValue * s, {0, 0, 0}, c - eye,
                     g_nBigTorusSlices.m_nValue, g_nBigTorusRings.m_nValue);
}

// Needs the tangent from BeginTangentDrag, so that must run first. The arrow points both ways
// around the origin: by default the shaft ends at 2 and the cone tips at 2.5 on either side.
void GizmoRotateBrush::BuildTangentArrow()
{
    const TAV::Vec3f& T = m_Drag.m_T;
    const float L = g_fTangentLength.m_fValue, H = g_fTangentConusHeight.m_fValue;
    const int32_t n = g_nTangentSlices.m_nValue;
    BuildCylinderStrip(m_TangentShaft, g_fTangentRadius.m_fValue, g_fTangentRadius.m_fValue, -T * L, T * L, n);
    BuildConeFan(m_TangentHead1, g_fTangentConusRadius.m_fValue, T * L, T * (L + H), n);
    BuildConeFan(m_TangentHead2, g_fTangentConusRadius.m_fValue, -T * L, -T * (L + H), n);
}

// The order matters: the centre decides the screen scale, the scale goes into the geometry, and
// the geometry is then drawn at that centre.
void GizmoRotateBrush::Render()
{
    TAV::Point centre = m_Centre;
    if (DrawPrefabPreview(centre)) {
        m_Centre = centre;
    } else if (ORB::ObjList* pSelection = PruneSelection()) {
        size_t uValid = 0;
        for (ORB::GameObject* p : *pSelection)
            uValid += p ? 1 : 0;
        // The centre is taken again only when the number of live entries changes, so it does not
        // wander while a stroke carries the objects around it.
        if (uValid != m_uCachedCount) {
            m_uCachedCount = uValid;
            m_Centre = pSelection->GetCenter();
        }
    }
    const TAV::Vec3f c = GizmoPointToMetres(m_Centre);
    UpdateScreenScale(c);
    BuildGeometry(m_bLocal);
    DrawGizmo(c);
}

bool GizmoRotateBrush::HitStrips(const TAV::Vec3f& o, const TAV::Vec3f& d, const TAV::Vec3f& c,
                                 const GizmoStripList& strips, TAV::Vec3f& hit) const
{
    // All strips are tried exactly before any is tried with tolerance, so a near miss on an early
    // strip cannot beat a true hit on a later one. Within a pass the first strip hit wins, not the
    // nearest.
    for (bool bTolerant : {false, true})
        for (const GizmoMesh& strip : strips)
            if (HitTriangleStrip(o, d, c, strip, bTolerant, hit))
                return true;
    return false;
}

int GizmoRotateBrush::HitRings(const TAV::Vec3f& o, const TAV::Vec3f& d, const TAV::Vec3f& c)
{
    // Tested Z, Y, X; on equal distances Y wins over X and Z, and X over Z.
    TAV::Vec3f hits[3];
    bool abHit[3] = {};
    for (int i : {2, 1, 0})
        abHit[i] = HitStrips(o, d, c, m_Rings[i], hits[i]);
    // With world directions on, only the Z ring can be grabbed, even when another ring was hit
    // nearer to the ray origin.
    if (m_bWorldDirections)
        return abHit[2] ? 2 : -1;
    int nBest = -1;
    float fBest = 0;
    for (int i : {1, 0, 2}) {
        if (!abHit[i])
            continue;
        const float f = (hits[i] - o).Length2();
        if (nBest < 0 || f < fBest)
            nBest = i, fBest = f;
    }
    return nBest;
}

// Picks the part by zones and sets at most one grabbed flag. Each path that sets a flag also
// begins the deferral, which EndStroke ends under the same condition; a press that grabs nothing
// must not begin it.
void GizmoRotateBrush::BeginStroke(const TAV::Point& pos)
{
    TAV::Vec3f o, d;
    GizmoCamera camera;
    const TAV::Vec3f c = GizmoPointToMetres(m_Centre);
    if (!GetGizmoCamera(camera) || !GetMouseRay(o, d) ||
        IntersectRaySphere(o, d, c + m_Outer.vCentre, m_Outer.fRadius) == -1) {
        CallGizmoMissed(pos);
        return;
    }
    // Must come before the first turn: RotateSelection works from these snapshots, and the undo
    // operation is made from their copies.
    TakeSnapshots();
    const TAV::Vec3f forward = TAV::Vec3f::Normalize(camera.m_Forward);
    if (IntersectRaySphere(o, d, c + m_Inner.vCentre, m_Inner.fRadius) != -1) {
        const int nRing = HitRings(o, d, c);
        if (nRing < 0) {
            if (m_bWorldDirections)
                return;
            m_bFree = true;
            // The free turn measures each step from the last mouse position, so the first step
            // needs the position of the press.
            GetPickingMouseNDC(m_fMouseX, m_fMouseY);
            BeginGizmoDeferral();
            return;
        }
        (nRing == 0 ? m_bRingX : nRing == 1 ? m_bRingY : m_bRingZ) = true;
        // The stroke turns about copies of the axes. With the local system on, ContinueStroke
        // rebuilds m_Axes after each step, and the axis would otherwise change under the drag.
        for (int i = 0; i < 3; ++i)
            m_GrabAxes[i] = m_Axes[i];
        BeginTangentDrag(m_Drag, c, g_fTorusRadius1.m_fValue, m_Axes[nRing], o, d, camera.m_Position, forward,
                         m_PlanePoint);
        BuildTangentArrow();
        BeginGizmoDeferral();
        return;
    }
    if (m_bWorldDirections)
        return;
    BuildScreenRing(c, camera.m_Position);
    TAV::Vec3f hit;
    if (!HitStrips(o, d, c, m_ScreenRing, hit))
        return;
    m_bScreenRing = true;
    BeginTangentDrag(m_Drag, c, g_fBigTorusRadius.m_fValue, TAV::Vec3f::Normalize(o - c), o, d, camera.m_Position,
                     forward, m_PlanePoint);
    BuildTangentArrow();
    BeginGizmoDeferral();
}

void GizmoRotateBrush::ContinueStroke(const TAV::Point&)
{
    if (!IsPartSelected())
        return;
    GizmoCamera camera;
    if (!GetGizmoCamera(camera))
        return;
    if (m_bFree) {
        float x = 0, y = 0;
        GetPickingMouseNDC(x, y);
        // Vertical motion turns about the camera's right axis and horizontal motion about its up
        // axis, each measured from the previous step.
        const float ay = (m_fMouseY - y) * kGizmoFullTurn, ax = (m_fMouseX - x) * kGizmoFullTurn;
        m_fMouseX = x, m_fMouseY = y;
        const TAV::Vec3f right = camera.m_Right * (camera.m_fNear * std::tan(camera.m_fFovX / 2));
        const TAV::Vec3f up = camera.m_Up * (camera.m_fNear * std::tan(camera.m_fFovY / 2));
        // RotateSelection replaces orientations with snapshot plus turn. Without a fresh snapshot
        // between the two calls, the turn about up would start from the old orientation and wipe
        // out the turn about right.
        SnapshotOrientations();
        RotateSelection(right, ay);
        SnapshotOrientations();
        RotateSelection(up, ax);
    } else {
        TAV::Vec3f o, d;
        float fStep = 0;
        if (!GetMouseRay(o, d) ||
            !StepTangentDrag(m_Drag, o, d, camera.m_Position, TAV::Vec3f::Normalize(camera.m_Forward), fStep))
            return;
        const TAV::Vec3f axis = m_bScreenRing ? GizmoPointToMetres(m_Centre) - camera.m_Position
                                : m_bRingX    ? m_GrabAxes[0]
                                : m_bRingY    ? m_GrabAxes[1]
                                              : m_GrabAxes[2];
        RotateSelection(axis, fStep);
    }
    // Local axes follow the first object's orientation, so the rings are rebuilt to turn along
    // with it.
    if (m_bLocal)
        BuildGeometry(true);
}

void GizmoRotateBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    // Without a grabbed part no deferral was begun, so there is nothing to end and pOp stays as it
    // was passed in.
    if (!IsPartSelected())
        return;
    // The snap runs before the deferral ends, so its changes fall into the same deferred stretch
    // as those of the stroke.
    if (m_pSelection)
        SnapObjects(*m_pSelection, nullptr, std::nullopt, false);
    EndGizmoDeferral();
    m_bRingX = m_bRingY = m_bRingZ = m_bFree = m_bScreenRing = false;
    pOp = MakeOperation();
}

TAV::RefPtr<IEditOp> GizmoRotateBrush::MakeOperation()
{
    if (!m_pSelection)
        return TAV::RefPtr<IEditOp>();
    return MakeGizmoRotateObjectsOp(*m_pSelection, m_PositionsBefore, m_AxesBefore, m_AnglesBefore);
}

void GizmoRotateBrush::TakeSnapshots()
{
    SnapshotStoredPositions();
    SnapshotOrientations();
    m_Angles.m_fPrefab = 0;
    if (Prefab* pPrefab = GetEditorPrefab(); pPrefab && pPrefab->IsActive())
        m_Angles.m_fPrefab = pPrefab->GetAngle() * kPi / 180.0f;
    m_Angles.m_fOrbit = 0;
    m_bOrbitPrepared = false;
    // These copies stay as they were at the press, for undo. The working snapshots can change
    // during the stroke: the free turn retakes orientations, PrepareOrbit fills in heights, and
    // OnControlReleased takes new positions.
    m_AxesBefore = m_SnapAxes;
    m_AnglesBefore = m_SnapAngles;
    m_PositionsBefore = m_SnapPositions;
}

// Entries are indexed by position in the selection, so null objects keep a slot with the upright
// axis (0, 0, 4096) and angle 0.
void GizmoRotateBrush::SnapshotOrientations()
{
    const size_t n = m_pSelection ? m_pSelection->size() : 0;
    m_SnapAxes.assign(n, TAV::Point(0, 0, 4096));
    m_SnapAngles.assign(n, 0);
    if (m_pSelection)
        for (auto it = m_pSelection->begin(); it != m_pSelection->end(); ++it)
            if (ORB::GameObject* p = *it) {
                // An attached object's axis and angle come resolved through its attachment
                // unless its orientation is locked.
                m_SnapAxes[it.Position()] = p->GetAxis();
                m_SnapAngles[it.Position()] = p->GetAngle();
            }
    // The shown and total angles count from the orientations just taken, so they restart at zero.
    // The orbit angle is left alone because it counts from the position snapshot, which is not
    // retaken here.
    m_Angles.m_fShown = 0;
    m_Angles.m_fTotal = 0;
}

// While Control is held the objects turn in place, yet AdvanceTurn keeps adding to the orbit
// angle. Starting again from the current positions with a zero orbit keeps the objects from
// jumping by that angle when orbiting resumes.
void GizmoRotateBrush::OnControlReleased()
{
    if (m_pSelection)
        for (auto it = m_pSelection->begin(); it != m_pSelection->end(); ++it)
            if (ORB::GameObject* p = *it; p && it.Position() < m_SnapPositions.size())
                m_SnapPositions[it.Position()] = p->m_ptPos;
    m_Angles.m_fOrbit = 0;
    m_bOrbitPrepared = false;
}

// Runs once until TakeSnapshots or OnControlReleased clears the flag. The centre has to stay fixed
// during an orbit, because each step turns the offset of a stored position from it.
void GizmoRotateBrush::PrepareOrbit()
{
    if (m_bOrbitPrepared)
        return;
    m_bOrbitPrepared = true;
    const ORB::Terrain* pTerrain = m_pTerrain;
    // A position without a height gets the ground height, since a turn about a tilted axis mixes z
    // with x and y. Invalid positions are left as they are, and the map must have at least two
    // samples each way.
    if (pTerrain && pTerrain->m_pHeightMap && pTerrain->GetHMapWidth() >= 2 && pTerrain->GetHMapHeight() >= 2)
        for (TAV::Point& p : m_SnapPositions)
            if (!p.HasZ() && p.x != TAV::ptInvalidPos.x)
                p.z = ORB::SampleHeightMap(p, ORB::Terrain::HTILE_SIZE, pTerrain->m_pHeightMap,
                                           pTerrain->GetHMapWidth(), pTerrain->GetHMapHeight());
    TAV::Point centre = m_Centre;
    if (Prefab* pPrefab = GetEditorPrefab(); pPrefab && pPrefab->IsActive())
        centre = pPrefab->GetPosition();
    else if (m_pSelection)
        centre = m_pSelection->GetCenter();
    m_Centre = centre;
}

// Applies the whole turn since the snapshots on each step instead of adding to the objects'
// current values, so integer rounding does not pile up over a long drag.
void GizmoRotateBrush::RotateSelection(const TAV::Vec3f& axis, float fStep)
{
    // Refused before AdvanceTurn, because a NaN added to the running angles would stay in them for
    // the rest of the stroke.
    if (!std::isfinite(fStep) || !IsFiniteAxis(axis)) {
        ORB::LuaReportError(1, ORB::g_pLuaState,
                            "EDIT::GizmoRotateBrush::RotateSelection: the turn is not a finite number");
        return;
    }
    TurnSnapping snapping;
    snapping.m_bSnap = !g_bSnappingDisabled.m_bValue;
    snapping.m_nStepDeg = g_nGizmoRotateSnapAngle.m_nValue;
    snapping.m_nToleranceDeg = g_nGizmoRotateSnapTolerance.m_nValue;
    AdvanceTurn(m_Angles, fStep, snapping);
    float fShown = m_Angles.m_fShown, fOrbit = m_Angles.m_fOrbit, fPrefab = m_Angles.m_fPrefab;
    // World directions are applied to local copies. The running angles keep their finer values, so
    // steps too small to reach the next direction still add up.
    if (m_bWorldDirections) {
        fShown = SnapToWorldDirection(fShown);
        fOrbit = SnapToWorldDirection(fOrbit);
        fPrefab = SnapToWorldDirection(fPrefab);
    }
    const int32_t nShown = TurnToArcMinutes(fShown), nOrbit = TurnToArcMinutes(fOrbit);
    const TAV::Point intAxis = GizmoMetresToPoint(axis);
    ORB::ObjList* pSelection = m_pSelection;
    // A single object turns in place, and holding Control makes several objects do the same.
    const bool bOrbit = pSelection && pSelection->size() >= 2 && !IsPickingKeyHeld(kVKeyControl);
    if (bOrbit)
        PrepareOrbit();
    // Sine and cosine are in units of 4096, so 0 and 4096 mean no turn. They are worked out once
    // because all objects share the orbit angle.
    int32_t nSin = 0, nCos = 4096;
    TAV::SinCos(nOrbit, nSin, nCos);
    TurnNotice notice;
    std::set<ORB::GameObject*> visited;
    // An axis that is zero in integer units gives no direction to turn about, so the objects are
    // skipped. The prefab step below does not depend on this test.
    if (pSelection && (intAxis.x != 0 || intAxis.y != 0 || intAxis.z != 0))
        for (auto it = pSelection->begin(); it != pSelection->end(); ++it) {
            ORB::GameObject* p = *it;
            const size_t i = it.Position();
            // An object listed twice is turned once. The size checks skip entries beyond the
            // snapshots, as when the selection has grown since they were taken.
            if (!p || !visited.insert(p).second || i >= m_SnapAxes.size() || i >= m_SnapPositions.size())
                continue;
            const int32_t nClock = GizmoObjectClock(p);
            const bool bTell = (p->m_gameFlags.Load() & ORB::gofEditorCallback) != 0;
            if (bTell) {
                notice.objects.push_back(p);
                notice.axesBefore.push_back(p->GetAxis());
                notice.anglesBefore.push_back(p->GetAngle());
            }
            p->SetSurfacesTerrainType(16, -1);
            TAV::Point newAxis;
            int32_t nNewAngle = 0;
            TAV::ComposeRotation(intAxis, m_SnapAngles[i], nNewAngle, newAxis, m_SnapAxes[i], nShown);
            p->SetAxis(newAxis, nClock, 0);
            p->SetAngle(nNewAngle, nClock, 0);
            // Each object moves to the centre plus its turned offset, taken from the stored
            // position rather than the current one. Objects with an invalid stored position turn
            // but do not move.
            if (bOrbit && m_SnapPositions[i].x != TAV::ptInvalidPos.x) {
                TAV::Point turned;
                TAV::RotateAxisSinCos(intAxis, turned, m_SnapPositions[i] - m_Centre, nSin, nCos);
                p->SetSurfacesTerrainType(16, -1);
                p->SetPos(m_Centre + turned, nClock, 0);
            }
            if (bTell) {
                notice.axesAfter.push_back(p->GetAxis());
                notice.anglesAfter.push_back(p->GetAngle());
            }
        }
    if (Prefab* pPrefab = GetEditorPrefab(); pPrefab && pPrefab->IsActive()) {
        const TAV::Vec3f a = TAV::Vec3f::Normalize(axis);
        const float fCos = a.Dot(m_Axes[2]);
        // A prefab is given a single angle, so it follows only turns about the Z axis. 1 - cos² is
        // the squared sine, so the limit of 0.0001 allows a sine below 0.01, about 0.57 degrees
        // from parallel.
        if (std::fabs(1.0f - fCos * fCos) < 0.0001f)
            pPrefab->SetAngle(fPrefab * 180.0f * 0.31830987f);
    }
    // Sent after the loop, so the scripts hear of the step once all objects and the prefab have
    // been turned.
    SendRotateCallback(notice.objects, notice.axesBefore, notice.anglesBefore, notice.axesAfter, notice.anglesAfter);
}

// Switching the mode on also straightens the selection; switching it off changes the flag and
// leaves the objects as they are.
void GizmoRotateBrush::ToggleWorldDirections()
{
    m_bWorldDirections = !m_bWorldDirections;
    if (!m_bWorldDirections || !PruneSelection())
        return;
    for (ORB::GameObject* p : *m_pSelection) {
        if (!p)
            continue;
        const int32_t nClock = GizmoObjectClock(p);
        p->SetSurfacesTerrainType(16, -1);
        const TAV::Point axis = p->GetAxis();
        // A tilted object is set upright with angle 0, so its old angle about the tilted axis is
        // dropped rather than carried over.
        if (axis.x != 0 || axis.y != 0) {
            p->SetAxis(TAV::Point(0, 0, 4096), nClock, 0);
            p->SetAngle(0, nClock, 0);
        }
        // The integer division drops part degrees before the snap: 1859 arc minutes count as 30
        // degrees.
        const float fAngle = float(p->GetAngle() / 60) * kPi / 180.0f;
        const float fSnapped = SnapToWorldDirection(fAngle);
        if (fSnapped != fAngle)
            p->SetAngle(int32_t(double(fSnapped) * kDegPerRad * 60.0), nClock, 0);
    }
}

uint32_t GizmoRotateBrush::AxisColor(int i) const
{
    const bool abGrabbed[3] = {m_bRingX, m_bRingY, m_bRingZ};
    // The tables hold pointers to the variables, not their values, so a colour changed at run time
    // shows at the next draw.
    static const ORB::LuaInt* const s_apColor[3] = {&g_nXAxisColor, &g_nYAxisColor, &g_nZAxisColor};
    static const ORB::LuaInt* const s_apSelected[3] = {&g_nXAxisColorSelected, &g_nYAxisColorSelected,
                                                        &g_nZAxisColorSelected};
    return uint32_t((abGrabbed[i] ? s_apSelected[i] : s_apColor[i])->m_nValue);
}

void GizmoRotateBrush::DrawGizmo(const TAV::Vec3f& c)
{
    std::lock_guard<std::recursive_mutex> lock(GizmoRotateLock());
    GizmoCamera camera;
    const bool bCamera = GetGizmoCamera(camera);
    Prefab* pPrefab = GetEditorPrefab();
    const bool bPrefab = pPrefab && pPrefab->IsActive();
    GX::ImmDraw::ResetState();
    GX::ImmDraw::SetDepthWrite(true);
    for (int nPass = 0; nPass < 2; ++nPass) {
        GX::ImmDraw::SetDepthTest(false);
        for (int i = 0; i < 3; ++i)
            DrawTriangleStrip(c, m_AxisLines[i], AxisColor(i));
        // An active prefab shows just the Z ring, matching the one axis RotateSelection turns it
        // about.
        if (bPrefab) {
            DrawStripList(c, m_Rings[2], AxisColor(2));
        } else {
            for (int i = 0; i < 3; ++i)
                DrawStripList(c, m_Rings[i], AxisColor(i));
            if (bCamera) {
                BuildScreenRing(c, camera.m_Position);
                DrawStripList(c, m_ScreenRing,
                              uint32_t((m_bScreenRing ? g_nBigTorusColorSelected : g_nBigTorusColor).m_nValue));
            }
            if (m_bRingX || m_bRingY || m_bRingZ || m_bScreenRing) {
                // The arrow sits on the outer edge of the grabbed ring, in the direction of the
                // grab point: 5 + 0.3 = 5.3 from the centre for an axis ring and 3 + 0.3 = 3.3 for
                // the screen ring, by default.
                const float t = m_bScreenRing ? g_fBigTorusRadius.m_fValue + g_fBigTorusRadius2.m_fValue
                                              : g_fTorusRadius1.m_fValue + g_fTorusRadius2.m_fValue;
                const TAV::Vec3f at = c + TAV::Vec3f::Normalize(m_Drag.m_G - c) * t;
                const uint32_t uColor = uint32_t(g_nTangentColor.m_nValue);
                DrawTriangleFan(at, m_TangentHead1, uColor);
                DrawTriangleFan(at, m_TangentHead2, uColor);
                DrawTriangleStrip(at, m_TangentShaft, uColor);
            }
            // The subtraction wraps in unsigned arithmetic and turns a zero alpha into full alpha:
            // 0x00C0C0C0 becomes 0xFFC0C0C0.
            if (m_bFree)
                DrawStripList(c, m_Sphere, uint32_t(g_nSphereColor.m_nValue) - 0x01000000u);
        }
        GX::ImmDraw::SetDepthTest(true);
        GX::ImmDraw::SetDepthWrite(true);
    }
    char szText[32];
    // The text gives the turn since the last orientation snapshot in degrees, such as 15.00. It
    // includes the snapping band but not the world directions, which RotateSelection applies to
    // copies.
    std::snprintf(szText, sizeof(szText), "%.2f", double(m_Angles.m_fShown) * kDegPerRad);
    GX::AddDebugText(szText, c);
    GX::ImmDraw::ResetState();
}

}  // namespace EDIT
