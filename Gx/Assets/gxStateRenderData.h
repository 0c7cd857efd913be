// The renderer's data of one entity state (its levels of detail with mesh and material set, its animation) and the animation answers the entity queries get from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Orb/World/Entity.h"

namespace GX {

class GXMesh;
class GXAnim;
struct Material;

// Kept in the entity state (ORB::Entity::SetStateRenderData), which owns it. The names are taken
// from the entity queries when the record is made; the mesh, animation and material pointers are
// filled by the precache steps (or on demand) and belong to the caches and the material manager.
class StateRenderData : public ORB::Entity::StateRenderData {
public:
    struct Level {
        int32_t m_nSwitchDistance = 0;
        std::string m_sMeshFile;
        std::string m_sMaterialFile;  // the level's first material file
        GXMesh* m_pMesh = nullptr;
        Material* m_pMaterials = nullptr;  // a material followed by its sub-materials
    };
    std::vector<Level> m_Levels;
    std::string m_sAnimFile;
    GXAnim* m_pAnim = nullptr;
    // The integer class property the scene collector copies in (1000 when the class gives -1).
    int32_t m_nClassProperty = 1000;
};

// The state's render data; made when missing and bCreate (its precache steps are then queued in
// the precache loader when one exists); null for a state the entity lacks. Any thread: creation
// is locked.
StateRenderData* GetStateRenderData(ORB::Entity* pEntity, int nState, bool bCreate);
// Drops the state's render data and makes it again (the entity's description changed).
void RebuildStateRenderData(ORB::Entity* pEntity, int nState);
// Fills level 0's mesh and the animation from the caches when they are still missing.
void ResolveMeshAndAnim(StateRenderData& data);

// The entity queries' animation answers from the render data: whether level 0 has a mesh and the
// state an animation, bone matrices sampled from the animation over the mesh's skeleton, and the
// animation's root offset. Installed with InstallEntityAnimProvider.
ORB::IEntityAnimProvider* GetEntityAnimProvider();
void InstallEntityAnimProvider();

}  // namespace GX
