// Writers of mesh files ('gmsh') from plain descriptions, field by field in either byte order, for tests and fuzz seeds.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace TEST {

struct SubMeshDesc {
    int32_t nMaterial = 0, nBoneInfluences = 0, nSwayKind = 0;
    int32_t nVertices = 0, nIndices = 0, nBoneTable = 0;
    std::string sFormat = "NUV";
    bool bHasVertices = false;
    std::vector<uint8_t> vertices;  // raw records
    bool bHasIndices = false;
    std::vector<uint16_t> indices;
    bool bHasBoneTable = false;
    std::vector<uint16_t> boneTable;
};

struct SkeletonDesc {
    std::string sName = "Skeleton";
    int32_t nBones = 0;  // as stored; the lists below give the bones written
    int32_t nStored = -1;
    uint32_t uIdentity = 0;
    std::vector<std::pair<std::string, int32_t>> bones;  // name, parent
    std::vector<float> matrices;                         // 16 per bone
};

struct MeshDesc {
    bool bPacked = false, bExtra = false;
    float box[6] = {-1, -1, -1, 1, 1, 1};
    int32_t nSubMeshes = 0;  // as stored
    std::vector<SubMeshDesc> subs;
    bool bHasSkeleton = false;
    SkeletonDesc skeleton;
};

class MeshFileWriter {
public:
    explicit MeshFileWriter(bool bSwapped) : m_bSwapped(bSwapped) {}
    std::vector<uint8_t> m_Bytes;

    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes.push_back(uint8_t(v >> (m_bSwapped ? 24 - 8 * i : 8 * i)));
    }
    void U16(uint16_t v)
    {
        for (int i = 0; i < 2; ++i)
            m_Bytes.push_back(uint8_t(v >> (m_bSwapped ? 8 - 8 * i : 8 * i)));
    }
    void F32(float f)
    {
        uint32_t u;
        memcpy(&u, &f, 4);
        U32(u);
    }
    void Flag(bool b) { m_Bytes.push_back(b ? 1 : 0); }
    void Str(const std::string& s)
    {
        U32(uint32_t(s.size()));
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
    }
    void Raw(const std::vector<uint8_t>& b) { m_Bytes.insert(m_Bytes.end(), b.begin(), b.end()); }

private:
    bool m_bSwapped;
};

// The whole file: header, packed flag, then the body in the order of the given version.
inline std::vector<uint8_t> BuildMeshFile(const MeshDesc& d, uint32_t uVersion, bool bSwapped = false)
{
    MeshFileWriter w(bSwapped);
    w.U32(uint32_t('g') << 24 | uint32_t('m') << 16 | uint32_t('s') << 8 | uint32_t('h'));
    w.U32(uVersion);
    w.U32(1);
    w.Flag(d.bPacked);
    if (uVersion >= 1)
        w.Flag(d.bExtra);
    for (float f : d.box)
        w.F32(f);
    w.U32(uint32_t(d.nSubMeshes));
    for (const SubMeshDesc& s : d.subs) {
        for (int32_t v : {s.nMaterial, s.nBoneInfluences, s.nSwayKind, s.nVertices, s.nIndices, s.nBoneTable})
            w.U32(uint32_t(v));
        w.Str(s.sFormat);
        w.Flag(s.bHasVertices);
        if (s.bHasVertices)
            w.Raw(s.vertices);
        w.Flag(s.bHasIndices);
        if (s.bHasIndices)
            for (uint16_t i : s.indices)
                w.U16(i);
        w.Flag(s.bHasBoneTable);
        if (s.bHasBoneTable)
            for (uint16_t i : s.boneTable)
                w.U16(i);
    }
    w.Flag(d.bHasSkeleton);
    if (!d.bHasSkeleton)
        return w.m_Bytes;
    const SkeletonDesc& k = d.skeleton;
    w.Str(k.sName);
    w.U32(uint32_t(k.nBones));
    w.U32(uint32_t(k.nStored));
    if (uVersion >= 2)
        w.U32(k.uIdentity);
    for (const auto& b : k.bones) {
        w.Str(b.first);
        w.U32(uint32_t(b.second));
    }
    for (float f : k.matrices)
        w.F32(f);
    return w.m_Bytes;
}

// nCount float vertices of a format of nFloats floats per record, distinct values.
inline std::vector<uint8_t> FloatVertices(int32_t nCount, int32_t nFloats, float fSeed)
{
    std::vector<float> f(size_t(nCount) * size_t(nFloats));
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = fSeed + 0.125f * float(i % 13) - 0.5f;
    std::vector<uint8_t> b(f.size() * 4);
    memcpy(b.data(), f.data(), b.size());
    return b;
}

// Two sub-meshes (a static "NUV" one and a skinned "SKINNUVS" one with a bone table naming bone
// 1) and a three-bone skeleton; bone 2 is named by no table.
inline MeshDesc SampleMeshDesc()
{
    MeshDesc d;
    d.bExtra = true;
    const float box[6] = {-2, -1, 0, 2, 1, 3};
    memcpy(d.box, box, sizeof(box));
    SubMeshDesc a;
    a.nMaterial = 0;
    a.nSwayKind = 3;
    a.nVertices = 4;
    a.nIndices = 6;
    a.sFormat = "NUV";
    a.bHasVertices = true;
    a.vertices = FloatVertices(4, 8, 0.0f);
    a.bHasIndices = true;
    a.indices = {0, 1, 2, 2, 1, 3};
    SubMeshDesc b;
    b.nMaterial = 1;
    b.nBoneInfluences = 2;
    b.nVertices = 3;
    b.nIndices = 3;
    b.nBoneTable = 1;
    b.sFormat = "skinnuvs";  // format names match in any case
    b.bHasVertices = true;
    b.vertices = FloatVertices(3, 10, 0.25f);
    b.bHasIndices = true;
    b.indices = {0, 1, 2};
    b.bHasBoneTable = true;
    b.boneTable = {1};
    d.nSubMeshes = 2;
    d.subs = {a, b};
    d.bHasSkeleton = true;
    d.skeleton.sName = "Rig";
    d.skeleton.nBones = 3;
    d.skeleton.nStored = 5;
    d.skeleton.uIdentity = 0x1234;
    d.skeleton.bones = {{"Root", -1}, {"Spine", 0}, {"Head", 1}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 16; ++k)
            d.skeleton.matrices.push_back(k % 5 == 0 ? 1.0f : (k == 12 ? float(i) : 0.0f));
    return d;
}

}  // namespace TEST
