// Records the order in which an opener sets script globals or the fields of a global table, through a __newindex, and holds the final name lists of the object and engine function tables.
#pragma once
#include <string>
#include <vector>

#include "lua.h"

namespace TEST {

namespace Detail {

// Pushes a metatable whose __newindex appends the key to the table at nRecord and sets it raw.
inline void PushRecordingMetatable(lua_State* L, int nRecord)
{
    // Builds the metatable and leaves it on top of the stack, one value deeper than before, for
    // the caller's lua_setmetatable to consume. nRecord has to be an absolute index: a relative
    // one such as -1 would name the new metatable itself as soon as it is pushed.
    lua_newtable(L);
    // The copy becomes upvalue 1 of the closure, which is how the handler reaches the record
    // without a global or registry entry that could disturb the order being measured.
    lua_pushvalue(L, nRecord);
    // The lambda captures nothing, because only a captureless one converts to lua_CFunction; its
    // state travels in the upvalue instead.
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            // Lua calls the handler with the table, the key and the value in slots 1 to 3. The key
            // is duplicated because lua_rawseti consumes the value on top, and the original is
            // still needed for the real store.
            lua_pushvalue(S, 2);
            // Appends at length + 1, so with two names recorded the third goes to slot 3.
            lua_rawseti(S, lua_upvalueindex(1), int(lua_objlen(S, lua_upvalueindex(1))) + 1);
            // Takes the remaining key and value and stores them without metamethods; an ordinary
            // set would find the key still absent and call this handler again without end. Once
            // stored, the key exists and __newindex no longer fires for it, so setting A, B, A
            // with non-nil values records just A, B, each at the place of its first set.
            lua_rawset(S, 1);
            return 0;
        },
        1);
    // The closure is on top and the metatable below it at -2; the call pops the closure, so the
    // metatable ends up on top as the callers expect.
    lua_setfield(L, -2, "__newindex");
}

// Turns the record into C++ strings, leaving the stack as it was. The recorder stores keys of
// whatever type it is given, while this reads them as strings, so the opener is expected to use
// string keys.
inline std::vector<std::string> RecordedNames(lua_State* L, int nRecord)
{
    std::vector<std::string> order;
    // Lua sequences start at 1, hence the inclusive upper bound; a record of length 0 gives an
    // empty vector.
    for (int i = 1; i <= int(lua_objlen(L, nRecord)); ++i) {
        lua_rawgeti(L, nRecord, i);
        // The string is copied while its Lua value is still on the stack, since the pointer from
        // lua_tostring is only guaranteed for that long. The pop therefore has to come after.
        order.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return order;
}

}  // namespace Detail

// Runs fnOpen with the globals in names cleared and a recording metatable on the global table;
// returns the names of the globals set meanwhile, in order. The metatable is removed afterwards.
template <class Fn>
std::vector<std::string> RecordGlobalOrder(lua_State* L, const std::vector<std::string>& names, Fn fnOpen)
{
    // __newindex fires only for absent keys, so a global that already exists would be overwritten
    // unnoticed and be missing from the result. Clearing comes before the recorder is installed,
    // because assigning nil to an absent global would otherwise be recorded as a set.
    for (const std::string& s : names) {
        lua_pushnil(L);
        lua_setglobal(L, s.c_str());
    }
    lua_newtable(L);  // the record
    // The absolute index stays valid while the metatable and anything fnOpen pushes pile up above
    // the record.
    const int nRecord = lua_gettop(L);
    Detail::PushRecordingMetatable(L, nRecord);
    // Takes the place of any metatable the global table had, and the nil set after fnOpen leaves
    // it with none; a caller that relies on one has to install it again. Raw sets bypass the
    // recorder.
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    // fnOpen gets no arguments, so it brings its own access to the state. It may leave values on
    // this stack, but must not pop down to the record.
    fnOpen();
    lua_pushnil(L);
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    std::vector<std::string> order = Detail::RecordedNames(L, nRecord);
    // Drops the record together with whatever fnOpen left above it, back to the caller's depth:
    // with two values on entry, nRecord is 3 and the top returns to 2.
    lua_settop(L, nRecord - 1);
    return order;
}

// Runs fnOpen with the global szTable made a new empty table that records the fields set in it;
// returns their names in order. The table stays, without the recorder.
template <class Fn>
std::vector<std::string> RecordTableOrder(lua_State* L, const char* szTable, Fn fnOpen)
{
    lua_newtable(L);  // the record
    const int nRecord = lua_gettop(L);
    // A fresh table needs no clearing pass: every field is absent, so the first set of each one
    // reaches the recorder.
    lua_newtable(L);
    Detail::PushRecordingMetatable(L, nRecord);
    lua_setmetatable(L, -2);
    // The table has to be reachable by name before fnOpen runs. The opener must add to this table;
    // if it assigned a new one to the global, its fields would go unrecorded.
    lua_setglobal(L, szTable);
    fnOpen();
    // lua_setglobal popped the table, so it is fetched again by name to take the recorder off.
    // Fields added later are then no longer logged.
    lua_getglobal(L, szTable);
    lua_pushnil(L);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    std::vector<std::string> order = Detail::RecordedNames(L, nRecord);
    lua_settop(L, nRecord - 1);
    return order;
}

// True when every name of part appears in full, in the same order (a table whose later entries
// are still to be built holds a subsequence of its final list).
inline bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& full)
{
    // j moves only forward and is shared by all names, which is what enforces the order. Taking
    // the earliest match each time is enough, as it leaves the longest remainder for later names.
    // With kCollectionFuncNames as full, GetRoot matches at 1 and MatchRotation at 6, giving true;
    // in the reverse order j is already 7 when GetRoot is sought, giving false.
    size_t j = 0;
    for (const std::string& s : part) {
        // The bound is tested first so that full[j] is never read past the end.
        while (j < full.size() && full[j] != s)
            ++j;
        if (j == full.size())
            return false;
        // Steps past the match so that one entry cannot serve twice: a name repeated in part needs
        // as many occurrences in full.
        ++j;
    }
    // An empty part also gets here, even against an empty full, so a caller that needs proof that
    // something was registered has to check for that separately.
    return true;
}

// The final name lists of the object tables and the engine's two export tables, in
// registration order.
inline const std::vector<std::string> kCObjectFuncNames = {
    "Clone", "GetGameFlags", "SetGameFlags", "SetHierarchyGameFlags", "ClearGameFlags",
    "ClearHierarchyGameFlags", "GetEnumFlags", "SetEnumFlags", "SetHierarchyEnumFlags", "ClearEnumFlags",
    "ClearHierarchyEnumFlags", "GetClassFlags", "_SetCollectionIndex", "GetCollectionIndex",
    "GetCollectionRelation", "GetPos", "GetVisualPosPrecise", "GetVisualPos", "GetVisualPos2D", "SetPos",
    "ClearCachedZ", "IsValidZ", "IsValidPos", "SetGravity", "GetGravity", "GetGravityFallTime",
    "GetGravityAngleTime", "GetGravityHeightTime", "SetAcceleration", "GetAcceleration",
    "GetAccelerationAndTime", "GetAccelerationAndStartSpeed", "GetAccelerationAndFinalSpeed",
    "InvalidateSurfaces", "GetCurrentLOD", "SetLocationToObjSpot", "SetLocationToRandomObjSpot",
    "SetLocationToRandomObjStateSpot", "GetAngle", "GetVisualAngle", "SetAngle", "GetAxis", "GetVisualAxis",
    "SetAxis", "SetOrientation", "GetOrientation", "SetPosAndNormalOrientation", "Face", "Face3D", "Rotate",
    "GetFaceDir", "SetState", "GetState", "SetAnimMask", "SetAnimMaskInverse", "HasAnimMask",
    "SetStaticFrame", "GetScale", "SetScale", "GetWorldScale", "SetSound", "SetSoundVolume", "StopSound",
    "TimeFromAnimStart", "TimeToAnimEnd", "TimeToPhase", "TimeToPosInterpolationEnd",
    "TimeToAngleInterpolationEnd", "TimeToAxisInterpolationEnd", "GetOpacity", "GetSIModulation",
    "SetOpacity", "GetViewOpacity", "SetViewOpacity", "SetSIModulation", "GetAlphaRef", "SetAlphaRef",
    "GetZClip", "SetZClip", "DestroyRenderObj", "Attach", "Detach", "SetAtSpot", "GetNumAttaches",
    "GetAttach", "GetAttachSpot", "GetAttaches", "DestroyAttaches", "CanAttach", "GetParent",
    "GetNearestSpot", "GetRandomSpotPos", "GetRandomSpotPosSync", "HasEntity", "GetSpotPos",
    "GetSpotRotation", "GetHeight", "GetRadius", "GetBSphere", "GetSurfacesBBox", "GetMaxRadius",
    "SetAttachOffset", "SetAttachAxis", "SetAttachAngle", "GetOffsetPos", "GetOffsetAxis", "GetOffsetAngle",
    "GetDestlock", "GetDestination", "DetachFromMap", "ChangeEntity", "SetColorModifier", "SetColor1",
    "SetColor2", "SetColor3", "GetColorModifier", "GetMaxMaskedColors", "GetColor1", "GetColor2", "GetColor3",
    "SetDepositionType", "SetDepositionScale", "SetDepositionAxis", "SetDepositionFadeStart",
    "SetDepositionFadeEnd", "SetDepositionFadeCurve", "SetDepositionAlphaStart", "SetDepositionAlphaEnd",
    "SetDepositionNoiseScale", "SetDepositionNoiseStart", "SetDepositionNoiseEnd", "SetDepositionNoiseCurve",
    "GetDepositionType", "GetDepositionScale", "GetDepositionAxis", "GetDepositionFadeStart",
    "GetDepositionFadeEnd", "GetDepositionFadeCurve", "GetDepositionAlphaStart", "GetDepositionAlphaEnd",
    "GetDepositionNoiseScale", "GetDepositionNoiseStart", "GetDepositionNoiseEnd", "GetDepositionNoiseCurve",
    "GetAnimSpeedModifier", "SetAnimSpeedModifier", "GetParticlesName", "SetParticlesName",
    "GetSpotVisualPos", "GetSpotVisualRotation", "GetSpotVisualScale", "GetSpotLoc", "GetStepVector",
    "AngleToObject", "AngleToPoint", "VectorTo2D", "VectorTo", "GetVelocityVector", "GetVelocity",
    "PredictPos", "GetDist", "GetVisualDist", "GetDist2D", "GetVisualDist2D", "IsCloser2D", "GetMirrored",
    "SetMirrored", "GetWorldMirrored", "GetMaterialID", "SetMaterialID", "GetUserData", "SetUserData",
    "GetCustomData", "SetCustomData", "GetCustomDataString", "SetCustomDataString", "GetCustomString",
    "SetCustomString", "GetAnim", "GetAnimFlags", "IsAnimLooping", "GetAnimWeight", "GetAnimSpeed",
    "GetAnimStartTime", "GetAnimPhase", "GetAnimDebug", "HasAnim", "FindAnimChannel", "SetAnim",
    "SetAnimWeight", "SetAnimSpeed", "SetAnimStartTime", "SetAnimPhase", "SetRandAnimPhase", "ClearAnim",
    "IsPointOverObject", "TestRay", "DistPointToOBB2D", "TimeToMoment", "TypeOfMoment", "GetFrameMark",
    "SetSurfacesTerrainType", "RestoreTerrainTexture", "CalculateLOS", "FindPassableSpace",
    "GetRelativePoint", "GetFadeDistances", "GenerateFadeDistances", "ApplySurfaces", "SetLookatTarget",
    "SetLookatAxes", "RemoveLookatTarget", "SetLookatConstraints", "IsLookAtTargetSet", "UsedTextures",
    "StopEmitters", "HasParticles", "HasRenderObject", "SetTweakVisualParam", "GetTweakVisualParam",
    "GetForcedLOD", "SetForcedLOD",
};
// Leading underscores belong to the registered names, and the comparison is by exact string.
inline const std::vector<std::string> kCollectionFuncNames = {
    "GetSubCollections", "GetRoot", "_Lock", "GetLockedCollectionIndex", "GetValidCollections", "_UnlockAll",
    "MatchRotation",
};
// These vectors are filled during dynamic initialisation, so static initialisers in other
// translation units should not count on their contents.
inline const std::vector<std::string> kObjectGlobalFuncNames = {
    "__PlaceObject", "__DestroyObject", "IsValid", "AnyValid", "AllValid", "PlaceAndInit", "PlaceAndInit2",
    "PlaceAndInit3", "PlaceAndInit4", "__DumpObjPropsForSave", "SetSavedCollection",
    "OverridePersistentFlags", "SetObjectOpacity", "SetObjectColors", "GetEntityStepVector",
    "GetEntitySpotPos", "GetEntitySpotData", "IsEntityAnimLooping", "MortonXYPosCompare", "FindNearestObject",
    "GetClassEnumFlags", "GetClassGameFlags", "GetClassClassFlags",
};
// Keep the comma after every entry, above all at line ends: adjacent string literals join
// silently, turning two names into one that matches nothing.
inline const std::vector<std::string> kEntityQueryFuncNames = {
    "GetEntityBBox", "GetEntitySurfacesBBox", "GetObjectBBox", "HasSpot", "HasState", "GetNumStates",
    "EnumValidStates", "GetAnimMoment", "GetAnimMomentType", "GetAnimMomentsCount", "GetSpotAnnotation",
    "GetSpotName", "GetSpotScale", "GetEntitySpotAngle", "GetEntitySpotScale", "GetAllSpots", "GetSpotBone",
    "IsStaticAnim", "GetSurfacesRadius", "GetRelativeSurfaces", "HasSurfaces", "GetSurfacesAsBoxes",
    "GetSurfacesConvexBounds", "GetStates", "GetStateMoments", "GetRandomSpot", "GetRandomSpotSync",
    "GetSpotRange", "GetSpotBeginIndex", "GetSpotEndIndex", "GetSpotsType", "GetAnimDuration", "HasLOS",
    "LinePassableOnWater", "IsPassableOnWater", "GetStepLength", "IsParticleSystemEternal",
    "IsParticleSystemVanishing",
};
// The order is not alphabetical and must not be sorted: DistSegmentToPt2D2, for example, comes
// before DistSegmentToPt2D. GetFrameMark is also in kCObjectFuncNames, so a name alone does not
// tell which table it belongs to.
inline const std::vector<std::string> kEngineExportNames = {
    "GetComputerName", "GetCPUInfo", "GetMemoryInfo", "GetDate", "GetOSName", "GameToScreen", "ScreenToGame",
    "GameToCamera", "ClosestObjInsideEllipse", "CameraPosLastRenderedFrame", "__InternalLuaAssertTest",
    "procall", "IsCFunction", "GetFrameNo", "GetRenderFrame", "GetFrameMark", "ResetMemStats",
    "GetGameObjectStats", "GetMaxStrIDMemoryStats", "GetChunkStats", "IsFocused", "SetUIMouseCursor",
    "SetWaitMouseCursor", "SetWaitMouseCursorFile", "SetAppMouseCursor", "GetMouseCursor", "HideMouseCursor",
    "ShowMouseCursor", "IsMouseCursorHidden", "SetMouseDeltaMode", "ShowVirtualKeyboard",
    "VirtualKeyboardHeight", "IsFullScreen", "GetRefreshRate", "GetWindowDim", "IsVSync", "GetMapPath",
    "SetupDirectories", "InitRenderEngine", "UpdateRenderEngineTime", "SystemMessageBox", "OpenBrowseDialog",
    "GetExecDirectory", "GetCWD", "CopyToClipboard", "GetFromClipboard", "IntersectRayWithBox",
    "IntersectSegmentCylinder", "IntersectRayWithObstacles", "IntersectRayWithObject",
    "IntersectRayWithScafHeight", "IntersectCylinderWithObstacles", "DistSegmentToPt2D2", "DistSegmentToPt2D",
    "DistSegmentToPt", "ClosestPtPointRay", "ClosestPtPointSegment", "ComposeRotation", "IsBehind2D",
    "OrientationToAxisAngle", "GetSurfaces", "IntersectLineWithLine2D", "IntersectSegmentWithSegment2D",
    "DistSegmentToSegment2D", "IntersectRayWithSegment2D", "IntersectLineWithCircle2D",
    "IntersectSegmentWithCircle2D", "IntersectPolyWithCircle2D", "IntersectPolyWithPoly2D",
    "IntersectPolyWithSpline2D", "IntersectTriangleWithCylinder", "GetCylinderUnitVectors",
    "GetPolyOrientation2D", "GetCameraLH", "BoundSegmentInBox", "WriteScreenshot", "ScreenshotWritten",
    "RotateTarga", "EngineSaveGame", "EngineLoadGame", "LoadBinAssets", "AreBinAssetsLoading",
    "DeleteFolderTree", "LastSaveError", "OpenAddress", "IsRenderModeChanging", "SetRenderMode",
    "GetRenderMode", "RenderFrame", "EngineChangeMap", "quit", "IsQuitInProcess", "GetUsername",
    "AddSkySprite", "ClearSkySprites", "RemoveSkySprite", "MemCheckpoint", "gettablesizes", "IsViewerApp",
    "dbgMemoryAllocationTest", "DebugPrint", "GetAppName", "GetAppId", "GetExecName", "GetOSVersion",
    "RequestPixel", "ReturnPixel", "RequestPixelWorldPos", "ReturnPixelWorldPos", "RegistryRead",
    "RegistryWrite", "GetLogFile", "FlushLogFile", "IsErrorRaised", "ClearIgnoredErrors", "IsDebuggerPresent",
    "DumpMemStats", "AllocALot", "LogOnlyPrint", "GetRenderPerformanceStats", "PerformanceMarker",
    "GetPerformanceMarkerElapsedTime", "OverloadFile", "CalcBrightnessFromSliderPos",
    "CalcSliderPosFromBrightness", "ColorSRGB2Lin", "ColorLin2SRGB", "ReloadEntitiesFromXml",
    "ReloadEntities", "ReloadTextureHeaders", "ForceReloadBinAssets", "RecreateRenderObjects",
    "RotateObjectsAroundCenter", "GetRotationBetweenObjects", "CenterOfMasses", "MinOrientedRectangle2D",
};
// Spellings are data here. SetOrientaionTo has to stay as written for an exact comparison with a
// function registered under that name, and Poly2DGetCenter and Poly2DCenter are two separate
// entries, not a repetition.
inline const std::vector<std::string> kEntityExportNames = {
    "GetSummonPt", "GetAllEntities", "GetInheritedEntities", "AddSurfacesTerrainRemap",
    "SetSurfacesTerrainRemap", "PrecompileShaders", "IsValidEntity", "IsEntityUnpacked",
    "IsEntityStateUnpacked", "IsEntityStateInherited", "GetEntityBoundingBox", "GetEntitySize",
    "GetEntityMaxSurfacesBox", "GetEntityMaxSurfacesRadius", "GetEntityNumSurfaces", "SetEntityFadeDistances",
    "GetEntityFadeDistances", "GetStateName", "GetStateIdx", "GetStateSpeedModifier", "SetStateSpeedModifier",
    "SetStateStepModifier", "GetStateStepModifier", "GetSpotNameByType", "SetCameraOffset",
    "GetTerrainGamepadCursor", "GetTerrainCursor", "GetTerrainCursorXY", "GetClosestSurfHitPoint",
    "GetClosestWalkSurfHitPoint", "GetTerrainCursorObj", "GetPreciseCursorObj", "tco",
    "GetTerrainCursorObjSel", "GetCursorObjSel", "DebugSetBlockPassPos", "ConvertToOSPath", "SetSceneParam",
    "GetSceneParam", "SetSkybox", "GetSkybox", "SkyboxPrefetchStart", "SkyboxPrefetchDone",
    "SkyboxPrefetchedName", "SkyboxReset", "SetCubemap", "GetCubemap", "GetNearZInGameUnits",
    "SetReverbParameters", "GetReverbParameters", "LowerTerrain", "ReloadStaticClasses",
    "dbgReportObjectMemory", "ReloadShadowBias", "GetWalkableObject", "GetWalkableZ", "GetWalkableZInRadius",
    "PassabilityConvexHull", "FileSize", "GetTerrainTextureFiles", "CompTables", "CheckSetWalkState",
    "SetOrientaionTo", "CompDistances", "ConvexHull2D", "IsPointInsidePoly2D", "OffsetConvexPoly2D",
    "Poly2DGetCenter", "Poly2DBoundingCircle", "Poly2DBoundingBox", "Poly2DCenter", "Poly2DTransform",
    "InvalidateMinimap", "InvalidateExploration", "XboxDeviceSuspend", "XboxDeviceResume",
    "XboxDeviceSuspended", "TexLLDump", "GameObjectStats", "MapObjectStats", "MapCollectGC",
    "ThousandsSeparator", "DumpStrIDs", "InitShaderPhysicalPool", "BreadthFirstSearch",
    "EncodePointsToString", "EncodeNumbersToString", "ExeChecksumAndTimestamp", "StringToNumber",
    "NumberToString", "RasterizeLine",
};

}  // namespace TEST
