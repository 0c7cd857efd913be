// Global script functions that steer the look and sound of the scene: the sky and its sprites, a view's cube map and scene parameters, the reverb and the camera's projection offset.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_EngineExportFuncs (the sky sprites) and g_EntityExportFuncs (the
// rest); the script functions they bind are described below by name.
extern const luaL_Reg g_SceneFunctionsExports[];
extern const luaL_Reg g_SceneFunctionsEntityExports[];

// Each reports "ORB::l_<Name>: <reason>" for a bad argument list (SkyboxPrefetchStart as
// "ORB::l_SkyboxPrefetch") and answers nil, or the getter's neutral result named below. A view
// index given by a script is 1 or 2; any other is reported. Times are the session's game time.

// SetSkybox, GetSkybox, SkyboxPrefetchStart, SkyboxPrefetchDone, SkyboxPrefetchedName,
// SkyboxReset: the sky of the scene renderer (GetEngineServices); with none, the getters answer ""
// and SkyboxPrefetchDone true.
// AddSkySprite (texture, start box, end box, start time, end time, start colour, end colour,
// blend mode): the new sprite's id. RemoveSkySprite (id), ClearSkySprites ().

// (name), (name, time) or (view, name, time): the view's cube map switches to the name at the
// game time + time / 2 (0 in the one-argument form); the same name changes nothing.
int l_SetCubemap(lua_State* L, const char* szLabel);
// () or (view): the view's cube-map name; "" without a views layout.
int l_GetCubemap(lua_State* L, const char* szLabel);
// (name, value, time), (name, index, value, time) or either with a view first (a first argument
// that reads as a number); an unknown name sets nothing.
int l_SetSceneParam(lua_State* L, const char* szLabel);
// (name), (name, index) or either with a view first; 0 for an unknown name or without a layout.
int l_GetSceneParam(lua_State* L, const char* szLabel);
// The current view's sixteen reverb settings by key; no value without a views layout.
int l_GetReverbParameters(lua_State* L, const char* szLabel);
// (table, time): the keys present with a number set their reverb setting over time ms.
int l_SetReverbParameters(lua_State* L, const char* szLabel);
// SetCameraOffset (x, y): the main view's projection offset x / (512 w), y / (512 h) for a back
// buffer w x h.

}  // namespace ORB
