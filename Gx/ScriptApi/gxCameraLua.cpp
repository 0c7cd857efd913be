// The camera tables' view readers and activation, the table "camera" over the views and their frames, and the registration of all five tables.
#include "Gx/ScriptApi/gxCameraLua.h"

#include <cmath>

#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crTrig.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

const char g_szNoSuchView[] = "no such view";

namespace {

constexpr int kViewRecords = 2;

}  // namespace

bool ViewFromScript(int32_t nScript, int& nView)
{
    if (nScript > kViewRecords)
        return false;
    nView = nScript >= 1 ? int(nScript - 1) : -1;
    return true;
}

const char* ReadSetCameraArgs(lua_State* L, TAV::Point& eye, TAV::Point& lookAt, int32_t& n3, int32_t& n4)
{
    const int nTop = lua_gettop(L);
    if (nTop < 2 || nTop > 4)
        return ORB::g_szLuaArgMismatch;
    return ORB::ReadLuaArgsOpt<TAV::Point, TAV::Point, int, int>(L, 2, eye, lookAt, n3, n4).m_szError;
}

bool LuaReadViewIndex(lua_State* L, int& nView)
{
    nView = -1;
    const int nTop = lua_gettop(L);
    if (nTop == 0)
        return true;
    int32_t nScript = 0;
    if (nTop != 1 || ORB::LuaGetInt(1, L, nScript)) {
        ORB::LuaReportError(1, L, ORB::g_szLuaArgMismatch);
        return false;
    }
    if (!ViewFromScript(nScript, nView)) {
        ORB::LuaReportError(1, L, g_szNoSuchView);
        return false;
    }
    return true;
}

ORB::ViewsLayout* Layout()
{
    return ORB::g_pViewsLayout;
}

bool LuaIsCameraLocked()
{
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return false;
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "IsCameraLocked");
    bool bLocked = false;
    if (lua_isfunction(L, -1) && ORB::LuaCall(0, L, "IsCameraLocked", 1) == 0)
        bLocked = lua_toboolean(L, -1) != 0;
    lua_settop(L, nTop);
    return bLocked;
}

const char* ActivateCamera(int32_t nScript, int32_t nKind)
{
    int nView = -1;
    if (!ViewFromScript(nScript, nView))
        return g_szNoSuchView;
    ORB::ViewsLayout* pLayout = Layout();
    if (!pLayout)
        return nullptr;
    if (nView >= 0) {
        pLayout->SetControllerType(nView, nKind);
        return nullptr;
    }
    for (int i = 0; i < pLayout->GetViewCount(); ++i)
        pLayout->SetControllerType(i, nKind);
    if (LuaIsCameraLocked())
        pLayout->LockCamera(-1);
    return nullptr;
}

namespace {

// Script points are world units; frames hold metres.
TAV::Point FramePos(const CameraFrame& frame)
{
    const float* t = frame.m_Translation;
    if (std::isnan(t[0]) || std::isnan(t[1]) || std::isnan(t[2]))
        return TAV::ptInvalidPos;
    return {int32_t(t[0] * 100 + 0.1f), int32_t(t[1] * 100 + 0.1f), int32_t(t[2] * 100 + 0.1f)};
}

TAV::Vec3f Forward(const CameraFrame& frame)
{
    return {frame.m_Rotation[6], frame.m_Rotation[7], frame.m_Rotation[8]};
}

// Runs fn(view index) for a function of the "[view] alone" form; answers fallback (pushed by
// pfnFallback) when the argument is bad or there is no layout.
template <class F>
int WithViewAlone(lua_State* L, ORB::LuaNeutralFn pfnFallback, F fn)
{
    int nView = -1;
    if (!LuaReadViewIndex(L, nView) || !Layout())
        return pfnFallback(L);
    return fn(*Layout(), nView);
}

int PushInvalidPos(lua_State* L)
{
    return ORB::LuaReturnPoint(L, TAV::ptInvalidPos);
}

int PushForwardX(lua_State* L)
{
    return ORB::LuaReturnPoint(L, TAV::Point(1024, 0, 0));
}

int PushEmptyBox(lua_State* L)
{
    return ORB::LuaReturnBox(L, TAV::Box(TAV::Point(0, 0), TAV::Point(0, 0)));
}

int l_GetPos(lua_State* L)
{
    return WithViewAlone(L, PushInvalidPos, [L](ORB::ViewsLayout& layout, int nView) {
        return ORB::LuaReturnPoint(L, FramePos(layout.GetCameraTransform(nView)));
    });
}

int l_GetYaw(lua_State* L)
{
    return WithViewAlone(L, ORB::LuaNeutral::Zero, [L](ORB::ViewsLayout& layout, int nView) {
        const TAV::Vec3f f = Forward(layout.GetCameraTransform(nView));
        return ORB::LuaPushInt(L, TAV::AngleNormalize(TAV::Atan2(int32_t(f.y * 4096), int32_t(f.x * 4096))));
    });
}

int l_GetPitch(lua_State* L)
{
    return WithViewAlone(L, ORB::LuaNeutral::Zero, [L](ORB::ViewsLayout& layout, int nView) {
        const TAV::Vec3f f = Forward(layout.GetCameraTransform(nView));
        const int32_t nDegrees =
            TAV::Atan2(int32_t(-f.z * 4096), int32_t(std::sqrt(f.x * f.x + f.y * f.y) * 4096)) / 60;
        return ORB::LuaPushInt(L, ((nDegrees % 360) + 360) % 360);
    });
}

int l_GetDirection(lua_State* L)
{
    return WithViewAlone(L, PushForwardX, [L](ORB::ViewsLayout& layout, int nView) {
        const TAV::Vec3f f = Forward(layout.GetCameraTransform(nView));
        const float fLen = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
        // A frame without a rotation keeps the fallback direction rather than dividing by zero.
        if (!(fLen > 0))
            return PushForwardX(L);
        const float k = 1024 / fLen;
        return ORB::LuaReturnPoint(L, TAV::Point(int32_t(f.x * k), int32_t(f.y * k), int32_t(f.z * k)));
    });
}

constexpr double kRadToDeg = 57.29577951308232;

int l_GetFovX(lua_State* L)
{
    return WithViewAlone(L, ORB::LuaNeutral::Zero, [L](ORB::ViewsLayout& layout, int nView) {
        return ORB::LuaPushInt(L, int32_t(layout.GetGxView(nView).m_fFovX * kRadToDeg));
    });
}

int l_GetFovY(lua_State* L)
{
    return WithViewAlone(L, ORB::LuaNeutral::Zero, [L](ORB::ViewsLayout& layout, int nView) {
        return ORB::LuaPushInt(L, int32_t(layout.GetGxView(nView).m_fFovY * kRadToDeg));
    });
}

int l_GetViewport(lua_State* L)
{
    return WithViewAlone(L, PushEmptyBox, [L](ORB::ViewsLayout& layout, int nView) {
        return ORB::LuaReturnBox(L, layout.GetViewport(nView));
    });
}

int l_GetViewCount(lua_State* L)
{
    return WithViewAlone(L, ORB::LuaNeutral::Zero,
                         [L](ORB::ViewsLayout& layout, int) { return ORB::LuaPushInt(L, layout.GetViewCount()); });
}

int l_SetFovX(lua_State* L)
{
    int nView = -1;
    float fDegrees = 0;
    if (ReadArgsWithView<float>(L, nView, fDegrees) && Layout())
        Layout()->GetGxView(nView).SetFovX(fDegrees);
    return 0;
}

int l_SetFovY(lua_State* L)
{
    int nView = -1;
    float fDegrees = 0;
    if (ReadArgsWithView<float>(L, nView, fDegrees) && Layout())
        Layout()->GetGxView(nView).SetFovY(fDegrees);
    return 0;
}

int l_SetViewport(lua_State* L)
{
    int nView = -1;
    TAV::Box box;
    if (ReadArgsWithView<TAV::Box>(L, nView, box) && Layout())
        Layout()->SetViewport(nView, box);
    return 0;
}

int l_SetViewCount(lua_State* L)
{
    int nView = -1;
    int32_t nCount = 0;
    if (ReadArgsWithView<int>(L, nView, nCount) && Layout())
        Layout()->SetViewCount(nCount);
    return 0;
}

// The strict "(view)" functions: one integer naming a view that exists.
ORB::LuaResult<> LockView(int32_t nScript)
{
    int nView = -1;
    if (!ViewFromScript(nScript, nView))
        return ORB::LuaFailure{g_szNoSuchView};
    if (Layout())
        Layout()->LockCamera(nView);
    return {};
}

ORB::LuaResult<> UnlockView(int32_t nScript)
{
    int nView = -1;
    if (!ViewFromScript(nScript, nView))
        return ORB::LuaFailure{g_szNoSuchView};
    if (Layout())
        Layout()->UnlockCamera(nView);
    return {};
}

ORB::LuaResult<bool> IsViewLocked(int32_t nScript)
{
    int nView = -1;
    if (!ViewFromScript(nScript, nView))
        return ORB::LuaFailure{g_szNoSuchView};
    return Layout() && Layout()->IsLocked(nView);
}

ORB::LuaResult<> Deactivate(int32_t nScript)
{
    if (const char* szErr = ActivateCamera(nScript, kCameraNone))
        return ORB::LuaFailure{szErr};
    return {};
}

// With two arguments (margin, point) the first view is meant.
int l_IsPointInView(lua_State* L, const char* szLabel)
{
    int32_t nScript = 1, nMargin = 0;
    TAV::Point pt;
    ORB::LuaArgs args = lua_gettop(L) == 2 ? ORB::ReadLuaArgs<int, TAV::Point>(L, nMargin, pt)
                                           : ORB::ReadLuaArgs<int, int, TAV::Point>(L, nScript, nMargin, pt);
    int nView = 0;
    if (!args.m_szError && !ViewFromScript(nScript, nView))
        args.m_szError = g_szNoSuchView;
    if (args.m_szError)
        return ORB::LuaFail(L, szLabel, args.m_szError, ORB::LuaNeutral::False);
    if (!Layout())
        return ORB::LuaPushBool(L, false);
    TAV::Point screen;
    Layout()->GetGxView(nView).GameToScreen(pt, screen);
    const TAV::Box& vp = Layout()->GetViewport(nView);
    const bool bIn = screen.x >= vp.min.x + nMargin && screen.x < vp.max.x - nMargin &&
                     screen.y >= vp.min.y + nMargin && screen.y < vp.max.y - nMargin;
    return ORB::LuaPushBool(L, bIn);
}

int PushNilAndMessage(lua_State* L, const char* szMessage)
{
    lua_pushnil(L);
    lua_pushstring(L, szMessage);
    return 2;
}

// Metres to world units, to the nearest unit with halves away from zero; false for a value no
// world coordinate can hold (a corner line nearly parallel to the ground).
bool ViewAreaUnits(float fMetres, int32_t& nOut)
{
    const double v = std::round(double(fMetres) * 100.0);
    if (!(v >= double(INT32_MIN) && v <= double(INT32_MAX)))
        return false;
    nOut = int32_t(v);
    return true;
}

// The ground the frame being drawn looks at: where the four corner lines of its frustum (each
// shared by two adjacent side planes: upper left, upper right, lower right, lower left) meet the
// level of the terrain under its eye. A corner line rising above the horizon meets that level
// behind the eye, and the corner is answered as it is.
int l_GetViewArea(lua_State* L)
{
    const Engine* pEngine = g_pEngine;
    const TSceneDescr* pScene = pEngine && pEngine->m_pFrameDescr ? pEngine->m_pFrameDescr->m_pMainScene : nullptr;
    if (!pScene)
        return PushNilAndMessage(L, "no scene");
    const int nParity = pEngine->m_nRenderParity & 1;
    // A copy: the next build may write these while the game thread reads them.
    Frustum frustum;
    frustum.Assign(pScene->m_Frustum[nParity]);
    const float* pEye = pScene->m_afCameraParity[nParity];
    float h = 0.0f;
    ORB::Realm* pRealm = ORB::g_pGameSession ? ORB::GameSession::GetRealm() : nullptr;
    if (pRealm && pRealm->GetTerrain())
        h = float(pRealm->GetTerrain()->GetHeight(
                TAV::Point(int32_t(pEye[0] * 100.0f + 0.1f), int32_t(pEye[1] * 100.0f + 0.1f)))) *
            0.01f;
    // Planes: near, toward -x, +x, -y, +y, far. A frame built without side planes (the
    // orthographic modes, or none built yet) has no corner lines to meet.
    constexpr int kCornerPlanes[4][2] = {{4, 1}, {4, 2}, {3, 2}, {3, 1}};
    int32_t corners[4][2];
    for (int i = 0; i < 4; ++i) {
        float xy[2];
        if (frustum.m_nPlanes < 5 ||
            !PlanesMeetAtHeight(frustum.m_Planes[kCornerPlanes[i][0]], frustum.m_Planes[kCornerPlanes[i][1]], h, xy) ||
            !ViewAreaUnits(xy[0], corners[i][0]) || !ViewAreaUnits(xy[1], corners[i][1]))
            return PushNilAndMessage(L, "math error");
    }
    for (const auto& corner : corners)
        ORB::LuaReturnPoint(L, TAV::Point(corner[0], corner[1]));
    return 4;
}

using CameraLabels = ORB::LuaLabels<"GX::LuaCamera">;

const luaL_Reg kCameraLib[] = {
    {"GetPos", l_GetPos},
    {"GetEye", l_GetPos},
    CameraLabels::Fn<"Lock", LockView, ORB::LuaNeutral::Nil>,
    CameraLabels::Fn<"Unlock", UnlockView, ORB::LuaNeutral::Nil>,
    CameraLabels::Fn<"IsLocked", IsViewLocked, ORB::LuaNeutral::Nil>,
    {"GetYaw", l_GetYaw},
    {"GetPitch", l_GetPitch},
    {"GetDirection", l_GetDirection},
    {"GetFovX", l_GetFovX},
    {"GetFovY", l_GetFovY},
    {"SetFovX", l_SetFovX},
    {"SetFovY", l_SetFovY},
    {"GetViewport", l_GetViewport},
    {"SetViewport", l_SetViewport},
    {"GetViewCount", l_GetViewCount},
    {"SetViewCount", l_SetViewCount},
    ORB::LuaBind<"Deactivate", Deactivate, "GX::ActivateCamera", ORB::LuaNeutral::Nil>,
    ORB::LuaLabels<"GX::Lua">::Hand<"IsPointInView", l_IsPointInView>,
    {"GetViewArea", l_GetViewArea},
    {nullptr, nullptr},
};

}  // namespace

int l_CameraGetPos(lua_State* L)
{
    return l_GetPos(L);
}

void LuaRegisterCameraTable(lua_State* L)
{
    luaL_register(L, "camera", kCameraLib);
    lua_pop(L, 1);
}

void LuaRegisterCameras(lua_State* L)
{
    LuaRegisterCameraTable(L);
    LuaRegisterCameraRtsTable(L);
    LuaRegisterOtherCameraTables(L);
}

}  // namespace GX
