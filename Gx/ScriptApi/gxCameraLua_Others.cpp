// The script tables "camera3p", "cameraMax" and "cameraFly": the views' third-person, orbit and flying cameras.
#include "Gx/ScriptApi/gxCameraLua.h"

#include <climits>
#include <optional>

#include "Orb/Script/luaBind.h"
#include "Orb/World/FlyingCam.h"
#include "Orb/World/MaxCam.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/ThirdPersonCam.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {
namespace {

// Turns script calls on three tables into calls on the cameras embedded in the layout's view
// records. A call reads its arguments from the Lua stack, turns the script's view number into a
// layout index with -1 for the current view, and only then looks up the layout and the camera. The
// camera3p functions reach a view's third-person camera whether or not it is the active
// controller. SetCamera, its variants and GetPosLookAt work only on an embedded camera that is the
// active controller, so a script activates the kind first. A missing layout is passed over without
// a report.
template <int32_t nKind>
ORB::LuaResult<> Activate(int32_t nScript)
{
    // View 2 becomes index 1, 0 covers every view and 3 fails with the reason. A null answer also
    // stands for a missing layout, so the script sees no failure then.
    if (const char* szErr = ActivateCamera(nScript, nKind))
        return ORB::LuaFailure{szErr};
    return {};
}

// Whether the current view's active controller is its embedded controller of the kind.
template <int32_t nKind>
bool IsActive()
{
    ORB::ViewsLayout* pLayout = Layout();
    // A view without an active controller answers false whatever kind it records, so both tests
    // are needed.
    return pLayout && pLayout->GetActiveController(-1) && pLayout->GetControllerType(-1) == nKind;
}

// --- camera3p ---

ThirdPersonCam& Cam3p(ORB::ViewsLayout& layout, int nView)
{
    // The reference points into the view record held by the layout, so callers fetch it anew for
    // each script call instead of keeping it. An nView of -1 is passed on as the current view.
    return layout.GetView(nView).m_ThirdPerson;
}

// "[view] (one integer, else the current view)": a single integer selects, anything else means
// the current view. False (reported) for an integer beyond the views.
bool ReadLooseView(lua_State* L, int& nView)
{
    nView = -1;
    int32_t nScript = 0;
    // Numeric text such as "2" is not LUA_TNUMBER and so means the current view, as do two
    // arguments. LuaGetInt answers an error text, so a non-null result also leaves nView at -1.
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TNUMBER || ORB::LuaGetInt(1, L, nScript))
        return true;
    if (!ViewFromScript(nScript, nView)) {
        ORB::LuaReportError(1, L, g_szNoSuchView);
        return false;
    }
    return true;
}

int l_Reset(lua_State* L)
{
    int nView = -1;
    // The arguments are read before the layout is tested, so a view number out of range is
    // reported even when there is no layout.
    if (ReadLooseView(L, nView) && Layout())
        Cam3p(*Layout(), nView).Reset();
    return 0;
}

int l_DetachObjects(lua_State* L)
{
    int nView = -1;
    if (ReadLooseView(L, nView) && Layout())
        Cam3p(*Layout(), nView).DetachObjects();
    return 0;
}

// value [, milliseconds [, view]].
template <class T>
bool ReadTimedArgs(lua_State* L, T& value, int32_t& nMs, int& nView)
{
    nMs = 0;
    nView = -1;
    // Without a third argument -1 reaches ViewFromScript and selects the current view. Arguments
    // (p, 500, 2) give nMs 500 and nView 1; to name a view the script must also give the
    // milliseconds.
    int32_t nScript = -1;
    // Starting from the mismatch reason makes a call with more than three arguments fail without a
    // read.
    ORB::LuaArgs args{ORB::g_szLuaArgMismatch, L};
    if (lua_gettop(L) <= 3)
        args = ORB::ReadLuaArgsOpt<T, int, int>(L, 1, value, nMs, nScript);
    if (!args.m_szError && !ViewFromScript(nScript, nView))
        args.m_szError = g_szNoSuchView;
    if (args.m_szError) {
        ORB::LuaReportError(1, L, args.m_szError);
        return false;
    }
    // A missing layout gives false with nothing reported. True therefore promises the callers that
    // they may dereference Layout() straight away.
    return Layout() != nullptr;
}

// The setter is a template argument because a luaL_Reg entry holds a plain function pointer with
// no room for data. Each instantiation is a separate Lua function around the same body.
template <void (ThirdPersonCam::*pfnSet)(const TAV::Point&, int32_t)>
int l_SetPoint(lua_State* L)
{
    TAV::Point p;
    int32_t nMs = 0;
    int nView = -1;
    if (ReadTimedArgs<TAV::Point>(L, p, nMs, nView))
        (Cam3p(*Layout(), nView).*pfnSet)(p, nMs);
    return 0;
}

// nScale converts the script's number to the camera's: with 100 a script zoom of 5 is handed over
// as 500. The getter for the same value must divide by the same scale.
template <void (ThirdPersonCam::*pfnSet)(int32_t, int32_t), int32_t nScale>
int l_SetValue(lua_State* L)
{
    int32_t n = 0, nMs = 0;
    int nView = -1;
    if (ReadTimedArgs<int>(L, n, nMs, nView))
        (Cam3p(*Layout(), nView).*pfnSet)(n * nScale, nMs);
    return 0;
}

// The "[view] alone" getters: nothing on a bad argument.
template <class F>
int WithView3p(lua_State* L, F fn)
{
    int nView = -1;
    // On failure no value is pushed, so the script receives no result at all rather than nil or 0.
    // On success fn's answer is the number of results.
    if (!LuaReadViewIndex(L, nView) || !Layout())
        return 0;
    return fn(Cam3p(*Layout(), nView));
}

template <TAV::Point (ThirdPersonCam::*pfnGet)() const>
int l_GetPoint(lua_State* L)
{
    return WithView3p(L, [L](ThirdPersonCam& cam) { return ORB::LuaReturnPoint(L, (cam.*pfnGet)()); });
}

template <int32_t (ThirdPersonCam::*pfnGet)() const, int32_t nScale>
int l_GetValue(lua_State* L)
{
    // The integer division cuts toward zero: with scale 100 a stored 550 is answered as 5.
    return WithView3p(L, [L](ThirdPersonCam& cam) { return ORB::LuaPushInt(L, (cam.*pfnGet)() / nScale); });
}

int l_GetFollowPos(lua_State* L)
{
    return WithView3p(L, [L](ThirdPersonCam& cam) {
        const TAV::Point p = cam.GetFollowPos();
        // The 0 is a count of results, not a value: an invalid position gives the script nothing,
        // so it never sees the marker point.
        return p == TAV::ptInvalidPos ? 0 : ORB::LuaReturnPoint(L, p);
    });
}

ORB::LuaResult<> SetDefaultView(int32_t n)
{
    // Script views count from 1 and the layout's from 0, so 2 makes index 1 current.
    if (Layout())
        Layout()->SetCurrentView(n - 1);
    return {};
}

// value, [view] last, applied to that view's camera.
template <class T, class F>
int WithArgAndView(lua_State* L, F fn)
{
    int nView = -1;
    // T picks the argument reader and Dest is the type that reader fills, which is also what fn
    // receives. ReadArgsWithView takes the view off the stack first: (object, 2) leaves the object
    // alone as value and gives nView 1.
    typename ORB::LuaArgTraits<T>::Dest value{};
    if (!ReadArgsWithView<T>(L, nView, value) || !Layout())
        return 0;
    return fn(Cam3p(*Layout(), nView), value);
}

int l_AttachObject(lua_State* L)
{
    return WithArgAndView<ORB::GameObject*>(L, [](ThirdPersonCam& cam, ORB::GameObject* p) {
        cam.AttachObject(p);
        return 0;
    });
}

int l_IsAttachedToObject(lua_State* L)
{
    return WithArgAndView<ORB::GameObject*>(
        L, [L](ThirdPersonCam& cam, ORB::GameObject* p) { return ORB::LuaPushBool(L, cam.IsAttached(p)); });
}

int l_EnableFollow(lua_State* L)
{
    return WithArgAndView<bool>(L, [](ThirdPersonCam& cam, bool b) {
        cam.m_bFollowEnabled = b;
        return 0;
    });
}

int l_SetAutoRotate(lua_State* L)
{
    return WithArgAndView<int>(L, [](ThirdPersonCam& cam, int32_t n) {
        // The script's integer is stored unscaled.
        cam.m_fAutoRotate = float(n);
        return 0;
    });
}

int l_EnableCollisionAdjust(lua_State* L)
{
    return WithArgAndView<bool>(L, [](ThirdPersonCam& cam, bool b) {
        cam.m_bCollisionAdjust = b;
        return 0;
    });
}

// Pads are numbered 0..31; other numbers name no bit.
template <bool bEnable>
int l_Controller(lua_State* L)
{
    return WithArgAndView<int>(L, [](ThirdPersonCam& cam, int32_t n) {
        // The range test has to come before the shift, because shifting a 32-bit value by a
        // negative count or by 32 and more is undefined in C++. A number outside the range changes
        // nothing and is not reported.
        if (n >= 0 && n < 32) {
            // Only the named bit changes: n = 3 gives the mask 8, which is set or cleared while
            // the other pads keep their state.
            if (bEnable)
                cam.m_uControllerMask |= 1u << n;
            else
                cam.m_uControllerMask &= ~(1u << n);
        }
        return 0;
    });
}

int l_EnableMouseControl(lua_State* L)
{
    return WithArgAndView<bool>(L, [](ThirdPersonCam& cam, bool b) {
        cam.SetMouseControl(b);
        return 0;
    });
}

int l_DistanceAtPitch(lua_State* L)
{
    return WithArgAndView<int>(
        L, [L](ThirdPersonCam& cam, int32_t nPitch) { return ORB::LuaPushInt(L, cam.DistanceAtPitch(nPitch)); });
}

// pitch [, immediate [, view]], or false in place of the pitch to clear the override; true does
// nothing.
int l_OverrideDefaultPitch(lua_State* L)
{
    const int nTop = lua_gettop(L);
    bool bImmediate = false;
    int32_t nScript = -1, nPitch = 0;
    // Each step below runs only while szErr is null, so the first failure is the one reported and
    // no later argument is read.
    const char* szErr = nTop >= 1 && nTop <= 3 ? nullptr : ORB::g_szLuaArgMismatch;
    // The type of the first argument chooses the meaning: a boolean skips the pitch read, anything
    // else must be an integer.
    const bool bClear = !szErr && lua_type(L, 1) == LUA_TBOOLEAN;
    if (!szErr && !bClear)
        szErr = ORB::LuaGetInt(1, L, nPitch);
    if (!szErr && nTop >= 2)
        szErr = ORB::LuaArgTraits<bool>::Read(L, 2, bImmediate);
    if (!szErr && nTop >= 3)
        szErr = ORB::LuaGetInt(3, L, nScript);
    int nView = -1;
    if (!szErr && !ViewFromScript(nScript, nView))
        szErr = g_szNoSuchView;
    if (szErr) {
        ORB::LuaReportError(1, L, szErr);
        return 0;
    }
    // A leading true stops only here, after the other arguments have been checked, so a bad view
    // number next to it is still reported.
    if (!Layout() || (bClear && lua_toboolean(L, 1)))
        return 0;
    ThirdPersonCam& cam = Cam3p(*Layout(), nView);
    // The immediate flag goes along when clearing too: (false, true, 2) passes kNoPitchOverride
    // and true to the camera of index 1.
    cam.OverrideDefaultPitch(bClear ? kNoPitchOverride : nPitch, bImmediate);
    return 0;
}

ORB::LuaResult<> AlignBehindCharacter(int32_t nScript)
{
    int nView = -1;
    // The view is a required argument here, unlike in Reset and DetachObjects; 0 or below names
    // the current view.
    if (!ViewFromScript(nScript, nView))
        return ORB::LuaFailure{g_szNoSuchView};
    if (Layout())
        Cam3p(*Layout(), nView).AlignBehindCharacter();
    return {};
}

using ORB::LuaBind;
namespace N = ORB::LuaNeutral;
using TPC = ThirdPersonCam;

using GxLabels = ORB::LuaLabels<"GX::l_">;

// Plain entries read the Lua stack themselves; for the others the binding reads typed arguments
// and turns a returned reason into the failure answer. SetZoom and GetZoom must keep the same
// scale, or a script would not get back what it set. The null pair ends the list for
// luaL_register.
const luaL_Reg kCamera3pLib[] = {
    LuaBind<"Activate", Activate<kCameraThirdPerson>, "GX::ActivateCamera", N::Nil>,
    GxLabels::Fn<"IsActive", IsActive<kCameraThirdPerson>, N::Nil>,
    {"Reset", l_Reset},
    {"SetLookAt", l_SetPoint<&TPC::SetLookAt>},
    {"SetEye", l_SetPoint<&TPC::SetEye>},
    {"SetPan", l_SetPoint<&TPC::SetPan>},
    {"SetLookAtOffset", l_SetPoint<&TPC::SetLookAtOffset>},
    {"SetEyeOffset", l_SetPoint<&TPC::SetEyeOffset>},
    {"GetLookAt", l_GetPoint<&TPC::GetLookAt>},
    {"GetEye", l_GetPoint<&TPC::GetEye>},
    {"GetPan", l_GetPoint<&TPC::GetPan>},
    {"GetLookAtOffset", l_GetPoint<&TPC::GetLookAtOffset>},
    {"GetEyeOffset", l_GetPoint<&TPC::GetEyeOffset>},
    {"SetZoom", l_SetValue<&TPC::SetZoom, 100>},
    {"GetZoom", l_GetValue<&TPC::GetZoom, 100>},
    {"SetRoll", l_SetValue<&TPC::SetRoll, 1>},
    {"SetRollOffset", l_SetValue<&TPC::SetRollOffset, 1>},
    {"GetRoll", l_GetValue<&TPC::GetRoll, 1>},
    {"GetRollOffset", l_GetValue<&TPC::GetRollOffset, 1>},
    {"GetYaw", l_GetValue<&TPC::GetYaw, 1>},
    {"GetPitch", l_GetValue<&TPC::GetPitch, 1>},
    GxLabels::Fn<"SetDefaultView", SetDefaultView, N::Nil>,
    {"GetFollowPos", l_GetFollowPos},
    {"AttachObject", l_AttachObject},
    {"IsAttachedToObject", l_IsAttachedToObject},
    {"DetachObjects", l_DetachObjects},
    {"EnableFollow", l_EnableFollow},
    {"SetAutoRotate", l_SetAutoRotate},
    {"EnableCollisionAdjust", l_EnableCollisionAdjust},
    {"EnableController", l_Controller<true>},
    {"DisableController", l_Controller<false>},
    {"EnableMouseControl", l_EnableMouseControl},
    {"DistanceAtPitch", l_DistanceAtPitch},
    {"OverrideDefaultPitch", l_OverrideDefaultPitch},
    GxLabels::Fn<"AlignBehindCharacter", AlignBehindCharacter, N::Nil>,
    {nullptr, nullptr},
};

// --- cameraMax and cameraFly ---

constexpr TAV::Point kNoPose{0, 0, INT_MAX};

int PushNoPoses(lua_State* L)
{
    ORB::LuaReturnPoint(L, kNoPose);
    // LuaReturnPoint answers how many values it pushed, so the sum is the two results the script
    // receives.
    return 1 + ORB::LuaReturnPoint(L, kNoPose);
}

// The current view's active controller as the kind's embedded camera; null otherwise.
template <class Cam, Cam ORB::ViewsLayout::View::*pMember>
Cam* ActiveCam(int nView)
{
    ORB::ViewsLayout* pLayout = Layout();
    if (!pLayout)
        return nullptr;
    Cam& cam = pLayout->GetView(nView).*pMember;
    // The address is compared rather than the kind, so the caller gets a camera only while that
    // very object controls the view. Without the test a pose would go to a camera that is not in
    // control.
    return pLayout->GetActiveController(nView) == &cam ? &cam : nullptr;
}

MaxCam* ActiveMax(int nView)
{
    return ActiveCam<MaxCam, &ORB::ViewsLayout::View::m_Orbit>(nView);
}

FlyingCam* ActiveFly(int nView)
{
    return ActiveCam<FlyingCam, &ORB::ViewsLayout::View::m_Flying>(nView);
}

// eye, lookAt [, integer [, integer]] handed to set; the integers are read and not used.
template <class Set>
int SetCameraIgnoringInts(lua_State* L, Set set)
{
    TAV::Point eye, lookAt;
    // The integers are still read, so a third argument of the wrong type is an error and a fifth
    // argument a mismatch. This keeps the argument form the same as for cameraRTS.SetCamera.
    int32_t nUnused1 = 0, nUnused2 = 0;
    if (const char* szErr = ReadSetCameraArgs(L, eye, lookAt, nUnused1, nUnused2))
        return ORB::LuaFail(L, "GX::LuaCameraSetPosLookAt", szErr, N::Nil);
    set(eye, lookAt);
    return 0;
}

template <bool bPrecise>
int l_MaxSetCamera(lua_State* L)
{
    return SetCameraIgnoringInts(L, [](const TAV::Point& eye, const TAV::Point& lookAt) {
        // When another kind of camera is active the call is dropped without an error; bPrecise is
        // all that separates SetCamera from SetCameraPrecise.
        if (MaxCam* pCam = ActiveMax(-1))
            pCam->SetCamera(eye, lookAt, bPrecise);
    });
}

// view, eye, lookAt [, integer]: a view beyond the count is ignored.
int l_MaxSetCameraEx(lua_State* L)
{
    int32_t nScript = 0, nUnused = 0;
    TAV::Point eye, lookAt;
    const int nTop = lua_gettop(L);
    ORB::LuaArgs args{ORB::g_szLuaArgMismatch, L};
    if (nTop >= 3 && nTop <= 4)
        args = ORB::ReadLuaArgsOpt<int, TAV::Point, TAV::Point, int>(L, 3, nScript, eye, lookAt, nUnused);
    if (args.m_szError)
        return ORB::LuaFail(L, "GX::LuaCameraSetPosLookAtEx", args.m_szError, N::Nil);
    // The limit is the layout's present view count, not the fixed two records of ViewFromScript:
    // with one view in use, script view 2 ends here silently. The layout test must come first
    // because the count is read from it.
    if (!Layout() || nScript > Layout()->GetViewCount())
        return 0;
    // View 2 becomes index 1; 0 and below become -1, the current view.
    if (MaxCam* pCam = ActiveMax(nScript >= 1 ? nScript - 1 : -1))
        pCam->SetCamera(eye, lookAt, false);
    return 0;
}

int l_MaxGetPosLookAt(lua_State* L)
{
    int nView = -1;
    // LuaReadViewIndex gives -1 both for no argument and for 0, which is why the argument count is
    // consulted afterwards to tell them apart. Failures push two no-pose points, so the script
    // receives two results on every path.
    if (!LuaReadViewIndex(L, nView))
        return PushNoPoses(L);
    // 0 selects the first view.
    if (lua_gettop(L) == 1 && nView < 0)
        nView = 0;
    MaxCam* pCam = ActiveMax(nView);
    if (!pCam)
        return PushNoPoses(L);
    TAV::Point pos, lookAt;
    pCam->GetPosLookAt(pos, lookAt);
    ORB::LuaReturnPoint(L, pos);
    return 1 + ORB::LuaReturnPoint(L, lookAt);
}

ORB::LuaResult<> SetPositionLookatAndRoll(TAV::Point eye, TAV::Point lookAt, int32_t nRoll)
{
    // The roll becomes radians with 10800 to the half turn, so 5400 gives about 1.5708, a quarter
    // turn. Unlike SetCamera, this writes to the current view's orbit camera even when another
    // controller is active.
    if (Layout())
        Layout()->GetView(-1).m_Orbit.SetPoseWithRoll(eye, lookAt, float(nRoll) * 3.14159265f / 10800.0f);
    return {};
}

int l_FlySetCamera(lua_State* L)
{
    return SetCameraIgnoringInts(L, [](const TAV::Point& eye, const TAV::Point& lookAt) {
        // The pose is dropped silently unless the current view's flying camera is in control.
        if (FlyingCam* pCam = ActiveFly(-1))
            pCam->SetCamera(eye, lookAt);
    });
}

const luaL_Reg kCameraMaxLib[] = {
    LuaBind<"Activate", Activate<kCameraMax>, "GX::ActivateCamera", N::Nil>,
    GxLabels::Fn<"IsActive", IsActive<kCameraMax>, N::Nil>,
    {"SetCamera", l_MaxSetCamera<false>},
    {"SetCameraEx", l_MaxSetCameraEx},
    {"SetCameraPrecise", l_MaxSetCamera<true>},
    {"GetPosLookAt", l_MaxGetPosLookAt},
    ORB::LuaLabels<"GX::Lua">::Fn<"SetPositionLookatAndRoll", SetPositionLookatAndRoll, N::Nil>,
    {nullptr, nullptr},
};

const luaL_Reg kCameraFlyLib[] = {
    LuaBind<"Activate", Activate<kCameraFlying>, "GX::ActivateCamera", N::Nil>,
    GxLabels::Fn<"IsActive", IsActive<kCameraFlying>, N::Nil>,
    {"SetCamera", l_FlySetCamera},
    {nullptr, nullptr},
};

}  // namespace

void LuaRegisterOtherCameraTables(lua_State* L)
{
    // luaL_register fills the global table of that name and leaves it on the stack.
    luaL_register(L, "camera3p", kCamera3pLib);
    luaL_register(L, "cameraMax", kCameraMaxLib);
    luaL_register(L, "cameraFly", kCameraFlyLib);
    // One pop for each table registered above; the number must grow with another registration, or
    // the stack is left unbalanced.
    lua_pop(L, 3);
}

}  // namespace GX
