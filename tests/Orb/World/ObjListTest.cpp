// Tests of handle lists: stale-skipping iteration, centres, persistence and the handle checksum.
#include "Orb/World/ObjList.h"

#include "Orb/World/GameObject.h"
#include "Tav/Core/crRandom.h"
#include "Tav/FS/fsBlock.h"
#include "support/WorldFixture.h"

#include <vector>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// Fills lists with handles of live, destroyed and made-up objects and checks what each list
// operation makes of them. Each test makes its objects in the fixture's world, appends their
// handles, and then breaks some of them, by freeing the object or by changing its own handle. The
// steps are ordered, since iteration and the checksum write to what they visit, so later
// assertions read the state that earlier calls left behind.
class ObjList : public TEST::WorldFixture {
protected:
    // Destroys the object and lets the map's garbage free it, so its slot's generation moves on.
    void DestroyAndFree(Obj* p)
    {
        p->Destroy(false, nullptr);
        for (int i = 0; i < 4; ++i)
            m_pMap->FlushGarbage();
    }
    std::vector<Obj*> Objects(ORB::ObjList& list)
    {
        std::vector<Obj*> out;
        for (Obj* p : list)
            out.push_back(p);
        return out;
    }
};

TEST_F(ObjList, IterationSkipsStaleEntriesAndZeroesThem)
{
    ORB::ClassRecord* pClass = MakeClass("Item");
    Obj* a = Make(pClass, Point(0, 0, 0));
    Obj* b = Make(pClass, Point(100, 200, 0));
    ORB::ObjList list;
    list.Append(b->m_handle);
    list.Append(0);
    list.Append(a->m_handle);
    DestroyAndFree(b);
    // A later object never answers for the destroyed one's handle.
    Make(pClass, Point(5, 5, 0));
    // This walk must come before the element checks below, because it is the walk that overwrites
    // b's stale handle with 0. The size stays 3: entries are zeroed in place, not removed.
    EXPECT_EQ(Objects(list), std::vector<Obj*>{a});
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(list[2], a->m_handle);
    ORB::ObjList empty;
    EXPECT_EQ(empty.begin(), empty.end());
}

TEST_F(ObjList, CentreCountsOnlyResolvingObjects)
{
    ORB::ClassRecord* pClass = MakeClass("Marker");
    Obj* a = Make(pClass, Point(0, 0, 0));
    Obj* b = Make(pClass, Point(100, 200, 0));
    Obj* gone = Make(pClass, Point(9000, 9000, 0));
    ORB::ObjList list;
    for (Obj* p : {a, gone, b})
        list.Append(p->m_handle);
    DestroyAndFree(gone);
    // Two objects resolve, so the centre is (0 + 100) / 2 = 50 and (0 + 200) / 2 = 100. Had the
    // freed object counted, x would be 9100 / 3 = 3033.
    EXPECT_EQ(list.GetCenter(), Point(50, 100, 0));
    EXPECT_EQ(ORB::GetObjectsCenter({a, b}), Point(50, 100, 0));
    // Sums truncate toward zero.
    Obj* c = Make(pClass, Point(-5, 0, 0));
    // The x sum is -5 over two objects: truncation gives -2, where rounding down would give -3.
    EXPECT_EQ(ORB::GetObjectsCenter({a, c}), Point(-2, 0, 0));
    EXPECT_EQ(ORB::GetObjectsCenter({}), Point(0, 0, 0));
    ORB::ObjList stale;
    // Entry 1 belonged to the freed object, so nothing in this list resolves and the centre falls
    // back to the origin.
    stale.Append(list[1]);
    EXPECT_EQ(stale.GetCenter(), Point(0, 0, 0));
}

TEST_F(ObjList, PersistWritesStaleEntriesAsZeroAndRestoresGenerations)
{
    ORB::ClassRecord* pClass = MakeClass("Saved");
    Obj* a = Make(pClass, Point(1, 1));
    Obj* gone = Make(pClass, Point(2, 2));
    ORB::ObjList list;
    list.Append(a->m_handle);
    list.Append(gone->m_handle);
    list.Append(0x7FFFFF01);  // an index beyond the pool
    DestroyAndFree(gone);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, ORB::kObjListTag, 1), nullptr);
        TAV::IPersistent* p = &list;
        ASSERT_EQ(pStream->PersistObject(p), nullptr);
    }
    TAV::IPersistent* pRead = nullptr;
    {
        // The saved generation comes back even over a slot that moved on since.
        const ORB::Handle h = a->m_handle;
        // The pool forgets its generations here, so the match checked below can only come from
        // reading the stream. The handle is copied first, and its low byte is the generation.
        ORB::ResetHandlePool();
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, ORB::kObjListTag), nullptr);
        ASSERT_EQ(pStream->PersistObject(pRead), nullptr);
        EXPECT_EQ(ORB::g_pHandlePool->Generation(ORB::HandleIndex(h)), uint8_t(h & 0xFF));
    }
    auto* pList = dynamic_cast<ORB::ObjList*>(pRead);
    ASSERT_NE(pList, nullptr);
    ASSERT_EQ(pList->size(), 3u);
    EXPECT_EQ((*pList)[0], a->m_handle);
    EXPECT_EQ((*pList)[1], 0);
    EXPECT_EQ((*pList)[2], 0);
    delete pRead;
}

TEST_F(ObjList, HandleChecksumSumsBraidStepsAndZeroesMismatchedObjects)
{
    ORB::ClassRecord* pClass = MakeClass("Summed");
    Obj* a = Make(pClass, Point(1, 1));
    Obj* b = Make(pClass, Point(2, 2));
    ORB::ObjList list;
    list.Append(a->m_handle);
    list.Append(b->m_handle);
    EXPECT_EQ(ORB::ObjList::HandleChecksum(nullptr), 0u);
    EXPECT_EQ(ORB::ObjList::HandleChecksum(&list),
              TAV::BraidStep(uint32_t(a->m_handle)) + TAV::BraidStep(uint32_t(b->m_handle)));
    // An object whose own handle went out of step with its slot counts as handle 0.
    const ORB::Handle hb = b->m_handle;
    // Flipping the lowest bit changes only the generation part, so hb still finds the slot while
    // the object there disagrees with it.
    b->m_handle = hb ^ 1;
    list.Append(hb);
    ORB::ObjList one;
    one.Append(hb);
    EXPECT_EQ(ORB::ObjList::HandleChecksum(&one), TAV::BraidStep(0));
    EXPECT_EQ(b->m_handle, 0);
}

}  // namespace
