// The start-up mesh and animation load, the precache loader with its four steps, and the progressive texture loader.
#include "Gx/Assets/gxAssetLoad.h"

#include <cctype>
#include <cmath>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Assets/gxMeshShader.h"
#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Device/gxBufferLists.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/RenderObj.h"
#include "Tav/FS/fsFileOps.h"
#include "lua.h"

namespace GX {

namespace {

// The file name after the last '/'.
std::string FileName(const std::string& sPath)
{
    const size_t uSlash = sPath.find_last_of('/');
    return uSlash == std::string::npos ? sPath : sPath.substr(uSlash + 1);
}

// Appends to out, so several folders build one list. Names are not made unique: the same file name
// in two folders is listed twice.
void ListNames(const char* szFolder, const char* szMask, std::vector<std::string>& out)
{
    std::vector<std::string> paths;
    TAV::FS::FindFiles(szFolder, paths, szMask, true);
    for (const std::string& s : paths)
        out.push_back(FileName(s));
}

// Completes when every asset task has.
class CompletionTask : public TAV::Task {};

// Exists between PrecacheCache::Create and Destroy and is null otherwise. While it is null,
// SubmitPrecacheQuant runs each quantum on the spot.
PrecacheCache* s_pPrecache = nullptr;

}  // namespace

void LoadAssetTask::Run()
{
    if (m_bMesh)
        GetMesh(m_sName.c_str());
    else
        GetAnim(m_sName.c_str());
}

// Lists all meshes before all animations, so one index separates them: with 3 meshes and 2
// animations, names 0 to 2 load as meshes and 3 to 4 as animations.
void LoadPackedMeshesAndAnimsTask::Run()
{
    std::vector<std::string> names;
    ListNames("Meshes/", "*.crvm", names);
    ListNames("CommonAssets/System", "*.crvm", names);
    const size_t uMeshes = names.size();
    ListNames("Animations/", "*.crva", names);
    ListNames("CommonAssets/System", "*.crva", names);

    // The queue gets raw pointers, and these locals own the tasks. They must stay alive until
    // WaitForTask returns.
    std::vector<std::unique_ptr<LoadAssetTask>> tasks;
    std::vector<TAV::Task*> prereqs;
    for (size_t i = 0; i < names.size(); ++i) {
        tasks.push_back(std::make_unique<LoadAssetTask>(names[i], i < uMeshes));
        prereqs.push_back(tasks.back().get());
    }
    CompletionTask done;
    // The asset tasks are handed over only as prerequisites of the completion task, so a single
    // wait covers them all.
    TAV::g_CPUTaskQueue.Push(&done, prereqs.data(), int(prereqs.size()), true);
    TAV::WaitForTask(&done);
    m_LastNames = std::move(names);
    m_uLastMeshes = uMeshes;
    // The extra one counts the completion task.
    m_uLastQueued = tasks.size() + 1;
}

// One shared instance, because StartAssetLoading and StepAssetLoading both judge progress by its
// IsIdle.
LoadPackedMeshesAndAnimsTask& GetLoadPackedMeshesAndAnimsTask()
{
    static LoadPackedMeshesAndAnimsTask s_Task;
    return s_Task;
}

bool MeshPrecacheQuant::Run()
{
    // A negative level becomes a huge size_t, so this one test refuses both ends of the range.
    if (size_t(m_nLevel) >= m_pData->m_Levels.size())
        return false;
    StateRenderData::Level& level = m_pData->m_Levels[size_t(m_nLevel)];
    level.m_pMesh = GetMesh(level.m_sMeshFile.data());
    if (!level.m_pMesh)
        return false;
    Skeleton* pSkeleton = level.m_pMesh->m_pSkeleton.get();
    // A rigid mesh, a missing skeleton or a missing entity leaves no bones to mark, which is still
    // a success.
    if (level.m_pMesh->GetType() != kSkinnedResourceType || !pSkeleton || !m_pEntity)
        return true;
    // The bones the entity's spots hang on must get model matrices too.
    auto mark = [&](int nSpot) {
        std::string sName = m_pEntity->GetAttachName(nSpot).c_str();
        // Bones are looked up by the lower-case name. The cast matters because tolower is
        // undefined for negative char values.
        for (char& c : sName)
            c = char(std::tolower(uint8_t(c)));
        pSkeleton->MarkBoneChainUsed(pSkeleton->FindBone(TAV::StrID(sName.c_str())));
    };
    for (size_t i = 0; i < m_pEntity->m_Spots.size(); ++i)
        mark(int(i));
    // Spots can also belong to a state. Each valid state gives a range whose end is exclusive.
    std::vector<int> states;
    m_pEntity->GetValidStates(states);
    for (int nState : states) {
        int nFirst = 0, nEnd = 0;
        m_pEntity->GetAllSpotsRange(nState, nFirst, nEnd);
        for (int i = nFirst; i < nEnd; ++i)
            mark(i);
    }
    return true;
}

bool AnimPrecacheQuant::Run()
{
    // Cleared first, so a refusal or failed load does not leave an earlier animation in place.
    m_pData->m_pAnim = nullptr;
    // Level 0 alone decides what the animation must fit. In a queued entry its mesh step has run
    // by now, since SettleStep puts meshes before the animation.
    const IMesh* pMesh = m_pData->m_Levels.empty() ? nullptr : m_pData->m_Levels[0].m_pMesh;
    if (pMesh && pMesh->GetType() != kSkinnedResourceType)
        return false;
    m_pData->m_pAnim = GetAnim(m_pData->m_sAnimFile.data());
    if (!m_pData->m_pAnim)
        return false;
    return !pMesh || m_pData->m_pAnim->IsCompatibleMesh(pMesh);
}

namespace {

// Answers null for an index out of range. The pointer leads into the vectors, so it lasts only
// until they are resized.
StateRenderData::MaterialPair* FindPair(StateRenderData* pData, int32_t nLevel, int32_t nMaterial)
{
    if (nLevel < 0 || size_t(nLevel) >= pData->m_Levels.size())
        return nullptr;
    StateRenderData::Level& level = pData->m_Levels[size_t(nLevel)];
    return nMaterial >= 0 && size_t(nMaterial) < level.m_Materials.size() ? &level.m_Materials[size_t(nMaterial)]
                                                                            : nullptr;
}

}  // namespace

bool MaterialPrecacheQuant::Run()
{
    StateRenderData::MaterialPair* pPair = FindPair(m_pData, m_nLevel, m_nMaterial);
    return pPair && MakeMaterialInstance(m_pData->m_nClassProperty, pPair->m_sFile.data(), pPair->m_pMaterial);
}

// Needs the material and the mesh of the earlier steps. If either is absent there is nothing to
// assign, and the step still succeeds.
bool ShaderPrecacheQuant::Run()
{
    const StateRenderData::MaterialPair* pPair = FindPair(m_pData, m_nLevel, m_nMaterial);
    GXMesh* pMesh = pPair ? m_pData->m_Levels[size_t(m_nLevel)].m_pMesh : nullptr;
    if (pMesh && pPair->m_pMaterial)
        pMesh->AssignDefaultEffects(pPair->m_pMaterial);
    return true;
}

PrecacheCache* PrecacheCache::Create()
{
    if (!s_pPrecache)
        s_pPrecache = new PrecacheCache;
    return s_pPrecache;
}

void PrecacheCache::Destroy()
{
    delete s_pPrecache;
    s_pPrecache = nullptr;
}

PrecacheCache* GetPrecacheCache()
{
    return s_pPrecache;
}

// The flag goes up before the render data is made: a quantum submitted during that call is then
// queued, where otherwise it would run at once.
void PrecacheCache::Begin()
{
    m_bActive = true;
    MakeAllStateRenderData();
}

namespace {

// Settles at on the first quantum of a render data at or after it, in the order: every level's
// material sets, every level that names a mesh, every level's sets again for their effects,
// the animation. False when none is left.
bool SettleStep(const StateRenderData& data, bool bAnim, PrecacheStep& at)
{
    const int32_t nLevels = int32_t(data.m_Levels.size());
    // Finds the next material set at or after the position, starting each new level at set 0. With
    // levels of 2, 0 and 1 sets, position (0, 2) settles on (2, 0).
    auto SetAt = [&] {
        for (; at.m_nLevel < nLevels; ++at.m_nLevel, at.m_nMaterial = 0)
            if (at.m_nMaterial < int32_t(data.m_Levels[size_t(at.m_nLevel)].m_Materials.size()))
                return true;
        return false;
    };
    switch (at.m_cLetter) {
    case 'm':
        if (SetAt())
            return true;
        at = {'M', 0, 0};
        [[fallthrough]];
    case 'M':
        for (; at.m_nLevel < nLevels; ++at.m_nLevel)
            if (!data.m_Levels[size_t(at.m_nLevel)].m_sMeshFile.empty())
                return true;
        at = {'s', 0, 0};
        [[fallthrough]];
    case 's':
        if (SetAt())
            return true;
        at = {'a', 0, 0};
        [[fallthrough]];
    case 'a': return bAnim && !data.m_sAnimFile.empty();
    default: return false;
    }
}

}  // namespace

// Moves an entry one step on and answers false when it is used up. The increments may overshoot a
// level; SettleStep then finds the next real step. After the animation the letter becomes 0, which
// SettleStep treats as the end.
bool PrecacheCache::Advance(Queued& q)
{
    if (q.m_bSingle)
        return false;
    switch (q.m_Next.m_cLetter) {
    case 'M': ++q.m_Next.m_nLevel; break;
    case 'a': q.m_Next.m_cLetter = 0; break;
    default: ++q.m_Next.m_nMaterial; break;
    }
    return SettleStep(*q.m_pData, q.m_bAnim, q.m_Next);
}

// Takes the entry by value, so walking its remaining steps leaves the queued one where it is. The
// first call needs no check because queued entries already stand on a step.
template <class Fn>
void PrecacheCache::ForEachStep(Queued q, Fn fn)
{
    do
        if (!fn(q.m_Next))
            return;
    while (Advance(q));
}

// Runs one quantum. Under the lock it copies the front entry, whose m_Next is the step to run, and
// advances or removes the original. The quantum itself runs after the lock is released: the mutex
// is not recursive, so a quantum that called Queue or Forget would otherwise deadlock.
bool PrecacheCache::Step()
{
    Queued q{};
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Quanta.empty())
            return true;
        q = m_Quanta.front();
        if (!Advance(m_Quanta.front())) {
            m_Quanta.pop_front();
            m_uQueued.store(m_Quanta.size(), std::memory_order_release);
        }
    }
    auto Run = [&](IPrecacheQuant&& quant) {
        quant.m_pData = q.m_pData;
        quant.m_pEntity = q.m_pEntity;
        quant.m_nLevel = q.m_Next.m_nLevel;
        quant.m_nMaterial = q.m_Next.m_nMaterial;
        return quant.Run();
    };
    bool bOk = true;
    switch (q.m_Next.m_cLetter) {
    case 'm': bOk = Run(MaterialPrecacheQuant()); break;
    case 'M': bOk = Run(MeshPrecacheQuant()); break;
    case 's': bOk = Run(ShaderPrecacheQuant()); break;
    default: bOk = Run(AnimPrecacheQuant()); break;
    }
    // A step that fails while collected is seen only here: its render data is marked, and the
    // next lookup installs the placeholder.
    if (!bOk && q.m_pData)
        q.m_pData->m_bLoadFailed = true;
    // True also for an empty queue or a failed step, so the result says nothing about progress.
    // Callers use IsDone.
    return true;
}

bool PrecacheCache::IsDone()
{
    // Reads the atomic count without the lock; the acquire pairs with the release stores made
    // after each change of the queue.
    return m_uQueued.load(std::memory_order_acquire) == 0;
}

void PrecacheCache::End()
{
    m_bActive = false;
}

// Copies the letter, pointers and indices, so the quantum may die after the call. The entry is
// marked single and yields exactly this one step.
void PrecacheCache::Queue(const IPrecacheQuant& quant)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Quanta.push_back({quant.m_pData, quant.m_pEntity, {quant.GetLetter(), quant.m_nLevel, quant.m_nMaterial}, false, true});
    m_uQueued.store(m_Quanta.size(), std::memory_order_release);
}

// Queues one entry for the whole render data and derives its steps as it goes. Data without a step
// is not queued. The entry does not own the pointers, so Forget must drop it before the data is
// destroyed.
void PrecacheCache::Queue(StateRenderData* pData, ORB::Entity* pEntity, bool bAnim)
{
    Queued q{pData, pEntity, {}, bAnim, false};
    if (!pData || !SettleStep(*pData, bAnim, q.m_Next))
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Quanta.push_back(q);
    m_uQueued.store(m_Quanta.size(), std::memory_order_release);
}

void PrecacheCache::Forget(const StateRenderData* pData)
{
    // Render data goes by the thousand once loading is over: an empty queue needs no lock.
    if (m_uQueued.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    std::erase_if(m_Quanta, [&](const Queued& q) { return q.m_pData == pData; });
    m_uQueued.store(m_Quanta.size(), std::memory_order_release);
}

// Counts steps, while m_uQueued counts entries. One level with a mesh file and 2 material sets,
// plus an animation, is one entry but 2 + 1 + 2 + 1 = 6 steps, which DescribeQueued spells as
// mmMssa.
size_t PrecacheCache::GetQueued()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    size_t uCount = 0;
    for (const Queued& q : m_Quanta)
        ForEachStep(q, [&](const PrecacheStep&) {
            ++uCount;
            return true;
        });
    return uCount;
}

std::string PrecacheCache::DescribeQueued()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::string s;
    for (const Queued& q : m_Quanta)
        ForEachStep(q, [&](const PrecacheStep& step) {
            s += step.m_cLetter;
            return true;
        });
    return s;
}

// True for a queued quantum means only that it was accepted. A later failure shows in
// m_bLoadFailed of its render data.
bool SubmitPrecacheQuant(IPrecacheQuant& quant)
{
    if (s_pPrecache && s_pPrecache->IsActive()) {
        s_pPrecache->Queue(quant);
        return true;
    }
    return quant.Run();
}

void ForgetStatePrecache(const StateRenderData* pData)
{
    if (s_pPrecache)
        s_pPrecache->Forget(pData);
}

// The first successful call only lists the files; each later call loads one. Without a Lua state
// or a 'textures' table it answers false and stays unlisted, so the next call tries again.
bool TexturesProgressiveLoad::Step()
{
    if (!m_bListed) {
        std::vector<std::string> folders;
        {
            // The lock covers only the reading of the table. The folder names are copied out, and
            // the file search runs without it.
            std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
            lua_State* L = ORB::g_pLuaState;
            if (!L)
                return false;
            lua_getglobal(L, "textures");
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                return false;
            }
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // Tests the exact type because lua_isstring would also accept numbers.
                if (lua_type(L, -1) == LUA_TSTRING)
                    folders.emplace_back(lua_tostring(L, -1));
                // Removes the value and leaves the key, which lua_next needs to find the following
                // pair.
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        for (const std::string& sFolder : folders)
            for (const char* szMask : {"*.dds", "*.tga", "*.bmp"})
                TAV::FS::FindFiles(sFolder.c_str(), m_Files, szMask, true);
        m_uNext = 0;
        m_bListed = true;
        m_bDone = m_Files.empty();
        return true;
    }
    if (m_uNext >= m_Files.size()) {
        m_bDone = true;
        return true;
    }
    // The index moves on whatever the load does, so a file that fails is not tried again.
    LoadWholeTexture(ProgressiveTextureName(m_Files[m_uNext++]).c_str());
    m_bDone = m_uNext >= m_Files.size();
    return true;
}

void TexturesProgressiveLoad::End()
{
    m_Files.clear();
    m_uNext = 0;
    m_bListed = false;
    m_bDone = false;
}

std::string ProgressiveTextureName(const std::string& sFile)
{
    const size_t uSlash = sFile.find_last_of('/');
    const size_t uStart = uSlash == std::string::npos ? 0 : uSlash + 1;
    size_t uDot = sFile.find_last_of('.');
    // A dot inside the folder part is no extension: in 'a.b/x' the dot at 1 lies before the name
    // at 4, so the result is 'a.b/x.tga'. 'a/x.dds' becomes 'a/x.tga'.
    if (uDot == std::string::npos || uDot < uStart)
        uDot = sFile.size();
    const std::string sFolder = uSlash == std::string::npos ? std::string() : sFile.substr(0, uSlash);
    return sFolder + "/" + sFile.substr(uStart, uDot - uStart) + ".tga";
}

namespace {

// The buffer lists lent to the resource caches; they must outlive those caches.
struct RendererAssets {
    VertexBufferChunkedList m_Vertices;
    IndexBufferChunkedList m_Indices;
};
RendererAssets* s_pAssets = nullptr;

// Quanta per poll: small steps keep the loading screen's frames coming.
constexpr int kQuantaPerStep = 32;

}  // namespace

void StartRendererAssets()
{
    if (s_pAssets)
        return;
    s_pAssets = new RendererAssets;
    InitResourceCaches(&s_pAssets->m_Vertices, &s_pAssets->m_Indices, nullptr);
    RegisterPassEffects();
    PrecacheCache::Create();
    SetStateRenderDataRebuilder(&GetRendererStateRebuilder());
}

void StopRendererAssets()
{
    // Taken down before the assets it works on. The steps down to the material manager run even if
    // StartRendererAssets never did; each tolerates null.
    SetStateRenderDataRebuilder(nullptr);
    PrecacheCache::Destroy();
    delete g_pMaterialManager;
    g_pMaterialManager = nullptr;
    if (!s_pAssets)
        return;
    // The caches hold pointers to the lists in s_pAssets, so they go first.
    DestroyResourceCaches();
    delete s_pAssets;
    s_pAssets = nullptr;
}

void LoadMaterials()
{
    if (g_pMaterialManager)
        return;
    g_pMaterialManager = new MaterialManager;
    g_pMaterialManager->LoadAll(0);
}

// Needs StartRendererAssets first, which also creates the precache loader used below. A package
// load still under way is not pushed again.
bool StartAssetLoading()
{
    if (!s_pAssets)
        return false;
    LoadPackedMeshesAndAnimsTask& task = GetLoadPackedMeshesAndAnimsTask();
    if (task.IsIdle()) {
        // With no worker threads the load runs here, and the call returns only when it is
        // finished.
        if (TAV::g_CPUTaskQueue.GetWorkerCount() > 0)
            TAV::g_CPUTaskQueue.Push(&task);
        else
            task.Run();
    }
    s_pPrecache->Begin();
    return true;
}

bool StepAssetLoading()
{
    RunPendingMeshUploads();
    if (!s_pPrecache)
        return true;
    // Seventy steps in the queue take three polls: 32, 32 and 6.
    for (int i = 0; i < kQuantaPerStep && !s_pPrecache->IsDone(); ++i)
        s_pPrecache->Step();
    if (!GetLoadPackedMeshesAndAnimsTask().IsIdle() || !s_pPrecache->IsDone())
        return false;
    // Meshes may have finished loading since the call at the top. Their uploads run now, because
    // no further poll follows once this answers true.
    RunPendingMeshUploads();
    s_pPrecache->End();
    return true;
}

bool RenderObjDetachEnum::operator()(ORB::GameObject* pObject) const
{
    // All bits of the mask must be set in the object's flags; a mask of 0 matches every object.
    if ((uint32_t(pObject->m_gameFlags) & m_uMask) == m_uMask)
        if (RenderObj* pRender = pObject->TakeRenderObject())
            pRender->Detach();
    return true;
}

void CEntityPropertyCollector::Visit(TAV::StrID cls)
{
    const auto it = ORB::g_ClassRecords.find(cls);
    if (it == ORB::g_ClassRecords.end() || !it->second->m_pEntity)
        return;
    ORB::Entity* pEntity = it->second->m_pEntity;
    // The field is a pointer to member, so the same collector can hand out whichever class value
    // it was set up with. A value of -1 is stored as 1000.
    const int32_t nValue = it->second->*m_pField;
    std::vector<int> states;
    pEntity->GetValidStates(states);
    for (int nState : states)
        if (StateRenderData* pData = GetStateRenderData(pEntity, nState, false))
            pData->m_nClassProperty = nValue == -1 ? 1000 : nValue;
}

float ComputeObjectDistance(const float* pFrom, const float* pTo)
{
    const float dx = pTo[0] - pFrom[0], dy = pTo[1] - pFrom[1], dz = pTo[2] - pFrom[2];
    const float fLength2 = dx * dx + dy * dy + dz * dz;
    // x / sqrt(x) equals sqrt(x): an offset of (3, 4, 0) gives 25 / 5 = 5. The test keeps equal
    // points from dividing 0 by 0.
    return fLength2 > 0.0f ? fLength2 / std::sqrt(fLength2) : 0.0f;
}

}  // namespace GX
