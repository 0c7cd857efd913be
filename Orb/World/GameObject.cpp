// Game objects: the object pool, construction, creation, destruction, release and freeing, flags and the render-object slot.
#include "Orb/World/GameObject.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Lookat.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/ObjectSounds.h"
#include "Orb/World/Realm.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Persist/crPersistCore.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crTLSF.h"
#include "Tav/Core/crZeroedArray.h"
#include "lua.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace ORB {

// Shared by every object whose m_pEx has not been replaced, so it has to be treated as read-only:
// a write here would show on all of them. GetExForWrite swaps in a private record before anything
// is changed, and HasOwnEx tells the two cases apart.
GameObjectEx g_DefaultGameObjectEx;
// Equals the pool's buffer address while a pool exists and is null otherwise; CreateObjectPool and
// DestroyObjectPool keep the two in step.
char* g_pObjectPoolBase = nullptr;
uint32_t g_uClassEnumFlagsMask = efLive | efVisibleAfterFCR | efBuilding | efUnit | efDestlock | efMarker | efHasBillboard | efRoad;

namespace {

// Blocks Allocate gave as game objects: one bit per alignment unit of the pool, so that a
// world of many objects is entered and left without a node allocation each.
class ObjectBlockSet {
public:
    void Reset(size_t uPoolBytes)
    {
        // Zeroed pages come from the system on first touch: a large pool costs little.
        m_Bits.Reset(uPoolBytes ? Words(uPoolBytes) : 0);
    }
    // The offset must come from a block inside the pool, as nothing is range-checked here.
    // Alignment unit 70, for example, lands in word 1 (70 / 64), bit 6 (70 % 64).
    void Set(size_t uOffset, bool bOn)
    {
        const uint64_t uMask = uint64_t(1) << (uOffset / TAV::kTlsfAlignSize % 64);
        uint64_t& uWord = m_Bits[uOffset / TAV::kTlsfAlignSize / 64];
        uWord = bOn ? uWord | uMask : uWord & ~uMask;
    }
    bool Has(size_t uOffset) const
    {
        // The alignment test comes first because the divisions round down: without it a pointer a
        // few bytes into an object would find that object's own bit. Aligned addresses inside an
        // object answer false, since only the bit of its first unit is set.
        return uOffset % TAV::kTlsfAlignSize == 0 &&
               (m_Bits[uOffset / TAV::kTlsfAlignSize / 64] >> (uOffset / TAV::kTlsfAlignSize % 64) & 1);
    }

private:
    // Rounds up to whole words: 64 units need (64 + 63) / 64 = 1 word, 65 units need 2. A tail
    // shorter than one alignment unit is dropped, as no block can start there.
    static size_t Words(size_t uBytes) { return (uBytes / TAV::kTlsfAlignSize + 63) / 64; }
    TAV::ZeroedArray<uint64_t> m_Bits;
};

// The pool's lock: one exchange takes it, one store gives it back. Nearly every call finds it
// free (the game thread does almost all the allocating), and there a pthread mutex costs several
// times as much, which a world of objects being loaded or freed pays per block. A thread that
// finds it taken yields until it is free; nothing waits or calls out while holding it.
class PoolLock {
public:
    // Not recursive: a thread that asks again while holding the lock spins forever, so code under
    // it must not call ObjectPoolAlloc, ObjectPoolFree or GetObjectPoolFreeBytes. The lower-case
    // lock and unlock are what std::lock_guard expects.
    void lock()
    {
        // The acquire here pairs with the release in unlock, so the new holder sees all that the
        // previous one wrote to the pool. While the lock is taken, the inner loop only reads,
        // which keeps waiting threads from fighting over the cache line with further exchanges.
        while (m_bTaken.exchange(true, std::memory_order_acquire))
            while (m_bTaken.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() { m_bTaken.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_bTaken{false};
};

// One pool for the process, holding both game objects and plain blocks. Only the former have a bit
// in m_Objects; m_nFree covers both kinds.
struct ObjectPool {
    void* m_pBuffer = nullptr;
    size_t m_uBytes = 0;
    TAV::tlsf_t m_tlsf = nullptr;
    int64_t m_nFree = 0;
    PoolLock m_Lock;
    ObjectBlockSet m_Objects;

    // The offset of p inside the pool, or SIZE_MAX when p lies outside it.
    size_t OffsetOf(const void* p) const
    {
        // Unsigned subtraction lets one comparison check both ends: an address below the buffer
        // wraps round to a huge offset and fails the same test as one past the end.
        const uintptr_t uOffset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_pBuffer);
        return m_pBuffer && uOffset < m_uBytes ? size_t(uOffset) : SIZE_MAX;
    }
};

// Constant-initialised, so that reaching it takes no guard check: every block allocated or freed
// comes through here.
constinit ObjectPool s_Pool;

ObjectPool& Pool()
{
    return s_Pool;
}

// Guards g_AlwaysRenderables. The list holds bare pointers, so an object has to leave it before
// its memory goes back to the pool; Release and Free both see to that.
std::mutex g_AlwaysRenderablesLock;
std::vector<GameObject*> g_AlwaysRenderables;

// Null without a realm, and the realm's map pointer may itself be null, so callers test the result
// before using it.
IMap* CurrentMap()
{
    const Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pMap : nullptr;
}

}  // namespace

// Replaces any earlier pool, which invalidates every pointer into it. The size is clamped to at
// least 1 KB and at most 4194303 KB, that is 4294966272 bytes, 1024 short of 2^32. If malloc fails
// the pool stays empty and later allocations return null.
void CreateObjectPool(int32_t nKilobytes)
{
    DestroyObjectPool();
    ObjectPool& pool = Pool();
    // Map chunks keep objects as 32-bit offsets, so the pool stays below 4 GB.
    const size_t uBytes = size_t(std::clamp(nKilobytes, 1, 4194303)) * 1024;
    pool.m_pBuffer = std::malloc(uBytes);
    if (!pool.m_pBuffer)
        return;
    pool.m_uBytes = uBytes;
    pool.m_Objects.Reset(uBytes);
    pool.m_tlsf = TAV::tlsf_create_with_pool(pool.m_pBuffer, uBytes);
    g_pObjectPoolBase = static_cast<char*>(pool.m_pBuffer);
    // Counted from the full buffer size; allocations and frees then move the figure by whole block
    // sizes plus the per-block overhead.
    pool.m_nFree = int64_t(uBytes);
}

// Gives the whole buffer back at once without running a destructor, so objects still inside simply
// cease to exist. With m_tlsf null, ObjectPoolAlloc and Allocate return null until a new pool is
// made.
void DestroyObjectPool()
{
    ObjectPool& pool = Pool();
    std::lock_guard<PoolLock> lock(pool.m_Lock);
    std::free(pool.m_pBuffer);
    pool.m_pBuffer = nullptr;
    g_pObjectPoolBase = nullptr;
    pool.m_tlsf = nullptr;
    pool.m_uBytes = 0;
    pool.m_nFree = 0;
    pool.m_Objects.Reset(0);
}

// A sum over all free memory, not the largest free block: with a fragmented pool a request well
// below this figure can still fail.
int64_t GetObjectPoolFreeBytes()
{
    std::lock_guard<PoolLock> lock(Pool().m_Lock);
    return Pool().m_nFree;
}

// Returns null without a pool or when no block fits. Blocks from here are not marked as game
// objects, so IsAllocatedObject answers false for them.
void* ObjectPoolAlloc(size_t uSize)
{
    ObjectPool& pool = Pool();
    std::lock_guard<PoolLock> lock(pool.m_Lock);
    if (!pool.m_tlsf)
        return nullptr;
    void* p = TAV::tlsf_malloc(pool.m_tlsf, uSize);
    // Charges the size the allocator really handed out plus its overhead, not uSize, which may
    // have been rounded up. ObjectPoolFree can then credit the same amount from the block alone,
    // without knowing the request.
    if (p)
        pool.m_nFree -= int64_t(TAV::tlsf_block_size(p) + TAV::kTlsfAllocOverhead);
    return p;
}

void ObjectPoolFree(void* p)
{
    if (!p)
        return;
    ObjectPool& pool = Pool();
    std::lock_guard<PoolLock> lock(pool.m_Lock);
    // The size has to be read before tlsf_free, which may merge the block with its neighbours.
    pool.m_nFree += int64_t(TAV::tlsf_block_size(p) + TAV::kTlsfAllocOverhead);
    // Clears the object mark in the same locked section as the free, so a plain block that later
    // reuses the address is not mistaken for a game object. For a plain block the bit is already
    // clear.
    if (const size_t uOffset = pool.OffsetOf(p); uOffset != SIZE_MAX)
        pool.m_Objects.Set(uOffset, false);
    TAV::tlsf_free(pool.m_tlsf, p);
}

// Being noexcept, it makes a new-expression test the result and skip the constructor on null. Code
// that creates such classes therefore checks for null instead of catching std::bad_alloc.
void* ObjectPoolAllocated::operator new(size_t uSize) noexcept
{
    return ObjectPoolAlloc(uSize);
}

void ObjectPoolAllocated::operator delete(void* p) noexcept
{
    ObjectPoolFree(p);
}

// Compares addresses only and never reads through p, so a stale or arbitrary pointer value may be
// passed. An object that has been destroyed but still waits in the garbage answers true; the mark
// goes when ObjectPoolFree takes the memory back.
bool IsAllocatedObject(const void* p)
{
    ObjectPool& pool = Pool();
    std::lock_guard<PoolLock> lock(pool.m_Lock);
    const size_t uOffset = p ? pool.OffsetOf(p) : SIZE_MAX;
    return uOffset != SIZE_MAX && pool.m_Objects.Has(uOffset);
}

namespace {

// Compares field by field, so padding bytes cannot cause a false difference. A field added to
// AnimChannel that matters to DiffersFromDefault has to be added here as well.
bool SameChannel(const AnimChannel& a, const AnimChannel& b)
{
    return a.mask == b.mask && a.state == b.state && a.flags == b.flags && a.phase == b.phase &&
           a.start == b.start && a.weight[0] == b.weight[0] && a.weight[1] == b.weight[1] &&
           a.tWeight[0] == b.tWeight[0] && a.tWeight[1] == b.tWeight[1] && a.speed[0] == b.speed[0] &&
           a.speed[1] == b.speed[1] && a.tSpeed[0] == b.tSpeed[0] && a.tSpeed[1] == b.tSpeed[1];
}

}  // namespace

// Leaves at the first difference found. A field missing from these comparisons would let a changed
// record pass for a default one, so extend them along with GameObjectEx.
bool GameObjectEx::DiffersFromDefault() const
{
    const GameObjectEx& d = g_DefaultGameObjectEx;
    if (m_ptPrevPos != d.m_ptPrevPos || m_prevPhase != d.m_prevPhase || m_prevColor != d.m_prevColor)
        return true;
    if (!std::equal(std::begin(m_PrevOrientation), std::end(m_PrevOrientation), std::begin(d.m_PrevOrientation)))
        return true;
    // This list and aDefaults are matched by index, so both need the same fields in the same order
    // and number.
    const int32_t* aTimes[] = {&m_timePos, &m_timeAngle, &m_timeAxis, &m_timeColorModifier, &m_timeOpacity,
                               &m_timePosDelta, &m_timeAngleDelta, &m_timeAxisDelta, &m_timeColorModifierDelta,
                               &m_timeOpacityDelta};
    const int32_t* aDefaults[] = {&d.m_timePos, &d.m_timeAngle, &d.m_timeAxis, &d.m_timeColorModifier,
                                  &d.m_timeOpacity, &d.m_timePosDelta, &d.m_timeAngleDelta, &d.m_timeAxisDelta,
                                  &d.m_timeColorModifierDelta, &d.m_timeOpacityDelta};
    for (size_t i = 0; i < std::size(aTimes); ++i)
        if (*aTimes[i] != *aDefaults[i])
            return true;
    if (m_idMaterial != d.m_idMaterial || !std::equal(std::begin(m_colors), std::end(m_colors), std::begin(d.m_colors)))
        return true;
    if (m_ChannelMask != d.m_ChannelMask || m_arcHeight != d.m_arcHeight || m_ease != d.m_ease ||
        m_moveLength != d.m_moveLength || m_nGravity != d.m_nGravity || m_nAcceleration != d.m_nAcceleration ||
        m_siModulation != d.m_siModulation ||
        m_animSpeedModifier != d.m_animSpeedModifier)
        return true;
    if (!SameChannel(m_BaseChannel, d.m_BaseChannel))
        return true;
    if (m_pChannels && d.m_pChannels)
        for (int i = 0; i < 8; ++i)
            if (!SameChannel(m_pChannels[i], d.m_pChannels[i]))
                return true;
    // These parts are compared by address, not content: merely owning a sound state, look-at data
    // or tweak data that the default lacks counts as a difference.
    return m_pSoundState != d.m_pSoundState || m_pLookatData != d.m_pLookatData ||
           m_pTweakVisualData != d.m_pTweakVisualData;
}

// Frees what the record owns but not the record, which Free deletes afterwards. Each pointer is
// nulled once its part is gone, so the record never refers to freed memory.
void GameObjectEx::ReleaseParts()
{
    // Look-at data is a persistent record of its own class; the sound state a pool block.
    delete static_cast<TAV::IPersistent*>(m_pLookatData);
    m_pLookatData = nullptr;
    DeleteObjectSoundState(m_pSoundState);
    m_pSoundState = nullptr;
    ObjectPoolFree(m_pChannels);
    m_pChannels = nullptr;
    ObjectPoolFree(m_pTweakVisualData);
    m_pTweakVisualData = nullptr;
}

// Block placement: the header's attach end, then custom data or road, then path.
namespace {
using ObjectBlocks::Align8;
using ObjectBlocks::AttachEnd;
using ObjectBlocks::kCoreSize;
// Custom data and road share one place, and custom data wins when both flags are set, the same
// precedence GetComponentRoad applies. The result is where the path block starts; with none of
// these flags it is the bare core, 96 bytes.
size_t MiddleEnd(uint32_t uFlags)
{
    size_t n = AttachEnd(uFlags);
    if (uFlags & cfComponentCustomData)
        n += Align8(sizeof(ComponentCustomData));
    else if (uFlags & cfComponentRoad)
        n += Align8(sizeof(ComponentRoad));
    return n;
}
}  // namespace

// Has to agree with the GetComponent methods, which work out the same offsets from the object's
// m_classFlags. Changing a component flag on an existing object would move its blocks or place
// them beyond its allocation.
size_t GameObject::GetAllocSize(uint32_t uClassFlags)
{
    return MiddleEnd(uClassFlags) + ((uClassFlags & cfComponentPath) ? Align8(sizeof(ComponentPath)) : 0);
}

// Allocates and marks under one hold of the lock, so no other thread can find the block allocated
// but unmarked. The mark is set before any constructor has run. A null class gets only the core
// size, which fits the loading constructor's treatment of a null class: no flags, no blocks.
void* GameObject::Allocate(const ClassRecord* pClass)
{
    ObjectPool& pool = Pool();
    std::lock_guard<PoolLock> lock(pool.m_Lock);
    if (!pool.m_tlsf)
        return nullptr;
    void* p = TAV::tlsf_malloc(pool.m_tlsf, GetAllocSize(pClass ? pClass->m_uClassFlags : 0));
    if (p) {
        pool.m_nFree -= int64_t(TAV::tlsf_block_size(p) + TAV::kTlsfAllocOverhead);
        pool.m_Objects.Set(pool.OffsetOf(p), true);
    }
    return p;
}

ComponentAttach* GameObject::GetComponentAttach()
{
    return (m_classFlags & cfComponentAttach) ? reinterpret_cast<ComponentAttach*>(reinterpret_cast<char*>(this) + kCoreSize)
                                              : nullptr;
}

ComponentCustomData* GameObject::GetComponentCustomData()
{
    return (m_classFlags & cfComponentCustomData)
               ? reinterpret_cast<ComponentCustomData*>(reinterpret_cast<char*>(this) + AttachEnd(m_classFlags))
               : nullptr;
}

ComponentPath* GameObject::GetComponentPath()
{
    return (m_classFlags & cfComponentPath)
               ? reinterpret_cast<ComponentPath*>(reinterpret_cast<char*>(this) + MiddleEnd(m_classFlags))
               : nullptr;
}

// Needs m_classFlags set beforehand, since the getters derive the addresses from it. The blocks
// are built in raw memory behind the object, so the compiler never destroys them; FreeAndDelete
// runs the custom-data and path destructors by hand and has the road system take down the road.
void GameObject::InitComponents()
{
    if (m_classFlags & cfComponentAttach)
        new (GetComponentAttach()) ComponentAttach();
    if (m_classFlags & cfComponentCustomData)
        new (GetComponentCustomData()) ComponentCustomData();
    if (m_classFlags & cfComponentPath)
        new (GetComponentPath()) ComponentPath();
    // Asks the getter rather than the flag: with custom data also present it returns null, and a
    // road built anyway would overwrite the custom data in the shared place.
    if (GetComponentRoad()) {
        new (GetComponentRoad()) ComponentRoad();
        GetEngineServices().Roads().ConstructRoad(this);
    }
}

// Prefers "idle" when there is no entity, when the entity has that state, or when it has no states
// at all. Otherwise the lowest-numbered global state the entity has is taken, and -1 remains if
// none matches.
void GameObject::ChooseState()
{
    static const TAV::StrID idle("idle");
    const int nIdle = Entity::GetStateIdx(idle);
    if (!m_pEntity) {
        m_state = int16_t(nIdle < 0 ? -1 : nIdle);
        return;
    }
    if (nIdle >= 0 && m_pEntity->HasState(nIdle)) {
        m_state = int16_t(nIdle);
        return;
    }
    if (m_pEntity->m_StateMap.empty()) {
        m_state = int16_t(nIdle < 0 ? -1 : nIdle);
        return;
    }
    m_state = -1;
    for (int i = 0; i < int(g_StateNames.size()); ++i)
        if (m_pEntity->HasState(i)) {
            m_state = int16_t(i);
            return;
        }
}

// Flags the class does not ask for appear in neither result, so the caller leaves them alone. A
// class with efWalkable and efCollision whose entity has only walk surfaces gives uSet =
// efWalkable and uClear = efCollision. Without an entity every flag asked for goes to uClear.
void GameObject::GetSurfaceEnumFlags(uint32_t& uSet, uint32_t& uClear) const
{
    uSet = uClear = 0;
    const uint32_t uDefault = m_pClass ? m_pClass->m_uEnumFlags : 0;
    static const std::pair<uint32_t, uint32_t> aRules[] = {
        {efWalkable, kSurfWalk}, {efBlockPass, kSurfAllPass}, {efCollision, kSurfCollision}};
    for (const auto& [uFlag, uSurfaces] : aRules) {
        if (!(uDefault & uFlag))
            continue;
        if (m_pEntity && m_pEntity->HasSurfaceType(uSurfaces))
            uSet |= uFlag;
        else
            uClear |= uFlag;
    }
}

// The order matters: class flags before the component blocks, entity before the state and surface
// flags, position before the map insertion. Without a session, realm or map the object is built
// all the same but not inserted anywhere.
GameObject::GameObject(ClassRecord* pClass, const TAV::Point& ptPos)
{
    m_pClass = pClass;
    m_enumFlags = pClass->m_uEnumFlags | efLive;
    // Nothing during construction may report to the net hash.
    m_classFlags = pClass->m_uClassFlags & ~cfSyncObject;
    InitComponents();
    if (!(m_classFlags & cfBakeInGrass) && g_pHandlePool)
        m_handle = g_pHandlePool->AllocateNegativeSlot(this);
    // Goes through the setter instead of assigning, so a class with gofAlwaysRenderable also puts
    // the object into the always-renderable list.
    SetGameFlags(pClass->m_uGameFlags);
    m_pEntity = pClass->m_pEntity;
    ChooseState();
    uint32_t uSet = 0, uClear = 0;
    GetSurfaceEnumFlags(uSet, uClear);
    m_enumFlags = (m_enumFlags & ~uClear) | uSet;
    if ((m_classFlags & cfHasBillboard) && m_pEntity && m_pEntity->m_nBillboard >= 0)
        m_enumFlags |= efHasBillboard;
    // Has to follow ChooseState, because GetExForWrite copies m_state into the new record's base
    // channel.
    if (m_classFlags & cfCodeRenderable)
        GetExForWrite();
    // Four bytes of 0x64, which is 100: full percentage in opacity and in each colour channel.
    m_color = 0x64646464;
    m_gameFlags |= gofDirtyVisuals | gofTransformChanged;
    m_ptPos = ptPos;
    if (g_pGameSession && GameSession::GetRealm() && CurrentMap())
        CurrentMap()->InsertObject(this);
    GenerateFadeDistances();
    // Brings back cfSyncObject, held back above, now that no construction step is left that could
    // report.
    m_classFlags = pClass->m_uClassFlags;
}

// Leaves efLive clear, so Destroy ignores the object until its enum flags have been filled in. The
// entity stays null as well.
GameObject::GameObject(ForLoad, ClassRecord* pClass)
{
    m_pClass = pClass;
    m_classFlags = pClass ? pClass->m_uClassFlags : 0;
    m_state = 0;
    InitComponents();
}

GameObject* GameObject::CreateNoTemplate(TAV::StrID className, const TAV::Point& ptPos)
{
    ClassRecord* pClass = FindClassRecord(className);
    if (!pClass)
        return nullptr;
    void* p = Allocate(pClass);
    return p ? new (p) GameObject(pClass, ptPos) : nullptr;
}

// For a class A whose template is B, the object built is of class B, and B's SetTemplateOf
// receives the object and the name "A".
GameObject* GameObject::Create(TAV::StrID className, const TAV::Point& ptPos)
{
    ClassRecord* pClass = FindClassRecord(className);
    if (!pClass)
        return nullptr;
    if (pClass->m_TemplateClass.IsEmpty())
        return CreateNoTemplate(className, ptPos);
    GameObject* pObject = CreateNoTemplate(pClass->m_TemplateClass, ptPos);
    if (pObject)
        CallClassMethod(pClass->m_TemplateClass, "SetTemplateOf", pObject, className.c_str());
    return pObject;
}

// The script's CopyProperties runs first and the engine fields are copied after it, so for those
// fields the source's values have the last word. The copy is not attached, even when the source
// is.
GameObject* GameObject::Clone(GameObject* pSource, TAV::StrID className)
{
    // One deferral for the whole copy: its setters report surfaces once, when it is complete.
    RealmDeferral deferral;
    if (className.IsEmpty() && pSource->m_pClass)
        className = pSource->m_pClass->m_Name;
    GameObject* pCopy = CreateNoTemplate(className, pSource->m_ptPos);
    if (!pCopy)
        return nullptr;
    // When the source has its class's usual entity nothing needs doing, as the constructor has
    // already set it.
    if (pSource->m_pEntity != pCopy->m_pClass->m_pEntity)
        pCopy->m_pEntity = pSource->m_pEntity;
    CallClassMethod(className, "CopyProperties", pCopy, pSource);
    // The map is told while the copy still holds its old flags, so both sets are at hand during
    // UpdateObjectFlags; only then is the field overwritten.
    if (pCopy->m_enumFlags != pSource->m_enumFlags) {
        if (IMap* pMap = CurrentMap(); pMap && pCopy->IsLive())
            pMap->UpdateObjectFlags(pCopy, pSource->m_enumFlags);
        pCopy->m_enumFlags = pSource->m_enumFlags;
    }
    const ComponentAttach* pSourceAttach = pSource->GetComponentAttach();
    const bool bAttached = pSourceAttach && pSourceAttach->m_pParent;
    // An attached source keeps angles relative to its parent, while the free-standing copy needs
    // the resolved one. A source with gofLockedOrientation passes on its own m_angle instead.
    const bool bResolvedAngle = bAttached && !(pSource->m_gameFlags & gofLockedOrientation);
    // Falls back to the shared record so the transition times below can be read without further
    // null checks.
    const GameObjectEx* pSourceEx = pSource->m_pEx ? pSource->m_pEx : &g_DefaultGameObjectEx;
    pCopy->SetAngle(bResolvedAngle ? pSourceAttach->m_nResolvedAngle : pSource->m_angle, pSourceEx->m_timeAngle,
                    pSourceEx->m_timeAngleDelta);
    const int16_t* pAxis = bAttached ? pSourceAttach->m_ResolvedAxis : pSource->m_axis;
    pCopy->SetAxis(TAV::Point(pAxis[0], pAxis[1], pAxis[2]), pSourceEx->m_timeAxis, pSourceEx->m_timeAxisDelta);
    pCopy->SetScale(pSource->m_scale);
    pCopy->SetGameFlags(pSource->m_gameFlags & ~gofEditorSelection);
    pCopy->SetState(pSource->m_state, 0, 100);
    pCopy->GenerateFadeDistances();
    const GameObjectEx* pFrom = pSource->m_pEx;
    // An invalid previous position means no transition data, and skipping the block then spares
    // the copy a private record on that account. Coming after the setters, these values replace
    // whatever transition times they left behind.
    if (pFrom && pFrom->m_ptPrevPos != TAV::ptInvalidPos) {
        if (GameObjectEx* pTo = pCopy->GetExForWrite()) {
            pTo->m_ptPrevPos = pFrom->m_ptPrevPos;
            std::copy(std::begin(pFrom->m_PrevOrientation), std::end(pFrom->m_PrevOrientation),
                      pTo->m_PrevOrientation);
            pTo->m_prevColor = pFrom->m_prevColor;
            pTo->m_timePos = pFrom->m_timePos;
            pTo->m_timeAngle = pFrom->m_timeAngle;
            pTo->m_timeAxis = pFrom->m_timeAxis;
            pTo->m_timeColorModifier = pFrom->m_timeColorModifier;
            pTo->m_timeOpacity = pFrom->m_timeOpacity;
            pTo->m_timePosDelta = pFrom->m_timePosDelta;
            pTo->m_timeAngleDelta = pFrom->m_timeAngleDelta;
            pTo->m_timeAxisDelta = pFrom->m_timeAxisDelta;
            pTo->m_timeColorModifierDelta = pFrom->m_timeColorModifierDelta;
            pTo->m_timeOpacityDelta = pFrom->m_timeOpacityDelta;
        }
    }
    return pCopy;
}

// Copy on first write: a new record starts from GameObjectEx's own initial values with the base
// channel set to the current state, so the animation state survives the switch. Callers must
// handle null; m_pEx is then unchanged.
GameObjectEx* GameObject::GetExForWrite()
{
    if (HasOwnEx())
        return m_pEx;
    GameObjectEx* pEx = new GameObjectEx();
    if (!pEx)
        return nullptr;
    pEx->m_BaseChannel.state = m_state;
    m_pEx = pEx;
    return pEx;
}

int32_t GameObject::GetEffectiveScale()
{
    const ComponentAttach* pAttach = GetComponentAttach();
    return pAttach && pAttach->m_pParent ? pAttach->m_nResolvedScale : m_scale;
}

// Acts only on bits that go from 0 to 1. Setting a flag that is already set marks nothing dirty
// and does not enter the object into the always-renderable list a second time.
void GameObject::SetGameFlags(uint32_t uFlags)
{
    const uint32_t uNew = uFlags & ~m_gameFlags;
    if (!uNew)
        return;
    uint32_t uRaise = uNew;
    if (uNew & gofTransformMask)
        uRaise |= gofTransformChanged;
    if (uNew & gofVisualMask)
        uRaise |= gofDirtyVisuals;
    // New bits and their change marks go in with one write, so the render thread does not see a
    // flag without its mark.
    m_gameFlags |= uRaise;
    if (uNew & gofAlwaysRenderable)
        AddToAlwaysRenderables();
}

// The counterpart of SetGameFlags: only bits that were really set count, and clearing one in the
// transform or visual mask raises the change mark just as setting it does.
void GameObject::ClearGameFlags(uint32_t uFlags)
{
    const uint32_t uCleared = uFlags & m_gameFlags;
    if (!uCleared)
        return;
    m_gameFlags &= ~uCleared;
    if (uCleared & gofTransformMask)
        m_gameFlags |= gofTransformChanged;
    if (uCleared & gofVisualMask)
        m_gameFlags |= gofDirtyVisuals;
    if (uCleared & gofAlwaysRenderable)
        RemoveFromAlwaysRenderables();
}

// Walks depth first, parent before children. Anything in a child list must have the attach
// component, which is why its result is used unchecked.
void GameObject::SetHierarchyGameFlags(uint32_t uFlags)
{
    SetGameFlags(uFlags);
    if (ComponentAttach* pAttach = GetComponentAttach())
        for (GameObject* p = pAttach->m_pFirstChild; p; p = p->GetComponentAttach()->m_pNextSibling)
            p->SetHierarchyGameFlags(uFlags);
}

void GameObject::ClearHierarchyGameFlags(uint32_t uFlags)
{
    ClearGameFlags(uFlags);
    if (ComponentAttach* pAttach = GetComponentAttach())
        for (GameObject* p = pAttach->m_pFirstChild; p; p = p->GetComponentAttach()->m_pNextSibling)
            p->ClearHierarchyGameFlags(uFlags);
}

void GameObject::AddToAlwaysRenderables()
{
    std::lock_guard<std::mutex> lock(g_AlwaysRenderablesLock);
    g_AlwaysRenderables.push_back(this);
}

// Fills the gap with the last entry instead of shifting, so the list's order is not kept. An
// object that is not in the list is ignored, which lets Release and Free both call this.
void GameObject::RemoveFromAlwaysRenderables()
{
    std::lock_guard<std::mutex> lock(g_AlwaysRenderablesLock);
    auto it = std::find(g_AlwaysRenderables.begin(), g_AlwaysRenderables.end(), this);
    if (it == g_AlwaysRenderables.end())
        return;
    *it = g_AlwaysRenderables.back();
    g_AlwaysRenderables.pop_back();
}

// Callers get a snapshot to walk without holding the lock, so changes made meanwhile do not
// disturb their loop.
void CopyAlwaysRenderables(std::vector<GameObject*>& out)
{
    std::lock_guard<std::mutex> lock(g_AlwaysRenderablesLock);
    out = g_AlwaysRenderables;
}

void GameObject::SetRenderObject(GX::RenderObj* pExpected, GX::RenderObj* pNew)
{
    // Without this exit, passing the same object twice would succeed in the exchange and then
    // detach the object still in the slot.
    if (pExpected == pNew)
        return;
    // A failed exchange overwrites its first argument with the value found, so a copy is passed
    // and pExpected stays intact.
    GX::RenderObj* pSeen = pExpected;
    if (m_pRenderObj.compare_exchange_strong(pSeen, pNew)) {
        if (pExpected)
            pExpected->Detach();
    } else if (pNew) {
        pNew->Detach();
    }
}

// Hands the render object over to the caller, who must detach it. The exchange gives it to one
// caller only, so of Release and Free the later one gets null.
GX::RenderObj* GameObject::TakeRenderObject()
{
    // A plain load first: most objects never had one, and the exchange is a locked instruction
    // that every freed object of a world would pay.
    if (!m_pRenderObj.load(std::memory_order_acquire))
        return nullptr;
    return m_pRenderObj.exchange(nullptr);
}

void GameObject::SetExtra(int nIndex, uint8_t uValue)
{
    // The mask keeps the index within the two entries: 2 writes entry 0 and 3 writes entry 1.
    m_extra[nIndex & 1] = uValue;
    m_gameFlags |= gofDirtyVisuals;
}

void GameObject::UpdateMovingFlag(bool bRunning)
{
    uint32_t uWanted = bRunning ? gofMoving : 0;
    // An attached object with efRoot set does not inherit its parent's movement.
    if (const ComponentAttach* pAttach = GetComponentAttach();
        pAttach && pAttach->m_pParent && !(m_enumFlags & efRoot))
        uWanted |= pAttach->m_pParent->m_gameFlags & gofMoving;
    // When the object's own transition ends while its parent still moves, the wanted flag remains
    // gofMoving and nothing is spread.
    if ((m_gameFlags & gofMoving) == uWanted)
        return;
    if (uWanted)
        SetHierarchyGameFlags(gofMoving | gofTransformChanged);
    else {
        // Stopping is a transform change too, so gofTransformChanged is raised separately after
        // the moving flag is cleared down the hierarchy.
        ClearHierarchyGameFlags(gofMoving);
        SetHierarchyGameFlags(gofTransformChanged);
    }
}

void GameObject::UpdateVisualAnimFlag()
{
    // A nonzero delta stands for a running transition, so both have to be zeroed when one ends or
    // the flag would stay on.
    bool bRunning = m_pEx && (m_pEx->m_timeColorModifierDelta != 0 || m_pEx->m_timeOpacityDelta != 0);
    if (!bRunning && (m_classFlags & cfAlphaRefAnim))
        if (const ComponentCustomData* pCustom = GetComponentCustomData())
            bRunning = pCustom->m_custom[2] != 0;  // alpha-reference end time
    if (bRunning)
        SetGameFlags(gofVisualAnim);
    else
        ClearGameFlags(gofVisualAnim);
}

// Clears the flag first, so every early exit leaves it off. The channels are looked at only when
// the object's own state has no animation file, and the search stops at the first one that has.
void GameObject::UpdateAnimatedFlag()
{
    ClearGameFlags(gofAnimated);
    if (!m_pEntity)
        return;
    auto hasAnim = [this](int nState) {
        const char* szFile = nState >= 0 ? m_pEntity->GetAnimFile(nState) : nullptr;
        return szFile && *szFile;
    };
    bool bAnimated = hasAnim(m_state);
    if (!bAnimated && m_pEx && m_pEx->m_pChannels)
        for (int i = 0; i < 8 && !bAnimated; ++i)
            bAnimated = hasAnim(m_pEx->m_pChannels[i].state);
    if (bAnimated)
        SetGameFlags(gofAnimated);
}

const char* GameObject::PersistComponentPath(TAV::IPersistStream* pStream)
{
    ComponentPath* pPath = GetComponentPath();
    return pPath ? PersistPathBlock(pStream, pPath, false) : nullptr;
}

// The scratch component is dropped on return; the point is to move the stream past the block so
// the fields after it line up.
const char* GameObject::PersistScratchPath(TAV::IPersistStream* pStream)
{
    ComponentPath scratch;
    return PersistPathBlock(pStream, &scratch, true);
}

// One sequence serves reading and writing, so the order of the calls is the storage format: moving
// one breaks existing saves. Errors come back as a non-null string and stop the sequence where it
// stands, leaving the fields read so far in place.
const char* GameObject::PersistPathBlock(TAV::IPersistStream* pStream, ComponentPath* pPath, bool bScratch)
{
    const bool bWriting = pStream->IsWriting() != 0;
    // A search still running for this object could change the path while it is being written, so
    // it has to finish first.
    if (bWriting)
        GetEngineServices().Movement().WaitPathSearch(this);
    auto persistInts = [pStream](std::initializer_list<int32_t*> values) -> const char* {
        for (int32_t* p : values)
            if (const char* szErr = pStream->Persist(*p))
                return szErr;
        return nullptr;
    };
    if (const char* szErr = g_pfnPersistGameObjectRef(pStream, pPath->m_pDestlockObj))
        return szErr;
    if (const char* szErr = pStream->Persist(pPath->m_uFlags))
        return szErr;
    if (const char* szErr = persistInts({&pPath->m_ptRequestPos.x, &pPath->m_ptRequestPos.y, &pPath->m_ptRequestPos.z}))
        return szErr;
    for (std::vector<TAV::Point>* pList : {&pPath->m_vDests, &pPath->m_vPath}) {
        std::vector<TAV::Point>& path = *pList;
        uint32_t uCount = uint32_t(path.size());
        if (const char* szErr = pStream->Persist(uCount))
            return szErr;
        // Only a reader empties the list, after the stored count has replaced its size in uCount;
        // a writer still needs the points.
        if (!bWriting)
            path.clear();
        // Points are read one by one: a forged count ends at the stream's end, not in a huge
        // allocation.
        for (uint32_t i = 0; i < uCount; ++i) {
            TAV::Point pt = bWriting ? path[i] : TAV::Point();
            if (const char* szErr = TAV::PersistPoint(pt, pStream))
                return szErr;
            if (!bWriting)
                path.push_back(pt);
        }
    }
    if (const char* szErr = persistInts({&pPath->m_nMaxRange, &pPath->m_nMinRange, &pPath->m_nMoveAnim,
                                         &pPath->m_nWaitAnim, &pPath->m_nRotation, &pPath->m_nZTolerance,
                                         &pPath->m_nStepLen, &pPath->m_nSpeed}))
        return szErr;
    uint32_t uMoveSpeed = uint32_t(pPath->m_nMoveSpeed);
    if (const char* szErr = pStream->Persist(uMoveSpeed))
        return szErr;
    pPath->m_nMoveSpeed = int32_t(uMoveSpeed);
    if (const char* szErr = persistInts({&pPath->m_nStepEndTime, &pPath->m_nMaxSleepTime}))
        return szErr;
    if (const char* szErr = TAV::PersistPoint(pPath->m_ptSidestep, pStream))
        return szErr;
    if (const char* szErr = persistInts({&pPath->m_nCollisionRadius, &pPath->m_nDestlockRadius}))
        return szErr;
    // Writing needs no repair, and a scratch block belongs to no object, so it must not take a
    // destination lock.
    if (bWriting || bScratch)
        return nullptr;
    // A forged or damaged save must not hand the path finder a class it has no record for, nor
    // make the unit own (and later destroy) an object that is not its lock marker.
    if ((pPath->m_uFlags & nPathClassMask) > 6)
        pPath->m_uFlags &= ~nPathClassMask;
    if (pPath->m_pDestlockObj && (pPath->m_pDestlockObj == this || !(pPath->m_pDestlockObj->m_enumFlags & efDestlock)))
        pPath->m_pDestlockObj = nullptr;
    // The stored flag only says that a lock was held when saving. It is cleared before the lock is
    // taken anew, so it does not claim a registration that has yet to be made.
    if (pPath->m_uFlags & nPathRegistered) {
        pPath->m_uFlags &= ~nPathRegistered;
        GetEngineServices().Movement().TakeDestinationLock(this);
    }
    return nullptr;
}

// Children go first, and RemoveObject is called before m_ptPos is invalidated. The extension is
// touched only when it is the object's own; writing to the shared record would change every object
// using it.
void GameObject::TakeOutOfMap()
{
    if (ComponentAttach* pAttach = GetComponentAttach())
        for (GameObject* p = pAttach->m_pFirstChild; p; p = p->GetComponentAttach()->m_pNextSibling)
            p->TakeOutOfMap();
    if (IMap* pMap = CurrentMap())
        pMap->RemoveObject(this);
    m_ptPos = TAV::ptInvalidPos;
    if (HasOwnEx()) {
        m_pEx->m_ptPrevPos = TAV::ptInvalidPos;
        m_pEx->m_timePos = m_pEx->m_timePosDelta = 0;
        m_pEx->m_timeAngle = m_pEx->m_timeAngleDelta = 0;
        m_pEx->m_timeAxis = m_pEx->m_timeAxisDelta = 0;
    }
}

// GetMember leaves the value on top of the Lua stack and returns the height to go back to, so the
// final lua_settop leaves the stack balanced.
bool GameObject::GetPropertyBool(TAV::StrID name)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return false;
    const int nTop = GetMember(this, name.c_str(), L);
    const bool b = lua_toboolean(L, -1) != 0;
    lua_settop(L, nTop);
    return b;
}

// The script side is told first, while the object is still attached and in the map. Only then is
// it unlinked, taken out and released. The memory stays valid until the garbage is freed, and a
// second call does nothing because efLive is gone.
void GameObject::Destroy(bool bRunScriptDelete, lua_State* L)
{
    if (!IsLive())
        return;
    const Realm* pRealm = GameSession::GetRealm();
    if (g_pGameSession && (!pRealm || pRealm->m_bClosing))
        return;
    LuaDeleteObject(this, bRunScriptDelete, L);
    if (ComponentAttach* pAttach = GetComponentAttach(); pAttach && pAttach->m_pParent) {
        ComponentAttach* pParent = pAttach->m_pParent->GetComponentAttach();
        // Walks the links rather than the objects, so the first child needs no special case. With
        // children A, B, C and B leaving, pp ends at A's m_pNextSibling, which is then set to C.
        GameObject** pp = &pParent->m_pFirstChild;
        while (*pp && *pp != this)
            pp = &(*pp)->GetComponentAttach()->m_pNextSibling;
        if (*pp)
            *pp = pAttach->m_pNextSibling;
        pAttach->m_pParent = nullptr;
        pAttach->m_pNextSibling = nullptr;
    }
    TakeOutOfMap();
    Release();
    if (m_gameFlags & gofLookatTarget)
        RemoveLookatTargetsOf(this);
}

void GameObject::Release()
{
    if (ComponentPath* pPath = GetComponentPath()) {
        GetEngineServices().Movement().WaitPathSearch(this);
        if (pPath->m_uFlags & nPathRegistered) {
            GetEngineServices().Movement().ReleaseDestinationLock(this);
            pPath->m_uFlags &= ~nPathRegistered;
        }
        if (GameObject* pMarker = pPath->m_pDestlockObj) {
            // Cleared before the marker is destroyed, so nothing reached from that call can find
            // it through this path again.
            pPath->m_pDestlockObj = nullptr;
            pMarker->Destroy(true, nullptr);
        }
    }
    // Cleared before the object reaches the garbage, so it is already dead to anyone who finds it
    // there.
    m_enumFlags &= ~efLive;
    if (IMap* pMap = CurrentMap())
        pMap->AddGarbage(this);
    if (m_gameFlags & gofAlwaysRenderable)
        RemoveFromAlwaysRenderables();
    GetEngineServices().WorldRenderer().ForgetObject(this);
    if (GX::RenderObj* pRender = TakeRenderObject())
        pRender->Detach();
    // Attached children share their parent's fate but stay linked to it. The IsLive test keeps one
    // that was already released from being handed to the garbage twice.
    if (ComponentAttach* pAttach = GetComponentAttach())
        for (GameObject* p = pAttach->m_pFirstChild; p; p = p->GetComponentAttach()->m_pNextSibling)
            if (p->IsLive())
                p->Release();
}

// Repeats some of Release's steps, which do no harm a second time: the render object is already
// taken and the list entry already gone. The component blocks stay constructed, as FreeAndDelete
// still needs them.
void GameObject::Free()
{
    // The memory may hold another object soon; its cached surfaces must not be found for it.
    if (SurfaceCache* pCache = GetRealmSurfaceCache())
        pCache->Remove(this);
    RemoveLookatTargetsOf(this);
    if (m_gameFlags & gofAlwaysRenderable)
        RemoveFromAlwaysRenderables();
    if (GetComponentPath())
        GetEngineServices().Movement().WaitPathSearch(this);
    if (GX::RenderObj* pRender = TakeRenderObject())
        pRender->Detach();
    GetEngineServices().WorldRenderer().ForgetObject(this);
    // The slot must hold this object, not merely its generation: after a load over a running
    // game the old objects' handles name slots that loaded objects hold now.
    if (Handle h = m_handle; h && g_pHandlePool && g_pHandlePool->Resolve(h) == this) {
        // The sign of the index tells which half of the handle pool the slot is in; new objects
        // take theirs from the negative side.
        const int32_t n = HandleIndex(m_handle);
        if (n > 0)
            g_pHandlePool->ReleasePositiveSlot(n);
        else
            g_pHandlePool->ReleaseNegativeSlot(n);
    }
    m_handle = 0;
    const Realm* pRealm = GameSession::GetRealm();
    if (!pRealm || !pRealm->m_bClosing)
        GetEngineServices().ObjectSounds().StopSoundsOf(this);
    if (HasOwnEx()) {
        m_pEx->ReleaseParts();
        delete m_pEx;
    }
    // Pointing back at the shared record makes HasOwnEx false, so another call cannot delete the
    // same record again.
    m_pEx = &g_DefaultGameObjectEx;
    if (ComponentAttach* pAttach = GetComponentAttach()) {
        delete pAttach->m_pOffset;
        pAttach->m_pOffset = nullptr;
    }
    if (ComponentPath* pPath = GetComponentPath()) {
        // Assigning {} would keep the storage.
        std::vector<TAV::Point>().swap(pPath->m_vDests);
        std::vector<TAV::Point>().swap(pPath->m_vPath);
    }
    m_enumFlags &= ~efLive;
}

// The steps depend on each other: Free still uses the blocks, the getters need m_classFlags and so
// must run before the object's destructor, and the memory goes back last. Nothing may use pObject
// afterwards.
void GameObject::FreeAndDelete(GameObject* pObject)
{
    pObject->Free();
    if (ComponentPath* pPath = pObject->GetComponentPath())
        pPath->~ComponentPath();
    if (ComponentCustomData* pCustom = pObject->GetComponentCustomData())
        pCustom->~ComponentCustomData();
    if (pObject->GetComponentRoad())
        GetEngineServices().Roads().DestroyRoad(pObject);
    pObject->~GameObject();
    ObjectPoolFree(pObject);
}

void DestroyObjectByHandle(Handle h)
{
    if (GameObject* pObject = ResolveHandle(h))
        pObject->Destroy(true, nullptr);
}

}  // namespace ORB
