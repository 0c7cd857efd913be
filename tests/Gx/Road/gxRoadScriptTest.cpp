// Tests of the road functions scripts call: path search and its agreement with a plain breadth-first search, sections and their marking over long chains, the network hash, the road methods, connection snapping, cutting, stepping and closest points.
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Roads.h"

#include <algorithm>
#include <queue>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "lua.h"
#include "support/RoadNetworkFixture.h"

namespace {

using ORB::GameObject;
using TAV::Point;

// Drives the road functions the way a script does: a test builds roads with the fixture's helpers,
// evaluates Lua expressions in the state L and compares the results as text. Where text shows too
// little, a test reads the road blocks itself or calls GX::FindRoadPath directly.
class gxRoadScript : public TEST::RoadNetworkFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the renderer functions are registered in the Lua
        // state L that the fixture provides.
        RoadNetworkFixture::SetUp();
        GX::LuaRegisterRenderer(L);
    }

    // Roads linked directly in their blocks: road i joined to each road of links[i].
    std::vector<GameObject*> Linked(const std::vector<std::vector<int>>& links, ORB::ClassRecord* pClass)
    {
        // Room for the roads: the fixture's pool holds a few thousand.
        ORB::CreateObjectPool(int32_t(links.size() / 2) + 4096);
        std::vector<GameObject*> roads;
        // Roads stand on a grid 500 apart, 200 to a row, so no two share a position: road 201
        // lands at (600, 600).
        for (size_t i = 0; i < links.size(); ++i)
            roads.push_back(Make(pClass, Point(100 + int32_t(i % 200) * 500, 100 + int32_t(i / 200) * 500)));
        // Linking needs a second pass, since links[i] may name a road with a higher index, which
        // doesn't exist yet while the first loop runs.
        for (size_t i = 0; i < links.size(); ++i) {
            ORB::ComponentRoad& r = Block(roads[i]);
            // The slots are emptied first, so that those beyond links[i].size() hold no object.
            // The lists must fit the block's neighbour array, because the loop below doesn't check
            // its bound.
            for (GameObject*& p : r.m_pNeighbours)
                p = nullptr;
            for (size_t k = 0; k < links[i].size(); ++k)
                r.m_pNeighbours[k] = roads[size_t(links[i][k])];
            // No two roads have the same length, so a sum of lengths shows a wrong road on a path
            // as well as a wrong number of roads.
            r.m_nLength = 10 + int32_t(i);
        }
        return roads;
    }

    // Three permanent roads end to end, "a", "b" and "c", joined by the road system.
    void Chain()
    {
        // Neighbouring roads share an end point, (4000, 1000) and (7000, 1000), which is what
        // Update() links them by. The names become Lua globals that the expressions use.
        m_a = Straight("a", Point(1000, 1000), Point(4000, 1000), m_pPermanentClass);
        m_b = Straight("b", Point(4000, 1000), Point(7000, 1000), m_pPermanentClass);
        m_c = Straight("c", Point(7000, 1000), Point(10000, 1000), m_pPermanentClass);
        m_pRoads->Update();
    }
    GameObject *m_a = nullptr, *m_b = nullptr, *m_c = nullptr;

    // One row: a Lua expression list, its values as Eval prints them, separated by spaces, and the
    // report expected. A row without szReport demands that nothing was reported.
    struct Case {
        const char* szExprs;
        const char* szValues;
        const char* szReport = "";
    };
    // N is deduced from the braced list, so rows can be written straight into the call. Rows run
    // in order against the same Lua state and roads, so a setter in one row affects those after
    // it.
    template <size_t N>
    void Check(const Case (&aCases)[N])
    {
        for (const Case& c : aCases) {
            SCOPED_TRACE(c.szExprs);
            // Reports are emptied before each row, so that one left by earlier code can't be taken
            // for this row's.
            Reports().clear();
            EXPECT_EQ(Eval(c.szExprs), c.szValues);
            EXPECT_EQ(TakeReport(), c.szReport);
        }
    }
};

TEST_F(gxRoadScript, PathSearchAnswersPathsLengthsAndRefusals)
{
    Chain();
    // Turns a path into a word such as "abc", which checks its order and its number of roads at
    // once. A road other than a or b prints as 'c', so the helper suits just the three roads of
    // Chain().
    Run("function names(t) local s = '' for _, r in ipairs(t) do s = s .. (r == a and 'a' or r == b and 'b' or 'c') end return s end");
    // No first argument is used twice in this test, here or in the two length checks below, so the
    // results don't rest on what a repeated number would do. The sixth argument chooses between
    // the list of roads and a plain true; leaving it out is refused with a report.
    Check({
        {"names(Road_FindPath(10, {a}, {c}, false, {}, true))", "abc"},
        {"Road_FindPath(30, {a}, {c}, false, {}, false)", "true"},
        // A target that is also a start answers at once.
        {"names(Road_FindPath(40, {b, a}, {c, a}, false, {}, true))", "a"},
        // The only way runs through a blocked road.
        {"Road_FindPath(60, {a}, {c}, false, {b}, true)", "false"},
        // The ignored object is skipped as a neighbour.
        {"Road_FindPath(70, {a}, {c}, b, {}, false)", "false"},
        {"Road_FindPath(80, {a}, {}, false, {}, true), Road_FindPath(90, {}, {c}, false, {}, true)", "false false"},
        {"Road_FindPath(100, {a}, {c}, false, {})", "false", "GX::l_Road_FindPath: "},
        {"Road_FindPath(110, {a}, {1}, false, {}, true)", "false", "GX::l_Road_FindPath: "},
    });
    // The length sums the chain, both ends included.
    const int32_t nSum = Block(m_a).m_nLength + Block(m_b).m_nLength + Block(m_c).m_nLength;
    // Without this check, lengths that were all 0 would let the comparisons below pass without
    // proving a thing.
    EXPECT_GT(Block(m_a).m_nLength, 0);
    EXPECT_EQ(Eval("Road_FindPath(20, {a}, {c}, false, {}, false, true)"), std::to_string(nSum));
    // A path from a road to itself still counts that road, so the answer is its own length and not
    // 0.
    EXPECT_EQ(Eval("Road_FindPath(50, {b}, {b}, false, {}, false, true)"), std::to_string(Block(m_b).m_nLength));
}

TEST_F(gxRoadScript, PathSearchAgreesWithAPlainBreadthFirstSearchOnALargeRing)
{
    // 10,000 roads in one ring, every 50th a crossroad with a chord 2,500 roads ahead: far more
    // roads wait in the queue at once than a fixed ring of 4096 holds.
    constexpr int kRoads = 10000;
    std::vector<std::vector<int>> links(kRoads);
    for (int i = 0; i < kRoads; ++i) {
        // Adding kRoads before subtracting keeps the left side of % from going negative: road 0
        // gets 9999 as its previous road, not -1.
        links[size_t(i)] = {(i + kRoads - 1) % kRoads, (i + 1) % kRoads};
        if (i % 50 == 0)
            links[size_t(i)].push_back((i + 2500) % kRoads);
        // The far end of a chord gets the link back, so links work both ways: road 2500 finds 0, a
        // multiple of 50, and links to it. As 2500 is itself a multiple of 50, both chord ends
        // fall on crossroads, which thus have four links: previous, next, chord ahead and chord
        // behind.
        if ((i + kRoads - 2500) % kRoads % 50 == 0)
            links[size_t(i)].push_back((i + kRoads - 2500) % kRoads);
    }
    const std::vector<GameObject*> roads = Linked(links, m_pPermanentClass);

    // The reference search. It visits neighbours in the order of links, the same order as the
    // slots Linked() fills, because the test compares whole paths and not just their lengths.
    auto plain = [&](int nStart, int nTarget) {
        // -2 means not reached yet and -1 marks the start, so the walk back from the target knows
        // where to stop.
        std::vector<int> from(kRoads, -2);
        std::queue<int> q;
        q.push(nStart);
        from[size_t(nStart)] = -1;
        while (!q.empty()) {
            const int n = q.front();
            q.pop();
            if (n == nTarget)
                break;
            for (int m : links[size_t(n)])
                if (from[size_t(m)] == -2) {
                    // The first road to reach m stays its predecessor, which settles ties between
                    // equally short ways by queue order.
                    from[size_t(m)] = n;
                    q.push(m);
                }
        }
        std::vector<GameObject*> path;
        // Walks from the target back to the start and inserts at the front, so the path reads
        // start to target. This relies on the target having been reached, which the closed ring
        // guarantees; a -2 here would index outside the vector.
        for (int n = nTarget; n != -1; n = from[size_t(n)])
            path.insert(path.begin(), roads[size_t(n)]);
        return path;
    };
    const std::vector<GameObject*> none;
    uint32_t uStamp = 1000;
    // The first pair has two shortest ways, 1, 0, 2500, 5000, 5001 and the same through 7500 in
    // place of 2500. Slot order puts 2500 into the queue first, so the first way is expected, and
    // a search that breaks ties differently fails.
    for (const auto& [nStart, nTarget] : {std::pair{1, 5001}, std::pair{7, 9999}, std::pair{1234, 4321}}) {
        SCOPED_TRACE(nStart);
        // The number rises before both searches, so no two of them share one: the first pair uses
        // 1002 and 1004.
        uStamp += 2;
        const GX::RoadPathAnswer answer = GX::FindRoadPath(*m_pRoads, uStamp, {roads[size_t(nStart)]},
                                                           {roads[size_t(nTarget)]}, nullptr, none, true, false);
        // Stops the test at a failed search, as the comparisons below would have no path to work
        // on.
        ASSERT_TRUE(answer.m_bFound);
        EXPECT_EQ(answer.m_Path, plain(nStart, nTarget));
        uStamp += 2;
        const GX::RoadPathAnswer length = GX::FindRoadPath(*m_pRoads, uStamp, {roads[size_t(nStart)]},
                                                           {roads[size_t(nTarget)]}, nullptr, none, false, true);
        // The length answer must match the roads of the path answer. For the pair 1 and 5001 that
        // is 11 + 10 + 2510 + 5010 + 5011 = 12552.
        int32_t nSum = 0;
        for (GameObject* p : answer.m_Path)
            nSum += Block(p).m_nLength;
        EXPECT_EQ(length.m_nLength, nSum);
    }
}

TEST_F(gxRoadScript, SectionsSeparateGroupsAndAnswerHasPath)
{
    Chain();
    Straight("d", Point(1000, 30000), Point(4000, 30000), m_pPermanentClass);
    Straight("e", Point(4000, 30000), Point(7000, 30000), m_pPermanentClass);
    GameObject* pLone = Straight("lone", Point(1000, 60000), Point(2000, 60000), m_pPermanentClass);
    Run("x = nil");
    m_pRoads->Update();
    Block(pLone).m_nSection = 99;  // left from an earlier marking
    std::vector<GameObject*> order;
    // The order in which the map yields roads isn't assumed; it is recorded here and the expected
    // numbering is derived from it.
    m_realm.m_pMap->ForEach([&](GameObject* p) { order.push_back(p); return ORB::esContinue; }, ORB::efRoad, 0);
    Run("Road_MarkConnectedPathSections(5, {})");
    // Numbers go by enumeration order: the group met first is 0.
    std::vector<int32_t> seen;
    // Collects the distinct sections in the order they are first met. Three separate groups must
    // give exactly 0, 1, 2, so the 99 planted on the lone road has to be overwritten too.
    for (GameObject* p : order)
        if (std::find(seen.begin(), seen.end(), Block(p).m_nSection) == seen.end())
            seen.push_back(Block(p).m_nSection);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));
    Check({
        {"Road_GetSectionIndex(a) == Road_GetSectionIndex(c), Road_GetSectionIndex(d) == Road_GetSectionIndex(e)",
         "true true"},
        {"Road_HasPath({a}, {c}), Road_HasPath({a}, {d}), Road_HasPath({lone}, {d, e, a})", "true false false"},
        {"Road_GetSectionIndex(lone) ~= 99", "true"},
    });
    // A separator takes its own negative section and splits its group.
    Run("Road_MarkConnectedPathSections(7, {e, b})");
    // Separators are numbered by their place in the list: e comes first and gets -1, b second and
    // gets -2. With b taken out, a and c no longer share a section, although the roads themselves
    // are still linked.
    Check({
        {"Road_GetSectionIndex(e), Road_GetSectionIndex(b)", "-1 -2"},
        {"Road_HasPath({a}, {c})", "false"},
        {"Road_MarkConnectedPathSections(9)", "false", "GX::l_Road_MarkConnectedPathSections: "},
        {"Road_GetSectionIndex({})", "false", "GX::l_Road_GetSectionIndex: "},
    });
    Obj("plain", Class("Rock"), Point(5, 5));
    Check({{"Road_GetSectionIndex(plain)", "false", "GX::l_Road_GetSectionIndex: c"}});
}

TEST_F(gxRoadScript, SectionMarkingWalksALongChainWithoutRecursion)
{
    // A marking that called itself once per road would go 100,000 calls deep here and risk running
    // out of stack.
    constexpr int kRoads = 100000;
    std::vector<std::vector<int>> links(kRoads);
    for (int i = 0; i < kRoads; ++i) {
        if (i > 0)
            links[size_t(i)].push_back(i - 1);
        if (i + 1 < kRoads)
            links[size_t(i)].push_back(i + 1);
    }
    const std::vector<GameObject*> roads = Linked(links, m_pRoadClass);
    Run("Road_MarkConnectedPathSections(3, {})");
    // ASSERT stops at the first wrong road, where EXPECT could print 100,000 failures. Section 0
    // throughout means the whole chain was taken as one group.
    for (GameObject* p : roads)
        ASSERT_EQ(Block(p).m_nSection, 0);
}

TEST_F(gxRoadScript, NetworkHashChainsXxHash32OverPermanentRoads)
{
    EXPECT_EQ(Eval("RS_Hash()"), "0");
    Chain();
    // This road is not of the permanent class, so it must leave the hash unchanged; the loop below
    // skips it by its game flag.
    Straight("temporary", Point(1000, 9000), Point(4000, 9000));
    m_pRoads->Update();
    uint32_t uExpected = 0;
    m_realm.m_pMap->ForEach(
        [&](GameObject* p) {
            const ORB::ComponentRoad& r = Block(p);
            if (!(p->m_gameFlags & ORB::gofPermanent))
                return ORB::esContinue;
            const Point pts[4] = {r.m_Spline.P0, r.m_Spline.P1, r.m_Spline.P2, r.m_Spline.P3};
            // Layout of the 14 hashed numbers: the length, 1 for a road or 0 for a crossroad, then
            // x, y and a linked flag for each of the four points and slots, at 2 to 4, 5 to 7, 8
            // to 10 and 11 to 13. Heights and the identity of neighbours are left out.
            int32_t a[14] = {r.m_nLength, m_pRoads->IsCrossroad(p) ? 0 : 1};
            for (int i = 0; i < 4; ++i) {
                a[2 + 3 * i] = pts[i].x;
                a[3 + 3 * i] = pts[i].y;
                a[4 + 3 * i] = r.m_pNeighbours[i] ? 1 : 0;
            }
            // The hash so far is the seed for the next road, so the result depends on the
            // enumeration order. Starting from 0 also explains the 0 expected for an empty map.
            uExpected = XXH32(a, sizeof(a), uExpected);
            return ORB::esContinue;
        },
        ORB::efRoad, 0);
    EXPECT_NE(uExpected, 0u);
    // The script side yields a signed number, hence the cast: a hash of 0x80000000 or more reads
    // as negative.
    EXPECT_EQ(Eval("RS_Hash()"), std::to_string(int32_t(uExpected)));
}

TEST_F(gxRoadScript, RoadMethodsReadNeighboursPointsAndWidths)
{
    Chain();
    Obj("rock", Class("Stone"), Point(5, 5));
    // Script indices count from 1, so 0 and 3 are outside b's two neighbours and return no value
    // at all, which select('#') tells apart from nil. Road_GetRoadNeighbours differs: it returns
    // two values for b, and nil comes first for a, whose start is free.
    Check({
        {"select('#', b:Road_GetNeighbours()), b:Road_GetNeighbours(1) == a or b:Road_GetNeighbours(1) == c", "2 true"},
        {"select('#', b:Road_GetNeighbours(0)), select('#', b:Road_GetNeighbours(3))", "0 0"},
        {"b:Road_GetNeighbourIdx(b:Road_GetNeighbours(2)), select('#', a:Road_GetNeighbourIdx(c))", "2 0"},
        {"select('#', b:Road_GetRoadNeighbours()), a:Road_GetRoadNeighbours() == nil", "2 true"},
        {"(function(p0, p1, p2, p3) return p0:x(), p3:x() end)(b:Road_GetPoints())", "4000 7000"},
        {"b:Road_SetRoadCollisionWidth(321)", ""},
        {"rock:Road_SetRoadCollisionWidth(5)", "false", "GX::l_Road_SetRoadCollisionWidth: pObj->GetComponentRoad()"},
        {"a:Road_GetNeighbours('x')", "nil", "GX::l_Road_GetNeighbours: "},
    });
    EXPECT_EQ(Block(m_b).m_nCollisionWidth, 321);
    // An error in the function is reported and the loop goes on.
    EXPECT_EQ(Eval("(function() local n = 0 b:Road_ForEachNeighbour(function(r) n = n + 1 error('x') end) return n end)()"),
              "2");
    Reports().clear();
}

TEST_F(gxRoadScript, ClosestPointsOfARoad)
{
    Chain();
    // Road b lies on y = 1000 from x 4000 to 7000. From (5500, 1300) it is 300 away, while the
    // near ends of a and c are about 1530 away, so the lists hold b alone. Given several points,
    // the nearest to the road decides: 200 beats 4000. An empty list keeps the largest int32 as
    // its distance.
    Check({
        {"(function(p, t, d) return p:x(), p:y(), d end)(b:Road_GetClosestPoint(point(5500, 1300)))", "5500 1000 300"},
        {"(function(p, t, d) return p:x(), d end)(b:Road_GetClosestPoint({point(5000, 5000), point(6000, 1200)}))",
         "6000 200"},
        {"(function(p, t, d) return p:x(), p:y(), t, d end)(b:Road_GetClosestPoint({}))", "0 0 0 2147483647"},
        {"b:Road_GetClosestPoint()", "nil", "GX::l_Road_GetClosestPoint: "},
        {"select('#', Road_GetRoads(point(5000, 50000), 1000, 500, 'closest'))", "0"},
        {"(function(d, r) return d, r == b end)(Road_GetRoads(point(5500, 1300), 5000, 1000, 'closest'))", "300 true"},
        {"#Road_GetRoads(point(5500, 1300), 5000, 1000)", "1"},
        {"#Road_GetRoads(point(5500, 1300), 5000, 1000, const.grfObjlist) == 1", "true"},
        {"Road_GetRoads(point(5500, 1300), 5000, 1000, 'objlist')[1] == b", "true"},
        {"Road_GetRoads(point(5500, 1300))", "false", "GX::l_Road_GetRoads: "},
    });
}

TEST_F(gxRoadScript, ConnectionSnapsToExactRoadSplineClassesAhead)
{
    ORB::ClassRecord* pRoadSpline = Class("RoadSpline");
    ORB::ClassRecord* pTestSpline = Class("RoadTestSpline");
    ORB::ClassRecord* pDerived = Class("FancyRoadSpline");
    Run("FancyRoadSpline.__ancestors = {RoadSpline = true}");
    // Gives a global a straight course of 3000 along x at height nY. The length field is set
    // separately and need not fit the points, which lets "short" claim 24.
    auto Spline = [&](const char* szGlobal, ORB::ClassRecord* pClass, int nY, int nLength) {
        Obj(szGlobal, pClass, Point(0, nY));
        Run((std::string(szGlobal) + ".length = " + std::to_string(nLength) + " " + szGlobal + ".spline = {point(0, " +
             std::to_string(nY) + "), point(1000, " + std::to_string(nY) + "), point(2000, " + std::to_string(nY) +
             "), point(3000, " + std::to_string(nY) + ")}")
                .c_str());
    };
    Spline("ahead", pRoadSpline, 1000, 3000);
    Spline("closer_derived", pDerived, 500, 3000);
    Spline("short", pTestSpline, 2000, 24);
    Run("function who(d, r, p, t) return d, r == ahead and 'ahead' or r == short and 'short' or tostring(r), t end");
    // Samples 1500 and 1525 along "ahead" have the parameters 2048 and 1525 * 4096 / 3000 = 2082.
    // The second is at x 1524, and its distance of 1000.3 counts as 1000, a tie. In the fourth row
    // the start of "short" is about 2943 away, under the limit of 5000, and still isn't taken.
    Check({
        // Looking up (+y): the derived class below the first row is ignored. Two samples lie 1000
        // away (x 1500 and 1524); the later one wins.
        {"who(GetClosestRoadForConnectionObjList(point(1500, 0), point(0, 5), {closer_derived, ahead, short}, 5000))",
         "1000 ahead 2082"},
        // Looking down: every road lies behind; the max distance alone comes back.
        {"GetClosestRoadForConnectionObjList(point(1500, 0), point(0, -5), {ahead, short}, 5000)", "5000"},
        // A spline shorter than 25 is sampled at its start only.
        {"who(GetClosestRoadForConnectionObjList(point(0, 1500), point(0, 1), {short}, 5000))", "500 short 0"},
        {"GetClosestRoadForConnectionObjList(point(2900, 1500), point(0, 1), {short}, 5000)", "5000"},
        {"select('#', GetClosestRoadForConnectionObjList(1, point(0, 1), {}))", "0"},
    });
    Run("ahead.spline = {point(0, 0), 5}");
    // A list element that is no point shows up as an error message in Eval's result, so the test
    // searches for the telling part of the text.
    EXPECT_NE(Eval("GetClosestRoadForConnectionObjList(point(1500, 0), point(0, 5), {ahead}, 5000)").find("'point' expected"),
              std::string::npos);
}

TEST_F(gxRoadScript, CuttingAndSteppingAlongRoadSplines)
{
    // The control points are evenly spaced on a line, so x is 3000 * t / 4096. The numbers below
    // follow from it: 1024 gives 750 and 2048 gives 1500.
    Run("S = {point(0, 0), point(1000, 0), point(2000, 0), point(3000, 0)}");
    // In the stepping rows, steps of 1024 put the candidates at 750, 1500 and 2250 from (0, 0).
    // With a limit of 1600 the second is the last to fit, so the answer is x 1500 at parameter
    // 2048.
    Check({
        {"(function(a, b, ok) return a[4]:x(), b[1]:x(), b[4]:x(), ok end)(RS_CutSpline(S))", "1500 1500 3000 true"},
        {"(function(a, b, ok) return a[4]:x() end)(RS_CutSpline(S, 1024))", "750"},
        {"RS_CutSpline({point(0, 0), point(1, 1), point(2, 2)})", "false",
         "GX::l_RoadSpline_CutSpline: luaL_getn(L, 1) == 4"},
        {"RS_CutSpline(5)", "false", "GX::l_RoadSpline_CutSpline: lua_istable(L, 1)"},
        {"RS_CutSpline({1, 2, 3, 4})", "false", "GX::l_RoadSpline_CutSpline: point"},
        // The first step reaches the end and is acceptable: the path is finished.
        {"select('#', Road_AdvancePath(S, point(0, 0), point(1000, 0), 0, 4096, 5000, 10000, 0, 0))", "0"},
        // Steps of 1024 while within 1600: two are taken, the third is too far.
        {"(function(p, w, t) return p:x(), w:x(), t end)(Road_AdvancePath(S, point(0, 0), point(1000, 0), 0, 4096, "
         "1024, 1600, 500, 0))",
         "1500 1000 2048"},
        // The left side offset moves the position off the line.
        {"(function(p) return p:y() end)(Road_AdvancePath(S, point(0, 0), point(1000, 0), 0, 4096, 1024, 1000, 0, 200))",
         "200"},
        // No step is acceptable: the first candidate answers.
        {"(function(p, w, t) return p:x(), t end)(Road_AdvancePath(S, point(0, 0), point(1000, 0), 0, 4096, 2048, 100, "
         "0, 0))",
         "1500 2048"},
        // A step of 0 stops at once instead of trying the same parameter for ever.
        {"select(3, Road_AdvancePath(S, point(0, 0), point(1000, 0), 1024, 4096, 0, 5000, 0, 0))", "1024"},
        {"select('#', Road_AdvancePath(S, point(0, 0)))", "0", "GX::l_Road_AdvancePath: "},
        {"select('#', Road_AdvancePath({point(0, 0)}, point(0, 0), point(1, 0), 0, 4096, 1, 1, 0, 0))", "0",
         "GX::l_Road_AdvancePath: s_Lua_spline.size() == 4"},
    });
}

}  // namespace
