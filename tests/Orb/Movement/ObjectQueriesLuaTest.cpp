// Tests of the object query functions: collecting, filtering, counting, the smallest value, the nearest object, the shortest path, the drag rectangle, callbacks that break or raise, and queries run from callbacks.
#include "Orb/Movement/LuaQuery.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crPoint.h"
#include "support/ObjectQueryFixture.h"

#include <string>
#include <vector>

namespace {

using TAV::Point;

// Runs the query functions as scripts call them and compares their printed results and reports.
// The fixture lays four soldiers and a house on one line and gives them Lua names, so that
// distances are easy to work out and the visiting order can be read from the results. RunCases
// runs its rows in order on the same objects, which matters where an action changes or deletes
// some. Queries take a shared instance while they run, so the later tests also check that
// callbacks which raise, or which start queries of their own, leave it usable.
class ObjectQueriesLua : public TEST::ObjectQueryFixture {
protected:
    void SetUp() override
    {
        ObjectQueryFixture::SetUp();
        Run("DefineClass('CObject') function CObject.delete() end");
        DefineClass("Soldier", "CObject", 0, ORB::efUnit);
        DefineClass("House", "CObject", 0, ORB::efBuilding);
        // Visited newest first: h1 s4 s3 s2 s1.
        Make("Soldier", Point(1000, 1000), "s1");
        Make("Soldier", Point(1200, 1000), "s2");
        Make("Soldier", Point(1400, 1000), "s3");
        Make("Soldier", Point(1600, 1000), "s4");
        Make("House", Point(1100, 1000), "h1");
    }

    struct Case {
        const char* szCode;
        const char* szResults;
        // Compared as a whole, so an empty list requires silence and {""} requires exactly one
        // report without text, the answer to unsuitable arguments.
        std::vector<std::string> reports;
    };
    template <size_t N>
    void RunCases(const Case (&cases)[N])
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.szCode);
            EXPECT_EQ(Lua(c.szCode), c.szResults);
            EXPECT_EQ(TakeReports(), c.reports);
        }
    }
};

TEST_F(ObjectQueriesLua, CollectingFilteringAndCounting)
{
    // Around 1300 with a radius of 150 only s2 and s3 qualify, both 100 away; s1 and s4 are 300
    // away. FilterObjects keeps the order of the list it is given instead of the visiting order.
    // It returns that same list when the query is no table, but returns nothing when the list
    // holds something other than an object.
    const Case cases[] = {
        {"return Names(GetObjects{})", "h1 s4 s3 s2 s1", {}},
        {"return Names(GetObjects{class = 'Soldier', area = point(1300, 1000), arearadius = 150})", "s3 s2", {}},
        {"return getmetatable(GetObjects{}) == objlist", "true", {}},
        {"return #GetObjects(5)", "0", {""}},
        {"return Names(GetObjects{class = 'Soldier', filter = function(o) return o ~= s3 end})", "s4 s2 s1", {}},
        // "break" at the third match keeps the two before it.
        {"local n = 0 return Names(GetObjects{class = 'Soldier', filter = function(o) n = n + 1 "
         "if n == 3 then return 'break' end return true end})",
         "s4 s3", {}},
        {"local n = 0 return Names(GetObjects{class = 'Soldier', filter = function(o) n = n + 1 "
         "if n == 3 then return 'break' end return n ~= 1 end})",
         "s3", {}},
        {"return CountObjects{class = 'Soldier'}", "4", {}},
        {"return CountObjects{class = 'Soldier', filter = function(o) return o.name < 's3' end}", "2", {}},
        {"return CountObjects(nil)", "0", {""}},
        {"return Names(FilterObjects({class = 'Soldier'}, {h1, s1, s2}))", "s1 s2", {}},
        {"return Names(FilterObjects({area = point(1000, 1000), arearadius = 150}, {h1, s1, s2}))", "h1 s1", {}},
        {"return Names(FilterObjects({area = 'line', areapoint1 = point(1200, 0), areapoint2 = point(1200, 2000), "
         "arearadius = 0}, {h1, s1, s2}))",
         "s2", {}},
        {"return Names(FilterObjects({filter = function(o) return o ~= s1 end}, {s1, s2}))", "s2", {}},
        {"local t = {} return FilterObjects(5, t) == t", "true", {""}},
        {"return select('#', FilterObjects({}, {s1, 5}))", "0", {""}},
        {"return Names(FilterObjects({}, {}))", "", {}},
    };
    RunCases(cases);
}

TEST_F(ObjectQueriesLua, ActionsActInsteadOfCollecting)
{
    // The rows build on each other. The first one gives the soldiers collection 1, which the
    // second one finds, and the deletion of the house comes near the end because the last row
    // checks what is left. An action without a filter counts its matches; with a filter the count
    // stays 0.
    const Case cases[] = {
        {"return #GetObjects{class = 'Soldier', action = 'SetCollectionIndex', action_data = 65537}", "0", {}},
        {"return Names(GetObjects{collection = 1})", "s4 s3 s2 s1", {}},
        {"return CountObjects{class = 'Soldier', action = 'ClearGameFlags', action_data = 0}", "4", {}},
        {"return CountObjects{class = 'Soldier', action = 'ClearGameFlags', action_data = 0, "
         "filter = function() return true end}",
         "0", {}},
        {"return CountObjects{class = 'House', action = 'delete'}", "1", {}},
        {"return Names(GetObjects{})", "s4 s3 s2 s1", {}},
    };
    RunCases(cases);
}

TEST_F(ObjectQueriesLua, SmallestValuesAndWalksOverEveryMatch)
{
    // An eval result counts when it can be read as a number: '5' does and 'x' does not, so s2 wins
    // with 5. In the "break" row s4 and s3 both give 10 - 2 = 8, and on a tie the first one
    // visited stays. ForEach has no such stop and goes on to s1.
    const Case cases[] = {
        {"local o, v = FindMinObject{class = 'Soldier', eval = function(o) return X[o.name] end} return o.name, v",
         "s1 1000", {}},
        {"local o, v = FindMinObject{class = 'Soldier', eval = function(o) return o == s2 and '5' or 'x' end} "
         "return o.name, v",
         "s2 5", {}},
        {"return select('#', FindMinObject{class = 'Soldier', eval = function() end})", "0", {}},
        {"return select('#', FindMinObject{class = 'Soldier'})", "0", {}},
        // "break" stops the walk before the object that returned it.
        {"local o = FindMinObject{class = 'Soldier', eval = function(o) if o == s2 then return 'break' end "
         "return 10 - #o.name end} return o.name",
         "s4", {}},
        {"local s = '' ForEach{class = 'Soldier', exec = function(o) s = s .. o.name return 'break' end} return s",
         "s4s3s2s1", {}},
        {"return select('#', ForEach(1))", "0", {""}},
    };
    // The rows are only text until RunCases runs them, so X has to exist by then, not when the
    // table is written.
    Run("X = {s1 = 1000, s2 = 1200, s3 = 1400, s4 = 1600, h1 = 1100}");
    RunCases(cases);
}

TEST_F(ObjectQueriesLua, NearestObjects)
{
    // FindNearest returns the object and its distance, or no values at all when nothing qualifies.
    // The house stands exactly on the point of the second row, which gives the distance 0.
    const Case cases[] = {
        // s1 and s2 lie 100 away; s2 was visited first.
        {"local o, d = FindNearest({class = 'Soldier'}, point(1100, 1000)) return o.name, d", "s2 100", {}},
        {"local o, d = FindNearest({}, point(1100, 1000)) return o.name, d", "h1 0", {}},
        {"local o = FindNearest({class = 'Soldier', filter = function(o) return o ~= s2 end}, point(1100, 1000)) "
         "return o.name",
         "s1", {}},
        {"return select('#', FindNearest({class = 'Soldier', filter = function() return 'break' end}, "
         "point(1, 1)))",
         "0", {}},
        {"return select('#', FindNearest({class = 'Soldier'}, 5))", "0", {""}},
        {"return select('#', FindNearest({class = 'Nobody', area = 'detached'}, point(1, 1)))", "0",
         {"invalid class names given to query : Nobody"}},
    };
    RunCases(cases);
    // Far away: the distance comes from the shifted square root.
    const uint64_t uDist2 = TAV::Point::Dist2(Point(1000, 1000), Point(100000, 0));
    ASSERT_GE(uDist2, uint64_t(1) << 32);
    // The nearest soldier is s4, 98400 away in x and 1000 in y, which is about 98405. The expected
    // text uses the same integer root, so both sides round alike.
    EXPECT_EQ(Lua("local o, d = FindNearest({class = 'Soldier'}, point(100000, 0)) return o.name, d"),
              "s4 " + std::to_string(TAV::Sqrt64(TAV::Point::Dist2(Point(1600, 1000), Point(100000, 0)))));
}

TEST_F(ObjectQueriesLua, RaisingCallbacksAreReportedAndTheWalkGoesOn)
{
    Run("function Boom() error('boom') end");
    // A filter that raises does not remove its object: the four soldiers stay in the list, with
    // one report for each. Counting takes the opposite view and leaves such objects out, so the
    // two functions disagree here on purpose of the test.
    EXPECT_EQ(Lua("return Names(GetObjects{class = 'Soldier', filter = Boom})"), "s4 s3 s2 s1");
    EXPECT_EQ(TakeReports().size(), 4u);
    EXPECT_EQ(Lua("return CountObjects{class = 'Soldier', filter = Boom}"), "0");
    EXPECT_EQ(TakeReports().size(), 4u);
    // FindNearest also keeps objects whose filter raised; s1 is straight below the point, 1000 -
    // 900 = 100 away.
    EXPECT_EQ(Lua("local o, d = FindNearest({class = 'Soldier', filter = Boom}, point(1000, 900)) return o.name, d"),
              "s1 100");
    TakeReports();
    EXPECT_EQ(Lua("return select('#', FindMinObject{class = 'Soldier', eval = Boom})"), "0");
    TakeReports();
    // Nothing of the walks stays on the stack or holds the pooled query.
    EXPECT_EQ(Lua("return Names(GetObjects{class = 'House'})"), "h1");
    // An error left on the stack by one of the failed calls would show up here.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectQueriesLua, AQueryFromAFilterLeavesTheOuterResults)
{
    // The outer query is still running when its filter starts two more. Sharing one instance would
    // replace the outer class and results. The count of 5 is the four soldiers and the house.
    EXPECT_EQ(Lua("return Names(GetObjects{class = 'Soldier', filter = function(o) "
                  "local inner = GetObjects{class = 'House'} return #inner == 1 and CountObjects{} == 5 end})"),
              "s4 s3 s2 s1");
    EXPECT_TRUE(TakeReports().empty());
    // The pooled instance is free again afterwards.
    ORB::CLuaQuery* p = ORB::AllocLuaQuery();
    ORB::CLuaQuery* q = ORB::AllocLuaQuery();
    EXPECT_NE(p, q);
    ORB::FreeLuaQuery(q);
    // With p still held, this is another extra instance. Freeing it must not make the pool forget
    // p, which the last allocation checks.
    ORB::CLuaQuery* r = ORB::AllocLuaQuery();
    ORB::FreeLuaQuery(r);
    ORB::FreeLuaQuery(p);
    EXPECT_EQ(ORB::AllocLuaQuery(), p);
    // Returns the instance taken inside the comparison above, so that the pool is free for later
    // queries.
    ORB::FreeLuaQuery(p);
}

TEST_F(ObjectQueriesLua, ShortestPaths)
{
    std::vector<const char*> rows = Open();
    Draw(rows);
    // From 2500 the soldiers s4 and s3 are 900 and 1100 away on open ground, so s3 is next once
    // the filter removes s4. The search needs a point as its area, since the paths lead there: a
    // box or no area is reported, while a circle that holds no soldier gives nothing in silence.
    const Case cases[] = {
        {"return FindShortestPath{class = 'Soldier', area = point(2500, 1000), arearadius = 2000}.name", "s4", {}},
        {"return FindShortestPath{class = 'Soldier', area = point(2500, 1000), arearadius = 2000, "
         "filter = function(o) return o ~= s4 end}.name",
         "s3", {}},
        {"return select('#', FindShortestPath{class = 'Soldier', area = point(2500, 1000), arearadius = 10})", "0",
         {}},
        {"return select('#', FindShortestPath{class = 'Soldier', area = box(0, 0, 4000, 4000)})", "0",
         {"FindShortestPath must be used with area/arearadius parameters"}},
        {"return select('#', FindShortestPath{class = 'Soldier'})", "0",
         {"FindShortestPath must be used with area/arearadius parameters"}},
        {"return select('#', FindShortestPath(false))", "0", {""}},
    };
    RunCases(cases);
}

TEST_F(ObjectQueriesLua, DragRectanglesAlwaysGiveFourPoints)
{
    // With no layout published there is no camera to turn the rectangle by. The function still
    // returns a list and four points, though invalid ones, so a script can index the quad without
    // a check.
    const Case withoutLayout[] = {
        {"local list, quad = GetObjectsFromDragRect('Soldier', point(900, 900), point(1300, 1100)) "
         "return #list, #quad, quad[1]:IsValid(), quad[4]:IsValid()",
         "0 4 false false", {"ORB::l_GetObjectsFromDragRect: "}},
    };
    RunCases(withoutLayout);
    ORB::ViewsLayout layout;
    ORB::g_pViewsLayout = &layout;
    // Makes the camera look along +x, so the sides of the quad are parallel to the axes and its
    // corners are plain numbers.
    layout.GetCameraTransform(-1).m_Rotation[1] = 1;
    layout.GetCameraTransform(-1).m_Rotation[4] = 0;
    for (const char* szName : {"s1", "s2", "h1"}) {
        lua_getglobal(L, szName);
        // Only visible objects are collected. s3 and s4 are not marked, and at 1400 and 1600 they
        // would lie outside the rectangle anyway.
        ORB::GetCObjectFromTable(L, -1)->SetEnumFlags(ORB::efVisible);
        lua_pop(L, 1);
    }
    // quad[1] and quad[3] are opposite corners, the two points passed in. Equal points are a valid
    // call and give an empty list without a report; a missing point or a class list that is a
    // table is reported.
    const Case cases[] = {
        {"local list, quad = GetObjectsFromDragRect('Soldier, House', point(900, 900), point(1300, 1100)) "
         "return Names(list), #quad, quad[1], quad[3]",
         "h1 s2 s1 4 (900, 900) (1300, 1100)", {}},
        {"local list, quad = GetObjectsFromDragRect('Soldier', point(900, 900), point(900, 900)) "
         "return #list, #quad",
         "0 4", {}},
        {"local list, quad = GetObjectsFromDragRect('Soldier', point(900, 900)) return #list, #quad", "0 4",
         {"ORB::l_GetObjectsFromDragRect: "}},
        {"local list, quad = GetObjectsFromDragRect({}, point(900, 900), point(1, 1)) return #list, #quad", "0 4",
         {"ORB::l_GetObjectsFromDragRect: "}},
    };
    RunCases(cases);
    // The layout is a local variable, so the global pointer must be cleared before the test
    // returns.
    ORB::g_pViewsLayout = nullptr;
}

}  // namespace
