// Tests of settling objects on the ground: the ground spots, settling at a point, sliding out of a wall and tilting on a slope.
#include "Orb/Movement/PassSlide.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/WalkableSurfaces.h"
#include "support/CodeEntity.h"
#include "support/PassPictureFixture.h"

#include <memory>
#include <vector>

namespace {

using TAV::Point;

class PassSlideSettle : public TEST::PassPictureFixture {
protected:
    void TearDown() override
    {
        ORB::WalkableSurfaces::Done();
        PassPictureFixture::TearDown();
    }

    // An object of an entity whose idle state has the given spots, all of the type Ground().
    ORB::GameObject* Make(const Point& pos, const std::vector<Point>& spots, int32_t nAngle = 0)
    {
        m_pEntity = std::make_unique<TEST::CodeEntity>("Settler");
        for (const Point& p : spots)
            m_pEntity->AddSpot("Foot", p);
        ORB::Entity::State& state = m_pEntity->State();
        state.m_uFirstSpot = 0;
        state.m_uEndSpot = uint16_t(spots.size());
        state.m_SpotRanges.assign(size_t(Ground() - ORB::kSpotTypeBase + 1), {0, 0});
        state.m_SpotRanges.back() = {0, uint16_t(spots.size())};
        ORB::GameObject* p = MakeUnit(pos);
        p->m_pEntity = m_pEntity->Get();
        p->m_state = int16_t(m_pEntity->Idle());
        p->m_angle = int16_t(nAngle);
        return p;
    }
    static int32_t Ground() { return ORB::kSpotTypeBase + ORB::AddSpotType(TAV::StrID("Ground")); }

    struct Gathered {
        int32_t n = 0;
        Point pos, centre;
        ORB::GroundSpots spots;
        std::vector<Point> List() const { return std::vector<Point>(spots.begin(), spots.begin() + n); }
    };
    static Gathered Gather(ORB::GameObject* p, int32_t nHeading, const Point* pPoint = nullptr)
    {
        Gathered g;
        g.n = ORB::GatherGroundSpots(p, Ground(), pPoint, nHeading, g.pos, g.centre, g.spots);
        return g;
    }

    std::unique_ptr<TEST::CodeEntity> m_pEntity;
};

TEST_F(PassSlideSettle, GroundSpots)
{
    // Two spots of the type are too few: the corners 40 out, turned a quarter, and the position.
    ORB::GameObject* p = Make(Point(787, 787, 0), {Point(100, 0, 0), Point(-100, 0, 0)});
    Gathered g = Gather(p, 5400);
    EXPECT_EQ(g.List(), (std::vector<Point>{Point(747, 827, 0), Point(747, 747, 0), Point(827, 747, 0),
                                            Point(827, 827, 0), Point(787, 787, 0)}));
    EXPECT_EQ(g.centre, Point(787, 787, 0));

    // Three are the object's own, their mean the centre.
    p = Make(Point(1000, 1000, 0), {Point(100, 0, 0), Point(-100, 0, 0), Point(0, 300, 0)});
    g = Gather(p, 0);
    EXPECT_EQ(g.List(), (std::vector<Point>{Point(1100, 1000, 0), Point(900, 1000, 0), Point(1000, 1300, 0)}));
    EXPECT_EQ(g.centre, Point(1000, 1100, 0));
    // Moved to a point: the centre lies on it and the object keeps its place among the spots.
    const Point at(2000, 2000, 0);
    g = Gather(p, 0, &at);
    EXPECT_EQ(g.centre, Point(2000, 2000, 0));
    EXPECT_EQ(g.pos, Point(2000, 1900, 0));
    EXPECT_EQ(g.spots[2], Point(2000, 2200, 0));

    // At most ten.
    p = Make(Point(1000, 1000, 0), std::vector<Point>(12, Point(0, 0, 0)));
    EXPECT_EQ(Gather(p, 0).n, ORB::kMaxGroundSpots);

    EXPECT_EQ(Gather(nullptr, 0).n, 0);
    p->m_ptPos = TAV::ptInvalidPos;
    EXPECT_EQ(Gather(p, 0).n, 0);
}

TEST_F(PassSlideSettle, SettlesAtAPointOnFlatGround)
{
    OpenAll();
    ORB::GameObject* p = Make(Point(787, 787, 0), {}, 5400);
    const Point at(2000, 2000);
    Point pos, axis;
    int32_t nAngle = 0;
    ASSERT_TRUE(ORB::SettleOnGround(T(), p, Ground(), &at, false, pos, nAngle, axis));
    EXPECT_EQ(pos, Point(2000, 2000, 0));
    EXPECT_EQ(nAngle, 5400);
    EXPECT_EQ(axis, Point(0, 0, 4096));
    EXPECT_FALSE(ORB::SettleOnGround(T(), nullptr, Ground(), &at, false, pos, nAngle, axis));
}

TEST_F(PassSlideSettle, SlidesOutOfAWall)
{
    // The object stands 25 units inside the wall (x = 825). The nearest passable point is at
    // x = 824; its corners 40 out still reach into the wall until the ring of 40 moves them
    // west: 40 units more.
    Picture({"....###", "....###", "....###", "....###", "....###", "....###", "....###"});
    ORB::GameObject* p = Make(Point(850, 787, 0), {});
    Point pos, axis;
    int32_t nAngle = -1;
    ASSERT_TRUE(ORB::SettleOnGround(T(), p, Ground(), nullptr, true, pos, nAngle, axis));
    EXPECT_EQ(pos, Point(784, 787, 0));
    EXPECT_EQ(nAngle, 0);
    EXPECT_EQ(axis, Point(0, 0, 4096));
}

TEST_F(PassSlideSettle, TiltsOnASlope)
{
    SlopeEastwards();
    ASSERT_EQ(ORB::WalkableSurfaces::GetWalkableZ(1500, 1500, 0, nullptr, false, -1), 500);
    OpenAll();
    ORB::GameObject* p = Make(Point(1500, 1500, 500), {});
    const Point at(1500, 1500);
    Point pos, axis;
    int32_t nAngle = 0;
    ASSERT_TRUE(ORB::SettleOnGround(T(), p, Ground(), &at, false, pos, nAngle, axis));
    // Tilted about the axis across the slope by its own angle, atan(1/3) = 1106 arc-minutes,
    // and still standing on the ground.
    EXPECT_EQ(axis, Point(0, -4096, 0));
    EXPECT_NEAR(nAngle, 1106, 3);
    EXPECT_EQ(pos.x, 1500);
    EXPECT_EQ(pos.y, 1500);
    EXPECT_NEAR(pos.z, 500, 1);
}

}  // namespace
