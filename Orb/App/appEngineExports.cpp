// The engine's general global script functions and their registration.
#include "Orb/App/appEngineExports.h"

#include "Orb/App/appGameLoop.h"
#include "Orb/App/appRenderModes.h"
#include "Orb/App/appUserFolder.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/Geometry2DFunctions.h"
#include "Orb/ScriptApi/Geometry3DFunctions.h"
#include "Orb/ScriptApi/PolygonFunctions.h"
#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/ScriptApi/TextFunctions.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SaveGame.h"
#include "Orb/World/WorldStatsLua.h"
#include "Platform/PlatformSignals.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/Terminal/tmWindow.h"
#include "lauxlib.h"
#include "lua.h"

#include <cstdio>
#include <string>

namespace ORB {

// The script gets no result on any path, so it cannot tell a refused argument from a failed setup
// or a success. A bad argument is reported before any directory is touched.
int l_SetupDirectories(lua_State* L)
{
    bool bLocal = false;
    LuaArgs args = ReadLuaArgs<bool>(L, bLocal);
    if (args.m_szError) {
        LuaReportArgError(args.m_szError, "l_SetupDirectories", L);
        return 0;
    }
    // The scripts get no answer; the log keeps why their files will not be found.
    std::string sErr;
    if (!SetupDirectories(bLocal, &sErr))
        TAV::g_LogSystem.Printf("SetupDirectories(%s) failed: %s", bLocal ? "true" : "false", sErr.c_str());
    return 0;
}

int l_IsRenderModeChanging(lua_State* L)
{
    lua_pushboolean(L, IsRenderModeChanging());
    return 1;
}

int l_SetRenderMode(lua_State* L)
{
    const char* szName = nullptr;
    LuaArgs args = ReadLuaArgs<const char*>(L, szName);
    if (args.m_szError) {
        LuaReportArgError(args.m_szError, "ORB::l_SetRenderMode", L);
        return 0;
    }
    if (!SetRenderMode(szName)) {
        std::string sMessage = std::string("Invalid render mode specified: ") + szName;
        // An unknown name is reported with the name in the text, and the function still returns no
        // result. A script that needs to know whether the mode was accepted has to ask through the
        // other render mode functions.
        LuaReportError(1, L, sMessage.c_str());
    }
    return 0;
}

int l_GetRenderMode(lua_State* L)
{
    lua_pushstring(L, GetRenderModeName());
    return 1;
}

int l_RenderFrame(lua_State*)
{
    SubmitFrame();
    return 0;
}

int l_EngineChangeMap(lua_State* L)
{
    // lua_isstring also accepts numbers, so a map argument of 5 passes and is read as "5". The
    // second argument may be text, a number, nil or left out; a boolean or a table is refused and
    // the map stays as it is.
    if (!lua_isstring(L, 1) || !(lua_isstring(L, 2) || lua_isnoneornil(L, 2))) {
        LuaReportError(1, L, "ORB::l_ChangeMap: lua_isstring(L, 1) && (lua_isstring(L, 2) || lua_isnil(L, 2))");
        return 0;
    }
    // Copies: the strings must outlive the map change, which runs scripts.
    std::string sMap = lua_tostring(L, 1);
    // Remembers whether settings were given at all, since the copied string is empty both for a
    // missing argument and for an empty one. With ("A", "") ChangeMap gets an empty string, with
    // ("A") it gets null.
    bool bSettings = lua_isstring(L, 2);
    std::string sSettings = bSettings ? lua_tostring(L, 2) : "";
    ChangeMap(sMap.c_str(), bSettings ? sSettings.c_str() : nullptr);
    return 0;
}

namespace {

// The one text argument of the saving and loading functions (a number counts as its text);
// empty after a report under szBinding.
bool ReadPathArg(lua_State* L, const char* szBinding, std::string& sPath)
{
    // The count must be exactly one, so a call with an extra argument is refused even when the
    // first is a valid path. Callers treat a false result as already reported and return nothing
    // to the script.
    if (lua_gettop(L) != 1 || !lua_isstring(L, 1))
        return LuaReportArgError("", szBinding, L);
    // The copy stops at the first zero byte, because lua_tostring is read here as a plain C
    // string. For a number, lua_tostring also turns the stack slot itself into a string.
    sPath = lua_tostring(L, 1);
    return true;
}

}  // namespace

int l_EngineSaveGame(lua_State* L)
{
    std::string sPath;
    // The report label is a fixed text that differs from the function's name here and from the
    // global name EngineSaveGame. Anyone searching for the source of a reported error has to look
    // for the label.
    if (!ReadPathArg(L, "ORB::l_SaveGame", sPath))
        return 0;
    // LuaPushStorageResult puts the outcome on the stack and its return value is passed on as the
    // number of results. Saving, loading and LastSaveError share it, so scripts can handle all
    // three answers in the same way.
    return LuaPushStorageResult(L, SaveGame(sPath.c_str()));
}

int l_EngineLoadGame(lua_State* L)
{
    // A copy: the load runs scripts and collects garbage before it reads the path.
    std::string sPath;
    if (!ReadPathArg(L, "ORB::l_LoadGame", sPath))
        return 0;
    return LuaPushStorageResult(L, LoadGameFromShell(sPath.c_str()));
}

int l_LastSaveError(lua_State* L)
{
    // Starts no save or load: it pushes the result kept by GetLastLoadResult, which lets a script
    // ask for it after the call that produced it.
    return LuaPushStorageResult(L, GetLastLoadResult());
}

int l_GetMapPath(lua_State* L)
{
    Realm* pRealm = GameSession::GetRealm();
    // Without a realm the answer is an empty string and not nil, so scripts can use the result as
    // text at once. lua_pushstring makes its own copy, so the script's value does not depend on
    // the realm staying alive.
    lua_pushstring(L, pRealm ? pRealm->GetMapPath().c_str() : "");
    return 1;
}

int l_quit(lua_State* L)
{
    if (TAV::g_LogDebug.m_bEnabled)
        TAV::g_LogDebug.Printf("%s", "\n\nStopping the game threads from the Lua side.\n\n");
    // Restores the accessibility keys before it raises the request.
    TAV::Terminal::RequestQuit();
    // With no argument, nil or false, only the quit request is raised and the script runs on. Any
    // other value ends the process below, and in Lua that includes 0, so quit(0) exits at once.
    if (!lua_toboolean(L, 1))
        return 0;
    // From here on nothing returns to the script. Logging and the file system are closed first,
    // then fflush(nullptr) writes out the buffers of all open C output streams, and the exit comes
    // last. ExitProcessNow must not return, since no result count follows it.
    TAV::Debug::Done();
    TAV::FS::Shutdown();
    std::fflush(nullptr);
    PLAT::ExitProcessNow(-1);
}

int l_IsQuitInProcess(lua_State* L)
{
    // The acquire load pairs with a release store of the flag: a thread that sees true here also
    // sees what the storing thread wrote before it.
    lua_pushboolean(L, g_bQuit.load(std::memory_order_acquire));
    return 1;
}

// The engine's general functions and the entity functions; the bindings built later join them at
// their own positions.
const luaL_Reg g_EngineExportFuncs[] = {
    {"GameToScreen", l_GameToScreen},
    {"ScreenToGame", l_ScreenToGame},
    {"GameToCamera", l_GameToCamera},
    {"ClosestObjInsideEllipse", l_ClosestObjInsideEllipse},
    {"CameraPosLastRenderedFrame", l_CameraPosLastRenderedFrame},
    {"procall", l_procall},
    {"GetMapPath", l_GetMapPath},
    {"SetupDirectories", l_SetupDirectories},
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
    {"EngineSaveGame", l_EngineSaveGame},
    {"EngineLoadGame", l_EngineLoadGame},
    {"LastSaveError", l_LastSaveError},
    {"IsRenderModeChanging", l_IsRenderModeChanging},
    {"SetRenderMode", l_SetRenderMode},
    {"GetRenderMode", l_GetRenderMode},
    {"RenderFrame", l_RenderFrame},
    {"EngineChangeMap", l_EngineChangeMap},
    {"quit", l_quit},
    {"IsQuitInProcess", l_IsQuitInProcess},
    {"DebugPrint", l_DebugPrint},
    {"RequestPixelWorldPos", l_RequestPixelWorldPos},
    {"ReturnPixelWorldPos", l_ReturnPixelWorldPos},
    {"LogOnlyPrint", l_LogOnlyPrint},
    {"CalcBrightnessFromSliderPos", l_CalcBrightnessFromSliderPos},
    {"CalcSliderPosFromBrightness", l_CalcSliderPosFromBrightness},
    {"ColorSRGB2Lin", l_ColorSRGB2Lin},
    {"ColorLin2SRGB", l_ColorLin2SRGB},
    {"RotateObjectsAroundCenter", l_RotateObjectsAroundCenter},
    {"GetRotationBetweenObjects", l_GetRotationBetweenObjects},
    {"CenterOfMasses", l_CenterOfMasses},
    {"MinOrientedRectangle2D", l_MinOrientedRectangle2D},
    {nullptr, nullptr}};

// "tco" is a short second name for GetTerrainCursorObj and runs the same function. New entries go
// above the closing null pair. Names should differ from those in the table above, as both are
// registered through LuaRegisterGlobals.
const luaL_Reg g_EntityExportFuncs[] = {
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
    {"GetNearZInGameUnits", l_GetNearZInGameUnits},
    {"ReloadStaticClasses", l_ReloadStaticClasses},
    {"PassabilityConvexHull", l_PassabilityConvexHull},
    {"CompDistances", l_CompDistances},
    {"ConvexHull2D", l_ConvexHull2D},
    {"IsPointInsidePoly2D", l_IsPointInsidePoly2D},
    {"OffsetConvexPoly2D", l_OffsetConvexPoly2D},
    {"Poly2DGetCenter", l_Poly2DGetCenter},
    {"Poly2DBoundingCircle", l_Poly2DBoundingCircle},
    {"Poly2DBoundingBox", l_Poly2DBoundingBox},
    {"Poly2DCenter", l_Poly2DCenter},
    {"Poly2DTransform", l_Poly2DTransform},
    {"GameObjectStats", l_GameObjectStats},
    {"MapObjectStats", l_MapObjectStats},
    {"MapCollectGC", l_MapCollectGC},
    {"BreadthFirstSearch", l_BreadthFirstSearch},
    {"EncodePointsToString", l_EncodePointsToString},
    {"EncodeNumbersToString", l_EncodeNumbersToString},
    {"StringToNumber", l_StringToNumber},
    {"NumberToString", l_NumberToString},
    {"RasterizeLine", l_RasterizeLine},
    {nullptr, nullptr}};

// Registers the general functions and the UTF-8 table, but not the entity functions. A Lua state
// that needs those as well must also go through LuaRegisterEntityExports.
void LuaRegisterEngineExports(lua_State* L)
{
    LuaRegisterGlobals(L, g_EngineExportFuncs);
    LuaRegisterUtf8Table(L);
}

void LuaRegisterEntityExports(lua_State* L)
{
    LuaRegisterGlobals(L, g_EntityExportFuncs);
}

}  // namespace ORB
