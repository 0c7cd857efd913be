// Golden path searches: small pictures of pass cells with their start, destinations, ranges and the path and flags worked out by hand.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <optional>
#include <vector>

namespace TEST {

// Pictures as PathGridFixture::Draw reads them (cells outside are blocked). A cell (x, y) has
// its centre at (75x + 37, 75y + 37). Class 0 costs 1 per cell, class 1 costs 1 on roads and 2
// elsewhere, class 2 has depth 0; all have the multiplier 4, so a key is 4 x (cost so far) + 4 x
// cost x octile distance.
struct GoldenPath {
    const char* szName;
    std::vector<const char*> picture;
    int32_t nClass;
    int32_t nMax;
    int32_t nMin;
    // The picture's S and D cell centres unless given.
    std::optional<TAV::Point> start;
    std::vector<TAV::Point> dests;
    int32_t nFlags;
    std::vector<TAV::Point> path;
    // Cells taken from the open list.
    int32_t nExpansions;
};

inline const std::vector<GoldenPath>& GoldenPaths()
{
    using P = TAV::Point;
    // A corridor along y = 1 from S (1, 1) to D (21, 1), 1500 units: too far for the shortcut of
    // nearby destinations.
    static const std::vector<const char*> kCorridor = {
        "########################",
        "#S...................D##",
    };
    // A corridor from S (1, 1) past D (40, 1) to (41, 1).
    static const std::vector<const char*> kLongCorridor = {
        "##########################################",
        "#S......................................D.",
    };
    static const std::vector<GoldenPath> paths = {
        // The search walks the corridor: (1, 1) .. (20, 1) are taken in turn, the last adding
        // the destination. All cells cost alike, so the smoothing has one run: its line test
        // from the end (21, 1) to the start (1, 1) is clear, the walk reaches the start, and
        // only the end and the start stay.
        {"straight corridor", kCorridor, 0, 0, 0, {}, {}, 0x2000, {P(1612, 112), P(112, 112)}, 20},
        // Stored from the end: ten road cells (20..11, 1), then ten other cells (10..1, 1). The
        // first run ends at c[10] = (10, 1). The line (20, 1) -> (10, 1) joins a road cell to
        // another kind and is clear; the walk reaches (10, 1), which is kept. The next run ends
        // at the start; the line (10, 1) -> (1, 1) stays off the road and is clear. Kept: the
        // end, the first off-road cell and the start.
        {"road, then off the road",
         {"#####################", "#S.........rrrrrrrrrR"},
         1, 0, 0, {}, {}, 0x2000,
         {P(1537, 112), P(787, 112), P(112, 112)}, 19},
        // D lies 900 units east of S across a wall: the shortcut's straight line meets (2, 1),
        // so the search runs, down (1, 2), along y = 3 and up (13, 2): c[0] = (13, 1),
        // c[1] = (13, 2), c[2] = (13, 3), c[3..14] = (12..1, 3), c[15] = (1, 2), c[16] = (1, 1).
        // One run. Smoothing from P = (13, 1): the line (13, 1) -> (12, 3) takes its half step
        // toward its end, through the wall at (12, 2), so P walks to (13, 2), which is kept; from
        // there (12, 3) is one step and the corridor y = 3 is clear to (2, 3), kept where the
        // lines to the start fail at (2, 2). The line (2, 3) -> (1, 1) passes (1, 2) and is clear,
        // so the corner (1, 2) is not kept.
        // Kept: (13, 1), (13, 2), (12, 3), (2, 3), (1, 1); the start cell becomes S.
        {"900 units across a wall",
         {"################", "#S###########D##", "#.###########.##", "#.............##"},
         0, 0, 0, {}, {}, 0x2000,
         {P(1012, 112), P(1012, 187), P(937, 262), P(187, 262), P(112, 112)}, 16},
        // The start cell (2, 2) is blocked: the first ring around it begins at (1, 1), which is
        // passable and becomes the search cell. The corridor (1..19, 1) is straight; the exact
        // start stays the last point.
        {"blocked start",
         {"####################", "#..................D", "##s#################"},
         0, 0, 0, P(160, 170), {}, 0x2000, {P(1462, 112), P(160, 170)}, 18},
        {"destination in the start cell", {"#####", "#S..#"}, 0, 0, 0, P(100, 100), {P(130, 140)}, 0x2000,
         {P(130, 140), P(100, 100)}, 0},
        {"destination at the start", {"#####", "#S..#"}, 0, 0, 0, P(100, 100), {P(100, 100, 500)}, 0x2000,
         {P(100, 100)}, 0},
        {"depth 0 cannot search", kCorridor, 2, 0, 0, {}, {}, 0, {}, 0},
        {"depth 0 takes a shortcut", kCorridor, 2, 0, 0, P(100, 100), {P(130, 140)}, 0x2000,
         {P(130, 140), P(100, 100)}, 0},
        // The wall at (10, 1) cuts D off. The heuristic part 4 x (19 - x) is lowest at (9, 1),
        // the last cell reached; the path leads there without an end point.
        {"unreachable destination",
         {"####################", "#S........#........D"},
         0, 0, 0, {}, {}, 0x2400, {P(712, 112), P(112, 112)}, 9},
        // 300 units from D, inside [200, 400].
        {"start inside the ring", kLongCorridor, 0, 400, 200, P(112, 112), {P(412, 112)}, 0x2000, {P(112, 112)}, 0},
        // d = 332 > 290, but the start cell's centre lies 300 from D, within 290 + 74: the ring
        // point of (1, 1) scales (-300, 0) by n / 600 from n = 581 down; n = 580 gives -290.
        {"ring point of the start cell", kLongCorridor, 0, 290, 0, P(80, 112), {P(412, 112)}, 0x2000,
         {P(122, 112), P(80, 112)}, 0},
        // d = 900: the centre is 900 from D, beyond 500 + 74, but 900 - 1000 < 500: the radius is
        // 499 and the first direction (0) gives D + (-499, 0), passable and in clear sight.
        {"ring direction in clear sight", kLongCorridor, 0, 500, 0, P(112, 112), {P(1012, 112)}, 0x2000,
         {P(513, 112), P(112, 112)}, 0},
        // D = (3037, 112) is 2925 away: the search runs in ring mode. Cells (x, 1) lie
        // 3000 - 75x from D; up to (35, 1) they are beyond 336 and keyed by (d - 300) x 4. The
        // centre of (36, 1) lies 300 away, inside the ring: accepted as it is.
        {"ring search", kLongCorridor, 0, 300, 0, {}, {}, 0x2000, {P(2737, 112), P(112, 112)}, 35},
        // Both in (21, 1): one destination cell whose end point is the later destination's.
        {"two destinations in one cell", kCorridor, 0, 0, 0, {}, {P(1600, 100), P(1620, 120)}, 0x2000,
         {P(1620, 120), P(112, 112)}, 20},
        // The heuristic aims at the mean cell (20, 1), but the search ends at (10, 1), the first
        // destination cell it adds.
        {"several destinations", kLongCorridor, 0, 0, 0, {}, {P(787, 112), P(2287, 112)}, 0x2000,
         {P(787, 112), P(112, 112)}, 9},
        // The mean cell (7, 2) lies 456 from S: the end points are tried nearest first. The line
        // to (3, 3) crosses the blocked row y = 2; the one to (12, 1) is clear.
        {"nearby destinations nearest first",
         {"##############", "#S..........D#", "##############", "###D##########"},
         0, 0, 0, {}, {}, 0x2000, {P(937, 112), P(112, 112)}, 0},
    };
    return paths;
}

}  // namespace TEST
