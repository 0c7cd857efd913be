// Tests of entity-state render data and the installed animation provider: loading through precache steps, the checks and error placeholders, animated spots and root-motion steps from real mesh and animation files.
#include "Gx/Assets/gxStateRenderData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxAssetLoad.h"
#include "Gx/Assets/gxMaterial.h"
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

    EXPECT_NE(pData->m_Levels[0].m_pMesh, nullptr);
    EXPECT_NE(pData->m_pAnim, nullptr);
    EXPECT_FALSE(GX::IsErrorState(m_Entity.Get(), m_nWalk));

    // The rebuild drops the record and reads the queries again: a mesh that is not there gives
    // the animated placeholder (the state names an animation).
    m_Entity.State(m_nWalk).m_LODs[0].m_MeshFile = "other.crvm";
    GX::RebuildStateRenderData(m_Entity.Get(), m_nWalk);
    pData = GX::GetStateRenderData(m_Entity.Get(), m_nWalk, false);
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->m_Levels[0].m_sMeshFile, GX::kErrorAnimatedMesh);
    EXPECT_TRUE(GX::IsErrorState(m_Entity.Get(), m_nWalk));
    // Released, the state has none until the next lookup builds it.
    GX::ReleaseStateRenderData(m_Entity.Get(), m_nWalk);
    EXPECT_EQ(GX::GetStateRenderData(m_Entity.Get(), m_nWalk, false), nullptr);
    EXPECT_FALSE(GX::IsErrorState(m_Entity.Get(), m_nWalk));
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
    pPrecache->Begin();  // collects: no entity is registered, so nothing is queued yet
    GX::StateRenderData* pData = GX::GetStateRenderData(m_Entity.Get(), m_nWalk, true);
    EXPECT_EQ(pPrecache->DescribeQueued(), "Ma");
    while (!pPrecache->IsDone())
        pPrecache->Step();
    ASSERT_NE(pData->m_Levels[0].m_pMesh, nullptr);
    EXPECT_NE(pData->m_pAnim, nullptr);
    // The spot's bone is used although no bone table names it.
    EXPECT_EQ(pData->m_Levels[0].m_pMesh->m_pSkeleton->m_Bones[0].m_bUsed, 1);
    // A rebuild queues the new record's steps and forgets those of the record it drops.
    GX::RebuildStateRenderData(m_Entity.Get(), m_nWalk);
    EXPECT_EQ(pPrecache->GetQueued(), 2u);
    GX::RebuildStateRenderData(m_Entity.Get(), m_nWalk);
    EXPECT_EQ(pPrecache->GetQueued(), 2u);
    // A record dropped by its state (as a reload does) takes its steps along.
    m_Entity.Get()->SetStateRenderData(m_nWalk, nullptr);
    EXPECT_EQ(pPrecache->GetQueued(), 0u);
    // Once the loader stops collecting, a lookup loads at once.
    pPrecache->End();
    pData = GX::GetStateRenderData(m_Entity.Get(), m_nWalk, true);
    EXPECT_EQ(pPrecache->GetQueued(), 0u);
    EXPECT_NE(pData->m_Levels[0].m_pMesh, nullptr);
    EXPECT_NE(pData->m_pAnim, nullptr);
}

// Render data with the placeholders on disk and a material manager without libraries (every
// name finds its error material).
class gxStateRenderDataCheck : public gxStateRenderData {
protected:
    void SetUp() override
    {
        gxStateRenderData::SetUp();
        TEST::MeshDesc skinned = TEST::SampleMeshDesc();
        skinned.subs.resize(1);
        skinned.nSubMeshes = 1;
        m_Dir.WriteFile("Meshes/skinned.crvm", Text(TEST::BuildMeshFile(skinned, 3)));
        m_Dir.WriteFile(GX::kErrorAnimatedMesh, Text(TEST::BuildMeshFile(skinned, 3)));
        TEST::MeshDesc still = skinned;
        still.bHasSkeleton = false;
        m_Dir.WriteFile("Meshes/static.crvm", Text(TEST::BuildMeshFile(still, 3)));
        m_Dir.WriteFile(GX::kErrorStaticMesh, Text(TEST::BuildMeshFile(still, 3)));
        m_Dir.WriteFile(GX::kErrorAnimatedAnim, m_Dir.ReadFile("Animations/walk.crva"));
        GX::g_pMaterialManager = new GX::MaterialManager;
    }
    void TearDown() override
    {
        for (int nState : m_States)
            m_Entity.Get()->SetStateRenderData(nState, nullptr);
        delete GX::g_pMaterialManager;
        GX::g_pMaterialManager = nullptr;
        gxStateRenderData::TearDown();
    }
    static std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
    // A state of nLevels levels of the mesh with nMaterials material sets each.
    int AddState(const char* szName, const char* szMesh, const char* szAnim, int nLevels = 1, int nMaterials = 0)
    {
        const int nState = m_Entity.AddState(szName, 1000, true);
        ORB::Entity::State& s = m_Entity.State(nState);
        s.m_LODs.resize(size_t(nLevels));
        for (ORB::Entity::State::LOD& lod : s.m_LODs) {
            lod.m_MeshFile = szMesh;
            for (int k = 0; k < nMaterials; ++k)
                lod.m_Materials.push_back({});
        }
        s.m_AnimFile = szAnim;
        m_States.push_back(nState);
        return nState;
    }

    std::vector<int> m_States;
};

TEST_F(gxStateRenderDataCheck, LoadedDataIsCheckedOrReplacedByAPlaceholder)
{
    struct Case {
        const char* szState;
        const char* szMesh;
        const char* szAnim;
        const char* szShown;  // the mesh file of the returned data
        bool bError;
        bool bAnim;
    };
    const Case cases[] = {
        // A skinned mesh with its animation.
        {"walkcheck", "skinned.crvm", "walk.crva", "skinned.crvm", false, true},
        // A "_" state keeps its skinned mesh without an animation.
        {"_pose", "skinned.crvm", "walk.crva", "skinned.crvm", false, false},
        // Any other needs one: the animated placeholder.
        {"stand", "skinned.crvm", "", GX::kErrorAnimatedMesh, true, true},
        // A static mesh drops its animation and stays.
        {"statue", "static.crvm", "walk.crva", "static.crvm", false, false},
        // A missing mesh: the static placeholder, or the animated one for a state with an
        // animation.
        {"gone", "missing.crvm", "", GX::kErrorStaticMesh, true, false},
        {"gonewalking", "missing.crvm", "walk.crva", GX::kErrorAnimatedMesh, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szState);
        const int nState = AddState(c.szState, c.szMesh, c.szAnim);
        GX::StateRenderData* pData = GX::GetStateRenderData(m_Entity.Get(), nState, true);
        ASSERT_NE(pData, nullptr);
        EXPECT_EQ(pData->m_Levels[0].m_sMeshFile, c.szShown);
        EXPECT_NE(pData->m_Levels[0].m_pMesh, nullptr);
        EXPECT_EQ(pData->m_bErrorPlaceholder, c.bError);
        EXPECT_EQ(GX::IsErrorState(m_Entity.Get(), nState), c.bError);
        EXPECT_EQ(pData->m_pAnim != nullptr, c.bAnim);
        EXPECT_EQ(GX::GetStateRenderData(m_Entity.Get(), nState, true), pData);
    }
}

TEST_F(gxStateRenderDataCheck, CollectedStepsComeInOrderAndAFailureShowsLater)
{
    GX::PrecacheCache* pPrecache = GX::PrecacheCache::Create();
    pPrecache->Begin();
    const int nState = AddState("lods", "skinned.crvm", "walk.crva", 3, 2);
    GX::StateRenderData* pData = GX::GetStateRenderData(m_Entity.Get(), nState, true);
    EXPECT_EQ(pPrecache->DescribeQueued(), "mmmmmmMMMssssssa");
    // A level without a mesh file has no mesh step; the record's steps follow each other.
    const int nPartial = AddState("partial", "skinned.crvm", "", 3, 1);
    m_Entity.State(nPartial).m_LODs[1].m_MeshFile.clear();
    GX::GetStateRenderData(m_Entity.Get(), nPartial, true);
    EXPECT_EQ(pPrecache->DescribeQueued(), "mmmmmmMMMssssssammmMMsss");
    for (int i = 0; i < 18; ++i)
        pPrecache->Step();
    EXPECT_EQ(pPrecache->DescribeQueued(), "mMMsss");
    EXPECT_EQ(pPrecache->GetQueued(), 6u);
    // A record dropped halfway takes the rest of its steps along.
    m_Entity.Get()->SetStateRenderData(nPartial, nullptr);
    EXPECT_TRUE(pPrecache->IsDone());
    EXPECT_EQ(pPrecache->DescribeQueued(), "");
    while (!pPrecache->IsDone())
        pPrecache->Step();
    EXPECT_FALSE(pData->m_bLoadFailed);
    for (const GX::StateRenderData::Level& level : pData->m_Levels) {
        EXPECT_NE(level.m_pMesh, nullptr);
        for (const GX::StateRenderData::MaterialPair& pair : level.m_Materials)
            EXPECT_NE(pair.m_pMaterial, nullptr);
    }

    // While collecting, a missing mesh cannot fail the lookup; its step fails in the loader and
    // the next lookup shows the placeholder.
    const int nBroken = AddState("brokenlods", "missing.crvm", "");
    pData = GX::GetStateRenderData(m_Entity.Get(), nBroken, true);
    EXPECT_FALSE(pData->m_bErrorPlaceholder);
    while (!pPrecache->IsDone())
        pPrecache->Step();
    EXPECT_TRUE(pData->m_bLoadFailed);
    EXPECT_FALSE(GX::IsErrorState(m_Entity.Get(), nBroken));
    EXPECT_EQ(GX::GetStateRenderData(m_Entity.Get(), nBroken, false), pData);  // no building without create
    pData = GX::GetStateRenderData(m_Entity.Get(), nBroken, true);
    EXPECT_TRUE(pData->m_bErrorPlaceholder);
    EXPECT_EQ(pData->m_Levels[0].m_sMeshFile, GX::kErrorStaticMesh);
    pPrecache->End();
}

TEST_F(gxStateRenderDataCheck, InheritedBrokenStateSharesOnePlaceholderWithTheParent)
{
    const int nState = AddState("broken", "missing.crvm", "");
    TEST::StateEntity child("Heir");
    child.Inherit(nState, 0, m_Entity.Get());
    GX::StateRenderData* pData = GX::GetStateRenderData(child.Get(), nState, true);
    ASSERT_NE(pData, nullptr);
    EXPECT_TRUE(pData->m_bErrorPlaceholder);
    EXPECT_TRUE(pData->m_bParentInstalled);
    EXPECT_EQ(GX::GetStateRenderData(m_Entity.Get(), nState, false), pData);
    EXPECT_EQ(GX::GetStateRenderData(child.Get(), nState, true), pData);
    EXPECT_TRUE(GX::IsErrorState(child.Get(), nState));
}

TEST_F(gxStateRenderDataCheck, MaterialScaleAndCounts)
{
    GX::Material* pMaterial = nullptr;
    ASSERT_TRUE(GX::MakeMaterialInstance(1000, "any", pMaterial));
    EXPECT_EQ(pMaterial->m_fTexDistanceScale, 1.0f);
    ASSERT_TRUE(GX::MakeMaterialInstance(250, "any", pMaterial));
    EXPECT_EQ(pMaterial->m_fTexDistanceScale, 0.25f);
    pMaterial->m_fTexDistanceScale = 1.0f;
    GX::IMaterialManager* pManager = GX::g_pMaterialManager;
    GX::g_pMaterialManager = nullptr;
    EXPECT_FALSE(GX::MakeMaterialInstance(1000, "any", pMaterial));
    EXPECT_EQ(pMaterial, nullptr);
    GX::g_pMaterialManager = pManager;

    // The step of the walk at half its length; nothing for a state without render data.
    TAV::Point step(7, 7, 7);
    EXPECT_FALSE(GX::GetStateAnimStep(m_Entity.Get(), m_nWalk, 500, step));
    EXPECT_EQ(step, TAV::Point(7, 7, 7));
    GX::GetStateRenderData(m_Entity.Get(), m_nWalk, true);
    ASSERT_TRUE(GX::GetStateAnimStep(m_Entity.Get(), m_nWalk, 500, step));
    EXPECT_EQ(step, TAV::Point(150, 0, 0));
}

}  // namespace
