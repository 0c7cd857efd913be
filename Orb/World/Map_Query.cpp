// The map's twenty-two queries: areas (everything, box, circle, capsule, special slots) into callbacks, enumerators, lists and arrays.
#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"
#include "Tav/Core/crGeom2D.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace ORB {

namespace {

enum AreaKind { akBox, akCircle, akCapsule };

struct Area {
    AreaKind m_kind;
    TAV::Box m_box;  // the area itself for a box, its bounds otherwise
    TAV::Point m_p0, m_p1;
    int32_t m_nRadius = 0;

    // 0 apart, 1 the square lies inside the area, 2 partly inside.
    int Classify(const TAV::Box& square) const
    {
        switch (m_kind) {
        case akBox:
            return TAV::Box::Intersects2D(square, m_box);
        case akCircle:
            return square.IntersectsCircle(m_p0, m_nRadius);
        case akCapsule:
            return TAV::CapsuleIntersectsBox2D(TAV::Capsule2D{m_p0, m_p1, m_nRadius}, square);
        }
        return 0;
    }
};

// The per-object tests of the three areas, one type each so that the walk of a slot holds no
// switch; AnyPoint for slots that lie wholly inside the area.
struct AnyPoint {
    bool operator()(const TAV::Point&) const { return true; }
};
struct InBox {
    const TAV::Box& m_box;
    // Bitwise, not short-circuit: the result feeds a mask, not a branch per object.
    bool operator()(const TAV::Point& pt) const
    {
        return (pt.x >= m_box.min.x) & (pt.x < m_box.max.x) & (pt.y >= m_box.min.y) & (pt.y < m_box.max.y);
    }
};
struct InCircle {
    const TAV::Point& m_centre;
    int32_t m_nRadius;
    bool operator()(const TAV::Point& pt) const { return IsInCircle2D(m_centre, m_nRadius, pt); }
};
struct InCapsule {
    const Area& m_area;
    bool operator()(const TAV::Point& pt) const
    {
        return TAV::DistSegmentToPoint2D2(m_area.m_p0, m_area.m_p1, pt) <=
               uint64_t(int64_t(m_area.m_nRadius) * m_area.m_nRadius);
    }
};

int32_t Clamp32(int64_t n)
{
    return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

Area BoxArea(const TAV::Box& box)
{
    Area a{akBox, box, {}, {}, 0};
    return a;
}

Area CircleArea(const TAV::Point& c, int32_t r)
{
    const TAV::Point centre(c.x, c.y, TAV::nInvalidZ);
    return Area{akCircle,
                TAV::Box({Clamp32(int64_t(c.x) - r), Clamp32(int64_t(c.y) - r), TAV::nInvalidZ},
                         {Clamp32(int64_t(c.x) + r), Clamp32(int64_t(c.y) + r), TAV::nInvalidZ}),
                centre, centre, r};
}

Area CapsuleArea(const TAV::Point& a, const TAV::Point& b, int32_t r)
{
    return Area{akCapsule,
                TAV::Box({Clamp32(int64_t(std::min(a.x, b.x)) - r), Clamp32(int64_t(std::min(a.y, b.y)) - r), TAV::nInvalidZ},
                         {Clamp32(int64_t(std::max(a.x, b.x)) + r), Clamp32(int64_t(std::max(a.y, b.y)) + r), TAV::nInvalidZ}),
                TAV::Point(a.x, a.y, TAV::nInvalidZ), TAV::Point(b.x, b.y, TAV::nInvalidZ), r};
}

bool Qualifies(uint32_t uFlags, uint32_t uRequired, uint32_t uAnyOf)
{
    return ((uFlags & uRequired) == uRequired) & ((uFlags & uAnyOf) != 0);
}

// The qualifying chunks of a slot, walked ahead of its visit: the first nChunks of them, and the
// chunk where the walk stopped (0 at the chain's end), from which the visit walks on.
struct SlotChunks {
    const CMapSlot::Chunk* const* m_pChunks = nullptr;
    int m_nChunks = 0;
    uint32_t m_uRest = 0;
};

// Visits the qualifying objects of one slot whose position passes the test; false when the
// visitor stopped the query. nEdits is this thread's count of map changes: a visitor must not
// change the map while its chunks are being walked.
//
// Objects lie all over the pool, so loading each one is a cache miss. Tested one by one, each
// test's branch waits for its miss and the next load only starts after it; instead the chunks'
// qualifying objects are gathered in batches, then tested into a mask without a branch per
// object, so that the batch's loads overlap, then visited in the same order.
template <class Test, class Visit>
bool VisitChunks(const SlotChunks& chunks, const Test& test, uint32_t uRequired, uint32_t uAnyOf, Visit& visit,
                 [[maybe_unused]] const uint32_t& nEdits)
{
    constexpr int kBatch = 64;
    GameObject* batch[kBatch];
    int nBatch = 0;
    // Visits the batch's objects that pass the test; false when the visitor stopped the query.
    auto flush = [&]() {
        uint64_t uPass = 0;
        // Visitors read the second line too (handle, class flags, collection); a test that passes
        // every point reads neither line.
        for (int k = 0; k < nBatch; ++k) {
            __builtin_prefetch(batch[k]);
            __builtin_prefetch(reinterpret_cast<const char*>(batch[k]) + 64);
        }
        for (int k = 0; k < nBatch; ++k)
            uPass |= uint64_t(test(batch[k]->m_ptPos)) << k;
        nBatch = 0;
        for (; uPass; uPass &= uPass - 1) {
            GameObject* pObject = batch[std::countr_zero(uPass)];
#ifndef NDEBUG
            const uint32_t nBefore = nEdits;
            const bool bGoOn = visit(pObject);
            assert(nEdits == nBefore && "a map query's visitor changed the map");
            if (!bGoOn)
                return false;
#else
            if (!visit(pObject))
                return false;
#endif
        }
        return true;
    };
    // Room for a whole chunk first, so that its entries go in without a check each.
    auto gather = [&](const CMapSlot::Chunk* c) {
        if (nBatch > kBatch - 7 && !flush())
            return false;
        // Every entry is written and only a qualifying one kept, without a branch per entry:
        // which entries qualify follows no pattern. An empty entry's copy is 0 and the required
        // mask holds the live bit.
        for (int i = 0; i < 7; ++i) {
            batch[nBatch] = reinterpret_cast<GameObject*>(g_pObjectPoolBase + c->m_objects[i]);
            nBatch += int(Qualifies(c->m_flags[i], uRequired, uAnyOf));
        }
        return true;
    };
    for (int k = 0; k < chunks.m_nChunks; ++k)
        if (!gather(chunks.m_pChunks[k]))
            return false;
    for (uint32_t n = chunks.m_uRest; n;) {
        const CMapSlot::Chunk* c = GetMapChunk(n);
        if (Qualifies(c->m_or, uRequired, uAnyOf) && !gather(c))
            return false;
        n = c->m_next;
    }
    return flush();
}

template <class Test, class Visit>
bool VisitSlot(const CMapSlot& slot, const Test& test, uint32_t uRequired, uint32_t uAnyOf, Visit& visit,
               const uint32_t& nEdits)
{
    if (!Qualifies(slot.m_flags, uRequired, uAnyOf))
        return true;
    SlotChunks chunks;
    chunks.m_uRest = slot.m_pHead;
    return VisitChunks(chunks, test, uRequired, uAnyOf, visit, nEdits);
}

// Slots to visit, gathered a group at a time. A slot's chunks are a chain scattered through the
// pool, each link a likely miss that the next one waits for; walked one slot after the other, a
// query waits for every link in turn. The group's chains are walked side by side instead, one
// link of each slot per step, so that their misses overlap; the slots are then visited in their
// order from the chunks so found, which are in the cache by then. Walking ahead visits nothing,
// so a visitor stopping the query still stops it at once.
class SlotGroup {
public:
    static constexpr int kSlots = 16;
    static constexpr int kDepth = 24;  // chunks per slot walked ahead; the rest is walked in the visit

    bool Full() const { return m_nSlots == kSlots; }
    bool Empty() const { return m_nSlots == 0; }
    void Add(const CMapSlot& slot, bool bWhole)
    {
        m_uRest[m_nSlots] = slot.m_pHead;
        m_bWhole[m_nSlots] = bWhole;
        ++m_nSlots;
    }

    // Walks the chains, keeping the chunks that carry qualifying objects.
    void Walk(uint32_t uRequired, uint32_t uAnyOf)
    {
        for (int g = 0; g < m_nSlots; ++g)
            m_nChunks[g] = 0;
        for (int d = 0; d < kDepth; ++d) {
            bool bAny = false;
            for (int g = 0; g < m_nSlots; ++g) {
                const uint32_t n = m_uRest[g];
                if (!n)
                    continue;
                const CMapSlot::Chunk* c = GetMapChunk(n);
                m_chunks[g][m_nChunks[g]] = c;
                m_nChunks[g] += int(Qualifies(c->m_or, uRequired, uAnyOf));
                m_uRest[g] = c->m_next;
                bAny = true;
            }
            if (!bAny)
                break;
        }
    }

    // Visits the group's slots in order, then empties it; false when the visitor stopped the query.
    template <class Test, class Visit>
    bool VisitSlots(const Test& test, uint32_t uRequired, uint32_t uAnyOf, Visit& visit, const uint32_t& nEdits)
    {
        Walk(uRequired, uAnyOf);
        const int nSlots = m_nSlots;
        m_nSlots = 0;
        for (int g = 0; g < nSlots; ++g) {
            const SlotChunks chunks{m_chunks[g], m_nChunks[g], m_uRest[g]};
            const bool bGoOn = m_bWhole[g] ? VisitChunks(chunks, AnyPoint{}, uRequired, uAnyOf, visit, nEdits)
                                           : VisitChunks(chunks, test, uRequired, uAnyOf, visit, nEdits);
            if (!bGoOn)
                return false;
        }
        return true;
    }

private:
    int m_nSlots = 0;
    uint32_t m_uRest[kSlots];
    bool m_bWhole[kSlots];
    int m_nChunks[kSlots];
    const CMapSlot::Chunk* m_chunks[kSlots][kDepth];
};

// The slots the area's bounds cover, row by row, then the outside slot.
template <class Test, class Visit>
void WalkGrid(CMap& map, const Area& area, const Test& test, uint32_t uRequired, uint32_t uAnyOf, Visit& visit,
              const uint32_t& nEdits)
{
    const TAV::Box& q = area.m_box;
    const TAV::Box& g = map.m_gridBox;
    const int32_t c0 = int32_t(std::max<int64_t>(0, (int64_t(q.min.x) - g.min.x) / kMapSlotSize));
    const int32_t c1 = int32_t(std::min<int64_t>(map.m_slotsX, (int64_t(q.max.x) - g.min.x + kMapSlotSize - 1) / kMapSlotSize));
    const int32_t r0 = int32_t(std::max<int64_t>(0, (int64_t(q.min.y) - g.min.y) / kMapSlotSize));
    const int32_t r1 = int32_t(std::min<int64_t>(map.m_slotsY, (int64_t(q.max.y) - g.min.y + kMapSlotSize - 1) / kMapSlotSize));
    SlotGroup group;
    for (int32_t r = r0; r < r1; ++r) {
        for (int32_t c = c0; c < c1; ++c) {
            const CMapSlot& slot = *map.SlotAt(c, r);
            if (!Qualifies(slot.m_flags, uRequired, uAnyOf))
                continue;
            const int32_t x = g.min.x + kMapSlotSize * c, y = g.min.y + kMapSlotSize * r;
            const TAV::Box square({x, y, TAV::nInvalidZ}, {x + kMapSlotSize, y + kMapSlotSize, TAV::nInvalidZ});
            const int nClass = area.Classify(square);
            if (nClass == 0)
                continue;
            group.Add(slot, nClass == 1);
            if (group.Full() && !group.VisitSlots(test, uRequired, uAnyOf, visit, nEdits))
                return;
        }
    }
    if (TAV::Box::Intersects2D(q, g) != 1 && Qualifies(map.m_outsideSlot.m_flags, uRequired, uAnyOf))
        group.Add(map.m_outsideSlot, false);
    if (!group.Empty())
        group.VisitSlots(test, uRequired, uAnyOf, visit, nEdits);
}

void NormaliseMasks(uint32_t& uRequired, uint32_t& uAnyOf)
{
    uRequired |= efLive;
    if (!uAnyOf)
        uAnyOf = efLive;
}

// Visitors return true to go on.
auto CallbackVisitor(const MapCallback& fn)
{
    return [&fn](GameObject* p) { return fn(p) != esStop; };
}

auto EnumVisitor(IMapEnum& e)
{
    return [&e](GameObject* p) { return e.Visit(p) != esStop; };
}

auto ListVisitor(MapObjectList& out)
{
    return [&out](GameObject* p) {
        out.push_back(p);
        return true;
    };
}

struct ArrayVisitor {
    GameObject** m_pArray;
    int32_t m_nCapacity;
    int32_t m_nCount = 0;
    bool operator()(GameObject* p)
    {
        m_pArray[m_nCount++] = p;
        return m_nCount != m_nCapacity;
    }
};

}  // namespace

template <class Visit>
void CMap::WalkArea(int nKind, const TAV::Box& qIn, const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius,
                    uint32_t uRequired, uint32_t uAnyOf, Visit&& visit)
{
    NormaliseMasks(uRequired, uAnyOf);
    if (nKind == akBox) {
        const Area area = BoxArea(qIn);
        WalkGrid(*this, area, InBox{area.m_box}, uRequired, uAnyOf, visit, t_nMapEdits);
    } else if (nKind == akCircle) {
        const Area area = CircleArea(p0, nRadius);
        WalkGrid(*this, area, InCircle{area.m_p0, area.m_nRadius}, uRequired, uAnyOf, visit, t_nMapEdits);
    } else {
        const Area area = CapsuleArea(p0, p1, nRadius);
        WalkGrid(*this, area, InCapsule{area}, uRequired, uAnyOf, visit, t_nMapEdits);
    }
}

template <class Visit>
void CMap::WalkAll(uint32_t uRequired, uint32_t uAnyOf, Visit&& visit)
{
    NormaliseMasks(uRequired, uAnyOf);
    SlotGroup group;
    for (const CMapSlot& slot : m_Slots) {
        if (!Qualifies(slot.m_flags, uRequired, uAnyOf))
            continue;
        group.Add(slot, true);
        if (group.Full() && !group.VisitSlots(AnyPoint{}, uRequired, uAnyOf, visit, t_nMapEdits))
            return;
    }
    if (Qualifies(m_outsideSlot.m_flags, uRequired, uAnyOf))
        group.Add(m_outsideSlot, true);
    if (!group.Empty())
        group.VisitSlots(AnyPoint{}, uRequired, uAnyOf, visit, t_nMapEdits);
}

template <class Visit>
void CMap::WalkSlotOnly(CMapSlot& slot, const TAV::Box* pBox, uint32_t uRequired, uint32_t uAnyOf, Visit&& visit)
{
    NormaliseMasks(uRequired, uAnyOf);
    if (pBox)
        VisitSlot(slot, InBox{*pBox}, uRequired, uAnyOf, visit, t_nMapEdits);
    else
        VisitSlot(slot, AnyPoint{}, uRequired, uAnyOf, visit, t_nMapEdits);
}

void CMap::ForEachInCapsule(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, const MapCallback& fn,
                            uint32_t uRequired, uint32_t uAnyOf)
{
    WalkArea(akCapsule, {}, p0, p1, nRadius, uRequired, uAnyOf, CallbackVisitor(fn));
}

void CMap::ForEachInCircle(const TAV::Point& centre, int32_t nRadius, const MapCallback& fn, uint32_t uRequired,
                           uint32_t uAnyOf)
{
    WalkArea(akCircle, {}, centre, centre, nRadius, uRequired, uAnyOf, CallbackVisitor(fn));
}

void CMap::ForEachInBox(const TAV::Box& box, const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf)
{
    WalkArea(akBox, box, {}, {}, 0, uRequired, uAnyOf, CallbackVisitor(fn));
}

void CMap::ForEach(const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf)
{
    WalkAll(uRequired, uAnyOf, CallbackVisitor(fn));
}

void CMap::ForEachWithoutPos(const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf)
{
    WalkSlotOnly(m_noPosSlot, nullptr, uRequired, uAnyOf, CallbackVisitor(fn));
}

void CMap::ForEachOutsideInBox(const TAV::Box& box, const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf)
{
    WalkSlotOnly(m_outsideSlot, &box, uRequired, uAnyOf, CallbackVisitor(fn));
}

void CMap::ForEachOutside(const MapCallback& fn, uint32_t uRequired, uint32_t uAnyOf)
{
    WalkSlotOnly(m_outsideSlot, nullptr, uRequired, uAnyOf, CallbackVisitor(fn));
}

void CMap::EnumCapsule(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, IMapEnum& e)
{
    WalkArea(akCapsule, {}, p0, p1, nRadius, e.GetRequiredMask(), e.GetAnyOfMask(), EnumVisitor(e));
}

void CMap::EnumCircle(const TAV::Point& centre, int32_t nRadius, IMapEnum& e)
{
    WalkArea(akCircle, {}, centre, centre, nRadius, e.GetRequiredMask(), e.GetAnyOfMask(), EnumVisitor(e));
}

void CMap::EnumBox(const TAV::Box& box, IMapEnum& e)
{
    WalkArea(akBox, box, {}, {}, 0, e.GetRequiredMask(), e.GetAnyOfMask(), EnumVisitor(e));
}

void CMap::EnumAll(IMapEnum& e)
{
    WalkAll(e.GetRequiredMask(), e.GetAnyOfMask(), EnumVisitor(e));
}

void CMap::EnumWithoutPos(IMapEnum& e)
{
    WalkSlotOnly(m_noPosSlot, nullptr, e.GetRequiredMask(), e.GetAnyOfMask(), EnumVisitor(e));
}

void CMap::EnumOutsideInBox(const TAV::Box& box, IMapEnum& e)
{
    WalkSlotOnly(m_outsideSlot, &box, e.GetRequiredMask(), e.GetAnyOfMask(), EnumVisitor(e));
}

void CMap::EnumOutside(IMapEnum& e)
{
    WalkSlotOnly(m_outsideSlot, nullptr, e.GetRequiredMask(), e.GetAnyOfMask(), EnumVisitor(e));
}

void CMap::CollectCapsule(const TAV::Point& p0, const TAV::Point& p1, int32_t nRadius, MapObjectList& out,
                          uint32_t uRequired, uint32_t uAnyOf)
{
    WalkArea(akCapsule, {}, p0, p1, nRadius, uRequired, uAnyOf, ListVisitor(out));
}

void CMap::CollectCircle(const TAV::Point& centre, int32_t nRadius, MapObjectList& out, uint32_t uRequired,
                         uint32_t uAnyOf)
{
    WalkArea(akCircle, {}, centre, centre, nRadius, uRequired, uAnyOf, ListVisitor(out));
}

int32_t CMap::CollectBoxArray(const TAV::Box& box, GameObject** pArray, int32_t nCapacity, uint32_t uRequired,
                              uint32_t uAnyOf)
{
    assert(nCapacity >= 1);
    ArrayVisitor visit{pArray, nCapacity};
    WalkArea(akBox, box, {}, {}, 0, uRequired, uAnyOf, visit);
    return visit.m_nCount;
}

void CMap::CollectBox(const TAV::Box& box, MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf)
{
    WalkArea(akBox, box, {}, {}, 0, uRequired, uAnyOf, ListVisitor(out));
}

void CMap::CollectAll(MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf)
{
    WalkAll(uRequired, uAnyOf, ListVisitor(out));
}

void CMap::CollectWithoutPos(MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf)
{
    WalkSlotOnly(m_noPosSlot, nullptr, uRequired, uAnyOf, ListVisitor(out));
}

int32_t CMap::CollectOutsideArray(GameObject** pArray, int32_t nCapacity, uint32_t uRequired, uint32_t uAnyOf)
{
    assert(nCapacity >= 1);
    ArrayVisitor visit{pArray, nCapacity};
    WalkSlotOnly(m_outsideSlot, nullptr, uRequired, uAnyOf, visit);
    return visit.m_nCount;
}

void CMap::CollectOutside(MapObjectList& out, uint32_t uRequired, uint32_t uAnyOf)
{
    WalkSlotOnly(m_outsideSlot, nullptr, uRequired, uAnyOf, ListVisitor(out));
}

}  // namespace ORB
