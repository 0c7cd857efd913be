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

// g_EngineExportFuncs: its names in the order they are registered, the lines of the functions whose
// files keep no table of their own, and the tables it is put together from.
const char* const s_EngineExportFuncsOrder[] = {
    "GetComputerName", "GetCPUInfo", "GetMemoryInfo", "GetDate", "GetOSName", "GameToScreen", "ScreenToGame",
    "GameToCamera", "ClosestObjInsideEllipse", "CameraPosLastRenderedFrame", "__InternalLuaAssertTest", "procall",
    "IsCFunction", "GetFrameNo", "GetRenderFrame", "GetFrameMark", "ResetMemStats", "GetGameObjectStats",
    "GetMaxStrIDMemoryStats", "GetChunkStats", "IsFocused", "SetUIMouseCursor", "SetWaitMouseCursor",
    "SetWaitMouseCursorFile", "SetAppMouseCursor", "GetMouseCursor", "HideMouseCursor", "ShowMouseCursor",
    "IsMouseCursorHidden", "SetMouseDeltaMode", "ShowVirtualKeyboard", "VirtualKeyboardHeight", "IsFullScreen",
    "GetRefreshRate", "GetWindowDim", "IsVSync", "GetMapPath", "SetupDirectories", "InitRenderEngine",
    "UpdateRenderEngineTime", "SystemMessageBox", "OpenBrowseDialog", "GetExecDirectory", "GetCWD", "CopyToClipboard",
    "GetFromClipboard", "IntersectRayWithBox", "IntersectSegmentCylinder", "IntersectRayWithObstacles",
    "IntersectRayWithObject", "IntersectRayWithScafHeight", "IntersectCylinderWithObstacles", "DistSegmentToPt2D2",
    "DistSegmentToPt2D", "DistSegmentToPt", "ClosestPtPointRay", "ClosestPtPointSegment", "ComposeRotation",
    "IsBehind2D", "OrientationToAxisAngle", "GetSurfaces", "IntersectLineWithLine2D", "IntersectSegmentWithSegment2D",
    "DistSegmentToSegment2D", "IntersectRayWithSegment2D", "IntersectLineWithCircle2D", "IntersectSegmentWithCircle2D",
    "IntersectPolyWithCircle2D", "IntersectPolyWithPoly2D", "IntersectPolyWithSpline2D",
    "IntersectTriangleWithCylinder", "GetCylinderUnitVectors", "GetPolyOrientation2D", "GetCameraLH",
    "BoundSegmentInBox", "WriteScreenshot", "ScreenshotWritten", "RotateTarga", "EngineSaveGame", "EngineLoadGame",
    "LoadBinAssets", "AreBinAssetsLoading", "DeleteFolderTree", "LastSaveError", "OpenAddress", "IsRenderModeChanging",
    "SetRenderMode", "GetRenderMode", "RenderFrame", "EngineChangeMap", "quit", "IsQuitInProcess", "GetUsername",
    "AddSkySprite", "ClearSkySprites", "RemoveSkySprite", "MemCheckpoint", "gettablesizes", "IsViewerApp",
    "dbgMemoryAllocationTest", "DebugPrint", "GetAppName", "GetAppId", "GetExecName", "GetOSVersion", "RequestPixel",
    "ReturnPixel", "RequestPixelWorldPos", "ReturnPixelWorldPos", "RegistryRead", "RegistryWrite", "GetLogFile",
    "FlushLogFile", "IsErrorRaised", "ClearIgnoredErrors", "IsDebuggerPresent", "DumpMemStats", "AllocALot",
    "LogOnlyPrint", "GetRenderPerformanceStats", "PerformanceMarker", "GetPerformanceMarkerElapsedTime", "OverloadFile",
    "CalcBrightnessFromSliderPos", "CalcSliderPosFromBrightness", "ColorSRGB2Lin", "ColorLin2SRGB",
    "ReloadEntitiesFromXml", "ReloadEntities", "ReloadTextureHeaders", "ForceReloadBinAssets", "RecreateRenderObjects",
    "RotateObjectsAroundCenter", "GetRotationBetweenObjects", "CenterOfMasses", "MinOrientedRectangle2D",
};

// Bare pairs hold ordinary Lua C functions; LuaHand serves those that also take a label for their
// reports. Everything declared in EngineSaveLoad.h is bound here, as is RenderFrame, although its
// function is defined in EngineApplication.cpp. A new line needs its name in
// s_EngineExportFuncsOrder as well, since that list gives the position. The empty entry has to
// stay last.
const luaL_Reg s_EngineExportFuncsHere[] = {
    {"__InternalLuaAssertTest", l_InternalLuaAssertTest},
    {"GetMapPath", l_GetMapPath},
    LuaHand<"IntersectPolyWithCircle2D", l_IntersectPolyWithCircle2D>,
    LuaHand<"IntersectPolyWithPoly2D", l_IntersectPolyWithPoly2D>,
    LuaHand<"IntersectPolyWithSpline2D", l_IntersectPolyWithSpline2D>,
    LuaHand<"GetPolyOrientation2D", l_GetPolyOrientation2D>,
    LuaHand<"WriteScreenshot", l_WriteScreenshot>,
    {"ScreenshotWritten", l_ScreenshotWritten},
    LuaHand<"RotateTarga", l_RotateTarga>,
    {"EngineSaveGame", l_EngineSaveGame},
    {"EngineLoadGame", l_EngineLoadGame},
    {"LastSaveError", l_LastSaveError},
    {"RenderFrame", l_RenderFrame},
    {"EngineChangeMap", l_EngineChangeMap},
    {"quit", l_quit},
    {"IsQuitInProcess", l_IsQuitInProcess},
    LuaHand<"RequestPixel", l_RequestPixel>,
    {"ReturnPixel", l_ReturnPixel},
    LuaHand<"CenterOfMasses", l_CenterOfMasses>,
    LuaHand<"MinOrientedRectangle2D", l_MinOrientedRectangle2D>,
    {nullptr, nullptr}};

// Only pointers are kept, without lengths, so the end of each part can be known only by its empty
// entry. A file that gains a table of its own for these functions must be added here, and a
// function moved into such a table must leave s_EngineExportFuncsHere, so that each name has one
// line.
const luaL_Reg* const s_EngineExportFuncsParts[] = {
    g_DiagnosticsExports, g_EngineApplicationExports, g_EntityReloadExports, g_Geometry2DFunctionsExports,
    g_Geometry3DFunctionsExports, g_ScreenFunctionsExports, g_SystemFunctionsExports, g_TextFunctionsExports,
    s_EngineExportFuncsHere, g_SceneFunctionsExports, g_ObjectWalkableExports,
};

// Names come out in list order, not part order. GetFrameNo is the first line of
// g_EngineApplicationExports yet the 14th name, and __InternalLuaAssertTest, first in the table
// above, is the 11th. C++ does not fix the order in which globals of different files are
// initialized at run time, so the lines of the parts should stay compile-time constants; otherwise
// they could still be zero when this object is built.
const LuaTableInOrder g_EngineExportFuncs(s_EngineExportFuncsOrder, s_EngineExportFuncsParts);

// g_EntityExportFuncs: its names in the order they are registered, the lines of the functions whose
// files keep no table of their own, and the tables it is put together from.
const char* const s_EntityExportFuncsOrder[] = {
    "GetSummonPt", "GetAllEntities", "GetInheritedEntities", "AddSurfacesTerrainRemap", "SetSurfacesTerrainRemap",
    "PrecompileShaders", "IsValidEntity", "IsEntityUnpacked", "IsEntityStateUnpacked", "IsEntityStateInherited",
    "GetEntityBoundingBox", "GetEntitySize", "GetEntityMaxSurfacesBox", "GetEntityMaxSurfacesRadius",
    "GetEntityNumSurfaces", "SetEntityFadeDistances", "GetEntityFadeDistances", "GetStateName", "GetStateIdx",
    "GetStateSpeedModifier", "SetStateSpeedModifier", "SetStateStepModifier", "GetStateStepModifier",
    "GetSpotNameByType", "SetCameraOffset", "GetTerrainGamepadCursor", "GetTerrainCursor", "GetTerrainCursorXY",
    "GetClosestSurfHitPoint", "GetClosestWalkSurfHitPoint", "GetTerrainCursorObj", "GetPreciseCursorObj", "tco",
    "GetTerrainCursorObjSel", "GetCursorObjSel", "DebugSetBlockPassPos", "ConvertToOSPath", "SetSceneParam",
    "GetSceneParam", "SetSkybox", "GetSkybox", "SkyboxPrefetchStart", "SkyboxPrefetchDone", "SkyboxPrefetchedName",
    "SkyboxReset", "SetCubemap", "GetCubemap", "GetNearZInGameUnits", "SetReverbParameters", "GetReverbParameters",
    "LowerTerrain", "ReloadStaticClasses", "dbgReportObjectMemory", "ReloadShadowBias", "GetWalkableObject",
    "GetWalkableZ", "GetWalkableZInRadius", "PassabilityConvexHull", "FileSize", "GetTerrainTextureFiles", "CompTables",
    "CheckSetWalkState", "SetOrientaionTo", "CompDistances", "ConvexHull2D", "IsPointInsidePoly2D",
    "OffsetConvexPoly2D", "Poly2DGetCenter", "Poly2DBoundingCircle", "Poly2DBoundingBox", "Poly2DCenter",
    "Poly2DTransform", "InvalidateMinimap", "InvalidateExploration", "XboxDeviceSuspend", "XboxDeviceResume",
    "XboxDeviceSuspended", "TexLLDump", "GameObjectStats", "MapObjectStats", "MapCollectGC", "ThousandsSeparator",
    "DumpStrIDs", "InitShaderPhysicalPool", "BreadthFirstSearch", "EncodePointsToString", "EncodeNumbersToString",
    "ExeChecksumAndTimestamp", "StringToNumber", "NumberToString", "RasterizeLine",
};

// The counterpart of s_EngineExportFuncsHere for the entity table. The choice of table goes by
// script name, not by source file: dbgReportObjectMemory is declared in Diagnostics.h but bound
// here, and the polygon functions are split, with the IntersectPolyWith functions in the engine
// table and these in the entity one. Each name must also stand in s_EntityExportFuncsOrder.
const luaL_Reg s_EntityExportFuncsHere[] = {
    {"ReloadStaticClasses", l_ReloadStaticClasses},
    {"dbgReportObjectMemory", l_dbgReportObjectMemory},
    LuaHand<"PassabilityConvexHull", l_PassabilityConvexHull>,
    LuaHand<"ConvexHull2D", l_ConvexHull2D>,
    LuaHand<"IsPointInsidePoly2D", l_IsPointInsidePoly2D>,
    LuaHand<"OffsetConvexPoly2D", l_OffsetConvexPoly2D>,
    LuaHand<"Poly2DGetCenter", l_Poly2DGetCenter>,
    LuaHand<"Poly2DBoundingCircle", l_Poly2DBoundingCircle>,
    LuaHand<"Poly2DBoundingBox", l_Poly2DBoundingBox>,
    LuaHand<"Poly2DCenter", l_Poly2DCenter>,
    LuaHand<"Poly2DTransform", l_Poly2DTransform>,
    {"GameObjectStats", l_GameObjectStats},
    {"MapObjectStats", l_MapObjectStats},
    {nullptr, nullptr}};

// The entity tables of the source files, separate arrays from the ones in s_EngineExportFuncsParts
// even where one file supplies both. A line put into the wrong one of a file's two tables would
// meet a name list that does not contain it.
const luaL_Reg* const s_EntityExportFuncsParts[] = {
    g_DiagnosticsEntityExports, g_EngineApplicationEntityExports, g_EntityInfoEntityExports,
    g_Geometry2DFunctionsEntityExports, g_ScreenFunctionsEntityExports, g_SystemFunctionsEntityExports,
    g_TextFunctionsEntityExports, s_EntityExportFuncsHere, g_SceneFunctionsEntityExports,
    g_ObjectWalkableEntityExports,
};

// Neighbours in the result may come from different parts: ReloadStaticClasses and
// dbgReportObjectMemory come from s_EntityExportFuncsHere, and ReloadShadowBias, the next name,
// from g_EngineApplicationEntityExports. The extern declaration in the header gives this const
// object external linkage; without it the object would be private to this file.
const LuaTableInOrder g_EntityExportFuncs(s_EntityExportFuncsOrder, s_EntityExportFuncsParts);

namespace {

// The texts storage operations return, by the names scripts compare them with. The texts that
// no storage here produces (user profiles, devices, achievements, the console's network) are
// kept so that scripts written for them still find their names.
const struct {
    // The key in the script table Error. Scripts spell it out, so renaming one breaks their
    // comparisons.
    const char* szName;
    // The text itself. Where a storage operation produces it, the entry uses the shared constant
    // instead of a second literal, because Lua compares strings by content: a load that returns
    // the text of g_szErrFileNotFound equals Error.NotFound only while both have the same wording.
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

// Fills one Lua state in a fixed sequence: the ordered table first, then the utf8 table and the
// path functions, and last the values scripts read from const and Error. It returns nothing, so a
// caller learns of no failure from it.
void LuaRegisterEngineExports(lua_State* L)
{
    LuaRegisterGlobals(L, g_EngineExportFuncs);
    LuaRegisterUtf8Table(L);
    // These path functions are not in s_EngineExportFuncsOrder, so they are registered in a step
    // of their own, after all the ordered names.
    LuaRegisterGlobals(L, g_SystemFunctionsPathFuncs);
    // Sky-sprite blend modes.
    LuaSetConst(L, "sibmAdd", 1, "const");
    // The values are given explicitly and do not follow the order of the lines: Mul is 0, Add 1,
    // Premul 2. In Lua 0 counts as true, so a script must compare with the constant and not test
    // it as a condition.
    LuaSetConst(L, "sibmMul", 0, "const");
    LuaSetConst(L, "sibmPremul", 2, "const");
    // Primitive types.
    LuaSetConst(L, "ptLineList", 2, "const");
    LuaSetConst(L, "ptLineStrip", 3, "const");
    // The triangle forms hold the low numbers although they are listed after the lines: 0 and 1
    // here, 2 and 3 for lines, 4 for points. Lines may be reordered freely, but the numbers must
    // stay distinct and unchanged for whatever reads them.
    LuaSetConst(L, "ptTriList", 0, "const");
    LuaSetConst(L, "ptTriStrip", 1, "const");
    LuaSetConst(L, "ptPointList", 4, "const");
    // The element type has no name, hence auto. Every row becomes one field of Error, so a new
    // text needs only a new row in kErrorTexts.
    for (const auto& error : kErrorTexts)
        LuaSetConstString(L, error.szName, error.szText, "Error");
}

// Adds functions only. The const and Error values come from LuaRegisterEngineExports, so a state
// opened with this function alone would not get them from here.
void LuaRegisterEntityExports(lua_State* L)
{
    LuaRegisterGlobals(L, g_EntityExportFuncs);
}

}  // namespace ORB
