// Tests of sliding to passable ground: clearance, segment crossings, segment walks, slides along walls and between units, slides to a destination radius and the spot-set offsets.
#include "Orb/Movement/PassSlide.h"

#include "support/PassPictureFixture.h"

#include <climits>
#include <vector>

namespace {

using ORB::AvoidSet;
using TAV::Point;

// Everything from column +1 of the centre on is wall: the wall line is x = 825.
const std::initializer_list<const char*> kSlideWallRight = {
    "....###", "....###", "....###", "....###", "....###", "....###", "....###",
};

class PassSlide : public TEST::PassPictureFixture {};

TEST_F(PassSlide, ClearanceIsTheNearestAvoidPointsShareOfItsRadius)
{
    const std::vector<Point> points = {Point(100, 0), Point(0, 300)};
    const std::vector<int32_t> radii = {200, 400};
    const struct {
        const char* szName;
        Point pt;
        Point firstVector;
        int32_t nClearance;
    } cases[] = {
        {"beyond every radius", Point(-500, -500), Point(0, 0), 100},
        {"half the first radius", Point(0, 0), Point(0, 0), 50},          // 100 of 200
        {"the nearer share wins", Point(0, 100), Point(0, 0), 50},        // 141 of 200, 200 of 400
        {"a moving set shrinks the radii", Point(0, 0), Point(5, 0), 71},  // 100 of 140
        {"on an avoid point", Point(100, 0), Point(0, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::vector<Point> vectors = {c.firstVector, Point(0, 0)};
        EXPECT_EQ(ORB::GetClearance(c.pt, AvoidSet{points, radii, vectors}, c.firstVector), c.nClearance);
    }
    EXPECT_EQ(ORB::GetClearance(Point(0, 0), AvoidSet{}, Point(0, 0)), 100);
}

TEST_F(PassSlide, SegmentsCrossALineIntoItsBlockedSideOrOntoIt)
{
    // The line x = 0 upwards: passable for x < 0.
    ORB::PassLineList lines;
    lines.m_points[0] = Point(0, 0);
    lines.m_points[1] = Point(0, 100);
    lines.m_nCount = 2;
    const struct {
        const char* szName;
        Point c, n;
        bool bCross;
    } cases[] = {
        {"into the blocked side", Point(-10, 50), Point(10, 50), true},
        {"out of the blocked side", Point(10, 50), Point(-10, 50), true},
        {"ending on the line", Point(-10, 50), Point(0, 50), true},
        {"alongside", Point(-10, 0), Point(-10, 100), false},
        {"past the line's end", Point(-10, 150), Point(10, 150), false},
        {"standing still", Point(10, 50), Point(10, 50), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(ORB::SegmentCrossesLines(c.c, c.n, lines), c.bCross);
    }
}

TEST_F(PassSlide, SegmentWalks)
{
    const std::vector<Point> points = {Point(1087, 787)};
    const std::vector<int32_t> radii = {100};
    const AvoidSet unit{points, radii, {}};
    const struct {
        const char* szName;
        std::initializer_list<const char*> picture;  // empty: everything open
        Point from, to;
        AvoidSet avoid;
        int32_t nStart;
        int32_t nResult;
        Point reached;
    } cases[] = {
        {"standing on passable ground", kSlideWallRight, Middle(), Middle(), {}, 77, 77, Middle()},
        {"standing in the wall", kSlideWallRight, Point(850, 787), Point(850, 787), {}, 77, -1, Point(850, 787)},
        {"up to the wall", kSlideWallRight, Middle(), Point(820, 787), {}, 100, 100, Point(820, 787)},
        {"ending on the wall line", kSlideWallRight, Middle(), Point(825, 787), {}, 100, -1, Middle()},
        // The windows end at x = 861, 936 and 1011; at 1011 the unit is 76 units away.
        {"stopping where the clearance falls", {}, Middle(), Point(1087, 787), unit, 100, 76, Point(936, 787)},
        // The window is clamped at x = 0: the walk can get no further and must not spin.
        {"towards negative coordinates", {}, Point(30, 787), Point(-500, 787), {}, 100, -1, Point(0, 787)},
        {"beyond the map's far edge", {}, Point(4700, 787), Point(2000000000, 787), {}, 100, -1, Point(4836, 787)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        if (c.picture.size())
            Picture(c.picture);
        else
            OpenAll();
        Point reached;
        EXPECT_EQ(ORB::WalkSegment(T(), c.from, c.to, c.avoid, Point(0, 0), nullptr, c.nStart, &reached), c.nResult);
        EXPECT_EQ(reached.x, c.reached.x);
        EXPECT_EQ(reached.y, c.reached.y);
    }
}

TEST_F(PassSlide, SlidesAlongAWall)
{
    Picture(kSlideWallRight);
    const Point start = Middle();
    const Point move(150, 150);
    EXPECT_EQ(ORB::SlideMove(T(), start, Point(0, 0), 5400, {}), start);
    // Straight on crosses the wall; without turns the unit stays.
    EXPECT_EQ(ORB::SlideMove(T(), start, move, 0, {}), start);
    const Point slid = ORB::SlideMove(T(), start, move, 5400, {});
    EXPECT_NE(slid, start);
    EXPECT_LT(slid.x, 825);
    EXPECT_EQ(ORB::WalkSegment(T(), start, slid, {}, Point(0, 0), nullptr, 100, nullptr), 100);
    // Open ground: the move itself.
    OpenAll();
    EXPECT_EQ(ORB::SlideMove(T(), start, move, 0, {}), Point(937, 937));
}

TEST_F(PassSlide, SlidesBetweenTwoUnitsBeforeTurning)
{
    OpenAll();
    // The unit stands between two others 80 apart (radius 60) and moves into the upper one.
    const std::vector<Point> points = {Point(787, 747), Point(787, 827)};
    const std::vector<int32_t> radii = {60, 60};
    const AvoidSet pair{points, radii, {}};
    // The way out square to the pair is a quarter turn from the move: just within 5401.
    EXPECT_EQ(ORB::SlideMove(T(), Middle(), Point(0, 100), 5401, pair), Point(687, 787));
    EXPECT_NE(ORB::SlideMove(T(), Middle(), Point(0, 100), 5400, pair), Point(687, 787));
}

TEST_F(PassSlide, LargestTurnsBeyondAFullTurnTryNothingNew)
{
    // Deep inside one unit's radius every direction clears alike, so no turn ever does better
    // than the straight move and every turn up to the largest is tried.
    OpenAll();
    const std::vector<Point> points = {Middle()};
    const std::vector<int32_t> radii = {1000};
    const AvoidSet crowd{points, radii, {}};
    for (int32_t nTurn : {21600, INT_MAX}) {
        SCOPED_TRACE(nTurn);
        EXPECT_EQ(ORB::SlideMove(T(), Middle(), Point(200, 0), nTurn, crowd), Point(987, 787));
    }
    // No point of the circle can be reached.
    Picture(kSlideWallRight);
    for (int32_t nTurn : {21600, INT_MAX}) {
        SCOPED_TRACE(nTurn);
        EXPECT_EQ(ORB::SlideToDestRadius(T(), Middle(), Point(1200, 787), 100, nTurn, {}), Point(-1, -1));
    }
}

TEST_F(PassSlide, SlidesToADestinationRadius)
{
    const struct {
        const char* szName;
        std::initializer_list<const char*> picture;
        Point dest;
        int32_t nRadius;
        Point expected;
    } cases[] = {
        {"already at the radius", {}, Point(887, 787), 100, Middle()},
        {"straight towards it", {}, Point(1087, 787), 100, Point(987, 787)},
        {"the whole circle behind the wall", kSlideWallRight, Point(1200, 787), 100, Point(-1, -1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        if (c.picture.size())
            Picture(c.picture);
        else
            OpenAll();
        EXPECT_EQ(ORB::SlideToDestRadius(T(), Middle(), c.dest, c.nRadius, 5400, {}), c.expected);
    }
}

TEST_F(PassSlide, SpotOffsets)
{
    Picture(kSlideWallRight);
    const std::vector<Point> straddling = {Point(800, 787), Point(830, 787)};
    // Rings of 20: east, north-east and north keep a spot in the wall; north-west frees both.
    EXPECT_EQ(ORB::FindSpotsOffset(T(), straddling, 20), Point(-14, 14));
    EXPECT_EQ(ORB::FindSpotsOffset(T(), std::vector<Point>{Middle()}, 20), Point(0, 0));
    EXPECT_EQ(ORB::FindSpotsOffset(T(), std::vector<Point>{Point(900, 787)}, 10), std::nullopt);
    EXPECT_TRUE(ORB::AllSpotsPassable(T(), straddling, Point(-14, 14)));
    EXPECT_FALSE(ORB::AllSpotsPassable(T(), straddling, Point(0, 0)));

    // A corridor one cell wide (column 10): spots 120 apart cannot both fit until the spread is
    // pulled in twice, to 40 apart around x = 830; then the ring of 40 finds (-28, 28).
    Draw({});
    for (int y = 0; y < T().GetPMapHeight(); ++y)
        SetCell(kCentre, y, true);
    const std::vector<Point> wide = {Point(770, 787), Point(890, 787)};
    EXPECT_EQ(ORB::FitSpotsToPassable(T(), wide, Point(830, 787)), Point(-28, 28));
    // Spots that meet at a blocked centre find nothing.
    EXPECT_EQ(ORB::FitSpotsToPassable(T(), wide, Point(1500, 787)), Point(0, 0));
}

}  // namespace
