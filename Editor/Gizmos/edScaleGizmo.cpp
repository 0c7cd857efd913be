// The scale gizmo: a pyramid whose faces start a vertical drag that scales the selection (and, with Alt held at the click, its positions about the centre), and the numeric scaling of the script function.
#include "Editor/Gizmos/edScaleGizmo.h"

#include <algorithm>
#include <cmath>

#include "Editor/Core/edEditOp.h"
#include "Editor/Core/edObjectOps.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Gx/Render/gxImmDraw.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"

namespace EDIT {

// The gizmo's configuration variables (metres before the screen scale; colours ARGB as signed
// integers).
static ORB::LuaFloat g_fMaxSingleScale("const.MaxSingleScale", nullptr, 3.0f, false);
static ORB::LuaFloat g_fPyramidSize("const.PyramidSize", nullptr, 1.5f, false);
static ORB::LuaFloat g_fPyramidSideRadius("const.PyramidSideRadius", nullptr, 0.1f, false);
static ORB::LuaInt g_nPyramidSideSlices("const.PyramidSideSlices", nullptr, 10, false);
// Colours with an alpha byte of 128 or more come out negative as signed integers; DrawGizmo casts
// them back to unsigned before drawing.
static ORB::LuaInt g_nPyramidColor("const.PyramidColor", nullptr, -16727872, false);
static ORB::LuaInt g_nSelectedSideColor("const.SelectedSideColor", nullptr, -922747136, false);

namespace {

constexpr int32_t kScaleVKeyAlt = 18;

// The four faces by pyramid vertex, in the order they are tested, and the six edges.
constexpr int kFaces[4][3] = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 1}};
// Edge i joins these two entries of m_Pyramid and is stored in m_Edges[i]; the last three edges
// share vertex 3.
constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};

// What a scale step tells the scripts about the objects flagged for it.
struct ScaleNotice {
    // The three vectors run in parallel: entry i of before and after belongs to objects[i].
    std::vector<ORB::GameObject*> objects;
    std::vector<int32_t> before, after;
};

Prefab* ActivePrefab()
{
    Prefab* pPrefab = GetEditorPrefab();
    return pPrefab && pPrefab->IsActive() ? pPrefab : nullptr;
}

}  // namespace

// With a tolerance of 1e-4, 89.9999976 gives 90 while 89.5 gives 89. The clamp comes before the
// cast because converting an out-of-range double to int32_t is undefined. NaN would pass through
// the clamp, so callers must rule out non-finite factors first.
int32_t TruncNearWhole(double v, double fTolerance)
{
    const double fWhole = std::round(v);
    return int32_t(std::clamp(std::fabs(v - fWhole) < fTolerance ? fWhole : std::trunc(v), -2147483648.0,
                              2147483647.0));
}

float ScaleDragExtent(float fClickY, float fY)
{
    // The distances from the click to the edges at y = -1 and y = 1; the larger one is the unit. A
    // click at 0.5 gives 1.5, so dragging to -1 yields 1 and dragging to 1 yields only -0.33.
    const float fRange = std::max(fClickY + 1.0f, 1.0f - fClickY);
    return fRange > 0.0f ? (fClickY - fY) / fRange : 0.0f;
}

float ScaleDragFactor(float e, float fMaxSingle)
{
    // Two slopes that meet at factor 1. With a maximum of 3, an extent of 0.5 gives 2, while -0.5
    // gives about 0.83.
    return e >= 0.0f ? 1.0f + e * (fMaxSingle - 1.0f) : 1.0f + e / fMaxSingle;
}

int32_t DragScale(int32_t nStart, float fFactor, int32_t nMaxScale)
{
    const int32_t nMax = nMaxScale >= 1 ? nMaxScale : 200;
    // The lower limit mirrors the upper one around 100 percent: a maximum of 200 gives a minimum
    // of 50. A start of 100 at factor 3 is then held at 200, and a start of 60 at factor 0.67 is
    // raised from 40 to 50.
    const int32_t nMin = 10000 / nMax;
    const int32_t n = int32_t(float(nStart) * fFactor);
    if (n > nMax)
        return nMax;
    return n < nMin ? nMin : n;
}

int32_t NumericScale(int32_t nStart, float fFactor)
{
    if (!std::isfinite(fFactor))
        return std::clamp<int32_t>(nStart, 1, kMaxNumericScale);
    // Kept in 64 bits so that the step by one below cannot overflow at the int32_t limits. A start
    // of 10 at factor 1.05 truncates to 10 and is therefore pushed to 11.
    int64_t n = TruncNearWhole(double(nStart) * double(fFactor), 1e-4);
    // A factor of exactly 1 changes nothing; any other that truncates back to the start moves
    // the scale by one in its direction.
    if (n == nStart && fFactor != 1.0f)
        n += fFactor > 1.0f ? 1 : -1;
    // Never 0: a zero scale collapses the object's bounds and its picking.
    return int32_t(std::clamp<int64_t>(n, 1, kMaxNumericScale));
}

TAV::Point ScaleAboutCentre(const TAV::Point& c, const TAV::Point& p, int32_t k)
{
    // The product is formed in 64 bits because offset times percent can exceed 32. From 1000, a
    // point at 1333 scaled by 150 lands on 1499 and one at 667 on 501, so both sides round alike.
    const auto scaled = [k](int32_t from, int32_t to) { return int32_t(from + (int64_t(to) - from) * k / 100); };
    const bool bZ = c.HasZ() && p.HasZ();
    return TAV::Point(scaled(c.x, p.x), scaled(c.y, p.y), bZ ? scaled(c.z, p.z) : TAV::nInvalidZ);
}

void GizmoScaleBrush::Attach(ORB::Terrain* pTerrain)
{
    m_pTerrain = pTerrain;
    m_fLive = 1.0f;
    m_bFace = false;
}

// An active prefab takes precedence over the selection; with neither, the centre is the origin.
TAV::Point GizmoScaleBrush::FindCentre()
{
    if (Prefab* pPrefab = ActivePrefab())
        return pPrefab->GetPosition();
    ORB::ObjList* pSelection = PruneSelection();
    return pSelection ? pSelection->GetCenter() : TAV::Point(0, 0, 0);
}

// Needs a current m_fScreenScale, so callers run UpdateScreenScale first. The pyramid must be
// built before the edges, which take their end points from it. The live factor is left out here
// and applied only when drawing.
void GizmoScaleBrush::BuildGeometry()
{
    const float s = m_fScreenScale;
    BuildPyramid(m_Pyramid, s * g_fPyramidSize.m_fValue);
    const float r = s * g_fPyramidSideRadius.m_fValue;
    for (int i = 0; i < 6; ++i)
        BuildCylinderStrip(m_Edges[i], r, r, m_Pyramid[size_t(kEdges[i][0])], m_Pyramid[size_t(kEdges[i][1])],
                           g_nPyramidSideSlices.m_nValue);
}

void GizmoScaleBrush::Render()
{
    PruneSelection();
    TAV::Point centre = m_Centre;
    // The centre is settled before the screen scale and geometry that depend on it. It is also the
    // centre that Alt scaling uses in ContinueStroke and ScaleSelection.
    m_Centre = DrawPrefabPreview(centre) ? centre : FindCentre();
    GX::ImmDraw::ResetState();
    const TAV::Vec3f c = GizmoPointToMetres(m_Centre);
    UpdateScreenScale(c);
    BuildGeometry();
    GX::ImmDraw::SetDepthWrite(true);
    DrawGizmo(c);
    GX::ImmDraw::ResetState();
}

void GizmoScaleBrush::DrawGizmo(const TAV::Vec3f& c)
{
    // A working copy, so that the live factor never accumulates in the stored edges and face.
    GizmoMesh scaled;
    for (const GizmoMesh& edge : m_Edges) {
        scaled = edge;
        for (TAV::Vec3f& v : scaled)
            v = v * m_fLive;
        DrawTriangleStrip(c, scaled, uint32_t(g_nPyramidColor.m_nValue));
    }
    if (m_bFace && m_Face.size() == 3) {
        scaled = m_Face;
        for (TAV::Vec3f& v : scaled)
            v = v * m_fLive;
        DrawTriangleFan(c, scaled, uint32_t(g_nSelectedSideColor.m_nValue));
    }
}

void GizmoScaleBrush::BeginStroke(const TAV::Point& pos)
{
    m_Centre = FindCentre();
    // Alt is read once per click; pressing or releasing it during the drag changes nothing.
    m_bAlt = IsPickingKeyHeld(kScaleVKeyAlt);
    m_bFace = false;
    TAV::Vec3f o, d;
    const TAV::Vec3f c = GizmoPointToMetres(m_Centre);
    if (GetMouseRay(o, d)) {
        // The pyramid as drawn at this centre.
        UpdateScreenScale(c);
        BuildGeometry();
        float fNearest = 0;
        GizmoMesh face(3);
        for (const auto& f : kFaces) {
            for (int k = 0; k < 3; ++k)
                face[size_t(k)] = m_Pyramid[size_t(f[k])];
            TAV::Vec3f hit;
            if (!HitTriangleFan(o, d, c, face, false, hit))
                continue;
            // The ray can cross several faces, so the nearest hit wins; squared distances suffice
            // for the comparison, and a tie keeps the earlier face.
            const float fDist = (hit - o).Length2();
            if (m_bFace && fDist >= fNearest)
                continue;
            m_bFace = true;
            m_Face = face;
            m_Hit = hit;
            fNearest = fDist;
        }
    }
    // A miss takes no snapshots and opens no deferral. ContinueStroke and EndStroke return early
    // on the same flag, which keeps the deferral calls paired.
    if (!m_bFace) {
        CallGizmoMissed(pos);
        return;
    }
    float x = 0;
    GetPickingMouseNDC(x, m_fClickY);
    TakeSnapshots();
    BeginGizmoDeferral();
}

void GizmoScaleBrush::TakeSnapshots()
{
    ORB::ObjList* pSelection = SnapshotStoredPositions();
    // Null entries keep the filler 100, so that indices stay aligned with m_SnapPositions.
    m_SnapScales.assign(m_SnapPositions.size(), 100);
    if (pSelection)
        for (auto it = pSelection->begin(); it != pSelection->end(); ++it)
            if (ORB::GameObject* p = *it)
                m_SnapScales[it.Position()] = p->m_scale;
    if (Prefab* pPrefab = ActivePrefab())
        m_fPrefabScale = pPrefab->GetScale();
}

void GizmoScaleBrush::ContinueStroke(const TAV::Point&)
{
    if (!m_bFace)
        return;
    float x = 0, y = 0;
    GetPickingMouseNDC(x, y);
    // Each move is computed from the click and the snapshots, not from the previous move, so steps
    // do not compound.
    m_fLive = ScaleDragFactor(ScaleDragExtent(m_fClickY, y), g_fMaxSingleScale.m_fValue);
    if (Prefab* pPrefab = ActivePrefab()) {
        // The drag adds its change to the prefab's scale: a snapshot of 2 at live factor 1.5 gives
        // 2.5. The selected objects are then left alone.
        pPrefab->SetScale(m_fLive + (m_fPrefabScale - 1.0f));
        return;
    }
    if (!m_pSelection)
        return;
    // Positions use this percentage without the limits of DragScale, so an object already held at
    // its largest scale still moves outward.
    const int32_t k = int32_t(m_fLive * 100.0f);
    ScaleNotice notice;
    for (auto it = m_pSelection->begin(); it != m_pSelection->end(); ++it) {
        ORB::GameObject* p = *it;
        const size_t i = it.Position();
        if (!p || i >= m_SnapScales.size())
            continue;
        const int32_t nScale = DragScale(m_SnapScales[i], m_fLive, g_nMaxScale.m_nValue);
        // The old scale has to be recorded before SetScale overwrites it; the callback goes out
        // once, after the whole selection is done.
        if (p->m_gameFlags.Load() & ORB::gofEditorCallback) {
            notice.objects.push_back(p);
            notice.before.push_back(p->m_scale);
            notice.after.push_back(nScale);
        }
        p->SetScale(nScale);
        if (m_bAlt)
            p->SetPos(ScaleAboutCentre(m_Centre, m_SnapPositions[i], k), GizmoObjectClock(p), 0);
    }
    SendScaleCallback(notice.objects, notice.before, notice.after);
}

void GizmoScaleBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    if (!m_bFace)
        return;
    EndGizmoDeferral();
    m_bFace = false;
    m_fLive = 1.0f;
    if (!m_pSelection)
        return;
    if (!m_bAlt) {
        pOp = MakeOperation();
        return;
    }
    // An Alt drag also moved the objects, so its undo entry combines positions, scales and the
    // stored heights from the snapshots.
    std::vector<int32_t> heights;
    for (const TAV::Point& p : m_SnapPositions)
        heights.push_back(p.z);
    pOp = TAV::RefPtr<IEditOp>(new TupleEditOp(MakeGizmoMoveObjectsOp(*m_pSelection, m_SnapPositions), MakeOperation(),
                                               MakeVertGizmoMoveObjectsOp(heights, *m_pSelection)));
}

TAV::RefPtr<IEditOp> GizmoScaleBrush::MakeOperation()
{
    if (!m_pSelection)
        return TAV::RefPtr<IEditOp>();
    return MakeScaleObjectsOp(m_SnapScales, *m_pSelection);
}

void GizmoScaleBrush::ScaleSelection(float fFactor)
{
    if (!std::isfinite(fFactor)) {
        ORB::LuaReportError(1, ORB::g_pLuaState,
                            "EDIT::GizmoScaleBrush::ScaleSelection: the factor is not a finite number");
        return;
    }
    if (m_pSelection) {
        // Rounded near whole numbers, so a factor of 0.9 moves positions by exactly 90 percent.
        const int32_t k = TruncNearWhole(double(fFactor) * 100.0, 1e-4);
        for (auto it = m_pSelection->begin(); it != m_pSelection->end(); ++it) {
            ORB::GameObject* p = *it;
            const size_t i = it.Position();
            // Entries beyond the snapshots have no start scale and are skipped. Because the start
            // is always the snapshot, calling twice with 1.1 leaves a scale of 100 at 110, not
            // 121.
            if (!p || i >= m_SnapScales.size())
                continue;
            if (m_bAlt)
                p->SetPos(ScaleAboutCentre(m_Centre, m_SnapPositions[i], k), GizmoObjectClock(p), 0);
            p->SetScale(NumericScale(m_SnapScales[i], fFactor));
        }
    }
    // Unlike the drag, this multiplies, so a snapshot of 2 at factor 1.5 gives 3, and it happens
    // in addition to scaling the selected objects.
    if (Prefab* pPrefab = ActivePrefab())
        pPrefab->SetScale(fFactor * m_fPrefabScale);
}

}  // namespace EDIT
