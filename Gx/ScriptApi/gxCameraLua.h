// The camera script tables' shared readers (view arguments, activation) and their registration.
#pragma once
#include <cstdint>

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaError.h"
#include "Orb/World/ViewsLayout.h"

struct lua_State;

namespace GX {

// The reason reported for a view number beyond the two view records.
extern const char g_szNoSuchView[];

// A script view number as a layout index: n >= 1 is view n - 1 and n <= 0 the current view (-1).
// False for a number beyond the two views.
bool ViewFromScript(int32_t nScript, int& nView);

// The "[view] alone" form: no argument is the current view, one integer as ViewFromScript;
// anything else is reported with an empty message and false returned.
bool LuaReadViewIndex(lua_State* L, int& nView);

// The "[view] last" form: exactly the arguments Ts, or Ts followed by a view integer (then
// removed from the stack). A bad read is reported with its reason alone and false returned.
template <class... Ts>
bool ReadArgsWithView(lua_State* L, int& nView, typename ORB::LuaArgTraits<Ts>::Dest&... dests)
{
    nView = -1;
    const int nTop = lua_gettop(L);
    if (nTop == int(sizeof...(Ts)) + 1) {
        int32_t nScript = 0;
        if (const char* szErr = ORB::LuaGetInt(nTop, L, nScript)) {
            ORB::LuaReportError(1, L, szErr);
            return false;
        }
        if (!ViewFromScript(nScript, nView)) {
            ORB::LuaReportError(1, L, g_szNoSuchView);
            return false;
        }
        lua_settop(L, nTop - 1);
    }
    const ORB::LuaArgs args = ORB::ReadLuaArgs<Ts...>(L, dests...);
    if (args.m_szError) {
        ORB::LuaReportError(1, L, args.m_szError);
        return false;
    }
    return true;
}

// The SetCamera form the camera tables share: eye, lookAt [, integer [, integer]], exactly two to
// four arguments. The reason for a bad read (nothing reported yet), else null.
const char* ReadSetCameraArgs(lua_State* L, TAV::Point& eye, TAV::Point& lookAt, int32_t& n3, int32_t& n4);

// The application's layout as a binding context; null without one.
ORB::ViewsLayout* Layout();

// Gives view n (n >= 1) or every view (n <= 0) the controller kind; for every view the script
// function "IsCameraLocked" then decides whether the current view's controller starts locked.
// The reason for a number beyond the views, else null.
const char* ActivateCamera(int32_t nScript, int32_t nKind);
// What the script function "IsCameraLocked" answers; false when it is missing or fails.
bool LuaIsCameraLocked();
// camera.GetPos, shared by the tables that answer GetPos and GetEye.
int l_CameraGetPos(lua_State* L);

// The registration steps of each table (one file each), then all five in their order:
// "camera", "cameraRTS", "camera3p", "cameraMax", "cameraFly".
void LuaRegisterCameraTable(lua_State* L);
void LuaRegisterCameraRtsTable(lua_State* L);
void LuaRegisterOtherCameraTables(lua_State* L);
void LuaRegisterCameras(lua_State* L);

}  // namespace GX
