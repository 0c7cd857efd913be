// Tests of object mutations: axis and angle normalising, transition records of moves, scale and mirroring, attach errors and loops, detaching in place.
#include "Orb/World/GameObject.h"

#include "Orb/World/Entity.h"
#include "Tav/crError.h"
#include "support/CodeEntity.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

class GameObjectMutate : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_pClass = MakeClass("Movable", ORB::cfComponentAttach);
        m_pPlain = MakeClass("Plain");
    }
    void TearDown() override
    {
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    static Point Axis(const Obj* p) { return Point(p->m_axis[0], p->m_axis[1], p->m_axis[2]); }

    TEST::TerrainDouble m_terrain{kMapSize, kMapSize, [](const Point&) { return 0; }};
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::ClassRecord* m_pPlain = nullptr;
};

TEST_F(GameObjectMutate, AxisAndAngleAreNormalised)
{
    Obj* p = Make(m_pClass, Point(100, 100, 0));
    const std::pair<Point, Point> aAxes[] = {{Point(0, 0, 0), Point(0, 0, 4096)},
                                             {Point(100, 0, 0), Point(4096, 0, 0)},
                                             {Point(0, 0, 4096), Point(0, 0, 4096)},
                                             {Point(0, -3, 0), Point(0, -4096, 0)}};
    for (const auto& [in, stored] : aAxes) {
        SCOPED_TRACE(in.x);
        p->SetAxis(in, 0, 0);
        EXPECT_EQ(Axis(p), stored);
    }
    const std::pair<int32_t, int16_t> aAngles[] = {{-60, 21540}, {21600, 0}, {43205, 5}, {5400, 5400}};
    for (const auto& [nIn, nStored] : aAngles) {
        SCOPED_TRACE(nIn);
        p->SetAngle(nIn, 0, 0);
        EXPECT_EQ(p->m_angle, nStored);
    }
    EXPECT_FALSE(p->HasTransitionData());
}

TEST_F(GameObjectMutate, MovesKeepTheirTransitionRecord)
{
    Obj* p = Make(m_pClass, Point(1000, 1000, 0));
    p->SetPos(Point(2000, 1000, 0), 0, 1000);
    ASSERT_TRUE(p->HasTransitionData());
    EXPECT_EQ(p->m_pEx->m_ptPrevPos, Point(1000, 1000, 0));
    EXPECT_EQ(p->m_pEx->m_timePosDelta, 1000);
    EXPECT_EQ(p->m_ptPos, Point(2000, 1000, 0));
    // The map holds the object at its new place.
    ORB::MapObjectList found;
    m_pMap->CollectBox(TAV::Box(Point(1900, 900), Point(2100, 1100)), found, 0, 0xFFFFFFFF);
    EXPECT_EQ(found, ORB::MapObjectList{p});

    // Stopping in place with an unchanged orientation drops the record.
    p->SetPos(p->m_ptPos, 0, 0);
    EXPECT_FALSE(p->HasTransitionData());

    // With a running rotation, stopping the move keeps the record for the rotation.
    p->SetAngle(5400, 0, 500);
    p->SetPos(Point(3000, 1000, 0), 0, 1000);
    p->SetPos(p->m_ptPos, 0, 0);
    ASSERT_TRUE(p->HasTransitionData());
    EXPECT_EQ(p->m_pEx->m_ptPrevPos, Point(3000, 1000, 0));
    // A negative duration counts as none; the invalid position is never interpolated.
    p->SetPos(TAV::ptInvalidPos, 0, 800);
    EXPECT_EQ(p->m_ptPos, TAV::ptInvalidPos);
}

TEST_F(GameObjectMutate, ScaleAndMirroring)
{
    Obj* p = Make(m_pClass, Point(1000, 1000, 0));
    p->ClearGameFlags(ORB::gofTransformChanged);
    p->SetScale(200);
    EXPECT_EQ(p->m_scale, 200);
    EXPECT_TRUE(p->m_gameFlags & ORB::gofTransformChanged);
    p->SetMirrored(true);
    EXPECT_TRUE(p->m_gameFlags & ORB::gofMirrored);
    p->SetMirrored(false);
    EXPECT_FALSE(p->m_gameFlags & ORB::gofMirrored);
}

TEST_F(GameObjectMutate, AttachRefusesBadArgumentsAndLoops)
{
    Obj* a = Make(m_pClass, Point(1000, 1000, 0));
    Obj* b = Make(m_pClass, Point(2000, 1000, 0));
    Obj* c = Make(m_pClass, Point(3000, 1000, 0));
    Obj* plain = Make(m_pPlain, Point(4000, 1000, 0));
    EXPECT_EQ(Obj::Attach(nullptr, a, -1), TAV::g_szErrInvalidParameter);
    EXPECT_EQ(Obj::Attach(plain, a, -1), TAV::g_szErrFailed);
    EXPECT_EQ(Obj::Attach(a, plain, -1), TAV::g_szErrFailed);
    EXPECT_EQ(Obj::Attach(a, nullptr, -1), TAV::g_szErrFailed);

    ASSERT_EQ(Obj::Attach(b, a, -1), nullptr);
    ASSERT_EQ(Obj::Attach(c, b, -1), nullptr);
    // Attaching again to the same parent and spot changes nothing.
    EXPECT_EQ(Obj::Attach(c, b, -1), nullptr);
    EXPECT_EQ(b->GetComponentAttach()->m_pFirstChild, c);
    EXPECT_EQ(c->GetComponentAttach()->m_pNextSibling, nullptr);
    // A parent inside the child's own subtree would close a loop.
    EXPECT_EQ(Obj::Attach(a, c, -1), TAV::g_szErrFailed);
    EXPECT_EQ(Obj::Attach(a, a, -1), TAV::g_szErrFailed);
    EXPECT_EQ(a->GetComponentAttach()->m_pParent, nullptr);
    EXPECT_FALSE(c->m_enumFlags & ORB::efRoot);
}

TEST_F(GameObjectMutate, DetachKeepsWorldPlaceAndOrientation)
{
    TEST::CodeEntity entity("Carrier");
    const int nSpot = entity.AddSpot("Seat", Point(100, 0, 50), 5400);
    Obj* parent = Make(m_pClass, Point(1000, 1000, 0));
    parent->m_pEntity = entity.Get();
    parent->m_state = int16_t(entity.Idle());
    parent->SetAngle(5400, 0, 0);
    Obj* child = Make(m_pClass, Point(5, 5, 0));
    ASSERT_EQ(Obj::Attach(child, parent, nSpot), nullptr);
    const Point pos = child->GetVisualPos();
    EXPECT_EQ(pos, Point(1000, 1100, 50));
    const int32_t nAngle = child->GetVisualAngle(child->GetTime());

    child->Detach(parent);
    EXPECT_EQ(child->GetComponentAttach()->m_pParent, nullptr);
    EXPECT_EQ(parent->GetComponentAttach()->m_pFirstChild, nullptr);
    EXPECT_TRUE(child->m_enumFlags & ORB::efRoot);
    EXPECT_EQ(child->m_ptPos, pos);
    EXPECT_EQ(child->m_angle, nAngle);
    EXPECT_EQ(child->GetVisualPos(), pos);
    // Detaching from an object that is not the parent does nothing.
    child->Detach(parent);
    EXPECT_EQ(child->m_ptPos, pos);
}

}  // namespace
