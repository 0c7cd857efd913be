// The mount, command-line and language script functions opened before any other script library.
#pragma once

struct lua_State;

namespace ORB {

// Sets the globals MountFolder, MountPack, Unmount, UnmountNativeFS, GetAppCmdLine,
// TestAppCmdParam, GetLanguage, GetVoiceLanguage, SetLanguage and SetVoiceLanguage, in this
// order. Start-up calls it right after the script state exists, before the script pack is
// mounted; the stack is left as found.
void OpenMountLib(lua_State* L);

}  // namespace ORB
