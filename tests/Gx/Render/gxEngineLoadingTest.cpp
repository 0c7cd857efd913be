// Tests of the render engine's scene loading: the atlas pages, the packed meshes and every entity state's render data before loading answers done, and the texture manager's restart.
#include <gtest/gtest.h>

#include <string>

#include "Gx/Assets/gxAssetLoad.h"
#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Assets/gxTextureAtlas.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Render/gxEngine.h"
#include "Orb/World/Entity.h"
#include "support/MeshFiles.h"
#include "support/StateEntity.h"
#include "support/TextureFixture.h"

namespace {

// Drives one scene load of GX::Engine from BeginLoading through repeated PollLoading calls. SetUp
// writes an atlas page with its index and a mesh, and registers an entity whose state uses that
// mesh, so each part of the load has work to do. The test checks that loading ends only with all
// of it ready and that a requested texture manager restart happens once.
class gxEngineLoading : public TEST::TextureFixture {
protected:
    void SetUp() override
    {
        TEST::TextureFixture::SetUp();
        AddDds("Textures/FX/page0.dds", 64, 64, 1, TEST::kDdsDXT1);
        const std::vector<uint8_t> index = GX::WriteAtlasIndex({{"fx/spark", "page0.dds", {0.5f, 0.0f, 0.5f, 0.5f}}});
        m_Dir.WriteFile("Textures/FX/index.bin", std::string(index.begin(), index.end()));
        TEST::MeshDesc still = TEST::SampleMeshDesc();
        still.subs.resize(1);
        still.nSubMeshes = 1;
        still.bHasSkeleton = false;
        const std::vector<uint8_t> mesh = TEST::BuildMeshFile(still, 3);
        m_Dir.WriteFile("Meshes/hut.crvm", std::string(mesh.begin(), mesh.end()));
        // Ten levels of two material sets: 50 precache steps, more than one poll runs.
        TEST::StateEntity entity("Hut");
        m_nState = entity.AddState("idle", 1000, true);
        entity.State(m_nState).m_LODs.resize(10);
        for (ORB::Entity::State::LOD& lod : entity.State(m_nState).m_LODs) {
            lod.m_MeshFile = "hut.crvm";
            lod.m_Materials.resize(2);
        }
        m_pEntity = entity.Get();
        entity.Register();
        ORB::g_EntityNames.push_back(TAV::StrID("Hut"));
        Start(true);
        GX::StartRendererAssets();
        GX::LoadMaterials();
    }
    void TearDown() override
    {
        // The engine goes first, while the entities and the renderer's assets still exist.
        m_pEngine.reset();
        ORB::FreeAllEntities();
        GX::StopRendererAssets();
        TEST::TextureFixture::TearDown();
    }

    std::unique_ptr<GX::Engine> m_pEngine = std::make_unique<GX::Engine>();
    ORB::Entity* m_pEntity = nullptr;
    int m_nState = 0;
};

TEST_F(gxEngineLoading, DoneOnceThePagesTheMeshesAndTheRenderDataAre)
{
    GX::GXMesh* pOld = nullptr;
    {
        // The block ends this pointer's life before BeginLoading makes the render data again. Only
        // the mesh pointer leaves it, for comparison after the load.
        const GX::StateRenderData* pData = GX::GetStateRenderData(m_pEntity, m_nState, true);
        ASSERT_NE(pData, nullptr);
        pOld = pData->m_Levels[0].m_pMesh;
        ASSERT_NE(pOld, nullptr);
    }
    GX::g_bDtmRestartRequested = true;
    m_pEngine->BeginLoading("", "");
    EXPECT_TRUE(m_pEngine->m_bLoadingInProgress);
    // The render data was made again, its steps collected for the polls.
    const GX::StateRenderData* pData = GX::GetStateRenderData(m_pEntity, m_nState, false);
    ASSERT_NE(pData, nullptr);
    // Level 0 had its mesh before, so null shows new data whose steps have not run yet.
    EXPECT_EQ(pData->m_Levels[0].m_pMesh, nullptr);
    EXPECT_EQ(GX::GetPrecacheCache()->GetQueued(), 50u);
    EXPECT_FALSE(m_pEngine->PollLoading());
    EXPECT_TRUE(m_pEngine->m_bLoadingInProgress);
    int nPolls = 1;
    // The limit of 5000 polls, 1 ms or more apart, turns a load that never ends into failed checks
    // below instead of a hang.
    while (!m_pEngine->PollLoading() && nPolls < 5000) {
        PLAT::SleepMs(1);
        ++nPolls;
    }
    EXPECT_FALSE(m_pEngine->m_bLoadingInProgress);
    EXPECT_TRUE(m_pEngine->m_bMeshesLoaded);
    EXPECT_TRUE(m_pEngine->m_bRenderDataMade);
    // All ten levels name the same file, so the last one must end with the pointer level 0 had
    // before the load.
    EXPECT_EQ(pData->m_Levels[9].m_pMesh, pOld);  // the cached mesh
    EXPECT_FALSE(GX::IsErrorState(m_pEntity, m_nState));
    const GX::TextureId nSpark = Table().Find(TAV::StrID("fx/spark"));
    EXPECT_NE(Manager().InterfaceAtlas().GetDeviceTexture(nSpark), -1);
    // The texture manager was restarted, once.
    EXPECT_FALSE(GX::g_bDtmRestartRequested);
    GX::g_bDtmRestartRequested = true;
    // With the load over, a poll still answers true but leaves a new restart request standing.
    EXPECT_TRUE(m_pEngine->PollLoading());
    EXPECT_TRUE(GX::g_bDtmRestartRequested);
    // The flag is global, so it is reset for the tests that follow.
    GX::g_bDtmRestartRequested = false;
}

}  // namespace
