// The sample meshes, written through the engine's 'gmsh' writer: a cube for the house, a narrow column for the tree and a flat slab to stand things on.
#include <cstdio>
#include <cstring>

#include "Gx/Assets/gxMesh.h"
#include "Gx/Device/gxVertexFormat.h"
#include "SampleAssets.h"
#include "Tav/FS/fsBlock.h"

namespace SAMPLE {

namespace {

// Turns a table of box extents into mesh files, one single-submesh file for each entry. Each box
// is expanded into vertices and indices, copied into a mesh object, serialized into a memory block
// and read back as bytes for the common asset writer. The box builder has external linkage and
// knows nothing of files, so other asset writers can share it. The first failure stops the run,
// leaving the files already written in place.
struct BoxMesh {
    const char* m_szFile;
    float m_Min[3], m_Max[3];  // metres (the renderer's units), z up
};
const BoxMesh kMeshes[] = {
    {"Meshes/SampleCube.crvm", {-3, -3, 0}, {3, 3, 4}},
    {"Meshes/SampleColumn.crvm", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 5}},
    {"Meshes/SampleSlab.crvm", {-10, -10, -0.2f}, {10, 10, 0}},
};

bool WriteBox(const std::filesystem::path& root, const BoxMesh& box)
{
    std::vector<BoxVertex> vertices;
    std::vector<uint16_t> indices;
    BuildBox(box.m_Min, box.m_Max, vertices, indices);
    GX::GXMeshPersist mesh;
    mesh.m_sName = box.m_szFile;
    mesh.m_Box = TAV::AABBf{{box.m_Min[0], box.m_Min[1], box.m_Min[2]}, {box.m_Max[0], box.m_Max[1], box.m_Max[2]}};
    mesh.m_nSubMeshes = 1;
    mesh.m_pSubMeshes.reset(new GX::SubMesh[1]);
    GX::SubMesh& sub = mesh.m_pSubMeshes[0];
    sub.m_sFormat = "NUV";
    sub.m_nFormat = GX::FindVertexFormat("NUV");
    sub.m_nVertices = int32_t(vertices.size());
    sub.m_nIndices = int32_t(indices.size());
    // The vertices are copied as raw bytes, so the layout of BoxVertex has to match what the "NUV"
    // format describes.
    sub.m_pVertices.reset(new uint8_t[vertices.size() * sizeof(BoxVertex)]);
    memcpy(sub.m_pVertices.get(), vertices.data(), vertices.size() * sizeof(BoxVertex));
    sub.m_pIndices.reset(new uint16_t[indices.size()]);
    memcpy(sub.m_pIndices.get(), indices.data(), indices.size() * sizeof(uint16_t));
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    // A non-null result is the error text; null means the mesh was saved.
    if (const char* szErr = GX::SaveMeshFile(mesh, pBlock)) {
        std::fprintf(stderr, "mksampleassets: %s: %s\n", box.m_szFile, szErr);
        return false;
    }
    std::vector<uint8_t> bytes;
    // A true result means the read failed.
    if (TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes)) {
        std::fprintf(stderr, "mksampleassets: %s: cannot read the mesh back\n", box.m_szFile);
        return false;
    }
    return WriteAssetFile(root, box.m_szFile, bytes);
}

}  // namespace

// Appends 24 vertices and 36 indices without clearing the vectors. Corners are not shared between
// faces, because each face needs its own normal and texture coordinates.
void BuildBox(const float (&lo)[3], const float (&hi)[3], std::vector<BoxVertex>& vertices,
              std::vector<uint16_t>& indices)
{
    // For the top face (axis 2, side 1) u is x and v is y; for the bottom they swap, which turns
    // the winding round to face down.
    for (int32_t nAxis = 0; nAxis < 3; ++nAxis)
        for (int32_t nSide = 0; nSide < 2; ++nSide) {
            // u x v points out of the face.
            const int32_t u = (nAxis + (nSide ? 1 : 2)) % 3, v = (nAxis + (nSide ? 2 : 1)) % 3;
            // Indices count from the vertices already present, so boxes can be appended to one
            // another while the total fits 16 bits.
            const uint16_t uFirst = uint16_t(vertices.size());
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners) {
                BoxVertex vx = {};
                vx.m_Position[nAxis] = nSide ? hi[nAxis] : lo[nAxis];
                vx.m_Position[u] = c[0] ? hi[u] : lo[u];
                vx.m_Position[v] = c[1] ? hi[v] : lo[v];
                vx.m_Normal[nAxis] = nSide ? 1.0f : -1.0f;
                vx.m_UV[0] = c[0];
                // Flipped, so the texture's v runs from 1 at the low edge to 0 at the high edge.
                vx.m_UV[1] = 1.0f - c[1];
                vertices.push_back(vx);
            }
            for (uint16_t k : {0, 1, 2, 0, 2, 3})
                indices.push_back(uint16_t(uFirst + k));
        }
}

bool WriteSampleMeshes(const std::filesystem::path& root)
{
    for (const BoxMesh& box : kMeshes)
        if (!WriteBox(root, box))
            return false;
    return true;
}

}  // namespace SAMPLE
