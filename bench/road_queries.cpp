// Road-network path queries of the scripts' path search against a plain breadth-first search over an adjacency vector, and the 2-D spline distance bindings against plain Lua loops under the stock interpreter.
#include "RatioReporter.h"
#include "StockLua.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "Gx/Road/gxRoadSystem.h"
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Roads.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/World/GameObjectFlags.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/WorldPools.h"

namespace {

using ORB::GameObject;
using TAV::Point;

// Runs two comparisons in turn: the engine's road path search against a simple search over the
// same grid, and spline distance bindings against equivalent Lua run by a separate interpreter.
// PathCase builds every road twice, as game objects and as a Graph with the same indices, and
// requires equal path lengths in every round. SplineCase feeds both sides the same points and
// accepts a small difference, because the Lua side samples the curve. Either case ends the process
// with code 1 when answers disagree.
constexpr int kSide = 100;  // crossroads per side: 2 x 100 x 99 = 19,800 roads between them
constexpr int kQueries = 10000;
constexpr int kRounds = 5;
constexpr int kSplineQueries = 20000;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The grid as plain data: neighbours of each object in slot order, lengths, blocked flags.
struct Graph {
    // The three vectors share their index with the objects list in PathCase: entry i describes
    // object i.
    std::vector<std::vector<int>> m_Links;
    std::vector<int32_t> m_Lengths;
    std::vector<char> m_Blocked;
};

// Plain breadth-first search from s to t over the adjacency vector; the summed lengths of the
// path found, or -1.
int32_t PlainLength(const Graph& g, int s, int t)
{
    // -2 marks an object not reached yet and -1 the start, which ends the walk back. Any other
    // value is the object it was reached from.
    std::vector<int> from(g.m_Links.size(), -2);
    std::queue<int> q;
    from[size_t(s)] = -1;
    q.push(s);
    while (!q.empty()) {
        const int n = q.front();
        q.pop();
        // The path has the fewest steps, not necessarily the smallest length. The sum includes
        // both ends, so a search from a road to itself returns that road's own length. Lengths
        // 2600, 0 and 3100 for road, crossroad and road give 5700.
        if (n == t) {
            int32_t nSum = 0;
            for (int k = t; k != -1; k = from[size_t(k)])
                nSum += g.m_Lengths[size_t(k)];
            return nSum;
        }
        for (int m : g.m_Links[size_t(n)])
            if (from[size_t(m)] == -2 && !g.m_Blocked[size_t(m)]) {
                from[size_t(m)] = n;
                q.push(m);
            }
    }
    return -1;
}

void PathCase()
{
    TEST::CreateWorldPools();
    ORB::CreateObjectPool(65536);
    ORB::ClassRecord* pRoadClass = TEST::RegisterClass("BenchPathRoad", ORB::cfComponentRoad, ORB::efRoad);
    pRoadClass->m_uGameFlags = ORB::gofPermanent;
    ORB::GameSession session;
    ORB::Realm realm;
    // The last crossroad lies at 2000 + 99 * 3000 = 299000, well inside the map.
    auto pMap = std::make_unique<ORB::CMap>(Point(400000, 400000, TAV::nInvalidZ));
    realm.m_pMap = pMap.get();
    ORB::g_pGameSession = &session;
    ORB::g_pRealm = &realm;
    GX::RoadSystem* pRoads = GX::RoadSystem::Create();
    realm.m_pRoads = pRoads;

    // Crossroads first (index y * side + x), then the roads joining neighbours.
    std::mt19937 rng(118);
    Graph g;
    std::vector<GameObject*> objects;
    // Adds one object to the world and its twin to the graph, and returns the index they share.
    // Both sides must grow only through here, or the indices drift apart.
    auto Add = [&](const Point& pt, int32_t nLength) {
        GameObject* p = new (GameObject::Allocate(pRoadClass)) GameObject(pRoadClass, pt);
        p->m_gameFlags = ORB::gofPermanent;
        ORB::ComponentRoad* pRoad = p->GetComponentRoad();
        // All slots are cleared because the linking loop further down writes only the ones in use.
        for (GameObject*& n : pRoad->m_pNeighbours)
            n = nullptr;
        pRoad->m_nLength = nLength;
        objects.push_back(p);
        g.m_Links.emplace_back();
        g.m_Lengths.push_back(nLength);
        g.m_Blocked.push_back(0);
        return int(objects.size()) - 1;
    };
    // Links go into the graph alone at this stage; the objects' slots are filled from it once
    // everything exists.
    auto Join = [&](int a, int b) {
        g.m_Links[size_t(a)].push_back(b);
        g.m_Links[size_t(b)].push_back(a);
    };
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            Add(Point(2000 + x * 3000, 2000 + y * 3000), 0);
    std::vector<int> roads;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}})
                if (x + dx < kSide && y + dy < kSide) {
                    // The road sits halfway between its two crossroads and gets a length of 2500
                    // to 3499. The first one has index 10000, lies at (3500, 2000) and joins
                    // crossroads 0 and 1.
                    const int n = Add(Point(2000 + x * 3000 + dx * 1500, 2000 + y * 3000 + dy * 1500),
                                      2500 + int32_t(rng() % 1000));
                    Join(n, y * kSide + x);
                    Join(n, (y + dy) * kSide + x + dx);
                    roads.push_back(n);
                }
    // Neighbours go into the slots in the order of the graph's lists. Several paths can have
    // equally few steps but different lengths, so both searches must meet neighbours in the same
    // order to settle on the same one. A crossroad inside the grid uses four slots, a road two.
    for (size_t i = 0; i < objects.size(); ++i)
        for (size_t k = 0; k < g.m_Links[i].size(); ++k)
            objects[i]->GetComponentRoad()->m_pNeighbours[k] = objects[size_t(g.m_Links[i][k])];
    std::vector<GameObject*> blocked;
    // About one road in twenty becomes a separator. Crossroads are never blocked.
    for (int n : roads)
        if (rng() % 100 < 5) {
            g.m_Blocked[size_t(n)] = 1;
            blocked.push_back(objects[size_t(n)]);
        }
    std::vector<std::pair<int, int>> queries;
    // Pairs with a blocked end are thrown away and drawn again until the list is full. Both ends
    // may be the same road, and the separators may still cut a pair off from each other.
    while (queries.size() < size_t(kQueries)) {
        const int a = roads[rng() % roads.size()], b = roads[rng() % roads.size()];
        if (!g.m_Blocked[size_t(a)] && !g.m_Blocked[size_t(b)])
            queries.push_back({a, b});
    }
    std::printf("path queries: %zu roads, %zu crossroads, %zu separators, %d queries\n", roads.size(),
                objects.size() - roads.size(), blocked.size(), kQueries);

    std::vector<int32_t> plain(queries.size()), engine(queries.size());
    uint32_t uStamp = 10;
    // The one-element lists are reused for all queries, so no allocation per query enters the
    // engine's time.
    std::vector<GameObject*> start(1), target(1);
    auto RunEngine = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < queries.size(); ++i) {
            start[0] = objects[size_t(queries[i].first)];
            target[0] = objects[size_t(queries[i].second)];
            // The stamp advances with every query and is not set back between rounds: 10,000
            // queries move it on by 20,000.
            uStamp += 2;
            const GX::RoadPathAnswer a = GX::FindRoadPath(*pRoads, uStamp, start, target, nullptr, blocked, false, true);
            // No path is stored as -1, the value PlainLength returns, so that the two vectors can
            // be compared directly.
            engine[i] = a.m_bFound ? a.m_nLength : -1;
        }
        return Seconds(t0);
    };
    auto RunPlain = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < queries.size(); ++i)
            plain[i] = PlainLength(g, queries[i].first, queries[i].second);
        return Seconds(t0);
    };
    std::vector<double> ratios;
    std::printf("%-12s %6s %14s %14s\n", "case", "round", "search: ms", "plain: ms");
    for (int i = 0; i < kRounds; ++i) {
        const auto [fEngine, fPlain] = TimeInTurn(i, RunEngine, RunPlain);
        std::printf("%-12s %6d %14.1f %14.1f\n", "paths", i, fEngine * 1e3, fPlain * 1e3);
        ratios.push_back(fEngine / fPlain);
        // Checked after every round, so a difference that shows up only in a later round is caught
        // too.
        if (engine != plain) {
            std::printf("the path lengths differ from the plain search's\n");
            std::exit(1);
        }
    }
    RatioReporter::PrintMedianRatio("paths: search / plain breadth-first", ratios);
    // This bound is only printed; the ratio has no effect on the exit code.
    std::printf("at most 1.5: the path search keeps up with a plain breadth-first search\n");
    // The realm lets go of the roads and the map before they are freed, so it is left with no
    // dangling pointers when it goes out of scope.
    realm.m_pRoads = nullptr;
    delete pRoads;
    realm.m_pMap = nullptr;
    pMap.reset();
    TEST::DestroyWorld();
}

// The query points as a Lua array literal of x, y pairs.
std::string PointList(const std::vector<Point>& pts)
{
    // Points (1, 2) and (3, 4) give {1,2,3,4,}; Lua permits the trailing comma.
    std::string s = "{";
    for (const Point& p : pts)
        s += std::to_string(p.x) + "," + std::to_string(p.y) + ",";
    return s + "}";
}

void SplineCase()
{
    std::mt19937 rng(119);
    std::vector<Point> pts;
    // Gives x from -3000 to 8999 and y from -3000 to 5999, around a curve whose control points
    // span 0 to 5000 and 0 to 3000. The cast comes before the subtraction because an unsigned
    // difference would wrap.
    for (int i = 0; i < kSplineQueries; ++i)
        pts.push_back(Point(int32_t(rng() % 12000) - 3000, int32_t(rng() % 9000) - 3000));
    // Four control points as x, y pairs. Both sides build their curve from this one string.
    const std::string strSpline = "0, 0, 1000, 3000, 4000, 3000, 5000, 0";
    const std::string strPoints = PointList(pts);
    const int32_t nRadius = 700;

    // The bindings, in the engine's state; the points are made before the timed loop.
    lua_State* L = ORB::g_pLuaState = ORB::CreateLuaState();
    ORB::OpenPointLib(L);
    GX::LuaRegisterRenderer(L);
    // S and P are globals because the timed loop is a separate chunk and could not see this
    // chunk's locals. The steps of two turn the flat number lists into points.
    const std::string strSetup = "local c = {" + strSpline + "} S = {} for i = 1, 7, 2 do S[#S + 1] = point(c[i], c[i + 1]) end "
                                 "local xy = " + strPoints + " P = {} for i = 1, #xy, 2 do P[#P + 1] = point(xy[i], xy[i + 1]) end";
    if (luaL_dostring(L, strSetup.c_str())) {
        std::printf("set-up failed: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    // The globals are copied into locals first, since Lua reaches locals faster inside the loop.
    // The chunk returns the sum and then the count.
    const std::string strEngine = "local S, P, sum, closer = S, P, 0, 0 for i = 1, #P do "
                                  "sum = sum + BS3_GetSplineToPointDist2D(S, P[i]) "
                                  "if BS3_IsCloser2D(S, P[i], " + std::to_string(nRadius) + ") then closer = closer + 1 end end "
                                  "return sum, closer";
    double dEngineSum = 0, dEngineCloser = 0;
    auto RunEngine = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        if (luaL_dostring(L, strEngine.c_str())) {
            std::printf("engine loop failed: %s\n", lua_tostring(L, -1));
            std::exit(1);
        }
        const double f = Seconds(t0);
        // The count was returned last and is on top of the stack, with the sum below it. Clearing
        // the stack afterwards keeps results from piling up over the rounds.
        dEngineSum = lua_tonumber(L, -2);
        dEngineCloser = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return f;
    };
    // The same queries as plain Lua, sampling 64 points of the curve, under the stock interpreter.
    const std::string strStock =
        "local c = {" + strSpline + "} local xy = " + strPoints + "\n" +
        R"(local function dist(px, py)
    local best = math.huge
    for k = 0, 63 do
        local t = k / 63
        local u = 1 - t
        local a, b, cc, d = u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t
        local x = a * c[1] + b * c[3] + cc * c[5] + d * c[7]
        local y = a * c[2] + b * c[4] + cc * c[6] + d * c[8]
        local dd = (x - px) * (x - px) + (y - py) * (y - py)
        if dd < best then best = dd end
    end
    return math.sqrt(best)
end
local t0 = os.clock()
local sum, closer = 0, 0
for i = 1, #xy, 2 do
    local d = dist(xy[i], xy[i + 1])
    sum = sum + math.floor(d)
    if d < )" + std::to_string(nRadius) + R"( then closer = closer + 1 end
end
io.write(string.format("%.6f %d %d", os.clock() - t0, sum, closer))
)";
    double dStockSum = 0, dStockCloser = 0;
    auto RunStock = [&] {
        // The time returned is the one the script measures itself with os.clock, started after its
        // point table is built, so launching the interpreter and parsing the points are left out.
        std::string strOut;
        double f = -1;
        // The script prints time, sum and count in this order, and all three must be read for the
        // run to count.
        if (!RunStockLuaOutput(strStock, "road_queries", strOut) ||
            std::sscanf(strOut.c_str(), "%lf %lf %lf", &f, &dStockSum, &dStockCloser) != 3) {
            std::printf("the stock interpreter (lua5.1) did not run\n");
            std::exit(1);
        }
        return f;
    };
    std::vector<double> ratios;
    for (int i = 0; i < kRounds; ++i) {
        const auto [fEngine, fStock] = TimeInTurn(i, RunEngine, RunStock);
        std::printf("%-12s %6d %14.1f %14.1f\n", "splines", i, fEngine * 1e3, fStock * 1e3);
        ratios.push_back(fEngine / fStock);
    }
    std::printf("distance sums %.0f (bindings) and %.0f (sampled); closer than %d: %.0f and %.0f\n", dEngineSum,
                dStockSum, nRadius, dEngineCloser, dStockCloser);
    // Sampling 64 points overestimates each distance by a little; the answers agree within it.
    if (dStockSum < dEngineSum || dStockSum - dEngineSum > 0.01 * dEngineSum ||
        std::abs(dStockCloser - dEngineCloser) > 0.01 * kSplineQueries) {
        // Reached when the sampled sum is below the bindings' sum or more than 1 percent above it,
        // or when the counts differ by more than 0.01 * 20000 = 200 points.
        std::printf("the answers differ beyond the sampling tolerance\n");
        std::exit(1);
    }
    RatioReporter::PrintMedianRatio("splines: bindings / plain Lua loops", ratios);
    std::printf("at most 0.3: the spline bindings beat the same queries written in Lua\n");
    ORB::CloseLuaState();
    ORB::g_pLuaState = nullptr;
}

}  // namespace

// The path case destroys its world before the spline case creates its Lua state. Failures leave
// through std::exit, so returning 0 means that both cases passed.
int main()
{
    PathCase();
    SplineCase();
    return 0;
}
