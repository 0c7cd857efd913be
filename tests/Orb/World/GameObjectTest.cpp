// Tests of game objects: component placement, handles, construction defaults, the shared extension record, game flags, the render-object slot and destruction.
#include "Orb/World/GameObject.h"

#include "Orb/World/Entity.h"
#include "Tav/crTLSF.h"
#include "support/WorldFixture.h"

#include <algorithm>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

class GameObject : public TEST::WorldFixture {};

size_t Offset(Obj* pObject, const void* pBlock)
{
    return size_t(static_cast<const char*>(pBlock) - reinterpret_cast<const char*>(pObject));
}

TEST_F(GameObject, ComponentBlocksFollowTheCoreInOrder)
{
    const size_t kCore = (sizeof(Obj) + 7) & ~size_t(7);
    const size_t kAttach = (sizeof(ORB::ComponentAttach) + 7) & ~size_t(7);
    const size_t kCustom = (sizeof(ORB::ComponentCustomData) + 7) & ~size_t(7);
    const size_t kPath = (sizeof(ORB::ComponentPath) + 7) & ~size_t(7);
    struct Case {
        uint32_t uFlags;
        size_t attach, custom, path, size;  // 0 = absent
    };
    const Case cases[] = {
        {0, 0, 0, 0, kCore},
        {ORB::cfComponentCustomData, 0, kCore, 0, kCore + kCustom},
        {ORB::cfComponentAttach | ORB::cfComponentCustomData, kCore, kCore + kAttach, 0, kCore + kAttach + kCustom},
        {ORB::cfComponentCustomData | ORB::cfComponentPath, 0, kCore, kCore + kCustom, kCore + kCustom + kPath},
        {ORB::cfComponentAttach | ORB::cfComponentPath, kCore, 0, kCore + kAttach, kCore + kAttach + kPath},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uFlags);
        const std::string name = "Blocks" + std::to_string(n++);
        Obj* p = Make(MakeClass(name.c_str(), c.uFlags), Point(10, 10));
        EXPECT_EQ(Obj::GetAllocSize(c.uFlags), c.size);
        EXPECT_EQ(p->GetComponentAttach() ? Offset(p, p->GetComponentAttach()) : 0, c.attach);
        EXPECT_EQ(p->GetComponentCustomData() ? Offset(p, p->GetComponentCustomData()) : 0, c.custom);
        EXPECT_EQ(p->GetComponentPath() ? Offset(p, p->GetComponentPath()) : 0, c.path);
        if (ORB::ComponentAttach* a = p->GetComponentAttach()) {
            EXPECT_EQ(a->m_nSpot, -1);
            EXPECT_EQ(a->m_nResolvedScale, 100);
            EXPECT_EQ(a->m_tResolved, -1);
        }
    }
}

TEST_F(GameObject, ConstructionDefaultsAndHandles)
{
    Obj* a = Make(MakeClass("A"), Point(10, 20));
    Obj* grass = Make(MakeClass("Grass", ORB::cfBakeInGrass), Point(10, 20));
    Obj* b = Make(MakeClass("B", ORB::cfSyncObject), Point(10, 20));
    EXPECT_EQ(a->m_handle, -256);
    EXPECT_EQ(grass->m_handle, 0);
    EXPECT_EQ(b->m_handle, -512);
    EXPECT_EQ(b->m_classFlags, ORB::cfSyncObject);  // restored after construction
    EXPECT_EQ(a->m_color, 0x64646464u);
    EXPECT_EQ(a->m_scale, 100);
    EXPECT_EQ(a->m_extra[0], 100);
    EXPECT_EQ(a->m_extra[1], 100);
    EXPECT_EQ(a->m_zGround, TAV::nInvalidZ);
    EXPECT_TRUE(a->IsLive());
    EXPECT_EQ(a->m_gameFlags, ORB::gofDirtyVisuals | ORB::gofTransformChanged);
    ORB::Handle h = a->m_handle;
    EXPECT_EQ(ORB::ResolveHandle(h), a);
}

TEST_F(GameObject, StateIsIdleOnlyWhenTheNameExists)
{
    Obj* pBefore = Make(MakeClass("S"), Point(1, 1));
    const int nIdle = ORB::Entity::GetStateIdx(TAV::StrID("idle"));
    EXPECT_EQ(pBefore->m_state, nIdle < 0 ? -1 : nIdle);
    ORB::AddStateName(TAV::StrID("idle"));
    Obj* pAfter = Make(MakeClass("S2"), Point(1, 1));
    EXPECT_EQ(pAfter->m_state, ORB::Entity::GetStateIdx(TAV::StrID("idle")));
}

TEST_F(GameObject, CreateByNameAndPoolAccounting)
{
    MakeClass("Known", ORB::cfComponentPath);
    EXPECT_EQ(Obj::Create(TAV::StrID("Unknown"), Point(1, 1)), nullptr);
    const int64_t nFree = ORB::GetObjectPoolFreeBytes();
    Obj* p = Obj::Create(TAV::StrID("Known"), Point(1, 1));
    ASSERT_NE(p, nullptr);
    const int64_t nUsed = nFree - ORB::GetObjectPoolFreeBytes();
    EXPECT_GE(nUsed, int64_t(Obj::GetAllocSize(ORB::cfComponentPath) + TAV::kTlsfAllocOverhead));
    EXPECT_TRUE(ORB::IsAllocatedObject(p));
    p->Destroy(false, nullptr);
    for (int i = 0; i < 4; ++i)
        m_pMap->FlushGarbage();
    EXPECT_EQ(ORB::GetObjectPoolFreeBytes(), nFree);
    EXPECT_FALSE(ORB::IsAllocatedObject(p));
}

TEST_F(GameObject, SharedExtensionUntilAWrite)
{
    ORB::ClassRecord* pClass = MakeClass("E");
    Obj* a = Make(pClass, Point(1, 1));
    Obj* b = Make(pClass, Point(1, 1));
    EXPECT_EQ(a->m_pEx, &ORB::g_DefaultGameObjectEx);
    EXPECT_EQ(b->m_pEx, a->m_pEx);
    a->m_state = 3;
    ORB::GameObjectEx* pEx = a->GetExForWrite();
    ASSERT_NE(pEx, nullptr);
    EXPECT_NE(pEx, &ORB::g_DefaultGameObjectEx);
    EXPECT_EQ(a->GetExForWrite(), pEx);
    EXPECT_EQ(pEx->m_BaseChannel.state, 3);
    EXPECT_EQ(pEx->m_colors[0], 0xFF646464u);
    EXPECT_EQ(b->m_pEx, &ORB::g_DefaultGameObjectEx);
    Obj* c = Make(MakeClass("Code", ORB::cfCodeRenderable), Point(1, 1));
    EXPECT_TRUE(c->HasOwnEx());
}

TEST_F(GameObject, GameFlagsRaiseSideFlagsAndTrackAlwaysRenderables)
{
    Obj* p = Make(MakeClass("F"), Point(1, 1));
    struct Case {
        const char* szName;
        bool bSet;
        uint32_t uFlags;
        uint32_t uRaised;  // side flags expected after clearing both beforehand
    };
    const Case cases[] = {
        {"set zclip", true, ORB::gofZClip, ORB::gofDirtyVisuals},
        {"set zclip again", true, ORB::gofZClip, 0},
        {"clear zclip", false, ORB::gofZClip, ORB::gofDirtyVisuals},
        {"clear zclip again", false, ORB::gofZClip, 0},
        {"set on ground", true, ORB::gofOnGround, ORB::gofTransformChanged},
        {"set permanent", true, ORB::gofPermanent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        p->m_gameFlags &= ~(ORB::gofDirtyVisuals | ORB::gofTransformChanged);
        if (c.bSet)
            p->SetGameFlags(c.uFlags);
        else
            p->ClearGameFlags(c.uFlags);
        EXPECT_EQ(p->m_gameFlags & (ORB::gofDirtyVisuals | ORB::gofTransformChanged), c.uRaised);
        EXPECT_EQ((p->m_gameFlags & c.uFlags) != 0, c.bSet);
    }
    std::vector<Obj*> list;
    p->SetGameFlags(ORB::gofAlwaysRenderable);
    p->SetGameFlags(ORB::gofAlwaysRenderable);
    ORB::CopyAlwaysRenderables(list);
    EXPECT_EQ(std::count(list.begin(), list.end(), p), 1);
    p->ClearGameFlags(ORB::gofAlwaysRenderable);
    ORB::CopyAlwaysRenderables(list);
    EXPECT_EQ(std::count(list.begin(), list.end(), p), 0);
    Obj* q = Make(MakeClass("Always", 0, 0, ORB::gofAlwaysRenderable), Point(1, 1));
    ORB::CopyAlwaysRenderables(list);
    EXPECT_EQ(list, std::vector<Obj*>{q});
    q->Destroy(false, nullptr);
    ORB::CopyAlwaysRenderables(list);
    EXPECT_TRUE(list.empty());
}

class CountingRenderObj : public GX::RenderObj {
public:
    void Detach() override { ++m_nDetached; }
    int m_nDetached = 0;
};

TEST_F(GameObject, RenderObjectSlotDetachesTheLoser)
{
    Obj* p = Make(MakeClass("R"), Point(1, 1));
    CountingRenderObj a, b;
    p->SetRenderObject(nullptr, &a);
    EXPECT_EQ(p->m_pRenderObj.load(), &a);
    p->SetRenderObject(nullptr, &b);  // lost the race: a is there
    EXPECT_EQ(b.m_nDetached, 1);
    EXPECT_EQ(p->m_pRenderObj.load(), &a);
    p->SetRenderObject(&a, &b);
    EXPECT_EQ(a.m_nDetached, 1);
    EXPECT_EQ(p->m_pRenderObj.load(), &b);
    p->Destroy(false, nullptr);
    EXPECT_EQ(b.m_nDetached, 2);
    EXPECT_EQ(p->m_pRenderObj.load(), nullptr);
}

TEST_F(GameObject, DestroyTakesChildrenAlongAndHappensOnce)
{
    ORB::ClassRecord* pClass = MakeClass("Attach", ORB::cfComponentAttach);
    Obj* parent = Make(pClass, Point(100, 100));
    Obj* child = Make(pClass, Point(200, 100));
    child->GetComponentAttach()->m_pParent = parent;
    parent->GetComponentAttach()->m_pFirstChild = child;
    const ORB::Handle h = parent->m_handle;
    parent->Destroy(false, nullptr);
    EXPECT_FALSE(parent->IsLive());
    EXPECT_FALSE(child->IsLive());
    EXPECT_EQ(parent->m_ptPos, TAV::ptInvalidPos);
    EXPECT_EQ(child->m_ptPos, TAV::ptInvalidPos);
    ORB::MapObjectList all;
    m_pMap->CollectAll(all, 0, 0);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(m_pMap->m_garbageNew.size(), 2u);
    parent->Destroy(false, nullptr);
    ORB::DestroyObjectByHandle(h);
    EXPECT_EQ(m_pMap->m_garbageNew.size(), 2u);
    ORB::Handle r = h;
    EXPECT_EQ(ORB::ResolveHandle(r), parent);  // until the garbage frees it

    // Without a realm a session refuses to destroy anything.
    Obj* other = Make(pClass, Point(1, 1));
    m_session.m_pRealm = nullptr;
    ORB::g_pRealm = nullptr;
    other->Destroy(false, nullptr);
    EXPECT_TRUE(other->IsLive());
    ORB::g_pRealm = &m_realm;
    m_session.m_pRealm = &m_realm;
}

}  // namespace
