// The sample game's generated assets read back through the engine's own readers: the meshes the entities name, the material library with its texture names, the textures and the error placeholders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Device/gxVertexFormat.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"
#include "Tav/Persist/crPersist.h"

namespace {

// Mounts the game folder for each test and reads its generated files by relative path with the
// engine's readers. Meshes pass from a loaded block through a persist stream into GXMeshPersist,
// materials through LoadLibrary with a callback, and the idle animation through LoadAnimFile. No
// render device is set up, so the checks concern file contents alone. Most of the calls report
// success as null, which is why they are compared with nullptr.
class gxSampleAssets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TAV::FS::CreateFileSystemTree(ENGINE_GAME_DIR), nullptr); }
    void TearDown() override { TAV::FS::DestroyFileSystemTree(); }
};

// Closed boxes in metres: every triangle index inside the vertices, every vertex on the box, the
// stored box as given.
TEST_F(gxSampleAssets, MeshesAreClosedBoxesOfNUVVertices)
{
    struct Case {
        const char* m_szFile;
        float m_Min[3], m_Max[3];
    };
    // The cube and the column stand on z = 0, while the slab hangs below it with its top at 0. The
    // cube, for example, spans 6 by 6 by 4 metres.
    const Case cases[] = {
        {"Meshes/SampleCube.crvm", {-3, -3, 0}, {3, 3, 4}},
        {"Meshes/SampleColumn.crvm", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 5}},
        {"Meshes/SampleSlab.crvm", {-10, -10, -0.2f}, {10, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szFile);
        TAV::RefPtr<TAV::IBlock> pBlock;
        ASSERT_EQ(TAV::FS::LoadFile(pBlock, c.m_szFile), nullptr);
        TAV::RefPtr<TAV::IPersistStream> s;
        ASSERT_EQ(TAV::OpenPersistReadStream(s, pBlock, GX::kMeshClassTag), nullptr);
        GX::GXMeshPersist mesh;
        // The packed flag comes ahead of the mesh in the stream, so it has to be read before
        // mesh.Persist continues from that position.
        ASSERT_EQ(s->Persist(mesh.m_bPacked), nullptr);
        ASSERT_EQ(mesh.Persist(s.Get()), nullptr) << TAV::GetThreadErrorText();
        ASSERT_EQ(mesh.m_nSubMeshes, 1);
        EXPECT_EQ(mesh.m_Box.vMin.x, c.m_Min[0]);
        EXPECT_EQ(mesh.m_Box.vMax.z, c.m_Max[2]);
        const GX::SubMesh& sub = mesh.m_pSubMeshes[0];
        EXPECT_EQ(sub.m_nFormat, GX::FindVertexFormat("NUV"));
        // Six faces with four vertices each make 24, so the eight corners are not shared between
        // faces; two triangles per face make 12.
        EXPECT_EQ(sub.m_nVertices, 24);
        EXPECT_EQ(mesh.m_nTotalTriangles, 12);
        for (int32_t i = 0; i < sub.m_nIndices; ++i)
            EXPECT_LT(sub.m_pIndices[size_t(i)], sub.m_nVertices);
        const auto* pFloats = reinterpret_cast<const float*>(sub.m_pVertices.get());
        for (int32_t v = 0; v < sub.m_nVertices; ++v)
            for (int32_t a = 0; a < 3; ++a) {
                // A vertex takes eight floats and begins with its position, so vertex 2, axis 1 is
                // float 2 * 8 + 1 = 17.
                const float f = pFloats[v * 8 + a];
                // The comparison is exact, so the file must hold the very float that a literal
                // such as -0.2f gives. A value strictly between the two limits fails as well.
                EXPECT_TRUE(f == c.m_Min[a] || f == c.m_Max[a]) << "vertex " << v << " axis " << a;
            }
    }
}

TEST_F(gxSampleAssets, MaterialLibraryNamesItsMaterialsAndTextures)
{
    GX::MaterialLibrary library;
    std::vector<std::string> seen;
    // The callback sees each material together with its strings, in library order, and records
    // "name kind diffuse". A missing kind or texture is a null pointer, which must become an empty
    // text before it is joined to a std::string.
    const auto fixup = [&](GX::Material& m, const GX::MaterialStrings& strings) {
        seen.push_back(std::string(strings.m_szName) + " " + (strings.m_szKind ? strings.m_szKind : "") + " " +
                       (strings.m_aszTextures[GX::kSlotDiffuse] ? strings.m_aszTextures[GX::kSlotDiffuse] : ""));
        EXPECT_EQ(m.m_uDefines, 0x1u) << "a diffuse map";
        for (int32_t& nTexture : m.m_aTextures)
            nTexture = -1;  // string offsets, not textures: nothing to release
    };
    ASSERT_EQ(GX::MaterialManager::LoadLibrary(library, "BinAssets/Sample.cmtlbin", fixup), nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "SampleHouse mesh-phong Textures/Sample/house.tga", "SampleTree mesh-phong Textures/Sample/tree.tga",
                        "CommonAssets/System/ErrorStaticMesh/error_mesh.cmtl.xml mesh-phong CommonAssets/System/error.tga",
                        "CommonAssets/System/ErrorAnimatedMesh/error_mesh.cmtl.xml mesh-phong "
                        "CommonAssets/System/error.tga",
                        "SampleRoad road Textures/Sample/house.tga"}));
    // Find returns the address of the element inside the library's own array, and the tree is the
    // second material. Such pointers must not be used after ReleaseLibrary.
    EXPECT_EQ(library.Find("SampleTree"), &library.m_pMaterials[1]);
    EXPECT_NE(library.Find(GX::kErrorAnimatedMaterial), nullptr);
    // The house and the tree cast shadows; the error placeholders do not.
    EXPECT_TRUE(library.Find("SampleHouse")->m_uFlags & 0x200u);
    EXPECT_TRUE(library.Find("SampleTree")->m_uFlags & 0x200u);
    EXPECT_FALSE(library.Find(GX::kErrorStaticMaterial)->m_uFlags & 0x200u);
    // The road material is of the road kind: the road renderer's effect with its define.
    EXPECT_EQ(library.Find("SampleRoad")->m_iSpecial, GX::kSpecialRoad);
    EXPECT_FALSE(library.Find("SampleRoad")->m_uFlags & 0x200u);
    // The callback loads no textures, so a missing image would not have failed the library load;
    // the files are looked up separately here.
    for (const char* szTexture : {"Textures/Sample/house.tga", "Textures/Sample/tree.tga", "CommonAssets/System/error.tga"})
        EXPECT_TRUE(TAV::FS::Exists(szTexture)) << szTexture;
    GX::MaterialManager::ReleaseLibrary(library);
}

// The placeholders: the static box, the skinned box on its one bone and the idle animation,
// whose three tracks are the bone's.
TEST_F(gxSampleAssets, ErrorPlaceholdersReadBack)
{
    struct Case {
        const char* m_szFile;
        const char* m_szFormat;
        // Zero stands for a mesh without a skeleton, as the comparison below turns a null skeleton
        // into 0.
        int32_t m_nBones;
    };
    // Both placeholders are boxes of 12 triangles; the vertex format and the bone count tell them
    // apart.
    const Case cases[] = {{GX::kErrorStaticMesh, "NUV", 0}, {GX::kErrorAnimatedMesh, "SKINNUVS", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szFile);
        TAV::RefPtr<TAV::IBlock> pBlock;
        ASSERT_EQ(TAV::FS::LoadFile(pBlock, c.m_szFile), nullptr);
        TAV::RefPtr<TAV::IPersistStream> s;
        ASSERT_EQ(TAV::OpenPersistReadStream(s, pBlock, GX::kMeshClassTag), nullptr);
        GX::GXMeshPersist mesh;
        ASSERT_EQ(s->Persist(mesh.m_bPacked), nullptr);
        ASSERT_EQ(mesh.Persist(s.Get()), nullptr) << TAV::GetThreadErrorText();
        ASSERT_EQ(mesh.m_nSubMeshes, 1);
        EXPECT_EQ(mesh.m_pSubMeshes[0].m_nFormat, GX::FindVertexFormat(c.m_szFormat));
        EXPECT_EQ(mesh.m_nTotalTriangles, 12);
        // A radius of zero would mean that the bounding sphere was never filled in.
        EXPECT_GT(mesh.m_Sphere.fRadius, 0.0f);
        EXPECT_EQ(mesh.m_pSkeleton ? mesh.m_pSkeleton->GetBoneCount() : 0, c.m_nBones);
    }
    TAV::RefPtr<TAV::IBlock> pBlock;
    ASSERT_EQ(TAV::FS::LoadFile(pBlock, GX::kErrorAnimatedAnim), nullptr);
    GX::GXAnim anim;
    // Unlike the loaders above, this one answers true on success, so the reason for a failure is
    // taken from the thread's error text.
    ASSERT_TRUE(GX::LoadAnimFile(GX::kErrorAnimatedAnim, anim, pBlock)) << TAV::GetThreadErrorText();
    EXPECT_EQ(anim.m_uTrackCount, 3u);
}

}  // namespace
