// Storage and script-state start-up shared by the application and the script host.
#pragma once

struct lua_State;

namespace ORB {

// The start-up steps the game and every host share, in the game's order: keeping the units that
// only register things at static initialisation in the executable, the file-system tree over
// szDiskRoot ("" is the current folder, and a relative root is taken from it, once: the disk root
// stays where it was when the process's current folder changes later; the page codecs are
// registered with it), the main script
// state with the functions registered at its creation, stored in g_pLuaState, the mount and
// language functions, and the process random generator. Returns the state; null with the reason
// in *pszErr when the tree or the state cannot be made (a failed tree creates no state).
lua_State* StartStorageAndScripts(const char* szDiskRoot, const char** pszErr);

// The reverse: deletes the process random generator, closes the main state, then writes back
// the packs held in memory and removes the tree.
void StopScriptsAndStorage();

}  // namespace ORB
