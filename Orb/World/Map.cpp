// The map's chunk pool, slots, insertion, removal, moves, flag updates, bounds, garbage lists and dirty boxes.
#include "Orb/World/Map.h"
#include "Orb/World/Map_Local.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/SurfaceCache.h"
#include "Tav/Core/crDebug.h"

#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ORB {

extern TAV::LogCategory g_LogEntity;

static LuaInt g_nMapSlotChunksMem("config.MapSlotChunksMem", nullptr, 10000, false);
static LuaInt g_nMapSlotsBand("config.MapSlotsBand", nullptr, 0, false);

namespace {

// Where a chunk is linked: the chunk before it in its slot (0 for the head).
struct ChunkLink {
    uint32_t m_prev = 0;
};

// Chunks come in blocks of N; chunk number k (from 1) is entry (k - 1) % N of block (k - 1) / N.
// Free chunks wait on a stack, handed out last in, first out: the chunk a slot takes is most
// likely one that was returned a moment ago and is still in the cache, where a queue would cycle
// through the whole pool. Chunks come out in address order until the first returns. No lock: the
// game thread owns the map.
struct ChunkPool {
    static constexpr size_t kTakeAhead = 4;
    static constexpr size_t kStackLineAhead = 16;  // stack entries in a cache line
    int32_t m_nBlockChunks = 0;
    std::vector<std::unique_ptr<CMapSlot::Chunk[]>> m_Blocks;
    std::vector<std::unique_ptr<ChunkLink[]>> m_Links;  // one array beside each block
    CMapSlot::Chunk* m_pFirst = nullptr;
    ChunkLink* m_pFirstLinks = nullptr;
    std::vector<uint32_t> m_Free;  // the next chunk to take last
    MapChunkPoolStats m_stats;
    bool m_bGrowLogged = false;

    bool Exists() const { return !m_Blocks.empty(); }
    int32_t Capacity() const { return int32_t(m_Blocks.size()) * m_nBlockChunks; }

    // Adds a block and stacks its chunks, the first on top. The chunk numbers an entry reference
    // can carry (number x 8 + entry in 32 bits) end at 2^29: a pool that large would take 32 GB.
    void AddBlock()
    {
        const uint32_t uFirst = uint32_t(Capacity()) + 1;
        assert(uint64_t(uFirst) + uint64_t(m_nBlockChunks) <= (uint64_t(1) << 29));
        m_Blocks.emplace_back(new CMapSlot::Chunk[size_t(m_nBlockChunks)]);
        m_Links.emplace_back(new ChunkLink[size_t(m_nBlockChunks)]);
        m_Free.reserve(size_t(Capacity()));
        for (int32_t i = m_nBlockChunks - 1; i >= 0; --i)
            m_Free.push_back(uFirst + uint32_t(i));
    }

    void Create()
    {
        m_nBlockChunks = std::max<int32_t>(1, int32_t(int64_t(g_nMapSlotChunksMem.m_nValue) * 1024 / 64));
        m_Blocks.clear();
        m_Links.clear();
        m_Free.clear();
        AddBlock();
        m_pFirst = m_Blocks[0].get();
        m_pFirstLinks = m_Links[0].get();
        Detail::g_pFirstMapChunks = m_pFirst;
        Detail::g_uFirstMapChunkCount = uint32_t(m_nBlockChunks);
        m_stats = {};
    }

    // Running dry must not drop an object, so the pool grows by one more block.
    [[gnu::noinline]] void Grow()
    {
        if (!m_bGrowLogged) {
            g_LogEntity.Printf("MapSlot::Chunk pool exhausted (%d chunks), growing", Capacity());
            m_bGrowLogged = true;
        }
        AddBlock();
    }

    CMapSlot::Chunk* Get(uint32_t n)
    {
        const uint32_t k = n - 1;
        // Growth blocks are rare; the first block is reached without a division.
        if (k < uint32_t(m_nBlockChunks))
            return &m_pFirst[k];
        return &m_Blocks[k / uint32_t(m_nBlockChunks)][k % uint32_t(m_nBlockChunks)];
    }

    ChunkLink& Link(uint32_t n)
    {
        const uint32_t k = n - 1;
        if (k < uint32_t(m_nBlockChunks))
            return m_pFirstLinks[k];
        return m_Links[k / uint32_t(m_nBlockChunks)][k % uint32_t(m_nBlockChunks)];
    }

    // Inline: a new head chunk every seventh insertion is a large part of what inserting costs.
    // The chunk comes zeroed, its address in pChunk.
    [[gnu::always_inline]] uint32_t Take(CMapSlot::Chunk*& pChunk)
    {
        if (m_Free.empty()) [[unlikely]]
            Grow();
        const uint32_t n = m_Free.back();
        m_Free.pop_back();
        // A chunk is taken every seven insertions into a slot; the one taken a few times from now
        // is fetched for writing now. A new head is written whole, and a store that misses holds
        // up every store behind it.
        if (m_Free.size() >= kTakeAhead) {
            const uint32_t uAhead = m_Free[m_Free.size() - kTakeAhead];
            __builtin_prefetch(Get(uAhead), 1);
            __builtin_prefetch(&Link(uAhead), 1);
        }
        // The stack itself was last written when the chunks came back, long ago: its next line
        // down is fetched a line early, or the look-ahead above waits for it.
        if (m_Free.size() >= kTakeAhead + kStackLineAhead)
            __builtin_prefetch(&m_Free[m_Free.size() - kTakeAhead - kStackLineAhead]);
        ++m_stats.m_nInUse;
        ++m_stats.m_nTaken;
        if (m_stats.m_nInUse > m_stats.m_nMaxUsed)
            m_stats.m_nMaxUsed = m_stats.m_nInUse;
        pChunk = Get(n);
        std::memset(static_cast<void*>(pChunk), 0, sizeof(CMapSlot::Chunk));
        return n;
    }

    uint32_t Take()
    {
        CMapSlot::Chunk* pChunk;
        return Take(pChunk);
    }

    void Return(uint32_t n)
    {
        m_Free.push_back(n);
        --m_stats.m_nInUse;
    }
};

ChunkPool g_ChunkPool;

// The per-bit chunk counts of the slots that keep them (entry 0 unused), and the free entries.
struct BitCountTable {
    std::vector<std::array<uint32_t, 32>> m_Counts = std::vector<std::array<uint32_t, 32>>(1);
    std::vector<uint32_t> m_Free;
};
BitCountTable g_BitCounts;
// Atomic, so that numbers stay unique whichever thread lays out a map.
std::atomic<uint32_t> g_uLastSlotId{0};

// Written out: seven ORs without a loop counter, in a tree rather than one chain.
uint32_t RecomputeOr(const CMapSlot::Chunk* c)
{
    const uint32_t* f = c->m_flags;
    return ((f[0] | f[1]) | (f[2] | f[3])) | ((f[4] | f[5]) | f[6]);
}

}  // namespace

namespace Detail {
CMapSlot::Chunk* g_pFirstMapChunks = nullptr;
uint32_t g_uFirstMapChunkCount = 0;

CMapSlot::Chunk* GetGrownMapChunk(uint32_t uChunk)
{
    return g_ChunkPool.Get(uChunk);
}
}  // namespace Detail

MapChunkPoolStats GetMapChunkPoolStats()
{
    MapChunkPoolStats s = g_ChunkPool.m_stats;
    s.m_nCapacity = g_ChunkPool.Capacity();
    return s;
}

void DestroyMapChunkPool()
{
    g_ChunkPool.m_Blocks.clear();
    g_ChunkPool.m_Links.clear();
    g_ChunkPool.m_pFirst = nullptr;
    g_ChunkPool.m_pFirstLinks = nullptr;
    Detail::g_pFirstMapChunks = nullptr;
    Detail::g_uFirstMapChunkCount = 0;
    g_ChunkPool.m_Free.clear();
    g_ChunkPool.m_nBlockChunks = 0;
    g_ChunkPool.m_bGrowLogged = false;
}

CMapSlot::CMapSlot()
{
    // Numbers run out after four billion slots, long after the first ones are gone.
    m_uId = g_uLastSlotId.fetch_add(1, std::memory_order_relaxed) + 1;
    if (m_uId == 0)
        m_uId = g_uLastSlotId.fetch_add(1, std::memory_order_relaxed) + 1;
}

CMapSlot::~CMapSlot()
{
    DropCounts();
}

uint32_t* CMapSlot::Counts() const
{
    return g_BitCounts.m_Counts[m_uCounts].data();
}

void CMapSlot::DropCounts()
{
    if (m_uCounts)
        g_BitCounts.m_Free.push_back(m_uCounts);
    m_uCounts = 0;
}

void CMapSlot::CountBits(uint32_t uOr, int32_t nDelta)
{
    uint32_t* pCounts = Counts();
    for (uint32_t u = uOr; u; u &= u - 1)
        pCounts[std::countr_zero(u)] += uint32_t(nDelta);
}

// Keeps m_flags the exact OR of the chunks' ORs after one chunk's OR went from uOld to uNew (an
// unlinked chunk goes to 0, a new one comes from 0). Gains are ORed in; the first loss of a bit
// no other known chunk carries counts the chunks' bits, and from then until the slot empties the
// counts are kept, so a loss never walks the slot again. A slot that only gains (a map being
// filled) never counts, nor does one that loses only bits its head also carries (emptying a slot
// oldest first): the walk chases a cold chunk per link.
void CMapSlot::ChunkOrChanged(uint32_t uOld, uint32_t uNew, uint32_t uElsewhere)
{
    const uint32_t uGained = uNew & ~uOld, uLost = uOld & ~uNew;
    m_flags |= uGained;
    if (Counted()) {
        CountBits(uGained, 1);
        uint32_t* pCounts = Counts();
        for (uint32_t u = uLost; u; u &= u - 1) {
            const int nBit = std::countr_zero(u);
            if (--pCounts[nBit] == 0)
                m_flags &= ~(1u << nBit);
        }
        return;
    }
    if (!(uLost & ~uElsewhere))
        return;
    if (!m_pHead) {
        m_flags = 0;
        return;
    }
    if (g_BitCounts.m_Free.empty()) {
        m_uCounts = uint32_t(g_BitCounts.m_Counts.size());
        g_BitCounts.m_Counts.emplace_back();
    } else {
        m_uCounts = g_BitCounts.m_Free.back();
        g_BitCounts.m_Free.pop_back();
    }
    g_BitCounts.m_Counts[m_uCounts] = {};
    m_flags = 0;
    for (uint32_t n = m_pHead; n; n = GetMapChunk(n)->m_next) {
        CountBits(GetMapChunk(n)->m_or, 1);
        m_flags |= GetMapChunk(n)->m_or;
    }
}

// The chunk is written through the pointer Take hands back: looking the number up again would
// branch on the pool's blocks once more.
void CMapSlot::PutInNewHead(GameObject* pObject, uint32_t uFlags)
{
    Chunk* c;
    const uint32_t n = g_ChunkPool.Take(c);
    c->m_next = m_pHead;
    c->m_or = uFlags;
    c->m_objects[6] = ObjectPoolOffset(pObject);
    c->m_flags[6] = uFlags;
    g_ChunkPool.Link(n).m_prev = 0;
    if (m_pHead)
        g_ChunkPool.Link(m_pHead).m_prev = n;
    m_pHead = n;
    ++m_nChunks;
    m_headOr = uFlags;
    m_freeCount = 6;
    if (Counted())
        ChunkOrChanged(0, uFlags, 0);
    else
        m_flags |= uFlags;
    pObject->m_mapEntry = EntryRef(n, 6);
    pObject->m_mapSlot = m_uId;
}

void CMapSlot::PutSlow(GameObject* pObject, uint32_t uFlags)
{
    const int nEntry = m_freeCount - 1;
    Chunk* c = GetMapChunk(m_pHead);
    c->m_objects[nEntry] = ObjectPoolOffset(pObject);
    c->m_flags[nEntry] = uFlags;
    ChunkOrChanged(m_headOr, m_headOr | uFlags, 0);
    m_headOr |= uFlags;
    c->m_or = m_headOr;
    m_freeCount = nEntry;
    pObject->m_mapEntry = EntryRef(m_pHead, nEntry);
    pObject->m_mapSlot = m_uId;
}

// Slot numbers are unique, so a record naming this slot whose entry holds the object is this
// slot's entry: an entry of another slot, or of a chunk back in the pool, carries another number.
// Inline: it starts every removal. A number in the pool's first block, the common case, needs no
// test against the pool's capacity, which multiplies the block count out.
inline CMapSlot::Chunk* CMapSlot::HeldChunk(const GameObject* pObject, uint32_t uEntry, uint32_t uSlot) const
{
    const uint32_t n = uEntry / 8, i = uEntry % 8;
    if (uSlot != m_uId || i >= 7) [[unlikely]]
        return nullptr;
    if (n - 1 >= Detail::g_uFirstMapChunkCount && n - 1 >= uint32_t(g_ChunkPool.Capacity())) [[unlikely]]
        return nullptr;
    Chunk* c = GetMapChunk(n);
    // pObject is never null: no test for it.
    return c->m_objects[i] == uint32_t(reinterpret_cast<const char*>(pObject) - g_pObjectPoolBase) && c->m_flags[i] ? c
                                                                                                               : nullptr;
}

void CMapSlot::Unlink(uint32_t uChunk)
{
    const uint32_t uPrev = g_ChunkPool.Link(uChunk).m_prev, uNext = GetMapChunk(uChunk)->m_next;
    if (uPrev)
        GetMapChunk(uPrev)->m_next = uNext;
    else
        m_pHead = uNext;
    if (uNext)
        g_ChunkPool.Link(uNext).m_prev = uPrev;
    --m_nChunks;
}

// More than seven empty entries start a compaction. A large slot waits until a quarter of its
// entries are empty: compaction rewrites every entry it walks past, and emptying a slot entry by
// entry must stay linear in its objects. The order of the objects is the same either way.
int32_t CMapSlot::CompactionLimit() const
{
    return std::max(7, m_nChunks * 7 / 4);
}

bool CMapSlot::Remove(GameObject* pObject)
{
    return Remove(pObject, pObject->m_mapEntry, pObject->m_mapSlot);
}

bool CMapSlot::Remove(GameObject* pObject, uint32_t uEntry, uint32_t uSlot)
{
    Chunk* c = HeldChunk(pObject, uEntry, uSlot);
    if (!c)
        return false;
    const uint32_t n = uEntry / 8;
    const uint32_t uNext = c->m_next;
    // The object's record stays: a record is trusted only where its entry holds the object, and
    // clearing it would write to every removed object's cold line.
    c->m_objects[uEntry % 8] = 0;
    c->m_flags[uEntry % 8] = 0;
    const uint32_t uOldOr = c->m_or, uNewOr = RecomputeOr(c);
    uint32_t uLooked;
    if (uNewOr == 0) {
        const bool bHead = n == m_pHead;
        uLooked = c->m_next;
        Unlink(n);
        g_ChunkPool.Return(n);
        if (!m_pHead)
            DropCounts();
        if (bHead) {
            m_holes += m_freeCount - 6;
            m_freeCount = 0;
            m_headOr = m_pHead ? GetMapChunk(m_pHead)->m_or : 0;
        } else {
            m_holes -= 6;
        }
    } else {
        ++m_holes;
        c->m_or = uNewOr;
        if (n == m_pHead)
            m_headOr = uNewOr;
        uLooked = n;
    }
    if (uNewOr != uOldOr) {
        // The head is another chunk unless it is the one that changed. Before the slot is
        // counted, the chunks beside this one are asked too: emptying a slot oldest first takes
        // a bit from its last chunk that the chunk before it most likely still carries.
        uint32_t uElsewhere = n != m_pHead ? m_headOr : 0;
        if (!Counted() && (uOldOr & ~uNewOr & ~uElsewhere)) {
            // The link is read only here: the common removal touches no more than the chunk.
            // An unlinked chunk's link still names the chunk that was before it.
            const uint32_t uPrev = g_ChunkPool.Link(n).m_prev;
            if (uPrev)
                uElsewhere |= GetMapChunk(uPrev)->m_or;
            if (uNext)
                uElsewhere |= GetMapChunk(uNext)->m_or;
        }
        ChunkOrChanged(uOldOr, uNewOr, uElsewhere);
    }
    if (m_freeCount + m_holes > CompactionLimit()) {
        Compact();
    } else if (uLooked && uLooked == m_pHead) {
        const Chunk* h = GetMapChunk(m_pHead);
        int nRun = m_freeCount;
        while (nRun < 7 && h->m_flags[nRun] == 0)
            ++nRun;
        m_holes = m_freeCount + m_holes - nRun;
        m_freeCount = nRun;
    }
    return true;
}

void CMapSlot::Compact()
{
    ++g_ChunkPool.m_stats.m_nCompacted;
    int32_t nEmpty = m_freeCount + m_holes;
    const int s = nEmpty % 7;
    const uint32_t uFirst = g_ChunkPool.Take();
    g_ChunkPool.Link(uFirst) = {0};
    uint32_t uOut = uFirst;
    int32_t nOutChunks = 1;
    int nOut = s;
    uint32_t n = m_pHead;
    while (n && nEmpty > 0) {
        Chunk* c = GetMapChunk(n);
        // The objects of the next chunk are fetched for writing while this one is copied: each
        // copied object's record is rewritten, and its line is most likely cold.
        if (c->m_next) {
            const Chunk* pNext = GetMapChunk(c->m_next);
            for (int i = 0; i < 7; ++i)
                __builtin_prefetch(g_pObjectPoolBase + pNext->m_objects[i] + offsetof(GameObject, m_mapEntry), 1);
        }
        for (int i = 0; i < 7; ++i) {
            if (c->m_flags[i] == 0) {
                --nEmpty;
                continue;
            }
            if (nOut == 7) {
                const uint32_t uNext = g_ChunkPool.Take();
                GetMapChunk(uOut)->m_next = uNext;
                g_ChunkPool.Link(uNext) = {uOut};
                if (Counted())
                    CountBits(GetMapChunk(uOut)->m_or, 1);
                uOut = uNext;
                ++nOutChunks;
                nOut = 0;
            }
            Chunk* o = GetMapChunk(uOut);
            o->m_objects[nOut] = c->m_objects[i];
            o->m_flags[nOut] = c->m_flags[i];
            o->m_or |= c->m_flags[i];
            // A store, not a test first: the objects are cold, and a load would wait for each.
            ObjectAtPoolOffset(c->m_objects[i])->m_mapEntry = EntryRef(uOut, nOut);
            ++nOut;
        }
        const uint32_t uNext = c->m_next;
        if (Counted())
            CountBits(c->m_or, -1);
        g_ChunkPool.Return(n);
        --m_nChunks;
        n = uNext;
    }
    if (Counted())
        CountBits(GetMapChunk(uOut)->m_or, 1);
    GetMapChunk(uOut)->m_next = n;
    if (n)
        g_ChunkPool.Link(n).m_prev = uOut;
    m_pHead = uFirst;
    m_headOr = GetMapChunk(uFirst)->m_or;
    m_nChunks += nOutChunks;
    m_freeCount = s;
    m_holes = 0;
}

bool CMapSlot::UpdateFlags(GameObject* pObject, uint32_t uFlags)
{
    Chunk* c = HeldChunk(pObject, pObject->m_mapEntry, pObject->m_mapSlot);
    if (!c)
        return false;
    const int i = int(pObject->m_mapEntry % 8);
    const uint32_t uOld = c->m_flags[i], uOldOr = c->m_or;
    c->m_flags[i] = uFlags;
    c->m_or = (uOld & ~uFlags) ? RecomputeOr(c) : uOldOr | uFlags;
    const bool bHead = pObject->m_mapEntry / 8 == m_pHead;
    if (c->m_or != uOldOr)
        ChunkOrChanged(uOldOr, c->m_or, bHead ? 0 : m_headOr);
    if (bHead)
        m_headOr = c->m_or;
    return true;
}

int32_t CMapSlot::ChunkCount() const
{
    int32_t k = 0;
    for (uint32_t n = m_pHead; n; n = GetMapChunk(n)->m_next)
        ++k;
    return k;
}

void CMapSlot::ForEachObject(const std::function<void(GameObject*)>& fn) const
{
    for (uint32_t n = m_pHead; n; n = GetMapChunk(n)->m_next) {
        const Chunk* c = GetMapChunk(n);
        for (int i = 0; i < 7; ++i)
            if (c->m_flags[i])
                fn(ObjectAtPoolOffset(c->m_objects[i]));
    }
}

void CMapSlot::TakeObjects(std::vector<GameObject*>& out)
{
    for (uint32_t n = m_pHead; n; n = GetMapChunk(n)->m_next) {
        const Chunk* c = GetMapChunk(n);
        for (int i = 0; i < 7; ++i)
            if (c->m_flags[i])
                out.push_back(ObjectAtPoolOffset(c->m_objects[i]));
    }
    ReturnChunks();
}

void CMapSlot::ReturnChunks()
{
    for (uint32_t n = m_pHead; n;) {
        const uint32_t uNext = GetMapChunk(n)->m_next;
        g_ChunkPool.Return(n);
        n = uNext;
    }
    m_pHead = 0;
    m_flags = 0;
    m_freeCount = 0;
    m_holes = 0;
    m_nChunks = 0;
    m_headOr = 0;
    DropCounts();
}

CMap::CMap() : TAV::StatsSender(2500)
{
}

CMap::CMap(const TAV::Point& size) : TAV::StatsSender(2500)
{
    SetBounds(size);
}

CMap::~CMap()
{
    Clear();
}

// Most objects grow neither box: the test stays inline and the growing goes out of line.
inline bool CMap::GrowsDirtyBoxes(const GameObject* pObject)
{
    return (pObject->m_enumFlags & (efVisibleOnMinimap | efHasBillboard)) || (pObject->m_classFlags & cfHasBillboard);
}

inline void CMap::UpdateDirty(GameObject* pObject)
{
    if (GrowsDirtyBoxes(pObject))
        GrowDirtyBoxes(pObject);
}

[[gnu::noinline]] void CMap::GrowDirtyBoxes(const GameObject* pObject)
{
    if ((pObject->m_enumFlags & efVisibleOnMinimap) && pObject->m_ptPos != TAV::ptInvalidPos)
        AddMinimapDirtyPoint(pObject->m_ptPos);
    if ((pObject->m_enumFlags & efHasBillboard) || (pObject->m_classFlags & cfHasBillboard))
        AddBillboardDirtyPoint(pObject->m_ptPos);
}

// The common insertion calls nothing but, at its end, the put's rare paths: it saves no registers.
void CMap::InsertObject(GameObject* pObject)
{
    ++t_nMapEdits;
    if (GrowsDirtyBoxes(pObject)) [[unlikely]]
        return InsertGrowingDirtyBoxes(pObject);
    GetSlot(pObject->m_ptPos)->Put(pObject, pObject->m_enumFlags);
}

[[gnu::noinline]] void CMap::InsertGrowingDirtyBoxes(GameObject* pObject)
{
    GetSlot(pObject->m_ptPos)->Put(pObject, pObject->m_enumFlags);
    GrowDirtyBoxes(pObject);
}

void CMap::RemoveObject(GameObject* pObject)
{
    ++t_nMapEdits;
    GetSlot(pObject->m_ptPos)->Remove(pObject);
    UpdateDirty(pObject);
}

void CMap::MoveObject(GameObject* pObject, const TAV::Point& ptNew)
{
    const TAV::Point& ptOld = pObject->m_ptPos;
    if (pObject->m_enumFlags & (efVisibleOnMinimap | efHasBillboard)) {
        for (const TAV::Point* pPt : {&ptOld, &ptNew}) {
            if (*pPt == TAV::ptInvalidPos)
                continue;
            if (pObject->m_enumFlags & efVisibleOnMinimap)
                AddMinimapDirtyPoint(*pPt);
            if (pObject->m_enumFlags & efHasBillboard)
                AddBillboardDirtyPoint(*pPt);
        }
    }
    CMapSlot* pOld = GetSlot(ptOld);
    CMapSlot* pNew = GetSlot(ptNew);
    if (pOld != pNew) {
        ++t_nMapEdits;
        const uint32_t uOldEntry = pObject->m_mapEntry, uOldSlot = pObject->m_mapSlot;
        pNew->Put(pObject, pObject->m_enumFlags);
        pOld->Remove(pObject, uOldEntry, uOldSlot);
    }
}

void CMap::UpdateObjectFlags(GameObject* pObject, uint32_t uFlags)
{
    ++t_nMapEdits;
    GetSlot(pObject->m_ptPos)->UpdateFlags(pObject, uFlags);
}

void CMap::AddGarbage(GameObject* pObject)
{
    m_garbageNew.push_back(pObject);
}

void CMap::FlushGarbage()
{
    std::vector<GameObject*> oldest;
    oldest.swap(m_garbage[0]);
    m_garbage[0].swap(m_garbage[1]);
    m_garbage[1].swap(m_garbage[2]);
    m_garbage[2].swap(m_garbageNew);
    for (GameObject* p : oldest)
        GameObject::FreeAndDelete(p);
}

namespace {
const TAV::Box kEmptyBox{{0, 0, TAV::nInvalidZ}, {0, 0, TAV::nInvalidZ}};

bool TakeBox(TAV::Box& box, TAV::Box& out)
{
    if (box.IsEmpty())
        return false;
    out = box;
    box = kEmptyBox;
    return true;
}
}  // namespace

bool CMap::TakeMinimapDirtyBox(TAV::Box& out)
{
    return TakeBox(m_minimapDirty, out);
}

void CMap::AddMinimapDirtyPoint(const TAV::Point& pt)
{
    m_minimapDirty.AddPoint(pt);
}

bool CMap::TakeBillboardDirtyBox(TAV::Box& out)
{
    return TakeBox(m_billboardDirty, out);
}

void CMap::AddBillboardDirtyPoint(const TAV::Point& pt)
{
    if (pt.x >= 0 && pt.y >= 0 && pt.x < m_size.x && pt.y < m_size.y)
        m_billboardDirty.AddPoint(pt);
}

void CMap::Clear()
{
    ++t_nMapEdits;
    if (SurfaceCache* pCache = GetRealmSurfaceCache())
        pCache->Clear();
    // Every chunk goes back before the first object is freed: freeing an object must not find it,
    // or any other, in a slot being walked. Each slot's first chunk is fetched while the one
    // before is walked.
    std::vector<GameObject*> objects;
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        if (i + 1 < m_Slots.size())
            __builtin_prefetch(GetMapChunk(m_Slots[i + 1].m_pHead));
        m_Slots[i].TakeObjects(objects);
    }
    m_outsideSlot.TakeObjects(objects);
    m_noPosSlot.TakeObjects(objects);
    // The objects lie all over the pool: each, and then its extension record, is fetched some
    // objects ahead of its freeing, so that freeing a world does not wait for every object in turn.
    constexpr size_t kAhead = 16, kExAhead = 8;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i + kAhead < objects.size()) {
            __builtin_prefetch(objects[i + kAhead]);
            __builtin_prefetch(reinterpret_cast<const char*>(objects[i + kAhead]) + 64);
            __builtin_prefetch(&objects[i + kAhead]->m_pEx);
        }
        if (i + kExAhead < objects.size())
            __builtin_prefetch(objects[i + kExAhead]->m_pEx);
        GameObject::FreeAndDelete(objects[i]);
    }
    std::vector<CMapSlot>().swap(m_Slots);
    for (int i = 0; i < 4; ++i)
        FlushGarbage();
    g_ChunkPool.m_stats.m_nTaken = 0;
    g_ChunkPool.m_stats.m_nCompacted = 0;
    GetEngineServices().WorldRenderer().DropPending();
}

void CMap::SetBounds(const TAV::Point& size)
{
    if (!g_ChunkPool.Exists())
        g_ChunkPool.Create();
    Clear();
    m_size = size;
    m_minimapDirty = m_billboardDirty = TAV::Box({0, 0, TAV::nInvalidZ}, {size.x, size.y, size.z});
    const int32_t nBand = g_nMapSlotsBand.m_nValue;
    const int64_t nBorder = nBand > 0 ? (int64_t(nBand) * 100 + kMapSlotSize - 1) / kMapSlotSize * kMapSlotSize : 0;
    if (nBorder / 100 != nBand)
        g_nMapSlotsBand.Set(int32_t(nBorder / 100));
    const int32_t b = int32_t(nBorder);
    m_gridBox = TAV::Box({-b, -b, TAV::nInvalidZ}, {size.x + b, size.y + b, TAV::nInvalidZ});
    auto count = [](int64_t nExtent) { return nExtent <= 0 ? 0 : int32_t((nExtent + kMapSlotSize - 1) / kMapSlotSize); };
    m_slotsX = count(int64_t(m_gridBox.max.x) - m_gridBox.min.x);
    m_slotsY = count(int64_t(m_gridBox.max.y) - m_gridBox.min.y);
    const bool bHoldsInvalid = m_gridBox.min.x == TAV::ptInvalidPos.x && m_gridBox.min.y == TAV::ptInvalidPos.y;
    m_uGridWidth = bHoldsInvalid ? 0 : uint32_t(std::max<int64_t>(0, int64_t(m_gridBox.max.x) - m_gridBox.min.x));
    m_uGridHeight = bHoldsInvalid ? 0 : uint32_t(std::max<int64_t>(0, int64_t(m_gridBox.max.y) - m_gridBox.min.y));
    m_Slots = std::vector<CMapSlot>(size_t(m_slotsX) * size_t(m_slotsY));
}

uint32_t CMap::Report(float, uint32_t, int32_t nLevel, char* szBuffer, uint32_t uSize)
{
    if (nLevel < 1 || uSize == 0)
        return 0;
    const MapChunkPoolStats s = GetMapChunkPoolStats();
    const int n = std::snprintf(szBuffer, uSize,
                                "MapSlot::Chunk in use %d / %d, max used %d, allocated %d, slots compacted %d\nMap objects for GC: %d\n",
                                s.m_nInUse, s.m_nCapacity, s.m_nMaxUsed, s.m_nTaken, s.m_nCompacted, int(m_garbageNew.size()));
    return n < 0 ? 0 : (uint32_t(n) >= uSize ? uSize : uint32_t(n));
}

}  // namespace ORB
