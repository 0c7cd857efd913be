// Fuzz target of mesh loading: a mesh file read, packed and placed in device ranges on the recording device; seeds from the tests' writer in both byte orders.
#include "FuzzReplay.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Device/gxVertexFormat.h"
#include "Gx/Device/gxBufferLists.h"
#include "support/MeshFiles.h"
#include "support/RecordingRenderDevice.h"
#include "support/SwappedPersistWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static TEST::RecordingRenderDevice s_Device;
    static TEST::CurrentRenderDevice s_Current{&s_Device};
    static GX::VertexBufferChunkedList s_Vertices;
    static GX::IndexBufferChunkedList s_Indices;
    static bool s_bInit = (GX::InitResourceCaches(&s_Vertices, &s_Indices, nullptr), s_Device.ClearCalls(), true);
    (void)s_bInit;
    // The device records every call: what an input left is dropped, so that the harness does not
    // grow over a long run.
    FuzzRequire(s_Device.Calls().empty(), "the recording device kept an earlier input's calls");
    GX::GXMesh mesh;
    const bool bLoaded = GX::LoadMeshFile("Meshes/fuzz.crvm", mesh, TEST::MemBlockOf({pData, pData + uSize}));
    if (bLoaded) {
        FuzzRequire(mesh.m_nSubMeshes >= 0, "negative sub-mesh count loaded");
        for (int32_t i = 0; i < mesh.m_nSubMeshes; ++i) {
            const GX::SubMeshDev& sub = mesh.m_pSubMeshes[i];
            FuzzRequire(GX::GetVertexFormat(sub.m_nFormat) != nullptr, "loaded sub-mesh without a format");
            FuzzRequire(!sub.m_pVertices && !sub.m_pIndices, "CPU copies kept after the load");
            if (mesh.m_pSkeleton)
                for (int32_t k = 0; sub.m_pBoneTable && k < sub.m_nBoneTable; ++k)
                    FuzzRequire(sub.m_pBoneTable[k] < mesh.m_pSkeleton->GetBoneCount(), "bone-table entry past the bones");
        }
        if (mesh.m_pSkeleton)
            FuzzRequire(mesh.m_pSkeleton->HasValidHierarchy(), "loaded skeleton with bad parents");
    } else {
        FuzzRequire(mesh.m_nSubMeshes == 0 && !mesh.m_pSkeleton, "failed load left data");
    }
    // The ranges are taken back so that the chunks never fill up across inputs.
    mesh.Clear();
    s_Vertices.Reset();
    s_Indices.Reset();
    s_Device.ClearCalls();
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    TEST::MeshDesc packed = TEST::SampleMeshDesc();
    packed.bPacked = true;
    packed.subs[0].vertices.resize(4 * 16);
    packed.subs[1].vertices.resize(3 * 28);
    TEST::MeshDesc flat = TEST::SampleMeshDesc();
    flat.bHasSkeleton = false;
    flat.subs[1].bHasBoneTable = false;
    flat.subs[1].nBoneTable = 0;
    for (uint32_t uVersion = 0; uVersion <= 3; ++uVersion)
        for (bool bSwapped : {false, true}) {
            seeds.push_back(TEST::BuildMeshFile(TEST::SampleMeshDesc(), uVersion, bSwapped));
            seeds.push_back(TEST::BuildMeshFile(packed, uVersion, bSwapped));
        }
    seeds.push_back(TEST::BuildMeshFile(flat, 3));
    return seeds;
}
