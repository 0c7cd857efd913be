// LuaFileSystem as the scripts get it: the module, with the functions that change the disk confined as the engine's own writers.
#pragma once

struct lua_State;

namespace ORB {

// Opens LuaFileSystem (the global table lfs, left on the stack as its own opener leaves it) and
// replaces mkdir, rmdir, touch, link and lock_dir by functions that take the engine's paths: each
// path they change must pass TAV::CheckChangeablePath and is handed to the module as the disk
// file it names, so neither the process's current folder (lfs.chdir moves it) nor a link beneath
// a mounted folder takes a change outside the mounts. A refused path answers nil and the error.
int OpenFileSystemLib(lua_State* L);

}  // namespace ORB
