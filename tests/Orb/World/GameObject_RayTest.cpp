// Tests of picking an object along a segment: hits and misses per shape, the nearest shape winning, the ground hiding what lies behind it, walk triangles and the object's transform.
#include "Orb/World/GameObject.h"

#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Entity.h"
#include "Orb/World/SurfaceCache.h"
#include "support/CodeEntity.h"
#include "support/WorldFixture.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

using TAV::Point;
using Shape = ORB::Entity::State;

constexpr int kAt = 3000;  // the object's x and y

// The entity's collision shapes; the state's box grows over them.
Shape::Surfaces& Shapes(TEST::CodeEntity& entity)
{
    if (!entity.State().m_pSurfaces)
        entity.State().m_pSurfaces = std::make_unique<Shape::Surfaces>();
    return *entity.State().m_pSurfaces;
}
void AddSphere(TEST::CodeEntity& entity, int x, int y, int z, int r)
{
    Shapes(entity).m_Spheres.push_back({x, y, z, r});
    Shapes(entity).PostProcess();
}
void AddBox(TEST::CodeEntity& entity, const Point& centre, const Point& a0, const Point& a1, const Point& a2)
{
    Shape::CollisionBox box;
    box.m_Centre = centre;
    box.m_Axes[0] = a0;
    box.m_Axes[1] = a1;
    box.m_Axes[2] = a2;
    Shapes(entity).m_Boxes.push_back(box);
    Shapes(entity).PostProcess();
}

// Over a real terrain of 9600 x 9600 units, flat at 0 and dry, one object at (3000, 3000, 0).
class GameObjectRay : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_EQ(m_adapter.GetTerrain().Init(33, 33), nullptr);
        m_adapter.GetTerrain().ClearAll();
        m_realm.m_pTerrain = &m_adapter;
        m_pObject = Make(MakeClass("Thing"), Point(kAt, kAt, 0));
    }
    void TearDown() override
    {
        if (m_pObject)
            m_pObject->m_pEntity = nullptr;
        m_realm.m_surfaceCache.Clear();
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    void Use(TEST::CodeEntity& entity)
    {
        m_pObject->m_pEntity = entity.Get();
        m_pObject->m_state = int16_t(entity.Idle());
    }

    ORB::TerrainAdapter m_adapter;
    ORB::GameObject* m_pObject = nullptr;
};

void ExpectNear(const Point& got, const Point& want)
{
    EXPECT_LE(std::abs(got.x - want.x), 1) << got.x << " vs " << want.x;
    EXPECT_LE(std::abs(got.y - want.y), 1) << got.y << " vs " << want.y;
    EXPECT_LE(std::abs(got.z - want.z), 1) << got.z << " vs " << want.z;
}

Point Down(int dx, int dy)
{
    return Point(kAt + dx, kAt + dy, 1000);
}

Point Below(int dx, int dy)
{
    return Point(kAt + dx, kAt + dy, -1000);
}

TEST_F(GameObjectRay, PicksEachShapeAndMissesBesideIt)
{
    struct Case {
        const char* szWhat;
        std::function<void(TEST::CodeEntity&)> build;
        Point from, to;
        bool bHit;
        Point hit;  // checked on a hit
    };
    auto stateBox = [](TEST::CodeEntity& e) {
        e.State().m_Box = TAV::Box(Point(-100, -100, 0), Point(100, 100, 200));
    };
    auto sphere = [](TEST::CodeEntity& e) {
        e.State().m_Box = TAV::Box(Point(-50, -50, 50), Point(50, 50, 150));
        AddSphere(e, 0, 0, 100, 50);
    };
    // Turned by 45 degrees: 141 along one diagonal, 71 along the other, 200 high.
    auto turnedBox = [](TEST::CodeEntity& e) {
        e.State().m_Box = TAV::Box(Point(-75, -75, 0), Point(75, 75, 200));
        AddBox(e, Point(0, 0, 100), Point(100, 100, 0), Point(-50, 50, 0), Point(0, 0, 200));
    };
    // Half of a 600 square, 50 above the ground, below the diagonal y = x.
    auto triangle = [](TEST::CodeEntity& e) {
        e.AddSurfaceTriangle(0, Point(-300, -300, 50), Point(300, -300, 50), Point(300, 300, 50), 500);
    };
    const Case aCases[] = {
        {"box only: top face", stateBox, Down(0, 0), Below(0, 0), true, Point(kAt, kAt, 200)},
        {"box only: side face", stateBox, Point(0, kAt, 100), Point(9000, kAt, 100), true, Point(kAt - 100, kAt, 100)},
        {"box only: beside", stateBox, Down(150, 0), Below(150, 0), false, {}},
        {"box only: stops short", stateBox, Down(0, 0), Point(kAt, kAt, 300), false, {}},
        {"sphere: top", sphere, Down(0, 0), Below(0, 0), true, Point(kAt, kAt, 150)},
        {"sphere: side", sphere, Point(0, kAt, 100), Point(9000, kAt, 100), true, Point(kAt - 50, kAt, 100)},
        {"sphere: corner of its box", sphere, Down(45, 45), Below(45, 45), false, {}},
        {"turned box: inside", turnedBox, Down(40, 0), Below(40, 0), true, Point(kAt + 40, kAt, 200)},
        {"turned box: along the long diagonal", turnedBox, Down(40, 40), Below(40, 40), true, Point(kAt + 40, kAt + 40, 200)},
        {"turned box: corner of its box", turnedBox, Down(70, -70), Below(70, -70), false, {}},
        {"triangle: inside", triangle, Down(100, -100), Below(100, -100), true, Point(kAt + 100, kAt - 100, 50)},
        {"triangle: other half", triangle, Down(-200, 200), Below(-200, 200), false, {}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        TEST::CodeEntity entity("Thing");
        c.build(entity);
        Use(entity);
        Point hit(-1, -1, -1);
        EXPECT_EQ(m_pObject->IntersectRay(c.from, c.to, hit, false), c.bHit);
        if (c.bHit)
            ExpectNear(hit, c.hit);
        m_pObject->m_pEntity = nullptr;
    }
}

TEST_F(GameObjectRay, NearestShapeWinsWhicheverIsTestedFirst)
{
    // A sphere on the right, an upright box on the left and a roof above both.
    TEST::CodeEntity entity("Thing");
    AddSphere(entity, 150, 0, 100, 50);
    AddBox(entity, Point(-150, 0, 100), Point(100, 0, 0), Point(0, 100, 0), Point(0, 0, 100));
    entity.AddSurfaceTriangle(0, Point(-400, -400, 400), Point(400, -400, 400), Point(0, 400, 400), 600);
    Use(entity);
    struct Case {
        const char* szWhat;
        Point from, to, hit;
    };
    const Case aCases[] = {
        {"from the right: the sphere", Point(kAt + 2000, kAt, 100), Point(kAt - 2000, kAt, 100), Point(kAt + 200, kAt, 100)},
        {"from the left: the box", Point(kAt - 2000, kAt, 100), Point(kAt + 2000, kAt, 100), Point(kAt - 200, kAt, 100)},
        {"from above the sphere: the roof", Down(150, 0), Below(150, 0), Point(kAt + 150, kAt, 400)},
        {"from above the box: the roof", Down(-150, 0), Below(-150, 0), Point(kAt - 150, kAt, 400)},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        Point hit;
        EXPECT_TRUE(m_pObject->IntersectRay(c.from, c.to, hit, false));
        ExpectNear(hit, c.hit);
    }
}

TEST_F(GameObjectRay, GroundOrGivenLimitHidesWhatLiesBehind)
{
    TEST::CodeEntity entity("Thing");
    // The box reaches above the ground; the sphere lies buried below it.
    entity.State().m_Box = TAV::Box(Point(-100, -100, -300), Point(100, 100, 200));
    AddSphere(entity, 0, 0, -150, 50);
    Use(entity);
    Point hit;
    EXPECT_FALSE(m_pObject->IntersectRay(Down(0, 0), Below(0, 0), hit, false));
    // The box entry is reported all the same.
    ExpectNear(hit, Point(kAt, kAt, 200));
    // A limit past the ground lets the buried sphere be picked.
    EXPECT_TRUE(m_pObject->IntersectRay(Down(0, 0), Below(0, 0), hit, false, 2000.0f * 2000.0f));
    ExpectNear(hit, Point(kAt, kAt, -100));

    // A whole object behind a ridge of the ground is not picked; over the ridge it is.
    ORB::Terrain& t = m_adapter.GetTerrain();
    for (int y = 0; y < 33; ++y)
        t.m_pHeightMap[y * 33 + 7] = 1000;  // x = 2100
    TEST::CodeEntity tower("Tower");
    tower.State().m_Box = TAV::Box(Point(-100, -100, 0), Point(100, 100, 500));
    Use(tower);
    EXPECT_FALSE(m_pObject->IntersectRay(Point(600, kAt, 300), Point(6000, kAt, 300), hit, false));
    EXPECT_TRUE(m_pObject->IntersectRay(Point(1800, kAt, 3000), Point(kAt, kAt, 0), hit, false));
    ExpectNear(hit, Point(kAt - 100, kAt, 250));

    // A given limit replaces the ground: the tower's top is 500 below the start.
    EXPECT_TRUE(m_pObject->IntersectRay(Down(0, 0), Below(0, 0), hit, false, 501.0f * 501.0f));
    EXPECT_FALSE(m_pObject->IntersectRay(Down(0, 0), Below(0, 0), hit, false, 499.0f * 499.0f));
}

TEST_F(GameObjectRay, WalkOnlyNeedsAWalkTriangleOnTheRay)
{
    TEST::CodeEntity entity("Bridge");
    entity.State().m_Box = TAV::Box(Point(-300, -300, 0), Point(300, 300, 200));
    Use(entity);
    Point hit;
    // No walk triangles: never picked for walking, though the box is.
    EXPECT_FALSE(m_pObject->IntersectRay(Down(0, 0), Below(0, 0), hit, true));
    EXPECT_TRUE(m_pObject->IntersectRay(Down(0, 0), Below(0, 0), hit, false));

    entity.AddWalkTriangle(Point(-300, -300, 100), Point(300, -300, 100), Point(300, 300, 100), 500);
    EXPECT_TRUE(m_pObject->IntersectRay(Down(100, -100), Below(100, -100), hit, true));
    ExpectNear(hit, Point(kAt + 100, kAt - 100, 100));
    EXPECT_FALSE(m_pObject->IntersectRay(Down(-100, 100), Below(-100, 100), hit, true));
}

TEST_F(GameObjectRay, ShapesFollowTheObjectsTurnScaleAndMirror)
{
    // A triangle on the +x side only: after a quarter turn it lies on the +y side.
    TEST::CodeEntity entity("Thing");
    entity.AddSurfaceTriangle(0, Point(50, -100, 50), Point(150, -100, 50), Point(150, 100, 50), 300);
    entity.State().m_Box = TAV::Box(Point(-200, -200, 0), Point(200, 200, 100));
    Use(entity);
    struct Case {
        const char* szWhat;
        int32_t nAngle;  // arc-minutes
        int32_t nScale;
        bool bMirrored;
        int dx, dy;
        bool bHit;
        int z;
    };
    const Case aCases[] = {
        {"unturned", 0, 100, false, 140, -50, true, 50},
        {"unturned, the empty side", 0, 100, false, -140, -50, false, 0},
        {"quarter turn", 90 * 60, 100, false, 50, 140, true, 50},
        {"quarter turn, old place", 90 * 60, 100, false, 140, -50, false, 0},
        // Whole degrees only: 90 degrees and 59 minutes turns as 90.
        {"quarter turn and a bit", 90 * 60 + 59, 100, false, 50, 140, true, 50},
        {"doubled", 0, 200, false, 280, -100, true, 100},
        {"unmirrored, the mirror's place", 0, 100, false, 60, 90, false, 0},
        {"mirrored", 0, 100, true, 60, 90, true, 50},
        {"mirrored, old place", 0, 100, true, 60, -90, false, 0},
        {"unmirrored, old place", 0, 100, false, 60, -90, true, 50},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        m_pObject->SetAngle(c.nAngle, 0, 0);
        m_pObject->SetScale(c.nScale);
        m_pObject->SetMirrored(c.bMirrored);
        Point hit;
        EXPECT_EQ(m_pObject->IntersectRay(Down(c.dx, c.dy), Below(c.dx, c.dy), hit, false), c.bHit);
        if (c.bHit)
            ExpectNear(hit, Point(kAt + c.dx, kAt + c.dy, c.z));
    }
}

TEST_F(GameObjectRay, ObjectWithoutEntityIsNeverPicked)
{
    Point hit(7, 7, 7);
    EXPECT_FALSE(m_pObject->IntersectRay(Down(0, 0), Below(0, 0), hit, false));
    EXPECT_EQ(hit, Point(7, 7, 7));
}

}  // namespace
