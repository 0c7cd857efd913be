// Tests of entity-state render data and the installed animation provider: animated spots and root-motion steps from real mesh and animation files.
#include "Gx/Assets/gxStateRenderData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxAssetLoad.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Device/gxBufferLists.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/AssetFolderFixture.h"
#include "support/MeshFiles.h"
#include "support/RecordingRenderDevice.h"
#include "support/StateEntity.h"
#include "support/SwappedPersistWriter.h"
#include "support/TempFolder.h"

namespace {

using Track = GX::GXAnim::Track;

void SetFloatKeys(Track& t, const std::vector<float>& flat, int32_t nKeys)
{
    t.m_nKind = Track::kKindVector;
    t.m_nEncoding = Track::kEncodingFloat;
    t.m_nKeys = nKeys;
    t.m_pKeys.reset(new uint8_t[flat.size() * 4]);
    memcpy(t.m_pKeys.get(), flat.data(), flat.size() * 4);
}

class gxStateRenderData : public TEST::ResourceCacheFixture {
protected:
    void SetUp() override
    {
        ResourceCacheFixture::SetUp();

        // One bone, "Bone", on a small static sub-mesh.
        TEST::MeshDesc d = TEST::SampleMeshDesc();
        d.subs.resize(1);
        d.nSubMeshes = 1;
        d.skeleton.nBones = 1;
        d.skeleton.bones = {{"Bone", -1}};
        d.skeleton.matrices.resize(16);
        d.skeleton.uIdentity = 0;
        const std::vector<uint8_t> mesh = TEST::BuildMeshFile(d, 3);
        m_Dir.WriteFile("Meshes/rig.crvm", std::string(mesh.begin(), mesh.end()));

        // The bone moves from (0, 0, 0) to (2, 0, 0) in one second over a root lifted by 1 m; the
        // root motion goes from (0, 0, 0) to (3, 0, 0).
        GX::GXAnim a;
        a.m_nDuration = 1000;
        a.m_RootTransform.m_vTranslation = {0, 0, 1};
        a.m_uTrackCount = 3;
        a.m_pTracks.reset(new Track[3]);
        SetFloatKeys(a.m_pTracks[0], {0, 0, 0, 0, 1, 2, 0, 0}, 2);
        a.m_pTracks[1].m_nKind = Track::kKindRotation;
        a.m_pTracks[1].m_Constant[3] = 1;
        for (int i = 0; i < 3; ++i)
            a.m_pTracks[2].m_Constant[i] = 1;
        SetFloatKeys(a.m_RootMotion, {0, 0, 0, 0, 1, 3, 0, 0}, 2);
        TAV::RefPtr<TAV::IBlock> p = TEST::MemBlockOf({});
        ASSERT_EQ(GX::SaveAnimFile(a, p), nullptr);
        const std::vector<uint8_t> anim = TEST::BytesOf(p);
        m_Dir.WriteFile("Animations/walk.crva", std::string(anim.begin(), anim.end()));

        m_nWalk = m_Entity.AddState("walk", 1000, true);
        ORB::Entity::State& s = m_Entity.State(m_nWalk);
        s.m_LODs.resize(1);
        s.m_LODs[0].m_MeshFile = "rig.crvm";
        s.m_LODs[0].m_uDistance = 5000;
        s.m_AnimFile = "walk.crva";
        s.m_nStepMode = 2;
        m_nSpot = m_Entity.AddSpot("Bone", TAV::Point(0, 0, 0));
        ORB::Entity::Attach& spot = m_Entity.Get()->m_Spots[size_t(m_nSpot)];
        spot.SetNames(uint32_t(ORB::g_BoneNames.FindOrAdd(TAV::StrID("Bone"), 1023)), spot.NameIndex(), spot.NoteIndex());
        m_Entity.SetAllSpots(m_nWalk, uint16_t(m_nSpot), uint16_t(m_nSpot + 1));
        GX::InstallEntityAnimProvider();
    }
    void TearDown() override
    {
        ORB::SetEntityAnimProvider(nullptr);
        GX::PrecacheCache::Destroy();
        m_Entity.Get()->SetStateRenderData(m_nWalk, nullptr);
        ResourceCacheFixture::TearDown();
    }

    TEST::StateEntity m_Entity{"Rigged"};
    int m_nWalk = 0;
    int m_nSpot = 0;
};

TEST_F(gxStateRenderData, RenderDataComesFromTheEntityQueries)
{
    GX::StateRenderData* pData = GX::GetStateRenderData(m_Entity.Get(), m_nWalk, false);
    EXPECT_EQ(pData, nullptr);
    pData = GX::GetStateRenderData(m_Entity.Get(), m_nWalk, true);
    ASSERT_NE(pData, nullptr);
    ASSERT_EQ(pData->m_Levels.size(), 1u);
    EXPECT_EQ(pData->m_Levels[0].m_nSwitchDistance, 5000);
    EXPECT_EQ(pData->m_Levels[0].m_sMeshFile, "rig.crvm");
    EXPECT_EQ(pData->m_sAnimFile, "walk.crva");
    EXPECT_EQ(GX::GetStateRenderData(m_Entity.Get(), m_nWalk, true), pData);
    EXPECT_EQ(GX::GetStateRenderData(m_Entity.Get(), m_nWalk + 100, true), nullptr);

    // The rebuild drops the record and reads the queries again.
    m_Entity.State(m_nWalk).m_LODs[0].m_MeshFile = "other.crvm";
    GX::RebuildStateRenderData(m_Entity.Get(), m_nWalk);
    pData = GX::GetStateRenderData(m_Entity.Get(), m_nWalk, false);
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->m_Levels[0].m_sMeshFile, "other.crvm");
}

TEST_F(gxStateRenderData, AnimatedSpotsAndRootStepsUseTheRealData)
{
    ORB::Entity* e = m_Entity.Get();
    EXPECT_TRUE(ORB::GetEntityAnimProvider()->HasAnimation(e, m_nWalk));
    const int spots[] = {m_nSpot};
    TAV::Point pos[1];
    ASSERT_TRUE(e->GetAnimatedAttachPos(m_nWalk, 500, spots, 1, pos, nullptr, nullptr));
    EXPECT_EQ(pos[0], TAV::Point(100, 0, 100));
    ASSERT_TRUE(e->GetAnimatedAttachPos(m_nWalk, 1000, spots, 1, pos, nullptr, nullptr));
    EXPECT_EQ(pos[0], TAV::Point(200, 0, 100));
    EXPECT_EQ(e->GetStepVector(m_nWalk, 0, 0, 500, 100, false), TAV::Point(150, 0, 0));
}

TEST_F(gxStateRenderData, WithoutAnimationThereIsNoAnswer)
{
    m_Entity.State(m_nWalk).m_AnimFile = "missing.crva";
    ORB::Entity* e = m_Entity.Get();
    EXPECT_FALSE(ORB::GetEntityAnimProvider()->HasAnimation(e, m_nWalk));
    const int spots[] = {m_nSpot};
    TAV::Point pos[1];
    EXPECT_FALSE(e->GetAnimatedAttachPos(m_nWalk, 500, spots, 1, pos, nullptr, nullptr));
    EXPECT_EQ(ORB::GetEntityAnimProvider()->GetRootDisplacement(e, m_nWalk, 500), TAV::Point(0, 0, 0));
}

TEST_F(gxStateRenderData, PrecacheStepsFillTheRecordAndMarkSpotBones)
{
    GX::PrecacheCache* pPrecache = GX::PrecacheCache::Create();
    EXPECT_TRUE(pPrecache->IsDone());
    pPrecache->Step();  // nothing queued: nothing happens
    GX::StateRenderData* pData = GX::GetStateRenderData(m_Entity.Get(), m_nWalk, true);
    EXPECT_FALSE(pPrecache->IsDone());
    while (!pPrecache->IsDone())
        pPrecache->Step();
    ASSERT_NE(pData->m_Levels[0].m_pMesh, nullptr);
    EXPECT_NE(pData->m_pAnim, nullptr);
    // The spot's bone is used although no bone table names it.
    EXPECT_EQ(pData->m_Levels[0].m_pMesh->m_pSkeleton->m_Bones[0].m_bUsed, 1);
    // A rebuild queues the new record's steps (mesh, animation, material and shader of one
    // level) and forgets those of the record it drops.
    GX::RebuildStateRenderData(m_Entity.Get(), m_nWalk);
    EXPECT_EQ(pPrecache->GetQueued(), 4u);
    GX::RebuildStateRenderData(m_Entity.Get(), m_nWalk);
    EXPECT_EQ(pPrecache->GetQueued(), 4u);
    // A record dropped by its state (as a reload does) takes its steps along.
    m_Entity.Get()->SetStateRenderData(m_nWalk, nullptr);
    EXPECT_EQ(pPrecache->GetQueued(), 0u);
}

}  // namespace
