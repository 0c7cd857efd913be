// Tests of the scene collection: fade by view distance, the per-cycle render-object update and its factory, the visit's filters and push, attached objects and the scene record's reset.
#include "Gx/Render/gxObjectCollect.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObject_Core.h"
#include "support/WorldFixture.h"

TEST(gxObjectCollect, FadeFromTheViewDistanceWord)
{
    struct Case {
        const char* szName;
        uint16_t v;
        float fModifier, fDistance, fOpacity, fExpected;
    };
    // The far end in metres sits above the low 5 bits, which count steps of 2 m back to the near
    // end: far 100 with 10 steps puts the near end at 100 - 20 = 80.
    constexpr uint16_t kFar100Near80 = 100 << 5 | 10;
    // The fade is (far - distance) / (far - near), held to 0..1 and multiplied by the opacity in
    // percent. At 90 m that is 10 / 20 = 0.5, and at 50 percent opacity 0.25. A modifier of 0.5
    // moves the ends to 50 and 40, so 45 m gives 0.5 again. A far end of 0 means no fade by
    // distance, whatever the low bits say.
    const Case cases[] = {
        {"no distances", 0, 1.0f, 5000.0f, 60.0f, 0.6f},
        {"before the near end", kFar100Near80, 1.0f, 50.0f, 100.0f, 1.0f},
        {"between the ends", kFar100Near80, 1.0f, 90.0f, 100.0f, 0.5f},
        {"between, half opaque", kFar100Near80, 1.0f, 90.0f, 50.0f, 0.25f},
        {"exactly at the far end", kFar100Near80, 1.0f, 100.0f, 100.0f, 0.0f},
        {"beyond", kFar100Near80, 1.0f, 150.0f, 100.0f, 0.0f},
        {"modifier halves both ends", kFar100Near80, 0.5f, 45.0f, 100.0f, 0.5f},
        {"far end 0", 0 << 5 | 3, 1.0f, 5000.0f, 100.0f, 1.0f},
        // Near end below zero: the range is 62 m long.
        {"long range", 10 << 5 | 31, 1.0f, 0.0f, 100.0f, 10.0f / 62.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_FLOAT_EQ(GX::FadeFromViewDistance(c.v, c.fModifier, c.fDistance, c.fOpacity), c.fExpected);
    }
}

namespace {

// Counts its updates and pushes; asks to be replaced while m_bReplace is set.
class CountedRenderObj : public GX::RenderObj {
public:
    using RenderObj::RenderObj;
    bool Update(int64_t nTime, uint32_t uFlags) override
    {
        m_nUpdates++;
        m_nLastTime = nTime;
        m_uLastFlags = uFlags;
        // The list is shared by all instances, so it shows the order of updates between different
        // objects, which the counters of each object cannot.
        s_Order.push_back(this);
        // True asks the caller to have the factory make another object in place of this one.
        return m_bReplace;
    }
    bool PushRenderOps(GX::RenderQueue& queue, GX::PushBatch& /*batch*/, uint32_t uFlags, float fFade) override
    {
        m_pQueue = &queue;
        m_nPushes++;
        m_uPushFlags = uFlags;
        m_fFade = fFade;
        return true;
    }
    int32_t m_nUpdates = 0, m_nPushes = 0;
    int64_t m_nLastTime = -1;
    uint32_t m_uLastFlags = 0, m_uPushFlags = 0;
    float m_fFade = -1.0f;
    bool m_bReplace = false;
    GX::RenderQueue* m_pQueue = nullptr;
    static std::vector<CountedRenderObj*> s_Order;
};

std::vector<CountedRenderObj*> CountedRenderObj::s_Order;

class gxObjectCollection : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        // Create is static and reaches the fixture's list through this pointer, so it must be set
        // before the first render object is made.
        s_pMade = &m_Made;
        s_Olds.clear();
        CountedRenderObj::s_Order.clear();
        // The class carries the attach component because the parent and child tests link their
        // objects through it.
        m_pClass = MakeClass("Thing", ORB::cfComponentAttach);
        m_pObject = Make(m_pClass, TAV::Point(1000, 2000, 0));
        // The stamp holds the cycle above its low 10 bits and the scene within the cycle below:
        // this is cycle 5, scene 1. Adding 1 moves to another scene, adding 1024 to the next
        // cycle.
        m_ctx.m_uFrameStamp = 5 * 1024 + 1;
        // The two clocks differ, so the time passed to Update tells which of them was used.
        m_ctx.m_anGameTime[0] = 700;
        m_ctx.m_anRealTime[0] = 900;
        m_ctx.m_pScene = &m_Scene;
        s_nSelected = 0;
        s_bHidden = false;
        GX::GetRendererServices().SetObjectCollection(&m_Collection);
    }
    void TearDown() override
    {
        // The render objects belong to m_Made, so their owners' pointers are cleared before the
        // list is emptied, and the world is torn down only after that. A replaced object has no
        // owner any more and is skipped.
        for (auto& p : m_Made)
            if (ORB::GameObject* pOwner = p->m_pOwner)
                pOwner->m_pRenderObj.store(nullptr);
        m_Made.clear();
        GX::GetRendererServices().SetObjectCollection(nullptr);
        WorldFixture::TearDown();
    }
    static GX::RenderObj* Create(ORB::GameObject* pObject, GX::RenderObj* pOld)
    {
        s_Olds.push_back(pOld);
        // A replaced object stays in the list until TearDown, so a test may still look at it
        // afterwards. The returned pointer survives growth of the vector, since only the
        // unique_ptr moves.
        s_pMade->push_back(std::make_unique<CountedRenderObj>(pObject));
        return s_pMade->back().get();
    }
    // The cast holds because the render objects of these tests all come from Create. The result is
    // null while the object has none.
    CountedRenderObj* Obj(ORB::GameObject* p) { return static_cast<CountedRenderObj*>(p->m_pRenderObj.load()); }

    // The layers above: the fixture's factory, a visibility grid that hides what s_bHidden says,
    // and a selection that counts.
    struct Collection : GX::IObjectCollection {
        GX::RenderObj* CreateRenderObject(ORB::GameObject* pObject, GX::RenderObj* pOld) override
        {
            return Create(pObject, pOld);
        }
        bool IsHidden(int32_t, int32_t, int32_t) override { return s_bHidden; }
        void Select(ORB::GameObject*, GX::RenderObj*) override { ++s_nSelected; }
    };

    Collection m_Collection;
    static inline int s_nSelected = 0;
    static inline bool s_bHidden = false;
    static inline std::vector<std::unique_ptr<CountedRenderObj>>* s_pMade = nullptr;
    static inline std::vector<GX::RenderObj*> s_Olds;
    std::vector<std::unique_ptr<CountedRenderObj>> m_Made;
    GX::TSceneDescr m_Scene{0};
    GX::CollectContext m_ctx;
    GX::PushBatch m_Batch;
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::GameObject* m_pObject = nullptr;
};

}  // namespace

TEST_F(gxObjectCollection, OneUpdatePerCycleAndReplacementThroughTheFactory)
{
    // With no render object yet, the call goes to the factory with a null old object and then
    // updates the new one at once.
    GX::UpdateObjectRenderData(m_ctx, m_pObject);
    CountedRenderObj* pFirst = Obj(m_pObject);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(s_Olds, std::vector<GX::RenderObj*>{nullptr});
    EXPECT_EQ(pFirst->m_nStamp, int32_t(m_ctx.m_uFrameStamp));
    EXPECT_EQ(pFirst->m_uLastFlags, 1u);  // the update right after creation
    EXPECT_EQ(pFirst->m_nLastTime, 700);  // game time

    // Another scene of the cycle: the camera distance only.
    pFirst->m_afWorldSphere[0] = 3.0f;
    // Stamp 5122 is still cycle 5, so Update is not called again. The distance is worked out anew
    // all the same, from the sphere centre moved 3 m along x.
    m_ctx.m_uFrameStamp += 1;
    GX::UpdateObjectRenderData(m_ctx, m_pObject);
    EXPECT_EQ(pFirst->m_nUpdates, 1);
    EXPECT_NEAR(pFirst->m_fCameraDistance, 3.0f, 0.01f);

    // The next cycle updates with flags 0 at the real time of a real-time object.
    m_ctx.m_uFrameStamp += 1024;
    // This flag switches the clock: the update then gets 900 from m_anRealTime in place of 700
    // from m_anGameTime.
    m_pObject->m_gameFlags |= ORB::gofRealTimeAnim;
    GX::UpdateObjectRenderData(m_ctx, m_pObject);
    EXPECT_EQ(pFirst->m_nUpdates, 2);
    EXPECT_EQ(pFirst->m_uLastFlags, 0u);
    EXPECT_EQ(pFirst->m_nLastTime, 900);

    // An update that asks for another object: the factory replaces it.
    pFirst->m_bReplace = true;
    // The request travels in Update's return value, so a new cycle is needed: within the old one
    // Update would not run and the request would go unseen.
    m_ctx.m_uFrameStamp += 1024;
    GX::UpdateObjectRenderData(m_ctx, m_pObject);
    EXPECT_NE(Obj(m_pObject), pFirst);
    EXPECT_EQ(s_Olds.back(), pFirst);
    // Reading the old object is valid here because m_Made still owns it.
    EXPECT_EQ(pFirst->m_pOwner, nullptr);  // the old one is detached

    // The other slot's refresh mark forces an update within the cycle.
    CountedRenderObj* pSecond = Obj(m_pObject);
    // The stamp is unchanged and the new object has had one update, at its creation, so a second
    // one can come only from this mark.
    pSecond->m_uFlags |= GX::kRoFlagRefresh1;
    GX::UpdateObjectRenderData(m_ctx, m_pObject);
    EXPECT_EQ(pSecond->m_nUpdates, 2);
}

TEST_F(gxObjectCollection, ParentIsUpdatedBeforeItsChild)
{
    ORB::GameObject* pChild = Make(m_pClass, TAV::Point(0, 0, 0));
    pChild->m_enumFlags &= ~ORB::efRoot;
    // Only the child's side of the link is set. The update climbs from child to parent and does
    // not need the parent's list of children.
    pChild->GetComponentAttach()->m_pParent = m_pObject;
    // Only the child is asked for, yet the parent gets its render object too, and gets it first.
    GX::UpdateObjectRenderData(m_ctx, pChild);
    ASSERT_EQ(CountedRenderObj::s_Order.size(), 2u);
    EXPECT_EQ(CountedRenderObj::s_Order[0], Obj(m_pObject));
    EXPECT_EQ(CountedRenderObj::s_Order[1], Obj(pChild));
    // The link was made by hand, so it is undone by hand before the world destroys its objects.
    pChild->GetComponentAttach()->m_pParent = nullptr;
}

TEST_F(gxObjectCollection, CollectObjectFiltersThenPushes)
{
    struct Case {
        const char* szName;
        uint32_t uPass;
        uint32_t uRenderFlags;
        uint16_t uFadeDist;  // view-distance word
        uint32_t uClassFlags;
        bool bHidden;
        bool bPushed, bRefraction;
        int nSelected;
    };
    // With the low 5 bits at 0 the near and far ends coincide at 1 m, so there is no gradual range
    // and the 50 m used below fades to 0.
    constexpr uint16_t kFar1 = 1 << 5;  // fully faded beyond 1 m
    const Case cases[] = {
        {"main", GX::kCollectMain, 0, 0, 0, false, true, false, 0},
        {"water object raises refraction", GX::kCollectMain, GX::kRoFlagWaterObject, 0, 0, false, true, true, 0},
        {"water object outside the main scene", 0, GX::kRoFlagWaterObject, 0, 0, false, true, false, 0},
        {"shadow pass skips non-casters", 0x4, 0, 0, 0, false, false, false, 0},
        {"shadow pass takes casters", 0x8, GX::kRoFlagShadowCaster, 0, 0, false, true, false, 0},
        {"faded out", GX::kCollectMain, 0, kFar1, 0, false, false, false, 0},
        {"faded out but kept by its class", GX::kCollectMain, 0, kFar1, 0x10000, false, true, false, 0},
        {"hidden by the visibility grid", GX::kCollectVisibilityGrid, 0, 0, 0, true, false, false, 0},
        {"visible in the grid", GX::kCollectVisibilityGrid, 0, 0, 0, false, true, false, 0},
        {"selection", GX::kCollectSelection, 0, 0, 0, false, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        s_nSelected = 0;
        s_bHidden = c.bHidden;
        m_ctx.m_bRefraction = false;
        // A new cycle for each case makes the update run first; the visit that follows in the same
        // cycle then leaves Update alone and works on the values set below.
        m_ctx.m_uFrameStamp += 1024;
        GX::UpdateObjectRenderData(m_ctx, m_pObject);
        CountedRenderObj* pObj = Obj(m_pObject);
        // The flags are replaced as a whole and after the update, so nothing from the previous
        // case remains.
        pObj->m_uFlags = c.uRenderFlags;
        pObj->m_afWorldSphere[0] = 50.0f;  // 50 m from the camera
        // The sphere and the stored distance both say 50 m, so the fade comes out the same whether
        // the distance is read or worked out again.
        pObj->m_fCameraDistance = 50.0f;
        m_pObject->m_fadeDist = c.uFadeDist;
        m_pObject->m_classFlags = (m_pObject->m_classFlags & ~0x10000u) | c.uClassFlags;
        // The same render object serves all the cases and its counter keeps running, so the
        // difference is compared.
        const int nBefore = pObj->m_nPushes;
        GX::CollectObject(m_ctx, m_Batch, m_pObject, nullptr, c.uPass);
        EXPECT_EQ(pObj->m_nPushes - nBefore, c.bPushed ? 1 : 0);
        EXPECT_EQ(m_ctx.m_bRefraction.load(), c.bRefraction);
        EXPECT_EQ(s_nSelected, c.nSelected);
        if (c.bPushed) {
            EXPECT_EQ(pObj->m_pQueue, m_Scene.m_pQueue.get());
            EXPECT_EQ(pObj->m_uPushFlags, c.uRenderFlags);
        }
    }
    m_pObject->m_classFlags &= ~0x10000u;
}

// With the render engine alone the slot's defaults answer: no engine makes no render object, and
// no visibility grid hides anything.
TEST_F(gxObjectCollection, TheDefaultsMakeNothingWithoutAnEngineAndHideNothing)
{
    GX::UpdateObjectRenderData(m_ctx, m_pObject);  // made through the fixture's factory
    CountedRenderObj* pObj = Obj(m_pObject);
    ASSERT_NE(pObj, nullptr);
    // Null brings back the slot's defaults; the render object made above stays with its owner.
    GX::GetRendererServices().SetObjectCollection(nullptr);
    ORB::GameObject* pOther = Make(m_pClass, TAV::Point(3000, 2000, 0));
    GX::UpdateObjectRenderData(m_ctx, pOther);
    EXPECT_EQ(pOther->m_pRenderObj.load(), nullptr);

    m_ctx.m_uFrameStamp += 1024;
    // An object that already has a render object and does not ask for another is updated as usual:
    // only making one needs the factory.
    GX::UpdateObjectRenderData(m_ctx, m_pObject);
    const int nBefore = pObj->m_nPushes;
    // Both passes are asked for at once. The default grid hides nothing and the default selection
    // does not get in the way, so the object is pushed exactly once.
    GX::CollectObject(m_ctx, m_Batch, m_pObject, nullptr, GX::kCollectVisibilityGrid | GX::kCollectSelection);
    EXPECT_EQ(pObj->m_nPushes - nBefore, 1);
}

TEST_F(gxObjectCollection, AttachedObjectsAreVisitedWithTheParentsFlags)
{
    ORB::GameObject* pVisible = Make(m_pClass, TAV::Point(0, 0, 0));
    ORB::GameObject* pHidden = Make(m_pClass, TAV::Point(0, 0, 0));
    pVisible->m_enumFlags |= ORB::efLive | ORB::efVisible;
    pHidden->m_enumFlags = (pHidden->m_enumFlags | ORB::efLive) & ~ORB::efVisible;
    ORB::ComponentAttach* pAttach = m_pObject->GetComponentAttach();
    // The parent's list is linked by hand: the visible child first, the hidden one as its sibling.
    // The walk has to go through both.
    pAttach->m_pFirstChild = pVisible;
    pVisible->GetComponentAttach()->m_pNextSibling = pHidden;
    // The two bits are set on the parent and cleared on the child, so finding them on the child
    // later proves that the visit copied them.
    m_pObject->m_gameFlags |= 0x8000040u;
    pVisible->m_gameFlags &= ~0x8000040u;

    // The parent lacks a required flag: only the visible child is collected.
    const uint32_t uRequired = 0x80000000u;
    pVisible->m_enumFlags |= uRequired;
    m_pObject->m_enumFlags &= ~uRequired;
    GX::CollectRenderObject(m_ctx, m_Batch, m_pObject, nullptr, GX::kCollectMain, uRequired, 0);
    // Failing the flag test keeps the parent from getting a render object, but does not stop the
    // walk to its children.
    EXPECT_EQ(m_pObject->m_pRenderObj.load(), nullptr);
    ASSERT_NE(Obj(pVisible), nullptr);
    EXPECT_EQ(Obj(pVisible)->m_nPushes, 1);
    EXPECT_EQ(Obj(pHidden), nullptr);
    EXPECT_EQ(uint32_t(pVisible->m_gameFlags) & 0x8000040u, 0x8000040u);
    EXPECT_EQ(m_ctx.m_nVisits.load(), 1);

    // The links are cut again before the fixture destroys the objects.
    pAttach->m_pFirstChild = nullptr;
    pVisible->GetComponentAttach()->m_pNextSibling = nullptr;
}

TEST_F(gxObjectCollection, ResetSceneParityEmptiesThePrepareSlot)
{
    GX::g_RenderFrame.m_nPrepareSlot = 1;
    m_Scene.m_Patches[0].push_back(GX::TerrainPatch{1, 2});
    m_Scene.m_Patches[1].push_back(GX::TerrainPatch{3, 4});
    // Each slot has two entries here, slot * 2 and slot * 2 + 1, so slot 1 has entries 2 and 3.
    // The reset sets them to -1 and leaves the 0 of entries 0 and 1 alone.
    m_Scene.m_aCovered[2] = m_Scene.m_aCovered[3] = 500;
    GX::ResetSceneParity(m_Scene);
    EXPECT_EQ(m_Scene.m_Patches[0].size(), 1u);
    EXPECT_TRUE(m_Scene.m_Patches[1].empty());
    EXPECT_EQ(std::vector<int32_t>(m_Scene.m_aCovered, m_Scene.m_aCovered + 4), (std::vector<int32_t>{0, 0, -1, -1}));
    // The frame record is global, so the slot goes back to 0 for other tests.
    GX::g_RenderFrame.m_nPrepareSlot = 0;

    struct Case {
        int32_t nFlags;
        int32_t nMode, nDeferred;
    };
    // Bit 0x400 turns the deferred setting on: 0x501 and 0x402 have it, 0x101 does not. 0x4 or 0x8
    // gives mode 3. One scene goes through all the cases in turn, so the step from 0x402 to 0x4
    // also shows that the deferred setting is cleared again.
    for (const Case& c : {Case{0x101, 0, 0}, Case{0x501, 0, 1}, Case{0x402, 0, 1}, Case{0x4, 3, 0}, Case{0x8, 3, 0}}) {
        SCOPED_TRACE(c.nFlags);
        GX::SetSceneFlags(m_Scene, c.nFlags);
        EXPECT_EQ(m_Scene.m_pQueue->m_nMode, c.nMode);
        EXPECT_EQ(m_Scene.m_pQueue->m_nDeferred, c.nDeferred);
    }
}
