// The shell's XInput controller (created in the loading phase, released with the application), its configuration variables and the script table XInput.
#pragma once
#include "Tav/Core/crXInput.h"

struct lua_State;

namespace ORB {

// The XInput controller; null while none exists. Game thread and cameras read it.
extern TAV::RefPtr<TAV::CXInput> g_pXInput;

// Loading phase: when config.XInput is not 0, creates and initialises the controller and makes
// it the base runtime's current controller (error-dialog vibration stop, crash-handler stop).
void CreateXInputController();
// Application shut-down: shuts the controller down and releases it.
void ReleaseXInputController();

// Pushes the XInput state table of a gamepad record.
void LuaPushXInputState(lua_State* L, const TAV::XInputState& state);
// Opens the table XInput.
void LuaRegisterXInput(lua_State* L);

}  // namespace ORB
