// Entity description files (".ent.xml"): finding them, the element reader and building an entity from a description.
#pragma once

#include "Orb/World/Entity.h"
#include "Tav/Persist/crXml.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ORB {

// Collects one description file. Texts are kept as they stand; the entity is built from them by
// LoadEntity.
class EntityPersist : public TAV::IXmlReader {
public:
    enum : uint32_t {
        kGaveMesh = 1,
        kGaveMaterial = 2,
        kGaveFlags = 4,
        kGaveSphere = 8,
        kGaveBox = 16,
        kGaveAttach = 32,
        kGaveSurf = 64,
        kGaveSurfHash = 128,
    };
    struct Material {
        std::string m_Id, m_File;
    };
    struct Lod {
        int32_t m_nIdx = 0, m_nDistance = 0;
        std::string m_MeshFile;
        std::vector<Material> m_Materials;
    };
    struct Spot {
        std::string m_Name, m_Bone, m_Note;
        int32_t m_nScale = 100;
        TAV::Point m_Pos{0, 0, 0};
        float m_fRot[4] = {1, 0, 0, 0};  // axis x, y, z and the angle in degrees
    };
    struct Surf {
        int m_nType = 0;
        std::vector<TAV::Point> m_Points;
        std::string m_Name;
    };
    struct Shape {
        TAV::Point m_Centre{0, 0, 0};
        int32_t m_nRadius = 0;
    };
    // The parts shared by states, the entity level and mesh descriptions.
    struct Common {
        std::string m_Id, m_MeshFile;
        std::vector<Material> m_Materials;
        std::vector<Lod> m_Lods;
        std::vector<Spot> m_Spots;
        std::vector<Surf> m_Surfs;
        bool m_bNoShadow = false;
        TAV::Point m_SphereCentre{0, 0, 0};
        int32_t m_nSphereRadius = 0;
        TAV::Point m_BoxMin{0, 0, 0}, m_BoxMax{0, 0, 0};
        uint32_t m_uHashes[kSurfaceTypeCount] = {};
    };
    struct StateDesc : Common {
        uint32_t m_uFlags = 0;
        std::string m_MeshRef, m_AnimFile, m_Compensate;
        std::vector<std::pair<std::string, int32_t>> m_Moments;
        bool m_bTerrainDecal = false, m_bLooping = false;
        int32_t m_nStepLength = -1;
        TAV::Point m_StepVector{0, 0, 0};
        int32_t m_nDuration = 0, m_nActionMoment = -1, m_nSortKey = 0;
    };
    struct MeshDesc : Common {
        std::vector<Entity::State::CollisionSphere> m_Spheres;
        std::vector<Entity::State::CollisionBox> m_Boxes;
    };
    struct Inherit {
        std::string m_Entity, m_MeshRef;
    };
    struct Mask {
        std::string m_Id;
        std::vector<std::pair<std::string, int32_t>> m_Bones;
    };

    StateDesc m_Entity;
    std::vector<StateDesc> m_States;
    std::vector<MeshDesc> m_Meshes;
    std::vector<Mask> m_Masks;
    std::vector<Inherit> m_Inherits;
    std::string m_Path;

    const char* OnElement(TAV::IXmlElement* pElement) override;
    const char* OnElementEnd(TAV::IXmlElement* pElement) override;
    // False when the file cannot be opened or does not parse.
    bool ReadFile(const char* szPath);

private:
    StateDesc& Target() { return m_bInState && !m_States.empty() ? m_States.back() : m_Entity; }
    MeshDesc* CurrentMesh() { return m_bInMesh && !m_Meshes.empty() ? &m_Meshes.back() : nullptr; }

    // The readers of the elements, one each, in the order of OnElement's table.
    void OnEntity(TAV::IXmlElement* e);
    void OnInherit(TAV::IXmlElement* e);
    void OnState(TAV::IXmlElement* e);
    void OnMeshDescription(TAV::IXmlElement* e);
    void OnLod(TAV::IXmlElement* e);
    void OnMesh(TAV::IXmlElement* e);
    void OnMeshRef(TAV::IXmlElement* e);
    void OnMaterial(TAV::IXmlElement* e);
    void OnAnimMask(TAV::IXmlElement* e);
    void OnBone(TAV::IXmlElement* e);
    void OnSortkey(TAV::IXmlElement* e);
    void OnAnim(TAV::IXmlElement* e);
    void OnAttach(TAV::IXmlElement* e);
    void OnFlags(TAV::IXmlElement* e);
    void OnStep(TAV::IXmlElement* e);
    void OnSurf(TAV::IXmlElement* e);
    void OnBsphere(TAV::IXmlElement* e);
    void OnCollisionSphere(TAV::IXmlElement* e);
    void OnCollisionBox(TAV::IXmlElement* e);
    void OnBox(TAV::IXmlElement* e);
    void OnSurfHash(TAV::IXmlElement* e);
    void OnMoment(TAV::IXmlElement* e);

    bool m_bInState = false, m_bInMesh = false, m_bInMask = false, m_bInLod = false, m_bInSurf = false;
    bool m_bSurfValid = false;
    Lod* m_pLod = nullptr;  // the LOD element being read, null when it had no target
    Surf m_Surf;
};

// The registration order of descriptions: names beginning with "common" (any case) first, then
// the others; within each group byte by byte as unsigned characters.
struct EntityLoadOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};
// Entity name -> description path.
using EntityLoadSet = std::map<std::string, std::string, EntityLoadOrder>;

// Adds name -> path for every ".ent.xml" below szFolder (recursively, skipping "." folders).
void ReadEntityXmlFiles(const char* szFolder, bool bRecursive, EntityLoadSet& out);
// Fills pEntity from the description at szPath (the error entity's description when that fails).
// False, with bFailed set, when neither loads or a parent is not registered.
bool LoadEntity(Entity* pEntity, const char* szPath, bool& bFailed);
bool ParseSurfaceFlags(const char* szWord, int& nBit);
TAV::StrID GetSurfaceFlagName(int nBit);
void SetExcludedEntities(const std::vector<std::string>& names);
const std::set<std::string>& GetExcludedEntities();
// Parses "x,y[,z];..." surface point lists.
void ParseSurfacePoints(const char* szText, std::vector<TAV::Point>& out);

extern const char g_szErrorEntityPath[];  // "CommonAssets/System/erroranimatedmesh/error_gx.ent.xml"

}  // namespace ORB
