// Tests of object queries: reading query tables into masks, areas and reports, the per-object test with its random share and actions, the pooled instance and the drag rectangle.
#include "Orb/Movement/LuaQuery.h"
#include "Orb/World/ViewsLayout.h"
#include "support/ObjectQueryFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using TAV::Point;

// Checks object queries written as Lua tables by running them on a small world of known objects.
// SetUp defines a few classes with known flags, Read turns a table expression into a CLuaQuery
// through ReadLuaQuery, RunLuaQuery walks the realm with it, and Names turns the results into one
// string to compare. Reports stay in the fixture until TakeReports removes them, so a test that
// leaves some behind would disturb its next comparison. The drag rectangle tests build on the same
// classes and add a camera that must be published before a rectangle is run.
class LuaQuery : public TEST::ObjectQueryFixture {
protected:
    void SetUp() override
    {
        ObjectQueryFixture::SetUp();
        // CObject comes first because the classes below name it, or a class derived from it, as
        // their parent. The kind flags given here explain the masks expected later: efUnit shows
        // up as 0x200, efBuilding as 0x100 and efMarker as 0x2000, while Rock has none.
        Run("DefineClass('CObject') function CObject.delete() end");
        DefineClass("Soldier", "CObject", ORB::cfComponentAttach, ORB::efUnit);
        DefineClass("Archer", "Soldier", ORB::cfComponentAttach, ORB::efUnit);
        DefineClass("House", "CObject", ORB::cfComponentAttach, ORB::efBuilding);
        DefineClass("Flag", "CObject", 0, ORB::efMarker);
        DefineClass("Rock", "CObject");
    }

    // Reads the query table the expression gives (argument 1) with the callback key.
    bool Read(ORB::CLuaQuery& q, const char* szTable, const char* szKey = nullptr)
    {
        // An empty stack makes the table land at index 1, where ReadLuaQuery expects it, and makes
        // the count of pushed values below exact.
        lua_settop(L, 0);
        EXPECT_EQ(luaL_loadstring(L, (std::string("return ") + szTable).c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        const bool bRead = ORB::ReadLuaQuery(q, L, szKey);
        // What remains above the table was pushed by ReadLuaQuery: 1 after a successful read, even
        // when the table has no callback, and 0 after a refusal.
        m_nPushed = lua_gettop(L) - 1;
        return bRead;
    }
    // The names of the query's results, in order.
    std::string Names(const ORB::CLuaQuery& q)
    {
        std::string s;
        // Keeps the order of m_results, so comparing the string also checks the visiting order.
        // The object and its name are both popped each time round, which leaves the stack as it
        // was.
        for (ORB::GameObject* p : q.m_results) {
            ORB::LuaPushObject(L, p);
            lua_getfield(L, -1, "name");
            s += (s.empty() ? "" : " ") + std::string(lua_tostring(L, -1));
            lua_pop(L, 2);
        }
        return s;
    }
    int m_nPushed = 0;
};

TEST_F(LuaQuery, TablesReadIntoMasksAreasAndReports)
{
    struct Case {
        const char* szTable;
        // The bits an object must have together. 'Soldier' gives 0x201, the live bit 1 plus its
        // kind flag 0x200, and enum_flags_all = 0x80 is added to that: 0x281.
        uint32_t uRequired;
        // The bits of which one is enough. Several classes join their kind flags here, 0x200 |
        // 0x100 = 0x300 for Soldier and House, while the required mask stays at the live bit. An
        // explicit enum_flags_any takes the place of the class bits: '0x8' leaves 0x8, not 0x208.
        // That field accepts a number written as a string, whereas arearadius reports one.
        uint32_t uAny;
        int32_t nArea;
        int nClasses;
        // True only when the class field named a known class. A classes list leaves it false, and
        // so does a name that was not found.
        bool bSingle;
        // The exact messages in order. An empty list means that the table must be read in silence,
        // as with classes = 7.
        std::vector<std::string> reports;
    } cases[] = {
        {"{}", 1, 1, ORB::qaAll, 0, false, {}},
        {"{class = 'Soldier'}", 0x201, 0x200, ORB::qaAll, 1, true, {}},
        {"{classes = 'Soldier, House'}", 1, 0x300, ORB::qaAll, 2, false, {}},
        // Without the space the text is one name, which no class has.
        {"{classes = 'Soldier,House'}", 1, 1, ORB::qaAll, 0, false,
         {"invalid class names given to query : Soldier,House"}},
        {"{class = 'Nobody'}", 1, 1, ORB::qaAll, 0, false, {"invalid class names given to query : Nobody"}},
        // class wins over classes; a class without kind flags counts as the live bit.
        {"{class = 'Rock', classes = 'Soldier'}", 1, 1, ORB::qaAll, 1, true, {}},
        {"{classes = {'Soldier', 5, true, 'Flag', 'X', 'Y'}}", 1, 0x2200, ORB::qaAll, 2, false,
         {"non string class given to query at index 3", "invalid class names given to query : 5, X, Y"}},
        {"{classes = 7}", 1, 1, ORB::qaAll, 0, false, {}},
        {"{class = 'Soldier', enum_flags_all = 0x80, enum_flags_any = '0x8'}", 0x281, 0x8, ORB::qaAll, 1, true, {}},
        {"{area = point(10, 10), arearadius = 50}", 1, 1, ORB::qaCircle, 0, false, {}},
        {"{area = point(10, 10), arearadius = '50'}", 1, 1, ORB::qaCircle, 0, false,
         {"expected number in 'arearadius' field"}},
        {"{area = box(0, 0, 10, 10)}", 1, 1, ORB::qaBox, 0, false, {}},
        {"{area = 'detached'}", 1, 1, ORB::qaDetached, 0, false, {}},
        {"{area = 'outsiders'}", 1, 1, ORB::qaOutsiders, 0, false, {}},
        {"{area = 'realm'}", 1, 1, ORB::qaRealm, 0, false, {}},
        {"{area = 'line', areapoint1 = point(0, 0), areapoint2 = point(9, 9), arearadius = 5}", 1, 1, ORB::qaLine,
         0, false, {}},
        {"{area = 'line', areapoint1 = point(0, 0)}", 1, 1, ORB::qaRealm, 0, false,
         {"expected points in 'areapoint1' and 'areapoint2' fields"}},
        {"{area = 'line', areapoint1 = point(0, 0), areapoint2 = point(9, 9)}", 1, 1, ORB::qaLine, 0, false,
         {"expected number in 'arearadius' field"}},
        {"{area = 'somewhere'}", 1, 1, ORB::qaRealm, 0, false, {"invalid string in 'area' field"}},
        {"{area = 3}", 1, 1, ORB::qaRealm, 0, false, {"invalid string in 'area' field"}},
        {"{area = {}}", 1, 1, ORB::qaAll, 0, false, {"invalid area given to query; using default"}},
        // A userdata that is neither a point nor a box is an invalid area too.
        {"{area = newproxy()}", 1, 1, ORB::qaAll, 0, false, {"invalid area given to query; using default"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szTable);
        ORB::CLuaQuery q;
        // Reading succeeds even for tables with bad fields: they are reported and replaced by a
        // default, and only an argument that is not a table makes the read fail.
        EXPECT_TRUE(Read(q, c.szTable));
        EXPECT_EQ(m_nPushed, 1);
        EXPECT_EQ(q.GetRequiredMask(), c.uRequired);
        EXPECT_EQ(q.GetAnyOfMask(), c.uAny);
        EXPECT_EQ(q.m_nAreaKind, c.nArea);
        EXPECT_EQ(int(q.m_classes.size()), c.nClasses);
        EXPECT_EQ(q.m_bSingleClass, c.bSingle);
        EXPECT_EQ(TakeReports(), c.reports);
    }
    ORB::CLuaQuery q;
    EXPECT_TRUE(Read(q, "{area = point(1, 2), arearadius = 7}"));
    EXPECT_EQ(q.m_areaCentre, Point(1, 2));
    EXPECT_EQ(q.m_nAreaRadius, 7);
    ORB::CLuaQuery d;
    EXPECT_TRUE(Read(d, "{area = point(1, 2)}"));
    // With no arearadius in the table the circle gets a radius of 100.
    EXPECT_EQ(d.m_nAreaRadius, 100);
    TakeReports();
}

TEST_F(LuaQuery, FieldsOfFlagsActionsAndSamplingAndTheCallback)
{
    ORB::CLuaQuery q;
    // Each field shows a conversion. A flag mask of 0 still counts as given, and a mask that is no
    // number is given with the value 0. The collection keeps its low 16 bits, 65541 - 65536 = 5,
    // and 50 percent becomes the threshold 50 * 65536 / 100 = 32768.
    EXPECT_TRUE(Read(q, "{game_flags_all = 0, class_flags_any = 'x', attached = false, collection = 65541, "
                        "random_seed = 7, random_percent = 50, action = 'SetCollectionIndex', action_data = 65537, "
                        "exec = print}",
                     "exec"));
    EXPECT_TRUE(q.m_bGameAll);
    EXPECT_EQ(q.m_uGameAll, 0u);
    EXPECT_FALSE(q.m_bGameAny);
    EXPECT_TRUE(q.m_bClassAny);
    EXPECT_EQ(q.m_uClassAny, 0u);
    // 0 would be easy to mistake for attached = false here: the field is stored as 1 for false, so
    // its value must not be used as a plain truth value.
    EXPECT_EQ(q.m_nAttached, 1);
    EXPECT_EQ(q.m_nCollection, 5);
    EXPECT_EQ(q.m_uRandomState, 7u);
    EXPECT_EQ(q.m_uRandomThreshold, 32768u);
    EXPECT_EQ(q.m_nAction, ORB::qxSetCollectionIndex);
    // The action data is stored whole; it is cut to a collection index only when the action is
    // applied.
    EXPECT_EQ(q.m_nActionData, 65537);
    // The callback is left on top of the stack for the caller, which has to pop it.
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
    EXPECT_STREQ(q.m_szCallbackKey, "exec");

    // The order matters: the loop expects the action number to be the position in this list plus
    // one, so a new action belongs at the matching place.
    const char* aActions[] = {"delete", "SetGameFlags", "ClearGameFlags", "SetEnumFlags", "ClearEnumFlags",
                              "SetHierarchyEnumFlags", "ClearHierarchyEnumFlags", "SetCollectionIndex"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(aActions[i]);
        ORB::CLuaQuery a;
        EXPECT_TRUE(Read(a, (std::string("{action = '") + aActions[i] + "'}").c_str()));
        EXPECT_EQ(a.m_nAction, i + 1);
    }
    // An unknown action collects silently; no table is a report with an empty message and
    // nothing pushed.
    EXPECT_TRUE(Read(q, "{action = 'explode'}"));
    // q held SetCollectionIndex from the first read, so this also shows that the earlier action
    // does not survive a second read.
    EXPECT_EQ(q.m_nAction, ORB::qxCollect);
    // Without a key of its own the read looks for the callback under "filter".
    EXPECT_STREQ(q.m_szCallbackKey, "filter");
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_FALSE(Read(q, "5"));
    EXPECT_EQ(m_nPushed, 0);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{""});
}

TEST_F(LuaQuery, ObjectsAreTestedByClassFlagsAttachmentAndCollection)
{
    ORB::GameObject* pSoldier = Make("Soldier", Point(100, 100), "soldier");
    ORB::GameObject* pArcher = Make("Archer", Point(200, 100), "archer");
    ORB::GameObject* pHouse = Make("House", Point(300, 100), "house");
    Make("Flag", Point(400, 100), "flag");
    Make("Rock", Point(500, 100), "rock");
    // Attach answers null on success. Archer and Soldier hang on the house from here on, which the
    // attached rows below rely on.
    ASSERT_EQ(ORB::GameObject::Attach(pArcher, pHouse, -1), nullptr);
    ASSERT_EQ(ORB::GameObject::Attach(pSoldier, pHouse, -1), nullptr);
    // An attached object that is its own root does not count as attached.
    pSoldier->m_enumFlags |= ORB::efRoot;
    pHouse->m_gameFlags |= ORB::gofPermanent;
    // Two different indices, so that collection = 3 can match the archer alone.
    pArcher->m_collection = 3;
    pHouse->m_collection = 4;
    struct Case {
        // The rows pair fields that look alike. game_flags_any = 0 matches nothing because no bit
        // can be shared with an empty mask, while game_flags_all = 0 matches everything. A
        // collection of 0 and a class name that is not found do not narrow the query at all. In
        // the circle row the flag at 400 and the rock at 500 both lie 50 from the centre, within
        // the radius of 60.
        const char* szTable;
        // Here the newest object is visited first, so the names run against the order of creation
        // above.
        const char* szNames;
    } cases[] = {
        {"{}", "rock flag house archer soldier"},
        {"{class = 'Soldier'}", "archer soldier"},
        {"{classes = 'Archer, House'}", "house archer"},
        {"{class = 'Nobody'}", "rock flag house archer soldier"},
        {"{attached = true}", "archer"},
        {"{attached = false}", "rock flag house soldier"},
        {"{game_flags_any = 0}", ""},
        {"{game_flags_all = 0}", "rock flag house archer soldier"},
        {"{game_flags_any = 4}", "house"},
        {"{class_flags_all = 1}", "house archer soldier"},
        {"{collection = 3}", "archer"},
        {"{collection = 0}", "rock flag house archer soldier"},
        {"{enum_flags_any = 0x2100}", "flag house"},
        {"{area = point(450, 100), arearadius = 60}", "rock flag"},
        {"{area = 'line', areapoint1 = point(500, 0), areapoint2 = point(500, 300), arearadius = 1}", "rock"},
        {"{area = 'detached'}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szTable);
        ORB::CLuaQuery q;
        EXPECT_TRUE(Read(q, c.szTable));
        ORB::RunLuaQuery(m_pRealm.get(), q);
        EXPECT_EQ(Names(q), c.szNames);
        // When a query collects, its count and its list must agree; they differ once an action
        // takes the place of collecting.
        EXPECT_EQ(q.m_nCount, int32_t(q.m_results.size()));
    }
    TakeReports();
}

TEST_F(LuaQuery, AreaKindsEnumerateTheirPartsOfTheMap)
{
    // One object for each place an object can be: on the map, past its edge, and at the invalid
    // position that makes it detached.
    Make("Rock", Point(100, 100), "inside");
    Make("Rock", Point(10000, 100), "outsider");
    Make("Rock", TAV::ptInvalidPos, "detached");
    struct Case {
        const char* szTable;
        // The default area covers the map and the outsiders but leaves out detached objects; only
        // 'realm' and 'detached' reach those. The order follows the parts walked, with detached
        // objects before the map and outsiders after it, not the age of the objects.
        const char* szNames;
    } cases[] = {
        {"{}", "inside outsider"},
        {"{area = 'detached'}", "detached"},
        {"{area = 'outsiders'}", "outsider"},
        {"{area = 'realm'}", "detached inside outsider"},
        // A line without its second point falls back to the whole realm.
        {"{area = 'line', areapoint1 = point(0, 0)}", "detached inside outsider"},
        {"{area = box(0, 0, 200, 200)}", "inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szTable);
        ORB::CLuaQuery q;
        EXPECT_TRUE(Read(q, c.szTable));
        ORB::RunLuaQuery(m_pRealm.get(), q);
        EXPECT_EQ(Names(q), c.szNames);
    }
    TakeReports();
    // Without a realm nothing is enumerated.
    ORB::CLuaQuery q;
    EXPECT_TRUE(Read(q, "{}"));
    // A null realm is accepted and must leave the results empty.
    ORB::RunLuaQuery(nullptr, q);
    EXPECT_TRUE(q.m_results.empty());
}

TEST_F(LuaQuery, RecursiveCollectionsTakeTheRelatedOnes)
{
    // Collection 5 holds 6; 7 stands alone.
    Run("Collections = {}");
    DefineClass("Collection", "CObject", 0, 0);
    ORB::GameObject* p5 = Make("Collection", Point(10, 10), "c5");
    ORB::GameObject* p6 = Make("Collection", Point(10, 10), "c6");
    ORB::GameObject* p7 = Make("Collection", Point(10, 10), "c7");
    // This is what makes 6 part of 5: the collection object with index 6 is itself a member of
    // collection 5.
    p6->m_collection = 5;
    // The indices are linked to the objects through this global table, so it has to be filled
    // before the recursive query runs.
    Run("Collections[5], Collections[6], Collections[7] = c5, c6, c7");
    ORB::GameObject* pA = Make("Rock", Point(20, 10), "a");
    ORB::GameObject* pB = Make("Rock", Point(30, 10), "b");
    ORB::GameObject* pC = Make("Rock", Point(40, 10), "c");
    pA->m_collection = 5;
    pB->m_collection = 6;
    pC->m_collection = 7;
    (void)p5;
    (void)p7;
    ORB::CLuaQuery q;
    // The class keeps out c6, which carries collection index 5 like the rock "a" does.
    EXPECT_TRUE(Read(q, "{class = 'Rock', collection = 5, recursive = true}"));
    ORB::RunLuaQuery(m_pRealm.get(), q);
    EXPECT_EQ(Names(q), "b a");
    EXPECT_TRUE(Read(q, "{class = 'Rock', collection = 5}"));
    // The query is used again, so the two rocks of the first run are removed before the second one
    // fills the list.
    q.m_results.clear();
    ORB::RunLuaQuery(m_pRealm.get(), q);
    EXPECT_EQ(Names(q), "a");
}

TEST_F(LuaQuery, RandomShareKeepsWhatTheGeneratorSelects)
{
    for (int i = 0; i < 10; ++i)
        Make("Rock", Point(100 + 10 * i, 100), ("r" + std::to_string(i)).c_str());
    // A full walk first gives the visiting order, which the expected share below depends on
    // because the generator advances once per visited object.
    ORB::CLuaQuery all;
    EXPECT_TRUE(Read(all, "{}"));
    ORB::RunLuaQuery(m_pRealm.get(), all);
    ASSERT_EQ(all.m_results.size(), 10u);
    std::vector<ORB::GameObject*> expected;
    uint32_t s = 7;
    for (ORB::GameObject* p : all.m_results) {
        // Repeats the generator of the query in 32-bit arithmetic that wraps around. From seed 7
        // the product plus the constant gives 0xAA6C98AC; swapping the halves and applying the xor
        // gives 0xA9EDF34A. Its low half is 0xF34A = 62282, above 32768, so the first visited
        // object is left out. A change to the query's generator must be made here as well.
        s = s * 0x7FF8A3EDu + 0x2AA01D31u;
        s = ((s << 16) | (s >> 16)) ^ 0x31415926u;
        if ((s & 0xFFFF) <= 32768)
            expected.push_back(p);
    }
    // A share of none or of all ten would let the comparison below pass without testing the
    // selection.
    ASSERT_GT(expected.size(), 0u);
    ASSERT_LT(expected.size(), 10u);
    // Two fresh queries with one seed must choose the same objects.
    for (int nRun = 0; nRun < 2; ++nRun) {
        ORB::CLuaQuery q;
        EXPECT_TRUE(Read(q, "{random_seed = 7, random_percent = 50}"));
        ORB::RunLuaQuery(m_pRealm.get(), q);
        EXPECT_EQ(q.m_results, expected);
    }
    // Both ends keep all ten objects: 0 percent means no sampling, not an empty result.
    for (const char* szTable : {"{random_seed = 7, random_percent = 100}", "{random_seed = 7, random_percent = 0}"}) {
        SCOPED_TRACE(szTable);
        ORB::CLuaQuery q;
        EXPECT_TRUE(Read(q, szTable));
        ORB::RunLuaQuery(m_pRealm.get(), q);
        EXPECT_EQ(q.m_results.size(), 10u);
    }
}

TEST_F(LuaQuery, ActionsApplyAfterTheWalkInVisitingOrder)
{
    ORB::GameObject* pA = Make("Rock", Point(100, 100), "a");
    ORB::GameObject* pB = Make("Rock", Point(200, 100), "b");
    ORB::GameObject* pFlag = Make("Flag", Point(300, 100), "flag");
    // Gives the count together with the names, because a query with an action counts its matches
    // but leaves the result list empty.
    auto run = [&](const char* szTable) {
        ORB::CLuaQuery q;
        EXPECT_TRUE(Read(q, szTable));
        ORB::RunLuaQuery(m_pRealm.get(), q);
        return std::make_pair(q.m_nCount, Names(q));
    };
    // 65537 is cut to its low 16 bits here, which gives the collection index 1. The flag is not a
    // Rock and keeps 0.
    EXPECT_EQ(run("{class = 'Rock', action = 'SetCollectionIndex', action_data = 65537}"), std::make_pair(2, std::string()));
    EXPECT_EQ(pA->m_collection, 1);
    EXPECT_EQ(pB->m_collection, 1);
    EXPECT_EQ(pFlag->m_collection, 0);
    run("{class = 'Rock', action = 'SetGameFlags', action_data = 4}");
    EXPECT_EQ(pA->m_gameFlags & ORB::gofPermanent, ORB::gofPermanent);
    // A flag change the map must see: the enum-flag action, then a query by the new flag.
    run("{class = 'Rock', action = 'SetEnumFlags', action_data = 0x80}");
    // The match depends on the map knowing the new bit, not just on the object holding it. The row
    // after the clearing action checks the opposite direction.
    EXPECT_EQ(run("{enum_flags_all = 0x80}"), std::make_pair(2, std::string("b a")));
    run("{class = 'Rock', action = 'ClearEnumFlags', action_data = 0x80}");
    EXPECT_EQ(run("{enum_flags_all = 0x80}"), std::make_pair(0, std::string()));

    // Deleting every match while the map walks its slot would change the chunks under it.
    EXPECT_EQ(run("{action = 'delete'}"), std::make_pair(3, std::string()));
    EXPECT_FALSE(pA->IsLive());
    EXPECT_FALSE(pB->IsLive());
    EXPECT_FALSE(pFlag->IsLive());
    // A last walk over the same map finds nothing left of the deleted objects.
    EXPECT_EQ(run("{}"), std::make_pair(0, std::string()));
}

TEST_F(LuaQuery, ThePooledInstanceServesOneQueryAtATime)
{
    ORB::CLuaQuery* pFirst = ORB::AllocLuaQuery();
    // A null entry and a box area mark the instance, so that a reset by the second allocation
    // would be noticed.
    pFirst->m_results.push_back(nullptr);
    pFirst->m_nAreaKind = ORB::qaBox;
    ORB::CLuaQuery* pSecond = ORB::AllocLuaQuery();
    // While the first query is held, a second one must get an instance of its own.
    EXPECT_NE(pFirst, pSecond);
    EXPECT_EQ(pFirst->m_results.size(), 1u);
    ORB::FreeLuaQuery(pSecond);
    ORB::FreeLuaQuery(pFirst);
    // Free again: the same instance, reset, its room kept.
    ORB::CLuaQuery* pAgain = ORB::AllocLuaQuery();
    EXPECT_EQ(pAgain, pFirst);
    EXPECT_TRUE(pAgain->m_results.empty());
    // The reset empties the list but keeps room for at least 512 objects, so a later query need
    // not allocate it again.
    EXPECT_GE(pAgain->m_results.capacity(), 512u);
    EXPECT_EQ(pAgain->m_nAreaKind, ORB::qaAll);
    // A reset query accepts every bit, which differs from one read from an empty table, where this
    // mask is the live bit 1.
    EXPECT_EQ(pAgain->GetAnyOfMask(), 0xFFFFFFFFu);
    // The instance has to go back, or later queries in the same process would no longer get the
    // pooled one.
    ORB::FreeLuaQuery(pAgain);
}

// Adds a camera to the query fixture. The layout belongs to the fixture and is reached through the
// global pointer, so the pointer is set after the base set-up and cleared before the layout goes
// away.
class LuaDragRectQuery : public LuaQuery {
protected:
    void SetUp() override
    {
        LuaQuery::SetUp();
        ORB::g_pViewsLayout = &m_layout;
        // Looking along +x: heading 0.
        SetForward(1, 0);
    }
    void TearDown() override
    {
        ORB::g_pViewsLayout = nullptr;
        LuaQuery::TearDown();
    }
    void SetForward(float x, float y)
    {
        // Elements 1 and 4 of the rotation hold the x and y of the looking direction, from which
        // the heading is taken. Both are written together so that nothing of an earlier direction
        // remains.
        float* r = m_layout.GetCameraTransform(-1).m_Rotation;
        r[1] = x;
        r[4] = y;
    }
    ORB::GameObject* Visible(const char* szClass, const Point& pos, const char* szName)
    {
        ORB::GameObject* p = Make(szClass, pos, szName);
        // Make alone leaves an object without this flag, and the drag rectangle passes over such
        // objects.
        p->SetEnumFlags(ORB::efVisible);
        return p;
    }
    std::string Collected(const ORB::CLuaDragRectQuery& q)
    {
        // Copies the results into a plain query so that Names can be used on them.
        ORB::CLuaQuery names;
        names.m_results = q.m_results;
        return Names(names);
    }
    ORB::ViewsLayout m_layout;
};

TEST_F(LuaDragRectQuery, CollectsVisibleObjectsOfTheClassesInTheQuad)
{
    Visible("Soldier", Point(1000, 1000), "in");
    Visible("Archer", Point(1500, 1200), "derived");
    Visible("House", Point(1200, 1200), "house");
    Make("Soldier", Point(1100, 1100), "hidden");
    Visible("Soldier", Point(2500, 1000), "outside");
    struct Case {
        const char* szClasses;
        Point a, b;
        const char* szNames;
        // The expected corners in order. Swapping a and b must not change them: both orders of the
        // first diagonal start at (900, 900).
        Point quad[4];
    } cases[] = {
        {"Soldier", Point(900, 900), Point(2000, 1300), "derived in",
         {Point(900, 900), Point(2000, 900), Point(2000, 1300), Point(900, 1300)}},
        {"Soldier, House", Point(2000, 1300), Point(900, 900), "house derived in",
         {Point(900, 900), Point(2000, 900), Point(2000, 1300), Point(900, 1300)}},
        // The other diagonal starts at the box's (max x, min y) corner.
        {"Soldier", Point(900, 1300), Point(2000, 900), "derived in",
         {Point(2000, 900), Point(900, 900), Point(900, 1300), Point(2000, 1300)}},
        // An empty class list collects nothing.
        {"", Point(900, 900), Point(2000, 1300), "",
         {Point(900, 900), Point(2000, 900), Point(2000, 1300), Point(900, 1300)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szClasses);
        ORB::CLuaDragRectQuery q;
        q.Run(c.szClasses, c.a, c.b);
        EXPECT_EQ(Collected(q), c.szNames);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(q.m_quad[k], c.quad[k]) << k;
    }
    TakeReports();
    ORB::CLuaDragRectQuery q;
    q.Run("Soldier", Point(900, 900), Point(900, 900));
    EXPECT_TRUE(q.m_results.empty());
    // With a and b equal, Run ends before it forms a quad, so the corners of this new query are
    // still zero.
    EXPECT_EQ(q.m_quad[0], Point(0, 0));
    q.Run("Soldier, Ghost", Point(900, 900), Point(2000, 1300));
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"invalid class names given to query : Ghost"});
}

TEST_F(LuaDragRectQuery, TheQuadTurnsWithTheCamera)
{
    EXPECT_EQ(ORB::GetCameraHeading(), 0);
    SetForward(-1, 0);
    // The heading counts in sixtieths of a degree: looking along -x is 180 * 60 = 10800.
    EXPECT_EQ(ORB::GetCameraHeading(), 10800);
    // Looking diagonally: the rectangle's sides run along and across (1, 1), its diagonal from a
    // to b.
    const float f = std::sqrt(0.5f);
    SetForward(f, f);
    const Point a(1000, 1000), b(2000, 1200);
    ORB::CLuaDragRectQuery q;
    q.Run("Soldier", a, b);
    EXPECT_EQ(q.m_quad[0], a);
    EXPECT_EQ(q.m_quad[2], b);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // The remainder closes the quad, so that the last side runs from corner 3 back to corner
        // 0.
        const Point side = q.m_quad[(k + 1) % 4] - q.m_quad[k];
        // Along (1, 1) or (1, -1): |dx| equals |dy| within rounding.
        EXPECT_NEAR(std::abs(side.x), std::abs(side.y), 4);
    }
    // An object inside the turned quad but outside the box of a and b is found; one inside the
    // box but outside the quad is not.
    ORB::GameObject* pIn = Make("Soldier", Point(1600, 900), "turnedin");
    pIn->SetEnumFlags(ORB::efVisible);
    ORB::GameObject* pOut = Make("Soldier", Point(1050, 1180), "turnedout");
    pOut->SetEnumFlags(ORB::efVisible);
    q.Run("Soldier", a, b);
    EXPECT_EQ(Collected(q), "turnedin");
}

}  // namespace
