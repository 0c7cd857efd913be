// The script side of the terminal: the game keyboard and script input targets, the terminal-event queue, the script table `terminal` with the "vk" constants, the process-usage globals and the window's settings source.
#pragma once
#include "Tav/Terminal/tmInput.h"

struct lua_State;

namespace TAV {
class IControllerEvents;
}

namespace ORB {

// The first input target: Alt+F4 (key-down of 115 while 18 is down) becomes a quit request and
// is consumed; everything else passes on.
class GameKeyboard : public TAV::Terminal::Target {
public:
    int OnKey(const TAV::Terminal::KeyData& key) override;
};

// Hands every event to terminal.KbEvent, terminal.MouseEvent or terminal.SysEvent on the main
// script state; only the exact answer "break" consumes it. Runs on the game thread under the
// script lock.
class CLuaTerminalTarget : public TAV::Terminal::Target {
public:
    int OnKey(const TAV::Terminal::KeyData& key) override;
    int OnMouse(const TAV::Terminal::MouseData& mouse) override;
    int OnSystem(const TAV::Terminal::SystemData& sys) override;
};

// Queues a named notification for the scripts; any thread.
void PostTerminalEvent(const char* szName);
// The controllers' notifications as queued terminal events, for TAV::SetControllerEvents.
TAV::IControllerEvents* GetTerminalControllerEvents();
// Game thread, script lock held: calls terminal[name]() for every queued name in order (names
// posted meanwhile by this thread are delivered in the same pass), then empties the queue.
void DeliverTerminalEvents();

// Opens the table `terminal` (GetVKeyNames, IsKeyPressed, IsKeyToggled, ClearKeysPressed,
// IsLRMMouseButtonPressed, GetMousePos) and the "vk" constants of `const`; makes the calling
// thread the terminal's script thread.
void LuaRegisterTerminal(lua_State* L);
// Sets the globals CurProcessCpuUsage and CurProcessMemUsage.
void LuaRegisterProcessUsage(lua_State* L);

// Lets window creation read config.Width, config.Height, config.IsFullscreen (when declared)
// and the display name.
void InstallTerminalSettings();

}  // namespace ORB
