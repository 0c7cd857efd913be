// Object methods that set and read an object's deposition: its type, scale, axis, fade, alpha and noise.
#pragma once

struct lua_State;

namespace ORB {

// Setters take (obj, value), getters (obj); each reports "ORB::l_<script name>: <reason>" for a
// bad argument list and answers nil. The values live in the custom-data block: without one the
// setters do nothing and the getters answer 0 for scale and fade, the defaults for alpha and
// noise, (0, 0, 0) for the axis and "None" for the type. A stored 255 reads as the default.
int l_SetDepositionType(lua_State* L);
int l_SetDepositionScale(lua_State* L);
int l_SetDepositionAxis(lua_State* L);
int l_SetDepositionFadeStart(lua_State* L);
int l_SetDepositionFadeEnd(lua_State* L);
int l_SetDepositionFadeCurve(lua_State* L);
int l_SetDepositionAlphaStart(lua_State* L);
int l_SetDepositionAlphaEnd(lua_State* L);
int l_SetDepositionNoiseScale(lua_State* L);
int l_SetDepositionNoiseStart(lua_State* L);
int l_SetDepositionNoiseEnd(lua_State* L);
int l_SetDepositionNoiseCurve(lua_State* L);
int l_GetDepositionType(lua_State* L);
int l_GetDepositionScale(lua_State* L);
int l_GetDepositionAxis(lua_State* L);
int l_GetDepositionFadeStart(lua_State* L);
int l_GetDepositionFadeEnd(lua_State* L);
int l_GetDepositionFadeCurve(lua_State* L);
int l_GetDepositionAlphaStart(lua_State* L);
int l_GetDepositionAlphaEnd(lua_State* L);
int l_GetDepositionNoiseScale(lua_State* L);
int l_GetDepositionNoiseStart(lua_State* L);
int l_GetDepositionNoiseEnd(lua_State* L);
int l_GetDepositionNoiseCurve(lua_State* L);

}  // namespace ORB
