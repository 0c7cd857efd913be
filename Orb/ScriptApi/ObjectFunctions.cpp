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

// Builds the script-visible object tables and constants and publishes them to a Lua state. Each
// function table is put together from an array of names, which fixes the order, and from lists of
// luaL_Reg lines, some kept here and some in the topic files. LuaRegisterObjectFunctions installs
// those tables and then the constants; LuaRegisterObjectFlags adds further enum flags to the same
// "const" table and widens g_uClassEnumFlagsMask. The small functions at the top push fixed
// results in the plain Lua function form, so a binding can name one as its answer for bad
// arguments.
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
    // The C++ return value is the count of pushed results, as Lua expects of a C function; the -1
    // itself is what lands on the stack.
    return LuaPushInt(L, -1);
}

int InvalidParameter(lua_State* L)
{
    // The text comes back as an ordinary string result and no Lua error is raised, so the calling
    // script carries on and has to look at the value.
    return LuaPushString(L, "Invalid Parameter");
}

}  // namespace ObjNeutral

int32_t LuaNumberOr(lua_State* L, int nIndex, int32_t nDefault)
{
    // The type is tested first because lua_tointeger gives 0 for something that is not a number,
    // which could not be told from a real 0. With a default of 7, the text "12" gives 12, while a
    // table or a missing argument gives 7. The cast keeps only 32 bits of a larger integer.
    return lua_isnumber(L, nIndex) ? int32_t(lua_tointeger(L, nIndex)) : nDefault;
}

// g_CObjectFuncs: its names in the order they are registered, the lines of the functions whose
// files keep no table of their own, and the tables it is put together from.
const char* const s_CObjectFuncsOrder[] = {
    "Clone", "GetGameFlags", "SetGameFlags", "SetHierarchyGameFlags", "ClearGameFlags", "ClearHierarchyGameFlags",
    "GetEnumFlags", "SetEnumFlags", "SetHierarchyEnumFlags", "ClearEnumFlags", "ClearHierarchyEnumFlags",
    "GetClassFlags", "_SetCollectionIndex", "GetCollectionIndex", "GetCollectionRelation", "GetPos",
    "GetVisualPosPrecise", "GetVisualPos", "GetVisualPos2D", "SetPos", "ClearCachedZ", "IsValidZ", "IsValidPos",
    "SetGravity", "GetGravity", "GetGravityFallTime", "GetGravityAngleTime", "GetGravityHeightTime", "SetAcceleration",
    "GetAcceleration", "GetAccelerationAndTime", "GetAccelerationAndStartSpeed", "GetAccelerationAndFinalSpeed",
    "InvalidateSurfaces", "GetCurrentLOD", "SetLocationToObjSpot", "SetLocationToRandomObjSpot",
    "SetLocationToRandomObjStateSpot", "GetAngle", "GetVisualAngle", "SetAngle", "GetAxis", "GetVisualAxis", "SetAxis",
    "SetOrientation", "GetOrientation", "SetPosAndNormalOrientation", "Face", "Face3D", "Rotate", "GetFaceDir",
    "SetState", "GetState", "SetAnimMask", "SetAnimMaskInverse", "HasAnimMask", "SetStaticFrame", "GetScale",
    "SetScale", "GetWorldScale", "SetSound", "SetSoundVolume", "StopSound", "TimeFromAnimStart", "TimeToAnimEnd",
    "TimeToPhase", "TimeToPosInterpolationEnd", "TimeToAngleInterpolationEnd", "TimeToAxisInterpolationEnd",
    "GetOpacity", "GetSIModulation", "SetOpacity", "GetViewOpacity", "SetViewOpacity", "SetSIModulation", "GetAlphaRef",
    "SetAlphaRef", "GetZClip", "SetZClip", "DestroyRenderObj", "Attach", "Detach", "SetAtSpot", "GetNumAttaches",
    "GetAttach", "GetAttachSpot", "GetAttaches", "DestroyAttaches", "CanAttach", "GetParent", "GetNearestSpot",
    "GetRandomSpotPos", "GetRandomSpotPosSync", "HasEntity", "GetSpotPos", "GetSpotRotation", "GetHeight", "GetRadius",
    "GetBSphere", "GetSurfacesBBox", "GetMaxRadius", "SetAttachOffset", "SetAttachAxis", "SetAttachAngle",
    "GetOffsetPos", "GetOffsetAxis", "GetOffsetAngle", "GetDestlock", "GetDestination", "DetachFromMap", "ChangeEntity",
    "SetColorModifier", "SetColor1", "SetColor2", "SetColor3", "GetColorModifier", "GetMaxMaskedColors", "GetColor1",
    "GetColor2", "GetColor3", "SetDepositionType", "SetDepositionScale", "SetDepositionAxis", "SetDepositionFadeStart",
    "SetDepositionFadeEnd", "SetDepositionFadeCurve", "SetDepositionAlphaStart", "SetDepositionAlphaEnd",
    "SetDepositionNoiseScale", "SetDepositionNoiseStart", "SetDepositionNoiseEnd", "SetDepositionNoiseCurve",
    "GetDepositionType", "GetDepositionScale", "GetDepositionAxis", "GetDepositionFadeStart", "GetDepositionFadeEnd",
    "GetDepositionFadeCurve", "GetDepositionAlphaStart", "GetDepositionAlphaEnd", "GetDepositionNoiseScale",
    "GetDepositionNoiseStart", "GetDepositionNoiseEnd", "GetDepositionNoiseCurve", "GetAnimSpeedModifier",
    "SetAnimSpeedModifier", "GetParticlesName", "SetParticlesName", "GetSpotVisualPos", "GetSpotVisualRotation",
    "GetSpotVisualScale", "GetSpotLoc", "GetStepVector", "AngleToObject", "AngleToPoint", "VectorTo2D", "VectorTo",
    "GetVelocityVector", "GetVelocity", "PredictPos", "GetDist", "GetVisualDist", "GetDist2D", "GetVisualDist2D",
    "IsCloser2D", "GetMirrored", "SetMirrored", "GetWorldMirrored", "GetMaterialID", "SetMaterialID", "GetUserData",
    "SetUserData", "GetCustomData", "SetCustomData", "GetCustomDataString", "SetCustomDataString", "GetCustomString",
    "SetCustomString", "GetAnim", "GetAnimFlags", "IsAnimLooping", "GetAnimWeight", "GetAnimSpeed", "GetAnimStartTime",
    "GetAnimPhase", "GetAnimDebug", "HasAnim", "FindAnimChannel", "SetAnim", "SetAnimWeight", "SetAnimSpeed",
    "SetAnimStartTime", "SetAnimPhase", "SetRandAnimPhase", "ClearAnim", "IsPointOverObject", "TestRay",
    "DistPointToOBB2D", "TimeToMoment", "TypeOfMoment", "GetFrameMark", "SetSurfacesTerrainType",
    "RestoreTerrainTexture", "CalculateLOS", "FindPassableSpace", "GetRelativePoint", "GetFadeDistances",
    "GenerateFadeDistances", "ApplySurfaces", "SetLookatTarget", "SetLookatAxes", "RemoveLookatTarget",
    "SetLookatConstraints", "IsLookAtTargetSet", "UsedTextures", "StopEmitters", "HasParticles", "HasRenderObject",
    "SetTweakVisualParam", "GetTweakVisualParam", "GetForcedLOD", "SetForcedLOD",
};

// LuaHand is for functions that take an error label besides the Lua state, and the name in its
// brackets is the script name. The empty entry has to stay last, since nothing else marks the end
// of a luaL_Reg list.
const luaL_Reg s_CObjectFuncsHere[] = {
    LuaHand<"Clone", l_Clone>,
    {nullptr, nullptr}};

// Only pointers are held here, so each list must end with its own empty entry. A new method needs
// two edits: its line in one of these lists and its name in s_CObjectFuncsOrder. The position of a
// list here does not set the order in which methods are registered.
const luaL_Reg* const s_CObjectFuncsParts[] = {
    g_ObjectAnimMethods, g_ObjectAttachMethods, g_ObjectCustomDataMethods, g_ObjectDepositionMethods,
    g_ObjectFlagsMethods, g_ObjectGeometryMethods, g_ObjectMotionMethods, g_ObjectSoundMethods, g_ObjectSpotsMethods, g_ObjectSurfacesMethods,
    g_ObjectTransformMethods, g_ObjectVisualMethods, s_CObjectFuncsHere,
};

// Names go first and parts second. The result is handed straight to luaL_register, so it has to
// read as a plain luaL_Reg list.
const LuaTableInOrder g_CObjectFuncs(s_CObjectFuncsOrder, s_CObjectFuncsParts);

// g_CollectionFuncs: its names in the order they are registered, the lines of the functions whose
// files keep no table of their own, and the tables it is put together from.
const char* const s_CollectionFuncsOrder[] = {
    "GetSubCollections", "GetRoot", "_Lock", "GetLockedCollectionIndex", "GetValidCollections", "_UnlockAll",
    "MatchRotation",
};

// The script name is "_UnlockAll" although the C++ function is l_UnlockAllCollections, and the
// order array must use the script name. The function takes only the Lua state, so it is listed
// directly without LuaHand.
const luaL_Reg s_CollectionFuncsHere[] = {
    {"_UnlockAll", l_UnlockAllCollections},
    {nullptr, nullptr}};

// One of the seven collection names is bound just above; the other six have to come from
// g_ObjectFlagsCollectionFuncs.
const luaL_Reg* const s_CollectionFuncsParts[] = {
    g_ObjectFlagsCollectionFuncs, s_CollectionFuncsHere,
};

const LuaTableInOrder g_CollectionFuncs(s_CollectionFuncsOrder, s_CollectionFuncsParts);

// g_ObjectGlobalFuncs: its names in the order they are registered, the lines of the functions whose
// files keep no table of their own, and the tables it is put together from.
const char* const s_ObjectGlobalFuncsOrder[] = {
    "__PlaceObject", "__DestroyObject", "IsValid", "AnyValid", "AllValid", "PlaceAndInit", "PlaceAndInit2",
    "PlaceAndInit3", "PlaceAndInit4", "__DumpObjPropsForSave", "SetSavedCollection", "OverridePersistentFlags",
    "SetObjectOpacity", "SetObjectColors", "GetEntityStepVector", "GetEntitySpotPos", "GetEntitySpotData",
    "IsEntityAnimLooping", "MortonXYPosCompare", "FindNearestObject", "GetClassEnumFlags", "GetClassGameFlags",
    "GetClassClassFlags",
};

// Names and functions are paired by line, and the names must be spelled exactly as in
// s_ObjectGlobalFuncsOrder, leading underscores included: "__DestroyObject" binds l_DestroyObject.
// These functions have the plain Lua signature and get no label from the table.
const luaL_Reg s_ObjectGlobalFuncsHere[] = {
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
    {nullptr, nullptr}};

// Lines of one part need not stay together in the finished table. FindNearestObject, from the
// geometry globals, is followed in the name order by GetClassEnumFlags, which belongs to another
// part.
const luaL_Reg* const s_ObjectGlobalFuncsParts[] = {
    g_ObjectAnimGlobals, g_ObjectFlagsGlobals, g_ObjectGeometryGlobals, g_ObjectSpotsGlobals, g_ObjectVisualGlobals,
    s_ObjectGlobalFuncsHere,
};

// Registered into the globals table itself, so each name here becomes a global and must not clash
// with another global the scripts rely on.
const LuaTableInOrder g_ObjectGlobalFuncs(s_ObjectGlobalFuncsOrder, s_ObjectGlobalFuncsParts);

// g_EntityQueryFuncs: its names in the order they are registered, the lines of the functions whose
// files keep no table of their own, and the tables it is put together from.
const char* const s_EntityQueryFuncsOrder[] = {
    "GetEntityBBox", "GetEntitySurfacesBBox", "GetObjectBBox", "HasSpot", "HasState", "GetNumStates", "EnumValidStates",
    "GetAnimMoment", "GetAnimMomentType", "GetAnimMomentsCount", "GetSpotAnnotation", "GetSpotName", "GetSpotScale",
    "GetEntitySpotAngle", "GetEntitySpotScale", "GetAllSpots", "GetSpotBone", "IsStaticAnim", "GetSurfacesRadius",
    "GetRelativeSurfaces", "HasSurfaces", "GetSurfacesAsBoxes", "GetSurfacesConvexBounds", "GetStates",
    "GetStateMoments", "GetRandomSpot", "GetRandomSpotSync", "GetSpotRange", "GetSpotBeginIndex", "GetSpotEndIndex",
    "GetSpotsType", "GetAnimDuration", "HasLOS", "LinePassableOnWater", "IsPassableOnWater", "GetStepLength",
    "IsParticleSystemEternal", "IsParticleSystemVanishing",
};

// There is no local list for this table, so every name in the order array must be bound by one of
// these topic files. The finished table is registered twice, as globals and as object methods, so
// a query has to cope with being called either way; l_HasLOS, for one, accepts an object or a
// point first.
const luaL_Reg* const s_EntityQueryFuncsParts[] = {
    g_ObjectAnimEntityQueries, g_ObjectGeometryEntityQueries, g_ObjectSpotsEntityQueries, g_ObjectSurfacesEntityQueries,
    g_ObjectVisualEntityQueries,
};

const LuaTableInOrder g_EntityQueryFuncs(s_EntityQueryFuncsOrder, s_EntityQueryFuncsParts);

namespace {

// One named number for the scripts. The rows are constant data that SetConsts walks in order.
struct ScriptConst {
    const char* m_szName;
    // Signed, so a mask with bit 31 set reads as a negative number: 0x80000000 becomes
    // -2147483648. In the same way -1, used for "All", has every bit set.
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

// The rows are not sorted by value, so look through the whole list before giving a new flag a bit.
// gofGameSpecificFlag0 needs its cast because 0x80000000 does not fit int32_t and brace
// initialisation refuses a narrowing constant. Flags combine by OR: gofOnGround with gofOnWater is
// 0x800 | 0x1000 = 0x1800.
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

// The values are taken from the C++ enumerators, so a renumbered enumerator reaches the scripts
// without an edit here. The flag lists above spell out their numbers and have to be kept in step
// by hand.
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

// Taking the array by reference lets the compiler deduce N, so a row added to a list is registered
// with no count to update. A plain pointer would lose the size that the loop depends on.
template <size_t N>
void SetConsts(lua_State* L, const ScriptConst (&consts)[N], const char* szTable)
{
    for (const ScriptConst& c : consts)
        LuaSetConst(L, c.m_szName, c.m_nValue, szTable);
}

}  // namespace

// The Lua stack is left as it was found: each table pushed along the way is popped again before
// the constants are set.
void LuaRegisterObjectFunctions(lua_State* L)
{
    // Puts the globals table on top of the stack, where the two unnamed registrations below look
    // for their target.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // With a null library name luaL_register fills the table on top of the stack and pushes
    // nothing new, so the next call finds the same table there.
    luaL_register(L, nullptr, g_ObjectGlobalFuncs);
    luaL_register(L, nullptr, g_EntityQueryFuncs);
    // Removes the one globals table pushed above; the unnamed registrations added nothing to
    // remove.
    lua_pop(L, 1);
    // With a name, luaL_register finds or creates the table of that name and leaves it on the
    // stack.
    luaL_register(L, "g_CObjectFuncs", g_CObjectFuncs);
    // The same name finds the table made by the line before, so the queries are added to the
    // methods. Should a name stand in both lists, the later query replaces the method.
    luaL_register(L, "g_CObjectFuncs", g_EntityQueryFuncs);
    luaL_register(L, "g_CollectionFuncs", g_CollectionFuncs);
    // Each of the three named calls left a table behind, two of them the same one. A named
    // registration added above has to raise this count too.
    lua_pop(L, 3);
    SetConsts(L, s_EntitySurfaces, "EntitySurfaces");
    LuaSetConst(L, "UseDistanceFading", 1, "const");
    SetConsts(L, s_GameFlags, "const");
    // Enum and class flags share bit values, so a number means something only together with the
    // word it is tested against: 0x4 is both efAudible and cfComponentRoad.
    SetConsts(L, s_EnumAndClassFlags, "const");
    SetConsts(L, s_AnimFlags, "const");
    LuaSetConst(L, "CustomDataCount", CustomDataCount, "const");
}

// Does two separate jobs: the constants go into the given Lua state, while the mask is a C++
// global shared by whoever reads it.
void LuaRegisterObjectFlags(lua_State* L)
{
    SetConsts(L, s_GameRuleEnumFlags, "const");
    // The OR keeps the bits already in the mask, so running this again, for another Lua state say,
    // changes nothing more.
    g_uClassEnumFlagsMask |= efTree;
}

}  // namespace ORB
