// Entity-state render data built from the entity queries, and the entity animation provider that samples the state's animation over its mesh's skeleton.
#include "Gx/Assets/gxStateRenderData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxAssetLoad.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crDebug.h"
#include "Orb/World/GameObject.h"

namespace GX {

namespace {

// Render data is made and completed from the render thread, the precache steps and the script
// thread's entity queries.
std::recursive_mutex s_Lock;

// Fills in names, distances and ids only; LoadResources fetches what the names refer to. The
// caller owns the result until it is handed to the entity.
StateRenderData* MakeStateRenderData(ORB::Entity* pEntity, int nState)
{
    auto* pData = new StateRenderData;
    // The levels as the entity queries answer them: those of the state an override may replace.
    const ORB::Entity::State* pState = pEntity->GetState(nState, true);
    const std::vector<ORB::Entity::State::LOD> kNone;
    // The empty list stands in for a missing state, so the code below runs unchanged and yields
    // data without levels.
    const std::vector<ORB::Entity::State::LOD>& lods = pState ? pState->m_LODs : kNone;
    const char* szAnim = pEntity->GetAnimFile(nState);
    const std::string_view anim(szAnim ? szAnim : "");
    // The names, measured first so that one block holds them all (a string's size bounds the
    // name its text gives; the block is not cleared, every byte used is written).
    size_t uBytes = anim.size() + 1;
    for (const ORB::Entity::State::LOD& lod : lods) {
        uBytes += lod.m_MeshFile.size() + 1;
        for (const ORB::Entity::State::TMtlPair& pair : lod.m_Materials)
            uBytes += pair.m_File.size() + 1;
    }
    // The block must not be reallocated after this point, because every name in the data is a view
    // into it.
    pData->m_pNames.reset(new char[uBytes]);
    char* pNext = pData->m_pNames.get();
    // Each copy ends in a zero byte that the view does not count, so a name of 5 characters uses 6
    // bytes. ResolveMeshAndAnim relies on that byte when it passes data() as a C string.
    auto Copy = [&](std::string_view name) {
        memcpy(pNext, name.data(), name.size());
        pNext[name.size()] = 0;
        const std::string_view copy(pNext, name.size());
        pNext += name.size() + 1;
        return copy;
    };
    // Levels keep the order of the entity's list. Index 0 matters most: its mesh decides about the
    // animation and answers the mesh queries below.
    pData->m_Levels.resize(lods.size());
    for (size_t i = 0; i < lods.size(); ++i) {
        StateRenderData::Level& level = pData->m_Levels[i];
        level.m_nSwitchDistance = int32_t(lods[i].m_uDistance);
        level.m_nValue = int32_t(lods[i].m_uIndex);
        level.m_sMeshFile = Copy(lods[i].m_MeshFile.c_str());
        level.m_Materials.resize(lods[i].m_Materials.size());
        for (size_t k = 0; k < lods[i].m_Materials.size(); ++k) {
            level.m_Materials[k].m_Id = lods[i].m_Materials[k].m_Id;
            level.m_Materials[k].m_sFile = Copy(lods[i].m_Materials[k].m_File.c_str());
        }
    }
    pData->m_sAnimFile = Copy(anim);
    return pData;
}

// The four kinds of precache step take the same four fields, so one template fills them all. The
// result is that of SubmitPrecacheQuant, which LoadResources uses to decide whether to go on.
template <class T>
bool Submit(ORB::Entity* pEntity, StateRenderData* pData, int32_t nLevel, int32_t nMaterial)
{
    T quant;
    quant.m_pData = pData;
    quant.m_pEntity = pEntity;
    quant.m_nLevel = nLevel;
    quant.m_nMaterial = nMaterial;
    return SubmitPrecacheQuant(quant);
}

// Every material set of every level, then every level's mesh, then the sets' effects, then the
// animation: in that order, stopping at the first failure. While the precache loader collects,
// all of them are queued at once.
bool LoadResources(ORB::Entity* pEntity, StateRenderData* pData, bool bAnim)
{
    const int32_t nLevels = int32_t(pData->m_Levels.size());
    // True here means queued, not loaded: the mesh and animation pointers may still be null when
    // the caller validates. A failure found later is reported through m_bLoadFailed, which
    // GetStateRenderData tests on its next call.
    if (PrecacheCache* pPrecache = GetPrecacheCache(); pPrecache && pPrecache->IsActive()) {
        pPrecache->Queue(pData, pEntity, bAnim);
        return true;
    }
    for (int32_t i = 0; i < nLevels; ++i)
        for (int32_t k = 0; k < int32_t(pData->m_Levels[size_t(i)].m_Materials.size()); ++k)
            if (!Submit<MaterialPrecacheQuant>(pEntity, pData, i, k))
                return false;
    // A level without a mesh name is skipped and does not count as a failure.
    for (int32_t i = 0; i < nLevels; ++i)
        if (!pData->m_Levels[size_t(i)].m_sMeshFile.empty() && !Submit<MeshPrecacheQuant>(pEntity, pData, i, 0))
            return false;
    // The result of an effect step is not looked at, so an effect that fails leaves the load
    // successful.
    for (int32_t i = 0; i < nLevels; ++i)
        for (int32_t k = 0; k < int32_t(pData->m_Levels[size_t(i)].m_Materials.size()); ++k)
            Submit<ShaderPrecacheQuant>(pEntity, pData, i, k);
    if (bAnim && !pData->m_sAnimFile.empty())
        return Submit<AnimPrecacheQuant>(pEntity, pData, 0, 0);
    return true;
}

// A state material with a leading underscore marks a state drawn without animation:
// GetStateRenderData loads none for it, and Validate accepts its skinned mesh without one. Null
// answers false.
bool StartsWithUnderscore(const char* sz)
{
    return sz && sz[0] == '_';
}

// SkinnedWithoutAnim is kept apart from Rejected because it makes GetStateRenderData choose the
// animated error mesh even when the entity names no animation file.
enum class Verdict { Accepted, Rejected, SkinnedWithoutAnim };

// Checks that mesh, animation and materials fit together, using whatever is loaded so far. It can
// also change the data, by dropping an animation.
Verdict Validate(ORB::Entity* pEntity, int nState, StateRenderData* pData)
{
    // Only the first level's mesh decides whether the state counts as skinned; the skeletons of
    // further levels are not examined.
    const GXMesh* pMesh0 = pData->m_Levels.empty() ? nullptr : pData->m_Levels[0].m_pMesh;
    if (pMesh0 && pMesh0->m_pSkeleton) {
        if (!pData->m_pAnim && !StartsWithUnderscore(pEntity->GetStateMaterial(nState)))
            return Verdict::SkinnedWithoutAnim;
    } else if (pData->m_pAnim) {
        // A static mesh plays no animation: it is dropped, and the data stands.
        pData->m_pAnim = nullptr;
        return Verdict::Accepted;
    }
    for (const StateRenderData::Level& level : pData->m_Levels) {
        // A mesh or material that is absent, for instance because its step is still queued, is no
        // reason to reject the data.
        if (!level.m_pMesh)
            continue;
        for (const StateRenderData::MaterialPair& pair : level.m_Materials)
            if (pair.m_pMaterial && !level.m_pMesh->CheckMaterials(pair.m_pMaterial, 0, 0))
                return Verdict::Rejected;
    }
    return Verdict::Accepted;
}

// Builds data with one level and one material from the built-in error files. The results of the
// steps are ignored, so the caller gets an object even if an error file fails to load.
StateRenderData* MakePlaceholder(bool bAnimated)
{
    auto* pData = new StateRenderData;
    // This flag makes GetStateRenderData return the placeholder as it stands, instead of trying
    // the load again on every lookup.
    pData->m_bErrorPlaceholder = true;
    pData->m_Levels.resize(1);
    StateRenderData::Level& level = pData->m_Levels[0];
    level.m_sMeshFile = bAnimated ? kErrorAnimatedMesh : kErrorStaticMesh;
    level.m_Materials.resize(1);
    level.m_Materials[0].m_sFile = bAnimated ? kErrorAnimatedMaterial : kErrorStaticMaterial;
    // Run at once even while the loader collects: the placeholder is what this lookup returns.
    MaterialPrecacheQuant material;
    material.m_pData = pData;
    material.Run();
    // No entity: the shared error mesh keeps its own bone marks.
    MeshPrecacheQuant mesh;
    mesh.m_pData = pData;
    mesh.Run();
    ShaderPrecacheQuant shader;
    shader.m_pData = pData;
    shader.Run();
    if (bAnimated) {
        pData->m_sAnimFile = kErrorAnimatedAnim;
        AnimPrecacheQuant anim;
        anim.m_pData = pData;
        anim.Run();
    }
    return pData;
}

// Calls fn for every valid state of every entity that its name still finds. Locking is left to the
// caller or to fn.
template <class Fn>
void ForEachEntityState(Fn fn)
{
    std::vector<int> states;
    for (int i = 0; i < ORB::GetEntityCount(); ++i) {
        ORB::Entity* pEntity = ORB::FindEntity(ORB::GetEntityName(i));
        if (!pEntity)
            continue;
        pEntity->GetValidStates(states);
        for (int nState : states)
            fn(pEntity, nState);
    }
}

}  // namespace

StateRenderData::~StateRenderData()
{
    // The destructor body runs before the members are destroyed, so the precache is told while the
    // names and levels still exist.
    ForgetStatePrecache(this);
}

// Returns the installed data, or with bCreate loads it on first use and falls back to an error
// placeholder. Null with bCreate set means an unknown entity or state, or a failure of state -1.
StateRenderData* GetStateRenderData(ORB::Entity* pEntity, int nState, bool bCreate)
{
    if (!pEntity || !pEntity->GetState(nState, true))
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(s_Lock);
    auto* pData = static_cast<StateRenderData*>(pEntity->GetStateRenderData(nState));
    // Without bCreate the answer is whatever is installed: null, a placeholder or data whose load
    // failed. With bCreate, only missing data and failed data that is not a placeholder go on.
    if (!bCreate || (pData && (pData->m_bErrorPlaceholder || !pData->m_bLoadFailed.load())))
        return pData;

    const char* szState = pEntity->GetStateMaterial(nState);

    // Starting from Rejected lets two cases reach the error path without a check: a load that
    // fails here, and installed data that the loader has marked as failed.
    Verdict verdict = Verdict::Rejected;
    // Installed data that failed is not loaded a second time; it goes straight to the placeholder.
    // RebuildStateRenderData is the way to try the files again.
    if (!pData) {
        pData = MakeStateRenderData(pEntity, nState);
        const bool bAnim = !StartsWithUnderscore(szState);
        if (LoadResources(pEntity, pData, bAnim)) {
            // Installed before it is checked, so that the steps queued for it stay valid.
            pEntity->SetStateRenderData(nState, pData);
            verdict = Validate(pEntity, nState, pData);
            if (verdict == Verdict::Accepted)
                return pData;
        } else {
            // The data was not installed, so nothing else owns it. Data that fails validation is
            // already with the entity and is replaced through SetStateRenderData below.
            delete pData;
        }
    }
    // A load that failed, now or in the loader, or data that does not fit together.
    if (nState == -1) {
        // State -1 gets no placeholder. Its record is cleared, so a later call with bCreate
        // attempts the load again.
        pEntity->SetStateRenderData(nState, nullptr);
        return nullptr;
    }
    const char* szAnim = pEntity->GetAnimFile(nState);
    // A state that names an animation file shows the animated error mesh even if its own mesh was
    // static or did not load.
    const bool bAnimated = (szAnim && *szAnim) || verdict == Verdict::SkinnedWithoutAnim;
    const char* szMesh = pEntity->GetStateMeshFile(nState, 0);
    g_LogGX.Printf("Entity '%s' state '%s' (mesh '%s') cannot be drawn as described: it shows the %s error mesh",
                   pEntity->m_Name.c_str(), szState ? szState : "default", szMesh ? szMesh : "", bAnimated ? "animated" : "static");
    StateRenderData* pPlaceholder = MakePlaceholder(bAnimated);
    // An inherited state's record is the parent's: the placeholder serves every heir.
    pPlaceholder->m_bParentInstalled = pEntity->IsStateInherited(nState);
    pEntity->SetStateRenderData(nState, pPlaceholder);
    return pPlaceholder;
}

// Clearing the record first is what forces a fresh load, since data already installed,
// placeholders included, would be returned as it is. The lock is held over both steps, so no other
// thread using it finds the state empty in between; the inner call takes it again, which needs the
// recursive mutex.
void RebuildStateRenderData(ORB::Entity* pEntity, int nState)
{
    if (!pEntity || !pEntity->GetState(nState, true))
        return;
    std::lock_guard<std::recursive_mutex> lock(s_Lock);
    pEntity->SetStateRenderData(nState, nullptr);
    GetStateRenderData(pEntity, nState, true);
}

// Finds the material and applies a texture distance scale given in thousandths. On false, out is
// null.
bool MakeMaterialInstance(int32_t nScale, const char* szName, Material*& out)
{
    out = nullptr;
    if (!g_pMaterialManager)
        return false;
    out = g_pMaterialManager->FindMaterial(szName);
    if (!out)
        return false;
    // A scale of 1000 leaves the values the records already have. Otherwise every record of the
    // material gets the same factor: 2500 gives 2.5.
    if (nScale != 1000)
        for (int32_t i = 0; i < GetMaterialRecordCount(*out); ++i)
            out[i].m_fTexDistanceScale = float(nScale) * 0.001f;
    return true;
}

// Only clears the record; the next GetStateRenderData with bCreate builds it anew.
void ReleaseStateRenderData(ORB::Entity* pEntity, int nState)
{
    if (!pEntity || !pEntity->GetState(nState, true))
        return;
    std::lock_guard<std::recursive_mutex> lock(s_Lock);
    pEntity->SetStateRenderData(nState, nullptr);
}

void ReleaseAllStateRenderData()
{
    // Held over the whole walk, so no lookup on another thread can install new data for a state
    // already cleared.
    std::lock_guard<std::recursive_mutex> lock(s_Lock);
    ForEachEntityState([](ORB::Entity* pEntity, int nState) { pEntity->SetStateRenderData(nState, nullptr); });
}

void MakeAllStateRenderData()
{
    // The lock is taken for each state and not for the walk, so other threads can look up render
    // data between two loads.
    ForEachEntityState([](ORB::Entity* pEntity, int nState) { GetStateRenderData(pEntity, nState, true); });
}

void PrecacheAllStateRenderData()
{
    PrecacheCache* pPrecache = GetPrecacheCache();
    // An idle loader is started. Without a loader, or with one already collecting, the states are
    // walked here; in the second case LoadResources queues their files instead of loading them.
    if (pPrecache && !pPrecache->IsActive())
        pPrecache->Begin();
    else
        MakeAllStateRenderData();
}

// Never starts a load: a state without data answers false, and so does one whose failure has not
// yet been turned into a placeholder.
bool IsErrorState(ORB::Entity* pEntity, int nState)
{
    if (!pEntity || !pEntity->GetState(nState, true))
        return false;
    std::lock_guard<std::recursive_mutex> lock(s_Lock);
    const auto* pData = static_cast<const StateRenderData*>(pEntity->GetStateRenderData(nState));
    return pData && pData->m_bErrorPlaceholder;
}

// Uses only what is already loaded and leaves out untouched when it returns false.
bool GetStateAnimStep(ORB::Entity* pEntity, int nState, int32_t nTimeMs, TAV::Point& out)
{
    StateRenderData* pData = GetStateRenderData(pEntity, nState, false);
    if (!pData || !pData->m_pAnim)
        return false;
    out = pData->m_pAnim->GetRootOffset(nTimeMs);
    return true;
}

namespace {

// Looks without loading, so counting triangles or vertices has no side effects. Null covers a
// missing object, entity, data, level or mesh alike.
const GXMesh* FindObjectMesh(const ORB::GameObject* pObject)
{
    if (!pObject || !pObject->m_pEntity)
        return nullptr;
    const StateRenderData* pData = GetStateRenderData(pObject->m_pEntity, pObject->m_state, false);
    return pData && !pData->m_Levels.empty() ? pData->m_Levels[0].m_pMesh : nullptr;
}

}  // namespace

// Counts the first level's mesh, whichever level is being drawn; 0 when it is not loaded.
int32_t GetNumTris(const ORB::GameObject* pObject)
{
    const GXMesh* pMesh = FindObjectMesh(pObject);
    return pMesh ? pMesh->GetTriangleCount() : 0;
}

int32_t GetNumVertices(const ORB::GameObject* pObject)
{
    const GXMesh* pMesh = FindObjectMesh(pObject);
    return pMesh ? pMesh->GetVertexCount() : 0;
}

// Fetches the first level's mesh and the animation by name when they are still missing, so that an
// animation query can be answered before the queued steps have run. Pointers already set are kept.
void ResolveMeshAndAnim(StateRenderData& data)
{
    std::lock_guard<std::recursive_mutex> lock(s_Lock);
    if (!data.m_Levels.empty() && !data.m_Levels[0].m_pMesh)
        data.m_Levels[0].m_pMesh = GetMesh(data.m_Levels[0].m_sMeshFile.data());
    if (!data.m_pAnim && !data.m_sAnimFile.empty())
        data.m_pAnim = GetAnim(data.m_sAnimFile.data());
}

namespace {

// Answers the entity code's animation questions from the render data. It has no state of its own;
// each call goes through Find, which may load files or install a placeholder.
class RenderDataAnimProvider : public ORB::IEntityAnimProvider {
public:
    bool HasAnimation(ORB::Entity* pEntity, int nState) override
    {
        GXMesh* pMesh = nullptr;
        GXAnim* pAnim = nullptr;
        return Find(pEntity, nState, pMesh, pAnim);
    }

    // Gives one bone's model matrix at a time in milliseconds. It multiplies along the bone's
    // parent chain as ComputeModelMatrices does, but needs no pose and computes no other bones.
    bool GetBoneMatrix(ORB::Entity* pEntity, int nState, TAV::StrID bone, int32_t nTimeMs, TAV::Matrix44& out) override
    {
        GXMesh* pMesh = nullptr;
        GXAnim* pAnim = nullptr;
        if (!Find(pEntity, nState, pMesh, pAnim) || !pMesh->m_pSkeleton)
            return false;
        const Skeleton& skeleton = *pMesh->m_pSkeleton;
        // An animation made for another skeleton is not applied to this one.
        if (pAnim->m_uSkeletonIdentity && skeleton.m_uIdentity && pAnim->m_uSkeletonIdentity != skeleton.m_uIdentity)
            return false;
        // Bone names are stored lower-case.
        std::string sName = bone.c_str();
        // The cast keeps characters above 127 from reaching tolower as negative values, for which
        // its behaviour is undefined.
        for (char& c : sName)
            c = char(std::tolower(uint8_t(c)));
        int32_t nBone = skeleton.FindBone(TAV::StrID(sName.c_str()));
        if (nBone < 0)
            return false;
        // Only the bone's chain is needed: its local matrices from the bone up to the root, then
        // the animation's root transform.
        const float fTime = float(nTimeMs) * 0.001f;
        // The product grows from the bone outward: local × parent × grandparent, and the root
        // transform last. With row vectors a point thus passes through the bone's own transform
        // first.
        TAV::Matrix44 m = TAV::Matrix44::Identity();
        // The step limit ends the walk on a cyclic parent chain, and the range test ends it at a
        // root's -1.
        for (int32_t nSteps = 0; nBone >= 0 && nBone < skeleton.GetBoneCount() && nSteps < skeleton.GetBoneCount();
             ++nSteps) {
            BoneTransform local = pAnim->SampleBone(nBone, fTime);
            TAV::Matrix44::Multiply(m, local.GetMatrix(), m);
            nBone = skeleton.m_Bones[size_t(nBone)].m_nParent;
        }
        // GetMatrix writes its cache, so it works on a copy and leaves the shared animation
        // unchanged. The dirty flag forces the matrix to be computed from the stored translation,
        // rotation and scale.
        BoneTransform root = pAnim->m_RootTransform;
        root.m_bDirty = 1;
        // out is written before the range check below, so its content must not be used when the
        // method returns false.
        TAV::Matrix44::Multiply(m, root.GetMatrix(), out);
        // Keys come from files; the entity code turns the matrix into integer centimetres, which
        // a non-finite or huge value would make undefined.
        for (float f : out.m)
            if (!(std::fabs(f) < 1e7f))
                return false;
        return true;
    }

    TAV::Point GetRootDisplacement(ORB::Entity* pEntity, int nState, int32_t nTimeMs) override
    {
        GXMesh* pMesh = nullptr;
        GXAnim* pAnim = nullptr;
        if (!Find(pEntity, nState, pMesh, pAnim))
            return TAV::Point(0, 0, 0);
        // The offset is asked for in milliseconds, unlike SampleBone above, which takes seconds.
        return pAnim->GetRootOffset(nTimeMs);
    }

private:
    // Gets the mesh and animation for a state, loading them if needed. Both pointers may have been
    // set even when it returns false, so callers must go by the result.
    static bool Find(ORB::Entity* pEntity, int nState, GXMesh*& pMesh, GXAnim*& pAnim)
    {
        // A state that cannot be drawn yields its placeholder here, so the queries may be answered
        // from the error mesh and its animation.
        StateRenderData* pData = GetStateRenderData(pEntity, nState, true);
        if (!pData)
            return false;
        ResolveMeshAndAnim(*pData);
        pMesh = pData->m_Levels.empty() ? nullptr : pData->m_Levels[0].m_pMesh;
        pAnim = pData->m_pAnim;
        // An animation that does not suit the mesh counts as none, which is why HasAnimation can
        // be false for a state with both files loaded.
        return pMesh && pAnim && pAnim->IsCompatibleMesh(pMesh);
    }
};

// One static instance is enough because the provider keeps no data, and a pointer to it stays
// valid while the program runs.
RenderDataAnimProvider s_Provider;

// Passes a rebuild request on to RebuildStateRenderData, so code that knows only the interface can
// have a state loaded anew.
class RendererStateRebuilder final : public IStateRenderDataRebuilder {
public:
    void Rebuild(ORB::Entity* pEntity, int nState) override { RebuildStateRenderData(pEntity, nState); }
};

RendererStateRebuilder s_Rebuilder;

}  // namespace

IStateRenderDataRebuilder& GetRendererStateRebuilder()
{
    return s_Rebuilder;
}

ORB::IEntityAnimProvider* GetEntityAnimProvider()
{
    return &s_Provider;
}

// Until this runs, the entity code does not have this provider from here; GetEntityAnimProvider
// only returns it and registers nothing.
void InstallEntityAnimProvider()
{
    ORB::SetEntityAnimProvider(&s_Provider);
}

}  // namespace GX
