// Meshes: sub-meshes with their vertex formats, bone tables and device buffers, the skeleton, and the mesh file ('gmsh'/'gsms').
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Gx/Assets/gxSkeleton.h"
#include "Gx/Device/gxBuffers.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

struct Material;

constexpr uint32_t kMeshClassTag = TAV::ClassTag("gmsh");
constexpr uint32_t kSubMeshClassTag = TAV::ClassTag("gsms");
// The version this engine writes.
constexpr uint32_t kMeshFileVersion = 3;
// Most bone-table entries a sub-mesh may have: the rows of the skinning constants.
constexpr int32_t kMaxSubMeshBones = 85;

// Error categories of the mesh reader.
extern const char g_szErrMeshPersist[];          // "GXMesh::Persist()"
extern const char g_szErrMeshSkeletonAlloc[];    // "GXMesh::Persist() - unable to allocate memory for skeleton"
extern const char g_szErrSubMeshPersist[];       // "GXMesh::SubMesh::Persist"

class IMesh {
public:
    virtual ~IMesh() = default;
    // 60 for the meshes animations play on.
    virtual int32_t GetType() const = 0;
    virtual bool HasGeometry() const = 0;
    virtual int32_t GetVertexCount() const = 0;
    virtual int32_t GetTriangleCount() const = 0;
    virtual bool IsProcedural() const = 0;
    // For every sub-mesh whose material has no kind yet, sets its kind from the material's
    // special kind: water and oil spills directly; any other first adds the sub-mesh's format
    // (index + 1) and bone influences (<< 5) to the geometry word, plus 0x200 without bones, then
    // takes "projected-decal", "road", "cable" or "mesh-phong". A material with a kind keeps it,
    // and takes the format bits only while its geometry word has none. pSet is a material
    // followed by its sub-materials; sub-meshes whose index lies outside the set are left alone.
    virtual bool AssignDefaultEffects(Material* pSet) = 0;
    // True when the mesh has no skeleton.
    virtual bool IsStatic() const = 0;
    // Whether every sub-mesh's material index lies in the set and its format's tangent frame
    // matches whether that material has a normal map.
    virtual bool CheckMaterials(const Material* pSet, int32_t nUnused1, int32_t nUnused2) const = 0;
};

// One part of a mesh in one vertex format and one material. Owns its arrays.
class SubMesh : public TAV::IPersistent {
public:
    // Reads or writes the sub-mesh; m_nPosition names it in the error texts.
    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return kSubMeshClassTag; }
    // Bytes per vertex in the form the arrays hold (packed or float); 0 for an unknown format.
    int32_t GetStride() const;

    std::unique_ptr<uint8_t[]> m_pVertices;   // vertex count × stride bytes
    std::unique_ptr<uint16_t[]> m_pIndices;   // triangle lists
    std::unique_ptr<uint16_t[]> m_pBoneTable; // skeleton bone of each blend index
    int32_t m_nVertices = 0;
    int32_t m_nIndices = 0;
    int32_t m_nBoneTable = 0;
    std::string m_sFormat;
    int32_t m_nFormat = -1;
    int32_t m_nMaterial = 0;          // into the drawing object's material set
    int32_t m_nBoneInfluences = 0;    // 0 to 4
    int32_t m_nSwayKind = 0;          // 3: the fixed sway pair
    int32_t m_nSerial = 0;            // from one process-wide counter; never stored
    bool m_bPacked = false;           // copy of the mesh's flag
    int32_t m_nPosition = 0;          // position in its mesh; never stored
};

// A sub-mesh with its device ranges, empty until the mesh is loaded. A mesh loaded off the
// render thread keeps its packed vertices and indices until the render thread has uploaded them
// (RunPendingMeshUploads); a sub-mesh destroyed before that withdraws its upload.
class SubMeshDev : public SubMesh {
public:
    SubMeshDev() = default;
    SubMeshDev(const SubMeshDev&) = delete;
    SubMeshDev& operator=(const SubMeshDev&) = delete;
    ~SubMeshDev() override;

    VertexBuffer m_VertexBuffer{"GXMesh::SubMesh"};
    IndexBuffer m_IndexBuffer;
};

// Render thread: places the sub-meshes loaded on other threads into device ranges. Returns how
// many it placed; a sub-mesh whose range cannot be had keeps no geometry.
int32_t RunPendingMeshUploads();
// Sub-meshes waiting for the render thread.
size_t GetPendingMeshUploads();

// The mesh body shared by the renderer's mesh and the device-free one the persistence factory
// makes; TSub is the sub-mesh class it allocates.
template <class TSub>
class GXMeshPersistBase : public TAV::IPersistent {
public:
    // The body from the extra flag on (the packed flag precedes it and is the loader's). On
    // reading every count is checked against the bytes left before anything is allocated, and
    // a skeleton whose parents leave the bones or form a cycle is refused.
    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return kMeshClassTag; }
    // Frees the sub-meshes and the skeleton and empties every field.
    void Clear();
    // Marks each bone a bone table names, and its ancestors, used.
    void MarkUsedBones();

    bool m_bPacked = false;
    int32_t m_nSubMeshes = 0;
    int32_t m_nTotalVertices = 0;
    int32_t m_nTotalTriangles = 0;
    std::unique_ptr<TSub[]> m_pSubMeshes;
    std::string m_sName;
    TAV::AABBf m_Box{};
    TAV::Spheref m_Sphere{};
    float m_PositionDecode[4] = {};  // centre x, y, z, step
    std::unique_ptr<Skeleton> m_pSkeleton;
    bool m_bExtra = false;  // kept through a read and a write; nothing reads it
};

// The renderer's mesh. Read by one thread, read-only afterwards.
class GXMesh : public IMesh, public GXMeshPersistBase<SubMeshDev> {
public:
    int32_t GetType() const override { return 60; }
    bool HasGeometry() const override { return true; }
    int32_t GetVertexCount() const override { return m_nTotalVertices; }
    int32_t GetTriangleCount() const override { return m_nTotalTriangles; }
    bool IsProcedural() const override { return false; }
    bool AssignDefaultEffects(Material* pSet) override;
    bool IsStatic() const override { return !m_pSkeleton; }
    bool CheckMaterials(const Material* pSet, int32_t nUnused1, int32_t nUnused2) const override;
};

// The same data without device buffers, as the persistence factory makes it for 'gmsh'.
class GXMeshPersist : public GXMeshPersistBase<SubMesh> {};

// Centre = (min + max) / 2, radius = distance from the centre to the maximum corner.
TAV::Spheref ComputeBoundingSphere(const TAV::AABBf& box);

// Names the mesh after szPath and reads it from pBlock (tag 'gmsh'); then packs float vertices
// into the device form and hands vertices and indices to device ranges from the mesh buffer
// lists, under the buffer locks: at once on the render thread (or before any device recorded
// one), else through RunPendingMeshUploads. False, with the mesh cleared and the thread's error
// text saying why, on any failure.
bool LoadMeshFile(const char* szPath, GXMesh& mesh, const TAV::RefPtr<TAV::IBlock>& pBlock);
// Writes the packed flag and the body as a 'gmsh' stream of the given version (0 to 3).
template <class TSub>
const char* SaveMeshFile(GXMeshPersistBase<TSub>& mesh, const TAV::RefPtr<TAV::IBlock>& pBlock,
                         uint32_t uVersion = kMeshFileVersion);

}  // namespace GX
