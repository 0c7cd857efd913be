// The script table "cameraRTS": the current view's strategy camera, its properties table, timed moves, zoom, rotation and clamping.
#include "Gx/ScriptApi/gxCameraLua.h"

#include <climits>
#include <cmath>

#include "Orb/Script/luaBind.h"
#include "Orb/World/RtsCam.h"
#include "Tav/Core/crPoint.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {
namespace {

// Lets scripts read and drive the strategy camera embedded in each view record. Functions whose
// last parameter is an RtsCam& receive the current view's camera from the context trait below and
// fail with this reason when there is no layout; the others read the Lua stack and choose the view
// themselves. State is read through GetState and written through Modify or the camera's own
// methods. Scripts deal largely in integers such as hundredths of a metre, thousandths and
// milliseconds, so values are converted on the way in and out. SetCamera, GetPosLookAt and
// GetRightUp also need this camera to be the active controller.
const char g_szNoViews[] = "no views";

// The pose fallback of the queries that need a strategy camera.
constexpr TAV::Point kRtsNoPose{0, 0, INT_MAX};

int32_t ToUnits(float f)
{
    // The 0.1 is added before the cut to an integer so that a product which float rounding leaves
    // at 28.99999 gives 29 and not 28.
    return TAV::TruncToIntSat(f * 100.0f + 0.1f);
}

TAV::Point ToUnits(const TAV::Vec3f& v)
{
    return {ToUnits(v.x), ToUnits(v.y), ToUnits(v.z)};
}

// A 2-D point stands on height 0.
TAV::Vec3f ToMetres(const TAV::Point& p)
{
    // 250 units become 2.5 metres. HasZ is asked first so that the z of a 2-D point is not taken
    // for a height.
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f};
}

RtsCam& CameraOf(ORB::ViewsLayout& layout, int nView)
{
    // This is a reference into the layout's own record, so a Modify through it changes the live
    // camera.
    return layout.GetView(nView).m_Strategy;
}

}  // namespace
}  // namespace GX

// The current view's strategy camera, found after the arguments are read.
template <>
struct ORB::LuaContextTraits<GX::RtsCam> {
    // The specialization belongs to namespace ORB, so GX is closed around it. It has to stand
    // before the function list whose bindings use it.
    static const char* Get(GX::RtsCam*& pOut)
    {
        // On failure pOut is left unset, so it may be used only after a null answer.
        if (!GX::Layout())
            return GX::g_szNoViews;
        pOut = &GX::CameraOf(*GX::Layout(), -1);
        return nullptr;
    }
};

namespace GX {
namespace {

// The keys of the properties table, in the order GetProperties fills them.
void PushProperties(lua_State* L, const RtsCamState& s)
{
    // Room for the fourteen keys set below; the number is only a size hint to Lua, and the new
    // table stays on the stack as the result.
    lua_createtable(L, 0, 14);
    auto SetInt = [L](const char* szKey, int32_t n) {
        // The value goes on top of the table, which is then at -2; lua_setfield pops the value, so
        // the table is on top again for the next key.
        lua_pushinteger(L, n);
        lua_setfield(L, -2, szKey);
    };
    // The cast drops the fraction: a minimum height of 12.7 is given as 12, so writing the table
    // back can change the stored value slightly.
    SetInt("MinHeight", int32_t(s.m_fMinHeight));
    SetInt("MaxHeight", int32_t(s.m_fMaxHeight));
    SetInt("HeightInertia", int32_t(s.m_fHeightInertia));
    SetInt("MoveSpeedNormal", int32_t(s.m_fMoveSpeedNormal));
    SetInt("MoveSpeedFast", int32_t(s.m_fMoveSpeedFast));
    // Scripts see ten times the stored speed, so 2.5 is given as 25; ApplyProperties multiplies by
    // 0.1 to match.
    SetInt("RotateSpeed", int32_t(s.m_fRotateSpeed * 10));
    SetInt("LookatDist", int32_t(s.m_fLookAtDist));
    SetInt("LowRotationRadius", int32_t(s.m_fLowRotationRadius));
    SetInt("HighRotationRadius", int32_t(s.m_fHighRotationRadius));
    lua_pushboolean(L, s.m_bYawRestore);
    lua_setfield(L, -2, "CameraYawRestore");
    SetInt("UpDownSpeed", s.m_nUpDownSpeed);
    // Zoom limits are given in thousandths: 1.5 becomes 1500.
    SetInt("MinZoom", int32_t(s.m_fMinZoom * 1000));
    SetInt("MaxZoom", int32_t(s.m_fMaxZoom * 1000));
    // The six floats are the lower corner's x, y, z and then the upper corner's, in metres.
    // ApplyProperties writes them in the same order.
    const float* b = s.m_Box;
    ORB::LuaReturnBox(L, TAV::Box(TAV::Point(ToUnits(b[0]), ToUnits(b[1]), ToUnits(b[2])),
                                  TAV::Point(ToUnits(b[3]), ToUnits(b[4]), ToUnits(b[5]))));
    lua_setfield(L, -2, "BBox");
}

// The field of the table at nTable as a number; bText also takes numeric text.
bool FieldNumber(lua_State* L, int nTable, const char* szKey, bool bText, float& fOut)
{
    lua_getfield(L, nTable, szKey);
    // lua_isnumber also accepts a string that converts to a number, while the type test accepts a
    // real number only.
    const bool bOk = bText ? lua_isnumber(L, -1) != 0 : lua_type(L, -1) == LUA_TNUMBER;
    // fOut is written only on success, so a missing key leaves the caller's value alone.
    if (bOk)
        fOut = float(lua_tonumber(L, -1));
    // The field is popped on both outcomes, so the checks can be chained without the stack
    // growing.
    lua_pop(L, 1);
    return bOk;
}

// Applies the properties table at nTable; a missing key or a value of another type leaves its
// field, and the paired keys apply only together.
void ApplyProperties(lua_State* L, RtsCam& cam, int nTable)
{
    // The two scratch values are reused for each key; they reach the state only inside the
    // condition that has just filled them.
    float a = 0, b = 0;
    bool bSetZoomLimits = false;
    float fMinZoom = 0, fMaxZoom = 0;
    bool bNormalize = false;
    cam.Modify([&](RtsCamState& s) {
        // Heights and LookatDist also accept numeric text: MinHeight = "20" counts, whereas
        // HeightInertia = "20" is passed over.
        if (FieldNumber(L, nTable, "MinHeight", true, a) && FieldNumber(L, nTable, "MaxHeight", true, b))
            s.m_fMinHeight = a, s.m_fMaxHeight = b;
        if (FieldNumber(L, nTable, "HeightInertia", false, a))
            s.m_fHeightInertia = a;
        if (FieldNumber(L, nTable, "MoveSpeedNormal", false, a) && FieldNumber(L, nTable, "MoveSpeedFast", false, b))
            s.m_fMoveSpeedNormal = a, s.m_fMoveSpeedFast = b;
        if (FieldNumber(L, nTable, "RotateSpeed", false, a))
            s.m_fRotateSpeed = a * 0.1f;
        if (FieldNumber(L, nTable, "LookatDist", true, a)) {
            // The distance must be stored before CameraYawRestore is handled, because that step
            // places the eye with it.
            s.m_fLookAtDist = a;
            bNormalize = true;
        }
        if (FieldNumber(L, nTable, "LowRotationRadius", false, a) &&
            FieldNumber(L, nTable, "HighRotationRadius", false, b))
            s.m_fLowRotationRadius = a, s.m_fHighRotationRadius = b;
        // A boolean (what GetProperties gives) leaves the flag: only a number changes it.
        if (FieldNumber(L, nTable, "CameraYawRestore", false, a)) {
            s.m_bYawRestore = a != 0;
            // Places the eye on the -y side of the look-at point, which is yaw 0: look-at (10, 50)
            // and distance 20 give the eye (10, 30). Its height is unchanged.
            if (a != 0)
                s.m_vEye.x = s.m_vLookAt.x, s.m_vEye.y = s.m_vLookAt.y - s.m_fLookAtDist;
        }
        if (FieldNumber(L, nTable, "UpDownSpeed", false, a))
            s.m_nUpDownSpeed = int32_t(a);
        // The limits are only noted here and go through SetZoomLimits once Modify has returned.
        if (FieldNumber(L, nTable, "MinZoom", false, fMinZoom) && FieldNumber(L, nTable, "MaxZoom", false, fMaxZoom))
            bSetZoomLimits = true;
        lua_getfield(L, nTable, "BBox");
        TAV::Box box;
        // LuaGetBoxValue answers a reason when the field is no box, which covers a missing key. A
        // box whose upper corner lies below the lower one on an axis is ignored whole; equal
        // corners pass.
        if (!ORB::LuaGetBoxValue(lua_gettop(L), L, box) && box.max.x >= box.min.x && box.max.y >= box.min.y &&
            (!box.HasZ() || box.max.z >= box.min.z)) {
            const TAV::Vec3f mn = ToMetres(box.min), mx = ToMetres(box.max);
            const float aBox[6] = {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z};
            for (int i = 0; i < 6; ++i)
                s.m_Box[i] = aBox[i];
        }
        // Removes the BBox field whether or not it was applied.
        lua_pop(L, 1);
    });
    if (bNormalize) {
        // The pose is taken after the changes above, so it goes with the new distance.
        // NormalizePose adjusts the local copy, and only the two pose points are written back,
        // leaving the other fields alone.
        RtsCamState s = cam.GetState();
        cam.NormalizePose(s.m_vLookAt, s.m_vEye);
        cam.Modify([&](RtsCamState& m) { m.m_vLookAt = s.m_vLookAt, m.m_vEye = s.m_vEye; });
    }
    if (bSetZoomLimits)
        cam.SetZoomLimits(fMinZoom * 0.001f, fMaxZoom * 0.001f);
}

// The camera of a script view for SetProperties and GetProperties; false (and reported) for a
// view beyond the two.
bool PropertiesView(lua_State* L, int nIndex, const char* szNotInteger, int& nView)
{
    int32_t nScript = 0;
    // LuaGetInt answers null on success. The caller supplies the text so that the report names its
    // own script function; nView may be used only after true.
    if (ORB::LuaGetInt(nIndex, L, nScript)) {
        ORB::LuaReportError(1, L, szNotInteger);
        return false;
    }
    if (!ViewFromScript(nScript, nView)) {
        ORB::LuaReportError(1, L, g_szNoSuchView);
        return false;
    }
    return true;
}

// Applies the table at index 2 to the camera of the view at index 1.
void SetPropertiesAt(lua_State* L)
{
    // The indices are fixed, so a caller must have the view number at 1 and the table at 2.
    int nView = -1;
    if (!PropertiesView(L, 1, "'CameraRTS.SetProperties' - integer expected as first parameter", nView))
        return;
    // A nil left by l_Activate when the script defines no defaults also ends here and is reported.
    if (!lua_istable(L, 2)) {
        ORB::LuaReportError(1, L, "'CameraRTS.SetProperties' - table expected as first parameter");
        return;
    }
    if (Layout())
        ApplyProperties(L, CameraOf(*Layout(), nView), 2);
}

int l_SetProperties(lua_State* L)
{
    if (lua_gettop(L) != 2) {
        ORB::LuaReportError(1, L, "Invalid number of arguments for function 'CameraRTS.SetProperties'");
        return 0;
    }
    SetPropertiesAt(L);
    return 0;
}

int l_GetProperties(lua_State* L)
{
    if (lua_gettop(L) != 1) {
        ORB::LuaReportError(1, L, "Invalid number of arguments 'CameraRTS.GetProperties' expects 1 argument");
        return 0;
    }
    int nView = -1;
    // A bad argument or a missing layout gives the script no result instead of an empty table.
    if (!PropertiesView(L, 1, "'CameraRTS.GetProperties' - integer expected as first parameter", nView) || !Layout())
        return 0;
    PushProperties(L, CameraOf(*Layout(), nView).GetState());
    return 1;
}

// Activation, then the defaults of const.DefaultCameraRTS for the view named.
int l_Activate(lua_State* L)
{
    int32_t nScript = 0;
    const ORB::LuaArgs args = ORB::ReadLuaArgs<int>(L, nScript);
    // Activation runs only after a good read, and a reason from either step is answered under the
    // same label.
    const char* szErr = args.m_szError ? args.m_szError : ActivateCamera(nScript, kCameraRts);
    if (szErr)
        return ORB::LuaFail(L, "GX::ActivateCamera", szErr, ORB::LuaNeutral::Nil);
    lua_getglobal(L, "const");
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "DefaultCameraRTS");
    else
        lua_pushnil(L);
    // Removes "const" from under the field, so the stack is the view number at 1 and the defaults
    // at 2, as SetPropertiesAt expects. The nil pushed when "const" is no table keeps that shape.
    lua_remove(L, -2);
    // With view 0 or below the activation covers every view, but the defaults go to the current
    // view's camera alone.
    SetPropertiesAt(L);
    return 0;
}

bool RtsIsActive()
{
    ORB::ViewsLayout* pLayout = Layout();
    // Compares addresses, so true also tells the caller that the layout exists.
    return pLayout && pLayout->GetActiveController(-1) == &CameraOf(*pLayout, -1);
}

void PrepareUnlocking(int32_t nMs, RtsCam& cam)
{
    // Script arguments come first and the camera last, filled in by the binding. The camera takes
    // seconds: 1500 becomes 1.5.
    cam.PrepareUnlocking(float(nMs) * 0.001f);
}

void SetYawRestore(bool bOn, RtsCam& cam)
{
    cam.Modify([bOn](RtsCamState& s) {
        // Switching on also moves the eye to yaw 0 at the look-at distance, as the
        // CameraYawRestore key does; switching off leaves the pose where it is.
        if (bOn)
            s.m_vEye.x = s.m_vLookAt.x, s.m_vEye.y = s.m_vLookAt.y - s.m_fLookAtDist;
        s.m_bYawRestore = bOn;
    });
}

bool GetYawRestore(RtsCam& cam)
{
    return cam.GetState().m_bYawRestore;
}

// Here views count from 0; a negative index is the current view.
ORB::LuaResult<RtsCam*> CameraAtIndex(int32_t nIndex)
{
    // With counting from 0, index 1 is the second view and 2 already fails, while in the other
    // functions 2 is the second view.
    if (nIndex > 1)
        return ORB::LuaFailure{g_szNoSuchView};
    if (!Layout())
        return ORB::LuaFailure{g_szNoViews};
    return &CameraOf(*Layout(), nIndex < 0 ? -1 : int(nIndex));
}

ORB::LuaResult<> SetLockedZ(int32_t nIndex, int32_t nZ)
{
    ORB::LuaResult<RtsCam*> cam = CameraAtIndex(nIndex);
    // The reason has to be tested before m_value is used, since a failure carries no camera.
    if (cam.m_szReason)
        return ORB::LuaFailure{cam.m_szReason};
    cam.m_value->Modify([nZ](RtsCamState& s) { s.m_nLockedZ = nZ; });
    return {};
}

ORB::LuaResult<int32_t> GetLockedZ(int32_t nIndex)
{
    ORB::LuaResult<RtsCam*> cam = CameraAtIndex(nIndex);
    if (cam.m_szReason)
        return ORB::LuaFailure{cam.m_szReason};
    return cam.m_value->GetState().m_nLockedZ;
}

bool IsMoving(RtsCam& cam)
{
    return cam.IsMoving();
}

// eye, lookAt [, milliseconds [, curve]]: exactly two to four arguments.
int SetCameraImpl(lua_State* L, bool bPrecise)
{
    TAV::Point eye, lookAt;
    // Without a time the duration is 0 seconds, and the curve -1 lies outside the table.
    int32_t nMs = 0, nCurve = -1;
    if (const char* szErr = ReadSetCameraArgs(L, eye, lookAt, nMs, nCurve))
        return ORB::LuaFail(L, "GX::LuaCameraSetPosLookAt", szErr, ORB::LuaNeutral::Nil);
    // Arguments are checked before this, so a bad call is reported even while another camera is
    // active. The test also makes the use of *Layout() below valid.
    if (!RtsIsActive())
        return 0;
    RtsCam& cam = CameraOf(*Layout(), -1);
    // A curve index outside the table moves linearly.
    cam.SetCameraTransition(eye, lookAt, float(nMs) * 0.001f, GetEasingByIndex(nCurve), bPrecise);
    return 0;
}

int l_SetCamera(lua_State* L)
{
    return SetCameraImpl(L, false);
}

int l_SetCameraPrecise(lua_State* L)
{
    return SetCameraImpl(L, true);
}

int RtsPushNoPoses(lua_State* L)
{
    ORB::LuaReturnPoint(L, kRtsNoPose);
    // The script receives two points here too, so it can unpack the answer without counting
    // results.
    return 1 + ORB::LuaReturnPoint(L, kRtsNoPose);
}

// "[view] alone" where 0 (and below) is the first view rather than the current one.
bool ReadFirstViewIndex(lua_State* L, int& nView)
{
    nView = -1;
    if (lua_gettop(L) == 0)
        return true;
    int32_t nScript = 0;
    if (lua_gettop(L) != 1 || ORB::LuaGetInt(1, L, nScript)) {
        ORB::LuaReportError(1, L, ORB::g_szLuaArgMismatch);
        return false;
    }
    if (!ViewFromScript(nScript, nView)) {
        ORB::LuaReportError(1, L, g_szNoSuchView);
        return false;
    }
    // Calls with 0 and 1 both give index 0, and 2 gives 1; only a call without an argument
    // returned earlier with -1, the current view.
    if (nView < 0)
        nView = 0;
    return true;
}

int l_GetPosLookAt(lua_State* L, const char* szLabel)
{
    int nView = -1;
    if (!ReadFirstViewIndex(L, nView))
        return ORB::LuaFail(L, szLabel, ORB::g_szLuaArgMismatch, RtsPushNoPoses);
    ORB::ViewsLayout* pLayout = Layout();
    // A strategy camera that is not in control of the view has no pose to show, so the fallback
    // points are answered.
    if (!pLayout || pLayout->GetActiveController(nView) != &CameraOf(*pLayout, nView))
        return RtsPushNoPoses(L);
    // Both points come from one local copy of the state, so they belong together.
    const RtsCamState s = CameraOf(*pLayout, nView).GetState();
    ORB::LuaReturnPoint(L, ToUnits(s.m_vEye));
    return 1 + ORB::LuaReturnPoint(L, ToUnits(s.m_vLookAt));
}

int l_GetRightUp(lua_State* L)
{
    int nView = -1;
    if (!ReadFirstViewIndex(L, nView))
        return ORB::LuaFail(L, "GX::LuaCameraGetRightAndUp", ORB::g_szLuaArgMismatch, RtsPushNoPoses);
    ORB::ViewsLayout* pLayout = Layout();
    if (!pLayout)
        return RtsPushNoPoses(L);
    RtsCam& cam = CameraOf(*pLayout, nView);
    const CameraFrame* pFrame = cam.GetView();
    // The frame pointer can be null, so it is tested before the rotation is read.
    if (pLayout->GetActiveController(nView) != &cam || !pFrame)
        return RtsPushNoPoses(L);
    // The first three values are the right axis and the next three the up axis. Scaling by 100
    // keeps two decimals: a component of 0.5 is given as 50.
    const float* r = pFrame->m_Rotation;
    ORB::LuaReturnPoint(L, TAV::Point(int32_t(r[0] * 100), int32_t(r[1] * 100), int32_t(r[2] * 100)));
    return 1 + ORB::LuaReturnPoint(L, TAV::Point(int32_t(r[3] * 100), int32_t(r[4] * 100), int32_t(r[5] * 100)));
}

std::tuple<TAV::Point, TAV::Point> GetFramePosLookAt(RtsCam& cam)
{
    const RtsCamState s = cam.GetState();
    TAV::Point eye = ToUnits(s.m_vEye);
    // Layout() needs no test here because the context trait found this camera through it.
    FrameController* pActive = Layout()->GetActiveController(-1);
    if (pActive && pActive->GetView()) {
        // The eye comes from the frame of whichever controller is active, even one of another
        // kind, while the look-at point still comes from the strategy camera. Without a frame the
        // eye of the state stands.
        const float* t = pActive->GetView()->m_Translation;
        eye = ToUnits(TAV::Vec3f{t[0], t[1], t[2]});
    }
    return {eye, ToUnits(s.m_vLookAt)};
}

TAV::Point GetLookAt(RtsCam& cam)
{
    return ToUnits(cam.GetState().m_vLookAt);
}

std::tuple<int32_t, int32_t> GetRotationRadius(RtsCam& cam)
{
    const RtsCamState s = cam.GetState();
    // The radii are given in whole stored units, with the fraction dropped.
    return {int32_t(s.m_fLowRotationRadius), int32_t(s.m_fHighRotationRadius)};
}

std::tuple<int32_t, int32_t> GetHeightInterval(RtsCam& cam)
{
    const RtsCamState s = cam.GetState();
    // Heights are scaled by 100 here, unlike in GetProperties: 12.5 gives 1250, where the table
    // has 12.
    return {int32_t(s.m_fMinHeight * 100), int32_t(s.m_fMaxHeight * 100)};
}

int32_t GetHeight(RtsCam& cam)
{
    const RtsCamState s = cam.GetState();
    // Each height is converted before subtracting, so the result equals the difference of the z
    // values a script gets from GetPosLookAt.
    return ToUnits(s.m_vEye.z) - ToUnits(s.m_vLookAt.z);
}

int32_t GetLookatDist(RtsCam& cam)
{
    return int32_t(cam.GetState().m_fLookAtDist * 100);
}

// 0 looks along +y, 90 along +x.
int32_t GetYaw(RtsCam& cam)
{
    const RtsCamState s = cam.GetState();
    const TAV::Point e = ToUnits(s.m_vEye), l = ToUnits(s.m_vLookAt);
    // Passing x before y turns the zero direction to +y: from (0, 0) to (100, 100) is 45. The
    // factor is slightly above 180/pi so that an exact 45 is not cut to 44. Results run from -180
    // to 180, and an eye straight above the look-at point gives 0.
    return int32_t(std::atan2(double(l.x - e.x), double(l.y - e.y)) * 57.295826);
}

constexpr float kDegToRad = 3.14159265f / 180.0f;

void Rotate(float fDegrees, int32_t nMs, RtsCam& cam)
{
    // An angle of 90 becomes about 1.5708 radians and 250 milliseconds become 0.25 seconds.
    cam.Rotate(fDegrees * kDegToRad, float(nMs) * 0.001f);
}

std::tuple<TAV::Point, TAV::Point> GetCameraRotation(float fDegrees, RtsCam& cam)
{
    TAV::Point eye, lookAt;
    // The camera fills in script points directly, so no conversion follows.
    cam.GetRotatedPose(fDegrees * kDegToRad, eye, lookAt);
    return {eye, lookAt};
}

void SetZoomLimits(int32_t nMin, int32_t nMax, RtsCam& cam)
{
    cam.SetZoomLimits(float(nMin) * 0.001f, float(nMax) * 0.001f);
}

std::tuple<int32_t, int32_t> GetZoomLimits(RtsCam& cam)
{
    const RtsCamState s = cam.GetState();
    return {int32_t(s.m_fMinZoom * 1000), int32_t(s.m_fMaxZoom * 1000)};
}

int32_t GetZoom(RtsCam& cam)
{
    return int32_t(cam.GetState().m_fZoom * 1000);
}

void SetZoom(int32_t nZoom, std::optional<int32_t> nMs, RtsCam& cam)
{
    // A missing time counts as 0 seconds; a zoom of 800 is passed as 0.8.
    cam.SetZoomTarget(float(nZoom) * 0.001f, float(nMs.value_or(0)) * 0.001f);
}

std::tuple<TAV::Point, TAV::Point> Normalize(TAV::Point eye, TAV::Point lookAt, RtsCam& cam)
{
    TAV::Vec3f e = ToMetres(eye), l = ToMetres(lookAt);
    // NormalizePose takes the look-at point first, the reverse of the script's order, and changes
    // both locals in place. The camera's state is not written here.
    cam.NormalizePose(l, e);
    return {ToUnits(e), ToUnits(l)};
}

TAV::Point ClampLookat(TAV::Point p, RtsCam& cam)
{
    return cam.ClampWorldPoint(p);
}

int l_ClampCameraInMapBoundaries(lua_State* L)
{
    constexpr const char* szLabel = "GX::LuaRTSCameraClampInMapBoundaries";
    // The layout is tested before the arguments are looked at, because both forms need the camera.
    if (!Layout())
        return ORB::LuaFail(L, szLabel, g_szNoViews, ORB::LuaNeutral::Nothing);
    RtsCam& cam = CameraOf(*Layout(), -1);
    // Without arguments the camera's own look-at point is clamped and nothing is returned; with
    // two points the clamped pair is answered instead.
    if (lua_gettop(L) == 0) {
        cam.ClampLookAt();
        return 0;
    }
    TAV::Point eye, lookAt;
    const ORB::LuaArgs args = ORB::ReadLuaArgs<TAV::Point, TAV::Point>(L, eye, lookAt);
    if (args.m_szError)
        return ORB::LuaFail(L, szLabel, args.m_szError, ORB::LuaNeutral::Nil);
    // Both points are changed in place, so the values pushed next are the clamped ones.
    cam.ClampPair(eye, lookAt);
    ORB::LuaReturnPoint(L, eye);
    return 1 + ORB::LuaReturnPoint(L, lookAt);
}

int32_t GetBorder(RtsCam& cam)
{
    // Metres to script units: a border of 2.5 is given as 250.
    return int32_t(cam.GetBorder() * 100);
}

using ORB::LuaBind;
namespace N = ORB::LuaNeutral;

using GxLabels = ORB::LuaLabels<"GX::l_">;
using CameraLabels = ORB::LuaLabels<"GX::LuaCamera">;
using RtsCameraLabels = ORB::LuaLabels<"GX::LuaRTSCamera">;

// GetRotateCenter and GetLookAt share one function. GetPos and GetEye use the reader of the
// "camera" table, which takes an optional view and answers from the view's frame, so they can
// differ from the eye in this camera's state. The null pair ends the list.
const luaL_Reg kCameraRtsLib[] = {
    {"Activate", l_Activate},
    GxLabels::Fn<"IsActive", RtsIsActive, N::Nil>,
    {"SetProperties", l_SetProperties},
    {"GetProperties", l_GetProperties},
    CameraLabels::Fn<"PrepareUnlocking", PrepareUnlocking, N::Nil>,
    CameraLabels::Fn<"SetYawRestore", SetYawRestore, N::Nil>,
    GxLabels::Fn<"GetYawRestore", GetYawRestore, N::Nil>,
    CameraLabels::Fn<"SetLockedZ", SetLockedZ, N::Nil>,
    CameraLabels::Fn<"GetLockedZ", GetLockedZ, N::Nil>,
    GxLabels::Fn<"IsMoving", IsMoving, N::Nil>,
    {"SetCamera", l_SetCamera},
    {"SetCameraPrecise", l_SetCameraPrecise},
    CameraLabels::Hand<"GetPosLookAt", l_GetPosLookAt>,
    {"GetRightUp", l_GetRightUp},
    GxLabels::Fn<"GetFramePosLookAt", GetFramePosLookAt, N::Nil>,
    {"GetPos", l_CameraGetPos},
    {"GetEye", l_CameraGetPos},
    GxLabels::Fn<"GetLookAt", GetLookAt, N::Nil>,
    GxLabels::Fn<"GetRotateCenter", GetLookAt, N::Nil>,
    GxLabels::Fn<"GetRotationRadius", GetRotationRadius, N::Nil>,
    GxLabels::Fn<"GetHeightInterval", GetHeightInterval, N::Nil>,
    GxLabels::Fn<"GetHeight", GetHeight, N::Nil>,
    GxLabels::Fn<"GetLookatDist", GetLookatDist, N::Nil>,
    GxLabels::Fn<"GetYaw", GetYaw, N::Nil>,
    RtsCameraLabels::Fn<"Rotate", Rotate, N::Nil>,
    LuaBind<"GetCameraRotation", GetCameraRotation, "GX::LuaRTSGetCameraRotation", N::Nil>,
    RtsCameraLabels::Fn<"SetZoomLimits", SetZoomLimits, N::Nil>,
    GxLabels::Fn<"GetZoomLimits", GetZoomLimits, N::Nil>,
    GxLabels::Fn<"GetZoom", GetZoom, N::Nil>,
    RtsCameraLabels::Fn<"SetZoom", SetZoom, N::Nil>,
    RtsCameraLabels::Fn<"Normalize", Normalize, N::Nil>,
    RtsCameraLabels::Fn<"ClampLookat", ClampLookat, N::Nil>,
    {"ClampCameraInMapBoundaries", l_ClampCameraInMapBoundaries},
    GxLabels::Fn<"GetBorder", GetBorder, N::Nil>,
    {nullptr, nullptr},
};

}  // namespace

void LuaRegisterCameraRtsTable(lua_State* L)
{
    luaL_register(L, "cameraRTS", kCameraRtsLib);
    // luaL_register leaves the table on the stack; popping it hands the stack on unchanged to the
    // next registration step.
    lua_pop(L, 1);
}

}  // namespace GX
