// Object methods and global functions that set and read how an object is drawn: opacity, colours and tints, scale and mirroring, fading, material, z clipping, alpha reference, tweaks, the render object, particles and textures.
#pragma once

#include "lauxlib.h"

struct lua_State;

namespace ORB {

// The lines this file adds to g_CObjectFuncs, g_EntityQueryFuncs and g_ObjectGlobalFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_ObjectVisualMethods[];
extern const luaL_Reg g_ObjectVisualGlobals[];
extern const luaL_Reg g_ObjectVisualEntityQueries[];

// Each reports "<binding name>: <reason>" for a bad argument list and answers its neutral result:
// nil for the setters, 0 for the number getters unless said otherwise. Binding names are
// "ORB::l_<script name>" unless given. SetOpacity and SetColorModifier start their transitions at
// the session's game time; the getters and SetAlphaRef read the object's clock.

// SetOpacity (obj, opacity 0..100 [, time [, recursive]]) as "ORB::l_SetObjOpacity"; GetOpacity
// as "ORB::l_GetObjOpacity".
//   SetOpacity, GetOpacity
// (obj, view, opacity 0..100) and (obj, view): views 1 and 2; GetViewOpacity answers 100 for a
// view below 1. Other views are reported. As "ORB::l_SetObjViewOpacity", "ORB::l_GetObjViewOpacity".
//   SetViewOpacity, GetViewOpacity
// Globals over the last object PlaceAndInit3 made; they never report. SetObjectOpacity stores the
// low 8 bits unclamped at once; SetObjectColors takes one to three tint colours (more: nothing).
int l_SetObjectOpacity(lua_State* L);
int l_SetObjectColors(lua_State* L);
//   SetColorModifier
// The colour now, 24-bit RGB.
//   GetColorModifier
// Tint n is set only when the entity's materials take at least n masked colours.
//   SetColor1, SetColor2, SetColor3, GetColor1, GetColor2, GetColor3
// The largest masked-colour count of the materials of every state, level of detail and variant
// of the entity; 0 without entity.
//   GetMaxMaskedColors

//   SetForcedLOD, GetForcedLOD
// -1 without render object; neutral nil.
//   GetCurrentLOD
// Near and far distance, (-1, -1) for none; neutral false.
//   GetFadeDistances, GenerateFadeDistances, SetMaterialID
// Neutral false.
//   GetMaterialID, GetMirrored, GetWorldMirrored, SetMirrored, GetScale
// Neutral -1.
//   GetWorldScale, SetScale
// (obj), (obj, false): z clipping off; (obj, true): on; (obj, z): on at height z. Neutral 0. As
// "ORB::l_SetObjZClip"; GetZClip as "ORB::l_GetObjZClip".
int l_SetObjZClip(lua_State* L);
//   GetZClip
// As "ORB::l_SetObjAlphaRef", "ORB::l_GetObjAlphaRef", "ORB::l_SetObjSIModulation",
// "ORB::l_GetObjSIModulation".
//   SetAlphaRef, GetAlphaRef, SetSIModulation, GetSIModulation
// Indices 0..15; others are reported.
//   SetTweakVisualParam, GetTweakVisualParam, HasRenderObject
// Detaches the render objects of the object and of its attached descendants; further arguments
// are ignored.
//   DestroyRenderObj, HasParticles, StopEmitters
// As "ORB::l_ObjSetParticlesName", "ORB::l_ObjGetParticlesName" (both neutral nil).
//   SetParticlesName, GetParticlesName
// Entity queries (object or particle-system name); never report, false when no definition.
int l_IsParticleSystemEternal(lua_State* L);
int l_IsParticleSystemVanishing(lua_State* L);
// The distinct texture ids of the materials of the object's state, as "ORB::l_ObjGetTextures";
// no result when the object's class has no entity.
//   UsedTextures
// As "ORB::l_ObjGetFrameMark"; 0 without render object.
//   GetFrameMark

}  // namespace ORB
