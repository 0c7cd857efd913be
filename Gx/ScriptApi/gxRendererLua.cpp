// The renderer's script opener: the name table of its globals and object methods, and their registration with DSG and the constants.
#include "Gx/ScriptApi/gxRendererLua.h"

#include <cstring>

#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Particles/gxParticlesLua.h"
#include "Gx/Post/gxPostProcess.h"
#include "Gx/ScriptApi/gxRendererLua_Roads.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaSpline.h"
#include "Tav/Core/crBS3.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

namespace {
using enum RendererTopic;
}  // namespace

// Puts the renderer's C++ functions into a Lua state under names and in an order that the two
// tables here fix, while the function pointers come from the luaL_Reg arrays of the topic files.
// LuaRegisterRenderer hands each table to RegisterInOrder, which asks FindLine for the binding of
// each name and stores it in the Lua table on top of the stack. A name without a binding is
// skipped without a message, and a binding whose name is in neither table is not picked up by this
// path. The Lua stack is the only state the steps share, so each must leave it at the height it
// found.
const RendererName g_RendererGlobals[kRendererGlobalCount] = {
    // Render control, the device, post-processing.
    {"PrintFpsOffenders", Control}, {"GetNumAntialiasingModes", Control}, {"IsAntialiasingModeSupported", Control},
    {"DepthTextureType", Control}, {"DepthTexturePermitsAA", Control}, {"DoResourceFailed", Control},
    {"ClearResourceFailureStatus", Control}, {"GetRenderStatistics", Control}, {"GetGpuDescription", Control},
    {"CancelRendering", Control}, {"CancelRenderingSkipFrames", Control}, {"ResumeRendering", Control},
    {"ForceRunUnfocused", Control}, {"DestroyAllRenderObjs", Control}, {"ClearPostprocRegisters", Control},
    {"GetPostProcPredicate", Control}, {"SetPostProcPredicate", Control}, {"GetPostProcPredicateMaxFps", Control},
    {"SetPostProcPredicateMaxFps", Control}, {"DumpUsedShaders", Control}, {"ProfilerHUD_BeginEvent", Control},
    {"ProfilerHUD_EndEvent", Control}, {"ProfilerHUD_AssignColor", Control}, {"PostProc_SetRegistersAndStages", Control},
    // Entity states, materials, particle systems.
    {"GetStateMeshFile", States}, {"GetStateAnimFile", States}, {"GetStateLODCount", States},
    {"GetStateMaterial", States}, {"GetStateMaterialID", States}, {"GetStateNumMaterials", States},
    {"GetMaterialProperties", States}, {"GetNumSubMaterials", States}, {"IsMultiMaterial", States},
    {"UpdateDepositionMaterialLUT", States}, {"IsErrorState", States}, {"IsParticleSystem", States},
    {"ParticlesReload", States},
    // Debug drawing and the unit log.
    {"DebugRenderObj", Debug}, {"DebugLight", Debug}, {"DbgSetVectorOffset", Debug}, {"DbgGetVectorOffset", Debug},
    {"DbgClearVectors", Debug}, {"DbgAddVector", Debug}, {"DbgAddSpline", Debug}, {"DbgAddPoly", Debug},
    {"DbgAddTerrainRect", Debug}, {"DbgAddCircle", Debug}, {"LogUnit", Debug}, {"LogUnitDraw", Debug},
    // The renderer's spline queries.
    {"BS3_AdvanceSpline2D", Splines}, {"BS3_GetSplineLengthEst", Splines}, {"BS3_GetSplineClosestPoint2D", Splines},
    {"BS3_GetSplineCoefForLength2D", Splines}, {"BS3_GetSplineParams", Splines}, {"BS3_GetSplineCurvature2D", Splines},
    {"BS3_IsTooSharp2D", Splines}, {"BS3_GetTurnCenterPrecise2D", Splines}, {"BS3_IsSplineLinear2D", Splines},
    {"BS3_IsSplineValid", Splines}, {"BS3_GetMinCurveSpline2D", Splines}, {"BS3_GetSplineToSplineDist2D", Splines},
    {"BS3_GetSplineToLineDist2D", Splines}, {"BS3_GetSplineToPointDist2D", Splines}, {"BS3_IsCloser2D", Splines},
    {"BS3_BBox", Splines}, {"BS3_BCircle", Splines}, {"BS3_StatsUsage", Splines}, {"BS3_StatsReset", Splines},
    // The script base libraries' spline functions.
    {"BS3_GetSplineLength2D", BaseSplines}, {"BS3_GetSplineLength3D", BaseSplines},
    {"BS3_IsSplineShorter2D", BaseSplines}, {"BS3_IsSplineShorter3D", BaseSplines}, {"BS3_GetSplinePos", BaseSplines},
    {"BS3_GetSplinePos2D", BaseSplines}, {"BS3_GetSplineDir", BaseSplines}, {"BS3_GetSplineDir2D", BaseSplines},
    {"BS3_GetSplinePosDir", BaseSplines}, {"BS3_GetSplinePosDir2D", BaseSplines},
    {"BS3_CreateSmoothSpline2D", BaseSplines}, {"BS3_CreateSmoothSpline3D", BaseSplines},
    // The road network.
    {"Road_FindPath", Roads}, {"Road_HasPath", Roads}, {"Road_GetRoads", Roads}, {"Road_GetSectionIndex", Roads},
    {"Road_MarkConnectedPathSections", Roads}, {"RS_Hash", Roads}, {"RS_Update", Roads}, {"Road_AdvancePath", Roads},
    {"RS_CutSpline", Roads},
    // Captures and the terrain's uploads.
    {"BeginUpsampledScreenshot", Capture}, {"AddUpsampledScreenshotSample", Capture},
    {"EndUpsampledScreenshot", Capture}, {"EndAAMotionBlurScreenshot", Capture}, {"BeginAAMotionBlurMovie", Capture},
    {"EndAAMotionBlurMovie", Capture}, {"UpdateInfluenceGrid", Capture}, {"UpdateExploration", Capture},
    {"UpdateFogOfWarVisualization", Capture}, {"ForceHiResTextures", Capture}, {"Grass_Pack", Capture},
    {"Grass_Unpack", Capture},
};

// The count comes from the header: more rows than it allows do not compile, but fewer leave
// trailing rows with a null name, which FindLine would pass to strcmp. IsErrorState also stands in
// g_RendererGlobals; the two are looked up in different arrays, so the global and the method can
// be different functions.
const RendererName g_RendererObjectMethods[kRendererMethodCount] = {
    {"Road_MarkForUpdate", Roads}, {"Road_UpdateShape", Roads}, {"Road_GetClosestPoint", Roads},
    {"Road_GetNeighbours", Roads}, {"Road_GetNeighbourIdx", Roads}, {"Road_ForEachNeighbour", Roads},
    {"Road_GetPoints", Roads}, {"Road_GetRoadNeighbours", Roads}, {"Road_SetRoadCollisionWidth", Roads},
    {"IsObjInsideCylinder", States}, {"GetNumVertices", States}, {"GetNumTris", States}, {"IsErrorState", States},
};

namespace {

// Returns the first line with exactly this name, case included, so when two arrays define the same
// name the earlier part wins. Each array is walked up to its null name, and one without that end
// mark would be read past its last line. The result points into the array itself and is not a
// copy.
const luaL_Reg* FindLine(const char* szName, std::initializer_list<const luaL_Reg*> parts)
{
    for (const luaL_Reg* pPart : parts)
        for (const luaL_Reg* p = pPart; p->name; ++p)
            if (std::strcmp(p->name, szName) == 0)
                return p;
    // A null result is an ordinary outcome that the caller has to test, not an error.
    return nullptr;
}

// Sets each name of the table that has a line in one of the parts into the table on top of the
// stack; the others belong to groups whose tables do not exist yet.
template <size_t N>
void RegisterInOrder(lua_State* L, const RendererName (&aNames)[N], std::initializer_list<const luaL_Reg*> parts)
{
    // The walk follows the name table and not the arrays, so moving a line within its array does
    // not change the order of registration. The topic of a row plays no part here; only its name
    // is compared.
    for (const RendererName& name : aNames) {
        if (const luaL_Reg* pLine = FindLine(name.m_szName, parts)) {
            // Pushing the function moves the target table from -1 to -2, hence the index in the
            // next call. lua_setfield pops the function again, so the table is back on top for the
            // next name.
            lua_pushcfunction(L, pLine->func);
            lua_setfield(L, -2, pLine->name);
        }
    }
}

}  // namespace

void LuaRegisterRenderer(lua_State* L)
{
    // LUA_GLOBALSINDEX is a pseudo-index and not a stack slot. Pushing its table puts the globals
    // where RegisterInOrder expects its target.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // The order of these nine arrays decides only which one wins a shared name: a spline function
    // present in both ORB::g_SplineLib and g_RendererSplineLib would come from the former. A new
    // topic array has to be added here as well as its names to the table above.
    RegisterInOrder(L, g_RendererGlobals,
                    {g_RendererControlLib, g_PostProcessLuaLib, g_RendererStatesLib, g_ParticlesLuaLib,
                     g_RendererDebugLib, ORB::g_SplineLib, g_RendererSplineLib, g_RendererRoadLib,
                     g_RendererCaptureLib});
    lua_pop(L, 1);
    LuaRegisterRoadClosure(L);
    ORB::LuaRegisterGlobals(L, g_ReloadLuaLib);

    // luaL_register reuses a table DSG that is already there or creates one, and leaves it on the
    // stack, which is why a pop follows.
    luaL_register(L, "DSG", g_DsgLib);
    lua_pop(L, 1);

    lua_getglobal(L, "g_CObjectFuncs");
    // A table that already exists is extended, so methods put there earlier stay unless they share
    // a name with one of these. Nil or any other value is replaced by a new table.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops what it stores, so a second reference is pushed first. Both branches
        // then reach the registration with the table on top.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "g_CObjectFuncs");
    }
    RegisterInOrder(L, g_RendererObjectMethods, {g_RendererObjectLib, g_RendererRoadObjectLib});
    lua_pop(L, 1);

    // Taken from the C++ constant and not repeated as a number, so scripts follow when it changes.
    ORB::LuaSetConst(L, "SplineRange", TAV::BS3RANGE, "const");
    // The five grf values are separate bits, so a sum names exactly one combination: 1 + 4 + 16 =
    // 21 can only be the first, third and fifth. Another value has to be a further power of two to
    // keep this true.
    ORB::LuaSetConst(L, "grfClosest", 1, "const");
    ORB::LuaSetConst(L, "grfSectionClosest", 2, "const");
    ORB::LuaSetConst(L, "grfPermanentsOnly", 4, "const");
    ORB::LuaSetConst(L, "grfObjlist", 8, "const");
    ORB::LuaSetConst(L, "grfIncludeCrossroads", 16, "const");
    // Both are fixed at 1 here and do not depend on the device or a setting.
    ORB::LuaSetConst(L, "DisableUnitLighting", 1, "const");
    ORB::LuaSetConst(L, "EnableGrass", 1, "const");
}

}  // namespace GX
