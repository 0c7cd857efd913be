// The gizmo brushes' shared base: selection pruning, mouse ray, screen scale, prefab preview, missed clicks, object axes, world directions, the stroke's change deferral and the configuration variables.
#include "Editor/Gizmos/edGizmoBase.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Editor/Core/edCursorDraw.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorServices.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "lua.h"

namespace EDIT {

// Default viewing distance in metres at which a gizmo has its nominal size; GizmoScreenScale
// divides by it.
ORB::LuaFloat g_fRenderGizmoScreenDist("const.RenderGizmoScreenDist", nullptr, 20.0f, false);
// Read as unsigned ARGB, the three axis defaults are opaque dark red, green and blue: -4194304 is
// 0xFFC00000. The selected variants below are the full-strength colours, such as 0xFFFF0000 for
// -65536.
ORB::LuaInt g_nXAxisColor("const.XAxisColor", nullptr, -4194304, false);
ORB::LuaInt g_nYAxisColor("const.YAxisColor", nullptr, -16728064, false);
ORB::LuaInt g_nZAxisColor("const.ZAxisColor", nullptr, -16777025, false);
ORB::LuaInt g_nXAxisColorSelected("const.XAxisColorSelected", nullptr, -65536, false);
ORB::LuaInt g_nYAxisColorSelected("const.YAxisColorSelected", nullptr, -16711936, false);
ORB::LuaInt g_nZAxisColorSelected("const.ZAxisColorSelected", nullptr, -16776961, false);
// 0xC8FFFF00 as ARGB: yellow with an alpha of 200 out of 255.
ORB::LuaInt g_nPlaneColor("const.PlaneColor", nullptr, -922747136, false);
// Eight directions make snapping steps of 45 degrees.
ORB::LuaInt g_nWorldDirections("const.WorldDirections", nullptr, 8, false);

namespace {

constexpr float kFullTurn = 6.2831855f;
constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

// Each failing check comes before the first write, so the caller's camera is untouched when this
// returns false. The nine rotation values are taken as three rows: right, up and forward.
bool ViewCamera(GizmoCamera& out)
{
    if (!ORB::g_pViewsLayout || ORB::g_pViewsLayout->GetViewCount() <= 0)
        return false;
    const GX::View& view = ORB::g_pViewsLayout->GetGxView(-1);
    const GX::Transform& t = view.m_Camera;
    if (!t.IsValid())
        return false;
    out.m_Right = {t.m_Rotation[0], t.m_Rotation[1], t.m_Rotation[2]};
    out.m_Up = {t.m_Rotation[3], t.m_Rotation[4], t.m_Rotation[5]};
    out.m_Forward = {t.m_Rotation[6], t.m_Rotation[7], t.m_Rotation[8]};
    out.m_Position = {t.m_Translation[0], t.m_Translation[1], t.m_Translation[2]};
    out.m_fNear = view.m_fNear;
    out.m_fFovX = view.m_fFovX;
    out.m_fFovY = view.m_fFovY;
    return true;
}

// Never null, since SetGizmoCameraSource puts ViewCamera back in place of a null pointer;
// GetGizmoCamera can call it unchecked.
bool (*s_pfnCamera)(GizmoCamera&) = &ViewCamera;

void MouseNDC(float& fX, float& fY)
{
    GetEditorServices().Picking().GetMouseNDC(fX, fY);
}

}  // namespace

// The pointer refers to the editor's own selection, not a copy, so pruning changes what the rest
// of the editor sees.
ORB::ObjList* IGizmoBrush::PruneSelection()
{
    m_pSelection = g_pEditor ? &g_pEditor->GetSelection() : nullptr;
    if (m_pSelection)
        PruneList(*m_pSelection);
    return m_pSelection;
}

// Builds a second list instead of erasing in place. For entries A, B, C, D where the filter
// rejects B and C is stale, the result is A, 0, D: B disappears, C becomes 0 and D is carried over
// without being tested.
void IGizmoBrush::PruneList(ORB::ObjList& list) const
{
    ORB::ObjList kept;
    bool bChanged = false;
    for (size_t i = 0; i < list.size(); ++i) {
        ORB::Handle h = list[i];
        if (!ORB::g_pHandlePool || !ORB::g_pHandlePool->Matches(h)) {
            // A stale entry ends the walk: it is zeroed and what follows stays unexamined.
            bChanged = bChanged || h != 0;
            kept.Append(0);
            for (++i; i < list.size(); ++i)
                kept.Append(list[i]);
            break;
        }
        ORB::GameObject* p = ORB::g_pHandlePool->Resolve(h);
        if (!p || !m_Filter.Accepts(p)) {
            if (p) {
                // A rejected object must lose its selection flag along with its list entry, or it
                // would go on being marked as selected. The second flag marks its visuals as out
                // of date.
                p->ClearGameFlags(ORB::gofEditorSelection);
                p->SetGameFlags(ORB::gofDirtyVisuals);
            }
            bChanged = true;
            continue;
        }
        kept.Append(h);
    }
    // The list is assigned only when something was dropped or zeroed; an entry that was already 0
    // does not count as a change.
    if (bChanged)
        list = kept;
}

ORB::ObjList* IGizmoBrush::SnapshotStoredPositions()
{
    ORB::ObjList* pSelection = PruneSelection();
    // Filled with invalid positions first, because pruning can leave empty entries. Those keep
    // their slot, so index i here still matches entry i of the selection.
    m_SnapPositions.assign(pSelection ? pSelection->size() : 0, TAV::ptInvalidPos);
    if (pSelection)
        for (auto it = pSelection->begin(); it != pSelection->end(); ++it)
            if (ORB::GameObject* p = *it)
                m_SnapPositions[it.Position()] = p->m_ptPos;
    return pSelection;
}

// The world axes are filled in first, so they remain the answer when the gizmo is local but no
// entry holds an object. Empty entries are passed over until the first real object is found.
void IGizmoBrush::ChooseAxes(bool bLocal, TAV::Vec3f (&axes)[3])
{
    ORB::ObjList* pSelection = PruneSelection();
    m_bLocal = bLocal;
    axes[0] = kGizmoWorldX;
    axes[1] = kGizmoWorldY;
    axes[2] = kGizmoWorldZ;
    if (bLocal && pSelection)
        for (ORB::GameObject* p : *pSelection)
            if (p) {
                GetObjectAxes(p, axes);
                return;
            }
}

float IGizmoBrush::UpdateScreenScale(const TAV::Vec3f& centre)
{
    GizmoCamera camera;
    if (GetGizmoCamera(camera))
        m_fScreenScale = GizmoScreenScale(centre, camera.m_Position);
    return m_fScreenScale;
}

bool IGizmoBrush::DrawPrefabPreview(TAV::Point& centre)
{
    GizmoPrefabView prefab;
    // An active prefab can still come without heights, and it then counts as nothing to preview.
    if (!GetActivePrefabView(prefab) || !prefab.m_pHeights)
        return false;
    DrawHeightGrid(prefab.m_nWidth, prefab.m_Pos, prefab.m_nHeight, prefab.m_fAngle, prefab.m_fScale, prefab.m_pHeights,
                   -prefab.m_nBaseHeight);
    centre = prefab.m_Pos;
    return true;
}

IGizmoBrush* GetGizmoBrush(int nSlot)
{
    // The slot is checked before the lookup, and the cast then turns a brush of another kind into
    // null. Callers therefore need only the one null test.
    if (!g_pEditor || !g_pEditor->AreBrushesCreated() || nSlot < 0 || nSlot >= kBrushSlotCount)
        return nullptr;
    return dynamic_cast<IGizmoBrush*>(g_pEditor->GetBrush(nSlot));
}

void SetGizmoSelectionFilter(const std::string& sText)
{
    for (int nSlot : {kSlotGizmoMove, kSlotGizmoScale, kSlotGizmoRotate})
        if (IGizmoBrush* pGizmo = GetGizmoBrush(nSlot))
            pGizmo->Filter().SetFromText(sText);
}

void SetGizmoInvertSelectionFilter(bool bInvert)
{
    for (int nSlot : {kSlotGizmoMove, kSlotGizmoScale, kSlotGizmoRotate})
        if (IGizmoBrush* pGizmo = GetGizmoBrush(nSlot))
            pGizmo->Filter().SetInverted(bInvert);
}

TAV::Vec3f GizmoPointToMetres(const TAV::Point& p)
{
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

TAV::Point GizmoMetresToPoint(const TAV::Vec3f& v)
{
    return ORB::MetresToUnits(v);
}

int32_t GizmoObjectClock(const ORB::GameObject* pObject)
{
    return pObject ? pObject->GetTime() : 0;
}

bool GetGizmoCamera(GizmoCamera& out)
{
    return s_pfnCamera(out);
}

void SetGizmoCameraSource(bool (*pfnCamera)(GizmoCamera& out))
{
    s_pfnCamera = pfnCamera ? pfnCamera : &ViewCamera;
}

// The ray starts at the eye, not on the near plane. A 90 degree horizontal angle with fX = 1 and
// fY = 0 gives forward + right, 45 degrees to the side. Up is subtracted because fY grows
// downwards. A positive near distance scales all three terms alike and so drops out when the
// result is normalised.
void MouseRayFromCamera(const GizmoCamera& camera, float fX, float fY, TAV::Vec3f& origin, TAV::Vec3f& direction)
{
    const float n = camera.m_fNear;
    const TAV::Vec3f F = TAV::Vec3f::Normalize(camera.m_Forward);
    origin = camera.m_Position;
    direction = TAV::Vec3f::Normalize(F * n + camera.m_Right * (n * std::tan(camera.m_fFovX * 0.5f) * fX) -
                                      camera.m_Up * (n * std::tan(camera.m_fFovY * 0.5f) * fY));
}

// The points are degenerate when the axis is parallel to the ray or zero: the cross product
// vanishes and the first two points coincide.
bool MouseRayPlane(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& axis, TAV::Planef& plane)
{
    return TAV::PlaneFromPoints(origin + direction.Cross(axis), origin + direction, origin, plane);
}

bool GetMouseRay(TAV::Vec3f& origin, TAV::Vec3f& direction, TAV::Planef* pPlane, const TAV::Vec3f& axis)
{
    GizmoCamera camera;
    if (!GetGizmoCamera(camera))
        return false;
    float fX = 0.0f, fY = 0.0f;
    MouseNDC(fX, fY);
    MouseRayFromCamera(camera, fX, fY, origin, direction);
    // The plane's own result is ignored, so true promises only the ray. A caller that asks for a
    // plane must pass an axis not parallel to the ray.
    if (pPlane)
        MouseRayPlane(origin, direction, axis, *pPlane);
    return true;
}

float GizmoScreenScale(const TAV::Vec3f& centre, const TAV::Vec3f& eye)
{
    const float fDist = g_fRenderGizmoScreenDist.m_fValue;
    // A distance the scripts set to 0 or below would make every size infinite: keep the nominal one.
    if (!(fDist > 0.0f))
        return 1.0f;
    // At the default distance of 20, a centre 40 metres away gives 2, so the geometry is built
    // twice as large and looks the same size on screen.
    return std::sqrt((centre - eye).Length2()) / fDist;
}

void CallGizmoMissed(const TAV::Point& pos)
{
    // Held for the whole call, as the script state is shared; being recursive, it can be taken
    // again by a thread that already holds it.
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return;
    // Remembered so that a single reset at the end restores the stack, whichever of the pushes
    // below took place.
    const int nTop = lua_gettop(L);
    if (PushEditorTable(L)) {
        lua_pushstring(L, "GizmoMissed");
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) {
            ORB::LuaPushPoint(L, pos);
            // The handler's errors are its own business: dropped with the stack.
            lua_pcall(L, 1, 0, 0);
        }
    }
    lua_settop(L, nTop);
}

void AxesFromRotation(const TAV::Point& axis, int32_t nAngle, TAV::Vec3f (&axes)[3])
{
    const TAV::Vec3f a = TAV::Vec3f::Normalize({float(axis.x) * 0.01f, float(axis.y) * 0.01f, float(axis.z) * 0.01f});
    // The integer division drops the odd minutes: 5430 arc-minutes turn by 90 degrees, not 90.5,
    // and anything below 60 does not turn at all.
    const float fAngle = float(nAngle / 60) * kDegreesToRadians;
    const TAV::Vec3f units[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // A zero axis gives no rotation rather than a matrix of NaNs.
    const bool bTurn = a.Length2() > 0.0f;
    const TAV::Matrix44 m = bTurn ? TAV::Matrix44::RotationAxis(a, fAngle) : TAV::Matrix44::Identity();
    for (int i = 0; i < 3; ++i)
        axes[i] = TAV::Vec3f::Normalize(TAV::TransformNormal(units[i], m));
}

void GetObjectAxes(ORB::GameObject* pObject, TAV::Vec3f (&axes)[3])
{
    // With angle 0 the plain unit axes come back, so Y is (0, 1, 0) here, unlike the world Y axis
    // of the gizmos, which points to negative y.
    if (!pObject) {
        AxesFromRotation(TAV::Point(0, 0, 4096), 0, axes);
        return;
    }
    AxesFromRotation(pObject->GetAxis(), pObject->GetAngle(), axes);
}

float SnapToWorldDirection(float fAngle)
{
    // The inner remainder keeps the sign of the angle; adding a turn and taking it again brings
    // negative angles into range, so -30 degrees becomes 330.
    const float a = std::fmod(std::fmod(fAngle, kFullTurn) + kFullTurn, kFullTurn);
    const int32_t nDirections = g_nWorldDirections.m_nValue;
    // No directions to snap to: the angle only comes into the turn.
    if (nDirections <= 0)
        return a;
    const float fStep = kFullTurn / float(nDirections);
    float q = std::floor(a / fStep);
    // Rounds up only past the half step. With 8 directions, 100 degrees is 2 steps and 10 over,
    // giving 90. 350 degrees is 7 steps and 35 over, giving 8 steps: a full turn, which is not
    // folded back to 0.
    if (std::fmod(a, fStep) > fStep / 2.0f)
        q += 1.0f;
    return q * fStep;
}

// The deferral is a plain flag, not a counter, so a second call before the end adds nothing.
void BeginGizmoDeferral()
{
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->m_bDeferChanges = true;
}

void EndGizmoDeferral()
{
    if (ORB::g_nNoPassability != 0)
        return;
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->EndDeferredChanges(nullptr);
}

bool GetActivePrefabView(GizmoPrefabView& out)
{
    const Prefab* pPrefab = GetEditorPrefab();
    if (!pPrefab || !pPrefab->IsActive())
        return false;
    const std::vector<uint16_t>& heights = pPrefab->GetWorkingHeights();
    // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
    // counts.
    const size_t uCells = size_t(std::max(pPrefab->GetWidth(), 0)) * size_t(std::max(pPrefab->GetHeight(), 0));
    out.m_nWidth = pPrefab->GetWidth();
    out.m_nHeight = pPrefab->GetHeight();
    out.m_Pos = pPrefab->GetPosition();
    out.m_fAngle = pPrefab->GetAngle();
    out.m_fScale = pPrefab->GetScale();
    // A grid shorter than its size would be read past its end: such a prefab has no heights to show.
    out.m_pHeights = uCells > 0 && heights.size() >= uCells ? heights.data() : nullptr;
    // The view only borrows the heights stored above from the prefab's vector, so it should be
    // used at once and not kept while the prefab can change.
    out.m_nBaseHeight = pPrefab->GetBaseHeight();
    return true;
}

}  // namespace EDIT
