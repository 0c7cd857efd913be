// Tests of the start-up mesh and animation load, the precache loader's empty steps, the progressive texture names and the object distance.
#include "Gx/Assets/gxAssetLoad.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Device/gxBufferLists.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/AssetFolderFixture.h"
#include "support/MeshFiles.h"
#include "support/RecordingRenderDevice.h"
#include "support/StateEntity.h"
#include "support/TempFolder.h"
#include "support/WorldPools.h"
#include "Gx/Assets/gxMeshShader.h"
#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Orb/World/RenderObj.h"

namespace {

// Runs the start-up loading code on small hand-made inputs and checks what it queues, caches and
// leaves behind. The load task tests write files into the fixture's folder, run the task, then
// read its counters and the global caches; the others use plain values, a small world or a
// recording render device. The file system, the precache loader and the world are global state, so
// the tests that set them up by hand take them down again at their end.
class gxAssetLoad : public TEST::ResourceCacheFixture {};

TEST_F(gxAssetLoad, NoFilesQueuesOnlyTheCompletion)
{
    // A file that is neither mesh nor animation adds no name, so the count of 1 below is the
    // completion alone.
    m_Dir.WriteFile("Meshes/readme.txt", "x");
    GX::LoadPackedMeshesAndAnimsTask task;
    task.Run();
    EXPECT_TRUE(task.m_LastNames.empty());
    EXPECT_EQ(task.m_uLastQueued, 1u);
}

TEST_F(gxAssetLoad, MeshesAndAnimationsAreLoadedByName)
{
    const std::vector<uint8_t> mesh = TEST::BuildMeshFile(TEST::SampleMeshDesc(), 3);
    // The iterator range keeps zero bytes in the binary mesh, where building from a C string would
    // stop at the first one.
    const std::string sMesh(mesh.begin(), mesh.end());
    m_Dir.WriteFile("Meshes/tree.crvm", sMesh);
    m_Dir.WriteFile("CommonAssets/System/tree.crvm", sMesh);
    m_Dir.WriteFile("Meshes/sub/rock.crvm", sMesh);
    m_Dir.WriteFile("Animations/bad.crva", "not an animation");
    GX::LoadPackedMeshesAndAnimsTask task;
    task.Run();
    ASSERT_EQ(task.m_LastNames.size(), 4u);
    EXPECT_EQ(task.m_uLastMeshes, 3u);
    // Three meshes, one animation and the completion make 5.
    EXPECT_EQ(task.m_uLastQueued, 5u);
    // Names are listed without their folder and duplicates are kept, so the two trees give the
    // same entry twice.
    EXPECT_EQ(std::count(task.m_LastNames.begin(), task.m_LastNames.end(), "tree.crvm"), 2);
    // Meshes are listed before animations, which puts the only animation last.
    EXPECT_EQ(task.m_LastNames.back(), "bad.crva");
    // Both copies load as "Meshes/tree.crvm", cached once; a name found in a sub-folder resolves
    // to "Meshes/" and is not there; the bad animation leaves nothing.
    EXPECT_TRUE(GX::g_pMeshCache->Contains("Meshes/tree.crvm"));
    EXPECT_EQ(GX::g_pMeshCache->GetCount(), 1u);
    EXPECT_EQ(GX::g_pAnimCache->GetCount(), 0u);
}

TEST_F(gxAssetLoad, EmptyPrecacheIsDone)
{
    GX::PrecacheCache* p = GX::PrecacheCache::Create();
    EXPECT_EQ(GX::GetPrecacheCache(), p);
    EXPECT_FALSE(p->IsActive());
    EXPECT_TRUE(p->IsDone());
    // Stepping before Begin reports done and does not make the loader active.
    EXPECT_TRUE(p->Step());
    EXPECT_TRUE(p->IsDone());
    p->Begin();  // no entities registered: nothing queued
    // Active and done are independent: Begin activates the loader even with an empty queue, and it
    // stays active until End.
    EXPECT_TRUE(p->IsActive());
    EXPECT_TRUE(p->IsDone());
    p->End();
    EXPECT_FALSE(p->IsActive());
    GX::PrecacheCache::Destroy();
    EXPECT_EQ(GX::GetPrecacheCache(), nullptr);
}

TEST(gxAssetLoadNames, ProgressiveTextureNames)
{
    // The extension becomes .tga, the dot in the folder "a.b" is left alone, and a name without an
    // extension gets one appended.
    struct Case {
        const char* szFile;
        const char* szName;
    } cases[] = {
        {"Textures/Rocks/rock.dds", "Textures/Rocks/rock.tga"},
        {"Textures/a.b/c.bmp", "Textures/a.b/c.tga"},
        {"Textures/noext", "Textures/noext.tga"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GX::ProgressiveTextureName(c.szFile), c.szName);
    GX::TexturesProgressiveLoad load;
    EXPECT_FALSE(load.Step());  // no script state, so no "textures" table
    // A failed step must not mark the textures as listed.
    EXPECT_FALSE(load.m_bListed);
}

TEST(gxAssetLoadNames, ObjectDistance)
{
    const float a[3] = {1, 2, 3}, b[3] = {4, 6, 3};
    // The differences are 3, 4 and 0, so the distance is the root of 9 + 16 = 25.
    EXPECT_NEAR(GX::ComputeObjectDistance(a, b), 5.0f, 1e-5f);
    EXPECT_EQ(GX::ComputeObjectDistance(a, a), 0.0f);
}

// Counts the Detach calls, so that a second call on the same object would show.
class CountingRenderObj : public GX::RenderObj {
public:
    void Detach() override { ++m_nDetached; }
    int m_nDetached = 0;
};

TEST(gxAssetLoadScene, DetachEnumeratorTakesMatchingObjectsOnce)
{
    TEST::CreateWorldPools();
    ORB::ClassRecord* pClass = TEST::RegisterClass("Hut");
    // The object is constructed in storage from Allocate, so it has to be released through
    // FreeAndDelete and not by a plain delete.
    auto* pA = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, TAV::Point(0, 0));
    auto* pB = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, TAV::Point(0, 0));
    CountingRenderObj a, b;
    pA->m_pRenderObj = &a;
    pB->m_pRenderObj = &b;
    pA->m_gameFlags = 0x30;
    // 0x10 shares one bit with the mask 0x30 but lacks 0x20; such a partial overlap is no match.
    pB->m_gameFlags = 0x10;
    const GX::RenderObjDetachEnum detach{0x30};
    EXPECT_TRUE(detach(pA));
    EXPECT_TRUE(detach(pB));
    // The first visit cleared pA's render pointer, so this one finds nothing to detach and the
    // count stays at 1.
    EXPECT_TRUE(detach(pA));
    EXPECT_EQ(a.m_nDetached, 1);
    EXPECT_EQ(pA->m_pRenderObj.load(), nullptr);
    EXPECT_EQ(b.m_nDetached, 0);
    EXPECT_EQ(pB->m_pRenderObj.load(), &b);
    // The render object b lives on the stack, so pB lets go of it before being freed; pA's pointer
    // is already null.
    pB->m_pRenderObj = nullptr;
    ORB::GameObject::FreeAndDelete(pA);
    ORB::GameObject::FreeAndDelete(pB);
    TEST::DestroyWorld();
}

TEST(gxAssetLoadScene, PropertyCollectorFillsRenderData)
{
    TEST::StateEntity entity("Hut");
    const int nIdle = entity.AddState("idle", 1000, true);
    entity.State(nIdle).m_LODs.resize(1);
    ORB::ClassRecord* pClass = TEST::RegisterClass("Hut");
    pClass->m_pEntity = entity.Get();
    // The collector is given a pointer to a member and reads that field from the class record at
    // each visit.
    GX::CEntityPropertyCollector collect(&ORB::ClassRecord::m_nDtmPriorityModifier);
    collect.Visit(TAV::StrID("Hut"));  // no render data yet: nothing to fill
    GX::StateRenderData* pData = GX::GetStateRenderData(entity.Get(), nIdle, true);
    ASSERT_NE(pData, nullptr);
    // A value of -1 is stored as 1000, while 0 is stored as it is and so does not count as unset.
    // Naming std::pair once lets the list's element type be deduced.
    for (auto [nValue, nStored] : {std::pair{-1, 1000}, {250, 250}, {0, 0}}) {
        pClass->m_nDtmPriorityModifier = nValue;
        collect.Visit(TAV::StrID("Hut"));
        EXPECT_EQ(pData->m_nClassProperty, nStored);
    }
    // An unknown class name has to be tolerated.
    collect.Visit(TAV::StrID("NoSuchClass"));
    // The entity is a local of this test, so the class record drops its pointer to it first.
    pClass->m_pEntity = nullptr;
    TEST::DestroyWorld();
}

TEST(gxAssetLoadStart, RendererAssetsComeAndGoWithTheDevice)
{
    TEST::TempFolder dir;
    TAV::RefPtr<TAV::IFileSystem> fs;
    // CreateWinFS returns null on success.
    ASSERT_EQ(TAV::CreateWinFS(dir.Root().c_str(), fs), nullptr);
    TAV::FS::SetGlobalFS(fs);
    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    EXPECT_FALSE(GX::StartAssetLoading());  // nothing to load into yet
    // This creates the caches and the precache loader; the same StartAssetLoading call fails
    // before it and succeeds after it.
    GX::StartRendererAssets();
    EXPECT_NE(GX::g_pMeshCache, nullptr);
    EXPECT_NE(GX::GetPrecacheCache(), nullptr);
    EXPECT_STREQ(GX::GetPassEffectName(TAV::StrID("mesh-phong"), 0).c_str(), "MeshShader.fx");
    // ReloadEntity's rebuild of a state's render data is ours now.
    EXPECT_EQ(&GX::GetStateRenderDataRebuilder(), &GX::GetRendererStateRebuilder());
    EXPECT_TRUE(GX::StartAssetLoading());
    EXPECT_TRUE(GX::StepAssetLoading());  // no files and no entities: done at once
    GX::StopRendererAssets();
    EXPECT_EQ(GX::g_pMeshCache, nullptr);
    EXPECT_EQ(GX::GetPrecacheCache(), nullptr);
    EXPECT_FALSE(GX::HasStateRenderDataRebuilder());
    // The global file system is cleared before the temporary folder under it goes away.
    TAV::FS::SetGlobalFS(nullptr);
}

}  // namespace
