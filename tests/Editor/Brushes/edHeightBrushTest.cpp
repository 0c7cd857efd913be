// Tests of the change-height, set-height and smoothing brushes on a real terrain through the editor's slots: stamps accumulating up to the full change, the per-segment write against the whole-box one, lakes flooding lowered ground, the set-height target, clamping, the limit under walkable surfaces, undo, and smoothing's flat ground, camera region and tick rate.
#include "Editor/Brushes/edHeightBrush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Brushes/edSmoothBrush.h"
#include "Orb/World/ViewsLayout.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Platform/PlatformThread.h"
#include "Tav/Terminal/tmInput.h"
#include "support/CodeEntity.h"
#include "support/TerrainLuaFixture.h"
#include "support/WorldPools.h"

namespace {

// Runs the height and smoothing brushes on a 65 x 65 vertex terrain, 300 units between vertices,
// and compares heights, water and stroke weights with values worked out by hand. The fixture sets
// the brush ids and editor state, starts an editor, and hands out brushes by slot. A test calls
// Configure first, because the strokes work from the size, strength and change it stores, then
// BeginStroke, ContinueStroke and EndStroke, which yields the undo operation. A derived fixture
// adds a map with walkable floors for the height limit. The editor state and the script variables
// are shared by the brushes, so TearDown puts the variables back.
class HeightBrushes : public TerrainLuaFixture {
protected:
    void SetUp() override
    {
        TerrainLuaFixture::SetUp();
        MakeTerrain(65, 65);
        // The three ids must differ, since the state's brush type is matched against them: type 4
        // below makes change-height the current brush. They are in place before the editor
        // initialises and reads the state.
        EDIT::g_nEbtTerrainSetHeight.m_nValue = 3;
        EDIT::g_nEbtTerrainChangeHeight.m_nValue = 4;
        EDIT::g_nEbtTerrainSmoothHeight.m_nValue = 5;
        EDIT::g_nStateActive.m_nValue = 1;
        EDIT::g_nStateBrushType.m_nValue = 4;
        EDIT::g_fStrengthMultiplier.m_fValue = 1.0f;
        EDIT::g_nOperationExecuted.m_nValue = 0;
        // The hook the editor calls after writing its state back.
        ASSERT_EQ(luaL_dostring(L, "editor = { UpdateInterface = function() end }"), 0);
        m_pEditor = new EDIT::Editor;
        m_pEditor->Init();
        m_pEditor->ReloadFromState();
        ASSERT_TRUE(m_pEditor->AreBrushesCreated());
    }
    void TearDown() override
    {
        // The editor goes first, while the terrain and the script variables it works with still
        // exist; the base fixture is torn down last.
        m_pEditor->Done();
        m_pEditor.Reset();
        // These variables are globals that outlive the fixture, so a value left here would carry
        // over into the next test.
        for (ORB::LuaInt* p : {&EDIT::g_nEbtTerrainSetHeight, &EDIT::g_nEbtTerrainChangeHeight,
                               &EDIT::g_nEbtTerrainSmoothHeight, &EDIT::g_nStateActive, &EDIT::g_nStateBrushType,
                               &EDIT::g_nOperationExecuted})
            p->m_nValue = 0;
        EDIT::g_fStrengthMultiplier.m_fValue = 0.0f;
        EDIT::g_fPassabilityThreshold.m_fValue = 0.0f;
        EDIT::g_nClearsForcedPassability.m_nValue = 0;
        // The smoothing test points this at a layout on its own stack, which has ended by the time
        // TearDown runs.
        ORB::g_pViewsLayout = nullptr;
        // Drops the Control key that the set-height test pushes, so that later tests start with no
        // key held.
        TAV::Terminal::ClearKeysPressed();
        TerrainLuaFixture::TearDown();
    }

    // The brush size (outer radius; the inner is half of it), strength and height change.
    void Configure(int32_t nSize, int32_t nStrength, float fMultiplier, int32_t nHeightChange = 0)
    {
        // A stamp's weight at a vertex is strength times multiplier times the falloff, which is 1
        // up to the inner radius and drops linearly to 0 at the outer one. Strength 1 and
        // multiplier 0.5 thus add 0.5 at the centre.
        EDIT::EditorState& s = m_pEditor->GetState();
        s.m_nBrushSize = nSize;
        // Integer half: a size of 1200 gives an inner radius of 600.
        s.m_nBrushRadius = nSize / 2;
        s.m_nStrength = nStrength;
        s.m_nHeightChange = nHeightChange;
        EDIT::g_fStrengthMultiplier.m_fValue = fMultiplier;
    }
    // Checks the concrete type with dynamic_cast, so a slot wired to another kind of brush is
    // reported as a test failure.
    template <class T>
    T& Brush(int nSlot)
    {
        auto* p = dynamic_cast<T*>(m_pEditor->GetBrush(nSlot));
        EXPECT_NE(p, nullptr);
        return *p;
    }
    EDIT::ChangeHeightBrush& Change() { return Brush<EDIT::ChangeHeightBrush>(EDIT::kSlotChangeHeight); }
    EDIT::SetHeightBrush& Set() { return Brush<EDIT::SetHeightBrush>(EDIT::kSlotSetHeight); }
    EDIT::SmoothHeightBrush& Smooth() { return Brush<EDIT::SmoothHeightBrush>(EDIT::kSlotSmoothHeight); }
    // Takes a copy of the whole map, row by row, so that a later stroke can be compared with the
    // state from before it.
    std::vector<uint16_t> Heights()
    {
        return std::vector<uint16_t>(T().m_pHeightMap, T().m_pHeightMap + size_t(T().GetHMapWidth()) * T().GetHMapHeight());
    }
    // The water map has its own, coarser size: one water cell spans two height vertices, so
    // Water(11, 7) lies at Height(22, 14).
    std::vector<uint16_t> Waters()
    {
        return std::vector<uint16_t>(T().m_pWaterHeightMap,
                                     T().m_pWaterHeightMap + size_t(T().GetWMapWidth()) * T().GetWMapHeight());
    }
    // The weight the current stroke has built up at a height vertex, from 0 to 1. The array is
    // laid out like the height map, hence its width as the row length.
    float Weight(int x, int y) { return m_pEditor->m_VertexWeights[size_t(y) * T().GetHMapWidth() + x]; }

    TAV::RefPtr<EDIT::Editor> m_pEditor;
};

TEST_F(HeightBrushes, ChangeHeightStampsAddUpToTheFullChangeAndNoFurther)
{
    FillHeight(1000);
    Configure(1200, 1, 0.5f, 300);
    EDIT::ChangeHeightBrush& brush = Change();
    // 6000 / 300 = 20, so the stroke is centred exactly on vertex (20, 20).
    const TAV::Point at(6000, 6000);
    brush.BeginStroke(at);
    EXPECT_EQ(Height(20, 20), 1150) << "one stamp adds half the change";
    EXPECT_EQ(EDIT::g_nOperationExecuted.m_nValue, 1);
    brush.ContinueStroke(at);
    EXPECT_EQ(Height(20, 20), 1300);
    EXPECT_EQ(Height(21, 20), 1300) << "300 away, within the inner radius of 600";
    EXPECT_EQ(Height(23, 20), 1150) << "900 away, at half weight: a quarter per stamp";
    // Seven stamps have now landed. At (23, 20) they would sum to 7 x 0.25 = 1.75, but the weight
    // stops at 1, so the height ends at 1000 + 300 and not beyond.
    for (int i = 0; i < 5; ++i)
        brush.ContinueStroke(at);
    EXPECT_EQ(Height(20, 20), 1300);
    EXPECT_EQ(Height(23, 20), 1300);
    EXPECT_EQ(Height(25, 20), 1000) << "beyond the outer radius";

    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.EndStroke(at, pOp);
    ASSERT_TRUE(pOp);
    pOp->Undo(m_pRealm.get());
    // The whole map is compared, so a vertex the undo missed at the edge of the stroke would show
    // as well.
    EXPECT_EQ(Heights(), std::vector<uint16_t>(Heights().size(), 1000));

    // The next stroke starts from weight 0 where this one left 1.
    brush.BeginStroke(at);
    EXPECT_EQ(Height(20, 20), 1150);
    // 900 away the falloff is (1200 - 900) / (1200 - 600) = 0.5, times 0.5 of strength gives 0.25.
    // A weight left from the first stroke would make this 1.
    EXPECT_EQ(Weight(23, 20), 0.25f);
}

TEST_F(HeightBrushes, ALongDragWritesWhatRewritingTheWholeStrokeBoxWouldGive)
{
    // Uneven ground, so that a vertex written from the wrong saved height would show.
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
            Height(x, y) = uint16_t(1000 + (x * 37 + y * 91) % 500);
    const std::vector<uint16_t> saved = Heights();
    Configure(1500, 1, 0.3f, 700);
    EDIT::ChangeHeightBrush& brush = Change();
    // The drag runs from (600, 600) to (18600, 17600) in steps of about 124 units, far less than
    // the radius, so a vertex is stamped many times and passes through many segments.
    brush.BeginStroke(TAV::Point(600, 600));
    for (int i = 1; i <= 200; ++i)
        brush.ContinueStroke(TAV::Point(600 + i * 90, 600 + i * 85));
    // The whole-box form: every vertex of the stroke box from its saved height and final weight.
    std::vector<uint16_t> expected = saved;
    const TAV::Box& box = brush.GetStrokeBox();
    // The box can reach past the map's edge, so vertex indices are clipped to 0..64. A vertex in
    // the box that the stroke did not touch has weight 0, and the formula returns its saved
    // height.
    for (int y = std::max(box.min.y / 300, 0); y <= std::min(box.max.y / 300, 64); ++y)
        for (int x = std::max(box.min.x / 300, 0); x <= std::min(box.max.x / 300, 64); ++x) {
            const size_t i = size_t(y) * 65 + x;
            // The change is applied to the saved height, not to the current one, so repeated
            // stamps don't compound: saved 1000 at weight 1 gives 1700 however many stamps it
            // took. The cast truncates, and the clamp keeps 64999 as the top.
            expected[i] = uint16_t(std::clamp(int32_t(700.0f * Weight(x, y) + float(saved[i])), 0, 64999));
        }
    EXPECT_EQ(Heights(), expected);
    // Guards against passing because the stroke wrote nothing and the weights stayed 0.
    EXPECT_NE(Heights(), saved);
}

TEST_F(HeightBrushes, LoweredGroundBesideALakeFillsWithItsWaterAndRaisedGroundLeavesIt)
{
    for (int nChange : {-2000, 2000}) {
        SCOPED_TRACE(nChange);
        // The terrain is replaced for each change, so the brushes have to be attached again before
        // the next stroke.
        MakeTerrain(65, 65);
        m_pEditor->AttachBrushes(nullptr);
        FillHeight(2000);
        // A basin at height 0 in ground at 2000, with water at level 1000 over the same area:
        // water cells 5..10 cover height vertices 10..20.
        for (int y = 10; y <= 20; ++y)
            for (int x = 10; x <= 20; ++x)
                Height(x, y) = 0;
        for (int y = 5; y <= 10; ++y)
            for (int x = 5; x <= 10; ++x)
                Water(x, y) = 1000;
        const std::vector<uint16_t> waterBefore = Waters();
        Configure(1500, 1, 1.0f, nChange);
        EDIT::ChangeHeightBrush& brush = Change();
        // The centre is vertex (22, 15), just east of the lake. With multiplier 1 a single stamp
        // applies the full change within 750 units, which takes in part of the lake bed too.
        brush.BeginStroke(TAV::Point(6600, 4500));
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.EndStroke(TAV::Point(6600, 4500), pOp);
        ASSERT_TRUE(pOp);
        if (nChange < 0) {
            EXPECT_EQ(Height(22, 14), 0);
            EXPECT_EQ(Water(11, 7), 1000);
            // This cell lies at vertex (24, 14), about 670 units from the centre, so its ground
            // also drops to 0, below the level of 1000. Cell (14, 7) lies at vertex (28, 14),
            // beyond the outer radius.
            EXPECT_EQ(Water(12, 7), 1000);
            EXPECT_EQ(Water(14, 7), 0) << "ground still above the level";
        } else {
            // Even where the raised bed now stands at 2000, above the water's 1000, the water map
            // keeps its values.
            EXPECT_EQ(Waters(), waterBefore);
        }
        pOp->Undo(m_pRealm.get());
        EXPECT_EQ(Waters(), waterBefore);
    }
}

// Sums are formed wider than the 16-bit map: 60000 + 70000 would wrap round if stored without the
// clamp. Vertex (0, 0) is about 424 units from the centre, inside the inner radius of 450, so it
// gets the full change.
TEST_F(HeightBrushes, HeightsStayOnTheMapAndWithinTheirRange)
{
    struct Case {
        const char* szWhat;
        uint16_t uGround;
        int32_t nChange;
        uint16_t uExpected;
    };
    const Case cases[] = {
        {"raised past the top", 60000, 70000, 64999},
        {"lowered past the bottom", 500, -70000, 0},
    };
    for (const Case& c : cases) {
        FillHeight(c.uGround);
        Configure(900, 1, 1.0f, c.nChange);
        EDIT::ChangeHeightBrush& brush = Change();
        // Centred off the map's corner: only the vertices inside change.
        brush.BeginStroke(TAV::Point(-300, -300));
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.EndStroke(TAV::Point(-300, -300), pOp);
        EXPECT_EQ(Height(0, 0), c.uExpected) << c.szWhat;
        EXPECT_EQ(Height(5, 5), c.uGround) << c.szWhat;
    }
}

// Ground at 1000 under one walkable object: a floor at 2000 over (0..3000, 0..3000) and a floor at
// height 0 over (9000..12000, 0..3000).
class HeightBrushesUnderFloors : public HeightBrushes {
protected:
    void SetUp() override
    {
        HeightBrushes::SetUp();
        // The pools must exist before the object is allocated from them below.
        TEST::CreateWorldPools();
        // 19200 is 64 cells of 300 units, the extent of the terrain.
        m_pMap = std::make_unique<ORB::CMap>(TAV::Point(19200, 19200, TAV::nInvalidZ));
        m_pRealm->m_pMap = m_pMap.get();
        m_pRealm->m_surfaceCache.Clear();
        ORB::ClassRecord* pClass = TEST::RegisterClass("Floors", 0, ORB::efWalkable | ORB::efVisible);
        // Two triangles sharing a diagonal make each 3000 x 3000 floor. The object stands at the
        // origin, so the entity's coordinates are also world coordinates.
        for (const auto& [x, z] : {std::pair{0, 2000}, std::pair{9000, 0}}) {
            m_entity.AddWalkTriangle({x, 0, z}, {x + 3000, 0, z}, {x + 3000, 3000, z}, 20000);
            m_entity.AddWalkTriangle({x, 0, z}, {x + 3000, 3000, z}, {x, 3000, z}, 20000);
        }
        pClass->m_pEntity = m_entity.Get();
        new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, TAV::Point(0, 0, 0));
        // Set up once the object is in the world, so that the update can find its floors.
        ORB::WalkableSurfaces::Init(m_pRealm.get());
        ORB::WalkableSurfaces::Update();
        FillHeight(1000);
    }
    void TearDown() override
    {
        EDIT::g_nLimitsToWalkables.m_nValue = 0;
        // The surfaces are shut down while the map still exists, then the realm lets go of the map
        // before it is freed. The pools that hold the object go last.
        ORB::WalkableSurfaces::Done();
        m_pRealm->m_pMap = nullptr;
        m_pMap.reset();
        HeightBrushes::TearDown();
        TEST::DestroyWorld();
    }

    std::unique_ptr<ORB::CMap> m_pMap;
    TEST::CodeEntity m_entity{"Floors"};
};

TEST_F(HeightBrushesUnderFloors, RaisedGroundStaysUnderAWalkableSurfaceWhenTheLimitIsOn)
{
    struct Case {
        int32_t nLimit;
        int x, y;
        uint16_t uExpected;
    };
    const Case cases[] = {
        {1, 5, 5, 1999},   // under the floor at 2000: one below it
        {1, 14, 5, 4000},  // beside it: the full change
        {1, 35, 5, 4000},  // under the floor at height 0: no limit
        {0, 5, 5, 4000},   // the limit off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.nLimit << " at " << c.x << ", " << c.y);
        // The strokes are not undone, so the ground is reset for each case.
        FillHeight(1000);
        EDIT::g_nLimitsToWalkables.m_nValue = c.nLimit;
        // The inner radius is 3000 and the multiplier 1, so one stamp adds the full 3000 at the
        // centre: 1000 becomes 4000 unless the limit holds it back.
        Configure(6000, 1, 1.0f, 3000);
        const TAV::Point at(c.x * 300, c.y * 300);
        EDIT::ChangeHeightBrush& brush = Change();
        brush.BeginStroke(at);
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.EndStroke(at, pOp);
        EXPECT_EQ(Height(c.x, c.y), c.uExpected);
    }
}

TEST_F(HeightBrushes, AHeightStrokeClearsForcedPassabilityWhereItsMaskPassedTheThreshold)
{
    ORB::PassGrid& pass = *T().GetForcePassMap();
    ORB::PassGrid& impass = *T().GetForceImpassMap();
    // Cells of 75 units: (80, 80) lies under the stroke's centre, (93, 80) 975 units away, where
    // the weight is 0.375.
    pass.Set(80, 80, true);
    impass.Set(80, 81, true);
    pass.Set(93, 80, true);
    EDIT::g_nClearsForcedPassability.m_nValue = 1;
    EDIT::g_fPassabilityThreshold.m_fValue = 0.5f;
    Configure(1200, 1, 0.6f, 300);
    EDIT::ChangeHeightBrush& brush = Change();
    brush.BeginStroke(TAV::Point(6000, 6000));
    EXPECT_FALSE(pass.Get(80, 80));
    EXPECT_FALSE(impass.Get(80, 81));
    EXPECT_TRUE(pass.Get(93, 80)) << "0.6 x 0.375 stays below the threshold";
    // The cell's own weight is the full 1.0, although the strength tested against the threshold is
    // 0.6 here.
    EXPECT_EQ(m_pEditor->m_PassWeights[size_t(80) * T().GetPMapWidth() + 80], 1.0f);
}

TEST_F(HeightBrushes, SetHeightPullsTowardTheGroundWhereTheStrokeBegan)
{
    Height(10, 10) = 1200;
    // The change of 77 is a decoy: starting the stroke replaces it with the ground height of 1200.
    // Strength 2 x 0.5 makes one step reach the full weight.
    Configure(800, 2, 0.5f, 77);
    EDIT::SetHeightBrush& brush = Set();
    const TAV::Point at(3000, 3000);
    brush.BeginStroke(at);
    EXPECT_EQ(brush.GetTarget(), 1200);
    EXPECT_EQ(m_pEditor->GetState().m_nHeightChange, 1200);
    EXPECT_EQ(Height(11, 10), 0) << "a click changes nothing";
    brush.ContinueStroke(at);
    // (12, 10) is 600 from the stroke: inner 400, outer 800, so weight 0.5.
    EXPECT_FLOAT_EQ(Weight(12, 10), 0.5f);
    // Half way from 0 to the target of 1200. Vertex (11, 10), 300 away and within the inner
    // radius, goes the whole way.
    EXPECT_EQ(Height(12, 10), 600);
    EXPECT_EQ(Height(11, 10), 1200);
    EXPECT_EQ(Height(20, 10), 0);
}

TEST_F(HeightBrushes, SetHeightWithControlHeldTakesTheConfiguredHeightByItsLowBits)
{
    // The event is pushed and drained on this thread before the stroke begins, so that Control
    // counts as held when the target is chosen. 0x11 is the Windows code for that key.
    TAV::Terminal::SetScriptThread(PLAT::GetCurrentThreadId());
    TAV::Terminal::KeyData key{};
    key.m_nAction = 2;
    key.m_nVKey = 0x11;
    ASSERT_TRUE(TAV::Terminal::PushKeyEvent(key));
    TAV::Terminal::DrainInput();
    Configure(800, 2, 0.5f, 70000);
    EDIT::SetHeightBrush& brush = Set();
    brush.BeginStroke(TAV::Point(3000, 3000));
    // The target is 16 bits wide: 70000 - 65536 = 4464. The state keeps the full 70000.
    EXPECT_EQ(brush.GetTarget(), 4464);
    EXPECT_EQ(m_pEditor->GetState().m_nHeightChange, 70000);
}

TEST_F(HeightBrushes, SmoothingKeepsFlatGroundAndLowersABump)
{
    ORB::ViewsLayout views;
    ORB::g_pViewsLayout = &views;
    views.SetViewCount(1);
    views.SetControllerType(0, ORB::kControllerFlying);
    ASSERT_NE(views.GetCurrentCamera(), nullptr);
    // Smoothing needs a current camera, as the next test shows; the view is set before the first
    // stroke asks for targets.
    GX::LookAt(TAV::Vec3f{0, 0, 50}, TAV::Vec3f{10, 0, 50}, TAV::Vec3f{0, 0, 1}, *views.GetCurrentCamera()->GetView());

    // A height whose float-weighted mean would come out just below it.
    FillHeight(39);
    Height(40, 40) = 5000;
    Configure(1500, 1, 0.05f);
    EDIT::SmoothHeightBrush& brush = Smooth();
    brush.BeginStroke(TAV::Point(3000, 3000));
    brush.ContinueStroke(TAV::Point(3000, 3000));
    EXPECT_EQ(Heights(), [] {
        std::vector<uint16_t> h(65 * 65, 39);
        h[40 * 65 + 40] = 5000;
        return h;
    }()) << "flat ground keeps its height";
    EXPECT_EQ(brush.GetTargets()[64 * 65 + 10], EDIT::SmoothHeightBrush::kNoTarget) << "the last row has no target";

    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.EndStroke(TAV::Point(3000, 3000), pOp);
    // The first stroke changed no height, so the target it worked out for the bump is still the
    // one the second stroke should reach.
    const uint16_t uTarget = brush.GetTargets()[40 * 65 + 40];
    brush.BeginStroke(TAV::Point(12000, 12000));
    brush.ContinueStroke(TAV::Point(12000, 12000));
    // Two steps of half the stamp weight reach the target in the inner radius.
    EXPECT_LT(uTarget, 5000);
    EXPECT_EQ(Height(40, 40), uTarget);
}

TEST_F(HeightBrushes, SmoothingWithoutACameraChangesNothing)
{
    Height(40, 40) = 5000;
    // With full strength, a single step would visibly lower the bump if a target existed.
    Configure(1500, 1, 1.0f);
    EDIT::SmoothHeightBrush& brush = Smooth();
    brush.BeginStroke(TAV::Point(12000, 12000));
    EXPECT_EQ(Height(40, 40), 5000);
}

TEST_F(HeightBrushes, HoldingTheSmoothingButtonForASecondRunsAtMost33Steps)
{
    ORB::g_pGameSession->SetClocks(0, 0, 0);
    // Each step adds a thousandth at the centre, far from the cap.
    Configure(1500, 1, 0.0001f);
    EDIT::SmoothHeightBrush& brush = Smooth();
    // Starts the step timer at the same zero as the session clock.
    brush.m_nLastTick = 0;
    brush.BeginStroke(TAV::Point(3000, 3000));
    for (int32_t t = 1; t <= 1000; ++t) {
        ORB::g_pGameSession->SetClocks(t, 0, 0);
        brush.Tick(TAV::Point(3000, 3000));
    }
    // The weight counts the steps: 33 steps leave about 0.033. Rounding absorbs the error of
    // summing small floats. At most 33 steps in 1000 calls a millisecond apart means about 30 ms
    // between steps, and the lower bound catches a timer that runs too slowly.
    const int nSteps = int(std::lround(Weight(10, 10) / 0.001f));
    EXPECT_LE(nSteps, 33);
    EXPECT_GE(nSteps, 32);
}

TEST(SmoothingRegion, ACameraAtTheOriginLookingAlongXCoversTheDocumentedBand)
{
    struct Case {
        float fHeight;
        EDIT::VertexRegion expected;
    };
    // Each region is a square: 63000 on a side for the first case and 126000 for the second. Along
    // y it reaches twice as far to the negative side as to the positive one.
    const Case cases[] = {
        {50.0f, {-31510, -42000, 31490, 21000}},
        // 250 m up: twice the reach.
        {250.0f, {-63021, -84000, 62979, 42000}},
    };
    for (const Case& c : cases) {
        const EDIT::VertexRegion r = EDIT::SmoothingRegion(TAV::Vec3f{0, 0, c.fHeight}, TAV::Vec3f{1, 0, 0});
        EXPECT_EQ(r.x0, c.expected.x0) << c.fHeight;
        EXPECT_EQ(r.y0, c.expected.y0) << c.fHeight;
        EXPECT_EQ(r.x1, c.expected.x1) << c.fHeight;
        EXPECT_EQ(r.y1, c.expected.y1) << c.fHeight;
    }
}

}  // namespace
