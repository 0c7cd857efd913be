// The script tables "camera3p", "cameraMax" and "cameraFly": choosing the third-person, orbit and flying cameras of the views.
#include "Gx/ScriptApi/gxCameraLua.h"

#include "Orb/Script/luaBind.h"
#include "Orb/World/ThirdPersonCam.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {
namespace {

template <int32_t nKind>
ORB::LuaResult<> Activate(int32_t nScript)
{
    if (const char* szErr = ActivateCamera(nScript, nKind))
        return ORB::LuaFailure{szErr};
    return {};
}

// Whether the current view's active controller is its embedded controller of the kind.
template <int32_t nKind>
bool IsActive()
{
    ORB::ViewsLayout* pLayout = Layout();
    return pLayout && pLayout->GetActiveController(-1) && pLayout->GetControllerType(-1) == nKind;
}

// The view's camera follows nothing and keeps the default pitch until the third-person
// controller holds followed objects and an override of its own.
int l_DistanceAtPitch(lua_State* L)
{
    int nView = -1;
    int32_t nPitch = 0;
    if (!ReadArgsWithView<int>(L, nView, nPitch))
        return 0;
    return ORB::LuaPushInt(L, DistanceAtPitch(1.0f, DefaultPitch(kNoPitchOverride), nPitch));
}

using ORB::LuaBind;
namespace N = ORB::LuaNeutral;

const luaL_Reg kCamera3pLib[] = {
    LuaBind<"Activate", Activate<kCameraThirdPerson>, "GX::ActivateCamera", N::Nil>,
    LuaBind<"IsActive", IsActive<kCameraThirdPerson>, "GX::l_IsActive", N::Nil>,
    {"DistanceAtPitch", l_DistanceAtPitch},
    {nullptr, nullptr},
};

const luaL_Reg kCameraMaxLib[] = {
    LuaBind<"Activate", Activate<kCameraMax>, "GX::ActivateCamera", N::Nil>,
    LuaBind<"IsActive", IsActive<kCameraMax>, "GX::l_IsActive", N::Nil>,
    {nullptr, nullptr},
};

const luaL_Reg kCameraFlyLib[] = {
    LuaBind<"Activate", Activate<kCameraFlying>, "GX::ActivateCamera", N::Nil>,
    LuaBind<"IsActive", IsActive<kCameraFlying>, "GX::l_IsActive", N::Nil>,
    {nullptr, nullptr},
};

}  // namespace

void LuaRegisterOtherCameraTables(lua_State* L)
{
    luaL_register(L, "camera3p", kCamera3pLib);
    luaL_register(L, "cameraMax", kCameraMaxLib);
    luaL_register(L, "cameraFly", kCameraFlyLib);
    lua_pop(L, 3);
}

}  // namespace GX
