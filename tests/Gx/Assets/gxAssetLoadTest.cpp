// Tests of the start-up mesh and animation load, the precache loader's empty steps, the progressive texture names and the object distance.
#include "Gx/Assets/gxAssetLoad.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Device/gxBufferLists.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/MeshFiles.h"
#include "support/RecordingRenderDevice.h"
#include "support/TempFolder.h"

namespace {

class gxAssetLoad : public testing::Test {
protected:
    void SetUp() override
    {
        TAV::RefPtr<TAV::IFileSystem> fs;
        ASSERT_EQ(TAV::CreateWinFS(m_Dir.Root().c_str(), fs), nullptr);
        TAV::FS::SetGlobalFS(fs);
        GX::InitResourceCaches(&m_Vertices, &m_Indices, nullptr);
    }
    void TearDown() override
    {
        GX::DestroyResourceCaches();
        TAV::FS::SetGlobalFS(nullptr);
    }

    TEST::TempFolder m_Dir;
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
    GX::VertexBufferChunkedList m_Vertices;
    GX::IndexBufferChunkedList m_Indices;
};

TEST_F(gxAssetLoad, NoFilesQueuesOnlyTheCompletion)
{
    m_Dir.WriteFile("Meshes/readme.txt", "x");
    GX::LoadPackedMeshesAndAnimsTask task;
    task.Run();
    EXPECT_TRUE(task.m_LastNames.empty());
    EXPECT_EQ(task.m_uLastQueued, 1u);
}

TEST_F(gxAssetLoad, MeshesAndAnimationsAreLoadedByName)
{
    const std::vector<uint8_t> mesh = TEST::BuildMeshFile(TEST::SampleMeshDesc(), 3);
    const std::string sMesh(mesh.begin(), mesh.end());
    m_Dir.WriteFile("Meshes/tree.crvm", sMesh);
    m_Dir.WriteFile("CommonAssets/System/tree.crvm", sMesh);
    m_Dir.WriteFile("Meshes/sub/rock.crvm", sMesh);
    m_Dir.WriteFile("Animations/bad.crva", "not an animation");
    GX::LoadPackedMeshesAndAnimsTask task;
    task.Run();
    ASSERT_EQ(task.m_LastNames.size(), 4u);
    EXPECT_EQ(task.m_uLastMeshes, 3u);
    EXPECT_EQ(task.m_uLastQueued, 5u);
    EXPECT_EQ(std::count(task.m_LastNames.begin(), task.m_LastNames.end(), "tree.crvm"), 2);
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
    EXPECT_TRUE(p->Step());
    EXPECT_TRUE(p->IsDone());
    p->Begin();  // no entities registered: nothing queued
    EXPECT_TRUE(p->IsActive());
    EXPECT_TRUE(p->IsDone());
    p->End();
    EXPECT_FALSE(p->IsActive());
    GX::PrecacheCache::Destroy();
    EXPECT_EQ(GX::GetPrecacheCache(), nullptr);
}

TEST(gxAssetLoadNames, ProgressiveTextureNames)
{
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
    EXPECT_FALSE(load.m_bListed);
}

TEST(gxAssetLoadNames, ObjectDistance)
{
    const float a[3] = {1, 2, 3}, b[3] = {4, 6, 3};
    EXPECT_NEAR(GX::ComputeObjectDistance(a, b), 5.0f, 1e-5f);
    EXPECT_EQ(GX::ComputeObjectDistance(a, a), 0.0f);
}

}  // namespace
