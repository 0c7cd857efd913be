// The map's chunk pool, slots, insertion, removal, moves, flag updates, bounds, garbage lists and dirty boxes.
#include "Orb/World/Map.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/WorldHooks.h"
#include "Tav/Core/crDebug.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ORB {

extern TAV::LogCategory g_LogEntity;

static LuaInt g_nMapSlotChunksMem("config.MapSlotChunksMem", nullptr, 10000, false);
static LuaInt g_nMapSlotsBand("config.MapSlotsBand", nullptr, 0, false);

namespace {

// Chunks come in blocks of N; chunk number k (from 1) is entry (k - 1) % N of block (k - 1) / N.
// The ring hands chunks out first in, first out. No lock: the game thread owns the map.
struct ChunkPool {
    int32_t m_nBlockChunks = 0;
    std::vector<std::unique_ptr<CMapSlot::Chunk[]>> m_Blocks;
    CMapSlot::Chunk* m_pFirst = nullptr;
    std::vector<uint32_t> m_Ring;  // capacity + 1 entries
    size_t m_take = 0;
    size_t m_put = 0;
    MapChunkPoolStats m_stats;
    bool m_bGrowLogged = false;

    bool Exists() const { return !m_Blocks.empty(); }
    int32_t Capacity() const { return int32_t(m_Blocks.size()) * m_nBlockChunks; }

    void Create()
    {
        m_nBlockChunks = std::max<int32_t>(1, int32_t(int64_t(g_nMapSlotChunksMem.m_nValue) * 1024 / 64));
        m_Blocks.clear();
        m_Blocks.emplace_back(new CMapSlot::Chunk[size_t(m_nBlockChunks)]);
        m_pFirst = m_Blocks[0].get();
        Detail::g_pFirstMapChunks = m_pFirst;
        Detail::g_uFirstMapChunkCount = uint32_t(m_nBlockChunks);
        m_Ring.resize(size_t(m_nBlockChunks) + 1);
        for (int32_t i = 0; i < m_nBlockChunks; ++i)
            m_Ring[size_t(i)] = uint32_t(i + 1);
        m_take = 0;
        m_put = size_t(m_nBlockChunks);
        m_stats = {};
    }

    // Running dry must not drop an object, so the pool grows by one more block.
    void Grow()
    {
        if (!m_bGrowLogged) {
            g_LogEntity.Printf("MapSlot::Chunk pool exhausted (%d chunks), growing", Capacity());
            m_bGrowLogged = true;
        }
        const uint32_t uFirst = uint32_t(Capacity()) + 1;
        m_Blocks.emplace_back(new CMapSlot::Chunk[size_t(m_nBlockChunks)]);
        // The ring is empty (take == put), so it can be rebuilt with just the new chunks.
        m_Ring.assign(size_t(Capacity()) + 1, 0);
        for (int32_t i = 0; i < m_nBlockChunks; ++i)
            m_Ring[size_t(i)] = uFirst + uint32_t(i);
        m_take = 0;
        m_put = size_t(m_nBlockChunks);
    }

    CMapSlot::Chunk* Get(uint32_t n)
    {
        const uint32_t k = n - 1;
        // Growth blocks are rare; the first block is reached without a division.
        if (k < uint32_t(m_nBlockChunks))
            return &m_pFirst[k];
        return &m_Blocks[k / uint32_t(m_nBlockChunks)][k % uint32_t(m_nBlockChunks)];
    }

    uint32_t Take()
    {
        if (m_take == m_put)
            Grow();
        const uint32_t n = m_Ring[m_take];
        m_take = (m_take + 1) % m_Ring.size();
        ++m_stats.m_nInUse;
        ++m_stats.m_nTaken;
        if (m_stats.m_nInUse > m_stats.m_nMaxUsed)
            m_stats.m_nMaxUsed = m_stats.m_nInUse;
        std::memset(static_cast<void*>(Get(n)), 0, sizeof(CMapSlot::Chunk));
        return n;
    }

    void Return(uint32_t n)
    {
        m_Ring[m_put] = n;
        m_put = (m_put + 1) % m_Ring.size();
        --m_stats.m_nInUse;
    }
};

ChunkPool g_ChunkPool;

uint32_t RecomputeOr(const CMapSlot::Chunk* c)
{
    uint32_t u = 0;
    for (uint32_t f : c->m_flags)
        u |= f;
    return u;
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
    g_ChunkPool.m_pFirst = nullptr;
    Detail::g_pFirstMapChunks = nullptr;
    Detail::g_uFirstMapChunkCount = 0;
    g_ChunkPool.m_Ring.clear();
    g_ChunkPool.m_take = g_ChunkPool.m_put = 0;
    g_ChunkPool.m_nBlockChunks = 0;
    g_ChunkPool.m_bGrowLogged = false;
}

void CMapSlot::Put(GameObject* pObject, uint32_t uFlags)
{
    int nEntry;
    if (m_freeCount == 0) {
        const uint32_t n = g_ChunkPool.Take();
        GetMapChunk(n)->m_next = m_pHead;
        m_pHead = n;
        nEntry = 6;
    } else {
        nEntry = m_freeCount - 1;
    }
    Chunk* c = GetMapChunk(m_pHead);
    c->m_objects[nEntry] = ObjectPoolOffset(pObject);
    c->m_flags[nEntry] = uFlags;
    c->m_or |= uFlags;
    m_flags |= uFlags;
    m_freeCount = nEntry;
}

namespace {
uint32_t SlotOr(const CMapSlot& slot)
{
    uint32_t u = 0;
    for (uint32_t n = slot.m_pHead; n; n = GetMapChunk(n)->m_next)
        u |= GetMapChunk(n)->m_or;
    return u;
}
}  // namespace

bool CMapSlot::Remove(GameObject* pObject)
{
    const uint32_t uOffset = ObjectPoolOffset(pObject);
    uint32_t* pLink = &m_pHead;
    for (uint32_t n = m_pHead; n; pLink = &GetMapChunk(n)->m_next, n = *pLink) {
        Chunk* c = GetMapChunk(n);
        int i = 0;
        while (i < 7 && !(c->m_objects[i] == uOffset && c->m_flags[i]))
            ++i;
        if (i == 7)
            continue;
        c->m_objects[i] = 0;
        c->m_flags[i] = 0;
        const uint32_t uNewOr = RecomputeOr(c);
        uint32_t uLooked;
        if (uNewOr == 0) {
            const bool bHead = n == m_pHead;
            uLooked = c->m_next;
            *pLink = c->m_next;
            g_ChunkPool.Return(n);
            if (bHead) {
                m_holes += m_freeCount - 6;
                m_freeCount = 0;
            } else {
                m_holes -= 6;
            }
            m_flags = SlotOr(*this);
        } else {
            ++m_holes;
            const uint32_t uOldOr = c->m_or;
            c->m_or = uNewOr;
            if (uOldOr & ~uNewOr)
                m_flags = SlotOr(*this);
            else
                m_flags |= uNewOr;
            uLooked = n;
        }
        if (m_freeCount + m_holes > 7) {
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
    return false;
}

void CMapSlot::Compact()
{
    ++g_ChunkPool.m_stats.m_nCompacted;
    int32_t nEmpty = m_freeCount + m_holes;
    const int s = nEmpty % 7;
    const uint32_t uFirst = g_ChunkPool.Take();
    uint32_t uOut = uFirst;
    int nOut = s;
    uint32_t n = m_pHead;
    while (n && nEmpty > 0) {
        Chunk* c = GetMapChunk(n);
        for (int i = 0; i < 7; ++i) {
            if (c->m_flags[i] == 0) {
                --nEmpty;
                continue;
            }
            if (nOut == 7) {
                const uint32_t uNext = g_ChunkPool.Take();
                GetMapChunk(uOut)->m_next = uNext;
                uOut = uNext;
                nOut = 0;
            }
            Chunk* o = GetMapChunk(uOut);
            o->m_objects[nOut] = c->m_objects[i];
            o->m_flags[nOut] = c->m_flags[i];
            o->m_or |= c->m_flags[i];
            ++nOut;
        }
        const uint32_t uNext = c->m_next;
        g_ChunkPool.Return(n);
        n = uNext;
    }
    GetMapChunk(uOut)->m_next = n;
    m_pHead = uFirst;
    m_freeCount = s;
    m_holes = 0;
}

bool CMapSlot::UpdateFlags(GameObject* pObject, uint32_t uFlags)
{
    const uint32_t uOffset = ObjectPoolOffset(pObject);
    for (uint32_t n = m_pHead; n; n = GetMapChunk(n)->m_next) {
        Chunk* c = GetMapChunk(n);
        for (int i = 0; i < 7; ++i) {
            if (c->m_objects[i] != uOffset || !c->m_flags[i])
                continue;
            const uint32_t uOld = c->m_flags[i];
            c->m_flags[i] = uFlags;
            if (uOld & ~uFlags) {
                const uint32_t uOldOr = c->m_or;
                c->m_or = RecomputeOr(c);
                if (uOldOr & ~c->m_or)
                    m_flags = SlotOr(*this);
                else
                    m_flags |= c->m_or;
            } else {
                c->m_or |= uFlags;
                m_flags |= uFlags;
            }
            return true;
        }
    }
    return false;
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

void CMapSlot::ReleaseAll()
{
    // Chunks go back first: freeing an object must not find it in a slot being walked.
    std::vector<GameObject*> objects;
    ForEachObject([&](GameObject* p) { objects.push_back(p); });
    ReturnChunks();
    for (GameObject* p : objects)
        GameObject::FreeAndDelete(p);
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

CMapSlot* CMap::GetSlot(const TAV::Point& pt)
{
    if (pt == TAV::ptInvalidPos)
        return &m_noPosSlot;
    if (pt.x < m_gridBox.min.x || pt.y < m_gridBox.min.y || pt.x >= m_gridBox.max.x || pt.y >= m_gridBox.max.y)
        return &m_outsideSlot;
    const int32_t c = int32_t((int64_t(pt.x) - m_gridBox.min.x) / kMapSlotSize);
    const int32_t r = int32_t((int64_t(pt.y) - m_gridBox.min.y) / kMapSlotSize);
    return SlotAt(c, r);
}

void CMap::UpdateDirty(GameObject* pObject)
{
    if ((pObject->m_enumFlags & efVisibleOnMinimap) && pObject->m_ptPos != TAV::ptInvalidPos)
        AddMinimapDirtyPoint(pObject->m_ptPos);
    if ((pObject->m_enumFlags & efHasBillboard) || (pObject->m_classFlags & cfHasBillboard))
        AddBillboardDirtyPoint(pObject->m_ptPos);
}

void CMap::InsertObject(GameObject* pObject)
{
    GetSlot(pObject->m_ptPos)->Put(pObject, pObject->m_enumFlags);
    UpdateDirty(pObject);
}

void CMap::RemoveObject(GameObject* pObject)
{
    GetSlot(pObject->m_ptPos)->Remove(pObject);
    UpdateDirty(pObject);
}

void CMap::MoveObject(GameObject* pObject, const TAV::Point& ptNew)
{
    CMapSlot* aSlots[2];
    const TAV::Point* aPts[2] = {&pObject->m_ptPos, &ptNew};
    for (int k = 0; k < 2; ++k) {
        const TAV::Point& pt = *aPts[k];
        if (pt == TAV::ptInvalidPos) {
            aSlots[k] = &m_noPosSlot;
            continue;
        }
        if (pObject->m_enumFlags & efVisibleOnMinimap)
            AddMinimapDirtyPoint(pt);
        if (pObject->m_enumFlags & efHasBillboard)
            AddBillboardDirtyPoint(pt);
        aSlots[k] = GetSlot(pt);
    }
    if (aSlots[0] != aSlots[1]) {
        aSlots[1]->Put(pObject, pObject->m_enumFlags);
        aSlots[0]->Remove(pObject);
    }
}

void CMap::UpdateObjectFlags(GameObject* pObject, uint32_t uFlags)
{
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
    g_SurfaceCache.Clear();
    for (CMapSlot& slot : m_Slots)
        slot.ReleaseAll();
    m_outsideSlot.ReleaseAll();
    m_noPosSlot.ReleaseAll();
    m_Slots.clear();
    m_Slots.shrink_to_fit();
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
    m_Slots.assign(size_t(m_slotsX) * size_t(m_slotsY), CMapSlot());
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
