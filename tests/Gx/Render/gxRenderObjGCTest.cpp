// Tests of the render-object collector: what a pass keeps, detaches and deletes, always-renderable owners, a slot taken by another object, and deleting everything once.
#include "Gx/Render/gxRenderObjGC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/RenderObj.h"
#include "support/WorldFixture.h"

namespace {

// Counts its detaches and its deletion into the test's tallies.
class TalliedRenderObj : public GX::RenderObj {
public:
    // Storing this into the owner's slot replaces whatever was there, so of two objects built for
    // one owner the later one holds the slot while both name the owner.
    TalliedRenderObj(ORB::GameObject* pOwner, int32_t nStamp, std::vector<int>& deleted, int nId)
        : RenderObj(pOwner), m_Deleted(deleted), m_nId(nId)
    {
        m_nStamp = nStamp;
        if (pOwner)
            pOwner->m_pRenderObj.store(this);
    }
    ~TalliedRenderObj() override { m_Deleted.push_back(m_nId); }
    void Detach() override
    {
        ++m_nDetaches;
        ++g_nDetaches;
        RenderObj::Detach();
    }
    // Shared by all instances, because an object's own count can no longer be read once the
    // collector has deleted it.
    static inline int g_nDetaches = 0;
    std::vector<int>& m_Deleted;
    int m_nId;
    int m_nDetaches = 0;
};

constexpr int32_t Cycle(int32_t n) { return n * 1024; }

class gxRenderObjGC : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_pClass = MakeClass("Thing");
    }
    ORB::GameObject* MakeObject() { return Make(m_pClass, TAV::Point(1000, 1000, 0)); }

    ORB::ClassRecord* m_pClass = nullptr;
    std::vector<int> m_Deleted;
};

}  // namespace

TEST_F(gxRenderObjGC, UncollectedObjectsAreDetachedThenDeleted)
{
    GX::RenderObjGC gc;
    ORB::GameObject* pSeen = MakeObject();
    ORB::GameObject* pGone = MakeObject();
    auto* pKept = new TalliedRenderObj(pSeen, Cycle(5) + 7, m_Deleted, 1);
    // The stamps are 5127 and 5096, on either side of the boundary at 5120 where cycle 5 starts,
    // so only this one belongs to an earlier cycle than the pass at 5123.
    auto* pOld = new TalliedRenderObj(pGone, Cycle(4) + 1000, m_Deleted, 2);
    gc.Add(pKept);
    gc.Add(pOld);
    gc.Add(nullptr);
    EXPECT_EQ(gc.GetRegisteredCount(), 2);

    // The first pass only detaches the old object and moves it to the release list. It is not yet
    // deleted, so its members can still be read below.
    gc.Process(Cycle(5) + 3);
    EXPECT_EQ(pSeen->m_pRenderObj.load(), pKept);
    EXPECT_EQ(pGone->m_pRenderObj.load(), nullptr);
    EXPECT_EQ(pOld->m_nDetaches, 1);
    EXPECT_EQ(pOld->m_pOwner, nullptr);
    EXPECT_TRUE(m_Deleted.empty());
    EXPECT_EQ(gc.GetRegisteredCount(), 1);
    EXPECT_EQ(gc.GetReleaseCount(), 1);

    // Repeating the same stamp leaves the kept object alone and deletes what the previous pass put
    // on the release list.
    gc.Process(Cycle(5) + 3);
    EXPECT_EQ(m_Deleted, std::vector<int>{2});
    EXPECT_EQ(gc.GetReleaseCount(), 0);
    EXPECT_EQ(pKept->m_nDetaches, 0);
}

TEST_F(gxRenderObjGC, AlwaysRenderableOwnersAndTakenSlots)
{
    GX::RenderObjGC gc;
    ORB::GameObject* pAlways = MakeObject();
    pAlways->m_gameFlags = pAlways->m_gameFlags | ORB::gofAlwaysRenderable;
    ORB::GameObject* pReplaced = MakeObject();
    auto* pStays = new TalliedRenderObj(pAlways, 0, m_Deleted, 1);
    auto* pStale = new TalliedRenderObj(pReplaced, 0, m_Deleted, 2);
    // A newer render object took the slot; the stale one still names the owner.
    TalliedRenderObj newer(pReplaced, Cycle(9), m_Deleted, 3);
    gc.Add(pStays);
    gc.Add(pStale);
    // The counter is static and earlier tests may have raised it. Zero after both passes shows
    // that the stale object was deleted without a Detach, which leaves the newer object's slot
    // untouched.
    TalliedRenderObj::g_nDetaches = 0;
    gc.Process(Cycle(9));
    gc.Process(Cycle(9));
    EXPECT_EQ(m_Deleted, std::vector<int>{2});
    EXPECT_EQ(TalliedRenderObj::g_nDetaches, 0);
    EXPECT_EQ(pReplaced->m_pRenderObj.load(), &newer);
    EXPECT_EQ(pAlways->m_pRenderObj.load(), pStays);
    EXPECT_EQ(gc.GetRegisteredCount(), 1);
    // The newer object lives on the stack and was never handed to the collector. Its owner
    // outlives it, so the slot is emptied before it goes.
    pReplaced->m_pRenderObj.store(nullptr);
}

TEST_F(gxRenderObjGC, CollectDeletesEachObjectOnce)
{
    std::vector<ORB::GameObject*> objects;
    {
        // The inner scope ends the collector's life before the last check, so that its
        // destructor's deletions are counted too.
        GX::RenderObjGC gc;
        for (int i = 0; i < 5; ++i) {
            objects.push_back(MakeObject());
            gc.Add(new TalliedRenderObj(objects.back(), i < 2 ? 0 : Cycle(3), m_Deleted, i));
        }
        gc.Process(Cycle(3));  // two on the release list, three registered
        EXPECT_EQ(gc.GetReleaseCount(), 2);
        gc.Collect();
        EXPECT_EQ(gc.GetRegisteredCount(), 0);
        EXPECT_EQ(gc.GetReleaseCount(), 0);
        // Sorting leaves the order of deletion open. The list must still hold each number exactly
        // once, whether the object came from the release list or was still registered.
        std::vector<int> sorted = m_Deleted;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4}));
        for (ORB::GameObject* p : objects)
            EXPECT_EQ(p->m_pRenderObj.load(), nullptr);
        // Added after Collect and without an owner, this sixth object is left for the destructor
        // alone to delete.
        gc.Add(new TalliedRenderObj(nullptr, 0, m_Deleted, 5));
    }
    // The destructor collects what is left.
    EXPECT_EQ(m_Deleted.size(), 6u);
}
