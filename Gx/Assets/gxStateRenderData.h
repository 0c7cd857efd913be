// The renderer's data of one entity state (its levels of detail with mesh and material set, its animation) and the animation answers the entity queries get from it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Orb/World/Entity.h"

namespace ORB {
struct GameObject;
}

namespace GX {

class GXMesh;
class GXAnim;
class IStateRenderDataRebuilder;
struct Material;

// Kept in the entity state (ORB::Entity::SetStateRenderData), which owns it; a state inherited
// from a parent entity shares the parent's record. The names are copied from the entity queries
// when the record is made, all into one block the record owns (a placeholder's are constants);
// each is NUL-terminated. The mesh, animation and material pointers are filled by the precache
// steps and belong to the caches and the material manager.
class StateRenderData : public ORB::Entity::StateRenderData {
public:
    // Withdraws its precache steps, however the state lets it go (a reload, the entity freed).
    ~StateRenderData() override;

    // One material set of a level: its id (empty when the set has none), its description file
    // and the record found for it (the material followed by its sub-materials).
    struct MaterialPair {
        TAV::StrID m_Id;
        std::string_view m_sFile = "";
        Material* m_pMaterial = nullptr;
    };
    struct Level {
        int32_t m_nValue = 0;  // the level's index value, after its distance
        int32_t m_nSwitchDistance = 0;
        std::string_view m_sMeshFile = "";
        GXMesh* m_pMesh = nullptr;
        std::vector<MaterialPair> m_Materials;
    };
    std::vector<Level> m_Levels;
    std::string_view m_sAnimFile = "";
    std::unique_ptr<char[]> m_pNames;  // the block the names above point into
    GXAnim* m_pAnim = nullptr;
    // The integer class property the scene collector copies in (1000 when the class gives -1):
    // the material scale, per mille.
    int32_t m_nClassProperty = 1000;
    // The stand-in for a state whose content is missing or does not fit together.
    bool m_bErrorPlaceholder = false;
    // The stand-in was installed for a state the entity inherits, so on the parent's record.
    bool m_bParentInstalled = false;
    // A precache step queued for this record failed when the loader ran it; the next lookup
    // replaces the record by its placeholder.
    std::atomic<bool> m_bLoadFailed{false};
};

// The files of the two placeholders.
inline constexpr const char* kErrorStaticMesh = "CommonAssets/System/ErrorStaticMesh/error_mesh.m.crvm";
inline constexpr const char* kErrorStaticMaterial = "CommonAssets/System/ErrorStaticMesh/error_mesh.cmtl.xml";
inline constexpr const char* kErrorAnimatedMesh = "CommonAssets/System/ErrorAnimatedMesh/error_mesh.m.crvm";
inline constexpr const char* kErrorAnimatedMaterial = "CommonAssets/System/ErrorAnimatedMesh/error_mesh.cmtl.xml";
inline constexpr const char* kErrorAnimatedAnim = "CommonAssets/System/ErrorAnimatedMesh/error_idle.a.crva";

// The state's render data; null for a state the entity neither owns nor inherits. When missing
// and bCreate, it is made and its resources loaded through precache steps: at once, or queued
// in the precache loader while that collects (PrecacheAllStateRenderData). Loaded data is
// checked: a skinned mesh needs an animation (unless the state's name starts with "_"), a static
// mesh drops its animation, and every material set must fit its level's mesh. A state that fails
// gets an error placeholder (an animated one when it names an animation or its skinned mesh had
// none), except nState -1, which gets nothing. Any thread: creation is locked.
StateRenderData* GetStateRenderData(ORB::Entity* pEntity, int nState, bool bCreate);
// Drops the state's render data and makes it again (the entity's description changed).
void RebuildStateRenderData(ORB::Entity* pEntity, int nState);
// ReloadEntity's rebuilder while the renderer's assets are up (StartRendererAssets sets it):
// RebuildStateRenderData.
IStateRenderDataRebuilder& GetRendererStateRebuilder();
// Fills level 0's mesh and the animation from the caches when they are still missing.
void ResolveMeshAndAnim(StateRenderData& data);

// The material of that name from the material manager into out, every record of it scaled in
// its texture distance scale by nScale per mille when that is not 1000; false without manager.
bool MakeMaterialInstance(int32_t nScale, const char* szName, Material*& out);
// Deletes the state's render data (the meshes, animation and materials stay in their caches,
// which other states share).
void ReleaseStateRenderData(ORB::Entity* pEntity, int nState);
// Deletes the render data of every state of every registered entity, own or inherited.
void ReleaseAllStateRenderData();
// Makes the render data of every state of every registered entity that has none.
void MakeAllStateRenderData();
// MakeAllStateRenderData with the precache loader collecting, so every step lands in its list.
void PrecacheAllStateRenderData();
// The state exists and its render data is an error placeholder.
bool IsErrorState(ORB::Entity* pEntity, int nState);
// The root step of the state's animation at nTimeMs into out; false (out untouched) without
// state, render data or animation.
bool GetStateAnimStep(ORB::Entity* pEntity, int nState, int32_t nTimeMs, TAV::Point& out);
// The triangles and vertices of level 0's mesh of the object's current state; 0 without.
int32_t GetNumTris(const ORB::GameObject* pObject);
int32_t GetNumVertices(const ORB::GameObject* pObject);

// The entity queries' animation answers from the render data: whether level 0 has a mesh and the
// state an animation, bone matrices sampled from the animation over the mesh's skeleton, and the
// animation's root offset. Installed with InstallEntityAnimProvider.
ORB::IEntityAnimProvider* GetEntityAnimProvider();
void InstallEntityAnimProvider();

}  // namespace GX
