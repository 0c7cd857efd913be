// The gizmo brushes' shared base: selection pruning, mouse ray, screen scale, prefab preview, missed clicks, object axes, world directions, the stroke's change deferral and the configuration variables.
#include "Editor/edGizmoBase.h"

namespace EDIT {

// The quoted name is separate from the C++ name, so renaming one leaves the other unchanged. C++
// fixes no order of dynamic initialisation between source files, so initialisers of globals
// elsewhere should not read these variables.
ORB::LuaFloat g_fRenderGizmoScreenDist("const.RenderGizmoScreenDist", nullptr, 20.0f, false);
ORB::LuaFloat g_fAxisCylinderRadius("const.AxisCylinderRadius", nullptr, 0.1f, false);
ORB::LuaFloat g_fAxisCylinderHeight("const.AxisCylinderHeight", nullptr, 4.0f, false);
ORB::LuaInt g_nAxisCylinderSlices("const.AxisCylinderSlices", nullptr, 10, false);
ORB::LuaFloat g_fAxisConusRadius("const.AxisConusRadius", nullptr, 0.45f, false);
ORB::LuaFloat g_fAxisConusHeight("const.AxisConusHeight", nullptr, 1.0f, false);
ORB::LuaInt g_nAxisConusSlices("const.AxisConusSlices", nullptr, 10, false);
ORB::LuaFloat g_fPlaneLineRadius("const.PlaneLineRadius", nullptr, 0.05f, false);
ORB::LuaFloat g_fPlaneLineHeight("const.PlaneLineHeight", nullptr, 1.0f, false);
ORB::LuaInt g_nPlaneLineSlices("const.PlaneLineSlices", nullptr, 10, false);
// The colours are 32-bit patterns written as signed integers, so a set top bit makes them
// negative: -4194304 is 0xFFC00000.
ORB::LuaInt g_nXAxisColor("const.XAxisColor", nullptr, -4194304, false);
ORB::LuaInt g_nYAxisColor("const.YAxisColor", nullptr, -16728064, false);
ORB::LuaInt g_nZAxisColor("const.ZAxisColor", nullptr, -16777025, false);
// The selected variants in hexadecimal are 0xFFFF0000, 0xFF00FF00 and 0xFF0000FF for X, Y and Z.
// To enter a new pattern with the top bit set, subtract 2^32 from its unsigned value.
ORB::LuaInt g_nXAxisColorSelected("const.XAxisColorSelected", nullptr, -65536, false);
ORB::LuaInt g_nYAxisColorSelected("const.YAxisColorSelected", nullptr, -16711936, false);
ORB::LuaInt g_nZAxisColorSelected("const.ZAxisColorSelected", nullptr, -16776961, false);
// 0xC8FFFF00 as a signed number. SelectedSideColor has the same default but is a variable of its
// own, so a change here does not reach it.
ORB::LuaInt g_nPlaneColor("const.PlaneColor", nullptr, -922747136, false);
ORB::LuaInt g_nWorldDirections("const.WorldDirections", nullptr, 8, false);
ORB::LuaInt g_nAxisSlices("const.AxisSlices", nullptr, 10, false);
ORB::LuaFloat g_fAxisRadius("const.AxisRadius", nullptr, 0.1f, false);
ORB::LuaFloat g_fAxisLength("const.AxisLength", nullptr, 2.0f, false);
ORB::LuaInt g_nTorusRings("const.TorusRings", nullptr, 10, false);
ORB::LuaInt g_nTorusSlices("const.TorusSlices", nullptr, 10, false);
ORB::LuaFloat g_fTorusRadius1("const.TorusRadius1", nullptr, 5.0f, false);
ORB::LuaFloat g_fTorusRadius2("const.TorusRadius2", nullptr, 0.3f, false);
ORB::LuaFloat g_fTangentLength("const.TangentLength", nullptr, 2.0f, false);
ORB::LuaInt g_nTangentColor("const.TangentColor", nullptr, -256, false);
ORB::LuaInt g_nTangentSlices("const.TangentSlices", nullptr, 3, false);
ORB::LuaFloat g_fTangentRadius("const.TangentRadius", nullptr, 0.1f, false);
ORB::LuaFloat g_fTangentConusHeight("const.TangentConusHeight", nullptr, 0.5f, false);
ORB::LuaFloat g_fTangentConusRadius("const.TangentConusRadius", nullptr, 0.225f, false);
ORB::LuaInt g_nSphereRings("const.SphereRings", nullptr, 30, false);
ORB::LuaInt g_nSphereSlices("const.SphereSlices", nullptr, 20, false);
// Positive, unlike the other colours, because its top byte is zero: 0x00C0C0C0.
ORB::LuaInt g_nSphereColor("const.SphereColor", nullptr, 12632256, false);
// Despite the name, the default of 3.0 is smaller than the 5.0 of TorusRadius1; the second radius
// is 0.3 for both.
ORB::LuaFloat g_fBigTorusRadius("const.BigTorusRadius", nullptr, 3.0f, false);
ORB::LuaFloat g_fBigTorusRadius2("const.BigTorusRadius2", nullptr, 0.3f, false);
ORB::LuaInt g_nBigTorusRings("const.BigTorusRings", nullptr, 15, false);
ORB::LuaInt g_nBigTorusSlices("const.BigTorusSlices", nullptr, 15, false);
ORB::LuaInt g_nBigTorusColor("const.BigTorusColor", nullptr, -4145152, false);
ORB::LuaInt g_nBigTorusColorSelected("const.BigTorusColorSelected", nullptr, -256, false);
ORB::LuaInt g_nGizmoRotateSnapAngle("gx.GizmoRotateSnapAngle", nullptr, 15, false);
// The quoted name is spelled differently from the C++ one and has to be used exactly as it stands.
// This and the snap angle carry the prefix gx, not const.
ORB::LuaInt g_nGizmoRotateSnapTolerance("gx.GizmoRotateSnapAngleTollerance", nullptr, 2, false);
ORB::LuaFloat g_fMaxSingleScale("const.MaxSingleScale", nullptr, 3.0f, false);
ORB::LuaFloat g_fPyramidSize("const.PyramidSize", nullptr, 1.5f, false);
ORB::LuaFloat g_fPyramidSideRadius("const.PyramidSideRadius", nullptr, 0.1f, false);
ORB::LuaInt g_nPyramidSideSlices("const.PyramidSideSlices", nullptr, 10, false);
ORB::LuaInt g_nPyramidColor("const.PyramidColor", nullptr, -16727872, false);
ORB::LuaInt g_nSelectedSideColor("const.SelectedSideColor", nullptr, -922747136, false);

// Hands out the brush's own pointer, not a copy, so changes made through it show in the brush's
// selection.
ORB::ObjList* IGizmoBrush::PruneSelection() { return m_pSelection; }
void IGizmoBrush::PruneList(ORB::ObjList&) const {}
float IGizmoBrush::UpdateScreenScale(const TAV::Vec3f&) { return m_fScreenScale; }
bool IGizmoBrush::DrawPrefabPreview(TAV::Point&) { return false; }
IGizmoBrush* GetGizmoBrush(int) { return nullptr; }
void SetGizmoSelectionFilter(const std::string&) {}
void SetGizmoInvertSelectionFilter(bool) {}
// One metre is 100 units: (100, 250, -50) becomes about (1.0, 2.5, -0.5). A float holds whole
// numbers exactly only up to 2^24, so coordinates beyond 16777216 can lose their last units.
TAV::Vec3f GizmoPointToMetres(const TAV::Point& p) { return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f}; }
TAV::Point GizmoMetresToPoint(const TAV::Vec3f&) { return {0, 0, 0}; }
int32_t GizmoObjectClock(const ORB::GameObject*) { return 0; }
bool GetGizmoCamera(GizmoCamera&) { return false; }
void MouseRayFromCamera(const GizmoCamera&, float, float, TAV::Vec3f& origin, TAV::Vec3f& direction)
{
    origin = direction = {0.0f, 0.0f, 0.0f};
}
bool MouseRayPlane(const TAV::Vec3f&, const TAV::Vec3f&, const TAV::Vec3f&, TAV::Planef& plane)
{
    // The plane is written even though the result is false, so the caller's variable never stays
    // uninitialised.
    plane = {0.0f, 0.0f, 0.0f, 0.0f};
    return false;
}
bool GetMouseRay(TAV::Vec3f&, TAV::Vec3f&, TAV::Planef*, const TAV::Vec3f&) { return false; }
float GizmoScreenScale(const TAV::Vec3f&, const TAV::Vec3f&) { return 1.0f; }
void CallGizmoMissed(const TAV::Point&) {}
// The array is taken by reference with its size, so passing a plain pointer or an array of another
// length does not compile.
void GetObjectAxes(ORB::GameObject*, TAV::Vec3f (&axes)[3])
{
    // Unit vectors along X, Y and Z, in that order. The object is not read, which is why
    // AxesFromRotation can pass null.
    axes[0] = {1.0f, 0.0f, 0.0f};
    axes[1] = {0.0f, 1.0f, 0.0f};
    axes[2] = {0.0f, 0.0f, 1.0f};
}
void AxesFromRotation(const TAV::Point&, int32_t, TAV::Vec3f (&axes)[3]) { GetObjectAxes(nullptr, axes); }
float SnapToWorldDirection(float fAngle) { return fAngle; }
void BeginGizmoDeferral() {}
void EndGizmoDeferral() {}
bool GetActivePrefabView(GizmoPrefabView&) { return false; }

}  // namespace EDIT
