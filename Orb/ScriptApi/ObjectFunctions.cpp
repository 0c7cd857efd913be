// The object script tables, the object constants and their registration.
#include "Orb/ScriptApi/ObjectFunctions.h"

#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptApi/ObjectAnim.h"
#include "Orb/ScriptApi/ObjectAttach.h"
#include "Orb/ScriptApi/ObjectCustomData.h"
#include "Orb/ScriptApi/ObjectDeposition.h"
#include "Orb/ScriptApi/ObjectDump.h"
#include "Orb/ScriptApi/ObjectFlags.h"
#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/ScriptApi/ObjectGeometry.h"
#include "Orb/ScriptApi/ObjectMotion.h"
#include "Orb/ScriptApi/ObjectPlace.h"
#include "Orb/ScriptApi/ObjectSound.h"
#include "Orb/ScriptApi/ObjectSpots.h"
#include "Orb/ScriptApi/ObjectSurfaces.h"
#include "Orb/ScriptApi/ObjectTransform.h"
#include "Orb/ScriptApi/ObjectVisual.h"
#include "lua.h"

namespace ORB {

namespace ObjNeutral {

int ZeroPoint(lua_State* L)
{
    return LuaReturnPoint(L, TAV::Point(0, 0, 0));
}

int InvalidPos(lua_State* L)
{
    return LuaReturnPoint(L, TAV::ptInvalidPos);
}

int MinusOne(lua_State* L)
{
    return LuaPushInt(L, -1);
}

int InvalidParameter(lua_State* L)
{
    return LuaPushString(L, "Invalid Parameter");
}

}  // namespace ObjNeutral

int32_t LuaNumberOr(lua_State* L, int nIndex, int32_t nDefault)
{
    return lua_isnumber(L, nIndex) ? int32_t(lua_tointeger(L, nIndex)) : nDefault;
}

const luaL_Reg g_CObjectFuncs[] = {
    {"Clone", l_Clone},
    {"GetGameFlags", l_GetGameFlags},
    {"SetGameFlags", l_SetFlags},
    {"SetHierarchyGameFlags", l_SetHierarchyFlags},
    {"ClearGameFlags", l_ClearFlags},
    {"ClearHierarchyGameFlags", l_ClearHierarchyFlags},
    {"GetEnumFlags", l_GetEnumFlags},
    {"SetEnumFlags", l_SetEnumFlags},
    {"SetHierarchyEnumFlags", l_SetHierarchyEnumFlags},
    {"ClearEnumFlags", l_ClearEnumFlags},
    {"ClearHierarchyEnumFlags", l_ClearHierarchyEnumFlags},
    {"GetClassFlags", l_GetClassFlags},
    {"_SetCollectionIndex", l_SetCollectionIndex},
    {"GetCollectionIndex", l_GetCollectionIndex},
    {"GetCollectionRelation", l_GetCollectionRelation},
    {"GetPos", l_GetPos},
    {"GetVisualPosPrecise", l_GetVisualPosPrecise},
    {"GetVisualPos", l_GetVisualPos},
    {"GetVisualPos2D", l_GetVisualPos2D},
    {"SetPos", l_SetPos},
    {"ClearCachedZ", l_ClearCachedZ},
    {"IsValidZ", l_IsValidZ},
    {"IsValidPos", l_IsValidPos},
    {"SetGravity", l_SetGravity},
    {"GetGravity", l_GetGravity},
    {"GetGravityFallTime", l_GetGravityFallTime},
    {"GetGravityAngleTime", l_GetGravityAngleTime},
    {"GetGravityHeightTime", l_GetGravityHeightTime},
    {"SetAcceleration", l_SetAcceleration},
    {"GetAcceleration", l_GetAcceleration},
    {"GetAccelerationAndTime", l_GetAccelerationAndTime},
    {"GetAccelerationAndStartSpeed", l_GetAccelerationAndStartSpeed},
    {"GetAccelerationAndFinalSpeed", l_GetAccelerationAndFinalSpeed},
    {"InvalidateSurfaces", l_InvalidateSurfaces},
    {"GetCurrentLOD", l_GetCurrentLOD},
    {"SetLocationToObjSpot", l_SetLocationToObjSpot},
    {"SetLocationToRandomObjSpot", l_SetLocationToRandomObjSpot},
    {"SetLocationToRandomObjStateSpot", l_SetLocationToRandomObjStateSpot},
    {"GetAngle", l_GetObjectAngle},
    {"GetVisualAngle", l_GetVisualAngle},
    {"SetAngle", l_SetAngle},
    {"GetAxis", l_GetAxis},
    {"GetVisualAxis", l_GetVisualAxis},
    {"SetAxis", l_SetAxis},
    {"SetOrientation", l_SetOrientation},
    {"GetOrientation", l_GetOrientation},
    {"SetPosAndNormalOrientation", l_SetPosAndNormalOrientation},
    {"Face", l_FacePt},
    {"Face3D", l_FacePt3D},
    {"Rotate", l_RotateObject},
    {"GetFaceDir", l_GetFaceDir},
    {"SetState", l_SetState},
    {"GetState", l_GetState},
    {"SetAnimMask", l_SetAnimMask},
    {"SetAnimMaskInverse", l_SetAnimMaskInverse},
    {"HasAnimMask", l_HasAnimMask},
    {"SetStaticFrame", l_SetStaticFrame},
    {"GetScale", l_GetScale},
    {"SetScale", l_SetScale},
    {"GetWorldScale", l_GetWorldScale},
    {"SetSound", l_SetSound},
    {"SetSoundVolume", l_SetSoundVolume},
    {"StopSound", l_StopSound},
    {"TimeFromAnimStart", l_TimeFromAnimStart},
    {"TimeToAnimEnd", l_TimeToAnimEnd},
    {"TimeToPhase", l_TimeToPhase},
    {"TimeToPosInterpolationEnd", l_GetTimeToPosInterpolationEnd},
    {"TimeToAngleInterpolationEnd", l_GetTimeToAngleInterpolationEnd},
    {"TimeToAxisInterpolationEnd", l_GetTimeToAxisInterpolationEnd},
    {"GetOpacity", l_GetObjOpacity},
    {"GetSIModulation", l_GetObjSIModulation},
    {"SetOpacity", l_SetObjOpacity},
    {"GetViewOpacity", l_GetObjViewOpacity},
    {"SetViewOpacity", l_SetObjViewOpacity},
    {"SetSIModulation", l_SetObjSIModulation},
    {"GetAlphaRef", l_GetObjAlphaRef},
    {"SetAlphaRef", l_SetObjAlphaRef},
    {"GetZClip", l_GetObjZClip},
    {"SetZClip", l_SetObjZClip},
    {"DestroyRenderObj", l_DestroyRenderObj},
    {"Attach", l_AttachObject},
    {"Detach", l_DetachObject},
    {"SetAtSpot", l_SetAtSpot},
    {"GetNumAttaches", l_GetNumAttaches},
    {"GetAttach", l_GetAttach},
    {"GetAttachSpot", l_GetAttachSpot},
    {"GetAttaches", l_GetAttaches},
    {"DestroyAttaches", l_DestroyAttaches},
    {"CanAttach", l_CanAttach},
    {"GetParent", l_GetParent},
    {"GetNearestSpot", l_GetNearestSpot},
    {"GetRandomSpotPos", l_GetRandomSpotPos},
    {"GetRandomSpotPosSync", l_GetRandomSpotPosSync},
    {"HasEntity", l_HasEntity},
    {"GetSpotPos", l_GetSpotPos},
    {"GetSpotRotation", l_GetSpotRotation},
    {"GetHeight", l_GetObjHeight},
    {"GetRadius", l_GetObjRadius},
    {"GetBSphere", l_GetObjBSphere},
    {"GetSurfacesBBox", l_GetSurfacesBBox},
    {"GetMaxRadius", l_GetObjMaxRadius},
    {"SetAttachOffset", l_SetAttachOffset},
    {"SetAttachAxis", l_SetAttachAxis},
    {"SetAttachAngle", l_SetAttachAngle},
    {"GetOffsetPos", l_GetOffsetPos},
    {"GetOffsetAxis", l_GetOffsetAxis},
    {"GetOffsetAngle", l_GetOffsetAngle},
    {"GetDestlock", l_GetDestlock},
    {"GetDestination", l_GetDestination},
    {"DetachFromMap", l_DetachFromMap},
    {"ChangeEntity", l_ChangeEntity},
    {"SetColorModifier", l_SetColorModifier},
    {"SetColor1", l_SetColor1},
    {"SetColor2", l_SetColor2},
    {"SetColor3", l_SetColor3},
    {"GetColorModifier", l_GetColorModifier},
    {"GetMaxMaskedColors", l_GetMaxMaskedColors},
    {"GetColor1", l_GetColor1},
    {"GetColor2", l_GetColor2},
    {"GetColor3", l_GetColor3},
    {"SetDepositionType", l_SetDepositionType},
    {"SetDepositionScale", l_SetDepositionScale},
    {"SetDepositionAxis", l_SetDepositionAxis},
    {"SetDepositionFadeStart", l_SetDepositionFadeStart},
    {"SetDepositionFadeEnd", l_SetDepositionFadeEnd},
    {"SetDepositionFadeCurve", l_SetDepositionFadeCurve},
    {"SetDepositionAlphaStart", l_SetDepositionAlphaStart},
    {"SetDepositionAlphaEnd", l_SetDepositionAlphaEnd},
    {"SetDepositionNoiseScale", l_SetDepositionNoiseScale},
    {"SetDepositionNoiseStart", l_SetDepositionNoiseStart},
    {"SetDepositionNoiseEnd", l_SetDepositionNoiseEnd},
    {"SetDepositionNoiseCurve", l_SetDepositionNoiseCurve},
    {"GetDepositionType", l_GetDepositionType},
    {"GetDepositionScale", l_GetDepositionScale},
    {"GetDepositionAxis", l_GetDepositionAxis},
    {"GetDepositionFadeStart", l_GetDepositionFadeStart},
    {"GetDepositionFadeEnd", l_GetDepositionFadeEnd},
    {"GetDepositionFadeCurve", l_GetDepositionFadeCurve},
    {"GetDepositionAlphaStart", l_GetDepositionAlphaStart},
    {"GetDepositionAlphaEnd", l_GetDepositionAlphaEnd},
    {"GetDepositionNoiseScale", l_GetDepositionNoiseScale},
    {"GetDepositionNoiseStart", l_GetDepositionNoiseStart},
    {"GetDepositionNoiseEnd", l_GetDepositionNoiseEnd},
    {"GetDepositionNoiseCurve", l_GetDepositionNoiseCurve},
    {"GetAnimSpeedModifier", l_GetAnimSpeedModifier},
    {"SetAnimSpeedModifier", l_SetAnimSpeedModifier},
    {"GetParticlesName", l_ObjGetParticlesName},
    {"SetParticlesName", l_ObjSetParticlesName},
    {"GetSpotVisualPos", l_GetSpotVisualPos},
    {"GetSpotVisualRotation", l_GetSpotVisualRotation},
    {"GetSpotVisualScale", l_GetSpotVisualScale},
    {"GetSpotLoc", l_GetSpotLoc},
    {"GetStepVector", l_GetStepVector},
    {"AngleToObject", l_AngleToObject},
    {"AngleToPoint", l_AngleToPoint},
    {"VectorTo2D", l_VectorTo2D},
    {"VectorTo", l_VectorTo},
    {"GetVelocityVector", l_GetVelocityVector},
    {"GetVelocity", l_GetVelocity},
    {"PredictPos", l_PredictPos},
    {"GetDist", l_GetDist},
    {"GetVisualDist", l_GetVisualDist},
    {"GetDist2D", l_GetDist2D},
    {"GetVisualDist2D", l_GetVisualDist2D},
    {"IsCloser2D", l_ObjIsCloser2D},
    {"GetMirrored", l_GetMirrored},
    {"SetMirrored", l_SetMirrored},
    {"GetWorldMirrored", l_GetWorldMirrored},
    {"GetMaterialID", l_GetMaterialID},
    {"SetMaterialID", l_SetMaterialID},
    {"GetUserData", l_GetUserData},
    {"SetUserData", l_SetUserData},
    {"GetCustomData", l_GetCustomData},
    {"SetCustomData", l_SetCustomData},
    {"GetCustomDataString", l_GetCustomDataString},
    {"SetCustomDataString", l_SetCustomDataString},
    {"GetCustomString", l_GetCustomString},
    {"SetCustomString", l_SetCustomString},
    {"GetAnim", l_GetAnim},
    {"GetAnimFlags", l_GetAnimFlags},
    {"IsAnimLooping", l_IsAnimLooping},
    {"GetAnimWeight", l_GetAnimWeight},
    {"GetAnimSpeed", l_GetAnimSpeed},
    {"GetAnimStartTime", l_GetAnimStartTime},
    {"GetAnimPhase", l_GetAnimPhase},
    {"GetAnimDebug", l_GetAnimDebug},
    {"HasAnim", l_HasAnim},
    {"FindAnimChannel", l_FindAnimChannel},
    {"SetAnim", l_SetAnim},
    {"SetAnimWeight", l_SetAnimWeight},
    {"SetAnimSpeed", l_SetAnimSpeed},
    {"SetAnimStartTime", l_SetAnimStartTime},
    {"SetAnimPhase", l_SetAnimPhase},
    {"SetRandAnimPhase", l_SetRandAnimPhase},
    {"ClearAnim", l_ClearAnim},
    {"IsPointOverObject", l_IsPointOverObject},
    {"TestRay", l_TestRay},
    {"DistPointToOBB2D", l_DistPointToOBB2D},
    {"TimeToMoment", l_TimeToMoment},
    {"TypeOfMoment", l_TypeOfMoment},
    {"GetFrameMark", l_ObjGetFrameMark},
    {"SetSurfacesTerrainType", l_SetSurfacesTerrainType},
    {"RestoreTerrainTexture", l_RestoreTerrainTexture},
    {"CalculateLOS", l_CalculateLOS},
    {"FindPassableSpace", l_FindPassableSpace},
    {"GetRelativePoint", l_GetRelativePoint},
    {"GetFadeDistances", l_GetFadeDistances},
    {"GenerateFadeDistances", l_GenerateFadeDistances},
    {"ApplySurfaces", l_ApplySurfaces},
    {"SetLookatTarget", l_SetLookatTarget},
    {"SetLookatAxes", l_SetLookatAxes},
    {"RemoveLookatTarget", l_RemoveLookatTarget},
    {"SetLookatConstraints", l_SetLookatConstraints},
    {"IsLookAtTargetSet", l_IsLookAtTargetSet},
    {"UsedTextures", l_ObjGetTextures},
    {"StopEmitters", l_StopEmitters},
    {"HasParticles", l_HasParticles},
    {"HasRenderObject", l_HasRenderObject},
    {"SetTweakVisualParam", l_SetTweakVisualParam},
    {"GetTweakVisualParam", l_GetTweakVisualParam},
    {"GetForcedLOD", l_GetForcedLOD},
    {"SetForcedLOD", l_SetForcedLOD},
    {nullptr, nullptr}};

const luaL_Reg g_CollectionFuncs[] = {
    {"GetSubCollections", l_GetSubCollections},
    {"GetRoot", l_GetCollectionRoot},
    {"_Lock", l_LockCollection},
    {"GetLockedCollectionIndex", l_GetLockedCollectionIndex},
    {"GetValidCollections", l_GetValidCollections},
    {"_UnlockAll", l_UnlockAllCollections},
    {"MatchRotation", l_MatchRotation},
    {nullptr, nullptr}};

const luaL_Reg g_ObjectGlobalFuncs[] = {
    {"__PlaceObject", l_PlaceObject},
    {"__DestroyObject", l_DestroyObject},
    {"IsValid", l_IsValid},
    {"AnyValid", l_AnyValid},
    {"AllValid", l_AllValid},
    {"PlaceAndInit", l_PlaceAndInit},
    {"PlaceAndInit2", l_PlaceAndInit2},
    {"PlaceAndInit3", l_PlaceAndInit3},
    {"PlaceAndInit4", l_PlaceAndInit4},
    {"__DumpObjPropsForSave", l_DumpObjPropsForSave},
    {"SetSavedCollection", l_SetSavedCollection},
    {"OverridePersistentFlags", l_OverridePersistentFlags},
    {"SetObjectOpacity", l_SetObjectOpacity},
    {"SetObjectColors", l_SetObjectColors},
    {"GetEntityStepVector", l_GetEntityStepVector},
    {"GetEntitySpotPos", l_GetEntitySpotPos},
    {"GetEntitySpotData", l_GetEntitySpotData},
    {"IsEntityAnimLooping", l_IsEntityAnimLooping},
    {"MortonXYPosCompare", l_MortonXYPosCompare},
    {"FindNearestObject", l_FindNearestObject},
    {"GetClassEnumFlags", l_GetClassEnumFlags},
    {"GetClassGameFlags", l_GetClassGameFlags},
    {"GetClassClassFlags", l_GetClassClassFlags},
    {nullptr, nullptr}};

const luaL_Reg g_EntityQueryFuncs[] = {
    {"GetEntityBBox", l_GetEntityBBox},
    {"GetEntitySurfacesBBox", l_GetEntitySurfacesBBox},
    {"GetObjectBBox", l_GetObjectBBox},
    {"HasSpot", l_HasSpot},
    {"HasState", l_HasState},
    {"GetNumStates", l_GetNumStates},
    {"EnumValidStates", l_EnumValidStates},
    {"GetAnimMoment", l_GetAnimMoment},
    {"GetAnimMomentType", l_GetAnimMomentType},
    {"GetAnimMomentsCount", l_GetAnimMomentsCount},
    {"GetSpotAnnotation", l_GetSpotAnnotation},
    {"GetSpotName", l_GetSpotName},
    {"GetSpotScale", l_GetSpotScale},
    {"GetEntitySpotAngle", l_GetEntitySpotAngle},
    {"GetEntitySpotScale", l_GetEntitySpotScale},
    {"GetAllSpots", l_GetAllSpots},
    {"GetSpotBone", l_GetSpotBone},
    {"IsStaticAnim", l_IsStaticAnim},
    {"GetSurfacesRadius", l_GetSurfacesRadius},
    {"GetRelativeSurfaces", l_GetRelativeSurfaces},
    {"HasSurfaces", l_HasSurfaces},
    {"GetSurfacesAsBoxes", l_GetSurfacesAsBoxes},
    {"GetSurfacesConvexBounds", l_GetSurfacesConvexBounds},
    {"GetStates", l_GetStates},
    {"GetStateMoments", l_GetStateMoments},
    {"GetRandomSpot", l_GetRandomSpot},
    {"GetRandomSpotSync", l_GetRandomSpotSync},
    {"GetSpotRange", l_GetSpotRange},
    {"GetSpotBeginIndex", l_GetSpotBeginIndex},
    {"GetSpotEndIndex", l_GetSpotEndIndex},
    {"GetSpotsType", l_GetSpotsType},
    {"GetAnimDuration", l_GetAnimDuration},
    {"HasLOS", l_HasLOS},
    {"LinePassableOnWater", l_LinePassableOnWater},
    {"IsPassableOnWater", l_IsPassableOnWater},
    {"GetStepLength", l_GetStepLength},
    {"IsParticleSystemEternal", l_IsParticleSystemEternal},
    {"IsParticleSystemVanishing", l_IsParticleSystemVanishing},
    {nullptr, nullptr}};

namespace {

struct ScriptConst {
    const char* m_szName;
    int32_t m_nValue;
};

// The surface-kind masks of entity surfaces. AllPass holds Road (0x40), not ClearRoad: the
// number is the one the scripts have always been given.
const ScriptConst s_EntitySurfaces[] = {
    {"BlockPass", 0x800}, {"Terrain", 0x10},    {"Collision", 0x1},  {"ClearRoad", 0x2000},
    {"Height", 0x4000},   {"Gate", 0x8000},     {"Sail", 0x1000},    {"Road", 0x40},
    {"Walk", 0x20},       {"Build", 0x4},       {"BuildInWater", 0x8}, {"Flat", 0x80},
    {"Selection", 0x200}, {"Occluder", 0x2},    {"All", -1},         {"AllPass", 0xD851},
    {"AllPassAndWalk", 0xD871}, {"ScafHeight", 0x100},
};

const ScriptConst s_GameFlags[] = {
    {"gofEditorSelection", 0x1},
    {"gofEditorCursorObj", 0x2},
    {"gofPermanent", 0x4},
    {"gofAlwaysRenderable", 0x8},
    {"gofOccludes", 0x10},
    {"gofRealTimeAnim", 0x20},
    {"gofBoneTransform", 0x200},
    {"gofSyncState", 0x400},
    {"gofOnGround", 0x800},
    {"gofOnWater", 0x1000},
    {"gofOnSurface", 0x2000},
    {"gofGrassBender", 0x4000},
    {"gofLockedOrientation", 0x200000},
    {"gofLookatTarget", 0x100000},
    {"gofWhiteColored", 0x400000},
    {"gofDirtyVisuals", 0x8000000},
    {"gofEditorCallback", 0x20000000},
    {"gofGameSpecificFlag0", int32_t(0x80000000u)},
    {"gofZClip", 0x8000},
    {"gofRimHighlight", 0x10000},
    {"gofDeposition", 0x1000000},
    {"gofSpecialOrientMode", 0x40000000},
    {"gofAnimated", 0x80000},
};

// Enum and class flags, one sequence.
const ScriptConst s_EnumAndClassFlags[] = {
    {"efVisibleAfterFCR", 0x2},
    {"cfComponentAttach", 0x1},
    {"efAudible", 0x4},
    {"cfComponentCustomData", 0x2},
    {"efVisible", 0x8},
    {"cfComponentRoad", 0x4},
    {"efCameraRepulse", 0x10},
    {"cfComponentPath", 0x8},
    {"efCameraMakeTransparent", 0x20},
    {"cfLuaObject", 0x100},
    {"efVisibleOnMinimap", 0x40},
    {"cfBakeInGrass", 0x200},
    {"efResting", 0x80},
    {"cfHasBillboard", 0x400},
    {"efBuilding", 0x100},
    {"cfNoHeightSurfs", 0x800},
    {"efUnit", 0x200},
    {"cfParticles", 0x2000},
    {"efPathExecObstacle", 0x400},
    {"cfTrail", 0x4000},
    {"efDestlock", 0x800},
    {"cfCodeRenderable", 0x8000},
    {"efMarker", 0x2000},
    {"cfLight", 0x10000},
    {"efWalkable", 0x4000},
    {"cfFadeWithParent", 0x20000},
    {"efHasBillboard", 0x8000},
    {"cfEditorSnappable", 0x40000},
    {"efShadow", 0x10000},
    {"cfSyncObject", 0x80000},
    {"efSelectable", 0x40000},
    {"cfCrossroad", 0x100000},
    {"efBlockPass", 0x80000},
    {"cfTerrainNormalOnPlace", 0x200000},
    {"efCollision", 0x100000},
    {"cfNoOrientation", 0x400000},
    {"efRoad", 0x200000},
    {"cfDecal", 0x800000},
    {"efSunShadow", 0x800000},
    {"cfAlphaRefAnim", 0x1000000},
    {"efRoot", 0x1000000},
    {"cfAudible", 0x2000000},
};

const ScriptConst s_AnimFlags[] = {
    {"eReverse", eReverse},
    {"eDontCrossfade", eDontCrossfade},
    {"eIgnoreMask", eIgnoreMask},
    {"eIgnoreSyncState", eIgnoreSyncState},
    {"eKeepPhase", eKeepPhase},
    {"eKeepSpeed", eKeepSpeed},
    {"eKeepWeight", eKeepWeight},
    {"eDontCrossfadeNext", eDontCrossfadeNext},
    {"eOnGround", eOnGround},
    {"eTiltByGround", eTiltByGround},
};

// The game rules' enum flags. efTree is the sign bit and reads back negative.
const ScriptConst s_GameRuleEnumFlags[] = {
    {"efBlockShack", 0x2000000},
    {"efBlockConstructionSilent", 0x4000000},
    {"efGamepadCursorObj", 0x10000000},
    {"efRemovedByConstruction", int32_t(efRemovedByConstruction)},
    {"efBlockConstruction", int32_t(efBlockConstruction)},
    {"efTree", int32_t(efTree)},
    {"efRoamTarget", 0x8000000},
};

template <size_t N>
void SetConsts(lua_State* L, const ScriptConst (&consts)[N], const char* szTable)
{
    for (const ScriptConst& c : consts)
        LuaSetConst(L, c.m_szName, c.m_nValue, szTable);
}

}  // namespace

void LuaRegisterObjectFunctions(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, g_ObjectGlobalFuncs);
    luaL_register(L, nullptr, g_EntityQueryFuncs);
    lua_pop(L, 1);
    luaL_register(L, "g_CObjectFuncs", g_CObjectFuncs);
    luaL_register(L, "g_CObjectFuncs", g_EntityQueryFuncs);
    luaL_register(L, "g_CollectionFuncs", g_CollectionFuncs);
    lua_pop(L, 3);
    SetConsts(L, s_EntitySurfaces, "EntitySurfaces");
    LuaSetConst(L, "UseDistanceFading", 1, "const");
    SetConsts(L, s_GameFlags, "const");
    SetConsts(L, s_EnumAndClassFlags, "const");
    SetConsts(L, s_AnimFlags, "const");
    LuaSetConst(L, "CustomDataCount", CustomDataCount, "const");
}

void LuaRegisterObjectFlags(lua_State* L)
{
    SetConsts(L, s_GameRuleEnumFlags, "const");
    g_uClassEnumFlagsMask |= efTree;
}

}  // namespace ORB
