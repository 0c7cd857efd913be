// The map's '_map' stream: the current object list form and the older per-slot forms.
#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"
#include "Orb/World/Map_Local.h"
#include "Orb/World/ObjectPersist.h"
#include "Tav/Core/crError.h"

namespace ORB {

namespace {

// The largest terrain is 307200 units on a side.
constexpr int32_t kMaxMapSize = 307200;
// 307200 / 4800 + 64 gives 128 slots per axis, so the slot total computed from a stream's columns
// and rows stays within 128 * 128 + 2 = 16386 and cannot overflow.
constexpr int32_t kMaxOldSlots = kMaxMapSize / kMapSlotSize + 64;

// The factory makes a map without slots for the realm's saved games; its Persist reads the rest.
// Registered without a temporary map, whose statistics registration must not run this early.
const bool s_bMapRegistered = [] {
    TAV::GetPersistFactory()->Register(kMapTag, []() -> TAV::IPersistent* { return new CMap; });
    return true;
}();

}  // namespace

const char* (*g_pfnPersistGameObjectRef)(TAV::IPersistStream* pStream, GameObject*& pObject) = PersistGameObjectRef;

// Reading adds to whatever the slot already holds. Objects are put only once every reference has
// been read, so a failed read leaves the slot as it was.
const char* CMapSlot::Persist(TAV::IPersistStream* pStream)
{
    int32_t nCount = 0;
    if (pStream->IsWriting()) {
        // The count precedes the references in the stream, so the objects are gathered before
        // anything is written.
        std::vector<GameObject*> objects;
        ForEachObject([&](GameObject* p) { objects.push_back(p); });
        nCount = int32_t(objects.size());
        if (const char* szErr = pStream->Persist(nCount))
            return szErr;
        for (GameObject* p : objects)
            if (const char* szErr = g_pfnPersistGameObjectRef(pStream, p))
                return szErr;
        return nullptr;
    }
    if (const char* szErr = pStream->Persist(nCount))
        return szErr;
    if (nCount < 0)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "map slot count %d", nCount);
    // Each reference takes at least four bytes, so a count beyond the data fails at the stream.
    std::vector<GameObject*> objects;
    for (int32_t i = 0; i < nCount; ++i) {
        GameObject* p = nullptr;
        if (const char* szErr = g_pfnPersistGameObjectRef(pStream, p))
            return szErr;
        objects.push_back(p);
    }
    // Put fills a chunk from its last free entry down and walks start at entry 0, so the last
    // object put comes first. Putting in reverse restores the stream's order: for A, B, C it puts
    // C, B, A, and a walk meets A, B, C again. Null references are dropped here.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if (*it)
            Put(*it, (*it)->m_enumFlags);
    return nullptr;
}

// Reads streams older than version 12. The stored slot layout only tells how many slot records
// follow; each object's place comes from InsertObject, not from the record it was read in.
const char* CMap::PersistOld(TAV::IPersistStream* pStream)
{
    int32_t aIgnored[3] = {}, nColumns = 0, nRows = 0;
    for (int32_t& n : aIgnored)
        if (const char* szErr = pStream->Persist(n))
            return szErr;
    if (const char* szErr = pStream->Persist(nColumns))
        return szErr;
    if (const char* szErr = pStream->Persist(nRows))
        return szErr;
    if (nColumns < 0 || nRows < 0 || nColumns > kMaxOldSlots || nRows > kMaxOldSlots)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "map of %d x %d slots", nColumns, nRows);
    SetBounds(m_size);
    // Each record goes through a temporary slot, from which only live objects enter the map. The
    // temporary chunks are returned on failure too, and without touching the objects, which by
    // then belong to the map's own slots.
    auto readSlot = [&]() -> const char* {
        CMapSlot temp;
        const char* szErr = temp.Persist(pStream);
        temp.ForEachObject([&](GameObject* p) {
            if (p->IsLive())
                InsertObject(p);
        });
        temp.ReturnChunks();
        return szErr;
    };
    // One record per grid slot plus one, and a further one from version 9: a 64 x 64 grid has 4097
    // records before version 9 and 4098 from it on.
    const int32_t nSlots = nColumns * nRows + 1 + (pStream->m_uVersion >= 9 ? 1 : 0);
    for (int32_t i = 0; i < nSlots; ++i)
        if (const char* szErr = readSlot())
            return szErr;
    if (pStream->m_uVersion >= 9)
        return nullptr;
    // Before version 9 a counted list follows the slots. The integer after each reference is
    // unused but must be read to reach the next one.
    int32_t nCount = 0;
    if (const char* szErr = pStream->Persist(nCount))
        return szErr;
    if (nCount < 0)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "map object count %d", nCount);
    for (int32_t i = 0; i < nCount; ++i) {
        GameObject* p = nullptr;
        int32_t nIgnored = 0;
        if (const char* szErr = g_pfnPersistGameObjectRef(pStream, p))
            return szErr;
        if (const char* szErr = pStream->Persist(nIgnored))
            return szErr;
        if (p)
            InsertObject(p);
    }
    return nullptr;
}

const char* CMap::Persist(TAV::IPersistStream* pStream)
{
    // The size is read into a copy, so a rejected size leaves m_size unchanged.
    TAV::Point size = m_size;
    if (const char* szErr = pStream->Persist(size.x))
        return szErr;
    if (const char* szErr = pStream->Persist(size.y))
        return szErr;
    if (const char* szErr = pStream->Persist(size.z))
        return szErr;
    if (pStream->IsWriting()) {
        std::vector<CMapSlot*> slots;
        for (CMapSlot& slot : m_Slots)
            slots.push_back(&slot);
        slots.push_back(&m_outsideSlot);
        slots.push_back(&m_noPosSlot);
        for (CMapSlot* pSlot : slots) {
            for (uint32_t n = pSlot->m_pHead; n; n = GetMapChunk(n)->m_next) {
                const CMapSlot::Chunk* c = GetMapChunk(n);
                if (!(c->m_or & efLive))
                    continue;
                for (int i = 0; i < 7; ++i) {
                    // Empty entries have flags of 0, so this test skips them as well as objects
                    // that are not live, before the offset is turned into a pointer.
                    if (!(c->m_flags[i] & efLive))
                        continue;
                    GameObject* p = ObjectAtPoolOffset(c->m_objects[i]);
                    if (const char* szErr = g_pfnPersistGameObjectRef(pStream, p))
                        return szErr;
                }
            }
        }
        // No count is written; the null reference ends the list, and the reading loop below stops
        // at it.
        GameObject* pNull = nullptr;
        return g_pfnPersistGameObjectRef(pStream, pNull);
    }
    if (size.x < 0 || size.y < 0 || size.x > kMaxMapSize || size.y > kMaxMapSize)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "map size %d x %d", size.x, size.y);
    m_size = size;
    const MapReadScope reading;
    const char* szErr = nullptr;
    if (pStream->m_uVersion >= 12) {
        SetBounds(m_size);
        for (;;) {
            GameObject* p = nullptr;
            // The error is assigned before the null test, so the end of the list leaves szErr null
            // and reports success.
            if ((szErr = g_pfnPersistGameObjectRef(pStream, p)) != nullptr || !p)
                break;
            InsertObject(p);
        }
    } else {
        szErr = PersistOld(pStream);
    }
    // Both dirty boxes cover the whole map after a read, even a failed one, replacing whatever the
    // insertions added to them.
    m_minimapDirty = m_billboardDirty = TAV::Box({0, 0, TAV::nInvalidZ}, {m_size.x, m_size.y, m_size.z});
    return szErr;
}

}  // namespace ORB
