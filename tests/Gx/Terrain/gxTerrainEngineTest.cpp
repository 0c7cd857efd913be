// Tests of the terrain scene inside the render engine on the recording device: the main view's patch list against every leaf tested alone, near-patch buffers, objects collected once, a height edit's uploads, and the water surface's parameters, permutation requests and scene copy.
#include "Gx/Terrain/gxTerrainScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSceneConstants.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxShadowBias.h"
#include "Gx/Sky/gxBillboards.h"
#include "Gx/Sky/gxSky.h"
#include "Gx/Terrain/gxTerrainOcclusion.h"
#include "Gx/Terrain/gxTerrainPatchGeometry.h"
#include "Gx/Terrain/gxTerrainQuadTree.h"
#include "Gx/Terrain/gxTerrainRenderer.h"
#include "Gx/Terrain/gxWaterRenderer.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/RtsCam.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/ViewsLayout.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Gx/Terrain/gxTerrainShaderData.h"
#include "Orb/Grid/Grid.h"
#include "TerrainGridFixture.h"
#include "support/DrawPassesScope.h"
#include "support/FakeShaderProgram.h"
#include "support/ObjectFactoryScope.h"
#include "support/RecordingRenderDevice.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

namespace {

using TEST::GridTerrain;
using TEST::ScopedInt;

// Stands in for a placed object's drawing side and counts how often the frames collect it. The
// tests compare that count with the number of builds to prove an object is neither missed nor
// taken twice.
class PushCounter : public GX::RenderObj {
public:
    explicit PushCounter(ORB::GameObject* pOwner) : RenderObj(pOwner)
    {
        // World units are a hundredth of a metre, so an owner at x 15000 gets its sphere at 150 m.
        // The third element, the height, is not set here.
        m_afWorldSphere[0] = float(pOwner->m_ptPos.x) * 0.01f;
        m_afWorldSphere[1] = float(pOwner->m_ptPos.y) * 0.01f;
        m_afWorldSphere[3] = 2.0f;
    }
    // Queues nothing and reports success, so a call leaves no trace but the count.
    bool PushRenderOps(GX::RenderQueue&, GX::PushBatch&, uint32_t, float) override
    {
        ++m_nPushes;
        return true;
    }
    // Atomic because the fixture runs two task threads: a push may happen on another thread than
    // the one that reads the count.
    std::atomic<int32_t> m_nPushes{0};
};

// Guards the vector behind g_pMade while render objects are being made. TearDown goes through the
// vector without it, which is sound because the engine is gone and the task threads are stopped by
// then.
std::mutex g_MadeLock;
std::vector<std::unique_ptr<PushCounter>>* g_pMade = nullptr;

// The factory the fixture installs. The vector keeps ownership and the caller gets a raw pointer;
// since each counter is its own heap allocation, the pointer stays valid when the vector grows.
// The second parameter is ignored.
GX::RenderObj* MakeCounter(ORB::GameObject* pObject, GX::RenderObj*)
{
    std::lock_guard<std::mutex> lock(g_MadeLock);
    g_pMade->push_back(std::make_unique<PushCounter>(pObject));
    return g_pMade->back().get();
}

// Runs a whole engine over a recording device, a 161 x 161 height grid and one camera. SetUp saves
// the process-wide frame state and times, builds the engine and gives it the map; the tests place
// objects, call Frame and read the engine's scenes or the device's recorded calls. TearDown undoes
// this in an order that keeps every pointer valid until its last use.
class TerrainEngine : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_SavedFrame = GX::g_RenderFrame;
        m_anSavedPresented[0] = GX::g_nGameTimePresented.m_nValue;
        m_anSavedPresented[1] = GX::g_nAnimTimePresented.m_nValue;
        m_anSavedPresented[2] = GX::g_nPreciseTicksPresented.m_nValue;
        m_pClass = MakeClass("Thing");
        // MakeCounter writes through this pointer, so it has to be set before the factory is
        // installed at the end of SetUp.
        g_pMade = &m_Made;
        TAV::g_CPUTaskQueue.StartThreads(2);
        // Heights run from 1000 to 1299 units, 10 to 13 m, and differ between neighbours so that
        // misplaced samples show. Vertex (40, 8), for example, gets 1000 + (520 + 56) % 300 =
        // 1276.
        for (int32_t y = 0; y < 161; ++y)
            for (int32_t x = 0; x < 161; ++x)
                m_Terrain.H(x, y) = uint16_t(1000 + (x * 13 + y * 7) % 300);
        m_pEngine = std::make_unique<GX::Engine>();
        ASSERT_TRUE(m_pEngine->AttachDevice(&m_Device));
        // The device is a member of the fixture, so the engine must not delete it.
        m_pEngine->m_bOwnsDevice = false;
        m_pEngine->Create();
        m_Layout.SetViewCount(1);
        // In metres: the eye is 40 m outside the map's y = 0 edge and 90 m up, looking into the
        // map. Tests below rely on this spot, both for the patch nearest the eye and for water
        // levels above or below it.
        GX::LookAt(TAV::Vec3f{120.0f, -40.0f, 90.0f}, TAV::Vec3f{150.0f, 150.0f, 0.0f}, TAV::Vec3f{0.0f, 0.0f, 1.0f},
                   m_Layout.GetCameraTransform(0));
        m_pEngine->SetViewsLayout(&m_Layout);
        GX::InstallTerrainScene();
        GX::InstallSky();
        GX::InstallLighting();
        m_pEngine->ChangeRealm(m_Terrain.Get(), m_pMap.get());
        // Comes after ChangeRealm, since the scope acts on the object collection the terrain
        // brings along.
        m_pFactory = std::make_unique<TEST::ObjectFactoryScope>(&MakeCounter);
    }
    // The engine is flushed and destroyed first, while the device, layout and terrain it uses
    // still exist. Then the hooks and threads go, then the counters, and the base fixture with its
    // objects comes last.
    void TearDown() override
    {
        m_pEngine->Flush(true);
        m_pEngine.reset();
        // The engine leaves a device it does not own in place; this one goes with the fixture.
        if (GX::g_pRenderDevice == &m_Device)
            GX::g_pRenderDevice = nullptr;
        GX::GetRendererServices().SetTerrain(nullptr);
        GX::Billboards::SetTerrainOcclusionHook(nullptr);
        TAV::g_CPUTaskQueue.StartThreads(0);
        // The objects outlive their counters, so their pointers are cleared before m_Made frees
        // what they point to; otherwise the base TearDown would work on objects with dangling
        // render pointers. A counter without an owner needs nothing.
        for (auto& p : m_Made)
            if (ORB::GameObject* pOwner = p->m_pOwner)
                pOwner->m_pRenderObj.store(nullptr);
        m_Made.clear();
        // What the engine's frames leave behind for the tests that follow.
        GX::g_RenderFrame = m_SavedFrame;
        GX::g_nGameTimePresented.m_nValue = m_anSavedPresented[0];
        GX::g_nAnimTimePresented.m_nValue = m_anSavedPresented[1];
        GX::g_nPreciseTicksPresented.m_nValue = m_anSavedPresented[2];
        WorldFixture::TearDown();
    }
    // Renders one frame and waits for it. Tests that go on to read the engine's scene descriptions
    // or parities also call Flush(true) first.
    void Frame()
    {
        m_pEngine->RenderFrame();
        m_pEngine->WaitFrame(false);
    }
    // Valid between SetUp and TearDown, while the engine holds a GX::TerrainScene: the result of
    // the cast is dereferenced unchecked.
    GX::TerrainScene& Scene() { return *dynamic_cast<GX::TerrainScene*>(m_pEngine->m_pTerrainScene); }
    // Coordinates are world units, so 15000 is 150 m, which falls in patch 3 (150 / 48). The
    // height is given as 0.
    ORB::GameObject* Place(int32_t x, int32_t y)
    {
        ORB::GameObject* p = Make(m_pClass, TAV::Point(x, y, 0));
        p->SetEnumFlags(ORB::efLive | ORB::efVisible | ORB::efRoot | ORB::efVisibleAfterFCR);
        return p;
    }
    // Gives 0 for an object that has no render object yet or one of another type, so a never
    // collected object fails a count check instead of crashing it.
    int32_t Pushes(ORB::GameObject* p)
    {
        auto* pObj = dynamic_cast<PushCounter*>(p->m_pRenderObj.load());
        return pObj ? pObj->m_nPushes.load() : 0;
    }

    // Owns the counters that MakeCounter hands out as raw pointers.
    std::vector<std::unique_ptr<PushCounter>> m_Made;
    GX::RenderFrame m_SavedFrame;
    // Game time, animation time and precise ticks, in that order; SetUp and TearDown have to agree
    // on it.
    int32_t m_anSavedPresented[3] = {0, 0, 0};
    // 161 vertices make 160 cells of 300 units. With 16 cells to a patch that is 10 x 10 patches,
    // each 48 m a side.
    GridTerrain m_Terrain{161, 161};  // the fixture's 48000-unit map
    TEST::RecordingRenderDevice m_Device{1280, 720};
    TEST::RestoreOnExit<GX::RendererServices> m_Renderers{GX::GetRendererServices()};
    ORB::ViewsLayout m_Layout;
    // Declared after the device, layout and terrain, so even without the reset in TearDown it
    // would be destroyed before them.
    std::unique_ptr<GX::Engine> m_pEngine;
    std::unique_ptr<TEST::ObjectFactoryScope> m_pFactory;  // over the terrain's collection
    ORB::ClassRecord* m_pClass = nullptr;
};

// Every leaf's box from the tree's bounds, by walking the tree's layout.
void Leaves(const GX::TerrainQuadTree& tree, int32_t nNode, int32_t vx, int32_t vy, int32_t nSpan,
            std::vector<std::pair<std::array<float, 6>, std::array<int32_t, 2>>>& out)
{
    // A leaf spans 16 cells of 3 m. The one at vertex (32, 0) gives x from 96 to 144 m, y from 0
    // to 48 m and patch (2, 0). The heights come straight from the node's bounds.
    if (nSpan == 16) {
        const GX::TerrainBoundsNode& n = tree.GetNode(nNode);
        out.push_back({{float(vx * 3), float(vy * 3), n.m_fMin, float((vx + 16) * 3), float((vy + 16) * 3), n.m_fMax},
                       {vx / 16, vy / 16}});
        return;
    }
    // The span has to be 16 times a power of two: 256 goes to 128, 64, 32 and 16 and stops there,
    // while a span such as 24 would step over 16 and the recursion would not end.
    const int32_t h = nSpan / 2;
    // The children of node n are 4n + 1 to 4n + 4, x running before y: the root's are 1 to 4, and
    // node 1's are 5 to 8.
    Leaves(tree, 4 * nNode + 1, vx, vy, h, out);
    Leaves(tree, 4 * nNode + 2, vx + h, vy, h, out);
    Leaves(tree, 4 * nNode + 3, vx, vy + h, h, out);
    Leaves(tree, 4 * nNode + 4, vx + h, vy + h, h, out);
}

// Computes the visible set a second way, by testing each leaf's box against the frustum without
// the tree's hierarchy, and compares it with the patches the engine selected. An error in skipping
// or accepting whole subtrees would show as a difference between the two sets.
TEST_F(TerrainEngine, MainViewSelectsWhatEveryLeafTestedAloneFindsAndCollectsObjectsOnce)
{
    // The comparison is by column and row of single leaves, so detail levels are switched off: a
    // record standing for several patches would have no matching leaf.
    ScopedInt useLod(GX::g_nUseTerrainLOD, 0);
    // The whole map within the far plane: the always-renderable object stands 650 m away.
    ScopedInt far(GX::g_nViewDistanceOverride, 2047);
    ORB::GameObject* apPlaced[3] = {Place(15000, 15000), Place(20000, 25000), Place(30000, 20000)};
    // An always-renderable object in a patch the view also sees: collected once all the same.
    ORB::GameObject* pAlways = Place(47000, 47000);
    pAlways->SetGameFlags(ORB::gofAlwaysRenderable);
    Frame();
    Frame();
    m_pEngine->Flush(true);
    // The scene keeps its patches and frustum per parity. Both must be read at the same one, and
    // after the flush, when no build is still writing them.
    const int32_t nParity = m_pEngine->m_nBuildParity;
    const GX::TSceneDescr& main = *m_pEngine->m_pFrameDescr->m_pMainScene;
    std::set<std::array<int32_t, 2>> selected;
    // The list may also hold records that were not selected, so the flag decides, not mere
    // presence.
    for (const GX::TerrainPatch& rec : main.m_Patches[nParity])
        if (rec.m_uFlags & GX::kPatchSelected)
            selected.insert({rec.m_nCol, rec.m_nRow});
    std::vector<std::pair<std::array<float, 6>, std::array<int32_t, 2>>> leaves;
    const GX::TerrainQuadTree& tree = *Scene().GetQuadTree();
    // The tree is given in vertices a side; one less is the number of cells, which is the span the
    // walk starts from.
    Leaves(tree, 0, 0, 0, tree.GetSide() - 1, leaves);
    std::set<std::array<int32_t, 2>> brute;
    for (const auto& [box, pos] : leaves) {
        const float b[6] = {box[0], box[1], box[2], box[3], box[4], box[5]};
        // The first test drops leaves outside the map's 10 x 10 patches, as the tree's square may
        // reach further than the map. A leaf counts as seen unless it is wholly outside, so a box
        // cut by the frustum's edge is included.
        if (pos[0] < 10 && pos[1] < 10 && main.m_Frustum[nParity].TestBox(b, 0xfffffff) != GX::kFrustumOutside)
            brute.insert(pos);
    }
    // Two empty sets would compare equal, so the brute-force set must hold something before the
    // comparison means anything.
    EXPECT_FALSE(brute.empty());
    EXPECT_LT(brute.size(), 100u);  // the view sees part of the map
    EXPECT_EQ(selected, brute);

    // Objects in three seen patches and one always-renderable object: once each per build.
    const int32_t nBuilds = m_pEngine->m_nCycles;
    // Without a build, zero pushes would equal zero builds and the checks below would pass for
    // nothing.
    ASSERT_GT(nBuilds, 0);
    for (ORB::GameObject* p : apPlaced)
        EXPECT_EQ(Pushes(p), nBuilds) << p->m_ptPos.x;
    EXPECT_EQ(Pushes(pAlways), nBuilds);
    pAlways->ClearGameFlags(ORB::gofAlwaysRenderable);
}

// Compares a near patch's buffer byte for byte with a fresh packing, then edits one vertex and
// counts the locks to show how far the upload spreads.
TEST_F(TerrainEngine, NearPatchBuffersHoldTheirPackedValuesAndAHeightEditReuploadsOnlyItsPatch)
{
    Frame();
    const GX::PatchGeometry& g = GX::GetPatchGeometry();
    ASSERT_FALSE(g.m_KeyToSlot.empty());
    // The camera stands above patch (2, 0) (x 120 m, y -40 m).
    const int32_t hBuffer = GX::GetNearPatchBuffer(2, 0);
    ASSERT_NE(hBuffer, -1);
    // A patch of 16 cells has 17 vertices a side, one 32-bit value each: 289 values or 1156 bytes.
    // The last row and column are shared with the neighbours.
    uint32_t expected[17 * 17];
    GX::PackNearPatch(*m_Terrain.Get(), 2, 0, expected);
    const std::vector<uint8_t>* pBytes = m_Device.BufferBytes(hBuffer);
    ASSERT_NE(pBytes, nullptr);
    ASSERT_EQ(pBytes->size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(pBytes->data(), expected, sizeof(expected)), 0);

    // Collects the handles of the pooled and the near-patch buffers before the edit, so that locks
    // a frame makes on other buffers are not counted.
    std::set<int32_t> geometry(g.m_Pool.begin(), g.m_Pool.end());
    for (const GX::NearPatchSlot& slot : g.m_Slots)
        geometry.insert(slot.m_hBuffer);
    auto geometryLocks = [&] {
        int32_t n = 0;
        // A recorded call is text with the handle as its first argument. Parsing starts after the
        // bracket and stoi stops at the comma. Locks are counted, not distinct buffers, so locking
        // one buffer twice would show too.
        for (const std::string& s : m_Device.CallsTo("LockBuffer"))
            n += geometry.count(std::stoi(s.substr(s.find('(') + 1))) != 0;
        return n;
    };
    // Drops the first frame's uploads; what is counted below belongs to the edit.
    m_Device.ClearCalls();
    // Patch (2, 0) covers vertices 32 to 48 by 0 to 16, which puts (40, 8) in its middle. A vertex
    // on an edge would belong to a neighbouring patch as well and raise the count. The old height
    // here is 1276, so 2000 is a real change.
    m_Terrain.H(40, 8) = 2000;  // inside patch (2, 0), away from its edges
    // Vertex indices become world units by 300: the box starts at (12000, 2400) and is one unit
    // wide, enough to hold the one vertex.
    m_Terrain->InvalidateHeight(TAV::Box({40 * 300, 8 * 300, TAV::nInvalidZ}, {40 * 300 + 1, 8 * 300 + 1, TAV::nInvalidZ}));
    Frame();
    // That patch's near buffer and the three coarse blocks (2, 4, 8 patches) holding it; the
    // normal map over its texels on every level.
    EXPECT_EQ(geometryLocks(), 4);
    const auto locks = m_Device.CallsTo("LockTexture");
    ASSERT_EQ(locks.size(), size_t(Scene().GetNormalMapLevels()));
    // The match starts behind the first argument, so it does not depend on the handle the texture
    // got.
    EXPECT_NE(locks[0].find(", 0, 0, 32, 6, 2, 2, 2)"), std::string::npos) << locks[0];
    // The expected values are packed again from the edited terrain and compared under the old
    // handle, which shows that the buffer was rewritten in place and not replaced.
    GX::PackNearPatch(*m_Terrain.Get(), 2, 0, expected);
    EXPECT_EQ(std::memcmp(m_Device.BufferBytes(hBuffer)->data(), expected, sizeof(expected)), 0);
}

// Draws a hand-made light scene through the shadow map renderer with a fake program. It counts the
// terrain draws against the test's own count of casting patches, and checks the depth state and
// the two matrices they are drawn with.
TEST_F(TerrainEngine, ShadowMapsDrawTheFullDetailPatchesOfTheirScene)
{
    Frame();
    m_pEngine->Flush(true);
    GX::ShadowMapRenderer* pShadows = GX::GetShadowMapRenderer();
    ASSERT_NE(pShadows, nullptr);
    // Static so that the lambda can reach it without a capture. It holds the program made last;
    // the test does not delete it.
    static TEST::FakeShaderProgram* s_pProgram = nullptr;
    TEST::FakeShaderCache cache{[](TAV::StrID, const GX::ShaderKey&) {
        // The number beside a name is its size in rows of four floats: a matrix takes 4 and is
        // compared below as 16 floats.
        s_pProgram = new TEST::FakeShaderProgram({{"World", 4}, {"LightView", 4}, {"LightProjection", 4}});
        return s_pProgram;
    }};
    GX::IShaderCache* pEngineCache = m_Device.GetShaderCache();
    m_Device.SetShaderCache(&cache);
    // Effects obtained earlier would go on being used, so they are dropped to make the terrain ask
    // the fake cache.
    GX::ClearTerrainShaderCache();
    // A light's scene over the main view's patches: the selected full-detail ones with a near
    // buffer cast.
    const int32_t p = GX::g_RenderFrame.m_nDrawSlot & 1;
    GX::TSceneDescr scene{3};
    GX::FrameConstants constants[2];
    scene.m_pFrameConstants = constants;
    scene.m_Patches[p] = m_pEngine->m_pFrameDescr->m_pMainScene->m_Patches[p];
    // Its light camera: the casters' view and projection of the draw parity.
    scene.m_mPassA[p] = TAV::Matrix44::Identity();
    // One odd element in each matrix makes the view and the projection differ from each other and
    // from the identity, so swapped or default constants are caught.
    scene.m_mPassA[p].m[12] = 7.0f;
    scene.m_mPassB[p] = TAV::Matrix44::Identity();
    scene.m_mPassB[p].m[0] = 3.0f;
    int32_t nCasting = 0;
    // Both bits of 0x9 must be set, the record must stand for a single patch, and a near buffer
    // must exist; a record failing any of these is not expected to cast.
    for (const GX::TerrainPatch& rec : scene.m_Patches[p])
        nCasting += (rec.m_uFlags & 0x9) == 0x9 && rec.m_nSize <= 1 && GX::GetNearPatchBuffer(rec.m_nCol, rec.m_nRow) != -1;
    ASSERT_GT(nCasting, 0);
    struct Case {
        const char* m_szName;
        int32_t m_nFromTerrain, m_nNoTerrain;
        bool m_bWithTerrain;
        int32_t m_nDraws;
    };
    // The third case leaves gx.ShadowFromTerrain on, so it shows that gx.Shadow_NoTerrain wins.
    // The last shows that the caller's argument counts as much as the switches.
    const Case aCases[] = {
        {"the terrain casts", 1, 0, true, nCasting},
        {"gx.ShadowFromTerrain 0", 0, 0, true, 0},
        {"gx.Shadow_NoTerrain", 1, 1, true, 0},
        {"a map without terrain", 1, 0, false, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        ScopedInt from(GX::g_nShadowFromTerrain, c.m_nFromTerrain);
        ScopedInt none(GX::g_nShadow_NoTerrain, c.m_nNoTerrain);
        // The sun mask's passes leave depth writes off.
        m_Device.SetDepthState(1, GX::kCmpLessEqual, 0);
        // Cleared after the depth state was set up, so that call is not in the list. Unless the
        // pass sets a state itself, sDepthState is still empty at its first draw and the check
        // fails.
        m_Device.ClearCalls();
        pShadows->RenderShadowMap(1, scene, c.m_bWithTerrain);
        int32_t nDraws = 0;
        std::string sDepthState;
        // Goes through the calls in order and remembers the latest depth state, so every draw is
        // checked against the state in force when it was made.
        for (const std::string& s : m_Device.Calls()) {
            if (s.rfind("SetDepthState(", 0) == 0)
                sDepthState = s;
            if (s.rfind("DrawIndexed(1, 574,", 0) == 0) {
                ++nDraws;
                EXPECT_EQ(sDepthState, "SetDepthState(1, 5, 1)") << "the terrain writes the map's depth";
            }
        }
        EXPECT_EQ(nDraws, c.m_nDraws);
        // With no draws expected the program may be missing or left from an earlier case, so its
        // constants are looked at only when the terrain draws.
        if (c.m_nDraws > 0) {
            ASSERT_NE(s_pProgram, nullptr);
            EXPECT_EQ(s_pProgram->m_Constants["LightView"], std::vector<float>(scene.m_mPassA[p].m, scene.m_mPassA[p].m + 16));
            EXPECT_EQ(s_pProgram->m_Constants["LightProjection"],
                      std::vector<float>(scene.m_mPassB[p].m, scene.m_mPassB[p].m + 16));
        }
    }
    // The effects are dropped before the local cache goes out of scope, so the frames that follow
    // ask the engine's own cache again.
    GX::ClearTerrainShaderCache();
    m_Device.SetShaderCache(pEngineCache);
}

// Asks the object collection directly, without a frame. The last two cases use the same spot and
// differ in the switch alone, so a difference between them can come from nothing else.
TEST_F(TerrainEngine, ReflectionPassesHideWhatStandsFarFromWater)
{
    GX::IObjectCollection& collection = GX::GetRendererServices().ObjectCollection();
    // A lake over the map's first 96 m a side, 5 m above the ground.
    m_Terrain.SetWater(0, 0, 9600, 9600, 1600);
    // SetWater changes the grid alone; the scene has to be told over the whole map before its own
    // water data follow.
    Scene().ApplyHeightChange(TAV::Box({0, 0, TAV::nInvalidZ}, {48000, 48000, TAV::nInvalidZ}));
    struct Case {
        const char* m_szName;
        int32_t m_nCull, m_nX, m_nY;
        bool m_bHidden;
    };
    const Case aCases[] = {
        {"in the lake", 1, 3000, 3000, false},
        {"far from it", 1, 40000, 40000, true},
        {"far, culling off", 0, 40000, 40000, false},
    };
    for (const Case& c : aCases) {
        ScopedInt cull(GX::g_nCullReflection, c.m_nCull);
        EXPECT_EQ(collection.IsHidden(c.m_nX, c.m_nY, 0), c.m_bHidden) << c.m_szName;
    }
}

TEST_F(TerrainEngine, MainViewSetsItsLimitsAndWaterShowsForALakeBelowTheEyeOrAWaterObject)
{
    ORB::GameObject* pObject = Place(15000, 15000);
    struct Case {
        const char* m_szName;
        uint16_t m_uWater;  // over the whole map, world units; 0 none
        bool m_bWaterObject;
        bool m_bVisible;
    };
    // The ground lies 10 to 13 m high, the eye 90 m.
    const Case aCases[] = {
        {"dry map", 0, false, false},
        {"a lake below the eye", 2000, false, true},
        {"a lake above the eye", 9500, false, false},
        {"a water object on dry land", 0, true, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        m_Terrain.SetWater(0, 0, 48000, 48000, c.m_uWater);
        Scene().ApplyHeightChange(TAV::Box({0, 0, TAV::nInvalidZ}, {48000, 48000, TAV::nInvalidZ}));
        // The object gets its render object from a frame, so one has to run before the flag can be
        // set, and another after it to build the view with the flag.
        Frame();
        if (GX::RenderObj* pObj = pObject->m_pRenderObj.load()) {
            // The same object serves all the cases, so the flag is cleared as well as set; left
            // over, it would make a later dry case look wet.
            pObj->m_uFlags = c.m_bWaterObject ? (pObj->m_uFlags | GX::kRoFlagWaterObject)
                                              : (pObj->m_uFlags & ~GX::kRoFlagWaterObject);
        }
        Frame();
        m_pEngine->Flush(true);
        const int32_t nParity = m_pEngine->m_nBuildParity;
        const GX::TSceneDescr& main = *m_pEngine->m_pFrameDescr->m_pMainScene;
        EXPECT_FLOAT_EQ(main.m_fNearDistance, std::max(m_pEngine->m_fShadowRange, 0.0f));
        // The limit follows the eye: it is the camera's height at the same parity, not the level
        // of a lake.
        EXPECT_FLOAT_EQ(main.m_afWaterHeightLimit[nParity], main.m_afCameraParity[nParity][2]);
        EXPECT_EQ(Scene().IsWaterVisible(nParity), c.m_bVisible);
    }
}

// The water effect's parameters as the frames draw them, over the copy of the scene made for
// it; every texture it read is unbound after the pass.
TEST_F(TerrainEngine, TheWaterSurfaceBindsItsParametersOverTheSceneCopy)
{
    // Static so that the capture-free lambda below can use it. The same list names the program's
    // parameters and drives the check that they are unbound.
    static const char* const s_aszTextures[] = {"WaterDispMap", "WaterNormalMap", "Whitebuffer", "Seabed",
                                                "WaterCurrent", "FoamMap", "GBufferNormal", "DepthMap",
                                                "Sky", "PerlinNMap"};
    TEST::FakeShaderCache cache{[](TAV::StrID name, const GX::ShaderKey& key) -> TEST::FakeShaderProgram* {
        // Just the surface itself gets a program. Its G-buffer twin and all other effects get
        // none, so the calls read below are the surface's.
        if (name != GX::g_idWaterEffect || std::string(key.m_idDefines.c_str()).find("GBUFFER") != std::string::npos)
            return nullptr;
        std::vector<std::pair<std::string, int32_t>> params = {{"World", 4}, {"WorldViewProjection", 4},
                                                               {"TexRemap", 1}, {"Viewport", 1}, {"WavesTime", 1}};
        for (const char* sz : s_aszTextures)
            params.push_back({sz, 1});
        return new TEST::FakeShaderProgram(params);
    }};
    GX::IShaderCache* pEngineCache = m_Device.GetShaderCache();
    m_Device.SetShaderCache(&cache);
    GX::ClearTerrainShaderCache();
    ScopedInt deferred(GX::g_nRenderDeferred, 0);
    ScopedInt refraction(GX::g_nWaterRefraction, 1);
    // Called after the switches are set, so that the frames run with the new values.
    GX::TakeOverRenderSwitches();
    // A lake over the whole map, 7 m over the ground and far below the eye.
    m_Terrain.SetWater(0, 0, 48000, 48000, 2000);
    Scene().ApplyHeightChange(TAV::Box({0, 0, TAV::nInvalidZ}, {48000, 48000, TAV::nInvalidZ}));
    Frame();
    // Leaves the second frame's calls alone on the device, which is what makes the count of one
    // blit below a count per frame.
    m_Device.ClearCalls();
    Frame();
    m_pEngine->Flush(true);
    auto* pRenderer = dynamic_cast<GX::TerrainRenderer*>(Scene().GetRenderer());
    ASSERT_TRUE(pRenderer && pRenderer->GetWaterRenderer());
    GX::Shader* pSurface = pRenderer->GetWaterRenderer()->GetWaterEffect();
    ASSERT_NE(pSurface, nullptr);
    EXPECT_NE(dynamic_cast<GX::WaShaderData*>(pSurface->GetShaderData()), nullptr) << "the water's binder";
    EXPECT_NE(pRenderer->GetWaterRenderer()->GetWaterGBufferEffect(), nullptr);
    ASSERT_NE(pSurface->m_pProgram.Get(), nullptr);
    TEST::FakeShaderProgram* pProgram = &TEST::ProgramOf(*pSurface);

    // The copy of the scene was made once this frame, before the water drew over it.
    const int32_t hCopy = m_pEngine->m_hSceneCopy;
    ASSERT_GE(hCopy, 0);
    const auto& calls = m_Device.Calls();
    const auto blit = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
        // The arguments spell out the copy: from the main target's 1280 x 720 into 640 x 360 of
        // the copy.
        return c == "Blit(" + std::to_string(hCopy) + ", 0, 0, 0, 0, 640, 360, " + std::to_string(m_pEngine->m_hMainTarget) +
                        ", 0, 0, 0, 0, 1280, 720, 1)";
    });
    ASSERT_NE(blit, calls.end()) << "the full view copied at half size";
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Blit(", 0) == 0; }), 1);

    // What the pass bound while it drew, then -1 for every texture.
    std::map<std::string, int32_t> bound;
    for (const std::string& c : pProgram->m_Calls) {
        char szName[32] = {};
        int32_t h = 0;
        // At most 31 characters go into the 32-byte name, leaving room for the terminator. Calls
        // with -1 are skipped, or the unbinding after the pass would overwrite the handles it drew
        // with.
        if (std::sscanf(c.c_str(), "SetTexture(%31[^,], %d)", szName, &h) == 2 && h != -1)
            bound[szName] = h;
    }
    EXPECT_EQ(bound["Seabed"], hCopy);
    EXPECT_EQ(bound["DepthMap"], m_pEngine->m_hMainDepth);
    // Asked with count because operator[] would insert the missing name with a handle of 0.
    EXPECT_EQ(bound.count("WaterCurrent"), 0u) << "a map without a flow map binds none";
    for (const char* sz : s_aszTextures)
        EXPECT_EQ(pProgram->m_Textures[sz], -1) << sz << " unbound after the pass";
    // 161 samples of 3 m give 483, so the factor turns metres into a fraction of the sample grid,
    // not of the 480 m between the first and the last sample.
    EXPECT_EQ(pProgram->m_Constants["TexRemap"], (std::vector<float>{0.0f, 0.0f, 1.0f / 483.0f, 1.0f / 483.0f}));
    EXPECT_EQ(pProgram->m_Constants["Viewport"], (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    float aTime[4];
    // Recomputed from the real time stored for the parity that was rendered last, so the expected
    // value does not depend on when the test runs.
    GX::GetWavesTime(m_pEngine->m_nRealTime[m_pEngine->m_nRenderParity & 1], false, aTime);
    EXPECT_EQ(pProgram->m_Constants["WavesTime"], std::vector<float>(aTime, aTime + 4));

    GX::ClearTerrainShaderCache();
    m_Device.SetShaderCache(pEngineCache);
    GX::TakeOverRenderSwitches();
}

// Counts the requests for water effects.
class WaterRequestCounter : public TEST::FakeShaderCache {
public:
    GX::Shader* GetShader(TAV::StrID name, const GX::ShaderKey* pKey, bool bCreate) override
    {
        // The horizon's effects are not the surface's.
        const char* szDefines = pKey->m_idDefines.c_str();
        // The defines may be null, so they are tested before the search. Counted requests are
        // passed on to the base class like all others, and the counting does not change what the
        // renderer gets.
        if (name == GX::g_idWaterEffect && !(szDefines && std::strstr(szDefines, "HORIZON")))
            ++m_nWater;
        return FakeShaderCache::GetShader(name, pKey, bCreate);
    }
    int32_t m_nWater = 0;
};

// The surface and its G-buffer twin are asked for again only when an input of their permutation
// changed, even one that leaves the defines as they were (the AMD hacks without breaking waves).
TEST_F(TerrainEngine, TheWaterAsksForItsEffectsOnlyWhenAnInputOfTheirPermutationChanged)
{
    WaterRequestCounter cache;
    GX::IShaderCache* pEngineCache = m_Device.GetShaderCache();
    m_Device.SetShaderCache(&cache);
    ScopedInt deferred(GX::g_nRenderDeferred, 0);
    // Starts at 1 so that the later write of 0 is a change whatever the setting was before; the
    // scope puts the old value back.
    ScopedInt amd(GX::g_nAMDGraphicsHacks, 1);
    m_Terrain.SetWater(0, 0, 48000, 48000, 2000);
    Scene().ApplyHeightChange(TAV::Box({0, 0, TAV::nInvalidZ}, {48000, 48000, TAV::nInvalidZ}));
    Frame();
    const int32_t nFirst = cache.m_nWater;
    EXPECT_EQ(nFirst, 2) << "the surface and its G-buffer twin";
    Frame();
    Frame();
    EXPECT_EQ(cache.m_nWater, nFirst) << "nothing changed";
    // Written past the scope on purpose of the test: the next frame must notice the new value by
    // itself.
    GX::g_nAMDGraphicsHacks.m_nValue = 0;
    Frame();
    // Both effects are asked for again, two more requests. The frame after that adds none, so the
    // change is taken over once.
    EXPECT_EQ(cache.m_nWater, nFirst + 2);
    Frame();
    EXPECT_EQ(cache.m_nWater, nFirst + 2);
    m_Device.SetShaderCache(pEngineCache);
}

// The scene is copied for the water while the water refracts and either shows or the copy is
// forced; never while refraction or the water is off.
TEST_F(TerrainEngine, TheWaterRefractsACopyOfTheSceneOnlyWhileItShowsOrTheCopyIsForced)
{
    ScopedInt deferred(GX::g_nRenderDeferred, 0);
    // No second copy: no sorted kind asks for one either.
    ScopedInt second(GX::g_nSecondCopyScene, 0);
    struct Case {
        const char* szName;
        uint16_t uWater;
        int32_t nRefraction, nForce, nRenderWater;
        size_t uCopies;
    };
    // The first case is the base; the next two each turn off one switch of it, the fourth takes
    // the water away and the last forces the copy without water.
    const Case cases[] = {
        {"a lake in view", 2000, 1, 0, 1, 1},
        {"refraction off", 2000, 0, 0, 1, 0},
        {"water off", 2000, 1, 0, 0, 0},
        {"no water", 0, 1, 0, 1, 0},
        {"no water, the copy forced", 0, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ScopedInt refraction(GX::g_nWaterRefraction, c.nRefraction);
        ScopedInt force(GX::g_nForceSceneCopy, c.nForce);
        ScopedInt water(GX::g_nRenderWater, c.nRenderWater);
        // Needed in each round, after the scoped switches have their values and before the frames
        // that should obey them.
        GX::TakeOverRenderSwitches();
        m_Terrain.SetWater(0, 0, 48000, 48000, c.uWater);
        Scene().ApplyHeightChange(TAV::Box({0, 0, TAV::nInvalidZ}, {48000, 48000, TAV::nInvalidZ}));
        Frame();
        // The first frame of a round takes up the new switches and water; the copies are counted
        // in the second.
        m_Device.ClearCalls();
        Frame();
        EXPECT_EQ(m_Device.CallsTo("Blit").size(), c.uCopies);
    }
    // The loop's own switches are restored by now, so this takes their former values over again.
    GX::TakeOverRenderSwitches();
}

TEST_F(TerrainEngine, FramesRefreshTheOcclusionMap)
{
    // The billboard cells of the map (the fixture's classes carry no billboards to assign).
    GX::Billboards::InitGrid(m_Terrain.Width(), m_Terrain.Height(), m_Terrain->GetMapWidth());
    ASSERT_NE(GX::Billboards::VertexBuffer(), -1);
    // The map is released first, so a handle found after the frame can only have been made by that
    // frame.
    GX::ReleaseOcclusionMap();
    Frame();
    EXPECT_NE(GX::GetOcclusionMap(), -1) << "the billboard refresh reaches the terrain's occlusion update";
    GX::Billboards::Release();
}

TEST_F(TerrainEngine, TheScenesExplorationMaskReachesItsTextureThroughTheFrame)
{
    GX::ExplorationMask* pMask = Scene().GetExplorationMask();
    ASSERT_NE(pMask, nullptr);
    EXPECT_EQ(pMask, &GX::GetExplorationMask()) << "the one the scripts' grids build";
    // Set to the grid's 16 cells a side before the mask is built from it.
    ScopedInt size(GX::g_nExplorationTextureSize, 16);
    ORB::CXMGrid<0> grid(16);  // nothing explored yet: fog everywhere
    ASSERT_TRUE(pMask->Build(grid));
    Frame();
    EXPECT_NE(pMask->GetTexture(), -1);
    // Everything explored again for whoever reads the process's mask next.
    for (uint32_t i = 0; i < 16 * 16; ++i)
        grid.SetInt(i, 1);
    ASSERT_TRUE(pMask->Build(grid));
    EXPECT_FALSE(pMask->HasFog());
}

// The strategy camera reaches the scene's mask through the renderer the services record holds:
// over unexplored ground its eye keeps a metre above the fog (twice "gx.ExplorationFogHeight",
// 40 m, over a fully fogged cell), once a frame has made the water renderer.
TEST_F(TerrainEngine, TheStrategyCameraKeepsAboveTheFogOverUnexploredGround)
{
    ScopedInt size(GX::g_nExplorationTextureSize, 16);
    GX::ExplorationMask* pMask = Scene().GetExplorationMask();
    ASSERT_NE(pMask, nullptr);
    ORB::CXMGrid<0> grid(16);
    // Cells 0 to 7 of the 16 in every row are set, and the border between explored and fogged
    // ground runs through the middle of the map.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            grid.SetInt(y * 16 + x, 1);  // the western half explored
    ASSERT_TRUE(pMask->Build(grid));
    // Takes its heights from the grid terrain, so the camera and the expected values below see the
    // same ground. It is a local, so the realm must be given another terrain before the test ends.
    TEST::TerrainDouble ground(m_Terrain->m_nMapWidth, m_Terrain->m_nMapHeight,
                               [this](const TAV::Point& p) { return int32_t(m_Terrain->GetHeight(p)); });
    m_realm.m_pTerrain = &ground;
    // There may be no renderer installed. Null then stands for none and is handed back as such at
    // the end.
    ORB::IWorldRenderer* pInstalled =
        ORB::GetEngineServices().HasWorldRenderer() ? &ORB::GetEngineServices().WorldRenderer() : nullptr;
    ORB::GetEngineServices().SetWorldRenderer(&GX::GetEngineWorldRenderer());
    GX::RtsCam cam;
    // The eye 2 m above the look-at, over the middle of the map's western and eastern thirds.
    const auto EyeOver = [&](float fX) {
        const float fY = float(m_Terrain->m_nMapHeight) * 0.005f;
        cam.Modify([&](GX::RtsCamState& s) {
            s.m_vLookAt = TAV::Vec3f{fX, fY + 10.0f, 0.0f};
            // At 2 m the eye is below the ground, which starts at 10 m, so the camera must lift it
            // and the result shows its limit and not the height set here.
            s.m_vEye = TAV::Vec3f{fX, fY, 2.0f};
            s.m_fHeightOffset = 2.0f;
            s.m_fZoom = 1.0f;
        });
        float fHighest = -1.0f;
        // The expected height is the highest of five samples: the eye's own spot and four points 4
        // m away along the axes.
        for (const auto& d : {std::array<float, 2>{-4, 0}, {4, 0}, {0, 4}, {0, -4}, {0, 0}}) {
            // The added 0.1 of a unit keeps a product that falls just short of a whole number from
            // being cut to the unit below.
            const TAV::Point p(int32_t((fX + d[0]) * 100.0f + 0.1f), int32_t((fY + d[1]) * 100.0f + 0.1f));
            fHighest = std::max(fHighest, float(m_Terrain->GetHeight(p)) * 0.01f);
        }
        return std::pair<float, float>(cam.ZoomedEye().z, fHighest);
    };
    const float fThird = float(m_Terrain->m_nMapWidth) * 0.01f / 3.0f;
    // Two and a half thirds is five sixths of the width, well inside the fogged half; half a
    // third, used further down, is one sixth and lies on explored ground.
    auto [fEye, fGround] = EyeOver(fThird * 2.5f);
    EXPECT_NEAR(fEye, fGround + 1.0f, 1e-3f) << "before any frame there is no water renderer";
    ScopedInt forward(GX::g_nRenderDeferred, 0);  // the forward scene draws the seabed itself
    Frame();
    ASSERT_TRUE(Scene().GetRenderer()->HasWaterRenderer()) << "the horizon passes made it";
    std::tie(fEye, fGround) = EyeOver(fThird * 2.5f);
    EXPECT_NEAR(fEye, fGround + 40.0f + 1.0f, 1e-3f) << "over the fog";
    std::tie(fEye, fGround) = EyeOver(fThird * 0.5f);
    EXPECT_NEAR(fEye, fGround + 1.0f, 1e-3f) << "over explored ground";
    // Both borrowed pointers go back before the locals die: the installed renderer here, and the
    // realm's terrain on the next line.
    ORB::GetEngineServices().SetWorldRenderer(pInstalled);
    m_realm.m_pTerrain = ORB::GetEmptyTerrain();
    for (uint32_t i = 0; i < 16 * 16; ++i)
        grid.SetInt(i, 1);
    ASSERT_TRUE(pMask->Build(grid));
}

// The drawing side of the scene, recording what the engine's frames ask of it.
struct FrameCalls : GX::ITerrainWorldRenderer {
    // The scene pointers are kept for comparison and are not owned.
    void UpdateTexturePriorities(GX::TSceneDescr& scene) override { m_Priorities.push_back(&scene); }
    void RenderShadowDepth(GX::TSceneDescr& scene, int32_t nCullMode) override
    {
        m_Shadows.push_back({&scene, nCullMode});
    }
    // Terrain, water and horizon go into one list, so a test can check their order as well as
    // their presence.
    void Render(int32_t nPass) override { m_Passes.push_back("terrain " + std::to_string(nPass)); }
    void RenderWater() override { m_Passes.push_back("water"); }
    void RenderHorizon(int32_t nMode) override { m_Passes.push_back("horizon " + std::to_string(nMode)); }
    std::vector<GX::TSceneDescr*> m_Priorities;
    std::vector<std::pair<GX::TSceneDescr*, int32_t>> m_Shadows;
    std::vector<std::string> m_Passes;
};

// Observes the renderer the terrain scene owns. It is valid from the creation function's call
// until the engine is torn down.
FrameCalls* g_pFrameCalls = nullptr;

// Swaps the real drawing side for FrameCalls, so these tests see what a frame asks for and in
// which order, with nothing drawn by the terrain.
class TerrainEngineCalls : public TerrainEngine {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, because the scene asks for its renderer in there; set later,
        // it would come too late and g_pFrameCalls would stay null.
        GX::TerrainScene::s_pfnCreateWorldRenderer = [](ORB::Terrain*, GX::TerrainQuadTree*) {
            auto p = std::make_unique<FrameCalls>();
            // Taken before the pointer is moved out, after which p is empty.
            g_pFrameCalls = p.get();
            return std::unique_ptr<GX::ITerrainWorldRenderer>(std::move(p));
        };
        TerrainEngine::SetUp();
    }
    void TearDown() override
    {
        // The base goes first, as it destroys the engine; afterwards nothing can use the creation
        // function or the recorder.
        TerrainEngine::TearDown();
        GX::TerrainScene::s_pfnCreateWorldRenderer = nullptr;
        g_pFrameCalls = nullptr;
    }
};

TEST_F(TerrainEngineCalls, FramesAskTextureSizesForTheMainViewAndShadowMapsTakeTheTerrain)
{
    ASSERT_NE(g_pFrameCalls, nullptr);
    Frame();
    Frame();
    m_pEngine->Flush(true);
    // Once per drawn frame, for its main view.
    ASSERT_FALSE(g_pFrameCalls->m_Priorities.empty());
    for (GX::TSceneDescr* pScene : g_pFrameCalls->m_Priorities)
        EXPECT_EQ(pScene, m_pEngine->m_pFrameDescr->m_pMainScene);
    // Two frames were asked for, but the engine's own count of drawn frames is the measure, so the
    // check does not depend on how many of them were drawn.
    EXPECT_EQ(g_pFrameCalls->m_Priorities.size(), size_t(m_pEngine->m_nFramesDrawn));

    GX::ShadowMapRenderer* pShadows = GX::GetShadowMapRenderer();
    ASSERT_NE(pShadows, nullptr);
    GX::TSceneDescr scene{3};
    GX::FrameConstants constants[2];
    scene.m_pFrameConstants = constants;
    pShadows->RenderShadowMap(1, scene, true);
    ASSERT_EQ(g_pFrameCalls->m_Shadows.size(), 1u);
    EXPECT_EQ(g_pFrameCalls->m_Shadows[0].first, &scene);
    GX::IShadowBias* pBias = GX::GetShadowBias();
    // Without an installed shadow bias the expected cull mode is 0.
    EXPECT_EQ(g_pFrameCalls->m_Shadows[0].second, pBias ? pBias->GetClass(1).m_nFaces : 0) << "the terrain class's faces";
}

TEST_F(TerrainEngineCalls, TheSeabedFollowsTheTerrainAndTheWaterWaitsForTheMirrorImage)
{
    ASSERT_NE(g_pFrameCalls, nullptr);
    struct Case {
        int32_t nDeferred, nReflection;
        std::vector<std::string> passes;
    } cases[] = {
        // The map holds no water: no surface and no mirror image, so with reflection on the
        // horizon water waits. (A deferred scene's terrain and seabed are its G-buffer pass's,
        // which has no targets here: gxDeferredTest.)
        {0, 0, {"terrain 0", "horizon 1", "horizon 0"}},
        {1, 0, {"horizon 0"}},
        {0, 1, {"terrain 0", "horizon 1"}},
        {1, 1, {}},
    };
    // Each round runs two frames and keeps the passes of the second. The whole list is compared,
    // so an extra pass or a changed order fails like a missing one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nDeferred) + " " + std::to_string(c.nReflection));
        ScopedInt deferred(GX::g_nRenderDeferred, c.nDeferred), reflection(GX::g_nWaterReflection, c.nReflection);
        GX::TakeOverRenderSwitches();
        Frame();
        g_pFrameCalls->m_Passes.clear();
        Frame();
        EXPECT_EQ(g_pFrameCalls->m_Passes, c.passes);
    }
    GX::TakeOverRenderSwitches();
}

}  // namespace

// Needs no frame: the fixture's SetUp has installed the terrain scene, and each pass is looked up
// by its step and name together.
TEST_F(TerrainEngine, InstallingRegistersTheTerrainAndWaterPasses)
{
    EXPECT_NE(GX::GetDrawPasses().Find(GX::DrawStep::ForwardTerrain, "terrain"), nullptr);
    EXPECT_NE(GX::GetDrawPasses().Find(GX::DrawStep::Water, "water"), nullptr);
}
