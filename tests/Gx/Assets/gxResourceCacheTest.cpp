// Tests of the mesh and animation caches: name rules, one load per path, failed loads leaving nothing, waiting on a load in flight, release and clearing.
#include "Gx/Assets/gxResourceCache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Device/gxBufferLists.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/AssetFolderFixture.h"
#include "support/MeshFiles.h"
#include "support/RecordingRenderDevice.h"
#include "support/SwappedPersistWriter.h"
#include "support/TempFolder.h"

namespace {

// Writes small mesh and animation files into a temporary folder, requests them through GetMesh and
// GetAnim, and checks the returned pointers against the entries of the two global caches. The
// folder, the recording device and the vertex and index buffer lists come from the base fixture.
// Buffer locks and used bytes serve as evidence of loading and freeing that the pointers alone
// can't give. Each test has to write its files before the request that should find them.
class gxResourceCache : public TEST::ResourceCacheFixture {
protected:
    void WriteMesh(const std::string& sPath)
    {
        const std::vector<uint8_t> b = TEST::BuildMeshFile(TEST::SampleMeshDesc(), 3);
        m_Dir.WriteFile(sPath, std::string(b.begin(), b.end()));
    }
    void WriteAnim(const std::string& sPath)
    {
        // The animation holds nothing but a name, which is enough for a test of lookup.
        // SaveAnimFile answers null on success. A failed assertion here leaves only this helper,
        // so the test itself goes on without the file.
        GX::GXAnim a;
        a.m_sName = "a";
        TAV::RefPtr<TAV::IBlock> p = TEST::MemBlockOf({});
        ASSERT_EQ(GX::SaveAnimFile(a, p), nullptr);
        const std::vector<uint8_t> b = TEST::BytesOf(p);
        m_Dir.WriteFile(sPath, std::string(b.begin(), b.end()));
    }
    // The count runs from the device's creation, so only the difference between two readings says
    // anything about a request.
    size_t Locks() const { return m_Device.CallsTo("LockBuffer").size(); }
};

TEST_F(gxResourceCache, NameRules)
{
    // The same file name exists in four places, the root included, so the stored path shows which
    // rule chose it: a bare name goes to Meshes/ even though tree.crvm also lies in the root.
    WriteMesh("Meshes/tree.crvm");
    WriteMesh("Meshes/sub/tree.crvm");
    WriteMesh("X/tree.crvm");
    WriteMesh("tree.crvm");
    WriteAnim("Animations/walk.crva");
    struct Case {
        const char* szName;
        const char* szPath;  // null: no answer and no entry
    } cases[] = {
        {"tree.crvm", "Meshes/tree.crvm"},
        {"Meshes/sub/tree.crvm", "Meshes/sub/tree.crvm"},
        {"X/tree.crvm", "X/tree.crvm"},
        {"tree.CRVM", nullptr},
        {"tree.crvmx", nullptr},
        {"tree", nullptr},
        {"tree.crva", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName ? c.szName : "null");
        // Earlier rows have already added entries, so a refused name is checked against the count
        // just before it, not against zero.
        const size_t uBefore = GX::g_pMeshCache->GetCount();
        GX::GXMesh* p = GX::GetMesh(c.szName);
        EXPECT_EQ(p != nullptr, c.szPath != nullptr);
        if (c.szPath) {
            EXPECT_EQ(p->m_sName, c.szPath);
            EXPECT_TRUE(GX::g_pMeshCache->Contains(c.szPath));
        } else {
            EXPECT_EQ(GX::g_pMeshCache->GetCount(), uBefore);
        }
    }
    // Entries are keyed by the resolved path, so the bare name is no key although a request for it
    // succeeded.
    EXPECT_FALSE(GX::g_pMeshCache->Contains("tree.crvm"));
    GX::GXAnim* pAnim = GX::GetAnim("walk.crva");
    ASSERT_NE(pAnim, nullptr);
    EXPECT_TRUE(GX::g_pAnimCache->Contains("Animations/walk.crva"));
    EXPECT_EQ(GX::GetAnim("walk.crvm"), nullptr);
    EXPECT_EQ(GX::g_pAnimCache->GetCount(), 1u);
}

TEST_F(gxResourceCache, OneLoadPerPathAndFailuresAreTriedAgain)
{
    WriteMesh("Meshes/tree.crvm");
    GX::GXMesh* p = GX::GetMesh("tree.crvm");
    ASSERT_NE(p, nullptr);
    // The second request spells out the full path. The same pointer and an unchanged lock count
    // show that it was answered from the cache without filling buffers again.
    const size_t uLocks = Locks();
    EXPECT_EQ(GX::GetMesh("Meshes/tree.crvm"), p);
    EXPECT_EQ(Locks(), uLocks);

    EXPECT_EQ(GX::GetMesh("rock.crvm"), nullptr);
    EXPECT_FALSE(GX::g_pMeshCache->Contains("Meshes/rock.crvm"));
    // The path fails first for want of a file, then for unreadable content. The valid file written
    // last can load only because neither failure left an entry behind.
    m_Dir.WriteFile("Meshes/rock.crvm", "not a mesh");
    EXPECT_EQ(GX::GetMesh("rock.crvm"), nullptr);
    EXPECT_FALSE(GX::g_pMeshCache->Contains("Meshes/rock.crvm"));
    WriteMesh("Meshes/rock.crvm");
    EXPECT_NE(GX::GetMesh("rock.crvm"), nullptr);
}

TEST_F(gxResourceCache, RequestsDuringALoadWaitForIt)
{
    WriteMesh("Meshes/tree.crvm");
    m_Dir.WriteFile("Meshes/bad.crvm", "gmsh");
    for (const char* szName : {"tree.crvm", "bad.crvm"}) {
        SCOPED_TRACE(szName);
        // The slots start at an address that is neither null nor a real mesh, so a slot left
        // unwritten would differ from the others. Each thread writes its own element, and the
        // joins come before any read, so no lock is needed.
        std::vector<GX::GXMesh*> results(8, reinterpret_cast<GX::GXMesh*>(1));
        std::vector<std::thread> threads;
        for (size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] { results[i] = GX::GetMesh(szName); });
        for (std::thread& t : threads)
            t.join();
        // All eight threads must agree: one shared mesh for the good file, and null for the bad
        // one, so a waiting thread also receives the failure.
        for (GX::GXMesh* p : results) {
            EXPECT_EQ(p, results[0]);
            // Whoever got the object gets it whole.
            if (p) {
                EXPECT_EQ(p->m_nSubMeshes, 2);
            }
        }
        EXPECT_EQ(results[0] != nullptr, std::string(szName) == "tree.crvm");
    }
}

TEST_F(gxResourceCache, ReleaseAndClear)
{
    WriteMesh("Meshes/tree.crvm");
    WriteMesh("Meshes/rock.crvm");
    GX::GXMesh* pTree = GX::GetMesh("tree.crvm");
    GX::GXMesh* pRock = GX::GetMesh("rock.crvm");
    ASSERT_TRUE(pTree && pRock);
    // A mesh the cache never handed out must be left alone: the caller's pointer keeps its value,
    // whereas releasing a cached mesh sets the pointer to null and removes its entry.
    GX::GXMesh stranger;
    GX::GXMesh* pStranger = &stranger;
    GX::g_pMeshCache->Release(pStranger);
    EXPECT_EQ(pStranger, &stranger);
    GX::g_pMeshCache->Release(pTree);
    EXPECT_EQ(pTree, nullptr);
    EXPECT_FALSE(GX::g_pMeshCache->Contains("Meshes/tree.crvm"));
    EXPECT_TRUE(GX::g_pMeshCache->Contains("Meshes/rock.crvm"));

    // The rock mesh still occupies vertex space here, which gives the zeros after clearing their
    // meaning.
    EXPECT_GT(m_Vertices.GetUsedBytes(), 0);
    GX::ClearResourceCaches();
    EXPECT_EQ(GX::g_pMeshCache->GetCount(), 0u);
    EXPECT_EQ(m_Vertices.GetUsedBytes(), 0);
    EXPECT_EQ(m_Indices.GetUsedBytes(), 0);
}

}  // namespace
