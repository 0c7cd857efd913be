// Look-at targets and data: finding and setting targets under the look-at lock, their default axes from the entity's spots, removal and persistence.
#include "Orb/World/Lookat.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"
#include "Tav/Core/crError.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace ORB {

// Keeps a list of named look-at targets for each object that has been given one, each aimed at a
// fixed point or following another object. The list hangs off the object's extension data and is
// also entered in a global registry, through which RemoveLookatTargetsOf finds the targets that
// follow a given object. Both setters go through FindLookatTarget, which creates what is missing,
// and then fill in the target while holding the lock. The lock is recursive because these paths
// nest, as when a removal walk calls RemoveTarget. A pointer to a target lasts only until its list
// grows or shrinks.
std::recursive_mutex g_LookatLock;

namespace {

// Every registered look-at data; changed and walked under g_LookatLock.
std::vector<LookatData*> g_AllLookatData;
// Its size, also readable without the lock: every freed object asks, and most worlds hold no
// look-at data at all. Data is registered on the game thread only, the thread that frees objects.
std::atomic<size_t> g_nLookatData{0};

const TAV::PersistRegistrar<LookatTarget> s_RegTarget;
const TAV::PersistRegistrar<LookatData> s_RegData;

// Bytes of the smallest stored target: a null reference, the spot, nine point and axis floats,
// four limits and an empty name.
constexpr uint32_t kMinTargetBytes = 4 + 4 + 9 * 4 + 4 * 4 + 1;

// The translation of the entity's spot named szSpot on bone `bone`, normalised; false without one.
bool SpotAxis(const Entity* pEntity, TAV::StrID spot, TAV::StrID bone, float out[3])
{
    // The first spot that matches both name and bone decides.
    for (size_t i = 0; i < pEntity->m_Spots.size(); ++i) {
        const int nSpot = int(i);
        if (pEntity->GetAttachName(nSpot) != spot || pEntity->GetAttachBone(nSpot) != bone)
            continue;
        const TAV::Matrix44 m = pEntity->GetAttachTransform(nSpot);
        const float x = m.m[12], y = m.m[13], z = m.m[14];
        const float fLength2 = x * x + y * y + z * z;
        // A spot with practically no offset has no direction; it gives a zero axis and still
        // counts as found, which avoids dividing by zero. Otherwise a translation of (3, 0, 4) has
        // squared length 25, is scaled by 0.2 and becomes (0.6, 0, 0.8).
        if (fLength2 <= 1e-9f) {
            out[0] = out[1] = out[2] = 0;
        } else {
            const float fScale = 1.0f / std::sqrt(fLength2);
            out[0] = x * fScale;
            out[1] = y * fScale;
            out[2] = z * fScale;
        }
        return true;
    }
    return false;
}

// Clears the flag on the followed object but leaves the pointer, which the caller must replace
// next.
void ForgetFollowed(LookatTarget& target)
{
    if (target.m_pObject)
        target.m_pObject->ClearGameFlags(gofLookatTarget);
}

}  // namespace

// One routine both writes and reads, so the order of the calls is the stored format;
// kMinTargetBytes must follow any change to it. The floats are interleaved by component: point x,
// look x, up x, then the same for y and z. Duration, start time and the change and removal marks
// are not stored.
const char* LookatTarget::Persist(TAV::IPersistStream* pStream)
{
    if (const char* szErr = g_pfnPersistGameObjectRef(pStream, m_pObject))
        return szErr;
    if (const char* szErr = pStream->Persist(m_nSpot))
        return szErr;
    for (int i = 0; i < 3; ++i)
        for (float* p : {&m_Point[i], &m_Look[i], &m_Up[i]})
            if (const char* szErr = pStream->Persist(*p))
                return szErr;
    for (float* p : {&m_fMin1, &m_fMin2, &m_fMax1, &m_fMax2})
        if (const char* szErr = pStream->Persist(*p))
            return szErr;
    return TAV::PersistStrID(pStream, m_Name);
}

LookatData::~LookatData()
{
    if (!m_bRegistered)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    auto it = std::find(g_AllLookatData.begin(), g_AllLookatData.end(), this);
    // The last entry fills the gap, since the order of the registry carries no meaning.
    if (it != g_AllLookatData.end()) {
        *it = g_AllLookatData.back();
        g_AllLookatData.pop_back();
        g_nLookatData.store(g_AllLookatData.size(), std::memory_order_release);
    }
}

void LookatData::Register()
{
    // Makes a second call harmless, as when data that is already registered is loaded again; a
    // double entry would leave a dangling pointer behind after the destructor removes one.
    if (m_bRegistered)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    g_AllLookatData.push_back(this);
    g_nLookatData.store(g_AllLookatData.size(), std::memory_order_release);
    m_bRegistered = true;
}

const char* LookatData::Persist(TAV::IPersistStream* pStream)
{
    int32_t nCount = int32_t(m_Targets.size());
    if (const char* szErr = pStream->Persist(nCount))
        return szErr;
    if (!pStream->IsWriting()) {
        // Checked before the list is sized, so a damaged count cannot cause a huge allocation. A
        // target takes at least 61 bytes: 610 bytes left allow 10 targets, and 11 are refused. The
        // product is formed in 64 bits so that it cannot wrap.
        if (nCount < 0 || uint64_t(nCount) * kMinTargetBytes > pStream->GetBytesLeft())
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "%d look-at targets", int(nCount));
        std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
        m_Targets.assign(size_t(nCount), LookatTarget());
        Register();
    }
    for (LookatTarget& target : m_Targets)
        if (const char* szErr = target.Persist(pStream))
            return szErr;
    return nullptr;
}

void LookatData::RemoveTarget(LookatData* pData, LookatTarget* pTarget)
{
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    std::vector<LookatTarget>& targets = pData->m_Targets;
    // pTarget must point into this list. An index past the end, which includes a negative
    // difference turned into a huge unsigned value, is ignored.
    const size_t uIndex = size_t(pTarget - targets.data());
    if (uIndex >= targets.size())
        return;
    // The last target moves into the gap, so the order changes and a pointer to the last target no
    // longer holds.
    if (uIndex + 1 != targets.size())
        targets[uIndex] = targets.back();
    targets.pop_back();
}

void RemoveLookatTargetsOf(GameObject* pObject)
{
    if (g_nLookatData.load(std::memory_order_acquire) == 0)
        return;
    // One hold for the whole walk: the renderer removes targets on its own thread meanwhile, and
    // a walk that let go between removals could index past a list it shrank.
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    // Each list is walked from its end because RemoveTarget moves the last target into the freed
    // place. Removing index 1 of 3 brings the old index 2 there, which has already been examined,
    // and the walk goes on with index 0.
    for (LookatData* pData : g_AllLookatData)
        for (size_t i = pData->m_Targets.size(); i-- > 0;)
            if (pData->m_Targets[i].m_pObject == pObject)
                LookatData::RemoveTarget(pData, &pData->m_Targets[i]);
}

size_t GetLookatDataCount()
{
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    return g_AllLookatData.size();
}

LookatData* GetLookatData(const GameObject* pObject)
{
    // The pointer was stored as an IPersistent, so the way back from void passes through that type
    // before the cast down to LookatData.
    void* p = pObject->m_pEx ? pObject->m_pEx->m_pLookatData : nullptr;
    return p ? static_cast<LookatData*>(static_cast<TAV::IPersistent*>(p)) : nullptr;
}

// The caller should hold g_LookatLock for as long as it uses the result, as both setters do. Null
// means that the name was not found and bCreate is false, or that the object gave no extension
// data to write to.
LookatTarget* GameObject::FindLookatTarget(GameObject* pObject, TAV::StrID name, bool bCreate)
{
    if (LookatData* pData = GetLookatData(pObject))
        for (LookatTarget& target : pData->m_Targets)
            if (std::strcmp(target.m_Name.c_str(), name.c_str()) == 0)
                return &target;
    if (!bCreate)
        return nullptr;
    GameObjectEx* pEx = pObject->GetExForWrite();
    if (!pEx)
        return nullptr;
    LookatData* pData = GetLookatData(pObject);
    if (!pData) {
        pData = new LookatData;
        pData->Register();
        pEx->m_pLookatData = static_cast<TAV::IPersistent*>(pData);
    }
    LookatTarget target;
    target.m_Name = name;
    if (const Entity* pEntity = pObject->m_pEntity) {
        // The target's name doubles as the bone name: a target "Head" takes its axes from the
        // spots "Lookat" and "Lookup" on bone "Head". Where a spot is missing, the axis stays as
        // the target was constructed.
        SpotAxis(pEntity, TAV::StrID("Lookat"), name, target.m_Look);
        SpotAxis(pEntity, TAV::StrID("Lookup"), name, target.m_Up);
    }
    pData->m_Targets.push_back(target);
    return &pData->m_Targets.back();
}

void GameObject::SetLookatTarget(GameObject* pObject, TAV::StrID name, int32_t nDuration, const TAV::Point& pt)
{
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    LookatTarget* pTarget = FindLookatTarget(pObject, name, true);
    if (!pTarget)
        return;
    pTarget->m_nDuration = nDuration;
    // Coordinates are scaled by 0.01, so a point (1250, -300) without a height becomes (12.5, -3,
    // 0).
    pTarget->m_Point[0] = float(pt.x) * 0.01f;
    pTarget->m_Point[1] = float(pt.y) * 0.01f;
    pTarget->m_Point[2] = pt.HasZ() ? float(pt.z) * 0.01f : 0.0f;
    // Must run before the pointer is cleared, or the object followed until now would keep its
    // flag.
    ForgetFollowed(*pTarget);
    pTarget->m_pObject = nullptr;
    pTarget->m_bChanged = 1;
    pTarget->m_bRemoveRequested = 0;
}

void GameObject::SetLookatTargetObject(GameObject* pObject, TAV::StrID name, int32_t nSpot, int32_t nDuration,
                                       GameObject* pOther)
{
    std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
    LookatTarget* pTarget = FindLookatTarget(pObject, name, true);
    if (!pTarget)
        return;
    pTarget->m_tStart = pObject->GetTime();
    pTarget->m_nDuration = nDuration;
    // The old object's flag is cleared before the new one's is set, so that choosing the same
    // object again ends with the flag set. A null pOther leaves the target following nothing.
    ForgetFollowed(*pTarget);
    pTarget->m_pObject = pOther;
    pTarget->m_nSpot = nSpot;
    pTarget->m_bChanged = 1;
    pTarget->m_bRemoveRequested = 0;
    if (pOther)
        pOther->SetGameFlags(gofLookatTarget);
}

}  // namespace ORB
