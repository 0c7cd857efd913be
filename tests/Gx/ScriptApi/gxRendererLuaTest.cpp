// Tests of the renderer's script interface: the opener's registration, render control and device answers, post-processing predicates, entity-state and material queries, debug shapes, script graphs and the unit log.
#include "Gx/ScriptApi/gxRendererLua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Debug/gxDebugDrawLists.h"
#include "Gx/Debug/gxDebugGraph.h"
#include "Gx/Post/gxPostProcess.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/ScriptApi/gxRendererLua_Local.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellServices.h"
#include "support/CodeEntity.h"
#include "support/RecordingRenderDevice.h"
#include "support/RendererLuaFixture.h"
#include "support/SkinnedObjects.h"

namespace {

using TAV::Point;

// Three materials: "Stone" (two sub-materials beyond the first), "Glass" and "Water".
class ThreeMaterials : public GX::IMaterialManager {
public:
    // Slots a query test doesn't mention keep the Material defaults, which the tests also read:
    // opacity 100 for "Stone" itself and no Diffuse texture name.
    ThreeMaterials()
    {
        // The count excludes the first material, so 2 here makes GetNumSubMaterials('Stone')
        // answer 3. It has to agree with the length of m_Stone, because index 1 is read from the
        // element right after the first.
        m_Stone[0].m_iNumSubMaterials = 2;
        m_Stone[1].m_iOpacity = 50;
        m_Glass.m_iBlend = 5;
        m_Glass.m_idKind = TAV::StrID("mesh-phong");
        m_Water.m_iSpecial = 1;
    }
    void LoadAll(int) override {}
    // A null name is looked up as an empty one, and an unknown name gives m_Error rather than
    // null, so callers receive a material either way.
    GX::Material* FindMaterial(const char* szName) override
    {
        const std::string s = szName ? szName : "";
        if (s == "Stone")
            return &m_Stone[0];
        if (s == "Glass")
            return &m_Glass;
        if (s == "Water")
            return &m_Water;
        return &m_Error;
    }
    // The sub-materials must lie directly behind the first one: GetMaterialProperties('Stone', 1)
    // finds the opacity 50 that was set on m_Stone[1].
    GX::Material m_Stone[3];
    GX::Material m_Glass, m_Water, m_Error;
};

// A shell that keeps the scripts' run-unfocused switch.
class RunUnfocusedShell : public ORB::IShellServices {
public:
    void SetRunUnfocused(bool bOn) override { m_bOn = bOn; }
    bool m_bOn = false;
};

// Holds the objects that the renderer's global pointers refer to during a test. SetUp connects
// them and TearDown disconnects them, so the tests themselves only run script and look at the
// results.
class gxRendererLua : public TEST::RendererLuaFixture {
protected:
    // The base set-up comes first because the registration right after it needs the Lua state L.
    // Predicates, unit log, debug shapes and graphs are process-wide, so they are emptied here as
    // well as in TearDown; a leftover predicate name, for instance, would shift the indices that
    // the predicate test expects.
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        GX::LuaRegisterRenderer(L);
        ORB::GetEngineServices().SetShell(&m_Shell);
        GX::g_pMaterialManager = &m_Materials;
        GX::PostProcess::ResetForTests();
        GX::UnitLog::Clear();
        GX::DbgClearAll();
        GX::DebugGraph::DeleteAll();
        // The offset is global too, and DebugShapesCheckTheirArgumentsAndTheOffset leaves it
        // changed, so it gets a known value before each test.
        GX::SetDbgVectorOffset(Point(0, 0, 10));
        // Both entities get the same state: two levels of detail, with materials on level 0 only.
        // Level 1 therefore has a mesh but a material count of 0, which makes even index 0 out of
        // range there.
        for (int nEntity = 0; nEntity < 2; ++nEntity) {
            ORB::Entity::State& state = m_Entities[nEntity].State();
            state.m_AnimFile = "walk.anim";
            state.m_LODs.resize(2);
            state.m_LODs[0].m_MeshFile = "near.mesh";
            state.m_LODs[1].m_MeshFile = "far.mesh";
            for (const char* szMaterial : {"Stone", "Glass"}) {
                ORB::Entity::State::TMtlPair pair;
                // The id differs from the file name ("Stone" gives "StoneId"), so a test can tell
                // GetStateMaterialID from GetStateMaterial.
                pair.m_Id = TAV::StrID((std::string(szMaterial) + "Id").c_str());
                pair.m_File = szMaterial;
                state.m_LODs[0].m_Materials.push_back(pair);
            }
        }
        // Both objects share this class and so the first entity; they differ in name and position
        // only, 4000 units apart in x.
        ORB::ClassRecord* pClass = Class("Unit");
        pClass->m_pEntity = m_Entities[0].Get();
        m_pUnit = Obj("unit", pClass, Point(1000, 2000));
        m_pOther = Obj("other", pClass, Point(5000, 2000));
        // Publishes the state's number as the script global "idle", so that the expressions in the
        // tests need not know its value.
        Run(("idle = " + std::to_string(m_Entities[0].Idle())).c_str());
    }
    // Global pointers to fixture members are cleared while those members still exist, and the
    // base, which owns the script state, is torn down last.
    void TearDown() override
    {
        GX::UnitLog::Clear();
        GX::DbgClearAll();
        GX::DebugGraph::DeleteAll();
        GX::g_pMaterialManager = nullptr;
        ORB::GetEngineServices().SetShell(nullptr);
        // The device test points this at a local variable that is already destroyed when TearDown
        // runs, so it must be cleared here before anything else uses it.
        GX::g_pRenderDevice = nullptr;
        GX::PostProcess::ResetForTests();
        ObjectScriptFixture::TearDown();
    }

    RunUnfocusedShell m_Shell;
    ThreeMaterials m_Materials;
    TEST::CodeEntity m_Entities[2] = {TEST::CodeEntity("Walker"), TEST::CodeEntity("Runner")};
    ORB::GameObject* m_pUnit = nullptr;
    ORB::GameObject* m_pOther = nullptr;
};

TEST_F(gxRendererLua, TheOpenerRegistersEveryBuiltGroupDsgTheObjectMethodsAndConstants)
{
    // Goes through the registration table itself, so a name added under one of the topics below is
    // covered without touching the test. Names under other topics are passed over, not expected to
    // be absent.
    for (const GX::RendererName& name : GX::g_RendererGlobals) {
        const bool bBuilt = name.m_Topic == GX::RendererTopic::Control || name.m_Topic == GX::RendererTopic::States ||
                            name.m_Topic == GX::RendererTopic::Debug || name.m_Topic == GX::RendererTopic::BaseSplines ||
                            name.m_Topic == GX::RendererTopic::Splines || name.m_Topic == GX::RendererTopic::Roads;
        if (bBuilt) {
            EXPECT_EQ(Eval(std::string("type(") + name.m_szName + ")"), "function") << name.m_szName;
        }
    }
    // A row holds a script expression, its results joined by spaces and, where a report is
    // expected, how that report starts. Lua cuts a call that isn't last in a list to exactly one
    // value, so a function returning nothing shows as "nil" there but as an empty text at the end
    // of the list.
    Check({
        {"type(UnloadTexture), type(ReloadEntity)", "function function"},
        {"type(DSG.Create), type(DSG.Delete), type(DSG.PushValue)", "function function function"},
        {"type(DSG.SetValueRange), type(DSG.SetWindow), type(DSG.SetColors)", "function function function"},
        {"type(g_CObjectFuncs.IsErrorState)", "function"},
        {"type(g_CObjectFuncs.Road_GetClosestPoint), type(GetClosestRoadForConnectionObjList)", "function function"},
        {"const.SplineRange, const.grfClosest, const.grfSectionClosest, const.grfPermanentsOnly", "4096 1 2 4"},
        {"const.grfObjlist, const.grfIncludeCrossroads, const.DisableUnitLighting, const.EnableGrass", "8 16 1 1"},
    });
}

TEST_F(gxRendererLua, RunningUnfocusedFollowsScriptTruth)
{
    // In Lua only nil and false are false, so 0 and 'x' switch it on, and a call without an
    // argument counts as nil. The expected values alternate, so a call that did nothing would fail
    // its row.
    const struct {
        const char* szCall;
        bool bOn;
    } cases[] = {{"ForceRunUnfocused(0)", true}, {"ForceRunUnfocused(false)", false}, {"ForceRunUnfocused('x')", true},
                 {"ForceRunUnfocused()", false}, {"ForceRunUnfocused(1)", true}, {"ForceRunUnfocused(nil)", false}};
    for (const auto& c : cases) {
        Eval(c.szCall);
        EXPECT_EQ(m_Shell.m_bOn, c.bOn) << c.szCall;
    }
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(gxRendererLua, CancelSkipAndResumeSetTheEnginesCancelState)
{
    // The script calls take no engine argument; having this local engine constructed is enough for
    // them to reach its cancel state.
    GX::Engine engine;
    const GX::PresentCancel& cancel = engine.m_Cancel;
    // A later, smaller count does not shorten a running skip: after 5, 2 and 0 the count is still
    // 5.
    Eval("CancelRenderingSkipFrames(5)");
    Eval("CancelRenderingSkipFrames(2)");
    Eval("CancelRenderingSkipFrames(0)");
    EXPECT_EQ(cancel.m_nSkipFrames, 5);
    EXPECT_TRUE(cancel.m_bRenderingCancelled);

    // Resuming replaces the count even when the new one is lower, 3 instead of 5, and rendering
    // stays cancelled until those frames are over. Without an argument the count is 0 and the
    // cancellation ends at once.
    Eval("ResumeRendering(3)");
    EXPECT_EQ(cancel.m_nSkipFrames, 3);
    EXPECT_TRUE(cancel.m_bRenderingCancelled);
    Eval("ResumeRendering()");
    EXPECT_EQ(cancel.m_nSkipFrames, 0);
    EXPECT_FALSE(cancel.m_bRenderingCancelled);

    // The resume time is the game time plus the given delay: 1000 + 500 = 1500.
    m_session.SetClocks(1000, 1000, 1000);
    Eval("CancelRendering(500)");
    EXPECT_EQ(cancel.m_nResumeGameTime, 1500);
    EXPECT_TRUE(cancel.m_bRenderingCancelled);
    // Without a game session the game time reads 0; an unreadable count is 0 and never reported.
    ORB::g_pGameSession = nullptr;
    Eval("CancelRendering(250)");
    EXPECT_EQ(cancel.m_nResumeGameTime, 250);
    Eval("CancelRendering('soon')");
    EXPECT_EQ(cancel.m_nResumeGameTime, 0);
    // The session is put back before the test ends, since the fixture's tear-down runs after this.
    ORB::g_pGameSession = &m_session;
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(gxRendererLua, DeviceQueriesAnswerFromTheDeviceAndNothingWithoutOne)
{
    // SetUp installs no device, so these rows show the fallbacks: no description, and mode 1 as
    // the only supported one. A second argument of 1 already makes the answer false.
    Check({
        {"GetGpuDescription()", ""},
        {"GetNumAntialiasingModes()", "1"},
        {"IsAntialiasingModeSupported(1), IsAntialiasingModeSupported(0)", "true false"},
        {"IsAntialiasingModeSupported(2), IsAntialiasingModeSupported()", "false false"},
        {"IsAntialiasingModeSupported(1, 1)", "false"},
    });
    TEST::RecordingRenderDevice device{640, 480};
    GX::g_pRenderDevice = &device;
    // Raises the failure flag up front, so that the rows below can see it set, then cleared. They
    // depend on their order: the first DoResourceFailed must run before the row that clears the
    // status.
    device.SetResourceFailed();
    Check({
        {"GetGpuDescription()", "Recording device"},
        {"select('#', GetRenderStatistics())", "3"},
        {"DoResourceFailed()", "true"},
        {"ClearResourceFailureStatus(), DoResourceFailed()", "nil false"},
        {"DepthTextureType()", "2"},
        {"DepthTexturePermitsAA()", "false"},
        {"DumpUsedShaders()", "nil", "GX::l_DumpUsedShaders: "},
        {"ProfilerHUD_AssignColor('a')", "nil", "GX::l_ProfilerHUD_AssignColor: "},
        {"ProfilerHUD_BeginEvent(1, 2)", "nil", "GX::l_ProfilerHUD_BeginEvent: "},
        {"PrintFpsOffenders(1, 2, 3)", ""},
    });
}

TEST_F(gxRendererLua, PredicatesTakeTheFirst32NamesAndIgnoreLaterOnes)
{
    // Setting a predicate creates it, and its index is the order of first use, so p0 to p31 take
    // indices 0 to 31 and fill the table.
    for (int i = 0; i < 32; ++i)
        Eval("SetPostProcPredicate('p" + std::to_string(i) + "', true)");
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(GX::PostProcess::GetPredicateIndex(("p" + std::to_string(i)).c_str()), i);
    // "late" would be the 33rd name. Setting it is ignored without a report, and reading it gives
    // the defaults false and 0. An argument of the wrong kind, by contrast, is reported.
    Check({
        {"GetPostProcPredicate('p31')", "true"},
        {"SetPostProcPredicate('late', true), GetPostProcPredicate('late')", "nil false"},
        {"SetPostProcPredicateMaxFps('late', 30), GetPostProcPredicateMaxFps('late')", "nil 0"},
        {"SetPostProcPredicateMaxFps('p3', 30), GetPostProcPredicateMaxFps('p3')", "nil 30"},
        {"SetPostProcPredicateMaxFps('p3', 0), GetPostProcPredicateMaxFps('p3')", "nil 0"},
        {"SetPostProcPredicate('p3')", "nil", "GX::l_SetPostProcPredicate: "},
        {"GetPostProcPredicateMaxFps({})", "nil", "GX::l_GetPostProcPredicateMaxFps: "},
    });
    // Neither setting nor reading the refused name has given it an index.
    EXPECT_EQ(GX::PostProcess::GetPredicateIndex("late"), -1);
}

TEST_F(gxRendererLua, StateQueriesReadTheStatesLevelsAndMaterials)
{
    // The level defaults to 0. An unknown state such as 999 is answered quietly, with nil for the
    // mesh, an empty animation or material and a count of 0, even when the material index is 5. A
    // known state with a bad index is reported instead: level 0 accepts only 0 and 1, level 1
    // nothing.
    Check({
        {"GetStateMeshFile(unit, idle), GetStateMeshFile(unit, idle, 1)", "near.mesh far.mesh"},
        {"GetStateMeshFile(unit, idle, 2), GetStateMeshFile(unit, 999)", "nil nil"},
        {"GetStateAnimFile(unit, idle), GetStateAnimFile(unit, 999)", "walk.anim "},
        {"GetStateLODCount(unit, idle), GetStateLODCount(unit, 999)", "2 0"},
        {"GetStateNumMaterials(unit, idle), GetStateNumMaterials(unit, idle, 1)", "2 0"},
        {"GetStateMaterial(unit, idle, 1), GetStateMaterialID(unit, idle, 0)", "Glass StoneId"},
        {"GetStateMaterial(unit, 999, 5)", ""},
        {"GetStateMaterial(unit, idle, 2)", "nil", "GX::l_GetStateMaterial: index out of range"},
        {"GetStateMaterialID(unit, idle, 0, 1)", "nil", "GX::l_GetStateMaterialID: index out of range"},
        {"GetStateMaterial(unit, idle, -1)", "nil", "GX::l_GetStateMaterial: index out of range"},
        {"GetStateLODCount(unit)", "nil", "GX::l_GetStateLODCount: "},
        {"IsErrorState(unit, idle), unit:IsErrorState(idle)", "false false"},
        {"IsErrorState(unit)", "true", "GX::l_IsErrorState: "},
    });
}

// The unit's state names meshes that were never loaded and it has no render object: nothing drawn
// counts 0. Its cylinder reaches its script member "radius" around its position.
TEST_F(gxRendererLua, MeshCountsAndTheObjectsCylinder)
{
    Run("unit.radius = 500");
    // With radius 500 around (1000, 2000), the point (1300, 2300) is about 424 away and inside;
    // (1300, 2400) is exactly 500 away, and the rim is outside. "other" was given no radius, so
    // not even its own position is inside. The last report carries the C++ function's name, which
    // differs from the script method's.
    Check({
        {"unit:GetNumTris(), unit:GetNumVertices()", "0 0"},
        {"g_CObjectFuncs.GetNumTris()", "0", "GX::l_GetNumTris: "},
        {"g_CObjectFuncs.GetNumVertices(5)", "0", "GX::l_GetNumVertices: "},
        {"unit:IsObjInsideCylinder(point(1300, 2300)), unit:IsObjInsideCylinder(point(1300, 2400))", "true false"},
        {"other:IsObjInsideCylinder(point(5000, 2000))", "false"},
        {"unit:IsObjInsideCylinder()", "nil", "GX::l_IsInsideAreaCylinder: "},
    });
}

TEST(RenderObjReport, LinesOfAnEmptyAndAMeshObject)
{
    // Without a mesh the report leaves out the sphere and distance lines as well as the
    // operations.
    GX::RenderObj empty;
    EXPECT_EQ(GX::RenderObjReport(empty),
              (std::vector<std::string>{"Current LOD: 0", "Number of IRenderOps = 0", "Total size: 0 Kb"}));

    auto pMesh = TEST::MakeSkinnedMesh({}, {{}});
    GX::SubMeshDev& sub = pMesh->m_pSubMeshes[0];
    sub.m_nVertices = 2048;
    sub.m_nIndices = 3072;
    GX::GXRenderObj obj(nullptr);
    obj.SetMesh(pMesh.get());
    // The lines below use operation 0 directly, so the test stops here if the mesh did not give
    // exactly one.
    ASSERT_EQ(obj.m_nOps, 1);
    obj.m_afWorldSphere[3] = 2.5f;
    obj.m_fCameraDistance = 12.25f;
    // Indices take 2 bytes each, so 3072 of them are 6 Kb, and 2048 vertices take 2 Kb per byte of
    // stride. The sum is whole, 2 * stride + 6, so rounding plays no part. The 1024 triangles in
    // the expected line are 3072 / 3.
    const int32_t nKb = (2048 * sub.GetStride() + 3072 * 2) / 1024;
    const struct {
        int32_t nBlend;
        uint32_t uFlags;
        const char* szLine;
    } blends[] = {
        {2, 0x2 | 0x40000, "    blend: ADD, AlphaTest, DtmDisable"},
        {0, 0x1 | 0x10 | 0x10000 | 0x400000, "    blend: NONE, TwoSided, SelfIllum, TwoSidedShading, SunFacingShading"},
        {7, 0, "    blend: ??"},
    };
    for (const auto& b : blends) {
        GX::Material material;
        material.m_iBlend = b.nBlend;
        material.m_uFlags = b.uFlags;
        obj.GetRenderOp(0)->m_pMaterial = &material;
        EXPECT_EQ(GX::RenderObjReport(obj),
                  (std::vector<std::string>{"Current LOD: 0", "    bsphere size: 2.500", "    cam distance: 12.250",
                                            "Number of IRenderOps = 1", "  rop 0:",
                                            "    verts: 2048, size of vert: " + std::to_string(sub.GetStride()) +
                                                ", tris: 1024, size: " + std::to_string(nKb) + " Kb",
                                            b.szLine, "Total size: " + std::to_string(nKb) + " Kb"}));
        // The material lives for one pass of the loop while the object goes on, so the operation
        // must let go of it first.
        obj.GetRenderOp(0)->m_pMaterial = nullptr;
    }
}

// Each texture slot the material fills gives a map line (channel 255 for a slot without one; no
// texture manager: no name, size or format), and each pass with a shader its effect and defines.
TEST(RenderObjReport, TextureSlotAndShaderLines)
{
    auto pMesh = TEST::MakeSkinnedMesh({}, {{}});
    GX::GXRenderObj obj(nullptr);
    obj.SetMesh(pMesh.get());
    ASSERT_EQ(obj.m_nOps, 1);
    GX::Material material;
    // Texture ids are arbitrary numbers here; they only have to be recognisable in the "id:" part
    // of the map lines.
    material.m_aTextures[GX::kSlotDiffuse] = 7;
    material.m_aTextures[GX::kSlotDissolve] = 12;
    material.m_uDefines = 0x1;  // the diffuse slot's first channel
    GX::Shader deferred, shadow;
    deferred.m_idEffect = TAV::StrID("Mesh.fx");
    // The define written after the bar is kept in the key and printed again behind the effect
    // name, which gives "Mesh.fx|REPORT_ONLY". The second shader has an empty key and prints its
    // name alone.
    ASSERT_TRUE(GX::ShaderKey::Parse("|REPORT_ONLY", deferred.m_Key));
    shadow.m_idEffect = TAV::StrID("Shadow.fx");
    GX::IRenderOp& op = *obj.GetRenderOp(0);
    op.m_pMaterial = &material;
    // The index selects the pass: 1 is reported as "defer" and 3 as "shadow". The passes left
    // empty add no line.
    op.m_apShaders[1] = &deferred;
    op.m_apShaders[3] = &shadow;
    const std::vector<std::string> lines = GX::RenderObjReport(obj);
    // The material and shaders are declared after the object and are destroyed before it. They are
    // detached before the first ASSERT, which could leave the test early.
    op.m_pMaterial = nullptr;
    op.m_apShaders[1] = op.m_apShaders[3] = nullptr;
    // Six lines up to the vertex line, two maps, one blend, two shaders and the total make 12; the
    // maps therefore start at index 6.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[6], "    map Diffuse, channel: 0, id: 7, name: , DTM: 0 x 0, ??");
    EXPECT_EQ(lines[7], "    map Dissolve, channel: 255, id: 12, name: , DTM: 0 x 0, ??");
    EXPECT_EQ(lines[8], "    blend: NONE, AlphaTest");
    EXPECT_EQ(lines[9], "    shader defer: Mesh.fx|REPORT_ONLY");
    EXPECT_EQ(lines[10], "    shader shadow: Shadow.fx");
}

TEST(ObjectCylinder, PointsInsideAndOutside)
{
    // The axes have length 4096 and the angles are in arc-minutes, so 5400 is 90 degrees. The
    // cylinder's base is centred at (10, 20, 3) in every case.
    const TAV::Point up(0, 0, 4096), east(4096, 0, 0);
    const struct {
        const char* szName;
        float fRadius;
        int32_t nAngle;
        TAV::Point axis;
        TAV::Vec3f point;
        bool bInside;
    } cases[] = {
        {"centre with radius 0", 0, 0, up, {10, 20, 3}, false},
        {"centre", 1, 0, up, {10, 20, 3}, true},
        {"on the rim", 1, 0, up, {11, 20, 3}, false},
        {"just inside the rim", 1, 0, up, {10.99f, 20, 3}, true},
        {"below the base", 1, 0, up, {10, 20, 2.9f}, false},
        {"20 m above the base", 1, 0, up, {10, 20, 23}, false},
        {"just under 20 m", 1, 0, up, {10, 20, 22.9f}, true},
        {"turned about the vertical changes nothing", 1, 5400, up, {10.5f, 20, 5}, true},
        {"turned a quarter about x: the cylinder lies along -y", 1, 5400, east, {10, 15, 3}, true},
        {"and no longer upwards", 1, 5400, east, {10, 20, 8}, false},
        {"whole degrees only: 59 arc-minutes do not turn", 1, 59, east, {10, 20, 8}, true},
    };
    // The base belongs to the cylinder, but the rim and the top do not: z runs from 3 up to just
    // below 23, and a distance equal to the radius is outside, which is why radius 0 contains
    // nothing. Turned by 90 degrees about x, the height runs along -y, so (10, 15, 3) lies 5 along
    // the axis while (10, 20, 8) is 5 away from it.
    for (const auto& c : cases)
        EXPECT_EQ(GX::IsPointInObjectCylinder(c.fRadius, c.nAngle, c.axis, {10, 20, 3}, c.point), c.bInside) << c.szName;
}

TEST_F(gxRendererLua, MaterialPropertiesGiveEachFlagKeyItsBitAndRefuseSubIndicesOutOfRange)
{
    for (const GX::MaterialFlagKey& key : GX::g_MaterialFlagKeys) {
        // Assigns the whole flag word, so the previous key's bit is gone and exactly one key may
        // read true.
        m_Materials.m_Water.m_uFlags = key.m_uBit;
        for (const GX::MaterialFlagKey& other : GX::g_MaterialFlagKeys)
            EXPECT_EQ(Eval(std::string("GetMaterialProperties('Water').") + other.m_szKey),
                      &other == &key ? "true" : "false")
                << key.m_szKey << " / " << other.m_szKey;
    }
    // Index 0 is the material itself, and "Stone" accepts 0 to 2. An index outside gives no result
    // at all and no report; select('#', ...) shows this, as it counts results and so tells nothing
    // from nil.
    Check({
        {"GetMaterialProperties('Water').special, GetMaterialProperties('Glass').blend", "water glass"},
        {"GetMaterialProperties('Glass').transparent, GetMaterialProperties('Glass').shader", "true mesh-phong"},
        {"GetMaterialProperties('Stone', 1).opacity, GetMaterialProperties('Stone', 0).opacity", "50 100"},
        {"GetMaterialProperties('Stone').Diffuse, GetMaterialProperties('Stone').windtype", " none"},
        {"select('#', GetMaterialProperties('Stone', 3)), select('#', GetMaterialProperties('Stone', -1))", "0 0"},
        {"GetNumSubMaterials('Stone'), IsMultiMaterial('Stone'), IsMultiMaterial('Glass')", "3 true false"},
        {"GetMaterialProperties()", "nil", "GX::l_GetMaterialProperties: "},
    });
}

TEST_F(gxRendererLua, DepositionTableKeepsEntryZeroEmptyAndRefusesAnEmptyList)
{
    // The first name only fills the place of entry 0 and is not looked up: the material manager
    // would have answered 'placeholder' with its error material, yet the entry is expected to be
    // null.
    Check({{"UpdateDepositionMaterialLUT({'placeholder', 'Glass', 'Water'})", ""}});
    EXPECT_EQ(GX::DepositionMaterialLUT(),
              (std::vector<GX::Material*>{nullptr, &m_Materials.m_Glass, &m_Materials.m_Water}));
    Check({
        {"UpdateDepositionMaterialLUT({})", "nil", "GX::l_UpdateDepositionMaterialLUT: names.size() >= 1"},
        {"UpdateDepositionMaterialLUT(3)", "nil", "GX::l_UpdateDepositionMaterialLUT: "},
    });
    // The two refused calls left the earlier table of three as it was.
    EXPECT_EQ(GX::DepositionMaterialLUT().size(), 3u);
    Check({{"UpdateDepositionMaterialLUT({'placeholder'})", ""}});
    EXPECT_EQ(GX::DepositionMaterialLUT(), (std::vector<GX::Material*>{nullptr}));
}

TEST_F(gxRendererLua, DebugShapesCheckTheirArgumentsAndTheOffset)
{
    // A number sets only the height, a point sets all three coordinates, and anything else resets
    // the offset to zero. A spline needs four points, so three are refused.
    Check({
        {"DbgSetVectorOffset(25), DbgGetVectorOffset()", "nil (0, 0, 25)"},
        {"DbgSetVectorOffset(point(1, 2, 3)), DbgGetVectorOffset()", "nil (1, 2, 3)"},
        {"DbgSetVectorOffset('x'), DbgGetVectorOffset()", "nil (0, 0, 0)"},
        {"DbgAddSpline({point(0, 0), point(10, 0), point(20, 0)})", "nil", "GX::l_DbgAddSpline: spline.size() >= 4"},
        {"DbgAddVector()", "nil", "GX::l_DbgAddVector: "},
        {"DbgAddCircle(point(0, 0))", "nil", "GX::l_DbgAddCircle: "},
        {"DbgAddVector(point(100, 100, 0), 500, -1)", ""},
        {"DbgAddVector(point(100, 100, 0), point(5, 6))", ""},
    });
    // Only the two accepted calls have added a vector; the one without arguments left nothing
    // behind. The colour -1 is stored as its unsigned 32-bit pattern, 0xFFFFFFFF.
    const std::vector<GX::DbgVector> vectors = GX::DbgVectorsRenderable::Get().Snapshot();
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0].color, 0xFFFFFFFFu);
    Eval("DbgClearVectors()");
    EXPECT_TRUE(GX::DbgVectorsRenderable::Get().Snapshot().empty());
}

TEST_F(gxRendererLua, GraphsStackBelowEachOtherAndRefuseBadArguments)
{
    // Creating "fps" a second time takes up no further place: "load" sits one step of 160 below
    // it, at 150 + 160 = 310.
    Check({{"DSG.Create('fps'), DSG.Create('fps'), DSG.Create('load')", "nil nil"}});
    ASSERT_TRUE(GX::DebugGraph::Find(TAV::StrID("fps")) && GX::DebugGraph::Find(TAV::StrID("load")));
    EXPECT_EQ(GX::DebugGraph::Find(TAV::StrID("fps"))->y, 150);
    EXPECT_EQ(GX::DebugGraph::Find(TAV::StrID("load"))->y, 310);
    // The box has equal left and right edges, hence width 0. The refused calls afterwards must not
    // disturb the graph, which still holds the single value 5.
    Check({
        {"DSG.SetWindow('load', box(10, 20, 10, 60))", ""},
        {"DSG.PushValue('load', 5)", ""},
        {"DSG.Create()", "nil", "GX::l_DSG_Create: "},
        {"DSG.PushValue('load')", "nil", "GX::l_DSG_PushValue: "},
        {"DSG.SetColors('load', 1, 2)", "nil", "GX::l_DSG_SetColors: "},
    });
    // A width of 0 counts as 1, so the value has a slot to go to.
    const auto load = GX::DebugGraph::Find(TAV::StrID("load"));
    EXPECT_EQ(load->count, 1);
    EXPECT_EQ(load->y, 20);
    ASSERT_EQ(load->values.size(), 1u);
    EXPECT_EQ(load->values[0], 5.0f);
}

TEST_F(gxRendererLua, TheUnitLogKeepsDistantOrLateEntriesAndWrapsAt200)
{
    // A step of 1000 units is enough to keep an entry, and so is a gap of 5000 ms. With 999 units
    // and 100 ms neither holds, and the second entry is dropped.
    const struct {
        int32_t nStep;
        int32_t nLater;
        size_t uKept;
    } cases[] = {{999, 100, 1}, {1000, 100, 2}, {999, 5000, 2}};
    for (const auto& c : cases) {
        GX::UnitLog::Clear();
        GX::UnitLog::Log(m_pUnit, Point(0, 0), 1, 1000);
        GX::UnitLog::Log(m_pUnit, Point(c.nStep, 0), 2, 1000 + c.nLater);
        EXPECT_EQ(GX::UnitLog::Trail(m_pUnit).size(), c.uKept) << c.nStep << " units, " << c.nLater << " ms";
    }
    GX::UnitLog::Clear();
    // Steps of 1000 units make every entry count although the time stands still.
    for (int32_t i = 0; i < 250; ++i)
        GX::UnitLog::Log(m_pUnit, Point(i * 1000, 0), i, 1000);
    const std::vector<GX::UnitLog::Entry> trail = GX::UnitLog::Trail(m_pUnit);
    // The trail gives one entry fewer than the 200 it wraps at: of the values 0 to 249, those from
    // 51 to 249 remain, which is 199. The oldest comes first.
    ASSERT_EQ(trail.size(), 199u);
    EXPECT_EQ(trail.front().m_nValue, 51);
    EXPECT_EQ(trail.back().m_nValue, 249);
    EXPECT_TRUE(GX::UnitLog::Trail(m_pOther).empty());
}

TEST_F(gxRendererLua, LogUnitDrawAddsOneLiftedVectorPerStepColouredByTheLaterEntry)
{
    Check({
        {"LogUnit(unit, point(0, 0, 0), 7), LogUnitDraw(unit)", "nil"},
        {"LogUnit(unit)", "nil", "GX::l_LogUnit: "},
        {"LogUnitDraw()", "nil", "GX::l_LogUnitDraw: "},
    });
    EXPECT_TRUE(GX::DbgVectorsRenderable::Get().Snapshot().empty()) << "one entry draws nothing";
    // The step of 3000 units is long enough to be logged however little time has passed. As an
    // unsigned 32-bit value -16711936 is 0xFF00FF00, so the colour below can only come from this
    // entry and not from the 7 of the first. "other" has no trail and adds nothing.
    Check({{"LogUnit(unit, point(3000, 0, 0), -16711936), LogUnitDraw(unit), LogUnitDraw(other)", "nil nil"}});
    const std::vector<GX::DbgVector> vectors = GX::DbgVectorsRenderable::Get().Snapshot();
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_EQ(vectors[0].color, 0xFF00FF00u);
    // The vector holds the difference between the two logged positions, 3000 - 0.
    EXPECT_EQ(vectors[0].vector.x, 3000);
}

}  // namespace
