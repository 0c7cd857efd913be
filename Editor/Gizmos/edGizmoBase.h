// What the three gizmo brushes share: the base brush with its centre, class filter, selection pruning, stored-position snapshot and local axes, the mouse ray, the screen-size rule, the prefab preview, the missed-click call, object axes, world-direction snapping, the change deferral of a stroke and the gizmos' configuration variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Editor/Core/edBrush.h"
#include "Editor/Core/edSelectFilter.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/ObjList.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

namespace ORB {
struct GameObject;
class Terrain;
}

namespace EDIT {

// A brush that transforms the selected objects by handles drawn around them. Its geometry is in
// metres and is rebuilt every frame at a constant size on screen.
class IGizmoBrush : public IEditBrush {
public:
    // The gizmos keep nothing to release between map changes.
    void Detach() override {}
    // Draws the gizmo around a centre in metres (render thread, script lock).
    virtual void DrawGizmo(const TAV::Vec3f& centre) = 0;
    // True while a part of the gizmo is grabbed.
    virtual bool IsPartSelected() = 0;
    // The per-frame step the editor's brush preview calls while this gizmo is the current brush:
    // prune the selection, find the centre, set the screen scale, rebuild and draw (render thread,
    // script lock).
    virtual void Render() = 0;
    void DrawPreview(const TAV::Point&, int32_t, int32_t, int32_t) override { Render(); }

    // Drops from the editor's selection every object the class filter rejects (clearing its
    // selection flag), stopping at the first entry that no longer resolves (which is zeroed);
    // stores the list and returns it. Null without an editor.
    ORB::ObjList* PruneSelection();
    // The same walk over any list.
    void PruneList(ORB::ObjList& list) const;
    // Prunes the selection and keeps each entry's stored position in m_SnapPositions (an invalid
    // position for an empty entry), index for index. Returns the selection, null without an editor.
    ORB::ObjList* SnapshotStoredPositions();

    // Prunes the selection and keeps whether the gizmo is local; the axes are the first selected
    // object's when it is local and there is one, else the world axes.
    void ChooseAxes(bool bLocal, TAV::Vec3f (&axes)[3]);
    bool IsLocal() const { return m_bLocal; }

    // Sets the screen scale from a centre in metres and the current view's camera; without a
    // camera it stays as it was. Returns it.
    float UpdateScreenScale(const TAV::Vec3f& centre);
    // While the prefab clipboard holds an active prefab: draws its heights over the terrain and
    // gives its position as the gizmo's centre; false (nothing drawn, centre untouched) otherwise.
    bool DrawPrefabPreview(TAV::Point& centre);

    SelectionFilter& Filter() { return m_Filter; }
    const SelectionFilter& Filter() const { return m_Filter; }
    float GetScreenScale() const { return m_fScreenScale; }
    ORB::ObjList* GetSelection() const { return m_pSelection; }
    const TAV::Point& GetCentre() const { return m_Centre; }

    // The centre the gizmo stands at and works about (centimetres; no height for an unplaced
    // prefab).
    TAV::Point m_Centre{0, 0, TAV::nInvalidZ};
    // The stored positions of the selection when a stroke or a script function began.
    std::vector<TAV::Point> m_SnapPositions;
    // Whether the axes follow the first selected object (the move and rotation gizmos) rather
    // than the world's.
    bool m_bLocal = true;
    // The editor's selection, as the last pruning found it.
    ORB::ObjList* m_pSelection = nullptr;
    // Multiplied into every scaled size of the geometry; 1 at const.RenderGizmoScreenDist.
    float m_fScreenScale = 1.0f;
    // Starts as the selection brush's filter ("CObject", not inverted), so that drawing a gizmo
    // before the scripts set a filter keeps the user's selection.
    SelectionFilter m_Filter;
    // The terrain Attach stored (ground heights); null while detached.
    ORB::Terrain* m_pTerrain = nullptr;
};

// The gizmo brush of one of the editor's gizmo slots (move, scale, rotate); null when there is
// none or the slot holds another brush.
IGizmoBrush* GetGizmoBrush(int nSlot);
// The selection filter functions set the same filter on the three gizmos: the class list as the
// selection brush reads its text, and the inverted flag.
void SetGizmoSelectionFilter(const std::string& sText);
void SetGizmoInvertSelectionFilter(bool bInvert);

// World axes when a gizmo is not in local mode (the Y axis points to negative y).
constexpr TAV::Vec3f kGizmoWorldX{1.0f, 0.0f, 0.0f};
constexpr TAV::Vec3f kGizmoWorldY{0.0f, -1.0f, 0.0f};
constexpr TAV::Vec3f kGizmoWorldZ{0.0f, 0.0f, 1.0f};

// Positions in centimetres to metres (each coordinate times 0.01).
TAV::Vec3f GizmoPointToMetres(const TAV::Point& p);
// Metres to centimetres: v * 100 + 0.1 truncated toward zero per coordinate (-1.0 gives -99).
TAV::Point GizmoMetresToPoint(const TAV::Vec3f& v);

// The clock the gizmos read and set an object at: clock B for real-time animated objects, else
// the game time.
int32_t GizmoObjectClock(const ORB::GameObject* pObject);

// The current view's camera as the mouse ray reads it.
struct GizmoCamera {
    TAV::Vec3f m_Position{0.0f, 0.0f, 0.0f};
    TAV::Vec3f m_Right{1.0f, 0.0f, 0.0f};
    TAV::Vec3f m_Up{0.0f, 0.0f, 1.0f};
    TAV::Vec3f m_Forward{0.0f, 1.0f, 0.0f};
    float m_fNear = 1.0f;
    float m_fFovX = 1.5707964f;  // radians
    float m_fFovY = 1.287f;      // radians
};
// False without a current view with a placed camera.
bool GetGizmoCamera(GizmoCamera& out);
// Where GetGizmoCamera reads: the current view by default; tests give a fixed camera. Null
// restores the default. (The mouse position comes from the selection brush's picking source.)
void SetGizmoCameraSource(bool (*pfnCamera)(GizmoCamera& out));

// The ray through the normalised mouse position (x, y from -1 to 1, y growing downwards).
void MouseRayFromCamera(const GizmoCamera& camera, float fX, float fY, TAV::Vec3f& origin, TAV::Vec3f& direction);
// The plane through origin + direction x axis, origin + direction and origin: it holds the ray,
// and a line along the axis meets it at the line's point nearest to the ray. False (and a zero
// plane) when the points are degenerate.
bool MouseRayPlane(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& axis, TAV::Planef& plane);
// The mouse ray of the current view, and with pPlane the plane built around the axis. False
// without a camera (outputs untouched).
bool GetMouseRay(TAV::Vec3f& origin, TAV::Vec3f& direction, TAV::Planef* pPlane = nullptr,
                 const TAV::Vec3f& axis = TAV::Vec3f{0.0f, 0.0f, 0.0f});

// The screen scale of a centre seen from an eye (metres): distance / const.RenderGizmoScreenDist.
float GizmoScreenScale(const TAV::Vec3f& centre, const TAV::Vec3f& eye);

// Calls editor.GizmoMissed(pos) when the scripts define it; a handler error is discarded and the
// script stack is left as it was.
void CallGizmoMissed(const TAV::Point& pos);

// The object's X, Y and Z axes: the unit axes turned by its rotation (axis from the attach record
// when attached, angle in whole degrees) and normalised.
void GetObjectAxes(ORB::GameObject* pObject, TAV::Vec3f (&axes)[3]);
// The same for a rotation given as an axis (16-bit components) and an angle in arc-minutes.
void AxesFromRotation(const TAV::Point& axis, int32_t nAngle, TAV::Vec3f (&axes)[3]);

// The angle (radians) snapped to the nearest of const.WorldDirections directions in a turn, in
// 0 .. 2*pi; an exact half step goes down.
float SnapToWorldDirection(float fAngle);

// A stroke that grabbed a part defers the current realm's change reports; its end (unless
// config.NoPassability is set) clears the flag, waits for the world update and reports the
// accumulated box and mask, which are then reset.
void BeginGizmoDeferral();
void EndGizmoDeferral();

// What the prefab preview reads of the editor's active prefab.
struct GizmoPrefabView {
    int32_t m_nWidth = 0;          // tiles
    int32_t m_nHeight = 0;         // tiles
    TAV::Point m_Pos{0, 0, TAV::nInvalidZ};
    float m_fAngle = 0.0f;         // degrees
    float m_fScale = 1.0f;
    const uint16_t* m_pHeights = nullptr;  // working heights, width x height
    int32_t m_nBaseHeight = 0;
};
// False while the prefab clipboard holds no active prefab.
bool GetActivePrefabView(GizmoPrefabView& out);

// The gizmos' configuration variables (metres before the screen scale; colours ARGB as signed
// integers).
extern ORB::LuaFloat g_fRenderGizmoScreenDist;    // const.RenderGizmoScreenDist
extern ORB::LuaInt g_nXAxisColor;                 // const.XAxisColor
extern ORB::LuaInt g_nYAxisColor;                 // const.YAxisColor
extern ORB::LuaInt g_nZAxisColor;                 // const.ZAxisColor
extern ORB::LuaInt g_nXAxisColorSelected;         // const.XAxisColorSelected
extern ORB::LuaInt g_nYAxisColorSelected;         // const.YAxisColorSelected
extern ORB::LuaInt g_nZAxisColorSelected;         // const.ZAxisColorSelected
extern ORB::LuaInt g_nPlaneColor;                 // const.PlaneColor
extern ORB::LuaInt g_nWorldDirections;            // const.WorldDirections
// const.MaxScale is the selection brush's g_nMaxScale (edSelectBrush.h).

}  // namespace EDIT
