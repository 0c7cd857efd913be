// Tests of the terrain scene inside the render engine on the recording device: the main view's patch list against every leaf tested alone, near-patch buffers, objects collected once, and a height edit's uploads.
#include "Gx/Terrain/gxTerrainScene.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Terrain/gxTerrainPatchGeometry.h"
#include "Gx/Terrain/gxTerrainQuadTree.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/ViewsLayout.h"
#include "TerrainGridFixture.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldFixture.h"

namespace {

using TEST::GridTerrain;
using TEST::ScopedInt;

class PushCounter : public GX::RenderObj {
public:
    explicit PushCounter(ORB::GameObject* pOwner) : RenderObj(pOwner)
    {
        m_afWorldSphere[0] = float(pOwner->m_ptPos.x) * 0.01f;
        m_afWorldSphere[1] = float(pOwner->m_ptPos.y) * 0.01f;
        m_afWorldSphere[3] = 2.0f;
    }
    bool PushRenderOps(GX::RenderQueue&, GX::PushBatch&, uint32_t, float) override
    {
        ++m_nPushes;
        return true;
    }
    std::atomic<int32_t> m_nPushes{0};
};

std::mutex g_MadeLock;
std::vector<std::unique_ptr<PushCounter>>* g_pMade = nullptr;

GX::RenderObj* MakeCounter(ORB::GameObject* pObject, GX::RenderObj*)
{
    std::lock_guard<std::mutex> lock(g_MadeLock);
    g_pMade->push_back(std::make_unique<PushCounter>(pObject));
    return g_pMade->back().get();
}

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
        g_pMade = &m_Made;
        TAV::g_CPUTaskQueue.StartThreads(2);
        for (int32_t y = 0; y < 161; ++y)
            for (int32_t x = 0; x < 161; ++x)
                m_Terrain.H(x, y) = uint16_t(1000 + (x * 13 + y * 7) % 300);
        m_pEngine = std::make_unique<GX::Engine>();
        ASSERT_TRUE(m_pEngine->AttachDevice(&m_Device));
        m_pEngine->m_bOwnsDevice = false;
        m_pEngine->Create();
        m_Layout.SetViewCount(1);
        GX::LookAt(TAV::Vec3f{120.0f, -40.0f, 90.0f}, TAV::Vec3f{150.0f, 150.0f, 0.0f}, TAV::Vec3f{0.0f, 0.0f, 1.0f},
                   m_Layout.GetCameraTransform(0));
        m_pEngine->SetViewsLayout(&m_Layout);
        GX::InstallTerrainScene();
        m_pEngine->ChangeRealm(m_Terrain.Get(), m_pMap.get());
        m_pEngine->m_Collect.m_pfnCreate = &MakeCounter;
    }
    void TearDown() override
    {
        m_pEngine->Flush(true);
        m_pEngine.reset();
        // The engine leaves a device it does not own in place; this one goes with the fixture.
        if (GX::g_pRenderDevice == &m_Device)
            GX::g_pRenderDevice = nullptr;
        GX::SetTerrainFrameFactory(nullptr);
        TAV::g_CPUTaskQueue.StartThreads(0);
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
    void Frame()
    {
        m_pEngine->RenderFrame();
        m_pEngine->WaitFrame(false);
    }
    GX::TerrainScene& Scene() { return *dynamic_cast<GX::TerrainScene*>(m_pEngine->m_pTerrainScene); }
    ORB::GameObject* Place(int32_t x, int32_t y)
    {
        ORB::GameObject* p = Make(m_pClass, TAV::Point(x, y, 0));
        p->SetEnumFlags(ORB::efLive | ORB::efVisible | ORB::efRoot | ORB::efVisibleAfterFCR);
        return p;
    }
    int32_t Pushes(ORB::GameObject* p)
    {
        auto* pObj = dynamic_cast<PushCounter*>(p->m_pRenderObj.load());
        return pObj ? pObj->m_nPushes.load() : 0;
    }

    std::vector<std::unique_ptr<PushCounter>> m_Made;
    GX::RenderFrame m_SavedFrame;
    int32_t m_anSavedPresented[3] = {0, 0, 0};
    GridTerrain m_Terrain{161, 161};  // the fixture's 48000-unit map
    TEST::RecordingRenderDevice m_Device{1280, 720};
    ORB::ViewsLayout m_Layout;
    std::unique_ptr<GX::Engine> m_pEngine;
    ORB::ClassRecord* m_pClass = nullptr;
};

// Every leaf's box from the tree's bounds, by walking the tree's layout.
void Leaves(const GX::TerrainQuadTree& tree, int32_t nNode, int32_t vx, int32_t vy, int32_t nSpan,
            std::vector<std::pair<std::array<float, 6>, std::array<int32_t, 2>>>& out)
{
    if (nSpan == 16) {
        const GX::TerrainBoundsNode& n = tree.GetNode(nNode);
        out.push_back({{float(vx * 3), float(vy * 3), n.m_fMin, float((vx + 16) * 3), float((vy + 16) * 3), n.m_fMax},
                       {vx / 16, vy / 16}});
        return;
    }
    const int32_t h = nSpan / 2;
    Leaves(tree, 4 * nNode + 1, vx, vy, h, out);
    Leaves(tree, 4 * nNode + 2, vx + h, vy, h, out);
    Leaves(tree, 4 * nNode + 3, vx, vy + h, h, out);
    Leaves(tree, 4 * nNode + 4, vx + h, vy + h, h, out);
}

TEST_F(TerrainEngine, MainViewSelectsWhatEveryLeafTestedAloneFindsAndCollectsObjectsOnce)
{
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
    const int32_t nParity = m_pEngine->m_nBuildParity;
    const GX::TSceneDescr& main = *m_pEngine->m_pFrameDescr->m_pMainScene;
    std::set<std::array<int32_t, 2>> selected;
    for (const GX::TerrainPatch& rec : main.m_Patches[nParity])
        if (rec.m_uFlags & GX::kPatchSelected)
            selected.insert({rec.m_nCol, rec.m_nRow});
    std::vector<std::pair<std::array<float, 6>, std::array<int32_t, 2>>> leaves;
    const GX::TerrainQuadTree& tree = *Scene().GetQuadTree();
    Leaves(tree, 0, 0, 0, tree.GetSide() - 1, leaves);
    std::set<std::array<int32_t, 2>> brute;
    for (const auto& [box, pos] : leaves) {
        const float b[6] = {box[0], box[1], box[2], box[3], box[4], box[5]};
        if (pos[0] < 10 && pos[1] < 10 && main.m_Frustum[nParity].TestBox(b, 0xfffffff) != GX::kFrustumOutside)
            brute.insert(pos);
    }
    EXPECT_FALSE(brute.empty());
    EXPECT_LT(brute.size(), 100u);  // the view sees part of the map
    EXPECT_EQ(selected, brute);

    // Objects in three seen patches and one always-renderable object: once each per build.
    const int32_t nBuilds = m_pEngine->m_nCycles;
    ASSERT_GT(nBuilds, 0);
    for (ORB::GameObject* p : apPlaced)
        EXPECT_EQ(Pushes(p), nBuilds) << p->m_ptPos.x;
    EXPECT_EQ(Pushes(pAlways), nBuilds);
    pAlways->ClearGameFlags(ORB::gofAlwaysRenderable);
}

TEST_F(TerrainEngine, NearPatchBuffersHoldTheirPackedValuesAndAHeightEditReuploadsOnlyItsPatch)
{
    Frame();
    const GX::PatchGeometry& g = GX::GetPatchGeometry();
    ASSERT_FALSE(g.m_KeyToSlot.empty());
    // The camera stands above patch (2, 0) (x 120 m, y -40 m).
    const int32_t hBuffer = GX::GetNearPatchBuffer(2, 0);
    ASSERT_NE(hBuffer, -1);
    uint32_t expected[17 * 17];
    GX::PackNearPatch(*m_Terrain.Get(), 2, 0, expected);
    const std::vector<uint8_t>* pBytes = m_Device.BufferBytes(hBuffer);
    ASSERT_NE(pBytes, nullptr);
    ASSERT_EQ(pBytes->size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(pBytes->data(), expected, sizeof(expected)), 0);

    std::set<int32_t> geometry(g.m_Pool.begin(), g.m_Pool.end());
    for (const GX::NearPatchSlot& slot : g.m_Slots)
        geometry.insert(slot.m_hBuffer);
    auto geometryLocks = [&] {
        int32_t n = 0;
        for (const std::string& s : m_Device.CallsTo("LockBuffer"))
            n += geometry.count(std::stoi(s.substr(s.find('(') + 1))) != 0;
        return n;
    };
    m_Device.ClearCalls();
    m_Terrain.H(40, 8) = 2000;  // inside patch (2, 0), away from its edges
    m_Terrain->InvalidateHeight(TAV::Box({40 * 300, 8 * 300, TAV::nInvalidZ}, {40 * 300 + 1, 8 * 300 + 1, TAV::nInvalidZ}));
    Frame();
    // That patch's near buffer and the three coarse blocks (2, 4, 8 patches) holding it; the
    // normal map over its texels on every level.
    EXPECT_EQ(geometryLocks(), 4);
    const auto locks = m_Device.CallsTo("LockTexture");
    ASSERT_EQ(locks.size(), size_t(Scene().GetNormalMapLevels()));
    EXPECT_NE(locks[0].find(", 0, 0, 32, 6, 2, 2, 2)"), std::string::npos) << locks[0];
    GX::PackNearPatch(*m_Terrain.Get(), 2, 0, expected);
    EXPECT_EQ(std::memcmp(m_Device.BufferBytes(hBuffer)->data(), expected, sizeof(expected)), 0);
}

}  // namespace
