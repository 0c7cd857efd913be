// Tests of the smoothing of searched cell paths: straight runs, road runs, corners and the zero step.
#include "Orb/Movement/AStarPathfinder.h"

#include "support/PathGridFixture.h"

#include <vector>

namespace {

using ORB::PassCell;

class AStarPathfinder_Smooth : public TEST::PathGridFixture {
protected:
    // The cells of a straight row y from x0 to x1, end first.
    static std::vector<PassCell> Row(int32_t y, int32_t x0, int32_t x1)
    {
        std::vector<PassCell> cells;
        for (int32_t x = x0;; x += x1 > x0 ? 1 : -1) {
            cells.push_back({x, y});
            if (x == x1)
                break;
        }
        return cells;
    }
};

TEST_F(AStarPathfinder_Smooth, KeepsCornersOfEachRun)
{
    const struct {
        const char* szName;
        std::vector<const char*> picture;
        int32_t nClass;
        std::vector<PassCell> cells;
        std::vector<PassCell> kept;
    } cases[] = {
        // One cost: the line from the end to the start is clear at once.
        {"straight corridor", {"......................"}, 0, Row(0, 20, 1), {{20, 0}, {1, 0}}},
        {"one cell", {"..."}, 0, {{1, 0}}, {{1, 0}}},
        // Stored from the end: road (19..10, 0), then other cells (9..0, 0). The first run ends
        // at (9, 0), the first off-road cell, which the walk reaches and keeps.
        {"road, then off the road", {"..........rrrrrrrrrr"}, 1, Row(0, 19, 0), {{19, 0}, {9, 0}, {0, 0}}},
        // Stored from the end: other cells (19..6, 0), then road (5..0, 0): the first road
        // cell is kept, and the last leg stays on the road.
        {"off the road, then onto it", {"rrrrrr.............."}, 1, Row(0, 19, 0), {{19, 0}, {5, 0}, {0, 0}}},
        // An L: (5, 0) .. (1, 0), then (0, 0) .. (0, 4) stored from (5, 0). From (5, 0) the
        // line to the start (0, 4) fails at (4, 1), to (0, 1) at (2, 1); (5, 0) -> (0, 0) is
        // clear and P walks 3 cells to (2, 0). From (2, 0) the lines to (0, 4) and (0, 2) fail
        // at (2, 1) and (1, 1), and t falls to the window: P walks on to (1, 0). From (1, 0)
        // the lines to (0, 4) and (0, 2) fail at (1, 1); (1, 0) -> (0, 1) is clear diagonally:
        // (1, 0) is kept and the walk keeps (0, 1). From (0, 1) the column to the start is clear.
        {"corner cut diagonally",
         {"......", ".#####", ".#####", ".#####", ".#####"},
         0,
         {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}},
         {{5, 0}, {1, 0}, {0, 1}, {0, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        Draw(c.picture);
        Config().SelectClass(c.nClass, &T());
        std::vector<PassCell> cells = c.cells;
        ASSERT_TRUE(ORB::AStarPathfinder::SmoothPath(cells, Config()));
        EXPECT_EQ(cells, c.kept);
    }
}

TEST_F(AStarPathfinder_Smooth, ZeroStepFails)
{
    // The end cell itself is blocked: the first line test fails at once at the walk position,
    // which leaves nothing to step.
    Draw({"#........."});
    Config().SelectClass(0, &T());
    std::vector<PassCell> cells = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    EXPECT_FALSE(ORB::AStarPathfinder::SmoothPath(cells, Config()));
    std::vector<PassCell> none;
    EXPECT_FALSE(ORB::AStarPathfinder::SmoothPath(none, Config()));
}

}  // namespace
