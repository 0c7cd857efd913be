// Loading assets ahead of use: the start-up task that loads every mesh and animation, the precache loader and its steps, and the progressive texture loader.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tav/Core/crProgressiveLoad.h"
#include "Tav/Core/crTasks.h"

#include "Orb/Script/luaClassManager.h"

namespace ORB {
struct Entity;
struct GameObject;
}

namespace GX {

class StateRenderData;
class IMesh;

// Loads one mesh (GetMesh) or animation (GetAnim) by name into the caches.
class LoadAssetTask : public TAV::Task {
public:
    LoadAssetTask(std::string sName, bool bMesh) : m_sName(std::move(sName)), m_bMesh(bMesh) {}
    void Run() override;

    std::string m_sName;
    bool m_bMesh;
};

// Lists every "*.crvm" in "Meshes/" and "CommonAssets/System", then every "*.crva" in
// "Animations/" and "CommonAssets/System", loads them by file name in parallel on the CPU queue
// and waits for them, running CPU tasks meanwhile.
class LoadPackedMeshesAndAnimsTask : public TAV::Task {
public:
    void Run() override;
    // The tasks the last run queued: the assets' names in list order (meshes first) and the
    // count of tasks queued with the completion task.
    std::vector<std::string> m_LastNames;
    size_t m_uLastMeshes = 0;
    size_t m_uLastQueued = 0;
};
// The render engine's one instance.
LoadPackedMeshesAndAnimsTask& GetLoadPackedMeshesAndAnimsTask();

// One step of precaching one state's render data.
class IPrecacheQuant {
public:
    virtual ~IPrecacheQuant() = default;
    // False when the step failed; the loader goes on with the next.
    virtual bool Run() = 0;
    // 'a'nimation, 'm'aterial, 'M'esh or 's'hader, for the loader's description.
    virtual char GetLetter() const = 0;
    StateRenderData* m_pData = nullptr;
    ORB::Entity* m_pEntity = nullptr;
    int32_t m_nLevel = 0;
    int32_t m_nMaterial = 0;  // the level's material set (material and shader steps)
};
// Level's mesh; on a skinned mesh the bones the entity's spots name, with their ancestors, are
// marked used.
class MeshPrecacheQuant : public IPrecacheQuant {
public:
    bool Run() override;
    char GetLetter() const override { return 'M'; }
};
// The state's animation, which must fit level 0's mesh when there is one; false for a mesh of
// another kind than the skinned one.
class AnimPrecacheQuant : public IPrecacheQuant {
public:
    bool Run() override;
    char GetLetter() const override { return 'a'; }
};
// The level's material set m_nMaterial, scaled by the record's material scale; false without a
// material manager.
class MaterialPrecacheQuant : public IPrecacheQuant {
public:
    bool Run() override;
    char GetLetter() const override { return 'm'; }
};
// The level's mesh chooses the default effects of its material set m_nMaterial; always true.
class ShaderPrecacheQuant : public IPrecacheQuant {
public:
    bool Run() override;
    char GetLetter() const override { return 's'; }
};

// Where a render data's loading stands: the quantum to run next (its letter as GetLetter gives
// it, level and set).
struct PrecacheStep {
    char m_cLetter = 'm';
    int32_t m_nLevel = 0, m_nMaterial = 0;
};

// Steps queued quanta one per Step, first in first out. Begin starts collecting and hands every
// state of every registered entity to GetStateRenderData, whose new states' quanta land here;
// End stops collecting. A quantum that fails when stepped marks its render data failed.
class PrecacheCache : public TAV::IProgressiveLoad {
public:
    static PrecacheCache* Create();
    static void Destroy();
    void Begin() override;
    bool Step() override;
    bool IsDone() override;
    void End() override;

    // Keeps the quantum's kind and fields; the quantum itself stays the caller's.
    void Queue(const IPrecacheQuant& quant);
    // Queues the quanta of one render data as one entry: every material set of every level,
    // every level that names a mesh, every set's effects, then the animation (when bAnim and
    // the data names one). Each Step runs the next of them.
    void Queue(StateRenderData* pData, ORB::Entity* pEntity, bool bAnim);
    // Drops the quanta of render data about to go.
    void Forget(const StateRenderData* pData);
    bool IsActive() const { return m_bActive; }
    size_t GetQueued();
    // The letters of the queued quanta in queue order.
    std::string DescribeQueued();

private:
    std::mutex m_Lock;
    // Queued quanta by value, made into a quantum when stepped: one entry per render data, its
    // next quantum in m_Next (a queue of thousands of quanta would otherwise be as many
    // allocations, and each state's fifteen or so quanta as many pushes), or one quantum alone.
    struct Queued {
        StateRenderData* m_pData;
        ORB::Entity* m_pEntity;
        PrecacheStep m_Next;
        bool m_bAnim;    // the record's animation is loaded last
        bool m_bSingle;  // m_Next alone
    };
    // Moves q past the quantum it names; false when it has no more.
    static bool Advance(Queued& q);
    // The record's quanta from q on, in order, while fn(step) answers true.
    template <class Fn>
    static void ForEachStep(Queued q, Fn fn);
    std::deque<Queued> m_Quanta;
    // The number of entries, changed under the lock and read without it.
    std::atomic<size_t> m_uQueued{0};
    std::atomic<bool> m_bActive{false};
};
// The instance Create made; null before and after Destroy.
PrecacheCache* GetPrecacheCache();

// Hands one quantum on: queued (and counted a success) while the precache loader collects,
// otherwise run at once, its result the answer.
bool SubmitPrecacheQuant(IPrecacheQuant& quant);
// Called when render data is dropped: forgets its queued quanta.
void ForgetStatePrecache(const StateRenderData* pData);

// Progressive loading of every texture under the folders the global script table "textures"
// lists; nothing steps it unless a caller is added.
class TexturesProgressiveLoad : public TAV::IProgressiveLoad {
public:
    void Begin() override {}
    // The first step lists the folders (false without the table); each later step registers one
    // file as folder/name.tga and asks for its device texture.
    bool Step() override;
    bool IsDone() override { return m_bDone; }
    // Empties the list.
    void End() override;

    bool m_bListed = false;
    std::vector<std::string> m_Files;
    size_t m_uNext = 0;
    bool m_bDone = false;
};

// The render engine's asset start-up, once its device exists: the mesh buffer lists and both
// caches, the pass-effect table and the precache loader. Shut-down undoes it (before the
// device goes) together with the material manager.
void StartRendererAssets();
void StopRendererAssets();
// Makes the material manager and loads every library, once.
void LoadMaterials();
// The binary-assets load: queues the start-up mesh and animation task (run here when the CPU
// queue has no workers) and begins the precache loader; false, starting nothing, before
// StartRendererAssets.
bool StartAssetLoading();
// Polled until it answers true: uploads what loads placed off the render thread and steps the
// precache loader a little; true (and the loader ended) once the task and every quantum are done.
bool StepAssetLoading();

// The name a found texture file is registered under: its folder, its name and ".tga" (the
// texture manager finds the actual file by trying the other extensions).
std::string ProgressiveTextureName(const std::string& sFile);

// Takes the render object out of every object whose flags hold all bits of the mask (atomically,
// so an object loses it once) and detaches it; always goes on with the enumeration.
struct RenderObjDetachEnum {
    uint32_t m_uMask = 0;
    bool operator()(ORB::GameObject* pObject) const;
};

// For each class whose entity has render data, copies one integer field of the class record
// into every state's render data (1000 when the class gives -1).
class CEntityPropertyCollector : public ORB::IClassEnum {
public:
    explicit CEntityPropertyCollector(int32_t ORB::ClassRecord::*pField) : m_pField(pField) {}
    void Visit(TAV::StrID cls) override;
    int32_t ORB::ClassRecord::*m_pField;
};

// The distance from a point to an object position, 0 when they coincide.
float ComputeObjectDistance(const float* pFrom, const float* pTo);

}  // namespace GX
