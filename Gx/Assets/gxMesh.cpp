// The mesh file: sub-meshes and skeleton read with every count checked against the data, and the load that packs vertices into device ranges.
#include "Gx/Assets/gxMesh.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Assets/gxVertexFormat.h"
#include "Gx/Device/gxBufferLists.h"
#include "Tav/Core/crEndian.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crError.h"

namespace GX {

// Reads and writes mesh files through one set of Persist methods, where the stream's direction
// decides whether a field is stored or filled, so both directions share one field order. A load
// reads the packed flag, the box, the sub-meshes and the optional skeleton, then packs float
// vertices with a scale and bias taken from the box. On the render thread the packed data goes
// straight to device buffers; on other threads the sub-meshes join a locked queue that
// RunPendingMeshUploads empties later. Material set-up and checks work on the loaded sub-meshes by
// material index.
const char g_szErrMeshPersist[] = "GXMesh::Persist()";
const char g_szErrMeshSkeletonAlloc[] = "GXMesh::Persist() - unable to allocate memory for skeleton";
const char g_szErrSubMeshPersist[] = "GXMesh::SubMesh::Persist";

namespace {

// Sub-meshes are numbered in read order across all meshes; loads run on several threads.
std::atomic<int32_t> s_nSubMeshSerial{0};

// Fewest bytes a stored sub-mesh takes: six integers, an empty format name and three flags.
constexpr uint64_t kMinSubMeshBytes = 6 * 4 + 4 + 3;
// Fewest bytes a stored bone takes: an empty name, the parent and the bind matrix.
constexpr uint64_t kMinBoneBytes = 4 + 4 + 16 * 4;

TAV::PersistRegistrar<GXMeshPersist> s_MeshRegistrar;
TAV::PersistRegistrar<SubMesh> s_SubMeshRegistrar;

// An array of unsigned 16-bit values, read as one block and swapped after when the stream
// says so; written value by value, so a writer of either byte order stores them its way.
const char* PersistU16Array(TAV::IPersistStream* pStream, uint16_t* p, int32_t nCount)
{
    if (pStream->IsWriting()) {
        for (int32_t i = 0; i < nCount; ++i)
            if (const char* szErr = pStream->Persist(p[i]))
                return szErr;
        return nullptr;
    }
    // The byte length cannot wrap: the largest count, 2147483647, doubles to 4294967294, which
    // still fits 32 bits. The count must not be negative; the reading caller has checked that.
    if (const char* szErr = pStream->PersistRaw(p, uint32_t(nCount) * 2))
        return szErr;
    if (!pStream->IsWriting() && pStream->IsSwapped())
        for (int32_t i = 0; i < nCount; ++i)
            p[i] = TAV::SwapBytes16(p[i]);
    return nullptr;
}

// Reads or writes the flag and, when it is set, the array of nCount 16-bit values; a read
// count beyond the data or a failed allocation gives szText.
const char* PersistU16Block(TAV::IPersistStream* pStream, std::unique_ptr<uint16_t[]>& p, int32_t nCount,
                            const char* szText, int32_t nPosition)
{
    // This value matters only for writing; on reading the stream replaces it with the stored flag.
    bool bHas = p && nCount != 0;
    if (const char* szErr = pStream->Persist(bHas))
        return szErr;
    // Without the flag the array is dropped but the count keeps its stored value, so code that
    // walks the array must test the pointer as well as the count.
    if (!bHas) {
        if (!pStream->IsWriting())
            p.reset();
        return nullptr;
    }
    if (!pStream->IsWriting()) {
        p.reset();
        // Checked before allocating, so a damaged count cannot ask for more memory than the data
        // could fill. A count of 3 needs 6 bytes left; a set flag with a count of 0 is refused
        // too.
        if (nCount <= 0 || uint64_t(nCount) * 2 > pStream->GetBytesLeft())
            return TAV::FormatError(g_szErrSubMeshPersist, szText, nPosition);
        p.reset(new (std::nothrow) uint16_t[size_t(nCount)]);
        if (!p)
            return TAV::FormatError(g_szErrSubMeshPersist, szText, nPosition);
    }
    return PersistU16Array(pStream, p.get(), nCount);
}

constexpr const char* kInvalidVertices = "invalid vertices for submesh '%d'!";
constexpr const char* kInvalidIndices = "invalid indices for submesh '%d'!";
constexpr const char* kInvalidBones = "invalid bone indices or pose for submesh '%d'!";

}  // namespace

// Bytes per vertex in the form now held, so the result changes once PackSubMesh sets m_bPacked. An
// unknown format gives 0, which makes a write store the sub-mesh without vertices.
int32_t SubMesh::GetStride() const
{
    const VertexFormat* pFormat = GetVertexFormat(m_nFormat);
    if (!pFormat)
        return 0;
    return m_bPacked ? pFormat->m_nPackedStride : pFormat->m_nFloatStride;
}

// The mesh must set m_bPacked and m_nPosition first: the flag picks the stride and with it the
// size of the vertex block, and the position names the sub-mesh in error texts. On an error the
// sub-mesh may be partly filled, and the caller has to discard it.
const char* SubMesh::Persist(TAV::IPersistStream* pStream)
{
    const bool bWriting = pStream->IsWriting();
    for (int32_t* pn : {&m_nMaterial, &m_nBoneInfluences, &m_nSwayKind, &m_nVertices, &m_nIndices, &m_nBoneTable})
        if (const char* szErr = pStream->Persist(*pn))
            return szErr;
    if (const char* szErr = TAV::PersistStdString(pStream, m_sFormat))
        return szErr;
    if (!bWriting) {
        // The file holds the format by name and the index is looked up at each read, so the format
        // table can be reordered without making files invalid.
        m_nFormat = FindVertexFormat(m_sFormat.c_str());
        m_nSerial = s_nSubMeshSerial.fetch_add(1, std::memory_order_relaxed);
        // Without a known format the stride is unknown, so no vertex can be read or drawn.
        if (m_nFormat < 0 || m_nVertices < 0)
            return TAV::FormatError(g_szErrSubMeshPersist, kInvalidVertices, m_nPosition);
        if (m_nIndices < 0)
            return TAV::FormatError(g_szErrSubMeshPersist, kInvalidIndices, m_nPosition);
        if (m_nBoneTable < 0 || m_nBoneTable > kMaxSubMeshBones)
            return TAV::FormatError(g_szErrSubMeshPersist, kInvalidBones, m_nPosition);
    }

    // Multiplied in 64 bits because an int32_t product could overflow: 100 million vertices of 48
    // bytes make 4.8 billion, which the UINT32_MAX test below then refuses.
    const uint64_t uVertexBytes = uint64_t(std::max(m_nVertices, 0)) * uint64_t(GetStride());
    bool bHasVertices = m_pVertices && uVertexBytes != 0;
    if (const char* szErr = pStream->Persist(bHasVertices))
        return szErr;
    if (!bWriting) {
        m_pVertices.reset();
        if (bHasVertices) {
            // Three refusals: a set flag with nothing to read, a size beyond the 32-bit length
            // passed to PersistRaw, and a size beyond the data left. They come before the
            // allocation so that the stored count alone cannot cause a huge one.
            if (uVertexBytes == 0 || uVertexBytes > UINT32_MAX || uVertexBytes > pStream->GetBytesLeft())
                return TAV::FormatError(g_szErrSubMeshPersist, kInvalidVertices, m_nPosition);
            m_pVertices.reset(new (std::nothrow) uint8_t[uVertexBytes]);
            if (!m_pVertices)
                return TAV::FormatError(g_szErrSubMeshPersist, kInvalidVertices, m_nPosition);
        }
    }
    // Each record is the vertex's memory layout, one stride long, and is never swapped.
    if (bHasVertices)
        if (const char* szErr = pStream->PersistRaw(m_pVertices.get(), uint32_t(uVertexBytes)))
            return szErr;

    if (const char* szErr = PersistU16Block(pStream, m_pIndices, m_nIndices, kInvalidIndices, m_nPosition))
        return szErr;
    if (!bWriting && m_pIndices) {
        // An index past the vertices would make the device read outside the sub-mesh's range.
        const int32_t nVertices = m_pVertices ? m_nVertices : 0;
        // With 4 vertices, index 3 passes and 4 fails. Where no vertex block was stored the limit
        // is 0, so any index is refused.
        for (int32_t i = 0; i < m_nIndices; ++i)
            if (m_pIndices[i] >= nVertices)
                return TAV::FormatError(g_szErrSubMeshPersist, kInvalidIndices, m_nPosition);
    }
    // Only the size of the table can be checked here, since the skeleton follows the sub-meshes in
    // the file; the mesh's Persist compares the entries with the bone count afterwards.
    return PersistU16Block(pStream, m_pBoneTable, m_nBoneTable, kInvalidBones, m_nPosition);
}

// The centre is the middle of the box and the radius half its diagonal. For a box from (0,0,0) to
// (2,4,4) the centre is (1,2,2), the half diagonal (1,2,2) has squared length 9, and the radius is
// 3.
TAV::Spheref ComputeBoundingSphere(const TAV::AABBf& box)
{
    TAV::Spheref s;
    s.vCentre = (box.vMin + box.vMax) * 0.5f;
    const TAV::Vec3f d = box.vMax - s.vCentre;
    s.fRadius = std::sqrt(d.Length2());
    return s;
}

// Destroying device sub-meshes runs their destructor, which takes s_PendingLock, so this must not
// be called with that lock held. The name goes as well, so callers set it after clearing and
// format error texts before.
template <class TSub>
void GXMeshPersistBase<TSub>::Clear()
{
    m_pSkeleton.reset();
    m_pSubMeshes.reset();
    m_bPacked = false;
    m_bExtra = false;
    m_nSubMeshes = m_nTotalVertices = m_nTotalTriangles = 0;
    m_sName.clear();
    m_Box = {};
    m_Sphere = {};
    for (float& f : m_PositionDecode)
        f = 0.0f;
}

// Expects table entries that lie inside the skeleton's bones; Persist makes sure of that before it
// calls this.
template <class TSub>
void GXMeshPersistBase<TSub>::MarkUsedBones()
{
    if (!m_pSkeleton)
        return;
    for (int32_t i = 0; i < m_nSubMeshes; ++i) {
        const SubMesh& sub = m_pSubMeshes[i];
        for (int32_t k = 0; sub.m_pBoneTable && k < sub.m_nBoneTable; ++k)
            m_pSkeleton->MarkBoneChainUsed(sub.m_pBoneTable[k]);
    }
}

// The skeleton after the sub-meshes; on reading the bones are checked against the data before
// the arrays exist, and against each other afterwards.
static const char* PersistSkeleton(TAV::IPersistStream* pStream, Skeleton& s, const std::string& sMesh)
{
    const bool bWriting = pStream->IsWriting();
    if (const char* szErr = TAV::PersistStdString(pStream, s.m_sName))
        return szErr;
    int32_t nBones = s.GetBoneCount();
    if (const char* szErr = pStream->Persist(nBones))
        return szErr;
    // A stored bone takes at least 72 bytes, so 10 bones need 720 bytes left. The test comes
    // before the arrays are sized, which keeps a damaged count from driving the allocation.
    if (!bWriting && (nBones < 0 || uint64_t(nBones) * kMinBoneBytes > pStream->GetBytesLeft()))
        return TAV::FormatError(g_szErrMeshPersist, "invalid bones (%d) for mesh (%s)", nBones, sMesh.c_str());
    if (const char* szErr = pStream->Persist(s.m_nStoredValue))
        return szErr;
    // The identity is stored from version 2 on, but a value from version 2 itself is read only to
    // move the stream past it and then set to 0. Only later versions keep what they stored; older
    // ones have no such field.
    if (pStream->m_uVersion >= 2) {
        if (const char* szErr = pStream->Persist(s.m_uIdentity))
            return szErr;
        if (!bWriting && pStream->m_uVersion == 2)
            s.m_uIdentity = 0;
    } else if (!bWriting) {
        s.m_uIdentity = 0;
    }
    if (!bWriting) {
        // The vector reports a lack of memory by throwing, unlike the nothrow allocations
        // elsewhere here, so the exception is turned into an error text at this point.
        try {
            s.m_Bones.assign(size_t(nBones), Skeleton::Bone());
        } catch (const std::bad_alloc&) {
            return TAV::FormatError(g_szErrMeshPersist, "invalid bones (%d) for mesh (%s)", nBones, sMesh.c_str());
        }
        s.m_pBindMatrices.reset(new (std::nothrow) TAV::Matrix44[size_t(nBones) + 1]);
        if (!s.m_pBindMatrices)
            return TAV::FormatError(g_szErrMeshPersist, "invalid bones (%d) for mesh (%s)", nBones, sMesh.c_str());
    }
    std::string sName;
    for (Skeleton::Bone& bone : s.m_Bones) {
        sName = bone.m_idName.c_str();
        if (const char* szErr = TAV::PersistStdString(pStream, sName))
            return szErr;
        if (!bWriting) {
            // Lower-casing before interning makes "Spine" and "spine" the same bone id. The cast
            // to uint8_t is needed because tolower is undefined for negative char values.
            for (char& c : sName)
                c = char(std::tolower(uint8_t(c)));
            bone.m_idName = TAV::StrID(sName.c_str());
        }
        if (const char* szErr = pStream->Persist(bone.m_nParent))
            return szErr;
    }
    // The matrices form a block of their own after the names and parents of the bones, so the two
    // loops cannot be merged without changing the file layout.
    for (int32_t i = 0; i < nBones; ++i)
        for (float& f : s.m_pBindMatrices[i].m)
            if (const char* szErr = pStream->Persist(f))
                return szErr;
    // A parent outside the bones or a cycle would send the model-matrix pass out of the arrays
    // or round in circles.
    if (!bWriting && !s.HasValidHierarchy())
        return TAV::FormatError(g_szErrMeshPersist, "invalid bone parents in mesh (%s)", sMesh.c_str());
    return nullptr;
}

// The caller must have read or written m_bPacked already, as it stands before this data in the
// file. On a read error the mesh may be left half filled; LoadMeshFile answers that with Clear.
template <class TSub>
const char* GXMeshPersistBase<TSub>::Persist(TAV::IPersistStream* pStream)
{
    const bool bWriting = pStream->IsWriting();
    if (pStream->m_uVersion >= 1)
        if (const char* szErr = pStream->Persist(m_bExtra))
            return szErr;
    for (float* pf : {&m_Box.vMin.x, &m_Box.vMin.y, &m_Box.vMin.z, &m_Box.vMax.x, &m_Box.vMax.y, &m_Box.vMax.z})
        if (const char* szErr = pStream->Persist(*pf))
            return szErr;
    // The sphere is not stored: it is worked out from the box in both directions, so the two
    // agree.
    m_Sphere = ComputeBoundingSphere(m_Box);

    int32_t nSubMeshes = m_pSubMeshes ? m_nSubMeshes : 0;
    if (const char* szErr = pStream->Persist(nSubMeshes))
        return szErr;
    if (!bWriting) {
        m_pSubMeshes.reset();
        // The count stays 0 until the array exists, so a return in between never leaves a count
        // without sub-meshes. A stored sub-mesh takes at least 31 bytes, so a count of 2 is
        // refused with fewer than 62 left.
        m_nSubMeshes = 0;
        if (nSubMeshes < 0 || uint64_t(nSubMeshes) * kMinSubMeshBytes > pStream->GetBytesLeft())
            return TAV::FormatError(g_szErrMeshPersist, "invalid submeshes (%d) for mesh (%s)", nSubMeshes,
                                    m_sName.c_str());
        if (nSubMeshes) {
            m_pSubMeshes.reset(new (std::nothrow) TSub[size_t(nSubMeshes)]);
            if (!m_pSubMeshes)
                return TAV::FormatError(g_szErrMeshPersist, "invalid submeshes (%d) for mesh (%s)", nSubMeshes,
                                        m_sName.c_str());
        }
        m_nSubMeshes = nSubMeshes;
        m_nTotalVertices = m_nTotalTriangles = 0;
    }
    int32_t nVertices = 0, nTriangles = 0;
    for (int32_t i = 0; i < nSubMeshes; ++i) {
        TSub& sub = m_pSubMeshes[i];
        // Both must be set before the sub-mesh is read, because its stride and its error texts
        // depend on them.
        sub.m_bPacked = m_bPacked;
        sub.m_nPosition = i;
        if (const char* szErr = sub.Persist(pStream))
            return szErr;
        // Indices count as a triangle list, three to a triangle: 36 indices add 12.
        nVertices += sub.m_nVertices;
        nTriangles += sub.m_nIndices / 3;
    }
    m_nTotalVertices = nVertices;
    m_nTotalTriangles = nTriangles;

    bool bHasSkeleton = m_pSkeleton != nullptr;
    if (const char* szErr = pStream->Persist(bHasSkeleton))
        return szErr;
    if (!bHasSkeleton) {
        if (!bWriting)
            m_pSkeleton.reset();
        return nullptr;
    }
    if (!m_pSkeleton) {
        m_pSkeleton.reset(new (std::nothrow) Skeleton);
        if (!m_pSkeleton)
            return TAV::FormatError(g_szErrMeshSkeletonAlloc, nullptr);
    }
    if (const char* szErr = PersistSkeleton(pStream, *m_pSkeleton, m_sName))
        return szErr;
    // Writing ends here; the rest checks and marks what was just read. The order matters, as
    // marking follows bone-table entries into the skeleton and so needs them in range.
    if (bWriting)
        return nullptr;
    // A bone-table entry past the bones would index outside the skinning palette.
    for (int32_t i = 0; i < m_nSubMeshes; ++i) {
        const SubMesh& sub = m_pSubMeshes[i];
        for (int32_t k = 0; sub.m_pBoneTable && k < sub.m_nBoneTable; ++k)
            if (sub.m_pBoneTable[k] >= m_pSkeleton->GetBoneCount())
                return TAV::FormatError(g_szErrSubMeshPersist, kInvalidBones, i);
    }
    MarkUsedBones();
    return nullptr;
}

// Writes the header, the packed flag and then the mesh, the order in which LoadMeshFile reads
// them; a change here needs the same change there.
template <class TSub>
const char* SaveMeshFile(GXMeshPersistBase<TSub>& mesh, const TAV::RefPtr<TAV::IBlock>& pBlock, uint32_t uVersion)
{
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistWriteStream(pStream, pBlock, kMeshClassTag, uVersion))
        return szErr;
    if (const char* szErr = pStream->Persist(mesh.m_bPacked))
        return szErr;
    return mesh.Persist(pStream.Get());
}

// The template bodies live in this source file, so other files can link only to the instantiations
// named here. A new sub-mesh type needs its own lines.
template class GXMeshPersistBase<SubMesh>;
template class GXMeshPersistBase<SubMeshDev>;
template const char* SaveMeshFile(GXMeshPersistBase<SubMesh>&, const TAV::RefPtr<TAV::IBlock>&, uint32_t);
template const char* SaveMeshFile(GXMeshPersistBase<SubMeshDev>&, const TAV::RefPtr<TAV::IBlock>&, uint32_t);

// Gives materials without a kind their effect and geometry bits, taken from the first sub-mesh
// that uses them. No material set is not an error, and sub-meshes with an index outside the set
// are skipped.
bool GXMesh::AssignDefaultEffects(Material* pSet)
{
    if (!pSet)
        return true;
    // Interned once: the two kinds that take no geometry bits.
    static const TAV::StrID s_WaterObject("water-object"), s_OilSpill("oil-spill");
    for (int32_t i = 0; i < m_nSubMeshes; ++i) {
        const SubMesh& sub = m_pSubMeshes[i];
        // Record 0 is the material itself and its sub-materials follow, so the last valid index
        // equals m_iNumSubMaterials: with 2 sub-materials, 0 to 2 are allowed.
        if (sub.m_nMaterial < 0 || sub.m_nMaterial > pSet[0].m_iNumSubMaterials)
            continue;
        Material& m = pSet[sub.m_nMaterial];
        // A kind set by the library, or by an earlier sub-mesh, stays. The library's loader
        // clears the geometry word, so a library kind still takes the vertex format of the first
        // sub-mesh that uses it (water and oil spills never take one): without it the renderer
        // finds no effect for the material.
        if (!m.m_idKind.IsEmpty()) {
            // The low five bits hold the format index plus one, so 0 there means that no format
            // was set. Bits 5 to 7 hold the bone influences, and 0x200 marks a sub-mesh without
            // any.
            if (!(m.m_uGeomDefines & 0x1F) && m.m_iSpecial != kSpecialWater && m.m_iSpecial != kSpecialOilSpill) {
                m.m_uGeomDefines |= uint32_t(sub.m_nFormat + 1) & 0x1F;
                m.m_uGeomDefines |= (uint32_t(sub.m_nBoneInfluences) << 5) & 0xE0;
                if (sub.m_nBoneInfluences == 0)
                    m.m_uGeomDefines |= 0x200;
            }
            continue;
        }
        if (m.m_iSpecial == kSpecialWater) {
            m.m_idKind = s_WaterObject;
            continue;
        }
        if (m.m_iSpecial == kSpecialOilSpill) {
            m.m_idKind = s_OilSpill;
            continue;
        }
        // Format 2 with 4 influences gives 3 | 0x80 = 0x83; without influences it gives 0x203.
        // Adding matches setting the bits only while they are clear, so the word must hold none of
        // them yet.
        m.m_uGeomDefines += uint32_t(sub.m_nFormat + 1) | (uint32_t(sub.m_nBoneInfluences) << 5);
        if (sub.m_nBoneInfluences == 0)
            m.m_uGeomDefines += 0x200;
        // Setting the kind also marks the material as done: a later sub-mesh with the same
        // material takes the branch for a set kind above.
        switch (m.m_iSpecial) {
        case kSpecialDecal: m.m_idKind = TAV::StrID("projected-decal"); break;
        case kSpecialRoad: m.m_idKind = TAV::StrID("road"); break;
        case kSpecialCable: m.m_idKind = TAV::StrID("cable"); break;
        default: m.m_idKind = TAV::StrID("mesh-phong"); break;
        }
    }
    return true;
}

// Stricter than AssignDefaultEffects: a null set or an index outside it fails here. Tangents and a
// normal map must also come together, so either one without the other fails the mesh.
bool GXMesh::CheckMaterials(const Material* pSet, int32_t, int32_t) const
{
    if (!pSet)
        return false;
    for (int32_t i = 0; i < m_nSubMeshes; ++i) {
        const SubMesh& sub = m_pSubMeshes[i];
        if (sub.m_nMaterial < 0 || sub.m_nMaterial > pSet[0].m_iNumSubMaterials)
            return false;
        const bool bNormalMap = pSet[sub.m_nMaterial].m_aTextures[kSlotNormal] != -1;
        if (VertexFormatHasTangents(sub.m_nFormat) != bNormalMap)
            return false;
    }
    return true;
}

namespace {

std::mutex s_PendingLock;
// Holds plain pointers without ownership. They stay usable because a mesh keeps its sub-meshes in
// a fixed array and each one removes itself when destroyed.
std::vector<SubMeshDev*> s_Pending;  // under s_PendingLock

// Hands the sub-mesh's packed vertices and its indices to device ranges; the CPU copies go.
bool UploadSubMesh(SubMeshDev& sub)
{
    // Expects PackSubMesh to have run, since the copy uses the packed stride whatever the sub-mesh
    // held before. On failure the CPU copies not yet uploaded remain, and the caller decides what
    // happens to them.
    const VertexFormat* pFormat = GetVertexFormat(sub.m_nFormat);
    if (!pFormat)
        return false;
    const int32_t nStride = pFormat->m_nPackedStride;
    if (sub.m_pVertices && sub.m_nVertices > 0) {
        VertexBufferList* pList = GetMeshVertexBufferList();
        // Held from the allocation until the range is unlocked, and released at the end of this
        // block, so the vertex and index locks are never held together here.
        std::lock_guard<std::recursive_mutex> lock(GetVertexBufferLock());
        if (!pList || !pList->Allocate(&sub.m_VertexBuffer, sub.m_nVertices, nStride, 0))
            return false;
        void* p = sub.m_VertexBuffer.Lock(0, sub.m_nVertices, 0);
        if (!p)
            return false;
        memcpy(p, sub.m_pVertices.get(), size_t(sub.m_nVertices) * size_t(nStride));
        sub.m_VertexBuffer.Unlock();
    }
    sub.m_pVertices.reset();
    if (sub.m_pIndices && sub.m_nIndices > 0) {
        IndexBufferList* pList = GetMeshIndexBufferList();
        std::lock_guard<std::recursive_mutex> lock(GetIndexBufferLock());
        if (!pList || !pList->Allocate(&sub.m_IndexBuffer, sub.m_nIndices, 0))
            return false;
        void* p = sub.m_IndexBuffer.Lock(0, sub.m_nIndices);
        if (!p)
            return false;
        memcpy(p, sub.m_pIndices.get(), size_t(sub.m_nIndices) * 2);
        sub.m_IndexBuffer.Unlock();
    }
    sub.m_pIndices.reset();
    return true;
}

// Device calls belong to the render thread; before a device recorded it, the caller is taken
// to be it.
bool OnRenderThread()
{
    return GX::g_nRenderThreadId.load(std::memory_order_acquire) == 0 || IsRenderThread();
}

// Packs float vertices into the format's device form.
bool PackSubMesh(SubMeshDev& sub, const PositionPacking& packing, bool bPacked)
{
    const VertexFormat* pFormat = GetVertexFormat(sub.m_nFormat);
    if (!pFormat)
        return false;
    sub.m_VertexBuffer.Clear();
    // Vertices stored packed are kept as they are. Float ones are converted into a new array that
    // replaces the old only on success, so a failed conversion leaves them untouched.
    if (!bPacked && sub.m_pVertices && sub.m_nVertices > 0) {
        std::unique_ptr<uint8_t[]> pPacked(
            new (std::nothrow) uint8_t[size_t(sub.m_nVertices) * size_t(pFormat->m_nPackedStride)]);
        if (!pPacked || !ConvertVertices(sub.m_nFormat, pPacked.get(), sub.m_pVertices.get(), sub.m_nVertices,
                                         packing.m_Scale, packing.m_Bias, sub.m_nSwayKind))
            return false;
        sub.m_pVertices = std::move(pPacked);
    }
    // From here on GetStride returns the packed stride, matching the data now held.
    sub.m_bPacked = true;
    return true;
}

}  // namespace

// Takes a sub-mesh that is destroyed before its upload out of the queue, so the queue never keeps
// a dangling pointer. If uploads are running, this waits until they finish.
SubMeshDev::~SubMeshDev()
{
    std::lock_guard<std::mutex> lock(s_PendingLock);
    std::erase(s_Pending, this);
}

// Call it on the render thread, as it makes device calls. The lock is held for the whole run, so
// no sub-mesh can be destroyed in the middle of its upload. The result counts successes only; a
// failed sub-mesh loses its CPU copies and is not tried again.
int32_t RunPendingMeshUploads()
{
    int32_t nPlaced = 0;
    std::lock_guard<std::mutex> lock(s_PendingLock);
    for (SubMeshDev* pSub : s_Pending) {
        if (UploadSubMesh(*pSub)) {
            ++nPlaced;
        } else {
            pSub->m_pVertices.reset();
            pSub->m_pIndices.reset();
        }
    }
    s_Pending.clear();
    return nPlaced;
}

// A snapshot: other threads may add or remove entries as soon as the lock is released.
size_t GetPendingMeshUploads()
{
    std::lock_guard<std::mutex> lock(s_PendingLock);
    return s_Pending.size();
}

bool LoadMeshFile(const char* szPath, GXMesh& mesh, const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    // Clearing first also takes sub-meshes of an earlier load out of the upload queue. The name is
    // set afterwards because Clear empties it, and the error texts below need it.
    mesh.Clear();
    mesh.m_sName = szPath ? szPath : "";
    TAV::RefPtr<TAV::IPersistStream> pStream;
    const char* szErr = TAV::OpenPersistReadStream(pStream, pBlock, kMeshClassTag);
    if (!szErr && !(pStream->m_uFlags & TAV::IPersistStream::kFlagWritten))
        szErr = TAV::FormatError(TAV::g_szErrInvalidFormat, "%s is not a mesh", mesh.m_sName.c_str());
    if (!szErr)
        szErr = pStream->Persist(mesh.m_bPacked);
    if (!szErr)
        szErr = mesh.Persist(pStream.Get());
    if (szErr) {
        mesh.Clear();
        return false;
    }
    // Needs the box from the file, so it must follow Persist. One packing serves the whole mesh,
    // which is why a single set of decode values is enough for its sub-meshes.
    const PositionPacking packing = ComputePositionPacking(mesh.m_Box);
    memcpy(mesh.m_PositionDecode, packing.m_Decode, sizeof(mesh.m_PositionDecode));
    // Decided once, so that the whole mesh is either uploaded now or queued.
    const bool bNow = OnRenderThread();
    for (int32_t i = 0; i < mesh.m_nSubMeshes; ++i) {
        SubMeshDev& sub = mesh.m_pSubMeshes[i];
        // Off the render thread only the packing runs, as bNow keeps the upload from being called.
        // A single failure empties the whole mesh, so no partly loaded one is left behind.
        if (!PackSubMesh(sub, packing, mesh.m_bPacked) || (bNow && !UploadSubMesh(sub))) {
            TAV::FormatError(g_szErrSubMeshPersist, "no device buffers for submesh '%d' of %s", i,
                             mesh.m_sName.c_str());
            mesh.Clear();
            return false;
        }
    }
    if (!bNow) {
        // Queued only after each sub-mesh has been packed, so a failed load adds nothing to the
        // queue. In this case true means that the data is ready, not yet that it is on the device.
        std::lock_guard<std::mutex> lock(s_PendingLock);
        for (int32_t i = 0; i < mesh.m_nSubMeshes; ++i)
            s_Pending.push_back(&mesh.m_pSubMeshes[i]);
    }
    return true;
}

}  // namespace GX
