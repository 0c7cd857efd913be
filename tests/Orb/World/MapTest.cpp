// Tests of the map index: chunk filling, removal and compaction, moves, flag updates, bounds, garbage, dirty boxes, the statistics line and the queries.
#include "Orb/World/Map.h"

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/FS/fsBlock.h"
#include "support/WorldFixture.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using ORB::GameObject;
using TAV::Box;
using TAV::Point;
using Bytes = std::vector<uint8_t>;

// Adds a class without special flags to the world fixture, and helpers that compare a slot's
// contents and counters with its chunks.
class Map : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_pClass = MakeClass("Thing");
    }
    // Lists a slot in its own order, newest object first, so tests can compare order as well as
    // content.
    std::vector<GameObject*> Objects(const ORB::CMapSlot& slot)
    {
        std::vector<GameObject*> v;
        slot.ForEachObject([&](GameObject* p) { v.push_back(p); });
        return v;
    }
    static Box B(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        // The z values are invalid because these boxes are meant in two dimensions.
        return Box({x0, y0, TAV::nInvalidZ}, {x1, y1, TAV::nInvalidZ});
    }
    // The slot's bookkeeping against its chunks: the ORs, the chunk count, the head's OR and free
    // run, the empty entries, and each held object's record of its entry.
    static void ExpectConsistent(const ORB::CMapSlot& slot)
    {
        uint32_t uSlotOr = 0;
        int32_t nChunks = 0, nHeld = 0;
        // Chunks are linked by pool index, and index 0 ends the chain.
        for (uint32_t n = slot.m_pHead; n; n = ORB::GetMapChunk(n)->m_next) {
            const ORB::CMapSlot::Chunk* c = ORB::GetMapChunk(n);
            uint32_t uOr = 0;
            for (int i = 0; i < 7; ++i) {
                // Flags of 0 mark an empty entry, so its object field is not looked at.
                if (!c->m_flags[i])
                    continue;
                uOr |= c->m_flags[i];
                ++nHeld;
                // The back reference must name this very chunk and entry, as removal and flag
                // updates go straight to it without searching the slot.
                EXPECT_EQ(ORB::ObjectAtPoolOffset(c->m_objects[i])->m_mapEntry, ORB::CMapSlot::EntryRef(n, i));
            }
            EXPECT_EQ(c->m_or, uOr);
            // The slot keeps a copy of the head chunk's OR. New objects fill the head from entry 6
            // down, so its free run is entries 0 to m_freeCount - 1.
            if (n == slot.m_pHead) {
                EXPECT_EQ(slot.m_headOr, uOr);
                for (int i = 0; i < slot.m_freeCount; ++i)
                    EXPECT_EQ(c->m_flags[i], 0u) << i;
            }
            uSlotOr |= uOr;
            ++nChunks;
        }
        EXPECT_EQ(slot.m_flags, uSlotOr);
        EXPECT_EQ(slot.m_nChunks, nChunks);
        // The free run and the holes together are the empty entries. With 2 chunks and 8 objects,
        // 14 - 8 = 6 entries are free.
        EXPECT_EQ(slot.m_freeCount + slot.m_holes, 7 * nChunks - nHeld);
    }
    ORB::ClassRecord* m_pClass = nullptr;
};

TEST_F(Map, EightObjectsInOneSlotUseTwoChunks)
{
    std::vector<GameObject*> objects;
    for (int i = 0; i < 8; ++i)
        objects.push_back(Make(m_pClass, Point(100 + i, 100)));
    const ORB::CMapSlot& slot = *m_pMap->GetSlot(Point(100, 100));
    // Seven objects fill the first chunk. The eighth gets a new chunk, which becomes the head and
    // takes it in entry 6, leaving 6 free.
    EXPECT_EQ(slot.ChunkCount(), 2);
    EXPECT_EQ(slot.m_freeCount, 6);
    EXPECT_EQ(slot.m_holes, 0);
    const ORB::CMapSlot::Chunk* pHead = ORB::GetMapChunk(slot.m_pHead);
    EXPECT_EQ(ORB::ObjectAtPoolOffset(pHead->m_objects[6]), objects[7]);
    const ORB::CMapSlot::Chunk* pOld = ORB::GetMapChunk(pHead->m_next);
    // Entries fill from the back, so walking a chunk forwards meets the newest object first.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ORB::ObjectAtPoolOffset(pOld->m_objects[6 - i]), objects[size_t(i)]) << i;
    EXPECT_EQ(slot.m_flags, m_pClass->m_uEnumFlags);
    EXPECT_EQ(ORB::GetMapChunkPoolStats().m_nInUse, 2);
}

TEST_F(Map, RemovingTheLastObjectOfAChunkReturnsIt)
{
    GameObject* a = Make(m_pClass, Point(10, 10));
    EXPECT_EQ(ORB::GetMapChunkPoolStats().m_nInUse, 1);
    m_pMap->RemoveObject(a);
    EXPECT_EQ(ORB::GetMapChunkPoolStats().m_nInUse, 0);
    const ORB::CMapSlot& slot = *m_pMap->GetSlot(Point(10, 10));
    // A slot without chunks has all its fields at zero, so no stale free run can be taken for room
    // in a head that is gone.
    EXPECT_EQ(slot.m_pHead, 0u);
    EXPECT_EQ(slot.m_freeCount, 0);
    EXPECT_EQ(slot.m_holes, 0);
    EXPECT_EQ(slot.m_flags, 0u);
    // The map frees the objects it holds when it goes, so a removed object is put back for the
    // teardown.
    m_pMap->InsertObject(a);
}

TEST_F(Map, EighthEmptyEntryCompactsKeepingOrder)
{
    std::vector<GameObject*> objects;
    for (int i = 0; i < 21; ++i)
        objects.push_back(Make(m_pClass, Point(200, 300 + i)));
    ORB::CMapSlot& slot = *m_pMap->GetSlot(Point(200, 300));
    // 21 objects fill three chunks exactly, so the count of empty entries starts at 0.
    ASSERT_EQ(slot.ChunkCount(), 3);
    // Holes in the middle chunk (objects 7..13) and the oldest (0..6).
    const int removed[] = {8, 10, 12, 13, 1, 2, 4, 5};
    std::vector<GameObject*> expected = Objects(slot);
    for (int i = 0; i < 8; ++i) {
        GameObject* p = objects[size_t(removed[i])];
        // Checked before each removal: the empty entries grow by one at a time, and nothing is
        // compacted up to the seventh.
        EXPECT_EQ(slot.m_freeCount + slot.m_holes, i);
        m_pMap->RemoveObject(p);
        // Erasing from the list keeps the order of the rest, which the compaction has to keep too.
        expected.erase(std::find(expected.begin(), expected.end(), p));
    }
    EXPECT_EQ(ORB::GetMapChunkPoolStats().m_nCompacted, 1);
    // 13 objects are left for 14 entries in two chunks. The one empty entry must be in the head,
    // where it serves as the free run.
    EXPECT_EQ(slot.m_freeCount, 1);
    EXPECT_EQ(slot.m_holes, 0);
    EXPECT_EQ(slot.ChunkCount(), 2);
    EXPECT_EQ(Objects(slot), expected);
    const ORB::CMapSlot::Chunk* pTail = ORB::GetMapChunk(ORB::GetMapChunk(slot.m_pHead)->m_next);
    // An older chunk has no entry left empty, otherwise there would be a hole to count.
    for (uint32_t f : pTail->m_flags)
        EXPECT_NE(f, 0u);
    for (int i : removed)
        m_pMap->InsertObject(objects[size_t(i)]);
}

TEST_F(Map, LargeSlotsCompactAtAQuarterEmptyKeepingOrder)
{
    // Eight full chunks: a compaction waits for more than 14 empty entries, none of the removals
    // below empties a chunk, and the head has no free run.
    std::vector<GameObject*> objects;
    // 56 objects are eight full chunks. A quarter of 56 is 14, so the fifteenth empty entry is the
    // one that compacts.
    for (int i = 0; i < 56; ++i)
        objects.push_back(Make(m_pClass, Point(200, 300 + i)));
    ORB::CMapSlot& slot = *m_pMap->GetSlot(Point(200, 300));
    ASSERT_EQ(slot.m_nChunks, 8);
    ASSERT_EQ(slot.m_freeCount, 0);
    std::vector<GameObject*> expected = Objects(slot), removed;
    // The list is only read here and trimmed afterwards, so the positions computed from i stay
    // right. They run 7, 9, 11, then 14, 16, 18, and end at 39.
    for (int i = 0; i < 15; ++i) {
        // Three from each of chunks 1..5 (counted from the head), spread over their entries.
        GameObject* p = expected[size_t(7 * (1 + i / 3) + 2 * (i % 3))];
        // Also runs ahead of the fifteenth removal, with 14 entries empty, and so shows that
        // exactly a quarter is not yet enough.
        EXPECT_EQ(ORB::GetMapChunkPoolStats().m_nCompacted, 0) << i;
        m_pMap->RemoveObject(p);
        removed.push_back(p);
    }
    for (GameObject* p : removed)
        expected.erase(std::find(expected.begin(), expected.end(), p));
    EXPECT_EQ(ORB::GetMapChunkPoolStats().m_nCompacted, 1);
    // 41 objects need six chunks of 7, which is 42 entries, so one stays free in the head.
    EXPECT_EQ(slot.m_freeCount, 15 % 7);
    EXPECT_EQ(slot.m_holes, 0);
    EXPECT_EQ(slot.m_nChunks, 6);
    EXPECT_EQ(Objects(slot), expected);
    ExpectConsistent(slot);
    for (GameObject* p : removed)
        m_pMap->InsertObject(p);
}

// Inserts, removals, moves and flag changes over two grid slots and the no-position slot, the
// first growing to hundreds of objects, checked step by step against a list per slot (newest
// first) and the slots' bookkeeping; then every object is taken out in a shuffled order.
TEST_F(Map, ChurnKeepsSlotOrderAndBookkeeping)
{
    // Different flags per class make the ORs of chunks and slots change as objects come and go.
    ORB::ClassRecord* aClasses[] = {m_pClass, MakeClass("Visible", 0, ORB::efVisible),
                                    MakeClass("Unit", 0, ORB::efUnit | ORB::efVisible)};
    // The second spot lies in the third column: 9700 / 4800 gives 2. The third has no position and
    // so uses the separate slot.
    const Point aSpots[] = {Point(100, 100), Point(9700, 100), TAV::ptInvalidPos};
    std::vector<GameObject*> model[3], outside;
    // A fixed seed, so the generator gives the same numbers on each run.
    std::mt19937 rng(11);
    // Adds less than 4000 to x and y, which keeps the point inside the 4800-wide slot of its spot.
    auto spot = [&](int k) { return aSpots[k] == TAV::ptInvalidPos ? aSpots[k] : Point(aSpots[k].x + int32_t(rng() % 4000), aSpots[k].y + int32_t(rng() % 4000)); };
    auto slotOf = [&](int k) { return m_pMap->GetSlot(aSpots[k]); };
    // Sets k to a random slot and gives one of its objects, or null when the slot is empty; the
    // step then changes nothing.
    auto pick = [&](int& k) -> GameObject* {
        k = int(rng() % 3);
        return model[k].empty() ? nullptr : model[k][rng() % model[k].size()];
    };
    const int32_t nCompacted = ORB::GetMapChunkPoolStats().m_nCompacted;
    for (int nStep = 0; nStep < 4000; ++nStep) {
        SCOPED_TRACE(nStep);
        const uint32_t uOp = rng() % 10;
        int k = 0;
        // Inserts take 6 of 10 steps up to step 1500 and 3 of 10 after that, with removals filling
        // the difference. The slots first grow and then thin out, which brings on compactions.
        if (uOp < (nStep < 1500 ? 6u : 3u)) {
            // Three of four inserts go straight to the first slot, and a third of the rest land
            // there too, so it grows far larger than the others.
            k = rng() % 4 == 0 ? int(rng() % 3) : 0;
            GameObject* p = nullptr;
            // Removed objects are used again before new ones are made, so entries are also taken
            // by objects that still carry an old record.
            if (outside.empty()) {
                p = Make(aClasses[rng() % 3], spot(k));
            } else {
                p = outside.back();
                outside.pop_back();
                // The position is stored first, because InsertObject picks the slot from it.
                p->m_ptPos = spot(k);
                m_pMap->InsertObject(p);
            }
            model[k].insert(model[k].begin(), p);
        } else if (uOp < 7) {
            if (GameObject* p = pick(k)) {
                m_pMap->RemoveObject(p);
                model[k].erase(std::find(model[k].begin(), model[k].end(), p));
                outside.push_back(p);
            }
        } else if (uOp < 9) {
            if (GameObject* p = pick(k)) {
                const int to = int(rng() % 3);
                const Point pt = spot(to);
                // MoveObject runs while the object still has its old position, from which the map
                // finds the slot to leave. The caller stores the new one afterwards.
                m_pMap->MoveObject(p, pt);
                p->m_ptPos = pt;
                // A move within one slot keeps the object's place in the order. A move to another
                // slot makes it the newest there.
                if (to != k) {
                    model[k].erase(std::find(model[k].begin(), model[k].end(), p));
                    model[to].insert(model[to].begin(), p);
                }
            }
        } else if (GameObject* p = pick(k)) {
            const uint32_t uFlags = p->m_enumFlags ^ ORB::efVisible;
            // The map gets the new flags first and the object's own copy follows, the same order
            // as for a move.
            m_pMap->UpdateObjectFlags(p, uFlags);
            p->m_enumFlags = uFlags;
        }
        for (int j = 0; j < 3; ++j) {
            ASSERT_EQ(Objects(*slotOf(j)), model[j]) << j;
            ExpectConsistent(*slotOf(j));
        }
    }
    // Makes sure that the run really compacted, as the checks above would also pass if it never
    // had.
    EXPECT_GT(ORB::GetMapChunkPoolStats().m_nCompacted, nCompacted);
    std::vector<GameObject*> all;
    for (auto& v : model)
        all.insert(all.end(), v.begin(), v.end());
    // Emptying in a random order takes chunks from the head, the middle and the tail of the
    // chains.
    std::shuffle(all.begin(), all.end(), rng);
    for (GameObject* p : all)
        m_pMap->RemoveObject(p);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(slotOf(j)->m_pHead, 0u);
        ExpectConsistent(*slotOf(j));
    }
    // Objects in the outside list hold no entries, so once the three slots are empty no chunk may
    // remain in use.
    EXPECT_EQ(ORB::GetMapChunkPoolStats().m_nInUse, 0);
    for (GameObject* p : all)
        m_pMap->InsertObject(p);
    for (GameObject* p : outside)
        m_pMap->InsertObject(p);
}

// Removal and flag updates trust an object's record of its entry only when that entry lies in the
// slot of the object's position and holds the object.
TEST_F(Map, ObjectsTheSlotDoesNotHoldAreLeftAlone)
{
    GameObject* a = Make(m_pClass, Point(10, 10));
    GameObject* b = Make(m_pClass, Point(20000, 20000));
    ORB::CMapSlot& slotA = *m_pMap->GetSlot(a->m_ptPos);
    ORB::CMapSlot& slotB = *m_pMap->GetSlot(b->m_ptPos);
    // A position stored without MoveObject: the slot of the new position does not hold a.
    a->m_ptPos = b->m_ptPos;
    // The slot is chosen by the position, now that of b, while the record points to an entry in
    // the other slot. Neither call may change anything.
    m_pMap->RemoveObject(a);
    m_pMap->UpdateObjectFlags(a, a->m_enumFlags | ORB::efVisible);
    // With the old position back, the record and the slot agree again.
    a->m_ptPos = Point(10, 10);
    EXPECT_EQ(Objects(slotA), std::vector<GameObject*>{a});
    EXPECT_EQ(Objects(slotB), std::vector<GameObject*>{b});
    EXPECT_FALSE(slotA.m_flags & ORB::efVisible);
    ExpectConsistent(slotA);
    ExpectConsistent(slotB);
    // A record naming an entry of the right slot that holds another object, and no record.
    m_pMap->RemoveObject(a);
    GameObject* c = Make(m_pClass, Point(10, 10));
    // The first value points at the entry of c, in the right slot but holding another object. The
    // value 0 stands for no record.
    for (uint32_t uEntry : {c->m_mapEntry, 0u}) {
        a->m_mapEntry = uEntry;
        m_pMap->RemoveObject(a);
        EXPECT_EQ(Objects(slotA), std::vector<GameObject*>{c});
        ExpectConsistent(slotA);
    }
    // Goes in after c, so a is now the newest and comes first in the check further down.
    m_pMap->InsertObject(a);
    // The same position in another map: that map's slot is another slot, though c's record names
    // an entry that holds c.
    {
        // Chunks come from a pool that the maps share, so c's record also leads to a valid chunk
        // here. Only the check that the chunk is one of this map's slot tells them apart.
        ORB::CMap other(m_pMap->GetSize());
        other.RemoveObject(c);
        other.UpdateObjectFlags(c, c->m_enumFlags | ORB::efVisible);
        EXPECT_TRUE(Objects(*other.GetSlot(c->m_ptPos)).empty());
        ExpectConsistent(*other.GetSlot(c->m_ptPos));
    }
    EXPECT_EQ(Objects(slotA), (std::vector<GameObject*>{a, c}));
    EXPECT_FALSE(slotA.m_flags & ORB::efVisible);
    ExpectConsistent(slotA);
}

// A chunk pool of 16-chunk blocks that grows block by block as three slots fill: removals in a
// shuffled order, flag updates and queries reach chunks of every block, and a record naming a
// chunk past the pool's end is left alone.
TEST_F(Map, ChunksOfGrownBlocksAreFoundAndRecordsPastThePoolIgnored)
{
    auto* pMem = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("config.MapSlotChunksMem"));
    ASSERT_NE(pMem, nullptr);
    struct Restore {
        ORB::LuaInt* m_pVar;
        int32_t m_nValue;
        // Puts the setting back in the destructor, so that it also happens when an ASSERT ends the
        // test early.
        ~Restore() { m_pVar->Set(m_nValue); }
    } restore{pMem, pMem->m_nValue};
    // The realm lets go of the map, then the map goes, and then the pool its slots pointed into.
    // The new size is set before the next map is built, so that the new pool takes it up.
    m_realm.m_pMap = nullptr;
    m_pMap.reset();
    ORB::DestroyMapChunkPool();
    pMem->Set(1);  // 1 KB: 16 chunks a block
    m_pMap = std::make_unique<ORB::CMap>(Point(kMapSize, kMapSize, TAV::nInvalidZ));
    m_realm.m_pMap = m_pMap.get();

    ORB::ClassRecord* pVisible = MakeClass("Grown", 0, ORB::efVisible);
    std::mt19937 rng(9);
    std::vector<GameObject*> objects;
    // Each of the three columns gets 110 objects, which need 16 chunks, so 48 in all and therefore
    // three blocks of 16.
    for (int i = 0; i < 330; ++i)
        objects.push_back(Make(i % 3 ? m_pClass : pVisible, Point(4800 * (i % 3) + int32_t(rng() % 4800), 100)));
    ASSERT_GE(ORB::GetMapChunkPoolStats().m_nCapacity, 48);
    std::shuffle(objects.begin(), objects.end(), rng);
    for (size_t i = 0; i < 150; ++i)
        m_pMap->RemoveObject(objects[i]);
    // Toggles the bit on 40 of the remaining objects, so the expectation below must go by the
    // flags of the objects and not by their class.
    for (size_t i = 150; i < 190; ++i) {
        m_pMap->UpdateObjectFlags(objects[i], objects[i]->m_enumFlags ^ ORB::efVisible);
        objects[i]->m_enumFlags ^= ORB::efVisible;
    }

    // Among the 150 removed above, so neither call below may find it in the slot.
    GameObject* pGone = objects[0];
    const ORB::CMapSlot& slot = *m_pMap->GetSlot(pGone->m_ptPos);
    // A removed object keeps its record of the slot: only the entry lies past the pool.
    pGone->m_mapEntry = ORB::CMapSlot::EntryRef(uint32_t(ORB::GetMapChunkPoolStats().m_nCapacity) + 3, 2);
    const std::vector<GameObject*> before = Objects(slot);
    m_pMap->RemoveObject(pGone);
    m_pMap->UpdateObjectFlags(pGone, ORB::efVisible);
    EXPECT_EQ(Objects(slot), before);

    std::vector<GameObject*> expected;
    for (int c = 0; c < 3; ++c) {
        const ORB::CMapSlot& s = *m_pMap->SlotAt(c, 0);
        ExpectConsistent(s);
        s.ForEachObject([&](GameObject* p) {
            if (p->m_enumFlags & ORB::efVisible)
                expected.push_back(p);
        });
    }
    // Counts the same objects without using the map. The first 150 are left out because they were
    // removed.
    EXPECT_EQ(expected.size(), size_t(std::count_if(objects.begin() + 150, objects.end(), [](GameObject* p) {
                  return (p->m_enumFlags & ORB::efVisible) != 0;
              })));
    ORB::MapObjectList found;
    // The box covers the three columns of the first row in full, so the result is the slots one
    // after another, each in its own order.
    m_pMap->CollectBox(B(0, 0, 14400, 4800), found, ORB::efVisible, 0);
    EXPECT_EQ(found, expected);
}

TEST_F(Map, MovesChangeSlotsAndGrowDirtyBoxes)
{
    ORB::ClassRecord* pMini = MakeClass("Mini", 0, ORB::efVisibleOnMinimap);
    // An object without a position goes into a slot of its own and adds nothing to the dirty box.
    GameObject* p = Make(pMini, TAV::ptInvalidPos);
    Box box;
    EXPECT_TRUE(m_pMap->TakeMinimapDirtyBox(box));  // the whole map after SetBounds
    EXPECT_EQ(box, B(0, 0, kMapSize, kMapSize));
    // Taking the box also empties it, so a second call finds nothing.
    EXPECT_FALSE(m_pMap->TakeMinimapDirtyBox(box));
    EXPECT_EQ(Objects(m_pMap->m_noPosSlot), std::vector<GameObject*>{p});

    m_pMap->MoveObject(p, Point(5000, 6000));
    p->m_ptPos = Point(5000, 6000);
    EXPECT_TRUE(Objects(m_pMap->m_noPosSlot).empty());
    EXPECT_EQ(Objects(*m_pMap->GetSlot(p->m_ptPos)), std::vector<GameObject*>{p});
    Box moved;
    ASSERT_TRUE(m_pMap->TakeMinimapDirtyBox(moved));
    // The maximum is exclusive, so the single point 5000 gives the range 5000 to 5001. The old
    // position was invalid and does not count.
    EXPECT_EQ(moved.min.x, 5000);
    EXPECT_EQ(moved.max.x, 5001);

    // Inside one slot: no chunk changes, but both points grow the box.
    const uint32_t uHead = m_pMap->GetSlot(p->m_ptPos)->m_pHead;
    m_pMap->MoveObject(p, Point(5100, 6100));
    p->m_ptPos = Point(5100, 6100);
    EXPECT_EQ(m_pMap->GetSlot(p->m_ptPos)->m_pHead, uHead);
    ASSERT_TRUE(m_pMap->TakeMinimapDirtyBox(moved));
    EXPECT_EQ(moved.min.x, 5000);
    EXPECT_EQ(moved.max.x, 5101);

    // Far outside the grid the object sits in the outside slot.
    m_pMap->MoveObject(p, Point(-90000, 10));
    p->m_ptPos = Point(-90000, 10);
    EXPECT_EQ(Objects(m_pMap->m_outsideSlot), std::vector<GameObject*>{p});
}

TEST_F(Map, BillboardPointsOutsideTheMapAreIgnored)
{
    Box box;
    // Takes the box left by the map's creation, so the loop starts from an empty one.
    m_pMap->TakeBillboardDirtyBox(box);
    for (const Point& pt : {Point(-1, 5), Point(5, -1), Point(kMapSize, 5), Point(5, kMapSize)}) {
        m_pMap->AddBillboardDirtyPoint(pt);
        EXPECT_FALSE(m_pMap->TakeBillboardDirtyBox(box));
    }
    // kMapSize - 1 is the last coordinate inside, matching the exclusive upper limit tested above.
    m_pMap->AddBillboardDirtyPoint(Point(kMapSize - 1, 0));
    EXPECT_TRUE(m_pMap->TakeBillboardDirtyBox(box));
}

// A bit leaving one chunk of a four-chunk slot (oldest 0 .. head 3, one object of each chunk
// listed as visible): the slot keeps it while another chunk carries it, beside the one it left or
// not, and drops it when none does; the same when the chunk is emptied and returned.
TEST_F(Map, SlotFlagsFollowABitLeavingAChunk)
{
    ORB::ClassRecord* pVisible = MakeClass("Visible", 0, ORB::efVisible);
    struct Case {
        const char* szName;
        std::vector<int> visible;
        int nFrom;
        bool bEmpty;
    };
    const Case cases[] = {
        {"no other carrier", {1}, 1, false},
        {"the head carries it", {1, 3}, 1, false},
        {"the newer chunk beside", {1, 2}, 1, false},
        {"the older chunk beside", {0, 1}, 1, false},
        {"only a chunk further off", {0, 2}, 2, false},
        {"from the head, an older chunk", {0, 3}, 3, false},
        {"from the head alone", {3}, 3, false},
        {"emptied, no other carrier", {1}, 1, true},
        {"emptied, the chunk beside", {1, 2}, 1, true},
        {"emptied oldest, the next", {0, 1}, 0, true},
        {"emptied oldest, only the head", {0, 3}, 0, true},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.szName);
        // Each case gets a spot 4800 further on, so it works on a slot that the earlier cases have
        // not filled.
        const Point pt(int32_t(k) * 4800 + 100, 100);
        std::vector<GameObject*> objects;
        for (int i = 0; i < 28; ++i) {
            // 28 objects at one point fill four chunks in order, so i / 7 is the chunk, and the
            // fourth object of a listed chunk is the visible one.
            const bool bVisible = i % 7 == 3 && std::count(c.visible.begin(), c.visible.end(), i / 7);
            objects.push_back(Make(bVisible ? pVisible : m_pClass, pt));
        }
        ORB::CMapSlot& slot = *m_pMap->GetSlot(pt);
        ASSERT_EQ(slot.m_nChunks, 4);
        std::vector<GameObject*> removed;
        // Takes out the visible object alone, or the whole chunk. Neither leaves more than 7
        // entries empty at once, so no compaction mixes the chunks.
        for (int i = 7 * c.nFrom; i < 7 * c.nFrom + 7; ++i)
            if (c.bEmpty || i % 7 == 3)
                removed.push_back(objects[size_t(i)]);
        // The visible object goes last, so the bit leaves at the moment the chunk is emptied and
        // returned, not before.
        if (c.bEmpty)
            std::swap(removed[3], removed.back());  // the visible one last
        for (GameObject* p : removed)
            m_pMap->RemoveObject(p);
        // The chunk the bit leaves is one of those listed, so another carrier remains exactly when
        // more than one is listed.
        EXPECT_EQ((slot.m_flags & ORB::efVisible) != 0, c.visible.size() > 1);
        ExpectConsistent(slot);
        for (GameObject* p : removed)
            m_pMap->InsertObject(p);
    }
}

TEST_F(Map, FlagUpdatesKeepChunkAndSlotOrs)
{
    ORB::ClassRecord* pVisible = MakeClass("Visible", 0, ORB::efVisible);
    GameObject* a = Make(pVisible, Point(10, 10));
    GameObject* b = Make(m_pClass, Point(20, 10));
    const ORB::CMapSlot& slot = *m_pMap->GetSlot(Point(10, 10));
    EXPECT_TRUE(slot.m_flags & ORB::efVisible);
    // A bit cannot be taken out of an OR directly, as another object may share it. Here b does not
    // carry it, so it must go from the slot.
    m_pMap->UpdateObjectFlags(a, a->m_enumFlags & ~ORB::efVisible);
    a->m_enumFlags &= ~ORB::efVisible;
    EXPECT_FALSE(slot.m_flags & ORB::efVisible);
    // The bit comes back through the other object, and both the chunk's OR and the slot's must
    // take it up.
    m_pMap->UpdateObjectFlags(b, b->m_enumFlags | ORB::efVisible);
    b->m_enumFlags |= ORB::efVisible;
    EXPECT_TRUE(ORB::GetMapChunk(slot.m_pHead)->m_or & ORB::efVisible);
    EXPECT_TRUE(slot.m_flags & ORB::efVisible);
}

TEST_F(Map, SlotsBandIsRoundedToWholeSlots)
{
    auto* pBand = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("config.MapSlotsBand"));
    ASSERT_NE(pBand, nullptr);
    // A band of 1 is rounded up to one whole slot. The setting counts in hundreds of units, so
    // 4800 units are written back as 48.
    pBand->Set(1);
    m_pMap->SetBounds(Point(48000, 48000, TAV::nInvalidZ));
    EXPECT_EQ(pBand->m_nValue, 48);
    EXPECT_EQ(m_pMap->m_gridBox, B(-4800, -4800, 52800, 52800));
    // Ten slots cover the 48000 units, and the band adds one on either side.
    EXPECT_EQ(m_pMap->m_slotsX, 12);
    EXPECT_EQ(m_pMap->m_slotsY, 12);
    // Puts the band back to 0, as the setting is shared, and shows that the grid shrinks again.
    pBand->Set(0);
    m_pMap->SetBounds(Point(48000, 48000, TAV::nInvalidZ));
    EXPECT_EQ(m_pMap->m_slotsX, 10);
}

// Grid slots end at the grid box, not at the last slot's far side; a point left of or above the
// box is outside however far; only the invalid position itself (z included) has no position.
TEST_F(Map, PointsFindTheirSlotAtTheGridEdges)
{
    auto* pBand = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("config.MapSlotsBand"));
    ASSERT_NE(pBand, nullptr);
    enum Where { kGrid, kOutside, kNoPos };
    struct Case {
        int32_t nBand, nSize;
        Point pt;
        Where where;
        int32_t nColumn, nRow;
    };
    // With the band, columns count from -4800, so x = 4800 is in column 2 and y = 9600 in row 3.
    // Size 10000 needs three slots, but 10000 is already outside although the last slot would
    // reach to 14400.
    const Case aCases[] = {
        {48, 48000, Point(-4800, -4800), kGrid, 0, 0},
        {48, 48000, Point(4800, 9600), kGrid, 2, 3},
        {48, 48000, Point(52799, 52799), kGrid, 11, 11},
        {48, 48000, Point(-4801, 0), kOutside, 0, 0},
        {48, 48000, Point(0, -4801), kOutside, 0, 0},
        {48, 48000, Point(52800, 0), kOutside, 0, 0},
        {48, 48000, Point(0, 52800), kOutside, 0, 0},
        {48, 48000, Point(INT32_MAX, INT32_MAX), kOutside, 0, 0},
        {48, 48000, Point(INT32_MIN, 0), kOutside, 0, 0},
        {48, 48000, Point(INT32_MIN, INT32_MIN, 0), kOutside, 0, 0},
        {48, 48000, TAV::ptInvalidPos, kNoPos, 0, 0},
        {0, 10000, Point(9999, 9999), kGrid, 2, 2},
        {0, 10000, Point(10000, 0), kOutside, 0, 0},
        {0, 10000, Point(0, 14399), kOutside, 0, 0},
        {0, 0, Point(0, 0), kOutside, 0, 0},
        {0, 0, TAV::ptInvalidPos, kNoPos, 0, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "band " << c.nBand << ", size " << c.nSize << ", point " << c.pt.x << ", "
                                        << c.pt.y << ", " << c.pt.z);
        pBand->Set(c.nBand);
        // Lays the grid out again for each case. The slot pointers are fetched after it, as the
        // old ones may no longer hold.
        m_pMap->SetBounds(Point(c.nSize, c.nSize, TAV::nInvalidZ));
        const ORB::CMapSlot* pExpected = c.where == kNoPos     ? &m_pMap->m_noPosSlot
                                         : c.where == kOutside ? &m_pMap->m_outsideSlot
                                                               : m_pMap->SlotAt(c.nColumn, c.nRow);
        EXPECT_EQ(m_pMap->GetSlot(c.pt), pExpected);
    }
    pBand->Set(0);
}

TEST_F(Map, GarbageIsFreedAtTheFourthFlush)
{
    GameObject* p = Make(m_pClass, Point(10, 10));
    // Keeps the handle's value, since p itself cannot be asked once the memory has gone.
    const ORB::Handle h = p->m_handle;
    p->Destroy(false, nullptr);
    EXPECT_FALSE(p->IsLive());
    // The destroyed object has left its slot but waits in the garbage list, which is why the
    // report shows no chunk in use and one object for GC.
    EXPECT_EQ(m_pMap->m_garbageNew.size(), 1u);
    char sz[256];
    m_pMap->Report(0, 0, 1, sz, sizeof(sz));
    EXPECT_STREQ(sz, "MapSlot::Chunk in use 0 / 160000, max used 1, allocated 1, slots compacted 0\nMap objects for GC: 1\n");
    EXPECT_EQ(m_pMap->Report(0, 0, 0, sz, sizeof(sz)), 0u);
    for (int i = 0; i < 3; ++i) {
        m_pMap->FlushGarbage();
        // A handle that no longer resolves is set to 0, so each check works on its own copy.
        ORB::Handle r = h;
        // Up to the third flush the memory stays valid, so code that still holds the handle or
        // pointer in that time reads a real object.
        EXPECT_EQ(ORB::ResolveHandle(r), p) << i;
    }
    m_pMap->FlushGarbage();
    ORB::Handle r = h;
    EXPECT_EQ(ORB::ResolveHandle(r), nullptr);
}

TEST_F(Map, DestroyingTheMapFreesItsObjects)
{
    const int64_t nFree = ORB::GetObjectPoolFreeBytes();
    for (int i = 0; i < 30; ++i)
        Make(m_pClass, Point(i * 1000, i * 1500));
    // With the grid objects above, this one and the next cover the three kinds of slot: grid, no
    // position and outside.
    Make(m_pClass, TAV::ptInvalidPos);
    Make(m_pClass, Point(-5, -5));
    EXPECT_LT(ORB::GetObjectPoolFreeBytes(), nFree);
    m_pMap->SetBounds(Point(kMapSize, kMapSize, TAV::nInvalidZ));
    // SetBounds drops the old slots together with their objects, so the pool is back at the level
    // measured before they were made.
    EXPECT_EQ(ORB::GetObjectPoolFreeBytes(), nFree);
    EXPECT_EQ(ORB::GetMapChunkPoolStats().m_nInUse, 0);
}

// Queries over a small scene: five objects in a row at x = 1000 .. 5000 (y 1000), two of them
// visible, one without position and one outside the grid.
class MapQueries : public Map {
protected:
    void SetUp() override
    {
        Map::SetUp();
        ORB::ClassRecord* pVisible = MakeClass("Visible", 0, ORB::efVisible);
        // Odd indices are visible, so rows 1 and 3, at x = 2000 and x = 4000, are the ones a
        // visibility mask finds.
        for (int i = 0; i < 5; ++i)
            m_row.push_back(Make(i % 2 ? pVisible : m_pClass, Point(1000 * (i + 1), 1000)));
        m_pNoPos = Make(m_pClass, TAV::ptInvalidPos);
        m_pOutside = Make(m_pClass, Point(-3000, 1000));
    }
    // Sorts by address so that lists can be compared as sets where the order is not what is
    // tested.
    static std::vector<GameObject*> Sorted(std::vector<GameObject*> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    std::vector<GameObject*> Row(std::initializer_list<int> idx)
    {
        std::vector<GameObject*> v;
        for (int i : idx)
            v.push_back(m_row[size_t(i)]);
        return v;
    }
    std::vector<GameObject*> m_row;
    GameObject* m_pNoPos = nullptr;
    GameObject* m_pOutside = nullptr;
};

TEST_F(MapQueries, AreasMasksAndBorders)
{
    struct Case {
        const char* szName;
        std::function<void(ORB::MapObjectList&)> query;
        std::vector<int> expected;  // row indices; 9 = the outside object
    };
    ORB::CMap& m = *m_pMap;
    // Boxes include their minimum and exclude their maximum, while circles and capsules include
    // their border. A mask of 0 sets no condition. In the large circle the squared radius is
    // 3481000000, which does not fit a signed 32-bit number.
    const Case cases[] = {
        {"everything, masks 0", [&](auto& out) { m.CollectAll(out, 0, 0); }, {0, 1, 2, 3, 4, 9}},
        {"required visible", [&](auto& out) { m.CollectAll(out, ORB::efVisible, 0); }, {1, 3}},
        {"any-of visible", [&](auto& out) { m.CollectAll(out, 0, ORB::efVisible); }, {1, 3}},
        {"box max excludes", [&](auto& out) { m.CollectBox(B(0, 0, 2000, 2000), out, 0, 0); }, {0}},
        {"box min includes", [&](auto& out) { m.CollectBox(B(2000, 1000, 2001, 1001), out, 0, 0); }, {1}},
        {"empty box", [&](auto& out) { m.CollectBox(B(1000, 1000, 1000, 1000), out, 0, 0); }, {}},
        {"box beyond the grid", [&](auto& out) { m.CollectBox(B(-5000, 0, 1500, 2000), out, 0, 0); }, {0, 9}},
        {"circle radius 0", [&](auto& out) { m.CollectCircle(Point(3000, 1000), 0, out, 0, 0); }, {2}},
        {"circle radius = distance", [&](auto& out) { m.CollectCircle(Point(3000, 1000), 1000, out, 0, 0); }, {1, 2, 3}},
        {"circle radius short", [&](auto& out) { m.CollectCircle(Point(3000, 1000), 999, out, 0, 0); }, {2}},
        {"large circle", [&](auto& out) { m.CollectCircle(Point(3000, 60000), 59000, out, 0, 0); }, {2}},
        {"capsule", [&](auto& out) { m.CollectCapsule(Point(1000, 1100), Point(3000, 1100), 100, out, 0, 0); }, {0, 1, 2}},
        {"capsule reaches outside", [&](auto& out) { m.CollectCapsule(Point(-3000, 900), Point(-2000, 900), 100, out, 0, 0); }, {9}},
        {"outside", [&](auto& out) { m.CollectOutside(out, 0, 0); }, {9}},
        {"outside in box", [&](auto& out) { m.ForEachOutsideInBox(B(0, 0, 10, 10), [&](GameObject* p) { out.push_back(p); return ORB::esContinue; }, 0, 0); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::MapObjectList out;
        c.query(out);
        std::vector<GameObject*> expected;
        for (int i : c.expected)
            expected.push_back(i == 9 ? m_pOutside : m_row[size_t(i)]);
        EXPECT_EQ(Sorted(out), Sorted(expected));
    }
    ORB::MapObjectList noPos;
    // Objects without a position are left out of the area queries and of CollectAll, and need this
    // call of their own.
    m.CollectWithoutPos(noPos, 0, 0);
    EXPECT_EQ(noPos, std::vector<GameObject*>{m_pNoPos});
}

TEST_F(MapQueries, ResultsComeRowMajorNewestFirstOutsideLast)
{
    // Rows 0..3 share slot (0, 0), row 4 is in slot (1, 0); pLow sits in slot (0, 1).
    GameObject* pLow = Make(m_pClass, Point(100, 5000));
    // Shares slot (0, 0) with the first four of the row, and being the newest there it must come
    // before them.
    GameObject* pNewest = Make(m_pClass, Point(1001, 1000));
    ORB::MapObjectList out;
    m_pMap->CollectAll(out, 0, 0);
    // Slot (0, 0) comes newest first, then slot (1, 0), then slot (0, 1) of the next row. The
    // outside slot ends the list although its object is older than some of the others.
    std::vector<GameObject*> expected = {pNewest, m_row[3], m_row[2], m_row[1], m_row[0], m_row[4], pLow, m_pOutside};
    EXPECT_EQ(out, expected);
}

class StopAfterOne : public ORB::IMapEnum {
public:
    ORB::EEnumerationStatus Visit(GameObject* p) override
    {
        m_seen.push_back(p);
        // Asks to stop at the first object, so a second entry in m_seen would mean that the
        // request was ignored.
        return ORB::esStop;
    }
    uint32_t GetRequiredMask() override { return m_uRequired; }
    std::vector<GameObject*> m_seen;
    uint32_t m_uRequired = 1;
};

TEST_F(MapQueries, StopsEnumeratorsAndFillsArraysToCapacity)
{
    StopAfterOne e;
    m_pMap->EnumAll(e);
    EXPECT_EQ(e.m_seen.size(), 1u);
    StopAfterOne visible;
    visible.m_uRequired = ORB::efVisible;
    // The required mask comes from the enumerator, so objects without the bit are not even shown
    // to Visit.
    m_pMap->EnumBox(B(0, 0, 48000, 48000), visible);
    ASSERT_EQ(visible.m_seen.size(), 1u);
    EXPECT_EQ(visible.m_seen[0], m_row[3]);  // the newest visible object of slot (0, 0)

    GameObject* array[5] = {};
    EXPECT_EQ(m_pMap->CollectBoxArray(B(0, 0, 48000, 48000), array, 3, 0, 0), 3);
    // The array has room for 5, but 3 was passed as its size, so the fourth element must stay
    // null.
    EXPECT_EQ(array[3], nullptr);
    EXPECT_EQ(m_pMap->CollectOutsideArray(array, 3, 0, 0), 1);

    int n = 0;
    // The circle covers all five objects of the row, so the count of 2 comes from the visitor's
    // stop.
    m_pMap->ForEachInCircle(Point(3000, 1000), 5000, [&](GameObject*) { return ++n == 2 ? ORB::esStop : ORB::esContinue; }, 0, 0);
    EXPECT_EQ(n, 2);
}

// An area query of the order tests, with the test that says which points it holds.
struct OrderedQueryCase {
    const char* szName;
    std::function<void(const ORB::MapCallback&)> query;
    std::function<bool(const Point&)> holds;
};

// The query reports exactly expected, in its order, and a visitor stopping after each count of
// stops ends it there.
void ExpectOrderAndStops(const OrderedQueryCase& c, const std::vector<GameObject*>& expected,
                         const std::vector<size_t>& stops)
{
    // The first pass never stops and so gives the complete result to compare with.
    std::vector<GameObject*> all;
    c.query([&](GameObject* p) {
        all.push_back(p);
        return ORB::esContinue;
    });
    EXPECT_EQ(all, expected);
    // A stop count must lie between 1 and the size of the expected list. The objects seen by then
    // must be the front part of that list.
    for (size_t uStop : stops) {
        SCOPED_TRACE(uStop);
        std::vector<GameObject*> seen;
        c.query([&](GameObject* p) {
            seen.push_back(p);
            return seen.size() == uStop ? ORB::esStop : ORB::esContinue;
        });
        EXPECT_EQ(seen, std::vector<GameObject*>(expected.begin(), expected.begin() + std::ptrdiff_t(uStop)));
    }
}

// A slot with more qualifying objects than a query gathers at a time: the results of each area
// come in the slot's own order (chunk by chunk, newest first) whatever the batch boundaries, and
// a visitor stopping anywhere, at a boundary or not, ends the query there.
TEST_F(MapQueries, DenseSlotResultsKeepSlotOrderAcrossBatches)
{
    ORB::ClassRecord* pVisible = MakeClass("Crowded", 0, ORB::efVisible);
    std::mt19937 rng(11);
    // Four of five are visible, so about 240 objects qualify in the one slot that holds them all.
    for (int i = 0; i < 300; ++i)
        Make(i % 5 ? pVisible : m_pClass, Point(4800 + int32_t(rng() % 4800), 4800 + int32_t(rng() % 4800)));
    const ORB::CMapSlot& slot = *m_pMap->GetSlot(Point(4800, 4800));
    const Box box = B(5000, 5000, 8000, 9000);
    const Point centre(7200, 7200);
    // The capsule runs along the slot's diagonal, so objects in two of its corners are left out.
    const Point p0(4800, 4800), p1(9600, 9600);
    ORB::CMap& m = *m_pMap;
    // Each query comes with a plain test per point, so the expected result does not rest on the
    // map's own area code.
    const OrderedQueryCase cases[] = {
        {"box", [&](auto& fn) { m.ForEachInBox(box, fn, ORB::efVisible, 0); },
         [&](const Point& p) { return p.x >= 5000 && p.x < 8000 && p.y >= 5000 && p.y < 9000; }},
        {"box over the whole slot", [&](auto& fn) { m.ForEachInBox(B(4800, 4800, 9600, 9600), fn, ORB::efVisible, 0); },
         [](const Point&) { return true; }},
        {"circle", [&](auto& fn) { m.ForEachInCircle(centre, 2000, fn, ORB::efVisible, 0); },
         [&](const Point& p) { return ORB::IsInCircle2D(centre, 2000, p); }},
        {"capsule", [&](auto& fn) { m.ForEachInCapsule(p0, p1, 700, fn, ORB::efVisible, 0); },
         [&](const Point& p) { return TAV::DistSegmentToPoint2D2(p0, p1, p) <= uint64_t(700 * 700); }},
    };
    for (const OrderedQueryCase& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<GameObject*> expected;
        // Walks the slot itself, so the expected list is already in the order in which the query
        // must report.
        slot.ForEachObject([&](GameObject* p) {
            if ((p->m_enumFlags & ORB::efVisible) && c.holds(p->m_ptPos))
                expected.push_back(p);
        });
        // Keeps the stop counts below valid: the largest fixed one is 65. The values 64 and 65
        // stop on both sides of a power of two.
        ASSERT_GT(expected.size(), 70u);
        ExpectOrderAndStops(c, expected, {1, 57, 64, 65, expected.size()});
    }
}

// Queries over many slots, some emptier and some far longer than others, with runs of objects
// the mask leaves out so that whole chunks carry none of them: each area's results come slot by
// slot in row-major order, each slot in its own order, the outside slot last, and a visitor
// stopping anywhere ends the query there.
TEST_F(MapQueries, ManySlotsKeepRowMajorSlotOrderAndStopAnywhere)
{
    ORB::ClassRecord* pVisible = MakeClass("Scattered", 0, ORB::efVisible);
    std::mt19937 rng(5);
    const int32_t nSlots = kMapSize / ORB::kMapSlotSize;
    for (int32_t r = 0; r < nSlots; ++r) {
        for (int32_t c = 0; c < nSlots; ++c) {
            // One slot in seven gets 230 objects and the others up to 19, some perhaps none, so
            // long and nearly empty slots follow each other.
            const int nObjects = (r * nSlots + c) % 7 == 3 ? 230 : int(rng() % 20);
            // The first 12 of every 30 are not visible. In an empty slot objects 0 to 6 fill the
            // oldest chunk, so that chunk carries no visible object at all.
            for (int i = 0; i < nObjects; ++i)
                Make(i % 30 < 12 ? m_pClass : pVisible,
                     Point(c * ORB::kMapSlotSize + int32_t(rng() % 4800), r * ORB::kMapSlotSize + int32_t(rng() % 4800)));
        }
    }
    // These lie left of the grid. The box reaches to x = -2000, so it takes in a part of them.
    for (int i = 0; i < 20; ++i)
        Make(pVisible, Point(-100 - int32_t(rng() % 3000), int32_t(rng() % 48000)));
    const Box box = B(-2000, 3000, 41000, 47000);
    const Point centre(20000, 25000), p0(-1000, 2000), p1(46000, 30000);
    ORB::CMap& m = *m_pMap;
    const OrderedQueryCase cases[] = {
        {"everything", [&](auto& fn) { m.ForEach(fn, ORB::efVisible, 0); }, [](const Point&) { return true; }},
        {"box", [&](auto& fn) { m.ForEachInBox(box, fn, ORB::efVisible, 0); },
         [&](const Point& p) { return p.x >= box.min.x && p.x < box.max.x && p.y >= box.min.y && p.y < box.max.y; }},
        {"circle", [&](auto& fn) { m.ForEachInCircle(centre, 19000, fn, ORB::efVisible, 0); },
         [&](const Point& p) { return ORB::IsInCircle2D(centre, 19000, p); }},
        {"capsule", [&](auto& fn) { m.ForEachInCapsule(p0, p1, 6000, fn, ORB::efVisible, 0); },
         [&](const Point& p) { return TAV::DistSegmentToPoint2D2(p0, p1, p) <= uint64_t(6000 * 6000); }},
    };
    for (const OrderedQueryCase& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<GameObject*> expected;
        auto add = [&](GameObject* p) {
            if ((p->m_enumFlags & ORB::efVisible) && c.holds(p->m_ptPos))
                expected.push_back(p);
        };
        // Row by row, and column by column within a row, with the outside slot after the last grid
        // slot.
        for (int32_t r = 0; r < m.m_slotsY; ++r)
            for (int32_t col = 0; col < m.m_slotsX; ++col)
                m.SlotAt(col, r)->ForEachObject(add);
        m.m_outsideSlot.ForEachObject(add);
        ASSERT_GT(expected.size(), 500u);
        std::vector<size_t> stops;
        // Grows the step with the count: 1, 2, 3, 5, 7, 10, 14 and so on. This covers early and
        // late stops without running the query once per object.
        for (size_t uStop = 1; uStop <= expected.size(); uStop += 1 + uStop / 3)
            stops.push_back(uStop);
        ExpectOrderAndStops(c, expected, stops);
    }
}

TEST_F(MapQueries, DeadObjectsAreNotFound)
{
    // The object is destroyed but not yet flushed, so its memory is still there. The query must
    // leave it out all the same.
    m_row[2]->Destroy(false, nullptr);
    ORB::MapObjectList out;
    m_pMap->CollectBox(B(0, 0, 48000, 48000), out, 0, 0);
    EXPECT_EQ(Sorted(out), Sorted(Row({0, 1, 3, 4})));
}

// The renderer's tasks query the map while the game thread changes it; only a change made by
// the visitor itself is a fault, so a change by another thread in the middle of a visit passes.
TEST_F(MapQueries, ChangesByAnotherThreadDuringAVisitPass)
{
    int nVisits = 0;
    m_pMap->ForEachInBox(B(0, 0, 2000, 2000), [&](GameObject*) {
        // Starts the thread on the first visit and waits for it there, so the change surely falls
        // inside the visit. If the query held a lock that MoveObject needs, the join would not
        // return.
        if (nVisits++ == 0)
            std::thread([&] {
                m_pMap->MoveObject(m_row[4], Point(9000, 9000));
                m_row[4]->m_ptPos = Point(9000, 9000);
            }).join();
        return ORB::esContinue;
    }, 0, 0);
    // Only the object at x = 1000 is in the box, as 2000 is its exclusive edge.
    EXPECT_EQ(nVisits, 1);
    ORB::MapObjectList moved;
    m_pMap->CollectBox(B(8000, 8000, 10000, 10000), moved, 0, 0);
    // The change made during the visit must have taken full effect: the object is found at its new
    // place.
    EXPECT_EQ(moved, std::vector<GameObject*>{m_row[4]});
}

}  // namespace

namespace {

TEST_F(Map, UsageReportOfAnEmptyMap)
{
    const std::string s = m_pMap->ReportUsage();
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // report.
    EXPECT_EQ(s.rfind("\n*************** Map Usage ***************\nTotal GameObject : 0\nTop 5:\n\nTotal GameObjectEx : 0\nTop 5:\n\n\nWaiting for GC:\n", 0), 0u) << s;
    EXPECT_NE(s.find("Chunks created: 0(x7 Objects supported: 0), Wasted Objects: 0, Used: 0%\n"), std::string::npos);
    // Without a chunk to measure, the minimum and maximum keep their starting values of 100 and 0.
    EXPECT_NE(s.find("Chunk usage --> Avg : 0%, Min: 100%, Max: 0%\n"), std::string::npos);
    // 100 grid slots and the two special ones, none with a chunk.
    EXPECT_NE(s.find("|  102|    0|"), std::string::npos) << s;
    EXPECT_NE(s.find("+-----+-----+-----+-----+-----+-----+-----+-----+\n|   0 |   1 |   2 |   3 |   4 |   5 |   6 |   7 |\n"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 53), "****************************************************\n");
}

TEST_F(Map, UsageReportKeepsTheFiveLargestInPlaceOrder)
{
    // Makes classes c1 to c6 with 1 to 6 objects, 21 in all. They share one slot, as x and y stay
    // at 600 or below.
    for (int c = 1; c <= 6; ++c) {
        const std::string name = "c" + std::to_string(c);
        ORB::ClassRecord* pClass = MakeClass(name.c_str());
        for (int i = 0; i < c; ++i)
            Make(pClass, Point(100 * c, 100 * i));
    }
    const std::string s = m_pMap->ReportUsage();
    // The list is not sorted by count: c6 stands first, ahead of c2 to c5, and c1 as the smallest
    // is missing.
    EXPECT_NE(s.find("Total GameObject : 21\nTop 5:\nc6: 6\nc2: 2\nc3: 3\nc4: 4\nc5: 5\n\n"), std::string::npos) << s;
    // 21 objects fill three chunks of 7 exactly, so nothing is wasted.
    EXPECT_NE(s.find("Chunks created: 3(x7 Objects supported: 21), Wasted Objects: 0, Used: 100%\n"), std::string::npos) << s;
}

TEST_F(Map, ObjectStatsSortByCountAndListPrivateRecords)
{
    EXPECT_EQ(ORB::ReportGameObjectStats(), "\n\nGameObject: 0\nTop 5:\n\n\nGameObjectEx: 0\nTop 5:\n");
    ORB::ClassRecord* pA = MakeClass("A");
    ORB::ClassRecord* pB = MakeClass("B");
    for (int i = 0; i < 7; ++i) {
        Make(pA, Point(10, 10));
        Make(pB, TAV::ptInvalidPos);
    }
    // Asking for the record to write gives the object a private one, so it counts under
    // GameObjectEx as well as under GameObject.
    Make(m_pClass, Point(10, 10))->GetExForWrite();
    Make(m_pClass, Point(10, 10));
    const std::string s = ORB::ReportGameObjectStats();
    EXPECT_EQ(s.find("\n\nGameObject: 16\nTop 5:\n"), 0u) << s;
    // A and B have the same count, so the test only asks that both come before Thing and leaves
    // their own order open.
    EXPECT_LT(s.find("A: 7\n"), s.find("Thing: 2\n"));
    EXPECT_LT(s.find("B: 7\n"), s.find("Thing: 2\n"));
    EXPECT_NE(s.find("\n\nGameObjectEx: 1\nTop 5:\nThing: 1\n"), std::string::npos) << s;
}

}  // namespace

namespace {

// Stands in for the object persistence: an object is its 1-based index in s_pObjects, 0 is none.
std::vector<GameObject*>* s_pObjects = nullptr;

const char* PersistRefByIndex(TAV::IPersistStream* pStream, GameObject*& pObject)
{
    int32_t n = 0;
    // Writes the position plus 1. An object missing from the list would give one more than the
    // size, which reads back as null.
    if (pStream->IsWriting() && pObject)
        n = int32_t(std::find(s_pObjects->begin(), s_pObjects->end(), pObject) - s_pObjects->begin()) + 1;
    if (const char* szErr = pStream->Persist(n))
        return szErr;
    // A number outside the list gives null, so no reference can lead past the end of the vector.
    if (!pStream->IsWriting())
        pObject = n > 0 && n <= int32_t(s_pObjects->size()) ? (*s_pObjects)[size_t(n - 1)] : nullptr;
    return nullptr;
}

class MapPersist : public Map {
protected:
    void SetUp() override
    {
        Map::SetUp();
        s_pObjects = &m_objects;
        // The map writes and reads object references through this function pointer. TearDown puts
        // the earlier one back for the tests that follow.
        ORB::g_pfnPersistGameObjectRef = PersistRefByIndex;
    }
    void TearDown() override
    {
        ORB::g_pfnPersistGameObjectRef = m_pfnSaved;
        Map::TearDown();
    }
    // A stream of the given version filled by fn.
    template <class Fn>
    static Bytes Write(uint32_t uVersion, Fn fn)
    {
        // The version is passed in so that a test can also write the older forms by hand. The
        // stream is released before the bytes are copied.
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 4096);
        {
            TAV::RefPtr<TAV::IPersistStream> pStream;
            EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, ORB::kMapTag, uVersion), nullptr);
            fn(pStream.Get());
        }
        const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
        return Bytes(p, p + pBlock->GetSize());
    }
    // The bytes are a copy owned by this call, because the block only refers to them while the map
    // reads.
    static const char* Read(ORB::CMap& map, Bytes bytes)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
        TAV::RefPtr<TAV::IPersistStream> pStream;
        if (const char* szErr = TAV::OpenPersistReadStream(pStream, pBlock, ORB::kMapTag))
            return szErr;
        return map.Persist(pStream.Get());
    }
    // Takes every object out of the fixture's map so a loaded map can own them.
    void Detach()
    {
        // An object has one record of its entry, so it can be held by only one map at a time.
        for (GameObject* p : m_objects)
            m_pMap->RemoveObject(p);
    }
    std::vector<GameObject*> Sorted(std::vector<GameObject*> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    std::vector<GameObject*> m_objects;
    // Initialised with the fixture, before SetUp puts the test's own function in place.
    const char* (*m_pfnSaved)(TAV::IPersistStream*, GameObject*&) = ORB::g_pfnPersistGameObjectRef;
};

TEST_F(MapPersist, WriteAndReadKeepSizeAndLiveObjects)
{
    m_objects = {Make(m_pClass, Point(10, 10)), Make(m_pClass, Point(20000, 30000)), Make(m_pClass, Point(-7, 3)),
                 Make(m_pClass, TAV::ptInvalidPos)};
    GameObject* pDead = Make(m_pClass, Point(50, 50));
    m_objects.push_back(pDead);
    // Clears the live bit in the map's entry while the object stays in its slot, so that the
    // writer meets an entry to leave out.
    m_pMap->UpdateObjectFlags(pDead, pDead->m_enumFlags & ~ORB::efLive);
    const Bytes bytes = Write(12, [&](TAV::IPersistStream* s) { EXPECT_EQ(m_pMap->Persist(s), nullptr); });
    // Header, size, four live references and the end.
    EXPECT_EQ(bytes.size(), 12u + 12u + 5u * 4u);
    m_pMap->RemoveObject(pDead);
    // Goes over pDead a second time, which does nothing, as its slot no longer holds it.
    Detach();
    ORB::CMap loaded;
    ASSERT_EQ(Read(loaded, bytes), nullptr);
    EXPECT_EQ(loaded.GetSize(), Point(kMapSize, kMapSize, TAV::nInvalidZ));
    ORB::MapObjectList all;
    loaded.CollectAll(all, 0, 0);
    loaded.CollectWithoutPos(all, 0, 0);
    EXPECT_EQ(Sorted(all), Sorted({m_objects[0], m_objects[1], m_objects[2], m_objects[3]}));
    TAV::Box box;
    // A loaded map starts with a dirty minimap box, so the minimap gets drawn from the new
    // contents.
    EXPECT_TRUE(loaded.TakeMinimapDirtyBox(box));
    // The loaded map would free the objects it still holds when it goes, so they are taken out and
    // given back to the fixture's map.
    for (GameObject* p : all)
        loaded.RemoveObject(p);
    for (GameObject* p : m_objects)
        m_pMap->InsertObject(p);
}

TEST_F(MapPersist, ReadsOlderSlotForms)
{
    m_objects = {Make(m_pClass, Point(10, 10)), Make(m_pClass, Point(20000, 30000)), Make(m_pClass, TAV::ptInvalidPos)};
    Detach();
    for (uint32_t uVersion : {11u, 8u}) {
        SCOPED_TRACE(uVersion);
        const Bytes bytes = Write(uVersion, [&](TAV::IPersistStream* s) {
            // The slot counts say 1 x 1 here although the size needs 2 x 2, to show that they do
            // not shape the loaded grid.
            int32_t a[] = {9600, 9600, TAV::nInvalidZ, 0, 0, 0, 1, 1};  // size, ignored point, 1 x 1 slots
            for (int32_t& n : a)
                s->Persist(n);
            // The object count, then the references 2 and 1.
            int32_t nSlot[] = {2, 2, 1};  // slot (0, 0): two objects, newest last on reading
            for (int32_t& n : nSlot)
                s->Persist(n);
            int32_t nOutside = 0;
            s->Persist(nOutside);
            // From version 9 the list without position is a count and references. Before that each
            // reference has an extra word behind it, here 77, which must be read past.
            if (uVersion >= 9) {
                int32_t aNoPos[] = {1, 3};
                for (int32_t& n : aNoPos)
                    s->Persist(n);
            } else {
                int32_t aPairs[] = {1, 3, 77};
                for (int32_t& n : aPairs)
                    s->Persist(n);
            }
        });
        ORB::CMap loaded;
        ASSERT_EQ(Read(loaded, bytes), nullptr);
        // 9600 / 4800 gives 2 slots, so the grid follows from the size. The object at (20000,
        // 30000) lies beyond it and is still found, as CollectAll includes the outside slot.
        EXPECT_EQ(loaded.m_slotsX, 2);
        ORB::MapObjectList all;
        loaded.CollectAll(all, 0, 0);
        loaded.CollectWithoutPos(all, 0, 0);
        EXPECT_EQ(Sorted(all), Sorted(m_objects));
        for (GameObject* p : all)
            loaded.RemoveObject(p);
        EXPECT_EQ(ORB::GetMapChunkPoolStats().m_nInUse, 0);
    }
    for (GameObject* p : m_objects)
        m_pMap->InsertObject(p);
}

TEST_F(MapPersist, BadStreamsFailWithInvalidFormat)
{
    struct Case {
        const char* szName;
        uint32_t uVersion;
        std::vector<int32_t> words;
        const char* szError;
    };
    // The product of 100000 x 100000 slots, 10000000000, does not fit 32 bits, so the counts must
    // be refused before they are multiplied in that width. In the last case the count is well
    // formed but the data runs out.
    const Case cases[] = {
        {"size beyond the largest terrain", 12, {307201, 100, 0, 0}, TAV::g_szErrInvalidFormat},
        {"negative size", 12, {100, -1, 0, 0}, TAV::g_szErrInvalidFormat},
        {"negative slot count", 11, {100, 100, 0, 0, 0, 0, -1, 1}, TAV::g_szErrInvalidFormat},
        {"huge slot grid", 11, {100, 100, 0, 0, 0, 0, 100000, 100000}, TAV::g_szErrInvalidFormat},
        {"negative object count", 11, {100, 100, 0, 0, 0, 0, 1, 1, -5}, TAV::g_szErrInvalidFormat},
        {"object count beyond the data", 11, {100, 100, 0, 0, 0, 0, 1, 1, 100000, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const Bytes bytes = Write(c.uVersion, [&](TAV::IPersistStream* s) {
            for (int32_t n : c.words)
                s->Persist(n);
        });
        ORB::CMap loaded;
        const char* szErr = Read(loaded, bytes);
        // Where no particular error is named, some failure is enough, as it may come from the
        // stream and not from the map.
        if (c.szError)
            EXPECT_EQ(szErr, c.szError);
        else
            EXPECT_NE(szErr, nullptr);
    }
}

}  // namespace
