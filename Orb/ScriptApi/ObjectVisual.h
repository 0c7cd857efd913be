// Object methods and global functions that set and read how an object is drawn: opacity, colours and tints, scale and mirroring, fading, material, z clipping, alpha reference, tweaks, the render object, particles and textures.
#pragma once

struct lua_State;

namespace ORB {

// Each reports "<binding name>: <reason>" for a bad argument list and answers its neutral result:
// nil for the setters, 0 for the number getters unless said otherwise. Binding names are
// "ORB::l_<script name>" unless given. SetOpacity and SetColorModifier start their transitions at
// the session's game time; the getters and SetAlphaRef read the object's clock.

// SetOpacity (obj, opacity 0..100 [, time [, recursive]]) as "ORB::l_SetObjOpacity"; GetOpacity
// as "ORB::l_GetObjOpacity".
int l_SetObjOpacity(lua_State* L);
int l_GetObjOpacity(lua_State* L);
// (obj, view, opacity 0..100) and (obj, view): views 1 and 2; GetViewOpacity answers 100 for a
// view below 1. Other views are reported. As "ORB::l_SetObjViewOpacity", "ORB::l_GetObjViewOpacity".
int l_SetObjViewOpacity(lua_State* L);
int l_GetObjViewOpacity(lua_State* L);
// Globals over the last object PlaceAndInit3 made; they never report. SetObjectOpacity stores the
// low 8 bits unclamped at once; SetObjectColors takes one to three tint colours (more: nothing).
int l_SetObjectOpacity(lua_State* L);
int l_SetObjectColors(lua_State* L);
int l_SetColorModifier(lua_State* L);
// The colour now, 24-bit RGB.
int l_GetColorModifier(lua_State* L);
// Tint n is set only when the entity's materials take at least n masked colours.
int l_SetColor1(lua_State* L);
int l_SetColor2(lua_State* L);
int l_SetColor3(lua_State* L);
int l_GetColor1(lua_State* L);
int l_GetColor2(lua_State* L);
int l_GetColor3(lua_State* L);
// The largest masked-colour count of the materials of every state, level of detail and variant
// of the entity; 0 without entity.
int l_GetMaxMaskedColors(lua_State* L);

int l_SetForcedLOD(lua_State* L);
int l_GetForcedLOD(lua_State* L);
// -1 without render object; neutral nil.
int l_GetCurrentLOD(lua_State* L);
// Near and far distance, (-1, -1) for none; neutral false.
int l_GetFadeDistances(lua_State* L);
int l_GenerateFadeDistances(lua_State* L);
int l_SetMaterialID(lua_State* L);
// Neutral false.
int l_GetMaterialID(lua_State* L);
int l_GetMirrored(lua_State* L);
int l_GetWorldMirrored(lua_State* L);
int l_SetMirrored(lua_State* L);
int l_GetScale(lua_State* L);
// Neutral -1.
int l_GetWorldScale(lua_State* L);
int l_SetScale(lua_State* L);
// (obj), (obj, false): z clipping off; (obj, true): on; (obj, z): on at height z. Neutral 0. As
// "ORB::l_SetObjZClip"; GetZClip as "ORB::l_GetObjZClip".
int l_SetObjZClip(lua_State* L);
int l_GetObjZClip(lua_State* L);
// As "ORB::l_SetObjAlphaRef", "ORB::l_GetObjAlphaRef", "ORB::l_SetObjSIModulation",
// "ORB::l_GetObjSIModulation".
int l_SetObjAlphaRef(lua_State* L);
int l_GetObjAlphaRef(lua_State* L);
int l_SetObjSIModulation(lua_State* L);
int l_GetObjSIModulation(lua_State* L);
// Indices 0..15; others are reported.
int l_SetTweakVisualParam(lua_State* L);
int l_GetTweakVisualParam(lua_State* L);
int l_HasRenderObject(lua_State* L);
// Detaches the render objects of the object and of its attached descendants; further arguments
// are ignored.
int l_DestroyRenderObj(lua_State* L);
int l_HasParticles(lua_State* L);
int l_StopEmitters(lua_State* L);
// As "ORB::l_ObjSetParticlesName", "ORB::l_ObjGetParticlesName" (both neutral nil).
int l_ObjSetParticlesName(lua_State* L);
int l_ObjGetParticlesName(lua_State* L);
// Entity queries (object or particle-system name); never report, false when no definition.
int l_IsParticleSystemEternal(lua_State* L);
int l_IsParticleSystemVanishing(lua_State* L);
// The distinct texture ids of the materials of the object's state, as "ORB::l_ObjGetTextures";
// no result when the object's class has no entity.
int l_ObjGetTextures(lua_State* L);
// As "ORB::l_ObjGetFrameMark"; 0 without render object.
int l_ObjGetFrameMark(lua_State* L);

}  // namespace ORB
