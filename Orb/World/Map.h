// The realm's map: the spatial index of game objects in 4800-unit slots of 64-byte chunks, its queries, garbage lists and dirty boxes.
#pragma once

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crStats.h"
#include "Orb/World/GameObject_Core.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ORB {

struct GameObject;

constexpr int32_t kMapSlotSize = 4800;
constexpr uint32_t kMapTag = TAV::ClassTag("_map");

// Result of a visit: 2 stops the query at once, anything else goes on.
enum EEnumerationStatus : int32_t {
    esContinue = 1,
    esStop = 2,
};

using MapCallback = std::function<EEnumerationStatus(GameObject*)>;
using MapObjectList = std::vector<GameObject*>;

// The callback object of the Enum* queries.
class IMapEnum {
public:
    virtual ~IMapEnum() = default;
    virtual EEnumerationStatus Visit(GameObject* pObject) = 0;
    // Bits every reported object carries; the live bit is always added.
    virtual uint32_t GetRequiredMask() { return 1; }
    // At least one of these bits; 0 means the live bit.
    virtual uint32_t GetAnyOfMask() { return 0xFFFFFFFF; }
};

// Areas ignore z. A box holds min <= p < max; a circle holds distance <= radius; a capsule holds
// distance to its segment <= radius.
//
// Every query takes a required mask R and an any-of mask A: objects whose enum-flag copy has all
// of R | 1 and one of A (1 when 0). Results are row-major over the slots, the outside slot last;
// within a slot newest first. Callbacks must not change the map while the query runs.
class IMap : public TAV::IPersistent {
public:
    virtual void SetBounds(const TAV::Point& size) = 0;
    virtual TAV::Point GetSize() const = 0;

    virtual void ForEachInCapsule(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, const MapCallback& fn,
                                  uint32_t uRequired, uint32_t uAnyOf) = 0;
    virtual void ForEachInCircle(const TAV::Point& centre, int32_t nRadius, const MapCallback& fn, uint32_t uRequired,
                                 uint32_t uAnyOf) = 0;
    virtual void ForEachInBox(const TAV::Box& box, const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf) = 0;
    // Every positioned object (grid slots, then the outside slot).
    virtual void ForEach(const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf) = 0;
    virtual void ForEachWithoutPos(const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf) = 0;
    virtual void ForEachOutsideInBox(const TAV::Box& box, const MapCallback& fn, uint32_t uRequired,
                                     uint32_t uAnyOf) = 0;
    virtual void ForEachOutside(const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf) = 0;

    virtual void EnumCapsule(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, IMapEnum& e) = 0;
    virtual void EnumCircle(const TAV::Point& centre, int32_t nRadius, IMapEnum& e) = 0;
    virtual void EnumBox(const TAV::Box& box, IMapEnum& e) = 0;
    virtual void EnumAll(IMapEnum& e) = 0;
    virtual void EnumWithoutPos(IMapEnum& e) = 0;
    virtual void EnumOutsideInBox(const TAV::Box& box, IMapEnum& e) = 0;
    virtual void EnumOutside(IMapEnum& e) = 0;

    // Lists are appended to, not cleared. Arrays need a capacity of at least 1; the count stored
    // is returned.
    virtual void CollectCapsule(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, MapObjectList& out,
                                uint32_t uRequired, uint32_t uAnyOf) = 0;
    virtual void CollectCircle(const TAV::Point& centre, int32_t nRadius, MapObjectList& out, uint32_t uRequired,
                               uint32_t uAnyOf) = 0;
    virtual int32_t CollectBoxArray(const TAV::Box& box, GameObject** pArray, int32_t nCapacity, uint32_t uRequired,
                                    uint32_t uAnyOf) = 0;
    virtual void CollectBox(const TAV::Box& box, MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf) = 0;
    virtual void CollectAll(MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf) = 0;
    virtual void CollectWithoutPos(MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf) = 0;
    virtual int32_t CollectOutsideArray(GameObject** pArray, int32_t nCapacity, uint32_t uRequired,
                                        uint32_t uAnyOf) = 0;
    virtual void CollectOutside(MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf) = 0;

    // Called before the object stores ptNew as its position.
    virtual void MoveObject(GameObject* pObject, const TAV::Point& ptNew) = 0;
    virtual void InsertObject(GameObject* pObject) = 0;
    virtual void RemoveObject(GameObject* pObject) = 0;
    // Called when the object's enum flags change to uFlags.
    virtual void UpdateObjectFlags(GameObject* pObject, uint32_t uFlags) = 0;
    // The object is freed at the fourth FlushGarbage from now.
    virtual void AddGarbage(GameObject* pObject) = 0;
    virtual void FlushGarbage() = 0;
    // False (out untouched) when the box is empty; else copies it out and empties it.
    virtual bool TakeMinimapDirtyBox(TAV::Box& out) = 0;
    virtual void AddMinimapDirtyPoint(const TAV::Point& pt) = 0;
    virtual bool TakeBillboardDirtyBox(TAV::Box& out) = 0;
    virtual void AddBillboardDirtyPoint(const TAV::Point& pt) = 0;
};

// Chunks live in one process-wide pool that grows by whole blocks when it runs dry; a chunk is
// named by a 32-bit number (0 = none). Each object records its entry (GameObject::m_mapEntry) and
// the number of the slot that took it in (GameObject::m_mapSlot), and the pool records each
// chunk's predecessor, so removal and flag updates find their entry without a search and unlink
// an emptied chunk at once. A removed object keeps its last record: a record is only trusted where
// it names the slot asked and its entry still holds the object.
class alignas(32) CMapSlot {
public:
    // Sixteen 32-bit words: next chunk, OR of the flag copies, seven objects as offsets into the
    // engine object pool (0 = empty), seven flag copies (0 = empty entry).
    struct alignas(64) Chunk {
        uint32_t m_next;
        uint32_t m_or;
        uint32_t m_objects[7];
        uint32_t m_flags[7];
    };
    static_assert(sizeof(Chunk) == 64);

    CMapSlot();
    ~CMapSlot();
    // Objects name their slot by its number: a slot never moves or copies.
    CMapSlot(const CMapSlot&) = delete;
    CMapSlot& operator=(const CMapSlot&) = delete;

    uint32_t m_pHead = 0;
    uint32_t m_flags = 0;
    int32_t m_freeCount = 0;  // free entries 0 .. m_freeCount - 1 of the head chunk
    int32_t m_holes = 0;      // empty entries outside that run
    int32_t m_nChunks = 0;
    uint32_t m_headOr = 0;  // the head chunk's OR, so that putting an object only writes the chunk

    // The GameObject::m_mapEntry of an entry.
    static uint32_t EntryRef(uint32_t uChunk, int nEntry) { return uChunk * 8 + uint32_t(nEntry); }

    void Put(GameObject* pObject, uint32_t uFlags);
    // False when the slot does not hold the object.
    bool Remove(GameObject* pObject);
    // The same for the record the object had before it was put elsewhere (a move between slots).
    bool Remove(GameObject* pObject, uint32_t uEntry, uint32_t uSlot);
    bool UpdateFlags(GameObject* pObject, uint32_t uFlags);
    void Compact();
    // Walks the chunks (m_nChunks keeps the same count).
    int32_t ChunkCount() const;
    // Calls fn for every held object, in chunk order then entries 0..6.
    void ForEachObject(const std::function<void(GameObject*)>& fn) const;
    // Appends every held object to out, in ForEachObject's order, and returns every chunk: the
    // caller frees the objects.
    void TakeObjects(std::vector<GameObject*>& out);
    // Returns every chunk without touching the objects.
    void ReturnChunks();
    // Old streams: a 32-bit count and that many object references.
    const char* Persist(TAV::IPersistStream* pStream);

private:
    // Per flag bit, the number of chunks whose OR carries it, so that a bit leaving a chunk
    // updates m_flags without walking the slot; kept while the slot holds them (ChunkOrChanged) in
    // a shared table, named here by a number (0 = none), so that a slot is 32 bytes, two to a
    // cache line.
    uint32_t m_uCounts = 0;
    uint32_t m_uId;  // the slot's number, unique among all slots, never 0
    bool Counted() const { return m_uCounts != 0; }
    uint32_t* Counts() const;
    void DropCounts();

    // Put when the head chunk is full.
    void PutInNewHead(GameObject* pObject, uint32_t uFlags);
    // Put when the head chunk lacks one of the flag bits and the slot keeps counts.
    void PutSlow(GameObject* pObject, uint32_t uFlags);

    // The chunk holding the object at uEntry when the record names this slot; else null.
    Chunk* HeldChunk(const GameObject* pObject, uint32_t uEntry, uint32_t uSlot) const;
    void Unlink(uint32_t uChunk);
    // uElsewhere: bits another chunk of the slot is known to carry (a loss of those changes
    // nothing).
    void ChunkOrChanged(uint32_t uOld, uint32_t uNew, uint32_t uElsewhere);
    void CountBits(uint32_t uOr, int32_t nDelta);
    int32_t CompactionLimit() const;
};

namespace Detail {
// The chunk pool's first block, kept beside the pool so chunk lookups inline.
extern CMapSlot::Chunk* g_pFirstMapChunks;
extern uint32_t g_uFirstMapChunkCount;
CMapSlot::Chunk* GetGrownMapChunk(uint32_t uChunk);
}  // namespace Detail

// The chunk of a number; null for 0.
inline CMapSlot::Chunk* GetMapChunk(uint32_t uChunk)
{
    if (uChunk - 1 < Detail::g_uFirstMapChunkCount) [[likely]]
        return &Detail::g_pFirstMapChunks[uChunk - 1];
    return uChunk ? Detail::GetGrownMapChunk(uChunk) : nullptr;
}

// The chunk pool's counters for reports and tests.
struct MapChunkPoolStats {
    int32_t m_nInUse = 0;
    int32_t m_nCapacity = 0;
    int32_t m_nMaxUsed = 0;
    int32_t m_nTaken = 0;
    int32_t m_nCompacted = 0;
};
MapChunkPoolStats GetMapChunkPoolStats();
// Shut-down: frees the pool; the next SetBounds creates it anew.
void DestroyMapChunkPool();

class CMap : public IMap, public TAV::StatsSender {
public:
    CMap();
    explicit CMap(const TAV::Point& size);
    ~CMap() override;

    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return kMapTag; }

    void SetBounds(const TAV::Point& size) override;
    TAV::Point GetSize() const override { return m_size; }

    void ForEachInCapsule(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, const MapCallback& fn,
                          uint32_t uRequired, uint32_t uAnyOf) override;
    void ForEachInCircle(const TAV::Point& centre, int32_t nRadius, const MapCallback& fn, uint32_t uRequired,
                         uint32_t uAnyOf) override;
    void ForEachInBox(const TAV::Box& box, const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf) override;
    void ForEach(const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf) override;
    void ForEachWithoutPos(const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf) override;
    void ForEachOutsideInBox(const TAV::Box& box, const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf) override;
    void ForEachOutside(const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf) override;
    void EnumCapsule(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, IMapEnum& e) override;
    void EnumCircle(const TAV::Point& centre, int32_t nRadius, IMapEnum& e) override;
    void EnumBox(const TAV::Box& box, IMapEnum& e) override;
    void EnumAll(IMapEnum& e) override;
    void EnumWithoutPos(IMapEnum& e) override;
    void EnumOutsideInBox(const TAV::Box& box, IMapEnum& e) override;
    void EnumOutside(IMapEnum& e) override;
    void CollectCapsule(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, MapObjectList& out,
                        uint32_t uRequired, uint32_t uAnyOf) override;
    void CollectCircle(const TAV::Point& centre, int32_t nRadius, MapObjectList& out, uint32_t uRequired,
                       uint32_t uAnyOf) override;
    int32_t CollectBoxArray(const TAV::Box& box, GameObject** pArray, int32_t nCapacity, uint32_t uRequired,
                            uint32_t uAnyOf) override;
    void CollectBox(const TAV::Box& box, MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf) override;
    void CollectAll(MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf) override;
    void CollectWithoutPos(MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf) override;
    int32_t CollectOutsideArray(GameObject** pArray, int32_t nCapacity, uint32_t uRequired, uint32_t uAnyOf) override;
    void CollectOutside(MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf) override;

    void MoveObject(GameObject* pObject, const TAV::Point& ptNew) override;
    void InsertObject(GameObject* pObject) override;
    void RemoveObject(GameObject* pObject) override;
    void UpdateObjectFlags(GameObject* pObject, uint32_t uFlags) override;
    void AddGarbage(GameObject* pObject) override;
    void FlushGarbage() override;
    bool TakeMinimapDirtyBox(TAV::Box& out) override;
    void AddMinimapDirtyPoint(const TAV::Point& pt) override;
    bool TakeBillboardDirtyBox(TAV::Box& out) override;
    void AddBillboardDirtyPoint(const TAV::Point& pt) override;

    uint32_t Report(float fElapsed, uint32_t uUnused, int32_t nLevel, char* szBuffer, uint32_t uSize) override;

    // Frees every object of the map and the garbage, keeping the bounds' memory released.
    void Clear();
    CMapSlot* GetSlot(const TAV::Point& pt)
    {
        // The offsets from the box's corner, in 32 bits: a point left of or above the box wraps
        // to a large offset, so one unsigned test per axis tells a grid slot.
        const uint32_t dx = uint32_t(pt.x) - uint32_t(m_gridBox.min.x);
        const uint32_t dy = uint32_t(pt.y) - uint32_t(m_gridBox.min.y);
        if (dx < m_uGridWidth && dy < m_uGridHeight) [[likely]]
            return SlotAt(int32_t(dx / uint32_t(kMapSlotSize)), int32_t(dy / uint32_t(kMapSlotSize)));
        // Outside the grid box, or no position; a box holding ptInvalidPos also comes here.
        if (pt == TAV::ptInvalidPos)
            return &m_noPosSlot;
        if (pt.x < m_gridBox.min.x || pt.y < m_gridBox.min.y || pt.x >= m_gridBox.max.x || pt.y >= m_gridBox.max.y)
            return &m_outsideSlot;
        return SlotAt(int32_t(dx / uint32_t(kMapSlotSize)), int32_t(dy / uint32_t(kMapSlotSize)));
    }
    // The usage report of the map's slots, garbage and chunk pool.
    std::string ReportUsage() const;

    int32_t m_slotsX = 0;
    int32_t m_slotsY = 0;
    TAV::Box m_gridBox;
    CMapSlot* SlotAt(int32_t nColumn, int32_t nRow) { return &m_Slots[size_t(nRow) * size_t(m_slotsX) + size_t(nColumn)]; }
    CMapSlot m_outsideSlot;
    CMapSlot m_noPosSlot;
    std::vector<GameObject*> m_garbageNew;
    std::vector<GameObject*> m_garbage[3];

private:
    template <class Visit>
    void WalkArea(int nKind, const TAV::Box& q, const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius,
                  uint32_t uRequired, uint32_t uAnyOf, Visit&& visit);
    template <class Visit>
    void WalkAll(uint32_t uRequired, uint32_t uAnyOf, Visit&& visit);
    template <class Visit>
    void WalkSlotOnly(CMapSlot& slot, const TAV::Box* pBox, uint32_t uRequired, uint32_t uAnyOf, Visit&& visit);
    bool GrowsDirtyBoxes(const GameObject* pObject);
    void InsertGrowingDirtyBoxes(GameObject* pObject);
    void UpdateDirty(GameObject* pObject);
    void GrowDirtyBoxes(const GameObject* pObject);
    const char* PersistOld(TAV::IPersistStream* pStream);

    TAV::Point m_size{0, 0, TAV::nInvalidZ};
    // The grid box's extents for GetSlot's test; 0 while the box could hold ptInvalidPos (a band
    // reaching the lowest coordinate), which then always takes GetSlot's full tests.
    uint32_t m_uGridWidth = 0;
    uint32_t m_uGridHeight = 0;
    std::vector<CMapSlot> m_Slots;
    TAV::Box m_minimapDirty;
    TAV::Box m_billboardDirty;
};

// Changes of the slots made by this thread, in any map: a query checks that its visitors make
// none. Per thread, because the renderer's tasks query a map while the game thread changes it
// (deleted objects wait in the garbage list and the chunk pool gives no memory back while the
// game runs, so such a walk stays on live memory); only a visitor changing the map under its own
// query is a fault.
inline thread_local uint32_t t_nMapEdits = 0;

// 32-bit arithmetic while radius and |dx| + |dy| are at most 46340, 64-bit otherwise. Inline: the
// circle queries test every object of the slots the circle cuts.
inline bool IsInCircle2D(const TAV::Point& centre, int32_t nRadius, const TAV::Point& pt)
{
    const int64_t dx = int64_t(pt.x) - centre.x, dy = int64_t(pt.y) - centre.y;
    const int64_t nManhattan = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
    if (nRadius <= 46340 && nManhattan <= 46340)
        return int32_t(dx * dx + dy * dy) <= nRadius * nRadius;
    return dx * dx + dy * dy <= int64_t(nRadius) * nRadius;
}

// Writes or reads one object reference of a map stream ('gobj' with the object the first time,
// 'esct' with its index later, 'inva' for none): ORB::PersistGameObjectRef; tests install
// doubles.
extern const char* (*g_pfnPersistGameObjectRef)(TAV::IPersistStream* pStream, GameObject*& pObject);

}  // namespace ORB

namespace ORB {
// Objects per class and private extension records per class over the current realm's map.
std::string ReportGameObjectStats();
}  // namespace ORB
