// The shell's XInput controller, config.XInput, config.Vibration and config.XInputRefreshTime, and the script table XInput.
#include "Shell/appXInput.h"

#include "Shell/appPadLua.h"
#include "Shell/appTerminal.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaMarshal.h"
#include "Tav/Core/crCrash.h"
#include "lauxlib.h"

namespace ORB {

// Owns the XInput controller and offers it to scripts as the table XInput. CreateXInputController
// copies the script variables into TAV::g_XInputSettings, starts the controller and publishes it
// as TAV::g_pCurrentController, and ReleaseXInputController takes it back. Later changes to
// vibration and refresh time reach the same settings through the change handlers.
TAV::RefPtr<TAV::CXInput> g_pXInput;

namespace {

void OnXInputVibrationChanged(LuaVar& var)
{
    TAV::g_XInputSettings.m_nVibration = static_cast<LuaInt&>(var).m_nValue;
}

void OnXInputRefreshTimeChanged(LuaVar& var)
{
    TAV::g_XInputSettings.m_nRefreshMs = static_cast<LuaInt&>(var).m_nValue;
    TAV::g_XInputSettings.m_bRefreshChanged = true;
}

// Read only in CreateXInputController, so setting it to 0 later does not stop a running
// controller.
LuaInt g_nXInput("config.XInput", nullptr, 1, false);
LuaInt g_nVibration("config.Vibration", OnXInputVibrationChanged, 1, false);
LuaInt g_nXInputRefreshTime("config.XInputRefreshTime", OnXInputRefreshTimeChanged, 5, false);

// Shuts the controller down but leaves g_pXInput and the current pointer as they are.
void StopCurrentController()
{
    if (TAV::IInputController* p = TAV::g_pCurrentController)
        p->Shutdown();
}

// Each name carries its mask because the bits have a gap: 0x0400 and 0x0800 have no name and are
// ignored. A state of 0x1001 gives "Up" and "A".
const struct {
    uint16_t m_uBit;
    const char* m_szName;
} kXInputButtons[] = {
    {0x0001, "Up"},        {0x0002, "Down"},         {0x0004, "Left"},           {0x0008, "Right"},
    {0x0010, "Start"},     {0x0020, "Back"},         {0x0040, "LeftThumbClick"}, {0x0080, "RightThumbClick"},
    {0x0100, "LeftShoulder"}, {0x0200, "RightShoulder"}, {0x1000, "A"},          {0x2000, "B"},
    {0x4000, "X"},         {0x8000, "Y"},
};

int l_IsEnabled(lua_State* L)
{
    lua_pushboolean(L, g_pXInput ? 1 : 0);
    return 1;
}

int l_XInputMaxControllers(lua_State* L)
{
    return LuaPadMaxControllers(L, g_pXInput.Get());
}

int l_IsControllerConnected(lua_State* L, const char* szLabel)
{
    return LuaPadIsControllerConnected(L, g_pXInput.Get(), szLabel, false);
}

int l_SetRumble(lua_State* L, const char* szLabel)
{
    return LuaPadSetRumble(L, g_pXInput.Get(), szLabel);
}

int l_XInputGetState(lua_State* L)
{
    if (!g_pXInput)
        return 0;
    TAV::XInputState accumulated = {}, current = {};
    int nResult = g_pXInput->GetState(LuaReadPadArg(L), accumulated, current);
    return LuaReturnPadStates(L, nResult, accumulated, current, LuaPushXInputState);
}

const luaL_Reg s_XInputLib[] = {
    {"IsEnabled", l_IsEnabled},
    {"MaxControllers", l_XInputMaxControllers},
    LuaHand<"IsControllerConnected", l_IsControllerConnected>,
    LuaHand<"SetRumble", l_SetRumble>,
    {"__GetState", l_XInputGetState},
    {nullptr, nullptr},
};

}  // namespace

void CreateXInputController()
{
    // The second test makes a repeated call harmless to the running controller, which would
    // otherwise be replaced without a Shutdown.
    if (g_nXInput.m_nValue == 0 || g_pXInput)
        return;
    TAV::g_XInputSettings.m_nVibration = g_nVibration.m_nValue;
    TAV::g_XInputSettings.m_nRefreshMs = g_nXInputRefreshTime.m_nValue;
    TAV::SetControllerEvents(GetTerminalControllerEvents());
    g_pXInput = new TAV::CXInput;
    g_pXInput->Init();
    // A plain pointer that holds no reference; g_pXInput keeps the object alive.
    TAV::g_pCurrentController = g_pXInput.Get();
    TAV::Debug::SetControllerStopHook(StopCurrentController);
}

void ReleaseXInputController()
{
    if (!g_pXInput)
        return;
    // Another controller may have become the current one, and then its pointer and the hook stay.
    // Otherwise both go before Shutdown and Reset, so the hook cannot reach a released object.
    if (TAV::g_pCurrentController == g_pXInput.Get()) {
        TAV::Debug::SetControllerStopHook(nullptr);
        TAV::g_pCurrentController = nullptr;
    }
    g_pXInput->Shutdown();
    g_pXInput.Reset();
}

void LuaPushXInputState(lua_State* L, const TAV::XInputState& state)
{
    lua_createtable(L, 0, 10);
    for (const auto& b : kXInputButtons)
        if (state.m_uButtons & b.m_uBit)
            LuaSetTrueField(L, b.m_szName);
    // Unlike the buttons, the triggers are always set, so a script reads 0 and not nil when they
    // are at rest.
    lua_pushinteger(L, state.m_uLeftTrigger);
    lua_setfield(L, -2, "LeftTrigger");
    lua_pushinteger(L, state.m_uRightTrigger);
    lua_setfield(L, -2, "RightTrigger");
    LuaSetPadThumbs(L, state.m_nThumbLX, state.m_nThumbLY, state.m_nThumbRX, state.m_nThumbRY);
}

void LuaRegisterXInput(lua_State* L)
{
    LuaRegisterPadTable(L, "XInput", s_XInputLib);
}

}  // namespace ORB
