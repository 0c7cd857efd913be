// The engine's two global function tables, in their registration order, and their openers.
#include "Orb/ScriptApi/EngineExports.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/ScriptApi/Diagnostics.h"
#include "Orb/ScriptApi/EngineApplication.h"
#include "Orb/ScriptApi/EngineSaveLoad.h"
#include "Orb/ScriptApi/EntityInfo.h"
#include "Orb/ScriptApi/EntityReload.h"
#include "Orb/ScriptApi/Geometry2DFunctions.h"
#include "Orb/ScriptApi/Geometry3DFunctions.h"
#include "Orb/ScriptApi/ObjectWalkable.h"
#include "Orb/ScriptApi/PolygonFunctions.h"
#include "Orb/ScriptApi/SceneFunctions.h"
#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/ScriptApi/Screenshots.h"
#include "Orb/ScriptApi/SystemFunctions.h"
#include "Orb/ScriptApi/TextFunctions.h"
#include "Orb/World/WorldStatsLua.h"
#include "Tav/Core/crError.h"

namespace ORB {

const luaL_Reg g_EngineExportFuncs[] = {
    {"GetComputerName", l_GetComputerName},
    {"GetCPUInfo", l_GetCPUInfo},
    {"GetMemoryInfo", l_GetMemoryInfo},
    {"GetDate", l_GetDate},
    {"GetOSName", l_GetOSName},
    {"GameToScreen", l_GameToScreen},
    {"ScreenToGame", l_ScreenToGame},
    {"GameToCamera", l_GameToCamera},
    {"ClosestObjInsideEllipse", l_ClosestObjInsideEllipse},
    {"CameraPosLastRenderedFrame", l_CameraPosLastRenderedFrame},
    {"__InternalLuaAssertTest", l_InternalLuaAssertTest},
    {"procall", l_procall},
    {"IsCFunction", l_IsCFunction},
    {"GetFrameNo", l_GetFrameNo},
    {"GetRenderFrame", l_GetRenderFrame},
    {"GetFrameMark", l_GetFrameMark},
    {"ResetMemStats", l_ResetMemStats},
    {"GetGameObjectStats", l_GetGameObjectStats},
    {"GetMaxStrIDMemoryStats", l_GetMaxStrIDMemoryStats},
    {"GetChunkStats", l_GetChunkStats},
    {"IsFocused", l_IsFocused},
    {"SetUIMouseCursor", l_SetUIMouseCursor},
    {"SetWaitMouseCursor", l_SetWaitMouseCursor},
    {"SetWaitMouseCursorFile", l_SetWaitMouseCursorFile},
    {"SetAppMouseCursor", l_SetAppMouseCursor},
    {"GetMouseCursor", l_GetMouseCursor},
    {"HideMouseCursor", l_HideMouseCursor},
    {"ShowMouseCursor", l_ShowMouseCursor},
    {"IsMouseCursorHidden", l_IsMouseCursorHidden},
    {"SetMouseDeltaMode", l_SetMouseDeltaMode},
    {"ShowVirtualKeyboard", l_ShowVirtualKeyboard},
    {"VirtualKeyboardHeight", l_VirtualKeyboardHeight},
    {"IsFullScreen", l_IsFullScreen},
    {"GetRefreshRate", l_GetRefreshRate},
    {"GetWindowDim", l_GetWindowDim},
    {"IsVSync", l_IsVSync},
    {"GetMapPath", l_GetMapPath},
    {"SetupDirectories", l_SetupDirectories},
    {"InitRenderEngine", l_InitRenderEngine},
    {"UpdateRenderEngineTime", l_UpdateRenderEngineTime},
    {"SystemMessageBox", l_SystemMessageBox},
    {"OpenBrowseDialog", l_OpenBrowseDialog},
    {"GetExecDirectory", l_GetExecDirectory},
    {"GetCWD", l_GetCWD},
    {"CopyToClipboard", l_CopyToClipboard},
    {"GetFromClipboard", l_GetFromClipboard},
    {"IntersectRayWithBox", l_IntersectRayWithBox},
    {"IntersectSegmentCylinder", l_IntersectSegmentCylinder},
    {"IntersectRayWithObstacles", l_IntersectRayWithObstacles},
    {"IntersectRayWithObject", l_IntersectRayWithObject},
    {"IntersectRayWithScafHeight", l_IntersectRayWithScafHeight},
    {"IntersectCylinderWithObstacles", l_IntersectCylinderWithObstacles},
    {"DistSegmentToPt2D2", l_DistSegmentToPt2D2},
    {"DistSegmentToPt2D", l_DistSegmentToPt2D},
    {"DistSegmentToPt", l_DistSegmentToPt},
    {"ClosestPtPointRay", l_ClosestPtPointRay},
    {"ClosestPtPointSegment", l_ClosestPtPointSegment},
    {"ComposeRotation", l_ComposeRotation},
    {"IsBehind2D", l_IsBehind2D},
    {"OrientationToAxisAngle", l_OrientationToAxisAngle},
    {"GetSurfaces", l_GetSurfaces},
    {"IntersectLineWithLine2D", l_IntersectLineWithLine2D},
    {"IntersectSegmentWithSegment2D", l_IntersectSegmentWithSegment2D},
    {"DistSegmentToSegment2D", l_DistSegmentToSegment2D},
    {"IntersectRayWithSegment2D", l_IntersectRayWithSegment2D},
    {"IntersectLineWithCircle2D", l_IntersectLineWithCircle2D},
    {"IntersectSegmentWithCircle2D", l_IntersectSegmentWithCircle2D},
    {"IntersectPolyWithCircle2D", l_IntersectPolyWithCircle2D},
    {"IntersectPolyWithPoly2D", l_IntersectPolyWithPoly2D},
    {"IntersectPolyWithSpline2D", l_IntersectPolyWithSpline2D},
    {"IntersectTriangleWithCylinder", l_IntersectTriangleWithCylinder},
    {"GetCylinderUnitVectors", l_GetCylinderUnitVectors},
    {"GetPolyOrientation2D", l_GetPolyOrientation2D},
    {"GetCameraLH", l_GetCameraLH},
    {"BoundSegmentInBox", l_BoundSegmentInBox},
    {"WriteScreenshot", l_WriteScreenshot},
    {"ScreenshotWritten", l_ScreenshotWritten},
    {"RotateTarga", l_RotateTarga},
    {"EngineSaveGame", l_EngineSaveGame},
    {"EngineLoadGame", l_EngineLoadGame},
    {"LoadBinAssets", l_LoadBinAssets},
    {"AreBinAssetsLoading", l_AreBinAssetsLoading},
    {"DeleteFolderTree", l_DeleteFolderTree},
    {"LastSaveError", l_LastSaveError},
    {"OpenAddress", l_OpenAddress},
    {"IsRenderModeChanging", l_IsRenderModeChanging},
    {"SetRenderMode", l_SetRenderMode},
    {"GetRenderMode", l_GetRenderMode},
    {"RenderFrame", l_RenderFrame},
    {"EngineChangeMap", l_EngineChangeMap},
    {"quit", l_quit},
    {"IsQuitInProcess", l_IsQuitInProcess},
    {"GetUsername", l_GetUsername},
    {"AddSkySprite", l_AddSkySprite},
    {"ClearSkySprites", l_ClearSkySprites},
    {"RemoveSkySprite", l_RemoveSkySprite},
    {"MemCheckpoint", l_MemCheckpoint},
    {"gettablesizes", l_gettablesizes},
    {"IsViewerApp", l_IsViewerApp},
    {"dbgMemoryAllocationTest", l_dbgMemoryAllocationTest},
    {"DebugPrint", l_DebugPrint},
    {"GetAppName", l_GetAppName},
    {"GetAppId", l_GetAppId},
    {"GetExecName", l_GetExecName},
    {"GetOSVersion", l_GetOSVersion},
    {"RequestPixel", l_RequestPixel},
    {"ReturnPixel", l_ReturnPixel},
    {"RequestPixelWorldPos", l_RequestPixelWorldPos},
    {"ReturnPixelWorldPos", l_ReturnPixelWorldPos},
    {"RegistryRead", l_RegistryRead},
    {"RegistryWrite", l_RegistryWrite},
    {"GetLogFile", l_GetLogFile},
    {"FlushLogFile", l_FlushLogFile},
    {"IsErrorRaised", l_IsErrorRaised},
    {"ClearIgnoredErrors", l_ClearIgnoredErrors},
    {"IsDebuggerPresent", l_IsDebuggerPresent},
    {"DumpMemStats", l_DumpMemStats},
    {"AllocALot", l_AllocALot},
    {"LogOnlyPrint", l_LogOnlyPrint},
    {"GetRenderPerformanceStats", l_GetRenderPerformanceStats},
    {"PerformanceMarker", l_PerformanceMarker},
    {"GetPerformanceMarkerElapsedTime", l_GetPerformanceMarkerElapsedTime},
    {"OverloadFile", l_OverloadFile},
    {"CalcBrightnessFromSliderPos", l_CalcBrightnessFromSliderPos},
    {"CalcSliderPosFromBrightness", l_CalcSliderPosFromBrightness},
    {"ColorSRGB2Lin", l_ColorSRGB2Lin},
    {"ColorLin2SRGB", l_ColorLin2SRGB},
    {"ReloadEntitiesFromXml", l_ReloadEntitiesFromXml},
    {"ReloadEntities", l_ReloadEntities},
    {"ReloadTextureHeaders", l_ReloadTextureHeaders},
    {"ForceReloadBinAssets", l_ForceReloadBinAssets},
    {"RecreateRenderObjects", l_RecreateRenderObjects},
    {"RotateObjectsAroundCenter", l_RotateObjectsAroundCenter},
    {"GetRotationBetweenObjects", l_GetRotationBetweenObjects},
    {"CenterOfMasses", l_CenterOfMasses},
    {"MinOrientedRectangle2D", l_MinOrientedRectangle2D},
    {nullptr, nullptr}};

const luaL_Reg g_EntityExportFuncs[] = {
    {"GetSummonPt", l_GetSummonPt},
    {"GetAllEntities", l_GetAllEntities},
    {"GetInheritedEntities", l_GetInheritedEntities},
    {"AddSurfacesTerrainRemap", l_AddSurfacesTerrainRemap},
    {"SetSurfacesTerrainRemap", l_SetSurfacesTerrainRemap},
    {"PrecompileShaders", l_PrecompileShaders},
    {"IsValidEntity", l_IsValidEntity},
    {"IsEntityUnpacked", l_IsEntityUnpacked},
    {"IsEntityStateUnpacked", l_IsEntityStateUnpacked},
    {"IsEntityStateInherited", l_IsEntityStateInherited},
    {"GetEntityBoundingBox", l_GetEntityBoundingBox},
    {"GetEntitySize", l_GetEntitySize},
    {"GetEntityMaxSurfacesBox", l_GetEntityMaxSurfacesBox},
    {"GetEntityMaxSurfacesRadius", l_GetEntityMaxSurfacesRadius},
    {"GetEntityNumSurfaces", l_GetEntityNumSurfaces},
    {"SetEntityFadeDistances", l_SetEntityFadeDistances},
    {"GetEntityFadeDistances", l_GetEntityFadeDistances},
    {"GetStateName", l_GetStateName},
    {"GetStateIdx", l_GetStateIdx},
    {"GetStateSpeedModifier", l_GetStateSpeedModifier},
    {"SetStateSpeedModifier", l_SetStateSpeedModifier},
    {"SetStateStepModifier", l_SetStateStepModifier},
    {"GetStateStepModifier", l_GetStateStepModifier},
    {"GetSpotNameByType", l_GetSpotNameByType},
    {"SetCameraOffset", l_SetCameraOffset},
    {"GetTerrainGamepadCursor", l_GetTerrainGamepadCursor},
    {"GetTerrainCursor", l_GetTerrainCursor},
    {"GetTerrainCursorXY", l_GetTerrainCursorXY},
    {"GetClosestSurfHitPoint", l_GetClosestSurfHitPoint},
    {"GetClosestWalkSurfHitPoint", l_GetClosestWalkSurfHitPoint},
    {"GetTerrainCursorObj", l_GetTerrainCursorObj},
    {"GetPreciseCursorObj", l_GetPreciseCursorObj},
    {"tco", l_GetTerrainCursorObj},
    {"GetTerrainCursorObjSel", l_GetTerrainCursorObjSel},
    {"GetCursorObjSel", l_GetCursorObjSel},
    {"DebugSetBlockPassPos", l_DebugSetBlockPassPos},
    {"ConvertToOSPath", l_ConvertToOSPath},
    {"SetSceneParam", l_SetSceneParam},
    {"GetSceneParam", l_GetSceneParam},
    {"SetSkybox", l_SetSkybox},
    {"GetSkybox", l_GetSkybox},
    {"SkyboxPrefetchStart", l_SkyboxPrefetchStart},
    {"SkyboxPrefetchDone", l_SkyboxPrefetchDone},
    {"SkyboxPrefetchedName", l_SkyboxPrefetchedName},
    {"SkyboxReset", l_SkyboxReset},
    {"SetCubemap", l_SetCubemap},
    {"GetCubemap", l_GetCubemap},
    {"GetNearZInGameUnits", l_GetNearZInGameUnits},
    {"SetReverbParameters", l_SetReverbParameters},
    {"GetReverbParameters", l_GetReverbParameters},
    {"LowerTerrain", l_LowerTerrain},
    {"ReloadStaticClasses", l_ReloadStaticClasses},
    {"dbgReportObjectMemory", l_dbgReportObjectMemory},
    {"ReloadShadowBias", l_ReloadShadowBias},
    {"GetWalkableObject", l_GetWalkableObject},
    {"GetWalkableZ", l_GetWalkableZ},
    {"GetWalkableZInRadius", l_GetWalkableZInRadius},
    {"PassabilityConvexHull", l_PassabilityConvexHull},
    {"FileSize", l_FileSize},
    {"GetTerrainTextureFiles", l_GetTerrainTextureFiles},
    {"CompTables", l_CompTables},
    {"CheckSetWalkState", l_CheckSetWalkState},
    {"SetOrientaionTo", l_SetOrientaionTo},
    {"CompDistances", l_CompDistances},
    {"ConvexHull2D", l_ConvexHull2D},
    {"IsPointInsidePoly2D", l_IsPointInsidePoly2D},
    {"OffsetConvexPoly2D", l_OffsetConvexPoly2D},
    {"Poly2DGetCenter", l_Poly2DGetCenter},
    {"Poly2DBoundingCircle", l_Poly2DBoundingCircle},
    {"Poly2DBoundingBox", l_Poly2DBoundingBox},
    {"Poly2DCenter", l_Poly2DCenter},
    {"Poly2DTransform", l_Poly2DTransform},
    {"InvalidateMinimap", l_InvalidateMinimap},
    {"InvalidateExploration", l_InvalidateExploration},
    {"XboxDeviceSuspend", l_XboxDeviceSuspend},
    {"XboxDeviceResume", l_XboxDeviceResume},
    {"XboxDeviceSuspended", l_XboxDeviceSuspended},
    {"TexLLDump", l_TexLLDump},
    {"GameObjectStats", l_GameObjectStats},
    {"MapObjectStats", l_MapObjectStats},
    {"MapCollectGC", l_MapCollectGCInUi},
    {"ThousandsSeparator", l_ThousandsSeparator},
    {"DumpStrIDs", l_DumpStrIDs},
    {"InitShaderPhysicalPool", l_InitShaderPhysicalPool},
    {"BreadthFirstSearch", l_BreadthFirstSearch},
    {"EncodePointsToString", l_EncodePointsToString},
    {"EncodeNumbersToString", l_EncodeNumbersToString},
    {"ExeChecksumAndTimestamp", l_ExeChecksumAndTimestamp},
    {"StringToNumber", l_StringToNumber},
    {"NumberToString", l_NumberToString},
    {"RasterizeLine", l_RasterizeLine},
    {nullptr, nullptr}};

namespace {

// The path functions, registered beside the engine's table.
const luaL_Reg kPathFuncs[] = {
    {"IsFolderUnpacked", l_IsFolderUnpacked},
    {"SplitPath", l_SplitPath},
    {nullptr, nullptr}};

// The texts storage operations return, by the names scripts compare them with. The texts that
// no storage here produces (user profiles, devices, achievements, the console's network) are
// kept so that scripts written for them still find their names.
const struct {
    const char* szName;
    const char* szText;
} kErrorTexts[] = {
    {"DiskFull", TAV::g_szErrDiskFull},
    {"FileCorrupt", g_szErrProfileCorrupt},
    {"InvalidFormat", TAV::g_szErrInvalidFormat},
    {"NotReady", TAV::g_szErrNotReady},
    {"NoSuchUser", "No such user"},
    {"NoDevice", "Storage disconnected"},
    {"NotFound", TAV::g_szErrFileNotFound},
    {"PathNotFound", TAV::g_szErrPathNotFound},
    {"InvalidAchievement", "Invalid achievement"},
    {"LiveConnection", "LIVE disconnected"},
};

}  // namespace

void LuaRegisterEngineExports(lua_State* L)
{
    LuaRegisterGlobals(L, g_EngineExportFuncs);
    LuaRegisterUtf8Table(L);
    LuaRegisterGlobals(L, kPathFuncs);
    // Sky-sprite blend modes.
    LuaSetConst(L, "sibmAdd", 1, "const");
    LuaSetConst(L, "sibmMul", 0, "const");
    LuaSetConst(L, "sibmPremul", 2, "const");
    // Primitive types.
    LuaSetConst(L, "ptLineList", 2, "const");
    LuaSetConst(L, "ptLineStrip", 3, "const");
    LuaSetConst(L, "ptTriList", 0, "const");
    LuaSetConst(L, "ptTriStrip", 1, "const");
    LuaSetConst(L, "ptPointList", 4, "const");
    for (const auto& error : kErrorTexts)
        LuaSetConstString(L, error.szName, error.szText, "Error");
}

void LuaRegisterEntityExports(lua_State* L)
{
    LuaRegisterGlobals(L, g_EntityExportFuncs);
}

}  // namespace ORB
