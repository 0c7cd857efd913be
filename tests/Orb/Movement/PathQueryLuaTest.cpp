// Tests of the path queries of pf: found, partial and missing paths, their lengths and end points, and the argument refusals.
#include "support/MovementFixture.h"

#include <string>
#include <vector>

namespace {

class PathQueryLua : public TEST::MovementFixture {};

TEST_F(PathQueryLua, QueriesAnswerWhatTheSearchFound)
{
    std::vector<const char*> rows = Open();
    // The cell (40, 40) walled in on all sides.
    const std::string ring = std::string(39, '.') + "###" + std::string(22, '.');
    const std::string mid = std::string(39, '.') + "#.#" + std::string(22, '.');
    rows[39] = ring.c_str();
    rows[40] = mid.c_str();
    rows[41] = ring.c_str();
    Draw(rows);
    const Case cases[] = {
        {"return pf.PathLen(point(1012, 1012), 0, point(1012, 1012))", "true 0 (1012, 1012)", ""},
        {"return pf.HasPath(point(1012, 1012), 0, point(1612, 1012))", "true (1612, 1012)", ""},
        {"local t, reached = pf.GetPath(point(1012, 1012), 0, {point(1612, 1012)}) return #t, t[1], t[#t], reached",
         "2 (1612, 1012) (1012, 1012) true", ""},
        {"local ok, n = pf.PathLen(point(1012, 1012), 0, point(1612, 1012), nil, 'x') return ok, n", "true 600", ""},
        // The walled cell's centre: the search ends short of it.
        {"local reached = pf.HasPath(point(1012, 1012), 0, point(3037, 3037)) return reached", "false", ""},
        {"return pf.PathLen(point(1, 1), 7, point(1, 1))", "false", "ORB::l_FindPath: nClass >= 0 && nClass < 7"},
        {"return pf.PathLen(point(1, 1))", "false", "ORB::l_FindPath: "},
        {"return pf.PathLen(point(1, 1), 0, {})", "false", "ORB::l_FindPath: nCount > 0"},
        {"return (pcall(pf.PathLen, point(1, 1), 0, {point(5, 5), 5}))", "false", ""},
        {"local ok, msg = pcall(pf.GetPath, point(1, 1), 0, 'x') return ok, msg:find(\"'point' expected\", 1, true) ~= nil",
         "false true", ""},
        // A start off the map has no path.
        {"return select('#', pf.GetPath(point(-100, -100), 0, point(2012, 1012)))", "0", ""},
    };
    RunCases(cases);
}

}  // namespace
