// Tests of the mesh file: the field sequence of every version in both byte orders, the count checks and their texts, used bones, and the load into device ranges.
#include "Gx/Assets/gxMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Device/gxVertexFormat.h"
#include "Gx/Device/gxBufferLists.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crError.h"
#include "support/AssetFiles.h"
#include "support/MeshFiles.h"
#include "support/RecordingRenderDevice.h"
#include "support/SwappedPersistWriter.h"

namespace {

// Reads a whole file into a device-free mesh the way the loader does: packed flag, then body.
const char* ReadMesh(const std::vector<uint8_t>& bytes, GX::GXMeshPersist& mesh, const char* szName = "Meshes/m.crvm")
{
    // The name has to be set before the body is read, because the failure texts for sub-meshes and
    // bones quote it, as in "for mesh (Meshes/m.crvm)".
    mesh.m_sName = szName;
    TAV::RefPtr<TAV::IPersistStream> s;
    // Each step returns null on success or an error text, so the first failure ends the read and
    // its text goes back to the caller.
    if (const char* szErr = TAV::OpenPersistReadStream(s, TEST::MemBlockOf(bytes), GX::kMeshClassTag))
        return szErr;
    if (const char* szErr = s->Persist(mesh.m_bPacked))
        return szErr;
    return mesh.Persist(s.Get());
}

// Eight runs, four versions in two byte orders, each read the sample, compare the fields and then
// write the mesh again to compare bytes. A field that is read but not written, or written in
// another order, shows up in the second half.
TEST(gxMesh, EveryVersionReadsAndWritesTheSameFieldSequence)
{
    const TEST::MeshDesc d = TEST::SampleMeshDesc();
    for (uint32_t uVersion = 0; uVersion <= 3; ++uVersion) {
        for (bool bSwapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << uVersion << (bSwapped ? " swapped" : ""));
            GX::GXMeshPersist mesh;
            ASSERT_EQ(ReadMesh(TEST::BuildMeshFile(d, uVersion, bSwapped), mesh), nullptr) << TAV::GetThreadErrorText();
            // Version 0 reads the flag as false whatever the description holds; from version 1 on
            // it comes back true.
            EXPECT_EQ(mesh.m_bExtra, uVersion >= 1);
            EXPECT_EQ(mesh.m_Box.vMax.z, 3.0f);
            EXPECT_EQ(mesh.m_Sphere.vCentre.z, 1.5f);
            // The sum is 7.25, a radius of about 2.69. Its 2.25 term is 1.5 squared, the z
            // distance from the sphere centre at 1.5 to the top of the box at 3.
            EXPECT_FLOAT_EQ(mesh.m_Sphere.fRadius, std::sqrt(4.0f + 1.0f + 2.25f));
            ASSERT_EQ(mesh.m_nSubMeshes, 2);
            // Totals over both sub-meshes: 4 + 3 vertices, and 6 / 3 + 3 / 3 = 3 triangles.
            EXPECT_EQ(mesh.m_nTotalVertices, 7);
            EXPECT_EQ(mesh.m_nTotalTriangles, 3);
            const GX::SubMesh& a = mesh.m_pSubMeshes[0];
            const GX::SubMesh& b = mesh.m_pSubMeshes[1];
            EXPECT_EQ(a.m_nSwayKind, 3);
            EXPECT_EQ(a.m_nFormat, GX::FindVertexFormat("NUV"));
            EXPECT_EQ(b.m_nFormat, GX::FindVertexFormat("SKINNUVS"));
            // Only the difference is compared, so the test does not depend on how many sub-meshes
            // were numbered before it.
            EXPECT_EQ(b.m_nSerial, a.m_nSerial + 1);
            // Vertex records are raw in either byte order; indices are scalars.
            EXPECT_EQ(memcmp(a.m_pVertices.get(), d.subs[0].vertices.data(), d.subs[0].vertices.size()), 0);
            // This is the last of the six indices, and 3 is the highest value that four vertices
            // allow.
            EXPECT_EQ(a.m_pIndices[5], 3);
            EXPECT_EQ(b.m_pBoneTable[0], 1);
            ASSERT_TRUE(mesh.m_pSkeleton);
            const GX::Skeleton& k = *mesh.m_pSkeleton;
            EXPECT_EQ(k.m_sName, "Rig");
            EXPECT_EQ(k.m_nStoredValue, 5);
            // The identity is taken from the file only from version 3; older versions leave it at
            // 0.
            EXPECT_EQ(k.m_uIdentity, uVersion >= 3 ? 0x1234u : 0u);
            ASSERT_EQ(k.GetBoneCount(), 3);
            EXPECT_STREQ(k.m_Bones[1].m_idName.c_str(), "spine");
            EXPECT_EQ(k.m_Bones[2].m_nParent, 1);
            EXPECT_EQ(k.m_pBindMatrices[2](3, 0), 2.0f);
            // The table names bone 1: it and its parent are used, bone 2 is not.
            EXPECT_EQ(k.m_Bones[0].m_bUsed, 1);
            EXPECT_EQ(k.m_Bones[1].m_bUsed, 1);
            EXPECT_EQ(k.m_Bones[2].m_bUsed, 0);

            // Written again in this version, the file is the same byte for byte (the names as
            // read, lower-cased; the identity as read).
            TEST::MeshDesc expected = d;
            for (auto& bone : expected.skeleton.bones)
                for (char& c : bone.first)
                    c = char(std::tolower(uint8_t(c)));
            expected.skeleton.uIdentity = k.m_uIdentity;
            expected.bExtra = uVersion >= 1;
            // The block starts empty and receives the saved file, so its bytes afterwards are
            // exactly what SaveMeshFile wrote.
            TAV::RefPtr<TAV::IBlock> pOut = TEST::MemBlockOf({});
            ASSERT_EQ(GX::SaveMeshFile(mesh, pOut, uVersion), nullptr);
            EXPECT_EQ(TEST::BytesOf(pOut), TEST::BuildMeshFile(expected, uVersion));
            // SaveMeshFile is compared with the unswapped file in both byte-order runs. The
            // swapped order is checked on its own, by sending the same Persist calls through a
            // swapping writer.
            if (bSwapped) {
                const std::vector<uint8_t> swapped = TEST::WriteSwapped(GX::kMeshClassTag, uVersion, [&](TAV::IPersistStream* s) {
                    // The packed flag is not part of the body, so it is written here first,
                    // mirroring the order in which ReadMesh takes it.
                    s->Persist(mesh.m_bPacked);
                    return mesh.Persist(s);
                });
                EXPECT_EQ(swapped, TEST::BuildMeshFile(expected, uVersion, true));
            }
        }
    }
}

TEST(gxMesh, NoSkeletonIsStaticAndEndsTheBody)
{
    TEST::MeshDesc d = TEST::SampleMeshDesc();
    d.bHasSkeleton = false;
    // The bone table goes together with the skeleton, so that no table names a bone the file does
    // not have.
    d.subs[1].bHasBoneTable = false;
    d.subs[1].nBoneTable = 0;
    std::vector<uint8_t> bytes = TEST::BuildMeshFile(d, 3);
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF});  // nothing reads past the flag
    GX::GXMeshPersist mesh;
    ASSERT_EQ(ReadMesh(bytes, mesh), nullptr);
    EXPECT_FALSE(mesh.m_pSkeleton);
}

TEST(gxMesh, EmptyCountsHaveNoData)
{
    TEST::MeshDesc d = TEST::SampleMeshDesc();
    // A zero count goes with a cleared presence flag and no data. The sub-mesh still exists, and
    // its pointers must then stay null instead of pointing to empty arrays.
    d.subs[0].nVertices = 0;
    d.subs[0].bHasVertices = false;
    d.subs[0].vertices.clear();
    d.subs[0].nIndices = 0;
    d.subs[0].bHasIndices = false;
    d.subs[0].indices.clear();
    GX::GXMeshPersist mesh;
    ASSERT_EQ(ReadMesh(TEST::BuildMeshFile(d, 3), mesh), nullptr);
    EXPECT_FALSE(mesh.m_pSubMeshes[0].m_pVertices);
    EXPECT_FALSE(mesh.m_pSubMeshes[0].m_pIndices);
    // Only the three indices of sub-mesh 1 are left, so the total falls from 3 triangles to 1.
    EXPECT_EQ(mesh.m_nTotalTriangles, 1);
}

TEST(gxMesh, MalformedFilesFailWithTheirTexts)
{
    using Edit = std::function<void(TEST::MeshDesc&)>;
    // Each edit spoils one thing in an otherwise good description. Where only a count changes, the
    // data behind it keeps its true length, so the count promises more than the file holds. The
    // texts print counts in decimal: 0x10000000 is 268435456 and 0x01000000 is 16777216. The range
    // cases use the first value past the end: index 4 for four vertices, bone 3 for three bones.
    struct Case {
        const char* szName;
        Edit edit;
        const char* szText;
    } cases[] = {
        {"sub-mesh count beyond the data", [](TEST::MeshDesc& d) { d.nSubMeshes = 0x10000000; },
         "GXMesh::Persist() -> invalid submeshes (268435456) for mesh (Meshes/m.crvm)"},
        {"negative sub-mesh count", [](TEST::MeshDesc& d) { d.nSubMeshes = -1; },
         "GXMesh::Persist() -> invalid submeshes (-1) for mesh (Meshes/m.crvm)"},
        {"vertex count beyond the data", [](TEST::MeshDesc& d) { d.subs[1].nVertices = 0x7FFFFFFF; },
         "GXMesh::SubMesh::Persist -> invalid vertices for submesh '1'!"},
        {"unknown vertex format", [](TEST::MeshDesc& d) { d.subs[0].sFormat = "NUVX"; },
         "GXMesh::SubMesh::Persist -> invalid vertices for submesh '0'!"},
        {"index count beyond the data", [](TEST::MeshDesc& d) { d.subs[0].nIndices = 0x40000000; },
         "GXMesh::SubMesh::Persist -> invalid indices for submesh '0'!"},
        {"index past the vertices", [](TEST::MeshDesc& d) { d.subs[0].indices[4] = 4; },
         "GXMesh::SubMesh::Persist -> invalid indices for submesh '0'!"},
        {"bone table past 85 entries",
         [](TEST::MeshDesc& d) {
             // 86 is the first length past the limit. The entries are all 0, a bone that exists,
             // so only the length can be at fault.
             d.subs[1].nBoneTable = 86;
             d.subs[1].boneTable.assign(86, 0);
         },
         "GXMesh::SubMesh::Persist -> invalid bone indices or pose for submesh '1'!"},
        {"bone-table entry past the bones", [](TEST::MeshDesc& d) { d.subs[1].boneTable = {3}; },
         "GXMesh::SubMesh::Persist -> invalid bone indices or pose for submesh '1'!"},
        {"bone count beyond the data", [](TEST::MeshDesc& d) { d.skeleton.nBones = 0x01000000; },
         "GXMesh::Persist() -> invalid bones (16777216) for mesh (Meshes/m.crvm)"},
        {"parent past the bones", [](TEST::MeshDesc& d) { d.skeleton.bones[2].second = 3; },
         "GXMesh::Persist() -> invalid bone parents in mesh (Meshes/m.crvm)"},
        {"parent cycle",
         [](TEST::MeshDesc& d) {
             // Bone 2 already has parent 1 and bone 1 has parent 0, so this closes the loop 0, 2,
             // 1, 0. Each parent is within the bone count, so a range check alone would accept it.
             d.skeleton.bones[0].second = 2;
         },
         "GXMesh::Persist() -> invalid bone parents in mesh (Meshes/m.crvm)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Description and mesh are made anew for each case, so no edit or half-read state carries
        // over into the next one.
        TEST::MeshDesc d = TEST::SampleMeshDesc();
        c.edit(d);
        GX::GXMeshPersist mesh;
        EXPECT_NE(ReadMesh(TEST::BuildMeshFile(d, 3), mesh), nullptr);
        EXPECT_STREQ(TAV::GetThreadErrorText(), c.szText);
    }
    // Every cut of a good file fails without reading past it.
    const std::vector<uint8_t> good = TEST::BuildMeshFile(TEST::SampleMeshDesc(), 3);
    // The lengths run from 0 to one byte short of the whole file; the full length is left out
    // because it reads successfully.
    for (size_t n = 0; n < good.size(); ++n) {
        GX::GXMeshPersist mesh;
        EXPECT_NE(ReadMesh({good.begin(), good.begin() + long(n)}, mesh), nullptr) << n;
    }
}

TEST(gxMesh, FactoryMakesBothClassesByTag)
{
    // The unique_ptr owns what the factory returns. If a tag were unknown and gave null, the
    // dynamic_cast would give null as well and the expectation would fail without a crash.
    std::unique_ptr<TAV::IPersistent> pMesh(TAV::GetPersistFactory()->Create(GX::kMeshClassTag));
    std::unique_ptr<TAV::IPersistent> pSub(TAV::GetPersistFactory()->Create(GX::kSubMeshClassTag));
    EXPECT_NE(dynamic_cast<GX::GXMeshPersist*>(pMesh.get()), nullptr);
    EXPECT_NE(dynamic_cast<GX::SubMesh*>(pSub.get()), nullptr);
}

TEST(gxMesh, MaterialChecksAndDefaultEffects)
{
    GX::GXMeshPersist read;
    ASSERT_EQ(ReadMesh(TEST::BuildMeshFile(TEST::SampleMeshDesc(), 3), read), nullptr);
    GX::GXMesh mesh;
    // The device mesh is filled by hand with the material index, format and bone influences of
    // each sub-mesh, so the checks below run without loading anything into buffers.
    mesh.m_nSubMeshes = 2;
    mesh.m_pSubMeshes.reset(new GX::SubMeshDev[2]);
    for (int i = 0; i < 2; ++i) {
        mesh.m_pSubMeshes[i].m_nMaterial = read.m_pSubMeshes[i].m_nMaterial;
        mesh.m_pSubMeshes[i].m_nFormat = read.m_pSubMeshes[i].m_nFormat;
        mesh.m_pSubMeshes[i].m_nBoneInfluences = read.m_pSubMeshes[i].m_nBoneInfluences;
    }
    GX::Material set[2];
    // The first material carries the number of those that follow it, so 1 makes indices 0 and 1
    // valid.
    set[0].m_iNumSubMaterials = 1;
    EXPECT_TRUE(mesh.CheckMaterials(set, 0, 0));
    set[1].m_aTextures[GX::kSlotNormal] = 7;  // a normal map on a format without tangents
    EXPECT_FALSE(mesh.CheckMaterials(set, 0, 0));
    set[1].m_aTextures[GX::kSlotNormal] = -1;
    set[0].m_iNumSubMaterials = 0;  // sub-mesh 1 names a material outside the set
    EXPECT_FALSE(mesh.CheckMaterials(set, 0, 0));
    // The count is put back because the default effects below must reach both materials.
    set[0].m_iNumSubMaterials = 1;

    set[1].m_uGeomDefines = 0;
    ASSERT_TRUE(mesh.AssignDefaultEffects(set));
    // The format index is stored plus one, so even index 0 gives a word that is not zero.
    EXPECT_EQ(set[0].m_uGeomDefines, uint32_t(GX::FindVertexFormat("NUV") + 1) | 0x200u);
    // The bone influences start at bit 5: two of them add 2 << 5 = 0x40 to the format number.
    EXPECT_EQ(set[1].m_uGeomDefines, uint32_t(GX::FindVertexFormat("SKINNUVS") + 1) | (2u << 5));
    EXPECT_STREQ(set[0].m_idKind.c_str(), "mesh-phong");

    // The kind from the material's special kind, with the geometry bits (NUV, no bones) except
    // for water and oil; a material with a kind keeps it and takes only the format bits its
    // geometry word lacks (the library loader clears the word).
    const uint32_t uNUV = uint32_t(GX::FindVertexFormat("NUV") + 1) | 0x200u;
    struct Case {
        int32_t nSpecial;
        const char* szKindBefore;
        const char* szKind;
        uint32_t uGeom;
    } cases[] = {
        {GX::kSpecialNone, "", "mesh-phong", uNUV},       {GX::kSpecialWater, "", "water-object", 0},
        {GX::kSpecialDecal, "", "projected-decal", uNUV}, {GX::kSpecialRoad, "", "road", uNUV},
        {GX::kSpecialOilSpill, "", "oil-spill", 0},       {GX::kSpecialCable, "", "cable", uNUV},
        {GX::kSpecialRoad, "baked-grass", "baked-grass", uNUV},
    };
    // The cases pass a single material, so sub-mesh 1 must name index 0 too; index 1 would reach
    // past it. Format and influences are made equal as well, so both sub-meshes ask for the same
    // geometry bits.
    mesh.m_pSubMeshes[1].m_nMaterial = 0;
    mesh.m_pSubMeshes[1].m_nFormat = mesh.m_pSubMeshes[0].m_nFormat;
    mesh.m_pSubMeshes[1].m_nBoneInfluences = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szKind);
        GX::Material m;
        m.m_iSpecial = c.nSpecial;
        m.m_idKind = TAV::StrID(c.szKindBefore);
        ASSERT_TRUE(mesh.AssignDefaultEffects(&m));
        EXPECT_STREQ(m.m_idKind.c_str(), c.szKind);
        EXPECT_EQ(m.m_uGeomDefines, c.uGeom);
    }
}

// Loading into device ranges on the recording device.
class gxMeshLoad : public testing::Test {
protected:
    void SetUp() override { GX::InitResourceCaches(&m_Vertices, &m_Indices, nullptr); }
    // TearDown runs before the fixture's members are destroyed, so the caches are taken down while
    // the lists they were given still exist.
    void TearDown() override { GX::DestroyResourceCaches(); }

    // The order of the members matters: the device comes first because the next member takes its
    // address, and the lists come last so that they are destroyed while the device is still there.
    TEST::RecordingRenderDevice m_Device;
    TEST::CurrentRenderDevice m_Current{&m_Device};
    GX::VertexBufferChunkedList m_Vertices;
    GX::IndexBufferChunkedList m_Indices;
};

TEST_F(gxMeshLoad, FloatVerticesArePackedIntoDeviceRanges)
{
    const TEST::MeshDesc d = TEST::SampleMeshDesc();
    GX::GXMesh mesh;
    ASSERT_TRUE(GX::LoadMeshFile("Meshes/rig.crvm", mesh, TEST::MemBlockOf(TEST::BuildMeshFile(d, 3))))
        << TAV::GetThreadErrorText();
    EXPECT_EQ(mesh.m_sName, "Meshes/rig.crvm");
    EXPECT_FALSE(mesh.IsStatic());
    // The packing depends only on the mesh's box, so computing it again here gives the scale and
    // bias the loader should have used; the same values build the expected bytes below.
    const GX::PositionPacking packing = GX::ComputePositionPacking(mesh.m_Box);
    EXPECT_EQ(memcmp(mesh.m_PositionDecode, packing.m_Decode, sizeof(packing.m_Decode)), 0);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const GX::SubMeshDev& sub = mesh.m_pSubMeshes[i];
        const GX::VertexFormat* pFormat = GX::GetVertexFormat(sub.m_nFormat);
        // Once the data is in device ranges the copies in memory are released.
        EXPECT_FALSE(sub.m_pVertices);
        EXPECT_FALSE(sub.m_pIndices);
        // A handle of -1 means no range was given. It is asserted because the lookup of the buffer
        // bytes below depends on it.
        ASSERT_NE(sub.m_VertexBuffer.m_nHandle, -1);
        EXPECT_EQ(sub.m_VertexBuffer.m_nStride, pFormat->m_nPackedStride);
        EXPECT_EQ(sub.m_VertexBuffer.m_nCount, d.subs[size_t(i)].nVertices);
        std::vector<uint8_t> packed(size_t(pFormat->m_nPackedStride) * size_t(d.subs[size_t(i)].nVertices));
        ASSERT_TRUE(GX::ConvertVertices(sub.m_nFormat, packed.data(), d.subs[size_t(i)].vertices.data(),
                                        d.subs[size_t(i)].nVertices, packing.m_Scale, packing.m_Bias,
                                        d.subs[size_t(i)].nSwayKind));
        // The range may begin anywhere in the buffer, so the comparison starts at its offset and
        // covers only this sub-mesh's bytes.
        const std::vector<uint8_t>* pDevice = m_Device.BufferBytes(sub.m_VertexBuffer.m_nHandle);
        ASSERT_NE(pDevice, nullptr);
        EXPECT_EQ(memcmp(pDevice->data() + sub.m_VertexBuffer.m_nOffset, packed.data(), packed.size()), 0);
        const std::vector<uint8_t>* pIndices = m_Device.BufferBytes(sub.m_IndexBuffer.m_nHandle);
        ASSERT_NE(pIndices, nullptr);
        EXPECT_EQ(memcmp(pIndices->data() + sub.m_IndexBuffer.m_nOffset, d.subs[size_t(i)].indices.data(),
                         d.subs[size_t(i)].indices.size() * 2),
                  0);
    }
    EXPECT_EQ(mesh.m_pSubMeshes[1].m_pBoneTable[0], 1);  // the bone table stays in memory
}

TEST_F(gxMeshLoad, PackedFilesAreTakenAsStored)
{
    TEST::MeshDesc d = TEST::SampleMeshDesc();
    d.bPacked = true;
    // The sizes are vertex count times packed stride, 4 * 16 = 64 and 3 * 28 = 84 bytes. The
    // contents are a plain pattern, so finding it unchanged on the device shows that no conversion
    // ran.
    d.subs[0].vertices = TEST::Pattern(4 * 16, 3);
    d.subs[1].vertices = TEST::Pattern(3 * 28, 5);
    GX::GXMesh mesh;
    ASSERT_TRUE(GX::LoadMeshFile("Meshes/p.crvm", mesh, TEST::MemBlockOf(TEST::BuildMeshFile(d, 3))));
    const GX::VertexBuffer& vb = mesh.m_pSubMeshes[1].m_VertexBuffer;
    EXPECT_EQ(memcmp(m_Device.BufferBytes(vb.m_nHandle)->data() + vb.m_nOffset, d.subs[1].vertices.data(), 3 * 28), 0);
}

TEST_F(gxMeshLoad, FailuresLeaveTheMeshEmpty)
{
    TEST::MeshDesc d = TEST::SampleMeshDesc();
    // The skeleton has three bones, so entry 9 is invalid. The fault sits in the second sub-mesh,
    // so what was read for the first must be dropped as well.
    d.subs[1].boneTable = {9};
    GX::GXMesh mesh;
    EXPECT_FALSE(GX::LoadMeshFile("Meshes/bad.crvm", mesh, TEST::MemBlockOf(TEST::BuildMeshFile(d, 3))));
    EXPECT_EQ(mesh.m_nSubMeshes, 0);
    EXPECT_FALSE(mesh.m_pSubMeshes);
    EXPECT_FALSE(mesh.m_pSkeleton);
    EXPECT_TRUE(mesh.m_sName.empty());
    // A vertex range larger than a buffer chunk cannot be placed.
    TEST::MeshDesc big = TEST::SampleMeshDesc();
    big.bHasSkeleton = false;
    big.subs.resize(1);
    big.nSubMeshes = 1;
    // At 16 packed bytes a vertex, one more than kChunkSize / 16 vertices always exceeds the
    // chunk. The file itself is well formed, so it is the placing that fails, not the reading.
    big.subs[0].nVertices = GX::VertexBufferChunkedList::kChunkSize / 16 + 1;
    big.subs[0].vertices = TEST::FloatVertices(big.subs[0].nVertices, 8, 0.0f);
    EXPECT_FALSE(GX::LoadMeshFile("Meshes/big.crvm", mesh, TEST::MemBlockOf(TEST::BuildMeshFile(big, 3))));
    EXPECT_EQ(mesh.m_nSubMeshes, 0);
}

TEST_F(gxMeshLoad, LoadsOffTheRenderThreadWaitForIt)
{
    const uint32_t uRender = GX::g_nRenderThreadId.load();
    // Any id other than the current one makes this thread count as a worker, so the loads below
    // queue their uploads.
    GX::g_nRenderThreadId = PLAT::GetCurrentThreadId() + 1;
    const std::vector<uint8_t> file = TEST::BuildMeshFile(TEST::SampleMeshDesc(), 3);
    {
        GX::GXMesh gone;
        ASSERT_TRUE(GX::LoadMeshFile("Meshes/gone.crvm", gone, TEST::MemBlockOf(file)));
        // One upload is pending for each sub-mesh, not one for the mesh.
        EXPECT_EQ(GX::GetPendingMeshUploads(), 2u);
    }
    EXPECT_EQ(GX::GetPendingMeshUploads(), 0u);  // a destroyed mesh withdraws its uploads
    GX::GXMesh mesh;
    ASSERT_TRUE(GX::LoadMeshFile("Meshes/rig.crvm", mesh, TEST::MemBlockOf(file)));
    // The id is restored before the uploads run, so this thread counts as the render thread again.
    GX::g_nRenderThreadId = uRender;
    EXPECT_TRUE(m_Device.CallsTo("LockBuffer").empty());
    // Until the upload runs, the vertices stay in memory as its source and the handle stays -1;
    // afterwards both are the other way round.
    EXPECT_TRUE(mesh.m_pSubMeshes[0].m_pVertices);
    EXPECT_EQ(mesh.m_pSubMeshes[0].m_VertexBuffer.m_nHandle, -1);
    // The result counts the uploads carried out: the two of this mesh, and none of the destroyed
    // one.
    EXPECT_EQ(GX::RunPendingMeshUploads(), 2);
    EXPECT_EQ(GX::GetPendingMeshUploads(), 0u);
    EXPECT_FALSE(mesh.m_pSubMeshes[0].m_pVertices);
    EXPECT_NE(mesh.m_pSubMeshes[0].m_VertexBuffer.m_nHandle, -1);
    EXPECT_NE(mesh.m_pSubMeshes[1].m_IndexBuffer.m_nHandle, -1);
}

}  // namespace
