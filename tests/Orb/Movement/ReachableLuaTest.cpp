// Tests of the reachability functions of pf: the searches against a level-by-level search on random pictures, refusals, stops and resumed searches, the reachable grid, the point filter and the argument refusals.
#include "Orb/Grid/GridLua.h"
#include "Orb/Movement/ReachableLua.h"
#include "support/MovementFixture.h"

#include <deque>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Report = std::tuple<int, int, int>;  // cell x, cell y, level

class ReachableLua : public TEST::MovementFixture {
protected:
    void SetUp() override
    {
        MovementFixture::SetUp();
        ORB::LuaRegisterGrid(L);
        // Each visitor call adds "x y ox oy level" (cells) to the global log; refuse and stop
        // name cells "x,y" whose call answers false or nil, true.
        Run("log = {} refuse = {} stop = {} "
            "function Visit(c, o, level) "
            "  local x, y = (c:x() - 37) / 75, (c:y() - 37) / 75 "
            "  log[#log + 1] = x .. ' ' .. y .. ' ' .. (o:x() - 37) / 75 .. ' ' .. (o:y() - 37) / 75 .. ' ' .. level "
            "  local key = x .. ',' .. y "
            "  if refuse[key] then return false end "
            "  if stop[key] or stopAll then return nil, true end "
            "end "
            "function Cell(x, y) return point(75 * x + 37, 75 * y + 37) end");
    }

    // A picture with about nWalls percent walls, kept alive for Draw.
    void DrawRandom(unsigned uSeed, int nWalls)
    {
        std::mt19937 rng(uSeed);
        m_rows.assign(64, std::string(64, '.'));
        for (std::string& row : m_rows)
            for (char& c : row)
                c = int(rng() % 100) < nWalls ? '#' : '.';
        std::vector<const char*> rows;
        for (const std::string& row : m_rows)
            rows.push_back(row.c_str());
        Draw(rows);
    }
    bool Pass(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < 64 && y < 64 && m_rows[size_t(y)][size_t(x)] != '#';
    }

    // The reports logged since the last call, and the log emptied.
    std::vector<Report> TakeLog(std::vector<std::pair<int, int>>* pOrigins = nullptr)
    {
        std::vector<Report> out;
        lua_getglobal(L, "log");
        const int n = int(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            std::istringstream in(lua_tostring(L, -1));
            int x, y, ox, oy, level;
            in >> x >> y >> ox >> oy >> level;
            out.emplace_back(x, y, level);
            if (pOrigins)
                pOrigins->emplace_back(ox, oy);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        Run("log = {}");
        return out;
    }

    // Level-by-level distances from the start inside the box [x0, x1) x [y0, y1) over passable
    // cells; every reachable cell but the start, in an order that the flood's order must match
    // level by level.
    std::vector<Report> Reference(int sx, int sy, int x0, int y0, int x1, int y1) const
    {
        std::vector<Report> out;
        std::set<std::pair<int, int>> seen{{sx, sy}};
        std::deque<Report> queue{{sx, sy, 0}};
        while (!queue.empty()) {
            auto [x, y, d] = queue.front();
            queue.pop_front();
            for (auto [dx, dy] : {std::pair{1, 0}, {0, -1}, {-1, 0}, {0, 1}}) {
                const int nx = x + dx, ny = y + dy;
                if (nx < x0 || ny < y0 || nx >= x1 || ny >= y1 || !Pass(nx, ny) || !seen.insert({nx, ny}).second)
                    continue;
                out.emplace_back(nx, ny, d + 1);
                queue.emplace_back(nx, ny, d + 1);
            }
        }
        return out;
    }

    std::vector<std::string> m_rows;
};

TEST_F(ReachableLua, SearchesMatchALevelByLevelSearch)
{
    struct Case {
        unsigned uSeed;
        int nWalls;
        int sx, sy, nRadius;
    } cases[] = {
        {1, 0, 20, 20, 600}, {2, 20, 30, 30, 900}, {3, 35, 10, 40, 1500}, {4, 25, 2, 3, 400},
        // Radii far beyond the map search the whole connected area.
        {5, 30, 33, 33, 100000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uSeed);
        DrawRandom(c.uSeed, c.nWalls);
        const int px = 75 * c.sx + 37, py = 75 * c.sy + 37;
        const int x0 = (px - c.nRadius) / 75, y0 = (py - c.nRadius) / 75;
        std::vector<Report> expected = Reference(c.sx, c.sy, x0, y0, (px + c.nRadius) / 75, (py + c.nRadius) / 75);
        EXPECT_EQ(Lua(("return pf.ForEachReachable(point(" + std::to_string(px) + ", " + std::to_string(py) + "), 0, " +
                       std::to_string(c.nRadius) + ", Visit)")
                          .c_str()),
                  "");
        std::vector<Report> got = TakeLog();
        // The same cells with the same levels, levels never falling.
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_LE(std::get<2>(got[i - 1]), std::get<2>(got[i]));
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(ReachableLua, RefusedCellsAndStops)
{
    // A corridor along row 5 from x 0 to 9.
    std::vector<const char*> rows(64, "");
    rows[5] = "..........";
    Draw(rows);
    Run("refuse['6,5'] = true");
    Lua("pf.ForEachReachable(Cell(3, 5), 0, 700, Visit)");
    // (6, 5) is reported but never passed through.
    EXPECT_EQ(TakeLog(), (std::vector<Report>{{4, 5, 1}, {2, 5, 1}, {5, 5, 2}, {1, 5, 2}, {6, 5, 3}, {0, 5, 3}}));
    Run("refuse = {} stop['4,5'] = true");
    // The stop waits for the cell being expanded, the start: its other neighbour comes too.
    Lua("pf.ForEachReachable(Cell(3, 5), 0, 700, Visit)");
    EXPECT_EQ(TakeLog(), (std::vector<Report>{{4, 5, 1}, {2, 5, 1}}));
    // The start on a wall is still queued; its passable neighbours follow.
    rows[4] = "...#";
    Draw(rows);
    Run("stop = {}");
    Lua("pf.ForEachReachable(Cell(3, 4), 0, 150, Visit)");
    std::vector<std::pair<int, int>> origins;
    EXPECT_EQ(TakeLog(&origins),
              (std::vector<Report>{{2, 4, 1}, {3, 5, 1}, {1, 4, 2}, {2, 5, 2}, {4, 5, 2}, {1, 5, 3}}));
    for (const auto& o : origins)
        EXPECT_EQ(o, std::make_pair(3, 4));
}

TEST_F(ReachableLua, DelayedSearchesResumeWithTheSameSequence)
{
    for (unsigned uSeed = 11; uSeed <= 14; ++uSeed) {
        SCOPED_TRACE(uSeed);
        DrawRandom(uSeed, 30);
        Lua("pf.ForEachReachable(Cell(31, 32), 0, 1200, Visit)");
        const std::vector<Report> whole = TakeLog();
        ASSERT_GT(whole.size(), 10u);
        // Pause at every seventh reported cell.
        std::set<std::pair<int, int>> stops;
        for (size_t i = 3; i < whole.size(); i += 7)
            stops.insert({std::get<0>(whole[i]), std::get<1>(whole[i])});
        Run("stop = {}");
        for (const auto& s : stops)
            Run(("stop['" + std::to_string(s.first) + "," + std::to_string(s.second) + "'] = true").c_str());
        EXPECT_EQ(Lua("search = pf.ForEachReachableDelayed(Cell(31, 32), 0, 1200) return #log"), "0");
        int nPauses = 0;
        while (Lua("return search:Resume(Visit)") == "false")
            ++nPauses;
        // A stop in the very last expansion finishes instead of pausing.
        EXPECT_LE(size_t(nPauses), stops.size());
        EXPECT_GE(size_t(nPauses) + 1, stops.size());
        EXPECT_EQ(TakeLog(), whole);
        EXPECT_EQ(Lua("return search:Resume(error), #log"), "true 0");
        Run("stop = {} search = nil collectgarbage()");
    }
}

TEST_F(ReachableLua, CallbackErrorsPropagate)
{
    std::vector<const char*> rows(64, "");
    rows[5] = "..........";
    Draw(rows);
    Run("function Raise(c, o, level) if level == 2 then error('deep') end return Visit(c, o, level) end");
    EXPECT_EQ(Lua("local ok, msg = pcall(pf.ForEachReachable, Cell(3, 5), 0, 700, Raise) "
                  "return ok, msg:find('deep', 1, true) ~= nil"),
              "false true");
    EXPECT_EQ(TakeLog(), (std::vector<Report>{{4, 5, 1}, {2, 5, 1}}));
    // A delayed search stays resumable: the cell whose call raised is offered again, so the
    // whole corridor comes, each cell once and at its level.
    EXPECT_EQ(Lua("search = pf.ForEachReachableDelayed(Cell(3, 5), 0, 700) return (pcall(search.Resume, search, Raise))"),
              "false");
    EXPECT_EQ(Lua("return search:Resume(Visit)"), "true");
    EXPECT_EQ(TakeLog(), (std::vector<Report>{{4, 5, 1}, {2, 5, 1}, {5, 5, 2}, {1, 5, 2}, {6, 5, 3}, {0, 5, 3},
                                              {7, 5, 4}, {8, 5, 5}, {9, 5, 6}}));
    // Collected from inside its own run: the run keeps the search until it ends.
    EXPECT_EQ(Lua("search = pf.ForEachReachableDelayed(Cell(3, 5), 0, 700) "
                  "return search:Resume(function(c, o, l) search:__gc() collectgarbage() end), #log"),
              "true 0");
    EXPECT_EQ(Lua("return search:Resume(Visit)"), "false");
    // Resumed from its own callback: refused, the running flood is left alone.
    std::string strInner;
    EXPECT_EQ(Lua("local s = pf.ForEachReachableDelayed(Cell(3, 5), 0, 700) local inner "
                  "local done = s:Resume(function() inner = s:Resume(Visit) return nil, true end) return inner, done",
                  &strInner),
              "false false");
    EXPECT_EQ(strInner, "[LUA ERROR] ORB::lua_SearchReachableResume: ");
    EXPECT_EQ(TakeLog().size(), 0u);
    // A search kept past its map finds no terrain to resume on.
    Run("search = pf.ForEachReachableDelayed(Cell(3, 5), 0, 700)");
    ORB::Realm* pRealm = ORB::g_pRealm;
    ORB::g_pRealm = nullptr;
    std::string strReport;
    EXPECT_EQ(Lua("return search:Resume(Visit)", &strReport), "false");
    EXPECT_EQ(strReport, "[LUA ERROR] ORB::lua_SearchReachableResume: pTerrain");
    ORB::g_pRealm = pRealm;
    EXPECT_EQ(Lua("return search:Resume(Visit), #log"), "true 9");
}

TEST_F(ReachableLua, ReachableGrids)
{
    std::vector<const char*> rows = Open();
    rows[10] = "....#";
    Draw(rows);
    struct Case {
        const char* szCode;
        const char* szResults;
    } cases[] = {
        // One cell left of and below the start's cell, 2 x 2 cells, all reachable.
        {"local g, p = pf.ReachableGrid(Cell(5, 5), 75) return g:size(), p, g:get(0, 0), g:get(1, 1)",
         "2 (300, 300) 1 1"},
        // The start becomes 1 only when the flood comes back to it; a wall stays 0.
        {"local g, p = pf.ReachableGrid(Cell(3, 10), 75, 0) return p, g:get(0, 0), g:get(1, 0), g:get(0, 1), "
         "g:get(1, 1)",
         "(150, 675) 1 1 1 1"},
        {"local g, p = pf.ReachableGrid(Cell(4, 10), 75) return p, g:get(1, 1), g:get(0, 1), g:get(0, 0)",
         "(225, 675) 0 1 1"},
        {"local g, p = pf.ReachableGrid(Cell(5, 5), 150) return g:size(), p", "4 (225, 225)"},
        {"local g = pf.ReachableGrid(Cell(5, 5), 0) return g:size()", "0"},
        // Twice the 64-cell grid plus two cells is the widest.
        {"local g = pf.ReachableGrid(Cell(5, 5), 75 * 65) return g:size()", "130"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCode);
        std::string strReport;
        EXPECT_EQ(Lua(c.szCode, &strReport), c.szResults);
        EXPECT_EQ(strReport, "");
    }
}

TEST_F(ReachableLua, FilterKeepsPassablePointsInOrder)
{
    std::vector<const char*> rows = Open();
    rows[2] = "..#";
    Draw(rows);
    EXPECT_EQ(Lua("local t = pf.FilterReachable(Cell(0, 0), 0, {Cell(1, 2), Cell(2, 2), Cell(1, 2), point(5, 5)}, 0) "
                  "return #t, t[1], t[2], t[3]"),
              "3 (112, 187) (112, 187) (5, 5)");
    // A box narrowed away from the points keeps them all: outside counts as reachable.
    EXPECT_EQ(Lua("return #pf.FilterReachable(Cell(0, 0), 0, {Cell(2, 2)}, -1000)"), "1");
    EXPECT_EQ(Lua("return #pf.FilterReachable(Cell(0, 0), 0, {}, 0)"), "0");
}

TEST_F(ReachableLua, BadArgumentsAreReported)
{
    const Case cases[] = {
        {"return pf.ForEachReachable(point(1, 1), 7, 100, Visit)", "false",
         "ORB::l_ForEachReachable: nClass >= 0 && nClass < 7"},
        {"return pf.ForEachReachable(point(1, 1), -1, 100, Visit)", "false",
         "ORB::l_ForEachReachable: nClass >= 0 && nClass < 7"},
        {"return pf.ForEachReachable(point(1, 1), 0, 100)", "false",
         "ORB::l_ForEachReachable: lua_type(L, 4) == LUA_TFUNCTION"},
        {"return pf.ForEachReachable(point(1, 1), 0)", "false", "ORB::l_ForEachReachable: "},
        {"return pf.ForEachReachableDelayed(point(1, 1), 0, 100, Visit)", "false",
         "ORB::l_ForEachReachableDelayed: "},
        {"return pf.ForEachReachableDelayed(point(1, 1), 9, 100)", "false",
         "ORB::l_ForEachReachableDelayed: nClass >= 0 && nClass < 7"},
        {"return pf.ForEachReachableDelayed(point(1, 1), 0, 100):Resume()", "false",
         "ORB::lua_SearchReachableResume: lua_type(L, 2) == LUA_TFUNCTION"},
        {"local s = pf.ForEachReachableDelayed(point(1, 1), 0, 100) return s.Resume({}, Visit)", "false",
         "ORB::lua_SearchReachableResume: "},
        {"local s = pf.ForEachReachableDelayed(point(1, 1), 0, 100) s:__gc() return s:Resume(Visit)", "false",
         "ORB::lua_SearchReachableResume: "},
        {"local s = pf.ForEachReachableDelayed(point(1, 1), 0, 100) return s.__gc(5)", "nil", "ORB::lua_GCUserData: p"},
        {"return pf.ReachableGrid(point(1, 1), 75 * 66)", "false", "ORB::l_ReachableGrid: radius"},
        {"return pf.ReachableGrid(point(1, 1), -200)", "false", "ORB::l_ReachableGrid: radius"},
        {"return pf.ReachableGrid(point(1, 1), 75, 7)", "false", "ORB::l_ReachableGrid: nClass >= 0 && nClass < 7"},
        {"return pf.ReachableGrid(point(1, 1))", "false", "ORB::l_ReachableGrid: "},
        {"return pf.FilterReachable(point(1, 1), 0, {})", "false", "ORB::l_FilterReachable: "},
        {"return pf.FilterReachable(point(1, 1), 8, {}, 0)", "false",
         "ORB::l_FilterReachable: nClass >= 0 && nClass < 7"},
        // An empty box finishes at once.
        {"return pf.ForEachReachableDelayed(point(100, 100), 0, 10):Resume(Visit)", "true", ""},
    };
    RunCases(cases);
    EXPECT_EQ(TakeLog().size(), 0u);
}

}  // namespace
