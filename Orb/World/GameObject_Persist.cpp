// Game objects in persistence streams: the reference form, the object and extension forms, the missing-class factory and the restorations after reading.
#include "Orb/World/GameObject.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/EntityCache.h"
#include "Orb/World/Lookat.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectPersist.h"
#include "Orb/World/ObjectSounds.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Persist/crPersistCore.h"
#include "Tav/Persist/crPersistFields.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Sound/sndSoundLib.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace ORB {

const char g_szErrObjectPoolAllocation[] = "Failed ObjectPool allocation";
const char g_szInvalidStateName[] = "--invalid state--";

namespace {

constexpr uint32_t kTagInvalid = TAV::ClassTag("inva");
constexpr uint32_t kTagBackRef = TAV::ClassTag("esct");
constexpr uint32_t kTagObject = TAV::ClassTag("gobj");

const char* Invalid(const char* szWhat)
{
    return TAV::FormatError(TAV::g_szErrInvalidFormat, "game object stream: %s", szWhat);
}

// The objects one outermost reference read has made; their attach links are checked once all of
// them are complete, since links may point at objects still being read.
struct ReadScope {
    int m_nDepth = 0;
    std::vector<GameObject*> m_Read;
};
thread_local ReadScope t_Read;

// Sound types a reader has entered into a stream table; types live until the process ends, so a
// back-reference is honoured only when it names one of them.
std::mutex s_TypesLock;
std::unordered_set<const void*> s_ReadTypes;

TAV::StrID StateName(int nState)
{
    if (nState < 0 || size_t(nState) >= g_StateNames.size())
        return TAV::StrID(g_szInvalidStateName);
    return g_StateNames[size_t(nState)];
}

const char* PersistState(TAV::IPersistStream* s, int16_t& state)
{
    TAV::StrID name;
    if (s->IsWriting())
        name = StateName(state);
    if (const char* szErr = PersistName(s, name))
        return szErr;
    if (!s->IsWriting())
        state = int16_t(Entity::GetStateIdx(name));
    return nullptr;
}

template <class T, size_t N>
const char* PersistArray(TAV::IPersistStream* s, T (&a)[N])
{
    for (T& v : a)
        if (const char* szErr = s->Persist(v))
            return szErr;
    return nullptr;
}

const char* PersistSoundType(TAV::IPersistStream* s, TAV::SoundType*& pType)
{
    uint8_t uKind = 0;
    if (s->IsWriting()) {
        if (!pType)
            return s->Persist(uKind);
        const int nIndex = s->FindObject(pType);
        if (nIndex >= 0) {
            uKind = 1;
            uint32_t u = uint32_t(nIndex);
            if (const char* szErr = s->Persist(uKind))
                return szErr;
            return s->Persist(u);
        }
        s->AddObject(pType);
        uKind = 2;
        if (const char* szErr = s->Persist(uKind))
            return szErr;
        char* sz = const_cast<char*>(pType->m_strName.c_str());
        return TAV::PersistCString(s, sz);
    }
    pType = nullptr;
    if (const char* szErr = s->Persist(uKind))
        return szErr;
    if (uKind == 0)
        return nullptr;
    if (uKind == 1) {
        uint32_t u = 0;
        if (const char* szErr = s->Persist(u))
            return szErr;
        void* p = s->GetObject(u);
        std::lock_guard<std::mutex> lock(s_TypesLock);
        if (p && !s_ReadTypes.count(p))
            return Invalid("a sound type reference to something else");
        pType = static_cast<TAV::SoundType*>(p);
        return nullptr;
    }
    if (uKind != 2)
        return Invalid("an unknown sound type kind");
    char* sz = nullptr;
    if (const char* szErr = TAV::PersistCString(s, sz))
        return szErr;
    {
        IObjectSounds* pSounds = GetObjectSounds();
        std::lock_guard<std::recursive_mutex> soundLock(pSounds->GetLock());
        pType = pSounds->FindType(sz);
    }
    delete[] sz;
    if (pType) {
        std::lock_guard<std::mutex> lock(s_TypesLock);
        s_ReadTypes.insert(pType);
    }
    s->AddObject(pType);
    return nullptr;
}

const char* PersistSoundState(TAV::IPersistStream* s, ObjectSoundState& state)
{
    char* sz = const_cast<char*>(state.m_strFile.c_str());
    if (const char* szErr = TAV::PersistCString(s, sz))
        return szErr;
    if (!s->IsWriting()) {
        state.m_strFile = sz;
        delete[] sz;
    }
    if (const char* szErr = PersistSoundType(s, state.m_pType))
        return szErr;
    if (const char* szErr = s->Persist(state.m_nStartTime))
        return szErr;
    if (const char* szErr = s->Persist(state.m_nFadeIn))
        return szErr;
    if (const char* szErr = s->Persist(state.m_nDuration))
        return szErr;
    if (const char* szErr = s->Persist(state.m_nVolume))
        return szErr;
    if (const char* szErr = s->Persist(state.m_fMinDistanceSq))
        return szErr;
    uint32_t uFlags = uint32_t(state.m_nFlags);
    if (const char* szErr = s->Persist(uFlags))
        return szErr;
    if (!s->IsWriting())
        state.m_nFlags = int32_t(uFlags | osfOwnsName);
    return nullptr;
}

// The restorations that walk the attach tree down from an object read.
void RestoreAttachTree(GameObject* p)
{
    if (p->GetComponentAttach())
        p->UpdateResolvedScale();
    p->GenerateFadeDistances();
}

// After a failed read: unlinks every object reference of the objects read, so that nothing
// walks a half-read or forged hierarchy (or destroys an owned object read before), and takes
// them out of the world again.
void DiscardRead(const std::vector<GameObject*>& objects)
{
    for (GameObject* p : objects) {
        if (ComponentAttach* a = p->GetComponentAttach())
            a->m_pParent = a->m_pFirstChild = a->m_pNextSibling = nullptr;
        if (ComponentPath* pPath = p->GetComponentPath())
            pPath->m_pDestlockObj = nullptr;
    }
    for (GameObject* p : objects)
        p->Destroy(false, nullptr);
}

// The attach links of the objects read must form a forest: every linked object has the attach
// block, a first child and its siblings name the object as parent, a parent lists the object
// among its children, and no chain loops.
bool AttachLinksAgree(const std::vector<GameObject*>& objects)
{
    // No chain is longer than the number of live records in the pool allows; a loop is caught by
    // the bound instead of a visited set.
    const size_t kMaxSteps = std::max<size_t>(objects.size(), 1) + 1000000;
    for (GameObject* p : objects) {
        ComponentAttach* a = p->GetComponentAttach();
        if (!a)
            continue;
        for (GameObject* q : {a->m_pParent, a->m_pFirstChild, a->m_pNextSibling})
            if (q && (q == p || !q->GetComponentAttach()))
                return false;
        size_t n = 0;
        for (GameObject* c = a->m_pFirstChild; c; c = c->GetComponentAttach()->m_pNextSibling) {
            if (c->GetComponentAttach()->m_pParent != p || ++n > kMaxSteps)
                return false;
            GameObject* pNext = c->GetComponentAttach()->m_pNextSibling;
            if (pNext && !pNext->GetComponentAttach())
                return false;
        }
        if (a->m_pNextSibling && !a->m_pParent)
            return false;
        if (a->m_pParent) {
            bool bListed = false;
            n = 0;
            for (GameObject* c = a->m_pParent->GetComponentAttach()->m_pFirstChild; c && !bListed;
                 c = c->GetComponentAttach()->m_pNextSibling) {
                bListed = c == p;
                if (++n > kMaxSteps)
                    return false;
            }
            if (!bListed)
                return false;
            n = 0;
            for (GameObject* up = a->m_pParent; up; up = up->GetComponentAttach()->m_pParent)
                if (up == p || ++n > kMaxSteps)
                    return false;
        }
    }
    return true;
}

int s_nMapReads = 0;

// The class records of the names a map read has met, by the name's address: a world names few
// classes, and nothing changes the records while a map is read. Emptied when the outermost map
// read starts.
struct ReadClass {
    const char* m_szName;
    ClassRecord* m_pClass;
};
ReadClass s_ReadClasses[32];

ClassRecord* FindReadClass(TAV::StrID name)
{
    if (s_nMapReads == 0)
        return FindClassRecord(name);
    static_assert(std::size(s_ReadClasses) == 32);
    ReadClass& entry = s_ReadClasses[(uint64_t(reinterpret_cast<uintptr_t>(name.c_str())) * 0x9E3779B97F4A7C15ull) >> 59];
    if (entry.m_szName != name.c_str())
        entry = {name.c_str(), FindClassRecord(name)};
    return entry.m_pClass;
}

// A read handle takes its slot in the pool, or becomes 0 when it cannot.
void BindReadHandle(GameObject* p, Handle h)
{
    if (g_pHandlePool && HandleIndex(h) != 0)
        g_pHandlePool->BindSlot(h, p);
    else
        h = 0;
    p->m_handle = h;
}

}  // namespace

MapReadScope::MapReadScope()
{
    if (s_nMapReads++ == 0)
        std::fill(std::begin(s_ReadClasses), std::end(s_ReadClasses), ReadClass{});
}

MapReadScope::~MapReadScope()
{
    --s_nMapReads;
}

const char* PersistAnimChannel(TAV::IPersistStream* s, AnimChannel& channel)
{
    if (const char* szErr = PersistState(s, channel.state))
        return szErr;
    if (!s->IsWriting()) {
        // Flags, start, weights and their times, speeds and their times: one read.
        uint8_t aRun[2 + 4 + 2 * 2 + 2 * 4 + 2 * 2 + 2 * 4];
        const uint8_t* pRun = nullptr;
        if (const char* szErr = s->ReadRun(aRun, uint32_t(sizeof(aRun)), &pRun))
            return szErr;
        TAV::PersistFieldReader(pRun, s) >> channel.flags >> channel.start >> channel.weight >> channel.tWeight >>
            channel.speed >> channel.tSpeed;
        // Phase offsets and masks are not part of the form: a read channel plays from its start.
        channel.phase = 0;
        channel.mask = nullptr;
        return nullptr;
    }
    if (const char* szErr = s->Persist(channel.flags))
        return szErr;
    if (const char* szErr = s->Persist(channel.start))
        return szErr;
    if (const char* szErr = PersistArray(s, channel.weight))
        return szErr;
    if (const char* szErr = PersistArray(s, channel.tWeight))
        return szErr;
    if (const char* szErr = PersistArray(s, channel.speed))
        return szErr;
    if (const char* szErr = PersistArray(s, channel.tSpeed))
        return szErr;
    return nullptr;
}

const char* PersistGameObjectRef(TAV::IPersistStream* pStream, GameObject*& pObject)
{
    if (pStream->IsWriting()) {
        uint32_t uTag = kTagInvalid;
        if (!pObject)
            return pStream->Persist(uTag);
        const int nIndex = pStream->FindObject(pObject);
        if (nIndex >= 0) {
            uTag = kTagBackRef;
            uint32_t u = uint32_t(nIndex);
            if (const char* szErr = pStream->Persist(uTag))
                return szErr;
            return pStream->Persist(u);
        }
        pStream->AddObject(pObject);
        uTag = kTagObject;
        if (const char* szErr = pStream->Persist(uTag))
            return szErr;
        return pObject->Persist(pStream);
    }
    pObject = nullptr;
    uint32_t uTag = 0;
    if (const char* szErr = pStream->ReadValue(uTag))
        return szErr;
    if (uTag == kTagInvalid)
        return nullptr;
    if (uTag == kTagBackRef) {
        uint32_t u = 0;
        if (const char* szErr = pStream->ReadValue(u))
            return szErr;
        void* p = pStream->GetObject(u);
        // The table also holds names; only an object this process allocated is taken.
        if (!p || !IsAllocatedObject(p))
            return Invalid("a back-reference to no object");
        pObject = static_cast<GameObject*>(p);
        return nullptr;
    }
    if (uTag != kTagObject)
        return Invalid("an unknown object reference tag");
    ReadScope& scope = t_Read;
    if (scope.m_nDepth == 0)
        scope.m_Read.clear();
    ++scope.m_nDepth;
    const char* szErr = nullptr;
    const int nIndex = pStream->AddObject(nullptr);
    GameObject* p = nullptr;
    szErr = GameObject::CreateForLoad(pStream, p);
    if (!szErr && !p)
        szErr = g_szErrObjectPoolAllocation;
    if (!szErr) {
        pStream->SetObject(uint32_t(nIndex), p);
        scope.m_Read.push_back(p);
        szErr = p->PersistFields(pStream, true);
    }
    --scope.m_nDepth;
    if (scope.m_nDepth == 0) {
        if (!szErr && !AttachLinksAgree(scope.m_Read))
            szErr = Invalid("attach links that do not agree");
        if (szErr)
            DiscardRead(scope.m_Read);
        else
            for (GameObject* pRead : scope.m_Read)
                RestoreAttachTree(pRead);
        scope.m_Read.clear();
    }
    if (szErr)
        return szErr;
    pObject = p;
    return nullptr;
}

const char* GameObject::CreateForLoad(TAV::IPersistStream* pStream, GameObject*& pObject)
{
    pObject = nullptr;
    TAV::StrID className;
    if (const char* szErr = PersistName(pStream, className))
        return szErr;
    ClassRecord* pClass = FindReadClass(className);
    if (!pClass) {
        static const TAV::StrID s_missing("UnpersistedMissingClass");
        pClass = FindClassRecord(s_missing);
        if (!pClass)
            return TAV::FormatError(TAV::g_szErrInvalidFormat,
                                    "class '%s' of a saved object and its stand-in '%s' are both missing",
                                    className.c_str(), s_missing.c_str());
    }
    void* pMemory = GameObject::Allocate(pClass);
    if (pMemory)
        pObject = new (pMemory) GameObject(GameObject::ForLoad{}, pClass);
    return nullptr;
}

const char* GameObject::Persist(TAV::IPersistStream* pStream)
{
    TAV::StrID className = m_pClass ? m_pClass->m_Name : TAV::StrID();
    if (const char* szErr = PersistName(pStream, className))
        return szErr;
    return PersistFields(pStream);
}

const char* GameObject::PersistHandle(TAV::IPersistStream* pStream)
{
    Handle h = m_handle;
    if (pStream->IsWriting()) {
        Handle r = h;
        if (!g_pHandlePool || g_pHandlePool->Resolve(r) != this)
            h = 0;
        return pStream->Persist(h);
    }
    if (const char* szErr = pStream->Persist(h))
        return szErr;
    BindReadHandle(this, h);
    return nullptr;
}

namespace {

// Field 2: the entity, when it is not the class's own. A reader takes the class's entity for
// none and the "error" entity for a name no longer registered.
const char* PersistEntityField(TAV::IPersistStream* pStream, GameObject& o, bool bWriting)
{
    TAV::StrID entityName;
    Entity* pClassEntity = o.m_pClass ? o.m_pClass->m_pEntity : nullptr;
    if (bWriting && o.m_pEntity && o.m_pEntity != pClassEntity)
        entityName = o.m_pEntity->m_Name;
    if (const char* szErr = PersistName(pStream, entityName))
        return szErr;
    if (!bWriting) {
        if (entityName.IsEmpty()) {
            o.m_pEntity = pClassEntity;
        } else {
            o.m_pEntity = FindEntity(entityName);
            if (!o.m_pEntity)
                o.m_pEntity = GetErrorEntity();
        }
    }
    return nullptr;
}

// Field 3 on: the handle when the stream holds the pool, game and enum flags, position, axis,
// angle, collection, scale, user data, state, the two extra bytes and the component flags.
const char* WriteFixedFields(TAV::IPersistStream* pStream, GameObject& o, bool bHandles)
{
    if (bHandles)
        if (const char* szErr = o.PersistHandle(pStream))
            return szErr;
    uint32_t uGameFlags = o.m_gameFlags;
    if (const char* szErr = pStream->Persist(uGameFlags))
        return szErr;
    if (const char* szErr = pStream->Persist(o.m_enumFlags))
        return szErr;
    TAV::Point pos = o.m_ptPos;
    if (const char* szErr = TAV::PersistPoint(pos, pStream))
        return szErr;
    if (const char* szErr = PersistArray(pStream, o.m_axis))
        return szErr;
    if (const char* szErr = pStream->Persist(o.m_angle))
        return szErr;
    uint16_t aShorts[3] = {o.m_collection, o.m_scale, o.m_userData};
    for (uint16_t& u : aShorts)
        if (const char* szErr = pStream->Persist(u))
            return szErr;
    if (const char* szErr = PersistState(pStream, o.m_state))
        return szErr;
    for (const TAV::SharedField<uint8_t>& extra : o.m_extra) {
        uint8_t u = extra;
        pStream->Persist(u);
    }
    uint32_t uComponents = o.m_classFlags;
    return pStream->Persist(uComponents);
}

// The same fields read, each run of them with one read; uComponents gets the stored component
// flags. A read position is placed (outside a map read, through the map) before the rest is set.
const char* ReadFixedFields(TAV::IPersistStream* pStream, GameObject& o, bool bHandles, uint32_t& uComponents)
{
    TAV::Point pos = o.m_ptPos;
    uint16_t aShorts[3] = {o.m_collection, o.m_scale, o.m_userData};
    {
        // Handle, game and enum flags, position, axis, angle, collection, scale, user data.
        uint8_t aRun[4 + 4 + 4 + 12 + 6 + 2 + 6];
        const uint32_t uFirst = bHandles ? 0 : 4;
        const uint8_t* pRun = nullptr;
        if (const char* szErr = pStream->ReadRun(aRun + uFirst, uint32_t(sizeof(aRun)) - uFirst, &pRun))
            return szErr;
        TAV::PersistFieldReader r(pRun, pStream);
        if (bHandles) {
            Handle h = 0;
            r >> h;
            BindReadHandle(&o, h);
        }
        uint32_t uGameFlags = 0;
        r >> uGameFlags >> o.m_enumFlags >> pos.x >> pos.y >> pos.z >> o.m_axis >> o.m_angle >> aShorts;
        o.m_gameFlags = uGameFlags;
    }
    if (pos != TAV::ptInvalidPos) {
        if (s_nMapReads > 0) {
            o.m_ptPos = pos;
            o.m_zGround = TAV::nInvalidZ;
        } else {
            const uint32_t uFlags = o.m_gameFlags;
            o.SetPosImmediate(pos);
            o.m_gameFlags = uFlags;
        }
    }
    o.m_collection = aShorts[0];
    o.m_scale = aShorts[1];
    o.m_userData = aShorts[2];
    if (const char* szErr = PersistState(pStream, o.m_state))
        return szErr;
    uint8_t aRun[1 + 1 + 4];
    const uint8_t* pRun = nullptr;
    if (const char* szErr = pStream->ReadRun(aRun, uint32_t(sizeof(aRun)), &pRun))
        return szErr;
    uint8_t aExtra[2];
    TAV::PersistFieldReader(pRun, pStream) >> aExtra >> uComponents;
    o.m_extra[0] = aExtra[0];
    o.m_extra[1] = aExtra[1];
    return nullptr;
}

// The custom-data block: its name and ten values. A block the class no longer has is read into
// scratch and dropped.
const char* PersistCustomDataBlock(TAV::IPersistStream* pStream, GameObject& o, bool bWriting)
{
    ComponentCustomData scratch;
    ComponentCustomData* pCustom = o.GetComponentCustomData();
    ComponentCustomData& custom = pCustom ? *pCustom : scratch;
    if (const char* szErr = PersistName(pStream, custom.m_id))
        return szErr;
    if (bWriting) {
        for (int i = 0; i < CustomDataCount; ++i) {
            // A value holding an interned string is an address in this process only.
            const bool bString = (custom.m_changed & (1u << (11 + i))) != 0;
            uint32_t u = bString ? 0 : uint32_t(custom.m_custom[i]);
            if (const char* szErr = pStream->Persist(u))
                return szErr;
        }
    } else {
        uint8_t aRun[CustomDataCount * 4];
        const uint8_t* pRun = nullptr;
        if (const char* szErr = pStream->ReadRun(aRun, uint32_t(sizeof(aRun)), &pRun))
            return szErr;
        TAV::PersistFieldReader(pRun, pStream) >> custom.m_custom;
    }
    if (!bWriting && pCustom && (o.m_classFlags & cfLight))
        pCustom->m_custom[9] = -1;
    return nullptr;
}

// The component blocks the stored flags name, in their fixed order: attach, custom data, path,
// road. A block the class no longer has is read and dropped.
const char* PersistComponentBlocks(TAV::IPersistStream* pStream, GameObject& o, bool bWriting, uint32_t uComponents)
{
    if (uComponents & cfComponentAttach) {
        ComponentAttach scratch;
        ComponentAttach* pAttach = o.GetComponentAttach();
        const char* szErr = PersistComponentAttach(pStream, &o, pAttach ? *pAttach : scratch);
        delete scratch.m_pOffset;
        if (szErr)
            return szErr;
    }
    if (uComponents & cfComponentCustomData)
        if (const char* szErr = PersistCustomDataBlock(pStream, o, bWriting))
            return szErr;
    if (uComponents & cfComponentPath) {
        if (o.GetComponentPath()) {
            if (const char* szErr = o.PersistComponentPath(pStream))
                return szErr;
        } else if (const char* szErr = o.PersistScratchPath(pStream)) {
            return szErr;
        }
    }
    if (uComponents & cfComponentRoad) {
        ComponentRoad scratch;
        ComponentRoad* pRoad = o.GetComponentRoad();
        if (const char* szErr = GetEngineServices().Roads().PersistRoad(pStream, &o, pRoad ? *pRoad : scratch))
            return szErr;
    }
    return nullptr;
}

// Whether the object has its own extension record, then that record.
const char* PersistOwnEx(TAV::IPersistStream* pStream, GameObject& o, bool bWriting)
{
    bool bOwnEx = o.HasOwnEx();
    if (const char* szErr = bWriting ? pStream->Persist(bOwnEx) : pStream->ReadValue(bOwnEx))
        return szErr;
    if (bOwnEx) {
        if (!bWriting && !o.GetExForWrite())
            return g_szErrObjectPoolAllocation;
        if (const char* szErr = o.m_pEx->Persist(pStream))
            return szErr;
    }
    return nullptr;
}

// After a read: the visuals and transform are marked dirty, the ground height forgotten, the
// object listed as always rendered when flagged so, and the attach tree restored.
void FinishRead(GameObject& o, bool bUnshared)
{
    if (bUnshared)
        o.m_gameFlags = o.m_gameFlags | gofDirtyVisuals | gofTransformChanged;
    else
        o.m_gameFlags |= gofDirtyVisuals | gofTransformChanged;
    o.m_zGround = TAV::nInvalidZ;
    if (o.m_gameFlags & gofAlwaysRenderable)
        o.AddToAlwaysRenderables();
    // A new object has none yet, unless the always-rendered list has shown it to others.
    if (!bUnshared || (o.m_gameFlags & gofAlwaysRenderable))
        o.m_pRenderObj.store(nullptr);
    // Inside a reference read the attach links are not checked yet: the outermost reference
    // walks the tree once they are.
    if (t_Read.m_nDepth == 0)
        RestoreAttachTree(&o);
}

}  // namespace

const char* GameObject::PersistFields(TAV::IPersistStream* pStream, bool bUnshared)
{
    const bool bWriting = pStream->IsWriting() != 0;
    if (const char* szErr = PersistEntityField(pStream, *this, bWriting))
        return szErr;
    const bool bHandles = (pStream->m_uFlags & TAV::IPersistStream::kFlagHandles) != 0;
    uint32_t uComponents = m_classFlags;
    if (const char* szErr = bWriting ? WriteFixedFields(pStream, *this, bHandles)
                                     : ReadFixedFields(pStream, *this, bHandles, uComponents))
        return szErr;
    if (const char* szErr = PersistComponentBlocks(pStream, *this, bWriting, uComponents))
        return szErr;
    if (const char* szErr = PersistOwnEx(pStream, *this, bWriting))
        return szErr;
    if (!bWriting)
        FinishRead(*this, bUnshared);
    uint32_t uColor = m_color;
    const char* szErr = bWriting ? pStream->Persist(uColor) : pStream->ReadValue(uColor);
    if (!bWriting && !szErr)
        m_color = uColor;
    return szErr;
}

const char* GameObjectEx::Persist(TAV::IPersistStream* pStream)
{
    const bool bWriting = pStream->IsWriting() != 0;
    auto* pSound = static_cast<ObjectSoundState*>(m_pSoundState);
    bool bSound = pSound && !pSound->m_strFile.empty() && pSound->m_pType;
    if (bWriting) {
        if (const char* szErr = TAV::PersistPoint(m_ptPrevPos, pStream))
            return szErr;
        if (const char* szErr = pStream->Persist(m_prevPhase))
            return szErr;
        if (const char* szErr = PersistArray(pStream, m_PrevOrientation))
            return szErr;
        if (const char* szErr = pStream->Persist(m_prevColor))
            return szErr;
        if (const char* szErr = pStream->Persist(bSound))
            return szErr;
    } else {
        // The previous position, phase, orientation and colour and the sound flag: one read.
        uint8_t aRun[12 + 4 + 4 * 2 + 4 + 1];
        const uint8_t* pRun = nullptr;
        if (const char* szErr = pStream->ReadRun(aRun, uint32_t(sizeof(aRun)), &pRun))
            return szErr;
        TAV::PersistFieldReader(pRun, pStream) >> m_ptPrevPos.x >> m_ptPrevPos.y >> m_ptPrevPos.z >> m_prevPhase >>
            m_PrevOrientation >> m_prevColor >> bSound;
    }
    if (bSound) {
        if (!bWriting && !pSound) {
            pSound = NewObjectSoundState();
            if (!pSound)
                return g_szErrObjectPoolAllocation;
            m_pSoundState = pSound;
        }
        if (const char* szErr = PersistSoundState(pStream, *pSound))
            return szErr;
    }
    const std::initializer_list<int32_t*> times = {&m_timePos,      &m_timeAngle,      &m_timeAxis,
                                                   &m_timeColorModifier, &m_timeOpacity, &m_timePosDelta,
                                                   &m_timeAngleDelta, &m_timeAxisDelta, &m_timeColorModifierDelta,
                                                   &m_timeOpacityDelta};
    if (bWriting) {
        for (int32_t* p : times)
            if (const char* szErr = pStream->Persist(*p))
                return szErr;
    } else {
        uint8_t aRun[10 * 4];
        const uint8_t* pRun = nullptr;
        if (const char* szErr = pStream->ReadRun(aRun, uint32_t(sizeof(aRun)), &pRun))
            return szErr;
        TAV::PersistFieldReader r(pRun, pStream);
        for (int32_t* p : times)
            r >> *p;
    }
    if (const char* szErr = PersistName(pStream, m_idMaterial))
        return szErr;
    if (bWriting) {
        for (const TAV::SharedField<uint32_t>& color : m_colors) {
            uint32_t u = color;
            if (const char* szErr = pStream->Persist(u))
                return szErr;
        }
        pStream->Persist(m_siModulation);
        pStream->Persist(m_animSpeedModifier);
        if (const char* szErr = pStream->Persist(m_ChannelMask))
            return szErr;
    } else {
        // Colours, modulation, speed modifier and channel mask: one read.
        uint8_t aRun[3 * 4 + 1 + 1 + 4];
        const uint8_t* pRun = nullptr;
        if (const char* szErr = pStream->ReadRun(aRun, uint32_t(sizeof(aRun)), &pRun))
            return szErr;
        uint32_t aColors[3];
        TAV::PersistFieldReader(pRun, pStream) >> aColors >> m_siModulation >> m_animSpeedModifier >> m_ChannelMask;
        std::copy(std::begin(aColors), std::end(aColors), std::begin(m_colors));
    }
    if (const char* szErr = PersistAnimChannel(pStream, m_BaseChannel))
        return szErr;
    bool bChannels = m_pChannels != nullptr;
    if (const char* szErr = bWriting ? pStream->Persist(bChannels) : pStream->ReadValue(bChannels))
        return szErr;
    if (bChannels) {
        if (!bWriting && !m_pChannels) {
            m_pChannels = NewAnimChannels();
            if (!m_pChannels)
                return g_szErrObjectPoolAllocation;
        }
        for (int i = 0; i < 8; ++i)
            if (const char* szErr = PersistAnimChannel(pStream, m_pChannels[i]))
                return szErr;
    }
    // The look-at data is owned: a back-reference in its place is refused, and anything but
    // look-at data read there is dropped.
    auto* pOld = static_cast<LookatData*>(static_cast<TAV::IPersistent*>(m_pLookatData));
    LookatData* pLookat = pOld;
    const char* szErr = TAV::PersistOwnedObject(pStream, pLookat);
    if (!bWriting) {
        if (pLookat != pOld)
            delete static_cast<TAV::IPersistent*>(m_pLookatData);
        m_pLookatData = static_cast<TAV::IPersistent*>(pLookat);
    }
    if (szErr)
        return szErr;
    if (bWriting) {
        if (const char* szErr2 = pStream->Persist(m_arcHeight))
            return szErr2;
        return pStream->Persist(m_ease);
    }
    // The arc height and the easing: one read.
    uint8_t aRun[4 + 4];
    const uint8_t* pRun = nullptr;
    if (const char* szErr2 = pStream->ReadRun(aRun, uint32_t(sizeof(aRun)), &pRun))
        return szErr2;
    TAV::PersistFieldReader(pRun, pStream) >> m_arcHeight >> m_ease;
    return nullptr;
}

AnimChannel* NewAnimChannels()
{
    void* p = ObjectPoolAlloc(8 * sizeof(AnimChannel));
    if (!p)
        return nullptr;
    AnimChannel* pChannels = static_cast<AnimChannel*>(p);
    for (int i = 0; i < 8; ++i)
        new (pChannels + i) AnimChannel();
    return pChannels;
}

}  // namespace ORB

namespace ORB {

const char* PersistComponentAttach(TAV::IPersistStream* s, GameObject* pObject, ComponentAttach& a)
{
    (void)pObject;
    const bool bWriting = s->IsWriting() != 0;
    if (s->m_uVersion >= 10) {
        if (const char* szErr = PersistGameObjectRef(s, a.m_pFirstChild))
            return szErr;
        if (const char* szErr = PersistGameObjectRef(s, a.m_pNextSibling))
            return szErr;
    } else {
        uint32_t uCount = 0;
        if (bWriting)
            for (GameObject* c = a.m_pFirstChild; c; c = c->GetComponentAttach()->m_pNextSibling)
                ++uCount;
        if (const char* szErr = s->Persist(uCount))
            return szErr;
        GameObject* pPrev = nullptr;
        GameObject* c = bWriting ? a.m_pFirstChild : nullptr;
        // Each reference takes at least four bytes, so a forged count ends at the stream's end.
        for (uint32_t i = 0; i < uCount; ++i) {
            if (const char* szErr = PersistGameObjectRef(s, c))
                return szErr;
            if (bWriting) {
                c = c->GetComponentAttach()->m_pNextSibling;
                continue;
            }
            if (!c || !c->GetComponentAttach())
                return Invalid("a child without an attach block");
            if (pPrev)
                pPrev->GetComponentAttach()->m_pNextSibling = c;
            else
                a.m_pFirstChild = c;
            pPrev = c;
        }
    }
    if (const char* szErr = PersistGameObjectRef(s, a.m_pParent))
        return szErr;

    GameObject* pParent = a.m_pParent;
    Entity* pEntity = pParent ? pParent->m_pEntity : nullptr;
    TAV::StrID spotName;
    int16_t nOffset = -1;
    if (bWriting && a.m_nSpot >= 0 && pEntity) {
        spotName = pEntity->GetAttachName(a.m_nSpot);
        int nFirst = 0, nEnd = 0;
        pEntity->GetSpotRange(pParent->m_state, GetSpotTypeByName(spotName), nFirst, nEnd);
        nOffset = int16_t(nFirst >= 0 ? a.m_nSpot - nFirst : 0);
    }
    if (const char* szErr = PersistName(s, spotName))
        return szErr;
    bool bOffset = a.m_pOffset != nullptr;
    if (bWriting) {
        if (const char* szErr = s->Persist(nOffset))
            return szErr;
        if (const char* szErr = s->Persist(bOffset))
            return szErr;
    } else {
        // The spot offset and the offset flag: one read.
        uint8_t aRun[2 + 1];
        const uint8_t* pRun = nullptr;
        if (const char* szErr = s->ReadRun(aRun, uint32_t(sizeof(aRun)), &pRun))
            return szErr;
        TAV::PersistFieldReader(pRun, s) >> nOffset >> bOffset;
        a.m_nSpot = -1;
        if (nOffset >= 0 && pEntity) {
            int nFirst = 0, nEnd = 0;
            const int32_t nType = GetSpotTypeByName(spotName);
            if (nType >= 0) {
                pEntity->GetSpotRange(pParent->m_state, nType, nFirst, nEnd);
            } else {
                pEntity->GetSpotRange(pParent->m_state, GetOriginSpotType(), nFirst, nEnd);
                nOffset = 0;
            }
            if (nFirst >= 0)
                a.m_nSpot = nFirst + nOffset;
        }
    }

    if (bOffset) {
        if (!bWriting && !a.m_pOffset) {
            a.m_pOffset = new AttachOffset();
            if (!a.m_pOffset)
                return g_szErrObjectPoolAllocation;
        }
        if (const char* szErr = PersistArray(s, a.m_pOffset->m_values))
            return szErr;
    }
    if (s->m_uVersion == 13) {
        uint32_t u = uint32_t(a.m_nResolvedScale);
        if (const char* szErr = s->Persist(u))
            return szErr;
        a.m_nResolvedScale = int32_t(u);
    }
    return nullptr;
}

}  // namespace ORB
