// Tests of the terrain scene: construction, the per-frame update from dirty boxes and requests, patch water levels, the normal map, water visibility and the per-patch collection of map objects.
#include "Gx/Terrain/gxTerrainScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Terrain/gxTerrainBaking.h"
#include "Gx/Terrain/gxTerrainPatchGeometry.h"
#include "Gx/Terrain/gxTerrainQuadTree.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "TerrainGridFixture.h"
#include "support/ObjectFactoryScope.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldFixture.h"

namespace {

using TEST::GridTerrain;
using TEST::ScopedInt;

// The drawing side, recording what the scene asks of it.
struct RecordedWorld : GX::ITerrainWorldRenderer {
    void ReloadTypeTextures() override { m_Calls.push_back("reload"); }
    void ApplyLayerMaskBox(const TAV::Box& box) override { m_Layers.push_back(box); }
    void DropPatchGeometry(const TAV::Box& box) override { m_Drops.push_back(box); }
    void RebuildWaterGeometry(const TAV::Box& box) override { m_Water.push_back(box); }
    void PrepareBaking() override { m_Calls.push_back("prepare"); }
    void ReleaseBaking() override { m_Calls.push_back("release"); }
    // Answers a loss once and clears it in the same step, so one lost target leads to one new
    // bake.
    bool TakeBakeTargetLost() override { return std::exchange(m_bLost, false); }
    void StartBake(const TAV::Box& box) override { m_Bakes.push_back(box); }
    // As the terrain renderer does: what it baked quickly comes back as a type change.
    void CommitStrokeRegion() override
    {
        // The call is always recorded; the type change follows only when a test has set
        // m_pCommitTerrain. It marks the terrain dirty while the scene's update is still running.
        m_Calls.push_back("commit");
        if (m_pCommitTerrain)
            m_pCommitTerrain->InvalidateType(m_CommitBox);
    }
    void RebuildExplorationFog() override { m_Calls.push_back("fog"); }
    void RecreateLOD() override { m_Calls.push_back("lod"); }
    std::vector<std::string> m_Calls;
    std::vector<TAV::Box> m_Layers, m_Drops, m_Water, m_Bakes;
    bool m_bLost = false;
    ORB::Terrain* m_pCommitTerrain = nullptr;
    TAV::Box m_CommitBox;
};

// Points at the recorder made last but does not own it. The scene holds the object, so the pointer
// may be used only while that scene lives.
RecordedWorld* g_pLastWorld = nullptr;

// Has the signature of the scene's creation hook. The raw pointer is saved before ownership moves
// to the scene, because the scene offers these tests no other way to the recorder.
std::unique_ptr<GX::ITerrainWorldRenderer> MakeRecordedWorld(ORB::Terrain*, GX::TerrainQuadTree*)
{
    auto p = std::make_unique<RecordedWorld>();
    g_pLastWorld = p.get();
    return p;
}

// A box without a height range: both z values are nInvalidZ, which makes HasZ answer false.
TAV::Box Box2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return TAV::Box({x0, y0, TAV::nInvalidZ}, {x1, y1, TAV::nInvalidZ});
}

// Fixture for scenes without map objects. The creation hook must be in place before a scene is
// constructed, as the constructor already makes and calls the drawing side.
class TerrainSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GX::g_pRenderDevice = &m_Device;
        GX::TerrainScene::s_pfnCreateWorldRenderer = &MakeRecordedWorld;
    }
    void TearDown() override
    {
        // The hook is static and would carry over into other tests. While it is null, a scene uses
        // its own patch geometry.
        GX::TerrainScene::s_pfnCreateWorldRenderer = nullptr;
        GX::g_pRenderDevice = nullptr;
    }
    // The recorded calls whose text begins with sz, in the order they were made.
    std::vector<std::string> CallsStartingWith(const char* sz) const
    {
        std::vector<std::string> out;
        for (const std::string& s : m_Device.Calls())
            if (s.rfind(sz, 0) == 0)
                out.push_back(s);
        return out;
    }
    TEST::RecordingRenderDevice m_Device;
};

// The constructor loads the type textures before it prepares baking. The dirty box raised before
// construction must survive until Update, because no map was passed.
TEST_F(TerrainSceneTest, ConstructionOrderAndTheCurrentScene)
{
    GridTerrain terrain(129, 129);
    terrain->InvalidateType(Box2D(0, 0, 600, 600));
    {
        // The inner block ends the scene's life, so that the cleared global pointer and the
        // released texture can be checked after it.
        GX::TerrainScene scene(terrain.Get(), nullptr);
        EXPECT_EQ(GX::g_pTerrainScene, &scene);
        RecordedWorld& world = *g_pLastWorld;
        EXPECT_EQ(world.m_Calls, (std::vector<std::string>{"reload", "prepare"}));
        // Without a map the dirty boxes wait for the first update.
        EXPECT_TRUE(world.m_Layers.empty());
        scene.Update(0);
        EXPECT_EQ(world.m_Layers.size(), 1u);
        EXPECT_EQ(CallsStartingWith("CreateTexture"), (std::vector<std::string>{"CreateTexture(128, 128, 3, 3, 2048)"}));
        // A type remap change asks for a refresh; consuming it reloads the type textures once.
        GX::g_pTerrainScene->MarkTypeRemapChanged();
        // Called twice on purpose: the first call takes the request and the second finds none.
        // With the load made by the constructor that adds up to two reloads.
        scene.ConsumeRendererRefresh();
        scene.ConsumeRendererRefresh();
        EXPECT_EQ(std::count(world.m_Calls.begin(), world.m_Calls.end(), "reload"), 2);
    }
    EXPECT_EQ(GX::g_pTerrainScene, nullptr);
    EXPECT_EQ(CallsStartingWith("ReleaseResource").size(), 1u);  // the normal map
}

// On flat ground the normal points straight up. The two sideways bytes are (1 - 0) * 127 = 127,
// the upward byte is (1 + 1) * 127 = 254 and the top byte is 0xFF for dry, which gives 0xFF7F7FFE.
TEST_F(TerrainSceneTest, NormalMapOfAFlatDryTerrain)
{
    GridTerrain terrain(513, 513, 1000, 0);
    GX::TerrainScene scene(terrain.Get(), nullptr);
    EXPECT_EQ(scene.GetNormalMapWidth(), 512);
    // The levels go from 512 texels down to 32, which makes five; a 128 texel map reaches 32 after
    // three.
    EXPECT_EQ(scene.GetNormalMapLevels(), 5);
    scene.Update(0);  // the first update refreshes the whole map
    const auto* pTexture = m_Device.Find(scene.GetNormalMap());
    ASSERT_NE(pTexture, nullptr);
    ASSERT_EQ(pTexture->m_Levels.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        const std::vector<uint8_t>& level = pTexture->m_Levels[k];
        ASSERT_EQ(level.size(), size_t(512 >> k) * size_t(512 >> k) * 4u);
        for (size_t i = 0; i < level.size(); i += 4) {
            uint32_t v;
            // Copied out of the byte array, since reading it through a uint32_t pointer would
            // break the aliasing rules.
            std::memcpy(&v, &level[i], 4);
            ASSERT_EQ(v, 0xFF7F7FFEu) << "level " << k << " texel " << i / 4;
        }
    }
}

// The ground lies at 1000. Water at 999 leaves it dry, while water at 1000 already clears the top
// byte, so the comparison is strict. The normal bytes stay the same in all three cases.
TEST_F(TerrainSceneTest, NormalMapDryMaskAtTheWaterLine)
{
    const struct {
        uint16_t uWater;
        uint32_t uTexel;
    } cases[] = {{999, 0xFF7F7FFEu}, {1000, 0x007F7FFEu}, {1001, 0x007F7FFEu}};  // at the surface: not dry
    for (const auto& c : cases) {
        GridTerrain terrain(33, 33, 1000, c.uWater);
        GX::TerrainScene scene(terrain.Get(), nullptr);
        scene.Update(0);
        // With one water level everywhere, averaging down the mips must not change the mask, so
        // every texel on every level is compared with the same value.
        for (size_t k = 0; k < size_t(scene.GetNormalMapLevels()); ++k)
            for (uint32_t v : scene.GetNormalTexels(int32_t(k)))
                ASSERT_EQ(v, c.uTexel) << "water " << c.uWater << " level " << k;
    }
}

TEST_F(TerrainSceneTest, NormalMapSlopesWaterAndMips)
{
    GridTerrain terrain(129, 129, 1000, 0);
    for (int32_t y = 0; y < 129; ++y)
        for (int32_t x = 0; x < 129; ++x)
            terrain.H(x, y) = uint16_t(1000 + 30 * x);  // rises 30 units per vertex along x
    // The water reaches to y = 6000, about row 20. The slope is sampled at row 64, well clear of
    // it, so the same map gives both a dry and a wet texel.
    terrain.SetWater(0, 0, 38400, 6000, 2000);  // the first rows lie under water
    GX::TerrainScene scene(terrain.Get(), nullptr);
    scene.Update(0);
    const uint32_t v = scene.GetNormalTexels(0)[size_t(64) * 128 + 64];
    // gx = (2 * 60 + 60 + 60) * 0.01 / 4 = 0.6: the normal leans towards -x.
    const float n = 1.0f / std::sqrt(0.36f + 36.0f);
    EXPECT_EQ(v >> 24, 0xFFu);
    EXPECT_EQ((v >> 16) & 0xFF, uint32_t(int32_t((1.0f - 0.6f * n) * 127.0f)));
    EXPECT_EQ((v >> 8) & 0xFF, 127u);
    EXPECT_EQ(v & 0xFF, uint32_t(int32_t((1.0f + 6.0f * n) * 127.0f)));
    // Texel 1 is row 0, column 1: ground at 1030 under water at 2000.
    EXPECT_EQ(scene.GetNormalTexels(0)[1] >> 24, 0u);  // under water: not dry
    // A mip texel of four equal normals keeps the normal (within a step of rounding).
    const uint32_t m = scene.GetNormalTexels(1)[size_t(32) * 64 + 32];
    EXPECT_EQ(m >> 24, 0xFFu);
    EXPECT_NEAR(double((m >> 16) & 0xFF), double((v >> 16) & 0xFF), 1.0);
    EXPECT_NEAR(double(m & 0xFF), double(v & 0xFF), 1.0);
}

// Raises four by four vertices inside one patch and follows the change through dropped geometry,
// quad tree, water levels and normal map. None of these may reach beyond the patch.
TEST_F(TerrainSceneTest, HeightChangeInOnePatchTouchesOnlyThatPatch)
{
    GridTerrain terrain(129, 129, 1000, 500);
    GX::TerrainScene scene(terrain.Get(), nullptr);
    scene.Update(0);
    RecordedWorld& world = *g_pLastWorld;
    // The first update refreshes the whole map; its drops and calls are thrown away so that only
    // the effect of the change is counted.
    world.m_Drops.clear();
    m_Device.ClearCalls();
    GX::TerrainQuadTree& tree = *scene.GetQuadTree();
    std::vector<float> before;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
        before.push_back(tree.GetNode(i).m_fMax);

    // Patch (2, 1): vertices 32-48 x 16-32; sink its middle under a new pond.
    for (int32_t y = 22; y < 26; ++y)
        for (int32_t x = 38; x < 42; ++x)
            terrain.H(x, y) = 3000;
    terrain.SetWater(38 * 300, 22 * 300, 42 * 300, 26 * 300, 3500);
    // The upper edge is exclusive, so it lies one unit past the last changed vertex at 41.
    // Vertices 38 to 41 become the four texels in the expected lock.
    const TAV::Box box = Box2D(38 * 300, 22 * 300, 41 * 300 + 1, 25 * 300 + 1);
    terrain->InvalidateHeight(box);
    scene.Update(0);

    ASSERT_EQ(world.m_Drops.size(), 1u);
    EXPECT_EQ(world.m_Drops[0], box);
    int32_t nChangedLeaves = 0;
    // Eight by eight patches give 1 + 4 + 16 + 64 = 85 nodes with the leaves at the end, so the
    // loop starts at 21. The nodes above the changed leaf are left out because their maximum may
    // change as well.
    for (int32_t i = 85 - 64; i < tree.GetNodeCount(); ++i)
        nChangedLeaves += tree.GetNode(i).m_fMax != before[size_t(i)];
    EXPECT_EQ(nChangedLeaves, 1);
    // Water at 500 lies under ground at 1000 in the other patches, which therefore report 0; only
    // the pond stands above its ground.
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            EXPECT_EQ(scene.GetPatchWaterLevel(c, r) != 0, c == 2 && r == 1) << c << "," << r;
    // The normal map is locked over the changed texels only, on every level.
    const auto locks = CallsStartingWith("LockTexture");
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_EQ(locks[0], "LockTexture(" + std::to_string(scene.GetNormalMap()) + ", 0, 0, 38, 22, 4, 4, 2)");
}

// Uses the real patch geometry, so buffer uploads can be counted as locks on the recording device.
TEST_F(TerrainSceneTest, HeightChangeReuploadsOnlyThatPatchsGeometry)
{
    GX::TerrainScene::s_pfnCreateWorldRenderer = nullptr;  // the scene's own patch geometry
    GridTerrain terrain(129, 129, 1000, 500);
    GX::TerrainScene scene(terrain.Get(), nullptr);
    // The view position is in metres. Patch (2, 1) spans 96 to 144 m by 48 to 96 m, so (100, 72)
    // lies inside it and its near buffer must exist for the test to mean anything.
    scene.PrepareFrame(0, 100.0f, 72.0f);
    ASSERT_NE(GX::GetNearPatchBuffer(2, 1), -1);
    std::vector<uint8_t> pyramid;
    // Copies the finest pyramid level, 32 x 32 cells or 4 x 4 for each patch. Patch (2, 1)
    // therefore owns columns 8 to 11 and rows 4 to 7.
    auto readPyramid = [&] {
        std::vector<uint8_t> out;
        for (int32_t r = 0; r < 32; ++r)
            for (int32_t c = 0; c < 32; ++c)
                out.push_back(scene.GetQuadTree()->GetPyramidCell(0, c, r));
        return out;
    };
    pyramid = readPyramid();
    m_Device.ClearCalls();

    for (int32_t y = 22; y < 26; ++y)
        for (int32_t x = 38; x < 42; ++x)
            terrain.H(x, y) = 200;  // under the water at 500
    terrain->InvalidateHeight(Box2D(38 * 300, 22 * 300, 41 * 300 + 1, 25 * 300 + 1));
    scene.PrepareFrame(0, 100.0f, 72.0f);
    // One near buffer and the three coarse blocks (2, 4 and 8 patches) holding the patch.
    EXPECT_EQ(CallsStartingWith("LockBuffer").size(), 4u);
    EXPECT_EQ(CallsStartingWith("LockTexture").size(), 3u);
    const std::vector<uint8_t> after = readPyramid();
    for (int32_t r = 0; r < 32; ++r)
        for (int32_t c = 0; c < 32; ++c)
            if (after[size_t(r * 32 + c)] != pyramid[size_t(r * 32 + c)]) {
                EXPECT_TRUE(c >= 8 && c < 12 && r >= 4 && r < 8) << "cell " << c << "," << r;  // patch (2, 1)
            }
    // Without this check the loop above would also pass if the pyramid had not been updated at
    // all.
    EXPECT_NE(after, pyramid);
}

// The winner is the level most samples share, not the highest one: patch (0, 0) reports 1500
// although a strip of it stands at 1800.
TEST_F(TerrainSceneTest, PatchWaterLevelsByMajorityVote)
{
    GridTerrain terrain(129, 129, 1000, 0);
    // Patch (0, 0): most samples at 1500, a strip at 1800; patch (1, 0): water below the ground.
    terrain.SetWater(0, 0, 4800, 4801, 1500);
    // Set after the wide area because it writes over the first columns of it. The edge at 4801
    // takes in the vertices at 4800.
    terrain.SetWater(0, 0, 1200, 4801, 1800);
    terrain.SetWater(4801, 0, 9600, 4801, 800);
    GX::TerrainScene scene(terrain.Get(), nullptr);
    EXPECT_EQ(scene.GetPatchWaterLevel(0, 0), 1500);
    EXPECT_EQ(scene.GetPatchWaterLevel(1, 0), 0);
    // These answers are in metres, 1500 units giving 15.0.
    EXPECT_FLOAT_EQ(scene.GetMaxWaterLevel(0, 0, 0), 15.0f);
    EXPECT_FLOAT_EQ(scene.GetMaxWaterLevel(0, 1, 0), 0.0f);
    EXPECT_FLOAT_EQ(scene.GetMaxWaterLevel(0, 0, 2), 15.0f);

    // Water visibility: a selected patch with water not above the view's limit.
    GX::TSceneDescr view(0);
    GX::TerrainPatch rec;
    rec.m_nSize = 2;
    rec.m_uFlags = GX::kPatchSelected;
    view.m_Patches[0].push_back(rec);
    // The water stands at 15 m: a limit of 20 lets it be seen, a limit of 10 does not.
    view.m_afWaterHeightLimit[0] = 20.0f;
    scene.UpdateWaterVisibility(view, 0);
    EXPECT_TRUE(scene.IsWaterVisible(0));
    view.m_afWaterHeightLimit[0] = 10.0f;
    scene.UpdateWaterVisibility(view, 0);
    EXPECT_FALSE(scene.IsWaterVisible(0));
    view.m_afWaterHeightLimit[0] = 20.0f;
    view.m_Patches[0][0].m_uFlags = GX::kPatchFromTree;  // a neighbour record does not count
    scene.UpdateWaterVisibility(view, 0);
    EXPECT_FALSE(scene.IsWaterVisible(0));
}

// A request stays pending until a bake takes it, and several requests share one bake. Those made
// at 1500 and 2001 are both answered at 2002, which is 1001 ms after the bake at 1001.
TEST_F(TerrainSceneTest, RebakeIsThrottledAndWholeMapBoxesCarryNoZ)
{
    GridTerrain terrain(129, 129);
    GX::TerrainScene scene(terrain.Get(), nullptr);
    RecordedWorld& world = *g_pLastWorld;
    struct Step {
        int32_t nTime;
        bool bRequest;
        size_t nBakes;
    } steps[] = {
        {400, true, 0},     // the game clock is not past 500 ms
        {1000, false, 0},   // less than 1001 ms since the start
        {1001, false, 1},   // the request still stands
        {1500, true, 1},    // within 1001 ms of the last bake
        {2001, true, 1},
        {2002, false, 2},
        {9000, false, 2},   // no request, no bake
    };
    for (const Step& s : steps) {
        if (s.bRequest)
            scene.RequestRebake();
        scene.Update(s.nTime);
        EXPECT_EQ(world.m_Bakes.size(), s.nBakes) << "at " << s.nTime;
    }
    ASSERT_FALSE(world.m_Bakes.empty());
    EXPECT_EQ(world.m_Bakes[0], Box2D(0, 0, 38400, 38400));
    EXPECT_FALSE(world.m_Bakes[0].HasZ());

    // A lost baking target re-bakes at once; a type change bakes its box; none with baking off.
    world.m_bLost = true;
    scene.Update(9001);
    EXPECT_EQ(world.m_Bakes.size(), 3u);
    // This bake comes 1 ms after the previous one: the waiting time holds for requests, not for
    // type changes.
    terrain->InvalidateType(Box2D(600, 600, 1200, 1200));
    scene.Update(9002);
    ASSERT_EQ(world.m_Bakes.size(), 4u);
    EXPECT_EQ(world.m_Bakes[3].min.x, 600);
    // Baking is switched off before the terrain is changed again, so the number of bakes has to
    // stay at four.
    ScopedInt baked(GX::g_nUseBakedTerrain, 0);
    terrain->InvalidateType(Box2D(600, 600, 1200, 1200));
    scene.Update(9003);
    EXPECT_EQ(world.m_Bakes.size(), 4u);
}

// Each request is followed by two updates but may show up only once, which proves that the first
// update clears it.
TEST_F(TerrainSceneTest, ScriptRequestsAreConsumedOnceByTheUpdate)
{
    GridTerrain terrain(33, 33);
    GX::TerrainScene scene(terrain.Get(), nullptr);
    GX::RaiseInvalidateExploration();
    GX::RaiseInvalidateMinimap();
    scene.Update(0);
    scene.Update(0);
    EXPECT_EQ(std::count(g_pLastWorld->m_Calls.begin(), g_pLastWorld->m_Calls.end(), "fog"), 1);
    // The scripts' LOD rebuild waits for the render thread's update.
    GX::g_pTerrainScene->RecreateLOD();
    EXPECT_EQ(std::count(g_pLastWorld->m_Calls.begin(), g_pLastWorld->m_Calls.end(), "lod"), 0);
    scene.Update(0);
    scene.Update(0);
    EXPECT_EQ(std::count(g_pLastWorld->m_Calls.begin(), g_pLastWorld->m_Calls.end(), "lod"), 1);
    EXPECT_FALSE(GX::IsMinimapInvalidated());
    EXPECT_EQ(scene.GetMinimapTexture(), -1);  // no texture manager, no image
}

// Exactly one bake of the committed box means the update runs the commit before it collects the
// type changes. In the other order the box would wait for the next update.
TEST_F(TerrainSceneTest, AnEditorStrokesCommitIsTakenOnceAndBakedByTheSameUpdate)
{
    GridTerrain terrain(33, 33);
    GX::TerrainScene scene(terrain.Get(), nullptr);
    RecordedWorld& world = *g_pLastWorld;
    scene.Update(0);
    // Drops whatever the first update baked, so the list below holds the stroke's box alone.
    world.m_Bakes.clear();
    world.m_pCommitTerrain = terrain.Get();
    world.m_CommitBox = Box2D(1000, 1000, 2001, 1501);
    GX::CommitTerrainEditorStroke();
    scene.Update(0);
    EXPECT_EQ(std::count(world.m_Calls.begin(), world.m_Calls.end(), "commit"), 1);
    EXPECT_EQ(world.m_Bakes, (std::vector<TAV::Box>{Box2D(1000, 1000, 2001, 1501)}));
    scene.Update(0);
    EXPECT_EQ(std::count(world.m_Calls.begin(), world.m_Calls.end(), "commit"), 1) << "taken once";
}

// The map's own edges count as inside, so the full 0 to 9600 box passes. A box without width, from
// x = 5 to x = 5, does not count as inside.
TEST(TerrainSceneQueries, InsideMapAndObjectRange)
{
    GridTerrain terrain(33, 33);  // 9600 x 9600 units
    GX::TerrainScene scene(terrain.Get(), nullptr);
    struct Case {
        int32_t x0, y0, x1, y1;
        bool bInside;
    } cases[] = {{0, 0, 9600, 9600, true}, {-1, 0, 10, 10, false}, {5, 5, 5, 6, false}, {0, 0, 9601, 10, false},
                 {100, 200, 300, 400, true}};
    for (const Case& c : cases)
        EXPECT_EQ(scene.IsInsideMap(c.x0, c.y0, c.x1, c.y1), c.bInside) << c.x0 << "," << c.x1;
}

// ---- Map objects ----

class CountingObj : public GX::RenderObj {
public:
    using RenderObj::RenderObj;
    // Adds nothing to the queue and only counts the call. The counter is atomic because collection
    // is split into tasks that may run on several threads.
    bool PushRenderOps(GX::RenderQueue&, GX::PushBatch&, uint32_t, float) override
    {
        ++m_nPushes;
        return true;
    }
    std::atomic<int32_t> m_nPushes{0};
};

// Fixture for scenes over a map with game objects. Render objects are made on demand through the
// factory hook, so an object that is not collected has none and counts as zero pushes.
class TerrainScenePush : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        s_pMade = &m_Made;
        m_ctx.m_uFrameStamp = 1025;
        m_ctx.m_pScene = &m_View;
        m_pClass = MakeClass("Thing");
    }
    void TearDown() override
    {
        // The order matters: the scene goes first, then every owner's pointer to its render object
        // is cleared, then the render objects are destroyed, and the world with the owners goes
        // last. Otherwise owners would hold pointers to freed objects.
        m_pScene.reset();
        for (auto& p : m_Made)
            if (ORB::GameObject* pOwner = p->m_pOwner)
                pOwner->m_pRenderObj.store(nullptr);
        m_Made.clear();
        WorldFixture::TearDown();
    }
    // The hook is a plain function, so it reaches the running fixture's list through s_pMade. The
    // lock guards the list against tasks that create objects at the same time. The list owns the
    // object; the caller gets a bare pointer.
    static GX::RenderObj* Create(ORB::GameObject* pObject, GX::RenderObj*)
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        s_pMade->push_back(std::make_unique<CountingObj>(pObject));
        return s_pMade->back().get();
    }
    ORB::GameObject* Place(int32_t x, int32_t y, uint32_t uFlags)
    {
        ORB::GameObject* p = Make(m_pClass, TAV::Point(x, y, 0));
        // Made without an entity, an object never fades and so is drawn beyond the fade-cull
        // radius; the cases give that flag themselves.
        p->ClearEnumFlags(ORB::efVisibleAfterFCR);
        p->SetEnumFlags(uFlags);
        return p;
    }
    int32_t Pushes(ORB::GameObject* p)
    {
        // The cast holds because the factory here makes nothing but CountingObj.
        auto* pObj = static_cast<CountingObj*>(p->m_pRenderObj.load());
        return pObj ? pObj->m_nPushes.load() : 0;
    }
    // Puts the camera at the given position in metres, 50 m up, and lets the scene fill the patch
    // list that PushMapObjects reads afterwards.
    void Select(float x, float y)
    {
        m_View.m_afCameraParity[0][0] = x;
        m_View.m_afCameraParity[0][1] = y;
        m_View.m_afCameraParity[0][2] = 50.0f;
        m_pScene->SelectPatches(m_View, 0);
    }

    static inline std::mutex s_Lock;
    static inline std::vector<std::unique_ptr<CountingObj>>* s_pMade = nullptr;
    TEST::ObjectFactoryScope m_Factory{&Create};
    std::vector<std::unique_ptr<CountingObj>> m_Made;
    GridTerrain m_Terrain{161, 161};  // the fixture's 48000-unit map
    GX::TSceneDescr m_View{0};
    GX::CollectContext m_ctx;
    ORB::ClassRecord* m_pClass = nullptr;
    std::unique_ptr<GX::TerrainScene> m_pScene;
};

TEST_F(TerrainScenePush, ObjectsOfSelectedPatchesAndAlwaysRenderablesReachTheQueueOnce)
{
    // Both settings are off so that the list comes from plain patches of the map.
    ScopedInt band(GX::g_nRenderBandOutsideMap, 0), useLod(GX::g_nUseTerrainLOD, 0);
    m_pScene = std::make_unique<GX::TerrainScene>(m_Terrain.Get(), m_pMap.get());
    const uint32_t uFlags = ORB::efLive | ORB::efVisible | ORB::efRoot;
    // The three lie in different patches, (0, 0), (1, 0) and (0, 2), and at most about 100 m from
    // the camera, which stands at 1000 units on both axes.
    ORB::GameObject* apNear[3] = {Place(1000, 1000, uFlags), Place(6000, 2000, uFlags), Place(2000, 11000, uFlags)};
    ORB::GameObject* pFar = Place(40000, 40000, uFlags);  // > 175 m away: needs the far flag
    ORB::GameObject* pFarFlagged = Place(41000, 40000, uFlags | ORB::efVisibleAfterFCR);
    ORB::GameObject* pHidden = Place(1500, 1500, ORB::efLive | ORB::efRoot);
    // Made directly and not through Place, since it must have no valid position.
    ORB::GameObject* pAlways = Make(m_pClass, TAV::ptInvalidPos);
    pAlways->SetEnumFlags(uFlags);
    pAlways->AddToAlwaysRenderables();
    Select(10.0f, 10.0f);
    m_pScene->PushMapObjects(m_ctx, m_View, 0, 0, GX::kCollectMain);
    for (ORB::GameObject* p : apNear)
        EXPECT_EQ(Pushes(p), 1);
    EXPECT_EQ(Pushes(pFar), 0);
    EXPECT_EQ(Pushes(pFarFlagged), 1);
    EXPECT_EQ(Pushes(pHidden), 0);
    EXPECT_EQ(Pushes(pAlways), 0);  // no position: skipped
    EXPECT_EQ(m_pScene->GetPushContext()->m_Params.m_uRequired, 0x1000009u);
    // The work is split by record: one task for each patch in the view's list.
    EXPECT_EQ(m_pScene->GetPushContext()->m_Tasks.size(), m_View.m_Patches[0].size());

    // Shadow views need shadow casters, light views bit 23 as well.
    m_View.m_nFlags = 0x4;
    m_pScene->PushMapObjects(m_ctx, m_View, 0, 0, 0);
    // Shadow views add 0x10000 to the mask of the main view, light views add 0x800000 on top of
    // that.
    EXPECT_EQ(m_pScene->GetPushContext()->m_Params.m_uRequired, 0x1010009u);
    m_View.m_nFlags = 0x8;
    m_pScene->PushMapObjects(m_ctx, m_View, 0, 0, 0);
    EXPECT_EQ(m_pScene->GetPushContext()->m_Params.m_uRequired, 0x1810009u);
    // Taken off the list before the fixture destroys the object, as the list would otherwise still
    // name it.
    pAlways->RemoveFromAlwaysRenderables();
}

// The map finds root objects only; what hangs on them (a trail on a blade, say) is collected
// through its parent without the root bit, as the always-renderables are.
TEST_F(TerrainScenePush, ObjectsAttachedToAFoundObjectReachTheQueueToo)
{
    ScopedInt band(GX::g_nRenderBandOutsideMap, 0), useLod(GX::g_nUseTerrainLOD, 0);
    m_pScene = std::make_unique<GX::TerrainScene>(m_Terrain.Get(), m_pMap.get());
    // The class flag gives its objects the attach component; the links below are written straight
    // into it.
    ORB::ClassRecord* pCarrier = MakeClass("Carrier", ORB::cfComponentAttach);
    ORB::GameObject* pParent = Make(pCarrier, TAV::Point(1000, 1000, 0));
    pParent->ClearEnumFlags(ORB::efVisibleAfterFCR);
    pParent->SetEnumFlags(ORB::efLive | ORB::efVisible | ORB::efRoot);
    ORB::GameObject* pChild = Make(pCarrier, TAV::Point(1000, 1000, 0));
    // Without the root bit the map search passes the child by, so a push can only have come
    // through the parent.
    pChild->ClearEnumFlags(ORB::efVisibleAfterFCR | ORB::efRoot);
    pChild->SetEnumFlags(ORB::efLive | ORB::efVisible);
    pChild->GetComponentAttach()->m_pParent = pParent;
    pParent->GetComponentAttach()->m_pFirstChild = pChild;
    Select(10.0f, 10.0f);
    m_pScene->PushMapObjects(m_ctx, m_View, 0, 0, GX::kCollectMain);
    EXPECT_EQ(Pushes(pParent), 1);
    EXPECT_EQ(Pushes(pChild), 1);
    // The links were made by hand and are undone by hand, so neither object still names the other
    // when the fixture destroys them.
    pParent->GetComponentAttach()->m_pFirstChild = nullptr;
    pChild->GetComponentAttach()->m_pParent = nullptr;
}

TEST_F(TerrainScenePush, MainViewsAddTheHelperAndSelectionPassFlags)
{
    m_pScene = std::make_unique<GX::TerrainScene>(m_Terrain.Get(), m_pMap.get());
    auto* pSurfaces = dynamic_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.ShowSurfaces"));
    auto* pPrecise = dynamic_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.EnablePreciseSelection"));
    ASSERT_NE(pSurfaces, nullptr);
    ASSERT_NE(pPrecise, nullptr);
    // All three switches stay on for every case, so any difference comes from the view. The value
    // 0x4 has only bit 2 set, and only view 2 receives 0x4000.
    ScopedInt surfaces(*pSurfaces, 1), lights(GX::g_nShowLightHelpers, 1), precise(*pPrecise, 0x4);
    const struct {
        int32_t nFlags, nView;
        uint32_t uExpected;
    } cases[] = {
        {0x1, 2, 0x1 | 0x1000 | 0x2000 | 0x4000},
        {0x1, 1, 0x1 | 0x1000 | 0x2000},
        {0x2, 2, 0x1},  // not a main view: the pass flags as given
    };
    for (const auto& c : cases) {
        m_View.m_nFlags = c.nFlags;
        m_pScene->PushMapObjects(m_ctx, m_View, 0, c.nView, 0x1);
        EXPECT_EQ(m_pScene->GetPushContext()->m_Params.m_uPassFlags, c.uExpected) << c.nFlags << " view " << c.nView;
    }
    m_View.m_nFlags = 0;
}

// The counterpart of the construction test without a map: here the constructor itself applies the
// dirty boxes and leaves both empty, with no Update needed.
TEST_F(TerrainScenePush, ConstructionWithAMapTakesTheDirtyBoxes)
{
    GX::TerrainScene::s_pfnCreateWorldRenderer = &MakeRecordedWorld;
    m_Terrain->InvalidateHeight(Box2D(0, 0, 600, 600));
    m_Terrain->InvalidateType(Box2D(0, 0, 900, 900));
    m_pScene = std::make_unique<GX::TerrainScene>(m_Terrain.Get(), m_pMap.get());
    // This fixture's TearDown does not touch the hook, so it is cleared here as soon as the scene
    // exists. The recorder stays valid until the scene is destroyed.
    GX::TerrainScene::s_pfnCreateWorldRenderer = nullptr;
    EXPECT_EQ(g_pLastWorld->m_Drops.size(), 1u);
    EXPECT_EQ(g_pLastWorld->m_Layers.size(), 1u);
    EXPECT_TRUE(m_Terrain->TakeHeightDirtyBox().IsEmpty());
    EXPECT_TRUE(m_Terrain->TakeTypeDirtyBox().IsEmpty());
}

// Squared distances are added axis by axis and compared with the squared radius; reaching it
// already means out of range. For radius 100, (60, 70, 10) gives 3600 + 4900 + 100 = 8600 and is
// in, while a z of 50 gives 11000 and is out.
TEST_F(TerrainScenePush, ObjectRangeStopsAtTheFirstAxisThatReachesTheRadius)
{
    struct Case {
        int32_t nRadius, nLimit;
        TAV::Point pt;
        bool bIn;
    } cases[] = {
        {0, 5, {100000, 0, 0}, true},     // no radius: always
        {100, 200, {0, 0, 0}, false},     // limit above the radius
        {100, 0, {60, 0, 0}, true},
        {100, 0, {100, 0, 0}, false},     // x alone reaches it
        {100, 0, {60, 80, 0}, false},     // 3600 + 6400 = 10000
        {100, 0, {60, 70, 50}, false},    // the ground height counts
        {100, 0, {60, 70, 10}, true},
    };
    ORB::GameObject* pObject = Place(0, 0, ORB::efLive);
    for (const Case& c : cases)
        EXPECT_EQ(GX::TerrainScene::IsObjectInRange(pObject, c.pt, c.nRadius, c.nLimit), c.bIn)
            << c.pt.x << "," << c.pt.y << "," << c.pt.z;
}

// With an empty patch list there is no patch search at all: the object on the always list is still
// pushed, and the one that only its patch could find is not.
TEST_F(TerrainScenePush, AlwaysRenderablesRunWithNoSelectedPatch)
{
    m_pScene = std::make_unique<GX::TerrainScene>(m_Terrain.Get(), m_pMap.get());
    const uint32_t uFlags = ORB::efLive | ORB::efVisible | ORB::efRoot;
    ORB::GameObject* pAlways = Place(47000, 47000, uFlags);
    pAlways->AddToAlwaysRenderables();
    ORB::GameObject* pOther = Place(1000, 1000, uFlags);
    m_View.m_Patches[0].clear();
    m_pScene->PushMapObjects(m_ctx, m_View, 0, 0, GX::kCollectMain);
    EXPECT_EQ(Pushes(pAlways), 1);
    EXPECT_EQ(Pushes(pOther), 0);
    EXPECT_EQ(m_pScene->GetPushContext()->m_Params.m_nAlwaysRenderables.load(), 1);
    {
        ScopedInt off(GX::g_nRenderAlwaysRenderableObjects, 0);
        m_pScene->PushMapObjects(m_ctx, m_View, 0, 0, GX::kCollectMain);
        // Declared after the first push, so that push runs with only the always-renderable switch
        // off and the next with both off. The count of 1 below shows that neither pushed the
        // object again.
        ScopedInt noObjects(GX::g_nRenderMapObjects, 0);
        m_pScene->PushMapObjects(m_ctx, m_View, 0, 0, GX::kCollectMain);
    }
    EXPECT_EQ(Pushes(pAlways), 1);
    pAlways->RemoveFromAlwaysRenderables();
}

}  // namespace
